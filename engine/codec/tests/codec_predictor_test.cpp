// PNG filters and TIFF predictor 2, checked against the formats' own
// definitions written out plainly here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_predictor.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// PNG: Recon(x) = Filt(x) + predictor, with a = left, b = up, c = upper-left
// and PaethPredictor(a, b, c) as the PNG format defines them.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

bytes reference_unfilter(int type, const bytes& filt, const bytes* prev, size_t bpp) {
  bytes out(filt.size());
  for (size_t i = 0; i < filt.size(); ++i) {
    const int a = i >= bpp ? out[i - bpp] : 0;
    const int b = prev ? (*prev)[i] : 0;
    const int c = prev && i >= bpp ? (*prev)[i - bpp] : 0;
    int pred = 0;
    switch (type) {
      case 1: pred = a; break;
      case 2: pred = b; break;
      case 3: pred = (a + b) / 2; break;
      case 4: pred = paeth(a, b, c); break;
      default: pred = 0;
    }
    out[i] = static_cast<uint8_t>(filt[i] + pred);
  }
  return out;
}

class predictor_test : public vl_engine_test {};

TEST_F(predictor_test, png_filters_match_the_png_definitions) {
  std::mt19937 rng(42);
  struct shape {
    int32_t bpc, colors, columns;
  };
  for (shape s : {shape{8, 1, 33}, shape{8, 3, 11}, shape{8, 4, 9}, shape{16, 3, 5}, shape{1, 1, 61}, shape{4, 3, 7},
                  shape{2, 1, 17}}) {
    const size_t row_bytes = static_cast<size_t>((s.bpc * s.colors * s.columns + 7) / 8);
    const size_t bpp = static_cast<size_t>((s.bpc * s.colors + 7) / 8);
    for (int type = 0; type <= 7; ++type) {
      for (int trial = 0; trial < 20; ++trial) {
        // Small alphabets make Paeth ties frequent.
        const uint32_t alphabet = trial % 2 ? 4 : 256;
        bytes prev(row_bytes), filt(row_bytes);
        for (auto& v : prev) v = static_cast<uint8_t>(rng() % alphabet);
        for (auto& v : filt) v = static_cast<uint8_t>(rng() % alphabet);
        bytes tagged{static_cast<uint8_t>(type)};
        tagged.insert(tagged.end(), filt.begin(), filt.end());
        const bool first_row = trial % 5 == 0;
        bytes dest(row_bytes, 0xEE);
        vl_png_unfilter_row(dest.data(), tagged.data(), first_row ? nullptr : prev.data(), s.bpc, s.colors, s.columns);
        const bytes want = type >= 1 && type <= 4 ? reference_unfilter(type, filt, first_row ? nullptr : &prev, bpp)
                                                  : filt;  // 0 and unknown types copy
        ASSERT_EQ(dest, want) << "type " << type << " bpc " << s.bpc << " colors " << s.colors;
      }
    }
  }
}

TEST_F(predictor_test, png_unfilter_buffer_handles_a_partial_last_row) {
  // Rows of 4 bytes (Colors 1, 8 bits, Columns 4), Sub filter.
  const bytes stream = {1, 1, 1, 1, 1, 2, 5, 0, 0, 0, 7, 0, 1, 1};
  auto* buffer = static_cast<uint8_t*>(vl_alloc(stream.size()));
  std::copy(stream.begin(), stream.end(), buffer);
  uint32_t size = static_cast<uint32_t>(stream.size());
  ASSERT_TRUE(vl_png_unfilter_buffer(&buffer, &size, 1, 8, 4));
  // Sub row, Up row, and a partial row of 3 bytes (its tag byte 7 copies).
  ASSERT_EQ(size, 11u);
  EXPECT_EQ(bytes(buffer, buffer + size), (bytes{1, 2, 3, 4, 6, 2, 3, 4, 0, 1, 1}));
  vl_free(buffer);
}

TEST_F(predictor_test, tiff_predictor_for_1_8_and_16_bits) {
  // 1 bit: each coded bit is the XOR of neighbours.
  bytes one = {0b10000001, 0b10000000};
  vl_tiff_unpredict_row(one.data(), 2, 1, 1, 16);
  EXPECT_EQ(one, (bytes{0b11111110, 0b11111111}));
  // 8 bits, 2 colours: differences per component.
  bytes eight = {10, 20, 1, 2, 3, 4, 250, 250};
  vl_tiff_unpredict_row(eight.data(), 8, 8, 2, 4);
  EXPECT_EQ(eight, (bytes{10, 20, 11, 22, 14, 26, 8, 20}));
  // 16 bits big-endian, 1 colour, carries across the byte and wraps.
  bytes sixteen = {0x00, 0xFF, 0x00, 0x01, 0xFF, 0x00};
  vl_tiff_unpredict_row(sixteen.data(), 6, 16, 1, 3);
  EXPECT_EQ(sixteen, (bytes{0x00, 0xFF, 0x01, 0x00, 0x00, 0x00}));
  // 4 bits, 1 colour.
  bytes four = {0x11, 0x11};
  vl_tiff_unpredict_row(four.data(), 2, 4, 1, 4);
  EXPECT_EQ(four, (bytes{0x12, 0x34}));
}

TEST_F(predictor_test, row_size_refuses_overflowing_parameters) {
  EXPECT_EQ(vl_predictor_row_size(3, 8, 5), 15);
  EXPECT_EQ(vl_predictor_row_size(1, 1, 9), 2);
  EXPECT_EQ(vl_predictor_row_size(1, 8, 1 << 30), -1);
  EXPECT_EQ(vl_predictor_row_size(65536, 65536, 65536), -1);
  EXPECT_EQ(vl_predictor_row_size(0, 8, 4), -1);
  EXPECT_EQ(vl_predictor_row_size(1, -8, 4), -1);
  EXPECT_EQ(vl_predictor_row_size(1, 8, 0), -1);
}

}  // namespace
