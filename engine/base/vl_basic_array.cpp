/*
 * Keeps fixed-size units in one heap block that the array owns, growing it through set_size, which
 * adding and inserting also rely on. Units are moved, copied and cleared as raw bytes, so no
 * constructors or destructors run for them. Limits are checked by dividing max_bytes by the unit
 * size, before any byte count is formed.
 */
#include "engine/base/vl_basic_array.h"

#include <algorithm>

#include "engine/base/vl_memory.h"

namespace {

size_t bytes_of(int32_t units, int32_t unit_size) {
  return static_cast<size_t>(units) * static_cast<size_t>(unit_size);
}

}  // namespace

vl_basic_array::~vl_basic_array() {
  if (data) vl_free(data);
}

vl_basic_array::vl_basic_array(vl_basic_array&& other) noexcept
    : data(other.data), size(other.size), capacity(other.capacity), grow_by(other.grow_by),
      unit_size(other.unit_size) {
  // Emptying the source keeps its destructor from freeing the block a second time; its unit size
  // stays.
  other.data = nullptr;
  other.size = 0;
  other.capacity = 0;
}

vl_basic_array& vl_basic_array::operator=(vl_basic_array&& other) noexcept {
  // Without this test a self-move would free the block and then lose it.
  if (this != &other) {
    if (data) vl_free(data);
    data = other.data;
    size = other.size;
    capacity = other.capacity;
    grow_by = other.grow_by;
    unit_size = other.unit_size;
    other.data = nullptr;
    other.size = 0;
    other.capacity = 0;
  }
  return *this;
}

// Shrinking to a size above zero keeps the block and its capacity; only size 0 frees it.
bool vl_basic_array::set_size(int32_t new_size, int32_t new_grow_by) {
  if (new_size < 0 || new_size > max_bytes / unit_size) return false;
  if (new_grow_by >= 0) grow_by = new_grow_by;
  if (new_size == 0) {
    if (data) vl_free(data);
    data = nullptr;
    size = capacity = 0;
    return true;
  }
  if (!data) {
    auto* block = static_cast<uint8_t*>(vl_alloc(bytes_of(new_size, unit_size)));
    if (!block) return false;
    std::memset(block, 0, bytes_of(new_size, unit_size));
    data = block;
    size = capacity = new_size;
    return true;
  }
  if (new_size > capacity) {
    int32_t step = grow_by;
    // With 100 units in a full block the step is 100 / 8 = 12, so asking for 101 gives a capacity
    // of 112.
    if (step == 0) step = std::clamp(size / 8, 4, 1024);
    // capacity + step cannot overflow: both are far below 2^31 here.
    int32_t new_capacity = std::max(new_size, capacity + step);
    // The limit binds the capacity as well, so a full array never asks for more.
    new_capacity = std::min(new_capacity, std::max(new_size, max_bytes / unit_size));
    auto* block = static_cast<uint8_t*>(vl_realloc(data, bytes_of(new_capacity, unit_size)));
    if (!block) return false;
    std::memset(block + bytes_of(size, unit_size), 0, bytes_of(new_capacity - size, unit_size));
    data = block;
    capacity = new_capacity;
  } else if (new_size > size) {
    // These slots may still hold units from before a shrink, so they are cleared again.
    std::memset(data + bytes_of(size, unit_size), 0, bytes_of(new_size - size, unit_size));
  }
  size = new_size;
  return true;
}

// An index past the end also fills the gap: two units at index 5 of a 3-unit array make the size
// 7, with units 3 and 4 zero.
void* vl_basic_array::insert_space_at(int32_t index, int32_t n) {
  if (index < 0 || n <= 0) return nullptr;
  if (index < size) {
    int32_t old_size = size;
    if (n > max_bytes / unit_size - size) return nullptr;
    if (!set_size(size + n)) return nullptr;
    std::memmove(data + bytes_of(index + n, unit_size), data + bytes_of(index, unit_size),
                 bytes_of(old_size - index, unit_size));
    // set_size cleared only the new tail; the opened gap still holds the old units.
    std::memset(data + bytes_of(index, unit_size), 0, bytes_of(n, unit_size));
  } else {
    if (n > max_bytes / unit_size - index) return nullptr;
    if (!set_size(index + n)) return nullptr;
  }
  return data + bytes_of(index, unit_size);
}

bool vl_basic_array::add(const void* unit) {
  if (size >= max_bytes / unit_size) return false;
  if (!set_size(size + 1)) return false;
  std::memcpy(data + bytes_of(size - 1, unit_size), unit, static_cast<size_t>(unit_size));
  return true;
}

void vl_basic_array::remove_at(int32_t index, int32_t n) {
  if (index < 0 || index >= size || n <= 0) return;
  // With size 5, index 3 and n 10, n becomes 2 and no tail is left to move.
  n = std::min(n, size - index);
  int32_t tail = size - index - n;
  if (tail > 0)
    std::memmove(data + bytes_of(index, unit_size), data + bytes_of(index + n, unit_size),
                 bytes_of(tail, unit_size));
  std::memset(data + bytes_of(size - n, unit_size), 0, bytes_of(n, unit_size));
  size -= n;
}
