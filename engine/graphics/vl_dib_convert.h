// Pixel format conversion of bitmap sources, and the adaptive 256-colour
// palette used when true colour is reduced to 8-bit indices.
#pragma once

#include <cstdint>

#include "engine/graphics/vl_dib.h"

// Converts the rectangle (source_left, source_top, width, height) of
// `source` into width x height pixels of `dest_format` at dest (row i at
// dest + i * dest_pitch). 8-bit palette destinations that get a palette
// receive a new 256-entry array in *palette_out, owned by the caller on
// failure too. The fourth byte of 0x020/0x220 pixels is never written.
// False for unsupported combinations (destinations 0x001/0x101/0x401, RGB
// into CMYK without a transform, ...) and for a rectangle outside the source.
[[nodiscard]] bool vl_convert_buffer(int32_t dest_format, uint8_t* dest, int32_t dest_pitch, int32_t width,
                                     int32_t height, const vl_dib_source* source, int32_t source_left,
                                     int32_t source_top, uint32_t** palette_out,
                                     const vl_icc_transform* transform);

// Quantises 24/32-bit RGB pixels of the rectangle into indices of an
// adaptive palette of the whole source's most frequent 4-bit-per-channel
// colours (entry 0 the most frequent); writes 256 ARGB words to `palette`.
[[nodiscard]] bool vl_convert_rgb_to_8bpp_pal(uint8_t* dest, int32_t dest_pitch, int32_t width, int32_t height,
                                              const vl_dib_source* source, int32_t source_left,
                                              int32_t source_top, uint32_t* palette);

// Histogram of colour bins (R >> 4 << 8 | G >> 4 << 4 | B >> 4).
class vl_palette_builder {
 public:
  vl_palette_builder() = default;
  vl_palette_builder(const vl_palette_builder&) = delete;
  vl_palette_builder& operator=(const vl_palette_builder&) = delete;
  ~vl_palette_builder();

  // Counts the bins of every pixel of `source`, sorts the distinct ones by
  // frequency and fills the palette; false when memory runs out.
  [[nodiscard]] bool build(const vl_dib_source* source);

  uint32_t* palette = nullptr;  // 256 ARGB words
  uint32_t* bins = nullptr;     // 4096: distinct bins, ascending frequency
  uint32_t* counts = nullptr;   // 4096: counts, then the palette index of each sorted bin
  int32_t bin_count = 0;
};

// Sorts the parallel arrays on [first, last] by ascending count, equal
// counts by ascending bin.
void vl_sort_color_bins(uint32_t* counts, uint32_t* bins, int32_t first, int32_t last);
