// Default-appearance strings (font, colours, text matrix) and the word
// scanner they run on.
#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_simple_parser.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

std::string str(const vl_bytestring& s) { return std::string(s.c_str(), size_t(s.get_length())); }
vl_bytestring bs(const std::string& s) { return vl_bytestring(vl_bytestring_view(s)); }
pdf_default_appearance da(const std::string& s) { return pdf_default_appearance(bs(s)); }

class da_test : public vl_engine_test {};

TEST_F(da_test, font_name_and_size) {
  struct row {
    const char* text;
    const char* name;
    float size;
    bool has;
  };
  // In a PDF name #20 is the hex escape for a space, so "F#20x" comes back as "F x". Tf takes two
  // operands, a name and a size; with fewer the string counts as having no font.
  const row rows[] = {
      {"/Helv 12 Tf 0 g", "Helv", 12.0f, true},
      {"/F#20x 9 Tf", "F x", 9.0f, true},
      {"0 g", "", 0, false},          // no Tf
      {"12 Tf", "", 0, false},        // one operand only
      {"", "", 0, false},
      {"%c\n/A 1.5 Tf", "A", 1.5f, true},  // comment skipped
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // Starts at a value no row expects, so the rows without a font also show that get_font() sets
    // the size to 0 instead of leaving it alone.
    float size = -1;
    EXPECT_EQ(str(da(r.text).get_font(size)), r.name);
    EXPECT_FLOAT_EQ(size, r.size);
    EXPECT_EQ(da(r.text).has_font(), r.has);
  }
  // The string is put together again with single spaces and holds the font part only; the colour
  // after it is left out.
  EXPECT_EQ(str(da("/Helv   12  Tf 0 g").get_font_string()), "/Helv 12 Tf");
}

TEST_F(da_test, set_font_rewrites_and_keeps_colours_and_matrix) {
  struct row {
    const char* text;
    float size;
    const char* name;
    const char* expect;
  };
  // The text is rebuilt in a fixed order: font, stroking colour, fill colour, text matrix.
  // Whatever is none of these, such as "junk", is dropped. The name may come with or without its
  // slash, and characters that need it are escaped again.
  const row rows[] = {
      {"/Cour 9 Tf 1 0 0 rg", 10, "Helv", "/Helv 10 Tf 1 0 0 rg"},
      {"/Cour 9 Tf 1 0 0 rg", 10, "/Helv", "/Helv 10 Tf 1 0 0 rg"},
      {"0 g 1 G /F 9 Tf", 9, "F", "/F 9 Tf 1 G 0 g"},  // stroke before fill
      {"/A 1 Tf 1 0 0 1 5 6 Tm junk", 8.5f, "F x", "/F#20x 8.5 Tf 1 0 0 1 5 6 Tm"},
      {"0 g", 12, "", "0 g"},  // empty name: unchanged
      {"", 12, "Helv", "/Helv 12 Tf"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    pdf_default_appearance d = da(r.text);
    d.set_font(r.size, bs(r.name));
    EXPECT_EQ(str(d.get_text()), r.expect);
  }
}

TEST_F(da_test, fill_colour_as_argb_and_values) {
  struct row {
    const char* text;
    int32_t type;
    uint32_t argb;
  };
  // The type is 1 for gray, 2 for RGB, 3 for CMYK and 0 for no fill colour. Components are scaled
  // to 255 and rounded: 0.5 gives 127.5 and so 0x80. In the fourth CMYK row red is 1 - (0.2 + 0.5)
  // = 0.3, or 76.5, hence 0x4D, while green is 1 - min(1, 1.4) = 0.
  const row rows[] = {
      {"0.5 g", 1, 0xFF808080u},
      {"1 0 0 rg", 2, 0xFFFF0000u},
      {"0 0 0 1 k", 3, 0xFF000000u},
      {"0 1 0 0 k", 3, 0xFFFF00FFu},
      {"0.5 g 1 0 0 rg", 1, 0xFF808080u},  // gray searched first
      {"1 0 0 rg 0.5 g", 1, 0xFF808080u},
      {"2 -1 300 rg", 2, 0xFFFF00FFu},     // clamped into 0..1
      {"7 g", 1, 0xFFFFFFFFu},
      {"0.2 0.9 0 0.5 k", 3, 0xFF4D0080u},  // 1 - min(1, c + k)
      {"/Helv 12 Tf", 0, 0},
      {"1 G", 0, 0},  // stroking only
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // Both start at values no row expects, so the rows without a fill colour show that get_color()
    // writes its outputs in that case too.
    uint32_t argb = 1;
    int32_t type = -1;
    da(r.text).get_color(argb, type);
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(argb, r.argb) << std::hex << argb;
  }
  // The values come back as written, not converted to RGB, and places the colour type does not use
  // are zero.
  pdf_color_value v = da("/Helv 12 Tf 1 0 0 rg").get_color_values();
  EXPECT_EQ(v.type, 2);
  EXPECT_FLOAT_EQ(v.values[0], 1);
  EXPECT_FLOAT_EQ(v.values[1], 0);
  EXPECT_FLOAT_EQ(v.values[2], 0);
  EXPECT_FLOAT_EQ(v.values[3], 0);
  v = da("0.25 g").get_color_values();
  EXPECT_EQ(v.type, 1);
  EXPECT_FLOAT_EQ(v.values[0], 0.25f);
  EXPECT_FLOAT_EQ(v.values[1], 0);
  EXPECT_EQ(da("").get_color_values().type, 0);
  pdf_color_value made(3, 0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(made.type, 3);
  EXPECT_FLOAT_EQ(made.values[3], 0.4f);
}

TEST_F(da_test, colour_strings_and_set_color) {
  // The argument picks the stroking operators (G, RG, K) when true and the fill operators (g, rg,
  // k) when false. As with get_color(), gray is searched before RGB, so "0.5 G" wins although RG
  // stands first in the next line.
  EXPECT_EQ(str(da("/Helv 12 Tf  1   0 0 rg").get_color_string(false)), "1 0 0 rg");
  EXPECT_EQ(str(da("0 0 1 RG 0.5 G").get_color_string(true)), "0.5 G");
  EXPECT_EQ(str(da("0 0 1 RG").get_color_string(false)), "");
  EXPECT_EQ(str(da("0 0 0 1 K").get_color_string(true)), "0 0 0 1 K");
  EXPECT_TRUE(da("0 0 1 RG").has_color(true));
  EXPECT_FALSE(da("0 0 1 RG").has_color(false));

  struct row {
    const char* text;
    uint32_t argb;
    const char* expect;
  };
  // The new fill colour is written as "rg" whatever kind it replaces, and the alpha byte is
  // ignored: 0x00FF0000 still gives "1 0 0 rg". Font, stroking colour and matrix are kept.
  const row rows[] = {
      {"/Helv 12 Tf 0 g", 0xFF00FF00u, "/Helv 12 Tf 0 1 0 rg"},
      {"/Helv 12 Tf 0.5 G 0 g 1 0 0 1 2 3 Tm", 0x00FF0000u, "/Helv 12 Tf 0.5 G 1 0 0 rg 1 0 0 1 2 3 Tm"},
      {"0 g", 0xFF0000FFu, " 0 0 1 rg"},  // no font: leading space
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    pdf_default_appearance d = da(r.text);
    d.set_color(r.argb);
    EXPECT_EQ(str(d.get_text()), r.expect);
  }
  // Tm needs six operands; the second string has five and so counts as having no matrix.
  EXPECT_TRUE(da("1 0 0 1 0 0 Tm").has_text_matrix());
  EXPECT_FALSE(da("0 0 1 0 0 Tm").has_text_matrix());
  EXPECT_EQ(str(da("/F 1 Tf 1 0 0 1 0 0 Tm").get_text_matrix_string()), "1 0 0 1 0 0 Tm");
}

TEST_F(da_test, simple_parser_words) {
  std::string text = "  12 -3.5 abc << /N#20a >> [ ( x (y) \\) ) <41 42> > < %c\r/End";
  pdf_simple_parser p(vl_bytestring_view(text.data(), int32_t(text.size())));
  struct expect {
    const char* word;
    int32_t kind;
  };
  // The kinds are 1 for a number, 2 for another plain word, 3 for a delimiter and 4 for a name.
  // read_word() gives the opening parenthesis on its own, whereas get_word() below returns the
  // whole string.
  const expect words[] = {{"12", 1},   {"-3.5", 1}, {"abc", 2}, {"<<", 3}, {"/N#20a", 4}, {">>", 3},
                          {"[", 3},    {"(", 3}};
  for (const expect& e : words) {
    const uint8_t* start = nullptr;
    int32_t length = 0, kind = 0;
    p.read_word(start, length, kind);
    // The word points into the parser's data and has no terminating zero, so it is compared by
    // start and length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(start), size_t(length)), e.word);
    EXPECT_EQ(kind, e.kind);
  }
  // get_word returns strings whole.
  pdf_simple_parser q(vl_bytestring_view(text.data(), int32_t(text.size())));
  std::vector<std::string> got;
  // An empty view marks the end of the data and ends the loop.
  for (vl_bytestring_view w = q.get_word(); !w.is_empty(); w = q.get_word()) got.emplace_back(w.to_std());
  std::vector<std::string> want = {"12", "-3.5", "abc", "<<", "/N#20a", ">>", "[", "( x (y) \\) )", "<41 42>", ">",
                                   "<", "/End"};
  // "<" followed by "%c\r/End" reaches no ">": it runs to the end.
  want.resize(10);
  // Inside the open "<" the percent sign starts no comment, so its bytes stay in the word.
  want.push_back("< %c\r/End");
  EXPECT_EQ(got, want);

  // A name running to the end of the data comes back whole.
  pdf_simple_parser r(vl_bytestring_view("1 /Name"));
  (void)r.get_word();
  EXPECT_EQ(r.get_word().to_std(), "/Name");
  EXPECT_TRUE(r.get_word().is_empty());
  // An unclosed literal runs to the end.
  pdf_simple_parser s(vl_bytestring_view("(ab\\"));
  // The last byte is the backslash itself: the escape has nothing after it, and the scan must stop
  // there without reading on.
  EXPECT_EQ(s.get_word().to_std(), "(ab\\");
}

TEST_F(da_test, simple_parser_searches) {
  pdf_simple_parser p(vl_bytestring_view("abcabd"));
  EXPECT_TRUE(p.find_bytes("abd"));  // ends at the last byte
  // After a hit the position is just past the match. "abc" at the start shares two bytes with
  // "abd" and must not spoil the match at 3.
  EXPECT_EQ(p.get_position(), 6);
  // The search goes on from the current position, so the "d" at 5, already passed, is not found
  // again.
  EXPECT_FALSE(p.find_bytes("d"));
  pdf_simple_parser q(vl_bytestring_view("abc"));
  EXPECT_FALSE(q.find_bytes("abcd"));
  EXPECT_FALSE(q.find_bytes(""));

  pdf_simple_parser w(vl_bytestring_view("Tfx Tf x"));
  EXPECT_TRUE(w.find_word("Tf"));
  // "Tfx" is longer than the word and does not match; the match is at 4 and 5, which leaves the
  // position at 6.
  EXPECT_EQ(w.get_position(), 6);
  EXPECT_FALSE(w.find_word("Tf"));

  // The first occurrence with enough words before it wins.
  pdf_simple_parser t(vl_bytestring_view("Tf 5 Tf /A 3 Tf"));
  // The first Tf has no words before it. The second has two, "Tf" and "5", so the position goes
  // back to the start of those two and they are the next words read.
  EXPECT_TRUE(t.find_tag_param("Tf", 2));
  EXPECT_EQ(t.get_word().to_std(), "Tf");
  EXPECT_EQ(t.get_word().to_std(), "5");
  pdf_simple_parser m(vl_bytestring_view("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 op"));
  EXPECT_TRUE(m.find_tag_param("op", 18));  // more operands than the inline ring
  // Twenty numbers precede "op"; the last 18 of them start at 20 - 18 + 1 = 3.
  EXPECT_EQ(m.get_word().to_std(), "3");
  pdf_simple_parser z(vl_bytestring_view("op"));
  // With no operands asked for, the position is at the tag itself.
  EXPECT_TRUE(z.find_tag_param("op", 0));
  EXPECT_EQ(z.get_word().to_std(), "op");
}

}  // namespace
