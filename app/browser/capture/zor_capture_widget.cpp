/*
 * Shows the QML photo and video screens in widgets and modal dialogs and hands what they capture
 * to the reader window or the page object. A screen calls its widget through the context property
 * "ocr_provider" and ends with its own cameraExited signal; the widget then stores the path and
 * emits a signal of its own, on which the dialog accepts. Paths handed out by newCaptureFile stay
 * in the list files until they are taken or removed, and the base destructor deletes the rest.
 * Recognition needs the server and project members filled first, and its results last until the
 * next request or clear.
 */
#include "app/browser/capture/zor_capture_widget.h"

#include <QCameraInfo>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QQmlContext>
#include <QQuickItem>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "app/browser/capture/zor_capture_files.h"
#include "app/browser/capture/zor_capture_resources_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/imaging/rf_document_crop.h"
#include "reader/framework/app/rf_environment.h"

// Outside any namespace, as the resource macro needs.
static void InitCaptureResources() { Q_INIT_RESOURCE(capture); }

// The static's initialiser runs on the first call only, so every later widget passes through
// without registering again.
void ZOR_InitCaptureResources() {
  static const bool done = [] {
    InitCaptureResources();
    return true;
  }();
  (void)done;
}

namespace {

// The QML function is looked up by name at run time. A screen that did not load is null and the
// call does nothing.
void CallScreen(QQuickItem* screen, const char* function) {
  if (screen) QMetaObject::invokeMethod(screen, function);
}

}  // namespace

ZORCaptureWidgetBase::ZORCaptureWidgetBase(const char* screenUrl, const char* typeName, QWidget* parent)
    : QQuickWidget(parent) {
  // Must precede setSource: the "qrc:" address of the screen resolves only when the resources are
  // registered.
  ZOR_InitCaptureResources();
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setResizeMode(QQuickWidget::SizeRootObjectToView);
  qRegisterMetaType<ZORCaptureWidgetBase*>(typeName);
  // Published before the screen loads: its bindings call the provider at once.
  rootContext()->setContextProperty(QStringLiteral("ocr_provider"), this);
  setSource(QUrl(QString::fromLatin1(screenUrl)));
  // After a load error the widget lives on without a root item, which is why users of Screen()
  // test it for null.
  if (status() == QQuickWidget::Error) {
    for (const QQmlError& error : errors()) qWarning().noquote() << error.toString();
  }
}

// The derived destructors have run by now and told the screen to stop its camera, so that request
// comes before the deletion of the files.
ZORCaptureWidgetBase::~ZORCaptureWidgetBase() {
  // Nothing captured outlives its screen unless a caller took it.
  for (const QString& path : files) ZOR_RemoveCaptureFile(path);
}

QQuickItem* ZORCaptureWidgetBase::Screen() const { return rootObject(); }

void ZORCaptureWidgetBase::stopScreen() { CallScreen(Screen(), "stopCamera"); }

// The path leaves the list before the file is read and deleted, so the destructor does not handle
// it a second time. capturedPath itself stays set.
QByteArray ZORCaptureWidgetBase::TakeCapturedFile() {
  if (capturedPath.isEmpty()) return QByteArray();
  const QString path = capturedPath;
  files.removeAll(path);
  return ZOR_TakeCaptureFile(path);
}

ZOR_OcrRequest ZORCaptureWidgetBase::Request() const {
  ZOR_OcrRequest request;
  request.projectId = projectId;
  request.tcId = tcId;
  request.rzbh = rzbhValue;
  request.formType = formType;
  return request;
}

// Returns one string for both outcomes: the reply's HTML, or the translated failure text followed
// by the reason. A server message "busy" gives "OCR recognization failed:busy" when untranslated.
// On failure ocrText and ocrFields are not touched; both callers have cleared them before, so they
// stay empty. Only the file name of path is sent, not its folder.
QString ZORCaptureWidgetBase::RunOcr(const QByteArray& bytes, const QString& path) {
  ZOR_OcrResult result;
  if (ZOR_OCRImageFile(server, ZOR_OcrRequestData(Request()), QFileInfo(path).fileName(), bytes, &result) != 0) {
    const QString message = result.message.isEmpty() ? QCoreApplication::translate("ZORCaptureImageWidget", "Network error.")
                                                      : result.message;
    return QCoreApplication::translate("ZORCaptureImageWidget", "OCR recognization failed:") + message;
  }
  ocrText = result.text;
  ocrFields = result.fields;
  qDebug().noquote() << "ocr_text_result:" << ocrText;
  qDebug().noquote() << "ocr_ls_result count:" << ocrFields.size();
  qDebug().noquote() << result.html;
  return result.html;
}

// Clears first, so that an unreadable or empty file cannot leave the previous picture's results
// behind. In that case the server is not asked and the result is empty.
QString ZORCaptureWidgetBase::ocrImageFile(const QString& path) {
  clearOCRCache();
  const QByteArray bytes = RF_ReadFile(path);
  if (bytes.isEmpty()) return QString();
  return RunOcr(bytes, path);
}

// The crop is sent from memory under the file name of path. An unreadable picture or a selection
// beside it returns an empty string without a request.
QString ZORCaptureWidgetBase::ocrImageFileByRectangle(const QString& path, const QRectF& clientRect,
                                                      const QRectF& selectedRect) {
  clearOCRCache();
  QByteArray jpeg;
  if (!CropImageToSelection(path, clientRect, selectedRect, &jpeg) || jpeg.isEmpty()) return QString();
  return RunOcr(jpeg, path);
}

void ZORCaptureWidgetBase::clearOCRCache() {
  ocrText.clear();
  ocrFields.clear();
}

void ZORCaptureWidgetBase::removeImageTransformation(const QString& path) { ZOR_RemoveImageTransformation(path); }
// A quarter turn to the left is passed as 360 - 90 = 270 degrees, so both buttons share one
// function.
void ZORCaptureWidgetBase::rotateImageLeft(const QString& path) { ZOR_RotateImage(path, 270); }
void ZORCaptureWidgetBase::rotateImageRight(const QString& path) { ZOR_RotateImage(path, 90); }

QString ZORCaptureWidgetBase::toFileUrlPath(const QString& path) {
  return QUrl::fromLocalFile(path).toString();
}

void ZORCaptureWidgetBase::removeImageFile(const QString& path) {
  if (path.isEmpty()) return;
  ZOR_RemoveCaptureFile(path);
  files.removeAll(path);
}

// metaObject() is virtual, so the translation context is the class of the actual widget, photo or
// video, and each needs its own entry for this text.
QString ZORCaptureWidgetBase::ocrWaitMessage() {
  return QCoreApplication::translate(metaObject()->className(), "Starting OCR process, please wait ...");
}

// The path is listed before the camera writes to it, so an abandoned capture is still deleted with
// the widget. An empty path, meaning no file, is not listed.
QString ZORCaptureWidgetBase::newCaptureFile(const QString& suffix) {
  const QString path = ZOR_NewCaptureFile(suffix);
  if (!path.isEmpty()) files.append(path);
  return path;
}

// Being listed means being deleted by the destructor, so only paths that ZOR_IsCaptureFile accepts
// are added, and each just once.
void ZORCaptureWidgetBase::protectCaptureFile(const QString& path) {
  ZOR_ProtectCaptureFile(path);
  // A recorder may have chosen its own name in the folder.
  if (ZOR_IsCaptureFile(path) && !files.contains(path)) files.append(path);
}

QString ZORCaptureWidgetBase::localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

// A QSettings without arguments uses the application's own organisation and name. An id that was
// never saved reads as empty.
QString ZORCaptureWidgetBase::savedDeviceId() { return QSettings().value(QStringLiteral("device_id")).toString(); }

void ZORCaptureWidgetBase::saveDeviceId(const QString& id) { QSettings().setValue(QStringLiteral("device_id"), id); }

// ---- photo -------------------------------------------------------------------

ZORCaptureImageWidget::ZORCaptureImageWidget(QWidget* parent)
    : ZORCaptureWidgetBase("qrc:///qml/photo_capture.qml", "ZORCaptureImageWidget*", parent) {
  // The signal is declared in QML and unknown to the compiler, so the connection is made by text.
  // The argument types must match on both sides; a mismatch shows only as a run-time warning.
  if (QQuickItem* screen = Screen()) {
    connect(screen, SIGNAL(cameraExited(bool, bool, QString, bool, QRectF, QRectF)), this,
            SLOT(onCameraExited(bool, bool, QString, bool, QRectF, QRectF)));
  }
}

ZORCaptureImageWidget::~ZORCaptureImageWidget() {
  stopScreen();
  clearOCRCache();
}

void ZORCaptureImageWidget::resetScreen() { CallScreen(Screen(), "resetCamera"); }

void ZORCaptureImageWidget::autoCropImage(const QString& path) {
  if (path.isEmpty()) return;
  RF_AutoCropDocumentImage(std::string(QFile::encodeName(path).constData()));
}

void ZORCaptureImageWidget::SetCaptureSettings(const VellumCaptureSettings& settings) {
  server = settings.server;
  userId = settings.userId;
  projectId = settings.projectId;
  tcId = settings.tcId;
  rzbhValue = settings.rzbh;
  formType = settings.formType;
}

void ZORCaptureImageWidget::SetCanOcr(bool canOcr) {
  if (QQuickItem* screen = Screen()) screen->setProperty("can_ocr", canOcr);
}

// With isClip the crop replaces the picture at path, so receivers get the same path with the
// clipped content. If cropping, decoding or writing fails, nothing is stored or emitted and a
// surrounding dialog stays open.
void ZORCaptureImageWidget::onCameraExited(bool isCancel, bool forOcrFlag, QString path, bool isClip,
                                           QRectF clientRect, QRectF selectedRect) {
  qDebug().noquote() << "ZORCaptureImageWidget::onCameraExited(" << path << ")";
  if (isClip && !path.isEmpty()) {
    QByteArray jpeg;
    QImage crop;
    if (!CropImageToSelection(path, clientRect, selectedRect, &jpeg) || !crop.loadFromData(jpeg, "JPG")) return;
    if (!ZOR_WriteImageFile(crop, path)) return;
  }
  // Stored before the signal, so that a receiver calling Apply() or PhotoPath() in its slot sees
  // the new values.
  forOcr = forOcrFlag;
  capturedPath = path;
  emit cameraExited(isCancel, forOcrFlag, path);
}

ZORCaptureImageDialog::ZORCaptureImageDialog(QWidget* parent) : CMW_Dialog(nullptr, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  widget = new ZORCaptureImageWidget(this);
  layout->addWidget(widget);
  connect(widget, &ZORCaptureImageWidget::cameraExited, this, &ZORCaptureImageDialog::onCameraExited);
}

// A cancelled screen accepts too: the flags are ignored here and the outcome is read from the
// widget.
void ZORCaptureImageDialog::onCameraExited(bool, bool, QString) { accept(); }

int ZORCaptureImageDialog::Run() {
  setWindowState(windowState() | Qt::WindowMaximized);
  return exec();
}

// ---- video -------------------------------------------------------------------

ZORCaptureVideoWidget::ZORCaptureVideoWidget(QWidget* parent)
    : ZORCaptureWidgetBase("qrc:///qml/video_capture.qml", "ZORCaptureVideoWidget*", parent) {
  if (QQuickItem* screen = Screen())
    connect(screen, SIGNAL(cameraExited(bool, QString)), this, SLOT(onCameraExited(bool, QString)));
}

ZORCaptureVideoWidget::~ZORCaptureVideoWidget() {
  stopScreen();
  clearOCRCache();
}

// The path must be stored before the signal, because the signal ends the dialog's exec() and
// TakeCapture then reads it.
void ZORCaptureVideoWidget::onCameraExited(bool isCancel, QString path) {
  qDebug().noquote() << "ZORCaptureImageWidget::onCameraExited(" << path << ")";
  capturedPath = path;
  emit cameraExited(isCancel, path);
}

ZORCaptureVideoDialog::ZORCaptureVideoDialog(QWidget* parent) : CMW_Dialog(nullptr, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  widget = new ZORCaptureVideoWidget(this);
  layout->addWidget(widget);
  connect(widget, &ZORCaptureVideoWidget::cameraExited, this, &ZORCaptureVideoDialog::onCameraExited);
}

void ZORCaptureVideoDialog::onCameraExited(bool, QString) { accept(); }

// ---- the page object's calls ---------------------------------------------------

namespace {

// Serves both dialogs, as each offers captureWidget(). The dialog lives on the stack, so its
// widget and leftover files go when this returns. Captured bytes "abc" come back as "YWJj"; no
// capture gives an empty string.
template <class Dialog>
QString TakeCapture(QWidget* parent) {
  Dialog dialog(parent);
  if (QQuickItem* screen = dialog.captureWidget()->Screen()) screen->setProperty("can_ocr", false);
  // Shown by exec, so that it is modal; maximised when it appears.
  dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
  const int result = dialog.exec();
  // Taking deletes the file; a refused capture is deleted with the dialog.
  const QByteArray bytes = dialog.captureWidget()->TakeCapturedFile();
  if (result != QDialog::Accepted) return QString();
  return QString::fromLatin1(bytes.toBase64());
}

}  // namespace

QString ZOR_TakePhoto(QWidget* parent) { return TakeCapture<ZORCaptureImageDialog>(parent); }
QString ZOR_TakeVideo(QWidget* parent) { return TakeCapture<ZORCaptureVideoDialog>(parent); }

IVellumCaptureView* ZOR_CreateCaptureScreen(QWidget* parent) { return new ZORCaptureImageWidget(parent); }

namespace {

// Adapts the creation function to the factory's signature; the reader is not needed.
IVellumCaptureView* MakeCapturePanel(VellumReader*, QWidget* parent) { return ZOR_CreateCaptureScreen(parent); }

std::unique_ptr<IVellumCaptureDialog> MakeCaptureDialog(VellumReader* reader) {
  return std::make_unique<ZORCaptureImageDialog>(reader);
}

bool SystemHasCamera() { return !QCameraInfo::availableCameras().isEmpty(); }

}  // namespace

// Hands over function pointers only: no widget is created and no camera is looked up until one of
// them is called.
void ZOR_InstallReaderCapture() {
  VellumSetCapturePanelFactory(&MakeCapturePanel);
  VellumSetCaptureDialogFactory(&MakeCaptureDialog);
  VellumSetCameraProbe(&SystemHasCamera);
}
