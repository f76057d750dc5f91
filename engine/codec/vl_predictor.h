// PNG and TIFF predictors of "FlateDecode"/"LZWDecode" ("Predictor" >= 10:
// PNG filters chosen per row by a tag byte; 2: TIFF horizontal differencing).
#pragma once

#include <cstdint>

// Row bytes of a predictor row, computed in 64 bits; -1 when a parameter is
// not positive or the row would reach vl_predictor_max_row bytes (hostile
// "Columns"/"Colors" must not wrap the size into a short buffer).
inline constexpr int64_t vl_predictor_max_row = int64_t{1} << 30;
int64_t vl_predictor_row_size(int32_t colors, int32_t bits_per_component, int32_t columns);

// Undoes one PNG-filtered row. `tagged_source` is the filter byte followed by
// the row's bytes; `previous` the previous unfiltered row or null (zeros).
// Filter types other than 1 to 4 copy the bytes. `dest` must not overlap
// `previous` (Paeth reads the previous row behind the write position).
void vl_png_unfilter_row(uint8_t* dest, const uint8_t* tagged_source, const uint8_t* previous,
                         int32_t bits_per_component, int32_t colors, int32_t columns);

// As above for a row of `row_bytes` bytes of which only `present` follow the
// tag byte (a final partial row); the rest of `dest` is left alone.
void vl_png_unfilter_row_part(uint8_t* dest, const uint8_t* tagged_source, const uint8_t* previous,
                              int32_t row_bytes, int32_t present, int32_t bytes_per_pixel);

// Undoes PNG filtering of a whole decoded stream in place: *buffer (engine
// memory) is replaced by a new block of the unfiltered rows and *size set to
// its length. False (buffer and size untouched) for bad parameters or when
// memory runs out.
bool vl_png_unfilter_buffer(uint8_t** buffer, uint32_t* size, int32_t colors,
                            int32_t bits_per_component, int32_t columns);

// TIFF predictor 2 on one row of `length` bytes, in place. Handles 1, 2, 4, 8
// and 16 bits per component.
void vl_tiff_unpredict_row(uint8_t* row, int32_t length, int32_t bits_per_component, int32_t colors,
                           int32_t columns);

// TIFF predictor 2 over a whole buffer of rows (a final partial row with its
// own length). False for bad parameters.
bool vl_tiff_unpredict_buffer(uint8_t* buffer, uint32_t size, int32_t colors,
                              int32_t bits_per_component, int32_t columns);
