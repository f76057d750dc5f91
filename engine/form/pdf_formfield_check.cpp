// Check boxes and radio buttons: one widget per choice, the field's value the
// export value (or, in "Opt" form, the position) of the checked widget.
#include "engine/form/pdf_formfield.h"

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_form_notify.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"

namespace {

vl_bytestring encode(const vl_widestring& text) { return pdf_encode_text(text.c_str(), text.get_length()); }

vl_bytestring decimal(int32_t value) { return vl_bytestring::format_integer(value, 0); }

// Made per use: an engine string must not outlive the engine context.
vl_bytestring off_name() { return vl_bytestring(vl_bytestring_view("Off")); }

}  // namespace

bool pdf_formfield::is_unison() const {
  if (kind_ == kind_check_box) return true;
  return kind_ == kind_radio_button && (get_field_flags() & 0x2000000u) != 0;
}

// Gives -1 for a control that is not in this field's list, and get_control answers null to that
// index.
int32_t pdf_formfield::get_control_index(const pdf_formcontrol* control) const {
  for (int32_t i = 0; i < controls_.get_size(); ++i)
    if (controls_[i] == control) return i;
  return -1;
}

// Byte i stands for control i, and a null control counts as 0, so positions stay aligned with the
// list: three widgets with the second checked give 0, 1, 0.
void pdf_formfield::save_checked_status(vl_bytestring& out) const {
  out = vl_bytestring();
  for (pdf_formcontrol* control : controls_) {
    const char byte = control && control->is_checked() ? 1 : 0;
    if (!out.concat(1, &byte)) return;
  }
}

// Switches the widget states first, then writes "V" to match, shares it with the merged
// dictionaries and tells the sink last.
bool pdf_formfield::check_control(int32_t index, bool checked, bool notify) {
  pdf_formcontrol* target = get_control(index);
  if (!target || !dict_) return false;
  // Unchecking a widget that is not checked is refused, while checking one that already is goes
  // through and rewrites "V".
  if (!checked && !target->is_checked()) return false;
  pdf_form_notify* sink = form_ ? form_->get_notify() : nullptr;
  vl_bytestring saved;
  // The snapshot must be taken before the loop below, since the sink is handed the old states
  // after the change.
  if (notify && sink) save_checked_status(saved);
  const vl_widestring export_value = target->get_export_value();
  const vl_bytestring encoded = encode(export_value);
  const bool unison = is_unison();
  for (int32_t i = 0; i < controls_.get_size(); ++i) {
    pdf_formcontrol* control = controls_[i];
    if (!control) continue;
    // In unison the widgets are matched by export value and switch together; otherwise only the
    // position counts, so a twin with an equal export value is treated as another choice.
    const bool same = unison ? control->get_export_value().equal(export_value.view()) : i == index;
    if (same)
      control->set_checked(checked);
    else if (checked)
      control->set_checked(false);
  }
  // With "Opt", checking stores the position instead of the export value: the third widget gives
  // "V" the name 2. That tells widgets with equal export values apart.
  const bool has_opt = pdf_as_array(get_inheritable_attr(dict_, "Opt", 0)) != nullptr;
  if (!has_opt) {
    if (checked) {
      (void)pdf_object_dictionary::set_at_name(dict_, "V", encoded);
    } else if (pdf_object::get_string(get_inheritable_attr(dict_, "V", 0)).view() == encoded.view()) {
      (void)pdf_object_dictionary::set_at_name(dict_, "V", off_name());
    }
  } else if (checked) {
    (void)pdf_object_dictionary::set_at_name(dict_, "V", decimal(index));
  }
  // Has to follow the write of "V", because it copies the first dictionary's value keys into the
  // others.
  share_value_keys();
  if (notify && sink) (void)sink->after_checked_status_change(this, saved);
  if (form_) form_->set_changed();
  return true;
}

bool pdf_formfield::set_default_checked(int32_t index, bool checked) {
  pdf_formcontrol* target = get_control(index);
  if (!target || !dict_) return false;
  if (checked && target->is_default_checked()) return false;
  if (checked) {
    const bool has_opt = pdf_as_array(get_inheritable_attr(dict_, "Opt", 0)) != nullptr;
    // "DV" takes the same form as "V" does in check_control, a position with "Opt" and an encoded
    // export value without.
    const vl_bytestring value = has_opt ? decimal(index) : encode(target->get_export_value());
    if (!pdf_object_dictionary::set_at_name(dict_, "DV", value)) return false;
  } else {
    (void)pdf_object_dictionary::remove_at(dict_, "DV");
  }
  share_value_keys();
  if (form_) form_->set_changed();
  return true;
}

// The first matching widget in list order decides. With none checked the result is empty, not the
// text Off.
vl_widestring pdf_formfield::get_check_value(bool default_value) const {
  for (pdf_formcontrol* control : controls_) {
    if (!control) continue;
    if (default_value ? control->is_default_checked() : control->is_checked()) return control->get_export_value();
  }
  return vl_widestring();
}

// Empty text is taken as Off, so normally no widget matches and each one is unchecked. The result
// is true even when nothing matched.
bool pdf_formfield::set_check_value(const vl_widestring& value, bool default_value, bool notify) {
  const vl_widestring wanted = value.is_empty() ? vl_widestring(vl_widestring_view(u"Off")) : value;
  pdf_form_notify* sink = form_ ? form_->get_notify() : nullptr;
  // The inner check_control calls run with notify false, so the sink hears of the whole change
  // once, with the states from before the loop.
  vl_bytestring saved;
  if (notify && sink) save_checked_status(saved);
  for (int32_t i = 0; i < controls_.get_size(); ++i) {
    pdf_formcontrol* control = controls_[i];
    if (!control) continue;
    const bool match = control->get_export_value().equal(wanted.view());
    if (default_value)
      (void)set_default_checked(i, match);
    else
      (void)check_control(i, match, false);
    // Widgets after the match need no visit, because checking one clears those that differ. With
    // exports A, B, C and the value B, A is unchecked, then B is checked and takes C with it.
    if (match) break;
  }
  if (notify && sink) (void)sink->after_checked_status_change(this, saved);
  if (form_) form_->set_changed();
  return true;
}

void pdf_formfield::set_control_export_value(int32_t index, const vl_widestring& value) {
  if (!dict_) return;
  // An empty value renames nothing and only rebuilds the entries from the present export values.
  if (value.is_empty()) index = -1;
  const int32_t count = controls_.get_size();
  if (count == 0) {
    (void)pdf_object_dictionary::remove_at(dict_, "V");
    (void)pdf_object_dictionary::remove_at(dict_, "DV");
    (void)pdf_object_dictionary::remove_at(dict_, "Opt");
    return;
  }
  const bool unison = is_unison();
  // First pass: what every widget will export, and where the checked and
  // default widgets are.
  vl_array<vl_bytestring*> encodings;
  // The array holds bare pointers, so this guard frees the strings on each return below. It is
  // declared after the array and is therefore destroyed before it.
  struct cleanup {
    vl_array<vl_bytestring*>& list;
    ~cleanup() {
      for (vl_bytestring* item : list) vl_delete(item);
    }
  } release_all{encodings};
  bool needs_opt = false;
  bool duplicated = false;
  int32_t checked_position = -1, default_position = -1;
  vl_bytestring checked_value, default_value;
  // Reads the checked and default states of all widgets before the second pass overwrites names
  // and states.
  for (int32_t i = 0; i < count; ++i) {
    pdf_formcontrol* control = controls_[i];
    const vl_widestring export_value = i == index ? value : (control ? control->get_export_value() : vl_widestring());
    vl_bytestring* encoded = vl_new<vl_bytestring>(encode(export_value));
    // A string that could not be added is not in the list yet, so the guard would miss it and it
    // is freed here.
    if (!encoded || !encodings.add(encoded)) {
      vl_delete(encoded);
      return;
    }
    // The bytes FE FF open UTF-16 text. Such a value is kept in "Opt" and the state gets a decimal
    // name instead.
    if (encoded->get_length() >= 2 && encoded->at(0) == 0xFE && encoded->at(1) == 0xFF) needs_opt = true;
    for (int32_t j = 0; j < i && !duplicated; ++j)
      if (encodings[j]->view() == encoded->view()) duplicated = true;
    if (control && checked_position < 0 && control->is_checked()) {
      checked_position = i;
      checked_value = *encoded;
    }
    if (control && default_position < 0 && control->is_default_checked()) {
      default_position = i;
      default_value = *encoded;
    }
  }
  // Outside unison equal state names could not tell the widgets apart. Exports A, B, A then give
  // "Opt" those three texts and the states 0, 1, 2.
  if (!needs_opt && !unison && duplicated) needs_opt = true;
  // Second pass: state names and appearance states.
  pdf_object_array* opt = needs_opt ? pdf_new_array() : nullptr;
  // Leaves before a widget has been renamed.
  if (needs_opt && !opt) return;
  for (int32_t i = 0; i < count; ++i) {
    pdf_formcontrol* control = controls_[i];
    const vl_bytestring& encoded = *encodings[i];
    if (opt) (void)pdf_object_array::add_string(opt, encoded);
    if (!control) continue;
    const vl_bytestring state = opt ? decimal(i) : encoded;
    if (!(control->get_on_state_name().view() == state.view())) control->set_on_state_name(state);
    // For A, B, A in unison with the first checked, the third is checked too; otherwise only the
    // first checked position stays on.
    const bool checked = unison ? checked_position >= 0 && encoded.view() == checked_value.view() : i == checked_position;
    control->set_checked(checked);
  }
  if (opt) {
    if (!pdf_object_dictionary::set_at(dict_, "Opt", opt)) return;
    // The states are now called by position, so "V" and "DV" must switch from export values to
    // positions as well.
    checked_value = checked_position >= 0 ? decimal(checked_position) : vl_bytestring();
    default_value = default_position >= 0 ? decimal(default_position) : vl_bytestring();
  } else {
    (void)pdf_object_dictionary::remove_at(dict_, "Opt");
  }
  if (!checked_value.is_empty())
    (void)pdf_object_dictionary::set_at_name(dict_, "V", checked_value);
  else
    (void)pdf_object_dictionary::remove_at(dict_, "V");
  if (!default_value.is_empty())
    (void)pdf_object_dictionary::set_at_name(dict_, "DV", default_value);
  else
    (void)pdf_object_dictionary::remove_at(dict_, "DV");
  if (form_) form_->set_changed();
}
