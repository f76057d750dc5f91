// Bitmap composition and cutting against a pixel-by-pixel model.
#include <gtest/gtest.h>

#include "engine/base/vl_memory.h"
#include "engine/codec/tests/jbig2_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace jbig2_test;

namespace {

// Compares the image class with a model that handles one pixel at a time. Random bitmaps are
// copied into engine images, composed or cut, and read back; the padding bits behind the width are
// checked as well. The remaining tests pin down the limits on offsets and sizes. Images are made
// by the tests and released with vl_delete.
class jbig2_image_test : public vl_engine_test {};

// The caller owns the returned image.
vl_jbig2_image* make(const bitmap& b) {
  vl_jbig2_image* image = vl_jbig2_image::create(b.w, b.h, true);
  for (int y = 0; y < b.h; ++y)
    for (int x = 0; x < b.w; ++x) image->set_pixel(x, y, b.get(x, y));
  return image;
}

// Operators 0 to 4 are OR, AND, XOR, XNOR and replace.
int model_op(int d, int s, int op) {
  switch (op) {
    case 0: return d | s;
    case 1: return d & s;
    case 2: return d ^ s;
    case 3: return 1 - (d ^ s);
    default: return s;
  }
}

}  // namespace

TEST_F(jbig2_image_test, compose_matches_pixel_model_for_every_operator_and_offset) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> size(1, 90), off(-100, 120), op(0, 4);
  for (int round = 0; round < 400; ++round) {
    const bitmap src = bitmap::random(size(rng), size(rng) % 20 + 1, rng, 50);
    const bitmap dst = bitmap::random(size(rng), size(rng) % 20 + 1, rng, 50);
    // The first 40 rounds use whole-byte offsets from -24 to 32, which random offsets would seldom
    // hit; later rounds take any shift.
    const int x = round < 40 ? (round % 8) * 8 - 24 : off(rng);
    const int y = off(rng) % 10;
    const int o = op(rng);
    vl_jbig2_image* s = make(src);
    vl_jbig2_image* d = make(dst);
    const bool combined = s->compose_to(d, x, y, o);
    bitmap expect = dst;
    bool any = false;
    for (int yy = 0; yy < src.h; ++yy)
      for (int xx = 0; xx < src.w; ++xx) {
        const int dx = xx + x, dy = yy + y;
        if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
        expect.set(dx, dy, model_op(dst.get(dx, dy), src.get(xx, yy), o));
        any = true;
      }
    // compose_to reports true only if at least one source pixel lands on the target.
    EXPECT_EQ(combined, any);
    EXPECT_TRUE(from_image(d) == expect) << "round " << round << " op " << o << " x " << x << " y " << y;
    // Padding past the width stays 0 for the register-based decoders.
    for (int yy = 0; yy < d->height; ++yy)
      for (int xx = d->width; xx < d->stride * 8; ++xx)
        ASSERT_EQ((d->row(yy)[xx / 8] >> (7 - (xx & 7))) & 1, 0);
    vl_delete(s);
    vl_delete(d);
  }
}

TEST_F(jbig2_image_test, compose_refuses_far_offsets_reserved_operators_and_misses) {
  std::mt19937 rng(2);
  const bitmap src = bitmap::random(10, 4, rng, 60);
  vl_jbig2_image* s = make(src);
  // The target is wider than the offset limit, so the refusal at 1048577 is due to the limit and
  // not to a miss.
  vl_jbig2_image* d = vl_jbig2_image::create(2000000, 1, true);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(s->compose_to(d, 1048577, 0, 0));
  EXPECT_FALSE(s->compose_to(d, 0, -1048577, 0));
  EXPECT_FALSE(s->compose_to(d, -10, 0, 0));  // entirely left of the page
  EXPECT_FALSE(s->compose_to(d, 0, 0, 5));
  // A refused call must leave the target untouched.
  for (int64_t i = 0; i < int64_t{d->stride}; ++i) ASSERT_EQ(d->buffer[i], 0);
  // The limit itself is still accepted.
  EXPECT_TRUE(s->compose_to(d, 1048576, 0, 0));
  EXPECT_EQ(d->get_pixel(1048576, 0), src.get(0, 0));
  vl_delete(s);
  vl_delete(d);
}

TEST_F(jbig2_image_test, sub_image_equals_the_pixelwise_cut) {
  std::mt19937 rng(3);
  const bitmap src = bitmap::random(150, 7, rng, 50);
  vl_jbig2_image* s = make(src);
  // The offsets lie on and beside byte and 32-bit word borders. At 149 only one column of the
  // 150-pixel source is left, so the rest of the cut must be 0.
  for (int x : {0, 1, 7, 8, 31, 32, 33, 63, 64, 100, 149}) {
    for (int w : {1, 5, 31, 32, 33, 70}) {
      vl_jbig2_image* cut = s->sub_image(x, w, 5);
      ASSERT_NE(cut, nullptr);
      bitmap expect(w, 5);
      for (int yy = 0; yy < 5; ++yy)
        for (int xx = 0; xx < w; ++xx) expect.set(xx, yy, src.get(x + xx, yy));
      EXPECT_TRUE(from_image(cut) == expect) << x << " " << w;
      for (int yy = 0; yy < 5; ++yy)
        for (int xx = w; xx < cut->stride * 8; ++xx) ASSERT_EQ((cut->row(yy)[xx / 8] >> (7 - (xx & 7))) & 1, 0);
      vl_delete(cut);
    }
  }
  vl_delete(s);
}

TEST_F(jbig2_image_test, sizes_beyond_the_image_limit_are_refused_before_allocation) {
  // The stride is in bytes, rounded up to whole 32-bit words, so 33 pixels take 8.
  EXPECT_EQ(vl_jbig2_image::stride_for(1), 4);
  EXPECT_EQ(vl_jbig2_image::stride_for(32), 4);
  EXPECT_EQ(vl_jbig2_image::stride_for(33), 8);
  // 4 bytes a row times 0x10000000 rows is 2^30 bytes, the largest size allowed here; one more row
  // is refused.
  EXPECT_TRUE(vl_jbig2_image::size_allowed(32, 0x10000000));
  EXPECT_FALSE(vl_jbig2_image::size_allowed(32, 0x10000001));
  EXPECT_FALSE(vl_jbig2_image::size_allowed(0x7FFFFFFF, 0x7FFFFFFF));
  EXPECT_FALSE(vl_jbig2_image::size_allowed(-1, 1));
  EXPECT_EQ(vl_jbig2_image::create(-1, 4, true), nullptr);
  EXPECT_EQ(vl_jbig2_image::create(0x40000, 0x40000, true), nullptr);
  // A width of 0 is no error: the image exists with a null buffer and must still be deleted.
  vl_jbig2_image* empty = vl_jbig2_image::create(0, 5, true);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->buffer, nullptr);
  vl_delete(empty);
}
