// Flate (zlib) decoding row by row and as a whole, LZW as a whole, both with
// the PNG and TIFF predictors, and the Flate encoder with the PNG "Up"
// predictor the writer uses for cross-reference streams. All memory,
// zlib's included, comes from the engine memory manager.
#pragma once

#include <cstdint>

#include "engine/codec/vl_scanline_decoder.h"

struct z_stream_s;

// An inflate stream (15-bit window, zlib header) whose record and working
// memory come from `alloc`/`free` (zlib's callback types); null on failure.
// Release it with vl_flate_delete_stream.
z_stream_s* vl_flate_new_stream(void* (*alloc)(void*, unsigned, unsigned), void (*free)(void*, void*));
void vl_flate_delete_stream(z_stream_s* stream);

class vl_flate_scanline_decoder final : public vl_scanline_decoder {
 public:
  enum predictor_kind : int32_t { kNone = 0, kTiff = 1, kPng = 2 };

  ~vl_flate_scanline_decoder() override;
  int32_t get_src_offset() override;
  bool rewind() override;
  uint8_t* next_line() override;
  void set_decode_scale(int32_t, int32_t) override {}
  // Destroys the decoder.
  virtual void release();

  z_stream_s* stream = nullptr;  // made by rewind
  const uint8_t* source = nullptr;
  uint32_t source_size = 0;
  uint8_t* row_buffer = nullptr;
  uint8_t* previous_row = nullptr;
  uint8_t* work_row = nullptr;
  uint8_t* tagged_row = nullptr;
  int32_t predictor = kNone;
  int32_t colors = 0;
  int32_t bits_per_component = 0;
  int32_t columns = 0;
  int32_t predictor_row_size = 0;
  int32_t leftover = 0;

 private:
  // Inflates exactly `count` bytes; bytes the data cannot fill become zero.
  void inflate_bytes(uint8_t* dest, uint32_t count);
  // Decodes and un-predicts one predictor row into `dest`.
  void decode_predictor_row(uint8_t* dest);
};

// New row decoder over `source` (not copied; must outlive the decoder), or
// null for sizes no buffer can hold, invalid predictor parameters, or when
// memory runs out. Predictor >= 10: PNG; 2: TIFF; others: none. With a
// predictor and Colors * BitsPerComponent * Columns = 0 the image's comps,
// bpc and width stand in.
[[nodiscard]] vl_flate_scanline_decoder* vl_create_flate_decoder(
    const uint8_t* source, uint32_t source_size, int32_t width, int32_t height, int32_t comps,
    int32_t bpc, int32_t predictor, int32_t colors, int32_t bits_per_component, int32_t columns);

// Inflates the whole source into a new engine block (*out, caller frees).
// `estimate` (0: none) sizes the first buffer. Corrupt or truncated data is
// no error: what was produced is returned. False (nothing returned) when
// memory runs out or the output would pass 4 GiB - 1.
[[nodiscard]] bool vl_inflate_to_buffer(const uint8_t* source, uint32_t size, uint32_t estimate,
                                        uint8_t** out, uint32_t* out_size, uint32_t* consumed);
// As above with a lower output limit (bytes); the limit check itself.
[[nodiscard]] bool vl_inflate_to_buffer_limited(const uint8_t* source, uint32_t size,
                                                uint32_t estimate, uint64_t limit, uint8_t** out,
                                                uint32_t* out_size, uint32_t* consumed);

// As above, but a cap that is reached is no failure: inflating stops there
// (the consumer can use no more), the bytes so far are returned and
// *truncated (may be null) is set.
[[nodiscard]] bool vl_inflate_to_buffer_capped(const uint8_t* source, uint32_t size, uint32_t estimate,
                                               uint64_t limit, bool truncate, uint8_t** out, uint32_t* out_size,
                                               uint32_t* consumed, bool* truncated);

// Whole-stream Flate or LZW decode followed by the predictor. Returns the
// source bytes consumed, or -1 (nothing returned) on failure: LZW errors, no
// output from LZW, bad predictor parameters, memory.
[[nodiscard]] int32_t vl_flate_or_lzw_decode(bool is_lzw, const uint8_t* source, uint32_t size,
                                             int32_t early_change, int32_t predictor, int32_t colors,
                                             int32_t bits_per_component, int32_t columns,
                                             uint32_t estimated_size, uint8_t** out,
                                             uint32_t* out_size);

// As above; a Flate output that reaches `cap` bytes (0: none) after the
// predictor stops there with *truncated set (may be null). LZW output is
// bounded by its input and taken whole.
[[nodiscard]] int32_t vl_flate_or_lzw_decode_capped(bool is_lzw, const uint8_t* source, uint32_t size,
                                                    int32_t early_change, int32_t predictor, int32_t colors,
                                                    int32_t bits_per_component, int32_t columns,
                                                    uint32_t estimated_size, uint64_t cap, uint8_t** out,
                                                    uint32_t* out_size, bool* truncated);

// Filters `source` with the PNG Up predictor in rows of `columns` bytes
// ("Columns n Predictor 12", 1..255) and deflates it at zlib `level` (the
// highest by default) into a new engine block. Returns 1 on success, 0 on
// failure (no block is returned).
[[nodiscard]] int32_t vl_flate_encode_with_up_predictor(const uint8_t* source, uint32_t size,
                                                        uint8_t** out, uint32_t* out_size,
                                                        uint32_t columns = 7, int32_t level = 9);
