/*
 * Turns PDF colour space objects into converters from component values to RGB, for single colours
 * and for image rows written in blue, green, red order. pdf_colorspace_create picks a class by
 * family name; its load reads the parameters and creates a base or alternate space through the
 * same factory, so spaces form chains that get_rgb follows down to a device, XYZ or profile
 * conversion. Four stock spaces are shared through the page module, and pdf_colorspace_destroy
 * passes over them. vl_render_register_color_hooks makes the factory, the stock spaces and the
 * colour operations reachable from the rest of the engine.
 */
#include "engine/render/pdf_colorspaces.h"

#include <cmath>
#include <cstring>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_icc.h"
#include "engine/font/pdf_cmap.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_function.h"

namespace {

// NaN fails both comparisons and comes out as 0.
float clamp01(float v) { return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); }

// Float channel to byte, half away from zero, clamped so that a value
// outside 0..1 can never wrap.
uint8_t channel_byte(float v) {
  // The negated test catches NaN as well, so lround only sees values strictly between 0 and 1.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// All three bytes of a pixel are read before one is written, so dest and source may be the same
// row.
void swap_rgb_copy(uint8_t* dest, const uint8_t* source, int32_t pixels) {
  for (int32_t i = 0; i < pixels; ++i) {
    const uint8_t r = source[i * 3];
    const uint8_t g = source[i * 3 + 1];
    const uint8_t b = source[i * 3 + 2];
    dest[i * 3] = b;
    dest[i * 3 + 1] = g;
    dest[i * 3 + 2] = r;
  }
}

// Three numbers of an array entry of a dictionary (0 when missing).
void read_triple(pdf_object_dictionary* dict, const char* key, float* out) {
  pdf_object_array* values = pdf_object_dictionary::get_array(dict, key);
  for (int i = 0; i < 3; ++i) out[i] = values ? pdf_object_array::get_number(values, i) : 0.0f;
}

// The parameters sit in element 1 of the array, either as a dictionary or as a stream whose
// dictionary carries them.
pdf_object_dictionary* param_dict(pdf_object_array* source) {
  pdf_object* element = pdf_object_array::get_element_value(source, 1);
  if (pdf_object_stream* stream = pdf_as_stream(element)) return stream->dict;
  return pdf_as_dictionary(element);
}

// The arrays of the spaces being created inside one another on this thread.
// A space whose array is already on the chain, or a chain deeper than the
// limit, fails the whole chain: a space must not load with a truncated copy
// of itself as its alternate.
thread_local const pdf_object_array* creation_chain[pdf_colorspace_max_creation_depth];
// Number of valid entries in creation_chain. It is per thread like the chain itself, so spaces
// being created on different threads do not see each other's arrays.
thread_local int32_t creation_depth = 0;
thread_local bool creation_failed = false;

// Keeps one array on the chain for the length of its pdf_colorspace_create call. Guards are locals
// of nested calls, so they end in reverse order and a plain counter is enough to pop them.
class creation_guard {
 public:
  explicit creation_guard(const pdf_object_array* array) {
    // Tested before the array is stored, since creation_depth is also the next free index of
    // creation_chain.
    if (creation_depth >= pdf_colorspace_max_creation_depth) {
      creation_failed = true;
      return;
    }
    for (int32_t i = 0; i < creation_depth; ++i) {
      if (creation_chain[i] == array) {
        creation_failed = true;
        return;
      }
    }
    creation_chain[creation_depth++] = array;
    entered_ = true;
  }
  ~creation_guard() {
    // A guard that was refused pushed nothing, so it must not pop its caller's entry.
    if (!entered_) return;
    // The failure flag outlives the inner guards on purpose: each enclosing create call sees it
    // and gives up its own space. Only the outermost guard clears it, so the next unrelated space
    // starts fresh.
    if (--creation_depth == 0) creation_failed = false;
  }
  creation_guard(const creation_guard&) = delete;
  creation_guard& operator=(const creation_guard&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
};

// A sub-space (Indexed or Pattern base) through the document cache, or
// made here when there is no cache (then the caller owns it).
pdf_colorspace_ext* cached_space(pdf_doc_page_data* data, pdf_object* object, bool& owned) {
  owned = false;
  // The document's page data owns what it hands out, so owned stays false and the using space must
  // not destroy it.
  if (data) return pdf_colorspace_cast(data->get_colorspace(object, nullptr));
  pdf_colorspace_ext* space = pdf_colorspace_create(nullptr, object);
  // A stock space is shared and is not reported as owned, even when it was reached without a
  // cache.
  owned = space && !pdf_colorspace_is_stock(space);
  return space;
}

// Work arrays of up to 16 floats on the stack, more on the heap.
class work_floats {
 public:
  explicit work_floats(int32_t count) {
    if (count > 16) {
      // When this allocation fails get() returns null, which callers test before use. A count of
      // 16 still fits the stack array; 17 goes to the heap.
      heap_ = static_cast<float*>(vl_alloc_array(static_cast<size_t>(count), sizeof(float)));
      data_ = heap_;
    }
    if (data_ && count > 0) std::memset(data_, 0, sizeof(float) * static_cast<size_t>(count));
  }
  ~work_floats() { vl_free(heap_); }
  work_floats(const work_floats&) = delete;
  work_floats& operator=(const work_floats&) = delete;
  float* get() const { return data_; }

 private:
  float stack_[16] = {};
  float* heap_ = nullptr;
  float* data_ = stack_;
};

// With create true, missing stock spaces are made on first use. pdf_colorspace_is_stock passes
// false, because a mere question about a pointer should not build them. The result can be null in
// both cases.
pdf_page_module* page_module(bool create) {
  if (!g_vl_context || !g_vl_context->pdf_modules) return nullptr;
  pdf_page_module* module = g_vl_context->pdf_modules->page_module;
  // The field is read again after the fill instead of reusing the local pointer, which may have
  // been null.
  if ((!module || !module->stock_gray) && create) pdf_page_module_fill(g_vl_context->pdf_modules);
  return g_vl_context->pdf_modules->page_module;
}

// A space built on another one switches that one too; the outer space's count is kept.
int32_t pass_std_conversion(pdf_colorspace_ext* inner, bool on, int32_t count) {
  if (inner) (void)inner->enable_std_conversion(on);
  return count;
}

}  // namespace

// ---- base -----------------------------------------------------------------------------------

bool pdf_colorspace_ext::set_rgb(float*, float, float, float) const { return false; }
// The default for families without parameters: there is nothing to read, so loading succeeds.
bool pdf_colorspace_ext::load(pdf_doc_page_data*, pdf_object_array*) { return true; }
bool pdf_colorspace_ext::get_cmyk(const float*, float&, float&, float&, float&) const { return false; }
bool pdf_colorspace_ext::set_cmyk(float*, float, float, float, float) const { return false; }

// ---- stock spaces and the factory -------------------------------------------------------------

void pdf_page_module_fill(pdf_module_mgr* modules) {
  if (!modules) return;
  pdf_font_fill_page_module(modules);
  pdf_page_module* module = modules->page_module;
  // The module is looked up only after the font part has run, so one set up by that call is seen
  // here.
  if (!module || module->stock_gray) return;
  auto* gray = vl_new<pdf_colorspace_device>(pdf_colorspace::family_device_gray);
  auto* rgb = vl_new<pdf_colorspace_device>(pdf_colorspace::family_device_rgb);
  auto* cmyk = vl_new<pdf_colorspace_device>(pdf_colorspace::family_device_cmyk);
  auto* pattern = vl_new<pdf_colorspace_pattern>();
  // All four or none: were only some stored, stock_gray could mark the module as filled while
  // another space is missing. vl_delete is used on the ones that were made, and a later call can
  // try again.
  if (!gray || !rgb || !cmyk || !pattern) {
    vl_delete(gray);
    vl_delete(rgb);
    vl_delete(cmyk);
    vl_delete(pattern);
    return;
  }
  module->stock_gray = gray;
  module->stock_rgb = rgb;
  module->stock_cmyk = cmyk;
  module->stock_pattern = pattern;
}

void pdf_page_module_release(pdf_module_mgr* modules) {
  if (!modules || !modules->page_module) return;
  pdf_page_module* module = modules->page_module;
  // The engine is ending: the stock spaces go with it.
  vl_delete(pdf_colorspace_cast(module->stock_gray));
  // Deleted directly, since pdf_colorspace_destroy would recognise these as stock spaces and leave
  // them alone.
  vl_delete(pdf_colorspace_cast(module->stock_rgb));
  vl_delete(pdf_colorspace_cast(module->stock_cmyk));
  vl_delete(pdf_colorspace_cast(module->stock_pattern));
  // The pointers are cleared before the font part is released, so nothing can pick up a deleted
  // space from the module.
  module->stock_gray = module->stock_rgb = module->stock_cmyk = module->stock_pattern = nullptr;
  pdf_font_release_page_module(modules);
}

// Returns a shared space that the caller must not delete. Families other than the three device
// ones and Pattern give null, as they need parameters.
pdf_colorspace_ext* pdf_colorspace_get_stock(int32_t family) {
  pdf_page_module* module = page_module(true);
  if (!module) return nullptr;
  switch (family) {
    case pdf_colorspace::family_device_gray:
      return pdf_colorspace_cast(module->stock_gray);
    case pdf_colorspace::family_device_rgb:
      return pdf_colorspace_cast(module->stock_rgb);
    case pdf_colorspace::family_device_cmyk:
      return pdf_colorspace_cast(module->stock_cmyk);
    case pdf_colorspace::family_pattern:
      return pdf_colorspace_cast(module->stock_pattern);
    default:
      return nullptr;
  }
}

// Accepts the full names and the short forms RGB, G and CMYK. Other names give null, including
// families that exist only as arrays with parameters.
pdf_colorspace_ext* pdf_colorspace_get_stock_colorspace(vl_bytestring_view name) {
  if (name == vl_bytestring_view("DeviceRGB") || name == vl_bytestring_view("RGB"))
    return pdf_colorspace_get_stock(pdf_colorspace::family_device_rgb);
  if (name == vl_bytestring_view("DeviceGray") || name == vl_bytestring_view("G"))
    return pdf_colorspace_get_stock(pdf_colorspace::family_device_gray);
  if (name == vl_bytestring_view("DeviceCMYK") || name == vl_bytestring_view("CMYK"))
    return pdf_colorspace_get_stock(pdf_colorspace::family_device_cmyk);
  if (name == vl_bytestring_view("Pattern")) return pdf_colorspace_get_stock(pdf_colorspace::family_pattern);
  return nullptr;
}

// Compares pointers, not families: a Pattern space loaded from an array with a base has the same
// family as the stock one but is not stock.
bool pdf_colorspace_is_stock(const pdf_colorspace* space) {
  if (!space) return false;
  pdf_page_module* module = page_module(false);
  if (!module) return false;
  return space == module->stock_gray || space == module->stock_rgb || space == module->stock_cmyk ||
         space == module->stock_pattern;
}

// Ignores null and stock spaces, so an owner can pass whatever the factory gave it without asking
// where it came from.
void pdf_colorspace_destroy(pdf_colorspace* space) {
  if (!space || pdf_colorspace_is_stock(space)) return;
  vl_delete(space);
}

// The base class does not have all the methods used here, so pointers from the module or the cache
// come back through this checked cast, which gives null for null or for another type.
pdf_colorspace_ext* pdf_colorspace_cast(pdf_colorspace* space) { return dynamic_cast<pdf_colorspace_ext*>(space); }

namespace {

// Family names match on their first four characters; shorter names exactly.
bool family_is(vl_bytestring_view name, const char* key) {
  // A name of four or more characters needs a key of exactly four, so "Indexed" matches "Inde" but
  // "Item" does not match "I". The short keys "I" and "Lab" match only the complete name.
  const int32_t key_length = static_cast<int32_t>(std::strlen(key));
  if (name.get_length() < 4) return name == vl_bytestring_view(key);
  return key_length == 4 && std::memcmp(name.bytes(), key, 4) == 0;
}

// Creates an empty space of the matching class; its parameters come later from load. An unknown
// family gives null, as does failed memory.
pdf_colorspace_ext* new_family(vl_bytestring_view name) {
  if (family_is(name, "CalG")) return vl_new<pdf_colorspace_calgray>();
  if (family_is(name, "CalR")) return vl_new<pdf_colorspace_calrgb>();
  if (family_is(name, "Devi")) return vl_new<pdf_colorspace_devicen>();
  if (family_is(name, "I") || family_is(name, "Inde")) return vl_new<pdf_colorspace_indexed>();
  if (family_is(name, "ICCB")) return vl_new<pdf_colorspace_iccbased>();
  if (family_is(name, "Lab")) return vl_new<pdf_colorspace_lab>();
  if (family_is(name, "Patt")) return vl_new<pdf_colorspace_pattern>();
  if (family_is(name, "Sepa")) return vl_new<pdf_colorspace_separation>();
  return nullptr;
}

}  // namespace

// A name, or an array holding only a name, leads to a shared stock space. A longer array leads to
// a new space that the caller owns. Results are not cached here, so two calls with the same array
// make two spaces. Pass any result to pdf_colorspace_destroy, which copes with both kinds.
pdf_colorspace_ext* pdf_colorspace_create(pdf_doc_page_data* data, pdf_object* object) {
  pdf_object* value = pdf_object::get_direct(object);
  if (!value) return nullptr;
  if (pdf_object_name* name = pdf_as_name(value)) return pdf_colorspace_get_stock_colorspace(name->name);
  pdf_object_array* source = pdf_as_array(value);
  if (!source) return nullptr;
  const int32_t count = pdf_object_array::get_count(source);
  if (count == 0) return nullptr;
  const vl_bytestring family = pdf_object_array::get_string(source, 0);
  if (count == 1) return pdf_colorspace_get_stock_colorspace(family);
  // Spaces nest through alternates and bases; a cycle or a chain this deep
  // fails instead of recursing without end.
  creation_guard guard(source);
  if (!guard.entered()) return nullptr;
  pdf_colorspace_ext* space = new_family(family);
  if (!space) return nullptr;
  space->array = source;
  // The flag is tested besides the result because some loads, such as Separation's, succeed with a
  // null alternate. Without it a cyclic space would survive with a piece of its chain missing.
  if (!space->load(data, source) || creation_failed) {
    vl_delete(space);
    return nullptr;
  }
  return space;
}

// ---- device -------------------------------------------------------------------------------------

pdf_colorspace_device::pdf_colorspace_device(int32_t family_code)
    : pdf_colorspace_ext(family_code, family_code == family_device_gray ? 1 : family_code == family_device_rgb ? 3 : 4) {}

// Converts the CMYK case in one of two ways. With std_conversion on, black is added to each ink
// and the sum is subtracted from 1: c = 0.25 and k = 0.5 give r = 0.25. Otherwise the values are
// rounded to bytes and go through vl_cmyk_to_rgb, so at most 256 steps per ink survive.
bool pdf_colorspace_device::get_rgb(const float* values, float& r, float& g, float& b) const {
  if (family == family_device_gray) {
    r = g = b = clamp01(values[0]);
  } else if (family == family_device_rgb) {
    r = clamp01(values[0]);
    g = clamp01(values[1]);
    b = clamp01(values[2]);
  } else if (std_conversion) {
    const float k = values[3];
    r = 1.0f - std::fmin(1.0f, values[0] + k);
    g = 1.0f - std::fmin(1.0f, values[1] + k);
    b = 1.0f - std::fmin(1.0f, values[2] + k);
  } else {
    uint8_t rb = 0, gb = 0, bb = 0;
    vl_cmyk_to_rgb(channel_byte(values[0]), channel_byte(values[1]), channel_byte(values[2]), channel_byte(values[3]),
                   rb, gb, bb);
    r = rb / 255.0f;
    g = gb / 255.0f;
    b = bb / 255.0f;
  }
  return true;
}

// Gray accepts only equal channels and otherwise returns false with values untouched, instead of
// picking a luminance formula.
bool pdf_colorspace_device::set_rgb(float* values, float r, float g, float b) const {
  if (family == family_device_rgb) {
    values[0] = r;
    values[1] = g;
    values[2] = b;
    return true;
  }
  if (family == family_device_gray) {
    if (r != g || g != b) return false;
    values[0] = r;
    return true;
  }
  values[0] = 1.0f - r;
  values[1] = 1.0f - g;
  values[2] = 1.0f - b;
  values[3] = std::fmin(values[0], std::fmin(values[1], values[2]));
  return true;
}

// Converts packed 8-bit pixels to three bytes each in blue, green, red order. Source pixels have
// one, three or four bytes depending on the family, and the two unnamed size arguments play no
// part here.
void pdf_colorspace_device::translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t,
                                                 int32_t) const {
  if (pixels <= 0) return;
  if (family == family_device_rgb) {
    swap_rgb_copy(dest, source, pixels);
  } else if (family == family_device_gray) {
    // Backwards so that an in-place row is not overwritten before it is read.
    for (int32_t i = pixels - 1; i >= 0; --i) {
      const uint8_t v = source[i];
      dest[i * 3] = dest[i * 3 + 1] = dest[i * 3 + 2] = v;
    }
  } else if (!std_conversion) {
    vl_cmyk_row_to_bgr(dest, source, pixels);  // the lattice, with its own run cache
  } else {
    // Image rows often repeat a colour: the previous pixel's result is reused.
    uint32_t last = 0;
    uint8_t last_r = 255, last_g = 255, last_b = 255;
    // Needed besides the key, because four zero inks give key 0, the same as the starting value of
    // last.
    bool have_last = false;
    for (int32_t i = 0; i < pixels; ++i) {
      const uint8_t c = source[i * 4], m = source[i * 4 + 1], y = source[i * 4 + 2], k = source[i * 4 + 3];
      // Packs the four inks into one integer so that a single comparison tells whether the pixel
      // repeats.
      const uint32_t key = static_cast<uint32_t>(c) << 24 | static_cast<uint32_t>(m) << 16 |
                           static_cast<uint32_t>(y) << 8 | k;
      uint8_t r = 0, g = 0, b = 0;
      if (have_last && key == last) {
        r = last_r;
        g = last_g;
        b = last_b;
      } else {
        // The same sum as in get_rgb, in bytes: c = 100 and k = 200 make 300, which is capped at
        // 255 and gives 0. Without the cap the subtraction would go negative and wrap in the cast.
        r = static_cast<uint8_t>(255 - (c + k > 255 ? 255 : c + k));
        g = static_cast<uint8_t>(255 - (m + k > 255 ? 255 : m + k));
        b = static_cast<uint8_t>(255 - (y + k > 255 ? 255 : y + k));
      }
      last = key;
      last_r = r;
      last_g = g;
      last_b = b;
      have_last = true;
      dest[i * 3] = b;
      dest[i * 3 + 1] = g;
      dest[i * 3 + 2] = r;
    }
  }
}

bool pdf_colorspace_device::get_cmyk(const float* values, float& c, float& m, float& y, float& k) const {
  if (family != family_device_cmyk) return false;
  c = values[0];
  m = values[1];
  y = values[2];
  k = values[3];
  return true;
}

// RGB goes through vl_cmyk_to_rgb whatever std_conversion says, and the byte results are scaled
// back to 0..1. Gray has no conversion and returns false.
bool pdf_colorspace_device::set_cmyk(float* values, float c, float m, float y, float k) const {
  if (family == family_device_cmyk) {
    values[0] = c;
    values[1] = m;
    values[2] = y;
    values[3] = k;
    return true;
  }
  if (family == family_device_rgb) {
    uint8_t r = 0, g = 0, b = 0;
    vl_cmyk_to_rgb(channel_byte(c), channel_byte(m), channel_byte(y), channel_byte(k), r, g, b);
    values[0] = r / 255.0f;
    values[1] = g / 255.0f;
    values[2] = b / 255.0f;
    return true;
  }
  return false;
}

// ---- CalGray / CalRGB ------------------------------------------------------------------------

bool pdf_colorspace_calgray::load(pdf_doc_page_data*, pdf_object_array* source) {
  pdf_object_dictionary* dict = param_dict(source);
  read_triple(dict, "WhitePoint", white_point);
  read_triple(dict, "BlackPoint", black_point);
  gamma = pdf_object_dictionary::get_number(dict, "Gamma");
  // A gamma of 0 is replaced by 1, the neutral exponent.
  if (gamma == 0) gamma = 1.0f;
  return true;
}

bool pdf_colorspace_calgray::get_rgb(const float* values, float& r, float& g, float& b) const {
  r = g = b = values[0];  // as given; the byte conversion clamps
  return true;
}

bool pdf_colorspace_calgray::set_rgb(float* values, float r, float g, float b) const {
  if (r != g || g != b) return false;
  values[0] = r;
  return true;
}

void pdf_colorspace_calgray::translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t,
                                                  int32_t) const {
  // Runs from the last pixel down because each gray byte grows to three: going forward in place,
  // pixel 0 would overwrite the sources of pixels 1 and 2.
  for (int32_t i = pixels - 1; i >= 0; --i) {
    const uint8_t v = source[i];
    dest[i * 3] = dest[i * 3 + 1] = dest[i * 3 + 2] = v;
  }
}

bool pdf_colorspace_calrgb::load(pdf_doc_page_data*, pdf_object_array* source) {
  pdf_object_dictionary* dict = param_dict(source);
  read_triple(dict, "WhitePoint", white_point);
  read_triple(dict, "BlackPoint", black_point);
  // Gamma and Matrix are optional. The flags record that the array was there, and get_rgb skips
  // the step belonging to a missing one.
  if (pdf_object_array* values = pdf_object_dictionary::get_array(dict, "Gamma")) {
    has_gamma = 1;
    for (int i = 0; i < 3; ++i) gamma[i] = pdf_object_array::get_number(values, i);
  }
  if (pdf_object_array* values = pdf_object_dictionary::get_array(dict, "Matrix")) {
    has_matrix = 1;
    for (int i = 0; i < 9; ++i) matrix[i] = pdf_object_array::get_number(values, i);
  }
  return true;
}

// Works in the order the colour space defines: gamma on each component, then the matrix to XYZ,
// then sRGB. Swapping the first two would give other colours, as the power is not linear.
bool pdf_colorspace_calrgb::get_rgb(const float* values, float& r, float& g, float& b) const {
  float x1 = values[0], x2 = values[1], x3 = values[2];
  if (has_gamma) {
    x1 = static_cast<float>(std::pow(static_cast<double>(x1), static_cast<double>(gamma[0])));
    x2 = static_cast<float>(std::pow(static_cast<double>(x2), static_cast<double>(gamma[1])));
    x3 = static_cast<float>(std::pow(static_cast<double>(x3), static_cast<double>(gamma[2])));
  }
  float x = x1, y = x2, z = x3;
  if (has_matrix) {
    // The matrix is stored by component, three XYZ numbers for each: the input 1, 0, 0 gives x, y,
    // z = matrix[0], matrix[1], matrix[2] when the gamma leaves 0 and 1 alone.
    x = x1 * matrix[0] + x2 * matrix[3] + x3 * matrix[6];
    y = x1 * matrix[1] + x2 * matrix[4] + x3 * matrix[7];
    z = x1 * matrix[2] + x2 * matrix[5] + x3 * matrix[8];
  }
  vl_xyz_to_srgb(x, y, z, r, g, b);
  return true;
}

bool pdf_colorspace_calrgb::set_rgb(float* values, float r, float g, float b) const {
  values[0] = r;
  values[1] = g;
  values[2] = b;
  return true;
}

void pdf_colorspace_calrgb::translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t,
                                                 int32_t) const {
  // Image rows are only reordered to blue, green, red; the gamma and matrix of get_rgb are not
  // applied to them.
  if (pixels > 0) swap_rgb_copy(dest, source, pixels);
}

// ---- Lab -------------------------------------------------------------------------------------

bool pdf_colorspace_lab::load(pdf_doc_page_data*, pdf_object_array* source) {
  pdf_object_dictionary* dict = param_dict(source);
  read_triple(dict, "WhitePoint", white_point);
  read_triple(dict, "BlackPoint", black_point);
  // The four numbers are the minimum and maximum of a, then of b. Without the array the member's
  // initial values stay in force.
  if (pdf_object_array* values = pdf_object_dictionary::get_array(dict, "Range")) {
    for (int i = 0; i < 4; ++i) range[i] = pdf_object_array::get_number(values, i);
  }
  return true;
}

// The first component is lightness with the fixed range 0 to 100. The others take their pair from
// range, and their default is the allowed value nearest to 0: a range of 10 to 50 gives 10.
bool pdf_colorspace_lab::get_default_value(int32_t component, float& value, float& minimum, float& maximum) const {
  if (component <= 0) {
    value = 0;
    minimum = 0;
    maximum = 100;
    return true;
  }
  const int32_t pair = component == 1 ? 0 : 2;
  minimum = range[pair];
  maximum = range[pair + 1];
  value = 0;
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  return true;
}

// The inverse CIE Lab formula, cubic for larger values and linear near black. White is built into
// the factors 0.957 and 1.0889, and white_point is not used: L = 100 with a = b = 0 makes all
// three f values 1 and returns 0.957, 1, 1.0889.
void pdf_colorspace_lab::lab_to_xyz(float l, float a, float b, float& x, float& y, float& z) {
  const float fy = (l + 16.0f) / 116.0f;
  const float fx = a / 500.0f + fy;
  const float fz = fy - b / 200.0f;
  // The linear factor is 0.12842 times the white factor, so both branches nearly meet at 0.2069. A
  // change to one constant needs the matching change in the other, or a step appears in dark
  // colours.
  x = fx >= 0.2069f ? 0.957f * fx * fx * fx : (fx - 0.1379f) * 0.12289794f;
  y = fy >= 0.2069f ? fy * fy * fy : (fy - 0.1379f) * 0.12842f;
  z = fz >= 0.2069f ? 1.0889f * fz * fz * fz : (fz - 0.1379f) * 0.13983653f;
}

bool pdf_colorspace_lab::get_rgb(const float* values, float& r, float& g, float& b) const {
  float x = 0, y = 0, z = 0;
  lab_to_xyz(values[0], values[1], values[2], x, y, z);
  vl_xyz_to_srgb(x, y, z, r, g, b);
  return true;
}

void pdf_colorspace_lab::translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t,
                                              int32_t) const {
  for (int32_t i = 0; i < pixels; ++i) {
    // Bytes map to lightness 0..100 and to a and b from -128 to 127, whatever range holds. The
    // bytes 255, 128, 128 become 100, 0, 0, which is white. The pixel is read in full before its
    // three bytes are written, so the row may be converted in place.
    const float lab[3] = {source[i * 3] * 100.0f / 255.0f, static_cast<float>(source[i * 3 + 1]) - 128.0f,
                          static_cast<float>(source[i * 3 + 2]) - 128.0f};
    float r = 0, g = 0, b = 0;
    (void)get_rgb(lab, r, g, b);
    dest[i * 3] = channel_byte(b);
    dest[i * 3 + 1] = channel_byte(g);
    dest[i * 3 + 2] = channel_byte(r);
  }
}

// ---- ICCBased -----------------------------------------------------------------------------------

pdf_colorspace_iccbased::~pdf_colorspace_iccbased() {
  vl_free(lookup_cache);
  vl_free(range);
  // Passing a stock space here does no harm, which is why load can mark an alternate as owned
  // without looking at its kind. The profile is not released by this class.
  if (alternate_owned) pdf_colorspace_destroy(alternate);
}

// Null means "do not use a transform", either because the profile is sRGB and needs none, or
// because the component count is not supported. Callers therefore ask is_srgb as well before they
// turn to the alternate.
const vl_icc_transform* pdf_colorspace_iccbased::transform() const {
  // Only gray, RGB and CMYK profiles are converted through their transform;
  // other counts use the alternate.
  if (!profile || profile->is_srgb) return nullptr;
  if (components != 1 && components != 3 && components != 4) return nullptr;
  return profile->transform;
}

// The component count is part of the test because the sRGB paths read three values for each pixel
// or colour.
bool pdf_colorspace_iccbased::is_srgb() const { return profile && profile->is_srgb && components == 3; }

// Reads the component count and ranges, then the profile, and sets up an alternate only when
// neither the sRGB shortcut nor a transform can do the work. Unlike the other families it cannot
// load without a document, since the profile comes from there. On failure the caller deletes the
// space, and the destructor frees what was already made.
bool pdf_colorspace_iccbased::load(pdf_doc_page_data* data, pdf_object_array* source) {
  if (pdf_object_array::get_count(source) < 2) return false;
  pdf_object_stream* stream = pdf_as_stream(pdf_object_array::get_element_value(source, 1));
  if (!stream) return false;
  pdf_object_dictionary* dict = stream->dict;
  const int32_t n = pdf_object_dictionary::get_integer(dict, "N");
  // A space without components has nothing to convert.
  if (n < 1 || n > 65536) return false;
  // Set before the profile is loaded, because transform and is_srgb both look at it.
  components = n;
  range = static_cast<float*>(vl_alloc_array(static_cast<size_t>(n) * 2, sizeof(float)));
  if (!range) return false;
  pdf_object_array* ranges = pdf_object_dictionary::get_array(dict, "Range");
  for (int32_t i = 0; i < n; ++i) {
    range[i * 2] = ranges ? pdf_object_array::get_number(ranges, i * 2) : 0.0f;
    range[i * 2 + 1] = ranges ? pdf_object_array::get_number(ranges, i * 2 + 1) : 1.0f;
  }
  if (!data || !data->document) return false;
  profile = data->document->load_icc_profile(stream, n);
  if (!profile) return false;
  // When this holds, alternate stays null and an Alternate entry in the dictionary is not even
  // read.
  if (transform() || is_srgb()) return true;
  pdf_object* alternate_object = pdf_object_dictionary::get_element_value(dict, "Alternate");
  if (alternate_object) {
    // Created directly and not through the document cache, so this space owns the result. It may
    // be null, and get_rgb then gives black.
    alternate = pdf_colorspace_create(data, alternate_object);
    alternate_owned = 1;
    return true;
  }
  // Counts other than 3 and 4 fall back to gray, which needs one component and so can read from
  // any input list.
  alternate = pdf_colorspace_get_stock(n == 3 ? family_device_rgb : n == 4 ? family_device_cmyk : family_device_gray);
  return true;
}

bool pdf_colorspace_iccbased::get_rgb(const float* values, float& r, float& g, float& b) const {
  if (is_srgb()) {
    r = values[0];
    g = values[1];
    b = values[2];
  } else if (const vl_icc_transform* t = transform()) {
    float rgb[3] = {};
    vl_icc_transform_color(t, values, rgb);
    r = rgb[0];
    g = rgb[1];
    // An alternate that needs no more values than the caller supplies can read them directly;
    // surplus values are ignored.
    b = rgb[2];
  } else if (alternate && alternate->components <= components) {
    (void)alternate->get_rgb(values, r, g, b);
  } else if (alternate) {
    // The alternate wants more values than there are, so they are copied into a larger zeroed
    // array. Two inputs with a three-component alternate arrive as v0, v1, 0. Passing the original
    // pointer would read past its end.
    work_floats work(alternate->components);
    if (!work.get()) return false;
    std::memcpy(work.get(), values, sizeof(float) * static_cast<size_t>(components));
    (void)alternate->get_rgb(work.get(), r, g, b);
  } else {
    r = g = b = 0;
  }
  return true;
}

// Chooses between four ways: byte reordering for sRGB, the alternate when there is no transform,
// the transform on each pixel, or a table of precomputed colours for large images. The image size,
// not the row length, decides about the table, since it is kept and serves the rows that follow.
void pdf_colorspace_iccbased::translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels,
                                                   int32_t image_width, int32_t image_height) const {
  if (pixels <= 0) return;
  if (is_srgb()) {
    swap_rgb_copy(dest, source, pixels);
    return;
  }
  const vl_icc_transform* t = transform();
  if (!t) {
    // The source row is laid out for this space's component count, so an alternate with another
    // count would step through it wrongly. In that case dest is left as it is.
    if (alternate && alternate->components == components)
      alternate->translate_image_line(dest, source, pixels, image_width, image_height);
    return;
  }
  int64_t grid = 1;
  // Counts the table's entries: cache_levels for each component, multiplied together. It has to
  // match the 52 used in the loops below, because the table is allocated from this number and
  // indexed with that one.
  for (int32_t i = 0; i < components && i < 4; ++i) grid *= cache_levels;
  // Multiplied in 64 bits, as the width times the height of a large image can exceed 32 bits.
  const int64_t area = static_cast<int64_t>(image_width) * image_height;
  // Building the table costs one conversion per entry, so it is used only when the image has at
  // least one and a half times as many pixels. Four components would need too many entries and are
  // converted directly.
  if (components > 3 || area < grid * 3 / 2) {
    vl_icc_translate_pixels(t, source, dest, pixels);
    return;
  }
  if (!lookup_cache) {
    const size_t entries = static_cast<size_t>(grid);
    auto* table = static_cast<uint8_t*>(vl_alloc(entries * 3));
    auto* samples = static_cast<uint8_t*>(vl_alloc(entries * static_cast<size_t>(components)));
    // Running out of memory costs only speed: the row is converted directly and a later row tries
    // again.
    if (!table || !samples) {
      vl_free(table);
      vl_free(samples);
      vl_icc_translate_pixels(t, source, dest, pixels);
      return;
    }
    for (size_t i = 0; i < entries; ++i) {
      size_t rest = i;
      // Splits the entry number into base 52 digits, last component first, and turns each into a
      // sample by multiplying by 5. The digits run from 0 to 51, so the samples cover 0 to 255
      // exactly.
      for (int32_t j = components - 1; j >= 0; --j) {
        samples[i * static_cast<size_t>(components) + static_cast<size_t>(j)] = static_cast<uint8_t>((rest % 52) * 5);
        rest /= 52;
      }
    }
    vl_icc_translate_pixels(t, samples, table, static_cast<int32_t>(entries));
    vl_free(samples);
    // Stored only once it is completely filled. It then stays until the destructor frees it.
    lookup_cache = table;
  }
  for (int32_t i = 0; i < pixels; ++i) {
    size_t index = 0;
    // Rebuilds the entry number in the order used above: bytes 10, 20, 255 give levels 2, 4, 51
    // and entry (2 * 52 + 4) * 52 + 51 = 5667. Division rounds down, so 10 to 14 share one colour;
    // this is the precision given up for speed.
    for (int32_t j = 0; j < components; ++j) index = index * 52 + source[i * components + j] / 5;
    std::memcpy(dest + i * 3, lookup_cache + index * 3, 3);
  }
}

int32_t pdf_colorspace_iccbased::enable_std_conversion(bool on) {
  return pass_std_conversion(alternate, on, pdf_colorspace::enable_std_conversion(on));
}

bool pdf_colorspace_iccbased::get_cmyk(const float* values, float& c, float& m, float& y, float& k) const {
  // Four components are taken as ink values and returned unchanged, without going through the
  // profile.
  if (components != 4) return false;
  c = values[0];
  m = values[1];
  y = values[2];
  k = values[3];
  return true;
}

// ---- Indexed ------------------------------------------------------------------------------------

pdf_colorspace_indexed::~pdf_colorspace_indexed() {
  vl_free(ranges);
  vl_free(table);
  // Only a base made without a document cache is destroyed here; a cached one may be in use
  // elsewhere.
  if (base_owned) pdf_colorspace_destroy(base);
}

// Expects the family, the base space, the highest index and the lookup data, in that order. The
// lookup is copied, so the space does not depend on the string or stream object afterwards.
bool pdf_colorspace_indexed::load(pdf_doc_page_data* data, pdf_object_array* source) {
  if (pdf_object_array::get_count(source) < 4) return false;
  pdf_object* base_object = pdf_object_array::get_element_value(source, 1);
  // A base that is the array itself is refused at once. Longer cycles are caught by the creation
  // guard.
  if (!base_object || base_object == source) return false;
  base = cached_space(data, base_object, base_owned);
  if (!base) return false;
  // An Indexed or Pattern base has no meaning and could lead back here.
  if (base->family == family_indexed || base->family == family_pattern) return false;
  // Copied so that get_rgb can find an entry's place in the table: each entry takes this many
  // bytes.
  base_components = base->components;
  if (base_components < 1) return false;
  ranges = static_cast<float*>(vl_alloc_array(static_cast<size_t>(base_components) * 2, sizeof(float)));
  if (!ranges) return false;
  for (int32_t i = 0; i < base_components; ++i) {
    float value = 0, minimum = 0, maximum = 0;
    (void)base->get_default_value(i, value, minimum, maximum);
    ranges[i * 2] = minimum;
    // Stores the minimum and the span rather than the maximum, which lets get_rgb scale a byte
    // with one multiplication and one addition.
    ranges[i * 2 + 1] = maximum - minimum;
  }
  // Taken as it stands and not compared with the table size here; get_rgb checks each index
  // against the bytes that are really there.
  hival = pdf_object_array::get_integer(source, 2);
  pdf_object* lookup = pdf_object_array::get_element_value(source, 3);
  if (pdf_object_string* text = pdf_as_string(lookup)) {
    const int32_t size = text->bytes.get_length();
    // An empty lookup is no loading error: table stays null and table_size 0, and get_rgb then
    // turns down each index before it touches the table.
    if (size > 0) {
      table = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(size)));
      if (!table) return false;
      std::memcpy(table, text->bytes.c_str(), static_cast<size_t>(size));
      table_size = size;
    }
  } else if (pdf_object_stream* stream = pdf_as_stream(lookup)) {
    pdf_stream_acc acc;
    acc.load_all_data(stream, false);
    // table_size is a signed 32-bit number, so longer data is not taken over.
    if (acc.get_size() > 0 && acc.get_size() <= 0x7FFFFFFF) {
      table = static_cast<uint8_t*>(vl_alloc(acc.get_size()));
      if (!table) return false;
      std::memcpy(table, acc.get_data(), acc.get_size());
      table_size = static_cast<int32_t>(acc.get_size());
    }
  }
  return true;
}

// Rounds the value to an index, scales that entry's bytes to the base's ranges and lets the base
// convert them. Returns false for an index outside 0..hival or beyond the table.
bool pdf_colorspace_indexed::get_rgb(const float* values, float& r, float& g, float& b) const {
  const float v = values[0];
  // Accepts what rounds to a valid index: with hival 3, -0.4 becomes 0 and 3.4 becomes 3, while
  // 3.5 is refused. NaN fails the first test, so it never reaches lround.
  if (!(v > -0.5f) || v >= static_cast<float>(hival) + 0.5f) return false;
  const int32_t index = static_cast<int32_t>(std::lround(v));
  // Repeated on the integer because a large hival is not exact as a float, and the test above may
  // then let a neighbour through.
  if (index < 0 || index > hival) return false;
  // The whole entry must lie inside the table: with three components, index 2 needs 9 bytes. The
  // product is formed in 64 bits so that a large index cannot overflow it.
  if (static_cast<int64_t>(table_size) < static_cast<int64_t>(base_components) * (index + 1)) {
    r = g = b = 0;
    return false;
  }
  work_floats work(base_components);
  if (!work.get()) return false;
  // A byte of 51 gives 0.2 for a component from 0 to 1, and 20 for a Lab lightness from 0 to 100.
  for (int32_t j = 0; j < base_components; ++j)
    work.get()[j] = table[index * base_components + j] * ranges[j * 2 + 1] / 255.0f + ranges[j * 2];
  (void)base->get_rgb(work.get(), r, g, b);
  return true;
}

int32_t pdf_colorspace_indexed::enable_std_conversion(bool on) {
  return pass_std_conversion(base, on, pdf_colorspace::enable_std_conversion(on));
}

// ---- Separation / DeviceN -------------------------------------------------------------------------

namespace {

// The tint transform's outputs through the alternate. The work array holds
// the larger of the two counts, zero-filled, so an alternate never reads
// past what the function wrote.
bool tint_to_rgb(pdf_function* tint, const pdf_colorspace_ext* alternate, const float* tints, int32_t count,
                 float& r, float& g, float& b, bool& converted) {
  // Becomes true as soon as the function has delivered values, even when there is no alternate to
  // convert them and the result is false.
  converted = false;
  work_floats inputs(count);
  if (!inputs.get()) return false;
  std::memcpy(inputs.get(), tints, sizeof(float) * static_cast<size_t>(count));
  int32_t size = tint->output_count;
  // A function with one output and a CMYK alternate get an array of four, of which the last three
  // stay 0 unless written.
  if (alternate && alternate->components > size) size = alternate->components;
  work_floats outputs(size < 1 ? 1 : size);
  if (!outputs.get()) return false;
  int32_t produced = 0;
  if (!tint->call(inputs.get(), count, outputs.get(), produced) || produced <= 0) return false;
  converted = true;
  if (!alternate) {
    r = g = b = 0;
    return false;
  }
  (void)alternate->get_rgb(outputs.get(), r, g, b);
  return true;
}

// Separation and DeviceN colourants start at full tint and range over [0, 1].
bool full_tint_default(float& value, float& minimum, float& maximum) {
  value = 1;
  minimum = 0;
  maximum = 1;
  return true;
}

}  // namespace

pdf_colorspace_separation::~pdf_colorspace_separation() {
  // The alternate comes straight from pdf_colorspace_create, never from the cache, so it is this
  // space's to destroy; a stock one is passed over.
  pdf_colorspace_destroy(alternate);
  vl_delete(tint);
}

bool pdf_colorspace_separation::get_default_value(int32_t, float& value, float& minimum, float& maximum) const {
  return full_tint_default(value, minimum, maximum);
}

// Only a bad self-reference fails the load. A missing alternate or function is accepted here, and
// get_rgb works with what there is.
bool pdf_colorspace_separation::load(pdf_doc_page_data* data, pdf_object_array* source) {
  const int32_t count = pdf_object_array::get_count(source);
  // The colourant "None" leaves no marks, so mode 0 makes get_rgb return false and neither the
  // alternate nor the function is read.
  if (count >= 2 && pdf_object_array::get_string(source, 1) == vl_bytestring_view("None")) {
    mode = 0;
    return true;
  }
  mode = 2;
  pdf_object* alternate_object = count >= 3 ? pdf_object_array::get_element_value(source, 2) : nullptr;
  if (alternate_object == source) return false;
  alternate = pdf_colorspace_create(data, alternate_object);
  if (count >= 4) {
    pdf_object* function_object = pdf_object_array::get_element_value(source, 3);
    // A name in the function's place is not a function to load; tint stays null and get_rgb passes
    // the value straight on.
    if (function_object && function_object->type != pdf_type_name) tint = pdf_function::load(function_object);
  }
  return true;
}

bool pdf_colorspace_separation::get_rgb(const float* values, float& r, float& g, float& b) const {
  if (mode == 0) return false;
  if (tint) {
    bool converted = false;
    return tint_to_rgb(tint, alternate, values, 1, r, g, b, converted);
  }
  if (!alternate) return false;
  work_floats work(alternate->components);
  if (!work.get()) return false;
  // Without a function the single tint is given to every component of the alternate: 0.4 over
  // DeviceCMYK becomes 0.4 for all four inks.
  for (int32_t i = 0; i < alternate->components; ++i) work.get()[i] = values[0];
  (void)alternate->get_rgb(work.get(), r, g, b);
  return true;
}

int32_t pdf_colorspace_separation::enable_std_conversion(bool on) {
  return pass_std_conversion(alternate, on, pdf_colorspace::enable_std_conversion(on));
}

pdf_colorspace_devicen::~pdf_colorspace_devicen() {
  vl_delete(tint);
  pdf_colorspace_destroy(alternate);
}

bool pdf_colorspace_devicen::get_default_value(int32_t, float& value, float& minimum, float& maximum) const {
  return full_tint_default(value, minimum, maximum);
}

// Stricter than Separation: the names, the alternate and the function must all be there. With
// several colourants there is no simple way to hand the tints to the alternate without the
// function.
bool pdf_colorspace_devicen::load(pdf_doc_page_data* data, pdf_object_array* source) {
  const int32_t count = pdf_object_array::get_count(source);
  if (count < 2) return false;
  pdf_object_array* names = pdf_as_array(pdf_object_array::get_element_value(source, 1));
  if (!names) return false;
  // One component per colourant name. get_rgb passes this count to the function, so callers must
  // supply that many values.
  components = pdf_object_array::get_count(names);
  if (components < 1) return false;
  pdf_object* alternate_object = count >= 3 ? pdf_object_array::get_element_value(source, 2) : nullptr;
  if (alternate_object == source) return false;
  alternate = pdf_colorspace_create(data, alternate_object);
  tint = count >= 4 ? pdf_function::load(pdf_object_array::get_element_value(source, 3)) : nullptr;
  // If only one of the two could be made, the factory deletes the space and the destructor
  // releases that one.
  return alternate && tint;
}

bool pdf_colorspace_devicen::get_rgb(const float* values, float& r, float& g, float& b) const {
  if (!tint) return false;
  bool converted = false;
  return tint_to_rgb(tint, alternate, values, components, r, g, b, converted);
}

int32_t pdf_colorspace_devicen::enable_std_conversion(bool on) {
  return pass_std_conversion(alternate, on, pdf_colorspace::enable_std_conversion(on));
}

// ---- Pattern --------------------------------------------------------------------------------------

pdf_colorspace_pattern::~pdf_colorspace_pattern() {
  if (base_owned) pdf_colorspace_destroy(base);
}

// The base is optional and is used by patterns that take their colour from the components. Without
// one, or when it cannot be created, the space still loads.
bool pdf_colorspace_pattern::load(pdf_doc_page_data* data, pdf_object_array* source) {
  pdf_object* base_object =
      pdf_object_array::get_count(source) >= 2 ? pdf_object_array::get_element_value(source, 1) : nullptr;
  if (base_object && base_object == source) return false;
  if (base_object) base = cached_space(data, base_object, base_owned);
  // One more than the base, the extra place standing for the pattern itself.
  components = base ? base->components + 1 : 1;
  return true;
}

// The pointer must lead to a pdf_pattern_color_record, not to floats; pdf_color allocates that
// record for each space of this family. Without a base the result is light gray together with
// false, so a caller that checks the return value does not take it for a real colour.
bool pdf_colorspace_pattern::get_rgb(const float* values, float& r, float& g, float& b) const {
  if (!base) {
    r = g = b = 0.75f;
    return false;
  }
  const auto* record = reinterpret_cast<const pdf_pattern_color_record*>(values);
  // The record has room for a fixed number of components, and a base with more would read past its
  // end.
  if (base->components > pdf_pattern_color_record::max_components) return false;
  (void)base->get_rgb(record->components, r, g, b);
  return true;
}

// ---- registration -----------------------------------------------------------------------------------

namespace {

pdf_colorspace* hook_get_stock(const char* name, int32_t length) {
  // The length is passed along, so the name needs no terminating zero.
  return pdf_colorspace_get_stock_colorspace(vl_bytestring_view(reinterpret_cast<const uint8_t*>(name), length));
}

int32_t hook_get_family(const pdf_colorspace* space) { return space ? space->family : 0; }

pdf_colorspace* hook_load(pdf_document* document, pdf_object_array* array) {
  // Without a document there is no cache: sub-spaces are then made on the spot and owned by the
  // space that uses them.
  return pdf_colorspace_create(document ? document->get_page_data() : nullptr, array);
}

void hook_release(pdf_colorspace* space) { pdf_colorspace_destroy(space); }

bool hook_is_shared(const pdf_colorspace* space) { return pdf_colorspace_is_stock(space); }

}  // namespace

// Until this has run, the hook entries and the colour operations set here do not lead to this
// code. It only stores function pointers; the stock spaces are made later, when the page module is
// filled or a stock space is first asked for.
void vl_render_register_color_hooks() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  hooks.colorspace_get_stock = hook_get_stock;
  hooks.colorspace_get_family = hook_get_family;
  hooks.colorspace_load = hook_load;
  hooks.colorspace_release = hook_release;
  hooks.colorspace_is_shared = hook_is_shared;
  vl_engine_hooks& engine = vl_get_engine_hooks();
  engine.fill_page_module = pdf_page_module_fill;
  engine.release_page_module = pdf_page_module_release;
  pdf_color_register_ops();
}
