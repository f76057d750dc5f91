// Alpha masks, single channels and two-tone recolouring of bitmaps.
#include "engine/graphics/vl_dib.h"

#include <cstring>

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_memory.h"

namespace {

// The byte a channel id addresses within a 24/32-bit pixel; -1 for bad ids.
int32_t channel_byte(int32_t channel) {
  // Ids start at 1, so slot 0 is filler. Ids 1 to 3 map to bytes 2, 1, 0 because RGB pixels lie in
  // memory as B, G, R; ids 4 to 7 map to bytes 0 to 3 of a C, M, Y, K pixel, and id 8 is the alpha
  // at byte 3.
  static const int32_t bytes[] = {-1, 2, 1, 0, 0, 1, 2, 3, 3};
  return channel >= 1 && channel <= 8 ? bytes[channel] : -1;
}

// Fills whole rows including their padding, and does nothing for a null mask or one without a
// buffer.
void fill_mask(vl_dib* mask, uint8_t value) {
  if (mask && mask->buffer)
    std::memset(mask->buffer, value, static_cast<size_t>(mask->pitch) * static_cast<size_t>(mask->height));
}

// Multiplies every byte of an 8-bit bitmap (w x h) by the matching byte of
// an 8-bit mask, or zeroes it where a 1-bit mask is clear.
void multiply_bytes(vl_dib& target, int32_t step, int32_t offset, const vl_dib_source& mask) {
  // The step and offset select the byte to scale: 1 and 0 for a plain mask, 4 and 3 for the alpha
  // inside ARGB pixels. Both bitmaps are walked with the target's coordinates, so the mask must be
  // at least as large; the caller stretches it beforehand.
  for (int32_t y = 0; y < target.height; ++y) {
    uint8_t* row = target.get_scanline(y);
    const uint8_t* m = mask.get_scanline(y);
    for (int32_t x = 0; x < target.width; ++x) {
      uint8_t& b = row[x * step + offset];
      // A mask row that cannot be fetched counts as fully transparent.
      if (!m) {
        b = 0;
      } else if (mask.bpp == 1) {
        // Bits run from the high end of a byte: x = 10 tests 0x20 in byte 1.
        if (!(m[x / 8] & (0x80 >> (x % 8)))) b = 0;
      } else {
        // Division truncates: 128 * 200 / 255 gives 100, while a mask value of 255 leaves the byte
        // unchanged.
        b = static_cast<uint8_t>(m[x] * b / 255);
      }
    }
  }
}

// Darkness 255 yields fore and 0 yields back. The arithmetic is signed because fore may be below
// back: fore 0, back 255 and darkness 100 give 155.
int32_t recolor_channel(int32_t fore, int32_t back, int32_t darkness) {
  return back + (fore - back) * darkness / 255;
}

}  // namespace

// Copies byte 3 of the pixels into a new 8-bit mask that the caller owns. Formats other than ARGB
// give null, including those whose alpha lives in a separate alpha_mask.
vl_dib* vl_dib_source::get_alpha_mask() const {
  if (get_format() != VL_DIB_ARGB) return nullptr;
  vl_dib_holder mask(vl_new<vl_dib>());
  if (!mask || !mask->create(width, height, VL_DIB_8BPP_MASK)) return nullptr;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = get_scanline(y);
    uint8_t* out = mask->get_scanline(y);
    if (!row) {
      std::memset(out, 0, static_cast<size_t>(mask->pitch));
      continue;
    }
    for (int32_t x = 0; x < width; ++x) out[x] = row[x * 4 + 3];
  }
  return mask.release();
}

// Works on the separate alpha plane, so ARGB, which keeps alpha inside its pixels, is refused. The
// plane is built on first need, and its contents are then replaced by the mask.
bool vl_dib_source::set_alpha_mask(const vl_dib_source* mask, const vl_rect* clip) {
  if (!has_alpha() || get_format() == VL_DIB_ARGB) return false;
  if (!alpha_mask && !build_alpha_mask()) return false;
  // No mask means fully opaque; the clip is not looked at in this case.
  if (!mask) {
    fill_mask(alpha_mask, 0xFF);
    return true;
  }
  // The rectangle is in mask coordinates and must match this bitmap's size exactly, as nothing is
  // scaled here. A clip from x = 10 to 90 on a 100-pixel-wide mask fits a bitmap 80 wide.
  vl_rect rect(0, 0, mask->width, mask->height);
  if (clip) rect.intersect(*clip);
  if (rect.is_empty() || rect.width() != width || rect.height() != height) return false;
  // Byte copying needs one byte per pixel: other depths are made 0x108 first.
  vl_dib_holder expanded;
  if (mask->bpp != 8) {
    expanded.reset(mask->clone_convert(VL_DIB_8BPP_MASK));
    if (!expanded) return false;
    mask = expanded.get();
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = alpha_mask->get_scanline(y);
    const uint8_t* m = mask->get_scanline(rect.top + y);
    // The rectangle's width, not a whole mask pitch: that would read past the row.
    if (m)
      std::memcpy(out, m + rect.left, static_cast<size_t>(width));
    else
      std::memset(out, 0, static_cast<size_t>(width));
  }
  return true;
}

// Copies the source's alpha, or its mask values, into one channel of this bitmap. The bitmap is
// first converted to a format that has the channel, and the source is brought to the same size, so
// that one byte loop serves the different layouts.
bool vl_dib::load_channel(int32_t channel, const vl_dib_source* source) {
  if (!buffer || !source) return false;
  if (!source->has_alpha() && !source->is_mask()) return false;
  const int32_t byte = channel_byte(channel);
  if (byte < 0) return false;
  if (channel != 8) {
    if (is_mask()) return false;
    // CMYK channels have no byte in an RGB pixel.
    if (channel >= 4 && channel <= 7 && !is_cmyk()) return false;
  }
  vl_dib_holder expanded;
  // The copy loop addresses whole bytes; a 1-bit source would give a step of 0.
  if (source->bpp == 1) {
    expanded.reset(source->clone_convert(VL_DIB_8BPP_MASK));
    if (!expanded) return false;
    source = expanded.get();
  }
  int32_t source_offset = source->get_format() == VL_DIB_ARGB ? 3 : 0;
  int32_t dest_offset = byte;
  // The offset of 3 set here holds for alpha inside the pixel. It is replaced by 0 further down if
  // the conversion leaves a separate alpha plane.
  if (channel == 8) {
    if (is_mask()) {
      if (!convert_format(VL_DIB_8BPP_MASK)) return false;
      dest_offset = 0;
    } else {
      if (!convert_format(is_cmyk() ? VL_DIB_CMYKA : VL_DIB_ARGB)) return false;
      dest_offset = 3;
    }
  } else if (bpp < 24) {
    // Below 24 bits the colour channels have no bytes of their own, so the pixels are widened
    // while keeping the colour kind and the presence of alpha.
    const int32_t target = is_cmyk() ? (has_alpha() ? VL_DIB_CMYKA : VL_DIB_CMYK)
                                     : (has_alpha() ? VL_DIB_ARGB : VL_DIB_RGB);
    if (!convert_format(target)) return false;
  }
  const vl_dib_source* data = source;
  // A separate plane takes the place of the pixels as the source, so its size, not the pixels', is
  // compared below.
  if (source->alpha_mask) {
    data = source->alpha_mask;
    source_offset = 0;
  }
  vl_dib_holder stretched;
  if (data->width != width || data->height != height) {
    stretched.reset(data->stretch_to(width, height, 0, nullptr));
    if (!stretched) return false;
    data = stretched.get();
  }
  vl_dib* target = this;
  if (channel == 8 && alpha_mask) {
    target = alpha_mask;
    dest_offset = 0;
  }
  const int32_t dest_step = target->bpp / 8;
  const int32_t source_step = data->bpp / 8;
  // Guards the byte addressing: ARGB with step 4 and offset 3 passes, a 3-byte pixel with offset 3
  // does not.
  if (dest_step < 1 || source_step < 1 || dest_offset >= dest_step || source_offset >= source_step) return false;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = target->get_scanline(y);
    const uint8_t* in = data->get_scanline(y);
    for (int32_t x = 0; x < width; ++x) out[x * dest_step + dest_offset] = in ? in[x * source_step + source_offset] : 0;
  }
  return true;
}

// Converting first guarantees a place to store alpha. The branches then follow where it lies: the
// mask bytes themselves, a separate plane, or byte 3 of the pixel.
bool vl_dib::set_alpha_opaque() {
  if (!buffer) return false;
  if (!convert_format(is_mask() ? VL_DIB_8BPP_MASK : (is_cmyk() ? VL_DIB_CMYKA : VL_DIB_ARGB))) return false;
  if (bpp == 8) {
    std::memset(buffer, 0xFF, static_cast<size_t>(pitch) * static_cast<size_t>(height));
  } else if (alpha_mask) {
    fill_mask(alpha_mask, 0xFF);
  } else {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = get_scanline(y);
      for (int32_t x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
    }
  }
  return true;
}

bool vl_dib::multiply_alpha(int32_t value) {
  if (!buffer) return false;
  // Clamping keeps v * b / 255 within a byte; a negative value acts as 0 and clears the alpha.
  const uint32_t v = static_cast<uint32_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
  auto multiply = [v](vl_dib& target, int32_t step, int32_t offset) {
    for (int32_t y = 0; y < target.height; ++y) {
      uint8_t* row = target.get_scanline(y);
      for (int32_t x = 0; x < target.width; ++x) {
        uint8_t& b = row[x * step + offset];
        b = static_cast<uint8_t>(v * b / 255);
      }
    }
  };
  int32_t format = get_format();
  if (format == VL_DIB_1BPP_MASK) {
    if (!convert_format(VL_DIB_8BPP_MASK)) return false;
    // The local format must follow the conversion, since the next test relies on it.
    format = VL_DIB_8BPP_MASK;
  }
  if (format == VL_DIB_8BPP_MASK) {
    multiply(*this, 1, 0);
    return true;
  }
  if (format == VL_DIB_ARGB) {
    multiply(*this, 4, 3);
    return true;
  }
  if (!has_alpha()) {
    int32_t target = VL_DIB_ARGB;
    if (is_cmyk()) {
      // The conversion knows 1-bit sources only by their palette.
      if (bpp == 1) build_palette();
      // The kind flags sit above the low eight bits of the format, so this adds alpha and keeps
      // the depth. The 1-bit format is the exception and goes to 8 bits.
      target = format | (VL_DIB_KIND_ALPHA << 8);
      if (format == VL_DIB_1BPP_CMYK) target = VL_DIB_8BPP_CMYKA;
    }
    if (!convert_format(target)) return false;
    if (target == VL_DIB_ARGB) {
      multiply(*this, 4, 3);
      return true;
    }
  }
  if (!alpha_mask) return false;
  multiply(*alpha_mask, 1, 0);
  return true;
}

bool vl_dib::multiply_alpha_mask(const vl_dib_source* mask) {
  if (!buffer || !mask || !mask->is_mask()) return false;
  // With no alpha to scale, the mask itself becomes the alpha; load_channel does the conversion
  // and stretching.
  if (!is_mask() && !has_alpha()) return load_channel(8, mask);
  vl_dib_holder stretched;
  if (mask->width != width || mask->height != height) {
    stretched.reset(mask->stretch_to(width, height, 0, nullptr));
    if (!stretched) return false;
    mask = stretched.get();
  }
  if (is_mask()) {
    if (!convert_format(VL_DIB_8BPP_MASK)) return false;
    multiply_bytes(*this, 1, 0, *mask);
    return true;
  }
  if (get_format() == VL_DIB_ARGB) {
    if (mask->bpp == 1) return false;
    multiply_bytes(*this, 4, 3, *mask);
    return true;
  }
  if (!alpha_mask) return false;
  multiply_bytes(*alpha_mask, 1, 0, *mask);
  return true;
}

// Recolours by brightness: dark pixels move towards fore, light ones towards back. Paletted depths
// change their palette and leave the pixels alone.
bool vl_dib::convert_colors(uint32_t fore, uint32_t back) {
  if (!buffer || is_mask()) return false;
  const bool cmyk = is_cmyk();
  // Takes words in palette order, with red in bits 16 to 23, unlike fore and back, which hold red
  // in the low byte.
  auto darkness_of = [cmyk](uint32_t c) -> int32_t {
    if (cmyk) {
      uint8_t r, g, b;
      vl_cmyk_to_rgb(static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                     static_cast<uint8_t>(c), r, g, b);
      return 255 - vl_gray_of(r, g, b);
    }
    return 255 - vl_gray_of((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  };
  // Channel k of the colour words (k = 0 low byte).
  auto mix = [fore, back](int32_t shift, int32_t d) -> uint32_t {
    return static_cast<uint32_t>(
               recolor_channel(static_cast<int32_t>((fore >> shift) & 0xFF), static_cast<int32_t>((back >> shift) & 0xFF), d)) &
           0xFF;
  };
  if (bpp == 1 || bpp == 8) {
    const bool plain = cmyk ? (fore == 0xFF && back == 0) : (fore == 0 && back == 0x00FFFFFF);
    if (plain && !palette) return true;
    build_palette();
    if (!palette) return false;
    const int32_t count = 1 << bpp;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t c = palette[i];
      const int32_t d = darkness_of(c);
      // With fore 0x000000FF and back white, an entry of darkness 255 becomes 0xFFFF0000 and one
      // of darkness 0 becomes 0xFFFFFFFF.
      if (cmyk)
        palette[i] = mix(24, d) << 24 | mix(16, d) << 16 | mix(8, d) << 8 | mix(0, d);
      else  // colour reference words: red in bits 0-7, blue in 16-23
        palette[i] = 0xFF000000u | mix(0, d) << 16 | mix(8, d) << 8 | mix(16, d);
    }
    return true;
  }
  const int32_t step = bpp / 8;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = get_scanline(y);
    for (int32_t x = 0; x < width; ++x, p += step) {
      if (cmyk) {
        const uint32_t c = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                           static_cast<uint32_t>(p[2]) << 8 | p[3];
        const int32_t d = darkness_of(c);
        // A shortcut with the same result as the general mix, which for these two colours gives 0,
        // 0, 0 and d.
        if (fore == 0xFF && back == 0) {
          p[0] = p[1] = p[2] = 0;
          p[3] = static_cast<uint8_t>(d);
        } else {
          p[0] = static_cast<uint8_t>(mix(24, d));
          p[1] = static_cast<uint8_t>(mix(16, d));
          p[2] = static_cast<uint8_t>(mix(8, d));
          p[3] = static_cast<uint8_t>(mix(0, d));
        }
        continue;
      }
      const int32_t gray = vl_gray_of(p[2], p[1], p[0]);
      // Mixing black over white gives 255 - d, which is the gray itself. Byte 3 of a 32-bit pixel
      // stays untouched in both branches.
      if (fore == 0 && back == 0x00FFFFFF) {
        p[0] = p[1] = p[2] = static_cast<uint8_t>(gray);
      } else {
        const int32_t d = 255 - gray;
        p[2] = static_cast<uint8_t>(mix(0, d));
        p[1] = static_cast<uint8_t>(mix(8, d));
        p[0] = static_cast<uint8_t>(mix(16, d));
      }
    }
  }
  return true;
}
