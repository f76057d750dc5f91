/*
 * Checks Base64 and hex conversion against published vectors, the base64 command and printf
 * formatting, and by decoding what was encoded. The wrappers size their buffers with the library's
 * own size functions and check the returned count, so the tests only compare texts. Decoding has
 * no error result: it returns what was read before the first character it cannot use.
 */
#include "engine/base/rf_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/tests/rf_test_support.h"

namespace {

using rf_test::bytes;

std::string encode(const bytes& data) {
  std::string out(RF_Base64EncodedSize(data.size()), '?');
  const size_t n = RF_Base64Encode(data.data(), data.size(), out.data());
  // The size function has to be exact for encoding, padding included, while for decoding it is
  // only an upper bound.
  EXPECT_EQ(n, out.size());
  return out;
}

std::string decode(const std::string& text) {
  // Guard bytes behind the bound catch writes past it.
  const size_t bound = RF_Base64DecodedMaxSize(text.size());
  std::string out(bound + 4, '\xA5');
  const size_t n = RF_Base64Decode(text.data(), text.size(), out.data());
  EXPECT_LE(n, bound);
  EXPECT_EQ(out.substr(bound), std::string(4, '\xA5'));
  return out.substr(0, n);
}

TEST(RfBase64, AlphabetIsTheStandardOne) {
  EXPECT_STREQ(RF_Base64Alphabet, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

// RFC 4648 section 10 vectors, plus bytes that reach every digit's edges.
TEST(RfBase64, EncodesPublishedVectorsWithPadding) {
  // The bytes FB EF BE split into four 6-bit groups of value 62, so they reach the plus sign;
  // three FF bytes give four times 63, the slash.
  const struct {
    std::string plain, text;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFF\xFF", 3), "////"},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {std::string("\xFB\xEF\xBE", 3), "++++"},
      {std::string("\x00", 1), "AA=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode(rf_test::as_bytes(c.plain)), c.text);
    EXPECT_EQ(decode(c.text), c.plain);
  }
}

TEST(RfBase64, DecodeStopsAtPadOrForeignCharacterWithoutError) {
  // In a cut group, two characters hold 12 bits and give one byte, three hold 18 and give two, and
  // a single one holds 6 and gives none. So "YW Jj" stops at the blank with "YW", which is "a".
  const struct {
    std::string text, plain;
  } cases[] = {
      {"YW Jj", "a"},             // "abc" with a blank after its second character
      {"YWJj", "abc"},
      {"YQ", "a"},                // two-character final group
      {"YWI", "ab"},              // three-character final group
      {"YWJjZ", "abc"},           // a single leftover character gives nothing
      {"Y", ""},
      {"=YWJj", ""},
      {"YQ==YWJj", "a"},          // stops at the first "="
      {"YWJj\nYWJj", "abc"},      // line breaks are not skipped
      {"YWJj-_", "abc"},          // URL-safe digits are foreign
      {std::string("YW\0Jj", 5), "a"},
      {"YWJj\x80YWJj", "abc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode(c.text), c.plain);
  }
}

TEST(RfBase64, RoundTripsEveryLengthAndByteValue) {
  for (size_t length = 0; length < 200; ++length) {
    const bytes data = rf_test::random_bytes(length, static_cast<uint32_t>(length));
    const std::string text = encode(data);
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
    ASSERT_EQ(text.find_first_of("\r\n"), std::string::npos);
    ASSERT_EQ(rf_test::as_bytes(decode(text)), data) << length;
  }
}

TEST(RfBase64, AgreesWithBase64Tool) {
  VL_REQUIRE_TOOL("base64");
  rf_test::temp_dir dir;
  ASSERT_TRUE(dir.ok());
  for (size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{57},
                        size_t{58}, size_t{59}, size_t{1000}, size_t{65537}}) {
    SCOPED_TRACE(length);
    const bytes data = rf_test::random_bytes(length, 77u + static_cast<uint32_t>(length));
    bytes expected;
    // The tool breaks lines after 76 characters, which is 57 bytes of input, unless -w0 turns that
    // off. The encoder writes one line, so the outputs only match without wrapping.
    ASSERT_TRUE(rf_test::tool_output(dir, "base64 -w0 < %IN > %OUT", data, &expected));
    EXPECT_EQ(rf_test::as_bytes(encode(data)), expected);
    bytes decoded;
    ASSERT_TRUE(rf_test::tool_output(dir, "base64 -d < %IN > %OUT", rf_test::as_bytes(encode(data)), &decoded));
    EXPECT_EQ(decoded, data);
  }
}

TEST(RfHex, TwoDigitsPerByteHighNibbleFirst) {
  const struct {
    bytes data;
    std::string upper, lower;
  } cases[] = {
      {{}, "", ""},
      {{0x00}, "00", "00"},
      {{0x0F, 0xF0}, "0FF0", "0ff0"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789ABCDEF", "0123456789abcdef"},
      {{0xFF, 0x7A, 0xA7}, "FF7AA7", "ff7aa7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lower);
    // The extra character must survive: the functions write two digits per byte and no terminator.
    std::string upper(c.data.size() * 2 + 1, '#');
    std::string lower(c.data.size() * 2 + 1, '#');
    EXPECT_EQ(RF_HexEncodeUpper(c.data.data(), c.data.size(), upper.data()), c.data.size() * 2);
    EXPECT_EQ(RF_HexEncodeLower(c.data.data(), c.data.size(), lower.data()), c.data.size() * 2);
    EXPECT_EQ(upper, c.upper + "#");
    EXPECT_EQ(lower, c.lower + "#");
  }
  // Every byte value against printf's formatting.
  for (int v = 0; v < 256; ++v) {
    const uint8_t b = static_cast<uint8_t>(v);
    // snprintf needs a third character for its terminating zero, the hex functions do not.
    char expected_upper[3], expected_lower[3], upper[2], lower[2];
    std::snprintf(expected_upper, sizeof expected_upper, "%02X", v);
    std::snprintf(expected_lower, sizeof expected_lower, "%02x", v);
    RF_HexEncodeUpper(&b, 1, upper);
    RF_HexEncodeLower(&b, 1, lower);
    ASSERT_EQ(std::string(upper, 2), expected_upper);
    ASSERT_EQ(std::string(lower, 2), expected_lower);
  }
}

}  // namespace
