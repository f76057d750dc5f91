// Building the page text model and its plain text over 500 parsed pages of
// generated text (Helvetica, Tj and TJ with kerning, 40 lines a page),
// against pdftotext -raw on a PDF of the same pages. Parsing the pages is not
// timed. Set VL_BENCH_WRITE_PDF=<path> to keep the PDF.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "engine/font/pdf_font.h"
#include "engine/form/vl_engine.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_content_lexer.h"
#include "engine/render/pdf_font_ops_register.h"
#include "engine/render/pdf_font_seam.h"
#include "reader/framework/text/pdf_textpage.h"

namespace {

// Times text extraction from 500 pages held in memory, with pdftotext reading the same text from a
// file as the yardstick. One shared session, made on first use, interprets the generated content
// streams into page objects and writes a PDF from the same generator. The first benchmark builds a
// text model over each ready page and takes its text; the second runs the external program on the
// written file.
constexpr int page_count = 500;
// Kept global because the load_font hook captures nothing and reads it at call time; it must be
// set before the first page is interpreted.
pdf_font* g_font = nullptr;

// Depends on the page number alone, so the pages in memory and those in the PDF match. As page * 7
// modulo 14 is either 0 or 7, there are just two different texts, one for even and one for odd
// pages.
std::string page_content(int page) {
  static const char* const words[] = {"patient", "visit",     "dose",    "blood", "pressure",
                                      "normal",  "follow-up", "adverse", "event", "signed",
                                      "record",  "baseline",  "week",    "site"};
  std::string s;
  for (int line = 0; line < 40; ++line) {
    char head[64];
    std::snprintf(head, sizeof head, "BT /F1 10 Tf 72 %d Td [(", 750 - line * 17);
    s += head;
    for (int w = 0; w < 9; ++w) {
      // Between the fourth and fifth words the gap is a kern instead of a space character: -300
      // thousandths at 10 points moves the text 3 points to the right.
      if (w == 4)
        s += ") -300 (";
      else if (w > 0)
        s += ' ';
      s += words[(page * 7 + line * 3 + w) % 14];
    }
    s += ")] TJ ET\n";
  }
  return s;
}

struct session {
  std::vector<std::unique_ptr<pdf_page>> pages;
  pdf_object_dictionary* resources = nullptr;
  std::string pdf_path;

  session() {
    if (!vl_engine_startup()) std::abort();
    vl_render_register_font_ops();
    // Every page shares one stock font instead of loading its own.
    pdf_font_ops& ops = pdf_get_font_ops();
    // Replaces the hook for the whole process; the destructor puts a default table back.
    ops.load_font = [](pdf_document*, pdf_object_dictionary*) { return g_font; };
    g_font = pdf_font::create_standard_font("Helvetica");
    resources = pdf_new_dictionary();
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    const char* font_text = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(font_text),
                            static_cast<uint32_t>(std::strlen(font_text)));
    pdf_object_dictionary::set_at(fonts, "F1", lexer.read_object(true, false));
    pdf_object_dictionary::set_at(resources, "Font", fonts);
    for (int i = 0; i < page_count; ++i) {
      auto page = std::make_unique<pdf_page>();
      page->box = vl_float_rect(0, 612, 0, 792);
      const std::string content = page_content(i);
      pdf_content_interpreter interpreter;
      // With no document behind it, the page gets its box and resources by hand. A page whose
      // interpreter does not start is still added, but empty.
      if (interpreter.start(nullptr, resources, page.get(), resources, 0, vl_float_rect()))
        interpreter.parse(reinterpret_cast<const uint8_t*>(content.data()),
                          static_cast<uint32_t>(content.size()), 0);
      pages.push_back(std::move(page));
    }
    const char* keep = std::getenv("VL_BENCH_WRITE_PDF");
    pdf_path = keep ? keep : "/tmp/vl_text_page_bench.pdf";
    write_pdf();
  }
  ~session() {
    // Done by hand because members are destroyed after this body, which would be after the engine
    // has shut down.
    pages.clear();
    pdf_object::destroy(resources);
    pdf_get_font_ops() = pdf_font_ops();
    vl_engine_shutdown();
    if (!std::getenv("VL_BENCH_WRITE_PDF")) std::remove(pdf_path.c_str());
  }

  void write_pdf() const {
    pdf_bench::file_writer writer;
    std::string kids;
    // Page i is object 4 + 2i and its content 5 + 2i, so page 0 uses 4 and 5 and page 499 uses
    // 1002 and 1003. The same formulas are used below and have to stay in step.
    for (int i = 0; i < page_count; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    writer.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    writer.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>");
    writer.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < page_count; ++i) {
      const std::string content = page_content(i);
      writer.object(
          4 + 2 * i,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
          "/Contents " +
              std::to_string(5 + 2 * i) + " 0 R >>");
      writer.object(5 + 2 * i, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                   "\nendstream");
    }
    const std::string out = writer.finish(1);
    FILE* f = std::fopen(pdf_path.c_str(), "wb");
    if (!f) return;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
};

session& get_session() {
  // Being static, it is set up once for both benchmarks and torn down at program exit, which is
  // when the temporary PDF is removed.
  static session s;
  return s;
}

void BM_text_page_500_pages(benchmark::State& state) {
  session& s = get_session();
  for (auto _ : state) {
    int64_t units = 0;
    for (auto& page : s.pages) {
      CRF_TextPage model(page.get(), 0);
      // Summing the lengths gives the loop a result to keep, so the text building cannot be
      // dropped as unused.
      units += model.GetAllText().get_length();
    }
    benchmark::DoNotOptimize(units);
  }
}
BENCHMARK(BM_text_page_500_pages)->Unit(benchmark::kMillisecond);

void BM_pdftotext_raw_500_pages(benchmark::State& state) {
  session& s = get_session();
  if (std::system("pdftotext -v > /dev/null 2>&1") != 0) {
    state.SkipWithError("pdftotext not installed");
    return;
  }
  const std::string command = "pdftotext -raw -q '" + s.pdf_path + "' /dev/null";
  // A round includes starting the process and parsing the PDF, work the in-memory benchmark leaves
  // out.
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("pdftotext failed");
  }
}
BENCHMARK(BM_pdftotext_raw_500_pages)->Unit(benchmark::kMillisecond);

}  // namespace
