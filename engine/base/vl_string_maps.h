// Chained hash maps from byte-string and wide-string keys to pointer values.
// Keys are owned copies. Hash: h = h * 33 + unit (unsigned 32-bit) over the
// key's units; bucket = h mod table_size. Nothing is allocated before the
// first insertion; removing the last key frees everything again. The table
// grows as keys are added (past two keys a bucket), so lookups stay short
// whatever the map holds; init_hash_table only sets where it starts.
// Iteration runs in bucket order, newest first within a bucket; keys added
// during an iteration may or may not be met by it.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_widestring.h"

template <typename String, typename View, typename Unit>
class vl_string_keyed_map {
 public:
  struct node {
    node* next;
    uint32_t bucket;
    String key;
    void* value;
  };

  explicit vl_string_keyed_map(int32_t nodes_per_block = 10)
      : block_size(nodes_per_block > 0 ? nodes_per_block : 10) {}
  ~vl_string_keyed_map() { remove_all(); }
  vl_string_keyed_map(const vl_string_keyed_map&) = delete;
  vl_string_keyed_map& operator=(const vl_string_keyed_map&) = delete;

  // Sets the starting bucket count; only before the first insertion (false
  // otherwise). alloc_now also makes the (empty) table at once; false when
  // that allocation fails.
  bool init_hash_table(uint32_t buckets, bool alloc_now = false);

  static uint32_t hash_of(View key) {
    const auto* units = reinterpret_cast<const Unit*>(key.ptr);
    uint32_t h = 0;
    int32_t i = 0;
    // Four units per step: h*33^4 + u0*33^3 + u1*33^2 + u2*33 + u3 is the
    // same value (mod 2^32) with a shorter dependency chain.
    for (; i + 4 <= key.length; i += 4) {
      h = h * 1185921u + static_cast<uint32_t>(units[i]) * 35937u + static_cast<uint32_t>(units[i + 1]) * 1089u +
          static_cast<uint32_t>(units[i + 2]) * 33u + static_cast<uint32_t>(units[i + 3]);
    }
    for (; i < key.length; ++i) h = h * 33 + static_cast<uint32_t>(units[i]);
    return h;
  }
  // The node holding the key or null; bucket is always set.
  node* get_assoc_at(View key, uint32_t& bucket) const {
    bucket = bucket_for(hash_of(key));
    if (!table) return nullptr;
    for (node* n = table[bucket]; n; n = n->next)
      if (same_key(n->key, key)) return n;
    return nullptr;
  }
  bool lookup(View key, void*& value) const {
    uint32_t bucket;
    node* found = get_assoc_at(key, bucket);
    if (!found) return false;
    value = found->value;
    return true;
  }
  // The key's value, null when absent.
  void* get_value(View key) const {
    void* value = nullptr;
    return lookup(key, value) ? value : nullptr;
  }
  // The address of the key's value, inserting a copy of the key (value null)
  // when absent; valid until the key is removed or the map cleared. Null
  // when out of memory.
  [[nodiscard]] void** get_or_insert(View key);
  [[nodiscard]] void** get_value_slot(View key) { return get_or_insert(key); }
  bool set_at(View key, void* value);
  bool remove_key(View key);
  // Releases every key, frees the table and node blocks; table_size and
  // block_size are kept.
  void remove_all();

  vl_map_position get_start_position() const { return count ? vl_map_start : 0; }
  // The key is shared into the out string.
  void get_next_assoc(vl_map_position& position, String& key, void*& value) const;

  int32_t get_count() const { return count; }
  bool is_empty() const { return count == 0; }

  node** table = nullptr;
  uint32_t table_size = 17;
  int32_t count = 0;
  node* free_list = nullptr;
  void* blocks = nullptr;
  int32_t block_size;

 private:
  // Same meaning as compare() == 0: same length and same units; every
  // empty key equals every empty view.
  static bool same_key(const String& stored, View key) {
    int32_t length = stored.get_length();
    if (length != key.length) return false;
    return length == 0 || std::memcmp(stored.c_str(), key.ptr, sizeof(Unit) * static_cast<size_t>(length)) == 0;
  }
  void give_back(node* n);
  // hash mod table_size; the reciprocal is used only while it was made for
  // the current table_size (owners may set the field directly).
  uint32_t bucket_for(uint32_t hash) const {
    return magic_size == table_size ? vl_fast_mod(hash, bucket_magic, table_size) : hash % table_size;
  }
  bool allocate_table();
  // Rehashes into a larger table; keeps the current one when out of memory.
  void grow();
  uint64_t bucket_magic = 0;
  uint32_t magic_size = 0;
};

extern template class vl_string_keyed_map<vl_bytestring, vl_bytestring_view, uint8_t>;
extern template class vl_string_keyed_map<vl_widestring, vl_widestring_view, char16_t>;

// Real classes (not aliases) so other headers can forward-declare them.
class vl_map_bytestring_to_ptr : public vl_string_keyed_map<vl_bytestring, vl_bytestring_view, uint8_t> {
 public:
  using vl_string_keyed_map::vl_string_keyed_map;
};

class vl_map_widestring_to_ptr : public vl_string_keyed_map<vl_widestring, vl_widestring_view, char16_t> {
 public:
  using vl_string_keyed_map::vl_string_keyed_map;
};
