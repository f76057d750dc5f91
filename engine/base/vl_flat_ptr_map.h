// Open-addressed hash map from non-null pointer keys to pointer values: the
// keys and values lie in one array of cells, probed linearly, so a lookup
// reads one cell (seldom two) where a chained map reads a bucket and then
// each node of its chain, wherever they were allocated. For maps looked up
// far more often than changed, with many keys (a form's widgets). The array
// doubles past half full; removal closes the gap it leaves (no
// tombstones). Nothing is allocated before the first insertion; iteration
// runs in cell order, which follows no order of insertion.
#pragma once

#include <cstdint>

class vl_flat_ptr_map {
 public:
  vl_flat_ptr_map() = default;
  ~vl_flat_ptr_map() { remove_all(); }
  vl_flat_ptr_map(const vl_flat_ptr_map&) = delete;
  vl_flat_ptr_map& operator=(const vl_flat_ptr_map&) = delete;

  // False for a null or absent key.
  bool lookup(const void* key, void*& value) const {
    const cell* found = find(key);
    if (!found) return false;
    value = found->value;
    return true;
  }
  // The address of the key's value, inserting the key (value null) when
  // absent; valid until the next insertion or removal. Null for a null key
  // and when out of memory (the map is then unchanged).
  [[nodiscard]] void** get_value_slot(const void* key);
  // get_value_slot, then store; false for a null key or out of memory.
  bool set_at(const void* key, void* value);
  bool remove_key(const void* key);
  // Frees the cells.
  void remove_all();

  int32_t get_count() const { return count; }
  bool is_empty() const { return count == 0; }

  // Iteration: position is 1 + the cell index of the next key, 0 the end.
  int32_t get_start_position() const { return next_from(0); }
  void get_next_assoc(int32_t& position, void*& key, void*& value) const;

 private:
  struct cell {
    const void* key;  // null: free
    void* value;
  };
  uint32_t home_of(const void* key) const {
    // Fibonacci hashing of the address bits above the allocation alignment.
    const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key) >> 4);
    return static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> shift);
  }
  const cell* find(const void* key) const {
    if (!key || !cells_) return nullptr;
    for (uint32_t i = home_of(key);; i = (i + 1) & mask) {
      if (cells_[i].key == key) return &cells_[i];
      if (!cells_[i].key) return nullptr;
    }
  }
  int32_t next_from(uint32_t index) const;
  // Moves every key into an array of `capacity` cells (a power of two);
  // false (map unchanged) when out of memory.
  bool rehash(uint32_t capacity);

  cell* cells_ = nullptr;
  uint32_t mask = 0;  // capacity - 1
  int32_t shift = 64;
  int32_t count = 0;
};
