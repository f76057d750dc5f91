/*
 * Works out one size limit from the cell width and one from the box height and returns the
 * smaller.
 */
#include "reader/framework/edit/pdw_comb_font_size.h"

#include <algorithm>
#include <cmath>

#include "engine/font/pdf_font.h"

float PDW_GetCombAutoFontSize(pdf_font* font, const vl_float_rect& rect, int32_t cells) {
  vl_float_rect r = rect;
  r.normalize();
  const float width = r.right - r.left, height = r.top - r.bottom;
  // The form !(x > 0) also refuses a NaN side, which x <= 0 would let through.
  if (!font || cells <= 0 || !(width > 0) || !(height > 0)) return 0;
  // The widest glyph of the single-byte codes; fonts of more codes answer
  // by their bounding box.
  int32_t widest = 0;
  if (font->get_type() == PDF_FONT_CID) {
    widest = font->get_font_box().right - font->get_font_box().left;
  } else {
    for (uint32_t code = 0; code < 256; ++code) widest = std::max(widest, font->get_char_width(code, 0));
  }
  const int32_t line = font->get_ascent() - font->get_descent();
  if (widest <= 0 || line <= 0) return 0;
  // Glyph widths count in thousandths of the font size: 10 cells in a width of 100 with a widest
  // glyph of 500 give 10 * 1000 / 500 = 20.
  const float by_width = width / static_cast<float>(cells) * 1000.0f / static_cast<float>(widest);
  const float by_height = height * 1000.0f / static_cast<float>(line);
  const float size = std::min(by_width, by_height);
  return std::isfinite(size) ? size : 0;
}
