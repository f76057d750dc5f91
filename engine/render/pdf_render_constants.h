// Fill-mode numbers shared by path objects, clips and the render device.
#pragma once

#include <cstdint>

inline constexpr int32_t vl_fill_none = 0;
inline constexpr int32_t vl_fill_alternate = 1;  // even-odd
inline constexpr int32_t vl_fill_winding = 2;    // non-zero winding
inline constexpr int32_t vl_fill_full_cover = 0x04;
inline constexpr int32_t vl_fill_no_snap = 0x08;
inline constexpr int32_t vl_fill_stroke_together = 0x10;
inline constexpr int32_t vl_fill_stroke_adjust = 0x20;
