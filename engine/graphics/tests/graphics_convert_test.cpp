// Format conversion: vl_convert_buffer, the adaptive palette, clone_convert
// and convert_format, with and without a colour transform.
#include <gtest/gtest.h>

#include <map>

#include "engine/base/vl_color_convert.h"
#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_dib_convert.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

// Tests pixel format conversion at two levels: vl_convert_buffer, which writes into a buffer of
// the caller and may hand back a palette, and the bitmap methods clone_convert and convert_format,
// which build a new bitmap or change one in place. The buffer tests mostly go through convert and
// compare raw bytes, where RGB pixels are stored blue, green, red. Colour transforms are played by
// fake_transform, with a transform_hooks_guard set up before the first use. The last test repeats
// conversions while allocations fail and checks that no blocks or changes are left behind.
class convert_test : public vl_engine_test {};

// Holds the result of one conversion and owns the palette it returned, which the destructor frees.
// Pass it by reference: a copy would share the palette pointer and free it a second time.
struct converted {
  std::vector<uint8_t> bytes;
  uint32_t* palette = nullptr;
  bool ok = false;
  ~converted() { vl_free(palette); }
};

void convert(converted& out, int32_t format, const vl_dib& src, const vl_icc_transform* xf = nullptr) {
  // The low byte of a format is its bits per pixel, and rows are rounded up to whole 32-bit words.
  // Three 24-bit pixels are 72 bits, so (72 + 31) / 32 = 3 words, or 12 bytes.
  const int32_t pitch = (src.width * (format & 0xFF) + 31) / 32 * 4;
  // The 0xEE filling marks bytes that the conversion does not write; the CMYK to RGB32 check
  // depends on it.
  out.bytes.assign(static_cast<size_t>(pitch) * src.height, 0xEE);
  out.ok = vl_convert_buffer(format, out.bytes.data(), pitch, src.width, src.height, &src, 0, 0, &out.palette, xf);
}

TEST_F(convert_test, rgb_to_cmyk_needs_a_transform) {
  dib_ptr src = make_dib(2, 2, VL_DIB_RGB);
  src->clear(0xFF102030u);
  converted plain;
  convert(plain, VL_DIB_CMYK, *src);
  // There is no built-in way from RGB to CMYK, so without a transform the call fails rather than
  // approximating.
  EXPECT_FALSE(plain.ok);

  transform_hooks_guard hooks;
  fake_transform xf{xf_kind::bgr_to_cmyk};
  converted with;
  convert(with, VL_DIB_CMYK, *src, as_transform(xf));
  ASSERT_TRUE(with.ok);
  // The fake inverts each channel and leaves K at 0, so red 0x10 becomes cyan 0xEF.
  EXPECT_EQ(std::vector<uint8_t>(with.bytes.begin(), with.bytes.begin() + 4),
            (std::vector<uint8_t>{255 - 0x10, 255 - 0x20, 255 - 0x30, 0}));
  // Without the colour-management module the transform is ignored.
  g_module_present = false;
  converted absent;
  convert(absent, VL_DIB_CMYK, *src, as_transform(xf));
  EXPECT_FALSE(absent.ok);
}

TEST_F(convert_test, cmyk_to_rgb_uses_the_engine_conversion_per_pixel) {
  dib_ptr src = make_dib(3, 1, VL_DIB_CMYK);
  // Inks are packed with C in the top byte and K in the lowest: no ink, full cyan, and a mix in
  // which all four differ, so that swapped channels show.
  const uint32_t inks[3] = {0x00000000u, 0xFF000000u, 0x10204080u};
  for (int x = 0; x < 3; ++x) src->set_pixel(x, 0, inks[x]);
  for (int32_t format : {VL_DIB_RGB, VL_DIB_RGB32}) {
    converted out;
    convert(out, format, *src);
    ASSERT_TRUE(out.ok);
    const int32_t step = (format & 0xFF) / 8;
    for (int x = 0; x < 3; ++x) {
      uint8_t r, g, b;
      // The expected colour comes from the engine's own function, so this checks that each pixel
      // goes through it and lands in blue, green, red order, not the colour formula.
      vl_cmyk_to_rgb(inks[x] >> 24, inks[x] >> 16 & 0xFF, inks[x] >> 8 & 0xFF, inks[x] & 0xFF, r, g, b);
      EXPECT_EQ(out.bytes[x * step], b);
      EXPECT_EQ(out.bytes[x * step + 1], g);
      EXPECT_EQ(out.bytes[x * step + 2], r);
      if (step == 4) {
        EXPECT_EQ(out.bytes[x * 4 + 3], 0xEE);  // fourth byte untouched
      }
    }
  }
}

TEST_F(convert_test, one_bit_sources_into_cmyk_gray_and_rgb) {
  // Ten pixels reach into a second byte, which tests the step across the byte border. The leftmost
  // pixel is the highest bit, so pixel 9 is 0x40 of byte 1.
  dib_ptr src = make_dib(10, 1, VL_DIB_1BPP_RGB);
  src->get_scanline(0)[0] = 0xA0;  // pixels 0 and 2 set
  src->get_scanline(0)[1] = 0x40;  // pixel 9 set
  const std::vector<int> set = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  converted cmyk;
  convert(cmyk, VL_DIB_CMYK, *src);
  ASSERT_TRUE(cmyk.ok);
  for (int x = 0; x < 10; ++x) {
    // Without a palette a set bit is white and needs no ink; a clear bit is black and becomes pure
    // K.
    const std::vector<uint8_t> want = set[x] ? std::vector<uint8_t>{0, 0, 0, 0} : std::vector<uint8_t>{0, 0, 0, 255};
    EXPECT_EQ(std::vector<uint8_t>(cmyk.bytes.begin() + 4 * x, cmyk.bytes.begin() + 4 * x + 4), want) << x;
  }
  converted gray;
  convert(gray, VL_DIB_8BPP_MASK, *src);
  ASSERT_TRUE(gray.ok);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(gray.bytes[x], set[x] ? 255 : 0);
  // From here on the bits select palette entries, so the colours must come from the table and no
  // longer be black and white.
  src->build_palette();
  src->palette[0] = 0xFF0000FFu;  // blue
  src->palette[1] = 0xFFFF0000u;  // red
  converted rgb;
  convert(rgb, VL_DIB_RGB, *src);
  ASSERT_TRUE(rgb.ok);
  // Pixel 0 is set and takes red from entry 1, stored as 0, 0, 255; pixel 1 is clear and takes
  // blue from entry 0.
  EXPECT_EQ(std::vector<uint8_t>(rgb.bytes.begin(), rgb.bytes.begin() + 6), (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));
  converted idx;
  // An 8-bit target can keep both colours as they are: the two entries are carried over and each
  // bit becomes an index.
  convert(idx, VL_DIB_8BPP_RGB, *src);
  ASSERT_TRUE(idx.ok);
  ASSERT_TRUE(idx.palette);
  EXPECT_EQ(idx.palette[0], 0xFF0000FFu);
  EXPECT_EQ(idx.palette[1], 0xFFFF0000u);
  EXPECT_EQ(idx.bytes[0], 1);
  EXPECT_EQ(idx.bytes[1], 0);
}

TEST_F(convert_test, adaptive_palette_orders_bins_by_frequency) {
  dib_ptr src = make_dib(6, 1, VL_DIB_RGB);
  // Three colours: 3x, 2x and 1x; the third differs from the second only in low bits
  // of another pixel, which must share its index.
  const uint32_t colors[6] = {0xFF123456u, 0xFF123456u, 0xFF123456u, 0xFFABCDEFu, 0xFFA0C0E0u, 0xFF0F0F0Fu};
  for (int x = 0; x < 6; ++x) src->set_pixel(x, 0, colors[x]);
  converted out;
  convert(out, VL_DIB_8BPP_RGB, *src);
  ASSERT_TRUE(out.ok);
  ASSERT_TRUE(out.palette);
  // Bins keep the upper four bits of each channel, so 0x123456 becomes 0x103050. It occurs three
  // times and gets index 0. 0xABCDEF and 0xA0C0E0 fall into the same bin, count as two and share
  // index 1.
  EXPECT_EQ(out.palette[0], 0xFF103050u);
  EXPECT_EQ(out.palette[1], 0xFFA0C0E0u);
  EXPECT_EQ(out.palette[2], 0xFF000000u);  // 0x0F0F0F rounds down to black
  // Entries without a bin are filled with opaque black.
  for (int i = 3; i < 256; ++i) EXPECT_EQ(out.palette[i], 0xFF000000u) << i;
  EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 6), (std::vector<uint8_t>{0, 0, 0, 1, 1, 2}));
}

TEST_F(convert_test, adaptive_palette_maps_rare_bins_to_the_nearest_entry) {
  // 4096 distinct bins, each once except a few: every pixel must map to an
  // index whose colour is the nearest palette entry of its bin.
  dib_ptr src = make_dib(64, 64, VL_DIB_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // The three hex digits of the pixel number become the upper halves of red, green and blue:
      // number 0xABC gives 0xA0B0C0. The 64 * 64 pixels thus hit each of the 4096 bins once, far
      // more than 256 entries can hold.
      const uint32_t bin = static_cast<uint32_t>(y * 64 + x);
      src->set_pixel(x, y, 0xFF000000u | ((bin >> 8) & 15) << 20 | ((bin >> 4) & 15) << 12 | (bin & 15) << 4);
    }
  converted out;
  convert(out, VL_DIB_8BPP_RGB, *src);
  ASSERT_TRUE(out.ok);
  // Only a sample of the pixels is checked, because each one is compared with all 256 entries.
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 5) {
      const uint32_t c = src->get_pixel(x, y);
      // Starts above the largest possible squared distance, 3 * 255 * 255 = 195075.
      int best = 1 << 30;
      for (int i = 0; i < 256; ++i) {
        const uint32_t p = out.palette[i];
        const int dr = int(c >> 16 & 0xFF) - int(p >> 16 & 0xFF), dg = int(c >> 8 & 0xFF) - int(p >> 8 & 0xFF),
                  db = int(c & 0xFF) - int(p & 0xFF);
        best = std::min(best, dr * dr + dg * dg + db * db);
      }
      const uint32_t got = out.palette[out.bytes[y * 64 + x]];
      const int dr = int(c >> 16 & 0xFF) - int(got >> 16 & 0xFF), dg = int(c >> 8 & 0xFF) - int(got >> 8 & 0xFF),
                db = int(c & 0xFF) - int(got & 0xFF);
      // Distances are compared instead of indices, since several entries can be equally near.
      EXPECT_EQ(dr * dr + dg * dg + db * db, best) << x << "," << y;
    }
}

TEST_F(convert_test, sort_is_by_count_then_bin) {
  std::vector<uint32_t> counts = {5, 1, 5, 3, 1, 9};
  std::vector<uint32_t> bins = {10, 20, 5, 7, 3, 1};
  // Both bounds are inclusive: 0 and 5 cover all six elements. The two arrays are sorted as pairs,
  // counts ascending and equal counts by smaller bin, so the two counts of 5 put bin 5 before bin
  // 10.
  vl_sort_color_bins(counts.data(), bins.data(), 0, 5);
  EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 3, 5, 5, 9}));
  EXPECT_EQ(bins, (std::vector<uint32_t>{3, 20, 7, 5, 10, 1}));
}

TEST_F(convert_test, gray_sources_and_palette_tables) {
  dib_ptr gray = make_gray({{0, 100, 255}});
  converted same;
  convert(same, VL_DIB_8BPP_RGBA, *gray);
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(std::vector<uint8_t>(same.bytes.begin(), same.bytes.begin() + 3), (std::vector<uint8_t>{0, 100, 255}));
  // The index bytes are already gray levels, so they are copied and no palette is returned.
  EXPECT_EQ(same.palette, nullptr);
  converted cmyk;
  convert(cmyk, VL_DIB_CMYK, *gray);
  ASSERT_TRUE(cmyk.ok);
  EXPECT_EQ(cmyk.bytes[3], 255);
  // K is the darkness of the gray: 255 - 100 = 155.
  EXPECT_EQ(cmyk.bytes[7], 155);
  EXPECT_EQ(cmyk.bytes[11], 0);
  converted rgb;
  convert(rgb, VL_DIB_RGB, *gray);
  EXPECT_EQ(std::vector<uint8_t>(rgb.bytes.begin() + 3, rgb.bytes.begin() + 6), (std::vector<uint8_t>{100, 100, 100}));
  // A palette source goes through a 256-entry table.
  gray->build_palette();
  // Only entry 100 leaves the gray ramp, and pixel 1 is the one that uses it, so the checks below
  // look at pixel 1.
  gray->palette[100] = 0xFFFF0000u;
  converted red;
  convert(red, VL_DIB_RGB, *gray);
  EXPECT_EQ(std::vector<uint8_t>(red.bytes.begin() + 3, red.bytes.begin() + 6), (std::vector<uint8_t>{0, 0, 255}));
  converted g;
  convert(g, VL_DIB_8BPP_MASK, *gray);
  EXPECT_EQ(g.bytes[1], vl_gray_of(255, 0, 0));
  // An RGB palette into CMYK needs a transform.
  converted none;
  convert(none, VL_DIB_CMYK, *gray);
  EXPECT_FALSE(none.ok);
  transform_hooks_guard hooks;
  fake_transform xf{xf_kind::bgr_to_cmyk};
  converted with;
  convert(with, VL_DIB_CMYK, *gray, as_transform(xf));
  ASSERT_TRUE(with.ok);
  // Red is 255, 0, 0, which the inverting fake turns into no cyan, full magenta and full yellow.
  EXPECT_EQ(std::vector<uint8_t>(with.bytes.begin() + 4, with.bytes.begin() + 8), (std::vector<uint8_t>{0, 255, 255, 0}));
}

TEST_F(convert_test, unsupported_targets_and_bad_rectangles_fail) {
  dib_ptr src = make_dib(4, 4, VL_DIB_RGB);
  std::vector<uint8_t> buf(64 * 4);
  uint32_t* pal = nullptr;
  // Neither 1-bit targets nor 8-bit CMYK can be written from this source, and 0x123 is no known
  // format.
  for (int32_t format : std::initializer_list<int32_t>{VL_DIB_1BPP_RGB, VL_DIB_1BPP_MASK, VL_DIB_1BPP_CMYK, 0x123, VL_DIB_8BPP_CMYK})
    EXPECT_FALSE(vl_convert_buffer(format, buf.data(), 16, 4, 4, src.get(), 0, 0, &pal, nullptr)) << std::hex << format;
  // Released and reset, so that the last check sees only what the rectangle calls left in it.
  vl_free(pal);
  pal = nullptr;
  // A rectangle reaching outside the source is refused instead of read.
  EXPECT_FALSE(vl_convert_buffer(VL_DIB_RGB, buf.data(), 16, 4, 4, src.get(), 1, 0, &pal, nullptr));
  EXPECT_FALSE(vl_convert_buffer(VL_DIB_RGB, buf.data(), 16, 4, 2, src.get(), 0, 3, &pal, nullptr));
  EXPECT_FALSE(vl_convert_buffer(VL_DIB_RGB, buf.data(), 16, 4, 4, src.get(), -1, 0, &pal, nullptr));
  // Starting at (2, 2) with size 2 ends exactly on the edge, which is still allowed.
  EXPECT_TRUE(vl_convert_buffer(VL_DIB_RGB, buf.data(), 16, 2, 2, src.get(), 2, 2, &pal, nullptr));
  EXPECT_EQ(pal, nullptr);
}

TEST_F(convert_test, lost_source_rows_read_as_zero) {
  dib_ptr inner = make_dib(3, 3, VL_DIB_RGB);
  inner->clear(0xFFFFFFFFu);
  // Row 1 is marked as lost, while rows 0 and 2 still deliver white pixels.
  lossy_source src(inner.get(), {1});
  for (int32_t format : {VL_DIB_RGB, VL_DIB_ARGB, VL_DIB_8BPP_MASK, VL_DIB_8BPP_RGB}) {
    // The 0x55 filling shows whether row 1, which starts at byte 16, is really zeroed or just
    // skipped.
    std::vector<uint8_t> buf(16 * 3, 0x55);
    uint32_t* pal = nullptr;
    EXPECT_TRUE(vl_convert_buffer(format, buf.data(), 16, 3, 3, &src, 0, 0, &pal, nullptr)) << std::hex << format;
    EXPECT_EQ(buf[16], 0) << std::hex << format;
    vl_free(pal);
  }
  dib_ptr copy(src.clone());
  ASSERT_TRUE(copy);
  // The clone also succeeds: the lost row reads as black, and the row after it is still copied
  // from its proper place.
  EXPECT_EQ(copy->get_pixel(0, 1), 0xFF000000u);
  EXPECT_EQ(copy->get_pixel(0, 2), 0xFFFFFFFFu);
}

TEST_F(convert_test, convert_format_in_place) {
  // 0x020 -> 0x220 sets every alpha to 255.
  dib_ptr rgb32 = make_dib(3, 2, VL_DIB_RGB32);
  // The fourth byte of RGB32 carries no meaning, so its 0 must not turn into a transparent alpha.
  rgb32->clear(0x00112233u);
  ASSERT_TRUE(rgb32->convert_format(VL_DIB_ARGB));
  EXPECT_EQ(rgb32->get_format(), VL_DIB_ARGB);
  EXPECT_EQ(rgb32->get_pixel(2, 1), 0xFF112233u);
  // 0x220 -> 0x218 keeps the alpha in the new mask.
  rgb32->set_pixel(1, 1, 0x40445566u);
  ASSERT_TRUE(rgb32->convert_format(VL_DIB_RGBA));
  EXPECT_EQ(rgb32->get_format(), VL_DIB_RGBA);
  ASSERT_TRUE(rgb32->alpha_mask);
  EXPECT_EQ(rgb32->alpha_mask->get_scanline(1)[1], 0x40);
  EXPECT_EQ(rgb32->alpha_mask->get_scanline(0)[0], 0xFF);
  // An RGBA pixel reads as opaque here because its alpha now lives in the mask, not in the pixel.
  EXPECT_EQ(rgb32->get_pixel(1, 1), 0xFF445566u);
  // and back: the mask goes into the fourth byte.
  ASSERT_TRUE(rgb32->convert_format(VL_DIB_ARGB));
  EXPECT_EQ(rgb32->get_pixel(1, 1), 0x40445566u);
  // Once the alpha is back in the pixels the mask has to go, or there would be two sources of
  // alpha.
  EXPECT_EQ(rgb32->alpha_mask, nullptr);
  // 0x008 without palette -> 0x108 changes only the kind.
  dib_ptr gray = make_gray({{1, 2, 3}});
  // Remembered to prove that the bytes are relabelled in place and not moved to a new buffer.
  uint8_t* buffer = gray->buffer;
  ASSERT_TRUE(gray->convert_format(VL_DIB_8BPP_MASK));
  EXPECT_EQ(gray->get_format(), VL_DIB_8BPP_MASK);
  EXPECT_EQ(gray->buffer, buffer);
  EXPECT_EQ(row_bytes(*gray, 0, 3), (std::vector<uint8_t>{1, 2, 3}));
  // A failing conversion leaves every byte and field as it was.
  dib_ptr argb = make_dib(5, 3, VL_DIB_ARGB);
  argb->clear(0x80FF0000u);
  const auto before = all_bytes(*argb);
  // The same pointer after a failure means that the old buffer is given up only once the
  // conversion has succeeded.
  uint8_t* old = argb->buffer;
  for (int32_t format : std::initializer_list<int32_t>{VL_DIB_1BPP_MASK, VL_DIB_1BPP_RGB, VL_DIB_8BPP_CMYK, 0x777}) {
    EXPECT_FALSE(argb->convert_format(format)) << std::hex << format;
    EXPECT_EQ(argb->get_format(), VL_DIB_ARGB);
    EXPECT_EQ(argb->buffer, old);
    EXPECT_EQ(argb->alpha_mask, nullptr);
    EXPECT_EQ(all_bytes(*argb), before);
  }
}

TEST_F(convert_test, argb_to_argb_with_a_transform_keeps_alpha) {
  transform_hooks_guard hooks;
  fake_transform xf{xf_kind::bgr_invert};
  dib_ptr argb = make_dib(2, 1, VL_DIB_ARGB);
  argb->set_pixel(0, 0, 0x30102030u);
  argb->set_pixel(1, 0, 0xC0FFFFFFu);
  ASSERT_TRUE(argb->convert_format(VL_DIB_ARGB, as_transform(xf)));
  // Source and target format are equal, but the call must not return early: the transform still
  // has to run over the pixels.
  EXPECT_GT(xf.calls, 0);
  // The colour bytes are inverted, 0x10 to 0xEF, 0x20 to 0xDF and 0x30 to 0xCF, while alpha 0x30
  // passes through.
  EXPECT_EQ(argb->get_pixel(0, 0), 0x30EFDFCFu);
  EXPECT_EQ(argb->get_pixel(1, 0), 0xC0000000u);
}

TEST_F(convert_test, clone_convert_carries_alpha_and_palettes) {
  dib_ptr argb = make_dib(3, 2, VL_DIB_ARGB);
  argb->clear(0x7F204060u);
  dib_ptr rgba(argb->clone_convert(VL_DIB_RGBA));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->get_format(), VL_DIB_RGBA);
  EXPECT_EQ(rgba->alpha_mask->get_scanline(1)[2], 0x7F);
  EXPECT_EQ(rgba->get_pixel(2, 1), 0xFF204060u);
  dib_ptr back(rgba->clone_convert(VL_DIB_ARGB));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get_pixel(1, 1), 0x7F204060u);
  // The temporary source is deleted at the end of this statement, so the result must own its
  // pixels.
  dib_ptr opaque(make_dib(2, 2, VL_DIB_RGB)->clone_convert(VL_DIB_ARGB));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->get_pixel(1, 1) >> 24, 0xFFu);
  // clipped: cloned first, then converted
  const vl_rect clip(1, 0, 3, 1);
  dib_ptr part(argb->clone_convert(VL_DIB_RGB, &clip));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 2);
  EXPECT_EQ(part->height, 1);
  EXPECT_EQ(part->get_pixel(0, 0), 0xFF204060u);
  // palette result
  dib_ptr idx(argb->clone_convert(VL_DIB_8BPP_RGB));
  ASSERT_TRUE(idx);
  ASSERT_TRUE(idx->palette);
  // The colour survives exactly because the lower half of each channel is zero, so the four-bit
  // bins lose nothing. Alpha is not kept in the palette.
  EXPECT_EQ(idx->get_pixel(0, 0), 0xFF204060u);
  // A target that cannot be produced gives a null pointer, not a partial bitmap.
  EXPECT_EQ(argb->clone_convert(VL_DIB_1BPP_MASK), nullptr);
}

TEST_F(convert_test, cmyk_into_8_bit_rgb_palette_goes_through_a_clone) {
  dib_ptr cmyk = make_dib(2, 2, VL_DIB_CMYK);
  cmyk->clear(0x00000000u);
  converted out;
  convert(out, VL_DIB_8BPP_RGB, *cmyk);
  ASSERT_TRUE(out.ok);
  uint8_t r, g, b;
  vl_cmyk_to_rgb(0, 0, 0, 0, r, g, b);
  // The palette stores bin colours, so each channel of the engine's result is cut to its upper
  // four bits: 255 would become 0xF0.
  EXPECT_EQ(out.palette[out.bytes[0]], 0xFF000000u | (r & 0xF0u) << 16 | (g & 0xF0u) << 8 | (b & 0xF0u));
}

class convert_memory_test : public vl_counted_engine_test {};

TEST_F(convert_memory_test, failing_allocations_leave_nothing_and_change_nothing) {
  dib_ptr src = make_dib(8, 8, VL_DIB_ARGB);
  // Gives 64 different colours. The largest product, 63 * 0x030507 = 0xBE3CB9, fits in 24 bits, so
  // the alpha byte stays 0xFF.
  for (int i = 0; i < 64; ++i) src->set_pixel(i % 8, i / 8, 0xFF000000u | static_cast<uint32_t>(i * 0x030507));
  const auto before = all_bytes(*src);
  const long baseline = memory->live_blocks;
  struct step {
    int32_t format;
  };
  for (int32_t format : {VL_DIB_RGBA, VL_DIB_8BPP_RGB, VL_DIB_RGB, VL_DIB_8BPP_RGBA}) {
    bool done = false;
    // Moves the failing allocation one step further each round until the conversion gets through.
    for (long fail = 0; fail < 12 && !done; ++fail) {
      memory->fail_after = memory->allocations + fail;
      vl_dib* copy = src->clone_convert(format);
      memory->fail_after = -1;
      done = copy != nullptr;
      vl_delete(copy);
      // The copy is already deleted, so the count must be level after a failed round as well as
      // after the successful one.
      EXPECT_EQ(memory->live_blocks, baseline) << std::hex << format << " " << fail;
    }
    EXPECT_TRUE(done);
    done = false;
    for (long fail = 0; fail < 12 && !done; ++fail) {
      // Every round starts from a fresh clone, made before the limit is armed so that only the
      // conversion can fail.
      dib_ptr work(src->clone());
      const long with_work = memory->live_blocks;
      memory->fail_after = memory->allocations + fail;
      done = work->convert_format(format);
      memory->fail_after = -1;
      // Checked after failures only: a success may rightly add blocks for a palette or mask, which
      // the bitmap owns until it is destroyed.
      if (!done) {
        EXPECT_EQ(all_bytes(*work), before);
        EXPECT_EQ(memory->live_blocks, with_work);
      }
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(memory->live_blocks, baseline);
  }
}

}  // namespace
