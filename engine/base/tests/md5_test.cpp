/*
 * Checks the MD5 routines against fixed digests, against OpenSSL's EVP interface and by looking
 * directly into the context's bit counter. Raw digests pass through a local hex helper, so both
 * implementations are compared as text. The streaming path runs start, then any number of updates,
 * then finish, and must agree with the one-shot call on the same bytes. The engine fixtures serve
 * the tests that build byte strings, including one in which an allocation fails.
 */
#include "engine/base/vl_md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/vl_engine_fixture.h"

namespace {

// Writes the high four bits of each byte first, so 0xd4 becomes "d4", the order in which MD5
// digests are printed.
std::string hex(const uint8_t digest[16]) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

std::string openssl_md5(const std::vector<uint8_t>& bytes) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success. The EXPECT only records a failure, so the helper still
  // returns text.
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr), 1);
  EXPECT_EQ(length, 16u);
  return hex(digest);
}

class vl_md5_hex_test : public vl_engine_test {};
class vl_md5_memory_test : public vl_counted_engine_test {};

}  // namespace

TEST(vl_md5_test, rfc1321_test_suite) {
  const std::pair<std::string, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, expected] : suite) {
    uint8_t digest[16];
    vl_md5_generate(text.data(), static_cast<uint32_t>(text.size()), digest);
    EXPECT_EQ(hex(digest), expected) << '"' << text << '"';
  }
}

TEST(vl_md5_test, matches_openssl_on_random_inputs_in_random_pieces) {
  std::mt19937 rng(1321);
  // Every length around the block and padding edges, then some long ones.
  std::vector<size_t> lengths;
  // MD5 pads to 56 bytes modulo 64 before adding the 8-byte length: 55 bytes still fit one block,
  // while 56 need a second. Length 0 also tests finish directly after start.
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {1000u, 4095u, 4096u, 65537u, 1000003u}) lengths.push_back(n);
  for (size_t length : lengths) {
    std::vector<uint8_t> bytes(length);
    // One fixed-seed generator supplies both the contents and the piece sizes, so a failure
    // repeats, and an extra draw here changes all later inputs.
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    const std::string expected = openssl_md5(bytes);

    uint8_t digest[16];
    vl_md5_generate(bytes.data(), static_cast<uint32_t>(length), digest);
    ASSERT_EQ(hex(digest), expected) << length;

    // Fed in uneven pieces through update.
    vl_md5_context context;
    vl_md5_start(&context);
    size_t done = 0;
    while (done < length) {
      // Pieces run from 0 to 129 bytes, so updates may be empty, stay within a block or span more
      // than two blocks.
      size_t piece = std::min<size_t>(length - done, rng() % 130);
      vl_md5_update(&context, bytes.data() + done, static_cast<uint32_t>(piece));
      done += piece;
    }
    vl_md5_finish(&context, digest);
    ASSERT_EQ(hex(digest), expected) << length << " in pieces";
  }
}

TEST(vl_md5_test, bit_count_carries_into_the_high_word) {
  // A context that has already taken almost 2^32 bits: the next update must
  // carry into the high word, as the padding encodes the full 64-bit count.
  vl_md5_context context;
  vl_md5_start(&context);
  context.bit_count[0] = 0xfffffe00u;  // 64-byte aligned, so no pending bytes
  uint8_t block[64] = {};
  // 64 bytes are 512 bits, and 0xfffffe00 is 2^32 - 512, so the low word wraps to exactly 0.
  vl_md5_update(&context, block, 64);
  EXPECT_EQ(context.bit_count[0], 0u);
  EXPECT_EQ(context.bit_count[1], 1u);

  vl_md5_update(&context, block, 48);  // no carry this time
  EXPECT_EQ(context.bit_count[0], 48u * 8);
  EXPECT_EQ(context.bit_count[1], 1u);
}

TEST_F(vl_md5_hex_test, hex_text_is_lower_case_digits_of_the_digest) {
  vl_bytestring out;
  ASSERT_TRUE(vl_md5_hex(out, vl_bytestring()));
  EXPECT_EQ(out.view().to_std(), "d41d8cd98f00b204e9800998ecf8427e");

  // A field name as the form layer keys it; the previous text is replaced.
  ASSERT_TRUE(vl_md5_hex(out, vl_bytestring(vl_bytestring_view("message digest"))));
  EXPECT_EQ(out.get_length(), 32);
  EXPECT_EQ(out.view().to_std(), "f96b697d7cb7938d525a2f31aaf161d0");

  // Bytes above 0x7f hash as bytes.
  const std::vector<uint8_t> name = {0xe5, 0xa7, 0x93, 0xe5, 0x90, 0x8d};
  ASSERT_TRUE(vl_md5_hex(out, vl_bytestring(vl_bytestring_view(name.data(), 6))));
  EXPECT_EQ(out.view().to_std(), openssl_md5(name));
}

TEST_F(vl_md5_memory_test, hex_reports_a_memory_failure) {
  vl_bytestring out;
  // With the limit equal to the allocations already made, the next request is expected to fail;
  // the call must then return false and leave the output empty.
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(vl_md5_hex(out, vl_bytestring()));
  EXPECT_TRUE(out.is_empty());
  memory->fail_after = -1;
}
