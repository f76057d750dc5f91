// Sorted map of 32-bit keys to 32-bit values kept in a byte buffer: 8-byte
// entries {key, value}, ascending unsigned keys, keys unique.
#pragma once

#include <cstdint>

#include "engine/base/vl_binary_buf.h"

class vl_sorted_u32_map {
 public:
  struct entry {
    uint32_t key;
    uint32_t value;
  };
  static_assert(sizeof(entry) == 8);

  vl_sorted_u32_map() = default;
  explicit vl_sorted_u32_map(uint32_t alloc_step) : buffer(alloc_step) {}

  // Inserts in key order, or replaces the value of an existing key. False
  // (unchanged) when memory runs out.
  [[nodiscard]] bool set_at(uint32_t key, uint32_t value);
  bool lookup(uint32_t key, uint32_t& value) const;
  bool remove_key(uint32_t key);
  void remove_all() { buffer.release(); }

  int32_t get_count() const { return static_cast<int32_t>(buffer.size / sizeof(entry)); }
  // Entry i in key order (the buffer may move on the next insertion).
  const entry& get_at(int32_t i) const { return entries()[i]; }

  vl_binary_buf buffer;

 private:
  entry* entries() const { return reinterpret_cast<entry*>(buffer.data); }
  // Index of the key, or -(insertion point) - 1.
  int32_t search(uint32_t key) const;
};
