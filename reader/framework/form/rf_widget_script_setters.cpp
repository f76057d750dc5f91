// The designer's script setters of a widget: the field's format, keystroke,
// calculate and validate scripts, and the mouse-up and blur scripts of every
// widget of the field.
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"

namespace {

void SetFieldScript(CRF_Widget& widget, int32_t trigger, const vl_widestring& script) {
  CRF_InterForm* form = widget.GetInterForm();
  pdf_formfield* field = widget.GetFormField();
  if (!form || !field) return;
  const bool hadActions = field->get_additional_action() != nullptr;
  form->SetFieldEmbeddedScript(field, trigger, script);
  // An emptied calculate script keeps the field in the calculation order.
  pdf_interform* engine = form->GetEngineForm();
  if (trigger == pdf_aaction::calculate && script.is_empty() && hadActions && engine &&
      engine->find_field_in_calc_order(field) < 0)
    engine->add_to_calc_order(field);
}

void SetWidgetsScript(CRF_Widget& widget, int32_t trigger, const vl_widestring& script) {
  CRF_InterForm* form = widget.GetInterForm();
  pdf_formfield* field = widget.GetFormField();
  if (form && field) form->SetFieldWidgetsScript(field, trigger, script);
}

}  // namespace

void CRF_Widget::SetFormatScript(const vl_widestring& script) { SetFieldScript(*this, pdf_aaction::format, script); }
void CRF_Widget::SetKeystrokeScript(const vl_widestring& script) {
  SetFieldScript(*this, pdf_aaction::key_stroke, script);
}
void CRF_Widget::SetCalculateScript(const vl_widestring& script) {
  SetFieldScript(*this, pdf_aaction::calculate, script);
}
void CRF_Widget::SetValidateScript(const vl_widestring& script) {
  SetFieldScript(*this, pdf_aaction::validate, script);
}
void CRF_Widget::SetClickScript(const vl_widestring& script) { SetWidgetsScript(*this, pdf_aaction::button_up, script); }
void CRF_Widget::SetBlurScript(const vl_widestring& script) { SetWidgetsScript(*this, pdf_aaction::lose_focus, script); }
