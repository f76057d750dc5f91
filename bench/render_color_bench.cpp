// Colour conversion and function evaluation throughput.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_icc.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_function.h"

namespace {

// Times the conversion of pixel rows to RGB and the evaluation of PDF functions. The ICC and CMYK
// row benchmarks come in pairs, the engine's row call against a barer route over the same input,
// so the gap between the two shows what the engine adds or saves. The two function benchmarks
// stand alone and time single calls. Input is built before each loop, from fixed random seeds or
// formulas, so runs are comparable. The file-wide session registers the colour hooks, starts the
// global context and shuts it down at exit.
struct engine_session {
  engine_session() {
    vl_render_register_color_hooks();
    vl_global_context_init();
  }
  ~engine_session() { vl_global_context_shutdown(); }
};
// Constructed during static initialization, before main runs a benchmark, and destroyed after main
// returns, so the fixtures inside the benchmarks are gone by then.
engine_session session;

// Builds an RGB profile in memory with a 6504 K white point, the sRGB primaries and gamma 1.0 on
// all three channels. The linear curves set it apart from sRGB itself.
std::vector<uint8_t> linear_profile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile holds its own copy of the curve, so the shared one can be freed here, once for all
  // three channels.
  cmsFreeToneCurve(linear);
  cmsUInt32Number size = 0;
  // With a null buffer lcms reports just the size needed; the second call writes the bytes into a
  // vector of that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Copies the data into engine memory and wraps it with the dictionary as a stream object. The
// extra byte keeps the allocation above zero for empty data and is not counted in the stream's
// length.
pdf_object_stream* make_stream(pdf_object_dictionary* dict, const std::string& data) {
  auto* buffer = static_cast<uint8_t*>(vl_alloc(data.size() + 1));
  std::memcpy(buffer, data.data(), data.size());
  return pdf_new_stream(buffer, static_cast<int32_t>(data.size()), dict);
}

struct icc_fixture {
  pdf_document doc;
  // Obtained through the document's page data and not released here; doc is declared first, so it
  // is destroyed after the other members.
  pdf_colorspace_iccbased* space = nullptr;
  std::vector<uint8_t> row;
  std::vector<uint8_t> out;
  // The size of out is taken from row, which works because row is declared, and so initialized,
  // first. For 4000 pixels both hold 12,000 bytes.
  explicit icc_fixture(int32_t pixels) : row(static_cast<size_t>(pixels) * 3), out(row.size()) {
    const std::vector<uint8_t> profile = linear_profile();
    pdf_object_dictionary* dict = pdf_new_dictionary();
    // Three components, matching the three bytes per pixel in row.
    pdf_object_dictionary::set_at_integer(dict, "N", 3);
    pdf_object_array* array = pdf_new_array();
    pdf_object_array::add_name(array, vl_bytestring(vl_bytestring_view("ICCBased")));
    // The colour space is the array [/ICCBased stream]. PDF streams must be indirect objects, so
    // the profile is added to the document first and the array holds a reference to it.
    pdf_object_array::add_reference(
        array, &doc,
        doc.add_indirect_object(make_stream(dict, std::string(profile.begin(), profile.end()))));
    doc.add_indirect_object(array);
    // The downcast relies on the array naming ICCBased; the benchmarks need that type to reach
    // transform().
    space = static_cast<pdf_colorspace_iccbased*>(pdf_colorspace_cast(doc.get_page_data()->get_colorspace(array, nullptr)));
    std::mt19937 random(3);
    for (auto& v : row) v = static_cast<uint8_t>(random());
  }
};

void BM_icc_row_translate_image_line(benchmark::State& state) {
  icc_fixture f(4000);
  for (auto _ : state) {
    // A row 4000 wide in an image one row high, unlike the 500 x 500 image that takes the cache
    // path below.
    f.space->translate_image_line(f.out.data(), f.row.data(), 4000, 4000, 1);
    benchmark::DoNotOptimize(f.out.data());
  }
  // Items are pixels, so the rate can be compared directly with the bare lcms call.
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_icc_row_translate_image_line);

void BM_icc_row_cmsDoTransform(benchmark::State& state) {
  icc_fixture f(4000);
  // This is the colour space's own lcms transform, so the pair runs the same conversion and
  // differs by the engine's work around it.
  auto* transform = static_cast<cmsHTRANSFORM>(f.space->transform()->transform);
  for (auto _ : state) {
    cmsDoTransform(transform, f.row.data(), f.out.data(), 4000);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_icc_row_cmsDoTransform);

// A 500 x 500 image: the cache path, against one transform call per pixel.
void BM_icc_cache_rows(benchmark::State& state) {
  // The buffers hold a single row of 500 pixels; the 500 x 500 size is just passed as arguments,
  // and the same row is converted in each pass.
  icc_fixture f(500);
  f.space->translate_image_line(f.out.data(), f.row.data(), 500, 500, 500);  // builds the cache
  for (auto _ : state) {
    f.space->translate_image_line(f.out.data(), f.row.data(), 500, 500, 500);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_icc_cache_rows);

void BM_icc_per_pixel_transform(benchmark::State& state) {
  icc_fixture f(500);
  const vl_icc_transform* transform = f.space->transform();
  for (auto _ : state) {
    // One call per pixel, stepping three bytes on both sides. The fixture's fixed seed gives the
    // same row as the cached benchmark.
    for (int i = 0; i < 500; ++i) vl_icc_translate_pixels(transform, f.row.data() + i * 3, f.out.data() + i * 3, 1);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_icc_per_pixel_transform);

void BM_cmyk_rows_lattice(benchmark::State& state) {
  std::vector<uint8_t> row(4000 * 4), out(4000 * 3);
  // The plain-table benchmark uses the same seed, so both read identical CMYK bytes.
  std::mt19937 random(5);
  for (auto& v : row) v = static_cast<uint8_t>(random());
  pdf_colorspace_ext* cmyk = pdf_colorspace_get_stock(3);
  for (auto _ : state) {
    cmyk->translate_image_line(out.data(), row.data(), 4000, 4000, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_cmyk_rows_lattice);

// The floor: one lattice-cell read per pixel, no interpolation.
void BM_cmyk_rows_plain_table(benchmark::State& state) {
  std::vector<uint8_t> row(4000 * 4), out(4000 * 3);
  std::mt19937 random(5);
  for (auto& v : row) v = static_cast<uint8_t>(random());
  for (auto _ : state) {
    for (int i = 0; i < 4000; ++i) {
      const uint8_t* p = row.data() + i * 4;
      // Shifting by 5 turns 0..255 into a cell index 0..7 and drops the remainder: 200 gives cell
      // 6, and the 8 left over is what interpolation would have used.
      const uint8_t* cell = vl_cmyk_lattice_cell(p[0] >> 5, p[1] >> 5, p[2] >> 5, p[3] >> 5);
      out[i * 3] = cell[2];
      out[i * 3 + 1] = cell[1];
      out[i * 3 + 2] = cell[0];
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_cmyk_rows_plain_table);

void BM_sampled_one_in_three_out(benchmark::State& state) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "FunctionType", 0);
  pdf_object_array* domain = pdf_new_array();
  pdf_object_array::add_number(domain, 0);
  pdf_object_array::add_number(domain, 1);
  pdf_object_dictionary::set_at(dict, "Domain", domain);
  pdf_object_array* range = pdf_new_array();
  // Three pairs in Range make three outputs, which is why out below has three floats.
  for (int i = 0; i < 3; ++i) {
    pdf_object_array::add_number(range, 0);
    pdf_object_array::add_number(range, 1);
  }
  pdf_object_dictionary::set_at(dict, "Range", range);
  pdf_object_array* size = pdf_new_array();
  pdf_object_array::add_integer(size, 256);
  pdf_object_dictionary::set_at(dict, "Size", size);
  pdf_object_dictionary::set_at_integer(dict, "BitsPerSample", 8);
  // One input with 256 samples, three outputs and 8 bits each needs 768 bytes.
  std::string samples(256 * 3, '\0');
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7);
  pdf_object* stream = make_stream(dict, samples);
  pdf_function* function = pdf_function::load(stream);
  float x = 0;
  float out[3];
  int32_t count = 0;
  for (auto _ : state) {
    // The input climbs by 0.001 and restarts above 1, so it stays inside the Domain and calls vary
    // instead of repeating one value.
    x += 0.001f;
    if (x > 1) x = 0;
    float in = x;
    benchmark::DoNotOptimize(function->call(&in, 1, out, count));
  }
  // The function is deleted while the stream it was loaded from still exists.
  vl_delete(function);
  pdf_object::destroy(stream);
}
BENCHMARK(BM_sampled_one_in_three_out);

void BM_calculator_ten_operators(benchmark::State& state) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "FunctionType", 4);
  pdf_object_array* domain = pdf_new_array();
  pdf_object_array::add_number(domain, 0);
  pdf_object_array::add_number(domain, 1);
  pdf_object_dictionary::set_at(dict, "Domain", domain);
  pdf_object_array* range = pdf_new_array();
  // The program yields 6.5 at x = 0 and 3.5 at x = 1, so this Range never clips the result.
  pdf_object_array::add_number(range, -100);
  pdf_object_array::add_number(range, 100);
  pdf_object_dictionary::set_at(dict, "Range", range);
  // For x = 0.5 the stack goes 0.25, then 2 - 0.25 = 1.75, times 3 = 5.25, plus 0.5 = 5.75; the
  // last four operators copy it, take the absolute value and drop the copy.
  pdf_object* stream = make_stream(dict, "{ dup mul 2 exch sub 3 mul 0.5 add dup abs exch pop }");
  pdf_function* function = pdf_function::load(stream);
  float x = 0;
  float out = 0;
  int32_t count = 0;
  for (auto _ : state) {
    x += 0.001f;
    if (x > 1) x = 0;
    float in = x;
    benchmark::DoNotOptimize(function->call(&in, 1, &out, count));
  }
  vl_delete(function);
  pdf_object::destroy(stream);
}
BENCHMARK(BM_calculator_ten_operators);

}  // namespace


