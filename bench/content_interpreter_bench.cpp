// The interpreter over a generated 10 MB content stream of path and colour
// operators (m, l, c, re, f, S, rg, RG, w), compared with a plain element
// pass of the content lexer over the same bytes. A second benchmark makes
// 100,000 path objects under one state and reports how many state records
// were allocated ("state_records"), which must stay a handful.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <string>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_content_lexer.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/render/pdf_pageobject_hooks.h"

namespace {

// glibc merges freed small blocks only at the next large request; run that
// merge inside the untimed release so it is charged to freeing the objects,
// not to interpreting the next stream.
void settle_freed_blocks() {
  void* large = vl_alloc(1 << 16);
  vl_free(large);
}

struct engine_session {
  engine_session() {
    vl_global_context_init();
    vl_render_register_content_hooks();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session g_session;

const std::string& content() {
  static const std::string text = [] {
    std::string s;
    s.reserve(10u << 20);
    int i = 0;
    while (s.size() < (10u << 20)) {
      char buffer[320];
      std::snprintf(buffer, sizeof(buffer),
                    "%d.5 %d.25 m %d %d l %d.75 %d 12.5 3 %d %d c %d %d 20 10 re f\n"
                    "0.%d 0.2 0.3 rg 1 0 0 RG %d w %d %d m %d %d l S\n",
                    i % 600, i % 800, (i * 7) % 600, (i * 3) % 800, i % 500, i % 700, i % 300, i % 200,
                    i % 550, i % 750, i % 10, i % 4, i % 100, i % 90, i % 80, i % 70);
      s += buffer;
      ++i;
    }
    return s;
  }();
  return text;
}

void BM_lexer_pass(benchmark::State& state) {
  const std::string& text = content();
  for (auto _ : state) {
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    int64_t elements = 0;
    while (lexer.read_element() != pdf_element_end) ++elements;
    benchmark::DoNotOptimize(elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_lexer_pass)->Unit(benchmark::kMillisecond);

void BM_interpret(benchmark::State& state) {
  const std::string& text = content();
  for (auto _ : state) {
    pdf_page_objects holder;
    pdf_content_interpreter interpreter;
    if (!interpreter.start(nullptr, nullptr, &holder, nullptr, 0, vl_float_rect())) {
      state.SkipWithError("no memory");
      return;
    }
    interpreter.parse(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), 0);
    benchmark::DoNotOptimize(holder.get_object_count());
    state.PauseTiming();
    holder.release_objects();
    settle_freed_blocks();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_interpret)->Unit(benchmark::kMillisecond);

void BM_shared_states(benchmark::State& state) {
  std::string text = "q 2 w 1 J [2 1] 0 d 1 0 0 RG 0 0 500 500 re W n ";
  for (int i = 0; i < 100000; ++i) text += "0 0 m 10 10 l S ";
  double records = 0;
  for (auto _ : state) {
    pdf_page_objects holder;
    pdf_content_interpreter interpreter;
    if (!interpreter.start(nullptr, nullptr, &holder, nullptr, 0, vl_float_rect())) {
      state.SkipWithError("no memory");
      return;
    }
    interpreter.parse(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), 0);
    // Distinct state records of all five kinds across all objects.
    std::set<const void*> seen;
    for (auto* n = holder.objects.head; n; n = n->next) {
      auto* object = static_cast<pdf_pageobject*>(n->data);
      for (const void* record : {static_cast<const void*>(object->clip_path.get()),
                                 static_cast<const void*>(object->graph_state.get()),
                                 static_cast<const void*>(object->color_state.get()),
                                 static_cast<const void*>(object->text_state.get()),
                                 static_cast<const void*>(object->general_state.get())})
        if (record) seen.insert(record);
    }
    const double distinct = static_cast<double>(seen.size());
    records = distinct;
    state.PauseTiming();
    holder.release_objects();
    state.ResumeTiming();
  }
  state.counters["state_records"] = records;
}
BENCHMARK(BM_shared_states)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
