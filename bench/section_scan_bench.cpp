// The section scan over a 5 MiB incremental section appended after a signed
// revision: every object the section writes, parsed and collected by number
// against the revision before it (reported, no baseline).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "bench/signed_file_bench_support.h"
#include "engine/pdf/pdf_document.h"
#include "reader/modules/Signature/sg_signed_revision.h"

namespace {

constexpr size_t kSectionBytes = size_t(5) << 20;
constexpr int kPages = 20;

pdf_bench::engine_session session;

struct fixture {
  std::string bytes;
  std::string signed_prefix;  // the signed revision, parsed apart as the previous one
  size_t section_start = 0;
  size_t section_objects = 0;
};

std::string content_stream(int seed, size_t lines) {
  std::string content;
  for (size_t line = 0; line < lines; ++line)
    content += "BT /F1 9 Tf 72 " + std::to_string(720 - int(line % 40) * 16) + " Td (Visit " +
               std::to_string(seed) + " row " + std::to_string(line) + ") Tj ET\n";
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// Catalog 1, pages 2, AcroForm 4, Info 5, pages from 10, their contents from
// 40; the signature is field 100 with value 101. The section rewrites every
// page and its content, changes the Info, and adds form XObjects from 200
// until it holds 5 MiB.
const fixture& scan_fixture() {
  static const fixture f = [] {
    fixture out;
    signed_bench::incremental_writer w;
    std::vector<std::pair<int, std::string>> objects;
    std::string kids;
    for (int p = 0; p < kPages; ++p) kids += std::to_string(10 + p) + " 0 R ";
    objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"});
    objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>"});
    objects.push_back({4, "<< /Fields [] >>"});
    objects.push_back({5, "<< /Producer (bench) >>"});
    for (int p = 0; p < kPages; ++p) {
      objects.push_back({10 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                     std::to_string(40 + p) + " 0 R >>"});
      objects.push_back({40 + p, content_stream(p, 40)});
    }
    w.section(objects, 1, 5);
    w.section({{101, signed_bench::signature_value()},
               {100, "<< /FT /Sig /T (sig) /V 101 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 10 0 R "
                     "/F 132 >>"},
               {4, "<< /Fields [100 0 R] /SigFlags 3 >>"}},
              1, 5);
    out.section_start = w.bytes.size();
    out.signed_prefix = w.bytes;

    objects.clear();
    size_t written = 0;
    auto add = [&](int num, std::string body) {
      written += body.size() + 24;
      objects.push_back({num, std::move(body)});
    };
    add(5, "<< /Producer (bench) /ModDate (D:20261219120000+00'00') >>");
    for (int p = 0; p < kPages; ++p) {
      add(10 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(40 + p) +
                      " 0 R /Resources << /XObject << /X" + std::to_string(p) + " " + std::to_string(200 + p) +
                      " 0 R >> >> >>");
      add(40 + p, content_stream(1000 + p, 60));
    }
    for (int n = 200; written < kSectionBytes; ++n)
      add(n, content_stream(n, 100).insert(2, " /Type /XObject /Subtype /Form /BBox [0 0 612 792]"));
    out.section_objects = objects.size();
    w.section(objects, 1, 5);
    out.bytes = w.bytes;
    return out;
  }();
  return f;
}

void BM_SectionScan(benchmark::State& state) {
  const fixture& f = scan_fixture();
  pdf_parser* parser = signed_bench::open_view(f.bytes);
  pdf_parser* previous = signed_bench::open_view(f.signed_prefix);
  if (!parser || !previous) {
    state.SkipWithError("fixture does not parse");
    signed_bench::close(parser);
    signed_bench::close(previous);
    return;
  }
  size_t found = 0;
  for (auto _ : state) {
    CSG_SectionObjects objects;
    SG_ScanSection(parser, int32_t(f.section_start), int32_t(f.bytes.size()), previous, objects);
    found = objects.Entries().size();
    benchmark::DoNotOptimize(found);
  }
  // Everything the section writes is a change: nothing is skipped by role.
  if (found != f.section_objects) state.SkipWithError("the scan missed objects of the section");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size() - f.section_start));
  state.counters["objects"] = double(found);
  state.counters["section_bytes"] = double(f.bytes.size() - f.section_start);
  signed_bench::close(previous);
  signed_bench::close(parser);
}
BENCHMARK(BM_SectionScan)->Unit(benchmark::kMillisecond);

}  // namespace
