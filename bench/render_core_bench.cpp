// Progressive rendering with and without a pause object.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/pdf_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_render_context.h"

namespace {

// Draws one generated A4 page at 150 dpi in three ways: in one call, progressively with no pause
// object, and progressively with a pause object that is asked but doesn't stop the work. The PDF
// is built as text once and kept; each benchmark parses its own copy before timing and then
// repeats clearing, setup and drawing on one bitmap. The three entry points share render() and
// differ by its mode number, so their times can be compared directly.
constexpr int dpi = 150;
constexpr int a4_width = 595, a4_height = 842;

struct engine_session {
  engine_session() {
    vl_render_register_content_hooks();
    vl_render_register_color_hooks();
    vl_global_context_init();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
// Lives from static initialization until exit, so the hooks and the global context are in place
// before main runs a benchmark.
engine_session session;

// 4000 small filled and stroked paths and 200 form placements.
std::string page_content() {
  std::string s = "1 w ";
  char buf[256];
  for (int i = 0; i < 4000; ++i) {
    // x runs over 20..559 and y over 20..809. With the largest offsets, 20 and 30, coordinates
    // reach 579 and 839, still inside the 595 x 842 page, so no path lies off the page.
    const int x = 20 + (i * 37) % 540, y = 20 + (i * 53) % 790;
    std::snprintf(buf, sizeof(buf), "%.2f %.2f %.2f rg %d %d m %d %d %d %d %d %d c %d %d l h %s\n",
                  (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0, x, y, x + 20, y + 10, x + 10, y + 25, x + 5,
                  y + 30, x - 5, y + 12, i % 2 ? "B" : "f");
    s += buf;
    // Taken for 4000 / 20 = 200 values of i. The q and Q pair keeps the translation from carrying
    // over to the paths that follow.
    if (i % 20 == 0) {
      std::snprintf(buf, sizeof(buf), "q 1 0 0 1 %d %d cm /F Do Q\n", x, y);
      s += buf;
    }
  }
  return s;
}

const std::string& document_bytes() {
  static const std::string bytes = [] {
    const std::string content = page_content();
    const std::string form = "0 0 1 rg 0 0 10 10 re f 1 0 0 RG 0 0 m 10 10 l S";
    // Object numbers must agree with the references in the text: 1 catalog, 2 page tree, 3 page, 4
    // contents, 5 the form that the content calls /F.
    pdf_bench::file_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
             "/Resources << /XObject << /F 5 0 R >> >> >>");
    w.object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    w.object(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length " + std::to_string(form.size()) +
                    " >>\nstream\n" + form + "\nendstream");
    return w.finish(1);
  }();
  return bytes;
}

// A pause object like the viewers' 100 ms budget (it asks the clock), with a
// budget that never runs out.
class budget_pause final : public vli_pause {
 public:
  bool need_to_pause_now() override {
    // The clock is read on each query, which is the cost being measured. The budget is 100 seconds
    // from construction, and render() makes a new object for each pass, so it starts afresh.
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100000);
  }
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

struct parsed_page {
  pdf_parser* parser = nullptr;
  pdf_page page;
  parsed_page() {
    const std::string& bytes = document_bytes();
    auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    parser = vl_new<pdf_parser>();
    // On a failed parse the page stays unloaded and the parser is kept for the destructor;
    // render() notices because the page has no objects.
    if (parser->start_parse(vl_new<vl_memory_streamreader>(copy, static_cast<int32_t>(bytes.size()), true)) !=
        0)
      return;
    page.load(parser->get_document(), parser->get_document()->get_page(0));
    page.parse_content();
  }
  ~parsed_page() {
    // The page is a member, so its own destructor runs after this body, when the parser is already
    // deleted. Its objects are therefore released here first.
    page.release_objects();
    vl_delete(parser);
  }
};

// Mode 0 renders in one call, 1 progressively with a null pause, 2 progressively with
// budget_pause.
void render(benchmark::State& state, int mode) {
  parsed_page file;
  if (file.page.get_object_count() == 0) {
    state.SkipWithError("page did not parse");
    return;
  }
  vl_dib bitmap;
  // Integer division gives 595 * 150 / 72 = 1239 by 842 * 150 / 72 = 1754 pixels.
  if (!bitmap.create(a4_width * dpi / 72, a4_height * dpi / 72, VL_DIB_RGB)) return;
  vl_matrix m;
  file.page.get_display_matrix(m, 0, 0, bitmap.width, bitmap.height, 0);
  for (auto _ : state) {
    // Clearing, attaching the device and building the context are timed in all three modes, so
    // they add the same work to each.
    bitmap.clear(0xFFFFFFFF);
    vl_render_device device;
    if (!device.attach(&bitmap, 0, 0, nullptr, false)) return;
    pdf_render_context context(&file.page);
    if (!context.append_layer(&file.page, &m)) return;
    if (mode == 0) {
      context.render(&device, nullptr, nullptr, nullptr);
      continue;
    }
    budget_pause pause;
    pdf_progressive_renderer renderer;
    // The first step gets a null pause in mode 2 as well; the pause object comes in with the
    // continue_render calls.
    renderer.start(&context, &device, nullptr, false);
    while (renderer.state == pdf_progressive_renderer::state_to_be_continued)
      renderer.continue_render(mode == 2 ? &pause : nullptr);
  }
  state.counters["objects"] = file.page.get_object_count();
}

void BM_one_shot_render(benchmark::State& state) { render(state, 0); }
void BM_progressive_without_pause(benchmark::State& state) { render(state, 1); }
// Differs from mode 1 in the pointer given to continue_render, so the gap between the two is the
// price of asking the pause object.
void BM_progressive_with_a_pause_that_never_pauses(benchmark::State& state) { render(state, 2); }
BENCHMARK(BM_one_shot_render)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_progressive_without_pause)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_progressive_with_a_pause_that_never_pauses)->Unit(benchmark::kMillisecond);

}  // namespace
