// printf-style formatting of byte and wide strings: the engine's own
// prefixes and text-width rules, sizing, and agreement with the C library on
// numbers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "tests/support/vl_engine_fixture.h"
#include "engine/base/tests/string_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using string_format = vl_utf8_locale_test;

std::string formatted(const char* format, ...) {
  vl_bytestring s;
  va_list args;
  va_start(args, format);
  bool ok = s.format_v(format, args);
  va_end(args);
  EXPECT_TRUE(ok);
  EXPECT_NE(s.string_data(), nullptr) << "a formatted string always has a buffer";
  return text_of(s);
}

TEST_F(string_format, byte_format_text_arguments_of_both_widths) {
  EXPECT_EQ(formatted("%s|%S|%ls|%hs", "narrow", u"wide", u"w\u00e9", "h"), "narrow|wide|w\xc3\xa9|h");
  EXPECT_EQ(formatted("[%6s][%-6s][%.2s][%6.2S]", "ab", "ab", "abcdef", u"abcdef"), "[    ab][ab    ][ab][    ab]");
  EXPECT_EQ(formatted("%c%C%lc", 'x', u'\u20ac', u'y'), "x\xe2\x82\xacy");
  // A precision cut between the halves of a surrogate pair drops the pair.
  EXPECT_EQ(formatted("[%.2S]", u"a\U0001F600"), "[a]");
  EXPECT_EQ(formatted("[%.3S]", u"a\U0001F600"), "[a\xf0\x9f\x98\x80]");
  // With a precision the text need not be terminated: nothing past it is read.
  const char16_t unterminated[2] = {u'a', static_cast<char16_t>(0xD83D)};
  EXPECT_EQ(formatted("[%.2S]", unterminated), "[a]");
  // Null text prints "(null)", sized in full.
  EXPECT_EQ(formatted("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(formatted("<%10s>", static_cast<const char*>(nullptr)), "<    (null)>");
  EXPECT_EQ(formatted("%S", static_cast<const char16_t*>(nullptr)), "(null)");
  // "%%", a trailing "%", unknown conversions.
  EXPECT_EQ(formatted("100%% %"), "100% ");
  EXPECT_EQ(formatted("a%yb"), "ab");
  // Output stops at a printed zero byte.
  EXPECT_EQ(formatted("ab%cde", 0), "ab");
  // An empty result still has a buffer.
  EXPECT_EQ(formatted(""), "");
  EXPECT_EQ(formatted("%s", ""), "");
}

TEST_F(string_format, numbers_match_the_c_library) {
  char expected[512];
  struct {
    const char* format;
    double value;
  } const floats[] = {
      {"%f", 1.5},   {"%.3f", -2.0 / 3}, {"%10.2f", 3.14159}, {"%-10.1f|", 2.25}, {"%e", 12345.678},
      {"%g", 1e-7},  {"%G", 1e30},       {"%+.0f", 2.5},      {"%#x", 0},         {"%f", 1e300},
  };
  for (const auto& c : floats) {
    if (std::string(c.format) == "%#x") continue;
    std::snprintf(expected, sizeof(expected), c.format, c.value);
    EXPECT_EQ(formatted(c.format, c.value), expected) << c.format;
  }
  std::snprintf(expected, sizeof(expected), "%d %5d %-5d| %05d %x %X %o %u %+d % d", -17, 42, 42, -42, 255u, 255u,
                8u, 4000000000u, 3, 3);
  EXPECT_EQ(formatted("%d %5d %-5d| %05d %x %X %o %u %+d % d", -17, 42, 42, -42, 255u, 255u, 8u, 4000000000u, 3, 3),
            expected);
  // 64-bit arguments through "I64" and "ll", size_t through "I" and "z".
  EXPECT_EQ(formatted("%I64d %lld %I64u %Iu %zu %ld", INT64_MIN, 1234567890123LL, UINT64_MAX, size_t{7}, size_t{8},
                      -5L),
            "-9223372036854775808 1234567890123 18446744073709551615 7 8 -5");
  EXPECT_EQ(formatted("%*d|%-*d|%.*f", 5, 1, 4, 2, 2, 0.125), "    1|2   |0.12");
  EXPECT_EQ(formatted("%*d|", -4, 7), "7   |");  // a negative width left-justifies
  EXPECT_EQ(formatted("%hd %hhu", 70000, 257), "4464 1");
  void* pointer = reinterpret_cast<void*>(0x1234);
  std::snprintf(expected, sizeof(expected), "%p", pointer);
  EXPECT_EQ(formatted("%p", pointer), expected);
}

// Compiles the de_DE locale (decimal comma) into a private folder, as the
// machine need not have it installed; false when the locale sources are missing.
bool use_comma_locale(const std::string& folder) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  std::filesystem::create_directories(folder);
  std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder + "/de_DE.UTF-8/LC_NUMERIC")) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST_F(string_format, numbers_keep_a_point_in_any_locale) {
  // A program that sets a comma locale must still write PDF numbers with ".".
  std::string folder = ::testing::TempDir() + "vl_locales_" + std::to_string(getpid());
  bool have_locale = use_comma_locale(folder);
  if (have_locale) {
    char reference[32];
    std::snprintf(reference, sizeof(reference), "%.2f", 1.5);
    EXPECT_STREQ(reference, "1,50") << "the locale really uses a comma";
    EXPECT_EQ(formatted("%.2f|%g|%e", 1.5, 0.25, 2.0), "1.50|0.25|2.000000e+00");
    vl_widestring w;
    ASSERT_TRUE(w.format(u"%.1f", 2.5));
    EXPECT_EQ(text_of(w), u"2.5");
  }
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  VL_REQUIRE_ORACLE(have_locale, "the de_DE locale (or the locales package to build it)");
}

TEST_F(string_format, large_outputs_and_literals_are_sized_exactly) {
  std::string literal(5000, 'x');
  EXPECT_EQ(formatted(literal.c_str()), literal);
  std::string wide_number = formatted("%2000d", 5);
  ASSERT_EQ(wide_number.size(), 2000u);
  EXPECT_EQ(wide_number.back(), '5');
  std::string precise = formatted("%.400f", 1.0);
  EXPECT_EQ(precise.size(), 402u);
  std::string long_arg(10000, 'y');
  EXPECT_EQ(formatted("<%s>", long_arg.c_str()), "<" + long_arg + ">");
}

TEST_F(string_format, n_writes_nothing) {
  int target = 77;
  EXPECT_EQ(formatted("ab%ncd%d", &target, 5), "abcd5");
  EXPECT_EQ(target, 77);
}

TEST_F(string_format, formatting_from_the_strings_own_text) {
  vl_bytestring s = vl_bytestring::construct("self");
  ASSERT_TRUE(s.format("%s-%s-%s", s.c_str(), s.c_str(), s.c_str()));
  EXPECT_EQ(text_of(s), "self-self-self");
  vl_bytestring shared(s);
  ASSERT_TRUE(s.format("%d", 1));
  EXPECT_EQ(text_of(shared), "self-self-self");
  EXPECT_EQ(text_of(s), "1");
}

TEST_F(string_format, wide_format_reverses_the_text_widths) {
  vl_widestring w;
  ASSERT_TRUE(w.format(u"%s|%S|%hs|%ls|%d|%.1f|%c|%C", u"w\u00e9", "n\xc3\xa9", "h", u"l", -3, 2.25, u'\u20ac', 'a'));
  EXPECT_EQ(text_of(w), u"w\u00e9|n\u00e9|h|l|-3|2.2|\u20ac|a");
  EXPECT_EQ(text_of(vl_widestring_format(u"%5s|%-3d|%%|%I64x", u"ab", 7, 0xabcdef0123LL)), u"   ab|7  |%|abcdef0123");
  EXPECT_EQ(text_of(vl_widestring_format(u"%s", static_cast<const char16_t*>(nullptr))), u"(null)");
  // Precision never splits a surrogate pair.
  EXPECT_EQ(text_of(vl_widestring_format(u"%.1S", "\xf0\x9f\x98\x80")), u"");
  EXPECT_EQ(text_of(vl_widestring_format(u"%.2S", "\xf0\x9f\x98\x80")), u"\U0001F600");
  vl_widestring empty = vl_widestring_format(u"");
  EXPECT_NE(empty.string_data(), nullptr);
  EXPECT_EQ(empty.get_length(), 0);
}

}  // namespace
