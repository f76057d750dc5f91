// The clinical per-field record kept in the information dictionary: the
// "FieldStates" entries keyed by the MD5 of a field's full name, and the
// "ExtraFields" items that have a value but no widget.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class pdf_document;
struct pdf_object_dictionary;

// A new empty dictionary numbered in the document under its object lock;
// null when no memory.
pdf_object_dictionary* pdf_new_indirect_dictionary(pdf_document* document);

// One recorded value change.
struct pdf_field_state {
  vl_widestring full_name;
  vl_widestring value;
  int32_t handwriting = 0;
  vl_bytestring last_modified;  // PDF date
  vl_widestring reason;
  vl_widestring user_id;
  vl_widestring user_name;
  vl_widestring value_params;
};

class pdf_field_states {
 public:
  // The information dictionary; with create, a document that has none gets
  // one: a new indirect dictionary that the trailer names, so that it is
  // saved and found again on reopening. Null without document (or when it
  // cannot be made).
  static pdf_object_dictionary* get_info(pdf_document* document, bool create);
  // The entry of a full name, or null (nothing is created).
  static pdf_object_dictionary* find_entry(pdf_document* document, const vl_widestring& full_name);
  // The entry of a full name, creating "FieldStates" (indirect, referenced
  // from the information dictionary) and the entry (with "Name") as needed.
  static pdf_object_dictionary* get_or_create_entry(pdf_document* document, const vl_widestring& full_name);
  // The one writer of value entries: "Value", "HW", "LastModified",
  // "Reason", "UserID", "UserName", "ValueParams" in this order; other keys
  // stay. False when nothing could be written.
  static bool write_value(pdf_document* document, const pdf_field_state& state);
  // The entry key: lower-case MD5 hex of the UTF-8 name.
  static vl_bytestring key_of(const vl_widestring& full_name);
};

// A view over one "ExtraFields" entry (not owned).
class pdf_extra_field {
 public:
  explicit pdf_extra_field(pdf_object_dictionary* dict) : dict_(dict) {}
  pdf_object_dictionary* get_dict() const { return dict_; }
  vl_widestring get_name() const;
  vl_widestring get_alt_name() const;
  vl_bytestring get_field_type() const;
  vl_widestring get_ds() const;
  vl_widestring get_code_name() const;
  // The entry's "DSName" text and "CodeList", as the private dictionary has them.
  vl_widestring get_ds_name() const;
  void get_code_list(class pdf_text_list& codes, class pdf_text_list& titles) const;

 private:
  pdf_object_dictionary* dict_;
};
