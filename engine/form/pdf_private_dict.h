// The private per-field dictionary ("Tabula"): data-set name and data and the
// code list, read and written on the dictionary itself (a field's own
// private dictionary or an entry of a review list).
#pragma once

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_widestring.h"

struct pdf_object;
struct pdf_object_dictionary;

// Parallel lists of texts; owns its strings.
class pdf_text_list {
 public:
  pdf_text_list() = default;
  ~pdf_text_list() { remove_all(); }
  pdf_text_list(const pdf_text_list&) = delete;
  pdf_text_list& operator=(const pdf_text_list&) = delete;

  int32_t get_size() const { return items_.get_size(); }
  // Empty text outside the range.
  vl_widestring get_at(int32_t index) const;
  bool add(const vl_widestring& text);
  void remove_all();

 private:
  vl_array<vl_widestring*> items_;
};

class pdf_private_dict {
 public:
  // A text key of the dictionary (reference followed); empty when absent.
  static vl_widestring get_text(const pdf_object_dictionary* dict, const char* key);
  // Non-empty: stored as a text string; empty: the key is removed.
  static void set_text(pdf_object_dictionary* dict, const char* key, const vl_widestring& text);
  // A boolean key: its value, false for any other kind.
  static bool get_flag(const pdf_object_dictionary* dict, const char* key);

  static vl_widestring get_ds_name(const pdf_object_dictionary* dict) { return get_text(dict, "DSName"); }
  static void set_ds_name(pdf_object_dictionary* dict, const vl_widestring& text) { set_text(dict, "DSName", text); }
  static void set_ds_data(pdf_object_dictionary* dict, const vl_widestring& text) { set_text(dict, "DS", text); }
  // Appends one code and one title per entry (empty texts for an entry that
  // is not a dictionary).
  static void get_code_list(const pdf_object_dictionary* dict, pdf_text_list& codes, pdf_text_list& titles);
  // Both lists non-empty and of one length: a new "CodeList"; else removed.
  static void set_code_list(pdf_object_dictionary* dict, const pdf_text_list& codes, const pdf_text_list& titles);
};
