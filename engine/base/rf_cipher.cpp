/*
 * Implements RC4 directly, runs DES and triple DES through OpenSSL, and builds the string cipher
 * from MD5, RC4, hex and Base64. The DES calls meet in des_run, which turns the mode number into a
 * cipher, shapes the key, and feeds whole blocks before a zero-filled tail. The string calls hash
 * the current prefix with the key and use the digest both as the text's head and as the RC4 key.
 * The chaining vector and the prefix are process-wide atomics, so both sides of an exchange must
 * run with the same settings.
 */
#include "engine/base/rf_cipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <atomic>
#include <bit>
#include <climits>
#include <cstring>

#include "engine/base/rf_codec.h"

// ---- RC4 ----------------------------------------------------------------------

bool RF_Rc4Init(RF_Rc4State* state, const void* key, size_t key_length) {
  // The table starts as the identity and is only ever swapped afterwards, so it stays a
  // permutation of 0..255.
  for (uint32_t k = 0; k < 256; ++k) state->s[k] = k;
  state->j = 0;
  if (key_length == 0) {
    // Nothing to mix: k mod 0 has no key byte to read.
    state->i = -1;
    return false;
  }
  const auto* key_bytes = static_cast<const uint8_t*>(key);
  uint32_t j = 0;
  size_t key_index = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    const uint32_t sk = state->s[k];
    // With the key bytes 01 02, k = 0 gives j = 1 and swaps entries 0 and 1; k = 1 then reads 0,
    // gives j = 0 + 2 + 1 = 3 and swaps entries 1 and 3.
    j = (j + sk + key_bytes[key_index]) & 0xFF;
    state->s[k] = state->s[j];
    state->s[j] = sk;
    // Short keys repeat from their start; of a key longer than 256 bytes only the first 256 take
    // part.
    if (++key_index == key_length) key_index = 0;
  }
  state->i = 0;
  return true;
}

void vl_rc4_process(RF_Rc4State* state, void* data, size_t length) {
  if (state->i < 0) return;
  auto* p = static_cast<uint8_t*>(data);
  uint32_t* s = state->s;
  // Every lookup masks its index, so a damaged state stays inside the table.
  // j is kept unmasked and wraps modulo 2^32, a multiple of 256, so its chain
  // from byte to byte is a single addition.
  uint32_t i = static_cast<uint32_t>(state->i) & 0xFF;
  uint32_t j = static_cast<uint32_t>(state->j);
  auto step = [&](uint32_t* si_slot) -> uint64_t {
    // Both entries are read before either is written, because the output index needs the two old
    // values. If both slots are the same entry, the writes store the same value. The 64-bit result
    // allows shifts up to 56 in the word path.
    const uint32_t si = *si_slot;
    j += si;
    const uint32_t sj = s[j & 0xFF];
    *si_slot = sj;
    s[j & 0xFF] = si;
    return s[(si + sj) & 0xFF] & 0xFF;
  };
  size_t k = 0;
  while (k + 8 <= length) {
    // Entries i + 1 to i + 8 must exist: i = 247 still ends at entry 255, while 248 would reach
    // 256. From 248, eight single steps bring i back to 0 and the word path resumes.
    if (i > 247) {
      // The next eight entries wrap around the table: one byte at a time.
      i = (i + 1) & 0xFF;
      p[k++] ^= static_cast<uint8_t>(step(s + i));
      continue;
    }
    // Eight keystream bytes from consecutive entries gathered into one word,
    // then one XOR per word.
    uint32_t* row = s + i;
    // Each step changes j and the table for the next one, so these stay separate statements in
    // this order. The first keystream byte lands in the lowest eight bits.
    uint64_t stream = step(row + 1);
    stream |= step(row + 2) << 8;
    stream |= step(row + 3) << 16;
    stream |= step(row + 4) << 24;
    stream |= step(row + 5) << 32;
    stream |= step(row + 6) << 40;
    stream |= step(row + 7) << 48;
    stream |= step(row + 8) << 56;
    i += 8;
    uint64_t word;
    // The copy through memcpy allows data at any alignment. On a big-endian machine the stream is
    // swapped so that its first byte still meets the first data byte.
    std::memcpy(&word, p + k, 8);
    if constexpr (std::endian::native == std::endian::big) stream = __builtin_bswap64(stream);
    word ^= stream;
    std::memcpy(p + k, &word, 8);
    k += 8;
  }
  for (; k < length; ++k) {
    i = (i + 1) & 0xFF;
    p[k] ^= static_cast<uint8_t>(step(s + i));
  }
  state->i = static_cast<int32_t>(i);
  // Reducing j here loses nothing, since only its low eight bits ever select an entry, and it
  // keeps the stored value in 0..255.
  state->j = static_cast<int32_t>(j & 0xFF);
}

void RF_Rc4Crypt(void* buffer, size_t length, const void* key, size_t key_length) {
  if (key_length == 0 || length == 0) return;
  RF_Rc4State state;
  RF_Rc4Init(&state, key, key_length);
  vl_rc4_process(&state, buffer, length);
}

void vl_rc4_crypt(void* data, size_t length, const void* key, size_t key_length) {
  RF_Rc4Crypt(data, length, key, key_length);
}

bool RF_Rc4CryptString(vl_bytestring& data, vl_bytestring_view key) {
  // RC4 would change nothing in these cases, so they count as success without touching the buffer.
  if (data.is_empty() || key.is_empty()) return true;
  if (!data.copy_before_write()) return false;
  const int32_t length = data.get_length();
  char* buffer = data.get_buffer(length);
  if (!buffer) return false;
  RF_Rc4Crypt(buffer, static_cast<size_t>(length), key.data(), static_cast<size_t>(key.get_length()));
  // The length is passed on explicitly because encrypted bytes may include zeros.
  return data.release_buffer(length);
}

// ---- OpenSSL objects ------------------------------------------------------------------

namespace {

// Single DES lives only in OpenSSL 3's legacy provider. A library context of
// our own loads it (and "default", which loading any provider would otherwise
// switch off) without changing what the rest of the process gets from OpenSSL.
struct openssl_objects {
  // A member stays null when its load or fetch fails. des_run and md5_of test the one they need,
  // so without the legacy provider single DES yields 0 while triple DES and MD5 can still work.
  OSSL_LIB_CTX* libctx = nullptr;
  OSSL_PROVIDER* legacy = nullptr;
  OSSL_PROVIDER* standard = nullptr;
  EVP_CIPHER* des_ecb = nullptr;
  EVP_CIPHER* des_cbc = nullptr;
  EVP_CIPHER* des_cfb8 = nullptr;
  EVP_CIPHER* des_ede3_ecb = nullptr;
  EVP_CIPHER* des_ede3_cbc = nullptr;
  EVP_MD* md5 = nullptr;

  openssl_objects() {
    libctx = OSSL_LIB_CTX_new();
    // A null context would make the calls below act on OpenSSL's process-wide default context, so
    // nothing is loaded or fetched without our own.
    if (!libctx) return;
    legacy = OSSL_PROVIDER_load(libctx, "legacy");
    standard = OSSL_PROVIDER_load(libctx, "default");
    des_ecb = EVP_CIPHER_fetch(libctx, "DES-ECB", nullptr);
    des_cbc = EVP_CIPHER_fetch(libctx, "DES-CBC", nullptr);
    des_cfb8 = EVP_CIPHER_fetch(libctx, "DES-CFB8", nullptr);
    des_ede3_ecb = EVP_CIPHER_fetch(libctx, "DES-EDE3-ECB", nullptr);
    des_ede3_cbc = EVP_CIPHER_fetch(libctx, "DES-EDE3-CBC", nullptr);
    md5 = EVP_MD_fetch(libctx, "MD5", nullptr);
  }
  ~openssl_objects() {
    // Released in reverse order of creation: algorithms before the providers that implement them,
    // and the context last.
    EVP_MD_free(md5);
    EVP_CIPHER_free(des_ede3_cbc);
    EVP_CIPHER_free(des_ede3_ecb);
    EVP_CIPHER_free(des_cfb8);
    EVP_CIPHER_free(des_cbc);
    EVP_CIPHER_free(des_ecb);
    if (standard) OSSL_PROVIDER_unload(standard);
    if (legacy) OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(libctx);
  }
  openssl_objects(const openssl_objects&) = delete;
  openssl_objects& operator=(const openssl_objects&) = delete;
};

// The local static is built once, on first use, even when several threads arrive together.
const openssl_objects& openssl() {
  static const openssl_objects objects;
  return objects;
}

struct cipher_ctx_deleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Owns one OpenSSL cipher context. get() returns null when the allocation failed, so users check
// it first; copying is disabled because two owners would free the same context.
class cipher_ctx {
 public:
  cipher_ctx() : ctx_(EVP_CIPHER_CTX_new()) {}
  ~cipher_ctx() { EVP_CIPHER_CTX_free(ctx_); }
  cipher_ctx(const cipher_ctx&) = delete;
  cipher_ctx& operator=(const cipher_ctx&) = delete;
  EVP_CIPHER_CTX* get() const { return ctx_; }

 private:
  EVP_CIPHER_CTX* ctx_;
};

// The digest counterpart of cipher_ctx, with the same null check left to the user.
class md_ctx {
 public:
  md_ctx() : ctx_(EVP_MD_CTX_new()) {}
  ~md_ctx() { EVP_MD_CTX_free(ctx_); }
  md_ctx(const md_ctx&) = delete;
  md_ctx& operator=(const md_ctx&) = delete;
  EVP_MD_CTX* get() const { return ctx_; }

 private:
  EVP_MD_CTX* ctx_;
};

// MD5 of a followed by b.
bool md5_of(const void* a, size_t a_length, const void* b, size_t b_length, uint8_t digest[16]) {
  const EVP_MD* md5 = openssl().md5;
  if (!md5) return false;
  md_ctx ctx;
  unsigned int size = 0;
  // Two updates hash the same message as one joined buffer would. The chain stops at the first
  // failure, including a null context, and the digest is meaningful only when the result is true.
  return ctx.get() && EVP_DigestInit_ex(ctx.get(), md5, nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), a, a_length) == 1 && EVP_DigestUpdate(ctx.get(), b, b_length) == 1 &&
         EVP_DigestFinal_ex(ctx.get(), digest, &size) == 1 && size == 16;
}

// ---- DES ------------------------------------------------------------------------------

constexpr uint8_t k_default_iv[8] = {0x5A, 0x0C, 0x93, 0x6E, 0x21, 0xB7, 0x48, 0xD5};

// Keeps the bytes in memory order. The number itself has no meaning, and copying it back with
// memcpy restores the same bytes on any machine.
uint64_t pack8(const uint8_t bytes[8]) {
  uint64_t v = 0;
  std::memcpy(&v, bytes, 8);
  return v;
}

// Holding the vector in one atomic word means a reader never sees a mix of old and new bytes.
std::atomic<uint64_t> g_des_iv{pack8(k_default_iv)};

// Replaces the lowest bit of each byte so that its count of ones is odd: 0x06 has two ones and
// becomes 0x07, 0x03 keeps only 0x02 and stays 0x02. DES does not use this bit for encryption.
void set_odd_parity(uint8_t key[8]) {
  for (int k = 0; k < 8; ++k) {
    const uint8_t high = key[k] & 0xFE;
    key[k] = static_cast<uint8_t>(high | ((__builtin_popcount(high) & 1) ^ 1));
  }
}

struct des_mode {
  const EVP_CIPHER* cipher;
  bool triple;
  bool chained;  // uses the vector
  bool stream;   // output as long as the input
  bool parity;
};

// True means only that the mode number is known; the cipher may still be null, which des_run
// checks. RF_DesOutputSize lists the same modes and has to change together with this switch.
bool mode_of(int mode, des_mode* out) {
  const openssl_objects& o = openssl();
  switch (mode) {
    case 0:
    case 1: *out = {o.des_ecb, false, false, false, false}; return true;
    case 2: *out = {o.des_cbc, false, true, false, true}; return true;
    case 3: *out = {o.des_cfb8, false, true, true, false}; return true;
    case 5: *out = {o.des_ede3_ecb, true, false, false, false}; return true;
    case 6: *out = {o.des_ede3_cbc, true, true, false, false}; return true;
    default: return false;
  }
}

// Ten key bytes give K1 = bytes 0-7, K2 = bytes 8-9 and six zeros, and K3 = K1. Five bytes give
// three equal parts, which makes EDE act as single DES. The initial clear supplies the zero
// filling.
void make_triple_key(const uint8_t* key, size_t n, uint8_t out[24]) {
  std::memset(out, 0, 24);
  if (n == 0) return;
  if (n >= 8) {
    std::memcpy(out, key, n < 24 ? n : 24);
    if (n < 16) std::memcpy(out + 16, out, 8);  // K3 = K1
  } else {
    for (int part = 0; part < 3; ++part) std::memcpy(out + 8 * part, key, n);
  }
}

// Feeds OpenSSL at most this many bytes per call (its lengths are int).
constexpr size_t k_update_chunk = size_t{1} << 30;

// Shared body of encryption and decryption. Unknown modes, empty input and a missing cipher return
// 0 before anything is written; a later OpenSSL failure also returns 0, but output may already
// have been written.
size_t des_run(const void* data, size_t length, const void* key, size_t key_length, int mode, void* out,
               bool encrypt) {
  des_mode m;
  if (!mode_of(mode, &m)) return 0;
  const size_t out_size = RF_DesOutputSize(length, mode);
  if (out_size == 0 || !m.cipher) return 0;

  uint8_t key_bytes[24] = {};
  const auto* key_in = static_cast<const uint8_t*>(key);
  if (m.triple) {
    make_triple_key(key_in, key_length, key_bytes);
  } else {
    // The length test also keeps a null pointer with an empty key away from memcpy.
    if (key_length > 0) std::memcpy(key_bytes, key_in, key_length < 8 ? key_length : 8);
    if (m.parity) set_odd_parity(key_bytes);
  }
  // A local copy, so a concurrent RF_DesSetIv cannot change the vector during this run.
  uint8_t iv[8];
  RF_DesGetIv(iv);

  cipher_ctx ctx;
  // Padding must be off: otherwise encryption would append a block and decryption would hold back
  // the last one, and the exact length checks below would fail.
  if (!ctx.get() ||
      EVP_CipherInit_ex2(ctx.get(), m.cipher, key_bytes, m.chained ? iv : nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    OPENSSL_cleanse(key_bytes, sizeof key_bytes);
    return 0;
  }
  OPENSSL_cleanse(key_bytes, sizeof key_bytes);

  const auto* in = static_cast<const uint8_t*>(data);
  auto* o = static_cast<uint8_t*>(out);
  // Whole blocks straight from the input; the zero-filled tail from a copy.
  const size_t direct = m.stream ? length : length - length % 8;
  size_t done = 0;
  while (done < direct) {
    // The chunk limit is a multiple of 8, so block modes never stop inside a block between calls.
    const size_t n = direct - done < k_update_chunk ? direct - done : k_update_chunk;
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), o + done, &written, in + done, static_cast<int>(n)) != 1 ||
        static_cast<size_t>(written) != n)
      return 0;
    done += n;
  }
  // Reached only by block modes with a partial last block. For 13 input bytes, direct is 8 and
  // out_size 16, so the tail holds 5 bytes and three zeros.
  if (done < out_size) {
    uint8_t tail[8] = {};
    std::memcpy(tail, in + done, length - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), o + done, &written, tail, 8) != 1 || written != 8) return 0;
    done += 8;
  }
  int final_written = 0;
  if (EVP_CipherFinal_ex(ctx.get(), o + done, &final_written) != 1 || final_written != 0) return 0;
  return out_size;
}

// ---- String cipher ----------------------------------------------------------------------

constexpr char k_default_prefix[5] = {'m', 'w', 'r', 'x', '_'};

// Five bytes fill part of the word and the rest stays zero, so the prefix can be swapped
// atomically like the vector.
uint64_t pack_prefix(const char prefix[5]) {
  uint64_t v = 0;
  std::memcpy(&v, prefix, 5);
  return v;
}

std::atomic<uint64_t> g_prefix{pack_prefix(k_default_prefix)};

// The prefix comes before the key. Encryption and decryption both go through here, so they agree
// on the digest as long as the prefix is unchanged.
bool key_digest(const void* key, size_t key_length, uint8_t digest[16]) {
  char prefix[5];
  RF_StringCipherGetPrefix(prefix);
  return md5_of(prefix, sizeof prefix, key, key_length, digest);
}

}  // namespace

size_t RF_DesOutputSize(size_t length, int mode) {
  switch (mode) {
    case 0: case 1: case 2: case 5: case 6:
      // Keeps length + 7 from wrapping to a tiny size. Otherwise 13 gives 16, 8 gives 8 and 0
      // gives 0.
      if (length > SIZE_MAX - 7) return 0;
      return (length + 7) / 8 * 8;
    case 3: return length;
    default: return 0;
  }
}

size_t RF_DesEncrypt(const void* data, size_t length, const void* key, size_t key_length, int mode,
                     void* out) {
  return des_run(data, length, key, key_length, mode, out, true);
}

size_t RF_DesDecrypt(const void* data, size_t length, const void* key, size_t key_length, int mode,
                     void* out) {
  return des_run(data, length, key, key_length, mode, out, false);
}

// Relaxed order is enough because the word stands alone and announces no other data.
void RF_DesSetIv(const uint8_t iv[8]) { g_des_iv.store(pack8(iv), std::memory_order_relaxed); }

void RF_DesGetIv(uint8_t iv[8]) {
  const uint64_t v = g_des_iv.load(std::memory_order_relaxed);
  std::memcpy(iv, &v, 8);
}

void RF_DesResetIv() { RF_DesSetIv(k_default_iv); }

void RF_DesDefaultIv(uint8_t iv[8]) { std::memcpy(iv, k_default_iv, 8); }

bool RF_StringCipherSetPrefix(const char* prefix, size_t length) {
  if (!prefix || length != 5) return false;
  // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
  // 0x7E). A rejected prefix leaves the current one in place.
  for (size_t k = 0; k < 5; ++k)
    if (prefix[k] < 0x20 || prefix[k] > 0x7E) return false;
  g_prefix.store(pack_prefix(prefix), std::memory_order_relaxed);
  return true;
}

void RF_StringCipherGetPrefix(char prefix[5]) {
  const uint64_t v = g_prefix.load(std::memory_order_relaxed);
  std::memcpy(prefix, &v, 5);
}

void RF_StringCipherResetPrefix() { g_prefix.store(pack_prefix(k_default_prefix), std::memory_order_relaxed); }

size_t RF_StringEncryptedSize(size_t plain_length) {
  const size_t body = RF_Base64EncodedSize(plain_length);
  // A zero body is an overflow only when there was text; empty text is valid and needs just the 32
  // characters of the head.
  if (plain_length != 0 && body == 0) return 0;
  if (body > SIZE_MAX - 32) return 0;
  return 32 + body;
}

size_t RF_StringEncrypt(const void* plain, size_t plain_length, const void* key, size_t key_length,
                        char* out) {
  uint8_t digest[16];
  if (!key_digest(key, key_length, digest)) return 0;
  size_t written = RF_HexEncodeUpper(digest, sizeof digest, out);
  RF_Rc4State state;
  RF_Rc4Init(&state, digest, sizeof digest);
  // The keystream runs on across chunks; a chunk of a multiple of 3 bytes
  // encodes exactly as its part of the whole.
  const auto* in = static_cast<const uint8_t*>(plain);
  uint8_t chunk[3 * 1024];
  for (size_t done = 0; done < plain_length;) {
    const size_t n = plain_length - done < sizeof chunk ? plain_length - done : sizeof chunk;
    // RC4 works in place, so each piece is copied first and the caller's text stays unchanged. A
    // full chunk of 3072 bytes becomes 4096 characters without "=", which leaves padding to the
    // last chunk.
    std::memcpy(chunk, in + done, n);
    vl_rc4_process(&state, chunk, n);
    written += RF_Base64Encode(chunk, n, out + written);
    done += n;
  }
  OPENSSL_cleanse(chunk, sizeof chunk);
  OPENSSL_cleanse(&state, sizeof state);
  return written;
}

size_t RF_StringDecryptedMaxSize(size_t cipher_length) {
  // Subtracts the legacy head of 16, the shorter of the two, so the bound covers both formats: 40
  // characters allow 18 bytes here, while RF_StringDecrypt decodes at most 6.
  return cipher_length > 16 ? RF_Base64DecodedMaxSize(cipher_length - 16) : 0;
}

size_t RF_StringDecrypt(const char* cipher, size_t cipher_length, const void* key, size_t key_length,
                        void* out) {
  if (cipher_length < 32) return 0;
  uint8_t digest[16];
  if (!key_digest(key, key_length, digest)) return 0;
  char head[32];
  RF_HexEncodeUpper(digest, sizeof digest, head);
  unsigned diff = 0;
  // Collects the differences over the whole head instead of stopping at the first. A lower-case
  // head does not match, and nothing is written to out before this check passes.
  for (size_t k = 0; k < 32; ++k) diff |= static_cast<unsigned>(static_cast<uint8_t>(head[k] ^ cipher[k]));
  if (diff != 0) return 0;
  const size_t n = RF_Base64Decode(cipher + 32, cipher_length - 32, out);
  RF_Rc4Crypt(out, n, digest, sizeof digest);
  return n;
}

size_t RF_StringDecryptLegacy(const char* cipher, size_t cipher_length, void* out) {
  if (cipher_length <= 16) return 0;
  char prefix[5];
  RF_StringCipherGetPrefix(prefix);
  uint8_t digest[16];
  // Only the first four prefix characters enter this format, so changing the fifth has no effect
  // on it.
  if (!md5_of(prefix, 4, nullptr, 0, digest)) return 0;
  char hex[32];
  RF_HexEncodeLower(digest, sizeof digest, hex);
  // MD5 of h (16 hex digits) followed by s (the first 16 characters of the text).
  if (!md5_of(hex, 16, cipher, 16, digest)) return 0;
  RF_HexEncodeLower(digest, sizeof digest, hex);
  const size_t n = RF_Base64Decode(cipher + 16, cipher_length - 16, out);
  // The RC4 key is the 16 hex characters themselves, not the 8 bytes they spell.
  RF_Rc4Crypt(out, n, hex, 16);
  return n;
}
