/*
 * Holds the fill and stroke colours as a colour space plus one raw buffer, and keeps beside each a
 * packed integer reference that is computed when a colour is set. The space decides how the buffer
 * is read: floats for ordinary spaces, a pattern record for the Pattern family, so space and
 * buffer have to change together. Spaces are borrowed, while buffers belong to the colour. The op_
 * functions check for a null state and forward to these classes, and pdf_color_register_ops puts
 * them in the table through which other code reaches them.
 */
#include "engine/render/pdf_color.h"

#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_color_seam.h"
#include "engine/render/pdf_colorspaces.h"

namespace {

// round(v * 255) half away from zero, clamped to 0..255 so that a component
// above 1 (CalGray passes them through) never wraps or spills into the next
// byte of a colour reference.
int32_t to_channel(float v) {
  // The negated test also sends NaN to 0, which a plain v <= 0 would let through. In between, 0.5
  // gives 127.5 and rounds to 128.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<int32_t>(std::lround(v * 255.0f));
}

void* zeroed(int32_t size) {
  if (size <= 0) return nullptr;
  void* block = vl_alloc(static_cast<size_t>(size));
  if (block) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

}  // namespace

pdf_color::~pdf_color() { vl_free(buffer); }

// Allocation, copying and comparison all take their size from here, so they agree on it. The
// Pattern family is tested first because its buffer is a fixed record, whatever its component
// count says.
int32_t pdf_color::buffer_size(const pdf_colorspace* space) {
  if (!space) return 0;
  if (space->family == pdf_colorspace::family_pattern) return static_cast<int32_t>(sizeof(pdf_pattern_color_record));
  return space->components > 0 ? space->components * static_cast<int32_t>(sizeof(float)) : 0;
}

void pdf_color::set_colorspace(pdf_colorspace* new_space) {
  // Setting the space a colour already has keeps its component values; only a missing buffer is
  // made.
  if (new_space == space) {
    if (!buffer) buffer = zeroed(buffer_size(space));
    return;
  }
  vl_free(buffer);
  buffer = nullptr;
  space = new_space;
  if (!space) return;
  buffer = zeroed(buffer_size(space));
  // A pattern record stays all zero: writing float defaults into it would overwrite its pattern
  // pointer.
  if (!buffer || space->family == pdf_colorspace::family_pattern) return;
  auto* values = static_cast<float*>(buffer);
  for (int32_t i = 0; i < space->components; ++i) {
    float value = 0, minimum = 0, maximum = 0;
    (void)space->get_default_value(i, value, minimum, maximum);
    values[i] = value;
  }
}

void pdf_color::set_pattern(pdf_pattern* pattern, const float* components, int32_t count) {
  // Checked before anything is touched, so a refused call leaves the old colour whole.
  if (count > pdf_pattern_color_record::max_components || count < 0) return;
  // A colour already in a Pattern space keeps that space, because its base is what converts the
  // components. Anything else moves to the stock Pattern space with a fresh record.
  if (!space || space->family != pdf_colorspace::family_pattern || !buffer) {
    vl_free(buffer);
    buffer = nullptr;
    space = pdf_colorspace_get_stock(pdf_colorspace::family_pattern);
    buffer = zeroed(static_cast<int32_t>(sizeof(pdf_pattern_color_record)));
    if (!buffer) {
      space = nullptr;
      return;
    }
  }
  auto* record = static_cast<pdf_pattern_color_record*>(buffer);
  record->pattern = pattern;
  record->count = count;
  if (count > 0 && components)
    std::memcpy(record->components, components, sizeof(float) * static_cast<size_t>(count));
}

// The own buffer is freed before the other's is read, so the two must be different objects. When
// memory fails the space is set without a buffer, and get_rgb then returns false.
bool pdf_color::copy(const pdf_color& other) {
  vl_free(buffer);
  buffer = nullptr;
  space = other.space;
  if (!space) return true;
  const int32_t size = buffer_size(space);
  if (size <= 0) return true;
  buffer = vl_alloc(static_cast<size_t>(size));
  if (!buffer) return false;
  if (other.buffer) {
    std::memcpy(buffer, other.buffer, static_cast<size_t>(size));
  } else {
    std::memset(buffer, 0, static_cast<size_t>(size));
  }
  return true;
}

bool pdf_color::get_rgb(int32_t& r, int32_t& g, int32_t& b) const {
  if (!space || !buffer) return false;
  float rf = 0, gf = 0, bf = 0;
  if (!space->get_rgb(static_cast<const float*>(buffer), rf, gf, bf)) return false;
  r = to_channel(rf);
  g = to_channel(gf);
  b = to_channel(bf);
  return true;
}

// A colour without a space equals nothing, not even another empty one. With the same space, two
// missing buffers are equal and one missing buffer is not. The comparison is by bytes, so 0.0 and
// -0.0 differ.
bool pdf_color::equals(const pdf_color& other) const {
  if (!space || space != other.space) return false;
  const int32_t size = buffer_size(space);
  if (!buffer || !other.buffer) return buffer == other.buffer;
  return std::memcmp(buffer, other.buffer, static_cast<size_t>(size)) == 0;
}

bool pdf_colorstate_data::copy_from(const pdf_colorstate_data& source) {
  fill_ref = source.fill_ref;
  stroke_ref = source.stroke_ref;
  return fill.copy(source.fill) && stroke.copy(source.stroke);
}

// A null space means "keep the current one", with DeviceGray as the start for a colour that has no
// buffer yet.
void pdf_colorstate_data::set_color(pdf_color& color, int32_t& reference, pdf_colorspace* space,
                                    const float* components, int32_t count) {
  if (space) {
    color.set_colorspace(space);
  } else if (!color.buffer) {
    color.set_colorspace(pdf_colorspace_get_stock(pdf_colorspace::family_device_gray));
  }
  if (!color.space || !color.buffer) return;
  // The copy below reads one float for each component of the space, so a shorter list is refused
  // and the reference stays as it was.
  if (count < color.space->components) return;
  if (color.space->family != pdf_colorspace::family_pattern && components)
    std::memcpy(color.buffer, components, sizeof(float) * static_cast<size_t>(color.space->components));
  int32_t r = 0, g = 0, b = 0;
  // Red is in the low byte: 255, 128, 0 gives 255 + 256 * 128 = 33023. A colour that cannot be
  // converted, such as a pattern without a base space, gets -1, which no packed colour can equal.
  reference = color.get_rgb(r, g, b) ? r + 256 * g + 65536 * b : -1;
}

namespace {

pdf_colorstate_data* op_create() { return vl_new<pdf_colorstate_data>(); }

pdf_colorstate_data* op_copy(const pdf_colorstate_data* source) {
  if (!source) return nullptr;
  auto* copy = vl_new<pdf_colorstate_data>();
  if (!copy) return nullptr;
  // The fill may have been copied when the stroke fails, so the half-made state is deleted and the
  // caller gets a full copy or null.
  if (!copy->copy_from(*source)) {
    vl_delete(copy);
    return nullptr;
  }
  return copy;
}

void op_destroy(pdf_colorstate_data* data) { vl_delete(data); }

void op_set_color(pdf_colorstate_data* data, bool fill, pdf_colorspace* space, const float* components,
                  int32_t count) {
  if (!data) return;
  if (fill) {
    pdf_colorstate_data::set_color(data->fill, data->fill_ref, space, components, count);
  } else {
    pdf_colorstate_data::set_color(data->stroke, data->stroke_ref, space, components, count);
  }
}

void op_set_pattern(pdf_colorstate_data* data, bool fill, pdf_pattern* pattern, const float* components,
                    int32_t count) {
  if (!data) return;
  (fill ? data->fill : data->stroke).set_pattern(pattern, components, count);
}

void op_set_colorref(pdf_colorstate_data* data, bool fill, int32_t colorref) {
  if (!data) return;
  (fill ? data->fill_ref : data->stroke_ref) = colorref;
}

bool op_get_rgb(const pdf_colorstate_data* data, bool fill, int32_t& r, int32_t& g, int32_t& b) {
  if (!data) return false;
  return (fill ? data->fill : data->stroke).get_rgb(r, g, b);
}

pdf_colorspace* op_get_stock(int32_t family) { return pdf_colorspace_get_stock(family); }

pdf_colorspace* op_get_colorspace(pdf_document* document, pdf_object* object, pdf_object_dictionary* resources) {
  // Without a document cache only the stock spaces can be handed out (nothing would own a new one).
  if (!document || !document->get_page_data()) {
    pdf_object* value = pdf_object::get_direct(object);
    pdf_object_name* name = pdf_as_name(value);
    return name ? pdf_colorspace_get_stock_colorspace(name->name) : nullptr;
  }
  return document->get_page_data()->get_colorspace(object, resources);
}

}  // namespace

void pdf_color_register_ops() {
  pdf_color_ops& ops = pdf_get_color_ops();
  ops.create = op_create;
  ops.copy = op_copy;
  ops.destroy = op_destroy;
  ops.set_color = op_set_color;
  ops.set_pattern = op_set_pattern;
  ops.set_colorref = op_set_colorref;
  ops.get_rgb = op_get_rgb;
  ops.get_stock = op_get_stock;
  ops.get_colorspace = op_get_colorspace;
}
