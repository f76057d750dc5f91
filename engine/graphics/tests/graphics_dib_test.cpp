// vl_dib storage: creation limits, palettes and their defaults, rows.
#include <gtest/gtest.h>

#include <memory>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Tests how vl_dib obtains, lays out and releases its storage. An object starts empty, create
// works out the row pitch and takes or allocates the pixels, and build_palette turns the default
// colours into a real table on request. The local deleter pairs vl_new with vl_delete, so a test
// that stops early at an ASSERT still frees its bitmap. The last test lets each of the first four
// allocations fail in turn.
struct dib_deleter {
  void operator()(vl_dib* d) const { vl_delete(d); }
};
using dib_ptr = std::unique_ptr<vl_dib, dib_deleter>;

// Returns an object without pixels; create has to succeed before rows can be used.
dib_ptr make() { return dib_ptr(vl_new<vl_dib>()); }

class dib_test : public vl_engine_test {};

TEST_F(dib_test, constructed_empty) {
  dib_ptr d = make();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->buffer, nullptr);
  EXPECT_EQ(d->palette, nullptr);
  EXPECT_EQ(d->alpha_mask, nullptr);
  EXPECT_EQ(d->width, 0);
  // Without a buffer, row access gives null instead of an offset from nothing.
  EXPECT_EQ(d->get_scanline(0), nullptr);
  EXPECT_EQ(d->get_buffer(), nullptr);
}

TEST_F(dib_test, create_computes_pitch_and_checks_limits) {
  struct row {
    int32_t width, height, format, pitch;
    bool ok;
    int32_t want_pitch;
  };
  // A pitch of 0 asks create to round rows up to 4 bytes: 33 one-bit pixels need two words, so 8
  // bytes. A given pitch is kept if it covers a row. 16384 x 16385 at 4 bytes is one row of 65536
  // bytes more than 1 GiB.
  const row rows[] = {
      {1, 1, VL_DIB_RGB, 0, true, 4},
      {3, 2, VL_DIB_1BPP_RGB, 0, true, 4},
      {33, 2, VL_DIB_1BPP_RGB, 0, true, 8},
      {5, 5, VL_DIB_8BPP_RGB, 0, true, 8},
      {10, 3, VL_DIB_ARGB, 0, true, 40},
      {10, 3, VL_DIB_RGB, 64, true, 64},
      {0, 5, VL_DIB_RGB, 0, false, 0},
      {5, -1, VL_DIB_RGB, 0, false, 0},
      {-5, 5, VL_DIB_RGB, 0, false, 0},
      {0x7FFFFFE0 / 24 + 1, 1, VL_DIB_RGB, 0, false, 0},   // row above 0x7FFFFFE0 bits
      {65536, 65536, VL_DIB_RGB32, 0, false, 0},          // 1 GiB limit
      {16384, 16385, VL_DIB_RGB32, 0, false, 0},          // just past it
      {10, 3, VL_DIB_RGB, 8, false, 0},                   // pitch shorter than a row
  };
  for (const row& r : rows) {
    dib_ptr d = make();
    const bool ok = d->create(r.width, r.height, r.format, nullptr, r.pitch);
    EXPECT_EQ(ok, r.ok) << r.width << "x" << r.height << " " << std::hex << r.format;
    if (ok) {
      EXPECT_EQ(d->pitch, r.want_pitch);
      EXPECT_EQ(d->get_format(), r.format);
      // The modulo keeps the row inside the bitmap for every height: row 2 when there are at least
      // three rows, otherwise row 0.
      EXPECT_EQ(d->get_scanline(2 % r.height), d->buffer + (2 % r.height) * r.want_pitch);
      // The 4 spare bytes past the last row are usable.
      d->buffer[static_cast<size_t>(d->pitch) * static_cast<size_t>(r.height) + 3] = 1;
    }
  }
}

TEST_F(dib_test, external_buffer_and_alpha_masks) {
  // Holds 2 rows of 8 four-byte pixels. It is declared outside the block so that it outlives the
  // bitmap using it.
  uint8_t storage[4 * 8 * 2];
  {
    dib_ptr d = make();
    ASSERT_TRUE(d->create(8, 2, VL_DIB_RGB32, storage, 0));
    EXPECT_EQ(d->buffer, storage);
    EXPECT_EQ(d->external, 1);
  }  // not freed: the sanitizer build would report a bad free
  dib_ptr rgba = make();
  ASSERT_TRUE(rgba->create(3, 2, VL_DIB_RGBA));
  ASSERT_TRUE(rgba->alpha_mask);
  EXPECT_EQ(rgba->alpha_mask->get_format(), VL_DIB_8BPP_MASK);
  EXPECT_EQ(rgba->alpha_mask->width, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(rgba->alpha_mask->get_scanline(y)[x], 255);
  // ARGB keeps alpha in the pixel, so create must not add a mask for it, unlike RGBA above, whose
  // mask starts fully opaque.
  dib_ptr argb = make();
  ASSERT_TRUE(argb->create(3, 2, VL_DIB_ARGB));
  EXPECT_EQ(argb->alpha_mask, nullptr);
}

TEST_F(dib_test, palette_defaults_and_build_palette) {
  struct row {
    int32_t format;
    int32_t index;
    uint32_t want;
  };
  // For RGB kinds index i defaults to opaque gray i. For CMYK kinds the entry is K alone, 255 - i,
  // so index 200 gives 55. One-bit formats have just black at 0 and white at 1.
  const row rows[] = {
      {VL_DIB_1BPP_RGB, 0, 0xFF000000u},   {VL_DIB_1BPP_RGB, 1, 0xFFFFFFFFu}, {VL_DIB_1BPP_CMYK, 0, 0xFFu},
      {VL_DIB_1BPP_CMYK, 1, 0u},           {VL_DIB_8BPP_RGB, 0, 0xFF000000u}, {VL_DIB_8BPP_RGB, 0x80, 0xFF808080u},
      {VL_DIB_8BPP_RGB, 255, 0xFFFFFFFFu}, {VL_DIB_8BPP_RGBA, 7, 0xFF070707u}, {VL_DIB_8BPP_CMYK, 0, 255u},
      {VL_DIB_8BPP_CMYK, 200, 55u},        {VL_DIB_8BPP_CMYKA, 255, 0u},
  };
  for (const row& r : rows) {
    dib_ptr d = make();
    ASSERT_TRUE(d->create(4, 4, r.format));
    // No table exists yet, so this value is derived from the format alone.
    EXPECT_EQ(d->get_palette_entry(r.index), r.want) << std::hex << r.format << " " << r.index;
    d->build_palette();
    ASSERT_TRUE(d->palette);
    // The built palette says the same as the default mapping.
    EXPECT_EQ(d->palette[r.index], r.want) << std::hex << r.format << " " << r.index;
    EXPECT_EQ(d->get_palette_entry(r.index), r.want);
    uint32_t* palette = d->palette;
    // A value that no default produces makes a rebuilt table noticeable.
    palette[r.index] = 0x12345678;
    d->build_palette();  // an existing palette is kept
    EXPECT_EQ(d->palette, palette);
    EXPECT_EQ(d->get_palette_entry(r.index), 0x12345678u);
  }
  // These formats store colours directly and have no indices, so build_palette must do nothing.
  for (int32_t format : {VL_DIB_RGB, VL_DIB_ARGB, VL_DIB_CMYK}) {
    dib_ptr d = make();
    ASSERT_TRUE(d->create(2, 2, format));
    d->build_palette();
    EXPECT_EQ(d->palette, nullptr);
  }
}

class dib_memory_test : public vl_counted_engine_test {};

TEST_F(dib_memory_test, failures_leave_nothing_behind) {
  const long baseline = memory->live_blocks;
  for (long fail = 0; fail < 4; ++fail) {
    memory->fail_after = memory->allocations + fail;
    // In the first round the object itself may not be created, hence the null check before create.
    vl_dib* d = vl_new<vl_dib>();
    if (d) {
      // This format needs pixels, an alpha mask and a palette, which offers several points of
      // failure. Success is not required; whatever was built, vl_delete has to release it.
      if (d->create(20, 20, VL_DIB_8BPP_RGBA)) d->build_palette();
      vl_delete(d);
    }
    memory->fail_after = -1;
    EXPECT_EQ(memory->live_blocks, baseline) << fail;
  }
}

}  // namespace
