/*
 * Gives the signature settings record its starting values, copies it, and turns captured
 * handwriting into ink on a clear ground. Bitmaps come from the engine's allocator, so the shared
 * pointer and the local holder both free them with vl_delete.
 */
#include "reader/framework/signature/rf_signature_settings.h"

#include <cstring>
#include <ctime>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"

RF_SharedDib RF_ShareDib(vl_dib* dib) {
  if (!dib) return nullptr;
  return RF_SharedDib(dib, [](vl_dib* d) { vl_delete(d); });
}

CRF_SignatureSettings::CRF_SignatureSettings() {
  // The SimSun face name; the font layer substitutes an installed CJK face.
  static constexpr char16_t default_face[] = {0x5B8B, 0x4F53, 0};
  fontName = vl_widestring(vl_widestring_view(default_face));
  date.set_now();
}

void CRF_SignatureSettings::CopyFrom(const CRF_SignatureSettings& other) {
  if (&other == this) return;
  *this = other;
}

bool RF_PrepareHandwritingImage(vl_dib* image) {
  if (!image || !image->get_buffer() || image->width <= 0 || image->height <= 0) return false;
  const int32_t w = image->width, h = image->height;
  vl_dib* turned = vl_new<vl_dib>();
  if (!turned) return false;
  std::unique_ptr<vl_dib, void (*)(vl_dib*)> holder(turned, [](vl_dib* d) { vl_delete(d); });
  // Width and height change places: a 3 x 2 capture needs a 2 x 3 target.
  if (!turned->create(h, w, VL_DIB_ARGB)) return false;
  // A quarter turn clockwise in image space (rows run downwards): source
  // (x, y) lands at (h - 1 - y, x).
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t argb = image->get_pixel(x, y);
      const int32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
      const int32_t luminance = (59 * g + 30 * r + 11 * b) / 100;
      // Exactly 128 still counts as ink. A light pixel loses only its alpha and keeps its colour
      // bits.
      const uint32_t out = luminance > 128 ? (argb & 0x00FFFFFFu) : 0xFF000000u;
      uint8_t* line = turned->get_scanline(x);
      std::memcpy(line + size_t(h - 1 - y) * 4, &out, 4);
    }
  }
  // The caller's pointer stays valid, as only the contents change.
  image->take_over(turned);
  return true;
}
