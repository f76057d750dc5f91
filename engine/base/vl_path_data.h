// The engine's vector path: shape data of path objects, clip paths and glyph
// outlines. Points are {x, y, flags}; the kind sits in bits 1-2 (6 move-to,
// 2 line-to, 4 point of a cubic Bezier: two control points and the end point
// in a row) and bit 0 marks the last point of a closed figure. Points live in
// one engine-memory array that grows to exactly the size an operation needs.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"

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

  // Closed rectangle of five points: (x1,y1) move-to, (x1,y2), (x2,y2),
  // (x2,y1), (x1,y1) line-to, the last one with the close bit.
  [[nodiscard]] bool append_rect(float x1, float y1, float x2, float y2);
  // Copies the other path's points behind this one's, mapped by the matrix.
  [[nodiscard]] bool append(const vl_path_data& other, const vl_matrix* matrix);
  // Elliptic arc: a move-to at the start, then one cubic per quarter turn.
  [[nodiscard]] bool append_arc(float cx, float cy, float rx, float ry, float start, float sweep);
  // One cubic of at most a quarter turn (no move-to).
  [[nodiscard]] bool append_arc_segment(float cx, float cy, float rx, float ry, float start, float sweep);

  // Extent of all points, control points included; {0,0,0,0} when empty.
  vl_float_rect get_bounding_box() const;
  // Extent of the path stroked with square caps and miter joins of half
  // width `distance` (no miter limit).
  vl_float_rect get_bounding_box_with_width(float distance) const;

  // A four-sided axis-parallel figure (closed, or five points).
  bool is_rect() const;
  // Like is_rect after mapping by the matrix; `out` gets the normalised box.
  bool get_rect(const vl_matrix* matrix, vl_float_rect* out) const;
  // Two-point line paths (move-to, line-to) for the zero-area parts of a fill
  // path; `diagonal` is set for slanted or retraced ones. True when any.
  [[nodiscard]] bool get_degenerate_lines(vl_path_data& output, bool& diagonal) const;

  static void add_cap_extent(vl_float_rect& box, const vl_float_point& start, const vl_float_point& end,
                             float distance);
  static void add_join_extent(vl_float_rect& box, const vl_float_point& previous, const vl_float_point& corner,
                              const vl_float_point& next, float distance);

  int32_t point_count = 0;
  vl_path_point* points = nullptr;  // owned
  int32_t capacity = 0;

 private:
  [[nodiscard]] bool add_point(float x, float y, int32_t flags);
};
