// Base64 encoding into 16-bit units or UTF-8 byte strings (RFC 4648 padding,
// no line breaks). The encoder takes its digit function and pad unit from the
// caller; with vl_base64_digit and "=" it is standard base64, the same text
// that RF_Base64Encode writes (which decodes it, see rf_codec.h).
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

// The standard alphabet "A-Z a-z 0-9 + /", indexed by the value's low 6 bits.
char16_t vl_base64_digit(uint32_t value);

struct vl_base64_encoder {
  char16_t (*digit)(uint32_t value) = vl_base64_digit;
  char16_t pad = u'=';

  // With out null: the number of units needed, 4 * ceil(length / 3).
  // Otherwise writes that many units and returns the count. 0 for length < 1,
  // for a null digit function, and when the count would not fit 32 bits.
  int32_t encode(const uint8_t* bytes, int32_t length, char16_t* out) const;
};

// Encodes the view and stores the text, converted to UTF-8, in `out`;
// returns out's new length. An empty view leaves `out` untouched and returns
// 0; so does a memory failure (then `out` is emptied).
int32_t vl_base64_encode(const vl_base64_encoder& encoder, vl_bytestring_view bytes, vl_bytestring& out);
