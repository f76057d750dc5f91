/*
 * Walks a document's outline through its "First" and "Next" links and reads an item's title,
 * destination and action. Each item goes through hand_out(), which has remember() record it before
 * it is returned, so a link back to a recorded item ends that path with null. The record lasts
 * until a new walk starts, so asking for the same child twice within one walk gives null the
 * second time.
 */
#include "engine/pdf/pdf_bookmark.h"

#include <cstring>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_object.h"

bool pdf_bookmark_tree::remember(const pdf_object_dictionary* item) {
  const uint32_t number = item->objnum;
  if (number != 0 && document && number <= document->get_last_objnum()) {
    // Sized once per walk, at the first indirect item: a last object number of 50 gives 51 bytes,
    // indices 0 to 50. A number registered later and past that end falls through to the address
    // map.
    if (seen_numbers.get_size() == 0) {
      if (!seen_numbers.set_size(static_cast<int32_t>(document->get_last_objnum()) + 1)) return false;
      std::memset(seen_numbers.get_data(), 0, static_cast<size_t>(seen_numbers.get_size()));
    }
    if (number < static_cast<uint32_t>(seen_numbers.get_size())) {
      if (seen_numbers[static_cast<int32_t>(number)]) return false;
      seen_numbers[static_cast<int32_t>(number)] = 1;
      return true;
    }
  }
  void* value = nullptr;
  if (seen.lookup(item, value)) return false;
  return seen.set_at(item, const_cast<pdf_object_dictionary*>(item));
}

pdf_object_dictionary* pdf_bookmark_tree::hand_out(pdf_object_dictionary* item) {
  // Met before, or no room to remember it: without that the walk could not
  // be proven to end.
  return item && remember(item) ? item : nullptr;
}

pdf_object_dictionary* pdf_bookmark_tree::get_first_child(pdf_object_dictionary* item) {
  if (!item) {
    restart();
    pdf_object_dictionary* catalog = document ? document->get_root() : nullptr;
    pdf_object_dictionary* outlines = pdf_object_dictionary::get_dict(catalog, "Outlines");
    // The outline root is recorded as well, so an item that links back to it is refused.
    if (!outlines || !remember(outlines)) return nullptr;
    return hand_out(pdf_object_dictionary::get_dict(outlines, "First"));
  }
  return hand_out(pdf_object_dictionary::get_dict(item, "First"));
}

pdf_object_dictionary* pdf_bookmark_tree::get_next_sibling(pdf_object_dictionary* item) {
  if (!item) return nullptr;
  pdf_object_dictionary* next = pdf_object_dictionary::get_dict(item, "Next");
  // Covers an item the caller got elsewhere, which was not recorded in this walk.
  if (next == item) return nullptr;
  return hand_out(next);
}

vl_widestring pdf_bookmark::get_title() const {
  pdf_object* title = pdf_object_dictionary::get_element_value(dict, "Title");
  if (!pdf_as_string(title)) return {};
  vl_widestring text = pdf_object::get_unicode_text(title);
  int32_t length = text.get_length();
  char16_t* units = length ? text.get_buffer(length) : nullptr;
  if (!units) return text;
  for (int32_t i = 0; i < length; ++i)
    if (units[i] < 0x20) units[i] = u' ';
  (void)text.release_buffer(length);
  return text;
}

pdf_dest pdf_bookmark::get_dest(pdf_document* document) const {
  pdf_object* dest = pdf_object_dictionary::get_element_value(dict, "Dest");
  if (pdf_as_string(dest) || pdf_as_name(dest)) {
    pdf_name_tree tree(document, "Dests");
    return pdf_dest(tree.lookup_named_dest(document, pdf_object::get_string(dest)));
  }
  return pdf_dest(pdf_as_array(dest));
}

pdf_object_dictionary* pdf_bookmark::get_action() const { return pdf_object_dictionary::get_dict(dict, "A"); }
