// The thumbnail panel's layout: equal Letter-sized cells flowed left to
// right and wrapped at the viewport's width, each thumbnail fitted into its
// cell above room for its caption.
#pragma once

#include <vector>

#include "reader/framework/view/rf_pdf_viewer_layout.h"

class CRF_PDFViewerPanelLayout : public IRF_PDFViewerLayout {
 public:
  CRF_PDFViewerPanelLayout(CRF_PDFViewer* owner, CRF_PDFViewerOptions* sharedOptions, pdf_document* doc, int pages);

  void GetPageRect(vl_rect& rect, int page) override;
  void GetPageCellRect(vl_rect& rect, int page) override;
  int GetContentWidth() override { return contentWidth; }
  int GetContentHeight() override { return contentHeight; }
  int GetScrollX() override { return scrollX; }
  int GetScrollY() override { return scrollY; }
  // Accepts any index, even one outside the document, so it is no range check.
  bool IsCurrentPage(int) override { return true; }
  void SetZoom(int mode, double zoom, int rectHeight, int rectWidth, bool fit) override;
  void GoToPage(int page, bool fit) override;
  // The cells keep their old shape until the next Relayout, which swaps width and height for
  // quarter turns.
  void SetRotation(int rotation) override { options->rotation = rotation; }
  void SetScrollX(int x) override;
  void SetScrollY(int y, bool flip, bool keepRow) override;
  int ScrollBy(int dx, int dy, bool keepRow) override;
  void SetReverseOrder(bool) override {}
  // GoToPage ignores both arguments here; this lays out again at firstVisiblePage and marks the
  // viewer for repainting.
  void ReapplyZoom() override { GoToPage(0, false); }
  void SetFirstVisiblePage(int page) override { firstVisiblePage = page; }
  void SetCurrentPage(int page) override { currentPage = page; }
  void OnPageCountChanged() override;

  void Relayout();

  int scrollX = 0, scrollY = 0;
  CRF_PDFViewerOptions* options = nullptr;
  int contentWidth = 0, contentHeight = 0;
  // Relayout replaces -1, or an index past the last page, with 0.
  int firstVisiblePage = -1;
  int pageCount = 0;
  int currentPage = 0;
  // One cell per page, in content coordinates without the scroll offset, so scrolling needs no new
  // layout. Queries check against its size, which follows pageCount only after Relayout.
  std::vector<vl_rect> cells;
  pdf_document* document = nullptr;
  CRF_PDFViewer* viewer = nullptr;
};
