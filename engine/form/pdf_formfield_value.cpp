// Reading, writing and resetting a field's value ("V", "DV", "RV"), kind by
// kind. Every change is offered to the form's sink first.
#include "engine/form/pdf_formfield.h"

#include "engine/form/pdf_form_notify.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Numbers are turned into text from their digits, so a "V" of 5 reads as "5"; null gives an empty
// text.
vl_widestring text_of(const pdf_object* object) {
  if (!object) return vl_widestring();
  if (object->type == pdf_type_number) {
    vl_bytestring digits = pdf_object::get_string(object);
    return vl_widestring::from_ascii(digits.c_str(), digits.get_length());
  }
  return pdf_object::get_unicode_text(object);
}

// The name a file-select field shows: only for a specification that carries
// an embedded file with its parameters.
vl_widestring file_name_of(const pdf_object_dictionary* file_spec) {
  if (!file_spec || !pdf_filespec::find_embedded_stream(file_spec) || !pdf_filespec::get_params(file_spec))
    return vl_widestring();
  return pdf_filespec::get_file_name_of(file_spec);
}

pdf_form_notify* sink_of(const pdf_formfield* field) {
  pdf_interform* form = field->get_interform();
  return form ? form->get_notify() : nullptr;
}

// Stores an object as the dictionary's own entry: indirect ones by reference.
bool store_own(pdf_object_dictionary* dict, const char* key, pdf_object* value, pdf_indirect_objects* holder) {
  if (value && value->objnum != 0) {
    if (!holder) return false;
    return pdf_object_dictionary::set_at_reference(dict, key, holder, value->objnum);
  }
  return pdf_object_dictionary::set_at(dict, key, value);
}

// The field's own key becomes a deep copy of the source, or is removed.
// What the source reaches more than once is copied once, as a new object of
// the document.
// False when memory runs out (the key is then as it was).
bool copy_own(pdf_object_dictionary* dict, const char* key, const pdf_object* source, pdf_indirect_objects* document) {
  if (!source) {
    (void)pdf_object_dictionary::remove_at(dict, key);
    return true;
  }
  pdf_object* copy = pdf_object::clone(source, true, document);
  return copy && pdf_object_dictionary::set_at(dict, key, copy);
}

}  // namespace

// Looks the value up with inheritance and falls back step by step: a rich text field tries "RV",
// then "V", then "DV"; the others start at "V". Asking for the default reads "DV" alone. When
// nothing is found, out is empty.
void pdf_formfield::get_value(vl_widestring& out, bool default_value) const {
  out = vl_widestring();
  if (kind_ == kind_check_box || kind_ == kind_radio_button) {
    out = get_check_value(default_value);
    return;
  }
  const char* key = default_value ? "DV" : (kind_ == kind_rich_text ? "RV" : "V");
  pdf_object* value = get_inheritable_attr(dict_, key, 0);
  if (!default_value && !value) {
    if (kind_ == kind_rich_text) value = get_inheritable_attr(dict_, "V", 0);
    if (!value) value = get_inheritable_attr(dict_, "DV", 0);
  }
  if (!value) return;
  switch (value->type) {
    case pdf_type_string:
    case pdf_type_stream:
      // A handwritten entry is data and not text, so such a field reads as empty.
      if (!has_handwriting_value()) out = pdf_object::get_unicode_text(value);
      return;
    case pdf_type_array:
      // Only the first element counts: an array of "a" and "b" gives "a".
      out = text_of(pdf_object_array::get_element_value(pdf_as_array(value), 0));
      return;
    case pdf_type_dictionary:
      if (kind_ == kind_file_select)
        out = file_name_of(pdf_as_dictionary(value));
      else if (kind_ == kind_signature)
        out = text_of(pdf_object_dictionary::get_element_value(pdf_as_dictionary(value), "Name"));
      return;
    default: return;
  }
}

pdf_object* pdf_formfield::get_value_object() const { return pdf_object_dictionary::get_element_value(dict_, "V"); }

pdf_object* pdf_formfield::get_default_value_object() const {
  return pdf_object_dictionary::get_element_value(dict_, "DV");
}

// Inherited values are not looked at. An empty string or name counts as empty, but an object of
// another type does not, even an array without elements.
bool pdf_formfield::is_own_value_empty() const {
  pdf_object* value = get_value_object();
  if (!value) return true;
  if (value->type == pdf_type_string || value->type == pdf_type_name)
    return pdf_object::get_string(value).is_empty();
  return false;
}

// Copies the value keys to the other dictionaries from which this field's widgets take their
// values, so that they agree with dict_. With fewer than two controls there is nothing to share.
void pdf_formfield::share_value_keys() {
  if (!dict_ || controls_.get_size() < 2) return;
  vl_array<pdf_object_dictionary*> others;
  for (pdf_formcontrol* control : controls_) {
    pdf_object_dictionary* holder = control ? control->get_widget() : nullptr;
    // A widget inherits from itself when it is named, else from its parent.
    if (holder && holder != dict_ && !pdf_object_dictionary::key_exist(holder, "T"))
      holder = pdf_object_dictionary::get_dict(holder, "Parent");
    if (!holder || holder == dict_) continue;
    bool known = false;
    for (pdf_object_dictionary* other : others) known = known || other == holder;
    // When memory runs out, this returns before a dictionary has been touched, so the values are
    // not shared with only some of them.
    if (!known && !others.add(holder)) return;
  }
  for (pdf_object_dictionary* other : others) {
    for (const char* key : {"V", "DV", "I", "RV"}) {
      pdf_object* own = pdf_object_dictionary::get_element(dict_, key);
      pdf_object* theirs = pdf_object_dictionary::get_element(other, key);
      // A missing key is passed on too: after "V" is cleared here, an old "V" left in another
      // dictionary would still be read there.
      if (!own) {
        if (theirs) (void)pdf_object_dictionary::remove_at(other, key);
        continue;
      }
      if (theirs && pdf_object::is_identical(own, theirs)) continue;
      if (pdf_object* copy = pdf_object::clone(own, false)) (void)pdf_object_dictionary::set_at(other, key, copy);
    }
  }
}

// With notify false the sink is neither asked nor told. With no_refresh the appearances stay as
// they are and the result is still set_done. set_done_appearance_stale differs from set_refused:
// the value went through and only the drawing is old.
pdf_formfield::set_result pdf_formfield::set_value(const vl_widestring& text, bool default_value, bool notify,
                                                   bool no_refresh) {
  if (!dict_) return set_refused;
  pdf_form_notify* sink = notify ? sink_of(this) : nullptr;
  switch (kind_) {
    case kind_check_box:
    case kind_radio_button: return set_check_value(text, default_value, notify) ? set_done : set_refused;
    case kind_file_select: return set_refused;
    case kind_text:
    case kind_rich_text:
    case kind_combo_box: {
      // The sink may rewrite the value; what it leaves is stored.
      vl_widestring value = text;
      if (sink && sink->before_value_change(this, value) < 0) return set_refused;
      // Looked up after the sink has answered, since the option must match the text that is stored
      // and not the one asked for.
      const int32_t option = find_option_value(value);
      if (!pdf_object_dictionary::set_at(dict_, default_value ? "DV" : "V",
                                         pdf_object_string::create_from_unicode(value.view())))
        return set_refused;
      // A free text that is no option has no index; "I" would otherwise go on pointing at the
      // former option.
      if (option < 0) {
        (void)pdf_object_dictionary::remove_at(dict_, "I");
      } else if (default_value) {
        set_default_selected_item(option);
      } else {
        (void)clear_selection(false);
        (void)set_item_selection(option, true, false);
      }
      if (sink) (void)sink->after_value_change(this);
      if (form_) form_->set_changed();
      break;
    }
    case kind_list_box: {
      int32_t option = find_option_value(text);
      // A list box takes nothing but its options, so a text matching none is refused before the
      // sink hears of it.
      if (option < 0) return set_refused;
      // set_refused also stands for "no change" here: the option asked for is the default already.
      if (default_value && option == get_default_selected_item()) return set_refused;
      vl_widestring value = text;
      if (sink && sink->before_selection_change(this, value) < 0) return set_refused;
      // A rewritten value selects its own option; one that is no option is refused.
      if (!value.equal(text.view())) {
        option = find_option_value(value);
        if (option < 0) return set_refused;
      }
      if (default_value) {
        set_default_selected_item(option);
      } else {
        (void)clear_selection(false);
        (void)set_item_selection(option, true, false);
      }
      if (sink) (void)sink->after_selection_change(this);
      if (form_) form_->set_changed();
      break;
    }
    default: break;
  }
  share_value_keys();
  if (!no_refresh && !update_appearances()) return set_done_appearance_stale;
  return set_done;
}

// The value is handed over: a refusal by the sink, or a field without a dictionary, releases it
// here, so the caller must not release it again. The sink gets an empty text, and what it writes
// there is ignored.
bool pdf_formfield::set_value_object(pdf_object* value) {
  pdf_form_notify* sink = sink_of(this);
  vl_widestring proposed;
  if (!dict_ || (sink && sink->before_value_change(this, proposed) < 0)) {
    pdf_object::release(value);
    return false;
  }
  if (!store_own(dict_, "V", value, form_ ? form_->get_document() : nullptr)) return false;
  share_value_keys();
  if (sink) (void)sink->after_value_change(this);
  if (form_) form_->set_changed();
  (void)update_appearances();
  return true;
}

void pdf_formfield::set_rich_text_value(const vl_widestring& text) {
  if (!dict_) return;
  if (pdf_object_dictionary::set_at(dict_, "RV", pdf_object_string::create_from_unicode(text.view())) && form_)
    form_->set_changed();
}

// Puts the default back. The check and choice kinds do so without comparing first. The other kinds
// return false when the value in effect already equals the default, as they do when the sink
// refuses or a copy fails.
bool pdf_formfield::reset_field() {
  if (!dict_) return false;
  pdf_form_notify* sink = sink_of(this);
  switch (kind_) {
    case kind_check_box:
    case kind_radio_button: {
      vl_bytestring saved;
      // Recorded before the loop changes the controls, because the sink is given the former status
      // once the reset is done.
      save_checked_status(saved);
      for (int32_t i = 0; i < controls_.get_size(); ++i) {
        pdf_formcontrol* control = controls_[i];
        if (control) (void)check_control(i, control->is_default_checked(), false);
      }
      if (sink) (void)sink->after_checked_status_change(this, saved);
      return true;
    }
    case kind_list_box:
    case kind_combo_box: {
      const bool list = kind_ == kind_list_box;
      const int32_t default_option = get_default_selected_item();
      // Without a default option the field ends with nothing selected, and the sink is asked with
      // an empty text.
      vl_widestring text = default_option >= 0 ? get_option_text(default_option, 1) : vl_widestring();
      // Asked before the selection is cleared, so that a refusal leaves the
      // field as it was.
      if (sink && (list ? sink->before_selection_change(this, text) : sink->before_value_change(this, text)) < 0)
        return false;
      (void)clear_selection(false);
      if (default_option >= 0) (void)set_item_selection(default_option, true, false);
      if (sink) (void)(list ? sink->after_selection_change(this) : sink->after_value_change(this));
      return true;
    }
    default: break;
  }
  // Inherited entries count, as the question is whether the value in effect differs from the
  // default in effect.
  pdf_object* dv = get_inheritable_attr(dict_, "DV", 0);
  pdf_object* v = get_inheritable_attr(dict_, "V", 0);
  const bool has_rv = get_inheritable_attr(dict_, "RV", 0) != nullptr;
  vl_widestring text;
  if (kind_ == kind_file_select) {
    // Files are compared as whole objects and not by name, since two specifications may share a
    // file name.
    const bool same = (!v && !dv) || (v && dv && pdf_object::is_identical(v, dv));
    if (!has_rv && same) return false;
    text = file_name_of(pdf_as_dictionary(dv));
  } else {
    text = text_of(dv);
    // Compared as text, so a string "5" and a number 5 are the same and nothing is reset. With an
    // "RV" the reset goes on regardless, since the rich text may differ from the default even
    // where "V" does not.
    if (!has_rv && text.equal(text_of(v).view())) return false;
  }
  if (sink && sink->before_value_change(this, text) < 0) return false;
  pdf_indirect_objects* document = form_ ? form_->get_document() : nullptr;
  // "V" gets a copy of its own: if both keys held one object, a later change of the value would
  // alter the default too.
  if (!copy_own(dict_, "V", dv, document)) return false;
  // "RV" takes the default only where a rich text was in effect. Without a default the field's own
  // "RV" goes away, or get_value would still return the old text.
  if (dv && has_rv) {
    if (!copy_own(dict_, "RV", dv, document)) return false;
  } else if (!dv) {
    (void)pdf_object_dictionary::remove_at(dict_, "RV");
  }
  share_value_keys();
  if (sink) (void)sink->after_value_change(this);
  if (form_) form_->set_changed();
  return true;
}
