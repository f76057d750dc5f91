// The stretcher's fast row paths against a plain two-pass reference built
// on the same weight tables: every byte of the result must agree, for
// opaque, partly and fully transparent pixels, any factor and clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_image_stretcher.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct reference_image {
  std::vector<uint8_t> pixels;  // clip rows of clip width x bytes per pixel
  std::vector<uint8_t> alpha;   // clip rows of clip width, separate mask only
};

// The two passes written out one sum at a time, with 64-bit sums so that an
// overflow in the fast paths shows.
reference_image reference_stretch(const vl_dib& src, int32_t dest_w, int32_t dest_h, int32_t flags,
                                  const vl_rect& clip) {
  const int32_t format = src.get_format();
  const int32_t step = src.bpp / 8;
  const bool inline_alpha = format == VL_DIB_ARGB;
  const bool has_alpha = src.has_alpha();
  const int32_t channels = format == VL_DIB_8BPP_RGB || format == VL_DIB_8BPP_MASK ? 1 : (src.is_cmyk() ? 4 : 3);
  if (!(flags & (VL_STRETCH_BILINEAR | VL_STRETCH_BICUBIC))) {
    const int64_t area = int64_t{src.width} * src.height * 8 / std::abs(int64_t{dest_w});
    if (std::abs(int64_t{dest_h}) < area) flags = VL_STRETCH_BILINEAR;
  }
  const double sx = static_cast<double>(src.width) / dest_w, sy = static_cast<double>(src.height) / dest_h;
  const double bx = dest_w <= 0 ? dest_w : 0, by = dest_h <= 0 ? dest_h : 0;
  const double x0 = (clip.left + bx) * sx, x1 = (clip.right + bx) * sx;
  const double y0 = (clip.top + by) * sy, y1 = (clip.bottom + by) * sy;
  vl_rect sc(static_cast<int32_t>(std::floor(std::min(x0, x1))), static_cast<int32_t>(std::floor(std::min(y0, y1))),
             static_cast<int32_t>(std::ceil(std::max(x0, x1))), static_cast<int32_t>(std::ceil(std::max(y0, y1))));
  sc.left = std::max(sc.left, 0);
  sc.top = std::max(sc.top, 0);
  sc.right = std::min(sc.right, src.width);
  sc.bottom = std::min(sc.bottom, src.height);
  const int32_t cw = clip.width(), ch = clip.height();
  vl_resample_weights horizontal, vertical;
  EXPECT_TRUE(horizontal.calc(dest_w, clip.left, clip.right, src.width, sc.left, sc.right, flags));
  EXPECT_TRUE(vertical.calc(dest_h, clip.top, clip.bottom, src.height, sc.top, sc.bottom, flags));
  // Horizontal pass: colour channels alpha-weighted, the alpha as the sum of
  // the alpha-weighted weights.
  const int32_t rows = sc.height();
  std::vector<uint8_t> inter(static_cast<size_t>(rows) * cw * step, 0), inter_alpha(static_cast<size_t>(rows) * cw, 0);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* line = src.get_scanline(sc.top + r);
    const uint8_t* mask = src.alpha_mask ? src.alpha_mask->get_scanline(sc.top + r) : nullptr;
    for (int32_t x = 0; x < cw; ++x) {
      const int32_t* e = horizontal.entry(clip.left + x);
      int64_t v[4] = {0, 0, 0, 0}, a = 0;
      for (int32_t j = e[0]; j <= e[1]; ++j) {
        const uint8_t* p = line + j * step;
        int64_t w = e[2 + j - e[0]];
        if (has_alpha) {
          w = (inline_alpha ? p[3] : mask[j]) * w / 255;
          a += w;
        }
        for (int32_t c = 0; c < channels; ++c) v[c] += w * p[c];
      }
      uint8_t* q = &inter[(static_cast<size_t>(r) * cw + x) * step];
      for (int32_t c = 0; c < channels; ++c) q[c] = static_cast<uint8_t>(clamp64(v[c], 0, 0xFF0000) >> 16);
      if (has_alpha) {
        const auto alpha = static_cast<uint8_t>(clamp64(a, 0, 0x10000) * 255 >> 16);
        if (inline_alpha)
          q[3] = alpha;
        else
          inter_alpha[static_cast<size_t>(r) * cw + x] = alpha;
      }
    }
  }
  // Vertical pass: where the alpha sum is neither 0 nor full the colour is
  // divided by it.
  reference_image out;
  out.pixels.assign(static_cast<size_t>(ch) * cw * step, 0);
  if (src.alpha_mask) out.alpha.assign(static_cast<size_t>(ch) * cw, 0);
  for (int32_t y = 0; y < ch; ++y) {
    const int32_t* e = vertical.entry(clip.top + y);
    for (int32_t x = 0; x < cw; ++x) {
      int64_t v[4] = {0, 0, 0, 0}, h = 0;
      for (int32_t j = e[0]; j <= e[1]; ++j) {
        const int64_t w = e[2 + j - e[0]];
        const size_t at = static_cast<size_t>(j - sc.top) * cw + x;
        for (int32_t c = 0; c < step; ++c) v[c] += w * inter[at * step + c];
        h += w * (inline_alpha ? inter[at * 4 + 3] : inter_alpha[at]);
      }
      uint8_t* q = &out.pixels[(static_cast<size_t>(y) * cw + x) * step];
      for (int32_t c = 0; c < channels; ++c) q[c] = static_cast<uint8_t>(clamp64(v[c], 0, 0xFF0000) >> 16);
      if (format == VL_DIB_RGB32) q[3] = 0xFF;
      if (!has_alpha) continue;
      h = clamp64(h, 0, 0xFF0000);
      if (inline_alpha) q[3] = static_cast<uint8_t>(clamp64(v[3], 0, 0xFF0000) >> 16);
      if (h != 0 && h != 0xFF0000)
        for (int32_t c = 0; c < channels; ++c)
          q[c] = static_cast<uint8_t>(std::min<int64_t>(255, clamp64(v[c], 0, 0xFF0000) * 255 / h));
      if (!inline_alpha) out.alpha[static_cast<size_t>(y) * cw + x] = static_cast<uint8_t>(h >> 16);
    }
  }
  return out;
}

enum class alpha_fill { opaque, mostly_opaque, random };

dib_ptr random_dib(std::mt19937& rng, int32_t w, int32_t h, int32_t format, alpha_fill fill) {
  dib_ptr d = make_dib(w, h, format);
  if (!d) return d;
  auto alpha = [&]() -> uint8_t {
    if (fill == alpha_fill::opaque) return 255;
    if (fill == alpha_fill::mostly_opaque) {
      const uint32_t r = rng() % 16;
      return r == 0 ? 0 : (r == 1 ? static_cast<uint8_t>(rng()) : 255);
    }
    return static_cast<uint8_t>(rng());
  };
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = d->get_scanline(y);
    for (int32_t i = 0; i < d->pitch; ++i) row[i] = static_cast<uint8_t>(rng());
    if (format == VL_DIB_ARGB)
      for (int32_t x = 0; x < w; ++x) row[x * 4 + 3] = alpha();
    if (d->alpha_mask) {
      uint8_t* m = d->alpha_mask->get_scanline(y);
      for (int32_t x = 0; x < w; ++x) m[x] = alpha();
    }
  }
  return d;
}

struct exact_case {
  int32_t src_w, src_h, dest_w, dest_h, flags;
  bool clipped;
};

// Exact halves (the 2:1 box path, odd widths for the vector tails),
// bilinear and implicit-bilinear enlargements (2x gives weights of 32768), other shrink factors,
// bicubic, nearest (large enlargement), mirroring and clips.
const exact_case kCases[] = {
    {64, 48, 32, 24, 0, false},        {66, 30, 33, 15, 0, false},
    {38, 22, 19, 11, 0, true},         {64, 48, 96, 72, VL_STRETCH_BILINEAR, false},
    {37, 23, 111, 70, VL_STRETCH_BILINEAR, false}, {40, 30, 61, 44, 0, false},
    {41, 29, -82, 58, VL_STRETCH_BILINEAR, true},  {50, 40, 17, 13, 0, false},
    {45, 31, 30, 20, 0, true},         {30, 20, -15, -10, 0, false},
    {23, 17, 70, 51, VL_STRETCH_BICUBIC, false},   {12, 9, 100, 80, 0, false},
    {33, 21, 34, 22, VL_STRETCH_BILINEAR, false},  {80, 6, 40, 30, 0, true},
    {21, 15, 42, 30, VL_STRETCH_BILINEAR, false},
};

class stretch_exact_test : public vl_engine_test {};

TEST_F(stretch_exact_test, matches_the_plain_two_pass_sums) {
  std::mt19937 rng(20261219);
  const int32_t formats[] = {VL_DIB_8BPP_RGB, VL_DIB_RGB, VL_DIB_RGB32, VL_DIB_ARGB, VL_DIB_CMYK, VL_DIB_RGBA};
  for (int32_t format : formats) {
    for (alpha_fill fill : {alpha_fill::opaque, alpha_fill::mostly_opaque, alpha_fill::random}) {
      const bool with_alpha = format == VL_DIB_ARGB || format == VL_DIB_RGBA;
      if (!with_alpha && fill != alpha_fill::opaque) continue;
      for (const exact_case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "format " << std::hex << format << std::dec << " fill "
                                        << static_cast<int>(fill) << " " << c.src_w << "x" << c.src_h << " -> "
                                        << c.dest_w << "x" << c.dest_h << " flags " << c.flags);
        dib_ptr src = random_dib(rng, c.src_w, c.src_h, format, fill);
        ASSERT_TRUE(src);
        vl_rect clip(0, 0, std::abs(c.dest_w), std::abs(c.dest_h));
        if (c.clipped) clip = vl_rect(clip.right / 5, clip.bottom / 4, clip.right - clip.right / 7, clip.bottom);
        dib_ptr out(src->stretch_to(c.dest_w, c.dest_h, c.flags, &clip));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->get_format(), format);
        const reference_image want = reference_stretch(*src, c.dest_w, c.dest_h, c.flags, clip);
        const int32_t bytes = clip.width() * (out->bpp / 8);
        int32_t wrong_rows = 0;
        for (int32_t y = 0; y < out->height; ++y) {
          const std::vector<uint8_t> expect(want.pixels.begin() + static_cast<ptrdiff_t>(y) * bytes,
                                            want.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * bytes);
          if (row_bytes(*out, y, bytes) != expect) ++wrong_rows;
          if (out->alpha_mask) {
            const std::vector<uint8_t> expect_alpha(want.alpha.begin() + static_cast<ptrdiff_t>(y) * clip.width(),
                                                    want.alpha.begin() + static_cast<ptrdiff_t>(y + 1) * clip.width());
            if (row_bytes(*out->alpha_mask, y, clip.width()) != expect_alpha) ++wrong_rows;
          }
        }
        EXPECT_EQ(wrong_rows, 0);
      }
    }
  }
}

// Large enough for the pausing path (a million source pixels) and for long
// vector runs: the paused result, the unpaused one and the reference agree.
TEST_F(stretch_exact_test, large_images_agree_with_and_without_pauses) {
  std::mt19937 rng(5);
  for (auto [dest_w, dest_h, flags] : {std::tuple{500, 1000, 0}, std::tuple{1500, 1700, VL_STRETCH_BILINEAR}}) {
    SCOPED_TRACE(testing::Message() << dest_w << "x" << dest_h);
    dib_ptr src = random_dib(rng, 1000, 1000, VL_DIB_ARGB, alpha_fill::mostly_opaque);
    ASSERT_TRUE(src);
    dib_ptr straight(src->stretch_to(dest_w, dest_h, flags));
    ASSERT_TRUE(straight);
    vl_dib_storer storer;
    vl_image_stretcher stretcher;
    always_pause pause;
    const vl_rect clip(0, 0, dest_w, dest_h);
    ASSERT_TRUE(stretcher.start(&storer, src.get(), dest_w, dest_h, clip, flags));
    while (stretcher.continue_stretch(&pause)) {
    }
    dib_ptr paused(storer.detach());
    ASSERT_TRUE(paused);
    EXPECT_EQ(all_bytes(*paused), all_bytes(*straight));
    const reference_image want = reference_stretch(*src, dest_w, dest_h, flags, clip);
    int32_t wrong_rows = 0;
    for (int32_t y = 0; y < dest_h; ++y)
      if (row_bytes(*straight, y, dest_w * 4) !=
          std::vector<uint8_t>(want.pixels.begin() + static_cast<ptrdiff_t>(y) * dest_w * 4,
                               want.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * dest_w * 4))
        ++wrong_rows;
    EXPECT_EQ(wrong_rows, 0);
  }
}

}  // namespace
