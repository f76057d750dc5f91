// Where the later parts of the client plug into the shell: the web page
// class, the settings, about and photo dialogs, the download list, the update
// flow, the capture dialogs and the screen size.
// Every member may stay empty; the shell then does the plain thing named at
// each member.
#pragma once

#include <functional>

class QObject;
class QSize;
class QString;
class QThread;
class QWebEngineDownloadItem;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;
class ZORBrowserWindow;

struct CorvidHooks {
  // The page of every view; empty: a QWebEnginePage on the profile.
  std::function<QWebEnginePage*(QWebEngineProfile* profile, QObject* parent)> createPage;
  // The modal system settings dialog; QDialog::Accepted when the user saved.
  // Empty: rejected (nothing changes).
  std::function<int(ZORBrowserWindow* window)> settingsDialog;
  // The modal advanced settings dialog; QDialog::Accepted when saved.
  std::function<int(ZORBrowserWindow* window)> advancedSettingsDialog;
  std::function<void(ZORBrowserWindow* window)> aboutBox;
  std::function<void(ZORBrowserWindow* window)> takePhoto;
  // The update check (silent or on request) and the stop of its threads.
  std::function<void(ZORBrowserWindow* window, bool silent)> checkForUpdate;
  std::function<void(ZORBrowserWindow* window)> stopUpdateThreads;
  // The download list window (top-level, owned by Corvid) and its handler.
  std::function<QWidget*()> createDownloadList;
  std::function<void(QWidget* downloadList, QWebEngineDownloadItem* download)> downloadRequested;
  // A modal capture (kind 0 photo, 1 video, 2 audio): true when the user
  // accepted; the captured file, if any, in *file either way. Empty: the
  // capture library's photo, video and audio dialogs.
  std::function<bool(ZORBrowserWindow* window, int kind, QString* file)> capture;
  // The primary screen's available size; empty: the screen's.
  std::function<QSize()> availableScreenSize;
};

CorvidHooks& Corvid_Hooks();

// A document the window saves and closes when it closes (the reader and the
// office document controls).
class IZOR_DocumentControl {
 public:
  virtual ~IZOR_DocumentControl() = default;
  virtual bool IsModified() const = 0;
  virtual void Save() = 0;
  virtual void CloseDocument() = 0;
};
