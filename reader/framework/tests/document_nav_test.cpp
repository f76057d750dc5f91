// Field navigation, field queries, pending fillers, tool switching, wheel
// events, view refresh and the document tip bar.
#include <gtest/gtest.h>

#include "doc_test_support.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/rf_widget_delegates.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// Keeps each setter call as one line of text in call order, so a whole update of the tip can be
// compared with TipCalls in one go. A bool goes through arg() as an int and reads 0 or 1.
struct RecordingTip : IRF_DocumentTip {
  void SetSignaturesPresent(bool on) override { calls << QStringLiteral("signatures %1").arg(on); }
  void SetFieldsToFill(bool on) override { calls << QStringLiteral("fields %1").arg(on); }
  void SetAnnotsHideable(bool on) override { calls << QStringLiteral("annots %1").arg(on); }
  void SetSourceDocument(bool on) override { calls << QStringLiteral("source %1").arg(on); }
  void SetIcon(const vl_widestring& path) override { calls << QStringLiteral("icon ") + QString::fromUtf16(path.c_str(), path.get_length()); }
  void SetText(const vl_widestring& text) override { calls << QStringLiteral("text ") + QString::fromUtf16(text.c_str(), text.get_length()); }
  QStringList calls;
};

// Fixed page rectangles: every page shows (0, 400) to (612, 792) in page
// space; records slots 10, 17, 18, 29, 33, 54 and 62.
struct RecordingDocView : CRF_DocView {
  // The view's own calls go to the shared FakeLog, while the tip's setters go to tip.calls. A test
  // that checks both has to read two lists, and the order between the two lists is not recorded.
  void RefreshCommands() override { FakeLog() << QStringLiteral("view refresh"); }
  void ShowDocumentTip(bool show) override { FakeLog() << QStringLiteral("show tip %1").arg(show); }
  // Hands out the address of a member, so the pointer is good only as long as this view lives.
  IRF_DocumentTip* GetDocumentTip() override { return hasTip ? &tip : nullptr; }
  CRF_PageView* GetCurrentPageView() override { return current; }
  void GoToPagePosition(int page, float x, float y) override {
    // The y value is fixed to four decimals because the scroll margin is 2 cm, 56.6929 points, and
    // the tests compare it as text.
    FakeLog() << QStringLiteral("goto %1 %2 %3").arg(page).arg(x).arg(y, 0, 'f', 4);
  }
  // A repaint of a part and a repaint of the whole view give different entries, so an expected
  // "invalidate" also proves that no rectangle was passed.
  void Invalidate(const vl_rect* rect) override { FakeLog() << (rect ? QStringLiteral("invalidate rect") : QStringLiteral("invalidate")); }
  // Same size as the page in points, which gives one pixel per point; device y is therefore 792
  // minus page y.
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612, 792); }
  bool GetVisiblePageRect(vl_float_rect& rect, int) override {
    // The arguments run left, right, bottom, top. A field whose top lies below y = 400 is outside
    // the visible part and makes the document scroll.
    rect = vl_float_rect(0, 612, 400, 792);
    return true;
  }
  RecordingTip tip;
  bool hasTip = true;
  CRF_PageView* current = nullptr;
};

// Logs under its own name, so that two tools in one test can be told apart; GetName gives the same
// text for both.
struct RecordingTool : IRF_ToolHandler {
  explicit RecordingTool(QString name, bool wheel = false) : name(std::move(name)), takesWheel(wheel) {}
  void GetName(vl_bytestring& out) override { out = vl_bytestring::construct("tool_test"); }
  void OnActivate() override { FakeLog() << name + QStringLiteral(" activate"); }
  void OnDeactivate() override { FakeLog() << name + QStringLiteral(" deactivate"); }
  // The result tells the document whether the wheel event is used up. With takesWheel false the
  // event goes on to the focused annotation.
  bool OnMouseWheel(CRF_PageView*, uint32_t flags, int delta, int x, int y) override {
    FakeLog() << QStringLiteral("%1 wheel %2 %3 %4 %5").arg(name).arg(flags).arg(delta).arg(x).arg(y);
    return takesWheel;
  }
  QString name;
  bool takesWheel;
};

// Records clicks and wheel events; answers as told.
struct ClickHandler : IRF_AnnotHandler {
  void GetType(vl_bytestring& type) override { type = vl_bytestring::construct("Widget"); }
  // Asked before the wheel event is handed over: with answers false the document gets 0 even
  // though takesWheel is true.
  bool CanAnswer(CRF_Annot*) override { return answers; }
  // The logged x and y are device pixels after rounding, which is what the picker test checks.
  bool OnLButtonDown(CRF_PageView*, CRF_Annot*, uint32_t flags, int x, int y) override {
    FakeLog() << QStringLiteral("press %1 %2 %3").arg(flags).arg(x).arg(y);
    return true;
  }
  bool OnLButtonUp(CRF_PageView*, CRF_Annot*, uint32_t flags, int x, int y) override {
    FakeLog() << QStringLiteral("release %1 %2 %3").arg(flags).arg(x).arg(y);
    return true;
  }
  bool OnMouseWheel(CRF_PageView*, CRF_Annot*, uint32_t, int, int, int) override {
    FakeLog() << QStringLiteral("annot wheel");
    return takesWheel;
  }
  bool answers = true;
  bool takesWheel = true;
};

// A signature with a freely chosen status code and verified flag. It has no field dictionary, so
// it suits only code that works from the status.
struct FakeEntry : IRF_SignatureEntry {
  FakeEntry(int status, bool verified = true) : code(status), checked(verified) {}
  pdf_object_dictionary* GetFieldDict() override { return nullptr; }
  bool IsVerified() override { return checked; }
  int GetVerifyStatus() override { return code; }
  int code;
  bool checked;
};

// Module and status interface in one object. The tests put it into reader->modules under
// "module_signature", the key the reader's own module is taken out from first.
struct FakeSignatures : IRF_Module, IRF_SignatureStatus {
  void GetName(vl_bytestring& name) override { name = vl_bytestring::construct("module_signature"); }
  // Gives the address of the member even when it is empty, so the document sees "no signatures"
  // here and not "no list". The list borrows its entries; whoever fills it keeps them alive.
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document*) override { return &list; }
  bool IsBuildingSignatureList(CRF_Document*) override { return false; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return nullptr; }
  QList<IRF_SignatureEntry*> list;
};

// The fixture owns the reader, the view and the page views, while the document belongs to the
// reader and only borrows the view objects. That split is the reason for the order in TearDown.
class DocumentNavTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
  }
  void TearDown() override {
    // The document must let go of the view and page views before they are deleted and before the
    // reader closes it. A test that has closed its document itself sets the pointer to null, which
    // skips this step.
    if (document) {
      document->docView = nullptr;
      document->pageViews.clear();
    }
    // Only this list deletes page views; the lists in the view and the document hold the same
    // pointers without owning them.
    qDeleteAll(pageViews);
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // Opens the form and gives it the recording view with one page view per
  // page (page to device: y flipped, 1 pixel per point).
  CRF_Document* Open(TestForm& form, const std::string& catalogExtra = std::string()) {
    const QString path = Path(QStringLiteral("nav.pdf"));
    // EXPECT and not ASSERT, since the fatal macros return void and cannot be used in a function
    // that returns a pointer.
    EXPECT_TRUE(WriteFile(path, form.Build(catalogExtra)));
    document = reader->OpenDocument(Wide(path), 0);
    // Callers wrap Open in ASSERT_NE, so a file that fails to open ends the test before any view
    // is touched.
    if (!document) return nullptr;
    view.document = document;
    for (int i = 0; i < document->GetPageCount(); ++i) {
      // Index i ties the page view to the annotation list of the same page. The same pointer is
      // then entered in three lists, which have to stay in page order.
      auto* pageView = new CRF_PageView(&view, document->GetPageAnnotList(i), i);
      pageViews.append(pageView);
      view.pageViews.append(pageView);
      document->pageViews.append(pageView);
    }
    // value(0) gives null for a document without pages, where operator[] would assert.
    view.current = pageViews.value(0);
    document->docView = &view;
    return document;
  }
  // Gives an empty string both for no focus and for a focused annotation that is not a widget. The
  // cast to CRF_Widget is valid only after the IsWidget test.
  QString FocusedName() {
    CRF_Annot* annot = document->GetCurrentAnnot();
    if (!annot || !annot->IsWidget()) return QString();
    const vl_widestring name = static_cast<CRF_Widget*>(annot)->GetFormControl()->get_field()->get_full_name();
    return QString::fromUtf16(name.c_str(), name.get_length());
  }
  std::unique_ptr<RecordingReader> reader;
  RecordingDocView view;
  QList<CRF_PageView*> pageViews;
  CRF_Document* document = nullptr;
};

// The argument decides between looking and making: 0 returns what exists, 1 creates the form when
// there is none.
TEST_F(DocumentNavTest, TheFormIsMadeOnDemandAndOnce) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx");
  ASSERT_NE(Open(form), nullptr);
  // Asked twice, so that a first call which quietly made the form would show up in the second.
  EXPECT_EQ(document->GetInterForm(0), nullptr);
  EXPECT_EQ(document->GetInterForm(0), nullptr);
  CRF_InterForm* made = document->GetInterForm(1);
  ASSERT_NE(made, nullptr);
  // Both arguments must now return the same object; a second form would leave widgets and fields
  // attached to different ones.
  EXPECT_EQ(document->GetInterForm(1), made);
  EXPECT_EQ(document->GetInterForm(0), made);
}

// The three fields each take another route: "visible" lies between 400 and 792, "below" ends at
// 120 and is out of sight, and "coded" has a code list and gets a click instead of the focus.
TEST_F(DocumentNavTest, GoingToAFieldScrollsOnlyWhenNeededAndFocusesOrClicks) {
  TestForm form(2);
  form.AddAnnot(0, "/Subtype /Widget /FT /Tx /T (visible) /Rect [100 600 200 620]", true);
  form.AddAnnot(0, "/Subtype /Widget /FT /Tx /T (below) /Rect [50 100 150 120]", true);
  form.AddAnnot(1, "/Subtype /Widget /FT /Tx /T (coded) /Rect [10.5 700 31 711] /Tabula << /CodeList [<< /Code (1) >>] >>", true);
  ASSERT_NE(Open(form), nullptr);
  ClickHandler clicks;

  FakeLog().clear();
  // An unknown name still uses up the pending request. Were it kept, a later step could go on
  // waiting for a field that does not exist.
  document->pendingGotoField = Wide(QStringLiteral("x"));
  document->GotoField(Wide(QStringLiteral("nowhere")));
  EXPECT_TRUE(document->pendingGotoField.is_empty());
  EXPECT_TRUE(FakeLog().isEmpty());

  // Inside the visible part: no scroll, only the focus.
  document->GotoField(Wide(QStringLiteral("visible")));
  EXPECT_EQ(FakeLog(), QStringList({"fieldSetFocus visible", "UpdateUIState", "UpdateToolState"}));
  EXPECT_EQ(FocusedName(), QStringLiteral("visible"));
  // Drops the focus so that the next jump starts from none; the log is cleared afterwards, which
  // removes the entries of this call.
  document->SetFocusAnnot(nullptr);

  // Below it: the page scrolls so the top ends 2 cm below the view's top.
  FakeLog().clear();
  document->GotoField(Wide(QStringLiteral("below")));
  // The top edge is 120 and 2 cm are 2 / 2.54 * 72 = 56.6929 points, so the target is 176.6929; x
  // is the left edge, 50. Only the first entry is compared, as focus entries follow it.
  EXPECT_EQ(FakeLog().value(0), QStringLiteral("goto 0 50 176.6929"));
  EXPECT_EQ(FocusedName(), QStringLiteral("below"));
  document->SetFocusAnnot(nullptr);

  // A field with a picker (fully visible) is pressed and released at its
  // centre, device pixels rounded half away from zero: (20.75, 86.5) -> (21, 87).
  CRF_Widget* coded = nullptr;
  pdf_interform* pdfForm = document->GetInterForm()->GetPDFInterForm();
  // Goes from the field's first control to the widget that shows it, because a handler is set on
  // the widget and not on the field.
  coded = document->GetInterForm()->GetWidget(pdfForm->get_field(0, Wide(QStringLiteral("coded")))->get_control(0));
  ASSERT_NE(coded, nullptr);
  coded->SetAnnotHandler(&clicks);
  FakeLog().clear();
  document->GotoField(Wide(QStringLiteral("coded")));
  // The rectangle is 10.5 to 31 wide and 700 to 711 high, so its centre is (20.75, 705.5) in page
  // space and 792 - 705.5 = 86.5 on the device. Rounding halves to even would give 86 and fail
  // here.
  EXPECT_EQ(FakeLog(), QStringList({"press 0 21 87", "release 0 21 87"}));
  // Focus is left to the handler on this route, and ClickHandler sets none.
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  // The click handler is a local variable and dies before TearDown closes the document, so the
  // widget must get its real handler back.
  coded->SetAnnotHandler(document->GetWidgetHandler());
}

// The code list names B first, although A belongs to the first kid. The jump must therefore follow
// the codes to the second button, on page 1, and not the order of the kids.
TEST_F(DocumentNavTest, ARadioGroupGoesToTheButtonOfItsFirstCode) {
  TestForm form(2);
  // Parent and kids refer to each other, so the parent's number is reserved first and its body is
  // set once the numbers of the kids are known.
  const int group = form.pdf.Reserve();
  const std::string parent = " /Parent " + std::to_string(group) + " 0 R";
  // The button is recognised by the name of its "on" state under /AP /N, here A. Only the key
  // matters; the streams behind it are left empty.
  const int first = form.AddAnnot(0, "/Subtype /Widget /Rect [10 700 20 710] /AP << /N << /A 0 0 R /Off 0 0 R >> >>" + parent, false);
  const int second = form.AddAnnot(1, "/Subtype /Widget /Rect [10 700 20 710] /AP << /N << /B 0 0 R /Off 0 0 R >> >>" + parent, false);
  form.pdf.Set(group, "<< /FT /Btn /Ff 32768 /T (r) /Kids [" + std::to_string(first) + " 0 R " + std::to_string(second) +
                          " 0 R] /Tabula << /CodeList [<< /Code (B) /Title (bee) >> << /Code (A) >>] >> >>");
  // The group is the field, so it is entered by hand; the buttons are reached through /Kids.
  form.fields.push_back(group);
  ASSERT_NE(Open(form), nullptr);
  FakeLog().clear();
  document->GotoField(Wide(QStringLiteral("r")));
  CRF_Annot* focused = document->GetCurrentAnnot();
  ASSERT_NE(focused, nullptr);
  // Compares object numbers, since both buttons share the field name "r" and the name alone could
  // not tell them apart.
  EXPECT_EQ(focused->GetAnnotDict()->objnum, static_cast<uint32_t>(second));
  EXPECT_EQ(focused->focused, 1);
  EXPECT_TRUE(FakeLog().contains(QStringLiteral("fieldSetFocus r")));
}

// Covers the three answers of GotoAnnot: null, an annotation without a handler, and one that can
// take the focus.
TEST_F(DocumentNavTest, GoingToAnAnnotationNeedsAHandler) {
  TestForm form;
  form.AddAnnot(0, "/Subtype /Square /Rect [0 0 10 10]", false);
  ASSERT_NE(Open(form), nullptr);
  CRF_PageAnnotList* list = document->GetPageAnnotList(0);
  // The list must be loaded before GetAnnot can return the square.
  list->LoadAnnots();
  CRF_Annot* square = list->GetAnnot(0);
  ASSERT_NE(square, nullptr);
  document->pendingGotoField = Wide(QStringLiteral("x"));
  FakeLog().clear();
  document->GotoAnnot(nullptr);
  // Even a null target clears the pending field name, in the same way as an unknown name does in
  // GotoField.
  EXPECT_TRUE(document->pendingGotoField.is_empty());
  document->GotoAnnot(square);  // no handler
  EXPECT_TRUE(FakeLog().isEmpty());
  ClickHandler handler;
  square->SetAnnotHandler(&handler);
  document->GotoAnnot(square);
  // The square's top is 10, so the scroll target is 10 + 56.6929 = 66.6929. There is no
  // fieldSetFocus entry, because a square is not a form field.
  EXPECT_EQ(FakeLog(), QStringList({"goto 0 0 66.6929", "UpdateUIState", "UpdateToolState"}));
  EXPECT_EQ(document->GetCurrentAnnot(), square);
  // The focus goes first, while the handler is still set; only then is the local handler taken off
  // the annotation.
  document->SetFocusAnnot(nullptr);
  square->SetAnnotHandler(nullptr);
}

TEST_F(DocumentNavTest, FieldQueriesAndPendingFillers) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  document->AddFieldQuery(QStringLiteral("a"), QStringLiteral("Check the date"));
  // A repeated text for the same field is stored once, while a different text is added behind it.
  // The expected list checks both the duplicate and the order.
  document->AddFieldQuery(QStringLiteral("a"), QStringLiteral("Check the date"));
  document->AddFieldQuery(QStringLiteral("a"), QStringLiteral("Too high"));
  EXPECT_EQ(document->GetFieldQueries(QStringLiteral("a")), QStringList({"Check the date", "Too high"}));
  EXPECT_TRUE(document->GetFieldQueries(QStringLiteral("b")).isEmpty());
  reader->enableQuery = 0;
  // With queries switched off the stored texts are held back, so the same field that gave two
  // entries above now gives none.
  EXPECT_TRUE(document->GetFieldQueries(QStringLiteral("a")).isEmpty());
  EXPECT_FALSE(document->HasFieldQueryState(Wide(QStringLiteral("a"))));
  // A missing state reads as 0, so the number alone does not tell whether one was stored;
  // HasFieldQueryState does.
  EXPECT_EQ(document->GetFieldQueryState(Wide(QStringLiteral("a"))), 0);
  document->fieldQueryStates.insert(QStringLiteral("a"), 2);
  // enableQuery is still 0 here: that switch hides the texts but not the states.
  EXPECT_TRUE(document->HasFieldQueryState(Wide(QStringLiteral("a"))));
  EXPECT_EQ(document->GetFieldQueryState(Wide(QStringLiteral("a"))), 2);

  // Pending fillers belong to their tools: closing deletes none of them.
  auto one = std::make_unique<IRF_WidgetFiller>();
  auto two = std::make_unique<IRF_WidgetFiller>();
  auto three = std::make_unique<IRF_WidgetFiller>();
  // The list gets plain pointers while the unique_ptrs stay the owners.
  document->pendingFormFillers = {one.get(), two.get(), three.get()};
  EXPECT_TRUE(document->IsFieldFillerPending(two.get()));
  document->RemovePendingFieldFiller(two.get());
  // Removing the middle filler must leave the others in their order.
  EXPECT_EQ(document->pendingFormFillers, QList<IRF_WidgetFiller*>({one.get(), three.get()}));
  EXPECT_FALSE(document->IsFieldFillerPending(two.get()));
  document->ClearPendingFieldFillers();
  EXPECT_TRUE(document->pendingFormFillers.isEmpty());
  // Filled again so that the document closes with fillers pending. If closing deleted them, the
  // unique_ptrs would free them a second time.
  document->pendingFormFillers = {one.get(), three.get()};
  // Does by hand what TearDown does, since the document is closed here; setting the pointer to
  // null then keeps TearDown away from it.
  document->docView = nullptr;
  document->pageViews.clear();
  reader->CloseDocument(document);
  document = nullptr;
}

TEST_F(DocumentNavTest, SwitchingToolsDeactivatesFocusesActivatesRepaintsAndTells) {
  // Two pages, so each repaint of all page views shows as two "invalidate" entries below.
  TestForm form(2);
  form.AddField(0, "a", "/FT /Tx");
  ASSERT_NE(Open(form), nullptr);
  RecordingTool first(QStringLiteral("first"));
  RecordingTool second(QStringLiteral("second"));
  document->SetCurrentToolHandler(&first);
  CRF_Widget* widget = document->GetInterForm()->GetWidget(document->GetInterForm()->GetPDFInterForm()->get_field(0)->get_control(0));
  ASSERT_NE(widget, nullptr);
  document->SetFocusAnnot(widget);
  FakeLog().clear();
  // Choosing the tool that is already current must do nothing at all, not even repaint.
  document->SetCurrentToolHandler(&first);
  EXPECT_TRUE(FakeLog().isEmpty());
  document->SetCurrentToolHandler(&second);
  // The order is part of the contract: the old tool stops while the field still has the focus, the
  // focus is dropped, and only then does the new tool start. Listeners hear of the change last,
  // after the views are refreshed.
  EXPECT_EQ(FakeLog(), QStringList({"first deactivate", "fieldKillFocus a", "second activate", "invalidate",
                                    "invalidate", "view refresh", "currentToolChanged"}));
  EXPECT_EQ(document->GetCurrentToolHandler(), &second);
  FakeLog().clear();
  document->SetCurrentToolHandler(nullptr);
  // Null takes the tool away: nothing is activated, and no focus entry appears because the switch
  // before already dropped it. It also frees the document from the local tools.
  EXPECT_EQ(FakeLog(), QStringList({"second deactivate", "invalidate", "invalidate", "view refresh", "currentToolChanged"}));
  FakeLog().clear();
  document->UpdateAllPageViews();
  // This call only repaints; refreshing the commands belongs to the tool switch.
  EXPECT_EQ(FakeLog(), QStringList({"invalidate", "invalidate"}));
}

TEST_F(DocumentNavTest, WheelEventsGoToTheToolThenTheCurrentAnnotation) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx");
  ASSERT_NE(Open(form), nullptr);
  // A page view without an annotation list. With no tool and no focus either, the event finds no
  // taker and the answer is 0.
  CRF_PageView empty(&view, nullptr, 7);
  EXPECT_EQ(document->OnMouseWheel(&empty, 1, 120, 3, 4), 0);
  RecordingTool tool(QStringLiteral("tool"));
  document->SetCurrentToolHandler(&tool);
  FakeLog().clear();
  // The tool sees the event but declines it, and nothing is focused, so it stays unused.
  EXPECT_EQ(document->OnMouseWheel(pageViews[0], 1, -120, 3, 4), 0);
  EXPECT_EQ(FakeLog(), QStringList({"tool wheel 1 -120 3 4"}));
  tool.takesWheel = true;
  EXPECT_EQ(document->OnMouseWheel(pageViews[0], 1, -120, 3, 4), 1);
  tool.takesWheel = false;
  ClickHandler handler;
  CRF_Widget* widget = document->GetInterForm()->GetWidget(document->GetInterForm()->GetPDFInterForm()->get_field(0)->get_control(0));
  widget->SetAnnotHandler(&handler);
  document->SetFocusAnnot(widget);
  FakeLog().clear();
  EXPECT_EQ(document->OnMouseWheel(pageViews[0], 0, 120, 5, 6), 1);
  // Both entries must appear: the tool is asked first, and only its refusal lets the event reach
  // the handler of the focused widget.
  EXPECT_EQ(FakeLog(), QStringList({"tool wheel 0 120 5 6", "annot wheel"}));
  handler.answers = false;
  EXPECT_EQ(document->OnMouseWheel(pageViews[0], 0, 120, 5, 6), 0);
  handler.answers = true;
  handler.takesWheel = false;
  EXPECT_EQ(document->OnMouseWheel(pageViews[0], 0, 120, 5, 6), 0);
  // Everything local is unhooked before it goes out of scope: the focus while ClickHandler is
  // still set, then the handler, then the tool.
  document->SetFocusAnnot(nullptr);
  widget->SetAnnotHandler(document->GetWidgetHandler());
  document->SetCurrentToolHandler(nullptr);
}

// ---- the tip bar --------------------------------------------------------------------

const QString kSigned = QStringLiteral("This is a signature version document.");
const QString kAttachment = QStringLiteral("This is an attachment.");
const QString kFill = QStringLiteral("There are some form fields needed to fill.");
const QString kHide = QStringLiteral("Can Hide Annots.");
// RecordingTip stores an icon path as text, so no image is loaded and the strings must match
// exactly.
const QString kAttachIcon = QStringLiteral(":/VellumReader/Resources/attachment/attachment_open.png");
const QString kFormIcon = QStringLiteral(":/VellumReader/Resources/form/form.png");
const QString kValidIcon = QStringLiteral(":/VellumReader/Resources/signature/signature_valid.png");
const QString kHideIcon = QStringLiteral(":/VellumReader/Resources/View_HideAnnot.png");

// Lists the setter calls in the order the document makes them: icon, text, then the four switches.
// The ints are 0 or 1 to match how RecordingTip prints a bool.
QStringList TipCalls(const QString& icon, const QString& text, int fields, int signatures, int annots, int source) {
  return {"icon " + icon, "text " + text, QStringLiteral("fields %1").arg(fields), QStringLiteral("signatures %1").arg(signatures),
          QStringLiteral("annots %1").arg(annots), QStringLiteral("source %1").arg(source)};
}

TEST_F(DocumentNavTest, TheTipBarTellsTheDocumentsState) {
  struct Case {
    const char* name;
    std::string fieldBody;   // empty: no field
    std::string infoStatus;  // "FileStatus" text, empty for none
    int signatures;          // -1: no signature module; else that many valid ones
    int source;              // 0 none, 1 signed revision, 2 attachment
    int hasAnnots;
    QStringList expected;
  };
  // The text is joined in a fixed order: source, signature state, fields to fill, annotations. A
  // read-only field (/Ff 1) does not count as one to fill, and neither does the signature field
  // with a seed value. Fields to fill set the icon ahead of hideable annotations, and with nothing
  // to tell the tip is hidden.
  const std::vector<Case> cases = {
      {"signed revision, all valid", "/FT /Tx /Ff 1", "", 2, 1, 0,
       TipCalls(kValidIcon, kSigned + QStringLiteral("Signed and all signatures are valid."), 0, 1, 0, 1)},
      {"attachment to fill", "/FT /Tx", "", 0, 2, 0, TipCalls(kFormIcon, kAttachment + kFill, 1, 0, 0, 1)},
      {"only seeded signature fields", "/FT /Sig /SV << /Filter /Adobe.PPKLite >>", "", -1, 0, 0, {"show tip 0"}},
      {"file status N/A", "/FT /Tx", "(1)", -1, 0, 0, {"show tip 0"}},
      {"file status 0", "/FT /Tx", "(0)", -1, 0, 0, TipCalls(kFormIcon, kFill, 1, 0, 0, 0)},
      {"annotations only", "", "", -1, 0, 1, TipCalls(kHideIcon, kHide, 0, 0, 1, 0)},
      {"fill and annotations", "/FT /Tx", "", -1, 0, 1, TipCalls(kFormIcon, kFill + kHide, 1, 0, 1, 0)},
  };
  for (const Case& c : cases) {
    TestForm form;
    if (!c.fieldBody.empty()) form.AddField(0, "f", c.fieldBody);
    if (!c.infoStatus.empty()) form.pdf.Add("<< /FileStatus " + c.infoStatus + " >>");
    const QString path = Path(QStringLiteral("tip.pdf"));
    // The number is taken while the info dictionary is the newest object: numbering starts at 1,
    // so the count of objects equals its number.
    const std::string info = c.infoStatus.empty() ? std::string() : "/Info " + std::to_string(form.pdf.objects.size()) + " 0 R";
    std::string bytes = form.Build();
    // Writes the same objects again, this time with the /Info entry in the trailer.
    if (!info.empty()) bytes = form.pdf.Build(form.catalog, info);
    ASSERT_TRUE(WriteFile(path, bytes));
    document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr) << c.name;
    FakeSignatures* module = nullptr;
    std::vector<std::unique_ptr<FakeEntry>> entries;
    // take() gives null when the key is missing, and deleting null does nothing. Without this step
    // the reader's own module would answer in the cases that want none.
    delete reader->modules.take("module_signature");
    if (c.signatures >= 0) {
      module = new FakeSignatures;
      for (int i = 0; i < c.signatures; ++i) {
        // Alternates the codes 0 and 5, which both count as valid, so two signatures cover both.
        entries.push_back(std::make_unique<FakeEntry>(i % 2 ? 5 : 0));
        module->list.append(entries.back().get());
      }
      reader->modules.insert("module_signature", module);
    }
    CRF_Document other(reader.get());
    FakeEntry signature(0);
    int attachment = 0;
    if (c.source) document->sourceDocument = &other;
    if (c.source == 1) document->signature = &signature;
    // The address of an int serves purely as a non-null mark; it must not be read as a dictionary.
    if (c.source == 2) document->attachment = reinterpret_cast<pdf_object_dictionary*>(&attachment);
    document->hasAnnots = c.hasAnnots;
    document->ready = 1;
    document->docView = &view;
    view.tip.calls.clear();
    reader->autoPrompt = 0;
    FakeLog().clear();
    // With prompting off the update must stay silent. tip.calls is not emptied before the second
    // update, so setter calls made here would also spoil the comparison below.
    document->UpdateDocumentTip();
    EXPECT_TRUE(FakeLog().isEmpty()) << c.name;
    reader->autoPrompt = 1;
    document->UpdateDocumentTip();
    // Joins the two records, the view's entry first, so the expected list starts with "show tip".
    QStringList got = FakeLog() + view.tip.calls;
    QStringList expected = c.expected;
    if (expected != QStringList({"show tip 0"})) expected.prepend(QStringLiteral("show tip 1"));
    EXPECT_EQ(got, expected) << c.name;
    // These pointers lead to variables of this round, so they are cut before the document closes.
    document->sourceDocument = nullptr;
    document->signature = nullptr;
    document->attachment = nullptr;
    document->docView = nullptr;
    reader->CloseDocument(document);
    document = nullptr;
    delete reader->modules.take("module_signature");
  }
}

// Runs through the codes 0 to 8 and checks how several signatures are weighed against each other.
TEST_F(DocumentNavTest, SignatureStatusCodesMapToTheirTips) {
  const QString valid = QStringLiteral("Signed and all signatures are valid.");
  const QString problem = QStringLiteral("At least one signature problem.");
  const QString invalid = QStringLiteral("At least one signature is invalid.");
  const QString icons[] = {kValidIcon, QStringLiteral(":/VellumReader/Resources/signature/signature_unknown.png"),
                           QStringLiteral(":/VellumReader/Resources/signature/signature_invalid.png")};
  // Indexed by status code: 0 and 5 are valid, 7 and 8 are a problem, and the rest are invalid.
  const QString expected[9] = {valid, invalid, invalid, invalid, invalid, valid, invalid, problem, problem};
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  auto* module = new FakeSignatures;
  delete reader->modules.take("module_signature");
  reader->modules.insert("module_signature", module);
  reader->autoPrompt = 1;
  for (int code = 0; code <= 8; ++code) {
    // A valid signature first: the first other status decides.
    FakeEntry first(0);
    FakeEntry second(code);
    FakeEntry third(1);
    module->list = {&first, &second, &third};
    view.tip.calls.clear();
    document->UpdateDocumentTip();
    ASSERT_GE(view.tip.calls.size(), 2) << code;
    // The entries are 0, the tested code and 1. With code 7 the second entry decides and the text
    // stays "problem", although an invalid one follows; with 0 or 5 the search goes on to the
    // third, which is invalid.
    EXPECT_EQ(view.tip.calls[1], "text " + (code == 0 || code == 5 ? invalid : expected[code])) << code;
    module->list = {&first, &second};
    view.tip.calls.clear();
    document->UpdateDocumentTip();
    // Without the third entry the codes 0 and 5 leave only valid signatures, so the text is the
    // table's own.
    EXPECT_EQ(view.tip.calls[1], "text " + expected[code]) << code;
    const QString icon = expected[code] == valid ? icons[0] : expected[code] == problem ? icons[1] : icons[2];
    EXPECT_EQ(view.tip.calls[0], "icon " + icon) << code;
  }
  // Status 0 would be valid, but the signature is not verified yet, and that outweighs the code.
  FakeEntry unchecked(0, false);
  module->list = {&unchecked};
  view.tip.calls.clear();
  document->UpdateDocumentTip();
  EXPECT_EQ(view.tip.calls.mid(0, 2),
            QStringList({"icon :/VellumReader/Resources/signature/signature_uncheck.png",
                         "text At least one signature requires validating."}));
  // The module stays registered until the reader goes in TearDown, so its list must not keep the
  // address of a local entry.
  module->list.clear();
}

}  // namespace
