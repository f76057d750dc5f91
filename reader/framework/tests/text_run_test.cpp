// Text runs: entries, text, metrics, visibility, boxes, carets and layout relations.
#include <cmath>
#include <memory>

#include "reader/framework/tests/text_model_support.h"

namespace {

struct run_deleter {
  void operator()(CRF_TextObject* r) const { vl_delete(r); }
};
using run_ptr = std::unique_ptr<CRF_TextObject, run_deleter>;

class text_run_test : public textmodel::text_model_test {
 protected:
  void TearDown() override {
    runs.clear();
    for (auto* o : objects) pdf_pageobject_destroy(o);
    objects.clear();
    text_model_test::TearDown();
  }
  // A prepared run over a new text object on a letter page.
  CRF_TextObject* run_of(pdf_pageobject_text* object, bool expect_entries = true) {
    if (!page) new_page();
    objects.push_back(object);
    runs.emplace_back(vl_new<CRF_TextObject>(object, page.get(), 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0));
    EXPECT_EQ(runs.back()->Prepare(), expect_entries);
    return runs.back().get();
  }
  std::vector<pdf_pageobject_text*> objects;
  std::vector<run_ptr> runs;
};

TEST_F(text_run_test, text_of_entries_ligatures_and_codes_without_unicode) {
  font->unicode[1] = 0xFB01;
  CRF_TextObject* run = run_of(text(std::string("a\x01z", 3), 10, 10));
  EXPECT_EQ(run->CountChars(), 3);
  EXPECT_EQ(run->GetTextLength(), 4);
  EXPECT_EQ(narrow(run->GetAllText()), "afiz");
  EXPECT_EQ(run->GetCharIndexAtTextIndex(0), 0);
  EXPECT_EQ(run->GetCharIndexAtTextIndex(1), 1);
  EXPECT_EQ(run->GetCharIndexAtTextIndex(2), 1);
  EXPECT_EQ(run->GetCharIndexAtTextIndex(3), 2);
  EXPECT_EQ(run->GetCharIndexAtTextIndex(9), 0);
  EXPECT_EQ(narrow(run->GetCharsText(1, 1)), "fi");
  EXPECT_EQ(narrow(run->GetCharsText(1, -1)), "fiz");
  EXPECT_EQ(narrow(run->GetText(2, 50)), "iz");
  EXPECT_EQ(narrow(run->GetTextAt(3)), "z");
  EXPECT_TRUE(run->GetText(4, 1).is_empty());

  CRF_TextObject* lone = run_of(text("\x01", 10, 10));
  EXPECT_EQ(lone->CountChars(), 1);
  EXPECT_EQ(narrow(lone->GetAllText()), "fi");
  EXPECT_EQ(lone->GetCharIndexAtTextIndex(0), 0);
  EXPECT_EQ(lone->GetCharIndexAtTextIndex(1), 0);

  textmodel::fake_font bare;
  bare.no_unicode = true;
  CRF_TextObject* raw = run_of(make_text({std::string("A\0B", 3)}, 10, 10, 10, {}, &bare));
  EXPECT_EQ(narrow(raw->GetAllText()), "A B");
}

TEST_F(text_run_test, kerning_becomes_a_space_only_when_wide_enough) {
  struct {
    float adjustment;
    int chars;
    const char* text;
  } cases[] = {{-300, 3, "a b"}, {-50, 2, "ab"}, {300, 2, "ab"}};
  for (const auto& c : cases) {
    CRF_TextObject* run = run_of(make_text({"a", "b"}, 10, 10, 10, {c.adjustment, 0}));
    EXPECT_EQ(run->CountChars(), c.chars) << c.adjustment;
    EXPECT_EQ(narrow(run->GetAllText()), c.text) << c.adjustment;
  }
  // The space entry spans from the first char's end to the kerning's end and
  // the next char's entry starts where the space ends.
  CRF_TextObject* run = run_of(make_text({"a", "b"}, 0, 10, 10, {-300, 0}));
  EXPECT_FLOAT_EQ(run->GetEntry(0)->end, 5);
  EXPECT_FLOAT_EQ(run->GetEntry(1)->start, 5);
  EXPECT_FLOAT_EQ(run->GetEntry(1)->end, 8);
  EXPECT_FLOAT_EQ(run->GetEntry(2)->start, 8);
}

TEST_F(text_run_test, shallow_font_box_gets_a_usable_descent) {
  font->font_box = vl_rect(0, 50, 600, -1000);
  CRF_TextObject* run = run_of(text("a", 10, 10));
  EXPECT_FLOAT_EQ(run->GetTop(), 0.5f);
  EXPECT_FLOAT_EQ(run->GetBottom(), -0.125f);
  font->font_box = vl_rect(0, 800, 600, -200);
  CRF_TextObject* normal = run_of(text("a", 10, 10));
  EXPECT_FLOAT_EQ(normal->GetTop(), 8);
  EXPECT_FLOAT_EQ(normal->GetBottom(), -2);
  const vl_float_rect box = normal->GetBounds();
  EXPECT_EQ(box, vl_float_rect(10, 15, 8, 18));
}

TEST_F(text_run_test, chars_outside_the_visible_box_are_dropped) {
  new_page(100, 100);
  // 20 chars of 5 points from x = 50: only those starting before 100 show.
  CRF_TextObject* run = run_of(text("abcdefghijklmnopqrst", 50, 10));
  EXPECT_EQ(run->CountChars(), 10);
  EXPECT_EQ(narrow(run->GetAllText()), "abcdefghij");
  CRF_TextObject* before = run_of(text("abcdef", -20, 10));
  EXPECT_EQ(narrow(before->GetAllText()), "ef");
  CRF_TextObject* gone = run_of(text("abc", 200, 10), false);
  EXPECT_EQ(gone->CountChars(), 0);
  EXPECT_TRUE(gone->GetAllText().is_empty());
  EXPECT_EQ(gone->GetBounds(), vl_float_rect());
  CRF_TextCaret caret;
  EXPECT_FALSE(gone->GetCaret(0, 1, caret));
  EXPECT_FALSE(gone->HitTest(201, 11, caret));
}

TEST_F(text_run_test, relation_to_the_following_run) {
  struct {
    float x, y;
    int relation;
    bool space;
  } cases[] = {
      {15, 10, 0, false},     // right after the last char
      {20, 10, 0, true},      // one char width away
      {25, 10, 1, true},      // two char widths away
      {0, 10, 1, false},      // far back on the same baseline
      {15, 13, 2, false},     // baseline offset past the line's band (a quarter of the box height 10)
      {15, 11.5f, 0, false},  // within the band, though past a quarter of the char length
      {15, 11, 0, false},     // within a quarter
      {10, 0, 2, false},      // next line
  };
  CRF_TextObject* first = run_of(text("a", 10, 10));
  for (const auto& c : cases) {
    CRF_TextObject* next = run_of(text("b", c.x, c.y));
    EXPECT_EQ(first->GetRelation(next), c.relation) << c.x << "," << c.y;
    EXPECT_EQ(first->NeedsSpaceBefore(next), c.space) << c.x << "," << c.y;
  }
}

// A composite font as LuaTeX embeds one: code 32 is a letter's glyph of the
// default width 1000, and a space glyph only where `space` names its code.
struct composite_font : textmodel::fake_font {
  composite_font(int32_t letters, uint32_t space, int32_t space_width) {
    type_code = PDF_FONT_CID;
    default_width = letters;
    widths.clear();
    widths[32] = 1000;
    unicode[32] = u'q';
    if (space) {
      unicode[space] = u' ';
      widths[space] = space_width;
    }
  }
  int32_t code_of_unicode(uint32_t u) override {
    for (const auto& [code, value] : unicode)
      if (value == u) return static_cast<int32_t>(code);
    return 0;
  }
};

// A word gap is judged against the font's space glyph, or, in a font without
// one, against half its glyphs' mean advance (a quarter em at most): never
// against code 32 of a composite font. Each threshold from both sides, in
// runs ("ab" at 10 points, the next one a gap away) and in TJ adjustments.
TEST_F(text_run_test, word_gap_is_judged_against_the_space_or_the_glyphs) {
  struct {
    const char* name;
    int32_t letters;  // every glyph's advance
    uint32_t space;   // the code of U+0020, 0 for none
    float threshold;  // a third of the space at 10 points
  } fonts[] = {
      {"no space glyph, letters 500", 500, 0, 250 * 10 / 1000.f / 3},
      {"no space glyph, letters 1000: a quarter em", 1000, 0, 250 * 10 / 1000.f / 3},
      {"no space glyph, letters 300: half of them", 300, 0, 150 * 10 / 1000.f / 3},
      {"a space glyph of 600", 500, 3, 600 * 10 / 1000.f / 3},
  };
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.name);
    composite_font cid(f.letters, f.space, 600);
    const float end = 10 + 2 * static_cast<float>(f.letters) * 10 / 1000;
    CRF_TextObject* first = run_of(make_text({"ab"}, 10, 10, 10, {}, &cid));
    for (float step : {-0.05f, 0.05f}) {
      CRF_TextObject* next = run_of(make_text({"cd"}, end + f.threshold + step, 10, 10, {}, &cid));
      EXPECT_EQ(first->IsWordGapBefore(next), step > 0) << step;
    }
    // The same thresholds in thousandths of the size inside one TJ.
    for (float step : {-5.f, 5.f}) {
      const float adjustment = -(f.threshold * 100 + step);
      CRF_TextObject* run = run_of(make_text({"a", "b"}, 10, 10, 10, {adjustment, 0}, &cid));
      EXPECT_EQ(narrow(run->GetAllText()), step > 0 ? "a b" : "ab") << adjustment;
    }
  }
}

TEST_F(text_run_test, boxes_quads_carets_and_hits_in_page_space) {
  new_page();
  pdf_pageobject_text* object = text("abc", 10, 20);
  objects.push_back(object);
  // Inside a form drawn at twice the size, moved by (100, 100).
  runs.emplace_back(vl_new<CRF_TextObject>(object, page.get(), 2.f, 0.f, 0.f, 2.f, 100.f, 100.f, 1));
  CRF_TextObject* run = runs.back().get();
  ASSERT_TRUE(run->Prepare());
  EXPECT_EQ(run->IsInForm(), 1);
  EXPECT_EQ(run->GetCharRangeBounds(1, 1), vl_float_rect(130, 140, 136, 156));
  EXPECT_EQ(run->GetCharRangeBounds(1, 99), vl_float_rect(130, 150, 136, 156));
  EXPECT_EQ(run->GetTextRangeBounds(0, 2), vl_float_rect(120, 140, 136, 156));
  EXPECT_EQ(run->GetBounds(), run->GetBoundsNextTo(nullptr));
  const CRF_TextQuad quad = run->GetCharRangeQuad(0, 1);
  const float expected[8] = {120, 136, 130, 136, 130, 156, 120, 156};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(quad.points[i], expected[i]) << i;
  const CRF_TextQuad none = run->GetQuad();
  for (float v : none.points) EXPECT_EQ(v, 0);

  CRF_TextCaret caret;
  ASSERT_TRUE(run->GetCaret(1, 1, caret));
  EXPECT_EQ(caret.box, vl_float_rect(130, 130, 136, 156));
  EXPECT_EQ(caret.leading, 1);
  ASSERT_TRUE(run->GetCaret(1, 0, caret));
  EXPECT_EQ(caret.box, vl_float_rect(140, 140, 136, 156));
  EXPECT_EQ(caret.text_object, object);

  ASSERT_TRUE(run->HitTest(132, 140, caret));
  EXPECT_EQ(caret.char_index, 1);
  EXPECT_EQ(caret.leading, 1);
  ASSERT_TRUE(run->HitTest(138, 140, caret));
  EXPECT_EQ(caret.char_index, 1);
  EXPECT_EQ(caret.leading, 0);
  EXPECT_EQ(caret.box, vl_float_rect(140, 140, 136, 156));
  EXPECT_FALSE(run->HitTest(160, 140, caret));
  EXPECT_FALSE(run->HitTest(132, 170, caret));
}

TEST_F(text_run_test, font_without_advance_falls_back_to_the_glyph_box) {
  textmodel::fake_font zero;
  zero.default_width = 0;
  zero.widths.clear();
  EXPECT_EQ(CRF_GetFontCharWidth(&zero, 'a'), 500);
  EXPECT_EQ(CRF_GetFontCharWidth(font, 'a'), 500);
  EXPECT_EQ(CRF_GetFontCharWidth(nullptr, 'a'), 0);
  EXPECT_EQ(CRF_GetFontCharWidth(font, pdf_pageobject_text::kerning_code), 0);
}

}  // namespace

namespace {

struct vertical_font : textmodel::fake_font {
  vertical_font() { type_code = PDF_FONT_CID; }
  bool is_vertical() const override { return true; }
};

TEST_F(text_run_test, vertical_runs_go_down_the_column) {
  pdf_font_ops& ops = pdf_get_font_ops();
  ops.get_vert_origin = [](pdf_font*, uint16_t, int16_t& vx, int16_t& vy) {
    vx = 500;
    vy = 880;
  };
  ops.get_vert_width = [](pdf_font*, uint16_t) -> int16_t { return -1000; };
  vertical_font column;
  CRF_TextObject* run = run_of(make_text({"ab"}, 100, 500, 10, {}, &column));
  ASSERT_EQ(run->IsVertical(), 1);
  ASSERT_EQ(run->CountChars(), 2);
  // Origin (-5, -8.8) per char; entries from y + top downwards by the height.
  EXPECT_FLOAT_EQ(run->GetEntry(0)->start, -0.8f);
  EXPECT_FLOAT_EQ(run->GetEntry(0)->end, -10.8f);
  EXPECT_FLOAT_EQ(run->GetEntry(1)->start, -10.8f);
  const vl_float_rect box = run->GetCharRangeBounds(0, 1);
  EXPECT_FLOAT_EQ(box.left, 95);
  EXPECT_FLOAT_EQ(box.right, 100);
  EXPECT_FLOAT_EQ(box.bottom, 489.2f);
  EXPECT_FLOAT_EQ(box.top, 499.2f);
  const CRF_TextQuad quad = run->GetCharRangeQuad(0, 1);
  EXPECT_FLOAT_EQ(quad.points[0], 100);  // (column right, end)
  EXPECT_FLOAT_EQ(quad.points[1], 489.2f);
  EXPECT_FLOAT_EQ(quad.points[4], 95);  // (column left, start)
  EXPECT_FLOAT_EQ(quad.points[5], 499.2f);
  CRF_TextCaret caret;
  ASSERT_TRUE(run->GetCaret(0, 0, caret));
  EXPECT_FLOAT_EQ(caret.box.bottom, 489.2f);
  EXPECT_FLOAT_EQ(caret.box.top, 489.2f);
  EXPECT_FLOAT_EQ(caret.box.left, 95);
  ASSERT_TRUE(run->HitTest(97, 490, caret));
  EXPECT_EQ(caret.char_index, 0);
  EXPECT_EQ(caret.leading, 0);
}

}  // namespace
