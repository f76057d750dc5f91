// Tiling, shadows, selection handles and the 1-unit strokes, checked by
// pixels.
#include <gtest/gtest.h>

#include <memory>

#include "engine/graphics/vl_render_device.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/app/imaging/tests/imaging_test_support.h"

namespace {

using namespace imaging_test;

class draw_helpers_test : public engine_test {
 protected:
  // Made per canvas and dropped before the engine stops.
  std::unique_ptr<vl_dib> target_holder;
  std::unique_ptr<vl_render_device> device_holder;
  vl_render_device* device = nullptr;
  void Canvas(int32_t w, int32_t h) {
    device_holder.reset();
    target_holder = std::make_unique<vl_dib>();
    ASSERT_TRUE(target_holder->create(w, h, VL_DIB_ARGB));
    target_holder->clear(0xFFFFFFFF);
    device_holder = std::make_unique<vl_render_device>();
    device = device_holder.get();
    ASSERT_TRUE(device->attach(target_holder.get(), 0, 0, nullptr, false));
  }
  void TearDown() override {
    device_holder.reset();
    target_holder.reset();
    engine_test::TearDown();
  }
  uint32_t At(int32_t x, int32_t y) const { return target_holder->get_pixel(x, y); }
};

TEST_F(draw_helpers_test, device_colour_swaps_red_and_blue) {
  EXPECT_EQ(RF_DeviceColor(0x00000000), 0xFF000000u);
  EXPECT_EQ(RF_DeviceColor(0x000000FF), 0xFFFF0000u);
  EXPECT_EQ(RF_DeviceColor(0x00FF0000), 0xFF0000FFu);
  EXPECT_EQ(RF_DeviceColor(0x12345678), 0xFF785634u);
}

TEST_F(draw_helpers_test, tiles_repeat_from_the_origin) {
  vl_dib tile;
  ASSERT_TRUE(tile.create(30, 30, VL_DIB_ARGB));
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 30; ++x) tile.set_pixel(x, y, 0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8);
  vl_dib_holder tiled = RF_CreateTiledBitmap(100, 50, &tile);
  ASSERT_NE(tiled, nullptr);
  EXPECT_EQ(tiled->width, 100);
  EXPECT_EQ(tiled->height, 50);
  EXPECT_EQ(tiled->get_format(), VL_DIB_ARGB);
  // Copies start at x = 0, 30, 60, 90 and y = 0, 30; the last ones are cut.
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(tiled->get_pixel(x, y), tile.get_pixel(x % 30, y % 30)) << x << "," << y;
  EXPECT_EQ(RF_CreateTiledBitmap(0, 50, &tile), nullptr);
  EXPECT_EQ(RF_CreateTiledBitmap(100, -1, &tile), nullptr);
  EXPECT_EQ(RF_CreateTiledBitmap(100, 50, nullptr), nullptr);
}

TEST_F(draw_helpers_test, draw_bitmap_repeats_inside_its_box_only) {
  Canvas(60, 40);
  vl_dib tile;
  ASSERT_TRUE(tile.create(7, 5, VL_DIB_ARGB));
  tile.clear(0xFF0000FF);
  tile.set_pixel(0, 0, 0xFFFF0000);
  RF_DrawBitmap(device, 10, 10, 20, 12, 0, &tile);
  EXPECT_EQ(At(10, 10), 0xFFFF0000u);
  EXPECT_EQ(At(17, 15), 0xFFFF0000u);  // second column, second row
  EXPECT_EQ(At(29, 21), 0xFF0000FFu);
  EXPECT_EQ(At(30, 15), 0xFFFFFFFFu);  // clipped
  EXPECT_EQ(At(15, 22), 0xFFFFFFFFu);
  EXPECT_EQ(At(9, 10), 0xFFFFFFFFu);
  // The clip is restored: the whole device can be drawn again.
  EXPECT_EQ(device->clip_box, vl_rect(0, 0, 60, 40));
}

TEST_F(draw_helpers_test, shadows_follow_their_table) {
  struct Case {
    bool page;
    uint32_t colour;
    vl_rect right, below;
  };
  // Rectangle (10, 10, 40, 30).
  const Case cases[] = {
      {true, 0xFF000000u, {41, 13, 44, 32}, {13, 31, 44, 34}},
      {false, 0xFFCACACAu, {41, 12, 43, 31}, {12, 31, 43, 33}},
  };
  for (const Case& c : cases) {
    Canvas(60, 50);
    if (c.page)
      RF_DrawPageShadow(device, 10, 10, 40, 30);
    else
      RF_DrawThumbnailShadow(device, 10, 10, 40, 30);
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 60; ++x) {
        const bool inside = (x >= c.right.left && x < c.right.right && y >= c.right.top && y < c.right.bottom) ||
                            (x >= c.below.left && x < c.below.right && y >= c.below.top && y < c.below.bottom);
        ASSERT_EQ(At(x, y), inside ? c.colour : 0xFFFFFFFFu) << c.page << " " << x << "," << y;
      }
  }
}

TEST_F(draw_helpers_test, selection_handles_in_order) {
  std::vector<vl_rect> handles{vl_rect(1, 2, 3, 4)};
  RF_GetSelectionHandleRects(vl_rect(0, 0, 100, 50), handles);
  const std::vector<vl_rect> expected = {
      {1, 2, 3, 4},          {-6, -6, 6, 6},     {44, -6, 56, 6},   {94, -6, 106, 6},  {94, 19, 106, 31},
      {94, 44, 106, 56},     {44, 44, 56, 56},   {-6, 44, 6, 56},   {-6, 19, 6, 31},
  };
  EXPECT_EQ(handles, expected);
  handles.clear();
  RF_GetSelectionHandleRects(vl_rect(0, 0, 5, 3), handles);  // centres by integer division
  EXPECT_EQ(handles[1], vl_rect(-4, -6, 8, 6));
  EXPECT_EQ(handles[3], vl_rect(-1, -5, 11, 7));
}

TEST_F(draw_helpers_test, one_unit_strokes_and_fills) {
  Canvas(80, 60);
  // Half-pixel coordinates put the 1-unit line on one pixel row exactly.
  RF_DrawLine(device, {10.0f, 10.5f}, {40.0f, 10.5f}, 0x000000FF);
  EXPECT_EQ(At(10, 10), 0xFFFF0000u);
  EXPECT_EQ(At(39, 10), 0xFFFF0000u);
  EXPECT_EQ(At(40, 10), 0xFFFFFFFFu);  // butt cap: nothing beyond the end
  EXPECT_EQ(At(9, 10), 0xFFFFFFFFu);
  EXPECT_EQ(At(25, 9), 0xFFFFFFFFu);
  EXPECT_EQ(At(25, 11), 0xFFFFFFFFu);

  RF_DrawRectOutline(device, vl_rect(50, 20, 70, 40), 0x00FF0000);
  // The outline straddles the edges: half a unit on each side.
  EXPECT_NE(At(50, 30), 0xFFFFFFFFu);
  EXPECT_NE(At(60, 40), 0xFFFFFFFFu);
  EXPECT_EQ(At(60, 30), 0xFFFFFFFFu);  // hollow
  EXPECT_EQ(At(47, 30), 0xFFFFFFFFu);
  // Edge pixels are half covered (red 255 - 128); a miter join fills the
  // outer corner pixel's quarter square (red 255 - 64), a bevel would
  // leave only an eighth.
  EXPECT_NEAR(static_cast<int>(At(49, 30) >> 16 & 0xFF), 127, 4);
  EXPECT_NEAR(static_cast<int>(At(49, 19) >> 16 & 0xFF), 191, 4);
  EXPECT_EQ(At(49, 19) & 0xFF, 0xFFu);

  Canvas(80, 60);
  RF_DrawEllipse(device, vl_rect(10, 10, 50, 30), 0x0000FF00, true);
  EXPECT_EQ(At(30, 20), 0xFF00FF00u);  // centre filled
  EXPECT_EQ(At(12, 12), 0xFFFFFFFFu);  // corner of the box outside the ellipse
  EXPECT_EQ(At(55, 20), 0xFFFFFFFFu);
  Canvas(80, 60);
  RF_DrawEllipse(device, vl_rect(10, 10, 50, 30), 0x0000FF00, false);
  EXPECT_EQ(At(30, 20), 0xFFFFFFFFu);  // stroked only
  EXPECT_NE(At(30, 10), 0xFFFFFFFFu);  // top of the ellipse
  EXPECT_NE(At(10, 20), 0xFFFFFFFFu);  // left end
  EXPECT_EQ(At(30, 13), 0xFFFFFFFFu);
}

}  // namespace
