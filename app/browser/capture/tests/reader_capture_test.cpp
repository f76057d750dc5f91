// The reader window's camera capture through the photo dialog and widget:
// the capture installed as the program installs it, a camera probe that
// says "present" (no camera here; the test writes the picture and reports it
// as the camera does), and the recognition from a loopback server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "app/browser/capture/tests/capture_test_support.h"
#include "app/browser/capture/zor_capture_files.h"
#include "app/browser/capture/zor_capture_widget.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

struct HostEvent {
  QString name;
  QStringList arguments;
};
std::vector<HostEvent> g_events;
void RecordHost(void*, const QString& event, const QStringList& arguments) { g_events.push_back({event, arguments}); }

bool CameraPresent() { return true; }

class RecordingWindow : public VellumReader {
 public:
  void SetFieldValues(const QVariantMap& values) override { setValues.append(values); }
  bool InsertText(const QString& text) override {
    inserted.append(text);
    return true;
  }
  QList<QVariantMap> setValues;
  QStringList inserted;
};

QQuickItem* Child(ZORCaptureWidgetBase& widget, const char* name) {
  QQuickItem* screen = widget.Screen();
  return screen ? screen->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
}

bool Click(ZORCaptureWidgetBase& widget, const char* name) {
  QQuickItem* item = Child(widget, name);
  return item && item->isVisible() && QMetaObject::invokeMethod(item, "clicked");
}

// What the camera does: a picture in a capture file, reported as saved.
QString TakePicture(ZORCaptureWidgetBase& widget, QColor color) {
  const QString path = widget.newCaptureFile(QStringLiteral("jpg"));
  QImage picture(400, 200, QImage::Format_RGB32);
  picture.fill(color);
  if (path.isEmpty() || !picture.save(path, "JPG")) return QString();
  QMetaObject::invokeMethod(widget.Screen(), "imageSaved", Q_ARG(QVariant, path));
  return path;
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the step on the modal capture dialog once it is shown; a dialog the
// step left open is rejected, so that a failing test does not hang.
void OnCaptureDialog(std::function<void(ZORCaptureImageDialog&)> step) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, step]() {
    auto* dialog = qobject_cast<ZORCaptureImageDialog*>(QApplication::activeModalWidget());
    if (!dialog && ++*tries < 500) return;
    timer->stop();
    timer->deleteLater();
    if (!dialog) return;
    step(*dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  timer->start(10);
}

// Without a document the window offers no recognition ("can_ocr" false: no
// field to take it); the test then offers it itself, as the window does for
// a form of type 1 or a text field being edited.
bool OfferedOcrAfterWindowRefused(ZORCaptureImageWidget& widget) {
  QQuickItem* ocr = Child(widget, "ocrButton");
  if (!ocr || ocr->isVisible()) return false;
  widget.SetCanOcr(true);
  return ocr->isVisible();
}

const HostEvent* Captured() {
  for (const HostEvent& e : g_events)
    if (e.name == QLatin1String("imageCaptured")) return &e;
  return nullptr;
}

class ReaderCapture : public testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    ZOR_InstallReaderCapture();
    VellumSetCameraProbe(&CameraPresent);
    // This program is the main client here: one "server" for both readings.
    server = QStringLiteral("http://127.0.0.1:%1").arg(http.Port());
    QSettings().setValue(QStringLiteral("server"), server);
    window = std::make_unique<RecordingWindow>();
    window->SetHostCallback(&RecordHost, nullptr);
    window->resize(1000, 600);
    window->show();
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VellumSetCapturePanelFactory(nullptr);
    VellumSetCaptureDialogFactory(nullptr);
    VellumSetCameraProbe(nullptr);
    QSettings().remove(QStringLiteral("server"));
  }
  void Reply(const QByteArray& body) { http.SetRoute("/orb/api/v1/image_ocr", TestRoute{200, "OK", {}, body}); }
  // The request data the recognition carried.
  QString SentRequestData() const {
    const QList<TestRequest> sent = http.Requests();
    if (sent.isEmpty()) return QString();
    const QUrlQuery query(QUrl(QString::fromLatin1(sent.last().target)).query());
    return query.queryItemValue(QStringLiteral("image_json"), QUrl::FullyDecoded);
  }

  TestHttpServer http;
  QString server;
  std::unique_ptr<RecordingWindow> window;
};

TEST_F(ReaderCapture, CameraCommandRecognisesFieldsInThePhotoDialog) {
  window->fileParams = R"({"user_id":"u7","project_id":"p1","tc_id":"tc9","RZBH":"R-3","gcp_form_type":1})";
  Reply(R"({"status":"success","ocr_result":{"patient.name":"Ada","age":41,"list":[1]},"html_data":"<b>Ada</b>"})");
  QByteArray photo;
  QString path;
  bool driven = false;
  // The modal dialog runs: take a picture, recognise it, confirm.
  OnCaptureDialog([&](ZORCaptureImageDialog& dialog) {
    ZORCaptureImageWidget& widget = *dialog.captureWidget();
    path = TakePicture(widget, QColor(200, 30, 30));
    if (path.isEmpty() || !OfferedOcrAfterWindowRefused(widget)) return;
    if (!Click(widget, "ocrButton")) return;
    photo = FileBytes(path);
    driven = Click(widget, "okButton");
  });
  window->on_actionCameraOCR_triggered();
  ASSERT_TRUE(driven);
  const QString data = SentRequestData();
  EXPECT_TRUE(data.contains(QStringLiteral("\"tc_id\" : \"tc9\""))) << data.toStdString();
  EXPECT_TRUE(data.contains(QStringLiteral("\"gcp_form_type\" : 1"))) << data.toStdString();
  ASSERT_EQ(window->setValues.size(), 1);
  EXPECT_EQ(window->setValues[0], (QVariantMap{{QStringLiteral("patient.name"), QStringLiteral("Ada")},
                                                {QStringLiteral("age"), QStringLiteral("41")}}));
  EXPECT_TRUE(window->inserted.isEmpty());
  const HostEvent* event = Captured();
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(event->arguments.size(), 2);
  EXPECT_EQ(event->arguments[0], window->fileParams);
  ASSERT_FALSE(photo.isEmpty());
  EXPECT_EQ(QByteArray::fromBase64(event->arguments[1].toLatin1()), photo);
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(CaptureFolderFiles(ZOR_CaptureDir()).isEmpty()) << "nothing stays in the capture folder";
}

TEST_F(ReaderCapture, WithoutAVideoDeviceTheInstalledProbeFindsNoCamera) {
  if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
    GTEST_SKIP() << "this machine has a video device";
  ZOR_InstallReaderCapture();  // the system's camera list, not the test's
  EXPECT_FALSE(VellumCameraPresent());
  window->fileParams = R"({"gcp_form_type":1})";
  // A dialog, were one opened, would be closed by this guard.
  bool opened = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&opened]() {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      opened = true;
      modal->reject();
    }
  });
  guard.start(3000);
  window->on_actionCameraOCR_triggered();
  guard.stop();
  EXPECT_FALSE(opened);
  window->SetCapturePanelVisible(true);
  auto* widget = dynamic_cast<ZORCaptureImageWidget*>(window->CaptureView());
  ASSERT_NE(widget, nullptr);
  ASSERT_FALSE(TakePicture(*widget, Qt::blue).isEmpty());
  ASSERT_TRUE(Click(*widget, "okButton"));
  EXPECT_EQ(Captured(), nullptr);
}

TEST_F(ReaderCapture, CapturePanelInsertsTheTextAndStaysForTheNextPhoto) {
  window->fileParams = R"({"user_id":"u7","project_id":"p1","tc_id":"tc9","RZBH":"R-3","gcp_form_type":0})";
  Reply(R"({"status":"success","ocr_result":"seventy-two","html_data":"<p>seventy-two</p>"})");
  window->SetCapturePanelVisible(true);
  auto* widget = dynamic_cast<ZORCaptureImageWidget*>(window->CaptureView());
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(window->Splitter()->widget(1), widget);
  EXPECT_EQ(widget->server, server);
  EXPECT_EQ(widget->tcId, QStringLiteral("tc9"));
  EXPECT_EQ(widget->formType, 0);
  QCoreApplication::processEvents();
  const QString path = TakePicture(*widget, QColor(200, 30, 30));
  ASSERT_FALSE(path.isEmpty());
  QCoreApplication::processEvents();
  // The picture shows in the panel beside the documents.
  const QImage shown = widget->grabFramebuffer();
  ASSERT_FALSE(shown.isNull());
  const QRgb middle = shown.pixel((widget->width() - 48) / 2 * shown.width() / widget->width(), shown.height() / 2);
  EXPECT_TRUE(Near(qRed(middle), 200, 16) && qGreen(middle) < 50 && qBlue(middle) < 50) << std::hex << middle;

  ASSERT_TRUE(OfferedOcrAfterWindowRefused(*widget));
  ASSERT_TRUE(Click(*widget, "ocrButton"));
  const QByteArray photo = FileBytes(path);
  ASSERT_TRUE(Click(*widget, "okButton"));
  EXPECT_EQ(window->inserted, QStringList{QStringLiteral("seventy-two")});
  EXPECT_TRUE(window->setValues.isEmpty());
  const HostEvent* event = Captured();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(QByteArray::fromBase64(event->arguments.value(1).toLatin1()), photo);
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(widget->Screen()->property("state").toString(), QStringLiteral("PhotoCapture")) << "reset for the next";
  EXPECT_TRUE(window->IsCapturePanelVisible());

  // Cancel closes the panel; nothing more reaches the host.
  g_events.clear();
  ASSERT_TRUE(Click(*widget, "cancelButton"));
  EXPECT_FALSE(window->IsCapturePanelVisible());
  EXPECT_EQ(Captured(), nullptr);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].name, QStringLiteral("viewerLayoutChanged"));
}

}  // namespace
