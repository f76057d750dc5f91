#include "reader/framework/form/rf_widget.h"

#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"

CRF_Widget::CRF_Widget(pdf_annot* annot, CRF_PageAnnotList* pageList, CRF_InterForm* form)
    : CRF_Annot(annot, pageList), interForm(form) {}

CRF_Widget::~CRF_Widget() { NotifyObservers(); }

bool CRF_Widget::HasAppearance() { return CRF_Annot::HasAppearance(); }

bool CRF_Widget::IsAppearanceShared(uint32_t objnum) {
  pdf_interform* form = interForm ? interForm->GetPDFInterForm() : nullptr;
  return form && objnum && pdf_is_ap_stream_shared(form, objnum);
}

pdf_formcontrol* CRF_Widget::GetFormControl() {
  pdf_interform* form = interForm ? interForm->GetPDFInterForm() : nullptr;
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!form || !dict) return nullptr;
  if (pdf_formcontrol* control = form->get_control(dict)) return control;
  return form->load_field(dict, dict);
}

bool CRF_Widget::HasValuePicker(CRF_Widget* widget) {
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field || field->get_field_type() != pdf_formfield::type_text) return false;
  // A code list in the field's private dictionary gives a pick list.
  pdf_text_list codes;
  pdf_text_list titles;
  pdf_private_dict::get_code_list(field->get_private_dict(), codes, titles);
  return codes.get_size() > 0;
}
