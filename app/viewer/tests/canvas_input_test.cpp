// The canvas's input routing: tool first, then the current annotation's
// handler, then the handler of the annotation under the pointer; what
// nobody takes becomes panning, scrolling, zooming and page keys. Recording
// tools and handlers registered with a real reader answer from tables.
#include "app/viewer/tests/canvas_test_support.h"

#include <QtWidgets/private/qgesture_p.h>

#include <QCoreApplication>
#include <QGestureEvent>
#include <QInputMethodEvent>
#include <QPinchGesture>
#include <QTabletEvent>
#include <QTest>
#include <QTouchDevice>
#include <QWheelEvent>
#include <map>

#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "reader/framework/widgets/pickers/mw_picker_support.h"

namespace {

// What the recorders did, and what they answer ("tool LDown" -> true).
QStringList& Log() {
  // One list serves the tools, the annotation handlers and the reader, so a test can check the
  // order of calls across all three. It outlives each test, which is why SetUp empties it.
  static QStringList log;
  return log;
}
std::map<QString, bool>& Answers() {
  static std::map<QString, bool> answers;
  return answers;
}
bool Answer(const QString& call) {
  // Looks the call up without inserting. With operator[] each unknown call would leave a false
  // entry behind, and the square handler's CanAnswer and HitTest act on the mere presence of an
  // entry.
  auto it = Answers().find(call);
  // A call with no entry is refused, so an empty table makes the recorders let everything pass on
  // to the next candidate.
  return it != Answers().end() && it->second;
}
bool Record(const QString& call) {
  // Logged before the answer is looked up, so refused calls show in the log too. The same string
  // is the key into the answers, so a table entry must match the logged text exactly, for example
  // "tool Char 61 1 0".
  Log() << call;
  return Answer(call);
}

// The last pointer record a tool saw through its page view's document view.
RF_PointerFlags g_seenFlags;

// Each input hook turns its call into one line of text, logs it and returns whatever the test's
// table says for that line. Pointer lines name the page but leave out the coordinates and flags.
class RecordingTool : public IRF_ToolHandler {
 public:
  // Keeps the pointer, not a copy, so the name must outlive the tool. The fixture passes string
  // literals.
  explicit RecordingTool(const char* toolName) : name(toolName) {}
  void GetName(vl_bytestring& out) override { out = vl_bytestring(name); }
  bool OnLButtonDown(CRF_PageView* pv, uint32_t flags, int, int) override { return Down("LDown", pv, flags); }
  bool OnLButtonUp(CRF_PageView* pv, uint32_t flags, int, int) override { return Down("LUp", pv, flags); }
  bool OnRButtonDown(CRF_PageView* pv, uint32_t flags, int, int) override { return Down("RDown", pv, flags); }
  bool OnRButtonUp(CRF_PageView* pv, uint32_t flags, int, int) override { return Down("RUp", pv, flags); }
  bool OnMouseMove(CRF_PageView* pv, uint32_t flags, int, int) override { return Down("Move", pv, flags); }
  bool OnMouseWheel(CRF_PageView*, uint32_t, int delta, int, int) override {
    return Record(QStringLiteral("tool Wheel %1").arg(delta));
  }
  bool OnChar(uint32_t code, uint32_t repeat, uint32_t flags) override {
    // The code is written in hex without a prefix, the repeat count and flags in decimal: Ctrl+C
    // gives "tool Char 43 1 2".
    return Record(QStringLiteral("tool Char %1 %2 %3").arg(code, 0, 16).arg(repeat).arg(flags));
  }
  bool OnKeyDown(uint32_t key, uint32_t, uint32_t flags) override {
    // Unlike OnChar, this line leaves the repeat count out, so it has two numbers rather than
    // three.
    return Record(QStringLiteral("tool KeyDown %1 %2").arg(key, 0, 16).arg(flags));
  }

 private:
  bool Down(const char* what, CRF_PageView* pv, uint32_t) {
    // Copied while the call is running, because the view holds the record only for that long; the
    // pen test finds the default pressure there again afterwards. Without a page view or document
    // view the earlier copy stays.
    if (pv && pv->GetDocView()) g_seenFlags = pv->GetDocView()->pointerFlags;
    // A call without a page view is logged as page -1, which cannot be mistaken for a real index.
    return Record(QStringLiteral("tool %1 page %2").arg(what).arg(pv ? pv->GetPageIndex() : -1));
  }
  const char* name;
};

// Names annotations by their rectangle's left edge: A at 100, B at 300.
QString NameOf(CRF_Annot* annot) {
  vl_float_rect r;
  annot->GetRect(r);
  // The cut at 250 lies between the two left edges. Only the squares' handler asks for names, so
  // the form fields, whose left edges are 100 and 320, do not get mixed up with A and B.
  return r.left < 250 ? QStringLiteral("A") : QStringLiteral("B");
}

// Does for annotations what RecordingTool does for tools, with the annotation's letter in front of
// each line, as in "A LDown". It selects and focuses nothing itself, so any change of the current
// annotation that a test sees comes from elsewhere.
class RecordingSquareHandler : public IRF_AnnotHandler {
 public:
  void GetType(vl_bytestring& type) override { type = vl_bytestring("Square"); }
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override { return new CRF_Annot(annot, list); }
  // Any "no answer A" entry makes A refuse, whatever value it holds, since only the presence of
  // the key is tested.
  bool CanAnswer(CRF_Annot* a) override { return !Answers().count("no answer " + NameOf(a)); }
  // The annotation's device box; a test can force the answer.
  void GetViewBBox(vl_rect& box, CRF_PageView* pv, CRF_Annot* a) override {
    vl_float_rect r;
    a->GetRect(r);
    box = pv->PageToDeviceRect(r);
  }
  bool HitTest(CRF_PageView* pv, CRF_Annot* a, int x, int y) override {
    // An entry such as "B HitTest" replaces the geometric test in either direction. That lets a
    // test press at a point inside A and still have B claim it.
    auto forced = Answers().find(NameOf(a) + " HitTest");
    if (forced != Answers().end()) return forced->second;
    vl_rect box;
    GetViewBBox(box, pv, a);
    // Half-open: a point on the left or top edge is a hit, one on the right or bottom edge is not.
    return box.left <= x && x < box.right && box.top <= y && y < box.bottom;
  }
  bool OnLButtonDown(CRF_PageView*, CRF_Annot* a, uint32_t, int, int) override { return Record(NameOf(a) + " LDown"); }
  bool OnLButtonUp(CRF_PageView*, CRF_Annot* a, uint32_t, int, int) override { return Record(NameOf(a) + " LUp"); }
  bool OnRButtonDown(CRF_PageView*, CRF_Annot* a, uint32_t, int, int) override { return Record(NameOf(a) + " RDown"); }
  bool OnRButtonUp(CRF_PageView*, CRF_Annot* a, uint32_t, int, int) override { return Record(NameOf(a) + " RUp"); }
  bool OnChar(CRF_Annot* a, uint32_t code, uint32_t repeat, uint32_t flags) override {
    return Record(QStringLiteral("%1 Char %2 %3 %4").arg(NameOf(a)).arg(code, 0, 16).arg(repeat).arg(flags));
  }
  bool OnKeyDown(CRF_Annot* a, uint32_t key, uint32_t, uint32_t flags) override {
    return Record(QStringLiteral("%1 KeyDown %2 %3").arg(NameOf(a)).arg(key, 0, 16).arg(flags));
  }
};

// Cursor kinds set through the reader.
class CursorSystemHandler : public IRF_SystemHandler {
 public:
  // Apart from SetCursor the methods are inert stubs: no menu appears, no timer is started and the
  // coordinate conversions leave their arguments as they are.
  CRF_Reader* GetWidget() override { return nullptr; }
  void Invalidate(QWidget*, int, int, int, int) override {}
  vl_widestring GetClipboardText(QWidget*) override { return {}; }
  int SetClipboardText(QWidget*, const vl_widestring&) override { return 0; }
  void ClientToScreen(QWidget*, int&, int&) override {}
  void ScreenToClient(QWidget*, int&, int&) override {}
  // Keeps the whole sequence rather than the last kind, so a test can also check that no cursor
  // was set at all.
  void SetCursor(int kind) override { cursors << kind; }
  int ShowCursor(bool) override { return 0; }
  int Beep(int) override { return 0; }
  RF_PopupMenu* CreatePopupMenu() override { return nullptr; }
  bool AppendMenuItem(RF_PopupMenu*, int32_t, const vl_widestring&) override { return false; }
  bool EnableMenuItem(RF_PopupMenu*, int32_t, bool) override { return false; }
  int32_t TrackPopupMenu(RF_PopupMenu*, int, int, QWidget*) override { return 0; }
  void DestroyMenu(RF_PopupMenu*) override {}
  int32_t SetTimer(int32_t, RF_TimerCallback) override { return 0; }
  void KillTimer(int32_t) override {}
  RF_SystemTime GetLocalTime() override { return {}; }
  QList<int> cursors;
};

// A reader that records the keyboard's window calls.
class KeyReader : public RecordingReader {
 public:
  // Reports 1 without writing anything; the log line is the only effect.
  int SaveCurrentDocument() override {
    Log() << QStringLiteral("SaveCurrentDocument");
    return 1;
  }
  // Logs the request but leaves the reader's fullScreen field alone. A test that needs full screen
  // on has to set that field itself.
  void SetFullScreen(bool on) override { Log() << QStringLiteral("SetFullScreen %1").arg(on ? 1 : 0); }
};

// Two squares on page 0 (A [100 300 200 400], B [300 300 400 400]), two
// text fields t1 [100 600 200 620] and t2 [100 550 200 570] and an unsigned
// signature field [320 650 500 700] on page 0; page 1 plain.
std::string InputPdf() {
  TestPdf pdf;
  // Numbers are reserved up front because these objects refer to one another in circles: a page
  // names its annotations and each annotation names its page. Their contents are set at the end,
  // once all the numbers are known.
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int acroform = pdf.Reserve();
  const int page0 = pdf.Reserve();
  const int page1 = pdf.Reserve();
  const std::string p = std::to_string(page0);
  // /F 4 sets only the print flag, so the annotation is neither hidden nor read-only.
  const int a = pdf.Add("<< /Type /Annot /Subtype /Square /F 4 /P " + p + " 0 R /Rect [100 300 200 400] >>");
  const int b = pdf.Add("<< /Type /Annot /Subtype /Square /F 4 /P " + p + " 0 R /Rect [300 300 400 400] >>");
  // Field and widget are merged in one dictionary, so the same object is listed both in the page's
  // /Annots and in the form's /Fields. The /Helv named in /DA is found through the form's /DR.
  const int t1 = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t1) /F 4 /P " + p +
                         " 0 R /Rect [100 600 200 620] /DA (/Helv 10 Tf 0 g) >>");
  const int t2 = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t2) /F 4 /P " + p +
                         " 0 R /Rect [100 550 200 570] /DA (/Helv 10 Tf 0 g) >>");
  // There is no /V entry, which is what leaves the signature field unsigned.
  const int sig = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /F 4 /P " + p +
                          " 0 R /Rect [320 650 500 700] >>");
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  auto ref = [](int n) { return std::to_string(n) + " 0 R "; };
  // The signature field comes last in /Annots although it is highest on the page. The Tab tests
  // expect it first, so they would notice a walk that simply followed this array.
  pdf.Set(page0, "<< /Type /Page /Parent " + ref(root) + "/MediaBox [0 0 612 792] /Annots [" + ref(a) + ref(b) +
                     ref(t1) + ref(t2) + ref(sig) + "] >>");
  pdf.Set(page1, "<< /Type /Page /Parent " + ref(root) + "/MediaBox [0 0 612 792] >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + ref(root) + "/AcroForm " + ref(acroform) + ">>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + ref(page0) + ref(page1) + "] /Count 2 >>");
  pdf.Set(acroform, "<< /Fields [" + ref(t1) + ref(t2) + ref(sig) + "] /DR << /Font << /Helv " + ref(font) +
                        ">> >> /DA (/Helv 0 Tf 0 g) >>");
  return pdf.Build(catalog);
}

void SetState(QGesture* gesture, Qt::GestureState state) {
  // QGesture offers no public way to set its state, so this writes to the private object. It
  // depends on the Qt private header included above and must match the Qt version the tests are
  // built with.
  static_cast<QGesturePrivate*>(QObjectPrivate::get(gesture))->state = state;
}

class CanvasInputTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // The log, the answers and the seen flags are shared by the whole program, so whatever an
    // earlier test left is dropped here before anything new is recorded.
    Log().clear();
    Answers().clear();
    g_seenFlags = RF_PointerFlags();
    // Factories rather than objects, since each document has its own table of tool handlers.
    // UseTool later looks the tool up under the same name.
    FakeTable().extraTools.insert("tool_record",
                                  [](CRF_Document*) -> IRF_ToolHandler* { return new RecordingTool("tool_record"); });
    FakeTable().extraTools.insert("tool_ink",
                                  [](CRF_Document*) -> IRF_ToolHandler* { return new RecordingTool("tool_ink"); });
    FakeTable().extraAnnots.insert("Square",
                                   [](CRF_Document*) -> IRF_AnnotHandler* { return new RecordingSquareHandler; });
    // The reader pointer owns this object and keyReader is only a typed alias. Resetting deletes
    // the reader held before, so the frame has to be pointed at the new one before a canvas is
    // attached.
    keyReader = new KeyReader;
    reader.reset(keyReader);
    frame.reader = reader.get();
    cursors = new CursorSystemHandler;
    reader->SetSystemHandler(cursors);
  }
  // The canvas at zoom 1 over the input form, page 0 at the top.
  VellumPDFView* OpenInput(int width = 900, int height = 1100) {
    // A document that does not open gives a null view, so callers check the result with ASSERT_NE
    // before they go on.
    if (!Open(InputPdf())) return nullptr;
    VellumPDFView* view = Attach(document, width, height);
    view->SetZoom(1.0f);
    view->GoToPage(0);
    (void)Grab(view);
    // Annot() searches this list, so it works only after OpenInput. The pointer belongs to the
    // document open at this moment and must not be used once that one is closed.
    list = document->GetPageAnnotList(0);
    list->LoadAnnots();
    return view;
  }
  CRF_Annot* Annot(float left, float bottom) {
    for (CRF_Annot* annot : list->GetAnnots()) {
      vl_float_rect r;
      annot->GetRect(r);
      // Both edges are needed: A, t1 and t2 all have their left edge at 100. Comparing floats
      // exactly works because the rectangles are whole numbers. Without a match the result is
      // null.
      if (r.left == left && r.bottom == bottom) return annot;
    }
    return nullptr;
  }
  // The device point of a page-0 point.
  QPoint At(VellumPDFView* view, float x, float y) {
    int dx = 0, dy = 0;
    // Depends on the current zoom and scroll position, so a point must be worked out again after
    // either changes.
    view->GetPageView(0)->PageToDevicePoint(x, y, dx, dy);
    return QPoint(dx, dy);
  }
  void UseTool(const char* name) {
    // A name that is not registered sets a null tool instead of failing; the sign of a mistyped
    // name is that the "tool ..." lines are missing from the log.
    document->SetCurrentToolHandler(document->toolHandlers.value(QByteArray(name), nullptr));
  }

  KeyReader* keyReader = nullptr;
  CursorSystemHandler* cursors = nullptr;
  CRF_PageAnnotList* list = nullptr;
};

// Each row presses at the same point inside A while B is the current annotation. What differs is
// who answers true and whether the keep flag is set, so the log shows how far the press travelled.
TEST_F(CanvasInputTest, LeftPressGoesToolThenCurrentThenUnderThePoint) {
  struct Row {
    const char* name;
    std::map<QString, bool> answers;
    bool keep;
    // Compared as a whole, so an extra call fails the row as well as a missing one.
    QStringList log;
    const char* currentAfter;  // "A", "B" or ""
    bool panning;
  };
  // In the second row B is asked although the point lies in A, because its hit test is forced, and
  // A is then never called. In the third row B's real hit test fails, so B has no line in the log.
  // In the last row A refuses through CanAnswer, so it is not logged either.
  const Row rows[] = {
      {"the tool takes it", {{"tool LDown page 0", true}}, false, {"tool LDown page 0"}, "B", false},
      {"the current annotation takes it",
       {{"B HitTest", true}, {"B LDown", true}},
       false,
       {"tool LDown page 0", "B LDown"},
       "B",
       false},
      {"the annotation under the point takes it",
       {{"A LDown", true}},
       false,
       {"tool LDown page 0", "A LDown"},
       "",
       false},
      {"the keep flag keeps the current one",
       {{"A LDown", true}},
       true,
       {"tool LDown page 0", "A LDown"},
       "B",
       false},
      {"nobody takes it: panning", {{"no answer A", true}}, false, {"tool LDown page 0"}, "", true},
  };
  VellumPDFView* view = OpenInput();
  ASSERT_NE(view, nullptr);
  UseTool("tool_record");
  CRF_Annot* a = Annot(100, 300);
  CRF_Annot* b = Annot(300, 300);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (const Row& row : rows) {
    // Selected anew for each row, as the row before may have released B.
    document->SelectAnnot(b);
    ASSERT_EQ(document->GetCurrentAnnot(), b) << row.name;
    // Replaces the whole table, so no answer from the previous row carries over.
    Answers() = row.answers;
    reader->keepCurrentAnnot = row.keep ? 1 : 0;
    Log().clear();
    RF_PointerFlags flags;
    // True in the last row too: starting to pan counts as taking the press.
    EXPECT_TRUE(view->PointerDown(Qt::LeftButton, &flags, At(view, 150, 350)));
    EXPECT_EQ(Log(), row.log) << row.name << ": " << Log().join('|').toStdString();
    // An empty name stands for no current annotation. A does not become current by taking the
    // press, since its recorder only answers.
    CRF_Annot* expected = QString(row.currentAfter) == "A" ? a : QString(row.currentAfter) == "B" ? b : nullptr;
    EXPECT_EQ(document->GetCurrentAnnot(), expected) << row.name;
    EXPECT_EQ(view->IsPanning(), row.panning) << row.name;
    RF_PointerFlags up;
    // The release ends any panning, so the next row starts from an idle canvas.
    view->PointerUp(Qt::LeftButton, &up, At(view, 150, 350));
    EXPECT_FALSE(view->IsPanning());
  }
  // Without a document: false.
  VellumPDFView empty;
  RF_PointerFlags flags;
  EXPECT_FALSE(empty.PointerDown(Qt::LeftButton, &flags, QPoint(1, 1)));
}

// The canvas is 400 high and the page 792 at zoom 1, so there is room to scroll and a drag has a
// visible effect.
TEST_F(CanvasInputTest, PressOnEmptyAreaReleasesUnlessKeptAndPansWithTheClosedHand) {
  VellumPDFView* view = OpenInput(500, 400);
  ASSERT_NE(view, nullptr);
  CRF_Annot* b = Annot(300, 300);
  for (int keep : {0, 1}) {
    reader->keepCurrentAnnot = keep;
    document->SelectAnnot(b);
    // Back to the top, because the test point lies only 42 points below the page's upper edge.
    view->GoToPage(0);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, At(view, 50, 750));
    // Without the keep flag the press on bare page drops B; with it B stays. Panning starts in
    // both cases.
    EXPECT_EQ(document->GetCurrentAnnot(), keep ? b : nullptr) << keep;
    EXPECT_TRUE(view->IsPanning());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, At(view, 50, 750));
  }
  // Dragging with no tool and no current annotation: the view follows the
  // pointer and the cursor is the closed hand (2); after the release, the
  // open hand (1) or the arrow (0) again.
  document->SelectAnnot(nullptr);
  // Away from the top, so that dragging downwards has somewhere to scroll to.
  view->SetVerticalScrollPosition(200);
  int x = 0, y = 0;
  view->GetScrollPosition(x, y);
  ASSERT_EQ(y, 200);
  const QPoint start(250, 200);
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
  // Emptied after the press, so that what follows was set by the move alone.
  cursors->cursors.clear();
  // Built by hand so that the left button is among the held buttons while no button is named as
  // the cause, as in a real drag.
  QMouseEvent move(QEvent::MouseMove, start + QPoint(0, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &move);
  view->GetScrollPosition(x, y);
  // The content follows the pointer: 30 pixels down brings the position from 200 to 200 - 30 =
  // 170.
  EXPECT_EQ(y, 170);
  // value() yields 0 when the list is empty, so a missing cursor call fails the comparison instead
  // of reading out of range.
  EXPECT_EQ(cursors->cursors.value(cursors->cursors.size() - 1), 2);
  cursors->cursors.clear();
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 30));
  EXPECT_FALSE(view->IsPanning());
  ASSERT_FALSE(cursors->cursors.isEmpty());
  EXPECT_NE(cursors->cursors.last(), 2);
  // With a tool there is no hand.
  UseTool("tool_record");
  cursors->cursors.clear();
  // No button is held here: this is plain hovering, which must not set a cursor kind either.
  QMouseEvent over(QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &over);
  EXPECT_TRUE(cursors->cursors.isEmpty());
}

TEST_F(CanvasInputTest, PointerCaptureSendsEverythingToThePressedPageView) {
  // Tall enough for both pages at zoom 0.5, where each is about 396 pixels high, so one drag can
  // run from page 0 onto page 1.
  VellumPDFView* view = OpenInput(500, 2400);
  ASSERT_NE(view, nullptr);
  view->SetZoom(0.5f);
  view->GoToPage(0);
  (void)Grab(view);
  UseTool("tool_record");
  // The rest depends on page 1 being on view; otherwise the moves below would prove nothing.
  ASSERT_TRUE(view->pageViews[1]->visible);
  vl_rect page1;
  view->GetPageDeviceRect(page1, 1);
  const QPoint onPage1((page1.left + page1.right) / 2, (page1.top + page1.bottom) / 2);
  RF_PointerFlags flags;
  view->PointerDown(Qt::LeftButton, &flags, At(view, 300, 700));
  // Set by hand once the press has settled on page 0. From here on the page view that got the
  // press counts, not the one under the pointer.
  document->pointerCapture = 1;
  Log().clear();
  view->PointerMove(&flags, onPage1);
  view->PointerUp(Qt::LeftButton, &flags, onPage1);
  // Both events happen over page 1 and are still reported for page 0.
  EXPECT_EQ(Log(), QStringList({"tool Move page 0", "tool LUp page 0"}));
  document->pointerCapture = 0;
  Log().clear();
  view->PointerDown(Qt::LeftButton, &flags, onPage1);
  // With the capture off, the page is again chosen by position. Only the first entry matters, as
  // the press may travel on after the tool.
  EXPECT_EQ(Log().value(0), QStringLiteral("tool LDown page 1"));
}

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;
  // An empty list means that the key must not reach the annotation at all.
  QStringList log;
};

TEST_F(CanvasInputTest, KeysReachTheCurrentAnnotationOnlyInTheNamedCombinations) {
  VellumPDFView* view = OpenInput();
  ASSERT_NE(view, nullptr);
  CRF_Annot* a = Annot(100, 300);
  document->SelectAnnot(a);
  // The codes are hex. With Ctrl the key itself is sent (43) and not the control character in the
  // text, while plain typing sends the text, so "ab" gives 61 and 62. Return arrives as its Qt key
  // code 1000004, and Left, which has no text, comes as a KeyDown. The last number is the flags: 2
  // with Ctrl and 16 for the keypad.
  const KeyCase cases[] = {
      {"control c", Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), {"A Char 43 1 2"}},
      {"alt c", Qt::Key_C, Qt::AltModifier, QStringLiteral("c"), {}},
      {"control shift c", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("C"), {}},
      {"shift keypad 5", Qt::Key_5, Qt::ShiftModifier | Qt::KeypadModifier, QStringLiteral("5"), {}},
      {"two characters", Qt::Key_A, Qt::NoModifier, QStringLiteral("ab"),
       {"A Char 61 1 0", "A Char 62 1 0"}},
      {"keypad digit", Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"), {"A Char 35 1 16"}},
      {"left", Qt::Key_Left, Qt::NoModifier, QString(), {"A KeyDown 1000012 0"}},
      {"return", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), {"A Char 1000004 1 0"}},
  };
  for (const KeyCase& c : cases) {
    Log().clear();
    // Built by hand because each case fixes its own text, such as two characters from one key
    // press.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
    QCoreApplication::sendEvent(view, &press);
    EXPECT_EQ(Log(), c.log) << c.name;
  }
  // The tool taking a character keeps it from the annotation.
  UseTool("tool_record");
  document->SelectAnnot(a);
  Answers()["tool Char 61 1 0"] = true;
  Log().clear();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(view, &press);
  // A single entry: had the annotation been asked as well, an "A Char 61 1 0" would follow.
  EXPECT_EQ(Log(), QStringList{"tool Char 61 1 0"});

  // Without a current annotation the tool gets its chords (Ctrl+C of the
  // Select tool) before the canvas's keys; one it leaves, and a chord that
  // is no editing one, go on to the canvas.
  document->SelectAnnot(nullptr);
  ASSERT_EQ(document->GetCurrentAnnot(), nullptr);
  Answers()["tool Char 43 1 2"] = true;
  Log().clear();
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Log(), QStringList{"tool Char 43 1 2"});
  Log().clear();
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  // The tool has no answer for Ctrl+Z and so declines it. The log then holds just the offer,
  // because what the canvas does next with the key is not recorded.
  EXPECT_EQ(Log(), QStringList{"tool Char 5a 1 2"});
  Log().clear();
  QTest::keyClick(view, Qt::Key_C);
  // A plain C must not be passed off as the Ctrl+C chord. Other entries are allowed here.
  EXPECT_FALSE(Log().contains(QStringLiteral("tool Char 43 1 2")));
}

TEST_F(CanvasInputTest, KeyMapWithoutACurrentAnnotation) {
  // The height of 400 is also the distance expected for Page Down and Space.
  VellumPDFView* view = OpenInput(500, 400);
  ASSERT_NE(view, nullptr);
  struct Row {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    int scrollDelta;  // expected change of the vertical position; -1: to the bottom
    float zoom;       // expected zoom afterwards (0: unchanged)
    QStringList log;
  };
  // Each row starts at zoom 1 and position 100, so Page Down should go from 100 to 500. F11 logs
  // "SetFullScreen 1" because the reader's fullScreen field is not set at this stage.
  const Row rows[] = {
      {"down", Qt::Key_Down, Qt::NoModifier, QString(), 20, 0, {}},
      {"page down", Qt::Key_PageDown, Qt::NoModifier, QString(), 400, 0, {}},
      {"space", Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), 400, 0, {}},
      {"end", Qt::Key_End, Qt::NoModifier, QString(), -1, 0, {}},
      {"plus", Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"), 0, 1.25f, {}},
      {"minus", Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"), 0, 0.75f, {}},
      {"control s", Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"), 0, 0, {"SaveCurrentDocument"}},
      {"control shift s", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, QString(), 0, 0, {}},
      {"f11", Qt::Key_F11, Qt::NoModifier, QString(), 0, 0, {"SetFullScreen 1"}},
      {"escape outside full screen", Qt::Key_Escape, Qt::NoModifier, QString(), 0, 0, {}},
  };
  for (const Row& row : rows) {
    view->SetZoom(1.0f);
    view->SetVerticalScrollPosition(100);
    int x = 0, before = 0, after = 0;
    view->GetScrollPosition(x, before);
    Log().clear();
    QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers, row.text);
    QCoreApplication::sendEvent(view, &press);
    view->GetScrollPosition(x, after);
    // Tested before the zoom, since the End row has zoom 0 as well and would otherwise be compared
    // with a delta of -1.
    if (row.scrollDelta == -1) {
      // The lowest position is the content height less the 400 pixels on view.
      EXPECT_EQ(after, view->GetViewer()->GetLayout()->GetContentHeight() - 400) << row.name;
    } else if (row.zoom == 0) {
      // Rows with delta 0 pass here too, which checks that saving and full screen keys do not
      // scroll.
      EXPECT_EQ(after - before, row.scrollDelta) << row.name;
    } else {
      // Zooming may also move the scroll position, so in these rows only the zoom is compared.
      EXPECT_NEAR(view->GetZoom(), row.zoom, 1e-5) << row.name;
    }
    EXPECT_EQ(Log(), row.log) << row.name;
  }
  // Set directly, because the recording SetFullScreen does not change it. The same Escape that did
  // nothing in the table now has to leave full screen.
  reader->fullScreen = 1;
  Log().clear();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &escape);
  EXPECT_EQ(Log(), QStringList{"SetFullScreen 0"});
}

TEST_F(CanvasInputTest, TabWalksTheFormInTabOrder) {
  VellumPDFView* view = OpenInput();
  ASSERT_NE(view, nullptr);
  // Tab order runs down the page: the signature field, t1, t2.
  CRF_Annot* sig = Annot(320, 650);
  CRF_Annot* t1 = Annot(100, 600);
  CRF_Annot* t2 = Annot(100, 550);
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  // Nothing is focused yet, so Tab enters the form at its first field.
  QCoreApplication::sendEvent(view, &tab);
  EXPECT_EQ(document->GetCurrentAnnot(), sig);
  EXPECT_TRUE(sig->focused);
  QCoreApplication::sendEvent(view, &tab);
  EXPECT_EQ(document->GetCurrentAnnot(), t1);
  EXPECT_TRUE(t1->focused);
  // Dropping the focus makes Shift+Tab start from the end of the order: it lands on t2, not on the
  // field before t1.
  document->SetFocusAnnot(nullptr);
  QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  QCoreApplication::sendEvent(view, &backtab);
  EXPECT_EQ(document->GetCurrentAnnot(), t2);
  // A selected, unfocused annotation: nothing moves.
  CRF_Annot* a = Annot(100, 300);
  document->SelectAnnot(a);
  QCoreApplication::sendEvent(view, &tab);
  EXPECT_EQ(document->GetCurrentAnnot(), a);
  // Without a document the key is taken and nothing happens.
  VellumPDFView empty;
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  // sendEvent returns what the canvas's event handling returned, so true means that the key was
  // consumed.
  EXPECT_TRUE(QCoreApplication::sendEvent(&empty, &again));
}

// The pickers' Tab and Return, as the programs install them: the jump waits
// until the picker's key is handled, then goes to the next (or previous)
// field in tab order, or to the field named as the "TAB" target; nothing
// happens when the document is gone meanwhile.
TEST_F(CanvasInputTest, PickerKeysMoveToTheNextFieldOnceThePickerHasClosed) {
  VellumPDFView* view = OpenInput();
  ASSERT_NE(view, nullptr);
  // The pickers know only this interface; the test calls it directly in place of an open picker.
  IMW_FieldNavigator* navigator = MW_FormFieldNavigator();
  ASSERT_NE(navigator, nullptr);
  CRF_Annot* sig = Annot(320, 650);
  CRF_Annot* t1 = Annot(100, 600);
  CRF_Annot* t2 = Annot(100, 550);
  ASSERT_TRUE(sig && t1 && t2);
  document->GotoAnnot(t1);
  ASSERT_EQ(document->GetCurrentAnnot(), t1);

  // The order is signature field, t1, t2, and it is closed to a ring: Tab from t2 goes to the
  // signature field and Shift+Tab from there back to t2.
  const struct {
    const char* what;
    CRF_Annot* from;
    bool previous;
    CRF_Annot* to;
  } tabs[] = {{"Tab", t1, false, t2}, {"Shift+Tab", t2, true, t1}, {"Tab wraps round", t2, false, sig},
              {"Shift+Tab wraps round", sig, true, t2}};
  for (const auto& tab : tabs) {
    SCOPED_TRACE(tab.what);
    document->GotoAnnot(tab.from);
    navigator->JumpToTabWidget(tab.from, tab.previous);
    // The jump is only queued at this point. Moving at once would take the focus away while the
    // picker is still handling its key.
    EXPECT_EQ(document->GetCurrentAnnot(), tab.from) << "moved before the picker closed";
    // Runs the queued jump.
    QCoreApplication::processEvents();
    EXPECT_EQ(document->GetCurrentAnnot(), tab.to);
  }

  // Return goes to the "TAB" target when the field names one, else stays.
  // (With a field still focused the document clicks the target instead,
  // which only the form filler answers, and none is loaded here.)
  auto* w1 = dynamic_cast<CRF_Widget*>(t1);
  ASSERT_NE(w1, nullptr);
  document->SetFocusAnnot(nullptr);
  navigator->GotoTabTarget(t1);
  QCoreApplication::processEvents();
  // Clearing the focus left no current annotation, and without a target the jump leaves it that
  // way.
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  // The target is given by field name, the /T entry in the form.
  w1->SetTabTarget(vl_widestring(u"t2"));
  navigator->GotoTabTarget(t1);
  QCoreApplication::processEvents();
  EXPECT_EQ(document->GetCurrentAnnot(), t2);

  // The document closes before the jump runs: it is dropped.
  document->GotoAnnot(t1);
  // Both kinds of jump are left waiting, each holding a field of the document that is about to go.
  navigator->JumpToTabWidget(t1, false);
  navigator->GotoTabTarget(t1);
  // The canvases go before the document they show, and the fixture's pointer is cleared so that
  // nothing later uses the closed document.
  canvases.clear();
  reader->CloseDocument(document);
  document = nullptr;
  // The queued jumps run now, with t1 already gone. There is nothing to compare: the check is that
  // they end without touching it.
  QCoreApplication::processEvents();
}

// Signing is recorded; the record says whether the field is signed.
struct FakeSignature : IRF_SignatureEntry {
  pdf_object_dictionary* GetFieldDict() override { return nullptr; }
  bool IsVerified() override { return false; }
  int GetVerifyStatus() override { return 0; }
  // Set for each row and read back by the isSigned hook.
  bool signedValue = false;
};
// Lives as long as the program, so the address that findSignature hands out stays valid.
FakeSignature g_signature;

TEST_F(CanvasInputTest, ReturnOnAFocusedUnsignedSignatureFieldSignsIt) {
  VellumPDFView* view = OpenInput();
  ASSERT_NE(view, nullptr);
  VellumModuleCalls calls;
  // Returns the same record for whatever annotation is asked about, the text field included. The
  // text widget row therefore shows that the canvas goes by the kind of field and not by finding
  // an unsigned record.
  calls.findSignature = [](CRF_Reader*, CRF_Annot*) -> IRF_SignatureEntry* { return &g_signature; };
  calls.isSigned = [](IRF_SignatureEntry* entry) { return static_cast<FakeSignature*>(entry)->signedValue; };
  calls.signField = [](CRF_Reader*, CRF_PageView*, IRF_SignatureEntry*) {
    Log() << QStringLiteral("SignField");
    return 1;
  };
  VellumSetModuleCalls(calls);
  // With a recording tool in place, a Return that is passed on leaves a trace. The empty log of
  // the signed row thus means that the key neither signs nor reaches the tool.
  UseTool("tool_record");
  CRF_Annot* sig = Annot(320, 650);
  CRF_Annot* t1 = Annot(100, 600);
  ASSERT_NE(sig, nullptr);
  struct Row {
    const char* name;
    CRF_Annot* annot;
    bool signedValue;
    QStringList log;
  } rows[] = {{"unsigned", sig, false, {"SignField"}},
              {"signed", sig, true, {}},
              {"text widget", t1, false, {"tool Char 1000004 1 0"}}};
  for (const Row& row : rows) {
    // Focusing also makes the annotation current, which the next line confirms.
    document->SetFocusAnnot(row.annot);
    ASSERT_EQ(document->GetCurrentAnnot(), row.annot) << row.name;
    g_signature.signedValue = row.signedValue;
    Log().clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(view, &press);
    EXPECT_EQ(Log(), row.log) << row.name;
  }
}

TEST_F(CanvasInputTest, WheelZoomsWithControlScrollsANotchAndIgnoresShortContent) {
  VellumPDFView* view = OpenInput(500, 400);
  ASSERT_NE(view, nullptr);
  UseTool("tool_record");
  auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
    // The turn is given as an angle delta, where 120 is one notch of a usual wheel; the pixel
    // delta is left empty.
    QWheelEvent event(QPointF(250, 200), view->mapToGlobal(QPoint(250, 200)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
  };
  view->SetVerticalScrollPosition(300);
  int x = 0, y = 0;
  Log().clear();
  wheel(120, Qt::ControlModifier);
  EXPECT_NEAR(view->GetZoom(), 1.25f, 1e-5);
  view->GetScrollPosition(x, y);
  // Zooming with Ctrl goes past the tool: it is not even offered the wheel.
  EXPECT_TRUE(Log().isEmpty());
  // Zooming may have moved the content, so both values are set again before scrolling is measured.
  view->SetZoom(1.0f);
  view->SetVerticalScrollPosition(300);
  wheel(-120, Qt::NoModifier);
  view->GetScrollPosition(x, y);
  // One notch towards the user scrolls down by its delta: 300 + 120 = 420. The tool was offered
  // the wheel first and declined.
  EXPECT_EQ(y, 420);
  EXPECT_TRUE(Log().contains(QStringLiteral("tool Wheel -120")));
  // Ctrl together with Shift is not the zoom chord: the notch scrolls back from 420 to 300.
  wheel(120, Qt::ControlModifier | Qt::ShiftModifier);
  view->GetScrollPosition(x, y);
  EXPECT_EQ(y, 300);

  // Content no taller than the canvas: nothing, not even for the tool.
  canvases.clear();
  // The canvas has just been destroyed, so the frame must not keep pointing at it.
  frame.view = nullptr;
  ASSERT_NE(Open(PagesPdf({{"0 0 200 200", "", ""}}), QStringLiteral("short.pdf")), nullptr);
  VellumPDFView* small = Attach(document, 500, 400);
  small->SetZoom(1.0f);
  // The condition this part is about; should the layout ever grow beyond 400, the test stops here.
  ASSERT_LE(small->GetViewer()->GetLayout()->GetContentHeight(), 400);
  // The new document has its own tool handlers, so the recorder has to be chosen again.
  document->SetCurrentToolHandler(document->toolHandlers.value("tool_record", nullptr));
  Log().clear();
  int before = 0;
  small->GetScrollPosition(x, before);
  QWheelEvent event(QPointF(250, 200), small->mapToGlobal(QPoint(250, 200)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(small, &event);
  small->GetScrollPosition(x, y);
  EXPECT_EQ(y, before);
  EXPECT_TRUE(Log().isEmpty());
}

TEST_F(CanvasInputTest, PenReachesOnlyTheInkToolWithPressureAndEraser) {
  VellumPDFView* view = OpenInput(500, 400);
  ASSERT_NE(view, nullptr);
  view->activateWindow();
  // activateWindow only asks the window system, while this call makes the window active for Qt at
  // once.
  QApplication::setActiveWindow(view);
  ASSERT_TRUE(view->isActiveWindow());
  auto tablet = [&](QEvent::Type type, QTabletEvent::PointerType pointer, qreal pressure) {
    const QPointF pos(250, 200);
    QTabletEvent event(type, pos, view->mapToGlobal(pos.toPoint()), QTabletEvent::Stylus, pointer, pressure, 0, 0, 0, 0,
                       0, Qt::NoModifier, 1, Qt::LeftButton, Qt::LeftButton);
    // A new event starts out accepted. Clearing that first makes the returned value say whether
    // the canvas took it.
    event.setAccepted(false);
    QCoreApplication::sendEvent(view, &event);
    return event.isAccepted();
  };
  // Another tool: left to the mouse events.
  UseTool("tool_record");
  Log().clear();
  EXPECT_FALSE(tablet(QEvent::TabletPress, QTabletEvent::Pen, 0.5));
  EXPECT_TRUE(Log().isEmpty());
  UseTool("tool_ink");
  EXPECT_TRUE(tablet(QEvent::TabletPress, QTabletEvent::Pen, 0.5));
  EXPECT_FLOAT_EQ(g_seenFlags.pressure, 0.5f);
  EXPECT_EQ(g_seenFlags.eraser, 0);
  // Pressure and pen end are read from each event: this move reports an eraser although the stroke
  // began with the pen tip.
  EXPECT_TRUE(tablet(QEvent::TabletMove, QTabletEvent::Eraser, 0.25));
  EXPECT_FLOAT_EQ(g_seenFlags.pressure, 0.25f);
  EXPECT_EQ(g_seenFlags.eraser, 1);
  EXPECT_TRUE(tablet(QEvent::TabletRelease, QTabletEvent::Pen, 0));
  EXPECT_EQ(Log(), QStringList({"tool LDown page 0", "tool Move page 0", "tool LUp page 0"}));
  // The record is the view's only during the call.
  EXPECT_FLOAT_EQ(view->pointerFlags.pressure, 1.0f);
  // A move after the release is not a stroke.
  Log().clear();
  // Still accepted, since the ink tool is current, but not passed on to it.
  EXPECT_TRUE(tablet(QEvent::TabletMove, QTabletEvent::Pen, 0.5));
  EXPECT_TRUE(Log().isEmpty());

  // Touches reach the canvas and are swallowed there (no press follows)
  // only while the pen is on and the ink tool is current.
  static QTouchDevice* device = QTest::createTouchDevice();
  struct Seen : QObject {
    // Counts the events before the canvas sees them and returns false, so they carry on unchanged.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::TouchBegin) ++touches;
      if (event->type() == QEvent::MouseButtonPress) ++presses;
      return false;
    }
    int touches = 0;
    int presses = 0;
  } seen;
  view->installEventFilter(&seen);
  auto touchTap = [&]() {
    seen.touches = seen.presses = 0;
    Log().clear();
    // The touch sequence sends its event when the temporary is destroyed, at the end of the
    // statement. Press and release are therefore two separate events.
    QTest::touchEvent(view, device).press(0, QPoint(250, 200), view);
    QTest::touchEvent(view, device).release(0, QPoint(250, 200), view);
    QCoreApplication::processEvents();
    return std::make_pair(seen.touches, seen.presses);
  };
  // The comparison case: with the pen off, Qt turns the touch that nobody took into a left mouse
  // press.
  const auto off = touchTap();
  EXPECT_EQ(off.first, 1);
  EXPECT_EQ(off.second, 1) << "an unhandled touch becomes a press";
  // From here the touch is still delivered but consumed, so no press is made from it and the tool
  // hears nothing.
  view->EnablePenInput(1);
  EXPECT_EQ(touchTap(), std::make_pair(1, 0));
  EXPECT_TRUE(Log().isEmpty());
  view->EnablePenInput(0);
}

TEST_F(CanvasInputTest, GesturesMapScreenPositionsToTheCanvas) {
  // A canvas away from the screen origin.
  VellumPDFView* view = OpenInput(500, 400);
  ASSERT_NE(view, nullptr);
  // At the origin, screen and canvas coordinates would be equal and a forgotten conversion would
  // go unnoticed. The check below makes sure that they differ.
  view->move(137, 91);
  QCoreApplication::processEvents();
  ASSERT_NE(view->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
  UseTool("tool_record");
  const QPoint inside = At(view, 150, 350);
  const QPoint global = view->mapToGlobal(inside);

  // Tap-and-hold: a right press at its start, a right release at its end.
  QTapAndHoldGesture hold;
  hold.setPosition(global);
  SetState(&hold, Qt::GestureStarted);
  Log().clear();
  {
    // Each step sends a new event around the same gesture object, after its state has been
    // changed.
    QGestureEvent event(QList<QGesture*>{&hold});
    QCoreApplication::sendEvent(view, &event);
  }
  // Mode 2 marks a running tap-and-hold; the end of the gesture sets it back to 0.
  EXPECT_EQ(view->GetGestureMode(), 2);
  SetState(&hold, Qt::GestureFinished);
  {
    QGestureEvent event(QList<QGesture*>{&hold});
    QCoreApplication::sendEvent(view, &event);
  }
  EXPECT_EQ(view->GetGestureMode(), 0);
  // No recorder takes the click, so both the press and the release go on from the tool to the
  // annotation under the point.
  EXPECT_EQ(Log(), QStringList({"tool RDown page 0", "A RDown", "tool RUp page 0", "A RUp"}));

  // During a real mouse's drag (a grip dragged slowly, or paused) a
  // tap-and-hold is no right click: the drag goes on to its release.
  Log().clear();
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, inside);
  SetState(&hold, Qt::GestureStarted);
  {
    QGestureEvent event(QList<QGesture*>{&hold});
    QCoreApplication::sendEvent(view, &event);
  }
  // The held left button keeps the gesture from starting, so the mode stays 0.
  EXPECT_EQ(view->GetGestureMode(), 0);
  SetState(&hold, Qt::GestureFinished);
  {
    QGestureEvent event(QList<QGesture*>{&hold});
    QCoreApplication::sendEvent(view, &event);
  }
  QTest::mouseMove(view, inside + QPoint(5, 3));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, inside + QPoint(5, 3));
  EXPECT_FALSE(Log().join(QLatin1Char(' ')).contains(QStringLiteral("RDown"))) << Log().join(QLatin1Char(',')).toStdString();
  // The drag's own release still arrives, which shows that the refused gesture did not cut it
  // short.
  EXPECT_TRUE(Log().contains(QStringLiteral("tool LUp page 0"))) << Log().join(QLatin1Char(',')).toStdString();
  // Released: the next hold is a right click again.
  Log().clear();
  SetState(&hold, Qt::GestureStarted);
  {
    QGestureEvent event(QList<QGesture*>{&hold});
    QCoreApplication::sendEvent(view, &event);
  }
  EXPECT_EQ(view->GetGestureMode(), 2);
  SetState(&hold, Qt::GestureFinished);
  {
    QGestureEvent event(QList<QGesture*>{&hold});
    QCoreApplication::sendEvent(view, &event);
  }
  EXPECT_EQ(view->GetGestureMode(), 0);
  EXPECT_EQ(Log(), QStringList({"tool RDown page 0", "A RDown", "tool RUp page 0", "A RUp"}));

  // A tap is tested at its canvas position: over A it is a left release there.
  QTapGesture tap;
  tap.setPosition(global);
  SetState(&tap, Qt::GestureStarted);
  {
    QGestureEvent event(QList<QGesture*>{&tap});
    QCoreApplication::sendEvent(view, &event);
  }
  EXPECT_EQ(view->GetGestureMode(), 1);
  SetState(&tap, Qt::GestureFinished);
  // Emptied after the tap has started, so that only the calls made at its end are compared.
  Log().clear();
  {
    QGestureEvent event(QList<QGesture*>{&tap});
    QCoreApplication::sendEvent(view, &event);
  }
  EXPECT_EQ(view->GetGestureMode(), 0);
  EXPECT_EQ(Log(), QStringList({"tool LUp page 0", "A LUp"}));

  // A pinch keeps the page point under its centre.
  view->SetZoom(1.0f);
  view->SetVerticalScrollPosition(100);
  (void)Grab(view);
  CRF_PageView* page0 = view->GetPageView(0);
  float px = 0, py = 0;
  // Taken at zoom 1 and position 100. From here on, inside is just a fixed device point, and px,
  // py is whatever page point now lies under it.
  page0->DeviceToPagePoint(inside.x(), inside.y(), px, py);
  QPinchGesture pinch;
  pinch.setCenterPoint(global);
  pinch.setTotalScaleFactor(1.0);
  SetState(&pinch, Qt::GestureStarted);
  {
    QGestureEvent event(QList<QGesture*>{&pinch});
    QCoreApplication::sendEvent(view, &event);
  }
  EXPECT_EQ(view->GetGestureMode(), 4);
  // The total factor counts from the start of the gesture, so going from 1.0 to 2.0 takes the zoom
  // from 1 to 2.
  pinch.setTotalScaleFactor(2.0);
  pinch.setChangeFlags(QPinchGesture::ScaleFactorChanged);
  SetState(&pinch, Qt::GestureUpdated);
  {
    QGestureEvent event(QList<QGesture*>{&pinch});
    QCoreApplication::sendEvent(view, &event);
  }
  SetState(&pinch, Qt::GestureFinished);
  {
    QGestureEvent event(QList<QGesture*>{&pinch});
    QCoreApplication::sendEvent(view, &event);
  }
  EXPECT_EQ(view->GetGestureMode(), 0);
  EXPECT_NEAR(view->GetZoom(), 2.0f, 1e-5);
  (void)Grab(view);
  int dx = 0, dy = 0;
  page0->PageToDevicePoint(px, py, dx, dy);
  // Two pixels are allowed for rounding to whole device pixels at the new zoom.
  EXPECT_NEAR(dx, inside.x(), 2);
  EXPECT_NEAR(dy, inside.y(), 2);
}

TEST_F(CanvasInputTest, InputMethodCommitReachesTheFocusedHandlerAndTheCaretAnswersQueries) {
  VellumPDFView* view = OpenInput();
  ASSERT_NE(view, nullptr);
  CRF_Annot* a = Annot(100, 300);
  document->SelectAnnot(a);
  Log().clear();
  // "pre" is text still being composed; it must not show up in the log, which holds only the
  // committed characters.
  QInputMethodEvent event(QStringLiteral("pre"), {});
  event.setCommitString(QString::fromUtf8("\xe4\xb8\xad\xf0\x9f\x98\x80"));  // U+4E2D, U+1F600
  QCoreApplication::sendEvent(view, &event);
  // The second character takes two UTF-16 units in the QString but arrives as a single code point,
  // so there are two calls and not three.
  EXPECT_EQ(Log(), QStringList({"A Char 4e2d 1 0", "A Char 1f600 1 0"}));
  view->SetInputMethodPosition(40, 70);
  EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(), QPoint(40, 70));
  // Entering text input keeps the canvas's width and enables the input
  // method on it; leaving disables it again.
  EXPECT_EQ(view->GetSavedWidth(), 0);
  view->GetInputMethod()->EnterInputStatus();
  EXPECT_EQ(view->GetSavedWidth(), view->width());
  EXPECT_TRUE(view->testAttribute(Qt::WA_InputMethodEnabled));
  view->GetInputMethod()->ExitInputStatus();
  EXPECT_FALSE(view->testAttribute(Qt::WA_InputMethodEnabled));
}

}  // namespace

// A reader hosted in a native window (the browser-client flag without the
// main-client flag) gets a native canvas and never grabs the pointer on a
// press; the main client and the stand-alone reader grab it.
TEST_F(CanvasInputTest, HostedNativeModeFollowsTheTwoClientFlags) {
  struct Row {
    bool browserClient, mainClient, hosted;
  } rows[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.browserClient) + std::to_string(row.mainClient));
    RF_GetApp()->browserClient = row.browserClient;
    RF_GetApp()->mainClient = row.mainClient;
    // Built after the flags are set, because the attribute is checked on a canvas fresh from its
    // constructor.
    VellumPDFView probe;
    EXPECT_EQ(probe.testAttribute(Qt::WA_NativeWindow), row.hosted);
  }
  // These flags belong to the application object and outlast the canvas, so their values here do
  // not depend on the last row of the table.
  RF_GetApp()->browserClient = true;
  RF_GetApp()->mainClient = false;
  VellumPDFView* view = OpenInput(500, 400);
  ASSERT_NE(view, nullptr);
  // Qt lets only a visible widget grab the mouse, so the canvas has to be shown for the second
  // half to work.
  view->show();
  RF_PointerFlags flags;
  (void)view->PointerDown(Qt::LeftButton, &flags, At(view, 150, 350));
  EXPECT_NE(QWidget::mouseGrabber(), view);
  view->PointerUp(Qt::LeftButton, &flags, At(view, 150, 350));
  // Switched on the same canvas: whether to grab is decided at each press, not when the canvas is
  // built. It also leaves both client flags off for the tests that follow.
  RF_GetApp()->browserClient = false;
  (void)view->PointerDown(Qt::LeftButton, &flags, At(view, 150, 350));
  EXPECT_EQ(QWidget::mouseGrabber(), view);
  view->PointerUp(Qt::LeftButton, &flags, At(view, 150, 350));
  // The release must give the mouse back; a grab left standing would draw later mouse events to
  // this canvas.
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}
