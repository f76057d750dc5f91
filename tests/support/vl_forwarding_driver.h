// Test support: a device driver that passes the core drawing calls to an
// anti-aliased driver over a bitmap. Tests derive from it to report other
// capabilities, count calls or refuse some of them; calls not listed here
// keep the interface's defaults unless a test forwards them too.
#pragma once

#include "engine/graphics/vl_agg_driver.h"
#include "engine/graphics/vl_render_device.h"

class vl_forwarding_driver : public vli_device_driver {
 public:
  explicit vl_forwarding_driver(vl_dib* target) : inner_(target, nullptr, false) {}

  int32_t get_device_caps(int32_t id) const override { return inner_.get_device_caps(id); }
  void save_state() override { inner_.save_state(); }
  void restore_state(bool keep) override { inner_.restore_state(keep); }
  bool set_clip_path_fill(const vl_path_data* p, const vl_matrix* m, int32_t mode) override {
    return inner_.set_clip_path_fill(p, m, mode);
  }
  bool draw_path(const vl_path_data* p, const vl_matrix* m, const pdf_graphic_state_data* g, uint32_t fill,
                 uint32_t stroke, int32_t mode, int32_t alpha_flag, const vl_icc_transform* t,
                 int32_t blend) override {
    return inner_.draw_path(p, m, g, fill, stroke, mode, alpha_flag, t, blend);
  }
  bool get_clip_box(vl_rect& out) override { return inner_.get_clip_box(out); }
  bool get_dibits(vl_dib* b, int32_t l, int32_t t, const vl_icc_transform* x) override {
    return inner_.get_dibits(b, l, t, x);
  }
  bool set_dibits(const vl_dib_source* b, uint32_t c, const vl_rect& r, int32_t l, int32_t t, int32_t blend,
                  int32_t f, const vl_icc_transform* x) override {
    return inner_.set_dibits(b, c, r, l, t, blend, f, x);
  }
  bool stretch_dibits(const vl_dib_source* b, uint32_t c, int32_t l, int32_t t, int32_t w, int32_t h,
                      const vl_rect* clip, int32_t flags, int32_t f, const vl_icc_transform* x,
                      int32_t blend) override {
    return inner_.stretch_dibits(b, c, l, t, w, h, clip, flags, f, x, blend);
  }
  bool start_dibits(const vl_dib_source* b, int32_t ba, uint32_t c, const vl_matrix* m, int32_t flags,
                    void*& handle, int32_t f, const vl_icc_transform* x, int32_t blend) override {
    return inner_.start_dibits(b, ba, c, m, flags, handle, f, x, blend);
  }

 protected:
  vl_agg_driver inner_;
};
