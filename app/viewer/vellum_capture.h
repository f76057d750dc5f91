// The camera capture the reader window talks to: a small interface of its
// own, which the client's capture library implements (its photo widget and
// dialog) and installs with the three seams below. Without them the window
// has no camera: the camera command and the capture panel do nothing.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

class QWidget;
class VellumReader;

// What a capture view needs for the server's text recognition.
struct VellumCaptureSettings {
  QString server;
  QString userId;
  QString projectId;
  QString tcId;
  QString rzbh;
  int formType = 0;
};

// One capture view: the capture panel beside the documents, or the content
// of the capture dialog. Its widget emits
// cameraExited(bool close, bool apply, QString photoPath) when its screen
// closes.
class IVellumCaptureView {
 public:
  virtual ~IVellumCaptureView() = default;
  virtual QWidget* Widget() = 0;
  virtual void SetCaptureSettings(const VellumCaptureSettings& settings) = 0;
  // The screen's "can_ocr": whether recognition is offered.
  virtual void SetCanOcr(bool canOcr) = 0;
  // After a capture.
  virtual QString OcrText() const = 0;
  virtual QVariantMap OcrFields() const = 0;
  virtual QString PhotoPath() const = 0;
  // Whether the user chose to apply the recognition.
  virtual bool Apply() const = 0;
  // The screen's "resetCamera": back to the live camera.
  virtual void ResetCamera() = 0;
};

// The modal capture dialog holding one view.
class IVellumCaptureDialog {
 public:
  virtual ~IVellumCaptureDialog() = default;
  virtual IVellumCaptureView* View() = 0;
  // Shows the dialog maximised and runs it modally; the QDialog result.
  virtual int Run() = 0;
};

// The capture panel: a view whose widget is a child of parent (the window
// owns it through its widget tree); null when none can be made.
using VellumCapturePanelFactory = IVellumCaptureView* (*)(VellumReader* reader, QWidget* parent);
void VellumSetCapturePanelFactory(VellumCapturePanelFactory factory);
// The capture dialog with the window as parent; null when none can be made.
using VellumCaptureDialogFactory = std::unique_ptr<IVellumCaptureDialog> (*)(VellumReader* reader);
void VellumSetCaptureDialogFactory(VellumCaptureDialogFactory factory);
// Whether the system has a camera; none while no probe is installed.
using VellumCameraProbe = bool (*)();
void VellumSetCameraProbe(VellumCameraProbe probe);
bool VellumCameraPresent();
