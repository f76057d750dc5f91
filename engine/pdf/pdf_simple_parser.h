// A small word scanner over a byte string: finds an operator and reads its
// operands in default-appearance strings and content fragments.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

class pdf_simple_parser {
 public:
  // Word kinds of read_word.
  enum : int32_t { word_number = 1, word_regular = 2, word_delimiter = 3, word_name = 4 };

  pdf_simple_parser(const uint8_t* bytes, int32_t count) : data(bytes), size(bytes && count > 0 ? count : 0) {}
  explicit pdf_simple_parser(vl_bytestring_view text) : pdf_simple_parser(text.bytes(), text.get_length()) {}

  // The next word: its start, length (0 at the end) and kind.
  void read_word(const uint8_t*& start, int32_t& length, int32_t& kind);
  // The next word; a literal or hexadecimal string is returned whole with
  // its brackets. Empty at the end.
  vl_bytestring_view get_word();
  // Finds the first occurrence of `tag` preceded by at least `count` words
  // and leaves the position at the first of those `count` operands.
  bool find_tag_param(vl_bytestring_view tag, int32_t count);
  // Position after the next word equal to `word`.
  bool find_word(vl_bytestring_view word);
  // Position after the next occurrence of the bytes.
  bool find_bytes(vl_bytestring_view bytes);

  int32_t get_position() const { return position; }
  void set_position(int32_t at) { position = at < 0 ? 0 : (at > size ? size : at); }

 private:
  const uint8_t* data;
  int32_t size;
  int32_t position = 0;
};
