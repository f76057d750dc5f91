// The six text-markup tools driven by pointer events on page views of known
// matrix, and the handler's hit tests, frames and group deletion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <cmath>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/render/pdf_graphic_states.h"
#include "engine/render/pdf_pageobject.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/TextMarkup/tests/markup_fixture.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_pdflib_run.h"

// Scripts and the form filler are real (the fillers' set-up needs them);
// the text-markup module is the one under test.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, nullptr, nullptr, nullptr, CPFF_Module::Create, nullptr, nullptr, nullptr, nullptr,
    nullptr,            nullptr, CCA_Module::Create};

// Gives no handler for link annotations; no test here makes one.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

class ToolTest : public MarkupTest {
 protected:
  // Five pages let a drag from page 1 to page 3 leave an untouched page on either side.
  void SetUp() override {
    MarkupTest::SetUp();
    OpenPages(5);
  }
  // Press on character `from`, move to character `to` of the same page.
  void Drag(CCA_ToolHandler* tool, int from, bool fromLeading, int to, bool toLeading, int page = 0,
            int toPage = -1) {
    // Without a target page the drag stays on the page it began on.
    if (toPage < 0) toPage = page;
    // Press and move are sent but no release, so a caller can look at the live selection before
    // OnLButtonUp turns it into marks.
    EXPECT_TRUE(tool->OnLButtonDown(views[page], 0, X(from, fromLeading), Y()));
    EXPECT_TRUE(tool->OnMouseMove(views[toPage], 0, X(to, toLeading), Y()));
  }
  // Plain pairs can be compared with a literal map and printed on failure. Both ends are
  // inclusive, so {0, 0} is one character.
  std::map<int, std::pair<int, int>> Selection(CCA_ToolHandler* tool) {
    std::map<int, std::pair<int, int>> out;
    for (const auto& [page, range] : tool->GetSelection()) out[page] = {range.first, range.last};
    return out;
  }
  CCA_AnnotHandler* Handler(const char* subtype) {
    // Null when the document has no handler for the subtype or when it is of another class.
    return dynamic_cast<CCA_AnnotHandler*>(document->annotHandlers.value(QByteArray(subtype), nullptr));
  }
};

using Ranges = std::map<int, std::pair<int, int>>;

// `from` and `to` are character indexes in the line, and the flags choose the half of the glyph.
// An empty `expected` means that the drag leaves no mark.
struct SelectRow {
  const char* label;
  int from;
  bool fromLeading;
  int to;
  bool toLeading;
  Ranges expected;
};

class SelectionTest : public ToolTest, public ::testing::WithParamInterface<SelectRow> {};

TEST_P(SelectionTest, DragPassesTheMiddleOfACharacterToIncludeIt) {
  const SelectRow& row = GetParam();
  CCA_ToolHandler* tool = Tool("tool_underline");
  ASSERT_NE(tool, nullptr);
  Drag(tool, row.from, row.fromLeading, row.to, row.toLeading);
  EXPECT_EQ(Selection(tool), row.expected);
  // True even for an empty selection: the press on a character began a drag, so the release
  // belongs to the tool whether or not it makes a mark.
  EXPECT_TRUE(tool->OnLButtonUp(views[0], 0, X(row.to, row.toLeading), Y()));
  EXPECT_EQ(Of(0, "Underline").size(), row.expected.empty() ? 0u : 1u);
  // An empty drag must also leave the document unmodified, or a mere click would ask for a save.
  EXPECT_EQ(document->IsModified(), !row.expected.empty());
}

// A character counts once the drag has passed its middle. From the trailing half of 0 to the
// trailing half of 4, the middle of 0 is never crossed, so the range is 1 to 4. Between the
// leading half of 1 and the trailing half of 0 no middle is crossed at all, and the range is
// empty, although two different characters were touched.
INSTANTIATE_TEST_SUITE_P(
    Drags, SelectionTest,
    ::testing::Values(SelectRow{"LeadingToTrailingHalf", 0, true, 0, false, {{0, {0, 0}}}},
                      SelectRow{"SameHalf", 0, true, 0, true, {}},
                      SelectRow{"Forwards", 0, true, 4, false, {{0, {0, 4}}}},
                      SelectRow{"Backwards", 4, false, 0, true, {{0, {0, 4}}}},
                      SelectRow{"FromTrailingHalfSkipsTheFirst", 0, false, 4, false, {{0, {1, 4}}}},
                      SelectRow{"ToLeadingHalfSkipsTheLast", 0, true, 4, true, {{0, {0, 3}}}},
                      SelectRow{"BackwardsWithinNeighbours", 1, true, 0, false, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A press, move or release beside the line's glyphs (in its margin, past
// its end) takes the nearest end of the line, as the Select tool does; a
// release away from the last move ends the range there; a press beside no
// line starts nothing.
TEST_F(ToolTest, PressAndReleaseBesideTheGlyphsTakeTheLinesEnds) {
  // Device x 60 lies in the margin, left of the text's start at 100, and the release at 400 lies
  // far past its end at 198.9. The last row presses 200 pixels above the line, where there is no
  // text to attach to.
  struct Row {
    const char* label;
    int press;  // device x; -1: on the first glyph's leading half
    bool move;  // a move to the release point first
    int pressY;
    Ranges expected;
  } rows[] = {
      {"margin to past the end", 60, true, Y(), {{0, {0, 10}}}},
      {"first glyph to past the end", -1, true, Y(), {{0, {0, 10}}}},
      {"first glyph, released past the end unmoved", -1, false, Y(), {{0, {0, 10}}}},
      {"beside no line", 60, true, Y() - 200, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CCA_ToolHandler* tool = Tool("tool_underline");
    ASSERT_NE(tool, nullptr);
    // Marks of the earlier rows stay on the page, so the count is checked against this starting
    // value.
    const size_t before = Of(0, "Underline").size();
    const int press = row.press < 0 ? X(0, true) : row.press;
    EXPECT_TRUE(tool->OnLButtonDown(views[0], 0, press, row.pressY));
    if (row.move) {
      // The result is not checked, because the row that presses beside no line has no drag for the
      // move to extend.
      tool->OnMouseMove(views[0], 0, 400, Y());
      EXPECT_EQ(Selection(tool), row.expected);
    }
    // In the unmoved row this call alone has to stretch the range from the first glyph to the end
    // of the line.
    tool->OnLButtonUp(views[0], 0, 400, Y());
    const auto marks = Of(0, "Underline");
    ASSERT_EQ(marks.size(), before + (row.expected.empty() ? 0 : 1));
    if (row.expected.empty()) continue;
    // New annotations are expected at the end of the list, so the last one belongs to this row.
    const std::vector<float> q = Numbers(marks.back()->GetAnnotDict(), "QuadPoints");
    ASSERT_EQ(q.size(), 8u);
    // The edges come from the font's widths, not from the text page, so they check the character
    // boxes independently.
    EXPECT_NEAR(q[0], CharLeft(0), 0.05);
    EXPECT_NEAR(q[2], CharRight(10), 0.05);
  }
}

TEST_F(ToolTest, DragOverThreePagesMarksEachPage) {
  CCA_ToolHandler* tool = Tool("tool_underline");
  ASSERT_NE(tool, nullptr);
  // From "world" on page 2 to "Hello" on page 4 (indexes 1 and 3).
  Drag(tool, 6, true, 4, false, 1, 3);
  // Index 10, the "d". Pages 1 to 3 hold nothing but the line, so it is also the last character of
  // the page.
  const int last = static_cast<int>(std::strlen(kLine)) - 1;
  // The first page runs from the press to its end, the page between is taken whole, and the last
  // runs from its start to the release.
  EXPECT_EQ(Selection(tool), (Ranges{{1, {6, last}}, {2, {0, last}}, {3, {0, 4}}}));
  EXPECT_TRUE(tool->OnLButtonUp(views[3], 0, X(4, false), Y()));
  for (int page : {1, 2, 3}) {
    const auto marks = Of(page, "Underline");
    ASSERT_EQ(marks.size(), 1u) << page;
    const std::vector<float> q = Numbers(marks[0]->GetAnnotDict(), "QuadPoints");
    ASSERT_EQ(q.size(), 8u) << page;
    // Upright: upper-left, upper-right, lower-left, lower-right; x from AFM widths.
    EXPECT_NEAR(q[0], page == 1 ? CharLeft(6) : CharLeft(0), 0.05) << page;
    EXPECT_NEAR(q[2], page == 3 ? CharRight(4) : CharRight(last), 0.05) << page;
    // Equal x on the left and on the right, and equal y along the top, show an upright box in the
    // order the opening comment gives.
    EXPECT_EQ(q[0], q[4]);
    EXPECT_EQ(q[2], q[6]);
    EXPECT_GT(q[1], q[5]);
    EXPECT_EQ(q[1], q[3]);
  }
  // The pages on either side of the drag stay untouched.
  EXPECT_TRUE(Of(0, "Underline").empty());
  EXPECT_TRUE(Of(4, "Underline").empty());
}

TEST_F(ToolTest, CreatedMarkupCarriesItsEntries) {
  CCA_ToolHandler* tool = Tool("tool_strikeout");
  ASSERT_NE(tool, nullptr);
  Drag(tool, 0, true, 4, false);
  ASSERT_TRUE(tool->OnLButtonUp(views[0], 0, X(4, false), Y()));
  const auto marks = Of(0, "StrikeOut");
  ASSERT_EQ(marks.size(), 1u);
  pdf_object_dictionary* dict = marks[0]->GetAnnotDict();
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(dict, "Subj")), QStringLiteral("Strikeout"));
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(dict, "T")), QStringLiteral("Dr. Quill"));
  // The time itself varies from run to run, so just the prefix of a PDF date is compared.
  EXPECT_EQ(Name(dict, "CreationDate").substr(0, 2), "D:");
  EXPECT_EQ(Name(dict, "M").substr(0, 2), "D:");
  EXPECT_EQ(Numbers(dict, "C"), (std::vector<float>{1, 0, 0}));
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(dict, "CA"), 1);
  // Flag value 4 is the PDF "Print" bit: the mark shows on paper as well.
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "F"), 4);
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object_dictionary::get_dict(dict, "BS"), "W"), 1);
  const std::vector<float> q = Numbers(dict, "QuadPoints");
  ASSERT_EQ(q.size(), 8u);
  EXPECT_NEAR(q[0], 100, 0.05);
  EXPECT_NEAR(q[2], CharRight(4), 0.05);
  // "Rect" is the points' bounding box.
  EXPECT_EQ(Numbers(dict, "Rect"), (std::vector<float>{q[4], q[5], q[2], q[1]}));
  // The appearance: the strike-out through the middle of the quadrilateral.
  EXPECT_EQ(Content(marks[0]).substr(0, 39), "/TEGS gs 1.000000 0.000000 0.000000 RG\n");
}

TEST_F(ToolTest, DoubleClickHighlightsTheWordOnRelease) {
  CCA_ToolHandler* tool = Tool("tool_highlight");
  ASSERT_NE(tool, nullptr);
  // Character 7 is the "o" of "world", so the word is 6 to 10. The selection is there at once, but
  // the mark must wait for the release.
  EXPECT_TRUE(tool->OnLButtonDblClk(views[0], 0, X(7, true), Y()));
  EXPECT_EQ(Selection(tool), (Ranges{{0, {6, 10}}}));
  EXPECT_TRUE(Of(0, "Highlight").empty());
  EXPECT_TRUE(tool->OnLButtonUp(views[0], 0, X(7, true), Y()));
  const auto marks = Of(0, "Highlight");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(Numbers(marks[0]->GetAnnotDict(), "C"), (std::vector<float>{1, 1, 0}));
  const std::vector<float> q = Numbers(marks[0]->GetAnnotDict(), "QuadPoints");
  ASSERT_EQ(q.size(), 8u);
  EXPECT_NEAR(q[0], CharLeft(6), 0.05);
  EXPECT_NEAR(q[2], CharRight(10), 0.05);
}

TEST_F(ToolTest, DoubleClickWithReplaceAndClickWithCaretMakeNothing) {
  CCA_ToolHandler* replace = Tool("tool_replace");
  ASSERT_NE(replace, nullptr);
  EXPECT_TRUE(replace->OnLButtonDblClk(views[0], 0, X(7, true), Y()));
  // The replace tool accepts the double click but starts nothing, so the release is reported as
  // not handled.
  EXPECT_FALSE(replace->OnLButtonUp(views[0], 0, X(7, true), Y()));
  CCA_ToolHandler* caret = Tool("tool_caret");
  ASSERT_NE(caret, nullptr);
  EXPECT_TRUE(caret->OnLButtonDown(views[0], 0, X(2, true), Y()));
  // A press and a release on the same spot do form a drag, so the release is handled, but no
  // middle was crossed and no caret is placed.
  EXPECT_TRUE(caret->OnLButtonUp(views[0], 0, X(2, true), Y()));
  EXPECT_EQ(List(0)->CountAnnots(), 0);
  EXPECT_FALSE(document->IsModified());
  // A press beside the text starts nothing: the release is not the tool's.
  EXPECT_TRUE(caret->OnLButtonDown(views[0], 0, 50, 50));
  EXPECT_FALSE(caret->OnLButtonUp(views[0], 0, 50, 50));
}

// The caret rectangle over an upright character box, from the box's whole
// numbers: (left, top - 1.45 h) to (right + 0.275 h, top - 0.625 h).
void ExpectUprightCaret(CRF_Annot* caret, const vl_float_rect& box) {
  // Just the height uses truncated edges, while the offsets below start from the exact ones. Edges
  // at 714.7 and 695.4 would give 714 - 695 = 19, not 19.3.
  const float h = std::fabs(std::trunc(box.top) - std::trunc(box.bottom));
  const std::vector<float> rect = MarkupTest::Numbers(caret->GetAnnotDict(), "Rect");
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_NEAR(rect[0], box.left, 1e-3);
  EXPECT_NEAR(rect[1], box.top - 1.45f * h, 1e-3);
  EXPECT_NEAR(rect[2], box.right + 0.275f * h, 1e-3);
  EXPECT_NEAR(rect[3], box.top - 0.625f * h, 1e-3);
}

// Asks the text page for a range of one character. Without a rectangle the result is an empty box,
// which the comparisons of the callers then reject.
vl_float_rect CharBox(CRF_PageAnnotList* list, int index) {
  vl_array<vl_float_rect> rects;
  CA_GetTextPage(list)->GetCharRangeRects(index, 1, rects);
  vl_float_rect box = rects.get_size() > 0 ? rects[0] : vl_float_rect();
  box.normalize();
  return box;
}

TEST_F(ToolTest, CaretToolPlacesOneCaretAtTheReleaseCharacter) {
  CCA_ToolHandler* tool = Tool("tool_caret");
  ASSERT_NE(tool, nullptr);
  // The drag covers "H" and "e", yet one caret appears, on the "e" where the button is released.
  Drag(tool, 0, true, 1, false);
  ASSERT_TRUE(tool->OnLButtonUp(views[0], 0, X(1, false), Y()));
  const auto carets = Of(0, "Caret");
  ASSERT_EQ(carets.size(), 1u);
  const vl_float_rect box = CharBox(List(0), 1);
  // Ties the text page's box to the font's widths before the box serves as the measure for the
  // caret.
  EXPECT_NEAR(box.left, CharLeft(1), 0.05);
  ExpectUprightCaret(carets[0], box);
  EXPECT_EQ(Numbers(carets[0]->GetAnnotDict(), "RD"), (std::vector<float>{0, 0, 0, 0}));
  // The caret tool marks its intent as "Caret"; the replace tool writes "Replace" on the same
  // subtype.
  EXPECT_EQ(Name(carets[0]->GetAnnotDict(), "IT"), "Caret");
  EXPECT_EQ(Numbers(Normal(carets[0])->dict, "Matrix"), (std::vector<float>{1, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(document->IsModified());
}

TEST_F(ToolTest, ReplaceGroupsAStrikeOutWithACaret) {
  CCA_ToolHandler* tool = Tool("tool_replace");
  ASSERT_NE(tool, nullptr);
  Drag(tool, 0, true, 4, false);
  ASSERT_TRUE(tool->OnLButtonUp(views[0], 0, X(4, false), Y()));
  const auto strikes = Of(0, "StrikeOut");
  const auto carets = Of(0, "Caret");
  ASSERT_EQ(strikes.size(), 1u);
  ASSERT_EQ(carets.size(), 1u);
  pdf_object_dictionary* strike = strikes[0]->GetAnnotDict();
  pdf_object_dictionary* caret = carets[0]->GetAnnotDict();
  EXPECT_EQ(Name(strike, "IT"), "StrikeOutTextEdit");
  EXPECT_EQ(Name(strike, "RT"), "Group");
  // The lookup follows the reference, so equal pointers prove that "IRT" leads to the caret's own
  // dictionary and not to a copy.
  EXPECT_EQ(pdf_object_dictionary::get_dict(strike, "IRT"), caret);
  // The caret is the head of the group: the strike-out points to it.
  EXPECT_EQ(Name(caret, "IT"), "Replace");
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(caret, "Subj")), QStringLiteral("Caret"));
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(strike, "Subj")), QStringLiteral("Strikeout"));
  // The caret stands over character 4, the last one struck out, where the drag ended.
  ExpectUprightCaret(carets[0], CharBox(List(0), 4));
  auto* markup = dynamic_cast<CCA_Annot*>(carets[0]);
  ASSERT_NE(markup, nullptr);
  EXPECT_EQ(markup->caretMatrix, vl_matrix(1, 0, 0, 1, 0, 0));
  EXPECT_EQ(strikes[0]->GetGroupHead(), carets[0]);
}

TEST_F(ToolTest, ReplaceOverPagesGroupsOnTheReleasePage) {
  CCA_ToolHandler* tool = Tool("tool_replace");
  ASSERT_NE(tool, nullptr);
  // Starts at "world" on page 1 and ends after "Hello" on page 3, so three pages get a strike-out.
  Drag(tool, 6, true, 4, false, 1, 3);
  ASSERT_TRUE(tool->OnLButtonUp(views[3], 0, X(4, false), Y()));
  for (int page : {1, 2}) {
    const auto strikes = Of(page, "StrikeOut");
    ASSERT_EQ(strikes.size(), 1u) << page;
    // A group cannot reach across pages, so the strike-outs on the pages before the release stand
    // alone.
    EXPECT_FALSE(pdf_object_dictionary::key_exist(strikes[0]->GetAnnotDict(), "IRT")) << page;
    EXPECT_FALSE(pdf_object_dictionary::key_exist(strikes[0]->GetAnnotDict(), "RT")) << page;
    EXPECT_TRUE(Of(page, "Caret").empty()) << page;
  }
  const auto strikes = Of(3, "StrikeOut");
  const auto carets = Of(3, "Caret");
  ASSERT_EQ(strikes.size(), 1u);
  ASSERT_EQ(carets.size(), 1u);
  // "IRT" names an annotation of the same page.
  EXPECT_EQ(pdf_object_dictionary::get_dict(strikes[0]->GetAnnotDict(), "IRT"), carets[0]->GetAnnotDict());
  EXPECT_EQ(strikes[0]->GetGroupHead(), carets[0]);
}

TEST_F(ToolTest, ReplaceOverTurnedTextTurnsTheCaret) {
  CCA_ToolHandler* tool = Tool("tool_replace");
  ASSERT_NE(tool, nullptr);
  // "Turn" runs upwards from (300, 300); glyphs lie left of x 300.
  auto deviceY = [](float pageY) { return static_cast<int>(792 - pageY + 0.5f); };
  // Eight units left of the turned baseline, inside the glyph bodies.
  const int x = 292;
  // Along the run, "T" spans page y 300 to 312.22 and "u" 312.22 to 323.34. A press at 302 lies
  // before the middle of "T" (306.11) and the move to 320 lies past the middle of "u" (317.78), so
  // both are marked and the caret goes on the "u".
  ASSERT_TRUE(tool->OnLButtonDown(views[0], 0, x, deviceY(302)));
  ASSERT_TRUE(tool->OnMouseMove(views[0], 0, x, deviceY(320)));
  ASSERT_TRUE(tool->OnLButtonUp(views[0], 0, x, deviceY(320)));
  const auto carets = Of(0, "Caret");
  ASSERT_EQ(carets.size(), 1u);
  auto* caret = dynamic_cast<CCA_Annot*>(carets[0]);
  ASSERT_NE(caret, nullptr);
  // The same direction as the content's text matrix, with no offset.
  EXPECT_EQ(caret->caretMatrix, vl_matrix(0, 1, -1, 0, 0, 0));
  EXPECT_EQ(Numbers(Normal(caret)->dict, "Matrix"), (std::vector<float>{0, 1, -1, 0, 0, 0}));
  // The "up" case: Q the larger whole extent of the character box.
  vl_array<vl_float_rect> rects;
  CRF_TextPage* text = CA_GetTextPage(List(0));
  CRF_TextCaret hit;
  // Lets the text page name the character under the release point, so the expected box belongs to
  // the one the tool hits.
  ASSERT_TRUE(text->GetCaretAtPoint(292, 320, hit));
  const vl_float_rect box = CharBox(List(0), hit.char_index);
  const float q = std::max(std::fabs(std::trunc(box.right) - std::trunc(box.left)),
                           std::fabs(std::trunc(box.top) - std::trunc(box.bottom)));
  const std::vector<float> rect = Numbers(caret->GetAnnotDict(), "Rect");
  ASSERT_EQ(rect.size(), 4u);
  // The caret straddles the lower edge of the box by 0.255 Q on both sides, while its x range is
  // shifted to the right, which is below text that runs upwards.
  EXPECT_NEAR(rect[0], box.left + 0.625f * q, 1e-3);
  EXPECT_NEAR(rect[1], box.bottom - 0.255f * q, 1e-3);
  EXPECT_NEAR(rect[2], box.right + 0.375f * q, 1e-3);
  EXPECT_NEAR(rect[3], box.bottom + 0.255f * q, 1e-3);
  for (float v : rect) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(ToolTest, ReplaceOverVerticalTextTurnsTheCaretDown) {
  CRF_TextPage* text = CA_GetTextPage(List(0));
  ASSERT_NE(text, nullptr);
  // Stays -1 when no run is vertical. Page 0 has a single such run, so it does not matter that the
  // loop would keep the last one.
  int first = -1;
  for (int32_t i = 0; i < text->CountRuns(); ++i)
    if (text->GetRecord(i)->run->IsVertical()) first = text->GetRecord(i)->first_char;
  ASSERT_GE(first, 0) << "no vertical run";
  // Press in the first character's upper half, move to the second's lower half.
  const vl_float_rect a = CharBox(List(0), first), b = CharBox(List(0), first + 1);
  const vl_matrix m = views[0]->GetPageMatrix();
  auto device = [&m](float x, float y, int& dx, int& dy) {
    // x and y are the lambda's own copies and are transformed in place, so the caller's page
    // values stay as they were.
    m.transform_point(x, y);
    dx = static_cast<int>(std::lround(x));
    dy = static_cast<int>(std::lround(y));
  };
  int x0, y0, x1, y1;
  // Vertical text runs downwards, so the upper half of a box is its leading half. A quarter of the
  // height from the edge keeps the rounded point clear of the middle.
  device((a.left + a.right) / 2, a.top - (a.top - a.bottom) / 4, x0, y0);
  device((b.left + b.right) / 2, b.bottom + (b.top - b.bottom) / 4, x1, y1);
  CCA_ToolHandler* tool = Tool("tool_replace");
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(tool->OnLButtonDown(views[0], 0, x0, y0));
  ASSERT_TRUE(tool->OnMouseMove(views[0], 0, x1, y1));
  // Ends the test here if the two points select nothing, since a release would then make no caret
  // to look at.
  ASSERT_FALSE(tool->GetSelection().empty());
  ASSERT_TRUE(tool->OnLButtonUp(views[0], 0, x1, y1));
  const auto carets = Of(0, "Caret");
  ASSERT_EQ(carets.size(), 1u);
  auto* caret = dynamic_cast<CCA_Annot*>(carets[0]);
  ASSERT_NE(caret, nullptr);
  // Upright text turned by 270 degrees: (0, -1, 1, 0), the "down" case.
  EXPECT_EQ(caret->caretMatrix, vl_matrix(0, -1, 1, 0, 0, 0));
  // Measured on the second character, the one under the release.
  const float q = std::max(std::fabs(std::trunc(b.right) - std::trunc(b.left)),
                           std::fabs(std::trunc(b.top) - std::trunc(b.bottom)));
  const std::vector<float> rect = Numbers(caret->GetAnnotDict(), "Rect");
  ASSERT_EQ(rect.size(), 4u);
  // The mirror image of the upward case: the x range moves to the left, and the caret again
  // straddles the lower edge by 0.255 Q.
  EXPECT_NEAR(rect[0], b.left - 0.375f * q, 1e-3);
  EXPECT_NEAR(rect[1], b.bottom - 0.255f * q, 1e-3);
  EXPECT_NEAR(rect[2], b.right - 0.625f * q, 1e-3);
  EXPECT_NEAR(rect[3], b.bottom + 0.255f * q, 1e-3);
}

// a to d are in the usual matrix order. `size` is the font size that the normalisation may divide
// by.
struct DirectionRow {
  const char* label;
  float a, b, c, d;  // text matrix
  float size;
  float expected[4];
};

// Needs no document: the run is built on the stack, so the plain parameter base is enough.
class DirectionTest : public ::testing::TestWithParam<DirectionRow> {};

TEST_P(DirectionTest, DirectionIsFiniteAndCutToFourDecimals) {
  const DirectionRow& row = GetParam();
  pdf_pageobject_text run;
  pdf_textstate_data* state = run.text_state.get_modify();
  ASSERT_NE(state, nullptr);
  // The text state keeps a, c, b, d.
  state->matrix[0] = row.a;
  state->matrix[1] = row.c;
  state->matrix[2] = row.b;
  state->matrix[3] = row.d;
  state->font_size = row.size;
  float direction[4];
  CA_GetRunDirection(&run, direction);
  // The comparison fails for a value that is not a number, so it also proves that the result is
  // finite.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(direction[i], row.expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DirectionTest,
    ::testing::Values(DirectionRow{"Upright", 1, 0, 0, 1, 12, {1, 0, 0, 1}},
                      DirectionRow{"ScaledBySize", 20, 0, 0, 20, 1, {1, 0, 0, 1}},
                      DirectionRow{"Turned", 0, 1, -1, 0, 12, {0, 1, -1, 0}},
                      DirectionRow{"CutTowardZero", 0.70710678f, 0.70710678f, -0.70710678f, 0.70710678f, 12,
                                   {0.7071f, 0.7071f, -0.7071f, 0.7071f}},
                      // Font size 0 and a singular matrix divide by zero.
                      DirectionRow{"FontSizeZero", 2, 0, 0, 2, 0, {1, 0, 0, 1}},
                      DirectionRow{"Singular", 3, 0, 0, 0, 12, {1, 0, 0, 1}},
                      DirectionRow{"NotFinite", NAN, 0, 0, 2, 12, {1, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- preferences

TEST_F(ToolTest, HighlightColourFollowsThePreferences) {
  QDir().mkpath(RF_GetAppDataDir());  // where "config.xml" is written
  RF_GetApp()->ActivateReader(reader.get());
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  ASSERT_NE(preferences, nullptr);
  CCA_ToolHandler* existing = Tool("tool_highlight");
  CCA_ToolHandler* underline = dynamic_cast<CCA_ToolHandler*>(document->toolHandlers.value("tool_underline"));
  ASSERT_TRUE(existing && underline);
  // Colours keep red in the low byte: 0x00FFFF is red plus green, and the marks write it to "C" as
  // 1, 1, 0.
  EXPECT_EQ(existing->GetColor(), 0x00FFFFu);  // yellow
  EXPECT_EQ(underline->GetColor(), 0x0000FFu);  // red
  EXPECT_FLOAT_EQ(existing->GetOpacity(), 1);
  preferences->SetString("app.annot.highlight.color", u"#00ff00");
  preferences->SetString("app.annot.highlight.opacity", u"0.5");
  ASSERT_TRUE(preferences->Save(false));
  // A tool made now reads the saved value; the existing one waits for a
  // notifying save.
  auto* module = dynamic_cast<CCA_Module*>(reader->modules.value(CA_MODULE_NAME));
  ASSERT_NE(module, nullptr);
  {
    // Lives just inside this block, so it is gone before the notifying save below.
    CCA_ToolHandler made(reader.get(), module, "tool_highlight");
    EXPECT_EQ(made.GetColor(), 0x00FF00u);
    EXPECT_FLOAT_EQ(made.GetOpacity(), 0.5f);
  }
  // A save without notification reaches new tools alone; this one still has the colour it read
  // when it was made.
  EXPECT_EQ(existing->GetColor(), 0x00FFFFu);
  ASSERT_TRUE(preferences->Save(true));
  EXPECT_EQ(existing->GetColor(), 0x00FF00u);
  // The changed keys name the highlight, so the underline tool keeps its red through the same
  // notification.
  EXPECT_EQ(underline->GetColor(), 0x0000FFu);
  // A full mark is made to show that the new values reach "C" and "CA" and not just the tool's
  // getters.
  existing->OnLButtonDblClk(views[0], 0, X(1, true), Y());
  existing->OnLButtonUp(views[0], 0, X(1, true), Y());
  const auto marks = Of(0, "Highlight");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(Numbers(marks[0]->GetAnnotDict(), "C"), (std::vector<float>{0, 1, 0}));
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(marks[0]->GetAnnotDict(), "CA"), 0.5f);
}

// ---------------------------------------------------------------- handler

class DeletedRecorder : public IRF_AnnotEventHandler {
 public:
  // Notes the subtype argument of each call, so the length of the list also tells how many
  // notifications came.
  void OnAnnotDeleted(CRF_PageView*, const vl_bytestring& subtype, int) override {
    names << QString::fromLatin1(subtype.c_str());
  }
  QStringList names;
};

// Chooses the menu's first action once the menu shows; records its texts
// and object name.
void WhenMenuShows(QString* seen) {
  // The menu holds up its caller until it closes, so the answer has to come from a timer started
  // beforehand. The timer has no parent and deletes itself once it has found a menu.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, seen] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible()) menu = candidate;
    // Not shown yet: the next tick looks again.
    if (!menu) return;
    // Stopped before the key press, which runs code that may process events and could otherwise
    // fire the timer again.
    poll->stop();
    poll->deleteLater();
    *seen = menu->objectName() + QLatin1Char('|') + menu->actions().first()->text();
    // The action must be active first, because Return triggers the active one.
    menu->setActiveAction(menu->actions().first());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
  });
  poll->start();
}

// Draws just the given annotations on a white bitmap, without the page's text, so coloured pixels
// can come from their marks and frames alone.
QImage Render(CRF_PageView* pageView, const std::vector<CRF_Annot*>& annots) {
  vl_dib bitmap;
  EXPECT_TRUE(bitmap.create(612, 792, VL_DIB_RGB));
  bitmap.clear(0xFFFFFFFF);
  vl_render_device device;
  EXPECT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
  const vl_matrix matrix = pageView->GetPageMatrix();
  for (CRF_Annot* annot : annots) annot->GetAnnotHandler()->OnDraw(pageView, annot, &device, &matrix);
  QImage image(612, 792, QImage::Format_RGB32);
  for (int y = 0; y < 792; ++y)
    for (int x = 0; x < 612; ++x) image.setPixel(x, y, bitmap.get_pixel(x, y) | 0xFF000000u);
  return image;
}

// A 1-pixel stroke on whole device numbers covers two pixel rows half each.
bool Red(const QImage& image, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy) {
    // Looks one row above and below as well. Red at half coverage on white is about (255, 127,
    // 127), a difference of 128, which passes the limit of 50; white has a difference of 0.
    const QColor c = image.pixelColor(x, y + dy);
    if (c.red() > 200 && c.red() - c.green() > 50 && c.red() - c.blue() > 50) return true;
  }
  return false;
}

TEST_F(ToolTest, ClickBetweenTwoQuadrilateralsMisses) {
  // Arguments run left, right, bottom, top: x 100 to 300, y 400 to 500, the box around both
  // quadrilaterals.
  CCA_Annot* annot = Make("Highlight", vl_float_rect(100, 300, 400, 500));
  ASSERT_NE(annot, nullptr);
  // Two boxes: x 100..200 and x 250..300, y 400..500.
  SetNumbers(annot->GetAnnotDict(), "QuadPoints",
             {100, 500, 200, 500, 100, 400, 200, 400, 250, 500, 300, 500, 250, 400, 300, 400});
  CCA_AnnotHandler* handler = Handler("Highlight");
  ASSERT_NE(handler, nullptr);
  // The third point, x 225, lies inside "Rect" but in the gap between 200 and 250. A test against
  // the rectangle alone would call it a hit.
  struct {
    float x, y;
    bool hit;
  } const rows[] = {{150, 450, true}, {275, 450, true}, {225, 450, false}, {150, 520, false}, {310, 450, false}};
  for (const auto& row : rows)
    EXPECT_EQ(handler->HitTest(views[0], annot, static_cast<int>(row.x), static_cast<int>(792 - row.y)), row.hit)
        << row.x << "," << row.y;
  EXPECT_TRUE(handler->CanAnswer(annot));
  // Flag value 2 is the PDF "Hidden" bit: an annotation that is not shown must not take part in
  // hit tests.
  pdf_object_dictionary::set_at_integer(annot->GetAnnotDict(), "F", 2);
  EXPECT_FALSE(handler->CanAnswer(annot));
}

TEST_F(ToolTest, ReplaceGroupSelectsItsHeadFramesBothAndDeletesBoth) {
  CCA_ToolHandler* tool = Tool("tool_replace");
  ASSERT_NE(tool, nullptr);
  Drag(tool, 0, true, 4, false);
  ASSERT_TRUE(tool->OnLButtonUp(views[0], 0, X(4, false), Y()));
  document->SetCurrentToolHandler(nullptr);
  const auto strikes = Of(0, "StrikeOut");
  const auto carets = Of(0, "Caret");
  ASSERT_EQ(strikes.size(), 1u);
  ASSERT_EQ(carets.size(), 1u);
  CRF_Annot* strike = strikes[0];
  CRF_Annot* caret = carets[0];
  CCA_AnnotHandler* handler = Handler("StrikeOut");
  ASSERT_NE(handler, nullptr);
  const std::vector<float> q = Numbers(strike->GetAnnotDict(), "QuadPoints");
  // The centre of the strike-out in device pixels, with y turned downwards.
  const int cx = static_cast<int>((q[0] + q[2]) / 2), cy = static_cast<int>(792 - (q[1] + q[5]) / 2);
  ASSERT_TRUE(handler->HitTest(views[0], strike, cx, cy));
  EXPECT_TRUE(handler->OnLButtonDown(views[0], strike, 0, cx, cy));
  // The click lands on the strike-out, but the group's head, the caret, becomes the current
  // annotation.
  EXPECT_EQ(document->GetCurrentAnnot(), caret);
  EXPECT_TRUE(caret->selected);

  // Both framed: red along the top edges, with the dash gaps of 3 on 3.
  const QImage image = Render(views[0], {strike, caret});
  int red = 0, white = 0;
  // The upper edge of the strike-out's frame. Its own red line runs through the middle of the box,
  // well away from this row.
  const int top = static_cast<int>(std::lround(792 - q[1]));
  // Starts and stops two pixels inside the corners, so the vertical sides of the frame are not
  // counted.
  for (int x = static_cast<int>(q[0]) + 2; x < static_cast<int>(q[2]) - 2; ++x) {
    if (Red(image, x, top)) ++red;
    else if (image.pixelColor(x, top).lightness() > 200) ++white;
  }
  EXPECT_GT(red, 10);
  // The light pixels are the gaps: a solid line would pass the check for red but fail here.
  EXPECT_GT(white, 10);
  vl_float_rect caretRect;
  caret->GetRect(caretRect);
  const vl_rect caretBox = views[0]->PageToDeviceRect(caretRect);
  int caretRed = 0;
  // Walks down the left side of the caret's rectangle, which its own drawing leaves free, so red
  // there is the frame.
  for (int y = caretBox.top; y < caretBox.bottom; ++y) caretRed += Red(image, caretBox.left, y) ? 1 : 0;
  EXPECT_GT(caretRed, 2);
  // Not selected: no frame at all.
  document->SelectAnnot(nullptr);
  const QImage plain = Render(views[0], {strike});
  int plainRed = 0;
  // The strike-out is still drawn, but along the former frame edge nothing red may remain.
  for (int x = static_cast<int>(q[0]) + 2; x < static_cast<int>(q[2]) - 2; ++x) plainRed += Red(plain, x, top);
  EXPECT_EQ(plainRed, 0);

  // The group's box holds both.
  vl_rect box;
  handler->GetViewBBox(box, views[0], strike);
  EXPECT_LE(box.left, caretBox.left - 3);
  // This edge needs the caret: its rectangle ends 1.45 h below the character's top, lower than the
  // bottom of the strike-out.
  EXPECT_GE(box.bottom, caretBox.bottom + 3);

  auto* recorder = new DeletedRecorder;  // the reader deletes it
  reader->annotEventHandlers.append(recorder);
  QString seen;
  // Armed before the right press, since OnRButtonDown returns only after the menu has closed.
  // `seen` is filled during that call and outlives it.
  WhenMenuShows(&seen);
  EXPECT_TRUE(handler->OnRButtonDown(views[0], strike, 0, cx, cy));
  EXPECT_EQ(seen, QStringLiteral("FrameMenu|Delete"));
  // Delete was chosen on the strike-out, and the caret went with it.
  EXPECT_EQ(List(0)->CountAnnots(), 0);
  // The head's "RT": none for the caret.
  EXPECT_EQ(recorder->names, QStringList{QString()});
  EXPECT_TRUE(document->IsModified());
}

TEST_F(ToolTest, DoubleClickOnTheSelectedAnnotationDeselectsIt) {
  CCA_Annot* annot = Make("Underline", vl_float_rect(100, 200, 200, 212));
  ASSERT_NE(annot, nullptr);
  SetNumbers(annot->GetAnnotDict(), "QuadPoints", {100, 212, 200, 212, 100, 200, 200, 200});
  CCA_AnnotHandler* handler = Handler("Underline");
  ASSERT_NE(handler, nullptr);
  // A double click on an annotation that is not selected selects it. Device y 586 is page y 206,
  // the middle of the box.
  EXPECT_TRUE(handler->OnLButtonDblClk(views[0], annot, 0, 150, 586));
  EXPECT_EQ(document->GetCurrentAnnot(), annot);
  // A single click on the selected annotation keeps the selection; it does not toggle it.
  EXPECT_TRUE(handler->OnLButtonDown(views[0], annot, 0, 150, 586));
  EXPECT_EQ(document->GetCurrentAnnot(), annot);
  // The same double click as above, now on the selected annotation, clears the selection.
  EXPECT_TRUE(handler->OnLButtonDblClk(views[0], annot, 0, 150, 586));
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  EXPECT_FALSE(annot->selected);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- other viewers

// The RGB of a rendered page near a page point (612 x 792 at 72 dpi).
QColor At(const QImage& image, float x, float y) {
  // At 72 dpi one pixel is one page unit, so no scale is needed, just the turn of the y axis.
  return image.pixelColor(static_cast<int>(x), static_cast<int>(792 - y));
}

TEST_F(ToolTest, OtherViewersShowTheMarksAndReadTheirEntries) {
  CCA_ToolHandler* underline = Tool("tool_underline");
  ASSERT_NE(underline, nullptr);
  // One tool per page, so the colours looked for later cannot come from another mark.
  Drag(underline, 0, true, 4, false, 1);
  ASSERT_TRUE(underline->OnLButtonUp(views[1], 0, X(4, false), Y()));
  CCA_ToolHandler* highlight = Tool("tool_highlight");
  ASSERT_NE(highlight, nullptr);
  Drag(highlight, 6, true, 10, false, 2);
  ASSERT_TRUE(highlight->OnLButtonUp(views[2], 0, X(10, false), Y()));
  CCA_ToolHandler* replace = Tool("tool_replace");
  ASSERT_NE(replace, nullptr);
  Drag(replace, 0, true, 4, false, 3);
  ASSERT_TRUE(replace->OnLButtonUp(views[3], 0, X(4, false), Y()));
  // Read before the file is written, as the sample positions for the rendered pages.
  const std::vector<float> underlineQuads = Numbers(Of(1, "Underline").at(0)->GetAnnotDict(), "QuadPoints");
  const std::vector<float> highlightQuads = Numbers(Of(2, "Highlight").at(0)->GetAnnotDict(), "QuadPoints");

  VL_REQUIRE_TOOL("qpdf");
  const QString path = Path(QStringLiteral("marked.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, path), 0);

  // The underline one eighth of the height above the descent line.
  const float underY = underlineQuads[5] + (underlineQuads[1] - underlineQuads[5]) / 8;
  // Half the height, where the row crosses glyph strokes as well as the gaps between them.
  const float highY = (highlightQuads[1] + highlightQuads[5]) / 2;
  struct Renderer {
    const char* tool;
    QStringList args;
    QString output;
  };
  const QString prefix = Path(QStringLiteral("render"));
  // In `output`, "%1" is filled in by QString::arg with the page number, while "%d" in the second
  // argument list is mutool's own pattern.
  const Renderer renderers[] = {
      {"pdftoppm",
       {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), path, prefix + QStringLiteral("-p")},
       prefix + QStringLiteral("-p-%1.png")},
      {"mutool",
       {QStringLiteral("draw"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-o"),
        prefix + QStringLiteral("-m-%d.png"), path},
       prefix + QStringLiteral("-m-%1.png")}};
  for (const Renderer& renderer : renderers) {
    // A renderer that is not installed is passed over; the others still run.
    if (!vl_test::oracle_present(renderer.tool)) continue;
    int code = -1;
    RunTool(QString::fromLatin1(renderer.tool), renderer.args, code);
    ASSERT_EQ(code, 0) << renderer.tool;
    // Renderers count pages from 1, so page index 1 is page 2.
    QImage page2(renderer.output.arg(2));
    QImage page3(renderer.output.arg(3));
    // Falls back to a page number padded to two digits in the file name.
    if (page2.isNull()) page2 = QImage(renderer.output.arg(QStringLiteral("02")));
    if (page3.isNull()) page3 = QImage(renderer.output.arg(QStringLiteral("03")));
    ASSERT_FALSE(page2.isNull() || page3.isNull()) << renderer.tool;
    // Red along the underline; none below the text.
    int red = 0;
    for (float x = underlineQuads[0] + 1; x < underlineQuads[2] - 1; x += 1) {
      // Three heights within one unit allow for a line that falls on either pixel row. The break
      // counts a column once, however many heights match.
      for (float dy : {-0.5f, 0.0f, 0.5f}) {
        const QColor c = At(page2, x, underY + dy);
        if (c.red() > 180 && c.green() < 120 && c.blue() < 120) {
          ++red;
          break;
        }
      }
    }
    // "Hello" is 45.56 units wide, so more than 36 of about 44 sampled columns must be red. The
    // rest is left for edge blending.
    EXPECT_GT(red, static_cast<int>((underlineQuads[2] - underlineQuads[0]) * 0.8f)) << renderer.tool;
    const QColor below = At(page2, 150, underlineQuads[5] - 15);
    EXPECT_GT(below.lightness(), 240) << renderer.tool;
    // The highlight multiplied: yellow between the glyphs, the glyphs stay
    // dark under it.
    int yellow = 0, dark = 0;
    for (float x = highlightQuads[0] + 1; x < highlightQuads[2] - 1; x += 1) {
      const QColor c = At(page3, x, highY);
      // Full red and green with little blue is yellow on white paper.
      if (c.red() > 200 && c.green() > 200 && c.blue() < 80) ++yellow;
      // Black multiplied by yellow stays black. An opaque fill would cover the glyphs and leave no
      // dark pixels.
      if (c.lightness() < 80) ++dark;
    }
    EXPECT_GT(yellow, 5) << renderer.tool;
    EXPECT_GT(dark, 3) << renderer.tool;
  }

  // pdf-lib reads what the module wrote.
  VL_REQUIRE_ORACLE(!VL_PdfLibNodePath().isEmpty() && vl_test::tool_installed("node"),
                    std::string("pdf-lib (VL_PDFLIB_NODE_PATH) and node"));
  // Prints a line per annotation of page indexes 1 and 3: page, subtype, count of "QuadPoints"
  // numbers, "RT", and the subtype of the "IRT" target. The target is looked for among the same
  // page's annotations, so a reference that leads elsewhere prints "-".
  const QString script = QStringLiteral(
      "const { PDFDocument, PDFName, PDFDict, PDFArray, PDFRef } = require('pdf-lib'); const fs = require('fs');"
      "PDFDocument.load(fs.readFileSync(process.argv[1])).then(d => {"
      " for (const p of [1, 3]) { const annots = d.getPage(p).node.Annots();"
      "  for (let i = 0; i < annots.size(); ++i) { const ref = annots.get(i); const a = annots.lookup(i, PDFDict);"
      "   const q = a.lookup(PDFName.of('QuadPoints'));"
      "   const irt = a.get(PDFName.of('IRT')); const rt = a.lookup(PDFName.of('RT'));"
      "   let target = '-'; if (irt instanceof PDFRef) { for (let j = 0; j < annots.size(); ++j)"
      "     if (annots.get(j).toString() === irt.toString()) target = a.context.lookup(irt, PDFDict)"
      "        .lookup(PDFName.of('Subtype')).decodeText(); }"
      "   console.log([p, a.lookup(PDFName.of('Subtype')).decodeText(),"
      "     q instanceof PDFArray ? q.size() : 0, rt ? rt.decodeText() : '-', target].join('|')); } }"
      "}).catch(e => { console.log('ERROR ' + e); process.exit(1); });");
  const VL_PdfLibRun run = VL_RunPdfLib(script, {path});
  ASSERT_TRUE(run.ended) << run.err.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
  // The strike-out comes before its caret in the page's array. It has one quadrilateral of 8
  // numbers and points to the caret, which has neither quadrilaterals nor a link of its own.
  EXPECT_EQ(run.out, QByteArray("1|Underline|8|-|-\n3|StrikeOut|8|Group|Caret\n3|Caret|0|-|-"));
}

}  // namespace

namespace {

// A run under huge matrices (its points beyond the 64-bit integers other
// readers accept, or beyond the float range) lies on the middle page of a
// drag: its pieces are left out.
class OverflowTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    // 1e20 written out, as PDF numbers have no exponent form. It is already above 2^63, about
    // 9.2e18, and the two matrices multiply to 1e40, beyond the largest float, about 3.4e38.
    const std::string huge = "100000000000000000000.0";
    // Page 1 lies between press and release, so its text is selected as a whole and the far run
    // gets in without being pointed at. "q" and "Q" keep the matrix from anything after it.
    OpenPages(3, {{1, "q " + huge + " 0 0 " + huge + " 0 0 cm BT /F1 20 Tf " + huge + " 0 0 " + huge +
                          " 0 0 Tm (Far) Tj ET Q\n"}});
  }
};

TEST_F(OverflowTest, FarAndInfinitePiecesAreLeftOut) {
  auto* tool = dynamic_cast<CCA_ToolHandler*>(document->toolHandlers.value(QByteArray("tool_underline"), nullptr));
  ASSERT_NE(tool, nullptr);
  document->SetCurrentToolHandler(tool);
  const int y = static_cast<int>(792 - (kBaseline + 6));
  // Two units into the "w", in its leading half, so the range on page 0 begins with that
  // character.
  ASSERT_TRUE(tool->OnLButtonDown(views[0], 0, static_cast<int>(CharLeft(6) + 2), y));
  // The "o" spans 134.44 to 145.56 with its middle at 140; x 142 is past it, so the "o" is
  // included.
  ASSERT_TRUE(tool->OnMouseMove(views[2], 0, static_cast<int>(CharLeft(4) + 8), y));
  ASSERT_TRUE(tool->OnLButtonUp(views[2], 0, static_cast<int>(CharLeft(4) + 8), y));
  const auto marks = Of(1, "Underline");
  // The far run makes no annotation of its own and does not stop the one for the ordinary text.
  ASSERT_EQ(marks.size(), 1u);
  // Only the line of text is marked; the far run is left out.
  EXPECT_EQ(Numbers(marks[0]->GetAnnotDict(), "QuadPoints").size(), 8u);
  for (const char* key : {"QuadPoints", "Rect"})
    for (float v : Numbers(marks[0]->GetAnnotDict(), key)) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) < 1000) << key;
  const std::string content = Content(marks[0]);
  // An overflowed number would be printed as a word, which is no valid operand in a content
  // stream.
  EXPECT_EQ(content.find("inf"), std::string::npos) << content;
  EXPECT_EQ(content.find("nan"), std::string::npos) << content;
  VL_REQUIRE_TOOL("qpdf");
  // The saved file goes through the check as well, since a bad number in the dictionary would show
  // up there.
  EXPECT_EQ(SaveIncrementallyAndCheck(document, Path(QStringLiteral("overflow.pdf"))), 0);
}

}  // namespace
