// The font text conversions: bytes to text through the font's codes (the
// ToUnicode map first, then the font's own rule, else the code itself) and
// text back to code bytes, for simple and composite fonts.
#include <gtest/gtest.h>

#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_text.h"
#include "engine/font/tests/pdf_font_test_support.h"

using namespace pdf_font_test;

namespace {

class font_text_test : public font_test {
 protected:
  static std::u16string decode(pdf_font* font, const std::string& bytes) {
    vl_widestring out;
    const pdf_font_text_codec* codec = font->get_text_codec();
    codec->decode(out, codec, vl_bytestring_view(bytes.data(), static_cast<int32_t>(bytes.size())));
    return std::u16string(out.c_str(), static_cast<size_t>(out.get_length()));
  }
  static std::string encode(pdf_font* font, const std::u16string& text) {
    vl_bytestring out;
    const pdf_font_text_codec* codec = font->get_text_codec();
    codec->encode(out, codec, vl_widestring_view(text.data(), static_cast<int32_t>(text.size())));
    return std::string(out.c_str(), static_cast<size_t>(out.get_length()));
  }
};

TEST_F(font_text_test, round_trips) {
  auto simple = load("<</Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  auto ucs = load("<</Subtype/Type0/BaseFont/SimSun/Encoding/UniGB-UCS2-H/DescendantFonts[<</Subtype/CIDFontType2>>]>>");
  auto gbk = load("<</Subtype/Type0/BaseFont/SimSun/Encoding/GBK-EUC-H/DescendantFonts[<</Subtype/CIDFontType2>>]>>");
  ASSERT_TRUE(simple->font && ucs->font && gbk->font);
  struct row {
    pdf_font* font;
    std::u16string text;
    std::string bytes;
  } rows[] = {
      {simple->font, u"Hello, caf\u00E9 \u20AC", "Hello, caf\xE9 \x80"},
      {ucs->font, u"\u4E2D\u6587A", std::string("\x4E\x2D\x65\x87\x00\x41", 6)},
      {gbk->font, u"\u554A\u4E2D", "\xB0\xA1\xD6\xD0"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(encode(r.font, r.text), r.bytes);
    EXPECT_EQ(decode(r.font, r.bytes), r.text);
    EXPECT_EQ(decode(r.font, encode(r.font, r.text)), r.text);
  }
  EXPECT_EQ(decode(simple->font, ""), u"");
  EXPECT_EQ(encode(simple->font, u""), "");
}

TEST_F(font_text_test, tounicode_first_then_codes_themselves) {
  auto f = std::make_unique<loaded>();
  f->dict = parse_dict("<</Subtype/Type0/BaseFont/X/Encoding/Identity-H/DescendantFonts[<</Subtype/CIDFontType2>>]>>");
  put(f->dict, "ToUnicode",
      make_stream(std::string("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                              "2 beginbfchar <0003> <0020> <0005> <00660069> endbfchar\n"
                              "1 beginbfrange <0010> <0012> <0041> endbfrange")));
  f->font = pdf_font::create_from_dict(nullptr, f->dict);
  ASSERT_NE(f->font, nullptr);
  // Codes 3, 5, 0x11 have text; 0x0102 and 0x4E2D have none and stand for themselves.
  EXPECT_EQ(decode(f->font, std::string("\x00\x03\x00\x05\x00\x11\x01\x02\x4E\x2D", 10)), u" fiB\u0102\u4E2D");
  EXPECT_EQ(encode(f->font, u"A B"), std::string("\x00\x10\x00\x03\x00\x11", 6));
  // A trailing odd byte still makes a code.
  EXPECT_EQ(decode(f->font, std::string("\x00\x12\x41", 3)).substr(0, 1), u"C");

  // A simple font whose codes have no Unicode: the codes themselves.
  auto builtin = load("<</Subtype/Type1/BaseFont/Unknown/FontDescriptor<</Flags 4>>>>");
  ASSERT_NE(builtin->font, nullptr);
  EXPECT_EQ(decode(builtin->font, "\x01\x02"), u"\u0001\u0002");
}

}  // namespace
