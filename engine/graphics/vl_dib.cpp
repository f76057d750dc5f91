/*
 * Stores bitmaps as rows of pitch bytes and translates between colour words and the byte layout of
 * each format. create fixes the geometry and obtains the storage, and the pixel methods then rely
 * on the limits it checked; without a buffer they do nothing or return 0 or null. Depths of 1 and
 * 8 bits go through the palette when one is set and otherwise through a default mapping, which the
 * palette methods build, read and search backwards. Buffer, palette and alpha mask are separate
 * blocks, so copying and taking over handle them one by one.
 */
#include "engine/graphics/vl_dib.h"

#include <algorithm>
#include <cstring>

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_memory.h"

namespace {

size_t buffer_size(const vl_dib& dib) { return static_cast<size_t>(dib.pitch) * static_cast<size_t>(dib.height); }

// Writes the low byte first whatever the host byte order, and needs no alignment of p.
void store_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

vl_dib_source::~vl_dib_source() {
  vl_free(palette);
  palette = nullptr;
  vl_delete(alpha_mask);
  alpha_mask = nullptr;
}

void vl_dib_source::build_palette() {
  if (palette) return;
  const bool cmyk = is_cmyk();
  if (bpp == 1) {
    palette = static_cast<uint32_t*>(vl_alloc_array(2, sizeof(uint32_t)));
    if (!palette) return;
    palette[0] = cmyk ? 0xFFu : 0xFF000000u;
    palette[1] = cmyk ? 0u : 0xFFFFFFFFu;
  } else if (bpp == 8) {
    palette = static_cast<uint32_t*>(vl_alloc_array(256, sizeof(uint32_t)));
    if (!palette) return;
    // Multiplying by 0x010101 repeats the level in R, G and B: index 0x80 gives 0xFF808080. A CMYK
    // word has K in its low byte, so there index 0 is full black ink, 255.
    for (uint32_t i = 0; i < 256; ++i) palette[i] = cmyk ? 255 - i : 0xFF000000u | i * 0x010101u;
  }
}

uint32_t vl_dib_source::get_palette_entry(int32_t index) const {
  if (palette) {
    if (bpp != 1 && bpp != 8) return 0;
    if (index < 0 || index >= (1 << bpp)) return 0;
    return palette[index];
  }
  // Without a palette the index is not range-checked: at 8 bits only its low byte counts, so 256
  // reads like 0, and at 1 bit any non-zero index reads as 1.
  if (bpp != 1 && bpp != 8) return 0;
  return get_palette_entry_default(index);
}

int32_t vl_dib_source::find_palette_index(uint32_t color) const {
  if (palette) {
    if (bpp != 1 && bpp != 8) return -1;
    const int32_t count = 1 << bpp;
    for (int32_t i = 0; i < count; ++i)
      if (palette[i] == color) return i;
    return -1;
  }
  // Only the low byte decides here, blue or K: 0xFF102030 gives index 48 at 8 bits, whatever its
  // red and green are. At 1 bit, only a low byte of exactly 255 selects white, or black for CMYK.
  const int32_t b = static_cast<int32_t>(color & 0xFF);
  if (is_cmyk()) {
    if (bpp == 1) return b == 255 ? 0 : 1;
    return 255 - b;
  }
  if (bpp == 1) return b == 255 ? 1 : 0;
  return b;
}

bool vl_dib_source::copy_palette(const uint32_t* source, int32_t source_count) {
  if (!source) {
    vl_free(palette);
    palette = nullptr;
    return true;
  }
  // True colour has no palette to fill, so this counts as success with nothing copied.
  if (bpp != 1 && bpp != 8) return true;
  const int32_t count = 1 << bpp;
  if (!palette) {
    palette = static_cast<uint32_t*>(vl_alloc_array(static_cast<size_t>(count), sizeof(uint32_t)));
    if (!palette) return false;
    // Entries the source does not have read as the default mapping.
    for (int32_t i = 0; i < count; ++i) palette[i] = get_palette_entry_default(i);
  }
  // A palette that already existed keeps its old entries from n upwards; a short source replaces
  // just the front.
  const int32_t n = source_count < count ? source_count : count;
  if (n > 0) std::memcpy(palette, source, static_cast<size_t>(n) * sizeof(uint32_t));
  return true;
}

uint32_t vl_dib_source::get_palette_entry_default(int32_t index) const {
  const bool cmyk = is_cmyk();
  if (bpp == 1) {
    if (cmyk) return index ? 0u : 0xFFu;
    return index ? 0xFFFFFFFFu : 0xFF000000u;
  }
  const uint32_t i = static_cast<uint32_t>(index) & 0xFF;
  return cmyk ? 255 - i : 0xFF000000u | i * 0x010101u;
}

bool vl_dib_source::build_alpha_mask() {
  if (alpha_mask) return true;
  auto* mask = vl_new<vl_dib>();
  if (!mask) return false;
  // The mask format has no alpha bit, so this create does not ask for a further mask and the
  // recursion ends here.
  if (!mask->create(width, height, VL_DIB_8BPP_MASK)) {
    vl_delete(mask);
    return false;
  }
  std::memset(mask->buffer, 0xFF, static_cast<size_t>(mask->pitch) * static_cast<size_t>(mask->height));
  alpha_mask = mask;
  return true;
}

vl_dib::~vl_dib() {
  if (!external) vl_free(buffer);
  buffer = nullptr;
}

// The line number is not checked against the height; the caller must keep it within 0..height - 1.
uint8_t* vl_dib::get_scanline(int32_t line) const {
  if (!buffer) return nullptr;
  return buffer + static_cast<ptrdiff_t>(line) * pitch;
}

bool vl_dib::create(int32_t new_width, int32_t new_height, int32_t format, uint8_t* external_buffer,
                    int32_t new_pitch) {
  // Splits the format code: 0x218 gives bpp 0x18 = 24 and kind 2, a separate alpha mask.
  bpp = format & 0xFF;
  kind = (format >> 8) & 0xFF;
  buffer = nullptr;
  if (new_width <= 0 || new_height <= 0) return false;
  // Keeps width * bpp at or below 0x7FFFFFE0, so that adding 31 for the rounding below still fits
  // in 31 bits.
  if (0x7FFFFFE0u / static_cast<uint32_t>(new_width) < static_cast<uint32_t>(bpp)) return false;
  width = new_width;
  height = new_height;
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, 16 bytes.
  const int32_t computed =
      static_cast<int32_t>((static_cast<uint32_t>(new_width) * static_cast<uint32_t>(bpp) + 31) / 32 * 4);
  if (new_pitch == 0) new_pitch = computed;
  // A short row would make every row overlap the next.
  if (new_pitch < computed || new_pitch <= 0) return false;
  pitch = new_pitch;
  // Limits pitch * height to 0x40000000 bytes. Dividing avoids forming a product that could
  // overflow.
  if (0x40000000 / pitch < height) return false;
  if (external_buffer) {
    buffer = external_buffer;
    external = 1;
  } else {
    buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(pitch) * static_cast<size_t>(height) + 4));
    if (!buffer) return false;
    external = 0;
  }
  // ARGB carries alpha in its pixels; the other alpha formats need the separate mask. If that
  // fails, the buffer stays attached and the destructor frees it when it is not external.
  if ((kind & VL_DIB_KIND_ALPHA) && format != VL_DIB_ARGB && !build_alpha_mask()) return false;
  return true;
}

// The ownership flag travels with the buffer, so an external buffer remains the caller's. Own
// storage is freed before the fields are read, so other must be a different bitmap.
void vl_dib::take_over(vl_dib* other) {
  if (!external) vl_free(buffer);
  vl_free(palette);
  vl_delete(alpha_mask);
  buffer = other->buffer;
  palette = other->palette;
  alpha_mask = other->alpha_mask;
  external = other->external;
  kind = other->kind;
  bpp = other->bpp;
  width = other->width;
  height = other->height;
  pitch = other->pitch;
  other->buffer = nullptr;
  other->palette = nullptr;
  other->alpha_mask = nullptr;
}

bool vl_dib::copy_from(const vl_dib_source* source) {
  if (buffer || !source) return false;
  if (!create(source->width, source->height, source->get_format())) return false;
  if (!copy_palette(source->palette, source->palette_size())) return false;
  // set_alpha_mask also reports false when this format has no separate mask, so its failure counts
  // only if one exists.
  if (!set_alpha_mask(source->alpha_mask) && alpha_mask) return false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source->get_scanline(y);
    uint8_t* out = buffer + static_cast<ptrdiff_t>(y) * pitch;
    // The length is this bitmap's own minimal pitch. A vl_dib source has at least that much per
    // row, because create refuses anything shorter, and extra source padding is left behind.
    if (row)
      std::memcpy(out, row, static_cast<size_t>(pitch));
    else
      std::memset(out, 0, static_cast<size_t>(pitch));
  }
  return true;
}

// Changes pixel bytes only; a separate alpha mask keeps its values.
void vl_dib::clear(uint32_t color) {
  if (!buffer) return;
  const size_t size = buffer_size(*this);
  const int32_t format = get_format();
  auto replicate_row0 = [this](size_t row_bytes) {
    for (int32_t y = 1; y < height; ++y) std::memcpy(buffer + static_cast<size_t>(y) * pitch, buffer, row_bytes);
  };
  switch (format) {
    case VL_DIB_1BPP_RGB:
    case VL_DIB_1BPP_CMYK:
      // A colour missing from the palette gives -1, which is not 0 and so sets all the bits.
      std::memset(buffer, find_palette_index(color) != 0 ? 0xFF : 0x00, size);
      break;
    case VL_DIB_8BPP_RGB:
    case VL_DIB_8BPP_RGBA:
    case VL_DIB_8BPP_CMYK:
    case VL_DIB_8BPP_CMYKA:
      // A colour missing from the palette (-1) writes 0xFF.
      std::memset(buffer, find_palette_index(color) & 0xFF, size);
      break;
    // Masks take their value from the top byte of the colour: 0x40000000 fills an 8-bit mask with
    // 64 and sets all bits of a 1-bit one.
    case VL_DIB_1BPP_MASK:
      std::memset(buffer, (color >> 24) ? 0xFF : 0x00, size);
      break;
    case VL_DIB_8BPP_MASK:
      std::memset(buffer, static_cast<int>(color >> 24), size);
      break;
    case VL_DIB_RGB:
    case VL_DIB_RGBA: {
      const uint8_t r = static_cast<uint8_t>(color >> 16), g = static_cast<uint8_t>(color >> 8),
                    b = static_cast<uint8_t>(color);
      // Equal channels make all bytes alike, so one memset can replace the pixel loop.
      if (r == g && g == b) {
        std::memset(buffer, r, size);
        break;
      }
      for (int32_t x = 0; x < width; ++x) {
        buffer[x * 3] = b;
        buffer[x * 3 + 1] = g;
        buffer[x * 3 + 2] = r;
      }
      replicate_row0(static_cast<size_t>(pitch));
      break;
    }
    case VL_DIB_RGB32:
    case VL_DIB_ARGB:
    case VL_DIB_CMYK:
    case VL_DIB_CMYKA: {
      uint32_t word = color;
      // The CMYK word has C on top; swapping puts it in the lowest byte, so 0x11223344 is stored
      // as 11 22 33 44.
      if (is_cmyk()) word = __builtin_bswap32(color);  // memory order C, M, Y, K
      const uint8_t b0 = static_cast<uint8_t>(word), b1 = static_cast<uint8_t>(word >> 8),
                    b2 = static_cast<uint8_t>(word >> 16), b3 = static_cast<uint8_t>(word >> 24);
      if (b0 == b1 && b1 == b2 && b2 == b3) {
        std::memset(buffer, b0, size);
        break;
      }
      uint32_t native;
      uint8_t bytes[4] = {b0, b1, b2, b3};
      // Copying the bytes into a word keeps their memory order on any host when the word is
      // written out.
      std::memcpy(&native, bytes, 4);
      // Whole words written in place: a row copy would read as much as it writes.
      if (pitch == width * 4) {
        std::fill_n(reinterpret_cast<uint32_t*>(buffer), static_cast<size_t>(width) * static_cast<size_t>(height), native);
      } else {
        // With a wider pitch each row is filled separately, leaving the padding bytes alone.
        for (int32_t y = 0; y < height; ++y)
          std::fill_n(reinterpret_cast<uint32_t*>(buffer + static_cast<size_t>(y) * pitch), static_cast<size_t>(width), native);
      }
      break;
    }
    default:
      break;
  }
}

uint32_t vl_dib::get_pixel(int32_t x, int32_t y) const {
  // Unlike a raw read, positions outside the bitmap give 0.
  if (!buffer || x < 0 || y < 0 || x >= width || y >= height) return 0;
  // At 1 bit this finds the byte holding the pixel: x = 10 lies in byte 1, and the mask below is
  // 0x80 >> 2 = 0x20.
  const uint8_t* p = buffer + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bpp / 8;
  const bool bit = bpp == 1 && (*p & (0x80 >> (x % 8))) != 0;
  switch (get_format()) {
    case VL_DIB_1BPP_RGB:
      return palette ? palette[bit ? 1 : 0] : (bit ? 0xFFFFFFFFu : 0xFF000000u);
    case VL_DIB_1BPP_CMYK:
      return palette ? palette[bit ? 1 : 0] : (bit ? 0u : 0xFFu);
    case VL_DIB_8BPP_RGB:
    case VL_DIB_8BPP_RGBA:
      return palette ? palette[*p] : 0xFF000000u | *p * 0x010101u;
    case VL_DIB_8BPP_CMYK:
    case VL_DIB_8BPP_CMYKA:
      return palette ? palette[*p] : 255u - *p;
    // Alpha is reported as 255 even for RGBA, whose separate mask is not consulted.
    case VL_DIB_RGB:
    case VL_DIB_RGB32:
    case VL_DIB_RGBA:
      // Three bytes only: an external buffer has no spare bytes after the last pixel.
      return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    case VL_DIB_ARGB:
      return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
             static_cast<uint32_t>(p[1]) << 8 | p[0];
    case VL_DIB_CMYK:
    case VL_DIB_CMYKA:
      return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
             static_cast<uint32_t>(p[2]) << 8 | p[3];
    case VL_DIB_1BPP_MASK:
      return bit ? 0xFF000000u : 0u;
    case VL_DIB_8BPP_MASK:
      return static_cast<uint32_t>(*p) << 24;
    default:
      return 0;
  }
}

void vl_dib::set_pixel(int32_t x, int32_t y, uint32_t color) {
  if (!buffer || x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = buffer + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bpp / 8;
  const uint8_t bit_mask = static_cast<uint8_t>(0x80 >> (x % 8));
  auto put_bit = [&](bool on) { *p = on ? static_cast<uint8_t>(*p | bit_mask) : static_cast<uint8_t>(*p & ~bit_mask); };
  // A colour missing from the palette writes index 0.
  auto palette_index = [&]() { return static_cast<uint8_t>(std::max(find_palette_index(color), 0)); };
  switch (get_format()) {
    case VL_DIB_1BPP_RGB:
      // Only an exact match with entry 1 sets the bit; any other colour clears it, even one found
      // in neither entry.
      put_bit(color == (palette ? palette[1] : 0xFFFFFFFFu));
      break;
    case VL_DIB_1BPP_CMYK:
      put_bit(color == (palette ? palette[1] : 0u));
      break;
    case VL_DIB_1BPP_MASK:
      put_bit(color >= 0x01000000u);
      break;
    case VL_DIB_8BPP_MASK:
      *p = static_cast<uint8_t>(color >> 24);
      break;
    // Without a palette the weighted gray level is stored: pure red gives 255 * 30 / 100 = 76. The
    // alpha of the colour is ignored.
    case VL_DIB_8BPP_RGB:
    case VL_DIB_8BPP_RGBA:
      *p = palette ? palette_index()
                   : static_cast<uint8_t>(vl_gray_of((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
      break;
    case VL_DIB_8BPP_CMYK:
    case VL_DIB_8BPP_CMYKA: {  // 0x608 is written like 0x408
      if (palette) {
        *p = palette_index();
        break;
      }
      // With no palette the byte is a gray level, not an ink amount, which agrees with get_pixel
      // reading K back as 255 minus the byte.
      uint8_t r, g, b;
      vl_cmyk_to_rgb(static_cast<uint8_t>(color >> 24), static_cast<uint8_t>(color >> 16),
                     static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color), r, g, b);
      *p = static_cast<uint8_t>(vl_gray_of(r, g, b));
      break;
    }
    case VL_DIB_RGB:
    case VL_DIB_RGB32: {
      // Truncating blend over the old byte: 200 at alpha 128 over 100 gives (25600 + 12700) / 255
      // = 150. Alpha 0 leaves the pixel unchanged and 255 replaces it.
      const uint32_t a = color >> 24;
      for (int i = 0; i < 3; ++i) {
        const uint32_t c = (color >> (8 * i)) & 0xFF;
        p[i] = static_cast<uint8_t>((c * a + p[i] * (255 - a)) / 255);
      }
      break;
    }
    // Here the colour replaces the pixel without blending, and its alpha is dropped: neither the
    // pixel nor the separate mask records it.
    case VL_DIB_RGBA:
      p[0] = static_cast<uint8_t>(color);
      p[1] = static_cast<uint8_t>(color >> 8);
      p[2] = static_cast<uint8_t>(color >> 16);
      break;
    case VL_DIB_ARGB:
      store_le32(p, color);
      break;
    case VL_DIB_CMYK:
    case VL_DIB_CMYKA:
      store_le32(p, __builtin_bswap32(color));
      break;
    default:
      break;
  }
}

// The depth argument is ignored; the output layout follows this bitmap's own depth and palette, so
// dest must have room for clip_width pixels of that layout.
void vl_dib::downsample_scanline(int32_t line, uint8_t* dest, int32_t, int32_t dest_width, bool flip_x,
                                 int32_t clip_left, int32_t clip_width) const {
  if (!buffer || !dest || dest_width <= 0 || line < 0 || line >= height) return;
  const uint8_t* row = buffer + static_cast<ptrdiff_t>(line) * pitch;
  const int32_t bytes = bpp / 8;
  for (int32_t i = 0; i < clip_width; ++i) {
    // 64-bit: (clip_left + i) * width overflows 32 bits for large bitmaps.
    int64_t sx = (static_cast<int64_t>(clip_left) + i) * width / dest_width;
    // Mirrors the source position, not the output index: 10 pixels shrunk to 4 read columns 0, 2,
    // 5, 7, and flipped 9, 7, 4, 2.
    if (flip_x) sx = width - sx - 1;
    // Clip positions outside 0..dest_width - 1 repeat the edge pixel instead of reading beyond the
    // row.
    if (sx < 0) sx = 0;
    if (sx >= width) sx = width - 1;
    if (bpp == 1) {
      dest[i] = (row[sx / 8] & (0x80 >> (sx % 8))) ? 0xFF : 0x00;
    } else if (bpp == 8 && palette) {
      const uint32_t c = palette[row[sx]];
      if (is_cmyk()) {
        store_le32(dest + 4 * i, __builtin_bswap32(c));
      } else {
        dest[3 * i] = static_cast<uint8_t>(c);
        dest[3 * i + 1] = static_cast<uint8_t>(c >> 8);
        dest[3 * i + 2] = static_cast<uint8_t>(c >> 16);
      }
    } else if (bpp == 8) {
      // Without a palette the stored byte passes through unchanged, for CMYK kinds too.
      dest[i] = row[sx];
    } else {
      std::memcpy(dest + static_cast<ptrdiff_t>(i) * bytes, row + sx * bytes, static_cast<size_t>(bytes));
    }
  }
}
