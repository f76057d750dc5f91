#include "engine/pdf/pdf_bookmark.h"

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_object.h"

pdf_object_dictionary* pdf_bookmark_tree::hand_out(pdf_object_dictionary* item) {
  if (!item) return nullptr;
  void* value = nullptr;
  if (seen.lookup(item, value)) return nullptr;
  // Without room to remember the item the walk could not be proven to end.
  if (!seen.set_at(item, item)) return nullptr;
  return item;
}

pdf_object_dictionary* pdf_bookmark_tree::get_first_child(pdf_object_dictionary* item) {
  if (!item) {
    restart();
    pdf_object_dictionary* catalog = document ? document->get_root() : nullptr;
    pdf_object_dictionary* outlines = pdf_object_dictionary::get_dict(catalog, "Outlines");
    if (!outlines || !seen.set_at(outlines, outlines)) return nullptr;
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
