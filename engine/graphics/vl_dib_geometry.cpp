// Copies, in-place format changes, transposition and mirroring of bitmaps.
#include "engine/graphics/vl_dib.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_color_transform.h"
#include "engine/graphics/vl_dib_convert.h"

namespace {

// A positive stored pitch wins. Otherwise the row length is rounded up to whole 32-bit words: 10
// pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4 gives 32 bytes. The product is taken in
// 64 bits so that a wide source cannot overflow it.
int32_t row_bytes_of(const vl_dib_source& source) {
  if (source.pitch > 0) return source.pitch;
  return static_cast<int32_t>((static_cast<int64_t>(source.width) * source.bpp + 31) / 32 * 4);
}

// Passing this list does not promise a conversion: vl_convert_buffer still turns down some of
// these destinations.
bool valid_format(int32_t format) {
  switch (format) {
    case VL_DIB_1BPP_RGB: case VL_DIB_8BPP_RGB: case VL_DIB_RGB: case VL_DIB_RGB32:
    case VL_DIB_1BPP_MASK: case VL_DIB_8BPP_MASK: case VL_DIB_8BPP_RGBA: case VL_DIB_RGBA:
    case VL_DIB_ARGB: case VL_DIB_1BPP_CMYK: case VL_DIB_8BPP_CMYK: case VL_DIB_CMYK:
    case VL_DIB_8BPP_CMYKA: case VL_DIB_CMYKA:
      return true;
    default:
      return false;
  }
}

// The holder deletes the half-made bitmap when a step fails. On success the caller owns the
// result, whose pixels it still has to write.
vl_dib* new_like(int32_t width, int32_t height, int32_t format, const vl_dib_source& palette_from) {
  vl_dib_holder out(vl_new<vl_dib>());
  if (!out || !out->create(width, height, format)) return nullptr;
  if (!out->copy_palette(palette_from.palette, palette_from.palette_size())) return nullptr;
  return out.release();
}

// The leftmost pixel is the highest bit: x = 10 tests mask 0x20 of byte 1.
bool get_bit(const uint8_t* row, int32_t x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; }
void set_bit(uint8_t* row, int32_t x) { row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8))); }
void clear_bit(uint8_t* row, int32_t x) { row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80 >> (x % 8))); }

// dest (x', y') = source (x, y) with x' = y or H - 1 - y, y' = x or W - 1 - x.
void transpose(const vl_dib& source, vl_dib& dest, bool flip_x, bool flip_y) {
  const int32_t w = source.width, h = source.height;
  if (source.bpp == 1) {
    // The bits start as 1 and only the 0 pixels are carried over, so the padding bits at the end
    // of each row stay 1.
    std::memset(dest.buffer, 0xFF, static_cast<size_t>(dest.pitch) * static_cast<size_t>(dest.height));
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = source.get_scanline(y);
      // A source row becomes a destination column. With flip_x and a height of 3, row 0 lands in
      // column 2.
      const int32_t nx = flip_x ? h - 1 - y : y;
      for (int32_t x = 0; x < w; ++x) {
        if (get_bit(row, x)) continue;
        clear_bit(dest.get_scanline(flip_y ? w - 1 - x : x), nx);
      }
    }
    return;
  }
  const int32_t bytes = source.bpp / 8;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = source.get_scanline(y);
    const int32_t nx = flip_x ? h - 1 - y : y;
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(dest.get_scanline(flip_y ? w - 1 - x : x) + static_cast<ptrdiff_t>(nx) * bytes,
                  row + static_cast<ptrdiff_t>(x) * bytes, static_cast<size_t>(bytes));
  }
}

// Both bitmaps must have the same size and depth. With neither flip set this is a plain copy.
void mirror(const vl_dib& source, vl_dib& dest, bool flip_x, bool flip_y) {
  const int32_t w = source.width, h = source.height;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = source.get_scanline(y);
    uint8_t* out = dest.get_scanline(flip_y ? h - 1 - y : y);
    if (!flip_x) {
      // Copies the padding as well, so a source row must hold at least dest.pitch bytes.
      std::memcpy(out, row, static_cast<size_t>(dest.pitch));
    } else if (source.bpp == 1) {
      // set_bit only adds bits, so the row has to start at 0. With a width of 10, pixel 0 moves to
      // pixel 9.
      std::memset(out, 0, static_cast<size_t>(dest.pitch));
      for (int32_t x = 0; x < w; ++x)
        if (get_bit(row, x)) set_bit(out, w - 1 - x);
    } else {
      const int32_t bytes = source.bpp / 8;
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(out + static_cast<ptrdiff_t>(w - 1 - x) * bytes, row + static_cast<ptrdiff_t>(x) * bytes,
                    static_cast<size_t>(bytes));
    }
  }
}

}  // namespace

// The clip is in pixels of this source and is first cut to its bounds; null when nothing is left
// of it. The caller owns the returned bitmap.
vl_dib* vl_dib_source::clone(const vl_rect* clip) const {
  vl_rect rect(0, 0, width, height);
  if (clip) rect.intersect(*clip);
  if (rect.is_empty()) return nullptr;
  vl_dib_holder out(new_like(rect.width(), rect.height(), get_format(), *this));
  if (!out) return nullptr;
  if (out->alpha_mask && alpha_mask && !out->set_alpha_mask(alpha_mask, clip)) return nullptr;
  const int32_t source_bytes = row_bytes_of(*this);
  const int32_t out_pitch = out->pitch;
  for (int32_t y = 0; y < out->height; ++y) {
    uint8_t* d = out->get_scanline(y);
    const uint8_t* s = get_scanline(rect.top + y);
    // A row the source cannot deliver becomes zeros and does not fail the copy.
    if (!s) {
      std::memset(d, 0, static_cast<size_t>(out_pitch));
      continue;
    }
    if (bpp == 1 && rect.left % 8) {
      // Shifted byte by byte; bytes past the source row read as 0 (an
      // exactly sized external buffer ends right after its last row).
      const int32_t shift = rect.left % 8;
      // With rect.left = 11, first is 1 and shift is 3: an output byte takes the low 5 bits of one
      // source byte and the top 3 bits of the next.
      const int32_t first = rect.left / 8;
      auto at = [&](int32_t i) -> uint32_t { return i < source_bytes ? s[i] : 0u; };
      for (int32_t k = 0; k < out_pitch; ++k)
        d[k] = static_cast<uint8_t>((at(first + k) << shift) | (at(first + k + 1) >> (8 - shift)));
      continue;
    }
    // The division is exact for 1-bit rows too, as only a left edge on a byte boundary gets here.
    const int32_t offset = static_cast<int32_t>(static_cast<int64_t>(bpp) * rect.left / 8);
    // The padded output row can be longer than what remains of the source row. At 24 bits with a
    // 32-byte source row and a 12-byte output row, left = 7 gives offset 21 and n = 11, so the
    // last byte is zeroed instead of read.
    int32_t n = source_bytes - offset;
    if (n > out_pitch) n = out_pitch;
    if (n > 0) std::memcpy(d, s + offset, static_cast<size_t>(n));
    if (n < out_pitch) std::memset(d + (n > 0 ? n : 0), 0, static_cast<size_t>(out_pitch - (n > 0 ? n : 0)));
  }
  return out.release();
}

vl_dib* vl_dib_source::clone_convert(int32_t format, const vl_rect* clip, const vl_icc_transform* transform) const {
  const vl_icc_transform* effective = vl_effective_transform(transform);
  // With an effective transform even an unchanged format takes the long way, because the colours
  // themselves change.
  if (format == get_format() && !effective) return clone(clip);
  if (!valid_format(format)) return nullptr;
  // Cutting first lets convert_format work on the copy alone, so only the clipped pixels are
  // converted.
  if (clip) {
    vl_dib_holder copy(clone(clip));
    if (!copy || !copy->convert_format(format, transform)) return nullptr;
    return copy.release();
  }
  vl_dib_holder out(vl_new<vl_dib>());
  if (!out || !out->create(width, height, format)) return nullptr;
  vl_dib_holder extracted;
  const vl_dib_source* source_alpha = nullptr;
  if (has_alpha()) {
    // ARGB keeps its alpha inside the pixels, so a separate mask is made and the holder frees it.
    // In the other formats the mask is borrowed from this source and must not be freed here.
    if (get_format() == VL_DIB_ARGB) {
      extracted.reset(get_alpha_mask());
      source_alpha = extracted.get();
    } else {
      source_alpha = alpha_mask;
    }
    if (!source_alpha) return nullptr;
  }
  const int32_t target_kind = (format >> 8) & 0xFF;
  // vl_convert_buffer leaves the fourth byte alone, so the alpha of the result has to be supplied
  // here.
  if (target_kind & VL_DIB_KIND_ALPHA) {
    if (format != VL_DIB_ARGB) {
      if (!out->set_alpha_mask(source_alpha)) return nullptr;
    } else if (source_alpha) {
      if (!out->load_channel(8, source_alpha)) return nullptr;
    } else if (!out->set_alpha_opaque()) {
      return nullptr;
    }
  }
  uint32_t* palette_out = nullptr;
  const bool ok = vl_convert_buffer(format, out->buffer, out->pitch, width, height, this, 0, 0, &palette_out,
                                    transform);
  // The holder takes the palette before ok is tested, since a failed conversion can hand one over
  // too.
  vl_block_holder<uint32_t> palette_holder(palette_out);
  if (!ok) return nullptr;
  if (palette_out && !out->copy_palette(palette_out, 256)) return nullptr;
  return out.release();
}

// The new pixels, mask and palette are built beside the old ones and swapped in only after the
// conversion has succeeded, so a false return leaves the bitmap as it was.
bool vl_dib::convert_format(int32_t format, const vl_icc_transform* transform) {
  const vl_icc_transform* effective = vl_effective_transform(transform);
  const int32_t current = get_format();
  if (format == current && !effective) return true;
  if (!buffer || !valid_format(format)) return false;
  // Without a palette the bytes can stay as they are and only the kind changes. With one, the
  // indices need a real conversion.
  if (format == VL_DIB_8BPP_MASK && current == VL_DIB_8BPP_RGB && !palette) {
    kind = VL_DIB_KIND_MASK;
    return true;
  }
  // Both formats use four bytes per pixel with the colours in the same places, so only the alpha
  // byte has to be filled in.
  if (format == VL_DIB_ARGB && current == VL_DIB_RGB32 && !effective) {
    kind = VL_DIB_KIND_ALPHA;
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = get_scanline(y);
      for (int32_t x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
    }
    return true;
  }
  const int32_t target_bpp = format & 0xFF;
  const int32_t target_kind = (format >> 8) & 0xFF;
  const int64_t new_pitch64 = (static_cast<int64_t>(target_bpp) * width + 31) / 32 * 4;
  // Refuses an empty width and more than 0x40000000 bytes of pixels. For one row or more this also
  // keeps the pitch within 32 bits.
  if (new_pitch64 <= 0 || new_pitch64 * height > 0x40000000) return false;
  const int32_t new_pitch = static_cast<int32_t>(new_pitch64);
  const size_t size = static_cast<size_t>(new_pitch) * static_cast<size_t>(height);
  vl_block_holder<uint8_t> new_buffer(static_cast<uint8_t*>(vl_alloc(size + 4)));
  if (!new_buffer) return false;
  vl_dib_holder made_mask;
  vl_dib* kept_mask = nullptr;
  if (format == VL_DIB_ARGB) {
    // Gives opaque alpha to sources that have none; the conversion below does not write that byte.
    std::memset(new_buffer.get(), 0xFF, size);
    // The alpha travels into the fourth byte: from the mask, or (kept, not
    // reset to opaque) from the pixels of a 0x220 bitmap.
    const vl_dib* alpha_source = alpha_mask;
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* out = new_buffer.get() + static_cast<ptrdiff_t>(y) * new_pitch;
      if (alpha_source) {
        const uint8_t* m = alpha_source->get_scanline(y);
        for (int32_t x = 0; x < width; ++x) out[x * 4 + 3] = m[x];
      } else if (current == VL_DIB_ARGB) {
        const uint8_t* row = get_scanline(y);
        for (int32_t x = 0; x < width; ++x) out[x * 4 + 3] = row[x * 4 + 3];
      }
    }
  } else if (target_kind & VL_DIB_KIND_ALPHA) {
    // The mask is either extracted from the pixels, kept as it is, or newly made. Only the first
    // and last belong to made_mask, which frees them if the conversion fails.
    if (current == VL_DIB_ARGB) {
      made_mask.reset(get_alpha_mask());
      if (!made_mask) return false;
    } else if (alpha_mask) {
      kept_mask = alpha_mask;
    } else {
      made_mask.reset(vl_new<vl_dib>());
      if (!made_mask || !made_mask->create(width, height, VL_DIB_8BPP_MASK)) return false;
      made_mask->clear(0xFF000000u);
    }
  }
  uint32_t* palette_out = nullptr;
  const bool ok = vl_convert_buffer(format, new_buffer.get(), new_pitch, width, height, this, 0, 0, &palette_out,
                                    transform);
  if (!ok) {
    vl_free(palette_out);
    return false;
  }
  // From here on nothing can fail. A kept mask must survive this delete; for a target without a
  // separate mask both candidates are null and the old mask goes away.
  if (alpha_mask != kept_mask) vl_delete(alpha_mask);
  alpha_mask = kept_mask ? kept_mask : made_mask.release();
  // The old palette and buffer were input to the conversion, so they can be freed only now. An
  // external buffer is not this bitmap's to free, but its replacement is, hence external = 0.
  vl_free(palette);
  palette = palette_out;
  if (!external) vl_free(buffer);
  buffer = new_buffer.release();
  bpp = target_bpp;
  kind = target_kind;
  pitch = new_pitch;
  external = 0;
  return true;
}

// Width and height change places in the result, which the caller owns. A separate alpha mask is
// turned with the same flags so that it stays aligned with the pixels.
vl_dib* vl_dib::swap_xy(bool flip_x, bool flip_y) const {
  if (!buffer || width <= 0 || height <= 0) return nullptr;
  vl_dib_holder out(new_like(height, width, get_format(), *this));
  if (!out) return nullptr;
  transpose(*this, *out, flip_x, flip_y);
  if (alpha_mask && out->alpha_mask && alpha_mask->buffer) transpose(*alpha_mask, *out->alpha_mask, flip_x, flip_y);
  return out.release();
}

vl_dib* vl_dib::flip(bool flip_x, bool flip_y) const {
  if (!buffer || width <= 0 || height <= 0) return nullptr;
  vl_dib_holder out(new_like(width, height, get_format(), *this));
  if (!out) return nullptr;
  mirror(*this, *out, flip_x, flip_y);
  if (alpha_mask && out->alpha_mask && alpha_mask->buffer) mirror(*alpha_mask, *out->alpha_mask, flip_x, flip_y);
  return out.release();
}
