/*
 * Undoes the stream filters named in a PDF dictionary and gives back plain bytes, or stops at an
 * image codec and reports which one. pdf_decode_filter_chain feeds the output block of one stage
 * to the next and frees the block before it, while pdf_decode_by_filter_name runs a single filter
 * and also turns fax and JPEG data into rows. The text and run-length decoders do their work here;
 * Flate, LZW, fax and JPEG go to the codec library once their settings are read. A negative count
 * from a stage ends the chain, which then releases its intermediate block and returns an empty
 * result.
 */
#include "engine/pdf/pdf_filters.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_fax_decoder.h"
#include "engine/codec/vl_flate.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/codec/vl_scanline_decoder.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Size of the fixed name and parameter arrays in pdf_decode_filter_chain; a longer "Filter" array
// is refused, not cut.
constexpr int32_t max_filters = 64;

int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_a85_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Accepts a dictionary or a stream, which stands for its own dictionary. Anything else gives null,
// which the decoders treat as no parameters.
const pdf_object_dictionary* params_of(const pdf_object* object) {
  pdf_object* direct = pdf_object::get_direct(object);
  if (!direct) return nullptr;
  if (direct->type == pdf_type_dictionary) return static_cast<const pdf_object_dictionary*>(direct);
  if (direct->type == pdf_type_stream) return static_cast<const pdf_object_stream*>(direct)->dict;
  return nullptr;
}

// The fallback applies only when the key is missing; a value that is present goes through
// get_integer whatever its type.
int32_t param_or(const pdf_object_dictionary* params, const char* key, int32_t fallback) {
  pdf_object* value = pdf_object_dictionary::get_element(params, key);
  return value ? pdf_object::get_integer(value) : fallback;
}

}  // namespace

// Works in two passes: the first finds an upper bound for the output, the second decodes. Each
// group of five digits is a base-85 number that yields four bytes, high byte first.
int32_t pdf_decode_ascii85(const uint8_t* data, uint32_t size, uint8_t*& result, uint32_t& result_size) {
  result = nullptr;
  result_size = 0;
  // Null with size 0 is valid input here: an earlier stage that found no data passes on exactly
  // that.
  if (!data) return size == 0 ? 0 : -1;
  uint64_t counted = 0;
  uint64_t zeros = 0;
  for (uint32_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    if (c == 'z') {
      ++zeros;
    } else if (!is_a85_space(c) && (c < '!' || c > 'u')) {
      // The counting pass has to stop at the same character as the decoding pass, or the block
      // could be too small for what is written.
      break;
    }
    ++counted;
  }
  if (counted == 0) return 0;
  // One byte per counted character is enough for digits, as five give four bytes, but a "z" gives
  // four bytes from one character and so needs three more. For "zz" this is 2 + 3 * 2 = 8.
  const uint64_t capacity = counted + 3 * zeros;
  if (capacity > 0xFFFFFFFFu) return -1;
  auto* out = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(capacity)));
  if (!out) return -1;
  uint32_t n = 0;
  uint32_t value = 0;
  int digits = 0;
  uint32_t i = 0;
  bool stopped = false;
  for (; i < size; ++i) {
    uint8_t c = data[i];
    if (is_a85_space(c)) continue;
    if (c >= '!' && c <= 'u') {
      value = value * 85 + (c - 33u);
      if (++digits == 5) {
        out[n++] = static_cast<uint8_t>(value >> 24);
        out[n++] = static_cast<uint8_t>(value >> 16);
        out[n++] = static_cast<uint8_t>(value >> 8);
        out[n++] = static_cast<uint8_t>(value);
        digits = 0;
        value = 0;
      }
    } else if (c == 'z') {
      // "z" stands for a whole group: a partial group before it is dropped.
      digits = 0;
      value = 0;
      std::memset(out + n, 0, 4);
      n += 4;
    } else {
      stopped = true;
      break;
    }
  }
  if (digits > 0) {
    // A short group is filled up with the highest digit, 84, and k digits yield k - 1 bytes. "5s"
    // has the digits 20 and 82; filled up, the value is 1094984874, whose top byte is 65, the
    // letter "A". A single leftover digit yields nothing.
    for (int k = digits; k < 5; ++k) value = value * 85 + 84;
    for (int k = 0; k < digits - 1; ++k) out[n++] = static_cast<uint8_t>(value >> (24 - 8 * k));
  }
  result = out;
  result_size = n;
  if (!stopped) return static_cast<int32_t>(size);
  // The stopping character counts as consumed, and so does a ">" right after it, so that both
  // characters of the "~>" end mark are skipped.
  uint32_t consumed = i + 1;
  if (consumed < size && data[consumed] == '>') ++consumed;
  return static_cast<int32_t>(consumed);
}

int32_t pdf_decode_asciihex(const uint8_t* data, uint32_t size, uint8_t*& result, uint32_t& result_size) {
  result = nullptr;
  result_size = 0;
  if (!data && size) return -1;
  const void* end_mark = size ? std::memchr(data, '>', size) : nullptr;
  const uint32_t limit = end_mark ? static_cast<uint32_t>(static_cast<const uint8_t*>(end_mark) - data) : size;
  // Two digits make one byte, and the extra byte leaves room for an odd last digit; it also keeps
  // the request above zero for empty input.
  auto* out = static_cast<uint8_t*>(vl_alloc(limit / 2 + 1));
  if (!out) return -1;
  uint32_t n = 0;
  int high = -1;
  uint32_t i = 0;
  for (; i < size; ++i) {
    uint8_t c = data[i];
    if (c == '>') {
      ++i;
      break;
    }
    int v = hex_digit(c);
    // Characters that are not hex digits are skipped wherever they stand, even between the two
    // digits of a byte.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out[n++] = static_cast<uint8_t>((high << 4) | v);
      high = -1;
    }
  }
  // A missing last digit counts as 0: "4A6>" gives the bytes 4A and 60.
  if (high >= 0) out[n++] = static_cast<uint8_t>(high << 4);
  result = out;
  result_size = n;
  return static_cast<int32_t>(i);
}

// A length byte below 128 is followed by that many plus one literal bytes; above 128, the next
// byte is repeated 257 minus the length times, so 254 followed by "A" gives "AAA". 128 ends the
// data. The first pass only adds up the output, the second writes it, and their conditions must
// stay identical because the writes have no bounds check of their own.
int32_t pdf_decode_runlength(const uint8_t* data, uint32_t size, uint8_t*& result, uint32_t& result_size) {
  result = nullptr;
  result_size = 0;
  if (!data && size) return -1;
  // Both passes count a run only as far as the input holds it.
  uint64_t total = 0;
  uint32_t i = 0;
  while (i < size) {
    uint8_t b = data[i];
    if (b == 128) break;
    if (b > 128) {
      if (i + 1 < size) total += 257u - b;
      // Comparing the distance left, instead of computing i + 2 first, keeps the index from
      // wrapping near the top of 32 bits.
      i = (size - i > 2) ? i + 2 : size;
    } else {
      uint32_t available = size - i - 1;
      // With a length byte of 9 but only 4 bytes left, 4 are counted here and 4 are copied below.
      total += (b + 1u < available) ? b + 1u : available;
      i = (uint64_t{i} + b + 2 < size) ? i + b + 2 : size;
    }
  }
  // Each two input bytes may stand for 128 output bytes; a chain of such
  // stages would grow without bound.
  if (total > pdf_max_runlength_output) return -1;
  auto* out = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(total ? total : 1)));
  if (!out) return -1;
  uint32_t n = 0;
  i = 0;
  while (i < size) {
    uint8_t b = data[i];
    if (b == 128) break;
    if (b > 128) {
      if (i + 1 < size) {
        std::memset(out + n, data[i + 1], 257u - b);
        n += 257u - b;
      }
      i = (size - i > 2) ? i + 2 : size;
    } else {
      uint32_t available = size - i - 1;
      uint32_t count = (b + 1u < available) ? b + 1u : available;
      std::memcpy(out + n, data + i + 1, count);
      n += count;
      i = (uint64_t{i} + b + 2 < size) ? i + b + 2 : size;
    }
  }
  result = out;
  result_size = n;
  // If the loop stopped at the 128 mark, the mark itself is counted as consumed.
  return i < size ? static_cast<int32_t>(i + 1) : static_cast<int32_t>(size);
}

int32_t pdf_decode_flate_lzw(bool is_lzw, const uint8_t* data, uint32_t size, const pdf_object_dictionary* params,
                             uint32_t estimated_size, uint8_t*& result, uint32_t& result_size) {
  // A cap of 0 means no limit, and the null pointer says that the caller does not ask about
  // truncation.
  return pdf_decode_flate_lzw_capped(is_lzw, data, size, params, estimated_size, 0, result, result_size, nullptr);
}

int32_t pdf_decode_flate_lzw_capped(bool is_lzw, const uint8_t* data, uint32_t size,
                                    const pdf_object_dictionary* params, uint32_t estimated_size, uint64_t cap,
                                    uint8_t*& result, uint32_t& result_size, bool* truncated) {
  result = nullptr;
  result_size = 0;
  int32_t predictor = 0, early_change = 1, colors = 0, bits = 0, columns = 0;
  // Without a dictionary, colors, bits and columns stay 0 along with predictor 0; with one,
  // missing keys get 1, 8 and 1. The early change is 1 in both cases.
  if (params) {
    predictor = param_or(params, "Predictor", 0);
    early_change = param_or(params, "EarlyChange", 1);
    colors = param_or(params, "Colors", 1);
    bits = param_or(params, "BitsPerComponent", 8);
    columns = param_or(params, "Columns", 1);
  }
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  int32_t consumed = vl_flate_or_lzw_decode_capped(is_lzw, data, size, early_change, predictor, colors, bits, columns,
                                                   estimated_size, cap, &out, &out_size, truncated);
  if (consumed < 0) {
    // The codec may have left a partial block behind; it is released here because callers get no
    // buffer on failure.
    vl_free(out);
    return -1;
  }
  result = out;
  result_size = out_size;
  return consumed;
}

vl_fax_decoder* pdf_create_fax_decoder(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                                       const pdf_object_dictionary* params) {
  vl_fax_params fax;
  // Tells the codec whether the settings come from a dictionary; without one, the other fields
  // keep the defaults of vl_fax_params.
  fax.present = params != nullptr;
  if (params) {
    fax.k = param_or(params, "K", 0);
    fax.end_of_line = param_or(params, "EndOfLine", 0) != 0;
    fax.byte_align = param_or(params, "EncodedByteAlign", 0) != 0;
    fax.black_is_1 = param_or(params, "BlackIs1", 0) != 0;
    fax.columns = param_or(params, "Columns", 1728);
    fax.rows = param_or(params, "Rows", 0);
    // The null returned here is turned into -1 by pdf_decode_all_scanlines when the call comes
    // through pdf_decode_by_filter_name.
    if (fax.columns < 1 || fax.rows < 0) return nullptr;
  }
  // Row sizes in 64 bits: Columns near 2^31 would overflow (Columns + 31).
  const int64_t pitch = (int64_t{fax.columns} + 31) / 32 * 4;
  if (pitch > INT32_MAX) return nullptr;
  return vl_create_fax_decoder(data, size, width, height, fax);
}

vl_flate_scanline_decoder* pdf_create_flate_decoder(const uint8_t* data, uint32_t size, int32_t width,
                                                    int32_t height, int32_t comps, int32_t bpc,
                                                    const pdf_object_dictionary* params) {
  int32_t predictor = 0, colors = 0, bits = 0, columns = 0;
  if (params) {
    predictor = param_or(params, "Predictor", 0);
    colors = param_or(params, "Colors", 1);
    bits = param_or(params, "BitsPerComponent", 8);
    columns = param_or(params, "Columns", 1);
  }
  return vl_create_flate_decoder(data, size, width, height, comps, bpc, predictor, colors, bits, columns);
}

int32_t pdf_decode_all_scanlines(vl_scanline_decoder* decoder, uint8_t*& result, uint32_t& result_size) {
  result = nullptr;
  result_size = 0;
  if (!decoder) return -1;
  const int32_t height = decoder->output_height;
  // Packed row size, rounded up to whole bytes: 10 pixels of one 1-bit component take (10 + 7) / 8
  // = 2 bytes.
  const int64_t row_bytes =
      (int64_t{decoder->bpc} * decoder->comps * decoder->output_width + 7) / 8;
  // Dividing the limit by the height tests the total size without multiplying first. It also keeps
  // the total within the 32-bit result size.
  if (height <= 0 || row_bytes <= 0 || (int64_t{1} << 30) / height < row_bytes) {
    vl_delete(decoder);
    return -1;
  }
  const size_t total = static_cast<size_t>(row_bytes) * static_cast<size_t>(height);
  auto* out = static_cast<uint8_t*>(vl_alloc(total));
  if (!out) {
    vl_delete(decoder);
    return -1;
  }
  // Rows the decoder cannot deliver stay zero rather than undefined.
  std::memset(out, 0, total);
  // The decoder's rows may be padded beyond the packed size. With a pitch of 4 and 2 packed bytes,
  // 2 are copied; a smaller pitch limits the copy instead, and the rest of the row stays zero.
  const size_t copy = static_cast<size_t>(decoder->pitch) < static_cast<size_t>(row_bytes)
                          ? static_cast<size_t>(decoder->pitch > 0 ? decoder->pitch : 0)
                          : static_cast<size_t>(row_bytes);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* line = decoder->get_scanline(row);
    if (!line) break;
    std::memcpy(out + static_cast<size_t>(row) * static_cast<size_t>(row_bytes), line, copy);
  }
  // Must be read before the decoder is destroyed, and after the rows, since the offset reflects
  // how far decoding got.
  const int32_t consumed = decoder->get_src_offset();
  vl_delete(decoder);
  result = out;
  result_size = static_cast<uint32_t>(total);
  return consumed;
}

int32_t pdf_decode_by_filter_name(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                                  vl_bytestring_view name, const pdf_object_dictionary* params, uint8_t*& result,
                                  uint32_t& result_size) {
  // result_size carries the estimate in and the size out, so it has to be saved before it is
  // cleared.
  const uint32_t estimate = result_size;
  result = nullptr;
  result_size = 0;
  if (name == "CCITTFaxDecode" || name == "CCF") {
    return pdf_decode_all_scanlines(pdf_create_fax_decoder(data, size, width, height, params), result, result_size);
  }
  if (name == "ASCII85Decode" || name == "A85") return pdf_decode_ascii85(data, size, result, result_size);
  if (name == "ASCIIHexDecode" || name == "AHx") return pdf_decode_asciihex(data, size, result, result_size);
  if (name == "RunLengthDecode" || name == "RL") return pdf_decode_runlength(data, size, result, result_size);
  if (name == "FlateDecode" || name == "Fl") {
    return pdf_decode_flate_lzw(false, data, size, params, estimate, result, result_size);
  }
  // LZW gets no estimate; the caller's value is used for Flate only.
  if (name == "LZWDecode" || name == "LZW") return pdf_decode_flate_lzw(true, data, size, params, 0, result, result_size);
  if (name == "DCTDecode" || name == "DCT") {
    int32_t transform = param_or(params, "ColorTransform", 1);
    return pdf_decode_all_scanlines(vl_jpeg_create_decoder(data, size, width, height, 0, transform), result,
                                    result_size);
  }
  return -1;
}

bool pdf_decode_filter_chain(const uint8_t* source, uint32_t source_size, const pdf_object_dictionary* dict,
                             uint32_t estimated_size, bool leave_last_flate, pdf_filter_chain_result& result) {
  return pdf_decode_filter_chain(source, source_size, dict, estimated_size, leave_last_flate, 0, result);
}

bool pdf_decode_filter_chain(const uint8_t* source, uint32_t source_size, const pdf_object_dictionary* dict,
                             uint32_t estimated_size, bool leave_last_flate, uint64_t output_limit,
                             pdf_filter_chain_result& result) {
  result = pdf_filter_chain_result();
  // An earlier stage may legitimately be larger than the result (hex text
  // is twice its bytes), never by this much.
  const uint64_t stage_limit = output_limit ? output_limit * 4 + 65536 : 0;
  bool truncated = false;
  pdf_object* filter = pdf_object_dictionary::get_element_value(dict, "Filter");
  if (!filter || (filter->type != pdf_type_array && filter->type != pdf_type_name)) return false;

  vl_bytestring names[max_filters];
  const pdf_object_dictionary* params[max_filters] = {};
  int32_t count = 0;
  pdf_object* decode_parms = pdf_object_dictionary::get_element_value(dict, "DecodeParms");
  if (filter->type == pdf_type_array) {
    auto* array = static_cast<pdf_object_array*>(filter);
    count = pdf_object_array::get_count(array);
    if (count > max_filters) return false;
    auto* parms_array = pdf_as_array(decode_parms);
    for (int32_t i = 0; i < count; ++i) {
      names[i] = pdf_object_array::get_string(array, i);
      // Parameters are matched to filters by position. When "Filter" is an array but "DecodeParms"
      // is not, no filter gets any.
      params[i] = parms_array ? params_of(pdf_object_array::get_element(parms_array, i)) : nullptr;
    }
  } else {
    count = 1;
    names[0] = static_cast<pdf_object_name*>(filter)->name;
    params[0] = params_of(decode_parms);
  }

  const uint8_t* current = source;
  uint32_t current_size = source_size;
  // Every successful exit goes through here. The cast drops const because the data may be the
  // caller's own source; the caller must compare the pointers and free the block only when they
  // differ.
  auto finish = [&](const vl_bytestring& image_filter, const pdf_object_dictionary* image_params) {
    result.data = const_cast<uint8_t*>(current);
    result.size = current_size;
    result.image_filter = image_filter;
    result.image_params = image_params;
    result.truncated = truncated;
    return true;
  };
  // An empty "Filter" array skips the loop and succeeds with the source unchanged.
  for (int32_t i = 0; i < count; ++i) {
    const vl_bytestring& name = names[i];
    const bool last = i == count - 1;
    // The estimate describes the final data, so an earlier stage does not get it.
    const uint32_t estimate = last ? estimated_size : 0;
    // An empty name ends the chain successfully with the bytes decoded so far, and later filters
    // are not applied.
    if (name.is_empty()) return finish(vl_bytestring(), params[i]);
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    int32_t consumed = 0;
    if (name.equal("FlateDecode") || name.equal("Fl")) {
      // The data stays compressed, and its parameters go back with it so that the caller can
      // decode it. A Flate stage earlier in the chain is still decoded here.
      if (leave_last_flate && last) return finish(vl_bytestring("FlateDecode"), params[i]);
      bool cut = false;
      consumed = pdf_decode_flate_lzw_capped(false, current, current_size, params[i], estimate,
                                             last ? output_limit : stage_limit, out, out_size, &cut);
      // Once a stage has been cut, the flag stays set, even if later stages run to their end.
      truncated = truncated || cut;
    } else if (name.equal("LZWDecode") || name.equal("LZW")) {
      consumed = pdf_decode_flate_lzw(true, current, current_size, params[i], estimate, out, out_size);
    } else if (name.equal("ASCII85Decode") || name.equal("A85")) {
      consumed = pdf_decode_ascii85(current, current_size, out, out_size);
    } else if (name.equal("ASCIIHexDecode") || name.equal("AHx")) {
      consumed = pdf_decode_asciihex(current, current_size, out, out_size);
    } else if (name.equal("RunLengthDecode") || name.equal("RL")) {
      consumed = pdf_decode_runlength(current, current_size, out, out_size);
    } else if (name.equal("DCT")) {
      // The short names DCT and CCF are reported in their long form, so a caller has one spelling
      // to compare for each codec.
      return finish(vl_bytestring("DCTDecode"), params[i]);
    } else if (name.equal("CCF")) {
      return finish(vl_bytestring("CCITTFaxDecode"), params[i]);
    } else {
      // Any other name, the long image names included, is returned as it stands with the bytes
      // that filter would receive. This stops the chain at any position, not just the last.
      return finish(name, params[i]);
    }
    if (consumed < 0) {
      vl_free(out);
      // The intermediate block belongs to this function until finish hands it over; the source
      // never does, hence the comparison.
      if (current != source) vl_free(const_cast<uint8_t*>(current));
      result = pdf_filter_chain_result();
      return false;
    }
    // The old input can go only now, after the stage has read it. The new block may be null with
    // size 0, as when ASCII85 finds no digits.
    if (current != source) vl_free(const_cast<uint8_t*>(current));
    current = out;
    current_size = out_size;
  }
  return finish(vl_bytestring(), nullptr);
}
