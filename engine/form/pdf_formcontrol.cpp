/*
 * Reads and writes one widget annotation straight in its PDF dictionary: rectangle, "MK"
 * decoration, actions, default appearance and the state of check boxes and radio buttons. No value
 * is cached, so a getter looks it up again on each call and sees edits made elsewhere. Where the
 * widget may leave a value out, the lookup goes on to the field's parent chain and, for "DA" and
 * "Q", to the AcroForm dictionary. Setters write to the widget, or through the field for export
 * values, and then tell the form it changed. The on-state name, read from the normal appearance,
 * is what checking, exporting and renaming start from.
 */
#include "engine/form/pdf_formcontrol.h"

#include "engine/form/pdf_dr_fonts.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Resolves a reference first, then accepts a name object only. A string such as (B) where /B
// belongs gives the empty result, the same as a missing entry.
vl_bytestring name_of(pdf_object* object) {
  pdf_object* direct = pdf_object::get_direct(object);
  return direct && direct->type == pdf_type_name ? pdf_object::get_string(direct) : vl_bytestring();
}

// A colour number scaled to a byte; out-of-range inputs are held to 0-255.
uint32_t channel(float value) {
  const float scaled = value * 255.0f;
  // Written as a negated comparison so that NaN also ends here; converting NaN to an integer would
  // be undefined.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  // The fraction is cut off, not rounded: 0.5 scales to 127.5 and gives 127.
  return static_cast<uint32_t>(static_cast<int32_t>(scaled));
}

// Caps ink plus black at 1, so that the CMYK conversion does not subtract below zero.
float min1(float value) { return value < 1.0f ? value : 1.0f; }

// Null means the name was not found in this one set of resources; get_default_font then goes on to
// the next place or gives up.
pdf_font* font_in(pdf_document* document, pdf_object_dictionary* resources, const vl_bytestring& name) {
  if (!document || !resources) return nullptr;
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(resources, "Font");
  pdf_object_dictionary* font_dict =
      pdf_object::get_dict(pdf_object_dictionary::get_element(fonts, name.view()));
  return font_dict ? document->load_font(font_dict) : nullptr;
}

}  // namespace

// ---- icon fit ------------------------------------------------------------------------------

int32_t pdf_iconfit::get_scale_method() const {
  // Without a dictionary, a name or a known name the answer is 0, scale always.
  if (!dict_) return 0;
  vl_bytestring when = name_of(pdf_object_dictionary::get_element(dict_, "SW"));
  const vl_bytestring_view v = when.view();
  if (v == vl_bytestring_view("B")) return 1;
  if (v == vl_bytestring_view("S")) return 2;
  if (v == vl_bytestring_view("N")) return 3;
  return 0;
}

bool pdf_iconfit::is_proportional_scale() const {
  if (!dict_) return true;
  // Only the exact name "A" turns proportional scaling off; a missing or unknown "S" keeps it on.
  return !(name_of(pdf_object_dictionary::get_element(dict_, "S")).view() == vl_bytestring_view("A"));
}

void pdf_iconfit::get_icon_position(float& x, float& y) const {
  // The icon is centred unless the array says otherwise, and a short array replaces only what it
  // holds: [0.2] gives x 0.2 and leaves y at 0.5. The numbers are not limited to 0-1.
  x = 0.5f;
  y = 0.5f;
  pdf_object_array* position = pdf_object_dictionary::get_array(dict_, "A");
  if (!position) return;
  const int32_t count = pdf_object_array::get_count(position);
  if (count >= 1) x = pdf_object_array::get_number(position, 0);
  if (count >= 2) y = pdf_object_array::get_number(position, 1);
}

// ---- control -------------------------------------------------------------------------------

void pdf_formcontrol::mark_changed() const {
  if (form_) form_->set_changed(true);
}

pdf_object_dictionary* pdf_formcontrol::get_mk() const {
  return widget_ ? pdf_object::get_dict(pdf_object_dictionary::get_element(widget_, "MK")) : nullptr;
}

vl_float_rect pdf_formcontrol::get_rect() const {
  pdf_object_array* rect = widget_ ? pdf_object_dictionary::get_array(widget_, "Rect") : nullptr;
  // An array of any other length is treated like a missing one and gives the default rectangle.
  if (!rect || pdf_object_array::get_count(rect) != 4) return vl_float_rect();
  // The array holds x, y, x, y, while the constructor is given both x values first and then both y
  // values, hence the order 0, 2, 1, 3. A PDF rectangle may name any two opposite corners, which
  // is why it is normalized before it is returned.
  vl_float_rect out(pdf_object_array::get_number(rect, 0), pdf_object_array::get_number(rect, 2),
                    pdf_object_array::get_number(rect, 1), pdf_object_array::get_number(rect, 3));
  out.normalize();
  return out;
}

int32_t pdf_formcontrol::get_highlighting_mode() const {
  if (!widget_) return highlight_invert;
  vl_bytestring mode = name_of(pdf_object_dictionary::get_element(widget_, "H"));
  if (mode.is_empty() && !pdf_object_dictionary::key_exist(widget_, "H")) return highlight_invert;
  // The position of a name in this list is the returned enum value, so "P" gives 3,
  // highlight_push. The order must stay that of the highlighting enum, and the loop bound must
  // follow the length of the list.
  static const char* const names[] = {"N", "I", "O", "P", "T"};
  for (int32_t i = 0; i < 5; ++i)
    if (mode.view() == vl_bytestring_view(names[i])) return i;
  return highlight_invert;
}

bool pdf_formcontrol::has_mk_entry(const char* entry) const {
  return pdf_object_dictionary::key_exist(get_mk(), entry);
}

int32_t pdf_formcontrol::get_rotation() const { return pdf_object_dictionary::get_integer(get_mk(), "R"); }

void pdf_formcontrol::set_rotation(int32_t degrees) {
  // The test comes before "MK" is created, so asking for the rotation already in force leaves the
  // widget untouched. Degrees are stored as given, without reducing them to 0-359.
  if (!widget_ || get_rotation() == degrees) return;
  pdf_object_dictionary* mk = get_mk();
  if (!mk) {
    mk = pdf_new_dictionary();
    if (!mk) return;
    // A failed set_at releases the new dictionary itself, as rename_key also relies on, so
    // returning here does not leak it.
    if (!pdf_object_dictionary::set_at(widget_, "MK", mk)) return;
  }
  if (!pdf_object_dictionary::set_at_integer(mk, "R", degrees)) return;
  mark_changed();
}

int32_t pdf_formcontrol::get_text_position() const { return pdf_object_dictionary::get_integer(get_mk(), "TP"); }

pdf_iconfit pdf_formcontrol::get_icon_fit() const {
  // A widget without "IF" still gets an object to ask; with a null dictionary it answers scale
  // always and proportionally.
  return pdf_iconfit(pdf_object::get_dict(pdf_object_dictionary::get_element(get_mk(), "IF")));
}

void pdf_formcontrol::get_mk_original_color(const char* entry, int32_t& type, float components[4]) const {
  // Output is filled before anything is looked up, so the caller's four components are set on
  // every path.
  for (int32_t i = 0; i < 4; ++i) components[i] = 0;
  type = color_none;
  pdf_object_array* color = pdf_object_dictionary::get_array(get_mk(), entry);
  const int32_t count = color ? pdf_object_array::get_count(color) : 0;
  // The length of the array alone decides the colour space. An empty array, or one of two numbers,
  // leaves color_none and four zeros. Components are passed on as stored, without a range check;
  // get_mk_color does the limiting.
  if (count == 1)
    type = color_gray;
  else if (count == 3)
    type = color_rgb;
  else if (count == 4)
    type = color_cmyk;
  else
    return;
  for (int32_t i = 0; i < count; ++i) components[i] = pdf_object_array::get_number(color, i);
}

uint32_t pdf_formcontrol::get_mk_color(const char* entry, int32_t& type) const {
  float c[4];
  get_mk_original_color(entry, type, c);
  uint32_t r = 0, g = 0, b = 0;
  switch (type) {
    case color_gray: r = g = b = channel(c[0]); break;
    case color_rgb:
      r = channel(c[0]);
      g = channel(c[1]);
      b = channel(c[2]);
      break;
    case color_cmyk:
      // Black is added to each ink, and the capped sum is taken from 1. For [0.2 0 0 0.5] red is 1
      // - 0.7 = 0.3, which gives 76, while green and blue are 0.5, which gives 127: 0xFF4C7F7F.
      r = channel(1.0f - min1(c[0] + c[3]));
      g = channel(1.0f - min1(c[1] + c[3]));
      b = channel(1.0f - min1(c[2] + c[3]));
      break;
    // No colour is fully transparent 0, which differs from opaque black, 0xFF000000.
    default: return 0;
  }
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

float pdf_formcontrol::get_mk_color_component(int32_t index, const char* entry) const {
  pdf_object_array* color = pdf_object_dictionary::get_array(get_mk(), entry);
  // An index past the end answers 0, so a caller may ask for four components whatever the length
  // of the array.
  if (!color || index < 0 || index >= pdf_object_array::get_count(color)) return 0;
  return pdf_object_array::get_number(color, index);
}

vl_widestring pdf_formcontrol::get_mk_caption(const char* entry) const {
  return pdf_object_dictionary::get_unicode_text(get_mk(), entry);
}

pdf_object_stream* pdf_formcontrol::get_mk_icon(const char* entry) const {
  pdf_object_dictionary* mk = get_mk();
  // An entry that is present but not a stream reads as no icon.
  return mk ? pdf_as_stream(pdf_object_dictionary::get_element_value(mk, entry)) : nullptr;
}

void pdf_formcontrol::set_mk_icon(pdf_object_stream* icon, const char* entry) {
  // Also covers clearing an icon that is not there: both sides are null and nothing is marked
  // changed.
  if (!widget_ || icon == get_mk_icon(entry)) return;
  pdf_document* document = form_ ? form_->get_document() : nullptr;
  // A direct stream cannot be shared by reference; nothing is written.
  if (icon && (icon->objnum == 0 || !document)) return;
  pdf_object_dictionary* mk = get_mk();
  if (!mk) {
    if (!icon) return;
    mk = pdf_new_dictionary();
    if (!mk) return;
    if (!pdf_object_dictionary::set_at(widget_, "MK", mk)) return;
  }
  if (icon) {
    // The entry receives a reference by object number and not the stream itself, so several
    // widgets can show the same icon.
    if (!pdf_object_dictionary::set_at_reference(mk, entry, document, icon->objnum)) return;
  } else {
    (void)pdf_object_dictionary::remove_at(mk, entry);
  }
  mark_changed();
}

pdf_object_dictionary* pdf_formcontrol::get_action() const {
  // The presence of the key decides, not its value: a widget whose own "A" is not a dictionary
  // gets null, and the field's action is not consulted. "AA" below follows the same rule.
  if (pdf_object_dictionary::key_exist(widget_, "A"))
    return pdf_object::get_dict(pdf_object_dictionary::get_element(widget_, "A"));
  pdf_object_dictionary* field_dict = field_ ? field_->get_field_dict() : nullptr;
  return pdf_object::get_dict(pdf_formfield::get_inheritable_attr(field_dict, "A", 0));
}

pdf_object_dictionary* pdf_formcontrol::get_additional_action() const {
  if (pdf_object_dictionary::key_exist(widget_, "AA"))
    return pdf_object::get_dict(pdf_object_dictionary::get_element(widget_, "AA"));
  return field_ ? field_->get_additional_action() : nullptr;
}

void pdf_formcontrol::set_additional_action(pdf_object_dictionary* actions) {
  // The comparison is with the actions in force, which may come from the field. Passing those back
  // writes nothing, so the widget goes on inheriting them.
  if (!widget_ || actions == get_additional_action()) return;
  // Only the widget's own entry is removed; actions held by the field apply again afterwards.
  if (!actions) {
    (void)pdf_object_dictionary::remove_at(widget_, "AA");
    mark_changed();
    return;
  }
  pdf_document* document = form_ ? form_->get_document() : nullptr;
  if (!document) return;
  // "AA" is stored as a reference, which needs an object number. A direct dictionary is added to
  // the document first, and 0 from that call means failure; one that already has a number is not
  // added twice.
  if (actions->objnum == 0 && document->add_indirect_object(actions) == 0) return;
  // Looks at the entry itself and not at what it resolves to, so a reference that already carries
  // this number is not written again.
  pdf_object_reference* held = pdf_as_reference(pdf_object_dictionary::get_element(widget_, "AA"));
  if (!held || held->ref_objnum != actions->objnum) {
    if (!pdf_object_dictionary::set_at_reference(widget_, "AA", document, actions->objnum)) return;
  }
  mark_changed();
}

vl_bytestring pdf_formcontrol::get_default_appearance() const {
  // Search order is widget, field and its ancestors, AcroForm. An own "DA" ends the search even
  // when it is empty.
  if (pdf_object_dictionary::key_exist(widget_, "DA")) return pdf_object_dictionary::get_string(widget_, "DA");
  pdf_object_dictionary* field_dict = field_ ? field_->get_field_dict() : nullptr;
  if (pdf_object* da = pdf_formfield::get_inheritable_attr(field_dict, "DA", 0)) return pdf_object::get_string(da);
  return pdf_object_dictionary::get_string(form_ ? form_->get_acroform() : nullptr, "DA");
}

void pdf_formcontrol::set_default_appearance(const vl_bytestring& da) {
  // Text equal to the inherited one is not copied into the widget, which therefore keeps following
  // later changes of the field. Empty text removes the own entry, after which the getter may still
  // return an inherited one.
  if (!widget_ || da.view() == get_default_appearance().view()) return;
  bool written = da.is_empty() ? pdf_object_dictionary::remove_at(widget_, "DA")
                               : pdf_object_dictionary::set_at_string(widget_, "DA", da);
  if (written || da.is_empty()) mark_changed();
}

// Takes the font name from the default appearance and looks for it in the widget's "DR" chain, the
// field's "DR", the form's fonts and last the page's resources. A place that lacks the name does
// not end the search before the page is reached.
pdf_font* pdf_formcontrol::get_default_font() const {
  float size = 0;
  vl_bytestring name = pdf_default_appearance(get_default_appearance()).get_font(size);
  if (name.is_empty()) return nullptr;
  pdf_document* document = form_ ? form_->get_document() : nullptr;
  // A document exists only when form_ does, which the later form_->get_acroform() call depends on.
  if (!document) return nullptr;
  pdf_object_dictionary* dr = pdf_object::get_dict(pdf_formfield::get_inheritable_attr(widget_, "DR", 0));
  if (!dr && field_)
    dr = pdf_object::get_dict(pdf_formfield::get_inheritable_attr(field_->get_field_dict(), "DR", 0));
  if (pdf_font* font = font_in(document, dr, name)) return font;
  if (pdf_font* font = pdf_get_form_font_by_name(name, form_->get_acroform(), document)) return font;
  // The page's resources, inherited through the page tree.
  pdf_object_dictionary* page = pdf_object::get_dict(pdf_object_dictionary::get_element(widget_, "P"));
  // The bound ends the walk when a damaged page tree has a "Parent" loop.
  for (int32_t depth = 0; page && depth <= pdf_interform::max_depth; ++depth) {
    // The nearest "Resources" decides alone: page resources replace those of an ancestor and are
    // not merged with them, so a font missing here is not sought higher up.
    if (pdf_object_dictionary::key_exist(page, "Resources"))
      return font_in(document, pdf_object::get_dict(pdf_object_dictionary::get_element(page, "Resources")),
                     name);
    page = pdf_object::get_dict(pdf_object_dictionary::get_element(page, "Parent"));
  }
  return nullptr;
}

int32_t pdf_formcontrol::get_alignment() const {
  // Same order as for "DA". The number is returned as stored, without limiting it to 0-2.
  if (pdf_object_dictionary::key_exist(widget_, "Q")) return pdf_object_dictionary::get_integer(widget_, "Q");
  pdf_object_dictionary* field_dict = field_ ? field_->get_field_dict() : nullptr;
  if (pdf_object* q = pdf_formfield::get_inheritable_attr(field_dict, "Q", 0)) return pdf_object::get_integer(q);
  pdf_object_dictionary* acroform = form_ ? form_->get_acroform() : nullptr;
  return pdf_object_dictionary::get_integer(acroform, "Q");
}

// ---- check boxes and radio buttons -----------------------------------------------------

namespace {

constexpr vl_bytestring_view off_state("Off");
constexpr vl_bytestring_view yes_state("Yes");

// The first key of a state dictionary that is not "Off", or an empty view.
vl_bytestring_view first_on_key(const pdf_object_dictionary* states) {
  // Position 0 marks the end of the walk. The returned view points into the dictionary's own key,
  // so it must be copied, or no longer used, once that entry is removed.
  int32_t position = pdf_object_dictionary::get_start_position(states);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(states, position, key, value);
    if (!(key == off_state)) return key;
  }
  return vl_bytestring_view();
}

// Moves the value under `from` to `to` without copying it.
void rename_key(pdf_object_dictionary* dict, vl_bytestring_view from, const vl_bytestring& to) {
  pdf_object* value = static_cast<pdf_object*>(dict->map.get_value(from));
  if (!value || from == to.view()) return;
  // `from` points into the map entry: the lookup reads it before the entry
  // is cleared, and it is not used after. No copy, so nothing can fail
  // between taking the value out and storing it again.
  if (!dict->map.remove_key(from)) return;
  // The value has just left the map, so its link to the old owner is dropped before set_at stores
  // it anew.
  value->parent = nullptr;
  // On failure set_at releases the value: the state is lost, never leaked.
  (void)pdf_object_dictionary::set_at(dict, to.view(), value);
}

}  // namespace

vl_bytestring pdf_formcontrol::get_on_state_name() const {
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element(widget_, "AP"));
  pdf_object_dictionary* normal = pdf_object::get_dict(pdf_object_dictionary::get_element(ap, "N"));
  // The key is copied, because the view would not survive a later set_on_state_name.
  return vl_bytestring(first_on_key(normal));
}

namespace {
int32_t position_in_field(const pdf_formfield* field, const pdf_formcontrol* control) {
  return field ? field->get_control_index(control) : -1;
}
pdf_object_array* inherited_opt(const pdf_formfield* field) {
  if (!field) return nullptr;
  return pdf_as_array(pdf_formfield::get_inheritable_attr(field->get_field_dict(), "Opt", 0));
}
}  // namespace

vl_bytestring pdf_formcontrol::get_checked_ap_state() const {
  vl_bytestring state = get_on_state_name();
  // A radio button field with "Opt" names its states by position, since the export texts are in
  // the array: the widget at position 2 gets "2", whatever its appearance key says.
  if (field_ && field_->get_kind() == pdf_formfield::kind_radio_button && inherited_opt(field_)) {
    state = vl_bytestring::format_integer(position_in_field(field_, this), 0);
  }
  return state.is_empty() ? vl_bytestring(yes_state) : state;
}

vl_widestring pdf_formcontrol::get_export_value() const {
  vl_bytestring value = get_on_state_name();
  const int32_t kind = field_ ? field_->get_kind() : pdf_formfield::kind_unknown;
  if (kind == pdf_formfield::kind_check_box || kind == pdf_formfield::kind_radio_button) {
    // With "Opt" the text at the widget's position replaces the on-state name: for [(Red) (Blue)]
    // the widget at position 1 exports "Blue". An entry that is not a string becomes empty here
    // and so "Yes" below.
    if (pdf_object_array* opt = inherited_opt(field_)) {
      const int32_t position = position_in_field(field_, this);
      pdf_object* entry = pdf_object_array::get_element_value(opt, position);
      value = entry && entry->type == pdf_type_string ? pdf_object::get_string(entry) : vl_bytestring();
    }
  }
  if (value.is_empty()) value = vl_bytestring(yes_state);
  return pdf_decode_text(value.bytes(), value.get_length());
}

bool pdf_formcontrol::is_checked() const {
  vl_bytestring on = get_on_state_name();
  // Without this test a widget with neither an on-state nor "AS" would compare empty with empty
  // and count as checked.
  if (on.is_empty()) return false;
  return pdf_object_dictionary::get_string(widget_, "AS").view() == on.view();
}

bool pdf_formcontrol::is_default_checked() const {
  if (!field_) return false;
  vl_bytestring on = get_on_state_name();
  // The default belongs to the field, so in a radio group it selects the widgets whose on-state
  // has that name.
  pdf_object* dv = pdf_formfield::get_inheritable_attr(field_->get_field_dict(), "DV", 0);
  return !on.is_empty() && pdf_object::get_string(dv).view() == on.view();
}

void pdf_formcontrol::set_checked(bool checked) {
  if (!widget_) return;
  vl_bytestring old_state = pdf_object_dictionary::get_string(widget_, "AS");
  // A missing "AS" counts as "Off", so unchecking such a widget writes nothing. Only this widget's
  // "AS" is set here; the field's "V" and the other buttons of a group stay as they were.
  if (!pdf_object_dictionary::key_exist(widget_, "AS")) old_state = vl_bytestring(off_state);
  vl_bytestring new_state = checked ? get_on_state_name() : vl_bytestring(off_state);
  // A widget without an on-state has nothing to show as checked.
  if (new_state.is_empty() || new_state.view() == old_state.view()) return;
  if (pdf_object_dictionary::set_at_name(widget_, "AS", new_state)) mark_changed();
}

void pdf_formcontrol::set_on_state_name(const vl_bytestring& name) {
  if (!widget_) return;
  vl_bytestring state = name;
  if (state.is_empty() || state.view() == off_state) state = vl_bytestring(yes_state);
  pdf_object* as = pdf_object_dictionary::get_element_value(widget_, "AS");
  // An unchecked widget must stay "Off", so "AS" follows the new name only when it shows another
  // state.
  if (as && !(pdf_object::get_string(as).view() == off_state))
    (void)pdf_object_dictionary::set_at_name(widget_, "AS", state);
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element(widget_, "AP"));
  int32_t position = pdf_object_dictionary::get_start_position(ap);
  // Visits the normal, rollover and down appearances. Renaming alters the inner dictionaries and
  // not the one being walked, so the position stays valid. With the name "Blue", "N" and "D" that
  // both hold "Off" and "1" end with "Off" and "Blue"; "AS" has to match these keys for the
  // appearance to be found.
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(ap, position, key, value);
    pdf_object_dictionary* states = pdf_as_dictionary(pdf_object::get_direct(value));
    if (!states) continue;
    vl_bytestring_view on = first_on_key(states);
    if (!on.is_empty()) rename_key(states, on, state);
  }
  mark_changed();
}

void pdf_formcontrol::set_export_value(const vl_widestring& value) {
  // Compared with the effective value, fallback included: "Yes" on a widget that has no name of
  // its own changes nothing.
  if (!field_ || value.equal(get_export_value().view())) return;
  vl_widestring wanted = value;
  // "Off" is reserved for the unchecked state, so it cannot serve as an export value.
  if (wanted.is_empty() || wanted.equals_ascii(off_state)) wanted = vl_widestring(vl_widestring_view(u"Yes"));
  field_->set_control_export_value(position_in_field(field_, this), wanted);
  mark_changed();
}
