// Operations on the clip region of a bitmap device. Every operation only
// narrows the visible area. When a new mask cannot be allocated the region
// becomes empty (nothing visible) and the operation reports false: drawing
// must never go on unclipped.
#pragma once

#include "engine/graphics/vl_clip_region.h"

// A new counted 0x108 mask of the given size filled with `fill`; empty on failure.
vl_ref_tmpl<vl_dib> vl_clip_new_mask(int32_t width, int32_t height, uint8_t fill);

// Kind, box and mask reference copied (the mask is shared).
void vl_clip_region_assign(vl_clip_region& region, const vl_clip_region& other);
// Makes the region empty: rectangle kind, box all zero, no mask.
void vl_clip_region_set_empty(vl_clip_region& region);
bool vl_clip_region_intersect_rect(vl_clip_region& region, const vl_rect& rect);
// The region becomes the mask `mask`, whose pixels cover `mask_rect`, seen through `rect`.
bool vl_clip_region_set_mask_in_rect(vl_clip_region& region, const vl_rect& rect, const vl_rect& mask_rect,
                                     const vl_ref_tmpl<vl_dib>& mask);
// Multiplies the region by the coverage of `mask` placed at (left, top).
bool vl_clip_region_intersect_mask(vl_clip_region& region, int32_t left, int32_t top,
                                   const vl_ref_tmpl<vl_dib>& mask);
// Coverage 0-255 of device pixel (x, y).
int32_t vl_clip_region_coverage(const vl_clip_region& region, int32_t x, int32_t y);
