// UTF-8 and local-code-page conversions of the counted strings.
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "tests/support/vl_engine_fixture.h"
#include "engine/base/tests/string_test_support.h"

namespace {

using string_utf8 = vl_engine_test;

// Local code page tests run under C.UTF-8, as the suite's programs do.
using string_local = vl_utf8_locale_test;

// Each case passes an explicit byte count and checks the exact UTF-16 units. Bad bytes are dropped
// rather than failing the whole text: a sequence cut by the end, by ASCII or by a new lead byte
// yields no unit, and what follows still decodes.
TEST_F(string_utf8, decodes_to_utf16_with_surrogate_pairs) {
  struct {
    const char* what;
    std::string bytes;
    // A code point above U+FFFF becomes two units: f0 9f 98 80 is U+1F600, less 0x10000 is 0xF600,
    // whose top ten bits give 0xD83D and low ten bits 0xDE00.
    std::u16string expected;
  } const cases[] = {
      {"euro sign", "\xe2\x82\xac", u"\u20ac"},
      {"supplementary plane", "\xf0\x9f\x98\x80", std::u16string{0xD83D, 0xDE00}},
      {"CJK extension B", "\xf0\xa0\x80\x80", std::u16string{0xD840, 0xDC00}},
      {"last code point", "\xf4\x8f\xbf\xbf", std::u16string{0xDBFF, 0xDFFF}},
      {"two-byte", "a\xc3\xa9z", u"a\u00e9z"},
      {"stray continuation ignored", "a\x80\xbf" "b", u"ab"},
      {"cut sequence gives nothing", "a\xe2\x82", u"a"},
      {"lead byte restarts", "\xe2\x82\xc3\xa9", u"\u00e9"},
      {"ASCII cancels a sequence", "\xe2x\x82\xac", u"x"},
      {"FE and FF are ignored", "\xe2\xfe\x82\xff\xac", u"\u20ac"},
      {"beyond U+10FFFF", "\xf8\x88\x80\x80\x80", u"\ufffd"},
      {"encoded surrogate kept", "\xed\xa0\xbd", std::u16string{0xD83D}},
  };
  for (const auto& c : cases) {
    vl_widestring w = vl_widestring::from_utf8(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(text_of(w), c.expected) << c.what;
  }
  EXPECT_TRUE(vl_widestring::from_utf8(nullptr).is_empty());
  // A zero in first place empties the result even with a count of 4, unlike the inner zero kept
  // below.
  EXPECT_TRUE(vl_widestring::from_utf8("\0abc", 4).is_empty());
  // Without a count the text runs to its terminating zero.
  EXPECT_EQ(text_of(vl_widestring::from_utf8("ab\xe2\x82\xac")), u"ab\u20ac");
  // An embedded zero is a unit like any other when the count is given.
  EXPECT_EQ(text_of(vl_widestring::from_utf8("a\0b", 3)), std::u16string(u"a\0b", 3));
}

// A high surrogate can only be written once the next unit is known. With two highs and a low, the
// first high goes out alone as three bytes and the second joins the low in four.
TEST_F(string_utf8, encodes_pairs_as_one_sequence_and_lone_surrogates_as_three_bytes) {
  struct {
    const char* what;
    std::u16string units;
    std::string expected;
  } const cases[] = {
      {"euro sign", u"\u20ac", "\xe2\x82\xac"},
      {"pair", std::u16string{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},
      {"lone high at the end", std::u16string{u'a', 0xD83D}, "a\xed\xa0\xbd"},
      {"lone high before text", std::u16string{0xD83D, u'b'}, "\xed\xa0\xbd" "b"},
      {"two highs then a low", std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xed\xa0\xbd\xf0\x9f\x98\x80"},
      {"lone low", std::u16string{0xDE00}, "\xed\xb8\x80"},
      {"boundaries", u"\u007f\u0080\u07ff\u0800\uffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
  };
  for (const auto& c : cases) {
    vl_bytestring b = vl_widestring::utf8_encode(c.units.data(), static_cast<int32_t>(c.units.size()));
    EXPECT_EQ(text_of(b), c.expected) << c.what;
    // Decoding gives the units back: nothing is lost, lone surrogates included.
    vl_widestring back = vl_widestring::from_utf8(b.c_str(), b.get_length());
    // This holds for lone surrogates only because from_utf8 keeps an encoded surrogate as a unit
    // instead of rejecting it.
    EXPECT_EQ(text_of(back), c.units) << c.what;
  }
  EXPECT_TRUE(vl_widestring::utf8_encode(nullptr).is_empty());
  EXPECT_TRUE(vl_widestring::utf8_encode(u"\0a", 2).is_empty());
}

// The generated text has no zero units and no lone surrogates, so it is well-formed UTF-16 and
// must come back unit for unit.
TEST_F(string_utf8, random_text_round_trips) {
  // The fixed seed makes a failure repeatable with the same standard library; how
  // uniform_int_distribution maps the numbers is left to the implementation.
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> plane(0, 3);
  for (int round = 0; round < 200; ++round) {
    std::u16string units;
    for (int i = 0; i < 50; ++i) {
      // The four cases yield UTF-8 sequences of one, two, three and four bytes. Adding 1 in the
      // first keeps zero out, and starting the third at 0xE000 keeps it clear of the surrogates.
      switch (plane(rng)) {
        case 0: units.push_back(static_cast<char16_t>(1 + rng() % 0x7f)); break;
        case 1: units.push_back(static_cast<char16_t>(0x80 + rng() % 0x780)); break;
        case 2: units.push_back(static_cast<char16_t>(0xE000 + rng() % 0x2000)); break;
        default: {
          uint32_t cp = 0x10000 + rng() % 0x100000;
          // For 0x1F600 the offset is 0xF600: shifted right by ten it is 0x3D, giving 0xD83D, and
          // its low ten bits are 0x200, giving 0xDE00.
          units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
          units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3ff)));
        }
      }
    }
    vl_widestring w = vl_widestring::construct(units.c_str(), static_cast<int32_t>(units.size()));
    vl_bytestring b = w.to_utf8();
    EXPECT_EQ(text_of(vl_widestring::from_utf8(b.c_str(), b.get_length())), units);
  }
}

// Under C.UTF-8 the local code page is UTF-8, so from_local and from_utf8 must agree on these
// samples, including the last one, which starts with a surrogate pair.
TEST_F(string_local, local_code_page_round_trips_under_c_utf8) {
  const char* samples[] = {"plain ASCII", "caf\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d",
                           "\xf0\xa0\x80\x80\xe5\xad\x97"};
  for (const char* sample : samples) {
    vl_widestring w = vl_widestring::from_local(sample);
    // Empty is also what a refused conversion returns, so a sample must give text before the
    // comparisons mean anything.
    ASSERT_FALSE(w.is_empty()) << sample;
    EXPECT_EQ(text_of(w), text_of(vl_widestring::from_utf8(sample))) << sample;
    EXPECT_EQ(text_of(w.to_local()), sample);
    EXPECT_EQ(text_of(vl_bytestring::from_widestring(w)), sample);
    EXPECT_EQ(text_of(vl_widestring::from_local_bytestring(vl_bytestring::construct(sample))), text_of(w));
  }
  EXPECT_TRUE(vl_widestring::from_local("").is_empty());
  EXPECT_TRUE(vl_widestring::from_local_cstr("").is_empty());
  EXPECT_TRUE(vl_widestring::from_local(nullptr).is_empty());
  EXPECT_TRUE(vl_bytestring::from_unicode(u"", -1).is_empty());
  // A count of -1 reads up to the terminating zero; the count of 2 below stops before the accented
  // letter.
  EXPECT_EQ(text_of(vl_bytestring::from_unicode(u"ab\u00e9", -1)), "ab\xc3\xa9");
  EXPECT_EQ(text_of(vl_bytestring::from_unicode(u"ab\u00e9", 2)), "ab");

  // from_widestring_cstr stops at the first zero unit.
  vl_widestring embedded = vl_widestring::construct(u"ab\0cd", 5);
  // from_widestring goes by the stored length, so all five units survive, the zero included.
  EXPECT_EQ(text_of(vl_bytestring::from_widestring(embedded)), std::string("ab\0cd", 5));
  EXPECT_EQ(text_of(vl_bytestring::from_widestring_cstr(embedded)), "ab");
}

// Local conversion is all or nothing: one bad byte, a cut sequence or a lone surrogate loses the
// good text around it too, where from_utf8 would keep that text.
TEST_F(string_local, input_the_converter_refuses_gives_the_empty_string) {
  EXPECT_TRUE(vl_widestring::from_local("ok \xff bad").is_empty());
  EXPECT_TRUE(vl_widestring::from_local("cut \xe4\xb8").is_empty());
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_TRUE(vl_bytestring::from_unicode(lone, -1).is_empty());

  // The "C" locale's set is ASCII: only ASCII text converts.
  std::setlocale(LC_CTYPE, "C");
  // Conversions follow the locale in force at the call. The fixture's TearDown sets "C" again, so
  // this switch does not reach later tests.
  EXPECT_EQ(text_of(vl_widestring::from_local("ascii")), u"ascii");
  EXPECT_TRUE(vl_widestring::from_local("caf\xc3\xa9").is_empty());
  EXPECT_TRUE(vl_widestring::construct(u"caf\u00e9").to_local().is_empty());
}

TEST_F(string_utf8, from_ascii_masks_to_seven_bits) {
  // Clearing the top bit turns 0xC1 into 0x41, the letter A.
  EXPECT_EQ(text_of(vl_widestring::from_ascii("Abc\xc1")), u"AbcA");
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // \x80 escape.
  EXPECT_EQ(text_of(vl_widestring::from_ascii("ab\x80" "cd", 5)), u"ab");  // 0x80 masks to a zero unit
  EXPECT_EQ(text_of(vl_widestring::from_ascii("abcdef", 3)), u"abc");
  EXPECT_TRUE(vl_widestring::from_ascii(nullptr).is_empty());
}

TEST_F(string_utf8, decoder_output_is_a_binary_buffer_of_units) {
  vl_utf8_decoder decoder;
  const char* bytes = "\xe2\x82\xac\xf0\x9f\x98\x80";
  for (const char* p = bytes; *p; ++p) decoder.input(static_cast<uint8_t>(*p));
  // The size counts bytes, not units: one unit for the euro sign and two for the pair, at two
  // bytes each, make 6.
  EXPECT_EQ(decoder.output.size, 6u);
  EXPECT_EQ(decoder.pending, 0);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(text_of(decoder.get_result()), (std::u16string{0x20AC, 0xD83D, 0xDE00}));
  decoder.input(0xE2);
  // 0xE2 opens a three-byte sequence, so two continuation bytes are still awaited.
  EXPECT_EQ(decoder.pending, 2);

  vl_utf8_encoder encoder;
  encoder.input(0xD83D);
  EXPECT_EQ(encoder.output.size, 0u);  // waiting for the partner
  encoder.input(0xDE00);
  encoder.finish();
  EXPECT_EQ(text_of(encoder.get_result()), "\xf0\x9f\x98\x80");
}

}  // namespace
