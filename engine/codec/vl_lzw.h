// LZW decoding as "LZWDecode" defines it: codes MSB first, 9 to 12 bits,
// clear 256, end of data 257, "EarlyChange" 1 widening codes one entry early.
#pragma once

#include <cstdint>

class vl_lzw_decoder {
 public:
  // Longest string a 12-bit table can hold: one literal plus 4094 entries.
  static constexpr int32_t kStackSize = 4096;
  static constexpr int32_t kTableSize = 5021;

  // Decodes `source`. `dest` may be null to count the output only. On entry
  // *capacity is the room in dest and *source_size the source length; on
  // success they become the bytes produced and the source bytes consumed.
  // Returns 0 on success, 2 when the data starts with a string code, -5 when
  // the output would exceed *capacity.
  [[nodiscard]] int32_t decode(uint8_t* dest, uint32_t* capacity, const uint8_t* source,
                               uint32_t* source_size, int32_t early_change);

 private:
  void add_code(uint32_t prefix_code, uint8_t last_byte);
  // Pushes the string of `code` (reversed) on the stack.
  void decode_string(uint32_t code);

  uint64_t bit_position_ = 0;
  uint32_t output_position_ = 0;
  uint8_t* dest_ = nullptr;
  const uint8_t* source_ = nullptr;
  int32_t early_change_ = 1;
  uint32_t code_table_[kTableSize] = {};
  int32_t entries_ = 0;
  uint8_t stack_[kStackSize] = {};
  int32_t stack_length_ = 0;
  int32_t code_width_ = 9;
};
