/*
 * Checks the mapping between character codes, glyph names and Unicode values, first with plain
 * table lookups and then through a FreeType face. Encodings are chosen by a small number, and the
 * same number picks both the glyph names and the 256-entry Unicode table, so the tests can check
 * one against the other. The predefined tables also serve as input: they are copied, changed in a
 * few codes and turned back into PDF encoding objects. One test repeats such a build with a
 * failing allocation that moves later each round and compares the count of live blocks. The last
 * tests load a real font, once as it is and once with its character maps relabelled in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/font/pdf_font_encoding.h"
#include "engine/font/vl_font.h"
#include "engine/pdf/pdf_object.h"
#include "font_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Packs four characters with the first in the highest byte, so "armn" gives 0x61726D6E. The casts
// to uint8_t keep a negative char from spreading its sign over the other bytes, and the array size
// of 5 admits only literals of four characters plus the terminator.
constexpr uint32_t tag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

// Makes a missing name comparable and printable, since a std::string must not be built from a null
// pointer.
std::string str(const char* s) { return s ? s : "(null)"; }

class encoding_test : public vl_engine_test {};

TEST_F(encoding_test, glyph_names_of_the_predefined_encodings) {
  struct row {
    int32_t number;
    int32_t code;
    const char* expected;
  };
  // Codes 256 and -1 lie just outside the table and must give null like an unnamed code. Code 0x27
  // separates the encodings: quotesingle in 1 and 2, quoteright in 4.
  const row rows[] = {
      {1, 0x27, "quotesingle"}, {2, 0x27, "quotesingle"}, {4, 0x27, "quoteright"}, {4, 0x60, "quoteleft"},
      {7, 0x18, "breve"},       {1, 0x1F, nullptr},       {7, 0x17, nullptr},      {5, 0x22, "universal"},
      {6, 0x21, "a1"},          {1, 0x80, "Euro"},        {8, 0x41, nullptr},      {0, 0x41, nullptr},
      {1, 256, nullptr},        {1, -1, nullptr},         {3, 0x61, "Asmall"},     {2, 0xDB, "currency"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(str(pdf_get_glyph_name(r.number, nullptr, r.code)), str(r.expected)) << r.number << " " << r.code;
  }
  // One entry per code; the entries not set below stay empty.
  vl_bytestring differences[256];
  differences[0x41] = vl_bytestring::construct("Aring");
  EXPECT_EQ(str(pdf_get_glyph_name(1, differences, 0x41)), "Aring");
  EXPECT_EQ(str(pdf_get_glyph_name(1, differences, 0x42)), "B");  // empty entry: the encoding's name
  // Encoding 0 has no name for 0x41, as the row above shows, but an entry in the differences is
  // still found.
  EXPECT_EQ(str(pdf_get_glyph_name(0, differences, 0x41)), "Aring");
}

TEST_F(encoding_test, unicode_tables) {
  struct row {
    int32_t number;
    int32_t code;
    uint16_t expected;
  };
  // A zero means that the code has no Unicode value, which is not the same as a missing table.
  const row rows[] = {
      {1, 0x1F, 0},      {1, 0x7F, 0x2022}, {1, 0x81, 0x2022}, {1, 0xA0, 0x20},   {1, 0xAD, 0x2D},
      {1, 0x80, 0x20AC}, {2, 0xCA, 0x20},   {2, 0xDB, 0xA4},   {2, 0x80, 0xC4},   {4, 0x27, 0x2019},
      {4, 0x60, 0x2018}, {5, 0x60, 0xF8E5}, {5, 0xA0, 0x20AC}, {6, 0x20, 0x20},   {6, 0x21, 0x2701},
      {7, 0x05, 0x05},   {7, 0x7F, 0},      {7, 0x9F, 0},      {7, 0xAD, 0},      {7, 0xA0, 0x20AC},
      {8, 0x60, 0x203E}, {8, 0xA0, 0},      {8, 0xD2, 0xAE},   {8, 0x41, 0x391},
  };
  for (const row& r : rows) {
    const uint16_t* table = pdf_get_predefined_encoding(r.number);
    // Stops the test before a null table would be indexed.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[r.code], r.expected) << r.number << " " << r.code;
  }
  EXPECT_EQ(pdf_get_predefined_encoding(0), nullptr);
  EXPECT_EQ(pdf_get_predefined_encoding(9), nullptr);

  // Starts at a number that belongs to no encoding, so the first check proves that the lookup
  // wrote its result.
  int32_t number = 42;
  EXPECT_TRUE(pdf_get_encoding_by_name("MacExpertEncoding", number));
  EXPECT_EQ(number, 3);
  EXPECT_TRUE(pdf_get_encoding_by_name("PDFDocEncoding", number));
  EXPECT_EQ(number, 7);
  EXPECT_FALSE(pdf_get_encoding_by_name("StandardEncoding", number));
  // x
  EXPECT_EQ(number, 7);
}

TEST_F(encoding_test, glyph_list_both_ways) {
  EXPECT_EQ(std::string(pdf_unicode_to_glyph_name(0x41).c_str()), "A");
  EXPECT_EQ(std::string(pdf_unicode_to_glyph_name(0x20AC).c_str()), "Euro");
  // x
  EXPECT_EQ(pdf_unicode_to_glyph_name(0x4E00).get_length(), 0);  // not in the list
  EXPECT_EQ(pdf_unicode_to_glyph_name(0).get_length(), 0);
  struct row {
    const char* name;
    uint32_t expected;
  };
  // The part from the dot on is dropped, so "A.sc" gives the value of "A". The hex digits after
  // "uni" must be upper case, "u12" has too few digits, and neither a shortened nor a lengthened
  // "Aacute" may match.
  const row rows[] = {
      {"A", 0x41},         {"Aacute", 0xC1},   {"quoteright", 0x2019}, {"uni20AC", 0x20AC}, {"uni20ac", 0},
      {"u1F600", 0x1F600}, {"A.sc", 0x41},     {"radicalex", 0xF8E5},  {"Asmall", 0xF761},  {"nosuchglyph", 0},
      {"", 0},             {"Aacutex", 0},     {"Aacut", 0},           {"zero.alt", 0x30},  {"u12", 0},
  };
  for (const row& r : rows) EXPECT_EQ(pdf_unicode_from_glyph_name(r.name), r.expected) << r.name;
  // Round trip over every predefined name that has a value.
  for (int32_t number = 1; number <= 7; ++number) {
    const uint16_t* table = pdf_get_predefined_encoding(number);
    for (int32_t code = 0; code < 256; ++code) {
      const char* name = pdf_get_glyph_name(number, nullptr, code);
      // Codes without a name have nothing to look up, and the names of encoding 6, such as "a1",
      // are left out of the trip.
      if (!name || number == 6) continue;
      EXPECT_EQ(pdf_unicode_from_glyph_name(name), table[code]) << number << " " << code << " " << name;
    }
  }
}

// This is the reverse lookup: a Unicode value goes in and the code comes out.
TEST_F(encoding_test, charmap_codes) {
  // The code matches the table of encoding 2 above, where 0x80 holds 0xC4.
  EXPECT_EQ(pdf_char_code_from_charmap_unicode(tag("armn"), 0xC4), 0x80);
  EXPECT_EQ(pdf_char_code_from_charmap_unicode(tag("lat1"), 0x20AC), 0x80);
  EXPECT_EQ(pdf_char_code_from_charmap_unicode(tag("ADOB"), 0x2019), 0x27);
  // For this tag the value itself is the code.
  EXPECT_EQ(pdf_char_code_from_charmap_unicode(tag("unic"), 0x4E00), 0x4E00);
  EXPECT_EQ(pdf_char_code_from_charmap_unicode(tag("symb"), 0x391), 0x41);
  EXPECT_EQ(pdf_char_code_from_charmap_unicode(tag("ADBC"), 0x2022), 0x80);
  // A tag without a table gives 0 even for a plain letter, and so does a value that the chosen
  // table lacks.
  EXPECT_EQ(pdf_char_code_from_charmap_unicode(tag("sjis"), 0x41), 0);
  EXPECT_EQ(pdf_char_code_from_charmap_unicode(tag("armn"), 0x4E00), 0);
}

TEST_F(encoding_test, encoding_objects) {
  uint16_t values[256];
  std::memcpy(values, pdf_get_predefined_encoding(4), sizeof(values));
  // A table equal to encoding 4 yields no object at all, so null is a regular result here and not
  // only a sign of failure.
  EXPECT_EQ(pdf_build_encoding_dict(values), nullptr);

  std::memcpy(values, pdf_get_predefined_encoding(2), sizeof(values));
  pdf_object* name = pdf_build_encoding_dict(values);
  ASSERT_NE(pdf_as_name(name), nullptr);
  EXPECT_STREQ(pdf_as_name(name)->name.c_str(), "MacRomanEncoding");
  // The caller owns the object that was built and has to release it.
  pdf_object::release(name);

  std::memcpy(values, pdf_get_predefined_encoding(1), sizeof(values));
  // Two codes now leave encoding 1, so a bare name no longer describes the table. The result is a
  // dictionary with the differences 128 A 129 B.
  values[0x80] = 0x41;
  values[0x81] = 0x42;
  pdf_object_dictionary* dict = pdf_as_dictionary(pdf_build_encoding_dict(values));
  ASSERT_NE(dict, nullptr);
  EXPECT_STREQ(pdf_object_dictionary::get_string(dict, "BaseEncoding").c_str(), "WinAnsiEncoding");
  pdf_object_array* differences = pdf_object_dictionary::get_array(dict, "Differences");
  ASSERT_EQ(pdf_object_array::get_count(differences), 4);  // no runs: every code has its number
  EXPECT_EQ(pdf_object_array::get_integer(differences, 0), 128);
  EXPECT_STREQ(pdf_object_array::get_string(differences, 1).c_str(), "A");
  EXPECT_EQ(pdf_object_array::get_integer(differences, 2), 129);
  EXPECT_STREQ(pdf_object_array::get_string(differences, 3).c_str(), "B");
  pdf_object::release(dict);
}

class encoding_memory_test : public vl_counted_engine_test {};

TEST_F(encoding_memory_test, encoding_object_without_memory_leaks_nothing) {
  uint16_t values[256];
  std::memcpy(values, pdf_get_predefined_encoding(1), sizeof(values));
  // Swapping two letters forces the dictionary form, which takes more allocations than a single
  // name.
  values[0x41] = 0x42;
  values[0x42] = 0x41;
  bool built = false;
  // Each round lets one more allocation pass before the failure, until a build gets through.
  for (long fail = 0; fail < 200 && !built; ++fail) {
    const long live = memory->live_blocks;
    memory->fail_after = memory->allocations + fail;
    pdf_object* object = pdf_build_encoding_dict(values);
    // Switches the failure off again before the object is released and the blocks are counted.
    memory->fail_after = -1;
    built = object != nullptr;
    pdf_object::release(object);
    EXPECT_EQ(memory->live_blocks, live) << fail;
  }
  // Without this check, a build that failed in all 200 rounds would pass unnoticed.
  EXPECT_TRUE(built);
}

class unicode_encoding_test : public font_test {};

TEST_F(unicode_encoding_test, glyphs_through_the_face) {
  // Without a font there is no character map to ask, so the code itself comes back as the glyph.
  vl_unicode_encoding no_face(nullptr);
  EXPECT_EQ(no_face.glyph_from_char_code(0x41), 0x41u);
  // The result has 16 bits, so 0x12345 loses its top digit and becomes 0x2345.
  EXPECT_EQ(no_face.char_code_from_unicode(0x12345), 0x2345u);
  EXPECT_EQ(no_face.is_unicode_encoding(), 1);
  vl_widestring one = no_face.unicode_from_char_code(0x263A);
  ASSERT_EQ(one.get_length(), 1);
  EXPECT_EQ(one.c_str()[0], u'\x263A');

  // Declared before the font and therefore destroyed after it, so the buffer outlives the face
  // that was loaded from it.
  const std::vector<uint8_t> bytes = font_test_support::read_bytes(path_of("DejaVuSans.ttf"));
  vl_font font;
  ASSERT_TRUE(font.load_embedded(bytes.data(), static_cast<uint32_t>(bytes.size())));
  vl_unicode_encoding encoding(&font);
  const uint32_t glyph = encoding.glyph_from_char_code(0x41);
  // Glyph 0 is FreeType's answer for a missing character, so the comparison below means something
  // only for another value.
  EXPECT_NE(glyph, 0u);
  EXPECT_EQ(glyph, FT_Get_Char_Index(font.face, 0x41));
  EXPECT_EQ(encoding.glyph_from_char_code(0x10FFFD), 0u);
}

// Reads big-endian values, the byte order of TrueType files. The caller must keep the whole value
// inside the vector.
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return uint32_t(be16(b, at)) << 16 | be16(b, at + 2); }

// The same TrueType font with its Unicode character maps relabelled: the
// Windows Unicode map becomes a Microsoft Symbol map, the others a kind
// FreeType does not know.
std::vector<uint8_t> symbol_only(std::vector<uint8_t> font) {
  const uint16_t tables = be16(font, 4);
  for (uint16_t t = 0; t < tables; ++t) {
    // Table records start at byte 12 and take 16 bytes each, with the table's file offset at byte
    // 8 of the record.
    const size_t record = 12 + 16u * t;
    if (std::memcmp(&font[record], "cmap", 4) != 0) continue;
    const size_t cmap = be32(font, record + 8);
    const uint16_t subtables = be16(font, cmap + 2);
    for (uint16_t i = 0; i < subtables; ++i) {
      // The cmap header takes 4 bytes and each subtable record 8, beginning with the platform and
      // encoding numbers.
      const size_t entry = cmap + 4 + 8u * i;
      const uint16_t platform = be16(font, entry);
      const uint16_t encoding = be16(font, entry + 2);
      if (platform == 3 && encoding == 1) {
        // Only the low byte needs a change, as an encoding of 1 already has a zero high byte.
        font[entry + 3] = 0;  // (3, 0): Microsoft Symbol
      } else {
        font[entry] = 0;
        font[entry + 1] = 1;  // Macintosh with an unknown script
        font[entry + 2] = 0;
        font[entry + 3] = 77;
      }
    }
  }
  return font;
}

TEST_F(unicode_encoding_test, symbol_substitutes_give_the_symbol_map_glyph) {
  const std::vector<uint8_t> bytes = symbol_only(font_test_support::read_bytes(path_of("DejaVuSans.ttf")));
  vl_font font;
  ASSERT_TRUE(font.load_embedded(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // Proves that the relabelling worked: FreeType finds no Unicode map any more, but it does find
  // the symbol map.
  ASSERT_NE(FT_Select_Charmap(font.face, FT_ENCODING_UNICODE), 0);
  ASSERT_EQ(FT_Select_Charmap(font.face, FT_ENCODING_MS_SYMBOL), 0);
  const FT_UInt symbol_glyph = FT_Get_Char_Index(font.face, 0x41);
  ASSERT_NE(symbol_glyph, 0u);
  // If the glyph number equalled the code, the two expectations below could not be told apart.
  ASSERT_NE(symbol_glyph, 0x41u);

  vl_unicode_encoding encoding(&font);
  EXPECT_EQ(encoding.glyph_from_char_code(0x41), 0x41u);  // not a symbol substitute: the value
  font.subst = vl_new<vl_subst_font>();
  ASSERT_NE(font.subst, nullptr);
  // The charset of the substitute is what turns the symbol map on; the face stays the same.
  font.subst->charset = VL_CHARSET_SYMBOL;
  // The glyph of the symbol map, not the value back.
  EXPECT_EQ(encoding.glyph_from_char_code(0x41), symbol_glyph);
}

}  // namespace
