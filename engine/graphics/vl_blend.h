// Blend modes and the 8-bit compositing arithmetic every pixel path shares.
// All values are 0..255; every division truncates, and a product is formed
// whole before its one division.
#pragma once

#include <cstdint>

using vl_blend_type = int32_t;

enum : int32_t {
  VL_BLEND_NORMAL = 0,
  VL_BLEND_MULTIPLY = 1,
  VL_BLEND_SCREEN = 2,
  VL_BLEND_OVERLAY = 3,
  VL_BLEND_DARKEN = 4,
  VL_BLEND_LIGHTEN = 5,
  VL_BLEND_COLORDODGE = 6,
  VL_BLEND_COLORBURN = 7,
  VL_BLEND_HARDLIGHT = 8,
  VL_BLEND_SOFTLIGHT = 9,
  VL_BLEND_DIFFERENCE = 10,
  VL_BLEND_EXCLUSION = 11,
  VL_BLEND_HUE = 21,
  VL_BLEND_SATURATION = 22,
  VL_BLEND_COLOR = 23,
  VL_BLEND_LUMINOSITY = 24,
};

// Families are told by the number alone: 0 Normal, 1..20 separable,
// 21 and above non-separable.
constexpr bool vl_blend_is_nonseparable(vl_blend_type type) { return type >= VL_BLEND_HUE; }

// 255 * D(b / 255) of the soft-light function, by backdrop value.
extern const uint8_t vl_soft_light_table[256];

// The separable function of one channel: backdrop b, source s. Types that
// name no separable mode (0, 12..20, ...) give s.
int32_t vl_blend_channel(vl_blend_type type, int32_t b, int32_t s);

// Colour triple of the non-separable modes (may leave 0..255 in between).
struct vl_blend_triple {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
};

int32_t vl_blend_lum(const vl_blend_triple& p);
vl_blend_triple vl_blend_set_lum(vl_blend_triple p, int32_t lum);
vl_blend_triple vl_blend_set_sat(vl_blend_triple p, int32_t sat);

// Hue, Saturation, Color, Luminosity of pixels given as bytes B, G, R;
// out receives B, G, R, each clamped to 0..255. Other types give the source.
void vl_blend_nonseparable(vl_blend_type type, const uint8_t* source, const uint8_t* backdrop, int32_t out[3]);
// The same on bytes C, M, Y, K through complements; out is C, M, Y, K.
void vl_blend_nonseparable_cmyk(vl_blend_type type, const uint8_t* source, const uint8_t* backdrop,
                                int32_t out[4]);

// Blend of ink channels: the RGB function on complements.
inline int32_t vl_blend_channel_cmyk(vl_blend_type type, int32_t b, int32_t s) {
  return type == VL_BLEND_NORMAL ? s : 255 - vl_blend_channel(type, 255 - b, 255 - s);
}

// Single-channel (gray) blend: separable modes on the levels, Luminosity
// gives the source, Hue / Saturation / Color keep the backdrop.
inline int32_t vl_blend_gray(vl_blend_type type, int32_t b, int32_t s) {
  if (type == VL_BLEND_NORMAL) return s;
  if (type >= VL_BLEND_HUE) return type == VL_BLEND_LUMINOSITY ? s : b;
  return vl_blend_channel(type, b, s);
}
