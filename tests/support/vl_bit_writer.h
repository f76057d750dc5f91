// Test and benchmark support: packed sample streams (mesh data, bit-packed
// images) written most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class vl_bit_writer {
 public:
  void put(uint32_t value, int32_t bits) {
    for (int32_t k = bits - 1; k >= 0; --k) {
      if (used % 8 == 0) bytes.push_back('\0');
      if (value >> k & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> (used % 8)));
      ++used;
    }
  }
  // Pads to the next whole byte.
  void align() { used = (used + 7) / 8 * 8; }
  std::string bytes;
  size_t used = 0;
};
