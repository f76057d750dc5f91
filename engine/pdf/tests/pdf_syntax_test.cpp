// Syntax parser: words, numbers and references, strings, dictionaries and
// arrays with their recovery rules, nesting limits, stream lengths, searches.
#include "engine/pdf/pdf_syntax.h"

#include <cstdio>

#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/pdf_test_support.h"

namespace {

class pdf_syntax_test : public vl_counted_engine_test {};

std::string text_of(const pdf_object* object) {
  vl_binary_buf out;
  pdf_write_object_text(out, object);
  return std::string(reinterpret_cast<char*>(out.data), out.size);
}

TEST_F(pdf_syntax_test, numbers_and_references) {
  pdf_indirect_objects holder;
  struct case_t {
    const char* input;
    int32_t type;
    int32_t value;         // number value or referenced number
    int32_t position_after;
  };
  // A reference is taken whole, all 6 bytes of "12 0 R". When the third word is not "R", the words
  // read ahead are given back and the position returns to 2, just after "12". A real used as
  // object number is cut to its integer part.
  const case_t cases[] = {
      {"12 0 R", pdf_type_reference, 12, 6}, {"12 0 obj", pdf_type_number, 12, 2},
      {"12 R", pdf_type_number, 12, 2},      {"1.5 0 R", pdf_type_reference, 1, 7},
      {"7", pdf_type_number, 7, 1},          {"-4 5", pdf_type_number, -4, 2},
  };
  for (const auto& c : cases) {
    text_parser p(c.input);
    auto object = p.object(&holder);
    ASSERT_NE(object, nullptr) << c.input;
    EXPECT_EQ(object->type, c.type) << c.input;
    if (c.type == pdf_type_reference) {
      EXPECT_EQ(pdf_as_reference(object.get())->ref_objnum, uint32_t(c.value)) << c.input;
      // The reference has to point at the holder passed to the parser, through which it would be
      // resolved.
      EXPECT_EQ(pdf_as_reference(object.get())->holder, &holder);
    } else {
      EXPECT_EQ(pdf_object::get_integer(object.get()), c.value) << c.input;
    }
    EXPECT_EQ(p->get_position(), c.position_after) << c.input;
  }
}

TEST_F(pdf_syntax_test, literal_and_hex_strings) {
  struct case_t {
    std::string input;  // after the opening delimiter
    std::string bytes;
    bool hex;
  };
  // Octal escapes take at most three digits, so \0053 is byte 5 followed by '3', and \400 keeps
  // only its low eight bits, 0. An escaped line end disappears, CR LF counting as one, and an
  // unknown escape such as \q loses just its backslash. In hex strings a missing last digit counts
  // as 0, and a character that is no hex digit is skipped.
  const case_t cases[] = {
      {"(a(b)c)", "a(b)c", false},
      {"(a\\)", "a)", false},  // unterminated: what was read
      {"(\\101)", "A", false},
      {"(\\5x)", "\x05x", false},
      {"(\\0053)", "\x05" "3", false},
      {"(ab\\\r\ncd)", "abcd", false},
      {"(ab\\\ncd\\\rx)", "abcdx", false},
      {"(\\n\\t\\q\\\\)", "\n\tq\\", false},
      {"(\\377\\400)", std::string("\xff\x00", 2), false},
      {"<48 65 6C6C6F>", "Hello", true},
      {"<4>", "\x40", true},
      {"<4g1>", "\x41", true},
  };
  for (const auto& c : cases) {
    text_parser p(c.input);
    auto object = p.object();
    auto* s = pdf_as_string(object.get());
    ASSERT_NE(s, nullptr) << c.input;
    EXPECT_EQ(str(s->bytes), c.bytes) << c.input;
    EXPECT_EQ(s->hex != 0, c.hex) << c.input;
  }
}

TEST_F(pdf_syntax_test, dictionary_and_array_recovery) {
  struct case_t {
    std::string input;
    std::string text;     // written back; "" for null
    std::string next_word;  // what the caller reads next
  };
  // A key without a value is dropped, a later duplicate wins and a stray word between entries is
  // skipped. "endobj" closes a dictionary and ">>" closes an array, and both stay unread for the
  // caller, but a dictionary cut off by the end of input gives null where an array keeps its
  // members. Among stray closers, "]" is consumed and ">>" is not. Names are decoded on reading,
  // so #41 comes back as A, while the space is escaped again on writing.
  const case_t cases[] = {
      {"<</A 1 /B>>", "<</A 1>>", ""},
      {"<</A 1 /A 2>>", "<</A 2>>", ""},
      {"<</A 1 endobj", "<</A 1>>", "endobj"},
      {"<</A 1 junk /B 2>>", "<</A 1/B 2>>", ""},
      {"<</A 1 /B", "", ""},  // unterminated dictionary
      {"[1 2]", "[ 1 2]", ""},
      {"[1 2 >>", "[ 1 2]", ">>"},
      {"[1 2", "[ 1 2]", ""},
      {"<</#41#20 1/ 2>>", "<</A#20 1/ 2>>", ""},
      {"] x", "", "x"},
      {">> x", "", ">>"},
  };
  for (const auto& c : cases) {
    text_parser p(c.input);
    auto object = p.object();
    if (c.text.empty()) {
      EXPECT_EQ(object, nullptr) << c.input;
    } else {
      EXPECT_EQ(text_of(object.get()), c.text) << c.input;
    }
    // The next word shows where the parser stopped, which the text written back cannot reveal.
    EXPECT_EQ(str(p->get_next_word()), c.next_word) << c.input;
  }
}

// The members in a notation of the test's own: integers, reals to one
// decimal, "n R", "/N", "(bytes)", nested brackets.
std::string shape(const pdf_object* object) {
  if (!object) return "null";
  switch (object->type) {
    case pdf_type_number: {
      const auto* n = static_cast<const pdf_object_number*>(object);
      // Integers print without a decimal point, so a number read as the wrong kind changes the
      // text.
      if (n->is_integer) return std::to_string(n->integer);
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(n->real));
      return text;
    }
    case pdf_type_reference:
      // The generation is left out, so "3 0 R" shows as "3 R".
      return std::to_string(static_cast<const pdf_object_reference*>(object)->ref_objnum) + " R";
    case pdf_type_name:
      return "/" + str(static_cast<const pdf_object_name*>(object)->name);
    case pdf_type_string:
      return "(" + str(static_cast<const pdf_object_string*>(object)->bytes) + ")";
    case pdf_type_array: {
      const auto* array = static_cast<const pdf_object_array*>(object);
      std::string out = "[";
      for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i)
        out += (i ? " " : "") + shape(pdf_object_array::get_element(array, i));
      return out + "]";
    }
    default:
      return "?";
  }
}

// Members are numbers unless a number, a number and "R" follow each other;
// each run below is worked out by hand from that rule, and the reader must
// stop where the array ends whatever it read ahead.
TEST_F(pdf_syntax_test, array_members_after_look_ahead) {
  pdf_indirect_objects holder;
  struct case_t {
    std::string input;
    std::string text;
    std::string next_word;
  };
  // In "[1 2 3 R]" the 1 cannot start a reference because 3 follows 2, so it stays a number and "2
  // 3 R" becomes the reference. An "R" without two numbers before it is consumed and ends the
  // array: "[1 R 2] x" leaves "2" as the next word. "obj" is consumed in the same way, while ">>"
  // is left unread. A comment between members hides everything up to its line end.
  const case_t cases[] = {
      {"[1 2 3 4 5] x", "[1 2 3 4 5]", "x"},
      {"[1 0 R 2 0 R] x", "[1 R 2 R]", "x"},
      {"[1 2 3 0 R 4] x", "[1 2 3 R 4]", "x"},
      {"[1 2 R] x", "[1 R]", "x"},
      {"[7 1 2 R] x", "[7 1 R]", "x"},
      {"[1 2 3 R] x", "[1 2 R]", "x"},
      {"[1 R 2] x", "[1]", "2"},
      {"[1 2 /N 3] x", "[1 2 /N 3]", "x"},
      {"[1 /N 0 R] x", "[1 /N 0]", "]"},
      {"[1 % 2 0 R\n 3 0 R 4] x", "[1 3 R 4]", "x"},
      {"[1.5 -2 +3 4 0 R] x", "[1.5 -2 3 4 R]", "x"},
      {"[[1 2] 3 [4 0 R]] x", "[[1 2] 3 [4 R]]", "x"},
      {"[1 (a) 2 <41> 3] x", "[1 (a) 2 (A) 3]", "x"},
      {"[1 2 3 obj", "[1 2 3]", ""},
      {"[1 2 >>", "[1 2]", ">>"},
      {"[1 2", "[1 2]", ""},
      {"[1 2 0", "[1 2 0]", ""},
      {"[] x", "[]", "x"},
  };
  for (const auto& c : cases) {
    text_parser p(c.input);
    auto object = p.object(&holder);
    ASSERT_NE(object, nullptr) << c.input;
    EXPECT_EQ(shape(object.get()), c.text) << c.input;
    EXPECT_EQ(str(p->get_next_word()), c.next_word) << c.input;
  }

  // A cross-reference stream's "Index": one pair per object, thousands of
  // numbers, the pairs "n 1" with n counting up from 10.
  std::string index = "[";
  // Every pair is followed by another number and never by "R", so the look-ahead fails at each
  // member and must neither lose nor reorder one.
  for (int n = 10; n < 3010; ++n) index += std::to_string(n) + " 1 ";
  text_parser p(index + "] /Next");
  auto object = p.object(&holder);
  const pdf_object_array* array = pdf_as_array(object.get());
  ASSERT_NE(array, nullptr);
  // 3000 pairs make 6000 members; the loop below relies on that count.
  ASSERT_EQ(pdf_object_array::get_count(array), 6000);
  for (int32_t i = 0; i < 6000; ++i) {
    const pdf_object* member = pdf_object_array::get_element(array, i);
    ASSERT_EQ(member->type, pdf_type_number) << i;
    // Even indexes hold the counter and odd ones the 1: index 5998 gives 10 + 2999 = 3009.
    ASSERT_EQ(pdf_object::get_integer(member), i % 2 ? 1 : 10 + i / 2) << i;
  }
  EXPECT_EQ(str(p->get_next_word()), "/Next");
}

TEST_F(pdf_syntax_test, repeated_keys_beyond_thirty_two_do_not_leak) {
  // Taken before the inner scope and compared after it, when the parser and its object are already
  // destroyed.
  long before = memory->live_blocks;
  {
    std::string input = "<<";
    for (int i = 0; i < 40; ++i) input += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
    // The second round replaces each number with a string, so all 40 old values must be freed,
    // including those of keys past the thirty-second.
    for (int i = 0; i < 40; ++i) input += "/K" + std::to_string(i) + " (again) ";
    input += ">>";
    text_parser p(input);
    auto object = p.object();
    auto* dict = pdf_as_dictionary(object.get());
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(pdf_object_dictionary::get_count(dict), 40);
    EXPECT_EQ(str(pdf_object_dictionary::get_string(dict, "K39")), "again");
  }
  EXPECT_EQ(memory->live_blocks, before);
}

// Both container kinds share the same limit: input nested deeper still yields an object, but one
// with 33 levels.
TEST_F(pdf_syntax_test, nesting_is_limited) {
  std::string input;
  for (int i = 0; i < 40; ++i) input += "<</D ";
  input += "1";
  for (int i = 0; i < 40; ++i) input += ">>";
  text_parser p(input);
  auto object = p.object();
  int depth = 0;
  const pdf_object_dictionary* d = pdf_as_dictionary(object.get());
  while (d) {
    ++depth;
    // The walk ends at the first level whose "D" is not a dictionary.
    d = pdf_object_dictionary::get_dict(d, "D");
  }
  EXPECT_EQ(depth, 33);  // levels 0..32; the 34th dictionary is dropped

  std::string arrays(100, '[');
  text_parser a(arrays + "1" + std::string(100, ']'));
  auto array = a.object();
  int array_depth = 0;
  for (const pdf_object* x = array.get(); x && x->type == pdf_type_array;
       x = pdf_object_array::get_element(static_cast<const pdf_object_array*>(x), 0)) {
    ++array_depth;
  }
  EXPECT_EQ(array_depth, 33);
}

TEST_F(pdf_syntax_test, long_words_keep_256_bytes) {
  std::string word(300, 'a');
  text_parser p(word + " next");
  vl_bytestring first = p->get_next_word();
  // Only the first 256 bytes are kept, yet the position passes all 300, so the rest does not come
  // back as a second word.
  EXPECT_EQ(first.get_length(), 256);
  EXPECT_EQ(p->get_position(), 300);
  EXPECT_EQ(str(p->get_next_word()), "next");
  // A comment runs to its line end, and '%' also ends a word without needing a space before it.
  text_parser c("% comment\n  /Name%x\n");
  EXPECT_EQ(str(c->get_next_word()), "/Name");
  EXPECT_TRUE(c->comment_seen);
}

TEST_F(pdf_syntax_test, stream_length_checks_and_repair) {
  const std::string data20 = "0123456789abcdefghij";
  struct case_t {
    std::string dict;
    bool is_null;
    int32_t length;
  };
  // A length that is too short, too long or absent is replaced by the distance to "endstream". A
  // negative one, or one just above 2^30, is refused and gives null even though "endstream" could
  // be found.
  const case_t cases[] = {
      {"<</Length 10>>", false, 20},  // repaired from the "endstream" position
      {"<</Length 20>>", false, 20},
      {"<</Length 300>>", false, 20},
      {"<</Length -1>>", true, 0},
      {"<</Length 1073741825>>", true, 0},
      {"<<>>", false, 20},
  };
  // Both storage modes must give the same results; only the generation check below tells them
  // apart.
  for (bool file_backed : {true, false}) {
    for (const auto& c : cases) {
      // No line end separates the data from "endstream", so the repaired length is exactly 20.
      text_parser p(c.dict + "stream\r\n" + data20 + "endstream\nendobj");
      p->file_backed = file_backed;
      pdf_parse_context context;
      auto object = p.object(nullptr, &context);
      if (c.is_null) {
        EXPECT_EQ(object, nullptr) << c.dict;
        continue;
      }
      auto* stream = pdf_as_stream(object.get());
      ASSERT_NE(stream, nullptr) << c.dict;
      EXPECT_EQ(stream->data_length, c.length) << c.dict;
      // The repair is written back into the dictionary, and a missing "Length" is added.
      EXPECT_EQ(pdf_object_dictionary::get_integer(stream->dict, "Length"), c.length) << c.dict;
      // "stream" and CR LF take 8 bytes: after the 14 bytes of "<</Length 20>>" the data starts at
      // 22.
      EXPECT_EQ(context.data_start, int32_t(c.dict.size() + 8)) << c.dict;
      EXPECT_EQ(context.data_end - context.data_start, c.length);
      // A generation of -1 marks a stream whose data was copied into memory.
      EXPECT_EQ(stream->generation == -1, !file_backed);
      pdf_stream_acc acc;
      acc.load_all_data(stream);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), data20) << c.dict;
      // Parsing also consumes "endstream", leaving the caller at "endobj".
      EXPECT_EQ(str(p->get_next_word()), "endobj");
    }
  }
}

TEST_F(pdf_syntax_test, dictionary_only_stops_before_the_stream) {
  text_parser p("<</Length 3>>stream\nabc\nendstream");
  pdf_parse_context context;
  // With this flag the parser returns the plain dictionary, only reports that a stream follows,
  // and leaves the keyword unread.
  context.flags = pdf_parse_dictionary_only;
  auto object = p.object(nullptr, &context);
  EXPECT_EQ(pdf_object::get_type(object.get()), pdf_type_dictionary);
  EXPECT_TRUE(context.stream_follows);
  EXPECT_EQ(context.dict_start, 0);
  // The end is exclusive: "<</Length 3>>" is 13 bytes long.
  EXPECT_EQ(context.dict_end, 13);
  EXPECT_EQ(str(p->get_next_word()), "stream");

  for (const char* input : {"<</A 1>>", "[1 2]", "(s)", "/N", "5", "5 0 R", "true", "null"}) {
    // Two parsers are needed because each parse moves its own position.
    text_parser full(input), typed(input);
    pdf_parse_context type_context;
    type_context.flags = pdf_parse_type_only;
    auto parsed = full.object();
    // A type-only parse builds no object; the type comes back in the context. "5 0 R" still needs
    // the look-ahead, or it would be reported as a number.
    EXPECT_EQ(typed.object(nullptr, &type_context), nullptr);
    EXPECT_EQ(type_context.object_type, parsed->type) << input;
  }
}

TEST_F(pdf_syntax_test, strict_reader_rejects_damage) {
  struct case_t {
    const char* input;
    bool ok;
  };
  // An array closed by ">>" and a key without a value, both repaired by the normal reader in the
  // recovery test, give null here.
  const case_t cases[] = {{"[1 2]", true},        {"[1 2 >>", false}, {"<</A 1>>", true},
                          {"<</A 1 /B >>", false}, {"<</A [1]>>", true}, {"(x)", true}};
  for (const auto& c : cases) {
    text_parser p(c.input);
    object_ptr object(p->get_object_strict(nullptr, 0, 0));
    EXPECT_EQ(object != nullptr, c.ok) << c.input;
  }
}

TEST_F(pdf_syntax_test, searches) {
  text_parser p("xref trailer startxref 123 %%EOF startxrefs endobj");
  // find_tag leaves the position behind the match, 13 + 9 = 22, whereas search_word below leaves
  // it on the first byte of the word.
  EXPECT_EQ(p->find_tag("startxref"), 13);
  EXPECT_EQ(p->get_position(), 22);

  p->set_position(0);
  EXPECT_TRUE(p->search_word("startxref", true));
  EXPECT_EQ(p->get_position(), 13);
  p->set_position(14);
  // "startxrefs" is not a whole word: the forward search finds nothing more.
  EXPECT_FALSE(p->search_word("startxref", true));
  // A backward search starts at the last byte and passes over "startxrefs" before it reaches the
  // match at 13.
  p->set_position(int32_t(p.bytes().size()) - 1);
  EXPECT_TRUE(p->search_word("startxref", false));
  EXPECT_EQ(p->get_position(), 13);
  p->set_position(0);
  // The limit of 10 bytes ends the search before offset 13.
  EXPECT_FALSE(p->search_word("startxref", true, 10));
  p->set_position(10);
  EXPECT_FALSE(p->search_word("startxref", false));  // nothing before: the position stays
  EXPECT_EQ(p->get_position(), 10);

  p->set_position(0);
  // The words are separated by NUL; the size minus one drops the literal's own terminator but
  // keeps the written one after "trailer".
  const char words[] = "endobj\0trailer\0";
  // The result is the index of the word met first in the text: "trailer" at 5 comes before
  // "endobj", hence 1. The position is not moved.
  EXPECT_EQ(p->search_multi_word(vl_bytestring_view(words, sizeof(words) - 1)), 1);
  EXPECT_EQ(p->get_position(), 0);

  // Over more than one window, backward: the window follows the scan.
  std::string big = "startxref " + std::string(3000, ' ') + "%%EOF";
  text_parser b(big);
  // The scan has to go back from offset 3014 to a word at offset 0.
  b->set_position(int32_t(big.size()) - 1);
  EXPECT_TRUE(b->search_word("startxref", false));
  EXPECT_EQ(b->get_position(), 0);
}

// A crypt handler whose "cipher" XORs every byte with 0x20.
class xor_crypt final : public pdf_crypthandler {
 public:
  bool init(pdf_object_dictionary*, pdf_securityhandler*) override { return true; }
  uint32_t decrypt_get_size(uint32_t size) override { return size; }
  // The cipher keeps no state, so the handler itself serves as a non-null context.
  void* decrypt_start(uint32_t, uint32_t) override { return this; }
  bool decrypt_stream(void*, const uint8_t* source, uint32_t size, vl_binary_buf& output) override {
    // Flipping 0x20 swaps the case of ASCII letters, so 'A' becomes 'a', and turns a newline,
    // 0x0A, into '*', 0x2A.
    for (uint32_t i = 0; i < size; ++i) output.append_byte(source[i] ^ 0x20);
    return true;
  }
  bool decrypt_finish(void*, vl_binary_buf&) override { return true; }
  uint32_t encrypt_get_size(uint32_t, uint32_t, const uint8_t*, uint32_t size) override { return size; }
  bool encrypt_content(uint32_t, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t&) override { return false; }
};

TEST_F(pdf_syntax_test, encrypted_strings_and_streams) {
  xor_crypt crypt;
  // With a crypt handler a wrong "Length" is repaired all the same, so the
  // next object's bytes never reach decryption.
  for (bool file_backed : {true, false}) {
    // The wrong length 2 is repaired to 5, which counts the newline before "endstream"; that
    // newline is the '*' at the end of the decrypted data.
    text_parser p("<</T (ABC) /Length 2>>stream\nABCD\nendstream\n");
    p->crypt_handler = &crypt;
    p->file_backed = file_backed;
    auto object = p.object();
    auto* stream = pdf_as_stream(object.get());
    ASSERT_NE(stream, nullptr);
    // Strings are already decrypted when the object is parsed; the stream data is checked through
    // the accessor.
    EXPECT_EQ(str(pdf_object_dictionary::get_string(stream->dict, "T")), "abc");
    EXPECT_EQ(stream->data_length, 5);
    pdf_stream_acc acc;
    acc.load_all_data(stream);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), "abcd*");
  }
  // The metadata stream is never decrypted.
  text_parser m("<</Length 4>>stream\nABCD\nendstream\n");
  m->crypt_handler = &crypt;
  // The number must equal the object number passed to get_object below, which is how the parser
  // recognizes the metadata stream.
  m->metadata_objnum = 9;
  object_ptr object(m->get_object(nullptr, 9, 0, 0, nullptr));
  pdf_stream_acc acc;
  acc.load_all_data(object.get());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), "ABCD");
}

// A reader whose large block reads fail (the window reads succeed).
class failing_reader final : public vli_stream_reader {
 public:
  explicit failing_reader(std::string bytes) : bytes_(std::move(bytes)) {}
  // Nothing to free: the test owns the reader on its stack.
  void destroy(uint32_t) override {}
  int32_t get_size() override { return int32_t(bytes_.size()); }
  int32_t get_position() override { return 0; }
  bool set_position(int32_t) override { return true; }
  bool read(void*, int32_t) override { return false; }
  bool read_block(int32_t offset, void* buffer, int32_t n) override {
    // The signs are checked first, because a negative value cast to size_t would become huge.
    if (offset < 0 || n < 0 || size_t(offset) + size_t(n) > bytes_.size()) return false;
    // Small reads succeed, so dictionary and keywords can be parsed; the 600 bytes of stream data
    // cannot be read in one block.
    if (n > 512) return false;
    std::memcpy(buffer, bytes_.data() + offset, size_t(n));
    return true;
  }

 private:
  std::string bytes_;
};

TEST_F(pdf_syntax_test, memory_mode_failed_read_gives_null) {
  std::string file = "<</Length 600>>stream\n" + std::string(600, 'x') + "\nendstream\n";
  failing_reader reader(file);
  pdf_syntax_parser parser;
  ASSERT_TRUE(parser.attach(&reader));
  // In memory mode the data is copied during parsing, so the failed read makes the whole object
  // null.
  parser.file_backed = false;
  object_ptr object(parser.get_object(nullptr, 0, 0, 0, nullptr));
  EXPECT_EQ(object, nullptr);
  // File-backed, the same stream loads nothing through the accessor.
  parser.file_backed = true;
  // The first parse has moved the position, so the second one must start again from the beginning.
  parser.set_position(0);
  object_ptr backed(parser.get_object(nullptr, 0, 0, 0, nullptr));
  // File-backed, parsing does not need the data, so the stream object exists and the failure shows
  // only when the accessor loads it.
  ASSERT_NE(pdf_as_stream(backed.get()), nullptr);
  pdf_stream_acc acc;
  acc.load_all_data(backed.get());
  EXPECT_EQ(acc.get_data(), nullptr);
}

}  // namespace
