/*
 * Builds the main window of a PDF reader from one static table of actions plus hand-ordered tool
 * bar and menu calls. setupUi() walks the table to create the actions and store them in the
 * class's members, then makes the central widget, tool bar and menus and adds actions to them
 * through those members. It ends by calling retranslateUi(), which walks the same table to fill in
 * the translated texts, and then connects slots by object name. The table keeps untranslated
 * source strings, so texts can be looked up again at run time. setupUi() has to run before
 * Actions() or retranslateUi(), because both read the members it assigns.
 */
#include "app/viewer/vellum_reader_ui.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMetaObject>

namespace {

// Tool tip: null for none, "=" when it equals the text.
struct ActionRow {
  // Pointer to member, not a QAction pointer: it says which field of Ui_vellumReader the row
  // fills, and yields an action only when combined with an object through ->*. This lets constant
  // data serve whichever window is being set up.
  QAction* Ui_vellumReader::*member;
  // Becomes the object name of the action, which is what connectSlotsByName() matches slots
  // against.
  const char* name;
  // Source text in the "vellumReader" context. It is kept untranslated here and looked up on each
  // retranslateUi() call.
  const char* text;
  // With null, setToolTip() is not called, and QAction then derives its tip from its own text.
  const char* toolTip;
  const char* icon;  // under ":/VellumReader/Resources/", null for none
  bool checkable;
};

// Marker recognised by address, not by content: retranslateUi() compares the pointer. Rows must
// name this constant, because a separately written "=" may have another address and would then be
// shown to the user as the tip itself.
constexpr const char* kAsText = "=";

// Uses the member argument twice, once as the pointer to member and once as a string through
// #member. Renaming a member in a row therefore renames its object name too, and slots named
// on_<member>_<signal> have to be renamed with it.
#define VL_ROW(member, text, tip, icon, checkable) \
  ActionRow { &Ui_vellumReader::member, #member, text, tip, icon, checkable }

// One row per action, and row order is also the order of creation and of the list from Actions().
// An action used by setupUi() needs a row, since the loop there is what assigns its member. A row
// alone does not place an action: actionAnnotTool_Line, for example, is created and listed but
// joins no bar or menu in setupUi(). QT_TRANSLATE_NOOP only marks a literal for extraction and
// leaves it unchanged, so nothing is translated while the table is initialised, which may be
// before a translator is installed.
const ActionRow kActions[] = {
    VL_ROW(actionFile_Open, QT_TRANSLATE_NOOP("vellumReader", "Open"),
           QT_TRANSLATE_NOOP("vellumReader", "Click to open a PDF file"), "File_Open.png", false),
    VL_ROW(actionFile_Save, QT_TRANSLATE_NOOP("vellumReader", "Save"), kAsText, "File_Save.png", false),
    VL_ROW(actionFile_SaveAs, QT_TRANSLATE_NOOP("vellumReader", "Save As"), kAsText, "File_SaveAs.png", false),
    VL_ROW(actionFile_Close, QT_TRANSLATE_NOOP("vellumReader", "Close"), nullptr, nullptr, false),
    VL_ROW(actionFile_Print, QT_TRANSLATE_NOOP("vellumReader", "Print"),
           QT_TRANSLATE_NOOP("vellumReader", "Click to print the PDF file"), "File_Print.png", false),
    VL_ROW(actionFile_Email, QT_TRANSLATE_NOOP("vellumReader", "Send Email"), nullptr, "File_Email.png", false),
    VL_ROW(actionFile_Search, QT_TRANSLATE_NOOP("vellumReader", "Search"),
           QT_TRANSLATE_NOOP("vellumReader", "Click to search for one or more PDF files"), nullptr, false),
    VL_ROW(actionFile_Properties, QT_TRANSLATE_NOOP("vellumReader", "Document Properties"), kAsText, nullptr, false),
    VL_ROW(actionPageDisplay_FullScreen, QT_TRANSLATE_NOOP("vellumReader", "Full Screen"), kAsText,
           "PageDisplay_FullScreen.png", false),
    VL_ROW(actionPageDisplay_SinglePageContinuous, QT_TRANSLATE_NOOP("vellumReader", "Single Page Continuous"),
           kAsText, "PageDisplay_SinglePageContinuous.png", true),
    VL_ROW(actionPageDisplay_SinglePage, QT_TRANSLATE_NOOP("vellumReader", "Single Page"), kAsText,
           "PageDisplay_SinglePage.png", true),
    VL_ROW(actionPageDisplay_TwoUp, QT_TRANSLATE_NOOP("vellumReader", "Double Page"), kAsText,
           "PageDisplay_TwoUp.png", true),
    VL_ROW(actionPageDisplay_TwoUpContinuous, QT_TRANSLATE_NOOP("vellumReader", "Double Page Continuous"), kAsText,
           "PageDisplay_TwoUpContinuous.png", true),
    VL_ROW(actionPageDisplay_RotateCounterclockwise, QT_TRANSLATE_NOOP("vellumReader", "Rotate Left"), kAsText,
           "PageDisplay_RotateCounterclockwise.png", false),
    VL_ROW(actionPageDisplay_RotateClockwise, QT_TRANSLATE_NOOP("vellumReader", "Rotate Right"), kAsText,
           "PageDisplay_RotateClosewise.png", false),
    VL_ROW(actionPageNavigation_FirstPage, QT_TRANSLATE_NOOP("vellumReader", "First Page"), kAsText,
           "PageNavigation_FirstPage.png", false),
    VL_ROW(actionPageNavigation_PreviousPage, QT_TRANSLATE_NOOP("vellumReader", "Previous Page"), kAsText,
           "PageNavigation_PreviousPage.png", false),
    VL_ROW(actionPageNavigation_NextPage, QT_TRANSLATE_NOOP("vellumReader", "Next Page"), kAsText,
           "PageNavigation_NextPage.png", false),
    VL_ROW(actionPageNavigation_LastPage, QT_TRANSLATE_NOOP("vellumReader", "Last Page"), kAsText,
           "PageNavigation_LastPage.png", false),
    VL_ROW(actionPageNavigation_PreviousView, QT_TRANSLATE_NOOP("vellumReader", "Previous View"), kAsText,
           "PageNavigation_PreviousView.png", false),
    VL_ROW(actionPageNavigation_NextView, QT_TRANSLATE_NOOP("vellumReader", "Next View"), kAsText,
           "PageNavigation_NextView.png", false),
    VL_ROW(actionPageNavigation_GotoPage, QT_TRANSLATE_NOOP("vellumReader", "Goto Page"), kAsText, nullptr, false),
    VL_ROW(actionSelectZoom_SelectTool, QT_TRANSLATE_NOOP("vellumReader", "Select"),
           QT_TRANSLATE_NOOP("vellumReader", "Select Tool"), "SelectZoom_SelectTool.png", true),
    VL_ROW(actionSelectZoom_HandTool, QT_TRANSLATE_NOOP("vellumReader", "Hand"),
           QT_TRANSLATE_NOOP("vellumReader", "Hand Tool"), "SelectZoom_HandTool.png", true),
    VL_ROW(actionSelectZoom_ZoomOut, QT_TRANSLATE_NOOP("vellumReader", "Zoom Out"), kAsText,
           "SelectZoom_ZoomOut.png", false),
    VL_ROW(actionSelectZoom_ZoomIn, QT_TRANSLATE_NOOP("vellumReader", "Zoom In"), kAsText, "SelectZoom_ZoomIn.png",
           false),
    VL_ROW(actionSelectZoom_ZoomTo, QT_TRANSLATE_NOOP("vellumReader", "Zoom to"), kAsText, nullptr, false),
    VL_ROW(actionSelectZoom_ActualSize, QT_TRANSLATE_NOOP("vellumReader", "Actual Size"), kAsText,
           "SelectZoom_ActualSize.png", true),
    VL_ROW(actionSelectZoom_FitWidth, QT_TRANSLATE_NOOP("vellumReader", "Fit Width"), kAsText,
           "SelectZoom_FitWidth.png", true),
    VL_ROW(actionSelectZoom_FitHeight, QT_TRANSLATE_NOOP("vellumReader", "Fit Height"), kAsText,
           "SelectZoom_FitHeight.png", true),
    VL_ROW(actionSelectZoom_FitPage, QT_TRANSLATE_NOOP("vellumReader", "Fit Page"), kAsText,
           "SelectZoom_FitPage.png", true),
    VL_ROW(actionSelectZoom_LoupeTool, QT_TRANSLATE_NOOP("vellumReader", "Loupe"), kAsText, nullptr, true),
    VL_ROW(actionSelectZoom_SnapshotTool, QT_TRANSLATE_NOOP("vellumReader", "Snapshot"), kAsText,
           "SelectZoom_SnapshotTool.png", true),
    VL_ROW(actionFind_FindText, QT_TRANSLATE_NOOP("vellumReader", "Find Text"), kAsText, nullptr, false),
    VL_ROW(actionView_Rulers, QT_TRANSLATE_NOOP("vellumReader", "Rulers"), kAsText, nullptr, false),
    VL_ROW(actionView_NavigationBar, QT_TRANSLATE_NOOP("vellumReader", "Navigation Bar"), kAsText, nullptr, true),
    VL_ROW(actionHelp_About, QT_TRANSLATE_NOOP("vellumReader", "About"), kAsText, "About.png", false),
    VL_ROW(actionSignature_Sign, QT_TRANSLATE_NOOP("vellumReader", "Sign"), kAsText, "signature/signature_sign.png",
           true),
    VL_ROW(actionSignature_Certify, QT_TRANSLATE_NOOP("vellumReader", "Certify"), kAsText,
           "signature/signature_certify_invisible.png", true),
    VL_ROW(actionAnnotTool_Line, QT_TRANSLATE_NOOP("vellumReader", "Line"),
           QT_TRANSLATE_NOOP("vellumReader", "Add line annotation"), "annots/AnnotTool_Line.png", true),
    VL_ROW(actionAnnotTool_Arrow, QT_TRANSLATE_NOOP("vellumReader", "Arrow"),
           QT_TRANSLATE_NOOP("vellumReader", "Add arrow annotation"), "annots/AnnotTool_Arrow.png", true),
    VL_ROW(actionAnnotTool_Square, QT_TRANSLATE_NOOP("vellumReader", "Square"),
           QT_TRANSLATE_NOOP("vellumReader", "Add square annotation"), "annots/AnnotTool_Rectangle.png", true),
    VL_ROW(actionAnnotTool_Circle, QT_TRANSLATE_NOOP("vellumReader", "Circle"),
           QT_TRANSLATE_NOOP("vellumReader", "Add circle annotation"), "annots/AnnotTool_Circle.png", true),
    VL_ROW(actionAnnotTool_Textbox, QT_TRANSLATE_NOOP("vellumReader", "Text Box"),
           QT_TRANSLATE_NOOP("vellumReader", "Add text box annotation"), "annots/AnnotTool_Textbox.png", true),
    VL_ROW(actionAnnotTool_Callout, QT_TRANSLATE_NOOP("vellumReader", "Text Callout"),
           QT_TRANSLATE_NOOP("vellumReader", "Add text callout annotation"), "annots/AnnotTool_Callout.png", true),
    VL_ROW(actionAnnotTool_Underline, QT_TRANSLATE_NOOP("vellumReader", "Underline"),
           QT_TRANSLATE_NOOP("vellumReader", "Add text underline annotation"), "annots/annot_underline.png", true),
    VL_ROW(actionAnnotTool_Strikeout, QT_TRANSLATE_NOOP("vellumReader", "Strikeout"),
           QT_TRANSLATE_NOOP("vellumReader", "Add text strikeout annotation"), "annots/annot_strikeout.png", true),
    VL_ROW(actionAnnotTool_Caret, QT_TRANSLATE_NOOP("vellumReader", "Caret"),
           QT_TRANSLATE_NOOP("vellumReader", "Add caret annotation"), "annots/annot_caret.png", true),
    VL_ROW(actionAnnotTool_Replace, QT_TRANSLATE_NOOP("vellumReader", "Replace"),
           QT_TRANSLATE_NOOP("vellumReader", "Add text replace annotation"), "annots/annot_replace.png", true),
    VL_ROW(actionAnnotTool_Highlight, QT_TRANSLATE_NOOP("vellumReader", "Highlight"),
           QT_TRANSLATE_NOOP("vellumReader", "Add text highlight annotation"), "annots/AnnotTool_Highlight.png", true),
    VL_ROW(actionAnnotSetting, QT_TRANSLATE_NOOP("vellumReader", "Annotation Settings"), kAsText, nullptr, false),
    VL_ROW(actionSplitView, QT_TRANSLATE_NOOP("vellumReader", "Split View"), kAsText, "PageDisplay_SplitView.png",
           true),
    VL_ROW(actionSignatureSetting, QT_TRANSLATE_NOOP("vellumReader", "Signature Settings"), kAsText, nullptr, false),
    VL_ROW(actionHandwriting, QT_TRANSLATE_NOOP("vellumReader", "Handwrite"), kAsText, "form/form_handwriting.png",
           true),
    VL_ROW(actionAnnotTool_Ink, QT_TRANSLATE_NOOP("vellumReader", "Ink"),
           QT_TRANSLATE_NOOP("vellumReader", "Add ink annotation"), "annots/annot_ink.png", true),
    VL_ROW(actionSignature_Review, QT_TRANSLATE_NOOP("vellumReader", "Review Sign"), kAsText,
           "signature/review_sign.png", true),
    VL_ROW(actionAnnotTool_Mark, QT_TRANSLATE_NOOP("vellumReader", "Mark"), kAsText, "annots/AnnotTool_Mark.png",
           true),
    VL_ROW(actionNavigate_Dictionary, QT_TRANSLATE_NOOP("vellumReader", "Dictionary"), kAsText,
           "Navigate_Dictionary.png", true),
    VL_ROW(actionSignature_Seal, QT_TRANSLATE_NOOP("vellumReader", "Seal"), kAsText, "signature/signature_seal.png",
           false),
    VL_ROW(actionSignature_Panel, QT_TRANSLATE_NOOP("vellumReader", "Signature Panel"), kAsText,
           "Navigate_Signature.png", true),
    VL_ROW(actionBackToMain, QT_TRANSLATE_NOOP("vellumReader", "Back to Main Document"), kAsText, "BackToMain.png",
           false),
    VL_ROW(actionExportAllVersions, QT_TRANSLATE_NOOP("vellumReader", "Export All Versions"), kAsText, nullptr,
           false),
    VL_ROW(actionExportTextPDF, QT_TRANSLATE_NOOP("vellumReader", "Export Text PDF"), kAsText, nullptr, false),
    VL_ROW(actionButtonTest, QT_TRANSLATE_NOOP("vellumReader", "Test Button"), kAsText, nullptr, false),
    VL_ROW(actionCameraOCR, QT_TRANSLATE_NOOP("vellumReader", "Photograph&Recognition"), kAsText, "tool_ocr.png",
           false),
    VL_ROW(actionExportFormData, QT_TRANSLATE_NOOP("vellumReader", "Export Form Data"), kAsText, nullptr, false),
    VL_ROW(actionExportModifyRecords, QT_TRANSLATE_NOOP("vellumReader", "Export Modification Log"), kAsText, nullptr,
           false),
    VL_ROW(actionObjectView, QT_TRANSLATE_NOOP("vellumReader", "View Objects"), kAsText, "object_view.png", true),
    VL_ROW(actionExternalBack, QT_TRANSLATE_NOOP("vellumReader", "Back"), kAsText, "ExternalBack.png", false),
    VL_ROW(actionExternalCustom, QT_TRANSLATE_NOOP("vellumReader", "Customize"), kAsText, nullptr, false),
    VL_ROW(actionClearAllSignatures, QT_TRANSLATE_NOOP("vellumReader", "Clear All Signatures"), kAsText, nullptr,
           false),
    VL_ROW(actionExportAllText, QT_TRANSLATE_NOOP("vellumReader", "Export All Text"), kAsText, nullptr, false),
    VL_ROW(actionFieldCheck, QT_TRANSLATE_NOOP("vellumReader", "Field User Check"), kAsText, "tool_field_check.png",
           true),
};

#undef VL_ROW

// The context must equal the one in the QT_TRANSLATE_NOOP marks, or the lookup finds no entry.
// Without a matching translation, translate() returns the source text, so the user sees the
// English wording.
QString Tr(const char* text) { return QCoreApplication::translate("vellumReader", text); }

}  // namespace

// Reads the members through the table on each call, so the list follows row order, not the order
// on the tool bar or in the menus. Separators are absent because they have no row. The list does
// not own the actions; they live as long as the window given to setupUi().
QList<QAction*> Ui_vellumReader::Actions() const {
  QList<QAction*> actions;
  // The ->* operator binds tighter than <<, so the member is resolved first and the resulting
  // QAction pointer is appended.
  for (const ActionRow& row : kActions) actions << this->*row.member;
  return actions;
}

// The order of stages matters: actions exist before bars and menus refer to them, and all named
// objects exist before texts are set and slots are connected. The created objects are children of
// the window, directly or through the menu bar, so Qt deletes them with it and the members must
// not be deleted separately. A second call on the same window would create new actions and leave
// the earlier ones behind as its children.
void Ui_vellumReader::setupUi(QMainWindow* window) {
  // A name the caller has already given is kept, so style sheets or lookups relying on it still
  // work.
  if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("vellumReader"));
  window->resize(1250, 632);
  // With this policy the window does not handle context menu requests itself, so the QMainWindow
  // menu for showing and hiding tool bars is not opened by it.
  window->setContextMenuPolicy(Qt::NoContextMenu);
  QIcon windowIcon;
  // The empty QSize gives no size hint, so the image's own size counts. Only the Normal/Off pixmap
  // is supplied; Qt derives other looks, such as the greyed disabled one, from it.
  windowIcon.addFile(QStringLiteral(":/VellumReader/Resources/vellum.png"), QSize(), QIcon::Normal, QIcon::Off);
  window->setWindowIcon(windowIcon);

  for (const ActionRow& row : kActions) {
    // The window as parent owns the action. Adding an action to a tool bar or menu later does not
    // transfer ownership, so one action can sit in several places.
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(row.name));
    // QAction is not checkable by default, so only true needs setting. It has to come before any
    // setChecked(true), which a non-checkable action ignores.
    if (row.checkable) action->setCheckable(true);
    // Rows with a null icon skip this step; on the tool bar such an action appears as its text.
    if (row.icon) {
      QIcon icon;
      // The row holds a path relative to the resource folder and may include a subfolder:
      // "annots/annot_ink.png" becomes ":/VellumReader/Resources/annots/annot_ink.png". A path
      // that is not found raises no error here; the action just has no picture to draw.
      icon.addFile(QStringLiteral(":/VellumReader/Resources/") + QString::fromLatin1(row.icon), QSize(), QIcon::Normal,
                   QIcon::Off);
      action->setIcon(icon);
    }
    // Everything below uses the members by name, so this assignment must be complete for all rows
    // before the bars and menus are filled.
    this->*row.member = action;
  }
  // No page layout or zoom mode is marked as current at this point. No QActionGroup is created
  // here either, so checking one of these actions does not by itself uncheck its neighbours;
  // whoever handles them has to keep them in step.
  actionPageDisplay_SinglePageContinuous->setChecked(false);
  actionSelectZoom_FitWidth->setChecked(false);

  centralWidget = new QWidget(window);
  centralWidget->setObjectName(QStringLiteral("centralWidget"));
  centralWidget->setStyleSheet(QString());
  // The window takes ownership and deletes this widget if another central widget is set later,
  // which would leave the member dangling.
  window->setCentralWidget(centralWidget);

  ViewToolBar = new QToolBar(window);
  ViewToolBar->setObjectName(QStringLiteral("ViewToolBar"));
  // Minimum and maximum height are both 44, which fixes the bar's height, while the width limits
  // leave the width to the window's layout.
  ViewToolBar->setMinimumSize(QSize(0, 44));
  ViewToolBar->setMaximumSize(QSize(16777215, 44));
  // The policy is set per widget, so the window's NoContextMenu does not carry over; requests on
  // the bar go to its own contextMenuEvent().
  ViewToolBar->setContextMenuPolicy(Qt::DefaultContextMenu);
  ViewToolBar->setMovable(true);
  // Limits where a dragged bar may dock. With floating off as well, the bar's place comes from the
  // addToolBar() call below.
  ViewToolBar->setAllowedAreas(Qt::NoToolBarArea);
  ViewToolBar->setFloatable(false);
  window->addToolBar(Qt::TopToolBarArea, ViewToolBar);

  menuBar = new QMenuBar(window);
  menuBar->setObjectName(QStringLiteral("menuBar"));
  // Only a starting geometry, as wide as the initial window: once setMenuBar() installs the bar,
  // the window's layout positions and sizes it.
  menuBar->setGeometry(QRect(0, 0, 1250, 20));
  menuBar->setMinimumSize(QSize(0, 20));
  menuBar->setMaximumSize(QSize(16777215, 16777215));
  // Menus are children of the bar and inherit its style sheet, but the QMenuBar selectors keep
  // these rules from matching them. Each entry gets 1px padding above and below and 7px left and
  // right.
  menuBar->setStyleSheet(QStringLiteral(
      "QMenuBar {\n    background-color: #DEDEDE;\n}\n\nQMenuBar::item { background-color: #DEDEDE;\n    padding: 1px "
      "7px;\n}\n"));
  // The parent argument only settles ownership. A menu becomes reachable when its menuAction() is
  // added further down, so creation order here does not affect what the user sees.
  menuFile = new QMenu(menuBar);
  menuFile->setObjectName(QStringLiteral("menuFile"));
  menuView = new QMenu(menuBar);
  menuView->setObjectName(QStringLiteral("menuView"));
  // Parented to menuView because it is a submenu there; it is deleted along with that menu.
  menuPageNavigation = new QMenu(menuView);
  menuPageNavigation->setObjectName(QStringLiteral("menuPageNavigation"));
  menuZoom = new QMenu(menuView);
  menuZoom->setObjectName(QStringLiteral("menuZoom"));
  menuPage_Display = new QMenu(menuView);
  menuPage_Display->setObjectName(QStringLiteral("menuPage_Display"));
  menuRotate_View = new QMenu(menuView);
  menuRotate_View->setObjectName(QStringLiteral("menuRotate_View"));
  menuTools = new QMenu(menuBar);
  menuTools->setObjectName(QStringLiteral("menuTools"));
  menuHelp = new QMenu(menuBar);
  menuHelp->setObjectName(QStringLiteral("menuHelp"));
  // Holds the export, signature clearing and test actions, and gets the title "Advanced" in
  // retranslateUi().
  menu = new QMenu(menuBar);
  menu->setObjectName(QStringLiteral("menu"));
  window->setMenuBar(menuBar);

  // Call order below is display order from left to right. The menus reuse these same QAction
  // objects, so checking, disabling or renaming one changes its button and its menu entry
  // together.
  QToolBar* bar = ViewToolBar;
  bar->addAction(actionBackToMain);
  bar->addAction(actionFile_Open);
  bar->addAction(actionFile_SaveAs);
  bar->addAction(actionFile_Save);
  bar->addAction(actionNavigate_Dictionary);
  bar->addAction(actionSignature_Panel);
  bar->addAction(actionFile_Print);
  // Creates an extra action owned by the bar, which has no member and does not show up in
  // Actions().
  bar->addSeparator();
  bar->addAction(actionPageDisplay_FullScreen);
  bar->addAction(actionPageNavigation_PreviousPage);
  bar->addAction(actionPageNavigation_NextPage);
  bar->addAction(actionSelectZoom_SelectTool);
  bar->addAction(actionSelectZoom_HandTool);
  bar->addAction(actionHandwriting);
  bar->addAction(actionCameraOCR);
  bar->addSeparator();
  bar->addAction(actionSelectZoom_ZoomOut);
  bar->addAction(actionSelectZoom_ZoomIn);
  bar->addAction(actionAnnotTool_Mark);
  bar->addAction(actionObjectView);
  bar->addAction(actionFieldCheck);
  bar->addAction(actionSignature_Sign);
  bar->addAction(actionSignature_Review);
  bar->addAction(actionSignature_Certify);
  bar->addAction(actionSignature_Seal);
  bar->addAction(actionHelp_About);
  bar->addSeparator();
  // Its row has no icon, so the button shows the text "Customize" instead of a picture.
  bar->addAction(actionExternalCustom);
  bar->addAction(actionExternalBack);

  // These calls fix the order on the bar: File, View, Tools, Advanced, Help. Titles are still
  // unset, which is fine because setTitle() later updates the same menuAction().
  menuBar->addAction(menuFile->menuAction());
  menuBar->addAction(menuView->menuAction());
  menuBar->addAction(menuTools->menuAction());
  menuBar->addAction(menu->menuAction());
  menuBar->addAction(menuHelp->menuAction());

  menuFile->addAction(actionFile_Open);
  menuFile->addAction(actionFile_Save);
  menuFile->addAction(actionFile_SaveAs);
  menuFile->addAction(actionFile_Close);
  menuFile->addSeparator();
  menuFile->addAction(actionFile_Print);
  menuFile->addAction(actionFile_Email);
  menuFile->addSeparator();
  menuFile->addAction(actionFile_Properties);
  // QMenu hides a separator at the end of a menu by default, so this one shows only once something
  // is added after it.
  menuFile->addSeparator();

  // A submenu is inserted through its menuAction() like an ordinary entry, so it can be filled
  // afterwards, as happens below.
  menuView->addAction(menuPageNavigation->menuAction());
  menuView->addSeparator();
  menuView->addAction(menuZoom->menuAction());
  menuView->addAction(menuPage_Display->menuAction());
  menuView->addAction(menuRotate_View->menuAction());
  menuView->addAction(actionSplitView);
  menuView->addSeparator();
  menuView->addAction(actionPageDisplay_FullScreen);
  menuView->addSeparator();
  menuView->addAction(actionView_Rulers);
  menuView->addAction(actionView_NavigationBar);

  menuPageNavigation->addAction(actionPageNavigation_FirstPage);
  menuPageNavigation->addAction(actionPageNavigation_PreviousPage);
  menuPageNavigation->addAction(actionPageNavigation_NextPage);
  menuPageNavigation->addAction(actionPageNavigation_LastPage);
  menuPageNavigation->addAction(actionPageNavigation_GotoPage);
  menuPageNavigation->addSeparator();
  menuPageNavigation->addAction(actionPageNavigation_PreviousView);
  menuPageNavigation->addAction(actionPageNavigation_NextView);

  menuZoom->addAction(actionSelectZoom_ZoomTo);
  menuZoom->addSeparator();
  menuZoom->addAction(actionSelectZoom_ActualSize);
  menuZoom->addAction(actionSelectZoom_FitPage);
  menuZoom->addAction(actionSelectZoom_FitWidth);
  menuZoom->addAction(actionSelectZoom_FitHeight);

  menuPage_Display->addAction(actionPageDisplay_SinglePage);
  menuPage_Display->addAction(actionPageDisplay_SinglePageContinuous);
  menuPage_Display->addAction(actionPageDisplay_TwoUp);
  menuPage_Display->addAction(actionPageDisplay_TwoUpContinuous);

  menuRotate_View->addAction(actionPageDisplay_RotateClockwise);
  menuRotate_View->addAction(actionPageDisplay_RotateCounterclockwise);

  // Tool modes such as hand and select are also on the tool bar. Since the action is shared, its
  // check mark here always matches the button.
  menuTools->addAction(actionSelectZoom_HandTool);
  menuTools->addAction(actionSelectZoom_SelectTool);
  menuTools->addAction(actionObjectView);
  menuTools->addSeparator();
  menuTools->addAction(actionSelectZoom_SnapshotTool);
  menuTools->addAction(actionSelectZoom_LoupeTool);
  menuTools->addAction(actionSignature_Sign);
  menuTools->addAction(actionSignature_Review);
  menuTools->addAction(actionSignature_Certify);
  menuTools->addAction(actionSignatureSetting);
  menuTools->addSeparator();
  menuTools->addAction(actionFile_Search);
  menuTools->addAction(actionFind_FindText);

  menuHelp->addAction(actionHelp_About);

  menu->addAction(actionExportAllText);
  menu->addAction(actionExportAllVersions);
  menu->addAction(actionExportTextPDF);
  menu->addAction(actionExportFormData);
  menu->addAction(actionExportModifyRecords);
  menu->addAction(actionClearAllSignatures);
  menu->addAction(actionButtonTest);

  // Must follow the creation of every action, the tool bar and the menus, since it dereferences
  // them all. Until it runs, they have no visible text.
  retranslateUi(window);
  // Searches the window's children by object name and connects slots of the form
  // on_<objectName>_<signal>(), for example on_actionFile_Open_triggered(). It runs last so that
  // the children exist and are named, and so that the setup changes above do not trigger those
  // slots. Calling it again would connect them twice, making each slot run twice per signal.
  QMetaObject::connectSlotsByName(window);
}

// Can be called again after a language change, as it only replaces texts and leaves icons, check
// states and connections alone. It overwrites any text other code has given these actions and
// menus, so such changes have to be reapplied afterwards.
void Ui_vellumReader::retranslateUi(QMainWindow* window) {
  // Each call replaces the window title, so a title set elsewhere has to be set again after a
  // language change.
  window->setWindowTitle(QString());
  for (const ActionRow& row : kActions) {
    QAction* action = this->*row.member;
    action->setText(Tr(row.text));
    // The marker test comes first because kAsText is itself non-null and would otherwise be
    // translated as a tip. Traced through the rows: Save uses the marker and gets its translated
    // text as tip, Open gets its own "Click to open a PDF file", and Send Email has null and is
    // left to QAction's default.
    if (row.toolTip == kAsText) action->setToolTip(Tr(row.text));
    else if (row.toolTip) action->setToolTip(Tr(row.toolTip));
  }
  // Not only a caption: Qt also uses this title as the text of the bar's toggleViewAction().
  ViewToolBar->setWindowTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "Reader Tool Bar")));
  // Setting a menu's title changes the text of its menuAction(), so the entry already on the menu
  // bar or in the parent menu is updated too.
  menuFile->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "File")));
  menuView->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "View")));
  menuPageNavigation->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "Page Navigation")));
  menuZoom->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "Zoom")));
  menuPage_Display->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "Page Display")));
  menuRotate_View->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "Rotate View")));
  menuTools->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "Tools")));
  menuHelp->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "Help")));
  menu->setTitle(Tr(QT_TRANSLATE_NOOP("vellumReader", "Advanced")));
}
