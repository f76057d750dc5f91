// Glyph runs over a fake face cache: outline route for large glyphs, the
// anti-alias mode per device, LCD phases, clipping, mono overlap and text
// measuring.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/graphics/tests/device_test_support.h"
#include "engine/graphics/vl_font_seam.h"
#include "engine/graphics/vl_glyph_run.h"
#include "tests/support/vl_engine_fixture.h"

using namespace dev_test;

namespace {

// Tests text drawing without a real font engine by filling the font seam hooks with lambdas that
// answer from a fake_font and a fake_cache. Tests pass a fake_font cast to vl_font, and the hooks
// cast it back to read its settings. Each test puts glyph bitmaps or an outline in the cache,
// draws or measures, then checks pixels and placements, or the modes and path_loads that the hooks
// recorded. SetUp must install the cache and hooks before any text call, and TearDown puts default
// hooks back before the cache is freed.
struct fake_font {
  bool face = true;
  bool has_substitute = false;
  uint32_t substitute_flags = 0;
  int32_t units_per_em = 1000, ascender = 800, descender = -200;
  int32_t advance = 667;
};

// Owns the glyphs it hands out. The hooks return plain pointers into it, which stay valid until
// the cache is destroyed or add_glyph replaces the same index.
struct fake_cache {
  std::map<uint32_t, std::unique_ptr<vl_glyph_bitmap>> bitmaps;  // by glyph index
  std::unique_ptr<vl_path_data> outline;                         // one unit square for every glyph
  std::vector<int32_t> modes;
  int path_loads = 0;
};

// The hook lambdas capture nothing, so they find the current test's cache through this global. It
// is null between tests.
fake_cache* g_cache = nullptr;

// Valid only for pointers that came from as_font, since it reinterprets the memory as a fake_font.
fake_font* font_of(const vl_font* f) { return reinterpret_cast<fake_font*>(const_cast<vl_font*>(f)); }
vl_font* as_font(fake_font& f) { return reinterpret_cast<vl_font*>(&f); }

void install_hooks() {
  vl_font_seam_hooks& h = vl_get_font_seam_hooks();
  h.get_face_cache = [](vl_font_cache*, vl_font*) { return reinterpret_cast<vl_face_cache*>(g_cache); };
  h.load_glyph_bitmap = [](vl_face_cache* fc, vl_font*, uint32_t glyph, const vl_matrix&, int32_t,
                           int32_t mode) -> const vl_glyph_bitmap* {
    auto* cache = reinterpret_cast<fake_cache*>(fc);
    // The mode is recorded before the lookup, so a request for a glyph that is not in the map
    // counts too.
    cache->modes.push_back(mode);
    auto it = cache->bitmaps.find(glyph);
    return it == cache->bitmaps.end() ? nullptr : it->second.get();
  };
  h.load_glyph_path = [](vl_face_cache* fc, vl_font*, uint32_t, int32_t) -> const vl_path_data* {
    auto* cache = reinterpret_cast<fake_cache*>(fc);
    ++cache->path_loads;
    return cache->outline.get();
  };
  h.has_face = [](const vl_font* f) { return font_of(f)->face; };
  h.substitute_flags = [](const vl_font* f, uint32_t& flags) {
    // The flags are written even when the function returns false for a font without a substitute.
    flags = font_of(f)->substitute_flags;
    return font_of(f)->has_substitute;
  };
  h.face_metrics = [](const vl_font* f, int32_t& upm, int32_t& asc, int32_t& desc) {
    // Without a face the three outputs are left as the caller set them.
    if (!font_of(f)->face) return false;
    upm = font_of(f)->units_per_em;
    asc = font_of(f)->ascender;
    desc = font_of(f)->descender;
    return true;
  };
  h.get_glyph_width = [](vl_font* f, uint32_t) { return font_of(f)->advance; };
  // The encoding handle is just the font pointer, so nothing is allocated and the destroy hook has
  // nothing to free.
  h.create_unicode_encoding = [](vl_font* f) { return reinterpret_cast<vl_unicode_encoding*>(f); };
  h.destroy_unicode_encoding = [](vl_unicode_encoding*) {};
  h.char_code_from_unicode = [](vl_unicode_encoding*, char16_t u) { return static_cast<uint32_t>(u); };
  // The offset of 100 keeps glyph indices apart from character codes: 'A' is code 65 and glyph
  // 165.
  h.glyph_from_char_code = [](vl_unicode_encoding*, uint32_t code) { return code + 100; };
}

class glyph_run_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_engine_test::SetUp();
    cache = std::make_unique<fake_cache>();
    g_cache = cache.get();
    install_hooks();
  }
  void TearDown() override {
    // Hooks go first, so none of them can hand out a cache that is about to be destroyed. The base
    // fixture is torn down last, the reverse of SetUp.
    vl_get_font_seam_hooks() = vl_font_seam_hooks();
    g_cache = nullptr;
    cache.reset();
    vl_engine_test::TearDown();
  }
  // A glyph bitmap of `format` from rows of bytes (bit rows for 0x101).
  void add_glyph(uint32_t index, int32_t format, int32_t left, int32_t top,
                 std::vector<std::vector<uint8_t>> rows, int32_t width) {
    auto g = std::make_unique<vl_glyph_bitmap>();
    g->left = left;
    g->top = top;
    ASSERT_TRUE(g->bitmap.create(width, static_cast<int32_t>(rows.size()), format));
    // Rows may be shorter than the pitch, so the bitmap is cleared first to keep the remaining
    // bytes at zero. A row must not be longer than the pitch, as the copy below does not check it.
    std::memset(g->bitmap.buffer, 0, static_cast<size_t>(g->bitmap.pitch) * rows.size());
    for (size_t y = 0; y < rows.size(); ++y)
      std::memcpy(g->bitmap.buffer + y * g->bitmap.pitch, rows[y].data(), rows[y].size());
    cache->bitmaps[index] = std::move(g);
  }
  std::unique_ptr<fake_cache> cache;
  fake_font font;
};

TEST_F(glyph_run_test, large_glyphs_are_filled_outlines) {
  cache->outline = std::make_unique<vl_path_data>();
  // Half a unit at font size 60 is 30 pixels. The flip maps the origin's y = 80 to device y = 20,
  // which is the baseline.
  rect_path(*cache->outline, 0, 0, 0.5f, 0.5f);
  vl_render_device device;
  make_device(device, 100, 100, VL_DIB_RGB);
  vl_glyph_placement p;
  p.glyph_index = 7;
  p.origin_x = 20;
  p.origin_y = 80;
  const vl_matrix flip(1, 0, 0, -1, 0, 100);  // user space, y up
  EXPECT_TRUE(device.draw_normal_text(1, &p, as_font(font), nullptr, 60, &flip, 0xFF000000, 0));
  EXPECT_EQ(cache->path_loads, 1);
  EXPECT_TRUE(cache->modes.empty());
  // The square rises from the baseline: x 20 .. 50, y -10 .. 20.
  EXPECT_EQ(rgb_at(*device.target, 35, 10), 0u);
  EXPECT_EQ(rgb_at(*device.target, 55, 10), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(*device.target, 35, 25), 0xFFFFFFu);
  // Without a face (and no substitute flag 0x04) the glyph stays a bitmap.
  font.face = false;
  // Glyph 7 has no bitmap in the cache, yet the call returns true: a missing glyph is skipped
  // rather than treated as a failure.
  EXPECT_TRUE(device.draw_normal_text(1, &p, as_font(font), nullptr, 60, &flip, 0xFF000000, 0));
  EXPECT_EQ(cache->path_loads, 1);
  EXPECT_EQ(cache->modes.size(), 1u);
}

TEST_F(glyph_run_test, anti_alias_mode_follows_the_device) {
  add_glyph(1, VL_DIB_8BPP_MASK, 0, 1, {{255}}, 1);
  struct row {
    int32_t format, flags, mode;
    bool face;
  };
  // Flag 0x01 asks for LCD, but among these rows only the RGB32 device with a face grants it. The
  // ARGB, CMYK and mask targets and the font without a face fall back to gray, and the 1 bpp
  // target uses mono.
  const row rows[] = {
      {VL_DIB_RGB32, 0x01, VL_GLYPH_AA_LCD, true},     {VL_DIB_ARGB, 0x01, VL_GLYPH_AA_GRAY, true},
      {VL_DIB_RGB32, 0x00, VL_GLYPH_AA_GRAY, true},    {VL_DIB_RGB, 0x01, VL_GLYPH_AA_GRAY, false},
      {VL_DIB_CMYK, 0x01, VL_GLYPH_AA_GRAY, true},     {VL_DIB_1BPP_RGB, 0x01, VL_GLYPH_AA_MONO, true},
      {VL_DIB_8BPP_MASK, 0x01, VL_GLYPH_AA_GRAY, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.format);
    font.face = r.face;
    // All rows share one cache, so the record is emptied to make the count of one below hold for
    // each row.
    cache->modes.clear();
    vl_render_device device;
    make_device(device, 20, 20, r.format, 0);
    vl_glyph_placement p;
    p.glyph_index = 1;
    p.origin_x = 5;
    p.origin_y = 5;
    (void)device.draw_normal_text(1, &p, as_font(font), nullptr, 10, nullptr, 0xFFFFFFFF, r.flags);
    // The result of the draw is ignored, since only the mode requested from the cache matters
    // here.
    ASSERT_EQ(cache->modes.size(), 1u);
    EXPECT_EQ(cache->modes[0], r.mode);
  }
}

TEST_F(glyph_run_test, lcd_glyph_samples_follow_the_sub_pixel_phase) {
  // One pixel wide (three samples), one row above the origin.
  add_glyph(1, VL_DIB_8BPP_MASK, 0, 1, {{255, 128, 64}}, 3);
  vl_render_device device;
  make_device(device, 30, 10, VL_DIB_RGB);
  vl_glyph_placement p;
  p.glyph_index = 1;
  // The fraction 0.4 times three sub-pixels is 1.2, so the phase is 1 and every sample moves one
  // channel to the right.
  p.origin_x = 10.4f;
  p.origin_y = 5;
  EXPECT_TRUE(device.draw_normal_text(1, &p, as_font(font), nullptr, 10, nullptr, 0xFF000000, 0x01));
  // Row 4 is the origin's y = 5 minus the glyph's top of 1. Bytes are stored blue, green, red, so
  // index 2 is red.
  const uint8_t* px = device.target->get_scanline(4) + 10 * 3;
  EXPECT_EQ(px[2], 255);  // red: no sample at phase 1
  EXPECT_EQ(px[1], 0);    // green: sample 0
  EXPECT_EQ(px[0], 127);  // blue: sample 1 (128)
  // Sample 2 (64) would move on to the red of pixel 11, but the glyph is one pixel wide and its
  // box ends here, so it is dropped.
  EXPECT_EQ(rgb_at(*device.target, 11, 4), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(*device.target, 10, 5), 0xFFFFFFu);
  // At phase 0 every channel takes its own sample.
  vl_render_device even;
  make_device(even, 30, 10, VL_DIB_RGB);
  p.origin_x = 10.0f;
  EXPECT_TRUE(even.draw_normal_text(1, &p, as_font(font), nullptr, 10, nullptr, 0xFF000000, 0x01));
  const uint8_t* q = even.target->get_scanline(4) + 10 * 3;
  // Black over white leaves 255 minus the sample: 255 gives 0, 128 gives 127 and 64 gives 191.
  EXPECT_EQ(q[2], 0);
  EXPECT_EQ(q[1], 127);
  EXPECT_EQ(q[0], 191);
}

TEST_F(glyph_run_test, gray_glyphs_land_on_whole_pixel_origins_and_clip) {
  add_glyph(1, VL_DIB_8BPP_MASK, 1, 2, {{255, 255}, {255, 128}}, 2);
  vl_render_device device;
  make_device(device, 30, 30, VL_DIB_RGB);
  vl_glyph_placement p[2];
  p[0].glyph_index = 1;
  p[0].origin_x = 4.9f;   // floor: 4
  p[0].origin_y = 10.5f;  // half away from zero: 11
  p[1].glyph_index = 1;
  p[1].origin_x = 20;
  p[1].origin_y = 20;
  EXPECT_TRUE(device.draw_normal_text(2, p, as_font(font), nullptr, 10, nullptr, 0xFF000000, 0));
  // Left 1 and top 2 put the first glyph's corner at x = 4 + 1 = 5, y = 11 - 2 = 9. The 128 sample
  // is one pixel right and down, at (6, 10).
  EXPECT_EQ(rgb_at(*device.target, 5, 9), 0u);
  EXPECT_EQ(byte_at(*device.target, 6, 10), 127);
  EXPECT_EQ(rgb_at(*device.target, 4, 9), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(*device.target, 21, 18), 0u);
  // A run outside the clip is done without touching anything.
  vl_render_device clipped;
  make_device(clipped, 30, 30, VL_DIB_RGB);
  ASSERT_TRUE(clipped.set_clip_rect(vl_rect(25, 25, 30, 30)));
  auto before = snapshot(*clipped.target);
  EXPECT_TRUE(clipped.draw_normal_text(2, p, as_font(font), nullptr, 10, nullptr, 0xFF000000, 0));
  EXPECT_EQ(snapshot(*clipped.target), before);
}

TEST_F(glyph_run_test, overlapping_mono_glyphs_keep_all_their_pixels) {
  add_glyph(1, VL_DIB_1BPP_MASK, 0, 1, {{0xF0}}, 8);  // columns 0-3
  add_glyph(2, VL_DIB_1BPP_MASK, 0, 1, {{0x03}}, 8);  // columns 6-7
  vl_render_device mono;                              // a device that is not a raster device draws mono
  make_device(mono, 32, 4, VL_DIB_RGB, 0);
  auto* driver = vl_new<limited_driver>(mono.target, 0);
  // Set before the driver is installed, so the device sees class 2 from the first time it asks.
  driver->device_class = 2;
  mono.set_device_driver(driver);
  vl_glyph_placement p[2];
  p[0].glyph_index = 1;
  p[0].origin_x = 8;
  p[0].origin_y = 2;
  p[1].glyph_index = 2;
  p[1].origin_x = 10;  // its box covers columns 10-17, over glyph 1's 10-11
  p[1].origin_y = 2;
  EXPECT_TRUE(mono.draw_normal_text(2, p, as_font(font), nullptr, 10, nullptr, 0xFFFFFFFF, 0));
  std::vector<int32_t> lit;
  for (int32_t x = 0; x < 32; ++x)
    if (byte_at(*mono.target, x, 1) == 0xFF) lit.push_back(x);
  // Glyph 2's zero bits lie over columns 10 and 11 and must not erase glyph 1 there. Its own set
  // bits 6 and 7 land on 16 and 17.
  EXPECT_EQ(lit, (std::vector<int32_t>{8, 9, 10, 11, 16, 17}));
  EXPECT_EQ(cache->modes, (std::vector<int32_t>{VL_GLYPH_AA_MONO, VL_GLYPH_AA_MONO}));
  // Translucent colours are refused by a device that is not a raster device.
  EXPECT_FALSE(mono.draw_normal_text(2, p, as_font(font), nullptr, 10, nullptr, 0x80FFFFFF, 0));
}

TEST_F(glyph_run_test, measure_text_lays_out_advances_within_capacity) {
  const char16_t text[] = u"AB";
  vl_glyph_placement pos[2];
  vl_rect box;
  vl_measure_text(text, 2, pos, 2, as_font(font), 10, &box);
  EXPECT_EQ(pos[0].glyph_index, 165u);
  EXPECT_FLOAT_EQ(pos[0].origin_x, 0);
  // Each advance is 667 / 1000 * 10 = 6.67, so the text ends at 13.34 and the box is 13 wide. Its
  // height is (800 + 200) / 1000 * 10 = 10, and the descender sets the baseline at 2.
  EXPECT_NEAR(pos[1].origin_x, 6.67f, 1e-4);
  EXPECT_EQ(pos[1].char_width, 667);
  EXPECT_FLOAT_EQ(pos[0].origin_y, 2.0f);
  EXPECT_EQ(box, vl_rect(0, 0, 13, 10));
  // Room for one entry: the second is never written.
  vl_glyph_placement one[2];
  // The array really has two entries, so a write past the stated capacity of one would change this
  // marker instead of memory outside the array.
  one[1].glyph_index = 999;
  vl_measure_text(text, 2, one, 1, as_font(font), 10, &box);
  EXPECT_EQ(one[1].glyph_index, 999u);
  // The box still measures the whole text, including the character that had no room in the array.
  EXPECT_EQ(box.right, 13);
  // Nothing for an empty string or a null font.
  vl_rect untouched(1, 2, 3, 4);
  vl_measure_text(text, 0, pos, 2, as_font(font), 10, &untouched);
  vl_measure_text(text, 2, pos, 2, nullptr, 10, &untouched);
  EXPECT_EQ(untouched, vl_rect(1, 2, 3, 4));
}

TEST_F(glyph_run_test, glyph_box_counts_a_third_of_lcd_widths) {
  add_glyph(1, VL_DIB_8BPP_MASK, -1, 3, {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}, 6);
  // The second record gets no glyph and must add nothing to the box.
  vl_glyph_record r[2];
  r[0].glyph = cache->bitmaps[1].get();
  r[0].origin_x = 10;
  r[0].origin_y = 10;
  // The left edge is 10 - 1 = 9 and the top 10 - 3 = 7. Six LCD samples make two pixels, so the
  // right edge is 11; in gray mode they are six pixels, giving 15.
  EXPECT_EQ(vl_get_glyphs_bbox(r, 2, VL_GLYPH_AA_LCD), vl_rect(9, 7, 11, 9));
  EXPECT_EQ(vl_get_glyphs_bbox(r, 2, VL_GLYPH_AA_GRAY), vl_rect(9, 7, 15, 9));
}

}  // namespace
