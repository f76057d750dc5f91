// The thumbnail panel (navigation kind 2): small renderings of every page
// through the reader core's panel layout, a red mark on the part of the
// current page the canvas shows, scrolling and a click to go to a page.
#pragma once

#include <QWidget>
#include <memory>

#include "reader/framework/rf_observable.h"
#include "reader/framework/view/rf_pdf_viewer.h"

class CRF_DocView;
class CRF_Document;
class CRF_Reader;
class QScrollBar;
class VellumNavigateBackWidget;

class VellumThumbnailView : public QWidget, public IRF_PDFViewerEventHandler {
  Q_OBJECT

 public:
  static constexpr double kZoom = 0.18;

  explicit VellumThumbnailView(QWidget* parent = nullptr);
  ~VellumThumbnailView() override;

  // Attaches to the document's active view; a document without one leaves
  // the view empty until Attach finds one.
  void SetDocument(CRF_Document* document);
  // Attaches when not attached yet (or the active view went); true when
  // attached.
  bool Attach();
  // Drops the page viewer (the frame closes).
  void ReleaseViewer();
  void SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical);
  void UpdateScrollBars();
  // The canvas's page changed: the mark moves there and follows the
  // canvas's rotation.
  void SetCurrentPage(int page);
  int GetCurrentPage() const { return currentPage; }
  CRF_PDFViewer* GetViewer() const { return viewer.get(); }
  int GetLineStep(bool vertical) const { return vertical ? vLineStep : hLineStep; }

  // ---- IRF_PDFViewerEventHandler
  void OnBitmapCreated(vl_dib* bitmap) override;
  void OnDrawPageFrame(vl_dib* bitmap, CRF_PageRenderer* page) override;
  void OnViewFitted(int) override;

 public slots:
  bool OnViewer_HScroll(int action);
  bool OnViewer_VScroll(int action);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent*) override {}
  void keyReleaseEvent(QKeyEvent*) override {}
  void focusInEvent(QFocusEvent*) override {}
  void focusOutEvent(QFocusEvent*) override {}
  void enterEvent(QEvent*) override {}
  void leaveEvent(QEvent*) override {}
  void moveEvent(QMoveEvent*) override {}

 private:
  // The active view while it is still one of the document's views.
  CRF_DocView* Provider() const;
  void SyncViewport();
  void SyncRotation();
  bool Scroll(bool vertical, int action);

  CRF_Document* document = nullptr;
  vlcore::ObservedPtr<CRF_Document> documentAlive;
  CRF_DocView* provider = nullptr;  // the viewer's content provider
  std::unique_ptr<CRF_PDFViewer> viewer;
  int currentPage = 0;
  QScrollBar* hScrollBar = nullptr;
  QScrollBar* vScrollBar = nullptr;
  int hLineStep = 0;
  int vLineStep = 0;
  bool dragging = false;
  int lastX = 0;
  int lastY = 0;
};

class VellumThumbnailWidget : public QWidget {
  Q_OBJECT

 public:
  VellumThumbnailWidget(CRF_Reader* reader, QWidget* parent);

  VellumThumbnailView* GetView() const { return view; }
  VellumNavigateBackWidget* GetCaption() const { return caption; }

 private:
  CRF_Reader* reader = nullptr;
  VellumNavigateBackWidget* caption = nullptr;
  QWidget* bar = nullptr;
  VellumThumbnailView* view = nullptr;
};
