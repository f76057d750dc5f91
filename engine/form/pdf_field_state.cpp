/*
 * Keeps the last recorded value of each form field, with its reason, user and date, in a
 * dictionary reached from the document's information dictionary. Both lookups take the same path:
 * get_info finds the information dictionary, key_of turns the full name into a key, and the entry
 * under that key in "FieldStates" is the result. The reading path creates nothing, while the
 * writing path makes whichever level is missing on the way down. The extra-field accessors at the
 * end are separate and read straight from the dictionary they were given.
 */
#include "engine/form/pdf_field_state.h"

#include "engine/base/vl_md5.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"

namespace {

bool set_text(pdf_object_dictionary* dict, const char* key, const vl_widestring& text) {
  return pdf_object_dictionary::set_at(dict, key, pdf_object_string::create_from_unicode(text.view()));
}

}  // namespace

// The lock is held from the numbering until return. An object number of 0 means the document did
// not take the dictionary, so it still belongs to this function and is destroyed here; after
// success the caller must not destroy it.
pdf_object_dictionary* pdf_new_indirect_dictionary(pdf_document* document) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  vl_lock_guard guard(document->get_lock());
  if (document->add_indirect_object(dict) == 0) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  return dict;
}

pdf_object_dictionary* pdf_field_states::get_info(pdf_document* document, bool create) {
  if (!document) return nullptr;
  if (pdf_object_dictionary* info = document->get_info()) return info;
  // The document caches the information dictionary it found when it was
  // opened; one made later is named by the trailer and recorded with the
  // document too (a save that keeps only what the document reaches would
  // otherwise drop it and leave the trailer naming a missing object).
  pdf_parser* parser = document->get_parser();
  pdf_object_dictionary* trailer = parser ? parser->get_trailer() : nullptr;
  if (pdf_object_dictionary* info = pdf_object::get_dict(pdf_object_dictionary::get_element(trailer, "Info"))) {
    // A dictionary written directly into the trailer has object number 0. It is returned all the
    // same but not recorded with the document, which is only told of numbered ones.
    if (info->objnum != 0) document->set_info(info);
    return info;
  }
  // Without a trailer nothing could name a new dictionary, so none is made even when create is
  // set.
  if (!create || !trailer) return nullptr;
  // Without an information dictionary every mark and recorded value would be
  // dropped: make one.
  pdf_object_dictionary* info = pdf_new_indirect_dictionary(document);
  if (!info) return nullptr;
  // The trailer has to name the dictionary before the document is told of it; if that fails, the
  // document keeps no record of one.
  if (!pdf_object_dictionary::set_at_reference(trailer, "Info", document, info->objnum)) return nullptr;
  document->set_info(info);
  return info;
}

vl_bytestring pdf_field_states::key_of(const vl_widestring& full_name) {
  vl_bytestring key;
  // A failed digest gives an empty key, which both callers test for before they touch
  // "FieldStates".
  if (!vl_md5_hex(key, full_name.to_utf8())) return vl_bytestring();
  return key;
}

pdf_object_dictionary* pdf_field_states::find_entry(pdf_document* document, const vl_widestring& full_name) {
  if (full_name.is_empty()) return nullptr;
  pdf_object_dictionary* info = get_info(document, false);
  pdf_object_dictionary* states =
      pdf_object::get_dict(pdf_object_dictionary::get_element(info, "FieldStates"));
  if (!states) return nullptr;
  vl_bytestring key = key_of(full_name);
  return key.is_empty() ? nullptr
                        : pdf_object::get_dict(pdf_object_dictionary::get_element(states, key.view()));
}

pdf_object_dictionary* pdf_field_states::get_or_create_entry(pdf_document* document, const vl_widestring& full_name) {
  if (full_name.is_empty()) return nullptr;
  pdf_object_dictionary* info = get_info(document, true);
  if (!info) return nullptr;
  // Computed before "FieldStates" is made, so that a failed digest does not leave an empty
  // dictionary behind.
  vl_bytestring key = key_of(full_name);
  if (key.is_empty()) return nullptr;
  pdf_object_dictionary* states =
      pdf_object::get_dict(pdf_object_dictionary::get_element(info, "FieldStates"));
  if (!states) {
    states = pdf_new_indirect_dictionary(document);
    if (!states || !pdf_object_dictionary::set_at_reference(info, "FieldStates", document, states->objnum))
      return nullptr;
  }
  pdf_object_dictionary* entry = pdf_object::get_dict(pdf_object_dictionary::get_element(states, key.view()));
  if (!entry) {
    entry = pdf_new_dictionary();
    if (!entry) return nullptr;
    // "Name" goes in while the entry is still unattached and can simply be destroyed on failure.
    // It is also the only readable trace of the field, since the digest used as key cannot be
    // turned back into a name.
    if (!set_text(entry, "Name", full_name)) {
      pdf_object::destroy(entry);
      return nullptr;
    }
    if (!pdf_object_dictionary::set_at(states, key.view(), entry)) return nullptr;
  }
  return entry;
}

bool pdf_field_states::write_value(pdf_document* document, const pdf_field_state& state) {
  pdf_object_dictionary* entry = get_or_create_entry(document, state.full_name);
  if (!entry) return false;
  // Any nonzero handwriting is stored as true. The date is written as a byte string, the other
  // texts through set_text as Unicode strings.
  return set_text(entry, "Value", state.value) &&
         pdf_object_dictionary::set_at_boolean(entry, "HW", state.handwriting != 0) &&
         pdf_object_dictionary::set_at_string(entry, "LastModified", state.last_modified) &&
         set_text(entry, "Reason", state.reason) && set_text(entry, "UserID", state.user_id) &&
         set_text(entry, "UserName", state.user_name) && set_text(entry, "ValueParams", state.value_params);
}

// Each accessor reads the dictionary anew and caches nothing, so it must outlive this view.
vl_widestring pdf_extra_field::get_name() const { return pdf_private_dict::get_text(dict_, "Name"); }
vl_widestring pdf_extra_field::get_alt_name() const { return pdf_private_dict::get_text(dict_, "AltName"); }
vl_bytestring pdf_extra_field::get_field_type() const { return pdf_object_dictionary::get_string(dict_, "FieldType"); }
vl_widestring pdf_extra_field::get_ds() const { return pdf_private_dict::get_text(dict_, "DS"); }
vl_widestring pdf_extra_field::get_code_name() const { return pdf_private_dict::get_text(dict_, "CodeName"); }
vl_widestring pdf_extra_field::get_ds_name() const { return pdf_private_dict::get_ds_name(dict_); }
void pdf_extra_field::get_code_list(pdf_text_list& codes, pdf_text_list& titles) const {
  pdf_private_dict::get_code_list(dict_, codes, titles);
}
