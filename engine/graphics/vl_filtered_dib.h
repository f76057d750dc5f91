// A source that filters another source's pixels while they are read (the
// renderer's transfer functions are such filters). A concrete filter gives
// the format it produces and the two row translations, and binds itself
// to its source with bind_source.
#pragma once

#include <cstdint>

#include "engine/graphics/vl_dib.h"

class vl_filtered_dib : public vl_dib_source {
 public:
  vl_filtered_dib() = default;
  // Deletes the source when owned and frees the row buffer.
  ~vl_filtered_dib() override;

  // The translated row (valid until the next call), or null when the
  // source cannot deliver the row or the filter is not bound.
  uint8_t* get_scanline(int32_t line) const override;
  void downsample_scanline(int32_t line, uint8_t* dest, int32_t dest_bpp, int32_t dest_width, bool flip_x,
                           int32_t clip_left, int32_t clip_width) const override;

  virtual int32_t get_dest_format() = 0;
  // A palette for the produced format (an engine block the filter then owns), or null.
  virtual uint32_t* get_dest_palette() = 0;
  virtual void translate_scanline(uint8_t* dest_row, const uint8_t* source_row) const = 0;
  virtual void translate_downsampled(uint8_t* dest, const uint8_t* source_pixels, int32_t pixel_count,
                                     int32_t dest_bpp) const = 0;

  // Takes the source's size and this filter's format, pitch and palette and
  // allocates the row buffer; with `owns_source` the source is deleted with
  // the filter (also when binding fails). False when memory runs out.
  [[nodiscard]] bool bind_source(vl_dib_source* source, bool owns_source);

  vl_dib_source* source() const { return source_; }

 private:
  bool ensure_row_buffer(size_t size) const;

  vl_dib_source* source_ = nullptr;
  int32_t owns_source_ = 0;
  mutable uint8_t* row_buffer_ = nullptr;  // owned
  mutable size_t row_buffer_size_ = 0;
};
