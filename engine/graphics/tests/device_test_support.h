// Helpers of the device, driver and text tests: devices over white
// bitmaps, path builders, pixel readers and a driver that declines what a
// limited device would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/base/vl_path_data.h"
#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_agg_driver.h"
#include "engine/graphics/vl_render_device.h"

namespace dev_test {

struct pt {
  float x, y;
  int32_t flags;
};

inline void fill_path(vl_path_data& path, std::initializer_list<pt> points) {
  ASSERT_TRUE(path.set_point_count(static_cast<int32_t>(points.size())));
  int32_t i = 0;
  for (const pt& p : points) path.points[i++] = {p.x, p.y, p.flags};
}

// Closed five-point rectangle.
inline void rect_path(vl_path_data& path, float x1, float y1, float x2, float y2) {
  fill_path(path, {{x1, y1, VL_PT_MOVETO},
                   {x2, y1, VL_PT_LINETO},
                   {x2, y2, VL_PT_LINETO},
                   {x1, y2, VL_PT_LINETO},
                   {x1, y1, VL_PT_LINETO | VL_PT_CLOSE}});
}

inline void line_path(vl_path_data& path, float x1, float y1, float x2, float y2) {
  fill_path(path, {{x1, y1, VL_PT_MOVETO}, {x2, y2, VL_PT_LINETO}});
}

// A device over an owned bitmap, every byte set to `fill`.
inline void make_device(vl_render_device& device, int32_t w, int32_t h, int32_t format, uint8_t fill = 0xFF) {
  ASSERT_TRUE(device.create(w, h, format, 0, nullptr));
  std::memset(device.target->buffer, fill, static_cast<size_t>(device.target->pitch) * h);
}

// B, G, R of a 24/32-bit pixel packed as 0xRRGGBB.
inline uint32_t rgb_at(const vl_dib& d, int32_t x, int32_t y) {
  const uint8_t* p = d.get_scanline(y) + x * (d.bpp / 8);
  return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
}

inline uint8_t byte_at(const vl_dib& d, int32_t x, int32_t y, int32_t channel = 0) {
  return d.get_scanline(y)[x * (d.bpp / 8) + channel];
}

inline std::vector<uint8_t> snapshot(const vl_dib& d) { return gfx_test::all_bytes(d); }

// Columns of row y whose first byte differs from `background`.
inline std::vector<int32_t> changed_columns(const vl_dib& d, int32_t y, uint8_t background = 0xFF) {
  std::vector<int32_t> out;
  for (int32_t x = 0; x < d.width; ++x)
    if (byte_at(d, x, y) != background) out.push_back(x);
  return out;
}

inline std::vector<int32_t> changed_rows(const vl_dib& d, int32_t x, uint8_t background = 0xFF) {
  std::vector<int32_t> out;
  for (int32_t y = 0; y < d.height; ++y)
    if (byte_at(d, x, y) != background) out.push_back(y);
  return out;
}

// The record owns its dash array; tests lend it one and take it back
// before the record is destroyed.
struct lent_dashes {
  pdf_graphic_state_data& gs;
  lent_dashes(pdf_graphic_state_data& state, float* dashes, int32_t count) : gs(state) {
    gs.dash_array = dashes;
    gs.dash_count = count;
  }
  ~lent_dashes() {
    gs.dash_array = nullptr;
    gs.dash_count = 0;
  }
};

inline std::vector<int32_t> range(int32_t from, int32_t to) {
  std::vector<int32_t> out;
  for (int32_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

// Forwards to an anti-aliased driver but reports fewer render caps and
// declines the operations a simple device lacks.
class limited_driver final : public vli_device_driver {
 public:
  limited_driver(vl_dib* target, int32_t removed_caps)
      : inner_(target, nullptr, false), removed_(removed_caps) {}
  int32_t get_device_caps(int32_t id) const override {
    const int32_t v = inner_.get_device_caps(id);
    if (id == VL_CAPS_DEVICE_CLASS && device_class) return device_class;
    return id == VL_CAPS_RENDER_CAPS ? (v & ~removed_) : v;
  }
  void save_state() override { inner_.save_state(); }
  void restore_state(bool keep) override { inner_.restore_state(keep); }
  bool set_clip_path_fill(const vl_path_data* p, const vl_matrix* m, int32_t mode) override {
    return inner_.set_clip_path_fill(p, m, mode);
  }
  bool draw_path(const vl_path_data* p, const vl_matrix* m, const pdf_graphic_state_data* gs, uint32_t fc,
                 uint32_t sc, int32_t mode, int32_t af, const vl_icc_transform* t, int32_t blend) override {
    return inner_.draw_path(p, m, gs, fc, sc, mode, af, t, blend);
  }
  bool get_clip_box(vl_rect& out) override { return inner_.get_clip_box(out); }
  bool get_dibits(vl_dib* b, int32_t l, int32_t t, const vl_icc_transform* tr) override {
    ++get_dibits_calls;
    if (removed_ & VL_RC_GET_BITS) return false;
    return inner_.get_dibits(b, l, t, tr);
  }
  bool set_dibits(const vl_dib_source* b, uint32_t c, const vl_rect& s, int32_t l, int32_t t, int32_t blend,
                  int32_t af, const vl_icc_transform* tr) override {
    ++set_dibits_calls;
    if (blend != 0 && (removed_ & VL_RC_BLEND_MODE)) return false;
    return inner_.set_dibits(b, c, s, l, t, blend, af, tr);
  }
  bool stretch_dibits(const vl_dib_source* b, uint32_t c, int32_t l, int32_t t, int32_t w, int32_t h,
                      const vl_rect* clip, int32_t flags, int32_t af, const vl_icc_transform* tr,
                      int32_t blend) override {
    return inner_.stretch_dibits(b, c, l, t, w, h, clip, flags, af, tr, blend);
  }
  bool start_dibits(const vl_dib_source* b, int32_t ba, uint32_t c, const vl_matrix* m, int32_t flags,
                    void*& h, int32_t af, const vl_icc_transform* tr, int32_t blend) override {
    return inner_.start_dibits(b, ba, c, m, flags, h, af, tr, blend);
  }
  int32_t device_class = 0;  // non-zero: reported instead of the raster class
  int get_dibits_calls = 0;
  int set_dibits_calls = 0;

 private:
  vl_agg_driver inner_;
  int32_t removed_;
};

}  // namespace dev_test
