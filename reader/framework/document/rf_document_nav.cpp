// The document as switchboard: its current tool, wheel events, repainting
// its views, the tip bar above its pages, going to fields and annotations,
// field queries.
#include <QCoreApplication>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_document_hold.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// 2 cm above the target when the view scrolls to it.
constexpr float kGotoMargin = 56.692913f;

const char kAttachmentIcon[] = ":/VellumReader/Resources/attachment/attachment_open.png";
const char kUncheckedIcon[] = ":/VellumReader/Resources/signature/signature_uncheck.png";
const char kValidIcon[] = ":/VellumReader/Resources/signature/signature_valid.png";
const char kUnknownIcon[] = ":/VellumReader/Resources/signature/signature_unknown.png";
const char kInvalidIcon[] = ":/VellumReader/Resources/signature/signature_invalid.png";
const char kFormIcon[] = ":/VellumReader/Resources/form/form.png";
const char kHideAnnotsIcon[] = ":/VellumReader/Resources/View_HideAnnot.png";

// The context is fixed to the class name, so free functions here find the same translations as the
// class.
QString Tr(const char* text) { return QCoreApplication::translate("CRF_Document", text); }

// Both sides count UTF-16 units, so a character outside the basic plane counts as two.
vl_widestring ToWide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// The field must not be null; GotoField tests it before calling.
bool IsCheckKind(pdf_formfield* field) {
  const int type = field->get_field_type();
  return type == pdf_formfield::type_check_box || type == pdf_formfield::type_radio_button;
}

}  // namespace

// The control whose export value is the first code of the field's code
// list; null when the list is empty or no control has it.
pdf_formcontrol* RF_FindFirstCodeControl(pdf_formfield* field) {
  if (!field) return nullptr;
  pdf_text_list codes;
  pdf_text_list titles;
  // Fills two lists, of which only the codes matter here; the titles are required by the call.
  pdf_private_dict::get_code_list(field->get_private_dict(), codes, titles);
  if (codes.get_size() == 0) return nullptr;
  const vl_widestring first = codes.get_at(0);
  for (int32_t i = 0; i < field->count_controls(); ++i)
    if (pdf_formcontrol* control = field->get_control(i); control && control->get_export_value().equal(first))
      return control;
  return nullptr;
}

// ---- tools, wheel and repainting ----------------------------------------------

void CRF_Document::SetCurrentToolHandler(IRF_ToolHandler* tool) {
  // Choosing the active tool again does nothing: no deactivation, repaint or host event.
  if (tool == currentTool) return;
  if (currentTool) {
    // The old tool is told while it is still the current one, and the focus is dropped before the
    // switch. With no tool before, the focused annotation keeps its focus.
    currentTool->OnDeactivate();
    if (currentAnnot) SetFocusAnnot(nullptr);
  }
  currentTool = tool;
  if (tool) tool->OnActivate();
  UpdateAllPageViews();
  if (docView) docView->RefreshCommands();
  // Raised last, so a listener that asks for the current tool gets the new one. A null tool is
  // announced as well.
  if (CRF_Reader* reader = GetReader()) reader->RaiseHostEvent(QStringLiteral("currentToolChanged"));
}

// Returns 1 when the event was used and 0 when the caller may scroll. The tool is asked first, and
// the focused annotation only if the tool declines.
int CRF_Document::OnMouseWheel(CRF_PageView* pageView, uint32_t flags, int delta, int x, int y) {
  if (!pageView || !pageView->GetPage()) return 0;
  if (currentTool && currentTool->OnMouseWheel(pageView, flags, delta, x, y)) return 1;
  if (currentAnnot) {
    IRF_AnnotHandler* handler = currentAnnot->GetAnnotHandler();
    if (handler && handler->CanAnswer(currentAnnot) &&
        handler->OnMouseWheel(pageView, currentAnnot, flags, delta, x, y))
      return 1;
  }
  return 0;
}

void CRF_Document::UpdateAllPageViews() {
  // When the hold takes the repaint over, nothing is invalidated now.
  if (CRF_DocumentHold::Defer(this, RF_HeldWork::page_repaint)) return;
  // Walks a copy of the list, so a change to pageViews during the loop does not upset the
  // iteration.
  for (CRF_PageView* view : QList<CRF_PageView*>(pageViews))
    if (view && view->GetDocView()) view->GetDocView()->Invalidate(nullptr);
}

// ---- tip bar --------------------------------------------------------------------

void CRF_Document::UpdateDocumentTip() {
  // Gathers up to four facts (source document, signatures, fields to fill, annotations), joins
  // their sentences in that order and lets them compete for one icon. With prompting off the bar
  // is left as it is, neither shown nor hidden.
  CRF_Reader* reader = GetReader();
  IRF_DocumentTip* tip = docView ? docView->GetDocumentTip() : nullptr;
  // A tip exists only with a docView, so this test also covers the uses of docView at the end.
  if (!reader || !reader->autoPrompt || !tip) return;

  bool fieldsToFill = false;
  CRF_InterForm* form = pdfDocument ? GetInterForm(1) : nullptr;
  pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
  // Fields count only if the user could fill them: the reader and the file status allow it, the
  // document is ready, and at least one of the two permissions is granted.
  if (pdfForm && pdfForm->count_fields() > 0 && reader->editFormPermission && pdfDocument->get_file_status() == 0 &&
      ready && (permissions & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM))) {
    for (int32_t i = 0; i < pdfForm->count_fields() && !fieldsToFill; ++i) {
      pdf_formfield* field = pdfForm->get_field(i);
      // Bit 1 of the field flags is ReadOnly.
      if (!field || (field->get_field_flags() & 1)) continue;
      // A signature field with seed values is filled by its signer's rules.
      if (field->get_field_type() == pdf_formfield::type_signature &&
          pdf_object_dictionary::get_dict(field->get_field_dict(), "SV"))
        continue;
      // One fillable field is enough; the loop condition ends the search.
      fieldsToFill = true;
    }
  }

  QString text;
  QString icon;
  if (sourceDocument) {
    if (signature)
      text += Tr("This is a signature version document.");
    else if (attachment)
      text += Tr("This is an attachment.");
    icon = QLatin1String(kAttachmentIcon);
  }

  bool signaturesPresent = false;
  if (IRF_SignatureStatus* signatures = RF_GetSignatureStatus(reader)) {
    const QList<IRF_SignatureEntry*>* list = signatures->GetSignatureList(this);
    // A null list means not built yet, while an empty one means no signatures. The handler is
    // prompted to build it and the list fetched again, but not while a build is under way, which
    // would start it a second time.
    if (!list && documentMode != 1 && !signatures->IsBuildingSignatureList(this)) {
      if (IRF_DocEventHandler* handler = signatures->GetSignatureEventHandler()) handler->OnDocOpened(this);
      list = signatures->GetSignatureList(this);
    }
    if (list && !list->isEmpty()) {
      signaturesPresent = true;
      bool allVerified = true;
      for (IRF_SignatureEntry* entry : *list)
        if (entry && !entry->IsVerified()) allVerified = false;
      // Validation comes first: while one entry is unverified, the verdicts of the others are not
      // reported.
      if (!allVerified) {
        text += Tr("At least one signature requires validating.");
        icon = QLatin1String(kUncheckedIcon);
      } else {
        // The first entry that is neither valid nor valid with changes decides the message. For
        // valid, problem, invalid the loop stops at the second, and the problem text is shown.
        int firstOther = -1;
        for (IRF_SignatureEntry* entry : *list) {
          const int status = entry ? entry->GetVerifyStatus() : -1;
          if (status != RF_SIG_VALID && status != RF_SIG_VALID_WITH_CHANGES) {
            firstOther = status;
            break;
          }
        }
        if (firstOther < 0) {
          text += Tr("Signed and all signatures are valid.");
          icon = QLatin1String(kValidIcon);
        } else if (firstOther == RF_SIG_PROBLEM_FIRST || firstOther == RF_SIG_PROBLEM_LAST) {
          text += Tr("At least one signature problem.");
          icon = QLatin1String(kUnknownIcon);
        } else {
          text += Tr("At least one signature is invalid.");
          icon = QLatin1String(kInvalidIcon);
        }
      }
    }
  }

  if (fieldsToFill) {
    text += Tr("There are some form fields needed to fill.");
    // A signature icon outranks the form icon, which in turn replaces the attachment icon. The
    // texts are added up, not replaced.
    if (icon.isEmpty() || !signaturesPresent) icon = QLatin1String(kFormIcon);
  }
  if (hasAnnots) {
    text += Tr("Can Hide Annots.");
    // The weakest icon after signatures and fields, yet it replaces the attachment icon: an
    // attachment with annotations but neither of those shows this one.
    if (!(!icon.isEmpty() && (signaturesPresent || fieldsToFill))) icon = QLatin1String(kHideAnnotsIcon);
  }

  if (signaturesPresent || fieldsToFill || sourceDocument || hasAnnots) {
    docView->ShowDocumentTip(true);
    tip->SetIcon(ToWide(icon));
    tip->SetText(ToWide(text));
    tip->SetFieldsToFill(fieldsToFill);
    tip->SetSignaturesPresent(signaturesPresent);
    tip->SetAnnotsHideable(hasAnnots != 0);
    tip->SetSourceDocument(sourceDocument != nullptr);
  } else {
    docView->ShowDocumentTip(false);
  }
}

// ---- going to fields and annotations --------------------------------------------

int CRF_Document::PageIndexOf(CRF_Annot* annot) const {
  // The page index is the place of the annotation's list in pageLists; -1 for a null annotation,
  // one without a list, or a list not found there.
  CRF_PageAnnotList* list = annot ? annot->GetPageAnnotList() : nullptr;
  return list ? pageLists.indexOf(list) : -1;
}

void CRF_Document::ScrollIntoView(CRF_Annot* annot, int pageIndex) {
  // The index is tested before annot is touched, so a null annotation, for which PageIndexOf gives
  // -1, ends here.
  if (!docView || pageIndex < 0) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  vl_float_rect visible;
  const bool shown = docView->GetVisiblePageRect(visible, pageIndex);
  // The comparisons below need left below right and bottom below top.
  visible.normalize();
  const bool inside = shown && rect.left >= visible.left && rect.right <= visible.right &&
                      rect.bottom >= visible.bottom && rect.top <= visible.top;
  // A target that is only partly visible is scrolled to as well. Page coordinates grow upwards, so
  // the margin is added: a top of 700 goes to about 756.7.
  if (!inside) docView->GoToPagePosition(pageIndex, rect.left, rect.top + kGotoMargin);
}

void CRF_Document::GotoField(const vl_widestring& fullName) {
  // Cleared before the checks, so a request that cannot be met is dropped and not kept for later.
  pendingGotoField = vl_widestring();
  CRF_InterForm* form = GetInterForm(1);
  pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
  if (!pdfForm || pdfForm->count_fields(fullName) == 0) return;
  pdf_formfield* field = pdfForm->get_field(0, fullName);
  if (!field || field->count_controls() == 0 || !docView) return;
  CRF_PageView* current = docView->GetCurrentPageView();
  if (!current) return;

  pdf_formcontrol* control = nullptr;
  if (IsCheckKind(field)) {
    // Of a group of boxes or buttons, the one for the field's first code is preferred; without a
    // match the first control is taken.
    control = RF_FindFirstCodeControl(field);
    if (!control) control = field->get_control(0);
  } else if (field->count_controls() == 1) {
    control = field->get_control(0);
  } else {
    // With several controls, the first one on the current page wins, which avoids a jump to
    // another page; failing that, the first of all.
    for (int32_t i = 0; i < field->count_controls() && !control; ++i) {
      CRF_Widget* candidate = form->GetWidget(field->get_control(i));
      if (candidate && PageIndexOf(candidate) == current->GetPageIndex()) control = field->get_control(i);
    }
    if (!control) control = field->get_control(0);
  }
  CRF_Widget* widget = form->GetWidget(control);
  if (!widget) return;
  ScrollIntoView(widget, PageIndexOf(widget));

  // Check boxes and radio buttons only get the focus; no click is sent to them.
  if (IsCheckKind(field)) {
    SetFocusAnnot(widget);
    return;
  }
  // A plain text field is focused directly only while nothing else has the focus. Handwriting
  // fields, fields with a picker and the other types go on to the click below.
  if (field->get_field_type() == pdf_formfield::type_text && !field->is_handwriting_field() && !currentAnnot &&
      !CRF_Widget::HasValuePicker(widget)) {
    SetFocusAnnot(widget);
    return;
  }
  IRF_AnnotHandler* handler = widget->GetAnnotHandler();
  if (!handler) return;
  // A click at the widget's centre opens its picker.
  vl_float_rect rect;
  widget->GetRect(rect);
  int x = 0;
  int y = 0;
  // Converted after the scroll, since device coordinates depend on the scroll position. A
  // rectangle from 100 to 200 across and 50 to 70 up gives the page point (150, 60).
  current->PageToDevicePoint((rect.left + rect.right) / 2, (rect.bottom + rect.top) / 2, x, y);
  handler->OnLButtonDown(current, widget, 0, x, y);
  handler->OnLButtonUp(current, widget, 0, x, y);
}

void CRF_Document::GotoAnnot(CRF_Annot* annot) {
  pendingGotoField = vl_widestring();
  // An annotation without a handler is neither scrolled to nor focused.
  if (!annot || !docView || !docView->GetCurrentPageView() || !annot->GetAnnotHandler()) return;
  ScrollIntoView(annot, PageIndexOf(annot));
  SetFocusAnnot(annot);
}

// ---- field queries ------------------------------------------------------------------

QStringList CRF_Document::GetFieldQueries(const QString& fieldName) const {
  // With queries switched off the result is empty although stored queries remain; looking up an
  // unknown field does not create an entry.
  CRF_Reader* reader = GetReader();
  if (!reader || !reader->enableQuery) return QStringList();
  return fieldQueries.value(fieldName);
}

void CRF_Document::AddFieldQuery(const QString& fieldName, const QString& query) {
  // The index operator creates an empty list for a new field. A query already present is not added
  // again, and the order of adding is kept.
  QStringList& list = fieldQueries[fieldName];
  if (!list.contains(query)) list.append(query);
}

bool CRF_Document::HasFieldQueryState(const vl_widestring& fieldName) const {
  // Tells a stored state of 0 from none at all, which GetFieldQueryState cannot, as it returns 0
  // for both.
  return fieldQueryStates.contains(QString::fromUtf16(fieldName.c_str(), fieldName.get_length()));
}

int CRF_Document::GetFieldQueryState(const vl_widestring& fieldName) const {
  return fieldQueryStates.value(QString::fromUtf16(fieldName.c_str(), fieldName.get_length()), 0);
}
