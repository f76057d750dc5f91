// Page rendering with images at 150 dpi, and the page image cache.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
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

constexpr int page_count = 50;
constexpr int dpi = 150;
constexpr int a4_width = 595, a4_height = 842;

struct engine_session {
  engine_session() {
    vl_codec_register_hooks();
    vl_global_context_init();
    vl_render_register_content_hooks();
    pdf_color_register_ops();
    vl_render_register_color_hooks();
    pdf_image_install_hooks();
    pdf_image_render_install_hooks();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
engine_session session;

// A smooth photo-like 1200 x 900 picture at quality 85.
std::string make_jpeg() {
  const int w = 1200, h = 900;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(w * 3);
  while (c.next_scanline < static_cast<JDIMENSION>(h)) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.01 + y * 0.003));
      row[3 * x + 1] = static_cast<unsigned char>(x * 255 / w);
      row[3 * x + 2] = static_cast<unsigned char>((x * y / 97) & 0xFF);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

std::string page_content(int page) {
  std::string s = "q 500 0 0 375 47 420 cm /Im Do Q 1.5 w ";
  char buf[256];
  for (int i = 0; i < 40; ++i) {
    const double x = 40 + (i * 37 + page * 11) % 500, y = 40 + (i * 53 + page * 7) % 360;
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
    const std::string jpeg = make_jpeg();
    pdf_bench::file_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < page_count; ++p) kids += std::to_string(3 + 3 * p) + " 0 R ";
    w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>");
    for (int p = 0; p < page_count; ++p) {
      const int n = 3 + 3 * p;
      w.object(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(n + 1) +
                      " 0 R /Resources << /XObject << /Im " + std::to_string(n + 2) + " 0 R >> >> >>");
      const std::string content = page_content(p);
      w.object(n + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
      w.object(n + 2, "<< /Type /XObject /Subtype /Image /Width 1200 /Height 900 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
                          std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
    }
    std::string file = w.finish(1);
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/render_images_bench.pdf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
    return file;
  }();
  return bytes;
}

struct opened_document {
  pdf_parser* parser = nullptr;
  opened_document() {
    const std::string& bytes = document_bytes();
    auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    parser = vl_new<pdf_parser>();
    if (parser->start_parse(vl_new<vl_memory_streamreader>(copy, static_cast<int32_t>(bytes.size()), true)) != 0) {
      vl_delete(parser);
      parser = nullptr;
    }
  }
  ~opened_document() { vl_delete(parser); }
  pdf_document* doc() const { return parser ? parser->get_document() : nullptr; }
};

// One page at 150 dpi onto an RGB bitmap.
void render_page(pdf_page& page, vl_dib& bitmap) {
  bitmap.clear(0xFFFFFFFF);
  vl_render_device device;
  if (!device.attach(&bitmap, 0, 0, nullptr, false)) return;
  pdf_render_context context(page.document, page.resources, page.render_cache);
  pdf_render_status status;
  if (!status.init(0, &context, &device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false, nullptr, 0))
    return;
  vl_matrix m;
  page.get_display_matrix(m, 0, 0, bitmap.width, bitmap.height, 0);
  device.save_state();
  status.render_object_list(&page, m);
  device.restore_state(false);
}

vl_dib* page_bitmap() {
  static vl_dib* bitmap = [] {
    auto* b = vl_new<vl_dib>();
    (void)b->create(a4_width * dpi / 72, a4_height * dpi / 72, VL_DIB_RGB);
    return b;
  }();
  return bitmap;
}

// Open, parse and draw every page, as a viewer or converter would.
void BM_fifty_a4_pages_at_150_dpi(benchmark::State& state) {
  for (auto _ : state) {
    opened_document file;
    if (!file.doc()) {
      state.SkipWithError("document did not open");
      return;
    }
    for (int p = 0; p < page_count; ++p) {
      pdf_page page;
      page.load(file.doc(), file.doc()->get_page(p));
      page.parse_content();
      render_page(page, *page_bitmap());
    }
  }
  state.counters["pages"] = page_count;
}
BENCHMARK(BM_fifty_a4_pages_at_150_dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

// One parsed page with a page image cache: drawn with the cache emptied
// first (decode every time) and drawn again with it warm.
void page_with_cache(benchmark::State& state, bool warm) {
  opened_document file;
  if (!file.doc()) {
    state.SkipWithError("document did not open");
    return;
  }
  pdf_page page;
  page.load(file.doc(), file.doc()->get_page(0), true);
  page.parse_content();
  render_page(page, *page_bitmap());
  for (auto _ : state) {
    if (!warm) page.render_cache->clear();
    render_page(page, *page_bitmap());
  }
}
void BM_first_render_cold_cache(benchmark::State& state) { page_with_cache(state, false); }
void BM_second_render_warm_cache(benchmark::State& state) { page_with_cache(state, true); }
BENCHMARK(BM_first_render_cold_cache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_second_render_warm_cache)->Unit(benchmark::kMillisecond);

}  // namespace
