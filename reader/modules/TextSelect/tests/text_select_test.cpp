// The text-selection tool on pages of known text: boundaries, drags across
// pages, the context menu and the copy to the system clipboard, compared
// with pdftotext on the same file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/TextSelect/tests/text_pages_fixture.h"
#include "reader/modules/TextSelect/ts_module.h"
#include "tests/support/vl_oracle_tool.h"

// Slots are positional, so each null holds the place of a module this program does not create. The
// text-selection module must stay in its slot, because the fixture later looks up the tool which
// that module registers.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create, CTS_Module::Create, nullptr,
                                                              nullptr, CPFF_Module::Create};
// The pages built by TextPagesPdf carry no annotations, so the tests never need a real link
// handler.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

using Ranges = std::map<int, std::pair<int, int>>;

// Turns each range into a plain pair, which gtest can compare and print without help from
// CRF_TextRange. Both ends stay inclusive.
Ranges Plain(const std::map<int, CRF_TextRange>& selection) {
  Ranges out;
  for (const auto& [page, range] : selection) out[page] = {range.first, range.last};
  return out;
}

// ---------------------------------------------------------------- boundaries

struct BoundaryRow {
  const char* label;
  // The anchor is character a of anchorPage and the moving end is character c of currentPage. The
  // flags s and t are 1 for the place before that character and 0 for the place after it.
  int anchorPage, a, s, currentPage, c, t;
  Ranges expected;
};

// Feeds boundaries straight to TS_SelectBetween, so these rows need neither a document nor a
// mouse.
class BoundaryTest : public ::testing::TestWithParam<BoundaryRow> {};

TEST_P(BoundaryTest, RangesBetweenTwoBoundaries) {
  const BoundaryRow& row = GetParam();
  // Pages of 20, 30 and 40 characters.
  const auto chars = [](int page) { return 20 + 10 * page; };
  // For DownThreePages the anchor is before character 15 of 20, which leaves 15 to 19 on page 0.
  // Page 1 lies between and is taken whole, 0 to 29, and page 2 ends after character 4.
  EXPECT_EQ(Plain(TS_SelectBetween(row.anchorPage, CTS_Boundary{row.a, row.s}, row.currentPage,
                                   CTS_Boundary{row.c, row.t}, chars)),
            row.expected);
}

// "After 5" and "before 6" name the same place, so that row selects nothing, while "before 5" to
// "after 6" covers both characters. Swapping the two ends must give the same ranges, as the
// Backwards and UpThreePages rows check. An index of -1 stands for a page without characters and
// gives no entry.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, BoundaryTest,
    ::testing::Values(BoundaryRow{"AfterFiveBeforeSix", 0, 5, 0, 0, 6, 1, {}},
                      BoundaryRow{"BeforeFiveAfterSix", 0, 5, 1, 0, 6, 0, {{0, {5, 6}}}},
                      BoundaryRow{"BackwardsSameRange", 0, 6, 0, 0, 5, 1, {{0, {5, 6}}}},
                      BoundaryRow{"OneCharacterSameSide", 0, 3, 1, 0, 3, 1, {}},
                      BoundaryRow{"OneCharacterCrossed", 0, 3, 1, 0, 3, 0, {{0, {3, 3}}}},
                      BoundaryRow{"DownThreePages", 0, 15, 1, 2, 4, 0, {{0, {15, 19}}, {1, {0, 29}}, {2, {0, 4}}}},
                      BoundaryRow{"UpThreePages", 2, 4, 0, 0, 15, 1, {{0, {15, 19}}, {1, {0, 29}}, {2, {0, 4}}}},
                      BoundaryRow{"NoCharacters", 0, -1, 0, 0, -1, 0, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- the tool

// Distinct text on each page, 20 points Helvetica from (100, 700).
const char* const kTexts[] = {"First page text", "Second page words", "Third page ends"};

// Widths are in thousandths of the font size. A letter missing from the table counts as 0 and
// would shift every later position on its page, so extend the table when kTexts gains a new
// letter.
float Width(char c) {
  // Helvetica AFM widths of the letters used.
  static const std::map<char, float> widths = {
      {'F', 611}, {'i', 222}, {'r', 333}, {'s', 500}, {'t', 278}, {' ', 278}, {'p', 556}, {'a', 556},
      {'g', 556}, {'e', 556}, {'x', 500}, {'S', 667}, {'c', 500}, {'o', 556}, {'n', 556}, {'d', 556},
      {'w', 722}, {'T', 611}, {'h', 556}};
  const auto it = widths.find(c);
  return it == widths.end() ? 0 : it->second;
}

// Adds up the widths of the characters before i at 20 points. On page 0, character 1 starts at 100
// + 611 * 20 / 1000 = 112.22. An i equal to the text's length gives the right edge of the last
// character.
float CharLeft(int page, int i) {
  float x = 100;
  for (int k = 0; k < i; ++k) x += Width(kTexts[page][k]) * 20 / 1000;
  return x;
}

// Builds a three-page document with one page view per page, then hands mouse and key events
// directly to the tool. Derived fixtures reuse Build with other pages.
class SelectToolTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    std::vector<std::string> contents;
    for (const char* text : kTexts) contents.push_back(std::string("BT /F1 20 Tf 100 700 Td (") + text + ") Tj ET\n");
    Build(contents);
  }
  // The page lists hold raw pointers to the extra views. They are emptied before the base class
  // tears the document down, and the views themselves are freed only after that. Index 0 is
  // skipped because that view belongs to the base class.
  void TearDown() override {
    if (document)
      for (size_t i = 1; i < views.size(); ++i)
        if (CRF_PageAnnotList* list = document->PeekPageAnnotList(static_cast<int>(i))) list->pageViews.clear();
    FillerTest::TearDown();
    extraViews.clear();
  }
  // An ASSERT here leaves only this function, so it should stay the last step of a SetUp, where
  // gtest then skips the test body.
  void Build(const std::vector<std::string>& contents) {
    const std::string bytes = TextPagesPdf(contents);
    path = Path(QStringLiteral("pages.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Closing flushes the bytes to disk before the document is opened from the same path;
    // pdftotext later reads that file too.
    file.close();
    OpenFile(path);
    ASSERT_NE(document, nullptr);
    views.push_back(pageView.get());
    // The base class supplies the view of page 0 and the loop adds the others. Each goes into the
    // document view, which "Select All Page" and the selection hit test walk, and into the list of
    // its own page.
    for (int i = 1; i < static_cast<int>(contents.size()); ++i) {
      CRF_PageAnnotList* list = document->GetPageAnnotList(i);
      ASSERT_NE(list, nullptr);
      extraViews.push_back(std::make_unique<CRF_PageView>(view.get(), list, i));
      view->pageViews.append(extraViews.back().get());
      list->pageViews.append(extraViews.back().get());
      views.push_back(extraViews.back().get());
    }
    tool = dynamic_cast<CTS_ToolHandler*>(document->toolHandlers.value(QByteArray(TS_TOOL_NAME), nullptr));
    ASSERT_NE(tool, nullptr);
    document->SetCurrentToolHandler(tool);
  }
  // Device x in the leading or trailing half of character i of a page.
  static int X(int page, int i, bool leading) {
    // A quarter or three quarters of the way across keeps the point clear of the glyph's edges and
    // middle after rounding. X(0, 0, true) is 100 + 12.22 * 0.25 = 103.06, which becomes 103.
    const float left = CharLeft(page, i), right = CharLeft(page, i + 1);
    return static_cast<int>(left + (right - left) * (leading ? 0.25f : 0.75f) + 0.5f);
  }
  // Device y grows downwards at one pixel per point, so this is 6 points above the baseline at
  // 700, inside the height of the small letters.
  static constexpr int kY = 792 - 706;
  static QString Pdftotext(const QString& file, int page) {
    int code = -1;
    const QByteArray out = RunTool(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                    QString::number(page), file, QStringLiteral("-")},
                                   code);
    // Trimming removes the line end and page break that pdftotext adds. A failed run gives a null
    // string, which equals none of the page texts.
    return code == 0 ? QString::fromUtf8(out).trimmed() : QString();
  }

  QString path;
  CTS_ToolHandler* tool = nullptr;
  std::vector<std::unique_ptr<CRF_PageView>> extraViews;
  std::vector<CRF_PageView*> views;
};

QString Clipboard() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

// The drag runs against page order, yet the copy must read from page 1 to page 3.
TEST_F(SelectToolTest, DragUpOverThreePagesCopiesThemInPageOrder) {
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  const int lastOfThird = static_cast<int>(std::strlen(kTexts[2])) - 1;
  // From after the last character of page 3 up to before the first of page 1.
  ASSERT_TRUE(tool->OnLButtonDown(views[2], 0, X(2, lastOfThird, false), kY));
  // The stop on page 2 is only passed through: each move works out the selection again from the
  // anchor, so nothing of this position remains.
  ASSERT_TRUE(tool->OnMouseMove(views[1], 0, X(1, 3, true), kY));
  ASSERT_TRUE(tool->OnMouseMove(views[0], 0, X(0, 0, true), kY));
  ASSERT_TRUE(tool->OnLButtonUp(views[0], 0, X(0, 0, true), kY));
  ASSERT_EQ(tool->GetSelection().size(), 3u);
  // 67 is the key code of C and the last argument, 2, is the Ctrl flag.
  EXPECT_TRUE(tool->OnChar(67, 1, 2));
  const QString copied = Clipboard();
  // Pages are joined by CR LF and each page holds a single line, so the split gives one part per
  // page.
  const QStringList parts = copied.split(QStringLiteral("\r\n"));
  ASSERT_EQ(parts.size(), 3) << copied.toStdString();
  VL_REQUIRE_TOOL("pdftotext");
  for (int page = 1; page <= 3; ++page)
    EXPECT_EQ(parts[page - 1], Pdftotext(path, page)) << page;
}

TEST_F(SelectToolTest, WithinOnePageAndADoubleClickedWord) {
  // In "First page text" the word "page" is characters 6 to 9. Pressing on the first half of "p"
  // and moving to the second half of "e" includes both end letters.
  ASSERT_TRUE(tool->OnLButtonDown(views[0], 0, X(0, 6, true), kY));
  ASSERT_TRUE(tool->OnMouseMove(views[0], 0, X(0, 9, false), kY));
  EXPECT_EQ(Plain(tool->GetSelection()), (Ranges{{0, {6, 9}}}));
  EXPECT_EQ(Q(tool->GetSelectedText()), QStringLiteral("page"));
  ASSERT_TRUE(tool->OnLButtonUp(views[0], 0, X(0, 9, false), kY));
  // The first release ended the drag, so a second one has nothing to end and is reported as not
  // handled.
  EXPECT_FALSE(tool->OnLButtonUp(views[0], 0, X(0, 9, false), kY));
  // Same character, same half: nothing.
  ASSERT_TRUE(tool->OnLButtonDown(views[0], 0, X(0, 2, true), kY));
  ASSERT_TRUE(tool->OnMouseMove(views[0], 0, X(0, 2, true), kY));
  EXPECT_TRUE(tool->GetSelection().empty());
  // Crossing the middle of the same character moves the end from before it to after it, which
  // selects that one character.
  ASSERT_TRUE(tool->OnMouseMove(views[0], 0, X(0, 2, false), kY));
  EXPECT_EQ(Plain(tool->GetSelection()), (Ranges{{0, {2, 2}}}));
  // Character 8 of "Second page words" is the "a" of "page", so the double click must grow to both
  // sides.
  ASSERT_TRUE(tool->OnLButtonDblClk(views[1], 0, X(1, 8, true), kY));
  EXPECT_EQ(Q(tool->GetSelectedText()), QStringLiteral("page"));
  // A press beside the text clears the selection.
  ASSERT_TRUE(tool->OnLButtonDown(views[0], 0, 40, 40));
  EXPECT_TRUE(tool->GetSelection().empty());
}

// Runs `choose` on the menu once it shows; records its visible texts.
void WhenMenuShows(QStringList* seen, QString* name, const QString& choose) {
  // Arm this before the right click, because the menu's exec does not return until the menu
  // closes. The timer has no parent and deletes itself once a menu has shown, so a call that opens
  // a menu has to follow, and seen and name must live until then.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, seen, name, choose] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible()) menu = candidate;
    if (!menu) return;
    // Stopped before the menu is touched, so that no further tick can act on the same menu.
    poll->stop();
    poll->deleteLater();
    *name = menu->objectName() + QLatin1Char(':') + QString::fromLatin1(menu->metaObject()->className());
    QAction* target = nullptr;
    for (QAction* action : menu->actions()) {
      // Hidden actions are still in the menu's list, and the tool hides "Copy" and "Select None"
      // rather than leaving them out.
      if (!action->isVisible()) continue;
      *seen << action->text();
      if (action->text() == choose) target = action;
    }
    if (target) {
      // Return on the active action ends exec with that action, as a user's choice would.
      menu->setActiveAction(target);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &press);
    } else {
      // With no matching text the menu closes without a choice, and the tool then leaves the
      // selection as it is. An empty choose serves to read the entries only.
      menu->hide();
    }
  });
  poll->start();
}

TEST_F(SelectToolTest, SelectAllPageThenCtrlCCopiesEveryPage) {
  QStringList seen;
  QString name;
  WhenMenuShows(&seen, &name, QStringLiteral("Select All Page"));
  // The point (300, 300) is inside the page but far below its one line of text, and nothing is
  // selected yet.
  EXPECT_TRUE(tool->OnRButtonUp(views[1], 0, 300, 300));
  EXPECT_EQ(name, QStringLiteral("FrameMenu:CMW_Menu"));
  // Not over a selection: no "Copy", no "Select None".
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Select Current Page"), QStringLiteral("Select All Page")}));
  ASSERT_EQ(tool->GetSelection().size(), 3u);
  // Emptied first, so the text found afterwards can only come from the key press.
  QGuiApplication::clipboard()->clear();
  EXPECT_TRUE(tool->OnChar(67, 1, 2));
  EXPECT_EQ(Clipboard(), QStringLiteral("First page text\r\nSecond page words\r\nThird page ends"));
  // Over the selection the menu offers all four.
  seen.clear();
  WhenMenuShows(&seen, &name, QString());
  EXPECT_TRUE(tool->OnRButtonUp(views[0], 0, X(0, 1, true), kY));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Copy"), QStringLiteral("Select Current Page"),
                               QStringLiteral("Select All Page"), QStringLiteral("Select None")}));
  // Other keys are not the tool's.
  EXPECT_FALSE(tool->OnChar(67, 1, 0));
  // Ctrl alone is not enough: 86 is another key, and false leaves it to the caller.
  EXPECT_FALSE(tool->OnChar(86, 1, 2));
}

struct CopyRule {
  const char* label;
  // enableCopy is the reader's own switch and permissions are the document's flags; copies tells
  // whether both together let text out.
  int enableCopy;
  uint32_t permissions;
  bool copies;
};

// Takes the pages and the tool from SelectToolTest and adds only the rule rows.
class CopyRuleTest : public SelectToolTest, public ::testing::WithParamInterface<CopyRule> {};

TEST_P(CopyRuleTest, CopyNeedsTheReaderAndTheDocument) {
  const CopyRule& row = GetParam();
  reader->enableCopy = row.enableCopy;
  document->SetPermissionsQuietly(row.permissions);
  ASSERT_TRUE(tool->OnLButtonDblClk(views[0], 0, X(0, 1, true), kY));
  ASSERT_FALSE(tool->GetSelection().empty());
  QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
  // The key is reported as handled even when copying is refused; only the clipboard shows the
  // difference.
  EXPECT_TRUE(tool->OnChar(67, 1, 2));
  EXPECT_EQ(Clipboard(), row.copies ? QStringLiteral("First") : QStringLiteral("untouched"));
  QStringList seen;
  QString name;
  WhenMenuShows(&seen, &name, QString());
  EXPECT_TRUE(tool->OnRButtonUp(views[0], 0, X(0, 1, true), kY));
  // The right click is on the selected word, so a missing "Copy" can come only from the rules.
  EXPECT_EQ(seen.contains(QStringLiteral("Copy")), row.copies);
}

// Each refusing row breaks just one condition: the second turns off the reader's switch with all
// document flags set, the third clears only 0x10, the flag that the tool tests.
INSTANTIATE_TEST_SUITE_P(Rules, CopyRuleTest,
                         ::testing::Values(CopyRule{"Allowed", 1, 0xFFFFFFFFu, true},
                                           CopyRule{"ReaderForbids", 0, 0xFFFFFFFFu, false},
                                           CopyRule{"DocumentForbids", 1, ~0x10u, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SelectToolTest, RightClickOutsideEveryPageOpensNoMenu) {
  QStringList seen;
  QString name;
  // The page is 612 by 792 pixels, so one click is past its right edge and the other below its
  // bottom. No menu poller is armed, so the tool has to return before it opens a menu, which would
  // wait for a choice.
  EXPECT_FALSE(tool->OnRButtonUp(views[0], 0, 700, 300));
  EXPECT_FALSE(tool->OnRButtonUp(views[0], 0, 100, 900));
  EXPECT_TRUE(seen.isEmpty());
}

// ---------------------------------------------------------------- justified text

// Device y of a point 4 points above a baseline.
int LineY(float baseline) { return static_cast<int>(792 - baseline - 4); }

class JustifiedTextTest : public SelectToolTest {
 protected:
  void SetUp() override {
    // Calls the base of SelectToolTest directly, since that class's own SetUp would first build
    // and open the three-page file.
    FillerTest::SetUp();
    Build({kJustifiedPage});
  }
  // The move is needed even for a straight drag, because the release does not update the
  // selection. The clipboard is emptied so that a failed copy cannot return older text.
  QString DragAndCopy(int x1, int y1, int x2, int y2) {
    EXPECT_TRUE(tool->OnLButtonDown(views[0], 0, x1, y1));
    EXPECT_TRUE(tool->OnMouseMove(views[0], 0, x2, y2));
    EXPECT_TRUE(tool->OnLButtonUp(views[0], 0, x2, y2));
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(tool->OnChar(67, 1, 2));
    return Clipboard();
  }
};

TEST_F(JustifiedTextTest, CopyHasTheWordSpacesAndLineBreaksOfATextExtractor) {
  VL_REQUIRE_TOOL("pdftotext");
  // From the first half of "I" to the second half of the last "d" of line
  // 3 ("and": 185.38 + 13.34 to 205.4): Tw, TJ gaps and word objects.
  const QString lines = DragAndCopy(73, LineY(700), 204, LineY(668));
  EXPECT_EQ(TextLines(lines), TextLines(PdftotextRegion(path, 0, 76, 612, 52, false))) << lines.toStdString();
  EXPECT_FALSE(lines.contains(QStringLiteral("\n\n")));
  // To the second half of the last "." (133.3 to 136.6). The hyphenated
  // word keeps its hyphen and its line break, as the glyphs show them
  // (pdftotext's reading order joins it; its raw order does not).
  const QString hyphenated = DragAndCopy(73, LineY(652), 136, LineY(636));
  // The region from 130 to 162 holds the last two lines, with baselines at 140 and 156.
  EXPECT_EQ(TextLines(hyphenated), TextLines(PdftotextRegion(path, 0, 130, 612, 32, true))) << hyphenated.toStdString();
  EXPECT_TRUE(hyphenated.contains(QStringLiteral("prac-\r\ntical"))) << hyphenated.toStdString();
}

struct BesideRow {
  const char* label;
  // Device points of the press and of the one move that follows it.
  int x1, y1, x2, y2;
  Ranges expected;
};

// Looks at the selected ranges instead of the copied text, so a boundary that is off by one
// character shows directly.
class BesideTest : public JustifiedTextTest, public ::testing::WithParamInterface<BesideRow> {};

// Chars by hand: line 1 has 27 (real spaces), line 2 28 (spaces from the
// TJ gaps), line 3 21: its word objects stand too close for a generated
// space but for "the" and "day," (origin 22.18 past, end truncated to 16,
// less the width 3.34 of "t", leaves 2.84 > 0.04), so line 3 is 55 to 75
// and "the" starts at 65.
TEST_P(BesideTest, DragBesideTheGlyphsTakesTheNearestEndOfTheLine) {
  const BesideRow& row = GetParam();
  ASSERT_TRUE(tool->OnLButtonDown(views[0], 0, row.x1, row.y1));
  ASSERT_TRUE(tool->OnMouseMove(views[0], 0, row.x2, row.y2));
  EXPECT_EQ(Plain(tool->GetSelection()), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Margins, BesideTest,
    ::testing::Values(BesideRow{"LeftMarginToPastTheEnd", 30, LineY(700), 400, LineY(668), {{0, {0, 75}}}},
                      BesideRow{"PastTheEndUpToLeftMargin", 400, LineY(668), 30, LineY(700), {{0, {0, 75}}}},
                      BesideRow{"WordGapToPastTheEnd", 132, LineY(668), 400, LineY(668), {{0, {65, 75}}}},
                      BesideRow{"OnGlyphsToLeftMarginOfNextLine", 73, LineY(684), 30, LineY(668), {{0, {27, 54}}}},
                      // Between the heights of lines 1 and 2: beside no line.
                      BesideRow{"BetweenLinesSelectsNothing", 30, 792 - 696, 400, LineY(668), {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The double click selects "First", characters 0 to 4; the image has one pixel per point, so X and
// kY also address its pixels.
TEST_F(SelectToolTest, DrawFillsTheSelectedCharacters) {
  ASSERT_TRUE(tool->OnLButtonDblClk(views[0], 0, X(0, 1, true), kY));
  QImage image(612, 792, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The painter has its own scope so that it has finished with the image before pixels are read.
    QPainter painter(&image);
    tool->OnDraw(views[0], &painter, nullptr);
  }
  const QColor inside = image.pixelColor(X(0, 1, true), kY);
  // Half-opaque (0, 128, 255) over white leaves red near 127 and blue at 255, so the limits of 200
  // leave room for rounding and smoothing.
  EXPECT_LT(inside.red(), 200);
  EXPECT_GT(inside.blue(), 200);
  EXPECT_EQ(image.pixelColor(X(0, 8, true), kY), QColor(Qt::white));
  QImage other(612, 792, QImage::Format_ARGB32);
  other.fill(Qt::white);
  {
    QPainter painter(&other);
    tool->OnDraw(views[1], &painter, nullptr);
  }
  // Page 2 has no entry in the selection, so drawing its view must leave the image white.
  EXPECT_EQ(other.pixelColor(X(1, 1, true), kY), QColor(Qt::white));
}

}  // namespace
