// What the Field object's member files share: the form of a document, the
// selected control, and the form layer's value, N/A and print operations.
#pragma once

#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_InterForm;
class pdf_formcontrol;
class pdf_formfield;
class pdf_interform;

// Null without a loaded document or form.
CRF_InterForm* CJS_FieldForm(CRF_Document* document);
pdf_interform* CJS_FieldPdfForm(CRF_Document* document);
// The control at the index, the first one for -1; null otherwise.
pdf_formcontrol* CJS_SelectedControlOf(pdf_formfield* field, int widgetIndex);
// The form's N/A writer: state, reason, stamp and one record when it changes.
void CJS_FieldSetNA(CRF_Document* document, pdf_formfield* field, bool state, const vl_widestring& reason);
// The widget flags a display code gives (other codes: unchanged).
int CJS_DisplayFlags(int flags, int code);
void CJS_FieldSetPrint(CRF_Document* document, const vl_widestring& name, int index, bool print);
