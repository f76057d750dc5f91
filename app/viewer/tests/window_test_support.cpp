/*
 * Gives the window tests their worker body, fixture and helpers. A test sets stallUrl, waits on
 * the semaphore until a worker has entered the body, and later reads finished to see that the
 * request returned. AddDocument builds a document, frame and sub-window by hand, and DocumentOf
 * goes back from sub-window to document.
 */
#include "app/viewer/tests/window_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMdiArea>
#include <QNetworkAccessManager>
#include <QTimer>

#include "reader/framework/network/rf_server_requests.h"

void TestWindow::Wait(QThread* thread, QNetworkAccessManager* manager) {
  // The URL is taken before the test hears that the body waits: from then
  // on the test may set another one.
  const QUrl url = stallUrl;
  // With no URL the body returns without touching waiting or finished, so a test can't count such
  // runs.
  if (url.isEmpty()) return;
  waiting.release();
  QByteArray data;
  std::unique_ptr<QNetworkAccessManager> own;
  // A network manager belongs to the thread that creates it, so a body called without one makes
  // its own here.
  if (!manager) {
    own = std::make_unique<QNetworkAccessManager>();
    manager = own.get();
  }
  GetServerFileData(url.toString(), data, manager, thread);
  finished.fetchAndAddOrdered(1);
}

void WindowTest::SetUp() {
  ReaderTestBase::SetUp();
  // Lengths at 96 DPI: the scale factors undo the screen's DPI.
  double sx = 1.0, sy = 1.0;
  VellumReader::ScaleFactors(sx, sy);
  // A factor of 1.25 gives 0.8, and the two cancel out.
  RF_GetApp()->scaleX = static_cast<float>(1.0 / sx);
  RF_GetApp()->scaleY = static_cast<float>(1.0 / sy);
}

void WindowTest::TearDown() {
  QCoreApplication::sendPostedEvents();
  // Deferred deletions are sent only when asked for by type here, as no event loop is running.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ReaderTestBase::TearDown();
}

VellumMdiSubWindow* WindowTest::AddDocument(VellumReader* window, const std::string& bytes, const QString& name) {
  const QString path = Path(name);
  if (!WriteFile(path, bytes)) return nullptr;
  CRF_Document* document = window->OpenDocument(Wide(path), 0);
  if (!document) return nullptr;
  auto* sub = new VellumMdiSubWindow;
  auto* frame = new VellumPDFViewer;
  sub->setWidget(frame);
  window->MdiArea()->addSubWindow(sub);
  sub->setWindowTitle(name);
  frame->SetDocument(window, document, nullptr);
  sub->show();
  QCoreApplication::processEvents();
  return sub;
}

CRF_Document* WindowTest::DocumentOf(VellumMdiSubWindow* window) const {
  auto* frame = window ? qobject_cast<VellumPDFViewer*>(window->widget()) : nullptr;
  CRF_Reader* reader = frame ? frame->GetReader() : nullptr;
  if (!reader) return nullptr;
  for (CRF_Document* document : reader->documents)
    if (document->frame == frame) return document;
  return nullptr;
}

void AnswerWindowBox(QMessageBox::StandardButton button, QString* text) {
  // The timer fires inside the box's own event loop, so call this before the step that opens the
  // box; text must live until then.
  QTimer::singleShot(0, [button, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (text) *text = box->text();
    if (QAbstractButton* b = box->button(button)) b->click();
  });
}
