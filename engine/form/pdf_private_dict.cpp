/*
 * Reads and writes texts, flags and a code list directly on a PDF dictionary passed in by the
 * caller, keeping no state between calls. Code lists travel as two parallel text lists, where
 * index i of one belongs to index i of the other. The text lists hold heap copies of their strings
 * and free them on removal or destruction.
 */
#include "engine/form/pdf_private_dict.h"

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"

vl_widestring pdf_text_list::get_at(int32_t index) const {
  return index >= 0 && index < items_.get_size() && items_[index] ? *items_[index] : vl_widestring();
}

bool pdf_text_list::add(const vl_widestring& text) {
  // The list takes ownership of the copy only once the array has accepted it; on failure the copy
  // is freed here and the list stays as it was.
  vl_widestring* copy = vl_new<vl_widestring>(text);
  if (!copy) return false;
  if (!items_.add(copy)) {
    vl_delete(copy);
    return false;
  }
  return true;
}

void pdf_text_list::remove_all() {
  for (vl_widestring* item : items_) vl_delete(item);
  items_.remove_all();
}

vl_widestring pdf_private_dict::get_text(const pdf_object_dictionary* dict, const char* key) {
  return pdf_object::get_unicode_text(pdf_object_dictionary::get_element_value(dict, key));
}

void pdf_private_dict::set_text(pdf_object_dictionary* dict, const char* key, const vl_widestring& text) {
  if (!dict) return;
  // An empty text is never stored, so reading the key back gives an empty text whether it was
  // cleared or never set.
  if (text.is_empty()) {
    if (pdf_object_dictionary::key_exist(dict, key)) (void)pdf_object_dictionary::remove_at(dict, key);
    return;
  }
  (void)pdf_object_dictionary::set_at(dict, key, pdf_object_string::create_from_unicode(text.view()));
}

bool pdf_private_dict::get_flag(const pdf_object_dictionary* dict, const char* key) {
  pdf_object* value = pdf_object_dictionary::get_element_value(dict, key);
  return value && value->type == pdf_type_boolean && static_cast<pdf_object_boolean*>(value)->value != 0;
}

void pdf_private_dict::get_code_list(const pdf_object_dictionary* dict, pdf_text_list& codes,
                                     pdf_text_list& titles) {
  pdf_object_array* list = pdf_object_dictionary::get_array(dict, "CodeList");
  for (int32_t i = 0; i < pdf_object_array::get_count(list); ++i) {
    pdf_object* entry = pdf_object_array::get_element_value(list, i);
    // A stream entry counts through its dictionary. Any other kind leaves item null, yet still
    // adds an empty code and title, so positions match the array.
    pdf_object_dictionary* item =
        entry && (entry->type == pdf_type_dictionary || entry->type == pdf_type_stream) ? pdf_object::get_dict(entry)
                                                                                          : nullptr;
    (void)codes.add(get_text(item, "Code"));
    (void)titles.add(get_text(item, "Title"));
  }
}

void pdf_private_dict::set_code_list(pdf_object_dictionary* dict, const pdf_text_list& codes,
                                     const pdf_text_list& titles) {
  if (!dict) return;
  const int32_t n = codes.get_size();
  // Codes and titles must pair up: 3 codes with 2 titles removes the list rather than storing a
  // partial one.
  if (n == 0 || n != titles.get_size()) {
    (void)pdf_object_dictionary::remove_at(dict, "CodeList");
    return;
  }
  pdf_object_array* list = pdf_new_array();
  if (!list) return;
  for (int32_t i = 0; i < n; ++i) {
    pdf_object_dictionary* item = pdf_new_dictionary();
    if (!item || !pdf_object_dictionary::set_at(item, "Code", pdf_object_string::create_from_unicode(codes.get_at(i).view())) ||
        !pdf_object_dictionary::set_at(item, "Title", pdf_object_string::create_from_unicode(titles.get_at(i).view())) ||
        !pdf_object_array::add_object(list, item)) {
      // An item without a parent is not yet part of the list and is released separately; one with
      // a parent goes with the list. The dictionary still has its former "CodeList", because the
      // new one is attached last.
      if (item && !item->parent) pdf_object::release(item);
      pdf_object::release(list);
      return;
    }
  }
  (void)pdf_object_dictionary::set_at(dict, "CodeList", list);
}
