// The stream filter chain and its whole-buffer decoders (ASCII85, ASCIIHex,
// RunLength, Flate and LZW with predictors), the creation of the CCITT fax
// and Flate row decoders from "DecodeParms", and the single-filter decoder
// used for inline images.
//
// Every output buffer is a new engine block that belongs to the caller (free
// with vl_free). Decoders return the number of source bytes consumed, or -1
// on failure (no buffer then).
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

struct pdf_object_dictionary;
class vl_scanline_decoder;
class vl_fax_decoder;
class vl_flate_scanline_decoder;

struct pdf_filter_chain_result {
  uint8_t* data = nullptr;  // the source itself, or a new block
  uint32_t size = 0;
  vl_bytestring image_filter;  // where decoding stopped; empty when all applied
  const pdf_object_dictionary* image_params = nullptr;
  bool truncated = false;  // a Flate stage stopped at the output limit
};

// Applies the "Filter" chain of dict to source. False when "Filter" is
// absent or neither a name nor an array, or when a decoder fails (nothing is
// returned then). On success result.data is the source itself when no
// filter produced new data. The estimate goes to the last filter only.
bool pdf_decode_filter_chain(const uint8_t* source, uint32_t source_size, const pdf_object_dictionary* dict,
                             uint32_t estimated_size, bool leave_last_flate, pdf_filter_chain_result& result);
// As above with the most output the consumer can use (0: no limit): a Flate
// stage stops there (earlier stages at a few times it) and result.truncated
// is set; the bytes up to the limit are delivered.
bool pdf_decode_filter_chain(const uint8_t* source, uint32_t source_size, const pdf_object_dictionary* dict,
                             uint32_t estimated_size, bool leave_last_flate, uint64_t output_limit,
                             pdf_filter_chain_result& result);

// One filter by name (inline images). result_size: in, the estimate for
// Flate; out, the size. Unknown names give -1 with no buffer.
int32_t pdf_decode_by_filter_name(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                                  vl_bytestring_view filter_name, const pdf_object_dictionary* params,
                                  uint8_t*& result, uint32_t& result_size);

int32_t pdf_decode_ascii85(const uint8_t* data, uint32_t size, uint8_t*& result, uint32_t& result_size);
int32_t pdf_decode_asciihex(const uint8_t* data, uint32_t size, uint8_t*& result, uint32_t& result_size);
// Runs cut short by the end of the input are filled only from the bytes
// present (a repeat run without its byte adds nothing). Output above
// pdf_max_runlength_output bytes fails (-1).
inline constexpr uint32_t pdf_max_runlength_output = 1u << 30;
int32_t pdf_decode_runlength(const uint8_t* data, uint32_t size, uint8_t*& result, uint32_t& result_size);
int32_t pdf_decode_flate_lzw(bool is_lzw, const uint8_t* data, uint32_t size, const pdf_object_dictionary* params,
                             uint32_t estimated_size, uint8_t*& result, uint32_t& result_size);
// As above; Flate output stops at `cap` bytes (0: none) with *truncated set.
int32_t pdf_decode_flate_lzw_capped(bool is_lzw, const uint8_t* data, uint32_t size,
                                    const pdf_object_dictionary* params, uint32_t estimated_size, uint64_t cap,
                                    uint8_t*& result, uint32_t& result_size, bool* truncated);

// Fax decoder from "DecodeParms" (K, EndOfLine, EncodedByteAlign, BlackIs1,
// Columns 1728, Rows 0 = the caller's height). Null for Columns < 1 or
// Rows < 0 in a given dictionary, and for row sizes that do not fit.
vl_fax_decoder* pdf_create_fax_decoder(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                                       const pdf_object_dictionary* params);
vl_flate_scanline_decoder* pdf_create_flate_decoder(const uint8_t* data, uint32_t size, int32_t width,
                                                    int32_t height, int32_t comps, int32_t bpc,
                                                    const pdf_object_dictionary* params);
// Decodes every row into one buffer (rows the decoder cannot deliver are zero
// bytes); at most 2^30 bytes. Always destroys the decoder it was given.
int32_t pdf_decode_all_scanlines(vl_scanline_decoder* decoder, uint8_t*& result, uint32_t& result_size);
