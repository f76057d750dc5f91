// Whole-stream inflate on bombs: the buffer grows geometrically, and a
// consumer's cap stops the output there instead of failing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_flate.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes deflate_bytes(const bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

class flate_limits_test : public vl_counted_engine_test {};

}  // namespace

// 32 MiB of zeros from about 32 KB: old linear growth (by the input size
// past 32x) took about a thousand reallocations.
TEST_F(flate_limits_test, a_thousandfold_stream_grows_in_a_few_dozen_steps) {
  const bytes z = deflate_bytes(bytes(size_t{32} << 20, 0));
  const long before = memory->allocations;
  uint8_t* out = nullptr;
  uint32_t size = 0, used = 0;
  ASSERT_TRUE(vl_inflate_to_buffer(z.data(), static_cast<uint32_t>(z.size()), 0, &out, &size, &used));
  EXPECT_EQ(size, uint32_t{32} << 20);
  EXPECT_LT(memory->allocations - before, 40);
  vl_free(out);
}

TEST_F(flate_limits_test, a_cap_cuts_the_output_and_says_so) {
  bytes plain(300000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  const bytes z = deflate_bytes(plain);
  struct cap_case {
    uint64_t cap;
    uint32_t size;
    bool truncated;
  };
  for (const cap_case c : {cap_case{1000, 1000, true}, cap_case{299999, 299999, true},
                           cap_case{300000, 300000, false}, cap_case{500000, 300000, false}}) {
    for (uint32_t estimate : {0u, 100u}) {
      uint8_t* out = nullptr;
      uint32_t size = 0, used = 0;
      bool truncated = !c.truncated;
      ASSERT_TRUE(vl_inflate_to_buffer_capped(z.data(), static_cast<uint32_t>(z.size()), estimate, c.cap, true, &out,
                                              &size, &used, &truncated))
          << c.cap;
      EXPECT_EQ(size, c.size) << c.cap;
      EXPECT_EQ(truncated, c.truncated) << c.cap;
      EXPECT_EQ(0, memcmp(out, plain.data(), size)) << c.cap;
      vl_free(out);
    }
  }
  // The cap counts bytes after the PNG predictor: rows of 3 plus a tag.
  bytes tagged;
  for (int row = 0; row < 100; ++row) {
    tagged.push_back(0);
    for (int k = 0; k < 3; ++k) tagged.push_back(static_cast<uint8_t>(row + k));
  }
  const bytes zp = deflate_bytes(tagged);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  bool truncated = false;
  ASSERT_GT(vl_flate_or_lzw_decode_capped(false, zp.data(), static_cast<uint32_t>(zp.size()), 1, 12, 1, 8, 3, 0, 30,
                                          &out, &size, &truncated),
            0);
  EXPECT_EQ(size, 30u);
  EXPECT_TRUE(truncated);
  for (uint32_t i = 0; i < size; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>(i / 3 + i % 3)) << i;
  vl_free(out);
}
