// Camera capture: the camera command's modal dialog and the capture panel
// beside the documents. A photo's recognised fields or text go into the form,
// the photo itself to the host as "imageCaptured", and the photo file is
// deleted as soon as it has been read.
#include <json/json.h>

#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>
#include <QSplitter>
#include <QThread>
#include <memory>

#include "app/viewer/vellum_capture.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_environment.h"

namespace {

// Turns a finished camera shot into form input and a host event, along two routes that meet in
// DeliverCapture. The modal route builds a dialog, runs it and reads the result from its view; the
// panel route keeps a view in the splitter and is told of a shot by its cameraExited signal. Both
// rest on factories and a probe registered from outside, and stay quietly off while none is
// registered. Settings are parsed out of fileParams at each use, so after these change the panel
// needs UpdateCaptureSettings to hear of it.
VellumCapturePanelFactory g_capturePanel = nullptr;
VellumCaptureDialogFactory g_captureDialog = nullptr;
VellumCameraProbe g_cameraProbe = nullptr;

// An array or a bare number parses but is refused, so after true the callers may look up members
// by name.
bool ParseObject(const QString& text, Json::Value* root) {
  if (text.isEmpty()) return false;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string utf8 = text.toStdString();
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(utf8.data(), utf8.data() + utf8.size(), root, &errors) && root->isObject();
}

// A member as text: texts as they are, numbers and booleans in their text
// form, anything else empty.
QString MemberText(const Json::Value& root, const char* name) {
  // The root is const here, so looking up a missing name yields a JSON null without inserting it,
  // and null ends in the empty text.
  const Json::Value& value = root[name];
  if (value.isString() || value.isNumeric() || value.isBool()) return QString::fromStdString(value.asString());
  return QString();
}

// The capture settings from the file parameters; false when they are not a
// JSON object.
bool ReadCaptureSettings(const QString& server, const QString& params, VellumCaptureSettings* settings) {
  Json::Value root;
  // Parsed before anything is written, so on failure the caller's settings stay as they were.
  if (!ParseObject(params, &root)) return false;
  settings->server = server;
  settings->userId = MemberText(root, "user_id");
  settings->projectId = MemberText(root, "project_id");
  settings->tcId = MemberText(root, "tc_id");
  settings->rzbh = MemberText(root, "RZBH");
  settings->formType = VellumReader::FormTypeOf(params);
  return true;
}

}  // namespace

void VellumSetCapturePanelFactory(VellumCapturePanelFactory factory) { g_capturePanel = factory; }
void VellumSetCaptureDialogFactory(VellumCaptureDialogFactory factory) { g_captureDialog = factory; }
void VellumSetCameraProbe(VellumCameraProbe probe) { g_cameraProbe = probe; }
// Without a probe there is no camera, which switches off both capture routes.
bool VellumCameraPresent() { return g_cameraProbe && g_cameraProbe(); }

QString VellumReader::CaptureServerFromSettings(CaptureServerSettings which) {
  const QString server =
      which == CaptureServerSettings::MainClient
          ? QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).value(QStringLiteral("server")).toString()
          : QSettings().value(QStringLiteral("server")).toString();
  return RF_NormalizeServerUrl(server);
}


namespace {

// The recognition into the form, then the photo to the host; the file goes.
void DeliverCapture(VellumReader* window, IVellumCaptureView* view, bool apply, int formType, const QString& path) {
  qDebug().noquote() << "Captured image size: " << QFileInfo(path).size();
  if (apply) {
    // Every type other than 1 takes the plain text route, including the 0 that unreadable
    // parameters give.
    if (formType == 1)
      window->SetFieldValues(view->OcrFields());
    else
      window->InsertText(view->OcrText());
  }
  const QByteArray photo = RF_ReadFile(path);
  QFile::remove(path);
  // The host gets the bytes as Base64 next to the file parameters and not a path, because the file
  // is gone by now.
  window->RaiseHostEvent(QStringLiteral("imageCaptured"),
                         {window->fileParams, QString::fromLatin1(photo.toBase64())});
}

}  // namespace

void VellumReader::on_actionCameraOCR_triggered() {
  if (!VellumCameraPresent() || !g_captureDialog) return;
  const QString server = CaptureServerFromSettings(CaptureServerSettings::MainClient);
  if (server.isEmpty()) return;
  VellumCaptureSettings settings;
  if (!ReadCaptureSettings(server, fileParams, &settings)) return;
  // Taken before the dialog is built, so the answer reflects the document and its focused field as
  // they were when the command was given.
  const bool canOcr = CanCaptureOcr();
  std::unique_ptr<IVellumCaptureDialog> dialog = g_captureDialog(this);
  if (!dialog || !dialog->View()) return;
  // The view is reached through the dialog, which lives until this function returns, so
  // DeliverCapture can still read the recognition from it.
  IVellumCaptureView* view = dialog->View();
  view->SetCaptureSettings(settings);
  view->SetCanOcr(canOcr);
  if (dialog->Run() != QDialog::Accepted) return;
  const QString path = view->PhotoPath();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  DeliverCapture(this, view, view->Apply(), settings.formType, path);
}

bool VellumReader::process_captureImageWidget_cameraResult(bool apply, QString path) {
  IVellumCaptureView* view = CaptureView();
  if (!view || !VellumCameraPresent()) return false;
  // The server only has to be configured; its value is not used on this route.
  if (CaptureServerFromSettings(CaptureServerSettings::MainClient).isEmpty()) return false;
  Json::Value root;
  if (!ParseObject(fileParams, &root)) return false;
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  DeliverCapture(this, view, apply, FormTypeOf(fileParams), path);
  // Comes after the delivery, which still reads the recognised fields or text from this view.
  view->ResetCamera();
  return true;
}

void VellumReader::on_captureImageWidget_cameraExited(bool hide, bool apply, QString path) {
  process_captureImageWidget_cameraResult(apply, path);
  // The panel hides when asked to, whether or not a photo was delivered.
  if (hide) SetCapturePanelVisible(false);
}

// isVisibleTo asks about the panel's own setting inside this window, so a shown panel counts even
// while the reader itself is hidden.
bool VellumReader::IsCapturePanelVisible() { return m_captureWidget && m_captureWidget->isVisibleTo(this); }

void VellumReader::SetCapturePanelVisible(bool visible) {
  if (visible && m_captureWidget) {
    m_captureWidget->setVisible(true);
  } else if (visible && g_capturePanel) {
    if (IVellumCaptureView* view = g_capturePanel(this, this)) {
      m_captureView = view;
      m_captureWidget = view->Widget();
      // Connected by text, since the view hands out a plain widget: signal and slot signatures
      // must match exactly, and a mismatch shows only at run time.
      connect(m_captureWidget, SIGNAL(cameraExited(bool, bool, QString)), this,
              SLOT(on_captureImageWidget_cameraExited(bool, bool, QString)));
      m_splitter->addWidget(m_captureWidget);
      m_splitter->setStretchFactor(1, 1);
      m_captureWidget->setVisible(true);
      UpdateCaptureSettings();
    }
  } else if (!visible && m_captureWidget) {
    m_captureWidget->setVisible(false);
  }
  // Raised on each call, even if nothing appeared because no factory is registered or it returned
  // null.
  RaiseLayoutChanged();
}

void VellumReader::UpdateCaptureSettings() {
  // The auto-fill thread asks too: the panel is the GUI thread's.
  if (QThread::currentThread() != thread()) {
    // The window is the context object, so the queued call runs on its thread and is dropped if
    // the window is destroyed first.
    QMetaObject::invokeMethod(this, [this]() { UpdateCaptureSettings(); }, Qt::QueuedConnection);
    return;
  }
  IVellumCaptureView* view = CaptureView();
  if (!view) return;
  const QString server = CaptureServerFromSettings(CaptureServerSettings::RunningProgram);
  if (server.isEmpty()) return;
  VellumCaptureSettings settings;
  if (!ReadCaptureSettings(server, fileParams, &settings)) return;
  view->SetCaptureSettings(settings);
  view->SetCanOcr(CanCaptureOcr());
  view->ResetCamera();
}
