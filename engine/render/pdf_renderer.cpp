#include "engine/render/pdf_renderer.h"

#include <cmath>

#include "engine/font/pdf_font_type3.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"

bool pdf_optional_content_test::check_object(const pdf_pageobject* object) {
  const pdf_contentmark_data* marks = object->content_marks.get();
  if (!marks) return true;
  for (int32_t i = 0; i < marks->count; ++i) {
    const pdf_contentmark_item& item = marks->items[i];
    if (item.kind != 1 || item.tag != vl_bytestring_view("OC")) continue;
    if (!check_oc(item.dict)) return false;
  }
  return true;
}

namespace {

uint32_t ref_red(uint32_t ref) { return ref & 0xFF; }
uint32_t ref_green(uint32_t ref) { return ref >> 8 & 0xFF; }
uint32_t ref_blue(uint32_t ref) { return ref >> 16 & 0xFF; }

uint32_t make_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Copies a colour and its reference from the parent's initial colour state
// into a private state that has none.
void inherit_color(pdf_colorstate_ref& state, const pdf_colorstate_data* parent, bool fill) {
  if (!parent) return;
  pdf_colorstate_holder* holder = state.get_modify();
  if (!holder || !holder->colors) return;
  pdf_color& target = fill ? holder->colors->fill : holder->colors->stroke;
  const pdf_color& source = fill ? parent->fill : parent->stroke;
  if (!target.copy(source)) return;
  (fill ? holder->colors->fill_ref : holder->colors->stroke_ref) = fill ? parent->fill_ref : parent->stroke_ref;
}

const pdf_colorstate_data* colors_of(const pdf_graphic_states& states) {
  return states.color_state ? states.color_state->colors : nullptr;
}

}  // namespace

pdf_render_status::~pdf_render_status() = default;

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
    holder->colors->fill_ref = 0;
    holder->colors->stroke_ref = 0;
    return true;
  }
  initial_states.copy_from(*initial_states_);
  if (parent) {
    const pdf_colorstate_data* own = colors_of(initial_states);
    const pdf_colorstate_data* from = colors_of(parent->initial_states);
    if (own && !own->fill.space) inherit_color(initial_states.color_state, from, true);
    own = colors_of(initial_states);
    if (own && !own->stroke.space) inherit_color(initial_states.color_state, from, false);
  }
  return true;
}

uint32_t pdf_render_status::translate_color(uint32_t c) const {
  if (options.color_mode == 0) return c;
  if (options.color_mode == 3) return 0xFFFFFFFFu;
  const int32_t r = static_cast<int32_t>(c >> 16 & 0xFF);
  const int32_t g = static_cast<int32_t>(c >> 8 & 0xFF);
  const int32_t b = static_cast<int32_t>(c & 0xFF);
  const uint32_t alpha = c & 0xFF000000u;
  const int32_t gray = (30 * r + 59 * g + 11 * b) / 100;
  if (options.color_mode == 2) {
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
  if (!type3_char && (!color || !color->space)) colors = colors_of(initial_states);
  if (!colors) return 0;
  const uint32_t ref = static_cast<uint32_t>(fill ? colors->fill_ref : colors->stroke_ref);
  if (ref == 0xFFFFFFFFu) return 0;
  uint32_t alpha = 255;
  if (const pdf_generalstate_data* general = object->general_state.get()) {
    const float a = fill ? general->fill_alpha : general->stroke_alpha;
    alpha = static_cast<uint32_t>(std::lround(std::fmin(std::fmax(a, 0.0f), 1.0f) * 255.0f));
  }
  return translate_color(make_argb(alpha, ref_red(ref), ref_green(ref), ref_blue(ref)));
}

uint32_t pdf_render_status::get_fill_argb(const pdf_pageobject* object, bool ignore_type3) const {
  if (type3_char && !ignore_type3) {
    const pdf_colorstate_data* colors = colors_of(*object);
    if (!type3_char->colored || !colors || !colors->fill.space) return type3_fill_color;
  }
  return argb_of(object, true);
}

uint32_t pdf_render_status::get_stroke_argb(const pdf_pageobject* object) const {
  if (type3_char) {
    const pdf_colorstate_data* colors = colors_of(*object);
    if (!type3_char->colored || !colors || !colors->stroke.space) return type3_fill_color;
  }
  return argb_of(object, false);
}

void pdf_render_status::render_object_list(const pdf_page_objects* holder, const vl_matrix& matrix) {
  if (level > max_level || !holder || !device) return;
  const vl_rect& box = device->clip_box;
  vl_float_rect clip(static_cast<float>(box.left), static_cast<float>(box.right), static_cast<float>(box.top),
                     static_cast<float>(box.bottom));
  matrix.get_inverse().transform_rect(clip);
  for (const auto* node = holder->objects.head; node; node = node->next) {
    const auto* object = static_cast<const pdf_pageobject*>(node->data);
    if (object && object == stop_object) {
      stopped = true;
      return;
    }
    if (!object) continue;
    if (object->box_right < clip.left || object->box_left > clip.right || object->box_top < clip.bottom ||
        object->box_bottom > clip.top)
      continue;
    render_single_object(object, matrix);
    if (stopped) return;
  }
}

void pdf_render_status::render_single_object(const pdf_pageobject* object, const vl_matrix& matrix) {
  current_object = object;
  if (options.oc_test && object->content_marks && !options.oc_test->check_object(object)) return;
  process_clip_path(object->clip_path, matrix);
  process_object(object, matrix);
}

void pdf_render_status::process_clip_path(const pdf_clippath_ref& clip_path, const vl_matrix& matrix) {
  if (clip_path.get() == last_clip_path.get()) return;
  if (!clip_path) {
    device->restore_state(true);
    last_clip_path.release();
    return;
  }
  last_clip_path.assign(clip_path);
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
    if (applied) device->refresh_clip_box();
  }
  if (data->text_count == 0) return;
  if (device->device_class == 1 && !(device->render_caps & VL_RC_TEXT_CLIP)) return;
  vl_path_data* gathered = nullptr;
  for (int32_t i = 0; i < data->text_count; ++i) {
    const pdf_pageobject_text* text = data->texts[i];
    if (!text) {
      if (gathered) {
        if (device->set_clip_path_fill(gathered, nullptr, VL_FILL_WINDING)) device->refresh_clip_box();
        vl_delete(gathered);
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

void pdf_render_status::process_object(const pdf_pageobject* object, const vl_matrix& matrix) {
  switch (object->kind) {
    case pdf_pageobject_kind_text:
      (void)process_text(static_cast<const pdf_pageobject_text*>(object), matrix, nullptr);
      break;
    case pdf_pageobject_kind_path:
      (void)process_path(static_cast<const pdf_pageobject_path*>(object), matrix);
      break;
    case pdf_pageobject_kind_form:
      (void)process_form(static_cast<const pdf_pageobject_form*>(object), matrix);
      break;
    default:
      // Images and shadings are drawn by their own painters.
      break;
  }
}

bool pdf_render_status::process_path(const pdf_pageobject_path* object, const vl_matrix& matrix) {
  int32_t fill = object->fill_mode;
  bool stroke = object->stroke != 0;
  const pdf_colorstate_data* colors = colors_of(*object);
  // Pattern paints are left to the pattern painter.
  if (fill && colors && colors->fill.space && colors->fill.space->family == pdf_colorspace::family_pattern)
    fill = 0;
  if (stroke && colors && colors->stroke.space && colors->stroke.space->family == pdf_colorspace::family_pattern)
    stroke = false;
  if (!fill && !stroke) return true;
  const pdf_path_record* path = object->path.get();
  if (!path) return true;
  const uint32_t fill_argb = fill ? get_fill_argb(object, false) : 0;
  const uint32_t stroke_argb = stroke ? get_stroke_argb(object) : 0;
  vl_matrix m = object->matrix;
  m.concat(matrix);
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
    if (oc && !options.oc_test->check_oc(oc)) return true;
  }
  vl_matrix m = object->matrix;
  m.concat(matrix);
  pdf_render_status nested;
  if (!nested.init(level + 1, context, device, nullptr, stop_object, this, object, &options, group_flags,
                   drop_objects, std_colorspaces, type3_char, type3_fill_color))
    return false;
  nested.blend_type = blend_type;
  device->save_state();
  nested.render_object_list(form, m);
  stopped = nested.stopped;
  // The nested status's clip lives in the state saved above.
  device->restore_state(false);
  return true;
}
