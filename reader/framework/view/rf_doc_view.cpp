/*
 * Answers the page renderer's questions from the attached document, going through its page
 * annotation lists to reach each page; with no document or page the answers are null, 0 or false.
 */
#include "reader/framework/view/rf_doc_view.h"

#include "engine/pdf/pdf_page.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_page_annot_list.h"

CRF_DocView::~CRF_DocView() = default;

pdf_document* CRF_DocView::GetDocument() { return document ? document->GetPDFDocument() : nullptr; }

pdf_page* CRF_DocView::GetPageOfView(int pageIndex) {
  CRF_PageAnnotList* list = document ? document->GetPageAnnotList(pageIndex) : nullptr;
  return list ? list->GetPage() : nullptr;
}

// Parses only a page whose parse_state is still 0, and returns 1 even when there is no page.
int CRF_DocView::PreparePage(int pageIndex) {
  pdf_page* page = GetPageOfView(pageIndex);
  if (page && page->parse_state == 0) page->parse_content();
  return 1;
}

int CRF_DocView::KeepPageCache(int pageIndex) {
  const CRF_PageAnnotList* list = document ? document->PeekPageAnnotList(pageIndex) : nullptr;
  return list && list->textPage ? 1 : 0;
}

bool CRF_DocView::GetPageSize(int pageIndex, float& width, float& height) {
  pdf_page* page = GetPageOfView(pageIndex);
  if (!page) return false;
  width = page->width;
  height = page->height;
  return true;
}
