// The handwriting dialog: a pen pad shaped like the form field (scaled up so
// there is room to write), "Clear", "Complete" and "Cancel", and the
// fingerprint reader's messages and images while it is open.
// RF_GetHandwriting runs it and returns the writing as a bitmap.
#pragma once

#include <QImage>
#include <QThread>
#include <atomic>

#include "engine/base/vl_geometry.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CRF_PSIWidget;
class CRF_Seal;
class QLabel;
class QPushButton;
class vl_dib;

// The fingerprint monitor as the dialogs see it: a thread that polls its
// stop request (every 50 ms at most, also between device calls) and reports
// through its signals, which reach the dialogs queued. fingerMatched names
// the seal whose fingerprint matched (the signing dialogs sign with it).
class RF_FingerMonitor : public QThread {
  Q_OBJECT
 public:
  using QThread::QThread;
  void RequestStop() { stopRequested = true; }
  void ClearStop() { stopRequested = false; }
  bool StopRequested() const { return stopRequested; }

 signals:
  void showMessage(const QString& text);
  void showImage(const QImage& image);
  void fingerMatched(CRF_Seal* seal);

 private:
  std::atomic<bool> stopRequested{false};
};

// Makes the monitor of a dialog; installed by the fingerprint layer at
// start-up. Without one the dialog runs no monitor.
using RF_FingerMonitorFactory = RF_FingerMonitor* (*)(CRF_Reader* reader);
void RF_SetFingerMonitorFactory(RF_FingerMonitorFactory factory);
// The installed factory, null when none.
RF_FingerMonitorFactory RF_GetFingerMonitorFactory();

// The pad geometry for a field rectangle (field units), the screen factors
// kx, ky (logical DPI / 96 x the application's scale) and the primary
// screen's available size.
struct RF_HandwritingGeometry {
  int padWidth = 0;
  int padHeight = 0;
  float scaleRatio = 0;  // pad pixels per field unit
  int penWidth = 0;      // at least 1
};
RF_HandwritingGeometry RF_ComputeHandwritingGeometry(const vl_float_rect& field, double kx, double ky,
                                                     int availableWidth, int availableHeight);

class RF_HandwrittingDlg : public CMW_Dialog {
  Q_OBJECT
 public:
  RF_HandwrittingDlg(CRF_Reader* reader, bool ruled, const vl_dib* background, QWidget* parent,
                     const vl_float_rect& field, float lineSpacing);
  ~RF_HandwrittingDlg() override;

  CRF_PSIWidget* pad() const { return padWidget; }
  float scaleRatio() const { return ratio; }
  QLabel* messageLabel() const { return label; }
  QPushButton* clearButton() const { return clear; }
  RF_FingerMonitor* monitor() const { return fingerMonitor; }

  // How long the destructor waits for the monitor to stop.
  static constexpr unsigned long kMonitorStopWaitMs = 2000;

 public slots:
  void clear_pressed();
  void complete_pressed();
  void cancel_pressed();
  void showMessage(const QString& text);
  void showImage(const QImage& image);

 private:
  CRF_PSIWidget* padWidget = nullptr;
  float ratio = 1.0f;
  QLabel* label = nullptr;
  QPushButton* clear = nullptr;
  RF_FingerMonitor* fingerMonitor = nullptr;
};

// Runs the dialog. Accepted with ink: a copy of the pad's bitmap (caller
// owns, vl_delete), 24-bit RGB on white when flatten, else 32-bit ARGB;
// both resolutions = scale ratio x 72. Accepted without ink: null, and
// *cleared = 1 when a background was given and the user cleared it.
// Cancelled: null, flags untouched.
[[nodiscard]] vl_dib* RF_GetHandwriting(CRF_Reader* reader, QWidget* parent, const vl_float_rect& field, bool ruled,
                                        bool flatten, const vl_dib* background, int* cleared, float* resolutionX,
                                        float* resolutionY, float lineSpacing);
