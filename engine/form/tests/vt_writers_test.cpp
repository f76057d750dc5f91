// Operator writers of generated widget appearances: text operators of laid
// out variable text, borders by style, default-appearance colours, colour
// arrays, the font map and provider, and shared appearance streams.
#include <gtest/gtest.h>

#include <string>

#include "engine/font/pdf_font.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_vt_fontmap.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/form/vl_engine.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

using namespace formtest;

namespace {

// The fixture starts the engine before each test and shuts it down afterwards. A failed startup is
// fatal in SetUp, so gtest skips the test body.
class vt_writers_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vl_engine_startup()); }
  void TearDown() override { vl_engine_shutdown(); }
};

// Index 0 is a standard font under a given name; nothing else.
class one_font_map final : public pdfi_vt_fontmapper {
 public:
  // The standard font is created in the constructor, so a map can only be built while the engine
  // is running. The alias is kept as a bare pointer, which is enough for the string literals the
  // tests pass.
  one_font_map(const char* base, const char* alias) : font(pdf_font::create_standard_font(base)), name(alias) {}
  pdf_font* get_font(int32_t index) override { return index == 0 ? font : nullptr; }
  // Any index but 0 overwrites the output with an empty string, so an alias from an earlier call
  // can't linger in it.
  void get_font_alias(vl_bytestring& out, int32_t index) override {
    out = index == 0 ? vl_bytestring(vl_bytestring_view(name)) : vl_bytestring();
  }
  pdf_font* font;
  const char* name;
};

// Every char 500/1000 wide, ascent 750, descent -250: whole numbers at 12.
class round_provider final : public pdfi_vt_provider {
 public:
  // Widths are in thousandths of the font size: at 12 a char advances 500 * 12 / 1000 = 6. Another
  // index, including -1 for no font, measures 0.
  int32_t get_char_width(int32_t font_index, char32_t, int32_t) override { return font_index == 0 ? 500 : 0; }
  int32_t get_type_ascent(int32_t font_index) override { return font_index == 0 ? 750 : 0; }
  int32_t get_type_descent(int32_t font_index) override { return font_index == 0 ? -250 : 0; }
  // The same font is named for each char, so layouts with this provider never switch fonts.
  int32_t get_word_font_index(char32_t, int32_t, int32_t) override { return 0; }
  bool is_latin_word_char(char16_t) override { return true; }
  int32_t get_default_font_index() override { return 0; }
};

// Sets up the layout and arranges the text. Options such as multiline, char_array and
// substitute_char must be set by the caller before this call, since the arranging happens here.
// The ASSERT leaves only this helper on failure; the calling test goes on.
void lay_out(pdf_vt& vt, pdfi_vt_provider* provider, const vl_float_rect& plate, const char16_t* text) {
  vt.provider = provider;
  vt.plate = plate;
  vt.font_size = 12;
  ASSERT_TRUE(vt.initialize());
  vt.set_text(text);
  (void)vt.rearrange_all();
}

// Counts occurrences by restarting the search one character after each hit, so overlapping ones
// count too.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(vt_writers_test, one_line_gives_position_font_and_one_string) {
  one_font_map map("Helvetica", "F1");
  round_provider provider;
  pdf_vt vt;
  // Baseline at top - 9 = 10, first char at the plate's left edge 2.
  lay_out(vt, &provider, vl_float_rect(2, 200, 0, 19), u"ab");
  EXPECT_EQ(bytes(pdf_generate_vt_text_stream(&map, vt.get_iterator(), {0, 0}, true, 0)),
            "2.000000 10.000000 Td\n/F1 12.000000 Tf\n(ab) Tj\n");
  // The offset moves the start; a second line is positioned relative to the first.
  pdf_vt two;
  // Without this flag before lay_out the carriage return in the text would not be tested as a line
  // break.
  two.multiline = true;
  lay_out(two, &provider, vl_float_rect(0, 200, 0, 40), u"a\rb");
  // The first baseline is 40 - 9 = 31, and the offset of -1 makes it 30. The second Td is relative
  // to the first, so it holds only the line height of 12 and not the offset. Tf is written once
  // because both lines use the same font.
  EXPECT_EQ(bytes(pdf_generate_vt_text_stream(&map, two.get_iterator(), {0, -1}, true, 0)),
            "0 30.000000 Td\n/F1 12.000000 Tf\n(a) Tj\n0 -12.000000 Td\n(b) Tj\n");
  // A null iterator is accepted and gives an empty stream.
  EXPECT_EQ(bytes(pdf_generate_vt_text_stream(&map, nullptr, {0, 0}, true, 0)), "");
}

TEST_F(vt_writers_test, comb_cells_position_every_character) {
  one_font_map map("Helvetica", "F1");
  round_provider provider;
  pdf_vt vt;
  // Five cells share the 100-wide plate, so a cell is 20 wide however many characters the value
  // has.
  vt.char_array = 5;
  lay_out(vt, &provider, vl_float_rect(0, 100, 0, 20), u"abc");
  // The false argument asks for a position per character; the tests that pass true get the
  // characters of a line in one string.
  const std::string ops = bytes(pdf_generate_vt_text_stream(&map, vt.get_iterator(), {0, 0}, false, 0));
  // Three characters give three Td operators: the two empty cells at the end write nothing. The
  // font is still selected only once.
  EXPECT_EQ(count_of(ops, " Td\n"), 3u) << ops;
  EXPECT_EQ(count_of(ops, " Tf\n"), 1u) << ops;
  EXPECT_NE(ops.find("(a) Tj\n"), std::string::npos);
  EXPECT_NE(ops.find("20.000000 0 Td\n(b) Tj\n"), std::string::npos) << ops;  // cells of 100 / 5
}

// A character no face shows is not dropped: it is the font's missing glyph
// (code 0) with that glyph's width, so the text around it keeps its place.
TEST_F(vt_writers_test, unencodable_char_is_the_fonts_missing_glyph) {
  pdf_font* helvetica = pdf_font::create_standard_font("Helvetica");
  ASSERT_NE(helvetica, nullptr);
  // The map works here with neither a document nor resources, only with its default font and that
  // font's alias.
  pdf_vt_fontmap map(nullptr, nullptr, helvetica, vl_bytestring(vl_bytestring_view("F1")));
  pdf_vt_provider provider(&map);
  // The provider answers -1 when no font has the character, and the width for index -1 is 0. The
  // layout must therefore handle such a character itself, which the operators checked below show.
  EXPECT_EQ(provider.get_word_font_index(u'\u4E2D', 0, 0), -1);
  EXPECT_EQ(provider.get_char_width(-1, u'\u4E2D', 0), 0);
  EXPECT_EQ(provider.get_word_font_index(u'a', 0, 0), 0);
  EXPECT_GT(provider.get_char_width(0, u'a', 0), 0);
  pdf_vt with, without;
  lay_out(with, &provider, vl_float_rect(0, 300, 0, 20), u"a\u4E2Db");
  lay_out(without, &provider, vl_float_rect(0, 300, 0, 20), u"ab");
  // Greater or equal, not strictly greater, because a font's missing glyph may have no width.
  EXPECT_GE(with.get_content_rect().right - with.get_content_rect().left,
            without.get_content_rect().right - without.get_content_rect().left);
  const std::string ops = bytes(pdf_generate_vt_text_stream(&map, with.get_iterator(), {0, 0}, true, 0));
  // The missing glyph comes from the same font as its neighbours, so no second font selection may
  // split the text.
  EXPECT_EQ(count_of(ops, " Tf\n"), 1u) << ops;
  const size_t a = ops.find("(a"), b = ops.find("b) Tj");
  ASSERT_NE(a, std::string::npos) << ops;
  ASSERT_NE(b, std::string::npos) << ops;
  // Skipping the two characters of "(a" leaves exactly what was written between the two letters.
  const std::string between = ops.substr(a + 2, b - a - 2);
  // Code 0 may appear as a raw byte or as an octal escape. The raw form needs the counted string
  // constructor, since a plain literal would end at the zero byte.
  EXPECT_TRUE(between == std::string(1, '\0') || between == "\\000" || between == "\\0") << between;
}

TEST_F(vt_writers_test, word_bytes_by_font_kind_and_substitute) {
  one_font_map helvetica("Helvetica", "F1");
  one_font_map dingbats("ZapfDingbats", "ZaDb");
  one_font_map symbol("Symbol", "Sy");
  // A row is one lookup: map, font index, character, substitute and the expected bytes.
  struct row {
    pdfi_vt_fontmapper* map;
    int32_t index;
    char16_t ch;
    char16_t substitute;
    // A std::string and not a char pointer, because the missing glyph's expected code is a zero
    // byte that would end a C string.
    std::string bytes;
  } rows[] = {
      {&helvetica, 0, u'A', 0, "A"},
      {&helvetica, 0, u'\u20AC', 0, "\x80"},  // WinAnsi code of the euro sign
      {&helvetica, 0, u'\u4E2D', 0, std::string(1, '\0')},  // the missing glyph
      {&helvetica, 1, u'A', 0, ""},
      {&helvetica, 0, u'A', u'*', "*"},
      {nullptr, 0, u'A', u'*', "*"},
      {&dingbats, 0, u'\u2714', 0, "\x14"},
      {&symbol, 0, u'\u03B1', 0, "\xB1"},
  };
  // A substitute other than 0 replaces the character, even when there is no map. An index without
  // a font gives no bytes. For the two symbol fonts the expected byte is the low byte of the
  // character: 0x2714 gives 0x14 and 0x03B1 gives 0xB1.
  for (const row& r : rows) {
    EXPECT_EQ(bytes(pdf_vt_get_word_string(r.map, r.index, r.ch, r.substitute)), r.bytes) << int(r.ch);
  }
}

TEST_F(vt_writers_test, password_shows_and_measures_asterisks) {
  pdf_font* helvetica = pdf_font::create_standard_font("Helvetica");
  ASSERT_NE(helvetica, nullptr);
  pdf_vt_fontmap map(nullptr, nullptr, helvetica, vl_bytestring(vl_bytestring_view("F1")));
  pdf_vt_provider provider(&map);
  pdf_vt vt;
  // The substitute has to be known before the layout, which measures it in place of the real
  // characters. The writer does not take it from the layout and gets it again as its last
  // argument.
  vt.substitute_char = u'*';
  lay_out(vt, &provider, vl_float_rect(0, 300, 0, 20), u"Wi\u4E2D");
  const std::string ops = bytes(pdf_generate_vt_text_stream(&map, vt.get_iterator(), {0, 0}, true, u'*'));
  EXPECT_NE(ops.find("(***) Tj\n"), std::string::npos) << ops;
  // One opening bracket means the asterisks form a single string, although the third character is
  // one the font lacks.
  EXPECT_EQ(count_of(ops, "("), 1u);
  const float star = provider.get_char_width(0, u'*', 0) * 12 / 1000.0f;
  // The width must be that of three asterisks at size 12. Real widths showing through would
  // differ, as "W" and "i" are not as wide as "*".
  EXPECT_NEAR(vt.get_content_rect().right - vt.get_content_rect().left, 3 * star, 0.001);
}

TEST_F(vt_writers_test, border_operators_by_style) {
  // The rectangle's arguments are left, right, bottom, top: 100 wide and 20 high from the origin.
  const vl_float_rect r(0, 100, 0, 20);
  const CPDW_Color none;
  const CPDW_Color black(CPDW_Color::kind_gray, 0);
  const CPDW_Color red(CPDW_Color::kind_rgb, 1, 0, 0);
  const CPDW_Color white(CPDW_Color::kind_gray, 1);
  const CPDW_Color gray(CPDW_Color::kind_gray, 0.5f);
  // Dash, gap and phase, written as "[3 0] 0 d".
  const int32_t dash[3] = {3, 0, 0};
  // With a width of 2 the bevel is 1 thick: its outer edge runs at 1 and its inner edge at 2. This
  // polygon covers the left and top sides in the first bevel colour, white.
  const std::string bevel_lt =
      "1.000000 g\n1.000000 1.000000 m\n1.000000 19.000000 l\n99.000000 19.000000 l\n98.000000 18.000000 l\n"
      "2.000000 18.000000 l\n2.000000 2.000000 l f\n";
  // The matching polygon for the right and bottom sides, in the second bevel colour.
  const std::string bevel_rb =
      "0.500000 g\n99.000000 19.000000 m\n99.000000 1.000000 l\n1.000000 1.000000 l\n2.000000 2.000000 l\n"
      "98.000000 2.000000 l\n98.000000 18.000000 l f\n";
  struct row {
    // A width of zero or less writes nothing, whatever the style.
    float width;
    // Without a border colour the solid and underline rows are empty, but the beveled one keeps
    // its two polygons and loses only the frame.
    CPDW_Color border;
    // A plain integer, so that a value outside the known styles, here 9, can be tried; it draws
    // like a solid border.
    int32_t style;
    std::string text;
  } rows[] = {
      {0, black, pdf_border_solid, ""},
      {-1, black, pdf_border_beveled, ""},
      {2, black, pdf_border_solid,
       "0 g\n0 0 100.000000 20.000000 re\n2.000000 2.000000 96.000000 16.000000 re\nf*\n"},
      {2, black, 9, "0 g\n0 0 100.000000 20.000000 re\n2.000000 2.000000 96.000000 16.000000 re\nf*\n"},
      {2, none, pdf_border_solid, ""},
      {1, red, pdf_border_dashed,
       "1.000000 0 0 RG\n1.000000 w [3 0] 0 d\n0.500000 0.500000 m\n0.500000 19.500000 l\n"
       "99.500000 19.500000 l\n99.500000 0.500000 l\n0.500000 0.500000 l S\n"},
      {2, black, pdf_border_beveled,
       bevel_lt + bevel_rb + "0 g\n0 0 100.000000 20.000000 re\n1.000000 1.000000 98.000000 18.000000 re f*\n"},
      {2, none, pdf_border_beveled, bevel_lt + bevel_rb},
      {2, black, pdf_border_underline, "0 G\n2.000000 w\n0 1.000000 m\n100.000000 1.000000 l S\n"},
      {2, none, pdf_border_underline, ""},
  };
  // A solid border is the area between two rectangles filled by the even-odd rule: 100 by 20
  // outside, 96 by 16 inside for width 2. Dashed and underline borders are stroked instead, so
  // their lines lie half a width in: at 0.5 for width 1 and at 1 for width 2.
  for (const row& x : rows) {
    EXPECT_EQ(bytes(pdf_generate_border_stream(r, x.width, x.border, white, gray, x.style, dash)), x.text)
        << "style " << x.style << " width " << x.width;
  }
  // Inset uses the colours it is given for its two bevels.
  const std::string inset = bytes(pdf_generate_border_stream(r, 2, none, gray, CPDW_Color(CPDW_Color::kind_gray, 0.75f),
                                                             pdf_border_inset, dash));
  // rfind with position 0 matches only at the start, so the first bevel must open the stream.
  EXPECT_EQ(inset.rfind("0.500000 g\n", 0), 0u);
  EXPECT_NE(inset.find("0.750000 g\n99.000000 19.000000 m\n"), std::string::npos);
}

TEST_F(vt_writers_test, default_appearance_colours) {
  struct row {
    const char* da;
    CPDW_Color color;
  } rows[] = {
      {"0 0 1 rg /F1 12 Tf", CPDW_Color(CPDW_Color::kind_rgb, 0, 0, 1)},
      {"/F1 12 Tf 0.25 0.5 0.75 rg", CPDW_Color(CPDW_Color::kind_rgb, 0.25f, 0.5f, 0.75f)},
      {"/Helv 0 Tf 0.5 g", CPDW_Color(CPDW_Color::kind_gray, 0.5f)},
      {"0 0 0 1 k /F1 9 Tf", CPDW_Color(CPDW_Color::kind_cmyk, 0, 0, 0, 1)},
      {"/F1 12 Tf", CPDW_Color()},
      {"", CPDW_Color()},
      {"1 rg /F1 12 Tf", CPDW_Color()},
  };
  // The colour is found before or after the font operator. "1 rg" has one operand where three are
  // needed, so it yields no colour instead of a partly filled one.
  for (const row& r : rows) EXPECT_EQ(pdf_da_get_color(r.da), r.color) << r.da;
}

TEST_F(vt_writers_test, colour_arrays_by_count) {
  struct row {
    std::vector<float> numbers;
    CPDW_Color color;
  } rows[] = {
      {{}, CPDW_Color()},
      {{0.5f}, CPDW_Color(CPDW_Color::kind_gray, 0.5f)},
      {{1, 0}, CPDW_Color()},
      {{1, 0, 0.5f}, CPDW_Color(CPDW_Color::kind_rgb, 1, 0, 0.5f)},
      {{0, 0.1f, 0.2f, 0.3f}, CPDW_Color(CPDW_Color::kind_cmyk, 0, 0.1f, 0.2f, 0.3f)},
      {{1, 1, 1, 1, 1}, CPDW_Color()},
  };
  // The number of elements picks the colour kind: 1 gray, 3 RGB, 4 CMYK. Other counts, including
  // 0, 2 and 5, mean no colour.
  for (const row& r : rows) {
    pdf_object_array* a = pdf_new_array();
    for (float n : r.numbers) (void)pdf_object_array::add_number(a, n);
    EXPECT_EQ(pdf_color_from_array(a), r.color) << r.numbers.size();
    // The array never joins a document, so the test has to free it.
    pdf_object::destroy(a);
  }
  EXPECT_EQ(pdf_color_from_array(nullptr), CPDW_Color());
  pdf_object_array* mixed = pdf_new_array();
  (void)pdf_object_array::add_name(mixed, vl_bytestring(vl_bytestring_view("x")));
  // The kind follows from the count alone. An element that is not a number reads as 0, so one name
  // gives gray 0.
  EXPECT_EQ(pdf_color_from_array(mixed), CPDW_Color(CPDW_Color::kind_gray, 0));
  pdf_object::destroy(mixed);
}

TEST_F(vt_writers_test, shared_streams_are_found_and_cyclic_ap_ends) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary* a = m.text_field(nullptr, "a");
  pdf_object_dictionary* b = m.text_field(nullptr, "b");
  pdf_object_stream* shared = pdf_new_stream(nullptr, 0, pdf_new_dictionary());
  // The dictionary was made apart from the stream, so its parent link is set by hand.
  shared->dict->parent = shared;
  (void)m.doc.add_indirect_object(shared);
  pdf_object_stream* own = pdf_new_stream(nullptr, 0, pdf_new_dictionary());
  own->dict->parent = own;
  (void)m.doc.add_indirect_object(own);
  // a: "N" refers to the shared stream; b: a state dictionary with it and
  // its own stream, and an indirect "D" that refers back to itself.
  pdf_object_dictionary* ap_a = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(ap_a, "N", &m.doc, shared->objnum);
  (void)pdf_object_dictionary::set_at(a, "AP", ap_a);
  pdf_object_dictionary* ap_b = pdf_new_dictionary();
  pdf_object_dictionary* states = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(states, "On", &m.doc, shared->objnum);
  (void)pdf_object_dictionary::set_at_reference(states, "Off", &m.doc, own->objnum);
  (void)pdf_object_dictionary::set_at(ap_b, "N", states);
  // The dictionary is made indirect first, because the reference to itself needs its object
  // number.
  pdf_object_dictionary* loop = pdf_new_dictionary();
  (void)m.doc.add_indirect_object(loop);
  (void)pdf_object_dictionary::set_at_reference(loop, "Self", &m.doc, loop->objnum);
  (void)pdf_object_dictionary::set_at_reference(ap_b, "D", &m.doc, loop->objnum);
  (void)pdf_object_dictionary::set_at(b, "AP", ap_b);

  pdf_interform form(&m.doc);
  // The two uses are of different shape, one directly as "N" and one as a state inside "N", and
  // both must be counted.
  EXPECT_TRUE(pdf_is_ap_stream_shared(&form, shared->objnum));
  EXPECT_FALSE(pdf_is_ap_stream_shared(&form, own->objnum));
  // Object number 0 belongs to no indirect object, so it can't be shared.
  EXPECT_FALSE(pdf_is_ap_stream_shared(&form, 0));
  EXPECT_FALSE(pdf_is_ap_stream_shared(nullptr, shared->objnum));
  // An unused number gives the search no match to stop at, so the self-reference under "D" must
  // not keep it going.
  EXPECT_FALSE(pdf_is_ap_stream_shared(&form, loop->objnum + 100));
}

TEST_F(vt_writers_test, fallback_font_is_referenced_from_the_stream_resources) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_font* helvetica = pdf_font::create_standard_font("Helvetica");
  pdf_object_dictionary* resources = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(resources, "Font", pdf_new_dictionary());
  pdf_vt_fontmap map(&m.doc, resources, helvetica, vl_bytestring(vl_bytestring_view("F1")));
  vl_bytestring alias;
  map.get_font_alias(alias, 0);
  EXPECT_EQ(bytes(alias), "F1");
  // The string still holds "F1" from the call above, so this also shows that an unknown index
  // clears it.
  map.get_font_alias(alias, 7);
  EXPECT_TRUE(alias.is_empty());
  EXPECT_EQ(map.get_font(5), nullptr);
  pdf_font* fallback = map.get_font(1);
  map.get_font_alias(alias, 1);
  // Whether a fallback font is found is left open. What must hold is that font and alias agree:
  // both are present or both are missing.
  if (fallback) {
    ASSERT_FALSE(alias.is_empty());
    pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(resources, "Font");
    // The stream's resources and the AcroForm's "DR" must both know the font under the alias, and
    // the stream's entry must be the fallback's own dictionary.
    EXPECT_EQ(pdf_object_dictionary::get_dict(fonts, alias.view()), fallback->get_font_dict());
    pdf_object_dictionary* dr_fonts =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(m.acroform, "DR"), "Font");
    EXPECT_TRUE(pdf_object_dictionary::key_exist(dr_fonts, alias.view()));
  } else {
    EXPECT_TRUE(alias.is_empty());
  }
  EXPECT_EQ(map.get_font(1), fallback);  // searched once
  // The resources were never added to the document, so they are freed here, after the last use of
  // the map that was given them.
  pdf_object::destroy(resources);
}

}  // namespace
