// The row compositor: set-up decisions, the composite rows' arithmetic on
// single pixels, and a reference compositor built from the compositing
// rules that every accepted combination of formats must agree with.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/base/vl_color_convert.h"
#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_clip_region.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_row_compositor.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

// Checks vl_row_compositor in two ways. Direct tests call init, which settles the case code and
// prepares the fill or palette table, and then pass short rows to the row methods and compare with
// results worked out by hand. The large tests go through composite_bitmap and composite_mask on
// random bitmaps: source_color and read_dest turn stored bytes into plain channels, ref_color or
// ref_fill applies the rules to the saved backdrop, and the drawn pixel is read back and compared.
// The reference calls the vl_blend functions and vl_cmyk_to_rgb itself, so it tests how they are
// combined rather than what they return.
class composite_rows_test : public vl_engine_test {};
class composite_rows_memory_test : public vl_counted_engine_test {};

// Modes 0 to 11 work on one channel at a time; those from 21 up need the whole pixel at once, and
// the reference code branches on blend >= 21 for that reason.
const int kBlends[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22, 23, 24};

// ---------------------------------------------------------------------------
// init

TEST_F(composite_rows_test, init_refusals_and_case_codes) {
  {
    vl_row_compositor rc;
    EXPECT_FALSE(rc.init(VL_DIB_1BPP_RGB, VL_DIB_ARGB, nullptr, 0, 0, false, 0, 0, nullptr));
  }
  {
    vl_row_compositor rc;
    // Colour can't reach a CMYK destination without a transform, so init refuses before a row is
    // drawn.
    EXPECT_FALSE(rc.init(VL_DIB_CMYK, VL_DIB_ARGB, nullptr, 0, 0, false, 0, 0, nullptr));
  }
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_ARGB, nullptr, 0, VL_BLEND_NORMAL, true, 0, 0, nullptr));
    // The case codes are pinned as plain numbers, so renumbering the case bits makes these checks
    // fail even if drawing still works.
    EXPECT_EQ(rc.case_code, 12);
  }
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_RGB32, VL_DIB_RGB, nullptr, 0, VL_BLEND_MULTIPLY, false, 0, 0, nullptr));
    EXPECT_EQ(rc.case_code, 3);
  }
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_CMYKA, nullptr, 0, VL_BLEND_SCREEN, false, 0, 0, nullptr));
    EXPECT_EQ(rc.case_code, 16);
  }
  // Mask fills: an ARGB fill cannot reach CMYK without a transform, a CMYK one can.
  {
    vl_row_compositor rc;
    EXPECT_FALSE(rc.init(VL_DIB_CMYKA, VL_DIB_8BPP_MASK, nullptr, 0xFF102030, 0, false, 0, 0, nullptr));
  }
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_CMYKA, VL_DIB_8BPP_MASK, nullptr, 0x01020304, 0, false, 0, 0x1FF, nullptr));
    // fill[0] holds the opacity, taken from the low byte of 0x1FF, and fill[1] to fill[4] hold C,
    // M, Y and K from the word's top byte down.
    EXPECT_EQ(rc.fill[0], 255);
    EXPECT_EQ(rc.fill[1], 1);
    EXPECT_EQ(rc.fill[4], 4);
  }
  // A red fill of opacity 128 onto gray: gray 76, on the CMYK gray kind too.
  for (int32_t dest : {VL_DIB_8BPP_RGB, VL_DIB_8BPP_CMYK, VL_DIB_8BPP_RGBA}) {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(dest, VL_DIB_8BPP_MASK, nullptr, 0x80FF0000, 0, false, 0, 0, nullptr));
    EXPECT_EQ(rc.fill[0], 128);
    EXPECT_EQ(rc.fill[1], 76);
  }
}

TEST_F(composite_rows_test, init_with_transform_needs_the_module) {
  transform_hooks_guard hooks;
  fake_transform xf{xf_kind::bgr_to_cmyk};
  {
    vl_row_compositor rc;
    EXPECT_TRUE(rc.init(VL_DIB_CMYK, VL_DIB_ARGB, nullptr, 0, 0, false, 0, 0, as_transform(xf)));
    EXPECT_EQ(rc.case_code & VL_CASE_TRANSFORM, VL_CASE_TRANSFORM);
  }
  {
    // Byte order with a transform is refused rather than drawing nothing.
    vl_row_compositor rc;
    EXPECT_FALSE(rc.init(VL_DIB_ARGB, VL_DIB_ARGB, nullptr, 0, 0, false, 1, 0, as_transform(xf)));
  }
  // The call below repeats the first one of this test, which was accepted, so the module flag
  // alone decides the refusal.
  g_module_present = false;
  {
    vl_row_compositor rc;
    EXPECT_FALSE(rc.init(VL_DIB_CMYK, VL_DIB_ARGB, nullptr, 0, 0, false, 0, 0, as_transform(xf)));
  }
}

TEST_F(composite_rows_test, default_palette_tables) {
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_1BPP_RGB, nullptr, 0, 0, false, 0, 0, nullptr));
    EXPECT_EQ(rc.table_word(0), 0xFF000000u);
    EXPECT_EQ(rc.table_word(1), 0xFFFFFFFFu);
    // Palette sources use their own set of case bits, VL_PALCASE, so a code has to be read
    // together with the kind of source.
    EXPECT_EQ(rc.case_code, VL_PALCASE_SRC_1BPP | VL_PALCASE_DEST_ALPHA | VL_PALCASE_DEST_ARGB);
  }
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_1BPP_CMYK, nullptr, 0, 0, false, 0, 0, nullptr));
    uint8_t r, g, b;
    // Index 0 stands for full K and index 1 for no ink. The expected words go through
    // vl_cmyk_to_rgb instead of assuming that these come out as pure black and white.
    vl_cmyk_to_rgb(0, 0, 0, 255, r, g, b);
    EXPECT_EQ(rc.table_word(0), 0xFF000000u | r << 16 | g << 8 | b);
    vl_cmyk_to_rgb(0, 0, 0, 0, r, g, b);
    EXPECT_EQ(rc.table_word(1), 0xFF000000u | r << 16 | g << 8 | b);
  }
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_8BPP_RGB, VL_DIB_8BPP_CMYK, nullptr, 0, 0, false, 0, 0, nullptr));
    // For an 8-bit destination the table is read as one gray byte per index, and without a palette
    // the level passes through unchanged: 200 stays 200.
    EXPECT_EQ(rc.converted_table[0], 0);
    EXPECT_EQ(rc.converted_table[200], 200);
  }
}

TEST_F(composite_rows_memory_test, init_reports_a_table_it_cannot_get) {
  // The next allocation fails, which is the palette table init needs. It must return false and
  // leave the table pointer null.
  memory->fail_after = memory->allocations;
  vl_row_compositor rc;
  EXPECT_FALSE(rc.init(VL_DIB_ARGB, VL_DIB_8BPP_RGB, nullptr, 0, 0, false, 0, 0, nullptr));
  EXPECT_EQ(rc.converted_table, nullptr);
}

TEST_F(composite_rows_memory_test, a_row_without_temporary_row_draws_nothing_and_says_so) {
  vl_row_compositor rc;
  // init has to succeed before memory starts failing, so that the failure lands in the row call
  // and not here.
  ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_CMYK, nullptr, 0, 0, false, 0, 0, nullptr));
  uint8_t dest[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t src[8] = {0, 0, 0, 255, 0, 0, 0, 255};
  memory->fail_after = memory->allocations;
  // CMYK onto ARGB needs a temporary row for the converted colours. When that can't be had the
  // method returns false, sets row_failed and leaves the destination bytes as they were.
  EXPECT_FALSE(rc.composite_cmyk_row(dest, src, 2, nullptr, nullptr, nullptr));
  EXPECT_TRUE(rc.row_failed);
  const uint8_t same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(dest, same, 8), 0);
}

// ---------------------------------------------------------------------------
// Single pixels through the rows.

struct argb_case {
  // Pixels are stored as B, G, R, A. A clip of -1 means that no clip row is passed, which is not
  // the same as a clip byte of 0.
  int blend;
  uint8_t src[4];
  uint8_t dest[4];
  int clip;  // -1: none
  uint8_t expected[4];
};

TEST_F(composite_rows_test, argb_rows_on_single_pixels) {
  std::vector<argb_case> cases;
  for (int blend : kBlends) {
    // These three hold for any blend mode: over backdrop alpha 0 the source is taken as it is, a
    // clip of 128 scales its alpha to 128 * 128 / 255 = 64, and source alpha 0 leaves the backdrop
    // alone.
    cases.push_back({blend, {10, 20, 30, 128}, {99, 99, 99, 0}, -1, {10, 20, 30, 128}});
    cases.push_back({blend, {10, 20, 30, 128}, {99, 99, 99, 0}, 128, {10, 20, 30, 64}});
    cases.push_back({blend, {10, 20, 30, 0}, {99, 98, 97, 200}, -1, {99, 98, 97, 200}});
  }
  // Half-covering white: (10 * 128 + 255 * 127) / 255 = 132, and likewise 137 and 142; the alpha
  // stays 255.
  cases.push_back({0, {10, 20, 30, 128}, {255, 255, 255, 255}, -1, {132, 137, 142, 255}});
  for (const auto& c : cases) {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_ARGB, nullptr, 0, c.blend, c.clip >= 0, 0, 0, nullptr));
    uint8_t d[4];
    std::memcpy(d, c.dest, 4);
    // For clip -1 this cast yields 255, but the value is not used, because the row then gets a
    // null clip pointer.
    const uint8_t clip = static_cast<uint8_t>(c.clip);
    rc.composite_rgb_row(d, c.src, 1, c.clip >= 0 ? &clip : nullptr, nullptr, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d[k], c.expected[k]) << "blend " << c.blend << " byte " << k;
  }
}

TEST_F(composite_rows_test, opaque_rgb_rows) {
  {
    // Multiply of RGB 100 onto ARGB 200: weighted by the backdrop alpha.
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_RGB, nullptr, 0, VL_BLEND_MULTIPLY, false, 0, 0, nullptr));
    const uint8_t src[6] = {100, 100, 100, 100, 100, 100};
    uint8_t d[8] = {200, 200, 200, 255, 200, 200, 200, 0};
    rc.composite_rgb_row(d, src, 2, nullptr, nullptr, nullptr);
    // Pixel 0 has an opaque backdrop and gets the full product, 100 * 200 / 255 = 78. Pixel 1 has
    // alpha 0, so the source's 100 is taken unblended.
    const uint8_t expected[8] = {78, 78, 78, 255, 100, 100, 100, 255};
    EXPECT_EQ(std::memcmp(d, expected, 8), 0);
  }
  {
    // Equal strides copy the row bytes, the fourth bytes included.
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_RGB32, VL_DIB_RGB32, nullptr, 0, 0, false, 0, 0, nullptr));
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t d[8] = {};
    rc.composite_rgb_row(d, src, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::memcmp(d, src, 8), 0);
  }
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_RGB, VL_DIB_RGB32, nullptr, 0, 0, false, 0, 0, nullptr));
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t d[6] = {};
    rc.composite_rgb_row(d, src, 2, nullptr, nullptr, nullptr);
    // Going from four bytes a pixel to three drops bytes 4 and 8.
    const uint8_t expected[6] = {1, 2, 3, 5, 6, 7};
    EXPECT_EQ(std::memcmp(d, expected, 6), 0);
  }
  {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_CMYKA, VL_DIB_CMYK, nullptr, 0, 0, false, 0, 0, nullptr));
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t d[8] = {};
    // The alpha of a CMYKA destination travels in a row of its own. An opaque source sets it to
    // 255 whatever it held, here 0 and 17.
    uint8_t alpha[2] = {0, 17};
    rc.composite_cmyk_row(d, src, 2, nullptr, nullptr, alpha);
    EXPECT_EQ(std::memcmp(d, src, 8), 0);
    EXPECT_EQ(alpha[0], 255);
    EXPECT_EQ(alpha[1], 255);
  }
  {
    // On CMYK, Multiply works on ink: C 100 over C 100 gives 161.
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_CMYK, VL_DIB_CMYK, nullptr, 0, VL_BLEND_MULTIPLY, false, 0, 0, nullptr));
    const uint8_t src[4] = {100, 0, 0, 0};
    uint8_t d[4] = {100, 0, 0, 0};
    rc.composite_cmyk_row(d, src, 1, nullptr, nullptr, nullptr);
    // Ink is complemented before and after: 155 * 155 / 255 = 94, and 255 - 94 = 161.
    EXPECT_EQ(d[0], 161);
  }
  for (int blend : kBlends) {
    // Mask destinations: coverage only; an opaque source fills 255.
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_8BPP_MASK, VL_DIB_RGB, nullptr, 0, blend, false, 0, 0, nullptr));
    const uint8_t src[6] = {};
    uint8_t d[2] = {0, 77};
    rc.composite_rgb_row(d, src, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[1], 255);
    vl_row_compositor rc2;
    ASSERT_TRUE(rc2.init(VL_DIB_8BPP_MASK, VL_DIB_ARGB, nullptr, 0, blend, false, 0, 0, nullptr));
    const uint8_t src2[8] = {0, 0, 0, 90, 0, 0, 0, 90};
    uint8_t d2[2] = {0, 255};
    rc2.composite_rgb_row(d2, src2, 2, nullptr, nullptr, nullptr);
    // Coverage joins as d + a - d * a / 255: 0 and 90 give 90, while 255 and 90 stay at 255. The
    // blend mode plays no part, so the loop runs through the modes with the same expected values.
    EXPECT_EQ(d2[0], 90);
    EXPECT_EQ(d2[1], 255);
  }
}

TEST_F(composite_rows_test, gray_destinations_keep_gray_levels) {
  for (int32_t dest : {VL_DIB_8BPP_RGB, VL_DIB_8BPP_CMYK}) {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(dest, VL_DIB_RGB, nullptr, 0, 0, false, 0, 0, nullptr));
    const uint8_t src[6] = {255, 255, 255, 0, 0, 0};
    uint8_t d[2] = {0, 255};
    rc.composite_rgb_row(d, src, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(d[0], 255) << dest;  // white stays white
    EXPECT_EQ(d[1], 0) << dest;    // black stays black
  }
  for (int blend : {21, 22, 23, 24}) {
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_8BPP_RGB, VL_DIB_RGB, nullptr, 0, blend, false, 0, 0, nullptr));
    const uint8_t src[3] = {200, 200, 200};
    uint8_t d[1] = {40};
    rc.composite_rgb_row(d, src, 1, nullptr, nullptr, nullptr);
    // On gray there is only luminosity to exchange. Mode 24 takes the source's level 200, while
    // the other three keep the backdrop's 40.
    EXPECT_EQ(d[0], blend == 24 ? 200 : 40);
  }
}

TEST_F(composite_rows_test, mask_fill_rows) {
  {
    // Coverage: opacity 128 through mask 255 and clip 255 / 128.
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_8BPP_MASK, VL_DIB_8BPP_MASK, nullptr, 0x80000000, 0, true, 0, 0, nullptr));
    const uint8_t mask[2] = {255, 255};
    const uint8_t clip[2] = {255, 128};
    uint8_t d[2] = {0, 0};
    rc.composite_byte_mask_row(d, mask, 2, clip, nullptr);
    // Opacity, mask and clip are multiplied: 128 * 255 * 255 / 65025 = 128, and with clip 128 the
    // result is 64.
    EXPECT_EQ(d[0], 128);
    EXPECT_EQ(d[1], 64);
  }
  {
    // Mask byte 0 over alpha 0 stores the colour, invisible.
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_8BPP_MASK, nullptr, 0xFF102030, 0, false, 0, 0, nullptr));
    const uint8_t mask[1] = {0};
    uint8_t d[4] = {9, 9, 9, 0};
    rc.composite_byte_mask_row(d, mask, 1, nullptr, nullptr);
    const uint8_t expected[4] = {0x30, 0x20, 0x10, 0};
    EXPECT_EQ(std::memcmp(d, expected, 4), 0);
  }
  {
    // Luminosity is not weighted by the backdrop alpha, Multiply is.
    const uint8_t mask[1] = {255};
    vl_row_compositor lum;
    ASSERT_TRUE(lum.init(VL_DIB_ARGB, VL_DIB_8BPP_MASK, nullptr, 0xFF000000, 24, false, 0, 0, nullptr));
    uint8_t d[4] = {200, 200, 200, 128};
    lum.composite_byte_mask_row(d, mask, 1, nullptr, nullptr);
    // a = 255: r = 255, the result is N = black.
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[3], 255);
    vl_row_compositor mul;
    ASSERT_TRUE(mul.init(VL_DIB_ARGB, VL_DIB_8BPP_MASK, nullptr, 0xFF000000, 1, false, 0, 0, nullptr));
    uint8_t e[4] = {200, 200, 200, 128};
    mul.composite_byte_mask_row(e, mask, 1, nullptr, nullptr);
    // X = ((255 - 128) * 0 + 128 * 0) / 255 = 0 as well; use a colour that tells them apart.
    EXPECT_EQ(e[0], 0);
    vl_row_compositor mul2;
    ASSERT_TRUE(mul2.init(VL_DIB_ARGB, VL_DIB_8BPP_MASK, nullptr, 0xFF646464, 1, false, 0, 0, nullptr));
    uint8_t f[4] = {200, 200, 200, 128};
    mul2.composite_byte_mask_row(f, mask, 1, nullptr, nullptr);
    // B = 200 * 100 / 255 = 78; X = (127 * 100 + 128 * 78) / 255 = 88.
    EXPECT_EQ(f[0], 88);
    vl_row_compositor lum2;
    ASSERT_TRUE(lum2.init(VL_DIB_ARGB, VL_DIB_8BPP_MASK, nullptr, 0xFF646464, 24, false, 0, 0, nullptr));
    uint8_t g[4] = {200, 200, 200, 128};
    lum2.composite_byte_mask_row(g, mask, 1, nullptr, nullptr);
    EXPECT_EQ(g[0], 100);  // N of gray 100 over gray 200 is 100, unweighted
  }
  {
    // 1-bit shortcut: set bits get the colour with alpha 255, clear bits nothing.
    vl_row_compositor rc;
    ASSERT_TRUE(rc.init(VL_DIB_ARGB, VL_DIB_1BPP_MASK, nullptr, 0xFF102030, 0, false, 0, 0, nullptr));
    const uint8_t mask[1] = {0x10};  // with source left 3: pixel 0 is bit 4
    uint8_t d[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    rc.composite_bit_mask_row(d, mask, 3, 2, nullptr, nullptr);
    const uint8_t expected[8] = {0x30, 0x20, 0x10, 255, 2, 2, 2, 2};
    EXPECT_EQ(std::memcmp(d, expected, 8), 0);
  }
}

// ---------------------------------------------------------------------------
// The reference: the compositing rules written out per pixel.

bool fmt_alpha(int32_t f) { return (f >> 8 & 2) != 0; }
// The low byte of a format is its bits per pixel and the next byte holds flags, 2 for alpha and 4
// for CMYK. So 0x620 is 32 bits, CMYK, with alpha.
bool fmt_cmyk(int32_t f) { return (f >> 8 & 4) != 0; }
// The weights add up to 100, so equal channels give that same level back. Division truncates: pure
// red gives 7650 / 100 = 76.
int gray_of_bgr(int b, int g, int r) { return (r * 30 + g * 59 + b * 11) / 100; }

// A colour in one of the two models.
struct color {
  // Says how ch is to be read. In the RGB model ch[3] stays 0 and has no meaning.
  bool cmyk = false;
  int ch[4] = {};  // B, G, R or C, M, Y, K
};

// An RGB colour passes through unchanged. A converted one is stored B first, the order in which
// the bitmaps hold their bytes, and its cmyk flag stays false.
color to_rgb(const color& c) {
  if (!c.cmyk) return c;
  uint8_t r, g, b;
  vl_cmyk_to_rgb(static_cast<uint8_t>(c.ch[0]), static_cast<uint8_t>(c.ch[1]), static_cast<uint8_t>(c.ch[2]),
                 static_cast<uint8_t>(c.ch[3]), r, g, b);
  color o;
  o.ch[0] = b;
  o.ch[1] = g;
  o.ch[2] = r;
  return o;
}

// For the one-channel modes only; callers handle 21 and above themselves. Blend functions work on
// light, so ink is complemented on the way in and the result on the way out.
int blend_of(int blend, bool cmyk, int d, int s) {
  if (blend == 0) return s;
  return cmyk ? 255 - vl_blend_channel(blend, 255 - d, 255 - s) : vl_blend_channel(blend, d, s);
}

// Destination pixel: up to 4 channels in logical order, alpha or -1.
struct dpx {
  int ch[4] = {};
  // -1 marks a destination without alpha. It must stay distinct from 0, a real alpha that makes
  // the rules below store the source colour unblended.
  int alpha = -1;
};

int dest_channels(int32_t f) {
  // Gray and mask bitmaps hold one channel even when the format carries the CMYK flag, so this
  // test has to come first.
  if ((f & 0xFF) == 8) return 1;
  return fmt_cmyk(f) ? 4 : 3;
}

// Colour source rules (colour rows and palette rows alike).
// gray_level >= 0: the gray a palette-less 1/8-bit source gives 8-bit
// destinations (its level), instead of the gray of its colour.
void ref_color(int32_t dest_fmt, int blend, const color& src_in, bool src_alpha, int as_in, int clip, dpx& d,
               int gray_level = -1) {
  // A source without alpha counts as opaque, and the clip then becomes the whole coverage. With
  // alpha both are multiplied: alpha 128 under clip 128 gives 64.
  int as = src_alpha ? as_in : 255;
  if (clip >= 0) as = src_alpha ? clip * as / 255 : clip;
  if (dest_fmt == VL_DIB_8BPP_MASK) {
    // Colour and blend mode are ignored for masks. Coverage 100 joined with 128 gives 100 + 128 -
    // 50 = 178.
    d.ch[0] = d.ch[0] == 0 ? as : d.ch[0] + as - d.ch[0] * as / 255;
    return;
  }
  if ((dest_fmt & 0xFF) == 8) {
    const color rgb = to_rgb(src_in);
    const int g = gray_level >= 0 ? gray_level : gray_of_bgr(rgb.ch[0], rgb.ch[1], rgb.ch[2]);
    // In this 8-bit branch zero coverage returns before the backdrop alpha is looked at, so the
    // gray stays even over alpha 0. The colour branch further down differs: there the source
    // colour can be stored with alpha 0.
    if (as == 0) return;
    if (d.alpha < 0) {
      d.ch[0] = (vl_blend_gray(blend, d.ch[0], g) * as + d.ch[0] * (255 - as)) / 255;
      return;
    }
    if (d.alpha == 0) {
      d.ch[0] = g;
      d.alpha = as;
      return;
    }
    // Both alphas are non-zero at this point, so ar is at least 1 and the division below is
    // defined. Two alphas of 128 give ar = 256 - 64 = 192 and r = 128 * 255 / 192 = 170.
    const int ar = d.alpha + as - d.alpha * as / 255;
    const int r = as * 255 / ar;
    d.ch[0] = (vl_blend_gray(blend, d.ch[0], g) * r + d.ch[0] * (255 - r)) / 255;
    d.alpha = ar;
    return;
  }
  const bool cmyk = fmt_cmyk(dest_fmt);
  // A CMYK destination takes the colour unconverted, so the caller must pass CMYK. The tests skip
  // RGB sources here because the engine refuses them.
  const color s = cmyk ? src_in : to_rgb(src_in);
  const int nc = cmyk ? 4 : 3;
  int n[4] = {};
  // Whole-pixel modes need all channels of the old backdrop, so their result is worked out before
  // any channel of d is overwritten.
  if (blend >= 21) {
    uint8_t sb[4], db[4];
    for (int k = 0; k < nc; ++k) {
      sb[k] = static_cast<uint8_t>(s.ch[k]);
      db[k] = static_cast<uint8_t>(d.ch[k]);
    }
    if (cmyk)
      vl_blend_nonseparable_cmyk(blend, sb, db, n);
    else
      vl_blend_nonseparable(blend, sb, db, n);
  }
  auto blended = [&](int k) { return blend >= 21 ? n[k] : blend_of(blend, cmyk, d.ch[k], s.ch[k]); };
  if (d.alpha >= 0) {
    // An opaque source under clip 0 leaves the pixel alone. A source with its own alpha under clip
    // 0 doesn't stop here: over backdrop alpha 0 its colour is still stored, invisible, with alpha
    // 0.
    if (!src_alpha && clip == 0) return;
    if (d.alpha == 0) {
      for (int k = 0; k < nc; ++k) d.ch[k] = s.ch[k];
      d.alpha = as;
      return;
    }
    // This comes after the alpha 0 case on purpose, as that case stores the colour even when the
    // coverage is 0.
    if (as == 0) return;
    const int ab = d.alpha;
    const int ar = ab + as - ab * as / 255;
    const int r = as * 255 / ar;
    for (int k = 0; k < nc; ++k) {
      // The blended colour counts only as far as the backdrop is opaque. With ab = 128, source 100
      // and blended 78, x = (127 * 100 + 128 * 78) / 255 = 88. For Normal both terms would be the
      // source, so the mix is skipped.
      const int x = blend == 0 ? s.ch[k] : ((255 - ab) * s.ch[k] + ab * blended(k)) / 255;
      d.ch[k] = (d.ch[k] * (255 - r) + x * r) / 255;
    }
    d.alpha = ar;
    return;
  }
  if (as == 0) return;
  // Without a destination alpha this is a plain mix by coverage. Each channel is read before it is
  // written, so blended still sees the old value.
  for (int k = 0; k < nc; ++k) d.ch[k] = (blended(k) * as + d.ch[k] * (255 - as)) / 255;
}

// Fill rules.
void ref_fill(int32_t dest_fmt, int blend, const color& fill_in, int a, dpx& d) {
  if (dest_fmt == VL_DIB_8BPP_MASK) {
    d.ch[0] = d.ch[0] == 0 ? a : d.ch[0] + a - d.ch[0] * a / 255;
    return;
  }
  if ((dest_fmt & 0xFF) == 8) {
    const color rgb = to_rgb(fill_in);
    const int g = gray_of_bgr(rgb.ch[0], rgb.ch[1], rgb.ch[2]);
    // The alpha 0 case comes before the test for a == 0, the reverse of the gray branch in
    // ref_color: a fill of coverage 0 over a transparent pixel still replaces its gray.
    if (d.alpha == 0) {
      d.ch[0] = g;
      d.alpha = a;
      return;
    }
    if (a == 0) return;
    if (d.alpha < 0) {
      d.ch[0] = (vl_blend_gray(blend, d.ch[0], g) * a + (255 - a) * d.ch[0]) / 255;
      return;
    }
    const int ar = d.alpha + a - d.alpha * a / 255;
    const int r = a * 255 / ar;
    d.ch[0] = (vl_blend_gray(blend, d.ch[0], g) * r + (255 - r) * d.ch[0]) / 255;
    d.alpha = ar;
    return;
  }
  const bool cmyk = fmt_cmyk(dest_fmt);
  const color f = cmyk ? fill_in : to_rgb(fill_in);
  const int nc = cmyk ? 4 : 3;
  if (d.alpha == 0) {
    for (int k = 0; k < nc; ++k) d.ch[k] = f.ch[k];
    d.alpha = a;
    return;
  }
  // Reached only when the backdrop alpha is not 0, so zero coverage leaves colour and alpha as
  // they are.
  if (a == 0) return;
  int n[4] = {};
  if (blend >= 21) {
    uint8_t sb[4], db[4];
    for (int k = 0; k < nc; ++k) {
      sb[k] = static_cast<uint8_t>(f.ch[k]);
      db[k] = static_cast<uint8_t>(d.ch[k]);
    }
    if (cmyk)
      vl_blend_nonseparable_cmyk(blend, sb, db, n);
    else
      vl_blend_nonseparable(blend, sb, db, n);
  }
  // A destination without alpha holds -1 and falls through to the plain mix at the end.
  if (d.alpha > 0) {
    const int ab = d.alpha;
    const int ar = ab + a - ab * a / 255;
    const int r = a * 255 / ar;
    for (int k = 0; k < nc; ++k) {
      // Three rules meet here. Normal mixes the fill in directly, whole-pixel modes use their
      // result without weighting it by the backdrop alpha, and the remaining modes weight it. In
      // ref_color the whole-pixel modes are weighted too, so the two functions can't share this
      // step.
      if (blend == 0)
        d.ch[k] = (d.ch[k] * (255 - r) + f.ch[k] * r) / 255;
      else if (blend >= 21)
        d.ch[k] = (n[k] * r + d.ch[k] * (255 - r)) / 255;
      else
        d.ch[k] = (d.ch[k] * (255 - r) + r * (((255 - ab) * f.ch[k] + ab * blend_of(blend, cmyk, d.ch[k], f.ch[k])) / 255)) / 255;
    }
    d.alpha = ar;
    return;
  }
  for (int k = 0; k < nc; ++k) {
    const int b = blend == 0 ? f.ch[k] : (blend >= 21 ? n[k] : blend_of(blend, cmyk, d.ch[k], f.ch[k]));
    d.ch[k] = ((255 - a) * d.ch[k] + a * b) / 255;
  }
}

// Reading and writing pixels of the test bitmaps.
dpx read_dest(const vl_dib& d, int x, int y, bool swap) {
  dpx p;
  const int32_t f = d.get_format();
  const uint8_t* row = d.get_scanline(y);
  const int bytes = d.bpp / 8;
  const int nc = dest_channels(f);
  for (int k = 0; k < nc; ++k) p.ch[k] = row[x * bytes + (swap ? 2 - k : k)];
  // ARGB keeps alpha in its fourth byte, the other alpha formats in a separate mask bitmap that
  // must already exist. Formats without alpha keep the -1.
  if (f == VL_DIB_ARGB)
    p.alpha = row[x * 4 + 3];
  else if (fmt_alpha(f))
    p.alpha = d.alpha_mask->get_scanline(y)[x];
  return p;
}

color source_color(const vl_dib& s, int x, int y, bool& has_alpha, int& alpha) {
  color c;
  const int32_t f = s.get_format();
  const uint8_t* row = s.get_scanline(y);
  has_alpha = false;
  alpha = 255;
  if (s.bpp <= 8) {
    // The top bit of a byte is the leftmost pixel: x = 3 is read with a shift of 4.
    const int index = s.bpp == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
    const uint32_t w = s.get_palette_entry(index);
    // Palette words differ by model: CMYK has C in the top byte and K in the lowest, RGB has B in
    // the lowest. Both are unpacked into the channel order used by color.
    c.cmyk = s.is_cmyk();
    if (c.cmyk) {
      c.ch[0] = w >> 24 & 0xFF;
      c.ch[1] = w >> 16 & 0xFF;
      c.ch[2] = w >> 8 & 0xFF;
      c.ch[3] = w & 0xFF;
    } else {
      c.ch[0] = w & 0xFF;
      c.ch[1] = w >> 8 & 0xFF;
      c.ch[2] = w >> 16 & 0xFF;
    }
  } else {
    const int bytes = s.bpp / 8;
    c.cmyk = s.is_cmyk();
    for (int k = 0; k < (c.cmyk ? 4 : 3); ++k) c.ch[k] = row[x * bytes + k];
    if (f == VL_DIB_ARGB) {
      has_alpha = true;
      alpha = row[x * 4 + 3];
    }
  }
  // Covers the formats with a separate alpha plane, 8-bit ones included. ARGB was dealt with above
  // and is left out because its alpha is inside the pixel.
  if (fmt_alpha(f) && f != VL_DIB_ARGB && s.alpha_mask) {
    has_alpha = true;
    alpha = s.alpha_mask->get_scanline(y)[x];
  }
  return c;
}

uint8_t random_byte(std::mt19937& rng) {
  const uint32_t v = rng();
  // About two bytes in five come out as 0 or 255 by design. Those values take the special branches
  // for transparent and opaque pixels, which evenly spread bytes would seldom reach.
  switch (v % 5) {
    case 0: return 0;
    case 1: return 255;
    default: return static_cast<uint8_t>(v >> 8);
  }
}

dib_ptr random_dib(std::mt19937& rng, int w, int h, int32_t f) {
  dib_ptr d = make_dib(w, h, f);
  if (!d) return nullptr;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = d->get_scanline(y);
    // The loop runs over the whole pitch, so padding and unused fourth bytes hold noise as well.
    for (int i = 0; i < d->pitch; ++i) row[i] = random_byte(rng);
  }
  if (fmt_alpha(f) && f != VL_DIB_ARGB) {
    if (!d->build_alpha_mask()) return nullptr;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) d->alpha_mask->get_scanline(y)[x] = random_byte(rng);
  }
  return d;
}

// Sources have no mask format, as that is refused as a colour source. Destinations have 0x108 for
// masks but no 1-bit format, which the compositor refuses.
const int32_t kSources[] = {0x001, 0x008, 0x018, 0x020, 0x208, 0x218, 0x220, 0x401, 0x408, 0x420, 0x608, 0x620};
const int32_t kDests[] = {0x008, 0x018, 0x020, 0x108, 0x208, 0x218, 0x220, 0x408, 0x420, 0x608, 0x620};

// Byte order can be swapped on the three-channel destinations alone; the large tests use this to
// leave out the swap pass elsewhere.
bool swappable(int32_t f) { return f == 0x018 || f == 0x020 || f == 0x220; }

TEST_F(composite_rows_test, every_accepted_combination_matches_the_reference) {
  // The seed is fixed, so a failing pixel comes up again on the next run. Adding or removing a
  // draw shifts the values that follow it.
  std::mt19937 rng(1234);
  // Starting at source column 3 puts 1-bit reads in the middle of a byte, and a width of 21 makes
  // them cross byte edges.
  constexpr int W = 21, H = 3, SL = 3;
  for (int32_t sf : kSources) {
    for (int32_t df : kDests) {
      for (int blend : kBlends) {
        for (int with_clip = 0; with_clip < 2; ++with_clip) {
          for (int swap = 0; swap < (swappable(df) && !fmt_cmyk(sf) ? 2 : 1); ++swap) {
            SCOPED_TRACE(testing::Message() << std::hex << "src 0x" << sf << " dest 0x" << df << std::dec
                                            << " blend " << blend << " clip " << with_clip << " swap " << swap);
            dib_ptr src = random_dib(rng, W + SL, H, sf);
            ASSERT_TRUE(src);
            // Some palette sources carry their own palette.
            if ((sf == 0x008 || sf == 0x401 || sf == 0x408) && (rng() & 1)) {
              uint32_t pal[256];
              for (auto& w : pal) w = rng();
              ASSERT_TRUE(src->copy_palette(pal, 256));
            }
            dib_ptr dest = random_dib(rng, W, H, df);
            ASSERT_TRUE(dest);
            dib_ptr before(vl_new<vl_dib>());
            // The operation overwrites its destination, so the backdrop is saved first for the
            // reference to start from.
            ASSERT_TRUE(before->copy_from(dest.get()));
            vl_clip_region region;
            if (with_clip) {
              region.kind = VL_CLIP_MASK;
              region.box = vl_rect(0, 0, W, H);
              ASSERT_TRUE(region.mask.create());
              ASSERT_TRUE(region.mask->create(W, H, VL_DIB_8BPP_MASK));
              for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) region.mask->get_scanline(y)[x] = random_byte(rng);
            }
            // RGB colour has no way into the 32-bit CMYK formats without a transform. The 8-bit
            // CMYK kinds are not listed, since they hold gray levels and accept both models.
            const bool refused = (df == 0x420 || df == 0x620) && !fmt_cmyk(sf);
            const bool ok = dest->composite_bitmap(0, 0, W, H, src.get(), SL, 0, blend, with_clip ? &region : nullptr,
                                                   swap, nullptr);
            if (refused) {
              EXPECT_FALSE(ok);
              continue;
            }
            ASSERT_TRUE(ok);
            for (int y = 0; y < H; ++y) {
              for (int x = 0; x < W; ++x) {
                bool has_alpha;
                int alpha;
                const color sc = source_color(*src, x + SL, y, has_alpha, alpha);
                dpx expected = read_dest(*before, x, y, swap);
                const int clip = with_clip ? region.mask->get_scanline(y)[x] : -1;
                int level = -1;
                // Without a palette an 8-bit destination gets the index itself as its level, and a
                // 1-bit source gives 0 or 255. With a palette level stays -1 and the gray is
                // worked out from the colour.
                if (src->bpp <= 8 && !src->palette) {
                  const int sx = x + SL;
                  const uint8_t* srow = src->get_scanline(y);
                  level = src->bpp == 1 ? ((srow[sx >> 3] >> (7 - (sx & 7))) & 1) * 255 : srow[sx];
                }
                ref_color(df, blend, sc, has_alpha, alpha, clip, expected, level);
                const dpx got = read_dest(*dest, x, y, swap);
                for (int k = 0; k < dest_channels(df); ++k)
                  ASSERT_EQ(got.ch[k], expected.ch[k]) << "pixel " << x << "," << y << " channel " << k;
                // For formats without alpha both sides are -1, so the comparison holds there
                // without a special case.
                ASSERT_EQ(got.alpha, expected.alpha) << "pixel " << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(composite_rows_test, every_fill_matches_the_reference) {
  std::mt19937 rng(99);
  constexpr int W = 21, H = 3, SL = 5;
  for (int32_t mf : {VL_DIB_1BPP_MASK, VL_DIB_8BPP_MASK}) {
    for (int32_t df : kDests) {
      for (int blend : kBlends) {
        for (int with_clip = 0; with_clip < 2; ++with_clip) {
          for (int cmyk_fill = 0; cmyk_fill < 2; ++cmyk_fill) {
            for (int swap = 0; swap < (swappable(df) ? 2 : 1); ++swap) {
              SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << mf << " dest 0x" << df << std::dec
                                              << " blend " << blend << " clip " << with_clip << " cmyk "
                                              << cmyk_fill << " swap " << swap);
              dib_ptr mask = random_dib(rng, W + SL, H, mf);
              dib_ptr dest = random_dib(rng, W, H, df);
              ASSERT_TRUE(mask && dest);
              dib_ptr before(vl_new<vl_dib>());
              ASSERT_TRUE(before->copy_from(dest.get()));
              vl_clip_region region;
              if (with_clip) {
                region.kind = VL_CLIP_MASK;
                region.box = vl_rect(0, 0, W, H);
                ASSERT_TRUE(region.mask.create());
                ASSERT_TRUE(region.mask->create(W, H, VL_DIB_8BPP_MASK));
                for (int y = 0; y < H; ++y)
                  for (int x = 0; x < W; ++x) region.mask->get_scanline(y)[x] = random_byte(rng);
              }
              const uint32_t colour = rng();
              // The opacity is drawn from 1 to 255 and is never 0. A fill of opacity 0 returns
              // early without drawing, whereas ref_fill would store the colour over transparent
              // pixels.
              const int opacity = (rng() & 1) ? 255 : 1 + static_cast<int>(rng() % 255);
              // An RGB word has room for the opacity in its top byte. A CMYK word needs all four
              // bytes for ink, so the opacity moves to the flag: 128 is passed as 0x180.
              const uint32_t word = cmyk_fill ? colour : (colour & 0xFFFFFF) | static_cast<uint32_t>(opacity) << 24;
              const int32_t flag = cmyk_fill ? 0x100 | opacity : 0;
              const bool refused = (df == 0x420 || df == 0x620) && !cmyk_fill;
              const bool ok = dest->composite_mask(0, 0, W, H, mask.get(), word, SL, 0, blend,
                                                   with_clip ? &region : nullptr, swap, flag, nullptr);
              if (refused) {
                EXPECT_FALSE(ok);
                continue;
              }
              ASSERT_TRUE(ok);
              color fill;
              fill.cmyk = cmyk_fill;
              if (cmyk_fill) {
                fill.ch[0] = word >> 24;
                fill.ch[1] = word >> 16 & 0xFF;
                fill.ch[2] = word >> 8 & 0xFF;
                fill.ch[3] = word & 0xFF;
              } else {
                fill.ch[0] = word & 0xFF;
                fill.ch[1] = word >> 8 & 0xFF;
                fill.ch[2] = word >> 16 & 0xFF;
              }
              for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                  const int mx = x + SL;
                  const uint8_t* mrow = mask->get_scanline(y);
                  const int c = with_clip ? region.mask->get_scanline(y)[x] : -1;
                  dpx expected = read_dest(*before, x, y, swap);
                  int a;
                  bool skip = false;
                  if (mf == VL_DIB_1BPP_MASK) {
                    // A clear mask bit skips the pixel altogether. A byte mask of 0 does not: the
                    // pixel still goes through ref_fill, which stores the colour over backdrop
                    // alpha 0.
                    skip = !((mrow[mx >> 3] >> (7 - (mx & 7))) & 1);
                    a = c >= 0 ? opacity * c / 255 : opacity;
                  } else {
                    // The three factors are divided once, not in two steps, because truncating
                    // twice can lose a unit. Opacity 128, mask 3 and clip 170 give 65280 / 65025 =
                    // 1, while dividing after each product would give 0.
                    a = c >= 0 ? opacity * mrow[mx] * c / 65025 : opacity * mrow[mx] / 255;
                  }
                  if (!skip) ref_fill(df, blend, fill, a, expected);
                  const dpx got = read_dest(*dest, x, y, swap);
                  for (int k = 0; k < dest_channels(df); ++k)
                    ASSERT_EQ(got.ch[k], expected.ch[k]) << "pixel " << x << "," << y << " channel " << k;
                  ASSERT_EQ(got.alpha, expected.alpha) << "pixel " << x << "," << y;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(composite_rows_test, palette_sources_blend_like_their_expanded_colours) {
  std::mt19937 rng(5);
  constexpr int W = 16;
  for (int32_t df : {VL_DIB_RGB, VL_DIB_ARGB, VL_DIB_RGBA}) {
    for (int blend : {1, 6, 9, 21, 24}) {
      dib_ptr pal_src = random_dib(rng, W, 1, VL_DIB_8BPP_RGB);
      uint32_t pal[256];
      for (auto& w : pal) w = rng() | 0xFF000000u;
      ASSERT_TRUE(pal_src->copy_palette(pal, 256));
      dib_ptr rgb_src = make_dib(W, 1, VL_DIB_RGB);
      for (int x = 0; x < W; ++x) {
        // Each index is looked up by hand and its low three bytes are written as B, G, R, so
        // rgb_src shows the same colours without a palette.
        const uint32_t w = pal[pal_src->get_scanline(0)[x]];
        uint8_t* p = rgb_src->get_scanline(0) + x * 3;
        p[0] = w & 0xFF;
        p[1] = w >> 8 & 0xFF;
        p[2] = w >> 16 & 0xFF;
      }
      dib_ptr a = random_dib(rng, W, 1, df);
      // Both destinations must start from identical random pixels, or the byte comparison at the
      // end would say nothing.
      dib_ptr b(vl_new<vl_dib>());
      ASSERT_TRUE(b->copy_from(a.get()));
      ASSERT_TRUE(a->composite_bitmap(0, 0, W, 1, pal_src.get(), 0, 0, blend, nullptr, 0, nullptr));
      ASSERT_TRUE(b->composite_bitmap(0, 0, W, 1, rgb_src.get(), 0, 0, blend, nullptr, 0, nullptr));
      EXPECT_EQ(all_bytes(*a), all_bytes(*b)) << df << " " << blend;
    }
  }
}

TEST_F(composite_rows_test, transformed_rows_composite_the_translated_colours) {
  transform_hooks_guard hooks;
  fake_transform to_cmyk{xf_kind::bgr_to_cmyk};
  std::mt19937 rng(11);
  constexpr int W = 9;
  for (int blend : {0, 1, 23}) {
    // ARGB onto CMYK through the transform equals the translated CMYK source
    // with the ARGB alpha as its alpha row.
    dib_ptr src = random_dib(rng, W, 1, VL_DIB_ARGB);
    dib_ptr cmyk_src = make_dib(W, 1, VL_DIB_CMYKA);
    ASSERT_TRUE(cmyk_src->build_alpha_mask());
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = src->get_scanline(0) + x * 4;
      uint8_t* o = cmyk_src->get_scanline(0) + x * 4;
      // Writes by hand what the fake transform is expected to yield: each ink is the complement of
      // R, G or B and K is 0. Source bytes are B first, hence p[2] for C.
      o[0] = 255 - p[2];
      o[1] = 255 - p[1];
      o[2] = 255 - p[0];
      o[3] = 0;
      cmyk_src->alpha_mask->get_scanline(0)[x] = p[3];
    }
    dib_ptr a = random_dib(rng, W, 1, VL_DIB_CMYKA);
    dib_ptr b(vl_new<vl_dib>());
    ASSERT_TRUE(b->copy_from(a.get()));
    ASSERT_TRUE(a->composite_bitmap(0, 0, W, 1, src.get(), 0, 0, blend, nullptr, 0, as_transform(to_cmyk)));
    ASSERT_TRUE(b->composite_bitmap(0, 0, W, 1, cmyk_src.get(), 0, 0, blend, nullptr, 0, nullptr));
    EXPECT_EQ(all_bytes(*a), all_bytes(*b)) << blend;
  }
  // A fill through the transform: an ARGB colour reaches CMYK+alpha.
  dib_ptr d = make_dib(2, 1, VL_DIB_CMYKA);
  ASSERT_TRUE(d->build_alpha_mask());
  // With a transparent backdrop the fill is stored unmixed, so the translated colour can be
  // compared directly and the alpha has to rise from 0 to 255.
  d->alpha_mask->get_scanline(0)[0] = 0;
  dib_ptr m = make_dib(2, 1, VL_DIB_8BPP_MASK);
  m->get_scanline(0)[0] = 255;
  ASSERT_TRUE(d->composite_mask(0, 0, 1, 1, m.get(), 0xFF0000FF, 0, 0, 0, nullptr, 0, 0, as_transform(to_cmyk)));
  const uint8_t expected[4] = {255, 255, 0, 0};  // blue: C, M full
  EXPECT_EQ(std::memcmp(d->get_scanline(0), expected, 4), 0);
  EXPECT_EQ(d->alpha_mask->get_scanline(0)[0], 255);
}

}  // namespace
