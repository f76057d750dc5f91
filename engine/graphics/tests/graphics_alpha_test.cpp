// Alpha masks, channels and two-tone recolouring.
#include <gtest/gtest.h>

#include "engine/graphics/tests/graphics_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

// Exercises the alpha side of vl_dib: scaling alpha, multiplying it by a mask, loading single
// channels, replacing or extracting the mask, and mapping colours onto a ramp between two tones.
// Alpha sits either in the fourth byte of an ARGB pixel, in a separate alpha_mask bitmap, or in
// the bytes of a mask bitmap itself, so the checks depend on the format an operation leaves
// behind. Tests build small bitmaps, change them in place and read back raw bytes. The last test
// repeats three of the operations while allocations fail.
class alpha_test : public vl_engine_test {};

// Each byte is x * 40 + y, so a wrong row or column shows up in the value: pixel (2, 1) holds 81.
// The cast wraps from x = 7 on, so keep masks narrower than that.
dib_ptr ramp_mask(int32_t w, int32_t h) {
  dib_ptr m = make_dib(w, h, VL_DIB_8BPP_MASK);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m->get_scanline(y)[x] = static_cast<uint8_t>(x * 40 + y);
  return m;
}

TEST_F(alpha_test, multiply_alpha_by_format) {
  dib_ptr rgb32 = make_dib(3, 2, VL_DIB_RGB32);
  rgb32->clear(0xFF102030u);
  // RGB32 counts as opaque, so the result is 255 scaled by 128, which is 0x80, and the colour
  // bytes stay as they were.
  ASSERT_TRUE(rgb32->multiply_alpha(128));
  EXPECT_EQ(rgb32->get_format(), VL_DIB_ARGB);
  EXPECT_EQ(rgb32->get_pixel(2, 1), 0x80102030u);
  dib_ptr mask = ramp_mask(4, 2);
  // On a mask the pixels are the alpha: 255 must change nothing and 0 must clear every byte.
  const auto before = all_bytes(*mask);
  ASSERT_TRUE(mask->multiply_alpha(255));
  EXPECT_EQ(all_bytes(*mask), before);
  ASSERT_TRUE(mask->multiply_alpha(0));
  EXPECT_EQ(all_bytes(*mask), std::vector<uint8_t>(before.size(), 0));
  struct row {
    int32_t format;
    int32_t want_format;
  };
  // Formats without alpha have to gain it, and 1-bit formats have to widen to 8 bits because one
  // bit cannot hold a value such as 100.
  const row rows[] = {{VL_DIB_RGB, VL_DIB_ARGB},         {VL_DIB_8BPP_RGB, VL_DIB_ARGB},
                      {VL_DIB_RGBA, VL_DIB_RGBA},        {VL_DIB_CMYK, VL_DIB_CMYKA},
                      {VL_DIB_8BPP_CMYK, VL_DIB_8BPP_CMYKA}, {VL_DIB_1BPP_CMYK, VL_DIB_8BPP_CMYKA},
                      {VL_DIB_1BPP_MASK, VL_DIB_8BPP_MASK}};
  for (const row& r : rows) {
    dib_ptr d = make_dib(3, 2, r.format);
    d->clear(r.format == VL_DIB_1BPP_MASK ? 0xFF000000u : 0xFFFFFFFFu);
    ASSERT_TRUE(d->multiply_alpha(100)) << std::hex << r.format;
    EXPECT_EQ(d->get_format(), r.want_format) << std::hex << r.format;
    // Looks for the alpha of pixel (2, 1). The separate mask has to be tried first, since CMYKA is
    // 32 bits deep too but its fourth byte is K. Otherwise it is byte 2 * 4 + 3 = 11 of an ARGB
    // row, or byte 2 of an 8-bit mask.
    const uint8_t alpha = d->alpha_mask ? d->alpha_mask->get_scanline(1)[2]
                                        : (d->bpp == 32 ? d->get_scanline(1)[11] : d->get_scanline(1)[2]);
    EXPECT_EQ(alpha, 100) << std::hex << r.format;
  }
}

TEST_F(alpha_test, multiply_alpha_mask) {
  dib_ptr mono = make_dib(3, 1, VL_DIB_1BPP_MASK);
  mono->get_scanline(0)[0] = 0xA0;  // 1 0 1
  dib_ptr argb = make_dib(3, 1, VL_DIB_ARGB);
  // A 1-bit mask is refused for an ARGB target of the same size, while the RGB and 8-bit mask
  // targets below accept it.
  EXPECT_FALSE(argb->multiply_alpha_mask(mono.get()));
  // A bitmap without alpha takes the mask as its alpha.
  dib_ptr rgb = make_dib(3, 1, VL_DIB_RGB);
  rgb->clear(0xFF445566u);
  ASSERT_TRUE(rgb->multiply_alpha_mask(mono.get()));
  EXPECT_EQ(rgb->get_format(), VL_DIB_ARGB);
  EXPECT_EQ(rgb->get_pixel(0, 0), 0xFF445566u);
  // The clear bit gives alpha 0 but leaves the colour in place.
  EXPECT_EQ(rgb->get_pixel(1, 0), 0x00445566u);
  // An 8-bit mask bitmap is zeroed where a 1-bit mask is clear.
  dib_ptr m8 = ramp_mask(3, 1);
  ASSERT_TRUE(m8->multiply_alpha_mask(mono.get()));
  // The ramp row was 0, 40, 80 and the mask bits are 1 0 1, so only the middle value is lost.
  EXPECT_EQ(row_bytes(*m8, 0, 3), (std::vector<uint8_t>{0, 0, 80}));
  // 8-bit mask on ARGB: a * m / 255; a mask of another size is stretched first.
  dib_ptr half = make_dib(2, 1, VL_DIB_8BPP_MASK);
  half->get_scanline(0)[0] = 255;
  half->get_scanline(0)[1] = 51;
  dib_ptr wide = make_dib(4, 1, VL_DIB_ARGB);
  wide->clear(0xC8000000u);
  ASSERT_TRUE(wide->multiply_alpha_mask(half.get()));
  // Only the outer pixels are checked, where the stretched mask still has its end values 255 and
  // 51: 200 stays 200, and 200 * 51 / 255 gives 40.
  EXPECT_EQ(wide->get_pixel(0, 0) >> 24, 200u);
  EXPECT_EQ(wide->get_pixel(3, 0) >> 24, 200u * 51 / 255);
  EXPECT_FALSE(wide->multiply_alpha_mask(rgb.get()));  // not a mask
}

TEST_F(alpha_test, load_channel_stretches_and_addresses_bytes) {
  dib_ptr mask = ramp_mask(2, 2);
  dib_ptr rgb = make_dib(4, 4, VL_DIB_RGB);
  rgb->clear(0xFF000000u);
  ASSERT_TRUE(rgb->load_channel(1, mask.get()));
  // The expected bytes come from stretch_to itself, so the test holds whatever the stretch
  // computes, as long as load_channel scales its source the same way.
  dib_ptr expected(mask->stretch_to(4, 4, 0, nullptr));
  ASSERT_TRUE(expected);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Pixels are stored blue, green, red. Channel 1 is red, so only byte 2 may change.
      const uint8_t* p = rgb->get_scanline(y) + 3 * x;
      EXPECT_EQ(p[2], expected->get_scanline(y)[x]) << x << "," << y;
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[1], 0);
    }
  // Refused: ids outside 1 .. 8, a CMYK channel of an RGB bitmap, a source
  // without alpha, a mask target for a colour channel.
  for (int32_t channel : {0, 9, -1, 4, 7})
    EXPECT_FALSE(rgb->load_channel(channel, mask.get())) << channel;
  // A refused call must not have converted the target on the way.
  EXPECT_EQ(rgb->get_format(), VL_DIB_RGB);
  dib_ptr plain = make_dib(4, 4, VL_DIB_RGB);
  EXPECT_FALSE(rgb->load_channel(8, plain.get()));
  EXPECT_FALSE(mask->load_channel(1, mask.get()));
  // Alpha into a CMYK bitmap lands in its separate mask; K into byte 3.
  dib_ptr cmyk = make_dib(2, 2, VL_DIB_CMYK);
  ASSERT_TRUE(cmyk->load_channel(7, mask.get()));
  // Pixel (1, 1) starts at byte 4 and K is its byte 3. The mask value there is 40 + 1 = 41.
  EXPECT_EQ(cmyk->get_scanline(1)[4 + 3], mask->get_scanline(1)[1]);
  ASSERT_TRUE(cmyk->load_channel(8, mask.get()));
  EXPECT_EQ(cmyk->get_format(), VL_DIB_CMYKA);
  EXPECT_EQ(cmyk->alpha_mask->get_scanline(1)[1], mask->get_scanline(1)[1]);
  // From an ARGB source the fourth byte is read.
  dib_ptr argb = make_dib(2, 2, VL_DIB_ARGB);
  argb->clear(0x33000000u);
  dib_ptr gray = make_gray({{1, 2}, {3, 4}});
  ASSERT_TRUE(gray->load_channel(3, argb.get()));
  EXPECT_EQ(gray->get_format(), VL_DIB_RGB);
  // The gray bitmap was widened to RGB first, so pixel (1, 1) was 4, 4, 4. Loading blue replaces
  // byte 3 with 0x33, and red in byte 5 keeps its 4.
  EXPECT_EQ(gray->get_scanline(1)[3], 0x33);
  EXPECT_EQ(gray->get_scanline(1)[5], 4);
}

TEST_F(alpha_test, set_and_get_alpha_mask) {
  dib_ptr rgba = make_dib(2, 2, VL_DIB_RGBA);
  dib_ptr mask = ramp_mask(4, 3);
  EXPECT_FALSE(rgba->set_alpha_mask(mask.get()));  // other size, no clip
  // A clip offset copies the rectangle's width from rect.left, no further.
  const vl_rect clip(2, 1, 4, 3);
  ASSERT_TRUE(rgba->set_alpha_mask(mask.get(), &clip));
  // The clip starts at column 2, row 1 of the ramp: 2 * 40 + 1 = 81 and 3 * 40 + 1 = 121. The next
  // row is one higher.
  EXPECT_EQ(row_bytes(*rgba->alpha_mask, 0, 2), (std::vector<uint8_t>{81, 121}));
  EXPECT_EQ(row_bytes(*rgba->alpha_mask, 1, 2), (std::vector<uint8_t>{82, 122}));
  // A 1-bit mask is expanded first.
  dib_ptr mono = make_dib(2, 2, VL_DIB_1BPP_MASK);
  mono->get_scanline(1)[0] = 0x40;
  ASSERT_TRUE(rgba->set_alpha_mask(mono.get()));
  EXPECT_EQ(row_bytes(*rgba->alpha_mask, 1, 2), (std::vector<uint8_t>{0, 255}));
  // A null mask resets the alpha to fully opaque.
  ASSERT_TRUE(rgba->set_alpha_mask(nullptr));
  EXPECT_EQ(row_bytes(*rgba->alpha_mask, 1, 2), (std::vector<uint8_t>{255, 255}));
  dib_ptr argb = make_dib(2, 2, VL_DIB_ARGB);
  // The clip has the right size, so the refusal comes from the format: ARGB keeps its alpha inside
  // the pixels.
  EXPECT_FALSE(argb->set_alpha_mask(mask.get(), &clip));
  argb->set_pixel(1, 0, 0x12000000u);
  dib_ptr extracted(argb->get_alpha_mask());
  ASSERT_TRUE(extracted);
  EXPECT_EQ(extracted->get_format(), VL_DIB_8BPP_MASK);
  EXPECT_EQ(extracted->get_scanline(0)[1], 0x12);
  // Extraction yields nothing for a bitmap whose alpha is already a separate mask; callers read
  // alpha_mask directly.
  EXPECT_EQ(rgba->get_alpha_mask(), nullptr);
}

// One case for each place alpha can be stored: the fourth pixel byte, the mask's own bytes and the
// separate alpha_mask. Bitmaps without alpha change format first.
TEST_F(alpha_test, set_alpha_opaque) {
  dib_ptr rgb = make_dib(2, 2, VL_DIB_RGB);
  ASSERT_TRUE(rgb->set_alpha_opaque());
  EXPECT_EQ(rgb->get_format(), VL_DIB_ARGB);
  EXPECT_EQ(rgb->get_pixel(1, 1) >> 24, 0xFFu);
  dib_ptr mask = ramp_mask(2, 2);
  ASSERT_TRUE(mask->set_alpha_opaque());
  EXPECT_EQ(row_bytes(*mask, 1, 2), (std::vector<uint8_t>{255, 255}));
  dib_ptr cmyk = make_dib(2, 2, VL_DIB_CMYK);
  ASSERT_TRUE(cmyk->set_alpha_opaque());
  EXPECT_EQ(cmyk->get_format(), VL_DIB_CMYKA);
  EXPECT_EQ(cmyk->alpha_mask->get_scanline(1)[1], 255);
}

TEST_F(alpha_test, convert_colors_two_tone) {
  dib_ptr rgb = make_dib(3, 1, VL_DIB_RGB);
  rgb->set_pixel(0, 0, 0xFF000000u);
  rgb->set_pixel(1, 0, 0xFFFFFFFFu);
  rgb->set_pixel(2, 0, 0xFF808080u);
  // Cloned before the recolouring, so the black on white case below starts from the original
  // pixels.
  dib_ptr grayed(rgb->clone());
  // The first colour replaces black and the second white; grays land in between.
  ASSERT_TRUE(rgb->convert_colors(vl_make_colorref(255, 0, 0), vl_make_colorref(255, 255, 255)));
  EXPECT_EQ(rgb->get_pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(rgb->get_pixel(1, 0), 0xFFFFFFFFu);
  const uint32_t mid = rgb->get_pixel(2, 0);
  // Gray 0x80 lies halfway from red to white: red stays at 255 while green and blue rise equally
  // to about 128. The lower bound leaves room for rounding.
  EXPECT_EQ(mid >> 16 & 0xFF, 0xFFu);
  EXPECT_GT(mid & 0xFF, 0x70u);  // light red
  EXPECT_EQ(mid >> 8 & 0xFF, mid & 0xFF);
  // Black on white: RGB pixels become gray, a palette-less 8-bit bitmap stays.
  grayed->set_pixel(2, 0, 0xFF0000FFu);
  ASSERT_TRUE(grayed->convert_colors(0, 0x00FFFFFF));
  // Multiplying by 0x010101 copies the gray byte into all three colour channels.
  EXPECT_EQ(grayed->get_pixel(2, 0), 0xFF000000u | 0x010101u * vl_gray_of(0, 0, 255));
  dib_ptr gray = make_gray({{1, 2, 3}});
  ASSERT_TRUE(gray->convert_colors(0, 0x00FFFFFF));
  EXPECT_EQ(gray->palette, nullptr);
  EXPECT_EQ(row_bytes(*gray, 0, 3), (std::vector<uint8_t>{1, 2, 3}));
  // Other colours recolour the palette.
  ASSERT_TRUE(gray->convert_colors(vl_make_colorref(0, 0, 255), vl_make_colorref(255, 255, 0)));
  ASSERT_TRUE(gray->palette);
  // By default entry 0 is black and entry 255 white, so they take the first and second colour
  // unblended.
  EXPECT_EQ(gray->palette[0], 0xFF0000FFu);
  EXPECT_EQ(gray->palette[255], 0xFFFFFF00u);
  // CMYK black on white: K = darkness.
  dib_ptr cmyk = make_dib(1, 1, VL_DIB_CMYK);
  cmyk->set_pixel(0, 0, 0xFF000000u);
  // For CMYK bitmaps the two colours are ink values with K in the low byte: 0xFF is black and 0 is
  // bare paper. The full cyan pixel has to end up as K only.
  ASSERT_TRUE(cmyk->convert_colors(0xFF, 0));
  EXPECT_EQ(cmyk->get_pixel(0, 0) >> 8, 0u);
  EXPECT_GT(cmyk->get_pixel(0, 0) & 0xFF, 0u);
  dib_ptr mask = ramp_mask(2, 2);
  // A mask holds no colours to map, so it is refused.
  EXPECT_FALSE(mask->convert_colors(0, 0x00FFFFFF));
}

class alpha_memory_test : public vl_counted_engine_test {};

TEST_F(alpha_memory_test, failures_leave_inputs_and_memory_intact) {
  dib_ptr mask = ramp_mask(3, 3);
  const auto mask_bytes = all_bytes(*mask);
  const long baseline = memory->live_blocks;
  for (int op = 0; op < 3; ++op) {
    bool done = false;
    // Each round lets the operation get one allocation further before it fails, until it succeeds.
    // The bound of 12 ends the loop if it never does.
    for (long fail = 0; fail < 12 && !done; ++fail) {
      dib_ptr target = make_dib(6, 6, VL_DIB_RGB);
      const long with_target = memory->live_blocks;
      // The limit is an absolute count, so it is set relative to the allocations made so far, and
      // only after the target exists.
      memory->fail_after = memory->allocations + fail;
      if (op == 0) done = target->load_channel(2, mask.get());
      if (op == 1) done = target->multiply_alpha_mask(mask.get());
      if (op == 2) done = target->multiply_alpha(7);
      memory->fail_after = -1;
      // An operation may swap the target's buffer for a new one but has to free the old one, so
      // the block count stays level after success and failure alike.
      EXPECT_EQ(memory->live_blocks - with_target, target->alpha_mask ? 1 : 0) << op << " " << fail;
      EXPECT_EQ(all_bytes(*mask), mask_bytes);
    }
    EXPECT_TRUE(done) << op;
    // The targets are gone here, so only the mask's blocks may remain.
    EXPECT_EQ(memory->live_blocks, baseline);
  }
}

}  // namespace
