// Doubly linked list of pointers. Nodes come from blocks of block_size nodes
// and are recycled through a free list; blocks are freed only by remove_all.
#pragma once

#include <cstdint>

class vl_ptr_list {
 public:
  struct node {
    node* next;
    node* prev;
    void* data;
  };

  explicit vl_ptr_list(int32_t nodes_per_block = 10) : block_size(nodes_per_block > 0 ? nodes_per_block : 10) {}
  ~vl_ptr_list() { remove_all(); }
  vl_ptr_list(const vl_ptr_list&) = delete;
  vl_ptr_list& operator=(const vl_ptr_list&) = delete;

  // A node from the free list with next, prev set, data null and count + 1;
  // linking it in is the caller's step. Null when no node block can be made.
  [[nodiscard]] node* new_node(node* prev_node, node* next_node);
  // Empties the list and frees every node block.
  void remove_all();

  // Convenience operations over new_node; null when out of memory.
  node* add_head(void* value);
  node* add_tail(void* value);
  node* insert_after(node* position, void* value);  // null position = add_head
  node* insert_before(node* position, void* value);  // null position = add_tail
  // Unlinks the node and returns it to the free list.
  void remove_node(node* position);
  // The first node holding value (from the head), or null.
  node* find(const void* value) const;
  // The node at index (0 = head), or null.
  node* find_index(int32_t index) const;

  int32_t get_count() const { return count; }
  bool is_empty() const { return count == 0; }

  node* head = nullptr;
  node* tail = nullptr;
  int32_t count = 0;
  node* free_list = nullptr;
  void* blocks = nullptr;  // newest node block; its first word links to the previous one
  int32_t block_size;
};
