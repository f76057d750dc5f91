#include "engine/graphics/vl_blend.h"

#include <algorithm>

const uint8_t vl_soft_light_table[256] = {
    0,   3,   7,   11,  15,  18,  22,  25,  29,  32,  35,  38,  41,  44,  47,  50,  53,  55,  58,  60,  63,  65,
    67,  70,  72,  74,  76,  78,  80,  82,  84,  86,  87,  89,  91,  92,  94,  96,  97,  99,  100, 101, 103, 104,
    105, 107, 108, 109, 110, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 128, 129,
    130, 131, 132, 133, 134, 135, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 145, 146, 147, 148, 149,
    150, 151, 151, 152, 153, 154, 155, 156, 156, 157, 158, 159, 160, 160, 161, 162, 163, 164, 164, 165, 166, 167,
    167, 168, 169, 170, 170, 171, 172, 173, 173, 174, 175, 176, 176, 177, 178, 179, 179, 180, 181, 181, 182, 183,
    183, 184, 185, 186, 186, 187, 188, 188, 189, 190, 190, 191, 192, 192, 193, 194, 194, 195, 196, 196, 197, 198,
    198, 199, 199, 200, 201, 201, 202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208, 209, 209, 210, 211, 211,
    212, 212, 213, 214, 214, 215, 215, 216, 217, 217, 218, 218, 219, 220, 220, 221, 221, 222, 222, 223, 224, 224,
    225, 225, 226, 226, 227, 228, 228, 229, 229, 230, 230, 231, 231, 232, 233, 233, 234, 234, 235, 235, 236, 236,
    237, 237, 238, 238, 239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 247, 248,
    248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255,
};

namespace {

int32_t hard_light(int32_t b, int32_t s) {
  if (s < 128) return b * s * 2 / 255;
  const int32_t s2 = 2 * s - 255;
  return b + s2 - b * s2 / 255;
}

}  // namespace

int32_t vl_blend_channel(vl_blend_type type, int32_t b, int32_t s) {
  switch (type) {
    case VL_BLEND_MULTIPLY:
      return b * s / 255;
    case VL_BLEND_SCREEN:
      return b + s - b * s / 255;
    case VL_BLEND_OVERLAY:
      return hard_light(s, b);
    case VL_BLEND_DARKEN:
      return std::min(b, s);
    case VL_BLEND_LIGHTEN:
      return std::max(b, s);
    case VL_BLEND_COLORDODGE:
      if (s == 255) return 255;
      return std::min(b * 255 / (255 - s), 255);
    case VL_BLEND_COLORBURN:
      if (s == 0) return 0;
      return 255 - std::min((255 - b) * 255 / s, 255);
    case VL_BLEND_HARDLIGHT:
      return hard_light(b, s);
    case VL_BLEND_SOFTLIGHT:
      if (s < 128) return b - (255 - 2 * s) * (255 - b) * b / 65025;
      return b + (vl_soft_light_table[b & 0xFF] - b) * (2 * s - 255) / 255;
    case VL_BLEND_DIFFERENCE:
      return b < s ? s - b : b - s;
    case VL_BLEND_EXCLUSION:
      return b + s - b * s * 2 / 255;
    default:
      return s;
  }
}

int32_t vl_blend_lum(const vl_blend_triple& p) { return (p.r * 30 + p.g * 59 + p.b * 11) / 100; }

vl_blend_triple vl_blend_set_lum(vl_blend_triple p, int32_t lum) {
  const int32_t d = lum - vl_blend_lum(p);
  p.r += d;
  p.g += d;
  p.b += d;
  const int32_t l = vl_blend_lum(p);
  const int32_t n = std::min({p.r, p.g, p.b});
  const int32_t x = std::max({p.r, p.g, p.b});
  // The denominators are 0 only for a flat triple; it is left to the clamp
  // of the callers then.
  if (n < 0 && l != n) {
    p.r = l + (p.r - l) * l / (l - n);
    p.g = l + (p.g - l) * l / (l - n);
    p.b = l + (p.b - l) * l / (l - n);
  }
  if (x > 255 && x != l) {
    p.r = l + (p.r - l) * (255 - l) / (x - l);
    p.g = l + (p.g - l) * (255 - l) / (x - l);
    p.b = l + (p.b - l) * (255 - l) / (x - l);
  }
  return p;
}

vl_blend_triple vl_blend_set_sat(vl_blend_triple p, int32_t sat) {
  int32_t* c[3] = {&p.r, &p.g, &p.b};
  int max_i = 0;
  int min_i = 0;
  for (int i = 1; i < 3; ++i) {
    if (*c[i] > *c[max_i]) max_i = i;
    if (*c[i] < *c[min_i]) min_i = i;
  }
  if (*c[max_i] == *c[min_i]) return vl_blend_triple{};
  const int mid_i = 3 - max_i - min_i;
  *c[mid_i] = (*c[mid_i] - *c[min_i]) * sat / (*c[max_i] - *c[min_i]);
  *c[max_i] = sat;
  *c[min_i] = 0;
  return p;
}

namespace {

int32_t sat_of(const vl_blend_triple& p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}); }

int32_t clamp_byte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

vl_blend_triple nonseparable(vl_blend_type type, const vl_blend_triple& cs, const vl_blend_triple& cb) {
  switch (type) {
    case VL_BLEND_HUE:
      return vl_blend_set_lum(vl_blend_set_sat(cs, sat_of(cb)), vl_blend_lum(cb));
    case VL_BLEND_SATURATION:
      return vl_blend_set_lum(vl_blend_set_sat(cb, sat_of(cs)), vl_blend_lum(cb));
    case VL_BLEND_COLOR:
      return vl_blend_set_lum(cs, vl_blend_lum(cb));
    case VL_BLEND_LUMINOSITY:
      return vl_blend_set_lum(cb, vl_blend_lum(cs));
    default:
      return cs;
  }
}

}  // namespace

void vl_blend_nonseparable(vl_blend_type type, const uint8_t* source, const uint8_t* backdrop, int32_t out[3]) {
  const vl_blend_triple cs{source[2], source[1], source[0]};
  const vl_blend_triple cb{backdrop[2], backdrop[1], backdrop[0]};
  const vl_blend_triple r = nonseparable(type, cs, cb);
  out[0] = clamp_byte(r.b);
  out[1] = clamp_byte(r.g);
  out[2] = clamp_byte(r.r);
}

void vl_blend_nonseparable_cmyk(vl_blend_type type, const uint8_t* source, const uint8_t* backdrop,
                                int32_t out[4]) {
  const vl_blend_triple cs{255 - source[0], 255 - source[1], 255 - source[2]};
  const vl_blend_triple cb{255 - backdrop[0], 255 - backdrop[1], 255 - backdrop[2]};
  const vl_blend_triple r = nonseparable(type, cs, cb);
  out[0] = 255 - clamp_byte(r.r);
  out[1] = 255 - clamp_byte(r.g);
  out[2] = 255 - clamp_byte(r.b);
  out[3] = type == VL_BLEND_LUMINOSITY ? source[3] : backdrop[3];
}
