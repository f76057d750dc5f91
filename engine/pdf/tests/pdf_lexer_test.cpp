// Lexical layer: character classes, number text, names, strings, PDF text
// encoding and the object writer's exact spacing.
#include "engine/pdf/pdf_lexer.h"

#include "engine/pdf/tests/pdf_test_support.h"

namespace {

// Feeds small inputs to the lexer's free functions and compares the results byte for byte, so a
// single changed space or escape fails a test. Names and text are checked in both directions. The
// writer tests parse a source string into an object first and write it back into a vl_binary_buf.
// No test depends on another: each builds its own parsers, holders and buffers.
class pdf_lexer_test : public vl_engine_test {};

TEST_F(pdf_lexer_test, character_classes) {
  // The class is returned as an ASCII letter, so 128 slots are enough to index by it.
  int counts[128] = {};
  for (int b = 0; b < 256; ++b) ++counts[static_cast<int>(pdf_char_type(uint8_t(b)))];
  // 7 + 10 + 13 + 226 = 256, so these four letters cover every byte value and leave no room for a
  // fifth class.
  EXPECT_EQ(counts['W'], 7);
  EXPECT_EQ(counts['D'], 10);
  EXPECT_EQ(counts['N'], 13);
  EXPECT_EQ(counts['R'], 226);
  // These are all 7 bytes of class 'W'. Note 0x80, which is not among the six white-space
  // characters of the PDF standard.
  for (uint8_t b : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20, 0x80}) EXPECT_TRUE(pdf_is_white(b)) << int(b);
  for (char c : std::string("%()/<>[]{}")) EXPECT_TRUE(pdf_is_delimiter(uint8_t(c))) << c;
  EXPECT_TRUE(pdf_is_regular(0x81));
  EXPECT_TRUE(pdf_is_regular('#'));
}

TEST_F(pdf_lexer_test, number_text) {
  struct number_case {
    const char* text;
    bool is_integer;
    double value;
  };
  // A decimal point makes the value real even with no digits after it ("+3."). Reading stops at
  // the first character that cannot continue the number, so "12abc" gives 12.
  const number_case cases[] = {
      {"12", true, 12},           {"-.5", false, -0.5},      {"+3.", false, 3.0},
      {"007", true, 7},           {"12abc", true, 12},       {"-17", true, -17},
      {"0.123456789012345", false, 0.12345678901},
  };
  for (const auto& c : cases) {
    pdf_number_value v = pdf_parse_number(c.text);
    EXPECT_EQ(v.is_integer, c.is_integer) << c.text;
    if (c.is_integer) {
      EXPECT_EQ(v.integer, int32_t(c.value)) << c.text;
    } else {
      EXPECT_FLOAT_EQ(v.real, float(c.value)) << c.text;
    }
  }
  object_ptr n(pdf_new_number_from_text("-.5"));
  ASSERT_NE(pdf_as_number(n.get()), nullptr);
  EXPECT_EQ(pdf_as_number(n.get())->is_integer, 0);
  // -0.5 has an exact binary form, so plain equality is enough here.
  EXPECT_EQ(pdf_object::get_number(n.get()), -0.5f);
}

TEST_F(pdf_lexer_test, names_encode_and_decode) {
  struct encode_case {
    std::string decoded;
    std::string encoded;
  };
  const encode_case cases[] = {
      {"A B", "A#20B"}, {"#", "#23"}, {"\xE9t\xE9", "#E9t#E9"}, {"a/b(c)", "a#2Fb#28c#29"}, {"Plain", "Plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(pdf_name_encode(bs(c.decoded))), c.encoded);
    EXPECT_EQ(str(pdf_name_decode(std::string_view(c.encoded))), c.decoded);
  }
  vl_bytestring plain = bs("Regular_Name-1.0");
  // Comparing buffer pointers shows that a name with nothing to escape comes back on the same
  // buffer.
  EXPECT_EQ(pdf_name_encode(plain).string_data(), plain.string_data());  // shared, not copied
  EXPECT_EQ(pdf_name_decode_string(plain).string_data(), plain.string_data());
  // An escape needs two characters after '#', but they need not both be hex digits: in "#4g" the 4
  // gives the high half and g counts as 0, hence 0x40. With fewer than two characters left, as in
  // the next two cases, '#' stays literal.
  EXPECT_EQ(str(pdf_name_decode("#4g")), "\x40");
  EXPECT_EQ(str(pdf_name_decode("ab#x")), "ab#x");
  EXPECT_EQ(str(pdf_name_decode("ab#")), "ab#");
}

TEST_F(pdf_lexer_test, string_syntax) {
  // CR and LF are escaped because a reader turns a raw line end inside a literal string into LF.
  // The bytes 0x01 and 0xFF go out unchanged.
  EXPECT_EQ(str(pdf_encode_string(std::string_view("a()\\\r\n\x01\xff", 8), false)), "(a\\(\\)\\\\\\r\\n\x01\xff)");
  // The explicit length is needed: the first byte is zero and would end a C string.
  EXPECT_EQ(str(pdf_encode_string(std::string_view("\x00\xab", 2), true)), "<00AB>");
  EXPECT_EQ(str(pdf_encode_string("", false)), "()");
}

TEST_F(pdf_lexer_test, text_encoding) {
  auto decode = [](std::string bytes) {
    return wstr(pdf_decode_text(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size())));
  };
  EXPECT_EQ(decode("\xFE\xFF"), u"");
  EXPECT_EQ(decode(std::string("\xFE\xFF\x00\x41\x00\x42", 6)), u"AB");
  EXPECT_EQ(decode(std::string("\xFF\xFE\x41\x00", 4)), u"A");
  EXPECT_EQ(decode("\xA0"), u"\u20AC");
  // 0x9F has no character and decodes to U+0000, which is appended separately because a literal
  // would end at it.
  EXPECT_EQ(decode("\x18\x80\x9F"), std::u16string(u"\u02D8\u2022") + char16_t(0));
  // A language escape (0x001B ... 0x001B) is dropped, also when unclosed.
  EXPECT_EQ(decode(std::string("\xFE\xFF\x00\x41\x00\x1B\x00x\x00y\x00\x1B\x00\x42", 14)), u"AB");
  EXPECT_EQ(decode(std::string("\xFE\xFF\x00\x41\x00\x1B\x00x", 8)), u"A");
  EXPECT_EQ(decode(std::string("\xFE\xFF\x00\x41\x00", 5)), u"A");  // odd byte ignored

  EXPECT_EQ(str(pdf_encode_text(u"Hello")), "Hello");
  EXPECT_EQ(str(pdf_encode_text(u"\u20AC\u2022")), "\xA0\x80");
  // U+4E2D has no single-byte code, so the whole text switches to big-endian UTF-16 behind FE FF,
  // 'a' included: 2 + 2 + 2 bytes.
  EXPECT_EQ(str(pdf_encode_text(u"a\u4E2D")), std::string("\xFE\xFF\x00\x61\x4E\x2D", 6));
  EXPECT_TRUE(pdf_encode_text(u"").is_empty());
  // Every PDFDocEncoding byte comes back to itself, except the undefined codes.
  for (int b = 1; b < 256; ++b) {
    if (b == 0x7F || b == 0x9F || b == 0xAD) continue;
    std::string one(1, char(b));
    EXPECT_EQ(str(pdf_encode_text(decode(one).c_str(), 1)), one) << b;
  }
}

TEST_F(pdf_lexer_test, object_text_spacing) {
  pdf_indirect_objects holder;
  pdf_object* five = pdf_new_integer(5);
  holder.insert_indirect_object(5, five);
  struct text_case {
    const char* source;
    const char* text;
  };
  // Numbers, true and null bring their own leading space, while names, strings and arrays delimit
  // themselves. A reference has a space on both sides, so a number after it is preceded by two.
  const text_case cases[] = {
      {"[1/A(x)]", "[ 1/A(x)]"},
      {"<</Key 5 0 R>>", "<</Key 5 0 R >>"},
      {"[5 0 R 2]", "[ 5 0 R  2]"},
      {"<</A true/B 1.5/C<0A>/D null/E[]>>", "<</A true/B 1.5/C<0A>/D null/E[]>>"},
      {"/A#20B", "/A#20B"},
  };
  for (const auto& c : cases) {
    text_parser p(c.source);
    auto object = p.object(&holder);
    vl_binary_buf out;
    pdf_write_object_text(out, object.get());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.size), c.text) << c.source;
  }
  vl_binary_buf out;
  pdf_write_object_text(out, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.size), " null");
  // Indirect members are written as references.
  object_ptr array(pdf_new_array());
  // Object five got number 5 from the holder above, so the array stores a reference to it, not the
  // value.
  pdf_object_array::add(pdf_as_array(array.get()), five, &holder);
  vl_binary_buf ref_out;
  pdf_write_object_text(ref_out, array.get());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ref_out.data), ref_out.size), "[ 5 0 R ]");
}

TEST_F(pdf_lexer_test, stream_text_carries_raw_data) {
  text_parser p("<</Length 3/Filter/AHx>>stream\n616\nendstream");
  auto stream = p.object();
  vl_binary_buf out;
  pdf_write_object_text(out, stream.get());
  // The odd hex digits "616" come out undecoded and Filter is kept. The line breaks around the
  // data are the writer's own CR LF, not the LF of the source.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.size),
            "<</Length 3/Filter/AHx>>stream\r\n616\r\nendstream");
}

}  // namespace
