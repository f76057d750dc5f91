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
  // 0.4142 is about the tangent of 22.5 degrees, which makes all eight sides equal: the flat ones
  // measure 2 * k, about 0.83 * r, and so do the slanted ones. The shape reaches exactly r from
  // the centre to the left, right, top and bottom.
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

// The edges are moved outwards to whole pixels: 10.2 goes down to 10 and 20.7 goes up to 21. The
// region stays a plain rectangle, so the later fill changes columns and rows 10 to 20 with no
// partial edge from the clip.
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

// Captures the first clip's coverage, adds a second clip, and builds the second one alone on
// another device. Each pixel of the combined region must then equal the product of the two single
// coverages.
TEST_F(clip_test, two_rasterised_clips_multiply_their_coverage) {
  vl_render_device device;
  make_device(device, 40, 40, VL_DIB_RGB);
  vl_path_data a, b;
  octagon(a, 18.3f, 18.3f, 10.6f);
  octagon(b, 24.7f, 22.1f, 9.3f);
  auto* agg = static_cast<vl_agg_driver*>(device.driver);
  ASSERT_TRUE(device.set_clip_path_fill(&a, nullptr, VL_FILL_WINDING));
  vl_clip_region first;
  // Taken before the second clip is set, because the driver's own region is about to change. The
  // assigned region shares the mask, so the second clip must put its product elsewhere; writing
  // into the shared mask would spoil the values compared below.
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
      // Exact to the unit, with the division truncating: two coverages of 128 give 16384 / 255 =
      // 64.
      ASSERT_EQ(vl_clip_region_coverage(both, x, y), m1 * m2 / 255) << x << "," << y;
      if (m1 * m2 / 255 != 0 && m1 * m2 / 255 != 255) ++partial;
    }
  // The product rule holds trivially where both coverages are 0 or 255. At least one value in
  // between is needed for the comparison to mean something.
  EXPECT_GT(partial, 0);
  // Drawing is scaled by the coverage.
  EXPECT_TRUE(device.fill_rect(vl_rect(0, 0, 40, 40), 0xFF000000));
  // Black over white with coverage c leaves 255 - c, so the pixel shows the clip's coverage
  // directly.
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
  // The middle row adds an unrelated flag to the winding rule. Code that compared the whole mode
  // word with the winding value, instead of looking at its rule bits, would take that row for
  // even-odd and open a hole.
  for (const row& r : {row{VL_FILL_WINDING, true}, row{VL_FILL_WINDING | VL_FILL_FULL_COVER, true},
                       row{VL_FILL_ALTERNATE, false}}) {
    SCOPED_TRACE(r.mode);
    vl_render_device device;
    make_device(device, 40, 40, VL_DIB_RGB);
    ASSERT_TRUE(device.set_clip_path_fill(&two, nullptr, r.mode));
    EXPECT_TRUE(device.fill_rect(vl_rect(0, 0, 40, 40), 0xFF000000));
    // Pixel (20, 20) lies in both squares and depends on the rule. Pixel (10, 10) lies in the
    // first square alone, so it must be painted under either rule, which proves that the clip did
    // not simply hide everything.
    EXPECT_EQ(byte_at(*device.target, 20, 20) == 0, r.overlap_visible);
    EXPECT_EQ(byte_at(*device.target, 10, 10), 0);
  }
}

// Clipping everything away is a valid result, not an error. Setting such a clip returns true, and
// so does each drawing call under it, while the bitmap stays the same.
TEST_F(clip_test, disjoint_and_zero_clips_hide_everything) {
  vl_path_data far, near;
  // The octagon spans 95 to 105 in both directions, entirely outside the 30 by 30 device.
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
  // The single pixel call must respect the empty clip as well, not just paths and rectangles.
  EXPECT_TRUE(device.set_pixel(3, 3, 0xFF000000));
  EXPECT_EQ(snapshot(*device.target), before);
}

// Passing true to restore_state brings the saved clip back and keeps the entry for another
// restore. Passing false brings it back and removes the entry. On an empty stack the call leaves
// the current clip alone.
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
  // Without this the restore below could pass without doing anything: the octagon reaches from 14
  // to 26, so the box must have shrunk.
  EXPECT_NE(device.clip_box, vl_rect(5, 5, 30, 30));
  device.restore_state(true);
  EXPECT_EQ(device.clip_box, vl_rect(5, 5, 30, 30));
  ASSERT_TRUE(device.set_clip_rect(vl_rect(0, 0, 8, 8)));
  // A second restore from the same entry. The clip had been cut to 5..8 in between, so the entry
  // itself must not have been altered by clips set after the first restore.
  device.restore_state(true);
  EXPECT_EQ(device.clip_box, vl_rect(5, 5, 30, 30));
  auto* agg = static_cast<vl_agg_driver*>(device.driver);
  EXPECT_EQ(agg->saved_count(), 1);
  device.restore_state(false);
  EXPECT_EQ(agg->saved_count(), 0);
  EXPECT_EQ(device.clip_box, vl_rect(5, 5, 30, 30));
  // The stack is empty again, so this must not fall back to the full device.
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
  // A width of 3 around y = 20.5 covers 19 to 22, that is rows 19, 20 and 21.
  EXPECT_EQ(device.clip_box.top, 19);
  // A rectangle clip on a mask region crops the mask.
  ASSERT_TRUE(device.set_clip_rect(vl_rect(10, 0, 20, 40)));
  EXPECT_EQ(device.clip_box.left, 10);
  EXPECT_EQ(device.clip_box.right, 20);
  const vl_clip_region& region = *static_cast<vl_agg_driver*>(device.driver)->clip_region();
  ASSERT_EQ(region.kind, VL_CLIP_MASK);
  // The mask is reduced to the ten columns 10 to 19 that are left, not merely hidden behind a
  // smaller box.
  EXPECT_EQ(region.mask->width, 10);
  for (int32_t y = 17; y < 25; ++y)
    EXPECT_EQ(vl_clip_region_coverage(region, 15, y), y >= 19 && y < 22 ? 255 : 0) << y;
  // Coverage is asked for in device coordinates. Column 9 had ink before the crop and is now one
  // step left of the mask, so it has to read as 0.
  EXPECT_EQ(vl_clip_region_coverage(region, 9, 20), 0);
}

class clip_memory_test : public vl_counted_engine_test {};

// Makes one allocation fail at four successive points around the clip call. A clip that cannot be
// built must hide everything; keeping the old, wider clip would let later drawing show where it
// should have been cut off.
TEST_F(clip_memory_test, a_mask_that_cannot_be_made_empties_the_clip) {
  vl_path_data oct;
  octagon(oct, 20, 20, 8);
  for (long k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    vl_render_device device;
    make_device(device, 40, 40, VL_DIB_RGB);
    device.save_state();  // the clip is first made inside the clip call
    device.restore_state(true);
    // The limit is set relative to the allocations already counted, so that making the device does
    // not use it up.
    memory->fail_after = memory->allocations + k;
    const bool ok = device.set_clip_path_fill(&oct, nullptr, VL_FILL_WINDING);
    // Failures are switched off before the checks, so an unchanged bitmap comes from the empty
    // clip and not from a drawing call that ran out of memory.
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

namespace {

// Paths (filled through the rasteriser, stroked, and a rectangle fill)
// under a rectangle clip: ink on every row and column of the clip and on
// none outside it, the row just below the clip included.
TEST_F(clip_test, paths_stop_at_the_edges_of_a_rectangle_clip) {
  vl_path_data big, frame, spine;
  // The slanted sides are 30 from the centre and the device corners about 28.3, so the corners are
  // covered too. Any edge in the result is therefore the clip's.
  octagon(big, 20, 20, 30);  // covers the whole device
  rect_path(frame, 2.5f, 2.5f, 37.5f, 37.5f);
  // The line starts and ends outside the device, so neither end falls inside the clip. With width
  // 6 around x = 20 it inks columns 17 to 22, narrower than the clip, which leaves its top and
  // bottom as the edges under test.
  fill_path(spine, {{20, -5, VL_PT_MOVETO}, {20, 20, VL_PT_LINETO}, {20, 45, VL_PT_LINETO}});
  pdf_graphic_state_data stroke_state;
  stroke_state.line_width = 6;
  struct row {
    const char* name;
    const vl_path_data* path;
    int32_t fill_mode;
    const pdf_graphic_state_data* state;
    uint32_t fill, stroke;
    int32_t left, right;  // the columns inked on a row inside the clip
  };
  const row rows[] = {
      {"rasterised fill", &big, VL_FILL_WINDING, nullptr, 0xFF000000, 0, 10, 30},
      {"rectangle fill, anti-aliased", &frame, VL_FILL_WINDING | VL_FILL_RECT_AA, nullptr, 0xFF000000, 0, 10, 30},
      {"rectangle fill", &frame, VL_FILL_WINDING, nullptr, 0xFF000000, 0, 10, 30},
      {"stroke", &spine, 0, &stroke_state, 0, 0xFF000000, 17, 23},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    vl_render_device device;
    make_device(device, 40, 40, VL_DIB_RGB);
    vl_path_data clip;
    rect_path(clip, 10, 12, 30, 25);  // device pixels x 10..29, y 12..24
    ASSERT_TRUE(device.set_clip_path_fill(&clip, nullptr, VL_FILL_WINDING));
    ASSERT_TRUE(device.draw_path(r.path, nullptr, r.state, r.fill, r.stroke, r.fill_mode));
    // The outermost inked columns are checked as well as the middle one, so a row lost at a corner
    // would be noticed.
    for (int32_t x : {r.left, 20, r.right - 1}) EXPECT_EQ(changed_rows(*device.target, x), range(12, 25)) << "column " << x;
    for (int32_t y : {12, 18, 24}) EXPECT_EQ(changed_columns(*device.target, y), range(r.left, r.right)) << "row " << y;
    // The column checks above look at three columns. Here the rows next to the clip are read
    // across their whole width, and the full colour is compared.
    for (int32_t x = 0; x < 40; ++x) {
      EXPECT_EQ(rgb_at(*device.target, x, 25), 0xFFFFFFu) << "row below, x " << x;
      EXPECT_EQ(rgb_at(*device.target, x, 11), 0xFFFFFFu) << "row above, x " << x;
    }
  }
}

// A mask clip cropped by a rectangle keeps every row of the crop, the last
// one included, with the coverage it had before.
TEST_F(clip_test, cropping_a_mask_clip_keeps_its_first_and_last_rows) {
  vl_ref_tmpl<vl_dib> mask = vl_clip_new_mask(20, 16, 0);
  ASSERT_TRUE(mask);
  // Each row adds 16 and the columns add 0 to 6, so a crop that is off by a row or a column gives
  // wrong values. The range is 1 to 247: it fits a byte, and no pixel inside can be mistaken for
  // the 0 outside.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) mask->buffer[y * mask->pitch + x] = static_cast<uint8_t>(1 + y * 16 + x % 7);
  vl_clip_region region;
  vl_clip_region_set_empty(region);
  // Gives the region a 40 by 40 area to start from, larger than the mask, so the mask alone
  // decides the first intersection.
  region.box = vl_rect(0, 0, 40, 40);
  ASSERT_TRUE(vl_clip_region_intersect_mask(region, 5, 4, mask));  // mask over x 5..24, y 4..19
  ASSERT_EQ(region.kind, VL_CLIP_MASK);
  ASSERT_TRUE(vl_clip_region_intersect_rect(region, vl_rect(8, 6, 30, 15)));
  // The rectangle asks for columns up to 30, but the mask ends at 25, so the right edge comes from
  // the mask and the other three from the rectangle.
  EXPECT_EQ(region.box, vl_rect(8, 6, 25, 15));
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 8 && x < 25 && y >= 6 && y < 15;
      // Goes back from device to mask coordinates by taking off the mask's origin (5, 4). Pixel
      // (8, 6) is mask column 3, row 2, so its value is 1 + 32 + 3 = 36.
      const int32_t want = inside ? 1 + (y - 4) * 16 + (x - 5) % 7 : 0;
      ASSERT_EQ(vl_clip_region_coverage(region, x, y), want) << x << "," << y;
    }

  // The same through the device: an octagon clip cut by a rectangle clip
  // draws on the rectangle's last row wherever the octagon covers it.
  vl_render_device device;
  make_device(device, 40, 40, VL_DIB_RGB);
  vl_path_data round, cut;
  octagon(round, 20, 20, 15);
  rect_path(cut, 0, 10, 40, 28);  // rows 10..27
  ASSERT_TRUE(device.set_clip_path_fill(&round, nullptr, VL_FILL_WINDING));
  ASSERT_TRUE(device.set_clip_path_fill(&cut, nullptr, VL_FILL_WINDING));
  ASSERT_TRUE(device.fill_rect(vl_rect(0, 0, 40, 40), 0xFF000000));
  EXPECT_EQ(changed_rows(*device.target, 20), range(10, 28));
  // Row 27 is the last one in the cut, and row 12 is its mirror image about y = 20: their middles
  // are both 7.5 away. The octagon is symmetric, so the two rows must show the same columns.
  EXPECT_EQ(changed_columns(*device.target, 27), changed_columns(*device.target, 12));
  // Two empty rows would also be equal, so the last row is checked for ink separately.
  EXPECT_FALSE(changed_columns(*device.target, 27).empty());
}

}  // namespace
