/*
 * Expands LZW data one code at a time into a caller's buffer, or only counts the bytes when there
 * is none. decode() resets the state, reads codes at the current width, and after each code that
 * has a predecessor offers add_code() that predecessor plus one new byte. decode_string() unwinds
 * a table entry onto a stack, which is then copied out backwards.
 */
#include "engine/codec/vl_lzw.h"

#include <cstring>

void vl_lzw_decoder::add_code(uint32_t prefix_code, uint8_t last_byte) {
  // A full table stops growing, but decoding goes on with the entries it has.
  if (entries_ + early_change_ == 4094) return;
  code_table_[entries_] = prefix_code << 16 | last_byte;
  ++entries_;
  // With early change 1, the width becomes 10 at 253 entries, when 510 is the highest defined
  // code; with 0, one entry later.
  const int32_t filled = entries_ + early_change_;
  if (filled == 254)
    code_width_ = 10;
  else if (filled == 766)
    code_width_ = 11;
  else if (filled == 1790)
    code_width_ = 12;
}

void vl_lzw_decoder::decode_string(uint32_t code) {
  stack_length_ = 0;
  while (code >= 258 && code - 258 < static_cast<uint32_t>(entries_)) {
    // The stack holds the longest possible string, so this never cuts one.
    if (stack_length_ == kStackSize) return;
    // The low 8 bits hold the string's last byte and the upper 16 its prefix code, so bytes come
    // out last to first.
    const uint32_t entry = code_table_[code - 258];
    stack_[stack_length_++] = static_cast<uint8_t>(entry);
    code = entry >> 16;
  }
  if (code < 256 && stack_length_ < kStackSize) stack_[stack_length_++] = static_cast<uint8_t>(code);
}

int32_t vl_lzw_decoder::decode(uint8_t* dest, uint32_t* capacity, const uint8_t* source,
                               uint32_t* source_size, int32_t early_change) {
  early_change_ = early_change ? 1 : 0;
  code_width_ = 9;
  bit_position_ = 0;
  entries_ = 0;
  output_position_ = 0;
  dest_ = dest;
  source_ = source;
  const uint64_t total_bits = uint64_t{*source_size} * 8;
  uint32_t previous = 0xFFFFFFFFu;  // none
  uint8_t last_byte = 0;
  // Data without an end code simply stops when too few bits remain, and still succeeds.
  while (bit_position_ + static_cast<uint64_t>(code_width_) <= total_bits) {
    // Gather the code MSB first.
    uint32_t code = 0;
    for (int32_t i = 0; i < code_width_; ++i) {
      const uint64_t p = bit_position_ + static_cast<uint64_t>(i);
      code = code << 1 | (source[p >> 3] >> (7 - (p & 7)) & 1);
    }
    bit_position_ += static_cast<uint64_t>(code_width_);
    if (code < 256) {
      if (output_position_ == *capacity) return -5;
      if (dest_) dest_[output_position_] = static_cast<uint8_t>(code);
      ++output_position_;
      last_byte = static_cast<uint8_t>(code);
      if (previous != 0xFFFFFFFFu) add_code(previous, last_byte);
      previous = code;
      continue;
    }
    if (code == 256) {
      code_width_ = 9;
      entries_ = 0;
      previous = 0xFFFFFFFFu;
      continue;
    }
    if (code == 257) break;
    // After the start or a clear, a string code has no predecessor to build on.
    if (previous == 0xFFFFFFFFu) return 2;
    if (code < 258 + static_cast<uint32_t>(entries_)) {
      decode_string(code);
    } else {
      // Not yet defined (KwKwK): the previous string plus its first byte.
      decode_string(previous);
      if (stack_length_ < kStackSize) {
        // The stack is reversed, so the string's final byte belongs at index 0.
        std::memmove(stack_ + 1, stack_, static_cast<size_t>(stack_length_));
        stack_[0] = last_byte;
        ++stack_length_;
      }
    }
    // Checked before writing; the limit also applies when only counting.
    if (uint64_t{output_position_} + static_cast<uint32_t>(stack_length_) > *capacity) return -5;
    if (dest_)
      for (int32_t i = 0; i < stack_length_; ++i)
        dest_[output_position_ + static_cast<uint32_t>(i)] = stack_[stack_length_ - 1 - i];
    output_position_ += static_cast<uint32_t>(stack_length_);
    last_byte = stack_[stack_length_ - 1];
    // An undefined code cannot serve as a prefix, so decoding ends here with the output so far.
    if (previous >= 258 && previous - 258 >= static_cast<uint32_t>(entries_)) break;
    add_code(previous, last_byte);
    previous = code;
  }
  *capacity = output_position_;
  *source_size = static_cast<uint32_t>((bit_position_ + 7) / 8);
  return 0;
}
