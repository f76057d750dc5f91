// Outside oracles: a PDF written here with a standard Type1 font, an
// embedded TrueType font with a ToUnicode map and an embedded composite
// font; pdffonts must agree with our kinds, embedding and ToUnicode, and
// pdftotext with the decoded text of the page's strings.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_text.h"
#include "engine/font/pdf_tounicode.h"
#include "engine/font/tests/pdf_font_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace pdf_font_test;

namespace {

// Gives back what the command writes to standard output; callers add 2>&1 to have error text in it
// as well. The exit status is dropped, and a pipe that can't be opened gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

// Encodes each unit by itself in one to three bytes, which is enough for the characters used here.
// U+00F6 takes the second branch: 0xF6 >> 6 is 3, giving C3, and the low six bits 0x36 give B6.
std::string utf8(const vl_widestring& text) {
  std::string out;
  for (int32_t i = 0; i < text.get_length(); ++i) {
    uint32_t c = text.at(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Spacing, line breaks and the form feed after a page are pdftotext's own layout choices, so both
// sides are compared without them.
std::string strip(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') out += c;
  return out;
}

std::string hex(const std::string& bytes) {
  std::string out = "<";
  char b[3];
  // The unsigned type matters: 0xE9 held in a signed char would print as FFFFFFE9 and be cut to FF
  // by the three-byte buffer.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out + ">";
}

class pdf_font_oracle_test : public font_test {};

TEST_F(pdf_font_oracle_test, pdffonts_and_pdftotext_agree) {
  VL_REQUIRE_TOOL("pdftotext");
  VL_REQUIRE_TOOL("pdffonts");
  std::vector<uint8_t> dejavu = program("DejaVuSans.ttf");
  std::string dejavu_bytes(dejavu.begin(), dejavu.end());

  // Glyph ids of the composite font's text.
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  // FreeType reads from this buffer without copying it, so dejavu must stay unchanged until
  // FT_Done_Face.
  ASSERT_EQ(FT_New_Memory_Face(library, dejavu.data(), static_cast<FT_Long>(dejavu.size()), 0, &face), 0);
  std::u16string cid_text = u"K\u00F6ln \u03A9";
  std::string cid_bytes;
  std::string bfchar;
  // With Identity-H and an Identity CIDToGIDMap the two-byte code is the glyph id itself, high
  // byte first: glyph 0x012C would be written as 01 2C. The same id becomes the left side of a
  // bfchar line, which leads back to the character.
  for (char16_t c : cid_text) {
    uint32_t gid = FT_Get_Char_Index(face, c);
    cid_bytes += static_cast<char>(gid >> 8);
    cid_bytes += static_cast<char>(gid & 0xFF);
    char line[40];
    std::snprintf(line, sizeof line, "<%04X> <%04X>\n", gid, static_cast<unsigned>(c));
    bfchar += line;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  // Maps 0x41 to X although WinAnsi says A, so the text shows which of the two sources was used.
  const std::string tounicode_tt = "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfchar <41> <0058> endbfchar\n";
  const std::string tounicode_cid = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                                    std::to_string(cid_text.size()) + " beginbfchar\n" + bfchar + "endbfchar\n";
  const std::string f1 = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";
  const std::string f2_head = "<</Type/Font/Subtype/TrueType/BaseFont/ABCDEF+DejaVuSans/Encoding/WinAnsiEncoding"
                              "/FirstChar 32/LastChar 126/Widths[";
  std::string widths;
  // Gives 95 widths, one for each code from FirstChar 32 to LastChar 126.
  for (int i = 32; i <= 126; ++i) widths += "600 ";
  const std::string f2 = f2_head + widths + "]/FontDescriptor 8 0 R/ToUnicode 9 0 R>>";
  const std::string f3 = "<</Type/Font/Subtype/Type0/BaseFont/ABCDEF+DejaVuSans/Encoding/Identity-H"
                         "/DescendantFonts[11 0 R]/ToUnicode 12 0 R>>";
  const std::string descriptor = "<</Type/FontDescriptor/FontName/ABCDEF+DejaVuSans/Flags 32/FontBBox[-1021 -463 1793 1232]"
                                 "/ItalicAngle 0/Ascent 928/Descent -236/CapHeight 729/StemV 80/FontFile2 10 0 R>>";
  const std::string cid_font = "<</Type/Font/Subtype/CIDFontType2/BaseFont/ABCDEF+DejaVuSans"
                               "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>"
                               "/FontDescriptor 13 0 R/CIDToGIDMap/Identity/DW 600>>";
  const std::string descriptor2 = "<</Type/FontDescriptor/FontName/ABCDEF+DejaVuSans/Flags 4/FontBBox[-1021 -463 1793 1232]"
                                  "/ItalicAngle 0/Ascent 928/Descent -236/CapHeight 729/StemV 80/FontFile2 10 0 R>>";
  struct shown {
    std::string font;
    std::string bytes;
  };
  std::vector<shown> strings = {{"F1", "Caf\xE9 au lait"}, {"F2", "ABBA 42"}, {"F3", cid_bytes}};
  std::string content = "BT\n";
  int y = 700;
  // Td moves from the current line start, while Tm sets it absolutely. The first string lands at
  // height 700; after it Tm sets 660 and then 620, and y is 0, so the later Td adds no height. The
  // three strings thus fall on separate lines. The loop goes by reference because the index comes
  // from the address of s.
  for (auto& s : strings) {
    content += "/" + s.font + " 12 Tf 72 " + std::to_string(y) + " Td " + hex(s.bytes) + " Tj\n";
    content += "0 0 Td\n";
    y = 0;
    content += "1 0 0 1 72 " + std::to_string(700 - 40 * static_cast<int>(&s - strings.data() + 1)) + " Tm\n";
  }
  content += "ET\n";
  auto stream_obj = [](const std::string& dict_extra, const std::string& data) {
    // Length counts the data alone, without the line break before endstream.
    return "<</Length " + std::to_string(data.size()) + dict_extra + ">>\nstream\n" + data + "\nendstream";
  };
  // An object's number is its index plus one, so f1 at index 4 is object 5 and the font program at
  // index 9 is object 10. The references in the texts above rely on this order.
  std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 5 0 R/F2 6 0 R/F3 7 0 R>>>>/Contents 4 0 R>>",
      stream_obj("", content),
      f1,
      f2,
      f3,
      descriptor,
      stream_obj("", tounicode_tt),
      stream_obj("/Length1 " + std::to_string(dejavu_bytes.size()), dejavu_bytes),
      cid_font,
      stream_obj("", tounicode_cid),
      descriptor2,
  };
  std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Recorded before the object is appended, so it is the byte position where "N 0 obj" begins.
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = file.size();
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    // A cross-reference entry has to be exactly 20 bytes, which is why a space comes before the
    // line break. The extra entry in the count is the free object 0.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    file += line;
  }
  file += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  std::string path = path_of("oracle.pdf");
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // tool opens it.
  std::ofstream(path, std::ios::binary) << file;

  // Our fonts of the same dictionaries.
  auto make = [&](const std::string& text, const std::string& program_key, const std::string& tounicode) {
    auto f = std::make_unique<loaded>();
    std::string dict = text;
    for (const char* ref : {"/FontDescriptor 8 0 R", "/ToUnicode 9 0 R", "/DescendantFonts[11 0 R]", "/ToUnicode 12 0 R"}) {
      size_t at = dict.find(ref);
      if (at != std::string::npos) dict.erase(at, std::string(ref).size());
    }
    if (text.find("Type0") != std::string::npos) {
      // Drops the closing ">>" so that a direct descriptor can follow; the insert below puts that
      // back and places the array just before the outer dictionary's own ">>".
      std::string inner = cid_font.substr(0, cid_font.size() - 2);
      inner.erase(inner.find("/FontDescriptor 13 0 R"), std::string("/FontDescriptor 13 0 R").size());
      dict.insert(dict.size() - 2, "/DescendantFonts[" + inner + "/FontDescriptor<</Flags 4>>>>]");
    } else if (!program_key.empty()) {
      dict.insert(dict.size() - 2, "/FontDescriptor<</Flags 32/FontBBox[-1021 -463 1793 1232]>>");
    }
    f->dict = parse_dict(dict);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda returns one;
    // the null check follows once the three fonts are made.
    EXPECT_NE(f->dict, nullptr) << dict;
    if (!program_key.empty()) put(f->dict, program_key, make_stream(dejavu));
    if (!tounicode.empty()) put(f->dict, "ToUnicode", make_stream(tounicode));
    f->font = pdf_font::create_from_dict(nullptr, f->dict);
    EXPECT_NE(f->font, nullptr);
    return f;
  };
  std::vector<std::unique_ptr<loaded>> fonts;
  fonts.push_back(make(f1, "", ""));
  fonts.push_back(make(f2, "FontDescriptor/FontFile2", tounicode_tt));
  fonts.push_back(make(f3, "DescendantFonts/FontDescriptor/FontFile2", tounicode_cid));
  for (auto& f : fonts) ASSERT_NE(f->font, nullptr);

  // pdffonts: name type encoding emb sub uni object ID
  std::istringstream listing(run("pdffonts '" + path + "' 2>&1"));
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(listing, line))
    if (line.rfind("ABCDEF", 0) == 0 || line.rfind("Helvetica", 0) == 0) rows.push_back(line);
  // Rows are paired with fonts by index, so the listing has to hold exactly these three, in the
  // order F1, F2, F3.
  ASSERT_EQ(rows.size(), 3u) << run("pdffonts '" + path + "' 2>&1");
  // Indexed by get_type(), so the names must follow the values of the font kind constants.
  const char* kinds[] = {"", "Type 1", "TrueType", "Type 3", "CID TrueType"};
  for (size_t i = 0; i < 3; ++i) {
    pdf_font* font = fonts[i]->font;
    (void)font->unicode_from_char_code(0x41);  // the ToUnicode map is read on first use
    const std::string& row = rows[i];
    EXPECT_NE(row.find(kinds[font->get_type()]), std::string::npos) << row;
    std::istringstream words(row);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    // Columns are counted from the right because a type such as "Type 1" or "CID TrueType" splits
    // into two words. From the end come generation, object number, uni, sub and emb, which puts
    // emb at size - 5 and uni at size - 3.
    ASSERT_GE(w.size(), 6u);
    // The three yes/no columns come before the object number and generation.
    std::string emb = w[w.size() - 5];
    std::string uni = w[w.size() - 3];
    EXPECT_EQ(emb == "yes", font->is_embedded()) << row;
    EXPECT_EQ(uni == "yes", font->get_tounicode() != nullptr) << row;
  }

  // pdftotext: the page text is our decoded strings.
  std::string expected;
  for (size_t i = 0; i < strings.size(); ++i) {
    vl_widestring text;
    const pdf_font_text_codec* codec = fonts[i]->font->get_text_codec();
    // The codec is a table of functions and takes itself as an argument. For F2, "ABBA 42" decodes
    // to "XBBX 42".
    codec->decode(text, codec, vl_bytestring_view(strings[i].bytes.data(), static_cast<int32_t>(strings[i].bytes.size())));
    expected += utf8(text);
  }
  std::string extracted = run("pdftotext -enc UTF-8 '" + path + "' - 2>&1");
  EXPECT_EQ(strip(extracted), strip(expected));
  EXPECT_NE(expected.find("XBBX"), std::string::npos);  // the ToUnicode map wins over the encoding
}

}  // namespace
