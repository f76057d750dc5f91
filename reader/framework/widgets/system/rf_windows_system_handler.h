// The reader's platform system handler. CRF_SystemHandler implements the
// operations over Qt widgets; CRF_WindowsSystemHandler (the name the reader
// knows it by) adds the timers, here over a process-wide table of Qt timers
// on the GUI thread. Register the factory with RF_InstallSystemHandler() at
// start-up.
#pragma once

#include <QCursor>
#include <QList>
#include <QSize>
#include <QString>

#include "reader/framework/rf_system_handler.h"

struct RF_PopupMenu {
  struct MenuItem {
    int32_t id = 0;  // 0: separator
    int enabled = 1;
    QString text;
  };
  CRF_Reader* reader = nullptr;
  QList<MenuItem> items;
};

class CRF_SystemHandler : public IRF_SystemHandler {
 public:
  CRF_SystemHandler(CRF_Reader* reader, const QCursor& openHand, const QCursor& closedHand)
      : reader(reader), openHandCursor(openHand), closedHandCursor(closedHand) {}

  CRF_Reader* GetWidget() override { return reader; }
  void Invalidate(QWidget* widget, int left, int top, int right, int bottom) override;
  vl_widestring GetClipboardText(QWidget* widget) override;
  int SetClipboardText(QWidget* widget, const vl_widestring& text) override;
  void ClientToScreen(QWidget* widget, int& x, int& y) override;
  void ScreenToClient(QWidget* widget, int& x, int& y) override;
  void SetCursor(int kind) override;
  int ShowCursor(bool show) override;
  int Beep(int type) override;
  RF_PopupMenu* CreatePopupMenu() override;
  bool AppendMenuItem(RF_PopupMenu* menu, int32_t id, const vl_widestring& text) override;
  bool EnableMenuItem(RF_PopupMenu* menu, int32_t id, bool enable) override;
  int32_t TrackPopupMenu(RF_PopupMenu* menu, int x, int y, QWidget* widget) override;
  void DestroyMenu(RF_PopupMenu* menu) override;
  RF_SystemTime GetLocalTime() override;

 protected:
  CRF_Reader* reader = nullptr;
  QCursor openHandCursor;
  QCursor closedHandCursor;
};

class CRF_WindowsSystemHandler : public CRF_SystemHandler {
 public:
  using CRF_SystemHandler::CRF_SystemHandler;
  int32_t SetTimer(int32_t intervalMs, RF_TimerCallback callback) override;
  void KillTimer(int32_t timerId) override;
};

// Makes readers create a CRF_WindowsSystemHandler on first use, and the
// reader core show its dialogs through the host-aware boxes.
void RF_InstallSystemHandler();

// Sizes and places on high-resolution screens: factors (logical DPI / 96) x
// the application's scales, results rounded half away from zero.
QSize RF_ScaleSizeByDpi(const QSize& size);
QSize RF_ScaleSizeByDpiFor(const QSize& size, double dpiX, double dpiY, double scaleX, double scaleY);
void RF_ScaleWidgetByDpi(QWidget* widget);
// In the hosted client only: over its parent (5/11 across, 2/5 down), else
// centred on the primary screen's available area.
void RF_FitWidgetToScreen(QWidget* widget);
