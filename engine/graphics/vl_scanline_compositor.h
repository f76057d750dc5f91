// The row sink of stretching and transforming: a producer announces the
// rows it will deliver, then hands them over one by one.
#pragma once

#include <cstdint>

class vli_scanline_compositor {
 public:
  virtual ~vli_scanline_compositor() = default;
  // Announces width x height rows of `format`, with a 256-entry palette or
  // null. False: the sink cannot take such rows and the producer gives up.
  virtual bool set_info(int32_t width, int32_t height, int32_t format, const uint32_t* palette) = 0;
  // Row `line` (0 = the sink's first row) in the announced format, with the
  // row's separate alpha bytes when the source has an alpha mask.
  virtual void compose_scanline(int32_t line, const uint8_t* row, const uint8_t* alpha_row) = 0;
};
