// Tokenizer of decoded content streams: numbers, names and operators as
// words, strings, arrays and dictionaries as finished objects, the raw data
// of inline images, and a fast skip over path construction operators.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/vl_bytestring.h"

struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;
class pdf_doc_page_data;

// Element kinds of pdf_content_lexer::read_element.
inline constexpr int32_t pdf_element_end = 0;
inline constexpr int32_t pdf_element_number = 1;
inline constexpr int32_t pdf_element_keyword = 2;
inline constexpr int32_t pdf_element_name = 3;
inline constexpr int32_t pdf_element_object = 4;

class pdf_content_lexer {
 public:
  static constexpr int32_t max_word = 256;
  static constexpr int32_t max_string = 32767;
  // Arrays and dictionaries nested deeper than this read as null.
  static constexpr int32_t max_nesting = 64;

  // data is not owned and must outlive the lexer.
  pdf_content_lexer(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  ~pdf_content_lexer();
  pdf_content_lexer(const pdf_content_lexer&) = delete;
  pdf_content_lexer& operator=(const pdf_content_lexer&) = delete;

  // One element: pdf_element_end .. pdf_element_object. Words land in the
  // word buffer, objects in the last object.
  int32_t read_element();
  // A new object (caller owns it) or null.
  pdf_object* read_object(bool nested_arrays, bool in_array);
  // Fills the word buffer; true when every byte of the word is numeric.
  bool get_word();
  // Called just after "(" or "<".
  vl_bytestring read_string();
  vl_bytestring read_hex_string();
  // Called just after the "ID" keyword. The dictionary is taken over (by the
  // stream, or released on failure). Null at the end of the data.
  pdf_object_stream* read_inline_image(pdf_doc_page_data* page_data, pdf_object_dictionary* dict, bool decode);
  void skip_path_operators();

  const char* word() const { return word_; }
  int32_t word_length() const { return word_length_; }
  // The object of the last kind-4 element; the caller may take it.
  pdf_object* last_object() const { return last_object_; }
  pdf_object* take_last_object() {
    pdf_object* object = last_object_;
    last_object_ = nullptr;
    return object;
  }

  uint32_t position() const { return position_; }
  void set_position(uint32_t position) { position_ = position < size_ ? position : size_; }
  uint32_t size() const { return size_; }

 private:
  bool skip_white_and_comments();
  void release_last_object() {
    if (last_object_) release_object_slow();
  }
  void release_object_slow();
  // Compares with a literal; the length is known at compile time.
  template <int32_t N>
  bool word_is(const char (&text)[N]) const {
    return word_length_ == N - 1 && std::memcmp(word_, text, N - 1) == 0;
  }
  // Decodes a literal string body into out, keeping at most room bytes;
  // dropped tells whether bytes beyond room were left out.
  int32_t decode_string(char* out, int32_t room, bool& dropped);
  pdf_object* read_dictionary();
  pdf_object* read_array(bool nested_arrays);
  pdf_object* object_from_word(bool numeric, bool nested_arrays, bool in_array);

  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  char word_[max_word + 1] = {};
  int32_t word_length_ = 0;
  pdf_object* last_object_ = nullptr;
  int32_t depth_ = 0;
};
