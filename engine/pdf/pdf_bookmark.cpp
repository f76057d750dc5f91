#include "engine/pdf/pdf_bookmark.h"

#include "engine/base/vl_basic_array.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_object.h"

bool pdf_bookmark_tree::remember(const void* item) {
  // The set grows four-fold whenever it holds twice as many items as it
  // has buckets: a long outline (a hundred thousand siblings) then costs
  // linear time, not its length squared over a fixed bucket count.
  if (seen.get_count() >= static_cast<int32_t>(seen.table_size) * 2 && seen.table_size < (1u << 28)) {
    vl_array<void*> items;
    if (!items.set_size(seen.get_count())) return false;
    int32_t n = 0;
    for (vl_map_position position = seen.get_start_position(); position;) {
      void* key = nullptr;
      void* value = nullptr;
      seen.get_next_assoc(position, key, value);
      items[n++] = key;
    }
    const uint32_t buckets = seen.table_size * 4 + 1;
    seen.remove_all();
    if (!seen.init_hash_table(buckets)) return false;
    for (int32_t i = 0; i < n; ++i)
      if (!seen.set_at(items[i], items[i])) return false;
  }
  return seen.set_at(item, const_cast<void*>(item));
}

pdf_object_dictionary* pdf_bookmark_tree::hand_out(pdf_object_dictionary* item) {
  if (!item) return nullptr;
  void* value = nullptr;
  if (seen.lookup(item, value)) return nullptr;
  // Without room to remember the item the walk could not be proven to end.
  if (!remember(item)) return nullptr;
  return item;
}

pdf_object_dictionary* pdf_bookmark_tree::get_first_child(pdf_object_dictionary* item) {
  if (!item) {
    restart();
    pdf_object_dictionary* catalog = document ? document->get_root() : nullptr;
    pdf_object_dictionary* outlines = pdf_object_dictionary::get_dict(catalog, "Outlines");
    if (!outlines || !remember(outlines)) return nullptr;
    return hand_out(pdf_object_dictionary::get_dict(outlines, "First"));
  }
  return hand_out(pdf_object_dictionary::get_dict(item, "First"));
}

pdf_object_dictionary* pdf_bookmark_tree::get_next_sibling(pdf_object_dictionary* item) {
  if (!item) return nullptr;
  pdf_object_dictionary* next = pdf_object_dictionary::get_dict(item, "Next");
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
