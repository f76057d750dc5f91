/*
 * Feeds small CMap texts to the ToUnicode parser and checks the code-to-text lookups and the
 * reverse ones from text to code. A map is filled through load_data or, from a PDF stream object,
 * through load, and is then asked with lookup and reverse_lookup. Entries come from bfchar and
 * bfrange sections, and a named Adobe collection can supply a base map behind them. The remaining
 * tests cover the limits: 16-bit positions of longer texts, and sections that are cut short or
 * have reversed bounds.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_tounicode.h"
#include "engine/pdf/pdf_object.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Maps are locals of the test bodies, so they are destroyed before TearDown shuts the global
// context down.
class tounicode_test : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf_font_register_page_module_hooks();
    ASSERT_TRUE(vl_global_context_init());
  }
  void TearDown() override { vl_global_context_shutdown(); }
};

// Copies by the stated length instead of stopping at a terminator, so a zero unit inside the text
// would show up in a comparison.
std::u16string text_of(const vl_widestring& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.get_length())); }

// Callers pass literals, so the string is a temporary that dies when this returns. Later lookups
// therefore depend on the map not pointing into the text.
void load(pdf_tounicode_map& map, const std::string& text) {
  map.load_data(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

TEST_F(tounicode_test, word_text) {
  EXPECT_EQ(text_of(pdf_cmap_word_text("<0041>")), u"A");
  EXPECT_EQ(text_of(pdf_cmap_word_text("<00660069>")), u"fi");
  // A UTF-16 unit takes four hex digits; two digits complete no group, so the text is empty.
  EXPECT_EQ(text_of(pdf_cmap_word_text("<41>")), u"");
  EXPECT_EQ(text_of(pdf_cmap_word_text("<0066006>")), u"f");  // unfinished group dropped
  EXPECT_EQ(text_of(pdf_cmap_word_text("0041")), u"");
  EXPECT_EQ(text_of(pdf_cmap_word_text("<")), u"");
  // Two groups form one surrogate pair, D83D DE00, which is U+1F600.
  EXPECT_EQ(text_of(pdf_cmap_word_text("<D83DDE00>")), u"\xD83D\xDE00");
}

TEST_F(tounicode_test, bfchar_and_bfrange) {
  struct row {
    const char* ranges;
    uint32_t code;
    std::u16string expected;
  };
  // The destination grows with the distance from the low end: code 0x10 in a range from 0 gives
  // 0x41 + 0x10 = 0x51, "Q". Only the low byte of the high end counts, so <0100> <02FF> ends at
  // 0x01FF. With <01F0> <0210> the end falls to 0x0110, below the start, and the range is empty.
  const row rows[] = {
      {"<0000> <00FF> <0041>", 0x10, u"Q"},
      {"<0000> <00FF> <0041>", 0x100, u""},
      {"<0100> <02FF> <0041>", 0x0100, u"A"},
      {"<0100> <02FF> <0041>", 0x01FF, std::u16string(1, char16_t(0x41 + 0xFF))},
      {"<0100> <02FF> <0041>", 0x0200, u""},  // a range never leaves its block of 256
      {"<01F0> <0210> <0041>", 0x01F0, u""},  // its high end becomes 0x0110
      {"<01F0> <0210> <0041>", 0x0110, u""},
      {"<0010> <0012> [<0041> <0042> <0043>]", 0x11, u"B"},
      {"<0010> <0012> [<0041> <0042> <0043>] <0020> <0020> <0061>", 0x20, u"a"},  // "]" consumed
      {"<0005> <0001> <0061>", 0x01, u""},
  };
  for (const row& r : rows) {
    pdf_tounicode_map map;
    // Rows that expect an empty text also show that the codespace section and the usecmap of /Base
    // supply no text of their own.
    load(map, std::string("1 begincodespacerange <0000> <FFFF> endcodespacerange\n1 beginbfrange ") + r.ranges +
                  " endbfrange\n/Base usecmap\n");
    EXPECT_EQ(text_of(map.lookup(r.code)), r.expected) << r.ranges << " " << std::hex << r.code;
  }

  pdf_tounicode_map chars;
  load(chars,
       "3 beginbfchar <0003> <0020> <0005> <00660069> <0001> <41> endbfchar\n"
       "2 beginbfchar <0009> <0030> <0009> <0031> endbfchar\n");
  EXPECT_EQ(text_of(chars.lookup(3)), u" ");
  EXPECT_EQ(text_of(chars.lookup(5)), u"fi");
  EXPECT_EQ(text_of(chars.lookup(1)), u"");
  EXPECT_EQ(text_of(chars.lookup(9)), u"1");  // a later bfchar wins
  // Reverse lookup answers 0 for no match, so a genuine code 0 cannot be told from a miss.
  EXPECT_EQ(chars.reverse_lookup(u' '), 3u);
  EXPECT_EQ(chars.reverse_lookup(u'1'), 9u);
  EXPECT_EQ(chars.reverse_lookup(u'f'), 0u);  // multi-character entries never match
  EXPECT_EQ(chars.reverse_lookup(u'\xFFFF'), 0u);

  // Beyond the basic plane a code maps to a surrogate pair: found by its
  // code point, never by either half or by a longer text starting with it.
  pdf_tounicode_map pairs;
  // D842 DFB7 combines to 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7, and D840 DC0B to 0x2000B.
  load(pairs, "3 beginbfchar <0007> <D842DFB7> <0008> <D842DFB70041> <0009> <D840DC0B> endbfchar\n");
  EXPECT_EQ(pairs.reverse_lookup(0x20BB7), 7u);
  EXPECT_EQ(pairs.reverse_lookup(0x2000B), 9u);
  EXPECT_EQ(pairs.reverse_lookup(0xD842), 0u);
  EXPECT_EQ(pairs.reverse_lookup(0xDFB7), 0u);
  EXPECT_EQ(pairs.reverse_lookup(0x20BB8), 0u);
  EXPECT_EQ(pairs.reverse_lookup(0x110000), 0u);
}

TEST_F(tounicode_test, base_collection) {
  pdf_tounicode_map map;
  load(map, "/CIDSystemInfo << /Registry (Adobe) >> /Adobe-Japan1-UCS2 usecmap\n");
  EXPECT_EQ(map.base_charset(), PDF_CIDSET_JAPAN1);
  ASSERT_NE(map.base_map(), nullptr);
  EXPECT_EQ(text_of(map.lookup(34)), u"A");  // Japan1 CID 34
  // A CID without a character in the base map yields one zero unit, not an empty string, so a
  // length test alone does not reveal the miss.
  const vl_widestring beyond = map.lookup(15444);
  ASSERT_EQ(beyond.get_length(), 1);
  EXPECT_EQ(beyond.c_str()[0], 0);
  EXPECT_EQ(map.reverse_lookup(u'A'), 0u);  // the base map is not searched backwards

  pdf_tounicode_map last_wins;
  // No usecmap follows either name; the names alone select the collection, and the later one
  // replaces the earlier.
  load(last_wins, "/Adobe-GB1-UCS2 /Adobe-Korea1-UCS2");
  EXPECT_EQ(last_wins.base_charset(), PDF_CIDSET_KOREA1);
}

TEST_F(tounicode_test, stream_object) {
  const std::string text = "1 beginbfchar <01> <0042> endbfchar";
  // The stream takes over this buffer and the dictionary; releasing the stream is the only
  // clean-up below.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(text.size()));
  std::memcpy(buffer, text.data(), text.size());
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_stream* stream = pdf_new_stream(buffer, static_cast<int32_t>(text.size()), dict);
  ASSERT_NE(stream, nullptr);
  pdf_tounicode_map map;
  map.load(stream);
  EXPECT_EQ(text_of(map.lookup(1)), u"B");
  pdf_object::release(stream);

  pdf_tounicode_map none;
  none.load(nullptr);
  EXPECT_EQ(none.entry_count(), 0u);
}

TEST_F(tounicode_test, multi_unit_positions_stay_in_16_bits) {
  std::string text = "beginbfchar\n";
  char line[64];
  for (int code = 0; code < 30000; ++code) {
    std::snprintf(line, sizeof(line), "<%04X> <00410042>\n", code);  // 3 units each
    text += line;
  }
  text += "endbfchar\n";
  pdf_tounicode_map map;
  load(map, text);
  EXPECT_EQ(text_of(map.lookup(0)), u"AB");
  // With 3 units per entry, code n starts at position 3n: 21845 * 3 = 65535, while 21846 would
  // need 65538.
  EXPECT_EQ(text_of(map.lookup(21845)), u"AB");  // position 65535: the last that fits
  EXPECT_EQ(text_of(map.lookup(21846)), u"");    // past the 16-bit positions: not added
  EXPECT_EQ(text_of(map.lookup(29999)), u"");

  // A forged value pointing past the side buffer gives nothing.
  pdf_tounicode_map forged;
  load(forged, "beginbfrange <0000> <0000> <1234FFFF> endbfrange");
  EXPECT_EQ(text_of(forged.lookup(0)), u"");
}

TEST_F(tounicode_test, hostile_sections_end_cleanly) {
  // No result is asserted here; loading and looking up merely have to return. The range ending at
  // FFFFFFFF is the largest 32-bit value, where an inclusive counting loop would wrap around
  // instead of ending.
  const char* inputs[] = {
      "beginbfchar <0001>",
      "beginbfrange <0001> <0002>",
      "beginbfrange <0001> <0003> [<0041>",
      "beginbfrange <FFFFFF00> <FFFFFFFF> <0041> endbfrange",
      "beginbfrange <0005> <0001> [<0041> <0042>] endbfrange",
      "beginbfchar <0001> <00",
  };
  for (const char* input : inputs) {
    pdf_tounicode_map map;
    load(map, input);
    (void)map.lookup(1);
  }
}

}  // namespace
