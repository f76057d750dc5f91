// The reader window's slots, commands by name, action and tool states, its
// sub-window and layout callbacks, the field script entries and the script
// alert.
#include "app/viewer/tests/window_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "app/viewer/vellum_events.h"
#include "app/viewer/vellum_navigate_bar.h"
#include "app/viewer/vellum_pdf_view.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/widgets/dialogs/cmw_host_window.h"

namespace {

// One list shared by all tests in the program, which is why SetUp clears it and tests that compare
// it exactly clear it again.
QStringList& HostLog() {
  static QStringList log;
  return log;
}

// Writes a call as one line of text, so that an event without arguments reads
// "externalBackClicked()" and several arguments are joined by commas. The context pointer is not
// used.
void RecordHost(void*, const QString& event, const QStringList& arguments) {
  HostLog() << event + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The length is passed along, so the conversion doesn't stop at a zero character inside the text.
QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), static_cast<int>(text.get_length())); }

// Gives an empty string when no tool is current, so a comparison with a tool name simply fails
// instead of reading through null.
QString ToolName(CRF_Document* document) {
  IRF_ToolHandler* tool = document->GetCurrentToolHandler();
  if (!tool) return QString();
  vl_bytestring name;
  tool->GetName(name);
  return QString::fromLatin1(name.c_str(), name.get_length());
}

// Fixture with a shown window whose host events go to HostLog and whose tool table holds fake
// handlers. Most tests call OpenCurrent first, because View needs a current viewer.
class CommandsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    HostLog().clear();
    // Empty entries for the five names; each gets its factory in the assignments that follow,
    // before the window is built.
    for (const char* name : {"tool_mark", "tool_line", "tool_snapshot", "tool_sign", "tool_unknown_kind"}) {
      FakeTable().extraTools.insert(name, nullptr);
    }
    // One factory per name: a fake handler carrying it.
    FakeTable().extraTools["tool_mark"] = [](CRF_Document*) -> IRF_ToolHandler* { return new FakeToolHandler("tool_mark"); };
    FakeTable().extraTools["tool_line"] = [](CRF_Document*) -> IRF_ToolHandler* { return new FakeToolHandler("tool_line"); };
    FakeTable().extraTools["tool_snapshot"] = [](CRF_Document*) -> IRF_ToolHandler* {
      return new FakeToolHandler("tool_snapshot");
    };
    FakeTable().extraTools["tool_sign"] = [](CRF_Document*) -> IRF_ToolHandler* { return new FakeToolHandler("tool_sign"); };
    FakeTable().extraTools["tool_unknown_kind"] = [](CRF_Document*) -> IRF_ToolHandler* {
      return new FakeToolHandler("tool_unknown_kind");
    };
    window = std::make_unique<TestWindow>();
    // Set before show, so anything the window reports while it appears is logged as well.
    window->SetHostCallback(&RecordHost, nullptr);
    window->show();
  }
  void TearDown() override {
    window.reset();
    // Takes away the layer that the Esc test registers. That object lives on the test's stack and
    // must not stay registered for later tests.
    CMW_SetHostWindows(nullptr);
    WindowTest::TearDown();
  }
  // A two-page document, shown and made current.
  // With an information dictionary, which holds the file status.
  CRF_Document* OpenCurrent(const QString& name = QStringLiteral("doc.pdf")) {
    // Two empty pages are enough for the page tests: the first has a next page but no previous
    // one. A failure gives null, which the tests check for.
    VellumMdiSubWindow* sub = AddDocument(window.get(), PagesPdf({{}, {}}, "<< /Producer (window test) >>"), name);
    if (!sub) return nullptr;
    window->MdiArea()->setActiveSubWindow(sub);
    // The slot is called directly as well, so the window's current frame doesn't depend on the MDI
    // area sending its signal.
    window->subWindowActivated(sub);
    QCoreApplication::processEvents();
    CRF_Document* document = DocumentOf(sub);
    // ready is set by hand to put the document into its opened state at once; tests that need one
    // still opening set it back to 0.
    if (document) document->ready = 1;
    return document;
  }
  // CurrentViewer is null when no sub-window is open, so this may be called only after OpenCurrent
  // has succeeded.
  CRF_DocView* View() const { return window->CurrentViewer()->GetCurrentDocView(); }

  std::unique_ptr<TestWindow> window;
};

TEST_F(CommandsTest, MetaObjectHoldsTheSlotsInOrder) {
  // Signatures in the meta-object's normal form: no spaces or parameter names, and a const
  // reference written as the plain type. openURLStream fills two places, with the longer signature
  // first.
  const char* const expected[] = {
      "subWindowActivated(QMdiSubWindow*)", "onActionOpenRecentFile()", "onActionExit()",
      "on_zoomMenuActionTriggerd(QAction*)", "on_m_ZoomEditbox_returnPressed()", "on_m_PageNumberEdit_returnPressed()",
      "on_actionFile_Open_triggered()", "on_actionFile_Save_triggered()", "on_actionFile_SaveAs_triggered()",
      "on_actionFile_Close_triggered()", "on_actionFile_Print_triggered()", "on_actionFile_Email_triggered()",
      "on_actionFile_Search_triggered()", "on_actionFile_Properties_triggered()",
      "on_actionPageDisplay_FullScreen_triggered()", "on_actionPageDisplay_SinglePageContinuous_triggered(bool)",
      "on_actionPageDisplay_SinglePage_triggered(bool)", "on_actionPageDisplay_TwoUp_triggered(bool)",
      "on_actionPageDisplay_TwoUpContinuous_triggered(bool)", "on_actionPageDisplay_RotateCounterclockwise_triggered()",
      "on_actionPageDisplay_RotateClockwise_triggered()", "on_actionPageNavigation_FirstPage_triggered()",
      "on_actionPageNavigation_PreviousPage_triggered()", "on_actionPageNavigation_NextPage_triggered()",
      "on_actionPageNavigation_LastPage_triggered()", "on_actionPageNavigation_PreviousView_triggered()",
      "on_actionPageNavigation_NextView_triggered()", "on_actionPageNavigation_GotoPage_triggered()",
      "on_actionSelectZoom_SelectTool_toggled(bool)", "on_actionSelectZoom_HandTool_toggled(bool)",
      "on_actionObjectView_toggled(bool)", "on_actionSelectZoom_ZoomOut_triggered()",
      "on_actionSelectZoom_ZoomIn_triggered()", "on_actionSelectZoom_ZoomTo_triggered()",
      "on_actionSelectZoom_ActualSize_toggled(bool)", "on_actionSelectZoom_FitWidth_toggled(bool)",
      "on_actionSelectZoom_FitHeight_toggled(bool)", "on_actionSelectZoom_FitPage_toggled(bool)",
      "on_actionHandwriting_toggled(bool)", "on_actionCameraOCR_triggered()",
      "on_actionSelectZoom_LoupeTool_toggled(bool)", "on_actionSelectZoom_SnapshotTool_toggled(bool)",
      "on_actionSignature_Sign_toggled(bool)", "on_actionSignature_Review_toggled(bool)",
      "on_actionSignature_Certify_toggled(bool)", "on_actionSignatureSetting_triggered()",
      "on_actionSignature_Seal_triggered()", "on_actionNavigate_Dictionary_toggled(bool)",
      "on_actionSignature_Panel_triggered()", "on_actionAnnotTool_Line_toggled(bool)",
      "on_actionAnnotTool_Arrow_toggled(bool)", "on_actionAnnotTool_Square_toggled(bool)",
      "on_actionAnnotTool_Circle_toggled(bool)", "on_actionAnnotTool_Textbox_toggled(bool)",
      "on_actionAnnotTool_Callout_toggled(bool)", "on_actionAnnotTool_Mark_triggered()",
      "on_actionAnnotTool_Caret_toggled(bool)", "on_actionAnnotTool_Replace_toggled(bool)",
      "on_actionAnnotTool_Strikeout_toggled(bool)", "on_actionAnnotTool_Underline_toggled(bool)",
      "on_actionAnnotTool_Highlight_toggled(bool)", "on_actionAnnotTool_Ink_toggled(bool)",
      "on_actionFieldCheck_toggled(bool)", "on_actionAnnotSetting_triggered()", "on_actionFind_FindText_triggered()",
      "on_actionView_Rulers_triggered()", "on_actionView_NavigationBar_toggled(bool)",
      "on_actionHelp_About_triggered()", "on_actionSplitView_triggered()",
      "on_actionBackToMain_triggered()", "on_actionAddPage_triggered()", "on_actionInsertPage_triggered()",
      "on_shortcut_esc_pressed()", "on_actionExternalCustom_triggered()", "on_actionExternalBack_triggered()",
      "on_actionExportAllText_triggered()", "on_actionExportAllVersions_triggered()",
      "on_actionExportTextPDF_triggered()", "on_actionExportFormData_triggered()",
      "on_actionExportModifyRecords_triggered()", "on_actionClearAllSignatures_triggered()",
      "on_actionButtonTest_triggered()", "process_captureImageWidget_cameraResult(bool,QString)",
      "on_captureImageWidget_cameraExited(bool,bool,QString)",
      "openURLStream(VL_LPCWSTR,VL_LPCWSTR,VL_BOOL,VL_LPCWSTR,VL_LPCWSTR,QString,QString,RF_LayoutScroll*)",
      "openURLStream(VL_LPCWSTR,VL_LPCWSTR,VL_BOOL,VL_LPCWSTR,VL_LPCWSTR,QString,QString)",
      "urlOpenSuccess(VL_LPCWSTR,VL_LPCWSTR,VL_BOOL,VL_LPCWSTR,VL_LPCWSTR)", "urlOpenFailed(VL_LPCWSTR,int,QString)",
      "urlOpenCanceled(VL_LPCWSTR)", "urlSaveSuccess(VL_LPCWSTR,VL_LPCWSTR,bool)",
      "urlSaveFailed(VL_LPCWSTR,VL_LPCWSTR,bool,int,QString)", "urlSaveCanceled(VL_LPCWSTR,VL_LPCWSTR,bool)",
      "syncUploadProgress(QString,int,int,int)", "syncUploadFinished()", "clearAutoSaveRecordsByFiledID(QString)",
      "updateAutoSaveRecordStatus(QVariantMap,int)", "androidVirtualKeyboardStateChanged(int)"};
  // The window's own slots, in declaration order (its signals are not slots).
  const QMetaObject* meta = window->metaObject();
  QStringList ownSlots;
  // Starting at methodOffset leaves out inherited methods, and the type check drops the signals.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    if (meta->method(i).methodType() == QMetaMethod::Slot) ownSlots << QString::fromLatin1(meta->method(i).methodSignature());
  // This must stop the test when the counts differ, because the loop below indexes ownSlots by the
  // length of the expected list.
  ASSERT_EQ(ownSlots.size(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < static_cast<int>(std::size(expected)); ++i)
    EXPECT_EQ(ownSlots.at(i), QString::fromLatin1(expected[i])) << i;
  // The pointer types of two slot arguments must be known by name to the meta-type system.
  EXPECT_NE(QMetaType::type("QMdiSubWindow*"), QMetaType::UnknownType);
  EXPECT_NE(QMetaType::type("QAction*"), QMetaType::UnknownType);
  EXPECT_TRUE(window->inherits("CRF_Reader"));
  // qt_metacast returns a void pointer and the cast from it adjusts nothing, so the window itself
  // has to return the address of its CRF_Reader part.
  EXPECT_EQ(static_cast<CRF_Reader*>(window->qt_metacast("CRF_Reader")), static_cast<CRF_Reader*>(window.get()));
  // No action carries these two names: only the meta-object reaches them.
  EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "on_actionAddPage_triggered"));
  // A true result means the slot was found and called. No document is open here, so both slots
  // must also cope without a current frame.
  EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "on_actionInsertPage_triggered"));
}

TEST_F(CommandsTest, SlotsActOnTheCurrentFrame) {
  CRF_Document* document = OpenCurrent();
  ASSERT_NE(document, nullptr);
  Ui_vellumReader& ui = window->Ui();
  CRF_DocView* view = View();
  ASSERT_NE(view, nullptr);

  // Connected by name: the actions reach their slots.
  view->SetPageArrangement(1);
  // A disabled action ignores trigger, so it is enabled first. The arrangement starts at 1, which
  // makes the change to 2 visible.
  ui.actionPageDisplay_TwoUp->setEnabled(true);
  ui.actionPageDisplay_TwoUp->trigger();
  EXPECT_EQ(view->GetPageArrangement(), 2);
  // act performs one step and holds checks the outcome straight afterwards, before the next row
  // can change it.
  struct Row {
    const char* name;
    std::function<void()> act;
    std::function<bool()> holds;
  };
  // The rows are one continuous sequence on the same window, not separate cases. For example, the
  // unchecked arrangement leaves the 2 from the trigger above, and the checked one then gives 0.
  // Moving or removing a row can change what later rows start from.
  const Row rows[] = {
      {"arrangement unchecked changes nothing", [&] { window->on_actionPageDisplay_SinglePage_triggered(false); },
       [&] { return view->GetPageArrangement() == 2; }},
      {"arrangement checked", [&] { window->on_actionPageDisplay_SinglePage_triggered(true); },
       [&] { return view->GetPageArrangement() == 0; }},
      {"zoom mode checked", [&] { window->on_actionSelectZoom_FitWidth_toggled(true); },
       [&] { return view->GetZoomMode() == 4; }},
      {"zoom mode unchecked changes nothing", [&] { window->on_actionSelectZoom_FitPage_toggled(false); },
       [&] { return view->GetZoomMode() == 4; }},
      {"mark once", [&] { window->on_actionAnnotTool_Mark_triggered(); },
       [&] { return ToolName(document) == QLatin1String("tool_mark"); }},
      {"mark twice leaves no tool", [&] { window->on_actionAnnotTool_Mark_triggered(); },
       [&] { return document->GetCurrentToolHandler() == nullptr; }},
      {"line tool and the button's default", [&] { window->on_actionAnnotTool_Line_toggled(true); },
       [&] {
         // Choosing the line tool also makes its action the default of the annotation button, so
         // both the document and the tool bar are checked.
         return ToolName(document) == QLatin1String("tool_line") &&
                window->AnnotToolButton()->defaultAction() == window->Ui().actionAnnotTool_Line;
       }},
      {"hand means no tool", [&] { window->on_actionSelectZoom_HandTool_toggled(true); },
       [&] { return document->GetCurrentToolHandler() == nullptr; }},
      {"a tool without handler changes nothing", [&] { window->on_actionObjectView_toggled(true); },
       [&] { return document->GetCurrentToolHandler() == nullptr; }},
      {"dictionary on whatever the argument", [&] { window->on_actionNavigate_Dictionary_toggled(false); },
       [&] { return window->GetRightPanelMode() == 1; }},
      {"dictionary off", [&] { window->on_actionNavigate_Dictionary_toggled(true); },
       [&] { return window->GetRightPanelMode() == 0; }},
      {"terms replaced by the dictionary",
       [&] {
         // Another panel is put up first. The slot ignores its argument and goes by the current
         // mode: 0 becomes 1, 1 becomes 0, and 2 becomes 1, so the dictionary replaces the other
         // panel instead of closing it.
         window->SetRightPanelMode(2, 1);
         window->on_actionNavigate_Dictionary_toggled(true);
       },
       [&] { return window->GetRightPanelMode() == 1 && window->CurrentViewer()->GetRightPanelKind() == 1; }},
      {"signature panel on", [&] { window->on_actionSignature_Panel_triggered(); },
       [&] { return window->CurrentViewer()->GetNavigationPanel() == 5; }},
      {"signature panel off", [&] { window->on_actionSignature_Panel_triggered(); },
       [&] { return window->CurrentViewer()->GetNavigationPanel() == 0; }},
      {"keyboard shown", [&] { window->androidVirtualKeyboardStateChanged(300); },
       [&] { return window->IsKeyboardShown() && window->KeyboardHeight() == 300; }},
      {"keyboard gone at 0", [&] { window->androidVirtualKeyboardStateChanged(0); },
       [&] { return !window->IsKeyboardShown() && window->KeyboardHeight() == 0; }},
      {"negative height still stored", [&] { window->androidVirtualKeyboardStateChanged(-5); },
       [&] { return !window->IsKeyboardShown() && window->KeyboardHeight() == -5; }},
      {"external back", [&] { window->on_actionExternalBack_triggered(); },
       [&] { return HostLog().contains(QStringLiteral("externalBackClicked()")); }},
      {"upload progress shows the bar", [&] { window->syncUploadProgress(QStringLiteral("%p%"), 0, 4, 1); },
       [&] { return window->CreateProgressBar()->isVisible() && window->CreateProgressBar()->value() == 1; }},
  };
  // A failed row doesn't end the loop, but later rows build on it, so the first failure reported
  // is the one to look at.
  for (const Row& row : rows) {
    row.act();
    EXPECT_TRUE(row.holds()) << row.name;
  }
}

// Records the host-window calls of the Esc slot.
class RecordingHostWindows : public IMW_HostWindows {
 public:
  // The test sets host; 0 stands for a window that has no host.
  quintptr HostWindowOf(CRF_Reader*) override { return host; }
  // Answers 77 for any window, a number different from the host's 5, so the log shows which of the
  // two was enabled.
  quintptr GetRootAncestor(quintptr) override { return 77; }
  void EnableWindow(quintptr window, bool enable) override {
    calls << QStringLiteral("EnableWindow %1 %2").arg(window).arg(enable ? 1 : 0);
  }
  // Returns what the test has set; EnableWindow above only records the call and does not change
  // this flag.
  bool IsWindowEnabled(quintptr) override { return enabled; }
  quintptr host = 0;
  bool enabled = false;
  QStringList calls;
};

TEST_F(CommandsTest, EscClosesStandAloneAndOnlyReEnablesTheHostWhenEmbedded) {
  RecordingHostWindows layer;
  CMW_SetHostWindows(&layer);
  // Marks the program as running inside a host, in which case Esc must leave the reader window
  // open.
  RF_GetApp()->hosted = 1;
  window->on_shortcut_esc_pressed();  // no host window known
  // With a host known and already enabled, Esc has nothing to do.
  layer.host = 5;
  layer.enabled = true;
  window->on_shortcut_esc_pressed();  // already enabled
  layer.enabled = false;
  window->on_shortcut_esc_pressed();
  // One entry after three presses: the first had no host and the second found it enabled. The
  // third enabled the root ancestor 77, not the host window 5.
  EXPECT_EQ(layer.calls, QStringList({"EnableWindow 77 1"}));
  EXPECT_TRUE(window->isVisible());
  RF_GetApp()->hosted = 0;
  // Goes through the action instead of calling the slot, so the connection between them is covered
  // too.
  window->EscAction()->trigger();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(CommandsTest, CommandsByNameRunLaterInPostingOrder) {
  const QStringList names = {
      "open", "save", "save_as", "close", "signature_panel", "print", "email", "search", "properties", "fullscreen",
      "single_page_continuous", "single_page", "double_page", "double_page_continuous", "split_view",
      "counterclockwise", "clockwise", "first_page", "previous_page", "next_page", "last_page", "previous_view",
      "next_view", "goto_page", "tool_select", "tool_hand", "tool_object_view", "tool_handwriting", "tool_ocr",
      "zoom_out", "external_custom", "external_back", "zoom_in", "zoom_to", "fit_actual", "fit_width", "fit_height",
      "fit_page", "tool_loupe", "tool_snapshot", "find_text", "rulers", "about", "dict_panel", "tool_sign",
      "tool_review", "tool_certify", "tool_seal", "tool_line", "tool_arrow", "tool_square", "tool_circle",
      "tool_textbox", "tool_callout", "tool_mark", "tool_caret", "tool_replace", "tool_strikeout", "tool_underline",
      "tool_highlight", "tool_ink", "tool_field_check", "export_all_versions", "export_text_pdf"};
  // The map returns its keys in ascending order, so the names, grouped by subject above, are
  // sorted before the comparison. An extra or missing command makes it fail.
  QStringList sorted = names;
  sorted.sort();
  EXPECT_EQ(window->GetCommandMap().keys(), sorted);
  // Two samples whose command names differ from the names of their actions.
  EXPECT_EQ(window->GetCommandMap().value("tool_seal"), window->Ui().actionSignature_Seal);
  EXPECT_EQ(window->GetCommandMap().value("fit_actual"), window->Ui().actionSelectZoom_ActualSize);

  CRF_Document* document = OpenCurrent();
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(window->PostCommand(QStringLiteral("fullscreen")));
  EXPECT_EQ(window->fullScreen, 0);  // not yet: the command waits in the queue
  // Runs the events posted to this window, which is when the queued command takes effect.
  QCoreApplication::sendPostedEvents(window.get());
  EXPECT_EQ(window->fullScreen, 1);
  EXPECT_TRUE(window->CurrentViewer()->IsFullScreen());
  // Leaves full screen in the viewer and in the window's own flag, since each keeps its own state
  // and the steps below need the normal view.
  window->CurrentViewer()->ExitFullScreen();
  window->SetFullScreen(false);
  // Posting order: the second arrangement wins.
  CRF_DocView* view = View();
  EXPECT_TRUE(window->PostCommand(QStringLiteral("single_page")));
  EXPECT_TRUE(window->PostCommand(QStringLiteral("double_page_continuous")));
  QCoreApplication::sendPostedEvents(window.get());
  // 3 comes from the second command. Run the other way round, single_page would have come last and
  // left 0.
  EXPECT_EQ(view->GetPageArrangement(), 3);
  // Posting succeeds even for an unknown name. The name has no effect when the event is handled,
  // so the arrangement stays at 3.
  EXPECT_TRUE(window->PostCommand(QStringLiteral("no_such_command")));
  QCoreApplication::sendPostedEvents(window.get());
  EXPECT_EQ(view->GetPageArrangement(), 3);

  // Visibility by name: commands and the four tool-bar widgets.
  EXPECT_TRUE(window->IsToolVisible(QStringLiteral("save")));
  // Hidden on the action itself, which shows that IsToolVisible reads the action's state and keeps
  // no record of its own.
  window->Ui().actionFile_Save->setVisible(false);
  EXPECT_FALSE(window->IsToolVisible(QStringLiteral("save")));
  EXPECT_TRUE(window->SetToolVisible(QStringLiteral("pagenumber_edit"), false));
  // The edit field sits in the tool bar through a widget action, and it is this action that is
  // hidden.
  EXPECT_FALSE(window->PageNumberAction()->isVisible());
  EXPECT_FALSE(window->IsToolVisible(QStringLiteral("pagenumber_edit")));
  // Here an unknown name is reported at once by a false result, unlike in PostCommand.
  EXPECT_FALSE(window->SetToolVisible(QStringLiteral("no_such_tool"), false));
  EXPECT_FALSE(window->IsToolVisible(QStringLiteral("no_such_tool")));
  EXPECT_TRUE(window->SetToolVisible(QStringLiteral("external_custom"), true));
  EXPECT_TRUE(window->Ui().actionExternalCustom->isVisible());
}

TEST_F(CommandsTest, ActionStatesFollowTheDocument) {
  Ui_vellumReader& ui = window->Ui();
  // No document is open yet, so this sets the state of an empty window.
  window->UpdateActionStates();
  for (QAction* action : ui.Actions()) {
    // These two actions stay enabled without a document; the others that are not skipped below
    // must be disabled.
    const bool always = action == ui.actionFile_Open || action == ui.actionSignature_Seal;
    // Actions outside the state table keep what they had.
    if (action == ui.actionAnnotSetting || action == ui.actionSignatureSetting || action == ui.actionExportFormData ||
        action == ui.actionExportModifyRecords || action == ui.actionClearAllSignatures ||
        action == ui.actionButtonTest || action == ui.actionExternalBack || action == ui.actionExternalCustom ||
        action == ui.actionHelp_About || action == ui.actionFile_Close || action == ui.actionCameraOCR ||
        action == ui.actionView_NavigationBar)
      continue;
    EXPECT_EQ(action->isEnabled(), always) << action->objectName().toStdString();
  }
  // Close was skipped in the loop, but it too must be disabled while nothing is open.
  EXPECT_FALSE(ui.actionFile_Close->isEnabled());
  EXPECT_EQ(window->ZoomEditbox()->text(), QStringLiteral("100%"));
  EXPECT_EQ(window->PageNumberEdit()->text(), QStringLiteral("0"));
  EXPECT_EQ(window->PageCountLabel()->text(), QStringLiteral("/0"));
  EXPECT_FALSE(window->ZoomEditbox()->isEnabled());

  CRF_Document* document = OpenCurrent();
  ASSERT_NE(document, nullptr);
  // ready and fileStatus are the input. The three flags are the enabled states expected for the
  // annotation tools, the mark tool and printing.
  struct Row {
    const char* name;
    int ready;
    int fileStatus;
    bool annotate, mark, print;
  };
  // The two inputs block different things: a file status turns off annotating and marking but
  // leaves printing, while a document still opening loses annotating and printing but keeps
  // marking.
  const Row rows[] = {
      {"ready, no status", 1, 0, true, true, true},
      {"file status set", 1, 1, false, false, true},
      {"still opening", 0, 0, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    document->ready = row.ready;
    // The status is stored in the document's information dictionary, which is why OpenCurrent
    // builds its pages with one.
    document->GetPDFDocument()->set_file_status(row.fileStatus, vl_widestring());
    window->UpdateUIState();
    EXPECT_EQ(ui.actionAnnotTool_Line->isEnabled(), row.annotate);
    EXPECT_EQ(ui.actionAnnotTool_Ink->isEnabled(), row.annotate);
    // (Field check is hidden, and a hidden action stays disabled.)
    EXPECT_EQ(ui.actionAnnotTool_Mark->isEnabled(), row.mark);
    EXPECT_EQ(ui.actionFile_Print->isEnabled(), row.print);
    // Saving and page navigation depend on neither input, so these checks are the same for every
    // row.
    EXPECT_TRUE(ui.actionFile_Save->isEnabled());
    EXPECT_TRUE(ui.actionPageNavigation_NextPage->isEnabled());
    EXPECT_FALSE(ui.actionPageNavigation_PreviousPage->isEnabled());  // on the first page
    EXPECT_EQ(window->PageCountLabel()->text(), QStringLiteral("/2"));
  }
  EXPECT_FALSE(ui.actionBackToMain->isVisible());
  document->sourceDocument = document;  // any parent will do for the state
  window->UpdateActionStates();
  EXPECT_TRUE(ui.actionBackToMain->isVisible());
  EXPECT_TRUE(ui.actionBackToMain->isEnabled());
  // Undone before the window is destroyed, so the document doesn't go through closing while it
  // names itself as its source.
  document->sourceDocument = nullptr;
}

TEST_F(CommandsTest, ZoomTextPageChangesAndToolChecks) {
  struct Zoom {
    double factor;
    const char* text;
  };
  // The text has one decimal place, left out when it is zero: 0.0833 is 8.33 percent and becomes
  // "8.3%", while 1.25 becomes "125%" and not "125.0%".
  for (const Zoom& zoom : {Zoom{1.0, "100%"}, Zoom{0.0833, "8.3%"}, Zoom{4.0, "400%"}, Zoom{1.125, "112.5%"},
                           Zoom{1.25, "125%"}})
    EXPECT_EQ(VellumReader::ZoomText(zoom.factor), QLatin1String(zoom.text)) << zoom.factor;

  CRF_Document* document = OpenCurrent();
  ASSERT_NE(document, nullptr);
  // This first update reports page 1 to the window, so the next one can show that an unchanged
  // page sends no event.
  window->UpdateUIState();
  EXPECT_EQ(window->PageNumberEdit()->text(), QStringLiteral("1"));
  HostLog().clear();
  window->UpdateUIState();  // the same page again
  EXPECT_TRUE(HostLog().filter(QStringLiteral("currentPageChanged")).isEmpty());
  View()->GoToNextPage();
  window->UpdateUIState();
  EXPECT_EQ(window->PageNumberEdit()->text(), QStringLiteral("2"));
  // Exactly one event for one page change, compared as a whole list so that a repeated report
  // would fail.
  EXPECT_EQ(HostLog().filter(QStringLiteral("currentPageChanged")), QStringList({"currentPageChanged()"}));

  Ui_vellumReader& ui = window->Ui();
  // The handler comes from the document's own table, filled from the fake factories registered in
  // SetUp. It is set on the document directly, so the action can become checked only through
  // UpdateToolState.
  document->SetCurrentToolHandler(document->toolHandlers.value("tool_line"));
  window->UpdateToolState();
  EXPECT_TRUE(ui.actionAnnotTool_Line->isChecked());
  // No current tool is shown as the hand tool.
  document->SetCurrentToolHandler(nullptr);
  window->UpdateToolState();
  EXPECT_TRUE(ui.actionSelectZoom_HandTool->isChecked());
  // No action belongs to this tool's name, so the hand tool stays checked.
  document->SetCurrentToolHandler(document->toolHandlers.value("tool_unknown_kind"));
  window->UpdateToolState();
  EXPECT_TRUE(ui.actionSelectZoom_HandTool->isChecked());  // nothing else checked instead
  // Both values are set on the view behind the window's back. UpdateToolState must then read them
  // and check the matching actions: 3 for two-up continuous and 5 for fit height.
  View()->SetPageArrangement(3);
  View()->SetZoomMode(5);
  window->UpdateToolState();
  EXPECT_TRUE(ui.actionPageDisplay_TwoUpContinuous->isChecked());
  EXPECT_EQ(window->PageDisplayButton()->defaultAction(), ui.actionPageDisplay_TwoUpContinuous);
  EXPECT_TRUE(ui.actionSelectZoom_FitHeight->isChecked());
}

TEST_F(CommandsTest, SubWindowCaptionsAndLayoutValues) {
  CRF_Document* first = OpenCurrent(QStringLiteral("first.pdf"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("first.pdf"));
  CRF_Document* second = OpenCurrent(QStringLiteral("second.pdf"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("second.pdf"));
  // The document opened last is the current one, and the main window's title follows it.
  EXPECT_EQ(window->GetCurrentDocument(), second);

  // Reported twice on purpose: the caption gets a single star, and the second false below must not
  // cut anything more from the name.
  window->OnDocModifiedStateChanged(second, true);
  window->OnDocModifiedStateChanged(second, true);
  EXPECT_EQ(window->FindSubWindowByDocument(second)->windowTitle(), QStringLiteral("second.pdf*"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("second.pdf*"));
  window->OnDocModifiedStateChanged(second, false);
  window->OnDocModifiedStateChanged(second, false);
  EXPECT_EQ(window->FindSubWindowByDocument(second)->windowTitle(), QStringLiteral("second.pdf"));

  struct Row {
    const char* name;
    std::function<void()> set;
  };
  const Row rows[] = {
      {"navigate bar", [&] { window->ShowNavigateBar(1); }},
      {"navigate mode", [&] { window->SetNavigateMode(2, 1); }},
      {"right panel", [&] { window->SetRightPanelMode(1, 1); }},
      {"capture panel", [&] { window->SetCapturePanelVisible(false); }},
  };
  for (const Row& row : rows) {
    // Cleared before each setter, so the exact comparison sees the events of this one call and a
    // second layout report would fail.
    HostLog().clear();
    row.set();
    EXPECT_EQ(HostLog(), QStringList({"viewerLayoutChanged()"})) << row.name;
  }
  EXPECT_EQ(window->IsNavigateBarVisible(), 1);
  EXPECT_EQ(window->GetNavigateMode(), 2);
  // The viewer's panel was switched to 2 by the navigate mode row, whose second argument was 1.
  EXPECT_EQ(window->CurrentViewer()->GetNavigationPanel(), 2);
  EXPECT_EQ(window->CurrentViewer()->GetRightPanelKind(), 1);
  // With 0 as the second argument the viewer keeps showing panel 2.
  window->SetNavigateMode(3, 0);  // recorded only
  EXPECT_EQ(window->CurrentViewer()->GetNavigationPanel(), 2);

  // Menu bar and tool bar switches of the hosting control.
  window->ShowMenu(false);
  window->ShowToolbars(false);
  EXPECT_FALSE(window->IsMenuVisible());
  EXPECT_FALSE(window->AreToolbarsVisible());
  window->ShowMenu(true);
  window->ShowToolbars(true);
  EXPECT_TRUE(window->IsMenuVisible());
  EXPECT_TRUE(window->AreToolbarsVisible());

  // Full screen to the stored value changes nothing.
  window->SetFullScreen(false);
  // The flag was already false, so the call ends without touching the viewer.
  EXPECT_FALSE(window->CurrentViewer()->IsFullScreen());

  // The tip bar follows the flag both ways.
  window->SetDocumentTipVisible(false);
  EXPECT_FALSE(window->IsDocumentTipVisible());
  window->SetDocumentTipVisible(true);
  EXPECT_TRUE(window->IsDocumentTipVisible());

  // Closing the last sub-window: no frame, the default title.
  window->MdiArea()->closeAllSubWindows();
  // Carries out pending deleteLater calls for every object now. processEvents leaves them waiting
  // when no event loop is running, and the closed sub-window could then still be found.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->CurrentViewer(), nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tabula VellumReader"));
}

TEST_F(CommandsTest, FieldJsonEntries) {
  const vl_widestring field = Wide(QStringLiteral("AGE"));
  window->SetLogicalScript(field, Wide(QStringLiteral("{\"check_script\": \"value > 0\"}")));
  // Although one key was set, the text lists the full record: keys in alphabetical order, three
  // spaces of indent, missing scripts as empty strings, forbidden as 0 and the field's own name.
  const QString json = Text(window->GetLogicalScript(field));
  EXPECT_EQ(json, QStringLiteral("{\n   \"blur_script\" : \"\",\n   \"button_up_script\" : \"\",\n   \"calc_script\" : "
                                 "\"\",\n   \"change_script\" : \"\",\n   \"check_desc\" : \"\",\n   \"check_script\" : "
                                 "\"value > 0\",\n   \"ds_name\" : \"\",\n   \"forbidden\" : 0,\n   \"name\" : \"AGE\",\n "
                                 "  \"valid_script\" : \"\"\n}\n"));
  struct Row {
    const char* json;
    int forbidden;
  };
  // The value is converted to an integer leniently: 1.9 is cut to 1, true gives 1, and text is
  // read up to its first non-digit, so "12ab" gives 12 and "yes" gives 0.
  for (const Row& row : {Row{"{\"forbidden\": \"1\"}", 1}, Row{"{\"forbidden\": 1}", 1}, Row{"{\"forbidden\": 1.9}", 1},
                         Row{"{\"forbidden\": true}", 1}, Row{"{\"forbidden\": \"yes\"}", 0},
                         Row{"{\"forbidden\": \"12ab\"}", 12}}) {
    window->SetLogicalScript(field, Wide(QString::fromLatin1(row.json)));
    EXPECT_EQ(window->dataSpec->FindScript(field)->forbidden, row.forbidden) << row.json;
  }
  // Stores a known script first, so that the inputs below can be seen to leave it alone.
  window->SetLogicalScript(field, Wide(QStringLiteral("{\"check_script\": \"keep\"}")));
  // An array, an empty object and text that can't be parsed are each ignored and do not clear the
  // stored script.
  for (const char* ignored : {"[1, 2]", "{}", "not json"})
    window->SetLogicalScript(field, Wide(QString::fromLatin1(ignored)));
  // An empty field name is ignored too; its script must not end up in the field above.
  window->SetLogicalScript(vl_widestring(), Wide(QStringLiteral("{\"check_script\": \"lost\"}")));
  EXPECT_EQ(Text(window->dataSpec->FindScript(field)->checkScript), QStringLiteral("keep"));
  // A field without a script gives empty text, not an object filled with default values.
  EXPECT_TRUE(window->GetLogicalScript(Wide(QStringLiteral("NONE"))).is_empty());
  EXPECT_TRUE(window->GetLogicalScript(vl_widestring()).is_empty());

  window->SetInitializeScript(Wide(QStringLiteral("init();")));
  EXPECT_EQ(Text(window->GetInitializeScript()), QStringLiteral("init();"));
  window->SetLogicalControlScript(Wide(QStringLiteral("control();")));
  EXPECT_EQ(Text(window->GetLogicalControlScript()), QStringLiteral("control();"));
}

TEST_F(CommandsTest, AlertShowsOnlyOnTheGuiThreadForAnInitialisedDocument) {
  // No document: posted, answered 0, shown when the window handles it.
  QString shown;
  // Call this before the step that opens the box. That step blocks in the box's own event loop,
  // where the timer then fires, notes the text and closes the box. If no message box is up at that
  // moment, shown stays as it was.
  auto watch = [&shown] {
    QTimer::singleShot(0, [&shown] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->text();
        // Presses Yes where the box has it and OK otherwise, so that the blocked call returns for
        // either set of buttons.
        box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->button(QMessageBox::Ok)->click();
      }
    });
  };
  // The 0 comes back at once without an answer from the user, since the box isn't shown until the
  // window handles the posted event.
  EXPECT_EQ(window->Alert(QStringLiteral("early"), QString(), 0, 1), 0);
  EXPECT_TRUE(shown.isEmpty());
  watch();
  QCoreApplication::sendPostedEvents(window.get());
  EXPECT_EQ(shown, QStringLiteral("early"));

  CRF_Document* document = OpenCurrent();
  ASSERT_NE(document, nullptr);
  shown.clear();
  // A current document that is still opening is treated like no document at all: the alert is
  // posted and answered with 0.
  document->ready = 0;
  EXPECT_EQ(window->Alert(QStringLiteral("opening"), QString(), 2, 2), 0);
  watch();
  QCoreApplication::sendPostedEvents(window.get());
  EXPECT_EQ(shown, QStringLiteral("opening"));

  document->ready = 1;
  shown.clear();
  // Here the watcher has to be ready before Alert itself, because the box opens inside that call
  // and holds it until a button is pressed.
  watch();
  EXPECT_EQ(window->Alert(QStringLiteral("now"), QString(), 2, 2), 4);  // Yes
  EXPECT_EQ(shown, QStringLiteral("now"));

  // From a worker: posted even with the document initialised.
  int answer = -1;
  std::unique_ptr<QThread> worker(QThread::create([&] { answer = window->Alert(QStringLiteral("worker"), QString(), 0, 3); }));
  shown.clear();
  worker->start();
  // This thread handles no events while it waits, so the worker can finish only if Alert doesn't
  // wait for the box. It also makes answer ready to be read.
  ASSERT_TRUE(worker->wait(10000));
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(shown.isEmpty());
  watch();
  // The worker's alert is shown here, on the GUI thread, when the window receives its posted
  // event.
  QCoreApplication::sendPostedEvents(window.get());
  EXPECT_EQ(shown, QStringLiteral("worker"));
}

}  // namespace
