// The form fields of a document indexed by their fully qualified names: one
// node per dot-separated name part, the field at the node of its last part.
// The tree does not own the fields.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_widestring.h"

class pdf_formfield;

class pdf_field_tree;

struct pdf_field_tree_node {
  pdf_field_tree_node() = default;
  ~pdf_field_tree_node();
  pdf_field_tree_node(const pdf_field_tree_node&) = delete;
  pdf_field_tree_node& operator=(const pdf_field_tree_node&) = delete;

 private:
  friend class pdf_field_tree;
  pdf_field_tree_node* parent_ = nullptr;
  vl_array<pdf_field_tree_node*> children_;
  pdf_formfield* field_ = nullptr;

 public:
  // Read-only views: the links and the field change through pdf_field_tree
  // alone, which keeps its lookup order in step with every edit.
  pdf_field_tree_node* const& parent = parent_;
  const vl_array<pdf_field_tree_node*>& children = children_;
  pdf_formfield* const& field = field_;
  vl_widestring short_name;
  // Hash of short_name, set where the node is made.
  uint32_t name_hash = 0;
  // Hash index over the children of a wide node, kept by the tree; trusted
  // only while it covers exactly children.get_size() nodes.
  pdf_field_tree_node** child_index = nullptr;
  int32_t child_index_mask = 0;
  int32_t child_index_count = -1;

  // Fields in the subtree: 1 for a node holding a field (its children are
  // not counted); depth above 32 counts 0.
  static int32_t count_fields(const pdf_field_tree_node* node, int32_t depth);
  // Depth-first: the field with the running index (decremented per field
  // passed); null when the subtree holds fewer.
  static pdf_formfield* get_field_at(const pdf_field_tree_node* node, int32_t& index);

 private:
  // Set where the node is made: the tree it belongs to, and its levels
  // below the root.
  pdf_field_tree* owner_ = nullptr;
  int32_t depth_ = 0;
  // Where the tree's lookup order of that build placed the node's fields:
  // [first, end) in the order without depth limit and in the order limited
  // to max_depth. Trusted only when order_build_ is the tree's current one.
  mutable uint64_t order_build_ = 0;
  mutable int32_t order_first_ = 0;
  mutable int32_t order_end_ = 0;
  mutable int32_t limited_first_ = 0;
  mutable int32_t limited_end_ = 0;
};

// Cursor over a full name: parts run to the next "." or the end.
class pdf_field_name_extractor {
 public:
  explicit pdf_field_name_extractor(vl_widestring_view name)
      : start_(name.data()), end_(name.data() + name.get_length()), current_(name.data()) {}
  // The next part (possibly empty); the cursor moves past it and one ".".
  void get_next(const char16_t*& part, int32_t& length);
  bool at_end() const { return current_ >= end_; }

 private:
  const char16_t* start_;
  const char16_t* end_;
  const char16_t* current_;
};

class pdf_field_tree {
 public:
  static constexpr int32_t max_depth = 32;

  pdf_field_tree() { root_.owner_ = this; }
  ~pdf_field_tree();
  pdf_field_tree(const pdf_field_tree&) = delete;
  pdf_field_tree& operator=(const pdf_field_tree&) = delete;

  pdf_field_tree_node* get_root() { return &root_; }
  const pdf_field_tree_node* get_root() const { return &root_; }

  static pdf_field_tree_node* lookup_child(const pdf_field_tree_node* node, vl_widestring_view short_name);
  static uint32_t hash_name(vl_widestring_view short_name);
  // Registers (or replaces) the field under the full name; false when the
  // name is empty or begins with "." (nothing registered) or memory runs out.
  bool set_field(const vl_widestring& full_name, pdf_formfield* field);
  // Unlinks and frees the name's node and everything below it; returns the
  // field it carried (not freed), or null.
  pdf_formfield* remove_field(const vl_widestring& full_name);
  // The node of a full name: null for an empty name or a missing part; the
  // root for a name beginning with ".".
  pdf_field_tree_node* find_node(const vl_widestring& full_name) const;
  pdf_formfield* get_field(const vl_widestring& full_name) const;
  // Takes the field off a node of this tree; the node stays.
  void clear_node_field(pdf_field_tree_node* node);
  // Unlinks a node of this tree (not the root) from its parent; the caller
  // frees it (remove_node).
  void detach_node(pdf_field_tree_node* node);
  // Frees a detached node and every descendant, however deep (no recursion).
  static void remove_node(pdf_field_tree_node* node, int32_t depth);
  static void free_node(pdf_field_tree_node* node);
  // Frees every node below the root.
  void remove_all();

  // The fields that the lookups by running index enumerate under a node of
  // this tree, depth-first: every one (get_field_at), or with `limited`
  // only those at most max_depth levels below the root. False when the
  // order cannot tell (a node below a field, or memory ran out): the caller
  // walks instead.
  bool get_order(const pdf_field_tree_node* node, bool limited, pdf_formfield* const*& first,
                 int32_t& count) const;

 private:
  friend struct pdf_field_tree_node;
  // Links a new child into the node's index (rebuilding it as it grows).
  static void index_child(pdf_field_tree_node* node, pdf_field_tree_node* child);
  // Rebuilds the node's index from its children (after a removal).
  static void reindex_children(pdf_field_tree_node* node);
  void order_changed() { order_valid_ = false; }
  bool build_order() const;

  pdf_field_tree_node root_;
  // Lookup order, rebuilt on the first lookup after an edit: without a
  // cache every lookup by index walked the tree, and callers enumerate by
  // index (quadratic on large forms).
  mutable vl_array<pdf_formfield*> order_;
  mutable vl_array<pdf_formfield*> limited_order_;
  mutable int32_t order_deepest_ = 0;  // deepest level of a field in order_
  mutable uint64_t order_build_ = 0;
  mutable bool order_valid_ = false;
};
