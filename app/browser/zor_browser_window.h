// The client's main window: a web view on the trial server's web
// application with a slim navigation bar and menu, eleven zoom levels, an
// assist view and a developer-tools view in docks, find, the WebChannel
// bridges, server-time measurement, speech and an ordered close.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextToSpeech>
#include <QUrl>
#include <QWebEnginePage>

#include <map>
#include <memory>
#include <vector>

#include "app/browser/update/zor_update_flow.h"

class Corvid;
class CRF_WebSocketGate;
class EDCNTPClientWrapper;
class IZOR_PluginControl;
class QDialog;
class QSplitter;
class QStackedWidget;
class WebSocketClientWrapper;
class ZORAppObject;
class IZOR_DocumentControl;
class LocalTimeDaemonThread;
class QAction;
class QDockWidget;
class QMenu;
class QProgressBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class QWebSocketServer;
class ZORLineEdit;

// The zoom levels and their labels, in order.
inline constexpr int kZoomLevelCount = 11;
extern const double kZoomFactors[kZoomLevelCount];
extern const char* const kZoomLabels[kZoomLevelCount];

// Hands an http or https address to the desktop's browser; replaceable so
// that tests record what would open.
class IZOR_UrlLauncher {
 public:
  virtual ~IZOR_UrlLauncher() = default;
  virtual void Open(const QUrl& url);
  static IZOR_UrlLauncher& Current();
  // Null restores the desktop launcher. Not owned.
  static void Replace(IZOR_UrlLauncher* launcher);
};

// The local port of the WebChannel server "ORB WebChannel Server".
inline constexpr quint16 kWebChannelPort = 12345;
// How long closing waits for the page's exit script.
inline constexpr int kExitScriptWaitMs = 5000;

class ZORBrowserWindow : public QMainWindow, public IZOR_UpdateHost {
  Q_OBJECT

 public:
  ZORBrowserWindow(Corvid* app, QWebEngineProfile* profile);
  ~ZORBrowserWindow() override;

  void SetUrl(const QUrl& url);
  void ApplyZoomFactor(double factor);
  // Reads "zoom_factor", falls back to 1.0 for any value that is not a
  // level, stores the level back and applies it.
  void ApplyStoredZoom();
  void CheckForUpdate(bool silent);
  void StopUpdateThreads();
  QProgressBar* UpdateProgressBar();
  ZORUpdateFlow* UpdateFlow() const { return m_updateFlow; }

  // The update flow's view of the window.
  QWidget* UpdateWindow() override { return this; }
  void SetUpdateControlsEnabled(bool enabled) override { SetNavigationEnabled(enabled); }
  void ShowUpdateProgress(const QString& text, int minimum, int maximum, int value) override;
  void HideUpdateProgress() override;
  QString CurrentPageUrl() override;
  void CloseForUpdate() override { close(); }
  void Inform(const QString& text) override;
  bool AskYes(const QString& text) override;
  // Back, forward, stop/reload, zoom and menu while a download runs.
  void SetNavigationEnabled(bool enabled);

  // The documents saved and closed when the window closes; not owned.
  void SetReaderDocument(IZOR_DocumentControl* document) { m_readerDocument = document; }
  void SetOfficeDocument(IZOR_DocumentControl* document) { m_officeDocument = document; }
  // Publishes an object on the page, assist and socket channels.
  void RegisterChannelObject(const QString& name, QObject* object);

  // The page API behind "app" (ZORAppObject forwards here).
  int PluginMode() const;
  // Returns the previous mode.
  int put_PluginMode(int mode);
  float PluginRatio() const;
  void put_PluginRatio(float ratio);
  int PrimaryOrientation() const;
  bool LandscapeMode() const;
  void put_LandscapeMode(bool landscapeMode);
  void put_Language(const QString& language);
  QString PluginDialogTitle() const;
  void put_PluginDialogTitle(const QString& title);
  void put_AppTitle(const QString& title);
  QString ReaderDialogTitle() const;
  void put_ReaderDialogTitle(const QString& title);
  QString OcspUrl() const;
  void put_OCSPURL(const QString& url);
  void ResetPlugins();
  // kind 0 photo, 1 video, 2 audio: the captured file's Base64, or "".
  QString TakeCapture(int kind);
  void SetTTSVolume(float volume);
  void TTSSay(const QString& text);
  void TTSStop();
  void TTSPause();
  void TTSResume();
  void SetAssistUrl(const QString& url);
  void ShowAssistWindow(bool show);
  void OpenUrlByNativeBrowser(const QString& url);
  void ShowReaderDialog(bool show);
  void ShowReaderDialogFullScreen(bool fullscreen);
  void ShowReaderDialogWithRect(float left, float top, float width, float height);
  QVariant GetGlobalParameter(const QString& name) const;
  void SetGlobalParameter(const QString& name, const QVariant& value);
  void ShowPlugin(const QString& control, bool visible);
  void ClosePlugins();
  void SavePlugin();
  void LayoutButtonStrips();
  void SetPluginGeometry(int left, int top, int width, int height);

  ZORAppObject* AppObject() const { return m_appObject; }
  IZOR_PluginControl* Control(const QString& name) const;
  QStackedWidget* PluginStack() const { return m_pluginStack; }
  QSplitter* PluginSplitter() const { return m_pluginSplitter; }
  QDialog* PluginPopupDialog() const { return m_pluginPopupDialog; }
  QDialog* ReaderDialog() const { return m_readerDialog; }
  QWidget* ReaderStrip() const { return m_readerStrip; }
  QWidget* OfficeStrip() const { return m_officeStrip; }
  QWidget* ReaderDialogStrip() const { return m_readerDialogStrip; }

  // The time server's port (123 unless changed, before SetUrl).
  void SetTimeServerPort(quint16 port) { m_timeServerPort = port; }

  Corvid* App() const { return m_app; }
  QWebEngineView* WebView() const { return m_webView; }
  QWebEngineView* AssistView() const { return m_assistView; }
  ZORLineEdit* UrlLineEdit() const { return m_urlLineEdit; }
  QAction* StopReloadAction() const { return m_stopReloadAction; }
  QAction* HistoryBackAction() const { return m_historyBackAction; }
  QAction* HistoryForwardAction() const { return m_historyForwardAction; }
  QProgressBar* ProgressBar() const { return m_progressBar; }
  QToolButton* ZoomButton() const { return m_zoomButton; }
  const std::vector<QAction*>& ZoomActions() const { return m_zoomActions; }
  QMenu* FrameMenu() const { return m_frameMenu; }
  QDockWidget* DevToolsDock() const { return m_devToolsDock; }
  QDockWidget* AssistDock() const { return m_assistDock; }
  QWebChannel* PageChannel() const { return m_pageChannel; }
  QWebChannel* AssistChannel() const { return m_assistChannel; }
  QWebChannel* SocketChannel() const { return m_socketChannel; }
  CRF_WebSocketGate* WebChannelServer() const { return m_webChannelServer; }
  EDCNTPClientWrapper* NtpClientWrapper() const { return m_ntpClientWrapper; }
  LocalTimeDaemonThread* LocalTimeThread() const { return m_localTimeThread; }
  QTextToSpeech* TextToSpeech() const { return m_textToSpeech; }
  const QString& LastSearch() const { return m_lastSearch; }
  const QString& CurrentPlugin() const { return m_currentPlugin; }

 signals:
  void pluginModeChanged(int plugin_mode);
  void pluginRatioChanged(float plugin_ratio);
  void pluginClosed(QString plugin);
  void orientationChanged(int orientation);
  void landscapeChanged(bool landscape);
  void landscapeModeChanged(bool landscape_mode);
  void languageChanged(QString language);
  void assistWindowVisibilityChanged(bool visible);
  void pluginDialogTitleChanged(QString title);
  void appTitleChanged(QString title);
  void readerDialogTitleChanged(QString title);
  void ocspURLChanged(QString url);
  void readerDialogAccepted(QString fields_json);
  void readerDialogRejected();
  void ttsStateChanged(int state);

 public slots:
  void browserPopupDialogAccepted();
  void browserPopupDialogRejected();
  void btnShowToolbar_clicked();
  void btnExit_clicked();
  void btnSecondShowToolbar_clicked();
  void browserReaderDialogAccepted();
  void browserReaderDialogRejected();
  void handleSettingMenuActionTriggered();
  void handleSettingActionTriggered();
  void handleAdvancedSettingActionTriggered();
  void handleTakePhotoActionActionTriggered();
  void handleDownloadActionTriggered();
  void handleUpgradeActionTriggered();
  void handleAboutActionTriggered();
  void handleNewWindowTriggered();
  void handleNewIncognitoWindowTriggered();
  void handleFileOpenTriggered();
  void handleFindActionTriggered();
  void handleShowWindowTriggered();
  void handleWebViewLoadProgress(int progress);
  void handleWebViewTitleChanged(const QString& title);
  void handleWebActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled);
  void handleDevToolsRequested(QWebEnginePage* source);
  void handleDevDockWidgetVisibilityChanged(bool visible);
  void handleDevDockWidgetViewActionToggled(bool checked);
  void handleAssistDockWidgetVisibilityChanged(bool visible);
  void handleAssistDockWidgetViewActionToggled(bool checked);
  void handleAssistDockWidgetDockLocationChanged(Qt::DockWidgetArea area);
  void onFirstNTPRequestFailed();
  void orientationChanged(Qt::ScreenOrientation orientation);
  void onTTSStateChanged(QTextToSpeech::State state);

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateMenu();
  void CreateNavigationBar();
  void CreateViews();
  void CreateChannels();
  void RetranslateTexts();
  QWebEnginePage* NewPage(QWebEngineView* view);
  void ConnectPage(QWebEnginePage* page);
  void SetStopReloadState(bool stop);
  void FindText(const QString& text);
  void StartTimeSync(const QString& host);
  void StopLocalTimeMonitor();
  void RestartMainPage(QWebEnginePage::RenderProcessTerminationStatus status);
  void RestartAssistPage(QWebEnginePage::RenderProcessTerminationStatus status);
  void CreateControls();
  void CreateButtonStrips();
  void EnsureReaderDialog();
  QSize AvailableScreenSize() const;
  // The page channels only while their page shows the server's origin.
  void UpdatePageChannel(QWebEnginePage* page, QWebChannel* channel, const QUrl& target);
  void ConnectAssistPage(QWebEnginePage* page);
  bool IsServerOrigin(const QUrl& url) const;
  void DetachPages();
  void DeregisterChannels();
  void RunExitScript();

  QAction* m_settingAction = nullptr;
  QAction* m_downloadAction = nullptr;
  QAction* m_upgradeAction = nullptr;
  QAction* m_advancedAction = nullptr;
  QAction* m_aboutAction = nullptr;
  Corvid* m_app = nullptr;
  QWebEngineProfile* m_profile = nullptr;
  QVBoxLayout* m_centralLayout = nullptr;
  QToolBar* m_navigationBar = nullptr;
  QAction* m_historyBackAction = nullptr;
  QAction* m_historyForwardAction = nullptr;
  QAction* m_stopReloadAction = nullptr;
  ZORLineEdit* m_urlLineEdit = nullptr;
  QAction* m_favAction = nullptr;
  QToolButton* m_zoomButton = nullptr;
  std::vector<QAction*> m_zoomActions;
  QAction* m_showMenuAction = nullptr;
  QMenu* m_frameMenu = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QWebEngineView* m_webView = nullptr;
  QDockWidget* m_devToolsDock = nullptr;
  QWebEngineView* m_devToolsView = nullptr;
  QDockWidget* m_assistDock = nullptr;
  QWebEngineView* m_assistView = nullptr;
  QString m_assistUrl;
  QTextToSpeech* m_textToSpeech = nullptr;
  CRF_WebSocketGate* m_webChannelServer = nullptr;
  WebSocketClientWrapper* m_clientWrapper = nullptr;
  ZORAppObject* m_appObject = nullptr;  // child of this
  std::map<QString, std::unique_ptr<IZOR_PluginControl>> m_controls;
  QStackedWidget* m_pluginStack = nullptr;
  QSplitter* m_pluginSplitter = nullptr;
  QDialog* m_pluginPopupDialog = nullptr;
  QVBoxLayout* m_pluginPopupLayout = nullptr;
  QDialog* m_readerDialog = nullptr;
  QWidget* m_readerStrip = nullptr;
  QWidget* m_officeStrip = nullptr;
  QWidget* m_readerDialogStrip = nullptr;
  QWebChannel* m_socketChannel = nullptr;
  QWebChannel* m_pageChannel = nullptr;
  QWebChannel* m_assistChannel = nullptr;
  QProgressBar* m_updateProgressBar = nullptr;
  ZORUpdateFlow* m_updateFlow = nullptr;  // child of this
  QString m_lastSearch;
  LocalTimeDaemonThread* m_localTimeThread = nullptr;
  EDCNTPClientWrapper* m_ntpClientWrapper = nullptr;
  bool m_closing = false;
  bool m_pagesDetached = false;
  bool m_timeSyncFailureShown = false;  // without the application object
  QString m_currentPlugin;

  IZOR_DocumentControl* m_readerDocument = nullptr;
  IZOR_DocumentControl* m_officeDocument = nullptr;
  QStringList m_channelObjectNames;
  quint16 m_timeServerPort = 123;
};
