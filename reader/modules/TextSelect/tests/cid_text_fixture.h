// A text page in a composite font as LuaTeX writes one: a CIDFontType0 font
// under Identity-H whose codes are glyph numbers, with widths in "W" for
// the glyphs used only (none for CID 32, DW 1000) and a ToUnicode map; word
// gaps of 260 to 316 thousandths, made by moving to the next word (one text
// object each) or by TJ adjustments, and tight kerning inside words.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "reader/framework/tests/doc_test_support.h"

// The font's letters, CID 1 upwards, and their widths (a roman text face).
inline constexpr char kCidLetters[] = "abcdefghijklmnopqrstuvwxyz,.";
inline constexpr int kCidWidths[] = {500, 556, 444, 556, 444, 306, 500, 556, 278, 306, 528, 278, 833, 556,
                                     500, 556, 528, 392, 394, 389, 556, 528, 722, 528, 528, 444, 278, 278};

inline int CidOf(char c) {
  for (int i = 0; kCidLetters[i]; ++i)
    if (kCidLetters[i] == c) return i + 1;
  return 0;
}

// The hex string of a word's codes.
inline std::string CidHex(const std::string& word) {
  std::string out = "<";
  for (char c : word) {
    char code[8];
    std::snprintf(code, sizeof code, "%04X", CidOf(c));
    out += code;
  }
  return out + ">";
}

// A word's advance in thousandths of the font size.
inline int CidAdvance(const std::string& word) {
  int sum = 0;
  for (char c : word) sum += CidOf(c) > 0 ? kCidWidths[CidOf(c) - 1] : 1000;
  return sum;
}

// The gaps between words, cycled.
inline constexpr int kCidGaps[] = {260, 316, 280, 300};

// One line at the baseline of words moved to one by one (a text object a
// word), `size` points, from x 72; a word given as two parts ("contra",
// "dict,") is set as two abutting runs.
inline std::string CidMovedLine(const std::vector<std::vector<std::string>>& words, float size,
                                float baseline) {
  std::string out;
  float x = 72;
  char at[64];
  for (size_t w = 0; w < words.size(); ++w) {
    for (const std::string& part : words[w]) {
      std::snprintf(at, sizeof at, "%.3f %.3f", x, baseline);
      out += "BT /F1 " + std::to_string(static_cast<int>(size)) + " Tf " + at + " Td " + CidHex(part) +
             " Tj ET\n";
      x += static_cast<float>(CidAdvance(part)) * size / 1000;
    }
    x += static_cast<float>(kCidGaps[w % 4]) * size / 1000;
  }
  return out;
}

// One line as one TJ: the gaps as adjustments, and a kern of 40 (looser,
// far below a word gap) between the first two letters of every word longer
// than three.
inline std::string CidTjLine(const std::vector<std::string>& words, float size, float baseline) {
  std::string out = "BT /F1 " + std::to_string(static_cast<int>(size)) + " Tf 72 " +
                    std::to_string(static_cast<int>(baseline)) + " Td [";
  for (size_t w = 0; w < words.size(); ++w) {
    if (w > 0) out += " -" + std::to_string(kCidGaps[w % 4]) + " ";
    const std::string& word = words[w];
    if (word.size() > 3)
      out += CidHex(word.substr(0, 1)) + " -40 " + CidHex(word.substr(1));
    else
      out += CidHex(word);
  }
  return out + "] TJ ET\n";
}

// A ToUnicode map of two-byte codes 1, 2, ... to the letters, in order.
inline std::string IdentityToUnicode(const std::string& letters) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe)"
      " /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  cmap += std::to_string(letters.size()) + " beginbfchar\n";
  for (size_t i = 0; i < letters.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "<%04X> <%04X>\n", static_cast<unsigned>(i + 1),
                  static_cast<unsigned>(static_cast<unsigned char>(letters[i])));
    cmap += line;
  }
  return cmap + "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The file of a letter page with `content` and `font` as /F1, its catalog
// and page tree in the two objects reserved first.
inline std::string OneFontPagePdf(TestPdf& pdf, int catalog, int pages, int font, const std::string& content) {
  const int stream =
      pdf.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  const int page = pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                           " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                           " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return pdf.Build(catalog);
}

// A letter page of the content with the font as /F1.
inline std::string CidTextPdf(const std::string& content) {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const std::string name = "/MKQRSA+LMRoman10-Regular";
  const int descriptor = pdf.Add("<< /Type /FontDescriptor /FontName " + name +
                                 " /Flags 4 /FontBBox [-430 -290 1417 1127] /ItalicAngle 0 /Ascent 1127"
                                 " /Descent -290 /CapHeight 683 /StemV 93 >>");
  std::string widths = "1 [";
  for (int width : kCidWidths) widths += std::to_string(width) + " ";
  widths += "]";
  const int cidFont = pdf.Add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont " + name +
                              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                              " /FontDescriptor " +
                              std::to_string(descriptor) + " 0 R /DW 1000 /W [" + widths + "] >>");
  const std::string cmap = IdentityToUnicode(kCidLetters);
  const int toUnicode =
      pdf.Add("<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream");
  const int font =
      pdf.Add("<< /Type /Font /Subtype /Type0 /BaseFont " + name +
              " /Encoding /Identity-H"
              " /DescendantFonts [" +
              std::to_string(cidFont) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
  return OneFontPagePdf(pdf, catalog, pages, font, content);
}
