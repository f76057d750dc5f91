// Render device timings: paths through vl_agg_driver against plain AGG,
// rectangle fills, the image painter and a glyph run.
#include <agg2/agg_conv_stroke.h>
#include <agg2/agg_path_storage.h>
#include <agg2/agg_pixfmt_rgba.h>
#include <agg2/agg_rasterizer_scanline_aa.h>
#include <agg2/agg_renderer_base.h>
#include <agg2/agg_renderer_scanline.h>
#include <agg2/agg_rendering_buffer.h>
#include <agg2/agg_scanline_u.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_path_data.h"
#include "engine/graphics/vl_font_seam.h"
#include "engine/graphics/vl_image_painter.h"
#include "engine/graphics/vl_render_device.h"

#ifdef VL_BENCH_WITH_PIXMAN
#include <pixman.h>
#endif

namespace {

// Ties the engine's lifetime to an object: the constructor starts it and the destructor shuts it
// down.
struct engine_session {
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};
// As a namespace-scope object it is built before main and destroyed after main returns, so the
// engine is up for the benchmarks here without a check in each one.
engine_session g_session;

constexpr int kSize = 2000;

std::vector<std::pair<float, float>> star_points(int vertices) {
  std::vector<std::pair<float, float>> out;
  for (int i = 0; i < vertices; ++i) {
    const double a = i * 2 * M_PI / vertices;
    const double r = i % 2 ? 300 : 950;
    out.push_back({static_cast<float>(1000 + r * std::cos(a)), static_cast<float>(1000 + r * std::sin(a))});
  }
  return out;
}

// Returns segments + 1 points, so segments must be at least 1. With 10000 segments x advances
// 0.198 pixels per step from 10 to 1990 while y jumps between 1900 and 100, giving long, almost
// vertical lines that overlap heavily once stroked.
std::vector<std::pair<float, float>> zigzag(int segments) {
  std::vector<std::pair<float, float>> out;
  for (int i = 0; i <= segments; ++i)
    out.push_back({static_cast<float>(10 + (i * 1980.0) / segments), static_cast<float>(i % 2 ? 100 : 1900)});
  return out;
}

// The first point starts the figure and the rest are lines to it. Closing adds a flag to the last
// point and no extra point, so with close set pts must not be empty: size() - 1 would wrap.
void to_path(const std::vector<std::pair<float, float>>& pts, vl_path_data& path, bool close) {
  if (!path.set_point_count(static_cast<int32_t>(pts.size()))) return;
  for (size_t i = 0; i < pts.size(); ++i)
    path.points[i] = {pts[i].first, pts[i].second, i == 0 ? VL_PT_MOVETO : VL_PT_LINETO};
  if (close) path.points[pts.size() - 1].flags |= VL_PT_CLOSE;
}

void BM_device_fill_star(benchmark::State& state) {
  vl_render_device device;
  if (!device.create(kSize, kSize, VL_DIB_ARGB, 0, nullptr)) return state.SkipWithError("no device");
  vl_path_data path;
  // The path is built before the loop, so the timing covers drawing and not the trigonometry.
  to_path(star_points(2000), path, true);
  for (auto _ : state) {
    // Passes a fill colour and a stroke colour of 0. The winding rule matches AGG's default
    // non-zero filling in BM_agg_fill_star, so both sides decide coverage the same way.
    device.draw_path(&path, nullptr, nullptr, 0xFF3366CC, 0, VL_FILL_WINDING);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_device_fill_star)->Unit(benchmark::kMillisecond);

// Templated so that a plain path_storage and a conv_stroke wrapped round one both fit as vertex
// source. The pixel format wraps the buffer, the base renderer clips to it and the solid renderer
// writes one colour. The rasterizer and scanline are new on each call, so their set-up and cell
// memory are part of the measured cost.
template <class Source>
void agg_render(agg::rendering_buffer& rb, Source& source) {
  agg::pixfmt_bgra32 pixf(rb);
  agg::renderer_base<agg::pixfmt_bgra32> base(pixf);
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgra32>> solid(base);
  solid.color(agg::rgba8(0xCC, 0x66, 0x33, 0xFF));
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_u8 sl;
  // add_path rewinds the source before reading its vertices, which is why one source can be
  // rendered again on each iteration.
  ras.add_path(source);
  agg::render_scanlines(ras, sl, solid);
}

void BM_agg_fill_star(benchmark::State& state) {
  // 2000 * 2000 * 4 = 16,000,000 bytes, zeroed by the vector. The rendering buffer only points
  // into it, so the vector must live as long as rb is used.
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
  agg::rendering_buffer rb(pixels.data(), kSize, kSize, kSize * 4);
  agg::path_storage ps;
  auto pts = star_points(2000);
  for (size_t i = 0; i < pts.size(); ++i)
    i ? ps.line_to(pts[i].first, pts[i].second) : ps.move_to(pts[i].first, pts[i].second);
  // Corresponds to the VL_PT_CLOSE flag that to_path sets for the device's star.
  ps.close_polygon();
  for (auto _ : state) {
    agg_render(rb, ps);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_agg_fill_star)->Unit(benchmark::kMillisecond);

void BM_device_stroke(benchmark::State& state) {
  vl_render_device device;
  if (!device.create(kSize, kSize, VL_DIB_ARGB, 0, nullptr)) return state.SkipWithError("no device");
  vl_path_data path;
  to_path(zigzag(10000), path, false);
  pdf_graphic_state_data gs;
  gs.line_width = 3;
  for (auto _ : state) {
    // The mirror image of the fill benchmark: fill colour 0, a stroke colour, and a graphics state
    // that supplies the width of 3.
    device.draw_path(&path, nullptr, &gs, 0, 0xFF3366CC, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_device_stroke)->Unit(benchmark::kMillisecond);

void BM_agg_stroke(benchmark::State& state) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
  agg::rendering_buffer rb(pixels.data(), kSize, kSize, kSize * 4);
  agg::path_storage ps;
  auto pts = zigzag(10000);
  for (size_t i = 0; i < pts.size(); ++i)
    i ? ps.line_to(pts[i].first, pts[i].second) : ps.move_to(pts[i].first, pts[i].second);
  // Keeps a reference to ps and computes the outline while its vertices are read. Each iteration
  // therefore pays for stroking as well as for rasterizing.
  agg::conv_stroke<agg::path_storage> stroke(ps);
  stroke.width(3);
  // The turns are needle sharp: 1800 pixels of height against 0.198 of width puts a full miter at
  // about 9000 times the line width. Past the miter limit this mode falls back to a simple bevel,
  // so no spikes shoot out of the picture.
  stroke.line_join(agg::miter_join_revert);
  for (auto _ : state) {
    agg_render(rb, stroke);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_agg_stroke)->Unit(benchmark::kMillisecond);

void BM_device_fill_rect(benchmark::State& state) {
  vl_render_device device;
  if (!device.create(kSize, kSize, VL_DIB_ARGB, 0, nullptr)) return state.SkipWithError("no device");
  vl_path_data path;
  // Corners at 100 and 1900 make the 1800 x 1800 square that BM_composite_rect fills below with
  // the same half-transparent colour. The gap between the two timings is the cost of going through
  // draw_path.
  if (!path.append_rect(100, 100, 1900, 1900)) return state.SkipWithError("no path");
  for (auto _ : state) {
    device.draw_path(&path, nullptr, nullptr, 0x803366CC, 0, VL_FILL_WINDING);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_device_fill_rect)->Unit(benchmark::kMillisecond);

void BM_composite_rect(benchmark::State& state) {
  vl_dib dib;
  if (!dib.create(kSize, kSize, VL_DIB_ARGB)) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    (void)dib.composite_rect(100, 100, 1800, 1800, 0x803366CC, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_composite_rect)->Unit(benchmark::kMillisecond);

// The caller owns the result and releases it with vl_delete. Red follows x and green follows y,
// with blue 0 and alpha 255. Red isn't masked: its overflow lands in the alpha bits, which are
// already all set. For x = 100, 700 is 0x2BC and leaves red 0xBC. Green is masked so that it can't
// spill into red: y = 100 gives 300, or 0x2C.
vl_dib* make_image(int w, int h) {
  auto* dib = vl_new<vl_dib>();
  if (!dib || !dib->create(w, h, VL_DIB_ARGB)) return dib;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dib->get_scanline(y));
    for (int x = 0; x < w; ++x)
      row[x] = 0xFF000000u | static_cast<uint32_t>(x * 7) << 16 | (y * 3 & 0xFF) << 8;
  }
  return dib;
}

void BM_painter_45_degrees(benchmark::State& state) {
  // The bitmap comes from vl_new, so the pointer needs a deleter that calls vl_delete; plain
  // delete would not match. It also covers the early return below.
  std::unique_ptr<vl_dib, void (*)(vl_dib*)> image(make_image(1000, 1000), [](vl_dib* d) { vl_delete(d); });
  vl_dib dest;
  if (!dest.create(kSize, kSize, VL_DIB_ARGB)) return state.SkipWithError("no bitmap");
  // The matrix places the unit square, so the scale of 1000 draws the 1000-pixel image at its own
  // size. With c and s about 707, the corners land near (1000, 200), (1707, 907), (293, 907) and
  // (1000, 1614), all inside the destination.
  const float c = 1000 * std::cos(0.785398f), s = 1000 * std::sin(0.785398f);
  const vl_matrix m(c, s, -s, c, 1000, 200);
  for (auto _ : state) {
    // A new painter per iteration, because start followed by continue_render until it returns
    // false is one complete run. The loop body is empty since the work happens in the condition.
    vl_image_painter painter;
    if (painter.start(&dest, nullptr, image.get(), 255, 0, m, VL_STRETCH_BILINEAR, 0, 0, nullptr))
      while (painter.continue_render(nullptr)) {
      }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_painter_45_degrees)->Unit(benchmark::kMillisecond);

#ifdef VL_BENCH_WITH_PIXMAN
void BM_pixman_45_degrees(benchmark::State& state) {
  // The pixman images below use these vectors directly without copying or freeing them, so both
  // must outlive the unref calls.
  std::vector<uint32_t> src(1000 * 1000), dst(static_cast<size_t>(kSize) * kSize);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x)
      src[y * 1000 + x] = 0xFF000000u | static_cast<uint32_t>(x * 7) << 16 | (y * 3 & 0xFF) << 8;
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1000, 1000, src.data(), 4000);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, dst.data(), kSize * 4);
  // Device to image: the inverse of a 45-degree turn placed at (1000, 200).
  pixman_transform_t t;
  pixman_f_transform_t ft, inv;
  pixman_f_transform_init_identity(&ft);
  // Each call on the forward matrix applies after what is already there, so the image turns about
  // its own origin and then moves. In the other order the offset would turn too, and (1000, 200)
  // would end up near (566, 849).
  pixman_f_transform_rotate(&ft, nullptr, std::cos(0.785398), std::sin(0.785398));
  pixman_f_transform_translate(&ft, nullptr, 1000, 200);
  pixman_f_transform_invert(&inv, &ft);
  pixman_transform_from_pixman_f_transform(&t, &inv);
  // Pixman maps destination pixels back to source pixels, hence the inverse. The transform is held
  // in 16.16 fixed point, so it is worked out in doubles first and converted last.
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    // Covers the whole destination. Without a repeat mode, samples outside the source are
    // transparent and OVER leaves those pixels as they were.
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BM_pixman_45_degrees)->Unit(benchmark::kMillisecond);
#endif

void BM_painter_enlarge_2x(benchmark::State& state) {
  std::unique_ptr<vl_dib, void (*)(vl_dib*)> image(make_image(900, 900), [](vl_dib* d) { vl_delete(d); });
  vl_dib dest;
  if (!dest.create(kSize, kSize, VL_DIB_ARGB)) return state.SkipWithError("no bitmap");
  // 900 pixels stretched to 1800 is the factor of 2. The negative height flips the unit square:
  // (0, 0) goes to (100, 1900) and (1, 1) to (1900, 100), so the result fills 100 to 1900 both
  // ways.
  const vl_matrix m(1800, 0, 0, -1800, 100, 1900);
  for (auto _ : state) {
    vl_image_painter painter;
    if (painter.start(&dest, nullptr, image.get(), 255, 0, m, 0, 0, 0, nullptr))
      while (painter.continue_render(nullptr)) {
      }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_painter_enlarge_2x)->Unit(benchmark::kMillisecond);

// The same image size and target square as BM_painter_enlarge_2x, but requested from the device as
// a plain rectangle instead of a matrix.
void BM_stretch_dibits_2x(benchmark::State& state) {
  std::unique_ptr<vl_dib, void (*)(vl_dib*)> image(make_image(900, 900), [](vl_dib* d) { vl_delete(d); });
  vl_render_device device;
  if (!device.create(kSize, kSize, VL_DIB_ARGB, 0, nullptr)) return state.SkipWithError("no device");
  for (auto _ : state) {
    device.stretch_dibits(image.get(), 100, 100, 1800, 1800);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_stretch_dibits_2x)->Unit(benchmark::kMillisecond);

// A face cache of one 10 x 12 coverage glyph, for the text run.
vl_glyph_bitmap* g_glyph = nullptr;

// Replaces the font hooks so that any glyph lookup yields one prepared bitmap. The run then
// measures placing and blending glyphs, with no font loading or glyph rasterizing in it.
void BM_draw_normal_text_1000_glyphs(benchmark::State& state) {
  vl_glyph_bitmap glyph;
  if (!glyph.bitmap.create(10, 12, VL_DIB_8BPP_MASK)) return state.SkipWithError("no glyph");
  // Fills all 12 rows, padding included, with coverage 192 of 255. Partial coverage makes each
  // glyph pixel a blend even though the text colour is opaque.
  std::memset(glyph.bitmap.buffer, 0xC0, static_cast<size_t>(glyph.bitmap.pitch) * 12);
  glyph.top = 10;
  g_glyph = &glyph;
  vl_font_seam_hooks& hooks = vl_get_font_seam_hooks();
  // A copy, not a reference: hooks refers to the shared table that is changed next.
  const vl_font_seam_hooks saved = hooks;
  int dummy_cache = 0;
  // Static so that the lambda below can use it without a capture. It is assigned separately
  // because a static initializer would run once, while dummy_cache has a new lifetime on each
  // call.
  static int* cache_ptr;
  cache_ptr = &dummy_cache;
  hooks.get_face_cache = [](vl_font_cache*, vl_font*) { return reinterpret_cast<vl_face_cache*>(cache_ptr); };
  hooks.load_glyph_bitmap = [](vl_face_cache*, vl_font*, uint32_t, const vl_matrix&, int32_t,
                               int32_t) -> const vl_glyph_bitmap* { return g_glyph; };
  std::vector<vl_glyph_placement> run(1000);
  // Ten lines of 100 glyphs. Glyph 250 sits at x = 20 + 50 * 11.3 = 585 and y = 40 + 2 * 18 = 76.
  // The last column starts at 1138.7 and the last line at 202, inside the 1200 x 300 surface. The
  // step of 11.3 gives the origins varying fractions of a pixel.
  for (int i = 0; i < 1000; ++i) {
    run[i].glyph_index = static_cast<uint32_t>(i % 50);
    run[i].origin_x = static_cast<float>(20 + (i % 100) * 11.3);
    run[i].origin_y = static_cast<float>(40 + (i / 100) * 18);
  }
  vl_render_device device;
  if (!device.create(1200, 300, VL_DIB_ARGB, 0, nullptr)) return state.SkipWithError("no device");
  // Just the address is used, as a non-null font pointer to pass along; the replaced hooks ignore
  // their font argument.
  int dummy_font = 0;
  for (auto _ : state) {
    device.draw_normal_text(1000, run.data(), reinterpret_cast<vl_font*>(&dummy_font), nullptr, 12, nullptr,
                            0xFF000000, 0);
    benchmark::ClobberMemory();
  }
  // Puts the original hooks back before glyph and dummy_cache go out of scope, since the
  // replacements hand out pointers to both.
  hooks = saved;
  g_glyph = nullptr;
}
BENCHMARK(BM_draw_normal_text_1000_glyphs)->Unit(benchmark::kMicrosecond);

}  // namespace
