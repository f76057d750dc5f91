/*
 * Turns a list of page objects into drawing calls on a render device, one nesting level per
 * status. Each object passes through the same gates in order: optional-content visibility, clip
 * path, transparency handling, then the drawing routine for its kind. Forms recurse through a
 * nested status that shares the device and reports back when the stop object was reached. A
 * drawing routine that returns false sends its object to an off-screen buffer, which is first
 * filled with what lies beneath and then stretched onto the device. Colours are resolved from the
 * object, or from the status's initial states, before the colour mode is applied.
 */
#include "engine/render/pdf_renderer.h"

#include <cmath>

#include "engine/font/pdf_font_type3.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_render_context.h"

bool pdf_optional_content_test::check_object(const pdf_pageobject* object) {
  const pdf_contentmark_data* marks = object->content_marks.get();
  if (!marks) return true;
  for (int32_t i = 0; i < marks->count; ++i) {
    const pdf_contentmark_item& item = marks->items[i];
    // Marks of another kind or tag have no say in visibility. The first hidden "OC" mark hides the
    // object, so with several marks all of them must be visible.
    if (item.kind != 1 || item.tag != vl_bytestring_view("OC")) continue;
    if (!check_oc(item.dict)) return false;
  }
  return true;
}

namespace {

// Colour references keep red in the low byte, the reverse of ARGB: reference 0x0000FF is pure red,
// which make_argb turns into 0xFFFF0000 at full alpha.
uint32_t ref_red(uint32_t ref) { return ref & 0xFF; }
uint32_t ref_green(uint32_t ref) { return ref >> 8 & 0xFF; }
uint32_t ref_blue(uint32_t ref) { return ref >> 16 & 0xFF; }

// The components are not masked, so each must already lie in 0..255; a larger one would spill into
// its neighbour.
uint32_t make_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Copies a colour and its reference from the parent's initial colour state
// into a private state that has none.
void inherit_color(pdf_colorstate_ref& state, const pdf_colorstate_data* parent, bool fill) {
  if (!parent) return;
  pdf_colorstate_holder* holder = state.get_modify();
  if (!holder || !holder->colors) return;
  pdf_color& target = fill ? holder->colors->fill : holder->colors->stroke;
  const pdf_color& source = fill ? parent->fill : parent->stroke;
  // The reference follows only after the colour itself was copied, so the two keep describing the
  // same colour.
  if (!target.copy(source)) return;
  (fill ? holder->colors->fill_ref : holder->colors->stroke_ref) = fill ? parent->fill_ref : parent->stroke_ref;
}

// Null when the states carry no colour state, so callers must test the result.
const pdf_colorstate_data* colors_of(const pdf_graphic_states& states) {
  return states.color_state ? states.color_state->colors : nullptr;
}

}  // namespace

vl_float_rect pdf_device_clip_in_user_space(const vl_render_device* device, const vl_matrix& matrix) {
  const vl_rect& box = device->clip_box;
  vl_float_rect clip(static_cast<float>(box.left), static_cast<float>(box.right), static_cast<float>(box.top),
                     static_cast<float>(box.bottom));
  matrix.get_inverse().transform_rect(clip);
  return clip;
}

// Here top is the larger y value, as in page space. With an object's right edge at 10 and the
// clip's left edge at 10, 10 < 10 is false and the object is still drawn.
bool pdf_object_meets_clip(const pdf_pageobject* object, const vl_float_rect& clip) {
  return !(object->box_right < clip.left || object->box_left > clip.right || object->box_top < clip.bottom ||
           object->box_bottom > clip.top);
}

pdf_render_status::~pdf_render_status() = default;

// Without initial states the status starts with black fill and stroke. With them, the parent only
// supplies a fill or stroke colour whose colour space is missing; the parent is not consulted
// otherwise. The blend type and no_further_fallback are not parameters, so a caller that needs
// them sets them after this call.
bool pdf_render_status::init(int32_t level_, pdf_render_context* context_, vl_render_device* device_,
                             const vl_matrix* device_matrix_, const pdf_pageobject* stop_object_,
                             const pdf_render_status* parent, const pdf_graphic_states* initial_states_,
                             const pdf_render_options* options_, int32_t group_flags_, bool drop_objects_,
                             bool std_colorspaces_, pdf_type3_char* type3_char_, uint32_t type3_fill_color_) {
  device_matrix = device_matrix_ ? *device_matrix_ : vl_matrix();
  if (options_) options = *options_;
  level = level_;
  context = context_;
  device = device_;
  stop_object = stop_object_;
  group_flags = group_flags_;
  drop_objects = drop_objects_;
  std_colorspaces = std_colorspaces_;
  type3_char = type3_char_;
  type3_fill_color = type3_fill_color_;
  not_display = device && device->device_class != 1;
  stopped = false;
  if (!initial_states_) {
    pdf_colorstate_holder* holder = initial_states.color_state.emplace();
    if (!holder || !holder->colors) return false;
    pdf_colorspace* gray = pdf_colorspace_get_stock(pdf_colorspace::family_device_gray);
    const float black = 0;
    initial_states.color_state.set_fill_color(gray, &black, 1);
    initial_states.color_state.set_stroke_color(gray, &black, 1);
    holder = initial_states.color_state.get();
    // Reference 0 is black, matching the gray value 0 set above.
    holder->colors->fill_ref = 0;
    holder->colors->stroke_ref = 0;
    return true;
  }
  initial_states.copy_from(*initial_states_);
  if (parent) {
    const pdf_colorstate_data* own = colors_of(initial_states);
    const pdf_colorstate_data* from = colors_of(parent->initial_states);
    if (own && !own->fill.space) inherit_color(initial_states.color_state, from, true);
    // Fetched again because inherit_color modifies the state, and the pointer read earlier need
    // not be the current record.
    own = colors_of(initial_states);
    if (own && !own->stroke.space) inherit_color(initial_states.color_state, from, false);
  }
  return true;
}

// Mode 3 ignores the input altogether, alpha included; the other modes keep the alpha bits of the
// input.
uint32_t pdf_render_status::translate_color(uint32_t c) const {
  if (options.color_mode == 0) return c;
  if (options.color_mode == 3) return 0xFFFFFFFFu;
  const int32_t r = static_cast<int32_t>(c >> 16 & 0xFF);
  const int32_t g = static_cast<int32_t>(c >> 8 & 0xFF);
  const int32_t b = static_cast<int32_t>(c & 0xFF);
  const uint32_t alpha = c & 0xFF000000u;
  // The weights add up to 100, so the result stays in 0..255 and white maps to exactly 255. Pure
  // red gives 30 * 255 / 100 = 76.
  const int32_t gray = (30 * r + 59 * g + 11 * b) / 100;
  if (options.color_mode == 2) {
    // Squared distance from the gray of equal brightness, zero for a neutral colour. Only nearly
    // neutral colours (d below 20) are replaced: (30, 30, 30) has gray 30 and d 0 and becomes the
    // fore colour, while (40, 30, 30) has gray 33 and d 49 + 9 + 9 = 67 and is kept.
    const int32_t d = (r - gray) * (r - gray) + (g - gray) * (g - gray) + (b - gray) * (b - gray);
    if (gray > 34) {
      if (gray < 222 || d >= 20) return c;
      return alpha | make_argb(0, ref_red(options.back_color), ref_green(options.back_color),
                               ref_blue(options.back_color));
    }
    if (d >= 20) return c;
    return alpha |
           make_argb(0, ref_red(options.fore_color), ref_green(options.fore_color), ref_blue(options.fore_color));
  }
  if (options.color_mode == 1) {
    // Gray 0 gives the fore colour and gray 255 the back colour. The arithmetic is signed because
    // back may be darker than fore: from 200 to 100 at gray 51 it is 200 - 5100 / 255 = 180.
    auto ramp = [gray](uint32_t fore, uint32_t back) {
      const int32_t f = static_cast<int32_t>(fore);
      return static_cast<uint32_t>(f + (static_cast<int32_t>(back) - f) * gray / 255);
    };
    return alpha | make_argb(0, ramp(ref_red(options.fore_color), ref_red(options.back_color)),
                             ramp(ref_green(options.fore_color), ref_green(options.back_color)),
                             ramp(ref_blue(options.fore_color), ref_blue(options.back_color)));
  }
  return c;
}

uint32_t pdf_render_status::argb_of(const pdf_pageobject* object, bool fill) const {
  const pdf_colorstate_data* colors = colors_of(*object);
  const pdf_color* color = colors ? (fill ? &colors->fill : &colors->stroke) : nullptr;
  // An object without its own colour space takes the colours of the initial states. Inside a Type
  // 3 glyph this step is skipped, and the object's own record is used as it is.
  if (!type3_char && (!color || !color->space)) colors = colors_of(initial_states);
  if (!colors) return 0;
  const uint32_t ref = static_cast<uint32_t>(fill ? colors->fill_ref : colors->stroke_ref);
  // This reference value marks a colour that cannot be painted. The result 0 has zero alpha, and
  // it is returned before the colour mode could change it.
  if (ref == 0xFFFFFFFFu) return 0;
  uint32_t alpha = 255;
  uint32_t r = ref_red(ref), g = ref_green(ref), b = ref_blue(ref);
  if (pdf_generalstate_data* general = object->general_state.get()) {
    const float a = fill ? general->fill_alpha : general->stroke_alpha;
    // Clamping comes first so that the alpha fits its byte; a NaN also ends up as 0, since fmax
    // returns its other argument. An alpha of 0.5 gives 127.5, which rounds to 128.
    alpha = static_cast<uint32_t>(std::lround(std::fmin(std::fmax(a, 0.0f), 1.0f) * 255.0f));
    if (general->transfer_func) {
      // The document's table is remembered in the (shared) state record.
      if (!general->transfer_table && context && context->document && context->document->get_render_data())
        general->transfer_table = const_cast<pdf_transfer_table*>(
            context->document->get_render_data()->get_transfer_table(general->transfer_func));
      if (const auto* table = static_cast<const pdf_transfer_table*>(general->transfer_table);
          table && !table->identity) {
        // Each component indexes its own table. The ref_ helpers mask to one byte, which keeps the
        // index within 0..255.
        r = table->tables[0][r];
        g = table->tables[1][g];
        b = table->tables[2][b];
      }
    }
  }
  // The colour mode is applied last, so it sees the components after the transfer function.
  return translate_color(make_argb(alpha, r, g, b));
}

// Within a Type 3 glyph, an uncoloured glyph or an object without a fill colour space takes the
// colour the status was given for the text. That colour is returned unchanged, without another
// pass through translate_color.
uint32_t pdf_render_status::get_fill_argb(const pdf_pageobject* object, bool ignore_type3) const {
  if (type3_char && !ignore_type3) {
    const pdf_colorstate_data* colors = colors_of(*object);
    if (!type3_char->colored || !colors || !colors->fill.space) return type3_fill_color;
  }
  return argb_of(object, true);
}

// Strokes in an uncoloured glyph also take type3_fill_color, since the glyph as a whole is painted
// in one colour.
uint32_t pdf_render_status::get_stroke_argb(const pdf_pageobject* object) const {
  if (type3_char) {
    const pdf_colorstate_data* colors = colors_of(*object);
    if (!type3_char->colored || !colors || !colors->stroke.space) return type3_fill_color;
  }
  return argb_of(object, false);
}

void pdf_render_status::render_object_list(const pdf_page_objects* holder, const vl_matrix& matrix) {
  // Levels 0 to 32 draw and deeper ones return at once, which ends the recursion of forms that
  // contain themselves.
  if (level > max_level || !holder || !device) return;
  // Computed once, before any object's clip path is applied, so objects are culled against the
  // clip the list started with.
  const vl_float_rect clip = pdf_device_clip_in_user_space(device, matrix);
  for (const auto* node = holder->objects.head; node; node = node->next) {
    const auto* object = static_cast<const pdf_pageobject*>(node->data);
    // Tested before the clip test, so the stop object ends the list even when it lies outside the
    // clip. It is not drawn itself.
    if (object && object == stop_object) {
      stopped = true;
      return;
    }
    if (!object || !pdf_object_meets_clip(object, clip)) continue;
    render_single_object(object, matrix);
    // A nested form may have met the stop object; nothing after that form may be drawn either.
    if (stopped) return;
  }
}

// The visibility test comes first, so a hidden object leaves the device clip untouched. The clip
// must be in place before process_transparency, which may draw the object itself.
void pdf_render_status::render_single_object(const pdf_pageobject* object, const vl_matrix& matrix) {
  current_object = object;
  if (options.oc_test && object->content_marks && !options.oc_test->check_object(object)) return;
  process_clip_path(object->clip_path, matrix);
  if (process_transparency(object, matrix)) return;
  process_object(object, matrix);
}

int32_t pdf_render_status::continue_single_object(const pdf_pageobject* object, const vl_matrix& matrix,
                                                  vli_pause* pause) {
  // A held painter means the object's set-up was done by an earlier call. Until 0 is returned, the
  // caller must pass the same object and matrix, because they are still used if the image falls
  // back to the buffer.
  if (!image_painter) {
    current_object = object;
    if (options.oc_test && object->content_marks && !options.oc_test->check_object(object)) return 0;
    process_clip_path(object->clip_path, matrix);
    if (process_transparency(object, matrix)) return 0;
    // Only images can pause; every other kind is finished within this call.
    if (object->kind != pdf_pageobject_kind_image) {
      process_object(object, matrix);
      return 0;
    }
    auto* painter = vl_new<pdf_image_painter>();
    if (!painter) return 0;
    image_painter.reset(painter);
    if (!painter->start(this, static_cast<const pdf_pageobject_image*>(object), matrix, false, 0)) {
      // Finished within start.
      const bool failed = painter->result == 0;
      image_painter.reset();
      if (failed) draw_object_with_buffer(object, matrix);
      return 0;
    }
  }
  // An image draw in progress goes on where it paused.
  if (image_painter->continue_draw(pause)) return 1;
  // The result is read before reset, which releases the painter.
  const bool failed = image_painter->result == 0;
  image_painter.reset();
  if (failed) draw_object_with_buffer(object, matrix);
  return 0;
}

// Brings the device clip in line with the object's clip path. It relies on a device state saved
// beforehand, to which it returns before applying a different clip.
void pdf_render_status::process_clip_path(const pdf_clippath_ref& clip_path, const vl_matrix& matrix) {
  // Compared by record, not by content: consecutive objects sharing one clip record cost nothing,
  // and two null clips also match.
  if (clip_path.get() == last_clip_path.get()) return;
  if (!clip_path) {
    device->restore_state(true);
    last_clip_path.release();
    return;
  }
  last_clip_path.assign(clip_path);
  // Going back to the saved state first makes the new clip replace the previous one instead of
  // narrowing it.
  device->restore_state(true);
  const pdf_clippath_data* data = clip_path.get();
  for (int32_t i = 0; i < data->path_count; ++i) {
    const pdf_path_record* path = data->paths[i].get();
    bool applied;
    if (path && path->point_count > 0) {
      applied = device->set_clip_path_fill(path, &matrix, data->fill_types[i]);
    } else {
      // An empty clip path excludes everything: clip to a one-unit square
      // outside the device.
      vl_path_data nothing;
      if (!nothing.append_rect(-1, -1, 0, 0)) continue;
      applied = device->set_clip_path_fill(&nothing, nullptr, VL_FILL_WINDING);
    }
    // The cached clip box is what culling and device_rect_of read, so it has to follow each change
    // of the clip.
    if (applied) device->refresh_clip_box();
  }
  if (data->text_count == 0) return;
  if (device->device_class == 1 && !(device->render_caps & VL_RC_TEXT_CLIP)) return;
  vl_path_data* gathered = nullptr;
  // A null entry closes a run of texts whose outlines act as one clip. With entries A, B, null, C,
  // null the device is clipped to A and B together, then to C.
  for (int32_t i = 0; i < data->text_count; ++i) {
    const pdf_pageobject_text* text = data->texts[i];
    if (!text) {
      if (gathered) {
        // No matrix is passed here, because process_text already received it when the outlines
        // were gathered.
        if (device->set_clip_path_fill(gathered, nullptr, VL_FILL_WINDING)) device->refresh_clip_box();
        vl_delete(gathered);
        // Cleared so that the next run starts with a new path and the final vl_delete does not
        // release this one twice.
        gathered = nullptr;
      }
      continue;
    }
    if (!gathered) gathered = vl_new<vl_path_data>();
    if (!gathered) return;
    (void)process_text(text, matrix, gathered);
  }
  vl_delete(gathered);
}

// A false result means the device could not draw the object directly, and the buffered path takes
// over. Kinds without a case count as handled and draw nothing.
void pdf_render_status::process_object(const pdf_pageobject* object, const vl_matrix& matrix) {
  bool ok = true;
  switch (object->kind) {
    case pdf_pageobject_kind_text:
      ok = process_text(static_cast<const pdf_pageobject_text*>(object), matrix, nullptr);
      break;
    case pdf_pageobject_kind_path:
      ok = process_path(static_cast<const pdf_pageobject_path*>(object), matrix);
      break;
    case pdf_pageobject_kind_form:
      ok = process_form(static_cast<const pdf_pageobject_form*>(object), matrix);
      break;
    case pdf_pageobject_kind_image: ok = process_image(static_cast<const pdf_pageobject_image*>(object), matrix); break;
    case pdf_pageobject_kind_shading:
      ok = process_shading(static_cast<const pdf_pageobject_shading*>(object), matrix);
      break;
    default:
      break;
  }
  if (!ok) draw_object_with_buffer(object, matrix);
}

// Pattern paints are drawn first and struck off, so that the plain draw covers only what is left.
// True means nothing more is to be done, which includes a path with nothing to paint; false asks
// for the buffered fallback.
bool pdf_render_status::process_path(const pdf_pageobject_path* object, const vl_matrix& matrix) {
  int32_t fill = object->fill_mode;
  bool stroke = object->stroke != 0;
  const pdf_colorstate_data* colors = colors_of(*object);
  // Pattern paints go to the pattern painters.
  if (fill && colors && colors->fill.space && colors->fill.space->family == pdf_colorspace::family_pattern) {
    draw_pattern_paint(object, matrix, false);
    fill = 0;
  }
  if (stroke && colors && colors->stroke.space && colors->stroke.space->family == pdf_colorspace::family_pattern) {
    draw_pattern_paint(object, matrix, true);
    stroke = false;
  }
  if (!fill && !stroke) return true;
  const pdf_path_record* path = object->path.get();
  if (!path) return true;
  const uint32_t fill_argb = fill ? get_fill_argb(object, false) : 0;
  const uint32_t stroke_argb = stroke ? get_stroke_argb(object) : 0;
  // The object's own matrix applies first, then the one leading to the device.
  vl_matrix m = object->matrix;
  m.concat(matrix);
  // The fill mode itself forms the low part of the flags, and the options are added to it.
  int32_t flags = fill;
  if (fill && (options.flags & PDF_RENDER_RECT_AA)) flags |= VL_FILL_RECT_AA;
  if (options.flags & PDF_RENDER_FULL_COVER) flags |= VL_FILL_FULL_COVER;
  if (stroke) flags |= VL_FILL_STROKE;
  if (object->general_state && object->general_state->stroke_adjust) flags |= VL_FILL_STROKE_ADJUST;
  return device->draw_path(path, &m, object->graph_state.get(), fill_argb, stroke_argb, flags, 0, nullptr,
                           blend_type);
}

bool pdf_render_status::process_form(const pdf_pageobject_form* object, const vl_matrix& matrix) {
  const pdf_form_xobject* form = object->form;
  if (!form) return true;
  if (options.oc_test && form->dictionary) {
    const pdf_object_dictionary* oc =
        pdf_object::get_dict(pdf_object_dictionary::get_element_value(form->dictionary, "OC"));
    // A hidden form returns true: false would have process_object draw it through the buffer.
    if (oc && !options.oc_test->check_oc(oc)) return true;
  }
  vl_matrix m = object->matrix;
  m.concat(matrix);
  pdf_render_status nested;
  // The form object serves as the initial states, so contents without a colour of their own
  // inherit the form's; this status fills in what the form lacks. The stop object is passed on so
  // that it can be found inside the form.
  if (!nested.init(level + 1, context, device, nullptr, stop_object, this, object, &options, group_flags,
                   drop_objects, std_colorspaces, type3_char, type3_fill_color))
    return false;
  nested.blend_type = blend_type;
  // The nested status begins with no remembered clip and resets to the latest saved state. Saving
  // here keeps this status's clip in force for the form's contents.
  device->save_state();
  nested.render_object_list(form, m);
  // Carries the stop outwards, so that the enclosing list ends too.
  stopped = nested.stopped;
  // The nested status's clip lives in the state saved above.
  device->restore_state(false);
  return true;
}

namespace {

// Rounded outwards so that partly covered pixels at the edges are included, then cut to the clip
// box. The result is empty when the object lies outside it.
vl_rect device_rect_of(const pdf_pageobject* object, const vl_matrix& matrix, const vl_rect& clip_box) {
  vl_float_rect box = object->get_box();
  matrix.transform_rect(box);
  vl_rect rect = box.get_outer_rect();
  rect.intersect(clip_box);
  return rect;
}

}  // namespace

void pdf_offscreen_buffer::limit_to_dpi(vli_device_driver* driver, int32_t dpi_cap, vl_matrix& matrix) {
  if (!driver || !dpi_cap) return;
  const int32_t horz = driver->get_device_caps(VL_CAPS_HORZ_SIZE);
  const int32_t vert = driver->get_device_caps(VL_CAPS_VERT_SIZE);
  if (!horz || !vert) return;
  // The physical size is in millimetres, and 254 / 10 stands for 25.4 mm per inch in integers.
  // 4960 pixels over 210 mm give 4960 * 254 / 2100 = 599 dpi, so a cap of 300 scales the axis by
  // 300 / 599.
  const int32_t dpi_x = driver->get_device_caps(VL_CAPS_PIXEL_WIDTH) * 254 / (horz * 10);
  const int32_t dpi_y = driver->get_device_caps(VL_CAPS_PIXEL_HEIGHT) * 254 / (vert * 10);
  if (dpi_x > dpi_cap) {
    const float scale = static_cast<float>(dpi_cap) / static_cast<float>(dpi_x);
    // The elements a, c and e produce x, and b, d and f produce y, so each axis is scaled on its
    // own, offset included.
    matrix.a *= scale;
    matrix.c *= scale;
    matrix.e *= scale;
  }
  if (dpi_y > dpi_cap) {
    const float scale = static_cast<float>(dpi_cap) / static_cast<float>(dpi_y);
    matrix.b *= scale;
    matrix.d *= scale;
    matrix.f *= scale;
  }
}

bool pdf_offscreen_buffer::init(pdf_render_context* context, vl_render_device* target, const vl_rect& rect,
                                const pdf_pageobject* object, const pdf_render_status* status, int32_t dpi_cap) {
  device = target;
  this->rect = rect;
  matrix = vl_matrix();
  if (!target || !target->driver) return false;
  // The matrix stays the identity and the device stays the target, so output_to_device later has
  // nothing to copy.
  if (target->render_caps & VL_RC_GET_BITS) return true;  // drawn directly on the device

  // Moves the rectangle's top left corner to the buffer's origin.
  matrix = vl_matrix(1, 0, 0, 1, static_cast<float>(-rect.left), static_cast<float>(-rect.top));
  limit_to_dpi(target->driver, dpi_cap, matrix);
  const int32_t format = (target->render_caps & VL_RC_ALPHA_OUTPUT) ? VL_DIB_ARGB : VL_DIB_RGB;
  // The low byte of a format is its bits per pixel. The 64-bit type carries over into the size
  // calculation below and keeps it from overflowing.
  const int64_t bpp = format & 0xFF;
  // Halving ends at the first size that fits: a buffer that fits but cannot
  // be made (memory) gives up instead of shrinking forever.
  for (;;) {
    vl_float_rect mapped(static_cast<float>(rect.left), static_cast<float>(rect.right), static_cast<float>(rect.top),
                         static_cast<float>(rect.bottom));
    matrix.transform_rect(mapped);
    const vl_rect size = mapped.get_outer_rect();
    if (size.is_empty()) return false;
    // Rows are padded to whole 32-bit words: 101 pixels at 24 bits are 303 bytes and take 304.
    const int64_t pitch = (size.width() * bpp + 31) / 32 * 4;
    if (pitch * size.height() <= limit_bytes) {
      if (!buffer_device.create(size.width(), size.height(), format, 0, nullptr)) return false;
      break;
    }
    // The offsets are halved too, so the corner stays at the origin. At 32 bits per pixel, 4000 x
    // 3000 needs 48,000,000 bytes, above the limit of 10,485,760; 2000 x 1500 needs 12,000,000,
    // still too many; 1000 x 750 needs 3,000,000 and is taken.
    matrix = vl_matrix(matrix.a / 2, matrix.b / 2, matrix.c / 2, matrix.d / 2, matrix.e / 2, matrix.f / 2);
  }
  device = &buffer_device;
  // What lies under the object, drawn again into the buffer.
  vl_matrix background = status->device_matrix;
  // Joins the status's own device matrix with the step into the buffer, so that the background
  // lines up with the object drawn over it.
  background.concat(matrix);
  if (context)
    (void)context->render_to_bitmap(buffer_device.target, object, &status->options, &background);
  else
    buffer_device.target->clear(0xFFFFFFFFu);
  return true;
}

// The buffer may be smaller than the rectangle after the resolution cap or halving, so it is
// stretched back to the full size.
void pdf_offscreen_buffer::output_to_device(vl_render_device* target) {
  if (device != &buffer_device) return;
  (void)target->stretch_dibits(buffer_device.target, rect.left, rect.top, rect.width(), rect.height());
}

void pdf_render_status::draw_object_with_buffer(const pdf_pageobject* object, const vl_matrix& matrix) {
  // A status drawing a buffered object does not buffer again: its failure
  // would only repeat this path without end.
  if (no_further_fallback || !device || !device->driver) return;
  const vl_rect rect = device_rect_of(object, matrix, device->clip_box);
  if (rect.is_empty()) return;
  // Images on a device of class 2 keep the full device resolution; only the byte limit can still
  // shrink their buffer.
  const int32_t cap = object->kind == pdf_pageobject_kind_image && device->device_class == 2
                          ? 0
                          : pdf_offscreen_buffer::dpi_cap;
  pdf_offscreen_buffer buffer;
  if (!buffer.init(context, device, rect, object, this, cap)) return;
  pdf_render_status nested;
  // No stop object is passed, since this status draws just the one object, and no initial states,
  // so missing colours fall back to black.
  if (!nested.init(level + 1, context, buffer.device, &buffer.matrix, nullptr, nullptr, nullptr, &options,
                   group_flags, drop_objects, std_colorspaces, nullptr, 0))
    return;
  nested.no_further_fallback = true;
  // The object goes through its usual matrix first and then from device space into the buffer.
  vl_matrix m = matrix;
  m.concat(buffer.matrix);
  const bool own_device = buffer.device != device;
  // A buffer device of its own needs a saved state for process_clip_path to return to. When the
  // target itself is drawn on, no state is added or removed here.
  if (own_device) buffer.device->save_state();
  nested.render_single_object(object, m);
  if (own_device) buffer.device->restore_state(false);
  buffer.output_to_device(device);
}
