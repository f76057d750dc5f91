// Shading and tiling-pattern fills of a whole A4 page at 150 dpi.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/pdf_bench_support.h"
#include "bench/render_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_pattern.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

namespace {

// Times whole-page fills with an axial shading, a radial shading and a tiling pattern. One
// three-page PDF, built on first use, holds one kind of fill per page, and each benchmark selects
// its page by index. Every iteration opens the file, parses the page and draws it, so the figures
// cover more than the fill itself.
constexpr int dpi = 150;
using render_bench::a4_height;
using render_bench::a4_width;

// Ties the global context to the lifetime of one object: the constructor starts it and installs
// the hooks, the destructor shuts it down. The instance below has namespace scope, so this happens
// before main and after it.
struct engine_session {
  engine_session() {
    vl_global_context_init();
    vl_render_register_content_hooks();
    pdf_color_register_ops();
    vl_render_register_color_hooks();
    vl_render_register_pattern_hooks();
    pdf_image_install_hooks();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session session;

using render_bench::stream;

// Pages: 1 axial "sh", 2 radial "sh", 3 a tiling pattern of 6 pt cells.
const std::string& document_bytes() {
  static const std::string bytes = [] {
    // With N 1 the colour runs in a straight line from C0 to C1: halfway along it is 0.5 0.25 0.5.
    const std::string function =
        "<< /FunctionType 2 /Domain [0 1] /C0 [0.9 0.2 0.1] /C1 [0.1 0.3 0.9] /N 1 >>";
    pdf_bench::file_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The order of /Kids decides the page index that the benchmarks pass: objects 3, 5 and 7 are
    // pages 0, 1 and 2, each followed by its contents. Objects 9 to 11 are the fills.
    w.object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>");
    const std::string media = "/MediaBox [0 0 595 842]";
    w.object(3, "<< /Type /Page /Parent 2 0 R " + media +
                    " /Contents 4 0 R /Resources << /Shading << /S 9 0 R >> >> >>");
    w.object(4, stream("", "/S sh"));
    w.object(5, "<< /Type /Page /Parent 2 0 R " + media +
                    " /Contents 6 0 R /Resources << /Shading << /S 10 0 R >> >> >>");
    w.object(6, stream("", "/S sh"));
    w.object(7, "<< /Type /Page /Parent 2 0 R " + media +
                    " /Contents 8 0 R /Resources << /Pattern << /P 11 0 R >> >> >>");
    w.object(8, stream("", "/Pattern cs /P scn 0 0 595 842 re f"));
    // The axis runs from the lower left corner to the upper right. The other two corners project
    // onto it at about 0.33 and 0.67, so the whole page lies within the ramp.
    w.object(9,
             "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 595 842] /Extend [true true] /Function " +
                 function + " >>");
    // The outer radius of 520 reaches past the farthest page corner, which is about 516 points
    // from the centre, so the circles alone cover the page.
    w.object(10,
             "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [297 421 0 297 421 520] /Extend [true true] "
             "/Function " +
                 function + " >>");
    // Steps equal to the box size leave no gaps between cells, and a page needs about 100 x 141 of
    // them. A cell is 12.5 pixels wide at 150 dpi, so cell edges do not all fall on whole pixels.
    w.object(11, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 6 6] /XStep 6 /YStep 6 "
                        "/Resources << >>",
                        "1 0 0 rg 0 0 3 3 re f 0 0 1 rg 3 3 3 3 re f"));
    std::string file = w.finish(1);
    render_bench::write_temp("render_patterns_bench.pdf", file);
    return file;
  }();
  return bytes;
}

struct opened_document : render_bench::opened_document {
  opened_document() : render_bench::opened_document(document_bytes()) {}
};

// As a view draws: the page is the context's layer.
void render_page(pdf_page& page, vl_dib& bitmap) {
  pdf_render_context context(&page);
  (void)render_bench::draw_objects(page, bitmap, &context);
}

// Opens the file, parses the page and draws it, as `mutool draw` does.
void page_at_150_dpi(benchmark::State& state, int index) {
  vl_dib bitmap;
  // The product is formed before the division because 150 / 72 in integers would be 2. The bitmap
  // is made once, outside the loop, so its allocation is not timed.
  if (!bitmap.create(a4_width * dpi / 72, a4_height * dpi / 72, VL_DIB_RGB)) {
    state.SkipWithError("no bitmap");
    return;
  }
  for (auto _ : state) {
    opened_document file;
    if (!file.doc()) {
      state.SkipWithError("document did not open");
      return;
    }
    pdf_page page;
    page.load(file.doc(), file.doc()->get_page(index));
    page.parse_content();
    render_page(page, bitmap);
    // The page's objects are released while the document is still open; leaving the scope then
    // destroys the page before the file.
    page.release_objects();
  }
  // A painted middle pixel shows the fill was not dropped.
  state.counters["middle_rgb"] =
      static_cast<double>(bitmap.get_pixel(bitmap.width / 2, bitmap.height / 2) & 0xFFFFFF);
}

void BM_a4_axial_shading(benchmark::State& state) { page_at_150_dpi(state, 0); }
void BM_a4_radial_shading(benchmark::State& state) { page_at_150_dpi(state, 1); }
void BM_a4_tiling_pattern(benchmark::State& state) { page_at_150_dpi(state, 2); }
BENCHMARK(BM_a4_axial_shading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_a4_radial_shading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_a4_tiling_pattern)->Unit(benchmark::kMillisecond);

}  // namespace
