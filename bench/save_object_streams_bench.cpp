// The open and full save of a 2,000-page file whose non-stream objects sit
// in object streams and whose contents are compressed (written by our writer
// with object streams, outside the timing), and of a 2,415-page manual as a
// TeX toolchain writes it (59,000 objects, most in object streams), each
// against `qpdf in out` on the same file. Each iteration runs both; the
// counters give our time and size over qpdf's and our size over the input's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/manual_bench_support.h"
#include "bench/pdf_bench_support.h"
#include "engine/base/vl_stream_file.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_parser.h"

namespace {

pdf_bench::engine_session g_session;

std::string temp_file(const std::string& name) {
  return "/tmp/vl_bench_objstm_" + std::to_string(getpid()) + "_" + name;
}

// Pages with a compressed content stream, a shared font and an annotation
// each, as a classic file.
std::string flat_document(int pages) {
  pdf_bench::file_writer w;
  const int first_page = 10;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(first_page + 3 * i) + " 0 R ";
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  w.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    const int n = first_page + 3 * i;
    w.object(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                "/Contents " + std::to_string(n + 1) + " 0 R /Annots [" + std::to_string(n + 2) + " 0 R] >>");
    std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + " of the study) Tj ET\n";
    for (int k = 0; k < 20; ++k)
      text += "72 " + std::to_string(700 - 12 * k) + " m 540 " + std::to_string(700 - 12 * k) + " l S\n";
    const std::string data = manual_bench::Deflated(text);
    w.object(n + 1, "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
                        "\nendstream");
    w.object(n + 2, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Visit " + std::to_string(i) +
                        ") /P " + std::to_string(n) + " 0 R >>");
  }
  return w.finish(1);
}

long file_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : -1;
}

// The object-stream input, written once.
const std::string& input_file() {
  static const std::string path = [] {
    const std::string flat = temp_file("flat.pdf"), packed = temp_file("in.pdf");
    std::ofstream(flat, std::ios::binary) << flat_document(2000);
    // A failed rewrite leaves no input: the benchmark says so.
    (void)manual_bench::RewriteWithObjectStreams(flat, packed);
    std::remove(flat.c_str());
    return packed;
  }();
  return path;
}

bool full_save(const std::string& source, const std::string& target) {
  pdf_parser parser;
  if (parser.start_parse(vl_file_streamreader_create(source.c_str())) != 0) return false;
  pdf_creator writer(parser.get_document());
  return writer.create_to_file(target.c_str(), 0) != 0;
}

// The TeX-style manual, written once.
const std::string& tex_manual_file() {
  static const std::string path = [] {
    const std::string file = temp_file("tex-manual.pdf");
    std::ofstream(file, std::ios::binary) << manual_bench::TexManualFile(2415);
    return file;
  }();
  return path;
}

void save_vs_qpdf(benchmark::State& state, const std::string& in) {
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0) {
    state.SkipWithError("qpdf not installed");
    return;
  }
  const std::string ours = temp_file("ours.pdf"), theirs = temp_file("qpdf.pdf");
  {
    std::ifstream file(in, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    if (bytes.find("/Type /ObjStm") == std::string::npos || bytes.find("/Type /XRef") == std::string::npos) {
      state.SkipWithError("the input has no object or cross-reference streams");
      return;
    }
  }
  const std::string command = "qpdf '" + in + "' '" + theirs + "'";
  double our_seconds = 0, qpdf_seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!full_save(in, ours)) {
      state.SkipWithError("save failed");
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("qpdf failed");
      break;
    }
    const auto t2 = std::chrono::steady_clock::now();
    our_seconds += std::chrono::duration<double>(t1 - t0).count();
    qpdf_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double input_bytes = static_cast<double>(file_size(in));
  const double our_bytes = static_cast<double>(file_size(ours));
  const double qpdf_bytes = static_cast<double>(file_size(theirs));
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = n > 0 ? 1000 * our_seconds / n : 0;
  state.counters["qpdf_ms"] = n > 0 ? 1000 * qpdf_seconds / n : 0;
  state.counters["time_ratio"] = qpdf_seconds > 0 ? our_seconds / qpdf_seconds : 0;
  state.counters["size_ratio"] = qpdf_bytes > 0 ? our_bytes / qpdf_bytes : 0;
  state.counters["size_vs_input"] = input_bytes > 0 ? our_bytes / input_bytes : 0;
  state.counters["input_bytes"] = input_bytes;
  state.counters["ours_bytes"] = our_bytes;
  state.counters["qpdf_bytes"] = qpdf_bytes;
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
}

void BM_full_save_2000_page_object_stream_file_vs_qpdf(benchmark::State& state) { save_vs_qpdf(state, input_file()); }
BENCHMARK(BM_full_save_2000_page_object_stream_file_vs_qpdf)->Unit(benchmark::kMillisecond);

void BM_full_save_tex_manual_vs_qpdf(benchmark::State& state) { save_vs_qpdf(state, tex_manual_file()); }
BENCHMARK(BM_full_save_tex_manual_vs_qpdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// Removes the generated input at exit.
struct cleanup {
  ~cleanup() {
    std::remove(temp_file("in.pdf").c_str());
    std::remove(temp_file("tex-manual.pdf").c_str());
  }
} g_cleanup;

}  // namespace
