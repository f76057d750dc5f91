#include "engine/base/vl_binary_buf.h"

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

bool vl_binary_buf::append_float(double value) {
  if (value == 0.0) return append_byte('0');  // also -0.0
  vl_bytestring text;
  if (!text.format("%f", value)) return false;
  return append_view(text.view());
}

vl_bytestring vl_binary_buf::get_bytestring() const {
  if (size < 1 || !data) return vl_bytestring();
  // Buffers stay below 2 GiB, so the length fits the string's 32-bit count.
  return vl_bytestring::construct(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
}
