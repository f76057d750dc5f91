// Draws a bitmap source through an affine image matrix into a new bitmap
// placed at an integer device position. The matrix maps the unit square of
// image space (y upwards) to device space. Quarter turns and axis-aligned
// matrices are a stretch (and a transposition) only; other matrices
// stretch the source to its drawn size, then resample the part that can
// reach the destination through the inverse matrix (8.8 fixed point).
//
// Use: start (false: nothing to draw), continue_transform until it returns
// false, then detach_result; the result's top-left corner is at
// (result_left, result_top).
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_image_stretcher.h"

class vli_pause;

// A matrix in 8.8 fixed point (entries x 256, rounded half away from zero).
struct vl_fixed_point_matrix {
  int64_t a = 256, b = 0, c = 0, d = 256, e = 0, f = 0;
  static constexpr int32_t denominator = 256;
  explicit vl_fixed_point_matrix(const vl_matrix& m);
};

// The clip of a quarter-turned stretch: left/right from R.top/R.bottom
// (H - value with flip_y), top/bottom from R.left/R.right (W - value with
// flip_x), normalised.
vl_rect vl_swap_clip_rect(const vl_rect& rect, int32_t width, int32_t height, bool flip_x, bool flip_y);

class vl_image_transformer {
 public:
  // Entries beyond this magnitude (or not finite) are refused by start.
  static constexpr float kMaxMatrixEntry = 16777216.0f;

  vl_image_transformer() = default;
  vl_image_transformer(const vl_image_transformer&) = delete;
  vl_image_transformer& operator=(const vl_image_transformer&) = delete;
  // Deletes a result still held.
  ~vl_image_transformer() = default;

  // The matrix is copied. `source` must stay valid until the transformation
  // has finished. False when there is nothing to draw (empty or clipped-away
  // destination, degenerate, non-finite or enormous matrix).
  bool start(const vl_dib_source* source, const vl_matrix& matrix, int32_t flags, const vl_rect* clip);
  // True: paused, call again. With a null pause everything is done at once.
  bool continue_transform(vli_pause* pause);

  // The result (may be null), now owned by the caller.
  vl_dib* detach_result() { return storer_.detach(); }
  const vl_dib* result() const { return storer_.get_bitmap(); }

  int32_t result_left() const { return result_left_; }
  int32_t result_top() const { return result_top_; }
  int32_t result_width() const { return result_width_; }
  int32_t result_height() const { return result_height_; }
  int32_t method() const { return method_; }  // 0 none, 1 quarter turn, 2 axis-aligned, 3 general
  const vl_rect& stored_rect() const { return stored_rect_; }
  const vl_matrix& inverse_matrix() const { return inverse_; }
  const vl_image_stretcher& stretcher() const { return stretcher_; }

 private:
  void resample();

  vl_matrix matrix_;
  vl_rect stored_rect_;
  int32_t result_left_ = 0;
  int32_t result_top_ = 0;
  int32_t result_width_ = 0;
  int32_t result_height_ = 0;
  vl_matrix inverse_;
  vl_image_stretcher stretcher_;
  vl_dib_storer storer_;
  int32_t flags_ = 0;
  int32_t method_ = 0;
  int32_t source_format_ = 0;
  bool finished_ = false;
};
