/*
 * Serves rows by index on top of a decoder that can only move forward or restart. A request is
 * answered from the whole-image cache, then from the last decoded row, and otherwise by decoding
 * forward, after a rewind if that row has already gone by.
 */
#include "engine/codec/vl_scanline_decoder.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/vl_memory.h"

vl_scanline_decoder::~vl_scanline_decoder() { vl_free(line_cache); }

// Must run before next_line_index is incremented, since the index still names the row being
// offered. Rows decoded again after a rewind fail the test, so nothing is stored twice.
void vl_scanline_decoder::cache_row(const uint8_t* row) {
  // Only the row that extends the cache contiguously is kept.
  if (!row || !line_cache || next_line_index != line_cache->rows_held ||
      line_cache->rows_held >= line_cache->height)
    return;
  std::memcpy(line_cache->row(line_cache->rows_held, pitch), row, static_cast<size_t>(pitch));
  ++line_cache->rows_held;
}

uint8_t* vl_scanline_decoder::get_scanline(int32_t line) {
  if (line < 0) return nullptr;
  if (line_cache && line < line_cache->rows_held) return line_cache->row(line, pitch);
  if (next_line_index == line + 1) return last_line;
  if (next_line_index < 0 || next_line_index > line) {
    if (!rewind()) return nullptr;
    next_line_index = 0;
  }
  while (next_line_index < line) {
    cache_row(next_line());
    ++next_line_index;
  }
  uint8_t* row = next_line();
  cache_row(row);
  ++next_line_index;
  last_line = row;
  return row;
}

void vl_scanline_decoder::set_downscale_size(int32_t width, int32_t height) {
  set_decode_scale(std::abs(width), std::abs(height));
  // The scale is chosen first because it can change the output size compared here.
  if (line_cache && line_cache->width == output_width && line_cache->height == output_height)
    return;
  vl_free(line_cache);
  line_cache = nullptr;
  if (output_height <= 0 || pitch <= 0) return;
  const uint64_t bytes = sizeof(vl_line_cache) + static_cast<uint64_t>(output_height) *
                                                     static_cast<uint64_t>(pitch);
  if (bytes > SIZE_MAX) return;
  auto* cache = static_cast<vl_line_cache*>(vl_alloc(static_cast<size_t>(bytes)));
  if (!cache) return;
  cache->width = output_width;
  cache->height = output_height;
  cache->rows_held = 0;
  line_cache = cache;
}
