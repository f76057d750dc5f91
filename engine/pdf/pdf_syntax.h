// The tokenizer and object reader over a PDF file: words, objects, strings
// and streams read through a window buffer over a vli_stream_reader.
// Positions are relative to the header offset (the "%" of "%PDF").
//
// An owner attaches a file with attach() (reader, header offset, file
// length) or sets the fields itself. Strings and stream data of the object
// being read are decrypted with the crypt handler when one is set. Nesting is
// limited to 33 levels; a wrong stream "Length" is repaired by a search for
// "endstream".
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;
struct pdf_object_stream;
class pdf_indirect_objects;
class pdf_crypthandler;
class vli_stream_reader;
template <typename T>
class vl_array;

enum pdf_parse_flags : uint8_t {
  pdf_parse_type_only = 1,        // answer the object's kind in object_type
  pdf_parse_dictionary_only = 2,  // do not read a stream after a dictionary
};

struct pdf_parse_context {
  uint8_t flags = 0;
  int32_t dict_start = 0;  // where get_object began reading a dictionary
  int32_t dict_end = 0;    // after ">>" (or before "endobj")
  int32_t data_start = 0;  // a stream's first data byte
  int32_t data_end = 0;
  // Answers of the reader: the kind found by a type-only parse, and whether
  // a dictionary-only parse stopped before a "stream" keyword.
  int32_t object_type = 0;
  bool stream_follows = false;
  // When set, the read dictionary's "Index" (a cross-reference stream's,
  // often a pair per object) that is an array of plain integers goes into
  // this table instead of the dictionary, and index_read is set: no object
  // per number.
  vl_array<int32_t>* index_numbers = nullptr;
  bool index_read = false;
};

class pdf_syntax_parser {
 public:
  static constexpr int32_t max_word_length = 256;
  static constexpr int32_t max_nesting_level = 32;
  // A stream "Length" above this (taken unsigned) makes the object null.
  static constexpr uint32_t max_stream_length = 1u << 30;

  pdf_syntax_parser();
  ~pdf_syntax_parser();
  pdf_syntax_parser(const pdf_syntax_parser&) = delete;
  pdf_syntax_parser& operator=(const pdf_syntax_parser&) = delete;

  // False when the window could not be allocated.
  bool is_valid() const { return window != nullptr; }

  // Sets the reader (not owned), header offset and file length (the reader's
  // size when -1), position 0, and loads the first window.
  bool attach(vli_stream_reader* reader, int32_t header_offset = 0, int32_t length = -1);

  // The next byte, false at the file length or on a failed read.
  bool get_next_char(uint8_t& byte) {
    if (!get_char_at(position, byte)) return false;
    ++position;
    return true;
  }
  // The byte at position pos without moving, false outside the file. A
  // byte of the loaded window is read in place: the tokenizer asks byte by
  // byte.
  bool get_char_at(int32_t pos, uint8_t& byte) {
    const int64_t index = int64_t{header_offset} + pos;
    if (pos >= 0 && index >= 0 && index < file_length && index >= window_start &&
        index < int64_t{window_start} + window_filled) {
      byte = window[index - window_start];
      return true;
    }
    return get_char_loading(pos, byte);
  }
  void read_word();
  vl_bytestring get_next_word(bool* is_number = nullptr);
  vl_bytestring get_keyword() { return get_next_word(nullptr); }
  void to_next_line();

  // An object, or null. With a type-only context the result is null and the
  // kind is in context->object_type.
  pdf_object* get_object(pdf_indirect_objects* holder, uint32_t objnum, uint32_t gen, int32_t level = 0,
                         pdf_parse_context* context = nullptr);
  pdf_object* get_object_strict(pdf_indirect_objects* holder, uint32_t objnum, uint32_t gen);
  // After "(" / "<".
  vl_bytestring read_string();
  vl_bytestring read_hex_string();
  // After "stream"; takes over dict (destroyed on failure).
  pdf_object_stream* read_stream(pdf_object_dictionary* dict, pdf_parse_context* context, uint32_t objnum,
                                 uint32_t gen);

  // Distance from the start position to the first occurrence, -1 at the end
  // of data; the position ends after the occurrence.
  int32_t find_tag(vl_bytestring_view tag);
  bool search_word(vl_bytestring_view word, bool forward, int32_t limit = 0);
  // Words separated by NUL bytes; index of the first found or -1; the
  // position does not move.
  int32_t search_multi_word(vl_bytestring_view words, int32_t limit = 0);
  bool is_whole_word(int32_t pos, vl_bytestring_view word);

  int32_t get_position() const { return position; }
  void set_position(int32_t pos) { position = pos; }
  vl_bytestring_view last_word() const { return vl_bytestring_view(word_buffer, word_length); }

  int32_t position = 0;
  bool file_backed = true;
  uint32_t metadata_objnum = 0;
  // Counts stored text mended while it was read (a stream "Length" replaced
  // by the distance to "endstream", a repeated dictionary key dropped): a
  // full save writes such objects anew instead of copying their bytes.
  uint32_t mended_count = 0;
  vli_stream_reader* file_reader = nullptr;
  int32_t header_offset = 0;
  int32_t file_length = 0;
  uint8_t* window = nullptr;
  int32_t window_size = 0;
  int32_t window_start = 0;
  int32_t window_filled = 0;  // valid bytes in the window
  pdf_crypthandler* crypt_handler = nullptr;
  char word_buffer[max_word_length + 1] = {};
  int32_t word_length = 0;
  bool word_is_number = false;
  bool comment_seen = false;
  int32_t mark = 0;

 private:
  bool load_window(int32_t file_index, bool backward);
  bool get_char_loading(int32_t pos, uint8_t& byte);
  bool get_char_backward(uint8_t& byte);
  // "[", integers of at most nine digits (a sign allowed) and "]": out then
  // holds those numbers; false, with the position and out as they were, for
  // anything else.
  bool read_plain_integers(vl_array<int32_t>& out);
  // The members after "[" up to the word that ends them.
  void read_array_members(pdf_object_array* array, pdf_indirect_objects* holder, uint32_t objnum, uint32_t gen,
                          int32_t level);
  pdf_object* read_dictionary(pdf_indirect_objects* holder, uint32_t objnum, uint32_t gen, int32_t level,
                              pdf_parse_context* context, bool strict, int32_t object_start);
  void decrypt_string(vl_bytestring& bytes, uint32_t objnum, uint32_t gen);
};
