// The image painter: choice of path from the matrix, clipping, opacity of
// masks, and progressive drawing through the driver.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics/tests/device_test_support.h"
#include "engine/graphics/vl_image_painter.h"
#include "engine/graphics/vl_image_transformer.h"
#include "tests/support/vl_engine_fixture.h"

using namespace dev_test;

namespace {

class image_painter_test : public vl_engine_test {
 protected:
  // 4 x 2: top row red, bottom row blue; column 0 of the top row green.
  gfx_test::dib_ptr source() {
    // Colours are given as ARGB words, so 0xFFFF0000 is opaque red. The lone green corner lets a
    // test tell flips and turns apart.
    auto s = gfx_test::make_dib(4, 2, VL_DIB_RGB);
    for (int32_t x = 0; x < 4; ++x) {
      s->set_pixel(x, 0, 0xFFFF0000);
      s->set_pixel(x, 1, 0xFF0000FF);
    }
    s->set_pixel(0, 0, 0xFF00FF00);
    return s;
  }
  // Passes no pause and counts the calls that asked for more. The cap of 1000 turns a painter that
  // never finishes into an ending test instead of a hang.
  int run(vl_image_painter& painter) {
    int rounds = 0;
    while (painter.continue_render(nullptr) && rounds < 1000) ++rounds;
    return rounds;
  }
};

TEST_F(image_painter_test, upright_and_mirrored_axis_aligned_images) {
  auto src = source();
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    auto dest = gfx_test::make_dib(20, 20, VL_DIB_RGB);
    dest->clear(0xFFFFFFFF);
    // Both matrices cover x 2 to 10 and y 3 to 7. With d = -4 and f = 7 the image's top edge (y =
    // 1 in the unit square) lands at 7 - 4 = 3; with d = 4 and f = 3 it lands at 7, so the green
    // corner moves from row 3 to row 6.
    const vl_matrix m = mirrored ? vl_matrix(8, 0, 0, 4, 2, 3) : vl_matrix(8, 0, 0, -4, 2, 7);
    vl_image_painter painter;
    const bool more =
        painter.start(dest.get(), nullptr, src.get(), 255, 0, m, VL_STRETCH_QUICK, 0, 0, nullptr);
    EXPECT_EQ(painter.status, 1);
    EXPECT_EQ(painter.dest_rect, vl_rect(2, 3, 10, 7));
    if (more) run(painter);
    EXPECT_EQ(rgb_at(*dest, 2, mirrored ? 6 : 3), 0x00FF00u);
    EXPECT_EQ(rgb_at(*dest, 9, mirrored ? 6 : 3), 0xFF0000u);
    EXPECT_EQ(rgb_at(*dest, 9, mirrored ? 3 : 6), 0x0000FFu);
    // The right and bottom edges of the rectangle are exclusive, so column 10 must stay white, as
    // must row 2 just above it.
    EXPECT_EQ(rgb_at(*dest, 10, 5), 0xFFFFFFu);
    EXPECT_EQ(rgb_at(*dest, 5, 2), 0xFFFFFFu);
  }
}

TEST_F(image_painter_test, quarter_turn_stretches_with_exchanged_axes) {
  auto src = source();
  auto dest = gfx_test::make_dib(20, 20, VL_DIB_RGB);
  dest->clear(0xFFFFFFFF);
  // Image x runs down the page, image y to the left.
  const vl_matrix m(0, 8, -4, 0, 10, 2);
  vl_image_painter painter;
  // Small images are stretched at once inside start.
  const bool more = painter.start(dest.get(), nullptr, src.get(), 255, 0, m, VL_STRETCH_QUICK, 0, 0, nullptr);
  EXPECT_EQ(painter.transformer, nullptr);
  EXPECT_EQ(painter.dest_rect, vl_rect(6, 2, 10, 10));
  if (more) run(painter);
  // Every pixel of the rectangle comes from the image; image column 0 is at the top.
  for (int32_t y = 2; y < 10; ++y)
    for (int32_t x = 6; x < 10; ++x) EXPECT_NE(rgb_at(*dest, x, y), 0xFFFFFFu) << x << "," << y;
  // Four image columns share 8 rows, 2 rows each, so column 0 with its green pixel falls on rows 2
  // and 3. Only its presence is checked, not on which side it lies.
  int green = 0;
  for (int32_t y = 2; y < 4; ++y)
    for (int32_t x = 6; x < 10; ++x) green += rgb_at(*dest, x, y) == 0x00FF00u;
  EXPECT_GT(green, 0);
  EXPECT_EQ(rgb_at(*dest, 7, 9) == 0x00FF00u, false);
}

TEST_F(image_painter_test, general_matrix_draws_only_at_the_end) {
  auto src = source();
  auto dest = gfx_test::make_dib(40, 40, VL_DIB_RGB);
  dest->clear(0xFFFFFFFF);
  // An eighth of a turn (0.785398 is about pi / 4) gives sides of length 10 that no axis-aligned
  // stretch can produce.
  const float c = 10 * std::cos(0.785398f), s = 10 * std::sin(0.785398f);
  const vl_matrix m(c, s, -s, c, 20, 10);
  vl_image_painter painter;
  auto before = snapshot(*dest);
  ASSERT_TRUE(painter.start(dest.get(), nullptr, src.get(), 255, 0, m, 0, 0, 0, nullptr));
  EXPECT_EQ(painter.status, 2);
  // Starting must leave the target alone, and so must each call that still reports more work; the
  // pixels appear only with the call that returns false.
  EXPECT_EQ(snapshot(*dest), before);
  gfx_test::always_pause pause;
  while (painter.continue_render(&pause)) EXPECT_EQ(snapshot(*dest), before);
  EXPECT_NE(snapshot(*dest), before);
  // The image centre maps to about (20, 17), so this pixel lies well inside the turned square.
  EXPECT_NE(rgb_at(*dest, 20, 16), 0xFFFFFFu);
  EXPECT_FALSE(painter.continue_render(nullptr));
}

TEST_F(image_painter_test, image_outside_the_clip_draws_nothing) {
  auto src = source();
  auto dest = gfx_test::make_dib(20, 20, VL_DIB_RGB);
  vl_clip_region clip;
  clip.box = vl_rect(0, 0, 5, 5);
  auto before = snapshot(*dest);
  // The first image covers 10 to 14 on both axes, the second x 9 to 15 and y 10 to 16. Both miss
  // the 5 x 5 clip, one with an upright matrix and one with a turned one.
  for (const vl_matrix& m : {vl_matrix(4, 0, 0, -4, 10, 14), vl_matrix(3, 3, -3, 3, 12, 10)}) {
    vl_image_painter painter;
    EXPECT_FALSE(painter.start(dest.get(), &clip, src.get(), 255, 0, m, 0, 0, 0, nullptr));
  }
  EXPECT_EQ(snapshot(*dest), before);
}

TEST_F(image_painter_test, mask_opacity_folds_bitmap_alpha) {
  auto mask = gfx_test::make_dib(6, 6, VL_DIB_8BPP_MASK);
  // Full mask coverage leaves the bitmap alpha of 128 as the only source of transparency.
  std::memset(mask->buffer, 0xFF, static_cast<size_t>(mask->pitch) * 6);
  const float c = 12 * std::cos(0.5f), s = 12 * std::sin(0.5f);
  for (const vl_matrix& m : {vl_matrix(12, 0, 0, -12, 4, 16), vl_matrix(c, s, -s, c, 20, 4)}) {
    auto dest = gfx_test::make_dib(40, 40, VL_DIB_RGB);
    dest->clear(0xFFFFFFFF);
    vl_image_painter painter;
    if (painter.start(dest.get(), nullptr, mask.get(), 128, 0xFF000000, m, 0, 0, 0, nullptr)) run(painter);
    float x = 0.5f, y = 0.5f;
    m.transform_point(x, y);
    // Black at alpha 128 over white leaves 255 * (255 - 128) / 255 = 127; the tolerance of 2
    // allows for rounding along the two routes.
    EXPECT_NEAR(byte_at(*dest, static_cast<int32_t>(x), static_cast<int32_t>(y)), 127, 2);
  }
}

TEST_F(image_painter_test, driver_start_continue_cancel) {
  auto src = source();
  vl_render_device device;
  make_device(device, 30, 30, VL_DIB_RGB);
  const float c = 8 * std::cos(0.6f), s = 8 * std::sin(0.6f);
  const vl_matrix m(c, s, -s, c, 15, 5);
  void* handle = nullptr;
  EXPECT_TRUE(device.start_dibits(src.get(), 255, 0, &m, 0, handle));
  ASSERT_NE(handle, nullptr);
  int rounds = 0;
  gfx_test::always_pause pause;
  while (device.continue_dibits(handle, &pause) && rounds < 10000) ++rounds;
  EXPECT_LT(rounds, 10000);
  // The driver frees the painter only here, so a handle must be cancelled even after drawing has
  // finished.
  device.cancel_dibits(handle);
  EXPECT_NE(rgb_at(*device.target, 15, 10), 0xFFFFFFu);

  // A target without pixels: nothing to do, and loops end.
  vl_dib empty;
  empty.width = 10;
  empty.height = 10;
  empty.bpp = 24;
  vl_render_device blind;
  ASSERT_TRUE(blind.attach(&empty, 0, 0, nullptr, false));
  // The handle starts as a pointer that is not a painter. The driver has to leave it unchanged in
  // start and must not cast it in continue, which the next checks prove.
  void* untouched = &empty;
  EXPECT_TRUE(blind.start_dibits(src.get(), 255, 0, &m, 0, untouched));
  EXPECT_EQ(untouched, &empty);
  EXPECT_FALSE(blind.continue_dibits(untouched, nullptr));
  vl_path_data box;
  rect_path(box, 1, 1, 5, 5);
  EXPECT_TRUE(blind.draw_path(&box, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING));
  EXPECT_TRUE(blind.fill_rect(vl_rect(0, 0, 4, 4), 0xFF000000));
}

}  // namespace
