// The AES block cipher (FIPS 197) with CBC chaining (SP 800-38A), the
// engine's own. Serves the revision-5 password checks and the AESV2/AESV3
// crypt handler.
//
// A context is owned by its caller (allocate it from the engine allocator when
// it outlives a call). vl_aes_set_key expands the key and picks the block
// functions (the CPU's AES instructions when present); vl_aes_set_iv sets the
// chaining value. The CBC functions keep the chaining value in the context, so
// consecutive calls continue one chain; they process whole 16-byte blocks
// only (a trailing partial block is ignored) and the destination may be the
// source.
#pragma once

#include <cstddef>
#include <cstdint>

struct vl_aes_context;
using vl_aes_block_fn = void (*)(const vl_aes_context* context, uint8_t block[16]);

struct vl_aes_context {
  uint32_t encrypt_keys[120];  // round keys
  uint32_t decrypt_keys[120];  // round keys of the equivalent inverse cipher
  vl_aes_block_fn encrypt_block_fn;
  vl_aes_block_fn decrypt_block_fn;
  uint32_t chain[4];  // chaining value, big-endian words
  int32_t block_words;  // always 4
  int32_t rounds;
};

// Key expansion. rounds = key length / 4 + 6 (10, 12, 14 for 16-, 24- and
// 32-byte keys); a key under 16 bytes is zero-padded to 16 (10 rounds), one
// above 32 bytes uses its first 32. The chaining value becomes zero.
void vl_aes_set_key(vl_aes_context* context, const uint8_t* key, uint32_t key_length);
void vl_aes_set_iv(vl_aes_context* context, const uint8_t iv[16]);

void vl_aes_cbc_encrypt(uint8_t* destination, const uint8_t* source, size_t length, vl_aes_context* context);
void vl_aes_cbc_decrypt(uint8_t* destination, const uint8_t* source, size_t length, vl_aes_context* context);

// One block in place (no chaining).
void vl_aes_encrypt_block(const vl_aes_context* context, uint8_t block[16]);
void vl_aes_decrypt_block(const vl_aes_context* context, uint8_t block[16]);

// Later key setups use the CPU's AES instructions only while allowed (tests
// and benchmarks reach the portable tables this way). Returns the previous
// setting; not meant to be changed while other threads set keys.
bool vl_aes_allow_hardware(bool allow);
