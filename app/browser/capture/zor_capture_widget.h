// The photo and video capture screens (QML, "qrc:///qml/") in their widgets
// and dialogs, and the capture calls of the page object.
//
// Every file a screen captures lives in the capture folder
// (zor_capture_files.h). A widget deletes, when it is destroyed, every file
// its screen captured that no caller took with TakeCapturedFile.
#pragma once

#include <QQuickWidget>
#include <QRectF>
#include <QStringList>
#include <QVariantMap>

#include "app/browser/capture/zor_capture_ocr.h"
#include "app/viewer/vellum_capture.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class QQuickItem;

// What both screens call; the members a caller fills and reads.
class ZORCaptureWidgetBase : public QQuickWidget {
  Q_OBJECT
 public:
  ~ZORCaptureWidgetBase() override;

  QString server;
  QString userId;
  QString projectId;
  QString tcId;
  QString rzbhValue;
  int formType = 0;

  QString lastOcrText() const { return ocrText; }
  QVariantMap lastOcrFields() const { return ocrFields; }
  QString capturedImagePath() const { return capturedPath; }
  bool isForOcr() const { return forOcr; }
  // Reads the captured file and deletes it; empty when there is none.
  QByteArray TakeCapturedFile();
  // The screen's root item; null when the screen did not load.
  QQuickItem* Screen() const;
  void stopScreen();

  Q_INVOKABLE QString ocrImageFile(const QString& path);
  Q_INVOKABLE QString ocrImageFileByRectangle(const QString& path, const QRectF& clientRect, const QRectF& selectedRect);
  Q_INVOKABLE void clearOCRCache();
  Q_INVOKABLE void removeImageTransformation(const QString& path);
  Q_INVOKABLE void rotateImageLeft(const QString& path);
  Q_INVOKABLE void rotateImageRight(const QString& path);
  Q_INVOKABLE QString toFileUrlPath(const QString& path);
  Q_INVOKABLE void removeImageFile(const QString& path);
  Q_INVOKABLE QString ocrWaitMessage();
  Q_INVOKABLE bool isIphone() { return false; }
  // The capture folder's side: where the camera writes, and its camera.
  Q_INVOKABLE QString newCaptureFile(const QString& suffix);
  Q_INVOKABLE void protectCaptureFile(const QString& path);
  Q_INVOKABLE QString localPath(const QUrl& url);
  Q_INVOKABLE QString savedDeviceId();
  Q_INVOKABLE void saveDeviceId(const QString& id);

 protected:
  ZORCaptureWidgetBase(const char* screenUrl, const char* typeName, QWidget* parent);
  ZOR_OcrRequest Request() const;
  QString RunOcr(const QByteArray& bytes, const QString& path);

  QString ocrText;
  QVariantMap ocrFields;
  QString capturedPath;
  bool forOcr = false;
  QStringList files;  // every capture file of this screen not yet taken
};

// The reader window's capture view: its settings in, the recognition, the
// photo's path and whether to apply the recognition (the screen closed
// showing it) out.
class ZORCaptureImageWidget : public ZORCaptureWidgetBase, public IVellumCaptureView {
  Q_OBJECT
 public:
  explicit ZORCaptureImageWidget(QWidget* parent = nullptr);
  ~ZORCaptureImageWidget() override;

  void resetScreen();
  Q_INVOKABLE void autoCropImage(const QString& path);

  QWidget* Widget() override { return this; }
  void SetCaptureSettings(const VellumCaptureSettings& settings) override;
  void SetCanOcr(bool canOcr) override;
  QString OcrText() const override { return ocrText; }
  QVariantMap OcrFields() const override { return ocrFields; }
  QString PhotoPath() const override { return capturedPath; }
  bool Apply() const override { return forOcr; }
  void ResetCamera() override { resetScreen(); }

 signals:
  void cameraExited(bool isCancel, bool forOcr, QString path);

 public slots:
  void onCameraExited(bool isCancel, bool forOcr, QString path, bool isClip, QRectF clientRect, QRectF selectedRect);
};

class ZORCaptureImageDialog : public CMW_Dialog, public IVellumCaptureDialog {
  Q_OBJECT
 public:
  explicit ZORCaptureImageDialog(QWidget* parent = nullptr);
  ZORCaptureImageWidget* captureWidget() const { return widget; }

  IVellumCaptureView* View() override { return widget; }
  // Maximised and modal.
  int Run() override;

 public slots:
  void onCameraExited(bool isCancel, bool forOcr, QString path);

 private:
  ZORCaptureImageWidget* widget = nullptr;
};

class ZORCaptureVideoWidget : public ZORCaptureWidgetBase {
  Q_OBJECT
 public:
  explicit ZORCaptureVideoWidget(QWidget* parent = nullptr);
  ~ZORCaptureVideoWidget() override;

 signals:
  void cameraExited(bool isCancel, QString path);

 public slots:
  void onCameraExited(bool isCancel, QString path);
};

class ZORCaptureVideoDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  explicit ZORCaptureVideoDialog(QWidget* parent = nullptr);
  ZORCaptureVideoWidget* captureWidget() const { return widget; }

 public slots:
  void onCameraExited(bool isCancel, QString path);

 private:
  ZORCaptureVideoWidget* widget = nullptr;
};

// The page object's capture calls: a modal, maximised dialog with text
// recognition not offered; after acceptance the captured file's bytes in
// Base64 (the file deleted), otherwise "" and no file left behind.
QString ZOR_TakePhoto(QWidget* parent);
QString ZOR_TakeVideo(QWidget* parent);

// The reader window's capture panel: a photo widget, child of parent.
IVellumCaptureView* ZOR_CreateCaptureScreen(QWidget* parent);
// Installs the photo widget, the photo dialog and the system's camera list
// (Qt Multimedia) as the reader window's capture; once, at program start.
void ZOR_InstallReaderCapture();
