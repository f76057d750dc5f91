/*
 * Checks the progressive decoder end to end by drawing bitmaps, encoding them to JPEG or PNG in
 * memory, decoding them into a target bitmap and comparing sampled pixels with the source. A
 * decode runs in a fixed order: load_image_info, an optional clip box, get_frames, start_decode,
 * then continue_decode until it stops returning 3. The numeric results are the decoder's statuses:
 * 2 is ready to start, 3 is more to do, 4 is finished, and 9 and 10 are failures. The fixture owns
 * the encoded bytes, the readers and the decoders, and releases them in dependency order. The
 * scaling tables are also tested directly, without an image.
 */
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/codec/vl_png_module.h"
#include "engine/codec/vl_progressive_decoder.h"
#include "engine/graphics/vl_dib.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

struct dib_deleter {
  void operator()(vl_dib* d) const { vl_delete(d); }
};
using dib_ptr = std::unique_ptr<vl_dib, dib_deleter>;

// Uses EXPECT rather than ASSERT because a fatal gtest assertion can't be used in a function that
// returns a value.
dib_ptr make_dib(int w, int h, int format, uint32_t fill) {
  dib_ptr d(vl_new<vl_dib>());
  EXPECT_TRUE(d->create(w, h, format));
  d->clear(fill);
  return d;
}

// Grey gradient: value = (x + y) * 255 / (w + h - 2).
dib_ptr gradient(int w, int h) {
  // The divisor w + h - 2 is the largest x + y, so the bottom right pixel is 255. In a 100 x 100
  // image, column 50 of row 0 is 50 * 255 / 198 = 64. A 1 x 1 size would divide by zero.
  dib_ptr d = make_dib(w, h, VL_DIB_8BPP_RGB, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d->get_scanline(y)[x] = uint8_t((x + y) * 255 / (w + h - 2));
  return d;
}

// The encoder hands back a buffer that the caller must release with vl_free, so the bytes are
// copied into a string first. The explicit size matters because encoded data can contain zero
// bytes.
std::string jpeg_of(const vl_dib* d) {
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(vl_jpeg_encode(d, &out, &size));
  std::string bytes(reinterpret_cast<char*>(out), size);
  vl_free(out);
  return bytes;
}

// Goes through the module manager, so it can run only after the fixture's SetUp.
std::string png_of(const vl_dib* d, bool interlace = false) {
  uint8_t* out = nullptr;
  size_t size = 0;
  EXPECT_TRUE(vl_codec_modules()->png_module->encode_to_memory(d, &out, &size, interlace, nullptr));
  std::string bytes(reinterpret_cast<char*>(out), size);
  vl_free(out);
  return bytes;
}

// Asks for a pause every time, which makes the decoder stop at each point where it checks. The
// counter lets a test match those checks against the returns of 3.
class counting_pause final : public vli_pause {
 public:
  bool need_to_pause_now() override {
    ++asked;
    return true;
  }
  int asked = 0;
};

class progressive_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_codec_register_hooks();
    vl_engine_test::SetUp();
    // A fatal failure here makes gtest skip the test body, so the tests can use the modules
    // without checking for null.
    ASSERT_NE(vl_codec_modules(), nullptr);
  }
  void TearDown() override {
    // Users go before what they use: decoders, then their readers, then the bytes the readers
    // point into. Without these calls the objects would live until the fixture is destroyed, after
    // the base TearDown has run.
    decoders.clear();
    reader_objects.clear();
    readers.clear();
    vl_engine_test::TearDown();
  }
  vli_stream_reader* reader(const std::string& bytes) {
    // Keeps a copy, because callers pass temporaries that die at the end of the statement while
    // the reader is still needed by later decoder calls.
    readers.push_back(bytes);
    auto* r = vl_new<vl_memory_streamreader>(reinterpret_cast<const uint8_t*>(readers.back().data()),
                                             int32_t(readers.back().size()), false);
    reader_objects.emplace_back(r);
    return r;
  }
  vl_progressive_decoder* decoder() {
    decoders.emplace_back(vl_new<vl_progressive_decoder>(vl_codec_modules()));
    return decoders.back().get();
  }
  // Runs a whole decode; the final status.
  int32_t decode(vl_progressive_decoder* d, const std::string& bytes, vl_dib* target, int x, int y, int w, int h,
                 int32_t type = 0) {
    vl_image_attribute attribute;
    // Setup failures return -100 or -101, values apart from the decoder statuses the tests expect,
    // so a failed assertion shows which stage went wrong.
    if (d->load_image_info(reader(bytes), type, &attribute) != 0) return -100;
    int32_t frames = 0;
    if (d->get_frames(&frames) != 2 || frames != 1) return -101;
    const int32_t started = d->start_decode(target, x, y, w, h, 0, false);
    // A refusal by start_decode is passed straight back. Otherwise one call with no pause object
    // is expected to run to the end.
    if (started != 3) return started;
    return d->continue_decode(nullptr);
  }

  struct decoder_deleter {
    void operator()(vl_progressive_decoder* d) const { vl_delete(d); }
  };
  struct reader_deleter {
    void operator()(vli_stream_reader* r) const { r->destroy(1); }
  };
  // A list never moves its elements, so the raw pointers held by readers stay valid as more are
  // added. In a vector, growth would move the strings, and short ones can keep their bytes inside
  // the object itself.
  std::list<std::string> readers;
  std::vector<std::unique_ptr<vli_stream_reader, reader_deleter>> reader_objects;
  std::vector<std::unique_ptr<vl_progressive_decoder, decoder_deleter>> decoders;
};

TEST_F(progressive_test, weight_tables) {
  vl_weight_table shrink;
  // Nine source pixels shrink to three, so outputs 0, 1 and 2 cover sources 0-2, 3-5 and 6-8.
  ASSERT_TRUE(shrink.calc(3, 9, 9, false));
  for (int i = 0; i < 3; ++i) {
    const auto* e = shrink.get(i);
    EXPECT_EQ(e->first, i * 3);
    EXPECT_EQ(e->last, i * 3 + 2);
    int sum = 0;
    for (int j = e->first; j <= e->last; ++j) sum += e->weights[j - e->first];
    // Weights are fixed point with 65536 as 1.0. A third isn't exact there (3 * 21845 = 65535),
    // hence the small tolerance.
    EXPECT_NEAR(sum, 65536, 2);
  }
  vl_weight_table grow;
  // Doubling two pixels puts output 0 at source position 0.25, left of the first pixel's centre at
  // 0.5, so it has no left neighbour. Output 1 sits at 0.75 and blends both pixels, with weights
  // that must add up exactly.
  ASSERT_TRUE(grow.calc(4, 2, 2, true));
  EXPECT_EQ(grow.get(0)->first, 0);
  EXPECT_EQ(grow.get(0)->last, 0);  // clamped at the left edge
  EXPECT_EQ(grow.get(1)->first, 0);
  EXPECT_EQ(grow.get(1)->last, 1);
  EXPECT_EQ(grow.get(1)->weights[0] + grow.get(1)->weights[1], 65536);
  vl_two_tap_table vertical;
  // Two source rows spread over eight output rows land on rows 0 and 4. Here src0 and src1 are
  // output rows, so row 2 is an even mix of rows 0 and 4, with 32768 as one half.
  ASSERT_TRUE(vertical.calc_vertical(8, 2));
  EXPECT_EQ(vertical.get(4)->src0, 4);  // anchor row
  EXPECT_EQ(vertical.get(2)->src0, 0);
  EXPECT_EQ(vertical.get(2)->src1, 4);
  EXPECT_EQ(vertical.get(2)->weight0, 32768);
}

TEST_F(progressive_test, large_jpeg_is_scaled_down_and_averaged) {
  dib_ptr source = gradient(1000, 1000);
  const std::string jpeg = jpeg_of(source.get());
  for (int format : {VL_DIB_8BPP_RGB, VL_DIB_RGB, VL_DIB_ARGB}) {
    SCOPED_TRACE(format);
    // The top byte of the fill, 0x11, is the alpha of an ARGB pixel and sits at byte offset 3.
    dib_ptr target = make_dib(100, 100, format, 0x11223344u);
    vl_progressive_decoder* d = decoder();
    ASSERT_EQ(decode(d, jpeg, target.get(), 0, 0, 100, 100), 4);
    EXPECT_EQ(d->get_type(), 2);
    EXPECT_EQ(d->get_width(), 1000);
    EXPECT_EQ(d->get_components(), 1);
    const int bytes = target->bpp / 8;
    for (int y = 5; y < 100; y += 30) {
      for (int x = 5; x < 100; x += 30) {
        // The average of the 10 x 10 source block.
        const double expected = ((x * 10 + 4.5) + (y * 10 + 4.5)) * 255 / 1998;
        const uint8_t* p = target->get_scanline(y) + x * bytes;
        // At x = y = 5 the block's mean is (54.5 + 54.5) * 255 / 1998, about 13.9. The tolerance
        // leaves room for JPEG loss and rounding.
        EXPECT_NEAR(p[0], expected, 4) << x << "," << y;
        if (bytes >= 3) {
          EXPECT_EQ(p[2], p[0]);
        }
      }
    }
    if (format == VL_DIB_ARGB) {
      EXPECT_EQ(target->get_scanline(50)[50 * 4 + 3], 0x11);  // alpha untouched
    }
  }
}

TEST_F(progressive_test, png_into_unusable_bitmaps_gives_10) {
  dib_ptr source = gradient(20, 10);
  const std::string png = png_of(source.get());
  vl_progressive_decoder* d = decoder();
  ASSERT_EQ(d->load_image_info(reader(png), 0, nullptr), 0);
  EXPECT_EQ(d->get_type(), 3);  // found after JPEG failed
  EXPECT_EQ(d->get_components(), 1);
  int32_t frames = 0;
  ASSERT_EQ(d->get_frames(&frames), 2);
  dib_ptr one_bit = make_dib(20, 10, VL_DIB_1BPP_RGB, 0);
  EXPECT_EQ(d->start_decode(one_bit.get(), 0, 0, 20, 10, 0, false), 10);
  // A refused bitmap leaves the decoder ready, so the same one can be tried again with other
  // arguments.
  EXPECT_EQ(d->get_status(), 2);  // still ready
  EXPECT_EQ(d->start_decode(nullptr, 0, 0, 20, 10, 0, false), 10);
  dib_ptr ok = make_dib(20, 10, VL_DIB_8BPP_RGB, 0);
  EXPECT_EQ(d->start_decode(ok.get(), 0, 0, 0, 10, 0, false), 10);
  EXPECT_EQ(d->start_decode(ok.get(), 0, 0, 20, 10, 1, false), 10);  // no such frame
  EXPECT_EQ(d->start_decode(ok.get(), 30, 0, 20, 10, 0, false), 10);  // fully outside
  // A 16-bit bitmap passes the first checks but has no PNG output format.
  dib_ptr sixteen = make_dib(20, 10, VL_DIB_8BPP_RGB, 0);
  // Only the field changes; the buffer keeps its 8-bit size. The value is put back below so the
  // bitmap matches its allocation again.
  sixteen->bpp = 16;
  EXPECT_EQ(d->start_decode(sixteen.get(), 0, 0, 20, 10, 0, false), 10);
  sixteen->bpp = 8;
  // Unlike the one-bit refusal, this one changes the status, and continue_decode then has nothing
  // to resume.
  EXPECT_EQ(d->get_status(), 10);
  EXPECT_EQ(d->continue_decode(nullptr), -1);
}

TEST_F(progressive_test, png_rows_match_the_source) {
  dib_ptr source = gradient(40, 30);
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace);
    const std::string png = png_of(source.get(), interlace);
    for (int format : {VL_DIB_8BPP_RGB, VL_DIB_RGB}) {
      dib_ptr target = make_dib(40, 30, format, 0);
      ASSERT_EQ(decode(decoder(), png, target.get(), 0, 0, 40, 30), 4);
      const int bytes = target->bpp / 8;
      // PNG is lossless and the size is unchanged, so a difference of 1 is enough. Reading the
      // first byte of a 24-bit pixel works because grey has equal channels.
      for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 9) EXPECT_NEAR(target->get_scanline(y)[x * bytes], source->get_scanline(y)[x], 1);
    }
  }
}

TEST_F(progressive_test, clip_box_only_before_frames) {
  dib_ptr source = gradient(100, 100);
  const std::string jpeg = jpeg_of(source.get());
  vl_progressive_decoder* d = decoder();
  ASSERT_EQ(d->load_image_info(reader(jpeg), 2, nullptr), 0);
  // Left, top, right, bottom: the right half of the image, which fills the 50 x 100 target at its
  // original scale.
  const int32_t clip[4] = {50, 0, 100, 100};
  d->set_clip_box(clip);
  int32_t frames = 0;
  ASSERT_EQ(d->get_frames(&frames), 2);
  // If this box took effect, column 0 would show source column 0, which is 0 in the top row,
  // instead of column 50, which is 64.
  const int32_t ignored[4] = {0, 0, 10, 10};
  d->set_clip_box(ignored);  // no effect now
  EXPECT_EQ(d->get_status(), 2);
  dib_ptr target = make_dib(50, 100, VL_DIB_8BPP_RGB, 0);
  ASSERT_EQ(d->start_decode(target.get(), 0, 0, 50, 100, 0, false), 3);
  ASSERT_EQ(d->continue_decode(nullptr), 4);
  // Column 0 shows source column 50.
  EXPECT_NEAR(target->get_scanline(0)[0], source->get_scanline(0)[50], 4);
  EXPECT_NEAR(target->get_scanline(99)[49], source->get_scanline(99)[99], 4);
}

TEST_F(progressive_test, rectangle_half_outside_draws_the_visible_part) {
  dib_ptr source = gradient(100, 100);
  for (const std::string& bytes : {jpeg_of(source.get()), png_of(source.get())}) {
    dib_ptr target = make_dib(100, 100, VL_DIB_8BPP_RGB, 0x00000007u);
    // Half the rectangle lies left of the bitmap.
    ASSERT_EQ(decode(decoder(), bytes, target.get(), -50, 0, 100, 100), 4);
    // The rectangle spans columns -50 to 49, so target column c shows source column c + 50.
    EXPECT_NEAR(target->get_scanline(10)[0], source->get_scanline(10)[50], 4);
    EXPECT_NEAR(target->get_scanline(10)[40], source->get_scanline(10)[90], 4);
    EXPECT_EQ(target->get_scanline(10)[60], 7);  // right of the rectangle: untouched
  }
}

TEST_F(progressive_test, truncated_jpeg_keeps_decoded_rows) {
  dib_ptr source = gradient(512, 512);
  const std::string jpeg = jpeg_of(source.get());
  dib_ptr target = make_dib(512, 512, VL_DIB_8BPP_RGB, 0x00000077u);
  vl_progressive_decoder* d = decoder();
  // Half a file still finishes with 4, not an error. Rows the data doesn't reach keep the fill,
  // 0x77 or 119, while the source has 129 at the pixel checked in the last row.
  ASSERT_EQ(decode(d, jpeg.substr(0, jpeg.size() / 2), target.get(), 0, 0, 512, 512), 4);
  EXPECT_NEAR(target->get_scanline(0)[10], source->get_scanline(0)[10], 4);
  EXPECT_EQ(target->get_scanline(511)[10], 0x77);
  // Not image data at all.
  EXPECT_EQ(d->load_image_info(reader("not an image at all"), 0, nullptr), 9);
  EXPECT_EQ(d->load_image_info(nullptr, 0, nullptr), 10);
}

TEST_F(progressive_test, pause_returns_3_and_decoder_is_reusable) {
  dib_ptr first = gradient(32, 32);
  // The second image differs in size and content from the first, so state left over from round one
  // would show up in round two.
  dib_ptr second = make_dib(48, 16, VL_DIB_8BPP_RGB, 0xFF000000u);
  for (int y = 0; y < 16; ++y) std::memset(second->get_scanline(y), y * 16, 48);
  const std::string jpeg1 = jpeg_of(first.get());
  const std::string jpeg2 = jpeg_of(second.get());
  vl_progressive_decoder* d = decoder();
  for (int round = 0; round < 2; ++round) {
    const std::string& bytes = round == 0 ? jpeg1 : jpeg2;
    vl_dib* expected = round == 0 ? first.get() : second.get();
    dib_ptr target = make_dib(expected->width, expected->height, VL_DIB_RGB, 0);
    ASSERT_EQ(d->load_image_info(reader(bytes), 0, nullptr), 0);
    int32_t frames = 0;
    ASSERT_EQ(d->get_frames(&frames), 2);
    ASSERT_EQ(d->start_decode(target.get(), 0, 0, expected->width, expected->height, 0, false), 3);
    counting_pause pause;
    int32_t rc;
    int calls = 0;
    while ((rc = d->continue_decode(&pause)) == 3) ++calls;
    EXPECT_EQ(rc, 4);
    // A pause is expected for nearly every row; the last row may end in 4 instead of another 3.
    EXPECT_GE(calls, expected->height - 1);
    EXPECT_EQ(pause.asked, calls);
    for (int y = 0; y < expected->height; y += 5)
      EXPECT_NEAR(target->get_scanline(y)[3 * 5], expected->get_scanline(y)[5], 4) << round << " row " << y;
  }
  // PNG pauses per chunk.
  dib_ptr big = make_dib(300, 300, VL_DIB_8BPP_RGB, 0);
  // Noise hardly compresses, which keeps the PNG large enough to be read in several chunks. The
  // fixed seed makes runs repeatable, and it must not be zero, since shifts and XORs would leave
  // it at zero.
  uint32_t state = 12345;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      big->get_scanline(y)[x] = uint8_t(state >> 24);
    }
  const std::string png = png_of(big.get());
  ASSERT_GT(png.size(), 8192u);
  dib_ptr target = make_dib(300, 300, VL_DIB_8BPP_RGB, 0);
  vl_progressive_decoder* p = decoder();
  ASSERT_EQ(p->load_image_info(reader(png), 3, nullptr), 0);
  int32_t frames = 0;
  ASSERT_EQ(p->get_frames(&frames), 2);
  ASSERT_EQ(p->start_decode(target.get(), 0, 0, 300, 300, 0, false), 3);
  counting_pause pause;
  int paused = 0;
  while (p->continue_decode(&pause) == 3) ++paused;
  EXPECT_GE(paused, 2);
  // The loop drops its last return value, so the status is what tells success from failure.
  EXPECT_EQ(p->get_status(), 4);
  EXPECT_NEAR(target->get_scanline(299)[299], big->get_scanline(299)[299], 1);
}

TEST_F(progressive_test, colour_jpeg_into_colour_and_grey_bitmaps) {
  // Left half red, right half blue.
  dib_ptr source = make_dib(64, 32, VL_DIB_RGB, 0xFF0000FFu);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = source->get_scanline(y) + x * 3;
      p[0] = 0;
      p[1] = 0;
      p[2] = 255;
    }
  const std::string jpeg = jpeg_of(source.get());
  struct row {
    int format;
    int w;
    int h;
  };
  // The targets are full, half and quarter size, so colour conversion is tested with and without
  // scaling.
  for (const row& r : {row{VL_DIB_RGB, 64, 32}, row{VL_DIB_RGB32, 32, 16}, row{VL_DIB_8BPP_RGB, 16, 8}}) {
    SCOPED_TRACE(r.format);
    dib_ptr target = make_dib(r.w, r.h, r.format, 0);
    vl_progressive_decoder* d = decoder();
    ASSERT_EQ(decode(d, jpeg, target.get(), 0, 0, r.w, r.h), 4);
    EXPECT_EQ(d->get_components(), 3);
    const int bytes = target->bpp / 8;
    // Samples at one eighth and seven eighths of the width stay clear of the red and blue edge,
    // where scaling and JPEG loss mix the colours.
    const uint8_t* left = target->get_scanline(r.h / 2) + (r.w / 8) * bytes;
    const uint8_t* right = target->get_scanline(r.h / 2) + (r.w * 7 / 8) * bytes;
    if (bytes == 1) {
      // Red contributes 30 percent to grey and blue 11 percent, giving 76 and 28.
      EXPECT_NEAR(left[0], 255 * 30 / 100, 6);  // grey of red
      EXPECT_NEAR(right[0], 255 * 11 / 100, 6);
    } else {
      EXPECT_NEAR(left[2], 255, 6);  // R of a B, G, R pixel
      EXPECT_NEAR(left[0], 0, 6);
      EXPECT_NEAR(right[0], 255, 6);
      EXPECT_NEAR(right[2], 0, 6);
    }
  }
}

TEST_F(progressive_test, enlarging_fills_rows_below) {
  dib_ptr source = make_dib(8, 4, VL_DIB_8BPP_RGB, 0);
  for (int y = 0; y < 4; ++y) std::memset(source->get_scanline(y), 40 + 60 * y, 8);
  const std::string png = png_of(source.get());
  dib_ptr target = make_dib(16, 16, VL_DIB_8BPP_RGB, 0x00000001u);
  ASSERT_EQ(decode(decoder(), png, target.get(), 0, 0, 16, 16), 4);
  // Each source row is repeated four times, not blended with the next: target rows 4 to 7 are all
  // 100. A row left unfilled would still hold 1 and fail.
  for (int y = 0; y < 16; ++y) EXPECT_NEAR(target->get_scanline(y)[5], 40 + 60 * (y / 4), 1) << y;
}

}  // namespace
