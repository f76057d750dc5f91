// Text pages as two kinds of producers write them, for comparing a copy
// with pdftotext: an HTML-to-PDF converter's composite TrueType subset set
// at size 1 and scaled by the text matrix, a word split over runs that abut
// exactly, and the TeX logo with its lowered "E"; and a bitmap-font
// driver's Type 3 font with its own glyph matrix, kerned inside words by a
// few thousandths (in one TJ, and piece by piece).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "reader/modules/TextSelect/tests/cid_text_fixture.h"

// A page of an HTML-to-PDF converter: a CIDFontType2 subset under
// Identity-H with widths in "W" and a ToUnicode map, the page flipped as
// the converter draws it, every run placed at the exact end of the run
// before it when a word is split over runs; the TeX logo with its lowered
// "E" kerned under its neighbours.
inline std::string HtmlConverterPdf() {
  const std::string letters = " \\abcdefghijklmnopqrstuvwxyz{}TEX";
  auto width = [](char c) {
    if (c == ' ') return 250;
    if (c == '\\' || c == '{' || c == '}') return 470;
    if (c == 'm' || c == 'w') return 833;
    if (c == 'i' || c == 'l' || c == 't') return 278;
    if (c == 'T' || c == 'E' || c == 'X') return 722;
    return 500 + (c % 3) * 28;
  };
  auto hex = [&](const std::string& text) {
    std::string out = "<";
    for (char c : text) {
      char code[8];
      std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(letters.find(c) + 1));
      out += code;
    }
    return out + ">";
  };
  const float size = 16;
  auto advance = [&](const std::string& text) {
    float sum = 0;
    for (char c : text) sum += static_cast<float>(width(c)) * size / 1000;
    return sum;
  };
  std::string content = "1 0 0 -1 0 792 cm\n";
  char at[96];
  // Runs abutting exactly: the next starts where the one before ends.
  auto line = [&](const std::vector<std::string>& runs, float y) {
    float x = 72;
    for (const std::string& run : runs) {
      std::snprintf(at, sizeof at, "BT /F1 1 Tf 16 0 0 -16 %.2f %.2f Tm ", x, y);
      content += at + hex(run) + " Tj ET\n";
      x += advance(run);
    }
  };
  line({"\\documentclass{", "article}"}, 100);
  line({"\\begin{", "document", "}"}, 130);
  // "the TeX way": T, E lowered by half an ex and pulled under T, X pulled under E.
  float x = 72;
  std::snprintf(at, sizeof at, "BT /F1 1 Tf 16 0 0 -16 %.2f 160 Tm ", x);
  content += at + hex("the ") + " Tj ET\n";
  x += advance("the ");
  const struct {
    char letter;
    float kern, drop;
  } logo[] = {{'T', 0, 0}, {'E', -0.1667f, 3.44f}, {'X', -0.125f, 0}};
  for (const auto& glyph : logo) {
    x += glyph.kern * size;
    std::snprintf(at, sizeof at, "BT /F1 1 Tf 16 0 0 -16 %.2f %.2f Tm ", x, 160 + glyph.drop);
    content += at + hex(std::string(1, glyph.letter)) + " Tj ET\n";
    x += advance(std::string(1, glyph.letter));
  }
  std::snprintf(at, sizeof at, "BT /F1 1 Tf 16 0 0 -16 %.2f 160 Tm ", x);
  content += at + hex(" way") + " Tj ET\n";

  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const std::string name = "/AAAAAA+LiberationSerif";
  const int descriptor = pdf.Add("<< /Type /FontDescriptor /FontName " + name +
                                 " /Flags 6 /FontBBox [-176 -303 1006 981] /ItalicAngle 0 /Ascent 891"
                                 " /Descent -216 /CapHeight 662 /StemV 80 >>");
  std::string widths = "1 [";
  for (char c : letters) widths += std::to_string(width(c)) + " ";
  widths += "]";
  const int cidFont = pdf.Add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                              " /FontDescriptor " + std::to_string(descriptor) +
                              " 0 R /CIDToGIDMap /Identity /DW 0 /W [" + widths + "] >>");
  const std::string cmap = IdentityToUnicode(letters);
  const int toUnicode = pdf.Add("<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream");
  const int font = pdf.Add("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H /DescendantFonts [" +
                           std::to_string(cidFont) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
  return OneFontPagePdf(pdf, catalog, pages, font, content);
}

// A page in a Type 3 font as a bitmap-font driver writes one: glyph space
// a hundredth of text space, widths in glyph units, no space glyph; words
// kerned by a few thousandths inside and set apart by a third of an em.
inline std::string Type3KernedPdf() {
  const std::string letters = "adehnopst";
  std::string procs, differences, widthList;
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  for (char c : letters) {
    const int w = c == 'n' || c == 'h' || c == 'p' || c == 'd' ? 56 : 44;
    const std::string glyph = std::to_string(w) + " 0 2 0 " + std::to_string(w - 4) + " 60 d1\n2 0 " +
                              std::to_string(w - 6) + " 60 re f\n";
    const int proc = pdf.Add("<< /Length " + std::to_string(glyph.size()) + " >>\nstream\n" + glyph + "endstream");
    procs += std::string("/") + c + " " + std::to_string(proc) + " 0 R ";
    differences += std::string("/") + c;
  }
  for (int code = 'a'; code <= 't'; ++code) {
    const size_t at = letters.find(static_cast<char>(code));
    widthList += at == std::string::npos ? "0 " : (std::string("nhpd").find(static_cast<char>(code)) != std::string::npos ? "56 " : "44 ");
  }
  std::string differencesArray;
  for (char c : letters) differencesArray += std::to_string(static_cast<int>(c)) + " /" + c + " ";
  const int font = pdf.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 60 60] /FontMatrix [0.01 0 0 0.01 0 0]"
                           " /CharProcs << " + procs + ">> /Encoding << /Type /Encoding /Differences [" +
                           differencesArray + "] >> /FirstChar 97 /LastChar 116 /Widths [" + widthList +
                           "] /Resources << >> >>");
  std::string content =
      "BT /F1 1 Tf 12 0 0 12 72 700 Tm [(dep) -30 (ends) -333 (on) -333 (the) -333 (st) -25 (ep)] TJ ET\n";
  // The second line as a page-description driver sets it: each piece moved
  // to on its own, kerned by a few hundredths of a point inside words.
  auto advance = [](const std::string& text) {
    float sum = 0;
    for (char c : text) sum += (std::string("nhpd").find(c) != std::string::npos ? 0.56f : 0.44f) * 12;
    return sum;
  };
  float x = 72;
  char at[64];
  for (const auto& [piece, after] : std::vector<std::pair<std::string, float>>{
           {"dep", 0.36f}, {"ends", 4.0f}, {"on", 4.0f}, {"st", 0.3f}, {"ep", 0}}) {
    std::snprintf(at, sizeof at, "BT /F1 1 Tf 12 0 0 12 %.2f 684 Tm (", x);
    content += at + piece + ") Tj ET\n";
    x += advance(piece) + after;
  }
  return OneFontPagePdf(pdf, catalog, pages, font, content);
}

