// The page canvas: the widget on which the pages of one open document are
// shown, scrolled, zoomed and edited. The reader core knows it only as a
// CRF_DocView; its frame (the reader's document frame or the designer's)
// only through CRF_PdfFrame. It owns a CRF_PDFViewer that lays the pages out
// and renders them into a back buffer that holds page content and frames
// only: annotations, watermarks and the current tool's drawing are laid
// over a copy of it at every paint. A transparent child,
// VellumPDFForegroundView, carries the tools' overlay drawing.
//
// Work asked for inside framework callbacks (signing, pickers, field
// scripts, jumps to fields) is posted to the canvas as the reader's events
// 1010 to 1013 and done later on the GUI thread.
//
// GUI thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPushButton>
#include <QTransform>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "engine/graphics/vl_dib.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_input_method.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_frame.h"
#include "reader/framework/view/rf_pdf_viewer.h"

class QPushButton;
class CRF_PDFViewer;
class VellumPDFView;
class VellumSignatureEvent;
class VellumFillTextFieldEvent;
class VellumExecuteJavascriptEvent;
class VellumJumpAndFocusWidgetEvent;
class vl_render_device;
class QGesture;
class QGestureEvent;
class QHelpEvent;
class QPinchGesture;
class QTabletEvent;

// The tools' overlay: covers the whole canvas, hidden until a tool shows it.
class VellumPDFForegroundView : public QWidget {
  Q_OBJECT

 public:
  explicit VellumPDFForegroundView(VellumPDFView* canvas);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  VellumPDFView* canvas = nullptr;
};

// How the posted requests reach the modules that do the work. The reader's
// module map decides whether a module is there at all (a missing one drops
// the event); these calls then run the work. Null entries take the
// built-in calls into the signature and form-filler modules; tests install
// recording ones.
struct VellumModuleCalls {
  int (*certify)(CRF_Reader* reader, CRF_PageView* pageView, const vl_float_rect& rect) = nullptr;
  int (*signInRect)(CRF_Reader* reader, CRF_PageView* pageView, const vl_float_rect& rect) = nullptr;
  int (*signField)(CRF_Reader* reader, CRF_PageView* pageView, IRF_SignatureEntry* signature) = nullptr;
  int (*signFieldWithData)(CRF_Reader* reader, CRF_PageView* pageView, const vl_float_point& point,
                           const vl_float_rect& rect, pdf_formfield* field, const QByteArray& items) = nullptr;
  // kind 1 date (value 2: with time), 2 time, 3 options, 4 handwriting.
  int (*fillTextField)(CRF_Reader* reader, int kind, CRF_PageView* pageView, CRF_Annot* annot,
                       int value2) = nullptr;
  // The signature record of a signature widget (null when none), and
  // whether it holds a signature value.
  IRF_SignatureEntry* (*findSignature)(CRF_Reader* reader, CRF_Annot* annot) = nullptr;
  bool (*isSigned)(IRF_SignatureEntry* entry) = nullptr;
};
void VellumSetModuleCalls(const VellumModuleCalls& calls);
const VellumModuleCalls& VellumGetModuleCalls();

// The modal print dialog; until it is installed, Print does nothing.
using VellumPrintHook = void (*)(CRF_Reader* reader, CRF_Document* document, QWidget* parent);
void VellumSetPrintHook(VellumPrintHook hook);

class VellumPDFView : public QWidget,
                      public CRF_DocView,
                      public IRF_PDFViewerEventHandler,
                      public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit VellumPDFView(QWidget* parent = nullptr);
  ~VellumPDFView() override;

  // ---- attachment (once per canvas)
  // With a source view the canvas starts from the source's zoom,
  // rotation, zoom mode, page arrangement and scroll position; without,
  // it shows the current page and runs the document scripts and then the
  // open action.
  void SetDocument(CRF_PdfFrame* frame, CRF_Document* document, VellumPDFView* source);
  // The designer's attachment: the parameters are copied whole (defaults
  // when null).
  void SetDesignDocument(CRF_PdfFrame* frame, CRF_Document* document, const CRF_PDFViewerOptions* params);
  void DetachDocument();
  // The document gained pages: its page views and layout are made again,
  // with the same options, at the same page.
  void ReloadPages();

  // ---- CRF_DocView: forwarded to the frame
  void RefreshCommands() override;
  int GetScrollBarPosition(int vertical) override;
  void SetScrollBarValue(int vertical, int value) override;
  void UpdateScrollBars() override;
  void NotifyPageChanged() override;
  void ShowDocumentTip(bool show) override;
  IRF_DocumentTip* GetDocumentTip() override;
  bool IsNavigationPanelVisible() override;
  QWidget* GetNavigationPanel() override;
  void SelectNavigationPanel(int kind) override;
  void RefreshSignaturePanel() override;
  void ShowRichTextEditor(CRF_PageView* pageView, CRF_Annot* annot) override;
  void HideRichTextEditor() override;

  // ---- parameters and positions
  void SetVerticalScrollPosition(int position) override;
  void PushViewHistory() override;
  int GetPageArrangement() override;
  int GetZoomMode() override;
  int GetRotation() override;
  float GetZoom() override;
  void GetScrollPosition(int& x, int& y) override;
  int GetCurrentPage() override;
  CRF_PageView* GetCurrentPageView() override;

  // ---- navigation
  bool GoToDestination(pdf_object_array* destination) override;
  void GoToPage(int index) override;
  void GoToPagePosition(int page, float x, float y) override;
  bool IsFirstPage() override;
  void GoToFirstPage() override;
  bool IsLastPage() override;
  void GoToLastPage() override;
  bool HasNextPage() override;
  void GoToNextPage() override;
  bool HasPreviousPage() override;
  void GoToPreviousPage() override;
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;

  // ---- zoom and orientation
  void ZoomIn() override;
  void ZoomOut() override;
  void SetZoom(float factor) override;
  // The landed slot: the factor about the device point (x, y) of the
  // current page view, which stays under that point.
  void ZoomAtPoint(float factor, int x, int y) override;
  // The page point under `point` (device) of the page view lands under
  // `target` at the new zoom (current zoom × factor).
  bool ZoomAtPoint(CRF_PageView* pageView, const int* point, const int* target, float factor);
  void RotateClockwise() override;
  void RotateCounterclockwise() override;
  void SetPageArrangement(int arrangement) override;
  void SetZoomMode(int mode) override;

  // ---- drawing and widgets
  void Invalidate(const vl_rect* rect) override;
  void InvalidateOverlay(const vl_rect* rect) override;
  QWidget* GetWidget() override { return this; }
  QWidget* GetOverlayWidget() override;
  void ShowOverlay(bool show) override;
  void GetClientRect(vl_rect& rect) override;
  void GetPageDeviceRect(vl_rect& rect, int index) override;
  bool GetVisiblePageRect(vl_float_rect& rect, int index) override;
  void CopyRectToClipboard(const vl_rect& rect) override;
  void Print() override;
  IRF_InputMethod* GetInputMethod() override { return inputMethod.get(); }
  void ShowToolTip(int show, const QPoint& point, const QRect& rect, const QString& text) override;
  void EnablePenInput(int on) override;
  int GetSavedWidth() override { return savedWidth; }
  void SaveWidth() override { savedWidth = width(); }

  // ---- posted requests (events 1010 to 1013)
  void PostCertify(CRF_PageView* pageView, const vl_float_rect& rect) override;
  void PostSignInRect(CRF_PageView* pageView, const vl_float_rect& rect) override;
  void PostSignField(CRF_PageView* pageView, IRF_SignatureEntry* signature) override;
  void PostSignFieldWithData(CRF_PageView* pageView, const vl_float_point& point, const vl_float_rect& rect,
                             pdf_formfield* field, const QByteArray& items) override;
  void PostDateTimePicker(CRF_PageView* pageView, CRF_Annot* annot, int value1, int value2) override;
  void PostTimePicker(CRF_PageView* pageView, CRF_Annot* annot, int value1) override;
  void PostMultiLevelSelect(CRF_PageView* pageView, CRF_Annot* annot, int value1, int value3,
                            int value4) override;
  void PostHandwriting(CRF_PageView* pageView, CRF_Annot* annot) override;
  void PostRunFieldScript(CRF_Annot* annot, int eventKind, const vl_widestring& script) override;
  void PostFocusWidget(CRF_Annot* annot) override;
  void FocusFieldWidget(const vl_widestring& name, int flag) override;

  // ---- IRF_PDFViewerEventHandler
  void OnBitmapCreated(vl_dib* bitmap) override;
  void OnDrawPageFrame(vl_dib* bitmap, CRF_PageRenderer* page) override;
  void OnPageVisibilityChanged(CRF_PageRenderer* page, bool visible) override;
  void OnViewFitted(int page) override;
  void OnPageFlipped(int page) override;

  // ---- QAbstractNativeEventFilter: no native pen messages on this platform
  bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

  // ---- input routing (vellum_pdf_view_input.cpp): the current tool, then
  // the current annotation's handler, then the handler of the annotation
  // under the point; false only without a document.
  bool PointerDown(int button, RF_PointerFlags* flags, const QPoint& point);
  bool PointerUp(int button, RF_PointerFlags* flags, const QPoint& point);
  bool PointerMove(RF_PointerFlags* flags, const QPoint& point);
  bool OnGesture(QGestureEvent* event);
  void OnPinchGesture(QPinchGesture* gesture);
  void OnTapGesture(QGesture* gesture);
  // Return on a focused, unsigned signature field signs it.
  void SignFocusedField(CRF_Annot* annot);
  void UpdateCursor();
  // The flags word of Qt keyboard modifiers.
  static uint32_t FlagsOf(Qt::KeyboardModifiers modifiers);
  int GetGestureMode() const { return gestureMode; }
  bool IsPanning() const { return panning; }

  // ---- used by the canvas, its input handling and the frames
  void ShowPage(int index);
  void ShowPagePosition(int page, float x, float y);
  void ResetView();
  void SetZoomAndMode(int mode, double factor);
  void UpdateScrollInfo();
  void OnVScrolled(int oldPosition);
  void ScrollBy(int dx, int dy, int flag);
  // Shown as another view of the same file showed it: its zoom mode (1: the
  // zoom factor) and its scroll position.
  void ShowAsBefore(int zoomMode, float zoom, int scrollX, int scrollY);
  bool HScrollAction(int action);
  bool VScrollAction(int action);
  // The layout's current page after a scroll, into the viewer and here.
  void TakeCurrentPageFromLayout();
  void DrawAnnotations(vl_render_device& device);
  CRF_PageView* PageViewAt(const QPoint& point);
  // The tool tip text over a widget: its data-specification description,
  // then "<br>" and the field's queries joined by "<br>"; empty for none.
  QString WidgetToolTip(CRF_Annot* annot) const;
  bool IsActiveView() const;
  bool IsFullScreenMode() const;
  // The page views the current tool draws for: the pressed one alone
  // while the document holds pointer capture, else every visible one.
  QList<CRF_PageView*> ToolPageViews() const;

  CRF_PdfFrame* GetFrame() const { return frame; }
  CRF_PDFViewer* GetViewer() const { return viewer.get(); }
  int GetHorizontalLineStep() const { return horizontalLineStep; }
  int GetVerticalLineStep() const { return verticalLineStep; }
  QPushButton* GetExitFullScreenButton() const { return exitFullScreenButton; }
  // The frame's exit-full-screen button, kept in the top-right corner.
  void SetExitFullScreenButton(QPushButton* button);
  // The caret point set through SetInputMethodPosition (device pixels).
  QPoint CaretPoint() const;
  // The caret rectangle for the platform's candidate window.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 public slots:
  void OnViewer_HScroll(int action);
  void OnViewer_VScroll(int action);
  void GoToPageDialog();
  void inputMethodVisible();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  void Attach(CRF_PdfFrame* frame, CRF_Document* document, const CRF_PDFViewerOptions& options);
  void OnDocumentWillClose(CRF_Document* closing);
  void SyncViewport();
  void OnSignatureEvent(VellumSignatureEvent* event);
  void OnFillTextFieldEvent(VellumFillTextFieldEvent* event);
  void OnExecuteJavascriptEvent(VellumExecuteJavascriptEvent* event);
  void OnJumpAndFocusWidgetEvent(VellumJumpAndFocusWidgetEvent* event);
  void PostFill(int kind, CRF_PageView* pageView, CRF_Annot* annot, int v1, int v2, int v3, int v4);
  // Whether the page view still belongs to this canvas.
  bool OwnsPageView(CRF_PageView* pageView) const;
  // The page view a pointer event goes to: the pressed one while the
  // document holds capture, else the one under the point.
  CRF_PageView* PointerTarget(const QPoint& point);
  // The document's hovered annotation follows the point on the page view.
  void UpdateHover(CRF_PageView* pageView, const QPoint& point);
  void ClearHover();
  // Releases the current annotation unless the reader keeps it.
  void ReleaseCurrentAnnot(CRF_Annot* except);
  // Tab and Shift+Tab: true when the key was consumed.
  bool TabToWidget(bool backwards);
  bool ToolTipEvent(QHelpEvent* event);
  // The character and key routing of a focused annotation.
  bool RouteChar(uint32_t code, uint32_t repeat, uint32_t flags);
  bool RouteKeyDown(uint32_t key, uint32_t repeat, uint32_t flags);
  void CanvasKey(QKeyEvent* event, uint32_t flags);
  bool IsHostedNativeMode() const;
  bool IsInkToolCurrent() const;

  CRF_PdfFrame* frame = nullptr;
  // Null once the attached document died (closed before the canvas let
  // go of it): detaching then touches none of its lists.
  vlcore::ObservedPtr<CRF_Document> documentAlive;
  // Told when the attached document is about to close, so the canvas lets
  // go of its pages while they still exist.
  class DocumentWatch;
  std::unique_ptr<DocumentWatch> documentWatch;
  std::unique_ptr<CRF_PDFViewer> viewer;
  VellumPDFForegroundView* overlay = nullptr;
  int currentPage = 0;
  int horizontalLineStep = 0;
  int verticalLineStep = 0;

 protected:
  // Pointer and gesture state, read by the input handling.
  bool hostedGrab = false;
  bool panning = false;
  int lastPanX = 0;
  int lastPanY = 0;
  bool penDown = false;
  int gestureMode = 0;  // 0 none, 1 tap, 2 tap-and-hold, 4 pinch
  bool mouseDragging = false;  // a real mouse's left button is down on the canvas
  bool skipAnnotations = false;
  bool pinching = false;
  QTransform pinchMatrix;
  vl_dib_holder pinchSnapshot;
  // The copy of the back buffer that a paint draws annotations and
  // watermarks into, kept between paints.
  std::unique_ptr<vl_dib> paintCopy;

 private:
  QPointer<QPushButton> exitFullScreenButton;
  int savedWidth = 0;
  std::unique_ptr<CRF_InputMethod> inputMethod;
  QPointer<QWidget> cornerWidget;
};
