// CCITT fax (T.4 Group 3 1-D/2-D, T.6 Group 4) row decoder and the row-level
// coding primitives it is built from (JBIG2's MMR regions reuse the 2-D one).
//
// Row convention of the primitives: a row is a bit string of `columns`
// pixels, most significant bit first; a SET bit is WHITE and a CLEAR bit is
// BLACK. Callers fill a row with 0xFF bytes before decoding into it. Bit
// positions count from the most significant bit of byte 0 of the source and
// never move beyond `bit_count`: a code cut off by the end of the data ends
// the row.
#pragma once

#include <cstdint>

#include "engine/codec/vl_scanline_decoder.h"

// "DecodeParms" of a CCITTFaxDecode filter. `present` false means the stream
// has no parameters dictionary: defaults apply and nothing is validated.
struct vl_fax_params {
  bool present = false;
  int32_t k = 0;              // "K": < 0 pure 2-D, 0 pure 1-D, > 0 mixed
  bool end_of_line = false;   // "EndOfLine"
  bool byte_align = false;    // "EncodedByteAlign"
  bool black_is_1 = false;    // "BlackIs1"
  int32_t columns = 1728;     // "Columns"
  int32_t rows = 0;           // "Rows"; 0: the caller's height
};

class vl_fax_decoder final : public vl_scanline_decoder {
 public:
  ~vl_fax_decoder() override;
  int32_t get_src_offset() override;
  bool rewind() override;
  uint8_t* next_line() override;
  void set_decode_scale(int32_t, int32_t) override {}

  int32_t k = 0;
  int32_t end_of_line = 0;
  int32_t byte_align = 0;
  int32_t black_is_1 = 0;
  int64_t bit_position = 0;
  const uint8_t* source = nullptr;
  int64_t source_size = 0;
  uint8_t* row_buffer = nullptr;
  uint8_t* reference_row = nullptr;
  // Changing elements of the reference row and of the row being decoded
  // (positions, then two sentinels equal to Columns); 2-D rows find b1 and
  // b2 in them instead of searching the bitmap.
  int32_t* reference_changes = nullptr;
  int32_t* coded_changes = nullptr;
};

// New fax decoder over `source` (not copied; must outlive the decoder), or
// null for invalid parameters or when memory runs out. `height` is the
// image's height, used when "Rows" is 0.
[[nodiscard]] vl_fax_decoder* vl_create_fax_decoder(const uint8_t* source, uint32_t size,
                                                    int32_t width, int32_t height,
                                                    const vl_fax_params& params);

// Skips an end-of-line code (at least 11 zero bits and a 1) at *position;
// leaves the position unchanged when there is none.
void vl_fax_skip_eol(const uint8_t* source, int64_t bit_count, int64_t* position);

// One 1-D (modified Huffman) coded row. Returns false when the row ended on
// an unrecognised code or the end of data.
bool vl_fax_decode_1d(const uint8_t* source, int64_t bit_count, int64_t* position, uint8_t* row,
                      int32_t columns);

// One 2-D (modified READ / T.6) coded row against `reference_row` (same
// convention; an all-0xFF row for the first row). Returns false when the row
// ended on an unrecognised code or the end of data.
bool vl_fax_decode_2d(const uint8_t* source, int64_t bit_count, int64_t* position, uint8_t* row,
                      const uint8_t* reference_row, int32_t columns);

// First position >= start whose pixel has `colour` (1 white, 0 black), or
// `columns` when there is none.
int32_t vl_fax_find_changing(const uint8_t* row, int32_t columns, int32_t start, int colour);

// Clears (blackens) pixels [start, end) clipped to [0, columns).
void vl_fax_fill_black(uint8_t* row, int32_t columns, int32_t start, int32_t end);
