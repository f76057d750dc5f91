// Carets: placement by point and char, and moves by char, word and line.
#include "reader/framework/tests/text_model_support.h"

namespace {

// Lays out one small page with a fresh text model for each test and checks where carets land on
// it. A caret is a char index plus a leading flag, 1 for the edge before the char and 0 for the
// edge after it. The tests place a caret with at() or one of the lookups, pass it to a move and
// compare the caret that comes back. The indexes in the tests are tied to the three texts added in
// SetUp, so a change to those texts shifts the expectations.
class caret_test : public textmodel::text_model_test {
 protected:
  // Line 0: "Hello" + generated space + "World" (chars 0-4, 5, 6-10);
  // line 1: "Hi you" (chars 11-16).
  void SetUp() override {
    // The base class set-up runs first, then the page is filled, and the text model is built last
    // so that it finds the three texts.
    text_model_test::SetUp();
    new_page();
    add(text("Hello", 10, 700));
    add(text("World", 50, 700));
    add(text("Hi you", 10, 680));
    model = std::make_unique<CRF_TextPage>(page.get(), 0);
  }
  void TearDown() override {
    // The model was made from page.get(), so it goes before the base class tears down its own
    // state.
    model.reset();
    text_model_test::TearDown();
  }
  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. When a
  // placement fails, the test goes on with a default caret and the char index is printed.
  CRF_TextCaret at(int32_t c, int32_t before) {
    CRF_TextCaret caret;
    EXPECT_TRUE(model->GetCaretAtChar(c, caret, before)) << c;
    return caret;
  }
  std::unique_ptr<CRF_TextPage> model;
};

using move_fn = bool (CRF_TextPage::*)(const CRF_TextCaret&, CRF_TextCaret&) const;

TEST_F(caret_test, char_and_word_moves) {
  // 5 + 1 + 5 + 6 = 17: the generated space counts as a char, and nothing is counted between the
  // two lines.
  ASSERT_EQ(model->CountChars(), 17);
  struct {
    const char* name;
    move_fn move;
    // Read a row as from, from_before, to, to_before. {4, 0, 6, 1} starts after the "o" of
    // "Hello", skips the generated space 5 and ends before "W". {4, 1, 4, 0} starts before that
    // "o" and stops after it.
    int32_t from, from_before, to, to_before;
  } cases[] = {
      {"right after o", &CRF_TextPage::MoveCaretRight, 4, 0, 6, 1},
      {"right before o", &CRF_TextPage::MoveCaretRight, 4, 1, 4, 0},
      {"right in run", &CRF_TextPage::MoveCaretRight, 1, 1, 2, 1},
      {"right after line end", &CRF_TextPage::MoveCaretRight, 10, 0, 11, 1},
      {"right before line end", &CRF_TextPage::MoveCaretRight, 10, 1, 10, 0},
      {"right before last", &CRF_TextPage::MoveCaretRight, 16, 1, 16, 0},
      {"left before W", &CRF_TextPage::MoveCaretLeft, 6, 1, 4, 0},
      {"left after W", &CRF_TextPage::MoveCaretLeft, 6, 0, 6, 1},
      {"left line start", &CRF_TextPage::MoveCaretLeft, 11, 1, 10, 0},
      {"left after line start", &CRF_TextPage::MoveCaretLeft, 11, 0, 11, 1},
      {"left after first", &CRF_TextPage::MoveCaretLeft, 0, 0, 0, 1},
      {"word right inside", &CRF_TextPage::MoveCaretWordRight, 1, 1, 4, 0},
      {"word right over space", &CRF_TextPage::MoveCaretWordRight, 4, 0, 6, 1},
      {"word right to next line", &CRF_TextPage::MoveCaretWordRight, 10, 0, 11, 1},
      {"word right in last word", &CRF_TextPage::MoveCaretWordRight, 14, 1, 16, 0},
      {"word left inside", &CRF_TextPage::MoveCaretWordLeft, 8, 0, 6, 1},
      {"word left over space", &CRF_TextPage::MoveCaretWordLeft, 6, 1, 4, 0},
      {"word left to previous line", &CRF_TextPage::MoveCaretWordLeft, 11, 1, 10, 0},
      {"word left in first word", &CRF_TextPage::MoveCaretWordLeft, 3, 0, 0, 1},
  };
  for (const auto& c : cases) {
    CRF_TextCaret out;
    ASSERT_TRUE((model.get()->*c.move)(at(c.from, c.from_before), out)) << c.name;
    EXPECT_EQ(out.char_index, c.to) << c.name;
    EXPECT_EQ(out.leading, c.to_before) << c.name;
    // The caret reached by a move has to match one placed directly at the same char and side, in
    // its box and text object as well as its index.
    const CRF_TextCaret expected = at(c.to, c.to_before);
    EXPECT_EQ(out.box, expected.box) << c.name;
    EXPECT_EQ(out.text_object, expected.text_object) << c.name;
  }
}

TEST_F(caret_test, moves_at_the_page_ends_fail_and_keep_the_caret) {
  CRF_TextCaret first, last;
  ASSERT_TRUE(model->GetFirstCaret(first));
  ASSERT_TRUE(model->GetLastCaret(last));
  EXPECT_EQ(first.char_index, 0);
  EXPECT_EQ(first.leading, 1);
  EXPECT_EQ(last.char_index, 16);
  EXPECT_EQ(last.leading, 0);
  const struct {
    move_fn move;
    const CRF_TextCaret* caret;
  } cases[] = {{&CRF_TextPage::MoveCaretLeft, &first},     {&CRF_TextPage::MoveCaretWordLeft, &first},
               {&CRF_TextPage::MoveCaretUp, &first},       {&CRF_TextPage::MoveCaretRight, &last},
               {&CRF_TextPage::MoveCaretWordRight, &last}, {&CRF_TextPage::MoveCaretDown, &last}};
  for (const auto& c : cases) {
    CRF_TextCaret out;
    // 99 is no valid index here, so finding the input's index in out afterwards proves that a
    // failed move still writes its result.
    out.char_index = 99;
    EXPECT_FALSE((model.get()->*c.move)(*c.caret, out));
    EXPECT_EQ(out.char_index, c.caret->char_index);
    EXPECT_EQ(out.leading, c.caret->leading);
    EXPECT_EQ(out.box, c.caret->box);
  }
}

TEST_F(caret_test, line_moves_pick_the_nearest_caret) {
  CRF_TextCaret out;
  // After "d" of "World" (x 75) lies right of "Hi you"'s end (x 37.5).
  ASSERT_TRUE(model->MoveCaretDown(at(10, 0), out));
  EXPECT_EQ(out.char_index, 16);
  EXPECT_EQ(out.leading, 0);
  // Before "l" (x 20): after "i" lies exactly there.
  ASSERT_TRUE(model->MoveCaretDown(at(2, 1), out));
  EXPECT_EQ(out.box.left, 20);
  EXPECT_EQ(out.char_index, 12);
  EXPECT_EQ(out.leading, 0);
  // Before "y" (x 22.5): after "e" (20), before "l" (20) and after "l" (25)
  // are equally near; the first found wins.
  ASSERT_TRUE(model->MoveCaretUp(at(13, 1), out));
  EXPECT_EQ(out.char_index, 1);
  EXPECT_EQ(out.leading, 0);
  EXPECT_EQ(out.box.left, 20);
}

TEST_F(caret_test, carets_by_point_and_char) {
  CRF_TextCaret caret;
  ASSERT_TRUE(model->GetCaretAtPoint(53, 702, caret));
  // "W" spans x 50 to 55 with its middle at 52.5, so 53 gives the edge after it and 51 the edge
  // before.
  EXPECT_EQ(caret.char_index, 6);
  EXPECT_EQ(caret.leading, 0);
  ASSERT_TRUE(model->GetCaretAtPoint(51, 702, caret));
  EXPECT_EQ(caret.leading, 1);
  EXPECT_EQ(caret.box, vl_float_rect(50, 50, 698, 708));
  // x 42 lies in the gap between "Hello", which ends at 35, and "World", which starts at 50.
  EXPECT_FALSE(model->GetCaretAtPoint(42, 702, caret));
  EXPECT_FALSE(model->GetCaretAtChar(5, caret, 1));  // the generated space
  EXPECT_FALSE(model->GetCaretAtChar(17, caret, 1));
  EXPECT_FALSE(model->GetCaretAtChar(-1, caret, 1));
  CRF_TextPage empty(page.get(), 1);
  EXPECT_FALSE(empty.GetFirstCaret(caret));
  EXPECT_FALSE(empty.GetLastCaret(caret));
  CRF_TextCaret out;
  EXPECT_FALSE(empty.MoveCaretRight(caret, out));
}

}  // namespace
