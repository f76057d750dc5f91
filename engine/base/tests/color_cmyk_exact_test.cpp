// The table-driven CMYK conversion must give the same bytes as the plain
// lattice interpolation it replaced. That implementation is kept here as the
// reference, reading the lattice through the public cell accessor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/base/vl_color_convert.h"

namespace {

void reference_cmyk_to_rgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b) {
  constexpr int k_level_step = 8192;
  const uint8_t inks[4] = {c, m, y, k};
  int nearest[4];
  int other[4];
  int distance[4];
  for (int i = 0; i < 4; ++i) {
    int x = inks[i] * 256;
    int n = (x + k_level_step / 2) / k_level_step;
    int below = x / k_level_step;
    nearest[i] = n;
    other[i] = below == n ? below + 1 : below;
    distance[i] = (x - n * k_level_step) * (n - other[i]);
  }
  const uint8_t* base = vl_cmyk_lattice_cell(nearest[0], nearest[1], nearest[2], nearest[3]);
  const uint8_t* neighbour[4];
  for (int i = 0; i < 4; ++i) {
    int level[4] = {nearest[0], nearest[1], nearest[2], nearest[3]};
    level[i] = std::min(other[i], 8);
    neighbour[i] = vl_cmyk_lattice_cell(level[0], level[1], level[2], level[3]);
  }
  uint8_t out[3];
  for (int ch = 0; ch < 3; ++ch) {
    int value = base[ch] * 256;
    for (int i = 0; i < 4; ++i) value += distance[i] * (base[ch] - neighbour[i][ch]) / 32;
    out[ch] = value < 0 ? 0 : static_cast<uint8_t>(std::min(value / 256, 255));
  }
  r = out[0];
  g = out[1];
  b = out[2];
}

// Counts mismatches (and keeps the first) so a failure reports one input, not millions.
struct mismatch_log {
  uint64_t count = 0;
  uint32_t first = 0;
  void check(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
    uint8_t r, g, b, rr, rg, rb;
    vl_cmyk_to_rgb(c, m, y, k, r, g, b);
    reference_cmyk_to_rgb(c, m, y, k, rr, rg, rb);
    if (r != rr || g != rg || b != rb) {
      if (count++ == 0) first = uint32_t{c} << 24 | uint32_t{m} << 16 | uint32_t{y} << 8 | k;
    }
  }
};

// One ink held at a fixed value, every combination of the other three (2^24 inputs).
struct fixed_ink {
  int position;  // 0 c, 1 m, 2 y, 3 k
  int value;
};

class cmyk_exact_sweep : public testing::TestWithParam<fixed_ink> {};

TEST_P(cmyk_exact_sweep, matches_reference_for_every_other_ink) {
  const fixed_ink f = GetParam();
  mismatch_log log;
  for (uint32_t rest = 0; rest < (1u << 24); ++rest) {
    uint8_t inks[4];
    int bit = 16;
    for (int i = 0; i < 4; ++i) {
      if (i == f.position) {
        inks[i] = static_cast<uint8_t>(f.value);
      } else {
        inks[i] = static_cast<uint8_t>(rest >> bit);
        bit -= 8;
      }
    }
    log.check(inks[0], inks[1], inks[2], inks[3]);
  }
  EXPECT_EQ(log.count, 0u) << "first differing CMYK 0x" << std::hex << log.first;
}

// Level boundaries (0, the 240 rounding point, 255) and mid-interval values.
INSTANTIATE_TEST_SUITE_P(fixed, cmyk_exact_sweep,
                         testing::Values(fixed_ink{3, 0}, fixed_ink{3, 255}, fixed_ink{3, 143}, fixed_ink{0, 240},
                                         fixed_ink{1, 47}, fixed_ink{2, 16}));

TEST(cmyk_exact, matches_reference_for_random_inputs) {
  std::mt19937 random(20261219);
  mismatch_log log;
  for (int i = 0; i < 10'000'000; ++i) {
    const uint32_t v = random();
    log.check(static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
              static_cast<uint8_t>(v));
  }
  EXPECT_EQ(log.count, 0u) << "first differing CMYK 0x" << std::hex << log.first;
}

// The row form, out of place and in place, over random pixels with runs of
// repeats (its one-entry cache) and a leading white pixel.
TEST(cmyk_exact, row_matches_reference_per_pixel) {
  std::mt19937 random(7);
  constexpr int k_pixels = 50'000;
  std::vector<uint8_t> source(k_pixels * 4);
  for (int i = 1; i < k_pixels; ++i) {  // pixel 0 stays 0 0 0 0
    const bool repeat = i > 1 && random() % 4 == 0;
    const uint32_t v = random();
    for (int j = 0; j < 4; ++j)
      source[i * 4 + j] = repeat ? source[(i - 1) * 4 + j] : static_cast<uint8_t>(v >> (8 * j));
  }
  std::vector<uint8_t> dest(k_pixels * 3);
  std::vector<uint8_t> in_place = source;
  vl_cmyk_row_to_bgr(dest.data(), source.data(), k_pixels);
  vl_cmyk_row_to_bgr(in_place.data(), in_place.data(), k_pixels);
  int wrong = 0;
  for (int i = 0; i < k_pixels; ++i) {
    uint8_t r, g, b;
    reference_cmyk_to_rgb(source[i * 4], source[i * 4 + 1], source[i * 4 + 2], source[i * 4 + 3], r, g, b);
    const uint8_t expected[3] = {b, g, r};
    for (int ch = 0; ch < 3; ++ch) {
      if (dest[i * 3 + ch] != expected[ch] || in_place[i * 3 + ch] != expected[ch]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// All 2^32 inputs; a minute or more, so run by hand:
//   engine_base_tests --gtest_also_run_disabled_tests --gtest_filter='*all_inputs*'
TEST(cmyk_exact, DISABLED_matches_reference_for_all_inputs) {
  mismatch_log log;
  for (uint64_t v = 0; v <= 0xFFFFFFFFu; ++v) {
    log.check(static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
              static_cast<uint8_t>(v));
  }
  EXPECT_EQ(log.count, 0u) << "first differing CMYK 0x" << std::hex << log.first;
}

}  // namespace
