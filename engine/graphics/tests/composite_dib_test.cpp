// Bitmap compositing operations: overlap clipping, transfers, rectangle
// fills, mask and bitmap compositing with their refusals and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_clip_region.h"
#include "engine/graphics/vl_dib.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

// Builds small bitmaps with known pixels, runs one drawing operation on them and compares the
// resulting bytes with values worked out by hand. The tests go from the overlap arithmetic, which
// draws nothing, through plain transfers to rectangle fills, mask compositing and bitmap
// compositing. Many expectations are simply that a byte is still 0, so they lean on make_dib
// handing out zeroed pixels. The boolean result is checked apart from the pixels, because drawing
// nothing can count as success, as with a fill of opacity 0, while false reports a refusal or
// failed memory.
class composite_dib_test : public vl_engine_test {};
class composite_dib_memory_test : public vl_counted_engine_test {};

// Reads a pixel as one word through memcpy, so the address need not be aligned. The step of 4
// bytes fits 32-bit formats only, and x and y are not checked.
uint32_t pixel32(const vl_dib& d, int x, int y) {
  uint32_t w;
  std::memcpy(&w, d.get_scanline(y) + x * 4, 4);
  return w;
}

TEST_F(composite_dib_test, overlap_rect_clips_and_moves_the_source) {
  dib_ptr d = make_dib(100, 50, VL_DIB_ARGB);
  struct overlap_case {
    // The first row holds the arguments in the order they are passed, the second the values
    // expected back. The source size sw, sh has no expected value because it is input only.
    int dl, dt, w, h, sw, sh, sl, st;
    int edl, edt, ew, eh, esl, est;
  };
  // In the first case sl = -5 drops five columns: the destination moves from 10 to 15, the width
  // shrinks from 20 to 15 and the source starts at 0. Vertically st = -3 gives 13, 17 and 0 in the
  // same way.
  const overlap_case cases[] = {
      // Source rectangle starting left of and above the source.
      {10, 10, 20, 20, 30, 30, -5, -3, 15, 13, 15, 17, 0, 0},
      // Source rectangle running past the source's right edge.
      {0, 0, 20, 20, 30, 30, 25, 0, 0, 0, 5, 20, 25, 0},
      // Destination past the bitmap's right.
      {120, 0, 10, 10, 30, 30, 0, 0, 120, 0, 0, 0, 0, 0},
      // Destination hanging off the bitmap's left.
      {-4, 0, 10, 10, 30, 30, 0, 0, 0, 0, 6, 10, 4, 0},
      // Huge sizes do not wrap around.
      {0, 0, INT32_MAX, INT32_MAX, 30, 30, 0, 0, 0, 0, 30, 30, 0, 0},
  };
  for (const auto& c : cases) {
    // get_overlap_rect changes these six in place, so each case works on copies and the table
    // keeps the inputs for the failure message.
    int dl = c.dl, dt = c.dt, w = c.w, h = c.h, sl = c.sl, st = c.st;
    d->get_overlap_rect(dl, dt, w, h, c.sw, c.sh, sl, st, nullptr);
    EXPECT_EQ(w, c.ew) << c.dl << "," << c.sl;
    EXPECT_EQ(h, c.eh) << c.dl << "," << c.sl;
    // An empty overlap has no meaningful position, so only its zero width and height are checked.
    if (c.ew) {
      EXPECT_EQ(dl, c.edl);
      EXPECT_EQ(dt, c.edt);
      EXPECT_EQ(sl, c.esl);
      EXPECT_EQ(st, c.est);
    }
  }
  vl_clip_region clip;
  // The box is left, top, right, bottom, so it is 5 wide and 20 high. Source and destination start
  // at the same origin here and must both move to 20, 20.
  clip.box = vl_rect(20, 20, 25, 40);
  int dl = 0, dt = 0, w = 100, h = 50, sl = 0, st = 0;
  d->get_overlap_rect(dl, dt, w, h, 100, 50, sl, st, &clip);
  EXPECT_EQ(dl, 20);
  EXPECT_EQ(dt, 20);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(sl, 20);
  EXPECT_EQ(st, 20);
}

TEST_F(composite_dib_test, transfer_bitmap) {
  dib_ptr src = make_dib(4, 2, VL_DIB_RGB32);
  // No byte of the source is 0, so a copied pixel can't be mistaken for an untouched one.
  for (int i = 0; i < src->pitch * 2; ++i) src->buffer[i] = static_cast<uint8_t>(i + 1);
  dib_ptr dest = make_dib(6, 2, VL_DIB_RGB32);
  ASSERT_TRUE(dest->transfer_bitmap(1, 0, 3, 2, src.get(), 1, 0));
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(pixel32(*dest, 0, y), 0u);
    // The offset of 4 skips pixel 0 and the 12 bytes are the three copied pixels, their fourth
    // bytes included.
    EXPECT_EQ(std::memcmp(dest->get_scanline(y) + 4, src->get_scanline(y) + 4, 12), 0);
    EXPECT_EQ(pixel32(*dest, 4, y), 0u);
  }
  // Into 8 bits: a palette refuses, no palette gets gray values.
  dib_ptr rgb = make_dib(2, 1, VL_DIB_RGB);
  const uint8_t px[6] = {0, 0, 255, 255, 255, 255};  // red, white
  std::memcpy(rgb->buffer, px, 6);
  dib_ptr gray = make_dib(2, 1, VL_DIB_8BPP_RGB);
  ASSERT_TRUE(gray->transfer_bitmap(0, 0, 2, 1, rgb.get(), 0, 0));
  // Red gives 255 * 30 / 100 = 76 with the fraction dropped; white keeps 255 because the gray
  // weights add up to 100.
  EXPECT_EQ(gray->buffer[0], 76);
  EXPECT_EQ(gray->buffer[1], 255);
  gray->build_palette();
  ASSERT_NE(gray->palette, nullptr);
  EXPECT_FALSE(gray->transfer_bitmap(0, 0, 2, 1, rgb.get(), 0, 0));
  // 1-bit copies bit by bit at any offset.
  dib_ptr b1 = make_dib(16, 1, VL_DIB_1BPP_RGB);
  b1->buffer[0] = 0xA5;
  b1->buffer[1] = 0x0F;
  dib_ptr b2 = make_dib(16, 1, VL_DIB_1BPP_RGB);
  // The destination starts as all ones, so both the copied zero bits and the untouched bits around
  // them can be told apart.
  b2->buffer[0] = 0xFF;
  b2->buffer[1] = 0xFF;
  ASSERT_TRUE(b2->transfer_bitmap(3, 0, 8, 1, b1.get(), 2, 0));
  // Source bits 2..9 = 1,0,0,1,0,1,0,0 land at 3..10.
  EXPECT_EQ(b2->buffer[0], 0xF2);  // 111 10010
  EXPECT_EQ(b2->buffer[1], 0x9F);  // 100 11111
}

TEST_F(composite_dib_test, composite_rect_fills) {
  {
    dib_ptr d = make_dib(4, 4, VL_DIB_ARGB);
    const auto before = all_bytes(*d);
    // Opacity 0 and, below, a rectangle wholly outside the bitmap are successes that change
    // nothing, not refusals.
    EXPECT_TRUE(d->composite_rect(0, 0, 4, 4, 0x00FF0000, 0));
    EXPECT_EQ(all_bytes(*d), before);
    EXPECT_TRUE(d->composite_rect(10, 10, 4, 4, 0xFFFF0000, 0));
    EXPECT_EQ(all_bytes(*d), before);
  }
  {
    dib_ptr d = make_dib(4, 2, VL_DIB_RGBA);
    ASSERT_TRUE(d->build_alpha_mask());
    // The alpha plane is cleared first so that the 255 found later can only come from the fill.
    // Colour and alpha live in separate buffers here and the fill has to write both.
    std::memset(d->alpha_mask->buffer, 0, static_cast<size_t>(d->alpha_mask->pitch) * 2);
    ASSERT_TRUE(d->composite_rect(1, 0, 2, 1, 0xFF102030, 0));
    const uint8_t expected[12] = {0, 0, 0, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0, 0, 0};
    EXPECT_EQ(std::memcmp(d->buffer, expected, 12), 0);
    EXPECT_EQ(d->alpha_mask->buffer[0], 0);
    EXPECT_EQ(d->alpha_mask->buffer[1], 255);
    EXPECT_EQ(d->alpha_mask->buffer[2], 255);
    EXPECT_EQ(d->alpha_mask->buffer[3], 0);
  }
  {
    dib_ptr d = make_dib(2, 1, VL_DIB_ARGB);
    const uint32_t white = 0xFFFFFFFF;
    std::memcpy(d->buffer + 4, &white, 4);
    ASSERT_TRUE(d->composite_rect(0, 0, 2, 1, 0x80000000, 0));
    // Over a backdrop of alpha 0 there is nothing to mix with, so the fill's colour and its alpha
    // 0x80 are stored as they are.
    EXPECT_EQ(pixel32(*d, 0, 0), 0x80000000u);
    const uint32_t p = pixel32(*d, 1, 0);
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_EQ(p & 0xFF, 127u);  // (0 * 128 + 255 * 127) / 255
  }
  {
    dib_ptr d = make_dib(2, 1, VL_DIB_CMYK);
    EXPECT_FALSE(d->composite_rect(0, 0, 2, 1, 0xFF000000, 0));
    // With 0x100 set in the flag the word is read as C, M, Y, K from the top byte down, and the
    // flag's low byte carries the opacity, here 255. Without it the word is an RGB colour, which a
    // CMYK bitmap refuses.
    EXPECT_TRUE(d->composite_rect(0, 0, 2, 1, 0x11223344, 0x1FF));
    EXPECT_EQ(d->buffer[0], 0x11);
    EXPECT_EQ(d->buffer[3], 0x44);
  }
  {
    dib_ptr d = make_dib(20, 2, VL_DIB_1BPP_RGB);
    // The fill covers pixels 3 to 16: the low five bits of byte 0 (0x1F), all of byte 1 and the
    // top bit of byte 2 (0x80). Row 0 shows that the top offset is kept.
    ASSERT_TRUE(d->composite_rect(3, 1, 14, 1, 0xFFFFFFFF, 0));
    EXPECT_EQ(d->get_scanline(0)[0], 0);
    EXPECT_EQ(d->get_scanline(1)[0], 0x1F);
    EXPECT_EQ(d->get_scanline(1)[1], 0xFF);
    EXPECT_EQ(d->get_scanline(1)[2], 0x80);
    ASSERT_TRUE(d->composite_rect(0, 1, 20, 1, 0xFF000000, 0));
    EXPECT_EQ(d->get_scanline(1)[1], 0);
  }
  {
    dib_ptr d = make_dib(2, 1, VL_DIB_8BPP_MASK);
    ASSERT_TRUE(d->composite_rect(0, 0, 1, 1, 0x80000000, 0));
    EXPECT_EQ(d->buffer[0], 128);
  }
}

// 8-bit CMYK kinds hold gray levels: white stays white, black black, on
// every path that writes them.
TEST_F(composite_dib_test, cmyk_kind_gray_levels_are_one_convention) {
  for (int32_t f : {VL_DIB_8BPP_CMYK, VL_DIB_8BPP_CMYKA}) {
    SCOPED_TRACE(f);
    auto fresh = [&](uint8_t v) {
      dib_ptr d = make_dib(2, 1, f);
      d->buffer[0] = v;
      d->buffer[1] = v;
      if (f == VL_DIB_8BPP_CMYKA) {
        EXPECT_TRUE(d->build_alpha_mask());
      }
      return d;
    };
    for (uint32_t colour : {0xFFFFFFFFu, 0xFF000000u}) {
      const uint8_t expect = colour == 0xFFFFFFFFu ? 255 : 0;
      // Starting from the opposite level makes a call that returns true but draws nothing fail the
      // check.
      const uint8_t other = 255 - expect;
      {
        dib_ptr d = fresh(other);
        ASSERT_TRUE(d->composite_rect(0, 0, 2, 1, colour, 0));
        EXPECT_EQ(d->buffer[0], expect);
      }
      {
        dib_ptr d = fresh(other);
        dib_ptr m = make_dib(2, 1, VL_DIB_8BPP_MASK);
        // Only pixel 0 is covered. Pixel 1 has mask byte 0 and must keep its level, which on the
        // kind with alpha holds only while its backdrop alpha is not 0, since a fill stores its
        // colour over alpha 0.
        m->buffer[0] = 255;
        ASSERT_TRUE(d->composite_mask(0, 0, 2, 1, m.get(), colour, 0, 0, 0, nullptr, 0, 0));
        EXPECT_EQ(d->buffer[0], expect);
        EXPECT_EQ(d->buffer[1], other);
      }
      {
        dib_ptr d = fresh(other);
        dib_ptr s = make_dib(1, 1, VL_DIB_RGB);
        std::memset(s->buffer, expect, 3);
        ASSERT_TRUE(d->composite_bitmap(0, 0, 1, 1, s.get(), 0, 0, 0, nullptr, 0));
        EXPECT_EQ(d->buffer[0], expect);
      }
      {
        // A CMYK palette source: white is no ink, black is full K.
        dib_ptr d = fresh(other);
        dib_ptr s = make_dib(1, 1, VL_DIB_8BPP_CMYK);
        s->buffer[0] = expect;  // gray level, default palette
        ASSERT_TRUE(d->composite_bitmap(0, 0, 1, 1, s.get(), 0, 0, 0, nullptr, 0));
        EXPECT_EQ(d->buffer[0], expect);
      }
    }
  }
}

TEST_F(composite_dib_test, refusals) {
  dib_ptr d = make_dib(4, 4, VL_DIB_ARGB);
  dib_ptr m1 = make_dib(4, 4, VL_DIB_1BPP_MASK);
  dib_ptr m8 = make_dib(4, 4, VL_DIB_8BPP_MASK);
  // Mask formats carry coverage and no colour, so they are refused as a bitmap source; in turn
  // composite_mask below refuses a colour bitmap as its mask.
  EXPECT_FALSE(d->composite_bitmap(0, 0, 4, 4, m1.get(), 0, 0, 0, nullptr, 0));
  EXPECT_FALSE(d->composite_bitmap(0, 0, 4, 4, m8.get(), 0, 0, 0, nullptr, 0));
  const auto before = all_bytes(*d);
  EXPECT_TRUE(d->composite_mask(0, 0, 4, 4, m8.get(), 0x00FFFFFF, 0, 0, 0, nullptr, 0, 0));
  EXPECT_EQ(all_bytes(*d), before);
  dib_ptr rgb = make_dib(4, 4, VL_DIB_RGB);
  EXPECT_FALSE(d->composite_mask(0, 0, 4, 4, rgb.get(), 0xFFFFFFFF, 0, 0, 0, nullptr, 0, 0));
  dib_ptr one = make_dib(4, 4, VL_DIB_1BPP_RGB);
  EXPECT_FALSE(one->composite_bitmap(0, 0, 4, 4, rgb.get(), 0, 0, 0, nullptr, 0));
  // A bitmap on which create was never called has no pixels, and both operations must return false
  // for it.
  vl_dib empty;
  EXPECT_FALSE(empty.composite_rect(0, 0, 1, 1, 0xFFFFFFFF, 0));
  EXPECT_FALSE(empty.composite_bitmap(0, 0, 1, 1, rgb.get(), 0, 0, 0, nullptr, 0));
}

TEST_F(composite_dib_test, lost_rows_and_clip_regions) {
  dib_ptr src = make_dib(3, 3, VL_DIB_RGB);
  std::memset(src->buffer, 200, static_cast<size_t>(src->pitch) * 3);
  lossy_source lossy(src.get(), {1});
  dib_ptr d = make_dib(3, 3, VL_DIB_RGB);
  // Losing row 1 is not an error: the call returns true, rows 0 and 2 arrive and row 1 keeps the
  // destination's zeros.
  ASSERT_TRUE(d->composite_bitmap(0, 0, 3, 3, &lossy, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(d->get_scanline(0)[0], 200);
  EXPECT_EQ(d->get_scanline(1)[0], 0);
  EXPECT_EQ(d->get_scanline(2)[8], 200);

  // A mask region smaller than its box covers only the mask; the mask is
  // held while the operation runs and given back afterwards.
  vl_clip_region clip;
  clip.kind = VL_CLIP_MASK;
  clip.box = vl_rect(0, 0, 3, 3);
  ASSERT_TRUE(clip.mask.create());
  ASSERT_TRUE(clip.mask->create(2, 2, VL_DIB_8BPP_MASK));
  std::memset(clip.mask->buffer, 255, static_cast<size_t>(clip.mask->pitch) * 2);
  dib_ptr e = make_dib(3, 3, VL_DIB_RGB);
  ASSERT_TRUE(e->composite_bitmap(0, 0, 3, 3, src.get(), 0, 0, 0, &clip, 0));
  // Byte 3 starts pixel 1, inside the 2 by 2 mask; byte 6 starts pixel 2, which is in the box but
  // beyond the mask.
  EXPECT_EQ(e->get_scanline(1)[3], 200);
  EXPECT_EQ(e->get_scanline(1)[6], 0);
  EXPECT_EQ(e->get_scanline(2)[0], 0);
  EXPECT_EQ(clip.mask.ref_count(), 1);
  // A mask-kind region without a mask lets nothing through.
  vl_clip_region broken;
  broken.kind = VL_CLIP_MASK;
  broken.box = vl_rect(0, 0, 3, 3);
  dib_ptr f = make_dib(3, 3, VL_DIB_RGB);
  EXPECT_TRUE(f->composite_bitmap(0, 0, 3, 3, src.get(), 0, 0, 0, &broken, 0));
  EXPECT_EQ(f->get_scanline(0)[0], 0);
}

TEST_F(composite_dib_memory_test, failing_memory_is_reported) {
  dib_ptr src = make_dib(4, 1, VL_DIB_8BPP_RGB);
  dib_ptr d = make_dib(4, 1, VL_DIB_ARGB);
  dib_ptr cmyk = make_dib(4, 1, VL_DIB_CMYK);
  ASSERT_TRUE(src && d && cmyk);
  // Setting the limit to the count so far makes the next allocation fail. The bitmaps must exist
  // before this line, hence the assertion above it.
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(d->composite_bitmap(0, 0, 4, 1, src.get(), 0, 0, 0, nullptr, 0));
  EXPECT_FALSE(d->composite_bitmap(0, 0, 4, 1, cmyk.get(), 0, 0, 0, nullptr, 0));
  // With the limit lifted the same CMYK call succeeds, so the earlier failure left the destination
  // usable.
  memory->fail_after = -1;
  EXPECT_TRUE(d->composite_bitmap(0, 0, 4, 1, cmyk.get(), 0, 0, 0, nullptr, 0));
}

}  // namespace
