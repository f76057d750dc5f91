// The engine's growable byte buffer: the append-only builder for object text,
// streams and decoder output. Memory comes from the engine memory manager;
// the buffer is not NUL-terminated. It belongs to one thread at a time.
#pragma once

#include <cstdint>

struct vl_bytestring_view;
class vl_bytestring;

class vl_binary_buf {
 public:
  // Largest capacity the buffer will ever ask for; beyond it growth fails.
  static constexpr uint32_t max_capacity = 0x7fffffffu;

  vl_binary_buf() = default;
  // step 0 = automatic growth (128, or a quarter of the capacity above 511).
  explicit vl_binary_buf(uint32_t step) : alloc_step(step) {}
  ~vl_binary_buf();
  vl_binary_buf(const vl_binary_buf&) = delete;
  vl_binary_buf& operator=(const vl_binary_buf&) = delete;
  vl_binary_buf(vl_binary_buf&& other) noexcept;
  vl_binary_buf& operator=(vl_binary_buf&& other) noexcept;

  // Makes room for n more bytes (size unchanged). False when the memory
  // manager refuses or the capacity would pass max_capacity; the buffer is
  // then unchanged.
  [[nodiscard]] bool expand_by(uint32_t n);

  // Appends n bytes (n 0 always succeeds; bytes may be null only then).
  bool append_bytes(const void* bytes, uint32_t n);
  bool append_byte(uint8_t byte);
  bool append_view(vl_bytestring_view view);
  // "0" for 0.0 and -0.0, otherwise "%f" (six decimals).
  bool append_float(double value);

  // A copy of the content; the empty string when size is 0.
  vl_bytestring get_bytestring() const;

  // Forgets the content, keeps the block.
  void clear() { size = 0; }
  // Frees the block and resets size and capacity (alloc_step is kept).
  void release();
  // Hands the block to the caller (free it with vl_free); the buffer is left empty.
  uint8_t* detach();

  uint32_t alloc_step = 0;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
};
