/*
 * Reports clicks on rich text field widgets to the host and drives an editor that the document
 * view shows while a field has focus. The module owns one annotation handler and publishes it
 * through the reader for as long as the module lives. Mouse presses go through a common routine
 * that first moves the focus, then raises a named host event with the field's JSON. Field triggers
 * and drawing are delegated to the CFS functions, which receive the handler's busy state with each
 * trigger.
 */
#include "reader/modules/RichText/rt_module.h"

#include <QString>
#include <QStringList>

#include "engine/form/pdf_formfield.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/FileSelect/fs_module.h"

namespace {

// Unchecked downcast: it holds only for annotations that really are CRF_Widget objects, as those
// made by NewAnnot are. Null stays null.
CRF_Widget* AsWidget(CRF_Annot* annot) { return static_cast<CRF_Widget*>(annot); }

void RepaintView(CRF_Document* document) {
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

// The page view of the annotation's page in the document's view.
CRF_PageView* PageViewOf(CRF_Annot* annot) {
  // Matches by page index, so the result is null when the view currently has no page view for that
  // page; callers must expect that.
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  CRF_PageAnnotList* list = annot ? annot->GetPageAnnotList() : nullptr;
  if (!view || !list) return nullptr;
  for (CRF_PageView* pageView : view->pageViews)
    if (pageView && pageView->GetPageIndex() == list->GetPageIndex()) return pageView;
  return nullptr;
}

}  // namespace

IRF_Module* CRTF_Module::Create(CRF_Reader* reader) { return new CRTF_Module(reader); }

CRTF_Module::CRTF_Module(CRF_Reader* owner) : reader(owner), handler(new CRTF_AnnotHandler(owner)) {
  if (reader) reader->richTextHandler = handler;
}

CRTF_Module::~CRTF_Module() {
  // Clears the reader's pointer before the delete so it cannot dangle, and only if it still names
  // this handler, leaving a replacement untouched.
  if (reader && reader->richTextHandler == handler) reader->richTextHandler = nullptr;
  delete handler;
}

void CRTF_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(RTF_MODULE_NAME); }

void CRTF_AnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct("RichText"); }

CRF_Annot* CRTF_AnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  CRF_Document* document = list ? list->GetDocument() : nullptr;
  if (!annot || !document) return nullptr;
  return new CRF_Widget(annot, list, document->GetInterForm(1));
}

bool CRTF_AnnotHandler::CanAnswer(CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!document || document->signature) return false;
  // One set bit of the three is enough to refuse: flags 0x6 fail because of 0x2, while 0x4 alone
  // passes.
  if (annot->GetFlags() & (0x1 | 0x2 | 0x20)) return false;
  return !CRF_Widget::HasValuePicker(AsWidget(annot));
}

void CRTF_AnnotHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  box = vl_rect();
  if (!pageView || !annot) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  box = pageView->PageToDeviceRect(rect);
  // Normalizing must come before the margin is added: with top 692 and bottom 672, growing first
  // would pull the edges together to 687 and 677 instead of giving 667 to 697.
  box.normalize();
  box = vl_rect(box.left - 5, box.top - 5, box.right + 5, box.bottom + 5);
}

bool CRTF_AnnotHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  vl_rect box;
  GetViewBBox(box, pageView, annot);
  // Left and top edges count as hits, right and bottom do not: a box from 95 to 205 accepts x = 95
  // and rejects x = 205.
  return box.left <= x && x < box.right && box.top <= y && y < box.bottom;
}

void CRTF_AnnotHandler::Report(CRF_Annot* annot, const char* event) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!document) return;
  // Focus moves even when no host callback is installed; only the event depends on one.
  document->SetFocusAnnot(annot);
  pdf_formfield* field = AsWidget(annot)->GetFormField();
  CRF_InterForm* form = document->GetInterForm(1);
  CRF_Reader* owner = document->GetReader();
  if (!owner || !owner->hostCallback) return;
  // Without a form or field the event is still raised, with an empty string as its single
  // argument.
  const QString json = form && field ? form->GetFieldJson(field) : QString();
  owner->RaiseHostEvent(QString::fromLatin1(event), QStringList{json});
}

bool CRTF_AnnotHandler::OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int, int) {
  // Observed because Report hands control to the host: if the annotation is destroyed there, the
  // pointer turns null and the trigger is skipped.
  vlcore::ObservedPtr<CRF_Annot> watched(annot);
  Report(annot, "richTextFieldClicked");
  // The host may have closed the document meanwhile.
  if (watched) CFS_RunTrigger(AsWidget(annot), 2, flags, pageView, busy);
  return true;
}

bool CRTF_AnnotHandler::OnRButtonDown(CRF_PageView*, CRF_Annot* annot, uint32_t, int, int) {
  Report(annot, "richTextFieldClicked");
  return true;
}

bool CRTF_AnnotHandler::OnLButtonDblClk(CRF_PageView*, CRF_Annot* annot, uint32_t, int, int) {
  Report(annot, "richTextFieldDoubleClicked");
  return true;
}

bool CRTF_AnnotHandler::OnRButtonDblClk(CRF_PageView*, CRF_Annot* annot, uint32_t, int, int) {
  Report(annot, "richTextFieldDoubleClicked");
  return true;
}

bool CRTF_AnnotHandler::OnMouseMove(CRF_PageView*, CRF_Annot*, uint32_t, int, int) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(3);
  return true;
}

bool CRTF_AnnotHandler::OnMouseEnter(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) {
  // Remembered for OnMouseExit, which passes it on to CFS_EnterOrExit.
  entered = annot;
  RepaintView(annot ? annot->GetDocument() : nullptr);
  CFS_RunTrigger(AsWidget(annot), 0, flags, pageView, busy);
  return true;
}

bool CRTF_AnnotHandler::OnMouseExit(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) {
  return CFS_EnterOrExit(pageView, AsWidget(annot), flags, 1, busy, entered);
}

bool CRTF_AnnotHandler::OnSetFocus(CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!document) return true;
  CRF_PageView* pageView = PageViewOf(annot);
  CRF_DocView* view = document->GetDocView();
  // With no page view the editor is not shown, yet the trigger and the tool activation below still
  // take place.
  if (view && pageView) view->ShowRichTextEditor(pageView, annot);
  RepaintView(document);
  CFS_RunTrigger(AsWidget(annot), 4, 0, pageView, busy);
  document->SetToolActive(1);
  return true;
}

bool CRTF_AnnotHandler::OnKillFocus(CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!document) return true;
  CRF_PageView* pageView = PageViewOf(annot);
  // Hides the editor before trigger 5 runs, mirroring OnSetFocus, which shows it before trigger 4.
  if (CRF_DocView* view = document->GetDocView()) view->HideRichTextEditor();
  RepaintView(document);
  CFS_RunTrigger(AsWidget(annot), 5, 0, pageView, busy);
  document->SetToolActive(0);
  return true;
}

void CRTF_AnnotHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                               const vl_matrix* matrix) {
  CFS_DrawWidget(pageView, AsWidget(annot), device, matrix, false);
}
