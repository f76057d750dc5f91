// Number text in both directions: integer and float text, vl_atof,
// vl_parse_number, vl_atoi64, the wide to_int / to_float and view ids.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "tests/support/vl_engine_fixture.h"
#include "engine/base/tests/string_test_support.h"

namespace {

using number_text = vl_engine_test;

// The flags act separately: vl_format_signed lets the sign bit print as a minus, vl_format_hex
// picks the base. Without the signed flag, -1 is read as 2^32 - 1, hence 4294967295. INT32_MIN has
// no positive int32_t counterpart, so its magnitude must be formed in unsigned arithmetic:
// 2147483648, or 80000000 in hex.
TEST_F(number_text, format_integer_signs_bases_and_case) {
  struct {
    int32_t value;
    uint32_t flags;
    const char* expected;
  } const cases[] = {
      {-255, vl_format_signed | vl_format_hex, "-ff"},
      {-1, 0, "4294967295"},
      {255, vl_format_hex | vl_format_upper, "FF"},
      {255, vl_format_upper, "255"},  // upper case alone changes nothing
      {0, vl_format_signed | vl_format_hex, "0"},
      {-7, vl_format_signed, "-7"},
      {INT32_MIN, vl_format_signed, "-2147483648"},
      {INT32_MIN, vl_format_signed | vl_format_hex, "-80000000"},
      {INT32_MAX, 0, "2147483647"},
      {-1, vl_format_hex, "ffffffff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(vl_bytestring::format_integer(c.value, c.flags)), c.expected) << c.value << " flags " << c.flags;
  }
}

// The six-digit limit rounds but does not drop integer digits: 123456.7 becomes 123457, while
// 2147483520 prints in full. Rounding may carry into a new digit, as 99999.99 does to give 100000.
// Values with no plain decimal form still give a number: NaN prints as 0 and the infinities as
// plus or minus FLT_MAX.
TEST_F(number_text, format_float_gives_six_significant_digits_without_exponent) {
  struct {
    float value;
    const char* expected;
  } const cases[] = {
      {-0.25f, "-0.25"},
      {100000.4f, "100000"},
      {123456.7f, "123457"},
      {0.000001f, "0.000001"},
      {1.5f, "1.5"},
      {2.0f, "2"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {0.0000001f, "0"},  // below the sixth decimal
      {3.14159265f, "3.14159"},
      {-12.5f, "-12.5"},
      {99999.99f, "100000"},
      {1234.5678f, "1234.57"},
      {2147483520.0f, "2147483520"},  // largest float below 2^31
      {2147483648.0f, "2147483648"},
      {-3.0e9f, "-3000000000"},
      {1.0e20f, "100000002004087734272"},  // the float's exact value
      {std::numeric_limits<float>::quiet_NaN(), "0"},
      {std::numeric_limits<float>::infinity(), "340282346638528859811704183484516925440"},
      {-std::numeric_limits<float>::infinity(), "-340282346638528859811704183484516925440"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(vl_bytestring::format_float(c.value)), c.expected) << c.value;
  }
}

TEST_F(number_text, format_float_round_trips_through_vl_atof) {
  // Six significant digits survive the trip for ordinary magnitudes.
  uint32_t state = 12345;
  for (int i = 0; i < 2000; ++i) {
    state = state * 1103515245u + 12345u;
    // The shift leaves 24 bits, so the value runs from -2^23 to 2^23 - 1 before the division and
    // from -65536 to just under 65536 after it. Each such value fits a float exactly, so an error
    // found below comes from the text.
    float value = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / 128.0f;
    vl_bytestring text = vl_bytestring::format_float(value);
    float back = vl_atof(text);
    // Rounding to six significant digits moves a value by at most 5e-6 of its size. The absolute
    // part covers values near zero, where the text ends at the sixth decimal.
    EXPECT_NEAR(back, value, std::fabs(value) * 6e-6f + 6e-7f) << text.c_str();
    EXPECT_EQ(text.find("e"), -1);
  }
}

TEST_F(number_text, vl_atof_reads_number_tokens_in_single_precision) {
  struct {
    const char* text;
    float expected;
  } const cases[] = {
      {"-12.5", -12.5f}, {".5", 0.5f},         {"", 0.0f},       {"+3", 3.0f},     {"-.25", -0.25f},
      {"17.", 17.0f},    {"0.00000000001", 1e-11f}, {"1.123456789012345", 1.12345678901f}, {"12abc", 12.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(vl_atof(c.text), c.expected) << c.text;
  }
  // A view need not be terminated.
  EXPECT_FLOAT_EQ(vl_atof(vl_bytestring_view("2.5999", 3)), 2.5f);
}

// A decimal point anywhere in the number makes it a float, even a trailing one as in "17.". The
// integer rows wrap in 32 bits: "2147483648" reaches 214748364 * 10 + 8 = 2^31, which reads as
// INT32_MIN.
TEST_F(number_text, vl_parse_number_tells_integers_from_floats) {
  struct {
    const char* text;
    bool is_integer;
    int32_t integer;
    float real;
  } const cases[] = {
      {"17", true, 17, 0},
      {"17.", false, 0, 17.0f},
      {"-42", true, -42, 0},
      {"+8", true, 8, 0},
      {"-.5", false, 0, -0.5f},
      {"2147483647", true, 2147483647, 0},
      {"-2147483648", true, INT32_MIN, 0},
      // Overflow is defined: the accumulation stops once the value turns negative.
      {"2147483648", true, INT32_MIN, 0},
      {"21474836470", true, -10, 0},  // 2147483647 * 10 wraps to -10
      {"4294967300", true, 4, 0},  // wrapped past the sign bit in one step
      {"12x3", true, 12, 0},
      {"", true, 0, 0},
      {"-", true, 0, 0},
  };
  for (const auto& c : cases) {
    // The outputs start at values no row expects, so a parser that leaves one of them unwritten
    // fails. The result of the kind not found must be set to 0.
    bool is_integer = !c.is_integer;
    int32_t integer = -1;
    float real = -1;
    vl_parse_number(c.text, is_integer, integer, real);
    EXPECT_EQ(is_integer, c.is_integer) << c.text;
    EXPECT_EQ(integer, c.integer) << c.text;
    EXPECT_FLOAT_EQ(real, c.real) << c.text;
  }
}

// Parsing starts at the first character, so a leading space or plus gives 0. Leading zeros do not
// switch to octal: "0000017 0" is 17. The wrapping row is 2^64 + 1, which leaves 1.
TEST_F(number_text, vl_atoi64_reads_leading_digits) {
  struct {
    const char* text;
    int64_t expected;
  } const cases[] = {
      {"123456789012", 123456789012LL},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"0000017 0", 17},
      {"-", 0},
      {"+5", 0},  // only "-" is a sign here
      {"abc", 0},
      {" 5", 0},
      {"18446744073709551617", 1},  // wraps, undetected
  };
  for (const auto& c : cases) EXPECT_EQ(vl_atoi64(c.text), c.expected) << c.text;
  EXPECT_EQ(vl_atoi64(nullptr), 0);
}

// Unlike vl_atoi64, to_int skips leading white space, including U+3000, accepts a plus, and clamps
// to the int32_t range instead of wrapping.
TEST_F(number_text, wide_to_int_and_to_float) {
  struct {
    const char16_t* text;
    int32_t expected;
  } const cases[] = {
      {u"42", 42},           {u"  -17xyz", -17}, {u"\u3000+8", 8},           {u"", 0},
      {u"abc", 0},           {u"2147483647", INT32_MAX}, {u"2147483648", INT32_MAX}, {u"-2147483648", INT32_MIN},
      {u"-99999999999", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(vl_widestring::construct(c.text).to_int(), c.expected);
  EXPECT_FLOAT_EQ(vl_widestring::construct(u"-12.5").to_float(), -12.5f);
  EXPECT_DOUBLE_EQ(vl_widestring::construct(u"0.25").to_double(), 0.25);
  EXPECT_EQ(vl_widestring().to_float(), 0.0f);
}

// Unused low bytes stay zero and bytes after the fourth are ignored, so "Normal" has the id of
// "Norm". Names that share four leading bytes therefore share an id. The last row checks that
// bytes of 0x80 and above are not sign-extended into their neighbours.
TEST_F(number_text, view_ids_put_the_first_byte_highest) {
  EXPECT_EQ(vl_bytestring_view("").get_id(), 0u);
  EXPECT_EQ(vl_bytestring_view("A").get_id(), 0x41000000u);
  EXPECT_EQ(vl_bytestring_view("AB").get_id(), 0x41420000u);
  EXPECT_EQ(vl_bytestring_view("ABC").get_id(), 0x41424300u);
  EXPECT_EQ(vl_bytestring_view("Normal").get_id(), 0x4e6f726du);
  EXPECT_EQ(vl_bytestring_view("\xff\x80", 2).get_id(), 0xff800000u);
}

}  // namespace
