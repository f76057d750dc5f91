/*
 * Computes SHA-1 and SHA-256 digests of messages that arrive in pieces of any size. Each update
 * adds to a 64-bit byte count, completes a waiting partial block, compresses whole blocks straight
 * from the input and buffers the rest. Finish feeds padding and the bit length through the same
 * update, then writes the state out big-endian. SHA-256 compression goes to the processor's SHA
 * instructions or to portable code, and both take and leave the state as the same eight words.
 * SHA-1 has only the portable form.
 */
#include "engine/pdf/vl_sha.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VL_SHA_X86 1
#endif

namespace {

// Both rotations need n from 1 to 31; zero would shift by 32 bits, which is undefined.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Shared by both SHA-256 paths. The hardware path loads four consecutive entries at a time, so the
// order and the tight packing matter to it too.
constexpr uint32_t k_sha256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void sha256_portable_blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    // Expands the 16 message words to 64, each from words 2, 7, 15 and 16 places back. Additions
    // wrap modulo 2^32 as the algorithm requires, which unsigned arithmetic guarantees.
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      uint32_t ch = (e & f) ^ (~e & g);
      uint32_t t1 = h + s1 + ch + k_sha256[i] + w[i];
      uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      uint32_t t2 = s0 + maj;
      // The variables shift from h down to a so that each is copied before it is overwritten; t1
      // and t2 are computed first because they need the old values.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adds the result to the state that entered the block, so each block depends on all the blocks
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef VL_SHA_X86
// The SHA extensions keep the state as ABEF / CDGH lanes; four rounds per
// message vector, two per sha256rnds2.
__attribute__((target("sha,sse4.1,ssse3"))) void sha256_ni_blocks(uint32_t state[8], const uint8_t* data,
                                                                   size_t blocks) {
  // Reverses the bytes within each 32-bit lane, turning big-endian message words into native ones.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // Rearranges the words for sha256rnds2. From low lane to high, tmp becomes b a d c and state1
  // becomes h g f e; the two steps below combine them into f e b a (ABEF) and h g d c (CDGH).
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  state1 = _mm_shuffle_epi32(state1, 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_save = state0;
    const __m128i cdgh_save = state1;
    __m128i msg[4];
    // Each pass covers four rounds, so 16 passes make 64. msg is a ring of the last four vectors,
    // and slot i & 3 holds the oldest, which the new one replaces.
    for (int i = 0; i < 16; ++i) {
      __m128i w;
      if (i < 4) {
        w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
      } else {
        // Builds four schedule words at once: msg1 combines the words 16 and 15 back, the alignr
        // picks those 7 back across two vectors, and msg2 adds the part from 2 back. At i = 4,
        // that reads slots 0 and 1, then 3 and 2, then 3.
        __m128i m1 = _mm_sha256msg1_epu32(msg[i & 3], msg[(i + 1) & 3]);
        m1 = _mm_add_epi32(m1, _mm_alignr_epi8(msg[(i + 3) & 3], msg[(i + 2) & 3], 4));
        w = _mm_sha256msg2_epu32(m1, msg[(i + 3) & 3]);
      }
      msg[i & 3] = w;
      __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k_sha256[4 * i]));
      __m128i wk = _mm_add_epi32(w, k);
      // Two rounds turn the old CDGH register into the new ABEF, while the old ABEF serves as the
      // new CDGH. The second call swaps the roles back, so after four rounds both names fit again.
      // The shuffle between them moves the upper two round inputs into the low half, where the
      // instruction reads them.
      state1 = _mm_sha256rnds2_epu32(state1, state0, wk);
      wk = _mm_shuffle_epi32(wk, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, wk);
    }
    state0 = _mm_add_epi32(state0, abef_save);
    state1 = _mm_add_epi32(state1, cdgh_save);
  }

  // Undoes the packing: tmp becomes a b e f and state1 becomes g h c d, from which the blend takes
  // a b c d and the alignr e f g h.
  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool cpu_has_sha() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 1 is checked as well as the SHA bit because the hardware routine also uses SSSE3 byte
    // shuffles and the SSE4.1 blend.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19)) || !(c & (1u << 9))) return false;  // SSE4.1, SSSE3
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;  // SHA extensions
  }();
  return has;
}
#endif

bool g_sha_hardware_allowed = true;

// Chooses the path on each call. A switch between two updates of one message does no harm to the
// digest, since neither path leaves anything of its own in the state.
void sha256_blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
#ifdef VL_SHA_X86
  if (g_sha_hardware_allowed && cpu_has_sha()) {
    sha256_ni_blocks(state, data, blocks);
    return;
  }
#endif
  sha256_portable_blocks(state, data, blocks);
}

void add_length(uint32_t& low, uint32_t& high, size_t length) {
  // Joins the halves so the carry is not lost: low 0xFFFFFFFF and high 0 plus one byte give low 0
  // and high 1.
  uint64_t total = (uint64_t(high) << 32 | low) + uint64_t(length);
  low = uint32_t(total);
  high = uint32_t(total >> 32);
}

}  // namespace

bool vl_sha256_allow_hardware(bool allow) {
  bool previous = g_sha_hardware_allowed;
  g_sha_hardware_allowed = allow;
  return previous;
}

// ---- SHA-1 -------------------------------------------------------------------

void vl_sha1_init(vl_sha1_context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xEFCDAB89;
  context->state[2] = 0x98BADCFE;
  context->state[3] = 0x10325476;
  context->state[4] = 0xC3D2E1F0;
  // buffer needs no clearing, because with buffered at zero its bytes are not read before being
  // written.
  context->buffered = 0;
  context->length_high = 0;
  context->length_low = 0;
}

// Changes only the chaining words. A caller using it directly gets no change to the length counts
// or the buffer.
void vl_sha1_transform(vl_sha1_context* context, const uint32_t words[16]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = words[i];
  // The one-bit rotation is what distinguishes this schedule from a plain XOR of earlier words.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = context->state[0], b = context->state[1], c = context->state[2];
  uint32_t d = context->state[3], e = context->state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  context->state[0] += a;
  context->state[1] += b;
  context->state[2] += c;
  context->state[3] += d;
  context->state[4] += e;
}

namespace {
void sha1_block(vl_sha1_context* context, const uint8_t* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = load_be32(block + 4 * i);
  vl_sha1_transform(context, words);
}
}  // namespace

void vl_sha1_update(vl_sha1_context* context, const void* data, size_t length) {
  if (!context || !data || length == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  add_length(context->length_low, context->length_high, length);
  // With 60 bytes waiting and 70 arriving, 4 complete the buffered block, 64 are compressed from
  // the input and 2 are kept. If the block is still short, the call returns with the bytes stored.
  if (context->buffered > 0) {
    size_t take = 64 - size_t(context->buffered);
    if (take > length) take = length;
    std::memcpy(context->buffer + context->buffered, p, take);
    context->buffered += int32_t(take);
    p += take;
    length -= take;
    if (context->buffered < 64) return;
    sha1_block(context, context->buffer);
    context->buffered = 0;
  }
  for (; length >= 64; length -= 64, p += 64) sha1_block(context, p);
  if (length > 0) {
    std::memcpy(context->buffer, p, length);
    context->buffered = int32_t(length);
  }
}

void vl_sha1_finish(vl_sha1_context* context, uint8_t digest[20]) {
  // The bit count is taken before padding, because the updates below advance the length fields.
  uint64_t bits = (uint64_t(context->length_high) << 32 | context->length_low) * 8;
  uint8_t pad[72] = {0x80};
  size_t used = size_t(context->buffered);
  // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes used, 53 are added and one
  // block suffices; with 60 used there is no room, so 60 are added and the padding runs into a
  // second block. At least one byte is added, so the 0x80 marker is always present.
  size_t pad_length = (used < 56) ? 56 - used : 120 - used;
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = uint8_t(bits >> (56 - 8 * i));
  // The counts must not include the padding: restore them after updating.
  uint32_t low = context->length_low, high = context->length_high;
  vl_sha1_update(context, pad, pad_length);
  vl_sha1_update(context, tail, 8);
  context->length_low = low;
  context->length_high = high;
  for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, context->state[i]);
}

// Null data or zero length makes the update return at once, so the digest is that of the empty
// message.
void vl_sha1_digest(const void* data, size_t length, uint8_t digest[20]) {
  vl_sha1_context context;
  vl_sha1_init(&context);
  vl_sha1_update(&context, data, length);
  vl_sha1_finish(&context, digest);
}

// ---- SHA-256 -----------------------------------------------------------------

void vl_sha256_init(vl_sha256_context* context) {
  static constexpr uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  context->length_low = 0;
  context->length_high = 0;
  std::memcpy(context->state, initial, sizeof(initial));
}

// Runs the compression alone; the length counts and the buffer are left to the caller.
void vl_sha256_transform(vl_sha256_context* context, const uint8_t block[64]) {
  sha256_blocks(context->state, block, 1);
}

void vl_sha256_update(vl_sha256_context* context, const void* data, size_t length) {
  if (!context || !data || length == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  // The buffered count follows from the message length.
  size_t used = context->length_low & 63;
  // used has to be read before this line, since the buffered count is derived from the length
  // being advanced here.
  add_length(context->length_low, context->length_high, length);
  if (used > 0) {
    size_t take = 64 - used;
    if (take > length) take = length;
    std::memcpy(context->buffer + used, p, take);
    p += take;
    length -= take;
    if (used + take < 64) return;
    sha256_blocks(context->state, context->buffer, 1);
  }
  if (length >= 64) {
    // Passes all whole blocks in one call, so the hardware path packs and unpacks the state once
    // for the run. For 200 bytes that is 3 blocks, with 8 bytes left to buffer.
    sha256_blocks(context->state, p, length / 64);
    p += length & ~size_t(63);
    length &= 63;
  }
  if (length > 0) std::memcpy(context->buffer, p, length);
}

void vl_sha256_finish(vl_sha256_context* context, uint8_t digest[32]) {
  uint32_t low = context->length_low, high = context->length_high;
  uint64_t bits = (uint64_t(high) << 32 | low) * 8;
  size_t used = low & 63;
  uint8_t pad[72] = {0x80};
  size_t pad_length = (used < 56) ? 56 - used : 120 - used;
  // Puts the length right after the padding, so a single update finishes the message. The longest
  // case, 56 bytes used, takes 64 + 8 = 72 bytes, exactly the size of pad.
  for (int i = 0; i < 8; ++i) pad[pad_length + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
  vl_sha256_update(context, pad, pad_length + 8);
  // Only the counts are restored; the state stays at its final value and the buffer has been
  // consumed. Initialise the context again before hashing another message.
  context->length_low = low;
  context->length_high = high;
  for (int i = 0; i < 8; ++i) store_be32(digest + 4 * i, context->state[i]);
}

void vl_sha256_digest(const void* data, size_t length, uint8_t digest[32]) {
  vl_sha256_context context;
  vl_sha256_init(&context);
  vl_sha256_update(&context, data, length);
  vl_sha256_finish(&context, digest);
}
