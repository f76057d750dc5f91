// Read access to a document's outline: walking the items and reading an
// item's title, destination and action.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_dest.h"

class pdf_document;
struct pdf_object_dictionary;

// Damaged outlines may link items in cycles ("Next" or "First" leading back
// to an item already reached). The tree remembers every item it has handed
// out during a walk and answers null for one met again, so every walk ends.
// A walk starts with get_first_child(null); restart() also starts afresh.
class pdf_bookmark_tree {
 public:
  explicit pdf_bookmark_tree(pdf_document* doc) : document(doc) {}

  pdf_document* get_document() const { return document; }
  // The item's "First"; the outline root's "First" for null (a new walk).
  pdf_object_dictionary* get_first_child(pdf_object_dictionary* item);
  // The item's "Next"; null when absent, the item itself, or met before.
  pdf_object_dictionary* get_next_sibling(pdf_object_dictionary* item);
  void restart() {
    seen.remove_all();
    seen_numbers.remove_all();
  }

 private:
  pdf_object_dictionary* hand_out(pdf_object_dictionary* item);
  // Adds the item to what was met: true when it is new, false when it was
  // met before or there is no room to remember it.
  bool remember(const pdf_object_dictionary* item);

  pdf_document* document = nullptr;
  // Items met, an indirect one by its object number (a byte each, sized from
  // the document at the first), a direct one, which has none, by address:
  // a long outline then touches a small array, not a hash set as large.
  vl_array<uint8_t> seen_numbers;
  vl_map_ptr_to_ptr seen;
};

class pdf_bookmark {
 public:
  pdf_bookmark() = default;
  explicit pdf_bookmark(pdf_object_dictionary* item) : dict(item) {}

  pdf_object_dictionary* get_dict() const { return dict; }
  // "Title" as text, control characters shown as spaces.
  vl_widestring get_title() const;
  // "Dest": an array as it is, a name or string through the named
  // destinations.
  pdf_dest get_dest(pdf_document* document) const;
  // "A" as a dictionary, or null.
  pdf_object_dictionary* get_action() const;

 private:
  pdf_object_dictionary* dict = nullptr;
};
