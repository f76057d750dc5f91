// Glyph runs: placing rendered glyphs of a run on whole-pixel origins.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/graphics/vl_font_seam.h"

// One glyph of a run being drawn, in device space.
struct vl_glyph_record {
  const vl_glyph_bitmap* glyph = nullptr;  // null: nothing visible
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  float float_x = 0;
  float float_y = 0;
};

// Union of the placed glyph bitmaps (LCD bitmaps count a third of their width).
vl_rect vl_get_glyphs_bbox(const vl_glyph_record* records, int32_t count, int32_t aa_mode);
