// Simple Type1 and TrueType fonts: widths from the dictionary and the face,
// the standard fonts, subset names, pitch and all-cap rules, encodings, and
// the glyph maps over embedded, substituted and hand-built faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/font/pdf_font_simple.h"
#include "engine/font/tests/pdf_font_test_support.h"

using namespace pdf_font_test;

namespace {

class simple_font_test : public font_test {
 protected:
  // The cast is unchecked. It holds because these tests load only Type1 and TrueType dictionaries,
  // and they assert that the font exists first.
  static pdf_simple_font* simple(const std::unique_ptr<loaded>& f) { return static_cast<pdf_simple_font*>(f->font); }
};

TEST_F(simple_font_test, widths_array_ranges) {
  // The rows cover the limits of the range. LastChar 0 counts as not given, so three widths are
  // used; LastChar 66 cuts off the third; an array shorter than the range leaves the rest unset.
  // FirstChar 254 stops at 255 without wrapping to 0, and FirstChar 300 must not land on 44, its
  // low byte. With FirstChar -2 the first two widths are skipped, so code 0 gets the third, 300.
  struct row {
    const char* range;
    std::vector<std::pair<uint32_t, int32_t>> widths;  // code, width from the array (-1: not from it)
  } rows[] = {
      {"/FirstChar 65/LastChar 0/Widths[100 200 300]", {{64, -1}, {65, 100}, {66, 200}, {67, 300}, {68, -1}}},
      {"/FirstChar 65/LastChar 66/Widths[100 200 300]", {{65, 100}, {66, 200}, {67, -1}}},
      {"/FirstChar 65/LastChar 68/Widths[100 200]", {{65, 100}, {66, 200}, {67, -1}}},
      {"/FirstChar 254/Widths[100 200 300 400]", {{254, 100}, {255, 200}, {0, -1}}},
      {"/FirstChar 300/Widths[100 200 300]", {{44, -1}, {65, -1}}},
      // Codes below 0 are outside the table.
      {"/FirstChar -2/LastChar 1/Widths[100 200 300 400]", {{0, 300}, {1, 400}, {2, -1}, {254, -1}, {255, -1}}},
      {"/FirstChar -2147483647/Widths[100 200]", {{0, -1}, {1, -1}}},
  };
  for (const row& r : rows) {
    auto f = load(std::string("<</Subtype/TrueType/BaseFont/Arial/Encoding/WinAnsiEncoding") + r.range + ">>");
    ASSERT_NE(f->font, nullptr) << r.range;
    // A width of -1 in a row means that the array must not have filled this code, so the raw table
    // entry is checked as well as the reported width.
    for (auto [code, width] : r.widths) {
      if (width >= 0) {
        EXPECT_EQ(f->font->get_char_width(code), width) << r.range << " code " << code;
      } else {
        EXPECT_EQ(simple(f)->width_entry(code) == -1 || f->font->get_char_width(code) != 100, true);
        // Unset entries come from the face.
        EXPECT_EQ(simple(f)->widths[code], -1) << r.range << " code " << code;
      }
    }
  }
  // Without "Widths" the face gives each width.
  auto face_only = load("<</Subtype/TrueType/BaseFont/Arial/Encoding/WinAnsiEncoding/FirstChar 300/Widths[1 2]>>");
  ASSERT_NE(face_only->font, nullptr);
  // FirstChar 300 puts both widths past the end of the table, so 'A' has no entry although the
  // dictionary has a "Widths" array.
  int32_t width = face_only->font->get_char_width('A');
  EXPECT_EQ(width, 0);  // widths given but none for the code: 0
  auto none = load("<</Subtype/TrueType/BaseFont/Arial/Encoding/WinAnsiEncoding>>");
  ASSERT_NE(none->font, nullptr);
  // Rounded differently from the face's own advance.
  EXPECT_NEAR(none->font->get_char_width('A'), none->font->get_char_face_width('A'), 1);
  // The comparison above would also pass if both widths were 0, so this makes sure a real advance
  // was read.
  EXPECT_GT(none->font->get_char_width('A'), 500);
}

TEST_F(simple_font_test, standard_courier_is_600_wide_with_scaled_boxes) {
  auto f = load("<</Subtype/Type1/BaseFont/Courier>>");
  ASSERT_NE(f->font, nullptr);
  ASSERT_NE(f->font->get_face().face, nullptr);
  // The codes include the space, the narrow "i" and an accented capital, whose widths would differ
  // in a proportional face.
  for (uint32_t code : {0x20u, 0x41u, 0x69u, 0x7Au, 0xC0u}) EXPECT_EQ(f->font->get_char_width(code), 600) << code;
  // The box is the face's, stretched by 600 / face advance.
  int32_t glyph = f->font->glyph_from_char_code('W');
  // Glyph 0 is the missing-glyph shape, so a positive number shows that "W" was really found and
  // its metrics can be compared.
  ASSERT_GT(glyph, 0);
  FT_Face face = f->font->get_face().face;
  // FT_LOAD_NO_SCALE gives metrics in font units, which pdf_font_scale_units then converts using
  // the face's units per em.
  ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE), 0);
  int32_t upem = face->units_per_EM;
  int32_t advance = pdf_font_scale_units(static_cast<int32_t>(face->glyph->metrics.horiAdvance), upem);
  int32_t left = pdf_font_scale_units(static_cast<int32_t>(face->glyph->metrics.horiBearingX), upem);
  // Bearing and width are added before scaling, so the right edge is rounded once and not twice.
  int32_t right =
      pdf_font_scale_units(static_cast<int32_t>(face->glyph->metrics.horiBearingX + face->glyph->metrics.width), upem);
  vl_rect box;
  // A face has a single glyph slot that each load overwrites, so the expected numbers were taken
  // out of it before the font is asked for its own box.
  f->font->get_char_bbox('W', box);
  // Multiplying before dividing keeps the precision, and the integer division drops the fraction:
  // a left edge of 10 with an advance of 602 gives 6000 / 602 = 9.
  EXPECT_EQ(box.left, left * 600 / advance);
  EXPECT_EQ(box.right, right * 600 / advance);
  EXPECT_EQ(f->font->get_flags(), uint32_t{PDF_FONT_NONSYMBOLIC});
  EXPECT_EQ(simple(f)->get_encoding(), PDF_ENCODING_STANDARD);
}

TEST_F(simple_font_test, standard_names_flags_and_encodings) {
  // No row has a font descriptor, so flags and encoding must follow from the name alone. "MyFont"
  // is no standard font and keeps its name, with the nonsymbolic flag and the Standard encoding.
  struct row {
    const char* base;
    const char* canonical;
    uint32_t flags;
    int32_t encoding;
  } rows[] = {
      {"Arial,Bold", "Helvetica-Bold", PDF_FONT_NONSYMBOLIC, PDF_ENCODING_STANDARD},
      {"SymbolMT", "Symbol", PDF_FONT_SYMBOLIC, PDF_ENCODING_ADOBE_SYMBOL},
      {"ZapfDingbats", "ZapfDingbats", PDF_FONT_SYMBOLIC, PDF_ENCODING_ZAPFDINGBATS},
      {"MyFont", "MyFont", PDF_FONT_NONSYMBOLIC, PDF_ENCODING_STANDARD},
  };
  for (const row& r : rows) {
    auto f = load(std::string("<</Subtype/Type1/BaseFont/") + r.base + ">>");
    ASSERT_NE(f->font, nullptr);
    EXPECT_EQ(std::string(f->font->get_base_font().c_str()), r.canonical);
    EXPECT_EQ(f->font->get_flags(), r.flags) << r.base;
    EXPECT_EQ(simple(f)->get_encoding(), r.encoding) << r.base;
  }
  // The TrueType "Symbol" without "Encoding": number 8.
  auto symbol = load("<</Subtype/TrueType/BaseFont/Symbol/FontDescriptor<</Flags 4>>>>");
  ASSERT_NE(symbol->font, nullptr);
  EXPECT_EQ(simple(symbol)->get_encoding(), PDF_ENCODING_MS_SYMBOL);
  EXPECT_TRUE(symbol->font->is_unicode_compatible());
  auto named = load("<</Subtype/TrueType/BaseFont/Symbol/FontDescriptor<</Flags 4>>/Encoding/WinAnsiEncoding>>");
  // Naming WinAnsiEncoding on this symbolic font does not select WinAnsi: it ends with the
  // built-in encoding, and no longer with the one found without "Encoding".
  EXPECT_EQ(simple(named)->get_encoding(), PDF_ENCODING_BUILTIN);
  auto mac = load("<</Subtype/TrueType/BaseFont/Arial/Encoding<</BaseEncoding/MacRomanEncoding>>>>");
  // A "BaseEncoding" inside an encoding dictionary counts like a directly named encoding, even
  // with no "Differences" beside it.
  EXPECT_EQ(simple(mac)->get_encoding(), PDF_ENCODING_MACROMAN);
  EXPECT_TRUE(mac->font->is_unicode_compatible());
}

TEST_F(simple_font_test, subset_tag_is_dropped_from_embedded_names) {
  // Only six letters, a plus sign and a following name count as a subset tag. Five letters are
  // part of the name, and a tag with nothing after it stays, since dropping it would leave an
  // empty name.
  for (auto [base, expected] : {std::pair{"ABCDEF+Arial", "Arial"}, std::pair{"ABCDE+Arial", "ABCDE+Arial"},
                                std::pair{"ABCDEF+", "ABCDEF+"}}) {
    // load() cannot be used here. It creates the font right after parsing, but the font file is a
    // stream, which the parsed text cannot hold, and must be in the descriptor before
    // create_from_dict runs.
    auto f = std::make_unique<loaded>();
    f->dict = parse_dict(std::string("<</Subtype/TrueType/BaseFont/") + base + "/FontDescriptor<</Flags 32>>>>");
    put(f->dict, "FontDescriptor/FontFile2", make_stream(program("LiberationSans-Regular.ttf")));
    f->font = pdf_font::create_from_dict(nullptr, f->dict);
    ASSERT_NE(f->font, nullptr);
    EXPECT_TRUE(f->font->is_embedded());
    EXPECT_EQ(std::string(f->font->get_base_font().c_str()), expected);
  }
}

TEST_F(simple_font_test, equal_widths_make_a_fixed_pitch_font) {
  // Zero widths are left out of the comparison, so 500 500 0 500 counts as fixed pitch. When there
  // is nothing but zeros, no common width exists and the flag stays off.
  struct row {
    const char* widths;
    bool fixed;
  } rows[] = {{"[500 500 0 500]", true}, {"[500 600 500]", false}, {"[0 0 0]", false}};
  for (const row& r : rows) {
    auto f = load(std::string("<</Subtype/TrueType/BaseFont/Unknown/FirstChar 32/Widths") + r.widths + ">>");
    ASSERT_NE(f->font, nullptr);
    EXPECT_EQ((f->font->get_flags() & PDF_FONT_FIXED_PITCH) != 0, r.fixed) << r.widths;
  }
}

TEST_F(simple_font_test, all_cap_font_shows_lower_case_as_capitals) {
  auto f = load("<</Subtype/TrueType/BaseFont/Arial/Encoding/WinAnsiEncoding/FontDescriptor<</Flags 65568>>>>");
  // Flags 65568 is 65536 + 32, the all-cap bit together with the nonsymbolic one.
  ASSERT_NE(f->font, nullptr);
  // Each lower-case code lies 0x20 above its capital, in ASCII as well as among the accented
  // letters: 0xE9 - 0x20 = 0xC9.
  for (auto [lower, upper] : {std::pair{0x61u, 0x41u}, std::pair{0x7Au, 0x5Au}, std::pair{0xE9u, 0xC9u}}) {
    EXPECT_EQ(f->font->glyph_from_char_code(lower), f->font->glyph_from_char_code(upper));
    EXPECT_EQ(f->font->get_char_width(lower), f->font->get_char_width(upper));
    vl_rect a;
    vl_rect b;
    f->font->get_char_bbox(lower, a);
    f->font->get_char_bbox(upper, b);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.bottom, b.bottom);
  }
  // The division sign 0xF7 and the multiplication sign 0xD7 are also 0x20 apart but are not
  // letters, so a rule that shifted the whole upper range would wrongly join them.
  EXPECT_NE(f->font->glyph_from_char_code(0xF7), f->font->glyph_from_char_code(0xD7));  // outside the ranges
}

TEST_F(simple_font_test, differences_name_their_codes) {
  auto f = load("<</Subtype/Type1/BaseFont/Helvetica/Encoding<</Differences[32/space/exclam 200/a 300/b -1/c]>>>>");
  // A number in "Differences" sets the code, and each name after it takes the next one: 32 is
  // space and 33 exclam. The entries at 300 and -1 lie outside the 256 codes and must not spoil
  // the loading.
  ASSERT_NE(f->font, nullptr);
  const uint16_t* unicodes = simple(f)->get_unicode_table();
  EXPECT_EQ(unicodes[32], 0x20);
  EXPECT_EQ(unicodes[33], 0x21);
  EXPECT_EQ(unicodes[200], 'a');
  EXPECT_EQ(unicodes[34], '"');   // the Standard encoding's own name
  EXPECT_EQ(simple(f)->get_differences(), nullptr);  // freed after loading
  // The letter now has two codes, 97 from the Standard encoding and 200 from "Differences". The
  // lower one is returned.
  EXPECT_EQ(f->font->code_of_unicode('a'), 'a');
  EXPECT_EQ(f->font->code_of_unicode(0x4E2D), -1);
}

TEST_F(simple_font_test, code_of_unicode_gives_the_first_code_of_a_character) {
  auto f = load("<</Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  ASSERT_NE(f->font, nullptr);
  pdf_simple_font* font = simple(f);
  (void)font->get_unicode_table();
  // A table of hand-placed characters: the ends of the table and of its
  // runs of sixteen, and one character under two codes.
  std::fill(std::begin(font->unicodes), std::end(font->unicodes), uint16_t{0xFFFE});
  // The other entries hold 0xFFFE, which no case below asks for, so a match can only come from one
  // of these six.
  font->unicodes[0] = 0x0100;
  font->unicodes[15] = 0x0101;
  font->unicodes[16] = 0x0102;
  font->unicodes[40] = 0x0041;
  // The same character as at 40: the search must return 40, also when the table is compared in
  // blocks.
  font->unicodes[200] = 0x0041;
  font->unicodes[255] = 0xFFFF;
  // The table has 16-bit entries but the question is a 32-bit value. 0x1FFFF cut to 16 bits would
  // be 0xFFFF and match code 255, so -1 shows that the upper bits count.
  const struct {
    uint32_t unicode;
    int32_t code;
  } cases[] = {{0x0100, 0},  {0x0101, 15}, {0x0102, 16}, {0x0041, 40},   {0xFFFF, 255},
               {0x0042, -1}, {0x10041, -1} /* not taken for U+0041 */, {0x1FFFF, -1}};
  for (const auto& c : cases) EXPECT_EQ(font->code_of_unicode(c.unicode), c.code) << std::hex << c.unicode;
}

// ---- glyph maps over hand-built faces ---------------------------------------------------------

// A font of one kind with its face made from `program` as a substitute would
// be (no font file): only the glyph-map rule runs.
template <typename T>
std::unique_ptr<T> with_face(const std::vector<uint8_t>& bytes, uint32_t flags, int32_t encoding) {
  auto font = std::make_unique<T>();
  // Flags and encoding are set by hand because no dictionary is loaded, and they must be in place
  // before the caller runs load_glyph_map.
  font->flags = flags;
  font->encoding = encoding;
  // Callers keep the bytes in a local declared before the font, so the data outlives the face.
  // Keep that order in new tests, as a FreeType face in memory reads from the buffer it was given.
  EXPECT_TRUE(font->face.load_embedded(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return font;
}

TEST_F(simple_font_test, type1_substitute_uses_microsoft_symbol_prefixes) {
  auto bytes = build_truetype(8, {{3, 0, {{0xF041, 5}, {0xF042, 6}, {0x43, 7}}}});
  auto font = with_face<pdf_type1_font>(bytes, PDF_FONT_SYMBOLIC, PDF_ENCODING_BUILTIN);
  font->load_glyph_map();
  // Code 0x41 is found as 0xF041. Code 0x43 has no entry with the prefix and is found under its
  // plain value, and 0x44 has neither and gives glyph 0.
  EXPECT_EQ(font->glyph_from_char_code(0x41), 5);
  EXPECT_EQ(font->glyph_from_char_code(0x42), 6);
  EXPECT_EQ(font->glyph_from_char_code(0x43), 7);
  EXPECT_EQ(font->glyph_from_char_code(0x44), 0);
}

TEST_F(simple_font_test, type1_substitute_notdef_shows_the_space) {
  auto bytes = build_truetype(8, {{3, 1, {{0x20, 7}, {0x41, 3}}}});
  auto font = with_face<pdf_type1_font>(bytes, PDF_FONT_NONSYMBOLIC, PDF_ENCODING_STANDARD);
  font->differences = static_cast<vl_bytestring*>(vl_alloc_array(256, sizeof(vl_bytestring)));
  // vl_alloc_array gives raw storage, so each string has to be constructed in place before the
  // assignment below may touch it.
  for (int i = 0; i < 256; ++i) ::new (&font->differences[i]) vl_bytestring();
  font->differences[0x42] = vl_bytestring_view(".notdef");
  font->load_glyph_map();
  EXPECT_EQ(font->glyph_from_char_code(0x41), 3);
  // The name ".notdef" at 0x42 replaces the encoding's "B" and is shown as the space: glyph 7 from
  // the map's entry for 0x20, and character 32.
  EXPECT_EQ(font->glyph_from_char_code(0x42), 7);
  EXPECT_EQ(font->unicode_of_code(0x42), 32);
  EXPECT_EQ(font->unicode_of_code(0x41), 'A');
}

TEST_F(simple_font_test, truetype_glyph_map_rules) {
  const uint16_t* mac_roman = pdf_get_predefined_encoding(PDF_ENCODING_MACROMAN);
  {
    // Nonsymbolic, WinAnsi, not embedded: 0x80 through the Unicode map.
    auto bytes = build_truetype(10, {{3, 1, {{0x20AC, 9}, {0x41, 2}}}});
    auto font = with_face<pdf_truetype_font>(bytes, PDF_FONT_NONSYMBOLIC, PDF_ENCODING_WINANSI);
    font->load_glyph_map();
    // The path is code 0x80, WinAnsi's euro sign U+20AC, then glyph 9. The face has no entry for
    // 0x80 itself, so a lookup by plain code could not find it.
    EXPECT_EQ(font->glyph_from_char_code(0x80), 9);
    EXPECT_EQ(font->glyph_from_char_code(0x41), 2);
    EXPECT_EQ(font->unicode_of_code(0x80), 0x20AC);
  }
  {
    // Symbolic with only a Mac Roman map: glyphs by code, Unicode from MacRoman.
    auto bytes = build_truetype(10, {{1, 0, {{0x41, 3}, {0xA5, 4}}}});
    auto font = with_face<pdf_truetype_font>(bytes, PDF_FONT_SYMBOLIC, PDF_ENCODING_BUILTIN);
    font->load_glyph_map();
    EXPECT_EQ(font->glyph_from_char_code(0x41), 3);
    EXPECT_EQ(font->glyph_from_char_code(0xA5), 4);
    // The expected character is read from the MacRoman table, because the face's map only leads
    // from codes to glyphs.
    EXPECT_EQ(font->unicode_of_code(0xA5), mac_roman[0xA5]);
    EXPECT_EQ(font->unicode_of_code(0x41), 'A');
  }
  {
    // Symbolic with a Windows Symbol map.
    auto bytes = build_truetype(10, {{3, 0, {{0xF061, 8}}}});
    auto font = with_face<pdf_truetype_font>(bytes, PDF_FONT_SYMBOLIC, PDF_ENCODING_BUILTIN);
    font->load_glyph_map();
    // The code is looked up with the symbol prefix: 0x61 + 0xF000 = 0xF061.
    EXPECT_EQ(font->glyph_from_char_code(0x61), 8);
  }
  {
    // No character map at all: glyph = code.
    auto bytes = build_truetype(4, {});
    auto font = with_face<pdf_truetype_font>(bytes, PDF_FONT_SYMBOLIC, PDF_ENCODING_BUILTIN);
    font->load_glyph_map();
    // The face has only four glyphs, yet code 0xFF gives 255: the rule does not limit the result
    // to the glyph count.
    for (uint32_t code : {0u, 0x41u, 0xFFu}) EXPECT_EQ(font->glyph_from_char_code(code), static_cast<int32_t>(code));
  }
  {
    // Nonsymbolic with only a Mac Roman map: the Unicode value's MacRoman code.
    auto bytes = build_truetype(10, {{1, 0, {{0x8E, 6}, {0x41, 2}}}});
    auto font = with_face<pdf_truetype_font>(bytes, PDF_FONT_NONSYMBOLIC, PDF_ENCODING_WINANSI);
    font->load_glyph_map();
    // The path is WinAnsi 0xE9, character U+00E9, MacRoman code 0x8E, then glyph 6. Using 0xE9
    // directly in the Mac map would give glyph 0.
    EXPECT_EQ(font->glyph_from_char_code(0xE9), 6);  // e acute: MacRoman 0x8E
    EXPECT_EQ(font->glyph_from_char_code(0x41), 2);
  }
}

TEST_F(simple_font_test, embedded_truetype_glyphs_follow_its_unicode_map) {
  auto f = std::make_unique<loaded>();
  f->dict = parse_dict("<</Subtype/TrueType/BaseFont/ABCDEF+DejaVuSans/Encoding/WinAnsiEncoding"
                       "/FontDescriptor<</Flags 32>>>>");
  auto bytes = program("DejaVuSans.ttf");
  // make_stream copies the bytes, so the stream does not depend on this vector. As above, the file
  // must be in the descriptor before the font is created.
  put(f->dict, "FontDescriptor/FontFile2", make_stream(bytes));
  f->font = pdf_font::create_from_dict(nullptr, f->dict);
  ASSERT_NE(f->font, nullptr);
  FT_Face face = f->font->get_face().face;
  ASSERT_NE(face, nullptr);
  // FT_Get_Char_Index uses the face's selected map, so the Unicode map is chosen first to make the
  // expected glyphs independent of whichever map was active.
  ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
  for (auto [code, unicode] : {std::pair{0x41u, 0x41u}, std::pair{0x80u, 0x20ACu}, std::pair{0xE9u, 0xE9u}})
    EXPECT_EQ(f->font->glyph_from_char_code(code), static_cast<int32_t>(FT_Get_Char_Index(face, unicode)));
  // Metrics come from the face: the font box and the advance of "A".
  EXPECT_EQ(f->font->get_char_width('A'), pdf_font_scale_units(static_cast<int32_t>(
                                                 (FT_Load_Glyph(face, FT_Get_Char_Index(face, 'A'), FT_LOAD_NO_SCALE),
                                                  face->glyph->metrics.horiAdvance)),
                                             face->units_per_EM));
  EXPECT_NE(f->font->get_font_box().top, 0);
  // Ascent is measured upwards and descent downwards from the baseline, so the two must have
  // opposite signs.
  EXPECT_GT(f->font->get_ascent(), 0);
  EXPECT_LT(f->font->get_descent(), 0);
}

}  // namespace
