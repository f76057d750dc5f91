/*
 * Turns mouse input on a link annotation into focus, cursor, repaint and navigation, and finds the
 * destination array a link points to. A press sets the handler's `pressed` flag and gives the link
 * the focus; drawing reads both to decide whether to invert the rectangle; a release clears them
 * and then runs the action or goes to the destination. The flag belongs to the handler, not to one
 * link, so drawing combines it with focus and hover.
 */
#include "reader/framework/annot/rf_link_annot.h"

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

constexpr int kCursorOpenHand = 1;
constexpr int kCursorPointingHand = 8;

void SetCursor(CRF_Document* document, int kind) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

CRF_DocView* ViewOf(CRF_PageView* pageView, CRF_Document* document) {
  // The page view's own document view is preferred; the document's serves when there is no page
  // view or it has no view.
  if (CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr) return view;
  return document ? document->GetDocView() : nullptr;
}

void RepaintAll(CRF_PageView* pageView, CRF_Document* document) {
  if (CRF_DocView* view = ViewOf(pageView, document)) view->Invalidate(nullptr);
}

}  // namespace

pdf_object_array* CLA_Annot::GetDest() {
  pdf_object* dest = pdf_object_dictionary::get_element_value(GetAnnotDict(), "Dest");
  if (!dest) return nullptr;  // also an unresolvable reference
  if (pdf_object_array* array = pdf_as_array(dest)) return array;
  // A direct array was returned above; a string or name still needs the document's name tree, and
  // a value of another type, such as a number, is no destination.
  if (!pdf_as_string(dest) && !pdf_as_name(dest)) return nullptr;
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return nullptr;
  // A name and a byte string with the same bytes name the same destination.
  const pdf_name_tree dests(pdf, "Dests");
  return dests.lookup_named_dest(pdf, pdf_object::get_string(dest));
}

void CLA_AnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct("Link"); }

CRF_Annot* CLA_AnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  return new CLA_Annot(annot, list);
}

bool CLA_AnnotHandler::CanAnswer(CRF_Annot* annot) { return RF_SharedCanAnswer(annot); }

void CLA_AnnotHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  // Reset first, so a null page view or annotation gives a default box instead of the caller's old
  // values.
  box = vl_rect();
  if (!pageView || !annot) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  box = pageView->PageToDeviceRect(rect);
}

bool CLA_AnnotHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  vl_rect box;
  GetViewBBox(box, pageView, annot);
  // Half-open on both axes: with left 10 and right 20, x = 10 and x = 19 hit but x = 20 does not,
  // so two touching boxes never both claim a point.
  return box.left <= x && x < box.right && box.top <= y && y < box.bottom;
}

bool CLA_AnnotHandler::OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int, int) {
  pressed = true;
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  // Flag and focus are both set before the repaint is requested, because OnDraw needs the two
  // together to show the pressed look.
  if (document) document->SetFocusAnnot(annot);
  RepaintAll(pageView, document);
  return true;
}

bool CLA_AnnotHandler::OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int, int) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  SetCursor(document, kCursorPointingHand);
  // The pressed look depends on which annotation is under the pointer, so a move can change it.
  RepaintAll(pageView, document);
  return true;
}

bool CLA_AnnotHandler::OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int x, int y) {
  pressed = false;
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!document) return true;
  CRF_Annot* focused = document->GetCurrentAnnot();
  // Must be read before the focus is dropped below. The document's current annotation and the
  // link's own flag have to agree for the release to count as a click.
  const bool hadFocus = focused == annot && annot->focused;
  document->SetFocusAnnot(nullptr);
  SetCursor(document, kCursorOpenHand);
  if (!hadFocus) return true;
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  // An annotation lying on top of the link at the release point cancels the click too.
  if (!list || list->GetAnnotAtPoint(pageView, x, y) != annot) return true;  // dragged off

  CRF_DocView* view = ViewOf(pageView, document);
  // With an action present this branch returns even if there is no handler to run it, so "Dest" is
  // not a fallback for an action that could not run.
  if (pdf_object_dictionary* action = annot->GetAction()) {
    if (CRF_ActionHandler* handler = RF_GetActionHandler()) {
      // A new record for each click, so actions visited by an earlier click do not affect this
      // one.
      RF_VisitedActions visited;
      handler->DoLinkAction(pdf_action(action), document, view, visited);
    }
    return true;
  }
  auto* link = dynamic_cast<CLA_Annot*>(annot);
  if (pdf_object_array* dest = link ? link->GetDest() : nullptr; dest && view) view->GoToDestination(dest);
  return true;
}

void CLA_AnnotHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                              const vl_matrix* matrix) {
  if (!annot || !device) return;
  // The appearance has to be on the device first, since the inversion below reads back the pixels
  // already drawn.
  annot->DrawAppearance(device, matrix, 0, nullptr);
  CRF_Document* document = annot->GetDocument();
  // Dragging off the link while the button is held changes the hover annotation, which takes away
  // the inverted look although `pressed` stays set.
  if (!pressed || !annot->focused || !document || document->hoverAnnot != annot) return;

  vl_rect box;
  GetViewBBox(box, pageView, annot);
  const int32_t width = box.right - box.left;
  const int32_t height = box.bottom - box.top;
  if (width <= 0 || height <= 0) return;
  // The inversion needs the existing pixels, so a device that cannot return them shows the plain
  // appearance.
  if ((device->render_caps & VL_RC_GET_BITS) == 0) return;
  vl_dib_holder bitmap(vl_new<vl_dib>());
  if (!bitmap || !bitmap->create(width, height, VL_DIB_ARGB)) return;
  bitmap->clear(0);
  if (!device->get_dibits(bitmap.get(), box.left, box.top)) return;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* pixel = bitmap->get_scanline(row);
    // Leaving here skips the write-back, so the device keeps its pixels instead of getting a
    // half-inverted block.
    if (!pixel) return;
    // The three colour bytes inverted, the fourth kept.
    for (int32_t column = 0; column < width; ++column, pixel += 4)
      for (int channel = 0; channel < 3; ++channel)
        pixel[channel] = static_cast<uint8_t>(255 - pixel[channel]);
  }
  device->set_dibits(bitmap.get(), box.left, box.top);
}
