/*
 * Works on a signature field's dictionary, covering the lock that names the fields to freeze, the
 * signature value under "V", and the private entries under "Tabula". Lock actions are expanded
 * into field names against the form; those names drive both making fields read-only and undoing
 * it. The names of fields that were read-only beforehand can be kept in the signature value, so
 * that a later restore leaves them alone. A separate set of queries reads the locks recorded in
 * the signature's own references. Dictionaries are looked up anew on each call, so changes to them
 * show at once.
 */
#include "engine/form/pdf_sigfield.h"

#include "engine/base/vl_lock.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_metadata.h"
#include "engine/pdf/pdf_object.h"

namespace {

vl_widestring text_at(const pdf_object_dictionary* dict, const char* key) {
  return pdf_object::get_unicode_text(pdf_object_dictionary::get_element_value(dict, key));
}

// The names as an array of text strings under key; nothing changes when
// memory runs out.
void set_text_array(pdf_object_dictionary* dict, const char* key, const pdf_text_list& names) {
  pdf_object_array* list = pdf_new_array();
  if (!list) return;
  for (int32_t i = 0; i < names.get_size(); ++i) {
    if (!pdf_object_array::add_object(list, pdf_object_string::create_from_unicode(names.get_at(i).view()))) {
      pdf_object::release(list);
      return;
    }
  }
  (void)pdf_object_dictionary::set_at(dict, key, list);
}

bool list_has(const pdf_text_list& list, const vl_widestring& name) {
  // Names are compared whole and one by one, so excluding m names from a form of n fields takes up
  // to n times m comparisons.
  for (int32_t i = 0; i < list.get_size(); ++i)
    if (list.get_at(i).equal(name.view())) return true;
  return false;
}

// Full names of every field of the form in tree order, as deep as the
// loader goes; when memory runs out, those of the fields gathered so far.
template <typename Visit>
void for_each_field_name(pdf_interform* form, Visit&& visit) {
  if (!form) return;
  pdf_field_list fields;
  (void)form->collect_fields(fields);
  for (int32_t i = 0; i < fields.get_size(); ++i) visit(fields[i]->get_full_name());
}

// The names an action with its "Fields" array locks.
void names_locked_by(const pdf_object_dictionary* params, pdf_interform* form, pdf_text_list& names) {
  if (!params) return;
  const vl_bytestring action = pdf_object_dictionary::get_string(params, "Action");
  pdf_object_array* fields = pdf_object_dictionary::get_array(params, "Fields");
  pdf_text_list listed;
  for (int32_t i = 0; i < pdf_object_array::get_count(fields); ++i)
    (void)listed.add(pdf_object::get_unicode_text(pdf_object_array::get_element_value(fields, i)));
  // For a form with fields a, b and c and "Fields" holding b, "All" yields a, b, c, "Include"
  // yields b and "Exclude" yields a, c. A missing or different action adds nothing. Names are
  // appended, so the caller's list keeps what it already had.
  if (action.view() == vl_bytestring_view("All")) {
    for_each_field_name(form, [&names](const vl_widestring& name) { (void)names.add(name); });
  } else if (action.view() == vl_bytestring_view("Include")) {
    // Listed names are taken as they are, without checking that the form has them. Empty ones are
    // dropped because an empty name would resolve to the first field of the form.
    for (int32_t i = 0; i < listed.get_size(); ++i)
      if (!listed.get_at(i).is_empty()) (void)names.add(listed.get_at(i));
  } else if (action.view() == vl_bytestring_view("Exclude")) {
    for_each_field_name(form, [&](const vl_widestring& name) {
      if (!list_has(listed, name)) (void)names.add(name);
    });
  }
}

// The field registered under a name; for a node without field the first
// field below it, for an empty name the first field of the form.
pdf_formfield* field_named(pdf_interform* form, const vl_widestring& name) {
  return form ? form->get_field(0, name) : nullptr;
}

}  // namespace

vl_widestring pdf_sigfield::get_full_name() const { return pdf_formfield::get_full_name(dict_); }

void pdf_sigfield::get_rect(float& left, float& right, float& bottom, float& top) const {
  // The outputs are zeroed first, so a missing array or one without exactly four entries gives an
  // empty rectangle at the origin.
  left = right = bottom = top = 0;
  pdf_object_array* rect = pdf_object_dictionary::get_array(dict_, "Rect");
  if (pdf_object_array::get_count(rect) != 4) return;
  const float x0 = pdf_object_array::get_number(rect, 0), y0 = pdf_object_array::get_number(rect, 1);
  const float x1 = pdf_object_array::get_number(rect, 2), y1 = pdf_object_array::get_number(rect, 3);
  // The two corners may come in either order: [100 700 50 720] gives left 50, right 100, bottom
  // 700, top 720.
  left = x0 < x1 ? x0 : x1;
  right = x0 < x1 ? x1 : x0;
  bottom = y0 < y1 ? y0 : y1;
  top = y0 < y1 ? y1 : y0;
}

int32_t pdf_sigfield::get_page_index(pdf_document* document) const {
  pdf_object_dictionary* page = pdf_as_dictionary(pdf_object_dictionary::get_element_value(dict_, "P"));
  // The page is looked up by object number, so a page dictionary with number 0 cannot be found and
  // gives -1.
  if (!document || !page || page->objnum == 0) return -1;
  return document->get_page_index(page->objnum);
}

pdf_formfield* pdf_sigfield::get_reviewed_field(pdf_interform* form) const {
  pdf_object_dictionary* own = pdf_object::get_dict(pdf_object_dictionary::get_element(dict_, "Tabula"));
  // The reviewed field is found by its dictionary, not by name, so the result is one of the form's
  // own field objects or null.
  pdf_object_dictionary* reviewed = pdf_as_dictionary(pdf_object_dictionary::get_element_value(own, "REVIEW"));
  return form && reviewed ? form->get_field_by_dict(reviewed) : nullptr;
}

bool pdf_sigfield::is_fake_field() const {
  return pdf_private_dict::get_flag(pdf_object::get_dict(pdf_object_dictionary::get_element(dict_, "Tabula")),
                                    "FakeField");
}

void pdf_sigfield::set_fake_field() {
  if (!dict_) return;
  pdf_object_dictionary* own = pdf_object::get_dict(pdf_object_dictionary::get_element(dict_, "Tabula"));
  // An existing private dictionary is reused so that its other keys survive; a new one is attached
  // before the flag is written into it.
  if (!own) {
    own = pdf_new_dictionary();
    if (!own || !pdf_object_dictionary::set_at(dict_, "Tabula", own)) return;
  }
  (void)pdf_object_dictionary::set_at_boolean(own, "FakeField", true);
}

// ---- locks -----------------------------------------------------------------------------

bool pdf_sigfield::get_lock(vl_bytestring& action, pdf_text_list& names) const {
  // Gives the lock as written, without expanding the action; get_lock_fields() does that. Without
  // a lock both outputs stay untouched, and otherwise names are appended.
  pdf_object_dictionary* lock = pdf_object::get_dict(pdf_object_dictionary::get_element(dict_, "Lock"));
  if (!lock) return false;
  action = pdf_object_dictionary::get_string(lock, "Action");
  pdf_object_array* fields = pdf_object_dictionary::get_array(lock, "Fields");
  for (int32_t i = 0; i < pdf_object_array::get_count(fields); ++i)
    (void)names.add(pdf_object::get_unicode_text(pdf_object_array::get_element_value(fields, i)));
  return true;
}

void pdf_sigfield::set_lock(pdf_document* document, const vl_bytestring& action, const pdf_text_list& names) {
  if (!dict_) return;
  // An empty action means no lock at all, so the whole entry goes and names is ignored.
  if (action.is_empty()) {
    (void)pdf_object_dictionary::remove_at(dict_, "Lock");
    return;
  }
  // An existing lock is edited in place, which keeps its other keys and, if it is an indirect
  // object, its object number.
  pdf_object_dictionary* lock = pdf_as_dictionary(pdf_object_dictionary::get_element_value(dict_, "Lock"));
  if (!lock) {
    lock = pdf_new_dictionary();
    if (!lock) return;
    uint32_t number = 0;
    // With a document the new lock becomes an indirect object and the field holds a reference to
    // it; without one it is stored directly in the field. The document's lock is held only while
    // the object is registered.
    if (document) {
      vl_lock_guard guard(document->get_lock());
      number = document->add_indirect_object(lock);
    }
    // A document that returned number 0 takes neither path: stored is false and the field gets no
    // "Lock" entry.
    const bool stored = number ? pdf_object_dictionary::set_at_reference(dict_, "Lock", document, number)
                               : document == nullptr && pdf_object_dictionary::set_at(dict_, "Lock", lock);
    if (!stored) {
      // With number 0 the document did not take the object, so it is destroyed here. After a
      // successful registration it must not be, since the document then holds it.
      if (document && !number) pdf_object::destroy(lock);
      return;
    }
  }
  (void)pdf_object_dictionary::set_at_name(lock, "Type", vl_bytestring(vl_bytestring_view("SigFieldLock")));
  (void)pdf_object_dictionary::set_at_name(lock, "Action", action);
  // "All" needs no names, so a list left from an earlier "Include" or "Exclude" is removed.
  if (action.view() == vl_bytestring_view("All")) {
    (void)pdf_object_dictionary::remove_at(lock, "Fields");
    return;
  }
  set_text_array(lock, "Fields", names);
}

void pdf_sigfield::get_lock_fields(pdf_interform* form, pdf_text_list& names) const {
  // Expansion uses the form as it is now, so for "All" and "Exclude" the result changes when
  // fields are added or removed.
  names_locked_by(pdf_object::get_dict(pdf_object_dictionary::get_element(dict_, "Lock")), form, names);
}

vl_widestring pdf_sigfield::get_lock_fields_text(pdf_interform* form) const {
  pdf_text_list names;
  get_lock_fields(form, names);
  vl_widestring text;
  for (int32_t i = 0; i < names.get_size(); ++i) {
    // The separator goes before each name but the first, so a and b give "a,b" and an empty list
    // gives an empty text.
    if (i) text += u",";
    text += names.get_at(i).view();
  }
  return text;
}

void pdf_sigfield::lock_fields(pdf_interform* form, pdf_text_list& previously_read_only) const {
  pdf_text_list names;
  get_lock_fields(form, names);
  for (int32_t i = 0; i < names.get_size(); ++i) {
    const vl_widestring name = names.get_at(i);
    pdf_formfield* field = field_named(form, name);
    if (!field) continue;
    // Bit 0 of the field flags is the read-only bit. With a writable and b already read-only, a is
    // switched and b is only reported; passing that report to restore_locked_fields() then frees a
    // and leaves b read-only.
    if (field->get_field_flags() & 0x1u)
      (void)previously_read_only.add(name);
    else
      field->set_read_only(true);
  }
}

void pdf_sigfield::restore_locked_fields(pdf_interform* form) const {
  // The list of names to keep is read from the signature value, so this has to run while "V" is
  // still in place; with no stored list, all the fields found for the lock become writable.
  pdf_text_list keep;
  (void)get_prev_readonly(keep);
  restore_locked_fields(form, keep);
}

void pdf_sigfield::restore_locked_fields(pdf_interform* form, const pdf_text_list& keep_read_only) const {
  // The names are worked out again from the current lock, not remembered from lock_fields(), so
  // the lock has to be unchanged for the same fields to be freed.
  pdf_text_list names;
  get_lock_fields(form, names);
  for (int32_t i = 0; i < names.get_size(); ++i) {
    const vl_widestring name = names.get_at(i);
    if (list_has(keep_read_only, name)) continue;
    if (pdf_formfield* field = field_named(form, name)) field->set_read_only(false);
  }
}

bool pdf_sigfield::get_prev_readonly(pdf_text_list& names) const {
  pdf_object_array* list = pdf_object_dictionary::get_array(get_signature_dict(), "PrevReadonly");
  // False means that no list was stored; a stored but empty list returns true and adds nothing.
  if (!list) return false;
  for (int32_t i = 0; i < pdf_object_array::get_count(list); ++i)
    (void)names.add(pdf_object::get_unicode_text(pdf_object_array::get_element_value(list, i)));
  return true;
}

void pdf_sigfield::set_prev_readonly(const pdf_text_list& names) {
  pdf_object_dictionary* value = get_signature_dict();
  // The list lives in the signature value, so "V" must already hold a dictionary when this is
  // called; otherwise nothing is kept.
  if (!value) return;
  set_text_array(value, "PrevReadonly", names);
}

// ---- signature value -------------------------------------------------------------------

pdf_object_dictionary* pdf_sigfield::get_signature_dict() const {
  // Null when the field has no value dictionary. The readers below pass that on to the dictionary
  // lookups, while the setters test for it first.
  return pdf_object::get_dict(pdf_object_dictionary::get_element(dict_, "V"));
}

pdf_object_array* pdf_sigfield::get_byte_range() const {
  return pdf_as_array(pdf_object_dictionary::get_element_value(get_signature_dict(), "ByteRange"));
}

vl_widestring pdf_sigfield::get_signer_name() const { return text_at(get_signature_dict(), "Name"); }
vl_widestring pdf_sigfield::get_reason() const { return text_at(get_signature_dict(), "Reason"); }
vl_widestring pdf_sigfield::get_location() const { return text_at(get_signature_dict(), "Location"); }
vl_widestring pdf_sigfield::get_contact_info() const { return text_at(get_signature_dict(), "ContactInfo"); }

vl_widestring pdf_sigfield::get_user_id() const {
  // This "Tabula" belongs to the signature value and is separate from the one on the field that
  // holds the fake-field flag.
  return text_at(pdf_object::get_dict(pdf_object_dictionary::get_element(get_signature_dict(), "Tabula")),
                 "UserID");
}

vl_widestring pdf_sigfield::get_user_name() const {
  return text_at(pdf_object::get_dict(pdf_object_dictionary::get_element(get_signature_dict(), "Tabula")),
                 "UserName");
}

pdf_datetime pdf_sigfield::get_signing_datetime() const {
  pdf_datetime when;
  // Starts from the current time, which is what a signature without an "M" entry returns. Callers
  // that must tell a missing date apart use get_signing_time().
  when.set_now();
  const vl_bytestring m = pdf_object_dictionary::get_string(get_signature_dict(), "M");
  if (!m.is_empty()) when.parse(m.view());
  return when;
}

vl_widestring pdf_sigfield::get_signing_time() const {
  const vl_bytestring m = pdf_object_dictionary::get_string(get_signature_dict(), "M");
  // Checked before formatting, because get_signing_datetime() would otherwise supply the current
  // time as if it were the signing time.
  if (m.is_empty()) return vl_widestring();
  const vl_bytestring text = get_signing_datetime().to_readable_string();
  return vl_widestring::from_ascii(text.c_str(), text.get_length());
}

void pdf_sigfield::set_signing_time(const vl_bytestring& pdf_date) {
  if (pdf_object_dictionary* value = get_signature_dict()) (void)pdf_object_dictionary::set_at_string(value, "M", pdf_date);
}

bool pdf_sigfield::is_signed() const {
  pdf_object_dictionary* value = get_signature_dict();
  pdf_object* contents = pdf_object_dictionary::get_element_value(value, "Contents");
  // A value dictionary alone does not count as signed: it needs a byte range array as well as a
  // non-empty "Contents" string. Only their presence is tested here; no digest is computed.
  return get_byte_range() && contents && contents->type == pdf_type_string &&
         !pdf_object::get_string(contents).is_empty();
}

bool pdf_sigfield::has_doc_mdp() const {
  pdf_object_array* references = pdf_object_dictionary::get_array(get_signature_dict(), "Reference");
  for (int32_t i = 0; i < pdf_object_array::get_count(references); ++i) {
    pdf_object_dictionary* reference = pdf_object::get_dict(pdf_object_array::get_element(references, i));
    // One matching reference at any position is enough, whatever its parameters say.
    if (pdf_object_dictionary::get_string(reference, "TransformMethod").view() == vl_bytestring_view("DocMDP"))
      return true;
  }
  return false;
}

void pdf_sigfield::get_signed_lock_fields(pdf_interform* form, pdf_text_list& names) const {
  pdf_object_array* references = pdf_object_dictionary::get_array(get_signature_dict(), "Reference");
  // Only the first reference is expanded, unlike is_field_locked(), which goes through them all.
  pdf_object_dictionary* first = pdf_object::get_dict(pdf_object_array::get_element(references, 0));
  names_locked_by(pdf_object::get_dict(pdf_object_dictionary::get_element(first, "TransformParams")), form,
                  names);
}

void pdf_sigfield::get_signed_lock_fields(pdf_object_dictionary* field_dict, pdf_interform* form,
                                          pdf_text_list& names) {
  // A temporary field object wraps the dictionary, so callers without a pdf_sigfield get the same
  // result.
  pdf_sigfield(field_dict).get_signed_lock_fields(form, names);
}

bool pdf_sigfield::is_field_locked(const vl_widestring& full_name) const {
  pdf_object_array* references = pdf_object_dictionary::get_array(get_signature_dict(), "Reference");
  for (int32_t i = 0; i < pdf_object_array::get_count(references); ++i) {
    pdf_object_dictionary* reference = pdf_object::get_dict(pdf_object_array::get_element(references, i));
    const vl_bytestring method = pdf_object_dictionary::get_string(reference, "TransformMethod");
    pdf_object_dictionary* params =
        pdf_object::get_dict(pdf_object_dictionary::get_element(reference, "TransformParams"));
    // A reference without a method or parameters locks nothing, and the search goes on with the
    // next one.
    if (method.is_empty() || !params) continue;
    // In DocMDP parameters, "P" 1 permits no changes to the document, so every field counts as
    // locked. This has to come before the DocMDP skip below, or that case would be lost.
    if (pdf_object_dictionary::get_integer(params, "P") == 1) return true;
    // With another "P" value, DocMDP names no particular fields, so there is no action to
    // evaluate.
    if (method.view() == vl_bytestring_view("DocMDP")) continue;
    const vl_bytestring action = pdf_object_dictionary::get_string(params, "Action");
    pdf_object_array* fields = pdf_object_dictionary::get_array(params, "Fields");
    bool listed = false;
    for (int32_t j = 0; j < pdf_object_array::get_count(fields) && !listed; ++j)
      listed = pdf_object::get_unicode_text(pdf_object_array::get_element_value(fields, j)).equal(full_name.view());
    // With "Fields" holding b, "Include" locks b and "Exclude" locks a. A reference that does not
    // lock the name does not settle the matter, since a later one still can.
    if (action.view() == vl_bytestring_view("All")) return true;
    if (action.view() == vl_bytestring_view("Include") && listed) return true;
    if (action.view() == vl_bytestring_view("Exclude") && !listed) return true;
  }
  return false;
}

vl_widestring pdf_get_rzbh(pdf_document* document) {
  vl_widestring text;
  if (!document) return text;
  pdf_metadata metadata;
  metadata.load_from_document(document);
  // A negative result means the lookup failed; text is reset so that nothing written to it by the
  // call is returned.
  if (metadata.get_string("RZBH", text) < 0) text = vl_widestring();
  return text;
}
