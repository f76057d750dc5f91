// The window's page API: the plug-in panel, its modes and the reader dialog,
// titles, speech, captures and the shared global parameters.
#include <QBuffer>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineView>

#include <cmath>

#include "app/browser/capture/zor_audio_recorder_dialog.h"
#include "app/browser/capture/zor_capture_widget.h"
#include "app/browser/corvid_hooks.h"
#include "app/browser/zor_app_object.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_plugin_control.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/rf_websocket_gate.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// Not owned. Null stands for the desktop launcher inside Current().
IZOR_UrlLauncher* g_launcher = nullptr;

// RF_ScaleSizeByDpi takes a size, so a single length is scaled with the other side at 0.
// Horizontal and vertical lengths go through separate helpers, each reading back its own axis.
int ScaledX(int pixels) { return RF_ScaleSizeByDpi(QSize(pixels, 0)).width(); }
int ScaledY(int pixels) { return RF_ScaleSizeByDpi(QSize(0, pixels)).height(); }

// The plug-in dialog of mode 2.
class ZORBrowserPopupDialog : public QDialog {
 public:
  explicit ZORBrowserPopupDialog(ZORBrowserWindow* window)
      : QDialog(window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_window(window) {}

 protected:
  // The title-bar close does what the exit button does: save the shown document, then close the
  // documents, before QDialog handles the event.
  void closeEvent(QCloseEvent* event) override {
    m_window->SavePlugin();
    m_window->ClosePlugins();
    QDialog::closeEvent(event);
  }
  // The button strips are not in a layout but placed by hand from the width of their control, so
  // every resize has to place them again.
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    m_window->LayoutButtonStrips();
  }

 private:
  ZORBrowserWindow* m_window;
};

// The reader dialog: its title-bar close rejects it like "Cancel".
class ZORBrowserSecondPopupDialog : public QDialog {
 public:
  // No closeEvent is needed here: QDialog turns the close into reject(), and EnsureReaderDialog
  // connects the resulting signal to the handler.
  explicit ZORBrowserSecondPopupDialog(ZORBrowserWindow* window)
      : QDialog(window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_window(window) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    m_window->LayoutButtonStrips();
  }

 private:
  ZORBrowserWindow* m_window;
};

// Builds a row of flat icon buttons as a child of parent, which thereby owns it. The strip starts
// hidden; ShowPlugin brings it up in mode 2.
QWidget* MakeStrip(QWidget* parent, const std::vector<std::pair<const char*, std::function<void()>>>& buttons) {
  auto* strip = new QWidget(parent);
  // Room for two buttons: 22 + 12 + 22 = 56, in units before DPI scaling. A strip with one button
  // keeps the same width.
  strip->setFixedSize(RF_ScaleSizeByDpi(QSize(56, 22)));
  auto* layout = new QHBoxLayout(strip);
  layout->setSpacing(ScaledX(12));
  layout->setContentsMargins(0, 0, 0, 0);
  for (const auto& [icon, action] : buttons) {
    auto* button = new QToolButton(strip);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(RF_ScaleSizeByDpi(QSize(22, 22)));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setStyleSheet(QStringLiteral("QToolButton{background:transparent;border:0}"));
    // The strip is the context object, so the connection ends with it and the action can't run
    // after the strip is gone.
    QObject::connect(button, &QToolButton::clicked, strip, action);
    layout->addWidget(button);
  }
  strip->hide();
  return strip;
}

}  // namespace

void IZOR_UrlLauncher::Open(const QUrl& url) { QDesktopServices::openUrl(url); }

// The default launcher is a function-local static, built on first use. It serves whenever no
// replacement is set.
IZOR_UrlLauncher& IZOR_UrlLauncher::Current() {
  static IZOR_UrlLauncher desktop;
  return g_launcher ? *g_launcher : desktop;
}

// The caller keeps ownership and must keep the launcher alive until it is replaced; null brings
// the desktop launcher back.
void IZOR_UrlLauncher::Replace(IZOR_UrlLauncher* launcher) { g_launcher = launcher; }

// ---- controls and button strips ----------------------------------------------

IZOR_PluginControl* ZORBrowserWindow::Control(const QString& name) const {
  // A lookup with find() adds no entry. Null means that the factory made no control of that name,
  // so callers have to test the result.
  const auto it = m_controls.find(name);
  return it == m_controls.end() ? nullptr : it->second.get();
}

// Needs m_webView to exist. The controls come first, then the stack that takes them in, and last
// the button strips, which use the control widgets as parents.
void ZORBrowserWindow::CreateControls() {
  for (const char* name : kPluginControlNames) {
    const QString controlName = QString::fromLatin1(name);
    if (auto control = ZORControlFactory::Instance().Create(controlName, m_webView)) {
      // Only an empty object name is filled in; a name that the control chose itself is kept.
      if (control->ChannelObject() && control->ChannelObject()->objectName().isEmpty())
        control->ChannelObject()->setObjectName(controlName);
      m_controls[controlName] = std::move(control);
    }
  }
  m_pluginStack = new QStackedWidget(m_webView);
  m_pluginStack->hide();
  for (const char* name : kPluginControlNames) {
    const QString controlName = QString::fromLatin1(name);
    // This control belongs in the reader dialog, so it never becomes a page of the stack;
    // EnsureReaderDialog gives it its place.
    if (controlName == QLatin1String("readerDialog")) continue;
    if (IZOR_PluginControl* control = Control(controlName)) m_pluginStack->addWidget(control->Widget());
  }
  if (IZOR_PluginControl* dialogReader = Control(QStringLiteral("readerDialog"))) {
    // Until that dialog is built no container manages this widget, so it is hidden by hand. The
    // methods that show the dialog make it visible again.
    dialogReader->Widget()->hide();
    if (dialogReader->HasEngine()) {
      RF_WriteLog(RF_LOG_READER, "put_ShowToolbars(%s)", "false");
      dialogReader->ShowToolbars(false);
    }
  }
  if (IZOR_PluginControl* reader = Control(QStringLiteral("reader"))) m_pluginStack->setCurrentWidget(reader->Widget());
  CreateButtonStrips();
  LayoutButtonStrips();
}

// If a control is missing, its strip is hung on the window itself. The strips therefore always
// exist after this call, which ShowPlugin relies on when it hides them without a test.
void ZORBrowserWindow::CreateButtonStrips() {
  const char* toolbarIcon = ":/VellumReader/Resources/new_ui/tool_toolbar.png";
  const char* exitIcon = ":/VellumReader/Resources/new_ui/tool_exit.png";
  auto parentOf = [this](const char* name) -> QWidget* {
    IZOR_PluginControl* control = Control(QString::fromLatin1(name));
    return control ? control->Widget() : this;
  };
  m_readerStrip = MakeStrip(parentOf("reader"), {{toolbarIcon, [this] { btnShowToolbar_clicked(); }},
                                                 {exitIcon, [this] { btnExit_clicked(); }}});
  m_officeStrip = MakeStrip(parentOf("zavIrozov"), {{exitIcon, [this] { btnExit_clicked(); }}});
  m_readerDialogStrip =
      MakeStrip(parentOf("readerDialog"), {{toolbarIcon, [this] { btnSecondShowToolbar_clicked(); }}});
}

// Places each strip from the right edge of its control. Unscaled, with a control 1000 wide, the
// reader strip goes to x = 1000 - 56 - 48 = 896, and those with one button to 1000 - 22 - 48 =
// 930, all at y = 11. A missing strip or control is skipped.
void ZORBrowserWindow::LayoutButtonStrips() {
  auto place = [](QWidget* strip, QWidget* control, int buttonWidth) {
    if (!strip || !control) return;
    strip->move(control->width() - ScaledX(buttonWidth) - ScaledX(48), ScaledY(11));
  };
  IZOR_PluginControl* reader = Control(QStringLiteral("reader"));
  IZOR_PluginControl* office = Control(QStringLiteral("zavIrozov"));
  IZOR_PluginControl* dialogReader = Control(QStringLiteral("readerDialog"));
  place(m_readerStrip, reader ? reader->Widget() : nullptr, 56);
  place(m_officeStrip, office ? office->Widget() : nullptr, 22);
  place(m_readerDialogStrip, dialogReader ? dialogReader->Widget() : nullptr, 22);
}

void ZORBrowserWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // ShowPlugin shows the strips in mode 2 only, so the other modes have nothing to place.
  if (PluginMode() == 2) LayoutButtonStrips();
}

// With an engine this toggles the toolbars. Without one the visible state is not asked for, and
// the call is always to show.
void ZORBrowserWindow::btnShowToolbar_clicked() {
  if (IZOR_PluginControl* reader = Control(QStringLiteral("reader")))
    reader->ShowToolbars(reader->HasEngine() ? !reader->ToolbarsVisible() : true);
}

void ZORBrowserWindow::btnSecondShowToolbar_clicked() {
  if (IZOR_PluginControl* reader = Control(QStringLiteral("readerDialog")))
    reader->ShowToolbars(reader->HasEngine() ? !reader->ToolbarsVisible() : true);
}

void ZORBrowserWindow::btnExit_clicked() {
  SavePlugin();
  ClosePlugins();
}

// ---- modes ------------------------------------------------------------------------

int ZORBrowserWindow::PluginMode() const {
  // The mode is stored in the application object, not in the window. Without that object it reads
  // as 0, whatever was set.
  CRF_App* app = RF_GetApp();
  return app ? app->browserState : 0;
}

float ZORBrowserWindow::PluginRatio() const {
  CRF_App* app = RF_GetApp();
  return app ? app->browserRatio : 0.75f;
}

// A hook, if set, overrides the real screen; without any screen 800 x 600 is assumed. The dialog
// sizes below are derived from this.
QSize ZORBrowserWindow::AvailableScreenSize() const {
  if (const auto& size = Corvid_Hooks().availableScreenSize) return size();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableSize() : QSize(800, 600);
}

// Takes the panel out of the old mode's container and then builds the new one. The same
// m_pluginStack with its controls moves between them and is never rebuilt. Returns the previous
// mode; setting the current one again changes nothing and sends no signal.
int ZORBrowserWindow::put_PluginMode(int mode) {
  RF_WriteLog(RF_LOG_MAIN, "put_PluginMode(%d)", mode);
  const int old = PluginMode();
  if (mode == old) return old;
  // Stored before the widgets move, so events raised by the moves, such as a resize, already read
  // the new mode.
  if (CRF_App* app = RF_GetApp()) app->browserState = mode;
  if (old == 2 && m_pluginPopupDialog) {
    // The stack has to leave the dialog before the delete: a widget deletes its children, and all
    // plug-in controls of the stack would go with it. The layout belongs to the dialog too, which
    // is why its pointer is cleared as well.
    m_pluginPopupLayout->removeWidget(m_pluginStack);
    m_pluginStack->setParent(m_webView);
    delete m_pluginPopupDialog;
    m_pluginPopupDialog = nullptr;
    m_pluginPopupLayout = nullptr;
  } else if (old == 1 && m_pluginSplitter) {
    // Here both the stack and the web view are children of the splitter, so both must be moved out
    // before it is deleted. The web view goes first, since the stack then becomes its child.
    m_centralLayout->removeWidget(m_pluginSplitter);
    m_webView->setParent(centralWidget());
    m_centralLayout->addWidget(m_webView);
    // setParent() hides a widget, so the web view is shown again explicitly. The stack stays
    // hidden until ShowPlugin.
    m_webView->show();
    m_pluginStack->setParent(m_webView);
    delete m_pluginSplitter;
    m_pluginSplitter = nullptr;
  }
  if (mode == 2) {
    const QSize available = AvailableScreenSize();
    auto* dialog = new ZORBrowserPopupDialog(this);
    m_pluginPopupDialog = dialog;
    // 0.618 of the screen each way, rounded: 1920 x 1040 gives 1187 x 643. The dialog is only
    // prepared here; ShowPlugin makes it visible.
    dialog->resize(int(std::lround(available.width() * 0.618)), int(std::lround(available.height() * 0.618)));
    m_pluginPopupLayout = new QVBoxLayout(dialog);
    m_pluginPopupLayout->addWidget(m_pluginStack);
  } else if (mode == 1) {
    m_centralLayout->removeWidget(m_webView);
    m_pluginSplitter = new QSplitter(Qt::Horizontal, this);
    m_pluginSplitter->setStyleSheet(QStringLiteral(
        "QSplitter::handle{border-image: url(:/VellumReader/Resources/Splitter.png);}"
        "QSplitter::handle:horizontal {width: 15px;}"));
    m_pluginSplitter->setHandleWidth(ScaledX(10));
    // The order matters: the panel is the left pane and the web view the right one, and both
    // setSizes() calls list the widths in that order.
    m_pluginSplitter->addWidget(m_pluginStack);
    m_pluginSplitter->addWidget(m_webView);
    m_centralLayout->addWidget(m_pluginSplitter);
  }
  // Sent last, so that receivers find the new container complete.
  emit pluginModeChanged(mode);
  return old;
}

// Values below 0 and NaN become 0, values above 1 become 1, and the clamped value is what gets
// stored and signalled. Outside mode 1 it is only remembered, until ShowPlugin applies it to a
// splitter.
void ZORBrowserWindow::put_PluginRatio(float ratio) {
  RF_WriteLog(RF_LOG_MAIN, "put_PluginRatio(%g)", double(ratio));
  if (!(ratio >= 0.0f)) ratio = 0.0f;  // also NaN
  if (ratio > 1.0f) ratio = 1.0f;
  if (CRF_App* app = RF_GetApp()) app->browserRatio = ratio;
  // The ratio is the panel's share: a window 1200 wide at 0.75 gives 900 to the panel and 300 to
  // the web view.
  if (PluginMode() == 1 && m_pluginSplitter)
    m_pluginSplitter->setSizes({int(width() * ratio), int((1.0f - ratio) * width())});
  emit pluginRatioChanged(ratio);
}

// Takes effect in mode 0 only, where the stack lies freely on the web view and the coordinates are
// relative to it. In modes 1 and 2 the splitter or the dialog's layout decides the size.
void ZORBrowserWindow::SetPluginGeometry(int left, int top, int width, int height) {
  if (PluginMode() == 0 && m_pluginStack) m_pluginStack->setGeometry(left, top, width, height);
}

void ZORBrowserWindow::ShowPlugin(const QString& name, bool visible) {
  if (visible) {
    // Remembered so that ClosePlugins can report the name in pluginClosed.
    m_currentPlugin = name;
    m_pluginStack->raise();
    m_pluginStack->show();
    // The readerDialog control is not a page of the stack and can't be made its current widget, so
    // it is treated as absent here.
    IZOR_PluginControl* control = name == QLatin1String("readerDialog") ? nullptr : Control(name);
    if (control) {
      m_pluginStack->setCurrentWidget(control->Widget());
      if (name == QLatin1String("reader") && control->HasEngine()) {
        // In mode 2 the reader starts without toolbars; the strip shown on it there has the button
        // that brings them up.
        const bool show = PluginMode() != 2;
        RF_WriteLog(RF_LOG_READER, "put_ShowToolbars(%s)", show ? "true" : "false");
        control->ShowToolbars(show);
      }
      control->Widget()->setVisible(true);
    }
  } else {
    m_currentPlugin.clear();
    m_pluginStack->hide();
    m_readerStrip->hide();
    m_officeStrip->hide();
  }
  if (PluginMode() == 2 && m_pluginPopupDialog) {
    if (visible) {
      m_pluginPopupDialog->raise();
      m_pluginPopupDialog->show();
      // Placed after show(), since the positions depend on the width that the controls have inside
      // the dialog.
      LayoutButtonStrips();
      m_readerStrip->show();
      m_officeStrip->show();
    } else {
      m_pluginPopupDialog->hide();
    }
  } else if (PluginMode() == 1 && visible && m_pluginSplitter) {
    // A hidden pane takes no room in a splitter, so the stored ratio is applied again at each
    // showing.
    const float ratio = PluginRatio();
    m_pluginSplitter->setSizes({int(width() * ratio), int((1.0f - ratio) * width())});
  }
}

// Saves the control that is the stack's current page, if it is modified, and leaves it open. The
// readerDialog control is not covered, as it is never in the stack; ClosePlugins and the dialog's
// acceptance save that one.
void ZORBrowserWindow::SavePlugin() {
  QWidget* shown = m_pluginStack ? m_pluginStack->currentWidget() : nullptr;
  for (const char* name : {"reader", "config", "zavIrozov"}) {
    IZOR_PluginControl* control = Control(QString::fromLatin1(name));
    if (!control || control->Widget() != shown) continue;
    // zavIrozov is taken to have an engine without being asked. The other two are left alone
    // without one, as there is no document to save.
    const bool engine = qstrcmp(name, "zavIrozov") == 0 || control->HasEngine();
    if (!engine) return;
    const int kind = qstrcmp(name, "config") == 0 ? RF_LOG_CONFIG : RF_LOG_READER;
    if (qstrcmp(name, "zavIrozov") != 0) RF_WriteLog(kind, "ExitEditMode()");
    if (control->IsModified()) {
      if (qstrcmp(name, "zavIrozov") != 0) RF_WriteLog(kind, "Save()");
      control->Save();
    }
    return;
  }
}

void ZORBrowserWindow::ClosePlugins() {
  // Every navigation comes through here. A modified document is saved
  // first, as SavePlugin does, so that no entered value is thrown away.
  for (const char* name : {"reader", "config", "zavIrozov", "readerDialog"}) {
    IZOR_PluginControl* control = Control(QString::fromLatin1(name));
    if (!control) continue;
    const bool reader = qstrcmp(name, "reader") == 0 || qstrcmp(name, "readerDialog") == 0;
    if (reader && control->HasEngine()) {
      RF_WriteLog(RF_LOG_READER, "put_ShowRightPanel(%s)", "false");
      control->ShowRightPanel(false);
    }
    if (control->IsModified()) {
      RF_WriteLog(qstrcmp(name, "config") == 0 ? RF_LOG_CONFIG : RF_LOG_READER, "Save()");
      control->Save();
    }
    // Comes after Save(), as the document must still be open for that. All four controls go
    // through this loop, shown or not.
    control->CloseFile();
  }
  // The name is copied and the member cleared before the signal goes out, so a receiver that
  // closes again, or a second close in a row, sends no further pluginClosed.
  const QString shown = m_currentPlugin;
  m_currentPlugin.clear();
  if (m_pluginStack) m_pluginStack->hide();
  if (m_readerStrip) m_readerStrip->hide();
  if (m_officeStrip) m_officeStrip->hide();
  if (PluginMode() == 2 && m_pluginPopupDialog) m_pluginPopupDialog->hide();
  if (!shown.isEmpty()) emit pluginClosed(shown);
  // Mode 1 falls back to 0, but mode 2 keeps its hidden dialog for the next showing. Switching
  // here would also delete the dialog while its own closeEvent is still running, as that handler
  // calls this method.
  if (PluginMode() != 2) put_PluginMode(0);
}

// Accepting only saves: the document stays open and the dialog is not hidden here.
void ZORBrowserWindow::browserPopupDialogAccepted() { SavePlugin(); }

void ZORBrowserWindow::browserPopupDialogRejected() {
  SavePlugin();
  ClosePlugins();
  if (m_pluginPopupDialog) m_pluginPopupDialog->reject();
}

// ---- reader dialog ----------------------------------------------------------------

void ZORBrowserWindow::EnsureReaderDialog() {
  // Built on first use and then kept; later calls return at once, so the connections below are
  // made a single time.
  if (m_readerDialog) return;
  m_readerDialog = new ZORBrowserSecondPopupDialog(this);
  auto* buttons = new QDialogButtonBox(Qt::Horizontal, m_readerDialog);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  buttons->addButton(tr("Ok"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &ZORBrowserWindow::browserReaderDialogAccepted);
  // "Cancel" and the title-bar close both end in the dialog's rejection.
  connect(buttons, &QDialogButtonBox::rejected, m_readerDialog, &QDialog::reject);
  connect(m_readerDialog, &QDialog::rejected, this, &ZORBrowserWindow::browserReaderDialogRejected);
  auto* layout = new QVBoxLayout(m_readerDialog);
  // addWidget() moves the control out of its earlier parent into this dialog.
  if (IZOR_PluginControl* control = Control(QStringLiteral("readerDialog"))) layout->addWidget(control->Widget());
  layout->addWidget(buttons);
}

void ZORBrowserWindow::ShowReaderDialog(bool show) {
  EnsureReaderDialog();
  if (!show) {
    m_readerDialog->hide();
    return;
  }
  // The control was hidden explicitly in CreateControls, and showing the dialog alone would not
  // bring it back.
  if (IZOR_PluginControl* control = Control(QStringLiteral("readerDialog"))) control->Widget()->setVisible(true);
  m_readerDialog->raise();
  const QSize available = AvailableScreenSize();
  const int w = int(std::lround(available.width() * 0.618)), h = int(std::lround(available.height() * 0.618));
  // Centres the dialog: on 1920 x 1040 it is 1187 x 643 and starts at (1920 - 1187) / 2 = 366 and
  // (1040 - 643) / 2 = 198.
  m_readerDialog->setGeometry((available.width() - w) / 2, (available.height() - h) / 2, w, h);
  m_readerDialog->show();
}

void ZORBrowserWindow::ShowReaderDialogFullScreen(bool fullscreen) {
  EnsureReaderDialog();
  if (IZOR_PluginControl* control = Control(QStringLiteral("readerDialog"))) control->Widget()->setVisible(true);
  m_readerDialog->raise();
  if (fullscreen) {
    m_readerDialog->showFullScreen();
    return;
  }
  const QSize available = AvailableScreenSize();
  const int w = int(std::lround(available.width() * 0.618)), h = int(std::lround(available.height() * 0.618));
  m_readerDialog->setGeometry((available.width() - w) / 2, (available.height() - h) / 2, w, h);
  m_readerDialog->show();
}

void ZORBrowserWindow::ShowReaderDialogWithRect(float left, float top, float width, float height) {
  EnsureReaderDialog();
  if (IZOR_PluginControl* control = Control(QStringLiteral("readerDialog"))) control->Widget()->setVisible(true);
  m_readerDialog->raise();
  const QSize available = AvailableScreenSize();
  // In double: 1920 x 0.1f in float is a hair below 192.
  auto part = [](int whole, float fraction) { return int(whole * double(QString::number(fraction).toDouble())); };
  // QString::number() keeps six significant digits, so a float such as 0.7f, slightly below 0.7,
  // becomes exactly "0.7" before it is widened. 0.7 of 1920 then truncates to 1344; the plain
  // widened float would give 1343.
  m_readerDialog->setGeometry(part(available.width(), left), part(available.height(), top),
                              part(available.width(), width), part(available.height(), height));
  m_readerDialog->show();
}

void ZORBrowserWindow::browserReaderDialogAccepted() {
  IZOR_PluginControl* control = Control(QStringLiteral("readerDialog"));
  QString json;
  if (control) {
    if (control->HasEngine()) RF_WriteLog(RF_LOG_READER, "ExitEditMode()");
    // The fields are read while the document is still open; without a control the text stays
    // empty.
    json = control->ExportFieldsJson();
    if (control->IsModified()) {
      RF_WriteLog(RF_LOG_READER, "Save()");
      control->Save();
    }
  }
  // Sent between saving and closing: the changes are already written, while a directly connected
  // receiver still finds the document open.
  emit readerDialogAccepted(json);
  if (control) control->CloseFile();
  if (m_readerDialog) m_readerDialog->hide();
}

// Exports nothing and calls no Save() before it closes the document.
void ZORBrowserWindow::browserReaderDialogRejected() {
  emit readerDialogRejected();
  if (IZOR_PluginControl* control = Control(QStringLiteral("readerDialog"))) control->CloseFile();
  // After "Cancel" or the title-bar close the dialog is already hidden, but the page can also call
  // this slot directly while it is still open.
  if (m_readerDialog) m_readerDialog->hide();
}

// ---- titles, language, orientation ---------------------------------------------

int ZORBrowserWindow::PrimaryOrientation() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? int(screen->primaryOrientation()) : int(Qt::LandscapeOrientation);
}

bool ZORBrowserWindow::LandscapeMode() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  // True when neither portrait bit is set. An empty mask has none, so it counts as landscape mode
  // too.
  const Qt::ScreenOrientations mask = screen->orientationUpdateMask();
  return !(mask & Qt::PortraitOrientation) && !(mask & Qt::InvertedPortraitOrientation);
}

// False sets all four orientations instead of clearing the mask, because LandscapeMode() would
// read an empty mask as true. The signal goes out even without a screen.
void ZORBrowserWindow::put_LandscapeMode(bool landscapeMode) {
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen->setOrientationUpdateMask(landscapeMode ? Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation
                                                   : Qt::PortraitOrientation | Qt::LandscapeOrientation |
                                                         Qt::InvertedPortraitOrientation |
                                                         Qt::InvertedLandscapeOrientation);
  emit landscapeModeChanged(landscapeMode);
}

void ZORBrowserWindow::put_Language(const QString& language) {
  RF_WriteLog(RF_LOG_MAIN, "put_Language(%s)", language.toUtf8().constData());
  if (CRF_App* app = RF_GetApp()) app->SetLanguage(language);
  emit languageChanged(language);
}

QString ZORBrowserWindow::PluginDialogTitle() const {
  return m_pluginPopupDialog ? m_pluginPopupDialog->windowTitle() : QString();
}

void ZORBrowserWindow::put_PluginDialogTitle(const QString& title) {
  // There is a plug-in dialog in mode 2 only, and a new one is made on each entry, so the title
  // has to be set again after every change into that mode.
  if (!m_pluginPopupDialog) return;
  RF_WriteLog(RF_LOG_MAIN, "put_PluginDialogTitle(%s)", title.toUtf8().constData());
  m_pluginPopupDialog->setWindowTitle(title);
  emit pluginDialogTitleChanged(title);
}

void ZORBrowserWindow::put_AppTitle(const QString& title) {
  RF_WriteLog(RF_LOG_MAIN, "put_AppTitle(%s)", title.toUtf8().constData());
  setWindowTitle(title);
  emit appTitleChanged(title);
}

QString ZORBrowserWindow::ReaderDialogTitle() const { return m_readerDialog ? m_readerDialog->windowTitle() : QString(); }

void ZORBrowserWindow::put_ReaderDialogTitle(const QString& title) {
  if (!m_readerDialog) return;
  RF_WriteLog(RF_LOG_MAIN, "put_ReaderDialogTitle(%s)", title.toUtf8().constData());
  m_readerDialog->setWindowTitle(title);
  emit readerDialogTitleChanged(title);
}

QString ZORBrowserWindow::OcspUrl() const {
  CRF_App* app = RF_GetApp();
  return app ? app->ocspUrl : QString();
}

void ZORBrowserWindow::put_OCSPURL(const QString& url) {
  // Revocation checks go wherever this points: every change is logged with
  // the address it replaces.
  const QString old = OcspUrl();
  RF_WriteLog(RF_LOG_MAIN, "put_OCSPURL(%s), was \"%s\"", url.toUtf8().constData(), old.toUtf8().constData());
  if (CRF_App* app = RF_GetApp()) app->ocspUrl = url;
  emit ocspURLChanged(url);
}

void ZORBrowserWindow::ResetPlugins() {
  // The channels' own connections to the signals stay: cutting them would
  // silence every page and socket client for good.
  put_PluginMode(0);
}

// ---- captures, speech, addresses ---------------------------------------------------

QString ZORBrowserWindow::TakeCapture(int kind) {
  // An installed hook replaces the dialogs. It returns whether the capture was accepted and puts
  // the path of the captured file into its last argument.
  const auto& capture = Corvid_Hooks().capture;
  if (!capture) {
    // The user decides every capture in the modal dialog.
    if (kind == 0) return ZOR_TakePhoto(this);
    if (kind == 1) return ZOR_TakeVideo(this);
    return ZOR_TakeAudio();
  }
  QString file;
  const bool accepted = capture(this, kind, &file);
  // No path means that there is nothing to read and nothing to delete.
  if (file.isEmpty()) return {};
  QString result;
  if (accepted) {
    // The QFile lives in this block only, so it is closed before the removal below; Windows does
    // not delete a file that is held open this way.
    QFile captured(file);
    if (captured.open(QIODevice::ReadOnly)) result = QString::fromLatin1(captured.readAll().toBase64());
  }
  // Runs whatever the outcome: a refused capture is deleted unread, an accepted one after its
  // bytes became Base64 text. If the file can't be opened, the result is empty.
  QFile::remove(file);
  return result;
}

void ZORBrowserWindow::SetTTSVolume(float volume) {
  // Like the other speech calls, this does nothing without an engine. Qt's volume scale runs from
  // 0.0 to 1.0.
  if (m_textToSpeech) m_textToSpeech->setVolume(double(volume));
}
void ZORBrowserWindow::TTSSay(const QString& text) {
  if (m_textToSpeech) m_textToSpeech->say(text);
}
void ZORBrowserWindow::TTSStop() {
  if (m_textToSpeech) m_textToSpeech->stop();
}
void ZORBrowserWindow::TTSPause() {
  if (m_textToSpeech) m_textToSpeech->pause();
}
void ZORBrowserWindow::TTSResume() {
  if (m_textToSpeech) m_textToSpeech->resume();
}

void ZORBrowserWindow::SetAssistUrl(const QString& url) {
  // Remembered even while there is no assist view to load it.
  m_assistUrl = url;
  if (!m_assistView) return;
  // The channel is settled for the new address before the load starts, so the page does not begin
  // to run under the previous page's setting.
  UpdatePageChannel(m_assistView->page(), m_assistChannel, QUrl(url));
  m_assistView->load(QUrl(url));
}

void ZORBrowserWindow::ShowAssistWindow(bool show) {
  if (!show) {
    m_assistDock->hide();
    return;
  }
  m_assistDock->setGeometry(geometry());
  m_assistDock->show();
}

void ZORBrowserWindow::OpenUrlByNativeBrowser(const QString& text) {
  const QUrl url(text);
  const QString scheme = url.scheme().toLower();
  // Only http and https pass. A file or mail address is refused, and so is text without a scheme,
  // because its scheme is empty. The log line leaves the address out.
  if (text.isEmpty() || !url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    RF_WriteLog(RF_LOG_MAIN, "OpenUrlByNativeBrowser: not a web address, not opened");
    return;
  }
  IZOR_UrlLauncher::Current().Open(url);
}

// ---- global parameters ---------------------------------------------------------------

QVariant ZORBrowserWindow::GetGlobalParameter(const QString& name) const {
  CRF_App* app = RF_GetApp();
  if (!app || name.isEmpty()) return {};
  // value() returns an invalid QVariant for an unknown name and adds no entry.
  return app->globalParameters.value(name);
}

void ZORBrowserWindow::SetGlobalParameter(const QString& name, const QVariant& value) {
  // The values are subject data and the log travels with crash reports:
  // only the name, the type and the length are written.
  RF_WriteLog(RF_LOG_MAIN, "SetGlobalParameter(%s, <%s, %d characters>)", name.toUtf8().constData(),
              value.typeName() ? value.typeName() : "null", int(value.toString().size()));
  // Tested after the log call, so an attempt with an empty name leaves a log line but stores
  // nothing. An existing name has its value replaced.
  if (name.isEmpty()) return;
  if (CRF_App* app = RF_GetApp()) app->globalParameters.insert(name, value);
}
