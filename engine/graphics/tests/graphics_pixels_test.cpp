// vl_dib pixel access: clear, get_pixel, set_pixel, palette look-ups,
// take_over, copy_from, and shared holders.
#include <gtest/gtest.h>

#include "engine/base/vl_color_convert.h"
#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_dib_ref.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

class pixels_test : public vl_engine_test {};

TEST_F(pixels_test, caller_pitch_below_the_row_size_is_refused) {
  // A short pitch would make rows overlap and the last one overrun the buffer.
  for (int32_t pitch : {4, 8, 11}) {
    dib_ptr d(vl_new<vl_dib>());
    EXPECT_FALSE(d->create(4, 2, VL_DIB_RGB, nullptr, pitch)) << pitch;
  }
  dib_ptr ok(vl_new<vl_dib>());
  EXPECT_TRUE(ok->create(4, 2, VL_DIB_RGB, nullptr, 12));
}

TEST_F(pixels_test, clear_follows_the_format_table) {
  struct row {
    int32_t format;
    uint32_t color;
    std::vector<uint8_t> first_pixel;  // bytes of pixel 0 (or the byte for < 8 bpp)
  };
  const row rows[] = {
      {VL_DIB_RGB, 0xFF0000FFu, {0xFF, 0x00, 0x00}},        // pure blue: B first
      {VL_DIB_RGB32, 0x80112233u, {0x33, 0x22, 0x11, 0x80}},
      {VL_DIB_ARGB, 0x80112233u, {0x33, 0x22, 0x11, 0x80}},
      {VL_DIB_CMYK, 0x01020304u, {0x01, 0x02, 0x03, 0x04}},  // C, M, Y, K in memory
      {VL_DIB_1BPP_RGB, 0xFFFFFFFFu, {0xFF}},
      {VL_DIB_1BPP_RGB, 0xFF000000u, {0x00}},
      {VL_DIB_1BPP_CMYK, 0x000000FFu, {0x00}},
      {VL_DIB_1BPP_MASK, 0x01000000u, {0xFF}},
      {VL_DIB_8BPP_MASK, 0x7F000000u, {0x7F}},
      {VL_DIB_8BPP_RGB, 0xFF000042u, {0x42}},
      {VL_DIB_8BPP_CMYK, 0x00000010u, {0xEF}},
  };
  for (const row& r : rows) {
    dib_ptr d = make_dib(5, 3, r.format);
    d->clear(r.color);
    const size_t n = r.first_pixel.size();
    for (int32_t y = 0; y < 3; ++y)
      EXPECT_EQ(row_bytes(*d, y, static_cast<int32_t>(n)), r.first_pixel) << std::hex << r.format << " row " << y;
    if (d->bpp >= 24) {  // the last pixel too
      const uint8_t* last = d->get_scanline(2) + 4 * (d->bpp / 8);
      EXPECT_EQ(std::vector<uint8_t>(last, last + n), r.first_pixel) << std::hex << r.format;
    }
  }
  // Equal channels: one pass over every byte, padding included.
  dib_ptr gray = make_dib(3, 2, VL_DIB_RGB);
  gray->clear(0xFF808080u);
  for (int32_t i = 0; i < gray->pitch * 2; ++i) EXPECT_EQ(gray->buffer[i], 0x80) << i;
  // An 8-bit palette that lacks the colour writes 0xFF.
  dib_ptr pal = make_dib(4, 2, VL_DIB_8BPP_RGB);
  pal->build_palette();
  pal->palette[255] = 0xFF00FF00u;
  pal->clear(0xFF123456u);
  EXPECT_EQ(pal->buffer[0], 0xFF);
  EXPECT_EQ(pal->buffer[pal->pitch + 3], 0xFF);
  // The alpha mask is not touched.
  dib_ptr rgba = make_dib(2, 2, VL_DIB_RGBA);
  rgba->clear(0x00000000u);
  EXPECT_EQ(rgba->alpha_mask->buffer[0], 0xFF);
}

TEST_F(pixels_test, get_and_set_round_trip_per_format) {
  struct row {
    int32_t format;
    uint32_t color;
    uint32_t read_back;
  };
  const row rows[] = {
      {VL_DIB_ARGB, 0x80112233u, 0x80112233u},
      {VL_DIB_RGBA, 0x10112233u, 0xFF112233u},  // stored unblended
      {VL_DIB_RGB32, 0xFF445566u, 0xFF445566u},
      {VL_DIB_RGB, 0xFF445566u, 0xFF445566u},
      {VL_DIB_CMYK, 0x0A0B0C0Du, 0x0A0B0C0Du},
      {VL_DIB_CMYKA, 0xA0B0C0D0u, 0xA0B0C0D0u},
      {VL_DIB_8BPP_MASK, 0x9A000000u, 0x9A000000u},
      {VL_DIB_1BPP_MASK, 0x01000000u, 0xFF000000u},
      {VL_DIB_1BPP_MASK, 0x00FFFFFFu, 0u},
      {VL_DIB_1BPP_RGB, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {VL_DIB_1BPP_RGB, 0xFFFFFFFEu, 0xFF000000u},  // anything but white clears the bit
      {VL_DIB_1BPP_CMYK, 0u, 0u},
      {VL_DIB_1BPP_CMYK, 0x11u, 0xFFu},
      {VL_DIB_8BPP_RGB, 0xFF646464u, 0xFF646464u},  // gray value of a gray
      {VL_DIB_8BPP_RGB, 0xFFFF0000u, 0xFF4C4C4Cu},  // 255 * 30 / 100 = 76
  };
  for (const row& r : rows) {
    dib_ptr d = make_dib(9, 2, r.format);
    d->set_pixel(8, 1, r.color);
    EXPECT_EQ(d->get_pixel(8, 1), r.read_back) << std::hex << r.format << " " << r.color;
    EXPECT_EQ(d->get_pixel(7, 1) == r.read_back && r.read_back != d->get_pixel(0, 0), false);
  }
  // 0x408 and 0x608 without palette store the gray of the CMYK colour.
  for (int32_t format : {VL_DIB_8BPP_CMYK, VL_DIB_8BPP_CMYKA}) {
    dib_ptr d = make_dib(2, 2, format);
    d->set_pixel(1, 1, 0x00000000u);  // no ink: white
    uint8_t r, g, b;
    vl_cmyk_to_rgb(0, 0, 0, 0, r, g, b);
    EXPECT_EQ(d->get_scanline(1)[1], vl_gray_of(r, g, b)) << std::hex << format;
  }
}

TEST_F(pixels_test, set_pixel_blends_rgb_by_alpha) {
  dib_ptr d = make_dib(2, 1, VL_DIB_RGB32);
  d->clear(0xFF000000u | 0x00C86432u);
  d->get_scanline(0)[3] = 0x11;
  d->set_pixel(0, 0, 0x80FFFFFFu);
  const uint8_t* p = d->get_scanline(0);
  EXPECT_EQ(p[0], (255 * 0x80 + 0x32 * (255 - 0x80)) / 255);
  EXPECT_EQ(p[1], (255 * 0x80 + 0x64 * (255 - 0x80)) / 255);
  EXPECT_EQ(p[2], (255 * 0x80 + 0xC8 * (255 - 0x80)) / 255);
  EXPECT_EQ(p[3], 0x11);  // the fourth byte is left alone
  d->set_pixel(1, 0, 0x00FFFFFFu);
  EXPECT_EQ(d->get_pixel(1, 0), 0xFFC86432u);
}

TEST_F(pixels_test, outside_positions_read_zero_and_write_nothing) {
  dib_ptr d = make_dib(3, 3, VL_DIB_ARGB);
  d->clear(0xFF010203u);
  const auto before = all_bytes(*d);
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 3}, {1000000, 1000000}}) {
    EXPECT_EQ(d->get_pixel(x, y), 0u);
    d->set_pixel(x, y, 0xFFFFFFFFu);
  }
  EXPECT_EQ(all_bytes(*d), before);
  vl_dib empty;
  EXPECT_EQ(empty.get_pixel(0, 0), 0u);
  empty.set_pixel(0, 0, 1);
  empty.clear(1);
}

TEST_F(pixels_test, last_pixel_of_an_exact_external_24_bit_buffer) {
  // 4 x 1 RGB: the row is exactly 12 bytes, none spare after the last pixel.
  auto storage = std::make_unique<uint8_t[]>(12);
  for (int i = 0; i < 12; ++i) storage[i] = static_cast<uint8_t>(i + 1);
  dib_ptr d(vl_new<vl_dib>());
  ASSERT_TRUE(d->create(4, 1, VL_DIB_RGB, storage.get(), 0));
  EXPECT_EQ(d->get_pixel(3, 0), 0xFF0C0B0Au);
}

TEST_F(pixels_test, find_palette_index_defaults_and_palettes) {
  struct row {
    int32_t format;
    uint32_t color;
    int32_t want;
  };
  const row rows[] = {
      {VL_DIB_1BPP_RGB, 0xFF000000u, 0},  {VL_DIB_1BPP_RGB, 0xFFFFFFFFu, 1}, {VL_DIB_1BPP_CMYK, 0x000000FFu, 0},
      {VL_DIB_1BPP_CMYK, 0u, 1},          {VL_DIB_8BPP_RGB, 0xFF777777u, 0x77}, {VL_DIB_8BPP_CMYK, 0x10u, 0xEF},
  };
  for (const row& r : rows) {
    dib_ptr d = make_dib(2, 2, r.format);
    EXPECT_EQ(d->find_palette_index(r.color), r.want) << std::hex << r.format;
    d->build_palette();  // the built palette agrees with the defaults
    EXPECT_EQ(d->find_palette_index(r.color), r.want) << std::hex << r.format;
  }
  dib_ptr d = make_dib(2, 2, VL_DIB_8BPP_RGB);
  d->build_palette();
  d->palette[9] = 0x12345678u;
  d->palette[10] = 0x12345678u;
  EXPECT_EQ(d->find_palette_index(0x12345678u), 9);
  EXPECT_EQ(d->find_palette_index(0x00ABCDEFu), -1);
  d->set_pixel(0, 0, 0x12345678u);
  EXPECT_EQ(d->get_scanline(0)[0], 9);
}

TEST_F(pixels_test, take_over_and_copy_from) {
  dib_ptr a = make_dib(3, 2, VL_DIB_8BPP_RGBA);
  a->build_palette();
  a->clear(0xFF050505u);
  a->alpha_mask->buffer[1] = 7;
  dib_ptr b = make_dib(5, 5, VL_DIB_ARGB);
  b->take_over(a.get());
  EXPECT_EQ(b->get_format(), VL_DIB_8BPP_RGBA);
  EXPECT_EQ(b->width, 3);
  ASSERT_TRUE(b->palette);
  ASSERT_TRUE(b->alpha_mask);
  EXPECT_EQ(b->alpha_mask->buffer[1], 7);
  EXPECT_EQ(a->buffer, nullptr);
  EXPECT_EQ(a->palette, nullptr);
  EXPECT_EQ(a->alpha_mask, nullptr);

  dib_ptr c(vl_new<vl_dib>());
  ASSERT_TRUE(c->copy_from(b.get()));
  EXPECT_EQ(all_bytes(*c), all_bytes(*b));
  EXPECT_EQ(c->palette[5], b->palette[5]);
  EXPECT_NE(c->palette, b->palette);
  EXPECT_FALSE(c->copy_from(b.get()));  // already has a buffer
}

class pixels_memory_test : public vl_counted_engine_test {};

TEST_F(pixels_memory_test, copy_from_failures_free_everything) {
  dib_ptr src = make_dib(4, 4, VL_DIB_8BPP_RGBA);
  src->build_palette();
  const long baseline = memory->live_blocks;
  for (long fail = 0; fail < 6; ++fail) {
    memory->fail_after = memory->allocations + fail;
    vl_dib* d = vl_new<vl_dib>();
    const bool ok = d && d->copy_from(src.get());
    vl_delete(d);
    memory->fail_after = -1;
    EXPECT_EQ(memory->live_blocks, baseline) << fail;
    if (ok) break;
  }
}

}  // namespace


namespace {

class ref_memory_test : public vl_counted_engine_test {};

TEST_F(ref_memory_test, shared_bitmap_lives_until_the_last_holder) {
  const long baseline = memory->live_blocks;
  {
    vl_ref_tmpl<vl_dib> a;
    ASSERT_TRUE(a.create());
    ASSERT_TRUE(a->create(4, 4, VL_DIB_RGBA));
    vl_ref_tmpl<vl_dib> b = a;
    EXPECT_EQ(a.ref_count(), 2);
    a.release();
    EXPECT_FALSE(a);
    EXPECT_EQ(b.ref_count(), 1);
    b->clear(0xFF000000u);  // still alive
    vl_ref_tmpl<vl_dib> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c.ref_count(), 1);
  }
  EXPECT_EQ(memory->live_blocks, baseline);
  struct record {
    uint8_t* data = nullptr;
  } r;
  r.data = static_cast<uint8_t*>(vl_alloc(10));
  vl_free_member_buffer(r);
  vl_free_member_buffer(r);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(memory->live_blocks, baseline);
}

}  // namespace
