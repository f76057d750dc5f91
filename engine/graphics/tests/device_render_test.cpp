// The render device: driver installation, caps, rectangle snapping,
// hairlines, zero-area strokes, the knockout route and the bitmap fallbacks.
#include <gtest/gtest.h>

#include "engine/graphics/tests/device_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace dev_test;

namespace {

// Drives vl_render_device from outside and judges it mainly by the pixels left in its target. A
// typical test makes a device over a white bitmap, draws, then reads single pixels or compares
// whole snapshots from before and after. Fallback routes are forced by swapping in a
// limited_driver that wraps the same target, so the pixels still show the result and its counters
// tell which route ran. The last fixture makes allocations fail at chosen points and checks that
// the device ends up empty or unchanged and that the block count returns to its start.
class device_test : public vl_engine_test {};

TEST_F(device_test, caps_and_compatible_formats_follow_the_target) {
  struct row {
    int32_t format, caps, compatible;
  };
  // The compatible format is not always the target's own: 0x101 and 0x020 both give 0x018, and
  // 0x218 gives 0x220.
  const row rows[] = {{0x108, 0x1B5, 0x108}, {0x620, 0x3F1, 0x620}, {0x018, 0x1B1, 0x018},
                      {0x220, 0x1F1, 0x220}, {0x101, 0x1B3, 0x018}, {0x420, 0x3B1, 0x420},
                      {0x020, 0x1B1, 0x018}, {0x218, 0x1F1, 0x220}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.format);
    vl_render_device device;
    ASSERT_TRUE(device.create(8, 4, r.format, 0, nullptr));
    ASSERT_NE(device.driver, nullptr);
    EXPECT_EQ(device.driver->get_device_caps(VL_CAPS_RENDER_CAPS), r.caps);
    EXPECT_EQ(device.render_caps, r.caps);
    EXPECT_EQ(device.width, 8);
    EXPECT_EQ(device.height, 4);
    EXPECT_EQ(device.device_class, 1);
    EXPECT_EQ(device.clip_box, vl_rect(0, 0, 8, 4));
    vl_dib dib;
    ASSERT_TRUE(device.create_compatible_dib(&dib, 3, 2));
    EXPECT_EQ(dib.get_format(), r.compatible);
  }
}

TEST_F(device_test, failed_create_and_null_attach_leave_nothing) {
  vl_render_device device;
  // At several bytes a pixel, a row this wide has a byte count beyond the int32_t range, so create
  // must refuse it and leave both pointers null.
  EXPECT_FALSE(device.create(0x7FFFFFFF, 2, VL_DIB_ARGB, 0, nullptr));
  EXPECT_EQ(device.target, nullptr);
  EXPECT_EQ(device.driver, nullptr);
  vl_render_device other;
  EXPECT_FALSE(other.attach(nullptr, 0, 0, nullptr, false));
  EXPECT_EQ(other.driver, nullptr);
}

TEST_F(device_test, attach_draws_into_the_callers_bitmap) {
  auto dib = gfx_test::make_dib(10, 10, VL_DIB_RGB);
  {
    vl_render_device device;
    ASSERT_TRUE(device.attach(dib.get(), 0, 0, nullptr, false));
    EXPECT_FALSE(device.owns_target);
    EXPECT_TRUE(device.fill_rect(vl_rect(2, 2, 4, 4), 0xFFFFFFFF));
  }
  // The rectangle's right and bottom edges are exclusive: it paints pixels 2 and 3 each way, so
  // (3, 3) is white and (5, 5) keeps its zero.
  EXPECT_EQ(rgb_at(*dib, 3, 3), 0xFFFFFFu);  // still alive after the device
  EXPECT_EQ(rgb_at(*dib, 5, 5), 0u);
}

TEST_F(device_test, failed_create_keeps_an_attached_bitmap_with_the_caller) {
  auto dib = gfx_test::make_dib(6, 6, VL_DIB_RGB);
  {
    vl_render_device device;
    ASSERT_TRUE(device.attach(dib.get(), 0, 0, nullptr, false));
    // The failed create comes after a good attach, so it must leave the old target, its ownership
    // flag and a usable driver in place, which the fill below proves.
    EXPECT_FALSE(device.create(0x7FFFFFFF, 2, VL_DIB_ARGB, 0, nullptr));
    EXPECT_FALSE(device.owns_target);
    EXPECT_EQ(device.target, dib.get());
    EXPECT_TRUE(device.fill_rect(vl_rect(1, 1, 2, 2), 0xFFFFFFFF));
  }
  // The device must not have freed the caller's bitmap on the way out.
  EXPECT_EQ(rgb_at(*dib, 1, 1), 0xFFFFFFu);
}

TEST_F(device_test, rectangle_paths_snap_to_whole_pixels) {
  struct row {
    float x1, x2;
    int32_t mode;
    std::vector<int32_t> columns;
    bool exact;  // every touched pixel is full black
  };
  // Without VL_FILL_RECT_AA, 10.5 to 12.5 becomes two full columns rather than three partial ones,
  // and the 0.3 wide rectangle still gets one whole column. With the flag, columns 10 and 12 are
  // half covered, so they are touched but not black.
  const row rows[] = {{10.5f, 12.5f, VL_FILL_WINDING, {10, 11}, true},
                      {10.2f, 10.5f, VL_FILL_WINDING, {10}, true},
                      {10.0f, 13.0f, VL_FILL_ALTERNATE, {10, 11, 12}, true},
                      {10.5f, 12.5f, VL_FILL_WINDING | VL_FILL_RECT_AA, {10, 11, 12}, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.x1);
    vl_render_device device;
    make_device(device, 30, 30, VL_DIB_RGB);
    vl_path_data path;
    rect_path(path, r.x1, 5, r.x2, 15);
    EXPECT_TRUE(device.draw_path(&path, nullptr, nullptr, 0xFF000000, 0, r.mode));
    // Row 10 lies well inside the rectangle's rows 5 to 14, so only the horizontal snapping
    // decides which columns differ from white.
    EXPECT_EQ(changed_columns(*device.target, 10), r.columns);
    bool all_black = true;
    for (int32_t x : r.columns) all_black = all_black && rgb_at(*device.target, x, 10) == 0;
    EXPECT_EQ(all_black, r.exact);
    EXPECT_EQ(changed_rows(*device.target, r.columns[0]), range(5, 15));
  }
}

TEST_F(device_test, two_point_path_without_stroke_is_a_hairline) {
  vl_render_device device;
  make_device(device, 30, 30, VL_DIB_RGB);
  vl_path_data path;
  // y = 10.5 is the centre of row 10, so a one pixel line falls on that row alone.
  line_path(path, 2, 10.5f, 20, 10.5f);
  EXPECT_TRUE(device.draw_path(&path, nullptr, nullptr, 0xFFFF0000, 0, 0));
  EXPECT_EQ(rgb_at(*device.target, 10, 10), 0xFF0000u);
  EXPECT_EQ(changed_rows(*device.target, 10), std::vector<int32_t>{10});
  // Through a matrix: the mapped points are used.
  vl_matrix shift(1, 0, 0, 1, 0, 5);
  EXPECT_TRUE(device.draw_path(&path, &shift, nullptr, 0xFF0000FF, 0, VL_FILL_WINDING));
  // The matrix moves y from 10.5 to 15.5, hence row 15. The colour is read whole because
  // changed_rows looks at the first byte, blue, which is 0xFF in both this line and the white
  // background.
  EXPECT_EQ(rgb_at(*device.target, 10, 15), 0x0000FFu);
}

TEST_F(device_test, zero_area_parts_of_a_fill_stay_visible) {
  vl_path_data flat;  // out and back: no area
  fill_path(flat,
            {{5, 10.5f, VL_PT_MOVETO}, {25, 10.5f, VL_PT_LINETO}, {5, 10.5f, VL_PT_LINETO | VL_PT_CLOSE}});
  {
    vl_render_device device;
    make_device(device, 30, 30, VL_DIB_RGB);
    EXPECT_TRUE(device.draw_path(&flat, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING));
    EXPECT_EQ(rgb_at(*device.target, 15, 10), 0u);
  }
  {
    vl_render_device device;
    make_device(device, 30, 30, VL_DIB_RGB);
    auto before = snapshot(*device.target);
    // VL_FILL_STROKE in the mode turns off the extra hairline, so a path without area leaves the
    // bitmap as it was, and the call still succeeds.
    EXPECT_TRUE(device.draw_path(&flat, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING | VL_FILL_STROKE));
    EXPECT_EQ(snapshot(*device.target), before);
  }
  // A slanted one is thin: a quarter of the fill alpha.
  vl_path_data slant;
  fill_path(slant, {{5, 5, VL_PT_MOVETO}, {25, 25, VL_PT_LINETO}, {5, 5, VL_PT_LINETO | VL_PT_CLOSE}});
  vl_render_device device;
  make_device(device, 30, 30, VL_DIB_RGB);
  EXPECT_TRUE(device.draw_path(&slant, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING));
  int32_t darkest = 255;
  // Walks the diagonal the path runs along, keeping clear of both end points. A quarter of alpha
  // 255 is about 64, so the darkest black over white should not fall below 255 - 64 = 191.
  for (int32_t i = 6; i < 24; ++i) darkest = std::min<int32_t>(darkest, byte_at(*device.target, i, i));
  EXPECT_LT(darkest, 255);
  EXPECT_GE(darkest, 255 - 64);
}

TEST_F(device_test, translucent_stroke_over_its_fill_is_a_knockout_group) {
  vl_path_data path;
  rect_path(path, 20, 20, 60, 60);
  pdf_graphic_state_data gs;
  // A width of 6 centred on the edge x = 20 covers x from 17 to 23, so column 21 is stroke over
  // fill and column 18 is stroke alone.
  gs.line_width = 6;
  vl_render_device device;
  make_device(device, 80, 80, VL_DIB_RGB);
  EXPECT_TRUE(
      device.draw_path(&path, nullptr, &gs, 0xFFFF0000, 0x800000FF, VL_FILL_WINDING | VL_FILL_STROKE));
  // Inside the fill, under the stroke: blue at half over the white backdrop, not over red.
  const uint32_t under = rgb_at(*device.target, 21, 40);
  // Alpha 0x80 over white leaves 255 - 128 = 127 in red and green, while blue stays 255. Green is
  // the telling channel: blended over the red fill it would be 0.
  EXPECT_NEAR(static_cast<int>(under >> 16), 127, 2);
  EXPECT_NEAR(static_cast<int>(under >> 8 & 0xFF), 127, 2);
  EXPECT_EQ(under & 0xFF, 0xFFu);
  EXPECT_EQ(rgb_at(*device.target, 40, 40), 0xFF0000u);  // fill untouched by the stroke
  // Outside the fill the stroke is over the white backdrop too.
  EXPECT_EQ(rgb_at(*device.target, 18, 40), under);

  // A device that cannot read its pixels back refuses and draws nothing.
  vl_render_device limited;
  make_device(limited, 80, 80, VL_DIB_RGB);
  // The replacement wraps limited.target, which exists only once make_device has run, so this
  // order matters.
  limited.set_device_driver(vl_new<limited_driver>(limited.target, VL_RC_GET_BITS));
  auto before = snapshot(*limited.target);
  EXPECT_FALSE(
      limited.draw_path(&path, nullptr, &gs, 0xFFFF0000, 0x800000FF, VL_FILL_WINDING | VL_FILL_STROKE));
  EXPECT_EQ(snapshot(*limited.target), before);
}

TEST_F(device_test, fill_rect_falls_back_to_read_back_and_reports_failure) {
  vl_render_device device;
  make_device(device, 20, 20, VL_DIB_RGB);
  // The plain pointer is kept to read the call counters while the device is alive; the test does
  // not free the driver itself.
  auto* driver = vl_new<limited_driver>(device.target, 0);  // declines fill_rect
  device.set_device_driver(driver);
  EXPECT_TRUE(device.fill_rect(vl_rect(2, 2, 6, 6), 0xFF00FF00));
  EXPECT_EQ(rgb_at(*device.target, 3, 3), 0x00FF00u);
  // One write means that the area was read back, filled in a temporary bitmap and put on the
  // target in a single step.
  EXPECT_EQ(driver->set_dibits_calls, 1);

  vl_render_device blind;
  make_device(blind, 20, 20, VL_DIB_RGB);
  // With reading back refused as well, neither the direct fill nor the fallback is left, so the
  // call must return false.
  blind.set_device_driver(vl_new<limited_driver>(blind.target, VL_RC_GET_BITS));
  EXPECT_FALSE(blind.fill_rect(vl_rect(2, 2, 6, 6), 0xFF00FF00));
}

TEST_F(device_test, set_dibits_clips_and_blends_through_a_copy_when_the_driver_cannot) {
  auto src = gfx_test::make_dib(4, 4, VL_DIB_RGB);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) src->set_pixel(x, y, 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | 0x40);
  // Wholly outside the clip: nothing, and success.
  {
    vl_render_device device;
    // The backdrop is mid grey because multiplying over white gives back the source, which would
    // look the same as a plain copy.
    make_device(device, 20, 20, VL_DIB_RGB, 0x80);
    ASSERT_TRUE(device.set_clip_rect(vl_rect(0, 0, 5, 5)));
    auto before = snapshot(*device.target);
    EXPECT_TRUE(device.set_dibits(src.get(), 10, 10));
    EXPECT_EQ(snapshot(*device.target), before);
  }
  // Multiply: direct driver blending and the read-back route agree.
  vl_render_device direct;
  make_device(direct, 20, 20, VL_DIB_RGB, 0x80);
  EXPECT_TRUE(direct.set_dibits(src.get(), 3, 3, 1));
  vl_render_device fallback;
  make_device(fallback, 20, 20, VL_DIB_RGB, 0x80);
  // This driver refuses any blend mode other than 0, so the device has to read the backdrop, blend
  // in memory and write the result with mode 0.
  auto* driver = vl_new<limited_driver>(fallback.target, VL_RC_BLEND_MODE);
  fallback.set_device_driver(driver);
  EXPECT_TRUE(fallback.set_dibits(src.get(), 3, 3, 1));
  EXPECT_EQ(driver->get_dibits_calls, 1);
  EXPECT_EQ(snapshot(*fallback.target), snapshot(*direct.target));
  // Guards against both devices agreeing because neither drew: pixel (4, 4) receives source pixel
  // (1, 1), whose multiply result is darker than the grey.
  EXPECT_NE(rgb_at(*direct.target, 4, 4), 0x808080u);
}

TEST_F(device_test, stretch_dibits_at_own_size_equals_set_dibits_and_negative_sizes_draw_nothing) {
  auto src = gfx_test::make_dib(5, 3, VL_DIB_RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) src->set_pixel(x, y, 0xFF000000u | (x * 50) << 8 | y * 80);
  vl_render_device a, b;
  make_device(a, 12, 12, VL_DIB_RGB);
  make_device(b, 12, 12, VL_DIB_RGB);
  EXPECT_TRUE(a.set_dibits(src.get(), 2, 3));
  EXPECT_TRUE(b.stretch_dibits(src.get(), 2, 3, 5, 3));
  EXPECT_EQ(snapshot(*a.target), snapshot(*b.target));
  auto before = snapshot(*b.target);
  // A negative width or height counts as nothing to draw, not as a mirrored image or an error, so
  // the result is true.
  EXPECT_TRUE(b.stretch_dibits(src.get(), 8, 8, -5, 3));
  EXPECT_TRUE(b.stretch_dibits(src.get(), 8, 8, 5, -3));
  EXPECT_EQ(snapshot(*b.target), before);
  // A real stretch fills the destination rectangle.
  EXPECT_TRUE(b.stretch_dibits(src.get(), 0, 0, 10, 6));
  // 5 x 3 is exactly doubled to 10 x 6, so the last destination pixel (9, 5) comes from the last
  // source pixel (4, 2).
  EXPECT_EQ(rgb_at(*b.target, 9, 5), rgb_at(*src, 4, 2));
}

}  // namespace

namespace {

class device_memory_test : public vl_counted_engine_test {};

TEST_F(device_memory_test, failed_allocations_leave_no_target_and_nothing_leaks) {
  // Taken before any device exists, so every block a round allocates must be gone when its inner
  // scope closes.
  const long baseline = memory->live_blocks;
  for (long k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    {
      vl_render_device device;
      // Lets k more allocations succeed before they start to fail, which moves the failure to a
      // later step of create in each round.
      memory->fail_after = memory->allocations + k;
      const bool ok = device.create(16, 16, VL_DIB_ARGB, 0, nullptr);
      memory->fail_after = -1;
      // With a larger k create may get all it needs, so the null checks apply only to a round that
      // failed.
      if (!ok) {
        EXPECT_EQ(device.target, nullptr);
        EXPECT_EQ(device.driver, nullptr);
      }
      // Re-creating replaces the owned bitmap.
      EXPECT_TRUE(device.create(8, 8, VL_DIB_RGB, 0, nullptr));
      EXPECT_TRUE(device.create(4, 4, VL_DIB_RGB, 0, nullptr));
      EXPECT_EQ(device.width, 4);
    }
    EXPECT_EQ(memory->live_blocks, baseline);
  }
  // A knockout whose temporary bitmaps cannot be made reports false and leaves the pixels.
  vl_render_device device;
  ASSERT_TRUE(device.create(40, 40, VL_DIB_RGB, 0, nullptr));
  device.target->clear(0xFFFFFFFF);
  vl_path_data path;
  rect_path(path, 5, 5, 30, 30);
  pdf_graphic_state_data gs;
  gs.line_width = 4;
  auto before = snapshot(*device.target);
  // The path and the snapshot are made before failures are switched on, so draw_path is the only
  // call that meets them.
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(
      device.draw_path(&path, nullptr, &gs, 0xFFFF0000, 0x800000FF, VL_FILL_WINDING | VL_FILL_STROKE));
  memory->fail_after = -1;
  EXPECT_EQ(snapshot(*device.target), before);
}

}  // namespace
