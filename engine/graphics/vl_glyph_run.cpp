/*
 * Draws and measures runs of glyphs with the help of the font hooks. draw_normal_text first offers
 * the run to the driver on some devices, sends large glyphs to draw_text_path, and otherwise loads
 * a bitmap per glyph, joins them in one work bitmap the size of the clipped run and hands that to
 * the device. draw_text_path fills or strokes outlines, or collects them into a clip path.
 * vl_measure_text walks a string and gives the glyph positions that the drawing methods take.
 */
#include "engine/graphics/vl_glyph_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_path_data.h"
#include "engine/base/vl_widestring.h"
#include "engine/graphics/vl_render_device.h"

// One table for the whole program, made on the first call and returned by reference so that it can
// be filled in. Its entries start as null, so test a hook before calling it.
vl_font_seam_hooks& vl_get_font_seam_hooks() {
  static vl_font_seam_hooks hooks;
  return hooks;
}

// Rows count downwards, so top is subtracted: origin (10, 20), left 1, top 8 and a 6 x 9 bitmap
// give (11, 12, 17, 21). Missing and empty glyphs do not widen the box.
vl_rect vl_get_glyphs_bbox(const vl_glyph_record* records, int32_t count, int32_t aa_mode) {
  vl_rect box;
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    const vl_glyph_bitmap* g = records[i].glyph;
    if (!g || g->bitmap.width <= 0 || g->bitmap.height <= 0) continue;
    // An LCD bitmap holds three samples per pixel across.
    const int32_t w = aa_mode == VL_GLYPH_AA_LCD ? g->bitmap.width / 3 : g->bitmap.width;
    const int64_t left = static_cast<int64_t>(records[i].origin_x) + g->left;
    const int64_t top = static_cast<int64_t>(records[i].origin_y) - g->top;
    auto clamp32 = [](int64_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30));
    };
    const vl_rect r(clamp32(left), clamp32(top), clamp32(left + w), clamp32(top + g->bitmap.height));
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
  return box;
}

namespace {

bool font_has_face(const vl_font_seam_hooks& hooks, const vl_font* font) {
  return hooks.has_face && hooks.has_face(font);
}

// False as well when the hook is not set or the font has no substitute descriptor.
bool substitute_has(const vl_font_seam_hooks& hooks, const vl_font* font, uint32_t bit) {
  uint32_t flags = 0;
  return hooks.substitute_flags && hooks.substitute_flags(font, flags) && (flags & bit);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The clamp keeps the cast within the
// range of int32_t.
int32_t round_half_away(float v) {
  return static_cast<int32_t>(std::clamp(std::round(v), -1073741824.0f, 1073741824.0f));
}

// ORs a glyph mask into the run mask at (left, top): overlapping glyphs keep
// all their set pixels.
void or_glyph_bits(vl_dib& mask, const vl_dib& glyph, int32_t left, int32_t top) {
  for (int32_t gy = 0; gy < glyph.height; ++gy) {
    const int32_t y = top + gy;
    // Glyphs may stick out of the clipped run box, so rows and columns outside the mask are
    // skipped one by one.
    if (y < 0 || y >= mask.height) continue;
    const uint8_t* src = glyph.buffer + static_cast<ptrdiff_t>(gy) * glyph.pitch;
    uint8_t* dst = mask.buffer + static_cast<ptrdiff_t>(y) * mask.pitch;
    for (int32_t gx = 0; gx < glyph.width; ++gx) {
      const int32_t x = left + gx;
      if (x < 0 || x >= mask.width) continue;
      const bool on = glyph.bpp == 1 ? (src[gx / 8] & (0x80 >> (gx % 8))) != 0 : src[gx] != 0;
      if (on) dst[x / 8] = static_cast<uint8_t>(dst[x / 8] | (0x80 >> (x % 8)));
    }
  }
}

}  // namespace

bool vl_render_device::draw_normal_text(int32_t count, const vl_glyph_placement* positions, vl_font* font,
                                        vl_font_cache* cache, float font_size, const vl_matrix* matrix,
                                        uint32_t color, int32_t text_flags, int32_t, int32_t) {
  // An empty run counts as drawn, even without a driver.
  if (!driver || count <= 0 || !positions) return count == 0;
  // Devices of another class get the run as text first, unless flag 0x04 forbids it. If the driver
  // declines, only opaque text goes on to the bitmap code.
  if (device_class != 1) {
    if (!(text_flags & 0x04) &&
        driver->draw_device_text(count, positions, font, cache, matrix, font_size, color, 0, nullptr))
      return true;
    if ((color >> 24) < 255) return false;
  }
  const vl_matrix base = matrix ? *matrix : vl_matrix();
  const float s = font_size;
  // Scales by the font size and turns the y axis over: size 12 without a matrix gives a = 12 and d
  // = -12.
  const vl_matrix g(base.a * s, -base.b * s, base.c * s, -base.d * s, base.e * s, -base.f * s);
  const vl_font_seam_hooks& hooks = vl_get_font_seam_hooks();
  // Large glyphs are drawn as outlines when the font has any: without a matrix, size 60 goes this
  // way and size 50 does not.
  if (std::fabs(g.a) + std::fabs(g.b) > 50 &&
      (font_has_face(hooks, font) || substitute_has(hooks, font, 0x04)))
    return draw_text_path(count, positions, font, cache, font_size, matrix, nullptr, nullptr, color, 0,
                          nullptr, 0);
  int32_t mode = VL_GLYPH_AA_MONO;
  if (device_class == 1 && bits_per_pixel > 1) {
    // LCD samples need separate colour channels in the target, hence at least 16 bits and no alpha
    // or CMYK output.
    const bool lcd = (font_has_face(hooks, font) || substitute_has(hooks, font, 0x08)) &&
                     (text_flags & 0x01) && bits_per_pixel >= 16 &&
                     !(render_caps & (VL_RC_ALPHA_OUTPUT | VL_RC_CMYK_OUTPUT));
    mode = lcd ? VL_GLYPH_AA_LCD : VL_GLYPH_AA_GRAY;
  }
  if (!hooks.get_face_cache || !hooks.load_glyph_bitmap) return false;
  vl_face_cache* faces = hooks.get_face_cache(cache, font);
  if (!faces) return false;
  vl_block_holder<vl_glyph_record> records(
      static_cast<vl_glyph_record*>(vl_alloc_array(static_cast<size_t>(count), sizeof(vl_glyph_record))));
  if (!records) return false;
  for (int32_t i = 0; i < count; ++i) {
    const vl_glyph_placement& p = positions[i];
    float x = p.origin_x, y = p.origin_y;
    if (matrix) matrix->transform_point(x, y);
    vl_glyph_record& r = records.get()[i];
    r = vl_glyph_record();
    // The record keeps its null glyph, which the box and the drawing loops skip.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    r.float_x = x;
    r.float_y = y;
    // The column is rounded down, not to the nearest, because the LCD code later takes the lost
    // fraction from float_x.
    r.origin_x = static_cast<int32_t>(std::clamp(std::floor(x), -1073741824.0f, 1073741824.0f));
    r.origin_y = round_half_away(y);
    vl_matrix gm = g;
    if (p.adjust) {
      // The glyph's own matrix applies first, then that of the run.
      gm = vl_matrix(p.adjust_a, p.adjust_b, p.adjust_c, p.adjust_d, 0, 0);
      gm.concat(g);
    }
    r.glyph = hooks.load_glyph_bitmap(faces, font, p.glyph_index, gm, p.char_width, mode);
    // The drawing loops read the pixels without a further test, so a bitmap without a buffer is
    // dropped here.
    if (r.glyph && !r.glyph->bitmap.buffer) r.glyph = nullptr;
  }
  vl_rect box = vl_get_glyphs_bbox(records.get(), count, mode);
  box.intersect(clip_box);
  // Nothing visible is a success, not a failure.
  if (box.is_empty()) return true;
  const int32_t bw = box.width(), bh = box.height();
  const vl_rect whole(0, 0, bw, bh);

  if (mode == VL_GLYPH_AA_MONO) {
    // All glyphs are joined in one mask and painted in a single call, so overlapping glyphs do not
    // paint a pixel twice.
    vl_dib mask;
    if (!mask.create(bw, bh, VL_DIB_1BPP_MASK)) return false;
    std::memset(mask.buffer, 0, static_cast<size_t>(mask.pitch) * static_cast<size_t>(bh));
    for (int32_t i = 0; i < count; ++i) {
      const vl_glyph_record& r = records.get()[i];
      if (!r.glyph) continue;
      or_glyph_bits(mask, r.glyph->bitmap, r.origin_x + r.glyph->left - box.left,
                    r.origin_y - r.glyph->top - box.top);
    }
    return driver->set_dibits(&mask, color, whole, box.left, box.top, 0, 0, nullptr);
  }

  vl_dib work;
  // On an 8-bit device the glyphs gather in a mask that gets its colour at the end. Otherwise they
  // are blended straight onto a work bitmap, which needs the present background where the device
  // can give it.
  if (bits_per_pixel == 8) {
    if (!work.create(bw, bh, VL_DIB_8BPP_MASK)) return false;
    work.clear(0);
  } else {
    if (!create_compatible_dib(&work, bw, bh)) return false;
    const bool plain = !work.has_alpha() && !work.is_mask();
    if (plain && (render_caps & VL_RC_GET_BITS)) {
      if (!driver->get_dibits(&work, box.left, box.top, nullptr)) return false;
    } else {
      // Nothing to read back: start from a defined (clear) bitmap.
      work.clear(0);
      if (work.alpha_mask) work.alpha_mask->clear(0);
    }
  }
  if (mode == VL_GLYPH_AA_GRAY) {
    for (int32_t i = 0; i < count; ++i) {
      const vl_glyph_record& r = records.get()[i];
      if (!r.glyph) continue;
      const vl_dib& gb = r.glyph->bitmap;
      if (!work.composite_mask(r.origin_x + r.glyph->left - box.left, r.origin_y - r.glyph->top - box.top,
                               gb.width, gb.height, &gb, color, 0, 0, 0, nullptr, 0, 0, nullptr))
        return false;
    }
  } else {
    const int32_t a = static_cast<int32_t>(color >> 24);
    const int32_t src[3] = {static_cast<int32_t>(color >> 16 & 0xFF), static_cast<int32_t>(color >> 8 & 0xFF),
                            static_cast<int32_t>(color & 0xFF)};  // R, G, B
    const bool bgr = (text_flags & 0x02) != 0;
    const int32_t bytes = work.bpp / 8;
    for (int32_t i = 0; i < count; ++i) {
      const vl_glyph_record& r = records.get()[i];
      if (!r.glyph) continue;
      const vl_dib& gb = r.glyph->bitmap;
      // Column of the glyph's left edge within the work bitmap; negative when the clip cuts the
      // glyph, which is why first starts at 0 or later.
      const int32_t k = r.origin_x + r.glyph->left - box.left;
      const int32_t first = std::max(0, k);
      int32_t end = std::min(bw, k + gb.width / 3);
      // The fraction of the origin in thirds of a pixel: float_x = 10.4 gives 31 % 3 = 1.
      const int32_t phase = static_cast<int32_t>(static_cast<int64_t>(3 * r.float_x) % 3);
      if (bgr && phase != 0) end = std::min(end, k + gb.width / 3 - 1);
      for (int32_t row = 0; row < gb.height; ++row) {
        const int32_t dy = r.origin_y - r.glyph->top - box.top + row;
        if (dy < 0 || dy >= bh) continue;
        const uint8_t* samples = gb.buffer + static_cast<ptrdiff_t>(row) * gb.pitch;
        uint8_t* dst = work.buffer + static_cast<ptrdiff_t>(dy) * work.pitch;
        for (int32_t x = first; x < end; ++x) {
          const int32_t col = x - k;
          uint8_t* px = dst + static_cast<ptrdiff_t>(x) * bytes;  // B, G, R
          for (int32_t ch = 0; ch < 3; ++ch) {                    // R, G, B
            const int32_t offset = bgr ? 2 - ch : ch;
            // The phase moves the glyph right by single samples. With phase 1 in R, G, B order,
            // column 0 has no sample for red, while green takes sample 0 and blue sample 1.
            const int32_t sample_index = 3 * col + offset - phase;
            if (sample_index < 0 || sample_index >= gb.width) continue;
            // Coverage is scaled by the colour's alpha: sample 200 at alpha 128 gives 100. Black
            // over a white channel then becomes (0 + 155 * 255) / 255 = 155.
            const int32_t cover = samples[sample_index] * a / 255;
            uint8_t& d = px[2 - ch];
            d = static_cast<uint8_t>((cover * src[ch] + (255 - cover) * d) / 255);
          }
        }
      }
    }
  }
  // A mask carries coverage only and still needs the colour; the other work bitmaps already
  // contain it.
  if (work.is_mask()) return driver->set_dibits(&work, color, whole, box.left, box.top, 0, 0, nullptr);
  return set_dibits(&work, box.left, box.top, 0);
}

// Glyphs are handled one after another, so when a later one fails the earlier ones are already
// painted or added to the clip path.
bool vl_render_device::draw_text_path(int32_t count, const vl_glyph_placement* positions, vl_font* font,
                                      vl_font_cache* cache, float font_size, const vl_matrix* text_matrix,
                                      const vl_matrix* device_matrix,
                                      const pdf_graphic_state_data* graph_state, uint32_t fill_color,
                                      uint32_t stroke_color, vl_path_data* clip_path, int32_t fill_mode,
                                      int32_t, int32_t, int32_t) {
  if (count <= 0 || !positions) return true;
  const vl_font_seam_hooks& hooks = vl_get_font_seam_hooks();
  if (!hooks.get_face_cache || !hooks.load_glyph_path) return false;
  vl_face_cache* faces = hooks.get_face_cache(cache, font);
  if (!faces) return false;
  for (int32_t i = 0; i < count; ++i) {
    const vl_glyph_placement& p = positions[i];
    const vl_path_data* outline = hooks.load_glyph_path(faces, font, p.glyph_index, p.char_width);
    // A glyph without an outline is passed over and does not end the run.
    if (!outline) continue;
    vl_matrix q = p.adjust ? vl_matrix(p.adjust_a, p.adjust_b, p.adjust_c, p.adjust_d, 0, 0) : vl_matrix();
    // The adjust matrix and font size act on the outline, but the origin is not scaled: at size 12
    // and origin (100, 20) the outline point (0.5, 0) goes to (106, 20). The text matrix follows
    // and moves both.
    q = vl_matrix(q.a * font_size, q.b * font_size, q.c * font_size, q.d * font_size, p.origin_x, p.origin_y);
    if (text_matrix) q.concat(*text_matrix);
    // The outline belongs to the face cache, so it is transformed into a copy.
    vl_path_data path;
    if (!path.append(*outline, &q)) return false;
    // A colour of 0 means no painting; with both at 0 the run only adds to the clip path.
    if (fill_color || stroke_color) {
      const int32_t mode = fill_color ? (fill_mode | VL_FILL_WINDING) : fill_mode;
      if (!draw_path(&path, device_matrix, graph_state, fill_color, stroke_color, mode, 0)) return false;
    }
    if (clip_path && !clip_path->append(path, device_matrix)) return false;
  }
  return true;
}

// The whole text is measured even when positions is null or capacity is smaller than the length.
// On an early return neither positions nor box is touched.
void vl_measure_text(const char16_t* text, int32_t length, vl_glyph_placement* positions, int32_t capacity,
                     vl_font* font, float size, vl_rect* box) {
  if (!text || length <= 0 || !font) return;
  const vl_font_seam_hooks& hooks = vl_get_font_seam_hooks();
  if (!hooks.create_unicode_encoding || !hooks.char_code_from_unicode || !hooks.glyph_from_char_code ||
      !hooks.get_glyph_width)
    return;
  // The encoding is destroyed after the loop, so a return added in between would have to destroy
  // it too.
  vl_unicode_encoding* encoding = hooks.create_unicode_encoding(font);
  if (!encoding) return;
  int32_t ascent = 0, descent = 0;
  int32_t units = 0, asc = 0, desc = 0;
  if (hooks.face_metrics && hooks.face_metrics(font, units, asc, desc)) {
    // Converts font units to 1/1000 em: an ascender of 1638 at 2048 units per em gives 799. With 0
    // units the value is taken as it is, which avoids dividing by zero.
    ascent = units ? static_cast<int32_t>(static_cast<int64_t>(asc) * 1000 / units) : asc;
    descent = units ? static_cast<int32_t>(static_cast<int64_t>(desc) * 1000 / units) : desc;
  } else if (!hooks.provider_metrics || !hooks.provider_metrics(font, ascent, descent)) {
    ascent = descent = 0;
  }
  // The baseline lies the depth of the descent from 0: a descent of -200 at size 10 puts each
  // origin_y at 2.
  const float baseline = std::fabs(static_cast<float>(descent)) * size / 1000;
  float total = 0;
  for (int32_t i = 0; i < length; ++i) {
    const uint32_t code = hooks.char_code_from_unicode(encoding, text[i]);
    const uint32_t glyph = hooks.glyph_from_char_code(encoding, code);
    const int32_t w = hooks.get_glyph_width(font, glyph);
    if (positions && i < capacity) {
      // Only these five fields are written; the adjust values stay as the caller left them.
      vl_glyph_placement& p = positions[i];
      p.glyph_index = glyph;
      p.char_width = w;
      p.origin_x = total;
      p.origin_y = baseline;
      p.glyph_index2 = glyph;
    }
    // Added after the position is stored, so the first glyph sits at 0. A width of 500 at size 12
    // moves the next one by 6.
    total += static_cast<float>(w) * size / 1000;
  }
  if (hooks.destroy_unicode_encoding) hooks.destroy_unicode_encoding(encoding);
  if (box) {
    // An ascent of 800 and a descent of -200 at size 10 give a height of 10.
    const float h = std::fabs(static_cast<float>(ascent - descent)) * size / 1000;
    *box = vl_rect(0, 0, round_half_away(total), round_half_away(h));
  }
}

void vl_measure_text(const vl_widestring& text, vl_glyph_placement* positions, int32_t capacity,
                     vl_font* font, float size, vl_rect* box) {
  vl_measure_text(text.c_str(), text.get_length(), positions, capacity, font, size, box);
}
