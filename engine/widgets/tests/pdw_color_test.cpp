// Colour and text operators of the widget layer.
#include <gtest/gtest.h>

#include <string>

#include "engine/widgets/pdw_color.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// The explicit length keeps zero bytes in the middle of a stream, which the show-text test relies
// on.
std::string s(const vl_bytestring& b) { return std::string(b.c_str(), size_t(b.get_length())); }

class pdw_color_test : public vl_engine_test {};

TEST_F(pdw_color_test, color_operators_by_kind_and_paint) {
  // A default colour and one of kind 7, which is none of gray, rgb or cmyk, both give empty text.
  // A zero component is written as "0" and every other one with six decimals.
  struct row {
    CPDW_Color color;
    bool fill;
    const char* text;
  } rows[] = {
      {CPDW_Color(), true, ""},
      {CPDW_Color(CPDW_Color::kind_gray, 0), true, "0 g\n"},
      {CPDW_Color(CPDW_Color::kind_gray, 0.5f), false, "0.500000 G\n"},
      {CPDW_Color(CPDW_Color::kind_rgb, 1, 0, 0.25f), true, "1.000000 0 0.250000 rg\n"},
      {CPDW_Color(CPDW_Color::kind_rgb, 0, 1, 0), false, "0 1.000000 0 RG\n"},
      {CPDW_Color(CPDW_Color::kind_cmyk, 0, 0, 0, 1), true, "0 0 0 1.000000 k\n"},
      {CPDW_Color(CPDW_Color::kind_cmyk, 0.1f, 0, 0, 0), false, "0.100000 0 0 0 K\n"},
      {CPDW_Color(7, 1), true, ""},
  };
  for (const row& r : rows) EXPECT_EQ(s(CPDW_CoreUtils::GetColorStream(r.color, r.fill)), r.text) << r.text;
}

TEST_F(pdw_color_test, show_text_escapes_delimiters_and_line_ends) {
  EXPECT_EQ(s(CVLE_EditStreams::GetShowTextStream("")), "");
  EXPECT_EQ(s(CVLE_EditStreams::GetShowTextStream("ab")), "(ab) Tj\n");
  EXPECT_EQ(s(CVLE_EditStreams::GetShowTextStream("a(b)\\c")), "(a\\(b\\)\\\\c) Tj\n");
  // The view takes an explicit length of 4 because the text holds a zero byte. CR and LF become
  // two-character escapes while 0 and 0xFF pass through raw, so the expected string also needs its
  // length, 12.
  EXPECT_EQ(s(CVLE_EditStreams::GetShowTextStream(vl_bytestring_view("\r\n\0\xff", 4))),
            std::string("(\\r\\n\0\xff) Tj\n", 12));
}

TEST_F(pdw_color_test, font_select_needs_name_and_positive_size) {
  EXPECT_EQ(s(CVLE_EditStreams::GetFontSelectStream("F1", 12)), "/F1 12.000000 Tf\n");
  EXPECT_EQ(s(CVLE_EditStreams::GetFontSelectStream("Helv", 9.5f)), "/Helv 9.500000 Tf\n");
  EXPECT_EQ(s(CVLE_EditStreams::GetFontSelectStream("", 12)), "");
  // Sizes of zero and below select no font at all.
  EXPECT_EQ(s(CVLE_EditStreams::GetFontSelectStream("F1", 0)), "");
  EXPECT_EQ(s(CVLE_EditStreams::GetFontSelectStream("F1", -3)), "");
}

}  // namespace
