// JBIG2 as the rest of the engine sees it: decoding a "JBIG2Decode" stream
// (with its optional "JBIG2Globals" data) into a one-bit bitmap the caller
// made, and encoding a one-bit bitmap as such a stream.
#pragma once

#include <cstdint>

// Decodes the first page of `data` into buffer (height rows of pitch bytes,
// most significant bit first). The buffer is cleared first and written in
// every case; on success it is inverted (0 = black) and 1 is returned. Any
// failure (truncated data, missing segments, limits, empty page data, a
// failing globals block) returns 0 and leaves what was decoded uninverted.
// Page information segments never change the bitmap's size.
[[nodiscard]] int32_t vl_jbig2_decode(int32_t width, int32_t height, const uint8_t* data, uint32_t size,
                                      const uint8_t* global_data, uint32_t global_size, uint8_t* buffer,
                                      int32_t pitch);

// Encodes rows (most significant bit first, 1 = black, `pitch` bytes a row)
// as a page information segment and one immediate generic region segment
// (arithmetic, template 0, nominal AT pixels, TPGDON): no file header, no
// end-of-page or end-of-file segment. *out_data comes from the engine
// allocator and belongs to the caller; the global outputs are always null
// and 0. The caller's rows are only read. False (null data) on failure.
[[nodiscard]] bool vl_jbig2_encode_bitmap(const uint8_t* rows, int32_t width, int32_t height, int32_t pitch,
                                          uint8_t** out_data, uint32_t* out_size, uint8_t** out_global_data,
                                          uint32_t* out_global_size);
