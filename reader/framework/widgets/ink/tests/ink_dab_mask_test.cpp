// Dab masks and their cache.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reader/framework/widgets/ink/ink_brush.h"
#include "reader/framework/widgets/ink/ink_renderer.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// The dab mask cache is one per process, so masks left by one test would shift the entry and byte
// counts of the next. The release comes before the base TearDown because cached masks live in the
// engine's memory.
class ink_mask_test : public vl_engine_test {
 protected:
  void TearDown() override {
    CRF_InkDabCache::Release();
    vl_engine_test::TearDown();
  }
};

// Goes through get_scanline for each row because the pitch can exceed the width (a side of 1003
// has pitch 1004). The result holds width times height values with no padding bytes.
std::vector<int> Pixels(const vl_dib* mask) {
  std::vector<int> out;
  for (int32_t y = 0; y < mask->height; ++y)
    for (int32_t x = 0; x < mask->width; ++x) out.push_back(mask->get_scanline(y)[x]);
  return out;
}

// Leaves the spacing at its default: it is not part of the brush key, which holds size and
// hardness.
CRF_InkBrush Brush(int32_t size, float hardness = 1.0f) {
  CRF_InkBrush brush;
  brush.size = size;
  brush.hardness = hardness;
  return brush;
}

TEST_F(ink_mask_test, fixed_masks_byte_for_byte) {
  struct Case {
    float diameter;
    int side;
    std::vector<int> pixels;
  };
  const Case cases[] = {
      {1.0f, 1, {255}},
      {2.0f, 3, {11, 54, 11, 54, 254, 54, 11, 54, 11}},
      // Diameter 3 is the fixed 5 x 5 mask itself (e = 0).
      {3.0f, 5, {0, 2, 5, 2, 0, 2, 35, 95, 35, 2, 5, 95, 254, 95, 5, 2, 35, 95, 35, 2, 0, 2, 5, 2, 0}},
  };
  for (const Case& c : cases) {
    vl_dib mask;
    // Calls the mask maker directly, with no brush and no cache in between.
    ASSERT_TRUE(RF_MakeRoundDabMask(&mask, c.diameter, 1.0f)) << c.diameter;
    EXPECT_EQ(mask.get_format(), VL_DIB_8BPP_MASK);
    EXPECT_EQ(mask.width, c.side);
    EXPECT_EQ(mask.height, c.side);
    EXPECT_EQ(Pixels(&mask), c.pixels) << c.diameter;
  }
  // The fixed masks are constant data the bitmap does not own.
  vl_dib one;
  ASSERT_TRUE(RF_MakeRoundDabMask(&one, 1.0f, 1.0f));
  EXPECT_EQ(one.external, 1);
}

TEST_F(ink_mask_test, refuses_zero_diameter_negative_hardness_and_non_finite_sizes) {
  // Zero and -3 fail a plain sign check, but NaN fails every comparison and infinity counts as
  // positive, so those two need a check of their own.
  for (float diameter : {0.0f, -3.0f, NAN, INFINITY}) {
    vl_dib mask;
    EXPECT_FALSE(RF_MakeRoundDabMask(&mask, diameter, 1.0f)) << diameter;
  }
  vl_dib mask;
  // The diameter is a valid one here, so the refusal can come only from the hardness.
  EXPECT_FALSE(RF_MakeRoundDabMask(&mask, 5.0f, -0.1f));
}

TEST_F(ink_mask_test, side_seven_disc_of_a_five_pixel_dab) {
  // Side 7, e = 0, R = 3, r_in = 1: 255 within distance 1 of the centre,
  // 0 from distance 3, trunc((cos(pi/2) + 1) * 127.5) = 127 at distance 2.
  const CRF_InkBrush brush = Brush(5);
  const vl_dib* mask = brush.GetDab(5.0f);
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(mask->width, 7);
  // Takes the column first, then the row. Distances are measured from the centre (3, 3), so at(1,
  // 3) is 2 pixels away.
  auto at = [&](int x, int y) { return static_cast<int>(mask->get_scanline(y)[x]); };
  EXPECT_EQ(at(3, 3), 255);
  EXPECT_EQ(at(2, 3), 255);
  EXPECT_EQ(at(3, 4), 255);
  // Between r_in and R the cosine argument is pi * (distance - 1) / 2: distance 2 gives pi / 2,
  // and sqrt 2 gives pi * 0.2071.
  EXPECT_EQ(at(1, 3), 127);
  EXPECT_EQ(at(3, 5), 127);
  EXPECT_EQ(at(0, 3), 0);
  EXPECT_EQ(at(6, 3), 0);
  EXPECT_EQ(at(3, 0), 0);
  // Distance sqrt 2: trunc((cos(pi * 0.2071) + 1) * 127.5) = trunc(228.95).
  EXPECT_EQ(at(2, 2), 228);
  // Distance sqrt 8: trunc((cos(pi * 0.9142) + 1) * 127.5) = trunc(4.50).
  EXPECT_EQ(at(1, 1), 4);
  // Border pixels are at least 3 = R from the centre (a corner is 4.24 away), so the whole outer
  // ring is 0.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(at(i, 0), 0);
    EXPECT_EQ(at(0, i), 0);
    EXPECT_EQ(at(i, 6), 0);
    EXPECT_EQ(at(6, i), 0);
  }
}

TEST_F(ink_mask_test, dab_of_four_lies_halfway_to_the_five_by_five_mask) {
  const CRF_InkBrush brush = Brush(5);
  const vl_dib* disc = brush.GetDab(5.0f);
  ASSERT_NE(disc, nullptr);
  // A copy of the pixels, so `full` does not depend on the cache keeping the mask during the next
  // GetDab.
  const std::vector<int> full = Pixels(disc);
  const vl_dib* half = brush.GetDab(4.0f);
  ASSERT_NE(half, nullptr);
  ASSERT_EQ(half->width, 7);
  const int t5[5][5] = {{0, 2, 5, 2, 0}, {2, 35, 95, 35, 2}, {5, 95, 254, 95, 5}, {2, 35, 95, 35, 2}, {0, 2, 5, 2, 0}};
  // Skips the outer ring, as the 5 x 5 mask sits one pixel inside the side-7 one. The mean is
  // truncated, not rounded: row 3, column 1 is 127 - (127 - 5) / 2 = 66, and the centre is 255 -
  // 0.5 = 254.5, stored as 254.
  for (int i = 1; i < 6; ++i)
    for (int j = 1; j < 6; ++j) {
      const float v = static_cast<float>(full[static_cast<size_t>(i * 7 + j)]);
      const int expected = static_cast<int>(v - (v - static_cast<float>(t5[i - 1][j - 1])) / 2.0f);
      EXPECT_EQ(half->get_scanline(i)[j], expected) << i << "," << j;
    }
}

TEST_F(ink_mask_test, keys_quantise_to_tenths_and_small_brushes_use_the_single_pixel) {
  const CRF_InkBrush brush = Brush(5);
  EXPECT_STREQ(brush.GetKey().c_str(), "5.000000,1.000000");
  const vl_dib* a = brush.GetDab(2.73f);
  const vl_dib* b = brush.GetDab(2.79f);
  ASSERT_NE(a, nullptr);
  // Equal pointers prove a cache hit: 2.73 and 2.79 are both cut down to 2.7, not rounded to the
  // nearest tenth.
  EXPECT_EQ(a, b);
  // A cache key starts with the quantised dab diameter, whereas the brush's own key starts with
  // the brush size.
  EXPECT_EQ(CRF_InkDabCache::Instance()->Lookup("2.700000,1.000000"), a);
  EXPECT_EQ(a->width, 5);

  const CRF_InkBrush pencil = Brush(1);
  // The brush size decides here, not the dab size: even a 16-pixel dab of a 1-pixel brush gets the
  // single full pixel.
  for (float size : {0.1f, 1.0f, 4.0f, 16.0f}) {
    const vl_dib* mask = pencil.GetDab(size);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->width, 1);
    EXPECT_EQ(mask->get_scanline(0)[0], 255);
  }
  // Up to 2 pixels a wider brush uses the 3 x 3 mask.
  EXPECT_EQ(brush.GetDab(1.3f)->width, 3);
}

TEST_F(ink_mask_test, cache_budget_purge_keeps_the_new_mask_counted) {
  CRF_InkDabCache* cache = CRF_InkDabCache::Instance();
  ASSERT_NE(cache, nullptr);
  const CRF_InkBrush brush = Brush(1000);
  // Diameters 1000.0 to 1000.9 all give side 1003, pitch 1004: 1,007,012
  // bytes per mask; ten fit in 10,485,760 bytes, the eleventh does not.
  const vl_dib* first = brush.GetDab(1000.0f);
  ASSERT_NE(first, nullptr);
  // The budget counts whole rows with their padding, hence pitch and not width.
  const int64_t mask_bytes = static_cast<int64_t>(first->pitch) * first->height;
  EXPECT_EQ(mask_bytes, 1004 * 1003);
  int added = 1;
  // Each step of 0.1 needs a key of its own. Ten masks take 10,070,120 bytes and an eleventh would
  // make 11,077,132, so the loop ends after 1000.9.
  while (cache->byte_count() + mask_bytes <= CRF_InkDabCache::kBudgetBytes) {
    ASSERT_NE(brush.GetDab(1000.0f + 0.1f * static_cast<float>(added)), nullptr);
    ++added;
  }
  EXPECT_EQ(added, 10);
  // Would fall behind `added` if float error dropped a diameter into the tenth below, as that
  // would repeat a key.
  EXPECT_EQ(cache->entry_count(), added);
  EXPECT_EQ(cache->byte_count(), mask_bytes * added);
  // A repeated diameter adds nothing.
  brush.GetDab(1000.0f);
  EXPECT_EQ(cache->entry_count(), added);
  // The next one passes the budget: the cache empties first, and the new
  // mask is its only entry, counted.
  const vl_dib* last = brush.GetDab(999.5f);
  // The purge has removed the entry behind `first`, so only `last` is used from here on. 999.5
  // also gives side 1003, so `mask_bytes` still applies.
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(cache->entry_count(), 1);
  EXPECT_EQ(cache->byte_count(), mask_bytes);
  EXPECT_EQ(cache->Lookup("999.500000,1.000000"), last);
}

TEST_F(ink_mask_test, renderer_reset_deletes_the_process_cache) {
  CRF_InkRenderer renderer;
  CRF_InkBrush* brush = renderer.GetBrush(5, 0.25f, 1.0f);
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(renderer.GetBrush(5, 0.5f, 1.0f), brush);  // same key: the held brush
  // The spacing of the second request is ignored: the held brush keeps the one it was created
  // with.
  EXPECT_EQ(brush->spacing, 0.25f);
  EXPECT_NE(renderer.GetBrush(5, 0.25f, 0.5f), brush);
  ASSERT_NE(brush->GetSource(), nullptr);
  // Peek does not create a cache, so it can show the deletion after Reset; Instance would make a
  // new one.
  ASSERT_NE(CRF_InkDabCache::Peek(), nullptr);
  renderer.Reset();
  EXPECT_EQ(CRF_InkDabCache::Peek(), nullptr);
}

}  // namespace

namespace {

// Here `memory` counts engine allocations and can make a chosen one fail.
class ink_mask_counted_test : public vl_counted_engine_test {
 protected:
  void TearDown() override {
    CRF_InkDabCache::Release();
    vl_counted_engine_test::TearDown();
  }
};

TEST_F(ink_mask_counted_test, a_cache_hit_allocates_nothing) {
  CRF_InkBrush brush;
  brush.size = 9;
  const vl_dib* mask = brush.GetDab(6.42f);
  ASSERT_NE(mask, nullptr);
  // Read after the first GetDab, which had to build the mask for 6.4.
  const long before = memory->allocations;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(brush.GetDab(6.42f), mask);
  ASSERT_NE(brush.GetSource(), nullptr);
  const long after_source = memory->allocations;
  EXPECT_GT(after_source, before);  // the first full-size mask is new
  brush.GetSource();
  brush.GetDab(6.49f);  // same tenth
  EXPECT_EQ(memory->allocations, after_source);
}

TEST_F(ink_mask_counted_test, failed_allocations_give_no_mask_and_leak_nothing) {
  CRF_InkBrush brush;
  brush.size = 9;
  const long live = memory->live_blocks;  // the context's own
  // Each round moves the failing allocation one further on, so the failure strikes at different
  // points of building the cache and the mask.
  for (long fail = 0; fail < 6; ++fail) {
    // Without an empty cache the mask of an earlier round could be a hit, which allocates nothing
    // and so never fails.
    CRF_InkDabCache::Release();
    memory->fail_after = memory->allocations + fail;
    const vl_dib* mask = brush.GetDab(7.0f);
    memory->fail_after = -1;
    // Both outcomes are accepted, as a late failure point may not be reached. A mask that is
    // returned must be complete: diameter 7 gives side 9.
    if (mask) {
      EXPECT_EQ(mask->width, 9);
    }
  }
  CRF_InkDabCache::Release();
  // A partly built mask or cache entry left by any round would show up here as an extra block.
  EXPECT_EQ(memory->live_blocks, live);
}

}  // namespace
