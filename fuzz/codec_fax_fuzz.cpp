// Fax decoder on hostile data. Input: K selector, flags (EndOfLine,
// EncodedByteAlign, BlackIs1), Columns (2 bytes), Rows, then the code bytes.
#include <cstddef>
#include <cstdint>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_fax_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size < 5) return 0;
  vl_fax_params params;
  params.present = true;
  // The remainder keeps the sign of the byte, so k runs from -3 to 3 and reaches negative, zero
  // and positive values.
  params.k = static_cast<int8_t>(data[0]) % 4;
  params.end_of_line = data[1] & 1;
  params.byte_align = data[1] & 2;
  params.black_is_1 = data[1] & 4;
  params.columns = (data[2] << 8 | data[3]) % 4097;
  params.rows = data[4];
  const uint8_t* codes = data + 5;
  const auto length = static_cast<uint32_t>(size - 5);
  vl_fax_decoder* decoder = vl_create_fax_decoder(codes, length, 0, 64, params);
  if (!decoder) return 0;
  unsigned sum = 0;
  // The second pass reads from row 0 again after a downscale to the unchanged size, so the decoder
  // must restart in mid-use.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t y = 0; y < decoder->output_height; ++y) {
      const uint8_t* row = decoder->get_scanline(y);
      if (!row) break;
      // Touching both ends of the row exposes a buffer shorter than pitch.
      sum += row[0] + row[decoder->pitch - 1];
    }
    // The decoder may never report more bytes consumed than it was given.
    if (decoder->get_src_offset() > static_cast<int32_t>(length)) __builtin_trap();
    if (pass == 0) decoder->set_downscale_size(decoder->output_width, decoder->output_height);
  }
  vl_delete(decoder);
  return static_cast<int>(sum & 0);
}
