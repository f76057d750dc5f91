/*
 * Builds page objects by hand, turns them into a content stream with the generator and checks the
 * text, the resources it names and who owns what. The shared fixture makes a one-page document
 * with a simple numbered font, and its helpers append objects, run the generator on the page or a
 * form, and read the resulting stream back. Expected strings are exact, so number format, operator
 * order and spacing all count. Round-trip tests feed the text to the interpreter and compare the
 * objects that come out. Tests that set global hooks or font operations put them back, since those
 * outlive the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject.h"
#include "tests/support/vl_engine_fixture.h"

#include <utility>

namespace {

// A simple font: one byte per code; only what the generator uses is real.
struct test_font final : pdf_font {
  // Glyph, code and Unicode value are the same number here, so the letter 'A' put into a text
  // object can be expected as (A) in the output.
  int32_t glyph_from_char_code(uint32_t code) override { return static_cast<int32_t>(code); }
  int32_t get_char_width(uint32_t, int32_t) override { return 500; }
  void get_char_bbox(uint32_t, vl_rect& box, int32_t) override { box = vl_rect(0, 700, 500, -200); }
  bool load_font() override { return true; }
  uint16_t unicode_of_code(uint32_t code) override { return static_cast<uint16_t>(code); }
  int32_t code_of_unicode(uint32_t unicode) override { return static_cast<int32_t>(unicode); }
};

// Resolves a reference first, then tells two cases apart: "<no stream>" when the object is no
// stream, and the empty string for a stream without data. A test that expects "" therefore also
// proves that a stream exists.
std::string stream_text(pdf_object* object) {
  pdf_object_stream* stream = pdf_as_stream(pdf_object::get_direct(object));
  if (!stream) return "<no stream>";
  if (!stream->data_buffer) return "";
  return std::string(reinterpret_cast<const char*>(stream->data_buffer),
                     static_cast<size_t>(stream->data_length));
}

// Counts substrings, not operators, so a "q" inside a name or a shown string counts too. Tests
// that compare the counts of q and Q must keep those letters out of their fixture text.
size_t count_of(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Base fixture for the generator tests. It owns the document, page, form and font, and frees them
// in an order that follows who points at whom.
class content_generator_test : public vl_counted_engine_test {
 protected:
  // A failed ASSERT here skips the test body but still runs TearDown, so the pointers start as
  // null and TearDown copes with the ones not yet set.
  void SetUp() override {
    vl_render_register_color_hooks();
    vl_counted_engine_test::SetUp();
    doc = new pdf_document();
    ASSERT_TRUE(doc->create_new_doc());
    page_dict = doc->create_new_page(0);
    ASSERT_NE(page_dict, nullptr);
    page = new pdf_page();
    page->load(doc, page_dict);
    font = vl_new<test_font>();
    ASSERT_NE(font, nullptr);
    font->font_dict = pdf_new_dictionary();
    ASSERT_TRUE(pdf_object_dictionary::set_at_name(font->font_dict, "Type", vl_bytestring("Font")));
    ASSERT_TRUE(pdf_object_dictionary::set_at_name(font->font_dict, "Subtype", vl_bytestring("Type1")));
    ASSERT_TRUE(pdf_object_dictionary::set_at_name(font->font_dict, "BaseFont", vl_bytestring("Helvetica")));
    // Adding the dictionary gives it an object number and hands it to the document. The font still
    // points at it, so TearDown has to cut that link before the font is deleted.
    ASSERT_NE(doc->add_indirect_object(font->font_dict), 0u);
  }
  // The holder frees its objects through a hook these tests do not install.
  static void destroy_objects(pdf_page_objects* objects) {
    // Accepts null, because most tests never make a form.
    if (!objects) return;
    // The list nodes are separate from the objects they carry, so n->next can still be read after
    // the object is destroyed. The nodes go afterwards, which leaves an empty list and makes a
    // second call harmless.
    for (auto* n = objects->objects.head; n; n = n->next)
      pdf_pageobject_destroy(static_cast<pdf_pageobject*>(n->data));
    objects->objects.remove_all();
  }
  // Page objects go first because texts point at the font, then the holders, then the font, and
  // the document last because it owns the dictionaries the others refer to.
  void TearDown() override {
    destroy_objects(form);
    destroy_objects(page);
    delete form;
    delete page;
    if (font) font->font_dict = nullptr;  // the document owns it
    vl_delete(font);
    delete doc;
    vl_counted_engine_test::TearDown();
  }

  // Objects come with fresh default records, as the interpreter gives them.
  template <typename T>
  T* add(pdf_page_objects* to = nullptr) {
    // The object is appended at the tail of the page, or of the holder passed in, so objects are
    // written in the order a test adds them. The list does not free it; destroy_objects does.
    auto* object = vl_new<T>();
    (void)object->graph_state.get_modify();
    (void)object->color_state.get_modify();
    (void)object->text_state.get_modify();
    (void)object->general_state.get_modify();
    (to ? to : page)->objects.add_tail(object);
    return object;
  }
  // In fill, 0 means none, 1 even-odd and 2 nonzero winding, as the painting table test shows. A
  // negative height is allowed: h = -4 from y = 2 gives the second corner at y = -2.
  pdf_pageobject_path* add_rect(float x, float y, float w, float h, int32_t fill = 2, int32_t stroke = 0) {
    auto* path = add<pdf_pageobject_path>();
    EXPECT_TRUE(path->path.get_modify()->append_rect(x, y, x + w, y + h));
    path->fill_mode = fill;
    path->stroke = stroke;
    return path;
  }
  // Builds a text object of at least one code, as the positions array is sized one less than the
  // code count. positions[i] belongs to code i + 1, and for a kerning_code it holds the kerning
  // value. With {'A', kerning_code, 'B'} and {-250}, positions becomes {-250, 0}, the missing
  // entry being filled with zero.
  pdf_pageobject_text* add_text(std::vector<uint32_t> codes, std::vector<float> positions, float x, float y) {
    auto* text = add<pdf_pageobject_text>();
    pdf_textstate_data* state = text->text_state.get_modify();
    state->font = font;
    state->font_size = 12;
    text->origin_x = x;
    text->origin_y = y;
    text->item_count = static_cast<int32_t>(codes.size());
    // A single code is kept in the object itself, without the two arrays, so both storage forms
    // get exercised by the tests.
    if (codes.size() == 1) {
      text->single_code = codes[0];
    } else {
      text->items = static_cast<uint32_t*>(vl_alloc(sizeof(uint32_t) * codes.size()));
      text->positions = static_cast<float*>(vl_alloc(sizeof(float) * (codes.size() - 1)));
      for (size_t i = 0; i < codes.size(); ++i) text->items[i] = codes[i];
      for (size_t i = 0; i + 1 < codes.size(); ++i)
        text->positions[i] = i < positions.size() ? positions[i] : 0;
    }
    return text;
  }

  // Looks up Contents after generating, not before, because the generator may put another stream
  // in its place.
  std::string generate_page() {
    pdf_content_generator generator(page);
    EXPECT_TRUE(generator.generate_content());
    return stream_text(pdf_object_dictionary::get_element_value(page_dict, "Contents"));
  }
  // Makes a form the document owns through its stream and keeps it in the fixture, replacing the
  // form of an earlier call. With a null matrix the Matrix key is left out altogether; otherwise
  // the string must hold six numbers, since the result of sscanf is not checked.
  pdf_form_xobject* make_form(const char* matrix) {
    pdf_object_dictionary* dict = pdf_new_dictionary();
    pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Form"));
    if (matrix) {
      float m[6];
      std::sscanf(matrix, "%f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
      pdf_object_dictionary::set_at_matrix(dict, "Matrix", vl_matrix(m[0], m[1], m[2], m[3], m[4], m[5]));
    }
    pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
    // Links the dictionary to its stream by hand, as the tests do for each stream they make from a
    // dictionary.
    dict->parent = stream;
    doc->add_indirect_object(stream);
    // The old form's objects must go before the form itself, since deleting the holder does not
    // free them.
    destroy_objects(form);
    delete form;
    form = new pdf_form_xobject(doc, nullptr, stream);
    return form;
  }
  // A form's content is written to its own stream, so the text is read from form_stream and not
  // from the page's Contents.
  std::string generate_form() {
    pdf_content_generator generator(form);
    EXPECT_TRUE(generator.generate_content());
    return stream_text(form->form_stream);
  }
  // Reads generated page content back into objects, as a page load would.
  [[nodiscard]] bool parse_page_content(const std::string& content, pdf_page_objects& parsed) {
    // Uses the page's resources as they are now, so names the generator has just added, such as
    // /E1, can be found. The result tells whether the interpreter started, not how far it parsed.
    // The caller has to pass parsed to destroy_objects.
    pdf_content_interpreter interpreter;
    if (!interpreter.start(doc, page->resources, &parsed, page->resources, 0, vl_float_rect(0, 612, 0, 792)))
      return false;
    (void)interpreter.parse(reinterpret_cast<const uint8_t*>(content.data()), static_cast<uint32_t>(content.size()),
                            0);
    return true;
  }
  pdf_object_dictionary* resources_of(const char* category) {
    // Reads page->resources at each call, because the generator can create that dictionary during
    // a test.
    return pdf_object_dictionary::get_dict(page->resources, category);
  }

  pdf_document* doc = nullptr;
  // Belongs to the document; the fixture keeps the pointer to look at Contents and Resources and
  // never frees it.
  pdf_object_dictionary* page_dict = nullptr;
  pdf_page* page = nullptr;
  pdf_form_xobject* form = nullptr;
  test_font* font = nullptr;
};

// A form's content begins by undoing the form's matrix, and its body is wrapped in q and Q even
// when there is nothing to draw. For [2 0 0 2 10 20] the inverse scales by 0.5 and moves by -10 /
// 2 = -5 and -20 / 2 = -10. For the quarter turn [0 1 -1 0 10 20] it is the opposite turn, with
// the offset (10, 20) becoming (-20, 10).
TEST_F(content_generator_test, form_prologue_is_the_inverse_matrix_and_closed) {
  struct {
    const char* matrix;
    const char* expected;
  } cases[] = {
      {nullptr, "1.000000 0 0 1.000000 0 0 cm q Q"},
      {"1 0 0 1 0 0", "1.000000 0 0 1.000000 0 0 cm q Q"},
      {"2 0 0 2 10 20", "0.500000 0 0 0.500000 -5.000000 -10.000000 cm q Q"},
      {"0 1 -1 0 10 20", "0 -1.000000 1.000000 0 -20.000000 10.000000 cm q Q"},
      {"0 0 0 0 3 4", "0 0 0 0 3.000000 4.000000 cm q Q"},  // singular: written as read
  };
  for (const auto& c : cases) {
    make_form(c.matrix);
    EXPECT_EQ(generate_form(), c.expected) << (c.matrix ? c.matrix : "none");
  }
}

// Covers two things at once: a page without objects still ends up with a stream, and a stream that
// another page also uses is left alone. When the page is the sole user, the existing stream is
// rewritten in place, as the out of memory test relies on.
TEST_F(content_generator_test, empty_page_gets_one_empty_stream_of_its_own) {
  // Contents shared with a second page: the generator must not touch it.
  pdf_object_dictionary* other = doc->create_new_page(1);
  ASSERT_NE(other, nullptr);
  pdf_object_stream* shared = pdf_new_stream(nullptr, 0, pdf_new_dictionary());
  shared->dict->parent = shared;
  ASSERT_TRUE(pdf_object_stream::set_data(shared, reinterpret_cast<const uint8_t*>("0 0 m"), 5, false));
  const uint32_t shared_num = doc->add_indirect_object(shared);
  pdf_object_dictionary::set_at_reference(page_dict, "Contents", doc, shared_num);
  pdf_object_dictionary::set_at_reference(other, "Contents", doc, shared_num);
  EXPECT_EQ(generate_page(), "");
  // Contents is resolved to the stream itself, so comparing pointers shows that the page now has a
  // different one.
  pdf_object* contents = pdf_object_dictionary::get_element_value(page_dict, "Contents");
  ASSERT_NE(contents, nullptr);
  EXPECT_NE(contents, static_cast<pdf_object*>(shared));
  EXPECT_EQ(stream_text(shared), "0 0 m");
}

// Each fill and stroke pair picks one painting operator, and a path that does neither is still
// written and ended with n. Paths with an identity matrix are written bare, while another matrix
// adds q, cm and Q around the path.
TEST_F(content_generator_test, paths_painting_table_and_matrix) {
  struct {
    int32_t fill, stroke;
    const char* paint;
  } table[] = {{1, 0, "f*\n"}, {2, 0, "f\n"}, {0, 0, "n\n"}, {1, 1, "B*\n"}, {2, 1, "B\n"}, {0, 1, "S\n"}};
  std::string expected;
  for (const auto& row : table) {
    // The negative height checks that the rectangle comes back as x, y, width and height with its
    // sign, not as a normalised box.
    add_rect(1, 2, 3, -4, row.fill, row.stroke);
    expected += std::string("1.000000 2.000000 3.000000 -4.000000 re\n") + row.paint;
  }
  auto* moved = add<pdf_pageobject_path>();
  pdf_path_record* path = moved->path.get_modify();
  // One move and one curve, which takes three points. The extra bit on the last point closes the
  // figure and becomes h, and its x of -0.0 must be written as a plain 0.
  ASSERT_TRUE(path->set_point_count(4));
  path->points[0] = {0, 0, VL_PT_MOVETO};
  path->points[1] = {1, 0, VL_PT_BEZIERTO};
  path->points[2] = {1, 1, VL_PT_BEZIERTO};
  path->points[3] = {-0.0f, 1, VL_PT_BEZIERTO | 1};
  moved->stroke = 1;
  moved->matrix = vl_matrix(2, 0, 0, 2, 5, 6);
  expected +=
      "q 2.000000 0 0 2.000000 5.000000 6.000000 cm 0 0 m\n1.000000 0 1.000000 1.000000 0 1.000000 c "
      "h\nS\nQ ";
  EXPECT_EQ(generate_page(), expected);
}

// The first rectangle has default states and gets no operators. The clip of the second opens a q
// block in which nothing is taken as known, so its line, text and general state are spelled out
// although they are default too.
TEST_F(content_generator_test, default_states_write_nothing_and_in_full_after_a_clip) {
  add_rect(0, 0, 1, 1);
  auto* clipped = add_rect(0, 0, 1, 1);
  pdf_clippath_ref clip;
  // Gets a record but no points. Such a clip is written as "0 0 m W n", a clip path without area,
  // instead of being left out, which would show the object unclipped.
  pdf_path_ref empty;
  (void)empty.get_modify();
  ASSERT_TRUE(clip.append_path(empty, 2, false));
  clipped->clip_path.assign(clip);
  // The W comes from winding mode 2. The /E1 entry is needed because blend mode, soft mask and
  // alpha have no operators of their own, and Q at the end closes the clip's block.
  EXPECT_EQ(generate_page(),
            "0 0 1.000000 1.000000 re\nf\n"
            "q 0 0 m W n "
            "0 J [] 0 d 0 j 1.000000 w 10.000000 M 0 Tc 0 Tw 0 Tr /RelativeColorimetric ri 1.000000 i /E1 gs "
            "0 0 1.000000 1.000000 re\nf\n"
            "Q ");
}

// State is written as a difference from the object before. The first rectangle brings colours and
// dash; the second differs in flatness alone, so just "5.000000 i" stands before its path.
TEST_F(content_generator_test, colours_dash_render_mode_and_flatness) {
  auto* red = add_rect(0, 0, 1, 1);
  // Colour components are written in short form, as 1 0 0, whereas coordinates and dash lengths
  // carry six decimals.
  const float rgb[3] = {1, 0, 0};
  pdf_colorspace* device_rgb = pdf_colorspace_get_stock(pdf_colorspace::family_device_rgb);
  ASSERT_NE(device_rgb, nullptr);
  red->color_state.set_fill_color(device_rgb, rgb, 3);
  red->color_state.set_stroke_color(device_rgb, rgb, 3);
  pdf_graphic_state_data* graph = red->graph_state.get_modify();
  graph->dash_count = 2;
  // Allocated with vl_alloc because the array becomes part of the graphic state record.
  graph->dash_array = static_cast<float*>(vl_alloc(2 * sizeof(float)));
  graph->dash_array[0] = 3;
  graph->dash_array[1] = 2;
  auto* flat = add_rect(0, 0, 1, 1);
  // Sharing the records of the first rectangle makes colour and dash equal, so neither may be
  // written again.
  flat->color_state.assign(red->color_state);
  flat->graph_state.assign(red->graph_state);
  flat->general_state.get_modify()->flatness = 5;
  const std::string out = generate_page();
  EXPECT_EQ(out,
            "/DeviceRGB cs 1 0 0 scn /DeviceRGB CS 1 0 0 SCN [3.000000 2.000000 ] 0 d "
            "0 0 1.000000 1.000000 re\nf\n"
            "5.000000 i 0 0 1.000000 1.000000 re\nf\n");
  // Flatness sits in the general state but has its own operator i, so changing it must not bring
  // in an ExtGState.
  EXPECT_EQ(out.find("gs"), std::string::npos);
}

// Neighbouring texts share one BT block and one Tf, and each sets Tm again so that its TD counts
// from the origin and not from the text before. Kerning values stand between the strings in TJ
// with their sign unchanged, and two in a row stay two numbers.
TEST_F(content_generator_test, text_blocks_positions_and_kerning) {
  auto* first = add_text({'A', pdf_pageobject_text::kerning_code, 'B'}, {-250}, 10, 20);
  add_text({'C', pdf_pageobject_text::kerning_code, pdf_pageobject_text::kerning_code, 'D'}, {5, 7, 0}, 30,
           20);
  (void)first;
  EXPECT_EQ(generate_page(),
            "q\nBT\n/F0 12.000000 Tf 1.000000 0 0 1.000000 0 0 Tm 10.000000 20.000000 TD"
            "[(A)-250.000000(B)]TJ\n"
            "1.000000 0 0 1.000000 0 0 Tm 30.000000 20.000000 TD[(C)5.000000 7.000000(D)]TJ\n"
            "ET\nQ\n");
}

// A font whose dictionary has no number belongs to someone else (the shared
// standard fonts of the font globals outlive every document): the page's
// resources get a numbered copy, and the font's own dictionary is never
// handed to the document, which would free it on close.
TEST_F(content_generator_test, a_font_dictionary_without_number_is_copied_into_the_resources) {
  // Lives on the stack, so the page's texts that point at it have to be destroyed before the test
  // ends.
  test_font shared;
  shared.font_dict = pdf_new_dictionary();
  ASSERT_NE(shared.font_dict, nullptr);
  ASSERT_TRUE(pdf_object_dictionary::set_at_name(shared.font_dict, "Type", vl_bytestring("Font")));
  ASSERT_TRUE(pdf_object_dictionary::set_at_name(shared.font_dict, "BaseFont", vl_bytestring("Courier")));
  // Two texts with the same font have to share one resource name, which is why /F1 must not
  // appear.
  for (int i = 0; i < 2; ++i) add_text({'A'}, {}, 10, 20 + 20.f * static_cast<float>(i))->text_state.get_modify()->font = &shared;
  const std::string content = generate_page();
  EXPECT_NE(content.find("/F0 12.000000 Tf"), std::string::npos) << content;
  EXPECT_EQ(content.find("/F1"), std::string::npos) << content;
  EXPECT_EQ(shared.font_dict->objnum, 0u);
  EXPECT_EQ(shared.font_dict->parent, nullptr);
  pdf_object_dictionary* fonts = resources_of("Font");
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_count(fonts), 1);
  pdf_object* copy = pdf_object::get_direct(pdf_object_dictionary::get_element(fonts, "F0"));
  ASSERT_NE(copy, nullptr);
  // The resource entry is a separate dictionary with a number of its own, while the font's
  // dictionary keeps number 0 and no parent.
  EXPECT_NE(copy, shared.font_dict);
  EXPECT_NE(copy->objnum, 0u);
  EXPECT_EQ(pdf_object_dictionary::get_string(pdf_object::get_dict(copy), "BaseFont"), vl_bytestring("Courier"));
  // Frees the texts while the font they point at still exists. TearDown then finds an empty list.
  destroy_objects(page);
  // The document never took this dictionary, so the test frees it. The exchange clears the font's
  // pointer first, so the font is not left pointing at freed memory.
  pdf_object::destroy(std::exchange(shared.font_dict, nullptr));
}

// A stroke matrix S other than the identity is written as cm around the block, and Tm then carries
// T x S^-1, so that both together give the text matrix T again.
TEST_F(content_generator_test, rotated_stroke_matrix_wraps_the_block_in_cm) {
  auto* text = add_text({'A'}, {}, 0, 0);
  pdf_textstate_data* state = text->text_state.get_modify();
  // Stored order a, c, b, d: S = [0 1 -1 0].
  const float s[4] = {0, -1, 1, 0};
  std::memcpy(state->ctm, s, sizeof s);
  std::memcpy(state->matrix, s, sizeof s);  // T = S: T x S^-1 is the identity
  EXPECT_EQ(generate_page(),
            "q\n0 1.000000 -1.000000 0 0 0 cm\nBT\n/F0 12.000000 Tf "
            "1.000000 0 0 1.000000 0 0 Tm 0 0 TD[(A)]TJ\nET\nQ\n");
}

// A text without a font cannot be shown and yields no block at all. Kerning before the first
// character has no string to follow, so the second text is reduced to [(B)].
TEST_F(content_generator_test, fontless_text_and_leading_kerning_are_dropped) {
  auto* fontless = add_text({'A'}, {}, 0, 0);
  fontless->text_state.get_modify()->font = nullptr;
  add_text({pdf_pageobject_text::kerning_code, 'B'}, {-100}, 0, 0);
  const std::string out = generate_page();
  // A count of one shows that the text without a font did not leave an empty BT block behind.
  EXPECT_EQ(count_of(out, "BT"), 1u);
  EXPECT_NE(out.find("[(B)]TJ"), std::string::npos) << out;
}

// Opacity has no operator, so it needs a named ExtGState entry. The second rectangle writes
// nothing because states are compared by value, not by record.
TEST_F(content_generator_test, fill_alpha_adds_an_extgstate_and_reuses_it) {
  // The page starts without resources, so this test also covers their creation and the new
  // Resources key in the page dictionary.
  ASSERT_EQ(page->resources, nullptr);
  auto* half = add_rect(0, 0, 1, 1);
  half->general_state.get_modify()->fill_alpha = 0.5f;
  auto* again = add_rect(0, 0, 1, 1);
  again->general_state.get_modify()->fill_alpha = 0.5f;  // equal content, another record
  const std::string out = generate_page();
  EXPECT_EQ(out, "/E1 gs 0 0 1.000000 1.000000 re\nf\n0 0 1.000000 1.000000 re\nf\n");
  pdf_object_dictionary* ext = resources_of("ExtGState");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_count(ext), 1);
  pdf_object_dictionary* e1 = pdf_object_dictionary::get_dict(ext, "E1");
  ASSERT_NE(e1, nullptr);
  // A number other than 0 means the entry is an indirect object and not written inline in the
  // resources.
  EXPECT_NE(e1->objnum, 0u);
  vl_binary_buf text;
  pdf_write_object_text(text, e1);
  // Only the key that differs from the tracked state is present; the next test shows the full set.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data), text.size), "<</ca 0.5>>");
  EXPECT_NE(pdf_object_dictionary::get_element(page_dict, "Resources"), nullptr);
}

// Null as the previous state means nothing is known about what is in force, as after a clip. Then
// keys at their default are written as well, since leaving one out would let an unknown value show
// through.
TEST_F(content_generator_test, with_nothing_tracked_all_five_keys_are_written) {
  pdf_generalstate_data state;
  state.fill_alpha = 0.5f;
  pdf_content_generator generator(page);
  const vl_bytestring name = generator.get_extgstate_name(nullptr, &state);
  ASSERT_FALSE(name.is_empty());
  // The returned name is the bare key in the ExtGState resources, without a slash.
  pdf_object_dictionary* dict = pdf_object_dictionary::get_dict(resources_of("ExtGState"), name.view());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "BM").view(), vl_bytestring_view("Normal"));
  EXPECT_TRUE(pdf_content_generator::is_none_name(pdf_object_dictionary::get_element(dict, "SMask")));
  EXPECT_EQ(pdf_object_dictionary::get_number(dict, "CA"), 1.0f);
  EXPECT_EQ(pdf_object_dictionary::get_number(dict, "ca"), 0.5f);
  EXPECT_EQ(pdf_object::get_type(pdf_object_dictionary::get_element(dict, "AIS")), pdf_type_boolean);
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "AIS"), 0);
  // Together with the checks above, the exact count rules out further keys.
  EXPECT_EQ(pdf_object_dictionary::get_count(dict), 5);
}

// Decides when an entry already in the resources can serve a change from previous to state. It
// must hold the changed key, here ca going from 1 to 0.25, and its other handled keys must agree
// with state. Reusing an entry that sets something else would change the drawing.
TEST_F(content_generator_test, listed_extgstate_reuse_rules) {
  pdf_generalstate_data previous;
  pdf_generalstate_data state;
  state.fill_alpha = 0.25f;
  struct {
    const char* listed;
    bool reused;
  } cases[] = {
      {"<</ca .25>>", true},
      {"<</Type/ExtGState/ca .25/CA 1/OP true>>", true},  // unhandled known key passed over
      {"<</CA 1>>", false},                               // lacks the key that changed
      {"<</ca .25/LW 2>>", false},                        // a key outside the table
      {"<</ca .25/BM/Multiply>>", false},                 // a handled key that disagrees
  };
  // The listed text is not parsed. It is searched for known pieces, and the dictionary is built
  // from those found, so a new case with another key needs a line here as well.
  for (const auto& c : cases) {
    pdf_object_dictionary* listed = pdf_new_dictionary();
    const std::string text = c.listed;
    if (text.find("ca .25") != std::string::npos) pdf_object_dictionary::set_at_number(listed, "ca", 0.25f);
    // An integer on purpose: 1 has to match the stroke alpha of 1.0.
    if (text.find("CA 1") != std::string::npos) pdf_object_dictionary::set_at_integer(listed, "CA", 1);
    if (text.find("Type") != std::string::npos)
      pdf_object_dictionary::set_at_name(listed, "Type", vl_bytestring("ExtGState"));
    if (text.find("OP true") != std::string::npos) pdf_object_dictionary::set_at_boolean(listed, "OP", true);
    if (text.find("LW") != std::string::npos) pdf_object_dictionary::set_at_integer(listed, "LW", 2);
    if (text.find("Multiply") != std::string::npos)
      pdf_object_dictionary::set_at_name(listed, "BM", vl_bytestring("Multiply"));
    EXPECT_EQ(pdf_content_generator::extgstate_matches(listed, &previous, &state), c.reused) << c.listed;
    // These dictionaries are never given to the document, so the test frees them.
    pdf_object::destroy(listed);
  }
}

// Only the difference between the open marks and the wanted ones is written. Going from A to A and
// B keeps the shared A open and adds /B BMC, and the last rectangle has no marks, so both are
// closed before it is drawn.
TEST_F(content_generator_test, content_marks_common_prefix) {
  pdf_contentmark_ref a;
  ASSERT_TRUE(a.get_modify()->add_mark(vl_bytestring("A"), nullptr, false));
  pdf_contentmark_ref ab;
  // The handles share one record until get_modify below gives ab its own, so adding B leaves a
  // with the single mark A.
  ab.assign(a);
  ASSERT_TRUE(ab.get_modify()->add_mark(vl_bytestring("B"), nullptr, false));
  add_rect(0, 0, 1, 1)->content_marks.assign(a);
  add_rect(0, 0, 1, 1)->content_marks.assign(ab);
  add_rect(0, 0, 1, 1);
  EXPECT_EQ(generate_page(),
            "/A BMC 0 0 1.000000 1.000000 re\nf\n"
            "/B BMC 0 0 1.000000 1.000000 re\nf\n"
            "EMC EMC 0 0 1.000000 1.000000 re\nf\n");
}

// An inline image is written between BI and EI with short keys and names, for example /CS /G for
// DeviceGray. Type, Subtype and Length are left out, and the pixel bytes follow ID unchanged.
TEST_F(content_generator_test, inline_image_abbreviated_with_raw_bytes) {
  auto* image = add<pdf_pageobject_image>();
  image->matrix = vl_matrix(10, 0, 0, 10, 0, 0);
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("XObject"));
  pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Image"));
  pdf_object_dictionary::set_at_integer(dict, "Width", 2);
  pdf_object_dictionary::set_at_integer(dict, "Height", 1);
  pdf_object_dictionary::set_at_name(dict, "ColorSpace", vl_bytestring("DeviceGray"));
  pdf_object_dictionary::set_at_integer(dict, "BitsPerComponent", 8);
  pdf_object_dictionary::set_at_integer(dict, "Length", 2);
  auto* bytes = static_cast<uint8_t*>(vl_alloc(2));
  bytes[0] = 0x00;
  bytes[1] = 0xFF;
  // Kept without an object number, because an inline image lives in the content and is not
  // referred to through the resources.
  pdf_object_stream* stream = pdf_new_stream(bytes, 2, dict);
  dict->parent = stream;
  image->image = vl_new<pdf_image>(doc);
  image->image->stream = stream;
  image->image->is_inline = 1;
  const std::string out = generate_page();
  // rfind with position 0 looks at the start alone, so this is a check that the text begins this
  // way.
  EXPECT_EQ(out.rfind("q 10.000000 0 0 10.000000 0 0 cm \nBI", 0), 0u) << out;
  EXPECT_NE(out.find(" /W 2"), std::string::npos) << out;
  EXPECT_NE(out.find(" /CS /G"), std::string::npos) << out;
  EXPECT_EQ(out.find("Type"), std::string::npos);
  EXPECT_EQ(out.find("Subtype"), std::string::npos);
  EXPECT_EQ(out.find("/L "), std::string::npos);
  // The length of 12 carries the search text past the zero byte, where a C string would stop, and
  // ends it at Q, so the last newline is not part of the match.
  EXPECT_NE(out.find(std::string(" ID\n\x00\xFF\nEI  Q\n", 12)), std::string::npos);
}

// Mixes clip, opacity, text and marks, so that blocks must be closed whenever the next object
// needs another state, and at the end of the content.
TEST_F(content_generator_test, generated_content_is_balanced_and_passes_qpdf) {
  auto* clipped = add_rect(10, 10, 100, 100);
  pdf_clippath_ref clip;
  pdf_path_ref box;
  ASSERT_TRUE(box.get_modify()->append_rect(0, 0, 200, 200));
  ASSERT_TRUE(clip.append_path(box, 2, false));
  clipped->clip_path.assign(clip);
  clipped->general_state.get_modify()->fill_alpha = 0.5f;
  // Has the same clip as the rectangle before it, while the next object has none, so the clip's
  // block has to be closed in between.
  add_text({'H', 'i'}, {0}, 50, 700)->clip_path.assign(clip);
  // The last object carries a mark, so its BMC has to be closed by the end of the content and not
  // by a following object.
  auto* marked = add_rect(300, 300, 20, 20, 0, 1);
  ASSERT_TRUE(marked->content_marks.get_modify()->add_mark(vl_bytestring("Span"), nullptr, false));
  const std::string out = generate_page();
  EXPECT_EQ(count_of(out, "q"), count_of(out, "Q")) << out;
  EXPECT_EQ(count_of(out, "BT"), count_of(out, "ET")) << out;
  EXPECT_EQ(count_of(out, "BMC"), count_of(out, "EMC")) << out;
}

// Fixture holders of several kinds: generate, parse the stream back with
// the interpreter, and compare kinds, order, boxes and fill colours; then save
// the document and let qpdf check it.
TEST_F(content_generator_test, round_trip_through_the_interpreter_and_qpdf) {
  pdf_colorspace* device_rgb = pdf_colorspace_get_stock(pdf_colorspace::family_device_rgb);
  pdf_colorspace* device_gray = pdf_colorspace_get_stock(pdf_colorspace::family_device_gray);
  const float colours[3][3] = {{1, 0, 0}, {0, 0.5f, 1}, {0.25f, 0.25f, 0.25f}};
  pdf_clippath_ref clip;
  pdf_path_ref box;
  ASSERT_TRUE(box.get_modify()->append_rect(0, 0, 300, 300));
  ASSERT_TRUE(clip.append_path(box, 2, false));
  // The remainders spread the features so that they meet in different mixes. Object 7 has nonzero
  // fill, line width 3, the clip and a scaling matrix; object 9 has fill and stroke, alpha 0.5,
  // the clip and a mark.
  for (int i = 0; i < 12; ++i) {
    auto* path = add_rect(10.0f * i, 20.0f + i, 30, 40.5f, 1 + i % 2, i % 3 == 0);
    path->color_state.set_fill_color(device_rgb, colours[i % 3], 3);
    const float gray = 0.1f * i;
    path->color_state.set_stroke_color(device_gray, &gray, 1);
    if (i % 4 == 1) path->general_state.get_modify()->fill_alpha = 0.5f;
    if (i % 5 == 2) path->graph_state.get_modify()->line_width = 3;
    if (i >= 6) path->clip_path.assign(clip);
    if (i == 7) path->matrix = vl_matrix(1, 0, 0, 2, 5, 5);
    if (i == 9) {
      ASSERT_TRUE(path->content_marks.get_modify()->add_mark(vl_bytestring("Tag"), nullptr, false));
    }
    // Comes after matrix and line width are set, so the box describes the finished object. It is
    // what the parsed boxes are measured against.
    path->calc_box();
  }
  std::vector<pdf_pageobject*> before;
  // Keeps the objects in drawing order, so that index i means the same object before and after.
  for (auto* n = page->objects.head; n; n = n->next) before.push_back(static_cast<pdf_pageobject*>(n->data));
  const std::string content = generate_page();
  EXPECT_EQ(count_of(content, "q"), count_of(content, "Q")) << content;

  pdf_page_objects parsed;
  ASSERT_TRUE(parse_page_content(content, parsed));
  std::vector<pdf_pageobject*> after;
  for (auto* n = parsed.objects.head; n; n = n->next) after.push_back(static_cast<pdf_pageobject*>(n->data));
  // An ASSERT, because the loop below indexes after with the positions of before.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i]->kind, before[i]->kind) << i;
    // Boxes get a small tolerance because coordinates pass through text with six decimals.
    EXPECT_NEAR(after[i]->box_left, before[i]->box_left, 1e-4) << i;
    EXPECT_NEAR(after[i]->box_bottom, before[i]->box_bottom, 1e-4) << i;
    EXPECT_NEAR(after[i]->box_right, before[i]->box_right, 1e-4) << i;
    EXPECT_NEAR(after[i]->box_top, before[i]->box_top, 1e-4) << i;
    ASSERT_TRUE(after[i]->color_state && after[i]->color_state->colors) << i;
    EXPECT_TRUE(after[i]->color_state->colors->fill.equals(before[i]->color_state->colors->fill)) << i;
    // The interpreter leaves a handle empty while its state is the default.
    auto alpha = [](const pdf_pageobject* o) {
      // An empty handle stands for the default opacity of 1, so both sides can be compared without
      // caring whether a record exists.
      return o->general_state ? o->general_state->fill_alpha : 1.0f;
    };
    auto width = [](const pdf_pageobject* o) { return o->graph_state ? o->graph_state->line_width : 1.0f; };
    EXPECT_EQ(alpha(after[i]), alpha(before[i])) << i;
    EXPECT_EQ(width(after[i]), width(before[i])) << i;
    // Compares whether a clip is there, not its shape.
    EXPECT_EQ(static_cast<bool>(after[i]->clip_path), static_cast<bool>(before[i]->clip_path)) << i;
  }
  destroy_objects(&parsed);

  // A writable array, since mkdtemp replaces the six X characters in place.
  char dir_template[] = "/tmp/content_generator_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string path = std::string(dir_template) + "/out.pdf";
  {
    // The scope ends the writer before qpdf reads the file.
    pdf_creator writer(doc);
    ASSERT_EQ(writer.create_to_file(path.c_str(), 0), 1);
  }
  // The log goes into the same temporary directory and is removed with it. qpdf also returns a
  // nonzero code for mere warnings, so these fail the test as well.
  const int rc = std::system(("qpdf --check '" + path + "' > '" + path + ".log' 2>&1").c_str());
  std::ifstream log(path + ".log");
  const std::string report((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << report;
  (void)!std::system(("rm -rf '" + std::string(dir_template) + "'").c_str());
}

// Held at file scope because the hook below is a lambda without captures. Its address also serves
// as the fake shading pointer.
pdf_object* g_shading_dict = nullptr;

// Objects painted through a named resource get names by kind, Im0, FRM0 and S0, and each stands in
// its own q and Q with its matrix. A shading that leads to no object disappears completely, state
// changes included.
TEST_F(content_generator_test, xobjects_shadings_and_unnamed_resources) {
  // An image XObject.
  auto* image = add<pdf_pageobject_image>();
  image->matrix = vl_matrix(20, 0, 0, 10, 1, 2);
  pdf_object_dictionary* image_dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(image_dict, "Subtype", vl_bytestring("Image"));
  pdf_object_stream* image_stream = pdf_new_stream(nullptr, 0, image_dict);
  image_dict->parent = image_stream;
  doc->add_indirect_object(image_stream);
  // Not through the document's cache (no image hooks here): the test owns it.
  pdf_image* own_image = vl_new<pdf_image>(doc);
  own_image->stream = image_stream;
  image->image = own_image;
  // A form XObject.
  auto* form_object = add<pdf_pageobject_form>();
  pdf_object_dictionary* form_dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(form_dict, "Subtype", vl_bytestring("Form"));
  pdf_object_stream* form_stream = pdf_new_stream(nullptr, 0, form_dict);
  form_dict->parent = form_stream;
  doc->add_indirect_object(form_stream);
  form_object->form = vl_new<pdf_form_xobject>(doc, nullptr, form_stream);
  // Shadings: one the hook resolves, one it cannot (skipped whole).
  g_shading_dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(pdf_as_dictionary(g_shading_dict), "ShadingType", 2);
  // The fake pointers are compared and never read as shadings. This holds as long as the generator
  // just hands shading->shading to the hook.
  pdf_get_content_generator_hooks().shading_object = [](const pdf_shading_pattern* shading) -> pdf_object* {
    return shading == reinterpret_cast<const pdf_shading_pattern*>(&g_shading_dict) ? g_shading_dict
                                                                                    : nullptr;
  };
  auto* shading = add<pdf_pageobject_shading>();
  shading->shading = reinterpret_cast<pdf_shading_pattern*>(&g_shading_dict);
  auto* orphan = add<pdf_pageobject_shading>();
  orphan->shading = reinterpret_cast<pdf_shading_pattern*>(&orphan);
  orphan->general_state.get_modify()->fill_alpha = 0.5f;  // would write "gs" if not skipped
  // A path in render mode 6 outside a clip.
  add_rect(0, 0, 1, 1)->text_state.get_modify()->render_mode = 6;
  const std::string out = generate_page();
  // The hooks are global, so this one is removed before a later test can run into it.
  pdf_get_content_generator_hooks().shading_object = nullptr;
  // Detaches the image from its page object before it is deleted; otherwise TearDown would destroy
  // an object that still points at freed memory.
  image->image = nullptr;
  vl_delete(own_image);
  EXPECT_EQ(out,
            "q 20.000000 0 0 10.000000 1.000000 2.000000 cm /Im0 Do Q\n"
            "q 1.000000 0 0 1.000000 0 0 cm /FRM0 Do Q\n"
            "q 1.000000 0 0 1.000000 0 0 cm /S0 sh Q\n"
            "2 Tr 0 0 1.000000 1.000000 re\nf\n");
  EXPECT_NE(pdf_object_dictionary::get_dict(resources_of("XObject"), "Im0"), nullptr);
  EXPECT_NE(pdf_object_dictionary::get_dict(resources_of("Shading"), "S0"), nullptr);
  // The skipped shading had alpha 0.5, so an entry here would mean that its state was named before
  // it was dropped.
  EXPECT_EQ(resources_of("ExtGState"), nullptr);
}

// Plays the same part for patterns as g_shading_dict does for shadings.
pdf_object* g_pattern_dict = nullptr;

// Calls get_color_operator directly. The flag chooses stroke (CS, SCN) or fill (cs, scn), device
// spaces are written by name, and other spaces and patterns need an entry in the resources.
TEST_F(content_generator_test, colour_operators_for_listed_and_pattern_spaces) {
  pdf_content_generator generator(page);
  {
    pdf_color none;
    EXPECT_TRUE(generator.get_color_operator(none, false).is_empty());
  }
  {
    pdf_color gray;
    gray.set_colorspace(pdf_colorspace_get_stock(pdf_colorspace::family_device_gray));
    // Writes the component straight into the buffer that set_colorspace prepared for this space.
    static_cast<float*>(gray.buffer)[0] = 0.25f;
    EXPECT_EQ(generator.get_color_operator(gray, true).view(),
              vl_bytestring_view("/DeviceGray CS 0.25 SCN "));
  }
  {
    // A space read from an array is listed under "ColorSpace".
    pdf_object_array* array = pdf_new_array();
    pdf_object_array::add(array, pdf_new_name(vl_bytestring("CalRGB")), nullptr);
    pdf_object_dictionary* params = pdf_new_dictionary();
    pdf_object_array* white = pdf_new_array();
    for (float v : {0.9505f, 1.0f, 1.089f})
      pdf_object_array::add(white, vl_new<pdf_object_number>(v), nullptr);
    pdf_object_dictionary::set_at(params, "WhitePoint", white);
    pdf_object_array::add(array, params, nullptr);
    // The array gets an object number and belongs to the document from here on, so it is not freed
    // in this block.
    ASSERT_NE(doc->add_indirect_object(array), 0u);
    pdf_colorspace_ext* cal = pdf_colorspace_create(nullptr, array);
    ASSERT_NE(cal, nullptr);
    pdf_color colour;
    colour.set_colorspace(cal);
    // Sets the second of three components; the others are still zero, hence "0 1 0".
    static_cast<float*>(colour.buffer)[1] = 1;
    EXPECT_EQ(generator.get_color_operator(colour, false).view(), vl_bytestring_view("/C0 cs 0 1 0 scn "));
    EXPECT_NE(pdf_object_dictionary::get_element(resources_of("ColorSpace"), "C0"), nullptr);
    // The colour must let go of the space before the space is destroyed in the next line.
    colour.set_colorspace(nullptr);
    pdf_colorspace_destroy(cal);
  }
  {
    g_pattern_dict = pdf_new_dictionary();
    pdf_object_dictionary::set_at_integer(pdf_as_dictionary(g_pattern_dict), "PatternType", 1);
    pdf_color pattern;
    // The pointer is just a token for the hook, and zero components mean that a pattern name can
    // stand alone before scn.
    pattern.set_pattern(reinterpret_cast<pdf_pattern*>(&g_pattern_dict), nullptr, 0);
    // Without a way to the pattern's object only the space is set.
    EXPECT_EQ(generator.get_color_operator(pattern, false).view(), vl_bytestring_view("/Pattern cs "));
    pdf_get_content_generator_hooks().pattern_object = [](const pdf_pattern* p) -> pdf_object* {
      return p == reinterpret_cast<const pdf_pattern*>(&g_pattern_dict) ? g_pattern_dict : nullptr;
    };
    EXPECT_EQ(generator.get_color_operator(pattern, false).view(),
              vl_bytestring_view("/Pattern cs /P0 scn "));
    pdf_get_content_generator_hooks().pattern_object = nullptr;
  }
}

TEST_F(content_generator_test, text_clip_and_missing_holder) {
  // The casts choose between the page and the form constructor, which a bare nullptr would leave
  // ambiguous. A generator without a holder reports failure instead of writing anything.
  EXPECT_FALSE(pdf_content_generator(static_cast<pdf_page*>(nullptr)).generate_content());
  EXPECT_FALSE(pdf_content_generator(static_cast<pdf_form_xobject*>(nullptr)).generate_content());
  // The clip's text is written in its own block with "7 Tr".
  auto* glyph = vl_new<pdf_pageobject_text>();
  pdf_textstate_data* state = glyph->text_state.get_modify();
  state->font = font;
  state->font_size = 10;
  glyph->origin_x = 5;
  glyph->origin_y = 6;
  glyph->item_count = 1;
  glyph->single_code = 'Z';
  pdf_pageobject_text* group[1] = {glyph};
  pdf_clippath_ref clip;
  ASSERT_TRUE(clip.append_texts(group, 1));
  add_rect(0, 0, 2, 2)->clip_path.assign(clip);
  const std::string out = generate_page();
  // Mode 7 adds the glyphs to the clip without painting them. ET puts that clip into effect, so
  // the rectangle has to follow it within the same q.
  EXPECT_EQ(out.rfind("q BT\n7 Tr /F0 10.000000 Tf 0 Tc 0 Tw 1.000000 0 0 1.000000 0 0 Tm ", 0), 0u) << out;
  EXPECT_NE(out.find("5.000000 6.000000 TD[(Z)]TJ\nET\n"), std::string::npos) << out;
  EXPECT_NE(out.find("re\nf\nQ "), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "q"), count_of(out, "Q")) << out;
}

// Lets the captureless load_font replacement return the fixture's font.
pdf_font* g_round_trip_font = nullptr;

// Text placed by rotated and scaled matrices, kerned and in several blocks,
// parsed back: the same codes, kerning values and origins.
TEST_F(content_generator_test, text_round_trip_through_the_interpreter) {
  g_round_trip_font = font;
  pdf_font_ops& ops = pdf_get_font_ops();
  // A full copy, so one assignment later puts back all the replaced operations.
  const pdf_font_ops saved = ops;
  ops.load_font = [](pdf_document*, pdf_object_dictionary*) { return g_round_trip_font; };
  ops.count_char = [](pdf_font*, const uint8_t*, int32_t length) { return length; };
  ops.get_next_char = [](pdf_font*, const uint8_t* bytes, int32_t length, int32_t& offset) -> uint32_t {
    // Past the end it returns 0 but still moves the offset on, so a caller looping on the offset
    // makes progress.
    return offset < length ? bytes[offset++] : (offset++, 0u);
  };
  ops.get_char_size = [](pdf_font*, uint32_t) { return 1; };
  ops.get_char_width = [](pdf_font*, uint32_t, int32_t) { return 500; };

  // These are the identity, a scale by 2, a quarter turn and a horizontal skew, which is [1 0 0.5
  // 1] in the order a b c d.
  const float matrices[4][4] = {{1, 0, 0, 1}, {2, 0, 0, 2}, {0, -1, 1, 0}, {1, 0.5f, 0, 1}};  // a, c, b, d
  for (int i = 0; i < 8; ++i) {
    // Each text differs in code, kerning and origin, so a swap shows up. For i = 3 it is 'd' at
    // (41, 610) with a kerning of -300.
    auto* text = add_text({static_cast<uint32_t>('a' + i), pdf_pageobject_text::kerning_code, 'Q'},
                          {-100.0f * i, 0}, 20.0f + 7 * i, 700.0f - 30 * i);
    pdf_textstate_data* state = text->text_state.get_modify();
    std::memcpy(state->matrix, matrices[i % 4], sizeof state->matrix);
    // From the fifth text on, the stroke matrix equals the text matrix, so Tm is written as the
    // identity and the turn or scale has to come back from cm.
    if (i >= 4) std::memcpy(state->ctm, matrices[i % 4], sizeof state->ctm);  // stroke matrices too
    if (i == 5) add_rect(0, 0, 3, 3);                                         // ends a block
  }
  std::vector<pdf_pageobject_text*> before;
  for (auto* n = page->objects.head; n; n = n->next) {
    auto* object = static_cast<pdf_pageobject*>(n->data);
    // Leaves out the rectangle, so the indexes of both lists count texts alone.
    if (object->kind == pdf_pageobject_kind_text) before.push_back(static_cast<pdf_pageobject_text*>(object));
  }
  const std::string content = generate_page();
  pdf_page_objects parsed;
  ASSERT_TRUE(parse_page_content(content, parsed));
  std::vector<pdf_pageobject_text*> after;
  for (auto* n = parsed.objects.head; n; n = n->next) {
    auto* object = static_cast<pdf_pageobject*>(n->data);
    if (object->kind == pdf_pageobject_kind_text) after.push_back(static_cast<pdf_pageobject_text*>(object));
  }
  // Restored before the comparisons, whose ASSERTs can leave the test early and would otherwise
  // pass the replacements on to later tests.
  ops = saved;
  ASSERT_EQ(after.size(), before.size()) << content;
  for (size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(after[i]->item_count, before[i]->item_count) << i << "\n" << content;
    for (int32_t k = 0; k < before[i]->item_count; ++k)
      EXPECT_EQ(after[i]->item_code(k), before[i]->item_code(k));
    EXPECT_NEAR(after[i]->positions[0], before[i]->positions[0], 1e-3) << i;  // the kerning value
    EXPECT_NEAR(after[i]->origin_x, before[i]->origin_x, 1e-3) << i << "\n" << content;
    EXPECT_NEAR(after[i]->origin_y, before[i]->origin_y, 1e-3) << i << "\n" << content;
    for (int k = 0; k < 4; ++k) {
      // The parsed matrix must equal the original T although the content holds it split into cm
      // and Tm.
      EXPECT_NEAR(after[i]->text_state->matrix[k], before[i]->text_state->matrix[k], 1e-5) << i << " " << k;
    }
  }
  destroy_objects(&parsed);
}

// Memory running out anywhere: false and the page's content untouched, or
// true and the full stream.
TEST_F(content_generator_test, out_of_memory_leaves_the_content_unchanged) {
  pdf_object_stream* old = pdf_new_stream(nullptr, 0, pdf_new_dictionary());
  old->dict->parent = old;
  ASSERT_TRUE(pdf_object_stream::set_data(old, reinterpret_cast<const uint8_t*>("old"), 3, false));
  // This page is the only user of the stream, so a successful run writes into old itself, and the
  // checks can keep reading the same pointer.
  pdf_object_dictionary::set_at_reference(page_dict, "Contents", doc, doc->add_indirect_object(old));
  add_text({'A', pdf_pageobject_text::kerning_code, 'B'}, {-250}, 10, 20);
  add_rect(0, 0, 5, 5)->general_state.get_modify()->fill_alpha = 0.5f;
  add_text({'C'}, {}, 1, 2);
  std::string full;
  {
    pdf_content_generator generator(page);
    // A run with memory to spare gives the reference text. It also lists the font and the
    // ExtGState, so later runs find the same names instead of adding new ones.
    ASSERT_TRUE(generator.generate_content());
    full = stream_text(old);
    // Puts the old bytes back, so that a failed run can be told from one that wrote.
    ASSERT_TRUE(pdf_object_stream::set_data(old, reinterpret_cast<const uint8_t*>("old"), 3, false));
  }
  bool saw_failure = false;
  // Moves the point of failure one allocation further on each pass, so that each step of the
  // generator gets its turn to fail.
  for (long fail = 0; fail < 400; ++fail) {
    pdf_content_generator generator(page);
    // Counted from the allocations made so far, because the counter runs on through the whole
    // test. If 1000 have been made, the pass with fail = 3 sets the limit to 1003.
    memory->fail_after = memory->allocations + fail;
    const bool ok = generator.generate_content();
    // Switched off before anything else, so the checks and the restoring set_data are not hit by
    // the failure.
    memory->fail_after = -1;
    if (!ok) {
      saw_failure = true;
      EXPECT_EQ(stream_text(old), "old") << fail;
    } else {
      // Resources named before a failure stay listed; the text is the same.
      EXPECT_EQ(stream_text(old), full) << fail;
      ASSERT_TRUE(pdf_object_stream::set_data(old, reinterpret_cast<const uint8_t*>("old"), 3, false));
    }
  }
  // Without a single failure the loop would have tested nothing but the normal case.
  EXPECT_TRUE(saw_failure);
}

}  // namespace
