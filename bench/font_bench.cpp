// Cost of the glyph cache: a cache hit and a cold load against FreeType's
// FT_Load_Glyph + FT_Render_Glyph of the same glyph at the same transform,
// and vl_font::get_glyph_path against FT_Load_Glyph + FT_Outline_Decompose.
// The font is DejaVu Sans (fonts-dejavu-core).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_font_cache.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_systemfont.h"

namespace {

// Opens one font file's bytes twice, as a vl_font and as a separate FreeType face, and times work
// on the letter g through each. the() builds this fixture on first use, and each benchmark skips
// itself unless ok() holds. The glyph index is looked up in the engine's face and used with both,
// which works because both faces come from the same bytes.
constexpr const char* k_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float k_size = 24;

struct fixture {
  // FreeType does not copy the memory given to FT_New_Memory_Face, so this buffer must stay
  // unchanged for as long as face is in use.
  std::vector<uint8_t> bytes;
  vl_font* font = nullptr;
  uint32_t glyph = 0;
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  fixture() {
    std::ifstream in(k_font, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    vl_set_default_font_folders("/nonexistent");
    vl_font_register_hooks();
    // A missing font file leaves bytes empty; the early return then keeps font and face null, and
    // ok() reports false.
    if (bytes.empty() || !vl_global_context_init()) return;
    font = vl_new<vl_font>();
    if (!font->load_embedded(bytes.data(), static_cast<uint32_t>(bytes.size()))) return;
    glyph = FT_Get_Char_Index(font->face, 'g');
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, 64);
  }
  // Testing font alone would not do, as it is set before load_embedded can fail.
  bool ok() const { return font && font->face && face; }
};

fixture& the() {
  static fixture f;
  return f;
}

void BM_freetype_load_render(benchmark::State& state) {
  fixture& f = the();
  if (!f.ok()) return state.SkipWithError("DejaVuSans.ttf not available");
  // FreeType matrices are 16.16 fixed point: 24 / 64 * 65536 = 24576, a factor of 0.375. Applied
  // to the 64-pixel size set in the fixture it gives 24 pixels, the scale of the engine's matrix
  // in the cases below.
  FT_Matrix m = {static_cast<FT_Fixed>(k_size / 64 * 65536), 0, 0, static_cast<FT_Fixed>(k_size / 64 * 65536)};
  for (auto _ : state) {
    FT_Set_Transform(f.face, &m, nullptr);
    // FreeType's transform acts on outlines, not on embedded bitmaps, so bitmaps are ruled out.
    FT_Load_Glyph(f.face, f.glyph, FT_LOAD_NO_BITMAP);
    FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL);
    benchmark::DoNotOptimize(f.face->glyph->bitmap.buffer);
  }
}
BENCHMARK(BM_freetype_load_render);

void BM_glyph_bitmap_cache_hit(benchmark::State& state) {
  fixture& f = the();
  if (!f.ok()) return state.SkipWithError("DejaVuSans.ttf not available");
  vl_face_cache* cache = vl_get_font_cache()->get_face_cache(f.font);
  const vl_matrix m(k_size, 0, 0, k_size, 0, 0);
  (void)cache->load_glyph_bitmap(f.font, f.glyph, m, 0, VL_GLYPH_GREY);
  // The untimed call before the loop has already loaded this glyph with the same arguments, so the
  // timed calls find it in the cache.
  for (auto _ : state) benchmark::DoNotOptimize(cache->load_glyph_bitmap(f.font, f.glyph, m, 0, VL_GLYPH_GREY));
}
BENCHMARK(BM_glyph_bitmap_cache_hit);

// Every iteration misses: the face's cache is dropped (outside the timing)
// after each batch of distinct glyphs.
void BM_glyph_bitmap_cold(benchmark::State& state) {
  fixture& f = the();
  if (!f.ok()) return state.SkipWithError("DejaVuSans.ttf not available");
  const vl_matrix m(k_size, 0, 0, k_size, 0, 0);
  vl_face_cache* cache = vl_get_font_cache()->get_face_cache(f.font);
  for (auto _ : state) {
    // One glyph is loaded per iteration, and the face's cache is forgotten after that single load.
    benchmark::DoNotOptimize(cache->load_glyph_bitmap(f.font, f.glyph, m, 0, VL_GLYPH_GREY));
    state.PauseTiming();
    {
      vl_get_font_cache()->forget_face(f.font->face);
      // The pointer obtained before forget_face must not be used again, so the cache is fetched
      // anew for the next iteration.
      cache = vl_get_font_cache()->get_face_cache(f.font);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_glyph_bitmap_cold);

// The callbacks count outline segments. The comma expression returns 0 after the increment; a
// nonzero result would make FT_Outline_Decompose stop early.
int move_to(const FT_Vector*, void* user) { return ++*static_cast<int*>(user), 0; }
int line_to(const FT_Vector*, void* user) { return ++*static_cast<int*>(user), 0; }
int conic_to(const FT_Vector*, const FT_Vector*, void* user) { return ++*static_cast<int*>(user), 0; }
int cubic_to(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* user) {
  return ++*static_cast<int*>(user), 0;
}

void BM_freetype_load_decompose(benchmark::State& state) {
  fixture& f = the();
  if (!f.ok()) return state.SkipWithError("DejaVuSans.ttf not available");
  // The last two values are shift and delta; with both 0 the coordinates reach the callbacks
  // unscaled.
  static const FT_Outline_Funcs funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};
  for (auto _ : state) {
    FT_Load_Glyph(f.face, f.glyph, FT_LOAD_NO_BITMAP);
    int count = 0;
    FT_Outline_Decompose(&f.face->glyph->outline, &funcs, &count);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_freetype_load_decompose);

void BM_vl_font_get_glyph_path(benchmark::State& state) {
  fixture& f = the();
  if (!f.ok()) return state.SkipWithError("DejaVuSans.ttf not available");
  for (auto _ : state) {
    vl_path_data* path = f.font->get_glyph_path(f.glyph, 0);
    benchmark::DoNotOptimize(path);
    // The caller owns the returned path, so each iteration frees it and the time includes that
    // release.
    vl_delete(path);
  }
}
BENCHMARK(BM_vl_font_get_glyph_path);

}  // namespace
