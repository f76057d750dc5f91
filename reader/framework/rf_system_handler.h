// The platform services the interactive layers (field windows, form filler,
// scripts, annotation and signature tools) use instead of the windowing
// system: repaint, clipboard, coordinate mapping, cursors, beep, popup menus,
// timers and the local time. One per reader (CRF_Reader::GetSystemHandler).
// Slot order is declaration order. GUI thread only.
#pragma once

#include <cstdint>

#include <QString>

#include "engine/base/vl_widestring.h"

class QWidget;
class CRF_Reader;

// An opaque popup-menu description made by CreatePopupMenu.
struct RF_PopupMenu;

// Called on the GUI thread with the timer's id.
using RF_TimerCallback = void (*)(int32_t timerId);

struct RF_SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

class IRF_SystemHandler {
 public:
  virtual ~IRF_SystemHandler() = default;
  // The reader the handler serves.
  virtual CRF_Reader* GetWidget() = 0;
  // Repaints [left, right) x [top, bottom) of the widget.
  virtual void Invalidate(QWidget* widget, int left, int top, int right, int bottom) = 0;
  // Null for an empty clipboard text.
  virtual vl_widestring GetClipboardText(QWidget* widget) = 0;
  virtual int SetClipboardText(QWidget* widget, const vl_widestring& text) = 0;
  virtual void ClientToScreen(QWidget* widget, int& x, int& y) = 0;
  virtual void ScreenToClient(QWidget* widget, int& x, int& y) = 0;
  // Cursor kinds: 1 open hand, 2 closed hand, 4 I-beam, 6 cross, 8 pointing
  // hand, 9 to 13 the size cursors; any other the arrow.
  virtual void SetCursor(int kind) = 0;
  // The display counter after the change; the cursor hides below 0.
  virtual int ShowCursor(bool show) = 0;
  virtual int Beep(int type) = 0;
  virtual RF_PopupMenu* CreatePopupMenu() = 0;
  // Id 0 is a separator; false for a null menu or a negative id.
  virtual bool AppendMenuItem(RF_PopupMenu* menu, int32_t id, const vl_widestring& text) = 0;
  virtual bool EnableMenuItem(RF_PopupMenu* menu, int32_t id, bool enable) = 0;
  // The chosen item's id, 0 when none (or for a null menu).
  virtual int32_t TrackPopupMenu(RF_PopupMenu* menu, int x, int y, QWidget* widget) = 0;
  virtual void DestroyMenu(RF_PopupMenu* menu) = 0;
  // A timer id (never 0), or 0 on failure.
  virtual int32_t SetTimer(int32_t intervalMs, RF_TimerCallback callback) = 0;
  virtual void KillTimer(int32_t timerId) = 0;
  virtual RF_SystemTime GetLocalTime() = 0;
};

// The reader core's own modal dialogs: the warning box and the save-file
// question of the document and action code. The widget layer, which sits
// above the core, shows them the host-aware way and fills this table at
// start-up (RF_InstallSystemHandler); without it a warning is only logged
// and no file name is given.
struct RF_CoreDialogs {
  void (*warning)(CRF_Reader* reader, const QString& title, const QString& text) = nullptr;
  // start: the folder and proposed name the box opens with.
  QString (*saveFileName)(CRF_Reader* reader, const QString& caption, const QString& start,
                          const QString& filter) = nullptr;
};
void RF_SetCoreDialogs(const RF_CoreDialogs& dialogs);
const RF_CoreDialogs& RF_GetCoreDialogs();
// A warning through the table (logged when nothing is installed).
void RF_CoreWarning(CRF_Reader* reader, const QString& title, const QString& text);
