// The process-wide ANSI code page and the conversions with the East Asian
// and Western code pages the font layer relies on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_widestring.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// The code page outlives a single test, so a value left set would change what the next test sees.
// TearDown puts back 0, which returns the choice to the environment, before the base fixture
// closes down.
class codepage_test : public vl_engine_test {
 protected:
  void TearDown() override {
    vl_set_ansi_codepage(0);
    vl_engine_test::TearDown();
  }
};

// Takes over the caller's reference: the units are copied out first, then drop releases the data.
// A null result becomes an empty string, so a failed conversion shows up as a mismatch with the
// non-empty expected bytes.
std::string bytes_of(vl_string_data* d) {
  std::string out = d ? std::string(d->units<char>(), static_cast<size_t>(d->length)) : std::string();
  vl_string_data::drop(d);
  return out;
}

std::u16string units_of(vl_string_data* d) {
  std::u16string out = d ? std::u16string(d->units<char16_t>(), static_cast<size_t>(d->length)) : std::u16string();
  vl_string_data::drop(d);
  return out;
}

TEST(codepage_locale, locale_names_give_their_code_pages) {
  struct row {
    const char* locale;
    int32_t code_page;
  };
  // Language and region decide the result, not the encoding suffix: "zh_CN.UTF-8" gives 936 and
  // "ja_JP.UTF-8" gives 932. An empty or null locale gives 1252.
  const row rows[] = {{"zh_CN.UTF-8", 936}, {"zh_TW.Big5", 950}, {"zh_HK", 950}, {"ja_JP.UTF-8", 932},
                      {"ko_KR.EUC-KR", 949}, {"de_DE.UTF-8", 1252}, {"C.UTF-8", 1252}, {"", 1252},
                      {nullptr, 1252}};
  for (const row& r : rows) EXPECT_EQ(vl_codepage_of_locale(r.locale), r.code_page) << (r.locale ? r.locale : "null");
}

TEST_F(codepage_test, explicit_setting_overrides_and_resets) {
  vl_set_ansi_codepage(949);
  EXPECT_EQ(vl_get_ansi_codepage(), 949);
  vl_set_ansi_codepage(0);
  // Back to the environment (the test runner sets LC_ALL=C.UTF-8).
  const char* all = std::getenv("LC_ALL");
  if (all && *all) {
    EXPECT_EQ(vl_get_ansi_codepage(), vl_codepage_of_locale(all));
  }
}

TEST_F(codepage_test, east_asian_and_western_round_trips) {
  struct row {
    int32_t code_page;
    std::u16string text;
    std::string bytes;
  };
  const row rows[] = {
      {936, u"\u5b8b\u4f53", "\xcb\xce\xcc\xe5"},        // SimSun's Chinese name in GBK
      {950, u"\u660e\u9ad4", "\xa9\xfa\xc5\xe9"},        // Big5
      {932, u"\u30b4\u30b7\u30c3\u30af", "\x83\x53\x83\x56\x83\x62\x83\x4e"},  // Shift-JIS
      {949, u"\uad74\ub9bc", "\xb1\xbc\xb8\xb2"},        // Gulim in Wansung
      {1252, u"caf\u00e9 \u20ac", "caf\xe9 \x80"},
  };
  for (const row& r : rows) {
    // Sizes are counts of UTF-16 units here and of bytes in the reverse call: the first row's 2
    // units become 4 bytes.
    EXPECT_EQ(bytes_of(vl_utf16_to_codepage(r.code_page, r.text.data(), r.text.size())), r.bytes) << r.code_page;
    EXPECT_EQ(units_of(vl_codepage_to_utf16(r.code_page, r.bytes.data(), r.bytes.size())), r.text) << r.code_page;
  }
}

TEST_F(codepage_test, unmappable_and_invalid_text_give_nothing) {
  const std::u16string hangul = u"\uad74";
  EXPECT_EQ(vl_utf16_to_codepage(1252, hangul.data(), hangul.size()), nullptr);
  const std::string broken = "\x83";  // a lead byte without its trail byte
  EXPECT_EQ(vl_codepage_to_utf16(932, broken.data(), broken.size()), nullptr);
  // 0 resets the setting in vl_set_ansi_codepage, but it is refused as a code page to convert
  // with.
  EXPECT_EQ(vl_codepage_to_utf16(0, "abc", 3), nullptr);
}

TEST_F(codepage_test, string_conversions_follow_the_explicit_code_page) {
  vl_set_ansi_codepage(936);
  vl_widestring wide = vl_widestring::from_local_cstr("\xcb\xce\xcc\xe5");
  ASSERT_EQ(wide.get_length(), 2);
  EXPECT_EQ(wide.c_str()[0], u'\u5b8b');
  const char16_t song[] = u"\u5b8b";
  // The count 1 leaves out the array's terminating zero, so one unit goes in and its two GBK bytes
  // come out.
  vl_bytestring narrow = vl_bytestring::from_unicode(song, 1);
  EXPECT_EQ(std::string(narrow.c_str(), static_cast<size_t>(narrow.get_length())), "\xcb\xce");
}

}  // namespace
