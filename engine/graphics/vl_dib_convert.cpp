/*
 * Converts a rectangle of a 1, 8, 24 or 32-bit source into a caller's buffer in another pixel
 * format, building a 256-entry palette where the target needs one. vl_convert_buffer checks the
 * arguments, bundles them in a conversion and dispatches on the target format and source depth to
 * one routine, which fetches rows one at a time through source_row. Paletted sources have their
 * palette converted once and then looked up per pixel. Going from true colour to a palette takes a
 * separate path: vl_palette_builder histograms the source into 4096 colour bins, and
 * vl_convert_rgb_to_8bpp_pal maps each bin to one of the 256 most frequent.
 */
#include "engine/graphics/vl_dib_convert.h"

#include <cstring>

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_color_transform.h"

namespace {

// The arguments of one conversion, shared by the routines below. It owns nothing and checks
// nothing: vl_convert_buffer has already verified that the rectangle lies inside the source.
struct conversion {
  int32_t dest_format;
  uint8_t* dest;
  int32_t dest_pitch;
  int32_t width;
  int32_t height;
  const vl_dib_source* source;
  int32_t left;
  int32_t top;
  const vl_icc_transform* transform;  // effective: null when it cannot be honoured

  // The low byte of a format is its bits per pixel, so this is the byte distance between
  // destination pixels.
  int32_t dest_step() const { return (dest_format & 0xFF) / 8; }
  int32_t source_step() const { return source->bpp / 8; }
  uint8_t* dest_row(int32_t i) const { return dest + static_cast<ptrdiff_t>(i) * dest_pitch; }
  // The source row of destination row i, or null after zeroing the
  // destination row: an undecodable row reads as zero.
  const uint8_t* source_row(int32_t i) const {
    // Callers just skip to the next row on null, since the destination row has been filled here.
    // Zero means black in gray and RGB targets, index 0 in paletted ones and no ink in CMYK.
    const uint8_t* row = source->get_scanline(top + i);
    if (!row) std::memset(dest_row(i), 0, static_cast<size_t>(width) * static_cast<size_t>(dest_step() ? dest_step() : 1));
    return row;
  }
  // Bits are numbered from the most significant end. With left 3 and x 7, sx is 10, which is byte
  // 1 tested with 0x80 >> 2 = 0x20.
  bool bit(const uint8_t* row, int32_t x) const {
    const int32_t sx = left + x;
    return (row[sx / 8] & (0x80 >> (sx % 8))) != 0;
  }
  void translate(const uint8_t* in, uint8_t* out, int32_t pixels) const {
    vl_translate_pixels(transform, in, out, pixels);
  }
};

// Drops the top byte: 0xFF102030 is stored as 30, 20, 10 in hex.
void store_bgr(uint8_t* p, uint32_t argb) {
  p[0] = static_cast<uint8_t>(argb);
  p[1] = static_cast<uint8_t>(argb >> 8);
  p[2] = static_cast<uint8_t>(argb >> 16);
}
// A CMYK palette word holds C in its top byte and K in its lowest, while pixels are stored C
// first. load_cmyk is the exact inverse.
void store_cmyk(uint8_t* p, uint32_t cmyk) {
  p[0] = static_cast<uint8_t>(cmyk >> 24);
  p[1] = static_cast<uint8_t>(cmyk >> 16);
  p[2] = static_cast<uint8_t>(cmyk >> 8);
  p[3] = static_cast<uint8_t>(cmyk);
}
uint32_t load_cmyk(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
uint32_t argb_from_bgr(const uint8_t* p) {
  return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}
// The outputs are passed in reverse, as red, green, blue, so that the bytes end up in B, G, R
// order.
void cmyk_word_to_bgr(uint32_t cmyk, uint8_t* out) {
  vl_cmyk_to_rgb(static_cast<uint8_t>(cmyk >> 24), static_cast<uint8_t>(cmyk >> 16), static_cast<uint8_t>(cmyk >> 8),
                 static_cast<uint8_t>(cmyk), out[2], out[1], out[0]);
}
// The same 32-bit word means different things by source kind, so a CMYK colour is first turned
// into RGB and then weighed like any other.
uint8_t gray_of_color(uint32_t color, bool cmyk) {
  if (cmyk) {
    uint8_t bgr[3];
    cmyk_word_to_bgr(color, bgr);
    return static_cast<uint8_t>(vl_gray_of(bgr[2], bgr[1], bgr[0]));
  }
  return static_cast<uint8_t>(vl_gray_of((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
}
// Palette entries in the transform's input layout: B, G, R or C, M, Y, K.
int32_t palette_bytes(const uint32_t* palette, int32_t count, bool cmyk, uint8_t* out) {
  const int32_t step = cmyk ? 4 : 3;
  for (int32_t i = 0; i < count; ++i) {
    if (cmyk)
      store_cmyk(out + i * step, palette[i]);
    else
      store_bgr(out + i * step, palette[i]);
  }
  return step;
}

// Only the two palette entries are converted. Each row is filled with the gray of entry 0, and
// then the set bits are overwritten with that of entry 1.
bool convert_1bpp_pal_to_gray(const conversion& c) {
  const bool cmyk = c.source->is_cmyk();
  uint8_t gray[2];
  if (c.transform) {
    // Room for two entries in the wider, 4-byte CMYK layout.
    uint8_t in[8];
    palette_bytes(c.source->palette, 2, cmyk, in);
    c.translate(in, gray, 2);
  } else {
    gray[0] = gray_of_color(c.source->palette[0], cmyk);
    gray[1] = gray_of_color(c.source->palette[1], cmyk);
  }
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    std::memset(d, gray[0], static_cast<size_t>(c.width));
    for (int32_t x = 0; x < c.width; ++x)
      if (c.bit(s, x)) d[x] = gray[1];
  }
  return true;
}

bool convert_1bpp_to_gray(const conversion& c) {
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    std::memset(d, 0, static_cast<size_t>(c.width));
    for (int32_t x = 0; x < c.width; ++x)
      if (c.bit(s, x)) d[x] = 0xFF;
  }
  return true;
}

// The palette is read for all 256 indices, so it must have that many entries even if the pixels
// use fewer.
bool convert_8bpp_pal_to_gray(const conversion& c) {
  const bool cmyk = c.source->is_cmyk();
  uint8_t table[256];
  if (c.transform) {
    uint8_t in[256 * 4];
    palette_bytes(c.source->palette, 256, cmyk, in);
    c.translate(in, table, 256);
  } else {
    for (int32_t i = 0; i < 256; ++i) table[i] = gray_of_color(c.source->palette[i], cmyk);
  }
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    for (int32_t x = 0; x < c.width; ++x) d[x] = table[s[c.left + x]];
  }
  return true;
}

bool copy_8bpp_rows(const conversion& c) {
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (s) std::memcpy(c.dest_row(i), s + c.left, static_cast<size_t>(c.width));
  }
  return true;
}

bool convert_rgb_to_gray(const conversion& c) {
  const bool cmyk = c.source->is_cmyk();
  const int32_t step = c.source_step();
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    const uint8_t* p = s + static_cast<ptrdiff_t>(c.left) * step;
    if (c.transform) {
      // The transform consumes tightly packed pixels. 3-byte RGB and 4-byte CMYK already are, so
      // the whole row goes in one call.
      if (step == 3 || cmyk) {
        c.translate(p, d, c.width);
      } else {
        // A 32-bit RGB pixel has a fourth byte that is not part of the transform's input, so
        // pixels are fed one by one and that byte is stepped over.
        for (int32_t x = 0; x < c.width; ++x) c.translate(p + x * 4, d + x, 1);
      }
      continue;
    }
    for (int32_t x = 0; x < c.width; ++x, p += step)
      d[x] = cmyk ? gray_of_color(load_cmyk(p), true) : static_cast<uint8_t>(vl_gray_of(p[2], p[1], p[0]));
  }
  return true;
}

// Widens 1-bit pixels to indices 0 and 1, or copies 8-bit indices unchanged. The pixel values do
// not depend on the colours, which is why the two callers below can convert the palette
// separately.
void copy_index_rows(const conversion& c) {
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    if (c.source->bpp == 8) {
      std::memcpy(d, s + c.left, static_cast<size_t>(c.width));
    } else {
      for (int32_t x = 0; x < c.width; ++x) d[x] = c.bit(s, x) ? 1 : 0;
    }
  }
}

bool convert_to_8bpp_pal(const conversion& c, uint32_t* out) {
  const bool cmyk = c.source->is_cmyk();
  // 2 entries for a 1-bit source and 256 for an 8-bit one. For the former, the other entries of
  // the output keep the zeros written by new_palette.
  const int32_t count = 1 << c.source->bpp;
  const uint32_t* pal = c.source->palette;
  copy_index_rows(c);
  if (c.transform) {
    uint8_t in[256 * 4];
    uint8_t bgr[256 * 3];
    palette_bytes(pal, count, cmyk, in);
    c.translate(in, bgr, count);
    for (int32_t i = 0; i < count; ++i) out[i] = argb_from_bgr(bgr + i * 3);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      if (cmyk) {
        uint8_t bgr[3];
        cmyk_word_to_bgr(pal[i], bgr);
        out[i] = argb_from_bgr(bgr);
      } else {
        out[i] = pal[i];
      }
    }
  }
  return true;
}

bool convert_to_8bpp_cmyk_pal(const conversion& c, uint32_t* out) {
  const bool cmyk = c.source->is_cmyk();
  // RGB colours reach CMYK only through a transform. Refusing here, before copy_index_rows, leaves
  // the destination untouched.
  if (!cmyk && !c.transform) return false;
  const int32_t count = 1 << c.source->bpp;
  const uint32_t* pal = c.source->palette;
  copy_index_rows(c);
  if (c.transform) {
    uint8_t in[256 * 4];
    uint8_t res[256 * 4];
    palette_bytes(pal, count, cmyk, in);
    c.translate(in, res, count);
    for (int32_t i = 0; i < count; ++i) out[i] = load_cmyk(res + i * 4);
  } else {
    // The source palette already holds CMYK words, so it is copied as it stands.
    std::memcpy(out, pal, static_cast<size_t>(count) * sizeof(uint32_t));
  }
  return true;
}

bool convert_1bpp_to_rgb(const conversion& c) {
  const int32_t step = c.dest_step();
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    // The step is 3 or 4 bytes but only three are written, so the fourth byte of a 32-bit pixel
    // keeps what the buffer held.
    for (int32_t x = 0; x < c.width; ++x, d += step) {
      const uint8_t v = c.bit(s, x) ? 0xFF : 0;
      d[0] = d[1] = d[2] = v;
    }
  }
  return true;
}

bool convert_8bpp_gray_to_rgb(const conversion& c) {
  const int32_t step = c.dest_step();
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    for (int32_t x = 0; x < c.width; ++x, d += step) d[0] = d[1] = d[2] = s[c.left + x];
  }
  return true;
}

// The B, G, R triplets of `count` palette entries (count <= 256).
void palette_to_bgr(const conversion& c, int32_t count, uint8_t* bgr) {
  const bool cmyk = c.source->is_cmyk();
  const uint32_t* pal = c.source->palette;
  if (cmyk) {
    if (c.transform) {
      // CMYK entries shrink from 4 bytes to 3, so they are laid out in a separate buffer before
      // being translated.
      uint8_t in[256 * 4];
      palette_bytes(pal, count, true, in);
      c.translate(in, bgr, count);
    } else {
      for (int32_t i = 0; i < count; ++i) cmyk_word_to_bgr(pal[i], bgr + i * 3);
    }
    return;
  }
  palette_bytes(pal, count, false, bgr);
  // Input and output are both 3 bytes per entry, which lets the translation run in place.
  if (c.transform) c.translate(bgr, bgr, count);
}

bool convert_1bpp_pal_to_rgb(const conversion& c) {
  uint8_t bgr[6];
  // Entry 0 occupies bytes 0 to 2 and entry 1 bytes 3 to 5, hence the offset of 3 for a set bit
  // below.
  palette_to_bgr(c, 2, bgr);
  const int32_t step = c.dest_step();
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    for (int32_t x = 0; x < c.width; ++x, d += step) std::memcpy(d, bgr + (c.bit(s, x) ? 3 : 0), 3);
  }
  return true;
}

bool convert_8bpp_pal_to_rgb(const conversion& c) {
  uint8_t bgr[256 * 3];
  palette_to_bgr(c, 256, bgr);
  const int32_t step = c.dest_step();
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    for (int32_t x = 0; x < c.width; ++x, d += step) std::memcpy(d, bgr + s[c.left + x] * 3, 3);
  }
  return true;
}

bool convert_8bpp_pal_to_cmyk(const conversion& c) {
  const bool cmyk = c.source->is_cmyk();
  // Without a transform there is no way from RGB entries to CMYK, so the conversion is refused
  // before any row is written.
  if (!cmyk && !c.transform) return false;
  uint8_t table[256 * 4];
  const uint32_t* pal = c.source->palette;
  if (cmyk) {
    palette_bytes(pal, 256, true, table);
    if (c.transform) c.translate(table, table, 256);
  } else {
    // Entries grow from 3 bytes to 4 here, so each goes through its own small input buffer instead
    // of being translated in place.
    for (int32_t i = 0; i < 256; ++i) {
      uint8_t in[3];
      store_bgr(in, pal[i]);
      c.translate(in, table + i * 4, 1);
    }
  }
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    for (int32_t x = 0; x < c.width; ++x) std::memcpy(d + x * 4, table + s[c.left + x] * 4, 4);
  }
  return true;
}

// 24/32-bit sources into 3- or 4-byte RGB destinations.
bool convert_true_color_to_rgb(const conversion& c) {
  const int32_t sstep = c.source_step();
  const int32_t dstep = c.dest_step();
  const bool cmyk = c.source->is_cmyk();
  // load_cmyk and the transform read four bytes per CMYK pixel, so any other pixel size is
  // refused.
  if (cmyk && sstep != 4) return false;
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    const uint8_t* p = s + static_cast<ptrdiff_t>(c.left) * sstep;
    if (dstep == 3 && sstep == 3) {
      if (c.transform)
        c.translate(p, d, c.width);
      else
        std::memcpy(d, p, static_cast<size_t>(c.width) * 3);
    } else if (cmyk) {
      if (c.transform && dstep == 3) {
        c.translate(p, d, c.width);
      } else {
        // Taken when there is no transform or the destination has 4-byte pixels. Going pixel by
        // pixel keeps each result at its own multiple of dstep.
        for (int32_t x = 0; x < c.width; ++x) {
          if (c.transform)
            c.translate(p + x * 4, d + x * dstep, 1);
          else
            cmyk_word_to_bgr(load_cmyk(p + x * 4), d + x * dstep);
        }
      }
    } else {
      for (int32_t x = 0; x < c.width; ++x) {
        uint8_t* q = d + x * dstep;
        const uint8_t* r = p + x * sstep;
        // With 4-byte destination pixels the translation happens here, per pixel, because the row
        // is not packed. A 3-byte destination is instead packed first and translated after the
        // loop.
        if (c.transform && dstep == 4) {
          c.translate(r, q, 1);
        } else {
          q[0] = r[0];
          q[1] = r[1];
          q[2] = r[2];
        }
      }
      // The loop has squeezed the 32-bit source into packed B, G, R in the destination row, so the
      // whole row can now be translated in place with one call.
      if (c.transform && dstep == 3) c.translate(d, d, c.width);
    }
  }
  return true;
}

// Sources of 1 and 8 bits need no transform when they are plain gray or already carry CMYK
// entries. RGB colours, from a palette or from pixels, need one and fail without it.
bool convert_to_cmyk(const conversion& c) {
  const vl_dib_source* src = c.source;
  const int32_t width = c.width;
  if (src->bpp == 1) {
    // Two ready-made CMYK pixels, for a clear bit and for a set bit. Filled only when there is a
    // palette.
    uint8_t colors[8];
    const bool with_palette = src->palette != nullptr;
    if (with_palette) {
      if (src->is_cmyk()) {
        store_cmyk(colors, src->palette[0]);
        store_cmyk(colors + 4, src->palette[1]);
      } else {
        if (!c.transform) return false;
        for (int32_t e = 0; e < 2; ++e) {
          uint8_t in[3];
          store_bgr(in, src->palette[e]);
          c.translate(in, colors + e * 4, 1);
        }
      }
    }
    for (int32_t i = 0; i < c.height; ++i) {
      const uint8_t* s = c.source_row(i);
      if (!s) continue;
      uint8_t* d = c.dest_row(i);
      // Without a palette only K is set per pixel, so C, M and Y must be cleared beforehand. A set
      // bit is white, meaning K 0, and a clear bit is black, K 255.
      if (!with_palette) std::memset(d, 0, static_cast<size_t>(width) * 4);
      for (int32_t x = 0; x < width; ++x) {
        const bool set = c.bit(s, x);
        if (with_palette)
          std::memcpy(d + x * 4, colors + (set ? 4 : 0), 4);
        else
          d[x * 4 + 3] = set ? 0 : 0xFF;
      }
    }
    return true;
  }
  if (src->bpp == 8) {
    if (src->palette) return convert_8bpp_pal_to_cmyk(c);
    for (int32_t i = 0; i < c.height; ++i) {
      const uint8_t* s = c.source_row(i);
      if (!s) continue;
      uint8_t* d = c.dest_row(i);
      std::memset(d, 0, static_cast<size_t>(width) * 4);
      // Gray is light and K is ink, so the value is inverted: gray 200 becomes K 55.
      for (int32_t x = 0; x < width; ++x) d[x * 4 + 3] = static_cast<uint8_t>(255 - s[c.left + x]);
    }
    return true;
  }
  const bool cmyk = src->is_cmyk();
  if (!cmyk && !c.transform) return false;
  if (cmyk && src->bpp != 32) return false;
  const int32_t sstep = c.source_step();
  for (int32_t i = 0; i < c.height; ++i) {
    const uint8_t* s = c.source_row(i);
    if (!s) continue;
    uint8_t* d = c.dest_row(i);
    const uint8_t* p = s + static_cast<ptrdiff_t>(c.left) * sstep;
    if (cmyk) {
      if (c.transform)
        c.translate(p, d, width);
      else
        std::memcpy(d, p, static_cast<size_t>(width) * 4);
    } else if (sstep == 3) {
      c.translate(p, d, width);
    } else {
      // Reached only for 32-bit RGB, where both steps are 4 bytes but only the first three source
      // bytes are colour, so the row cannot be translated in one call.
      for (int32_t x = 0; x < width; ++x) c.translate(p + x * 4, d + x * 4, 1);
    }
  }
  return true;
}

// Returns null both when the caller gave no place for a palette and when allocation fails; the
// callers treat either as failure. The array is handed out through palette_out at once, before the
// conversion is attempted, and is not freed in this code.
uint32_t* new_palette(uint32_t** palette_out) {
  if (!palette_out) return nullptr;
  auto* palette = static_cast<uint32_t*>(vl_alloc_array(256, sizeof(uint32_t)));
  if (palette) std::memset(palette, 0, 256 * sizeof(uint32_t));
  *palette_out = palette;
  return palette;
}

// Expands a 12-bit bin number, 4 bits each of red, green and blue, to the darkest colour of that
// bin: 0xABC becomes 0xFFA0B0C0.
uint32_t bin_color(uint32_t f) {
  return 0xFF000000u | ((f >> 8) & 15) * 16 << 16 | ((f >> 4) & 15) * 16 << 8 | (f & 15) * 16;
}

// Orders by pixel count, then by bin number. The tie-break matters because heap sort is not
// stable; with it, the same histogram gives the same palette order.
bool bin_less(const uint32_t* counts, const uint32_t* bins, int32_t a, int32_t b) {
  if (counts[a] != counts[b]) return counts[a] < counts[b];
  return bins[a] < bins[b];
}

// Restores the max-heap below root, assuming both subtrees are heaps already. root and size are
// relative to base, and the two arrays are swapped together so that a count stays with its bin.
void sift_down(uint32_t* counts, uint32_t* bins, int32_t base, int32_t root, int32_t size) {
  for (;;) {
    int32_t child = 2 * root + 1;
    if (child >= size) return;
    if (child + 1 < size && bin_less(counts, bins, base + child, base + child + 1)) ++child;
    if (!bin_less(counts, bins, base + root, base + child)) return;
    std::swap(counts[base + root], counts[base + child]);
    std::swap(bins[base + root], bins[base + child]);
    root = child;
  }
}

}  // namespace

// Sorts both arrays in ascending order over first to last, both inclusive. An empty histogram
// arrives as last = -1 and returns at once.
void vl_sort_color_bins(uint32_t* counts, uint32_t* bins, int32_t first, int32_t last) {
  // Heap sort: O(n log n) whatever the histogram, no extra memory.
  if (!counts || !bins || first >= last) return;
  const int32_t size = last - first + 1;
  // Starts at the last node that has a child: for 5 elements that is node 1, then node 0.
  for (int32_t root = size / 2 - 1; root >= 0; --root) sift_down(counts, bins, first, root, size);
  // The largest remaining element sits at the root, so it is swapped to the end and the heap
  // shrinks by one.
  for (int32_t end = size - 1; end > 0; --end) {
    std::swap(counts[first], counts[first + end]);
    std::swap(bins[first], bins[first + end]);
    sift_down(counts, bins, first, 0, end);
  }
}

vl_palette_builder::~vl_palette_builder() {
  vl_free(palette);
  vl_free(bins);
  vl_free(counts);
}

// Leaves three linked results: bins sorted by ascending frequency, a palette with the most
// frequent colour first, and counts reused as the palette index of each bin. The histogram covers
// the whole source, not just a rectangle of it.
bool vl_palette_builder::build(const vl_dib_source* source) {
  if (!source || (source->bpp != 24 && source->bpp != 32)) return false;
  // Buffers from an earlier build are reused and stay owned by the builder, also when a later
  // allocation fails.
  if (!palette) palette = static_cast<uint32_t*>(vl_alloc_array(256, sizeof(uint32_t)));
  if (!bins) bins = static_cast<uint32_t*>(vl_alloc_array(4096, sizeof(uint32_t)));
  if (!counts) counts = static_cast<uint32_t*>(vl_alloc_array(4096, sizeof(uint32_t)));
  if (!palette || !bins || !counts) return false;
  std::memset(counts, 0, 4096 * sizeof(uint32_t));
  // Entries past the distinct bins must read as bin 0 (opaque black).
  std::memset(bins, 0, 4096 * sizeof(uint32_t));
  const int32_t step = source->bpp / 8;
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* row = source->get_scanline(y);
    if (!row) continue;
    for (int32_t x = 0; x < source->width; ++x, row += step)
      ++counts[(row[2] >> 4) << 8 | (row[1] >> 4) << 4 | (row[0] >> 4)];
  }
  int32_t n = 0;
  // Packs the used bins to the front in place. n never exceeds f, so no count is overwritten
  // before it has been read.
  for (uint32_t f = 0; f < 4096; ++f) {
    if (!counts[f]) continue;
    bins[n] = f;
    counts[n] = counts[f];
    ++n;
  }
  // Packing leaves old counts behind the used part; they are cleared along with their bins.
  for (int32_t i = n; i < 4096; ++i) {
    bins[i] = 0;
    counts[i] = 0;
  }
  bin_count = n;
  vl_sort_color_bins(counts, bins, 0, n - 1);
  for (int32_t i = 0; i < 256; ++i) {
    // Walks from the most frequent bin downwards. With 3 used bins, i = 0, 1, 2 take k = 2, 1, 0,
    // then i = 3 wraps to k = 255 and i = 255 ends at k = 3, so the unused palette entries become
    // opaque black.
    int32_t k = n - 1 - i;
    if (k < 0) k += 256;
    palette[i] = bin_color(bins[k]);
    // From here on counts[k] is no longer a frequency but the palette index of bin k. Bins below n
    // - 256 are not covered and are left to the caller.
    counts[k] = static_cast<uint32_t>(i);
  }
  return true;
}

// The palette receives 256 entries and is written only on success, after the pixels. Its colours
// come from the whole source, so a small rectangle may use few of them.
bool vl_convert_rgb_to_8bpp_pal(uint8_t* dest, int32_t dest_pitch, int32_t width, int32_t height,
                                const vl_dib_source* source, int32_t source_left, int32_t source_top,
                                uint32_t* palette) {
  if (!dest || !source || !palette || (source->bpp != 24 && source->bpp != 32)) return false;
  if (source_left < 0 || source_top < 0 || width <= 0 || height <= 0 ||
      static_cast<int64_t>(source_left) + width > source->width ||
      static_cast<int64_t>(source_top) + height > source->height)
    return false;
  vl_palette_builder builder;
  if (!builder.build(source)) return false;
  const int32_t n = builder.bin_count;
  // Only the bins that did not make it into the palette need a nearest match; with 256 or fewer
  // used bins the loop does not run.
  for (int32_t k = 0; k < n - 256; ++k) {
    const uint32_t color = bin_color(builder.bins[k]);
    const int32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    // Starts above any possible distance, which is at most 3 * 240 * 240 = 172800. The strict
    // comparison keeps the lowest index on a tie, which is the more frequent colour.
    int32_t best = 1000000, index = 0;
    for (int32_t i = 0; i < 256; ++i) {
      const uint32_t p = builder.palette[i];
      const int32_t dr = r - static_cast<int32_t>((p >> 16) & 0xFF);
      const int32_t dg = g - static_cast<int32_t>((p >> 8) & 0xFF);
      const int32_t db = b - static_cast<int32_t>(p & 0xFF);
      const int32_t dist = dr * dr + dg * dg + db * db;
      if (dist < best) {
        best = dist;
        index = i;
      }
    }
    builder.counts[k] = static_cast<uint32_t>(index);
  }
  // Direct bin -> index table: one look-up per pixel.
  uint8_t table[4096] = {};
  // Covers both groups: the 256 most frequent bins, numbered by build, and the rest, numbered by
  // the loop above.
  for (int32_t k = 0; k < n; ++k) table[builder.bins[k]] = static_cast<uint8_t>(builder.counts[k]);
  const int32_t step = source->bpp / 8;
  for (int32_t i = 0; i < height; ++i) {
    uint8_t* d = dest + static_cast<ptrdiff_t>(i) * dest_pitch;
    const uint8_t* s = source->get_scanline(source_top + i);
    if (!s) {
      std::memset(d, 0, static_cast<size_t>(width));
      continue;
    }
    const uint8_t* p = s + static_cast<ptrdiff_t>(source_left) * step;
    for (int32_t x = 0; x < width; ++x, p += step) d[x] = table[(p[2] >> 4) << 8 | (p[1] >> 4) << 4 | (p[0] >> 4)];
  }
  std::memcpy(palette, builder.palette, 256 * sizeof(uint32_t));
  return true;
}

// Returns false for any combination it cannot convert. palette_out is needed only when the result
// gets its own palette; for an 8-bit source without one it is left unset, as the indices are plain
// gray values.
bool vl_convert_buffer(int32_t dest_format, uint8_t* dest, int32_t dest_pitch, int32_t width, int32_t height,
                       const vl_dib_source* source, int32_t source_left, int32_t source_top, uint32_t** palette_out,
                       const vl_icc_transform* transform) {
  if (!dest || !source || width <= 0 || height <= 0 || dest_pitch <= 0) return false;
  // A rectangle outside the source would read past its rows.
  if (source_left < 0 || source_top < 0 || static_cast<int64_t>(source_left) + width > source->width ||
      static_cast<int64_t>(source_top) + height > source->height)
    return false;
  const int32_t sbpp = source->bpp;
  if (sbpp != 1 && sbpp != 8 && sbpp != 24 && sbpp != 32) return false;
  // The transform is resolved once here, so the routines only test c.transform for null.
  conversion c{dest_format, dest,       dest_pitch, width, height, source, source_left, source_top,
               vl_effective_transform(transform)};
  const bool with_palette = source->palette != nullptr;
  const bool cmyk = source->is_cmyk();
  auto to_gray = [&]() -> bool {
    if (sbpp == 1) return with_palette ? convert_1bpp_pal_to_gray(c) : convert_1bpp_to_gray(c);
    if (sbpp == 8) return with_palette ? convert_8bpp_pal_to_gray(c) : copy_8bpp_rows(c);
    return convert_rgb_to_gray(c);
  };
  switch (dest_format) {
    case VL_DIB_8BPP_MASK:
      return to_gray();
    case VL_DIB_8BPP_RGB:
    case VL_DIB_8BPP_RGBA: {
      if (sbpp == 8 && !with_palette) return to_gray();
      if (sbpp <= 8) {
        if (!with_palette) return false;
        uint32_t* out = new_palette(palette_out);
        return out && convert_to_8bpp_pal(c, out);
      }
      uint32_t* out = new_palette(palette_out);
      if (!out) return false;
      if (!cmyk) {
        // Pixels are reduced in the source's own colours and the transform is then applied to the
        // 256 palette entries only, which spares translating each pixel.
        if (!vl_convert_rgb_to_8bpp_pal(dest, dest_pitch, width, height, source, source_left, source_top, out))
          return false;
        if (c.transform) {
          for (int32_t i = 0; i < 256; ++i) {
            uint8_t bgr[3];
            store_bgr(bgr, out[i]);
            c.translate(bgr, bgr, 1);
            out[i] = argb_from_bgr(bgr);
          }
        }
        return true;
      }
      // The palette builder reads bytes as B, G, R, so CMYK pixels must become RGB first. Only the
      // wanted rectangle is cloned, hence the origin 0, 0 in the final call. The transform is used
      // up in convert_format and must not be applied to the palette again.
      const vl_rect rect(source_left, source_top, source_left + width, source_top + height);
      vl_dib_holder rgb(source->clone(&rect));
      if (!rgb || !rgb->convert_format(VL_DIB_RGB, transform)) return false;
      return vl_convert_rgb_to_8bpp_pal(dest, dest_pitch, width, height, rgb.get(), 0, 0, out);
    }
    case VL_DIB_8BPP_CMYK:
    case VL_DIB_8BPP_CMYKA: {
      if (sbpp == 8 && !with_palette) return to_gray();
      if (sbpp <= 8) {
        if (!with_palette) return false;
        uint32_t* out = new_palette(palette_out);
        return out && convert_to_8bpp_cmyk_pal(c, out);
      }
      // Only RGB pixels with a transform can take this route: they are reduced as RGB, and the
      // palette alone is then converted to CMYK.
      if (cmyk || !c.transform) return false;
      uint32_t* out = new_palette(palette_out);
      if (!out) return false;
      // A local RGB palette is needed because out must end up holding CMYK words, not the
      // builder's colours.
      uint32_t rgb_palette[256];
      if (!vl_convert_rgb_to_8bpp_pal(dest, dest_pitch, width, height, source, source_left, source_top,
                                      rgb_palette))
        return false;
      for (int32_t i = 0; i < 256; ++i) {
        uint8_t bgr[3], res[4];
        store_bgr(bgr, rgb_palette[i]);
        c.translate(bgr, res, 1);
        out[i] = load_cmyk(res);
      }
      return true;
    }
    case VL_DIB_RGB:
    case VL_DIB_RGBA:
    case VL_DIB_RGB32:
    case VL_DIB_ARGB:
      if (sbpp == 1) return with_palette ? convert_1bpp_pal_to_rgb(c) : convert_1bpp_to_rgb(c);
      if (sbpp == 8) return with_palette ? convert_8bpp_pal_to_rgb(c) : convert_8bpp_gray_to_rgb(c);
      return convert_true_color_to_rgb(c);
    case VL_DIB_CMYK:
    case VL_DIB_CMYKA:
      return convert_to_cmyk(c);
    default:
      return false;
  }
}
