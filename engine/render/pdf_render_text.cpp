// Text objects in the page renderer: render modes, text clips, pattern
// colours and Type 3 fonts (glyph procedures and bitmap glyphs).
#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_type3.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_font_cache.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_colorspace.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/pdf_text_renderer.h"
#include "engine/render/pdf_type3_cache.h"

namespace {

// Type 3 fonts being drawn on this thread, outermost first. Glyph
// procedures may show text in Type 3 fonts again; a font already on the
// chain or a chain this deep draws nothing, so such fonts cannot fan out.
constexpr int32_t max_type3_depth = 4;
thread_local pdf_font* t_type3_chain[max_type3_depth];
thread_local int32_t t_type3_depth = 0;

class type3_chain_entry {
 public:
  explicit type3_chain_entry(pdf_font* font) {
    if (t_type3_depth >= max_type3_depth) return;
    for (int32_t i = 0; i < t_type3_depth; ++i)
      if (t_type3_chain[i] == font) return;
    t_type3_chain[t_type3_depth++] = font;
    entered_ = true;
  }
  ~type3_chain_entry() {
    if (entered_) --t_type3_depth;
  }
  type3_chain_entry(const type3_chain_entry&) = delete;
  type3_chain_entry& operator=(const type3_chain_entry&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
};

// A translucent glyph procedure is drawn through a layer of at most this
// many pixels (after clipping to the device).
constexpr int64_t max_layer_pixels = 16LL * 1024 * 1024;

const pdf_colorstate_data* colors_of(const pdf_graphic_states& states) {
  return states.color_state ? states.color_state->colors : nullptr;
}

bool is_pattern(const pdf_color& color) {
  return color.space && color.space->family == pdf_colorspace::family_pattern;
}

// Text matrix of a text state: a, b, c, d (stored a, c, b, d) and the origin.
vl_matrix text_matrix_of(const pdf_textstate_data& ts, float x, float y) {
  return vl_matrix(ts.matrix[0], ts.matrix[2], ts.matrix[1], ts.matrix[3], x, y);
}

// The char codes and offsets of a text object as plain arrays.
struct text_chars {
  const uint32_t* codes = nullptr;
  const float* offsets = nullptr;
  int32_t count = 0;
};

text_chars chars_of(const pdf_pageobject_text* text) {
  text_chars out;
  out.count = text->item_count;
  out.codes = text->item_count == 1 ? &text->single_code : text->items;
  out.offsets = text->positions;
  return out;
}

bool font_has_outlines(pdf_font* font) {
  const vl_font& face = font->get_face();
  return face.face || (face.subst && (face.subst->flags & 0x4));
}

// Paints `mask` (8-bit) with `color` at (left, top), clipped to the device.
bool put_mask(vl_render_device* device, const vl_dib* mask, uint32_t color, int32_t left, int32_t top) {
  if (!device->driver || !mask) return false;
  vl_rect d(left, top, left + mask->width, top + mask->height);
  d.intersect(device->clip_box);
  if (d.is_empty()) return true;
  const vl_rect s(d.left - left, d.top - top, d.right - left, d.bottom - top);
  return device->driver->set_dibits(mask, color, s, d.left, d.top, 0, 0, nullptr);
}

// Bitmap glyphs of one text object, composited in one mask at the end.
struct collected_glyph {
  const pdf_type3_glyph* glyph;
  int32_t x;
  int32_t y;
};

bool draw_collected(vl_render_device* device, const collected_glyph* glyphs, int32_t count, uint32_t color) {
  vl_rect box;
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    const pdf_type3_glyph* g = glyphs[i].glyph;
    if (!g || !g->bitmap) continue;
    const vl_rect r(glyphs[i].x + g->left, glyphs[i].y - g->top, glyphs[i].x + g->left + g->bitmap->width,
                    glyphs[i].y - g->top + g->bitmap->height);
    if (!any) {
      box = r;
      any = true;
    } else {
      box.left = std::min(box.left, r.left);
      box.top = std::min(box.top, r.top);
      box.right = std::max(box.right, r.right);
      box.bottom = std::max(box.bottom, r.bottom);
    }
  }
  if (!any) return true;
  box.intersect(device->clip_box);
  if (box.is_empty()) return true;
  vl_dib mask;
  if (!mask.create(box.width(), box.height(), VL_DIB_8BPP_MASK)) return false;
  mask.clear(0);
  for (int32_t i = 0; i < count; ++i) {
    const pdf_type3_glyph* g = glyphs[i].glyph;
    if (!g || !g->bitmap) continue;
    if (!mask.transfer_bitmap(glyphs[i].x + g->left - box.left, glyphs[i].y - g->top - box.top,
                              g->bitmap->width, g->bitmap->height, g->bitmap, 0, 0))
      return false;
  }
  return put_mask(device, &mask, color, box.left, box.top);
}

// Turns an uncoloured glyph whose procedure is one image into a bitmap
// char: the image becomes the char's bitmap and the procedure's objects
// go. The record is the font's, shared by every render of the document:
// callers hold the document render data's lock (when there is one).
void make_bitmap_char(pdf_type3_char* glyph, bool std_colorspaces) {
  if (glyph->colored || glyph->rendered || !glyph->form || glyph->form->get_object_count() != 1) return;
  auto* object = static_cast<const pdf_pageobject*>(glyph->form->objects.head->data);
  if (!object || object->kind != pdf_pageobject_kind_image) return;
  const auto* image = static_cast<const pdf_pageobject_image*>(object);
  pdf_image_load_result loaded = pdf_image_painter::load_image(image, nullptr, std_colorspaces);
  vl_dib* copy = nullptr;
  // Only stencil masks paint with the text colour; other images stay
  // ordinary procedure content.
  if (loaded.bitmap && loaded.bitmap->is_mask()) copy = loaded.bitmap->clone();
  if (!loaded.cached) {
    vl_delete(loaded.bitmap);
    vl_delete(loaded.mask);
  }
  if (!copy) return;
  auto* record = vl_new<pdf_type3_char_bitmap>();
  if (!record) {
    vl_delete(copy);
    return;
  }
  record->bitmap = copy;
  record->bitmap_matrix = image->matrix;
  glyph->rendered = record;
  glyph->form->release_objects();
}

}  // namespace

bool pdf_render_status::process_text(const pdf_pageobject_text* text, const vl_matrix& matrix,
                                     vl_path_data* clip_path) {
  const pdf_textstate_data* ts = text->text_state.get();
  if (!ts || text->item_count <= 0) return true;
  const int32_t mode = ts->render_mode;
  // Invisible text draws nothing, but clip-only text still gives its
  // outlines to a clip being collected.
  if (mode == 3 || (mode == 7 && !clip_path)) return true;
  pdf_font* font = ts->font;
  if (!font) return true;
  if (font->get_type() == PDF_FONT_TYPE3) {
    // Glyph procedures have no outlines to clip with.
    if (clip_path) return true;
    return process_type3_text(text, matrix);
  }
  bool fill = false, stroke = false, pattern = false;
  uint32_t fill_argb = 0, stroke_argb = 0;
  if (!clip_path) {
    fill = mode == 0 || mode == 4 || mode == 2 || mode == 6;
    stroke = mode == 1 || mode == 5 || mode == 2 || mode == 6;
    if (stroke && !font_has_outlines(font)) {
      stroke = false;
      fill = true;
    }
    const pdf_colorstate_data* colors = colors_of(*text);
    if (stroke) {
      if (colors && is_pattern(colors->stroke))
        pattern = true;
      else
        stroke_argb = get_stroke_argb(text);
    }
    if (fill) {
      if (colors && is_pattern(colors->fill))
        pattern = true;
      else
        fill_argb = get_fill_argb(text, false);
    }
  }
  const float size = ts->font_size;
  vl_matrix tm = text_matrix_of(*ts, text->origin_x, text->origin_y);
  if (pattern) {
    process_text_with_pattern(text, matrix, font, size, tm, fill, stroke);
    return true;
  }
  const text_chars chars = chars_of(text);
  if (fill && !stroke) {
    vl_matrix m = tm;
    m.concat(matrix);
    return pdf_text_renderer::draw_normal_text(device, chars.count, chars.codes, chars.offsets, font, size, m,
                                               fill_argb, this);
  }
  vl_matrix user = matrix;
  if (stroke && (ts->ctm[0] != 1 || ts->ctm[3] != 1)) {
    // Stroke widths stay in user space: the glyph outlines go through the
    // text matrix without the CTM's 2x2 part, and the stroke gets it.
    const vl_matrix s(ts->ctm[0], ts->ctm[2], ts->ctm[1], ts->ctm[3], 0, 0);
    tm.concat(s.get_inverse());
    user = s;
    user.concat(matrix);
  }
  int32_t flags = 0;
  if (fill && stroke) flags |= PDF_TEXT_FILL_STROKE;
  if (text->general_state && text->general_state->stroke_adjust) flags |= PDF_TEXT_FILL_STROKE_ADJUST;
  return pdf_text_renderer::draw_text_path(device, chars.count, chars.codes, chars.offsets, font, size, tm,
                                           &user, text->graph_state.get(), fill_argb, stroke_argb, clip_path,
                                           flags);
}

void pdf_render_status::process_text_with_pattern(const pdf_pageobject_text* text, const vl_matrix& matrix,
                                                  pdf_font* font, float size, const vl_matrix& text_matrix,
                                                  bool fill, bool stroke) {
  const text_chars chars = chars_of(text);
  if (stroke) {
    int32_t placed = 0;
    vl_block_holder<vl_glyph_placement> positions(
        pdf_text_renderer::get_char_positions(chars.codes, chars.count, chars.offsets, font, size, placed));
    if (!positions) return;
    vl_font_cache* cache = pdf_text_renderer::font_cache_of(font);
    if (!cache) cache = vl_get_font_cache();
    vl_face_cache* faces = cache ? cache->get_face_cache(&font->get_face()) : nullptr;
    if (!faces) return;
    for (int32_t i = 0; i < placed; ++i) {
      const vl_glyph_placement& p = positions.get()[i];
      const vl_path_data* outline = faces->load_glyph_path(&font->get_face(), p.glyph_index, p.char_width);
      if (!outline) continue;
      vl_matrix g = p.adjust ? vl_matrix(p.adjust_a, p.adjust_b, p.adjust_c, p.adjust_d, 0, 0) : vl_matrix();
      g = vl_matrix(g.a * size, g.b * size, g.c * size, g.d * size, p.origin_x, p.origin_y);
      pdf_pageobject_path glyph;
      pdf_path_record* path = glyph.path.get_modify();
      if (!path || !path->append(*outline, &g)) return;
      glyph.matrix = text_matrix;
      glyph.graph_state.assign(text->graph_state);
      glyph.color_state.assign(text->color_state);
      glyph.general_state.assign(text->general_state);
      glyph.fill_mode = fill ? VL_FILL_WINDING : 0;
      glyph.stroke = 1;
      (void)process_path(&glyph, matrix);
    }
    return;
  }
  // Fill only: the pattern fills the text's box through a clip of the glyphs.
  pdf_pageobject* copy = text->clone();
  if (!copy) return;
  auto* text_copy = static_cast<pdf_pageobject_text*>(copy);
  pdf_pageobject_path box;
  box.clip_path.assign(text->clip_path);
  // The clip takes the copy (and destroys it when it refuses it).
  if (!box.clip_path.append_texts(&text_copy, 1)) return;
  pdf_path_record* path = box.path.get_modify();
  if (!path || !path->append_rect(text->box_left, text->box_bottom, text->box_right, text->box_top)) return;
  box.set_box(text->get_box());
  box.color_state.assign(text->color_state);
  box.general_state.assign(text->general_state);
  box.fill_mode = VL_FILL_WINDING;
  box.stroke = 0;
  render_single_object(&box, matrix);
}

bool pdf_render_status::process_type3_text(const pdf_pageobject_text* text, const vl_matrix& matrix) {
  const pdf_textstate_data* ts = text->text_state.get();
  auto* font = static_cast<pdf_type3_font*>(ts->font);
  type3_chain_entry chain(font);
  if (!chain.entered()) return true;
  const float size = ts->font_size;
  const vl_matrix& fm = font->get_font_matrix();
  const vl_matrix font_matrix(fm.a * size, fm.b * size, fm.c * size, fm.d * size, fm.e * size, fm.f * size);
  const uint32_t fill = get_fill_argb(text, true);
  const bool display = device->device_class == 1;
  const int32_t fill_alpha = static_cast<int32_t>(fill >> 24);
  if (!display && fill_alpha < 255) return false;
  vl_matrix tm = text_matrix_of(*ts, text->origin_x, text->origin_y);
  const text_chars chars = chars_of(text);
  pdf_document* document = font->get_document();
  pdf_doc_render_data* render_data = document ? document->get_render_data() : nullptr;
  // Without document render data the glyphs are cached for this text only.
  pdf_type3_glyph_cache local_cache(font);
  pdf_type3_glyph_cache* cache = nullptr;

  vl_block_holder<collected_glyph> collected;
  int32_t collected_count = 0;
  bool collecting = display;
  if (collecting) {
    collected.reset(static_cast<collected_glyph*>(
        vl_alloc_array(static_cast<size_t>(chars.count), sizeof(collected_glyph))));
    if (!collected) return false;
  }
  auto flush = [&]() {
    if (collecting && collected_count) (void)draw_collected(device, collected.get(), collected_count, fill);
    collecting = false;
    collected_count = 0;
  };

  for (int32_t i = 0; i < chars.count; ++i) {
    const uint32_t code = chars.codes[i];
    if (code == pdf_text_renderer::gap_code) continue;
    pdf_type3_char* glyph = font->load_char(code, t_type3_depth - 1);
    if (!glyph) continue;
    vl_matrix cm = font_matrix;
    cm.e += i > 0 && chars.offsets ? chars.offsets[i - 1] : 0;
    cm.concat(tm);
    cm.concat(matrix);

    if (render_data) {
      vl_lock_guard guard(render_data->lock);
      make_bitmap_char(glyph, std_colorspaces);
    } else {
      make_bitmap_char(glyph, std_colorspaces);
    }
    const pdf_type3_char_bitmap* char_bitmap = pdf_type3_bitmap_of(glyph);
    if (char_bitmap && char_bitmap->bitmap) {
      if (display) {
        const pdf_type3_glyph* g = nullptr;
        const int32_t x = static_cast<int32_t>(std::lround(std::fmax(std::fmin(cm.e, 1e9f), -1e9f)));
        const int32_t y = static_cast<int32_t>(std::lround(std::fmax(std::fmin(cm.f, 1e9f), -1e9f)));
        if (render_data) {
          vl_lock_guard guard(render_data->lock);
          if (!cache) cache = render_data->get_type3_cache(font);
          if (cache) g = cache->load_glyph(code, cm);
        } else {
          cache = &local_cache;
          g = cache->load_glyph(code, cm);
        }
        if (!g || !g->bitmap) continue;
        if (collecting) {
          collected.get()[collected_count++] = {g, x, y};
        } else {
          (void)put_mask(device, g->bitmap, fill, x + g->left, y - g->top);
        }
        continue;
      }
      vl_matrix bm = char_bitmap->bitmap_matrix;
      bm.concat(cm);
      // The job runs to its end here; true from the start asks to continue.
      void* handle = nullptr;
      if (device->start_dibits(char_bitmap->bitmap, 255, fill, &bm, 0, handle, 0, blend_type))
        while (handle && device->continue_dibits(handle, nullptr)) {
        }
      if (handle) device->cancel_dibits(handle);
      continue;
    }
    if (!glyph->form || glyph->form->get_object_count() == 0) continue;
    flush();
    pdf_render_options procedure_options = options;
    procedure_options.flags =
        (procedure_options.flags & ~PDF_RENDER_IMAGE_FLAG_4) | PDF_RENDER_IMAGE_FLAG_40 | PDF_RENDER_RECT_AA;
    pdf_graphic_states states;
    states.copy_from(*text);
    if (fill_alpha == 255) {
      device->save_state();
      pdf_render_status nested;
      if (nested.init(level + 1, context, device, nullptr, nullptr, this, &states, &procedure_options, 0,
                      drop_objects, std_colorspaces, glyph, fill)) {
        nested.blend_type = blend_type;
        nested.render_object_list(glyph->form, cm);
      }
      device->restore_state(false);
      continue;
    }
    // Translucent: the procedure goes through a layer of its box, cut to
    // the device clip and bounded in size.
    vl_float_rect glyph_box = glyph->form->calc_bounding_box();
    cm.transform_rect(glyph_box);
    vl_rect layer_box = glyph_box.get_outer_rect();
    layer_box.intersect(device->clip_box);
    if (layer_box.is_empty()) continue;
    if (static_cast<int64_t>(layer_box.width()) * layer_box.height() > max_layer_pixels) continue;
    vl_render_device layer;
    if (!layer.create(layer_box.width(), layer_box.height(), VL_DIB_ARGB, 0, nullptr)) continue;
    layer.target->clear(0);
    vl_matrix lm = cm;
    lm.e -= static_cast<float>(layer_box.left);
    lm.f -= static_cast<float>(layer_box.top);
    pdf_render_status nested;
    if (nested.init(level + 1, context, &layer, nullptr, nullptr, this, &states, &procedure_options, 0,
                    drop_objects, std_colorspaces, glyph, fill)) {
      nested.render_object_list(glyph->form, lm);
      (void)device->set_dibits(layer.target, layer_box.left, layer_box.top, blend_type);
    }
  }
  flush();
  return true;
}
