// The bitmap compositor as a row sink: opacity, clip masks, vertical and
// mirrored delivery, alpha masks, clipping of its rectangle and bad lines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_clip_region.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_dib_compositor.h"
#include "engine/graphics/vl_image_stretcher.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

// Tests drive the compositor by hand in one order: setup() binds the destination bitmap, clip,
// opacity, rectangle and delivery mode, set_info() announces the row width, row count and pixel
// format, and compose_scanline() then delivers rows by index. Results are read back from the
// destination pixels. The rectangle is given as left, top, right, bottom, so 1, 1, 4, 3 is 3 wide
// and 2 high.
class compositor_dib_test : public vl_engine_test {};

// Reads byte 3 of a 4-byte pixel, so the bitmap must have 32 bits per pixel and x, y must lie
// inside it.
int pixel_alpha(const vl_dib& d, int x, int y) { return d.get_scanline(y)[x * 4 + 3]; }
// Used where a test needs the memory counter, to make an allocation fail at a chosen moment.
class compositor_dib_memory_test : public vl_counted_engine_test {};

// A 0x108 mask row of coverage 255 composited onto a 0x108 destination
// gives the coverage the compositor applies.
TEST_F(compositor_dib_test, opacity_and_clip_mask_give_coverage) {
  struct coverage_case {
    int opacity;
    int mask_byte;  // -1: no clip mask
    int expected;
  };
  // Opacity and mask multiply on a 255 scale: 128 * 128 / 255 is 64.25, expected as 64. A mask of
  // 255 leaves the opacity as it is, and a missing mask acts the same way.
  const coverage_case cases[] = {{128, -1, 128}, {128, 255, 128}, {128, 128, 64}, {255, 128, 128}, {255, -1, 255}};
  for (const auto& c : cases) {
    dib_ptr d = make_dib(4, 2, VL_DIB_8BPP_MASK);
    vl_clip_region region;
    if (c.mask_byte >= 0) {
      region.kind = VL_CLIP_MASK;
      region.box = vl_rect(0, 0, 4, 2);
      ASSERT_TRUE(region.mask.create());
      ASSERT_TRUE(region.mask->create(4, 2, VL_DIB_8BPP_MASK));
      // Filling pitch * 2 bytes covers both rows together with any padding at their ends.
      std::memset(region.mask->buffer, c.mask_byte, static_cast<size_t>(region.mask->pitch) * 2);
    }
    vl_dib_compositor comp;
    comp.setup(d.get(), c.mask_byte >= 0 ? &region : nullptr, c.opacity, 0xFF000000, 0, 0, 4, 2, false, false,
               false, 0, 0, nullptr, 0);
    ASSERT_TRUE(comp.set_info(4, 2, VL_DIB_8BPP_MASK, nullptr));
    // Rows need the extra coverage step when there is a mask or the opacity is below 255; of the
    // five cases just {255, -1} expects it off.
    EXPECT_EQ(comp.row_compositor.clip_rows, c.mask_byte >= 0 || c.opacity < 255);
    const uint8_t row[4] = {255, 255, 255, 255};
    comp.compose_scanline(0, row, nullptr);
    comp.compose_scanline(1, row, nullptr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(d->get_scanline(y)[x], c.expected) << c.opacity << " " << c.mask_byte;
  }
}

// Vertical delivery into a 3 x 2 rectangle of a gray bitmap: delivered row
// l (2 pixels) is destination column l, pixels going down (or up).
TEST_F(compositor_dib_test, vertical_mode_with_mirrors) {
  struct mirror_case {
    bool fx, fy;
    uint8_t expected[2][3];
  };
  // Rows delivered: line l = {10 * l + 1, 10 * l + 2}.
  const mirror_case cases[] = {
      {false, false, {{1, 11, 21}, {2, 12, 22}}},
      {true, false, {{21, 11, 1}, {22, 12, 2}}},
      {false, true, {{2, 12, 22}, {1, 11, 21}}},
      {true, true, {{22, 12, 2}, {21, 11, 1}}},
  };
  for (const auto& c : cases) {
    dib_ptr d = make_dib(5, 4, VL_DIB_8BPP_RGB);
    vl_dib_compositor comp;
    comp.setup(d.get(), nullptr, 255, 0, 1, 1, 4, 3, true, c.fx, c.fy, 0, 0, nullptr, 0);
    // In vertical mode the announced width is the rectangle's height (2) and the row count is its
    // width (3).
    ASSERT_TRUE(comp.set_info(2, 3, VL_DIB_8BPP_RGB, nullptr));
    for (int l = 0; l < 3; ++l) {
      const uint8_t row[2] = {static_cast<uint8_t>(10 * l + 1), static_cast<uint8_t>(10 * l + 2)};
      comp.compose_scanline(l, row, nullptr);
    }
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(d->get_scanline(1 + y)[1 + x], c.expected[y][x]) << c.fx << c.fy << " " << x << "," << y;
    // Pixels just above, left and right of the rectangle must keep their zero, which catches an
    // offset that is wrong by one.
    EXPECT_EQ(d->get_scanline(0)[1], 0);
    EXPECT_EQ(d->get_scanline(1)[0], 0);
    EXPECT_EQ(d->get_scanline(1)[4], 0);
  }
}

TEST_F(compositor_dib_test, alpha_mask_is_updated_in_both_modes) {
  for (bool vertical : {false, true}) {
    dib_ptr d = make_dib(2, 2, VL_DIB_RGBA);
    ASSERT_TRUE(d->build_alpha_mask());
    // Start from zero coverage, so that the 128 checked below can come from nothing but the
    // composited rows.
    std::memset(d->alpha_mask->buffer, 0, static_cast<size_t>(d->alpha_mask->pitch) * 2);
    vl_dib_compositor comp;
    comp.setup(d.get(), nullptr, 128, 0, 0, 0, 2, 2, vertical, false, false, 0, 0, nullptr, 0);
    ASSERT_TRUE(comp.set_info(2, 2, VL_DIB_RGB, nullptr));
    const uint8_t row[6] = {10, 20, 30, 40, 50, 60};
    comp.compose_scanline(0, row, nullptr);
    comp.compose_scanline(1, row, nullptr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(d->alpha_mask->get_scanline(y)[x], 128) << vertical;
    // Horizontal: pixel x of a row; vertical: pixel y of a column.
    EXPECT_EQ(d->get_scanline(1)[0], vertical ? 40 : 10);
    EXPECT_EQ(d->get_scanline(0)[3], vertical ? 10 : 40);
  }
}

TEST_F(compositor_dib_test, refusals_and_bad_lines) {
  {
    dib_ptr d = make_dib(2, 2, VL_DIB_CMYK);
    vl_dib_compositor comp;
    comp.setup(d.get(), nullptr, 255, 0, 0, 0, 2, 2, false, false, false, 0, 0, nullptr, 0);
    // A CMYK destination combined with an ARGB source is turned down here, before a row is
    // delivered.
    EXPECT_FALSE(comp.set_info(2, 2, VL_DIB_ARGB, nullptr));
  }
  // A rectangle hanging over every edge and lines outside the announced
  // rows draw only inside the destination.
  for (bool vertical : {false, true}) {
    dib_ptr d = make_dib(4, 4, VL_DIB_8BPP_RGB);
    vl_dib_compositor comp;
    // The rectangle runs from -2 to 6 on both axes over a 4 x 4 bitmap, so source pixels 2 to 5
    // are the visible ones and destination pixel 0 gets 100 + 2 = 102.
    comp.setup(d.get(), nullptr, 255, 0, -2, -2, 6, 6, vertical, false, false, 0, 0, nullptr, 0);
    ASSERT_TRUE(comp.set_info(8, 8, VL_DIB_8BPP_RGB, nullptr));
    std::vector<uint8_t> row(8);
    for (int i = 0; i < 8; ++i) row[i] = static_cast<uint8_t>(100 + i);
    // Eight rows are announced, so -3 to -1 and 8 to 11 are out of range and must be dropped. The
    // lines are identical, so the result varies along x in horizontal mode and along y in vertical
    // mode.
    for (int l = -3; l < 12; ++l) comp.compose_scanline(l, row.data(), nullptr);
    comp.compose_scanline(0, nullptr, nullptr);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(d->get_scanline(y)[x], vertical ? 102 + y : 102 + x);
  }
  // A short announced row is not read past its end.
  dib_ptr d = make_dib(8, 1, VL_DIB_8BPP_RGB);
  vl_dib_compositor comp;
  comp.setup(d.get(), nullptr, 255, 0, 0, 0, 8, 1, false, false, false, 0, 0, nullptr, 0);
  // Three pixels are announced for a rectangle 8 wide, and the vector holds exactly three bytes.
  // Pixel 2 gets the last of them and pixel 3 must stay 0.
  ASSERT_TRUE(comp.set_info(3, 1, VL_DIB_8BPP_RGB, nullptr));
  std::vector<uint8_t> row = {7, 8, 9};
  comp.compose_scanline(0, row.data(), nullptr);
  EXPECT_EQ(d->get_scanline(0)[2], 9);
  EXPECT_EQ(d->get_scanline(0)[3], 0);
}

TEST_F(compositor_dib_test, stretched_image_through_the_compositor) {
  dib_ptr src = make_dib(2, 2, VL_DIB_RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) std::memset(src->get_scanline(y) + x * 3, 50 + 100 * x, 3);
  dib_ptr d = make_dib(6, 4, VL_DIB_ARGB);
  vl_dib_compositor comp;
  comp.setup(d.get(), nullptr, 255, 0, 1, 0, 5, 4, false, false, false, 0, 0, nullptr, 0);
  vl_image_stretcher st;
  // The stretcher acts as the producer and calls the compositor as its row sink. Doubling 2 x 2 to
  // 4 x 4 spreads source column 0 over destination columns 1 and 2, and column 1 over 3 and 4.
  if (st.start(&comp, src.get(), 4, 4, vl_rect(0, 0, 4, 4), VL_STRETCH_QUICK)) {
    while (st.continue_quick_stretch(nullptr)) {
    }
  }
  EXPECT_FALSE(st.failed());
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(pixel_alpha(*d, 0, y), 0);
    // Byte 4 is the first byte of pixel 1, the left edge of the rectangle; byte 4 * 4 below is
    // pixel 4, its last column. Columns 0 and 5 lie outside and keep alpha 0.
    EXPECT_EQ(d->get_scanline(y)[4], 50);
    EXPECT_EQ(pixel_alpha(*d, 1, y), 255);
    EXPECT_EQ(d->get_scanline(y)[4 * 4], 150);
    EXPECT_EQ(pixel_alpha(*d, 5, y), 0);
  }
}

TEST_F(compositor_dib_memory_test, set_info_reports_buffers_it_cannot_get) {
  dib_ptr d = make_dib(4, 4, VL_DIB_ARGB);
  ASSERT_TRUE(d);
  vl_dib_compositor comp;
  comp.setup(d.get(), nullptr, 100, 0, 0, 0, 4, 4, true, false, false, 0, 0, nullptr, 0);
  // Setting the limit to the current count makes the next allocation fail; -1 lifts the limit
  // again. Opacity 100 and vertical mode are chosen so that set_info() has buffers to allocate.
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(comp.set_info(4, 4, VL_DIB_RGB, nullptr));
  memory->fail_after = -1;
  // The same compositor must recover from the failure without another setup().
  EXPECT_TRUE(comp.set_info(4, 4, VL_DIB_RGB, nullptr));
  // A row whose temporary row cannot grow is reported by failed().
  vl_dib_compositor cmyk;
  cmyk.setup(d.get(), nullptr, 255, 0, 0, 0, 4, 4, false, false, false, 0, 0, nullptr, 0);
  // set_info() has to succeed before the limit is set, so that the failure falls on the temporary
  // row inside compose_scanline().
  ASSERT_TRUE(cmyk.set_info(4, 4, VL_DIB_CMYK, nullptr));
  memory->fail_after = memory->allocations;
  const uint8_t row[16] = {};
  cmyk.compose_scanline(0, row, nullptr);
  EXPECT_TRUE(cmyk.failed());
}

}  // namespace
