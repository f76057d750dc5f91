// Saving: incremental update of a 50 MB file with one changed object (peer:
// copying the file), full save of a 2000-page file (peer: `qpdf in out`),
// and the same with object streams (peer: `qpdf --object-streams=generate`).
// The peers run only when qpdf is installed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"

namespace {

// Times saving through pdf_creator against plain file copies and qpdf. The two source files are
// generated on first use and reused by path, so engine and peer runs read the same input.
// save_file() carries all the engine variants: each iteration opens the source, optionally loads
// or changes objects, and writes to a separate output, leaving the source untouched. This session
// object keeps the engine running from static initialisation until exit.
pdf_bench::engine_session g_session;

using pdf_bench::file_writer;

// pages pages in one flat tree, each with a content stream of stream_bytes
// and a small resource dictionary.
std::string make_document(int pages, size_t stream_bytes) {
  file_writer w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Object numbers are fixed by formula, so the page list can be written before the pages. Page i
  // uses 3 + 3i, its content the next number and its resources the one after: 3, 4, 5 for the
  // first page and 6, 7, 8 for the second.
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 3 * i) + " 0 R ";
  w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  std::string data;
  uint32_t seed = 12345;
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 3 * i;
    w.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(page + 1) + " 0 R /Resources " + std::to_string(page + 2) + " 0 R >>");
    data.clear();
    while (data.size() < stream_bytes) {
      // A simple generator that wraps at 32 bits. Its seed is constant, so every run makes the
      // same file, and it carries on from page to page, so the pages do not repeat one another.
      seed = seed * 1103515245u + 12345u;
      data += std::to_string(seed % 600) + " " + std::to_string((seed >> 8) % 700) + " m 10 10 l S\n";
    }
    w.object(page + 1, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    w.object(page + 2, "<< /ProcSet [/PDF /Text] /Note (page " + std::to_string(i) + ") >>");
  }
  return w.finish(1);
}

std::string temp_file(const std::string& name) {
  // The process id keeps simultaneous runs apart. Within one process a name always gives the same
  // path, which the cleanup at exit depends on.
  return "/tmp/vl_bench_writer_" + std::to_string(getpid()) + "_" + name;
}

const std::string& big_file() {
  static const std::string path = [] {
    const std::string p = temp_file("big.pdf");
    std::ofstream(p, std::ios::binary) << make_document(500, 100000);  // about 50 MB
    return p;
  }();
  return path;
}

const std::string& pages_file() {
  static const std::string path = [] {
    const std::string p = temp_file("pages.pdf");
    std::ofstream(p, std::ios::binary) << make_document(2000, 300);
    return p;
  }();
  return path;
}

bool have_qpdf() {
  // The shell is asked once and the answer kept; exit status 0 means the command was found.
  static const bool present = std::system("command -v qpdf >/dev/null 2>&1") == 0;
  return present;
}

// load_all: every object is loaded first (outside the timing), so that the
// writer re-serialises (and, with object streams, packs) all of them.
void save_file(benchmark::State& state, const std::string& source, uint32_t flags, bool change_one,
               bool load_all = false) {
  const std::string out = temp_file("out.pdf");
  for (auto _ : state) {
    // A new parser for every iteration, so neither the change below nor loaded objects carry over
    // to the next one. Opening the file is part of the measured time.
    pdf_parser parser;
    if (parser.start_parse(vl_file_streamreader_create(source.c_str())) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    pdf_document* doc = parser.get_document();
    if (load_all) {
      state.PauseTiming();
      // The last object number is itself in use, so the bound is inclusive.
      for (uint32_t n = 1; n <= doc->get_last_objnum(); ++n) (void)doc->get_indirect_object(n);
      state.ResumeTiming();
    }
    // Changes the catalog in memory, which gives an incremental save one modified object to
    // append.
    if (change_one) (void)pdf_object_dictionary::set_at_integer(doc->get_root(), "Changed", 1);
    // Declared after the parser and so destroyed before it; the document it works on comes from
    // that parser.
    pdf_creator writer(doc);
    if (!writer.create_to_file(out.c_str(), flags)) {
      state.SkipWithError("save failed");
      break;
    }
  }
  // Reached after a failed open or save as well, since both leave the loop with break.
  std::remove(out.c_str());
}

void BM_incremental_update_50mb(benchmark::State& state) {
  save_file(state, big_file(), pdf_creator_incremental, true);
}
BENCHMARK(BM_incremental_update_50mb)->Unit(benchmark::kMillisecond);

void BM_peer_copy_50mb(benchmark::State& state) {
  const std::string out = temp_file("copy.pdf");
  // Allocated once, outside the timing. The copy goes through 64 KB blocks, and the last one is
  // written with the shorter length that fread returned.
  std::vector<char> block(1 << 16);
  for (auto _ : state) {
    FILE* in = std::fopen(big_file().c_str(), "rb");
    FILE* to = std::fopen(out.c_str(), "wb");
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) std::fwrite(block.data(), 1, n, to);
    std::fclose(in);
    // Closing hands the data to the system but does not wait for the disk, which is the difference
    // from the fsync variant below.
    std::fclose(to);
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_peer_copy_50mb)->Unit(benchmark::kMillisecond);

// The writer makes its file durable before renaming it over the target; this
// peer does the same.
void BM_peer_copy_fsync_50mb(benchmark::State& state) {
  const std::string out = temp_file("copy.pdf");
  std::vector<char> block(1 << 16);
  for (auto _ : state) {
    FILE* in = std::fopen(big_file().c_str(), "rb");
    FILE* to = std::fopen(out.c_str(), "wb");
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) std::fwrite(block.data(), 1, n, to);
    std::fclose(in);
    // The order matters: fsync covers only what the system already has, so the stdio buffer must
    // be flushed first or its last part would be missed.
    std::fflush(to);
    fsync(fileno(to));
    std::fclose(to);
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_peer_copy_fsync_50mb)->Unit(benchmark::kMillisecond);

// Nothing is loaded beforehand in this variant; the loaded variants below also make the writer
// serialise every object again.
void BM_full_save_2000_pages(benchmark::State& state) { save_file(state, pages_file(), 0, false); }
BENCHMARK(BM_full_save_2000_pages)->Unit(benchmark::kMillisecond);

void BM_full_save_2000_pages_object_streams(benchmark::State& state) {
  save_file(state, pages_file(), pdf_creator_object_streams, false);
}
BENCHMARK(BM_full_save_2000_pages_object_streams)->Unit(benchmark::kMillisecond);

void BM_full_save_2000_pages_loaded(benchmark::State& state) {
  save_file(state, pages_file(), 0, false, true);
}
BENCHMARK(BM_full_save_2000_pages_loaded)->Unit(benchmark::kMillisecond);

void BM_full_save_2000_pages_loaded_object_streams(benchmark::State& state) {
  save_file(state, pages_file(), pdf_creator_object_streams, false, true);
}
BENCHMARK(BM_full_save_2000_pages_loaded_object_streams)->Unit(benchmark::kMillisecond);

void run_qpdf(benchmark::State& state, const char* options) {
  // Checked before pages_file() is called, so a missing tool does not cause the input to be
  // generated here.
  if (!have_qpdf()) {
    state.SkipWithError("qpdf not installed");
    return;
  }
  const std::string out = temp_file("qpdf.pdf");
  // The paths are quoted for the shell, but the options are not, so a string with several options
  // is split into separate arguments. An empty string just leaves an extra space.
  const std::string command = std::string("qpdf ") + options + " '" + pages_file() + "' '" + out + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("qpdf failed");
      break;
    }
  }
  std::remove(out.c_str());
}

void BM_peer_qpdf_2000_pages(benchmark::State& state) { run_qpdf(state, ""); }
BENCHMARK(BM_peer_qpdf_2000_pages)->Unit(benchmark::kMillisecond);

void BM_peer_qpdf_2000_pages_object_streams(benchmark::State& state) {
  run_qpdf(state, "--object-streams=generate");
}
BENCHMARK(BM_peer_qpdf_2000_pages_object_streams)->Unit(benchmark::kMillisecond);

// Removes the generated inputs at exit.
struct cleanup {
  // Works out the same paths again from the process id. If a benchmark filter kept a source file
  // from being made, its remove simply fails. The output files are removed by the benchmarks that
  // write them.
  ~cleanup() {
    std::remove(temp_file("big.pdf").c_str());
    std::remove(temp_file("pages.pdf").c_str());
  }
} g_cleanup;

}  // namespace
