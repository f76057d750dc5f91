#include "engine/base/vl_binary_buf.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_memory.h"

vl_binary_buf::~vl_binary_buf() { release(); }

vl_binary_buf::vl_binary_buf(vl_binary_buf&& other) noexcept
    : alloc_step(other.alloc_step), data(other.data), size(other.size), capacity(other.capacity) {
  other.data = nullptr;
  other.size = 0;
  other.capacity = 0;
}

vl_binary_buf& vl_binary_buf::operator=(vl_binary_buf&& other) noexcept {
  if (this != &other) {
    release();
    alloc_step = other.alloc_step;
    data = other.data;
    size = other.size;
    capacity = other.capacity;
    other.data = nullptr;
    other.size = 0;
    other.capacity = 0;
  }
  return *this;
}

bool vl_binary_buf::expand_by(uint32_t n) {
  uint64_t needed = uint64_t{size} + n;
  if (capacity >= needed) return true;
  if (needed > max_capacity) return false;
  uint64_t step = alloc_step;
  if (step == 0) step = capacity > 511 ? capacity / 4 : 128;
  uint64_t new_capacity = needed + step - 1;
  new_capacity -= new_capacity % step;
  if (new_capacity > max_capacity) new_capacity = needed;
  void* block = vl_realloc(data, static_cast<size_t>(new_capacity));
  if (!block) return false;
  data = static_cast<uint8_t*>(block);
  capacity = static_cast<uint32_t>(new_capacity);
  return true;
}

bool vl_binary_buf::append_bytes(const void* bytes, uint32_t n) {
  if (n == 0) return true;
  if (!bytes || !expand_by(n)) return false;
  std::memcpy(data + size, bytes, n);
  size += n;
  return true;
}

bool vl_binary_buf::append_byte(uint8_t byte) {
  if ((!data || capacity <= size) && !expand_by(1)) return false;
  data[size++] = byte;
  return true;
}

void vl_binary_buf::release() {
  if (data) vl_free(data);
  data = nullptr;
  size = 0;
  capacity = 0;
}

uint8_t* vl_binary_buf::detach() {
  uint8_t* block = data;
  data = nullptr;
  size = 0;
  capacity = 0;
  return block;
}

bool vl_binary_buf::append_view(vl_bytestring_view view) {
  if (view.length <= 0) return true;
  return append_bytes(view.ptr, static_cast<uint32_t>(view.length));
}

namespace {

// "%f" of a finite value below 2^43 in magnitude: six decimals of the exact
// binary value, rounded to nearest with ties to even, as the C library
// writes them in its default rounding mode. False (nothing written) for any
// other value, which goes through the formatter. Content streams carry
// thousands of such numbers per appearance.
bool six_decimals(double value, char (&out)[32], uint32_t& length) {
  if (!std::isfinite(value) || std::fabs(value) >= 8796093022208.0) return false;  // 2^43
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const auto biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int32_t exponent;  // |value| = mantissa * 2^exponent
  if (biased == 0) {
    exponent = -1074;
  } else {
    mantissa |= uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  constexpr uint64_t kScale = 1000000;
  uint64_t millionths;
  if (exponent >= 0) {
    // Below 2^43: the integer times 10^6 stays below 2^63.
    millionths = (mantissa << exponent) * kScale;
  } else {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kScale;  // below 2^73
    const int32_t shift = -exponent;
    if (shift > 74) {
      millionths = 0;  // below half a millionth: no tie possible
    } else {
      const unsigned __int128 one = 1;
      millionths = static_cast<uint64_t>(scaled >> shift);
      const unsigned __int128 rest = scaled & ((one << shift) - 1);
      const unsigned __int128 half = one << (shift - 1);
      if (rest > half || (rest == half && (millionths & 1))) ++millionths;
    }
  }
  char digits[24];
  int32_t count = 0;
  uint64_t whole = millionths / kScale;
  uint64_t fraction = millionths % kScale;
  for (int32_t i = 0; i < 6; ++i, fraction /= 10) digits[count++] = static_cast<char>('0' + fraction % 10);
  digits[count++] = '.';
  do {
    digits[count++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  length = 0;
  if (negative) out[length++] = '-';  // "-0.000000" too, as the library writes it
  while (count > 0) out[length++] = digits[--count];
  return true;
}

}  // namespace

bool vl_binary_buf::append_float(double value) {
  if (value == 0.0) return append_byte('0');  // also -0.0
  char fast[32];
  uint32_t length = 0;
  if (six_decimals(value, fast, length)) return append_bytes(fast, length);
  vl_bytestring text;
  if (!text.format("%f", value)) return false;
  return append_view(text.view());
}

vl_bytestring vl_binary_buf::get_bytestring() const {
  if (size < 1 || !data) return vl_bytestring();
  // Buffers stay below 2 GiB, so the length fits the string's 32-bit count.
  return vl_bytestring::construct(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
}
