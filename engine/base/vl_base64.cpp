/*
 * Turns bytes into base64 text by measuring first and writing second, so the buffer is sized
 * before any digit is produced. The free function then takes one of two paths. Standard digits and
 * padding are ASCII and go straight into the byte string, while custom ones are built as 16-bit
 * units and converted to UTF-8. On either path, failing to get or release a buffer empties the
 * output.
 */
#include "engine/base/vl_base64.h"

#include <cstddef>

#include "engine/base/rf_codec.h"
#include "engine/base/vl_widestring.h"

char16_t vl_base64_digit(uint32_t value) { return static_cast<char16_t>(RF_Base64Alphabet[value & 63]); }

namespace {

// Units for `length` bytes, or -1 when they do not fit a 32-bit count.
int64_t encoded_units(int32_t length) {
  // Widening before the addition keeps lengths near INT32_MAX from overflowing. Four bytes give (4
  // + 2) / 3 * 4 = 8 units.
  int64_t units = (static_cast<int64_t>(length) + 2) / 3 * 4;
  return units > INT32_MAX ? -1 : units;
}

bool is_standard(const vl_base64_encoder& encoder) {
  return encoder.digit == &vl_base64_digit && encoder.pad == u'=';
}

}  // namespace

int32_t vl_base64_encoder::encode(const uint8_t* bytes, int32_t length, char16_t* out) const {
  if (length < 1 || !bytes || !digit) return 0;
  int64_t units = encoded_units(length);
  if (units < 0) return 0;
  if (!out) return static_cast<int32_t>(units);

  // The standard digits come straight from the table: the same text without
  // an indirect call per digit.
  const bool standard_digits = digit == &vl_base64_digit;
  auto put = [&](char16_t* o, uint32_t value) {
    *o = standard_digits ? static_cast<char16_t>(RF_Base64Alphabet[value & 63]) : digit(value);
  };
  char16_t* o = out;
  int32_t k = 0;
  for (; length - k >= 3; k += 3, o += 4) {
    uint32_t v = static_cast<uint32_t>(bytes[k]) << 16 | static_cast<uint32_t>(bytes[k + 1]) << 8 | bytes[k + 2];
    // v holds 24 bits, so this shift leaves just six and needs no mask.
    put(o, v >> 18);
    put(o + 1, (v >> 12) & 63);
    put(o + 2, (v >> 6) & 63);
    put(o + 3, v & 63);
  }
  int32_t rest = length - k;
  if (rest > 0) {
    // Missing bytes count as zero bits: the single byte 0x4D gives the values 19 and 16, so
    // "TQ==".
    uint32_t v = static_cast<uint32_t>(bytes[k]) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(bytes[k + 1]) << 8;
    put(o, v >> 18);
    put(o + 1, (v >> 12) & 63);
    if (rest == 2)
      put(o + 2, (v >> 6) & 63);
    else
      o[2] = pad;
    o[3] = pad;
    o += 4;
  }
  return static_cast<int32_t>(o - out);
}

int32_t vl_base64_encode(const vl_base64_encoder& encoder, vl_bytestring_view bytes, vl_bytestring& out) {
  int32_t units = encoder.encode(bytes.bytes(), bytes.get_length(), nullptr);
  if (units <= 0) return 0;

  if (is_standard(encoder)) {
    // Standard base64 is ASCII, so its UTF-8 form is the digits themselves.
    char* text = out.get_buffer(units);
    if (!text) {
      out.release();
      return 0;
    }
    RF_Base64Encode(bytes.data(), static_cast<size_t>(bytes.get_length()), text);
    if (!out.release_buffer(units)) {
      out.release();
      return 0;
    }
    return out.get_length();
  }

  vl_widestring wide;
  char16_t* buffer = wide.get_buffer(units);
  if (!buffer) {
    out.release();
    return 0;
  }
  encoder.encode(bytes.bytes(), bytes.get_length(), buffer);
  if (!wide.release_buffer(units)) {
    out.release();
    return 0;
  }
  // A custom digit above U+007F takes several bytes, so the length returned can exceed units.
  out = vl_widestring::utf8_encode(wide.c_str(), wide.get_length());
  return out.get_length();
}
