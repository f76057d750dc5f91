// Find in page: options, tolerated breaks, both directions and the context snippet.
#include <string>
#include <vector>

#include "reader/framework/tests/text_model_support.h"

namespace {

// Expected matches are char indexes, which leave out the CR and LF between lines, while a search's
// own position is a text offset that counts them.
class text_search_test : public textmodel::text_model_test {
 protected:
  // One run per line, 20 points apart.
  std::unique_ptr<CRF_TextPage> lines(const std::vector<std::string>& texts) {
    new_page();
    float y = 700;
    for (const auto& t : texts) {
      add(text(t, 10, y));
      y -= 20;
    }
    return std::make_unique<CRF_TextPage>(page.get(), 0);
  }
  // A search is destroyed through the page that made it, so the deleter carries that page and the
  // page has to outlive the search.
  struct search_deleter {
    const CRF_TextPage* page;
    void operator()(CRF_TextSearch* s) const { page->DestroySearch(s); }
  };
  using search_ptr = std::unique_ptr<CRF_TextSearch, search_deleter>;
  search_ptr start(const CRF_TextPage& model, const std::u16string& pattern, int32_t flags) {
    CRF_TextSearchRequest request;
    request.pattern = vl_widestring(vl_widestring_view(pattern));
    request.flags = flags;
    request.x = -100;  // no char there: start at 0
    return search_ptr(model.CreateSearch(&request), search_deleter{&model});
  }
};

// One row holds the page's lines, the pattern, the flags and the expected inclusive char range.
// Flag 1 makes case count and flag 2 accepts whole words only, as the HELLO and concatenate rows
// show.
struct search_case {
  std::vector<std::string> page;
  std::u16string pattern;
  int32_t flags;
  int first, last;  // -1: no match
};

// A hyphen on the page is skipped but stays inside the range: in "a data-base" the match for
// database covers chars 2 to 10, nine chars for eight letters. Runs of spaces match runs of
// another length, and spaces at the ends of the pattern do not widen the match.
TEST_F(text_search_test, matches_in_both_directions) {
  const search_case cases[] = {
      {{"say hello", "world now"}, u"hello world", 0, 4, 13},  // CR matches the space, LF skipped
      {{"say hello ", "world now"}, u"hello world", 0, 4, 14},
      {{"hello"}, u"HELLO", 0, 0, 4},
      {{"hello"}, u"HELLO", 1, -1, -1},
      {{"Hello"}, u"Hello", 1, 0, 4},
      {{"concatenate"}, u"cat", 2, -1, -1},
      {{"concatenate"}, u"cat", 0, 3, 5},
      {{"the cat."}, u"cat", 2, 4, 6},
      {{"cat is here"}, u"cat", 2, 0, 2},
      {{"a black cat"}, u"cat", 2, 8, 10},
      {{"hello world"}, u"hello  world", 0, 0, 10},
      {{"hello  world"}, u"hello world", 0, 0, 11},
      {{"a data-base"}, u"database", 0, 2, 10},
      {{"data-", "base"}, u"database", 0, 0, 8},
      {{"fix it"}, u"\uFB01x", 0, 0, 2},
      {{"  hello  "}, u"  hello ", 0, 2, 6},
      {{"hello"}, u"help", 0, -1, -1},
      {{"hello"}, u"   ", 0, -1, -1},
  };
  for (const auto& c : cases) {
    auto model = lines(c.page);
    auto search = start(*model, c.pattern, c.flags);
    ASSERT_NE(search, nullptr);
    CRF_TextRange match;
    const std::string what = c.page[0] + " / flags " + std::to_string(c.flags);
    EXPECT_EQ(model->FindNext(search.get(), match), c.first >= 0) << what;
    if (c.first >= 0) {
      EXPECT_EQ(match.first, c.first) << what;
      EXPECT_EQ(match.last, c.last) << what;
      EXPECT_FALSE(search->match_boxes.is_empty()) << what;
    }
    // Each matching page holds a single match, so walking from the end has to give the same range
    // and one expected pair serves both directions.
    auto back = start(*model, c.pattern, c.flags);
    model->SetSearchToEnd(back.get());
    CRF_TextRange previous;
    EXPECT_EQ(model->FindPrevious(back.get(), previous), c.first >= 0) << "backwards " << what;
    if (c.first >= 0) {
      EXPECT_EQ(previous.first, c.first) << "backwards " << what;
      EXPECT_EQ(previous.last, c.last) << "backwards " << what;
    }
    search.reset();
    back.reset();
    model.reset();
  }
}

// The four letters hold overlapping hits at 0, 1 and 2, so a forward step resumes one offset after
// the previous start, not after the previous end.
TEST_F(text_search_test, steps_move_one_offset_past_the_match) {
  auto model = lines({"aaaa"});
  auto search = start(*model, u"aa", 0);
  CRF_TextRange match;
  for (int expected = 0; expected < 3; ++expected) {
    ASSERT_TRUE(model->FindNext(search.get(), match));
    EXPECT_EQ(match.first, expected);
    EXPECT_EQ(match.last, expected + 1);
  }
  EXPECT_FALSE(model->FindNext(search.get(), match));
  EXPECT_EQ(search->found, 0);
  EXPECT_TRUE(model->GetSearchContext(search.get()).is_empty());
  // Backwards the next step ends one offset before the match start.
  model->SetSearchToEnd(search.get());
  ASSERT_TRUE(model->FindPrevious(search.get(), match));
  EXPECT_EQ(match.first, 2);
  // The match at 2 to 3 makes the next one end at offset 1, so the hit at 1 is passed over and 0
  // follows.
  ASSERT_TRUE(model->FindPrevious(search.get(), match));
  EXPECT_EQ(match.first, 0);
  EXPECT_FALSE(model->FindPrevious(search.get(), match));
}

// The page has 14 chars but 16 text offsets: 7 for the first line, CR and LF, then 7 more. That is
// why the second "one" is char 7 at offset 9.
TEST_F(text_search_test, start_points_and_positions) {
  auto model = lines({"one two", "one two"});
  EXPECT_EQ(model->CreateSearch(nullptr), nullptr);
  model->DestroySearch(nullptr);
  CRF_TextRange match;
  EXPECT_FALSE(model->FindNext(nullptr, match));
  auto search = start(*model, u"one", 0);
  EXPECT_EQ(search->state, 2);
  EXPECT_EQ(search->direction, 1);
  EXPECT_EQ(search->match_text_start, -1);
  // A start on the second line (char 7, text offset 9) skips the first "one".
  EXPECT_TRUE(model->SetSearchStartAtPoint(search.get(), 12, 682));
  EXPECT_EQ(search->position, 9);
  ASSERT_TRUE(model->FindNext(search.get(), match));
  EXPECT_EQ(match.first, 7);
  EXPECT_EQ(match.last, 9);
  // The return values differ by direction: 14, the char count, for the start and 13, the last
  // char's index, for the end.
  EXPECT_EQ(model->SetSearchToStart(search.get()), 14);
  EXPECT_EQ(search->state, 1);
  ASSERT_TRUE(model->FindNext(search.get(), match));
  EXPECT_EQ(match.first, 0);
  EXPECT_EQ(model->SetSearchToEnd(search.get()), 13);
  EXPECT_EQ(search->state, 3);
  EXPECT_TRUE(model->SetSearchOriginAtPoint(search.get(), 12, 702));
  EXPECT_EQ(search->origin_set, 1);
  EXPECT_EQ(search->origin_char, 0);
  auto empty_page_search = std::unique_ptr<CRF_TextPage>(new CRF_TextPage(nullptr, 0));
  auto none = start(*empty_page_search, u"one", 0);
  EXPECT_FALSE(empty_page_search->FindNext(none.get(), match));
  none.reset();
}

TEST_F(text_search_test, context_runs_to_the_twelfth_separator) {
  auto model = lines({"intro w1 w2 w3 w4 w5 w6 w7", "w8 w9 w10 w11 w12 w13 w14"});
  auto search = start(*model, u"w1", 2);
  CRF_TextRange match;
  ASSERT_TRUE(model->FindNext(search.get(), match));
  EXPECT_EQ(match.first, 6);
  // Separators from the match: 6 spaces on line one, CR and LF, then spaces.
  EXPECT_EQ(narrow(model->GetSearchContext(search.get())), "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11");
  // A match inside a word takes its context from the start of that word. Seven spaces, CR and LF
  // make nine separators, the spaces after w8, w9 and w10 bring twelve, and the snippet stops
  // there.
  auto inner = start(*model, u"ntro", 0);
  ASSERT_TRUE(model->FindNext(inner.get(), match));
  EXPECT_EQ(narrow(model->GetSearchContext(inner.get())), "intro w1 w2 w3 w4 w5 w6 w7 w8 w9 w10");
}

}  // namespace
