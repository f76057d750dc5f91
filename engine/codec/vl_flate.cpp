/*
 * Inflates zlib data in two ways: row by row through a scanline decoder that keeps its position
 * between calls, or whole into a growing engine block. Both undo a PNG or TIFF predictor after
 * inflating, and the whole-stream path can take LZW input instead. The row decoder has no stream
 * until rewind succeeds, and each next_line then continues from where the last one stopped. The
 * whole-stream entry points are thin wrappers that end in the capped variants. The encoder runs
 * the other way: it applies the PNG Up filter, then deflates.
 */
#include "engine/codec/vl_flate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_lzw.h"
#include "engine/codec/vl_predictor.h"

// The record is allocated through the same callbacks zlib will use and keeps them in zalloc and
// zfree, so vl_flate_delete_stream needs nothing but the record. Both callbacks are called with a
// null opaque pointer.
z_stream_s* vl_flate_new_stream(void* (*alloc)(void*, unsigned, unsigned), void (*free)(void*, void*)) {
  if (!alloc || !free) return nullptr;
  auto* stream = static_cast<z_stream*>(alloc(nullptr, 1, sizeof(z_stream)));
  if (!stream) return nullptr;
  // inflateInit reads next_in, avail_in and opaque, so they must be zero rather than whatever the
  // allocator left there.
  std::memset(stream, 0, sizeof(z_stream));
  stream->zalloc = alloc;
  stream->zfree = free;
  if (inflateInit(stream) != Z_OK) {
    free(nullptr, stream);
    return nullptr;
  }
  return stream;
}

// Accepts null. The order matters: inflateEnd frees zlib's working memory through the record, so
// the record itself must go last.
void vl_flate_delete_stream(z_stream_s* stream) {
  if (!stream) return;
  inflateEnd(stream);
  stream->zfree(nullptr, stream);
}

// ---- row decoder -------------------------------------------------------------

vl_flate_scanline_decoder::~vl_flate_scanline_decoder() {
  vl_flate_delete_stream(stream);
  vl_free(row_buffer);
  vl_free(previous_row);
  vl_free(work_row);
  vl_free(tagged_row);
}

void vl_flate_scanline_decoder::release() { vl_delete(this); }

// Counts the compressed bytes zlib has taken so far, not the decoded ones, and stops at INT32_MAX.
// It is 0 until rewind has made a stream.
int32_t vl_flate_scanline_decoder::get_src_offset() {
  if (!stream) return 0;
  return static_cast<int32_t>(std::min<uLong>(stream->total_in, INT32_MAX));
}

// Starts over with a fresh stream on the first source byte. If the new stream cannot be made,
// stream stays null and next_line returns null until a later rewind succeeds.
bool vl_flate_scanline_decoder::rewind() {
  vl_flate_delete_stream(stream);
  stream = vl_flate_new_stream(vl_zlib_alloc, vl_zlib_free);
  if (!stream) return false;
  stream->next_in = const_cast<Bytef*>(source);
  stream->avail_in = source_size;
  // Bytes still waiting in work_row belong to the old position, and the first PNG row predicts
  // from a row of zeros, so both must be reset along with the stream.
  leftover = 0;
  if (previous_row) std::memset(previous_row, 0, static_cast<size_t>(predictor_row_size));
  return true;
}

void vl_flate_scanline_decoder::inflate_bytes(uint8_t* dest, uint32_t count) {
  stream->next_out = dest;
  stream->avail_out = count;
  // One inflate call may stop short of filling dest, so it is repeated until the row is full. The
  // end of the stream, an error or a call that writes nothing ends the loop.
  while (stream->avail_out > 0) {
    const uInt before = stream->avail_out;
    const int rc = inflate(stream, Z_SYNC_FLUSH);
    if (rc != Z_OK || stream->avail_out == before) break;
  }
  // Data ran out: a row must not keep bytes of an earlier row.
  if (stream->avail_out > 0) std::memset(stream->next_out, 0, stream->avail_out);
}

// dest is row_buffer when predictor rows and image rows are equally long, otherwise work_row. It
// must hold predictor_row_size bytes.
void vl_flate_scanline_decoder::decode_predictor_row(uint8_t* dest) {
  const auto size = static_cast<uint32_t>(predictor_row_size);
  if (predictor == kPng) {
    // Each PNG row is preceded by one byte naming its filter, so size + 1 bytes are read into
    // tagged_row and only size bytes reach dest.
    inflate_bytes(tagged_row, size + 1);
    vl_png_unfilter_row(dest, tagged_row, previous_row, bits_per_component, colors, columns);
    // The next row is predicted from the unfiltered bytes. They are copied because the caller's
    // buffer is reused before then.
    std::memcpy(previous_row, dest, size);
  } else {
    inflate_bytes(dest, size);
    vl_tiff_unpredict_row(dest, predictor_row_size, bits_per_component, colors, columns);
  }
}

// Returns row_buffer, which the next call overwrites. Rows are not counted against the image
// height: once the data has run out, the inflated bytes are zeros and the call still returns a
// row.
uint8_t* vl_flate_scanline_decoder::next_line() {
  if (!stream) return nullptr;
  if (predictor == kNone) {
    inflate_bytes(row_buffer, static_cast<uint32_t>(pitch));
    return row_buffer;
  }
  if (predictor_row_size == pitch) {
    decode_predictor_row(row_buffer);
    return row_buffer;
  }
  // Image rows cut from a stream of predictor rows of another length.
  int32_t filled = std::min(leftover, pitch);
  // The unused bytes are the tail of work_row, so they start at predictor_row_size - leftover.
  // With predictor rows of 4 bytes and a pitch of 10, the first call takes 4, 4 and 2 and leaves
  // 2; the second starts with those 2 from offset 2, then takes 4 and 4 and leaves none.
  std::memcpy(row_buffer, work_row + (predictor_row_size - leftover), static_cast<size_t>(filled));
  leftover -= filled;
  while (filled < pitch) {
    decode_predictor_row(work_row);
    const int32_t take = std::min(predictor_row_size, pitch - filled);
    std::memcpy(row_buffer + filled, work_row, static_cast<size_t>(take));
    filled += take;
    // Nonzero only after the last predictor row of this image row, because earlier ones are taken
    // whole.
    leftover += predictor_row_size - take;
  }
  return row_buffer;
}

// Checks the sizes and allocates the buffers but makes no stream, so the caller must call rewind
// before the first next_line.
vl_flate_scanline_decoder* vl_create_flate_decoder(const uint8_t* source, uint32_t source_size,
                                                   int32_t width, int32_t height, int32_t comps,
                                                   int32_t bpc, int32_t predictor, int32_t colors,
                                                   int32_t bits_per_component, int32_t columns) {
  if (!source && source_size) return nullptr;
  if (height < 0) return nullptr;
  const int64_t pitch = vl_predictor_row_size(comps, bpc, width);
  if (pitch <= 0) return nullptr;
  int32_t kind = vl_flate_scanline_decoder::kNone;
  if (predictor >= 10)
    kind = vl_flate_scanline_decoder::kPng;
  else if (predictor == 2)
    kind = vl_flate_scanline_decoder::kTiff;
  int64_t row_size = 0;
  if (kind != vl_flate_scanline_decoder::kNone) {
    // A zero in any of the three makes the product zero, and then all three are replaced together.
    // With 3 components of 8 bits and a width of 100, the predictor row becomes 300 bytes, the
    // same as the pitch.
    if (int64_t{colors} * bits_per_component * columns == 0) {
      colors = comps;
      bits_per_component = bpc;
      columns = width;
    }
    row_size = vl_predictor_row_size(colors, bits_per_component, columns);
    if (row_size <= 0) return nullptr;
  }
  auto* decoder = vl_new<vl_flate_scanline_decoder>();
  if (!decoder) return nullptr;
  decoder->source = source;
  decoder->source_size = source_size;
  decoder->orig_width = decoder->output_width = width;
  decoder->orig_height = decoder->output_height = height;
  decoder->comps = comps;
  decoder->bpc = bpc;
  decoder->pitch = static_cast<int32_t>(pitch);
  decoder->predictor = kind;
  decoder->colors = colors;
  decoder->bits_per_component = bits_per_component;
  decoder->columns = columns;
  decoder->predictor_row_size = static_cast<int32_t>(row_size);
  decoder->row_buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(pitch)));
  bool ok = decoder->row_buffer != nullptr;
  // Without a predictor these three buffers stay null, next_line never touches them, and rewind
  // tests previous_row before clearing it.
  if (ok && kind != vl_flate_scanline_decoder::kNone) {
    const auto n = static_cast<size_t>(row_size);
    decoder->previous_row = static_cast<uint8_t*>(vl_alloc(n));
    decoder->work_row = static_cast<uint8_t*>(vl_alloc(n));
    decoder->tagged_row = static_cast<uint8_t*>(vl_alloc(n + 1));
    ok = decoder->previous_row && decoder->work_row && decoder->tagged_row;
    if (ok) std::memset(decoder->previous_row, 0, n);
  }
  if (!ok) {
    // The destructor frees whichever buffers were allocated, so a partial set needs no separate
    // handling.
    vl_delete(decoder);
    return nullptr;
  }
  std::memset(decoder->row_buffer, 0, static_cast<size_t>(pitch));
  return decoder;
}

// ---- whole stream --------------------------------------------------------------

namespace {

// Ends the stream on every path out of vl_inflate_to_buffer.
struct inflate_guard {
  z_stream* stream;
  ~inflate_guard() { vl_flate_delete_stream(stream); }
};

}  // namespace

// The limit is the largest size out_size can express.
bool vl_inflate_to_buffer(const uint8_t* source, uint32_t size, uint32_t estimate, uint8_t** out,
                          uint32_t* out_size, uint32_t* consumed) {
  return vl_inflate_to_buffer_limited(source, size, estimate, UINT32_MAX, out, out_size, consumed);
}

bool vl_inflate_to_buffer_limited(const uint8_t* source, uint32_t size, uint32_t estimate,
                                  uint64_t limit, uint8_t** out, uint32_t* out_size,
                                  uint32_t* consumed) {
  // With truncate false, running into the limit is a failure and no block is returned.
  return vl_inflate_to_buffer_capped(source, size, estimate, limit, false, out, out_size, consumed, nullptr);
}

// Inflates into one block that grows whenever it fills. The guard ends the stream on return, but
// the block is not guarded, so each failure after its allocation has to free it. Corrupt input
// merely ends the loop, and the bytes produced up to there are returned as success.
bool vl_inflate_to_buffer_capped(const uint8_t* source, uint32_t size, uint32_t estimate, uint64_t limit,
                                 bool truncate, uint8_t** out, uint32_t* out_size, uint32_t* consumed,
                                 bool* truncated) {
  // Keeps capacity between 1 and UINT32_MAX, so the casts to zlib's avail_out and to the 32-bit
  // out_size lose nothing.
  limit = std::min<uint64_t>(std::max<uint64_t>(limit, 1), UINT32_MAX);
  *out = nullptr;
  *out_size = 0;
  *consumed = 0;
  if (truncated) *truncated = false;
  if (!source && size) return false;
  inflate_guard guard{vl_flate_new_stream(vl_zlib_alloc, vl_zlib_free)};
  z_stream* stream = guard.stream;
  if (!stream) return false;
  // Without an estimate the first guess is twice the input. Empty input would give 0, which the
  // clamp below raises to 1 so that there is a block to return.
  uint64_t capacity = estimate ? estimate : uint64_t{2} * size;
  const uint64_t step = estimate ? 10240 : std::max<uint64_t>(size, 10240);
  capacity = std::max<uint64_t>(std::min<uint64_t>(capacity, limit), 1);
  auto* buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(capacity)));
  if (!buffer) return false;
  stream->next_in = const_cast<Bytef*>(source);
  stream->avail_in = size;
  stream->next_out = buffer;
  stream->avail_out = static_cast<uInt>(capacity);
  bool space_left_before = false;
  for (;;) {
    const int rc = inflate(stream, Z_SYNC_FLUSH);
    // Z_STREAM_END, corrupt data and a call that can make no progress all leave here with the
    // output so far.
    if (rc != Z_OK) break;
    if (stream->avail_out == 0) {
      space_left_before = false;
      if (capacity >= limit) {
        if (truncate) {
          // The consumer can use no more: keep what fits, and say it was
          // cut when one more byte was there.
          uint8_t probe = 0;
          // The extra byte goes to a local, not to the full block. zlib still counts it in
          // total_out, which is why the final size is clamped to capacity.
          stream->next_out = &probe;
          stream->avail_out = 1;
          const int more = inflate(stream, Z_SYNC_FLUSH);
          if (truncated && (more == Z_OK || more == Z_STREAM_END) && stream->avail_out == 0) *truncated = true;
          break;
        }
        // The output no longer fits a 32-bit size: refuse rather than wrap.
        vl_free(buffer);
        return false;
      }
      // Geometric growth keeps the reallocations (and copies) of a stream
      // that inflates a thousandfold to a few dozen.
      uint64_t grown = std::max<uint64_t>(capacity + step, capacity * 2);
      if (!estimate && stream->total_in > 0) {
        // The expansion seen so far, rounded up and held to 32, predicts the final size. For 1000
        // input bytes and a full first block of 2000 after 100 consumed, the ratio is 20, so the
        // block grows to 20000 rather than 12240.
        const uint64_t ratio = std::min<uint64_t>((stream->total_out + stream->total_in - 1) / stream->total_in, 32);
        grown = std::max<uint64_t>(grown, uint64_t{size} * ratio);
      }
      grown = std::min<uint64_t>(grown, limit);
      auto* bigger = static_cast<uint8_t*>(vl_realloc(buffer, static_cast<size_t>(grown)));
      // After a failed realloc the old block is still allocated and has to be freed here.
      if (!bigger) {
        vl_free(buffer);
        return false;
      }
      buffer = bigger;
      // The block may have moved, so next_out is set again from the new base, just past the bytes
      // already written.
      stream->next_out = buffer + capacity;
      stream->avail_out = static_cast<uInt>(grown - capacity);
      capacity = grown;
      continue;
    }
    // Success with room left: one more call settles whether data remains.
    if (space_left_before) break;
    // Cleared whenever the block fills, so only two calls in a row that leave room end the loop.
    space_left_before = true;
  }
  *out = buffer;
  *out_size = static_cast<uint32_t>(std::min<uint64_t>(stream->total_out, capacity));
  *consumed = static_cast<uint32_t>(stream->total_in);
  return true;
}

int32_t vl_flate_or_lzw_decode(bool is_lzw, const uint8_t* source, uint32_t size,
                               int32_t early_change, int32_t predictor, int32_t colors,
                               int32_t bits_per_component, int32_t columns,
                               uint32_t estimated_size, uint8_t** out, uint32_t* out_size) {
  // A cap of 0 turns capping off.
  return vl_flate_or_lzw_decode_capped(is_lzw, source, size, early_change, predictor, colors, bits_per_component,
                                       columns, estimated_size, 0, out, out_size, nullptr);
}

int32_t vl_flate_or_lzw_decode_capped(bool is_lzw, const uint8_t* source, uint32_t size, int32_t early_change,
                                      int32_t predictor, int32_t colors, int32_t bits_per_component,
                                      int32_t columns, uint32_t estimated_size, uint64_t cap, uint8_t** out,
                                      uint32_t* out_size, bool* truncated) {
  *out = nullptr;
  *out_size = 0;
  if (truncated) *truncated = false;
  // Refuse bad predictor parameters before any work.
  const bool png = predictor >= 10;
  const bool tiff = predictor == 2;
  if ((png || tiff) && vl_predictor_row_size(colors, bits_per_component, columns) < 0) return -1;
  uint8_t* buffer = nullptr;
  uint32_t produced = 0;
  uint32_t consumed = 0;
  if (is_lzw) {
    if (!source) return -1;
    auto* decoder = vl_new<vl_lzw_decoder>();
    if (!decoder) return -1;
    // LZW is decoded twice: a first pass without a destination only finds the output size, then a
    // block of exactly that size is filled.
    uint32_t count = 0xFFFFFFFFu;
    uint32_t in = size;
    int32_t status = decoder->decode(nullptr, &count, source, &in, early_change);
    if (status != 0 || count == 0) {
      vl_delete(decoder);
      return -1;
    }
    buffer = static_cast<uint8_t*>(vl_alloc(count));
    if (!buffer) {
      vl_delete(decoder);
      return -1;
    }
    produced = count;
    in = size;
    // The first pass may have changed in, so it was set back to the full input size before this
    // call.
    status = decoder->decode(buffer, &produced, source, &in, early_change);
    vl_delete(decoder);
    if (status != 0) {
      vl_free(buffer);
      return -1;
    }
    consumed = in;
  } else {
    // With a predictor the cap counts the tag bytes of PNG rows too.
    uint64_t limit = UINT32_MAX;
    if (cap) {
      limit = cap;
      if (png) {
        const int64_t row = vl_predictor_row_size(colors, bits_per_component, columns);
        // Each started row costs one tag byte, so the cap grows by cap / row rounded up. A cap of
        // 100 with 30-byte rows gives 100 + 4 = 104 inflated bytes, which is 100 after
        // unfiltering.
        if (row > 0) limit = cap + (cap + static_cast<uint64_t>(row) - 1) / static_cast<uint64_t>(row);
      }
    }
    if (!vl_inflate_to_buffer_capped(source, size, estimated_size, limit, cap != 0, &buffer, &produced, &consumed,
                                     truncated))
      return -1;
  }
  if (tiff) {
    if (!vl_tiff_unpredict_buffer(buffer, produced, colors, bits_per_component, columns)) {
      vl_free(buffer);
      return -1;
    }
  } else if (png) {
    // Takes the addresses of both variables, so the block and its size are read again only after
    // the call.
    if (!vl_png_unfilter_buffer(&buffer, &produced, colors, bits_per_component, columns)) {
      vl_free(buffer);
      return -1;
    }
  }
  *out = buffer;
  *out_size = produced;
  // Held to INT32_MAX so that a large count cannot turn negative and look like the failure value.
  return static_cast<int32_t>(std::min<uint32_t>(consumed, INT32_MAX));
}

// The last row may be shorter than columns; it still gets a tag byte and is not padded.
int32_t vl_flate_encode_with_up_predictor(const uint8_t* source, uint32_t size, uint8_t** out,
                                          uint32_t* out_size, uint32_t columns, int32_t level) {
  *out = nullptr;
  *out_size = 0;
  if ((!source && size) || columns == 0 || columns > 255 || level < 0 || level > 9) return 0;
  const uint64_t rows = (uint64_t{size} + columns - 1) / columns;
  // One tag byte per row, less what the last row lacks. For 10 bytes in columns of 7 there are 2
  // rows: 16 - 4 = 12, which is 10 data bytes and 2 tags.
  uint64_t filtered_size = rows * (columns + 1);
  if (size % columns) filtered_size -= columns - size % columns;
  if (filtered_size > UINT32_MAX) return 0;
  // Empty input gives a filtered size of 0; at least one byte is requested so that null can only
  // mean failure.
  auto* filtered = static_cast<uint8_t*>(vl_alloc(std::max<size_t>(static_cast<size_t>(filtered_size), 1)));
  if (!filtered) return 0;
  for (uint64_t r = 0; r < rows; ++r) {
    uint8_t* row = filtered + r * (columns + 1);
    row[0] = 2;  // Up
    const uint64_t begin = r * columns;
    const uint64_t end = std::min<uint64_t>(begin + columns, size);
    for (uint64_t k = begin; k < end; ++k) {
      // The first row has nothing above it and is predicted from zeros. The difference wraps
      // modulo 256: 5 below 7 is stored as 254.
      const uint8_t up = r ? source[k - columns] : 0;
      row[1 + (k - begin)] = static_cast<uint8_t>(source[k] - up);
    }
  }
  // compressBound: small inputs grow beyond size + size / 1000 + 12.
  const uLong bound = compressBound(static_cast<uLong>(filtered_size));
  if (bound > UINT32_MAX) {
    vl_free(filtered);
    return 0;
  }
  auto* compressed = static_cast<uint8_t*>(vl_alloc(bound));
  if (!compressed) {
    vl_free(filtered);
    return 0;
  }
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  stream.zalloc = vl_zlib_alloc;
  stream.zfree = vl_zlib_free;
  bool ok = deflateInit(&stream, level) == Z_OK;
  if (ok) {
    stream.next_in = filtered;
    stream.avail_in = static_cast<uInt>(filtered_size);
    stream.next_out = compressed;
    stream.avail_out = static_cast<uInt>(bound);
    // The buffer holds compressBound bytes, so one Z_FINISH call completes the stream, and any
    // result but Z_STREAM_END is a failure.
    ok = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    // deflateEnd frees the internal state but leaves total_out in the record, where it is read
    // below as the output size.
    deflateEnd(&stream);
  }
  vl_free(filtered);
  if (!ok) {
    vl_free(compressed);
    return 0;
  }
  *out = compressed;
  *out_size = static_cast<uint32_t>(stream.total_out);
  return 1;
}
