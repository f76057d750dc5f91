// RC4, DES / triple DES in the suite's seven numbered modes, and the string
// cipher of seal records and fingerprint templates. Shared by the engine (its
// RC4 and the standard security handler's key schedule) and the reader
// framework (protected files, seal records, the fingerprint sampler).
//
// Like rf_codec.h, the functions work on caller buffers sized with the *_size
// helpers: no engine context and no engine allocation is needed, and engine
// code and the Qt layer wrap results in their own string types. Only
// RF_Rc4CryptString works on an engine string (and so needs the context).
//
// None of these ciphers is strong by today's measure; they exist because the
// files, records and peers that use them are fixed formats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/vl_bytestring.h"

// ---- RC4 ----------------------------------------------------------------------

// Key schedule and stream position. Entries hold 0..255. An i below 0 marks a
// state made from an empty key: it produces no keystream (data stays as it is).
struct RF_Rc4State {
  int32_t i;
  int32_t j;
  uint32_t s[256];
};

// The published key schedule. An empty key (length 0, key may be null) reads no
// key byte and leaves a pass-through state; the result is false only then.
bool RF_Rc4Init(RF_Rc4State* state, const void* key, size_t key_length);

// XORs `length` bytes in place with the keystream of `state` and stores the
// advanced indices, so that a later call continues the same keystream.
void vl_rc4_process(RF_Rc4State* state, void* data, size_t length);

// Fresh key schedule, then the keystream over the data in place. Encryption and
// decryption are the same call. An empty key leaves the data unchanged.
void RF_Rc4Crypt(void* buffer, size_t length, const void* key, size_t key_length);
// The engine's name for the same operation.
void vl_rc4_crypt(void* data, size_t length, const void* key, size_t key_length);
// The same over an engine byte string in place (a shared buffer is copied
// first). False, with the string unchanged, only when that copy gets no memory.
bool RF_Rc4CryptString(vl_bytestring& data, vl_bytestring_view key);

// ---- DES and triple DES -----------------------------------------------------------
//
//  mode 0, 1  DES ECB                 result rounded up to 8, zero-filled
//  mode 2     DES CBC (odd parity)    rounded up, zero-filled, chaining vector
//  mode 3     DES CFB, 8-bit feedback same length as the input, chaining vector
//  mode 5     3DES (EDE) ECB          rounded up, zero-filled
//  mode 6     3DES (EDE) CBC          rounded up, zero-filled, chaining vector
//  mode 4, negative, above 6          empty result
//
// Single DES uses the key's first 8 bytes, zero-filled. Triple DES takes K1, K2,
// K3 from a key of n bytes: n >= 24 bytes 0-7, 8-15, 16-23; 16 <= n < 24 as
// before with K3 the bytes from 16 zero-filled; 8 <= n < 16 K1 bytes 0-7, K2
// the bytes from 8 zero-filled, K3 = K1; n < 8 all three the n bytes
// zero-filled. Weak keys are accepted. Decryption keeps the zero filling.

// Bytes RF_DesEncrypt / RF_DesDecrypt write for `length` input bytes in `mode`
// (0 for the empty modes, and when rounding up would overflow size_t).
[[nodiscard]] size_t RF_DesOutputSize(size_t length, int mode);

// Return the number of bytes written to `out` (RF_DesOutputSize). 0 also when
// the cipher is not available from OpenSSL; the output is then unspecified.
size_t RF_DesEncrypt(const void* data, size_t length, const void* key, size_t key_length, int mode,
                     void* out);
size_t RF_DesDecrypt(const void* data, size_t length, const void* key, size_t key_length, int mode,
                     void* out);

// The 8-byte chaining vector of modes 2, 3 and 6: a deployment setting that
// starts with the built-in default. Process-wide, safe from any thread.
void RF_DesSetIv(const uint8_t iv[8]);
void RF_DesGetIv(uint8_t iv[8]);
void RF_DesResetIv();  // back to the built-in default
void RF_DesDefaultIv(uint8_t iv[8]);

// ---- String cipher ------------------------------------------------------------------
//
// Format: upper-case hex of d = MD5(prefix + key) (32 characters), then the
// Base64 of the text RC4-encrypted under the 16 bytes of d. The head is the key
// check; it also reveals the RC4 key, so the format hides, it does not protect.
// Texts are byte strings (the caller chooses the character encoding).

// The 5-character ASCII prefix mixed into the key; default "mwrx_". The setter
// accepts exactly 5 printable ASCII characters and returns false otherwise.
bool RF_StringCipherSetPrefix(const char* prefix, size_t length);
void RF_StringCipherGetPrefix(char prefix[5]);
void RF_StringCipherResetPrefix();

// Characters RF_StringEncrypt writes: 32 + Base64 of `plain_length` bytes.
[[nodiscard]] size_t RF_StringEncryptedSize(size_t plain_length);
// Returns the number of characters written (0 only when MD5 is unavailable).
size_t RF_StringEncrypt(const void* plain, size_t plain_length, const void* key, size_t key_length,
                        char* out);

// Upper bound of the bytes RF_StringDecrypt / RF_StringDecryptLegacy write.
[[nodiscard]] size_t RF_StringDecryptedMaxSize(size_t cipher_length);
// 0 (empty) when the text is shorter than 32 characters or its head is not the
// upper-case hex of MD5(prefix + key); else the decrypted rest.
size_t RF_StringDecrypt(const char* cipher, size_t cipher_length, const void* key, size_t key_length,
                        void* out);
// The older keyless format, read only (there is deliberately no writer). 0 when
// the text has 16 characters or fewer; no check, a wrong input gives garbage.
size_t RF_StringDecryptLegacy(const char* cipher, size_t cipher_length, void* out);
