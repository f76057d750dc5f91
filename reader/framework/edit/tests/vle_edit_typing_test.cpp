// Typing into the edit engine: selections, limits, deletion, movement,
// undo and redo, caret reports, scrolling, spacing, partial layout runs and
// a long random sequence checked against a plain string model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/font/pdf_font.h"
#include "reader/framework/edit/tests/widgets_test_support.h"
#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/edit/vle_fontmap.h"

using namespace widgettest;

namespace {

// The tests drive a CVLE_Edit through typed text, keys, the pointer and undo, then compare its
// text, caret and selection with values worked out by hand or by a model. The fixture keeps one
// font map per test, and make replaces the current edit, so a reference from an earlier make must
// not be used after the next one. text_of and sel turn the edit's state into plain values. In
// text_of a break becomes a single "\n", so a position in the string is also an index in the edit.
// The recorder collects what the edits report and keeps counting when the edit is replaced.
std::u16string text_of(const vl_widestring& w) {
  std::u16string out(w.c_str(), size_t(w.get_length()));
  // Section breaks as one character, as the indexes count them.
  std::u16string model;
  // Only a "\r" directly before "\n" is dropped: "a\r\nb" has four units and becomes three, with
  // "b" at index 2.
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == u'\r' && i + 1 < out.size() && out[i + 1] == u'\n') continue;
    model.push_back(out[i]);
  }
  return model;
}

// Keeps the latest caret and undo description and counts the calls, so a test can tell a report
// that came twice from one that never came.
struct recorder : IVLE_Notify {
  void OnSetCaret(bool v, const vl_float_point& t, const vl_float_point& b) override {
    ++carets;
    visible = v;
    top = t;
    bottom = b;
  }
  void OnContentChange(const vl_float_rect&) override { ++changes; }
  void OnAddUndo(CVLE_Edit*, const vl_widestring& description) override {
    ++steps;
    last = std::u16string(description.c_str(), size_t(description.get_length()));
  }
  int carets = 0, changes = 0, steps = 0;
  bool visible = false;
  vl_float_point top, bottom;
  std::u16string last;
};

class vle_typing_test : public engine_fonts_test {
 protected:
  void SetUp() override {
    engine_fonts_test::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the form would be built on an engine that is not set up.
    if (IsSkipped() || HasFatalFailure()) return;
    make_form();
    map = std::make_unique<CVLE_FontMap>(&m->doc);
    // The first font gets index 0, which caret_reports relies on when it fetches the font again.
    ASSERT_EQ(map->FindFontIndex(b("Helvetica")), 0);
  }
  void TearDown() override {
    // The edit goes first because it was given the map's address, and both go before the engine's
    // fonts are torn down.
    edit.reset();
    map.reset();
    engine_fonts_test::TearDown();
  }
  // Builds a new edit and destroys the previous one, so values to be compared must be copied out
  // first. A zero for the limit, cells or password character means the edit has none.
  CVLE_Edit& make(bool multiline, vl_float_rect plate = vl_float_rect(0, 300, 0, 200), int32_t limit = 0,
                  int32_t cells = 0, char16_t password = 0) {
    edit = std::make_unique<CVLE_Edit>(vl_new<pdf_vt>(), true);
    edit->SetFontMap(map.get());
    edit->SetLayoutRect(plate, false);
    edit->SetMultiLine(multiline, false);
    edit->SetAutoWrap(multiline, false);
    edit->SetCharLimit(limit, false);
    edit->SetCombCells(cells, false);
    edit->SetPasswordChar(password, false);
    edit->SetFontSize(12, false);
    edit->Initialize();
    // Set after Initialize, so the counters start with what the test itself does.
    edit->SetNotify(&notes);
    return *edit;
  }
  std::u16string text() const { return text_of(edit->GetText()); }
  // Gives (-1, -1) when nothing is selected. The ends come in ascending order even when the caret
  // stands before the anchor: SetSel(3, 1) reads back as (1, 3).
  std::pair<int32_t, int32_t> sel() const {
    int32_t b = 0, e = 0;
    edit->GetSel(b, e);
    return {b, e};
  }

  std::unique_ptr<CVLE_FontMap> map;
  std::unique_ptr<CVLE_Edit> edit;
  recorder notes;
};

TEST_F(vle_typing_test, selections) {
  CVLE_Edit& e = make(false);
  e.InsertText(u"abcdefgh");
  e.SetSel(2, 5);
  EXPECT_EQ(sel(), std::make_pair(2, 5));
  EXPECT_EQ(std::u16string(e.GetSelText().c_str()), u"cde");
  EXPECT_FALSE(e.IsTextFullySelected());
  // This pair clears the selection, while other values outside the text are brought into range, as
  // (-5, 99) is below.
  e.SetSel(-1, -1);
  EXPECT_EQ(sel(), std::make_pair(-1, -1));
  EXPECT_FALSE(e.IsSelected());
  e.SelectAll();
  EXPECT_EQ(sel(), std::make_pair(0, 8));
  EXPECT_TRUE(e.IsTextFullySelected());
  e.SetSel(-5, 99);  // clamped
  EXPECT_EQ(sel(), std::make_pair(0, 8));
  // Typing over a selection replaces it.
  e.SetSel(1, 7);
  // Indexes 1 to 7 cover "bcdefg"; the caret ends behind the new character, at 2.
  EXPECT_TRUE(e.InsertWord(u'X'));
  EXPECT_EQ(text(), u"aXh");
  EXPECT_EQ(e.GetCaret(), 2);
}

TEST_F(vle_typing_test, insertion_within_limits) {
  CVLE_Edit& limited = make(false, vl_float_rect(0, 300, 0, 20), 5);
  EXPECT_EQ(limited.InsertText(u"abcd"), 4);
  EXPECT_FALSE(limited.IsFull());
  // Four of five places are taken, so one character goes in. The return value counts what was
  // inserted, not what was offered.
  EXPECT_EQ(limited.InsertText(u"ab"), 1);  // partly
  EXPECT_EQ(text(), u"abcda");
  EXPECT_TRUE(limited.IsFull());
  EXPECT_FALSE(limited.InsertWord(u'z'));

  CVLE_Edit& comb = make(false, vl_float_rect(0, 100, 0, 20), 0, 5);
  EXPECT_EQ(comb.InsertText(u"1234567"), 5);
  EXPECT_EQ(text(), u"12345");
  EXPECT_TRUE(comb.IsFull());

  CVLE_Edit& single = make(false);
  // A single line drops all three kinds of break and does not count them.
  EXPECT_EQ(single.InsertText(u"a\r\nb\nc\rd"), 4);
  EXPECT_EQ(text(), u"abcd");
  EXPECT_FALSE(single.InsertReturn());

  CVLE_Edit& multi = make(true);
  EXPECT_EQ(multi.InsertText(u"a\r\nb\nc"), 5);  // CR LF counts once
  EXPECT_EQ(multi.GetTotalChars(), 5);
  // Each kind of break comes back as CR LF, so this string is longer than the five indexes.
  EXPECT_EQ(std::u16string(multi.GetText().c_str()), u"a\r\nb\r\nc");
  EXPECT_EQ(multi.GetVariableText()->get_section_count(), 3);
  // A surrogate pair never goes in halfway.
  CVLE_Edit& tight = make(false, vl_float_rect(0, 300, 0, 20), 3);
  // One place is left but the pair needs two, so it stays out whole and the place remains empty.
  EXPECT_EQ(tight.InsertText(u"ab\U0001F600"), 2);
  EXPECT_EQ(text(), u"ab");
}

TEST_F(vle_typing_test, long_pastes_are_capped_and_undone_whole) {
  CVLE_Edit& e = make(true);
  e.InsertText(u"head tail");
  e.SetCaret(5);
  // Without a limit a paste keeps 1 Mi characters; it is one undo step.
  std::u16string huge(size_t(1 << 20) + 10, u'x');
  for (size_t i = 100; i < huge.size(); i += 1000) huge[i] = u'\n';
  EXPECT_EQ(e.InsertText(huge), 1 << 20);
  // The nine characters of "head tail" come on top: the cap is on the paste, not on the whole
  // text.
  EXPECT_EQ(e.GetTotalChars(), 9 + (1 << 20));
  EXPECT_EQ(e.GetCaret(), 5 + (1 << 20));
  EXPECT_EQ(text().substr(0, 5), u"head ");
  EXPECT_EQ(text().substr(text().size() - 4), u"tail");
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(text(), u"head tail");
  // With a limit, a long paste fills what is left.
  CVLE_Edit& limited = make(false, vl_float_rect(0, 300, 0, 20), 600);
  limited.InsertText(u"ab");
  limited.SetCaret(1);
  // 600 less the two characters already there leaves 598, which go in between "a" and "b".
  EXPECT_EQ(limited.InsertText(std::u16string(1000, u'y')), 598);
  EXPECT_EQ(text(), u"a" + std::u16string(598, u'y') + u"b");
  EXPECT_TRUE(limited.IsFull());
}

TEST_F(vle_typing_test, deletion) {
  CVLE_Edit& e = make(true);
  e.InsertText(u"one\ntwo\nthree");
  // The break after "one" has index 3, so Backspace at 4 removes it, joins the two sections and
  // leaves the caret at 3.
  e.SetCaret(4);  // start of "two"
  EXPECT_TRUE(e.Backspace());
  EXPECT_EQ(text(), u"onetwo\nthree");
  EXPECT_EQ(e.GetCaret(), 3);
  EXPECT_EQ(e.GetVariableText()->get_section_count(), 2);
  e.SetCaret(e.GetTotalChars());
  EXPECT_FALSE(e.Delete());  // at the end: nothing
  EXPECT_EQ(text(), u"onetwo\nthree");
  // Backspace in an empty edit changes nothing. The call to make also ends the life of e.
  EXPECT_FALSE(make(false).Backspace());

  CVLE_Edit& three = make(true);
  three.InsertText(u"aa\nbb\ncc");
  // Removes "a", the break, "bb", the break and "c". What is left of the first and third sections
  // must end up in one.
  three.SetSel(1, 7);  // from inside the first to inside the third section
  EXPECT_TRUE(three.Delete());
  EXPECT_EQ(text(), u"ac");
  EXPECT_EQ(three.GetVariableText()->get_section_count(), 1);
}

TEST_F(vle_typing_test, movement) {
  // A plate narrow enough to wrap "aaaa bbbb cccc" after each word.
  const float wrap_width = 40;
  // Indexes count UTF-16 units and one for each break. In "abcdef\nabcdef" the second line starts
  // at 7, so Down from 3 leads to 7 + 3 = 10. The surrogate pair takes up indexes 1 and 2, so
  // Right from 1 leads to 3.
  struct row {
    const char* what;
    const char16_t* text;
    bool multiline;
    int32_t from;
    int32_t key;
    uint32_t flags;
    int32_t to;  // -1: the end of the text; -2: computed from the layout (wrapped line)
  } rows[] = {
      {"right over a break", u"ab\ncd", true, 2, vle_key::right, 0, 3},
      {"left over a break", u"ab\ncd", true, 3, vle_key::left, 0, 2},
      {"word right", u"hello world", false, 0, vle_key::right, vle_key::control, 6},
      {"word right at the last word", u"hello world", false, 6, vle_key::right, vle_key::control, 11},
      {"word left", u"hello world", false, 11, vle_key::left, vle_key::control, 6},
      {"word left inside a word", u"hello world", false, 3, vle_key::left, vle_key::control, 0},
      {"CJK words are single characters", u"\u4E2D\u6587\u5B57", false, 0, vle_key::right, vle_key::control, 1},
      {"CJK word left", u"\u4E2D\u6587\u5B57", false, 3, vle_key::left, vle_key::control, 2},
      {"text start", u"ab\ncd", true, 4, vle_key::home, vle_key::control, 0},
      {"text end", u"ab\ncd", true, 1, vle_key::end, vle_key::control, -1},
      {"right over a surrogate pair", u"a\U0001F600b", false, 1, vle_key::right, 0, 3},
      {"left over a surrogate pair", u"a\U0001F600b", false, 3, vle_key::left, 0, 1},
      {"down keeps x", u"abcdef\nabcdef", true, 3, vle_key::down, 0, 10},
      {"up keeps x", u"abcdef\nabcdef", true, 10, vle_key::up, 0, 3},
      {"home of a wrapped line", u"aaaa bbbb cccc", true, 7, vle_key::home, 0, -2},
      {"end of a wrapped line", u"aaaa bbbb cccc", true, 6, vle_key::end, 0, -2},
  };
  for (const row& r : rows) {
    const bool wraps = r.to == -2;
    CVLE_Edit& e = make(r.multiline, wraps ? vl_float_rect(0, wrap_width, 0, 200) : vl_float_rect(0, 300, 0, 200));
    e.InsertText(r.text);
    e.SetCaret(r.from);
    // SetCaret may adjust its argument, so the start is checked before the key is judged.
    ASSERT_EQ(e.GetCaret(), r.from) << r.what;
    EXPECT_TRUE(e.OnKeyDown(r.key, r.flags)) << r.what;
    int32_t expected = r.to == -1 ? e.GetTotalChars() : r.to;
    if (wraps) {
      // The line of "bbbb": its first and last word from the layout.
      const pdf_vt_section* s = e.GetVariableText()->get_section(0);
      ASSERT_GE(s->get_line_count(), 3) << r.what;
      const pdf_vt_line_info& line = s->get_line(1)->info;
      // Both fields are word indexes and end_word is inclusive, so the caret behind the last word
      // is one more. With a single section they can be compared with caret indexes directly.
      expected = r.key == vle_key::home ? line.begin_word : line.end_word + 1;
    }
    EXPECT_EQ(e.GetCaret(), expected) << r.what;
  }
  // Shift grows the selection from where the caret was.
  CVLE_Edit& e = make(false);
  e.InsertText(u"hello world");
  e.SetCaret(0);
  // The first key selects "hello " up to 6, and the second adds one character to make 7.
  e.OnKeyDown(vle_key::right, vle_key::shift | vle_key::control);
  e.OnKeyDown(vle_key::right, vle_key::shift);
  EXPECT_EQ(sel(), std::make_pair(0, 7));
  // Without shift, Left leaves the selection at its start.
  e.OnKeyDown(vle_key::left, 0);
  EXPECT_EQ(e.GetCaret(), 0);
  EXPECT_FALSE(e.IsSelected());
  // Selection ends and the caret never split a pair.
  e.SelectAll();
  e.InsertText(u"a\U0001F600b");
  // Index 2 lies between the two halves of the pair, so the caret falls back to 1. A selection end
  // at the same index moves on to 3 and takes in the whole pair.
  e.SetCaret(2);
  EXPECT_EQ(e.GetCaret(), 1);
  e.SetSel(0, 2);
  EXPECT_EQ(sel(), std::make_pair(0, 3));
  e.SetCaret(3);
  // From behind the pair, one Backspace removes both halves.
  EXPECT_TRUE(e.Backspace());
  EXPECT_EQ(text(), u"ab");
}

TEST_F(vle_typing_test, double_click_selects_a_word) {
  CVLE_Edit& e = make(false);
  e.InsertText(u"hello world");
  e.SetCaret(9);  // hello wor|ld
  vl_float_point top, bottom;
  // The caret's x at index 9 and half its height give a point inside "world". The caret then goes
  // back to 0, so the selection can only come from the click.
  e.GetCaretPoints(top, bottom);
  e.SetCaret(0);
  e.OnDoubleClick({top.x, (top.y + bottom.y) / 2});
  EXPECT_EQ(sel(), std::make_pair(6, 11));
  EXPECT_EQ(std::u16string(e.GetSelText().c_str()), u"world");
}

TEST_F(vle_typing_test, pointer_and_character_keys) {
  CVLE_Edit& e = make(true);
  e.InsertText(u"hello world");
  // Leaves the caret at the index it measured, so the points are taken before the first click.
  auto point_of = [&](int32_t index) {
    e.SetCaret(index);
    vl_float_point top, bottom;
    e.GetCaretPoints(top, bottom);
    return vl_float_point{top.x, (top.y + bottom.y) / 2};
  };
  const vl_float_point at2 = point_of(2), at8 = point_of(8);
  e.OnMouseDown(at2, false);
  EXPECT_EQ(e.GetCaret(), 2);
  EXPECT_FALSE(e.IsSelected());
  e.OnMouseMove(at8);  // a drag selects
  EXPECT_EQ(sel(), std::make_pair(2, 8));
  // A click without shift drops the dragged selection and puts the anchor back at 2, so the
  // shift-click has to build the range anew.
  e.OnMouseDown(at2, false);
  e.OnMouseDown(at8, true);  // shift-click extends
  EXPECT_EQ(sel(), std::make_pair(2, 8));
  e.SetCaret(5);
  // OnChar returns whether it used the key. Return and Backspace edit the text, while Escape and a
  // character with control are left to the caller.
  EXPECT_TRUE(e.OnChar(vle_key::return_key, 0));
  EXPECT_EQ(text(), u"hello\n world");
  EXPECT_TRUE(e.OnChar(vle_key::backspace, 0));
  EXPECT_EQ(text(), u"hello world");
  EXPECT_FALSE(e.OnChar(vle_key::escape, 0));
  EXPECT_FALSE(e.OnChar(u'a', vle_key::control));
  EXPECT_TRUE(e.OnChar(u'!', 0));
  EXPECT_EQ(text(), u"hello! world");
  EXPECT_FALSE(e.OnKeyDown(0x41, 0));
}

TEST_F(vle_typing_test, undo_and_redo) {
  CVLE_Edit& e = make(false);
  for (char16_t c : std::u16string(u"abc")) e.OnChar(c, 0);
  EXPECT_EQ(notes.steps, 3);  // one step per character, each reported
  EXPECT_EQ(notes.last, u"c");
  EXPECT_TRUE(e.CanUndo());
  EXPECT_FALSE(e.CanRedo());
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(text(), u"ab");
  EXPECT_EQ(e.GetCaret(), 2);
  EXPECT_TRUE(e.CanRedo());
  EXPECT_TRUE(e.Redo());
  EXPECT_EQ(text(), u"abc");
  EXPECT_EQ(e.GetCaret(), 3);
  e.Undo();
  e.Undo();
  e.Undo();
  EXPECT_EQ(text(), u"");
  EXPECT_FALSE(e.CanUndo());
  EXPECT_FALSE(e.Undo());
  // Brings back "a" only. The steps for "b" and "c" can still be redone until "x" is typed, which
  // gives "ax".
  e.Redo();
  EXPECT_TRUE(e.CanRedo());
  e.OnChar(u'x', 0);  // a new change drops what could be redone
  EXPECT_FALSE(e.CanRedo());
  EXPECT_EQ(text(), u"ax");

  // The caret and the selection come back exactly.
  CVLE_Edit& s = make(false);
  s.InsertText(u"hello");
  // The second argument is where the caret goes. Undo must bring it back to 1; a caret always put
  // at the end of the selection would be at 3.
  s.SetSel(3, 1);  // caret at 1, anchor at 3
  s.InsertWord(u'Z');
  EXPECT_EQ(text(), u"hZlo");
  s.Undo();
  EXPECT_EQ(text(), u"hello");
  EXPECT_EQ(sel(), std::make_pair(1, 3));
  EXPECT_EQ(s.GetCaret(), 1);
  s.Redo();
  EXPECT_EQ(text(), u"hZlo");
  EXPECT_EQ(s.GetCaret(), 2);

  // A password edit never describes its clear text.
  make(false, vl_float_rect(0, 300, 0, 20), 0, 0, u'*');
  // The description has one asterisk per character, so it gives the length but not the text.
  edit->InsertText(u"secret");
  EXPECT_EQ(notes.last, u"******");
}

TEST_F(vle_typing_test, password_carets_are_measured_on_asterisks) {
  CVLE_Edit& shown = make(false);
  shown.InsertText(u"***");
  // The points and rectangles are copies, because making the second edit destroys the first.
  vl_float_point top_a, bottom_a;
  shown.GetCaretPoints(top_a, bottom_a);
  shown.SelectAll();
  const std::vector<vl_float_rect> rects_a = shown.GetSelectionRects();
  CVLE_Edit& hidden = make(false, vl_float_rect(0, 300, 0, 200), 0, 0, u'*');
  // "W" is much wider than an asterisk in Helvetica, so equal positions mean that the mask was
  // measured and not the text.
  hidden.InsertText(u"WWW");
  vl_float_point top_b, bottom_b;
  hidden.GetCaretPoints(top_b, bottom_b);
  EXPECT_NEAR(top_a.x, top_b.x, 1e-4);
  hidden.SelectAll();
  const std::vector<vl_float_rect> rects_b = hidden.GetSelectionRects();
  ASSERT_EQ(rects_a.size(), 1u);
  ASSERT_EQ(rects_b.size(), 1u);
  EXPECT_NEAR(rects_a[0].right, rects_b[0].right, 1e-4);
}

TEST_F(vle_typing_test, caret_reports) {
  CVLE_Edit& e = make(false);
  e.InsertText(u"ab");
  EXPECT_GT(notes.carets, 0);
  EXPECT_GT(notes.changes, 0);
  EXPECT_TRUE(notes.visible);
  // Top and bottom at the caret's x, ascent and descent apart.
  vl_float_point top, bottom;
  e.GetCaretPoints(top, bottom);
  EXPECT_EQ(notes.top.x, top.x);
  EXPECT_EQ(notes.bottom.y, bottom.y);
  pdf_font* helvetica = map->get_font(0);
  // The font's ascent and descent are in thousandths of the size: 720 and -210 at 12 points would
  // make a caret 11.16 high.
  EXPECT_NEAR(top.y - bottom.y, 12.0f * (helvetica->get_ascent() - helvetica->get_descent()) / 1000, 1e-3);
  const int before = notes.carets;
  e.OnKeyDown(vle_key::left, 0);
  // One key press gives exactly one caret report.
  EXPECT_EQ(notes.carets, before + 1);
  EXPECT_LT(notes.top.x, top.x);
  e.SetCaretVisible(false);
  EXPECT_FALSE(notes.visible);
  // Hiding lasts: the caret still moves and is reported, but as not visible.
  e.OnKeyDown(vle_key::right, 0);
  EXPECT_FALSE(notes.visible);
}

TEST_F(vle_typing_test, auto_scroll_keeps_the_caret_visible) {
  CVLE_Edit& line = make(false, vl_float_rect(0, 60, 0, 20));
  line.InsertText(u"a long single line of text that runs far past the plate");
  const vl_float_point scroll = line.GetScrollPos();
  // A negative x shifts the content left. GetCaretPoints and GetContentRect include the offset, so
  // both can be compared with the plate.
  EXPECT_LT(scroll.x, 0);
  vl_float_point top, bottom;
  line.GetCaretPoints(top, bottom);
  EXPECT_LE(top.x, 60.001f);
  EXPECT_GE(top.x, 0);
  const vl_float_rect content = line.GetContentRect();
  EXPECT_NEAR(content.right, 60, 0.01);  // scrolled so its end shows
  // The drawing uses the offset: the first Td starts left of the plate.
  const std::string ops = bytes(CVLE_Edit::GetEditAppearanceStream(&line, {0, 0}, nullptr, true, 0));
  // The stream starts with the x of the first "Td", which is the number stof reads.
  EXPECT_LT(std::stof(ops), 0) << ops;
  line.OnKeyDown(vle_key::home, vle_key::control);
  EXPECT_EQ(line.GetScrollPos().x, 0);

  CVLE_Edit& lines = make(true, vl_float_rect(0, 100, 0, 40));
  lines.InsertText(u"1\n2\n3\n4\n5\n6\n7");
  // The sign is the other way round here: a positive y moves the content up, so that the later
  // lines come into the plate of 40.
  EXPECT_GT(lines.GetScrollPos().y, 0);
  lines.GetCaretPoints(top, bottom);
  EXPECT_GE(bottom.y, -0.001f);
  EXPECT_LE(top.y, 40.001f);
}

TEST_F(vle_typing_test, spacing_scaling_and_leading) {
  CVLE_Edit& e = make(true);
  e.InsertText(u"abc\ndef");
  e.SetCaret(3);
  vl_float_point plain_top, plain_bottom;
  e.GetCaretPoints(plain_top, plain_bottom);
  e.SetCharSpace(2, false);
  vl_float_point top, bottom;
  e.GetCaretPoints(top, bottom);
  EXPECT_NEAR(top.x - plain_top.x, 6, 1e-3);  // three characters, 2 each
  // Each setting is put back before the next is tried, so that the positions show the effect of
  // one at a time.
  e.SetCharSpace(0, false);
  e.SetHorzScale(50, false);
  e.GetCaretPoints(top, bottom);
  // Halving holds because the plate starts at x 0; with another left edge only the distance from
  // it would halve.
  EXPECT_NEAR(top.x, plain_top.x / 2, 1e-3);
  e.SetHorzScale(100, false);
  // The second line moves 4 further from the first.
  auto gap = [&] {
    vl_float_point first, second, unused;
    e.SetCaret(0);
    e.GetCaretPoints(first, unused);
    e.SetCaret(4);  // start of the second line
    e.GetCaretPoints(second, unused);
    // y grows upwards, so the first line has the larger value and the gap is positive.
    return first.y - second.y;
  };
  const float plain_gap = gap();
  e.SetLineLeading(4, false);
  EXPECT_NEAR(gap() - plain_gap, 4, 1e-3);
}

TEST_F(vle_typing_test, one_insertion_lays_out_only_its_section) {
  CVLE_Edit& e = make(true);
  e.InsertText(u"first\nsecond\nthird");
  pdf_vt* vt = e.GetVariableText();
  // Marks in the other sections' line records survive only if those
  // sections are not laid out again.
  vt->get_section(0)->get_line(0)->info.width = -1234;
  vt->get_section(2)->get_line(0)->info.width = -4321;
  const float second_width = vt->get_section(1)->get_line(0)->info.width;
  // "second" starts at 6, so index 8 is inside it and only that section changes.
  e.SetCaret(8);
  e.InsertWord(u'x');
  EXPECT_EQ(vt->get_section(0)->get_line(0)->info.width, -1234);
  EXPECT_EQ(vt->get_section(2)->get_line(0)->info.width, -4321);
  EXPECT_GT(vt->get_section(1)->get_line(0)->info.width, second_width);
}

// 10,000 random operations against a string model of the text, the caret
// and the selection, with undo and redo as snapshots.
TEST_F(vle_typing_test, random_operations_follow_a_string_model) {
  // The plate is small, so that wrapping and scrolling take part in the sequence.
  CVLE_Edit& e = make(true, vl_float_rect(0, 120, 0, 60));
  // Uses the form that text_of gives, with one "\n" per break, so its caret is the edit's index.
  struct state {
    std::u16string text;
    int32_t caret = 0;
  };
  state model;
  // Holds both sides of a change, because undo goes back to the first and redo forward to the
  // second, each with its caret.
  struct change_record {
    state before, after;
  };
  std::vector<change_record> undo, redo;
  // The fixed seed makes a run repeatable, so the step in a failure message can be reached again.
  std::mt19937 random(20261219);
  auto pick = [&](int n) { return int(random() % uint32_t(n)); };
  const std::u16string pieces[] = {u"a", u"word ", u"\u4E2D", u"\U0001F600", u"\n", u"x-y", u"  ", u"\r\n"};
  // True only between the two halves: in "a\U0001F600b" for index 2, but not for 1 or 3.
  auto inside_pair = [](const std::u16string& t, int32_t i) {
    return i > 0 && i < int32_t(t.size()) && t[size_t(i) - 1] >= 0xD800 && t[size_t(i) - 1] <= 0xDBFF &&
           t[size_t(i)] >= 0xDC00 && t[size_t(i)] <= 0xDFFF;
  };
  // Records a change that the edit has already made. The old state must be copied before the model
  // is overwritten, and dropping the redo steps mirrors what the edit does after a new change.
  auto change = [&](const std::u16string& next, int32_t caret) {
    const state before = model;
    redo.clear();
    model.text = next;
    model.caret = caret;
    undo.push_back({before, model});
  };
  for (int step = 0; step < 10000; ++step) {
    const int op = pick(9);
    const int32_t n = int32_t(model.text.size());
    int32_t b = 0, en = 0;
    // Read before the operation, which may change it. Without a selection both ends are the caret,
    // so the insert formula below covers replacing and plain inserting alike.
    e.GetSel(b, en);
    const bool selected = b >= 0;
    if (!selected) b = en = model.caret;
    switch (op) {
      case 0:
      case 1: {  // insert
        std::u16string piece = pieces[pick(8)];
        std::u16string kept;
        // Turns a piece into what the edit keeps: CR LF becomes one "\n", and so would a lone
        // "\r".
        for (size_t i = 0; i < piece.size(); ++i) {
          if (piece[i] == u'\r' && i + 1 < piece.size() && piece[i + 1] == u'\n') continue;
          kept.push_back(piece[i] == u'\r' ? u'\n' : piece[i]);
        }
        e.InsertText(piece);
        change(model.text.substr(0, size_t(b)) + kept + model.text.substr(size_t(en)), b + int32_t(kept.size()));
        break;
      }
      case 2: {  // backspace
        if (selected) {
          e.Backspace();
          // At the start of the text neither branch runs, so the edit is not called and no undo
          // step is recorded.
          change(model.text.substr(0, size_t(b)) + model.text.substr(size_t(en)), b);
        } else if (model.caret > 0) {
          // Behind a pair at 1 and 2 the caret is at 3; 2 is inside the pair, so the deletion
          // starts at 1.
          int32_t from = model.caret - 1;
          if (inside_pair(model.text, from)) --from;
          e.Backspace();
          change(model.text.substr(0, size_t(from)) + model.text.substr(size_t(model.caret)), from);
        }
        break;
      }
      case 3: {  // delete
        if (selected) {
          e.Delete();
          change(model.text.substr(0, size_t(b)) + model.text.substr(size_t(en)), b);
        } else if (model.caret < n) {
          // The mirror image: from 1 before the pair, 2 is inside it, so the deletion ends at 3.
          int32_t to = model.caret + 1;
          if (inside_pair(model.text, to)) ++to;
          e.Delete();
          change(model.text.substr(0, size_t(model.caret)) + model.text.substr(size_t(to)), model.caret);
        }
        break;
      }
      case 4: {  // move
        const int32_t keys[] = {vle_key::left, vle_key::right, vle_key::up, vle_key::down, vle_key::home, vle_key::end};
        e.OnKeyDown(keys[pick(6)], uint32_t(pick(4)));
        break;
      }
      case 5: {  // select
        e.SetSel(pick(n + 1), pick(n + 1));
        break;
      }
      case 6: {  // caret
        e.SetCaret(pick(n + 1));
        break;
      }
      case 7:
        // The edit and the model must agree on whether a step is left, so an empty stack is
        // checked as well. The record moves to the other stack, ready to be used again.
        if (!undo.empty()) {
          ASSERT_TRUE(e.CanUndo()) << step;
          ASSERT_TRUE(e.Undo());
          redo.push_back(undo.back());
          model = undo.back().before;
          undo.pop_back();
        } else {
          ASSERT_FALSE(e.CanUndo()) << step;
        }
        break;
      default:
        if (!redo.empty()) {
          ASSERT_TRUE(e.CanRedo()) << step;
          ASSERT_TRUE(e.Redo());
          undo.push_back(redo.back());
          model = redo.back().after;
          redo.pop_back();
        } else {
          ASSERT_FALSE(e.CanRedo()) << step;
        }
        break;
    }
    ASSERT_EQ(text(), model.text) << "step " << step << " op " << op;
    // For the moves, operations 4 to 6, the model cannot tell where the caret goes, since that
    // depends on the layout. It takes over the edit's caret below, and the next change starts from
    // there.
    if (op < 4 || op >= 7) {
      ASSERT_EQ(e.GetCaret(), model.caret) << "step " << step << " op " << op;
    }
    if (op >= 4 && op <= 6) model.caret = e.GetCaret();  // moves follow the layout
    ASSERT_FALSE(inside_pair(model.text, e.GetCaret())) << step;
    int32_t sb = 0, se = 0;
    e.GetSel(sb, se);
    if (sb >= 0) {
      ASSERT_FALSE(inside_pair(model.text, sb)) << step;
      ASSERT_FALSE(inside_pair(model.text, se)) << step;
    }
    ASSERT_EQ(e.GetTotalChars(), int32_t(model.text.size()));
    // Any index, up to and including the end of the text, must survive the way to a place and
    // back.
    const int32_t probe = pick(int32_t(model.text.size()) + 1);
    pdf_vt* vt = e.GetVariableText();
    ASSERT_EQ(vt->place_to_index(vt->index_to_place(probe)), probe) << step;
    // Keep the text small enough that the model stays cheap.
    if (model.text.size() > 400) {
      // The clearing goes through the edit and is recorded like any other change, so the undo
      // stacks of both sides keep the same number of steps.
      e.SelectAll();
      e.Delete();
      change(u"", 0);
    }
  }
}

}  // namespace
