// A page with one block of text in each of 20 fonts. Substituted: none of
// the font programs is embedded, so each is found through the standard
// faces, the installed-font mapper or the descriptor's flags. Embedded: the
// same fonts carrying installed Liberation faces of the same style, so no
// substitution runs. The repeated renders of one document show what the
// substitution costs once its faces are cached; the first render shows the
// look-ups themselves.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "bench/render_bench_photo.h"
#include "bench/render_bench_support.h"
#include "engine/pdf/pdf_page.h"

namespace {

constexpr int dpi = 150;
constexpr char liberation[] = "/usr/share/fonts/truetype/liberation2/";

render_bench::photo_engine_session session(true);

struct font_case {
  const char* subtype;    // "Type1", "TrueType" or "CID"
  const char* base_font;
  int flags;              // descriptor flags; 0: no descriptor
  int weight;
  const char* installed;  // the Liberation face of the same style (embedded variant)
};

// Standard names and aliases, mapper names, and names only the flags resolve.
const font_case fonts[20] = {
    {"Type1", "Helvetica", 0, 0, "LiberationSans-Regular.ttf"},
    {"Type1", "Times-Bold", 0, 0, "LiberationSerif-Bold.ttf"},
    {"Type1", "Courier-Oblique", 0, 0, "LiberationMono-Italic.ttf"},
    {"TrueType", "Arial", 32, 400, "LiberationSans-Regular.ttf"},
    {"TrueType", "Arial,Bold", 32, 700, "LiberationSans-Bold.ttf"},
    {"TrueType", "ArialMT", 32, 400, "LiberationSans-Regular.ttf"},
    {"TrueType", "Arial-ItalicMT", 96, 400, "LiberationSans-Italic.ttf"},
    {"TrueType", "TimesNewRomanPSMT", 34, 400, "LiberationSerif-Regular.ttf"},
    {"TrueType", "TimesNewRoman,BoldItalic", 98, 700, "LiberationSerif-BoldItalic.ttf"},
    {"TrueType", "CourierNewPSMT", 35, 400, "LiberationMono-Regular.ttf"},
    {"Type1", "Futura-Heavy", 32, 800, "LiberationSans-Bold.ttf"},
    {"Type1", "Folio-ExtraBold", 32, 800, "LiberationSans-Bold.ttf"},
    {"Type1", "Garamond-Light", 34, 300, "LiberationSerif-Regular.ttf"},
    {"Type1", "Optima-Italic", 96, 400, "LiberationSans-Italic.ttf"},
    {"TrueType", "Verdana", 32, 400, "LiberationSans-Regular.ttf"},
    {"TrueType", "Georgia,Bold", 34, 700, "LiberationSerif-Bold.ttf"},
    {"TrueType", "Consolas", 33, 400, "LiberationMono-Regular.ttf"},
    {"TrueType", "UnknownSans-Regular", 0, 0, "LiberationSans-Regular.ttf"},
    {"CID", "MSGothic", 4, 400, "LiberationSans-Regular.ttf"},
    {"CID", "SimSun,Bold", 6, 700, "LiberationSerif-Bold.ttf"},
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string widths() {
  std::string w = "[";
  for (int c = 32; c <= 126; ++c) w += c == 32 ? "278 " : "556 ";
  return w + "]";
}

// Five lines per font: ASCII for simple fonts, two-byte codes for CID fonts.
std::string content() {
  std::string s = "0 0 0 rg BT 10 TL 30 810 Td ";
  for (int f = 0; f < 20; ++f) {
    const bool cid = std::string(fonts[f].subtype) == "CID";
    s += "/F" + std::to_string(f) + " 9 Tf ";
    for (int line = 0; line < 5; ++line) {
      if (cid) {
        s += "<";
        for (int g = 0; g < 60; ++g) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "%04X", 36 + (g * 7 + line) % 60);
          s += hex;
        }
        s += "> ' ";
      } else {
        s += "(Font " + std::to_string(f) + " line " + std::to_string(line) +
             ": The quick brown fox jumps over the lazy dog 0123456789) ' ";
      }
    }
  }
  return s + "ET";
}

// The page, with each font's program embedded (an installed face) or not.
std::string page_file(bool embed) {
  pdf_bench::file_writer w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string resources;
  int next = 10;
  std::vector<std::pair<std::string, int>> programs;  // one stream per installed file
  auto program = [&](const std::string& name) {
    for (const auto& p : programs)
      if (p.first == name) return p.second;
    const std::string data = read_file(liberation + name);
    const int num = next++;
    w.object(num, render_bench::stream("/Length1 " + std::to_string(data.size()), data));
    programs.emplace_back(name, num);
    return num;
  };
  for (int f = 0; f < 20; ++f) {
    const font_case& c = fonts[f];
    const bool cid = std::string(c.subtype) == "CID";
    std::string descriptor;
    if (c.flags || embed) {
      descriptor = "<< /Type /FontDescriptor /FontName /" + std::string(c.base_font) + " /Flags " +
                   std::to_string(c.flags ? c.flags : 32) + " /FontWeight " +
                   std::to_string(c.weight ? c.weight : 400) +
                   " /FontBBox [-200 -250 1200 950] /ItalicAngle 0 /Ascent 900 /Descent -210 /CapHeight 700 "
                   "/StemV 80";
      if (embed) descriptor += " /FontFile2 " + std::to_string(program(c.installed)) + " 0 R";
      descriptor += " >>";
    }
    const int num = next++;
    if (cid) {
      const int descendant = next++;
      w.object(descendant, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + std::string(c.base_font) +
                               " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                               " /DW 556 /CIDToGIDMap /Identity /FontDescriptor " + descriptor + " >>");
      w.object(num, "<< /Type /Font /Subtype /Type0 /BaseFont /" + std::string(c.base_font) +
                        " /Encoding /Identity-H /DescendantFonts [" + std::to_string(descendant) + " 0 R] >>");
    } else {
      // Embedded programs are TrueType whatever the original kind was.
      const std::string subtype = embed ? "TrueType" : c.subtype;
      std::string dict = "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + c.base_font +
                         " /FirstChar 32 /LastChar 126 /Widths " + widths() + " /Encoding /WinAnsiEncoding";
      if (!descriptor.empty()) dict += " /FontDescriptor " + descriptor;
      w.object(num, dict + " >>");
    }
    resources += "/F" + std::to_string(f) + " " + std::to_string(num) + " 0 R ";
  }
  w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << " +
                  resources + ">> >> >>");
  w.object(4, render_bench::stream("", content()));
  std::string file = w.finish(1);
  render_bench::write_temp(embed ? "font_substitution_embedded.pdf" : "font_substitution.pdf", file);
  return file;
}

const std::string& substituted() {
  static const std::string bytes = page_file(false);
  return bytes;
}

const std::string& embedded() {
  static const std::string bytes = page_file(true);
  return bytes;
}

// One document, its page drawn once before the timing starts.
void repeat_renders(benchmark::State& state, const std::string& bytes) {
  render_bench::opened_document file(bytes);
  if (!file.doc()) {
    state.SkipWithError("document did not open");
    return;
  }
  pdf_page page;
  page.load(file.doc(), file.doc()->get_page(0), true);
  page.parse_content();
  vl_dib* bitmap = render_bench::a4_bitmap(dpi);
  render_bench::render_page(page, *bitmap);
  for (auto _ : state) render_bench::render_page(page, *bitmap);
  state.counters["fonts"] = 20;
}

void BM_twenty_substituted_fonts_after_first_render(benchmark::State& state) {
  repeat_renders(state, substituted());
}
BENCHMARK(BM_twenty_substituted_fonts_after_first_render)->Unit(benchmark::kMillisecond);

void BM_twenty_embedded_fonts_after_first_render(benchmark::State& state) { repeat_renders(state, embedded()); }
BENCHMARK(BM_twenty_embedded_fonts_after_first_render)->Unit(benchmark::kMillisecond);

// Open, parse and draw once: every substitute is looked up anew.
void BM_twenty_substituted_fonts_first_render(benchmark::State& state) {
  render_bench::time_pages(state, substituted(), 1, *render_bench::a4_bitmap(dpi));
}
BENCHMARK(BM_twenty_substituted_fonts_first_render)->Unit(benchmark::kMillisecond);

void BM_twenty_embedded_fonts_first_render(benchmark::State& state) {
  render_bench::time_pages(state, embedded(), 1, *render_bench::a4_bitmap(dpi));
}
BENCHMARK(BM_twenty_embedded_fonts_first_render)->Unit(benchmark::kMillisecond);

}  // namespace
