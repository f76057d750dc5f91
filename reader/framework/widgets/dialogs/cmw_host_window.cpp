/*
 * Disables the top-level window around a reader's host for a dialog and enables it again
 * afterwards. The lock asks the current layer for the host, climbs to its root and switches that
 * root, remembering whether it did the disabling itself. The layer pointer is shared by the whole
 * process and fetched on each lock and unlock, so a swap in between sends the unlock to the new
 * layer.
 */
#include "reader/framework/widgets/dialogs/cmw_host_window.h"

#include <QWidget>

#include "reader/framework/app/rf_log.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/system/cmw_message_box.h"

namespace {

// Qt widgets are disabled and enabled as widgets; a window id that no widget
// of this process owns is a foreign window, which Linux gives us no right to
// disable.
class QtHostWindows final : public IMW_HostWindows {
 public:
  quintptr HostWindowOf(CRF_Reader* reader) override {
    if (!RF_GetHostWindow(reader)) return 0;
    // winId creates a native handle when the widget has none yet, and the other methods find the
    // widget again by that id.
    return static_cast<quintptr>(reader->mainWidget->winId());
  }
  quintptr GetRootAncestor(quintptr window) override {
    QWidget* widget = QWidget::find(static_cast<WId>(window));
    if (!widget) return window;
    return static_cast<quintptr>(widget->window()->winId());
  }
  void EnableWindow(quintptr window, bool enable) override {
    if (QWidget* widget = QWidget::find(static_cast<WId>(window))) {
      widget->setEnabled(enable);
      return;
    }
    RF_WriteLog(RF_LOG_MAIN, "CMW_Dialog: foreign host window 0x%08x left as it is",
                static_cast<unsigned int>(window));
  }
  bool IsWindowEnabled(quintptr window) override {
    const QWidget* widget = QWidget::find(static_cast<WId>(window));
    // A foreign window counts as enabled, so Unlock does not try to enable it.
    return !widget || widget->isEnabled();
  }
};

QtHostWindows g_qtLayer;
IMW_HostWindows* g_layer = nullptr;

unsigned int Low32(quintptr handle) { return static_cast<unsigned int>(handle); }

}  // namespace

IMW_HostWindows* CMW_GetHostWindows() { return g_layer ? g_layer : &g_qtLayer; }
void CMW_SetHostWindows(IMW_HostWindows* layer) { g_layer = layer; }

void CMW_HostLock::Lock(CRF_Reader* lockReader, const char* className, QWidget* self) {
  reader = lockReader;
  IMW_HostWindows* layer = CMW_GetHostWindows();
  const quintptr host = reader ? layer->HostWindowOf(reader) : 0;
  if (host) {
    const quintptr ancestor = layer->GetRootAncestor(host);
    RF_WriteLog(RF_LOG_MAIN, "%s::EnableWindow(activex_win_id:0x%08x, ancestor_hwnd:0x%08x)", className, Low32(host),
                Low32(ancestor));
    layer->EnableWindow(ancestor, false);
    ownsDisable = true;
    // A dialog parented inside the host would be disabled with it; a window
    // of its own stays usable.
    if (self && self->isWindow()) self->setEnabled(true);
  }
  // This runs without a host window too: a widget that grabbed the mouse would go on taking the
  // events meant for the dialog.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (self) self->setFocus();
}

void CMW_HostLock::OnDeactivate() { Unlock(false); }

void CMW_HostLock::Release() { Unlock(true); }

void CMW_HostLock::Unlock(bool onlyOwn) {
  // A lock that never got a reader does nothing. After a deactivation ownsDisable is false, so the
  // later hide or destruction stops here.
  if (!reader || (onlyOwn && !ownsDisable)) return;
  IMW_HostWindows* layer = CMW_GetHostWindows();
  // The host is looked up afresh instead of being kept from Lock, so the reader must still be
  // alive at this point.
  const quintptr host = layer->HostWindowOf(reader);
  if (!host) return;
  const quintptr ancestor = layer->GetRootAncestor(host);
  RF_WriteLog(RF_LOG_MAIN, "CMW_Dialog::DisableEnableWindow(activex_win_id:0x%08x, ancestor_hwnd:0x%08x)", Low32(host),
              Low32(ancestor));
  if (!layer->IsWindowEnabled(ancestor)) layer->EnableWindow(ancestor, true);
  ownsDisable = false;
}
