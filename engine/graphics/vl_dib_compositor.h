// The bitmap compositor: a row sink that composites each delivered row
// straight into a rectangle of an existing bitmap, through a clip region, a
// constant opacity, a blend type and a fill colour for mask sources; in
// vertical mode each delivered row is a destination column (quarter turns),
// optionally mirrored. The rectangle is clipped to the destination (and to
// the region's box) when the rows are announced; pixels outside are skipped.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_object.h"
#include "engine/graphics/vl_row_compositor.h"
#include "engine/graphics/vl_scanline_compositor.h"

class vl_dib;
struct vl_clip_region;
struct vl_icc_transform;

class vl_dib_compositor : public vl_object, public vli_scanline_compositor {
 public:
  vl_dib_compositor() = default;
  vl_dib_compositor(const vl_dib_compositor&) = delete;
  vl_dib_compositor& operator=(const vl_dib_compositor&) = delete;
  ~vl_dib_compositor() override;

  // Rectangle as left, top, right, bottom in destination pixels. The
  // destination and the region (with its mask) must outlive the compositor.
  void setup(vl_dib* dest, const vl_clip_region* clip, int32_t opacity, uint32_t fill_color, int32_t left,
             int32_t top, int32_t right, int32_t bottom, bool vertical, bool flip_x, bool flip_y,
             int32_t rgb_byte_order, int32_t alpha_flag, const vl_icc_transform* transform, vl_blend_type blend);

  // False when the formats cannot be combined or the buffers cannot be made.
  bool set_info(int32_t width, int32_t height, int32_t format, const uint32_t* palette) override;
  // Lines outside the announced rows are ignored.
  void compose_scanline(int32_t line, const uint8_t* row, const uint8_t* alpha_row) override;

  // True once a row could not be drawn for lack of memory.
  bool failed() const { return failed_ || row_compositor.row_failed; }

  vl_dib* dest = nullptr;
  const vl_clip_region* clip_region = nullptr;
  int32_t src_format = 0;
  int32_t dest_left = 0;
  int32_t dest_top = 0;
  int32_t dest_width = 0;
  int32_t dest_height = 0;
  int32_t opacity = 255;
  uint32_t fill_color = 0;
  const vl_dib* clip_mask = nullptr;
  vl_row_compositor row_compositor;
  int32_t vertical = 0;
  int32_t flip_x = 0;
  int32_t flip_y = 0;
  int32_t alpha_flag = 0;
  const vl_icc_transform* transform = nullptr;
  int32_t rgb_byte_order = 0;
  vl_blend_type blend_type = 0;
  uint8_t* column_buf = nullptr;
  uint8_t* clip_column = nullptr;
  uint8_t* scaled_clip = nullptr;
  uint8_t* alpha_column = nullptr;

 private:
  void free_buffers();
  void composite_row(uint8_t* dest_row, const uint8_t* row, int32_t bit_left, int32_t count, const uint8_t* clip,
                     const uint8_t* alpha_row, uint8_t* dest_alpha);
  void compose_column(int32_t line, const uint8_t* row, const uint8_t* alpha_row);

  vl_rect visible_;  // the rectangle clipped to the destination and the clip box
  vl_rect clip_box_;
  int32_t row_width_ = 0;  // announced
  int32_t row_count_ = 0;
  int32_t capacity_ = 0;  // pixels of the column and scaled-clip buffers
  bool ready_ = false;
  bool failed_ = false;
};
