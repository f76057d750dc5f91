// Shading rasterisers at A4, 150 dpi (1240 x 1754 pixels).
//
// To compare with mutool: run with VL_SHADING_PDF_DIR=<folder>; the program
// then writes coons.pdf, axial.pdf and radial.pdf there (the same shadings on
// an A4 page) before the benchmarks, to be timed with
// `mutool draw -r 150 -o /dev/null <file>`.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/render_bench_support.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_patch.h"
#include "engine/render/pdf_pattern.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/pdf_shading_raster.h"
#include "tests/support/vl_bit_writer.h"
#include "tests/support/vl_render_oracle.h"

namespace {

// Times shading rasterisers directly and, for the patch mesh, also through a complete PDF page.
// The direct benchmarks build small dictionaries by hand and draw into a 1240 x 1754 bitmap, using
// one matrix from page points to pixels. The mesh comes from a fixed seed, so the direct run, the
// page run and the exported file get identical data. Shading parameters exist both as PDF text and
// as dictionary-building code, and the two must be changed together for the comparisons to hold.
struct engine_session {
  engine_session() {
    vl_render_register_color_hooks();
    pdf_color_register_ops();
    vl_render_register_content_hooks();
    vl_render_register_pattern_hooks();
    vl_global_context_init();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
// Namespace-scope objects in one file are initialised from top to bottom, so the engine is up
// before the PDF export further down runs.
engine_session session;

// The page size is floating point so that the divisions below keep their fractions. The pixel size
// is the page at 150 dpi, rounded: 595 * 150 / 72 = 1239.6 and 842 * 150 / 72 = 1754.2.
constexpr float page_width = 595, page_height = 842;
constexpr int32_t pixel_width = 1240, pixel_height = 1754;

// 10 x 10 patches over the page with wavy inner edges; 16-bit coordinates
// over the page, 8-bit RGB corners from a fixed pseudo-random sequence.
std::string coons_data() {
  const int n = 10;
  // Points on the outer border stay exact, so the mesh covers the page to its edges. Inner points
  // move by at most 8 points while the columns are 59.5 apart, so neighbouring columns cannot
  // cross.
  auto px = [&](int i, int j) {
    const double x = page_width * i / n;
    return (i == 0 || i == n) ? x : x + 8 * std::sin(j * 1.3 + i);
  };
  auto py = [&](int i, int j) {
    const double y = page_height * j / n;
    return (j == 0 || j == n) ? y : y + 8 * std::cos(i * 0.7 + j);
  };
  // One RGB triple for each of the 11 x 11 grid corners. Patches that meet at a corner read the
  // same triple, so colours agree across shared edges.
  std::vector<uint32_t> corner((n + 1) * (n + 1) * 3);
  uint32_t seed = 12345;
  for (uint32_t& c : corner) {
    // Unsigned arithmetic wraps by definition, which this generator relies on. The top byte is
    // taken because the low bits of such a sequence repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    c = seed >> 24;
  }
  vl_bit_writer b;
  auto point = [&](double x, double y) {
    // Scales a page position to the full 16-bit range, which the Decode array maps back. The
    // middle, x = 297.5, becomes 32768. Positions have to lie within the page, or the value would
    // not fit in 16 bits.
    b.put(static_cast<uint32_t>(std::lround(x / page_width * 65535)), 16);
    b.put(static_cast<uint32_t>(std::lround(y / page_height * 65535)), 16);
  };
  auto lerp = [](double a, double c, double t) { return a + (c - a) * t; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Corners: 0 (i, j), 3 (i, j+1), 6 (i+1, j+1), 9 (i+1, j); edges straight at thirds.
      const double x[4] = {px(i, j), px(i, j + 1), px(i + 1, j + 1), px(i + 1, j)};
      const double y[4] = {py(i, j), py(i, j + 1), py(i + 1, j + 1), py(i + 1, j)};
      // Flag 0 starts an independent patch with all 12 points and 4 colours of its own. A record
      // is 1 + 48 + 12 = 61 bytes, so the 100 patches take 6100 bytes and every record ends on a
      // byte boundary.
      b.put(0, 8);
      // Each side writes its start corner and its two inner points; its end corner is the start of
      // the next side. The remainder leads side 3 back to corner 0, giving 12 points in all.
      for (int side = 0; side < 4; ++side) {
        const int a = side, c = (side + 1) % 4;
        point(x[a], y[a]);
        point(lerp(x[a], x[c], 1.0 / 3), lerp(y[a], y[c], 1.0 / 3));
        point(lerp(x[a], x[c], 2.0 / 3), lerp(y[a], y[c], 2.0 / 3));
      }
      // Same corner order as x and y above, since colours are matched to corners by position.
      // Corner (1, 0) reads its triple from index (1 * 11 + 0) * 3 = 33.
      const int ci[4][2] = {{i, j}, {i, j + 1}, {i + 1, j + 1}, {i + 1, j}};
      for (const auto& k : ci)
        for (int ch = 0; ch < 3; ++ch) b.put(corner[(k[0] * (n + 1) + k[1]) * 3 + ch], 8);
    }
  return b.bytes;
}

// The bit widths must match what coons_data writes. Decode holds the x range, the y range and then
// one range for each colour component.
const char coons_dict[] =
    "/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 595 0 842 0 1 0 1 0 1]";
// The text form of ramp(), used in the exported files.
const char ramp_function[] = "/FunctionType 2 /Domain [0 1] /C0 [1 0.2 0] /C1 [0 0.4 1] /N 1";

// The callers place the array in a dictionary and do not free it separately.
pdf_object_array* numbers(std::initializer_list<float> values) {
  pdf_object_array* array = pdf_new_array();
  for (float v : values) pdf_object_array::add_number(array, v);
  return array;
}

pdf_object_dictionary* ramp() {
  pdf_object_dictionary* f = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(f, "FunctionType", 2);
  pdf_object_dictionary::set_at(f, "Domain", numbers({0, 1}));
  pdf_object_dictionary::set_at(f, "C0", numbers({1, 0.2f, 0}));
  pdf_object_dictionary::set_at(f, "C1", numbers({0, 0.4f, 1}));
  pdf_object_dictionary::set_at_number(f, "N", 1);
  return f;
}

// Objects are numbered by their place in the list, so the shading has to stay fifth for /Sh 5 0 R
// to find it.
std::string page_pdf(const std::string& shading) {
  return vl_oracle::classic_pdf(
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R/Resources<</Shading<</Sh 5 0 R>>>>>>",
       vl_oracle::stream("", "/Sh sh"), shading});
}

// /Length counts the mesh bytes alone, not the line breaks around them.
std::string coons_shading() {
  const std::string data = coons_data();
  return "<< " + std::string(coons_dict) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// Binary mode keeps mesh bytes that happen to equal a line feed from being translated on Windows.
// The folder must already exist, since opening a file does not create directories.
void write_pdf(const std::string& path, const std::string& shading) {
  std::ofstream(path, std::ios::binary) << page_pdf(shading);
}

// The variable exists to run the lambda during start-up, before any benchmark. Without the
// environment variable nothing is written.
const bool pdfs_written = [] {
  const char* dir = std::getenv("VL_SHADING_PDF_DIR");
  if (!dir) return false;
  write_pdf(std::string(dir) + "/coons.pdf", coons_shading());
  write_pdf(std::string(dir) + "/axial.pdf",
            "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 595 842] "
            "/Extend [true true] /Function << " +
                std::string(ramp_function) + " >> >>");
  write_pdf(std::string(dir) + "/radial.pdf",
            "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [300 400 20 280 420 "
            "500] /Extend [true true] /Function << " +
                std::string(ramp_function) + " >> >>");
  return true;
}();

// PDF y grows upwards and bitmap rows grow downwards, hence the negative scale and the offset: y =
// 842 maps to row 0 and y = 0 to row 1754.
const vl_matrix page_to_pixels(pixel_width / page_width, 0, 0, -pixel_height / page_height, 0, pixel_height);

// Owns the bitmap through a plain pointer, so it must not be copied: both copies would delete it.
// Failure to allocate ends the program, as there would be nothing to draw on.
struct page_bitmap {
  vl_dib* dib = vl_new<vl_dib>();
  page_bitmap() {
    if (!dib->create(pixel_width, pixel_height, VL_DIB_ARGB)) std::abort();
  }
  ~page_bitmap() { vl_delete(dib); }
};

void BM_coons_mesh_100_patches(benchmark::State& state) {
  const std::string data = coons_data();
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "BitsPerCoordinate", 16);
  pdf_object_dictionary::set_at_integer(dict, "BitsPerComponent", 8);
  pdf_object_dictionary::set_at_integer(dict, "BitsPerFlag", 8);
  pdf_object_dictionary::set_at(dict, "Decode", numbers({0, 595, 0, 842, 0, 1, 0, 1, 0, 1}));
  // The stream gets its own heap copy of the data. Neither this buffer nor the dictionary is freed
  // on its own below; only the stream is destroyed.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(data.size()));
  std::memcpy(buffer, data.data(), data.size());
  pdf_object_stream* stream = pdf_new_stream(buffer, static_cast<int32_t>(data.size()), dict);
  page_bitmap page;
  const pdf_colorspace* rgb = pdf_colorspace_get_stock(2);
  int64_t fills = 0;
  for (auto _ : state) {
    // Each pass starts from opaque white, and the clearing is included in the time.
    page.dib->clear(0xFFFFFFFF);
    // No function is passed because the patch corners already hold RGB values.
    fills = pdf_draw_patch_mesh(false, page.dib, page_to_pixels, stream, nullptr, 0, rgb, 255);
    benchmark::DoNotOptimize(page.dib->get_buffer());
  }
  state.counters["fills"] = static_cast<double>(fills);
  pdf_object::destroy(stream);
}
BENCHMARK(BM_coons_mesh_100_patches)->Unit(benchmark::kMillisecond);

// The same mesh as a page: parse, "sh" through the pattern layer onto an RGB
// page bitmap, as `mutool draw -r 150` does it.
void BM_coons_mesh_page(benchmark::State& state) {
  // Opened once outside the loop, so the timing covers loading, parsing and drawing the page but
  // not reading the file structure.
  render_bench::opened_document file(page_pdf(coons_shading()));
  pdf_document* doc = file.doc();
  if (!doc) std::abort();
  vl_dib* target = vl_new<vl_dib>();
  if (!target->create(pixel_width, pixel_height, VL_DIB_RGB)) std::abort();
  for (auto _ : state) {
    pdf_page page;
    page.load(doc, doc->get_page(0));
    page.parse_content();
    if (!render_bench::draw_objects(page, *target, nullptr)) std::abort();
    page.release_objects();
    benchmark::DoNotOptimize(target->get_buffer());
  }
  vl_delete(target);
}
BENCHMARK(BM_coons_mesh_page)->Unit(benchmark::kMillisecond);

// Type 2 takes two points as four numbers; otherwise two circles are given as six, each an x, a y
// and a radius. The values repeat those of the exported axial and radial files.
void smooth(benchmark::State& state, int32_t type) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (type == 2)
    pdf_object_dictionary::set_at(dict, "Coords", numbers({0, 0, 595, 842}));
  else
    pdf_object_dictionary::set_at(dict, "Coords", numbers({300, 400, 20, 280, 420, 500}));
  pdf_object_array* extend = pdf_new_array();
  pdf_object_array::add_integer(extend, 1);
  pdf_object_array::add_integer(extend, 1);
  pdf_object_dictionary::set_at(dict, "Extend", extend);
  pdf_object_dictionary* f = ramp();
  // Handed to the rasteriser as an array of one. It is deleted before the dictionary it was loaded
  // from.
  pdf_function* function = pdf_function::load(f);
  page_bitmap page;
  const pdf_colorspace* rgb = pdf_colorspace_get_stock(2);
  for (auto _ : state) {
    if (type == 2)
      pdf_draw_axial_shading(page.dib, page_to_pixels, dict, &function, 1, rgb, 255);
    else
      pdf_draw_radial_shading(page.dib, page_to_pixels, dict, &function, 1, rgb, 255);
    benchmark::DoNotOptimize(page.dib->get_buffer());
  }
  // Items are pixels, 2,174,960 per pass, so the reported rate is pixels per second. The iteration
  // count comes first and is 64-bit, which keeps the product from overflowing.
  state.SetItemsProcessed(state.iterations() * pixel_width * pixel_height);
  vl_delete(function);
  pdf_object::destroy(f);
  pdf_object::destroy(dict);
}
void BM_axial_a4(benchmark::State& state) { smooth(state, 2); }
void BM_radial_a4(benchmark::State& state) { smooth(state, 3); }
BENCHMARK(BM_axial_a4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_radial_a4)->Unit(benchmark::kMillisecond);

}  // namespace
