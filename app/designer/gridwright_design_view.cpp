#include "app/designer/gridwright_design_view.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "app/designer/vellum_pdf_designer.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/view/rf_document_hold.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/view/rf_pdf_viewer.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"

namespace {

// Zoom steps of Zoom In / Zoom Out.
constexpr double kZoomStep = 1.25;
// Render passes per paint before the picture is shown as it stands.
constexpr int kMaxRenderSteps = 2000;

// The handlers' mouse and key flags, in the Windows message layout the
// handlers were written for: left button 1, shift 4, control 8.
uint32_t Flags(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  uint32_t flags = 0;
  if (buttons & Qt::LeftButton) flags |= 0x1;
  if (modifiers & Qt::ShiftModifier) flags |= 0x4;
  if (modifiers & Qt::ControlModifier) flags |= 0x8;
  return flags;
}

}  // namespace

GridwrightDesignView::GridwrightDesignView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

GridwrightDesignView::~GridwrightDesignView() { DetachDocument(); }

CRF_PDFViewerLayout* GridwrightDesignView::Layout() const {
  return viewer ? static_cast<CRF_PDFViewerLayout*>(viewer->GetLayout()) : nullptr;
}

void GridwrightDesignView::AttachDocument(VellumPdfDesigner* owner, CRF_Document* attached) {
  if (document == attached && frame == owner) return;
  DetachDocument();
  if (!attached) return;
  frame = owner;
  document = attached;
  reader = attached->GetReader();
  {
    // One presence recount for all pages (each walks every page and field).
    const CRF_DocumentHold presence(attached, RF_HeldWork::annot_presence);
    for (int i = 0; i < attached->GetPageCount(); ++i) {
      CRF_PageAnnotList* list = attached->GetPageAnnotList(i);
      auto* pageView = new CRF_PageView(this, list, i);
      pageViews.append(pageView);
      if (list) {
        list->LoadAnnots();
        list->pageViews.append(pageView);
      }
      attached->pageViews.append(pageView);
    }
  }
  if (!attached->docViews.contains(this)) attached->docViews.append(this);
  if (!attached->docView) attached->docView = this;
  if (!attached->primaryViewWidget) attached->primaryViewWidget = this;
  viewer = std::make_unique<CRF_PDFViewer>(this, 0, true, 400);
  viewer->viewport = vl_rect(0, 0, std::max(1, width()), std::max(1, height()));
  if (CRF_PDFViewerLayout* layout = Layout()) {
    layout->SetZoom(4, 1.0, -1, -1, true);
    layout->GoToPage(0, false);
  }
  lastPage = -1;
  LayoutChanged();
}

void GridwrightDesignView::DetachDocument() {
  viewer.reset();
  if (document) {
    for (CRF_PageView* pageView : pageViews) {
      if (CRF_PageAnnotList* list = pageView->GetPageAnnotList()) list->pageViews.removeAll(pageView);
      document->pageViews.removeAll(pageView);
    }
    document->docViews.removeAll(this);
    if (document->docView == this) document->docView = document->docViews.value(0, nullptr);
    if (document->primaryViewWidget == this) document->primaryViewWidget = nullptr;
  }
  qDeleteAll(pageViews);
  pageViews.clear();
  document = nullptr;
  reader = nullptr;
  frame = nullptr;
  lastPage = -1;
}

void GridwrightDesignView::Relayout() {
  if (!viewer) return;
  viewer->viewport = vl_rect(0, 0, std::max(1, width()), std::max(1, height()));
  if (CRF_PDFViewerLayout* layout = Layout()) layout->ReapplyZoom();
  LayoutChanged();
}

void GridwrightDesignView::LayoutChanged() {
  if (viewer) viewer->dirty = true;
  update();
  if (!frame) return;
  frame->UpdateScrollBars();
  const int page = GetCurrentPage();
  if (page != lastPage) {
    lastPage = page;
    frame->OnPageChanged();
  }
}

int GridwrightDesignView::PreparePage(int pageIndex) { return CRF_DocView::PreparePage(pageIndex); }

int GridwrightDesignView::GetZoomMode() { return viewer ? viewer->options.zoomMode : 0; }

float GridwrightDesignView::GetZoom() { return viewer ? static_cast<float>(viewer->options.zoom) : 1.0f; }

void GridwrightDesignView::GetScrollPosition(int& x, int& y) {
  CRF_PDFViewerLayout* layout = Layout();
  x = layout ? layout->GetScrollX() : 0;
  y = layout ? layout->GetScrollY() : 0;
}

int GridwrightDesignView::ContentWidth() const {
  CRF_PDFViewerLayout* layout = Layout();
  return layout ? layout->GetContentWidth() : 0;
}

int GridwrightDesignView::ContentHeight() const {
  CRF_PDFViewerLayout* layout = Layout();
  return layout ? layout->GetContentHeight() : 0;
}

int GridwrightDesignView::GetCurrentPage() {
  CRF_PDFViewerLayout* layout = Layout();
  if (!layout || !document || document->GetPageCount() == 0) return -1;
  for (int i = 0; i < document->GetPageCount(); ++i)
    if (layout->IsCurrentPage(i)) return i;
  return std::clamp(layout->GetCurrentPage(), 0, document->GetPageCount() - 1);
}

void GridwrightDesignView::GoToPage(int page) {
  CRF_PDFViewerLayout* layout = Layout();
  if (!layout || !document || page < 0 || page >= document->GetPageCount()) return;
  layout->GoToPage(page, false);
  LayoutChanged();
}

void GridwrightDesignView::GoToPagePosition(int page, float x, float y) {
  CRF_PDFViewerLayout* layout = Layout();
  if (!layout || !document || page < 0 || page >= document->GetPageCount()) return;
  layout->GoToPoint(page, x, y);
  LayoutChanged();
}

bool GridwrightDesignView::IsFirstPage() { return GetCurrentPage() <= 0; }

void GridwrightDesignView::GoToFirstPage() { GoToPage(0); }

bool GridwrightDesignView::IsLastPage() { return !document || GetCurrentPage() >= document->GetPageCount() - 1; }

void GridwrightDesignView::GoToLastPage() {
  if (document) GoToPage(document->GetPageCount() - 1);
}

bool GridwrightDesignView::HasNextPage() { return document && !IsLastPage(); }

void GridwrightDesignView::GoToNextPage() {
  if (HasNextPage()) GoToPage(GetCurrentPage() + 1);
}

bool GridwrightDesignView::HasPreviousPage() { return document && !IsFirstPage(); }

void GridwrightDesignView::GoToPreviousPage() {
  if (HasPreviousPage()) GoToPage(GetCurrentPage() - 1);
}

void GridwrightDesignView::SetZoom(float zoom) {
  CRF_PDFViewerLayout* layout = Layout();
  if (!layout) return;
  layout->SetZoom(1, zoom, -1, -1, true);
  LayoutChanged();
}

void GridwrightDesignView::ZoomIn() { SetZoom(static_cast<float>(GetZoom() * kZoomStep)); }

void GridwrightDesignView::ZoomOut() { SetZoom(static_cast<float>(GetZoom() / kZoomStep)); }

void GridwrightDesignView::SetZoomMode(int mode) {
  CRF_PDFViewerLayout* layout = Layout();
  if (!layout || mode < 1 || mode > 5) return;
  layout->SetZoom(mode, GetZoom(), -1, -1, true);
  LayoutChanged();
}

void GridwrightDesignView::Invalidate(const vl_rect* rect) {
  if (viewer) viewer->dirty = true;
  if (rect)
    update(QRect(rect->left, rect->top, rect->width(), rect->height()));
  else
    update();
}

void GridwrightDesignView::GetClientRect(vl_rect& rect) { rect = vl_rect(0, 0, width(), height()); }

void GridwrightDesignView::GetPageDeviceRect(vl_rect& rect, int pageIndex) {
  rect = vl_rect();
  if (CRF_PDFViewerLayout* layout = Layout()) layout->GetPageRect(rect, pageIndex);
}

bool GridwrightDesignView::GetVisiblePageRect(vl_float_rect& rect, int pageIndex) {
  rect = vl_float_rect();
  CRF_PageView* pageView = GetPageView(pageIndex);
  if (!pageView) return false;
  vl_rect device;
  GetPageDeviceRect(device, pageIndex);
  device.intersect(vl_rect(0, 0, width(), height()));
  if (device.is_empty()) return false;
  rect = pageView->DeviceToPageRect(device);
  return true;
}

void GridwrightDesignView::OnViewer_HScroll(int) {
  auto* bar = qobject_cast<QScrollBar*>(sender());
  CRF_PDFViewerLayout* layout = Layout();
  if (!bar || !layout) return;
  const int old = layout->GetScrollX();
  layout->SetScrollX(bar->sliderPosition());
  viewer->OnScrolled(layout->GetScrollX() - old, 0);
  LayoutChanged();
}

void GridwrightDesignView::OnViewer_VScroll(int) {
  auto* bar = qobject_cast<QScrollBar*>(sender());
  CRF_PDFViewerLayout* layout = Layout();
  if (!bar || !layout) return;
  const int old = layout->GetScrollY();
  layout->SetScrollY(bar->sliderPosition(), false, false);
  viewer->OnScrolled(0, layout->GetScrollY() - old);
  LayoutChanged();
}

void GridwrightDesignView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void GridwrightDesignView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0xE0, 0xE0, 0xE0));
  if (!viewer || !document) return;
  viewer->viewport = vl_rect(0, 0, std::max(1, width()), std::max(1, height()));
  viewer->Render();
  for (int step = 0; step < kMaxRenderSteps && viewer->ContinueRender() != 0; ++step) {
  }
  vl_dib* bitmap = viewer->GetViewBitmap();
  if (bitmap && viewer->viewDevice) {
    // Widget appearances are drawn over the rendered pages, page by page.
    for (CRF_PageView* pageView : pageViews) {
      CRF_PageAnnotList* list = pageView->GetPageAnnotList();
      vl_rect box;
      GetPageDeviceRect(box, pageView->GetPageIndex());
      box.intersect(vl_rect(0, 0, width(), height()));
      pageView->visible = box.is_empty() ? 0 : 1;
      if (!list || box.is_empty()) continue;
      const vl_matrix matrix = pageView->GetPageMatrix();
      list->DrawAnnots(pageView, viewer->viewDevice.get(), &matrix);
    }
    const QImage image(bitmap->get_buffer(), bitmap->width, bitmap->height, bitmap->pitch,
                       QImage::Format_ARGB32);
    // The pages only; the grey background stays around them.
    for (CRF_PageView* pageView : pageViews) {
      if (!pageView->visible) continue;
      vl_rect box;
      GetPageDeviceRect(box, pageView->GetPageIndex());
      box.intersect(vl_rect(0, 0, bitmap->width, bitmap->height));
      const QRect area(box.left, box.top, box.width(), box.height());
      painter.drawImage(area, image, area);
    }
  }
  for (CRF_PageView* pageView : pageViews) {
    CRF_PageAnnotList* list = pageView->GetPageAnnotList();
    if (list && pageView->visible) list->PaintAnnots(pageView, &painter, nullptr);
  }
}

CRF_PageView* GridwrightDesignView::PageViewAt(int x, int y) const {
  for (CRF_PageView* pageView : pageViews) {
    vl_rect box;
    const_cast<GridwrightDesignView*>(this)->GetPageDeviceRect(box, pageView->GetPageIndex());
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) return pageView;
  }
  return nullptr;
}

bool GridwrightDesignView::RouteMouse(int kind, QMouseEvent* event) {
  if (!document) return false;
  const int x = event->pos().x(), y = event->pos().y();
  CRF_PageView* pageView = PageViewAt(x, y);
  const uint32_t flags = Flags(event->modifiers(), event->buttons() | event->button());
  if (IRF_ToolHandler* tool = document->GetCurrentToolHandler()) {
    bool handled = false;
    switch (kind) {
      case 0: handled = tool->OnLButtonDown(pageView, flags, x, y); break;
      case 1: handled = tool->OnLButtonUp(pageView, flags, x, y); break;
      case 2: handled = tool->OnLButtonDblClk(pageView, flags, x, y); break;
      default: handled = tool->OnMouseMove(pageView, flags, x, y); break;
    }
    if (handled) return true;
  }
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  CRF_Annot* annot = list ? list->GetWidgetAtPoint(pageView, 0, x, y) : nullptr;
  IRF_AnnotHandler* handler = annot ? annot->GetAnnotHandler() : nullptr;
  if (!handler) {
    // A press beside every annotation clears the selection.
    if (kind == 0) document->SelectAnnot(nullptr);
    return false;
  }
  switch (kind) {
    case 0: return handler->OnLButtonDown(pageView, annot, flags, x, y);
    case 1: return handler->OnLButtonUp(pageView, annot, flags, x, y);
    case 2: return handler->OnLButtonDblClk(pageView, annot, flags, x, y);
    default: return handler->OnMouseMove(pageView, annot, flags, x, y);
  }
}

void GridwrightDesignView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton) RouteMouse(0, event);
}

void GridwrightDesignView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) RouteMouse(1, event);
}

void GridwrightDesignView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) RouteMouse(2, event);
}

void GridwrightDesignView::mouseMoveEvent(QMouseEvent* event) { RouteMouse(3, event); }

void GridwrightDesignView::wheelEvent(QWheelEvent* event) {
  CRF_PDFViewerLayout* layout = Layout();
  if (!layout) return;
  const int old = layout->GetScrollY();
  layout->ScrollBy(0, -event->angleDelta().y() / 2, false);
  viewer->OnScrolled(0, layout->GetScrollY() - old);
  LayoutChanged();
}

void GridwrightDesignView::keyPressEvent(QKeyEvent* event) {
  if (!document) return;
  const uint32_t flags = Flags(event->modifiers(), Qt::NoButton);
  const auto key = static_cast<uint32_t>(event->key());
  if (IRF_ToolHandler* tool = document->GetCurrentToolHandler())
    if (tool->OnKeyDown(key, event->nativeScanCode(), flags)) return;
  CRF_Annot* annot = document->GetCurrentAnnot();
  IRF_AnnotHandler* handler = annot ? annot->GetAnnotHandler() : nullptr;
  if (!handler) return;
  if (handler->OnKeyDown(annot, key, event->nativeScanCode(), flags)) return;
  for (const QChar c : event->text())
    handler->OnChar(annot, c.unicode(), 1, flags);
}

void GridwrightDesignView::keyReleaseEvent(QKeyEvent* event) {
  if (!document) return;
  CRF_Annot* annot = document->GetCurrentAnnot();
  IRF_AnnotHandler* handler = annot ? annot->GetAnnotHandler() : nullptr;
  if (handler) handler->OnKeyUp(annot, static_cast<uint32_t>(event->key()), event->nativeScanCode(), 0);
}
