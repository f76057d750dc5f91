// The document's "Names"/"EmbeddedFiles" name tree: listing its keys and
// values, adding a file specification under a generated key and removing
// one. Walks stop at depth 32 and enter every node at most once, so trees
// whose "Kids" loop back return instead of hanging.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_widestring.h"

class pdf_document;
struct pdf_object;
struct pdf_object_dictionary;

// An owning list of texts in engine memory (name-tree keys and file names).
class pdf_name_list {
 public:
  pdf_name_list() = default;
  ~pdf_name_list() { clear(); }
  pdf_name_list(const pdf_name_list&) = delete;
  pdf_name_list& operator=(const pdf_name_list&) = delete;

  int32_t get_count() const { return items.get_size(); }
  const vl_widestring& get_at(int32_t index) const { return *static_cast<const vl_widestring*>(items.get_at(index)); }
  bool add(const vl_widestring& text);
  bool contains(vl_widestring_view text) const;
  void clear();

 private:
  // Raw units, each a vl_widestring constructed in place.
  vl_basic_array items{static_cast<int32_t>(sizeof(vl_widestring))};
};

// Every (key, value) pair of the tree under root in tree order, values as
// stored (references not followed). Either list may be null. The number of
// pairs collected; nodes deeper than 32 levels or entered twice add nothing.
int32_t pdf_name_tree_collect(pdf_object_dictionary* root, pdf_name_list* keys, vl_array<pdf_object*>* values);

class pdf_embedded_files {
 public:
  static constexpr int32_t max_depth = 32;

  explicit pdf_embedded_files(pdf_document* document) : document(document) {}

  // The tree's root node, or null when the document has none.
  pdf_object_dictionary* get_root() const;

  // The keys / values in tree order; the count.
  int32_t get_names(pdf_name_list& names) const;
  int32_t get_values(vl_array<pdf_object*>& values) const;

  // Inserts an indirect file specification under the first free
  // "Untitled Object N" (N from 1), creating "Names"/"EmbeddedFiles" when
  // missing. The key goes into the leaf that covers it, in sorted position,
  // and "Limits" along the path are widened. False for a direct
  // specification, a tree that cannot take the key or no memory.
  bool add_file(pdf_object_dictionary* filespec);
  // Removes the first entry whose value resolves to the specification and
  // tightens "Limits" along its path; 1 when one was removed, else 0.
  int32_t remove_file(const pdf_object_dictionary* filespec);

 private:
  pdf_document* document = nullptr;
};
