#include "engine/base/vl_ptr_list.h"

#include <cstddef>

#include "engine/base/vl_memory.h"

namespace {

// A block: the link to the previous block, then the nodes.
struct node_block {
  node_block* previous;
};

vl_ptr_list::node* block_nodes(node_block* block) {
  return reinterpret_cast<vl_ptr_list::node*>(block + 1);
}

static_assert(sizeof(node_block) % alignof(vl_ptr_list::node) == 0);

}  // namespace

vl_ptr_list::node* vl_ptr_list::new_node(node* prev_node, node* next_node) {
  if (!free_list) {
    size_t bytes = sizeof(node_block) + sizeof(node) * static_cast<size_t>(block_size);
    auto* block = static_cast<node_block*>(vl_alloc(bytes));
    if (!block) return nullptr;
    block->previous = static_cast<node_block*>(blocks);
    blocks = block;
    // Pushed from the last to the first so the block's first node comes out first.
    node* nodes = block_nodes(block);
    for (int32_t i = block_size - 1; i >= 0; --i) {
      nodes[i].next = free_list;
      free_list = &nodes[i];
    }
  }
  node* taken = free_list;
  free_list = taken->next;
  taken->next = next_node;
  taken->prev = prev_node;
  taken->data = nullptr;
  ++count;
  return taken;
}

void vl_ptr_list::remove_all() {
  head = nullptr;
  tail = nullptr;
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

vl_ptr_list::node* vl_ptr_list::add_head(void* value) {
  node* created = new_node(nullptr, head);
  if (!created) return nullptr;
  created->data = value;
  if (head)
    head->prev = created;
  else
    tail = created;
  head = created;
  return created;
}

vl_ptr_list::node* vl_ptr_list::add_tail(void* value) {
  node* created = new_node(tail, nullptr);
  if (!created) return nullptr;
  created->data = value;
  if (tail)
    tail->next = created;
  else
    head = created;
  tail = created;
  return created;
}

vl_ptr_list::node* vl_ptr_list::insert_after(node* position, void* value) {
  if (!position) return add_head(value);
  node* created = new_node(position, position->next);
  if (!created) return nullptr;
  created->data = value;
  if (position->next)
    position->next->prev = created;
  else
    tail = created;
  position->next = created;
  return created;
}

vl_ptr_list::node* vl_ptr_list::insert_before(node* position, void* value) {
  if (!position) return add_tail(value);
  node* created = new_node(position->prev, position);
  if (!created) return nullptr;
  created->data = value;
  if (position->prev)
    position->prev->next = created;
  else
    head = created;
  position->prev = created;
  return created;
}

void vl_ptr_list::remove_node(node* position) {
  if (!position) return;
  if (position->prev)
    position->prev->next = position->next;
  else
    head = position->next;
  if (position->next)
    position->next->prev = position->prev;
  else
    tail = position->prev;
  position->data = nullptr;
  position->prev = nullptr;
  position->next = free_list;
  free_list = position;
  --count;
}

vl_ptr_list::node* vl_ptr_list::find(const void* value) const {
  for (node* n = head; n; n = n->next)
    if (n->data == value) return n;
  return nullptr;
}

vl_ptr_list::node* vl_ptr_list::find_index(int32_t index) const {
  if (index < 0 || index >= count) return nullptr;
  node* n = head;
  while (n && index-- > 0) n = n->next;
  return n;
}
