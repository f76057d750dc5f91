// Bitmap compositing, 2000 x 2000 pixels: composite_bitmap (Normal and
// Multiply), composite_rect (opaque and half-transparent) and composite_mask
// (solid colour through an 8-bit mask onto 24-bit RGB), each beside the
// pixman call doing the same work, and std::fill for the opaque fill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/graphics/vl_blend.h"
#include "engine/graphics/vl_dib.h"

#ifdef VL_BENCH_WITH_PIXMAN
#include <pixman.h>
#endif

namespace {

// Used as width, height and loop bound for the engine's bitmaps and the pixman copies alike, so
// one composite call touches 2000 * 2000 = 4,000,000 pixels on either side.
constexpr int32_t kSize = 2000;

// The static runs the start-up once and keeps its result, so later calls, including the repeated
// calls Google Benchmark makes while it settles on an iteration count, just read it.
bool engine_started() {
  static const bool ok = vl_global_context_init();
  return ok;
}

// Pixels with varied colour and alpha (premultiplied-safe for pixman: the
// colour never exceeds the alpha in the pixman copies).
vl_dib* make_image(int32_t format, uint32_t seed) {
  // The caller owns the bitmap and releases it with vl_delete. If create fails, the object still
  // comes back, without pixels.
  auto* d = vl_new<vl_dib>();
  if (!d->create(kSize, kSize, format)) return d;
  for (int32_t y = 0; y < kSize; ++y) {
    uint8_t* row = d->get_scanline(y);
    // Runs over the whole pitch, so any row padding is filled too and takes its share of the
    // sequence. The same seed and format give the same bytes, which lets benchmarks that pass
    // equal seeds work on equal input.
    for (int32_t i = 0; i < d->pitch; ++i) {
      // Unsigned arithmetic wraps at 32 bits, as this generator needs. The top byte is used
      // because the low bits of such a sequence repeat after short periods. Seed 1 becomes
      // 0x41C67EA6, so the first byte is 0x41.
      seed = seed * 1103515245 + 12345;
      row[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return d;
}

void BM_composite_bitmap(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  const int blend = static_cast<int>(state.range(0));
  vl_dib* src = make_image(VL_DIB_ARGB, 1);
  vl_dib* dest = make_image(VL_DIB_ARGB, 2);
  // The destination isn't restored between iterations, so each pass composites onto the result of
  // the one before. A reset inside the loop would be timed as well.
  for (auto _ : state) {
    benchmark::DoNotOptimize(dest->composite_bitmap(0, 0, kSize, kSize, src, 0, 0, blend, nullptr, 0));
  }
  // Counts pixels as items, so the report shows pixels per second. iterations() is 64-bit and
  // stands first, which keeps the product from overflowing: 1100 iterations already make 4.4
  // billion.
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  vl_delete(src);
  vl_delete(dest);
}
BENCHMARK(BM_composite_bitmap)->Arg(VL_BLEND_NORMAL)->Arg(VL_BLEND_MULTIPLY)->Unit(benchmark::kMillisecond);

void BM_composite_rect(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  const uint32_t alpha = static_cast<uint32_t>(state.range(0));
  vl_dib* dest = make_image(VL_DIB_ARGB, 3);
  for (auto _ : state) {
    // The shift binds tighter than the OR, so Arg 255 gives 0xFF336699 and Arg 128 gives
    // 0x80336699.
    benchmark::DoNotOptimize(dest->composite_rect(0, 0, kSize, kSize, alpha << 24 | 0x336699, 0));
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  vl_delete(dest);
}
BENCHMARK(BM_composite_rect)->Arg(255)->Arg(128)->Unit(benchmark::kMillisecond);

// The floor for the opaque case of BM_composite_rect: same seed, same size and the same 0xFF336699
// in each pixel, but with no blending or clipping logic.
void BM_std_fill_words(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  vl_dib* dest = make_image(VL_DIB_ARGB, 3);
  for (auto _ : state) {
    for (int32_t y = 0; y < kSize; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(dest->get_scanline(y));
      std::fill(row, row + kSize, 0xFF336699u);
    }
    // The fill returns nothing that could be handed to DoNotOptimize. This makes the compiler
    // treat the written memory as observed, so the stores can't be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  vl_delete(dest);
}
BENCHMARK(BM_std_fill_words)->Unit(benchmark::kMillisecond);

void BM_composite_mask(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  vl_dib* mask = make_image(VL_DIB_8BPP_MASK, 4);
  vl_dib* dest = make_image(VL_DIB_RGB, 5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        dest->composite_mask(0, 0, kSize, kSize, mask, 0xFF336699, 0, 0, 0, nullptr, 0, 0));
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  vl_delete(mask);
  vl_delete(dest);
}
BENCHMARK(BM_composite_mask)->Unit(benchmark::kMillisecond);

#ifdef VL_BENCH_WITH_PIXMAN

// With null bits and stride 0, pixman allocates the pixels itself and frees them at the last
// unref. The copy is thus independent of d, whose own pixels stay untouched by the pixman runs.
pixman_image_t* pixman_copy(const vl_dib* d, pixman_format_code_t format) {
  pixman_image_t* img = pixman_image_create_bits(format, kSize, kSize, nullptr, 0);
  auto* bits = reinterpret_cast<uint8_t*>(pixman_image_get_data(img));
  const int stride = pixman_image_get_stride(img);
  // Pixman pads rows to 4 bytes, which may differ from the bitmap's pitch, so rows are copied one
  // by one. The smaller of the two lengths keeps each copy inside both rows.
  for (int32_t y = 0; y < kSize; ++y) std::memcpy(bits + y * stride, d->get_scanline(y), static_cast<size_t>(std::min(stride, d->pitch)));
  return img;
}

void BM_pixman_composite(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  const auto op = static_cast<pixman_op_t>(state.range(0));
  // Seeds 1 and 2 repeat the input of BM_composite_bitmap.
  vl_dib* s = make_image(VL_DIB_ARGB, 1);
  vl_dib* d = make_image(VL_DIB_ARGB, 2);
  pixman_image_t* src = pixman_copy(s, PIXMAN_a8r8g8b8);
  pixman_image_t* dest = pixman_copy(d, PIXMAN_a8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(op, src, nullptr, dest, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  pixman_image_unref(src);
  pixman_image_unref(dest);
  vl_delete(s);
  vl_delete(d);
}
BENCHMARK(BM_pixman_composite)->Arg(PIXMAN_OP_OVER)->Arg(PIXMAN_OP_MULTIPLY)->Unit(benchmark::kMillisecond);

void BM_pixman_solid_over(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  vl_dib* d = make_image(VL_DIB_ARGB, 3);
  pixman_image_t* dest = pixman_copy(d, PIXMAN_a8r8g8b8);
  const pixman_color_t c = {0x1B1B, 0x3333, 0x4C4C, 0x8080};  // premultiplied 0x336699 at alpha 128
  pixman_image_t* solid = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dest, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  pixman_image_unref(solid);
  pixman_image_unref(dest);
  vl_delete(d);
}
BENCHMARK(BM_pixman_solid_over)->Unit(benchmark::kMillisecond);

void BM_pixman_solid_through_mask(benchmark::State& state) {
  if (!engine_started()) return state.SkipWithError("engine");
  vl_dib* m = make_image(VL_DIB_8BPP_MASK, 4);
  vl_dib* d = make_image(VL_DIB_RGB, 5);
  pixman_image_t* mask = pixman_copy(m, PIXMAN_a8);
  pixman_image_t* dest = pixman_copy(d, PIXMAN_r8g8b8);
  // Pixman colours have 16 bits per channel, so 0x33 widens to 0x3333. At full alpha the
  // premultiplied and plain colours are equal, so no scaling is needed here.
  const pixman_color_t c = {0x3333, 0x6666, 0x9999, 0xFFFF};
  pixman_image_t* solid = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    // The solid image has no size of its own and supplies its colour at each pixel. The a8 mask
    // scales it before the OVER step.
    pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, dest, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  pixman_image_unref(solid);
  pixman_image_unref(mask);
  pixman_image_unref(dest);
  vl_delete(m);
  vl_delete(d);
}
BENCHMARK(BM_pixman_solid_through_mask)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
