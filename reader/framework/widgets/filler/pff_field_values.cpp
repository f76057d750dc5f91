// Field value changes of the fillers and their undo items: the engine
// change, the "FieldStates" entry and modification record of the document,
// and the field's widgets refreshed.
#include "reader/framework/widgets/filler/pff_field_values.h"

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_document.h"

namespace {

struct Snapshot {
  vl_widestring value;
  int na = 0, isVoid = 0, hw = 0;
};

Snapshot Take(pdf_formfield* field) {
  Snapshot shot;
  field->get_current_value(shot.value);
  shot.na = field->is_na();
  shot.isVoid = field->is_void();
  shot.hw = field->is_value_handwritten();
  return shot;
}

// The record and the "FieldStates" entry of a change (nothing when the
// value did not change or the field has no name), then the widgets.
void Record(CRF_Widget* widget, pdf_formfield* field, const Snapshot& before) {
  CRF_Document* document = widget->GetDocument();
  const Snapshot after = Take(field);
  const vl_widestring name = field->get_full_name();
  if (document) {
    pdf_datetime now;
    now.set_now();
    document->AddModifyRecord(nullptr, now, 1, 0, &name, &before.value, before.na, before.isVoid, before.hw,
                              &after.value, after.na, after.isVoid, after.hw, vl_widestring());
  }
  if (CRF_InterForm* form = widget->GetInterForm()) form->UpdateFieldViews(field);
}

// A field a signature or a signed handwriting value locks takes no change.
bool IsLocked(CRF_Widget* widget, pdf_formfield* field) {
  CRF_InterForm* form = widget->GetInterForm();
  return form && form->IsFieldSignatureLocked(field->get_full_name()) != 0;
}

int IndexOf(pdf_formfield* field, pdf_formcontrol* control) {
  for (int32_t i = 0; i < field->count_controls(); ++i)
    if (field->get_control(i) == control) return i;
  return -1;
}

}  // namespace

bool PFF_CheckControl(CRF_Widget* widget, pdf_formcontrol* control, bool checked) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field || !control || IsLocked(widget, field)) return false;
  const int index = IndexOf(field, control);
  if (index < 0) return false;
  const Snapshot before = Take(field);
  if (!field->check_control(index, checked, true)) return false;
  Record(widget, field, before);
  return true;
}

bool PFF_SetCheck(CRF_Widget* widget, bool checked) {
  return widget && PFF_CheckControl(widget, widget->GetFormControl(), checked);
}

bool PFF_CommitValue(CRF_Widget* widget, const vl_widestring& value) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field || IsLocked(widget, field)) return false;
  const Snapshot before = Take(field);
  if (before.value == value) return true;
  (void)field->set_value(value, false, true, false);
  Record(widget, field, before);
  return true;
}

bool PFF_SelectOption(CRF_Widget* widget, int index, bool notify) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field || IsLocked(widget, field)) return false;
  const Snapshot before = Take(field);
  if (index < 0)
    (void)field->clear_selection(notify);
  else
    (void)field->set_item_selection(index, true, notify);
  Record(widget, field, before);
  return true;
}

void PFF_SetFormModified(CRF_Widget* widget) {
  if (CRF_Document* document = widget ? widget->GetDocument() : nullptr) document->SetChanged(1, 1);
}
