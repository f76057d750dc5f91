// Draws a bitmap source through an image matrix onto a bitmap,
// progressively: a plain stretch for axis-aligned images, a stretch with
// exchanged axes for quarter turns, the affine transformer otherwise.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_dib_compositor.h"
#include "engine/graphics/vl_image_stretcher.h"

class vl_dib;
class vl_dib_source;
class vl_image_transformer;
class vli_pause;
struct vl_clip_region;
struct vl_icc_transform;

class vl_image_painter {
 public:
  vl_image_painter() = default;
  vl_image_painter(const vl_image_painter&) = delete;
  vl_image_painter& operator=(const vl_image_painter&) = delete;
  ~vl_image_painter();

  // True: call continue_render; false: nothing more to do (finished,
  // nothing visible, or failure). The source, destination and region must
  // outlive the painter.
  bool start(vl_dib* dest, const vl_clip_region* clip, const vl_dib_source* source, int32_t bitmap_alpha,
             uint32_t mask_color, const vl_matrix& matrix, int32_t flags, int32_t rgb_byte_order,
             int32_t alpha_flag, const vl_icc_transform* transform);
  // True while more work remains.
  bool continue_render(vli_pause* pause);

  vl_dib* dest = nullptr;
  const vl_clip_region* clip_region = nullptr;
  int32_t bitmap_alpha = 255;
  uint32_t mask_color = 0;
  vl_matrix matrix;
  vl_image_stretcher stretcher;
  vl_image_transformer* transformer = nullptr;
  vl_dib_compositor compositor;
  int32_t status = 0;  // 0 not started, 1 stretching, 2 transforming
  vl_rect dest_rect;
  int32_t flags = 0;
  int32_t alpha_flag = 0;
  const vl_icc_transform* transform = nullptr;
  int32_t rgb_byte_order = 0;
};
