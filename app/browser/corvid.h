// The browser client's application object: configures the default web
// profile (cache and storage folder, user agent), owns the download list
// window and the crash-log upload thread, keeps the open browser windows and
// clears the browser cache when the client runs with "disable-cache".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebEnginePage>

#include <memory>
#include <vector>

class QAction;
class QThread;
class QWebEngineProfile;
class QWidget;
class ZORBrowserWindow;

class Corvid : public QObject {
  Q_OBJECT

 public:
  // arguments: the command line the option "disable-cache" is read from.
  explicit Corvid(const QStringList& arguments);
  Corvid();
  ~Corvid() override;

  bool DisableCache() const { return m_disableCache; }
  // True once per process, for the first failed time synchronisation: the
  // tip is shown then and not for every later page load.
  bool FirstTimeSyncFailure() {
    const bool first = !m_timeSyncFailureShown;
    m_timeSyncFailureShown = true;
    return first;
  }
  const std::vector<ZORBrowserWindow*>& Windows() const { return m_windows; }
  // Appends the window and drops it from the list when it is destroyed.
  void AddWindow(ZORBrowserWindow* window);
  // Closes every window except the one to spare (none when null).
  void CloseAllWindows(ZORBrowserWindow* spare);
  QWidget* DownloadManagerWidget() const { return m_downloadManagerWidget.get(); }
  QThread* CrashLogUploadThread() const { return m_crashLogUploadThread; }

  // Sets text and tooltip of an action for one of the page's standard
  // operations (back, forward, stop, reload, inspect element, save page,
  // view source) to its text in this class's translation context; any other
  // operation, or no action, is left as it is.
  static void RetranslateWebAction(QAction* action, QWebEnginePage::WebAction webAction);
  // Whether the browser window gives the page's standard actions these
  // texts (the project-management programs turn it on at start-up).
  static void SetRetranslateWebActions(bool on);
  static bool RetranslatesWebActions();

 private:
  void ConfigureProfile(QWebEngineProfile* profile);
  void StopCrashLogUploadThread();

  bool m_disableCache = false;
  bool m_timeSyncFailureShown = false;
  std::vector<ZORBrowserWindow*> m_windows;  // not owned
  std::unique_ptr<QWidget> m_downloadManagerWidget;
  QThread* m_crashLogUploadThread = nullptr;  // child of this
};

// Clears the default profile's HTTP cache and removes RF_GetBrowserDataDir.
void ClearBrowserCache();

// The profile's agent, a space when it is not empty, then
// "<program>/1.0 (<system version>)".
QString CorvidUserAgent(const QString& currentAgent, const QString& systemVersion,
                        const QString& program = QStringLiteral("Corvid"));
