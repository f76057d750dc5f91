// Resampling of bitmap sources to another size, optionally mirrored and
// clipped, delivered row by row to a vli_scanline_compositor.
//
// Two methods: the quick stretch (flag 0x04) takes the nearest source row
// and the source's own downsample_scanline; the two-pass engine filters
// rows horizontally into an intermediate buffer, then columns vertically,
// with box weights when shrinking and nearest, bilinear (0x20) or bicubic
// (0x80) weights when enlarging, in 16.16 fixed point. Both can pause
// between rows through a vli_pause.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_object.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_scanline_compositor.h"

class vli_pause;

// The cubic convolution kernel (a = -1) at distance x / 256, scaled by 256,
// for x in 0 .. 767.
const int32_t* vl_bicubic_kernel();
// The four tap weights of fraction f (0 .. 256) for the taps -1, 0, +1, +2;
// their sum is exactly 256 so uniform areas stay exact.
void vl_bicubic_taps(int32_t f, int32_t weights[4]);

// Per destination pixel d in [dest_min, dest_max): the source pixels first
// .. last and their 16.16 weights (summing to 65536 inside the image).
class vl_resample_weights {
 public:
  vl_resample_weights() = default;
  vl_resample_weights(const vl_resample_weights&) = delete;
  vl_resample_weights& operator=(const vl_resample_weights&) = delete;
  ~vl_resample_weights();

  // Leaves the table empty (false) when it would be too big or memory runs out.
  bool calc(int32_t dest_len, int32_t dest_min, int32_t dest_max, int32_t src_len, int32_t src_min,
            int32_t src_max, int32_t flags);
  bool empty() const { return table_ == nullptr; }
  // {first, last, weight[first], ..., weight[last]}
  int32_t entry_size() const { return entry_size_; }
  const int32_t* entry(int32_t dest) const {
    return table_ + static_cast<ptrdiff_t>(dest - dest_min_) * entry_size_;
  }

 private:
  int32_t* table_ = nullptr;
  int32_t dest_min_ = 0;
  int32_t dest_max_ = 0;
  int32_t entry_size_ = 0;  // 32-bit numbers per entry: 2 + room
};

// The two-pass engine of a full stretch.
class vl_two_pass_stretcher {
 public:
  vl_two_pass_stretcher(vli_scanline_compositor* sink, int32_t dest_format, int32_t dest_width, int32_t dest_height,
                        const vl_rect& clip, const vl_dib_source* source, int32_t flags);
  vl_two_pass_stretcher(const vl_two_pass_stretcher&) = delete;
  vl_two_pass_stretcher& operator=(const vl_two_pass_stretcher&) = delete;
  ~vl_two_pass_stretcher();

  // Allocates the buffers and the horizontal table; false when they cannot be made.
  bool start();
  // True: paused, call again.
  bool continue_stretch(vli_pause* pause);

  int32_t method() const { return method_; }
  // True when a buffer or table could not be made (rows are then missing).
  bool failed() const { return failed_; }
  int32_t flags() const { return flags_; }
  const vl_rect& source_clip() const { return source_clip_; }

 private:
  bool horizontal_pass(vli_pause* pause);
  void vertical_pass();
  void horizontal_row(const uint8_t* row, const uint8_t* alpha_row, uint8_t* out, uint8_t* alpha_out) const;
  // Prepares the vectorised horizontal paths for 32-bit pixels when every
  // entry of the table fits them; leaves them off otherwise.
  void prepare_fast_rows();
  bool fast_row(const uint8_t* row, uint8_t* out) const;

  int32_t dest_format_ = 0;
  int32_t dest_bpp_ = 0;
  int32_t source_bpp_ = 0;
  int32_t source_alpha_ = 0;
  vli_scanline_compositor* sink_ = nullptr;
  int32_t dest_width_ = 0;
  int32_t dest_height_ = 0;
  vl_rect dest_clip_;
  uint8_t* dest_row_ = nullptr;
  uint8_t* dest_alpha_row_ = nullptr;
  vl_rect source_clip_;
  const uint32_t* source_palette_ = nullptr;
  const vl_dib_source* source_ = nullptr;
  int32_t source_width_ = 0;
  int32_t source_height_ = 0;
  int32_t inter_pitch_ = 0;
  int32_t inter_alpha_pitch_ = 0;
  uint8_t* inter_buf_ = nullptr;
  uint8_t* inter_alpha_buf_ = nullptr;
  int32_t method_ = 0;
  int32_t flags_ = 0;
  vl_resample_weights horizontal_;
  int32_t current_row_ = 0;
  int32_t state_ = 0;  // 0 idle, 1 horizontal pass, 2 done
  int32_t channels_ = 1;
  bool failed_ = false;
  // Fast horizontal path for 32-bit pixels: per clip column the byte offsets
  // of its two taps and the first tap's weight as four 16-bit lanes, plus a
  // mask of lanes whose weight is 32768 or more (see lerp_pixels).
  int32_t* fast_offsets_ = nullptr;
  int16_t* fast_weights_ = nullptr;
  int16_t* fast_masks_ = nullptr;
  // First source pixel of an exact 2:1 box table (every column averages the
  // pixels first + 2x and first + 2x + 1), or -1.
  int32_t halving_first_ = -1;
  bool fast_check_alpha_ = false;
  uint8_t palette_bytes_[256 * 4] = {};  // palette colours in destination byte order
};

class vl_image_stretcher {
 public:
  vl_image_stretcher() = default;
  vl_image_stretcher(const vl_image_stretcher&) = delete;
  vl_image_stretcher& operator=(const vl_image_stretcher&) = delete;
  ~vl_image_stretcher();

  // `clip` is in pixels of the unmirrored destination; the sink receives
  // clip-width x clip-height rows. True: call the continue operation of the
  // method started (continue_quick_stretch with flag 0x04, else
  // engine()->continue_stretch). False: finished, or failed.
  bool start(vli_scanline_compositor* sink, const vl_dib_source* source, int32_t dest_width, int32_t dest_height,
             const vl_rect& clip, int32_t flags);
  // True: paused, call again.
  bool continue_quick_stretch(vli_pause* pause);
  // Runs whichever method was started (true: paused).
  bool continue_stretch(vli_pause* pause);

  vl_two_pass_stretcher* engine() const { return engine_; }
  // True when the stretch could not be set up or lost rows to memory failure.
  bool failed() const { return failed_ || (engine_ && engine_->failed()); }
  int32_t flags() const { return flags_; }
  int32_t dest_format() const { return dest_format_; }

 private:
  vli_scanline_compositor* sink_ = nullptr;
  const vl_dib_source* source_ = nullptr;
  vl_two_pass_stretcher* engine_ = nullptr;
  int32_t flags_ = 0;
  int32_t flip_x_ = 0;
  int32_t flip_y_ = 0;
  int32_t dest_width_ = 0;
  int32_t dest_height_ = 0;
  vl_rect clip_;
  int32_t current_line_ = 0;
  int32_t dest_bpp_ = 0;
  uint8_t* line_buf_ = nullptr;
  uint8_t* alpha_line_buf_ = nullptr;
  int32_t dest_format_ = 0;
  bool failed_ = false;
};

// The sink that stores the rows in a new bitmap.
class vl_dib_storer : public vl_object, public vli_scanline_compositor {
 public:
  vl_dib_storer() = default;
  ~vl_dib_storer() override;

  bool set_info(int32_t width, int32_t height, int32_t format, const uint32_t* palette) override;
  void compose_scanline(int32_t line, const uint8_t* row, const uint8_t* alpha_row) override;

  vl_dib* get_bitmap() const { return bitmap_; }
  // Hands the bitmap to the caller (the storer then holds none).
  vl_dib* detach() {
    vl_dib* dib = bitmap_;
    bitmap_ = nullptr;
    return dib;
  }
  // Replaces the held bitmap (deleting the old one).
  void replace(vl_dib* dib);

 private:
  vl_dib* bitmap_ = nullptr;
};
