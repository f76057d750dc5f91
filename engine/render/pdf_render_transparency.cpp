// Transparency in the page renderer: objects whose blend mode, soft mask,
// group alpha or text clip the device cannot apply in one call are drawn
// into an off-screen ARGB bitmap, masked there and composited back.
#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

namespace {

// The soft masks being rendered on this thread, innermost first. A mask
// whose group is drawn again inside itself (directly, through forms or
// pattern cells) is refused instead of nesting a full-size bitmap per level.
struct soft_mask_link {
  // Compared by address only, so a mask counts as repeated when the very same dictionary object
  // comes up again.
  const pdf_object_dictionary* mask;
  const soft_mask_link* outer;
};
// Null while no soft mask is being rendered. It is kept per thread, so a mask in use on one thread
// does not block the same mask on another.
thread_local const soft_mask_link* active_soft_masks = nullptr;

// Moves device coordinates so that pixel (left, top) becomes (0, 0) of an off-screen bitmap. With
// left = 40, a translation of 100 becomes 60. The matrix is taken by value, so the caller's copy
// stays as it was.
vl_matrix translated(vl_matrix m, int32_t left, int32_t top) {
  m.e -= static_cast<float>(left);
  m.f -= static_cast<float>(top);
  return m;
}

// Maps 0..1 to 0..255 with rounding and clamps the rest: 0.5 gives 127.5 and so 128, and 1.2 gives
// 255.
uint8_t unit_to_byte(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// Entry i = f(i / 255) as a byte, clamped; false when the function fails
// anywhere (the caller then keeps the identity).
bool build_mask_table(pdf_function* function, uint8_t table[256]) {
  // The results buffer holds 16 values, so a function with more outputs is refused before it is
  // called. Only the first output is used. A failure partway leaves the entries before it already
  // overwritten, so the caller has to rebuild the identity.
  for (int32_t i = 0; i < 256; ++i) {
    float input = static_cast<float>(i) / 255.0f;
    float results[16] = {};
    int32_t count = 0;
    if (function->output_count > 16 || !function->call(&input, 1, results, count) || count < 1) return false;
    table[i] = unit_to_byte(results[0]);
  }
  return true;
}

bool has_text_clip(const pdf_pageobject* object) {
  const pdf_clippath_data* clip = object->clip_path.get();
  return clip && clip->text_count > 0;
}

}  // namespace

// Returns true when the object has been dealt with here, which includes being clipped away
// entirely or dropped because a bitmap could not be made. Returns false when the object needs no
// special handling or this method cannot provide it, and the caller still has to draw it.
bool pdf_render_status::process_transparency(const pdf_pageobject* object, const vl_matrix& matrix) {
  if (!device || !device->driver) return false;
  const pdf_generalstate_data* general = object->general_state.get();
  const int32_t blend = general ? general->blend_type : 0;
  const pdf_object_dictionary* soft_mask = general ? pdf_as_dictionary(general->soft_mask) : nullptr;
  float group_alpha = 1.0f;
  int32_t flags = group_flags;
  if (object->kind == pdf_pageobject_kind_image) {
    const pdf_image* image = static_cast<const pdf_pageobject_image*>(object)->image;
    const pdf_object_stream* stream = image ? image->stream : nullptr;
    // The image's own mask replaces the state's.
    if (stream && pdf_object_dictionary::key_exist(stream->dict, "SMask")) soft_mask = nullptr;
  }
  const bool is_form = object->kind == pdf_pageobject_kind_form;
  if (is_form) {
    const pdf_form_xobject* form = static_cast<const pdf_pageobject_form*>(object)->form;
    // A form that is no transparency group hands blend mode, mask and alpha
    // on to its objects (they inherit the state): applying them to the
    // whole form as well would count them twice.
    if (!form || !(form->transparency & pdf_transparency_group)) return false;
    // For a group, the fill alpha applies once to the finished bitmap, and the form's own flags
    // replace the inherited ones when isolation is decided below.
    group_alpha = general ? general->fill_alpha : 1.0f;
    flags = static_cast<int32_t>(form->transparency);
  }
  const bool text_clip =
      has_text_clip(object) && device->device_class == 1 && !(device->render_caps & VL_RC_TEXT_CLIP);
  // Plain objects leave here, before any bitmap is allocated.
  if (!soft_mask && group_alpha == 1.0f && blend == 0 && !text_clip) return false;

  const bool isolated = (flags & pdf_transparency_isolated) != 0;
  if (device->device_class != 1) {
    // The device can blend by itself, so the object is drawn directly with blend_type set for the
    // duration of the call. The old value must come back on every path, since later objects of
    // this status use the same field. Text and other kinds are not drawn here and go on to the
    // buffer below.
    if (!isolated && !soft_mask && !text_clip && (device->render_caps & VL_RC_BLEND_MODE)) {
      const int32_t saved = blend_type;
      blend_type = blend;
      bool drawn = false;
      switch (object->kind) {
        case pdf_pageobject_kind_path:
          drawn = process_path(static_cast<const pdf_pageobject_path*>(object), matrix);
          break;
        case pdf_pageobject_kind_image:
          drawn = process_image(static_cast<const pdf_pageobject_image*>(object), matrix);
          break;
        case pdf_pageobject_kind_form:
          drawn = process_form(static_cast<const pdf_pageobject_form*>(object), matrix);
          break;
        default:
          break;
      }
      blend_type = saved;
      if (drawn) return true;
    }
    // Already drawing a buffered object on this device: plain drawing is
    // all that is left (buffering again would draw nothing).
    if (no_further_fallback) return false;
    draw_object_with_buffer(object, matrix);
    return true;
  }

  // The object's box goes through the matrix to device pixels, is widened to whole pixels and cut
  // to the clip. Everything below works in a bitmap of this size, whose pixel (0, 0) is device
  // pixel (rect.left, rect.top).
  vl_float_rect box = object->get_box();
  matrix.transform_rect(box);
  vl_rect rect = box.get_outer_rect();
  rect.intersect(device->clip_box);
  if (rect.is_empty()) return true;
  const int32_t width = rect.width();
  const int32_t height = rect.height();

  // Holds a copy of the device pixels under the object, taken only for non-isolated drawing on a
  // readable device. If the copy fails, drawing goes on without it. The off-screen device gets a
  // plain pointer while this holder keeps ownership, so it is declared first and destroyed last.
  vl_dib_holder backdrop;
  if (!isolated && (device->render_caps & VL_RC_GET_BITS)) {
    backdrop.reset(vl_new<vl_dib>());
    if (!backdrop || !device->create_compatible_dib(backdrop.get(), width, height) ||
        !device->driver->get_dibits(backdrop.get(), rect.left, rect.top, nullptr))
      backdrop.reset();
  }
  vl_render_device offscreen;
  if (!offscreen.create(width, height, VL_DIB_ARGB, 0, backdrop.get())) return true;
  // Starts fully transparent, so pixels the object does not touch keep alpha 0 and leave the page
  // unchanged when composited.
  offscreen.target->clear(0);

  vl_dib_holder text_mask;
  // Passing a path to process_text makes it collect glyph outlines instead of painting. The
  // outlines of the clip's texts are gathered in one path and filled once into the mask. If they
  // yield no points, as with Type 3 text, the mask stays zero and hides the whole object.
  if (text_clip) {
    text_mask.reset(vl_new<vl_dib>());
    if (text_mask && text_mask->create(width, height, VL_DIB_8BPP_MASK)) {
      text_mask->clear(0);
      vl_render_device mask_device;
      vl_path_data* glyphs = vl_new<vl_path_data>();
      if (glyphs && mask_device.attach(text_mask.get(), 0, 0, nullptr, false)) {
        const pdf_clippath_data* clip = object->clip_path.get();
        const vl_matrix shifted = translated(matrix, rect.left, rect.top);
        for (int32_t i = 0; i < clip->text_count && clip->texts[i]; ++i)
          (void)process_text(clip->texts[i], shifted, glyphs);
        if (glyphs->point_count > 0)
          (void)mask_device.draw_path(glyphs, nullptr, nullptr, 0xFFFFFFFFu, 0, VL_FILL_WINDING);
      }
      vl_delete(glyphs);
    } else {
      text_mask.reset();
    }
  }

  {
    // The object is drawn by a status of its own, with the matrix shifted to the bitmap's corner.
    // Its stopped flag is copied back, so a render that reached stop_object inside the bitmap also
    // ends out here.
    pdf_render_status nested;
    if (!nested.init(level + 1, context, &offscreen, nullptr, stop_object, nullptr, nullptr, &options, 0,
                     drop_objects, std_colorspaces, type3_char, type3_fill_color))
      return true;
    nested.no_further_fallback = no_further_fallback;
    nested.process_object(object, translated(matrix, rect.left, rect.top));
    stopped = nested.stopped;
  }
  vl_dib* result = offscreen.target;

  // The soft mask, text clip and group alpha each scale the alpha of the finished bitmap, so they
  // combine by multiplication. The soft mask is built for the same rect, which makes its pixels
  // line up with the result one to one. When no mask can be loaded, this step is skipped.
  if (soft_mask) {
    vl_matrix mask_matrix = general->smask_matrix;
    mask_matrix.concat(matrix);
    vl_dib_holder mask(load_soft_mask(soft_mask, rect, mask_matrix));
    if (mask) (void)result->multiply_alpha_mask(mask.get());
  }
  if (text_mask) (void)result->multiply_alpha_mask(text_mask.get());
  if (group_alpha != 1.0f) (void)result->multiply_alpha(static_cast<int32_t>(unit_to_byte(group_alpha)));
  // The isolated bit passed on is that of the enclosing group_flags, not the form's own. A form
  // only adds the group bit.
  composite_bitmap(result, rect.left, rect.top, 0, 255, blend,
                   group_flags | (is_form ? static_cast<int32_t>(pdf_transparency_group) : 0));
  return true;
}

// Puts a bitmap or a coloured mask on the device by the simplest route that works: directly when
// there is no blend mode, over a fetched or redrawn backdrop when the device cannot blend itself,
// or else through the device's own blending. An alpha below 255 is multiplied into a non-mask
// bitmap in place, so the caller's bitmap changes.
void pdf_render_status::composite_bitmap(vl_dib* bitmap, int32_t left, int32_t top, uint32_t mask_color,
                                         int32_t alpha, int32_t blend, int32_t flags) {
  if (!bitmap || !device || !device->driver) return;
  const bool is_group = (flags & pdf_transparency_group) != 0;
  const bool isolated = (flags & pdf_transparency_isolated) != 0;
  const bool is_mask = bitmap->is_mask();
  bool need_backdrop;
  if (blend == 0) {
    if (is_mask) {
      // A mask has no colour of its own, so alpha scales the top byte of the colour instead: alpha
      // 128 with a colour alpha of 128 gives 128 * 128 / 255 = 64.
      uint32_t color = mask_color;
      if (alpha < 255)
        color = (color & 0xFFFFFFu) | static_cast<uint32_t>(alpha * static_cast<int32_t>(color >> 24) / 255)
                                          << 24;
      if (device->driver->set_dibits(bitmap, color, vl_rect(0, 0, bitmap->width, bitmap->height), left, top,
                                     0, 0, nullptr))
        return;
    } else {
      if (alpha < 255 && !bitmap->multiply_alpha(alpha)) return;
      if (device->set_dibits(bitmap, left, top, 0)) return;
    }
    need_backdrop = false;
  } else {
    need_backdrop = isolated && !drop_objects;
  }
  const int32_t caps = device->render_caps;
  // Only devices without alpha output come here, either because their pixels cannot be read back
  // or because an isolated blend needs a separate backdrop.
  if (!(caps & VL_RC_ALPHA_OUTPUT) && (!(caps & VL_RC_GET_BITS) || need_backdrop)) {
    int32_t back_left = 0, back_top = 0;
    vl_dib_holder backdrop(get_backdrop(current_object,
                                        vl_rect(left, top, left + bitmap->width, top + bitmap->height),
                                        back_left, back_top, blend > 0 && isolated));
    if (!backdrop) return;
    // get_backdrop cuts its area to the clip, so the bitmap may start outside it. With left = -5
    // and a clip starting at 0, x is -5 and the first five columns fall off.
    const int32_t x = left - back_left, y = top - back_top;
    const bool composed = is_mask ? backdrop->composite_mask(x, y, bitmap->width, bitmap->height, bitmap,
                                                             mask_color, 0, 0, blend, nullptr, 0, 0)
                                  : backdrop->composite_bitmap(x, y, bitmap->width, bitmap->height, bitmap, 0,
                                                               0, blend, nullptr, 0);
    if (!composed) return;
    // The backdrop may carry alpha, which this device cannot take, so it is flattened onto white
    // first. Blending is already done by then, hence the plain blend mode 0 in the final call.
    vl_dib flat;
    if (!flat.create(backdrop->width, backdrop->height, VL_DIB_RGB32)) return;
    flat.clear(0xFFFFFFFFu);
    if (!flat.composite_bitmap(0, 0, backdrop->width, backdrop->height, backdrop.get(), 0, 0, 0, nullptr, 0))
      return;
    backdrop.reset();
    (void)device->set_dibits(&flat, back_left, back_top, 0);
    return;
  }
  if (isolated || !is_group) {
    (void)device->set_dibits(bitmap, left, top, blend);
    return;
  }
  // A non-isolated form group: into the backdrop of the device when it has
  // one, so that the group sees what lies below it.
  vl_rect rect(left, top, left + bitmap->width, top + bitmap->height);
  rect.intersect(device->clip_box);
  if (vl_dib* back = device->driver->get_back_drop()) {
    if (!back->composite_bitmap(left, top, bitmap->width, bitmap->height, bitmap, 0, 0, blend, nullptr, 0))
      return;
    (void)device->set_dibits(back, 0, 0, 0);
    return;
  }
  (void)device->set_dibits(bitmap, left, top, blend);
}

// Returns a new bitmap, owned by the caller, with what lies below the object in the clipped area,
// or null when that area is empty or a bitmap cannot be made. left and top receive the device
// position of its first pixel.
vl_dib* pdf_render_status::get_backdrop(const pdf_pageobject* current, const vl_rect& rect, int32_t& left,
                                        int32_t& top, bool isolated_blend) {
  vl_rect r = rect;
  r.intersect(device->clip_box);
  left = r.left;
  top = r.top;
  if (r.is_empty()) return nullptr;
  vl_dib_holder bitmap(vl_new<vl_dib>());
  if (!bitmap) return nullptr;
  const bool made = !isolated_blend || drop_objects
                        ? device->create_compatible_dib(bitmap.get(), r.width(), r.height())
                        : bitmap->create(r.width(), r.height(), VL_DIB_ARGB);
  if (!made || !bitmap->buffer) return nullptr;
  const bool alpha = bitmap->has_alpha();
  const int32_t caps = device->render_caps;
  // An alpha bitmap needs a device with alpha output, an opaque one a device whose pixels can be
  // read. Otherwise the content has to be rendered again into the cleared bitmap.
  const bool can_supply = alpha ? (caps & VL_RC_ALPHA_OUTPUT) != 0 : (caps & VL_RC_GET_BITS) != 0;
  bitmap->clear(alpha ? 0 : 0xFFFFFFFFu);
  if (!can_supply) {
    // What lies below is drawn again, every layer up to the object.
    vl_render_device temporary;
    if (!temporary.attach(bitmap.get(), 0, 0, nullptr, false)) return nullptr;
    const vl_matrix m = translated(device_matrix, left, top);
    if (context) context->render(&temporary, current, &options, &m);
  } else if (caps & VL_RC_GET_BITS) {
    (void)device->driver->get_dibits(bitmap.get(), left, top, nullptr);
  }
  return bitmap.release();
}

// Draws the mask's group into an off-screen bitmap the size of rect and reduces each pixel to one
// byte. The caller owns the returned mask. Null means that no mask could be made, or that this
// mask is already being rendered on this thread.
vl_dib* pdf_render_status::load_soft_mask(const pdf_object_dictionary* soft_mask, const vl_rect& rect,
                                          const vl_matrix& matrix) {
  if (!soft_mask || !context || !context->document) return nullptr;
  for (const soft_mask_link* link = active_soft_masks; link; link = link->outer)
    if (link->mask == soft_mask) return nullptr;
  const int32_t width = rect.width();
  const int32_t height = rect.height();
  if (width <= 0 || height <= 0) return nullptr;
  // Any subtype other than Alpha is treated as luminosity.
  const bool luminosity = pdf_object::get_string(pdf_object_dictionary::get_element_value(soft_mask, "S")) !=
                          vl_bytestring_view("Alpha");
  pdf_object_stream* group = pdf_as_stream(pdf_object_dictionary::get_element_value(soft_mask, "G"));
  if (!group) return nullptr;

  uint8_t table[256];
  for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  bool has_table = false;
  pdf_object* transfer = pdf_object_dictionary::get_element_value(soft_mask, "TR");
  // Only dictionaries and streams can be functions here. A name such as Identity leaves the table
  // as it is.
  if (transfer && (transfer->type == pdf_type_dictionary || transfer->type == pdf_type_stream)) {
    if (pdf_function* function = pdf_function::load(transfer)) {
      has_table = build_mask_table(function, table);
      // A failed build may have replaced the first entries, so the identity is written again in
      // full.
      if (!has_table)
        for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
      vl_delete(function);
    }
  }

  const vl_matrix m = translated(matrix, rect.left, rect.top);
  pdf_form_xobject form(context->document, context->page_resources, group);
  form.parse_content(nullptr, nullptr, 0, 0);

  vl_render_device offscreen;
  // An alpha group is drawn in colour with its alphas and its alpha channel
  // taken: drawn as plain white shapes it would lose the alpha ("ca") of its
  // objects.
  if (!offscreen.create(width, height, luminosity ? VL_DIB_RGB : VL_DIB_ARGB, 0, nullptr)) return nullptr;
  // This is the value of the mask wherever the group paints nothing: transparent for an alpha
  // mask, opaque black for luminosity. The BC backdrop colour replaces black only when the group
  // names a colour space to convert it with.
  uint32_t initial = 0;
  if (luminosity) {
    initial = 0xFF000000u;
    const pdf_object_array* backdrop =
        pdf_as_array(pdf_object_dictionary::get_element_value(soft_mask, "BC"));
    const pdf_object_dictionary* group_dict =
        pdf_as_dictionary(pdf_object_dictionary::get_element_value(group->dict, "Group"));
    pdf_object* cs_object = const_cast<pdf_object*>(
        static_cast<const pdf_object*>(pdf_object_dictionary::get_element_value(group_dict, "CS")));
    pdf_colorspace* space = nullptr;
    if (backdrop && cs_object && context->document->get_page_data())
      space = context->document->get_page_data()->get_colorspace(cs_object, context->page_resources);
    if (space) {
      float values[8] = {};
      const int32_t count = space->components < 8 ? space->components : 8;
      for (int32_t i = 0; i < count; ++i)
        values[i] = pdf_object::get_number(pdf_object_array::get_element_value(backdrop, i));
      float r = 0, g = 0, b = 0;
      // A converted colour of 1, 0.5, 0 gives 0xFFFF8000.
      if (space->get_rgb(values, r, g, b))
        initial = 0xFF000000u | static_cast<uint32_t>(unit_to_byte(r)) << 16 |
                  static_cast<uint32_t>(unit_to_byte(g)) << 8 | unit_to_byte(b);
    }
  }
  offscreen.target->clear(initial);

  {
    // The link lives on this stack frame, so active_soft_masks must be set back before the block
    // ends. An early return in between would leave the thread pointing at a dead frame.
    const soft_mask_link link{soft_mask, active_soft_masks};
    active_soft_masks = &link;
    // The mask is drawn with fresh options and not those of the page render, and without the Type
    // 3 glyph and colour of the outer status.
    pdf_render_options mask_options;
    mask_options.color_mode = 0;
    pdf_render_status nested;
    if (nested.init(level + 1, context, &offscreen, nullptr, nullptr, nullptr, nullptr, &mask_options, 0,
                    drop_objects, true, nullptr, 0)) {
      offscreen.save_state();
      nested.render_object_list(&form, m);
      offscreen.restore_state(false);
    }
    active_soft_masks = link.outer;
  }

  vl_dib_holder mask(vl_new<vl_dib>());
  if (!mask || !mask->create(width, height, VL_DIB_8BPP_MASK)) return nullptr;
  const vl_dib* source = offscreen.target;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = source->get_scanline(y);
    uint8_t* out = mask->get_scanline(y);
    // Pixels are stored blue, green, red. The weights add up to 100, so the result never exceeds
    // 255 and is a valid table index: red 255, green 128, blue 0 gives (7552 + 7650) / 100 = 152.
    if (luminosity) {
      for (int32_t x = 0; x < width; ++x, in += 3)
        out[x] = table[(59 * in[1] + 30 * in[2] + 11 * in[0]) / 100];
    } else {
      // Four bytes per pixel here, with alpha as the last one. The colours the group was drawn
      // with do not matter.
      for (int32_t x = 0; x < width; ++x, in += 4) out[x] = has_table ? table[in[3]] : in[3];
    }
  }
  return mask.release();
}
