// LZW decoding of hand-made code streams and of streams from a plain
// reference encoder written here.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_flate.h"
#include "engine/codec/vl_lzw.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

struct code_writer {
  bytes data;
  uint64_t bits = 0;
  void put(uint32_t code, int width) {
    for (int i = width - 1; i >= 0; --i) {
      if (bits % 8 == 0) data.push_back(0);
      if (code >> i & 1) data.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
      ++bits;
    }
  }
};

// Width the decoder reads code number n (from 1) with, when `entries` table
// entries exist: the format's EarlyChange rule.
int width_for(int entries, int early) {
  const int filled = entries + early;
  return filled < 254 ? 9 : filled < 766 ? 10 : filled < 1790 ? 11 : 12;
}

// Plain LZW encoder: no clear codes after the first; the table stops
// growing when full.
bytes reference_encode(const bytes& input, int early) {
  code_writer w;
  w.put(256, 9);
  std::map<std::pair<int, int>, int> table;
  int next = 258;
  int decoder_entries = 0;  // what the decoder holds before each code
  int emitted = 0;
  auto emit = [&](int code) {
    w.put(static_cast<uint32_t>(code), width_for(decoder_entries, early));
    if (emitted > 0 && decoder_entries + early < 4094) ++decoder_entries;
    ++emitted;
  };
  int prefix = -1;
  for (uint8_t c : input) {
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    auto it = table.find({prefix, c});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    emit(prefix);
    if (next <= 4095) table[{prefix, c}] = next++;  // codes must fit 12 bits
    prefix = c;
  }
  if (prefix >= 0) emit(prefix);
  w.put(257, width_for(decoder_entries, early));
  return w.data;
}

int32_t decode(const bytes& data, bytes* out, int early, uint32_t capacity = 0xFFFFFFFFu) {
  auto decoder = std::make_unique<vl_lzw_decoder>();
  uint32_t count = capacity;
  uint32_t in = static_cast<uint32_t>(data.size());
  const int32_t status = decoder->decode(nullptr, &count, data.data(), &in, early);
  if (status != 0) return status;
  out->assign(count, 0);
  uint32_t produced = count;
  in = static_cast<uint32_t>(data.size());
  return decoder->decode(out->data(), &produced, data.data(), &in, early);
}

class lzw_test : public vl_engine_test {};

TEST_F(lzw_test, small_code_streams) {
  code_writer w;
  w.put(256, 9);
  w.put(65, 9);
  w.put(257, 9);
  bytes out;
  ASSERT_EQ(decode(w.data, &out, 1), 0);
  EXPECT_EQ(out, bytes{65});

  code_writer bad;
  bad.put(258, 9);
  EXPECT_EQ(decode(bad.data, &out, 1), 2);

  // KwKwK: 65 then the not yet defined 258 = "AA".
  code_writer k;
  k.put(65, 9);
  k.put(258, 9);
  k.put(257, 9);
  ASSERT_EQ(decode(k.data, &out, 1), 0);
  EXPECT_EQ(out, (bytes{65, 65, 65}));
  // Capacity reached.
  EXPECT_EQ(decode(k.data, &out, 1, 2), -5);
}

// Literal codes only: code n (n >= 2) defines entry 258 + n - 2; the code
// after the one defining 511 (EarlyChange 0) or 510 (EarlyChange 1) is the
// first of 10 bits.
TEST_F(lzw_test, code_width_grows_at_the_early_change_point) {
  for (int early : {0, 1}) {
    const int nine_bit_codes = early ? 254 : 255;
    bytes input;
    code_writer w;
    for (int n = 0; n < 300; ++n) {
      const uint8_t v = static_cast<uint8_t>(n * 7 % 256);
      input.push_back(v);
      w.put(v, n < nine_bit_codes ? 9 : 10);
    }
    w.put(257, 10);
    bytes out;
    ASSERT_EQ(decode(w.data, &out, early), 0) << early;
    EXPECT_EQ(out, input) << "EarlyChange " << early;
    bytes other;
    (void)decode(w.data, &other, 1 - early);
    EXPECT_NE(other, input) << "the other rule must not decode it";
  }
}

TEST_F(lzw_test, whole_stream_decode_round_trips_and_long_strings_stay_whole) {
  std::mt19937 rng(5);
  std::vector<bytes> inputs;
  bytes text;
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<uint8_t>("abcab  cd\n"[rng() % 10]));
  inputs.push_back(text);
  // One byte value repeated: the table fills with ever longer strings, up
  // to the longest a 12-bit code can name.
  inputs.push_back(bytes(9000000, 'x'));
  bytes noise(30000);
  for (auto& v : noise) v = static_cast<uint8_t>(rng());
  inputs.push_back(noise);
  for (const bytes& input : inputs) {
    for (int early : {0, 1}) {
      const bytes coded = reference_encode(input, early);
      uint8_t* out = nullptr;
      uint32_t size = 0;
      const int32_t used = vl_flate_or_lzw_decode(true, coded.data(), static_cast<uint32_t>(coded.size()), early, 0, 0,
                                                  0, 0, 0, &out, &size);
      ASSERT_GT(used, 0);
      EXPECT_EQ(static_cast<uint32_t>(used), coded.size());
      ASSERT_EQ(size, input.size()) << "EarlyChange " << early;
      EXPECT_TRUE(std::equal(input.begin(), input.end(), out));
      vl_free(out);
    }
  }
}

TEST_F(lzw_test, whole_stream_failures) {
  uint8_t* out = nullptr;
  uint32_t size = 0;
  const uint8_t one = 0x80;
  EXPECT_EQ(vl_flate_or_lzw_decode(true, &one, 1, 1, 0, 0, 0, 0, 0, &out, &size), -1);
  code_writer bad;
  bad.put(300, 9);
  EXPECT_EQ(vl_flate_or_lzw_decode(true, bad.data.data(), static_cast<uint32_t>(bad.data.size()), 1, 0, 0, 0, 0, 0,
                                   &out, &size),
            -1);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
