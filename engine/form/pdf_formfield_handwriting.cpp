// Handwritten entries (a "V" stream marked "HW", locking the fields of the
// field's lock dictionary like a signature) and file-select values.
#include "engine/form/pdf_formfield.h"

#include "engine/base/vl_lock.h"
#include "engine/form/pdf_form_notify.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

// Reads the field's own "V" only, so a stream inherited from a parent does not count as this
// field's entry.
pdf_object_stream* pdf_formfield::get_value_stream() const {
  return pdf_as_stream(pdf_object_dictionary::get_element_value(dict_, "V"));
}

// "HW" must be a boolean that is true. A number 1 or a missing flag leaves "V" an ordinary stream,
// which get_value then reads as text.
bool pdf_formfield::has_handwriting_value() const {
  pdf_object_stream* stream = get_value_stream();
  pdf_object* flag = stream ? pdf_object_dictionary::get_element_value(stream->dict, "HW") : nullptr;
  return flag && flag->type == pdf_type_boolean && static_cast<pdf_object_boolean*>(flag)->value != 0;
}

vl_bytestring pdf_formfield::get_handwriting_format() const {
  pdf_object_stream* stream = get_value_stream();
  return stream ? pdf_object_dictionary::get_string(stream->dict, "HWFormat") : vl_bytestring();
}

bool pdf_formfield::set_handwriting_value(const vl_bytestring& data, const vl_bytestring& time) {
  pdf_document* document = form_ ? form_->get_document() : nullptr;
  if (!dict_ || !document) return false;
  pdf_sigfield lock_view(dict_);
  const bool had_entry = has_handwriting_value();
  pdf_text_list kept_read_only;
  // The list of the entry being replaced is fetched now, because set_prev_readonly at the end
  // records a new one.
  if (had_entry) (void)lock_view.get_prev_readonly(kept_read_only);

  pdf_object_dictionary* stream_dict = pdf_new_dictionary();
  if (!stream_dict) return false;
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, stream_dict);
  if (!stream) {
    pdf_object::release(stream_dict);
    return false;
  }
  // Ties the dictionary to its stream, so that code given only the dictionary can find the
  // stream's object number.
  stream_dict->parent = stream;
  if (!pdf_object_stream::set_data(stream, data.bytes(), data.get_length(), false) ||
      !pdf_object_dictionary::set_at_boolean(stream_dict, "HW", true) ||
      !pdf_object_dictionary::set_at_name(stream_dict, "HWFormat", vl_bytestring(vl_bytestring_view("Base64")))) {
    // The stream holds stream_dict by now, so releasing the stream alone is enough.
    pdf_object::release(stream);
    return false;
  }
  uint32_t number = 0;
  {
    // The document's lock covers just the call that adds the object; the sink and the appearance
    // update run later without it.
    vl_lock_guard guard(document->get_lock());
    number = document->add_indirect_object(stream);
  }
  if (number == 0) {
    pdf_object::destroy(stream);
    return false;
  }
  pdf_object_reference* reference = pdf_new_reference(document, number);
  if (!reference) return false;
  // A refusal leaves the new stream unreferenced; a full save drops it.
  if (!set_value_object(reference)) return false;
  (void)pdf_object_dictionary::set_at_string(stream_dict, "M", time);
  // The old entry's locks are undone before the new ones are set. Otherwise read_only_before could
  // list fields that only the old entry had locked, and clearing the new entry would leave them
  // read-only.
  if (had_entry) lock_view.restore_locked_fields(form_, kept_read_only);
  pdf_text_list read_only_before;
  lock_view.lock_fields(form_, read_only_before);
  lock_view.set_prev_readonly(read_only_before);
  return true;
}

void pdf_formfield::clear_handwriting_value() {
  if (!dict_) return;
  pdf_form_notify* sink = form_ ? form_->get_notify() : nullptr;
  vl_widestring proposed;
  // The proposed text is empty, as the field is about to lose its value; a negative answer keeps
  // the entry and its locks.
  if (sink && sink->before_value_change(this, proposed) < 0) return;
  // Only an entry locked anything: a value of another form must not unlock
  // fields it never locked.
  if (has_handwriting_value()) pdf_sigfield(dict_).restore_locked_fields(form_);
  (void)pdf_object_dictionary::remove_at(dict_, "V");
  share_value_keys();
  if (sink) (void)sink->after_value_change(this);
  if (form_) form_->set_changed();
  (void)update_appearances();
}

// Null removes the value, a numbered specification is stored as a reference, and a direct one
// becomes the entry itself. A field of another kind releases file_spec and returns false.
bool pdf_formfield::set_file_value(pdf_object_dictionary* file_spec) {
  pdf_document* document = form_ ? form_->get_document() : nullptr;
  if (!dict_ || kind_ != kind_file_select) {
    pdf_object::release(file_spec);
    return false;
  }
  bool stored = false;
  if (!file_spec)
    stored = pdf_object_dictionary::remove_at(dict_, "V");
  else if (file_spec->objnum != 0)
    stored = document && pdf_object_dictionary::set_at_reference(dict_, "V", document, file_spec->objnum);
  else
    stored = pdf_object_dictionary::set_at(dict_, "V", file_spec);
  if (!stored) return false;
  share_value_keys();
  if (form_) form_->set_changed();
  (void)update_appearances();
  return true;
}
