/*
 * Places thumbnails in two steps: Relayout flows one equal cell per page in content coordinates,
 * and the rectangle queries then subtract the scroll position and fit the page into its cell.
 * Zoom, rotation, viewport and resolution are read live from the shared options and the viewer, so
 * the cells go stale until Relayout runs again. The scroll methods clamp the position and report
 * the distance actually moved to the viewer.
 */
#include "reader/framework/view/rf_pdf_viewer_panel_layout.h"

#include <algorithm>

CRF_PDFViewerPanelLayout::CRF_PDFViewerPanelLayout(CRF_PDFViewer* owner, CRF_PDFViewerOptions* sharedOptions,
                                                   pdf_document* doc, int pages)
    : options(sharedOptions), pageCount(pages), cells(pages > 0 ? pages : 0), document(doc), viewer(owner) {}

void CRF_PDFViewerPanelLayout::Relayout() {
  cells.assign(pageCount > 0 ? pageCount : 0, vl_rect());
  if (firstVisiblePage < 0 || firstVisiblePage >= pageCount) firstVisiblePage = 0;
  // Must come before the code below, since cells.back() needs at least one cell.
  if (pageCount <= 0) return;
  const double z = options->zoom;
  // Letter is 612 by 792 points. At 96 pixels per inch and zoom 0.125 that gives 102 by 132
  // pixels, and with the margins and caption a cell of 122 by 163.
  const int cw = static_cast<int>(viewer->resolutionX * z * 612 / 72 + 0.5) + 20;
  const int ch = static_cast<int>(viewer->resolutionY * z * 792 / 72 + 0.5) + 31;
  const bool turned = options->rotation == 1 || options->rotation == 3;
  const int cellW = turned ? ch : cw, cellH = turned ? cw : ch;
  const int vw = viewer->viewport.width();
  int x = 10, y = 20, inRow = 0;
  contentWidth = 0;
  for (int i = 0; i < pageCount; ++i) {
    ++inRow;
    // The inRow test lets a cell wider than the viewport stand alone in its row. With 122-pixel
    // cells and a viewport of 400, cells start at 10, 132 and 254; a fourth would end at 498, past
    // 390, and wraps.
    if (vw - 10 < x + cellW && inRow > 1) {
      y += cellH;
      x = 10;
      inRow = 1;
    }
    cells[i] = vl_rect(x, y, x + cellW, y + cellH);
    contentWidth = std::max(contentWidth, cells[i].right);
    x = cells[i].right;
  }
  contentHeight = cells.back().bottom;
  const int vh = viewer->viewport.height();
  // Page 0 scrolls to 0, not to its cell's top at 20, so the upper margin shows.
  scrollY = firstVisiblePage == 0 ? 0 : cells[firstVisiblePage].top;
  if (contentHeight < scrollY + vh - 1) scrollY = contentHeight - vh + 1;
  // Has to follow the clamp to the end, which goes negative for short content: 300 high in a
  // viewport of 500 gives -199, then 0.
  if (scrollY < 0) scrollY = 0;
}

void CRF_PDFViewerPanelLayout::GetPageCellRect(vl_rect& rect, int page) {
  rect = vl_rect();
  if (page < 0 || page >= static_cast<int>(cells.size())) return;
  const vl_rect& cell = cells[page];
  rect = vl_rect(cell.left - scrollX, cell.top - scrollY, cell.right - scrollX, cell.bottom - scrollY);
}

void CRF_PDFViewerPanelLayout::GetPageRect(vl_rect& rect, int page) {
  rect = vl_rect();
  if (page < 0 || page >= static_cast<int>(cells.size())) return;
  const vl_rect& cell = cells[page];
  float w = 20, h = 20;
  if (CRF_PageRenderer* renderer = viewer->GetPageRenderer(page)) {
    w = renderer->width;
    h = renderer->height;
    if (options->rotation == 1 || options->rotation == 3) std::swap(w, h);
  }
  const int left = cell.left + 10, right = cell.right - 10, top = cell.top + 5, bottom = cell.bottom - 26;
  const int aw = right - left, ah = bottom - top;
  const double z = options->zoom, dx = viewer->resolutionX, dy = viewer->resolutionY;
  const int fullW = static_cast<int>(dx * w * z / 72 + 0.5), fullH = static_cast<int>(dy * h * z / 72 + 0.5);
  // A zero-size page scales as a one-pixel one, never by an infinite factor.
  const double s = std::min(static_cast<double>(aw) / std::max(1, fullW), static_cast<double>(ah) / std::max(1, fullH));
  // Rounding could push the size a pixel past the cell, hence the upper bound; the lower one keeps
  // a very thin page visible.
  const int tw = std::min(aw, std::max(1, static_cast<int>(w * z * s * dx / 72 + 0.5)));
  const int th = std::min(ah, std::max(1, static_cast<int>(h * z * s * dy / 72 + 0.5)));
  // Zero or negative, so subtracting it moves the thumbnail inwards: 80 in a space of 102 gives
  // -10, leaving 10 pixels on the left and 12 on the right.
  const int gx = static_cast<int>((tw - aw) * 0.5 + 0.5), gy = static_cast<int>((th - ah) * 0.5 + 0.5);
  rect = vl_rect(left - gx - scrollX, top - gy - scrollY, left - gx + tw - scrollX, top - gy + th - scrollY);
}

void CRF_PDFViewerPanelLayout::SetZoom(int mode, double zoom, int, int, bool) {
  if (mode != 1) return;
  options->zoom = zoom;
  Relayout();
}

// Ignores the page. Relayout scrolls to firstVisiblePage, so set that first to choose the target.
void CRF_PDFViewerPanelLayout::GoToPage(int, bool) {
  Relayout();
  viewer->dirty = true;
  viewer->dropSnapshot = true;
}

void CRF_PDFViewerPanelLayout::OnPageCountChanged() {
  pageCount = viewer->GetPageCount();
  Relayout();
}

void CRF_PDFViewerPanelLayout::SetScrollX(int x) {
  const int old = scrollX;
  scrollX = std::min(std::max(x, 0), contentWidth - viewer->viewport.width());
  viewer->OnScrolled(scrollX - old, 0);
}

void CRF_PDFViewerPanelLayout::SetScrollY(int y, bool, bool) {
  const int old = scrollY;
  scrollY = std::min(std::max(y, 0), contentHeight - viewer->viewport.height());
  viewer->OnScrolled(0, scrollY - old);
}

int CRF_PDFViewerPanelLayout::ScrollBy(int dx, int dy, bool) {
  const int oldX = scrollX, oldY = scrollY;
  // The outer bound of 0 wins when the content is smaller than the viewport. From 30, a dx of -50
  // stops at 0 and reports -30.
  scrollX = std::max(std::min(scrollX + dx, contentWidth - viewer->viewport.width()), 0);
  scrollY = std::max(std::min(scrollY + dy, contentHeight - viewer->viewport.height()), 0);
  viewer->OnScrolled(scrollX - oldX, scrollY - oldY);
  return scrollY;
}
