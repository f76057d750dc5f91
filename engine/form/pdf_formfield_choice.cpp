// Options and selection of list and combo boxes: "Opt", "V", "I", "DV" and
// "TI". List boxes report selection changes to the sink, combo boxes value
// changes.
#include "engine/form/pdf_formfield.h"

#include "engine/form/pdf_form_notify.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_object.h"

namespace {

// A "Parent" that is neither a dictionary nor a stream counts as no parent and ends the chain
// here.
pdf_object_dictionary* parent_of(const pdf_object_dictionary* dict) {
  pdf_object* parent = pdf_object::get_direct(pdf_object_dictionary::get_element(dict, "Parent"));
  if (!parent || (parent->type != pdf_type_dictionary && parent->type != pdf_type_stream)) return nullptr;
  return pdf_object::get_dict(parent);
}

// Text of a string or name, decimal text of a number; empty otherwise.
vl_widestring text_of(const pdf_object* object) {
  if (!object) return vl_widestring();
  if (object->type == pdf_type_number) {
    vl_bytestring digits = pdf_object::get_string(object);
    return vl_widestring::from_ascii(digits.c_str(), digits.get_length());
  }
  if (object->type == pdf_type_string || object->type == pdf_type_name) return pdf_object::get_unicode_text(object);
  return vl_widestring();
}

// The new object has no owner yet. A null result is passed on as it is, and place_element turns it
// into a failure.
pdf_object* new_text(const vl_widestring& text) { return pdf_object_string::create_from_unicode(text.view()); }

// Puts a direct object in place of element index (or before it with insert).
bool place_element(pdf_object_array* array, int32_t index, pdf_object* object, bool insert) {
  // The object is taken over in each case, also on failure, so callers can pass a freshly made one
  // without keeping a pointer to it. The index is not checked here; callers bring it into range
  // first.
  if (!array || !object) {
    pdf_object::release(object);
    return false;
  }
  if (insert) {
    void* slot = array->elements.insert_space_at(index, 1);
    if (!slot) {
      pdf_object::release(object);
      return false;
    }
  } else {
    // The old element is released before the new one is stored, so whatever a caller needs from it
    // must have been read by now.
    pdf_object::release(array->elements[index]);
  }
  array->elements[index] = object;
  // The slot is written directly, so the parent link and the modified mark are set by hand.
  object->parent = array;
  pdf_object::set_modified(array);
  return true;
}

// The value the selection is read from: "V", else "I", both inherited.
pdf_object* selection_source(const pdf_object_dictionary* dict) {
  // A "V" that is present hides "I" whatever its type, even when it holds no text.
  if (pdf_object* value = pdf_formfield::get_inheritable_attr(dict, "V", 0)) return value;
  return pdf_formfield::get_inheritable_attr(dict, "I", 0);
}

}  // namespace

// ---- notification ----------------------------------------------------------------------

namespace {
// List boxes: selection calls; every other kind: value calls.
// The selection is stored by index here, so a rewritten text is not used.
bool ask_before(pdf_formfield* field, const vl_widestring& proposed) {
  pdf_interform* form = field->get_interform();
  pdf_form_notify* sink = form ? form->get_notify() : nullptr;
  if (!sink) return true;
  // The sink gets a copy it may rewrite, so the caller's text stays as it was.
  vl_widestring text = proposed;
  const int32_t answer = field->get_kind() == pdf_formfield::kind_list_box ? sink->before_selection_change(field, text)
                                                                          : sink->before_value_change(field, text);
  // Zero counts as consent, just as a positive answer does.
  return answer >= 0;
}
// Runs once the change is stored, so the sink's answer can no longer stop anything and is dropped.
void tell_after(pdf_formfield* field) {
  pdf_interform* form = field->get_interform();
  pdf_form_notify* sink = form ? form->get_notify() : nullptr;
  if (!sink) return;
  if (field->get_kind() == pdf_formfield::kind_list_box)
    (void)sink->after_selection_change(field);
  else
    (void)sink->after_value_change(field);
}
}  // namespace

// ---- options ---------------------------------------------------------------------------

int32_t pdf_formfield::count_options() const {
  return pdf_object_array::get_count(pdf_as_array(get_inheritable_attr(dict_, "Opt", 0)));
}

// An option is either a plain string, which serves as both export value and display text, or an
// array of the two. With "Opt" [(Red) [(g) (Green)]], option 0 gives Red for either sub-index, and
// option 1 gives g for 0 and Green for 1. An entry that is no string gives empty text.
vl_widestring pdf_formfield::get_option_text(int32_t index, int32_t sub_index) const {
  pdf_object_array* opt = pdf_as_array(get_inheritable_attr(dict_, "Opt", 0));
  pdf_object* entry = pdf_object_array::get_element_value(opt, index);
  if (pdf_object_array* pair = pdf_as_array(entry)) entry = pdf_object_array::get_element_value(pair, sub_index);
  return entry && entry->type == pdf_type_string ? pdf_object::get_unicode_text(entry) : vl_widestring();
}

// Adds to both lists without clearing them first, one text to each per option, so that the two
// stay parallel.
void pdf_formfield::get_options(pdf_text_list& export_values, pdf_text_list& display_texts) const {
  const int32_t count = count_options();
  for (int32_t i = 0; i < count; ++i) {
    (void)export_values.add(get_option_text(i, 0));
    (void)display_texts.add(get_option_text(i, 1));
  }
}

// Compares export values, not display texts. Of several options with the same export value the
// first is found, which is why get_selected_index consults "I" before it comes here.
int32_t pdf_formfield::find_option_value(const vl_widestring& text) const {
  const int32_t count = count_options();
  for (int32_t i = 0; i < count; ++i)
    if (get_option_text(i, 0).equal(text.view())) return i;
  return -1;
}

// The option is stored as a plain string, so its export value equals its display text until
// store_option_value gives it one of its own.
int32_t pdf_formfield::insert_option(const vl_widestring& display_text, int32_t index, bool notify) {
  if (display_text.is_empty() || !dict_) return -1;
  if (notify && !ask_before(this, display_text)) return -1;
  // An inherited array is edited where it stands; a new one is put into the field's own dictionary
  // only when the chain has none.
  pdf_object_array* opt = pdf_as_array(get_inheritable_attr(dict_, "Opt", 0));
  if (!opt) {
    opt = pdf_new_array();
    if (!opt || !pdf_object_dictionary::set_at(dict_, "Opt", opt)) return -1;
  }
  const int32_t count = pdf_object_array::get_count(opt);
  // An index out of range means the end: with three options, -1 and 9 both store at 3, and 3 is
  // returned.
  if (index < 0 || index >= count) index = count;
  if (!place_element(opt, index, new_text(display_text), true)) return -1;
  if (notify) tell_after(this);
  if (form_) form_->set_changed();
  return index;
}

// Moves an entry between its two forms. The plain string (Green) given g becomes [(g) (Green)], a
// later value replaces the first element, and an empty value turns the pair back into (Green). An
// empty value for a plain string changes nothing in the entry.
bool pdf_formfield::store_option_value(int32_t index, const vl_widestring& export_value) {
  pdf_object_array* opt = pdf_as_array(get_inheritable_attr(dict_, "Opt", 0));
  if (index < 0 || !opt || index >= pdf_object_array::get_count(opt)) return false;
  pdf_object* entry = pdf_object_array::get_element_value(opt, index);
  if (!entry) return false;
  if (entry->type == pdf_type_string) {
    if (!export_value.is_empty()) {
      pdf_object_array* pair = pdf_new_array();
      // The display text is carried over as its stored bytes, without being decoded and encoded
      // again. The old entry is still alive at this point, as place_element releases it only
      // further down.
      if (!pair || !pdf_object_array::add_object(pair, new_text(export_value)) ||
          !pdf_object_array::add_string(pair, pdf_object::get_string(entry))) {
        pdf_object::release(pair);
        return false;
      }
      if (!place_element(opt, index, pair, false)) return false;
    }
  } else if (pdf_object_array* pair = pdf_as_array(entry)) {
    if (!export_value.is_empty()) {
      // An array without elements has nothing to replace, so the value is added as its first.
      const bool has_first = pdf_object_array::get_count(pair) > 0;
      if (has_first ? !place_element(pair, 0, new_text(export_value), false)
                    : !pdf_object_array::add_object(pair, new_text(export_value)))
        return false;
    } else {
      // Without a second element there is no display text to fall back on, so the export value
      // cannot be taken away.
      if (pdf_object_array::get_count(pair) < 2) return false;
      pdf_object* display = pdf_object_array::get_element_value(pair, 1);
      // The text is read from the pair while the arguments are evaluated, before place_element
      // releases that pair.
      if (!place_element(opt, index, new_text(pdf_object::get_unicode_text(display)), false)) return false;
    }
  } else {
    return false;
  }
  if (form_) form_->set_changed();
  return true;
}

bool pdf_formfield::set_option_value(int32_t index, const vl_widestring& export_value, bool notify) {
  if (export_value.equal(get_option_text(index, 1).view())) return true;
  if (notify && !ask_before(this, export_value)) return false;
  // "V" holds the export value itself, so a selected option is deselected under its old value and
  // selected again under the new one. Going from g to x thus turns "V" from (g) into (x). Both
  // inner calls run with notify false, which leaves the sink one question and one report.
  const bool was_selected = is_item_selected(index);
  if (was_selected) (void)set_item_selection(index, false, false);
  const bool stored = store_option_value(index, export_value);
  if (stored && was_selected) (void)set_item_selection(index, true, false);
  if (notify) tell_after(this);
  return stored;
}

bool pdf_formfield::clear_options() {
  if (!dict_) return false;
  pdf_form_notify* sink = form_ ? form_->get_notify() : nullptr;
  // There is no notify parameter, so a sink is asked whenever there is one. It is offered the
  // display text of the first selected item, or empty text without a selection.
  if (sink) {
    const int32_t selected = get_selected_index(0);
    if (!ask_before(this, selected >= 0 ? get_option_text(selected, 1) : vl_widestring())) return false;
  }
  // "V" and "DV" name options by text, "I" and "TI" by index, so none of them would mean anything
  // once the list is gone.
  for (const char* key : {"Opt", "V", "DV", "I", "TI"}) (void)pdf_object_dictionary::remove_at(dict_, key);
  share_value_keys();
  if (sink) tell_after(this);
  if (form_) form_->set_changed();
  return true;
}

// ---- selection -------------------------------------------------------------------------

namespace {
// The end of every selection change: listeners told, then the appearances
// and the form's changed mark brought up to date.
void finish_selection_change(pdf_formfield* field, bool notify) {
  // Comes first so that the listeners find one value in all dictionaries. update_appearances
  // shares the keys too, but returns before that when there are no controls or appearances are not
  // generated.
  field->share_value_keys();
  if (notify) tell_after(field);
  (void)field->update_appearances();
  if (pdf_interform* form = field->get_interform()) form->set_changed();
}
}  // namespace

// An array counts by its length, a string or number as one unless its text is empty, and a value
// of another type as none. With no "V" and "I" [0 2] the count is 2.
int32_t pdf_formfield::count_selected_items() const {
  pdf_object* value = selection_source(dict_);
  if (!value) return 0;
  if (value->type == pdf_type_number || value->type == pdf_type_string) return text_of(value).is_empty() ? 0 : 1;
  if (pdf_object_array* array = pdf_as_array(value)) return pdf_object_array::get_count(array);
  return 0;
}

void pdf_formfield::get_selected_values(pdf_text_list& out) const {
  pdf_object* value = selection_source(dict_);
  if (!value) return;
  if (value->type == pdf_type_number || value->type == pdf_type_string) {
    vl_widestring text = text_of(value);
    if (!text.is_empty()) (void)out.add(text);
  } else if (pdf_object_array* array = pdf_as_array(value)) {
    // Each element adds a text, even an empty one, so the n-th text belongs to the n-th element of
    // the value.
    for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i)
      (void)out.add(text_of(pdf_object_array::get_element_value(array, i)));
  }
}

int32_t pdf_formfield::get_selected_index(int32_t n) const {
  pdf_object* value = selection_source(dict_);
  if (!value) return -1;
  vl_widestring wanted;
  if (value->type == pdf_type_string) {
    // A single string is one item, so only n = 0 exists.
    if (n != 0) return -1;
    wanted = text_of(value);
  } else if (value->type == pdf_type_number) {
    // A number is taken as the option index itself, with no look at "Opt".
    return pdf_object::get_integer(value);
  } else if (pdf_object_array* array = pdf_as_array(value)) {
    if (n < 0 || n >= pdf_object_array::get_count(array)) return -1;
    wanted = text_of(pdf_object_array::get_element_value(array, n));
  } else {
    return -1;
  }
  // "I" is believed only where the option it points to really exports the wanted text; otherwise
  // the text is searched. With exports a, b, a, "V" (a) and "I" [2] the result is 2, where the
  // search alone would give 0.
  pdf_object_array* indices = pdf_as_array(get_inheritable_attr(dict_, "I", 0));
  if (n >= 0 && n < pdf_object_array::get_count(indices)) {
    const int32_t at = pdf_object_array::get_integer(indices, n);
    if (at >= 0 && get_option_text(at, 0).equal(wanted.view())) return at;
  }
  return find_option_value(wanted);
}

// Returns what "I" says without comparing it with "V" or with the number of options, so callers
// must expect an index past the end.
int32_t pdf_formfield::get_selected_option_index(int32_t n) const {
  pdf_object_array* indices = pdf_as_array(get_inheritable_attr(dict_, "I", 0));
  if (n < 0 || n >= pdf_object_array::get_count(indices)) return -1;
  return pdf_object_array::get_integer(indices, n);
}

bool pdf_formfield::is_item_selected(int32_t index) const {
  if (index < 0 || index >= count_options()) return false;
  pdf_object_array* indices = pdf_as_array(get_inheritable_attr(dict_, "I", 0));
  // A hit in "I" is enough; "V" is consulted only after the whole list has been passed without
  // one.
  for (int32_t i = 0; i < pdf_object_array::get_count(indices); ++i)
    if (pdf_object_array::get_integer(indices, i) == index) return true;
  pdf_object* value = selection_source(dict_);
  if (!value) return false;
  if (value->type == pdf_type_string) return text_of(value).equal(get_option_text(index, 0).view());
  if (value->type == pdf_type_number) return !text_of(value).is_empty() && pdf_object::get_integer(value) == index;
  // An array value counts only at the positions "I" lists, all seen above.
  return false;
}

// Keeps "I" ascending and free of duplicates, provided it was so before. Selecting 3 in [1 4]
// stops at the 4 and inserts before it, giving [1 3 4]; selecting 4 again changes nothing and
// returns true.
bool pdf_formfield::select_option(int32_t index, bool selected) {
  if (!dict_) return false;
  pdf_object_array* indices = pdf_as_array(pdf_object_dictionary::get_element_value(dict_, "I"));
  if (!indices) {
    // With no own list there is nothing to deselect, and no empty array is created for it.
    if (!selected) return true;
    indices = pdf_new_array();
    if (!indices || !pdf_object_dictionary::set_at(dict_, "I", indices)) return false;
  }
  bool stopped = false;
  for (int32_t i = 0; i < pdf_object_array::get_count(indices); ++i) {
    const int32_t at = pdf_object_array::get_integer(indices, i);
    if (at == index) {
      if (selected) return true;
      pdf_object_array::remove_at(indices, i);
      stopped = true;
      break;
    }
    if (selected && at > index) {
      if (!place_element(indices, i, pdf_new_integer(index), true)) return false;
      stopped = true;
      break;
    }
  }
  // The loop found neither the index nor a larger one, so a selected index belongs at the end: 6
  // added to [1 4] gives [1 4 6]. The first index of a new array arrives this way too.
  if (!stopped) {
    if (selected && !pdf_object_array::add_integer(indices, index)) return false;
    if (pdf_object_array::get_count(indices) == 0) (void)pdf_object_dictionary::remove_at(dict_, "I");
  }
  if (form_) form_->set_changed();
  return true;
}

bool pdf_formfield::set_item_selection(int32_t index, bool selected, bool notify) {
  if (!dict_ || index < 0 || index >= count_options()) return false;
  // The sink is offered the export value here, while clear_selection and clear_options offer the
  // display text.
  const vl_widestring export_value = get_option_text(index, 0);
  if (notify && !ask_before(this, export_value)) return false;
  const int32_t count = count_options();
  if (selected) {
    if (kind_ == kind_list_box) {
      // "I" has to be updated before "V", because the rebuild below asks is_item_selected, which
      // reads "I" first.
      if (!select_option(index, true)) return false;
      // With this flag "V" is an array of export values, gathered in option order so that its
      // elements line up with the ascending "I". Without it "V" is a single text.
      if (get_field_flags() & 0x200000u) {
        pdf_object_array* values = pdf_new_array();
        if (!values) return false;
        for (int32_t i = 0; i < count; ++i) {
          if (i != index && !is_item_selected(i)) continue;
          if (!pdf_object_array::add_object(values, new_text(get_option_text(i, 0)))) {
            pdf_object::release(values);
            return false;
          }
        }
        if (!pdf_object_dictionary::set_at(dict_, "V", values)) return false;
      } else if (!pdf_object_dictionary::set_at(dict_, "V", new_text(export_value))) {
        return false;
      }
    } else {
      // The index array is built before "V" is touched, so running out of memory here leaves the
      // old selection whole. It replaces the former "I": choosing option 2 stores [2].
      pdf_object_array* indices = pdf_new_array();
      if (!indices || !pdf_object_array::add_integer(indices, index)) {
        pdf_object::release(indices);
        return false;
      }
      if (!pdf_object_dictionary::set_at(dict_, "V", new_text(export_value))) {
        // The array has not been handed to the dictionary yet, so it is still released here.
        pdf_object::release(indices);
        return false;
      }
      if (!pdf_object_dictionary::set_at(dict_, "I", indices)) return false;
    }
  } else if (pdf_object* value = get_inheritable_attr(dict_, "V", 0)) {
    if (kind_ == kind_list_box) {
      (void)select_option(index, false);
      if (value->type == pdf_type_string) {
        // A single text goes only when it is this option's export value; the value of another
        // option stays.
        if (text_of(value).equal(export_value.view())) (void)pdf_object_dictionary::remove_at(dict_, "V");
      } else if (value->type == pdf_type_array) {
        pdf_object_array* values = pdf_new_array();
        if (!values) return false;
        for (int32_t i = 0; i < count; ++i) {
          // "I" has already lost the index, and the remaining options are collected from it. With
          // "V" [(a) (c)] and "I" [0 2], deselecting 2 leaves "V" [(a)].
          if (i == index || !is_item_selected(i)) continue;
          if (!pdf_object_array::add_object(values, new_text(get_option_text(i, 0)))) {
            pdf_object::release(values);
            return false;
          }
        }
        // When the last option is deselected "V" is removed instead of being stored as an empty
        // array.
        if (pdf_object_array::get_count(values) == 0) {
          pdf_object::release(values);
          (void)pdf_object_dictionary::remove_at(dict_, "V");
        } else if (!pdf_object_dictionary::set_at(dict_, "V", values)) {
          return false;
        }
      }
    } else {
      (void)pdf_object_dictionary::remove_at(dict_, "V");
      (void)pdf_object_dictionary::remove_at(dict_, "I");
    }
  }
  finish_selection_change(this, notify);
  return true;
}

bool pdf_formfield::clear_selection(bool notify) {
  if (!dict_) return false;
  pdf_form_notify* sink = form_ ? form_->get_notify() : nullptr;
  if (notify && sink) {
    const int32_t selected = get_selected_index(0);
    // The question comes before both removals, so a refusal keeps "V" and "I" as they were.
    if (!ask_before(this, selected >= 0 ? get_option_text(selected, 1) : vl_widestring())) return false;
  }
  (void)pdf_object_dictionary::remove_at(dict_, "V");
  (void)pdf_object_dictionary::remove_at(dict_, "I");
  finish_selection_change(this, notify);
  return true;
}

// Only a string, name or number in "DV" can match; an array yields no text and therefore -1.
int32_t pdf_formfield::get_default_selected_item() const {
  vl_widestring value = text_of(get_inheritable_attr(dict_, "DV", 0));
  return value.is_empty() ? -1 : find_option_value(value);
}

void pdf_formfield::set_default_selected_item(int32_t index) {
  // Choosing the present default again writes nothing and leaves the form's changed flag alone.
  if (!dict_ || index < 0 || index >= count_options() || index == get_default_selected_item()) return;
  const vl_widestring export_value = get_option_text(index, 0);
  // Empty text would be read back by get_default_selected_item as no default, so it is not stored.
  if (export_value.is_empty()) return;
  if (pdf_object_dictionary::set_at(dict_, "DV", new_text(export_value)) && form_) form_->set_changed();
}

int32_t pdf_formfield::get_top_index() const {
  // An own "TI" wins even when it is 0. Otherwise the search starts at the parent, with depth 1
  // because the field's own dictionary has been looked at already.
  if (pdf_object_dictionary::key_exist(dict_, "TI")) return pdf_object_dictionary::get_integer(dict_, "TI");
  return pdf_object::get_integer(get_inheritable_attr(parent_of(dict_), "TI", 1));
}

void pdf_formfield::set_top_index(int32_t index) {
  if (!dict_ || index == get_top_index()) return;
  if (index != 0)
    (void)pdf_object_dictionary::set_at_integer(dict_, "TI", index);
  else
    (void)pdf_object_dictionary::remove_at(dict_, "TI");
  if (form_) form_->set_changed();
}
