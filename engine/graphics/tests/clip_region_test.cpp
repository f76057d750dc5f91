// Clip regions of the anti-aliased driver: rectangle shortcut, rasterised
// masks and their products, empty clips, save and restore, failing masks.
#include <gtest/gtest.h>

#include "engine/graphics/tests/device_test_support.h"
#include "engine/graphics/vl_clip_rgn.h"
#include "tests/support/vl_engine_fixture.h"

using namespace dev_test;

namespace {

class clip_test : public vl_engine_test {};

// A circle-ish octagon: rasterised (not a rectangle).
void octagon(vl_path_data& path, float cx, float cy, float r) {
  const float k = r * 0.4142f;
  fill_path(path, {{cx - k, cy - r, VL_PT_MOVETO},
                   {cx + k, cy - r, VL_PT_LINETO},
                   {cx + r, cy - k, VL_PT_LINETO},
                   {cx + r, cy + k, VL_PT_LINETO},
                   {cx + k, cy + r, VL_PT_LINETO},
                   {cx - k, cy + r, VL_PT_LINETO},
                   {cx - r, cy + k, VL_PT_LINETO},
                   {cx - r, cy - k, VL_PT_LINETO | VL_PT_CLOSE}});
}

TEST_F(clip_test, rectangle_clip_covers_whole_pixels_without_a_mask) {
  vl_render_device device;
  make_device(device, 40, 40, VL_DIB_RGB);
  vl_path_data r;
  rect_path(r, 10.2f, 10.2f, 20.7f, 20.7f);
  EXPECT_TRUE(device.set_clip_path_fill(&r, nullptr, VL_FILL_WINDING));
  EXPECT_EQ(device.clip_box, vl_rect(10, 10, 21, 21));
  auto* agg = static_cast<vl_agg_driver*>(device.driver);
  EXPECT_EQ(agg->clip_region()->kind, VL_CLIP_RECT);
  EXPECT_TRUE(device.fill_rect(vl_rect(0, 0, 40, 40), 0xFF000000));
  EXPECT_EQ(changed_columns(*device.target, 15), range(10, 21));
  EXPECT_EQ(changed_rows(*device.target, 15), range(10, 21));
}

TEST_F(clip_test, two_rasterised_clips_multiply_their_coverage) {
  vl_render_device device;
  make_device(device, 40, 40, VL_DIB_RGB);
  vl_path_data a, b;
  octagon(a, 18.3f, 18.3f, 10.6f);
  octagon(b, 24.7f, 22.1f, 9.3f);
  auto* agg = static_cast<vl_agg_driver*>(device.driver);
  ASSERT_TRUE(device.set_clip_path_fill(&a, nullptr, VL_FILL_WINDING));
  vl_clip_region first;
  vl_clip_region_assign(first, *agg->clip_region());
  ASSERT_EQ(first.kind, VL_CLIP_MASK);
  EXPECT_EQ(first.mask.ref_count(), 2);  // shared, not copied
  ASSERT_TRUE(device.set_clip_path_fill(&b, nullptr, VL_FILL_ALTERNATE));
  // The second coverage alone, on a fresh driver.
  vl_render_device solo;
  make_device(solo, 40, 40, VL_DIB_RGB);
  ASSERT_TRUE(solo.set_clip_path_fill(&b, nullptr, VL_FILL_ALTERNATE));
  const vl_clip_region& both = *agg->clip_region();
  const vl_clip_region& second = *static_cast<vl_agg_driver*>(solo.driver)->clip_region();
  int partial = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const int32_t m1 = vl_clip_region_coverage(first, x, y), m2 = vl_clip_region_coverage(second, x, y);
      ASSERT_EQ(vl_clip_region_coverage(both, x, y), m1 * m2 / 255) << x << "," << y;
      if (m1 * m2 / 255 != 0 && m1 * m2 / 255 != 255) ++partial;
    }
  EXPECT_GT(partial, 0);
  // Drawing is scaled by the coverage.
  EXPECT_TRUE(device.fill_rect(vl_rect(0, 0, 40, 40), 0xFF000000));
  EXPECT_EQ(byte_at(*device.target, 21, 20), 255 - vl_clip_region_coverage(both, 21, 20));
  EXPECT_EQ(byte_at(*device.target, 2, 2), 255);
}

TEST_F(clip_test, winding_clip_keeps_its_rule_with_other_flag_bits) {
  // Two overlapping squares of the same direction: the overlap is inside by
  // the winding rule and a hole by the even-odd rule.
  vl_path_data two;
  fill_path(two, {{5, 5, VL_PT_MOVETO},
                  {25, 5, VL_PT_LINETO},
                  {25, 25, VL_PT_LINETO},
                  {5, 25, VL_PT_LINETO | VL_PT_CLOSE},
                  {15, 15, VL_PT_MOVETO},
                  {35, 15, VL_PT_LINETO},
                  {35, 35, VL_PT_LINETO},
                  {15, 35, VL_PT_LINETO | VL_PT_CLOSE}});
  struct row {
    int32_t mode;
    bool overlap_visible;
  };
  for (const row& r : {row{VL_FILL_WINDING, true}, row{VL_FILL_WINDING | VL_FILL_FULL_COVER, true},
                       row{VL_FILL_ALTERNATE, false}}) {
    SCOPED_TRACE(r.mode);
    vl_render_device device;
    make_device(device, 40, 40, VL_DIB_RGB);
    ASSERT_TRUE(device.set_clip_path_fill(&two, nullptr, r.mode));
    EXPECT_TRUE(device.fill_rect(vl_rect(0, 0, 40, 40), 0xFF000000));
    EXPECT_EQ(byte_at(*device.target, 20, 20) == 0, r.overlap_visible);
    EXPECT_EQ(byte_at(*device.target, 10, 10), 0);
  }
}

TEST_F(clip_test, disjoint_and_zero_clips_hide_everything) {
  vl_path_data far, near;
  octagon(far, 100, 100, 5);
  rect_path(near, 0, 0, 30, 30);
  {
    vl_render_device device;
    make_device(device, 30, 30, VL_DIB_RGB);
    EXPECT_TRUE(device.set_clip_path_fill(&far, nullptr, VL_FILL_WINDING));
    EXPECT_TRUE(device.clip_box.is_empty());
    auto before = snapshot(*device.target);
    EXPECT_TRUE(device.draw_path(&near, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING | VL_FILL_RECT_AA));
    EXPECT_TRUE(device.fill_rect(vl_rect(0, 0, 30, 30), 0xFF000000));
    EXPECT_EQ(snapshot(*device.target), before);
  }
  vl_render_device device;
  make_device(device, 30, 30, VL_DIB_RGB);
  EXPECT_TRUE(device.set_clip_rect(vl_rect(0, 0, 0, 0)));
  auto before = snapshot(*device.target);
  EXPECT_TRUE(device.draw_path(&near, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING | VL_FILL_RECT_AA));
  EXPECT_TRUE(device.set_pixel(3, 3, 0xFF000000));
  EXPECT_EQ(snapshot(*device.target), before);
}

TEST_F(clip_test, save_and_restore_nest) {
  vl_render_device device;
  make_device(device, 40, 40, VL_DIB_RGB);
  device.restore_state(false);  // empty stack: nothing
  EXPECT_EQ(device.clip_box, vl_rect(0, 0, 40, 40));
  ASSERT_TRUE(device.set_clip_rect(vl_rect(5, 5, 30, 30)));
  device.save_state();
  vl_path_data oct;
  octagon(oct, 20, 20, 6);
  ASSERT_TRUE(device.set_clip_path_fill(&oct, nullptr, VL_FILL_WINDING));
  EXPECT_NE(device.clip_box, vl_rect(5, 5, 30, 30));
  device.restore_state(true);
  EXPECT_EQ(device.clip_box, vl_rect(5, 5, 30, 30));
  ASSERT_TRUE(device.set_clip_rect(vl_rect(0, 0, 8, 8)));
  device.restore_state(true);
  EXPECT_EQ(device.clip_box, vl_rect(5, 5, 30, 30));
  auto* agg = static_cast<vl_agg_driver*>(device.driver);
  EXPECT_EQ(agg->saved_count(), 1);
  device.restore_state(false);
  EXPECT_EQ(agg->saved_count(), 0);
  EXPECT_EQ(device.clip_box, vl_rect(5, 5, 30, 30));
  device.restore_state(false);
  EXPECT_EQ(device.clip_box, vl_rect(5, 5, 30, 30));
}

TEST_F(clip_test, stroke_clip_and_mask_crops) {
  vl_render_device device;
  make_device(device, 40, 40, VL_DIB_RGB);
  vl_path_data line;
  line_path(line, 5, 20.5f, 35, 20.5f);
  pdf_graphic_state_data gs;
  gs.line_width = 3;
  ASSERT_TRUE(device.set_clip_path_stroke(&line, nullptr, &gs));
  EXPECT_EQ(device.clip_box.top, 19);
  // A rectangle clip on a mask region crops the mask.
  ASSERT_TRUE(device.set_clip_rect(vl_rect(10, 0, 20, 40)));
  EXPECT_EQ(device.clip_box.left, 10);
  EXPECT_EQ(device.clip_box.right, 20);
  const vl_clip_region& region = *static_cast<vl_agg_driver*>(device.driver)->clip_region();
  ASSERT_EQ(region.kind, VL_CLIP_MASK);
  EXPECT_EQ(region.mask->width, 10);
  for (int32_t y = 17; y < 25; ++y)
    EXPECT_EQ(vl_clip_region_coverage(region, 15, y), y >= 19 && y < 22 ? 255 : 0) << y;
  EXPECT_EQ(vl_clip_region_coverage(region, 9, 20), 0);
}

class clip_memory_test : public vl_counted_engine_test {};

TEST_F(clip_memory_test, a_mask_that_cannot_be_made_empties_the_clip) {
  vl_path_data oct;
  octagon(oct, 20, 20, 8);
  for (long k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    vl_render_device device;
    make_device(device, 40, 40, VL_DIB_RGB);
    device.save_state();  // the clip is first made inside the clip call
    device.restore_state(true);
    memory->fail_after = memory->allocations + k;
    const bool ok = device.set_clip_path_fill(&oct, nullptr, VL_FILL_WINDING);
    memory->fail_after = -1;
    if (ok) continue;  // the failing allocation was not the clip's
    EXPECT_TRUE(device.clip_box.is_empty());
    auto before = snapshot(*device.target);
    EXPECT_TRUE(device.fill_rect(vl_rect(0, 0, 40, 40), 0xFF000000));
    vl_path_data all;
    rect_path(all, 0, 0, 40, 40);
    EXPECT_TRUE(device.draw_path(&all, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING | VL_FILL_RECT_AA));
    EXPECT_EQ(snapshot(*device.target), before);
  }
}

}  // namespace
