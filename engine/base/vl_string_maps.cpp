#include "engine/base/vl_string_maps.h"

#include <cstring>
#include <new>

#include "engine/base/vl_memory.h"

namespace {

struct node_block {
  node_block* previous;
};

}  // namespace

template <typename String, typename View, typename Unit>
bool vl_string_keyed_map<String, View, Unit>::init_hash_table(uint32_t buckets, bool alloc_now) {
  if (table || buckets == 0) return false;
  table_size = buckets;
  return !alloc_now || allocate_table();
}

template <typename String, typename View, typename Unit>
bool vl_string_keyed_map<String, View, Unit>::allocate_table() {
  table = static_cast<node**>(vl_alloc_array(table_size, sizeof(node*)));
  if (!table) return false;
  std::memset(table, 0, sizeof(node*) * table_size);
  bucket_magic = vl_mod_magic(table_size);
  magic_size = table_size;
  return true;
}

template <typename String, typename View, typename Unit>
void** vl_string_keyed_map<String, View, Unit>::get_or_insert(View key) {
  uint32_t bucket;
  if (node* found = get_assoc_at(key, bucket)) return &found->value;
  if (!table && !allocate_table()) return nullptr;
  if (!free_list) {
    auto* block = static_cast<node_block*>(
        vl_alloc(sizeof(node_block) + sizeof(node) * static_cast<size_t>(block_size)));
    if (!block) {
      if (count == 0) remove_all();
      return nullptr;
    }
    block->previous = static_cast<node_block*>(blocks);
    blocks = block;
    auto* nodes = reinterpret_cast<node*>(block + 1);
    for (int32_t i = block_size - 1; i >= 0; --i) {
      nodes[i].next = free_list;
      free_list = &nodes[i];
    }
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
  return &taken->value;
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
    if (--count == 0) remove_all();
    return true;
  }
  return false;
}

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
  auto* block = static_cast<node_block*>(blocks);
  while (block) {
    node_block* previous = block->previous;
    vl_free(block);
    block = previous;
  }
  blocks = nullptr;
}

template <typename String, typename View, typename Unit>
void vl_string_keyed_map<String, View, Unit>::get_next_assoc(vl_map_position& position, String& key,
                                                             void*& value) const {
  node* current = reinterpret_cast<node*>(position);
  if (position == vl_map_start) {
    current = nullptr;
    if (table)
      for (uint32_t b = 0; b < table_size && !current; ++b) current = table[b];
  }
  if (!current) {
    position = 0;
    return;
  }
  key = current->key;
  value = current->value;
  node* next = current->next;
  if (!next)
    for (uint32_t b = current->bucket + 1; b < table_size && !next; ++b) next = table[b];
  position = reinterpret_cast<vl_map_position>(next);
}

template class vl_string_keyed_map<vl_bytestring, vl_bytestring_view, uint8_t>;
template class vl_string_keyed_map<vl_widestring, vl_widestring_view, char16_t>;
