// Blend functions: separable values, the soft-light table, the
// non-separable building blocks and the range of every result.
#include <gtest/gtest.h>

#include <random>

#include "engine/graphics/vl_blend.h"

namespace {

struct channel_case {
  int type, b, s, expected;
};

// The rows sit where truncation, a limit or a change of branch shows. Dodge of 100 and 100 is
// 25500 / 155 = 164.5, cut to 164. Hard light changes branch between 127 and 128, giving 99 and
// 101. Dodge with 255 and burn with 0 are the cases where the plain formula would divide by zero.
TEST(blend_channel, values_of_the_separable_modes) {
  const channel_case cases[] = {
      {VL_BLEND_MULTIPLY, 255, 255, 255},  {VL_BLEND_MULTIPLY, 128, 128, 64},  {VL_BLEND_SCREEN, 0, 0, 0},
      {VL_BLEND_SCREEN, 255, 0, 255},      {VL_BLEND_COLORDODGE, 0, 255, 255}, {VL_BLEND_COLORDODGE, 200, 100, 255},
      {VL_BLEND_COLORDODGE, 100, 100, 164}, {VL_BLEND_COLORBURN, 255, 0, 0},   {VL_BLEND_COLORBURN, 200, 100, 115},
      {VL_BLEND_HARDLIGHT, 100, 127, 99},  {VL_BLEND_HARDLIGHT, 100, 128, 101}, {VL_BLEND_SOFTLIGHT, 16, 255, 53},
      {VL_BLEND_SOFTLIGHT, 100, 50, 64},   {VL_BLEND_OVERLAY, 200, 10, 150},   {VL_BLEND_DARKEN, 30, 40, 30},
      {VL_BLEND_LIGHTEN, 30, 40, 40},      {VL_BLEND_DIFFERENCE, 30, 200, 170}, {VL_BLEND_EXCLUSION, 255, 255, 0},
      {VL_BLEND_EXCLUSION, 100, 50, 111},  {VL_BLEND_NORMAL, 10, 20, 20},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vl_blend_channel(c.type, c.b, c.s), c.expected) << "type " << c.type << " b " << c.b << " s " << c.s;
}

TEST(blend_channel, soft_light_table_matches_entries) {
  EXPECT_EQ(vl_soft_light_table[0], 0);
  // A plain square root would give about 64 here. The lower value shows that the dark end follows
  // a different curve from the upper entries, which do match the root: 64 gives 128 and 128 gives
  // 181.
  EXPECT_EQ(vl_soft_light_table[16], 53);
  EXPECT_EQ(vl_soft_light_table[64], 128);
  EXPECT_EQ(vl_soft_light_table[128], 181);
  EXPECT_EQ(vl_soft_light_table[200], 226);
  EXPECT_EQ(vl_soft_light_table[255], 255);
  // The table must not fall anywhere, or a lighter input could come out darker. The loop starts at
  // 1 because each entry is compared with the one before it.
  for (int i = 1; i < 256; ++i) EXPECT_GE(vl_soft_light_table[i], vl_soft_light_table[i - 1]) << i;
}

// Goes through all 65536 input pairs for each of 20 mode numbers. ASSERT stops at the first bad
// pair, where EXPECT could print a flood of failures.
TEST(blend_channel, every_pair_stays_in_range_and_unused_numbers_give_the_source) {
  for (int type = 1; type <= 20; ++type) {
    for (int b = 0; b < 256; ++b) {
      for (int s = 0; s < 256; ++s) {
        const int v = vl_blend_channel(type, b, s);
        ASSERT_GE(v, 0) << type << " " << b << " " << s;
        ASSERT_LE(v, 255) << type << " " << b << " " << s;
        // Numbers from 12 to 20 must fall back to plain replacement, so an unused mode number
        // still yields a valid channel.
        if (type >= 12) {
          ASSERT_EQ(v, s);
        }
        if (type == VL_BLEND_DIFFERENCE || type == VL_BLEND_MULTIPLY || type == VL_BLEND_SCREEN) {
          // These three modes are symmetric, so swapping the inputs may not change the result, not
          // even by a truncated unit.
          ASSERT_EQ(v, vl_blend_channel(type, s, b));
        }
        if (type == VL_BLEND_OVERLAY) {
          // Overlay is hard light with its inputs exchanged. Comparing the two keeps them from
          // drifting apart.
          ASSERT_EQ(v, vl_blend_channel(VL_BLEND_HARDLIGHT, s, b));
        }
      }
    }
  }
}

TEST(blend_channel, cmyk_and_gray_forms) {
  // The CMYK form blends the complements and turns the result back: 255 - 100 = 155, 155 * 155 /
  // 255 = 94, and 255 - 94 = 161. Without the inversion multiply would give 39 and lighten the
  // ink.
  EXPECT_EQ(vl_blend_channel_cmyk(VL_BLEND_MULTIPLY, 100, 100), 161);
  EXPECT_EQ(vl_blend_channel_cmyk(VL_BLEND_NORMAL, 100, 7), 7);
  for (int s : {0, 90, 255}) {
    // Gray has no hue or saturation to pass on, so these three modes keep the backdrop value 40
    // whatever the source is. Luminosity is the one of the four that takes the source.
    EXPECT_EQ(vl_blend_gray(VL_BLEND_HUE, 40, s), 40);
    EXPECT_EQ(vl_blend_gray(VL_BLEND_SATURATION, 40, s), 40);
    EXPECT_EQ(vl_blend_gray(VL_BLEND_COLOR, 40, s), 40);
    EXPECT_EQ(vl_blend_gray(VL_BLEND_LUMINOSITY, 40, s), s);
  }
  EXPECT_EQ(vl_blend_gray(VL_BLEND_MULTIPLY, 128, 128), 64);
}

TEST(blend_nonseparable, set_sat_and_set_lum) {
  // The channels are stretched so that the smallest becomes 0 and the largest the wanted
  // saturation. Two channels that tie for the largest must both reach 100.
  vl_blend_triple t = vl_blend_set_sat({10, 10, 0}, 100);
  EXPECT_EQ(t.r, 100);
  EXPECT_EQ(t.g, 100);
  EXPECT_EQ(t.b, 0);
  // Equal channels have a spread of 0, which cannot be divided by, so the result is 0 in all three
  // instead of 77.
  t = vl_blend_set_sat({5, 5, 5}, 77);
  EXPECT_EQ(t.r, 0);
  EXPECT_EQ(t.g, 0);
  EXPECT_EQ(t.b, 0);
  t = vl_blend_set_sat({0, 50, 200}, 100);  // min R, mid G, max B
  // The middle channel keeps its place within the spread: (50 - 0) * 100 / (200 - 0) = 25.
  EXPECT_EQ(t.r, 0);
  EXPECT_EQ(t.g, 25);
  EXPECT_EQ(t.b, 100);
  // Lowering red to luminosity 0 pushes the other two channels below zero. Pulling all three back
  // towards that luminosity ends at black.
  t = vl_blend_set_lum({255, 0, 0}, 0);
  EXPECT_EQ(t.r, 0);
  EXPECT_EQ(t.g, 0);
  EXPECT_EQ(t.b, 0);
  // A flat triple pushed below zero cannot be scaled: left for the clamp.
  t = vl_blend_set_lum({0, 0, 0}, -5);
  EXPECT_EQ(t.r, -5);
}

TEST(blend_nonseparable, luminosity_of_black_over_red_and_range) {
  const uint8_t black[3] = {0, 0, 0};
  const uint8_t red[3] = {0, 0, 255};  // B, G, R
  int32_t out[3];
  // The result takes its luminosity from the source, and black has none, so the red of the
  // backdrop disappears completely.
  vl_blend_nonseparable(VL_BLEND_LUMINOSITY, black, red, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  // Color takes the backdrop's luminosity: white over black is black.
  const uint8_t white[3] = {255, 255, 255};
  vl_blend_nonseparable(VL_BLEND_COLOR, white, black, out);
  EXPECT_EQ(out[0] + out[1] + out[2], 0);

  // A fixed seed makes each run test the same 20000 pairs, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    // The fourth byte is K, read back in the CMYK check below; the three-channel check looks at
    // the first three results.
    uint8_t s[4], b[4];
    for (int k = 0; k < 4; ++k) {
      s[k] = static_cast<uint8_t>(rng());
      b[k] = static_cast<uint8_t>(rng());
    }
    for (int type = VL_BLEND_HUE; type <= VL_BLEND_LUMINOSITY; ++type) {
      int32_t o[4];
      vl_blend_nonseparable(type, s, b, o);
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(o[k] >= 0 && o[k] <= 255);
      vl_blend_nonseparable_cmyk(type, s, b, o);
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(o[k] >= 0 && o[k] <= 255);
      // K is not blended. It is copied whole from the source for luminosity and from the backdrop
      // for the other modes in this loop.
      ASSERT_EQ(o[3], type == VL_BLEND_LUMINOSITY ? s[3] : b[3]);
    }
  }
}

}  // namespace

namespace {

// Each separable mode written out again from its 8-bit formula (every
// division truncating), independently of the production switch.
int formula(int type, int b, int s) {
  auto screen = [](int x, int y) { return x + y - x * y / 255; };
  // The upper half maps y = 128..255 to 1..255 before screening, and the lower half multiplies by
  // 2 * y. With x = 100, y = 127 gives 99 and y = 128 gives 101.
  auto hard_light = [&](int x, int y) { return y < 128 ? x * y * 2 / 255 : screen(x, 2 * y - 255); };
  switch (type) {
    case VL_BLEND_MULTIPLY: return b * s / 255;
    case VL_BLEND_SCREEN: return screen(b, s);
    case VL_BLEND_OVERLAY: return hard_light(s, b);
    case VL_BLEND_DARKEN: return b < s ? b : s;
    case VL_BLEND_LIGHTEN: return b > s ? b : s;
    // The test for 255 must come first, since the divisor would be 0. The quotient can pass the
    // byte range, as 200 * 255 / 155 = 329 does, so it is capped.
    case VL_BLEND_COLORDODGE: return s == 255 ? 255 : (b * 255 / (255 - s) > 255 ? 255 : b * 255 / (255 - s));
    // The mirror image of dodge, with 0 as the guarded divisor. For 200 and 100: 55 * 255 / 100 =
    // 140, and 255 - 140 = 115.
    case VL_BLEND_COLORBURN: return s == 0 ? 0 : 255 - ((255 - b) * 255 / s > 255 ? 255 : (255 - b) * 255 / s);
    case VL_BLEND_HARDLIGHT: return hard_light(b, s);
    case VL_BLEND_SOFTLIGHT:
      // 65025 is 255 * 255. For b = 100 and s = 50 the amount taken off is 155 * 155 * 100 / 65025
      // = 36, which leaves 64. The other branch reads the production table, so this checks how the
      // table is used; its entries have their own test.
      return s < 128 ? b - (255 - 2 * s) * (255 - b) * b / 65025
                     : b + (vl_soft_light_table[b] - b) * (2 * s - 255) / 255;
    case VL_BLEND_DIFFERENCE: return b > s ? b - s : s - b;
    case VL_BLEND_EXCLUSION: return b + s - b * s * 2 / 255;
    default: return s;
  }
}

// The loop counts from multiply to exclusion, so it relies on the separable modes having
// consecutive numbers.
TEST(blend_channel, every_separable_mode_follows_its_formula_on_every_pair) {
  for (int type = VL_BLEND_MULTIPLY; type <= VL_BLEND_EXCLUSION; ++type)
    for (int b = 0; b < 256; ++b)
      for (int s = 0; s < 256; ++s)
        ASSERT_EQ(vl_blend_channel(type, b, s), formula(type, b, s)) << "type " << type << " b " << b << " s " << s;
}

// Screen by hand, at pairs where rounding the product instead of truncating
// it, or Lighten in its place, gives another value.
TEST(blend_channel, screen_truncates_the_product_and_is_not_lighten) {
  // For 200 and 200 the result is 400 - 156 = 244. Rounding the product up to 157 would give 243,
  // and Lighten would give 200. The two Lighten rows reuse pairs from above to show the difference
  // directly.
  const channel_case cases[] = {
      {VL_BLEND_SCREEN, 200, 200, 244},  // 40000 / 255 = 156.9 -> 156
      {VL_BLEND_SCREEN, 250, 250, 255},  // 62500 / 255 = 245.1 -> 245
      {VL_BLEND_SCREEN, 128, 128, 192},  // 16384 / 255 = 64.3 -> 64
      {VL_BLEND_SCREEN, 100, 200, 222},  // 20000 / 255 = 78.4 -> 78
      {VL_BLEND_SCREEN, 60, 190, 206},   // 11400 / 255 = 44.7 -> 44
      {VL_BLEND_SCREEN, 255, 255, 255},
      {VL_BLEND_LIGHTEN, 200, 200, 200},
      {VL_BLEND_LIGHTEN, 60, 190, 190},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vl_blend_channel(c.type, c.b, c.s), c.expected) << "type " << c.type << " b " << c.b << " s " << c.s;
}

}  // namespace
