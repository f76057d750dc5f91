/*
 * Draws a bitmap source through an affine matrix in two stages. start classifies the matrix, fixes
 * the destination rectangle and sets the stretcher going with storer_ as its sink;
 * continue_transform drives that stretch and then finishes according to method_. Axis-aligned
 * matrices are done after the stretch, quarter turns still need a transposition, and the rest go
 * through resample, which walks the destination rows and pulls pixels from the stretched bitmap.
 * storer_ holds first the intermediate bitmap and then the final one. Once start has succeeded,
 * the object accepts no second start.
 */
#include "engine/graphics/vl_image_transformer.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/base/vl_memory.h"

namespace {

int64_t to_fixed(float v) {
  const double x = static_cast<double>(v) * 256;
  return static_cast<int64_t>(x > 0 ? x + 0.5 : x - 0.5);
}

// Rejects NaN and infinities before the magnitude test. An accepted entry times 256 is at most
// 2^32, far inside the int64_t that to_fixed casts to.
bool usable(float v) { return std::isfinite(v) && std::fabs(v) <= vl_image_transformer::kMaxMatrixEntry; }

// One byte plane of the stretched bitmap.
struct plane {
  const uint8_t* base;
  int32_t pitch;
  int32_t step;
  int32_t width;
  int32_t height;
  // The row offset is multiplied as ptrdiff_t, so a tall bitmap with a large pitch does not
  // overflow 32 bits. Coordinates are not checked here; callers clamp them first.
  uint8_t at(int32_t x, int32_t y, int32_t offset) const {
    return base[static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * step + offset];
  }
};

enum class sampling { nearest, bilinear, bicubic };

// x and y are already folded into the bitmap by walk_row; fx and fy are the fractions in 1/256,
// from 0 to 255.
struct sample_point {
  int32_t x, y, fx, fy;
};

uint8_t sample(const plane& p, const sample_point& s, int32_t offset, sampling mode) {
  if (mode == sampling::nearest) return p.at(s.x, s.y, offset);
  if (mode == sampling::bilinear) {
    // The last column and row act as their own neighbour, so nothing is read past the edge. With
    // values 100 and 200 and fx = 64, the top row gives (200 * 64 + 100 * 192) / 256 = 125.
    const int32_t x1 = s.x + 1 == p.width ? s.x : s.x + 1;
    const int32_t y1 = s.y + 1 == p.height ? s.y : s.y + 1;
    // Weights fx and 256 - fx sum to 256: a uniform area stays exact.
    const int32_t top = (p.at(x1, s.y, offset) * s.fx + p.at(s.x, s.y, offset) * (256 - s.fx)) / 256;
    const int32_t bottom = (p.at(x1, y1, offset) * s.fx + p.at(s.x, y1, offset) * (256 - s.fx)) / 256;
    return static_cast<uint8_t>((top * (256 - s.fy) + bottom * s.fy) / 256);
  }
  int32_t wx[4], wy[4];
  vl_bicubic_taps(s.fx, wx);
  vl_bicubic_taps(s.fy, wy);
  int64_t value = 0;
  for (int32_t r = 0; r < 4; ++r) {
    // The 4 x 4 neighbourhood starts one pixel before the sample point. Rows and columns outside
    // the bitmap repeat the nearest edge pixel.
    int32_t yy = s.y - 1 + r;
    yy = yy < 0 ? 0 : (yy >= p.height ? p.height - 1 : yy);
    int64_t row = 0;
    for (int32_t c = 0; c < 4; ++c) {
      int32_t xx = s.x - 1 + c;
      xx = xx < 0 ? 0 : (xx >= p.width ? p.width - 1 : xx);
      row += wx[c] * p.at(xx, yy, offset);
    }
    value += wy[r] * row;
  }
  // The weighted sum can leave the byte range, so it is clamped before narrowing. It carries two
  // factors of 256, one per axis, hence the shift by 16; 0xFFFFFF is the largest sum that still
  // shifts down to 255.
  if (value < 0) return 0;
  if (value > 0xFFFFFF) return 255;
  return static_cast<uint8_t>(value >> 16);
}

// Walks one destination row: the source position starts at (bx, by) in
// 8.8 fixed point (already rounded by +128) and steps by (ax, ay) per pixel.
// A position counts when its truncated integer part lies in [0, size]; the
// far edge folds onto the last column/row. Positions just left of zero
// truncate to zero and keep their fraction (bx & 255).
template <typename Emit>
void walk_row(int64_t bx, int64_t by, int64_t ax, int64_t ay, int32_t count, int32_t sw, int32_t sh,
              Emit&& emit) {
  // One extra column and row are admitted for the far edge. With sw = 10 the limit is 2816, so
  // position 2815 has integer part 10 and is later folded onto column 9.
  const int64_t limit_x = (static_cast<int64_t>(sw) + 1) * 256;
  const int64_t limit_y = (static_cast<int64_t>(sh) + 1) * 256;
  auto inside = [&](int64_t px, int64_t py) { return px > -256 && py > -256 && px < limit_x && py < limit_y; };
  // Each bound is linear in u, so the pixels that count form one run: find
  // its ends, then sample it without further tests.
  int32_t first = 0;
  // Skips the leading pixels that miss the bitmap while stepping the position along, so bx and by
  // belong to pixel `first` when the loop ends.
  while (first < count && !inside(bx, by)) {
    ++first;
    bx += ax;
    by += ay;
  }
  if (first == count) return;
  int32_t last = count - 1;
  int64_t ex = bx + ax * (last - first), ey = by + ay * (last - first);
  // Needs no lower bound: pixel `first` is known to be inside, so the loop stops there at the
  // latest.
  while (!inside(ex, ey)) {
    --last;
    ex -= ax;
    ey -= ay;
  }
  for (int32_t u = first; u <= last; ++u, bx += ax, by += ay) {
    // A right shift of a negative position would give -1, so the range -255 to -1 is mapped to 0
    // explicitly. Position -64 yields x = 0 with fraction 192.
    int32_t x = bx < 0 ? 0 : static_cast<int32_t>(bx >> 8);
    int32_t y = by < 0 ? 0 : static_cast<int32_t>(by >> 8);
    if (x == sw) x = sw - 1;
    if (y == sh) y = sh - 1;
    emit(u, sample_point{x, y, static_cast<int32_t>(bx & 255), static_cast<int32_t>(by & 255)});
  }
}

// The four corners of a bilinear cell, clamped at the last column/row.
struct cell {
  const uint8_t* top;
  const uint8_t* bottom;
  ptrdiff_t right;  // byte distance to the right-hand neighbour
};

// Resolves the edge cases once per pixel: on the last row `bottom` equals `top`, on the last
// column `right` is 0. The kernels can then read all four corners without further tests.
inline cell cell_at(const plane& p, const sample_point& s) {
  const uint8_t* top = p.base + static_cast<ptrdiff_t>(s.y) * p.pitch + static_cast<ptrdiff_t>(s.x) * p.step;
  return cell{top, s.y + 1 == p.height ? top : top + p.pitch, s.x + 1 == p.width ? 0 : p.step};
}

// Gives the same result as the bilinear branch of sample, because a shift by 8 equals a division
// by 256 for these non-negative sums.
inline uint8_t bilinear_byte(const cell& k, const sample_point& s) {
  const int32_t top = (k.top[k.right] * s.fx + k.top[0] * (256 - s.fx)) >> 8;
  const int32_t bottom = (k.bottom[k.right] * s.fx + k.bottom[0] * (256 - s.fx)) >> 8;
  return static_cast<uint8_t>((top * (256 - s.fy) + bottom * s.fy) >> 8);
}

// Up to four channel bytes spread into 16-bit lanes, so that one multiply
// weighs them all; 255 x 256 still fits a lane, and each step truncates
// exactly as the per-channel arithmetic does.
constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;

// Opens a zero byte above each channel: 0xAABBCCDD becomes 0x00AA00BB00CC00DD. gather is the exact
// inverse and relies on those upper bytes being zero.
inline uint64_t spread(uint32_t p) {
  uint64_t v = p;
  v = (v | v << 16) & 0x0000FFFF0000FFFFull;
  return (v | v << 8) & kLanes;
}

inline uint32_t gather(uint64_t v) {
  v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(v | v >> 16);
}

// f must lie in 0 to 256, so that the two weights sum to 256 and no lane carries into the next.
// The shift pushes each lane's low byte into its lower neighbour, and the mask removes it.
inline uint64_t lerp_lanes(uint64_t a, uint64_t b, uint32_t f) { return ((a * (256 - f) + b * f) >> 8) & kLanes; }

// memcpy allows any alignment and keeps the bytes in memory order, so a word stored back the same
// way leaves each channel in its place.
inline uint32_t load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Reads exactly three bytes, so the last pixel of a 24-bit row does not touch what follows it. The
// top byte of the word is zero.
inline uint32_t load3(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

template <uint32_t (*Load)(const uint8_t*)>
inline uint32_t bilinear_word(const cell& k, const sample_point& s) {
  const uint64_t top = lerp_lanes(spread(Load(k.top)), spread(Load(k.top + k.right)), static_cast<uint32_t>(s.fx));
  const uint64_t bottom =
      lerp_lanes(spread(Load(k.bottom)), spread(Load(k.bottom + k.right)), static_cast<uint32_t>(s.fx));
  return gather(lerp_lanes(top, bottom, static_cast<uint32_t>(s.fy)));
}

// The kind sits in bits 8 to 15. A mask is matched on the whole kind, before the CMYK bit is
// tested. Apart from masks, each result format carries alpha, because destination pixels the image
// misses must stay transparent.
int32_t result_format_for(int32_t source_format) {
  const int32_t source_kind = (source_format >> 8) & 0xFF;
  if (source_kind == VL_DIB_KIND_MASK) return VL_DIB_8BPP_MASK;
  if (source_kind & VL_DIB_KIND_CMYK) return VL_DIB_CMYKA;
  switch (source_format) {
    case VL_DIB_1BPP_RGB:
    case VL_DIB_8BPP_RGB:
    case VL_DIB_RGB:
    case VL_DIB_RGB32:
    case VL_DIB_ARGB:
      return VL_DIB_ARGB;
    default:
      return VL_DIB_RGBA;
  }
}

}  // namespace

vl_fixed_point_matrix::vl_fixed_point_matrix(const vl_matrix& m)
    : a(to_fixed(m.a)), b(to_fixed(m.b)), c(to_fixed(m.c)), d(to_fixed(m.d)), e(to_fixed(m.e)), f(to_fixed(m.f)) {}

// Example: rect left 10, top 5, right 30, bottom 20 with height 50 and flip_y gives left 45 and
// right 30. Mirroring reverses the pair, so normalize is needed to make it 30 to 45.
vl_rect vl_swap_clip_rect(const vl_rect& rect, int32_t width, int32_t height, bool flip_x, bool flip_y) {
  vl_rect out;
  out.left = flip_y ? height - rect.top : rect.top;
  out.right = flip_y ? height - rect.bottom : rect.bottom;
  out.top = flip_x ? width - rect.left : rect.left;
  out.bottom = flip_x ? width - rect.right : rect.right;
  out.normalize();
  return out;
}

bool vl_image_transformer::start(const vl_dib_source* source, const vl_matrix& m, int32_t flags,
                                 const vl_rect* clip) {
  // method_ stays 0 until a branch below accepts the matrix, so a refused start may be repeated
  // but a successful one may not.
  if (!source || source->width <= 0 || source->height <= 0 || method_ != 0) return false;
  if (!usable(m.a) || !usable(m.b) || !usable(m.c) || !usable(m.d) || !usable(m.e) || !usable(m.f)) return false;
  vl_float_rect unit(0, 1, 0, 1);
  m.transform_rect(unit);
  const vl_rect whole = unit.get_closest_rect();
  vl_rect r = whole;
  if (clip) r.intersect(*clip);
  if (r.left >= r.right || r.top >= r.bottom) return false;
  result_left_ = r.left;
  result_top_ = r.top;
  result_width_ = r.right - r.left;
  result_height_ = r.bottom - r.top;
  flags_ = flags;
  matrix_ = m;
  source_format_ = source->get_format();
  // The clipped rectangle relative to the corner of the whole image, which is how the stretcher
  // expects its clip.
  vl_rect moved(r.left - whole.left, r.top - whole.top, r.right - whole.left, r.bottom - whole.top);
  const float a = m.a, b = m.b, c = m.c, d = m.d;
  // A quarter turn is accepted when the diagonal entries are under a twentieth of the others and
  // under half a pixel. With b = 100, an a of 0.4 passes; an a of 0.6 does not.
  if (std::fabs(a) < std::fabs(b) / 20 && std::fabs(d) < std::fabs(c) / 20 && std::fabs(a) < 0.5f &&
      std::fabs(d) < 0.5f) {
    const vl_rect turned = vl_swap_clip_rect(moved, whole.width(), whole.height(), c > 0, b < 0);
    method_ = 1;
    // Width and height are exchanged because the stretch runs before swap_xy transposes the
    // bitmap.
    stretcher_.start(&storer_, source, whole.height(), whole.width(), turned, flags);
    return true;
  }
  if (std::fabs(b) < 0.05f && std::fabs(c) < 0.05f) {
    // Rounds away from zero so that a partly covered pixel counts, and keeps the sign: 10.2 gives
    // 11 and -10.2 gives -11. The height is negated since image y points up and device y down, so
    // d = -50.3 gives 51.
    const int32_t width = static_cast<int32_t>(a > 0 ? std::ceil(a) : std::floor(a));
    const int32_t height = -static_cast<int32_t>(d > 0 ? std::ceil(d) : std::floor(d));
    if (width == 0 || height == 0) return false;
    method_ = 2;
    stretcher_.start(&storer_, source, width, height, moved, flags);
    return true;
  }
  // The lengths of the image's two edges on the device: a = 30 and b = 40 give a stretched width
  // of 50. Doubles keep the squares in range, and the result must fit int32_t before the casts.
  const double wd = std::ceil(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b));
  const double hd = std::ceil(std::sqrt(static_cast<double>(c) * c + static_cast<double>(d) * d));
  if (wd < 1 || hd < 1 || wd > 0x7FFFFFFF || hd > 0x7FFFFFFF) return false;
  const int32_t w = static_cast<int32_t>(wd), h = static_cast<int32_t>(hd);
  // Maps stretched pixels, whose rows run downwards, to the device. Row 0 is the image's top edge,
  // y = 1 in image space, so the origin is (c + e, d + f) and each row steps by (-c / h, -d / h).
  const vl_matrix to_device(a / w, b / w, -c / h, -d / h, c + m.e, d + m.f);
  const float det = to_device.a * to_device.d - to_device.b * to_device.c;
  if (det != 0) inverse_ = to_device.get_inverse();
  // Takes the visible destination back into stretched space and rounds it outwards, so that only
  // the part which can be sampled is stretched and stored.
  vl_float_rect device(static_cast<float>(r.left), static_cast<float>(r.right), static_cast<float>(r.top),
                       static_cast<float>(r.bottom));
  inverse_.transform_rect(device);
  stored_rect_ = device.get_outer_rect();
  stored_rect_.intersect(vl_rect(0, 0, w, h));
  method_ = 3;
  stretcher_.start(&storer_, source, w, h, stored_rect_, flags);
  return true;
}

bool vl_image_transformer::continue_transform(vli_pause* pause) {
  if (method_ == 0 || finished_) return false;
  if (stretcher_.continue_stretch(pause)) return true;
  // Set before the closing steps, so a further call returns false instead of transposing or
  // resampling a second time. Those steps run in one go; pause only interrupts the stretch.
  finished_ = true;
  // A stretch that lost rows to memory failure delivers nothing.
  if (stretcher_.failed()) storer_.replace(nullptr);
  if (method_ == 1) {
    // detach passes ownership here, so the untransposed bitmap is deleted once swap_xy has read
    // it.
    vl_dib* stretched = storer_.detach();
    if (stretched) {
      storer_.replace(stretched->swap_xy(matrix_.c > 0, matrix_.b < 0));
      vl_delete(stretched);
    }
    return false;
  }
  if (method_ == 3 && storer_.get_bitmap()) resample();
  return false;
}

void vl_image_transformer::resample() {
  // The holder frees the stretched bitmap on every return. storer_ is empty from here on, so an
  // early return leaves no result.
  vl_dib_holder stretched(storer_.detach());
  const vl_dib& s = *stretched;
  const int32_t format = result_format_for(source_format_);
  vl_dib_holder out(vl_new<vl_dib>());
  // Without a result the stretched bitmap is dropped too: drawn as it is it
  // would appear unrotated.
  if (!out || !out->create(result_width_, result_height_, format)) return;
  // Pixels that walk_row skips are never written; clearing first makes them transparent.
  out->clear(0);
  if (out->alpha_mask) out->alpha_mask->clear(0);

  // Chains the steps from a result pixel to a stored pixel: add the result's device position,
  // apply the inverse, then subtract the corner of stored_rect_.
  vl_matrix t(1, 0, 0, 1, static_cast<float>(result_left_), static_cast<float>(result_top_));
  t.concat(inverse_);
  t.concat(vl_matrix(1, 0, 0, 1, static_cast<float>(-stored_rect_.left), static_cast<float>(-stored_rect_.top)));
  if (!usable(t.a) || !usable(t.b) || !usable(t.c) || !usable(t.d) || !std::isfinite(t.e) || !std::isfinite(t.f))
    return;
  const vl_fixed_point_matrix fm(t);
  // Bicubic wins when both flags are set; bilinear is the default.
  const sampling mode = (flags_ & VL_STRETCH_BICUBIC)  ? sampling::bicubic
                        : (flags_ & VL_STRETCH_QUICK) ? sampling::nearest
                                                      : sampling::bilinear;
  const int32_t sw = s.width, sh = s.height;
  const plane color{s.buffer, s.pitch, s.bpp >= 8 ? s.bpp / 8 : 1, sw, sh};
  const bool mask_plane = s.alpha_mask && s.alpha_mask->buffer;
  const plane alpha = mask_plane ? plane{s.alpha_mask->buffer, s.alpha_mask->pitch, 1, sw, sh} : plane{};
  const bool s_is_mask = s.is_mask();
  const bool s_has_alpha = s.has_alpha();
  uint32_t lookup[256];
  if (s.bpp == 8 && !s_is_mask) {
    for (int32_t i = 0; i < 256; ++i) {
      uint32_t word = s.get_palette_entry(i);
      if (format == VL_DIB_CMYKA) word = __builtin_bswap32(word);  // lands in memory as C, M, Y, K
      lookup[i] = word;
    }
  }
  vl_dib* result_mask = out->alpha_mask;
  const int32_t out_step = out->bpp / 8;
  const bool alpha_from_source = s_has_alpha && s.bpp == 32;
  // Row start positions; each pixel steps by (fm.a, fm.b) from there.
  auto row_x = [&](int32_t v) { return fm.c * v + fm.e + 128; };
  auto row_y = [&](int32_t v) { return fm.d * v + fm.f + 128; };

  if (mode == sampling::bilinear && !s_is_mask && (s.bpp == 32 || s.bpp == 24)) {
    // The common case: every channel of a pixel weighed at once.
    const bool wide = s.bpp == 32;
    // Bytes forced after the three colour channels of a four-byte result.
    const uint32_t fixed_fourth = format == VL_DIB_ARGB ? (alpha_from_source ? 0 : 0xFF000000u) : 0;
    const uint32_t keep = format == VL_DIB_ARGB ? (alpha_from_source ? 0xFFFFFFFFu : 0x00FFFFFFu)
                          : format == VL_DIB_CMYKA ? (wide ? 0xFFFFFFFFu : 0x00FFFFFFu)
                                                   : 0x00FFFFFFu;
    // Loop-invariant choices made once, so that each row runs a straight kernel.
    auto run_rows = [&](auto wide_tag, auto four_tag, auto mask_tag) {
      constexpr bool kWide = decltype(wide_tag)::value;
      constexpr bool kFour = decltype(four_tag)::value;
      constexpr bool kMask = decltype(mask_tag)::value;
      for (int32_t v = 0; v < result_height_; ++v) {
        uint8_t* row = out->get_scanline(v);
        uint8_t* mask_row = kMask ? result_mask->get_scanline(v) : nullptr;
        auto emit = [&](int32_t u, const sample_point& p) {
          // Without a source mask a reached pixel is opaque, while skipped ones keep the cleared
          // 0.
          if constexpr (kMask) mask_row[u] = mask_plane ? bilinear_byte(cell_at(alpha, p), p) : 0xFF;
          const cell k = cell_at(color, p);
          const uint32_t word = kWide ? bilinear_word<load4>(k, p) : bilinear_word<load3>(k, p);
          if constexpr (kFour) {
            const uint32_t value = (word & keep) | fixed_fourth;
            std::memcpy(row + static_cast<ptrdiff_t>(u) * 4, &value, 4);
          } else {
            uint8_t* px = row + static_cast<ptrdiff_t>(u) * out_step;
            px[0] = static_cast<uint8_t>(word);
            px[1] = static_cast<uint8_t>(word >> 8);
            px[2] = static_cast<uint8_t>(word >> 16);
          }
        };
        walk_row(row_x(v), row_y(v), fm.a, fm.b, result_width_, sw, sh, emit);
      }
    };
    auto by_mask = [&](auto wide_tag, auto four_tag) {
      if (result_mask)
        run_rows(wide_tag, four_tag, std::true_type{});
      else
        run_rows(wide_tag, four_tag, std::false_type{});
    };
    auto by_step = [&](auto wide_tag) {
      if (out_step == 4)
        by_mask(wide_tag, std::true_type{});
      else
        by_mask(wide_tag, std::false_type{});
    };
    if (wide)
      by_step(std::true_type{});
    else
      by_step(std::false_type{});
    storer_.replace(out.release());
    return;
  }

  // The general path handles the remaining modes and depths channel by channel, with the same row
  // walk and the same transparency for skipped pixels.
  for (int32_t v = 0; v < result_height_; ++v) {
    uint8_t* row = out->get_scanline(v);
    uint8_t* mask_row = result_mask ? result_mask->get_scanline(v) : nullptr;
    auto emit = [&](int32_t u, const sample_point& p) {
      if (mask_row) mask_row[u] = mask_plane ? sample(alpha, p, 0, mode) : 0xFF;
      if (s_is_mask) {
        row[u] = sample(color, p, 0, mode);
        return;
      }
      if (s.bpp == 8) {
        const uint32_t word = lookup[sample(color, p, 0, mode)];
        if (format == VL_DIB_RGBA) {
          row[u * 3] = static_cast<uint8_t>(word);
          row[u * 3 + 1] = static_cast<uint8_t>(word >> 8);
          row[u * 3 + 2] = static_cast<uint8_t>(word >> 16);
        } else {
          std::memcpy(row + u * 4, &word, 4);
        }
        return;
      }
      if (s.bpp < 24) return;
      uint8_t* px = row + static_cast<ptrdiff_t>(u) * out_step;
      for (int32_t ch = 0; ch < 3; ++ch) px[ch] = sample(color, p, ch, mode);
      if (format == VL_DIB_ARGB)
        px[3] = alpha_from_source ? sample(color, p, 3, mode) : 0xFF;
      else if (format == VL_DIB_CMYKA)
        px[3] = s.bpp == 32 ? sample(color, p, 3, mode) : 0;
    };
    walk_row(row_x(v), row_y(v), fm.a, fm.b, result_width_, sw, sh, emit);
  }
  storer_.replace(out.release());
}
