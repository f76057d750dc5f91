// One page of a document view: the page it shows, its index, the page-to-
// device matrix of the current layout and the hover mark.
#pragma once

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"

class CRF_DocView;
class CRF_PageAnnotList;
class pdf_page;

class CRF_PageView {
 public:
  CRF_PageView(CRF_DocView* view, CRF_PageAnnotList* list, int index) : docView(view), pageList(list), pageIndex(index) {}
  virtual ~CRF_PageView() = default;
  CRF_PageView(const CRF_PageView&) = delete;
  CRF_PageView& operator=(const CRF_PageView&) = delete;

  CRF_DocView* GetDocView() const { return docView; }
  CRF_PageAnnotList* GetPageAnnotList() const { return pageList; }
  int GetPageIndex() const { return pageIndex; }
  // The page shown (null when the index has none).
  pdf_page* GetPage() const;
  // Page space to device pixels.
  const vl_matrix& GetPageMatrix() const { return pageMatrix; }
  void SetPageMatrix(const vl_matrix& matrix) { pageMatrix = matrix; }
  // Repaints the page's part of the view.
  void Repaint();

  CRF_DocView* docView = nullptr;
  CRF_PageAnnotList* pageList = nullptr;
  int pageIndex = -1;
  int visible = 0;
  // The annotation under the pointer is marked; cleared when the document's
  // tool-active state changes.
  int hoverMark = 0;
  vl_matrix pageMatrix;
};
