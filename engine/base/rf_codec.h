// Base64 (RFC 4648 alphabet and padding, no line breaks) and hexadecimal text
// of byte strings, shared by the engine and the reader framework.
//
// The functions write into caller buffers sized with the *_size helpers, so
// they need no engine context and no allocation; engine code and the Qt layer
// wrap them into their own string types. Texts are ASCII, not NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

// The 64 digits, indexed by 6-bit value (plus a terminating NUL). A constant,
// so it exists before any static initialiser runs and is never released early.
inline constexpr char RF_Base64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// ---- Base64 -------------------------------------------------------------------

// Characters RF_Base64Encode writes for `length` bytes: 4 * ceil(length / 3);
// 0 when that would overflow size_t.
[[nodiscard]] size_t RF_Base64EncodedSize(size_t length);

// Encodes `length` bytes into `out` (RF_Base64EncodedSize(length) characters);
// a final group of 1 or 2 bytes ends in "==" or "=". Returns the number of
// characters written; empty input writes nothing.
size_t RF_Base64Encode(const void* data, size_t length, char* out);

// Upper bound of the bytes RF_Base64Decode writes for `length` characters.
[[nodiscard]] size_t RF_Base64DecodedMaxSize(size_t length);

// Decodes from the start of `text` up to (not including) the first "=" or the
// first character outside the alphabet; the rest is ignored without error.
// Each 4 characters give 3 bytes, a final 2 or 3 give 1 or 2 bytes, a single
// leftover character nothing. Returns the number of bytes written to `out`
// (at most RF_Base64DecodedMaxSize(length)).
size_t RF_Base64Decode(const char* text, size_t length, void* out);

// ---- Hexadecimal ----------------------------------------------------------------

// Two digits per byte, high nibble first: `out` receives 2 * length characters
// ("0123456789ABCDEF" or "0123456789abcdef"). Returns 2 * length.
size_t RF_HexEncodeUpper(const void* data, size_t length, char* out);
size_t RF_HexEncodeLower(const void* data, size_t length, char* out);
