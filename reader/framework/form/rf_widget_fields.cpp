// A widget's field accessors and its appearance reset by field type.
#include <optional>

#include <QMutexLocker>

#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/appearance/rf_appearance_pass.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"

namespace {

// Reads and writes field properties through the widget and decides how its appearance is rebuilt.
// The accessors look the field up on each call and, without one, return zero or empty or do
// nothing. ResetAppearance rebuilds outright, while RefreshValueAppearance first checks whether
// the annotation already has a stream for its state. Both lead to ResetFieldAppearance, which
// holds the form's appearance lock while it picks a builder by field type. The setters do not call
// the rebuild themselves.
constexpr uint32_t kFileSelect = 0x100000;
// PDF gives this bit another meaning on radio buttons, so test it only once the field is known to
// be a text field.
constexpr uint32_t kRichText = 0x2000000;

}  // namespace

pdf_formfield* CRF_Widget::GetFormField() { return GetField(); }

int CRF_Widget::GetFieldType() {
  pdf_formfield* field = GetField();
  return field ? field->get_field_type() : 0;
}

vl_widestring CRF_Widget::GetDefaultValue() {
  vl_widestring value;
  if (pdf_formfield* field = GetField()) field->get_value(value, true);
  return value;
}

vl_widestring CRF_Widget::GetAlternateName() {
  pdf_formfield* field = GetField();
  return field ? field->get_alternate_name() : vl_widestring();
}

void CRF_Widget::SetAlternateName(const vl_widestring& name) {
  if (pdf_formfield* field = GetField()) field->set_alternate_name(name);
}

void CRF_Widget::SetReadOnly(bool readOnly) {
  if (pdf_formfield* field = GetField()) field->set_read_only(readOnly);
}

void CRF_Widget::SetMaxLen(int maxLen) {
  if (pdf_formfield* field = GetField()) field->set_max_len(maxLen);
}

bool CRF_Widget::IsFileSelectField() {
  pdf_formfield* field = GetField();
  // The type is tested first because field flag bits are defined per field type.
  return field && field->get_field_type() == pdf_formfield::type_text && (field->get_field_flags() & kFileSelect);
}

bool CRF_Widget::IsComb() {
  pdf_formfield* field = GetField();
  return field && (field->get_field_flags() & 0x1000000);
}

// Reads, changes and writes back the whole mask so the other bits survive: 0x3 with bit 0x100000
// switched on gives 0x100003, and switched off again 0x3.
void CRF_Widget::SetFieldFlag(uint32_t bit, bool on) {
  pdf_formfield* field = GetField();
  if (!field) return;
  const uint32_t flags = field->get_field_flags();
  field->set_field_flags(on ? flags | bit : flags & ~bit);
}

void CRF_Widget::SetFileSelect(bool on) { SetFieldFlag(kFileSelect, on); }
// The PDF flag forbids scrolling, so the argument is inverted; the spell check flag below works
// the same way.
void CRF_Widget::SetScrollAllowed(bool allowed) { SetFieldFlag(0x800000, !allowed); }
void CRF_Widget::SetSpellCheck(bool check) { SetFieldFlag(0x400000, !check); }

void CRF_Widget::ResetAppearance() {
  pdf_formfield* field = GetField();
  const int type = field ? field->get_field_type() : 0;
  if (interForm && (type == pdf_formfield::type_combo_box || type == pdf_formfield::type_text)) {
    vl_widestring text;
    bool formatted = false;
    const bool produced = interForm->OnFormat(field, text, formatted);
    // Without text from OnFormat the builder gets null, but the reset still counts as a value
    // change.
    ResetFieldAppearance(produced ? &text : nullptr, true);
    return;
  }
  ResetFieldAppearance(nullptr, false);
}

// Push buttons need a stream directly under "N". Check boxes and radio buttons need one under
// their current state, with an empty state read as "Off". Other types answer false and so get
// rebuilt.
bool CRF_Widget::HasOwnStateAppearance() {
  pdf_formfield* field = GetField();
  const int type = field ? field->get_field_type() : 0;
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(GetAnnotDict(), "AP"));
  pdf_object* normal = ap ? pdf_object_dictionary::get_element_value(ap, "N") : nullptr;
  if (!normal) return false;
  if (type == pdf_formfield::type_push_button) return pdf_as_stream(normal) != nullptr;
  if (type != pdf_formfield::type_check_box && type != pdf_formfield::type_radio_button) return false;
  vl_bytestring state;
  GetAppearanceState(state);
  if (state.is_empty()) state = vl_bytestring("Off");
  return pdf_as_stream(pdf_object_dictionary::get_element_value(pdf_object::get_dict(normal), state.c_str())) !=
         nullptr;
}

void CRF_Widget::RefreshValueAppearance(const vl_widestring* value, bool changed) {
  if (!HasOwnStateAppearance()) {
    // A true answer means the form has taken over the redraw, so nothing is built now.
    if (interForm && interForm->DeferValueAppearance(this, value, changed)) return;
    ResetFieldAppearance(value, changed);
    return;
  }
  pdf_formfield* field = GetField();
  if (field && field->get_field_type() != pdf_formfield::type_push_button) {
    vl_bytestring state;
    GetAppearanceState(state);
    // Names the state explicitly when there is none, matching the "Off" stream that
    // HasOwnStateAppearance just found.
    if (state.is_empty()) SetAppearanceState(vl_bytestring("Off"));
  }
  if (pdf_annot* annot = GetPDFAnnot()) annot->clear_cached_forms();
}

void CRF_Widget::ResetFieldAppearance(const vl_widestring* value, bool changed) {
  // Optional because a widget without a form has no lock to take. Declared outside the if so that
  // the lock lasts until the method returns.
  std::optional<QMutexLocker> hold;
  if (interForm) {
    // The build below replaces whatever was still waiting for this widget.
    interForm->DropDeferredAppearance(this);
    hold.emplace(&interForm->appearanceLock);
  }
  ++appearanceResetCount;
  if (changed) ++valueAppearanceCount;
  pdf_formfield* field = GetField();
  // Null and empty look alike to the text builders; the combo box builder gets the pointer and can
  // tell them apart.
  const vl_widestring text = value ? *value : vl_widestring();
  // In a pass only this widget's "AP" changes until the rebuild ends.
  CRF_AppearancePass* pass = interForm ? CRF_AppearancePass::Active(interForm->GetPDFInterForm()) : nullptr;
  // Has to be paired with EndWidget, so no case of the switch may return early.
  if (pass) pass->BeginWidget(GetAnnotDict());
  switch (field ? field->get_field_type() : 0) {
    case pdf_formfield::type_push_button: BuildPushButtonAppearance(); break;
    case pdf_formfield::type_check_box: BuildCheckBoxAppearance(); break;
    case pdf_formfield::type_radio_button: BuildRadioButtonAppearance(); break;
    case pdf_formfield::type_signature: BuildSignatureAppearance(); break;
    case pdf_formfield::type_combo_box: BuildComboBoxAppearance(value, changed); break;
    case pdf_formfield::type_list_box: BuildListBoxAppearance(); break;
    case pdf_formfield::type_text:
      if (HasPMD()) break;  // the field's own parameters keep their appearance
      // The order sets the priority: a field with both flags gets the picture, and handwriting
      // counts only when neither flag is set.
      if (field->get_field_flags() & kFileSelect)
        BuildPictureAppearance(changed);
      else if (field->get_field_flags() & kRichText)
        SetNormalAppearance(text);
      else if (field->has_handwriting_value())
        BuildHandwritingAppearance();
      else
        BuildTextFieldAppearance(text, changed);
      break;
    default: break;
  }
  if (pass) pass->EndWidget();
  // Cached forms would keep painting the old stream.
  if (pdf_annot* annot = GetPDFAnnot()) annot->clear_cached_forms();
}
