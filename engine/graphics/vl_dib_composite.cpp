// Compositing operations of vl_dib: overlap clipping, pixel transfer,
// bitmap and mask compositing through the row compositor, rectangle fills.
// 8-bit CMYK-kind bitmaps hold gray levels (0 = black), as their format and
// default palette define; fills and rows never invert them.
#include "engine/graphics/vl_dib.h"

#include <algorithm>
#include <cstring>

#include "engine/base/vl_color_convert.h"
#include "engine/graphics/vl_clip_region.h"
#include "engine/graphics/vl_color_transform.h"
#include "engine/graphics/vl_dib_convert.h"
#include "engine/graphics/vl_row_compositor.h"

namespace {

// Edges are 64-bit because a 32-bit origin plus a width can overflow. Clipping happens here, and
// the results are narrowed afterwards.
struct rect64 {
  int64_t left, top, right, bottom;
  void intersect(const rect64& o) {
    left = std::max(left, o.left);
    top = std::max(top, o.top);
    right = std::min(right, o.right);
    bottom = std::min(bottom, o.bottom);
    // An empty result collapses to zeros, so widths come out as 0 rather than negative, and
    // further intersections stay empty.
    if (left >= right || top >= bottom) left = top = right = bottom = 0;
  }
};

// The clip a region really offers: its box, limited to its mask's extent
// for the mask kind (a mask smaller than its box covers no more). Sets
// `mask` for the mask kind; false when a mask-kind region has no mask.
bool effective_clip(const vl_clip_region* clip, vl_clip_region& out, const vl_dib*& mask) {
  // Cleared first, so callers can test the pointer to learn whether a mask applies. With no clip,
  // `out` is left as it was and callers must not use it.
  mask = nullptr;
  if (!clip) return true;
  out.kind = VL_CLIP_RECT;
  out.box = clip->box;
  if (clip->kind == VL_CLIP_RECT) return true;
  const vl_dib* m = clip->mask.get();
  // Callers take false as a clip that lets nothing through: they draw nothing and report success.
  if (!m || !m->buffer || m->get_format() != VL_DIB_8BPP_MASK) return false;
  // The mask's top-left pixel lies at the box's top-left corner. A box from 10 to 200 with a mask
  // 50 wide ends at 60. The sum is 64-bit, as the box may start near the top of the 32-bit range.
  const int64_t r = static_cast<int64_t>(clip->box.left) + m->width;
  const int64_t b = static_cast<int64_t>(clip->box.top) + m->height;
  out.box.right = static_cast<int32_t>(std::min<int64_t>(clip->box.right, r));
  out.box.bottom = static_cast<int32_t>(std::min<int64_t>(clip->box.bottom, b));
  mask = m;
  return true;
}

// A row of a source at pixel x: the byte pointer and, for 1-bit rows, the
// bit offset left over.
const uint8_t* row_at(const uint8_t* row, int32_t bpp, int32_t x, int32_t& bit_left) {
  // For x = 13 this gives byte 1 and bit 5. The shift and mask expect x not to be negative, which
  // holds after the overlap clipping.
  if (bpp == 1) {
    bit_left = x & 7;
    return row + (x >> 3);
  }
  bit_left = 0;
  return row + static_cast<ptrdiff_t>(x) * (bpp / 8);
}

}  // namespace

// Shrinks a copy to the part that exists on both sides. The source rectangle is clipped to the
// source, moved into destination coordinates, and clipped again to this bitmap and the clip box.
// Origins and size are updated in place. With destination left -5, w 20 and source left 0, in
// bitmaps large enough, the result is destination 0, source 5 and w 15.
void vl_dib::get_overlap_rect(int32_t& dest_left, int32_t& dest_top, int32_t& w, int32_t& h, int32_t src_width,
                              int32_t src_height, int32_t& src_left, int32_t& src_top,
                              const vl_clip_region* clip) const {
  if (w == 0 || h == 0) return;
  // Early exit for an origin beyond the right or bottom edge. An origin exactly on the edge passes
  // here and becomes empty in the clipping below.
  if (width < dest_left || height < dest_top) {
    w = 0;
    h = 0;
    return;
  }
  rect64 src{src_left, src_top, static_cast<int64_t>(src_left) + w, static_cast<int64_t>(src_top) + h};
  src.intersect(rect64{0, 0, src_width, src_height});
  rect64 dest{static_cast<int64_t>(dest_left) + src.left - src_left, static_cast<int64_t>(dest_top) + src.top - src_top,
              static_cast<int64_t>(dest_left) + src.right - src_left,
              static_cast<int64_t>(dest_top) + src.bottom - src_top};
  dest.intersect(rect64{0, 0, width, height});
  // Just the box takes part. A mask's smaller extent has to be worked into the box beforehand, as
  // effective_clip does.
  if (clip) dest.intersect(rect64{clip->box.left, clip->box.top, clip->box.right, clip->box.bottom});
  // The source origin moves by as much as the destination origin did. This must come before
  // dest_left and dest_top are overwritten, because it needs their old values.
  src_left = static_cast<int32_t>(src_left + dest.left - dest_left);
  src_top = static_cast<int32_t>(src_top + dest.top - dest_top);
  dest_left = static_cast<int32_t>(dest.left);
  dest_top = static_cast<int32_t>(dest.top);
  w = static_cast<int32_t>(dest.right - dest.left);
  h = static_cast<int32_t>(dest.bottom - dest.top);
}

// Replaces pixels without blending. Equal formats without a transform are copied row by row;
// anything else goes through vl_convert_buffer. The writes go to the pixel buffer, not to a
// separate alpha plane.
bool vl_dib::transfer_bitmap(int32_t dest_left, int32_t dest_top, int32_t w, int32_t h, const vl_dib_source* source,
                             int32_t src_left, int32_t src_top, const vl_icc_transform* transform) {
  if (!buffer || !source) return false;
  get_overlap_rect(dest_left, dest_top, w, h, source->width, source->height, src_left, src_top, nullptr);
  // An empty overlap counts as success, with nothing to do.
  if (w <= 0 || h <= 0) return true;
  uint8_t* start = buffer + static_cast<ptrdiff_t>(dest_top) * pitch + static_cast<ptrdiff_t>(dest_left) * bpp / 8;
  if (source->get_format() != get_format() || transform) {
    // The conversion may hand back a palette, which is discarded below, so a destination with its
    // own palette is refused. An 8-bit destination is passed as the mask format, meaning one plain
    // byte per pixel.
    if (palette) return false;
    uint32_t* palette_out = nullptr;
    const bool ok = vl_convert_buffer(bpp == 8 ? VL_DIB_8BPP_MASK : get_format(), start, pitch, w, h, source,
                                      src_left, src_top, &palette_out, transform);
    vl_free(palette_out);
    return ok;
  }
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* src_row = source->get_scanline(src_top + i);
    // A source row that cannot be fetched leaves the destination row as it was.
    if (!src_row) continue;
    uint8_t* dest_row = buffer + static_cast<ptrdiff_t>(dest_top + i) * pitch;
    // Source and destination may start at different bits within a byte, so bits are moved singly.
    // Source x 3 is read with 0x10 while destination x 6 is written with 0x02, and neighbouring
    // bits are kept.
    if (bpp == 1) {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t sx = src_left + x;
        const int32_t dx = dest_left + x;
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (dx & 7));
        if (src_row[sx >> 3] & (0x80 >> (sx & 7)))
          dest_row[dx >> 3] |= bit;
        else
          dest_row[dx >> 3] &= static_cast<uint8_t>(~bit);
      }
    } else {
      // The multiplication comes before the division by 8: 3 pixels of 24 bits are 9 bytes. As
      // this is memcpy, the two row ranges must not overlap.
      std::memcpy(dest_row + static_cast<ptrdiff_t>(dest_left) * bpp / 8,
                  src_row + static_cast<ptrdiff_t>(src_left) * bpp / 8, static_cast<size_t>(w) * bpp / 8);
    }
  }
  return true;
}

// Clips once, sets up one row compositor for the format pair, then hands it row pointers that
// already point at the first visible pixel. Masks are refused as a source, since they carry no
// colour; composite_mask paints through them.
bool vl_dib::composite_bitmap(int32_t dest_left, int32_t dest_top, int32_t w, int32_t h, const vl_dib_source* source,
                              int32_t src_left, int32_t src_top, int32_t blend_type, const vl_clip_region* clip,
                              int32_t rgb_byte_order, const vl_icc_transform* transform) {
  if (!buffer || !source || source->is_mask() || bpp < 8) return false;
  vl_clip_region eff;
  const vl_dib* mask = nullptr;
  if (!effective_clip(clip, eff, mask)) return true;
  get_overlap_rect(dest_left, dest_top, w, h, source->width, source->height, src_left, src_top,
                   clip ? &eff : nullptr);
  if (w <= 0 || h <= 0) return true;
  // Hold the mask for the duration of the operation.
  vl_ref_tmpl<vl_dib> mask_hold;
  if (mask) mask_hold = clip->mask;
  vl_row_compositor rc;
  // The compositor must be initialised before the first row. A combination it rejects returns
  // false with no pixel changed.
  if (!rc.init(get_format(), source->get_format(), source->palette, 0, blend_type, mask != nullptr, rgb_byte_order,
               0, transform))
    return false;
  const int32_t sbpp = source->bpp;
  bool ok = true;
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* src_row = source->get_scanline(src_top + i);
    if (!src_row) continue;
    int32_t bit_left = 0;
    src_row = row_at(src_row, sbpp, src_left, bit_left);
    const int32_t y = dest_top + i;
    uint8_t* dest_row = buffer + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(dest_left) * bpp / 8;
    const uint8_t* src_alpha = nullptr;
    // The alpha plane holds a byte per pixel, so src_left indexes it directly, whatever the depth
    // of the colour pixels. Without a plane or a row the compositor gets null.
    if (source->alpha_mask) {
      const uint8_t* a = source->alpha_mask->get_scanline(src_top + i);
      if (a) src_alpha = a + src_left;
    }
    uint8_t* dest_alpha = alpha_mask && alpha_mask->buffer
                              ? alpha_mask->buffer + static_cast<ptrdiff_t>(y) * alpha_mask->pitch + dest_left
                              : nullptr;
    // The mask is addressed relative to the clip box: with box.top 20, destination row 25 reads
    // mask row 5. The clipping above keeps both offsets inside the mask, because effective_clip
    // cut the box to the mask's extent.
    const uint8_t* clip_row =
        mask ? mask->buffer + static_cast<ptrdiff_t>(y - eff.box.top) * mask->pitch + (dest_left - eff.box.left)
             : nullptr;
    bool drawn;
    // The source's layout selects the row method. The palette method also takes bit_left, since
    // 1-bit rows may start in the middle of a byte; for deeper rows that value is 0.
    if (sbpp <= 8)
      drawn = rc.composite_palette_row(dest_row, src_row, bit_left, w, clip_row, src_alpha, dest_alpha);
    else if (source->is_cmyk())
      drawn = rc.composite_cmyk_row(dest_row, src_row, w, clip_row, src_alpha, dest_alpha);
    else
      drawn = rc.composite_rgb_row(dest_row, src_row, w, clip_row, src_alpha, dest_alpha);
    // A failed row does not stop the loop. The remaining rows are still drawn, and the result
    // reports the failure.
    ok = ok && drawn;
  }
  return ok;
}

// Paints a single colour, with the mask giving the coverage of the pixels. Clipping and row
// addressing follow composite_bitmap, but the source has neither a palette nor an alpha plane.
bool vl_dib::composite_mask(int32_t dest_left, int32_t dest_top, int32_t w, int32_t h, const vl_dib_source* mask_src,
                            uint32_t color, int32_t src_left, int32_t src_top, int32_t blend_type,
                            const vl_clip_region* clip, int32_t rgb_byte_order, int32_t alpha_flag,
                            const vl_icc_transform* transform) {
  if (!buffer || !mask_src || !mask_src->is_mask() || bpp < 8) return false;
  vl_clip_region eff;
  const vl_dib* mask = nullptr;
  if (!effective_clip(clip, eff, mask)) return true;
  get_overlap_rect(dest_left, dest_top, w, h, mask_src->width, mask_src->height, src_left, src_top,
                   clip ? &eff : nullptr);
  if (w <= 0 || h <= 0) return true;
  // A CMYK colour fills the four bytes of the word, so its opacity travels in the low byte of
  // alpha_flag, marked by a nonzero byte above it. An alpha_flag of 0x0180 gives 128; with
  // alpha_flag 0, the colour 0x80FF0000 gives 128 as well.
  const int32_t opacity = (alpha_flag >> 8 & 0xFF) ? (alpha_flag & 0xFF) : static_cast<int32_t>(color >> 24);
  // Full transparency changes nothing, so it succeeds before the compositor is set up.
  if (opacity == 0) return true;
  vl_ref_tmpl<vl_dib> mask_hold;
  if (mask) mask_hold = clip->mask;
  vl_row_compositor rc;
  if (!rc.init(get_format(), mask_src->get_format(), nullptr, color, blend_type, mask != nullptr, rgb_byte_order,
               alpha_flag, transform))
    return false;
  bool ok = true;
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* mask_row = mask_src->get_scanline(src_top + i);
    if (!mask_row) continue;
    int32_t bit_left = 0;
    mask_row = row_at(mask_row, mask_src->bpp, src_left, bit_left);
    const int32_t y = dest_top + i;
    uint8_t* dest_row = buffer + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(dest_left) * bpp / 8;
    uint8_t* dest_alpha = alpha_mask && alpha_mask->buffer
                              ? alpha_mask->buffer + static_cast<ptrdiff_t>(y) * alpha_mask->pitch + dest_left
                              : nullptr;
    const uint8_t* clip_row =
        mask ? mask->buffer + static_cast<ptrdiff_t>(y - eff.box.top) * mask->pitch + (dest_left - eff.box.left)
             : nullptr;
    // Bit masks need the starting bit as well as the byte pointer; byte masks start on a pixel
    // already.
    const bool drawn = mask_src->bpp == 1
                           ? rc.composite_bit_mask_row(dest_row, mask_row, bit_left, w, clip_row, dest_alpha)
                           : rc.composite_byte_mask_row(dest_row, mask_row, w, clip_row, dest_alpha);
    ok = ok && drawn;
  }
  return ok;
}

// Fills a rectangle, blending by opacity. The colour is first brought into the destination's
// memory layout, then written by a path chosen by depth and by where alpha is kept: nowhere,
// inside the pixel or in a separate plane.
bool vl_dib::composite_rect(int32_t left, int32_t top, int32_t w, int32_t h, uint32_t color, int32_t alpha_flag,
                            const vl_icc_transform* transform) {
  if (!buffer) return false;
  // A nonzero value above the low byte marks the colour as CMYK. The unsigned cast makes the shift
  // bring in zeros.
  const bool cmyk_color = (static_cast<uint32_t>(alpha_flag) >> 8) != 0;
  const int32_t a = cmyk_color ? (alpha_flag & 0xFF) : static_cast<int32_t>(color >> 24);
  if (a == 0) return true;
  rect64 r{left, top, static_cast<int64_t>(left) + w, static_cast<int64_t>(top) + h};
  r.intersect(rect64{0, 0, width, height});
  if (r.left >= r.right || r.top >= r.bottom) return true;
  const int32_t x0 = static_cast<int32_t>(r.left);
  const int32_t y0 = static_cast<int32_t>(r.top);
  const int32_t rw = static_cast<int32_t>(r.right - r.left);
  const int32_t rh = static_cast<int32_t>(r.bottom - r.top);
  const vl_icc_transform* xf = vl_effective_transform(transform);
  // The colour as its pixel lies in memory: B, G, R, A or C, M, Y, K.
  uint8_t pixel[8] = {};
  // The colour 0x11223344 becomes 11 22 33 44 as CMYK, but 44 33 22 11 as RGB, where the last byte
  // is the opacity.
  if (cmyk_color) {
    pixel[0] = static_cast<uint8_t>(color >> 24);
    pixel[1] = static_cast<uint8_t>(color >> 16);
    pixel[2] = static_cast<uint8_t>(color >> 8);
    pixel[3] = static_cast<uint8_t>(color);
  } else {
    pixel[0] = static_cast<uint8_t>(color);
    pixel[1] = static_cast<uint8_t>(color >> 8);
    pixel[2] = static_cast<uint8_t>(color >> 16);
    pixel[3] = static_cast<uint8_t>(a);
  }
  auto rgb_of_cmyk = [](const uint8_t* p, uint8_t* bgr) { vl_cmyk_to_rgb(p[0], p[1], p[2], p[3], bgr[2], bgr[1], bgr[0]); };

  if (bpp == 8) {
    int32_t v;
    // A mask stores coverage, so the colour's channels do not matter and the fill value is full
    // coverage. Opacity 128 over an existing 100 gives (100 * 127 + 255 * 128) / 255 = 177.
    if (is_mask()) {
      v = 255;
    } else if (xf) {
      // The transform writes into a scratch pixel, of which an 8-bit destination takes the first
      // byte.
      uint8_t out[8] = {};
      vl_translate_pixels(xf, pixel, out, 1);
      v = out[0];
    } else if (cmyk_color) {
      uint8_t bgr[3];
      rgb_of_cmyk(pixel, bgr);
      v = vl_gray_of(bgr[2], bgr[1], bgr[0]);
    } else {
      v = vl_gray_of(pixel[2], pixel[1], pixel[0]);
    }
    for (int32_t y = y0; y < y0 + rh; ++y) {
      uint8_t* row = buffer + static_cast<ptrdiff_t>(y) * pitch + x0;
      if (a == 255) {
        std::memset(row, v, static_cast<size_t>(rw));
      } else {
        for (int32_t x = 0; x < rw; ++x) row[x] = static_cast<uint8_t>((row[x] * (255 - a) + v * a) / 255);
      }
    }
    return true;
  }
  if (bpp == 1) {
    // One bit cannot be blended, so a nonzero opacity writes solid bits. With a palette the colour
    // must equal entry 1 exactly, top byte included, to set them; other colours clear them.
    const bool set = palette ? color == palette[1] : (color & 0xFF) == 0xFF;
    for (int32_t y = y0; y < y0 + rh; ++y) {
      uint8_t* row = buffer + static_cast<ptrdiff_t>(y) * pitch;
      int32_t x = x0;
      const int32_t end = x0 + rw;
      while (x < end) {
        // Whole bytes are filled together once x is aligned. From x 5 with width 20, bits 5 to 7
        // are written singly, then two bytes cover 8 to 23, and bit 24 is written alone.
        if ((x & 7) == 0 && end - x >= 8) {
          const int32_t bytes = (end - x) >> 3;
          std::memset(row + (x >> 3), set ? 0xFF : 0, static_cast<size_t>(bytes));
          x += bytes * 8;
          continue;
        }
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (set)
          row[x >> 3] |= bit;
        else
          row[x >> 3] &= static_cast<uint8_t>(~bit);
        ++x;
      }
    }
    return true;
  }
  // 24/32 bits: the fill pixel.
  uint8_t fp[4] = {};
  if (xf) {
    uint8_t out[8] = {};
    vl_translate_pixels(xf, pixel, out, 1);
    std::memcpy(fp, out, 4);
  } else if (!is_cmyk() && cmyk_color) {
    rgb_of_cmyk(pixel, fp);
  } else if (is_cmyk() && !cmyk_color) {
    // An RGB colour reaches a CMYK bitmap through a transform; without one the fill is refused
    // before a pixel is written.
    return false;
  } else {
    std::memcpy(fp, pixel, 4);
  }
  // Neither the transform nor the CMYK conversion supplies the opacity, so it is stored here. CMYK
  // pixels are left out because their byte 3 is K.
  if (!is_cmyk()) fp[3] = static_cast<uint8_t>(a);
  const int32_t bytes = bpp / 8;
  // Set when alpha lives in its own plane. ARGB is excluded, as its alpha is part of the fill
  // pixel.
  vl_dib* amask = (kind & VL_DIB_KIND_ALPHA) && get_format() != VL_DIB_ARGB && alpha_mask && alpha_mask->buffer
                      ? alpha_mask
                      : nullptr;
  if (a == 255) {
    uint32_t word;
    // Pixels are written through memcpy, which has no alignment requirement and keeps the byte
    // order of fp.
    std::memcpy(&word, fp, 4);
    for (int32_t y = y0; y < y0 + rh; ++y) {
      uint8_t* row = buffer + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x0) * bytes;
      if (bytes == 4) {
        for (int32_t x = 0; x < rw; ++x) std::memcpy(row + x * 4, &word, 4);
      } else {
        for (int32_t x = 0; x < rw; ++x) {
          row[x * 3] = fp[0];
          row[x * 3 + 1] = fp[1];
          row[x * 3 + 2] = fp[2];
        }
      }
      // The separate plane must be made opaque too, or the new colour would keep the old
      // transparency.
      if (amask) std::memset(amask->buffer + static_cast<ptrdiff_t>(y) * amask->pitch + x0, 255, static_cast<size_t>(rw));
    }
    return true;
  }
  const bool inline_alpha = get_format() == VL_DIB_ARGB;
  // Without alpha the destination counts as opaque, so a plain weighted average is enough.
  if (!inline_alpha && !amask) {
    for (int32_t y = y0; y < y0 + rh; ++y) {
      uint8_t* row = buffer + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x0) * bytes;
      for (int32_t x = 0; x < rw; ++x) {
        uint8_t* p = row + x * bytes;
        for (int32_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>((p[k] * (255 - a) + fp[k] * a) / 255);
      }
    }
    return true;
  }
  // The fill pixel carries the opacity in its byte 3, which is how it reaches the row function.
  if (inline_alpha) {
    for (int32_t y = y0; y < y0 + rh; ++y)
      vl_argb_fill_row(buffer + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x0) * 4, fp, rw);
    return true;
  }
  // With a separate alpha row the new alpha and the colour weight depend
  // only on the pixel's alpha b: a table of both for this opacity.
  uint8_t new_alpha[256];
  uint8_t weight[256];
  // Opacity is at least 1 here, so nb is at least 1 and the division is defined. For a = 128 and b
  // = 128, nb is 128 + 128 - 64 = 192 and the weight is 128 * 255 / 192 = 170. Since nb is not
  // below a, the weight stays within 255.
  for (int32_t b = 0; b < 256; ++b) {
    const int32_t nb = b + a - b * a / 255;
    new_alpha[b] = static_cast<uint8_t>(nb);
    weight[b] = static_cast<uint8_t>(a * 255 / nb);
  }
  // Byte 3 is blended for CMYK, where it is K, and skipped otherwise, because alpha is handled in
  // its own plane.
  const int32_t channels = is_cmyk() ? 4 : 3;
  for (int32_t y = y0; y < y0 + rh; ++y) {
    uint8_t* row = buffer + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x0) * bytes;
    uint8_t* arow = amask->buffer + static_cast<ptrdiff_t>(y) * amask->pitch + x0;
    for (int32_t x = 0; x < rw; ++x) {
      uint8_t* p = row + x * bytes;
      uint8_t* ap = arow + x;
      // b = 0 needs no case of its own: the weight is then 255 and the new
      // alpha a, which stores the fill pixel.
      const int32_t b = *ap;
      const int32_t r = weight[b];
      // The colour leans further to the fill than the opacity alone suggests, because a partly
      // transparent pixel contributes less. With weight 170, a fill of 255 over 0 gives 170.
      for (int32_t k = 0; k < channels; ++k) p[k] = static_cast<uint8_t>((fp[k] * r + p[k] * (255 - r)) / 255);
      *ap = new_alpha[b];
    }
  }
  return true;
}
