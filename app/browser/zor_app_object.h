// The page object "app": the window's page API and nothing else. The window
// itself is not published, so no QWidget or QObject member of it reaches
// the page; every member here forwards to the window.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>

// A forward declaration is enough, as only a pointer is kept here; the window's header stays out
// of the files that include this one.
class ZORBrowserWindow;

// Properties, signals, Q_INVOKABLE methods and public slots are what Qt's meta-object system
// lists, and so what a web channel offers to script. Adding any of these widens the page API,
// whereas a plain C++ method stays invisible to it.
class ZORAppObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString systemInfo READ get_SystemInfo)
  Q_PROPERTY(int pluginMode READ get_PluginMode WRITE put_PluginMode NOTIFY pluginModeChanged)
  Q_PROPERTY(float pluginRatio READ get_PluginRatio WRITE put_PluginRatio NOTIFY pluginRatioChanged)
  Q_PROPERTY(int orientation READ get_Orentation NOTIFY orientationChanged)
  Q_PROPERTY(bool landscape READ get_Landscape NOTIFY landscapeChanged)
  Q_PROPERTY(bool landscapeMode READ get_LandscapeMode WRITE put_LandscapeMode NOTIFY landscapeModeChanged)
  Q_PROPERTY(QString language READ get_Language WRITE put_Language NOTIFY languageChanged)
  Q_PROPERTY(QString pluginDialogTitle READ get_PluginDialogTitle WRITE put_PluginDialogTitle NOTIFY
                 pluginDialogTitleChanged)
  Q_PROPERTY(QString appTitle READ get_AppTitle WRITE put_AppTitle NOTIFY appTitleChanged)
  Q_PROPERTY(QString readerDialogTitle READ get_ReaderDialogTitle WRITE put_ReaderDialogTitle NOTIFY
                 readerDialogTitleChanged)
  Q_PROPERTY(QString ocspURL READ get_OCSPURL WRITE put_OCSPURL NOTIFY ocspURLChanged)

 public:
  explicit ZORAppObject(ZORBrowserWindow* window);

 signals:
  // Sent after the panel has moved to its new container; setting the mode that is already in force
  // sends nothing.
  void pluginModeChanged(int plugin_mode);
  // Carries the ratio as stored after clamping, so a page that wrote 1.5 receives 1. It is sent on
  // every write, changed or not.
  void pluginRatioChanged(float plugin_ratio);
  // Carries the name last passed to the window's ShowPlugin. Closing when nothing was shown sends
  // no signal.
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
  // Carries the exported form fields, or an empty string if there is no reader control. It is sent
  // after a modified document was saved and before it is closed.
  void readerDialogAccepted(QString fields_json);
  // Covers the "Cancel" button and the title-bar close alike.
  void readerDialogRejected();
  void gpsUpdated(QString gps_json);
  void ttsStateChanged(int state);

 public:
  Q_INVOKABLE QString get_SystemInfo();
  Q_INVOKABLE int get_PluginMode();
  // 0 lays the panel over the web view, 1 puts the two side by side in a splitter, and 2 moves the
  // panel into its own dialog. The window's method returns the old mode, which is not passed on
  // here.
  Q_INVOKABLE void put_PluginMode(int plugin_mode);
  Q_INVOKABLE float get_PluginRatio();
  // The panel's share of the window width in mode 1, held to 0 through 1.
  Q_INVOKABLE void put_PluginRatio(float plugin_ratio);
  // The number of a Qt::ScreenOrientation: 1 portrait, 2 landscape, 4 inverted portrait, 8
  // inverted landscape.
  Q_INVOKABLE int get_Orentation();
  Q_INVOKABLE bool get_Landscape();
  Q_INVOKABLE bool get_LandscapeMode();
  // True allows the two landscape orientations only, false allows all four.
  Q_INVOKABLE void put_LandscapeMode(bool landscape_mode);
  Q_INVOKABLE QString get_Language();
  Q_INVOKABLE void put_Language(QString language);
  Q_INVOKABLE QString get_PluginDialogTitle();
  Q_INVOKABLE void put_PluginDialogTitle(QString title);
  Q_INVOKABLE QString get_AppTitle();
  Q_INVOKABLE void put_AppTitle(QString title);
  Q_INVOKABLE QString get_ReaderDialogTitle();
  Q_INVOKABLE void put_ReaderDialogTitle(QString title);
  Q_INVOKABLE QString get_OCSPURL();
  Q_INVOKABLE void put_OCSPURL(QString url);
  Q_INVOKABLE void Reset();
  Q_INVOKABLE QString TakePhoto();
  Q_INVOKABLE QString TakeVideo();
  Q_INVOKABLE QString TakeAudio();
  Q_INVOKABLE void PushLocalNotification(QString message, QString fire_datetime);
  Q_INVOKABLE void SetTTSVolume(float volume);
  // The speech calls do nothing while the window has no speech engine.
  Q_INVOKABLE void TTSSay(QString text);
  Q_INVOKABLE void TTSStop();
  Q_INVOKABLE void TTSPause();
  Q_INVOKABLE void TTSResume();
  Q_INVOKABLE void SetUrl(QString urlString);
  Q_INVOKABLE void SetAssistUrl(QString urlString);
  Q_INVOKABLE void ShowAssistWindow(bool show);
  Q_INVOKABLE void OpenUrlByNativeBrowser(QString urlString);
  Q_INVOKABLE void ShowReaderDialogFullScreen(bool fullscreen);
  Q_INVOKABLE void ShowReaderDialogWithRect(float left, float top, float width, float height);
  // False only hides the dialog: its document stays open and neither dialog signal is sent.
  Q_INVOKABLE void ShowReaderDialog(bool show);
  Q_INVOKABLE void StartGPS();
  Q_INVOKABLE void StopGPS();
  Q_INVOKABLE void UpdateGPS();
  Q_INVOKABLE QString GetLastGPSPosition();
  Q_INVOKABLE void Alert(QString title, QString message);
  Q_INVOKABLE QVariant GetGlobalParameter(QString param_name);
  Q_INVOKABLE void SetGlobalParameter(QString param_name, QVariant param_value);

 public slots:
  // These slots carry the names of the window's own handlers and run them directly, so a call from
  // script has the same effect as the matching action in the window.
  void onTTSStateChanged(int state);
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
  void handleWebViewTitleChanged(QString title);
  void handleWebActionEnabledChanged(int action, bool enabled);
  void handleDevToolsRequested();
  void handleDevDockWidgetVisibilityChanged(bool visible);
  void handleDevDockWidgetViewActionToggled(bool checked);
  void handleAssistDockWidgetVisibilityChanged(bool visible);
  void handleAssistDockWidgetViewActionToggled(bool checked);
  void handleAssistDockWidgetDockLocationChanged(int area);
  void onFirstNTPRequestFailed();

 private:
  // Set once by the constructor and not owned: ownership runs from the window to this object.
  ZORBrowserWindow* m_window;  // the parent
};
