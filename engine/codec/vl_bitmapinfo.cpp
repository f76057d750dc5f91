#include "engine/codec/vl_bitmapinfo.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

uint8_t* vl_dib_make_bitmapinfo(const vl_dib* dib, size_t* size) {
  if (!dib || dib->width <= 0 || dib->height <= 0) return nullptr;
  const int32_t entries = dib->bpp == 1 ? 2 : dib->bpp == 8 ? 256 : 0;
  const size_t total = vl_bitmapinfo_header_size + static_cast<size_t>(entries) * 4;
  auto* info = static_cast<uint8_t*>(vl_alloc(total));
  if (!info) return nullptr;
  std::memset(info, 0, total);
  put32(info, 40);
  put32(info + 4, static_cast<uint32_t>(dib->width));
  put32(info + 8, static_cast<uint32_t>(-dib->height));
  info[12] = 1;  // planes (16-bit)
  info[14] = static_cast<uint8_t>(dib->bpp);  // bit count (16-bit)
  for (int32_t i = 0; i < entries; ++i) {
    uint32_t colour;
    if (dib->palette)
      colour = dib->palette[i];
    else if (entries == 2)
      colour = i ? 0xFFFFFFu : 0;
    else
      colour = static_cast<uint32_t>(i) * 0x010101u;
    put32(info + vl_bitmapinfo_header_size + static_cast<size_t>(i) * 4, colour);
  }
  if (size) *size = total;
  return info;
}
