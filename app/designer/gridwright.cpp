/*
 * Runs the main window of a PDF form designer that shows each document in its own MDI sub window.
 * A table of actions is turned into QActions, wired to slots by object name and laid out on one
 * tool bar. The shared state is currentFrame: activating a sub window sets it, and the slots pass
 * their commands to it or to its view. UpdateActions derives from it what is enabled,
 * UpdateToolState what is checked. Checking an action fires its toggled slot, so the two
 * directions must agree on the same mode numbers.
 */
#include "app/designer/gridwright.h"

#include <pwd.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

#include "app/designer/gridwright_design_view.h"
#include "app/designer/gw_dialogs.h"
#include "app/designer/vellum_field_replace_dialog.h"
#include "app/designer/vellum_form_setting_dialog.h"
#include "app/designer/vellum_pdf_designer.h"
#include "app/viewer/vellum_document_properties_dlg.h"
#include "app/viewer/zor_about_dialog.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/widgets/designer/cpfd_formdesigner.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// The name becomes the action's object name, its key for Action() and the middle part of its
// slot's name, as in on_actionOpen_triggered. Renaming a row therefore means renaming the slot and
// each lookup too.
struct ActionRow {
  const char* name;
  const char* text;
  const char* tip;  // null: none
  const char* icon;  // null: none
  bool checkable;
};

// The designer form's actions, in the form's order.
const ActionRow kActions[] = {
    {"actionOpen", QT_TRANSLATE_NOOP("GridwrightClass", "Open"), QT_TRANSLATE_NOOP("GridwrightClass", "Click to open a PDF file"), ":/VellumReader/Resources/File_Open.png", false},
    {"actionSave", QT_TRANSLATE_NOOP("GridwrightClass", "Save"), QT_TRANSLATE_NOOP("GridwrightClass", "Save"), ":/VellumReader/Resources/File_Save.png", false},
    {"actionSaveAs", QT_TRANSLATE_NOOP("GridwrightClass", "Save As"), QT_TRANSLATE_NOOP("GridwrightClass", "Save As"), ":/VellumReader/Resources/File_SaveAs.png", false},
    {"actionClose", QT_TRANSLATE_NOOP("GridwrightClass", "Close"), nullptr, nullptr, false},
    {"actionPrint", QT_TRANSLATE_NOOP("GridwrightClass", "Print"), QT_TRANSLATE_NOOP("GridwrightClass", "Click to print the PDF file"), ":/VellumReader/Resources/File_Print.png", false},
    {"actionProperties", QT_TRANSLATE_NOOP("GridwrightClass", "Document Properties"), QT_TRANSLATE_NOOP("GridwrightClass", "Document Properties"), nullptr, false},
    {"actionFullScreen", QT_TRANSLATE_NOOP("GridwrightClass", "Full Screen"), QT_TRANSLATE_NOOP("GridwrightClass", "Full Screen"), ":/VellumReader/Resources/PageDisplay_FullScreen.png", false},
    {"actionFirstPage", QT_TRANSLATE_NOOP("GridwrightClass", "First Page"), QT_TRANSLATE_NOOP("GridwrightClass", "First Page"), ":/VellumReader/Resources/PageNavigation_FirstPage.png", false},
    {"actionPreviousPage", QT_TRANSLATE_NOOP("GridwrightClass", "Previous Page"), QT_TRANSLATE_NOOP("GridwrightClass", "Previous Page"), ":/VellumReader/Resources/PageNavigation_PreviousPage.png", false},
    {"actionNextPage", QT_TRANSLATE_NOOP("GridwrightClass", "Next Page"), QT_TRANSLATE_NOOP("GridwrightClass", "Next Page"), ":/VellumReader/Resources/PageNavigation_NextPage.png", false},
    {"actionLastPage", QT_TRANSLATE_NOOP("GridwrightClass", "Last Page"), QT_TRANSLATE_NOOP("GridwrightClass", "Last Page"), ":/VellumReader/Resources/PageNavigation_LastPage.png", false},
    {"actionGotoPage", QT_TRANSLATE_NOOP("GridwrightClass", "Goto Page"), QT_TRANSLATE_NOOP("GridwrightClass", "Goto Page"), nullptr, false},
    {"actionZoomOut", QT_TRANSLATE_NOOP("GridwrightClass", "Zoom Out"), QT_TRANSLATE_NOOP("GridwrightClass", "Zoom Out"), ":/VellumReader/Resources/SelectZoom_ZoomOut.png", false},
    {"actionZoomIn", QT_TRANSLATE_NOOP("GridwrightClass", "Zoom In"), QT_TRANSLATE_NOOP("GridwrightClass", "Zoom In"), ":/VellumReader/Resources/SelectZoom_ZoomIn.png", false},
    {"actionZoomTo", QT_TRANSLATE_NOOP("GridwrightClass", "Zoom to"), QT_TRANSLATE_NOOP("GridwrightClass", "Zoom to"), nullptr, false},
    {"actionActualSize", QT_TRANSLATE_NOOP("GridwrightClass", "Actual Size"), QT_TRANSLATE_NOOP("GridwrightClass", "Actual Size"), ":/VellumReader/Resources/SelectZoom_ActualSize.png", true},
    {"actionFitWidth", QT_TRANSLATE_NOOP("GridwrightClass", "Fit Width"), QT_TRANSLATE_NOOP("GridwrightClass", "Fit Width"), ":/VellumReader/Resources/SelectZoom_FitWidth.png", true},
    {"actionFitHeight", QT_TRANSLATE_NOOP("GridwrightClass", "Fit Height"), QT_TRANSLATE_NOOP("GridwrightClass", "Fit Height"), ":/VellumReader/Resources/SelectZoom_FitHeight.png", true},
    {"actionFitPage", QT_TRANSLATE_NOOP("GridwrightClass", "Fit Page"), QT_TRANSLATE_NOOP("GridwrightClass", "Fit Page"), ":/VellumReader/Resources/SelectZoom_FitPage.png", true},
    {"actionAbout", QT_TRANSLATE_NOOP("GridwrightClass", "About"), QT_TRANSLATE_NOOP("GridwrightClass", "About"), ":/VellumReader/Resources/About.png", false},
    {"actionImport", QT_TRANSLATE_NOOP("GridwrightClass", "Import"), QT_TRANSLATE_NOOP("GridwrightClass", "Import"), ":/Gridwright/Resources/Import.png", false},
    {"actionExport", QT_TRANSLATE_NOOP("GridwrightClass", "Export"), QT_TRANSLATE_NOOP("GridwrightClass", "Export"), ":/Gridwright/Resources/Export.png", false},
    {"actionAddDict", QT_TRANSLATE_NOOP("GridwrightClass", "Add Dictionary"), QT_TRANSLATE_NOOP("GridwrightClass", "Add Dictionary"), ":/Gridwright/Resources/AddDict.png", false},
    {"actionViewSource", QT_TRANSLATE_NOOP("GridwrightClass", "View Source"), QT_TRANSLATE_NOOP("GridwrightClass", "View Source"), ":/Gridwright/Resources/ViewSource.png", true},
    {"actionDataSpec", QT_TRANSLATE_NOOP("GridwrightClass", "Data Spec"), QT_TRANSLATE_NOOP("GridwrightClass", "Data Spec"), ":/Gridwright/Resources/DataSpec.png", true},
    {"actionFieldSetting", QT_TRANSLATE_NOOP("GridwrightClass", "Field Setting"), QT_TRANSLATE_NOOP("GridwrightClass", "Field Setting"), ":/Gridwright/Resources/Settings.png", true},
    {"actionTools", QT_TRANSLATE_NOOP("GridwrightClass", "Tools"), QT_TRANSLATE_NOOP("GridwrightClass", "Tools"), ":/Gridwright/Resources/Tools.png", true},
    {"actionFieldReplace", QT_TRANSLATE_NOOP("GridwrightClass", "Field Replace"), QT_TRANSLATE_NOOP("GridwrightClass", "Field Replace"), ":/Gridwright/Resources/Replace.png", false},
    {"actionFieldSelect", QT_TRANSLATE_NOOP("GridwrightClass", "Field Select"), QT_TRANSLATE_NOOP("GridwrightClass", "Field Select(Ctrl + 1)"), ":/Gridwright/Resources/FieldSelect.png", true},
    {"actionFieldLabelName", QT_TRANSLATE_NOOP("GridwrightClass", "Name"), QT_TRANSLATE_NOOP("GridwrightClass", "Name(Ctrl + 2)"), nullptr, true},
    {"actionFieldLabelType", QT_TRANSLATE_NOOP("GridwrightClass", "Type"), QT_TRANSLATE_NOOP("GridwrightClass", "Type(Ctrl + 2)"), nullptr, true},
    {"actionSetting", QT_TRANSLATE_NOOP("GridwrightClass", "Settings"), QT_TRANSLATE_NOOP("GridwrightClass", "Settings"), ":/Gridwright/Resources/Settings.png", false},
};

// Scales a single length by passing 0 for the other axis, so widths and heights each follow their
// own axis of the DPI scaling.
int Scale(int size, bool vertical) {
  const QSize scaled = RF_ScaleSizeByDpi(vertical ? QSize(0, size) : QSize(size, 0));
  return vertical ? scaled.height() : scaled.width();
}

// Takes the name of the effective user from the password database. Without an entry it falls back
// to the USER variable, which gives an empty string when unset.
QString LogonName() {
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return QString::fromLocal8Bit(entry->pw_name);
  return qEnvironmentVariable("USER");
}

}  // namespace

// Closes in a fixed order: leave the preview, ask the user, close the document, update the
// window's current frame, then let Qt close. A sub window that holds no designer frame skips all
// of this.
void GridwrightMdiSubWindow::closeEvent(QCloseEvent* event) {
  auto* frame = qobject_cast<VellumPdfDesigner*>(widget());
  if (!frame) {
    QMdiSubWindow::closeEvent(event);
    return;
  }
  CRF_Document* document = frame->GetDocument();
  // Null when the frame's reader is not a Gridwright; the steps that need the main window are then
  // left out.
  auto* window = dynamic_cast<Gridwright*>(frame->GetReader());
  // The preview belongs to the frame previewed: when it closes the preview
  // ends with it, or the next template would open read-only. The save
  // question then also meets the design state.
  if (window && window->IsPreviewMode() && window->PreviewFrame() == frame) window->SetPreviewMode(false);
  if (!frame->QueryClose()) {
    // Ignoring the event makes close() return false, which is how the main window's closeEvent
    // learns that the user wants to stay.
    event->ignore();
    return;
  }
  if (window && document) window->CloseDocument(document);
  // Handled like an activation that left the area: the window goes to its empty state only if no
  // visible sub window with a document remains.
  if (window && window->CurrentFrame() == frame) window->subWindowActivated(nullptr);
  QMdiSubWindow::closeEvent(event);
}

// Outside any namespace: the resource's init function is a global one.
static void InitDesignerResources() { Q_INIT_RESOURCE(designer_resources); }

// The order matters: the actions must exist before connectSlotsByName looks for them, the tool bar
// widgets before UpdateActions writes to them, and the application must know the active reader
// before BuildToolBar asks whether it is hosted.
Gridwright::Gridwright(QWidget* parent) : QMainWindow(parent), CRF_Reader(true) {
  InitDesignerResources();
  mdiViewMode = 1;
  setFocusPolicy(Qt::ClickFocus);
  setAcceptDrops(true);
  BuildForm();
  QMetaObject::connectSlotsByName(this);
  // BuildForm set an unscaled 1110 x 618; it is scaled here once, so a second call would enlarge
  // the window again.
  resize(RF_ScaleSizeByDpi(size()));

  mainWidget = this;
  if (CRF_App* app = RF_GetApp(); app && app->activeReader != this) app->ActivateReader(this);

  // Nonzero is the designing state. UpdateActions needs it before it enables Save, Import or Add
  // Dictionary.
  restricted = 1;
  unlockPending = 1;
  editFormPermission = editAnnotPermission = editSignPermission = markPermission = 0;
  userName = RF_QStringToWideString(LogonName());

  BuildToolBar();
  setWindowTitle(tr("Tabula Template Configure"));

  mdiArea = new QMdiArea(this);
  auto* emptyLayout = new QHBoxLayout(mdiArea->viewport());
  auto* emptyLabel = new QLabel(mdiArea->viewport());
  emptyLabel->setAlignment(Qt::AlignCenter);
  emptyLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  emptyLayout->addWidget(emptyLabel);
  // Mode 1 gives freely placed sub windows; another value gives closable, movable tabs.
  if (mdiViewMode == 1) {
    mdiArea->setViewMode(QMdiArea::SubWindowView);
  } else {
    mdiArea->setViewMode(QMdiArea::TabbedView);
    mdiArea->setObjectName(QStringLiteral("MDIBUTTON"));
    mdiArea->setTabShape(QTabWidget::Rounded);
    mdiArea->setDocumentMode(true);
    mdiArea->setTabsClosable(true);
    mdiArea->setTabsMovable(true);
  }
  // Replaces the placeholder widget from BuildForm, which QMainWindow then disposes of.
  setCentralWidget(mdiArea);
  connect(mdiArea, &QMdiArea::subWindowActivated, this, &Gridwright::subWindowActivated);
  currentFrame = nullptr;
  // Starts with the document commands disabled and "0" and "/0" in the page fields. It must follow
  // BuildToolBar, which creates those fields.
  UpdateActions(0);
}

Gridwright::~Gridwright() {
  // Done first, while both the frame and its document still exist.
  if (CRF_Document* document = CurrentDocument()) document->SetFocusAnnot(nullptr);
  // The frames' views hold the documents the reader base deletes after this
  // body: they go first.
  currentFrame = nullptr;
  delete mdiArea;
  mdiArea = nullptr;
  if (CRF_App* app = RF_GetApp()) {
    // This reader leaves the list before a successor is chosen, or it could pick itself. The first
    // remaining reader becomes active; with an empty list activeReader becomes null.
    app->readerList.removeAll(this);
    if (app->activeReader == this) {
      OnActivate(false);
      app->activeReader = app->readerList.value(0, nullptr);
      if (app->activeReader) app->activeReader->OnActivate(true);
    }
  }
}

// Creates the actions and the fixed part of the tool bar. BuildToolBar later inserts its widgets
// before actionZoomOut and actionSetting, so both must already be on the bar.
void Gridwright::BuildForm() {
  setObjectName(QStringLiteral("GridwrightClass"));
  resize(1110, 618);
  setContextMenuPolicy(Qt::NoContextMenu);
  for (const ActionRow& row : kActions) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(row.name));
    // The context must equal the one in the table's QT_TRANSLATE_NOOP, or the translation is not
    // found and the English text shows.
    action->setText(QCoreApplication::translate("GridwrightClass", row.text));
    if (row.tip) action->setToolTip(QCoreApplication::translate("GridwrightClass", row.tip));
    if (row.icon) action->setIcon(QIcon(QString::fromLatin1(row.icon)));
    action->setCheckable(row.checkable);
    actions.insert(action->objectName(), action);
  }
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralWidget"));
  central->setStyleSheet(QString());
  setCentralWidget(central);
  auto* bar = new QToolBar(this);
  // BuildToolBar finds the bar again by this name.
  bar->setObjectName(QStringLiteral("toolBar"));
  bar->setMinimumSize(QSize(0, 38));
  // 16777215 is Qt's upper limit for a widget's size, so only the height is bounded.
  bar->setMaximumSize(QSize(16777215, 38));
  bar->setContextMenuPolicy(Qt::DefaultContextMenu);
  bar->setMovable(true);
  bar->setAllowedAreas(Qt::NoToolBarArea);
  bar->setFloatable(false);
  addToolBar(Qt::TopToolBarArea, bar);
  for (const char* name : {"actionOpen", "actionSaveAs", "actionSave", "actionFullScreen"}) bar->addAction(Action(name));
  bar->addSeparator();
  for (const char* name : {"actionFirstPage", "actionPreviousPage", "actionNextPage", "actionLastPage"})
    bar->addAction(Action(name));
  bar->addSeparator();
  for (const char* name : {"actionZoomOut", "actionZoomIn"}) bar->addAction(Action(name));
  bar->addSeparator();
  for (const char* name : {"actionImport", "actionExport", "actionAddDict", "actionViewSource", "actionFieldReplace",
                           "actionFieldSelect"})
    bar->addAction(Action(name));
  for (const char* name : {"actionSetting", "actionAbout"}) bar->addAction(Action(name));
  bar->setMinimumSize(RF_ScaleSizeByDpi(bar->minimumSize()));
  // Only the height is scaled: the width already stands at Qt's limit and must not be multiplied.
  bar->setMaximumSize(QSize(16777215, Scale(38, true)));
  bar->resize(RF_ScaleSizeByDpi(bar->size()));
}

// Adds the widgets that are not plain actions. Each insert lands directly before its anchor, so
// widgets sharing an anchor appear in call order: page field, slash, page count, separator, fit
// button, then Zoom Out.
void Gridwright::BuildToolBar() {
  auto* bar = findChild<QToolBar*>(QStringLiteral("toolBar"));
  QAction* zoomOut = Action("actionZoomOut");
  pageEdit = new QLineEdit(bar);
  pageEdit->setObjectName(QStringLiteral("toolbarEdit"));
  pageEdit->setAlignment(Qt::AlignCenter);
  pageEdit->setFixedSize(Scale(32, false), Scale(25, true));
  // Admits digits or nothing at all. The range is not checked here, and an empty field still emits
  // returnPressed, so the slot must cope with both.
  pageEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), pageEdit));
  // Connected by hand, since connectSlotsByName has already run and the field's object name does
  // not match the slot's.
  connect(pageEdit, &QLineEdit::returnPressed, this, &Gridwright::on_pageNumberEdit_returnPressed);
  auto* slash = new QLabel(QStringLiteral("/"), bar);
  slash->setFixedSize(Scale(6, false), Scale(25, true));
  pageCountLabel = new QLabel(QStringLiteral("0"), bar);
  pageCountLabel->setFixedSize(Scale(32, false), Scale(25, true));
  pageCountLabel->setAlignment(Qt::AlignCenter);
  bar->insertWidget(zoomOut, pageEdit);
  bar->insertWidget(zoomOut, slash);
  bar->insertWidget(zoomOut, pageCountLabel);
  bar->insertSeparator(zoomOut);

  // Never placed on the bar or in a menu. An exclusive group keeps one action checked, so checking
  // this one is the way to show none of the four fit modes as chosen.
  freeZoomAction = new QAction(this);
  freeZoomAction->setCheckable(true);
  auto* zoomGroup = new QActionGroup(this);
  zoomGroup->setExclusive(true);
  zoomGroup->addAction(freeZoomAction);
  auto* fitMenu = new QMenu(this);
  fitMenu->setObjectName(QStringLiteral("FrameMenu"));
  for (const char* name : {"actionActualSize", "actionFitWidth", "actionFitHeight", "actionFitPage"}) {
    zoomGroup->addAction(Action(name));
    fitMenu->addAction(Action(name));
  }
  fitButton = new QToolButton(bar);
  fitButton->setPopupMode(QToolButton::MenuButtonPopup);
  fitButton->setMenu(fitMenu);
  // The button shows its default action, and ApplyZoomAction replaces it with the mode chosen
  // last. The label and panel buttons work the same way.
  fitButton->setDefaultAction(Action("actionFitWidth"));
  bar->insertWidget(zoomOut, fitButton);

  QAction* settings = Action("actionSetting");
  auto* labelGroup = new QActionGroup(this);
  labelGroup->setExclusive(true);
  auto* labelMenu = new QMenu(this);
  labelMenu->setObjectName(QStringLiteral("FrameMenu"));
  for (const char* name : {"actionFieldLabelName", "actionFieldLabelType"}) {
    labelGroup->addAction(Action(name));
    labelMenu->addAction(Action(name));
  }
  labelButton = new QToolButton(bar);
  labelButton->setFixedHeight(Scale(32, true));
  labelButton->setPopupMode(QToolButton::MenuButtonPopup);
  labelButton->setMenu(labelMenu);
  labelButton->setDefaultAction(Action("actionFieldLabelName"));
  bar->insertWidget(settings, labelButton);

  bar->insertSeparator(settings);
  auto* panelGroup = new QActionGroup(this);
  panelGroup->setExclusive(true);
  auto* panelMenu = new QMenu(this);
  panelMenu->setObjectName(QStringLiteral("FrameMenu"));
  for (const char* name : {"actionTools", "actionFieldSetting", "actionDataSpec"}) {
    panelGroup->addAction(Action(name));
    panelMenu->addAction(Action(name));
  }
  panelButton = new QToolButton(bar);
  panelButton->setPopupMode(QToolButton::MenuButtonPopup);
  panelButton->setMenu(panelMenu);
  panelButton->setDefaultAction(Action("actionTools"));
  bar->insertWidget(settings, panelButton);

  const CRF_App* app = RF_GetApp();
  // In a hosted window an expanding spacer at either end centres the tools, and the file-level
  // commands are hidden. Otherwise the bar's widgets get a fixed width policy so that none
  // stretches.
  if (app && app->hosted) {
    auto spacer = [bar] {
      auto* widget = new QWidget(bar);
      widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      return widget;
    };
    bar->insertWidget(Action("actionOpen"), spacer());
    bar->addWidget(spacer());
    for (const char* name :
         {"actionOpen", "actionSave", "actionImport", "actionExport", "actionAddDict", "actionViewSource", "actionAbout"})
      Action(name)->setVisible(false);
  } else {
    for (QAction* item : bar->actions())
      if (QWidget* widget = bar->widgetForAction(item))
        widget->setSizePolicy(QSizePolicy::Fixed, widget->sizePolicy().verticalPolicy());
  }
}

// Null for an unknown name. Callers such as UpdateActions use the result unchecked, so a name
// passed in must be spelled as in kActions.
QAction* Gridwright::Action(const QString& objectName) const { return actions.value(objectName, nullptr); }

// Can be null even with a current frame, when that frame has no document; callers test for it.
CRF_Document* Gridwright::CurrentDocument() const { return currentFrame ? currentFrame->GetDocument() : nullptr; }

// Null for a null frame, for one that is in no sub window, and once the destructor has cleared
// mdiArea.
GridwrightMdiSubWindow* Gridwright::SubWindowOf(VellumPdfDesigner* frame) const {
  if (!frame || !mdiArea) return nullptr;
  for (QMdiSubWindow* window : mdiArea->subWindowList())
    if (window->widget() == frame) return qobject_cast<GridwrightMdiSubWindow*>(window);
  return nullptr;
}

GridwrightMdiSubWindow* Gridwright::SubWindowOfDocument(CRF_Document* document) const {
  if (!document || !mdiArea) return nullptr;
  for (QMdiSubWindow* window : mdiArea->subWindowList()) {
    auto* frame = qobject_cast<VellumPdfDesigner*>(window->widget());
    if (frame && frame->GetDocument() == document) return qobject_cast<GridwrightMdiSubWindow*>(window);
  }
  return nullptr;
}

// Sets the enabled state of the document commands from the current frame. With open 0 they all go
// off whatever the frame holds; with open 1 each still needs its own condition, such as a document
// or the right to modify it.
void Gridwright::UpdateActions(int open) {
  CRF_Document* document = CurrentDocument();
  const bool hasFrame = currentFrame != nullptr;
  const bool hasDoc = open == 1 && document != nullptr;
  // The preview (restricted mode off) edits nothing.
  const bool canModify = hasDoc && restricted && GW_CanModify(document);
  if (!hasFrame || !document) {
    pageEdit->setText(QStringLiteral("0"));
    pageCountLabel->setText(QStringLiteral("/0"));
  }
  pageEdit->setEnabled(hasDoc);
  pageCountLabel->setEnabled(hasDoc);
  auto set = [this](const char* name, bool enabled) { Action(name)->setEnabled(enabled); };
  set("actionSave", canModify);
  for (const char* name : {"actionSaveAs", "actionClose", "actionPrint", "actionProperties", "actionFullScreen"})
    set(name, hasDoc);
  // Narrows Print after the loop above enabled it for any document, so this block must stay below
  // the loop. Bit 0x4 is the PDF print permission; the document must also be ready and printing
  // enabled.
  if (hasDoc) {
    const pdf_document* pdf = document->GetPDFDocument();
    const bool printable = enablePrint && document->ready && pdf && (document->GetPermissions() & 0x4);
    set("actionPrint", printable);
  }
  CRF_DocView* view = hasFrame ? currentFrame->GetDocView() : nullptr;
  // Tested first in each call below, so the view is not touched when it is null.
  const bool paging = open == 1 && view && document;
  set("actionFirstPage", paging && !view->IsFirstPage());
  set("actionPreviousPage", paging && view->HasPreviousPage());
  set("actionNextPage", paging && view->HasNextPage());
  set("actionLastPage", paging && !view->IsLastPage());
  for (const char* name : {"actionGotoPage", "actionZoomOut", "actionZoomIn", "actionZoomTo", "actionActualSize",
                           "actionFitWidth", "actionFitHeight", "actionFitPage"})
    set(name, hasDoc);
  set("actionImport", canModify);
  set("actionAddDict", canModify);
  for (const char* name : {"actionExport", "actionViewSource", "actionDataSpec", "actionFieldSetting", "actionTools"})
    set(name, hasDoc);
  // These need a frame but not a document; the slots that use the document test for it themselves.
  for (const char* name : {"actionFieldReplace", "actionFieldSelect", "actionFieldLabelName", "actionFieldLabelType"})
    set(name, open == 1 && hasFrame);
}

// The page counts from 0 and is shown from 1: page 0 of 5 appears as "1" and "5".
void Gridwright::ShowPageNumbers(int page, int count) {
  pageEdit->setText(QString::number(page + 1));
  pageCountLabel->setText(QString::number(count));
}

// Makes a frame current directly, without waiting for the area's signal. A later activation of the
// same frame then finds it already current and only sets the title. A null frame turns the
// document commands off.
void Gridwright::MakeCurrent(VellumPdfDesigner* frame) {
  currentFrame = frame;
  UpdateActions(1);
  currentDocument = IndexOfDocument(frame ? frame->GetDocument() : nullptr);
  if (frame) {
    frame->DesignView()->setFocus();
    frame->DesignView()->Relayout();
    // The view tells page changes only to the current frame, and it laid
    // out its pages before it was: the numbers come from it now.
    frame->OnPageChanged();
  }
  UpdateToolState();
}

// Handles three cases: a sub window still without a widget empties the state, one with a frame
// makes that frame current, and null means that no sub window is active.
void Gridwright::subWindowActivated(QMdiSubWindow* window) {
  auto none = [this] {
    currentFrame = nullptr;
    UpdateActions(0);
    setWindowTitle(tr("VELLUM Template Configure"));
  };
  if (window && !window->widget()) {
    none();
    return;
  }
  if (window) {
    setWindowTitle(window->windowTitle());
    auto* frame = qobject_cast<VellumPdfDesigner*>(window->widget());
    // The preview shows one frame's copy: another frame made current is
    // designed, so the previewed one goes back first.
    if (frame && IsPreviewMode() && frame != previewFrame) SetPreviewMode(false);
    // Activating the frame that is already current must not lay it out again or take the focus.
    if (frame && frame != currentFrame) {
      const bool hadOther = currentFrame != nullptr;
      currentFrame = frame;
      UpdateActions(1);
      currentDocument = IndexOfDocument(frame->GetDocument());
      // Focus, layout and tool state are renewed here only on a switch between two frames; coming
      // from none, that is left to MakeCurrent.
      if (hadOther) {
        frame->DesignView()->setFocus();
        frame->DesignView()->Relayout();
        UpdateToolState();
      }
      // The numbers shown were the other frame's (or none).
      frame->OnPageChanged();
    }
    return;
  }
  // Activation left the area: only an empty area has no current frame.
  int remaining = 0;
  // Hidden sub windows and frames without a document do not count. With two documents open the
  // result is 2 and currentFrame stays, so the tool bar keeps working while the area has no active
  // window.
  for (QMdiSubWindow* each : mdiArea->subWindowList())
    if (each->isVisible() && qobject_cast<VellumPdfDesigner*>(each->widget()) &&
        qobject_cast<VellumPdfDesigner*>(each->widget())->GetDocument())
      ++remaining;
  if (remaining == 0) none();
}

void Gridwright::on_pageNumberEdit_returnPressed() {
  CRF_Document* document = CurrentDocument();
  if (!currentFrame || !document) return;
  bool ok = false;
  const int number = pageEdit->text().toInt(&ok, 10);
  CRF_DocView* view = currentFrame->GetDocView();
  // The user counts from 1 and the view from 0: in a 10-page document "10" goes to index 9. "0",
  // "11", an empty field and a number too large for an int all reach the warning.
  if (ok && number > 0 && number <= document->GetPageCount()) {
    view->GoToPage(number - 1);
    return;
  }
  GW_Warning(this, tr("Prompt"), tr("Invalid number"));
  // Puts the real page back, so the rejected number does not stay on display.
  pageEdit->setText(QString::number(view->GetCurrentPage() + 1));
}

void Gridwright::on_actionOpen_triggered() {
  const QString path = GW_OpenFileName(
      this, tr("Open"), QString(),
      tr("PDF File(*.pdf);;Word File(*.doc *.docx);;PowerPoint File(*.ppt *.pptx);;Excel File(*.xls *.xlsx)"));
  if (path.isEmpty()) return;
  OpenFile(QDir::toNativeSeparators(path), 0);
}

void Gridwright::on_actionSave_triggered() { SaveCurrentDocument(); }

void Gridwright::on_actionSaveAs_triggered() {
  if (!currentFrame) return;
  QString path = GW_SaveFileName(this, tr("Save As"), currentFrame->title, tr("PDF File(*.pdf)"));
  if (path.isEmpty()) return;
  path = QDir::toNativeSeparators(path);
  // Appends the ending whenever the last suffix is not pdf in any case: "form.txt" becomes
  // "form.txt.pdf", while "FORM.PDF" is kept.
  if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) path += QStringLiteral(".pdf");
  if (!SaveAs(path)) GW_Warning(this, tr("Prompt"), tr("Save file failed!"));
}

void Gridwright::on_actionClose_triggered() {
  // Closing goes through the sub window so that its closeEvent can ask the user and release the
  // document; deleting the frame directly would skip both.
  if (GridwrightMdiSubWindow* window = SubWindowOf(currentFrame)) window->close();
}

void Gridwright::on_actionPrint_triggered() {
  if (CRF_DocView* view = currentFrame ? currentFrame->GetDocView() : nullptr) view->Print();
}

// The document-properties and about dialogs are the reader window's.
void Gridwright::on_actionProperties_triggered() {
  if (GetCurrentDocument()) VL_RunDocumentPropertiesDialog(this, this);
}

void Gridwright::on_actionAbout_triggered() {
  ZorAboutDialog dialog(this, this);
  dialog.exec();
}

void Gridwright::on_actionFullScreen_triggered() { SetFullScreen(true); }

void Gridwright::on_actionFirstPage_triggered() {
  if (currentFrame) currentFrame->GetDocView()->GoToFirstPage();
}

void Gridwright::on_actionPreviousPage_triggered() {
  if (currentFrame) currentFrame->GetDocView()->GoToPreviousPage();
}

void Gridwright::on_actionNextPage_triggered() {
  if (currentFrame) currentFrame->GetDocView()->GoToNextPage();
}

void Gridwright::on_actionLastPage_triggered() {
  if (currentFrame) currentFrame->GetDocView()->GoToLastPage();
}

void Gridwright::on_actionZoomOut_triggered() {
  if (currentFrame) currentFrame->GetDocView()->ZoomOut();
  // A zoom step can change the view's zoom mode, so the check marks are read back from the view.
  UpdateToolState();
}

void Gridwright::on_actionZoomIn_triggered() {
  if (currentFrame) currentFrame->GetDocView()->ZoomIn();
  UpdateToolState();
}

// Changing the choice in an exclusive group fires toggled twice, once for the action going off and
// once for the one going on; only the latter acts.
void Gridwright::ApplyZoomAction(QAction* action, int mode, bool checked) {
  if (!checked || !currentFrame) return;
  fitButton->setDefaultAction(action);
  CRF_DocView* view = currentFrame->GetDocView();
  // Also stops an echo: UpdateToolState checks the action for the mode the view already has, which
  // lands here and must not set the zoom again.
  if (view->GetZoomMode() != mode) view->SetZoomMode(mode);
}

// The mode numbers in these four slots are the view's own and must match the cases in
// UpdateToolState.
void Gridwright::on_actionActualSize_toggled(bool checked) { ApplyZoomAction(Action("actionActualSize"), 2, checked); }
void Gridwright::on_actionFitWidth_toggled(bool checked) { ApplyZoomAction(Action("actionFitWidth"), 4, checked); }
void Gridwright::on_actionFitHeight_toggled(bool checked) { ApplyZoomAction(Action("actionFitHeight"), 5, checked); }
void Gridwright::on_actionFitPage_toggled(bool checked) { ApplyZoomAction(Action("actionFitPage"), 3, checked); }

void Gridwright::on_actionImport_triggered() {
  if (!currentFrame) return;
  const QString path = GW_OpenFileName(this, tr("Import"), QString(), tr("XML File(*.xml)"));
  if (path.isEmpty()) return;
  // A false result leads to the message that nothing was imported; a cancelled dialog has already
  // returned without one.
  if (!currentFrame->ImportFieldConfig(path))
    GW_Warning(this, tr("Prompt"), tr("The file is not a field configuration; nothing was imported."));
}

void Gridwright::on_actionExport_triggered() {
  if (!currentFrame) return;
  const QString path = GW_SaveFileName(this, tr("Export"), QString(), tr("XML File(*.xml)"));
  if (path.isEmpty()) return;
  if (!currentFrame->ExportFieldConfig(path)) GW_Warning(this, tr("Prompt"), tr("Save file failed!"));
}

void Gridwright::on_actionAddDict_triggered() {
  if (!currentFrame) return;
  const QString path = GW_OpenFileName(this, tr("Import"), QString(), tr("TXT File(*.txt);;CSV File(*.csv)"));
  if (path.isEmpty()) return;
  currentFrame->ImportDictionaries(path);
}

// Bound to toggled, so a change of the check mark made by code shows or hides the source as well.
// The text is serialized on switching on and is not renewed while it stays open.
void Gridwright::on_actionViewSource_toggled(bool checked) {
  CRF_Document* document = CurrentDocument();
  if (!document) return;
  if (!checked) {
    currentFrame->ShowSource(false);
    return;
  }
  CRF_FormConfig* config = GW_EnsureFormConfig(document);
  // Without a configuration the source view opens with an empty text.
  const std::string xml = config ? config->Serialize() : std::string();
  currentFrame->ShowSource(true, QString::fromUtf8(xml.data(), static_cast<int>(xml.size())));
}

void Gridwright::on_actionFieldReplace_triggered() {
  if (!currentFrame) return;
  VellumFieldReplaceDialog dialog(this, this);
  RF_FitWidgetToScreen(&dialog);
  dialog.exec();
}

// Modes 0, 1 and 2 stand for tools, field setting and data spec, as in UpdateToolState. That
// method checks the action for the frame's present mode, so a call caused by it passes the frame
// the mode it already has.
void Gridwright::ApplyPanelAction(QAction* action, int mode, bool checked) {
  if (!checked || !currentFrame) return;
  panelButton->setDefaultAction(action);
  currentFrame->SetPanelMode(mode);
}

void Gridwright::on_actionTools_toggled(bool checked) { ApplyPanelAction(Action("actionTools"), 0, checked); }
void Gridwright::on_actionFieldSetting_toggled(bool checked) { ApplyPanelAction(Action("actionFieldSetting"), 1, checked); }
void Gridwright::on_actionDataSpec_toggled(bool checked) { ApplyPanelAction(Action("actionDataSpec"), 2, checked); }

void Gridwright::on_actionFieldSelect_triggered() {
  CRF_Document* document = CurrentDocument();
  if (!document) return;
  // Null when the document has no such tool; the else branch then clears the current tool.
  IRF_ToolHandler* tool = document->toolHandlers.value(QByteArrayLiteral("tool_field_select"), nullptr);
  if (tool && document->GetCurrentToolHandler() == tool)
    document->SetCurrentToolHandler(nullptr);
  else
    document->SetCurrentToolHandler(tool);
  // A click has already flipped the check mark. This sets it to what the document reports, so it
  // does not stay on when no tool was selected.
  UpdateToolState();
}

void Gridwright::ApplyLabelAction(QAction* action, int mode, bool checked) {
  CRF_Document* document = CurrentDocument();
  if (!checked || !document) return;
  // Precedes the comparison, so the button shows the right action even when the mode is unchanged.
  labelButton->setDefaultAction(action);
  if (fieldLabelMode == mode) return;
  // The label mode belongs to the window, not to a frame. It is handed to the form designer before
  // the page views are updated, so they redraw with the new labels.
  fieldLabelMode = mode;
  if (auto* designer = dynamic_cast<CPFD_FormDesigner*>(formDesigner)) designer->designDisplayMode = mode;
  document->UpdateAllPageViews();
  UpdateToolState();
}

void Gridwright::on_actionFieldLabelName_toggled(bool checked) { ApplyLabelAction(Action("actionFieldLabelName"), 0, checked); }
void Gridwright::on_actionFieldLabelType_toggled(bool checked) { ApplyLabelAction(Action("actionFieldLabelType"), 1, checked); }

void Gridwright::on_actionSetting_triggered() {
  VellumFormSettingDialog dialog(this, this);
  dialog.exec();
}

// ---- reader window slots

int Gridwright::CloseDocumentWindow(CRF_Document* document) {
  GridwrightMdiSubWindow* window = SubWindowOfDocument(document);
  if (!window) return 0;
  window->close();
  return 1;
}

int Gridwright::ActivateFrameWindow(void* frame) {
  // A cast from void* adjusts nothing, so the caller must pass a pointer that was a
  // VellumPdfDesigner* when it was converted, not one to a base class.
  auto* designer = static_cast<VellumPdfDesigner*>(frame);
  if (!designer) return 0;
  if (designer == currentFrame) return 1;
  GridwrightMdiSubWindow* window = SubWindowOf(designer);
  if (!window) return 0;
  // currentFrame is not set here; the area's signal brings the change to subWindowActivated.
  mdiArea->setActiveSubWindow(window);
  return 1;
}

int Gridwright::ActivateDocumentWindow(CRF_Document* document) {
  GridwrightMdiSubWindow* window = SubWindowOfDocument(document);
  if (!window) return 0;
  mdiArea->setActiveSubWindow(window);
  return 1;
}

void Gridwright::OnDocModifiedStateChanged(CRF_Document* document, bool modified) {
  GridwrightMdiSubWindow* window = SubWindowOfDocument(document);
  if (!window) return;
  // The star at the end of the title is the only record of the marked state. "a.pdf" becomes
  // "a.pdf*" once; a repeated report of the same state returns early, so stars never pile up.
  QString title = window->windowTitle();
  const bool marked = title.endsWith(QLatin1Char('*'));
  if (modified && !marked) {
    title += QLatin1Char('*');
  } else if (!modified && marked) {
    title.chop(1);
  } else {
    return;
  }
  window->setWindowTitle(title);
  setWindowTitle(title);
}

void Gridwright::SetFullScreen(bool on) {
  // Ends repeated requests here, so the frame is told only about real changes.
  if ((fullScreen != 0) == on) return;
  fullScreen = on ? 1 : 0;
  if (currentFrame) currentFrame->SetFullScreen(on);
}

// Copies the state of the frame, view and document into the check marks. Each setChecked that
// changes something fires the matching toggled slot, and the chain ends there because the mode is
// already set or the action already checked.
void Gridwright::UpdateToolState() {
  CRF_Document* document = CurrentDocument();
  if (!currentFrame) return;
  switch (currentFrame->GetDocView()->GetZoomMode()) {
    case 2: Action("actionActualSize")->setChecked(true); break;
    case 3: Action("actionFitPage")->setChecked(true); break;
    case 4: Action("actionFitWidth")->setChecked(true); break;
    case 5: Action("actionFitHeight")->setChecked(true); break;
    // Any other mode is a free zoom and unchecks the four fit actions.
    default: freeZoomAction->setChecked(true); break;
  }
  switch (currentFrame->PanelMode()) {
    case 1: Action("actionFieldSetting")->setChecked(true); break;
    case 2: Action("actionDataSpec")->setChecked(true); break;
    default: Action("actionTools")->setChecked(true); break;
  }
  bool fieldSelect = false;
  if (IRF_ToolHandler* tool = document ? document->GetCurrentToolHandler() : nullptr) {
    vl_bytestring name;
    tool->GetName(name);
    // The tool is recognised by its name, the same one under which on_actionFieldSelect_triggered
    // looks it up.
    fieldSelect = name == vl_bytestring(vl_bytestring_view("tool_field_select"));
  }
  // setChecked does not emit triggered, so showing the tool's state cannot switch the tool.
  Action("actionFieldSelect")->setChecked(fieldSelect);
  Action(fieldLabelMode == 1 ? "actionFieldLabelType" : "actionFieldLabelName")->setChecked(true);
}

void Gridwright::UpdateUIState() {
  CRF_Document* document = CurrentDocument();
  if (!document) return;
  UpdateActions(1);
  const QString page = QString::number(currentFrame->GetDocView()->GetCurrentPage() + 1);
  // The field's text doubles as the last page shown: the host event is raised only when the view's
  // page differs from it.
  if (pageEdit->text() != page) {
    pageEdit->setText(page);
    RaiseHostEvent(QStringLiteral("currentPageChanged"));
  }
  pageCountLabel->setText(QString::number(document->GetPageCount()));
}

// Knows one command and returns false for others, so true means recognised. It runs the same slot
// as a click, so sending it twice switches the tool on and off again.
bool Gridwright::PostCommand(const QString& command) {
  if (command != QLatin1String("tool_field_select")) return false;
  Action("actionFieldSelect")->trigger();
  return true;
}

// ---- closing, drops and focus

void Gridwright::closeEvent(QCloseEvent* event) {
  const QList<QMdiSubWindow*> windows = mdiArea->subWindowList();
  // Works on a copy of the list, from the last window to the first, and stops at the first
  // refusal. With A, B and C open and B refusing, C is already closed while A and B stay, as does
  // the main window.
  for (int i = windows.size() - 1; i >= 0; --i) {
    if (!windows[i]->close()) {
      event->ignore();
      return;
    }
  }
  QMainWindow::closeEvent(event);
}

void Gridwright::dragEnterEvent(QDragEnterEvent* event) {
  // Accepts anything with URLs while dragging; OpenDropped checks the file type at the drop.
  if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Gridwright::dropEvent(QDropEvent* event) { OpenDropped(event->mimeData()); }

// Opens only the first dropped file, and only with the ending pdf in any case. A web address has
// no local path and gives false, as do null data and a failed OpenFile.
bool Gridwright::OpenDropped(const QMimeData* data) {
  const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
  if (urls.isEmpty()) return false;
  const QString path = QDir::toNativeSeparators(urls.first().toLocalFile());
  if (path.isEmpty() || QFileInfo(path).suffix().toLower() != QLatin1String("pdf")) return false;
  return OpenFile(path, 0) != 0;
}

void Gridwright::focusInEvent(QFocusEvent* event) {
  QMainWindow::focusInEvent(event);
  // Hands the focus on, so that after a click on the window itself the keys reach the current
  // frame.
  if (currentFrame) currentFrame->setFocus();
}
