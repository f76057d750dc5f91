// The engine's own lenient XML reader: bytes in blocks from a
// vli_buffer_reader, out a vl_xml_element tree (vl_xml_element.h). It skips
// what it does not understand (declarations, comments, processing
// instructions, CDATA) and returns what it could build; no DTD, no
// validation, no namespace resolution. End tags are not matched against
// start tags.
//
// Hostile input: elements nested deeper than max_nesting_depth are skipped
// with their content (their bytes are still consumed), so the reader's
// recursion is bounded; character references are bounded and give U+FFFD
// beyond U+10FFFF.
#pragma once

#include <cstdint>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_stream.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/vl_xml_element.h"

// A source of data blocks. Slot order is declaration order.
class vli_buffer_reader {
 public:
  virtual ~vli_buffer_reader() {}
  // Deletes the reader (made with vl_new).
  virtual void release() = 0;
  // True when no data is left after the current block.
  virtual bool is_eof() = 0;
  // Absolute offset just after the current block.
  virtual int32_t get_position() = 0;
  // Not supported by the engine's readers: 0.
  virtual int32_t read_block(void* buffer, int32_t size) = 0;
  // Makes the next block current (restart: the first one); false when there is none.
  virtual bool read_next_block(bool restart) = 0;
  virtual const uint8_t* get_block_buffer() = 0;
  virtual int32_t get_block_size() = 0;
  virtual int32_t get_block_offset() = 0;
};

// One memory block (not owned) as a single block at offset 0.
class vl_xml_databuf_acc final : public vli_buffer_reader {
 public:
  vl_xml_databuf_acc(const uint8_t* bytes, int32_t byte_count)
      : data(bytes), size(bytes && byte_count > 0 ? byte_count : 0) {}

  void release() override;
  bool is_eof() override { return position >= size; }
  int32_t get_position() override { return position; }
  int32_t read_block(void*, int32_t) override { return 0; }
  bool read_next_block(bool restart) override;
  const uint8_t* get_block_buffer() override { return data; }
  int32_t get_block_size() override { return size; }
  int32_t get_block_offset() override { return 0; }

  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t position = 0;  // 0 before the block, size after
};

// A stream reader (not owned) in blocks of block_limit bytes.
class vl_xml_datastream_acc final : public vli_buffer_reader {
 public:
  static constexpr int32_t block_limit = 32768;

  explicit vl_xml_datastream_acc(vli_stream_reader* source) : stream(source) {}
  ~vl_xml_datastream_acc() override;
  vl_xml_datastream_acc(const vl_xml_datastream_acc&) = delete;
  vl_xml_datastream_acc& operator=(const vl_xml_datastream_acc&) = delete;

  void release() override;
  bool is_eof() override;
  int32_t get_position() override { return block_offset + block_size; }
  int32_t read_block(void*, int32_t) override { return 0; }
  // False at the end of the stream, when the read fails or memory does.
  bool read_next_block(bool restart) override;
  const uint8_t* get_block_buffer() override { return buffer; }
  int32_t get_block_size() override { return block_size; }
  int32_t get_block_offset() override { return block_offset; }

  vli_stream_reader* stream = nullptr;
  uint8_t* buffer = nullptr;  // sized by the first block, which is the largest
  int32_t block_offset = 0;
  int32_t block_size = 0;
};

class vl_xml_parser {
 public:
  // Deeper elements are skipped; XMP packets and the engine's other XML
  // use a handful of levels.
  static constexpr int32_t max_nesting_depth = 256;

  vl_xml_parser() = default;
  // Releases the reader when the parser owns it.
  ~vl_xml_parser();
  vl_xml_parser(const vl_xml_parser&) = delete;
  vl_xml_parser& operator=(const vl_xml_parser&) = delete;

  // Takes the reader (the parser now owns it, also on failure) and makes
  // its first block current; false when there is no block or no buffer.
  bool init(vli_buffer_reader* source);
  // Reads one element with its subtree; the root is read with (null,
  // false). Null at the end of the data, for an end tag, an empty name, or
  // a start tag not closed by '/' or '>'. The caller releases the result.
  [[nodiscard]] vl_xml_element* parse_element(vl_xml_element* parent, bool start_tag_consumed);

  vli_buffer_reader* reader = nullptr;
  int32_t owns_reader = 0;
  int32_t position = 0;  // absolute: block offset + index
  const uint8_t* block_data = nullptr;
  int32_t block_size = 0;
  int32_t block_offset = 0;
  int32_t index = 0;

 private:
  // True at the end of the data; moves to the next block when this one is used up.
  bool at_end() { return index >= block_size && !next_block(); }
  bool next_block();
  uint8_t current() const { return block_data[index]; }
  void advance() {
    ++index;
    position = block_offset + index;
  }
  void skip_whitespace();
  void skip_literal(const char* terminator);
  void get_name(vl_bytestring& prefix, vl_bytestring& name);
  void get_attr_value(vl_widestring& value);
  uint32_t get_char_ref();
  void get_tag_name(vl_bytestring& prefix, vl_bytestring& name, bool& is_end_tag, bool start_tag_consumed);
  void skip_element();
  // Appends the plain ASCII bytes from the index on (up to a byte >= 0x80,
  // '&' or stop) to the decoder in one go; the byte at the index must be one
  // of them.
  void take_ascii_run(vl_utf8_decoder& decoder, uint8_t stop);
  // A shared copy of a recently seen name, so a tree's repeated tags and
  // attribute names share their buffers.
  vl_bytestring intern(const uint8_t* bytes, int32_t length);

  int32_t depth = 0;
  vl_binary_buf scratch;       // name bytes, reused
  vl_utf8_decoder text_run;    // the current text run: finished before a child starts
  vl_utf8_decoder value_run;   // attribute values
  static constexpr int32_t name_cache_size = 64;
  vl_bytestring name_cache[name_cache_size];
};

// Parses the bytes (not kept) into a tree; null when nothing could be built.
[[nodiscard]] vl_xml_element* vl_xml_parse_buffer(const uint8_t* data, int32_t size);

// The reader's byte classes (one bit set per class; hexadecimal digits in
// the bits of vl_xml_class_hex).
inline constexpr uint8_t vl_xml_class_space = 0x01;
inline constexpr uint8_t vl_xml_class_letter = 0x02;
inline constexpr uint8_t vl_xml_class_digit = 0x04;
inline constexpr uint8_t vl_xml_class_name_start = 0x08;
inline constexpr uint8_t vl_xml_class_name_char = 0x10;
inline constexpr uint8_t vl_xml_class_hex = 0x60;
uint8_t vl_xml_byte_class(uint8_t byte);
