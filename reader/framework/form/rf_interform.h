// The reader's interactive form of a document: it builds the document's
// engine form (pdf_interform) with itself as the form's notify sink, and
// keeps the widget object of each form control. Owned and deleted by the
// document. The base notify answers leave every change allowed.
#pragma once

#include <QMap>

#include "engine/form/pdf_form_notify.h"

class CRF_Document;
class CRF_FormConfig;
class CRF_Widget;
class pdf_formcontrol;
class pdf_interform;

class CRF_InterForm : public pdf_form_notify {
 public:
  explicit CRF_InterForm(CRF_Document* document);
  ~CRF_InterForm() override;
  CRF_InterForm(const CRF_InterForm&) = delete;
  CRF_InterForm& operator=(const CRF_InterForm&) = delete;

  CRF_Document* GetDocument() const { return document; }
  // The engine form; null when the document has no AcroForm.
  pdf_interform* GetPDFInterForm() const;
  // The engine form even while the document has no AcroForm (the signature
  // list makes one through it).
  pdf_interform* GetEngineForm() const { return form; }
  // The widget of a control, its page's annotation list loaded on demand.
  CRF_Widget* GetWidget(pdf_formcontrol* control);
  // The widget cache the widget handler fills and empties.
  void AddWidget(pdf_formcontrol* control, CRF_Widget* widget);
  void RemoveWidget(pdf_formcontrol* control);
  // The configuration embedded in the document, loaded on first use; a
  // designer's document without one gets an empty one. Null otherwise.
  CRF_FormConfig* GetFormConfig();

 private:
  CRF_Document* document = nullptr;
  pdf_interform* form = nullptr;  // owned
  CRF_FormConfig* formConfig = nullptr;  // owned
  QMap<pdf_formcontrol*, CRF_Widget*> widgets;
};
