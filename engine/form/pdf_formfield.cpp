/*
 * Gives a form field its kind, flags, names and inherited values, and keeps its private and
 * clinical data. Lookups climb the "Parent" chain through get_inheritable_attr. Flags, kind and
 * font are cached by apply_field_attrs, from the constructors and again through sync_field_flags,
 * so code that writes "Ff" must sync afterwards; other getters read the dictionary anew. Private
 * settings are kept in a "Tabula" dictionary inside the field, while clinical marks are kept in an
 * entry of the document found by the field's full name.
 */
#include "engine/form/pdf_formfield.h"

#include <cstdint>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {

pdf_object_dictionary* parent_of(const pdf_object_dictionary* dict) {
  return pdf_object::get_dict(pdf_object_dictionary::get_element(dict, "Parent"));
}

}  // namespace

pdf_formfield::pdf_formfield(pdf_interform* form, pdf_object_dictionary* dict) : form_(form), dict_(dict), controls_(4) {
  sync_field_flags();
}

// For a caller that has already found the three attributes, which saves climbing the parent chain
// again. They must be the inherited values, null when absent. The address of da is passed on, so
// even a null da counts as looked up and is not searched for a second time.
pdf_formfield::pdf_formfield(pdf_interform* form, pdf_object_dictionary* dict, pdf_object* ff, pdf_object* ft,
                             pdf_object* da)
    : form_(form), dict_(dict), controls_(4) {
  apply_field_attrs(ff, ft, &da);
}

// depth is the level at which dict stands. Callers that start at the parent pass 1, so the limit
// is counted from the field either way. The limit also ends a "Parent" chain that loops; null
// means that no level within it has the key.
pdf_object* pdf_formfield::get_inheritable_attr(const pdf_object_dictionary* dict, const char* key, int32_t depth) {
  for (; dict && depth <= max_depth; ++depth) {
    // A reference that does not resolve counts as absent: the parent is asked.
    if (pdf_object* value = pdf_object_dictionary::get_element_value(dict, key)) return value;
    dict = parent_of(dict);
  }
  return nullptr;
}

namespace {

// The parts joined outermost first (parts[0] is the innermost).
vl_widestring join_name_parts(const vl_widestring* parts, int32_t count) {
  if (count == 1) return parts[0];
  // Starts with the dots, one fewer than the parts. For "city", "address", "form" that is 2 + 4 +
  // 7 + 4 = 17, the length of "form.address.city". The sum is 64-bit so that it cannot wrap before
  // it is compared with INT32_MAX.
  int64_t total = count - 1;
  for (int32_t i = 0; i < count; ++i) total += parts[i].get_length();
  if (total > INT32_MAX) return vl_widestring();
  const auto length = static_cast<int32_t>(total);
  vl_widestring name;
  char16_t* out = name.get_buffer(length);
  if (!out) return vl_widestring();
  // Runs backwards because the outermost part is stored last; the dot is left out after the
  // innermost part, i = 0.
  for (int32_t i = count - 1; i >= 0; --i) {
    const int32_t n = parts[i].get_length();
    const char16_t* units = parts[i].c_str();
    for (int32_t k = 0; k < n; ++k) *out++ = units[k];
    if (i > 0) *out++ = u'.';
  }
  if (!name.release_buffer(length)) return vl_widestring();
  return name;
}

}  // namespace

vl_widestring pdf_formfield::get_full_name(const pdf_object_dictionary* dict) {
  // The nearest parts are joined once; a deeper chain prepends the rest.
  constexpr int32_t near_parts = 4;
  vl_widestring parts[near_parts];
  int32_t count = 0;
  vl_widestring name;
  // A looping "Parent" chain must end: names stop after the levels that
  // inheritance looks at.
  for (int32_t level = 0; dict && level <= max_depth; ++level, dict = parent_of(dict)) {
    vl_widestring part = pdf_object_dictionary::get_unicode_text(dict, "T");
    // A level without "T", such as a bare widget under its field, adds neither a part nor a dot.
    if (part.is_empty()) continue;
    if (count < near_parts) {
      parts[count++] = static_cast<vl_widestring&&>(part);
      continue;
    }
    // Reached at the fifth named level. The four stored parts are joined, and raising count to 5
    // marks that name now holds the result, so the join happens once. For a.b.c.d.e.f the join
    // gives "c.d.e.f", then "b" and "a" are put in front in turn.
    if (count == near_parts) {
      name = join_name_parts(parts, count);
      ++count;
    }
    if (!name.is_empty()) {
      part += u".";
      part += name.view();
    }
    name = part;
  }
  if (count == 0) return vl_widestring();
  // Up to four parts are still unjoined at this point; beyond that name is already complete.
  return count <= near_parts ? join_name_parts(parts, count) : name;
}

void pdf_formfield::sync_field_flags() {
  // Must run after a change of "Ff", since it reads the flags back from the dictionary. The null
  // makes the font lookup search for "DA" itself.
  apply_field_attrs(get_inheritable_attr(dict_, "Ff", 0), get_inheritable_attr(dict_, "FT", 0), nullptr);
}

// da: the "DA" already found, or null to look it up when the kind needs it.
void pdf_formfield::apply_field_attrs(pdf_object* ff_value, pdf_object* ft_value, pdf_object* const* da) {
  flags_ = static_cast<uint32_t>(pdf_object::get_integer(ff_value));
  vl_bytestring ft = pdf_object::get_string(ft_value);
  const vl_bytestring_view type = ft.view();
  if (type == vl_bytestring_view("Btn")) {
    // The radio bit is tested before the push button bit, so a field with both, 0x18000, is a
    // radio button; with neither it is a check box.
    if (flags_ & 0x8000)
      kind_ = kind_radio_button;
    else if (flags_ & 0x10000)
      kind_ = kind_push_button;
    else
      kind_ = kind_check_box;
  } else if (type == vl_bytestring_view("Tx")) {
    // File selection wins over rich text when both bits are set.
    if (flags_ & 0x100000)
      kind_ = kind_file_select;
    else if (flags_ & 0x2000000)
      kind_ = kind_rich_text;
    else
      kind_ = kind_text;
    load_default_appearance_font(da);
  } else if (type == vl_bytestring_view("Ch")) {
    kind_ = (flags_ & 0x20000) ? kind_combo_box : kind_list_box;
    load_default_appearance_font(da);
  } else if (type == vl_bytestring_view("Sig")) {
    // Signatures need no font. A field type that matches none of the four names leaves kind_ as it
    // was.
    kind_ = kind_signature;
  }
}

void pdf_formfield::load_default_appearance_font(pdf_object* const* da_value) {
  pdf_object_dictionary* acroform = form_ ? form_->get_acroform() : nullptr;
  // Tells two cases apart: a null da_value asks for a lookup, while a pointer to a null object
  // says that the field has no "DA". Either way an empty result falls back to the AcroForm's text.
  vl_bytestring da = pdf_object::get_string(da_value ? *da_value : get_inheritable_attr(dict_, "DA", 0));
  if (da.is_empty()) da = pdf_object_dictionary::get_string(acroform, "DA");
  if (da.is_empty()) return;
  float size = 0;
  vl_bytestring name = form_ ? form_->get_appearance_font(da, size) : pdf_default_appearance(da).get_font(size);
  if (name.is_empty()) return;
  // Only the AcroForm's "DR" is searched here, unlike in the control's get_default_font. Leaving
  // early, here or above, keeps the former font_ and font_size_.
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
  pdf_object_dictionary* font_dict =
      pdf_object::get_dict(pdf_object_dictionary::get_element(fonts, name.view()));
  if (!font_dict) return;
  // form_ needs no test of its own: a font dictionary can only come from acroform, which is null
  // without a form.
  pdf_document* document = form_->get_document();
  font_ = document ? document->load_font(font_dict) : nullptr;
  font_size_ = size;
}

int32_t pdf_formfield::get_field_type() const {
  switch (kind_) {
    case kind_push_button: return type_push_button;
    case kind_check_box: return type_check_box;
    case kind_radio_button: return type_radio_button;
    case kind_combo_box: return type_combo_box;
    case kind_list_box: return type_list_box;
    case kind_text:
    case kind_rich_text:
    case kind_file_select: return type_text;
    case kind_signature: return type_signature;
    default: return type_unknown;
  }
}

uint32_t pdf_formfield::get_field_flags() const {
  // Read from the dictionary and not from flags_, so an "Ff" written by other code is seen without
  // a sync.
  return static_cast<uint32_t>(pdf_object::get_integer(get_inheritable_attr(dict_, "Ff", 0)));
}

uint32_t pdf_formfield::own_or_inherited_flags() const {
  // An own "Ff" decides by being present, whatever it holds; only without one are the ancestors
  // asked, from level 1.
  if (pdf_object_dictionary::key_exist(dict_, "Ff"))
    return static_cast<uint32_t>(pdf_object_dictionary::get_integer(dict_, "Ff"));
  return static_cast<uint32_t>(pdf_object::get_integer(get_inheritable_attr(parent_of(dict_), "Ff", 1)));
}

void pdf_formfield::set_field_flags(uint32_t flags) {
  // Flags equal to the inherited ones are not written, so the field does not gain an "Ff" of its
  // own for nothing.
  if (!dict_ || flags == own_or_inherited_flags()) return;
  (void)pdf_object_dictionary::set_at_integer(dict_, "Ff", static_cast<int32_t>(flags));
  sync_field_flags();
  if (form_) form_->set_changed();
}

bool pdf_formfield::is_read_only() const { return (get_field_flags() & 0x1) != 0; }

void pdf_formfield::set_read_only(bool read_only) {
  if (!dict_) return;
  const uint32_t current = own_or_inherited_flags();
  // The other bits are carried along: with 0x1000 inherited, setting read-only stores 0x1001 in
  // the field. From then on its own entry hides the ancestor's "Ff", so dropping those bits would
  // switch them off.
  const uint32_t wanted = read_only ? (current | 0x1) : (current & ~0x1u);
  if (wanted == current) return;
  (void)pdf_object_dictionary::set_at_integer(dict_, "Ff", static_cast<int32_t>(wanted));
  sync_field_flags();
}

vl_widestring pdf_formfield::get_alternate_name() const {
  return pdf_object::get_unicode_text(get_inheritable_attr(dict_, "TU", 0));
}

void pdf_formfield::set_alternate_name(const vl_widestring& name) {
  // Also compares with an inherited name, which is therefore not copied into the field.
  if (!dict_ || get_alternate_name().equal(name.view())) return;
  (void)pdf_object_dictionary::set_at(dict_, "TU", pdf_object_string::create_from_unicode(name.view()));
  if (form_) form_->set_changed();
}

pdf_object_dictionary* pdf_formfield::get_additional_action() const {
  return pdf_object::get_dict(get_inheritable_attr(dict_, "AA", 0));
}

void pdf_formfield::set_additional_action(pdf_object_dictionary* action) {
  if (!dict_) return;
  // Null is let through on purpose: it asks for removal, even when there are no actions at
  // present.
  if (action && action == get_additional_action()) return;
  if (action) {
    pdf_document* document = form_ ? form_->get_document() : nullptr;
    if (!document) return;
    if (action->objnum == 0) {
      // The document's lock is held while the dictionary gets its object number and is released at
      // the end of this block, before "AA" is written. An object number of 0 means failure, and
      // the field stays unchanged.
      vl_lock_guard guard(document->get_lock());
      if (document->add_indirect_object(action) == 0) return;
    }
    if (pdf_object::get_dict(pdf_object_dictionary::get_element(dict_, "AA")) != action)
      (void)pdf_object_dictionary::set_at_reference(dict_, "AA", document, action->objnum);
  } else {
    (void)pdf_object_dictionary::remove_at(dict_, "AA");
  }
  if (form_) form_->set_changed();
}

// Asks the field, then its ancestors, then its widgets, where the first one with the key wins. A
// "MaxLen" of 0 in the field ends the search like any other number; without the key anywhere the
// result is 0 as well.
int32_t pdf_formfield::get_max_len() const {
  if (pdf_object_dictionary::key_exist(dict_, "MaxLen")) return pdf_object_dictionary::get_integer(dict_, "MaxLen");
  if (pdf_object* inherited = get_inheritable_attr(parent_of(dict_), "MaxLen", 1))
    return pdf_object::get_integer(inherited);
  for (pdf_formcontrol* control : controls_) {
    pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
    if (pdf_object_dictionary::key_exist(widget, "MaxLen")) return pdf_object_dictionary::get_integer(widget, "MaxLen");
  }
  return 0;
}

void pdf_formfield::set_max_len(int32_t max_len) {
  // Other field types have no length limit, so the call does nothing for them.
  if (!dict_ || get_field_type() != type_text) return;
  // Zero or a negative number removes the field's own limit; one held by an ancestor or a widget
  // then applies again.
  if (max_len > 0)
    (void)pdf_object_dictionary::set_at_integer(dict_, "MaxLen", max_len);
  else
    (void)pdf_object_dictionary::remove_at(dict_, "MaxLen");
  if (form_) form_->set_changed();
}

bool pdf_formfield::has_visible_control() const {
  for (pdf_formcontrol* control : controls_) {
    pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
    if (!widget) continue;
    // These are the annotation flags Invisible, Hidden and NoView of the PDF standard. "F" of 4,
    // print only, passes; 6 also has Hidden and is skipped.
    if (pdf_object_dictionary::get_integer(widget, "F") & (0x1 | 0x2 | 0x20)) continue;
    pdf_object_array* rect = pdf_object_dictionary::get_array(widget, "Rect");
    if (pdf_object_array::get_count(rect) != 4) continue;
    vl_float_rect r = pdf_object_array::get_rect(rect);
    // The corners may come in either order, so they are sorted first. The strict comparison below
    // then rejects a rectangle without area, such as one whose left and right are both 10.
    const float l = r.left < r.right ? r.left : r.right, rt = r.left < r.right ? r.right : r.left;
    const float b = r.bottom < r.top ? r.bottom : r.top, t = r.bottom < r.top ? r.top : r.bottom;
    if (l < rt && b < t) return true;
  }
  return false;
}

// Takes the control out of the field's list, out of "Opt" and out of "Kids". The control itself is
// not deleted and must still be alive, since its widget is read after it has left the list.
void pdf_formfield::remove_control(pdf_formcontrol* control) {
  int32_t index = -1;
  for (int32_t i = 0; i < controls_.get_size(); ++i)
    if (controls_[i] == control) index = index < 0 ? i : index;
  if (index < 0) return;
  // "Opt" runs parallel to the controls, so both must lose the same index. Removing control 1 from
  // [A B C] leaves [A C], and the former control 2, now 1, still exports C. With the array
  // untouched it would export B. An inherited "Opt" is edited in place, in the ancestor that holds
  // it.
  if (kind_ == kind_radio_button || kind_ == kind_check_box) {
    pdf_object_array* opt = pdf_as_array(pdf_object_dictionary::get_element_value(dict_, "Opt"));
    if (!opt) opt = pdf_as_array(pdf_object::get_direct(get_inheritable_attr(parent_of(dict_), "Opt", 1)));
    if (opt) pdf_object_array::remove_at(opt, index);
  }
  controls_.remove_at(index);
  if (pdf_object_array* kids = pdf_object_dictionary::get_array(dict_, "Kids")) {
    for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
      // Matched by widget dictionary and not by index, because "Kids" need not have the order of
      // controls_. The loop stops after the removal, which shifts the entries behind it.
      if (pdf_object::get_dict(pdf_object_array::get_element(kids, i)) == control->get_widget()) {
        pdf_object_array::remove_at(kids, i);
        break;
      }
    }
  }
  if (form_) form_->set_changed();
}

// ---- private dictionary --------------------------------------------------------------------

pdf_object_dictionary* pdf_formfield::get_private_dict() const {
  return pdf_object::get_dict(pdf_object_dictionary::get_element(dict_, "Tabula"));
}

// For setters only; getters use get_private_dict, so reading a field does not add an empty
// dictionary to it. Null means that the field has no dictionary or that storing the new one
// failed.
pdf_object_dictionary* pdf_formfield::get_or_create_private_dict() {
  if (pdf_object_dictionary* existing = get_private_dict()) return existing;
  if (!dict_) return nullptr;
  pdf_object_dictionary* created = pdf_new_dictionary();
  if (!created || !pdf_object_dictionary::set_at(dict_, "Tabula", created)) return nullptr;
  return created;
}

void pdf_formfield::get_ds_name(vl_widestring& out) const { out = pdf_private_dict::get_text(get_private_dict(), "DSName"); }
void pdf_formfield::get_ds_data(vl_widestring& out) const { out = pdf_private_dict::get_text(get_private_dict(), "DS"); }
void pdf_formfield::get_code_name(vl_widestring& out) const {
  out = pdf_private_dict::get_text(get_private_dict(), "CodeName");
}
void pdf_formfield::get_var_name(vl_widestring& out) const {
  out = pdf_private_dict::get_text(get_private_dict(), "VARName");
}
void pdf_formfield::get_terms(vl_widestring& out) const { out = pdf_private_dict::get_text(get_private_dict(), "Terms"); }
void pdf_formfield::get_term_category(vl_widestring& out) const {
  out = pdf_private_dict::get_text(get_private_dict(), "TermCategory");
}
void pdf_formfield::set_term_category(const vl_widestring& text) {
  pdf_private_dict::set_text(get_or_create_private_dict(), "TermCategory", text);
}
void pdf_formfield::get_code_list(pdf_text_list& codes, pdf_text_list& titles) const {
  pdf_private_dict::get_code_list(get_private_dict(), codes, titles);
}
void pdf_formfield::set_code_list(const pdf_text_list& codes, const pdf_text_list& titles) {
  pdf_private_dict::set_code_list(get_or_create_private_dict(), codes, titles);
}
bool pdf_formfield::is_handwriting_field() const { return pdf_private_dict::get_flag(get_private_dict(), "HW"); }
// False is stored by removing the key, not by writing false.
void pdf_formfield::set_handwriting_field(bool handwriting) {
  pdf_object_dictionary* own = get_or_create_private_dict();
  if (!own) return;
  if (handwriting)
    (void)pdf_object_dictionary::set_at_boolean(own, "HW", true);
  else
    (void)pdf_object_dictionary::remove_at(own, "HW");
}

// ---- clinical marks -----------------------------------------------------------------------

pdf_object_dictionary* pdf_formfield::state_entry(bool create) const {
  pdf_document* document = form_ ? form_->get_document() : nullptr;
  vl_widestring name = get_full_name();
  return create ? pdf_field_states::get_or_create_entry(document, name) : pdf_field_states::find_entry(document, name);
}

bool pdf_formfield::read_mark(const char* key) const { return pdf_private_dict::get_flag(state_entry(false), key); }

pdf_formfield::marks pdf_formfield::read_marks() const {
  // One lookup serves both flags; two read_mark calls would build the full name and search for the
  // entry twice.
  const pdf_object_dictionary* entry = state_entry(false);
  return {pdf_private_dict::get_flag(entry, "NA"), pdf_private_dict::get_flag(entry, "Void")};
}

void pdf_formfield::get_value_params(vl_widestring& out) const {
  out = pdf_private_dict::get_text(state_entry(false), "ValueParams");
}

// Writes five keys that share a prefix: for "NA" they are "NA", "NATime", "NAReason", "NAUserID"
// and "NAUserName". Details are stored for a false flag too, so clearing a mark records who did
// it, when and why, in place of the earlier details.
void pdf_formfield::set_mark_group(const char* prefix, bool flag, const vl_widestring& reason,
                                   const vl_widestring& user_id, const vl_widestring& user_name,
                                   const vl_bytestring& time) {
  pdf_object_dictionary* entry = state_entry(true);
  if (!entry) return;
  vl_bytestring base(vl_bytestring_view{prefix});
  // Appends to a copy, so base stays the bare prefix for the next key. The returned string lives
  // until the end of the statement that uses it, which keeps the view taken from it valid during
  // the call.
  auto key = [&base](const char* suffix) {
    vl_bytestring k = base;
    k += vl_bytestring_view(suffix);
    return k;
  };
  (void)pdf_object_dictionary::set_at_boolean(entry, base.view(), flag);
  (void)pdf_object_dictionary::set_at_string(entry, key("Time").view(), time);
  (void)pdf_object_dictionary::set_at(entry, key("Reason").view(), pdf_object_string::create_from_unicode(reason.view()));
  (void)pdf_object_dictionary::set_at(entry, key("UserID").view(), pdf_object_string::create_from_unicode(user_id.view()));
  (void)pdf_object_dictionary::set_at(entry, key("UserName").view(),
                                      pdf_object_string::create_from_unicode(user_name.view()));
}

void pdf_formfield::set_na(bool flag, const vl_widestring& reason, const vl_widestring& user_id,
                           const vl_widestring& user_name, const vl_bytestring& time) {
  set_mark_group("NA", flag, reason, user_id, user_name, time);
}

void pdf_formfield::set_void(bool flag, const vl_widestring& reason, const vl_widestring& user_id,
                             const vl_widestring& user_name, const vl_bytestring& time) {
  set_mark_group("Void", flag, reason, user_id, user_name, time);
}

// Differs from the marks above: unchecking removes the user and time instead of recording who
// unchecked. "Checked" itself stays in the entry as false.
void pdf_formfield::set_checked(bool flag, const vl_widestring& user_id, const vl_widestring& user_name,
                                const vl_bytestring& time) {
  pdf_object_dictionary* entry = state_entry(true);
  if (!entry) return;
  (void)pdf_object_dictionary::set_at_boolean(entry, "Checked", flag);
  if (flag) {
    (void)pdf_object_dictionary::set_at(entry, "CheckedUserID", pdf_object_string::create_from_unicode(user_id.view()));
    (void)pdf_object_dictionary::set_at(entry, "CheckedUserName",
                                        pdf_object_string::create_from_unicode(user_name.view()));
    (void)pdf_object_dictionary::set_at_string(entry, "CheckedTime", time);
  } else {
    (void)pdf_object_dictionary::remove_at(entry, "CheckedUserID");
    (void)pdf_object_dictionary::remove_at(entry, "CheckedUserName");
    (void)pdf_object_dictionary::remove_at(entry, "CheckedTime");
  }
}

void pdf_formfield::set_allow_empty(bool flag) {
  // Both values are written out, so false creates the entry too when the field has none yet.
  if (pdf_object_dictionary* entry = state_entry(true)) (void)pdf_object_dictionary::set_at_boolean(entry, "AllowEmpty", flag);
}
