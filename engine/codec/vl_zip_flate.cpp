#include "engine/codec/vl_zip_flate.h"

#include <zlib.h>

#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

// Deflate never expands data by more than about 1032 to 1, so this much
// room holds the output of any stream of `input` bytes.
uint64_t largest_output_of(uint32_t input) { return uint64_t{input} * 1032 + 1024; }

// One raw inflate of the whole input into out, whose room grows (doubling)
// up to limit. Fails when the stream is damaged, ends early, or would pass
// the limit; out.size is what was produced.
bool inflate_into(const vl_binary_buf& input, vl_binary_buf& out, uint64_t limit) {
  uint64_t room = largest_output_of(input.size);
  if (room > limit) room = limit;
  if (room == 0) room = 1;  // room to tell "ends with no output" from "longer"
  if (out.capacity < room && !out.expand_by(static_cast<uint32_t>(room))) return false;
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  stream.zalloc = vl_zlib_alloc;
  stream.zfree = vl_zlib_free;
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = input.data;
  stream.avail_in = input.size;
  bool ok = false;
  for (int growth = 0; growth <= CVL_FlateDecoder::max_doublings; ++growth) {
    const uint64_t produced = stream.total_out;
    stream.next_out = out.data + produced;
    stream.avail_out = static_cast<uInt>(out.capacity - produced);
    const int result = inflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) {
      ok = stream.total_out <= limit;
      break;
    }
    // Only a full output buffer is worth more room; with room left the
    // input ran out (a cut stream) or the data is damaged.
    if ((result != Z_BUF_ERROR && result != Z_OK) || stream.avail_out != 0) break;
    if (out.capacity >= limit) break;
    uint64_t grown = uint64_t{out.capacity} * 2;
    if (grown > limit) grown = limit;
    if (!out.expand_by(static_cast<uint32_t>(grown - out.size))) break;
  }
  out.size = ok ? static_cast<uint32_t>(stream.total_out) : 0;
  inflateEnd(&stream);
  return ok;
}

}  // namespace

bool CVL_FlateDecoder::decode(vl_binary_buf& out, uint32_t expected) {
  out.size = 0;
  if (input.size == 0) return false;
  // With an expected size the output may not pass it (a longer stream does
  // not belong to its directory entry); memory grows with what the stream
  // really produces, so a size claimed by a crafted directory costs nothing.
  if (expected > max_output) return false;
  return inflate_into(input, out, expected != 0 ? expected : max_output);
}

bool CVL_FlateEncoder::encode(vl_binary_buf& out) {
  out.size = 0;
  if (input.size == 0) return false;
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  stream.zalloc = vl_zlib_alloc;
  stream.zfree = vl_zlib_free;
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  uint64_t room = static_cast<uint64_t>(input.size * 1.01 + 12);
  const uint64_t bound = deflateBound(&stream, input.size);
  if (room < bound) room = bound;
  if (room > vl_binary_buf::max_capacity || (out.capacity < room && !out.expand_by(static_cast<uint32_t>(room)))) {
    deflateEnd(&stream);
    return false;
  }
  stream.next_in = input.data;
  stream.avail_in = input.size;
  stream.next_out = out.data;
  stream.avail_out = static_cast<uInt>(room);
  const int result = deflate(&stream, Z_FINISH);
  if (result == Z_STREAM_END) out.size = static_cast<uint32_t>(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

void CVL_FlateStreamReader::destroy(uint32_t flags) {
  this->~CVL_FlateStreamReader();
  if (vl_destroy_frees_block(flags)) vl_free(this);
}

bool CVL_FlateStreamReader::set_position(int32_t new_position) {
  if (new_position < 0 || static_cast<uint32_t>(new_position) > data.size) return false;
  position = new_position;
  return true;
}

bool CVL_FlateStreamReader::read(void* buffer, int32_t n) {
  if (n < 0 || position < 0 || uint64_t(static_cast<uint32_t>(position)) + static_cast<uint32_t>(n) > data.size) {
    return false;
  }
  if (n) std::memcpy(buffer, data.data + position, static_cast<size_t>(n));
  position += n;
  return true;
}

bool CVL_FlateStreamReader::read_block(int32_t offset, void* buffer, int32_t n) {
  if (n < 0 || offset < 0 || uint64_t(static_cast<uint32_t>(offset)) + static_cast<uint32_t>(n) > data.size) {
    return false;
  }
  if (n) std::memcpy(buffer, data.data + offset, static_cast<size_t>(n));
  return true;
}
