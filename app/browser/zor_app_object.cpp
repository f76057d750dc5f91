/*
 * Publishes a browser window to page script. Property reads, writes and calls go to the window or
 * the application object, where the state lives; this object holds nothing but the window pointer.
 * Changes come back by another path: a setter alters the window, the window emits its signal, and
 * the connections made in the constructor repeat it from here, so no setter emits anything itself.
 * The slots further down take plain ints where the window wants Qt enums, and cast them.
 */
#include "app/browser/zor_app_object.h"

#include "app/browser/corvid_program.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_user_prompt.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"

#include <QSettings>

// The window is both the QObject parent, which deletes this object, and the target of the
// forwarders, which dereference it unchecked; it must not be null.
ZORAppObject::ZORAppObject(ZORBrowserWindow* window) : QObject(window), m_window(window) {
  using W = ZORBrowserWindow;
  using A = ZORAppObject;
  // Signal to signal: what the window emits goes out again here with the same arguments. These
  // connections are what fires the NOTIFY signals of the properties, so a new notifying property
  // needs its line here too, or page copies of its value go stale.
  connect(window, &W::pluginModeChanged, this, &A::pluginModeChanged);
  connect(window, &W::pluginRatioChanged, this, &A::pluginRatioChanged);
  connect(window, &W::pluginClosed, this, &A::pluginClosed);
  // qOverload names the int form, matching the int that the signal here carries; were the name
  // overloaded in the window, a bare member pointer would be ambiguous.
  connect(window, qOverload<int>(&W::orientationChanged), this, &A::orientationChanged);
  connect(window, &W::landscapeChanged, this, &A::landscapeChanged);
  connect(window, &W::landscapeModeChanged, this, &A::landscapeModeChanged);
  connect(window, &W::languageChanged, this, &A::languageChanged);
  connect(window, &W::assistWindowVisibilityChanged, this, &A::assistWindowVisibilityChanged);
  connect(window, &W::pluginDialogTitleChanged, this, &A::pluginDialogTitleChanged);
  connect(window, &W::appTitleChanged, this, &A::appTitleChanged);
  connect(window, &W::readerDialogTitleChanged, this, &A::readerDialogTitleChanged);
  connect(window, &W::ocspURLChanged, this, &A::ocspURLChanged);
  connect(window, &W::readerDialogAccepted, this, &A::readerDialogAccepted);
  connect(window, &W::readerDialogRejected, this, &A::readerDialogRejected);
  connect(window, &W::ttsStateChanged, this, &A::ttsStateChanged);
}

// A read with a side effect: each call first hands the configured server address to the
// framework's list and then builds the text. The setting is read anew each time, so a changed
// address counts from the next read.
QString ZORAppObject::get_SystemInfo() {
  RF_AddServerToList(CorvidProgramSettings().value(QStringLiteral("server")).toString());
  return RF_GetSystemInfo();
}

int ZORAppObject::get_PluginMode() { return m_window->PluginMode(); }
void ZORAppObject::put_PluginMode(int plugin_mode) { m_window->put_PluginMode(plugin_mode); }
float ZORAppObject::get_PluginRatio() { return m_window->PluginRatio(); }
void ZORAppObject::put_PluginRatio(float plugin_ratio) { m_window->put_PluginRatio(plugin_ratio); }
// The page knows this name with its spelling.
int ZORAppObject::get_Orentation() { return m_window->PrimaryOrientation(); }
// Both landscape directions count, upright or inverted. This is the screen's primary orientation,
// while get_LandscapeMode looks at which orientations are allowed. Without a screen
// PrimaryOrientation() answers landscape, so this is true.
bool ZORAppObject::get_Landscape() {
  const int orientation = m_window->PrimaryOrientation();
  return orientation == Qt::LandscapeOrientation || orientation == Qt::InvertedLandscapeOrientation;
}
bool ZORAppObject::get_LandscapeMode() { return m_window->LandscapeMode(); }
void ZORAppObject::put_LandscapeMode(bool landscape_mode) { m_window->put_LandscapeMode(landscape_mode); }
// Read straight from the application object, where the window's put_Language stores it; empty
// while there is no application object.
QString ZORAppObject::get_Language() {
  CRF_App* app = RF_GetApp();
  return app ? app->GetLanguage() : QString();
}
void ZORAppObject::put_Language(QString language) { m_window->put_Language(language); }
// The plug-in dialog exists in mode 2 only. Outside it the title reads as empty, and a write is
// dropped without a signal.
QString ZORAppObject::get_PluginDialogTitle() { return m_window->PluginDialogTitle(); }
void ZORAppObject::put_PluginDialogTitle(QString title) { m_window->put_PluginDialogTitle(title); }
QString ZORAppObject::get_AppTitle() { return m_window->windowTitle(); }
void ZORAppObject::put_AppTitle(QString title) { m_window->put_AppTitle(title); }
// The reader dialog is built by the first of the ShowReaderDialog calls. A title written before
// that is dropped, so show first and name it afterwards.
QString ZORAppObject::get_ReaderDialogTitle() { return m_window->ReaderDialogTitle(); }
void ZORAppObject::put_ReaderDialogTitle(QString title) { m_window->put_ReaderDialogTitle(title); }
QString ZORAppObject::get_OCSPURL() { return m_window->OcspUrl(); }
void ZORAppObject::put_OCSPURL(QString url) { m_window->put_OCSPURL(url); }
// Comes down to put_PluginMode(0): the panel returns to the web view, open documents stay open,
// and no pluginClosed is sent.
void ZORAppObject::Reset() { m_window->ResetPlugins(); }
// The numbers 0, 1 and 2 select photo, video and audio in TakeCapture and must stay in step with
// its branches.
QString ZORAppObject::TakePhoto() { return m_window->TakeCapture(0); }
QString ZORAppObject::TakeVideo() { return m_window->TakeCapture(1); }
QString ZORAppObject::TakeAudio() { return m_window->TakeCapture(2); }
void ZORAppObject::PushLocalNotification(QString, QString) {}
void ZORAppObject::SetTTSVolume(float volume) { m_window->SetTTSVolume(volume); }
void ZORAppObject::TTSSay(QString text) { m_window->TTSSay(text); }
void ZORAppObject::TTSStop() { m_window->TTSStop(); }
void ZORAppObject::TTSPause() { m_window->TTSPause(); }
void ZORAppObject::TTSResume() { m_window->TTSResume(); }
void ZORAppObject::SetUrl(QString urlString) { m_window->SetUrl(QUrl(urlString)); }
void ZORAppObject::SetAssistUrl(QString urlString) { m_window->SetAssistUrl(urlString); }
void ZORAppObject::ShowAssistWindow(bool show) { m_window->ShowAssistWindow(show); }
// The window opens http and https addresses only; for others it writes a log line and returns.
void ZORAppObject::OpenUrlByNativeBrowser(QString urlString) { m_window->OpenUrlByNativeBrowser(urlString); }
void ZORAppObject::ShowReaderDialogFullScreen(bool fullscreen) { m_window->ShowReaderDialogFullScreen(fullscreen); }
// The four values are fractions of the available screen, not pixels: a left of 0.5 on a screen
// 1920 wide starts at 960.
void ZORAppObject::ShowReaderDialogWithRect(float left, float top, float width, float height) {
  m_window->ShowReaderDialogWithRect(left, top, width, height);
}
void ZORAppObject::ShowReaderDialog(bool show) { m_window->ShowReaderDialog(show); }
void ZORAppObject::StartGPS() {}
void ZORAppObject::StopGPS() {}
void ZORAppObject::UpdateGPS() {}
QString ZORAppObject::GetLastGPSPosition() { return {}; }
// Through the replaceable prompt, without a parent window.
void ZORAppObject::Alert(QString title, QString message) { UserPrompt::Current().Information(nullptr, title, message); }
// The values are kept in the application object, not in the window; an unknown or empty name gives
// an invalid QVariant.
QVariant ZORAppObject::GetGlobalParameter(QString param_name) { return m_window->GetGlobalParameter(param_name); }
void ZORAppObject::SetGlobalParameter(QString param_name, QVariant param_value) {
  m_window->SetGlobalParameter(param_name, param_value);
}

// The number is cast as it stands, so it has to be a QTextToSpeech::State value.
void ZORAppObject::onTTSStateChanged(int state) { m_window->onTTSStateChanged(QTextToSpeech::State(state)); }
void ZORAppObject::browserPopupDialogAccepted() { m_window->browserPopupDialogAccepted(); }
// Rejecting this dialog still saves: the window calls SavePlugin() before it closes the documents.
void ZORAppObject::browserPopupDialogRejected() { m_window->browserPopupDialogRejected(); }
void ZORAppObject::btnShowToolbar_clicked() { m_window->btnShowToolbar_clicked(); }
// Leaves the plug-in, not the program: the shown document is saved and the panel closed.
void ZORAppObject::btnExit_clicked() { m_window->btnExit_clicked(); }
void ZORAppObject::btnSecondShowToolbar_clicked() { m_window->btnSecondShowToolbar_clicked(); }
void ZORAppObject::browserReaderDialogAccepted() { m_window->browserReaderDialogAccepted(); }
void ZORAppObject::browserReaderDialogRejected() { m_window->browserReaderDialogRejected(); }
void ZORAppObject::handleSettingMenuActionTriggered() { m_window->handleSettingMenuActionTriggered(); }
void ZORAppObject::handleSettingActionTriggered() { m_window->handleSettingActionTriggered(); }
void ZORAppObject::handleAdvancedSettingActionTriggered() { m_window->handleAdvancedSettingActionTriggered(); }
void ZORAppObject::handleTakePhotoActionActionTriggered() { m_window->handleTakePhotoActionActionTriggered(); }
void ZORAppObject::handleDownloadActionTriggered() { m_window->handleDownloadActionTriggered(); }
void ZORAppObject::handleUpgradeActionTriggered() { m_window->handleUpgradeActionTriggered(); }
void ZORAppObject::handleAboutActionTriggered() { m_window->handleAboutActionTriggered(); }
void ZORAppObject::handleNewWindowTriggered() { m_window->handleNewWindowTriggered(); }
void ZORAppObject::handleNewIncognitoWindowTriggered() { m_window->handleNewIncognitoWindowTriggered(); }
void ZORAppObject::handleFileOpenTriggered() { m_window->handleFileOpenTriggered(); }
void ZORAppObject::handleFindActionTriggered() { m_window->handleFindActionTriggered(); }
void ZORAppObject::handleShowWindowTriggered() { m_window->handleShowWindowTriggered(); }
void ZORAppObject::handleWebViewLoadProgress(int progress) { m_window->handleWebViewLoadProgress(progress); }
void ZORAppObject::handleWebViewTitleChanged(QString title) { m_window->handleWebViewTitleChanged(title); }
void ZORAppObject::handleWebActionEnabledChanged(int action, bool enabled) {
  m_window->handleWebActionEnabledChanged(QWebEnginePage::WebAction(action), enabled);
}
// The window's handler takes a pointer, and a call from here has none to give.
void ZORAppObject::handleDevToolsRequested() { m_window->handleDevToolsRequested(nullptr); }
void ZORAppObject::handleDevDockWidgetVisibilityChanged(bool visible) {
  m_window->handleDevDockWidgetVisibilityChanged(visible);
}
void ZORAppObject::handleDevDockWidgetViewActionToggled(bool checked) {
  m_window->handleDevDockWidgetViewActionToggled(checked);
}
void ZORAppObject::handleAssistDockWidgetVisibilityChanged(bool visible) {
  m_window->handleAssistDockWidgetVisibilityChanged(visible);
}
void ZORAppObject::handleAssistDockWidgetViewActionToggled(bool checked) {
  m_window->handleAssistDockWidgetViewActionToggled(checked);
}
// The area is the number of a Qt::DockWidgetArea, such as 1 for left and 2 for right.
void ZORAppObject::handleAssistDockWidgetDockLocationChanged(int area) {
  m_window->handleAssistDockWidgetDockLocationChanged(Qt::DockWidgetArea(area));
}
void ZORAppObject::onFirstNTPRequestFailed() { m_window->onFirstNTPRequestFailed(); }
