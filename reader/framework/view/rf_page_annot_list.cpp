/*
 * Ties the annotations of one page to the engine's own list and to the handlers that draw, paint
 * and hit-test them. LoadPage comes first, since LoadAnnots and NewAnnot do nothing without a
 * page; both then pair an engine annotation with a CRF_Annot, made by the handler of its subtype
 * or plain when there is none. Draw order is the order of annots, while widgetOrder keeps a
 * separate numbering for widgets. Removal drops hover, focus and numbering before the engine
 * annotation goes. Additions and removals end by renewing the document's presence flag and tip
 * bar.
 */
#include "reader/framework/view/rf_page_annot_list.h"

#include "engine/base/vl_memory.h"
#include "engine/base/vl_lock.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/text/pdf_textpage.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/view/rf_document_hold.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

bool IsWidgetDict(pdf_object_dictionary* dict) {
  return pdf_object_dictionary::get_string(dict, "Subtype").view() == vl_bytestring_view("Widget");
}

}  // namespace

CRF_PageAnnotList::CRF_PageAnnotList(CRF_Document* doc, int index) : document(doc), pageIndex(index) {}

CRF_PageAnnotList::~CRF_PageAnnotList() {
  // Released last to first through their handlers; weak references clear.
  const QList<CRF_Annot*> owned = annots;
  // The members are emptied before any handler runs, so a handler that looks at this list during
  // the release finds it empty; the copy keeps the pointers to work through.
  annots.clear();
  widgetOrder.clear();
  for (int i = owned.size() - 1; i >= 0; --i) ReleaseAnnotObject(owned.at(i));
  delete textPage;
  textPage = nullptr;
  // The engine list was built on the page, and the objects just released wrapped its annotations,
  // so it goes after them and before the page.
  vl_delete(engineList);
  engineList = nullptr;
  if (page) page->release_objects();
  vl_delete(page);
  page = nullptr;
}

void CRF_PageAnnotList::LoadPage(CRF_Document* doc, int index) {
  if (!doc) return;
  document = doc;
  pageIndex = index;
  pdf_document* pdfDocument = doc->GetPDFDocument();
  pdf_object_dictionary* dict = pdfDocument ? pdfDocument->get_page(index) : nullptr;
  // A page already loaded is kept; a repeated call then renews only the document and index.
  if (!dict || page) return;
  page = vl_new<pdf_page>();
  if (page) page->load(pdfDocument, dict, true);
}

IRF_AnnotHandler* CRF_PageAnnotList::HandlerOf(vl_bytestring_view subtype) {
  if (!document || subtype.is_empty()) return nullptr;
  const QByteArray key(subtype.data(), subtype.get_length());
  auto it = document->annotHandlers.find(key);
  // An unknown subtype is entered with a null handler, and the callers answer null by making a
  // plain CRF_Annot.
  if (it == document->annotHandlers.end()) it = document->annotHandlers.insert(key, nullptr);
  return it.value();
}

// Takes effect once: loaded is set only at the end, so a call that stops early for lack of a page
// or engine list can be repeated.
void CRF_PageAnnotList::LoadAnnots() {
  if (!page || loaded) return;
  engineList = vl_new<pdf_annotlist>(page);
  if (!engineList) return;
  for (int32_t i = 0; i < engineList->get_count(); ++i) {
    pdf_annot* engineAnnot = engineList->get_at(i);
    if (!engineAnnot) continue;
    pdf_object_dictionary* dict = engineAnnot->get_annot_dict();
    const vl_bytestring subtype = pdf_object_dictionary::get_string(dict, "Subtype");
    IRF_AnnotHandler* handler = HandlerOf(subtype.view());
    CRF_Annot* annot = nullptr;
    if (handler) {
      annot = handler->NewAnnot(engineAnnot, this);
      // A handler that declines leaves its engine annotation without an entry in annots, so
      // positions in the two lists need not match.
      if (!annot) continue;
      annot->SetAnnotHandler(handler);
    } else {
      annot = new CRF_Annot(engineAnnot, this);
    }
    annots.append(annot);
    if (IsWidgetDict(dict)) InsertAnnot(annot, widgetOrder.size());
  }
  // A second pass, so that a handler told of one annotation can already find the others of the
  // page. It walks a copy because a handler may change the list.
  for (CRF_Annot* annot : QList<CRF_Annot*>(annots))
    if (IRF_AnnotHandler* handler = annot->GetAnnotHandler()) handler->OnAnnotAdded(annot);
  // The form asks viewers to build its appearances: the engine list drew
  // the plain ones, a rich-text field's is its rich value. Like the engine's,
  // this drawing is the viewer's: kept out of saves and of a signature's
  // check until the field changes.
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  if (pdf_annotlist::need_appearances(pdfDocument)) {
    for (CRF_Annot* annot : QList<CRF_Annot*>(annots)) {
      auto* widget = dynamic_cast<CRF_Widget*>(annot);
      pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
      if (!field || field->get_kind() != pdf_formfield::kind_rich_text) continue;
      pdf_object_dictionary* dict = annot->GetPDFAnnot() ? annot->GetPDFAnnot()->get_annot_dict() : nullptr;
      // The recorder has to exist before the appearance is reset, since it supplies the object
      // numbers registered below; an incomplete record registers nothing.
      pdf_change_recorder recorder;
      widget->ResetFieldAppearance(nullptr, false);
      if (dict && recorder.complete()) pdfDocument->keep_viewer_drawing(dict->objnum, recorder.numbers());
    }
  }
  loaded = 1;
  UpdateAnnotPresence();
}

CRF_Annot* CRF_PageAnnotList::NewAnnot(const char* subtype, pdf_object_dictionary* dict) {
  if (!subtype || !dict || !page) return nullptr;
  if (!engineList) {
    engineList = vl_new<pdf_annotlist>(page);
    if (!engineList) return nullptr;
  }
  auto* engineAnnot = vl_new<pdf_annot>(dict, engineList);
  if (!engineAnnot) return nullptr;
  // Until the insert succeeds the engine annotation belongs to this method, which frees it on
  // failure; afterwards it is left to the list.
  if (!engineList->insert_annot(annots.size(), engineAnnot)) {
    vl_delete(engineAnnot);
    return nullptr;
  }
  IRF_AnnotHandler* handler = HandlerOf(vl_bytestring_view(subtype, static_cast<int32_t>(strlen(subtype))));
  CRF_Annot* annot = nullptr;
  if (handler) {
    annot = handler->NewAnnot(engineAnnot, this);
    if (!annot) return nullptr;
    annot->SetAnnotHandler(handler);
    // Here the handler is told before the annotation stands in annots, whereas LoadAnnots tells it
    // after the whole page is listed.
    handler->OnAnnotAdded(annot);
  } else {
    annot = new CRF_Annot(engineAnnot, this);
  }
  annots.append(annot);
  if (IsWidgetDict(dict)) InsertAnnot(annot, widgetOrder.size());
  if (document) {
    // Sets the flag at once, without a recount and without asking Defer, so the tip bar is
    // refreshed even while recounts are held.
    document->hasAnnots = 1;
    document->UpdateDocumentTip();
  }
  return annot;
}

CRF_Annot* CRF_PageAnnotList::AddAnnotFromDict(pdf_object_dictionary* dict) {
  if (!dict) return nullptr;
  const vl_bytestring subtype = pdf_object_dictionary::get_string(dict, "Subtype");
  return subtype.is_empty() ? nullptr : NewAnnot(subtype.c_str(), dict);
}

CRF_Annot* CRF_PageAnnotList::CreateAnnot(const char* subtype, const vl_float_rect& rect) {
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* pageDict = pdfDocument ? pdfDocument->get_page(pageIndex) : nullptr;
  // The new dictionary refers to its page by object number, so a page dictionary without one
  // cannot take an annotation.
  if (!subtype || !*subtype || !pageDict || !pageDict->objnum) return nullptr;
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  bool ok = pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring::construct("Annot")) &&
            pdf_object_dictionary::set_at_rect(dict, "Rect", rect) &&
            pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring::construct(subtype)) &&
            pdf_object_dictionary::set_at_reference(dict, "P", pdfDocument, pageDict->objnum);
  uint32_t objnum = 0;
  if (ok) {
    vl_lock_guard guard(pdfDocument->get_lock());
    objnum = pdfDocument->add_indirect_object(dict);
  }
  // Without an object number the dictionary never reached the document, so it is still this
  // method's to destroy.
  if (!objnum) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  return NewAnnot(subtype, dict);
}

// Closes the gap the widget leaves: with A 0, B 1, C 2, removing B turns C into 1, and the range
// shrinks from 0..2 to 0..1.
void CRF_PageAnnotList::RemoveFromOrder(CRF_Annot* annot) {
  const int position = widgetOrder.indexOf(annot);
  if (position < 0) return;
  widgetOrder.removeAt(position);
  for (CRF_Annot* other : widgetOrder)
    if (other->order > annot->order) --other->order;
  UpdateOrderRange();
}

void CRF_PageAnnotList::ReleaseAnnotObject(CRF_Annot* annot) {
  if (!annot) return;
  if (document) {
    if (document->hoverAnnot == annot) {
      document->hoverAnnot = nullptr;
      document->hoverPageView = nullptr;
    }
    // The document must not keep a pointer to an object about to be freed. Dropping the focus may
    // already change the current annotation, so it is asked again before the selection is cleared.
    if (document->GetCurrentAnnot() == annot) {
      if (annot->focused) document->SetFocusAnnot(nullptr);
      if (document->GetCurrentAnnot() == annot && annot->selected) document->SelectAnnot(nullptr);
    }
  }
  if (IRF_AnnotHandler* handler = annot->GetAnnotHandler()) {
    handler->OnAnnotRemoved(annot);
    handler->ReleaseAnnot(annot);
  } else {
    delete annot;
  }
}

void CRF_PageAnnotList::RemoveAnnot(CRF_Annot* annot) {
  if (!annot) return;
  if (document && document->hoverAnnot == annot) {
    CRF_PageView* hoverView = document->hoverPageView;
    // The hover is cleared before the handler hears of the exit, so the handler no longer sees
    // this annotation as hovered; the page view is saved first because the call needs it.
    document->hoverAnnot = nullptr;
    if (IRF_AnnotHandler* handler = annot->GetAnnotHandler()) handler->OnMouseExit(hoverView, annot, 0);
    document->hoverPageView = nullptr;
  }
  if (document && document->GetCurrentAnnot() == annot) document->SetFocusAnnot(nullptr);
  const int index = annots.indexOf(annot);
  if (index < 0) return;
  annots.removeAt(index);
  RemoveFromOrder(annot);
  // Read now, because the release below frees the wrapper while the engine annotation stays in the
  // engine list.
  pdf_annot* engineAnnot = annot->GetPDFAnnot();
  ReleaseAnnotObject(annot);
  // The engine removes the "Annots" element that refers to this annotation.
  if (engineList && engineAnnot) {
    // Looked up by pointer, not by the index in annots, since the two lists can differ in length.
    const int32_t engineIndex = engineList->index_of(engineAnnot);
    if (engineIndex >= 0) engineList->remove_annot(engineIndex);
  }
  UpdateAnnotPresence();
}

// The box is a cheap first test with right and bottom excluded: a box from 10 to 20 is hit at 10
// and 19, not at 20. A handler then has the final say on the exact shape.
bool CRF_PageAnnotList::Hits(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  IRF_AnnotHandler* handler = annot->GetAnnotHandler();
  vl_rect box;
  if (handler) {
    handler->GetViewBBox(box, pageView, annot);
  } else {
    vl_float_rect rect;
    annot->GetRect(rect);
    box = pageView->PageToDeviceRect(rect);
  }
  if (!(box.left <= x && x < box.right && box.top <= y && y < box.bottom)) return false;
  return !handler || handler->HitTest(pageView, annot, x, y);
}

// Walks from last to first, the reverse of the draw order, so the annotation drawn on top wins
// where several overlap.
CRF_Annot* CRF_PageAnnotList::GetAnnotAtPoint(CRF_PageView* pageView, int x, int y) {
  if (!pageView) return nullptr;
  for (int i = annots.size() - 1; i >= 0; --i) {
    CRF_Annot* annot = annots.at(i);
    if (!annot) continue;
    vl_bytestring subtype;
    annot->GetSubtype(subtype);
    if (subtype.view() == vl_bytestring_view("Popup")) {
      // Only an open pop-up can be hit; "Open" must be the boolean true.
      pdf_object* open = pdf_object_dictionary::get_element_value(annot->GetAnnotDict(), "Open");
      if (!open || open->type != pdf_type_boolean || !static_cast<pdf_object_boolean*>(open)->value) continue;
    }
    if (Hits(pageView, annot, x, y)) return annot;
  }
  return nullptr;
}

// Accepts any annotation with a handler, widget or not. The current one is asked first, matching
// the main view, where it is drawn above the others.
CRF_Annot* CRF_PageAnnotList::GetWidgetAtPoint(CRF_PageView* pageView, int, int x, int y) {
  if (!pageView) return nullptr;
  CRF_Annot* current = document ? document->GetCurrentAnnot() : nullptr;
  if (current && current->GetAnnotHandler() && Hits(pageView, current, x, y)) return current;
  for (int i = annots.size() - 1; i >= 0; --i) {
    CRF_Annot* annot = annots.at(i);
    if (annot && annot->GetAnnotHandler() && Hits(pageView, annot, x, y)) return annot;
  }
  return nullptr;
}

// Widgets pass whatever showAnnots and their flags say. For the rest one common bit with 0x23
// hides: flags 4 share none and pass, flags 36 share 0x20 and do not.
bool CRF_PageAnnotList::IsShown(CRF_Annot* annot) const {
  if (annot->IsWidget()) return true;
  return document && document->showAnnots && (annot->GetFlags() & 0x23) == 0;
}

void CRF_PageAnnotList::DrawAnnots(CRF_PageView* pageView, vl_render_device* device, const vl_matrix* matrix) {
  if (!pageView || !device) return;
  vl_rect pageRect;
  if (CRF_DocView* view = pageView->GetDocView()) view->GetPageDeviceRect(pageRect, pageView->GetPageIndex());
  device->save_state();
  device->set_clip_rect(pageRect);
  CRF_Annot* current = document ? document->GetCurrentAnnot() : nullptr;
  const bool primary = document && pageView->GetDocView() && pageView->GetDocView() == document->docView;
  auto draw = [&](CRF_Annot* annot) {
    if (!IsShown(annot)) return;
    // IsShown lets widgets through without looking at their flags, so the flags are tested here
    // for an annotation that has no handler to decide.
    if (IRF_AnnotHandler* handler = annot->GetAnnotHandler())
      handler->OnDraw(pageView, annot, device, matrix);
    else if ((annot->GetFlags() & 0x23) == 0)
      annot->DrawAppearance(device, matrix, 0, nullptr);
  };
  // In the document's main view the current annotation is left out here and drawn last, on top;
  // other views draw it in its place. The copy keeps the loop valid if a handler changes annots.
  for (CRF_Annot* annot : QList<CRF_Annot*>(annots)) {
    if (!annot || (primary && annot == current)) continue;
    draw(annot);
  }
  // The current annotation may belong to another page or have gone during the loop, hence the
  // check that this list still holds it.
  if (current && primary && annots.contains(current)) draw(current);
  device->restore_state(false);
}

// Follows the same order as DrawAnnots, but only annotations with a handler take part; there is no
// plain fallback.
void CRF_PageAnnotList::PaintAnnots(CRF_PageView* pageView, QPainter* painter, void* extra) {
  if (!pageView) return;
  CRF_Annot* current = document ? document->GetCurrentAnnot() : nullptr;
  const bool primary = document && pageView->GetDocView() && pageView->GetDocView() == document->docView;
  auto paint = [&](CRF_Annot* annot) {
    IRF_AnnotHandler* handler = annot->GetAnnotHandler();
    if (handler && IsShown(annot)) handler->OnPaint(pageView, annot, painter, extra);
  };
  for (CRF_Annot* annot : QList<CRF_Annot*>(annots)) {
    if (!annot || (primary && annot == current)) continue;
    paint(annot);
  }
  if (current && primary && annots.contains(current)) paint(current);
}

void CRF_PageAnnotList::UpdateAllViews() {
  if (!document) return;
  for (CRF_DocView* view : QList<CRF_DocView*>(document->docViews))
    if (view) view->Invalidate(nullptr);
}

// Gives the widget the wanted number, at most the widget count, and returns the number it got. If
// another widget holds that number the two trade: with A 0, B 1, C 2, moving C to 0 gives C 0, B
// 1, A 2. A number nobody holds leads to the sorted insertion at the end.
int CRF_PageAnnotList::InsertAnnot(CRF_Annot* annot, int order) {
  if (!annot) return -1;
  const int n = widgetOrder.size();
  if (order >= n) order = n;
  if (n > 0) {
    const int p = widgetOrder.indexOf(annot);
    if (p >= 0 && annot->order == order) return order;
    int q = -1;
    for (int i = 0; i < n; ++i)
      if (widgetOrder.at(i)->order == order && widgetOrder.at(i) != annot) {
        q = i;
        break;
      }
    CRF_Annot* holder = q >= 0 ? widgetOrder.at(q) : nullptr;
    // A widget already listed hands over its old number; for a new one the holder moves to the
    // end. Adding D at 1 to A 0, B 1, C 2 gives A 0, D 1, C 2, B 3.
    if (holder) holder->order = p >= 0 ? annot->order : n;
    annot->order = order;
    if (p >= 0 && holder) {
      widgetOrder.swapItemsAt(p, q);
      UpdateOrderRange();
      return annot->order;
    }
    // Taken out before being inserted again below, and the range is renewed so that the search
    // does not count the widget's old number.
    if (p >= 0) {
      widgetOrder.removeAt(p);
      UpdateOrderRange();
    } else if (holder) {
      widgetOrder[q] = annot;
      widgetOrder.append(holder);
      UpdateOrderRange();
      return annot->order;
    }
  } else {
    annot->order = order;
  }
  // Finds the place that keeps the list sorted by number: the front below the range, the end above
  // it, otherwise before the first higher number. Loading passes the current size, so widgets are
  // appended in page order.
  int at = widgetOrder.size();
  if (lowestOrder >= 0 && order < lowestOrder)
    at = 0;
  else if (order <= highestOrder)
    for (int i = 0; i < widgetOrder.size(); ++i)
      if (widgetOrder.at(i)->order > order) {
        at = i;
        break;
      }
  widgetOrder.insert(at, annot);
  if (order < lowestOrder || lowestOrder == -1) lowestOrder = order;
  if (order > highestOrder || highestOrder == -1) highestOrder = order;
  return annot->order;
}

// Rebuilds both bounds from scratch; -1 in both means no widgets, and InsertAnnot relies on that
// to start a new range.
int CRF_PageAnnotList::UpdateOrderRange() {
  lowestOrder = highestOrder = -1;
  for (CRF_Annot* annot : widgetOrder) {
    if (lowestOrder == -1 || annot->order < lowestOrder) lowestOrder = annot->order;
    if (highestOrder == -1 || annot->order > highestOrder) highestOrder = annot->order;
  }
  return highestOrder;
}

// Needs a document that is not null; UpdateAnnotPresence checks this before calling.
void RF_RecountAnnotPresence(CRF_Document* document) {
  int count = 0;
  for (int i = 0; i < document->GetPageCount(); ++i)
    if (CRF_PageAnnotList* list = document->PeekPageAnnotList(i)) count += list->CountAnnots();
  int controls = 0;
  if (CRF_InterForm* form = document->GetInterForm(0))
    if (pdf_interform* pdfForm = form->GetPDFInterForm())
      for (int32_t i = 0; i < pdfForm->count_fields(); ++i)
        if (pdf_formfield* field = pdfForm->get_field(i)) controls += field->count_controls();
  // Form controls do not count as annotations here: 7 annotations and 5 controls give 1, 5 and 5
  // give 0. Pages without a list add nothing while all fields are counted, so the difference can
  // be negative, which also gives 0.
  document->hasAnnots = count - controls > 0 ? 1 : 0;
  document->UpdateDocumentTip();
}

void CRF_PageAnnotList::UpdateAnnotPresence() {
  if (!document || CRF_DocumentHold::Defer(document, RF_HeldWork::annot_presence)) return;
  RF_RecountAnnotPresence(document);
}
