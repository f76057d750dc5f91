// Helpers shared by the bitmap tests: owning pointers, bitmap makers, a
// pause that always says yes, a source that loses rows, and a colour
// transform double installed through the bitmap layer's hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/graphics/vl_color_transform.h"
#include "engine/graphics/vl_dib.h"

namespace gfx_test {

// Bitmaps come from vl_new, so they must go back through vl_delete; the default deleter of
// unique_ptr would use plain delete instead.
struct dib_deleter {
  void operator()(vl_dib* d) const { vl_delete(d); }
};
using dib_ptr = std::unique_ptr<vl_dib, dib_deleter>;

// Returns null when either the allocation or create fails. The whole buffer is zeroed, row padding
// included, so pixels a test never wrote compare as 0.
inline dib_ptr make_dib(int32_t w, int32_t h, int32_t format) {
  dib_ptr d(vl_new<vl_dib>());
  if (!d || !d->create(w, h, format)) return nullptr;
  std::memset(d->buffer, 0, static_cast<size_t>(d->pitch) * h);
  return d;
}

// A gray 0x008 bitmap without palette from rows of bytes.
inline dib_ptr make_gray(const std::vector<std::vector<uint8_t>>& rows, int32_t format = VL_DIB_8BPP_RGB) {
  // The first row sets the width, so rows must not be empty and no later row may be longer than
  // the first.
  dib_ptr d = make_dib(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), format);
  for (size_t y = 0; y < rows.size(); ++y)
    std::memcpy(d->get_scanline(static_cast<int32_t>(y)), rows[y].data(), rows[y].size());
  return d;
}

inline std::vector<uint8_t> row_bytes(const vl_dib& d, int32_t y, int32_t n) {
  const uint8_t* r = d.get_scanline(y);
  return std::vector<uint8_t>(r, r + n);
}

// Collects only the bytes that hold pixels, never row padding, so bitmaps of different pitch
// compare equal. The bit count rounds up: 10 pixels at 1 bit give (10 + 7) / 8 = 2 bytes. A
// separate alpha mask is appended by the same method.
inline std::vector<uint8_t> all_bytes(const vl_dib& d) {
  std::vector<uint8_t> out;
  const int32_t n = (d.width * d.bpp + 7) / 8;
  for (int32_t y = 0; y < d.height; ++y) {
    auto r = row_bytes(d, y, n);
    out.insert(out.end(), r.begin(), r.end());
  }
  if (d.alpha_mask) {
    auto m = all_bytes(*d.alpha_mask);
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

// Makes progressive work stop at each point where it asks, which exercises resuming; the counter
// tells a test how often it was asked.
class always_pause final : public vli_pause {
 public:
  int asked = 0;
  bool need_to_pause_now() override {
    ++asked;
    return true;
  }
};

// Wraps a bitmap; rows listed as lost read as null.
class lossy_source final : public vl_dib_source {
 public:
  // Copies the geometry once and keeps a plain pointer, so the inner bitmap must outlive this
  // object and keep its size.
  lossy_source(const vl_dib* inner, std::vector<int32_t> lost) : inner_(inner), lost_(std::move(lost)) {
    width = inner->width;
    height = inner->height;
    bpp = inner->bpp;
    kind = inner->kind;
    pitch = inner->pitch;
  }
  uint8_t* get_scanline(int32_t line) const override {
    for (int32_t l : lost_)
      if (l == line) return nullptr;
    return inner_->get_scanline(line);
  }
  // The list of lost rows is not consulted here: only get_scanline reports a loss.
  void downsample_scanline(int32_t line, uint8_t* dest, int32_t dest_bpp, int32_t dest_width, bool flip_x,
                           int32_t clip_left, int32_t clip_width) const override {
    inner_->downsample_scanline(line, dest, dest_bpp, dest_width, flip_x, clip_left, clip_width);
  }

 private:
  const vl_dib* inner_;
  std::vector<int32_t> lost_;
};

// The test transform: a tag telling the double which layouts it converts.
enum class xf_kind { bgr_to_cmyk, cmyk_to_bgr, bgr_invert, bgr_to_gray, cmyk_to_gray };
struct fake_transform {
  xf_kind kind;
  int calls = 0;
};

// The opaque transform pointer is really a fake_transform made by as_transform; any other pointer
// would be misread by the cast.
inline void fake_translate(const vl_icc_transform* t, const uint8_t* src, uint8_t* dst, int32_t n) {
  auto* f = reinterpret_cast<fake_transform*>(const_cast<vl_icc_transform*>(t));
  // Counts calls, not pixels, so a row translated in one go adds 1.
  ++f->calls;
  for (int32_t i = 0; i < n; ++i) {
    switch (f->kind) {
      case xf_kind::bgr_to_cmyk: {  // C = 255 - R, M = 255 - G, Y = 255 - B, K = 0
        const uint8_t b = src[i * 3], g = src[i * 3 + 1], r = src[i * 3 + 2];
        dst[i * 4] = 255 - r;
        dst[i * 4 + 1] = 255 - g;
        dst[i * 4 + 2] = 255 - b;
        dst[i * 4 + 3] = 0;
        break;
      }
      // K is ignored: C, M, Y, K of 255, 0, 0, 90 becomes B, G, R of 255, 255, 0.
      case xf_kind::cmyk_to_bgr: {
        uint8_t c = src[i * 4], m = src[i * 4 + 1], y = src[i * 4 + 2];
        dst[i * 3] = 255 - y;
        dst[i * 3 + 1] = 255 - m;
        dst[i * 3 + 2] = 255 - c;
        break;
      }
      case xf_kind::bgr_invert:
        for (int k = 0; k < 3; ++k) dst[i * 3 + k] = static_cast<uint8_t>(255 - src[i * 3 + k]);
        break;
      case xf_kind::bgr_to_gray:
        dst[i] = src[i * 3 + 1];  // green
        break;
      case xf_kind::cmyk_to_gray:
        dst[i] = static_cast<uint8_t>(255 - src[i * 4 + 3]);
        break;
    }
  }
}

// Backs the module_present hook; the guard's constructor sets it back to true, its destructor
// leaves it alone.
inline bool g_module_present = true;
inline bool module_present() { return g_module_present; }

// Installs the double for the test's lifetime.
class transform_hooks_guard {
 public:
  transform_hooks_guard() {
    // The hooks are saved before being overwritten, so the destructor can put back the whole set.
    saved_ = vl_get_color_transform_hooks();
    vl_get_color_transform_hooks().translate = fake_translate;
    vl_get_color_transform_hooks().module_present = module_present;
    g_module_present = true;
  }
  ~transform_hooks_guard() { vl_get_color_transform_hooks() = saved_; }

 private:
  vl_color_transform_hooks saved_;
};

// The result points at f itself, so f must outlive its use and the guard must be installed when
// pixels are translated.
inline const vl_icc_transform* as_transform(fake_transform& f) { return reinterpret_cast<const vl_icc_transform*>(&f); }

}  // namespace gfx_test
