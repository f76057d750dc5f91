// The engine's JPEG glue over libjpeg (IJG API): a row decoder for
// "DCTDecode" data with 1/2, 1/4 and 1/8 downscaling, a header reader, the
// piece-by-piece decoder the progressive image decoder feeds, image
// attributes (resolution, EXIF, author, date-time) and an encoder from a
// vl_dib.
//
// libjpeg reports fatal errors by a long jump out of the library call. Every
// call that can jump runs inside a small plain function holding the setjmp,
// with no destructible objects between setjmp and the call; the jump
// becomes that function's failure result. Warnings are ignored.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "engine/codec/vl_scanline_decoder.h"

class vl_dib;
struct vl_image_attribute;

// libjpeg error manager whose error_exit jumps to `recovery` with -1.
struct vl_jpeg_error_mgr {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

class vl_jpeg_decoder final : public vl_scanline_decoder {
 public:
  ~vl_jpeg_decoder() override;
  int32_t get_src_offset() override;
  bool rewind() override;
  uint8_t* next_line() override;
  // Picks scale 8, 4, 2 or 1 from min(orig_height / height, orig_width / width).
  void set_decode_scale(int32_t width, int32_t height) override;
  // Destroys the decoder.
  virtual void release();

  // Creates the decompressor over the data and reads the header; false
  // (decompressor destroyed) on any fatal error or an incomplete header.
  bool read_header();

  jpeg_decompress_struct decompressor{};
  vl_jpeg_error_mgr error{};
  jpeg_source_mgr source_mgr{};
  const uint8_t* data = nullptr;  // from the first SOI; not owned
  uint32_t size = 0;
  // Stands in for a missing EOI after the data, so truncated data decodes as
  // far as it goes and nothing is cut from it.
  uint8_t eoi_tail[2] = {0xFF, 0xD9};
  int32_t tail_pending = 0;
  uint8_t* row_buffer = nullptr;
  int32_t created = 0;
  int32_t started = 0;
  int32_t color_transform = 1;
};

// Row decoder over `data` (not copied; must outlive the decoder), or null
// when there is no data, the header is bad, or the image has fewer
// components than `components` or is narrower than `width`.
[[nodiscard]] vl_jpeg_decoder* vl_jpeg_create_decoder(const uint8_t* data, uint32_t size,
                                                      int32_t width, int32_t height,
                                                      int32_t components, int32_t color_transform);

// Header facts of the image starting at the first SOI of `data`.
[[nodiscard]] bool vl_jpeg_read_info(const uint8_t* data, uint32_t size, int32_t* width,
                                     int32_t* height, int32_t* components,
                                     int32_t* bits_per_component, int32_t* color_transform);

// Resolution (JFIF), EXIF bytes (APP1 "Exif\0\0") and author/date-time
// (APP3) of a decompressor whose header was read with markers saved.
void vl_jpeg_read_attributes(jpeg_decompress_struct* decompressor, vl_image_attribute* attribute);

// Piece-by-piece decoding. The caller hands each new block of data with
// vl_jpeg_progressive_input (the pending skip is taken from it first) or by
// setting source_mgr's next byte and count itself; data that libjpeg left
// unread must be handed again in front of the next block.
struct vl_jpeg_progressive_context {
  vl_jpeg_error_mgr error;  // holds the recovery point
  jpeg_decompress_struct decompressor;
  jpeg_source_mgr source_mgr;
  int32_t pending_skip;
  void* (*alloc)(void*, size_t);
  void (*free)(void*, void*);
};

[[nodiscard]] vl_jpeg_progressive_context* vl_jpeg_progressive_create();
void vl_jpeg_progressive_destroy(vl_jpeg_progressive_context* context);
// Makes `data` the current block after dropping the pending skip from it;
// returns the bytes of `data` now handed to the decompressor.
size_t vl_jpeg_progressive_input(vl_jpeg_progressive_context* context, const uint8_t* data, size_t size);
// 0 header read (sizes and attributes filled), 1 error, 2 more data needed.
[[nodiscard]] int32_t vl_jpeg_progressive_read_header(vl_jpeg_progressive_context* context,
                                                      int32_t* width, int32_t* height,
                                                      int32_t* components,
                                                      vl_image_attribute* attribute);
[[nodiscard]] bool vl_jpeg_progressive_start(vl_jpeg_progressive_context* context, int32_t scale);
// True only when exactly one row was read into `row`.
[[nodiscard]] bool vl_jpeg_progressive_read_row(vl_jpeg_progressive_context* context, uint8_t* row);

// Encodes the bitmap with libjpeg's defaults: 1 component below 24 bits per
// pixel (1-bit rows expanded to 0/255 gray), 4 for CMYK (inverted, as
// Adobe's CMYK JPEGs store them), else 3 (RGB). On success *out is a new
// engine block (caller frees); on any failure false with *out null.
[[nodiscard]] bool vl_jpeg_encode(const vl_dib* dib, uint8_t** out, uint32_t* out_size);
