// Node storage and bucket walking shared by the chained hash maps
// (vl_map_ptr_to_ptr and the string-keyed maps). Nodes come from blocks of
// block_size, each block a link to the previous one followed by the nodes;
// unused nodes are kept on a free list linked through node::next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_memory.h"

namespace vl_map_nodes {

struct block {
  block* previous;
};

// Adds one block and puts its nodes on the free list, the first node of the
// block in front. False (nothing changed) when out of memory.
template <typename Node>
[[nodiscard]] bool add_block(void*& blocks, Node*& free_list, int32_t block_size) {
  auto* added = static_cast<block*>(vl_alloc(sizeof(block) + sizeof(Node) * static_cast<size_t>(block_size)));
  if (!added) return false;
  added->previous = static_cast<block*>(blocks);
  blocks = added;
  auto* nodes = reinterpret_cast<Node*>(added + 1);
  for (int32_t i = block_size - 1; i >= 0; --i) {
    nodes[i].next = free_list;
    free_list = &nodes[i];
  }
  return true;
}

// The bucket count a map grows to once it holds more than two keys a
// bucket: the next of a row of primes, each about twice the one before; the
// count itself when it is past the row's end. Growing keeps chains short
// whatever the map comes to hold, so no owner has to guess a size.
inline uint32_t grown_table_size(uint32_t current) {
  static constexpr uint32_t sizes[] = {37,      79,      163,      331,      673,      1361,      2729,
                                       5471,    10949,   21911,    43853,    87719,    175447,    350899,
                                       701819,  1403641, 2807303,  5614657,  11229331, 22458671,  44917381,
                                       89834777, 179669557, 359339171, 718678369, 1437356741u};
  for (uint32_t size : sizes)
    if (size > current) return size;
  return current;
}
inline bool needs_growth(int32_t count, uint32_t table_size) {
  return static_cast<uint64_t>(count) > 2ull * table_size && grown_table_size(table_size) != table_size;
}

// A bucket array of `size` empty chains; null when out of memory.
template <typename Node>
Node** new_table(uint32_t size) {
  auto** table = static_cast<Node**>(vl_alloc_array(size, sizeof(Node*)));
  if (table)
    for (uint32_t b = 0; b < size; ++b) table[b] = nullptr;
  return table;
}

// Moves every node of old_table into table (new_size buckets, all empty):
// place(node) gives the node's bucket in the new table. Each chain is walked
// from its end so that nodes meeting again in one bucket keep their
// newest-first order. Nodes keep their addresses.
template <typename Node, typename Place>
void rehash(Node* const* old_table, uint32_t old_size, Node** table, Place place) {
  for (uint32_t b = 0; b < old_size; ++b) {
    Node* reversed = nullptr;
    for (Node* n = old_table[b]; n;) {
      Node* next = n->next;
      n->next = reversed;
      reversed = n;
      n = next;
    }
    for (Node* n = reversed; n;) {
      Node* next = n->next;
      const uint32_t bucket = place(n);
      n->next = table[bucket];
      table[bucket] = n;
      n = next;
    }
  }
}

// Grows a map's table to the next size of the row, moving every node
// (place gives a node's bucket once table_size is the new size). The map
// keeps its table when out of memory.
template <typename Node, typename Place>
void grow_table(Node**& table, uint32_t& table_size, Place place) {
  const uint32_t old_size = table_size;
  const uint32_t new_size = grown_table_size(old_size);
  Node** grown = new_table<Node>(new_size);
  if (!grown) return;
  Node** old_table = table;
  table = grown;
  table_size = new_size;
  rehash(old_table, old_size, table, place);
  vl_free(old_table);
}

// Frees every block (the nodes must be finished with already).
inline void free_blocks(void*& blocks) {
  auto* current = static_cast<block*>(blocks);
  while (current) {
    block* previous = current->previous;
    vl_free(current);
    current = previous;
  }
  blocks = nullptr;
}

// One step of an iteration in bucket order, then chain order: the node at
// position (vl_map_start: the first one) with position moved past it, or
// null with position 0 at the end. bucket_of(node) is the node's bucket.
template <typename Node, typename BucketOf>
Node* step(vl_map_position& position, Node* const* table, uint32_t table_size, BucketOf bucket_of) {
  Node* current = reinterpret_cast<Node*>(position);
  if (position == vl_map_start) {
    current = nullptr;
    if (table)
      for (uint32_t b = 0; b < table_size && !current; ++b) current = table[b];
  }
  if (!current) {
    position = 0;
    return nullptr;
  }
  Node* next = current->next;
  if (!next)
    for (uint32_t b = bucket_of(current) + 1; b < table_size && !next; ++b) next = table[b];
  position = reinterpret_cast<vl_map_position>(next);
  return current;
}

}  // namespace vl_map_nodes
