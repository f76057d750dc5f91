/*
 * Computes MD5 digests piece by piece or in one call. Start sets the state, update gathers input
 * into 64-byte blocks and runs compress on each full one, and finish pads, appends the length and
 * writes out the state; one context must go through them in that order. Bytes short of a block
 * wait in the context's buffer, and how many there are is worked out from the bit count. The
 * hexadecimal form runs the one-call form and spells out its digest.
 */
#include "engine/base/vl_md5.h"

#include <cstring>

namespace {

// Building the word from single bytes makes the result independent of the host's byte order and of
// the alignment of p.
inline uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void store_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the steps below
// pass 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round mixing functions; F and G in the forms that need fewer operations.
inline uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Takes the bit of x where z has a 1 and the bit of y elsewhere, which equals f(z, x, y).
inline uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t i(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// A step changes only its first argument. Instead of moving four values around, successive steps
// name them in the order a, d, c, b, so four steps replace each of them once. The order of the
// steps matters, because each one reads the results of those before it.
#define VL_MD5_STEP(fn, a, b, c, d, x, s, ac) \
  do {                                        \
    (a) += fn((b), (c), (d)) + (x) + (ac);    \
    (a) = rotl((a), (s)) + (b);               \
  } while (0)

void compress(uint32_t state[4], const uint8_t* block) {
  uint32_t x[16];
  for (int n = 0; n < 16; ++n) x[n] = load_le32(block + 4 * n);
  // The rounds work on copies, because the state from before the block is needed again at the end.
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  VL_MD5_STEP(f, a, b, c, d, x[0], 7, 0xd76aa478);
  VL_MD5_STEP(f, d, a, b, c, x[1], 12, 0xe8c7b756);
  VL_MD5_STEP(f, c, d, a, b, x[2], 17, 0x242070db);
  VL_MD5_STEP(f, b, c, d, a, x[3], 22, 0xc1bdceee);
  VL_MD5_STEP(f, a, b, c, d, x[4], 7, 0xf57c0faf);
  VL_MD5_STEP(f, d, a, b, c, x[5], 12, 0x4787c62a);
  VL_MD5_STEP(f, c, d, a, b, x[6], 17, 0xa8304613);
  VL_MD5_STEP(f, b, c, d, a, x[7], 22, 0xfd469501);
  VL_MD5_STEP(f, a, b, c, d, x[8], 7, 0x698098d8);
  VL_MD5_STEP(f, d, a, b, c, x[9], 12, 0x8b44f7af);
  VL_MD5_STEP(f, c, d, a, b, x[10], 17, 0xffff5bb1);
  VL_MD5_STEP(f, b, c, d, a, x[11], 22, 0x895cd7be);
  VL_MD5_STEP(f, a, b, c, d, x[12], 7, 0x6b901122);
  VL_MD5_STEP(f, d, a, b, c, x[13], 12, 0xfd987193);
  VL_MD5_STEP(f, c, d, a, b, x[14], 17, 0xa679438e);
  VL_MD5_STEP(f, b, c, d, a, x[15], 22, 0x49b40821);

  // Step n of this round, counted from 0, reads word (1 + 5n) mod 16: 1, 6, 11, 0 and so on.
  VL_MD5_STEP(g, a, b, c, d, x[1], 5, 0xf61e2562);
  VL_MD5_STEP(g, d, a, b, c, x[6], 9, 0xc040b340);
  VL_MD5_STEP(g, c, d, a, b, x[11], 14, 0x265e5a51);
  VL_MD5_STEP(g, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  VL_MD5_STEP(g, a, b, c, d, x[5], 5, 0xd62f105d);
  VL_MD5_STEP(g, d, a, b, c, x[10], 9, 0x02441453);
  VL_MD5_STEP(g, c, d, a, b, x[15], 14, 0xd8a1e681);
  VL_MD5_STEP(g, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  VL_MD5_STEP(g, a, b, c, d, x[9], 5, 0x21e1cde6);
  VL_MD5_STEP(g, d, a, b, c, x[14], 9, 0xc33707d6);
  VL_MD5_STEP(g, c, d, a, b, x[3], 14, 0xf4d50d87);
  VL_MD5_STEP(g, b, c, d, a, x[8], 20, 0x455a14ed);
  VL_MD5_STEP(g, a, b, c, d, x[13], 5, 0xa9e3e905);
  VL_MD5_STEP(g, d, a, b, c, x[2], 9, 0xfcefa3f8);
  VL_MD5_STEP(g, c, d, a, b, x[7], 14, 0x676f02d9);
  VL_MD5_STEP(g, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Here step n reads word (5 + 3n) mod 16: 5, 8, 11, 14, 1 and so on.
  VL_MD5_STEP(h, a, b, c, d, x[5], 4, 0xfffa3942);
  VL_MD5_STEP(h, d, a, b, c, x[8], 11, 0x8771f681);
  VL_MD5_STEP(h, c, d, a, b, x[11], 16, 0x6d9d6122);
  VL_MD5_STEP(h, b, c, d, a, x[14], 23, 0xfde5380c);
  VL_MD5_STEP(h, a, b, c, d, x[1], 4, 0xa4beea44);
  VL_MD5_STEP(h, d, a, b, c, x[4], 11, 0x4bdecfa9);
  VL_MD5_STEP(h, c, d, a, b, x[7], 16, 0xf6bb4b60);
  VL_MD5_STEP(h, b, c, d, a, x[10], 23, 0xbebfbc70);
  VL_MD5_STEP(h, a, b, c, d, x[13], 4, 0x289b7ec6);
  VL_MD5_STEP(h, d, a, b, c, x[0], 11, 0xeaa127fa);
  VL_MD5_STEP(h, c, d, a, b, x[3], 16, 0xd4ef3085);
  VL_MD5_STEP(h, b, c, d, a, x[6], 23, 0x04881d05);
  VL_MD5_STEP(h, a, b, c, d, x[9], 4, 0xd9d4d039);
  VL_MD5_STEP(h, d, a, b, c, x[12], 11, 0xe6db99e5);
  VL_MD5_STEP(h, c, d, a, b, x[15], 16, 0x1fa27cf8);
  VL_MD5_STEP(h, b, c, d, a, x[2], 23, 0xc4ac5665);

  // Here step n reads word 7n mod 16: 0, 7, 14, 5 and so on.
  VL_MD5_STEP(i, a, b, c, d, x[0], 6, 0xf4292244);
  VL_MD5_STEP(i, d, a, b, c, x[7], 10, 0x432aff97);
  VL_MD5_STEP(i, c, d, a, b, x[14], 15, 0xab9423a7);
  VL_MD5_STEP(i, b, c, d, a, x[5], 21, 0xfc93a039);
  VL_MD5_STEP(i, a, b, c, d, x[12], 6, 0x655b59c3);
  VL_MD5_STEP(i, d, a, b, c, x[3], 10, 0x8f0ccc92);
  VL_MD5_STEP(i, c, d, a, b, x[10], 15, 0xffeff47d);
  VL_MD5_STEP(i, b, c, d, a, x[1], 21, 0x85845dd1);
  VL_MD5_STEP(i, a, b, c, d, x[8], 6, 0x6fa87e4f);
  VL_MD5_STEP(i, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  VL_MD5_STEP(i, c, d, a, b, x[6], 15, 0xa3014314);
  VL_MD5_STEP(i, b, c, d, a, x[13], 21, 0x4e0811a1);
  VL_MD5_STEP(i, a, b, c, d, x[4], 6, 0xf7537e82);
  VL_MD5_STEP(i, d, a, b, c, x[11], 10, 0xbd3af235);
  VL_MD5_STEP(i, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  VL_MD5_STEP(i, b, c, d, a, x[9], 21, 0xeb86d391);

  // Adding to the earlier state instead of replacing it chains the blocks, so the digest depends
  // on every block and on their order.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef VL_MD5_STEP

}  // namespace

void vl_md5_start(vl_md5_context* context) {
  context->bit_count[0] = 0;
  context->bit_count[1] = 0;
  context->state[0] = 0x67452301u;
  context->state[1] = 0xefcdab89u;
  context->state[2] = 0x98badcfeu;
  context->state[3] = 0x10325476u;
}

// Only the state changes. The bit count and the buffer stay as they were, so a block passed in
// here is not part of the length that vl_md5_finish appends.
void vl_md5_transform(vl_md5_context* context, const uint8_t block[64]) { compress(context->state, block); }

void vl_md5_update(vl_md5_context* context, const void* bytes, uint32_t length) {
  if (length == 0) return;
  const auto* input = static_cast<const uint8_t*>(bytes);
  // Bits divided by 8, modulo 64, is the number of bytes waiting in the buffer.
  uint32_t used = (context->bit_count[0] >> 3) & 63;
  uint32_t low = context->bit_count[0] + (length << 3);
  // A sum smaller than the old low word means it wrapped, which carries 1 into the high word. The
  // three bits that length << 3 loses are added through length >> 29: for 0x20000000 bytes the low
  // word gains 0 and the high word 1.
  if (low < context->bit_count[0]) ++context->bit_count[1];
  context->bit_count[0] = low;
  context->bit_count[1] += length >> 29;

  uint32_t room = 64 - used;
  uint32_t done = 0;
  // With 10 bytes waiting and 130 arriving, room is 54: the first 54 bytes complete the buffer,
  // the next 64 are compressed straight from the input, and the last 12 are kept for the next
  // call.
  if (length >= room) {
    std::memcpy(context->buffer + used, input, room);
    compress(context->state, context->buffer);
    for (done = room; done + 63 < length; done += 64) compress(context->state, input + done);
    used = 0;
  }
  std::memcpy(context->buffer + used, input + done, length - done);
}

void vl_md5_finish(vl_md5_context* context, uint8_t digest[16]) {
  static const uint8_t padding[64] = {0x80};
  uint8_t bits[8];
  // The length is saved before padding, because the updates below count the padding bytes too.
  store_le32(bits, context->bit_count[0]);
  store_le32(bits + 4, context->bit_count[1]);
  uint32_t used = (context->bit_count[0] >> 3) & 63;
  // Padding runs up to byte 56 of a block, which leaves 8 bytes for the length. With 3 bytes used
  // it adds 53; with 60 used there is no room left, so it adds 60 and ends at byte 56 of the next
  // block. The result is between 1 and 64, so the 0x80 marker is written in every case and the
  // padding array is long enough.
  uint32_t pad_length = used < 56 ? 56 - used : 120 - used;
  vl_md5_update(context, padding, pad_length);
  vl_md5_update(context, bits, 8);
  for (int n = 0; n < 4; ++n) store_le32(digest + 4 * n, context->state[n]);
}

void vl_md5_generate(const void* bytes, uint32_t length, uint8_t digest[16]) {
  vl_md5_context context;
  vl_md5_start(&context);
  vl_md5_update(&context, bytes, length);
  vl_md5_finish(&context, digest);
}

bool vl_md5_hex(vl_bytestring& out, const vl_bytestring& string) {
  static const char digits[] = "0123456789abcdef";
  uint8_t digest[16];
  // The digest is finished before out is touched, so out and string may be the same object.
  vl_md5_generate(string.bytes(), static_cast<uint32_t>(string.get_length()), digest);
  char* text = out.get_buffer(32);
  if (!text) {
    out.release();
    return false;
  }
  for (int n = 0; n < 16; ++n) {
    // The high half of each byte comes first, so a byte 0x3f is written as "3f".
    text[2 * n] = digits[digest[n] >> 4];
    text[2 * n + 1] = digits[digest[n] & 15];
  }
  return out.release_buffer(32);
}
