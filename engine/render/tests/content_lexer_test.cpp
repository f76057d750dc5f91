/*
 * Checks a PDF content lexer by running short byte strings through it and comparing element kinds,
 * words, parsed objects and the position left behind. A test builds a lexer over a string it keeps
 * alive, calls read_element, then looks at word() or last_object() before reading on. Inline image
 * tests first parse a dictionary with one lexer and hand it to read_inline_image on a second lexer
 * that holds the image bytes. Many cases end by reading the next element, which proves that the
 * call before it consumed exactly its own input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_content_lexer.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Snapshot of one element. The tables below write kind as a bare number: 1 is a number, 2 a
// keyword, 3 a name and 4 an object.
struct lexed {
  int32_t kind;
  std::string word;
};

// Collects elements until pdf_element_end. Each word is copied by its explicit length, so later
// reads cannot change what was gathered.
std::vector<lexed> lex_all(const std::string& text) {
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  std::vector<lexed> out;
  // The cap makes a lexer that stops advancing produce a failed comparison instead of a hung test.
  for (int guard = 0; guard < 10000; ++guard) {
    const int32_t kind = lexer.read_element();
    if (kind == pdf_element_end) break;
    out.push_back({kind, std::string(lexer.word(), static_cast<size_t>(lexer.word_length()))});
  }
  return out;
}

// Goes by the stored length, not a terminator, so a zero byte inside the string would still be
// compared.
std::string bytes_of(const vl_bytestring& s) { return std::string(s.c_str(), static_cast<size_t>(s.get_length())); }

class content_lexer_test : public vl_engine_test {};

// A word counts as a number only if all of it fits: "12abc" is a keyword, while a lone "-" is
// still a number. Names keep their slash and raw escapes here, so "/Name#20x" stays undecoded.
// Literals such as "\x80" "b" are split because b is a hex digit and would otherwise join the
// escape.
TEST_F(content_lexer_test, element_kinds_follow_the_character_classes) {
  struct row {
    const char* input;
    std::vector<lexed> expected;
  };
  const std::vector<row> rows = {
      {"0.5 -3 +7 .5", {{1, "0.5"}, {1, "-3"}, {1, "+7"}, {1, ".5"}}},
      {"-", {{1, "-"}}},
      {"q 1 0 0 1 2 3 cm", {{2, "q"}, {1, "1"}, {1, "0"}, {1, "0"}, {1, "1"}, {1, "2"}, {1, "3"}, {2, "cm"}}},
      {"/F1 12 Tf", {{3, "/F1"}, {1, "12"}, {2, "Tf"}}},
      {"/Name#20x", {{3, "/Name#20x"}}},
      {"a\x80" "b", {{2, "a"}, {2, "b"}}},        // 0x80 separates words
      {"a\x0b" "b", {{2, "a\x0b" "b"}}},          // 0x0B does not
      {"% comment\nBT % more\rET", {{2, "BT"}, {2, "ET"}}},
      {"/A/B", {{3, "/A"}, {3, "/B"}}},
      {"true false null", {{4, ""}, {4, ""}, {4, ""}}},
      {"12abc", {{2, "12abc"}}},
      {") ]", {{4, ")"}, {4, "]"}}},
  };
  for (const row& r : rows) {
    const std::vector<lexed> got = lex_all(r.input);
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the size of
    // got.
    ASSERT_EQ(got.size(), r.expected.size()) << r.input;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, r.expected[i].kind) << r.input << " #" << i;
      // Objects are checked by kind alone; the text given for them in the table, such as ")" or
      // "", is never compared.
      if (r.expected[i].kind != 4) {
        EXPECT_EQ(got[i].word, r.expected[i].word) << r.input << " #" << i;
      }
    }
  }
}

// The stored word stops at 256 bytes, yet the position moves past all 300. Otherwise the remaining
// 44 would come back as a second keyword ahead of "Q".
TEST_F(content_lexer_test, long_word_is_cut_but_fully_consumed) {
  const std::string text = std::string(300, 'x') + " Q";
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  ASSERT_EQ(lexer.read_element(), pdf_element_keyword);
  EXPECT_EQ(lexer.word_length(), 256);
  EXPECT_EQ(lexer.position(), 300u);
  ASSERT_EQ(lexer.read_element(), pdf_element_keyword);
  EXPECT_STREQ(lexer.word(), "Q");
}

TEST_F(content_lexer_test, objects_of_elements) {
  const std::string text = "[1 [2 3] 4] << /Name#20x /V /K [1 [2] 3] >> << /K >> true";
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  ASSERT_EQ(lexer.read_element(), pdf_element_object);
  pdf_object_array* array = pdf_as_array(lexer.last_object());
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(pdf_object_array::get_count(array), 3);
  // A "[" inside a top-level array opens no nested array, so "[1 [2 3]" gives the flat list 1, 2,
  // 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pdf_object_array::get_integer(array, i), i + 1);
  // The outer array ended at the inner "]": "4" and "]" are left.
  ASSERT_EQ(lexer.read_element(), pdf_element_number);
  EXPECT_STREQ(lexer.word(), "4");
  ASSERT_EQ(lexer.read_element(), pdf_element_object);
  // A stray "]" still reports the object kind but carries no object, so callers have to check
  // last_object() for null.
  EXPECT_EQ(lexer.last_object(), nullptr);

  ASSERT_EQ(lexer.read_element(), pdf_element_object);
  pdf_object_dictionary* dict = pdf_as_dictionary(lexer.last_object());
  ASSERT_NE(dict, nullptr);
  // Dictionary keys are stored decoded and without the slash: "/Name#20x" is looked up as "Name
  // x", as 0x20 is a space.
  EXPECT_EQ(bytes_of(pdf_object_dictionary::get_string(dict, "Name x")), "V");
  // Arrays that are dictionary values do nest, unlike the top-level one above: [1 [2] 3] has three
  // elements, the middle one an array of one.
  pdf_object_array* inner = pdf_object_dictionary::get_array(dict, "K");
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(pdf_object_array::get_count(inner), 3);
  EXPECT_EQ(pdf_object_array::get_count(pdf_object::get_array(pdf_object_array::get_element(inner, 1))), 1);

  ASSERT_EQ(lexer.read_element(), pdf_element_object);
  EXPECT_EQ(lexer.last_object(), nullptr);  // key without a value
  ASSERT_EQ(lexer.read_element(), pdf_element_object);
  ASSERT_NE(lexer.last_object(), nullptr);
  EXPECT_EQ(lexer.last_object()->type, pdf_type_boolean);
  // Taking the object passes ownership to the caller, which is why it outlasts the next
  // read_element and is released by hand.
  pdf_object* taken = lexer.take_last_object();
  EXPECT_EQ(lexer.read_element(), pdf_element_end);
  pdf_object::release(taken);
}

// Octal escapes take at most three digits and keep the low byte: \501 is 0x141, which becomes 0x41
// or "A", and \0061 is byte 6 followed by "1". A backslash before a line break removes both, and
// before an unknown letter only the backslash goes. An odd final hex digit is padded with zero, so
// "4" becomes 0x40, "@". Unclosed strings end with the input.
TEST_F(content_lexer_test, strings) {
  struct row {
    std::string input;
    std::string expected;
  };
  const std::vector<row> rows = {
      {"(a(b)c)", "a(b)c"},
      {"(\\101)", "A"},
      {"(x\\\r\ny)", "xy"},
      {"(x\\\ny)", "xy"},
      {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
      {"(\\(\\)\\\\\\q)", "()\\q"},
      {"(\\501)", "A"},  // 0o501 modulo 256
      {"(\\0061)", std::string("\x06" "1")},
      {"(open", "open"},
      {"<41 42 4>", "AB@"},
      {"<4a4B>", "JK"},
      {"<41", "A"},
  };
  for (const row& r : rows) {
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(r.input.data()), static_cast<uint32_t>(r.input.size()));
    ASSERT_EQ(lexer.read_element(), pdf_element_object) << r.input;
    pdf_object_string* s = pdf_as_string(lexer.last_object());
    ASSERT_NE(s, nullptr) << r.input;
    EXPECT_EQ(bytes_of(s->bytes), r.expected) << r.input;
  }
  // Strings are cut at 32767 bytes, but the rest is still consumed up to the closing parenthesis,
  // so "Q" comes next.
  const std::string big = "(" + std::string(40000, 'z') + ") Q";
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(big.data()), static_cast<uint32_t>(big.size()));
  ASSERT_EQ(lexer.read_element(), pdf_element_object);
  EXPECT_EQ(pdf_as_string(lexer.last_object())->bytes.get_length(), 32767);
  ASSERT_EQ(lexer.read_element(), pdf_element_keyword);
  EXPECT_STREQ(lexer.word(), "Q");
}

// The dictionary is taken out of the local lexer, so it stays valid after that lexer is destroyed.
// The kind is checked with EXPECT because gtest's ASSERT macros need a function returning void.
pdf_object_dictionary* parse_dict(const std::string& text) {
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  EXPECT_EQ(lexer.read_element(), pdf_element_object);
  return pdf_as_dictionary(lexer.take_last_object());
}

// With no filter the size comes from the dictionary: 10 pixels of 3 components at 8 bits make 30
// bytes a row, 60 for two rows. The single space before the data is not counted, and the result is
// also written to "Length".
TEST_F(content_lexer_test, inline_image_without_filter) {
  pdf_object_dictionary* dict = parse_dict("<< /Width 10 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>");
  ASSERT_NE(dict, nullptr);
  const std::string text = " " + std::string(60, '\x07') + "\nEI Q";
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  pdf_object_stream* stream = lexer.read_inline_image(nullptr, dict, false);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->data_length, 60);
  EXPECT_EQ(pdf_object_dictionary::get_integer(stream->dict, "Length"), 60);
  ASSERT_EQ(lexer.read_element(), pdf_element_keyword);
  EXPECT_STREQ(lexer.word(), "EI");
  pdf_object::release(stream);
}

// These dimensions overflow 32-bit arithmetic. After the leading space 6 of the 7 bytes remain,
// "abc EI", and that is the limit. A negative width gives an empty stream, not null.
TEST_F(content_lexer_test, inline_image_hostile_sizes_are_clamped) {
  pdf_object_dictionary* dict =
      parse_dict("<< /Width 2000000000 /Height 2000000000 /ColorSpace /DeviceCMYK /BitsPerComponent 16 >>");
  ASSERT_NE(dict, nullptr);
  const std::string text = " abc EI";
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  pdf_object_stream* stream = lexer.read_inline_image(nullptr, dict, false);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->data_length, 6);  // the bytes left, not a wrapped size
  pdf_object::release(stream);

  dict = parse_dict("<< /Width -5 /Height 3 >>");
  pdf_content_lexer other(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  stream = other.read_inline_image(nullptr, dict, false);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->data_length, 0);
  pdf_object::release(stream);
}

// The last argument selects decoding. When false, the data runs to the line break before "EI" and
// the filter stays. When true, only the first filter is applied and removed: 414243 decodes to
// "ABC", ending at ">", and FlateDecode is left in the array for a later stage.
TEST_F(content_lexer_test, inline_image_with_filter) {
  const std::string text = " 414243> 44 45\nEI Q";
  {
    pdf_object_dictionary* dict = parse_dict("<< /Width 3 /Height 1 /Filter /ASCIIHexDecode >>");
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    pdf_object_stream* stream = lexer.read_inline_image(nullptr, dict, false);
    ASSERT_NE(stream, nullptr);
    // Encoded data kept up to the "EI" keyword, filter kept.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream->data_buffer), static_cast<size_t>(stream->data_length)),
              "414243> 44 45");
    EXPECT_TRUE(pdf_object_dictionary::key_exist(stream->dict, "Filter"));
    ASSERT_EQ(lexer.read_element(), pdf_element_keyword);
    EXPECT_STREQ(lexer.word(), "EI");
    pdf_object::release(stream);
  }
  {
    pdf_object_dictionary* dict = parse_dict("<< /Width 3 /Height 1 /Filter [/ASCIIHexDecode /FlateDecode] >>");
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    pdf_object_stream* stream = lexer.read_inline_image(nullptr, dict, true);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream->data_buffer), static_cast<size_t>(stream->data_length)),
              "ABC");
    pdf_object_array* filters = pdf_object_dictionary::get_array(stream->dict, "Filter");
    ASSERT_EQ(pdf_object_array::get_count(filters), 1);
    EXPECT_EQ(bytes_of(pdf_object_array::get_string(filters, 0)), "FlateDecode");
    pdf_object::release(stream);
  }
  {
    pdf_object_dictionary* dict = parse_dict("<< /Width 3 /Height 1 >>");
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    // Starting at the very end of the input yields null, in contrast to the empty stream that a
    // negative width gives.
    lexer.set_position(static_cast<uint32_t>(text.size()));
    EXPECT_EQ(lexer.read_inline_image(nullptr, dict, true), nullptr);
  }
}

// Skipping stops before the operands of the first operator that isn't a path one, so "9 Tw" keeps
// its 9. Operators must match as whole words: "lx" is not "l", and its operands 3 and 4 are left
// unread.
TEST_F(content_lexer_test, skip_path_operators) {
  struct row {
    std::string input;
    std::string rest;
  };
  const std::vector<row> rows = {
      {"1 2 m 3 4 l 5 6 7 8 re 9 Tw", "9 Tw"},
      {"1 2 3 4 5 6 c S", "S"},
      {"f", "f"},
      {"1 2 x", "1 2 x"},
      {"1 2 l\n", ""},
      {"1 2 m 3 4 lx", "3 4 lx"},
  };
  for (const row& r : rows) {
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(r.input.data()), static_cast<uint32_t>(r.input.size()));
    lexer.skip_path_operators();
    std::string rest = r.input.substr(lexer.position());
    // Drops leading spaces only, so the "1 2 l\n" row also requires the line break to have been
    // consumed.
    rest.erase(0, rest.find_first_not_of(' '));
    EXPECT_EQ(rest, r.rest) << r.input;
  }
}

// Each input repeats an opening token for at least 1 MiB and closes nothing. Passing means that
// reading neither exhausts the stack nor stalls; the loop has no cap, so every read has to make
// progress towards the end.
TEST_F(content_lexer_test, hostile_nesting_is_bounded) {
  for (const char* unit : {"[", "<<", "<< /K [", "<< /K <<"}) {
    std::string text;
    while (text.size() < (1u << 20)) text += unit;
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    int elements = 0;
    while (lexer.read_element() != pdf_element_end) ++elements;
    EXPECT_GT(elements, 0) << unit;
  }
}

}  // namespace
