/*
 * A key's hash names its home cell, and a collision walks forward, wrapping at the end, to the
 * first free cell. Insertion makes room through rehash before it places the key, and removal
 * repairs the probe run behind the gap, so a search may stop at the first free cell it meets.
 * Iteration keeps its whole state in the caller's position.
 */
#include "engine/base/vl_flat_ptr_map.h"

#include <bit>

#include "engine/base/vl_linear_probe.h"
#include "engine/base/vl_memory.h"

namespace {
constexpr uint32_t first_capacity = 16;
}  // namespace

bool vl_flat_ptr_map::rehash(uint32_t capacity) {
  auto* fresh = static_cast<cell*>(vl_alloc_array(capacity, sizeof(cell)));
  if (!fresh) return false;
  for (uint32_t i = 0; i < capacity; ++i) fresh[i] = cell{nullptr, nullptr};
  cell* old = cells_;
  const uint32_t old_capacity = old ? mask + 1 : 0;
  // The new array, mask and shift go in before the loop, because home_of and the probing below
  // read them.
  cells_ = fresh;
  mask = capacity - 1;
  // The hash keeps its top log2(capacity) bits: 16 cells give shift 60, so home_of yields 0 to 15.
  shift = 64 - std::countr_zero(capacity);
  for (uint32_t i = 0; i < old_capacity; ++i) {
    if (!old[i].key) continue;
    uint32_t at = home_of(old[i].key);
    while (cells_[at].key) at = (at + 1) & mask;
    cells_[at] = old[i];
  }
  vl_free(old);
  return true;
}

void** vl_flat_ptr_map::get_value_slot(const void* key) {
  if (!key) return nullptr;
  if (cell* found = const_cast<cell*>(find(key))) return &found->value;
  // At most half full after the insertion: probe runs stay short.
  const uint64_t capacity = cells_ ? uint64_t{mask} + 1 : 0;
  // With 16 cells the eighth key still fits (8 * 2 = 16); the ninth needs 18 and doubles the array
  // to 32.
  if ((uint64_t{static_cast<uint32_t>(count)} + 1) * 2 > capacity) {
    // Doubling 2^31 cells would wrap to 0 in uint32_t.
    if (capacity >= (1u << 31)) return nullptr;
    if (!rehash(capacity ? static_cast<uint32_t>(capacity * 2) : first_capacity)) return nullptr;
  }
  uint32_t at = home_of(key);
  while (cells_[at].key) at = (at + 1) & mask;
  cells_[at] = cell{key, nullptr};
  ++count;
  return &cells_[at].value;
}

bool vl_flat_ptr_map::set_at(const void* key, void* value) {
  void** place = get_value_slot(key);
  if (!place) return false;
  *place = value;
  return true;
}

bool vl_flat_ptr_map::remove_key(const void* key) {
  const cell* found = find(key);
  if (!found) return false;
  auto hole = static_cast<uint32_t>(found - cells_);
  cells_[hole] = cell{nullptr, nullptr};
  --count;
  // Backward shift: later members of the probe run move into the hole.
  for (uint32_t next = (hole + 1) & mask; cells_[next].key; next = (next + 1) & mask) {
    if (vl_probe_fills_hole(hole, next, home_of(cells_[next].key))) {
      cells_[hole] = cells_[next];
      cells_[next] = cell{nullptr, nullptr};
      hole = next;
    }
  }
  // The next insertion then starts again at first_capacity.
  if (count == 0) remove_all();
  return true;
}

void vl_flat_ptr_map::remove_all() {
  vl_free(cells_);
  cells_ = nullptr;
  mask = 0;
  shift = 64;
  count = 0;
}

int32_t vl_flat_ptr_map::next_from(uint32_t index) const {
  if (!cells_) return 0;
  for (uint32_t i = index; i <= mask; ++i)
    if (cells_[i].key) return static_cast<int32_t>(i) + 1;
  return 0;
}

void vl_flat_ptr_map::get_next_assoc(int32_t& position, void*& key, void*& value) const {
  if (position <= 0 || !cells_ || static_cast<uint32_t>(position - 1) > mask || !cells_[position - 1].key) {
    position = 0;
    return;
  }
  const cell& at = cells_[position - 1];
  key = const_cast<void*>(at.key);
  value = at.value;
  // Being 1 + the current index, position already names the cell to search from.
  position = next_from(static_cast<uint32_t>(position));
}
