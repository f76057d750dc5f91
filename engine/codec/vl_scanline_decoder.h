// Row-by-row image decoding: a consumer asks for row n and gets a pointer to
// that row's bytes, decoded on demand. Flate, fax and JPEG decoders derive
// from vl_scanline_decoder. Decoders live in engine memory: create them with
// their vl_create_* function and destroy them with vl_delete (the destructor
// is virtual).
#pragma once

#include <cstdint>

// Whole-image cache: one block with this header followed by `height` rows of
// the decoder's pitch. Rows are appended in order only.
struct vl_line_cache {
  int32_t width;
  int32_t height;
  int32_t rows_held;
  // Row storage follows the header.
  uint8_t* row(int32_t index, int32_t pitch) {
    return reinterpret_cast<uint8_t*>(this + 1) + static_cast<int64_t>(index) * pitch;
  }
};

class vl_scanline_decoder {
 public:
  vl_scanline_decoder() = default;
  vl_scanline_decoder(const vl_scanline_decoder&) = delete;
  vl_scanline_decoder& operator=(const vl_scanline_decoder&) = delete;

  // Frees the whole-image cache.
  virtual ~vl_scanline_decoder();
  // Source bytes consumed so far; -1 when the decoder keeps no count.
  virtual int32_t get_src_offset() { return -1; }
  // Chooses a decode scale for at most this output and turns the whole-image
  // cache on (kept when it already matches the output size).
  virtual void set_downscale_size(int32_t width, int32_t height);
  // Restarts at row 0; false when decoding cannot start.
  virtual bool rewind() = 0;
  // Decodes the next row into the decoder's row buffer; null when none.
  virtual uint8_t* next_line() = 0;
  // Decoders that scale while decoding pick a scale here; others ignore it.
  virtual void set_decode_scale(int32_t width, int32_t height) = 0;

  // Row `line` (0-based) or null when the decoder cannot produce it. The
  // pointer stays valid until the next call on this decoder.
  uint8_t* get_scanline(int32_t line);

  int32_t orig_width = 0;
  int32_t orig_height = 0;
  int32_t scale = 1;
  int32_t output_width = 0;
  int32_t output_height = 0;
  int32_t comps = 0;
  int32_t bpc = 0;
  int32_t pitch = 0;
  int32_t next_line_index = -1;  // -1: not rewound yet
  uint8_t* last_line = nullptr;  // not owned
  vl_line_cache* line_cache = nullptr;

 private:
  void cache_row(const uint8_t* row);
};
