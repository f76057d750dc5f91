/*
 * Inserts, removes and walks the entries of a pointer map on top of the vl_map_nodes templates. An
 * insertion makes the table and a node block on demand, takes a node from the free list and may
 * then grow the table; a removal puts the node back on that list. Removing the last key goes
 * through remove_all, which returns the map to its unallocated state but keeps table_size for the
 * next insertion.
 */
#include "engine/base/vl_map_ptr_to_ptr.h"

#include <cstddef>
#include <cstring>

#include "engine/base/vl_map_nodes_p.h"
#include "engine/base/vl_memory.h"

bool vl_map_ptr_to_ptr::init_hash_table(uint32_t buckets, bool alloc_now) {
  if (table || buckets == 0) return false;
  table_size = buckets;
  return !alloc_now || allocate_table();
}

bool vl_map_ptr_to_ptr::allocate_table() {
  table = vl_map_nodes::new_table<node>(table_size);
  if (!table) return false;
  return true;
}

void** vl_map_ptr_to_ptr::get_value_slot(const void* key) {
  if (table) {
    for (node* n = table[bucket_of(key)]; n; n = n->next)
      if (n->key == key) return &n->value;
  } else if (!allocate_table()) {
    return nullptr;
  }
  // Reached only when the key is absent; if no block can be had, existing entries stay as they
  // are.
  if (!free_list && !vl_map_nodes::add_block(blocks, free_list, block_size)) {
    if (count == 0) remove_all();  // back to the unallocated state
    return nullptr;
  }
  uint32_t bucket = bucket_of(key);
  node* taken = free_list;
  free_list = taken->next;
  ++count;
  taken->key = const_cast<void*>(key);
  taken->value = nullptr;
  taken->next = table[bucket];
  table[bucket] = taken;
  // Nodes stay where they are: the slot handed out remains valid.
  if (vl_map_nodes::needs_growth(count, table_size)) grow();
  return &taken->value;
}

void vl_map_ptr_to_ptr::grow() {
  vl_map_nodes::grow_table(table, table_size, [this](const node* n) { return bucket_of(n->key); });
}

bool vl_map_ptr_to_ptr::set_at(const void* key, void* value) {
  void** slot = get_value_slot(key);
  if (!slot) return false;
  *slot = value;
  return true;
}

bool vl_map_ptr_to_ptr::remove_key(const void* key) {
  if (!table) return false;
  // link is the address of the pointer that leads to n, either the bucket head or a node's next,
  // so unlinking needs no special case for the first node.
  node** link = &table[bucket_of(key)];
  for (node* n = *link; n; link = &n->next, n = n->next) {
    if (n->key != key) continue;
    *link = n->next;
    n->next = free_list;
    free_list = n;
    // n must not be touched after this, as remove_all frees the block it lies in.
    if (--count == 0) remove_all();
    return true;
  }
  return false;
}

void vl_map_ptr_to_ptr::remove_all() {
  if (table) vl_free(table);
  table = nullptr;
  count = 0;
  free_list = nullptr;
  vl_map_nodes::free_blocks(blocks);
}

void vl_map_ptr_to_ptr::get_next_assoc(vl_map_position& position, void*& key, void*& value) const {
  // position already names the following node on return, so the caller may remove the key just
  // handed out.
  const node* current =
      vl_map_nodes::step(position, table, table_size, [this](const node* n) { return bucket_of(n->key); });
  if (!current) return;
  key = current->key;
  value = current->value;
}
