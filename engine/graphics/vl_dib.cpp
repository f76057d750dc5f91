#include "engine/graphics/vl_dib.h"

#include <cstring>

#include "engine/base/vl_memory.h"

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
    for (uint32_t i = 0; i < 256; ++i) palette[i] = cmyk ? 255 - i : 0xFF000000u | i * 0x010101u;
  }
}

uint32_t vl_dib_source::get_palette_entry(int32_t index) const {
  if (palette) {
    if (bpp != 1 && bpp != 8) return 0;
    if (index < 0 || index >= (1 << bpp)) return 0;
    return palette[index];
  }
  const bool cmyk = is_cmyk();
  if (bpp == 1) {
    if (cmyk) return index ? 0u : 0xFFu;
    return index ? 0xFFFFFFFFu : 0xFF000000u;
  }
  if (bpp == 8) {
    const uint32_t i = static_cast<uint32_t>(index) & 0xFF;
    return cmyk ? 255 - i : 0xFF000000u | i * 0x010101u;
  }
  return 0;
}

bool vl_dib_source::build_alpha_mask() {
  if (alpha_mask) return true;
  auto* mask = vl_new<vl_dib>();
  if (!mask) return false;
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

uint8_t* vl_dib::get_scanline(int32_t line) const {
  if (!buffer) return nullptr;
  return buffer + static_cast<ptrdiff_t>(line) * pitch;
}

bool vl_dib::create(int32_t new_width, int32_t new_height, int32_t format, uint8_t* external_buffer,
                    int32_t new_pitch) {
  bpp = format & 0xFF;
  kind = (format >> 8) & 0xFF;
  buffer = nullptr;
  if (new_width <= 0 || new_height <= 0) return false;
  if (0x7FFFFFE0u / static_cast<uint32_t>(new_width) < static_cast<uint32_t>(bpp)) return false;
  width = new_width;
  height = new_height;
  const int32_t computed =
      static_cast<int32_t>((static_cast<uint32_t>(new_width) * static_cast<uint32_t>(bpp) + 31) / 32 * 4);
  if (new_pitch == 0) new_pitch = computed;
  // A short row would make every row overlap the next.
  if (new_pitch < computed || new_pitch <= 0) return false;
  pitch = new_pitch;
  if (0x40000000 / pitch < height) return false;
  if (external_buffer) {
    buffer = external_buffer;
    external = 1;
  } else {
    buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(pitch) * static_cast<size_t>(height) + 4));
    if (!buffer) return false;
    external = 0;
  }
  if ((kind & VL_DIB_KIND_ALPHA) && format != VL_DIB_ARGB && !build_alpha_mask()) return false;
  return true;
}
