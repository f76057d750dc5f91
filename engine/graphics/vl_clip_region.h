// The clip of a bitmap device, shared with the bitmap compositing
// operations: a rectangle, or an 8-bit coverage mask over a box. For the
// mask kind the coverage of pixel (x, y) inside the box is byte
// x - box.left of mask row y - box.top; outside the box coverage is 0.
// Copies share the mask through its count.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_dib_ref.h"

enum : int32_t {
  VL_CLIP_RECT = 0,
  VL_CLIP_MASK = 1,
};

struct vl_clip_region {
  int32_t kind = VL_CLIP_RECT;
  vl_rect box;
  vl_ref_tmpl<vl_dib> mask;  // 0x108, the box's size; empty for the rectangle kind
};
