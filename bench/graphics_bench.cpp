// Bitmap operations against plain references: clear vs std::fill, 24 -> 32
// bit conversion vs a byte-expansion loop, stretch_to vs cv::resize
// (single-threaded, same pixels), and adaptive palette quantisation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_dib_convert.h"

#ifdef VL_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times bitmap operations on generated images next to simpler or OpenCV counterparts. Benchmarks
// that use a vl_dib first call engine_started, which initialises the engine on its first call,
// remembers the result and causes a skip if it failed. Sources come from make_photo outside the
// timed loop, and its fixed seed gives both sides of a comparison identical pixels. The OpenCV
// half is compiled only when VL_BENCH_WITH_OPENCV is defined.
bool engine_started() {
  static const bool ok = vl_global_context_init();
  return ok;
}

// A smooth, photo-like ARGB image with some noise.
vl_dib* make_photo(int32_t w, int32_t h, int32_t format) {
  auto* d = vl_new<vl_dib>();
  if (!d->create(w, h, format)) return d;
  uint32_t seed = 12345;
  // Bytes per pixel: 4 for ARGB and 3 for RGB.
  const int32_t step = d->bpp / 8;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = d->get_scanline(y);
    for (int32_t x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
      seed = seed * 1103515245 + 12345;
      // The top four bits, 0 to 15, become noise from -8 to 7. The low bits of such a generator
      // repeat after short periods and would show as a pattern.
      const int noise = static_cast<int>(seed >> 28) - 8;
      uint8_t* p = row + x * step;
      // Without the clamp, noise of -8 at x = 0 would wrap to 248 and put bright specks on the
      // dark edge.
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / w + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / h + noise, 0, 255));
      // A diagonal ramp that rises by one every 7 pixels and falls back to 0 after 7 * 256 =
      // 1,792, which puts hard edges into the image.
      p[2] = static_cast<uint8_t>(std::clamp(((x + y) / 7) % 256 + noise, 0, 255));
      // Only four-byte pixels have an alpha byte; in RGB, p[3] would belong to the next pixel.
      if (step == 4) p[3] = 255;
    }
  }
  return d;
}

// At exactly half size, each result pixel stands for a block of 2 x 2 source pixels.
void BM_stretch_box_2000_to_1000(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  vl_dib* src = make_photo(2000, 2000, VL_DIB_ARGB);
  for (auto _ : state) {
    // Each call returns a new bitmap that is deleted inside the loop, so allocation and release
    // are timed.
    vl_dib* out = src->stretch_to(1000, 1000, 0);
    benchmark::DoNotOptimize(out);
    vl_delete(out);
  }
  vl_delete(src);
}
BENCHMARK(BM_stretch_box_2000_to_1000)->Unit(benchmark::kMillisecond);

void BM_stretch_bilinear_2000_to_3000(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  vl_dib* src = make_photo(2000, 2000, VL_DIB_ARGB);
  for (auto _ : state) {
    vl_dib* out = src->stretch_to(3000, 3000, VL_STRETCH_BILINEAR);
    benchmark::DoNotOptimize(out);
    vl_delete(out);
  }
  vl_delete(src);
}
BENCHMARK(BM_stretch_bilinear_2000_to_3000)->Unit(benchmark::kMillisecond);

#ifdef VL_BENCH_WITH_OPENCV
void resize_reference(benchmark::State& state, int size, int interpolation) {
  if (!engine_started()) return state.SkipWithError("no engine");
  cv::setNumThreads(1);
  vl_dib* src = make_photo(2000, 2000, VL_DIB_ARGB);
  // The Mat only wraps the bitmap's buffer, with the pitch as its row step, and does not free it.
  // src must therefore live until the last resize.
  cv::Mat in(2000, 2000, CV_8UC4, src->buffer, static_cast<size_t>(src->pitch));
  for (auto _ : state) {
    // Declared inside the loop so that every round allocates its result, as stretch_to does.
    cv::Mat out;
    cv::resize(in, out, cv::Size(size, size), 0, 0, interpolation);
    benchmark::DoNotOptimize(out.data);
  }
  vl_delete(src);
}
// Area averaging is the counterpart of the halving above, and linear interpolation that of the
// bilinear enlargement.
void BM_cv_resize_area_2000_to_1000(benchmark::State& state) { resize_reference(state, 1000, cv::INTER_AREA); }
void BM_cv_resize_linear_2000_to_3000(benchmark::State& state) { resize_reference(state, 3000, cv::INTER_LINEAR); }
BENCHMARK(BM_cv_resize_area_2000_to_1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cv_resize_linear_2000_to_3000)->Unit(benchmark::kMillisecond);
#endif

void BM_clear_4000(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  auto* d = vl_new<vl_dib>();
  if (!d->create(4000, 4000, VL_DIB_ARGB)) return state.SkipWithError("no memory");
  for (auto _ : state) {
    // The four bytes of the value differ, so the fill cannot be done by repeating a single byte.
    // BM_std_fill_4000 uses the same value.
    d->clear(0x80402010u);
    benchmark::ClobberMemory();
  }
  vl_delete(d);
}
BENCHMARK(BM_clear_4000)->Unit(benchmark::kMillisecond);

void BM_std_fill_4000(benchmark::State& state) {
  // 16 million pixels of 4 bytes, as many as the bitmap in BM_clear_4000. The vector zeroes them
  // here, so the memory has been touched before timing starts.
  std::vector<uint32_t> buffer(4000u * 4000u);
  for (auto _ : state) {
    std::fill(buffer.begin(), buffer.end(), 0x80402010u);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_std_fill_4000)->Unit(benchmark::kMillisecond);

void BM_convert_rgb_to_argb_2000(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  vl_dib* src = make_photo(2000, 2000, VL_DIB_RGB);
  for (auto _ : state) {
    state.PauseTiming();
    // The conversion changes the bitmap in place, so each round needs a fresh RGB copy. Copying
    // and deleting it are kept off the clock.
    vl_dib* work = src->clone();
    state.ResumeTiming();
    if (!work->convert_format(VL_DIB_ARGB)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(work->buffer);
    state.PauseTiming();
    vl_delete(work);
    state.ResumeTiming();
  }
  vl_delete(src);
}
BENCHMARK(BM_convert_rgb_to_argb_2000)->Unit(benchmark::kMillisecond);

void BM_plain_expand_rgb_to_argb_2000(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  vl_dib* src = make_photo(2000, 2000, VL_DIB_RGB);
  for (auto _ : state) {
    std::vector<uint8_t> out(2000u * 2000u * 4u);  // allocation included, as in convert_format
    for (int32_t y = 0; y < 2000; ++y) {
      const uint8_t* s = src->get_scanline(y);
      // Output rows are packed, 2000 * 4 = 8,000 bytes each. Source rows are fetched through
      // get_scanline, since a bitmap's pitch may exceed its 6,000 bytes of pixels.
      uint8_t* d = out.data() + static_cast<size_t>(y) * 8000;
      for (int32_t x = 0; x < 2000; ++x) {
        d[x * 4] = s[x * 3];
        d[x * 4 + 1] = s[x * 3 + 1];
        d[x * 4 + 2] = s[x * 3 + 2];
        d[x * 4 + 3] = 0xFF;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  vl_delete(src);
}
BENCHMARK(BM_plain_expand_rgb_to_argb_2000)->Unit(benchmark::kMillisecond);

void BM_rgb_to_8bpp_pal_2000(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("no engine");
  vl_dib* src = make_photo(2000, 2000, VL_DIB_RGB);
  // One index byte per pixel, 2,000 to a row, and a palette of the 256 entries such an index can
  // name. Both are reused, so their allocation is not timed.
  std::vector<uint8_t> out(2000u * 2000u);
  uint32_t palette[256];
  for (auto _ : state) {
    if (!vl_convert_rgb_to_8bpp_pal(out.data(), 2000, 2000, 2000, src, 0, 0, palette))
      state.SkipWithError("quantisation failed");
    benchmark::DoNotOptimize(out.data());
  }
  vl_delete(src);
}
BENCHMARK(BM_rgb_to_8bpp_pal_2000)->Unit(benchmark::kMillisecond);

}  // namespace
