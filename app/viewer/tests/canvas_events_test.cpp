// The canvas's posted requests (events 1010 to 1013): they return at once,
// run later at low priority in posting order, and are dropped when their
// module is missing, their kind unknown, or what they name has died.
#include "app/viewer/tests/canvas_test_support.h"

#include <QCoreApplication>
#include <cmath>

#include "app/viewer/vellum_events.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// Shared log for the whole test program: the recording callbacks append to it and the tests
// compare it. The callbacks capture nothing, so they reach it through this function. SetUp clears
// it, because the static list would otherwise carry entries from one test into the next.
QStringList& Calls() {
  static QStringList calls;
  return calls;
}

// Both the recorded line and the expected line are built here, so a comparison never depends on
// how floats are printed. A rectangle with left 10, bottom 20, right 30 and top 40 gives "10 20 30
// 40".
QString Rect(const vl_float_rect& r) { return QStringLiteral("%1 %2 %3 %4").arg(r.left).arg(r.bottom).arg(r.right).arg(r.top); }

// Each callback appends one line and returns 1. The line starts with the operation and includes
// the page index, so a request delivered to the wrong callback or page changes the text that a
// test compares.
VellumModuleCalls RecordingCalls() {
  VellumModuleCalls calls;
  calls.certify = [](CRF_Reader*, CRF_PageView* pageView, const vl_float_rect& rect) {
    Calls() << QStringLiteral("certify %1 %2").arg(pageView->GetPageIndex()).arg(Rect(rect));
    return 1;
  };
  calls.signInRect = [](CRF_Reader*, CRF_PageView* pageView, const vl_float_rect& rect) {
    Calls() << QStringLiteral("sign %1 %2").arg(pageView->GetPageIndex()).arg(Rect(rect));
    return 1;
  };
  // The entry is dereferenced at delivery, not at posting, so a test must keep it alive until the
  // posted events have been sent.
  calls.signField = [](CRF_Reader*, CRF_PageView* pageView, IRF_SignatureEntry* entry) {
    Calls() << QStringLiteral("sign field %1 %2").arg(pageView->GetPageIndex()).arg(entry->GetVerifyStatus());
    return 1;
  };
  // The field is reduced to 1 or 0 for present or null, and the items to their byte count; their
  // contents are not compared.
  calls.signFieldWithData = [](CRF_Reader*, CRF_PageView* pageView, const vl_float_point& point,
                               const vl_float_rect& rect, pdf_formfield* field, const QByteArray& items) {
    Calls() << QStringLiteral("sign with data %1 %2,%3 %4 %5 %6")
                   .arg(pageView->GetPageIndex())
                   .arg(point.x)
                   .arg(point.y)
                   .arg(Rect(rect))
                   .arg(field ? 1 : 0)
                   .arg(items.size());
    return 1;
  };
  // The annotation is left unnamed and out of the log; only the kind, the page and the last value
  // are recorded.
  calls.fillTextField = [](CRF_Reader*, int kind, CRF_PageView* pageView, CRF_Annot*, int value2) {
    Calls() << QStringLiteral("fill %1 %2 %3").arg(kind).arg(pageView->GetPageIndex()).arg(value2);
    return 1;
  };
  return calls;
}

// Status 7 is a marker: seeing it in the log shows that this very entry travelled through the
// event to the callback.
struct FakeEntry : IRF_SignatureEntry {
  pdf_object_dictionary* GetFieldDict() override { return nullptr; }
  bool IsVerified() override { return false; }
  int GetVerifyStatus() override { return 7; }
};

// Records the order in which events of interest reach an object.
struct OrderFilter : QObject {
  // Returning false lets the event go on to the view. Returning true would swallow it, and no
  // callback would run.
  bool eventFilter(QObject*, QEvent* event) override {
    const int type = static_cast<int>(event->type());
    if (type == QEvent::User) order << QStringLiteral("normal");
    if (type >= VELLUM_EVENT_SIGNATURE && type <= VELLUM_EVENT_JUMP_AND_FOCUS_WIDGET) order << QString::number(type);
    return false;
  }
  QStringList order;
};

class CanvasEventsTest : public CanvasTest {
 protected:
  // The base fixture is set up first, then the log is emptied, then the recording callbacks are
  // installed for the test body.
  void SetUp() override {
    CanvasTest::SetUp();
    Calls().clear();
    VellumSetModuleCalls(RecordingCalls());
  }
  // The form's annotation whose rectangle starts at (left, bottom).
  CRF_Annot* AnnotAt(CRF_Document* doc, int page, float left, float bottom) {
    CRF_PageAnnotList* list = doc->GetPageAnnotList(page);
    list->LoadAnnots();
    for (CRF_Annot* annot : list->GetAnnots()) {
      vl_float_rect r;
      annot->GetRect(r);
      // Exact float comparison works for whole coordinates such as 100 and 650, which a float
      // holds without rounding. With no match the result is null, so callers assert on it before
      // use.
      if (r.left == left && r.bottom == bottom) return annot;
    }
    return nullptr;
  }
  void RemoveModule(const char* name) {
    // take() removes the entry and hands over its pointer, which is then released. An unknown name
    // yields null and nothing happens.
    if (IRF_Module* module = reader->modules.take(QByteArray(name))) module->Release();
  }
};

TEST_F(CanvasEventsTest, PostedRequestsRunLaterAtLowPriorityInPostingOrder) {
  ASSERT_NE(Open(FormPdf(2, 1)), nullptr);
  VellumPDFView* view = Attach(document);
  OrderFilter filter;
  view->installEventFilter(&filter);
  CRF_Annot* text = AnnotAt(document, 1, 100, 650);
  ASSERT_NE(text, nullptr);
  CRF_PageView* page1 = view->GetPageView(1);
  // Lives on the stack of the test, which also delivers the events, so it outlives the request
  // that refers to it.
  FakeEntry entry;
  const vl_float_rect rect(10, 20, 30, 40);
  // Two items' worth of bytes at VellumSignatureEvent::kItemSize (32), logged as 64.
  const QByteArray items(64, '\0');

  view->PostCertify(page1, rect);
  view->PostSignInRect(page1, rect);
  view->PostSignField(page1, &entry);
  view->PostSignFieldWithData(page1, vl_float_point{5, 6}, rect, nullptr, items);
  view->PostDateTimePicker(page1, text, 3, 1);
  view->PostTimePicker(page1, text, 2);
  view->PostMultiLevelSelect(page1, text, 1, 2, 3);
  view->PostHandwriting(page1, text);
  // Nothing ran yet; a normal-priority event posted last goes first.
  EXPECT_TRUE(Calls().isEmpty());
  // Qt sorts its queue by priority and keeps posting order among equals, so this event overtakes
  // the eight already waiting. The queue owns the event and deletes it.
  QCoreApplication::postEvent(view, new QEvent(QEvent::User), Qt::NormalEventPriority);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(filter.order.value(0), QStringLiteral("normal"));
  // One normal event plus one for each of the eight requests.
  EXPECT_EQ(filter.order.size(), 9);
  const QString box = Rect(rect);
  // The last number of a fill line is the request's second value: the date picker's 3, 1 logs 1,
  // while the other three kinds log 0.
  EXPECT_EQ(Calls(), QStringList({"certify 1 " + box, "sign 1 " + box, "sign field 1 7",
                                  "sign with data 1 5,6 " + box + " 0 64", "fill 1 1 1", "fill 2 1 0", "fill 3 1 0",
                                  "fill 4 1 0"}));
}

TEST_F(CanvasEventsTest, DroppedRequests) {
  ASSERT_NE(Open(FormPdf(2, 1)), nullptr);
  VellumPDFView* view = Attach(document);
  CRF_Annot* text = AnnotAt(document, 1, 100, 650);
  ASSERT_NE(text, nullptr);
  CRF_PageView* page1 = view->GetPageView(1);
  int sx = 0, sy = 0;
  view->GetScrollPosition(sx, sy);

  // A fill kind outside 1 to 4.
  auto* unknown = new VellumFillTextFieldEvent;
  unknown->kind = 5;
  // The page view and annotation are both live, so the kind is the only reason left to drop this
  // event.
  unknown->pageView.Reset(page1);
  unknown->annot.Reset(text);
  VellumPostEvent(view, unknown);
  // A jump with neither widget nor name.
  view->FocusFieldWidget(vl_widestring(), 0);
  view->PostFocusWidget(nullptr);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(Calls().isEmpty());
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  int x = 0, y = 0;
  view->GetScrollPosition(x, y);
  EXPECT_EQ(y, sy);

  // Without the modules (the reader's map decides).
  RemoveModule("module_signature");
  // Both modules go before the requests are posted, and the page and annotation stay valid, so the
  // missing module alone explains the empty log.
  RemoveModule("module_form_filler");
  view->PostSignInRect(page1, vl_float_rect(0, 0, 10, 10));
  view->PostDateTimePicker(page1, text, 0, 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(CanvasEventsTest, RequestsNamingObjectsThatDiedAreDropped) {
  // Canvas B shows its own document; the requests name page views and an
  // annotation of document A, which closes before delivery.
  CRF_Document* documentB = Open(FormPdf(1, 0), QStringLiteral("b.pdf"));
  ASSERT_NE(documentB, nullptr);
  VellumPDFView* viewB = Attach(documentB);
  CRF_Document* documentA = Open(FormPdf(2, 1), QStringLiteral("a.pdf"));
  ASSERT_NE(documentA, nullptr);
  VellumPDFView* viewA = Attach(documentA);
  CRF_Annot* text = AnnotAt(documentA, 1, 100, 650);
  ASSERT_NE(text, nullptr);
  CRF_PageView* pageA = viewA->GetPageView(1);

  viewB->PostSignInRect(pageA, vl_float_rect(0, 0, 10, 10));
  viewB->PostDateTimePicker(pageA, text, 0, 1);
  viewB->PostFocusWidget(text);
  viewB->PostRunFieldScript(text, 3, Wide(QStringLiteral("this.x = 1;")));
  // The same requests to A itself, which closes with its document.
  viewA->PostSignInRect(pageA, vl_float_rect(0, 0, 10, 10));
  viewA->PostFocusWidget(text);

  // B was attached first, so A's canvas sits at index 1. The frame is pointed back at B before
  // document A closes, and viewA, pageA and text must not be used after this.
  canvases.erase(canvases.begin() + 1);  // canvas A
  frame.view = viewB;
  reader->CloseDocument(documentA);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(Calls().isEmpty());
  EXPECT_EQ(documentB->GetCurrentAnnot(), nullptr);

  // A page view of another live canvas is not this canvas's either.
  CRF_Document* documentC = Open(FormPdf(1, 0), QStringLiteral("c.pdf"));
  ASSERT_NE(documentC, nullptr);
  VellumPDFView* viewC = Attach(documentC);
  // This page view is still alive, so a check for dead objects would let it through; the request
  // is dropped because the page belongs to another canvas.
  viewB->PostSignInRect(viewC->GetPageView(0), vl_float_rect(0, 0, 10, 10));
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(CanvasEventsTest, JumpToAWidgetScrollsItBelowTheTopAndFocusesIt) {
  ASSERT_NE(Open(FormPdf(2, 1)), nullptr);
  VellumPDFView* view = Attach(document, 500, 400);
  view->SetZoom(1.0f);
  (void)Grab(view);
  CRF_Annot* text = AnnotAt(document, 1, 100, 650);
  ASSERT_NE(text, nullptr);
  CRF_PageView* page1 = view->GetPageView(1);
  // The small canvas at zoom 1 starts with page 1 out of sight, so the jump really has to scroll.
  ASSERT_FALSE(page1->visible);

  view->PostFocusWidget(text);
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(document->GetCurrentAnnot(), text);
  (void)Grab(view);
  // The widget's top (page y 680) lies 56.692913 points (2 cm) below the
  // canvas's top, at the page's scale.
  const vl_matrix m = page1->GetPageMatrix();
  // Length of the matrix's vertical unit vector, that is device pixels per point, which also holds
  // for a rotated page. At a scale of 1.5 the expected offset would be about 85 pixels.
  const double scale = std::hypot(m.c, m.d);
  int x = 0, y = 0;
  page1->PageToDevicePoint(100, 680, x, y);
  // The tolerance absorbs rounding to whole device pixels.
  EXPECT_NEAR(y, 56.692913 * scale, 1.5);

  // By name: the same field after the focus went elsewhere.
  document->SetFocusAnnot(nullptr);
  // With the focus cleared and page 0 shown, the result of the first jump cannot satisfy the check
  // below.
  view->GoToPage(0);
  view->FocusFieldWidget(Wide(QStringLiteral("name")), 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(document->GetCurrentAnnot(), text);
}

TEST(VellumEvents, TypesPayloadsAndPriorities) {
  // This test has no fixture, so it makes sure itself that an application exists before posting
  // events.
  RF_EnsureTestApplication();
  struct Row {
    QEvent* event;
    int type;
  };
  VellumSignatureEvent signature;
  EXPECT_FALSE(signature.certify);
  EXPECT_FALSE(signature.withPoint);
  EXPECT_EQ(signature.pageView.Get(), nullptr);
  EXPECT_TRUE(signature.items.isEmpty());
  EXPECT_EQ(VellumSignatureEvent::kItemSize, 32);
  VellumExecuteJavascriptEvent script;
  EXPECT_EQ(script.eventKind, -1);
  // Heap-allocated because each event is posted once and then belongs to Qt's queue. The two print
  // types must stay in rows 0 and 1, which are posted separately below.
  const Row rows[] = {{new ProgressEvent(3, 4), 1001},
                      {new EndDialogEvent, 1002},
                      {new VellumSignatureEvent, 1010},
                      {new VellumFillTextFieldEvent, 1011},
                      {new VellumExecuteJavascriptEvent, 1012},
                      {new VellumJumpAndFocusWidgetEvent, 1013},
                      {new VellumRepositionRTFReaderEvent, 1014},
                      {new CRF_MessageBoxEvent, 1100},
                      {new CRF_CommandEvent(QStringLiteral("open")), 1101},
                      {new CRF_UpdateUIEvent, 1102},
                      {new CRF_ShowProgressEvent(QStringLiteral("%p%"), 0, 1, 0), 1103},
                      {new CRF_HideProgressEvent, 1104}};
  // Posted at their priorities to one receiver: the two print types first.
  struct Receiver : QObject {
    // Records every event and reports it handled without passing it to QObject.
    bool event(QEvent* e) override {
      order << static_cast<int>(e->type());
      return true;
    }
    QList<int> order;
  } receiver;
  // The reader's own types first, the print types last.
  QList<int> expected = {1001, 1002};
  for (const Row& row : rows) {
    EXPECT_EQ(static_cast<int>(row.event->type()), row.type);
    // The print types are held back here and posted last, yet expected first, so only their higher
    // priority can produce that order. The others are expected in row order.
    if (row.type > 1002) {
      expected << row.type;
      VellumPostEvent(&receiver, row.event);
    }
  }
  VellumPostEvent(&receiver, rows[0].event);
  VellumPostEvent(&receiver, rows[1].event);
  // Delivers only this receiver's events and deletes them, so the pointers in rows are dead
  // afterwards.
  QCoreApplication::sendPostedEvents(&receiver);
  EXPECT_EQ(receiver.order, expected);
}

}  // namespace
