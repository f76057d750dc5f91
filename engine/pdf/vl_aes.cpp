/*
 * Encrypts and decrypts 16-byte AES blocks, alone or chained as CBC, through either portable
 * lookup tables or the processor's AES instructions. Key setup fills both key schedules, clears
 * the chaining value and stores a pair of block functions in the context; later calls follow those
 * pointers. The two paths keep round keys in different byte orders, so the schedules and the
 * function pointers must change together. A context therefore needs its key first, then its IV,
 * then data. The CBC calls turn the chaining words into bytes, run over the whole blocks and write
 * the last ciphertext block back for the next call.
 */
#include "engine/pdf/vl_aes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VL_AES_X86 1
#endif

namespace {

// ---- Tables, computed at compile time ------------------------------------------

constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Multiplies in the AES byte field by shift and add: a is doubled for each bit of b and added in
// with XOR where the bit is set. For 0x63 times 3, r becomes 0x63, a becomes 0xC6, and r ends as
// 0xA5.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

struct aes_tables {
  uint8_t sbox[256];
  uint8_t inv_sbox[256];
  // te[k] and td[k] hold the k = 0 table rotated right by k bytes, one for each byte position in a
  // column, so a round needs only lookups and XORs.
  uint32_t te[4][256];
  uint32_t td[4][256];
  uint32_t rcon[16];
};

// n counts bits, not bytes. Zero is handled apart because a shift of a 32-bit value by 32 is
// undefined, which would also be rejected in a constant expression.
constexpr uint32_t rotr8(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

constexpr aes_tables make_tables() {
  aes_tables t{};
  // Inverses through the powers of the generator 3.
  uint8_t exp_table[256] = {};
  uint8_t log_table[256] = {};
  uint8_t p = 1;
  // Multiplying by 3 is p ^ xtime(p), and its powers reach each of the 255 nonzero bytes once.
  // Stopping at 254 keeps log_table[1] at 0; one more pass would overwrite it with 255.
  for (int i = 0; i < 255; ++i) {
    exp_table[i] = p;
    log_table[p] = uint8_t(i);
    p = uint8_t(p ^ xtime(p));
  }
  for (int x = 0; x < 256; ++x) {
    // Zero has no inverse and maps to itself. The modulo matters for x = 1: its log is 0, and
    // index 255 would read an entry that was never filled, whereas index 0 gives the right
    // inverse, 1.
    uint8_t inverse = x == 0 ? 0 : exp_table[(255 - log_table[x]) % 255];
    uint8_t s = inverse;
    uint8_t r = inverse;
    // XORs the inverse with its four left rotations, the bit-matrix step of the S-box. For x = 1
    // this gives 0x1F, and 0x1F ^ 0x63 = 0x7C.
    for (int i = 0; i < 4; ++i) {
      r = uint8_t((r << 1) | (r >> 7));
      s ^= r;
    }
    s ^= 0x63;
    t.sbox[x] = s;
    t.inv_sbox[s] = uint8_t(x);
  }
  // A second pass is needed because inv_sbox is filled in S-box output order and is complete only
  // after the first loop has ended.
  for (int x = 0; x < 256; ++x) {
    uint8_t s = t.sbox[x];
    // Packs SubBytes and one MixColumns column (2, 1, 1, 3) into a word, top byte first. For x = 0
    // the S-box gives 0x63 and the entry is 0xC66363A5.
    uint32_t e = (uint32_t(gf_mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | gf_mul(s, 3);
    uint8_t i = t.inv_sbox[x];
    uint32_t d = (uint32_t(gf_mul(i, 14)) << 24) | (uint32_t(gf_mul(i, 9)) << 16) |
                 (uint32_t(gf_mul(i, 13)) << 8) | gf_mul(i, 11);
    for (int k = 0; k < 4; ++k) {
      t.te[k][x] = rotr8(e, 8 * k);
      t.td[k][x] = rotr8(d, 8 * k);
    }
  }
  uint8_t rc = 1;
  // Entry 0 stays zero and is not read, since key expansion starts at i / nk = 1. Doubling wraps
  // in the field: entry 8 is 0x80 and entry 9 is 0x1B, each in the top byte.
  for (int i = 1; i < 16; ++i) {
    t.rcon[i] = uint32_t(rc) << 24;
    rc = xtime(rc);
  }
  return t;
}

constexpr aes_tables T = make_tables();

inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t sub_word(uint32_t w) {
  return (uint32_t(T.sbox[w >> 24]) << 24) | (uint32_t(T.sbox[(w >> 16) & 255]) << 16) |
         (uint32_t(T.sbox[(w >> 8) & 255]) << 8) | T.sbox[w & 255];
}

// Applies InvMixColumns alone. The td tables begin with the inverse S-box, so indexing them
// through sbox cancels that substitution and leaves only the column multiplication.
inline uint32_t inv_mix_column(uint32_t w) {
  return T.td[0][T.sbox[w >> 24]] ^ T.td[1][T.sbox[(w >> 16) & 255]] ^ T.td[2][T.sbox[(w >> 8) & 255]] ^
         T.td[3][T.sbox[w & 255]];
}

// ---- Portable block functions -------------------------------------------------------

void table_encrypt_block(const vl_aes_context* context, uint8_t block[16]) {
  const uint32_t* rk = context->encrypt_keys;
  uint32_t s0 = load_be32(block) ^ rk[0];
  uint32_t s1 = load_be32(block + 4) ^ rk[1];
  uint32_t s2 = load_be32(block + 8) ^ rk[2];
  uint32_t s3 = load_be32(block + 12) ^ rk[3];
  for (int round = 1; round < context->rounds; ++round) {
    // Each new word takes its four bytes from four different state words, which performs
    // ShiftRows. The t variables are required because all four old words are still being read
    // until t3 is done.
    rk += 4;
    uint32_t t0 = T.te[0][s0 >> 24] ^ T.te[1][(s1 >> 16) & 255] ^ T.te[2][(s2 >> 8) & 255] ^ T.te[3][s3 & 255] ^ rk[0];
    uint32_t t1 = T.te[0][s1 >> 24] ^ T.te[1][(s2 >> 16) & 255] ^ T.te[2][(s3 >> 8) & 255] ^ T.te[3][s0 & 255] ^ rk[1];
    uint32_t t2 = T.te[0][s2 >> 24] ^ T.te[1][(s3 >> 16) & 255] ^ T.te[2][(s0 >> 8) & 255] ^ T.te[3][s1 & 255] ^ rk[2];
    uint32_t t3 = T.te[0][s3 >> 24] ^ T.te[1][(s0 >> 16) & 255] ^ T.te[2][(s1 >> 8) & 255] ^ T.te[3][s2 & 255] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The final round has no MixColumns, so it uses the plain S-box and assembles the bytes itself.
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return ((uint32_t(T.sbox[a >> 24]) << 24) | (uint32_t(T.sbox[(b >> 16) & 255]) << 16) |
            (uint32_t(T.sbox[(c >> 8) & 255]) << 8) | T.sbox[d & 255]) ^
           k;
  };
  store_be32(block, last(s0, s1, s2, s3, rk[0]));
  store_be32(block + 4, last(s1, s2, s3, s0, rk[1]));
  store_be32(block + 8, last(s2, s3, s0, s1, rk[2]));
  store_be32(block + 12, last(s3, s0, s1, s2, rk[3]));
}

void table_decrypt_block(const vl_aes_context* context, uint8_t block[16]) {
  // These keys are already in the order decryption uses them, so rk moves forward here just as it
  // does for encryption.
  const uint32_t* rk = context->decrypt_keys;
  uint32_t s0 = load_be32(block) ^ rk[0];
  uint32_t s1 = load_be32(block + 4) ^ rk[1];
  uint32_t s2 = load_be32(block + 8) ^ rk[2];
  uint32_t s3 = load_be32(block + 12) ^ rk[3];
  for (int round = 1; round < context->rounds; ++round) {
    rk += 4;
    // The source words run backwards (s0, s3, s2, s1) compared with encryption, which undoes
    // ShiftRows.
    uint32_t t0 = T.td[0][s0 >> 24] ^ T.td[1][(s3 >> 16) & 255] ^ T.td[2][(s2 >> 8) & 255] ^ T.td[3][s1 & 255] ^ rk[0];
    uint32_t t1 = T.td[0][s1 >> 24] ^ T.td[1][(s0 >> 16) & 255] ^ T.td[2][(s3 >> 8) & 255] ^ T.td[3][s2 & 255] ^ rk[1];
    uint32_t t2 = T.td[0][s2 >> 24] ^ T.td[1][(s1 >> 16) & 255] ^ T.td[2][(s0 >> 8) & 255] ^ T.td[3][s3 & 255] ^ rk[2];
    uint32_t t3 = T.td[0][s3 >> 24] ^ T.td[1][(s2 >> 16) & 255] ^ T.td[2][(s1 >> 8) & 255] ^ T.td[3][s0 & 255] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return ((uint32_t(T.inv_sbox[a >> 24]) << 24) | (uint32_t(T.inv_sbox[(b >> 16) & 255]) << 16) |
            (uint32_t(T.inv_sbox[(c >> 8) & 255]) << 8) | T.inv_sbox[d & 255]) ^
           k;
  };
  store_be32(block, last(s0, s3, s2, s1, rk[0]));
  store_be32(block + 4, last(s1, s0, s3, s2, rk[1]));
  store_be32(block + 8, last(s2, s1, s0, s3, rk[2]));
  store_be32(block + 12, last(s3, s2, s1, s0, rk[3]));
}

// ---- AES instructions ---------------------------------------------------------------
// With the hardware path the key setup stores the round keys in byte order
// (each word byte-swapped), which is what the instructions load.

#ifdef VL_AES_X86
bool cpu_has_aes() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Needs CPUID leaf 1 to exist, with ECX bit 25 for the AES instructions and EDX bit 26 for
    // SSE2. The static local keeps the answer, so CPUID is queried once.
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 25)) && (d & (1u << 26));
  }();
  return has;
}

__attribute__((target("aes,sse2"))) inline __m128i key_at(const uint32_t* keys, int round) {
  // The load is unaligned because a uint32_t array promises only 4-byte alignment. Each round key
  // spans four words.
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 4 * round));
}

__attribute__((target("aes,sse2"))) inline __m128i ni_encrypt(const vl_aes_context* c, __m128i x) {
  x = _mm_xor_si128(x, key_at(c->encrypt_keys, 0));
  // One aesenc performs a whole middle round including the key XOR; the last round needs
  // aesenclast, which leaves out MixColumns. With 10 rounds, keys 1 to 9 are used here and key 10
  // below.
  for (int r = 1; r < c->rounds; ++r) x = _mm_aesenc_si128(x, key_at(c->encrypt_keys, r));
  return _mm_aesenclast_si128(x, key_at(c->encrypt_keys, c->rounds));
}

__attribute__((target("aes,sse2"))) void ni_encrypt_block(const vl_aes_context* c, uint8_t block[16]) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), ni_encrypt(c, x));
}

__attribute__((target("aes,sse2"))) void ni_decrypt_block(const vl_aes_context* c, uint8_t block[16]) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  x = _mm_xor_si128(x, key_at(c->decrypt_keys, 0));
  for (int r = 1; r < c->rounds; ++r) x = _mm_aesdec_si128(x, key_at(c->decrypt_keys, r));
  x = _mm_aesdeclast_si128(x, key_at(c->decrypt_keys, c->rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), x);
}

__attribute__((target("aes,sse2"))) void ni_cbc_encrypt(uint8_t* dst, const uint8_t* src, size_t blocks,
                                                        uint8_t chain[16], const vl_aes_context* c) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  // Encryption cannot be interleaved like decryption, because each block is XORed with the
  // ciphertext just produced. The plaintext is loaded before the store, so dst may equal src.
  for (size_t i = 0; i < blocks; ++i) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i));
    v = ni_encrypt(c, _mm_xor_si128(p, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), v);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), v);
}

// CBC decryption has no dependency between blocks: four run interleaved.
__attribute__((target("aes,sse2"))) void ni_cbc_decrypt(uint8_t* dst, const uint8_t* src, size_t blocks,
                                                        uint8_t chain[16], const vl_aes_context* c) {
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  const int rounds = c->rounds;
  const __m128i k0 = key_at(c->decrypt_keys, 0);
  const __m128i klast = key_at(c->decrypt_keys, rounds);
  size_t i = 0;
  for (; i + 4 <= blocks; i += 4) {
    const auto* in = reinterpret_cast<const __m128i*>(src + 16 * i);
    // All four ciphertext blocks are loaded before anything is stored. They serve again as XOR
    // values below, and with dst equal to src the stores would have overwritten them.
    __m128i c0 = _mm_loadu_si128(in), c1 = _mm_loadu_si128(in + 1);
    __m128i c2 = _mm_loadu_si128(in + 2), c3 = _mm_loadu_si128(in + 3);
    __m128i x0 = _mm_xor_si128(c0, k0), x1 = _mm_xor_si128(c1, k0);
    __m128i x2 = _mm_xor_si128(c2, k0), x3 = _mm_xor_si128(c3, k0);
    for (int r = 1; r < rounds; ++r) {
      __m128i k = key_at(c->decrypt_keys, r);
      x0 = _mm_aesdec_si128(x0, k);
      x1 = _mm_aesdec_si128(x1, k);
      x2 = _mm_aesdec_si128(x2, k);
      x3 = _mm_aesdec_si128(x3, k);
    }
    x0 = _mm_xor_si128(_mm_aesdeclast_si128(x0, klast), prev);
    x1 = _mm_xor_si128(_mm_aesdeclast_si128(x1, klast), c0);
    x2 = _mm_xor_si128(_mm_aesdeclast_si128(x2, klast), c1);
    x3 = _mm_xor_si128(_mm_aesdeclast_si128(x3, klast), c2);
    auto* out = reinterpret_cast<__m128i*>(dst + 16 * i);
    _mm_storeu_si128(out, x0);
    _mm_storeu_si128(out + 1, x1);
    _mm_storeu_si128(out + 2, x2);
    _mm_storeu_si128(out + 3, x3);
    prev = c3;
  }
  // Finishes the zero to three blocks left by the groups of four; ten blocks make two groups and
  // two passes here. prev already holds the last ciphertext of the preceding group.
  for (; i < blocks; ++i) {
    __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i));
    __m128i x = _mm_xor_si128(cb, k0);
    for (int r = 1; r < rounds; ++r) x = _mm_aesdec_si128(x, key_at(c->decrypt_keys, r));
    x = _mm_xor_si128(_mm_aesdeclast_si128(x, klast), prev);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), x);
    prev = cb;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
}
#endif

// Read only during key setup. A context that already has its key keeps the path it was given when
// this changes.
bool g_aes_hardware_allowed = true;

bool uses_hardware(const vl_aes_context* context) {
#ifdef VL_AES_X86
  // Asks the context rather than the flag or the CPU, because the stored function pointer tells
  // which byte order its round keys are in.
  return context->encrypt_block_fn == &ni_encrypt_block;
#else
  (void)context;
  return false;
#endif
}

void chain_to_bytes(const vl_aes_context* context, uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) store_be32(out + 4 * i, context->chain[i]);
}

void chain_from_bytes(vl_aes_context* context, const uint8_t in[16]) {
  for (int i = 0; i < 4; ++i) context->chain[i] = load_be32(in + 4 * i);
}

}  // namespace

bool vl_aes_allow_hardware(bool allow) {
  bool previous = g_aes_hardware_allowed;
  g_aes_hardware_allowed = allow;
  return previous;
}

void vl_aes_set_key(vl_aes_context* context, const uint8_t* key, uint32_t key_length) {
  uint8_t padded[32] = {};
  if (key_length > 32) key_length = 32;
  if (key && key_length) std::memcpy(padded, key, key_length);
  // Counts whole key words, from 4 to 8. Lengths between the standard sizes round down: 17 bytes
  // give 4 words and 10 rounds, 20 bytes give 5 words and 11 rounds.
  int nk = key_length < 16 ? 4 : int(key_length / 4);
  int rounds = nk + 6;
  // One round key of four words per round plus the initial one: 44 words for 10 rounds and 60 for
  // 14, within the 120 the context holds.
  int total = 4 * (rounds + 1);
  uint32_t* w = context->encrypt_keys;
  for (int i = 0; i < nk; ++i) w[i] = load_be32(padded + 4 * i);
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      // The first word of each nk group is rotated left one byte, substituted and mixed with a
      // round constant. With nk = 4 the last use is i = 40, which reads rcon[10].
      temp = sub_word((temp << 8) | (temp >> 24)) ^ T.rcon[i / nk];
    } else if (nk > 6 && i % nk == 4) {
      temp = sub_word(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  uint32_t* d = context->decrypt_keys;
  for (int r = 0; r <= rounds; ++r) {
    for (int j = 0; j < 4; ++j) {
      // Reverses the order of the round keys. With 10 rounds, d[0..3] is w[40..43], d[4..7] is
      // w[36..39] after InvMixColumns, and d[40..43] is w[0..3]. The outer two stay untransformed
      // because the equivalent inverse cipher has no column step next to them.
      uint32_t k = w[4 * (rounds - r) + j];
      d[4 * r + j] = (r == 0 || r == rounds) ? k : inv_mix_column(k);
    }
  }
  context->rounds = rounds;
  context->block_words = 4;
  // Clearing the chain here means vl_aes_set_iv has to be called after key setup, not before it.
  std::memset(context->chain, 0, sizeof(context->chain));
  context->encrypt_block_fn = &table_encrypt_block;
  context->decrypt_block_fn = &table_decrypt_block;
#ifdef VL_AES_X86
  if (g_aes_hardware_allowed && cpu_has_aes()) {
    // Swapping must wait until both schedules are complete, since sub_word and inv_mix_column work
    // on big-endian word values. The word 0x00010203 then lies in memory as 00 01 02 03, as the
    // instructions expect.
    for (int i = 0; i < total; ++i) {
      w[i] = __builtin_bswap32(w[i]);
      d[i] = __builtin_bswap32(d[i]);
    }
    context->encrypt_block_fn = &ni_encrypt_block;
    context->decrypt_block_fn = &ni_decrypt_block;
  }
#endif
  std::memset(padded, 0, sizeof(padded));
}

void vl_aes_set_iv(vl_aes_context* context, const uint8_t iv[16]) { chain_from_bytes(context, iv); }

// The call goes through the context's pointer, so vl_aes_set_key must have run on it.
void vl_aes_encrypt_block(const vl_aes_context* context, uint8_t block[16]) { context->encrypt_block_fn(context, block); }

void vl_aes_decrypt_block(const vl_aes_context* context, uint8_t block[16]) { context->decrypt_block_fn(context, block); }

void vl_aes_cbc_encrypt(uint8_t* destination, const uint8_t* source, size_t length, vl_aes_context* context) {
  // Rounds down to whole blocks: 40 bytes give two, and the last 8 are neither read nor written.
  // Below 16 bytes the chain stays as it was.
  size_t blocks = length / 16;
  if (blocks == 0) return;
  uint8_t chain[16];
  chain_to_bytes(context, chain);
#ifdef VL_AES_X86
  if (uses_hardware(context)) {
    ni_cbc_encrypt(destination, source, blocks, chain, context);
    chain_from_bytes(context, chain);
    return;
  }
#endif
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t block[16];
    // The XOR result goes into a local block, so source is read in full before destination is
    // written, which allows both to be the same buffer.
    for (int i = 0; i < 16; ++i) block[i] = uint8_t(source[16 * b + size_t(i)] ^ chain[i]);
    context->encrypt_block_fn(context, block);
    std::memcpy(chain, block, 16);
    std::memcpy(destination + 16 * b, block, 16);
  }
  chain_from_bytes(context, chain);
}

void vl_aes_cbc_decrypt(uint8_t* destination, const uint8_t* source, size_t length, vl_aes_context* context) {
  size_t blocks = length / 16;
  if (blocks == 0) return;
  uint8_t chain[16];
  chain_to_bytes(context, chain);
#ifdef VL_AES_X86
  if (uses_hardware(context)) {
    ni_cbc_decrypt(destination, source, blocks, chain, context);
    chain_from_bytes(context, chain);
    return;
  }
#endif
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t cipher[16];
    uint8_t block[16];
    // Keeps the ciphertext aside: it becomes the next chaining value, and writing destination may
    // overwrite it in source.
    std::memcpy(cipher, source + 16 * b, 16);
    std::memcpy(block, cipher, 16);
    context->decrypt_block_fn(context, block);
    for (int i = 0; i < 16; ++i) destination[16 * b + size_t(i)] = uint8_t(block[i] ^ chain[i]);
    std::memcpy(chain, cipher, 16);
  }
  chain_from_bytes(context, chain);
}
