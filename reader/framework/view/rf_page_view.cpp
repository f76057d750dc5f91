#include "reader/framework/view/rf_page_view.h"

#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"

pdf_page* CRF_PageView::GetPage() const { return pageList ? pageList->GetPage() : nullptr; }

void CRF_PageView::Repaint() {
  if (docView) docView->Invalidate(nullptr);
}
