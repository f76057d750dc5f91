/*
 * Arranges the pages of a PDF view in a grid and turns that grid, the zoom and the scroll offsets
 * into pixel positions. Page sizes, row heights and column widths are held at zoom 1; scaling and
 * gaps are added when a position is computed. Relayout is the central path: it places the pages,
 * measures the rows, applies the anchor to the scroll offsets, then computes the zoom and clamps
 * the scroll. Layout, rotation and page count changes only mark the rows dirty and take effect in
 * the next Relayout. When the layout is not continuous, each row owns a vertical band and
 * scrolling out of it can turn the page.
 */
#include "reader/framework/view/rf_pdf_viewer_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/base/vl_matrix.h"
#include "engine/pdf/pdf_dest.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/view/rf_doc_view.h"

namespace {

// Page positions are compared with this before they are cast, because converting a double outside
// the range of int is undefined behaviour.
constexpr double kTwoPow31 = 2147483648.0;

}  // namespace

// A negative page count becomes 0, since the vectors would take it as a huge unsigned size. The
// options are used through the pointer, so zoom and layout changes made here reach whatever else
// holds them.
CRF_PDFViewerLayout::CRF_PDFViewerLayout(CRF_PDFViewer* owner, CRF_PDFViewerOptions* sharedOptions,
                                         pdf_document* doc, int pages)
    : options(sharedOptions),
      pageRow(pages > 0 ? pages : 0),
      pageColumn(pages > 0 ? pages : 0),
      pageCount(pages > 0 ? pages : 0),
      document(doc),
      viewer(owner) {}

CRF_PDFViewerLayout::~CRF_PDFViewerLayout() = default;

// A facing layout never has zero columns, even for an empty document.
int CRF_PDFViewerLayout::Columns() const {
  if (!options->facing) return 1;
  return std::max(1, std::min(pageCount, options->columns));
}

// Width at zoom 1. A page without a renderer counts as 0 wide, so code that divides by a width has
// to allow for zero.
int CRF_PDFViewerLayout::PixelWidth(int page) {
  CRF_PageRenderer* renderer = viewer->GetPageRenderer(page);
  return renderer ? renderer->pixelWidth : 0;
}

int CRF_PDFViewerLayout::PixelHeight(int page) {
  CRF_PageRenderer* renderer = viewer->GetPageRenderer(page);
  return renderer ? renderer->pixelHeight : 0;
}

// Gives each page a slot number k and splits it into row and column. RebuildRows reads the result,
// so this has to run first.
void CRF_PDFViewerLayout::PlacePages() {
  const int K = Columns();
  const bool cover = options->coverPage && options->facing;
  const int n = pageCount;
  for (int i = 0; i < n; ++i) {
    int k = options->reverseOrder ? n - i - 1 : i;
    // A cover shifts the pages by one slot and leaves slot 0 empty. With 5 pages in 2 columns,
    // page 0 gets slot 1 (row 0, column 1) and page 1 gets slot 2 (row 1, column 0). In reverse
    // order page 4 gets slot 1 and page 0 slot 5.
    if (cover) k = options->reverseOrder ? n - i : i + 1;
    pageRow[i] = k / K;
    pageColumn[i] = k % K;
  }
}

// Measures the grid: the tallest page sets a row's height and the widest page a column's width.
void CRF_PDFViewerLayout::RebuildRows() {
  const int K = Columns();
  const int n = pageCount;
  int R = n / K;
  // Rounds up, and gives an empty document one empty row. With a cover, an exact division also
  // needs one more row for the shifted last page: 4 pages in 2 columns fill slots 1 to 4, which is
  // rows 0 to 2.
  if (n % K != 0 || n == 0)
    ++R;
  else if (options->coverPage && options->facing)
    ++R;
  // Changed page sizes alone do not alter K or R, so whoever changes them must set rowsDirty or
  // the old measurements stay.
  if (K == columnsUsed && R == rows && !rowsDirty) return;
  columnsUsed = K;
  rows = R;
  rowHeights.assign(R, 0);
  columnWidths.assign(K, 0);
  // One entry more than there are rows: rowTops[r] is the summed height of the rows above r,
  // without gaps, and rowTops[rows] is the total height.
  rowTops.assign(R + 1, 0);
  for (int i = 0; i < n; ++i) {
    const int r = std::min(pageRow[i], R - 1), c = std::min(pageColumn[i], K - 1);
    rowHeights[r] = std::max(rowHeights[r], PixelHeight(i));
    columnWidths[c] = std::max(columnWidths[c], PixelWidth(i));
  }
  for (int r = 0; r < R; ++r) rowTops[r + 1] = rowTops[r] + rowHeights[r];
  rowsDirty = false;
  // The union was measured on the old arrangement, so it starts again from empty.
  contentUnion = vl_rect();
}

// Width at zoom 1 of the first k columns, without gaps. Passing a page's column gives the offset
// of its left edge, and passing Columns() gives the full row width.
double CRF_PDFViewerLayout::GetRowWidth(int k) {
  double sum = 0;
  if (Continuous()) {
    for (int c = 0; c < k && c < static_cast<int>(columnWidths.size()); ++c) sum += columnWidths[c];
    return sum;
  }
  if (!options->facing) return k <= 0 ? 0 : PixelWidth(currentPage);
  const int row = GetPageRow(currentPage);
  // With a cover, the first or last row may have an empty slot, so the column maxima are used to
  // keep that slot's width. Other rows add up the real widths of their own pages.
  if (options->coverPage && (row == 0 || row == rows - 1)) {
    for (int c = 0; c < k && c < static_cast<int>(columnWidths.size()); ++c) sum += columnWidths[c];
    return sum;
  }
  int taken = 0;
  for (int i = 0; i < pageCount && taken < k; ++i)
    if (pageRow[i] == row) {
      sum += PixelWidth(i);
      ++taken;
    }
  return sum;
}

double CRF_PDFViewerLayout::GetMaxRowHeight() {
  if (rowHeights.empty()) return 0;
  if (!Continuous()) return rowHeights[std::min(GetPageRow(currentPage), rows - 1)];
  return *std::max_element(rowHeights.begin(), rowHeights.end());
}

// Total vertical space around the content, of which callers put half above. Content that fits is
// centred: a viewport of 800, content of 600 and spacingB of 10 give 200, so 100 above. Content of
// 900 gives just the two margins, 20.
int CRF_PDFViewerLayout::GetVerticalSlack() {
  const double z = options->zoom;
  const int A = options->spacingA, B = options->spacingB;
  const int vh = viewer->viewport.height();
  double X = 0;
  if (rows > 0) {
    if (Continuous())
      X = rowTops[rows] * z + (rows - 1) * A;
    else
      X = rowHeights[std::min(GetPageRow(currentPage), rows - 1)] * z;
  }
  return 2 * B + static_cast<int>(X) < vh ? vh - static_cast<int>(X) : 2 * B;
}

// Centres the row if it fits between two spacingA margins, otherwise starts it one margin in.
// Horizontally spacingA is the outer margin and spacingB the column gap; in the vertical direction
// of a continuous layout the roles are swapped.
int CRF_PDFViewerLayout::GetLeftOffset() {
  const int K = Columns();
  const double z = options->zoom;
  const int A = options->spacingA, B = options->spacingB;
  const int vw = viewer->viewport.width();
  const int w = static_cast<int>(GetRowWidth(K) * z + (K >= 2 ? (K - 1) * B : 0));
  return w + 2 * A < vw ? (vw - w) / 2 : A;
}

// Top edge in document pixels, before scrolling is subtracted. A page shorter than its row is
// centred in it: a page of 600 in a row of 800 at zoom 1 sits 100 lower.
int CRF_PDFViewerLayout::GetPageTop(int page) {
  if (rows <= 0) return 0;
  const double z = options->zoom;
  const int r = std::min(GetPageRow(page), rows - 1);
  const int V = GetVerticalSlack();
  const int rowH = static_cast<int>(rowHeights[r] * z), pageH = static_cast<int>(PixelHeight(page) * z);
  const int f = PixelHeight(page) < rowHeights[r] ? (rowH - pageH) / 2 : 0;
  if (Continuous()) {
    const double top = rowTops[r] * z + r * options->spacingA + V / 2 + f;
    return top > kTwoPow31 ? 0 : static_cast<int>(top);
  }
  // Here the slack V belongs to each row instead of to the whole document, so row r comes after r
  // complete slacks plus half of its own.
  return f + static_cast<int>(rowTops[r] * z + r * V) + V / 2;
}

// Horizontal shift of a page inside its column. For a page of 500 in a column of 600 at zoom 1, a
// single column centres it with 50, while an even column of a facing layout shifts it by 100 so
// that it meets its right-hand neighbour; odd columns stay flush left.
int CRF_PDFViewerLayout::Alignment(int page, double z) {
  const int c = GetPageColumn(page);
  const int F = Continuous() && c < static_cast<int>(columnWidths.size()) ? columnWidths[c] : PixelWidth(page);
  const int fz = static_cast<int>(F * z), wz = static_cast<int>(PixelWidth(page) * z);
  const bool narrower = PixelWidth(page) < F;
  if (Columns() == 1 || !options->facing) return narrower ? (fz - wz) / 2 : 0;
  if (c % 2 == 0) return narrower ? fz - wz : 0;
  return 0;
}

int CRF_PDFViewerLayout::GetPageLeft(int page) {
  const double z = options->zoom;
  const int c = GetPageColumn(page);
  return static_cast<int>(GetRowWidth(c) * z + c * options->spacingB + GetLeftOffset() + Alignment(page, z));
}

// Page rectangle in viewport coordinates. It stays empty for a page index out of range, or if an
// edge is too far away to be cast to int.
void CRF_PDFViewerLayout::GetPageRect(vl_rect& rect, int page) {
  rect = vl_rect();
  if (page < 0 || page >= pageCount) return;
  const double z = options->zoom;
  const double left = static_cast<double>(GetPageLeft(page)) - sx;
  const double top = static_cast<double>(GetPageTop(page)) - sy;
  const double right = left + PixelWidth(page) * z, bottom = top + PixelHeight(page) * z;
  for (double v : {left, top, right, bottom})
    if (std::fabs(v) > kTwoPow31) return;
  rect = vl_rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom));
}

// Area a page occupies together with the space around it, in viewport coordinates. When the layout
// is not continuous, it takes the row height plus half the slack above and below.
void CRF_PDFViewerLayout::GetPageCellRect(vl_rect& rect, int page) {
  rect = vl_rect();
  if (page < 0 || page >= pageCount || rows <= 0) return;
  const double z = options->zoom;
  const int A = options->spacingA, B = options->spacingB, K = Columns();
  const int r = std::min(GetPageRow(page), rows - 1), c = GetPageColumn(page);
  const int V = GetVerticalSlack();
  int top = 0, height = 0;
  if (Continuous()) {
    const double y = rowTops[r] * z + r * A + V / 2;
    top = r > 0 ? static_cast<int>(y) - B / 2 : 0;
    int rowCount = pageCount / K;
    if (pageCount % K != 0 || pageCount == 0 || (options->coverPage && options->facing)) ++rowCount;
    height = static_cast<int>(rowHeights[r] * z + B);
    // The first cell begins at the document's top, so its height also has to cover the part of the
    // outer margin beyond B / 2. The last row gains the same amount below.
    if (r == 0 || r == rowCount - 1) height += V / 2 - B / 2;
  } else {
    top = static_cast<int>(rowTops[r] * z + r * V);
    height = static_cast<int>(rowHeights[r] * z) + 2 * (V / 2);
  }
  const int L = GetLeftOffset();
  const int F = Continuous() && c < static_cast<int>(columnWidths.size()) ? columnWidths[c] : PixelWidth(page);
  const double x = GetRowWidth(c) * z + c * B + L;
  const int left = c > 0 ? static_cast<int>(x) - A / 2 : 0;
  int width;
  if (options->facing && K != 1)
    width = (c > 0 && c < K - 1) ? static_cast<int>(F * z) + A : static_cast<int>(F * z) + L + A / 2;
  else
    width = static_cast<int>(F * z) + 2 * L;
  rect = vl_rect(left - sx, top - sy, left - sx + width, top - sy + height);
}

// Tests a page against the centre of the viewport, so more than one page may qualify. It passes if
// the centre lies in the page's row and column, or if the whole row is in view and the centre is
// in its column.
bool CRF_PDFViewerLayout::IsCurrentPage(int page) {
  if (page < 0 || page >= pageCount || rows <= 0) return false;
  const double z = options->zoom;
  const int vw = viewer->viewport.width(), vh = viewer->viewport.height();
  const int r = std::min(GetPageRow(page), rows - 1), c = GetPageColumn(page);
  const int F = Continuous() && c < static_cast<int>(columnWidths.size()) ? columnWidths[c] : PixelWidth(page);
  const int top = GetPageTop(page), bottom = top + static_cast<int>(rowHeights[r] * z);
  const int left = GetPageLeft(page), right = left + static_cast<int>(F * z);
  const int cy = vh / 2 + sy, cx = vw / 2 + sx;
  if (top < cy && cy <= bottom && left < cx && cx <= right) return true;
  if (sy < top && sy + vh >= bottom && left < cx && cx <= right) return true;
  if (options->facing && top < cy && cy < bottom) {
    if (options->coverPage && page == 0) return true;
    if (right < cx && sx < right) return true;
    if (right < vw - sx && page == pageCount - 1) return true;
  }
  return false;
}

// Grows the shared content box by one page and returns the zoom at which the box fills the
// viewport width. A box 399 wide in a viewport of 800 gives 800 / 400 = 2.0. A page with no
// content box counts in full.
double CRF_PDFViewerLayout::ExtendContentUnion(int page) {
  CRF_PageRenderer* renderer = viewer->GetPageRenderer(page);
  vl_rect box;
  float px = 0, py = 0;
  if (!renderer || !renderer->FindContentBox(box, px, py))
    box = vl_rect(0, 0, PixelWidth(page), PixelHeight(page));
  // Moves the box from page to column coordinates at zoom 1, so that boxes of pages with different
  // widths can be merged.
  const int a = Alignment(page, 1.0);
  box.left += a;
  box.right += a;
  if (contentUnion.is_empty()) {
    contentUnion = box;
  } else {
    contentUnion.left = std::min(contentUnion.left, box.left);
    contentUnion.top = std::min(contentUnion.top, box.top);
    contentUnion.right = std::max(contentUnion.right, box.right);
    contentUnion.bottom = std::max(contentUnion.bottom, box.bottom);
  }
  return static_cast<double>(viewer->viewport.width()) / (contentUnion.width() + 1);
}

// Divisions by a zero row width or height keep the zoom: an infinite or NaN
// zoom would overflow every later pixel conversion.
double CRF_PDFViewerLayout::ComputeZoom(int mode, int a, int b, bool fit, double z) {
  // For mode 6, a is the height and b the width of the rectangle to fit; fit matters for mode 7
  // alone. Only mode 1 is held to minZoom and maxZoom.
  const int A = options->spacingA, B = options->spacingB, G = options->fitGap, K = Columns();
  const int vw = viewer->viewport.width(), vh = viewer->viewport.height();
  const double roomW = std::max(0, vw - 2 * A - (K - 1) * G), roomH = std::max(0, vh - 2 * B);
  const double rowW = GetRowWidth(K), M = GetMaxRowHeight();
  const double keep = options->zoom;
  switch (mode) {
    case 1:
      return std::min(std::max(z, options->minZoom), options->maxZoom);
    case 2:
      return 1.0;
    case 3:
      // The tighter direction wins. With 980 by 780 pixels of room, a row of 490 by 780 allows 2.0
      // across but 1.0 down, so the result is 1.0.
      return rowW > 0 && M > 0 ? std::min(roomW / rowW, roomH / M) : keep;
    case 4:
      return rowW > 0 ? roomW / rowW : keep;
    case 5:
      return M > 0 ? roomH / M : keep;
    case 6:
      // Two negative sizes mean that no rectangle was given, and the passed zoom is returned.
      // GoToPage and ReapplyZoom rely on this.
      if (a < 0 && b < 0) return z;
      return a > 0 && b > 0 ? std::min(roomW / b, roomH / a) : keep;
    case 7:
      if (!fit) return z;
      if (options->pageLayout == 1) {
        // Visibility has to be current before the loop reads it. Each call widens the same union,
        // so the result of the last visible page already accounts for the earlier ones.
        viewer->UpdateVisibility();
        double result = z;
        for (int i = 0; i < pageCount; ++i)
          if (viewer->GetPageRenderer(i)->visible) result = ExtendContentUnion(i);
        return result;
      }
      if (options->pageLayout == 0) {
        CRF_PageRenderer* renderer = viewer->GetPageRenderer(currentPage);
        vl_rect box;
        float px = 0, py = 0;
        if (!renderer || !renderer->FindContentBox(box, px, py)) return 1.0;
        return static_cast<double>(vw) / (box.width() + 1);
      }
      return z;
    default:
      return z;
  }
}

void CRF_PDFViewerLayout::MarkZoomed() {
  viewer->dirty = true;
  viewer->dropSnapshot = true;
}

void CRF_PDFViewerLayout::SetZoom(int mode, double zoom, int a, int b, bool fit) {
  if (mode == 1) zoom = std::min(std::max(zoom, options->minZoom), options->maxZoom);
  options->zoomMode = mode;
  ApplyZoom(ComputeZoom(mode, a, b, fit, zoom));
  MarkZoomed();
}

// Stores the zoom first, because the slack and offset helpers read it from the options, then
// recomputes the content size and moves the scroll so that the same spot stays at the top left.
void CRF_PDFViewerLayout::ApplyZoom(double zoom) {
  const double old = options->zoom;
  options->zoom = zoom;
  const int A = options->spacingA, B = options->spacingB, K = Columns();
  const int V = GetVerticalSlack();
  const double T = rows > 0 ? rowTops[rows] : 0;
  contentHeight = Continuous() ? static_cast<int>(T * zoom + (rows - 1) * A + 2 * B)
                               : static_cast<int>(T * zoom + rows * V);
  contentWidth = static_cast<int>(GetRowWidth(K) * zoom + (K >= 2 ? (K - 1) * B : 0) + 2 * A);
  if (zoom != old && old > 0 && firstVisiblePage >= 0 && firstVisiblePage < pageCount && rows > 0) {
    const int p = firstVisiblePage;
    // Gaps do not scale, so they are taken off before scaling and added back after. From zoom 1 to
    // 2, with sy 1220, row 1 starting at 1000 and gaps of 20, the offset in the row is 200 and sy
    // becomes (200 + 1000) * 2 + 20 = 2420.
    if (sy > B) {
      const int r = std::min(GetPageRow(p), rows - 1);
      const double o = r * A + B;
      const double u = std::max(0.0, sy - rowTops[r] * old - o);
      sy = static_cast<int>((u / old + rowTops[r]) * zoom + o);
    }
    if (sx > A) {
      const int c = GetPageColumn(p);
      const double t = c >= 1 ? c * B : 0;
      const double rw = GetRowWidth(c);
      const double u = std::max(0.0, sx - rw * old - A - t);
      sx = static_cast<int>((u / old + rw) * zoom + A + t);
    }
  }
  ClampScroll();
}

// Bands are used when the layout is not continuous. They touch without overlapping, as BandEnd(r)
// equals BandStart(r + 1). With rows of 800, zoom 1 and a slack of 100, row 1 runs from 900 up to,
// but not including, 1800.
int CRF_PDFViewerLayout::BandStart(int row) {
  return static_cast<int>(rowTops[row] * options->zoom + row * GetVerticalSlack());
}

int CRF_PDFViewerLayout::BandEnd(int row) {
  return static_cast<int>(rowTops[row + 1] * options->zoom + (row + 1) * GetVerticalSlack());
}

// Keeps the viewport within the content, or within the current row's band when the layout is not
// continuous. If the content is smaller than the viewport, the outer max wins and the offset is
// the start. The saved offsets are updated too, as ApplyAnchor and the history read them.
void CRF_PDFViewerLayout::ClampScroll() {
  const int vw = viewer->viewport.width(), vh = viewer->viewport.height();
  if (Continuous() || rows <= 0) {
    sy = std::max(0, std::min(sy, contentHeight - vh));
  } else {
    const int r = std::min(GetPageRow(currentPage), rows - 1);
    const int S = BandStart(r);
    const int E = static_cast<int>(GetVerticalSlack() + rowHeights[r] * options->zoom);
    sy = S + std::max(0, std::min(sy - S, E - vh));
  }
  sx = std::max(0, std::min(sx, contentWidth - vw));
  anchor.savedX = static_cast<float>(sx);
  anchor.savedY = static_cast<float>(sy);
}

// Reports the distance really moved after clamping, and notifies the viewer even if that is 0.
int CRF_PDFViewerLayout::ClampScrollX(int oldX) {
  sx = std::max(0, std::min(sx, contentWidth - viewer->viewport.width()));
  anchor.savedX = static_cast<float>(sx);
  viewer->OnScrolled(sx - oldX, 0);
  return sx - oldX;
}

// Sets the scroll from one of three sources: the page's top left corner if no anchor is set, the
// anchor point scaled by the zoom if there is one, or else the saved offsets. The result may be
// out of range until ClampScroll runs.
void CRF_PDFViewerLayout::ApplyAnchor(int page) {
  const int A = options->spacingA, B = options->spacingB;
  if (!anchor.anchorSet) {
    sy = rows <= 1 ? 0 : GetPageTop(page) - B;
    const int left = GetPageLeft(page);
    sx = left > 2 * A ? left - A : (Columns() == 1 ? 0 : left - A);
  } else if (anchor.anchorHasPosition) {
    const double z = options->zoom;
    sx = static_cast<int>(GetPageLeft(page) + anchor.anchorX * z);
    sy = static_cast<int>(GetPageTop(page) + std::max(0.0f, anchor.anchorY) * z);
  } else {
    sx = static_cast<int>(anchor.savedX);
    sy = static_cast<int>(anchor.savedY);
  }
  // The target is used up here. A later Relayout then returns to the saved offsets instead of
  // jumping to the same target again.
  anchor.anchorSet = true;
  anchor.anchorHasPosition = false;
}

// The order matters. Rows are measured from placed pages, the anchor needs rows and a usable zoom,
// and the first visible page must be set before SetZoom, because ApplyZoom keeps the scroll
// position relative to that page.
void CRF_PDFViewerLayout::Relayout() {
  currentPage = pageCount > 0 ? static_cast<int>(std::min<uint32_t>(anchor.anchorPage, pageCount - 1)) : 0;
  PlacePages();
  RebuildRows();
  options->zoom = std::min(std::max(options->zoom, 0.08), 64.0);
  ApplyAnchor(currentPage);
  SetFirstVisiblePage(currentPage);
  SetZoom(options->zoomMode, options->zoom, static_cast<int>(anchor.anchorHeight),
          static_cast<int>(anchor.anchorWidth), true);
  laidOut = true;
}

// Reduces the request to a layout that makes sense: a document of one page gets 0, and with one
// column 2 becomes 0 and 3 becomes 1. An unknown layout leaves the current one but still stores
// the columns.
void CRF_PDFViewerLayout::SetPageLayout(int layout, int columns) {
  const bool several = pageCount > 1;
  int result = -1;
  switch (layout) {
    case 0: result = 0; break;
    case 1: result = several ? 1 : 0; break;
    case 2: result = several && columns != 1 ? 2 : 0; break;
    case 3: result = !several ? 0 : (columns == 1 ? 1 : 3); break;
    default: break;
  }
  if (result >= 0) {
    options->pageLayout = result;
    options->facing = result == 2 || result == 3;
    // Mode 7 computes a content zoom for layouts 0 and 1 only, so a facing layout switches to mode
    // 2.
    if (options->facing && options->zoomMode == 7) options->zoomMode = 2;
  }
  options->columns = columns;
  rowsDirty = true;
}

void CRF_PDFViewerLayout::GoToPage(int page, bool fit) {
  anchor.anchorPage = static_cast<uint32_t>(std::max(0, page));
  anchor.anchorSet = anchor.anchorHasPosition = false;
  anchor.anchorX = anchor.anchorY = 0;
  // Negative sizes make zoom mode 6 keep the current zoom, as there is no rectangle to fit.
  anchor.anchorWidth = anchor.anchorHeight = -1;
  anchor.anchorZoom = 1.0f;
  Relayout();
  if (fit) FitContent(currentPage, false);
}

// Converts a point on the page to pixels at zoom 1 with the current rotation, which is the unit
// ApplyAnchor scales. If the page can't be obtained, the point is stored unconverted.
void CRF_PDFViewerLayout::SetAnchorPoint(int page, float x, float y) {
  CRF_PageRenderer* renderer = viewer->GetPageRenderer(page);
  pdf_page* p = renderer && viewer->provider ? viewer->provider->GetPageOfView(page) : nullptr;
  if (p) {
    vl_matrix matrix;
    p->get_display_matrix(matrix, 0, 0, PixelWidth(page), PixelHeight(page), options->rotation);
    matrix.transform_point(x, y);
  }
  anchor.anchorX = x;
  anchor.anchorY = y;
  anchor.anchorPage = static_cast<uint32_t>(std::max(0, page));
  anchor.anchorSet = anchor.anchorHasPosition = true;
  anchor.anchorZoom = 1.0f;
}

void CRF_PDFViewerLayout::GoToPoint(int page, float x, float y) {
  SetAnchorPoint(page, x, y);
  Relayout();
  FitContent(currentPage, false);
}

// Fills the anchor from a destination array and returns whether its view was understood. The page
// is stored before the name is checked, so after an unknown name GoToDest still shows that page
// from its top left corner.
bool CRF_PDFViewerLayout::ParseDest(pdf_object* destination) {
  pdf_object_array* array = pdf_as_array(pdf_object::get_direct(destination));
  if (!array) return false;
  const int index = pdf_dest(array).get_page_index(document);
  anchor.anchorPage = static_cast<uint32_t>(std::max(0, index));
  const int page = static_cast<int>(anchor.anchorPage);
  const int w = PixelWidth(page), h = PixelHeight(page);
  vl_matrix matrix;
  pdf_page* p = viewer->provider ? viewer->provider->GetPageOfView(page) : nullptr;
  if (p) p->get_display_matrix(matrix, 0, 0, w, h, options->rotation);
  const vl_bytestring name = pdf_object_array::get_string(array, 1);
  const int count = pdf_object_array::get_count(array);
  // A missing entry or one that is not a number, such as null, gives 0 with given set to false,
  // which lets callers tell it from a real 0.
  auto number = [&](int i, bool& given) {
    pdf_object* o = i < count ? pdf_object_array::get_element_value(array, i) : nullptr;
    given = o && pdf_object::get_type(o) == pdf_type_number;
    return given ? pdf_object::get_number(o) : 0.0f;
  };
  // Device point of a page point; a coordinate the destination leaves out is
  // the page's edge. Points beyond the page are kept on it.
  auto mapped = [&](float x, bool hasX, float y, bool hasY, float& outX, float& outY) {
    float px = x, py = y;
    matrix.transform_point(px, py);
    outX = hasX ? std::clamp(px, 0.0f, static_cast<float>(w)) : 0.0f;
    outY = hasY ? std::clamp(py, 0.0f, static_cast<float>(h)) : 0.0f;
  };
  bool hasLeft = false, hasTop = false;
  float outX = 0, outY = 0;
  if (name == "XYZ") {
    const float left = number(2, hasLeft), top = number(3, hasTop);
    bool hasZoom = false;
    const float zoom = number(4, hasZoom);
    mapped(left, hasLeft, top, hasTop, outX, outY);
    anchor.anchorX = std::trunc(outX);
    anchor.anchorY = std::trunc(outY);
    // No zoom, or a zoom of 0, means keep the present zoom and mode.
    if (!hasZoom || zoom == 0) {
      anchor.anchorZoomMode = options->zoomMode;
      anchor.anchorZoom = static_cast<float>(options->zoom);
    } else if (zoom == 1) {
      anchor.anchorZoomMode = 2;
      anchor.anchorZoom = 1.0f;
    } else {
      anchor.anchorZoomMode = 1;
      anchor.anchorZoom = zoom;
    }
  } else if (name == "Fit") {
    anchor.anchorY = 0;
    anchor.anchorZoomMode = 3;
  } else if (name == "FitH" || name == "FitBH") {
    const float top = number(2, hasTop);
    mapped(0, false, top, hasTop, outX, outY);
    anchor.anchorY = outY;
    anchor.anchorZoomMode = name == "FitH" ? 4 : 7;
  } else if (name == "FitV") {
    const float left = number(2, hasLeft);
    mapped(left, hasLeft, 0, false, outX, outY);
    anchor.anchorX = outX;
    anchor.anchorY = 0;
    anchor.anchorZoomMode = 5;
  } else if (name == "FitR") {
    bool g1 = false, g2 = false, g3 = false, g4 = false;
    vl_float_rect r;
    r.left = number(2, g1);
    r.bottom = number(3, g2);
    r.right = number(4, g3);
    r.top = number(5, g4);
    float x1 = r.left, y1 = r.top, x2 = r.right, y2 = r.bottom;
    matrix.transform_point(x1, y1);
    matrix.transform_point(x2, y2);
    // Rotation can swap which corner comes first, so the smaller coordinates become the origin and
    // the sizes are taken as absolute differences.
    anchor.anchorX = std::min(x1, x2);
    anchor.anchorY = std::min(y1, y2);
    anchor.anchorWidth = std::fabs(x2 - x1);
    anchor.anchorHeight = std::fabs(y2 - y1);
    anchor.anchorZoomMode = 6;
  } else {
    // "FitB", "FitBV" and unknown names are not followed.
    return false;
  }
  // GoToDest copies anchorZoom into the options, so the fit modes need the current zoom here as
  // the value to fall back on.
  if (anchor.anchorZoomMode != 1 && name != "XYZ") anchor.anchorZoom = static_cast<float>(options->zoom);
  return true;
}

void CRF_PDFViewerLayout::GoToDest(pdf_object* destination) {
  anchor.anchorSet = anchor.anchorHasPosition = false;
  anchor.anchorZoom = 1.0f;
  if (ParseDest(destination)) {
    anchor.anchorSet = anchor.anchorHasPosition = true;
    options->zoom = anchor.anchorZoom;
    options->zoomMode = anchor.anchorZoomMode;
  }
  Relayout();
}

// Does nothing outside mode 7. Layout 1 aligns the view with the left edge of the merged content
// box, while layout 0 goes to the content point of the single page.
void CRF_PDFViewerLayout::FitContent(int page, bool zoomChange) {
  if (options->zoomMode != 7) return;
  if (options->pageLayout == 1) {
    if (zoomChange) {
      const double zoom = ExtendContentUnion(page);
      // The zoom is only ever reduced here, when a newly included page makes the union wider.
      // Passing fit as false makes ComputeZoom return this value unchanged instead of measuring
      // again.
      if (options->zoom > zoom) {
        SetZoom(7, zoom, -1, -1, false);
        if (viewer->eventHandler) viewer->eventHandler->OnViewFitted(page);
      }
    }
    if (!contentUnion.is_empty()) {
      const int before = sx;
      SetScrollX(static_cast<int>(contentUnion.left * options->zoom + GetLeftOffset()));
      if (sx != before && viewer->eventHandler) viewer->eventHandler->OnViewFitted(page);
    }
  } else if (options->pageLayout == 0) {
    CRF_PageRenderer* renderer = viewer->GetPageRenderer(page);
    vl_rect box;
    float px = 0, py = 0;
    if (!renderer || !renderer->FindContentBox(box, px, py)) return;
    SetAnchorPoint(page, px, py);
    ApplyAnchor(page);
    ClampScroll();
    MarkZoomed();
    if (viewer->eventHandler) viewer->eventHandler->OnViewFitted(page);
  }
}

// Takes effect after the viewer has updated its page sizes and Relayout has run, the order that
// Restore follows.
void CRF_PDFViewerLayout::SetRotation(int rotation) {
  options->rotation = rotation;
  rowsDirty = true;
}

void CRF_PDFViewerLayout::ReapplyZoom() {
  if (laidOut) SetZoom(options->zoomMode, options->zoom, -1, -1, true);
}

// A negative offset is ignored, not clamped to 0 as in ScrollBy.
void CRF_PDFViewerLayout::SetScrollX(int x) {
  if (x < 0) return;
  const int old = sx;
  sx = x;
  ClampScrollX(old);
}

void CRF_PDFViewerLayout::SetScrollY(int y, bool flip, bool keepRow) {
  if (y < 0) return;
  const int old = sy;
  sy = y;
  ScrollToY(old, flip, keepRow);
}

// Moves both ways but returns only the vertical distance really travelled.
int CRF_PDFViewerLayout::ScrollBy(int dx, int dy, bool keepRow) {
  const int oldX = sx;
  sx += dx;
  ClampScrollX(oldX);
  const int oldY = sy;
  sy += dy;
  return ScrollToY(oldY, true, keepRow);
}

// The current page must change before SetZoom, since slack, row width and clamping depend on its
// row. Callers set sy beforehand, and ClampScroll then pulls it into the new band.
void CRF_PDFViewerLayout::TurnToRow(int row) {
  row = std::min(row, rows - 1);
  for (int i = 0; i < pageCount; ++i)
    if (pageRow[i] == row) {
      currentPage = i;
      break;
    }
  SetFirstVisiblePage(currentPage);
  SetZoom(options->zoomMode, options->zoom, 0, 0, true);
  if (viewer->eventHandler) viewer->eventHandler->OnPageFlipped(currentPage);
}

// Expects sy to hold the wanted offset already and oldY the previous one. It corrects sy, turns
// the row if needed and returns the distance moved; the viewer is notified only if that is not 0.
int CRF_PDFViewerLayout::ScrollToY(int oldY, bool flip, bool keepRow) {
  if (sy == oldY) return 0;
  if (sy < 0) sy = 0;
  const int vh = viewer->viewport.height();
  bool turned = false;
  if (!Continuous() && rows > 0) {
    const int r = std::min(GetPageRow(currentPage), rows - 1);
    const int V = GetVerticalSlack();
    if (keepRow) {
      const int end = BandEnd(r);
      sy = std::max(sy, BandStart(r));
      sy = vh >= end ? 0 : std::min(sy, end - vh);
    } else {
      int other = -1;
      for (int row = 0; row < rows; ++row)
        if (row != r && BandStart(row) <= sy && sy < BandEnd(row)) {
          other = row;
          break;
        }
      if (other >= 0) {
        // Going down enters the other row at its top, going up at its bottom, so reading continues
        // where it left off.
        sy = sy > oldY ? BandStart(other) : BandEnd(other) - vh;
        TurnToRow(other);
        // TurnToRow has already clamped sy to the new band, so the general clamp at the end is
        // skipped.
        turned = true;
      } else if (sy + vh > BandEnd(r) && sy + vh < BandEnd(rows - 1)) {
        // Scrolling stops at the end of the row first and flips on the next step. With a band of 0
        // to 1000, a slack of 20 and a viewport of 600, going from 300 to 450 stops at 400; from
        // 400 the old bottom edge is 1000, past 980, so row 1 opens. The enclosing test against
        // the last band ensures that r + 1 exists.
        if (flip && oldY + vh >= BandEnd(r) - V) {
          sy = BandStart(r + 1);
          TurnToRow(r + 1);
          turned = true;
        } else {
          sy = BandEnd(r) - vh;
        }
      } else if (sy < BandStart(r)) {
        if (flip && oldY < BandStart(r) + V && r > 0) {
          sy = BandStart(r) - vh;
          TurnToRow(r - 1);
          turned = true;
        } else {
          sy = BandStart(r);
        }
      }
    }
  }
  if (!turned) sy = std::max(0, std::min(sy, contentHeight - vh));
  if (sy != oldY) {
    anchor.savedY = static_cast<float>(sy);
    viewer->OnScrolled(0, sy - oldY);
  }
  return sy - oldY;
}

// Finds the first page of another row whose band contains y. The current page is the answer if y
// lies in its own row or outside the bands; layouts other than 0 and 2 get 0.
int CRF_PDFViewerLayout::GetPageAtOffset(int y) {
  if (options->pageLayout != 0 && options->pageLayout != 2) return 0;
  if (rows <= 0) return currentPage;
  const int currentRow = GetPageRow(currentPage);
  for (int i = 0; i < pageCount; ++i) {
    const int row = std::min(pageRow[i], rows - 1);
    if (row != currentRow && BandStart(row) <= y && y < BandEnd(row)) return i;
  }
  return currentPage;
}

// ---- history

CRF_PDFViewerHistoryEntry* CRF_PDFViewerLayout::NewHistoryEntry() {
  auto* entry = new CRF_PDFViewerHistoryEntry(anchor);
  entry->options = *options;
  return entry;
}

// The position is compared through the saved scroll offsets, and a null entry equals nothing.
bool CRF_PDFViewerLayout::IsSameHistoryEntry(const CRF_PDFViewerHistoryEntry* a, const CRF_PDFViewerHistoryEntry* b) {
  if (!a || !b) return false;
  const CRF_PDFViewerOptions &x = a->options, &y = b->options;
  return x.rotation == y.rotation && x.zoomMode == y.zoomMode && x.pageLayout == y.pageLayout &&
         x.columns == y.columns && x.spacingA == y.spacingA && x.spacingB == y.spacingB && x.facing == y.facing &&
         x.reverseOrder == y.reverseOrder && x.zoom == y.zoom && a->savedX == b->savedX && a->savedY == b->savedY;
}

// Pushing the state already at the current index changes nothing and keeps the forward entries.
// Otherwise they are dropped: with 5 entries and index 2, entries 3 and 4 go and the new one
// becomes 3.
void CRF_PDFViewerLayout::PushHistory() {
  std::unique_ptr<CRF_PDFViewerHistoryEntry> entry(NewHistoryEntry());
  if (!history.empty() && IsSameHistoryEntry(entry.get(), history[historyIndex].get())) return;
  if (!history.empty()) history.erase(history.begin() + historyIndex + 1, history.end());
  history.push_back(std::move(entry));
  historyIndex = static_cast<int>(history.size()) - 1;
}

void CRF_PDFViewerLayout::ClearHistory() {
  history.clear();
  historyIndex = 0;
}

// The old rotation is read before the options are overwritten, because a change of rotation means
// new page sizes, which must be in place before Relayout measures the rows.
void CRF_PDFViewerLayout::Restore(const CRF_PDFViewerHistoryEntry& entry) {
  const int oldRotation = options->rotation;
  *options = entry.options;
  const CRF_PDFViewerOptions restored = entry.options;
  anchor = entry;
  // Back to the saved offsets, not to an anchor point.
  anchor.anchorSet = true;
  anchor.anchorHasPosition = false;
  if (restored.rotation != oldRotation) {
    SetRotation(restored.rotation);
    viewer->UpdatePageSizes();
  }
  rowsDirty = true;
  Relayout();
}

void CRF_PDFViewerLayout::RestoreHistoryEntry(const CRF_PDFViewerHistoryEntry* entry) {
  if (entry) Restore(*entry);
}

void CRF_PDFViewerLayout::GoBack() {
  if (historyIndex <= 0) return;
  --historyIndex;
  Restore(*history[historyIndex]);
}

void CRF_PDFViewerLayout::GoForward() {
  // The cast makes an empty history compare with -1; in unsigned arithmetic 0 - 1 would wrap to a
  // huge index.
  if (historyIndex >= static_cast<int>(history.size()) - 1) return;
  ++historyIndex;
  Restore(*history[historyIndex]);
}

// Rows and columns start at 0 and are filled by the next Relayout. The rows are marked dirty even
// for an equal count, so they are measured again in any case.
void CRF_PDFViewerLayout::OnPageCountChanged() {
  const int count = viewer->GetPageCount();
  if (count != pageCount) {
    pageCount = count;
    pageRow.assign(count, 0);
    pageColumn.assign(count, 0);
  }
  rowsDirty = true;
}
