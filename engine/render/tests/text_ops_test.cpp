// Text operators: text state, positions, "TJ" kerning, fonts and text clips.
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/pdf_content_lexer.h"
#include "engine/render/tests/content_parser_doubles.h"

namespace {

// Runs short content streams through the interpreter and checks the text state, the text position,
// the text objects made and the clip built from them. The fixture replaces font hooks with fakes
// that pick a font by marker keys in its dictionary, so no real font is loaded. Glyphs of the
// simple fake are 500 units wide, which makes positions easy to work out: one glyph at size 10
// advances 5. Tests call run() and then read the interpreter's state or the object list.
doubles::fake_font type3_font{false, false};
doubles::fake_font other_font{false, false};

class text_ops_test : public render_test {
 protected:
  void SetUp() override {
    render_test::SetUp();
    // The hook table is shared and reached by reference, so what is set here outlives the test
    // unless it is put back.
    pdf_font_ops& ops = pdf_get_font_ops();
    ops.is_type3_font = [](pdf_font* f) { return f == doubles::as_font(&type3_font); };
    // The lambda needs no capture because type3_resources is static; that also means it keeps its
    // value between tests and has to be reset in SetUp().
    ops.set_type3_resources = [](pdf_font*, pdf_object_dictionary* res) { type3_resources = res; };
    // /Bad fonts cannot be made; /T3 fonts are Type 3; /Other a second font.
    ops.load_font = [](pdf_document*, pdf_object_dictionary* d) -> pdf_font* {
      if (pdf_object_dictionary::key_exist(d, "Bad")) return nullptr;
      if (pdf_object_dictionary::key_exist(d, "T3")) return doubles::as_font(&type3_font);
      if (pdf_object_dictionary::key_exist(d, "Other")) return doubles::as_font(&other_font);
      return doubles::as_font(&doubles::simple_font);
    };
    add_font("F1", "<< /Type /Font >>");
    add_font("F2", "<< /Type /Font /Other true >>");
    add_font("Bad", "<< /Type /Font /Bad true >>");
    add_font("T3", "<< /Type /Font /T3 true >>");
    type3_resources = nullptr;
  }
  void TearDown() override {
    pdf_font_ops& ops = pdf_get_font_ops();
    ops.is_type3_font = nullptr;
    ops.set_type3_resources = nullptr;
    render_test::TearDown();
  }
  void add_font(const char* name, const char* text) {
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
    add_resource("Font", name, lexer.read_object(true, false));
  }
  // The cast relies on the kind tag. The pointers are borrowed from the object list and dangle
  // once the holder releases its objects.
  std::vector<pdf_pageobject_text*> texts() const {
    std::vector<pdf_pageobject_text*> out;
    for (pdf_pageobject* o : objects())
      if (o->kind == pdf_pageobject_kind_text) out.push_back(static_cast<pdf_pageobject_text*>(o));
    return out;
  }
  // Call this again after run() instead of keeping the pointer, since the interpreter may then
  // hold another state.
  const pdf_textstate_data* text_state() { return state().states.text_state.get(); }

  static inline pdf_object_dictionary* type3_resources = nullptr;
};

TEST_F(text_ops_test, text_position_operators) {
  struct row {
    const char* content;
    float x, y;  // text position after the content
  };
  // T* moves down by the leading: after TD set it to -20, y goes from 20 to 40. Tm puts its offset
  // in the matrix, so the position returns to 0. For (a b), three glyphs give 15, character
  // spacing adds 3 * 1, and the one space adds 2. In the last row the quote operator sets
  // character spacing to 1, so x is 5 + 1.
  const row rows[] = {
      {"BT 10 20 Td", 10, 20},
      {"BT 10 20 Td 5 5 Td", 15, 25},
      {"BT 10 20 TD T*", 10, 40},  // TD sets leading -20
      {"BT 14 TL 0 100 Td T*", 0, 86},
      {"BT 1 2 Td 2 0 0 2 50 60 Tm", 0, 0},
      {"BT 1 2 Td BT", 0, 0},
      {"/F1 10 Tf BT 0 0 Td (ab) Tj", 10, 0},  // two glyphs of width 500
      {"/F1 10 Tf BT 200 Tz (ab) Tj", 20, 0},
      {"/F1 10 Tf BT 1 Tc 2 Tw (a b) Tj", 15 + 3 + 2, 0},
      {"/F1 10 Tf BT 14 TL 0 100 Td (a) ' ", 5, 86},
      {"/F1 10 Tf BT 14 TL 0 100 Td 2 1 (a) \"", 6, 86},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.content);
    // The rows count on a fresh text state for each run: a leftover 200 Tz would double the widths
    // of the next row.
    run(r.content);
    EXPECT_FLOAT_EQ(state().text_pos_x, r.x);
    EXPECT_FLOAT_EQ(state().text_pos_y, r.y);
  }
}

TEST_F(text_ops_test, text_state_operators_and_ignored_forms) {
  run("2 Tc 3 Tw 4 Ts 50 Tz 5 Tr");
  EXPECT_FLOAT_EQ(text_state()->char_space, 2);
  EXPECT_FLOAT_EQ(text_state()->word_space, 3);
  EXPECT_FLOAT_EQ(state().text_rise, 4);
  EXPECT_FLOAT_EQ(state().text_horz_scale, 0.5f);
  EXPECT_EQ(text_state()->render_mode, 5);
  run("50 Tz 3 Tr 1 2 Tz 9 Tr -1 Tr");
  EXPECT_FLOAT_EQ(state().text_horz_scale, 0.5f);  // two operands: ignored
  EXPECT_EQ(text_state()->render_mode, 3);         // 9 and -1 ignored
  // Size 0 is a valid operand: it is stored and the font stays selected.
  run("/F1 12 Tf /F1 0 Tf");
  EXPECT_EQ(text_state()->font_size, 0);
  EXPECT_EQ(text_state()->font, doubles::as_font(&doubles::simple_font));
  EXPECT_EQ(interpreter->resource_missing, 0);
}

// The failures differ. A name absent from the resources selects the stock font and sets
// resource_missing; a font that is found but cannot be loaded keeps the previous font, takes the
// new size and leaves the flag at 0.
TEST_F(text_ops_test, font_lookup_failures) {
  run("/Nope 9 Tf");
  EXPECT_EQ(text_state()->font, doubles::as_font(&doubles::stock_helvetica));
  EXPECT_EQ(interpreter->resource_missing, 1);
  run("/F2 9 Tf /Bad 7 Tf");
  EXPECT_EQ(text_state()->font, doubles::as_font(&other_font));  // kept
  EXPECT_FLOAT_EQ(text_state()->font_size, 7);                     // changed
  EXPECT_EQ(interpreter->resource_missing, 0);
  run("/T3 1 Tf");
  EXPECT_EQ(type3_resources, resources);
}

TEST_F(text_ops_test, text_matrix_and_origin_follow_ctm) {
  run("2 0 0 3 10 20 cm /F1 10 Tf BT 50 Tz 1 0 0 1 5 6 Tm 2 Ts (a) Tj ET");
  auto list = texts();
  ASSERT_EQ(list.size(), 1u);
  // (0, 2) in text space -> (5, 8) by Tm -> (20, 44) by the CTM.
  EXPECT_FLOAT_EQ(list[0]->origin_x, 20);
  EXPECT_FLOAT_EQ(list[0]->origin_y, 44);
  const pdf_textstate_data* ts = list[0]->text_state.get();
  EXPECT_FLOAT_EQ(ts->matrix[0], 1.0f);  // 0.5 * 2
  // Horizontal scaling touches only the x axis, so the vertical factor is the CTM's 3.
  EXPECT_FLOAT_EQ(ts->matrix[3], 3.0f);
  EXPECT_FLOAT_EQ(state().text_pos_x, 2.5f);  // 5 * 0.5
}

TEST_F(text_ops_test, tj_arrays) {
  struct row {
    const char* content;
    int objects;
    float x_before_object;  // origin x of the first object
    float x_after;          // text position afterwards
    std::vector<uint32_t> items;
    std::vector<float> kern;  // positions of the kerning items
  };
  // Numbers before the first string shift the origin: -(100 - 200) / 1000 * 10 = 1. Between
  // strings they become an item coded 0xFFFFFFFF: 5 - 2.5 + 5 = 7.5. A trailing number moves the
  // position without adding an item, and an empty string adds none either.
  const std::vector<row> rows = {
      {"[100 -200 (x)] TJ", 1, 1, 6, {'x'}, {}},
      {"[(a) 250 (b)] TJ", 1, 0, 10 - 2.5f, {'a', 0xFFFFFFFFu, 'b'}, {250}},
      {"[(a) () 100 (b) -100] TJ", 1, 0, 10 - 1 + 1, {'a', 0xFFFFFFFFu, 'b'}, {100}},
      {"[() ()] TJ", 0, 0, 0, {}, {}},
      {"[100 200] TJ", 0, 0, -3, {}, {}},
      {"[100 /x 200] TJ", 0, 0, -3, {}, {}},
      {"(a) TJ", 0, 0, 0, {}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.content);
    // Without this, list[0] and the object count would include text from earlier rows.
    holder->release_objects();
    run(std::string("/F1 10 Tf BT ") + r.content);
    auto list = texts();
    ASSERT_EQ(static_cast<int>(list.size()), r.objects);
    // Checked before the rows without objects are skipped, because numbers alone still move the
    // position: -(100 + 200) / 1000 * 10 = -3.
    EXPECT_FLOAT_EQ(state().text_pos_x, r.x_after);
    if (!r.objects) continue;
    pdf_pageobject_text* t = list[0];
    EXPECT_FLOAT_EQ(t->origin_x, r.x_before_object);
    ASSERT_EQ(t->item_count, static_cast<int32_t>(r.items.size()));
    size_t k = 0;
    for (int32_t i = 0; i < t->item_count; ++i) {
      EXPECT_EQ(t->item_code(i), r.items[i]);
      if (t->item_code(i) == 0xFFFFFFFFu) {
        // Positions are stored from the second item on, hence i - 1. A kerning item is never
        // first, as leading numbers go into the origin.
        EXPECT_FLOAT_EQ(t->positions[i - 1], r.kern[k++]);
      }
    }
  }
}

TEST_F(text_ops_test, numbers_outside_strings_follow_horizontal_scaling) {
  run("/F1 10 Tf BT 50 Tz [-200] TJ");
  EXPECT_FLOAT_EQ(state().text_pos_x, 1.0f);  // 200 * 10 / 1000 * 0.5
  run("/F1 10 Tf BT 50 Tz [-200 (a) -200] TJ");
  ASSERT_EQ(texts().back()->origin_x, 1.0f);
  EXPECT_FLOAT_EQ(state().text_pos_x, 1.0f + 2.5f + 1.0f);
}

// Without a font even the 100 in the array leaves the position alone.
TEST_F(text_ops_test, no_font_makes_nothing) {
  run("BT (abc) Tj [(a) 100 (b)] TJ ET");
  EXPECT_TRUE(texts().empty());
  EXPECT_FLOAT_EQ(state().text_pos_x, 0);
}

TEST_F(text_ops_test, stroking_modes_get_the_ctm_as_stroke_matrix) {
  run("2 0 0 2 0 0 cm /F1 10 Tf BT 1 Tr (a) Tj 0 Tr (b) Tj ET");
  auto list = texts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FLOAT_EQ(list[0]->text_state->ctm[0], 2);
  EXPECT_FLOAT_EQ(list[0]->text_state->ctm[3], 2);
  EXPECT_FLOAT_EQ(list[1]->text_state->ctm[0], 1);
  // The object must hold its own state, or the later 0 Tr would change text already shown.
  EXPECT_NE(list[0]->text_state.get(), state().states.text_state.get());
}

int32_t text_entries(const pdf_clippath_ref& clip) { return clip ? clip->text_count : 0; }

TEST_F(text_ops_test, text_clips) {
  struct row {
    const char* content;
    int32_t entries;  // text-clip entries of the current clip, separators included
  };
  // Each group adds one entry per shown string plus a separator at ET: one string gives 2, two
  // give 3, and two groups of one give 4.
  const row rows[] = {
      {"/F1 10 Tf BT 7 Tr (a) Tj ET", 2},
      {"/F1 10 Tf BT 7 Tr (a) Tj (b) Tj ET", 3},
      // The clip is made from what was shown in a clipping mode, whatever
      // the mode is at "ET".
      {"/F1 10 Tf BT 7 Tr (a) Tj 0 Tr ET", 2},
      {"/F1 10 Tf BT 3 Tr (a) Tj ET", 0},
      {"/F1 10 Tf BT 4 Tr (a) Tj ET BT 5 Tr (b) Tj ET", 4},
      {"/T3 10 Tf BT 7 Tr (a) Tj ET", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.content);
    run(r.content);
    EXPECT_EQ(text_entries(state().states.clip_path), r.entries);
    EXPECT_EQ(interpreter->text_clips.get_size(), 0);
  }
}

TEST_F(text_ops_test, oversized_text_clip_groups_are_refused_and_freed) {
  // The 1100 entries go beyond what one clip accepts. The whole group is dropped, and the next one
  // still adds 1 + 1 = 2.
  std::string content = "/F1 10 Tf BT 7 Tr ";
  for (int i = 0; i < 1100; ++i) content += "(a) Tj ";
  run(content + "ET BT (b) Tj ET");
  EXPECT_EQ(text_entries(state().states.clip_path), 2);  // only the second group fits
  EXPECT_EQ(interpreter->text_clips.get_size(), 0);
}

TEST_F(text_ops_test, type3_text_is_drawn_in_fill_mode) {
  // Mode 7 asks for a clip only, yet a Type 3 font still yields a text object and leaves the clip
  // path empty.
  run("/T3 10 Tf BT 7 Tr (a) Tj ET");
  auto list = texts();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(state().states.clip_path);
}

TEST_F(text_ops_test, clip_copies_without_et_die_with_the_interpreter) {
  run("/F1 10 Tf BT 7 Tr (a) Tj (b) Tj");
  // With no ET, both copies are still pending, and the interpreter's destructor has to free them.
  EXPECT_EQ(interpreter->text_clips.get_size(), 2);
  delete interpreter;  // leak checks of the asan build catch a lost copy
  // Cleared so that nothing later uses or deletes the freed interpreter. The text objects remain,
  // because the interpreter does not own them.
  interpreter = nullptr;
  EXPECT_EQ(texts().size(), 2u);
}

}  // namespace
