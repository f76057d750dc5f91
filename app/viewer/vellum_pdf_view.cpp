#include "app/viewer/vellum_pdf_view.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QGestureEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QToolTip>
#include <QtDebug>
#include <algorithm>
#include <cmath>

#include "app/viewer/vellum_events.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_dest.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_pending_edit.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"

namespace {

constexpr double kMinZoom = 0.0833;
constexpr double kMaxZoom = 64.0;
constexpr double kZoomSteps[] = {0.0833, 0.125, 0.25, 0.3333, 0.5, 0.6667, 0.75, 1.0,  1.25, 1.5,
                                 2.0,    3.0,   4.0,  6.0,    8.0, 12.0,   16.0, 32.0, 64.0};

// The bitmap's pixels as a Qt image over the same buffer (no copy).
QImage ImageOf(const vl_dib* bitmap) {
  return QImage(bitmap->get_buffer(), bitmap->width, bitmap->height, bitmap->pitch, QImage::Format_RGB32);
}

uint32_t OpaqueRgb(const QColor& color) { return 0xFF000000u | (color.rgb() & 0xFFFFFFu); }
// A colour reference of the render options: red in the low byte.
uint32_t ColorRef(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}
QColor WorkspaceColor() { return QApplication::palette().color(QPalette::Dark); }

vl_rect Intersect(const vl_rect& a, const vl_rect& b) {
  vl_rect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
  if (r.left >= r.right || r.top >= r.bottom) return vl_rect();
  return r;
}
bool IsEmpty(const vl_rect& r) { return r.left >= r.right || r.top >= r.bottom; }

VellumModuleCalls& Calls() {
  static VellumModuleCalls calls;
  return calls;
}
VellumPrintHook& PrintHook() {
  static VellumPrintHook hook = nullptr;
  return hook;
}

bool HasModule(CRF_Reader* reader, const char* name) {
  return reader && reader->modules.value(QByteArray(name), nullptr) != nullptr;
}

int DefaultCertify(CRF_Reader* reader, CRF_PageView* pageView, const vl_float_rect& rect) {
  CSG_Module* module = SG_GetModule(reader);
  return module ? module->Certify(pageView, rect) : 0;
}
int DefaultSignInRect(CRF_Reader* reader, CRF_PageView* pageView, const vl_float_rect& rect) {
  CSG_Module* module = SG_GetModule(reader);
  return module ? module->Sign(pageView, rect) : 0;
}
int DefaultSignField(CRF_Reader* reader, CRF_PageView* pageView, IRF_SignatureEntry* signature) {
  CSG_Module* module = SG_GetModule(reader);
  auto* entry = dynamic_cast<CSG_Signature*>(signature);
  return module && entry ? module->SignField(pageView, entry) : 0;
}
int DefaultSignFieldWithData(CRF_Reader* reader, CRF_PageView* pageView, const vl_float_point& point,
                             const vl_float_rect& rect, pdf_formfield* field, const QByteArray& items) {
  CSG_Module* module = SG_GetModule(reader);
  return module ? module->SignFieldWithData(pageView, point, rect, field, items) : 0;
}
int DefaultFillTextField(CRF_Reader* reader, int kind, CRF_PageView* pageView, CRF_Annot* annot, int value2) {
  auto* module = dynamic_cast<CPFF_Module*>(reader ? reader->modules.value("module_form_filler", nullptr) : nullptr);
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  return module && widget ? module->OnFillTextField(kind, pageView, widget, value2 != 0) : 0;
}

}  // namespace

void VellumSetModuleCalls(const VellumModuleCalls& calls) { Calls() = calls; }
const VellumModuleCalls& VellumGetModuleCalls() { return Calls(); }
void VellumSetPrintHook(VellumPrintHook hook) { PrintHook() = hook; }

// ---- the overlay --------------------------------------------------------------------

VellumPDFForegroundView::VellumPDFForegroundView(VellumPDFView* owner) : QWidget(owner), canvas(owner) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void VellumPDFForegroundView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  CRF_Document* document = canvas ? canvas->document : nullptr;
  IRF_ToolHandler* tool = document ? document->GetCurrentToolHandler() : nullptr;
  if (!tool) return;
  for (CRF_PageView* pageView : canvas->ToolPageViews()) tool->OnOverlayResized(pageView, width(), height());
}

void VellumPDFForegroundView::paintEvent(QPaintEvent* event) {
  CRF_Document* document = canvas ? canvas->document : nullptr;
  IRF_ToolHandler* tool = document ? document->GetCurrentToolHandler() : nullptr;
  const QRect box = event->region().boundingRect();
  if (!tool || box.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  painter.setClipRect(box);
  const vl_rect rect(box.left(), box.top(), box.left() + box.width(), box.top() + box.height());
  for (CRF_PageView* pageView : canvas->ToolPageViews()) tool->OnDrawOverlay(pageView, &painter, &rect);
}

// ---- construction and attachment ------------------------------------------------------

class VellumPDFView::DocumentWatch : public IRF_DocEventHandler {
 public:
  explicit DocumentWatch(VellumPDFView* owner) : view(owner) {}
  void OnDocWillClose(CRF_Document* closing) override { view->OnDocumentWillClose(closing); }

 private:
  VellumPDFView* view;
};

void VellumPDFView::OnDocumentWillClose(CRF_Document* closing) {
  if (!closing || closing != document) return;
  // The viewer holds the pages' parsed content: it goes first.
  viewer.reset();
  DetachDocument();
}

VellumPDFView::VellumPDFView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  if (IsHostedNativeMode()) setAttribute(Qt::WA_NativeWindow);
  // The frame sees every event of the canvas before it.
  if (parent) installEventFilter(parent);
  overlay = new VellumPDFForegroundView(this);
  overlay->hide();
  inputMethod = std::make_unique<CRF_InputMethod>(this, this, nullptr);
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_MouseTracking);
  // Qt delivers a gesture only to a widget that grabbed its type.
  grabGesture(Qt::TapGesture);
  grabGesture(Qt::TapAndHoldGesture);
  grabGesture(Qt::PinchGesture);
}

VellumPDFView::~VellumPDFView() {
  pinchSnapshot.reset();
  if (penInput) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
      dispatcher->removeNativeEventFilter(this);
  }
  viewer.reset();
  DetachDocument();
  inputMethod.reset();
}

void VellumPDFView::SetDocument(CRF_PdfFrame* owner, CRF_Document* doc, VellumPDFView* source) {
  if (!doc || document) return;
  CRF_PDFViewerOptions options;
  options.rotation = 0;
  options.zoomMode = 4;
  options.pageLayout = 1;
  if (source && source->viewer) {
    options.rotation = source->viewer->options.rotation;
    options.zoomMode = source->viewer->options.zoomMode;
    options.pageLayout = source->viewer->options.pageLayout;
    options.zoom = source->viewer->options.zoom;
  }
  Attach(owner, doc, options);
  if (source && source->viewer) {
    viewer->GetLayout()->GoToPage(0, true);
    int x = 0, y = 0;
    source->GetScrollPosition(x, y);
    ScrollBy(x, y, 0);
  } else {
    GoToPage(currentPage);
    doc->RunDocumentScripts();
    doc->RunOpenAction();
  }
}

void VellumPDFView::SetDesignDocument(CRF_PdfFrame* owner, CRF_Document* doc, const CRF_PDFViewerOptions* params) {
  if (!doc || document) return;
  // Outside the designer, a form with a configuration has every page's
  // annotations loaded before the first paint, not page by page.
  if (!doc->designer) {
    if (CRF_InterForm* form = doc->GetInterForm(1); form && form->GetFormConfig()) {
      for (int i = 0; i < doc->GetPageCount(); ++i)
        if (CRF_PageAnnotList* list = doc->GetPageAnnotList(i); list && !list->IsLoaded()) list->LoadAnnots();
    }
  }
  CRF_PDFViewerOptions options;
  if (params) {
    options = *params;
  } else {
    options.rotation = 0;
    options.zoomMode = 4;
    options.pageLayout = 1;
  }
  Attach(owner, doc, options);
  if (params)
    viewer->GetLayout()->GoToPage(0, true);
  else
    GoToPage(currentPage);
  doc->RunDocumentScripts();
  doc->RunOpenAction();
}

void VellumPDFView::Attach(CRF_PdfFrame* owner, CRF_Document* doc, const CRF_PDFViewerOptions& given) {
  frame = owner;
  document = doc;
  documentAlive.Reset(doc);
  reader = doc->GetReader();
  if (reader) {
    documentWatch = std::make_unique<DocumentWatch>(this);
    reader->docEventHandlers.append(documentWatch.get());
  }
  if (!doc->docViews.contains(this)) doc->docViews.append(this);
  if (!doc->docView) doc->docView = this;
  if (!doc->primaryViewWidget) doc->primaryViewWidget = this;
  inputMethod = std::make_unique<CRF_InputMethod>(this, this, reader);

  pdf_document* pdf = doc->GetPDFDocument();
  const int count = pdf ? pdf->get_page_count() : 0;
  for (int i = 0; i < count; ++i) {
    CRF_PageAnnotList* list = doc->GetPageAnnotList(i);
    auto* pageView = new CRF_PageView(this, list, i);
    if (list) list->pageViews.append(pageView);
    pageViews.append(pageView);
    doc->pageViews.append(pageView);
  }

  viewer = std::make_unique<CRF_PDFViewer>(this, 0, true, 400);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    viewer->resolutionX = static_cast<int>(screen->logicalDotsPerInchX());
    viewer->resolutionY = static_cast<int>(screen->logicalDotsPerInchY());
  }
  viewer->dirty = true;
  viewer->dropSnapshot = true;

  CRF_PDFViewerOptions options = given;
  options.columns = 2;
  options.spacingA = options.spacingB = options.fitGap = 8;
  options.maxZoom = kMaxZoom;
  options.minZoom = kMinZoom;
  viewer->SetOptions(options);
  // SetOptions recomputed the pixel sizes for the resolution set above.
  viewer->eventHandler = this;
  viewer->renderOptions = pdf_render_options();
  viewer->renderOptions.back_color = 0xFFFFFF;
  SyncViewport();
}

void VellumPDFView::ReloadPages() {
  if (!document || !documentAlive || !viewer) return;
  CRF_PdfFrame* owner = frame;
  CRF_Document* doc = document;
  const CRF_PDFViewerOptions options = viewer->options;
  const int page = currentPage;
  DetachDocument();
  Attach(owner, doc, options);
  GoToPage(std::max(0, std::min(page, doc->GetPageCount() - 1)));
}

void VellumPDFView::DetachDocument() {
  if (!document || !documentAlive) {
    // Nothing attached, or the document went first: its lists went with it.
    if (reader && documentWatch) reader->UnregisterDocEventHandler(documentWatch.get());
    documentWatch.reset();
    qDeleteAll(pageViews);
    pageViews.clear();
    pressedPageView = nullptr;
    viewer.reset();
    document = nullptr;
    reader = nullptr;
    frame = nullptr;
    return;
  }
  for (CRF_PageView* pageView : pageViews) {
    if (CRF_PageAnnotList* list = pageView->GetPageAnnotList()) list->pageViews.removeAll(pageView);
    document->pageViews.removeAll(pageView);
    if (document->hoverPageView == pageView) {
      document->hoverPageView = nullptr;
      document->hoverAnnot = nullptr;
    }
    delete pageView;
  }
  pageViews.clear();
  pressedPageView = nullptr;
  if (reader && documentWatch) reader->UnregisterDocEventHandler(documentWatch.get());
  documentWatch.reset();
  document->docViews.removeAll(this);
  if (document->docView == this) document->docView = document->docViews.value(0, nullptr);
  if (document->primaryViewWidget == this) {
    CRF_DocView* next = document->docView;
    document->primaryViewWidget = next ? next->GetWidget() : nullptr;
  }
  // The page renderers hold the document's pages: they go while it lives
  // (a canvas deleted later would otherwise free them after the document).
  viewer.reset();
  document = nullptr;
  documentAlive.Reset();
  reader = nullptr;
  frame = nullptr;
}

void VellumPDFView::SyncViewport() {
  if (!viewer || width() <= 0 || height() <= 0) return;
  const vl_rect wanted(0, 0, width(), height());
  if (viewer->viewport.left == wanted.left && viewer->viewport.top == wanted.top &&
      viewer->viewport.right == wanted.right && viewer->viewport.bottom == wanted.bottom)
    return;
  viewer->viewport = wanted;
  viewer->GetLayout()->ReapplyZoom();
  viewer->dirty = true;
}

// ---- forwarded to the frame -------------------------------------------------------------

void VellumPDFView::RefreshCommands() {
  if (frame) frame->RefreshCommands();
}
int VellumPDFView::GetScrollBarPosition(int vertical) { return frame ? frame->GetScrollBarPosition(vertical != 0) : 0; }
void VellumPDFView::SetScrollBarValue(int vertical, int value) {
  if (frame) frame->SetScrollBarValue(vertical != 0, value);
}
void VellumPDFView::UpdateScrollBars() {
  if (frame) frame->UpdateScrollBars();
}
void VellumPDFView::NotifyPageChanged() {
  if (frame) frame->OnPageChanged();
}
void VellumPDFView::ShowDocumentTip(bool show) {
  if (frame) frame->ShowDocumentTip(show);
}
IRF_DocumentTip* VellumPDFView::GetDocumentTip() { return frame ? frame->GetDocumentTip() : nullptr; }
bool VellumPDFView::IsNavigationPanelVisible() { return frame && frame->IsNavigationPanelVisible(); }
// The landed slot answers a widget; the frame reports the panel kind only.
QWidget* VellumPDFView::GetNavigationPanel() { return nullptr; }
void VellumPDFView::SelectNavigationPanel(int kind) {
  if (frame) frame->SelectNavigationPanel(kind);
}
void VellumPDFView::RefreshSignaturePanel() {
  if (frame) frame->RefreshSignaturePanel(0);
}
void VellumPDFView::ShowRichTextEditor(CRF_PageView* pageView, CRF_Annot* annot) {
  if (frame) frame->ShowRichTextEditor(pageView, annot);
}
void VellumPDFView::HideRichTextEditor() {
  if (frame) frame->HideRichTextEditor();
}

// ---- parameters and positions ------------------------------------------------------------

void VellumPDFView::SetVerticalScrollPosition(int position) {
  if (!document || !viewer) return;
  // The follow-up compares with where the layout was, not with the request,
  // so an accepted position still moves the bar and repaints.
  const int old = viewer->GetLayout()->GetScrollY();
  viewer->GetLayout()->SetScrollY(position, true, false);
  OnVScrolled(old);
}

void VellumPDFView::PushViewHistory() {
  if (viewer) viewer->GetLayout()->PushHistory();
}
int VellumPDFView::GetPageArrangement() { return viewer ? viewer->options.pageLayout : 0; }
int VellumPDFView::GetZoomMode() { return viewer ? viewer->options.zoomMode : 0; }
int VellumPDFView::GetRotation() { return viewer ? viewer->options.rotation : 0; }
float VellumPDFView::GetZoom() { return viewer ? static_cast<float>(viewer->options.zoom) : 1.0f; }
void VellumPDFView::GetScrollPosition(int& x, int& y) {
  x = viewer ? viewer->GetLayout()->GetScrollX() : 0;
  y = viewer ? viewer->GetLayout()->GetScrollY() : 0;
}
int VellumPDFView::GetCurrentPage() { return document ? currentPage : 0; }
CRF_PageView* VellumPDFView::GetCurrentPageView() { return GetPageView(currentPage); }

// ---- navigation -----------------------------------------------------------------------------

bool VellumPDFView::GoToDestination(pdf_object_array* destination) {
  if (!document || !viewer || !destination || pdf_object_array::get_count(destination) == 0) return false;
  const int index = pdf_dest(destination).get_page_index(document->GetPDFDocument());
  currentPage = std::max(0, index);
  ResetView();
  viewer->GetLayout()->GoToDest(destination);
  PushViewHistory();
  UpdateScrollInfo();
  Invalidate(nullptr);
  return true;
}

void VellumPDFView::GoToPage(int index) {
  if (!document || !viewer) return;
  currentPage = index;
  ShowPage(index);
}

void VellumPDFView::GoToPagePosition(int page, float x, float y) {
  if (!document || !viewer) return;
  ShowPagePosition(page, x, y);
}

bool VellumPDFView::IsFirstPage() { return document && currentPage == 0; }
bool VellumPDFView::IsLastPage() { return document && currentPage == document->GetPageCount() - 1; }
bool VellumPDFView::HasNextPage() { return document && currentPage < document->GetPageCount() - 1; }
bool VellumPDFView::HasPreviousPage() { return document && currentPage > 0; }
void VellumPDFView::GoToFirstPage() { GoToPage(0); }
void VellumPDFView::GoToLastPage() {
  if (document) GoToPage(document->GetPageCount() - 1);
}
void VellumPDFView::GoToNextPage() { GoToPage(currentPage + 1); }
void VellumPDFView::GoToPreviousPage() { GoToPage(currentPage - 1); }
bool VellumPDFView::CanGoBack() { return document && viewer && viewer->GetLayout()->CanGoBack(); }
bool VellumPDFView::CanGoForward() { return document && viewer && viewer->GetLayout()->CanGoForward(); }
void VellumPDFView::GoBack() {
  if (!document || !viewer) return;
  viewer->GetLayout()->GoBack();
  UpdateScrollInfo();
  Invalidate(nullptr);
}
void VellumPDFView::GoForward() {
  if (!document || !viewer) return;
  viewer->GetLayout()->GoForward();
  UpdateScrollInfo();
  Invalidate(nullptr);
}

void VellumPDFView::ShowPage(int index) {
  if (!document || !viewer) return;
  if (index < 0 || index >= document->GetPageCount()) {
    currentPage = 0;
    index = 0;
  }
  ResetView();
  viewer->GetLayout()->GoToPage(index, true);
  PushViewHistory();
  UpdateScrollInfo();
  Invalidate(nullptr);
}

void VellumPDFView::ShowPagePosition(int page, float x, float y) {
  if (!document || !viewer) return;
  if (page < 0 || page >= document->GetPageCount()) {
    currentPage = 0;
    page = 0;
  }
  ResetView();
  viewer->GetLayout()->GoToPoint(page, x, y);
  PushViewHistory();
  UpdateScrollInfo();
  Invalidate(nullptr);
}

void VellumPDFView::ResetView() {
  if (!document || !viewer) return;
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  if (document->GetPageCount() <= 1) {
    layout->SetPageLayout(0, viewer->options.columns);
    layout->SetReverseOrder(false);
  }
  viewer->options.coverPage = 0;
  viewer->options.renderAnnots = 0;
  const QPalette palette = QApplication::palette();
  viewer->renderOptions = pdf_render_options();
  viewer->renderOptions.back_color = ColorRef(palette.color(QPalette::Base));
  viewer->renderOptions.fore_color = ColorRef(palette.color(QPalette::Text));
  viewer->dirty = true;
  viewer->dropSnapshot = true;
  const int spacing = IsFullScreenMode() ? 1 : 8;
  viewer->options.spacingA = viewer->options.spacingB = viewer->options.fitGap = spacing;
  layout->SetPageLayout(viewer->options.pageLayout, 2);
}

// ---- zoom and orientation --------------------------------------------------------------------

void VellumPDFView::SetZoomAndMode(int mode, double factor) {
  if (!document || !viewer) return;
  viewer->GetLayout()->SetZoom(mode, factor, -1, -1, true);
  PushViewHistory();
  UpdateScrollInfo();
  Invalidate(nullptr);
}

void VellumPDFView::ShowAsBefore(int zoomMode, float zoom, int scrollX, int scrollY) {
  if (!document || !viewer) return;
  if (zoomMode == 1) SetZoom(zoom);
  else SetZoomMode(zoomMode);
  viewer->GetLayout()->GoToPage(0, true);
  ScrollBy(scrollX, scrollY, 0);
}

void VellumPDFView::ZoomIn() {
  if (!document || !viewer) return;
  const double zoom = viewer->options.zoom;
  if (zoom >= kMaxZoom) return;
  double next = 1.0;
  for (double step : kZoomSteps)
    if (step > zoom + 1e-9) {
      next = step;
      break;
    }
  SetZoomAndMode(1, next);
}

void VellumPDFView::ZoomOut() {
  if (!document || !viewer) return;
  const double zoom = viewer->options.zoom;
  if (zoom <= kMinZoom) return;
  double next = 1.0;
  for (double step : kZoomSteps)
    if (step < zoom - 1e-9) next = step;
  SetZoomAndMode(1, next);
}

void VellumPDFView::SetZoom(float factor) {
  if (!document || !viewer) return;
  SetZoomAndMode(1, std::min(std::max(static_cast<double>(factor), kMinZoom), kMaxZoom));
}

void VellumPDFView::SetZoomMode(int mode) {
  if (!document || !viewer || mode == 0) return;
  SetZoomAndMode(mode, 1.0);
}

void VellumPDFView::ZoomAtPoint(float factor, int x, int y) {
  const int point[2] = {x, y};
  CRF_PageView* pageView = PageViewAt(QPoint(x, y));
  if (!pageView) pageView = GetCurrentPageView();
  ZoomAtPoint(pageView, point, point, factor);
}

bool VellumPDFView::ZoomAtPoint(CRF_PageView* pageView, const int* point, const int* target, float factor) {
  if (!document || !viewer || !pageView || !point || !target) return false;
  float pageX = 0, pageY = 0;
  pageView->DeviceToPagePoint(point[0], point[1], pageX, pageY);
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  layout->SetZoom(1, GetZoom() * factor, -1, -1, true);
  const int index = pageView->GetPageIndex();
  if (CRF_PageRenderer* renderer = viewer->GetPageRenderer(index)) layout->GetPageRect(renderer->rect, index);
  int mappedX = 0, mappedY = 0;
  pageView->PageToDevicePoint(pageX, pageY, mappedX, mappedY);
  const int sx = layout->GetScrollX(), sy = layout->GetScrollY();
  layout->SetScrollY(std::max(0, mappedY + sy - target[1]), true, false);
  layout->SetScrollX(std::max(0, mappedX + sx - target[0]));
  PushViewHistory();
  UpdateScrollInfo();
  Invalidate(nullptr);
  return true;
}

void VellumPDFView::RotateClockwise() {
  if (!document || !viewer) return;
  viewer->GetLayout()->SetRotation((viewer->options.rotation + 1) % 4);
  viewer->UpdatePageSizes();
  ShowPage(currentPage);
}

void VellumPDFView::RotateCounterclockwise() {
  if (!document || !viewer) return;
  viewer->GetLayout()->SetRotation((viewer->options.rotation + 3) % 4);
  viewer->UpdatePageSizes();
  ShowPage(currentPage);
}

void VellumPDFView::SetPageArrangement(int arrangement) {
  if (!document || !viewer || arrangement == viewer->options.pageLayout) return;
  // The reading point of the current page stays, not that of the first
  // page, so changing the page display does not jump to the start.
  CRF_DocView* active = document->docView ? document->docView : this;
  CRF_PageView* pageView = active->GetPageView(active == this ? currentPage : active->GetCurrentPage());
  float x = 0, y = 0;
  int page = 0;
  if (pageView) {
    page = pageView->GetPageIndex();
    if (pageView->visible) {
      vl_rect box;
      GetPageDeviceRect(box, page);
      const vl_rect shown = Intersect(box, vl_rect(0, 0, width(), height()));
      if (!IsEmpty(shown)) pageView->DeviceToPagePoint(shown.left, shown.top, x, y);
    }
  }
  viewer->GetLayout()->SetPageLayout(arrangement, viewer->options.columns);
  currentPage = page;
  ShowPagePosition(page, x, y);
}

// ---- scrolling --------------------------------------------------------------------------------

bool VellumPDFView::IsActiveView() const { return document && document->docView == this; }

bool VellumPDFView::IsFullScreenMode() const {
  return (reader && reader->fullScreen) || (frame && frame->IsFullScreen());
}

void VellumPDFView::UpdateScrollInfo() {
  if (!viewer || !IsActiveView()) return;
  UpdateScrollBars();
  const double zoom = viewer->options.zoom;
  verticalLineStep = static_cast<int>((height() / 20) * zoom);
  horizontalLineStep = static_cast<int>((width() / 20) * zoom);
  viewer->dirty = true;
  viewer->dropSnapshot = true;
  viewer->snapshotX = viewer->snapshotY = 0;
  NotifyPageChanged();
  RefreshCommands();
}

void VellumPDFView::OnVScrolled(int oldPosition) {
  if (!document || !viewer) return;
  const int position = viewer->GetLayout()->GetScrollY();
  if (position == oldPosition) return;
  SetScrollBarValue(1, position);
  Invalidate(nullptr);
  TakeCurrentPageFromLayout();
  NotifyPageChanged();
}

void VellumPDFView::TakeCurrentPageFromLayout() {
  // The page the next render will count as current, taken now: the page
  // box and Previous/Next Page follow the scroll without waiting for it.
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  for (int i = 0; i < viewer->GetPageCount(); ++i) {
    if (!layout->IsCurrentPage(i)) continue;
    layout->SetCurrentPage(i);
    viewer->currentPage = i;
    break;
  }
  currentPage = viewer->currentPage;
}

void VellumPDFView::ScrollBy(int dx, int dy, int flag) {
  if (!document || !viewer) return;
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  // The layout moves the kept picture itself as it scrolls.
  layout->ScrollBy(dx, dy, flag != 0);
  SetScrollBarValue(0, layout->GetScrollX());
  SetScrollBarValue(1, layout->GetScrollY());
  Invalidate(nullptr);
  TakeCurrentPageFromLayout();
  NotifyPageChanged();
}

bool VellumPDFView::HScrollAction(int action) {
  if (!document || !viewer || !scrollEnabled) return false;
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  const int old = layout->GetScrollX();
  const int view = viewer->viewport.width();
  switch (action) {
    case 1: layout->ScrollBy(horizontalLineStep, 0, false); break;
    case 2: layout->ScrollBy(-horizontalLineStep, 0, false); break;
    case 3: layout->ScrollBy(view, 0, false); break;
    case 4: layout->ScrollBy(-view, 0, false); break;
    case 5: layout->SetScrollX(0); break;
    case 6: layout->SetScrollX(std::max(0, layout->GetContentWidth() - view)); break;
    case 7: layout->SetScrollX(GetScrollBarPosition(0)); break;
    default: break;
  }
  const int position = layout->GetScrollX();
  if (position != old) {
    SetScrollBarValue(0, position);
    Invalidate(nullptr);
    TakeCurrentPageFromLayout();
    NotifyPageChanged();
  }
  return true;
}

bool VellumPDFView::VScrollAction(int action) {
  if (!document || !viewer || !scrollEnabled) return false;
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  const int old = layout->GetScrollY();
  const int view = viewer->viewport.height();
  switch (action) {
    case 1: layout->ScrollBy(0, verticalLineStep, false); break;
    case 2: layout->ScrollBy(0, -verticalLineStep, false); break;
    case 3: layout->ScrollBy(0, view, false); break;
    case 4: layout->ScrollBy(0, -view, false); break;
    case 5: layout->SetScrollY(0, true, false); break;
    case 6: layout->SetScrollY(std::max(0, layout->GetContentHeight() - view), true, false); break;
    case 7: layout->SetScrollY(GetScrollBarPosition(1), true, false); break;
    default: break;
  }
  OnVScrolled(old);
  return true;
}

void VellumPDFView::OnViewer_HScroll(int action) {
  if (document && IsActiveView() && scrollEnabled) HScrollAction(action);
}
void VellumPDFView::OnViewer_VScroll(int action) {
  if (document && IsActiveView() && scrollEnabled) VScrollAction(action);
}

void VellumPDFView::GoToPageDialog() {
  if (!document) return;
  QWidget* parent = RF_GetReaderWidget(reader);
  CMW_ValueInputDialog dialog(reader, document->GetPageCount(), parent ? parent : this);
  if (dialog.exec() == QDialog::Accepted) GoToPage(dialog.GetValue() - 1);
}

void VellumPDFView::inputMethodVisible() {
  if (QInputMethod* method = QGuiApplication::inputMethod()) (void)method->isVisible();
}

// ---- drawing and widgets -----------------------------------------------------------------------

void VellumPDFView::Invalidate(const vl_rect* rect) {
  if (rect)
    update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
  else
    update();
  if (overlay) overlay->update();
}

void VellumPDFView::InvalidateOverlay(const vl_rect* rect) {
  if (!overlay) return;
  if (rect)
    overlay->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
  else
    overlay->update();
}

QWidget* VellumPDFView::GetOverlayWidget() { return overlay; }
void VellumPDFView::ShowOverlay(bool show) {
  if (overlay) overlay->setVisible(show);
}

void VellumPDFView::GetClientRect(vl_rect& rect) { rect = vl_rect(0, 0, width(), height()); }

void VellumPDFView::GetPageDeviceRect(vl_rect& rect, int index) {
  CRF_PageRenderer* renderer = viewer ? viewer->GetPageRenderer(index) : nullptr;
  rect = renderer ? renderer->rect : vl_rect();
}

bool VellumPDFView::GetVisiblePageRect(vl_float_rect& rect, int index) {
  rect = vl_float_rect();
  CRF_PageView* pageView = GetPageView(index);
  if (!pageView || !viewer) return false;
  vl_rect box;
  GetPageDeviceRect(box, index);
  const vl_rect shown = Intersect(box, vl_rect(0, 0, width(), height()));
  if (IsEmpty(shown)) return false;
  rect = pageView->DeviceToPageRect(shown);
  return true;
}

QList<CRF_PageView*> VellumPDFView::ToolPageViews() const {
  QList<CRF_PageView*> views;
  if (document && document->pointerCapture) {
    if (pressedPageView && pressedPageView->visible && pageViews.contains(pressedPageView)) views.append(pressedPageView);
    return views;
  }
  for (CRF_PageView* pageView : pageViews)
    if (pageView->visible) views.append(pageView);
  return views;
}

void VellumPDFView::DrawAnnotations(vl_render_device& device) {
  for (CRF_PageView* pageView : pageViews) {
    if (!pageView->visible) continue;
    CRF_PageAnnotList* list = pageView->GetPageAnnotList();
    if (!list) continue;
    if (pdf_page* page = list->GetPage(); page && page->parse_state == 0) page->parse_content();
    if (!list->IsLoaded()) list->LoadAnnots();
    const vl_matrix matrix = pageView->GetPageMatrix();
    list->DrawAnnots(pageView, &device, &matrix);
  }
}

void VellumPDFView::paintEvent(QPaintEvent*) {
  if (!document || !viewer) return;
  QMutexLocker renderGuard(&document->renderLock);
  SyncViewport();
  if (viewer->dirty) {
    viewer->Render();
    while (viewer->ContinueRender() != 0) {
    }
    viewer->dirty = false;
  }
  vl_dib* back = viewer->GetViewBitmap();
  if (!back) return;

  if (pinching && pinchSnapshot) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform,
                           false);
    painter.fillRect(rect(), WorkspaceColor());
    painter.setWorldTransform(pinchMatrix);
    painter.drawImage(0, 0, ImageOf(pinchSnapshot.get()));
    qDebug("image size = %d x %d; pinching matrix: { %f, %f, %f, %f, %f, %f }", pinchSnapshot->width,
           pinchSnapshot->height, pinchMatrix.m11(), pinchMatrix.m12(), pinchMatrix.m21(), pinchMatrix.m22(),
           pinchMatrix.dx(), pinchMatrix.dy());
    return;
  }

  const int status = document->GetPDFDocument() ? document->GetPDFDocument()->get_file_status() : 0;
  vl_dib* watermark = nullptr;
  if (reader && status == 2)
    watermark = reader->voidWatermark;
  else if (reader && (reader->isNA || status == 1))
    watermark = reader->naWatermark;
  bool annotations = false;
  for (CRF_PageView* pageView : pageViews) {
    if (!pageView->visible) continue;
    CRF_PageAnnotList* list = pageView->GetPageAnnotList();
    if (!list) continue;
    if (!list->IsLoaded()) list->LoadAnnots();
    annotations = annotations || list->CountAnnots() > 0;
  }

  // The back buffer keeps page content only: what goes over it is drawn
  // into a copy (a buffer kept between paints), and a page with nothing to
  // lay over it is shown straight from the back buffer.
  const vl_dib* shown = back;
  if (annotations || watermark) {
    if (!paintCopy || paintCopy->width != back->width || paintCopy->height != back->height) {
      paintCopy = std::make_unique<vl_dib>();
      if (!paintCopy->create(back->width, back->height, back->get_format())) {
        paintCopy.reset();
        return;
      }
    }
    if (!paintCopy->transfer_bitmap(0, 0, back->width, back->height, back, 0, 0)) return;
    shown = paintCopy.get();
    vl_render_device device;
    if (device.attach(paintCopy.get(), 0, 0, nullptr, false)) {
      DrawAnnotations(device);
      if (watermark) {
        for (CRF_PageView* pageView : pageViews) {
          if (!pageView->visible) continue;
          const vl_matrix m = pageView->GetPageMatrix();
          // Column lengths, so a page turned by a quarter scales as well.
          const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
          const int w = static_cast<int>(watermark->width * sx * 0.75);
          const int h = static_cast<int>(watermark->height * sy * 0.75);
          if (w < 1 || h < 1) continue;
          vl_dib_holder stretched(watermark->stretch_to(w, h));
          if (!stretched) continue;
          vl_rect box;
          GetPageDeviceRect(box, pageView->GetPageIndex());
          RF_DrawBitmap(&device, box.left, box.top, box.right - box.left, box.bottom - box.top, 1, stretched.get());
        }
      }
    }
  }
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  painter.drawImage(0, 0, ImageOf(shown));
  for (CRF_PageView* pageView : pageViews) {
    if (!pageView->visible) continue;
    CRF_PageAnnotList* list = pageView->GetPageAnnotList();
    if (!list) continue;
    if (!list->IsLoaded()) list->LoadAnnots();
    QRect area = rect();
    list->PaintAnnots(pageView, &painter, &area);
  }
  if (IRF_ToolHandler* tool = document->GetCurrentToolHandler()) {
    QRect area = rect();
    for (CRF_PageView* pageView : ToolPageViews()) tool->OnDraw(pageView, &painter, &area);
  }
}

void VellumPDFView::moveEvent(QMoveEvent* event) { QWidget::moveEvent(event); }

void VellumPDFView::resizeEvent(QResizeEvent* event) {
  const QSize size = event->size();
  // The exit-full-screen button (and any corner widget) stays top right.
  if (cornerWidget) cornerWidget->move(size.width() - cornerWidget->width() - 10, 10);
  if (exitFullScreenButton && exitFullScreenButton != cornerWidget)
    exitFullScreenButton->move(size.width() - exitFullScreenButton->width() - 10, 10);
  if (viewer && !size.isEmpty()) SyncViewport();
  if (overlay) overlay->setGeometry(rect());
  QWidget::resizeEvent(event);
  if (document) {
    if (IRF_ToolHandler* tool = document->GetCurrentToolHandler()) {
      for (CRF_PageView* pageView : ToolPageViews()) tool->OnOverlayResized(pageView, size.width(), size.height());
    }
  }
  NotifyPageChanged();
  RefreshCommands();
}

void VellumPDFView::SetExitFullScreenButton(QPushButton* button) {
  exitFullScreenButton = button;
  cornerWidget = button;
  if (button) button->move(width() - button->width() - 10, 10);
}

void VellumPDFView::CopyRectToClipboard(const vl_rect& area) {
  if (!document || !viewer || IsEmpty(area)) return;
  // Copying is the reader's and the document's to allow (bit 0x10, content
  // extraction).
  if (!reader || !reader->enableCopy || !(document->GetPermissions() & 0x10)) return;
  const vl_rect canvas(0, 0, width(), height());
  if (IsEmpty(Intersect(area, canvas))) return;
  QMutexLocker renderGuard(&document->renderLock);
  SyncViewport();
  if (viewer->dirty) {
    viewer->Render();
    while (viewer->ContinueRender() != 0) {
    }
    viewer->dirty = false;
  }
  vl_dib* back = viewer->GetViewBitmap();
  if (!back) return;
  vl_dib_holder copy(back->clone());
  if (!copy) return;
  {
    vl_render_device device;
    if (device.attach(copy.get(), 0, 0, nullptr, false)) DrawAnnotations(device);
  }
  const QImage image = ImageOf(copy.get()).copy(area.left - canvas.left, area.top - canvas.top,
                                                 area.right - area.left, area.bottom - area.top);
  QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
}

void VellumPDFView::Print() {
  if (!document || !reader) return;
  if (!reader->enablePrint || !document->ready || !(document->GetPermissions() & 0x4)) return;
  // The print shows what the user typed, also what is still being typed.
  RF_CommitPendingEdit(document);
  if (VellumPrintHook hook = PrintHook()) hook(reader, document, RF_GetReaderWidget(reader));
}

void VellumPDFView::ShowToolTip(int show, const QPoint& point, const QRect& area, const QString& text) {
  // The text is markup made of escaped pieces (WidgetToolTip): shown as
  // markup even when it has no line break, so an escaped "<" reads as one.
  if (show)
    QToolTip::showText(mapToGlobal(point), QStringLiteral("<qt>") + text + QStringLiteral("</qt>"), this, area,
                       2147483647);
  else
    QToolTip::hideText();
}

QString VellumPDFView::WidgetToolTip(CRF_Annot* annot) const {
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field || !document) return QString();
  QString description;
  if (reader && reader->dataSpec) {
    vl_widestring dsName;
    field->get_ds_name(dsName);
    if (!dsName.is_empty()) {
      if (const CRF_DataSpecField* spec = reader->dataSpec->FindField(dsName))
        description = QString::fromUtf16(spec->description.c_str(), spec->description.get_length());
    }
  }
  // Without the server's description the field's own tool tip text ("TU").
  if (description.isEmpty()) {
    const vl_widestring alternate = field->get_alternate_name();
    description = QString::fromUtf16(alternate.c_str(), alternate.get_length());
  }
  const vl_widestring name = field->get_full_name();
  // The description, the field's text and the queries come from the server
  // or the document: each is text, escaped, so that none can bring markup
  // (a picture, a link) of its own.
  description = description.toHtmlEscaped();
  QStringList queries = document->GetFieldQueries(QString::fromUtf16(name.c_str(), name.get_length()));
  if (queries.isEmpty()) return description;
  for (QString& query : queries) query = query.toHtmlEscaped();
  const QString joined = queries.join(QStringLiteral("<br>"));
  return description.isEmpty() ? joined : description + QStringLiteral("<br>") + joined;
}

void VellumPDFView::EnablePenInput(int on) {
  if (on == penInput) return;
  // Touches reach the canvas (to be swallowed under the ink tool) only
  // while it accepts them.
  setAttribute(Qt::WA_AcceptTouchEvents, on != 0);
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    if (on)
      dispatcher->installNativeEventFilter(this);
    else
      dispatcher->removeNativeEventFilter(this);
  }
  penInput = on;
}

bool VellumPDFView::nativeEventFilter(const QByteArray&, void*, long*) { return false; }

QPoint VellumPDFView::CaretPoint() const {
  return inputMethod ? QPoint(inputMethod->caretX, inputMethod->caretY) : QPoint();
}

QVariant VellumPDFView::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImCursorRectangle) return QRect(CaretPoint(), QSize(1, 1));
  return QWidget::inputMethodQuery(query);
}

CRF_PageView* VellumPDFView::PageViewAt(const QPoint& point) {
  if (!viewer) return nullptr;
  for (CRF_PageView* pageView : pageViews) {
    if (!pageView->visible) continue;
    vl_rect box;
    GetPageDeviceRect(box, pageView->GetPageIndex());
    if (point.x() >= box.left && point.x() < box.right && point.y() >= box.top && point.y() < box.bottom)
      return pageView;
  }
  return nullptr;
}

// ---- viewer events -----------------------------------------------------------------------------

void VellumPDFView::OnBitmapCreated(vl_dib* bitmap) {
  if (!bitmap) return;
  bitmap->clear(IsFullScreenMode() ? 0xFF000000u : OpaqueRgb(WorkspaceColor()));
}

void VellumPDFView::OnDrawPageFrame(vl_dib* bitmap, CRF_PageRenderer* page) {
  if (!bitmap || !page) return;
  vl_render_device device;
  if (!device.attach(bitmap, 0, 0, nullptr, false)) return;
  const int l = page->rect.left, t = page->rect.top, r = page->rect.right, b = page->rect.bottom;
  const int w = width(), h = height();
  const uint32_t black = 0xFF000000u;
  // The page rectangle is right- and bottom-exclusive and the page's pixels
  // fill it, so the border runs just outside it on all four sides.
  device.fill_rect(vl_rect(l - 1, std::max(t - 1, 0), l, std::min(b + 1, h)), black);
  device.fill_rect(vl_rect(std::max(l - 1, 0), t - 1, std::min(r + 1, w), t), black);
  device.fill_rect(vl_rect(r, std::max(t - 1, 0), r + 1, std::min(b + 1, h)), black);
  device.fill_rect(vl_rect(std::max(l - 1, 0), b, std::min(r + 1, w), b + 1), black);
  if (!IsFullScreenMode()) RF_DrawPageShadow(&device, l, t, r, b);
}

void VellumPDFView::OnPageVisibilityChanged(CRF_PageRenderer* page, bool visible) {
  if (!page) return;
  if (CRF_PageView* pageView = GetPageView(page->pageIndex)) pageView->visible = visible ? 1 : 0;
}

void VellumPDFView::OnViewFitted(int) {
  if (!document) return;
  UpdateScrollInfo();
  Invalidate(nullptr);
}

void VellumPDFView::OnPageFlipped(int) {
  if (!document) return;
  UpdateScrollInfo();
  Invalidate(nullptr);
}

// ---- posted requests ---------------------------------------------------------------------------

void VellumPDFView::PostCertify(CRF_PageView* pageView, const vl_float_rect& rect) {
  auto* event = new VellumSignatureEvent;
  event->certify = true;
  event->pageView.Reset(pageView);
  event->document.Reset(document);
  event->rect = rect;
  VellumPostEvent(this, event);
}

void VellumPDFView::PostSignInRect(CRF_PageView* pageView, const vl_float_rect& rect) {
  auto* event = new VellumSignatureEvent;
  event->pageView.Reset(pageView);
  event->document.Reset(document);
  event->rect = rect;
  VellumPostEvent(this, event);
}

void VellumPDFView::PostSignField(CRF_PageView* pageView, IRF_SignatureEntry* signature) {
  auto* event = new VellumSignatureEvent;
  event->pageView.Reset(pageView);
  event->document.Reset(document);
  event->signatureField = signature;
  VellumPostEvent(this, event);
}

void VellumPDFView::PostSignFieldWithData(CRF_PageView* pageView, const vl_float_point& point,
                                          const vl_float_rect& rect, pdf_formfield* field, const QByteArray& items) {
  auto* event = new VellumSignatureEvent;
  event->pageView.Reset(pageView);
  event->document.Reset(document);
  event->withPoint = true;
  event->pointX = point.x;
  event->pointY = point.y;
  event->rect = rect;
  event->formField = field;
  event->items = items;
  VellumPostEvent(this, event);
}

void VellumPDFView::PostFill(int kind, CRF_PageView* pageView, CRF_Annot* annot, int v1, int v2, int v3, int v4) {
  auto* event = new VellumFillTextFieldEvent;
  event->kind = kind;
  event->pageView.Reset(pageView);
  event->annot.Reset(annot);
  event->value1 = v1;
  event->value2 = v2;
  event->value3 = v3;
  event->value4 = v4;
  VellumPostEvent(this, event);
}

void VellumPDFView::PostDateTimePicker(CRF_PageView* pageView, CRF_Annot* annot, int value1, int value2) {
  PostFill(1, pageView, annot, value1, value2, 0, 0);
}
void VellumPDFView::PostTimePicker(CRF_PageView* pageView, CRF_Annot* annot, int value1) {
  PostFill(2, pageView, annot, value1, 0, 0, 0);
}
void VellumPDFView::PostMultiLevelSelect(CRF_PageView* pageView, CRF_Annot* annot, int value1, int value3,
                                         int value4) {
  PostFill(3, pageView, annot, value1, 0, value3, value4);
}
void VellumPDFView::PostHandwriting(CRF_PageView* pageView, CRF_Annot* annot) {
  PostFill(4, pageView, annot, 0, 0, 0, 0);
}

void VellumPDFView::PostRunFieldScript(CRF_Annot* annot, int eventKind, const vl_widestring& script) {
  auto* event = new VellumExecuteJavascriptEvent;
  event->annot.Reset(annot);
  event->eventKind = eventKind;
  event->script = script;
  VellumPostEvent(this, event);
}

void VellumPDFView::PostFocusWidget(CRF_Annot* annot) {
  auto* event = new VellumJumpAndFocusWidgetEvent;
  event->annot.Reset(annot);
  event->hasAnnot = annot != nullptr;
  VellumPostEvent(this, event);
}

void VellumPDFView::FocusFieldWidget(const vl_widestring& name, int flag) {
  auto* event = new VellumJumpAndFocusWidgetEvent;
  event->fieldName = name;
  event->flag = flag != 0;
  VellumPostEvent(this, event);
}

bool VellumPDFView::OwnsPageView(CRF_PageView* pageView) const { return pageView && pageViews.contains(pageView); }

bool VellumPDFView::event(QEvent* event) {
  const int type = static_cast<int>(event->type());
  if (reader && type != QEvent::MouseMove && type != QEvent::Paint) {
    if (CRF_App* app = RF_GetApp(); app && app->enableEventLog)
      RF_WriteLog(0, "VellumPDFView event: %s", RF_EventTypeName(type).toLocal8Bit().constData());
  }
  switch (type) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
        TabToWidget(true);
        return true;
      }
      if (key->key() == Qt::Key_Tab) {
        TabToWidget(false);
        return true;
      }
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        CRF_Annot* current = document ? document->GetCurrentAnnot() : nullptr;
        auto* widget = dynamic_cast<CRF_Widget*>(current);
        if (widget && widget->focused && widget->GetFieldType() == pdf_formfield::type_signature) {
          SignFocusedField(widget);
          return true;
        }
      }
      return QWidget::event(event);
    }
    case QEvent::ToolTip: return ToolTipEvent(static_cast<QHelpEvent*>(event));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      // The pen layer takes the pen; touches would draw as well.
      if (penInput && IsInkToolCurrent()) {
        event->accept();
        return true;
      }
      return QWidget::event(event);
    case QEvent::Gesture: return OnGesture(static_cast<QGestureEvent*>(event));
    case VELLUM_EVENT_SIGNATURE: OnSignatureEvent(static_cast<VellumSignatureEvent*>(event)); return true;
    case VELLUM_EVENT_FILL_TEXT_FIELD: OnFillTextFieldEvent(static_cast<VellumFillTextFieldEvent*>(event)); return true;
    case VELLUM_EVENT_EXECUTE_JAVASCRIPT:
      OnExecuteJavascriptEvent(static_cast<VellumExecuteJavascriptEvent*>(event));
      return true;
    case VELLUM_EVENT_JUMP_AND_FOCUS_WIDGET:
      OnJumpAndFocusWidgetEvent(static_cast<VellumJumpAndFocusWidgetEvent*>(event));
      return true;
    default: return QWidget::event(event);
  }
}

void VellumPDFView::OnSignatureEvent(VellumSignatureEvent* event) {
  if (!document || !HasModule(reader, "module_signature")) return;
  // Every form names its page view; the field and entry pointers live as
  // long as the page view's document.
  CRF_PageView* pageView = event->pageView.Get();
  if (!pageView || !OwnsPageView(pageView) || event->document.Get() != document) return;
  const VellumModuleCalls& calls = Calls();
  if (event->certify) {
    (calls.certify ? calls.certify : DefaultCertify)(reader, pageView, event->rect);
  } else if (event->withPoint) {
    (calls.signFieldWithData ? calls.signFieldWithData : DefaultSignFieldWithData)(
        reader, pageView, vl_float_point{event->pointX, event->pointY}, event->rect, event->formField, event->items);
  } else if (event->signatureField) {
    (calls.signField ? calls.signField : DefaultSignField)(reader, pageView, event->signatureField);
  } else {
    (calls.signInRect ? calls.signInRect : DefaultSignInRect)(reader, pageView, event->rect);
  }
}

void VellumPDFView::OnFillTextFieldEvent(VellumFillTextFieldEvent* event) {
  if (!document || !HasModule(reader, "module_form_filler")) return;
  if (event->kind < 1 || event->kind > 4) return;
  CRF_PageView* pageView = event->pageView.Get();
  CRF_Annot* annot = event->annot.Get();
  if (!pageView || !annot || !OwnsPageView(pageView)) return;
  const VellumModuleCalls& calls = Calls();
  (calls.fillTextField ? calls.fillTextField : DefaultFillTextField)(reader, event->kind, pageView, annot,
                                                                      event->value2);
}

void VellumPDFView::OnExecuteJavascriptEvent(VellumExecuteJavascriptEvent* event) {
  CRF_Annot* annot = event->annot.Get();
  if (!document || !annot) return;
  // The annotation's page must be one of this canvas's document pages.
  CRF_PageAnnotList* list = annot->GetPageAnnotList();
  if (!list || list->GetDocument() != document || !GetPageView(list->GetPageIndex())) return;
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field) return;
  CRF_ActionHandler* handler = RF_GetActionHandler();
  if (!handler) return;
  CRF_FieldEventData data;
  data.control = widget->GetFormControl();
  // The outcome stays in the data; a failing script changes nothing here.
  (void)handler->RunFieldJavaScript(document, field, event->eventKind, data, event->script);
}

void VellumPDFView::OnJumpAndFocusWidgetEvent(VellumJumpAndFocusWidgetEvent* event) {
  if (!document) return;
  if (event->hasAnnot) {
    CRF_Annot* annot = event->annot.Get();
    CRF_PageAnnotList* list = annot ? annot->GetPageAnnotList() : nullptr;
    if (!annot || !list || list->GetDocument() != document) return;
    document->GotoAnnot(annot);
    return;
  }
  if (!event->fieldName.is_empty()) document->GotoField(event->fieldName);
}
