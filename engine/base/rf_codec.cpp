/*
 * Converts bytes to Base64 and hex text and decodes Base64 again, writing straight into the
 * caller's buffers. Both directions derive from the one alphabet in the header, the decoder
 * through a reverse table built at compile time. Buffer sizes are not checked here, so callers
 * size them first.
 */
#include "engine/base/rf_codec.h"

#include <cstdint>

namespace {

// Digit values end at 63, so the high bit alone tells this marker from a digit, even after several
// values are ORed together.
constexpr uint8_t k_not_base64 = 0xFF;

// Reverse alphabet; every byte outside the alphabet (and "=") maps to k_not_base64.
struct base64_reverse_table {
  uint8_t value[256];
  constexpr base64_reverse_table() : value{} {
    for (auto& v : value) v = k_not_base64;
    for (int k = 0; k < 64; ++k) value[static_cast<uint8_t>(RF_Base64Alphabet[k])] = static_cast<uint8_t>(k);
  }
};

constexpr base64_reverse_table k_reverse{};

// The byte 0x3A becomes "3A" or "3a", depending on the digits passed in.
size_t hex_encode(const void* data, size_t length, char* out, const char* digits) {
  const auto* in = static_cast<const uint8_t*>(data);
  for (size_t k = 0; k < length; ++k) {
    out[2 * k] = digits[in[k] >> 4];
    out[2 * k + 1] = digits[in[k] & 0x0F];
  }
  return 2 * length;
}

}  // namespace

size_t RF_Base64EncodedSize(size_t length) {
  // Dividing before rounding up avoids the overflow that length + 2 could cause.
  const size_t groups = length / 3 + (length % 3 != 0 ? 1 : 0);
  if (groups > SIZE_MAX / 4) return 0;
  return groups * 4;
}

size_t RF_Base64Encode(const void* data, size_t length, char* out) {
  const auto* in = static_cast<const uint8_t*>(data);
  const char* alphabet = RF_Base64Alphabet;
  char* o = out;
  size_t k = 0;
  for (; k + 3 <= length; k += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    const uint32_t v = (static_cast<uint32_t>(in[k]) << 16) | (static_cast<uint32_t>(in[k + 1]) << 8) | in[k + 2];
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = alphabet[v & 63];
    o += 4;
  }
  const size_t rest = length - k;
  if (rest == 1) {
    const uint32_t v = static_cast<uint32_t>(in[k]) << 16;
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = '=';
    o[3] = '=';
    o += 4;
  } else if (rest == 2) {
    const uint32_t v = (static_cast<uint32_t>(in[k]) << 16) | (static_cast<uint32_t>(in[k + 1]) << 8);
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = '=';
    o += 4;
  }
  return static_cast<size_t>(o - out);
}

// Seven characters allow 3 + 2 = 5 bytes; dividing first keeps the product from overflowing.
size_t RF_Base64DecodedMaxSize(size_t length) { return length / 4 * 3 + (length % 4) * 3 / 4; }

size_t RF_Base64Decode(const char* text, size_t length, void* out) {
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  auto* o = static_cast<uint8_t*>(out);
  size_t k = 0;
  // Whole groups while all four characters belong to the alphabet.
  for (; k + 4 <= length; k += 4) {
    const uint8_t a = k_reverse.value[in[k]];
    const uint8_t b = k_reverse.value[in[k + 1]];
    const uint8_t c = k_reverse.value[in[k + 2]];
    const uint8_t d = k_reverse.value[in[k + 3]];
    // k still points at the start of the broken group, so the tail loop can use the valid
    // characters before the stop.
    if ((a | b | c | d) & 0x80) break;
    const uint32_t v = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                       (static_cast<uint32_t>(c) << 6) | d;
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
    o += 3;
  }
  // The tail: up to three more valid characters before the end or the stop.
  uint32_t v = 0;
  size_t taken = 0;
  for (; k < length && taken < 4; ++k) {
    const uint8_t x = k_reverse.value[in[k]];
    if (x & 0x80) break;
    v = (v << 6) | x;
    ++taken;
  }
  // "TQ" gives v = 19 * 64 + 16 = 1232, and 1232 >> 4 is 77, "M". The leftover low bits are
  // dropped unchecked, and a single character yields nothing.
  if (taken == 2) {
    *o++ = static_cast<uint8_t>(v >> 4);
  } else if (taken == 3) {
    *o++ = static_cast<uint8_t>(v >> 10);
    *o++ = static_cast<uint8_t>(v >> 2);
  }
  return static_cast<size_t>(o - static_cast<uint8_t*>(out));
}

size_t RF_HexEncodeUpper(const void* data, size_t length, char* out) {
  return hex_encode(data, length, out, "0123456789ABCDEF");
}

size_t RF_HexEncodeLower(const void* data, size_t length, char* out) {
  return hex_encode(data, length, out, "0123456789abcdef");
}
