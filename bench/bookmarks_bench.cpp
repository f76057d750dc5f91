// The outline walk over 10,000 and 100,000 items, as siblings and as a chain
// of children: both hand out every item once and remember it in the walk's
// seen set, so the two should cost about the same, and ten times the items
// about ten times the time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_bookmark.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_parser.h"

namespace {

pdf_bench::engine_session g_session;

std::string make_outline(bool nested, int kItems) {
  pdf_bench::file_writer w;
  w.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  w.object(3, "<< /Type /Outlines /First 10 0 R /Count " + std::to_string(kItems) + " >>");
  const char* link = nested ? "/First" : "/Next";
  for (int i = 0; i < kItems; ++i) {
    std::string body = "<< /Title (Item " + std::to_string(i) + ") /Parent 3 0 R";
    if (i + 1 < kItems) body += std::string(" ") + link + " " + std::to_string(11 + i) + " 0 R";
    w.object(10 + i, body + " >>");
  }
  w.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
  return w.finish(1);
}

pdf_parser* open(const std::string& bytes) {
  auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  auto* parser = vl_new<pdf_parser>();
  if (parser->start_parse(vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true)) != 0) {
    vl_delete(parser);
    return nullptr;
  }
  return parser;
}

// Depth-first, as the bookmark panel loads the tree, without recursion.
int walk(pdf_document* doc) {
  pdf_bookmark_tree tree(doc);
  int count = 0;
  std::vector<pdf_object_dictionary*> pending{tree.get_first_child(nullptr)};
  while (!pending.empty()) {
    pdf_object_dictionary* item = pending.back();
    pending.pop_back();
    if (!item) continue;
    ++count;
    pending.push_back(tree.get_next_sibling(item));
    pending.push_back(tree.get_first_child(item));
  }
  return count;
}

void run(benchmark::State& state, bool nested) {
  const int kItems = static_cast<int>(state.range(0));
  pdf_parser* parser = open(make_outline(nested, kItems));
  if (!parser) {
    state.SkipWithError("open failed");
    return;
  }
  // The first walk parses every item from the file: that is the load, not
  // the walk, and outside the timing.
  if (walk(parser->get_document()) != kItems) {
    state.SkipWithError("walk missed items");
    vl_delete(parser);
    return;
  }
  for (auto _ : state) {
    (void)_;
    const int count = walk(parser->get_document());
    if (count != kItems) {
      state.SkipWithError("walk missed items");
      break;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  vl_delete(parser);
}

void BM_Siblings(benchmark::State& state) { run(state, false); }
void BM_Nested(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_Siblings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nested)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
