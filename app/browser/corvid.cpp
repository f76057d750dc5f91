/*
 * Prepares the default web profile for the client and winds everything down at exit. Construction
 * creates the download list window through its hook, reads the command line, clears the cache if
 * asked, configures the profile and starts the upload thread, in that order. The destructor stops
 * the thread first, then closes the windows and, with the cache disabled, removes the browser
 * folder. Downloads are passed from the profile to a hook together with the list window.
 */
#include "app/browser/corvid.h"

#include <QAction>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWebEngineProfile>
#include <QWidget>

#include <algorithm>

#include "app/browser/corvid_hooks.h"
#include "app/browser/corvid_program.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_crash_log_upload_thread.h"
#include "reader/framework/app/rf_environment.h"

QString CorvidUserAgent(const QString& currentAgent, const QString& systemVersion, const QString& program) {
  QString agent = currentAgent;
  if (!agent.isEmpty()) agent += QLatin1Char(' ');
  return agent + QStringLiteral("%1/1.0 (%2)").arg(program, systemVersion);
}

namespace {

// Shared by the whole process rather than kept per object; off until switched on.
bool retranslateWebActions = false;

void RemoveBrowserDataFolder() {
  const QString folder = RF_GetBrowserDataDir();
  // The folder sits below the data folder: without one there is nothing to remove.
  if (folder == QStringLiteral("/browser")) return;
  if (QDir(folder).exists()) RF_RemoveDirectory(folder);
}

}  // namespace

void ClearBrowserCache() {
  // Before the profile uses the folder its cache holds nothing of ours.
  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  if (profile && profile->cachePath() == RF_GetBrowserDataDir()) profile->clearHttpCache();
  RemoveBrowserDataFolder();
}

Corvid::Corvid() : Corvid(QCoreApplication::arguments()) {}

Corvid::Corvid(const QStringList& arguments) {
  // This hook is read only here, so it must be set before construction. Without it the window
  // stays null.
  if (const auto& make = Corvid_Hooks().createDownloadList) m_downloadManagerWidget.reset(make());
  if (m_downloadManagerWidget) {
    // An open download list must not keep the program running after the last browser window has
    // closed.
    m_downloadManagerWidget->setAttribute(Qt::WA_QuitOnClose, false);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // The size comes from the full screen, the centre from the area without task bars. On 1920 x
      // 1080 with 1920 x 1040 available the window is 733 x 412 with its corner at (593, 314).
      const QSize size = screen->size() * 0.381924;
      m_downloadManagerWidget->resize(size);
      QRect frame(QPoint(), size);
      frame.moveCenter(screen->availableGeometry().center());
      m_downloadManagerWidget->move(frame.topLeft());
    }
  }

  QCommandLineParser parser;
  parser.addOption(QCommandLineOption(QStringLiteral("disable-cache")));
  // The web-engine switches follow the client's own arguments: unknown ones are no error.
  parser.parse(arguments);
  m_disableCache = parser.isSet(QStringLiteral("disable-cache"));
  // Has to come before ConfigureProfile, which puts the profile's storage and cache into the
  // folder removed here.
  if (m_disableCache) ClearBrowserCache();

  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  ConfigureProfile(profile);

  m_crashLogUploadThread = new ZORCrashLogUploadThread(this);
  m_crashLogUploadThread->start(QThread::InheritPriority);
}

void Corvid::ConfigureProfile(QWebEngineProfile* profile) {
  if (!profile) return;
  profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
  const QString folder = RF_GetBrowserDataDir();
  profile->setPersistentStoragePath(folder);
  profile->setCachePath(folder);
  // The name is added to the agent the profile already has, so configuring the same profile twice
  // would add it twice.
  profile->setHttpUserAgent(
      CorvidUserAgent(profile->httpUserAgent(), RF_GetSystemVersion(), CorvidRunningProgram().name));
  // The handler is looked up at each download and may therefore be installed later. Without one
  // the request is not accepted, and the web engine drops it.
  connect(profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadItem* download) {
    if (const auto& handle = Corvid_Hooks().downloadRequested) handle(m_downloadManagerWidget.get(), download);
  });
}

// Interruption reaches a run() that polls for it, quit() ends an event loop, and wait() blocks
// until the thread has finished, since destroying a running QThread aborts the program. The null
// pointer makes a repeated call harmless.
void Corvid::StopCrashLogUploadThread() {
  if (!m_crashLogUploadThread) return;
  m_crashLogUploadThread->requestInterruption();
  m_crashLogUploadThread->quit();
  m_crashLogUploadThread->wait();
  delete m_crashLogUploadThread;
  m_crashLogUploadThread = nullptr;
}

Corvid::~Corvid() {
  StopCrashLogUploadThread();
  CloseAllWindows(nullptr);
  // Removing the folder is the clear at exit: an engine clear still running
  // when the engine shuts down brings its network thread down, and it would
  // write the folder again behind the removal.
  if (m_disableCache) RemoveBrowserDataFolder();
}

// When destroyed is emitted the window's derived part is already gone, so the pointer is only
// compared, not used. With this as context, the connection ends if Corvid goes first.
void Corvid::AddWindow(ZORBrowserWindow* window) {
  m_windows.push_back(window);
  connect(window, &QObject::destroyed, this, [this, window] {
    const auto it = std::find(m_windows.begin(), m_windows.end(), window);
    if (it != m_windows.end()) m_windows.erase(it);
  });
}

void Corvid::CloseAllWindows(ZORBrowserWindow* spare) {
  // A copy: windows leave the list while they close.
  const std::vector<ZORBrowserWindow*> windows = m_windows;
  for (ZORBrowserWindow* window : windows)
    if (window != spare) window->close();
}

// The macro only marks the texts for the translation tools; the lookup happens below at each call,
// so calling again after a language change updates the action.
void Corvid::RetranslateWebAction(QAction* action, QWebEnginePage::WebAction webAction) {
  if (!action) return;
  const char* text = nullptr;
  switch (webAction) {
    case QWebEnginePage::Back: text = QT_TRANSLATE_NOOP("Corvid", "Back"); break;
    case QWebEnginePage::Forward: text = QT_TRANSLATE_NOOP("Corvid", "Forward"); break;
    case QWebEnginePage::Stop: text = QT_TRANSLATE_NOOP("Corvid", "Stop"); break;
    case QWebEnginePage::Reload: text = QT_TRANSLATE_NOOP("Corvid", "Reload"); break;
    case QWebEnginePage::InspectElement: text = QT_TRANSLATE_NOOP("Corvid", "Inspect element"); break;
    case QWebEnginePage::SavePage: text = QT_TRANSLATE_NOOP("Corvid", "Save page"); break;
    case QWebEnginePage::ViewSource: text = QT_TRANSLATE_NOOP("Corvid", "View source"); break;
    default: return;
  }
  const QString translated = QCoreApplication::translate("Corvid", text);
  action->setText(translated);
  action->setToolTip(translated);
}

void Corvid::SetRetranslateWebActions(bool on) { retranslateWebActions = on; }

bool Corvid::RetranslatesWebActions() { return retranslateWebActions; }
