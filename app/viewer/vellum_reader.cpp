/*
 * Builds the main window, shows each open document in an MDI sub-window and runs the threads that
 * load seals and dictionaries or auto-fill a document. Activating a sub-window sets
 * m_currentViewer, and the title, actions and boxes follow it. A sub-window's closeEvent() closes
 * the documents opened from its own first, while closing the main window asks all frames before it
 * closes one. The auto-fill thread reports back by a posted event, which event() handles on the
 * GUI thread. Threads hold plain pointers to the reader, so they are stopped before it goes away.
 */
#include "app/viewer/vellum_reader.h"

#include <openssl/crypto.h>
#include <pwd.h>
#include <unistd.h>

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QToolButton>
#include <QWidgetAction>
#include <cmath>
#include <memory>
#include <tuple>

#include "app/viewer/vellum_events.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_print_dialog.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

// Outside any namespace: the resource initialiser is a global function.
static void InitViewerResources() { Q_INIT_RESOURCE(viewer_resources); }

namespace {

// The login name of the effective user, then $USER; empty when neither.
QString LoginName() {
  // getpwuid() returns storage that the C library reuses, so the name is converted to a QString at
  // once. Both sources are cut to 260 characters.
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
    return QString::fromLocal8Bit(entry->pw_name).left(260);
  return QString::fromLocal8Bit(qgetenv("USER")).left(260);
}

// QString holds UTF-16, so the cast changes only the type. The length counts code units: a
// character outside the basic plane counts as two.
vl_widestring ToWide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QString FromWide(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), static_cast<int>(text.get_length()));
}

// The frame a sub-window holds, null for anything else.
VellumPDFViewer* FrameOf(QMdiSubWindow* window) {
  return window ? qobject_cast<VellumPDFViewer*>(window->widget()) : nullptr;
}

}  // namespace

// ---- sub-window ---------------------------------------------------------------------------

VellumMdiSubWindow::VellumMdiSubWindow(QWidget* parent, Qt::WindowFlags flags) : QMdiSubWindow(parent, flags) {
  // An accepted close deletes the sub-window later from the event loop, so code that closes
  // windows in a row has to guard its pointers, as VellumReader::closeEvent() does.
  setAttribute(Qt::WA_DeleteOnClose);
}

// Refuses or completes the close of one document. The checks run from the least to the most final:
// a running script, the documents opened from this one, this document's own prompt, and then the
// teardown. Each refusal ignores the event, which makes close() return false to the caller. A
// window without a frame, reader or listed document has nothing to ask and closes as a plain
// sub-window.
void VellumMdiSubWindow::closeEvent(QCloseEvent* event) {
  VellumPDFViewer* frame = qobject_cast<VellumPDFViewer*>(widget());
  auto* reader = frame ? dynamic_cast<VellumReader*>(frame->GetReader()) : nullptr;
  CRF_Document* document = nullptr;
  if (reader) {
    for (CRF_Document* candidate : reader->documents)
      if (candidate->frame == frame) document = candidate;
  }
  if (!frame || !reader || !document) {
    QMdiSubWindow::closeEvent(event);
    return;
  }
  // A script of the document (or of one opened from it) is on the stack,
  // waiting in a dialog of its own: closing would destroy its runtime under
  // it. The close is refused; the caller may ask again once it returned.
  for (CRF_Document* candidate : reader->documents)
    if ((candidate == document || candidate->sourceDocument == document) && candidate->jsRuntime &&
        candidate->jsRuntime->IsRunningScript()) {
      RF_WriteLog(RF_LOG_READER, "A document is not closed while one of its scripts runs");
      event->ignore();
      return;
    }
  // The attachments and signed versions opened from this document close
  // first, each through its own sub-window and prompt. The list is taken
  // before: a close removes its document and the later ones move up.
  QList<CRF_Document*> children;
  // Takes direct children only. A grandchild is closed by its parent's own closeEvent(), which
  // runs through these same steps.
  for (CRF_Document* candidate : reader->documents)
    if (candidate != document && candidate->sourceDocument == document) children << candidate;
  // An earlier close in this loop may already have taken a later child along, so the pointer is
  // looked up in the list before it is used. The lookup compares addresses and does not read the
  // document.
  for (CRF_Document* child : children)
    if (reader->documents.contains(child)) reader->CloseDocumentWindow(child);
  // A sub-document whose prompt was cancelled stays open: it would outlive
  // the document it points back to, so this one stays open too.
  for (CRF_Document* child : children) {
    if (reader->documents.contains(child)) {
      event->ignore();
      return;
    }
  }
  // This document's own prompt comes last, when no child is left that could still refuse.
  if (!frame->QueryClose()) {
    event->ignore();
    return;
  }
  // The close is certain: only now the auto-fill of this document (or of a
  // sub-document of it) ends; a fill of another document goes on.
  if (VellumAutoFillThread* fill = reader->AutoFillThread()) {
    // The filled document is looked up in the list before its sourceDocument is read, since the
    // thread's pointer alone does not show that the document still exists. The thread must have
    // ended before CloseDocument() below, because it works on that document.
    CRF_Document* filled = fill->Document();
    if (filled == document || (reader->documents.contains(filled) && filled->sourceDocument == document))
      reader->StopAutoFillThread();
  }
  // Drops m_currentViewer first, so nothing reaches the closing frame through it and the next
  // activation counts as one without a previous frame.
  reader->OnFrameClosed(frame);
  reader->CloseDocument(document);
  QMdiSubWindow::closeEvent(event);
}

// ---- worker threads ---------------------------------------------------------------------------

VellumLoadCertsThread::VellumLoadCertsThread(VellumReader* reader, const QString& seals)
    : QThread(reader), m_reader(reader), m_seals(seals) {}

// The inner block destroys the network manager before the OpenSSL cleanup, which has to be the
// last use of OpenSSL on this thread.
void VellumLoadCertsThread::run() {
  {
    // Made here, so the manager belongs to this thread.
    auto manager = std::make_unique<QNetworkAccessManager>();
    m_reader->LoadSeals(this, manager.get(), m_seals);
  }
  // OpenSSL's per-thread state of this thread (error queue, jobs, random).
  OPENSSL_thread_stop();
}

VellumLoadDictThread::VellumLoadDictThread(VellumReader* reader, const QString& url)
    : QThread(reader), m_reader(reader), m_url(url) {}

void VellumLoadDictThread::run() { m_reader->LoadDictionaries(this, QString(m_url)); }

VellumAutoFillThread::VellumAutoFillThread(VellumReader* reader, CRF_Document* document)
    : QThread(reader), m_reader(reader), m_document(document) {}

// The thread may not touch widgets, so it posts an event that makes the reader refresh its action
// states. The event goes out after an interrupted fill too.
void VellumAutoFillThread::run() {
  {
    auto manager = std::make_unique<QNetworkAccessManager>();
    m_reader->AutoFill(this, manager.get(), m_document);
  }
  VellumPostEvent(m_reader, new CRF_UpdateUIEvent);
}

// Asks the worker to stop, waits and deletes it. requestInterruption() only sets a flag the worker
// has to poll, and quit() ends an event loop running in the thread. wait() has no time limit, so
// the caller blocks until run() returns; a worker must not call this on itself. The reference
// parameter nulls the caller's member, which makes a second call do nothing.
template <typename Thread>
void VellumReader::StopThread(Thread*& thread) {
  if (!thread) return;
  thread->requestInterruption();
  thread->quit();
  thread->wait();
  delete thread;
  thread = nullptr;
}

// An earlier load is stopped and awaited first, so two loads never run side by side and the member
// always names the one to stop.
void VellumReader::StartLoadCertsThread(const QString& seals) {
  StopThread(m_loadCertsThread);
  m_loadCertsThread = new VellumLoadCertsThread(this, seals);
  m_loadCertsThread->start(QThread::InheritPriority);
}

void VellumReader::StartLoadDictThread(const QString& url) {
  StopThread(m_loadDictThread);
  m_loadDictThread = new VellumLoadDictThread(this, url);
  m_loadDictThread->start(QThread::InheritPriority);
}

void VellumReader::StopLoadCertsThread() { StopThread(m_loadCertsThread); }
void VellumReader::StopLoadDictThread() { StopThread(m_loadDictThread); }

// The first three calls delete their thread objects. The upload thread is a member object, so it
// is stopped if running but stays usable.
void VellumReader::StopWorkerThreads() {
  StopThread(m_loadCertsThread);
  StopThread(m_loadDictThread);
  StopAllAutoFills();
  if (m_uploadThread.isRunning()) m_uploadThread.Stop();
}

// ---- construction ---------------------------------------------------------------------------

VellumReader::VellumReader(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags()), CRF_Reader() {
  // Registers the compiled-in resources before setupUi() and the image loads below ask for ":/"
  // paths.
  InitViewerResources();
  // Registered by name so that queued calls can carry these pointer types as arguments.
  qRegisterMetaType<QMdiSubWindow*>("QMdiSubWindow*");
  qRegisterMetaType<QAction*>("QAction*");
  setFocusPolicy(Qt::ClickFocus);
  setAcceptDrops(true);
  ui.setupUi(this);
  // Scales the sizes setupUi() has just set, so it must come after it and run once: a second call
  // would scale the scaled sizes again.
  ScaleToScreen();
  InitReaderResources();
  InitToolBarWidgets();
  setWindowTitle(tr("Tabula VellumReader"));
  InitDocumentArea();
  VellumInstallSigningWindowHooks();
  // A replaced dictionary set shows at once in the current frame's panel.
  connect(this, &VellumReader::dictionariesReplaced, this, [this]() {
    if (m_currentViewer && CurrentFrameDocument()) m_currentViewer->RefreshDictionaryPanel();
  });

  // In an exclusive group, checking one layout unchecks the previous one. The tools below get a
  // group of their own, so choosing a tool leaves the layout alone.
  auto* layouts = new QActionGroup(this);
  layouts->setExclusive(true);
  for (QAction* action : {ui.actionPageDisplay_SinglePageContinuous, ui.actionPageDisplay_SinglePage,
                          ui.actionPageDisplay_TwoUp, ui.actionPageDisplay_TwoUpContinuous})
    layouts->addAction(action);
  auto* tools = new QActionGroup(this);
  tools->setExclusive(true);
  for (QAction* action :
       {ui.actionSelectZoom_HandTool, ui.actionSelectZoom_SelectTool, ui.actionObjectView,
        ui.actionSelectZoom_SnapshotTool, ui.actionSelectZoom_LoupeTool, ui.actionSignature_Sign,
        ui.actionSignature_Review, ui.actionSignature_Certify, ui.actionAnnotTool_Line, ui.actionAnnotTool_Arrow,
        ui.actionAnnotTool_Square, ui.actionAnnotTool_Circle, ui.actionAnnotTool_Textbox, ui.actionAnnotTool_Callout,
        ui.actionAnnotTool_Mark, ui.actionAnnotTool_Caret, ui.actionAnnotTool_Replace, ui.actionAnnotTool_Strikeout,
        ui.actionAnnotTool_Underline, ui.actionAnnotTool_Highlight, ui.actionAnnotTool_Ink, ui.actionFieldCheck})
    tools->addAction(action);

  m_recentFileSeparator = ui.menuFile->addSeparator();
  // The loop variable is a reference to the pointer, so this fills the member array. The entries
  // stay hidden until UpdateRecentFileActions() runs below, which needs them all created.
  for (QAction*& action : m_recentFileActions) {
    action = new QAction(this);
    action->setVisible(false);
    connect(action, &QAction::triggered, this, &VellumReader::onActionOpenRecentFile);
    ui.menuFile->addAction(action);
  }
  ui.menuFile->addSeparator();
  m_exitAction = new QAction(tr("Exit"), this);
  m_exitAction->setToolTip(tr("Exit"));
  connect(m_exitAction, &QAction::triggered, this, &VellumReader::onActionExit);
  ui.menuFile->addAction(m_exitAction);
  UpdateRecentFileActions();
  // The file commands' keys work wherever the focus is inside the window (a
  // side panel, the tool bar), and the File menu shows them; only this
  // window's widgets count, so a host that embeds it keeps its own keys.
  // A platform without a binding of its own (no desktop theme) gets the
  // usual one.
  const std::tuple<QAction*, QKeySequence::StandardKey, const char*> fileKeys[] = {
      {ui.actionFile_Save, QKeySequence::Save, "Ctrl+S"},
      {ui.actionFile_SaveAs, QKeySequence::SaveAs, "Ctrl+Shift+S"},
      {ui.actionFile_Print, QKeySequence::Print, "Ctrl+P"},
      {ui.actionFile_Close, QKeySequence::Close, "Ctrl+W"},
      {m_exitAction, QKeySequence::Quit, "Ctrl+Q"}};
  for (const auto& [action, key, usual] : fileKeys) {
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    if (bindings.isEmpty()) action->setShortcut(QKeySequence(QLatin1String(usual)));
    else action->setShortcuts(bindings);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut with the widget-with-children context works in the widgets its action was added
    // to. Adding it to the window covers every child; the menu entry alone would not.
    addAction(action);
  }

  m_escAction = new QAction(QStringLiteral("Esc"), this);
  m_escAction->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(m_escAction, &QAction::triggered, this, &VellumReader::on_shortcut_esc_pressed);
  // The action sits in no menu or tool bar, so adding it to the window is what makes its shortcut
  // work.
  addAction(m_escAction);

  // The canvas's Print opens the print dialog.
  VellumSetPrintHook(&VellumRunPrintDialog);

  // The signals are emitted while the upload runs on its own thread and the reader lives on the
  // GUI thread, so the default connection type queues them and the slots may touch widgets.
  connect(&m_uploadThread, &RF_AutoSaveRecordUploadThread::syncUploadProgress, this,
          &VellumReader::syncUploadProgress);
  connect(&m_uploadThread, &RF_AutoSaveRecordUploadThread::syncUploadFinished, this,
          &VellumReader::syncUploadFinished);
  connect(&m_uploadThread, &RF_AutoSaveRecordUploadThread::clearAutoSaveRecordsByFiledID, this,
          &VellumReader::clearAutoSaveRecordsByFiledID);
  connect(&m_uploadThread, &RF_AutoSaveRecordUploadThread::updateAutoSaveRecordStatus, this,
          &VellumReader::updateAutoSaveRecordStatus);
}

// Takes the window apart from the outside in: first the threads that point to the reader, then the
// focus, then the document area, and last the entry in the application's reader list.
VellumReader::~VellumReader() {
  StopWorkerThreads();
  if (m_currentViewer) {
    // The focused annotation is released while its frame still exists; deleting the MDI area below
    // destroys the frames.
    for (CRF_Document* document : documents)
      if (document->frame == m_currentViewer) document->SetFocusAnnot(nullptr);
  }
  m_currentViewer = nullptr;
  // Deleting the area can still emit subWindowActivated, whose slot would use members that are
  // being torn down. Deleting it here, instead of leaving it to the QWidget destructor, keeps the
  // reader's own members alive meanwhile.
  disconnect(m_mdiArea, nullptr, this, nullptr);
  delete m_mdiArea;
  m_mdiArea = nullptr;
  // Leave the application: the first reader left becomes the active one.
  if (CRF_App* app = RF_GetApp(); app && app->readerList.contains(this)) {
    // Remembered before the list changes. activeReader is then cleared before another reader is
    // activated, so ActivateReader() does not find this dying one as the previous.
    const bool wasActive = app->activeReader == this;
    if (wasActive) OnActivate(false);
    app->readerList.removeAll(this);
    if (wasActive) {
      app->activeReader = nullptr;
      if (!app->readerList.isEmpty()) app->ActivateReader(app->readerList.first());
    }
  }
}

// The factor is the screen's logical resolution over 96, times the application's own scale: 144
// dpi with a scale of 1.25 gives 1.875. Without a screen or an application the respective part
// counts as 1.
void VellumReader::ScaleFactors(double& sx, double& sy) {
  double dpiX = 96.0, dpiY = 96.0;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dpiX = screen->logicalDotsPerInchX();
    dpiY = screen->logicalDotsPerInchY();
  }
  const CRF_App* app = RF_GetApp();
  sx = dpiX / 96.0 * (app ? app->scaleX : 1.0);
  sy = dpiY / 96.0 * (app ? app->scaleY : 1.0);
}

// Rounds to the nearest pixel with halves going away from zero: 21 at factor 1.5 is 31.5 and gives
// 32.
int VellumReader::ScaleLength(int length, double factor) { return static_cast<int>(std::round(length * factor)); }

void VellumReader::ScaleToScreen() {
  resize(RF_ScaleSizeByDpi(size()));
  QMenuBar* bar = ui.menuBar;
  bar->setMinimumSize(RF_ScaleSizeByDpi(bar->minimumSize()));
  // A widget without a maximum carries QWIDGETSIZE_MAX, and scaling that up would exceed what Qt
  // accepts, so the result is cut back to it. The tool bar below needs the same.
  bar->setMaximumSize(RF_ScaleSizeByDpi(bar->maximumSize()).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
  bar->resize(RF_ScaleSizeByDpi(bar->size()));
  QToolBar* tools = ui.ViewToolBar;
  tools->setMinimumSize(RF_ScaleSizeByDpi(tools->minimumSize()));
  tools->setMaximumSize(RF_ScaleSizeByDpi(tools->maximumSize()).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
  tools->resize(RF_ScaleSizeByDpi(tools->size()));
  tools->setIconSize(RF_ScaleSizeByDpi(tools->iconSize()));
}

void VellumReader::InitReaderResources() {
  mainWidget = this;
  // Activation is skipped when this reader is active already. RF_GetApp() may give null, which
  // leaves the reader without an application.
  if (CRF_App* app = RF_GetApp(); app && app->activeReader != this) app->ActivateReader(this);
  userName = ToWide(LoginName());
  signatureReasons = QStringList{tr("Author"), tr("Approve"), tr("Review"), tr("Agree")};
  const QString base = QStringLiteral(":/VellumReader/Resources/");
  // QImage is null when the resource cannot be read. Each setter below is then skipped, so the
  // reader keeps whatever image it had.
  auto load = [&base](const QString& name) { return QImage(base + name); };
  if (QImage image = load(QStringLiteral("form/field_na.png")); !image.isNull()) SetNAIcon(image);
  if (QImage image = load(QStringLiteral("form/field_void.png")); !image.isNull()) SetVoidIcon(image);
  if (QImage image = load(QStringLiteral("form/field_frozen.png")); !image.isNull()) SetFrozenIcon(image);
  if (QImage image = load(QStringLiteral("form/field_locked.png")); !image.isNull()) SetLockedIcon(image);
  if (QImage image = load(QStringLiteral("na_watermark.png")); !image.isNull()) SetNAWatermark(image);
  const CRF_App* app = RF_GetApp();
  // The language becomes part of the file name, as in "void_watermark_zh_CN.png", which is also
  // the choice without an application. A language that has no such image sets no watermark.
  const QString language = app ? app->GetLanguage() : QStringLiteral("zh_CN");
  if (QImage image = load(QStringLiteral("void_watermark_") + language + QStringLiteral(".png")); !image.isNull())
    SetVoidWatermark(image);
  if (QImage image = load(QStringLiteral("form/mask_image.png")); !image.isNull()) SetMaskImage(image);
}

// Adds the controls that need code: the page layout button, the page box, the zoom box and the
// annotation button. Each goes in front of a named action of the form, so the bar's order depends
// on those actions being in it. Visibility is settled at the end, and the separators are tidied
// after that.
void VellumReader::InitToolBarWidgets() {
  double sx = 1.0, sy = 1.0;
  ScaleFactors(sx, sy);
  const QString frameMenu = QStringLiteral("FrameMenu");
  for (QMenu* menu : {ui.menuFile, ui.menuView, ui.menuPageNavigation, ui.menuZoom, ui.menuPage_Display,
                      ui.menuRotate_View, ui.menuTools, ui.menuHelp})
    menu->setObjectName(frameMenu);
  QToolBar* bar = ui.ViewToolBar;

  auto* displayMenu = new QMenu(this);
  displayMenu->setObjectName(frameMenu);
  displayMenu->addAction(ui.actionPageDisplay_SinglePageContinuous);
  displayMenu->addAction(ui.actionPageDisplay_SinglePage);
  displayMenu->addAction(ui.actionPageDisplay_TwoUp);
  displayMenu->addAction(ui.actionPageDisplay_TwoUpContinuous);
  displayMenu->addAction(ui.actionSplitView);
  m_pageDisplayButton = new QToolButton(this);
  m_pageDisplayButton->setDefaultAction(ui.actionPageDisplay_SinglePageContinuous);
  // Clicking the button triggers its default action, while the arrow beside it opens the menu.
  m_pageDisplayButton->setPopupMode(QToolButton::MenuButtonPopup);
  m_pageDisplayButton->setMenu(displayMenu);
  // The button is wrapped in an action because a tool bar shows and hides its widgets through
  // their actions; the hosted branch below hides it this way.
  m_pageDisplayAction = new QWidgetAction(this);
  m_pageDisplayAction->setDefaultWidget(m_pageDisplayButton);
  bar->insertAction(ui.actionPageNavigation_PreviousPage, m_pageDisplayAction);

  m_PageNumberEdit = new QLineEdit(this);
  m_PageNumberEdit->setAlignment(Qt::AlignHCenter);
  m_PageNumberEdit->setFixedHeight(ScaleLength(24, sy));
  // Accepts digits and also an empty box, so Enter reaches the slot with no number or with one
  // beyond the last page.
  m_PageNumberEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), m_PageNumberEdit));
  m_PageNumberEdit->setObjectName(QStringLiteral("toolbarEdit"));
  // Connected by hand: the object is named "toolbarEdit", which the slot's name does not match, so
  // connecting by name would not find it.
  connect(m_PageNumberEdit, &QLineEdit::returnPressed, this, &VellumReader::on_m_PageNumberEdit_returnPressed);
  m_pageCountLabel = new QLabel(this);
  m_pageCountLabel->setText(QStringLiteral("/0"));
  m_pageCountLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_pageCountLabel->setFixedWidth(ScaleLength(32, sx));
  auto* pageBox = new QWidget(this);
  pageBox->setFixedSize(ScaleLength(68, sx), ScaleLength(24, sy));
  auto* pageLayout = new QHBoxLayout(pageBox);
  pageLayout->setSpacing(ScaleLength(4, sx));
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addWidget(m_PageNumberEdit);
  pageLayout->addWidget(m_pageCountLabel);
  m_pageNumberAction = new QWidgetAction(this);
  m_pageNumberAction->setDefaultWidget(pageBox);
  bar->insertAction(ui.actionSelectZoom_SelectTool, m_pageNumberAction);
  // Both inserts name the same action, so the later one lands closer to it: page box, separator,
  // select tool.
  bar->insertSeparator(ui.actionSelectZoom_SelectTool);

  m_ZoomEditbox = new QLineEdit(this);
  m_ZoomEditbox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_ZoomEditbox->setAlignment(Qt::AlignHCenter);
  m_ZoomEditbox->setFixedHeight(ScaleLength(24, sy));
  m_ZoomEditbox->setObjectName(QStringLiteral("toolbarEdit"));
  // This box has no validator, so the slot gets the text as typed, with or without a percent sign.
  connect(m_ZoomEditbox, &QLineEdit::returnPressed, this, &VellumReader::on_m_ZoomEditbox_returnPressed);
  m_zoomButton = new QPushButton(this);
  m_zoomButton->setFixedSize(ScaleLength(21, sx), ScaleLength(24, sy));
  m_zoomButton->setObjectName(QStringLiteral("zoombutton"));
  auto* zoomBox = new QWidget(this);
  zoomBox->setFixedSize(ScaleLength(71, sx), ScaleLength(32, sy));
  auto* zoomLayout = new QHBoxLayout(zoomBox);
  zoomLayout->setSpacing(0);
  zoomLayout->setContentsMargins(0, 0, 0, 0);
  zoomLayout->addWidget(m_ZoomEditbox);
  zoomLayout->addWidget(m_zoomButton);
  m_zoomAction = new QWidgetAction(this);
  m_zoomAction->setDefaultWidget(zoomBox);

  auto* zoomMenu = new QMenu(m_ZoomEditbox);
  zoomMenu->setObjectName(frameMenu);
  zoomMenu->setMinimumWidth(ScaleLength(100, sx));
  connect(zoomMenu, &QMenu::triggered, this, &VellumReader::on_zoomMenuActionTriggerd);
  auto* zoomGroup = new QActionGroup(this);
  zoomGroup->setExclusive(true);
  for (const char* text : {"25%", "50%", "75%", "100%", "125%", "150%", "200%", "400%"}) {
    auto* action = new QAction(QString::fromLatin1(text), this);
    action->setCheckable(true);
    // The shown text is the key, so a lookup needs the percent sign: "125%" is found, "125" is
    // not.
    m_zoomActions.insert(action->text(), action);
    zoomGroup->addAction(action);
    zoomMenu->addAction(action);
  }
  for (QAction* action : {ui.actionSelectZoom_ActualSize, ui.actionSelectZoom_FitWidth, ui.actionSelectZoom_FitHeight,
                          ui.actionSelectZoom_FitPage})
    zoomMenu->addAction(action);
  // Belongs to the exclusive group but not to the menu: checking it clears the mark of the preset
  // or fit mode that had it, without showing an entry of its own.
  m_customZoomAction = new QAction(this);
  m_customZoomAction->setCheckable(true);
  zoomGroup->addAction(m_customZoomAction);
  for (QAction* action : {ui.actionSelectZoom_ActualSize, ui.actionSelectZoom_FitWidth, ui.actionSelectZoom_FitHeight,
                          ui.actionSelectZoom_FitPage})
    zoomGroup->addAction(action);
  m_zoomButton->setMenu(zoomMenu);
  bar->insertAction(ui.actionAnnotTool_Mark, m_zoomAction);
  bar->insertSeparator(ui.actionAnnotTool_Mark);

  auto* annotMenu = new QMenu(this);
  annotMenu->setObjectName(frameMenu);
  for (QAction* action : {ui.actionAnnotTool_Caret, ui.actionAnnotTool_Replace, ui.actionAnnotTool_Strikeout,
                          ui.actionAnnotTool_Underline, ui.actionAnnotTool_Highlight, ui.actionAnnotTool_Textbox,
                          ui.actionAnnotTool_Callout, ui.actionAnnotTool_Line, ui.actionAnnotTool_Arrow,
                          ui.actionAnnotTool_Ink, ui.actionAnnotSetting})
    annotMenu->addAction(action);
  m_annotToolButton = new QToolButton(this);
  m_annotToolButton->setPopupMode(QToolButton::MenuButtonPopup);
  m_annotToolButton->setMenu(annotMenu);
  // Until another default is set, a click on the button starts the callout tool.
  m_annotToolButton->setDefaultAction(ui.actionAnnotTool_Callout);
  m_annotToolAction = new QWidgetAction(this);
  m_annotToolAction->setDefaultWidget(m_annotToolButton);
  bar->insertAction(ui.actionNavigate_Dictionary, m_annotToolAction);
  bar->insertSeparator(ui.actionNavigate_Dictionary);

  for (QAction* action : {ui.actionExternalCustom, ui.actionExternalBack, ui.actionNavigate_Dictionary,
                          ui.actionFieldCheck, ui.actionHelp_About})
    action->setVisible(false);

  const CRF_App* app = RF_GetApp();
  // Outside a host the entries keep their size hint and do not stretch. widgetForAction() can give
  // null, so each widget is tested first.
  if (!app || !app->hosted) {
    for (QAction* action : bar->actions()) {
      if (QWidget* widget = bar->widgetForAction(action)) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Fixed);
        widget->setSizePolicy(policy);
      }
    }
  } else {
    // Expanding spacers at both ends keep the entries centred.
    auto* leading = new QWidget();
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The spacer is created without a parent; inserting it makes the tool bar its owner.
    bar->insertWidget(ui.actionBackToMain, leading);
    auto* trailing = new QWidget();
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->addWidget(trailing);
    // The casts give the list one element type, since QWidgetAction* and QAction* cannot be mixed
    // in it. Hiding the actions leaves them in the bar, so later code can show them again.
    for (QAction* action : {ui.actionFile_Open, ui.actionFile_SaveAs, ui.actionSignature_Seal,
                            static_cast<QAction*>(m_annotToolAction), ui.actionSignature_Sign, ui.actionCameraOCR,
                            ui.actionObjectView, ui.actionHandwriting, static_cast<QAction*>(m_pageDisplayAction),
                            static_cast<QAction*>(m_zoomAction), ui.actionSelectZoom_ZoomIn,
                            ui.actionSelectZoom_ZoomOut})
      action->setVisible(false);
  }
  // Comes last because it reads the visibility set above; whoever shows or hides entries later has
  // to run it again.
  TidyToolBarSeparators();
}

// Shows or hides separators so that none doubles up or leads the visible texted entries. Take
// spacer, |, A, |, hidden B, |, C, spacer. Step 1 hides the third separator, as only the hidden B
// lies before it. The front pass hides the first, since a spacer has no text. The back pass meets
// C and then the second separator, which stays.
void VellumReader::TidyToolBarSeparators() {
  const QList<QAction*> entries = ui.ViewToolBar->actions();
  // 1. Of separators with no visible entry between them only the first shows.
  bool separatorSeen = false;
  for (QAction* entry : entries) {
    if (entry->isSeparator()) {
      // Also shows separators an earlier run had hidden, so each run starts from the present state
      // of the entries.
      entry->setVisible(!separatorSeen);
      separatorSeen = true;
    } else if (entry->isVisible()) {
      separatorSeen = false;
    }
  }
  // 2 and 3. A visible separator with no visible texted entry before it (from
  // the front), or after it (from the second-to-last entry back), hides.
  auto pass = [](auto begin, auto end) {
    // Entries without text, such as the spacers and the page box, do not count here, though they
    // do in step 1. The pass ends at the first visible separator, whether it hides it or not.
    bool texted = false;
    for (auto it = begin; it != end; ++it) {
      QAction* entry = *it;
      if (entry->isSeparator()) {
        if (!entry->isVisible()) continue;
        if (!texted) entry->setVisible(false);
        return;
      }
      if (entry->isVisible() && !entry->text().isEmpty()) texted = true;
    }
  };
  pass(entries.cbegin(), entries.cend());
  // Starts one entry before the end, which in a hosted bar steps over the trailing spacer. The
  // size check keeps the iterator inside an empty list.
  if (entries.size() >= 2) pass(entries.crbegin() + 1, entries.crend());
}

void VellumReader::InitDocumentArea() {
  m_mdiArea = new QMdiArea(this);
  auto* background = new QLabel(m_mdiArea->viewport());
  background->setAlignment(Qt::AlignCenter);
  background->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The layout stretches the empty label over the whole viewport.
  auto* layout = new QHBoxLayout(m_mdiArea->viewport());
  layout->addWidget(background);
  if (m_sdiMode) {
    m_mdiArea->setViewMode(QMdiArea::SubWindowView);
  } else {
    m_mdiArea->setViewMode(QMdiArea::TabbedView);
    m_mdiArea->setObjectName(QStringLiteral("MDIBUTTON"));
    m_mdiArea->setTabShape(QTabWidget::Rounded);
    m_mdiArea->setDocumentMode(true);
    m_mdiArea->setTabsClosable(true);
    m_mdiArea->setTabsMovable(true);
  }
  m_mdiArea->setWindowIcon(QIcon());
  double sx = 1.0, sy = 1.0;
  ScaleFactors(sx, sy);
  m_splitter = new QSplitter(this);
  m_splitter->setStyleSheet(QStringLiteral(
      "QSplitter::handle{border-image: url(:/VellumReader/Resources/Splitter.png);}QSplitter::handle:horizontal "
      "{width: 15px;}"));
  m_splitter->setHandleWidth(ScaleLength(10, sx));
  // The splitter becomes the area's parent and the window's central widget, so the window owns
  // both; the destructor still deletes the area early.
  m_splitter->addWidget(m_mdiArea);
  setCentralWidget(m_splitter);
  // Connected after the area is set up, and the slot is what keeps m_currentViewer in step with
  // the active sub-window.
  connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &VellumReader::subWindowActivated);
  m_currentViewer = nullptr;
}

// ---- sub-windows ------------------------------------------------------------------------------

VellumMdiSubWindow* VellumReader::FindSubWindowByDocument(CRF_Document* document) const {
  // The area is null once the destructor has deleted it, so a late lookup finds nothing, and
  // CloseDocumentWindow() and ActivateDocumentWindow() return 0.
  if (!document || !m_mdiArea) return nullptr;
  for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
    VellumPDFViewer* frame = FrameOf(window);
    if (frame && document->frame == frame) return qobject_cast<VellumMdiSubWindow*>(window);
  }
  return nullptr;
}

void VellumReader::OnFrameClosed(VellumPDFViewer* viewer) {
  if (m_currentViewer == viewer) m_currentViewer = nullptr;
}

// Returns 1 when a window was found and asked to close, not when it closed: its prompt may have
// been cancelled. Callers that need to know check whether the document is still listed, as
// VellumMdiSubWindow::closeEvent() does.
int VellumReader::CloseDocumentWindow(CRF_Document* document) {
  VellumMdiSubWindow* window = FindSubWindowByDocument(document);
  if (!window) return 0;
  window->close();
  return 1;
}

int VellumReader::ActivateFrameWindow(void* frame) {
  // The pointer must have been stored as a CRF_PdfFrame*, so it goes back through that type.
  // Casting straight from void* to the viewer would skip the address adjustment a second base
  // class can need.
  auto* viewer = static_cast<VellumPDFViewer*>(static_cast<CRF_PdfFrame*>(frame));
  if (!viewer) return 0;
  if (viewer == m_currentViewer) return 1;
  for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
    if (FrameOf(window) == viewer) {
      // The current viewer is not set here; the area's subWindowActivated signal does that through
      // the slot below.
      m_mdiArea->setActiveSubWindow(window);
      return 1;
    }
  }
  return 0;
}

int VellumReader::ActivateDocumentWindow(CRF_Document* document) {
  VellumMdiSubWindow* window = FindSubWindowByDocument(document);
  if (!window) return 0;
  m_mdiArea->setActiveSubWindow(window);
  return 1;
}

void VellumReader::subWindowActivated(QMdiSubWindow* window) {
  VellumPDFViewer* frame = FrameOf(window);
  if (!window || !frame) {
    // QMdiArea also signals null when the active window merely loses activation, for example to
    // another application. With sub-windows still listed the current viewer is kept; it is dropped
    // for a window without a frame or when the last one is gone.
    if (window || m_mdiArea->subWindowList().isEmpty()) {
      m_currentViewer = nullptr;
      UpdateActionStates();
      setWindowTitle(tr("Tabula VellumReader"));
    }
    return;
  }
  setWindowTitle(window->windowTitle());
  // Reactivating the same frame refreshes the title and nothing else.
  if (frame == m_currentViewer) return;
  // Read before the assignment: OnFrameClosed() nulls the member, so false here means the previous
  // frame was closed or there was none.
  const bool hadFrame = m_currentViewer != nullptr;
  m_currentViewer = frame;
  UpdateActionStates();
  // currentDocument is an index into the list, so it is looked up from the frame.
  for (int i = 0; i < documents.size(); ++i)
    if (documents.at(i)->frame == frame) currentDocument = i;
  if (hadFrame) {
    frame->OnActivated();
  } else {
    // The frame left after a close: the page box and zoom box show this
    // document, not the closed one.
    UpdateUIState();
  }
}

// ---- alerts and events ------------------------------------------------------------------------

bool VellumReader::event(QEvent* event) {
  // Kept as an int because the application's own event numbers are not QEvent enumerators. Mouse
  // moves and paints are left out of the log, which they would flood.
  const int type = static_cast<int>(event->type());
  if (const CRF_App* app = RF_GetApp(); app && app->enableEventLog && type != QEvent::MouseMove && type != QEvent::Paint)
    RF_WriteLog(RF_LOG_READER, "VellumReader event: %s", RF_EventTypeName(type).toUtf8().constData());
  switch (type) {
    case VELLUM_EVENT_MESSAGE_BOX: {
      auto* box = static_cast<CRF_MessageBoxEvent*>(event);
      // The result of the box is dropped here, so the sender of the event gets no answer.
      ShowAlertBox(FromWide(box->text), FromWide(box->title), box->buttons, box->icon);
      return true;
    }
    case VELLUM_EVENT_COMMAND: {
      const QString name = static_cast<CRF_CommandEvent*>(event)->command;
      // A name that is not in the map gives null and is ignored, yet the event still counts as
      // handled.
      if (QAction* action = GetCommandMap().value(name, nullptr)) action->trigger();
      return true;
    }
    case VELLUM_EVENT_UPDATE_UI:
      UpdateActionStates();
      return true;
    case VELLUM_EVENT_SHOW_PROGRESS: {
      auto* show = static_cast<CRF_ShowProgressEvent*>(event);
      QProgressBar* bar = CreateProgressBar();
      bar->setFormat(show->format);
      bar->setRange(show->minimum, show->maximum);
      bar->setValue(show->value);
      bar->show();
      return true;
    }
    case VELLUM_EVENT_HIDE_PROGRESS: {
      QProgressBar* bar = CreateProgressBar();
      bar->hide();
      // Rewinds the bar, so that the next use does not start out with the old value.
      bar->reset();
      return true;
    }
    default:
      return QMainWindow::event(event);
  }
}

// The window itself shows nothing to type into, so it hands keyboard focus on to the current
// frame.
void VellumReader::focusInEvent(QFocusEvent*) {
  if (m_currentViewer) m_currentViewer->setFocus();
}

void VellumReader::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The progress bar stays centred over the dialog parent.
  QWidget* parent = mainWidget ? mainWidget : this;
  // Matches any progress bar that is a direct child of the parent, whatever its name, and takes
  // the first. At scale 1 a parent of 1000 x 700 puts it at x = (1000 - 420) / 2 = 290 and y =
  // (700 - 32) / 2 = 334.
  auto* bar = parent->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!bar) return;
  double sx = 1.0, sy = 1.0;
  ScaleFactors(sx, sy);
  const int width = ScaleLength(420, sx);
  const int height = ScaleLength(32, sy);
  bar->setGeometry((parent->width() - width) / 2, (parent->height() - height) / 2, width, height);
}

void VellumReader::closeEvent(QCloseEvent* event) {
  // Every document's prompt first, last to first, before any window
  // closes: a cancel anywhere keeps every document open as it was, and the
  // workers go on.
  const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
  // Guarded pointers, because the second loop deletes frames along with their windows while this
  // list is still needed to withdraw the answers.
  QList<QPointer<VellumPDFViewer>> asked;
  for (int i = windows.size() - 1; i >= 0; --i) {
    VellumPDFViewer* frame = FrameOf(windows.at(i));
    if (!frame) continue;
    // Added before the question, so the frame that refuses is also told to forget its answer.
    asked << frame;
    if (!frame->AnswerCloseFirst()) {
      for (const QPointer<VellumPDFViewer>& answered : asked)
        if (answered) answered->ForgetCloseAnswer();
      event->ignore();
      return;
    }
  }
  for (int i = windows.size() - 1; i >= 0; --i) {
    // Works on the list taken at the start, since closing one window can close others. A closed
    // window leaves the area's list at once but is deleted later, so both the guarded pointer and
    // the list are checked.
    QPointer<QMdiSubWindow> window = windows.at(i);
    if (!window || !m_mdiArea->subWindowList().contains(window)) continue;  // closed with its main document
    // Can still fail after all prompts were answered, for example while a script of the document
    // runs. Windows closed before that stay closed; the remaining frames drop their answers and
    // will be asked anew.
    if (!window->close()) {
      for (const QPointer<VellumPDFViewer>& answered : asked)
        if (answered) answered->ForgetCloseAnswer();
      event->ignore();
      return;
    }
  }
  // Reached when no window refused. This blocks until the threads have ended.
  StopWorkerThreads();
  event->accept();
}

void VellumReader::dragEnterEvent(QDragEnterEvent* event) {
  // Looks at the offered format only; which files the list names is not examined at this point.
  if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
}


