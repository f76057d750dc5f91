// Page rendering with images at 150 dpi, and the page image cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "bench/render_bench_photo.h"
#include "bench/render_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

namespace {

// Times page drawing from one generated 50-page PDF in which each page carries a photo and 40
// curved shapes. One benchmark hands the bytes to a shared page timer; two more parse the first
// page once and draw it over and over, with its image cache emptied or left filled. The bytes are
// built on first use and then shared, while the engine session is constructed before main and
// lasts until exit.
constexpr int page_count = 50;
constexpr int dpi = 150;

render_bench::photo_engine_session session(false);

// Start points step by 37 and 53 points and wrap, and the page number shifts them. Shape 14 of
// page 0 starts at x = 40 + 518 % 500 = 58 and y = 40 + 742 % 360 = 62.
std::string page_content(int page) {
  std::string s = "q 500 0 0 375 47 420 cm /Im Do Q 1.5 w ";
  char buf[256];
  for (int i = 0; i < 40; ++i) {
    const double x = 40 + (i * 37 + page * 11) % 500, y = 40 + (i * 53 + page * 7) % 360;
    // Two curves form a loop that ends where it began. Odd shapes are filled and stroked, even
    // ones only stroked.
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f rg %.2f %.2f %.2f RG %.1f %.1f m %.1f %.1f %.1f %.1f %.1f %.1f c "
                  "%.1f %.1f %.1f %.1f %.1f %.1f c h %s ",
                  (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0, (i % 4) / 4.0, 0.2, 0.5, x, y, x + 60, y + 90, x + 120,
                  y - 40, x + 150, y + 30, x + 100, y + 80, x + 20, y - 60, x, y, i % 2 ? "B" : "S");
    s += buf;
  }
  return s;
}

// The 50-page file, also written to the temporary folder for the outside tools.
const std::string& document_bytes() {
  static const std::string bytes = [] {
    const std::string jpeg = render_bench::make_photo_jpeg();
    pdf_bench::file_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < page_count; ++p) kids += std::to_string(3 + 3 * p) + " 0 R ";
    w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>");
    for (int p = 0; p < page_count; ++p) {
      // Each page takes three consecutive objects: page, contents, image. Page index 2 gets 9, 10
      // and 11. The /Kids list above uses the same formula, so change both together.
      const int n = 3 + 3 * p;
      w.object(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(n + 1) +
                      " 0 R /Resources << /XObject << /Im " + std::to_string(n + 2) + " 0 R >> >> >>");
      w.object(n + 1, render_bench::stream("", page_content(p)));
      w.object(n + 2, render_bench::photo_xobject(jpeg));
    }
    std::string file = w.finish(1);
    render_bench::write_temp("render_images_bench.pdf", file);
    return file;
  }();
  return bytes;
}

struct opened_document : render_bench::opened_document {
  opened_document() : render_bench::opened_document(document_bytes()) {}
};

using render_bench::render_page;

vl_dib* page_bitmap() { return render_bench::a4_bitmap(dpi); }

// Open, parse and draw every page, as a viewer or converter would.
void BM_fifty_a4_pages_at_150_dpi(benchmark::State& state) {
  render_bench::time_pages(state, document_bytes(), page_count, *page_bitmap());
}
BENCHMARK(BM_fifty_a4_pages_at_150_dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

// One parsed page with a page image cache: drawn with the cache emptied
// first (decode every time) and drawn again with it warm.
void page_with_cache(benchmark::State& state, bool warm) {
  // Declared before the page so that it is destroyed after it; the page was loaded from this
  // document.
  opened_document file;
  if (!file.doc()) {
    state.SkipWithError("document did not open");
    return;
  }
  pdf_page page;
  page.load(file.doc(), file.doc()->get_page(0), true);
  page.parse_content();
  // This untimed draw fills the cache, so even the first timed warm draw finds the image there.
  render_page(page, *page_bitmap());
  for (auto _ : state) {
    // Clearing happens inside the timed loop, so its cost is part of the cold figure.
    if (!warm) page.render_cache->clear();
    render_page(page, *page_bitmap());
  }
}
void BM_first_render_cold_cache(benchmark::State& state) { page_with_cache(state, false); }
void BM_second_render_warm_cache(benchmark::State& state) { page_with_cache(state, true); }
BENCHMARK(BM_first_render_cold_cache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_second_render_warm_cache)->Unit(benchmark::kMillisecond);

}  // namespace
