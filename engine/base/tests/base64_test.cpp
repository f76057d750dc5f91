/*
 * Checks the engine's Base64 encoder against OpenSSL, both through its library and through its
 * command-line tool. Random and fixed inputs go through the raw UTF-16 encoder and the byte-string
 * wrapper, and the wrapper's output is decoded again with RF_Base64Decode. Other tests cover
 * custom digits, empty input and allocation failure.
 */
#include "engine/base/vl_base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/base/rf_codec.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

std::string openssl_base64(const std::vector<uint8_t>& bytes) {
  // The extra character is room for the NUL that EVP_EncodeBlock writes; the resize to n removes
  // it again.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A custom alphabet outside ASCII, to see the UTF-8 conversion of the result.
char16_t greek_digit(uint32_t value) { return static_cast<char16_t>(0x3b1 + (value & 63)); }

class vl_base64_test : public vl_engine_test {};
class vl_base64_memory_test : public vl_counted_engine_test {};

}  // namespace

TEST(vl_base64_encoder_test, units_and_padding_match_openssl) {
  const vl_base64_encoder encoder;
  // A fixed seed makes a failing length reproducible.
  std::mt19937 rng(4648);
  for (int length = 1; length <= 100; ++length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // With a null output the encoder only reports the size, which the second call must then match.
    int32_t needed = encoder.encode(bytes.data(), length, nullptr);
    ASSERT_EQ(needed, 4 * ((length + 2) / 3));
    // The spare "#" after the expected end reveals a write of even one unit too many.
    std::u16string out(static_cast<size_t>(needed) + 1, u'#');
    ASSERT_EQ(encoder.encode(bytes.data(), length, out.data()), needed);
    EXPECT_EQ(out[static_cast<size_t>(needed)], u'#') << "wrote past the end";
    out.resize(static_cast<size_t>(needed));
    EXPECT_EQ(out, widen(openssl_base64(bytes))) << length;
  }
  const uint8_t one[] = {'M'};
  const uint8_t three[] = {'M', 'a', 'n'};
  char16_t out[8] = {};
  ASSERT_EQ(encoder.encode(one, 1, out), 4);
  EXPECT_EQ(std::u16string(out, 4), u"TQ==");
  ASSERT_EQ(encoder.encode(three, 3, out), 4);
  EXPECT_EQ(std::u16string(out, 4), u"TWFu");
  // Zero and negative lengths both count as empty input.
  EXPECT_EQ(encoder.encode(three, 0, out), 0);
  EXPECT_EQ(encoder.encode(three, -1, nullptr), 0);
}

TEST(vl_base64_encoder_test, custom_digits_and_pad) {
  vl_base64_encoder encoder;
  encoder.digit = greek_digit;
  encoder.pad = u'.';
  const uint8_t bytes[] = {0x00, 0x10, 0x83, 0xff};  // 000000 000001 000010 000011, 111111 110000
  char16_t out[8];
  ASSERT_EQ(encoder.encode(bytes, 4, out), 8);
  // The last byte 0xff splits into 111111 and 110000, so its digits are 63 and 48, followed by two
  // custom pads.
  const char16_t expected[] = {0x3b1, 0x3b2, 0x3b3, 0x3b4, 0x3b1 + 63, 0x3b1 + 48, u'.', u'.'};
  EXPECT_EQ(std::u16string(out, 8), std::u16string(expected, 8));
  EXPECT_EQ(vl_base64_digit(64 + 1), u'B');  // low six bits only
}

TEST_F(vl_base64_test, encode_to_bytestring_matches_openssl_and_decodes_back) {
  const vl_base64_encoder encoder;
  std::mt19937 rng(2045);
  // Covers each remainder modulo 3 on both small and larger inputs: 57, 58 and 59 leave 0, 1 and 2
  // bytes.
  for (int length : {1, 2, 3, 4, 5, 57, 58, 59, 1000}) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    vl_bytestring out;
    int32_t n = vl_base64_encode(encoder, vl_bytestring_view(bytes.data(), length), out);
    const std::string expected = openssl_base64(bytes);
    ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(out.view().to_std(), expected);

    // Sized to the upper bound first, then cut to the decoded count, because padding makes the
    // bound larger than the result.
    std::vector<uint8_t> back(RF_Base64DecodedMaxSize(static_cast<size_t>(n)));
    back.resize(RF_Base64Decode(out.c_str(), static_cast<size_t>(n), back.data()));
    EXPECT_EQ(back, bytes);
  }
}

TEST_F(vl_base64_test, padding_matches_the_openssl_command) {
  // The command-line tool as an outside oracle, when it is installed.
  FILE* pipe = popen("printf 'Ma' | openssl base64 -A 2>/dev/null", "r");
  if (!pipe) GTEST_SKIP() << "no shell";
  char text[64] = {};
  size_t got = fread(text, 1, sizeof(text) - 1, pipe);
  int status = pclose(pipe);
  VL_REQUIRE_ORACLE(status == 0 && got != 0, "openssl");
  vl_bytestring out;
  // Two bytes leave one "=", the padding case that the tool's output is compared on.
  ASSERT_EQ(vl_base64_encode(vl_base64_encoder(), vl_bytestring_view("Ma"), out), 4);
  EXPECT_EQ(out.view().to_std(), std::string(text, got));
}

TEST_F(vl_base64_test, custom_digits_come_out_as_utf8_and_empty_input_keeps_out) {
  vl_base64_encoder encoder;
  encoder.digit = greek_digit;
  vl_bytestring out(vl_bytestring_view("previous"));
  // Empty input returns 0 without clearing the string, unlike the memory failure below, which
  // leaves it empty.
  EXPECT_EQ(vl_base64_encode(encoder, vl_bytestring_view(), out), 0);
  EXPECT_EQ(out.view().to_std(), "previous");

  const uint8_t bytes[] = {0x00};
  // The result counts UTF-8 bytes, not digits: 2 + 2 for the two alphas and 1 + 1 for the pads.
  ASSERT_EQ(vl_base64_encode(encoder, vl_bytestring_view(bytes, 1), out), 6);
  // alpha alpha (2 bytes each in UTF-8) and "==".
  EXPECT_EQ(out.view().to_std(), "\xce\xb1\xce\xb1==");
}

TEST_F(vl_base64_memory_test, memory_failure_gives_zero_and_an_empty_out) {
  vl_bytestring out;
  // The limit equals the allocations made so far, so the encode call is the one that runs out of
  // memory.
  memory->fail_after = memory->allocations;
  EXPECT_EQ(vl_base64_encode(vl_base64_encoder(), vl_bytestring_view("abc"), out), 0);
  EXPECT_TRUE(out.is_empty());
  // Repeats the failure with custom digits, whose output needs the UTF-8 conversion.
  vl_base64_encoder custom;
  custom.digit = greek_digit;
  EXPECT_EQ(vl_base64_encode(custom, vl_bytestring_view("abc"), out), 0);
  EXPECT_TRUE(out.is_empty());
  // Lifts the limit so that it does not outlast the checks.
  memory->fail_after = -1;
}
