/*
 * Presents another source's pixels in translated form, one row at a time, without storing a
 * converted image. bind_source has to succeed first: it takes the size from the source and the
 * format and palette from the derived filter, and sizes the row buffer. get_scanline translates
 * into that buffer, while downsample_scanline uses it to hold the source's pixels and writes its
 * result to the caller's memory. A downsample call therefore overwrites the row returned before.
 */
#include "engine/graphics/vl_filtered_dib.h"

#include <cstring>

#include "engine/base/vl_memory.h"

vl_filtered_dib::~vl_filtered_dib() {
  if (owns_source_) vl_delete(source_);
  source_ = nullptr;
  vl_free(row_buffer_);
  row_buffer_ = nullptr;
}

bool vl_filtered_dib::ensure_row_buffer(size_t size) const {
  if (size <= row_buffer_size_ && row_buffer_) return true;
  // Growing can move the block and zeroes it, so rows handed out earlier are no longer valid.
  auto* grown = static_cast<uint8_t*>(vl_realloc(row_buffer_, size));
  if (!grown) return false;
  std::memset(grown, 0, size);
  row_buffer_ = grown;
  row_buffer_size_ = size;
  return true;
}

bool vl_filtered_dib::bind_source(vl_dib_source* source, bool owns_source) {
  // Binding the same source again must not delete it. Ownership is recorded before any failure can
  // return, so the destructor still deletes an owned source.
  if (owns_source_ && source_ != source) vl_delete(source_);
  source_ = source;
  owns_source_ = owns_source ? 1 : 0;
  if (!source) return false;
  width = source->width;
  height = source->height;
  const int32_t format = get_dest_format();
  bpp = format & 0xFF;
  kind = (format >> 8) & 0xFF;
  pitch = static_cast<int32_t>((static_cast<int64_t>(bpp) * width + 31) / 32 * 4);
  vl_free(palette);
  palette = get_dest_palette();
  // The source's own rows (and its downsampled pixels) pass through the
  // buffer too: size it for the deeper of the two formats.
  const int64_t source_pitch = (static_cast<int64_t>(source->bpp) * width + 31) / 32 * 4;
  const int64_t size = source_pitch > pitch ? source_pitch : pitch;
  if (size <= 0 || size > 0x7FFFFFFF) return false;
  return ensure_row_buffer(static_cast<size_t>(size));
}

uint8_t* vl_filtered_dib::get_scanline(int32_t line) const {
  if (!source_ || !row_buffer_) return nullptr;
  const uint8_t* row = source_->get_scanline(line);
  if (!row) return nullptr;
  translate_scanline(row_buffer_, row);
  return row_buffer_;
}

void vl_filtered_dib::downsample_scanline(int32_t line, uint8_t* dest, int32_t dest_bpp, int32_t dest_width,
                                          bool flip_x, int32_t clip_left, int32_t clip_width) const {
  if (!source_ || !dest || clip_width <= 0 || dest_width <= 0) return;
  // The source writes up to 4 bytes per pixel for the requested clip width.
  if (!ensure_row_buffer(static_cast<size_t>(clip_width) * 4)) return;
  source_->downsample_scanline(line, row_buffer_, dest_bpp, dest_width, flip_x, clip_left, clip_width);
  translate_downsampled(dest, row_buffer_, clip_width, dest_bpp);
}
