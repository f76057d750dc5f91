/*
 * Runs a modal one-item menu for an annotation and, if chosen, deletes the annotation from its
 * page. Since the menu's event loop can destroy the objects involved, observed pointers guard the
 * step from choice to deletion, and the page's list is asked again before the removal.
 */
#include "reader/framework/widgets/system/cmw_annot_menu.h"

#include <QAction>
#include <QCursor>
#include <QMutexLocker>

#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/cmw_message_box.h"

bool CMW_RunAnnotDeleteMenu(CRF_PageView* pageView, CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  // A null annotation, or one without a document or reader, also ends here as handled.
  if (!reader) return true;
  if (!annot->selected) document->SelectAnnot(annot);

  // exec spins the event loop: the annotation, its document or the page
  // view may be gone when it returns.
  vlcore::ObservedPtr<CRF_Annot> watched(annot);
  vlcore::ObservedPtr<CRF_Document> watchedDocument(document);
  vlcore::ObservedPtr<CRF_PageView> watchedView(pageView);
  bool chosen = false;
  {
    CMW_Menu menu(reader, RF_GetReaderWidget(reader));
    QAction* remove = menu.addAction(CMW_Menu::tr("Delete"));
    chosen = menu.exec(QCursor::pos()) == remove && remove;
  }
  if (!chosen || !watched || !watchedDocument) return true;
  CRF_PageAnnotList* list = annot->GetPageAnnotList();
  if (!list || !list->GetAnnots().contains(annot)) return true;

  vl_bytestring subtype;
  // Read now, because the annotation may no longer exist when listeners are told of the deletion.
  annot->GetSubtype(subtype);
  // May be null if the page view went away while the menu ran.
  CRF_PageView* view = watchedView.Get();
  QMutexLocker locker(&document->lock);
  reader->NotifyAnnotWillDelete(view, annot);
  // A listener may have removed it already.
  if (watched && list->GetAnnots().contains(annot)) list->RemoveAnnot(annot);
  document->SetModified();
  reader->NotifyAnnotDeleted(view, subtype);
  if (CRF_DocView* docView = document->GetDocView()) docView->Invalidate(nullptr);
  return true;
}
