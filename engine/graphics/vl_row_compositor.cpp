#include "engine/graphics/vl_row_compositor.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_color_transform.h"
#include "engine/graphics/vl_dib.h"

namespace {

constexpr bool is_known_format(int32_t f) {
  switch (f) {
    case 0x001: case 0x008: case 0x018: case 0x020: case 0x101: case 0x108: case 0x208:
    case 0x218: case 0x220: case 0x401: case 0x408: case 0x420: case 0x608: case 0x620:
      return true;
    default:
      return false;
  }
}
constexpr int32_t bpp_of(int32_t f) { return f & 0xFF; }
constexpr bool kind_alpha(int32_t f) { return (f >> 8 & VL_DIB_KIND_ALPHA) != 0; }
constexpr bool kind_cmyk(int32_t f) { return (f >> 8 & VL_DIB_KIND_CMYK) != 0; }
constexpr bool is_cmyk32(int32_t f) { return f == VL_DIB_CMYK || f == VL_DIB_CMYKA; }

// Ratio table of the "over" step: for source alpha as and backdrop alpha ab
// (ab > 0), the new alpha ab + as - ab * as / 255 and the colour weight
// as * 255 / new alpha. One exact division each, computed once.
struct over_tables {
  uint8_t alpha[256][256];
  uint8_t ratio[256][256];
  over_tables() {
    for (int as = 0; as < 256; ++as) {
      for (int ab = 0; ab < 256; ++ab) {
        const int ar = ab + as - ab * as / 255;
        alpha[as][ab] = static_cast<uint8_t>(ar);
        ratio[as][ab] = static_cast<uint8_t>(ar ? as * 255 / ar : 0);
      }
    }
  }
};
const over_tables& over() {
  static const over_tables tables;
  return tables;
}

// ---------------------------------------------------------------------------
// Colour rows: RGB-family (3 channels B, G, R) or CMYK (4 channels) sources
// onto destinations of the same family. Alpha may sit in the pixel or in a
// separate row: both are a pointer with a stride.

struct color_args {
  uint8_t* dest;
  int32_t dest_stride;
  uint8_t* dest_alpha;  // null: destination without alpha
  int32_t dest_alpha_stride;
  const uint8_t* src;
  int32_t src_stride;
  const uint8_t* src_alpha;  // null: source without alpha
  int32_t src_alpha_stride;
  const uint8_t* clip;  // null: no clip row
  int32_t count;
  vl_blend_type blend;
};

template <bool Cmyk, bool DestAlpha, bool SrcAlpha, bool Clip, bool Normal, bool Swap>
void color_row(const color_args& a) {
  constexpr int nc = Cmyk ? 4 : 3;
  // Position of logical channel k (B, G, R / C, M, Y, K) in a destination pixel.
  constexpr auto pos = [](int k) { return (Swap && !Cmyk) ? 2 - k : k; };
  const vl_blend_type blend = a.blend;
  const bool nonsep = !Normal && vl_blend_is_nonseparable(blend);
  const over_tables& ot = over();
  uint8_t* d = a.dest;
  uint8_t* da = a.dest_alpha;
  const uint8_t* s = a.src;
  const uint8_t* sa = a.src_alpha;
  const uint8_t* cp = a.clip;
  for (int32_t i = 0; i < a.count; ++i, d += a.dest_stride, s += a.src_stride) {
    int32_t as = SrcAlpha ? sa[0] : 255;
    const int32_t c = Clip ? cp[i] : 255;
    if constexpr (SrcAlpha) sa += a.src_alpha_stride;
    uint8_t* alpha_byte = nullptr;
    if constexpr (DestAlpha) {
      alpha_byte = da;
      da += a.dest_alpha_stride;
    }
    if constexpr (!SrcAlpha && Clip) {
      if (c == 0) continue;
    }
    if constexpr (Clip) as = SrcAlpha ? c * as / 255 : c;
    int32_t n[4];
    int32_t ab = 255;
    if constexpr (DestAlpha) {
      ab = *alpha_byte;
      if (ab == 0) {
        *alpha_byte = static_cast<uint8_t>(as);
        for (int k = 0; k < nc; ++k) d[pos(k)] = s[k];
        continue;
      }
    }
    if (as == 0) continue;
    if constexpr (Normal) {
      if (as == 255) {
        for (int k = 0; k < nc; ++k) d[pos(k)] = s[k];
        if constexpr (DestAlpha) *alpha_byte = 255;
        continue;
      }
    }
    if (nonsep) {
      uint8_t back[4];
      for (int k = 0; k < nc; ++k) back[k] = d[pos(k)];
      if constexpr (Cmyk)
        vl_blend_nonseparable_cmyk(blend, s, back, n);
      else
        vl_blend_nonseparable(blend, s, back, n);
    }
    if constexpr (DestAlpha) {
      const int32_t ar = ot.alpha[as][ab];
      const int32_t r = ot.ratio[as][ab];
      *alpha_byte = static_cast<uint8_t>(ar);
      for (int k = 0; k < nc; ++k) {
        const int32_t dk = d[pos(k)];
        int32_t x = s[k];
        if constexpr (!Normal) {
          const int32_t bk = nonsep ? n[k] : (Cmyk ? vl_blend_channel_cmyk(blend, dk, s[k]) : vl_blend_channel(blend, dk, s[k]));
          x = ((255 - ab) * s[k] + ab * bk) / 255;
        }
        d[pos(k)] = static_cast<uint8_t>((dk * (255 - r) + x * r) / 255);
      }
    } else {
      for (int k = 0; k < nc; ++k) {
        const int32_t dk = d[pos(k)];
        int32_t bk = s[k];
        if constexpr (!Normal)
          bk = nonsep ? n[k] : (Cmyk ? vl_blend_channel_cmyk(blend, dk, s[k]) : vl_blend_channel(blend, dk, s[k]));
        d[pos(k)] = static_cast<uint8_t>((bk * as + dk * (255 - as)) / 255);
      }
    }
  }
}

using color_row_fn = void (*)(const color_args&);
template <int I>
void color_row_i(const color_args& a) {
  color_row<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0, (I & 16) != 0, (I & 32) != 0>(a);
}
template <int... I>
constexpr std::array<color_row_fn, sizeof...(I)> make_color_rows(std::integer_sequence<int, I...>) {
  return {&color_row_i<I>...};
}
constexpr auto color_rows = make_color_rows(std::make_integer_sequence<int, 64>{});

void run_color_row(bool cmyk, bool swap, const color_args& a) {
  if (a.count <= 0) return;
  const bool normal = a.blend == VL_BLEND_NORMAL;
  if (normal && !cmyk && !swap && a.dest_stride == 4 && a.src_stride == 4 && a.dest_alpha == a.dest + 3 &&
      a.src_alpha == a.src + 3) {
    vl_argb_over_argb_row(a.dest, a.src, a.clip, a.count);
    return;
  }
  if (normal && !a.clip && !a.src_alpha && !a.dest_alpha && !swap && a.src_stride == a.dest_stride) {
    std::memcpy(a.dest, a.src, static_cast<size_t>(a.count) * static_cast<size_t>(a.src_stride));
    return;
  }
  const int idx = (cmyk ? 1 : 0) | (a.dest_alpha ? 2 : 0) | (a.src_alpha ? 4 : 0) | (a.clip ? 8 : 0) |
                  (normal ? 16 : 0) | (swap && !cmyk ? 32 : 0);
  color_rows[idx](a);
}

// Gray destinations: one gray value per source pixel, already computed.
template <bool DestAlpha, bool SrcAlpha, bool Clip>
void gray_row(uint8_t* d, uint8_t* da, const uint8_t* g, const uint8_t* sa, int32_t sa_stride, const uint8_t* clip,
              int32_t count, vl_blend_type blend) {
  const over_tables& ot = over();
  for (int32_t i = 0; i < count; ++i) {
    int32_t as = SrcAlpha ? sa[i * sa_stride] : 255;
    if constexpr (Clip) as = SrcAlpha ? clip[i] * as / 255 : clip[i];
    if (as == 0) continue;
    const int32_t gv = g[i];
    if constexpr (DestAlpha) {
      const int32_t ab = da[i];
      if (ab == 0) {
        d[i] = static_cast<uint8_t>(gv);
        da[i] = static_cast<uint8_t>(as);
        continue;
      }
      const int32_t r = ot.ratio[as][ab];
      da[i] = ot.alpha[as][ab];
      const int32_t bg = vl_blend_gray(blend, d[i], gv);
      d[i] = static_cast<uint8_t>((bg * r + d[i] * (255 - r)) / 255);
    } else {
      const int32_t bg = vl_blend_gray(blend, d[i], gv);
      d[i] = static_cast<uint8_t>((bg * as + d[i] * (255 - as)) / 255);
    }
  }
}

void run_gray_row(uint8_t* d, uint8_t* da, const uint8_t* g, const uint8_t* sa, int32_t sa_stride,
                  const uint8_t* clip, int32_t count, vl_blend_type blend) {
  const int idx = (da ? 1 : 0) | (sa ? 2 : 0) | (clip ? 4 : 0);
  switch (idx) {
    case 0: gray_row<false, false, false>(d, da, g, sa, sa_stride, clip, count, blend); break;
    case 1: gray_row<true, false, false>(d, da, g, sa, sa_stride, clip, count, blend); break;
    case 2: gray_row<false, true, false>(d, da, g, sa, sa_stride, clip, count, blend); break;
    case 3: gray_row<true, true, false>(d, da, g, sa, sa_stride, clip, count, blend); break;
    case 4: gray_row<false, false, true>(d, da, g, sa, sa_stride, clip, count, blend); break;
    case 5: gray_row<true, false, true>(d, da, g, sa, sa_stride, clip, count, blend); break;
    case 6: gray_row<false, true, true>(d, da, g, sa, sa_stride, clip, count, blend); break;
    default: gray_row<true, true, true>(d, da, g, sa, sa_stride, clip, count, blend); break;
  }
}

inline uint8_t union_byte(int32_t d, int32_t a) {
  return static_cast<uint8_t>(d == 0 ? a : d + a - d * a / 255);
}

// A 0x108 destination: the union with the source's coverage.
void mask_union_row(uint8_t* d, const uint8_t* sa, int32_t sa_stride, const uint8_t* clip, int32_t count) {
  if (!sa && !clip) {
    std::memset(d, 255, static_cast<size_t>(count));
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t a = sa ? sa[i * sa_stride] : 255;
    if (clip) a = sa ? clip[i] * a / 255 : clip[i];
    d[i] = union_byte(d[i], a);
  }
}

// Gray of three bytes B, G, R.
inline uint8_t gray_bgr(const uint8_t* p) { return static_cast<uint8_t>(vl_gray_of(p[2], p[1], p[0])); }
inline uint8_t gray_cmyk(const uint8_t* p) {
  uint8_t r, g, b;
  vl_cmyk_to_rgb(p[0], p[1], p[2], p[3], r, g, b);
  return static_cast<uint8_t>(vl_gray_of(r, g, b));
}

// Hands the transform three colour bytes per pixel: the whole row at once
// for packed 3-byte pixels, pixel by pixel for 4-byte ones.
void translate_bgr(const vl_icc_transform* t, const uint8_t* src, int32_t stride, int32_t count, uint8_t* out,
                   int32_t out_bytes) {
  if (stride == 3) {
    vl_translate_pixels(t, src, out, count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) vl_translate_pixels(t, src + i * stride, out + i * out_bytes, 1);
}

// ---------------------------------------------------------------------------
// Mask fills: one colour through 1-bit or 8-bit coverage.

struct fill_args {
  uint8_t* dest;
  int32_t dest_stride;
  uint8_t* dest_alpha;
  int32_t dest_alpha_stride;
  const uint8_t* mask;
  int32_t src_left;
  const uint8_t* clip;
  int32_t count;
  vl_blend_type blend;
  int32_t opacity;
  uint8_t color[4];  // logical channels B, G, R or C, M, Y, K
};

template <bool Bit, bool Clip>
inline int32_t coverage(const fill_args& a, int32_t i, bool& skip) {
  if constexpr (Bit) {
    const int32_t bit = a.src_left + i;
    if (!(a.mask[bit >> 3] & (0x80 >> (bit & 7)))) {
      skip = true;
      return 0;
    }
    return Clip ? a.opacity * a.clip[i] / 255 : a.opacity;
  } else {
    return Clip ? a.opacity * a.mask[i] * a.clip[i] / 65025 : a.opacity * a.mask[i] / 255;
  }
}

template <bool Cmyk, bool DestAlpha, bool Bit, bool Clip, bool Normal, bool Swap>
void fill_row(const fill_args& a) {
  constexpr int nc = Cmyk ? 4 : 3;
  constexpr auto pos = [](int k) { return (Swap && !Cmyk) ? 2 - k : k; };
  const vl_blend_type blend = a.blend;
  const bool nonsep = !Normal && vl_blend_is_nonseparable(blend);
  const over_tables& ot = over();
  const uint8_t* f = a.color;
  uint8_t* d = a.dest;
  for (int32_t i = 0; i < a.count; ++i, d += a.dest_stride) {
    bool skip = false;
    const int32_t cov = coverage<Bit, Clip>(a, i, skip);
    if (skip) continue;
    int32_t n[4];
    if constexpr (DestAlpha) {
      uint8_t* alpha_byte = a.dest_alpha + i * a.dest_alpha_stride;
      const int32_t ab = *alpha_byte;
      if (ab == 0) {
        for (int k = 0; k < nc; ++k) d[pos(k)] = f[k];
        *alpha_byte = static_cast<uint8_t>(cov);
        continue;
      }
      if (cov == 0) continue;
      const int32_t r = ot.ratio[cov][ab];
      *alpha_byte = ot.alpha[cov][ab];
      if constexpr (Normal) {
        for (int k = 0; k < nc; ++k) d[pos(k)] = static_cast<uint8_t>((d[pos(k)] * (255 - r) + f[k] * r) / 255);
      } else if (nonsep) {
        uint8_t back[4];
        for (int k = 0; k < nc; ++k) back[k] = d[pos(k)];
        if constexpr (Cmyk)
          vl_blend_nonseparable_cmyk(blend, f, back, n);
        else
          vl_blend_nonseparable(blend, f, back, n);
        // Non-separable results are used unweighted by the backdrop alpha.
        for (int k = 0; k < nc; ++k) d[pos(k)] = static_cast<uint8_t>((n[k] * r + back[k] * (255 - r)) / 255);
      } else {
        for (int k = 0; k < nc; ++k) {
          const int32_t dk = d[pos(k)];
          const int32_t bk = Cmyk ? vl_blend_channel_cmyk(blend, dk, f[k]) : vl_blend_channel(blend, dk, f[k]);
          const int32_t x = ((255 - ab) * f[k] + ab * bk) / 255;
          d[pos(k)] = static_cast<uint8_t>((dk * (255 - r) + r * x) / 255);
        }
      }
    } else {
      if (cov == 0) continue;
      if (nonsep) {
        uint8_t back[4];
        for (int k = 0; k < nc; ++k) back[k] = d[pos(k)];
        if constexpr (Cmyk)
          vl_blend_nonseparable_cmyk(blend, f, back, n);
        else
          vl_blend_nonseparable(blend, f, back, n);
      }
      for (int k = 0; k < nc; ++k) {
        const int32_t dk = d[pos(k)];
        int32_t bk = f[k];
        if constexpr (!Normal)
          bk = nonsep ? n[k] : (Cmyk ? vl_blend_channel_cmyk(blend, dk, f[k]) : vl_blend_channel(blend, dk, f[k]));
        d[pos(k)] = static_cast<uint8_t>(((255 - cov) * dk + cov * bk) / 255);
      }
    }
  }
}

using fill_row_fn = void (*)(const fill_args&);
template <int I>
void fill_row_i(const fill_args& a) {
  fill_row<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0, (I & 16) != 0, (I & 32) != 0>(a);
}
template <int... I>
constexpr std::array<fill_row_fn, sizeof...(I)> make_fill_rows(std::integer_sequence<int, I...>) {
  return {&fill_row_i<I>...};
}
constexpr auto fill_rows = make_fill_rows(std::make_integer_sequence<int, 64>{});

// Coverage of a fill pixel as a plain byte (gray and mask destinations);
// -1 for a clear bit.
inline int32_t fill_coverage(bool bit, const fill_args& a, int32_t i) {
  bool skip = false;
  int32_t cov;
  if (bit)
    cov = a.clip ? coverage<true, true>(a, i, skip) : coverage<true, false>(a, i, skip);
  else
    cov = a.clip ? coverage<false, true>(a, i, skip) : coverage<false, false>(a, i, skip);
  return skip ? -1 : cov;
}

}  // namespace

// ---------------------------------------------------------------------------

vl_row_compositor::~vl_row_compositor() {
  vl_free(converted_table);
  vl_free(temp_row);
}

uint32_t vl_row_compositor::table_word(int32_t index) const {
  uint32_t w = 0;
  if (converted_table) std::memcpy(&w, converted_table + index * 4, 4);
  return w;
}

bool vl_row_compositor::grow_temp(int64_t bytes) {
  if (bytes <= temp_size) return true;
  if (bytes > INT32_MAX) {
    row_failed = true;
    return false;
  }
  void* grown = vl_realloc(temp_row, static_cast<size_t>(bytes));
  if (!grown) {
    row_failed = true;
    return false;
  }
  temp_row = static_cast<uint8_t*>(grown);
  temp_size = static_cast<int32_t>(bytes);
  return true;
}

bool vl_row_compositor::init(int32_t dest, int32_t src, const uint32_t* src_palette, uint32_t fill_color,
                             vl_blend_type blend, bool clip, int32_t byte_order, int32_t alpha_flag,
                             const vl_icc_transform* xf) {
  blend_type = blend;
  rgb_byte_order = byte_order;
  src_format = src;
  dest_format = dest;
  clip_rows = clip;
  row_failed = false;
  case_code = 0;
  vl_free(converted_table);
  converted_table = nullptr;
  transform = vl_effective_transform(xf);
  if (bpp_of(dest) == 1) return false;
  if (!is_known_format(dest) || !is_known_format(src)) return false;
  // Byte order is a device convention that no colour transform knows about.
  if (rgb_byte_order && transform) return false;
  if (src == VL_DIB_1BPP_MASK || src == VL_DIB_8BPP_MASK) return prepare_fill_color(fill_color, alpha_flag);
  if (!transform && is_cmyk32(dest) && !kind_cmyk(src)) return false;
  if (bpp_of(src) <= 8) {
    if (dest == VL_DIB_8BPP_MASK) return true;
    if (!prepare_palette(src_palette)) return false;
    case_code = (bpp_of(src) == 1 ? VL_PALCASE_SRC_1BPP : 0) | (kind_cmyk(dest) ? VL_PALCASE_DEST_CMYK : 0) |
                (kind_alpha(dest) ? VL_PALCASE_DEST_ALPHA : 0) | (dest == VL_DIB_ARGB ? VL_PALCASE_DEST_ARGB : 0);
    return true;
  }
  case_code = (kind_alpha(src) ? 0 : VL_CASE_SRC_NO_ALPHA) | (kind_alpha(dest) ? 0 : VL_CASE_DEST_NO_ALPHA) |
              (blend == VL_BLEND_NORMAL ? VL_CASE_NORMAL : 0) | (clip ? VL_CASE_CLIP : 0) |
              (kind_cmyk(src) ? VL_CASE_SRC_CMYK : 0) | (kind_cmyk(dest) ? VL_CASE_DEST_CMYK : 0) |
              (transform ? VL_CASE_TRANSFORM : 0);
  return true;
}

bool vl_row_compositor::prepare_fill_color(uint32_t color, int32_t alpha_flag) {
  const bool cmyk = (static_cast<uint32_t>(alpha_flag) >> 8) != 0;
  uint8_t ch[4];  // R, G, B or C, M, Y, K
  if (!cmyk) {
    fill[0] = static_cast<int32_t>(color >> 24);
    ch[0] = static_cast<uint8_t>(color >> 16);
    ch[1] = static_cast<uint8_t>(color >> 8);
    ch[2] = static_cast<uint8_t>(color);
    ch[3] = 0;
  } else {
    fill[0] = alpha_flag & 0xFF;
    ch[0] = static_cast<uint8_t>(color >> 24);
    ch[1] = static_cast<uint8_t>(color >> 16);
    ch[2] = static_cast<uint8_t>(color >> 8);
    ch[3] = static_cast<uint8_t>(color);
  }
  // The colour as its pixel lies in memory: B, G, R, A or C, M, Y, K.
  uint8_t pixel[8] = {};
  if (!cmyk) {
    pixel[0] = ch[2];
    pixel[1] = ch[1];
    pixel[2] = ch[0];
    pixel[3] = static_cast<uint8_t>(fill[0]);
  } else {
    std::memcpy(pixel, ch, 4);
  }
  if (dest_format == VL_DIB_8BPP_MASK) return true;
  if (bpp_of(dest_format) == 8) {
    // 8-bit destinations hold gray levels, CMYK kinds included.
    if (transform) {
      vl_translate_pixels(transform, pixel, pixel, 1);
      fill[1] = pixel[0];
    } else if (cmyk) {
      fill[1] = gray_cmyk(ch);
    } else {
      fill[1] = vl_gray_of(ch[0], ch[1], ch[2]);
    }
    return true;
  }
  if (is_cmyk32(dest_format)) {
    if (transform) {
      vl_translate_pixels(transform, pixel, pixel, 1);
      for (int k = 0; k < 4; ++k) fill[1 + k] = pixel[k];
      return true;
    }
    if (!cmyk) return false;
    for (int k = 0; k < 4; ++k) fill[1 + k] = ch[k];
    return true;
  }
  if (transform) {
    vl_translate_pixels(transform, pixel, pixel, 1);
    fill[1] = pixel[2];
    fill[2] = pixel[1];
    fill[3] = pixel[0];
  } else if (cmyk) {
    uint8_t r, g, b;
    vl_cmyk_to_rgb(ch[0], ch[1], ch[2], ch[3], r, g, b);
    fill[1] = r;
    fill[2] = g;
    fill[3] = b;
  } else {
    fill[1] = ch[0];
    fill[2] = ch[1];
    fill[3] = ch[2];
  }
  return true;
}

bool vl_row_compositor::prepare_palette(const uint32_t* src_palette) {
  const int32_t n = bpp_of(src_format) == 1 ? 2 : 256;
  const bool gray_dest = bpp_of(dest_format) == 8;
  const bool src_cmyk = kind_cmyk(src_format);
  const bool dest_cmyk = kind_cmyk(dest_format);
  uint8_t* table = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(n) * (gray_dest ? 1 : 4)));
  if (!table) return false;
  auto put_word = [&](int32_t i, uint32_t w) { std::memcpy(table + i * 4, &w, 4); };
  auto cmyk_word_to_argb = [](uint32_t w) {
    uint8_t r, g, b;
    vl_cmyk_to_rgb(static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
                   static_cast<uint8_t>(w), r, g, b);
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
  };
  // The output bytes of one translated pixel as this destination's entry.
  auto put_translated = [&](int32_t i, const uint8_t* out) {
    if (gray_dest)
      table[i] = out[0];
    else if (dest_cmyk)
      put_word(i, static_cast<uint32_t>(out[0]) << 24 | static_cast<uint32_t>(out[1]) << 16 |
                      static_cast<uint32_t>(out[2]) << 8 | out[3]);
    else
      put_word(i, 0xFF000000u | static_cast<uint32_t>(out[2]) << 16 | static_cast<uint32_t>(out[1]) << 8 | out[0]);
  };
  if (transform) {
    for (int32_t i = 0; i < n; ++i) {
      uint8_t in[8] = {};
      uint8_t out[8] = {};
      if (src_palette) {
        const uint32_t w = src_palette[i];
        if (src_cmyk) {
          in[0] = static_cast<uint8_t>(w >> 24);
          in[1] = static_cast<uint8_t>(w >> 16);
          in[2] = static_cast<uint8_t>(w >> 8);
          in[3] = static_cast<uint8_t>(w);
        } else {
          in[0] = static_cast<uint8_t>(w);
          in[1] = static_cast<uint8_t>(w >> 8);
          in[2] = static_cast<uint8_t>(w >> 16);
          in[3] = static_cast<uint8_t>(w >> 24);
        }
      } else {
        in[0] = static_cast<uint8_t>(n == 2 ? (i ? 255 : 0) : i);
      }
      vl_translate_pixels(transform, in, out, 1);
      put_translated(i, out);
    }
  } else if (src_palette) {
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t w = src_palette[i];
      if (gray_dest) {
        if (src_cmyk) {
          const uint8_t p[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
          table[i] = gray_cmyk(p);
        } else {
          table[i] = static_cast<uint8_t>(vl_gray_of(w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF));
        }
      } else {
        put_word(i, src_cmyk && !dest_cmyk ? cmyk_word_to_argb(w) : w);
      }
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (gray_dest) {
        table[i] = static_cast<uint8_t>(n == 2 ? (i ? 255 : 0) : i);
        continue;
      }
      uint32_t w;
      if (src_cmyk)
        w = n == 2 ? (i ? 0u : 0xFFu) : static_cast<uint32_t>(255 - i);
      else
        w = n == 2 ? (i ? 0xFFFFFFFFu : 0xFF000000u) : static_cast<uint32_t>(i) * 0x010101u;
      put_word(i, src_cmyk && !dest_cmyk ? cmyk_word_to_argb(w) : w);
    }
  }
  converted_table = table;
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// Destination alpha as a pointer with a stride: in the pixel for 0x220, in
// the separate row for the other alpha kinds (none when the row is absent).
void dest_alpha_of(int32_t format, uint8_t* dest, uint8_t* dest_alpha, uint8_t*& da, int32_t& stride) {
  if (format == VL_DIB_ARGB) {
    da = dest + 3;
    stride = 4;
  } else {
    da = kind_alpha(format) ? dest_alpha : nullptr;
    stride = 1;
  }
}

// The colour-row arguments for one row onto a destination of this format.
color_args color_args_for(int32_t format, uint8_t* dest, uint8_t* dest_alpha, const uint8_t* src, int32_t src_stride,
                          const uint8_t* src_alpha, int32_t src_alpha_stride, const uint8_t* clip, int32_t count,
                          vl_blend_type blend) {
  color_args a{};
  a.dest = dest;
  a.dest_stride = bpp_of(format) / 8;
  dest_alpha_of(format, dest, dest_alpha, a.dest_alpha, a.dest_alpha_stride);
  a.src = src;
  a.src_stride = src_stride;
  a.src_alpha = src_alpha;
  a.src_alpha_stride = src_alpha_stride;
  a.clip = clip;
  a.count = count;
  a.blend = blend;
  return a;
}

}  // namespace

bool vl_row_compositor::composite_rgb_row(uint8_t* dest, const uint8_t* src, int32_t count, const uint8_t* clip,
                                          const uint8_t* src_alpha, uint8_t* dest_alpha) {
  if (count <= 0 || !dest || !src) return true;
  if (!clip_rows) clip = nullptr;
  const int32_t ss = bpp_of(src_format) / 8;
  const uint8_t* sa = nullptr;
  int32_t sa_stride = 1;
  if (src_format == VL_DIB_ARGB) {
    sa = src + 3;
    sa_stride = 4;
  } else if (kind_alpha(src_format)) {
    sa = src_alpha;
  }
  if (dest_format == VL_DIB_8BPP_MASK) {
    mask_union_row(dest, sa, sa_stride, clip, count);
    return true;
  }
  if (bpp_of(dest_format) == 8) {
    if (!grow_temp(static_cast<int64_t>(count) + 4)) return false;
    if (transform) {
      translate_bgr(transform, src, ss, count, temp_row, 1);
    } else {
      for (int32_t i = 0; i < count; ++i) temp_row[i] = gray_bgr(src + i * ss);
    }
    run_gray_row(dest, kind_alpha(dest_format) ? dest_alpha : nullptr, temp_row, sa, sa_stride, clip, count,
                 blend_type);
    return true;
  }
  color_args a = color_args_for(dest_format, dest, dest_alpha, src, ss, sa, sa_stride, clip, count, blend_type);
  if (is_cmyk32(dest_format)) {
    // Only reachable through a transform (init refuses it otherwise).
    if (!transform) return true;
    if (!grow_temp(static_cast<int64_t>(count) * 4 + 4)) return false;
    translate_bgr(transform, src, ss, count, temp_row, 4);
    a.src = temp_row;
    a.src_stride = 4;
    run_color_row(true, false, a);
    return true;
  }
  if (transform) {
    if (!grow_temp(static_cast<int64_t>(count) * 4 + 4)) return false;
    translate_bgr(transform, src, ss, count, temp_row, 3);
    a.src = temp_row;
    a.src_stride = 3;
  }
  run_color_row(false, rgb_byte_order != 0, a);
  return true;
}

bool vl_row_compositor::composite_cmyk_row(uint8_t* dest, const uint8_t* src, int32_t count, const uint8_t* clip,
                                           const uint8_t* src_alpha, uint8_t* dest_alpha) {
  if (count <= 0 || !dest || !src) return true;
  if (!clip_rows) clip = nullptr;
  const uint8_t* sa = kind_alpha(src_format) ? src_alpha : nullptr;
  if (dest_format == VL_DIB_8BPP_MASK) {
    mask_union_row(dest, sa, 1, clip, count);
    return true;
  }
  if (bpp_of(dest_format) == 8) {
    if (!grow_temp(static_cast<int64_t>(count) + 4)) return false;
    if (transform) {
      vl_translate_pixels(transform, src, temp_row, count);
    } else {
      for (int32_t i = 0; i < count; ++i) temp_row[i] = gray_cmyk(src + i * 4);
    }
    run_gray_row(dest, kind_alpha(dest_format) ? dest_alpha : nullptr, temp_row, sa, 1, clip, count, blend_type);
    return true;
  }
  color_args a = color_args_for(dest_format, dest, dest_alpha, src, 4, sa, 1, clip, count, blend_type);
  if (is_cmyk32(dest_format)) {
    if (transform) {
      if (!grow_temp(static_cast<int64_t>(count) * 4 + 4)) return false;
      vl_translate_pixels(transform, src, temp_row, count);
      a.src = temp_row;
    }
    run_color_row(true, false, a);
    return true;
  }
  if (!grow_temp(static_cast<int64_t>(count) * 4 + 4)) return false;
  if (transform) {
    vl_translate_pixels(transform, src, temp_row, count);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* p = src + i * 4;
      uint8_t* o = temp_row + i * 3;
      vl_cmyk_to_rgb(p[0], p[1], p[2], p[3], o[2], o[1], o[0]);
    }
  }
  a.src = temp_row;
  a.src_stride = 3;
  run_color_row(false, false, a);
  return true;
}

bool vl_row_compositor::composite_palette_row(uint8_t* dest, const uint8_t* src, int32_t src_left, int32_t count,
                                              const uint8_t* clip, const uint8_t* src_alpha, uint8_t* dest_alpha) {
  if (count <= 0 || !dest || !src) return true;
  if (!clip_rows) clip = nullptr;
  if (src_left < 0) src_left = 0;
  const bool one_bit = bpp_of(src_format) == 1;
  auto index = [&](int32_t x) -> int32_t {
    if (!one_bit) return src[x];
    const int32_t bit = src_left + x;
    return (src[bit >> 3] >> (7 - (bit & 7))) & 1;
  };
  // Any source that carries an alpha row contributes it.
  const uint8_t* sa = kind_alpha(src_format) ? src_alpha : nullptr;
  if (dest_format == VL_DIB_8BPP_MASK) {
    mask_union_row(dest, sa, 1, clip, count);
    return true;
  }
  if (!converted_table) return true;
  if (bpp_of(dest_format) == 8) {
    if (!grow_temp(static_cast<int64_t>(count) + 4)) return false;
    for (int32_t i = 0; i < count; ++i) temp_row[i] = converted_table[index(i)];
    run_gray_row(dest, kind_alpha(dest_format) ? dest_alpha : nullptr, temp_row, sa, 1, clip, count, blend_type);
    return true;
  }
  // Entries expanded to pixel bytes (B, G, R, - or C, M, Y, K), then the
  // colour row of the destination's family.
  if (!grow_temp(static_cast<int64_t>(count) * 4 + 4)) return false;
  const bool dest_cmyk = is_cmyk32(dest_format);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t w = table_word(index(i));
    uint8_t* o = temp_row + i * 4;
    if (dest_cmyk) {
      o[0] = static_cast<uint8_t>(w >> 24);
      o[1] = static_cast<uint8_t>(w >> 16);
      o[2] = static_cast<uint8_t>(w >> 8);
      o[3] = static_cast<uint8_t>(w);
    } else {
      o[0] = static_cast<uint8_t>(w);
      o[1] = static_cast<uint8_t>(w >> 8);
      o[2] = static_cast<uint8_t>(w >> 16);
      o[3] = 0xFF;
    }
  }
  color_args a = color_args_for(dest_format, dest, dest_alpha, temp_row, 4, sa, 1, clip, count, blend_type);
  run_color_row(dest_cmyk, !dest_cmyk && rgb_byte_order != 0, a);
  return true;
}

template <bool Bit>
bool vl_row_compositor::mask_row(uint8_t* dest, const uint8_t* mask, int32_t src_left, int32_t count,
                                 const uint8_t* clip, uint8_t* dest_alpha) {
  if (count <= 0 || !dest || !mask) return true;
  if (!clip_rows) clip = nullptr;
  if (src_left < 0) src_left = 0;
  fill_args a{};
  a.mask = mask;
  a.src_left = src_left;
  a.clip = clip;
  a.count = count;
  a.blend = blend_type;
  a.opacity = fill[0];
  if (dest_format == VL_DIB_8BPP_MASK || bpp_of(dest_format) == 8) {
    const bool to_mask = dest_format == VL_DIB_8BPP_MASK;
    uint8_t* da = !to_mask && kind_alpha(dest_format) ? dest_alpha : nullptr;
    const int32_t g = fill[1];
    const over_tables& ot = over();
    for (int32_t i = 0; i < count; ++i) {
      const int32_t cov = fill_coverage(Bit, a, i);
      if (cov < 0) continue;
      if (to_mask) {
        dest[i] = union_byte(dest[i], cov);
      } else if (da) {
        if (da[i] == 0) {
          dest[i] = static_cast<uint8_t>(g);
          da[i] = static_cast<uint8_t>(cov);
          continue;
        }
        if (cov == 0) continue;
        const int32_t r = ot.ratio[cov][da[i]];
        da[i] = ot.alpha[cov][da[i]];
        dest[i] = static_cast<uint8_t>((vl_blend_gray(blend_type, dest[i], g) * r + (255 - r) * dest[i]) / 255);
      } else if (cov != 0) {
        dest[i] = static_cast<uint8_t>((vl_blend_gray(blend_type, dest[i], g) * cov + (255 - cov) * dest[i]) / 255);
      }
    }
    return true;
  }
  const bool cmyk = is_cmyk32(dest_format);
  const bool swap = !cmyk && rgb_byte_order != 0;
  a.dest = dest;
  a.dest_stride = bpp_of(dest_format) / 8;
  dest_alpha_of(dest_format, dest, dest_alpha, a.dest_alpha, a.dest_alpha_stride);
  if (cmyk) {
    for (int k = 0; k < 4; ++k) a.color[k] = static_cast<uint8_t>(fill[1 + k]);
  } else {
    a.color[0] = static_cast<uint8_t>(fill[3]);
    a.color[1] = static_cast<uint8_t>(fill[2]);
    a.color[2] = static_cast<uint8_t>(fill[1]);
    a.color[3] = 0;
  }
  const bool normal = blend_type == VL_BLEND_NORMAL;
  if (Bit && normal && !clip && a.opacity == 255) {
    // Set bits take the colour whole.
    const int32_t nc = cmyk ? 4 : 3;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t bit = src_left + i;
      if (!(mask[bit >> 3] & (0x80 >> (bit & 7)))) continue;
      uint8_t* d = dest + i * a.dest_stride;
      for (int k = 0; k < nc; ++k) d[swap ? 2 - k : k] = a.color[k];
      if (a.dest_alpha) a.dest_alpha[i * a.dest_alpha_stride] = 255;
    }
    return true;
  }
  const int idx = (cmyk ? 1 : 0) | (a.dest_alpha ? 2 : 0) | (Bit ? 4 : 0) | (clip ? 8 : 0) | (normal ? 16 : 0) |
                  (swap ? 32 : 0);
  fill_rows[idx](a);
  return true;
}

bool vl_row_compositor::composite_byte_mask_row(uint8_t* dest, const uint8_t* mask, int32_t count,
                                                const uint8_t* clip, uint8_t* dest_alpha) {
  return mask_row<false>(dest, mask, 0, count, clip, dest_alpha);
}

bool vl_row_compositor::composite_bit_mask_row(uint8_t* dest, const uint8_t* mask, int32_t src_left, int32_t count,
                                               const uint8_t* clip, uint8_t* dest_alpha) {
  return mask_row<true>(dest, mask, src_left, count, clip, dest_alpha);
}

// ---------------------------------------------------------------------------
// Normal-blend ARGB rows.
//
// The colour weight as * 255 / ar is the costly part. With an opaque
// backdrop ar is 255 and the weight is as itself; otherwise the quotient is
// taken in single precision: numerator (<= 65025) and divisor (<= 255) are
// exact, the division is correctly rounded, and a quotient that is not a
// whole number lies at least 1 / 255 below the next one, far more than the
// rounding error at values below 256, so truncation gives the integer
// quotient. The tests check every (as, ab) pair.

namespace {

inline void over_pixel(uint8_t* d, const uint8_t* s, int32_t as) {
  const int32_t ab = d[3];
  const int32_t ar = ab + as - ab * as / 255;
  const int32_t w = ar ? as * 255 / ar : 255;
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((d[k] * (255 - w) + s[k] * w) / 255);
  d[3] = static_cast<uint8_t>(ar);
}

#if defined(__SSE2__)

// vl_div255 per unsigned 16-bit lane: the high half of x * 0x8081, then
// the shift by 7 (left to the caller in the _pre form).
inline __m128i div255_u16_pre(__m128i x) { return _mm_mulhi_epu16(x, _mm_set1_epi16(-32639)); }
inline __m128i div255_u16(__m128i x) { return _mm_srli_epi16(div255_u16_pre(x), 7); }

// The weight of each pixel (one per 32-bit lane, 0..255) in both 16-bit
// halves of its lane.
inline __m128i weights16(__m128i w32) { return _mm_or_si128(w32, _mm_slli_epi32(w32, 16)); }

// Four pixels' bytes mixed (d * (255 - w) + s * w) / 255, with w16 from
// weights16, or with each source pixel's own alpha byte when AlphaWeight.
// Even and odd bytes go through separate 16-bit lanes so that each lane
// pair of a pixel shares one weight and the results interleave back
// without a pack. Products below 65536 and their sums below 65026 are
// exact in unsigned 16-bit lanes. Odd bytes outside odd_keep come out 0.
template <bool AlphaWeight>
inline __m128i mix_bytes(__m128i d, __m128i s, __m128i w16, __m128i odd_keep) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i so = _mm_srli_epi16(s, 8);  // G, A of each pixel
  if constexpr (AlphaWeight) w16 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(so, 0xF5), 0xF5);
  const __m128i nw = _mm_sub_epi16(_mm_set1_epi16(255), w16);
  const __m128i xe = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, low), nw),
                                   _mm_mullo_epi16(_mm_and_si128(s, low), w16));
  const __m128i xo = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(d, 8), nw), _mm_mullo_epi16(so, w16));
  // Odd results: (q >> 7) << 8 is (q << 1) without its low byte, q < 2^15.
  return _mm_or_si128(div255_u16(xe), _mm_and_si128(_mm_slli_epi16(div255_u16_pre(xo), 1), odd_keep));
}

// Four pixels over an opaque backdrop: alpha stays 255, the weight is as
// (the source's alpha bytes themselves without a clip).
template <bool Clip>
inline __m128i over4_opaque(__m128i d, __m128i s, __m128i as) {
  const __m128i mixed = mix_bytes<!Clip>(d, s, Clip ? weights16(as) : as, _mm_set1_epi16(static_cast<int16_t>(0xFF00)));
  return _mm_or_si128(mixed, _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)));
}

// Four pixels of source alpha as (32-bit lanes, 0..255) over any backdrop.
inline __m128i over4_any(__m128i d, __m128i s, __m128i as) {
  const __m128i ab = _mm_srli_epi32(d, 24);
  // Values below 65536 in the low halves of 32-bit lanes whose high halves
  // are 0, so 16-bit arithmetic leaves the 32-bit lanes exact.
  const __m128i ar = _mm_sub_epi32(_mm_add_epi32(ab, as), div255_u16(_mm_mullo_epi16(ab, as)));
  const __m128 num = _mm_cvtepi32_ps(_mm_mullo_epi16(as, _mm_set1_epi32(255)));
  const __m128 q = _mm_div_ps(num, _mm_cvtepi32_ps(ar));
  // ar is 0 only where as is too: 0 / 0 is NaN there, and minps returns its
  // second operand for NaN, the weight 255 of that case.
  const __m128i w = _mm_cvttps_epi32(_mm_min_ps(q, _mm_set1_ps(255.0f)));
  const __m128i mixed = mix_bytes<false>(d, s, weights16(w), _mm_set1_epi32(0x0000FF00));
  return _mm_or_si128(mixed, _mm_slli_epi32(ar, 24));
}

inline bool all_lanes(__m128i a, __m128i b) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) == 0xFFFF; }

// Source alpha of four pixels, scaled by their clip bytes when Clip.
template <bool Clip>
inline __m128i source_alpha(__m128i s, const uint8_t* clip) {
  const __m128i as = _mm_srli_epi32(s, 24);
  if constexpr (!Clip) {
    return as;
  } else {
    int32_t c4;
    std::memcpy(&c4, clip, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(c4), zero), zero);
    return div255_u16(_mm_mullo_epi16(c, as));
  }
}

// Rows in groups of eight pixels, one decision per group: a source that
// is opaque throughout is copied, one transparent throughout skips a
// backdrop with alpha everywhere, an opaque backdrop takes the short mix.
// Deciding per group rather than per block of four keeps branches more
// predictable where opaque and translucent backdrops are mixed. ConstSrc: one source
// pixel (src[0..3]) for the whole row. Returns the pixels done.
template <bool Clip, bool ConstSrc>
int32_t over_groups(uint8_t* dest, const uint8_t* src, const uint8_t* clip, int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi32(255);
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  __m128i cs = zero;
  if constexpr (ConstSrc) {
    uint32_t word;
    std::memcpy(&word, src, 4);
    cs = _mm_set1_epi32(static_cast<int32_t>(word));
  }
  auto load_src = [&](int32_t at) {
    return ConstSrc ? cs : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(at) * 4));
  };
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    auto* dp = reinterpret_cast<__m128i*>(dest + static_cast<ptrdiff_t>(i) * 4);
    // The group is looked at first and then read again block by block: the
    // second reads hit the cache, and holding all of it would spill.
    auto dk = [&](int k) { return _mm_loadu_si128(dp + k); };
    auto sk = [&](int k) { return load_src(i + 4 * k); };
    auto ask = [&](int k) { return source_alpha<Clip>(sk(k), Clip ? clip + i + 4 * k : nullptr); };
    if constexpr (!ConstSrc) {
      const __m128i a0 = ask(0), a1 = ask(1);
      if (all_lanes(_mm_and_si128(a0, a1), c255)) {
        // Weight 255, alpha 255: the source pixels.
        for (int k = 0; k < 2; ++k) _mm_storeu_si128(dp + k, _mm_or_si128(sk(k), opaque));
        continue;
      }
      if (all_lanes(_mm_or_si128(a0, a1), zero)) {
        // Weight 0 wherever the backdrop has alpha.
        __m128i ab_zero = zero;
        for (int k = 0; k < 2; ++k) ab_zero = _mm_or_si128(ab_zero, _mm_cmpeq_epi32(_mm_srli_epi32(dk(k), 24), zero));
        if (_mm_movemask_epi8(ab_zero) == 0) continue;
      }
    }
    const __m128i ab_min = _mm_and_si128(dk(0), dk(1));
    if (all_lanes(_mm_srli_epi32(ab_min, 24), c255)) {
      for (int k = 0; k < 2; ++k) _mm_storeu_si128(dp + k, over4_opaque<Clip>(dk(k), sk(k), ask(k)));
    } else {
      for (int k = 0; k < 2; ++k) _mm_storeu_si128(dp + k, over4_any(dk(k), sk(k), ask(k)));
    }
  }
  for (; i + 4 <= count; i += 4) {
    auto* dp = reinterpret_cast<__m128i*>(dest + static_cast<ptrdiff_t>(i) * 4);
    const __m128i s = load_src(i);
    _mm_storeu_si128(dp, over4_any(_mm_loadu_si128(dp), s, source_alpha<Clip>(s, Clip ? clip + i : nullptr)));
  }
  return i;
}

#endif

}  // namespace

void vl_argb_over_argb_row(uint8_t* dest, const uint8_t* src, const uint8_t* clip, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  i = clip ? over_groups<true, false>(dest, src, clip, count) : over_groups<false, false>(dest, src, nullptr, count);
#endif
  for (; i < count; ++i) {
    const uint8_t* sp = src + static_cast<ptrdiff_t>(i) * 4;
    over_pixel(dest + static_cast<ptrdiff_t>(i) * 4, sp, clip ? clip[i] * sp[3] / 255 : sp[3]);
  }
}

void vl_argb_fill_row(uint8_t* dest, const uint8_t pixel[4], int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  i = over_groups<false, true>(dest, pixel, nullptr, count);
#endif
  for (; i < count; ++i) over_pixel(dest + static_cast<ptrdiff_t>(i) * 4, pixel, pixel[3]);
}
