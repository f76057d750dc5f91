// Places, text changes, hit testing, the iterator and copies of variable text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/form/pdf_vt.h"
#include "engine/form/tests/vt_fake_provider.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Font size 10 over the fake provider: chars 5 wide, lines 10 high.
struct vt_text_setup {
  // The order of the two members matters: vt holds a plain pointer to provider, and members are
  // destroyed in reverse order, so the provider outlives the text that points at it.
  vt_fake_provider provider;
  pdf_vt vt;

  explicit vt_text_setup(float plate_width = 1000, bool multiline = true) {
    // The rectangle takes left, right, bottom, top. The plate therefore starts at x 100 and its
    // top edge is y 300, the two offsets that turn up in each PDF-space expectation below.
    vt.plate = vl_float_rect(100, 100 + plate_width, 0, 300);
    vt.font_size = 10;
    vt.multiline = multiline;
    vt.auto_return = multiline;
    vt.provider = &provider;
  }
  // Initialize has to come first, because it makes the section that receives the text. The ASSERT
  // leaves only this helper when it fails, so the calling test would still run on.
  void fill(const char16_t* text) {
    ASSERT_TRUE(vt.initialize());
    vt.set_text(text);
    vt.rearrange_all();
  }
};

using P = pdf_vt_place;

class vt_edit_test : public vl_engine_test {};

// One text with the settings it is set under. The '|' in expected takes one position, just as a
// section break takes one caret index, so the length of expected is also the index of the end
// place.
struct set_text_case {
  const char* name;
  const char16_t* text;
  bool multiline;
  int32_t char_limit;
  int32_t char_array;
  std::u16string expected;  // sections joined with '|'
};

class vt_set_text_test : public vl_engine_test, public ::testing::WithParamInterface<set_text_case> {};

TEST_P(vt_set_text_test, splits_limits_and_replaces) {
  const set_text_case& c = GetParam();
  vt_text_setup t(1000, c.multiline);
  t.vt.char_limit = c.char_limit;
  t.vt.char_array = c.char_array;
  ASSERT_TRUE(t.vt.initialize());
  // In multiline cases the first text leaves several sections behind, so the second call has to
  // drop the surplus ones as well as the old chars. The empty and null cases then show that no old
  // text survives.
  t.vt.set_text(u"old\ntext\nhere");
  t.vt.set_text(c.text);
  EXPECT_EQ(vt_text(t.vt), c.expected);
  t.vt.rearrange_all();
  // For "ab||cd" the end index is 2 + 1 + 0 + 1 + 2 = 6, which is the length of the expected
  // string with its two separators.
  EXPECT_EQ(t.vt.place_to_index(t.vt.get_end_place()), static_cast<int32_t>(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    cases, vt_set_text_test,
    ::testing::Values(set_text_case{"cr_lf", u"ab\r\ncd", true, 0, 0, u"ab|cd"},
                      set_text_case{"lf_cr", u"ab\n\rcd", true, 0, 0, u"ab|cd"},
                      set_text_case{"cr_cr", u"ab\r\rcd", true, 0, 0, u"ab||cd"},
                      set_text_case{"two_cr_lf", u"a\r\n\r\nb", true, 0, 0, u"a||b"},
                      set_text_case{"single_line_joins", u"ab\r\ncd\ne", false, 0, 0, u"abcde"},
                      set_text_case{"char_limit", u"abcdefgh", true, 5, 0, u"abcde"},
                      set_text_case{"break_counts_one", u"ab\ncdefg", true, 5, 0, u"ab|cd"},
                      set_text_case{"comb_cells_limit", u"abcdef", false, 0, 3, u"abc"},
                      set_text_case{"tab_is_space", u"a\tb", false, 0, 0, u"a b"},
                      set_text_case{"empty", u"", true, 0, 0, u""},
                      set_text_case{"null", nullptr, true, 0, 0, u""}),
    [](const ::testing::TestParamInfo<set_text_case>& info) { return std::string(info.param.name); });

// A place is section, line, word and names the caret after that word; word -1 is the caret before
// the first one. "abc" gives the indexes 0 to 3, the break moves on to 4, and "de" ends at 6.
TEST_F(vt_edit_test, places_and_indexes_of_two_sections) {
  vt_text_setup t;
  t.fill(u"abc\nde");
  const pdf_vt& vt = t.vt;
  EXPECT_EQ(vt.get_begin_place(), P(0, 0, -1));
  EXPECT_EQ(vt.get_end_place(), P(1, 0, 1));
  EXPECT_EQ(vt.place_to_index(vt.get_end_place()), 6);
  struct {
    // The last two rows are outside the text: 99 is clamped to the end place and -3 to the begin
    // place.
    int32_t index;
    P place;
  } table[] = {{0, P(0, 0, -1)}, {1, P(0, 0, 0)}, {3, P(0, 0, 2)},  {4, P(1, 0, -1)},
               {5, P(1, 0, 0)},  {6, P(1, 0, 1)}, {99, P(1, 0, 1)}, {-3, P(0, 0, -1)}};
  for (const auto& row : table) {
    EXPECT_EQ(vt.index_to_place(row.index), row.place) << row.index;
    // The way back is checked only for indexes inside the text. A clamped place maps to 6 or 0,
    // not to the 99 or -3 it came from.
    if (row.index >= 0 && row.index <= 6) {
      EXPECT_EQ(vt.place_to_index(row.place), row.index) << row.index;
    }
  }
  EXPECT_EQ(vt.place_to_index(P(7, 0, 0)), 6);   // past the last section: the end
  EXPECT_EQ(vt.place_to_index(P(-1, 0, 0)), 0);  // before the first: the begin
}

TEST_F(vt_edit_test, stepping_between_places) {
  vt_text_setup t;
  t.fill(u"abc\nde");
  const pdf_vt& vt = t.vt;
  struct {
    // Stepping stops at both ends: the begin place is its own previous place and the end place its
    // own next. A place in a section before the text gives the begin in both directions, one in a
    // section after it gives the end.
    P from, prev, next;
  } table[] = {
      {P(0, 0, -1), P(0, 0, -1), P(0, 0, 0)}, {P(0, 0, 0), P(0, 0, -1), P(0, 0, 1)},
      {P(0, 0, 2), P(0, 0, 1), P(1, 0, -1)},  {P(1, 0, -1), P(0, 0, 2), P(1, 0, 0)},
      {P(1, 0, 1), P(1, 0, 0), P(1, 0, 1)},   {P(-1, 0, 0), P(0, 0, -1), P(0, 0, -1)},
      {P(4, 0, 0), P(1, 0, 1), P(1, 0, 1)},
  };
  for (const auto& row : table) {
    EXPECT_EQ(vt.get_prev_place(row.from), row.prev) << row.from.section << "," << row.from.word;
    EXPECT_EQ(vt.get_next_place(row.from), row.next) << row.from.section << "," << row.from.word;
  }
  pdf_vt_iterator* it = t.vt.get_iterator();
  ASSERT_NE(it, nullptr);
  // Until set_place is called, the iterator stands at a default-constructed place, so a walk has
  // to set its start first.
  EXPECT_EQ(it->get_place(), P());
  it->set_place(vt.get_begin_place());
  // A false result means there was nowhere to go back to. One step further on, at word 0, the same
  // call succeeds and lands on the caret before the first word.
  EXPECT_FALSE(it->prev_word());
  it->set_place(P(0, 0, 0));
  EXPECT_TRUE(it->prev_word());
  EXPECT_EQ(it->get_place(), P(0, 0, -1));
  // The text hands out one and the same iterator, so two users of it would move each other's
  // position.
  EXPECT_EQ(t.vt.get_iterator(), it);
}

TEST_F(vt_edit_test, wrapped_lines_share_the_caret_index) {
  // Five chars are 25 wide and fit in 27, while a sixth would need 30. The line therefore ends
  // after the space, word 4.
  vt_text_setup t(27);
  t.fill(u"abcd efgh");  // lines [0, 4] and [5, 8]
  const pdf_vt& vt = t.vt;
  ASSERT_EQ(vt.get_section(0)->get_line_count(), 2);
  EXPECT_EQ(vt.get_next_place(P(0, 0, 4)), P(0, 1, -1));
  EXPECT_EQ(vt.get_next_place(P(0, 1, -1)), P(0, 1, 5));
  EXPECT_EQ(vt.get_prev_place(P(0, 1, 5)), P(0, 1, -1));
  EXPECT_EQ(vt.get_prev_place(P(0, 1, -1)), P(0, 0, 4));
  EXPECT_EQ(vt.adjust_place(P(0, 1, -1)), P(0, 0, 4));
  EXPECT_EQ(vt.adjust_place(P(0, 0, 6)), P(0, 1, 6));
  // Both forms of the shared caret have index 5, since five chars precede them. A wrap counts
  // nothing, unlike a section break, which counts one.
  EXPECT_EQ(vt.place_to_index(P(0, 1, -1)), 5);
  EXPECT_EQ(vt.index_to_place(7), P(0, 1, 6));
  EXPECT_EQ(vt.get_line_end_place(P(0, 0, 1)), P(0, 0, 4));
  // A line or section that doesn't exist gives the place back unchanged instead of clamping it.
  // Callers can't take the result as proof that the place is valid.
  EXPECT_EQ(vt.get_line_end_place(P(0, 5, 1)), P(0, 5, 1));
  EXPECT_EQ(vt.get_section_end_place(P(0, 0, 1)), P(0, 1, 8));
  EXPECT_EQ(vt.get_section_end_place(P(3, 0, 1)), P(3, 0, 1));
  EXPECT_EQ(vt.get_section(0)->find_line_of_word(4), 0);
  EXPECT_EQ(vt.get_section(0)->find_line_of_word(5), 1);
  // A word number past the end of the section counts as belonging to the last line.
  EXPECT_EQ(vt.get_section(0)->find_line_of_word(42), 1);
}

// Walks the text forward as the operator writer does and collects what the
// iterator reports.
std::u16string walk_forward(pdf_vt& vt, int* line_changes) {
  std::u16string out;
  pdf_vt_iterator* it = vt.get_iterator();
  it->set_place(vt.index_to_place(0));
  P prev = it->get_place();
  *line_changes = 0;
  // The guard ends the loop if stepping ever stops advancing, so a broken get_next_place shows up
  // as a failed comparison rather than a test that hangs.
  int guard = 0;
  while (it->get_place() != vt.get_end_place() && ++guard < 1000) {
    // The step comes before the read because the begin place stands before the first char and has
    // no word to report.
    it->set_place(vt.get_next_place(it->get_place()));
    const P now = it->get_place();
    if (now.section != prev.section || now.line != prev.line) ++*line_changes;
    pdf_vt_word_desc d;
    // Line starts and empty sections make get_word return false. They add no char to the result
    // but still count as line changes above.
    if (it->get_word(d)) out.push_back(d.ch);
    prev = now;
  }
  return out;
}

// The wrap leaves no mark in the collected string, and neither do the two section breaks: get_word
// reports chars only.
TEST_F(vt_edit_test, forward_walk_visits_every_char_once) {
  vt_text_setup t(27);
  t.fill(u"abcd efgh\n\nxy");
  int changes = 0;
  EXPECT_EQ(walk_forward(t.vt, &changes), u"abcd efghxy");
  EXPECT_EQ(changes, 3);  // wrapped line, empty section, last section
}

TEST_F(vt_edit_test, iterator_reports_in_pdf_space) {
  vt_text_setup t(18);
  t.fill(u"ab cd\nef");
  pdf_vt_iterator* it = t.vt.get_iterator();
  it->set_place(P(0, 1, 4));
  pdf_vt_word_desc w;
  ASSERT_TRUE(it->get_word(w));
  EXPECT_EQ(w.ch, u'd');
  EXPECT_EQ(w.charset, 1);
  EXPECT_EQ(w.place, P(0, 1, 4));
  // The plate's left edge at 100 plus the 5 units of 'c' in front of it.
  EXPECT_FLOAT_EQ(w.x, 105);
  EXPECT_FLOAT_EQ(w.y, 300 - 18);
  EXPECT_FLOAT_EQ(w.width, 5);
  EXPECT_FLOAT_EQ(w.ascent, 8);
  // The descent stays negative in the report: -200 / 1000 of size 10 is -2.
  EXPECT_FLOAT_EQ(w.descent, -2);
  EXPECT_EQ(w.font_index, 0);
  EXPECT_FLOAT_EQ(w.font_size, 10);
  EXPECT_FALSE(w.has_props);

  pdf_vt_line_desc l;
  ASSERT_TRUE(it->get_line(l));
  EXPECT_EQ(l.line_place, P(0, 1, -1));
  EXPECT_EQ(l.line_end_place, P(0, 1, 4));
  EXPECT_FLOAT_EQ(l.x, 100);
  EXPECT_FLOAT_EQ(l.y, 282);
  EXPECT_FLOAT_EQ(l.width, 10);

  it->set_place(P(1, 0, 0));
  pdf_vt_section_desc s;
  ASSERT_TRUE(it->get_section(s));
  EXPECT_EQ(s.place, P(1, 0, -1));
  // Section 1 lies below the two lines of section 0, from 20 to 30 down, and its two chars are 10
  // wide. Bottom comes before top in the constructor, hence 270 and then 280.
  EXPECT_EQ(s.rect, vl_float_rect(100, 110, 300 - 30, 300 - 20));
  EXPECT_FALSE(s.has_section_props);

  // A line start has no word; the place is still filled.
  it->set_place(P(0, 1, -1));
  pdf_vt_word_desc none;
  EXPECT_FALSE(it->get_word(none));
  EXPECT_EQ(none.place, P(0, 1, -1));
  // With a section number outside the text there is no line and no section to describe, and both
  // calls report that by returning false.
  it->set_place(P(5, 0, 0));
  EXPECT_FALSE(it->get_line(l));
  EXPECT_FALSE(it->get_section(s));
}

TEST_F(vt_edit_test, iterator_copies_rich_props) {
  vt_text_setup t;
  t.vt.rich_text = true;
  ASSERT_TRUE(t.vt.initialize());
  // The first four values are the font index, the font size, the colour and the script kind, where
  // 1 is superscript; the last is the horizontal scale in percent.
  pdf_vt_word_props sup{0, 20, 0xFF, 1, 0, 0, 100};
  (void)t.vt.insert_word(P(0, 0, -1), u'x', 0, &sup);
  t.vt.rearrange_all();
  pdf_vt_iterator* it = t.vt.get_iterator();
  it->set_place(P(0, 0, 0));
  pdf_vt_word_desc w;
  ASSERT_TRUE(it->get_word(w));
  EXPECT_TRUE(w.has_props);
  EXPECT_EQ(w.props.color, 0xFF);
  // The iterator reports the size a word is drawn at, not the one stored in its props: 20 / 2 =
  // 10. The ascent follows from that size, 0.8 * 10 = 8.
  EXPECT_FLOAT_EQ(w.font_size, 10);  // halved for the superscript
  EXPECT_FLOAT_EQ(w.ascent, 8);
  pdf_vt_section_desc s;
  ASSERT_TRUE(it->get_section(s));
  EXPECT_TRUE(s.has_section_props);
  EXPECT_TRUE(s.has_word_props);
  // No section props were given here; the record with size 18 comes from initialize.
  EXPECT_FLOAT_EQ(s.word_props.font_size, 18);
}

// The range runs between two carets: the word at begin stays and the word at end goes. In
// "abcdef", (0, 0, 0) to (0, 0, 2) removes 'b' and 'c' and leaves "adef".
struct delete_case {
  const char* name;
  const char16_t* text;
  P begin;
  P end;
  std::u16string expected;
};

class vt_delete_test : public vl_engine_test, public ::testing::WithParamInterface<delete_case> {};

TEST_P(vt_delete_test, removes_chars_and_breaks) {
  const delete_case& c = GetParam();
  vt_text_setup t;
  t.fill(c.text);
  pdf_vt_range r = t.vt.delete_words(pdf_vt_range{c.begin, c.end});
  // A begin before the text is moved to the first caret, so it can't compare equal. Otherwise
  // begin comes back as given, even in the "outside" case, where (5, 0, 0) names no section.
  if (c.begin.section >= 0) {
    EXPECT_EQ(r.begin, c.begin);
  }
  EXPECT_EQ(vt_text(t.vt), c.expected);
  t.vt.rearrange_all();
  // Even when everything is deleted, one empty section remains and can be laid out.
  EXPECT_GE(t.vt.get_section_count(), 1);
}

// In "across_three" the rest of section 0, all of section 1 and the 'g' of section 2 go, and "hi"
// joins the 'a'. In "to_a_section_end" nothing of section 1 is left, so it is dropped whole and
// "ef" stays a section of its own.
INSTANTIATE_TEST_SUITE_P(cases, vt_delete_test,
                         ::testing::Values(
                             // From the end of section 0 to the start of section 1: joined.
                             delete_case{"join", u"abc\nde", P(0, 0, 2), P(1, 0, -1), u"abcde"},
                             delete_case{"join_empty_first", u"\nde", P(0, 0, -1), P(1, 0, -1), u"de"},
                             // To the very end of the last section: emptied sections go, no join.
                             delete_case{"to_the_end", u"ab\ncd\nef", P(0, 0, 1), P(2, 0, 1), u"ab"},
                             delete_case{"to_a_section_end", u"ab\ncd\nef", P(0, 0, 0), P(1, 0, 1), u"a|ef"},
                             delete_case{"across_three", u"abc\ndef\nghi", P(0, 0, 0), P(2, 0, 0), u"ahi"},
                             delete_case{"inside_one", u"abcdef", P(0, 0, 0), P(0, 0, 2), u"adef"},
                             delete_case{"everything", u"ab\ncd", P(0, 0, -1), P(1, 0, 1), u""},
                             delete_case{"reversed_range_ignored", u"abc", P(0, 0, 2), P(0, 0, 0), u"abc"},
                             delete_case{"outside", u"abc", P(5, 0, 0), P(6, 0, 0), u"abc"},
                             delete_case{"begin_before_the_text", u"ab\ncd", P(-1, -1, -1), P(1, 0, 0), u"d"},
                             delete_case{"end_past_the_text", u"ab\ncd", P(0, 0, 0), P(9, 0, 0), u"a"}),
                         [](const ::testing::TestParamInfo<delete_case>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(vt_edit_test, delete_moves_wrapped_line_starts_back) {
  vt_text_setup t(27);
  t.fill(u"abcd efgh");
  // (0, 1, -1) is the caret after "abcd ": deleting to (0, 1, 5) takes 'e' only.
  pdf_vt_range r = t.vt.delete_words(pdf_vt_range{P(0, 1, -1), P(0, 1, 5)});
  EXPECT_EQ(r.begin, P(0, 0, 4));
  EXPECT_EQ(vt_text(t.vt), u"abcd fgh");
}

TEST_F(vt_edit_test, insert_section_splits_and_delete_joins_back) {
  vt_text_setup t;
  t.fill(u"abcd");
  // The split falls after word 1, so "ab" stays and "cd" moves to the new section. The result is
  // the caret at the start of that section, index 2 + 1 = 3.
  P p = t.vt.insert_section(P(0, 0, 1), nullptr, nullptr);
  EXPECT_EQ(p, P(1, 0, -1));
  EXPECT_EQ(vt_text(t.vt), u"ab|cd");
  t.vt.rearrange_all();
  EXPECT_EQ(t.vt.place_to_index(p), 3);
  (void)t.vt.delete_words(pdf_vt_range{P(0, 0, 1), P(1, 0, -1)});
  EXPECT_EQ(vt_text(t.vt), u"abcd");
  // At the start and at the end.
  t.vt.rearrange_all();
  // Splitting before the first word leaves section 0 empty and moves the whole text to section 1.
  EXPECT_EQ(t.vt.insert_section(P(0, 0, -1), nullptr, nullptr), P(1, 0, -1));
  EXPECT_EQ(vt_text(t.vt), u"|abcd");
  t.vt.rearrange_all();
  EXPECT_EQ(t.vt.insert_section(t.vt.get_end_place(), nullptr, nullptr), P(2, 0, -1));
  EXPECT_EQ(vt_text(t.vt), u"|abcd|");
}

TEST_F(vt_edit_test, insert_section_in_rich_text_copies_props) {
  vt_text_setup t;
  t.vt.rich_text = true;
  t.fill(u"ab");
  pdf_vt_section_props sp{3, 4, 2};
  pdf_vt_word_props wp{1, 9, 0, 0, 0, 0, 100};
  // In rich text the two records are passed by pointer and the new section makes its own copies,
  // so locals on the stack are fine here.
  P p = t.vt.insert_section(P(0, 0, 0), &sp, &wp);
  ASSERT_EQ(p, P(1, 0, -1));
  const pdf_vt_section_info& info = t.vt.get_section(1)->info;
  ASSERT_NE(info.section_props, nullptr);
  ASSERT_NE(info.word_props, nullptr);
  EXPECT_FLOAT_EQ(info.section_props->line_indent, 4);
  EXPECT_EQ(info.word_props->font_index, 1);
  sp.line_indent = 50;  // a copy, not the caller's record
  EXPECT_FLOAT_EQ(info.section_props->line_indent, 4);
}

TEST_F(vt_edit_test, limits_and_single_line_ignore_changes) {
  vt_text_setup single(1000, false);
  single.fill(u"abcd");
  // A refused change gives back the place it was called with. For add_section below, that place is
  // even the one asked for, so only the section count tells whether anything was added.
  EXPECT_EQ(single.vt.insert_section(P(0, 0, 1), nullptr, nullptr), P(0, 0, 1));
  EXPECT_EQ(single.vt.get_section_count(), 1);
  pdf_vt_section_info info;
  EXPECT_EQ(single.vt.add_section(P(1, 0, -1), info), P(1, 0, -1));
  EXPECT_EQ(single.vt.get_section_count(), 1);

  vt_text_setup limited;
  limited.vt.char_limit = 4;
  limited.fill(u"abcd");
  EXPECT_EQ(limited.vt.insert_word(P(0, 0, 3), u'e', 1, nullptr), P(0, 0, 3));
  // A break counts as one char towards the limit. With "abcd" already at 4, a split is refused
  // just like a fifth char.
  EXPECT_EQ(limited.vt.insert_section(P(0, 0, 1), nullptr, nullptr), P(0, 0, 1));
  EXPECT_EQ(vt_text(limited.vt), u"abcd");
  (void)limited.vt.get_section(0)->delete_word(P(0, 0, 0));
  EXPECT_EQ(vt_text(limited.vt), u"bcd");
  EXPECT_FALSE(limited.vt.get_section(0)->delete_word(P(0, 0, 9)));
  // Deleting 'a' made room for one char, so the same insertion now works and returns the caret
  // after the new word 3.
  EXPECT_EQ(limited.vt.insert_word(P(0, 0, 2), u'e', 1, nullptr), P(0, 0, 3));
  EXPECT_EQ(vt_text(limited.vt), u"bcde");
}

TEST_F(vt_edit_test, insertion_clamps_outside_places) {
  vt_text_setup t;
  t.fill(u"ab\ncd");
  // Section 9 is clamped to the last section and word 41 to its last word, so 'x' is appended as
  // word 2 of section 1. The second call is clamped the other way and puts 'y' in front of
  // everything.
  EXPECT_EQ(t.vt.insert_word(P(9, 0, 41), u'x', 1, nullptr), P(1, 0, 2));
  EXPECT_EQ(t.vt.insert_word(P(-4, 0, -7), u'y', 1, nullptr), P(0, 0, 0));
  EXPECT_EQ(vt_text(t.vt), u"yab|cdx");
}

TEST_F(vt_edit_test, clear_empty_section_keeps_the_last_one) {
  vt_text_setup t;
  t.fill(u"ab\n\ncd");
  // A section that still has words is left alone, and the return value says so.
  EXPECT_FALSE(t.vt.clear_empty_section(P(0, 0, 0)));
  EXPECT_TRUE(t.vt.clear_empty_section(P(1, 0, -1)));
  EXPECT_EQ(vt_text(t.vt), u"ab|cd");
  // The places are right before the next layout run.
  EXPECT_EQ(t.vt.get_end_place(), P(1, 0, 1));
  EXPECT_EQ(t.vt.get_next_place(P(0, 0, 1)), P(1, 0, -1));
  // Removing section 1 renumbers what follows, including the place stored in each line. Otherwise
  // this line would still say section 2 until the next layout.
  EXPECT_EQ(t.vt.get_section(1)->get_line(0)->place, P(1, 0, -1));
  EXPECT_FALSE(t.vt.clear_empty_section(P(7, 0, -1)));
  vt_text_setup only;
  only.fill(u"");
  // The last section stays even when it is empty, because set_text needs one to put its text in.
  EXPECT_FALSE(only.vt.clear_empty_section(P(0, 0, -1)));
  EXPECT_EQ(only.vt.get_section_count(), 1);
}

TEST_F(vt_edit_test, link_latter_section_appends_the_next) {
  vt_text_setup t;
  t.fill(u"ab\ncd\nef");
  // The call appends section 2 to section 1 and removes the break between them. The second call
  // finds section 1 in last position, so nothing is left to append.
  t.vt.link_latter_section(P(1, 0, 1));
  EXPECT_EQ(vt_text(t.vt), u"ab|cdef");
  t.vt.link_latter_section(P(1, 0, 5));  // no next section
  EXPECT_EQ(vt_text(t.vt), u"ab|cdef");
}

TEST_F(vt_edit_test, search_place_finds_the_nearest_caret) {
  vt_text_setup t(18);
  t.fill(u"ab cd\nef");  // section 0: "ab " and "cd" (y 0..20), section 1: "ef" (20..30)
  const pdf_vt& vt = t.vt;
  struct {
    float x, y;
    P expected;
  } table[] = {
      {150, 310, P(0, 0, -1)},    // above everything
      {150, -50, P(1, 0, 1)},     // below everything
      {106, 285, P(0, 1, 3)},     // past the middle of 'c'
      {101, 285, P(0, 1, -1)},    // left of the first middle
      {107.6f, 295, P(0, 0, 1)},  // past the middle of 'b'
      {200, 275, P(1, 0, 1)},     // right of the last word
      {50, 275, P(1, 0, -1)},     // left of the plate
  };
  for (const auto& row : table)
    EXPECT_EQ(vt.search_place(vl_float_point{row.x, row.y}), row.expected) << row.x << "," << row.y;
  // The calls on the section itself take coordinates relative to it, with y growing downwards and
  // no plate offset.
  const pdf_vt_section* s0 = vt.get_section(0);
  EXPECT_EQ(s0->search_word_in_line(7.6f, 0, 0, 2), P(0, 0, 1));
  EXPECT_EQ(s0->search_word_in_line(7.5f, 0, 0, 2), P(0, 0, 0));  // on the middle: not left of x
  EXPECT_EQ(s0->search_place_in_line(12, P(0, 1, 3)), P(0, 1, 4));
  // A line that doesn't exist gives the caret at the start of the section.
  EXPECT_EQ(s0->search_place_in_line(12, P(0, 9, 3)), P(0, 0, -1));
  EXPECT_EQ(s0->search_place(vl_float_point{3, -5}), P(0, 0, -1));
  // Below the section the last caret wins whatever x is; above it, the first.
  EXPECT_EQ(s0->search_place(vl_float_point{3, 50}), P(0, 1, 4));
}

TEST_F(vt_edit_test, clone_copies_deeply_without_provider) {
  vt_text_setup t(27);
  t.vt.rich_text = true;
  t.vt.char_limit = 40;
  t.vt.alignment = 2;
  t.vt.line_leading = 1.5f;
  t.vt.substitute_char = u'*';
  ASSERT_TRUE(t.vt.initialize());
  pdf_vt_word_props wp{0, 10, 7, 0, 0, 0, 100};
  P p(0, 0, -1);
  // Each call returns the place of the word it inserted. Passing that on puts the next char behind
  // it.
  for (char16_t ch : std::u16string(u"abcd efgh")) p = t.vt.insert_word(p, ch, 1, &wp);
  (void)t.vt.insert_section(p, nullptr, &wp);
  t.vt.rearrange_all();
  t.vt.get_iterator()->set_place(P(0, 1, 6));

  pdf_vt* copy = t.vt.clone();
  ASSERT_NE(copy, nullptr);
  // The copy gets no metrics source. It has to be given one before a new layout run can measure
  // its text.
  EXPECT_EQ(copy->provider, nullptr);
  EXPECT_TRUE(copy->initialized);
  EXPECT_TRUE(copy->rich_text);
  EXPECT_EQ(copy->char_limit, 40);
  EXPECT_EQ(copy->alignment, 2);
  EXPECT_FLOAT_EQ(copy->line_leading, 1.5f);
  EXPECT_EQ(copy->substitute_char, u'*');
  EXPECT_EQ(copy->plate, t.vt.plate);
  EXPECT_EQ(copy->content, t.vt.content);
  ASSERT_NE(copy->iterator, nullptr);
  EXPECT_EQ(copy->iterator->get_place(), P(0, 1, 6));
  // The iterator is copied with its position, but its owner is the copy. The sections are
  // re-pointed in the same way.
  EXPECT_EQ(copy->iterator->owner, copy);
  EXPECT_EQ(vt_text(*copy), vt_text(t.vt));
  ASSERT_EQ(copy->get_section(0)->get_line_count(), 2);
  // Line records do come along, unlike word positions, so the copy knows its line breaks before
  // any layout.
  EXPECT_EQ(copy->get_section(0)->get_line(1)->info.begin_word, 5);
  const pdf_vt_word* w = copy->get_section(0)->get_word(6);
  EXPECT_FLOAT_EQ(w->x, 0);  // positions are not copied
  ASSERT_NE(w->props, nullptr);
  // Each text has its own props records. Sharing them would let an edit of the original reach into
  // the copy.
  EXPECT_NE(w->props, t.vt.get_section(0)->get_word(6)->props);
  EXPECT_EQ(w->props->color, 7);
  ASSERT_NE(copy->get_section(1)->info.word_props, nullptr);
  EXPECT_EQ(copy->get_section(1)->owner, copy);

  // Changing the original leaves the copy alone.
  t.vt.set_text(u"zz");
  EXPECT_EQ(vt_text(*copy), u"abcd efgh|");

  // Laid out with a provider, the copy lands where the original did.
  vt_text_setup again(27);
  again.vt.rich_text = true;
  again.fill(u"");
  // Word 99 is clamped to the end of the section, so each char is appended.
  for (char16_t ch : std::u16string(u"abcd efgh")) (void)again.vt.insert_word(P(0, 0, 99), ch, 1, &wp);
  again.vt.alignment = 2;
  again.vt.line_leading = 1.5f;
  again.vt.substitute_char = u'*';
  again.vt.rearrange_all();
  copy->provider = &again.provider;
  copy->rearrange_all();
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(copy->get_section(0)->get_word(i)->x, again.vt.get_section(0)->get_word(i)->x) << i;
    EXPECT_FLOAT_EQ(copy->get_section(0)->get_word(i)->y, again.vt.get_section(0)->get_word(i)->y) << i;
  }
  // The clone belongs to the caller. It is deleted before again goes out of scope, since it points
  // at that object's provider.
  vl_delete(copy);
}

TEST_F(vt_edit_test, initialize_only_once_and_set_text_keeps_first_section) {
  vt_text_setup t;
  ASSERT_TRUE(t.vt.initialize());
  // A second call succeeds without adding another section.
  ASSERT_TRUE(t.vt.initialize());
  EXPECT_EQ(t.vt.get_section_count(), 1);
  const pdf_vt_section* s = t.vt.get_section(0);
  ASSERT_EQ(s->get_line_count(), 1);
  // The empty first section has a line with the default font's metrics before any layout run, so a
  // caret can be shown at once.
  EXPECT_FLOAT_EQ(s->get_line(0)->info.ascent, 8);
  EXPECT_EQ(t.vt.get_end_place(), P(0, 0, -1));
  // Changes without a layout run in between: the old text still goes.
  t.vt.set_text(u"ab\ncd\nef");
  t.vt.set_text(u"xy\nz");
  EXPECT_EQ(vt_text(t.vt), u"xy|z");
  // set_text empties and refills the first section object instead of replacing it, so a pointer to
  // it stays valid. The sections after it are not kept.
  EXPECT_EQ(t.vt.get_section(0), s);
}

}  // namespace
