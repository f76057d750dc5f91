// Vector path of glyph outlines: an array of points {x, y, flags}.
// Flags: kind in bits 1-2 (6 move-to, 2 line-to, 4 point of a cubic Bezier
// segment: two control points and the end point follow the segment's start)
// and bit 0 on the last point of a closed figure. Points live in engine memory.
#pragma once

#include <cstdint>

enum : int32_t {
  VL_PT_CLOSE = 1,
  VL_PT_LINETO = 2,
  VL_PT_BEZIERTO = 4,
  VL_PT_MOVETO = 6,
  VL_PT_KIND = 6,
};

struct vl_path_point {
  float x;
  float y;
  int32_t flags;
};

class vl_path_data {
 public:
  vl_path_data() = default;
  ~vl_path_data();
  vl_path_data(const vl_path_data&) = delete;
  vl_path_data& operator=(const vl_path_data&) = delete;

  // Makes room for `count` points and sets the point count; false (nothing
  // changed) when memory runs out or count is negative.
  [[nodiscard]] bool set_point_count(int32_t count);
  // Grows the capacity to at least `count` points, keeping the points.
  [[nodiscard]] bool reserve(int32_t count);

  int32_t point_count = 0;
  vl_path_point* points = nullptr;  // owned
  int32_t capacity = 0;
};
