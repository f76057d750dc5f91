#include "reader/framework/form/rf_widget.h"

#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/appearance/rf_appearance_pass.h"
#include "reader/framework/form/rf_interform.h"

CRF_Widget::CRF_Widget(pdf_annot* annot, CRF_PageAnnotList* pageList, CRF_InterForm* form)
    : CRF_Annot(annot, pageList), interForm(form) {}

CRF_Widget::~CRF_Widget() { NotifyObservers(); }

bool CRF_Widget::HasAppearance() { return HasValidAppearance(); }

bool CRF_Widget::IsAppearanceShared(uint32_t objnum) {
  pdf_interform* form = interForm ? interForm->GetPDFInterForm() : nullptr;
  if (!form || !objnum) return false;
  // Within a pass over many widgets the form's references are counted once.
  if (CRF_AppearancePass* pass = CRF_AppearancePass::Active(form)) return pass->IsShared(objnum);
  return pdf_is_ap_stream_shared(form, objnum);
}

pdf_formcontrol* CRF_Widget::GetFormControl() {
  pdf_interform* form = interForm ? interForm->GetPDFInterForm() : nullptr;
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!form || !dict) return nullptr;
  if (pdf_formcontrol* control = form->get_control(dict)) return control;
  pdf_object_dictionary* fieldDict = FindFieldDictionary(dict);
  return fieldDict ? form->load_field(fieldDict, dict) : nullptr;
}

pdf_object_dictionary* CRF_Widget::FindFieldDictionary(pdf_object_dictionary* dict) {
  // Bounded: a damaged file can make the "Parent" chain a loop.
  for (int depth = 0; dict && depth < 64; ++depth) {
    if (pdf_object_dictionary::get_element_value(dict, "FT")) return dict;
    pdf_object* parent = pdf_object_dictionary::get_element_value(dict, "Parent");
    pdf_object_stream* stream = pdf_as_stream(parent);
    dict = stream ? stream->dict : pdf_object::get_dict(parent);
  }
  return nullptr;
}
