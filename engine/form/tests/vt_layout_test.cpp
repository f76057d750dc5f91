// Layout of variable text: line breaking, alignment, comb cells, the
// automatic font size, rich-text properties and the provider-less case.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_vt_chars.h"
#include "engine/form/tests/vt_fake_provider.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// A pdf_vt at font size 10 (chars 5 wide, lines 10 high) over the fake.
struct vt_setup {
  // Declared before vt, which points at it, so that it is destroyed after it.
  vt_fake_provider provider;
  pdf_vt vt;

  explicit vt_setup(float plate_width, float plate_height = 100, bool multiline = true) {
    // The top edge is fixed at 300 and the height extends downwards from there. Only content in
    // PDF space depends on these offsets; section, line and word positions don't include them.
    vt.plate = vl_float_rect(100, 100 + plate_width, 300 - plate_height, 300);
    vt.font_size = 10;
    vt.multiline = multiline;
    // Wrapping and multiline are separate switches on the text. The tests turn them on and off
    // together.
    vt.auto_return = multiline;
    vt.provider = &provider;
  }
  void fill(const std::u16string& text) {
    ASSERT_TRUE(vt.initialize());
    vt.set_text(text.c_str());
    vt.rearrange_all();
  }
  // The pointers are used unchecked, so the section and line must exist; tests that can't be sure
  // of the line count assert it first.
  const pdf_vt_line_info& line(int32_t s, int32_t l) { return vt.get_section(s)->get_line(l)->info; }
};

class vt_layout_test : public vl_engine_test {};

// Each pair holds the first and last word of a line, both inclusive. Words are UTF-16 units, so a
// surrogate pair takes two numbers.
struct break_case {
  const char* name;
  std::u16string text;
  float plate_width;
  std::vector<std::pair<int, int>> lines;  // begin, end word
  std::vector<float> widths;
};

class vt_line_break_test : public vl_engine_test, public ::testing::WithParamInterface<break_case> {};

TEST_P(vt_line_break_test, breaks_lines_where_the_rules_allow) {
  const break_case& c = GetParam();
  vt_setup t(c.plate_width);
  // At size 10 a width of 3000 gives 30 units, six times a normal char.
  t.provider.widths[u'W'] = 3000;
  // The key is the whole code point. The test would see 5 instead of 30 if the halves of the pair
  // were measured one by one.
  t.provider.widths[char32_t(0x20000)] = 3000;
  t.fill(c.text);
  const pdf_vt_section* s = t.vt.get_section(0);
  ASSERT_EQ(s->get_line_count(), static_cast<int32_t>(c.lines.size()));
  for (size_t i = 0; i < c.lines.size(); ++i) {
    const pdf_vt_line_info& li = s->get_line(static_cast<int32_t>(i))->info;
    EXPECT_EQ(li.begin_word, c.lines[i].first) << "line " << i;
    EXPECT_EQ(li.end_word, c.lines[i].second) << "line " << i;
    EXPECT_EQ(li.word_count, c.lines[i].second - c.lines[i].first + 1) << "line " << i;
    if (i < c.widths.size()) {
      EXPECT_FLOAT_EQ(li.width, c.widths[i]) << "line " << i;
    }
  }
}

// In "currency_keeps_to_next" three chars would fit, 15 in 17, but no break is allowed after '$',
// so it moves down with "cd". In "latin_run_cut" there is no break at all, and the run is cut
// where the fifth char would make 25 in 22. In "cjk_full_stop" the second ideograph goes down with
// the full stop, which may not start a line.
INSTANTIATE_TEST_SUITE_P(
    cases, vt_line_break_test,
    ::testing::Values(
        break_case{"fits", u"ab cd", 50, {{0, 4}}, {25}},
        // The break falls before 'c'; the first line keeps the space.
        break_case{"two_words_overflow", u"ab cd", 18, {{0, 2}, {3, 4}}, {15, 10}},
        break_case{"latin_run_cut", u"abcdefgh", 22, {{0, 3}, {4, 7}}, {20, 20}},
        // 'W' is 30 wide in a plate of 20: alone on its line.
        break_case{"wide_char_alone", u"aWb", 20, {{0, 0}, {1, 1}, {2, 2}}, {5, 30, 5}},
        // Break before the bracket, never between it and 'c'.
        break_case{"open_bracket", u"ab (cd", 22, {{0, 2}, {3, 5}}, {15, 15}},
        break_case{"digits_and_letters", u"x 12ab", 27, {{0, 1}, {2, 5}}, {10, 20}},
        break_case{"currency_keeps_to_next", u"ab$cd", 17, {{0, 1}, {2, 4}}, {10, 15}},
        break_case{"cjk_any_pair", u"\u4e00\u4e8c\u4e09\u56db", 12, {{0, 1}, {2, 3}}, {10, 10}},
        // The ideographic full stop never starts a line.
        break_case{"cjk_full_stop", u"\u4e00\u4e8c\u3002\u4e09", 12, {{0, 0}, {1, 2}, {3, 3}}, {5, 10, 5}},
        break_case{"cjk_comma", u"\u4e00\u4e8c\u3001\u4e09", 12, {{0, 0}, {1, 2}, {3, 3}}, {5, 10, 5}},
        // A surrogate pair is one character, measured as its code point,
        // and never parts: the line ends before its high half.
        break_case{"surrogate_pair_moves_whole", u"ab\U0001F600", 12, {{0, 1}, {2, 3}}, {10, 5}},
        break_case{"surrogate_pair_alone", u"\U0001F600c", 7, {{0, 1}, {2, 2}}, {5, 5}},
        // U+20000 is 30 wide: the pair stays together, alone.
        break_case{"surrogate_pair_wide_high", u"\U00020000c", 20, {{0, 1}, {2, 2}}, {30, 5}},
        break_case{"no_wrap_without_plate", u"abcdefgh", 0, {{0, 7}}, {40}}),
    [](const ::testing::TestParamInfo<break_case>& info) { return std::string(info.param.name); });

TEST_F(vt_layout_test, single_line_text_never_wraps) {
  vt_setup t(10, 100, false);
  t.fill(u"abc def");
  ASSERT_EQ(t.vt.get_section(0)->get_line_count(), 1);
  // Seven chars of 5 units give 35, well over the plate width of 10, and still one line.
  EXPECT_FLOAT_EQ(t.line(0, 0).width, 35);
}

TEST_F(vt_layout_test, empty_section_has_one_line_of_the_default_font) {
  vt_setup t(50);
  t.vt.line_leading = 3;
  // Font 1 has other metrics than font 0, so the checks below can tell that the empty line took
  // the default font rather than that of its neighbours.
  t.provider.default_font = 1;
  t.fill(u"ab\n\ncd");
  ASSERT_EQ(t.vt.get_section_count(), 3);
  const pdf_vt_section* empty = t.vt.get_section(1);
  ASSERT_EQ(empty->get_line_count(), 1);
  const pdf_vt_line_info& li = empty->get_line(0)->info;
  EXPECT_EQ(li.word_count, 0);
  // With no words, both ends are -1, not 0. A loop from begin_word to end_word would run once with
  // an invalid index, so word_count has to be looked at first.
  EXPECT_EQ(li.begin_word, -1);
  EXPECT_EQ(li.end_word, -1);
  EXPECT_FLOAT_EQ(li.ascent, 9);
  EXPECT_FLOAT_EQ(li.descent, -3);
  // In layout space y grows downwards, so bottom is the larger value. The height is leading 3,
  // ascent 9 and descent 3, making 15.
  EXPECT_FLOAT_EQ(empty->info.rect.bottom - empty->info.rect.top, 3 + 9 + 3);
  // Sections stack: the empty one starts where the first ends.
  EXPECT_FLOAT_EQ(empty->info.rect.top, t.vt.get_section(0)->info.rect.bottom);
}

TEST_F(vt_layout_test, positions_follow_lines_and_sections) {
  vt_setup t(18);
  t.vt.line_leading = 2;
  t.fill(u"ab cd\nef");
  // Line 0: baseline at leading + ascent; line 1 one line height lower.
  EXPECT_FLOAT_EQ(t.line(0, 0).y, 2 + 8);
  // Each line is leading 2, ascent 8 and descent 2 high, 12 in all. The second baseline is at 12 +
  // 2 + 8 = 22.
  EXPECT_FLOAT_EQ(t.line(0, 1).y, 2 + 8 + 2 + 2 + 8);
  const pdf_vt_section* s0 = t.vt.get_section(0);
  EXPECT_FLOAT_EQ(s0->get_word(1)->x, 5);
  // 'd' is the second char of its line; x starts again at each line, so it equals that of 'b'.
  EXPECT_FLOAT_EQ(s0->get_word(4)->x, 5);
  EXPECT_FLOAT_EQ(s0->info.rect.bottom, 24);
  const pdf_vt_section* s1 = t.vt.get_section(1);
  EXPECT_FLOAT_EQ(s1->info.rect.top, 24);
  EXPECT_FLOAT_EQ(s1->info.rect.bottom, 36);
  EXPECT_EQ(s1->get_line(0)->place, pdf_vt_place(1, 0, -1));
  // A section's own place has line and word -1, while a line's place has only word -1.
  EXPECT_EQ(s1->place, pdf_vt_place(1, -1, -1));
  vl_float_rect pdf = t.vt.get_content_rect();
  EXPECT_FLOAT_EQ(pdf.left, 100);
  // The widest line is "ab ", and its trailing space counts: 100 + 15.
  EXPECT_FLOAT_EQ(pdf.right, 115);
  EXPECT_FLOAT_EQ(pdf.top, 300);
  // Three lines of 12 reach 36 below the top edge at 300.
  EXPECT_FLOAT_EQ(pdf.bottom, 264);
}

// The x of a line is relative to its section, and section_left is relative to the plate. Adding
// both gives the distance from the plate's left edge.
struct align_case {
  int32_t alignment;
  float section_left;
  float line0_x;
  float line1_x;
};

class vt_align_test : public vl_engine_test, public ::testing::WithParamInterface<align_case> {};

TEST_P(vt_align_test, offsets_lines_and_the_section) {
  const align_case& c = GetParam();
  vt_setup t(27);
  t.vt.alignment = c.alignment;
  t.fill(u"aaaa bb");  // lines "aaaa " (25) and "bb" (10) in 27
  const pdf_vt_section* s = t.vt.get_section(0);
  EXPECT_FLOAT_EQ(s->info.rect.left, c.section_left);
  // The section is as wide as its widest line, 25, and is itself shifted by the alignment. The
  // shorter line is then shifted further inside it: centred, 8.5 from the plate less the section's
  // 1 is 7.5.
  EXPECT_FLOAT_EQ(s->info.rect.right, c.section_left + 25);
  EXPECT_FLOAT_EQ(t.line(0, 0).x, c.line0_x);
  EXPECT_FLOAT_EQ(t.line(0, 1).x, c.line1_x);
  // Word positions already include the x of their line, so only the section offset must be added
  // to place them.
  EXPECT_FLOAT_EQ(s->get_word(5)->x, c.line1_x);
  EXPECT_FLOAT_EQ(s->get_word(6)->x, c.line1_x + 5);
}

INSTANTIATE_TEST_SUITE_P(cases, vt_align_test,
                         ::testing::Values(align_case{0, 0, 0, 0},
                                           // Centre: g = 1, second line o = 8.5.
                                           align_case{1, 1, 0, 7.5f},
                                           // Right: g = 2, second line o = 17.
                                           align_case{2, 2, 0, 15},
                                           // Unknown alignment acts as left.
                                           align_case{7, 0, 0, 0}));

// The pairs lie on both sides of the tolerance: a difference of 0.00005 counts as equal, one of
// 0.0002 doesn't. Greater and less are false for values that count as equal.
TEST_F(vt_layout_test, comparisons_use_the_tolerance) {
  EXPECT_TRUE(pdf_vt_float_equal(1.0f, 1.00005f));
  EXPECT_FALSE(pdf_vt_float_equal(1.0f, 1.0002f));
  EXPECT_FALSE(pdf_vt_float_greater(1.00005f, 1.0f));
  EXPECT_TRUE(pdf_vt_float_greater(1.0002f, 1.0f));
  EXPECT_FALSE(pdf_vt_float_less(0.99995f, 1.0f));
}

// Cell 1 runs from 10 to 20 with its centre at 15. A char of 5 starts half its width earlier, at
// 12.5; the next one is a cell further on at 22.5.
TEST_F(vt_layout_test, comb_centres_characters_in_their_cells) {
  vt_setup t(50, 20, false);
  t.vt.char_array = 5;
  t.vt.alignment = 1;
  t.fill(u"ab");
  const pdf_vt_section* s = t.vt.get_section(0);
  // Cell 10 wide, k = (5 - 2) / 2 = 1: cells 1 and 2, each char centred.
  EXPECT_FLOAT_EQ(s->get_word(0)->x, 12.5f);
  EXPECT_FLOAT_EQ(s->get_word(1)->x, 22.5f);
  EXPECT_FLOAT_EQ(s->get_word(0)->y, 8);
  // The gap to the next char is kept as extra advance: 'a' ends at 17.5 and 'b' starts at 22.5.
  // The last char has no next one, so it gets 0.
  EXPECT_FLOAT_EQ(s->get_word(0)->extra_advance, 5);
  EXPECT_FLOAT_EQ(s->get_word(1)->extra_advance, 0);
  const pdf_vt_line_info& li = t.line(0, 0);
  EXPECT_EQ(li.begin_word, 0);
  EXPECT_EQ(li.end_word, 1);
  EXPECT_FLOAT_EQ(li.x, 12.5f);
  // The line covers both chars and the gap, 5 + 5 + 5, and runs from 12.5 to 27.5. The empty cells
  // around them don't count.
  EXPECT_FLOAT_EQ(li.width, 15);
  EXPECT_FLOAT_EQ(s->info.rect.right, 27.5f);
  EXPECT_FLOAT_EQ(s->info.rect.bottom, 10);
}

TEST_F(vt_layout_test, comb_left_and_right_cells_and_chars_beyond_the_cells) {
  vt_setup t(50, 20, false);
  t.fill(u"abc");
  // The cell count is set after the text because set_text would otherwise cut the text to two
  // chars. This leaves three chars for two cells.
  t.vt.char_array = 2;
  t.vt.alignment = 2;
  pdf_vt_word* third = t.vt.get_section(0)->get_word(2);
  // The marker shows that layout doesn't touch a char without a cell. The pointer stays usable
  // because layout moves words without recreating them.
  third->x = 777;
  t.vt.rearrange_all();
  const pdf_vt_section* s = t.vt.get_section(0);
  // Cells 25 wide, k = 2 - 3 = -1.
  EXPECT_FLOAT_EQ(s->get_word(0)->x, -0.5f * 25 - 2.5f);
  EXPECT_FLOAT_EQ(s->get_word(1)->x, 0.5f * 25 - 2.5f);
  EXPECT_FLOAT_EQ(third->x, 777);

  vt_setup left(50, 20, false);
  // With left alignment the first char takes cell 0: the centre of a 10 wide cell less 2.5.
  left.vt.char_array = 5;
  left.fill(u"ab");
  EXPECT_FLOAT_EQ(left.vt.get_section(0)->get_word(0)->x, 2.5f);
  EXPECT_FLOAT_EQ(left.vt.get_section(0)->get_word(1)->x, 12.5f);
}

// The expected value is the size that layout writes back into vt.font_size, replacing the 10 from
// the setup.
struct auto_case {
  const char* name;
  std::u16string text;
  float width;
  float height;
  bool multiline;
  float expected;
};

class vt_auto_size_test : public vl_engine_test, public ::testing::WithParamInterface<auto_case> {};

// The size is picked from fixed steps, not computed from the space left. With a height of 32 the
// result is 30, since the next step, 35, is too high.
TEST_P(vt_auto_size_test, takes_the_largest_size_that_fits) {
  const auto_case& c = GetParam();
  vt_setup t(c.width, c.height, c.multiline);
  t.vt.auto_font_size = true;
  t.fill(c.text);
  EXPECT_FLOAT_EQ(t.vt.font_size, c.expected);
}

// Size 4 is used even where it doesn't fit: "abc" is then 6 wide in a plate of 1. Multiline text
// stops at 35 however large the plate is, and a plate without width gives 0.
INSTANTIATE_TEST_SUITE_P(cases, vt_auto_size_test,
                         ::testing::Values(auto_case{"fits_at_144", u"ab", 1000, 1000, false, 144},
                                           auto_case{"fits_nowhere", u"abc", 1, 1, false, 4},
                                           // One line is as high as the size: 30 fits in 32, 35 not.
                                           auto_case{"height_limits", u"ab", 1000, 32, false, 30},
                                           // "abcd" is 2 × size wide: 50 fits in 100.5.
                                           auto_case{"width_limits", u"abcd", 100.5f, 1000, false, 50},
                                           auto_case{"multiline_caps_at_35", u"ab", 1000, 1000, true, 35},
                                           auto_case{"zero_width_plate", u"ab", 0, 1000, false, 0}),
                         [](const ::testing::TestParamInfo<auto_case>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(vt_layout_test, auto_size_probes_at_most_five_times) {
  // Single-line text does not wrap, so each probe asks one ascent per word,
  // and the final layout one more per word.
  for (float width : {1000.0f, 100.5f, 1.0f}) {
    vt_setup t(width, 1000, false);
    t.vt.auto_font_size = true;
    ASSERT_TRUE(t.vt.initialize());
    t.vt.set_text(u"abcd");
    // Initialize asks for metrics as well, so the counter is cleared only after the text is set.
    t.provider.ascent_calls = 0;
    t.vt.rearrange_all();
    // The final layout accounts for 4 calls, one per char, and each probe for another 4. Twenty
    // calls in all therefore mean 4 probes, and 24 mean 5.
    long probes = (t.provider.ascent_calls - 4) / 4;
    EXPECT_LE(probes, 5) << width;
    EXPECT_GE(probes, 4) << width;
  }
}

TEST_F(vt_layout_test, auto_size_in_range_layout_lays_out_everything) {
  vt_setup t(200, 1000, true);
  t.vt.auto_font_size = true;
  t.fill(u"ab\ncd");
  EXPECT_FLOAT_EQ(t.vt.font_size, 35);
  // A range over section 0 still places section 1 at the new size.
  t.vt.plate.bottom = t.vt.plate.top - 45;  // two lines of 20 fit, of 25 not
  // The text is unchanged, but the lower plate no longer holds two lines of 35, so even a layout
  // limited to section 0 has to find a new size.
  t.vt.rearrange_range(pdf_vt_range{pdf_vt_place(0, 0, -1), pdf_vt_place(0, 0, 1)});
  EXPECT_FLOAT_EQ(t.vt.font_size, 20);
  // 'd' follows one char of 20 / 2 = 10. Had section 1 kept its old layout, this would still be
  // 17.5.
  EXPECT_FLOAT_EQ(t.vt.get_section(1)->get_word(1)->x, 10);
  EXPECT_FLOAT_EQ(t.vt.get_section(1)->info.rect.top, 20);
}

TEST_F(vt_layout_test, range_layout_moves_sections_outside_the_range) {
  vt_setup t(100);
  t.fill(u"ab\ncd\nef");
  pdf_vt_section* s1 = t.vt.get_section(1);
  // Grow section 0 by a line without relaying section 1 or 2.
  t.vt.line_leading = 5;
  // Only section 0 is laid out with the new leading and becomes 5 + 10 = 15 high. The sections
  // after it are moved as a whole.
  t.vt.rearrange_range(pdf_vt_range{pdf_vt_place(0, 0, -1), pdf_vt_place(0, 0, 1)});
  EXPECT_FLOAT_EQ(t.vt.get_section(0)->info.rect.bottom, 15);
  EXPECT_FLOAT_EQ(s1->info.rect.top, 15);
  EXPECT_FLOAT_EQ(s1->info.rect.bottom, 25);    // kept height 10
  // A line's y is relative to its section, so moving the section doesn't change it. Laid out
  // again, it would be 5 + 8 = 13. A setting that affects all sections needs rearrange_all.
  EXPECT_FLOAT_EQ(s1->get_line(0)->info.y, 8);  // not relaid
  EXPECT_FLOAT_EQ(t.vt.get_section(2)->info.rect.top, 25);
  // 15 for the new section 0 plus twice the old height of 10.
  EXPECT_FLOAT_EQ(t.vt.content.bottom, 35);
}

TEST_F(vt_layout_test, not_initialized_lays_out_nothing) {
  vt_setup t(100);
  // Without initialize there are no sections, so layout returns an empty rectangle and set_text
  // has no effect. Neither call initializes the text by itself.
  vl_float_rect r = t.vt.rearrange_all();
  EXPECT_EQ(r, vl_float_rect());
  EXPECT_EQ(t.vt.get_section_count(), 0);
  t.vt.set_text(u"abc");  // no section to receive it
  EXPECT_EQ(t.vt.get_section_count(), 0);
}

// The width is (char width * size / 1000 + char_space) * horizontal_scale / 100 + extra_advance.
// It is computed from the current settings on each call, so the changes below show without a
// layout run.
TEST_F(vt_layout_test, word_width_applies_spacing_scale_and_substitute) {
  vt_setup t(100);
  t.provider.widths[u'*'] = 300;
  t.fill(u"ab");
  pdf_vt_word* w = t.vt.get_section(0)->get_word(0);
  t.vt.char_space = 1;
  t.vt.horizontal_scale = 50;
  EXPECT_FLOAT_EQ(t.vt.get_word_width(*w), (5 + 1) * 0.5f);
  t.vt.substitute_char = u'*';
  // The substitute's width replaces that of the stored char: 300 gives 3 instead of 5.
  EXPECT_FLOAT_EQ(t.vt.get_word_width(*w), (3 + 1) * 0.5f);
  w->extra_advance = 2;
  // The extra advance is added after scaling, so it counts in full: 2 + 2 = 4.
  EXPECT_FLOAT_EQ(t.vt.get_word_width(*w), (3 + 1) * 0.5f + 2);
}

TEST_F(vt_layout_test, rich_text_word_and_section_props) {
  vt_setup t(100);
  t.vt.rich_text = true;
  // Only the word with a style of 1 gets the extra 100, which makes 'c' 600 / 1000 em wide.
  t.provider.style_extra = 100;
  ASSERT_TRUE(t.vt.initialize());
  const pdf_vt_section_info& first = t.vt.get_section(0)->info;
  ASSERT_NE(first.section_props, nullptr);
  ASSERT_NE(first.word_props, nullptr);
  EXPECT_FLOAT_EQ(first.word_props->font_size, 18);
  EXPECT_EQ(first.word_props->horizontal_scale, 100);

  // The three words share size 20 and differ in font, script kind and style. Kind 1 is superscript
  // and kind 2 subscript.
  pdf_vt_word_props normal{0, 20, 0x112233, 0, 0, 0, 100};
  pdf_vt_word_props super{0, 20, 0, 1, 0, 0, 100};
  pdf_vt_word_props sub{1, 20, 0, 2, 1, 1, 100};
  pdf_vt_place p(0, 0, -1);
  p = t.vt.insert_word(p, u'a', 1, &normal);
  p = t.vt.insert_word(p, u'b', 1, &super);
  p = t.vt.insert_word(p, u'c', 1, &sub);
  pdf_vt_section* s = t.vt.get_section(0);
  // In rich text these section values take the place of the ones on vt, and they are read by the
  // next layout run.
  s->info.section_props->line_leading = 4;
  s->info.section_props->line_indent = 6;
  s->info.section_props->alignment = 0;
  t.vt.line_leading = 100;  // ignored in rich text
  t.vt.rearrange_all();

  // Widths: a 10, b at half size 5, c at half size with style 1: (600 * 10 / 1000 + 1) = 7.
  EXPECT_FLOAT_EQ(t.vt.get_word_width(*s->get_word(0)), 10);
  EXPECT_FLOAT_EQ(t.vt.get_word_width(*s->get_word(1)), 5);
  EXPECT_FLOAT_EQ(t.vt.get_word_width(*s->get_word(2)), 7);
  // The line takes the full-size ascent of its words (font 1 for c: 18).
  const pdf_vt_line_info& li = t.line(0, 0);
  // Script words count at full size here: 'c' brings 900 / 1000 * 20 = 18, not 9. Raised or
  // lowered words thus don't make the line lower.
  EXPECT_FLOAT_EQ(li.ascent, 18);
  EXPECT_FLOAT_EQ(li.descent, -6);
  const float base = 4 + 18;
  EXPECT_FLOAT_EQ(li.y, base);
  // The indent of 6 shifts the first word, and the others follow at the widths above: 6 + 10 = 16
  // and 16 + 5 = 21.
  EXPECT_FLOAT_EQ(s->get_word(0)->x, 6);
  EXPECT_FLOAT_EQ(s->get_word(1)->x, 16);
  EXPECT_FLOAT_EQ(s->get_word(2)->x, 21);
  EXPECT_FLOAT_EQ(s->get_word(0)->y, base);
  // Superscript rises by the ascent at half size, subscript drops by the descent.
  EXPECT_FLOAT_EQ(s->get_word(1)->y, base - 0.8f * 10);
  EXPECT_FLOAT_EQ(s->get_word(2)->y, base + 0.3f * 10);
  EXPECT_FLOAT_EQ(s->info.rect.bottom, 4 + 18 + 6);

  // Centre alignment of the section with the indent: available 94, width 22.
  s->info.section_props->alignment = 1;
  t.vt.rearrange_all();
  // The words are 10 + 5 + 7 = 22 wide, so (94 - 22) / 2 = 36 is left on each side.
  EXPECT_FLOAT_EQ(s->info.rect.left, 36);
  // The indent stays inside the section, so the first word ends up at 36 + 6 = 42 from the plate's
  // left edge.
  EXPECT_FLOAT_EQ(s->get_word(0)->x, 6);
}

TEST_F(vt_layout_test, rich_text_new_words_get_font_from_provider) {
  vt_setup t(100);
  t.vt.rich_text = true;
  t.provider.fallback_chars = {u'x'};
  ASSERT_TRUE(t.vt.initialize());
  pdf_vt_place p = t.vt.insert_word(pdf_vt_place(0, 0, -1), u'x', 134, nullptr);
  EXPECT_EQ(p, pdf_vt_place(0, 0, 0));
  const pdf_vt_word* w = t.vt.get_section(0)->get_word(0);
  // In rich text the font is kept in the word's props, and the word's own index stays -1. Code
  // that needs the font has to look at the props first.
  EXPECT_EQ(w->font_index, -1);
  ASSERT_NE(w->props, nullptr);
  EXPECT_EQ(w->props->font_index, 1);
  // Without props from the caller the word gets a record of its own with only the font filled in.
  // Size and scale are 0, so they must be set before the word can take up any width.
  EXPECT_FLOAT_EQ(w->props->font_size, 0);
  EXPECT_EQ(w->props->horizontal_scale, 0);
  EXPECT_EQ(w->charset, 134);
}

TEST_F(vt_layout_test, plain_text_font_indexes_from_provider) {
  vt_setup t(100);
  t.provider.fallback_chars = {u'y'};
  t.provider.missing_chars = {u'z'};
  t.fill(u"xyz");
  const pdf_vt_section* s = t.vt.get_section(0);
  EXPECT_EQ(s->get_word(0)->font_index, 0);
  EXPECT_EQ(s->get_word(1)->font_index, 1);
  // No face shows z: it stays in the text font, drawn as its missing glyph.
  EXPECT_EQ(s->get_word(2)->font_index, 0);
  EXPECT_EQ(s->get_word(0)->charset, 1);
  // A password field shows every char in the default font.
  vt_setup p(100);
  p.provider.missing_chars = {u'z'};
  p.vt.substitute_char = u'*';
  p.fill(u"z");
  // With a substitute char the stored char isn't the one drawn, so whether a font has it plays no
  // part.
  EXPECT_EQ(p.vt.get_section(0)->get_word(0)->font_index, 0);
}

// A text without a metrics source must still be usable: words exist, have no font and no width,
// and layout doesn't fail.
TEST_F(vt_layout_test, without_provider_everything_is_zero) {
  pdf_vt vt;
  vt.plate = vl_float_rect(0, 50, 0, 50);
  vt.font_size = 12;
  vt.multiline = vt.auto_return = true;
  vt.line_leading = 2;
  ASSERT_TRUE(vt.initialize());
  vt.set_text(u"hello world\nsecond");
  vl_float_rect r = vt.rearrange_all();
  ASSERT_EQ(vt.get_section_count(), 2);
  EXPECT_EQ(vt.get_section(0)->get_word(0)->font_index, -1);
  // Words of zero width never overflow the plate, so "hello world" stays on one line although
  // wrapping is on.
  EXPECT_EQ(vt.get_section(0)->get_line_count(), 1);
  EXPECT_FLOAT_EQ(vt.get_section(0)->get_word(10)->x, 0);
  EXPECT_FLOAT_EQ(r.bottom, 4);  // two lines, leading only
  EXPECT_FLOAT_EQ(r.right, 0);
  vt.auto_font_size = true;
  vt.rearrange_all();
  // With no ascent and no width any size fits, so the search ends at the multiline maximum.
  EXPECT_FLOAT_EQ(vt.font_size, 35);
  pdf_vt_word_desc d;
  vt.get_iterator()->set_place(pdf_vt_place(0, 0, 0));
  ASSERT_TRUE(vt.get_iterator()->get_word(d));
  EXPECT_EQ(d.font_index, -1);
  EXPECT_FLOAT_EQ(d.width, 0);
  // Every word sits at x 0 with no width, so the hit is the last word.
  EXPECT_EQ(vt.search_place(vl_float_point{10, 49}), pdf_vt_place(0, 0, 10));
}

// The classes aren't exclusive: U+3005 is both CJK and punctuation. Others belong to none of them,
// such as the digit '5', the ideographic space U+3000 and a lone surrogate half, so callers can't
// expect some class to match.
TEST_F(vt_layout_test, character_classes) {
  struct cls {
    char16_t ch;
    bool latin, cjk, punct, open, currency;
  };
  const cls table[] = {
      {u'a', true, false, false, false, false},      {u'Z', true, false, false, false, false},
      {u'5', false, false, false, false, false},     {u'(', false, false, true, true, false},
      {u')', false, false, true, false, false},      {u'$', false, false, false, false, true},
      {u'\u00e9', true, false, false, false, false}, {u'\u00a5', false, false, false, false, true},
      {u'\u3001', false, false, true, false, false}, {u'\u3000', false, false, false, false, false},
      {u'\u3005', false, true, true, false, false},  {u'\u300a', false, false, true, true, false},
      {u'\u4e00', false, true, false, false, false}, {u'\uac00', false, true, false, false, false},
      {u'\uff08', false, false, true, true, false},  {u'\uff21', true, false, false, false, false},
      {u'\uff66', false, true, false, false, false}, {u'\u20ac', false, false, false, false, true},
      {u'\u0001', false, false, true, true, false},  {char16_t(0xD840), false, false, false, false, false},
  };
  for (const cls& c : table) {
    // Printed as a number, since many of these chars wouldn't be readable in the output.
    EXPECT_EQ(pdf_vt_is_latin_letter(c.ch), c.latin) << int(c.ch);
    EXPECT_EQ(pdf_vt_is_cjk_char(c.ch), c.cjk) << int(c.ch);
    EXPECT_EQ(pdf_vt_is_punctuation(c.ch), c.punct) << int(c.ch);
    EXPECT_EQ(pdf_vt_is_open_bracket(c.ch), c.open) << int(c.ch);
    EXPECT_EQ(pdf_vt_is_currency_prefix(c.ch), c.currency) << int(c.ch);
  }
  EXPECT_EQ(pdf_vt_ascii_class_table['5'][0], pdf_vt_class_digit);
  EXPECT_EQ(pdf_vt_ascii_class_table['$'][0], pdf_vt_class_currency);
  // The class values are bits that can be combined. Comparing with == also makes sure that no
  // further bit is set.
  EXPECT_EQ(pdf_vt_ascii_class_table['-'][0], pdf_vt_class_punct | pdf_vt_class_no_break);
  EXPECT_EQ(pdf_vt_ascii_class_table[6][0], pdf_vt_class_no_break);
  EXPECT_EQ(sizeof(pdf_vt_ascii_class_table), 512u);
}

TEST_F(vt_layout_test, no_break_beside_hyphen_and_slash) {
  // No break after '-': the line ends at the earlier break before 'a'.
  vt_setup t(27);
  // "x ab-" is 25 wide and fits in 27, so the overflow comes at 'c', right behind the hyphen. The
  // rest, "ab-cd", is 25 wide again and fills the second line.
  t.fill(u"x ab-cd");
  ASSERT_EQ(t.vt.get_section(0)->get_line_count(), 2);
  EXPECT_EQ(t.line(0, 0).end_word, 1);
  // "ab! cd" breaks only after the space.
  vt_setup u(27);
  u.fill(u"ab! cd");
  // The five chars "ab! c" fit, yet the line ends at word 3, the space, so that "cd" stays whole.
  EXPECT_EQ(u.line(0, 0).end_word, 3);
}

class vt_layout_memory_test : public vl_counted_engine_test {};

TEST_F(vt_layout_memory_test, line_records_are_reused_between_runs) {
  vt_fake_provider provider;
  // Taken before the text is created, so that the last check covers the text object as well as
  // everything it holds.
  const long base = memory->live_blocks;
  pdf_vt* vt = vl_new<pdf_vt>();
  ASSERT_NE(vt, nullptr);
  vt->plate = vl_float_rect(0, 40, 0, 400);
  vt->font_size = 10;
  vt->multiline = vt->auto_return = true;
  vt->provider = &provider;
  ASSERT_TRUE(vt->initialize());
  vt->set_text(u"alpha beta gamma delta\nepsilon zeta eta theta\n\niota");
  vt->rearrange_all();
  // The first layout makes the line records. Neither another full run nor one over a single
  // section may allocate anything while the number of lines stays the same.
  long before = memory->allocations;
  vt->rearrange_all();
  vt->rearrange_range(pdf_vt_range{pdf_vt_place(1, 0, -1), pdf_vt_place(1, 0, 3)});
  EXPECT_EQ(memory->allocations, before);
  // Fewer lines: the surplus records go.
  vt->plate.right = 400;
  vt->rearrange_all();
  // "alpha beta gamma delta" is 22 chars or 110 units and fits in 400. The several lines it took
  // at width 40 shrink to one.
  EXPECT_EQ(vt->get_section(0)->lines.get_size(), 1);
  vl_delete(vt);
  EXPECT_EQ(memory->live_blocks, base);
}

TEST_F(vt_layout_memory_test, failed_allocations_leave_no_leak_and_no_crash) {
  // The run below needs fewer allocations than this; the last rounds succeed.
  bool completed = false;
  // Each round lets the failure come one allocation later than the round before, so it passes
  // through creation, text, layout, editing and cloning in turn. The loop ends with the first
  // round that gets through.
  for (long n = 0; n < 400 && !completed; ++n) {
    vt_fake_provider provider;
    memory->fail_after = -1;
    // The count is read with failures switched off and before anything is created, so each round
    // is measured on its own.
    long base = memory->live_blocks;
    memory->fail_after = memory->allocations + n;
    pdf_vt* vt = vl_new<pdf_vt>();
    if (vt) {
      vt->plate = vl_float_rect(0, 30, 0, 400);
      vt->font_size = 10;
      vt->multiline = vt->auto_return = true;
      // Even rounds use plain text and odd rounds rich text, which allocates props records as
      // well.
      vt->rich_text = (n % 2) == 1;
      vt->provider = &provider;
      if (vt->initialize()) {
        vt->set_text(u"ab cd ef\ngh ij\r\nkl");
        vt->rearrange_all();
        (void)vt->insert_section(pdf_vt_place(0, 0, 1), nullptr, nullptr);
        (void)vt->delete_words(pdf_vt_range{pdf_vt_place(0, 0, 0), pdf_vt_place(1, 0, 0)});
        vt->rearrange_all();
        pdf_vt* copy = vt->clone();
        // A failed allocation may leave the text shorter without any call reporting it, so the
        // text itself is compared. The split after 'b' gives "ab| cd ef", and the deletion takes
        // 'b', the break and the space, leaving "acd ef".
        completed = copy && vt->get_iterator() && vt_text(*vt) == u"acd ef|gh ij|kl";
        vl_delete(copy);
      }
      vl_delete(vt);
    }
    memory->fail_after = -1;
    // Whatever was built before the failure has to be released by now, including a partly made
    // clone that was never returned.
    EXPECT_EQ(memory->live_blocks, base) << "failing allocation " << n;
  }
  // Without this check the test could pass with all 400 rounds cut short and the full sequence
  // never run.
  EXPECT_TRUE(completed);
}

}  // namespace
