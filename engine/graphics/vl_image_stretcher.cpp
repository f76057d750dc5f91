/*
 * Resamples a bitmap source to a new size, possibly mirrored, and hands the finished rows to a
 * sink. vl_image_stretcher checks the request, chooses the output format and calls the sink's
 * set_info before a row is sent; it then either samples rows directly (quick mode) or runs the
 * two-pass engine. The engine first shrinks or widens each needed source row into an intermediate
 * buffer, then mixes those rows vertically, both times with weights from vl_resample_weights in
 * which 65536 stands for 1. Sources of a million pixels or more are left to the continue calls,
 * which may pause and resume; smaller ones finish inside start. stretch_to drives the same path
 * with vl_dib_storer as the sink, to get a new bitmap.
 */
#include "engine/graphics/vl_image_stretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// Turns on the SSE2 paths. They must give the same final bytes as the scalar loops, which also
// finish the pixels left over after the last full vector.
#define VL_STRETCH_SIMD 1
#endif

namespace {

// The value 255 with 16 fraction bits. Sums are clamped to 0 .. this before the shift, because
// bicubic weights can be negative and push a sum outside the byte range.
constexpr int32_t kChannelMax = 0xFF0000;
// A full sum of weights. Times 255 and shifted by 16 it gives exactly 255, and the product still
// fits 32 signed bits.
constexpr int32_t kAlphaWeightMax = 0x10000;

// Cubic convolution kernel sampled at steps of 1/256, with 256 standing for 1. Index 128 (distance
// 0.5) holds 160 and index 384 (distance 1.5) holds -32; from index 512 on, the entries are 0. The
// largest index vl_bicubic_taps reads is 512.
struct kernel_table {
  int32_t k[768];
  kernel_table() {
    for (int32_t x = 0; x < 768; ++x) {
      const double t = x / 256.0;
      double v = 0;
      if (t < 1)
        v = t * t * t - 2 * t * t + 1;
      else if (t < 2)
        v = -t * t * t + 5 * t * t - 8 * t + 4;
      v *= 256;
      // The cast drops the fraction, so the half is added away from zero to treat positive and
      // negative lobes alike.
      k[x] = static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
    }
  }
};

// Adding 0.5 to a negative value before truncation would round it the wrong way: -2.7 must become
// -3, not -2.
int32_t round_half_away(double v) { return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5); }

int32_t clamp_i(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Individually rounded weights may miss 65536 by a few units; the largest
// absorbs the difference so a uniform area stays exactly uniform.
void normalize_weights(int32_t* weights, int32_t count) {
  // An empty entry has no largest weight to adjust.
  if (count <= 0) return;
  int64_t sum = 0;
  int32_t largest = 0;
  for (int32_t i = 0; i < count; ++i) {
    sum += weights[i];
    if (weights[i] > weights[largest]) largest = i;
  }
  // Three weights of 21845 add up to 65535, so the difference is 1 and the first of them becomes
  // 21846.
  const int64_t diff = 65536 - sum;
  // A gap wider than count + 1 does not come from rounding but from taps that cover only part of
  // the destination pixel, so it is left alone.
  if (diff != 0 && (diff < 0 ? -diff : diff) <= count + 1) weights[largest] += static_cast<int32_t>(diff);
}

// The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
bool bit_at(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

// One-bit sources widen to 8 bits so that blends have room for intermediate levels. Paletted 8-bit
// sources become true colour, since averaging two palette indices would give an unrelated entry.
int32_t dest_format_for(const vl_dib_source* source) {
  const int32_t format = source->get_format();
  const bool pal = source->palette != nullptr;
  switch (format) {
    case VL_DIB_1BPP_RGB: return VL_DIB_8BPP_RGB;
    case VL_DIB_1BPP_MASK: return VL_DIB_8BPP_MASK;
    case VL_DIB_1BPP_CMYK: return VL_DIB_8BPP_CMYK;
    case VL_DIB_8BPP_RGB: return pal ? VL_DIB_RGB : format;
    case VL_DIB_8BPP_RGBA: return pal ? VL_DIB_RGBA : format;
    case VL_DIB_8BPP_CMYK: return pal ? VL_DIB_CMYK : format;
    case VL_DIB_8BPP_CMYKA: return pal ? VL_DIB_CMYKA : format;
    default: return format;
  }
}

// Entry i of the ramp between the two colours of a 1-bit palette, byte by byte.
void make_ramp(const uint32_t* palette, uint32_t* ramp) {
  for (int32_t i = 0; i < 256; ++i) {
    uint32_t word = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
      const int32_t a = static_cast<int32_t>((palette[0] >> shift) & 0xFF);
      const int32_t b = static_cast<int32_t>((palette[1] >> shift) & 0xFF);
      // The difference is signed, so a ramp may fall: from 200 to 100, entry 51 is 180. Entries 0
      // and 255 reproduce the two palette colours exactly.
      word |= static_cast<uint32_t>(a + (b - a) * i / 255) << shift;
    }
    ramp[i] = word;
  }
}

// Adds the taps first .. last to the channel sums v and, with ALPHA, their effective weights to a.
// The caller zeroes both and passes w shifted, so that it is indexed by source column.
template <int CH, int SSTEP, bool ALPHA, bool INLINE_ALPHA>
inline void tapped_sum(const uint8_t* row, const uint8_t* alpha_row, const int32_t* w, int32_t first, int32_t last,
                       int32_t* v, int32_t& a) {
  for (int32_t j = first; j <= last; ++j) {
    const uint8_t* p = row + static_cast<ptrdiff_t>(j) * SSTEP;
    int32_t wt = w[j];
    if constexpr (ALPHA) {
      const int32_t alpha = INLINE_ALPHA ? p[3] : (alpha_row ? alpha_row[j] : 255);
      // An alpha of 255 would give back the same weight, so the division is skipped. Other values
      // shrink the weight, which leaves the sums premultiplied by alpha.
      if (alpha != 255) wt = alpha * wt / 255;
      a += wt;
    }
    for (int32_t c = 0; c < CH; ++c) v[c] += wt * p[c];
  }
}

// One row of a true-colour source through the horizontal table (methods 7
// and 8), specialised on the pixel layout so the tap loops stay tight.
template <int CH, int SSTEP, int DSTEP, bool ALPHA, bool INLINE_ALPHA>
void true_color_row(const int32_t* table, int32_t entry_size, int32_t count, const uint8_t* row,
                    const uint8_t* alpha_row, uint8_t* out, uint8_t* alpha_out) {
  for (int32_t x = 0; x < count; ++x, table += entry_size) {
    const int32_t first = table[0], last = table[1];
    // Shifts the pointer so that w[first] is the first weight: for first = 10, w[10] is table[2].
    const int32_t* w = table + 2 - first;
    int32_t v[CH] = {};
    int32_t a = 0;
    const uint8_t* p2 = row + static_cast<ptrdiff_t>(first) * SSTEP;
    // The bitwise AND of two bytes is 255 only when both are 255, so one compare tests both
    // alphas.
    const bool opaque_pair = last == first + 1 &&
                             (!ALPHA || (INLINE_ALPHA ? (p2[3] & p2[SSTEP + 3]) == 255
                                                      : (!alpha_row || (alpha_row[first] & alpha_row[last]) == 255)));
    if (opaque_pair) {
      // Two opaque taps (the common case of 2:1 and bilinear): no alpha
      // weighting; an inline alpha of 255 sums like a fourth channel.
      const int32_t w0 = w[first], w1 = w[last];
      uint8_t* q = out + static_cast<ptrdiff_t>(x) * DSTEP;
      if constexpr (INLINE_ALPHA && SSTEP == 4 && DSTEP == 4) {
        // Two weights summing to 65536 over an alpha of 255 give 0xFF0000, so byte 3 comes out as
        // 255 without separate handling.
        for (int32_t c = 0; c < 4; ++c)
          q[c] = static_cast<uint8_t>(clamp_i(w0 * p2[c] + w1 * p2[4 + c], 0, kChannelMax) >> 16);
        continue;
      }
      for (int32_t c = 0; c < CH; ++c) v[c] = w0 * p2[c] + w1 * p2[SSTEP + c];
      // Both taps are opaque, so the alpha sum is just the plain sum of their weights.
      a = w0 + w1;
    } else {
      tapped_sum<CH, SSTEP, ALPHA, INLINE_ALPHA>(row, alpha_row, w, first, last, v, a);
    }
    uint8_t* q = out + static_cast<ptrdiff_t>(x) * DSTEP;
    for (int32_t c = 0; c < CH; ++c) q[c] = static_cast<uint8_t>(clamp_i(v[c], 0, kChannelMax) >> 16);
    if constexpr (ALPHA) {
      // A full sum gives 255; a sum of 32768 gives 127.
      const uint8_t alpha = static_cast<uint8_t>(clamp_i(a, 0, kAlphaWeightMax) * 255 >> 16);
      if constexpr (INLINE_ALPHA)
        q[3] = alpha;
      else if (alpha_out)
        alpha_out[x] = alpha;
    }
  }
}

// A 0x220 pixel through its table entry exactly as the general loop does:
// every tap weighted by its alpha. Used where a vector group meets a pixel
// that is not opaque.
void argb_pixel(const int32_t* e, const uint8_t* row, uint8_t* q) {
  // The entry holds first column, last column, then the weights; w is shifted so source columns
  // index it directly.
  const int32_t first = e[0], last = e[1];
  const int32_t* w = e + 2 - first;
  int32_t v[3] = {0, 0, 0};
  int32_t a = 0;
  for (int32_t j = first; j <= last; ++j) {
    const uint8_t* p = row + static_cast<ptrdiff_t>(j) * 4;
    // The alpha scales the weight before the colour is added: alpha 128 with weight 32768 counts
    // as 16448.
    const int32_t wt = p[3] * w[j] / 255;
    a += wt;
    for (int32_t c = 0; c < 3; ++c) v[c] += wt * p[c];
  }
  for (int32_t c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(clamp_i(v[c], 0, kChannelMax) >> 16);
  q[3] = static_cast<uint8_t>(clamp_i(a, 0, kAlphaWeightMax) * 255 >> 16);
}

// (w0 * a + (65536 - w0) * b) >> 16 for w0 in 0 .. 65535, written as
// b + floor(w0 * (a - b) / 65536): never outside 0 .. 255, so no clamp.
inline uint8_t lerp_byte(int32_t a, int32_t b, int32_t w0) {
  // The shift rounds negative products down, which the vector code does too. For a = 10, b = 20,
  // w0 = 32768 the product shifts to -5 and the result is 15.
  return static_cast<uint8_t>(b + ((w0 * (a - b)) >> 16));
}

// Two rows mixed with weights w0 and 65536 - w0; `pad` is ORed into every
// fourth byte (the 0x020 filler byte stays 0xFF).
void lerp_rows(const uint8_t* r0, const uint8_t* r1, int32_t w0, uint8_t* out, int32_t n, uint8_t pad) {
  int32_t i = 0;
#ifdef VL_STRETCH_SIMD
  // 16-bit lanes: mulhi gives floor(d * w / 65536) for a signed w, so a
  // weight of 32768 or more is used as w - 65536 and d added back.
  const __m128i zero = _mm_setzero_si128();
  // A weight of 40000 wraps to -25536 here. mulhi then yields the wanted product minus d, and m
  // adds that d back.
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(w0));
  const __m128i m = w0 >= 32768 ? _mm_set1_epi16(-1) : zero;
  // Shifted to the top of each 32-bit lane, the filler lands on byte 3 of every pixel.
  const __m128i padv = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(pad) << 24));
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
    const __m128i dlo = _mm_sub_epi16(alo, blo), dhi = _mm_sub_epi16(ahi, bhi);
    const __m128i rlo = _mm_add_epi16(blo, _mm_add_epi16(_mm_mulhi_epi16(dlo, w), _mm_and_si128(dlo, m)));
    const __m128i rhi = _mm_add_epi16(bhi, _mm_add_epi16(_mm_mulhi_epi16(dhi, w), _mm_and_si128(dhi, m)));
    // The lanes already lie in 0 .. 255, so the saturating pack only narrows them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(rlo, rhi), padv));
  }
#endif
  // The vector loop stops at a multiple of 16, so i & 3 still tells the position inside a 4-byte
  // pixel.
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(lerp_byte(r0[i], r1[i], w0) | ((i & 3) == 3 ? pad : 0));
}

// Two rows averaged with weights 32768 each: floor((a + b) / 2).
void halve_rows(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t n, uint8_t pad) {
  int32_t i = 0;
#ifdef VL_STRETCH_SIMD
  // The low bit of a ^ b is set exactly when the sum is odd. For 3 and 4, avg gives 4 and
  // subtracting 1 gives 3, the same as the scalar shift.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i padv = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(pad) << 24));
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    // avg rounds up; the odd sums lose that extra one.
    const __m128i v = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(v, padv));
  }
#endif
  // Both bytes are promoted to int before the addition, so 255 + 255 does not wrap.
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(((r0[i] + r1[i]) >> 1) | ((i & 3) == 3 ? pad : 0));
}

#ifdef VL_STRETCH_SIMD
// memcpy reads four bytes from an address of any alignment.
inline __m128i load_u32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// Bytes 3, 7, 11 and 15 (the alpha of four 0x220 pixels) are all 255.
inline bool opaque4(__m128i v) {
  // movemask returns one bit per byte; 0x8888 keeps the bits of the four alpha bytes and ignores
  // the colours.
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) & 0x8888) == 0x8888;
}
#endif

}  // namespace

// The table is built on the first call, with the one-time initialisation that C++ gives local
// statics, and later calls share it.
const int32_t* vl_bicubic_kernel() {
  static const kernel_table table;
  return table.k;
}

// Weights, in units of 1/256, for four neighbouring pixels when the sample point lies f/256 of the
// way from the second to the third. Their distances are 1 + f, f, 1 - f and 2 - f. f = 128 gives
// -32, 160, 160, -32; f = 0 gives 0, 256, 0, 0.
void vl_bicubic_taps(int32_t f, int32_t weights[4]) {
  const int32_t* k = vl_bicubic_kernel();
  // Keeps the four lookups inside the table, whatever a rounded fraction passes in.
  f = clamp_i(f, 0, 256);
  weights[0] = k[256 + f];
  weights[1] = k[f];
  weights[2] = k[256 - f];
  weights[3] = k[512 - f];
  const int32_t sum = weights[0] + weights[1] + weights[2] + weights[3];
  // The rounded kernel does not always add up to 256.
  weights[weights[1] >= weights[2] ? 1 : 2] += 256 - sum;
}

// ---------------------------------------------------------------------------

vl_resample_weights::~vl_resample_weights() { vl_free(table_); }

// Builds one entry per destination pixel in dest_min .. dest_max - 1: first source index, last
// source index, then a weight for each index between them. Indices stay inside src_min .. src_max
// - 1. A negative dest_len mirrors the axis. Returns false for empty ranges, an oversized table or
// lack of memory.
bool vl_resample_weights::calc(int32_t dest_len, int32_t dest_min, int32_t dest_max, int32_t src_len,
                               int32_t src_min, int32_t src_max, int32_t flags) {
  // A second call replaces the earlier table; the pointer is cleared so that an early return
  // leaves nothing dangling.
  vl_free(table_);
  table_ = nullptr;
  if (dest_len == 0 || dest_max <= dest_min || src_max <= src_min || src_len <= 0) return false;
  // The scale keeps the sign of dest_len. With src_len 100 and dest_len -50, scale is -2 and base
  // is 100, so destination pixel 0 covers source pixels 98 and 99.
  const double scale = static_cast<double>(src_len) / dest_len;
  const double base = dest_len < 0 ? src_len : 0;
  const double abs_scale = std::fabs(scale);
  // The largest number of taps an entry may need. A span of 2.5 source pixels starting at 0.9
  // touches pixels 0 to 3, so it needs ceil(2.5) + 1 = 4; bicubic enlargement needs 1 + 3 = 4.
  const int64_t room = static_cast<int64_t>(std::ceil(abs_scale)) + ((flags & VL_STRETCH_BICUBIC) ? 3 : 1);
  const int64_t entry = 2 + room;
  const int64_t bytes = (static_cast<int64_t>(dest_max) - dest_min) * entry * 4;
  // The size is computed in 64 bits and limited before it is used, so the product cannot wrap into
  // a small allocation.
  if (bytes > 0x3FFFFFFC) return false;
  table_ = static_cast<int32_t*>(vl_alloc(static_cast<size_t>(bytes)));
  if (!table_) return false;
  dest_min_ = dest_min;
  dest_max_ = dest_max;
  entry_size_ = static_cast<int32_t>(entry);
  const int32_t s_last = src_max - 1;
  for (int32_t d = dest_min; d < dest_max; ++d) {
    int32_t* e = table_ + static_cast<ptrdiff_t>(d - dest_min) * entry;
    int32_t* w = e + 2;
    // Shrinking, and a scale of exactly 1, average by area whatever the filter flags say. Each
    // source pixel is weighted by the share of the destination pixel it covers.
    if (abs_scale >= 1) {
      const float a = static_cast<float>(d * scale + base);
      const float b = static_cast<float>(a + scale);
      int32_t first = std::max(static_cast<int32_t>(std::floor(std::min(a, b))), src_min);
      // ceil can name one pixel past the span; the loop below drops it when it covers nothing.
      int32_t last = std::min(static_cast<int32_t>(std::ceil(std::max(a, b))), s_last);
      // The span lies outside the allowed source range. One tap of weight 0 keeps the entry valid
      // to read and adds nothing.
      if (first > last) {
        e[0] = e[1] = clamp_i(first, src_min, s_last);
        w[0] = 0;
        continue;
      }
      // Never more taps than the entry has room for, or the weights would run into the next entry.
      if (last - first + 1 > room) last = first + static_cast<int32_t>(room) - 1;
      int32_t count = 0;
      for (int32_t j = first; j <= last; ++j) {
        // Both edges of source pixel j are mapped back to destination units, so their overlap with
        // d .. d + 1 is directly the weight. At scale 2 each pixel spans 0.5 and gets 32768.
        double p0 = (j - base) / scale, p1 = (j + 1 - base) / scale;
        // On a mirrored axis the edges come out in reverse order.
        if (p0 > p1) std::swap(p0, p1);
        double overlap = std::min(p1, static_cast<double>(d) + 1) - std::max(p0, static_cast<double>(d));
        if (overlap < 0) overlap = 0;
        // At scale 2, destination pixel 0 first gets the range 0 .. 2, but pixel 2 only touches
        // its edge. Dropping it leaves two taps of 32768, the form that the fast halving paths
        // look for.
        if (overlap == 0 && j == last && j > first) {
          last = j - 1;
          break;
        }
        w[count++] = round_half_away(overlap * 65536);
      }
      e[0] = first;
      // The last index follows from the weights really written, so the two cannot disagree.
      e[1] = first + count - 1;
      normalize_weights(w, count);
      continue;
    }
    // Enlargement: p is the source position of the destination pixel's edge. Source pixel j has
    // its centre at j + 0.5, hence the half-pixel offsets below.
    float p = static_cast<float>(d * scale + base);
    if (flags & (VL_STRETCH_BILINEAR | VL_STRETCH_BICUBIC)) {
      int32_t first = static_cast<int32_t>(std::floor(p - 0.5f));
      // Bicubic alone moves p together with first at the low edge, which keeps p - first - 0.5
      // within 0 .. 1 for the kernel lookup.
      if (!(flags & VL_STRETCH_BILINEAR) && first < src_min) {
        p += static_cast<float>(src_min - first);
        first = src_min;
      }
      int32_t last = static_cast<int32_t>(std::floor(p + 0.5f));
      // Neighbours beyond the range fold onto the edge pixel, so edge colours are repeated and no
      // index leaves the source clip.
      first = clamp_i(first, src_min, s_last);
      last = clamp_i(last, src_min, s_last);
      // Bilinear wins when both filter flags are set.
      if (flags & VL_STRETCH_BILINEAR) {
        e[0] = first;
        e[1] = last;
        if (first == last) {
          w[0] = 65536;
        } else {
          // Doubling a row, destination pixel 2 has p = 1.0, first = 0 and last = 1, so w1 is
          // 32768 and both pixels count half. The second weight is the remainder, which keeps the
          // sum at exactly 65536.
          const int32_t w1 = clamp_i(round_half_away((p - first - 0.5) * 65536), 0, 65536);
          w[0] = 65536 - w1;
          w[1] = w1;
        }
        continue;
      }
      int32_t taps[4];
      vl_bicubic_taps(round_half_away((p - first - 0.5) * 256), taps);
      // At the edges several of the four positions may coincide. Their weights are added into the
      // same slot, which is why the slots are cleared first.
      const int32_t pos[4] = {clamp_i(first - 1, src_min, s_last), first, last, clamp_i(last + 1, src_min, s_last)};
      const int32_t lo = std::min(pos[0], pos[1]);
      const int32_t hi = std::max(pos[2], pos[3]);
      e[0] = lo;
      e[1] = hi;
      for (int32_t j = 0; j <= hi - lo; ++j) w[j] = 0;
      // Kernel weights count in 1/256; times 256 they reach the 65536 scale of the other filters.
      for (int32_t t = 0; t < 4; ++t) w[pos[t] - lo] += taps[t] * 256;
      continue;
    }
    // With neither filter flag, one source pixel is taken at full weight.
    int32_t nearest = static_cast<int32_t>(std::floor(p));
    if (nearest == src_max) nearest = s_last;
    nearest = clamp_i(nearest, src_min, s_last);
    e[0] = e[1] = nearest;
    w[0] = 65536;
  }
  return true;
}

// ---------------------------------------------------------------------------

vl_two_pass_stretcher::vl_two_pass_stretcher(vli_scanline_compositor* sink, int32_t dest_format, int32_t dest_width,
                                             int32_t dest_height, const vl_rect& clip, const vl_dib_source* source,
                                             int32_t flags)
    : dest_format_(dest_format),
      dest_bpp_(dest_format & 0xFF),
      source_bpp_(source->bpp),
      source_alpha_(source->has_alpha() ? 1 : 0),
      sink_(sink),
      dest_width_(dest_width),
      dest_height_(dest_height),
      dest_clip_(clip),
      source_palette_(source->palette),
      source_(source),
      source_width_(source->width),
      source_height_(source->height),
      flags_(flags) {
  // A constructor cannot report failure, so a missing dest_row_ is left for start to detect.
  const int32_t clip_width = clip.width();
  // Row size rounded up to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
  const size_t row_size = (static_cast<size_t>(dest_bpp_) * static_cast<size_t>(clip_width) + 31) / 32 * 4;
  dest_row_ = static_cast<uint8_t*>(vl_alloc(row_size));
  if (!dest_row_) return;
  // The colour loops leave the fourth byte of an RGB32 pixel alone, so the filler set here lasts
  // for all rows.
  std::memset(dest_row_, dest_format == VL_DIB_RGB32 ? 0xFF : 0x00, row_size);
  // Without a filter flag, bilinear replaces nearest-pixel sampling unless the result has about
  // eight times the source area. A 100 by 100 source drawn at 200 by 200 compares 200 with 400 and
  // becomes bilinear; at 300 by 300 it compares 300 with 266 and does not.
  if (!(flags_ & (VL_STRETCH_BILINEAR | VL_STRETCH_BICUBIC)) && dest_width_ != 0) {
    const int64_t area = static_cast<int64_t>(source_width_) * source_height_ * 8 / std::abs(static_cast<int64_t>(dest_width_));
    if (std::abs(static_cast<int64_t>(dest_height_)) < area) flags_ = VL_STRETCH_BILINEAR;
  }
  if (dest_width_ != 0 && dest_height_ != 0) {
    // In floating point: as integers the ratio is 0 for every enlargement.
    const double sx = static_cast<double>(source_width_) / dest_width_;
    const double sy = static_cast<double>(source_height_) / dest_height_;
    // A negative size is added to the clip so the mapping runs backwards. For width -50 from a
    // source of 100, clip 0 .. 50 maps to 100 .. 0, and min and max below put the ends in order.
    const double bx = dest_width_ <= 0 ? dest_width_ : 0;
    const double by = dest_height_ <= 0 ? dest_height_ : 0;
    const double x0 = (clip.left + bx) * sx, x1 = (clip.right + bx) * sx;
    const double y0 = (clip.top + by) * sy, y1 = (clip.bottom + by) * sy;
    // Converting a double outside the int range is undefined, so it is limited first.
    auto to_int = [](double v) { return static_cast<int32_t>(std::max(-2e9, std::min(2e9, v))); };
    // Rounded outwards, so a partly covered source pixel at either end is still read.
    vl_rect sc(to_int(std::floor(std::min(x0, x1))), to_int(std::floor(std::min(y0, y1))),
               to_int(std::ceil(std::max(x0, x1))), to_int(std::ceil(std::max(y0, y1))));
    // The source clip is kept inside the bitmap, since its rows and columns are later used as read
    // positions.
    if (sc.left < 1) sc.left = 0;
    if (sc.top < 1) sc.top = 0;
    if (sc.right > source_width_) sc.right = source_width_;
    if (sc.bottom > source_height_) sc.bottom = source_height_;
    if (sc.left > sc.right || sc.top > sc.bottom) sc = vl_rect();
    source_clip_ = sc;
  }
  const bool dest_cmyk = (dest_format_ >> 8) & VL_DIB_KIND_CMYK;
  // The method selects the inner loop: 1 and 2 for one-bit sources, 3 and 4 for single-channel
  // 8-bit, 5 and 6 for palette colours, 7 and 8 for true colour. From 3 on, the even number of
  // each pair is the one with alpha. start refuses a method of 0.
  if (source_bpp_ == 1) {
    method_ = source_palette_ ? 2 : 1;
  } else if (source_bpp_ == 8) {
    if (source_palette_ && dest_bpp_ >= 24)
      method_ = source_alpha_ ? 6 : 5;
    else
      method_ = source_alpha_ ? 4 : 3;
  } else if (source_bpp_ == 24 || source_bpp_ == 32) {
    method_ = source_alpha_ ? 8 : 7;
  }
  // Counts colour channels only. The alpha of an ARGB pixel is handled apart from them.
  channels_ = method_ >= 5 ? (dest_cmyk ? 4 : 3) : 1;
  // Palette words are unpacked once into the destination's byte order, so the horizontal loop can
  // read the channels of an index as consecutive bytes. CMYK words hold their first channel in the
  // top byte, the others in the lowest.
  if (method_ == 5 || method_ == 6) {
    for (int32_t i = 0; i < 256; ++i) {
      const uint32_t c = source_palette_[i];
      uint8_t* p = palette_bytes_ + i * 4;
      if (dest_cmyk) {
        p[0] = static_cast<uint8_t>(c >> 24);
        p[1] = static_cast<uint8_t>(c >> 16);
        p[2] = static_cast<uint8_t>(c >> 8);
        p[3] = static_cast<uint8_t>(c);
      } else {
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
        p[3] = 0xFF;
      }
    }
  }
}

// fast_weights_ and fast_masks_ point into the fast_offsets_ block and must not be freed on their
// own.
vl_two_pass_stretcher::~vl_two_pass_stretcher() {
  vl_free(dest_row_);
  vl_free(dest_alpha_row_);
  vl_free(inter_buf_);
  vl_free(inter_alpha_buf_);
  vl_free(fast_offsets_);
}

// Allocates the intermediate buffer and builds the horizontal table; no pixel is read yet. After
// false, whatever was already allocated stays with the object until its destructor.
bool vl_two_pass_stretcher::start() {
  if (!dest_row_ || dest_width_ == 0 || method_ == 0) return false;
  const int32_t clip_width = dest_clip_.width();
  const int32_t rows = source_clip_.height();
  // The product is formed in 64 bits because width times bits per pixel can exceed 32.
  inter_pitch_ = static_cast<int32_t>((static_cast<int64_t>(clip_width) * dest_bpp_ + 31) / 32 * 4);
  inter_alpha_pitch_ = static_cast<int32_t>((static_cast<int64_t>(clip_width) * 8 + 31) / 32 * 4);
  // Dividing the limit by the pitch caps the buffer at 512 MB without computing a product that
  // might overflow. An empty clip or source area ends here as well.
  if (rows <= 0 || inter_pitch_ <= 0 || rows > 0x20000000 / inter_pitch_) return false;
  inter_buf_ = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(rows) * static_cast<size_t>(inter_pitch_)));
  if (!inter_buf_) return false;
  // A separate alpha plane needs its own intermediate rows. Inline ARGB alpha travels in byte 3 of
  // the colour rows instead.
  if (source_->alpha_mask && source_alpha_) {
    inter_alpha_buf_ =
        static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(rows) * static_cast<size_t>(inter_alpha_pitch_)));
    dest_alpha_row_ = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(inter_alpha_pitch_)));
    if (!inter_alpha_buf_ || !dest_alpha_row_) return false;
    std::memset(dest_alpha_row_, 0, static_cast<size_t>(inter_alpha_pitch_));
  }
  if (!horizontal_.calc(dest_width_, dest_clip_.left, dest_clip_.right, source_width_, source_clip_.left,
                        source_clip_.right, flags_))
    return false;
  // Must follow calc, because it inspects the finished table entries.
  prepare_fast_rows();
  // Kept as a member so that a paused horizontal pass resumes at the same row.
  current_row_ = source_clip_.top;
  state_ = 1;
  return true;
}

// Checks whether the whole horizontal table fits one of two simple patterns, an exact 2:1 halving
// or a mix of at most two taps, and stores what fast_row needs. If neither fits, nothing is stored
// and the general loops do the work.
void vl_two_pass_stretcher::prepare_fast_rows() {
#ifdef VL_STRETCH_SIMD
  const bool inline_alpha = source_->get_format() == VL_DIB_ARGB;
  const bool argb_out = dest_format_ == VL_DIB_ARGB;
  if (source_bpp_ != 32 || dest_bpp_ != 32) return;
  // Only opaque 32-bit pixels, or ARGB to ARGB, qualify: the vector code treats all four bytes
  // alike and has no separate alpha row.
  if (!(method_ == 7 || (method_ == 8 && inline_alpha && argb_out))) return;
  fast_check_alpha_ = method_ == 8;
  const int32_t clip_width = dest_clip_.width();
  const int32_t first0 = horizontal_.entry(dest_clip_.left)[0];
  bool halving = true, lerp = true;
  for (int32_t x = 0; x < clip_width && (halving || lerp); ++x) {
    const int32_t* e = horizontal_.entry(dest_clip_.left + x);
    const int32_t taps = e[1] - e[0] + 1;
    if (e[0] < 0) return;
    // Halving needs equal weights and source pairs that follow each other without gaps. A mirrored
    // row has falling indices and fails this, but can still use the two-tap path.
    halving = halving && taps == 2 && e[2] == 32768 && e[3] == 32768 && e[0] == first0 + 2 * x;
    // Negative or incomplete weights are excluded, as the mixing formula assumes w0 and 65536 -
    // w0.
    lerp = lerp && ((taps == 1 && e[2] == 65536) || (taps == 2 && e[2] >= 0 && e[3] >= 0 && e[2] + e[3] == 65536));
  }
  if (halving) {
    // A value of 0 or more is what tells fast_row to take the halving path.
    halving_first_ = first0;
    return;
  }
  if (!lerp) return;
  // Optional: without it the general loops run.
  const size_t n = static_cast<size_t>(clip_width);
  // One block for three arrays, 24 bytes per pixel: two 32-bit offsets, four weights and four
  // masks of 16 bits. The offsets come first, so each array is properly aligned.
  auto* block = static_cast<uint8_t*>(vl_alloc(n * (2 * sizeof(int32_t) + 8 * sizeof(int16_t))));
  if (!block) return;
  fast_offsets_ = reinterpret_cast<int32_t*>(block);
  fast_weights_ = reinterpret_cast<int16_t*>(block + n * 2 * sizeof(int32_t));
  fast_masks_ = fast_weights_ + n * 4;
  for (int32_t x = 0; x < clip_width; ++x) {
    const int32_t* e = horizontal_.entry(dest_clip_.left + x);
    int32_t second = e[1], w0 = e[2];
    // A weight of 65536 does not fit 16 bits and would wrap to 0, selecting the second pixel;
    // pointing both offsets at the first avoids that.
    if (second == e[0] || w0 == 65536) {
      // One tap: both ends on it (the weight then does not matter).
      second = e[0];
      w0 = 0;
    }
    fast_offsets_[2 * x] = e[0] * 4;
    fast_offsets_[2 * x + 1] = second * 4;
    // One copy for each byte of the pixel, since the vector multiply works on separate 16-bit
    // lanes.
    for (int32_t c = 0; c < 4; ++c) {
      fast_weights_[4 * x + c] = static_cast<int16_t>(w0);
      fast_masks_[4 * x + c] = static_cast<int16_t>(w0 >= 32768 ? -1 : 0);
    }
  }
#endif
}

// Returns false when no fast pattern was prepared, and then out is untouched. Where alpha matters,
// any group that is not fully opaque is redone by argb_pixel, so the result matches the general
// loop.
bool vl_two_pass_stretcher::fast_row(const uint8_t* row, uint8_t* out) const {
#ifdef VL_STRETCH_SIMD
  const int32_t clip_width = dest_clip_.width();
  const bool check = fast_check_alpha_;
  auto exact = [&](int32_t x) { argb_pixel(horizontal_.entry(dest_clip_.left + x), row, out + 4 * x); };
  if (halving_first_ >= 0) {
    const uint8_t* s = row + static_cast<ptrdiff_t>(halving_first_) * 4;
    const __m128i one = _mm_set1_epi8(1);
    int32_t x = 0;
    // Four output pixels consume eight source pixels, which are 32 bytes or two loads.
    for (; x + 4 <= clip_width; x += 4) {
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * x));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * x + 16));
      if (check && !opaque4(_mm_and_si128(v0, v1))) {
        for (int32_t k = 0; k < 4; ++k) exact(x + k);
        continue;
      }
      // Splits the eight pixels into the left and right members of each pair, so one average
      // yields four results.
      const __m128i even =
          _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v0), _mm_castsi128_ps(v1), _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128i odd =
          _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v0), _mm_castsi128_ps(v1), _MM_SHUFFLE(3, 1, 3, 1)));
      const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(even, odd), _mm_and_si128(_mm_xor_si128(even, odd), one));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), avg);
    }
    // The remaining one to three pixels, with the same rounding down.
    for (; x < clip_width; ++x) {
      const uint8_t* p = s + 8 * x;
      if (check && (p[3] & p[7]) != 255) {
        exact(x);
        continue;
      }
      for (int32_t c = 0; c < 4; ++c) out[4 * x + c] = static_cast<uint8_t>((p[c] + p[4 + c]) >> 1);
    }
    return true;
  }
  // Neither halving nor two-tap data exists, so the caller must run its own loops.
  if (!fast_offsets_) return false;
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 4 <= clip_width; x += 4) {
    const int32_t* o = fast_offsets_ + 2 * x;
    // Gathers the first tap of four pixels into a and the second into b: even offsets belong to
    // the first, odd ones to the second.
    const __m128i a = _mm_unpacklo_epi64(_mm_unpacklo_epi32(load_u32(row + o[0]), load_u32(row + o[2])),
                                         _mm_unpacklo_epi32(load_u32(row + o[4]), load_u32(row + o[6])));
    const __m128i b = _mm_unpacklo_epi64(_mm_unpacklo_epi32(load_u32(row + o[1]), load_u32(row + o[3])),
                                         _mm_unpacklo_epi32(load_u32(row + o[5]), load_u32(row + o[7])));
    if (check && !opaque4(_mm_and_si128(a, b))) {
      for (int32_t k = 0; k < 4; ++k) exact(x + k);
      continue;
    }
    // Eight 16-bit values cover two pixels, so each group of four needs two loads of weights and
    // two of masks.
    const __m128i wlo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fast_weights_ + 4 * x));
    const __m128i whi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fast_weights_ + 4 * x + 8));
    const __m128i mlo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fast_masks_ + 4 * x));
    const __m128i mhi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fast_masks_ + 4 * x + 8));
    const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
    const __m128i dlo = _mm_sub_epi16(alo, blo), dhi = _mm_sub_epi16(ahi, bhi);
    // The same signed-weight correction as in lerp_rows, but with a separate weight for each
    // pixel.
    const __m128i rlo = _mm_add_epi16(blo, _mm_add_epi16(_mm_mulhi_epi16(dlo, wlo), _mm_and_si128(dlo, mlo)));
    const __m128i rhi = _mm_add_epi16(bhi, _mm_add_epi16(_mm_mulhi_epi16(dhi, whi), _mm_and_si128(dhi, mhi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(rlo, rhi));
  }
  for (; x < clip_width; ++x) {
    const uint8_t* p0 = row + fast_offsets_[2 * x];
    const uint8_t* p1 = row + fast_offsets_[2 * x + 1];
    if (check && (p0[3] & p1[3]) != 255) {
      exact(x);
      continue;
    }
    // Going through uint16_t restores weights of 32768 and above: a stored -25536 reads as 40000
    // again.
    const int32_t w0 = static_cast<uint16_t>(fast_weights_[4 * x]);
    for (int32_t c = 0; c < 4; ++c) out[4 * x + c] = lerp_byte(p0[c], p1[c], w0);
  }
  return true;
#else
  (void)row;
  (void)out;
  return false;
#endif
}

// True means paused with rows still to read. Only the horizontal pass can pause; the vertical pass
// runs through in one go.
bool vl_two_pass_stretcher::continue_stretch(vli_pause* pause) {
  while (state_ == 1) {
    if (horizontal_pass(pause)) return true;
    // Set before the vertical pass, so further calls return false and no row is sent to the sink
    // twice.
    state_ = 2;
    vertical_pass();
  }
  return false;
}

// Resamples one source row into one intermediate row. It tries the vector path first, then a loop
// specialised for the pixel layout, then the general switch. With alpha methods the colours stay
// multiplied by alpha until vertical_pass divides them.
void vl_two_pass_stretcher::horizontal_row(const uint8_t* row, const uint8_t* alpha_row, uint8_t* out,
                                           uint8_t* alpha_out) const {
  const int32_t clip_width = dest_clip_.width();
  const int32_t dstep = dest_bpp_ / 8;
  const int32_t sstep = source_bpp_ / 8;
  const int32_t ch = channels_;
  const bool inline_alpha = source_->get_format() == VL_DIB_ARGB;
  const bool argb_out = dest_format_ == VL_DIB_ARGB;
  if (fast_row(row, out)) return;
  if (method_ == 7 || method_ == 8) {
    // The entries lie one after another, so the specialised loops step through the table from the
    // first visible column.
    const int32_t* table = horizontal_.entry(dest_clip_.left);
    const int32_t size = horizontal_.entry_size();
    const bool alpha = method_ == 8;
    if (ch == 3 && sstep == 3 && dstep == 3) {
      if (alpha)
        true_color_row<3, 3, 3, true, false>(table, size, clip_width, row, alpha_row, out, alpha_out);
      else
        true_color_row<3, 3, 3, false, false>(table, size, clip_width, row, alpha_row, out, alpha_out);
      return;
    }
    if (sstep == 4 && dstep == 4) {
      if (ch == 3 && alpha && inline_alpha && argb_out) {
        true_color_row<3, 4, 4, true, true>(table, size, clip_width, row, alpha_row, out, alpha_out);
        return;
      }
      if (ch == 3 && !alpha) {
        true_color_row<3, 4, 4, false, false>(table, size, clip_width, row, alpha_row, out, alpha_out);
        return;
      }
      if (ch == 4 && alpha && !inline_alpha) {
        true_color_row<4, 4, 4, true, false>(table, size, clip_width, row, alpha_row, out, alpha_out);
        return;
      }
      if (ch == 4 && !alpha) {
        true_color_row<4, 4, 4, false, false>(table, size, clip_width, row, alpha_row, out, alpha_out);
        return;
      }
    }
  }
  // The general loop: palette, gray and 1-bit sources, and any other layout.
  for (int32_t x = 0; x < clip_width; ++x) {
    // Here w is not shifted, so weights are indexed by j - first.
    const int32_t* e = horizontal_.entry(dest_clip_.left + x);
    const int32_t first = e[0], last = e[1];
    const int32_t* w = e + 2;
    switch (method_) {
      case 1:
      case 2: {
        // A set bit counts as 255, so the result is the covered share: one set pixel of two equal
        // taps gives 127. For method 2 this value is an index into the colour ramp given to the
        // sink.
        int32_t v = 0;
        for (int32_t j = first; j <= last; ++j)
          if (bit_at(row, j)) v += w[j - first] * 255;
        out[x] = static_cast<uint8_t>(clamp_i(v, 0, kChannelMax) >> 16);
        break;
      }
      case 3: {
        int32_t v = 0;
        for (int32_t j = first; j <= last; ++j) v += w[j - first] * row[j];
        out[x] = static_cast<uint8_t>(clamp_i(v, 0, kChannelMax) >> 16);
        break;
      }
      case 4: {
        // The gray value is weighted by alpha as well, and the sum of the effective weights
        // becomes the alpha byte. Without an alpha row, pixels count as opaque.
        int32_t v = 0, a = 0;
        for (int32_t j = first; j <= last; ++j) {
          const int32_t wa = (alpha_row ? alpha_row[j] : 255) * w[j - first] / 255;
          v += row[j] * wa;
          a += wa;
        }
        out[x] = static_cast<uint8_t>(clamp_i(v, 0, kChannelMax) >> 16);
        if (alpha_out) alpha_out[x] = static_cast<uint8_t>(clamp_i(a, 0, kAlphaWeightMax) * 255 >> 16);
        break;
      }
      case 5:
      case 6: {
        int32_t v[4] = {0, 0, 0, 0}, a = 0;
        for (int32_t j = first; j <= last; ++j) {
          int32_t wt = w[j - first];
          if (method_ == 6) {
            wt = (alpha_row ? alpha_row[j] : 255) * wt / 255;
            a += wt;
          }
          // Colours are looked up before weighting, so the blend is made of real colours and not
          // of indices.
          const uint8_t* p = palette_bytes_ + row[j] * 4;
          for (int32_t c = 0; c < ch; ++c) v[c] += wt * p[c];
        }
        for (int32_t c = 0; c < ch; ++c) out[x * dstep + c] = static_cast<uint8_t>(clamp_i(v[c], 0, kChannelMax) >> 16);
        if (method_ == 6 && alpha_out) alpha_out[x] = static_cast<uint8_t>(clamp_i(a, 0, kAlphaWeightMax) * 255 >> 16);
        break;
      }
      case 7: {
        int32_t v[4] = {0, 0, 0, 0};
        for (int32_t j = first; j <= last; ++j) {
          const uint8_t* p = row + static_cast<ptrdiff_t>(j) * sstep;
          const int32_t wt = w[j - first];
          for (int32_t c = 0; c < ch; ++c) v[c] += wt * p[c];
        }
        for (int32_t c = 0; c < ch; ++c) out[x * dstep + c] = static_cast<uint8_t>(clamp_i(v[c], 0, kChannelMax) >> 16);
        break;
      }
      case 8: {
        int32_t v[4] = {0, 0, 0, 0}, a = 0;
        for (int32_t j = first; j <= last; ++j) {
          const uint8_t* p = row + static_cast<ptrdiff_t>(j) * sstep;
          // Alpha comes from the pixel itself for ARGB and from the separate row otherwise.
          const int32_t alpha = inline_alpha ? p[3] : (alpha_row ? alpha_row[j] : 255);
          const int32_t wt = alpha * w[j - first] / 255;
          a += wt;
          for (int32_t c = 0; c < ch; ++c) v[c] += wt * p[c];
        }
        for (int32_t c = 0; c < ch; ++c) out[x * dstep + c] = static_cast<uint8_t>(clamp_i(v[c], 0, kChannelMax) >> 16);
        const uint8_t alpha = static_cast<uint8_t>(clamp_i(a, 0, kAlphaWeightMax) * 255 >> 16);
        // Inline alpha goes to byte 3 of the output; otherwise it goes to the separate plane if
        // there is one.
        if (argb_out)
          out[x * 4 + 3] = alpha;
        else if (alpha_out)
          alpha_out[x] = alpha;
        break;
      }
      default:
        break;
    }
  }
}

// Fills the intermediate buffer row by row. True means paused, with current_row_ at the next row
// to process.
bool vl_two_pass_stretcher::horizontal_pass(vli_pause* pause) {
  if (dest_width_ == 0) return false;
  // The source may need time to reach the first row; true from it is passed on as a pause.
  if (source_->skip_to_scanline(current_row_, pause)) return true;
  int32_t done = 0;
  const vl_dib* mask = source_->alpha_mask;
  for (; current_row_ < source_clip_.bottom; ++current_row_) {
    // Asked once every ten rows. The counter starts at 0 in each call, so a resumed call gets at
    // least ten rows further, if that many remain, before it can stop here.
    if (done && done % 10 == 0 && pause && pause->need_to_pause_now()) return true;
    ++done;
    // The buffer holds only the clipped source rows, so row numbers are taken relative to the
    // clip's top.
    const int32_t index = current_row_ - source_clip_.top;
    uint8_t* out = inter_buf_ + static_cast<ptrdiff_t>(index) * inter_pitch_;
    uint8_t* alpha_out =
        inter_alpha_buf_ ? inter_alpha_buf_ + static_cast<ptrdiff_t>(index) * inter_alpha_pitch_ : nullptr;
    const uint8_t* row = source_->get_scanline(current_row_);
    const uint8_t* alpha_row = inter_alpha_buf_ && mask ? mask->get_scanline(current_row_) : nullptr;
    if (!row || (inter_alpha_buf_ && !alpha_row)) {
      // An undecodable row reads as zero.
      std::memset(out, 0, static_cast<size_t>(inter_pitch_));
      if (alpha_out) std::memset(alpha_out, 0, static_cast<size_t>(inter_alpha_pitch_));
      continue;
    }
    horizontal_row(row, alpha_row, out, alpha_out);
  }
  return false;
}

// Mixes intermediate rows into each destination row, undoes the alpha weighting and sends the row
// to the sink. It needs the complete buffer from horizontal_pass. Lack of memory sets failed_ and
// no row is sent.
void vl_two_pass_stretcher::vertical_pass() {
  if (dest_height_ == 0) return;
  vl_resample_weights table;
  if (!table.calc(dest_height_, dest_clip_.top, dest_clip_.bottom, source_height_, source_clip_.top,
                  source_clip_.bottom, flags_)) {
    failed_ = true;
    return;
  }
  const int32_t clip_width = dest_clip_.width();
  const int32_t dstep = dest_bpp_ / 8;
  const int32_t values = clip_width * dstep;
  // The methods whose horizontal pass left colours multiplied by alpha.
  const bool with_alpha = method_ == 4 || method_ == 6 || method_ == 8;
  const bool argb = dest_format_ == VL_DIB_ARGB;
  const int32_t ch = channels_;
  const bool padded = ch < dstep && !argb;  // 0x020: the fourth byte stays 0xFF
  // Per destination row: the intermediate rows it reads and their weights,
  // and one row of 32-bit sums.
  const int32_t room = table.entry_size() - 2;
  // One block for two pointer lists of room entries each: colour rows first, alpha rows after
  // them.
  vl_block_holder<const uint8_t*> rows(
      static_cast<const uint8_t**>(vl_alloc_array(2 * static_cast<size_t>(room), sizeof(const uint8_t*))));
  vl_block_holder<int32_t> weights(static_cast<int32_t*>(vl_alloc_array(static_cast<size_t>(room), sizeof(int32_t))));
  vl_block_holder<int32_t> sums(static_cast<int32_t*>(vl_alloc_array(static_cast<size_t>(values), sizeof(int32_t))));
  if (!rows || !weights || !sums) {
    failed_ = true;
    return;
  }
  const uint8_t** tap_rows = rows.get();
  const uint8_t** tap_alpha = rows.get() + room;
  int32_t* tap_weights = weights.get();
  int32_t* acc = sums.get();
  uint8_t* out = dest_row_;
  for (int32_t y = dest_clip_.top; y < dest_clip_.bottom; ++y) {
    const int32_t* e = table.entry(y);
    int32_t taps = 0;
    for (int32_t j = e[0]; j <= e[1]; ++j) {
      const int32_t w = e[2 + j - e[0]];
      // Zero weights are left out so that an entry of 65536 and 0 counts as a single tap and can
      // take the copy path below.
      if (w == 0) continue;
      const int32_t index = j - source_clip_.top;
      tap_rows[taps] = inter_buf_ + static_cast<ptrdiff_t>(index) * inter_pitch_;
      tap_alpha[taps] =
          inter_alpha_buf_ ? inter_alpha_buf_ + static_cast<ptrdiff_t>(index) * inter_alpha_pitch_ : nullptr;
      tap_weights[taps] = w;
      ++taps;
    }
    // Two taps summing to 65536 (bilinear, 2:1 box) or one full tap: exact
    // 16-bit mixing without 32-bit sums. A 0x220 result's colour is fixed
    // below where its alpha is not 255, as for the general sums.
    const bool mixable = !with_alpha || argb;
    bool mixed = false;
    if (mixable && taps == 2 && tap_weights[0] > 0 && tap_weights[1] > 0 && tap_weights[0] + tap_weights[1] == 65536) {
      if (tap_weights[0] == 32768)
        halve_rows(tap_rows[0], tap_rows[1], out, values, padded ? 0xFF : 0);
      else
        lerp_rows(tap_rows[0], tap_rows[1], tap_weights[0], out, values, padded ? 0xFF : 0);
      mixed = true;
    } else if (mixable && taps == 1 && tap_weights[0] == 65536) {
      // Mixing a row with itself at weight 0 is a plain copy that also sets the filler byte.
      lerp_rows(tap_rows[0], tap_rows[0], 0, out, values, padded ? 0xFF : 0);
      mixed = true;
    }
    if (!mixed) {
      // Flat passes over every byte of the row: these loops vectorise.
      if (taps == 0) {
        // All weights were 0, so the row becomes black or empty rather than repeating the previous
        // one.
        std::memset(acc, 0, sizeof(int32_t) * static_cast<size_t>(values));
      } else {
        const uint8_t* r0 = tap_rows[0];
        const int32_t w0 = tap_weights[0];
        if (taps == 2) {
          const uint8_t* r1 = tap_rows[1];
          const int32_t w1 = tap_weights[1];
          for (int32_t i = 0; i < values; ++i) acc[i] = w0 * r0[i] + w1 * r1[i];
        } else {
          // The first tap assigns and the later ones add, so the sums need no clearing between
          // rows.
          for (int32_t i = 0; i < values; ++i) acc[i] = w0 * r0[i];
          for (int32_t t = 1; t < taps; ++t) {
            const uint8_t* r = tap_rows[t];
            const int32_t w = tap_weights[t];
            for (int32_t i = 0; i < values; ++i) acc[i] += w * r[i];
          }
        }
      }
      if (!padded) {
        for (int32_t i = 0; i < values; ++i) out[i] = static_cast<uint8_t>(clamp_i(acc[i], 0, kChannelMax) >> 16);
      } else {
        // Writes the colour channels only, so the filler byte set in the constructor stays 0xFF.
        for (int32_t x = 0; x < clip_width; ++x)
          for (int32_t c = 0; c < ch; ++c)
            out[x * dstep + c] = static_cast<uint8_t>(clamp_i(acc[x * dstep + c], 0, kChannelMax) >> 16);
      }
    }
    if (with_alpha && argb) {
      // Channels were summed alpha-weighted: divide by the alpha sum where it
      // is not opaque (opaque: sum * 255 / (255 << 16) is exactly sum >> 16,
      // and the alpha byte is 255 exactly then). A fully transparent pixel
      // keeps its zero sums.
      auto sum_of = [&](int32_t i) {
        int32_t v = 0;
        // Sums are recomputed from the tap rows because acc is not filled when the row was mixed
        // directly.
        for (int32_t t = 0; t < taps; ++t) v += tap_weights[t] * tap_rows[t][i];
        return v;
      };
      int32_t x = 0;
      auto next_group = [&]() {
#ifdef VL_STRETCH_SIMD
        // Skip runs of opaque pixels four at a time.
        while ((x & 3) == 0 && x + 4 <= clip_width &&
               opaque4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 4 * x))))
          x += 4;
#endif
      };
      // next_group runs before each bound check, so x may jump over opaque groups but is still
      // tested before it is used.
      for (next_group(); x < clip_width; ++x, next_group()) {
        if (out[x * 4 + 3] == 255) continue;
        const int32_t h = clamp_i(sum_of(x * 4 + 3), 0, kChannelMax);
        // An alpha sum of zero would be a division by zero below.
        if (h == 0) continue;
        for (int32_t c = 0; c < ch; ++c) {
          // At most 0xFF0000 * 255: fits 32 unsigned bits.
          const uint32_t v =
              static_cast<uint32_t>(clamp_i(sum_of(x * 4 + c), 0, kChannelMax)) * 255u / static_cast<uint32_t>(h);
          // A colour byte of 100 with alpha 128 becomes 100 * 255 / 128 = 199. Rounding in the
          // earlier steps can lift the quotient above 255, so it is capped.
          out[x * 4 + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
      }
    } else if (with_alpha) {
      // Alpha is kept apart from the colours here. These rows never take the direct mixing path,
      // so acc holds valid sums.
      for (int32_t x = 0; x < clip_width; ++x) {
        int32_t h = 0;
        for (int32_t t = 0; t < taps; ++t) h += tap_weights[t] * (tap_alpha[t] ? tap_alpha[t][x] : 255);
        h = clamp_i(h, 0, kChannelMax);
        // Full alpha needs no division, and zero alpha allows none.
        if (h != kChannelMax && h != 0) {
          for (int32_t c = 0; c < ch; ++c) {
            const uint32_t v =
                static_cast<uint32_t>(clamp_i(acc[x * dstep + c], 0, kChannelMax)) * 255u / static_cast<uint32_t>(h);
            out[x * dstep + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
          }
        }
        if (dest_alpha_row_) dest_alpha_row_[x] = static_cast<uint8_t>(h >> 16);
      }
    }
    // Line numbers are relative to the clip's top. Both row buffers are overwritten by the next
    // line, so the sink has to use them during the call.
    sink_->compose_scanline(y - dest_clip_.top, dest_row_, dest_alpha_row_);
  }
}

// ---------------------------------------------------------------------------

vl_image_stretcher::~vl_image_stretcher() {
  vl_free(line_buf_);
  vl_free(alpha_line_buf_);
  vl_delete(engine_);
}

// True means more work is left for the continue calls. False means either finished or failed, and
// the failed state tells the two apart. A negative width or height mirrors the image; clip is
// given in destination pixels from 0.
bool vl_image_stretcher::start(vli_scanline_compositor* sink, const vl_dib_source* source, int32_t dest_width,
                               int32_t dest_height, const vl_rect& clip, int32_t flags) {
  failed_ = true;  // until set up
  if (!sink || !source || source->width <= 0 || source->height <= 0) return false;
  // INT32_MIN has no positive counterpart, so abs would be undefined for it.
  if (dest_width == INT32_MIN || dest_height == INT32_MIN) return false;
  vl_rect area(0, 0, std::abs(dest_width), std::abs(dest_height));
  area.intersect(clip);
  if (area.is_empty()) return false;
  sink_ = sink;
  source_ = source;
  flags_ = flags;
  clip_ = area;
  dest_format_ = dest_format_for(source);
  dest_bpp_ = dest_format_ & 0xFF;
  uint32_t ramp[256];
  const bool with_ramp = source->bpp == 1 && source->palette;
  // Resampled one-bit pixels are levels from 0 to 255, so the two-colour palette is spread over
  // 256 entries. The ramp is a local array, valid only while start runs.
  if (with_ramp) make_ramp(source->palette, ramp);
  // The sink must know size, format and palette before rows arrive, and a refusal ends the
  // stretch.
  if (!sink->set_info(clip_.width(), clip_.height(), dest_format_, with_ramp ? ramp : nullptr)) return false;
  const int64_t pixels = static_cast<int64_t>(source->width) * source->height;
  if (flags & VL_STRETCH_QUICK) {
    // Quick mode keeps mirroring in two flags and works with positive sizes afterwards.
    flip_x_ = dest_width < 0;
    flip_y_ = dest_height < 0;
    dest_width_ = std::abs(dest_width);
    dest_height_ = std::abs(dest_height);
    current_line_ = 0;
    const size_t line = (static_cast<size_t>(clip_.width()) * static_cast<size_t>(dest_bpp_) / 8 + 3) / 4 * 4;
    line_buf_ = static_cast<uint8_t*>(vl_alloc(line));
    if (!line_buf_) return false;
    std::memset(line_buf_, dest_format_ == VL_DIB_RGB32 ? 0xFF : 0, line);
    if (source->alpha_mask) {
      alpha_line_buf_ = static_cast<uint8_t*>(vl_alloc((static_cast<size_t>(clip_.width()) + 3) / 4 * 4));
      // Releasing line_buf_ as well matters: continue_quick_stretch takes a non-null line_buf_ as
      // a sign that it may run.
      if (!alpha_line_buf_) {
        vl_free(line_buf_);
        line_buf_ = nullptr;
        return false;
      }
    }
    failed_ = false;
    // The same threshold of one million pixels as for the two-pass engine below.
    if (pixels > 999999) return true;
    // Without a pause object a small source is drawn to the end here, so the caller gets false.
    continue_quick_stretch(nullptr);
    return false;
  }
  dest_width_ = dest_width;
  dest_height_ = dest_height;
  engine_ = vl_new<vl_two_pass_stretcher>(sink, dest_format_, dest_width, dest_height, clip_, source, flags);
  if (!engine_) return false;
  // A half-prepared engine is dropped, so continue_stretch finds none and returns false.
  if (!engine_->start()) {
    vl_delete(engine_);
    engine_ = nullptr;
    return false;
  }
  failed_ = false;
  if (pixels >= 1000000) return true;
  engine_->continue_stretch(nullptr);
  return false;
}

// For each output line, picks one source row and lets the source sample its columns. No rows are
// blended. True means paused, and the same line is tried again on the next call.
bool vl_image_stretcher::continue_quick_stretch(vli_pause* pause) {
  if (!line_buf_ || dest_height_ == 0 || dest_width_ == 0) return false;
  const int32_t clip_height = clip_.height();
  const vl_dib* mask = source_->alpha_mask;
  for (; current_line_ < clip_height; ++current_line_) {
    const int32_t l = current_line_;
    const int64_t dest_row = flip_y_ ? static_cast<int64_t>(dest_height_) - clip_.bottom + l : l + clip_.top;
    // The product is 64-bit, since source height times row can exceed 32 bits.
    int64_t sy = static_cast<int64_t>(source_->height) * dest_row / dest_height_;
    if (sy < 0) sy = 0;
    if (sy >= source_->height) sy = source_->height - 1;
    if (source_->skip_to_scanline(static_cast<int32_t>(sy), pause)) return true;
    source_->downsample_scanline(static_cast<int32_t>(sy), line_buf_, dest_bpp_, dest_width_, flip_x_ != 0,
                                 clip_.left, clip_.width());
    if (alpha_line_buf_ && mask)
      mask->downsample_scanline(static_cast<int32_t>(sy), alpha_line_buf_, 1, dest_width_, flip_x_ != 0, clip_.left,
                                clip_.width());
    sink_->compose_scanline(flip_y_ ? clip_height - l - 1 : l, line_buf_, alpha_line_buf_);
  }
  return false;
}

// Quick mode has no engine, so the call goes by the flag first. Without an engine there is nothing
// left to do.
bool vl_image_stretcher::continue_stretch(vli_pause* pause) {
  if (flags_ & VL_STRETCH_QUICK) return continue_quick_stretch(pause);
  return engine_ ? engine_->continue_stretch(pause) : false;
}

// ---------------------------------------------------------------------------

vl_dib_storer::~vl_dib_storer() { vl_delete(bitmap_); }

// Takes ownership of dib and deletes the bitmap held before. Passing the one already held must
// change nothing, or it would be deleted while still in use.
void vl_dib_storer::replace(vl_dib* dib) {
  if (dib == bitmap_) return;
  vl_delete(bitmap_);
  bitmap_ = dib;
}

// Starts a new target and discards any earlier one. After a failure no bitmap is held, so
// compose_scanline ignores rows. A palette, when given, must have 256 entries.
bool vl_dib_storer::set_info(int32_t width, int32_t height, int32_t format, const uint32_t* palette) {
  vl_delete(bitmap_);
  bitmap_ = vl_new<vl_dib>();
  if (!bitmap_) return false;
  if (!bitmap_->create(width, height, format) || (palette && !bitmap_->copy_palette(palette, 256))) {
    vl_delete(bitmap_);
    bitmap_ = nullptr;
    return false;
  }
  return true;
}

void vl_dib_storer::compose_scanline(int32_t line, const uint8_t* row, const uint8_t* alpha_row) {
  // Rows outside the bitmap are dropped instead of written past its end.
  if (!bitmap_ || !row || line < 0 || line >= bitmap_->height) return;
  // Bits are rounded up to whole bytes: 10 one-bit pixels take 2 bytes.
  const size_t bytes = (static_cast<size_t>(bitmap_->width) * static_cast<size_t>(bitmap_->bpp) + 7) / 8;
  std::memcpy(bitmap_->get_scanline(line), row, bytes);
  if (bitmap_->alpha_mask && alpha_row)
    std::memcpy(bitmap_->alpha_mask->get_scanline(line), alpha_row, static_cast<size_t>(bitmap_->width));
}

// ---------------------------------------------------------------------------

vl_dib* vl_dib_source::stretch_to(int32_t dest_width, int32_t dest_height, int32_t flags, const vl_rect* clip) const {
  // Returns a new bitmap that the caller must release, or null for an empty area or a failure.
  // Negative sizes mirror the result.
  if (dest_width == INT32_MIN || dest_height == INT32_MIN) return nullptr;
  vl_rect rect(0, 0, std::abs(dest_width), std::abs(dest_height));
  if (clip) rect.intersect(*clip);
  if (rect.is_empty()) return nullptr;
  // At unchanged size the visible part is simply copied. A mirrored request has a negative size,
  // so it does not match here.
  if (dest_width == width && dest_height == height) return clone(&rect);
  // Declared before the stretcher, which keeps a pointer to it, so it is destroyed after the
  // stretcher.
  vl_dib_storer storer;
  vl_image_stretcher stretcher;
  // A null pause means nothing asks for an interruption, so the loop simply runs the work to its
  // end.
  if (stretcher.start(&storer, this, dest_width, dest_height, rect, flags)) {
    while (stretcher.continue_stretch(nullptr)) {
    }
  }
  // start returns false for small finished images too, so its result alone cannot show a failure.
  if (stretcher.failed()) return nullptr;
  // detach hands the bitmap over; otherwise the storer would delete it on leaving this function.
  return storer.detach();
}
