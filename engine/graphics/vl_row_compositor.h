// The row compositor: set up once for one combination of destination
// format, source format (or fill colour), blend type, clip use, byte order
// and colour transform, then fed row after row. Set-up refuses what it
// cannot draw, converts a source palette or the fill colour once into the
// destination's colour model and condenses the rest into a case code.
//
// 8-bit CMYK-kind destinations (0x408, 0x608) hold gray levels (0 = black),
// as the formats define them; no row inverts them.
#pragma once

#include <cstdint>

#include "engine/graphics/vl_blend.h"

struct vl_icc_transform;

// Case-code bits of 24/32-bit sources.
enum : int32_t {
  VL_CASE_SRC_NO_ALPHA = 1,
  VL_CASE_DEST_NO_ALPHA = 2,
  VL_CASE_NORMAL = 4,
  VL_CASE_CLIP = 8,
  VL_CASE_SRC_CMYK = 16,
  VL_CASE_DEST_CMYK = 32,
  VL_CASE_TRANSFORM = 64,
};
// Palette-code bits of 1/8-bit sources.
enum : int32_t {
  VL_PALCASE_DEST_ARGB = 1,
  VL_PALCASE_DEST_ALPHA = 2,
  VL_PALCASE_DEST_CMYK = 4,
  VL_PALCASE_SRC_1BPP = 8,
};

// x / 255 for every 0 <= x <= 65535 as a multiply and a shift, the form
// the vector rows apply per 16-bit lane: 0x8081 / 2^23 exceeds 1 / 255 by
// so little that it adds under 0.004 to a fraction of at most 254 / 255.
constexpr uint32_t vl_div255(uint32_t x) { return (x * 0x8081u) >> 23; }

// Normal-blend ARGB rows, exact to the integer rules of the colour rows:
// alpha ab + as - ab * as / 255, colour weight as * 255 / that alpha (255
// where both alphas are 0), each channel (d * (255 - w) + s * w) / 255.
// `clip` (may be null) scales the source alpha by clip / 255 first.
void vl_argb_over_argb_row(uint8_t* dest, const uint8_t* src, const uint8_t* clip, int32_t count);
// The same with one source pixel (B, G, R, A; A > 0) for every destination pixel.
void vl_argb_fill_row(uint8_t* dest, const uint8_t pixel[4], int32_t count);

class vl_row_compositor {
 public:
  vl_row_compositor() = default;
  vl_row_compositor(const vl_row_compositor&) = delete;
  vl_row_compositor& operator=(const vl_row_compositor&) = delete;
  ~vl_row_compositor();

  // alpha_flag below 256: `fill_color` is an ARGB word with its opacity in
  // the top byte; 256 or more: a CMYK word with the opacity in the flag's low
  // byte (fill colour and flag matter only for 0x101 / 0x108 sources).
  // `clip` promises a clip row with every row call. False for combinations
  // that cannot be drawn and when memory runs out.
  [[nodiscard]] bool init(int32_t dest_format, int32_t src_format, const uint32_t* src_palette, uint32_t fill_color,
                          vl_blend_type blend_type, bool clip, int32_t rgb_byte_order, int32_t alpha_flag,
                          const vl_icc_transform* transform);

  // Row operations; absent rows are null. Each returns false when it drew
  // nothing because its temporary row could not grow (sticky in row_failed).
  bool composite_rgb_row(uint8_t* dest, const uint8_t* src, int32_t count, const uint8_t* clip,
                         const uint8_t* src_alpha, uint8_t* dest_alpha);
  bool composite_cmyk_row(uint8_t* dest, const uint8_t* src, int32_t count, const uint8_t* clip,
                          const uint8_t* src_alpha, uint8_t* dest_alpha);
  bool composite_palette_row(uint8_t* dest, const uint8_t* src, int32_t src_left, int32_t count,
                             const uint8_t* clip, const uint8_t* src_alpha, uint8_t* dest_alpha);
  bool composite_byte_mask_row(uint8_t* dest, const uint8_t* mask, int32_t count, const uint8_t* clip,
                               uint8_t* dest_alpha);
  bool composite_bit_mask_row(uint8_t* dest, const uint8_t* mask, int32_t src_left, int32_t count,
                              const uint8_t* clip, uint8_t* dest_alpha);

  int32_t case_code = 0;
  int32_t src_format = 0;
  int32_t dest_format = 0;
  uint8_t* converted_table = nullptr;  // owned: 32-bit words, or gray bytes for 8-bit destinations
  int32_t fill[5] = {};                // opacity, then gray / R, G, B / C, M, Y, K
  vl_blend_type blend_type = 0;
  const vl_icc_transform* transform = nullptr;
  uint8_t* temp_row = nullptr;  // owned, grows only
  int32_t temp_size = 0;
  int32_t rgb_byte_order = 0;
  bool clip_rows = false;
  bool row_failed = false;

  // The table entry as a colour word (24/32-bit destinations).
  uint32_t table_word(int32_t index) const;

 private:
  bool prepare_fill_color(uint32_t color, int32_t alpha_flag);
  bool prepare_palette(const uint32_t* src_palette);
  bool grow_temp(int64_t bytes);
  template <bool Bit>
  bool mask_row(uint8_t* dest, const uint8_t* mask, int32_t src_left, int32_t count, const uint8_t* clip,
                uint8_t* dest_alpha);
};
