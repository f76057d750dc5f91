// Placing single dabs: weight table, sub-pixel boxes, coverage and the ARGB
// row compositor.
#include <gtest/gtest.h>

#include "reader/framework/widgets/ink/tests/ink_test_support.h"

namespace {

using namespace ink_test;

class ink_composite_test : public vl_engine_test {};

CRF_InkDab Dab(float x, float y, float size, float opacity = 1.0f) {
  CRF_InkDab dab;
  dab.x = x;
  dab.y = y;
  dab.size = size;
  dab.opacity = opacity;
  return dab;
}

uint8_t CoverageAt(Pad& pad, int32_t x, int32_t y) { return pad.renderer.canvas().coverage()->get_scanline(y)[x]; }

TEST_F(ink_composite_test, weight_table_entries) {
  const auto& table = CRF_InkWeightTable();
  EXPECT_EQ(table[0], (std::array<uint8_t, 4>{0, 0, 0, 255}));
  // fx = 75, fy = 0: 25 % stays, 75 % moves right.
  EXPECT_EQ(table[75], (std::array<uint8_t, 4>{0, 0, 191, 63}));
  // fx = fy = 50: a quarter each, 63 after the dropped remainders.
  EXPECT_EQ(table[50 + 100 * 50], (std::array<uint8_t, 4>{63, 63, 63, 63}));
  for (const auto& entry : table) {
    const int sum = entry[0] + entry[1] + entry[2] + entry[3];
    ASSERT_GE(sum, 252);
    ASSERT_LE(sum, 255);
  }
}

// Dab size 3 from a 5-pixel brush uses the fixed 5 x 5 mask (side 5, e = 0):
// rows 0 2 5 2 0 / 2 35 95 35 2 / 5 95 254 95 5 / ...
TEST_F(ink_composite_test, dab_on_a_pixel_corner_uses_weight_entry_zero) {
  Pad pad(30, 30, 5);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->CompositeDab(Dab(10.5f, 10.5f, 3.0f));
  ASSERT_EQ(pad.listener.rects.size(), 1u);
  EXPECT_EQ(pad.listener.rects[0], vl_rect(8, 8, 13, 13));
  // Coverage = trunc((255 - 255 * M / 255) + 0.5) = 255 - M.
  EXPECT_EQ(CoverageAt(pad, 10, 10), 1);    // centre 254
  EXPECT_EQ(CoverageAt(pad, 9, 10), 160);   // 95
  EXPECT_EQ(CoverageAt(pad, 8, 8), 255);    // corner 0
  EXPECT_EQ(CoverageAt(pad, 13, 10), 255);  // outside the box

  // A full mask pixel (the centre of the side-7 disc of a 5-pixel dab)
  // brings the coverage from 255 to 0.
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->CompositeDab(Dab(20.5f, 20.5f, 5.0f));
  EXPECT_EQ(pad.listener.rects.back(), vl_rect(17, 17, 24, 24));
  EXPECT_EQ(CoverageAt(pad, 20, 20), 0);
  EXPECT_EQ(pad.Pixel(20, 20), 0xFF000000u);
}

TEST_F(ink_composite_test, sub_pixel_offsets_and_clipped_boxes) {
  // Weight entry 75 = (0, 0, 191, 63); mask row 2 = 5 95 254 95 5.
  struct Case {
    float x;
    vl_rect box;
    int32_t column;
    int expected;
  };
  const Case cases[] = {
      // left = 7.75, fx = 75: six columns 7..12.
      {10.25f, {7, 8, 13, 13}, 7, 254},   // 63 * 5 = 315: 255 - 1.24 + 0.5
      {10.25f, {7, 8, 13, 13}, 8, 228},   // 191 * 5 + 63 * 95 = 6940: 255 - 27.22 + 0.5
      {10.25f, {7, 8, 13, 13}, 9, 121},   // 191 * 95 + 63 * 254 = 34147: 255 - 133.91 + 0.5
      {10.25f, {7, 8, 13, 13}, 10, 41},   // 191 * 254 + 63 * 95 = 54499: 255 - 213.72 + 0.5
      {10.25f, {7, 8, 13, 13}, 12, 251},  // 191 * 5 = 955: 255 - 3.75 + 0.5
      // left = -2.25, floor -3, fx = 75; the box is cut at column 0, which
      // is mask column 3 of the unclipped box: 191 * 254 + 63 * 95 = 54499.
      {0.25f, {0, 8, 3, 13}, 0, 41},
  };
  for (const Case& c : cases) {
    Pad pad(30, 30, 5);
    ASSERT_TRUE(pad.stroke->Prepare());
    pad.stroke->CompositeDab(Dab(c.x, 10.5f, 3.0f));
    ASSERT_EQ(pad.listener.rects.size(), 1u);
    EXPECT_EQ(pad.listener.rects[0], c.box) << c.x;
    EXPECT_EQ(CoverageAt(pad, c.column, 10), c.expected) << c.x << " column " << c.column;
  }
}

TEST_F(ink_composite_test, half_opacity_dabs_accumulate_within_a_sample) {
  Pad pad(30, 30, 5);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->CompositeDab(Dab(10.5f, 10.5f, 5.0f, 0.5f));
  EXPECT_EQ(CoverageAt(pad, 10, 10), 128);
  pad.stroke->CompositeDab(Dab(10.5f, 10.5f, 5.0f, 0.5f));
  EXPECT_EQ(CoverageAt(pad, 10, 10), 64);
  // Transparent backup: the colour with alpha (255 - 64) * 255 / 255.
  EXPECT_EQ(pad.Pixel(10, 10), 0xBF000000u);
  // A dab of opacity 0 changes and reports nothing.
  pad.listener.rects.clear();
  pad.stroke->CompositeDab(Dab(20.5f, 20.5f, 5.0f, 0.0f));
  EXPECT_TRUE(pad.listener.rects.empty());
  EXPECT_EQ(CoverageAt(pad, 20, 20), 255);
}

TEST_F(ink_composite_test, pen_over_opaque_white) {
  Pad pad(30, 30, 5, kInkStrokePen, 0xFFFFFFFF);
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->CompositeDab(Dab(10.5f, 10.5f, 5.0f));
  EXPECT_EQ(pad.Pixel(10, 10), 0xFF000000u);  // a = 255 over alpha 255
  ASSERT_TRUE(pad.stroke->Prepare());
  pad.stroke->CompositeDab(Dab(20.5f, 20.5f, 3.0f));
  // Mask 95: a = 95, Ao = 255 + 95 - 95 = 255, t = 95, channel =
  // (95 * 0 + 255 * 160) / 255 = 160.
  EXPECT_EQ(pad.Pixel(19, 20), 0xFFA0A0A0u);
  // Ink of the earlier sample stays: the backup was refreshed in between.
  EXPECT_EQ(pad.Pixel(10, 10), 0xFF000000u);
}

TEST_F(ink_composite_test, eraser_clears_the_whole_clipped_box) {
  Pad pad(30, 30, 3, kInkStrokeEraser, 0xFF000000);  // brush 3 x 3 = 9
  ASSERT_TRUE(pad.stroke->Prepare());
  EXPECT_EQ(pad.stroke->state().argb, 0x00FFFFFFu);
  pad.stroke->CompositeDab(Dab(10.5f, 10.5f, 3.0f));
  for (int32_t y = 7; y <= 13; ++y)
    for (int32_t x = 7; x <= 13; ++x) {
      const bool inside = x >= 8 && x < 13 && y >= 8 && y < 13;
      EXPECT_EQ(pad.Pixel(x, y), inside ? 0x00FFFFFFu : 0xFF000000u) << x << "," << y;
    }
  // Cut at the target's corner.
  pad.stroke->CompositeDab(Dab(0.5f, 0.5f, 3.0f));
  EXPECT_EQ(pad.listener.rects.back(), vl_rect(0, 0, 3, 3));
  EXPECT_EQ(pad.Pixel(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(pad.Pixel(3, 0), 0xFF000000u);
}

TEST_F(ink_composite_test, colour_records_pack_to_argb) {
  EXPECT_EQ(CRF_InkColorToArgb(CRF_InkColor::Rgb(0, 0, 0, 1)), 0xFF000000u);
  EXPECT_EQ(CRF_InkColorToArgb(CRF_InkColor::Rgb(1, 1, 1, 0)), 0x00FFFFFFu);
  EXPECT_EQ(CRF_InkColorToArgb(CRF_InkColor::Rgb(0.5f, 0.2f, 0.0f, 1)), 0xFF803300u);  // 128, 51.5 -> 51
  CRF_InkColor no_alpha = CRF_InkColor::Rgb(0, 0, 1, 0);
  no_alpha.count = 3;
  EXPECT_EQ(CRF_InkColorToArgb(no_alpha), 0xFF0000FFu);
}

}  // namespace
