/*
 * Converts lines of one-byte components to B, G, R bytes by asking the family's get_rgb() for each
 * pixel.
 */
#include "engine/pdf/pdf_colorspace.h"

#include <cmath>

#include "engine/base/vl_memory.h"

namespace {

uint8_t to_byte(float v) {
  // Written as a negated test so that NaN also gives 0. In between, 0.5 becomes lround(127.5) =
  // 128.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::lround(v * 255));
}

}  // namespace

void pdf_colorspace::translate_image_line(uint8_t* dest, const uint8_t* source, int32_t pixels, int32_t,
                                          int32_t) const {
  if (components <= 0 || pixels <= 0) return;
  float stack_values[16];
  float* values = stack_values;
  if (components > 16) {
    values = static_cast<float*>(vl_alloc_array(static_cast<size_t>(components), sizeof(float)));
    // Without memory the destination line stays unwritten.
    if (!values) return;
  }
  const bool indexed = family == family_indexed;
  for (int32_t i = 0; i < pixels; ++i) {
    for (int32_t c = 0; c < components; ++c) {
      const uint8_t byte = source[static_cast<size_t>(i) * components + c];
      values[c] = indexed ? static_cast<float>(byte) : byte / 255.0f;
    }
    // Reset for each pixel: a get_rgb() that fails without writing gives black, not the previous
    // pixel's colour.
    float r = 0;
    float g = 0;
    float b = 0;
    (void)get_rgb(values, r, g, b);
    dest[i * 3] = to_byte(b);
    dest[i * 3 + 1] = to_byte(g);
    dest[i * 3 + 2] = to_byte(r);
  }
  if (values != stack_values) vl_free(values);
}
