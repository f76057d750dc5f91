// Listing the signed revisions of a file with 10 signed incremental sections
// (each prefix parsed through a window of the open file and bound to the
// signature field it adds) against parsing the whole file 10 times with the
// engine parser. Aim: within 1.5x.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "bench/signed_file_bench_support.h"
#include "engine/pdf/pdf_document.h"
#include "reader/modules/Signature/sg_signed_revision.h"

namespace {

constexpr int kSignatures = 10;
constexpr int kPages = 20;
constexpr int kTextFields = 30;

pdf_bench::engine_session session;

// Catalog 1, pages 2, AcroForm 4, Info 5; pages from 10, their contents
// from 40, text fields from 70; signature n is field 200 + 2n, value 201 + 2n.
const std::string& signed_file() {
  static const std::string bytes = [] {
    signed_bench::incremental_writer w;
    std::vector<std::pair<int, std::string>> objects;
    std::string kids, fields;
    for (int p = 0; p < kPages; ++p) kids += std::to_string(10 + p) + " 0 R ";
    for (int f = 0; f < kTextFields; ++f) fields += std::to_string(70 + f) + " 0 R ";
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"});
    objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>"});
    objects.push_back({4, "<< /Fields [" + fields + "] >>"});
    objects.push_back({5, "<< /Producer (bench) >>"});
    for (int p = 0; p < kPages; ++p) {
      objects.push_back({10 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                     std::to_string(40 + p) + " 0 R >>"});
      std::string content;
      for (int line = 0; line < 40; ++line)
        content += "BT /F1 10 Tf 72 " + std::to_string(720 - line * 16) + " Td (Visit line " + std::to_string(line) +
                   ") Tj ET\n";
      objects.push_back({40 + p, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                     "\nendstream"});
    }
    for (int f = 0; f < kTextFields; ++f)
      objects.push_back({70 + f, "<< /FT /Tx /T (field" + std::to_string(f) + ") /Type /Annot /Subtype /Widget "
                                 "/Rect [72 72 200 90] /P 10 0 R >>"});
    w.section(objects, 1, 5);
    for (int n = 0; n < kSignatures; ++n) {
      const int field = 200 + 2 * n, value = 201 + 2 * n;
      fields += std::to_string(field) + " 0 R ";
      // A fill and a signature per section, as a site signs each visit.
      w.section({{70 + n, "<< /FT /Tx /T (field" + std::to_string(n) + ") /V (value " + std::to_string(n) +
                              ") /Type /Annot /Subtype /Widget /Rect [72 72 200 90] /P 10 0 R >>"},
                 {value, signed_bench::signature_value()},
                 {field, "<< /FT /Sig /T (sig" + std::to_string(n) + ") /V " + std::to_string(value) +
                             " 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 10 0 R /F 132 >>"},
                 {4, "<< /Fields [" + fields + "] /SigFlags 3 >>"}},
                1, 5);
    }
    return w.bytes;
  }();
  return bytes;
}

void BM_SignedRevisionListLoad(benchmark::State& state) {
  const std::string& bytes = signed_file();
  pdf_parser* parser = signed_bench::open_view(bytes);
  if (!parser) {
    state.SkipWithError("fixture does not parse");
    return;
  }
  for (auto _ : state) {
    CSG_SignedRevisionList list(parser->get_document());
    if (!list.Load(nullptr) || list.GetCount() != kSignatures) {
      state.SkipWithError("fixture does not give 10 signed revisions");
      break;
    }
    benchmark::DoNotOptimize(list.GetAt(kSignatures - 1));
  }
  state.counters["revisions"] = kSignatures;
  state.counters["bytes"] = double(bytes.size());
  signed_bench::close(parser);
}
BENCHMARK(BM_SignedRevisionListLoad)->Unit(benchmark::kMillisecond);

// The baseline: the whole file parsed 10 times, once with the cross-reference
// data alone (the parser loads objects on demand) and once with every object
// loaded as well.
void parse_ten_times(benchmark::State& state, bool load_objects) {
  const std::string& bytes = signed_file();
  for (auto _ : state) {
    for (int i = 0; i < kSignatures; ++i) {
      pdf_parser* parser = signed_bench::open_view(bytes);
      pdf_document* document = parser ? parser->get_document() : nullptr;
      if (!document) {
        state.SkipWithError("fixture does not parse");
        signed_bench::close(parser);
        return;
      }
      if (load_objects)
        for (int32_t n = 1; n < parser->get_xref_entry_count(); ++n)
          benchmark::DoNotOptimize(document->get_indirect_object(uint32_t(n)));
      benchmark::DoNotOptimize(document);
      signed_bench::close(parser);
    }
  }
  state.counters["bytes"] = double(bytes.size());
}

void BM_ParseWholeFileTenTimesBaseline(benchmark::State& state) { parse_ten_times(state, false); }
BENCHMARK(BM_ParseWholeFileTenTimesBaseline)->Unit(benchmark::kMillisecond);

void BM_ParseAndLoadWholeFileTenTimesBaseline(benchmark::State& state) { parse_ten_times(state, true); }
BENCHMARK(BM_ParseAndLoadWholeFileTenTimesBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
