// Opening files: a 2000-page document parsed with every object and stream
// loaded (the peer figure is `qpdf --check` on the same file, which parses
// everything too), the same file with its table destroyed opened through
// the repair scan (peer: `mutool clean`, which repairs), and get_page of the
// last page of a 10,000-page balanced tree, which should only visit the
// nodes on the way (reported as the "objects" counter).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

// Builds page-tree documents in memory, opens them with the parser and times the loading, next to
// command-line tools run on the same bytes. make_document() produces the file, open() gives each
// parser a private copy, and load_everything() walks the pages and then all object numbers. The
// intact and damaged documents are made once and shared by the engine runs and the tool runs,
// which get them through temp_file(). This session object starts the engine during static
// initialisation and shuts it down at exit, so parsers must be created and deleted in between.
pdf_bench::engine_session g_session;

using pdf_bench::file_writer;

// pages leaves under a tree of the given fan-out; every page has a content
// stream. Objects: 1 catalog, then nodes and pages as they are made.
std::string make_document(int pages, int fanout) {
  file_writer w;
  // Object 1 is held back for the catalog, which can be written only once the root node's number
  // is known. Page i takes 2 + 2i and its content 3 + 2i.
  int next = 2;
  std::vector<int> level;
  std::vector<std::string> page_bodies;
  for (int i = 0; i < pages; ++i) {
    int page = next++;
    int content = next++;
    std::string data = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i) + ") Tj ET 0 0 m 100 100 l S";
    w.object(content, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    w.object(page, "<< /Type /Page /MediaBox [0 0 612 792] /Contents " + std::to_string(content) + " 0 R >>");
    level.push_back(page);
  }
  // Pages below each entry of level, which /Count needs: it counts leaves, not direct children.
  std::vector<int> counts(level.size(), 1);
  // Builds the tree from the bottom, replacing each level with its parents until one root is left.
  // 2000 pages with a fan-out of 10 need 200, 20, 2 and 1 nodes. The fan-out must be at least 2,
  // or the level would never shrink.
  while (level.size() > 1 || level.empty()) {
    std::vector<int> up;
    std::vector<int> up_counts;
    for (size_t i = 0; i < level.size(); i += size_t(fanout)) {
      int node = next++;
      std::string kids;
      int count = 0;
      // The second bound lets the last node of a level take fewer children, as when the 2
      // remaining nodes share one root.
      for (size_t k = i; k < level.size() && k < i + size_t(fanout); ++k) {
        kids += std::to_string(level[k]) + " 0 R ";
        count += counts[k];
      }
      w.object(node, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
      up.push_back(node);
      up_counts.push_back(count);
    }
    level = up;
    counts = up_counts;
  }
  w.object(1, "<< /Type /Catalog /Pages " + std::to_string(level[0]) + " 0 R >>");
  return w.finish(1);
}

pdf_parser* open(const std::string& bytes) {
  auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  auto* parser = vl_new<pdf_parser>();
  // A non-zero result means failure: the parser is deleted and the caller gets null. On success
  // the caller has to vl_delete the parser.
  if (parser->start_parse(vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true)) != 0) {
    vl_delete(parser);
    return nullptr;
  }
  return parser;
}

void load_everything(pdf_parser* parser, benchmark::State& state) {
  pdf_document* doc = parser->get_document();
  for (int32_t i = 0; i < doc->get_page_count(); ++i) benchmark::DoNotOptimize(doc->get_page(i));
  // Starts at 1 because entry 0 heads the free list. This pass reaches what the page walk does not
  // ask for, such as the content streams, and decodes each stream.
  for (int32_t n = 1; n < parser->get_xref_entry_count(); ++n) {
    pdf_object* object = doc->get_indirect_object(uint32_t(n));
    if (pdf_object_stream* stream = pdf_as_stream(object)) {
      pdf_stream_acc acc;
      acc.load_all_data(stream);
      benchmark::DoNotOptimize(acc.get_size());
    }
  }
  state.counters["objects"] = doc->get_object_count();
}

const std::string& document_2000() {
  static const std::string bytes = make_document(2000, 10);
  return bytes;
}

const std::string& damaged_2000() {
  static const std::string bytes = [] {
    std::string b = document_2000();
    // The newline in front keeps the search from matching the end of "startxref"; adding 1 steps
    // over it to the table itself.
    size_t xref = b.rfind("\nxref\n") + 1;
    // Overwrites the table in place, so the length and all object positions stay as they were. The
    // trailer is kept with its /Root entry, while startxref now leads to a run of X characters.
    for (size_t i = xref; i < b.rfind("trailer"); ++i) b[i] = 'X';
    return b;
  }();
  return bytes;
}

std::string temp_file(const std::string& name, const std::string& bytes) {
  std::string path = "/tmp/vl_bench_" + name;
  // The temporary stream is closed at the end of this statement, so the whole file is written
  // before a tool is started on the path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

void BM_OpenAndLoadAll2000Pages(benchmark::State& state) {
  for (auto _ : state) {
    pdf_parser* parser = open(document_2000());
    if (!parser) {
      state.SkipWithError("open failed");
      break;
    }
    load_everything(parser, state);
    vl_delete(parser);
  }
}
BENCHMARK(BM_OpenAndLoadAll2000Pages)->Unit(benchmark::kMillisecond);

void BM_QpdfCheck2000Pages(benchmark::State& state) {
  const std::string path = temp_file("2000.pdf", document_2000());
  const std::string command = "qpdf --check " + path + " >/dev/null 2>&1";
  pdf_bench::run_peer_command(state, command, "qpdf not available");
}
// Wall-clock time, because the work happens in a child process whose CPU time is not counted for
// this one.
BENCHMARK(BM_QpdfCheck2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepairOpen2000Pages(benchmark::State& state) {
  for (auto _ : state) {
    pdf_parser* parser = open(damaged_2000());
    if (!parser) {
      state.SkipWithError("repair failed");
      break;
    }
    load_everything(parser, state);
    vl_delete(parser);
  }
}
BENCHMARK(BM_RepairOpen2000Pages)->Unit(benchmark::kMillisecond);

void BM_MutoolClean2000Pages(benchmark::State& state) {
  const std::string path = temp_file("2000_damaged.pdf", damaged_2000());
  const std::string command = "mutool clean " + path + " /tmp/vl_bench_2000_clean.pdf >/dev/null 2>&1";
  pdf_bench::run_peer_command(state, command, "mutool not available");
}
BENCHMARK(BM_MutoolClean2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LastPageOf10000PageTree(benchmark::State& state) {
  static const std::string bytes = make_document(10000, 10);
  for (auto _ : state) {
    // Opening and deleting are kept out of the timing. Each iteration uses a new parser, so
    // get_page() always runs on a document where it has not been called before.
    state.PauseTiming();
    pdf_parser* parser = open(bytes);
    if (!parser) {
      state.SkipWithError("open failed");
      break;
    }
    // Subtracted below, so that objects loaded by opening the file do not count towards the
    // lookup.
    const int32_t before = parser->get_document()->get_object_count();
    state.ResumeTiming();
    // Index 9999 is the last page, counting from 0. The tree has 1, 10, 100 and 1000 nodes per
    // level, so the way down is four nodes and the page.
    benchmark::DoNotOptimize(parser->get_document()->get_page(9999));
    state.PauseTiming();
    state.counters["objects"] = parser->get_document()->get_object_count() - before;
    vl_delete(parser);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LastPageOf10000PageTree)->Unit(benchmark::kMicrosecond);

}  // namespace
