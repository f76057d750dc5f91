// Hostile sizes against what the data and the page allow: regions larger
// than their page, MMR data that end early, symbol dictionaries whose
// symbols the data cannot hold.
#include <gtest/gtest.h>

#include "engine/codec/tests/jbig2_limits_inputs.h"
#include "engine/codec/vl_jbig2.h"
#include "tests/support/vl_engine_fixture.h"

using namespace jbig2_test;

namespace {

class jbig2_limits_test : public vl_counted_engine_test {
 protected:
  // Decodes into a w x h caller bitmap; returns the decode result.
  int32_t decode(const bytes& data, int w, int h, bytes* out = nullptr) {
    const int pitch = (w + 31) / 32 * 4;
    bytes buffer(static_cast<size_t>(pitch) * h);
    const int32_t rc = vl_jbig2_decode(w, h, data.data(), static_cast<uint32_t>(data.size()), nullptr, 0,
                                       buffer.data(), pitch);
    if (out) *out = buffer;
    return rc;
  }
};

}  // namespace

TEST_F(jbig2_limits_test, hostile_inputs_stay_small_in_memory) {
  struct input_case {
    const char* name;
    bytes data;
    int32_t result;  // 1: the page decodes (the region is refused or cut); 0: the decode fails
  };
  const input_case cases[] = {
      {"wide_region", jbig2_limits::wide_region(), 1},
      {"tall_region", jbig2_limits::tall_region(), 1},
      {"tall_mmr_region", jbig2_limits::tall_mmr_region(), 1},
      {"huge_symbols", jbig2_limits::huge_symbols(), 0},
      {"starved_symbols", jbig2_limits::starved_symbols(), 0},
  };
  for (const input_case& c : cases) {
    EXPECT_LT(c.data.size(), 1024u) << c.name;
    memory->peak_bytes = memory->live_bytes;
    EXPECT_EQ(decode(c.data, 256, 256), c.result) << c.name;
    EXPECT_LT(memory->peak_bytes - memory->live_bytes, 8ll << 20) << c.name;
  }
}

// Rows below the page are never decoded, and the rows on it come out exactly
// as the whole region would have them.
TEST_F(jbig2_limits_test, region_taller_than_page_is_cut_exactly) {
  std::mt19937 rng(7);
  const bitmap b = bitmap::random(40, 30, rng);
  for (uint32_t top : {0u, 5u}) {
    bytes data = segment(0, 48, page_info(40, 12));
    append(data, segment(1, 38, generic_region_data(b, 0, nominal_at(0), false, 0, top)));
    parsed p(data);
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    ASSERT_NE(p.ctx.page_image, nullptr);
    const bitmap page = from_image(p.ctx.page_image);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(page.get(x, y), y < static_cast<int>(top) ? 0 : b.get(x, y - static_cast<int>(top)))
            << top << " " << x << "," << y;
  }
}

// Wider than the page: refused, nothing drawn, the following segments still
// decode. On a striped page a region is cut to the stripe height.
TEST_F(jbig2_limits_test, regions_are_bounded_by_page_width_and_stripe) {
  std::mt19937 rng(8);
  const bitmap wide = bitmap::random(41, 4, rng);
  const bitmap fits = bitmap::random(40, 4, rng);
  bytes data = segment(0, 48, page_info(40, 8));
  append(data, segment(1, 38, generic_region_data(wide, 0, nominal_at(0), false)));
  append(data, segment(2, 38, generic_region_data(fits, 1, nominal_at(1), false, 0, 4)));
  {
    parsed p(data);
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    const bitmap page = from_image(p.ctx.page_image);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(page.get(x, y), y < 4 ? 0 : fits.get(x, y - 4)) << x << "," << y;
  }
  const bitmap tall = bitmap::random(16, 9, rng);
  bytes striped = segment(0, 48, page_info(16, 0xFFFFFFFF, 0, 0x8000 | 3));
  append(striped, segment(1, 38, generic_region_data(tall, 0, nominal_at(0), false)));
  parsed p(striped);
  ASSERT_EQ(p.rc, VL_JBIG2_OK);
  ASSERT_EQ(p.ctx.page_image->height, 3);
  const bitmap page = from_image(p.ctx.page_image);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(page.get(x, y), tall.get(x, y));
}

// MMR rows stop with the coded data: the rows decoded are black, the rest of
// a tall region stays background.
TEST_F(jbig2_limits_test, mmr_rows_stop_where_the_data_end) {
  // Row 0 against the white reference: horizontal mode, white 0, black 8
  // (001 00110101 000101); rows 1-3 copy it with two V0 codes each (11).
  bit_writer bits;
  bits.put(0b001, 3);
  bits.put(0b00110101, 8);
  bits.put(0b000101, 6);
  bits.put(0b111111, 6);
  bytes region = region_info(8, 4000, 0, 0);
  region.push_back(1);
  append(region, bits.out);
  bytes data = segment(0, 48, page_info(8, 4000));
  append(data, segment(1, 38, region));
  parsed p(data);
  ASSERT_EQ(p.rc, VL_JBIG2_OK);
  const bitmap page = from_image(p.ctx.page_image);
  for (int y = 0; y < 4000; ++y) {
    if (y == 4) continue;  // the row the data end in
    for (int x = 0; x < 8; ++x) ASSERT_EQ(page.get(x, y), y < 4 ? 1 : 0) << x << "," << y;
  }
}
