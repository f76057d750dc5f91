/*
 * Undoes the row predictors applied before compression, turning coded bytes back into plain
 * samples. Both buffer functions take their row length from vl_predictor_row_size, which also
 * rejects bad parameters, and then walk the data row by row. PNG rows start with a tag byte, so
 * that path writes a new, shorter block and passes each finished row on as the predecessor of the
 * next. TIFF rows have no tag and are summed in place. Where a sample builds on the decoded one to
 * its left, the loop has to run from left to right.
 */
#include "engine/codec/vl_predictor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/base/vl_memory.h"

// Rounds the row up to whole bytes: 1 colour of 1 bit in 10 columns is 10 bits, and (10 + 7) / 8
// gives 2 bytes.
int64_t vl_predictor_row_size(int32_t colors, int32_t bits_per_component, int32_t columns) {
  if (colors <= 0 || bits_per_component <= 0 || columns <= 0) return -1;
  const int64_t bits = int64_t{colors} * bits_per_component;
  // Has to come before the multiplication by columns: two factors near 2^31 already give about
  // 2^62, and a third would overflow.
  if (bits >= vl_predictor_max_row * 8) return -1;
  // colors * bpc <= 2^33 and columns < 2^31: the product fits in 64 bits.
  const int64_t row = (bits * columns + 7) / 8;
  // A result below 2^30 lets the callers narrow it to int32_t without loss.
  return row >= vl_predictor_max_row ? -1 : row;
}

// Left neighbours are read from dest, which already holds decoded bytes, while raw holds coded
// ones. Sums are cut to 8 bits because PNG filters work modulo 256.
void vl_png_unfilter_row_part(uint8_t* dest, const uint8_t* tagged_source, const uint8_t* previous,
                              int32_t row_bytes, int32_t present, int32_t bpp) {
  const uint8_t* raw = tagged_source + 1;
  const int32_t n = present < row_bytes ? present : row_bytes;
  if (n <= 0) return;
  switch (tagged_source[0]) {
    case 1:  // Sub
      for (int32_t i = 0; i < n; ++i) {
        // With 8-bit RGB, bpp is 3: bytes 0 to 2 have no left neighbour and use 0, byte 3 adds
        // dest[0].
        const uint8_t left = i >= bpp ? dest[i - bpp] : 0;
        dest[i] = static_cast<uint8_t>(raw[i] + left);
      }
      return;
    case 2:  // Up
      if (!previous) {
        std::memmove(dest, raw, static_cast<size_t>(n));
        return;
      }
      for (int32_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>(raw[i] + previous[i]);
      return;
    case 3:  // Average
      for (int32_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? dest[i - bpp] : 0;
        const int up = previous ? previous[i] : 0;
        // The sum is formed in int before halving: left 200 and up 101 give 150, where an 8-bit
        // sum would have wrapped first.
        dest[i] = static_cast<uint8_t>(raw[i] + (left + up) / 2);
      }
      return;
    case 4:  // Paeth
      for (int32_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? dest[i - bpp] : 0;
        const int up = previous ? previous[i] : 0;
        const int upper_left = previous && i >= bpp ? previous[i - bpp] : 0;
        const int pa = std::abs(up - upper_left);
        const int pb = std::abs(left - upper_left);
        const int pc = std::abs(left + up - 2 * upper_left);
        // Ties go to left, then up, then upper left, and the encoder must have used the same
        // order. For left 10, up 20 and upper left 20 the distances are 0, 10 and 10, so left is
        // used.
        const int predictor = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upper_left);
        dest[i] = static_cast<uint8_t>(raw[i] + predictor);
      }
      return;
    default:
      std::memmove(dest, raw, static_cast<size_t>(n));
      return;
  }
}

void vl_png_unfilter_row(uint8_t* dest, const uint8_t* tagged_source, const uint8_t* previous,
                         int32_t bits_per_component, int32_t colors, int32_t columns) {
  const int64_t row_bytes = vl_predictor_row_size(colors, bits_per_component, columns);
  if (row_bytes < 0) return;
  // Rounded up, so pixels smaller than a byte use the byte before as their left neighbour.
  const int32_t bpp = static_cast<int32_t>((int64_t{bits_per_component} * colors + 7) / 8);
  vl_png_unfilter_row_part(dest, tagged_source, previous, static_cast<int32_t>(row_bytes),
                           static_cast<int32_t>(row_bytes), bpp);
}

bool vl_png_unfilter_buffer(uint8_t** buffer, uint32_t* size, int32_t colors,
                            int32_t bits_per_component, int32_t columns) {
  const int64_t row_bytes = vl_predictor_row_size(colors, bits_per_component, columns);
  if (row_bytes < 0 || !buffer || !size) return false;
  const int64_t bpp = (int64_t{bits_per_component} * colors + 7) / 8;
  const uint64_t in_size = *size;
  const uint64_t tagged = static_cast<uint64_t>(row_bytes) + 1;
  // A cut-off last row counts as a row. With 4 row bytes and 12 input bytes, tagged is 5, rows is
  // (12 + 4) / 5 = 3 and remainder is 2, so the output is 12 - (5 - 2) = 9 bytes: 4, 4 and 1.
  const uint64_t rows = (in_size + static_cast<uint64_t>(row_bytes)) / tagged;
  const uint64_t remainder = in_size % tagged;
  uint64_t out_size = rows * static_cast<uint64_t>(row_bytes);
  if (remainder) out_size -= tagged - remainder;
  if (out_size > UINT32_MAX) return false;
  // An empty result still requests one byte, so null can be read as failure.
  auto* out = static_cast<uint8_t*>(vl_alloc(out_size ? static_cast<size_t>(out_size) : 1));
  if (!out) return false;
  const uint8_t* in = *buffer;
  const uint8_t* previous = nullptr;
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t offset = r * tagged;
    const uint64_t available = in_size - offset;  // >= 1 (at least the tag byte)
    const int64_t present = available >= tagged ? row_bytes : static_cast<int64_t>(available - 1);
    uint8_t* dest = out + r * static_cast<uint64_t>(row_bytes);
    vl_png_unfilter_row_part(dest, in + offset, previous, static_cast<int32_t>(row_bytes),
                             static_cast<int32_t>(present), static_cast<int32_t>(bpp));
    previous = dest;
  }
  // The old block is released only after every row is decoded, because the rows are read from it.
  vl_free(*buffer);
  *buffer = out;
  *size = static_cast<uint32_t>(out_size);
  return true;
}

void vl_tiff_unpredict_row(uint8_t* row, int32_t length, int32_t bits_per_component, int32_t colors,
                           int32_t columns) {
  if (length <= 0 || colors <= 0 || columns <= 0) return;
  if (bits_per_component == 1) {
    // Each bit is the XOR of the coded bit and the decoded one before it.
    const int64_t bits = std::min<int64_t>(int64_t{colors} * columns, int64_t{length} * 8);
    // Starts at bit 1, as the first bit is stored as it is. Coded bits 1 0 0 1 become 1 1 1 0.
    for (int64_t i = 1; i < bits; ++i) {
      const int prev = row[(i - 1) >> 3] >> (7 - ((i - 1) & 7)) & 1;
      if (prev) row[i >> 3] ^= static_cast<uint8_t>(0x80 >> (i & 7));
    }
    return;
  }
  if (bits_per_component == 2 || bits_per_component == 4) {
    // Samples of one colour component are `colors` samples apart.
    const int per_byte = 8 / bits_per_component;
    const int64_t samples = std::min<int64_t>(int64_t{colors} * columns, int64_t{length} * per_byte);
    const unsigned mask = (1u << bits_per_component) - 1;
    // Samples are packed from the high bits down: at 4 bits, sample 0 has shift 4 and sample 1 has
    // shift 0.
    auto get = [&](int64_t i) {
      const int shift = 8 - bits_per_component * static_cast<int>(i % per_byte + 1);
      return (row[i / per_byte] >> shift) & mask;
    };
    auto put = [&](int64_t i, unsigned v) {
      const int shift = 8 - bits_per_component * static_cast<int>(i % per_byte + 1);
      uint8_t& b = row[i / per_byte];
      b = static_cast<uint8_t>((b & ~(mask << shift)) | ((v & mask) << shift));
    };
    // put masks the sum, so it wraps within the sample: at 4 bits, 9 + 12 = 21 is stored as 5.
    for (int64_t i = colors; i < samples; ++i) put(i, get(i) + get(i - colors));
    return;
  }
  if (bits_per_component == 16) {
    const int64_t bpp = int64_t{2} * colors;
    // Samples are big-endian pairs; the i + 1 test leaves a lone last byte of a cut row untouched.
    for (int64_t i = bpp; i + 1 < length; i += 2) {
      const unsigned sample = (row[i] << 8 | row[i + 1]) + (row[i - bpp] << 8 | row[i - bpp + 1]);
      row[i] = static_cast<uint8_t>(sample >> 8);
      row[i + 1] = static_cast<uint8_t>(sample);
    }
    return;
  }
  const int64_t bpp = int64_t{bits_per_component} * colors / 8;
  if (bpp <= 0) return;
  for (int64_t i = bpp; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
}

bool vl_tiff_unpredict_buffer(uint8_t* buffer, uint32_t size, int32_t colors,
                              int32_t bits_per_component, int32_t columns) {
  const int64_t row_bytes = vl_predictor_row_size(colors, bits_per_component, columns);
  if (row_bytes < 0) return false;
  // The 64-bit offset cannot wrap when a row length is added near the top of the 32-bit size
  // range.
  for (uint64_t offset = 0; offset < size; offset += static_cast<uint64_t>(row_bytes)) {
    const uint64_t length = std::min<uint64_t>(static_cast<uint64_t>(row_bytes), size - offset);
    vl_tiff_unpredict_row(buffer + offset, static_cast<int32_t>(length), bits_per_component, colors,
                          columns);
  }
  return true;
}
