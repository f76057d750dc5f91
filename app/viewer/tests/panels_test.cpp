// The frame's side panels: bookmarks (outline walk, navigation), dictionary
// (word insertion conditions, refresh), terms (initials, filter, values,
// elision, the flow layout) and the frame's terms refresh.
#include "app/viewer/tests/canvas_test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QScrollBar>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

#include "app/viewer/vellum_bookmark_widget.h"
#include "app/viewer/vellum_dict_widget.h"
#include "app/viewer/vellum_navigate_bar.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_terms_widget.h"
#include "app/viewer/vellum_thumbnail_widget.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"

namespace {

// Engine documents go back through vl_delete rather than plain delete, so a DocPtr can own what
// the parser returns and still release it correctly when a test stops early on a failed assertion.
struct DocDeleter {
  void operator()(vl_xml2_doc* doc) const { vl_delete(doc); }
};
using DocPtr = std::unique_ptr<vl_xml2_doc, DocDeleter>;

// The reader wraps the bytes of text without owning them and dies when this function returns, so
// the parse has to be complete by then. Callers check the result with ASSERT_TRUE before they use
// the root.
DocPtr Parse(const std::string& text) {
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  return DocPtr(vl_xml2_parse_stream(&reader));
}

QString U(const char16_t* text) { return QString::fromUtf16(text); }

// ---- outlines ---------------------------------------------------------------------------------

struct OutlineItem {
  // The defaults allow short brace lists: {"A"} is a top-level item, {"A1", 0} a child of item 0.
  // The constructor is needed because the tests also push items built from computed strings and
  // indexes.
  OutlineItem(std::string t, int p = -1, std::string e = std::string())
      : title(std::move(t)), parent(p), extra(std::move(e)) {}
  std::string title;
  int parent;  // index of the parent item, -1 for the top level
  // Raw dictionary entries, such as /Dest or /A, copied unchanged into the item's object. They
  // must be valid PDF syntax, since nothing is escaped; the same holds for the title, which goes
  // straight between parentheses.
  std::string extra;
};

// Pages, then the outline root, then one object per item: item i is object
// firstItem + i. Links are derived from the parents, in list order.
std::string OutlinePdf(const std::vector<OutlineItem>& items, int pageCount = 3, bool withOutline = true) {
  // The order of the Reserve calls fixes the object numbers: catalog 1, page tree 2, pages from 3,
  // then the outline root and the items. With three pages the root is 6 and item 0 is 7. PageRef
  // relies on the pages starting at 3, so a new object must not be reserved ahead of them.
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  std::vector<int> pageRefs;
  for (int i = 0; i < pageCount; ++i) pageRefs.push_back(pdf.Reserve());
  const int root = pdf.Reserve();
  const int first = root + 1;
  // Slot k + 1 holds the child indexes of item k, which lets parent -1 land in slot 0 without a
  // special case. All slots exist from the start, so an item may name a parent that comes later in
  // the list.
  std::vector<std::vector<int>> children(items.size() + 1);  // slot 0: top level
  for (size_t i = 0; i < items.size(); ++i) {
    pdf.Reserve();
    children[items[i].parent + 1].push_back(static_cast<int>(i));
  }
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  // An item without children gets no link entries at all. /Count holds the direct children only,
  // and it is positive, which in PDF means that the item is shown open.
  auto links = [&](const std::vector<int>& kids) {
    if (kids.empty()) return std::string();
    return " /First " + ref(first + kids.front()) + " /Last " + ref(first + kids.back()) + " /Count " +
           std::to_string(kids.size());
  };
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& siblings = children[items[i].parent + 1];
    // Position among the siblings, which decides the neighbour links: the first sibling gets no
    // /Prev and the last no /Next. For A (0), A1 (1, under 0) and A2 (2, under 0), A2 is at
    // position 1 of {1, 2}, so it gets /Prev to A1's object and no /Next.
    const auto at = std::find(siblings.begin(), siblings.end(), static_cast<int>(i)) - siblings.begin();
    std::string body = "<< /Title (" + items[i].title + ") /Parent " +
                       ref(items[i].parent < 0 ? root : first + items[i].parent);
    if (at > 0) body += " /Prev " + ref(first + siblings[at - 1]);
    if (at + 1 < static_cast<long>(siblings.size())) body += " /Next " + ref(first + siblings[at + 1]);
    body += links(children[i + 1]) + " " + items[i].extra + " >>";
    pdf.Set(first + static_cast<int>(i), body);
  }
  pdf.Set(root, "<< /Type /Outlines" + links(children[0]) + " >>");
  std::string kids;
  for (int page : pageRefs) {
    kids += ref(page) + " ";
    pdf.Set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] >>");
  }
  pdf.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
  // Without the outline only the catalog's reference is dropped. The root object is still written,
  // so the object numbers stay the same in both variants.
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + (withOutline ? " /Outlines " + ref(root) : "") + " >>");
  return pdf.Build(catalog);
}

// Page p's object number in OutlinePdf.
std::string PageRef(int p) { return std::to_string(3 + p) + " 0 R"; }

// The tree as "title/depth" lines, depth first.
QStringList Shape(QTreeWidget* tree) {
  QStringList lines;
  std::vector<std::pair<QTreeWidgetItem*, int>> work;
  // Items go on the stack in reverse, so that the first one is popped first and the lines come out
  // in display order. The explicit stack keeps a very deep tree from using up the call stack here.
  for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) work.emplace_back(tree->topLevelItem(i), 0);
  // The cap ends the walk if a panel ever builds a runaway tree. It has to stay at or above
  // kMaxDepth, because the deep outline test counts one line per level.
  while (!work.empty() && lines.size() < 1000) {
    auto [item, depth] = work.back();
    work.pop_back();
    lines << QStringLiteral("%1/%2").arg(item->text(0)).arg(depth);
    for (int i = item->childCount() - 1; i >= 0; --i) work.emplace_back(item->child(i), depth + 1);
  }
  return lines;
}

class PanelTest : public CanvasTest {
 protected:
  // Detaches the test's filler before the base fixture takes the reader down, so teardown work
  // cannot call into it. The null check covers a set-up that failed before there was a reader.
  void TearDown() override {
    if (reader) reader->formFiller = nullptr;
    CanvasTest::TearDown();
  }
};

TEST_F(PanelTest, BookmarksKeepOrderAndDepthAndAnEmptyOutlineGivesAnEmptyTree) {
  // The numbers are indexes into this same list: A2a hangs under item 2, which is A2, and C1 under
  // item 5, which is C.
  ASSERT_NE(Open(OutlinePdf({{"A"}, {"A1", 0}, {"A2", 0}, {"A2a", 2}, {"B"}, {"C"}, {"C1", 5}})), nullptr);
  VellumBookmarkWidget panel(document, nullptr);
  EXPECT_EQ(Shape(panel.GetTree()), QStringList({"A/0", "A1/1", "A2/1", "A2a/2", "B/0", "C/0", "C1/1"}));
  EXPECT_EQ(panel.GetTree()->objectName(), QStringLiteral("mw_bookmark_tree"));
  // The file gives A a /Count of 2, which asks for an open item, yet the panel is expected to
  // start with it collapsed.
  EXPECT_FALSE(panel.GetTree()->topLevelItem(0)->isExpanded());
  EXPECT_EQ(panel.GetTree()->currentItem(), nullptr);

  // Passing false leaves /Outlines out of the catalog, so this covers a document with no outline
  // at all, not one whose outline has no items.
  ASSERT_NE(Open(OutlinePdf({{"A"}}, 1, false), QStringLiteral("plain.pdf")), nullptr);
  VellumBookmarkWidget plain(document, nullptr);
  EXPECT_EQ(plain.GetTree()->topLevelItemCount(), 0);
  EXPECT_EQ(plain.GetCaption()->Title()->text(), QStringLiteral("Bookmarks"));
}

TEST_F(PanelTest, CyclicAndVeryDeepOutlinesLoadWithoutHangingOrRecursion) {
  // A's "Next" is B and B's is A again; B's "First" is B itself.
  TestPdf pdf;
  // Add numbers the objects from 1 in call order, and the references below are written against
  // that: 4 is the outline root, 5 is A and 6 is B. Inserting an object means renumbering them.
  pdf.Add("<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  pdf.Add("<< /Type /Outlines /First 5 0 R /Last 6 0 R >>");
  pdf.Add("<< /Title (A) /Parent 4 0 R /Next 6 0 R >>");
  pdf.Add("<< /Title (B) /Parent 4 0 R /Next 5 0 R /First 6 0 R >>");
  ASSERT_NE(Open(pdf.Build(1), QStringLiteral("cycle.pdf")), nullptr);
  VellumBookmarkWidget cyclic(document, nullptr);
  // Each item appears once although both links lead back to items already seen. A walk that did
  // not remember them would run on until Shape's cap and give far more than two lines.
  EXPECT_EQ(Shape(cyclic.GetTree()), QStringList({"A/0", "B/0"}));

  std::vector<OutlineItem> deep;
  // Item i has parent i - 1, so d0 gets -1 and is the top level, and the rest form a single chain
  // 10000 levels deep.
  for (int i = 0; i < 10000; ++i) deep.push_back({"d" + std::to_string(i), i - 1});
  ASSERT_NE(Open(OutlinePdf(deep, 1), QStringLiteral("deep.pdf")), nullptr);
  VellumBookmarkWidget panel(document, nullptr);
  const QStringList shape = Shape(panel.GetTree());
  // The chain has one item per level, so the number of lines is also the number of levels kept.
  // Depth counts from 0, which makes the last kept item d(kMaxDepth - 1); everything below it is
  // dropped.
  ASSERT_EQ(shape.size(), VellumBookmarkWidget::kMaxDepth);
  EXPECT_EQ(shape.front(), QStringLiteral("d0/0"));
  EXPECT_EQ(shape.back(), QStringLiteral("d%1/%2").arg(VellumBookmarkWidget::kMaxDepth - 1).arg(VellumBookmarkWidget::kMaxDepth - 1));
}

TEST_F(PanelTest, SingleClickTogglesDoubleClickNavigatesDestinationBeforeAction) {
  // PageRef takes a page index from 0, while the names count pages from 1: PageRef(1) is the
  // second page, and GetCurrentPage reports it as 1. The destination and the action lead to
  // different pages so that the test can tell which one was followed.
  const std::string toPage2 = "/Dest [" + PageRef(1) + " /Fit]";
  const std::string actionTo3 = "/A << /S /GoTo /D [" + PageRef(2) + " /Fit] >>";
  ASSERT_NE(Open(OutlinePdf({{"Both", -1, toPage2 + " " + actionTo3}, {"Child", 0, "/Dest [" + PageRef(0) + " /Fit]"},
                             {"Action", -1, actionTo3}, {"None"}})),
            nullptr);
  VellumPDFView* view = Attach(document, 400, 300);
  (void)Grab(view);
  ASSERT_EQ(view->GetCurrentPage(), 0);
  VellumBookmarkWidget panel(document, nullptr);
  panel.resize(300, 400);
  panel.show();
  // The tree needs to be shown and laid out before visualItemRect gives real positions to click
  // on.
  QCoreApplication::processEvents();
  CMW_TreeWidget* tree = panel.GetTree();
  QTreeWidgetItem* both = tree->topLevelItem(0);

  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(both).center());
  EXPECT_TRUE(both->isExpanded());
  EXPECT_EQ(view->GetCurrentPage(), 0) << "a single click does not navigate";
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(both).center());
  EXPECT_FALSE(both->isExpanded());

  // The destination wins over the action.
  panel.onDoubleClickItem(both, 0);
  (void)Grab(view);
  EXPECT_EQ(view->GetCurrentPage(), 1);
  // The action alone runs through the action handler.
  panel.onDoubleClickItem(tree->topLevelItem(1), 0);
  (void)Grab(view);
  EXPECT_EQ(view->GetCurrentPage(), 2);
  // Neither: nothing.
  panel.onDoubleClickItem(tree->topLevelItem(2), 0);
  panel.onDoubleClickItem(nullptr, 0);
  (void)Grab(view);
  EXPECT_EQ(view->GetCurrentPage(), 2);
}

// ---- dictionary panel -------------------------------------------------------------------------

QStringList& Inserted() {
  // The log is one static list because the fields are created deep inside the filler, out of reach
  // of the test bodies. It outlives each test, so DictPanelTest::SetUp has to clear it.
  static QStringList log;
  return log;
}

// Stands in for a field that is being edited. It opens no window, and the text that would replace
// the selection goes to the log, so an inserted word can be checked without a real editor.
class RecordingField : public CPFF_FormField {
 public:
  using CPFF_FormField::CPFF_FormField;
  CPDW_Wnd* CreateWindow(const PDW_CreateParam&, CRF_PageView*) override { return nullptr; }
  void ReplaceSelection(const vl_widestring& text) override {
    Inserted() << QString::fromUtf16(text.c_str(), text.get_length());
  }
};

// The form filler as the panel finds it: a per-field filler for every
// widget while `editing` is set.
class RecordingFiller : public IRF_WidgetFiller {
 public:
  explicit RecordingFiller(CRF_Reader* owner) : reader(owner) {}
  IRF_WidgetFiller* FindFieldFiller(CRF_Widget* widget) override {
    // A null answer is how the panel learns that no field is being edited, so the flag alone
    // switches that condition off.
    if (!editing) return nullptr;
    // One field is made per widget on first request and kept, so repeated lookups return the same
    // object. The map owns it; callers get a borrowed pointer that lives as long as this filler.
    auto& slot = fields[widget];
    if (!slot) slot = std::make_unique<RecordingField>(reader, widget);
    return slot.get();
  }
  CRF_Reader* reader;
  bool editing = true;
  std::map<CRF_Widget*, std::unique_ptr<RecordingField>> fields;
};

class DictPanelTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    Inserted().clear();
    filler = std::make_unique<RecordingFiller>(reader.get());
    reader->formFiller = filler.get();
    // The option lists belong to a structure with its own mutex, so they are filled with that
    // mutex held. The names are put in order by the container or the panel, not by the order of
    // these lines.
    std::lock_guard<std::recursive_mutex> lock(reader->dataSpec->mutex);
    reader->dataSpec->optionLists[u"sex"] = {u"male", u"female"};
    reader->dataSpec->optionLists[u"empty"] = {};
    reader->dataSpec->optionLists[u"阶段"] = {u"筛选期"};
  }
  // The reader holds only a raw pointer to the filler. It is cleared first and the filler is freed
  // last, so the base teardown never sees a pointer to a destroyed object.
  void TearDown() override {
    reader->formFiller = nullptr;
    PanelTest::TearDown();
    filler.reset();
  }
  // Fields: 0 text, 1 text with a date format, 2 choice, 3 check box, 4
  // signature.
  CRF_Document* OpenForm() {
    TestForm form;
    form.AddField(0, "text", "/FT /Tx");
    // The backslashes escape the inner parentheses, because the script sits inside a PDF string
    // that is itself delimited by parentheses.
    form.AddField(0, "dated", "/FT /Tx /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"yyyy-mm-dd\"\\);) >> >>");
    form.AddField(0, "choice", "/FT /Ch /Ff 131072 /Opt [(a) (b)]");
    form.AddField(0, "check", "/FT /Btn");
    form.AddField(0, "sig", "/FT /Sig");
    // An information dictionary, where the file status lives.
    const int info = form.pdf.Add("<< /Producer (test) >>");
    std::string bytes = form.Build();
    // Puts the /Info entry at the end of the trailer dictionary. The bytes are inserted behind all
    // objects, so the offsets in the cross-reference table stay right. If Build ever ended the
    // trailer differently, rfind would return npos and insert would throw.
    bytes.insert(bytes.rfind(" >>\nstartxref"), " /Info " + std::to_string(info) + " 0 R");
    if (!Open(bytes, QStringLiteral("dictform.pdf"))) return nullptr;
    // The reader names its current document by index, not by pointer, so the index has to be
    // looked up after the document is open.
    reader->currentDocument = static_cast<int>(reader->documents.indexOf(document));
    document->ready = 1;
    list = document->GetPageAnnotList(0);
    list->LoadAnnots();
    return document;
  }
  // The focus is dropped first, so that focusing the annotation that already has it is still a
  // real change. A failed ASSERT leaves only this helper; the calling test goes on.
  void Focus(int index) {
    document->SetFocusAnnot(nullptr);
    CRF_Annot* annot = list->GetAnnot(index);
    document->SetFocusAnnot(annot);
    ASSERT_EQ(document->GetCurrentAnnot(), annot);
  }
  // Searches top-level entries only, so a word cannot be mistaken for a dictionary. After a double
  // load the first match is used. The result is null for an unknown dictionary or a word index out
  // of range.
  QTreeWidgetItem* Word(VellumDictWidget& panel, const QString& dict, int i) {
    const auto found = panel.dictTreeWidget->findItems(dict, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front()->child(i);
  }

  std::unique_ptr<RecordingFiller> filler;
  // Borrowed from the open document and set when a form is opened. Focus needs it, so a test that
  // opens its own form must set it as OpenForm does.
  CRF_PageAnnotList* list = nullptr;
};

TEST_F(DictPanelTest, DictionariesComeInNameOrderAndTwiceWhenLoadedTwice) {
  ASSERT_NE(OpenForm(), nullptr);
  VellumDictWidget panel(reader.get(), nullptr);
  panel.LoadDictionaries(document);
  auto tops = [&] {
    QStringList names;
    for (int i = 0; i < panel.dictTreeWidget->topLevelItemCount(); ++i)
      names << panel.dictTreeWidget->topLevelItem(i)->text(0);
    return names;
  };
  // UTF-16 order of the names.
  const QStringList once = {QStringLiteral("empty"), QStringLiteral("sex"), U(u"阶段")};
  EXPECT_EQ(tops(), once);
  EXPECT_EQ(panel.dictTreeWidget->topLevelItem(1)->child(1)->text(0), QStringLiteral("female"));
  EXPECT_EQ(panel.dictTreeWidget->topLevelItem(0)->childCount(), 0);
  // A load appends and does not replace, so a caller that wants a fresh list has to clear the tree
  // first, as the next step shows.
  panel.LoadDictionaries(document);
  EXPECT_EQ(tops(), once + once);
  panel.dictTreeWidget->clear();
  panel.LoadDictionaries(document);
  EXPECT_EQ(tops(), once);
  EXPECT_TRUE(panel.configTreeWidget->isHidden());
  EXPECT_EQ(panel.configTreeWidget->topLevelItemCount(), 0) << "no form configuration";
}

TEST_F(DictPanelTest, AWordIsEnteredOnlyWhenEveryConditionHolds) {
  ASSERT_NE(OpenForm(), nullptr);
  VellumDictWidget panel(reader.get(), nullptr);
  panel.LoadDictionaries(document);
  QTreeWidgetItem* male = Word(panel, QStringLiteral("sex"), 0);
  ASSERT_NE(male, nullptr);

  Focus(0);
  panel.on_dictTreeWidget_itemClicked(male, 0);
  EXPECT_EQ(Inserted(), QStringList({QStringLiteral("male")}));
  panel.on_dictTreeWidget_itemClicked(Word(panel, U(u"阶段"), 0), 0);
  EXPECT_EQ(Inserted().value(1), U(u"筛选期"));

  // One way to break insertion. Either set changes a single condition or item is something other
  // than a word; undo must restore exactly what set changed, since all rows share the same
  // document, panel and filler.
  struct Row {
    const char* name;
    std::function<void()> set;
    std::function<void()> undo;
    QTreeWidgetItem* item;
  };
  pdf_document* pdf = document->GetPDFDocument();
  // Clicking this entry covers a dictionary with no children, which looks like a word if leaves
  // are told apart by their child count alone.
  QTreeWidgetItem* emptyDict = panel.dictTreeWidget->findItems(QStringLiteral("empty"), Qt::MatchExactly).value(0);
  const std::vector<Row> rows = {
      {"a dictionary without words", [] {}, [] {}, emptyDict},
      {"a whole dictionary", [] {}, [] {}, panel.dictTreeWidget->findItems(QStringLiteral("sex"), Qt::MatchExactly).value(0)},
      {"no item", [] {}, [] {}, nullptr},
      {"no form filler", [&] { reader->formFiller = nullptr; }, [&] { reader->formFiller = filler.get(); }, male},
      {"a read-only reader", [&] { reader->editFormPermission = 0; }, [&] { reader->editFormPermission = 1; }, male},
      {"no current document", [&] { reader->currentDocument = -1; },
       [&] { reader->currentDocument = static_cast<int>(reader->documents.indexOf(document)); }, male},
      {"a file status", [&] { pdf->set_file_status(1, vl_widestring()); }, [&] { pdf->set_file_status(0, vl_widestring()); }, male},
      {"an uninitialised document", [&] { document->ready = 0; }, [&] { document->ready = 1; }, male},
      {"no fill or annotation rights", [&] { document->SetPermissionsQuietly(0xFFFFFFFFu & ~(256u | 32u)); },
       [&] { document->SetPermissionsQuietly(0xFFFFFFFFu); }, male},
      {"no focused annotation", [&] { document->SetFocusAnnot(nullptr); }, [&] { Focus(0); }, male},
      {"a text field with a value picker", [&] { Focus(1); }, [&] { Focus(0); }, male},
      {"a choice field", [&] { Focus(2); }, [&] { Focus(0); }, male},
      {"a check box", [&] { Focus(3); }, [&] { Focus(0); }, male},
      {"a signature", [&] { Focus(4); }, [&] { Focus(0); }, male},
      {"the field not being edited", [&] { filler->editing = false; }, [&] { filler->editing = true; }, male},
  };
  // Before this loop a click on "male" with field 0 focused did insert the word, so an empty log
  // here comes from the row's own change. The undo runs before the check, so a row that fails does
  // not spoil the next one.
  for (const Row& row : rows) {
    Inserted().clear();
    row.set();
    panel.on_dictTreeWidget_itemClicked(row.item, 0);
    row.undo();
    EXPECT_TRUE(Inserted().isEmpty()) << row.name;
  }
  // And the conditions restored, a word goes in again.
  Inserted().clear();
  panel.on_dictTreeWidget_itemClicked(male, 0);
  EXPECT_EQ(Inserted(), QStringList({QStringLiteral("male")}));
}

// ---- terms panel ------------------------------------------------------------------------------

// The engine's memory manager is set up by the reader fixture.
class TermsPanelTest : public PanelTest {};

struct InitialsRow {
  const char16_t* name;
  const char* initials;
};

// Runs without the reader fixture, because the function under test only turns a string into a
// string.
class TermInitialsTest : public testing::TestWithParam<InitialsRow> {};

TEST_P(TermInitialsTest, GivesOneLetterPerUnit) {
  EXPECT_EQ(VellumTermInitials(U(GetParam().name)), QString::fromLatin1(GetParam().initials));
}

// The rows probe both ends of the covered range: 一 is U+4E00 and 龥 is U+9FA5, and their outer
// neighbours U+4DFF and U+9FA6 give "#". Latin letters are lowered, digits, spaces and signs
// become "#". U+1D11E takes two UTF-16 units, hence two marks.
INSTANTIATE_TEST_SUITE_P(Table, TermInitialsTest,
                         testing::Values(InitialsRow{u"中国ABc1", "zgabc#"}, InitialsRow{u"\u4DFF", "#"},
                                         InitialsRow{u"\u9FA6", "#"}, InitialsRow{u"一丁七", "ydq"},
                                         InitialsRow{u"字汉词龥", "zhcy"}, InitialsRow{u"Zz -", "zz##"},
                                         InitialsRow{u"\U0001D11E", "##"}));

// The words cover an empty description, a missing one and a filled one, and the third name starts
// with a character outside the basic plane. The <other> element must not become a button.
const char kTerms[] =
    "<dict name=\"t\">"
    "<word name=\"头痛\" desc=\"\"/>"
    "<word name=\"中国ABc1\" desc=\"China\"/>"
    "<other name=\"skip\"/>"
    "<word name=\"𝄞 Ünïcode\"/>"
    "<word name=\"增高\" desc=\"raised\"/>"
    "</dict>";

// Lists the buttons in layout order, which is the order the filter changes. isVisibleTo asks
// whether a button would show if the panel did, so the answer does not depend on the panel itself
// being on screen.
QStringList Names(vellumTermsWidget& panel, bool visibleOnly) {
  QStringList names;
  FlowLayout* flow = panel.GetFlowLayout();
  for (int i = 0; i < flow->count(); ++i) {
    auto* button = qobject_cast<DictTextButton*>(flow->itemAt(i)->widget());
    if (button && (!visibleOnly || button->isVisibleTo(&panel))) names << button->name;
  }
  return names;
}

TEST_F(TermsPanelTest, FiltersByInitialsMovesMatchesToTheFrontAndShowingClearsTheSearch) {
  DocPtr doc = Parse(kTerms);
  ASSERT_TRUE(doc);
  vellumTermsWidget panel;
  panel.resize(400, 300);
  panel.LoadTerms(QStringLiteral("t"), {doc->get_root()});
  panel.show();
  QCoreApplication::processEvents();
  const QStringList loaded = {U(u"头痛"), U(u"中国ABc1"), U(u"𝄞 Ünïcode"), U(u"增高")};
  EXPECT_EQ(Names(panel, false), loaded) << "names read as UTF-8, other elements skipped";
  EXPECT_EQ(panel.GetCaption()->text(), QStringLiteral("t"));

  // Matching works on the initials and ignores case: 中国ABc1 gives "zgabc#" and 增高 gives "zg", so
  // both match, while 头痛 gives "tt" and is hidden.
  for (const char* typed : {"zg", "ZG", "Zg"}) {
    panel.GetSearchEdit()->setText(QString::fromLatin1(typed));
    EXPECT_EQ(Names(panel, true), QStringList({U(u"中国ABc1"), U(u"增高")})) << typed;
  }
  // Hidden buttons stay in the layout. The matches move ahead of them, and within each group the
  // loaded order is kept.
  EXPECT_EQ(Names(panel, false), QStringList({U(u"中国ABc1"), U(u"增高"), U(u"头痛"), U(u"𝄞 Ünïcode")}));
  panel.GetSearchEdit()->setText(U(u"中"));
  // The search text is compared with initials only, so typing a character of the name itself finds
  // nothing.
  EXPECT_TRUE(Names(panel, true).isEmpty());
  panel.GetSearchEdit()->clear();
  EXPECT_EQ(Names(panel, true), QStringList({U(u"中国ABc1"), U(u"增高"), U(u"头痛"), U(u"𝄞 Ünïcode")}))
      << "the filtered order stays";

  // "tt" leaves only part of the terms visible, so the full count after hiding and showing again
  // proves that the filter was lifted along with the text.
  panel.GetSearchEdit()->setText(QStringLiteral("tt"));
  panel.hide();
  panel.show();
  EXPECT_TRUE(panel.GetSearchEdit()->text().isEmpty());
  EXPECT_EQ(Names(panel, true).size(), loaded.size());
}

TEST_F(TermsPanelTest, ReportsTheDescriptionOrTheNameAndRemovesOldButtons) {
  DocPtr doc = Parse(kTerms);
  ASSERT_TRUE(doc);
  vellumTermsWidget panel;
  panel.resize(400, 300);
  panel.LoadTerms(QStringLiteral("t"), {doc->get_root()});
  panel.show();
  QCoreApplication::processEvents();
  // The buttons are clicked in layout order, so signal i belongs to button i. An empty
  // description, as for 头痛, falls back to the name.
  QSignalSpy spy(&panel, &vellumTermsWidget::textChange);
  QStringList tips;
  FlowLayout* flow = panel.GetFlowLayout();
  for (int i = 0; i < flow->count(); ++i) {
    auto* button = qobject_cast<DictTextButton*>(flow->itemAt(i)->widget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), QStringLiteral("TermsItem"));
    tips << button->toolTip();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  ASSERT_EQ(spy.count(), 4);
  EXPECT_EQ(spy.at(0).at(0).toString(), U(u"头痛"));
  EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("China"));
  EXPECT_EQ(spy.at(3).at(0).toString(), QStringLiteral("raised"));
  EXPECT_EQ(tips.value(1), QStringLiteral("China"));

  // QPointer turns null when its widget is destroyed. No events are processed before the check, so
  // the buttons have to be deleted at once and not queued for later.
  QPointer<QWidget> first = flow->itemAt(0)->widget();
  panel.RemoveTerms();
  EXPECT_EQ(flow->count(), 0);
  EXPECT_TRUE(first.isNull()) << "the buttons go with their items";
}

TEST_F(TermsPanelTest, ALongNameIsElidedInTheMiddleAndWideningShowsMore) {
  vellumTermsWidget panel;
  // 68 characters, far too wide for a 220 pixel panel. The distinct start and end show that the
  // cut falls in the middle.
  const QString name = QStringLiteral("Begin") + QString(60, QLatin1Char('m')) + QStringLiteral("End");
  panel.resize(220, 300);
  panel.show();
  panel.AddTerm(name, QString());
  QCoreApplication::processEvents();
  auto* button = qobject_cast<DictTextButton*>(panel.GetFlowLayout()->itemAt(0)->widget());
  ASSERT_NE(button, nullptr);
  (void)button->grab();
  const QString narrow = button->text();
  EXPECT_TRUE(narrow.startsWith(QStringLiteral("Begin"))) << narrow.toStdString();
  EXPECT_TRUE(narrow.endsWith(QStringLiteral("End"))) << narrow.toStdString();
  EXPECT_TRUE(narrow.contains(QChar(0x2026))) << narrow.toStdString();
  EXPECT_LE(button->width(), 220);

  panel.resize(600, 300);
  QCoreApplication::processEvents();
  (void)button->grab();
  // text() returns the shortened string, not the full name, so a longer text means that more of
  // the name fits at the new width.
  EXPECT_GT(button->text().size(), narrow.size());
}

TEST_F(TermsPanelTest, FlowLayoutIgnoresInvalidIndexes) {
  QWidget host;
  auto* flow = new FlowLayout(&host);
  flow->addWidget(new QPushButton(QStringLiteral("a"), &host));
  flow->addWidget(new QPushButton(QStringLiteral("b"), &host));
  // With two items, -1 and 2 are the nearest invalid indexes on either side. takeAt must also
  // leave the layout untouched, which the count afterwards confirms.
  for (int index : {-1, 2}) {
    EXPECT_EQ(flow->itemAt(index), nullptr);
    EXPECT_EQ(flow->takeAt(index), nullptr);
  }
  EXPECT_EQ(flow->count(), 2);
  EXPECT_NE(flow->itemAt(1), nullptr);
}

TEST_F(TermsPanelTest, FlowLayoutWrapsRowsAtTheWidth) {
  QWidget host;
  // Margin 0, 4 pixels between neighbours and 6 between rows. The second button therefore starts
  // at x = 50 + 4 = 54 and the wrapped one at y = 20 + 6 = 26. At width 200 all three fit, 3 x 50
  // + 2 x 4 = 158, so the height is one row.
  auto* flow = new FlowLayout(&host, 0, 4, 6);
  for (int i = 0; i < 3; ++i) {
    auto* button = new QPushButton(&host);
    button->setFixedSize(50, 20);
    flow->addWidget(button);
  }
  // 50 + 4 + 50 = 104 fits in 110; the third wraps: 20 + 6 + 20.
  EXPECT_EQ(flow->heightForWidth(110), 46);
  flow->setGeometry(QRect(0, 0, 110, 46));
  EXPECT_EQ(flow->itemAt(1)->geometry(), QRect(54, 0, 50, 20));
  EXPECT_EQ(flow->itemAt(2)->geometry(), QRect(0, 26, 50, 20));
  EXPECT_EQ(flow->heightForWidth(200), 20);
}

// ---- the frame's terms refresh ----------------------------------------------------------------

TEST_F(DictPanelTest, FrameTermsRefreshSplitsTheCategoryAndClearsOldButtons) {
  TestForm form;
  form.AddField(0, "cat", "/FT /Tx /Tabula << /TermCategory <FEFF007300650078003B003B006D0069007300730069006E0067003B96366BB5> >>");
  form.AddField(0, "plain", "/FT /Tx");
  ASSERT_NE(Open(form.Build(), QStringLiteral("terms.pdf")), nullptr);
  // This form is not opened through OpenForm, so the current document and the annotation list that
  // Focus uses are set here.
  reader->currentDocument = static_cast<int>(reader->documents.indexOf(document));
  list = document->GetPageAnnotList(0);
  list->LoadAnnots();
  VellumPDFViewer frame;
  frame.resize(1000, 700);
  frame.show();
  frame.SetDocument(reader.get(), document, nullptr);
  QCoreApplication::processEvents();
  Focus(0);
  frame.SelectRightPanel(2);
  auto* terms = qobject_cast<vellumTermsWidget*>(frame.GetRightStack()->currentWidget());
  ASSERT_NE(terms, nullptr);
  // The category is split at the semicolons and each part is looked up in the option lists from
  // SetUp. "sex" gives two words and 阶段 one; the empty part and "missing" add nothing. The caption
  // keeps the category unsplit.
  EXPECT_EQ(Names(*terms, false), QStringList({QStringLiteral("male"), QStringLiteral("female"), U(u"筛选期")}));
  EXPECT_EQ(terms->GetCaption()->text(), U(u"sex;;missing;阶段"));
  QPointer<QWidget> old = terms->GetFlowLayout()->itemAt(0)->widget();

  auto* plain = dynamic_cast<CRF_Widget*>(list->GetAnnot(1));
  ASSERT_NE(plain, nullptr);
  // A control without a category must empty the panel, not leave the terms of the field before it.
  frame.UpdateTermsPanel(plain->GetFormControl());
  EXPECT_EQ(terms->GetFlowLayout()->count(), 0);
  EXPECT_TRUE(old.isNull()) << "no earlier button is left";
}

// ---- thumbnails -------------------------------------------------------------------------------

class ThumbnailTest : public PanelTest {
 protected:
  // Three letter pages, a canvas on them; the reader's current document.
  VellumPDFView* OpenWithCanvas(int pages = 3) {
    std::vector<TestPage> list(pages);
    if (!Open(PagesPdf(list), QStringLiteral("thumbs.pdf"))) return nullptr;
    reader->currentDocument = static_cast<int>(reader->documents.indexOf(document));
    VellumPDFView* canvas = Attach(document, 400, 300);
    (void)Grab(canvas);
    return canvas;
  }
  // Lengths at 96 DPI, whatever the test screen says.
  static void At96Dpi(VellumThumbnailView& view) {
    // Replaces the screen's resolution, then recomputes the page sizes from it and lays the pages
    // out again. Stopping before the last step would leave the cells at their old places.
    CRF_PDFViewer* viewer = view.GetViewer();
    viewer->resolutionX = viewer->resolutionY = 96;
    viewer->UpdatePageSizes();
    viewer->GetLayout()->ReapplyZoom();
  }
  // The whole grid cell of a thumbnail, in view coordinates. PageBox below gives only the page
  // drawn inside it, which is what the mark is measured against.
  static QRect Cell(VellumThumbnailView& view, int page) {
    vl_rect r;
    view.GetViewer()->GetLayout()->GetPageCellRect(r, page);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  static QRect PageBox(VellumThumbnailView& view, int page) {
    vl_rect r;
    view.GetViewer()->GetLayout()->GetPageRect(r, page);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  // The bounding box of the pure red pixels.
  static QRect RedMark(VellumThumbnailView& view) {
    // The fixed format makes each pixel directly comparable with qRgb. Only exact red counts, so
    // blended edge pixels are left out; with no red at all the result is an empty rectangle.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == qRgb(255, 0, 0)) box |= QRect(x, y, 1, 1);
    return box;
  }
};

TEST_F(ThumbnailTest, CellsAre167By221At96DpiAndANarrowViewShowsOneColumn) {
  ASSERT_NE(OpenWithCanvas(), nullptr);
  // Two columns need 10 + 2 x 167 + 10 = 354 pixels, so 353 is the widest view with one. There the
  // second cell lies below the first, at y = 20 + 221 = 241; at 354 it lies beside it, at x = 10 +
  // 167 = 177.
  for (const auto& [width, secondAt] : std::vector<std::pair<int, QPoint>>{{353, {10, 241}}, {354, {177, 20}}}) {
    VellumThumbnailView view;
    view.resize(width, 600);
    view.SetDocument(document);
    ASSERT_NE(view.GetViewer(), nullptr);
    At96Dpi(view);
    EXPECT_EQ(Cell(view, 0), QRect(10, 20, 167, 221)) << width;
    EXPECT_EQ(Cell(view, 1).topLeft(), secondAt) << width;
  }
  VellumThumbnailView low;
  // Only the height matters for the line step: 200 / 20 = 10, times 0.18 is 1.8, cut to 1.
  low.resize(300, 200);
  low.SetDocument(document);
  // truncate((200 div 20) x 0.18)
  EXPECT_EQ(low.GetLineStep(true), 1);
}

TEST_F(ThumbnailTest, TheRedMarkShowsTheCanvasPartAndFollowsPageAndRotation) {
  VellumPDFView* canvas = OpenWithCanvas();
  ASSERT_NE(canvas, nullptr);
  VellumThumbnailView view;
  view.resize(200, 700);
  view.SetDocument(document);
  view.show();
  ASSERT_NE(view.GetViewer(), nullptr);

  // The mark covers the canvas's visible share of page 0 on its thumbnail.
  vl_float_rect visible;
  ASSERT_TRUE(canvas->GetVisiblePageRect(visible, 0));
  const QRect page0 = PageBox(view, 0);
  const QRect mark0 = RedMark(view);
  ASSERT_FALSE(mark0.isEmpty());
  // Scale from page units to thumbnail pixels. Page y runs upwards from the bottom and pixel y
  // downwards, so the mark's top comes from 792 - visible.top.
  const double sx = page0.width() / 612.0, sy = page0.height() / 792.0;
  EXPECT_NEAR(mark0.left(), page0.left() + visible.left * sx, 3);
  EXPECT_NEAR(mark0.top(), page0.top() + (792 - visible.top) * sy, 3);
  EXPECT_NEAR(mark0.width(), (visible.right - visible.left) * sx + 3, 4);
  EXPECT_NEAR(mark0.height(), (visible.top - visible.bottom) * sy + 3, 4);

  // The canvas moves to page 2: the mark moves, the list stays.
  const int scrolled = view.GetViewer()->GetLayout()->GetScrollY();
  canvas->GoToPage(2);
  (void)Grab(canvas);
  // No frame connects the two views here, so the test passes the canvas's page on by hand. The
  // same call after the rotation also makes the thumbnails take over the canvas's rotation.
  view.SetCurrentPage(canvas->GetCurrentPage());
  ASSERT_EQ(view.GetCurrentPage(), 2);
  const QRect mark2 = RedMark(view);
  // The mark may overlap the page edge slightly, so the page box is widened by 2 pixels on each
  // side.
  EXPECT_TRUE(PageBox(view, 2).adjusted(-2, -2, 2, 2).contains(mark2)) << "mark on the third thumbnail";
  EXPECT_EQ(view.GetViewer()->GetLayout()->GetScrollY(), scrolled);

  // After a rotation the cells turn and the mark stays on the turned page.
  canvas->RotateClockwise();
  (void)Grab(canvas);
  view.SetCurrentPage(canvas->GetCurrentPage());
  EXPECT_EQ(view.GetViewer()->options.rotation, 1);
  const QRect turned = RedMark(view);
  ASSERT_FALSE(turned.isEmpty());
  EXPECT_TRUE(PageBox(view, view.GetCurrentPage()).adjusted(-2, -2, 2, 2).contains(turned));
  EXPECT_NE(turned.size(), mark2.size());
  At96Dpi(view);
  // A quarter turn swaps the sides of the 167 by 221 cell.
  EXPECT_EQ(Cell(view, 0).size(), QSize(221, 167));
}

TEST_F(ThumbnailTest, AClickOnAnotherThumbnailMovesTheCanvasOnTheCurrentOneNot) {
  VellumPDFView* canvas = OpenWithCanvas();
  ASSERT_NE(canvas, nullptr);
  VellumThumbnailView view;
  view.resize(200, 800);
  view.SetDocument(document);
  view.show();
  (void)view.grab();
  QTest::mouseClick(&view, Qt::LeftButton, {}, PageBox(view, 1).center());
  (void)Grab(canvas);
  EXPECT_EQ(canvas->GetCurrentPage(), 1);
  EXPECT_EQ(view.GetCurrentPage(), 1);

  // Down a little within page 1, then a click on its own thumbnail.
  canvas->OnViewer_VScroll(1);
  (void)Grab(canvas);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The page number is 1 with or without a jump, so only the scroll position can show that a click
  // on the current thumbnail leaves the canvas where it was.
  canvas->GetScrollPosition(x0, y0);
  QTest::mouseClick(&view, Qt::LeftButton, {}, PageBox(view, 1).center());
  (void)Grab(canvas);
  canvas->GetScrollPosition(x1, y1);
  EXPECT_EQ(QPoint(x1, y1), QPoint(x0, y0));
  // Off every thumbnail: nothing.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(view.GetCurrentPage(), 1);
}

TEST_F(ThumbnailTest, APanelBuiltWithoutAnActiveViewAttachesLater) {
  ASSERT_NE(Open(PagesPdf({{}, {}}), QStringLiteral("late.pdf")), nullptr);
  reader->currentDocument = static_cast<int>(reader->documents.indexOf(document));
  // The case depends on this: no view is attached to the document yet, so the panel has nothing to
  // build its viewer from.
  ASSERT_EQ(document->docView, nullptr);
  VellumThumbnailWidget panel(reader.get(), nullptr);
  panel.resize(250, 600);
  panel.show();
  (void)panel.grab();
  EXPECT_EQ(panel.GetView()->GetViewer(), nullptr);
  EXPECT_EQ(panel.GetCaption()->Title()->text(), QStringLiteral("Thumbnails"));

  VellumPDFView* canvas = Attach(document, 400, 300);
  (void)Grab(canvas);
  // The ordinary page update is also where a view without a viewer attaches itself, so a panel
  // built too early needs no separate call.
  panel.GetView()->SetCurrentPage(canvas->GetCurrentPage());
  ASSERT_NE(panel.GetView()->GetViewer(), nullptr);
  EXPECT_EQ(panel.GetView()->GetViewer()->GetPageCount(), 2);
  EXPECT_FALSE(RedMark(*panel.GetView()).isEmpty());
}

TEST_F(ThumbnailTest, TheFrameMovesTheMarkOnPageChange) {
  if (!Open(PagesPdf({{}, {}, {}}), QStringLiteral("framethumbs.pdf"))) FAIL();
  reader->currentDocument = static_cast<int>(reader->documents.indexOf(document));
  VellumPDFViewer frame;
  frame.resize(1000, 700);
  frame.show();
  frame.SetDocument(reader.get(), document, nullptr);
  frame.OnActivated();
  QCoreApplication::processEvents();
  frame.SelectNavigationPanel(2);
  auto* panel = qobject_cast<VellumThumbnailWidget*>(frame.GetNavigationPanelWidget(2));
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->GetView()->GetViewer(), nullptr);
  frame.GetView()->GoToPage(2);
  (void)Grab(frame.GetView());
  // Called directly so that the test covers the frame's own step of handing the new page to the
  // thumbnail panel.
  frame.OnPageChanged();
  EXPECT_EQ(panel->GetView()->GetCurrentPage(), 2);
  // Delivers events that are still queued while the frame and its panels exist.
  QCoreApplication::sendPostedEvents();
}

}  // namespace
