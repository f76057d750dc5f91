// The vector paths of the Normal-blend ARGB rows (bitmap over bitmap and
// translucent rectangle fills) against a plain scalar form of the same
// integer rules: every (source alpha, backdrop alpha) pair, random rows of
// every length up to a few blocks at misaligned starts, and the public
// operations that route into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/graphics/vl_clip_region.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_row_compositor.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

class composite_exact_test : public vl_engine_test {};

// One pixel, B G R A, source alpha as already scaled by any clip.
void ref_over(uint8_t* d, const uint8_t* s, int as) {
  const int ab = d[3];
  const int ar = ab + as - ab * as / 255;
  const int w = ar ? as * 255 / ar : 255;
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((d[k] * (255 - w) + s[k] * w) / 255);
  d[3] = static_cast<uint8_t>(ar);
}

void ref_row(uint8_t* d, const uint8_t* s, const uint8_t* clip, int n) {
  for (int i = 0; i < n; ++i) ref_over(d + i * 4, s + i * 4, clip ? clip[i] * s[i * 4 + 3] / 255 : s[i * 4 + 3]);
}

void ref_fill(uint8_t* d, const uint8_t* px, int n) {
  for (int i = 0; i < n; ++i) ref_over(d + i * 4, px, px[3]);
}

// Alpha values drawn so that runs of 0 and 255 (which take the block
// shortcuts) mix with partial values, in blocks and across block edges.
struct alpha_source {
  std::mt19937 rng;
  int mode = 0;
  int left = 0;
  explicit alpha_source(uint32_t seed) : rng(seed) {}
  uint8_t next() {
    if (left == 0) {
      mode = static_cast<int>(rng() % 4);
      left = 1 + static_cast<int>(rng() % 9);
    }
    --left;
    switch (mode) {
      case 0: return 0;
      case 1: return 255;
      case 2: return static_cast<uint8_t>(rng());
      default: return static_cast<uint8_t>(rng() % 3 == 0 ? 0 : (rng() % 2 ? 255 : rng()));
    }
  }
};

TEST(composite_exact_identity, multiply_shift_division_matches_for_every_16_bit_value) {
  for (uint32_t x = 0; x <= 65535; ++x) ASSERT_EQ(vl_div255(x), x / 255) << x;
}

// Every (as, ab) pair, shuffled so each block sees varied neighbours, then
// sorted by backdrop alpha so whole blocks of one alpha (opaque backdrops,
// transparent ones) occur too.
TEST(composite_exact_rows, every_alpha_pair_matches_the_reference) {
  std::mt19937 rng(7);
  std::vector<std::pair<int, int>> pairs;
  for (int as = 0; as < 256; ++as)
    for (int ab = 0; ab < 256; ++ab) pairs.emplace_back(as, ab);
  for (int order = 0; order < 3; ++order) {
    if (order == 0) std::shuffle(pairs.begin(), pairs.end(), rng);
    if (order == 1) std::sort(pairs.begin(), pairs.end(), [](auto a, auto b) { return a.second < b.second; });
    if (order == 2) std::sort(pairs.begin(), pairs.end());
    const int n = static_cast<int>(pairs.size());
    std::vector<uint8_t> s(n * 4), d(n * 4);
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) {
        s[i * 4 + k] = static_cast<uint8_t>(rng());
        d[i * 4 + k] = static_cast<uint8_t>(rng());
      }
      s[i * 4 + 3] = static_cast<uint8_t>(pairs[i].first);
      d[i * 4 + 3] = static_cast<uint8_t>(pairs[i].second);
    }
    std::vector<uint8_t> want = d;
    ref_row(want.data(), s.data(), nullptr, n);
    vl_argb_over_argb_row(d.data(), s.data(), nullptr, n);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(0, std::memcmp(&d[i * 4], &want[i * 4], 4))
          << "as " << pairs[i].first << " ab " << pairs[i].second << " order " << order;
  }
}

// Every (clip, source alpha) pair over partial and opaque backdrops: the
// clip scaling is exact too.
TEST(composite_exact_rows, every_clip_and_alpha_pair_matches_the_reference) {
  std::mt19937 rng(11);
  const int n = 256 * 256;
  std::vector<uint8_t> s(n * 4), d(n * 4), clip(n);
  for (int ab : {255, 0, 1, 128, -1}) {
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) {
        s[i * 4 + k] = static_cast<uint8_t>(rng());
        d[i * 4 + k] = static_cast<uint8_t>(rng());
      }
      clip[i] = static_cast<uint8_t>(i >> 8);
      s[i * 4 + 3] = static_cast<uint8_t>(i);
      d[i * 4 + 3] = static_cast<uint8_t>(ab < 0 ? rng() : ab);
    }
    std::vector<uint8_t> want = d;
    ref_row(want.data(), s.data(), clip.data(), n);
    vl_argb_over_argb_row(d.data(), s.data(), clip.data(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(0, std::memcmp(&d[i * 4], &want[i * 4], 4)) << "clip " << (i >> 8) << " as " << (i & 255) << " ab " << ab;
  }
}

TEST(composite_exact_rows, fill_of_every_opacity_over_every_backdrop_alpha) {
  std::mt19937 rng(13);
  const int n = 256 * 3 + 67;
  std::vector<uint8_t> d(n * 4);
  for (int a = 1; a < 256; ++a) {
    const uint8_t px[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(a)};
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) d[i * 4 + k] = static_cast<uint8_t>(rng());
      // Each backdrop alpha in mixed blocks, then in pairs, then a run of
      // opaque backdrop.
      d[i * 4 + 3] = static_cast<uint8_t>(i < 256 ? (i * 97) & 255 : i < 768 ? (i - 256) / 2 : 255);
    }
    std::vector<uint8_t> want = d;
    ref_fill(want.data(), px, n);
    vl_argb_fill_row(d.data(), px, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(0, std::memcmp(&d[i * 4], &want[i * 4], 4)) << "a " << a << " at " << i;
  }
}

// Short rows of every length at every byte offset: the block loop, the
// scalar tail and unaligned loads and stores, with bytes around the row
// left alone.
TEST(composite_exact_rows, random_rows_of_odd_lengths_and_misaligned_starts) {
  alpha_source alpha(3);
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    for (int n = 0; n <= 37; ++n) {
      for (int offset = 0; offset < 4; ++offset) {
        const int bytes = n * 4 + 16;
        std::vector<uint8_t> sbuf(bytes), dbuf(bytes), cbuf(n + 8);
        for (auto& b : sbuf) b = static_cast<uint8_t>(rng());
        for (auto& b : dbuf) b = static_cast<uint8_t>(rng());
        for (auto& b : cbuf) b = alpha.next();
        uint8_t* d = dbuf.data() + offset;
        const uint8_t* s = sbuf.data() + (offset ^ 3);
        for (int i = 0; i < n; ++i) {
          sbuf[(offset ^ 3) + i * 4 + 3] = alpha.next();
          d[i * 4 + 3] = alpha.next();
        }
        const bool use_clip = round % 2 == 1;
        const uint8_t* clip = use_clip ? cbuf.data() + offset : nullptr;
        std::vector<uint8_t> want = dbuf;
        ref_row(want.data() + offset, s, clip, n);
        vl_argb_over_argb_row(d, s, clip, n);
        ASSERT_EQ(dbuf, want) << "length " << n << " offset " << offset << " clip " << use_clip;

        const uint8_t px[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                               static_cast<uint8_t>(rng()), static_cast<uint8_t>(1 + rng() % 254)};
        want = dbuf;
        ref_fill(want.data() + offset, px, n);
        vl_argb_fill_row(d, px, n);
        ASSERT_EQ(dbuf, want) << "fill length " << n << " offset " << offset;
      }
    }
  }
}

// The operations reach the rows: composite_bitmap with and without a clip
// mask and composite_rect, on a bitmap whose pitch leaves rows unaligned to
// the block size, against the reference applied to the same pixels.
TEST_F(composite_exact_test, bitmap_and_rect_operations_match_the_reference) {
  std::mt19937 rng(17);
  alpha_source alpha(19);
  const int w = 53, h = 9;
  vl_dib src, dest;
  ASSERT_TRUE(src.create(w, h, VL_DIB_ARGB));
  ASSERT_TRUE(dest.create(w, h, VL_DIB_ARGB));
  auto fill_random = [&](vl_dib& b) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = b.get_scanline(y);
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k) row[x * 4 + k] = static_cast<uint8_t>(rng());
        row[x * 4 + 3] = alpha.next();
      }
    }
  };
  auto snapshot = [&](const vl_dib& b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) out.insert(out.end(), b.get_scanline(y), b.get_scanline(y) + w * 4);
    return out;
  };
  vl_clip_region region;
  region.kind = VL_CLIP_MASK;
  region.box = vl_rect(0, 0, w, h);
  ASSERT_TRUE(region.mask.create());
  vl_dib* mask = region.mask.get();
  ASSERT_TRUE(mask->create(w, h, VL_DIB_8BPP_MASK));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask->get_scanline(y)[x] = alpha.next();

  for (int with_clip = 0; with_clip < 2; ++with_clip) {
    fill_random(src);
    fill_random(dest);
    std::vector<uint8_t> want = snapshot(dest);
    const std::vector<uint8_t> s = snapshot(src);
    for (int y = 0; y < h; ++y)
      ref_row(want.data() + y * w * 4, s.data() + y * w * 4, with_clip ? mask->get_scanline(y) : nullptr, w);
    ASSERT_TRUE(dest.composite_bitmap(0, 0, w, h, &src, 0, 0, VL_BLEND_NORMAL, with_clip ? &region : nullptr, 0));
    EXPECT_EQ(snapshot(dest), want) << "clip " << with_clip;
  }

  for (uint32_t a : {1u, 77u, 128u, 254u}) {
    fill_random(dest);
    const uint32_t color = a << 24 | 0x336699;
    const uint8_t px[4] = {0x99, 0x66, 0x33, static_cast<uint8_t>(a)};
    // An inner rectangle: rows start at odd pixel positions.
    const int l = 3, t = 2, rw = 41, rh = 5;
    std::vector<uint8_t> want = snapshot(dest);
    for (int y = t; y < t + rh; ++y) ref_fill(want.data() + (y * w + l) * 4, px, rw);
    ASSERT_TRUE(dest.composite_rect(l, t, rw, rh, color, 0));
    EXPECT_EQ(snapshot(dest), want) << "opacity " << a;
  }
}

}  // namespace
