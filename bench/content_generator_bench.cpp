// The content generator over holders of path objects under shared states,
// compared with a loop that formats the same coordinates with "%f" and
// nothing else. The ExtGState benchmark alternates two fill alphas over
// 4,096 objects: every name comes from the listed dictionaries (reported as
// "extgstates", which must stay 2).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/pdf_pageobject.h"

namespace {

struct engine_session {
  engine_session() {
    vl_render_register_color_hooks();
    vl_global_context_init();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
// A namespace-scope object, so the engine starts before main and shuts down after main returns.
// The benchmarks here therefore need no start-up call.
engine_session g_session;

// Builds the page once per benchmark, outside the timed loop. doc is declared before page, so it
// is destroyed after the page that was loaded from it.
struct page_fixture {
  explicit page_fixture(int32_t count, bool alphas) {
    (void)doc.create_new_doc();
    page_dict = doc.create_new_page(0);
    page.load(&doc, page_dict);
    pdf_graphic_states shared;
    (void)shared.graph_state.get_modify();
    (void)shared.text_state.get_modify();
    (void)shared.general_state.get_modify();
    pdf_generalstate_ref half;
    half.get_modify()->fill_alpha = 0.5f;
    for (int32_t i = 0; i < count; ++i) {
      auto* path = vl_new<pdf_pageobject_path>();
      path->copy_from(shared);
      // Odd objects take the half-alpha state and even ones keep the shared one. With 4,096
      // objects that is 2,048 of each, alternating, so the state changes from one object to the
      // next.
      if (alphas && i % 2) path->general_state.assign(half);
      (void)path->path.get_modify()->append_rect(i % 600 + 0.5f, i % 800 + 0.25f, i % 600 + 20.0f,
                                                 i % 800 + 10.0f);
      path->fill_mode = 2;
      page.objects.add_tail(path);
    }
  }
  // Releases the path objects while page and doc are both still alive, since members are destroyed
  // after this body.
  ~page_fixture() { page.release_objects(); }
  pdf_document doc;
  pdf_object_dictionary* page_dict = nullptr;
  pdf_page page;
};

void BM_generate_paths(benchmark::State& state) {
  page_fixture fixture(static_cast<int32_t>(state.range(0)), false);
  for (auto _ : state) {
    // A new generator works on the same page in each pass, so building the objects is not timed.
    pdf_content_generator generator(&fixture.page);
    benchmark::DoNotOptimize(generator.generate_content());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_generate_paths)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor: the four numbers of every rectangle through "%f" into a buffer.
void BM_format_numbers_alone(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    vl_binary_buf buffer(pdf_content_generator::output_step);
    char text[32];
    for (int32_t i = 0; i < count; ++i) {
      // The same rectangles as in page_fixture, given as origin and size: the width is 20.0 - 0.5
      // = 19.5 and the height 10.0 - 0.25 = 9.75.
      const float values[4] = {i % 600 + 0.5f, i % 800 + 0.25f, 19.5f, 9.75f};
      for (float v : values) {
        // The longest text is like "799.250000 ", 11 characters, so 32 bytes are enough. n leaves
        // out the terminating zero, which therefore does not reach the buffer.
        const int n = std::snprintf(text, sizeof text, "%f ", static_cast<double>(v));
        (void)buffer.append_bytes(text, static_cast<uint32_t>(n));
      }
    }
    benchmark::DoNotOptimize(buffer.data);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_format_numbers_alone)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_extgstate_reuse(benchmark::State& state) {
  page_fixture fixture(4096, true);
  for (auto _ : state) {
    pdf_content_generator generator(&fixture.page);
    benchmark::DoNotOptimize(generator.generate_content());
  }
  // Read after the loop, so the count covers the names left by the repeated passes over one page.
  // A page without the dictionary reports 0.
  pdf_object_dictionary* ext = pdf_object_dictionary::get_dict(fixture.page.resources, "ExtGState");
  state.counters["extgstates"] = ext ? pdf_object_dictionary::get_count(ext) : 0;
}
BENCHMARK(BM_extgstate_reuse)->Unit(benchmark::kMillisecond);

}  // namespace
