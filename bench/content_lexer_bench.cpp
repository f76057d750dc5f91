// Lexing a generated 50 MiB content stream element by element: text, path
// and state operators with strings, arrays and dictionaries, as a page of
// extracted text would have. Set VL_BENCH_WRITE_PDF=<path> to also write the
// same content as a one-page PDF for the pdftotext comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/render/pdf_content_lexer.h"

namespace {

// Times pdf_content_lexer over one large synthetic page stream, and can also save that stream as a
// small PDF. The stream is built on first request and shared from then on, so the PDF and the
// timed loop use identical bytes. The benchmark fetches the text and writes the file before its
// loop starts, which keeps both out of the measured time.
struct engine_session {
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

const std::string& content() {
  static const std::string text = [] {
    std::string s;
    s.reserve(50u << 20);
    int line = 0;
    // The size is tested before each append, so the text ends on a whole pair of lines, up to one
    // buffer past 50 MiB.
    while (s.size() < (50u << 20)) {
      char buffer[256];
      std::snprintf(buffer, sizeof(buffer),
                    "BT /F1 9.5 Tf 1 0 0 1 72 %d Tm [(Line %d of the page) -250 (text \\(x\\))] TJ ET\n"
                    "q 0.5 0 0 RG 72 %d m 540 %d l S Q /P <</MCID %d>> BDC <48656C6C6F> Tj EMC\n",
                    line % 700, line, line % 700, line % 700, line);
      s += buffer;
      ++line;
    }
    return s;
  }();
  return text;
}

void write_pdf_if_asked() {
  const char* path = std::getenv("VL_BENCH_WRITE_PDF");
  if (!path || !*path) return;
  const std::string& c = content();
  std::string pdf = "%PDF-1.4\n";
  std::string offsets[5];
  auto obj = [&](int n, const std::string& body) {
    // The offset is taken before the object is appended, so it points at its "n 0 obj" header, as
    // the xref table needs.
    offsets[n] = std::to_string(pdf.size());
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 << "
         "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  obj(4, "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream");
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (int i = 1; i <= 4; ++i) {
    char entry[32];
    // Ten digits, a space, five digits, " n " and a newline make the fixed 20 bytes of an xref
    // entry; offset 9 becomes "0000000009 00000 n ".
    std::snprintf(entry, sizeof(entry), "%010d 00000 n \n", std::atoi(offsets[i].c_str()));
    pdf += entry;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
  }
}

void BM_content_lexer_50mib(benchmark::State& state) {
  const std::string& c = content();
  write_pdf_if_asked();
  int64_t elements = 0;
  for (auto _ : state) {
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(c.data()), static_cast<uint32_t>(c.size()));
    while (lexer.read_element() != pdf_element_end) ++elements;
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
  // The count runs on across iterations, so dividing by them gives the elements of a single pass.
  state.counters["elements"] = static_cast<double>(elements) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_content_lexer_50mib)->Unit(benchmark::kMillisecond);

}  // namespace
