// Text rendering at 150 dpi: Type 3 bitmap glyphs through the document's
// glyph cache, and a 50-page set of text, curves and a photo per page.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "bench/render_bench_photo.h"
#include "bench/render_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/font/vl_font_manager.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_font_ops_register.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/pdf_type3_cache.h"

namespace {

// Times text drawing from two generated PDFs. The first has 50 pages of text in three fonts, with
// curves and a photo, and goes through the shared page timer, which takes the raw bytes. The
// second is a single page of bitmap glyphs that is parsed once and drawn repeatedly; afterwards
// the benchmark looks up the font's glyph cache in the document and reports its counts. Each file
// is built on first use and also saved to the temporary folder.
constexpr int page_count = 50;
constexpr int dpi = 150;

// Constructed before main, so the engine is ready when the first benchmark starts.
render_bench::photo_engine_session session(true);

using render_bench::write_temp;

// 70 lines of body text in three fonts, 40 curves and the photo.
std::string text_page_content(int page) {
  // The photo is drawn first, then the curves, then the text, so later items paint over earlier
  // ones.
  std::string s = "q 500 0 0 375 47 440 cm /Im Do Q 1.5 w ";
  char buf[320];
  for (int i = 0; i < 40; ++i) {
    const double x = 40 + (i * 37 + page * 11) % 500, y = 40 + (i * 53 + page * 7) % 360;
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f RG %.1f %.1f m %.1f %.1f %.1f %.1f %.1f %.1f c S ",
                  (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0, x, y, x + 60, y + 90, x + 120, y - 40, x + 150,
                  y + 30);
    s += buf;
  }
  // The ' operator moves down one line before it shows its string, so the first baseline is 820 -
  // 9 = 811 and the seventieth is 820 - 630 = 190, still on the page.
  s += "0 0 0 rg BT 9 TL 40 820 Td ";
  for (int line = 0; line < 70; ++line) {
    // The font changes on every line, so each line starts with a font switch.
    static const char* const fonts[] = {"/F1", "/F2", "/F3"};
    std::snprintf(buf, sizeof buf,
                  "%s 8 Tf (Line %d of page %d: the quick brown fox jumps over the lazy dog, "
                  "0123456789 ABCDEFGHIJKLM) ' ",
                  fonts[line % 3], line + 1, page + 1);
    s += buf;
  }
  return s + "ET";
}

const std::string& text_pages() {
  static const std::string bytes = [] {
    const std::string jpeg = render_bench::make_photo_jpeg();
    pdf_bench::file_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    w.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    w.object(6, render_bench::photo_xobject(jpeg));
    std::string kids;
    // Objects 1 to 6 are shared by the whole file, including the fonts and the single photo. Pages
    // start at 10 and take two numbers each: page index 3 is object 16 with its contents in 17.
    for (int p = 0; p < page_count; ++p) kids += std::to_string(10 + 2 * p) + " 0 R ";
    w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>");
    for (int p = 0; p < page_count; ++p) {
      const int n = 10 + 2 * p;
      w.object(
          n,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(n + 1) +
              " 0 R /Resources << /XObject << /Im 6 0 R >> /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R >> >> >>");
      w.object(n + 1, render_bench::stream("", text_page_content(p)));
    }
    std::string file = w.finish(1);
    write_temp("render_text_bench.pdf", file);
    return file;
  }();
  return bytes;
}

// One page of 100 lines x 50 glyphs of a Type 3 font whose eight glyphs are
// 16 x 16 stencil images.
const std::string& type3_page() {
  static const std::string bytes = [] {
    pdf_bench::file_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
             "/Resources << /Font << /T 5 0 R >> >> >>");
    // Glyphs are 1000 units wide, which is 8 points at this size, so 50 of them span x = 20 to
    // 420. With 8-point leading the baselines run from 812 down to 20, and all 100 lines fit on
    // the page.
    std::string content = "0.1 0.1 0.4 rg BT /T 8 Tf 20 820 Td 8 TL ";
    for (int line = 0; line < 100; ++line)
      content += "(ABCDEFGHABCDEFGHABCDEFGHABCDEFGHABCDEFGHABCDEFGHAB) ' ";
    content += "ET";
    w.object(4, render_bench::stream("", content));
    std::string procs;
    // Glyph procedures g0 to g7 are objects 6 to 13; the loop that writes them below uses the same
    // offset.
    for (int g = 0; g < 8; ++g) procs += "/g" + std::to_string(g) + " " + std::to_string(6 + g) + " 0 R ";
    // Differences assigns codes 65 to 72, the letters A to H, to g0 to g7. The character range,
    // the eight widths and the letters in the page text all depend on this mapping.
    w.object(5,
             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << " +
                 procs +
                 ">> /Encoding << /Type /Encoding /Differences [65 /g0 /g1 /g2 /g3 /g4 "
                 "/g5 /g6 /g7] >> /FirstChar 65 /LastChar 72 /Widths [1000 1000 1000 1000 1000 1000 1000 "
                 "1000] >>");
    for (int g = 0; g < 8; ++g) {
      std::string bits;
      for (int row = 0; row < 16; ++row) {
        // A row is two bytes, the second the complement of the first, so 8 of its 16 bits are set.
        // Row 1 of glyph 0 gives 0x07 and 0xF8. The glyph number enters the formula to make the
        // eight bitmaps differ.
        const int v = (row == 0 || row == 15) ? 0 : ((row * 7 + g * 13) & 0xFF);
        bits += static_cast<char>(v);
        bits += static_cast<char>(~v & 0xFF);
      }
      // The d1 operator marks the glyph as a shape without its own colour, so the stencil takes
      // the fill colour of the page text. At 8 points the 900-unit image is 7.2 points, or 15
      // pixels at 150 dpi.
      const std::string proc =
          "1000 0 0 0 900 900 d1 q 900 0 0 900 0 0 cm BI /IM true /W 16 /H 16 /BPC 1 ID " + bits + " EI Q";
      w.object(6 + g, render_bench::stream("", proc));
    }
    std::string file = w.finish(1);
    write_temp("render_text_type3_bench.pdf", file);
    return file;
  }();
  return bytes;
}

using render_bench::opened_document;
using render_bench::render_page;

vl_dib* page_bitmap() { return render_bench::a4_bitmap(dpi); }

// The Type 3 page drawn repeatedly in one document: every glyph bitmap is
// rendered once, everything else is a cache hit.
void BM_type3_page_of_5000_bitmap_glyphs(benchmark::State& state) {
  // The document is opened anew in each call, and the library may call this function several times
  // to settle on an iteration count. The cache counts therefore belong to one call only.
  opened_document file(type3_page());
  if (!file.doc()) {
    state.SkipWithError("document did not open");
    return;
  }
  pdf_page page;
  page.load(file.doc(), file.doc()->get_page(0), true);
  page.parse_content();
  for (auto _ : state) render_page(page, *page_bitmap());
  // The cache is kept per font in the document's render data, so the font must be found first. The
  // page uses a single font, so the first text object that has one is enough.
  pdf_doc_render_data* data = file.doc()->get_render_data();
  pdf_font* font = nullptr;
  for (auto* n = page.objects.head; n && !font; n = n->next) {
    auto* object = static_cast<pdf_pageobject*>(n->data);
    if (object->kind == pdf_pageobject_kind_text && object->text_state) font = object->text_state->font;
  }
  // If the render data or the font is missing, the cache counters are reported as 0.
  pdf_type3_glyph_cache* cache = data && font ? data->get_type3_cache(font) : nullptr;
  state.counters["glyphs_per_page"] = 5000;
  state.counters["bitmaps_rendered"] = cache ? static_cast<double>(cache->renders) : 0;
  state.counters["cache_hits"] = cache ? static_cast<double>(cache->hits) : 0;
  // An average over all passes, including the first, which has to render the bitmaps. If 8 of
  // 50,000 lookups in ten passes render, the result is 4999.2.
  state.counters["hits_per_page"] =
      cache && state.iterations() ? static_cast<double>(cache->hits) / static_cast<double>(state.iterations())
                                  : 0;
}
BENCHMARK(BM_type3_page_of_5000_bitmap_glyphs)->Unit(benchmark::kMillisecond);

// Open, parse and draw every page, as `mutool draw -r 150` does.
void BM_fifty_text_pages_at_150_dpi(benchmark::State& state) {
  render_bench::time_pages(state, text_pages(), page_count, *page_bitmap());
}
// The count is fixed at three instead of being chosen by the library.
BENCHMARK(BM_fifty_text_pages_at_150_dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
