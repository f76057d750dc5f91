// Rich-text fields of a form built here, driven through the document's
// widget handler: the host events and actions of clicks, the hit box, the
// frame's editor shown and hidden as the focus moves (a recording frame
// double), the fields that take no events, and the shared drawing.
#include <gtest/gtest.h>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/FileSelect/fs_module.h"
#include "reader/modules/FileSelect/tests/fs_test_support.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/RichText/rt_module.h"

// The table is indexed by module slot and must have RF_MODULE_COUNT entries in order: slots 0, 4,
// 13 and 14 are filled here and the rest stay null. File select is needed beside rich text because
// the rich-text handler draws through it.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, nullptr, nullptr, nullptr, CPFF_Module::Create, nullptr, nullptr, nullptr,
    nullptr,            nullptr, nullptr, nullptr, nullptr, CFS_Module::Create, CRTF_Module::Create, nullptr, nullptr};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

// The frame's rich-text editor as the view passes it on: "show <field>"
// and "hide".
class EditorView : public RecordingDocView {
 public:
  // Both calls go into one list, so a test can check their order as well as their number. The cast
  // needs a widget annotation.
  void ShowRichTextEditor(CRF_PageView*, CRF_Annot* annot) override {
    calls << QStringLiteral("show ") + Q(static_cast<CRF_Widget*>(annot)->GetFormField()->get_full_name());
  }
  void HideRichTextEditor() override { calls << QStringLiteral("hide"); }
  QStringList calls;
};

// The text is put between single quotes unescaped, so it must hold no quote or backslash.
std::string Log(const char* text) { return JS(std::string("app.log('") + text + "');"); }

// Opens a form with one field that has all five actions, one with none and one hidden, then puts a
// recording view in place of the document's view.
class RichTextTest : public FieldHandlerTest {
 protected:
  void SetUp() override {
    FieldHandlerTest::SetUp();
    // A fatal failure in the base only returns from the base, so it has to be asked for here
    // before going on.
    if (HasFatalFailure()) return;
    // rt1 at device (50, 52)-(250, 92), rt2 at (50, 112)-(250, 152).
    form.Field("/FT /Tx /Ff 33554432 /T (rt1) /Rect [50 700 250 740] /AA << /D " + Log("down") + " /E " +
               Log("enter") + " /X " + Log("exit") + " /Fo " + Log("focus") + " /Bl " + Log("blur") + " >>");
    // No /AA here: moving the focus onto rt2 logs nothing, and the focus test's count of two log
    // lines depends on that.
    form.Field("/FT /Tx /Ff 33554432 /T (rt2) /Rect [50 640 250 680]");
    // Annotation flag 2 is the PDF "Hidden" flag.
    form.Field("/FT /Tx /Ff 33554432 /F 2 /T (hidden) /Rect [50 580 250 620]");
    Open(form);
    if (HasFatalFailure()) return;
    auto editor = std::make_unique<EditorView>();
    editor->reader = reader.get();
    editor->document = document;
    editor->pageViews.append(pageView.get());
    editor->current = pageView.get();
    // The view is reachable from the page view, from the document and from its list, so all three
    // are redirected; one left alone would bypass the recorder.
    pageView->docView = editor.get();
    document->docView = editor.get();
    document->docViews = {editor.get()};
    // The raw pointer is taken before the move, which leaves `editor` empty.
    editorView = editor.get();
    view = std::move(editor);
  }
  QString Json(const char* name) { return document->GetInterForm()->GetFieldJson(Widget(name)->GetFormField()); }
  // The host events other than the script log, and the scripts' lines.
  QStringList Reported() {
    // The order of `host` is kept, so positions in the result show whether a script ran before or
    // after a report.
    QStringList out;
    for (const QString& event : host)
      if (event.startsWith(QStringLiteral("richText")) || event.startsWith(QStringLiteral("javascriptLog")))
        out << event;
    return out;
  }
  FillerForm form;
  // Not owned: `view` holds the object.
  EditorView* editorView = nullptr;
};

TEST_F(RichTextTest, ALeftPressReportsThenRunsTheMouseDownAction) {
  CRF_Widget* widget = Widget("rt1");
  ASSERT_NE(widget, nullptr);
  int x = 0, y = 0;
  Centre(widget, x, y);
  // The press goes through the widget handler rather than straight to the rich-text handler, so
  // the hand-over is tested too.
  EXPECT_TRUE(WidgetHandler()->OnLButtonDown(pageView.get(), widget, 0, x, y));
  EXPECT_EQ(document->GetCurrentAnnot(), widget);
  const QString json = Json("rt1");
  // Makes sure the JSON names the field before it is used as the expected text below.
  ASSERT_TRUE(json.contains(QStringLiteral("rt1"))) << json.toStdString();
  const QStringList reported = Reported();
  // The focus action first (the click gives the focus), then the report,
  // then the mouse-down action.
  ASSERT_GE(reported.size(), 3) << reported.join(QLatin1Char('\n')).toStdString();
  // Position 1 lies between the focus log at 0 and the mouse-down log at 2.
  EXPECT_EQ(reported.indexOf(QStringLiteral("richTextFieldClicked ") + json), 1) << reported.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(reported[0].contains(QStringLiteral("focus")));
  EXPECT_TRUE(reported[2].contains(QStringLiteral("down")));
  EXPECT_TRUE(WidgetHandler()->OnLButtonUp(pageView.get(), widget, 0, x, y));
}

TEST_F(RichTextTest, ARightPressReportsWithoutTheActionAndDoubleClicksReportTheirOwn) {
  CRF_Widget* widget = Widget("rt1");
  int x = 0, y = 0;
  Centre(widget, x, y);
  EXPECT_TRUE(WidgetHandler()->OnRButtonDown(pageView.get(), widget, 0, x, y));
  EXPECT_EQ(Events(QStringLiteral("richTextFieldClicked")), QStringList{QStringLiteral("richTextFieldClicked ") + Json("rt1")});
  for (const QString& line : Events(QStringLiteral("javascriptLog"))) EXPECT_FALSE(line.contains(QStringLiteral("down")));
  // Drops the click reported by the right press, so that the last check sees only what the double
  // clicks sent.
  host.clear();
  EXPECT_TRUE(WidgetHandler()->OnLButtonDblClk(pageView.get(), widget, 0, x, y));
  EXPECT_TRUE(WidgetHandler()->OnRButtonDblClk(pageView.get(), widget, 0, x, y));
  // One from the left button and one from the right.
  EXPECT_EQ(Events(QStringLiteral("richTextFieldDoubleClicked")).size(), 2);
  EXPECT_TRUE(Events(QStringLiteral("richTextFieldClicked")).isEmpty());
}

struct HitRow {
  int x, y;
  bool hits;
};

TEST_F(RichTextTest, TheHitBoxIsFivePixelsLargerOnEverySide) {
  // rt1 (50, 52)-(250, 92): the box (45, 47)-(255, 97), right and bottom exclusive.
  CRF_Widget* widget = Widget("rt1");
  // The rows come in pairs on either side of one edge, with the other coordinate held inside: 250
  // + 5 = 255 is the first x that misses on the right, 50 - 5 = 45 the last that hits on the left.
  for (const HitRow& row : {HitRow{254, 70, true}, HitRow{255, 70, false}, HitRow{150, 96, true},
                            HitRow{150, 97, false}, HitRow{45, 70, true}, HitRow{44, 70, false},
                            HitRow{150, 47, true}, HitRow{150, 46, false}})
    EXPECT_EQ(WidgetHandler()->HitTest(pageView.get(), widget, row.x, row.y), row.hits) << row.x << "," << row.y;
}

TEST_F(RichTextTest, MovingTheFocusHidesTheFirstEditorBeforeShowingTheSecond) {
  document->SetFocusAnnot(Widget("rt1"));
  EXPECT_EQ(document->toolActive, 1);
  document->SetFocusAnnot(Widget("rt2"));
  EXPECT_EQ(editorView->calls, (QStringList{QStringLiteral("show rt1"), QStringLiteral("hide"), QStringLiteral("show rt2")}));
  // Focus and blur ran on the first.
  const QStringList logs = Events(QStringLiteral("javascriptLog"));
  // One focus and one blur, both from rt1.
  ASSERT_EQ(logs.size(), 2);
  EXPECT_TRUE(logs[0].contains(QStringLiteral("focus")));
  EXPECT_TRUE(logs[1].contains(QStringLiteral("blur")));
  // A null annotation takes the focus away without giving it to another, so the last call must be
  // a hide.
  document->SetFocusAnnot(nullptr);
  EXPECT_EQ(editorView->calls.last(), QStringLiteral("hide"));
  EXPECT_EQ(document->toolActive, 0);
}

TEST_F(RichTextTest, EnterAndExitRunTheirActions) {
  CRF_Widget* widget = Widget("rt1");
  EXPECT_TRUE(WidgetHandler()->OnMouseEnter(pageView.get(), widget, 0));
  EXPECT_TRUE(WidgetHandler()->OnMouseExit(pageView.get(), widget, 0));
  const QStringList logs = Events(QStringLiteral("javascriptLog"));
  ASSERT_EQ(logs.size(), 2);
  EXPECT_TRUE(logs[0].contains(QStringLiteral("enter")));
  EXPECT_TRUE(logs[1].contains(QStringLiteral("exit")));
  EXPECT_TRUE(WidgetHandler()->OnMouseMove(pageView.get(), widget, 0, 100, 70));
  // value() gives a default instead of reading out of range, so a missing cursor fails the check
  // rather than crashing.
  EXPECT_EQ(system->cursors.value(system->cursors.size() - 1), 3);
  EXPECT_TRUE(WidgetHandler()->OnKeyDown(widget, 'a', 0, 0));
}

TEST_F(RichTextTest, HiddenWidgetsAndSignedRevisionsTakeNoEvents) {
  EXPECT_TRUE(WidgetHandler()->CanAnswer(Widget("rt1")));
  EXPECT_FALSE(WidgetHandler()->CanAnswer(Widget("hidden")));
  // A signed revision's copy: any signature entry marks it.
  document->signature = reinterpret_cast<IRF_SignatureEntry*>(&form);
  EXPECT_FALSE(WidgetHandler()->CanAnswer(Widget("rt1")));
  // The pointer is really the form's address, so it is taken out again before the fixture is torn
  // down.
  document->signature = nullptr;
}

TEST_F(RichTextTest, DrawingIsTheFileSelectDrawing) {
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(612, 792, VL_DIB_ARGB));
  vl_render_device device;
  ASSERT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
  // White, so that a multiplied tint appears as its own colour.
  bitmap.clear(0xFFFFFFFF);
  const vl_matrix matrix = pageView->GetPageMatrix();
  CRF_Widget* widget = Widget("rt2");
  reader->frozenFields.insert(QStringLiteral("rt2"));
  WidgetHandler()->OnDraw(pageView.get(), widget, &device, &matrix);
  // Frozen: the tint multiplied over white, no highlight.
  EXPECT_EQ(bitmap.get_pixel(150, 130) & 0xFFFFFF, 0xE5E5E5u);
  reader->frozenFields.clear();
  // Cleared again because the drawing blends with what is there: the frozen tint would darken the
  // second result.
  bitmap.clear(0xFFFFFFFF);
  WidgetHandler()->OnDraw(pageView.get(), widget, &device, &matrix);
  EXPECT_EQ(bitmap.get_pixel(150, 130) & 0xFFFFFF, 0xCCD7FFu);
}

TEST_F(RichTextTest, TheModuleFillsAndEmptiesItsSlot) {
  IRF_Module* module = reader->modules.value(QByteArray(RTF_MODULE_NAME), nullptr);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(dynamic_cast<CRTF_AnnotHandler*>(reader->richTextHandler), nullptr);
  vl_bytestring type;
  reader->richTextHandler->GetType(type);
  EXPECT_EQ(type, vl_bytestring::construct("RichText"));
  // The document goes first, while the handler of its widgets still exists; the pointer is then
  // nulled because the document is gone.
  reader->CloseDocument(document);
  document = nullptr;
  // Taken out of the map before the release, so the reader keeps no pointer to a deleted module.
  reader->modules.remove(QByteArray(RTF_MODULE_NAME));
  module->Release();
  EXPECT_EQ(reader->richTextHandler, nullptr);
}

}  // namespace
