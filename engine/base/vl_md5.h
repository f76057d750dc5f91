// MD5 (RFC 1321). The form layer keys per-field state by the MD5 text of a
// field's full name and the security handlers derive keys with it, so the
// digest must match the standard bit for bit.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

struct vl_md5_context {
  uint32_t bit_count[2];  // message length in bits, low word first
  uint32_t state[4];
  uint8_t buffer[64];     // pending input of an incomplete block
};

// Sets the context to the start values (bit count 0, the four RFC words).
void vl_md5_start(vl_md5_context* context);
void vl_md5_update(vl_md5_context* context, const void* bytes, uint32_t length);
// Pads, writes the 16-byte digest and leaves the context finished.
void vl_md5_finish(vl_md5_context* context, uint8_t digest[16]);
// The compression step over one 64-byte block.
void vl_md5_transform(vl_md5_context* context, const uint8_t block[64]);

void vl_md5_generate(const void* bytes, uint32_t length, uint8_t digest[16]);

// The MD5 of the string's bytes as 32 lower-case hexadecimal digits written
// into `out`; false (out left empty) when the string cannot be allocated.
bool vl_md5_hex(vl_bytestring& out, const vl_bytestring& string);
