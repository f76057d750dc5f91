// The designer's page canvas: one document's pages in a continuous column,
// drawn through the reader's page viewer, with the document view operations
// the designer window and its page frame use (paging, zoom modes, scroll
// position, visible page rectangles, repaint). Pointer and key events go to
// the document's current tool, else to the handler of the annotation under
// the pointer, as in the reader's own view. The frame's two scroll bars
// drive it (OnViewer_HScroll, OnViewer_VScroll); it tells the frame when
// its content size or its current page changed.
//
// The view registers its page views with the document's page lists and
// itself among the document's views on AttachDocument, and takes them back
// on DetachDocument (also when it dies). GUI thread.
#pragma once

#include <QList>
#include <QWidget>
#include <memory>

#include "reader/framework/view/rf_doc_view.h"

class CRF_PDFViewer;
class CRF_PDFViewerLayout;
class VellumPdfDesigner;

class GridwrightDesignView : public QWidget, public CRF_DocView {
  Q_OBJECT

 public:
  explicit GridwrightDesignView(QWidget* parent = nullptr);
  ~GridwrightDesignView() override;

  void AttachDocument(VellumPdfDesigner* frame, CRF_Document* document);
  void DetachDocument();
  // Re-lays out the pages for the widget's current size.
  void Relayout();

  // ---- document view operations
  int PreparePage(int pageIndex) override;
  int GetZoomMode() override;
  float GetZoom() override;
  void GetScrollPosition(int& x, int& y) override;
  int GetCurrentPage() override;
  CRF_PageView* GetCurrentPageView() override { return GetPageView(GetCurrentPage()); }
  void GoToPage(int page) override;
  void GoToPagePosition(int page, float x, float y) override;
  bool IsFirstPage() override;
  void GoToFirstPage() override;
  bool IsLastPage() override;
  void GoToLastPage() override;
  bool HasNextPage() override;
  void GoToNextPage() override;
  bool HasPreviousPage() override;
  void GoToPreviousPage() override;
  void ZoomIn() override;
  void ZoomOut() override;
  void SetZoom(float zoom) override;
  void SetZoomMode(int mode) override;
  void Invalidate(const vl_rect* rect) override;
  QWidget* GetWidget() override { return this; }
  void GetClientRect(vl_rect& rect) override;
  void GetPageDeviceRect(vl_rect& rect, int pageIndex) override;
  bool GetVisiblePageRect(vl_float_rect& rect, int pageIndex) override;

  // The laid-out content size in device pixels (0 without document).
  int ContentWidth() const;
  int ContentHeight() const;

 public slots:
  void OnViewer_HScroll(int action);
  void OnViewer_VScroll(int action);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 public:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  CRF_PDFViewerLayout* Layout() const;
  // After every layout change: the frame's bars and page display follow.
  void LayoutChanged();
  // The page view under the device point, null when none.
  CRF_PageView* PageViewAt(int x, int y) const;
  // 0 press, 1 release, 2 double click, 3 move.
  bool RouteMouse(int kind, QMouseEvent* event);

  VellumPdfDesigner* frame = nullptr;
  std::unique_ptr<CRF_PDFViewer> viewer;
  int lastPage = -1;
};
