// Field value changes of the fillers and their undo items, through the
// widget's committed-value operations (which refuse a signature-locked
// field and leave the record, the "FieldStates" entry and the auto-save),
// with the field's widgets refreshed afterwards.
#include "reader/framework/widgets/filler/pff_field_values.h"

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"

namespace {

bool Refreshed(CRF_Widget* widget, bool changed) {
  if (changed)
    if (CRF_InterForm* form = widget->GetInterForm()) form->UpdateFieldViews(widget->GetFormField());
  return changed;
}

// A signature or a signed handwriting value locks the field.
bool IsLocked(CRF_Widget* widget, pdf_formfield* field) {
  CRF_InterForm* form = widget->GetInterForm();
  return !form || form->IsFieldSignatureLocked(field->get_full_name()) != 0;
}

}  // namespace

bool PFF_CheckControl(CRF_Widget* widget, pdf_formcontrol* control, bool checked) {
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  CRF_Widget* target = form && control ? form->GetWidget(control) : nullptr;
  return target && Refreshed(target, target->CommitCheckState(checked));
}

bool PFF_SetCheck(CRF_Widget* widget, bool checked) {
  return widget && Refreshed(widget, widget->CommitCheckState(checked));
}

bool PFF_CommitValue(CRF_Widget* widget, const vl_widestring& value) {
  return widget && Refreshed(widget, widget->CommitValue(value));
}

bool PFF_SelectOption(CRF_Widget* widget, int index, bool) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field) return false;
  if (index < 0) return Refreshed(widget, widget->CommitClearSelection());
  if (IsLocked(widget, field)) return false;
  widget->GetInterForm()->SelectFieldOption(field, index);
  return Refreshed(widget, true);
}

void PFF_SetFormModified(CRF_Widget* widget) {
  if (CRF_Document* document = widget ? widget->GetDocument() : nullptr) document->SetChanged(1, 1);
}
