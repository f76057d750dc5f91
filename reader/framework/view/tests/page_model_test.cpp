// The page model: wrapping, hit testing, drawing and painting annotations,
// creating and removing them, the widget order, the page views' device
// transforms and the document view's content-provider operations.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>

#include "engine/form/pdf_annot_list.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/text/pdf_textpage.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/view/rf_document_hold.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// An annotation without a name gives an empty string, so its log line ends after the verb and a
// space.
QString NameOf(CRF_Annot* annot) {
  vl_widestring name;
  annot->GetUniqueName(name);
  return QString::fromUtf16(name.c_str(), name.get_length());
}

// Wraps its subtype in plain annotations (or refuses to) and logs by "NM".
struct LoggingHandler : IRF_AnnotHandler {
  // With creates false the handler refuses each annotation it is offered, which exercises the path
  // where a file entry gets no reader object.
  explicit LoggingHandler(QByteArray subtype, bool creates = true) : type(std::move(subtype)), makes(creates) {}
  void GetType(vl_bytestring& out) override { out = vl_bytestring::construct(type.constData(), type.size()); }
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override {
    // A temporary wrapper reads the name before the decision to create, so a refused annotation is
    // logged as "new" too.
    CRF_Annot probe(annot, list);
    FakeLog() << "new " + NameOf(&probe);
    return makes ? new CRF_Annot(annot, list) : nullptr;
  }
  void OnAnnotAdded(CRF_Annot* annot) override { FakeLog() << "added " + NameOf(annot); }
  void OnAnnotRemoved(CRF_Annot* annot) override { FakeLog() << "removed " + NameOf(annot); }
  void GetViewBBox(vl_rect& box, CRF_PageView* view, CRF_Annot* annot) override {
    vl_float_rect rect;
    annot->GetRect(rect);
    box = view->PageToDeviceRect(rect);
  }
  // Ignores the point: the list's own box test has to reject misses, and clearing hits makes the
  // handler turn down points inside the box.
  bool HitTest(CRF_PageView*, CRF_Annot*, int, int) override { return hits; }
  bool OnMouseExit(CRF_PageView*, CRF_Annot* annot, uint32_t) override {
    FakeLog() << "exit " + NameOf(annot);
    return true;
  }
  void OnDraw(CRF_PageView*, CRF_Annot* annot, vl_render_device* device, const vl_matrix*) override {
    // Logging the clip box during the call shows what the list had set at that moment; after the
    // walk it is restored and could not be checked.
    const vl_rect& clip = device->clip_box;
    FakeLog() << QStringLiteral("draw %1 clip %2 %3 %4 %5").arg(NameOf(annot)).arg(clip.left).arg(clip.top).arg(clip.right).arg(clip.bottom);
  }
  void OnPaint(CRF_PageView*, CRF_Annot* annot, QPainter* painter, void*) override {
    FakeLog() << "paint " + NameOf(annot) + (painter ? QString() : QStringLiteral(" without painter"));
  }
  QByteArray type;
  bool makes;
  bool hits = true;
};

// Pages at a fixed device rectangle and rotation.
struct FixedView : CRF_DocView {
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = pageRect; }
  int GetRotation() override { return rotation; }
  // The two texts differ so that a full repaint can be counted by exact match, without the partial
  // ones.
  void Invalidate(const vl_rect* rect) override { FakeLog() << (rect ? QStringLiteral("invalidate rect") : QStringLiteral("invalidate")); }
  vl_rect pageRect{0, 0, 612, 792};
  int rotation = 0;
};

class PageModelTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
  }
  // The view belongs to the fixture, not to the document, so the document lets go of it before the
  // reader is destroyed. The page view goes before the reader too, as it was built on a list
  // obtained from the document.
  void TearDown() override {
    if (document) {
      document->docView = nullptr;
      document->docViews.clear();
    }
    pageView.reset();
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // Opens the form with logging handlers for "Square" (wraps) and "Circle"
  // (refuses) and one page view of page 0 in the primary view.
  CRF_Document* Open(TestForm& form, const QString& name = QStringLiteral("page.pdf")) {
    // A second call in the same test replaces document, list and pageView, so annotation pointers
    // taken earlier still belong to the first document. Annotations are not loaded here; tests
    // call LoadAnnots themselves and can clear the log first.
    path = Path(name);
    EXPECT_TRUE(WriteFile(path, form.Build()));
    document = reader->OpenDocument(Wide(path), 0);
    if (!document) return nullptr;
    // Registered before any load, because loading looks up the handler by subtype.
    document->annotHandlers.insert("Square", new LoggingHandler("Square"));
    document->annotHandlers.insert("Circle", new LoggingHandler("Circle", false));
    view.document = document;
    document->docView = &view;
    document->docViews = {&view};
    list = document->GetPageAnnotList(0);
    pageView = std::make_unique<CRF_PageView>(&view, list, 0);
    list->pageViews.append(pageView.get());
    return document;
  }
  // Searches the reader's list, so it gives null before loading, after removal and for an
  // annotation its handler refused.
  CRF_Annot* Named(const char* name) {
    for (CRF_Annot* annot : list->GetAnnots())
      if (NameOf(annot) == QLatin1String(name)) return annot;
    return nullptr;
  }
  std::unique_ptr<RecordingReader> reader;
  FixedView view;
  std::unique_ptr<CRF_PageView> pageView;
  CRF_Document* document = nullptr;
  CRF_PageAnnotList* list = nullptr;
  QString path;
};

// Returns the inside of an annotation dictionary; extra is appended as raw entries, such as "/F
// 2".
std::string Square(const char* name, const char* rect, const char* extra = "") {
  return std::string("/Subtype /Square /NM (") + name + ") /Rect " + rect + " " + extra;
}

TEST_F(PageModelTest, LoadingWrapsEveryEntryOnceThroughItsHandler) {
  TestForm form;
  form.AddAnnot(0, Square("s1", "[0 0 10 10]"), false);
  form.AddAnnot(0, "/Subtype /Circle /NM (c1) /Rect [0 0 10 10]", false);
  form.AddAnnot(0, "/Subtype /Text /NM (t1) /Rect [0 0 10 10]", false);
  form.AddField(0, "a", "/FT /Tx /NM (a)");
  form.AddField(0, "b", "/FT /Tx /NM (b)");
  form.AddAnnot(0, Square("s2", "[0 0 10 10]"), false);
  ASSERT_NE(Open(form), nullptr);
  // Drops what opening logged, so the expected lines come from LoadAnnots alone.
  FakeLog().clear();
  list->LoadAnnots();
  // Handlers make their objects in the loop and hear of them after it.
  EXPECT_EQ(FakeLog(), QStringList({"new s1", "new c1", "new s2", "added s1", "added s2"}));
  QStringList names;
  for (CRF_Annot* annot : list->GetAnnots()) names << NameOf(annot);
  EXPECT_EQ(names, QStringList({"s1", "t1", "a", "b", "s2"}));
  EXPECT_EQ(list->GetEngineList()->get_count(), 6);  // the refused circle stays
  EXPECT_EQ(pdf_object_array::get_count(pdf_object_dictionary::get_array(document->GetPDFDocument()->get_page(0), "Annots")), 6);
  // Loading leaves an entry with a null handler for a subtype nobody handles. contains() is needed
  // because value() also gives null for a missing key.
  EXPECT_TRUE(document->annotHandlers.contains("Text"));
  EXPECT_EQ(document->annotHandlers.value("Text"), nullptr);
  EXPECT_EQ(Named("t1")->GetAnnotHandler(), nullptr);
  ASSERT_EQ(list->GetWidgetOrder().size(), 2);
  EXPECT_EQ(NameOf(list->GetWidgetOrder()[0]), QStringLiteral("a"));
  // Orders count from 0 and widgets alone take part: "b" is the fourth object in the list but has
  // order 1.
  EXPECT_EQ(list->GetWidgetOrder()[1]->order, 1);
  EXPECT_TRUE(list->IsLoaded());
  // A second load changes nothing.
  FakeLog().clear();
  list->LoadAnnots();
  EXPECT_TRUE(FakeLog().isEmpty());
  EXPECT_EQ(list->CountAnnots(), 5);
  EXPECT_EQ(list->GetWidgetOrder().size(), 2);
  // The list owns the text model the text tools give it (the leak checker
  // sees it freed when the document closes).
  list->textPage = new CRF_TextPage(list->GetPage(), 1);
}

// Checks the two lookups by point side by side: GetAnnotAtPoint also finds annotations that have
// no handler, while GetWidgetAtPoint needs one and prefers the focused annotation.
TEST_F(PageModelTest, HitTestsUseHalfOpenBoxesAndOnlyOpenPopups) {
  TestForm form;
  form.AddAnnot(0, Square("s1", "[100 100 200 200]"), false);
  form.AddAnnot(0, Square("s2", "[150 150 250 250]"), false);
  form.AddAnnot(0, "/Subtype /Text /NM (t1) /Rect [400 400 500 500]", false);
  form.AddAnnot(0, "/Subtype /Popup /NM (open) /Open true /Rect [300 0 310 10]", false);
  form.AddAnnot(0, "/Subtype /Popup /NM (closed) /Open false /Rect [320 0 330 10]", false);
  form.AddAnnot(0, "/Subtype /Popup /NM (absent) /Rect [340 0 350 10]", false);
  form.AddAnnot(0, "/Subtype /Popup /NM (number) /Open 1 /Rect [360 0 370 10]", false);
  ASSERT_NE(Open(form), nullptr);
  list->LoadAnnots();
  CRF_PageView* v = pageView.get();
  // Device y = 792 - page y.
  struct Case {
    int x, y;
    const char* expected;  // "" for nothing
  };
  // s1 covers x 100 to 200 and device y 592 to 692. So (100, 592) and (199, 691) hit, while x =
  // 200 or y = 692 is already outside. At (175, 600) both squares match and the later one in the
  // list wins. Of the four popups, just the one with a boolean true "Open" is hit.
  for (const Case& c : {Case{100, 592, "s1"}, Case{199, 691, "s1"}, Case{200, 680, ""}, Case{120, 692, ""},
                        Case{175, 600, "s2"}, Case{450, 350, "t1"}, Case{305, 785, "open"}, Case{325, 785, ""},
                        Case{345, 785, ""}, Case{365, 785, ""}}) {
    CRF_Annot* hit = list->GetAnnotAtPoint(v, c.x, c.y);
    EXPECT_EQ(hit ? NameOf(hit) : QString(), QLatin1String(c.expected)) << c.x << "," << c.y;
  }
  EXPECT_EQ(list->GetAnnotAtPoint(nullptr, 150, 600), nullptr);
  // The current annotation comes first; annotations without handler never.
  EXPECT_EQ(NameOf(list->GetWidgetAtPoint(v, 0, 175, 600)), QStringLiteral("s2"));
  // s1 lies below s2 at this point, so the changed answer comes from the focus and not from the
  // list order.
  document->SetFocusAnnot(Named("s1"));
  EXPECT_EQ(NameOf(list->GetWidgetAtPoint(v, 0, 175, 600)), QStringLiteral("s1"));
  EXPECT_EQ(list->GetWidgetAtPoint(v, 0, 450, 350), nullptr);
  // The cast holds because Open registered a LoggingHandler for this subtype. Both lookups must
  // now miss, although the point is inside both boxes.
  static_cast<LoggingHandler*>(document->annotHandlers.value("Square"))->hits = false;
  EXPECT_EQ(list->GetWidgetAtPoint(v, 0, 175, 600), nullptr);
  EXPECT_EQ(list->GetAnnotAtPoint(v, 175, 600), nullptr);
  // Cleared while document still points to the first document; the next Open replaces the pointer.
  document->SetFocusAnnot(nullptr);

  // An empty page hits nothing.
  TestForm empty;
  ASSERT_NE(Open(empty, QStringLiteral("empty.pdf")), nullptr);
  list->LoadAnnots();
  EXPECT_EQ(list->GetAnnotAtPoint(pageView.get(), 1, 1), nullptr);
  EXPECT_EQ(list->GetWidgetAtPoint(pageView.get(), 0, 1, 1), nullptr);
}

TEST_F(PageModelTest, DrawingClipsSkipsHiddenNotesAndDrawsTheCurrentLast) {
  TestForm form;
  form.AddAnnot(0, Square("first", "[0 0 10 10]"), false);
  // "/F 2" sets the PDF Hidden flag. The square is then skipped, but the widget below carries the
  // same flag and is still drawn.
  form.AddAnnot(0, Square("hidden", "[0 0 10 10]", "/F 2"), false);
  form.AddAnnot(0, Square("second", "[0 0 10 10]"), false);
  form.AddField(0, "w", "/FT /Tx /NM (widget) /F 2");
  ASSERT_NE(Open(form), nullptr);
  list->LoadAnnots();
  // Lives on the stack, so the widget must get the document's own handler back before the test
  // ends.
  LoggingHandler widgets("Widget");
  Named("widget")->SetAnnotHandler(&widgets);
  // Smaller than the device and away from its origin, so the page's clip cannot be mistaken for
  // the device's full one.
  view.pageRect = vl_rect(10, 20, 300, 400);
  vl_render_device device;
  ASSERT_TRUE(device.create(700, 900, VL_DIB_RGB, 0, nullptr));
  const vl_matrix matrix;
  // "first" leads the file order, so seeing it drawn last can only come from the focus.
  document->SetFocusAnnot(Named("first"));
  FakeLog().clear();
  list->DrawAnnots(pageView.get(), &device, &matrix);
  const QString clip = QStringLiteral(" clip 10 20 300 400");
  EXPECT_EQ(FakeLog(), QStringList({"draw second" + clip, "draw widget" + clip, "draw first" + clip}));
  // The walk must leave the device's clip as it found it, or later drawing outside the page would
  // be cut off.
  EXPECT_EQ(device.clip_box, vl_rect(0, 0, 700, 900));
  // In another view the current annotation keeps its place.
  FixedView other;
  other.pageRect = view.pageRect;
  CRF_PageView otherPage(&other, list, 0);
  FakeLog().clear();
  list->DrawAnnots(&otherPage, &device, &matrix);
  EXPECT_EQ(FakeLog(), QStringList({"draw first" + clip, "draw second" + clip, "draw widget" + clip}));
  // Annotations hidden: widgets still draw.
  document->showAnnots = 0;
  FakeLog().clear();
  list->DrawAnnots(pageView.get(), &device, &matrix);
  EXPECT_EQ(FakeLog(), QStringList({"draw widget" + clip}));
  document->showAnnots = 1;
  // Painting takes the same walk with the painter.
  QImage image(10, 10, QImage::Format_ARGB32);
  QPainter painter(&image);
  FakeLog().clear();
  // Expects the same order as drawing: the focused annotation last, the hidden square left out and
  // the hidden widget kept.
  list->PaintAnnots(pageView.get(), &painter, nullptr);
  EXPECT_EQ(FakeLog(), QStringList({"paint second", "paint widget", "paint first"}));
  painter.end();
  document->SetFocusAnnot(nullptr);
  Named("widget")->SetAnnotHandler(document->GetWidgetHandler());

  // An empty page only clips and restores.
  TestForm empty;
  ASSERT_NE(Open(empty, QStringLiteral("empty.pdf")), nullptr);
  list->LoadAnnots();
  FakeLog().clear();
  list->DrawAnnots(pageView.get(), &device, &matrix);
  EXPECT_TRUE(FakeLog().isEmpty());
  EXPECT_EQ(device.clip_box, vl_rect(0, 0, 700, 900));
}

TEST_F(PageModelTest, TheWidgetOrderStaysDense) {
  TestForm form;
  for (const char* name : {"w0", "w1", "w2", "w3", "w4"})
    form.AddField(0, name, std::string("/FT /Tx /NM (") + name + ")");
  ASSERT_NE(Open(form), nullptr);
  list->LoadAnnots();
  // Writes name and order number in list order, so one comparison covers both the sequence and the
  // numbering.
  auto order = [this]() {
    QStringList out;
    for (CRF_Annot* annot : list->GetWidgetOrder()) out << QStringLiteral("%1:%2").arg(NameOf(annot)).arg(annot->order);
    return out;
  };
  EXPECT_EQ(order(), QStringList({"w0:0", "w1:1", "w2:2", "w3:3", "w4:4"}));
  struct Step {
    const char* annot;
    int order;  // -1: remove
    QStringList expected;
    int lowest, highest;
  };
  // The steps build on each other: each starts from the state the previous one left, so they
  // cannot be reordered or dropped singly.
  const std::vector<Step> steps = {
      // An order number held by another widget swaps the two.
      {"w1", 3, {"w0:0", "w3:1", "w2:2", "w1:3", "w4:4"}, 0, 4},
      // The same number again changes nothing.
      {"w1", 3, {"w0:0", "w3:1", "w2:2", "w1:3", "w4:4"}, 0, 4},
      // Removing order 2 closes the gap, relative order kept.
      {"w2", -1, {"w0:0", "w3:1", "w1:2", "w4:3"}, 0, 3},
      // Past the end: last.
      {"w0", 99, {"w3:1", "w1:2", "w4:3", "w0:4"}, 1, 4},
  };
  for (const Step& s : steps) {
    CRF_Annot* annot = Named(s.annot);
    ASSERT_NE(annot, nullptr) << s.annot;
    // Any negative order stands for removal in this table and is not passed on to InsertAnnot.
    if (s.order < 0)
      list->RemoveAnnot(annot);
    else
      list->InsertAnnot(annot, s.order);
    EXPECT_EQ(order(), s.expected) << s.annot << " " << s.order;
    EXPECT_EQ(list->GetLowestOrder(), s.lowest);
    // The last step shows that moving a widget to the end leaves its old number free: w0 goes from
    // 0 to 4, one past the highest, and the lowest becomes 1. Removing a widget, by contrast,
    // renumbers those after it.
    EXPECT_EQ(list->GetHighestOrder(), s.highest);
  }
  for (const char* name : {"w0", "w1", "w3", "w4"}) list->RemoveAnnot(Named(name));
  EXPECT_TRUE(list->GetWidgetOrder().isEmpty());
  // With no widgets left both ends give -1, which cannot be confused with order 0.
  EXPECT_EQ(list->GetLowestOrder(), -1);
  EXPECT_EQ(list->GetHighestOrder(), -1);
}

TEST_F(PageModelTest, DocumentHoldsRunTheirWorkOnceWhenTheLastEnds) {
  TestForm form(2);
  form.AddField(0, "a", "/FT /Tx");
  form.AddAnnot(1, Square("s1", "[0 0 10 10]"), false);
  ASSERT_NE(Open(form), nullptr);
  list->LoadAnnots();
  EXPECT_EQ(document->hasAnnots, 0);  // one annotation, the field's widget
  CRF_PageAnnotList* second = document->GetPageAnnotList(1);
  ASSERT_NE(second, nullptr);
  {
    // Loading a page under a hold: counted when the hold ends.
    const CRF_DocumentHold hold(document, RF_HeldWork::annot_presence);
    second->LoadAnnots();
    EXPECT_EQ(document->hasAnnots, 0);
  }
  EXPECT_EQ(document->hasAnnots, 1);  // the square and the widget
  // The repaint case needs a page view to reach. With exactly one, each run logs exactly one
  // "invalidate".
  document->pageViews = {pageView.get()};
  struct Case {
    RF_HeldWork work;
    RF_HeldWork other;
    std::function<void()> reset;  // undoes what the work leaves
    std::function<void()> ask;
    std::function<int()> runs;  // how often the work ran since the reset
  };
  // Each kind is paired with the other as its counterpart. The repaint case counts log lines, so a
  // second run would show as 2; the presence case reads the flag that the work sets.
  const std::vector<Case> cases = {
      {RF_HeldWork::annot_presence, RF_HeldWork::page_repaint, [&] { document->hasAnnots = 0; },
       [&] { list->UpdateAnnotPresence(); }, [&] { return document->hasAnnots; }},
      {RF_HeldWork::page_repaint, RF_HeldWork::annot_presence, [&] { FakeLog().clear(); },
       [&] { document->UpdateAllPageViews(); }, [&] { return static_cast<int>(FakeLog().count(QStringLiteral("invalidate"))); }},
  };
  for (const Case& c : cases) {
    const int kind = static_cast<int>(c.work);
    // The baseline: without a hold the request takes effect before ask returns.
    c.reset();
    c.ask();
    EXPECT_EQ(c.runs(), 1) << kind << ": not held, at once";
    c.reset();
    {
      const CRF_DocumentHold outer(document, c.work);
      {
        // The inner hold ends first, with two requests pending. Nothing may run until the outer
        // one ends, and then both requests together cause a single run.
        const CRF_DocumentHold inner(document, c.work);
        c.ask();
        c.ask();
      }
      EXPECT_EQ(c.runs(), 0) << kind << ": the outer hold still waits";
    }
    EXPECT_EQ(c.runs(), 1) << kind << ": once when the last hold ended";
    c.reset();
    {
      // A null document is allowed and makes a hold without effect, so callers need not check for
      // one.
      const CRF_DocumentHold none(nullptr, c.work);
      const CRF_DocumentHold otherKind(document, c.other);
      c.ask();
      EXPECT_EQ(c.runs(), 1) << kind << ": a hold of no document or of the other work holds nothing";
      c.reset();
    }
    { const CRF_DocumentHold idle(document, c.work); }
    EXPECT_EQ(c.runs(), 0) << kind << ": a hold nobody asked of runs nothing";
  }
  // Emptied before TearDown destroys the page view, so the document keeps no pointer to it.
  document->pageViews.clear();
}

// Follows one annotation through the reader's list, the page's "Annots" array and the saved file,
// since creating and removing must keep them in step.
TEST_F(PageModelTest, CreateAndRemoveKeepAnnotsRightAndTheFileSound) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx /NM (a)");
  ASSERT_NE(Open(form), nullptr);
  list->LoadAnnots();
  EXPECT_EQ(document->hasAnnots, 0);
  pdf_object_dictionary* page = document->GetPDFDocument()->get_page(0);
  // The arguments come in the order of a PDF "Rect": left, bottom, right, top. The four numbers
  // read back below confirm it.
  CRF_Annot* made = list->CreateAnnot("Square", vl_float_rect_from_pdf(10, 20, 110, 220));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(document->hasAnnots, 1);
  pdf_object_dictionary* dict = made->GetAnnotDict();
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "Type").view(), vl_bytestring_view("Annot"));
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "Subtype").view(), vl_bytestring_view("Square"));
  // "P" must lead back to the very page dictionary, not to a copy, hence the comparison of
  // pointers.
  EXPECT_EQ(pdf_object_dictionary::get_dict(dict, "P"), page);
  pdf_object_array* rect = pdf_object_dictionary::get_array(dict, "Rect");
  ASSERT_EQ(pdf_object_array::get_count(rect), 4);
  EXPECT_EQ(pdf_object_array::get_number(rect, 0), 10);
  EXPECT_EQ(pdf_object_array::get_number(rect, 1), 20);
  EXPECT_EQ(pdf_object_array::get_number(rect, 2), 110);
  EXPECT_EQ(pdf_object_array::get_number(rect, 3), 220);
  pdf_object_array* annots = pdf_object_dictionary::get_array(page, "Annots");
  ASSERT_EQ(pdf_object_array::get_count(annots), 2);
  EXPECT_EQ(pdf_object_array::get_dict(annots, 1), dict);
  // Kept as a number because the dictionary should not be touched once the annotation is removed.
  const uint32_t madeNumber = dict->objnum;
  CRF_Annot* second = list->CreateAnnot("Circle", vl_float_rect_from_pdf(0, 0, 5, 5));  // refused by its handler
  EXPECT_EQ(second, nullptr);
  // The refused circle has no reader object but stays in the page's array. From here on the array
  // is longer than the reader's list, so their indexes no longer match.
  ASSERT_EQ(pdf_object_array::get_count(annots), 3);
  CRF_Annot* third = list->CreateAnnot("Square", vl_float_rect_from_pdf(0, 0, 5, 5));
  ASSERT_NE(third, nullptr);
  const uint32_t thirdNumber = third->GetAnnotDict()->objnum;

  // Removing clears hover and focus first.
  document->hoverAnnot = made;
  document->hoverPageView = pageView.get();
  // Makes the same annotation both hovered and focused, so its removal has to clear both.
  document->SetFocusAnnot(made);
  FakeLog().clear();
  list->RemoveAnnot(made);
  // The exit call must come first, while the annotation still exists. The name is empty because
  // created annotations are given no "NM" here.
  EXPECT_EQ(FakeLog().first(), QStringLiteral("exit "));
  EXPECT_EQ(document->hoverAnnot, nullptr);
  EXPECT_EQ(document->hoverPageView, nullptr);
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  // The field's widget and the third square remain. The array still counts three, since it
  // includes the refused circle.
  EXPECT_EQ(list->CountAnnots(), 2);
  ASSERT_EQ(pdf_object_array::get_count(annots), 3);
  for (int32_t i = 0; i < pdf_object_array::get_count(annots); ++i)
    EXPECT_NE(pdf_object_array::get_dict(annots, i)->objnum, madeNumber);
  EXPECT_EQ(document->hasAnnots, 1);

  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("saved.pdf"));
  {
    // The inner block ends the creator's life before qpdf opens the file it wrote.
    pdf_creator creator(document->GetPDFDocument());
    ASSERT_EQ(creator.create_to_file(saved.toUtf8().constData(), 0), 1);
  }
  // qpdf exits with 0 only if it found neither errors nor warnings.
  EXPECT_EQ(QProcess::execute(QStringLiteral("qpdf"), {"--check", saved}), 0);
  QProcess json;
  json.start(QStringLiteral("qpdf"), {"--json", saved});
  ASSERT_TRUE(json.waitForFinished(30000));
  const QJsonObject root = QJsonDocument::fromJson(json.readAllStandardOutput()).object();
  // A reference such as "5 0 R". The object table keys its entries by "obj:" and that text, so
  // references are followed by joining strings.
  const QString pageRef = root.value("pages").toArray().at(0).toObject().value("object").toString();
  const QJsonObject objects = root.value("qpdf").toArray().at(1).toObject();
  const QJsonArray pageAnnots = objects.value("obj:" + pageRef).toObject().value("value").toObject().value("/Annots").toArray();
  ASSERT_EQ(pageAnnots.size(), 3);
  // The third square went in at the reader list's end, before the refused
  // circle; the removed square is gone.
  QStringList subtypes;
  for (const QJsonValue& ref : pageAnnots)
    subtypes << objects.value("obj:" + ref.toString()).toObject().value("value").toObject().value("/Subtype").toString();
  EXPECT_EQ(subtypes, QStringList({"/Widget", "/Square", "/Circle"}));
  // The square made in memory keeps its object number in the saved file, with generation 0.
  EXPECT_EQ(pageAnnots.at(1).toString(), QStringLiteral("%1 0 R").arg(thirdNumber));
}

TEST_F(PageModelTest, RemovalFindsItsOwnEntryBehindSkippedOnes) {
  TestForm form;
  // Add returns the object number, which is written into the page's array below as a reference.
  const int target = form.pdf.Add("<< /Type /Annot /Subtype /Square /NM (target) /Rect [0 0 1 1] >>");
  const int kept = form.pdf.Add("<< /Type /Annot /Subtype /Square /NM (kept) /Rect [0 0 1 1] >>");
  // Called for its effect: the page's object text is read and edited right after it.
  form.Build();
  // The page's "Annots" holds a null and a number before the two squares.
  std::string page = form.pdf.objects[form.pages[0] - 1];
  const std::string from = "/Annots [] ";
  // If the empty array were not found, find would give npos and replace would throw, so a change
  // in the form's output cannot pass unnoticed.
  page.replace(page.find(from), from.size(),
               "/Annots [null 7 " + std::to_string(target) + " 0 R " + std::to_string(kept) + " 0 R] ");
  form.pdf.Set(form.pages[0], page);
  path = Path(QStringLiteral("skipped.pdf"));
  ASSERT_TRUE(WriteFile(path, form.pdf.Build(form.catalog)));
  // Opens the file directly, because the fixture's Open would build the form anew. No page view
  // exists in this test.
  document = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(document, nullptr);
  document->annotHandlers.insert("Square", new LoggingHandler("Square"));
  list = document->GetPageAnnotList(0);
  list->LoadAnnots();
  ASSERT_EQ(list->CountAnnots(), 2);
  // The target is at index 0 in the reader's list but at 2 in the array. Using the list index on
  // the array would delete the null instead.
  list->RemoveAnnot(Named("target"));
  pdf_object_array* annots = pdf_object_dictionary::get_array(document->GetPDFDocument()->get_page(0), "Annots");
  QStringList left;
  for (int32_t i = 0; i < pdf_object_array::get_count(annots); ++i) {
    pdf_object_dictionary* dict = pdf_object_array::get_dict(annots, i);
    // An element that is no dictionary is shown by its type number, so the untouched null and
    // number appear as "8" and "2".
    left << (dict ? QString::fromLatin1(pdf_object_dictionary::get_string(dict, "NM").c_str())
                  : QString::number(pdf_object::get_type(pdf_object_array::get_element(annots, i))));
  }
  EXPECT_EQ(left, QStringList({"8", "2", "kept"}));
  EXPECT_EQ(list->CountAnnots(), 1);
  EXPECT_EQ(NameOf(list->GetAnnot(0)), QStringLiteral("kept"));
}

// ---- page views ---------------------------------------------------------------------

TEST_F(PageModelTest, PageMatricesFollowTheRotationTable) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  // Twice as high as wide, so a matrix that swaps the axes wrongly misses the expected corners.
  view.pageRect = vl_rect(10, 20, 110, 220);  // x 10, y 20, R 110, B 220
  const float W = 612, H = 792;
  struct Case {
    int rotation;
    float origin[2], right[2], up[2];  // where (0,0), (W,0), (0,H) go
  };
  // Each step turns the page a quarter clockwise: its lower left corner starts at the lower left
  // (10, 220), then goes to the upper left (10, 20). Values outside 0 to 3 wrap round, so -1
  // matches 3 and 5 matches 1.
  const Case cases[] = {{0, {10, 220}, {110, 220}, {10, 20}}, {1, {10, 20}, {10, 220}, {110, 20}},
                        {2, {110, 20}, {10, 20}, {110, 220}}, {3, {110, 220}, {110, 20}, {10, 220}},
                        {-1, {110, 220}, {110, 20}, {10, 220}}, {5, {10, 20}, {10, 220}, {110, 20}}};
  for (const Case& c : cases) {
    view.rotation = c.rotation;
    const vl_matrix m = pageView->GetPageMatrix();
    // Three corners fix an affine matrix completely, so the fourth need not be checked.
    const float points[3][2] = {{0, 0}, {W, 0}, {0, H}};
    const float* expected[3] = {c.origin, c.right, c.up};
    for (int i = 0; i < 3; ++i) {
      float x = points[i][0], y = points[i][1];
      m.transform_point(x, y);
      EXPECT_NEAR(x, expected[i][0], 1e-3) << c.rotation << " corner " << i;
      EXPECT_NEAR(y, expected[i][1], 1e-3) << c.rotation << " corner " << i;
    }
  }
  // Without a list there is no page to measure, and the identity is expected instead of a failure.
  CRF_PageView nowhere(&view, nullptr, 9);
  EXPECT_TRUE(nowhere.GetPageMatrix().is_identity());
}

TEST_F(PageModelTest, DevicePointsRoundHalfAwayAndPageRectsComeBackNormalised) {
  TestForm form;
  ASSERT_NE(Open(form), nullptr);
  // Without a page the matrix is the identity: only the rounding shows.
  CRF_PageView bare(&view, nullptr, 3);
  struct Case {
    float in;
    int out;
  };
  // Pairs of opposite sign tell rounding away from zero from adding 0.5 and taking the floor,
  // which would turn -2.5 into -2.
  for (const Case& c : {Case{2.5f, 3}, Case{-2.5f, -3}, Case{2.4999f, 2}, Case{-2.4999f, -2}, Case{0, 0}}) {
    int x = 0, y = 0;
    bare.PageToDevicePoint(c.in, c.in, x, y);
    EXPECT_EQ(x, c.out) << c.in;
    EXPECT_EQ(y, c.out) << c.in;
  }
  // The vertical axis flips: page top 200 becomes device 592 and page bottom 100 becomes 692.
  const vl_rect device = pageView->PageToDeviceRect(vl_float_rect_from_pdf(100, 100, 200, 200));
  EXPECT_EQ(device, vl_rect(100, 592, 200, 692));
  const vl_float_rect page = pageView->DeviceToPageRect(vl_rect(100, 592, 200, 692));
  EXPECT_FLOAT_EQ(page.left, 100);
  EXPECT_FLOAT_EQ(page.right, 200);
  // The way back must flip again: in page space top is greater than bottom, in device space it is
  // less.
  EXPECT_FLOAT_EQ(page.bottom, 100);
  EXPECT_FLOAT_EQ(page.top, 200);
  float px = 0, py = 0;
  // The device rectangle's upper left corner, so y comes back as the page rectangle's top.
  pageView->DeviceToPagePoint(100, 592, px, py);
  EXPECT_FLOAT_EQ(px, 100);
  EXPECT_FLOAT_EQ(py, 200);
}

TEST_F(PageModelTest, TheDocumentViewProvidesPages) {
  TestForm form(2);
  ASSERT_NE(Open(form), nullptr);
  // Only page 0 gets a view although the document has two pages, which separates answers taken
  // from the views from those taken from the document.
  view.pageViews = {pageView.get()};
  EXPECT_EQ(view.GetDocument(), document->GetPDFDocument());
  pdf_page* page = view.GetPageOfView(0);
  ASSERT_NE(page, nullptr);
  // Fetching the page does not parse it; PreparePage moves the state from 0 to 2. Asking again, or
  // for page 7, which has no view, also returns 1.
  EXPECT_EQ(page->parse_state, 0);
  EXPECT_EQ(view.PreparePage(0), 1);
  EXPECT_EQ(page->parse_state, 2);
  EXPECT_EQ(view.PreparePage(0), 1);
  EXPECT_EQ(view.PreparePage(7), 1);
  EXPECT_EQ(view.KeepPageCache(0), 0);
  EXPECT_EQ(view.ViewQuery(0), 0);
  EXPECT_EQ(view.GetMaxZoomPercent(), 400);
  EXPECT_EQ(view.DrawPage(0, nullptr), 0);
  EXPECT_EQ(view.PageQuery(0), 0);
  float width = 0, height = 0;
  // Page 1 has no view but still has a size, so sizes come from the document. Index 2 is past its
  // last page and fails.
  EXPECT_TRUE(view.GetPageSize(1, width, height));
  EXPECT_EQ(width, 612);
  EXPECT_EQ(height, 792);
  EXPECT_FALSE(view.GetPageSize(2, width, height));
  EXPECT_EQ(view.GetPageView(0), pageView.get());
  EXPECT_EQ(view.GetPageView(5), nullptr);
  EXPECT_EQ(view.IndexOfPageView(pageView.get()), 0);
  EXPECT_EQ(view.IndexOfPageView(nullptr), -1);
  FakeLog().clear();
  // Reaches the view through the page view that Open appended to the list. The plain "invalidate"
  // shows that no rectangle was passed.
  list->UpdateAllViews();
  EXPECT_EQ(FakeLog(), QStringList({"invalidate"}));
  // The view outlives the page view, which TearDown destroys, so its pointer is dropped here.
  view.pageViews.clear();
}

}  // namespace
