// Chained hash map from pointer keys to pointer values. Nothing is allocated
// before the first insertion; removing the last key frees everything again.
// The table grows as keys are added (past two keys a bucket), so lookups
// stay short whatever the map holds; init_hash_table only sets where it
// starts. Iteration runs in bucket order, newest first within a bucket;
// keys added during an iteration may or may not be met by it.
#pragma once

#include <cstdint>

// Iteration position of the hash maps: 0 = end, vl_map_start = before the
// first node (what get_start_position gives for a non-empty map); otherwise
// the address of the next node.
using vl_map_position = uintptr_t;
inline constexpr vl_map_position vl_map_start = UINTPTR_MAX;

// h mod d through a precomputed 64-bit reciprocal (exact for every 32-bit
// h and d); saves the division on every lookup.
inline uint64_t vl_mod_magic(uint32_t d) { return UINT64_MAX / d + 1; }
inline uint32_t vl_fast_mod(uint32_t h, uint64_t magic, uint32_t d) {
  uint64_t low = magic * h;
  return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
}

class vl_map_ptr_to_ptr {
 public:
  struct node {
    node* next;
    void* key;
    void* value;
  };

  explicit vl_map_ptr_to_ptr(int32_t nodes_per_block = 10) : block_size(nodes_per_block > 0 ? nodes_per_block : 10) {}
  ~vl_map_ptr_to_ptr() { remove_all(); }
  vl_map_ptr_to_ptr(const vl_map_ptr_to_ptr&) = delete;
  vl_map_ptr_to_ptr& operator=(const vl_map_ptr_to_ptr&) = delete;

  // Sets the starting bucket count; only before the first insertion (false
  // otherwise). alloc_now also makes the (empty) table at once; false when
  // that allocation fails.
  bool init_hash_table(uint32_t buckets, bool alloc_now = false);

  bool lookup(const void* key, void*& value) const {
    node* found = find(key);
    if (!found) return false;
    value = found->value;
    return true;
  }
  // The address of the key's value, inserting the key (value null) when
  // absent. Valid until the key is removed or the map is cleared. Null when
  // out of memory.
  [[nodiscard]] void** get_value_slot(const void* key);
  // get_value_slot, then store; false when out of memory.
  bool set_at(const void* key, void* value);
  bool remove_key(const void* key);
  // Frees the table and the node blocks; table_size and block_size are kept.
  void remove_all();

  vl_map_position get_start_position() const { return count ? vl_map_start : 0; }
  void get_next_assoc(vl_map_position& position, void*& key, void*& value) const;

  int32_t get_count() const { return count; }
  bool is_empty() const { return count == 0; }
  // (pointer bits >> 4) mod table_size.
  uint32_t bucket_of(const void* key) const {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) >> 4) % table_size);
  }

  node** table = nullptr;
  uint32_t table_size = 17;
  int32_t count = 0;
  node* free_list = nullptr;
  void* blocks = nullptr;
  int32_t block_size;

 private:
  bool allocate_table();
  // Rehashes into a larger table; keeps the current one when out of memory.
  void grow();
  node* find(const void* key) const {
    if (!table) return nullptr;
    for (node* n = table[bucket_of(key)]; n; n = n->next)
      if (n->key == key) return n;
    return nullptr;
  }
};
