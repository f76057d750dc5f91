// The widget annotation of a form field: a CRF_Annot bound to the form and
// to the control of its dictionary.
#pragma once

#include "reader/framework/rf_annot.h"

class CRF_InterForm;
class pdf_formcontrol;

class CRF_Widget : public CRF_Annot {
 public:
  CRF_Widget(pdf_annot* annot, CRF_PageAnnotList* pageList, CRF_InterForm* form);
  ~CRF_Widget() override;
  bool HasAppearance() override;
  // Another widget of the form refers to the stream through its "AP".
  bool IsAppearanceShared(uint32_t objnum) override;

  CRF_InterForm* GetInterForm() const { return interForm; }
  // The control of the widget's dictionary (loaded into the form when it
  // is not there yet); null without a form.
  pdf_formcontrol* GetFormControl();
  // A text field whose value is chosen from a list: a code list in its
  // private dictionary, or configured options.
  static bool HasValuePicker(CRF_Widget* widget);

 private:
  CRF_InterForm* interForm = nullptr;
};
