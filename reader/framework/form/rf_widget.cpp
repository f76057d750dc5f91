#include "reader/framework/form/rf_widget.h"

#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"

CRF_Widget::CRF_Widget(pdf_annot* annot, CRF_PageAnnotList* pageList, CRF_InterForm* form)
    : CRF_Annot(annot, pageList), interForm(form) {}

CRF_Widget::~CRF_Widget() { NotifyObservers(); }

bool CRF_Widget::HasAppearance() { return HasValidAppearance(); }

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
