/*
 * Splits dotted names into parts, keeps one tree node per part, and answers counts and lookups by
 * running index from a cached depth-first list of fields. Edits mark that list stale; the next
 * indexed lookup rebuilds it and stamps the nodes it placed, and a node without the current stamp
 * is answered by a plain walk. Wide nodes also carry a hash table of their children, used only
 * while it covers the exact number of children, so losing it costs speed and not correctness.
 */
#include "engine/pdf/pdf_field_tree.h"

#include "engine/base/vl_memory.h"

// A trailing dot gives an empty part, and callers stop at the first empty one: "a.b." and "a.b..c"
// both end at the node of "a.b".
void pdf_field_name_extractor::get_next(const char16_t*& part, int32_t& length) {
  part = current_;
  while (current_ < end_ && *current_ != u'.') ++current_;
  length = static_cast<int32_t>(current_ - part);
  if (current_ < end_) ++current_;  // past the "."
}

namespace {

// Levels are numbered from the caller's depth, not from the node's own position. When the path
// cannot grow, the fields counted so far are returned.
int32_t walk_count(const pdf_field_tree_node* node, int32_t depth) {
  // Explicit path: names may nest arbitrarily deep.
  struct frame {
    const pdf_field_tree_node* node;
    int32_t depth;
    int32_t next;
  };
  if (!node || depth > pdf_field_tree::max_depth) return 0;
  if (node->field) return 1;
  vl_array<frame> path;
  if (!path.add(frame{node, depth, 0})) return 0;
  int32_t total = 0;
  while (!path.is_empty()) {
    frame& top = path[path.get_size() - 1];
    if (top.next >= top.node->children.get_size()) {
      path.remove_at(path.get_size() - 1);
      continue;
    }
    // The child and its depth are copied out before path.add, which may move the frames and leave
    // top dangling.
    const pdf_field_tree_node* child = top.node->children[top.next++];
    const int32_t child_depth = top.depth + 1;
    if (child_depth > pdf_field_tree::max_depth) continue;
    if (child->field)
      ++total;
    else if (!path.add(frame{child, child_depth, 0}))
      return total;
  }
  return total;
}

// Fallback for get_field_at. With index 2, two fields are skipped and the third is returned with
// index at 0. Unlike walk_count it has no depth limit.
pdf_formfield* walk_field_at(const pdf_field_tree_node* node, int32_t& index) {
  if (!node) return nullptr;
  // Depth-first with an explicit path (names may nest arbitrarily deep):
  // each entry is a node and the next child to visit.
  struct frame {
    const pdf_field_tree_node* node;
    int32_t next;
  };
  vl_array<frame> path;
  const pdf_field_tree_node* current = node;
  while (true) {
    if (current) {
      if (current->field) {
        if (index == 0) return current->field;
        --index;
        current = nullptr;
      } else {
        if (!path.add(frame{current, 0})) return nullptr;
        current = nullptr;
      }
    }
    if (path.is_empty()) return nullptr;
    frame& top = path[path.get_size() - 1];
    if (top.next < top.node->children.get_size()) {
      current = top.node->children[top.next++];
    } else {
      path.remove_at(path.get_size() - 1);
    }
  }
}

}  // namespace

// The caller's depth may differ from node->depth_. The unlimited list then serves only if the
// tree's deepest field still fits: a node at level 2 with the deepest field at 10 needs 8 more
// levels, so depth 24 is answered from the list (8 <= 8) and depth 25 by the walk.
int32_t pdf_field_tree_node::count_fields(const pdf_field_tree_node* node, int32_t depth) {
  if (!node || depth > pdf_field_tree::max_depth) return 0;
  if (node->field) return 1;
  pdf_formfield* const* first = nullptr;
  int32_t count = 0;
  const pdf_field_tree* tree = node->owner_;
  if (tree && depth == node->depth_ && tree->get_order(node, true, first, count)) return count;
  // Every field of the subtree lies within the limit as the caller counts.
  if (tree && tree->get_order(node, false, first, count) &&
      tree->order_deepest_ - node->depth_ <= pdf_field_tree::max_depth - depth)
    return count;
  return walk_count(node, depth);
}

// A miss must lower index by the fields in the subtree, as the walk does, so that a caller can go
// on with the next subtree: index 5 over 3 fields returns null and leaves 2.
pdf_formfield* pdf_field_tree_node::get_field_at(const pdf_field_tree_node* node, int32_t& index) {
  if (!node) return nullptr;
  if (node->field) {
    if (index == 0) return node->field;
    --index;
    return nullptr;
  }
  pdf_formfield* const* first = nullptr;
  int32_t count = 0;
  if (!node->owner_ || !node->owner_->get_order(node, false, first, count)) return walk_field_at(node, index);
  if (index >= 0 && index < count) {
    pdf_formfield* found = first[index];
    index = 0;
    return found;
  }
  index -= count;
  return nullptr;
}

pdf_field_tree::~pdf_field_tree() { remove_all(); }

namespace {
// Nodes with fewer children are scanned; wider ones get a hash index.
constexpr int32_t k_index_from = 8;

// Counts the child as covered; a name already present keeps its first node.
void put_in_index(pdf_field_tree_node* node, pdf_field_tree_node* child) {
  // Duplicates are counted although they get no slot, since lookup_child compares this count with
  // the number of children and would otherwise scan.
  ++node->child_index_count;
  const uint32_t mask = static_cast<uint32_t>(node->child_index_mask);
  // Linear probing ends because the table is at most half full, so a null slot exists. The mask
  // works as a modulo because the capacity is a power of two.
  for (uint32_t slot = child->name_hash & mask;; slot = (slot + 1) & mask) {
    pdf_field_tree_node* held = node->child_index[slot];
    if (!held) {
      node->child_index[slot] = child;
      return;
    }
    if (held->name_hash == child->name_hash && held->short_name.view() == child->short_name.view()) return;
  }
}
}  // namespace

// Frees the table only; the child nodes are left to remove_node.
pdf_field_tree_node::~pdf_field_tree_node() { vl_free(child_index); }

// set_field stores this value and lookup_child compares it before the text, so both must use this
// function. The product wraps modulo 2^32, as unsigned arithmetic defines.
uint32_t pdf_field_tree::hash_name(vl_widestring_view short_name) {
  uint32_t hash = 2166136261u;
  for (int32_t i = 0; i < short_name.get_length(); ++i) {
    hash ^= static_cast<uint32_t>(short_name.data()[i]);
    hash *= 16777619u;
  }
  return hash;
}

pdf_field_tree_node* pdf_field_tree::lookup_child(const pdf_field_tree_node* node, vl_widestring_view short_name) {
  if (!node) return nullptr;
  const uint32_t hash = hash_name(short_name);
  const int32_t count = node->children.get_size();
  if (node->child_index && node->child_index_count == count) {
    // Duplicate short names keep the first child, as the scan does: the
    // index holds the first of equal names only.
    for (uint32_t slot = hash & static_cast<uint32_t>(node->child_index_mask);;
         slot = (slot + 1) & static_cast<uint32_t>(node->child_index_mask)) {
      pdf_field_tree_node* child = node->child_index[slot];
      // Entries are not taken out of a table singly, so an empty slot proves the name absent.
      if (!child) return nullptr;
      if (child->name_hash == hash && child->short_name.view() == short_name) return child;
    }
  }
  for (pdf_field_tree_node* child : node->children)
    if (child->name_hash == hash && child->short_name.view() == short_name) return child;
  return nullptr;
}

// The child must already be appended to children, so an index in step covers count - 1 nodes.
void pdf_field_tree::index_child(pdf_field_tree_node* node, pdf_field_tree_node* child) {
  const int32_t count = node->children.get_size();
  const bool current = node->child_index && node->child_index_count == count - 1;
  if (!current || count < k_index_from) {
    vl_free(node->child_index);
    node->child_index = nullptr;
    node->child_index_count = -1;
    if (count < k_index_from) return;
  }
  // Kept at most half full; otherwise rebuilt from the children.
  if (!node->child_index || 2 * count > node->child_index_mask + 1) {
    // At least four slots per child keep rebuilds rare: the 8th child gives 32 slots, which last
    // up to 16 children, and the 17th gets 128.
    int32_t capacity = 16;
    while (capacity < 4 * count) capacity *= 2;
    auto* table = static_cast<pdf_field_tree_node**>(vl_alloc_array(static_cast<size_t>(capacity), sizeof(child)));
    vl_free(node->child_index);
    node->child_index = nullptr;
    node->child_index_count = -1;
    if (!table) return;  // lookups scan
    for (int32_t i = 0; i < capacity; ++i) table[i] = nullptr;
    node->child_index = table;
    node->child_index_mask = capacity - 1;
    node->child_index_count = 0;
    for (int32_t i = 0; i < count - 1; ++i) put_in_index(node, node->children[i]);
  }
  put_in_index(node, child);
}

// If memory runs out at "c" of "a.b.c", nodes already made for "a" and "b" stay linked without a
// field.
bool pdf_field_tree::set_field(const vl_widestring& full_name, pdf_formfield* field) {
  if (full_name.is_empty()) return false;
  pdf_field_name_extractor names(full_name.view());
  const char16_t* part = nullptr;
  int32_t length = 0;
  names.get_next(part, length);
  if (length == 0) return false;
  pdf_field_tree_node* node = &root_;
  while (length > 0) {
    vl_widestring_view name(part, length);
    pdf_field_tree_node* child = lookup_child(node, name);
    if (!child) {
      child = vl_new<pdf_field_tree_node>();
      if (!child) return false;
      child->parent_ = node;
      child->owner_ = this;
      child->depth_ = node->depth_ + 1;
      child->short_name = name;
      child->name_hash = hash_name(name);
      // A shorter short_name means the text could not be stored. The child is in no list yet, so
      // freeing it is enough.
      if (child->short_name.get_length() != length || !node->children_.add(child)) {
        free_node(child);
        return false;
      }
      index_child(node, child);
      // Needed for each new node, since a later part may still fail and return before the call at
      // the end.
      order_changed();
    }
    node = child;
    names.get_next(part, length);
  }
  // A field set on a node with children hides theirs from counts and indexed lookups, though
  // find_node still reaches them.
  node->field_ = field;
  order_changed();
  return true;
}

pdf_field_tree_node* pdf_field_tree::find_node(const vl_widestring& full_name) const {
  if (full_name.is_empty()) return nullptr;
  pdf_field_name_extractor names(full_name.view());
  const char16_t* part = nullptr;
  int32_t length = 0;
  names.get_next(part, length);
  auto* node = const_cast<pdf_field_tree_node*>(&root_);
  while (length > 0) {
    node = lookup_child(node, vl_widestring_view(part, length));
    if (!node) return nullptr;
    names.get_next(part, length);
  }
  return node;
}

pdf_formfield* pdf_field_tree::get_field(const vl_widestring& full_name) const {
  pdf_field_tree_node* node = find_node(full_name);
  return node ? node->field : nullptr;
}

pdf_formfield* pdf_field_tree::remove_field(const vl_widestring& full_name) {
  pdf_field_tree_node* node = find_node(full_name);
  // The root is a member of the tree and must not be freed.
  if (!node || node == &root_) return nullptr;
  detach_node(node);
  pdf_formfield* field = node->field;
  remove_node(node, 0);
  return field;
}

// Fields below the node appear again in counts and indexed lookups once its own field is gone,
// hence the stale order.
void pdf_field_tree::clear_node_field(pdf_field_tree_node* node) {
  if (!node || node->owner_ != this) return;
  node->field_ = nullptr;
  order_changed();
}

// The node keeps owner_, but the next build does not reach it, so its stamp goes out of date and
// get_order refuses it.
void pdf_field_tree::detach_node(pdf_field_tree_node* node) {
  if (!node || node->owner_ != this || !node->parent_) return;
  pdf_field_tree_node* parent = node->parent_;
  for (int32_t i = 0; i < parent->children_.get_size(); ++i) {
    if (parent->children_[i] == node) {
      parent->children_.remove_at(i);
      break;
    }
  }
  node->parent_ = nullptr;
  // Emptying one slot would cut the probe run of other names, and a later duplicate may have to
  // take the removed node's place.
  reindex_children(parent);
  order_changed();
}

void pdf_field_tree::reindex_children(pdf_field_tree_node* node) {
  vl_free(node->child_index);
  node->child_index = nullptr;
  node->child_index_count = -1;
  const int32_t count = node->children_.get_size();
  if (count < k_index_from) return;
  int32_t capacity = 16;
  while (capacity < 4 * count) capacity *= 2;
  auto* table = static_cast<pdf_field_tree_node**>(vl_alloc_array(static_cast<size_t>(capacity), sizeof(node)));
  if (!table) return;  // lookups scan
  for (int32_t i = 0; i < capacity; ++i) table[i] = nullptr;
  node->child_index = table;
  node->child_index_mask = capacity - 1;
  node->child_index_count = 0;
  for (pdf_field_tree_node* child : node->children_) put_in_index(node, child);
}

// Nodes store offsets, since the lists may move as they grow. With "a.b", "a.c" and "d" registered
// in that order, the root covers [0, 3), "a" [0, 2) and "d" [2, 3). A field at level 33 goes into
// order_ but not into limited_order_.
bool pdf_field_tree::build_order() const {
  // Every node not below a field is placed, inner nodes included, so that
  // any of them can answer from the order.
  struct frame {
    const pdf_field_tree_node* node;
    int32_t next;
  };
  const uint64_t build = ++order_build_;
  order_.remove_at(0, order_.get_size());
  limited_order_.remove_at(0, limited_order_.get_size());
  order_deepest_ = 0;
  vl_array<frame> path;
  const pdf_field_tree_node* current = &root_;
  while (true) {
    if (current) {
      current->order_build_ = build;
      current->order_first_ = order_.get_size();
      current->limited_first_ = limited_order_.get_size();
      if (current->field_) {
        if (!order_.add(current->field_)) return false;
        if (current->depth_ <= max_depth && !limited_order_.add(current->field_)) return false;
        if (current->depth_ > order_deepest_) order_deepest_ = current->depth_;
        current->order_end_ = order_.get_size();
        current->limited_end_ = limited_order_.get_size();
      } else if (!path.add(frame{current, 0})) {
        return false;
      }
      current = nullptr;
    }
    if (path.is_empty()) break;
    frame& top = path[path.get_size() - 1];
    if (top.next < top.node->children_.get_size()) {
      current = top.node->children_[top.next++];
    } else {
      top.node->order_end_ = order_.get_size();
      top.node->limited_end_ = limited_order_.get_size();
      path.remove_at(path.get_size() - 1);
    }
  }
  order_valid_ = true;
  return true;
}

// Although const, this may rebuild the mutable lists, so concurrent readers need a lock. The
// returned pointer leads into the cached list and must not be kept across an edit.
bool pdf_field_tree::get_order(const pdf_field_tree_node* node, bool limited, pdf_formfield* const*& first,
                               int32_t& count) const {
  if (!node || node->owner_ != this) return false;
  if (!order_valid_ && !build_order()) {
    // A failed build leaves no node placed under the new build number.
    ++order_build_;
    return false;
  }
  if (node->order_build_ != order_build_) return false;  // below a field
  if (limited) {
    first = limited_order_.get_data() + node->limited_first_;
    count = node->limited_end_ - node->limited_first_;
  } else {
    first = order_.get_data() + node->order_first_;
    count = node->order_end_ - node->order_first_;
  }
  return true;
}

// The parent's child list is not touched here, so the caller has to unlink node or empty that list
// itself.
void pdf_field_tree::remove_node(pdf_field_tree_node* node, int32_t /*depth*/) {
  if (!node) return;
  // Post-order without recursion: descend into the last child, detaching
  // it, until a leaf is reached; free it and step back to its parent.
  pdf_field_tree_node* current = node;
  while (true) {
    int32_t count = current->children_.get_size();
    if (count > 0) {
      pdf_field_tree_node* child = current->children_[count - 1];
      current->children_.remove_at(count - 1);
      current = child;
      continue;
    }
    // Both values are taken before free_node releases current; stopping at node keeps the loop
    // from climbing into its former parent.
    pdf_field_tree_node* parent = current->parent;
    bool done = current == node;
    free_node(current);
    if (done) return;
    current = parent;
  }
}

void pdf_field_tree::free_node(pdf_field_tree_node* node) {
  if (!node) return;
  vl_delete(node);
}

void pdf_field_tree::remove_all() {
  for (pdf_field_tree_node* child : root_.children_) remove_node(child, 1);
  root_.children_.remove_all();
  vl_free(root_.child_index);
  // The destructor of root_ frees child_index again, so the pointer must be null by then.
  root_.child_index = nullptr;
  root_.child_index_count = -1;
  order_changed();
}
