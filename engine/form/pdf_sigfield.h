// A light view over one signature field dictionary: its lock dictionary
// ("Lock"), the fields it locks, the names that were read-only before
// ("PrevReadonly") and the standard keys of its signature value. The view
// owns nothing; every reader gives an empty or negative result without a
// dictionary.
#pragma once

#include <cstdint>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class pdf_document;
class pdf_formfield;
class pdf_interform;
class pdf_text_list;
struct pdf_object_array;
struct pdf_object_dictionary;

class pdf_sigfield {
 public:
  explicit pdf_sigfield(pdf_object_dictionary* field_dict = nullptr) : dict_(field_dict) {}

  pdf_object_dictionary* get_field_dict() const { return dict_; }
  vl_widestring get_full_name() const;
  // left, right, bottom, top with left <= right and bottom <= top.
  void get_rect(float& left, float& right, float& bottom, float& top) const;
  int32_t get_page_index(pdf_document* document) const;
  pdf_formfield* get_reviewed_field(pdf_interform* form) const;
  bool is_fake_field() const;
  void set_fake_field();

  // Locks.
  bool get_lock(vl_bytestring& action, pdf_text_list& names) const;
  // Empty action removes "Lock"; "All" writes no "Fields".
  void set_lock(pdf_document* document, const vl_bytestring& action, const pdf_text_list& names);
  void get_lock_fields(pdf_interform* form, pdf_text_list& names) const;
  vl_widestring get_lock_fields_text(pdf_interform* form) const;
  // Makes every locked field read-only; names already read-only are appended
  // to previously_read_only.
  void lock_fields(pdf_interform* form, pdf_text_list& previously_read_only) const;
  // Makes every locked field editable unless "PrevReadonly" names it.
  void restore_locked_fields(pdf_interform* form) const;
  // The same with the names to leave read-only given by the caller.
  void restore_locked_fields(pdf_interform* form, const pdf_text_list& keep_read_only) const;
  bool get_prev_readonly(pdf_text_list& names) const;
  void set_prev_readonly(const pdf_text_list& names);

  // Signature value ("V").
  pdf_object_dictionary* get_signature_dict() const;
  pdf_object_array* get_byte_range() const;
  vl_widestring get_signer_name() const;
  vl_widestring get_reason() const;
  vl_widestring get_location() const;
  vl_widestring get_contact_info() const;
  vl_widestring get_user_id() const;
  vl_widestring get_user_name() const;
  // The current local time overwritten by what "M" gives.
  pdf_datetime get_signing_datetime() const;
  // "2024-01-02 03:04:05+08:00"; empty without "M".
  vl_widestring get_signing_time() const;
  void set_signing_time(const vl_bytestring& pdf_date);
  bool is_signed() const;
  bool has_doc_mdp() const;
  // Fields locked by the first signature reference's parameters.
  void get_signed_lock_fields(pdf_interform* form, pdf_text_list& names) const;
  // The caller's form: a field dictionary given apart from the view.
  static void get_signed_lock_fields(pdf_object_dictionary* field_dict, pdf_interform* form,
                                     pdf_text_list& names);
  bool is_field_locked(const vl_widestring& full_name) const;

 private:
  pdf_object_dictionary* dict_;
};

// The document metadata value "RZBH"; empty for a null document.
vl_widestring pdf_get_rzbh(pdf_document* document);
