// Where a viewer's pages lie: the layout interface, and the page canvas's
// layout of pages in rows and columns with its zoom modes, page-turning
// scrolls, destinations and back-and-forward history.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/vl_geometry.h"
#include "reader/framework/view/rf_pdf_viewer.h"

class pdf_document;
struct pdf_object;

// A saved view state.
struct CRF_PDFViewerHistoryEntry {
  // Held by value, unlike the layout's own options pointer, so later changes to the live options
  // do not alter a saved entry.
  CRF_PDFViewerOptions options;
  // Zero is an ordinary coordinate, so x and y alone cannot show whether a position was given; the
  // -1 defaults lie outside the range of a real width or height.
  float anchorX = 0, anchorY = 0, anchorWidth = -1, anchorHeight = -1;
  // Unsigned, while the layouts take pages as int: comparing it with a page of -1 turns that into
  // 4294967295, so check the int's range first.
  uint32_t anchorPage = 0;
  int32_t anchorZoomMode = 0;
  float anchorZoom = 1.0f;
  bool anchorHasPosition = false, anchorSet = false;
  float savedX = 0, savedY = 0;
};

// Operations with an empty or constant body are optional. The panel layout overrides only
// OnPageCountChanged among them, so history, destinations and page layouts do nothing there; a new
// pure virtual must be written in both layouts.
class IRF_PDFViewerLayout {
 public:
  virtual ~IRF_PDFViewerLayout() = default;
  virtual void GetPageRect(vl_rect& rect, int page) = 0;
  virtual void GetPageCellRect(vl_rect& rect, int page) = 0;
  virtual int GetContentWidth() = 0;
  virtual int GetContentHeight() = 0;
  virtual int GetScrollX() = 0;
  virtual int GetScrollY() = 0;
  virtual bool IsCurrentPage(int page) = 0;
  // The height comes before the width. Both are int, so swapped arguments compile without a
  // warning.
  virtual void SetZoom(int mode, double zoom, int rectHeight, int rectWidth, bool fit) = 0;
  virtual void SetPageLayout(int, int) {}
  virtual void GoToPoint(int, float, float) {}
  virtual void GoToDest(pdf_object*) {}
  virtual void GoToPage(int page, bool fit) = 0;
  virtual void SetRotation(int rotation) = 0;
  virtual void SetScrollX(int x) = 0;
  virtual void SetScrollY(int y, bool flip, bool keepRow) = 0;
  virtual int ScrollBy(int dx, int dy, bool keepRow) = 0;
  virtual void SetReverseOrder(bool reverse) = 0;
  virtual void ReapplyZoom() = 0;
  virtual void SetFirstVisiblePage(int page) = 0;
  virtual void SetCurrentPage(int page) = 0;
  virtual void FitVisibleContent(int) {}
  // The default 0 is also a valid page index, so a caller cannot tell an unsupported query from a
  // hit on the first page.
  virtual int GetPageAtOffset(int) { return 0; }
  virtual void ClearHistory() {}
  virtual void PushHistory() {}
  virtual void GoBack() {}
  virtual void GoForward() {}
  virtual bool CanGoBack() { return false; }
  virtual bool CanGoForward() { return false; }
  virtual bool IsSameHistoryEntry(const CRF_PDFViewerHistoryEntry*, const CRF_PDFViewerHistoryEntry*) {
    return false;
  }
  // The default gives null, so callers must cope with a layout that makes no entries. Hand an
  // entry back to DeleteHistoryEntry of the layout that made it.
  virtual CRF_PDFViewerHistoryEntry* NewHistoryEntry() { return nullptr; }
  virtual void DeleteHistoryEntry(CRF_PDFViewerHistoryEntry*) {}
  virtual void RestoreHistoryEntry(const CRF_PDFViewerHistoryEntry*) {}
  virtual void OnPageCountChanged() {}
  virtual void InvalidateRows(int) {}
};

class CRF_PDFViewerLayout : public IRF_PDFViewerLayout {
 public:
  CRF_PDFViewerLayout(CRF_PDFViewer* owner, CRF_PDFViewerOptions* sharedOptions, pdf_document* doc, int pages);
  ~CRF_PDFViewerLayout() override;

  void GetPageRect(vl_rect& rect, int page) override;
  void GetPageCellRect(vl_rect& rect, int page) override;
  int GetContentWidth() override { return contentWidth; }
  int GetContentHeight() override { return contentHeight; }
  int GetScrollX() override { return sx; }
  int GetScrollY() override { return sy; }
  bool IsCurrentPage(int page) override;
  void SetZoom(int mode, double zoom, int rectHeight, int rectWidth, bool fit) override;
  void SetPageLayout(int layout, int columns) override;
  void GoToPoint(int page, float x, float y) override;
  void GoToDest(pdf_object* destination) override;
  void GoToPage(int page, bool fit) override;
  void SetRotation(int rotation) override;
  void SetScrollX(int x) override;
  void SetScrollY(int y, bool flip, bool keepRow) override;
  int ScrollBy(int dx, int dy, bool keepRow) override;
  // Only stores the flag in the options object; nothing is laid out again here.
  void SetReverseOrder(bool reverse) override { options->reverseOrder = reverse; }
  void ReapplyZoom() override;
  void SetFirstVisiblePage(int page) override { firstVisiblePage = page; }
  void SetCurrentPage(int page) override { currentPage = page; }
  void FitVisibleContent(int page) override { FitContent(page, true); }
  int GetPageAtOffset(int y) override;
  void ClearHistory() override;
  void PushHistory() override;
  void GoBack() override;
  void GoForward() override;
  bool CanGoBack() override { return historyIndex > 0; }
  // The cast keeps the subtraction signed. With an empty history the test is 0 < -1, false; an
  // unsigned size would wrap round and allow a step forward. With three entries, index 1 can go
  // forward and index 2 cannot.
  bool CanGoForward() override { return historyIndex < static_cast<int>(history.size()) - 1; }
  bool IsSameHistoryEntry(const CRF_PDFViewerHistoryEntry* a, const CRF_PDFViewerHistoryEntry* b) override;
  CRF_PDFViewerHistoryEntry* NewHistoryEntry() override;
  // Uses plain delete, so null is accepted, but an entry owned by the history vector must not be
  // passed: it would be freed twice.
  void DeleteHistoryEntry(CRF_PDFViewerHistoryEntry* entry) override { delete entry; }
  void RestoreHistoryEntry(const CRF_PDFViewerHistoryEntry* entry) override;
  void OnPageCountChanged() override;
  // Ignores which row changed and marks the whole table stale; the rebuilding is left for later.
  void InvalidateRows(int) override { rowsDirty = true; }

  void Relayout();
  void RebuildRows();
  double GetRowWidth(int k);
  double GetMaxRowHeight();
  int GetVerticalSlack();
  int GetLeftOffset();
  int GetPageTop(int page);
  int GetPageLeft(int page);
  double ComputeZoom(int mode, int rectHeight, int rectWidth, bool fit, double zoom);
  double ExtendContentUnion(int page);
  void ApplyZoom(double zoom);
  void ClampScroll();
  int ClampScrollX(int oldX);
  void ApplyAnchor(int page);
  bool ParseDest(pdf_object* destination);
  void SetAnchorPoint(int page, float x, float y);
  int ScrollToY(int oldY, bool flip, bool keepRow);

  // The range is checked against pageCount, not the vector's size, so pageRow and pageColumn must
  // hold at least pageCount elements whenever this is called. An invalid page gives 0, the same as
  // the first row.
  int GetPageRow(int page) const { return page >= 0 && page < pageCount ? pageRow[page] : 0; }
  int GetPageColumn(int page) const { return page >= 0 && page < pageCount ? pageColumn[page] : 0; }
  int GetRowCount() const { return rows; }
  int GetCurrentPage() const { return currentPage; }
  int GetHistoryCount() const { return static_cast<int>(history.size()); }

  int sx = 0, sy = 0;  // scroll position
  CRF_PDFViewerOptions* options = nullptr;
  CRF_PDFViewerHistoryEntry anchor;  // anchor fields and saved offsets; options unused
  std::vector<int32_t> rowHeights, columnWidths, rowTops, pageRow, pageColumn;
  // Starts true because the row and column tables above are empty until they are first built.
  bool rowsDirty = true;
  int columnsUsed = 0;
  int rows = 0;
  int contentWidth = 0, contentHeight = 0;
  int firstVisiblePage = 0;
  vl_rect contentUnion;
  int pageCount = 0;
  int currentPage = 0;
  // Owns its entries: erasing one frees it and leaves pointers to it dangling, and historyIndex
  // must then still suit the new size.
  std::vector<std::unique_ptr<CRF_PDFViewerHistoryEntry>> history;
  int historyIndex = 0;
  bool laidOut = false;
  pdf_document* document = nullptr;
  CRF_PDFViewer* viewer = nullptr;

 private:
  int Columns() const;
  // Reads the options on each call, so a changed page layout counts at once; options must not be
  // null.
  bool Continuous() const { return options->pageLayout == 1 || options->pageLayout == 3; }
  int PixelWidth(int page);
  int PixelHeight(int page);
  int BandStart(int row);
  void MarkZoomed();
  void FitContent(int page, bool zoomChange);
  int Alignment(int page, double z);
  int BandEnd(int row);
  void TurnToRow(int row);
  void PlacePages();
  void Restore(const CRF_PDFViewerHistoryEntry& entry);
};
