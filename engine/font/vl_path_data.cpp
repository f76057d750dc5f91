/*
 * Grows and frees the point array of an outline; capacity never shrinks, so lowering the point
 * count keeps the block and a later rise within it allocates nothing.
 */
#include "engine/font/vl_path_data.h"

#include <cstring>

#include "engine/base/vl_memory.h"

vl_path_data::~vl_path_data() { vl_free(points); }

bool vl_path_data::reserve(int32_t count) {
  if (count < 0) return false;
  if (count <= capacity) return true;
  void* grown = vl_realloc(points, static_cast<size_t>(count) * sizeof(vl_path_point));
  if (!grown) return false;
  points = static_cast<vl_path_point*>(grown);
  capacity = count;
  return true;
}

bool vl_path_data::set_point_count(int32_t count) {
  if (!reserve(count)) return false;
  point_count = count;
  return true;
}
