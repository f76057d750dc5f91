/*
 * Implements the string-keyed map on three pieces of state: the bucket array, a free list of
 * nodes, and the blocks those nodes come from. A node is either linked in a bucket chain with a
 * live key or on the free list with its key destroyed; insertion and removal move it between the
 * two. The bucket array and first block are made on demand. When the last key goes, remove_all
 * returns the map to its unallocated state but keeps table_size for the next insertion.
 */
#include "engine/base/vl_string_maps.h"

#include <cstring>
#include <new>

#include "engine/base/vl_map_nodes_p.h"
#include "engine/base/vl_memory.h"

// Zero buckets are refused because bucket_for divides by table_size. If the immediate allocation
// fails, the new size still stands and the first insertion tries again.
template <typename String, typename View, typename Unit>
bool vl_string_keyed_map<String, View, Unit>::init_hash_table(uint32_t buckets, bool alloc_now) {
  if (table || buckets == 0) return false;
  table_size = buckets;
  return !alloc_now || allocate_table();
}

template <typename String, typename View, typename Unit>
bool vl_string_keyed_map<String, View, Unit>::allocate_table() {
  table = vl_map_nodes::new_table<node>(table_size);
  if (!table) return false;
  bucket_magic = vl_mod_magic(table_size);
  magic_size = table_size;
  return true;
}

// The bucket found by the failed search stays valid across allocate_table, which leaves table_size
// alone. With 17 buckets, the byte key "ab" hashes to 97 * 33 + 98 = 3299 and lands in bucket 1.
template <typename String, typename View, typename Unit>
void** vl_string_keyed_map<String, View, Unit>::get_or_insert(View key) {
  uint32_t bucket;
  if (node* found = get_assoc_at(key, bucket)) return &found->value;
  if (!table && !allocate_table()) return nullptr;
  if (!free_list && !vl_map_nodes::add_block(blocks, free_list, block_size)) {
    // A map without keys must hold no memory, so a table made just above is freed again.
    if (count == 0) remove_all();
    return nullptr;
  }
  node* taken = free_list;
  free_list = taken->next;
  ::new (&taken->key) String();
  if (!key.is_empty() && !taken->key.assign_view(key)) {
    taken->key.~String();
    taken->next = free_list;
    free_list = taken;
    if (count == 0) remove_all();
    return nullptr;
  }
  ++count;
  taken->bucket = bucket;
  taken->value = nullptr;
  taken->next = table[bucket];
  table[bucket] = taken;
  // Nodes stay where they are: the slot handed out remains valid.
  if (vl_map_nodes::needs_growth(count, table_size)) grow();
  return &taken->value;
}

// Each node stores its bucket for iteration, so the stored number must change along with the chain
// it sits in.
template <typename String, typename View, typename Unit>
void vl_string_keyed_map<String, View, Unit>::grow() {
  // bucket_for takes the plain remainder while the reciprocal is stale.
  vl_map_nodes::grow_table(table, table_size, [this](node* n) {
    n->bucket = bucket_for(hash_of(n->key.view()));
    return n->bucket;
  });
  bucket_magic = vl_mod_magic(table_size);
  magic_size = table_size;
}

template <typename String, typename View, typename Unit>
bool vl_string_keyed_map<String, View, Unit>::set_at(View key, void* value) {
  void** slot = get_or_insert(key);
  if (!slot) return false;
  *slot = value;
  return true;
}

template <typename String, typename View, typename Unit>
void vl_string_keyed_map<String, View, Unit>::give_back(node* n) {
  n->key.~String();
  n->next = free_list;
  free_list = n;
}

template <typename String, typename View, typename Unit>
bool vl_string_keyed_map<String, View, Unit>::remove_key(View key) {
  if (!table) return false;
  node** link = &table[bucket_for(hash_of(key))];
  for (node* n = *link; n; link = &n->next, n = n->next) {
    if (!same_key(n->key, key)) continue;
    *link = n->next;
    give_back(n);
    // remove_all may free the block holding n, and give_back has already redirected n->next, so
    // the loop must not continue from here.
    if (--count == 0) remove_all();
    return true;
  }
  return false;
}

// Only chained nodes have a live key; destroying keys on the free list would destroy them twice.
template <typename String, typename View, typename Unit>
void vl_string_keyed_map<String, View, Unit>::remove_all() {
  if (table) {
    for (uint32_t b = 0; b < table_size; ++b)
      for (node* n = table[b]; n; n = n->next) n->key.~String();
    vl_free(table);
  }
  table = nullptr;
  count = 0;
  free_list = nullptr;
  vl_map_nodes::free_blocks(blocks);
}

// At the end, key and value are left untouched.
template <typename String, typename View, typename Unit>
void vl_string_keyed_map<String, View, Unit>::get_next_assoc(vl_map_position& position, String& key,
                                                             void*& value) const {
  const node* current = vl_map_nodes::step(position, table, table_size, [](const node* n) { return n->bucket; });
  if (!current) return;
  key = current->key;
  value = current->value;
}

template class vl_string_keyed_map<vl_bytestring, vl_bytestring_view, uint8_t>;
template class vl_string_keyed_map<vl_widestring, vl_widestring_view, char16_t>;
