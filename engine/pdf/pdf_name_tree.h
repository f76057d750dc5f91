// Name trees under the catalog's "Names" dictionary and named destinations.
// Every walk visits a node at most once: a node listed again (by itself,
// an ancestor or a sibling) counts as empty, so hostile trees cost linear
// time. Nodes deeper than 32 levels count as empty too.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_widestring.h"

class pdf_document;
struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;

class pdf_name_tree {
 public:
  static constexpr int32_t max_depth = 32;

  explicit pdf_name_tree(pdf_object_dictionary* root_node) : root(root_node) {}
  // The category's tree in the catalog's "Names" dictionary.
  pdf_name_tree(pdf_document* document, vl_bytestring_view category);

  pdf_object_dictionary* get_root() const { return root; }

  // Key/value pairs under the node.
  static int32_t count_node(pdf_object_dictionary* node, int32_t depth);
  // The pair at position `wanted` in depth-first order (running counts the
  // pairs passed); the value with references followed, or null.
  static pdf_object* get_node_at(pdf_object_dictionary* node, int32_t wanted, int32_t& running, vl_widestring& key,
                                 int32_t depth);
  // The value of a key (index advances by the pairs passed), or null.
  static pdf_object* search_node(pdf_object_dictionary* node, const vl_widestring& key, int32_t& index, int32_t depth);

  // Whole-tree forms.
  int32_t get_count() const { return count_node(root, 0); }
  pdf_object* get_value_at(int32_t index, vl_widestring& key) const;
  pdf_object* lookup_value(const vl_widestring& key) const;

  // A named destination: this tree (made for "Dests"), else the catalog's
  // "Dests" dictionary; an array value, or a dictionary value's "D" array.
  pdf_object_array* lookup_named_dest(pdf_document* document, const vl_bytestring& name) const;

 private:
  static int32_t count_walk(pdf_object_dictionary* node, int32_t depth, vl_map_ptr_to_ptr& seen);
  static pdf_object* get_walk(pdf_object_dictionary* node, int32_t wanted, int32_t& running, vl_widestring& key,
                              int32_t depth, vl_map_ptr_to_ptr& seen);
  static pdf_object* search_walk(pdf_object_dictionary* node, const vl_widestring& key, int32_t& index, int32_t depth,
                                 vl_map_ptr_to_ptr& seen);

  pdf_object_dictionary* root = nullptr;
};
