/*
 * Draws a scrollable set of small page pictures and marks on the current one the part that the
 * document view shows. The view keeps a viewer and layout of its own on top of a document view it
 * does not own; Attach builds that viewer when needed. Changes of size, rotation or scrolling go
 * to the layout, and paintEvent renders when the viewer's dirty flag is set, then draws the bitmap
 * and the mark. Scroll bar actions, the wheel and dragging all move the same layout, whose
 * position is written back to the bars. The panel class puts the widgets together.
 */
#include "app/viewer/vellum_thumbnail_widget.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/viewer/vellum_navigate_bar.h"
#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_page.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"

namespace {

constexpr uint32_t kBackground = 0xFFF5F5F5u;
constexpr uint32_t kBorder = 0xFF000000u;

// A plain child widget does not paint its palette's Window colour by itself, so auto fill has to
// be on for the grey to show.
void GreyBackground(QWidget* widget) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor(230, 230, 230));
  widget->setPalette(palette);
}

}  // namespace

// ---- the drawing area ---------------------------------------------------------------------------

VellumThumbnailView::VellumThumbnailView(QWidget* parent) : QWidget(parent) {}

VellumThumbnailView::~VellumThumbnailView() { ReleaseViewer(); }

// Returns at once without a viewer, so it can be called repeatedly. Provider() reads document,
// which is why SetDocument calls this before storing the new one: checked against the new
// document's views, the old provider would look gone.
void VellumThumbnailView::ReleaseViewer() {
  if (!viewer) return;
  // The provider may have gone before the panel; the viewer's teardown
  // then must not ask it about cached pages.
  if (!Provider()) viewer->provider = nullptr;
  viewer.reset();
  provider = nullptr;
}

// Looks the stored pointer up in the document's list before it is used. The lookup compares
// addresses, so a deleted view is not touched, and documentAlive is tested first because document
// itself may be gone.
CRF_DocView* VellumThumbnailView::Provider() const {
  if (!provider || !documentAlive || !document->docViews.contains(provider)) return nullptr;
  return provider;
}

void VellumThumbnailView::SetDocument(CRF_Document* doc) {
  ReleaseViewer();
  document = doc;
  documentAlive.Reset(doc);
  Attach();
}

// Keeps the present viewer while its view is still listed, and otherwise builds a new one on the
// document's active view. False means that there is no document or no active view yet; paintEvent
// and SetCurrentPage then give up and try again on their next call.
bool VellumThumbnailView::Attach() {
  if (viewer && Provider()) return true;
  ReleaseViewer();
  if (!documentAlive || !document->docView) return false;
  provider = document->docView;
  viewer = std::make_unique<CRF_PDFViewer>(provider, 1, false, 0);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    viewer->resolutionX = static_cast<int>(screen->logicalDotsPerInchX());
    viewer->resolutionY = static_cast<int>(screen->logicalDotsPerInchY());
  }
  viewer->dirty = true;
  viewer->dropSnapshot = true;
  viewer->eventHandler = this;
  viewer->GetLayout()->SetRotation(provider->GetRotation());
  viewer->UpdatePageSizes();
  viewer->renderOptions = pdf_render_options();
  viewer->renderOptions.back_color = 0xFFFFFF;
  SyncViewport();
  viewer->GetLayout()->SetZoom(1, kZoom, -1, -1, true);
  // A negative page number from the view starts the panel on page 0.
  currentPage = std::max(provider->GetCurrentPage(), 0);
  viewer->GetLayout()->GoToPage(currentPage, true);
  UpdateScrollBars();
  return true;
}

// Brings the viewport to the widget's size. paintEvent calls this on every paint, so an unchanged
// rectangle returns early; otherwise each paint would reapply the zoom and render again. An empty
// widget leaves the old viewport in place.
void VellumThumbnailView::SyncViewport() {
  if (!viewer || width() <= 0 || height() <= 0) return;
  const vl_rect wanted(0, 0, width(), height());
  const vl_rect& now = viewer->viewport;
  if (now.left == wanted.left && now.top == wanted.top && now.right == wanted.right && now.bottom == wanted.bottom)
    return;
  viewer->viewport = wanted;
  viewer->GetLayout()->ReapplyZoom();
  viewer->dirty = true;
}

void VellumThumbnailView::SyncRotation() {
  CRF_DocView* view = Provider();
  if (!viewer || !view) return;
  const int rotation = view->GetRotation();
  if (rotation == viewer->options.rotation) return;
  // Read on every page change: a rotation after the panel was built would
  // otherwise leave the mark and the pages on the old one.
  viewer->GetLayout()->SetRotation(rotation);
  viewer->UpdatePageSizes();
  viewer->GetLayout()->ReapplyZoom();
  // Besides the bars this sets dirty, so the update() in SetCurrentPage renders the turned pages
  // afresh.
  UpdateScrollBars();
}

// If Attach has to build a viewer, it takes the page from the document view, and the argument then
// replaces it. A negative page keeps the current one. While dirty is unset, the scheduled paint
// moves the mark over the existing bitmap without rendering.
void VellumThumbnailView::SetCurrentPage(int page) {
  if (!Attach()) return;
  SyncRotation();
  if (page >= 0) currentPage = page;
  update();
}

void VellumThumbnailView::SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical) {
  hScrollBar = horizontal;
  vScrollBar = vertical;
}

// A bar's range is the part of the content that does not fit: content 1000 high in a view of 400
// gives a maximum of 600 and a page step of 400. Content that fits hides the bar. Setting dirty at
// the end makes the next paint render.
void VellumThumbnailView::UpdateScrollBars() {
  if (!viewer) return;
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  auto apply = [](QScrollBar* bar, int content, int shown, int position) {
    if (!bar) return;
    if (shown < content) {
      bar->setMinimum(0);
      bar->setMaximum(content - shown);
      bar->setPageStep(shown);
      bar->setSliderPosition(position);
      bar->show();
    } else {
      bar->hide();
    }
  };
  apply(hScrollBar, layout->GetContentWidth(), width(), layout->GetScrollX());
  apply(vScrollBar, layout->GetContentHeight(), height(), layout->GetScrollY());
  // The integer division comes first: a width of 410 gives 20, times 0.18 is 3.6, and the step
  // becomes 3.
  hLineStep = static_cast<int>((width() / 20) * kZoom);
  vLineStep = static_cast<int>((height() / 20) * kZoom);
  viewer->dirty = true;
  viewer->dropSnapshot = true;
  viewer->snapshotX = viewer->snapshotY = 0;
}

// Serves both directions. The action numbers are those of QAbstractSlider::SliderAction: 1 and 2
// step by a line, 3 and 4 by a page, 5 and 6 jump to the ends, 7 is a moved slider. Distances come
// from the view's own steps and size, not from the bar's settings.
bool VellumThumbnailView::Scroll(bool vertical, int action) {
  if (!viewer) return true;
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  const int old = vertical ? layout->GetScrollY() : layout->GetScrollX();
  const int line = vertical ? vLineStep : hLineStep;
  const int pageStep = vertical ? height() : width();
  const int content = vertical ? layout->GetContentHeight() : layout->GetContentWidth();
  QScrollBar* bar = vertical ? vScrollBar : hScrollBar;
  auto by = [&](int delta) { layout->ScrollBy(vertical ? 0 : delta, vertical ? delta : 0, false); };
  auto to = [&](int position) {
    if (vertical)
      layout->SetScrollY(position, false, false);
    else
      layout->SetScrollX(position);
  };
  switch (action) {
    case 1: by(line); break;
    case 2: by(-line); break;
    case 3: by(pageStep); break;
    case 4: by(-pageStep); break;
    case 5: to(0); break;
    case 6: to(content - pageStep); break;
    case 7:
      // actionTriggered is emitted before the bar's value changes, so the new place has to be read
      // from sliderPosition().
      if (bar) to(bar->sliderPosition());
      break;
    default: break;
  }
  // The position is read back because the layout may stop elsewhere than asked; the bar then
  // follows the layout. An unchanged position causes no repaint.
  const int now = vertical ? layout->GetScrollY() : layout->GetScrollX();
  if (now != old) {
    if (bar) bar->setSliderPosition(now);
    repaint();
  }
  return true;
}

bool VellumThumbnailView::OnViewer_HScroll(int action) { return Scroll(false, action); }
bool VellumThumbnailView::OnViewer_VScroll(int action) { return Scroll(true, action); }

void VellumThumbnailView::OnBitmapCreated(vl_dib* bitmap) {
  if (bitmap) bitmap->clear(kBackground);
}

// Draws four strips one pixel wide around the page, then a shadow. For a page at 10, 10, 110, 150
// in a large enough widget, the left strip covers x 9 to 10 and y 9 to 151, the right one x 110 to
// 111. The max and min cut the strips' long sides to the widget.
void VellumThumbnailView::OnDrawPageFrame(vl_dib* bitmap, CRF_PageRenderer* page) {
  if (!bitmap || !page) return;
  vl_render_device device;
  if (!device.attach(bitmap, 0, 0, nullptr, false)) return;
  const int l = page->rect.left, t = page->rect.top, r = page->rect.right, b = page->rect.bottom;
  const int w = width(), h = height();
  // The page's pixels fill its right- and bottom-exclusive rectangle; the
  // border runs just outside it.
  device.fill_rect(vl_rect(l - 1, std::max(t - 1, 0), l, std::min(b + 1, h)), kBorder);
  device.fill_rect(vl_rect(std::max(l - 1, 0), t - 1, std::min(r + 1, w), t), kBorder);
  device.fill_rect(vl_rect(r, std::max(t - 1, 0), r + 1, std::min(b + 1, h)), kBorder);
  device.fill_rect(vl_rect(std::max(l - 1, 0), b, std::min(r + 1, w), b + 1), kBorder);
  RF_DrawThumbnailShadow(&device, l, t, r, b);
}

void VellumThumbnailView::OnViewFitted(int) {
  UpdateScrollBars();
  repaint();
}

void VellumThumbnailView::paintEvent(QPaintEvent*) {
  if (!Attach()) return;
  // The size is settled before the test below, since a changed viewport sets dirty.
  SyncViewport();
  if (viewer->dirty) {
    viewer->Render();
    while (viewer->ContinueRender() != 0) {
    }
    viewer->dirty = false;
  }
  vl_dib* back = viewer->GetViewBitmap();
  if (!back) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  // QImage merely wraps the viewer's buffer here; copy() gives the painter pixels that do not
  // depend on it.
  painter.drawImage(0, 0,
                    QImage(back->get_buffer(), back->width, back->height, back->pitch, QImage::Format_RGB32).copy());

  CRF_DocView* view = Provider();
  pdf_page* page = view ? view->GetPageOfView(currentPage) : nullptr;
  vl_float_rect visible;
  if (!page || !view->GetVisiblePageRect(visible, currentPage)) return;
  vl_rect box;
  viewer->GetLayout()->GetPageRect(box, currentPage);
  vl_matrix matrix;
  page->get_display_matrix(matrix, box.left, box.top, box.right - box.left, box.bottom - box.top,
                           viewer->options.rotation);
  matrix.transform_rect(visible);
  // Page y grows upwards and widget y downwards, so top and bottom can come out swapped: 300 and
  // 120 give a top edge of 120 and a height of 180.
  const float top = std::min(visible.top, visible.bottom);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(255, 0, 0), 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(static_cast<int>(visible.left), static_cast<int>(top),
                   static_cast<int>(visible.right - visible.left), static_cast<int>(std::fabs(visible.top - visible.bottom)));
}

void VellumThumbnailView::resizeEvent(QResizeEvent*) {
  if (!viewer) return;
  SyncViewport();
  UpdateScrollBars();
  repaint();
}

void VellumThumbnailView::mousePressEvent(QMouseEvent* event) {
  grabMouse();
  if (event->button() == Qt::LeftButton) {
    dragging = true;
    lastX = event->x();
    lastY = event->y();
  }
  QWidget::mousePressEvent(event);
}

void VellumThumbnailView::mouseReleaseEvent(QMouseEvent* event) {
  releaseMouse();
  if (event->button() == Qt::LeftButton) {
    dragging = false;
    CRF_DocView* view = Provider();
    if (viewer && view) {
      // The first page whose box holds the pointer ends the search. Right and bottom edges count
      // as outside: a box from 10 to 110 takes x 109 but not 110.
      for (int i = 0; i < viewer->GetPageCount(); ++i) {
        vl_rect box;
        viewer->GetLayout()->GetPageRect(box, i);
        if (event->x() < box.left || event->x() >= box.right || event->y() < box.top || event->y() >= box.bottom)
          continue;
        if (view->GetPageView(i) && i != currentPage) {
          view->GoToPage(i);
          currentPage = i;
          repaint();
        }
        break;
      }
    }
  }
  QWidget::mouseReleaseEvent(event);
}

void VellumThumbnailView::mouseDoubleClickEvent(QMouseEvent* event) { QWidget::mouseDoubleClickEvent(event); }

void VellumThumbnailView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging && viewer && (event->x() != lastX || event->y() != lastY)) {
    IRF_PDFViewerLayout* layout = viewer->GetLayout();
    // Last minus present makes the pages follow the pointer: a move from x 100 to 90 scrolls by
    // 10. The stored point advances after each move, so the next one adds just its own distance.
    layout->ScrollBy(lastX - event->x(), lastY - event->y(), true);
    if (hScrollBar) hScrollBar->setSliderPosition(layout->GetScrollX());
    if (vScrollBar) vScrollBar->setSliderPosition(layout->GetScrollY());
    repaint();
    lastX = event->x();
    lastY = event->y();
  }
  QWidget::mouseMoveEvent(event);
}

// A positive delta scrolls towards the top: a common wheel notch of 120 becomes ScrollBy(0, -120).
// Content no taller than the view is left alone.
void VellumThumbnailView::wheelEvent(QWheelEvent* event) {
  if (!viewer) return;
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  if (layout->GetContentHeight() <= height()) return;
  const int old = layout->GetScrollY();
  const auto delta = static_cast<int16_t>(event->angleDelta().y());
  layout->ScrollBy(0, -delta, false);
  if (layout->GetScrollY() != old) {
    if (vScrollBar) vScrollBar->setSliderPosition(layout->GetScrollY());
    repaint();
  }
}

// ---- the panel --------------------------------------------------------------------------------

VellumThumbnailWidget::VellumThumbnailWidget(CRF_Reader* owner, QWidget* parent) : QWidget(parent), reader(owner) {
  setFocusPolicy(Qt::ClickFocus);
  caption = new VellumNavigateBackWidget(this);
  caption->Title()->setText(tr("Thumbnails"));

  bar = new QWidget(this, Qt::FramelessWindowHint);
  bar->setFixedHeight(VellumScaleY(28));
  GreyBackground(bar);

  auto* horizontal = new QScrollBar(Qt::Horizontal, this);
  auto* vertical = new QScrollBar(Qt::Vertical, this);
  view = new VellumThumbnailView(this);

  auto* inner = new QWidget(this);
  inner->setObjectName(QStringLiteral("mw_thumbnail_widget"));
  auto* grid = new QGridLayout(inner);
  grid->setContentsMargins(1, 1, 1, 1);
  grid->setSpacing(0);
  grid->addWidget(view, 1, 1);
  grid->addWidget(vertical, 1, 2);
  grid->addWidget(horizontal, 2, 1);

  auto* container = new QWidget(this);
  GreyBackground(container);
  auto* row = new QHBoxLayout(container);
  row->setContentsMargins(5, 0, 5, 3);
  row->setSpacing(0);
  row->addWidget(inner);

  auto* box = new QVBoxLayout(this);
  box->setSpacing(0);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(caption);
  box->addWidget(bar);
  box->addWidget(container);

  // The bars go in before the document, because SetDocument may attach at once, and its
  // UpdateScrollBars skips bars that are still null.
  view->SetScrollBars(horizontal, vertical);
  connect(horizontal, &QScrollBar::actionTriggered, view, &VellumThumbnailView::OnViewer_HScroll);
  connect(vertical, &QScrollBar::actionTriggered, view, &VellumThumbnailView::OnViewer_VScroll);
  view->SetDocument(reader ? reader->GetCurrentDocument() : nullptr);
}
