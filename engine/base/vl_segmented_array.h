// Array of fixed-size units kept in segments under a tree of index nodes.
// Units never move once added, so their addresses stay valid while the array
// grows. Depth 0: the root is the only segment (null when empty). Depth d:
// the root is an index node of level d; level-1 nodes point to segments.
#pragma once

#include <cstdint>

class vl_segmented_array {
 public:
  vl_segmented_array(int32_t bytes_per_unit, int16_t units_per_segment = 8, uint8_t pointers_per_index = 8);
  ~vl_segmented_array() { remove_all(); }
  vl_segmented_array(const vl_segmented_array&) = delete;
  vl_segmented_array& operator=(const vl_segmented_array&) = delete;

  // Address of unit i, or null when i is outside 0..count-1.
  void* get_at(int32_t i) const;
  // Room for one more unit at the end; its address (content undefined), or
  // null when memory runs out (the array is then unchanged).
  [[nodiscard]] void* add();
  // Frees every segment and index node; count and depth back to 0.
  void remove_all();

  // The level-1 index node holding segment s (depth >= 1).
  void** find_index_node(int32_t s) const;
  // Frees a subtree: for depth > 0 every non-null child, then the node.
  static void free_index(uint8_t level, uint8_t pointers_per_index, void* node);
  // The compact-map lookup: the first entry in order, starting after
  // position units, whose key is (key, length); position counts the units
  // visited. Called with the depth, position 0 and the root.
  void* iterate_index(uint8_t level, int32_t& position, void* node, const uint8_t* key, uint32_t length) const;

  int32_t get_count() const { return count; }

  int32_t unit_size;
  int16_t segment_units;
  uint8_t index_size;
  uint8_t depth = 0;
  int32_t count = 0;
  void* root = nullptr;

 private:
  // Makes the index nodes on the path of segment s and stores the segment;
  // false when an index node cannot be made (nothing is left half-linked).
  bool place_segment(int32_t s, void* segment);
};
