// Page objects: boxes, transforms, copies, text items, measuring and words.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_image.h"
#include "engine/render/tests/content_parser_doubles.h"

namespace {

using pageobject_test = render_test;

// Builds page objects by hand, without a content stream, and checks the boxes, positions, word
// counts and copies they produce. Two helpers make a horizontal line from (0, 0) to (10, 0) and a
// text object at size 10; both set the state first and measure last, since the measurements depend
// on it. The caller owns what they return and must release it with pdf_pageobject_destroy. Clones
// are objects of their own and are released separately.
pdf_pageobject_path* make_line_object(float width, bool stroke) {
  auto* object = vl_new<pdf_pageobject_path>();
  pdf_path_record* path = object->path.get_modify();
  EXPECT_TRUE(path->set_point_count(2));
  path->points[0] = {0, 0, VL_PT_MOVETO};
  path->points[1] = {10, 0, VL_PT_LINETO};
  object->graph_state.get_modify()->line_width = width;
  object->stroke = stroke ? 1 : 0;
  object->fill_mode = stroke ? 0 : 2;
  object->calc_box();
  return object;
}

TEST_F(pageobject_test, path_boxes) {
  pdf_pageobject_path* filled = make_line_object(0, false);
  pdf_pageobject_path* hairline = make_line_object(0, true);
  pdf_pageobject_path* wide = make_line_object(1, true);
  EXPECT_EQ(filled->get_box(), vl_float_rect(0, 10, 0, 0));
  EXPECT_EQ(hairline->get_box(), vl_float_rect(-0.5f, 10.5f, -0.5f, 0.5f));
  vl_float_rect widened = wide->path->get_bounding_box_with_width(0.5f);
  EXPECT_EQ(wide->get_box(), widened);
  // Transform concatenates after the placement and recomputes the box.
  filled->transform(vl_matrix(2, 0, 0, 2, 1, 1));
  EXPECT_EQ(filled->matrix, vl_matrix(2, 0, 0, 2, 1, 1));
  // x runs from 0 * 2 + 1 = 1 to 10 * 2 + 1 = 21, and y = 0 becomes 1.
  EXPECT_EQ(filled->get_box(), vl_float_rect(1, 21, 1, 1));
  pdf_pageobject_destroy(filled);
  pdf_pageobject_destroy(hairline);
  pdf_pageobject_destroy(wide);
}

TEST_F(pageobject_test, image_and_shading_boxes) {
  auto* image = vl_new<pdf_pageobject_image>();
  // An image fills the unit square, so its box is that square mapped by the matrix. Scaling by 100
  // and 50 and moving by (10, 20) gives 10 to 110 and 20 to 70.
  image->update_box();
  EXPECT_EQ(image->box_left, 0);
  EXPECT_EQ(image->box_bottom, 0);
  EXPECT_EQ(image->box_right, 1);
  EXPECT_EQ(image->box_top, 1);
  image->transform(vl_matrix(100, 0, 0, 50, 10, 20));
  EXPECT_EQ(image->get_box(), vl_float_rect(10, 110, 20, 70));
  pdf_pageobject_destroy(image);

  auto* shading = vl_new<pdf_pageobject_shading>();
  shading->set_box(vl_float_rect(0, 10, 0, 10));
  // With no clip path, the box set by hand is itself mapped by the matrix.
  shading->transform(vl_matrix(1, 0, 0, 1, 5, 5));
  EXPECT_EQ(shading->get_box(), vl_float_rect(5, 15, 5, 15));
  pdf_path_ref clip_path;
  ASSERT_TRUE(clip_path.get_modify()->append_rect(0, 0, 4, 4));
  ASSERT_TRUE(shading->clip_path.append_path(clip_path, 2, false));
  // Once there is a clip, the box comes from the transformed clip path: the 4 by 4 square doubles
  // to 8 by 8. Mapping the old box of 5 to 15 would have given 10 to 30.
  shading->transform(vl_matrix(2, 0, 0, 2, 0, 0));
  EXPECT_EQ(shading->get_box(), vl_float_rect(0, 8, 0, 8));
  EXPECT_EQ(clip_path->points[2].x, 4.0f);  // the shared path was copied before mapping
  pdf_pageobject_destroy(shading);
}

// Builds a text object from string segments with the kerning amounts that go between them. Font,
// size and mode must be in place before the positions are calculated, as the advances and the box
// come from them.
pdf_pageobject_text* make_text(doubles::fake_font* font, std::vector<std::string> strings, std::vector<float> kern = {},
                               int32_t mode = 0, float width = 1) {
  auto* text = vl_new<pdf_pageobject_text>();
  pdf_textstate_data* ts = text->text_state.get_modify();
  ts->font = doubles::as_font(font);
  ts->font_size = 10;
  ts->render_mode = mode;
  text->graph_state.get_modify()->line_width = width;
  std::vector<vl_bytestring> segments;
  for (auto& s : strings) segments.emplace_back(vl_bytestring_view(s));
  // The segments are passed with a null kerning pointer when there are no amounts.
  EXPECT_TRUE(text->set_segments(segments.data(), kern.empty() ? nullptr : kern.data(),
                                 static_cast<int32_t>(segments.size())));
  text->calc_char_positions(1, nullptr, nullptr, 0);
  return text;
}

// One code needs no array: it sits in single_code and items stays null. Code that walks the items
// must handle this form separately.
TEST_F(pageobject_test, single_code_is_inline_and_copied) {
  pdf_pageobject_text* text = make_text(&doubles::simple_font, {"A"});
  EXPECT_EQ(text->item_count, 1);
  EXPECT_EQ(text->items, nullptr);
  EXPECT_EQ(text->single_code, uint32_t('A'));
  pdf_pageobject* copy = text->clone();
  ASSERT_NE(copy, nullptr);
  auto* t = static_cast<pdf_pageobject_text*>(copy);
  EXPECT_EQ(t->item_count, 1);
  EXPECT_EQ(t->single_code, uint32_t('A'));
  // The copy refers to the same text state record; it is not duplicated at clone time.
  EXPECT_EQ(t->text_state.get(), text->text_state.get());
  EXPECT_EQ(t->get_box(), text->get_box());
  pdf_pageobject_destroy(text);
  pdf_pageobject_destroy(copy);
}

TEST_F(pageobject_test, kerning_items_and_positions) {
  pdf_pageobject_text* text = make_text(&doubles::simple_font, {"ab", "c"}, {120});
  // The items are a, b, the kerning marker and c, so there are four items but three characters.
  ASSERT_EQ(text->item_count, 4);
  EXPECT_EQ(text->items[2], pdf_pageobject_text::kerning_code);
  EXPECT_EQ(text->count_chars(), 3);
  // Width 500 at size 10: 5 per glyph; the kerning pulls back 1.2.
  EXPECT_FLOAT_EQ(text->positions[0], 5);
  // Positions start at the second item, because the first is at 0. The slot of a kerning marker
  // holds the raw amount, 120, and not a position. For c the position is 5 + 5 - 120 * 10 / 1000 =
  // 8.8.
  EXPECT_FLOAT_EQ(text->positions[1], 120);
  EXPECT_FLOAT_EQ(text->positions[2], 8.8f);
  uint32_t code = 0;
  float kerning = 0;
  // Returns the kerning that follows the character along with its code.
  text->get_char(1, code, kerning);
  EXPECT_EQ(code, uint32_t('b'));
  EXPECT_EQ(kerning, 120);
  pdf_text_char_info info;
  // The index counts items here, so c is 3 with the kerning marker included.
  text->get_char_info(3, info);
  EXPECT_FLOAT_EQ(info.x, 8.8f);
  // The copy owns its own arrays.
  pdf_pageobject* copy = text->clone();
  auto* t = static_cast<pdf_pageobject_text*>(copy);
  ASSERT_NE(t->items, text->items);
  EXPECT_EQ(t->items[3], uint32_t('c'));
  pdf_pageobject_destroy(copy);
  pdf_pageobject_destroy(text);
}

TEST_F(pageobject_test, word_spacing_for_simple_fonts_only) {
  pdf_pageobject_text* simple = make_text(&doubles::simple_font, {" a"});
  // Set after the first measurement, so the positions have to be calculated again. The advance is
  // 5 + 3 for the space and 5 for the letter, 13 in all.
  simple->text_state->word_space = 3;
  float advance = 0;
  simple->calc_char_positions(1, &advance, nullptr, 0);
  EXPECT_FLOAT_EQ(advance, 13);
  pdf_pageobject_destroy(simple);
}

// Both objects have line width 2, but only render mode 2 strokes, so only that box grows, by 1 on
// each side.
TEST_F(pageobject_test, stroked_text_box_grows_by_half_width) {
  pdf_pageobject_text* filled = make_text(&doubles::simple_font, {"ab"}, {}, 0, 2);
  pdf_pageobject_text* stroked = make_text(&doubles::simple_font, {"ab"}, {}, 2, 2);
  EXPECT_FLOAT_EQ(filled->box_left, 0);
  EXPECT_FLOAT_EQ(filled->box_right, 10);
  EXPECT_FLOAT_EQ(filled->box_bottom, -2);
  EXPECT_FLOAT_EQ(filled->box_top, 7);
  EXPECT_FLOAT_EQ(stroked->box_left, filled->box_left - 1);
  EXPECT_FLOAT_EQ(stroked->box_right, filled->box_right + 1);
  EXPECT_FLOAT_EQ(stroked->box_bottom, filled->box_bottom - 1);
  EXPECT_FLOAT_EQ(stroked->box_top, filled->box_top + 1);
  // Transform moves the origin and the 2x2 part, then measures again.
  filled->transform(vl_matrix(1, 0, 0, 1, 100, 0));
  EXPECT_FLOAT_EQ(filled->origin_x, 100);
  EXPECT_FLOAT_EQ(filled->box_left, 100);
  pdf_pageobject_destroy(filled);
  pdf_pageobject_destroy(stroked);
}

// Each code takes two bytes, and the string needs its explicit length because it contains zero
// bytes. The second glyph starts at -1000 * 10 / 1000 = -10. Its origin offset is then subtracted:
// x is -500 * 10 / 1000 = -5, and y is -10 - 8.8.
TEST_F(pageobject_test, vertical_cid_text) {
  // Two-byte codes, vertical advance -1000, origin (500, 880).
  pdf_pageobject_text* text = make_text(&doubles::cid_font, {std::string("\x00\x41\x00\x42", 4)});
  ASSERT_EQ(text->item_count, 2);
  EXPECT_EQ(text->items[1], 0x42u);
  EXPECT_FLOAT_EQ(text->positions[0], -10);
  pdf_text_char_info info;
  text->get_char_info(1, info);
  EXPECT_FLOAT_EQ(info.x, -5);
  EXPECT_FLOAT_EQ(info.y, -10 - 8.8f);
  pdf_pageobject_destroy(text);
}

// Each ideograph counts as a word, and one that follows a letter starts a new word. Spaces
// separate words and count for nothing themselves. A code without Unicode still counts as one,
// while an object with no items gives 0.
TEST_F(pageobject_test, count_words) {
  struct row {
    const char* name;
    std::string codes;  // bytes above 0x80 map to ideographs, 0 to no Unicode
    int32_t words;
  };
  const row rows[] = {
      {"two_words", "ab cd", 2},
      {"three_ideographs", "\x81\x82\x83", 3},
      {"letter_and_ideograph", "a\x81", 2},
      {"two_spaces", "  ", 0},
      {"no_unicode", std::string(1, '\0'), 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pdf_pageobject_text* text = make_text(&doubles::simple_font, {r.codes});
    EXPECT_EQ(text->count_words(), r.words);
    pdf_pageobject_destroy(text);
  }
  auto* empty = vl_new<pdf_pageobject_text>();
  EXPECT_EQ(empty->count_words(), 0);
  pdf_pageobject_destroy(empty);
}

// The form object starts without a holder and takes over the one assigned to it, along with the
// objects in its list. The inner line must therefore not be destroyed separately.
TEST_F(pageobject_test, form_object_owns_its_holder) {
  auto* form = vl_new<pdf_pageobject_form>();
  EXPECT_EQ(form->kind, pdf_pageobject_kind_form);
  EXPECT_EQ(form->form, nullptr);
  EXPECT_TRUE(form->matrix.is_identity());
  form->form = vl_new<pdf_form_xobject>(nullptr, nullptr, nullptr);
  ASSERT_NE(form->form, nullptr);
  pdf_pageobject_path* inner = make_line_object(0, false);
  ASSERT_NE(form->form->objects.add_tail(inner), nullptr);
  // The box is gathered from the inner objects and then mapped, so the flat line at y = 0 ends up
  // at y = 5.
  form->transform(vl_matrix(1, 0, 0, 1, 0, 5));
  EXPECT_EQ(form->get_box(), vl_float_rect(0, 10, 5, 5));
  // A copy clones the form's objects through the hooks.
  pdf_pageobject* copy = form->clone();
  ASSERT_NE(copy, nullptr);
  auto* f = static_cast<pdf_pageobject_form*>(copy);
  ASSERT_NE(f->form, nullptr);
  ASSERT_NE(f->form, form->form);
  EXPECT_EQ(f->form->get_object_count(), 1);
  pdf_pageobject_destroy(copy);
  pdf_pageobject_destroy(form);  // releases the inner object (checked under ASan)
}

// An inline image has its data in the content stream, not in a shared document object, so a clone
// needs a stream of its own.
TEST_F(pageobject_test, inline_image_copy_is_private) {
  auto* object = vl_new<pdf_pageobject_image>();
  object->image = vl_new<pdf_image>(nullptr);
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "Width", 2);
  uint8_t bytes[4] = {1, 2, 3, 4};
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  ASSERT_TRUE(pdf_object_stream::set_data(stream, bytes, 4, false));
  object->image->load_image_info(stream, true);
  object->image->inline_dict = dict;
  pdf_pageobject* copy = object->clone();
  auto* image_copy = static_cast<pdf_pageobject_image*>(copy);
  ASSERT_NE(image_copy->image, nullptr);
  EXPECT_NE(image_copy->image, object->image);
  EXPECT_NE(image_copy->image->stream, stream);
  // The copy has the image facts as well as the data, with no further call to load_image_info
  // here.
  EXPECT_EQ(image_copy->image->width, 2);
  // The original goes first, while the copy is still alive; the copy must not depend on it.
  pdf_pageobject_destroy(object);
  pdf_pageobject_destroy(copy);
}

}  // namespace
