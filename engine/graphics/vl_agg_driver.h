// The anti-aliased device driver: draws into a vl_dib. Paths are flattened,
// stroked and dashed by AGG's converters and scan-converted by its
// anti-aliasing rasteriser; the spans are composited by the engine's own
// span compositor onto the target through the driver's clip region.
#pragma once

#include <cstdint>

#include "engine/graphics/vl_clip_region.h"
#include "engine/graphics/vl_render_device.h"

// Puts coverage spans of one rendering pass onto a bitmap.
class vl_span_compositor {
 public:
  // False when the colour cannot be expressed on the target (an ARGB colour
  // on a CMYK target without an active colour transform).
  [[nodiscard]] bool init(vl_dib* target, vl_dib* backdrop, const vl_clip_region* clip, uint32_t color,
                          bool full_cover, int32_t alpha_flag, const vl_icc_transform* transform);
  // One row of spans: `count` spans of (x, length, covers) at row y.
  void render_span(int32_t y, int32_t x, int32_t length, const uint8_t* covers);
  const vl_rect& clip_box() const { return clip_box_; }

  int32_t alpha = 0;
  uint8_t components[4] = {};  // B, G, R (RGB); C, M, Y, K (CMYK); gray in [0]
  uint32_t pixel_word = 0;
  bool full_cover = false;

 private:
  enum class routine { argb, rgb, gray8, cmyk, bit1 };
  vl_dib* target_ = nullptr;
  vl_dib* backdrop_ = nullptr;
  vl_rect clip_box_;
  const vl_dib* clip_mask_ = nullptr;
  routine routine_ = routine::rgb;
  bool bit_value_ = false;
};

class vl_image_painter;

class vl_agg_driver final : public vli_device_driver {
 public:
  vl_agg_driver(vl_dib* target, vl_dib* backdrop, bool group_knockout);
  vl_agg_driver(const vl_agg_driver&) = delete;
  vl_agg_driver& operator=(const vl_agg_driver&) = delete;
  ~vl_agg_driver() override;

  int32_t get_device_caps(int32_t id) const override;
  void save_state() override;
  void restore_state(bool keep_saved) override;
  bool set_clip_path_fill(const vl_path_data* path, const vl_matrix* matrix, int32_t fill_mode) override;
  bool set_clip_path_stroke(const vl_path_data* path, const vl_matrix* matrix,
                            const pdf_graphic_state_data* graph_state) override;
  bool draw_path(const vl_path_data* path, const vl_matrix* matrix, const pdf_graphic_state_data* graph_state,
                 uint32_t fill_color, uint32_t stroke_color, int32_t fill_mode, int32_t alpha_flag,
                 const vl_icc_transform* transform, int32_t blend_type) override;
  bool set_pixel(int32_t x, int32_t y, uint32_t color, int32_t alpha_flag,
                 const vl_icc_transform* transform) override;
  bool fill_rect(const vl_rect& rect, uint32_t color, int32_t alpha_flag, const vl_icc_transform* transform,
                 int32_t blend_type) override;
  bool get_clip_box(vl_rect& out) override;
  bool get_dibits(vl_dib* bitmap, int32_t left, int32_t top, const vl_icc_transform* transform) override;
  vl_dib* get_back_drop() override { return backdrop_; }
  bool set_dibits(const vl_dib_source* bitmap, uint32_t color, const vl_rect& src_rect, int32_t left,
                  int32_t top, int32_t blend_type, int32_t alpha_flag,
                  const vl_icc_transform* transform) override;
  bool stretch_dibits(const vl_dib_source* bitmap, uint32_t color, int32_t left, int32_t top, int32_t width,
                      int32_t height, const vl_rect* clip, int32_t flags, int32_t alpha_flag,
                      const vl_icc_transform* transform, int32_t blend_type) override;
  bool start_dibits(const vl_dib_source* bitmap, int32_t bitmap_alpha, uint32_t color,
                    const vl_matrix* matrix, int32_t flags, void*& handle, int32_t alpha_flag,
                    const vl_icc_transform* transform, int32_t blend_type) override;
  bool continue_dibits(void* handle, vli_pause* pause) override;
  void cancel_dibits(void* handle) override;

  const vl_clip_region* clip_region() const { return region(); }
  int32_t saved_count() const { return saved_count_; }

 private:
  bool has_pixels() const { return target_ && target_->buffer; }
  // Creates the whole-target rectangle region; false when memory runs out
  // (the clip is then lost: everything is hidden until a restore).
  bool ensure_region();
  // The clip to draw through: an empty one once a region was lost.
  const vl_clip_region* region() const { return lost_ ? &empty_ : clip_; }

  vl_dib* target_ = nullptr;
  vl_clip_region* clip_ = nullptr;
  vl_clip_region** saved_ = nullptr;  // owned entries, null where no region existed
  int32_t saved_count_ = 0;
  int32_t saved_capacity_ = 0;
  vl_dib* backdrop_ = nullptr;
  bool group_knockout_ = false;
  bool lost_ = false;
  vl_clip_region empty_;
};
