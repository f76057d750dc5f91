// Bitmap copies and geometry: clone, flip, swap_xy, downsample_scanline and
// the filtered source.
#include <gtest/gtest.h>

#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_filtered_dib.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

// Tests operations that move pixels to new positions: clone, flip, swap_xy and
// downsample_scanline, as well as a filtered source that translates rows when they are read. Most
// tests give the source pixels telling values and compare each result pixel with the source
// position it must come from, masks included. One-bit bitmaps get tests of their own because their
// pixels do not start on byte borders. New bitmaps belong to the caller, so they go straight into
// a dib_ptr, except in the last test, which makes allocations fail and counts the blocks left.
class geometry_test : public vl_engine_test {};

// The leftmost pixel is the highest bit: x = 9 tests 0x40 of byte 1.
bool bit(const vl_dib& d, int x, int y) { return (d.get_scanline(y)[x / 8] & (0x80 >> (x % 8))) != 0; }

TEST_F(geometry_test, clone_whole_and_clipped) {
  dib_ptr src = make_dib(4, 3, VL_DIB_8BPP_RGBA);
  src->build_palette();
  src->palette[3] = 0xFF112233u;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      src->get_scanline(y)[x] = static_cast<uint8_t>(y * 4 + x);
      // The offset of 100 keeps mask values apart from pixel values, so mixing up the two planes
      // would show.
      src->alpha_mask->get_scanline(y)[x] = static_cast<uint8_t>(100 + y * 4 + x);
    }
  dib_ptr same(src->clone());
  ASSERT_TRUE(same);
  EXPECT_EQ(all_bytes(*same), all_bytes(*src));
  EXPECT_EQ(same->palette[3], 0xFF112233u);
  // The bottom edge 5 lies below the 3 rows and is cut back, which leaves rows 1 and 2.
  const vl_rect clip(1, 1, 3, 5);
  dib_ptr part(src->clone(&clip));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 2);
  EXPECT_EQ(part->height, 2);
  EXPECT_EQ(row_bytes(*part, 0, 2), (std::vector<uint8_t>{5, 6}));
  // Row 1 of the part is row 2 of the source, so the mask starts at 100 + 2 * 4 + 1 = 109.
  EXPECT_EQ(row_bytes(*part->alpha_mask, 1, 2), (std::vector<uint8_t>{109, 110}));
  const vl_rect outside(10, 10, 20, 20);
  // A clip that misses the bitmap gives null, not an empty bitmap.
  EXPECT_EQ(src->clone(&outside), nullptr);
}

TEST_F(geometry_test, unaligned_one_bit_clone_shifts_rows) {
  // Exactly sized external buffer (pitch 4, 2 rows, nothing spare): the
  // shift must not read the byte after the last row.
  auto storage = std::make_unique<uint8_t[]>(8);
  const uint8_t rows[2][4] = {{0x1F, 0x00, 0xFF, 0x81}, {0xAA, 0x55, 0x0F, 0xF1}};
  std::memcpy(storage.get(), rows, 8);
  dib_ptr src(vl_new<vl_dib>());
  ASSERT_TRUE(src->create(32, 2, VL_DIB_1BPP_RGB, storage.get(), 0));
  // Starting at column 3 means each result byte joins the low 5 bits of one source byte with the
  // top 3 bits of the next. In the last byte of a row there is no next one to use.
  const vl_rect clip(3, 0, 32, 2);
  dib_ptr copy(src->clone(&clip));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->width, 29);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 29; ++x) EXPECT_EQ(bit(*copy, x, y), bit(*src, x + 3, y)) << x << "," << y;
}

TEST_F(geometry_test, flip_one_bit_keeps_padding_clear) {
  dib_ptr src = make_dib(10, 2, VL_DIB_1BPP_RGB);
  src->get_scanline(0)[0] = 0x80;  // bit 0
  src->get_scanline(1)[0] = 0x40;  // bit 1
  src->get_scanline(1)[1] = 0x3F;  // padding bits set in the source
  dib_ptr flipped(src->flip(true, false));
  ASSERT_TRUE(flipped);
  // Mirroring sends x to 9 - x, so pixel 0 arrives at 9 and, in the second row, pixel 1 at 8.
  EXPECT_TRUE(bit(*flipped, 9, 0));
  for (int x = 0; x < 9; ++x) EXPECT_FALSE(bit(*flipped, x, 0)) << x;
  EXPECT_TRUE(bit(*flipped, 8, 1));
  for (int y = 0; y < 2; ++y) {
    // Ten pixels use only the top two bits of byte 1. The other six are padding, and the bits set
    // there in the source must not come along.
    EXPECT_EQ(flipped->get_scanline(y)[1] & 0x3F, 0) << y;
    EXPECT_EQ(flipped->get_scanline(y)[2], 0);
  }
  dib_ptr upside(src->flip(false, true));
  // A purely vertical flip moves rows whole, so all 4 bytes match, padding included.
  EXPECT_EQ(row_bytes(*upside, 0, 4), row_bytes(*src, 1, 4));
}

TEST_F(geometry_test, flip_and_swap_move_pixels_and_masks) {
  for (int32_t format : {VL_DIB_8BPP_RGB, VL_DIB_RGB, VL_DIB_ARGB, VL_DIB_RGBA, VL_DIB_1BPP_MASK}) {
    dib_ptr src = make_dib(2, 3, format);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x) {
        // Runs from 1 to 6, so no pixel is zero and each has its own colour; the 1-bit mask can
        // keep only the lowest bit.
        const uint32_t v = static_cast<uint32_t>(y * 2 + x + 1);
        src->set_pixel(x, y, format == VL_DIB_1BPP_MASK ? (v & 1) << 24 : 0xFF000000u | v * 0x0A0B0C);
        if (src->alpha_mask) src->alpha_mask->get_scanline(y)[x] = static_cast<uint8_t>(v * 20);
      }
    for (bool fx : {false, true})
      for (bool fy : {false, true}) {
        dib_ptr t(src->swap_xy(fx, fy));
        ASSERT_TRUE(t);
        ASSERT_EQ(t->width, 3);
        ASSERT_EQ(t->height, 2);
        dib_ptr f(src->flip(fx, fy));
        ASSERT_TRUE(f);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 2; ++x) {
            // Swapping sends (x, y) to (y, x), and the flags mirror the result, which is 3 wide
            // and 2 high. With fx set, source pixel (0, 0) lands at (2, 0).
            const int tx = fx ? 2 - y : y, ty = fy ? 1 - x : x;
            EXPECT_EQ(t->get_pixel(tx, ty), src->get_pixel(x, y)) << std::hex << format << fx << fy;
            const int mx = fx ? 1 - x : x, my = fy ? 2 - y : y;
            EXPECT_EQ(f->get_pixel(mx, my), src->get_pixel(x, y)) << std::hex << format << fx << fy;
            if (src->alpha_mask) {
              EXPECT_EQ(t->alpha_mask->get_scanline(ty)[tx], src->alpha_mask->get_scanline(y)[x]);
              EXPECT_EQ(f->alpha_mask->get_scanline(my)[mx], src->alpha_mask->get_scanline(y)[x]);
            }
          }
      }
  }
  vl_dib empty;
  EXPECT_EQ(empty.swap_xy(false, false), nullptr);
  EXPECT_EQ(empty.flip(false, false), nullptr);
}

TEST_F(geometry_test, downsample_scanline_by_depth) {
  dib_ptr gray = make_gray({{10, 20, 30, 40}});
  std::vector<uint8_t> out(8, 0);
  // The last two arguments are the first result column and the number of columns. Column i reads
  // source column i * 4 / 8, so each gray appears twice.
  gray->downsample_scanline(0, out.data(), 8, 8, false, 0, 8);
  EXPECT_EQ(out, (std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 40, 40}));
  gray->downsample_scanline(0, out.data(), 8, 2, true, 0, 2);
  // Two columns out of four would read sources 0 and 2; mirrored they read 3 and 1.
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[1], 20);
  gray->downsample_scanline(0, out.data(), 8, 8, false, 6, 2);  // clip left
  // With the clip starting at 6, the first byte written is column 6, which reads source 6 * 4 / 8
  // = 3.
  EXPECT_EQ(out[0], 40);
  std::vector<uint8_t> untouched(4, 0x77);
  gray->downsample_scanline(0, untouched.data(), 8, 0, false, 0, 4);  // dest width 0 ignored
  gray->downsample_scanline(0, untouched.data(), 8, -3, false, 0, 4);
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0x77));
  gray->build_palette();
  gray->palette[20] = 0xFF0000FFu;
  std::vector<uint8_t> rgb(12, 0);
  gray->downsample_scanline(0, rgb.data(), 24, 4, false, 0, 4);
  // With a palette the output is 24-bit colour. Index 20 is blue, so byte 3 holds 0xFF and the
  // other two are 0.
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 3, rgb.begin() + 6), (std::vector<uint8_t>{0xFF, 0, 0}));
  dib_ptr mono = make_dib(8, 1, VL_DIB_1BPP_RGB);
  mono->get_scanline(0)[0] = 0x81;
  std::vector<uint8_t> bytes(2);
  mono->downsample_scanline(0, bytes.data(), 8, 2, false, 0, 2);
  // Columns 0 and 1 read source pixels 0 and 4 of 0x81: one set, one clear.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0x00}));
  // 64-bit position arithmetic: (clip_left + i) * width exceeds 32 bits.
  dib_ptr wide = make_dib(70000, 1, VL_DIB_8BPP_MASK);
  wide->get_scanline(0)[69999] = 9;
  uint8_t last = 0;
  // The product here is 69999 * 70000 = 4899930000, above the 32-bit limit of 4294967296. If it
  // wrapped, a wrong column would be read instead of the 9.
  wide->downsample_scanline(0, &last, 8, 70000, false, 69999, 1);
  EXPECT_EQ(last, 9);
}

// A test filter that turns 32-bit pixels into 8-bit gray (the green byte).
class green_filter final : public vl_filtered_dib {
 public:
  int32_t get_dest_format() override { return VL_DIB_8BPP_MASK; }
  uint32_t* get_dest_palette() override { return nullptr; }
  // Handles a whole source row, so it runs over the bitmap's own width. Byte 1 of each 4-byte
  // pixel is green.
  void translate_scanline(uint8_t* dest, const uint8_t* src) const override {
    for (int32_t x = 0; x < width; ++x) dest[x] = src[x * 4 + 1];
  }
  // Has to go by count, not width, since a resampled row can be longer or shorter than the source
  // row.
  void translate_downsampled(uint8_t* dest, const uint8_t* src, int32_t count, int32_t) const override {
    for (int32_t x = 0; x < count; ++x) dest[x] = src[x * 4 + 1];
  }
};

TEST_F(geometry_test, filtered_source_narrows_rows) {
  // Released from its dib_ptr because the filter takes ownership through the true argument below;
  // otherwise the source would be deleted twice.
  vl_dib* src = make_dib(5, 2, VL_DIB_ARGB).release();
  for (int x = 0; x < 5; ++x) src->set_pixel(x, 1, 0xFF000000u | static_cast<uint32_t>(x * 10) << 8);
  green_filter* filter = vl_new<green_filter>();
  ASSERT_TRUE(filter->bind_source(src, true));
  EXPECT_EQ(filter->get_format(), VL_DIB_8BPP_MASK);
  EXPECT_EQ(filter->width, 5);
  // The pitch follows the 8-bit output, 5 bytes rounded up to 8, and not the 32-bit source.
  EXPECT_EQ(filter->pitch, 8);
  const uint8_t* row = filter->get_scanline(1);
  ASSERT_TRUE(row);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 5), (std::vector<uint8_t>{0, 10, 20, 30, 40}));
  // Downsampled rows pass 4-byte pixels through the filter's 8-bit row
  // buffer, here for a clip wider than the source.
  std::vector<uint8_t> wide(20);
  filter->downsample_scanline(1, wide.data(), 8, 20, false, 0, 20);
  // Column 19 of 20 reads source 19 * 5 / 20 = 4, which is 40, and column 4 reads source 1, which
  // is 10.
  EXPECT_EQ(wide[19], 40);
  EXPECT_EQ(wide[4], 10);
  // Through the stretcher: quick stretch reads via downsample_scanline.
  dib_ptr big(filter->stretch_to(15, 4, VL_STRETCH_QUICK));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->get_format(), VL_DIB_8BPP_MASK);
  EXPECT_EQ(big->get_scanline(3)[14], 40);
  dib_ptr copy(filter->clone());
  ASSERT_TRUE(copy);
  // The clone holds the translated 8-bit pixels: green 30 at x = 3.
  EXPECT_EQ(copy->get_scanline(1)[3], 30);
  vl_delete(filter);  // deletes the owned source too
}

class geometry_memory_test : public vl_counted_engine_test {};

TEST_F(geometry_memory_test, copies_free_everything_on_failure) {
  dib_ptr src = make_dib(9, 5, VL_DIB_8BPP_RGBA);
  src->build_palette();
  const long baseline = memory->live_blocks;
  using op = vl_dib* (*)(const vl_dib&);
  // Lambdas without captures convert to the plain function pointer type, so one loop can drive all
  // three. Each has to copy pixels, palette and mask, which gives several allocations to fail.
  const op ops[] = {
      [](const vl_dib& d) { return d.clone(); },
      [](const vl_dib& d) { return d.flip(true, true); },
      [](const vl_dib& d) { return d.swap_xy(true, false); },
  };
  for (op f : ops) {
    bool done = false;
    // Advances the failing allocation round by round until the copy is complete.
    for (long fail = 0; fail < 10 && !done; ++fail) {
      memory->fail_after = memory->allocations + fail;
      vl_dib* out = f(*src);
      memory->fail_after = -1;
      done = out != nullptr;
      vl_delete(out);
      // Reached with the copy deleted, or never made, so any extra block was left over by a partly
      // built bitmap.
      EXPECT_EQ(memory->live_blocks, baseline) << fail;
    }
    // Makes sure the loop ended with a complete copy and not just by running out of rounds.
    EXPECT_TRUE(done);
  }
}

}  // namespace
