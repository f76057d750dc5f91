// SHA-1, SHA-256 and AES-CBC against the FIPS examples and OpenSSL as oracle,
// on both the portable and the CPU-instruction paths.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/pdf/vl_aes.h"
#include "engine/pdf/vl_sha.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  // Takes two digits at a time; an odd last digit is left out. A character that is no hex digit at
  // the start of a pair makes stoi throw.
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> openssl_digest(const EVP_MD* md, const std::vector<uint8_t>& data) {
  // The buffer has room for the longest digest OpenSSL knows and is then cut to the length it
  // reports, 20 bytes for SHA-1 and 32 for SHA-256.
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
  out.resize(len);
  return out;
}

std::vector<uint8_t> openssl_cbc(bool encrypt, const std::vector<uint8_t>& key, const uint8_t iv[16],
                                 const std::vector<uint8_t>& in) {
  // The key length in bytes picks the cipher. A length other than 16 or 24 is taken as 256-bit, so
  // such a key must hold 32 bytes.
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0);
  // With padding on, encryption would append a block and decryption would try to strip one, and
  // the results could not be compared with plain CBC. With it off the input must be a whole number
  // of 16-byte blocks.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // One block more than the input, since OpenSSL may write up to that much beyond the input
  // length. The total is set below from what the two calls report.
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

// Runs each test body once per implementation path.
class digest_paths : public ::testing::TestWithParam<bool> {
 protected:
  // The two switches are not held by the fixture but apply to the whole process. The values
  // returned here are kept so that TearDown can put them back for tests that run later.
  void SetUp() override {
    previous_sha_ = vl_sha256_allow_hardware(GetParam());
    previous_aes_ = vl_aes_allow_hardware(GetParam());
  }
  void TearDown() override {
    vl_sha256_allow_hardware(previous_sha_);
    vl_aes_allow_hardware(previous_aes_);
  }
  bool previous_sha_ = true;
  bool previous_aes_ = true;
};

TEST_P(digest_paths, sha_fips_examples) {
  struct example {
    std::string message;
    size_t repeat;
    const char* sha1;
    const char* sha256;
  };
  // The third message is 56 bytes long. Padding takes at least one byte and the length eight,
  // which no longer fit in the same 64-byte block, so a second block is needed. The last one runs
  // a million bytes through many blocks.
  const example examples[] = {
      {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& e : examples) {
    std::string whole;
    for (size_t i = 0; i < e.repeat; ++i) whole += e.message;
    uint8_t d1[20], d256[32];
    vl_sha1_digest(whole.data(), whole.size(), d1);
    vl_sha256_digest(whole.data(), whole.size(), d256);
    // A failure shows just the first 20 characters, not a million of them.
    EXPECT_EQ(hex(d1, 20), e.sha1) << whole.substr(0, 20);
    EXPECT_EQ(hex(d256, 32), e.sha256) << whole.substr(0, 20);
  }
}

TEST_P(digest_paths, sha_random_pieces_match_openssl) {
  // The seed is fixed, so a failing round comes back with the same data on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> data(rng() % 5000);
    for (auto& b : data) b = uint8_t(rng());
    vl_sha1_context c1;
    vl_sha256_context c2;
    vl_sha1_init(&c1);
    vl_sha256_init(&c2);
    size_t at = 0;
    while (at < data.size()) {
      // Pieces are 0 to 149 bytes long. They end anywhere within a 64-byte block, may span several
      // blocks, and may be empty; an empty update must leave the digest as it was, and the loop
      // then simply draws again.
      size_t piece = std::min<size_t>(data.size() - at, rng() % 150);
      vl_sha1_update(&c1, data.data() + at, piece);
      vl_sha256_update(&c2, data.data() + at, piece);
      at += piece;
    }
    uint8_t d1[20], d256[32];
    vl_sha1_finish(&c1, d1);
    vl_sha256_finish(&c2, d256);
    // The pieces must give the same digest as OpenSSL computes over the data in one call. The size
    // is printed because errors here tend to depend on the length.
    EXPECT_EQ(std::vector<uint8_t>(d1, d1 + 20), openssl_digest(EVP_sha1(), data)) << data.size();
    EXPECT_EQ(std::vector<uint8_t>(d256, d256 + 32), openssl_digest(EVP_sha256(), data)) << data.size();
  }
}

TEST_P(digest_paths, aes_fips197_examples) {
  const std::string plain = "00112233445566778899aabbccddeeff";
  struct example {
    const char* key;
    const char* cipher;
  };
  const example examples[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& e : examples) {
    auto key = unhex(e.key);
    vl_aes_context ctx;
    vl_aes_set_key(&ctx, key.data(), uint32_t(key.size()));
    auto block = unhex(plain);
    vl_aes_encrypt_block(&ctx, block.data());
    EXPECT_EQ(hex(block.data(), 16), e.cipher) << key.size();
    // Decrypts in place with the same context, so one vl_aes_set_key() call has to prepare both
    // directions.
    vl_aes_decrypt_block(&ctx, block.data());
    EXPECT_EQ(hex(block.data(), 16), plain) << key.size();
  }
}

TEST_P(digest_paths, aes_cbc_matches_openssl_and_chains) {
  std::mt19937 rng(11);
  for (size_t key_len : {16u, 24u, 32u}) {
    for (int round = 0; round < 10; ++round) {
      std::vector<uint8_t> key(key_len);
      for (auto& b : key) b = uint8_t(rng());
      uint8_t iv[16];
      for (auto& b : iv) b = uint8_t(rng());
      // Between 2 and 41 blocks. At least two are needed, as the encryption below is split after
      // the first block and the second call should have data.
      std::vector<uint8_t> data(16 * (rng() % 40 + 2));
      for (auto& b : data) b = uint8_t(rng());

      vl_aes_context ctx;
      vl_aes_set_key(&ctx, key.data(), uint32_t(key_len));
      vl_aes_set_iv(&ctx, iv);
      std::vector<uint8_t> enc(data.size());
      // Two calls continue one chain: the first 16 bytes, then the rest.
      vl_aes_cbc_encrypt(enc.data(), data.data(), 16, &ctx);
      vl_aes_cbc_encrypt(enc.data() + 16, data.data() + 16, data.size() - 16, &ctx);
      // OpenSSL encrypts in one call, so the two agree only if the context carries the last cipher
      // block from the first call into the second.
      ASSERT_EQ(enc, openssl_cbc(true, key, iv, data));

      // In place, block by block.
      std::vector<uint8_t> dec = enc;
      // Encryption has moved the chain on, so the starting vector must be set again before each
      // new pass over the data.
      vl_aes_set_iv(&ctx, iv);
      // Output overwrites input here, yet each cipher block is needed to decrypt the one after it.
      // The code under test must therefore save the block before writing over it.
      for (size_t at = 0; at < dec.size(); at += 16) vl_aes_cbc_decrypt(dec.data() + at, dec.data() + at, 16, &ctx);
      ASSERT_EQ(dec, data);
      vl_aes_set_iv(&ctx, iv);
      std::vector<uint8_t> dec2(enc.size());
      // The same data in one call into a separate buffer, against the block-by-block pass above.
      vl_aes_cbc_decrypt(dec2.data(), enc.data(), enc.size(), &ctx);
      ASSERT_EQ(dec2, openssl_cbc(false, key, iv, enc));
    }
  }
}

TEST_P(digest_paths, aes_cbc_ignores_partial_blocks) {
  uint8_t key[16] = {1, 2, 3};
  vl_aes_context ctx;
  vl_aes_set_key(&ctx, key, 16);
  uint8_t buf[20] = {9, 9, 9};
  uint8_t copy[20];
  std::memcpy(copy, buf, 20);
  // Length 0 must write nothing at all.
  vl_aes_cbc_encrypt(buf, buf, 0, &ctx);
  EXPECT_EQ(0, std::memcmp(buf, copy, 20));
  // 20 bytes are one whole block and 4 more. The block is encrypted, and the 4 bytes after it must
  // keep their values.
  vl_aes_cbc_encrypt(buf, buf, 20, &ctx);
  EXPECT_EQ(0, std::memcmp(buf + 16, copy + 16, 4));  // tail untouched
}

// Each test runs twice, and the lambda turns the flag into the last part of its name, so a failure
// tells which path it was on.
INSTANTIATE_TEST_SUITE_P(paths, digest_paths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "hardware" : "portable"; });

}  // namespace
