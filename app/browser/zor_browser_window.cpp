/*
 * Runs one top-level browser window: a toolbar with an address field and zoom button, a main web
 * view, docks for developer tools and an assist page, and a bridge that offers native objects to
 * web pages over QWebChannel. The constructor builds menu, toolbar, views and channels in that
 * order, because later steps use what earlier ones made. An address goes through SetUrl, which
 * decides whether the page may have the bridge, loads it and restarts time synchronisation; the
 * view's signals then carry address, progress and title back to the widgets. Zoom factor and
 * server address live in the settings and are read again at each use. Closing stops the threads,
 * saves modified documents, lets the page run its exit script and detaches the pages before the
 * channels are emptied.
 */
#include "app/browser/zor_browser_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDockWidget>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHostAddress>
#include <QInputDialog>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWebSocketServer>

#include <cmath>
#include <memory>

#include "app/browser/corvid.h"
#include "app/browser/corvid_hooks.h"
#include "app/browser/corvid_program.h"
#include "app/browser/zor_app_object.h"
#include "app/browser/zor_line_edit.h"
#include "app/browser/zor_plugin_control.h"
#include "app/browser/zor_web_page.h"
#include "app/browser/zor_web_view.h"
#include "app/browser/zor_webchannel_transport.h"
#include "app/browser/zor_user_prompt.h"
#include "app/startup/vl_termination.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_ntp_client.h"
#include "reader/framework/network/rf_websocket_gate.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

// Index i means the same level here, in kZoomLabels and in m_zoomActions, so a new level has to be
// added to both tables at the same position. Moving 1.0 away from index 3 also means changing the
// fallback in StoredZoomIndex.
const double kZoomFactors[kZoomLevelCount] = {0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
const char* const kZoomLabels[kZoomLevelCount] = {"75%",  "80%",  "90%",  "100%", "110%", "125%",
                                                  "150%", "175%", "200%", "250%", "300%"};

namespace {

QSettings CorvidSettings() { return CorvidProgramSettings(); }

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// The scaling helper works on a QSize, so the unused dimension is passed as 0 and dropped from the
// result.
int ScaledX(int pixels) { return RF_ScaleSizeByDpi(QSize(pixels, 0)).width(); }
int ScaledY(int pixels) { return RF_ScaleSizeByDpi(QSize(0, pixels)).height(); }

// Turns the stored text into an index that is valid for the zoom tables whatever the setting
// holds. "1.25" gives 5; a missing value or text that is no number leaves ok false and gives 3,
// and so does a number that is no level, such as "1.3".
int StoredZoomIndex() {
  bool ok = false;
  const double stored = CorvidSettings().value(QStringLiteral("zoom_factor")).toString().toDouble(&ok);
  // An exact comparison of doubles works here because the text and the table's literal are both
  // converted to the nearest double, so "1.1" read back equals 1.1 in the table.
  if (ok)
    for (int i = 0; i < kZoomLevelCount; ++i)
      if (stored == kZoomFactors[i]) return i;
  return 3;  // 1.0
}

// Six significant digits hold each table value in full, so what is written here is found again by
// StoredZoomIndex: 1.25 becomes "1.25" and 1.0 becomes "1".
QString ZoomText(double factor) { return QString::number(factor, 'g', 6); }

// The switch has no default, so a compiler can warn about a status that is not handled; the return
// after it covers such a value at run time.
const char* TerminationText(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::NormalTerminationStatus: return "Render process normal exit";
    case QWebEnginePage::AbnormalTerminationStatus: return "Render process abnormal exit";
    case QWebEnginePage::CrashedTerminationStatus: return "Render process crashed";
    case QWebEnginePage::KilledTerminationStatus: return "Render process killed";
  }
  return "Render process exit";
}

}  // namespace

ZORBrowserWindow::ZORBrowserWindow(Corvid* app, QWebEngineProfile* profile)
    : QMainWindow(nullptr), m_app(app), m_profile(profile), m_assistUrl(QStringLiteral("about:blank")) {
  // Qt deletes the window once a close is accepted, so it must be created with new and other code
  // must not keep a bare pointer to it beyond that.
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::ClickFocus);
  ZOR_InitBrowserResources();

  // A speech engine only where the system has one (the flite plug-in gives
  // one offline voice); without it the page's speech methods do nothing.
  if (!QTextToSpeech::availableEngines().isEmpty()) {
    m_textToSpeech = new QTextToSpeech(this);
    m_textToSpeech->setLocale(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
    connect(m_textToSpeech, &QTextToSpeech::stateChanged, this, &ZORBrowserWindow::onTTSStateChanged);
  }

  statusBar()->hide();
  // The menu comes first because CreateNavigationBar ends with RetranslateTexts, which sets the
  // text of the menu's actions too.
  CreateMenu();
  CreateNavigationBar();

  auto* central = new QWidget(this);
  m_centralLayout = new QVBoxLayout(central);
  m_centralLayout->setSpacing(0);
  m_centralLayout->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(central);
  addToolBarBreak(Qt::TopToolBarArea);
  m_progressBar = new QProgressBar(central);
  m_progressBar->setTextVisible(false);
  m_progressBar->setStyleSheet(
      QStringLiteral("QProgressBar {border: 0px} QProgressBar::chunk {background-color: #00da48}"));
  // One scaled pixel high and with no text, the bar shows as a thin line during a load and as
  // nothing visible at value 0.
  m_progressBar->setMaximumHeight(ScaledY(1));
  m_progressBar->setValue(0);
  m_centralLayout->addWidget(m_progressBar);

  // The views need the toolbar to exist already: ZORWebView reports changes of its navigation
  // actions to handleWebActionEnabledChanged, which works on the toolbar's actions.
  CreateViews();
  m_centralLayout->addWidget(m_webView);
  setWindowTitle(QString());

  connect(m_webView, &QWebEngineView::titleChanged, this, &ZORBrowserWindow::handleWebViewTitleChanged);
  connect(m_webView, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
    ClosePlugins();
    // The address field is more than display: RestartMainPage reads its text to know which page to
    // load after the render process has ended.
    m_urlLineEdit->setText(url.toDisplayString());
    qDebug().noquote() << "urlChanged: " << url.toDisplayString();
    ApplyStoredZoom();
  });
  // The stored zoom is set again when a load starts, advances and finishes, and when the address
  // changes, so the page ends up with the user's factor even if a navigation has altered it.
  connect(m_webView, &QWebEngineView::loadStarted, this, &ZORBrowserWindow::ApplyStoredZoom);
  connect(m_webView, &QWebEngineView::loadFinished, this, &ZORBrowserWindow::ApplyStoredZoom);
  connect(m_webView, &QWebEngineView::loadProgress, this, &ZORBrowserWindow::handleWebViewLoadProgress);
  // The cast holds because CreateViews stores a ZORWebView in m_webView.
  connect(static_cast<ZORWebView*>(m_webView), &ZORWebView::favIconChanged, m_favAction, &QAction::setIcon);

  connect(m_urlLineEdit, &QLineEdit::returnPressed, this, [this] {
    if (m_app && m_app->DisableCache()) ClearBrowserCache();
    SetUrl(QUrl::fromUserInput(m_urlLineEdit->text()));
  });
  auto* focusUrl = new QAction(this);
  focusUrl->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
  connect(focusUrl, &QAction::triggered, this, [this] {
    m_urlLineEdit->setFocus(Qt::ShortcutFocusReason);
    m_urlLineEdit->selectAll();
  });
  // A shortcut works only for an action that belongs to a widget; this one sits in no menu or
  // toolbar, so it is added to the window itself.
  addAction(focusUrl);

  // The CRF_App object is shared, so a window created later takes this place over. The destructor
  // therefore compares the pointer with itself before it clears it.
  if (CRF_App* rfApp = RF_GetApp()) rfApp->dialogParent = this;

  // Runs after CreateViews because it hands the new channels to the pages of both views.
  CreateChannels();

  // The controls ask for the plug-in panel through these. They are set up
  // even when the WebChannel port is taken (a second instance, say): only
  // the socket channel is missing then, the page's controls still work.
  if (CRF_App* rfApp = RF_GetApp()) {
    // The lambda captures nothing and gets the window through the data pointer set below. That
    // pointer also tells the destructor whether the hooks still belong to this window or to a
    // newer one.
    rfApp->visibilityHook = [](void* data, const QString& control, bool visible) {
      static_cast<ZORBrowserWindow*>(data)->ShowPlugin(control, visible);
    };
    rfApp->visibilityHookData = this;
    rfApp->geometryHook = [](void* data, const QString&, int left, int top, int width, int height) {
      static_cast<ZORBrowserWindow*>(data)->SetPluginGeometry(left, top, width, height);
    };
    rfApp->geometryHookData = this;
  }
  if (QScreen* screen = QGuiApplication::primaryScreen())
    connect(screen, &QScreen::primaryOrientationChanged, this,
            qOverload<Qt::ScreenOrientation>(&ZORBrowserWindow::orientationChanged));
}

// Repeats the stops of closeEvent, since a window can also be deleted without a close. That is
// harmless after a close: StopLocalTimeMonitor checks for a null thread and DetachPages returns at
// its flag.
ZORBrowserWindow::~ZORBrowserWindow() {
  m_closing = true;
  StopUpdateThreads();
  StopLocalTimeMonitor();
  if (CRF_App* rfApp = RF_GetApp()) {
    if (rfApp->dialogParent == this) rfApp->dialogParent = nullptr;
    // A hook left behind would call into a deleted window, while clearing a hook that another
    // window has set would cut off that window's plug-in panel.
    if (rfApp->visibilityHookData == this) {
      rfApp->visibilityHook = nullptr;
      rfApp->visibilityHookData = nullptr;
    }
    if (rfApp->geometryHookData == this) {
      rfApp->geometryHook = nullptr;
      rfApp->geometryHookData = nullptr;
    }
  }
  // Pages first: a page must not outlive its channel.
  DetachPages();
  delete m_updateProgressBar;
  // The page and assist channels were created without a parent, so nothing else deletes them. The
  // socket channel goes before the client wrapper that feeds it, and the wrapper before the server
  // it was built on. After a failed Listen the socket channel and the wrapper are null, which
  // delete accepts.
  delete m_assistChannel;
  delete m_pageChannel;
  delete m_socketChannel;
  delete m_clientWrapper;
  delete m_webChannelServer;
}

// ---- menu and navigation bar ------------------------------------------------

void ZORBrowserWindow::CreateMenu() {
  m_frameMenu = new QMenu(this);
  m_frameMenu->setObjectName(QStringLiteral("FrameMenu"));
  m_frameMenu->setFixedWidth(ScaledX(200));
  // The actions start without text; RetranslateTexts fills them in, so the first display and a
  // later change of language take the same path.
  m_settingAction = m_frameMenu->addAction(QString());
  m_downloadAction = m_frameMenu->addAction(QString());
  m_upgradeAction = m_frameMenu->addAction(QString());
  m_advancedAction = m_frameMenu->addAction(QString());
  m_aboutAction = m_frameMenu->addAction(QString());
  m_aboutAction->setObjectName(QStringLiteral("actionAbout"));
  connect(m_settingAction, &QAction::triggered, this, &ZORBrowserWindow::handleSettingActionTriggered);
  connect(m_downloadAction, &QAction::triggered, this, &ZORBrowserWindow::handleDownloadActionTriggered);
  connect(m_upgradeAction, &QAction::triggered, this, &ZORBrowserWindow::handleUpgradeActionTriggered);
  connect(m_advancedAction, &QAction::triggered, this, &ZORBrowserWindow::handleAdvancedSettingActionTriggered);
  connect(m_aboutAction, &QAction::triggered, this, &ZORBrowserWindow::handleAboutActionTriggered);
}

void ZORBrowserWindow::CreateNavigationBar() {
  m_navigationBar = new QToolBar(QStringLiteral("Navigation"), this);
  m_navigationBar->setMovable(false);
  // Qt lists this action in the main window's context menu; disabled, it cannot be used to hide
  // the navigation bar.
  m_navigationBar->toggleViewAction()->setEnabled(false);
  m_navigationBar->setIconSize(RF_ScaleSizeByDpi(QSize(24, 24)));
  m_navigationBar->setFixedHeight(ScaledY(32));
  m_navigationBar->setStyleSheet(QStringLiteral("QToolBar{spacing:2px;}"));
  addToolBar(m_navigationBar);

  m_historyBackAction = new QAction(this);
  QList<QKeySequence> backShortcuts = QKeySequence::keyBindings(QKeySequence::Back);
  // Drops plain Backspace from the platform's keys for Back, so that pressing it outside a text
  // field does not leave the page. erase returns the following element, so the iterator advances
  // by one just when nothing was removed.
  for (auto it = backShortcuts.begin(); it != backShortcuts.end();)
    it = (*it)[0] == Qt::Key_Backspace ? backShortcuts.erase(it) : it + 1;
  // Key_Back is the dedicated key found on some keyboards and devices; the desktop key bindings
  // need not contain it.
  backShortcuts.append(QKeySequence(Qt::Key_Back));
  m_historyBackAction->setShortcuts(backShortcuts);
  m_historyBackAction->setIconVisibleInMenu(false);
  m_historyBackAction->setIcon(QIcon(QStringLiteral(":/Corvid/Resources/tool_previous.png")));
  connect(m_historyBackAction, &QAction::triggered, this, [this] {
    ClosePlugins();
    m_webView->triggerPageAction(QWebEnginePage::Back);
  });
  m_navigationBar->addAction(m_historyBackAction);

  m_historyForwardAction = new QAction(this);
  QList<QKeySequence> forwardShortcuts = QKeySequence::keyBindings(QKeySequence::Forward);
  // Here the modifiers are masked out first, because a platform may bind Forward to
  // Shift+Backspace, which does not compare equal to Key_Backspace as it stands.
  for (auto it = forwardShortcuts.begin(); it != forwardShortcuts.end();)
    it = ((*it)[0] & ~Qt::KeyboardModifierMask) == Qt::Key_Backspace ? forwardShortcuts.erase(it) : it + 1;
  forwardShortcuts.append(QKeySequence(Qt::Key_Forward));
  m_historyForwardAction->setShortcuts(forwardShortcuts);
  m_historyForwardAction->setIconVisibleInMenu(false);
  m_historyForwardAction->setIcon(QIcon(QStringLiteral(":/Corvid/Resources/tool_next.png")));
  connect(m_historyForwardAction, &QAction::triggered, this, [this] {
    ClosePlugins();
    m_webView->triggerPageAction(QWebEnginePage::Forward);
  });
  m_navigationBar->addAction(m_historyForwardAction);

  m_stopReloadAction = new QAction(this);
  m_stopReloadAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
  // One action serves as both Stop and Reload. Its data holds the web action to trigger and is
  // read at the time of the click, so SetStopReloadState changes the behaviour without a new
  // connection.
  connect(m_stopReloadAction, &QAction::triggered, this, [this] {
    ClosePlugins();
    qDebug() << "m_stopReloadAction = " << m_stopReloadAction->data();
    m_webView->triggerPageAction(QWebEnginePage::WebAction(m_stopReloadAction->data().toInt()));
  });
  m_navigationBar->addAction(m_stopReloadAction);
  // Gives the action its data before a first click can come. An empty QVariant would read as 0,
  // which is QWebEnginePage::Back.
  SetStopReloadState(false);

  m_urlLineEdit = new ZORLineEdit(this);
  m_favAction = new QAction(this);
  m_urlLineEdit->addAction(m_favAction, QLineEdit::LeadingPosition);
  m_urlLineEdit->setFixedHeight(ScaledY(30));
  QFont font = m_urlLineEdit->font();
  font.setPointSize(11);
  m_urlLineEdit->setFont(font);
  m_urlLineEdit->setReadOnly(true);
  // Focus comes from Ctrl+L only.
  m_urlLineEdit->setFocusPolicy(Qt::NoFocus);
  m_urlLineEdit->setStyleSheet(QStringLiteral(
      "background-color:#e8e8e8;border-top:1px solid #e8e8e8;border-bottom:1px solid #e8e8e8;"));
  m_navigationBar->addWidget(m_urlLineEdit);

  m_zoomButton = new QToolButton(this);
  m_zoomButton->setObjectName(QStringLiteral("zoombutton"));
  m_zoomButton->setFixedHeight(ScaledY(28));
  // With InstantPopup a click opens the list of levels instead of triggering the default action,
  // which is there to show the current level as the button's text.
  m_zoomButton->setPopupMode(QToolButton::InstantPopup);
  auto* zoomMenu = new QMenu(m_zoomButton);
  zoomMenu->setObjectName(QStringLiteral("FrameMenu"));
  for (int i = 0; i < kZoomLevelCount; ++i) {
    QAction* level = zoomMenu->addAction(QString::fromLatin1(kZoomLabels[i]));
    connect(level, &QAction::triggered, this, [this, i] {
      // The setting is written before the zoom is applied: the next load signal applies the stored
      // factor again and would otherwise undo the choice.
      CorvidSettings().setValue(QStringLiteral("zoom_factor"), ZoomText(kZoomFactors[i]));
      ApplyZoomFactor(kZoomFactors[i]);
      m_zoomButton->setDefaultAction(m_zoomActions[static_cast<size_t>(i)]);
    });
    m_zoomActions.push_back(level);
  }
  m_zoomButton->setMenu(zoomMenu);
  // The subscript needs no check, because StoredZoomIndex returns an index within the table and
  // the loop above has made one action for each entry.
  m_zoomButton->setDefaultAction(m_zoomActions[static_cast<size_t>(StoredZoomIndex())]);
  // The default action replaces the button's menu: give it back.
  m_zoomButton->setMenu(zoomMenu);
  m_navigationBar->addWidget(m_zoomButton);

  m_showMenuAction = new QAction(this);
  m_showMenuAction->setIcon(QIcon(QStringLiteral(":/Corvid/Resources/tool_menu.png")));
  connect(m_showMenuAction, &QAction::triggered, this, &ZORBrowserWindow::handleSettingMenuActionTriggered);
  m_navigationBar->addAction(m_showMenuAction);

  RetranslateTexts();
}

// Called at the end of the toolbar's construction and again from changeEvent when the language
// changes, so it may only touch actions that exist by the end of CreateNavigationBar.
void ZORBrowserWindow::RetranslateTexts() {
  const QString back = QCoreApplication::translate("Corvid", "Back");
  m_historyBackAction->setText(back);
  m_historyBackAction->setToolTip(back);
  const QString forward = QCoreApplication::translate("Corvid", "Forward");
  m_historyForwardAction->setText(forward);
  m_historyForwardAction->setToolTip(forward);
  // Comes after the plain texts so that, where Corvid supplies its own wording for web actions,
  // that wording replaces them.
  if (Corvid::RetranslatesWebActions()) {
    Corvid::RetranslateWebAction(m_historyBackAction, QWebEnginePage::Back);
    Corvid::RetranslateWebAction(m_historyForwardAction, QWebEnginePage::Forward);
  }
  m_showMenuAction->setToolTip(tr("Show menu"));
  m_settingAction->setText(tr("Setting"));
  m_downloadAction->setText(tr("Download"));
  m_upgradeAction->setText(tr("Upgrade"));
  m_advancedAction->setText(tr("Advanced"));
  m_aboutAction->setText(tr("About"));
}

// Icon, text and the web action in the data change together, so that the button does what it
// shows. Load progress from 0 to 99 selects Stop; 100 selects Reload.
void ZORBrowserWindow::SetStopReloadState(bool stop) {
  if (stop) {
    m_stopReloadAction->setData(QWebEnginePage::Stop);
    m_stopReloadAction->setIcon(QIcon(QStringLiteral(":/Corvid/Resources/tool_stop.png")));
    m_stopReloadAction->setText(tr("Stop"));
    m_stopReloadAction->setToolTip(tr("Stop"));
  } else {
    m_stopReloadAction->setData(QWebEnginePage::Reload);
    m_stopReloadAction->setIcon(QIcon(QStringLiteral(":/Corvid/Resources/tool_refresh.png")));
    m_stopReloadAction->setText(tr("Reload"));
    m_stopReloadAction->setToolTip(tr("Reload"));
  }
  if (Corvid::RetranslatesWebActions())
    Corvid::RetranslateWebAction(m_stopReloadAction, stop ? QWebEnginePage::Stop : QWebEnginePage::Reload);
}

void ZORBrowserWindow::SetNavigationEnabled(bool enabled) {
  m_historyBackAction->setEnabled(enabled);
  m_historyForwardAction->setEnabled(enabled);
  m_stopReloadAction->setEnabled(enabled);
  m_zoomButton->setEnabled(enabled);
  m_showMenuAction->setEnabled(enabled);
}

// ---- views, docks and channels ---------------------------------------------

QWebEnginePage* ZORBrowserWindow::NewPage(QWebEngineView* view) {
  // A page from the createPage hook is preferred; without a hook, or when it returns null, a plain
  // page takes its place, so callers get a usable page either way. The view is passed as the
  // parent, and the code that replaces or detaches pages tests that parent before it deletes one.
  QWebEnginePage* page = nullptr;
  if (const auto& make = Corvid_Hooks().createPage) page = make(m_profile, view);
  if (!page) page = new QWebEnginePage(m_profile, view);
  return page;
}

// These connections belong to the page and end with it, so they have to be made again for each
// replacement page; RestartMainPage calls this for that reason.
void ZORBrowserWindow::ConnectPage(QWebEnginePage* page) {
  // The context menu shows the page's own reload action.
  if (Corvid::RetranslatesWebActions())
    Corvid::RetranslateWebAction(page->action(QWebEnginePage::Reload), QWebEnginePage::Reload);
  connect(page, &QWebEnginePage::linkHovered, this,
          [this](const QString& url) { statusBar()->showMessage(url); });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { RestartMainPage(status); });
  // The lambda reads m_pageChannel when the signal arrives. Pages are made before the channels,
  // and until CreateChannels has run UpdatePageChannel returns at the null channel. Capturing the
  // page is fine because the connection goes away with it.
  connect(page, &QWebEnginePage::urlChanged, this,
          [this, page](const QUrl& url) { UpdatePageChannel(page, m_pageChannel, url); });
}

// Same wiring as ConnectPage, but with the assist page's own channel and restart, and without the
// status bar messages.
void ZORBrowserWindow::ConnectAssistPage(QWebEnginePage* page) {
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { RestartAssistPage(status); });
  connect(page, &QWebEnginePage::urlChanged, this,
          [this, page](const QUrl& url) { UpdatePageChannel(page, m_assistChannel, url); });
}

void ZORBrowserWindow::CreateViews() {
  auto* mainView = new ZORWebView(this);
  m_webView = mainView;
  // Connected before setPage, so that state the view reports while it takes its page already
  // reaches the toolbar.
  connect(mainView, &ZORWebView::devToolsRequested, this, &ZORBrowserWindow::handleDevToolsRequested);
  connect(mainView, &ZORWebView::webActionEnabledChanged, this, &ZORBrowserWindow::handleWebActionEnabledChanged);
  QWebEnginePage* page = NewPage(m_webView);
  // Called through the ZORWebView pointer on purpose: setPage is not virtual in QWebEngineView,
  // and a call through m_webView would miss the class's own version, which watches the page's
  // navigation actions.
  mainView->setPage(page);
  ConnectPage(page);

  m_assistView = new QWebEngineView(this);
  QWebEnginePage* assistPage = NewPage(m_assistView);
  m_assistView->setPage(assistPage);
  ConnectAssistPage(assistPage);

  m_devToolsDock = new QDockWidget(this);
  // The dock is hidden before visibilityChanged is connected and stays empty for now; the handler
  // builds the developer tools view when the dock is first shown.
  m_devToolsDock->hide();
  m_devToolsDock->setAllowedAreas(Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
  addDockWidget(Qt::BottomDockWidgetArea, m_devToolsDock);
  resizeDocks({m_devToolsDock}, {80}, Qt::Vertical);
  connect(m_devToolsDock, &QDockWidget::visibilityChanged, this,
          &ZORBrowserWindow::handleDevDockWidgetVisibilityChanged);
  connect(m_devToolsDock->toggleViewAction(), &QAction::toggled, this,
          &ZORBrowserWindow::handleDevDockWidgetViewActionToggled);

  m_assistDock = new QDockWidget(this);
  m_assistDock->hide();
  // The assist dock starts as a floating window and can be docked on the right side alone.
  m_assistDock->setFloating(true);
  m_assistDock->setAllowedAreas(Qt::RightDockWidgetArea);
  m_assistDock->setWidget(m_assistView);
  addDockWidget(Qt::RightDockWidgetArea, m_assistDock);
  resizeDocks({m_assistDock}, {80}, Qt::Horizontal);
  connect(m_assistDock, &QDockWidget::visibilityChanged, this,
          &ZORBrowserWindow::handleAssistDockWidgetVisibilityChanged);
  connect(m_assistDock->toggleViewAction(), &QAction::toggled, this,
          &ZORBrowserWindow::handleAssistDockWidgetViewActionToggled);
  connect(m_assistDock, &QDockWidget::dockLocationChanged, this,
          &ZORBrowserWindow::handleAssistDockWidgetDockLocationChanged);

  ApplyStoredZoom();
}

// The app object and the controls must exist before they are registered, and the two page channels
// must hold all objects before the socket channel copies them at the end. The server address is
// handed to the gate before Listen, so that it is known when the first client asks to connect.
void ZORBrowserWindow::CreateChannels() {
  m_appObject = new ZORAppObject(this);
  CreateControls();
  m_webChannelServer = new CRF_WebSocketGate(QStringLiteral("ORB WebChannel Server"), QWebSocketServer::NonSecureMode,
                                             rf_net::kWebChannelMaxConnections, rf_net::kWebChannelMaxMessageBytes);
  m_webChannelServer->SetServerUrl(CorvidSettings().value(QStringLiteral("server")).toString());
  m_pageChannel = new QWebChannel();
  m_assistChannel = new QWebChannel();
  RegisterChannelObject(QStringLiteral("app"), m_appObject);
  for (const char* name : kPluginControlNames) {
    const QString controlName = QString::fromLatin1(name);
    // A control that is not available gives null and is left out, so pages do not find that name
    // on the bridge.
    if (IZOR_PluginControl* control = Control(controlName)) RegisterChannelObject(controlName, control->ChannelObject());
  }
  // Both pages were created before there was a channel to give them, so their current addresses
  // are checked now; later changes come in through urlChanged.
  UpdatePageChannel(m_webView->page(), m_pageChannel, m_webView->page()->url());
  UpdatePageChannel(m_assistView->page(), m_assistChannel, m_assistView->page()->url());
  // Every client of the socket gets the whole native bridge: the gate lets
  // only loopback peers of this user through, with the server's origin or
  // none, within the caps.
  if (!m_webChannelServer->Listen(kWebChannelPort)) {
    RF_WriteLog(RF_LOG_MAIN, "ORB WebChannel Server: cannot listen on port %d: %s", int(kWebChannelPort),
                m_webChannelServer->ErrorString().toUtf8().constData());
    return;
  }
  m_clientWrapper = new WebSocketClientWrapper(m_webChannelServer);
  m_socketChannel = new QWebChannel(this);
  connect(m_clientWrapper, &WebSocketClientWrapper::clientConnected, m_socketChannel, &QWebChannel::connectTo);
  // RegisterChannelObject skipped the socket channel while it was null. The same objects are now
  // taken from the page channel, so socket clients and pages see equal names.
  for (const QString& name : m_channelObjectNames)
    m_socketChannel->registerObject(name, m_pageChannel->registeredObjects().value(name));
}

// Publishes an object on the channels that exist at this moment. The name is recorded once even if
// it is registered again, and the list later fills the socket channel.
void ZORBrowserWindow::RegisterChannelObject(const QString& name, QObject* object) {
  if (!m_channelObjectNames.contains(name)) m_channelObjectNames.append(name);
  for (QWebChannel* channel : {m_socketChannel, m_pageChannel, m_assistChannel})
    if (channel) channel->registerObject(name, object);
}

void ZORBrowserWindow::DeregisterChannels() {
  for (QWebChannel* channel : {m_socketChannel, m_pageChannel, m_assistChannel}) {
    if (!channel) continue;
    // Blocking property updates first keeps the channel from sending changes to clients while its
    // objects are being taken away.
    channel->setBlockUpdates(true);
    // Works on a copy of the table, because deregisterObject removes entries from the channel's
    // own one during the loop.
    const QHash<QString, QObject*> objects = channel->registeredObjects();
    for (QObject* object : objects) channel->deregisterObject(object);
  }
}

// Compares normalised origins, so the path of the address plays no part. With no server configured
// the answer is false for any address; without that test, two empty origins would count as equal.
// The setting is read on each call, so a changed server counts from the next check.
bool ZORBrowserWindow::IsServerOrigin(const QUrl& url) const {
  const QString server = CRF_WebSocketGate::NormalizeOrigin(CorvidSettings().value(QStringLiteral("server")).toString());
  return !server.isEmpty() && CRF_WebSocketGate::NormalizeOrigin(url.toString()) == server;
}

// Gives the page the channel or takes it away, depending on the address it is going to. The target
// is a parameter because SetUrl calls this before the load, when page->url() still names the old
// page.
void ZORBrowserWindow::UpdatePageChannel(QWebEnginePage* page, QWebChannel* channel, const QUrl& target) {
  if (!page || !channel) return;
  // A page of another origin (a link the server's page followed, a typed
  // address) must not reach the native bridge.
  QWebChannel* wanted = IsServerOrigin(target) ? channel : nullptr;
  // The client's page also checks each main-frame navigation request.
  if (auto* own = qobject_cast<ZORWebPage*>(page)) own->SetBridgeChannel(channel);
  // A page that already has the right channel is left alone, so a change of address within the
  // server's origin does not set the channel anew. A null value removes the bridge from the page.
  if (page->webChannel() != wanted) page->setWebChannel(wanted);
}

// Called from closeEvent and again from the destructor; the flag turns the second call into
// nothing. After it the views have no page, so code that can run later has to check page() for
// null.
void ZORBrowserWindow::DetachPages() {
  if (m_pagesDetached) return;
  m_pagesDetached = true;
  for (QWebEngineView* view : {m_webView, m_devToolsView, m_assistView}) {
    if (!view) continue;
    QWebEnginePage* page = view->page();
    view->setPage(nullptr);
    if (page && page->parent() == view) delete page;
  }
}

// ---- zoom -------------------------------------------------------------------

void ZORBrowserWindow::ApplyZoomFactor(double factor) {
  m_webView->setZoomFactor(factor);
  if (m_webView->page()) m_webView->page()->setZoomFactor(factor);
  // The shared CRF_App gets the same factor as the page, so that native code using hostScale
  // matches the page's scale.
  if (CRF_App* rfApp = RF_GetApp()) rfApp->hostScale = static_cast<float>(factor);
  qDebug() << "ZoomFactor = " << factor;
}

// Writes the factor back before applying it, which replaces an unusable setting by a valid one:
// "1.3" becomes "1". Repeated calls give the same result, which lets many load signals call it.
void ZORBrowserWindow::ApplyStoredZoom() {
  const double factor = kZoomFactors[StoredZoomIndex()];
  CorvidSettings().setValue(QStringLiteral("zoom_factor"), ZoomText(factor));
  ApplyZoomFactor(factor);
}

// ---- navigation ---------------------------------------------------------------

void ZORBrowserWindow::SetUrl(const QUrl& url) {
  // Hiding the developer tools dock also ends its view, through
  // handleDevDockWidgetVisibilityChanged.
  m_devToolsDock->hide();
  m_assistDock->hide();
  ClosePlugins();
  ApplyStoredZoom();
  m_webView->setFocus();
  // The gate and the page's channel are brought up to date before the load begins, so the new page
  // meets the current server address and has the bridge from its start if its origin allows it.
  if (m_webChannelServer) m_webChannelServer->SetServerUrl(CorvidSettings().value(QStringLiteral("server")).toString());
  UpdatePageChannel(m_webView->page(), m_pageChannel, url);
  m_webView->load(url);
  // An address without a host, such as about:blank, just ends the running synchronisation.
  StartTimeSync(url.host());
}

// Values from 0 to 99 mean a load in progress. 100, like a value outside the range, ends it: the
// bar goes back to 0 and so disappears, and the button offers Reload.
void ZORBrowserWindow::handleWebViewLoadProgress(int progress) {
  if (progress >= 0 && progress < 100) {
    SetStopReloadState(true);
    m_progressBar->setValue(progress);
  } else {
    SetStopReloadState(false);
    m_progressBar->setValue(0);
  }
  ApplyStoredZoom();
}

void ZORBrowserWindow::handleWebActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled) {
  switch (action) {
    case QWebEnginePage::Back: m_historyBackAction->setEnabled(enabled); break;
    case QWebEnginePage::Forward: m_historyForwardAction->setEnabled(enabled); break;
    case QWebEnginePage::Stop: SetStopReloadState(true); break;
    case QWebEnginePage::Reload: SetStopReloadState(false); break;
    default: qWarning("Unhandled webActionChanged signal");
  }
}

void ZORBrowserWindow::handleWebViewTitleChanged(const QString& title) { setWindowTitle(title); }

void ZORBrowserWindow::handleFileOpenTriggered() {
  const QUrl url = QFileDialog::getOpenFileUrl(
      this, tr("Open Web Resource"), QUrl(),
      tr("Web Resources (*.html *.htm *.svg *.png *.gif *.svgz);;All files (*.*)"));
  // An empty address means the dialog was cancelled. The file goes straight to the view, so docks
  // and time synchronisation stay as they are; the urlChanged handlers still update the address
  // field and the bridge.
  if (!url.isEmpty()) m_webView->load(url);
}

void ZORBrowserWindow::handleFindActionTriggered() {
  bool ok = false;
  const QString text =
      QInputDialog::getText(this, tr("Find"), tr("Find:"), QLineEdit::Normal, m_lastSearch, &ok);
  if (ok && !text.isEmpty()) FindText(text);
}

void ZORBrowserWindow::FindText(const QString& text) {
  m_lastSearch = text;
  // The result arrives later and the window may be gone by then; the guarded pointer turns null in
  // that case and the callback does nothing.
  QPointer<ZORBrowserWindow> self(this);
  m_webView->findText(text, QWebEnginePage::FindFlags(), [self, text](bool found) {
    if (self && !found) self->statusBar()->showMessage(tr("\"%1\" not found.").arg(text));
  });
}

void ZORBrowserWindow::handleShowWindowTriggered() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action || !m_app) return;
  const int index = action->data().toInt();
  const auto& windows = m_app->Windows();
  // The action carries an index into the list of windows, which may have become shorter since the
  // action was set up, so it is checked against the present size.
  if (index >= 0 && static_cast<size_t>(index) < windows.size()) windows[static_cast<size_t>(index)]->activateWindow();
}

void ZORBrowserWindow::handleNewWindowTriggered() {}
void ZORBrowserWindow::handleNewIncognitoWindowTriggered() {}
void ZORBrowserWindow::handleDevDockWidgetViewActionToggled(bool) {}
void ZORBrowserWindow::handleAssistDockWidgetViewActionToggled(bool) {}

// Showing the dock is enough: its visibilityChanged signal creates the view and ties it to the
// inspected page.
void ZORBrowserWindow::handleDevToolsRequested(QWebEnginePage*) { m_devToolsDock->show(); }

// The developer tools view lives just as long as the dock is visible. A second signal with true
// finds the view and leaves it alone. On hiding, the view is taken out of the dock and the
// inspected page is released from it before the view is deleted from the event loop.
void ZORBrowserWindow::handleDevDockWidgetVisibilityChanged(bool visible) {
  if (visible) {
    if (m_devToolsView) return;
    m_devToolsView = new QWebEngineView(this);
    m_devToolsView->resize(width(), height() / 4);
    m_devToolsView->setPage(NewPage(m_devToolsView));
    m_webView->page()->setDevToolsPage(m_devToolsView->page());
    m_devToolsDock->setWidget(m_devToolsView);
  } else if (m_devToolsView) {
    m_devToolsDock->setWidget(nullptr);
    if (m_webView->page()) m_webView->page()->setDevToolsPage(nullptr);
    m_devToolsView->deleteLater();
    m_devToolsView = nullptr;
  }
}

void ZORBrowserWindow::handleAssistDockWidgetVisibilityChanged(bool visible) {
  qDebug("assistWindowVisibilityChanged: %s", TrueFalse(visible));
  emit assistWindowVisibilityChanged(visible);
}

void ZORBrowserWindow::handleAssistDockWidgetDockLocationChanged(Qt::DockWidgetArea area) {
  if (area == Qt::NoDockWidgetArea || area == Qt::AllDockWidgetAreas) return;
  m_assistView->resize(80, height());
  m_assistDock->resize(80, height());
}

// Replaces the page after its render process has ended, whatever the status, which serves the log
// alone. The address is taken from the toolbar, the new page gets its bridge and connections
// before anything is loaded, and the load goes to the view directly, so docks and time
// synchronisation carry on.
void ZORBrowserWindow::RestartMainPage(QWebEnginePage::RenderProcessTerminationStatus status) {
  qDebug() << TerminationText(status);
  const QString address = m_urlLineEdit->text();
  QWebEnginePage* old = m_webView->page();
  QWebEnginePage* page = NewPage(m_webView);
  UpdatePageChannel(page, m_pageChannel, QUrl::fromUserInput(address));
  // The view's own setPage watches the new page's navigation actions.
  if (auto* view = qobject_cast<ZORWebView*>(m_webView))
    view->setPage(page);
  else
    m_webView->setPage(page);
  ConnectPage(page);
  if (old && old->parent() == m_webView) old->deleteLater();
  // Open developer tools were tied to the old page, so they get a fresh page too, linked to the
  // new main page.
  if (m_devToolsView) {
    QWebEnginePage* devOld = m_devToolsView->page();
    m_devToolsView->setPage(NewPage(m_devToolsView));
    page->setDevToolsPage(m_devToolsView->page());
    if (devOld && devOld->parent() == m_devToolsView) devOld->deleteLater();
  }
  ClosePlugins();
  ApplyStoredZoom();
  m_webView->setFocus();
  m_webView->load(QUrl::fromUserInput(address));
}

// Shorter than RestartMainPage because this view has no developer tools, zoom or plug-in panels.
// The address comes from m_assistUrl, which is about:blank from construction on until it is set.
void ZORBrowserWindow::RestartAssistPage(QWebEnginePage::RenderProcessTerminationStatus status) {
  qDebug() << TerminationText(status);
  QWebEnginePage* old = m_assistView->page();
  QWebEnginePage* page = NewPage(m_assistView);
  UpdatePageChannel(page, m_assistChannel, QUrl(m_assistUrl));
  ConnectAssistPage(page);
  m_assistView->setPage(page);
  if (old && old->parent() == m_assistView) old->deleteLater();
  m_assistView->load(QUrl(m_assistUrl));
}

// ---- menu commands ----------------------------------------------------------

void ZORBrowserWindow::handleSettingMenuActionTriggered() {
  // The menu opens under the button with their right edges in line: if the button's lower right
  // corner is at x = 1000 and the menu's hint is 200 wide, it opens at x = 800. Without a button
  // widget the window's corner is the starting point.
  QWidget* button = m_navigationBar->widgetForAction(m_showMenuAction);
  QPoint at = button ? button->mapToGlobal(QPoint(button->width(), button->height())) : mapToGlobal(QPoint());
  at.rx() -= m_frameMenu->sizeHint().width();
  m_frameMenu->exec(at);
}

void ZORBrowserWindow::handleSettingActionTriggered() {
  const auto& dialog = Corvid_Hooks().settingsDialog;
  if (!dialog) return;
  // A SIGTERM while the dialog runs closes and deletes this window.
  const QPointer<ZORBrowserWindow> self(this);
  // The dialog runs first and self is tested after it returns, so no member is touched if the
  // window was deleted in the meantime.
  if (dialog(this) != QDialog::Accepted || !self) return;
  if (m_app && m_app->DisableCache()) ClearBrowserCache();
  const QString server = CorvidSettings().value(QStringLiteral("server")).toString();
  if (server.isEmpty()) return;
  SetUrl(QUrl(server));
  // Silent, because the user asked for new settings and not for an update; the menu's Upgrade
  // command passes false instead.
  CheckForUpdate(true);
}

void ZORBrowserWindow::handleAdvancedSettingActionTriggered() {
  const auto& dialog = Corvid_Hooks().advancedSettingsDialog;
  if (!dialog) return;
  const QPointer<ZORBrowserWindow> self(this);
  // The order of the two tests matters: self says something about the window's life only once the
  // dialog has returned.
  if (dialog(this) == QDialog::Accepted && self) CheckForUpdate(true);
}

void ZORBrowserWindow::handleTakePhotoActionActionTriggered() {
  if (const auto& photo = Corvid_Hooks().takePhoto) photo(this);
}

void ZORBrowserWindow::handleDownloadActionTriggered() {
  if (!m_app || !m_app->DownloadManagerWidget()) return;
  QWidget* list = m_app->DownloadManagerWidget();
  // show alone does not bring forward a list that is already open behind another window, hence
  // raise and activateWindow.
  list->show();
  list->raise();
  list->activateWindow();
}

void ZORBrowserWindow::handleUpgradeActionTriggered() { CheckForUpdate(false); }

void ZORBrowserWindow::handleAboutActionTriggered() {
  if (const auto& about = Corvid_Hooks().aboutBox) about(this);
}

// A checkForUpdate hook replaces the built-in flow completely. Without one, the flow object is
// created at first use and kept as a child of the window for later checks.
void ZORBrowserWindow::CheckForUpdate(bool silent) {
  if (const auto& check = Corvid_Hooks().checkForUpdate) {
    check(this, silent);
    return;
  }
  if (!m_updateFlow) m_updateFlow = new ZORUpdateFlow(this, this);
  m_updateFlow->CheckForUpdate(silent);
}

// Covers both ways an update can run, the hook's and the built-in one. It is called from
// closeEvent and from the destructor, so a stop hook must bear being called twice for the same
// window.
void ZORBrowserWindow::StopUpdateThreads() {
  if (const auto& stop = Corvid_Hooks().stopUpdateThreads) stop(this);
  if (m_updateFlow) m_updateFlow->StopUpdateThreads();
}

void ZORBrowserWindow::ShowUpdateProgress(const QString& text, int minimum, int maximum, int value) {
  QProgressBar* bar = UpdateProgressBar();
  bar->setFormat(text);
  bar->setRange(minimum, maximum);
  bar->setValue(value);
  bar->show();
  // The bar is in no layout and lies on top of the page; raise puts it above sibling widgets that
  // were created or raised since.
  bar->raise();
}

void ZORBrowserWindow::HideUpdateProgress() {
  // Tests the member instead of calling UpdateProgressBar, which would create a bar just to hide
  // it.
  if (m_updateProgressBar) m_updateProgressBar->hide();
}

QString ZORBrowserWindow::CurrentPageUrl() { return m_webView->url().toString(); }

void ZORBrowserWindow::Inform(const QString& text) { UserPrompt::Current().Information(this, tr("Tips"), text); }

// Yes is the default button; any other answer gives false.
bool ZORBrowserWindow::AskYes(const QString& text) {
  return UserPrompt::Current().Question(this, tr("Tips"), text, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::Yes) == QMessageBox::Yes;
}

QProgressBar* ZORBrowserWindow::UpdateProgressBar() {
  if (!m_updateProgressBar) {
    m_updateProgressBar = new QProgressBar(this);
    m_updateProgressBar->setStyleSheet(QStringLiteral(
        "QProgressBar {border:2px solid #dbc23a;border-radius: 5px;} "
        "QProgressBar::chunk {background-color: #05b8cc;width: 20px;}"));
    m_updateProgressBar->setTextVisible(true);
    m_updateProgressBar->setAlignment(Qt::AlignCenter);
    m_updateProgressBar->setFixedSize(RF_ScaleSizeByDpi(QSize(420, 32)));
    QRect frame(QPoint(), m_updateProgressBar->size());
    // Centres the bar on the window's size at first use. A bar of 420 x 32 in a window of 1000 x
    // 600 gets its top left corner at (290, 284).
    frame.moveCenter(rect().center());
    m_updateProgressBar->move(frame.topLeft());
  }
  return m_updateProgressBar;
}

// ---- time synchronisation -----------------------------------------------------

void ZORBrowserWindow::StopLocalTimeMonitor() {
  if (m_localTimeThread) {
    // requestInterruption reaches a thread that polls in a loop, quit one that runs an event loop.
    // wait has no time limit and blocks the window's thread, so the thread's work must react to
    // one of the two.
    m_localTimeThread->requestInterruption();
    m_localTimeThread->quit();
    m_localTimeThread->wait();
    m_localTimeThread->deleteLater();
    m_localTimeThread = nullptr;
  }
}

// Ends the previous synchronisation before it starts one for the new host. The monitor thread is
// stopped first, since its signal goes to the client deleted next.
void ZORBrowserWindow::StartTimeSync(const QString& host) {
  StopLocalTimeMonitor();
  delete m_ntpClientWrapper;
  // Needed because an empty host returns right below; the next call or closeEvent would otherwise
  // delete the same client again.
  m_ntpClientWrapper = nullptr;
  if (host.isEmpty()) return;
  // The measured offset stays in the process (CRF_ServerClock): the
  // answer is unauthenticated, so it never sets the computer's clock.
  m_ntpClientWrapper = new EDCNTPClientWrapper(host, m_timeServerPort, this);
  // Queued: the tip's own event loop must not run inside the time client's
  // failure, which the window may end by deleting the client.
  connect(m_ntpClientWrapper, &EDCNTPClientWrapper::firstNTPRequestFailed, this,
          &ZORBrowserWindow::onFirstNTPRequestFailed, Qt::QueuedConnection);
  m_ntpClientWrapper->Request();
  // A missing setting or text that is no number reads as 0, so the monitor runs unless a number
  // other than 0 is stored.
  if (CorvidSettings().value(QStringLiteral("disable_local_time_monitor")).toInt() == 0) {
    m_localTimeThread = new LocalTimeDaemonThread(this);
    connect(m_localTimeThread, &LocalTimeDaemonThread::localtimeChanged, m_ntpClientWrapper,
            &EDCNTPClientWrapper::onLocaltimeChanged);
    m_localTimeThread->start(QThread::InheritPriority);
  }
}

void ZORBrowserWindow::onFirstNTPRequestFailed() {
  // Every address the page sets starts the synchronisation again: without a
  // time server each would bring another modal tip. The log keeps each one.
  if (m_app ? !m_app->FirstTimeSyncFailure() : m_timeSyncFailureShown) return;
  // A failure that arrives once the program is told to end (its close waits
  // for the page's exit script) opens no box that nobody would close.
  if (VL_TerminationWatch::Requested()) return;
  // Set before the box opens: the box runs an event loop, and a further failure arriving there
  // must not open a second one when there is no m_app to keep count.
  m_timeSyncFailureShown = true;
  UserPrompt::Current().Information(this, tr("Tips"), tr("System time synchronization failed!"));
}

// ---- speech, orientation, events --------------------------------------------

void ZORBrowserWindow::onTTSStateChanged(QTextToSpeech::State state) {
  qDebug("ZORBrowserWindow::onTTSStateChanged: state = %d", int(state));
  emit ttsStateChanged(int(state));
}

void ZORBrowserWindow::orientationChanged(Qt::ScreenOrientation orientation) {
  const bool landscape =
      orientation == Qt::LandscapeOrientation || orientation == Qt::InvertedLandscapeOrientation;
  qDebug("ZORBrowserWindow::orientationChanged: landscape = %s", TrueFalse(landscape));
  QScreen* screen = QGuiApplication::primaryScreen();
  // What is passed on is the primary screen's own orientation; the argument stands in for it when
  // there is no screen.
  const Qt::ScreenOrientation primary = screen ? screen->primaryOrientation() : orientation;
  // The conversion to int selects the signal. With a Qt::ScreenOrientation the call would resolve
  // to this very slot and recurse without end.
  emit orientationChanged(int(primary));
  emit landscapeChanged(primary == Qt::LandscapeOrientation || primary == Qt::InvertedLandscapeOrientation);
}

bool ZORBrowserWindow::event(QEvent* event) {
  CRF_App* rfApp = RF_GetApp();
  // Mouse moves and paints come in such numbers that they would drown the rest of the log, so they
  // are left out.
  if (rfApp && rfApp->enableEventLog && event->type() != QEvent::MouseMove && event->type() != QEvent::Paint)
    RF_WriteLog(RF_LOG_READER, "ZORBrowserWindow event: %s", RF_EventTypeName(event->type()).toUtf8().constData());
  if (event->type() == QEvent::OrientationChange) {
    const auto orientation = static_cast<QScreenOrientationChangeEvent*>(event)->orientation();
    emit orientationChanged(
        orientation == Qt::LandscapeOrientation || orientation == Qt::InvertedLandscapeOrientation ? 1 : 0);
    // Returning true marks the event as handled; QMainWindow does not get to see it.
    return true;
  }
  return QMainWindow::event(event);
}

void ZORBrowserWindow::changeEvent(QEvent* event) {
  // The base class is still called afterwards, because it has its own handling of language and
  // other changes.
  if (event->type() == QEvent::LanguageChange) RetranslateTexts();
  QMainWindow::changeEvent(event);
}

// ---- closing --------------------------------------------------------------------

void ZORBrowserWindow::RunExitScript() {
  QWebEnginePage* page = m_webView->page();
  if (!page) return;
  // The page may hang or its render process may be gone: wait a bounded
  // time, then close all the same.
  auto finished = std::make_shared<bool>(false);
  QEventLoop loop;
  // The script's answer may come after the wait has run out and this method has returned. The flag
  // is therefore shared with the callback, and the guarded pointer turns null once the local loop
  // is gone.
  QPointer<QEventLoop> waiting(&loop);
  page->runJavaScript(QStringLiteral("tabula_native_app_exit();"), [finished, waiting](const QVariant&) {
    qDebug("\nZORBrowserWindow::closeEvent: runJavaScript finished");
    *finished = true;
    if (waiting) waiting->quit();
  });
  // If the callback has already run, its quit came before exec and had no effect; entering the
  // loop now would wait out the full time for nothing.
  if (*finished) return;
  // With the loop as its context object, the timer does nothing if the loop ends and is destroyed
  // first.
  QTimer::singleShot(kExitScriptWaitMs, &loop, &QEventLoop::quit);
  // User input is held back so that no click can start something new in a window that is closing;
  // the page's answer and the timer still get through.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!*finished) RF_WriteLog(RF_LOG_MAIN, "ZORBrowserWindow: the page did not answer the exit script");
}

// The close cannot be refused: each path leads to accept. The order counts: background work stops
// first, documents are saved while everything still exists, the script needs a live page, and the
// pages go before their channels are emptied.
void ZORBrowserWindow::closeEvent(QCloseEvent* event) {
  qDebug("\nZORBrowserWindow::closeEvent: closing=%s-----------begin", TrueFalse(m_closing));
  StopUpdateThreads();
  StopLocalTimeMonitor();
  // No time tip may pop up while the window closes.
  delete m_ntpClientWrapper;
  // Set to null because the destructor or a later StartTimeSync must not find the deleted client.
  m_ntpClientWrapper = nullptr;
  if (CRF_App* rfApp = RF_GetApp()) rfApp->closing = true;
  if (m_readerDocument && m_readerDocument->IsModified()) {
    RF_WriteLog(RF_LOG_READER, "Save()");
    m_readerDocument->Save();
  }
  if (m_officeDocument && m_officeDocument->IsModified()) m_officeDocument->Save();
  qDebug("\nZORBrowserWindow::closeEvent: closing=%s-----------step1", TrueFalse(m_closing));
  // Has to come before DetachPages, after which there is no page left to run the script.
  if (!m_closing) RunExitScript();
  qDebug("\nZORBrowserWindow::closeEvent: closing=%s-----------step2", TrueFalse(m_closing));
  if (m_officeDocument) m_officeDocument->CloseDocument();
  DetachPages();
  DeregisterChannels();
  if (m_app) m_app->CloseAllWindows(this);
  event->accept();
  // Asked for in addition to WA_DeleteOnClose; Qt deletes an object once, however many deferred
  // deletions are pending for it. The deletion waits for the event loop, so the rest of this
  // method still has a valid window.
  deleteLater();
  qDebug("\nZORBrowserWindow::closeEvent: closing=%s-----------end", TrueFalse(m_closing));
}
