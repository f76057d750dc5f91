// Sizes of the edit window's text.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"

struct pdf_font;

class CPDW_Edit {
 public:
  // The largest size at which the font's widest glyph fits one of cells
  // cells of rect and its ascent minus descent fits rect's height; 0 for
  // fewer than one cell, an empty rectangle or a font without metrics.
  static float GetCombAutoFontSize(pdf_font* font, const vl_float_rect& rect, int32_t cells);
};
