// One-bit bitmaps of the JBIG2 decoder: rows top to bottom, most significant
// bit first, 1 = black, rows padded to whole 32-bit words. Bits beyond the
// width inside a row are kept 0 by every operation that writes whole bytes,
// so the register-based decoders can read the padding as white.
#pragma once

#include <cstdint>

struct vl_jbig2_image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  uint8_t* buffer = nullptr;
  int32_t owns_buffer = 0;

  vl_jbig2_image() = default;
  ~vl_jbig2_image();
  vl_jbig2_image(const vl_jbig2_image&) = delete;
  vl_jbig2_image& operator=(const vl_jbig2_image&) = delete;

  // Bytes a row for a width: ((width + 31) >> 3) with the two low bits clear.
  static int64_t stride_for(int64_t width) { return ((width + 31) >> 3) & ~int64_t{3}; }

  // True when a width x height bitmap stays inside the engine's image limit
  // (the bound every image path uses: 0x40000000 / stride >= height).
  static bool size_allowed(int64_t width, int64_t height);

  // A new image owning a buffer of height x stride bytes (none when that is
  // 0), cleared when `clear`. Null when the size is negative, beyond the
  // image limit, or memory runs out.
  [[nodiscard]] static vl_jbig2_image* create(int32_t width, int32_t height, bool clear);
  // An image over a caller's buffer, not owned.
  [[nodiscard]] static vl_jbig2_image* create_external(int32_t width, int32_t height, int32_t stride,
                                                       uint8_t* buffer);
  // A copy with the same width, height, stride and bytes, owning its buffer.
  [[nodiscard]] vl_jbig2_image* duplicate() const;

  int get_pixel(int64_t x, int64_t y) const {
    if (!buffer || x < 0 || y < 0 || x >= width || y >= height) return 0;
    return (buffer[y * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  void set_pixel(int32_t x, int32_t y, int value) {
    if (!buffer || x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t& b = buffer[int64_t{y} * stride + (x >> 3)];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    b = value ? (b | mask) : (b & ~mask);
  }
  uint8_t* row(int32_t y) const { return buffer + int64_t{y} * stride; }
  // Every byte 0x00 or 0xFF by `value`.
  void fill(int value);

  // Combines this image into `dest` at (x, y) with operator 0 OR, 1 AND,
  // 2 XOR, 3 XNOR, 4 REPLACE. False (and nothing changed) when this image has
  // no buffer, x or y lies outside +-0x100000, the clipped area is empty, or
  // the operator is not one of these.
  bool compose_to(vl_jbig2_image* dest, int64_t x, int64_t y, int op) const;

  // Columns x .. x + w - 1 of the first h rows as a new image (pixels outside
  // this image read 0). Null when the size is refused.
  [[nodiscard]] vl_jbig2_image* sub_image(int32_t x, int32_t w, int32_t h) const;

  // Grows an owned buffer to `new_height` rows, new rows set to `value`.
  [[nodiscard]] bool grow_height(int64_t new_height, int value);
};
