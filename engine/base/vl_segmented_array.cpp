#include "engine/base/vl_segmented_array.h"

#include <cstddef>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

void** new_index_node(uint8_t pointers) {
  auto* node = static_cast<void**>(vl_alloc_array(pointers, sizeof(void*)));
  if (node) std::memset(node, 0, sizeof(void*) * pointers);
  return node;
}

// index_size ^ power, or -1 when it passes what a 32-bit count can reach.
int64_t power_of(uint8_t base, int power) {
  int64_t result = 1;
  for (int i = 0; i < power; ++i) {
    result *= base;
    if (result > INT32_MAX) return -1;
  }
  return result;
}

}  // namespace

vl_segmented_array::vl_segmented_array(int32_t bytes_per_unit, int16_t units_per_segment, uint8_t pointers_per_index)
    : unit_size(bytes_per_unit > 0 ? bytes_per_unit : 1),
      segment_units(units_per_segment > 0 ? units_per_segment : 8),
      index_size(pointers_per_index > 1 ? pointers_per_index : 8) {}

void** vl_segmented_array::find_index_node(int32_t s) const {
  auto** node = static_cast<void**>(root);
  if (depth == 1) return node;
  if (depth == 2) return static_cast<void**>(node[s / index_size]);
  int64_t c = power_of(index_size, depth - 1);
  for (int level = depth; level > 1; --level) {
    node = static_cast<void**>(node[s / c]);
    s = static_cast<int32_t>(s % c);
    c /= index_size;
  }
  return node;
}

void* vl_segmented_array::get_at(int32_t i) const {
  if (i < 0 || i >= count) return nullptr;
  auto unit_offset = [&](void* segment, int32_t within) {
    return static_cast<uint8_t*>(segment) + static_cast<size_t>(within) * static_cast<size_t>(unit_size);
  };
  if (depth == 0) return unit_offset(root, i);
  int32_t s = i / segment_units;
  void** node = find_index_node(s);
  return unit_offset(node[s % index_size], i % segment_units);
}

bool vl_segmented_array::place_segment(int32_t s, void* segment) {
  // Walk from the root to level 1, making missing nodes; remember what was
  // made so a failure can undo it.
  void** made[32] = {};
  int made_count = 0;
  void** link_slots[32] = {};
  auto** node = static_cast<void**>(root);
  int64_t c = power_of(index_size, depth - 1);
  int32_t rest = s;
  for (int level = depth; level > 1; --level) {
    void** slot = &node[rest / c];
    if (!*slot) {
      void** child = new_index_node(index_size);
      if (!child) {
        while (made_count > 0) {
          --made_count;
          *link_slots[made_count] = nullptr;
          vl_free(made[made_count]);
        }
        return false;
      }
      *slot = child;
      made[made_count] = child;
      link_slots[made_count] = slot;
      ++made_count;
    }
    node = static_cast<void**>(*slot);
    rest = static_cast<int32_t>(rest % c);
    c /= index_size;
  }
  node[rest % index_size] = segment;
  return true;
}

void* vl_segmented_array::add() {
  auto unit_in = [&](void* segment, int32_t within) -> void* {
    return static_cast<uint8_t*>(segment) + static_cast<size_t>(within) * static_cast<size_t>(unit_size);
  };
  if (count % segment_units != 0) {
    ++count;
    return get_at(count - 1);
  }
  if (count == INT32_MAX) return nullptr;
  void* segment = vl_alloc_array(static_cast<size_t>(segment_units), static_cast<size_t>(unit_size));
  if (!segment) return nullptr;
  if (!root) {
    root = segment;
    depth = 0;
    ++count;
    return segment;
  }
  if (depth == 0) {
    void** node = new_index_node(index_size);
    if (!node) {
      vl_free(segment);
      return nullptr;
    }
    node[0] = root;
    node[1] = segment;
    root = node;
    depth = 1;
    ++count;
    return unit_in(segment, 0);
  }
  int32_t s = count / segment_units;
  if (s % index_size != 0) {
    find_index_node(s)[s % index_size] = segment;
    ++count;
    return unit_in(segment, 0);
  }
  int64_t capacity = power_of(index_size, depth);
  bool grew_root = false;
  if (capacity > 0 && capacity * segment_units == count) {
    if (depth == UINT8_MAX) {
      vl_free(segment);
      return nullptr;
    }
    void** node = new_index_node(index_size);
    if (!node) {
      vl_free(segment);
      return nullptr;
    }
    node[0] = root;
    root = node;
    ++depth;
    grew_root = true;
  }
  if (!place_segment(s, segment)) {
    if (grew_root) {
      auto** node = static_cast<void**>(root);
      root = node[0];
      --depth;
      vl_free(node);
    }
    vl_free(segment);
    return nullptr;
  }
  ++count;
  return unit_in(segment, 0);
}

void vl_segmented_array::free_index(uint8_t level, uint8_t pointers_per_index, void* node) {
  if (!node) return;
  if (level > 0) {
    auto** entries = static_cast<void**>(node);
    for (int i = 0; i < pointers_per_index; ++i)
      if (entries[i]) free_index(static_cast<uint8_t>(level - 1), pointers_per_index, entries[i]);
  }
  vl_free(node);
}

void vl_segmented_array::remove_all() {
  free_index(depth, index_size, root);
  root = nullptr;
  count = 0;
  depth = 0;
}
