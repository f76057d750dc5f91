// The host lock of the dialog family. A reader hosted in a foreign window
// (a browser page, another program) must not take input behind an open
// dialog: the top-level window of its host is disabled while the dialog is
// up. The window calls go through a small layer so that a test can record
// them; the default layer works on Qt widgets and leaves foreign native
// windows alone (it only logs them).
#pragma once

#include <QtGlobal>

class CRF_Reader;
class QWidget;

class IMW_HostWindows {
 public:
  virtual ~IMW_HostWindows() = default;
  // The native window of the control hosting the reader, 0 for none.
  virtual quintptr HostWindowOf(CRF_Reader* reader) = 0;
  // The root ancestor of a window (itself when it has none).
  virtual quintptr GetRootAncestor(quintptr window) = 0;
  virtual void EnableWindow(quintptr window, bool enable) = 0;
  virtual bool IsWindowEnabled(quintptr window) = 0;
};

// The layer in use; null restores the default one. Not owned.
IMW_HostWindows* CMW_GetHostWindows();
void CMW_SetHostWindows(IMW_HostWindows* layer);

// One dialog's hold on its host window.
class CMW_HostLock {
 public:
  CMW_HostLock() = default;
  CMW_HostLock(const CMW_HostLock&) = delete;
  CMW_HostLock& operator=(const CMW_HostLock&) = delete;

  // Disables the host's root window, logging "<className>::EnableWindow(...)".
  // Nothing for a null reader or a reader without a host window.
  void Lock(CRF_Reader* reader, const char* className, QWidget* self);
  // Deactivation: enables the root window again when it is disabled,
  // whoever disabled it.
  void OnDeactivate();
  // Hide and destruction: enables it when this dialog disabled it and no
  // deactivation has done so yet.
  void Release();

 private:
  void Unlock(bool onlyOwn);

  CRF_Reader* reader = nullptr;
  bool ownsDisable = false;
};
