// Test support: an anti-aliased driver with adjustable capabilities and
// device class that counts what it is asked to do and can refuse paths, for
// tests of the renderer's fallbacks for less able devices.
#pragma once

#include "engine/graphics/vl_agg_driver.h"
#include "engine/graphics/vl_render_device.h"

// An anti-aliased driver with adjustable capabilities that counts what it
// is asked to do and can refuse to draw paths.
class probe_driver final : public vli_device_driver {
 public:
  // Drawing lands straight in target through the wrapped driver, so target must outlive this
  // object.
  explicit probe_driver(vl_dib* target) : inner(target, nullptr, false) {}

  int32_t get_device_caps(int32_t id) const override {
    switch (id) {
      case VL_CAPS_RENDER_CAPS:
        // Bits are removed before others are added, so a bit in both masks ends up set: inner caps
        // 0110 with 0010 removed and 0001 added give 0101.
        return (inner.get_device_caps(id) & ~caps_removed) | caps_added;
      case VL_CAPS_DEVICE_CLASS:
        return device_class;
      case VL_CAPS_HORZ_SIZE:
        // The field replaces the wrapped driver's answer even when it is 0.
        return horz_mm;
      case VL_CAPS_VERT_SIZE:
        return vert_mm;
      default:
        return inner.get_device_caps(id);
    }
  }
  void save_state() override { inner.save_state(); }
  void restore_state(bool keep_saved) override { inner.restore_state(keep_saved); }
  // Clips are neither counted nor refused, so they still take effect while refuse_paths is set.
  bool set_clip_path_fill(const vl_path_data* path, const vl_matrix* matrix, int32_t fill_mode) override {
    return inner.set_clip_path_fill(path, matrix, fill_mode);
  }
  bool draw_path(const vl_path_data* path, const vl_matrix* matrix, const pdf_graphic_state_data* graph_state,
                 uint32_t fill_color, uint32_t stroke_color, int32_t fill_mode, int32_t alpha_flag,
                 const vl_icc_transform* transform, int32_t blend_type) override {
    // Counted before the refusal, so paths holds attempts: with refuse_paths set, one draw_path
    // and one fill_rect leave it at 2 with nothing drawn.
    ++paths;
    if (refuse_paths) return false;
    return inner.draw_path(path, matrix, graph_state, fill_color, stroke_color, fill_mode, alpha_flag,
                           transform, blend_type);
  }
  bool fill_rect(const vl_rect& rect, uint32_t color, int32_t alpha_flag, const vl_icc_transform* transform,
                 int32_t blend_type) override {
    // Rectangles share the counter and the refusal with paths, so a paths of 0 means that neither
    // call arrived.
    ++paths;
    if (refuse_paths) return false;
    return inner.fill_rect(rect, color, alpha_flag, transform, blend_type);
  }
  bool get_clip_box(vl_rect& out) override { return inner.get_clip_box(out); }
  // Reading back is forwarded whatever the capability masks say; they change only what
  // get_device_caps reports.
  bool get_dibits(vl_dib* bitmap, int32_t left, int32_t top, const vl_icc_transform* transform) override {
    return inner.get_dibits(bitmap, left, top, transform);
  }
  bool set_dibits(const vl_dib_source* bitmap, uint32_t color, const vl_rect& src_rect, int32_t left,
                  int32_t top, int32_t blend_type, int32_t alpha_flag,
                  const vl_icc_transform* transform) override {
    ++bitmaps_set;
    return inner.set_dibits(bitmap, color, src_rect, left, top, blend_type, alpha_flag, transform);
  }
  bool stretch_dibits(const vl_dib_source* bitmap, uint32_t color, int32_t left, int32_t top, int32_t width,
                      int32_t height, const vl_rect* clip, int32_t flags, int32_t alpha_flag,
                      const vl_icc_transform* transform, int32_t blend_type) override {
    ++stretches;
    // The source bitmap's size is kept, not the width and height it is stretched to, which shows
    // how large a bitmap the caller built.
    stretched_width = bitmap->width;
    stretched_height = bitmap->height;
    // Widened before multiplying, so a pitch of 60000 by 40000 rows gives 2400000000 instead of
    // overflowing 32 bits.
    stretched_bytes = static_cast<long long>(bitmap->pitch) * bitmap->height;
    return inner.stretch_dibits(bitmap, color, left, top, width, height, clip, flags, alpha_flag, transform,
                                blend_type);
  }
  // The handle is the wrapped driver's own, so continue_dibits and cancel_dibits can pass it back
  // unchanged.
  bool start_dibits(const vl_dib_source* bitmap, int32_t bitmap_alpha, uint32_t color,
                    const vl_matrix* matrix, int32_t flags, void*& handle, int32_t alpha_flag,
                    const vl_icc_transform* transform, int32_t blend_type) override {
    ++image_starts;
    return inner.start_dibits(bitmap, bitmap_alpha, color, matrix, flags, handle, alpha_flag, transform,
                              blend_type);
  }
  bool continue_dibits(void* handle, vli_pause* pause) override {
    // Counts calls, not images: one start may be followed by several continues.
    ++image_continues;
    return inner.continue_dibits(handle, pause);
  }
  void cancel_dibits(void* handle) override { inner.cancel_dibits(handle); }

  vl_agg_driver inner;
  int32_t caps_removed = 0;
  int32_t caps_added = 0;
  int32_t device_class = 1;
  int32_t horz_mm = 0;
  int32_t vert_mm = 0;
  bool refuse_paths = false;
  // Nothing here resets the counters; they add up over the driver's lifetime.
  int paths = 0;
  int stretches = 0;
  int bitmaps_set = 0;
  // The three stretched values describe the latest stretch_dibits call only and stay 0 until the
  // first.
  int stretched_width = 0;
  int stretched_height = 0;
  long long stretched_bytes = 0;
  int image_starts = 0;
  int image_continues = 0;
};
