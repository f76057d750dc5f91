/*
 * Turns character codes of a font into glyph placements and passes them to the render device.
 * draw_text_string is the entry for encoded bytes: it decodes them into codes, adds up the widths
 * into offsets, and goes on to draw_text_path or draw_normal_text. Both of these build the
 * placements with get_char_positions, hold them for the one device call, and add the font's face
 * and glyph cache. No state is kept between calls.
 */
#include "engine/render/pdf_text_renderer.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_cid.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_renderer.h"

namespace {

// The per-glyph transform bytes count above 127 as byte - 255 (as the
// tables were written for).
float transform_unit(int8_t value) {
  // The cast to unsigned comes first, because a negative int8_t would never exceed 127. Byte 127
  // gives 1, byte 128 gives -127 / 127 = -1, and both 0 and 255 give 0.
  const int32_t b = static_cast<uint8_t>(value);
  return static_cast<float>(b > 127 ? b - 255 : b) / 127.0f;
}

using placement_holder = vl_block_holder<vl_glyph_placement>;

}  // namespace

vl_glyph_placement* pdf_text_renderer::get_char_positions(const uint32_t* codes, int32_t count,
                                                          const float* offsets, pdf_font* font, float size,
                                                          int32_t& placed) {
  placed = 0;
  if (!codes || count <= 0 || !font) return nullptr;
  auto* out = static_cast<vl_glyph_placement*>(
      vl_alloc_array(static_cast<size_t>(count), sizeof(vl_glyph_placement)));
  if (!out) return nullptr;
  const bool composite = font->get_type() == PDF_FONT_CID;
  pdf_cid_font* cid_font = composite ? static_cast<pdf_cid_font*>(font) : nullptr;
  const bool vertical = cid_font && cid_font->is_vertical();
  const bool widths = !font->is_type3_like() && !composite;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t code = codes[i];
    // A gap takes no entry in the output but still uses up its offset, since offsets are indexed
    // by i and not by placed. Codes {A, gap_code, B} with offsets {5, 9} give two placements, at 0
    // and 9.
    if (code == gap_code) continue;
    vl_glyph_placement& p = out[placed++];
    p = vl_glyph_placement();
    p.glyph_index = static_cast<uint32_t>(font->glyph_from_char_code(code));
    p.glyph_index2 = p.glyph_index;
    p.char_width = widths ? font->get_char_width(code) : 0;
    const float offset = i > 0 && offsets ? offsets[i - 1] : 0;
    p.origin_x = offset;
    p.origin_y = 0;
    if (!cid_font) continue;
    const uint16_t cid = cid_font->cid_from_char_code(code);
    // In vertical writing the offset runs along y, and the glyph is moved back by its vertical
    // origin, given in thousandths of the size. With vx = 500, vy = 880, size 10 and offset 0 the
    // origin becomes (-5, -8.8).
    if (vertical) {
      int16_t vx = 0, vy = 0;
      cid_font->get_vertical_metrics(cid, vx, vy);
      p.origin_x = -static_cast<float>(vx) * size / 1000;
      p.origin_y = offset - static_cast<float>(vy) * size / 1000;
    }
    // The first four values form a 2x2 matrix for the glyph. The last two are a shift in units of
    // the size, added to the origin found so far, so this has to follow the vertical branch.
    if (const int8_t* t = cid_font->get_vertical_transform(cid)) {
      p.adjust = 1;
      p.adjust_a = transform_unit(t[0]);
      p.adjust_b = transform_unit(t[1]);
      p.adjust_c = transform_unit(t[2]);
      p.adjust_d = transform_unit(t[3]);
      p.origin_x += transform_unit(t[4]) * size;
      p.origin_y += transform_unit(t[5]) * size;
    }
  }
  // A list of nothing but gaps ends like an empty one, with null and no block for the caller to
  // free.
  if (placed == 0) {
    vl_free(out);
    return nullptr;
  }
  return out;
}

int32_t pdf_text_renderer::text_flags_of(const pdf_render_status* status, const pdf_font* font) {
  int32_t flags = 1;
  if (status) {
    const uint32_t o = status->options.flags;
    // With a status the options replace the default of 1 rather than add to it: without
    // PDF_RENDER_CLEARTYPE the value starts from 0, whatever PDF_RENDER_TEXT_FLAG_3 says.
    flags = (o & PDF_RENDER_CLEARTYPE) ? ((o & PDF_RENDER_TEXT_FLAG_3) ? 3 : 1) : 0;
    if (o & PDF_RENDER_NO_NATIVE_TEXT) flags |= 4;
    if (o & PDF_RENDER_TEXT_FLAG_8) flags |= 8;
  }
  // This tests one bit of the type number, not equality, so renumbering the font types would
  // change which fonts get the flag.
  if (font && (font->get_type() & 4)) flags |= 0x100000;
  return flags;
}

vl_font_cache* pdf_text_renderer::font_cache_of(const pdf_font* font) {
  pdf_document* document = font ? font->get_document() : nullptr;
  pdf_doc_render_data* data = document ? document->get_render_data() : nullptr;
  return data ? data->font_cache : nullptr;
}

bool pdf_text_renderer::draw_normal_text(vl_render_device* device, int32_t count, const uint32_t* codes,
                                         const float* offsets, pdf_font* font, float size,
                                         const vl_matrix& matrix, uint32_t fill_argb,
                                         const pdf_render_status* status) {
  if (!device || !font) return false;
  int32_t placed = 0;
  placement_holder positions(get_char_positions(codes, count, offsets, font, size, placed));
  // Having nothing to place counts as drawn: a null list comes with placed at 0, so just a
  // negative count gives false.
  if (!positions) return placed == 0 && count >= 0;
  return device->draw_normal_text(placed, positions.get(), &font->get_face(), font_cache_of(font), size,
                                  &matrix, fill_argb, text_flags_of(status, font));
}

bool pdf_text_renderer::draw_text_path(vl_render_device* device, int32_t count, const uint32_t* codes,
                                       const float* offsets, pdf_font* font, float size,
                                       const vl_matrix& text_matrix, const vl_matrix* user_matrix,
                                       const pdf_graphic_state_data* graph_state, uint32_t fill_argb,
                                       uint32_t stroke_argb, vl_path_data* clip_path, int32_t flags) {
  if (!device || !font) return false;
  int32_t placed = 0;
  placement_holder positions(get_char_positions(codes, count, offsets, font, size, placed));
  if (!positions) return placed == 0 && count >= 0;
  return device->draw_text_path(placed, positions.get(), &font->get_face(), font_cache_of(font), size,
                                &text_matrix, user_matrix, graph_state, fill_argb, stroke_argb, clip_path,
                                flags);
}

void pdf_text_renderer::draw_text_string(vl_render_device* device, float x, float y, pdf_font* font,
                                         float size, vl_bytestring_view text, const vl_matrix* matrix,
                                         uint32_t fill_argb, uint32_t stroke_argb,
                                         const pdf_graphic_state_data* graph_state,
                                         const pdf_render_status* status) {
  if (!device || !font || text.is_empty() || font->get_type() == PDF_FONT_TYPE3) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.get_length());
  const int32_t chars = font->count_chars(bytes, length);
  if (chars <= 0) return;
  vl_block_holder<uint32_t> codes(
      static_cast<uint32_t*>(vl_alloc_array(static_cast<size_t>(chars), sizeof(uint32_t))));
  // The first character has no entry, so a single one needs no array, and a null here is a failure
  // just for longer strings.
  vl_block_holder<float> offsets(
      chars > 1 ? static_cast<float*>(vl_alloc_array(static_cast<size_t>(chars - 1), sizeof(float)))
                : nullptr);
  if (!codes || (chars > 1 && !offsets)) return;
  int32_t position = 0;
  float pen = 0;
  for (int32_t i = 0; i < chars; ++i) {
    const uint32_t code = font->get_next_char(bytes, length, position);
    codes.get()[i] = code;
    // The pen is stored before this character's own width is added. Widths of 500 and 250 at size
    // 12 put the second character at 6 and the third at 9.
    if (i > 0) offsets.get()[i - 1] = pen;
    pen += static_cast<float>(font->get_char_width(code)) * size / 1000;
  }
  vl_matrix m = matrix ? *matrix : vl_matrix();
  // x and y replace the translation of the given matrix; its other four values are kept.
  m.e = x;
  m.f = y;
  // A stroke colour of 0 means no stroke and selects the normal route. Otherwise outlines are
  // drawn, and status has no effect on them.
  if (stroke_argb) {
    const int32_t flags = fill_argb && stroke_argb ? PDF_TEXT_FILL_STROKE : 0;
    (void)draw_text_path(device, chars, codes.get(), offsets.get(), font, size, m, nullptr, graph_state,
                         fill_argb, stroke_argb, nullptr, flags);
    return;
  }
  (void)draw_normal_text(device, chars, codes.get(), offsets.get(), font, size, m, fill_argb, status);
}
