// SHA-1 and SHA-256 (FIPS 180-4) of the engine's own. The security handlers
// and the crypt handler hash passwords, salts and recipient seeds with them;
// the signature layer takes SHA-1 digests of signed ranges.
//
// Each context is a plain record the caller owns; there is no shared state, so
// different contexts may be used from different threads. Initialise with
// vl_sha1_init / vl_sha256_init (or set the fields as documented), feed any
// number of vl_*_update calls of any size, then vl_*_finish once.
#pragma once

#include <cstddef>
#include <cstdint>

struct vl_sha1_context {
  uint32_t state[5];     // chaining words
  uint8_t buffer[64];    // partial block
  int32_t buffered;      // bytes waiting in buffer
  uint32_t length_high;  // message length in bytes, high word
  uint32_t length_low;   // message length in bytes, low word
};

struct vl_sha256_context {
  uint32_t length_low;   // message length in bytes, low word
  uint32_t length_high;  // message length in bytes, high word
  uint32_t state[8];     // chaining words
  uint8_t buffer[64];    // partial block
};

// The FIPS 180-4 initial words and zero counts.
void vl_sha1_init(vl_sha1_context* context);
// Absorbs bytes; full 64-byte blocks go through vl_sha1_transform.
void vl_sha1_update(vl_sha1_context* context, const void* data, size_t length);
// Pads with the 64-bit bit length and writes the big-endian 20-byte digest.
void vl_sha1_finish(vl_sha1_context* context, uint8_t digest[20]);
// One compression over sixteen message words (already big-endian decoded).
void vl_sha1_transform(vl_sha1_context* context, const uint32_t words[16]);

void vl_sha256_init(vl_sha256_context* context);
void vl_sha256_update(vl_sha256_context* context, const void* data, size_t length);
void vl_sha256_finish(vl_sha256_context* context, uint8_t digest[32]);
// One compression over a 64-byte block.
void vl_sha256_transform(vl_sha256_context* context, const uint8_t block[64]);

// One-call forms.
void vl_sha1_digest(const void* data, size_t length, uint8_t digest[20]);
void vl_sha256_digest(const void* data, size_t length, uint8_t digest[32]);

// The SHA-256 blocks use the CPU's SHA instructions when it has them. Tests and
// benchmarks switch that off to reach the portable code; returns the previous
// setting. Not meant to be changed while other threads hash.
bool vl_sha256_allow_hardware(bool allow);
