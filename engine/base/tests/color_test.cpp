#include "engine/base/vl_color_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

using rgb = std::array<int, 3>;

struct telling_cell {
  int c, m, y, k;
  rgb colour;
};

// The lattice cells the conversion is defined by.
const telling_cell k_telling_cells[] = {
    {0, 0, 0, 0, {255, 255, 255}}, {0, 0, 0, 1, {225, 226, 228}}, {0, 0, 0, 4, {147, 149, 152}},
    {0, 0, 0, 8, {34, 30, 31}},    {8, 0, 0, 0, {0, 174, 239}},   {0, 8, 0, 0, {237, 0, 140}},
    {0, 0, 8, 0, {255, 241, 0}},   {8, 8, 0, 0, {46, 48, 146}},   {4, 4, 4, 0, {142, 128, 124}},
    {8, 8, 8, 8, {0, 0, 0}},
};

rgb convert(int c, int m, int y, int k) {
  uint8_t r, g, b;
  vl_cmyk_to_rgb(static_cast<uint8_t>(c), static_cast<uint8_t>(m), static_cast<uint8_t>(y), static_cast<uint8_t>(k),
                 r, g, b);
  return {r, g, b};
}

uint8_t ink_of_level(int level) { return static_cast<uint8_t>(level == 8 ? 255 : level * 32); }

double srgb_transfer(double linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

TEST(vl_color_test, telling_cells_are_reproduced_by_table_and_conversion) {
  for (const telling_cell& t : k_telling_cells) {
    const uint8_t* cell = vl_cmyk_lattice_cell(t.c, t.m, t.y, t.k);
    EXPECT_EQ((rgb{cell[0], cell[1], cell[2]}), t.colour) << t.c << t.m << t.y << t.k;
    // Full ink is 255, not 256: the correction towards level 7 must cancel out.
    EXPECT_EQ(convert(ink_of_level(t.c), ink_of_level(t.m), ink_of_level(t.y), ink_of_level(t.k)), t.colour)
        << t.c << t.m << t.y << t.k;
  }
}

TEST(vl_color_test, conversion_between_levels_is_continuous) {
  // Along each ink a step of one ink value never jumps by more than a few
  // levels of output; a wrong neighbour or sign in the correction would.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ink(0, 255);
  for (int trial = 0; trial < 200; ++trial) {
    int v[4] = {ink(rng), ink(rng), ink(rng), ink(rng)};
    for (int axis = 0; axis < 4; ++axis) {
      rgb previous = convert(axis == 0 ? 0 : v[0], axis == 1 ? 0 : v[1], axis == 2 ? 0 : v[2], axis == 3 ? 0 : v[3]);
      for (int x = 1; x < 256; ++x) {
        int w[4] = {v[0], v[1], v[2], v[3]};
        w[axis] = x;
        rgb now = convert(w[0], w[1], w[2], w[3]);
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_LE(std::abs(now[ch] - previous[ch]), 6) << "axis " << axis << " at " << x << " ch " << ch;
        previous = now;
      }
    }
  }
  // More black is never lighter on the black axis alone.
  rgb previous = convert(0, 0, 0, 0);
  for (int k = 1; k < 256; ++k) {
    rgb now = convert(0, 0, 0, k);
    for (int ch = 0; ch < 3; ++ch) EXPECT_LE(now[ch], previous[ch]) << k;
    previous = now;
  }
}

TEST(vl_color_test, float_conversion_rounds_half_away_and_clamps) {
  float r, g, b;
  vl_cmyk_to_rgb_f(1, 0, 0, 0, r, g, b);
  EXPECT_FLOAT_EQ(r, 0.0f);
  EXPECT_FLOAT_EQ(g, 174 / 255.0f);
  EXPECT_FLOAT_EQ(b, 239 / 255.0f);

  // 0.5 * 255 = 127.5 rounds to 128 (level 4 exactly).
  vl_cmyk_to_rgb_f(0.5f, 0.5f, 0.5f, 0, r, g, b);
  rgb expected = convert(128, 128, 128, 0);
  EXPECT_FLOAT_EQ(r, expected[0] / 255.0f);
  EXPECT_FLOAT_EQ(g, expected[1] / 255.0f);
  EXPECT_FLOAT_EQ(b, expected[2] / 255.0f);
  EXPECT_EQ(expected, (rgb{142, 128, 124}));

  // Out of range and NaN inks are clamped instead of wrapping.
  vl_cmyk_to_rgb_f(-3, std::nanf(""), 7, 2, r, g, b);
  expected = convert(0, 0, 255, 255);
  EXPECT_FLOAT_EQ(r, expected[0] / 255.0f);
  EXPECT_FLOAT_EQ(g, expected[1] / 255.0f);
  EXPECT_FLOAT_EQ(b, expected[2] / 255.0f);
}

TEST(vl_color_test, srgb_curve_follows_the_transfer_function) {
  for (int index = 0; index < 1024; ++index) {
    // One entry serves each run of four indices above 191.
    int sample = index < 192 ? index : index / 4 * 4;
    int expected = static_cast<int>(std::floor(srgb_transfer(sample / 1023.0) * 255 + 0.5));
    EXPECT_EQ(vl_srgb_curve_byte(index), expected) << index;
  }
  EXPECT_EQ(vl_srgb_curve_byte(0), 0);
  EXPECT_EQ(vl_srgb_curve_byte(1023), 255);
  EXPECT_EQ(vl_srgb_curve_byte(5000), 255);  // clamped
  EXPECT_EQ(vl_srgb_curve_byte(-7), 0);
}

TEST(vl_color_test, xyz_to_srgb) {
  float r, g, b;
  vl_xyz_to_srgb(0.9505f, 1.0f, 1.089f, r, g, b);  // D65 white
  EXPECT_NEAR(r, 1.0f, 0.02f);
  EXPECT_NEAR(g, 1.0f, 0.02f);
  EXPECT_NEAR(b, 1.0f, 0.02f);

  vl_xyz_to_srgb(0, 0, 0, r, g, b);
  EXPECT_EQ(r + g + b, 0.0f);

  // Linear 0.2 red: 3.241 * x = 0.2.
  vl_xyz_to_srgb(0.2f / 3.241f, 0, 0, r, g, b);
  int index = static_cast<int>(0.2f * 1023.0f);
  EXPECT_FLOAT_EQ(r, vl_srgb_curve_byte(index) / 255.0f);
  EXPECT_NEAR(r, srgb_transfer(0.2), 0.01);

  // Out-of-gamut values clamp; NaN counts as zero.
  vl_xyz_to_srgb(100, -100, std::nanf(""), r, g, b);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(g, 0.0f);
  EXPECT_EQ(b, 1.0f);
}
