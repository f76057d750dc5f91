// The reader main window: becoming and leaving the active reader, identity
// and resources, the 72 actions, menus and tool bar in both layouts, screen
// scaling, the reader events it handles, sub-window and window closing, and
// its worker threads.
#include "app/viewer/tests/window_test_support.h"

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalSpy>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <map>
#include <string>

#include "app/viewer/vellum_events.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_app_event_handler.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// Owned by the reader it is registered with.
class ActivationRecorder : public IRF_AppEventHandler {
 public:
  // The log is borrowed, not copied: the test declares it before its windows, so it outlives them,
  // and destroying a window still writes to it.
  ActivationRecorder(QStringList* log, QString name) : log(log), name(std::move(name)) {}
  // An entry is the recorder's name plus the new state, such as "first off", so one shared list
  // shows the order of changes across several readers.
  void OnActivate(bool active) override { *log << name + (active ? QStringLiteral(" on") : QStringLiteral(" off")); }
  void OnPreferencesChanged(CRF_Preferences*) override {}
  QStringList* log;
  QString name;
};

// Separators become "|" and other actions give their object names, so a list can be compared as a
// whole. Hidden actions are kept, unlike in VisibleBar.
QStringList Texts(const QList<QAction*>& actions) {
  QStringList texts;
  for (QAction* action : actions) texts << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
  return texts;
}

// The entries of the tool bar as the user sees them: object names, "|" for
// a separator, "[w]" for a composite widget or spacer; hidden ones left out.
QStringList VisibleBar(VellumReader& window) {
  // Visibility is asked of the action and not of its widget, so the answer does not depend on the
  // window being shown; the tool bar test never shows its windows.
  QStringList shown;
  for (QAction* action : window.Ui().ViewToolBar->actions()) {
    if (!action->isVisible()) continue;
    // Separators have to be tested before the name: they have no object name either and would
    // otherwise be listed as "[w]".
    if (action->isSeparator()) shown << QStringLiteral("|");
    else if (action->objectName().isEmpty()) shown << QStringLiteral("[w]");
    else shown << action->objectName();
  }
  return shown;
}

// Walks two windows through their lives. The newest reader becomes the active one, destroying it
// hands the role back to the one that remains, and destroying the last leaves none.
TEST_F(WindowTest, ActiveReaderFollowsConstructionAndDestruction) {
  CRF_App* app = RF_GetApp();
  QStringList log;
  auto first = std::make_unique<TestWindow>();
  first->appEventHandlers << new ActivationRecorder(&log, QStringLiteral("first"));
  EXPECT_EQ(app->activeReader, first.get());
  auto second = std::make_unique<TestWindow>();
  second->appEventHandlers << new ActivationRecorder(&log, QStringLiteral("second"));
  EXPECT_EQ(app->activeReader, second.get());
  EXPECT_EQ(log, QStringList({"first off"}));  // its own "on" came before its recorder
  // Emptied so that the next comparison holds only what the destruction causes.
  log.clear();
  // Destruction has to report "off" while the window's own handlers still exist, and only then
  // activate the other reader; the expected order below fixes both.
  second.reset();
  EXPECT_EQ(app->activeReader, first.get());
  EXPECT_EQ(log, QStringList({"second off", "first on"}));
  EXPECT_EQ(app->readerList, QList<CRF_Reader*>({first.get()}));
  // With no reader left to take over, the pointer must become null and not keep the address of the
  // destroyed window.
  first.reset();
  EXPECT_EQ(app->activeReader, nullptr);
  EXPECT_TRUE(app->readerList.isEmpty());
}

TEST_F(WindowTest, IdentityTitleResourcesAndDocumentArea) {
  TestWindow window;
  EXPECT_EQ(window.objectName(), QStringLiteral("vellumReader"));
  EXPECT_EQ(window.signatureReasons, QStringList({"Author", "Approve", "Review", "Agree"}));
  // getpwuid returns null when the effective user has no account entry, as can happen in a
  // container; the login then comes from USER. Its result lives in static storage, so the name is
  // copied into a QString at once.
  const passwd* entry = getpwuid(geteuid());
  const QString login = entry ? QString::fromLocal8Bit(entry->pw_name) : QString::fromLocal8Bit(qgetenv("USER"));
  // The stored name is UTF-16 and is passed with its explicit length, so the conversion does not
  // depend on a terminator.
  EXPECT_EQ(QString::fromUtf16(window.userName.c_str(), static_cast<int>(window.userName.get_length())), login);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Tabula VellumReader"));
  EXPECT_EQ(window.mainWidget, &window);
  // The state icons are the reader's 26 x 16 pictures; the watermarks and
  // the mask come from the window's resources too.
  for (vl_dib* icon : {window.naIcon, window.voidIcon, window.frozenIcon, window.lockedIcon}) {
    // Fatal, because the next two lines dereference the icon.
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 26);
    EXPECT_EQ(icon->height, 16);
  }
  EXPECT_NE(window.naWatermark, nullptr);
  EXPECT_NE(window.voidWatermark, nullptr);  // language "zh_CN"
  EXPECT_NE(window.maskTile, nullptr);
  // The nesting is window, splitter, document area: the splitter is the central widget and the MDI
  // area its first pane.
  EXPECT_EQ(window.centralWidget(), window.Splitter());
  EXPECT_EQ(window.Splitter()->widget(0), window.MdiArea());
  // 10 is the width at scale 1; the scaling test expects 15 at 1.5.
  EXPECT_EQ(window.Splitter()->handleWidth(), 10);
  EXPECT_EQ(window.MdiArea()->viewMode(), QMdiArea::SubWindowView);
  EXPECT_EQ(window.CurrentViewer(), nullptr);
  // Pictures that landed code names before this window shipped them.
  for (const char* name : {"form/form.png", "View_HideAnnot.png", "attachment/attachment_open.png",
                           "signature/verify_all.png", "signature/view_data.png", "signature/modify_log.png"})
    EXPECT_FALSE(QImage(QStringLiteral(":/VellumReader/Resources/") + QLatin1String(name)).isNull()) << name;
}

// Compares the actions with a table by position, so a new action needs its row at the same index
// as in Actions(), not just somewhere in the table.
TEST_F(WindowTest, ActionsCarryTheTableNamesTextsTipsIconsAndChecks) {
  struct Row {
    const char* name;
    const char* text;
    const char* tip;  // null: none; "=": the text
    // Path below :/VellumReader/Resources/. Null means that the action must have no icon, not that
    // the icon goes unchecked.
    const char* icon;
    bool checkable;
  };
  const Row rows[] = {
      {"actionFile_Open", "Open", "Click to open a PDF file", "File_Open.png", false},
      {"actionFile_Save", "Save", "=", "File_Save.png", false},
      {"actionFile_SaveAs", "Save As", "=", "File_SaveAs.png", false},
      {"actionFile_Close", "Close", nullptr, nullptr, false},
      {"actionFile_Print", "Print", "Click to print the PDF file", "File_Print.png", false},
      {"actionFile_Email", "Send Email", nullptr, "File_Email.png", false},
      {"actionFile_Search", "Search", "Click to search for one or more PDF files", nullptr, false},
      {"actionFile_Properties", "Document Properties", "=", nullptr, false},
      {"actionPageDisplay_FullScreen", "Full Screen", "=", "PageDisplay_FullScreen.png", false},
      {"actionPageDisplay_SinglePageContinuous", "Single Page Continuous", "=",
       "PageDisplay_SinglePageContinuous.png", true},
      {"actionPageDisplay_SinglePage", "Single Page", "=", "PageDisplay_SinglePage.png", true},
      {"actionPageDisplay_TwoUp", "Double Page", "=", "PageDisplay_TwoUp.png", true},
      {"actionPageDisplay_TwoUpContinuous", "Double Page Continuous", "=", "PageDisplay_TwoUpContinuous.png", true},
      {"actionPageDisplay_RotateCounterclockwise", "Rotate Left", "=", "PageDisplay_RotateCounterclockwise.png",
       false},
      {"actionPageDisplay_RotateClockwise", "Rotate Right", "=", "PageDisplay_RotateClosewise.png", false},
      {"actionPageNavigation_FirstPage", "First Page", "=", "PageNavigation_FirstPage.png", false},
      {"actionPageNavigation_PreviousPage", "Previous Page", "=", "PageNavigation_PreviousPage.png", false},
      {"actionPageNavigation_NextPage", "Next Page", "=", "PageNavigation_NextPage.png", false},
      {"actionPageNavigation_LastPage", "Last Page", "=", "PageNavigation_LastPage.png", false},
      {"actionPageNavigation_PreviousView", "Previous View", "=", "PageNavigation_PreviousView.png", false},
      {"actionPageNavigation_NextView", "Next View", "=", "PageNavigation_NextView.png", false},
      {"actionPageNavigation_GotoPage", "Goto Page", "=", nullptr, false},
      {"actionSelectZoom_SelectTool", "Select", "Select Tool", "SelectZoom_SelectTool.png", true},
      {"actionSelectZoom_HandTool", "Hand", "Hand Tool", "SelectZoom_HandTool.png", true},
      {"actionSelectZoom_ZoomOut", "Zoom Out", "=", "SelectZoom_ZoomOut.png", false},
      {"actionSelectZoom_ZoomIn", "Zoom In", "=", "SelectZoom_ZoomIn.png", false},
      {"actionSelectZoom_ZoomTo", "Zoom to", "=", nullptr, false},
      {"actionSelectZoom_ActualSize", "Actual Size", "=", "SelectZoom_ActualSize.png", true},
      {"actionSelectZoom_FitWidth", "Fit Width", "=", "SelectZoom_FitWidth.png", true},
      {"actionSelectZoom_FitHeight", "Fit Height", "=", "SelectZoom_FitHeight.png", true},
      {"actionSelectZoom_FitPage", "Fit Page", "=", "SelectZoom_FitPage.png", true},
      {"actionSelectZoom_LoupeTool", "Loupe", "=", nullptr, true},
      {"actionSelectZoom_SnapshotTool", "Snapshot", "=", "SelectZoom_SnapshotTool.png", true},
      {"actionFind_FindText", "Find Text", "=", nullptr, false},
      {"actionView_Rulers", "Rulers", "=", nullptr, false},
      {"actionView_NavigationBar", "Navigation Bar", "=", nullptr, true},
      {"actionHelp_About", "About", "=", "About.png", false},
      {"actionSignature_Sign", "Sign", "=", "signature/signature_sign.png", true},
      {"actionSignature_Certify", "Certify", "=", "signature/signature_certify_invisible.png", true},
      {"actionAnnotTool_Line", "Line", "Add line annotation", "annots/AnnotTool_Line.png", true},
      {"actionAnnotTool_Arrow", "Arrow", "Add arrow annotation", "annots/AnnotTool_Arrow.png", true},
      {"actionAnnotTool_Square", "Square", "Add square annotation", "annots/AnnotTool_Rectangle.png", true},
      {"actionAnnotTool_Circle", "Circle", "Add circle annotation", "annots/AnnotTool_Circle.png", true},
      {"actionAnnotTool_Textbox", "Text Box", "Add text box annotation", "annots/AnnotTool_Textbox.png", true},
      {"actionAnnotTool_Callout", "Text Callout", "Add text callout annotation", "annots/AnnotTool_Callout.png",
       true},
      {"actionAnnotTool_Underline", "Underline", "Add text underline annotation", "annots/annot_underline.png", true},
      {"actionAnnotTool_Strikeout", "Strikeout", "Add text strikeout annotation", "annots/annot_strikeout.png", true},
      {"actionAnnotTool_Caret", "Caret", "Add caret annotation", "annots/annot_caret.png", true},
      {"actionAnnotTool_Replace", "Replace", "Add text replace annotation", "annots/annot_replace.png", true},
      {"actionAnnotTool_Highlight", "Highlight", "Add text highlight annotation", "annots/AnnotTool_Highlight.png",
       true},
      {"actionAnnotSetting", "Annotation Settings", "=", nullptr, false},
      {"actionSplitView", "Split View", "=", "PageDisplay_SplitView.png", true},
      {"actionSignatureSetting", "Signature Settings", "=", nullptr, false},
      {"actionHandwriting", "Handwrite", "=", "form/form_handwriting.png", true},
      {"actionAnnotTool_Ink", "Ink", "Add ink annotation", "annots/annot_ink.png", true},
      {"actionSignature_Review", "Review Sign", "=", "signature/review_sign.png", true},
      {"actionAnnotTool_Mark", "Mark", "=", "annots/AnnotTool_Mark.png", true},
      {"actionNavigate_Dictionary", "Dictionary", "=", "Navigate_Dictionary.png", true},
      {"actionSignature_Seal", "Seal", "=", "signature/signature_seal.png", false},
      {"actionSignature_Panel", "Signature Panel", "=", "Navigate_Signature.png", true},
      {"actionBackToMain", "Back to Main Document", "=", "BackToMain.png", false},
      {"actionExportAllVersions", "Export All Versions", "=", nullptr, false},
      {"actionExportTextPDF", "Export Text PDF", "=", nullptr, false},
      {"actionButtonTest", "Test Button", "=", nullptr, false},
      {"actionCameraOCR", "Photograph&Recognition", "=", "tool_ocr.png", false},
      {"actionExportFormData", "Export Form Data", "=", nullptr, false},
      {"actionExportModifyRecords", "Export Modification Log", "=", nullptr, false},
      {"actionObjectView", "View Objects", "=", "object_view.png", true},
      {"actionExternalBack", "Back", "=", "ExternalBack.png", false},
      {"actionExternalCustom", "Customize", "=", nullptr, false},
      {"actionClearAllSignatures", "Clear All Signatures", "=", nullptr, false},
      {"actionExportAllText", "Export All Text", "=", nullptr, false},
      {"actionFieldCheck", "Field User Check", "=", "tool_field_check.png", true},
  };
  // The platform's binding, or the usual one where the platform has none.
  const auto bindings = [](QKeySequence::StandardKey key, const char* usual) {
    // A platform may bind several sequences to one command, so the whole list is taken and later
    // compared with shortcuts(), not just the first key.
    const QList<QKeySequence> platform = QKeySequence::keyBindings(key);
    return platform.isEmpty() ? QList<QKeySequence>{QKeySequence(QLatin1String(usual))} : platform;
  };
  // The keys are std::string so that the lookup by row.name compares characters; with const char*
  // keys the map would compare addresses.
  const std::map<std::string, QList<QKeySequence>> fileKeys = {
      {"actionFile_Save", bindings(QKeySequence::Save, "Ctrl+S")},
      {"actionFile_SaveAs", bindings(QKeySequence::SaveAs, "Ctrl+Shift+S")},
      {"actionFile_Print", bindings(QKeySequence::Print, "Ctrl+P")},
      {"actionFile_Close", bindings(QKeySequence::Close, "Ctrl+W")}};
  TestWindow window;
  const QList<QAction*> actions = window.Ui().Actions();
  // Fatal, since the loop runs over the actions and a longer list would read past the end of rows.
  ASSERT_EQ(actions.size(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < actions.size(); ++i) {
    const Row& row = rows[i];
    QAction* action = actions.at(i);
    // Adds the action's name to a failure message inside the loop, where the line number alone
    // would not tell which row failed.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(action->objectName(), QLatin1String(row.name));
    // Finding the same object by name proves that it belongs to the window and that no other
    // action found earlier carries the name.
    EXPECT_EQ(window.findChild<QAction*>(QLatin1String(row.name)), action);
    EXPECT_EQ(action->text(), QString::fromUtf8(row.text));
    // Without a tip of its own an action shows its text without "&".
    const QString tip = !row.tip ? QString(row.text).remove(QLatin1Char('&'))
                                 : QString::fromUtf8(row.tip[0] == '=' ? row.text : row.tip);
    // Only the null case strips "&". "actionCameraOCR" has "=", so its tip is expected to be
    // "Photograph&Recognition" with the "&" kept, while "actionFile_Email" falls back to "Send
    // Email".
    EXPECT_EQ(action->toolTip(), tip);
    EXPECT_EQ(action->isCheckable(), row.checkable);
    // The file commands carry the platform's keys, for the whole window
    // (a side panel with the focus included); no other action has one.
    const auto key = fileKeys.find(row.name);
    // Rows without an entry in fileKeys must have an empty list, so a shortcut given to another
    // action by accident fails here.
    EXPECT_EQ(action->shortcuts(), key == fileKeys.end() ? QList<QKeySequence>() : key->second);
    if (key != fileKeys.end()) {
      // With this context a key works while the focus is in a widget the action was added to, or
      // in a child of it. The action must therefore be added to the window itself, which the next
      // line checks.
      EXPECT_EQ(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
      EXPECT_TRUE(window.actions().contains(action));
    }
    if (!row.icon) {
      EXPECT_TRUE(action->icon().isNull());
    } else {
      const QImage picture(QStringLiteral(":/VellumReader/Resources/") + QLatin1String(row.icon));
      // A picture missing from the resources has to stop the test: its size would be empty, the
      // icon's pixmap null as well, and two null images compare equal.
      ASSERT_FALSE(picture.isNull());
      // The pixmap is requested at the picture's own size to avoid scaling, and both sides are
      // converted to one format because QImage's comparison treats different formats as unequal.
      // The default mode is the normal one, so a disabled action is not compared greyed.
      EXPECT_EQ(action->icon().pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                picture.convertToFormat(QImage::Format_ARGB32));
    }
  }
  EXPECT_EQ(window.Ui().ViewToolBar->windowTitle(), QStringLiteral("Reader Tool Bar"));
  // Exit's Quit sequence (for the whole window, as the file commands') and Esc.
  EXPECT_EQ(window.ExitAction()->shortcuts(), bindings(QKeySequence::Quit, "Ctrl+Q"));
  EXPECT_EQ(window.ExitAction()->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  EXPECT_TRUE(window.actions().contains(window.ExitAction()));
  EXPECT_EQ(window.ExitAction()->text(), QStringLiteral("Exit"));
  EXPECT_EQ(window.EscAction()->shortcut(), QKeySequence(Qt::Key_Escape));
}

// Checks the content and order of the menus, then the zoom and annotation buttons, and last which
// checkable actions exclude one another.
TEST_F(WindowTest, MenusHoldTheirEntriesInOrder) {
  TestWindow window;
  Ui_vellumReader& ui = window.Ui();
  QStringList titles;
  for (QAction* action : ui.menuBar->actions()) titles << action->text();
  EXPECT_EQ(titles, QStringList({"File", "View", "Tools", "Advanced", "Help"}));
  QStringList file = Texts(ui.menuFile->actions());
  // Covers indexes 0 to 9 only. The recent file entries and the separators around them have no
  // fixed names to list and are checked by position below.
  EXPECT_EQ(file.mid(0, 10), QStringList({"actionFile_Open", "actionFile_Save", "actionFile_SaveAs", "actionFile_Close",
                                          "|", "actionFile_Print", "actionFile_Email", "|", "actionFile_Properties",
                                          "|"}));
  // The tail: separator, five hidden recent files, separator, Exit last.
  const QList<QAction*> fileActions = ui.menuFile->actions();
  // 18 is 10 fixed entries, the recent file separator at 10, five recent files at 11 to 15, a
  // separator at 16 and Exit at 17. Fatal, because those indexes are used next.
  ASSERT_EQ(fileActions.size(), 18);
  EXPECT_TRUE(fileActions.at(10)->isSeparator());
  EXPECT_EQ(fileActions.at(10), window.RecentFileSeparator());
  for (int i = 0; i < 5; ++i) {
    // The recent file actions exist from construction and sit in the menu hidden. Identity is
    // compared, so filling the list later means changing these same objects.
    EXPECT_EQ(fileActions.at(11 + i), window.RecentFileActions()[i]);
    EXPECT_FALSE(fileActions.at(11 + i)->isVisible());
  }
  EXPECT_TRUE(fileActions.at(16)->isSeparator());
  EXPECT_EQ(fileActions.last(), window.ExitAction());
  EXPECT_EQ(Texts(ui.menuZoom->actions()),
            QStringList({"actionSelectZoom_ZoomTo", "|", "actionSelectZoom_ActualSize", "actionSelectZoom_FitPage",
                         "actionSelectZoom_FitWidth", "actionSelectZoom_FitHeight"}));
  EXPECT_EQ(Texts(ui.menu->actions()),
            QStringList({"actionExportAllText", "actionExportAllVersions", "actionExportTextPDF",
                         "actionExportFormData", "actionExportModifyRecords", "actionClearAllSignatures",
                         "actionButtonTest"}));
  EXPECT_EQ(Texts(ui.menuTools->actions()),
            QStringList({"actionSelectZoom_HandTool", "actionSelectZoom_SelectTool", "actionObjectView", "|",
                         "actionSelectZoom_SnapshotTool", "actionSelectZoom_LoupeTool", "actionSignature_Sign",
                         "actionSignature_Review", "actionSignature_Certify", "actionSignatureSetting", "|",
                         "actionFile_Search", "actionFind_FindText"}));
  // Style names: eight menus are "FrameMenu", the Advanced menu keeps "menu".
  for (QMenu* menu : {ui.menuFile, ui.menuView, ui.menuPageNavigation, ui.menuZoom, ui.menuPage_Display,
                      ui.menuRotate_View, ui.menuTools, ui.menuHelp})
    EXPECT_EQ(menu->objectName(), QStringLiteral("FrameMenu"));
  EXPECT_EQ(ui.menu->objectName(), QStringLiteral("menu"));

  // The zoom presets, then the four fit actions; the custom zoom is in none.
  QMenu* zoomMenu = window.ZoomButton()->menu();
  ASSERT_NE(zoomMenu, nullptr);
  QStringList zoom;
  for (QAction* action : zoomMenu->actions()) zoom << action->text();
  // The fit actions come in another order here than in the Zoom menu above: there Fit Page follows
  // Actual Size, here it is last.
  EXPECT_EQ(zoom, QStringList({"25%", "50%", "75%", "100%", "125%", "150%", "200%", "400%", "Actual Size", "Fit Width",
                               "Fit Height", "Fit Page"}));
  EXPECT_FALSE(zoomMenu->actions().contains(window.CustomZoomAction()));
  EXPECT_EQ(zoomMenu->objectName(), QStringLiteral("FrameMenu"));
  // The map holds the presets only: the 12 entries of the button's menu less the four fit actions.
  EXPECT_EQ(window.ZoomActions().keys().size(), 8);
  EXPECT_EQ(window.AnnotToolButton()->defaultAction(), ui.actionAnnotTool_Callout);
  EXPECT_EQ(window.PageDisplayButton()->defaultAction(), ui.actionPageDisplay_SinglePageContinuous);
  // The annotation button's default part triggers the callout at start.
  ui.actionAnnotTool_Callout->setEnabled(true);  // no document: the state update disables it
  // The spy counts triggered, which a click on the button emits through its default action; a
  // disabled action would not emit it, hence the enabling before.
  QSignalSpy callout(ui.actionAnnotTool_Callout, &QAction::triggered);
  window.AnnotToolButton()->click();
  EXPECT_EQ(callout.count(), 1);
  // Exclusive groups: checking one tool unchecks the other.
  ui.actionSelectZoom_SelectTool->setChecked(true);
  // An annotation tool and the selection tool share one exclusive group, so checking Ink has to
  // release Select. setChecked changes the state without emitting triggered.
  ui.actionAnnotTool_Ink->setChecked(true);
  EXPECT_FALSE(ui.actionSelectZoom_SelectTool->isChecked());
  // The preset percentages and the fit actions form another such group, although they are kept in
  // different places.
  window.ZoomActions().value(QStringLiteral("50%"))->setChecked(true);
  ui.actionSelectZoom_FitPage->setChecked(true);
  EXPECT_FALSE(window.ZoomActions().value(QStringLiteral("50%"))->isChecked());
}

// The two layouts get a window each, in separate scopes, so that the stand-alone window is gone
// before the application is switched to hosted.
TEST_F(WindowTest, ToolBarLayoutsStandAloneAndBrowserClient) {
  {
    TestWindow window;
    // The list ends with the seal and no "|": the entries behind it, Customize and Back, start
    // hidden, so their separator must be hidden too.
    EXPECT_EQ(VisibleBar(window),
              QStringList({"actionBackToMain", "actionFile_Open", "actionFile_SaveAs", "actionFile_Save", "[w]", "|",
                           "actionSignature_Panel", "actionFile_Print", "|", "actionPageDisplay_FullScreen", "[w]",
                           "actionPageNavigation_PreviousPage", "actionPageNavigation_NextPage", "[w]", "|",
                           "actionSelectZoom_SelectTool", "actionSelectZoom_HandTool", "actionHandwriting",
                           "actionCameraOCR", "|", "actionSelectZoom_ZoomOut", "actionSelectZoom_ZoomIn", "[w]", "|",
                           "actionAnnotTool_Mark", "actionObjectView", "actionSignature_Sign",
                           "actionSignature_Review", "actionSignature_Certify", "actionSignature_Seal"}));
    QToolBar* bar = window.Ui().ViewToolBar;
    for (QAction* action : bar->actions()) {
      if (QWidget* widget = bar->widgetForAction(action)) {
        // Nothing in the stand-alone bar may stretch; the browser layout below differs by its two
        // expanding spacers.
        EXPECT_EQ(widget->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed) << action->objectName().toStdString();
      }
    }
    // Back alone: the backward pass does not look at the last entry.
    window.Ui().actionExternalBack->setVisible(true);
    // Visibility has just changed, so the separators have to be worked out anew before the bar is
    // read.
    window.TidyToolBarSeparators();
    // Takes the last two entries. No "|" stands between the seal and Back, because Back is the
    // last entry here and does not count as something to separate.
    EXPECT_EQ(VisibleBar(window).mid(VisibleBar(window).size() - 2),
              QStringList({"actionSignature_Seal", "actionExternalBack"}));
    window.Ui().actionExternalCustom->setVisible(true);
    window.TidyToolBarSeparators();
    // Customize lies before the last entry, so the pass now finds a visible entry behind the
    // separator and shows it: seal, "|", Customize, Back.
    EXPECT_EQ(VisibleBar(window).mid(VisibleBar(window).size() - 4),
              QStringList({"actionSignature_Seal", "|", "actionExternalCustom", "actionExternalBack"}));
  }
  // Has to be set before the next window is constructed, as the layout is checked right after
  // construction.
  RF_GetApp()->hosted = 1;
  {
    TestWindow window;
    const QList<QAction*> entries = window.Ui().ViewToolBar->actions();
    QWidget* first = window.Ui().ViewToolBar->widgetForAction(entries.first());
    QWidget* last = window.Ui().ViewToolBar->widgetForAction(entries.last());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    // The first and last entries are spacers that both expand, so free width is shared between the
    // two ends and the buttons stay in the middle.
    EXPECT_EQ(first->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(last->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The casts bring the widget actions to QAction*, because a braced list in a range-for needs
    // one element type.
    for (QAction* hidden : {window.Ui().actionFile_Open, window.Ui().actionFile_SaveAs, window.Ui().actionSignature_Seal,
                            static_cast<QAction*>(window.AnnotToolAction()), window.Ui().actionSignature_Sign,
                            window.Ui().actionCameraOCR, window.Ui().actionObjectView, window.Ui().actionHandwriting,
                            static_cast<QAction*>(window.PageDisplayAction()), static_cast<QAction*>(window.ZoomAction()),
                            window.Ui().actionSelectZoom_ZoomIn, window.Ui().actionSelectZoom_ZoomOut})
      EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    // The trailing spacer is the last entry: Back alone shows its separator.
    window.Ui().actionExternalBack->setVisible(true);
    window.TidyToolBarSeparators();
    const QStringList shown = VisibleBar(window);
    // The same call gives a different result than in the stand-alone bar: the spacer takes the
    // last place, so Back is looked at and its separator appears.
    EXPECT_EQ(shown.mid(shown.size() - 3), QStringList({"|", "actionExternalBack", "[w]"}));
    EXPECT_EQ(shown.first(), QStringLiteral("[w]"));
  }
}

// Builds a window at two overall scale factors and compares the same lengths. The values in the
// row for 1.0 are the base lengths, those for 1.5 the rounded products.
TEST_F(WindowTest, LengthsScaleWithTheScreenRoundingHalvesAway) {
  struct Row {
    // The overall factor wanted, with the screen's own scaling already included.
    double factor;
    QSize pageBox, zoomBox, zoomButton;
    int label, spacing, menuWidth, handle;
  };
  // Width 71 at 1.5 is 106.5 and becomes 107, where truncating or rounding halves to even would
  // give 106. Width 21 gives 31.5 and becomes 32. The other products are whole, such as 68 to 102
  // and 100 to 150.
  const Row rows[] = {
      {1.0, {68, 24}, {71, 32}, {21, 24}, 32, 4, 100, 10},
      // 144 DPI: 106.5 and 31.5 go away from zero.
      {1.5, {102, 36}, {107, 48}, {32, 36}, 48, 6, 150, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.factor);
    double sx = 1.0, sy = 1.0;
    // Reset first, so that ScaleFactors reports the screen's share alone and not the factors left
    // by the previous row.
    RF_GetApp()->scaleX = RF_GetApp()->scaleY = 1.0f;
    VellumReader::ScaleFactors(sx, sy);
    // Dividing by the screen's share makes the test independent of the machine. On a screen with
    // factor 1.25, a wanted 1.5 sets 1.2, and 1.25 x 1.2 is 1.5 again.
    RF_GetApp()->scaleX = static_cast<float>(row.factor / sx);
    RF_GetApp()->scaleY = static_cast<float>(row.factor / sy);
    // Constructed only after the factors are set, since the sizes are read without any later
    // rescaling step.
    TestWindow window;
    QWidget* pageBox = window.PageNumberEdit()->parentWidget();
    // Equal minimum and maximum sizes mean that the box is fixed and the layout cannot stretch it.
    EXPECT_EQ(pageBox->minimumSize(), row.pageBox);
    EXPECT_EQ(pageBox->maximumSize(), row.pageBox);
    EXPECT_EQ(window.ZoomEditbox()->parentWidget()->minimumSize(), row.zoomBox);
    EXPECT_EQ(window.ZoomButton()->minimumSize(), row.zoomButton);
    EXPECT_EQ(window.ZoomButton()->maximumSize(), row.zoomButton);
    EXPECT_EQ(window.PageCountLabel()->minimumWidth(), row.label);
    EXPECT_EQ(pageBox->layout()->spacing(), row.spacing);
    EXPECT_EQ(window.ZoomButton()->menu()->minimumWidth(), row.menuWidth);
    EXPECT_EQ(window.Splitter()->handleWidth(), row.handle);
    // The edit must be at least as high as its box, 24 or 36, so it fills the box from top to
    // bottom.
    EXPECT_EQ(window.PageNumberEdit()->minimumHeight(), row.pageBox.height());
  }
}

// Posts the reader events one after another and delivers them at once with sendPostedEvents, so
// the effect can be checked without running the main loop.
TEST_F(WindowTest, ReaderEventsShowTheAlertProgressAndUpdate) {
  TestWindow window;
  window.show();
  // 1100: Yes and No with the question icon; an empty title is the default.
  QMessageBox::StandardButtons buttons;
  // Starts with a value the box must not have, so the checks below fail if the box never appears.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  // Queued before the event is delivered, because the alert is modal: delivery blocks in the box's
  // own event loop, and only this timer, running inside that loop, can read the box and close it.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    buttons = box->standardButtons();
    icon = box->icon();
    title = box->windowTitle();
    text = box->text();
    // Ends the modal loop, which lets the sendPostedEvents call below return.
    box->button(QMessageBox::No)->click();
  });
  // Created with new and not deleted here, as Qt's event queue owns a posted event. The title is
  // left unset so that the default one is used.
  auto* alert = new CRF_MessageBoxEvent;
  alert->text = Wide(QStringLiteral("Check the visit date"));
  // Code 2 for the buttons has to give Yes and No, and code 2 for the icon the question mark; the
  // two are separate numberings.
  alert->buttons = 2;
  alert->icon = 2;
  VellumPostEvent(&window, alert);
  QCoreApplication::sendPostedEvents(&window);
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(title, QStringLiteral("Warning: JavaScript Window"));
  EXPECT_EQ(text, QStringLiteral("Check the visit date"));
  // The direct box answers the pressed button's code.
  struct Case {
    int buttons;
    QMessageBox::StandardButton press;
    // The answer depends on the button pressed and not on the set offered: OK gives 1, Cancel 2,
    // No 3 and Yes 4.
    int result;
  };
  for (const Case& c : {Case{1, QMessageBox::Cancel, 2}, Case{2, QMessageBox::No, 3}, Case{3, QMessageBox::Yes, 4},
                        Case{0, QMessageBox::Ok, 1}}) {
    // The answer is arranged first, since ShowAlertBox does not return until a button is pressed.
    AnswerWindowBox(c.press);
    EXPECT_EQ(window.ShowAlertBox(QStringLiteral("t"), QStringLiteral("x"), c.buttons, 1), c.result) << c.buttons;
  }

  // 1104 before any 1103 makes the bar hidden and reset.
  VellumPostEvent(&window, new CRF_HideProgressEvent);
  QCoreApplication::sendPostedEvents(&window);
  QProgressBar* bar = window.CreateProgressBar();
  EXPECT_FALSE(bar->isVisible());
  // QProgressBar marks the reset state with a value one below the minimum, so a minimum of 0 gives
  // -1 and not 0.
  EXPECT_EQ(bar->value(), bar->minimum() - 1);  // reset
  // The numbers are minimum 0, maximum 4 and value 3; %p in the format is replaced by the
  // percentage, 3 of 4, which gives the 75% expected below.
  VellumPostEvent(&window, new CRF_ShowProgressEvent(QStringLiteral("Loading global data ...%p%"), 0, 4, 3));
  QCoreApplication::sendPostedEvents(&window);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->format(), QStringLiteral("Loading global data ...%p%"));
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->value(), 3);
  EXPECT_EQ(bar->text(), QStringLiteral("Loading global data ...75%"));
  VellumPostEvent(&window, new CRF_HideProgressEvent);
  QCoreApplication::sendPostedEvents(&window);
  EXPECT_FALSE(bar->isVisible());
  // Asking again returns the same bar: it is hidden between uses, not destroyed, and the pointer
  // taken above stays valid.
  EXPECT_EQ(window.CreateProgressBar(), bar);

  // The bar stays centred, 420 x 32 at 96 DPI, when the window resizes.
  window.resize(1000, 600);
  // Lets the resize event arrive, as the bar is moved in response to it.
  QCoreApplication::processEvents();
  // For a window of 1000 x 600 this is x = 290 and y = 284. The actual size is used because the
  // window system may grant another one. The bar is hidden at this point and must follow all the
  // same.
  EXPECT_EQ(bar->geometry(), QRect((window.width() - 420) / 2, (window.height() - 32) / 2, 420, 32));

  // Drops what earlier steps logged, so the list proves that one update event causes exactly one
  // refresh.
  window.log.clear();
  VellumPostEvent(&window, new CRF_UpdateUIEvent);
  QCoreApplication::sendPostedEvents(&window);
  EXPECT_EQ(window.log, QStringList({"UpdateActionStates"}));
}

// Closing a main document must first close the sub-documents opened from it. They lie next to each
// other, which is the case where removing entries during the walk could skip or repeat one.
TEST_F(WindowTest, SubWindowCloseClosesAdjacentSubDocumentsOnceFirst) {
  TestWindow window;
  window.show();
  VellumMdiSubWindow* main = AddDocument(&window, PagesPdf({{}}), QStringLiteral("main.pdf"));
  VellumMdiSubWindow* first = AddDocument(&window, PagesPdf({{}}), QStringLiteral("a1.pdf"));
  VellumMdiSubWindow* second = AddDocument(&window, PagesPdf({{}}), QStringLiteral("a2.pdf"));
  ASSERT_TRUE(main && first && second);
  CRF_Document* mainDoc = DocumentOf(main);
  CRF_Document* a1 = DocumentOf(first);
  CRF_Document* a2 = DocumentOf(second);
  // This link is what makes a1 and a2 sub-documents of the main one; without it the three are
  // independent.
  a1->sourceDocument = mainDoc;
  a2->sourceDocument = mainDoc;
  ASSERT_EQ(window.documents, QList<CRF_Document*>({mainDoc, a1, a2}));
  EXPECT_TRUE(main->close());
  // Both are requested once, in opening order. A walk that loses its place after the first removal
  // would give only a1, and one that looks at an entry twice would repeat it.
  EXPECT_EQ(window.closeRequests, QList<CRF_Document*>({a1, a2}));
  EXPECT_TRUE(window.documents.isEmpty());
  // Objects released with deleteLater wait for a deferred delete event, so it is delivered
  // explicitly here; the sub-window list is checked after that.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(window.CurrentViewer(), nullptr);
}

TEST_F(WindowTest, SubDocumentKeptOpenByItsPromptKeepsItsMainDocument) {
  TestWindow window;
  window.show();
  VellumMdiSubWindow* main = AddDocument(&window, PagesPdf({{}}), QStringLiteral("main.pdf"));
  VellumMdiSubWindow* child = AddDocument(&window, PagesPdf({{}}), QStringLiteral("child.pdf"));
  ASSERT_TRUE(main && child);
  CRF_Document* childDoc = DocumentOf(child);
  childDoc->sourceDocument = DocumentOf(main);
  // Only the child is modified, so the prompt answered below is the child's, and its Cancel has to
  // reach the main document's close.
  childDoc->modified = 1;
  AnswerWindowBox(QMessageBox::Cancel);
  // The refusal is passed up: the main document may not close while a sub-document that refers to
  // it stays open.
  EXPECT_FALSE(main->close());
  EXPECT_EQ(window.documents.size(), 2);
  EXPECT_TRUE(main->isVisible());
}

// Adds a local HTTP server with a route that holds back its response headers, so a worker can be
// kept waiting in the network for as long as a test needs.
class ThreadWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    TestRoute stall;
    stall.stallBeforeHeaders = true;
    server = std::make_unique<TestHttpServer>();
    server->SetRoute("/stall", stall);
    // The tests allow 10 seconds for stopping, well below these 60. A stop that merely sat out the
    // network timeout would therefore fail.
    RF_GetApp()->networkTimeout = 60000;  // the waits must end by the interruption
  }
  void TearDown() override {
    // The server goes first, before the base fixture is taken down, in the reverse order of SetUp.
    // The windows are locals of the tests and are already destroyed.
    server.reset();
    WindowTest::TearDown();
  }
  std::unique_ptr<TestHttpServer> server;
};

TEST_F(ThreadWindowTest, ClosingASubWindowStopsOnlyItsOwnAutoFillOnceCertain) {
  TestWindow window;
  window.show();
  // Set before the thread starts, because the worker's work waits on this address.
  window.stallUrl = server->Url(QStringLiteral("/stall"));
  VellumMdiSubWindow* other = AddDocument(&window, PagesPdf({{}}), QStringLiteral("other.pdf"));
  VellumMdiSubWindow* filled = AddDocument(&window, PagesPdf({{}}), QStringLiteral("filled.pdf"));
  ASSERT_TRUE(other && filled);
  window.StartAutoFillThread(DocumentOf(filled));
  // The semaphore tells that the worker has reached its wait. Without this, the closing below
  // could run before the thread does anything and prove nothing.
  ASSERT_TRUE(window.waiting.tryAcquire(1, 10000));
  VellumAutoFillThread* thread = window.AutoFillThread();
  // Another document closes: the fill goes on.
  EXPECT_TRUE(other->close());
  // The same pointer and a running thread: the fill was neither stopped nor replaced by a new one.
  EXPECT_EQ(window.AutoFillThread(), thread);
  EXPECT_TRUE(thread->isRunning());
  // Its own document's prompt is cancelled: still filling.
  DocumentOf(filled)->modified = 1;
  AnswerWindowBox(QMessageBox::Cancel);
  // The order matters here: the prompt has to be settled before the thread is stopped, or a
  // cancelled close would leave the document open with its fill ended.
  EXPECT_FALSE(filled->close());
  EXPECT_EQ(window.AutoFillThread(), thread);
  EXPECT_TRUE(thread->isRunning());
  // Closing for good ends it, within the wait's interruption.
  QElapsedTimer clock;
  clock.start();
  // No gives up the changes and lets the close go on.
  AnswerWindowBox(QMessageBox::No);
  // Returns only when the worker has ended, so the thread pointer and the counter can be checked
  // straight after it.
  EXPECT_TRUE(filled->close());
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(window.AutoFillThread(), nullptr);
  // The count shows that the work function ran to its end and was not cut off. It is read with
  // acquire order because the worker thread writes it.
  EXPECT_EQ(window.finished.loadAcquire(), 1);
}

TEST_F(ThreadWindowTest, CancelledPromptOnWindowCloseKeepsDocumentsAndThreads) {
  TestWindow window;
  window.show();
  window.stallUrl = server->Url(QStringLiteral("/stall"));
  VellumMdiSubWindow* a = AddDocument(&window, PagesPdf({{}}), QStringLiteral("a.pdf"));
  VellumMdiSubWindow* b = AddDocument(&window, PagesPdf({{}}), QStringLiteral("b.pdf"));
  VellumMdiSubWindow* c = AddDocument(&window, PagesPdf({{}}), QStringLiteral("c.pdf"));
  ASSERT_TRUE(a && b && c);
  CRF_Document* docA = DocumentOf(a);
  CRF_Document* docB = DocumentOf(b);
  CRF_Document* docC = DocumentOf(c);
  // The middle document is the modified one on purpose. If windows closed one by one, docA would
  // already be gone when docB's prompt is cancelled.
  docB->modified = 1;
  window.StartAutoFillThread(docA);
  window.StartLoadCertsThread(QStringLiteral("seals"));
  window.StartLoadDictThread(server->Url(QStringLiteral("/stall")).toString());
  // Takes three permits, one for each worker, so the three are known to be waiting when the close
  // is attempted.
  ASSERT_TRUE(window.waiting.tryAcquire(3, 10000));
  AnswerWindowBox(QMessageBox::Cancel);
  EXPECT_FALSE(window.close());
  // Every prompt comes before any window closes: all three stay.
  EXPECT_EQ(window.documents, QList<CRF_Document*>({docA, docB, docC}));
  // Fatal checks, as the thread is dereferenced next; the pointers would be null had the cancelled
  // close stopped the workers.
  ASSERT_NE(window.AutoFillThread(), nullptr);
  EXPECT_TRUE(window.AutoFillThread()->isRunning());
  ASSERT_NE(window.LoadCertsThread(), nullptr);
  EXPECT_TRUE(window.LoadCertsThread()->isRunning());
  ASSERT_NE(window.LoadDictThread(), nullptr);
  EXPECT_TRUE(window.LoadDictThread()->isRunning());
  // Agreed the second time: every document closes and every thread ends.
  QElapsedTimer clock;
  clock.start();
  AnswerWindowBox(QMessageBox::No);
  // The same call as before, now agreed to: it has to close the documents and wait for three
  // stalled workers, together within the 10 seconds checked next.
  EXPECT_TRUE(window.close());
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_TRUE(window.documents.isEmpty());
  EXPECT_EQ(window.AutoFillThread(), nullptr);
  EXPECT_EQ(window.LoadCertsThread(), nullptr);
  EXPECT_EQ(window.LoadDictThread(), nullptr);
  EXPECT_EQ(window.finished.loadAcquire(), 3);
}

TEST_F(ThreadWindowTest, StartingAThreadReplacesTheRunningOneAndDestructionStopsAll) {
  // Held by a pointer so that the destruction at the end can be started and timed within the test.
  auto window = std::make_unique<TestWindow>();
  window->stallUrl = server->Url(QStringLiteral("/stall"));
  window->StartLoadDictThread(QStringLiteral("one"));
  ASSERT_TRUE(window->waiting.tryAcquire(1, 10000));
  // A QPointer becomes null when its object is deleted, so it can be asked about the old thread
  // without touching freed memory.
  QPointer<QThread> first = window->LoadDictThread();
  window->StartLoadDictThread(QStringLiteral("two"));
  EXPECT_TRUE(first.isNull());  // stopped and deleted first
  // The second worker has to be waiting too: it stays stalled to the end of the test and is the
  // one the destructor must stop.
  ASSERT_TRUE(window->waiting.tryAcquire(1, 10000));
  EXPECT_EQ(window->LoadDictThread()->Url(), QStringLiteral("two"));
  // The auto-fill thread posts the update when its work returns.
  window->stallUrl = QUrl();
  // With the stall address emptied the work returns at once; the dictionary thread already waits
  // on the old one and is not affected.
  window->StartAutoFillThread(nullptr);
  // QThread::wait blocks without running the event loop, so the update event posted by the worker
  // is still queued afterwards.
  ASSERT_TRUE(window->AutoFillThread()->wait(10000));
  // Cleared between the thread's end and the delivery, so the one entry below can only come from
  // events delivered by the next line.
  window->log.clear();
  QCoreApplication::sendPostedEvents(window.get());
  EXPECT_EQ(window->log, QStringList({"UpdateActionStates"}));
  QElapsedTimer clock;
  clock.start();
  // The dictionary thread is still running here. Destroying a running QThread aborts the program,
  // so the window has to interrupt it and wait for its end first.
  window.reset();
  EXPECT_LT(clock.elapsed(), 10000);
}

}  // namespace
