// The font size of a comb field: the text size at which one glyph fills one
// cell. Shared by the edit window and the form's appearance builders, which
// sit on different floors.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"

struct pdf_font;

// The largest size at which the font's widest glyph fits one of cells
// cells of rect and its ascent minus descent fits rect's height; 0 for
// fewer than one cell, an empty rectangle or a font without metrics.
float PDW_GetCombAutoFontSize(pdf_font* font, const vl_float_rect& rect, int32_t cells);
