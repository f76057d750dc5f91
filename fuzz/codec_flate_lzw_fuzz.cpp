// Flate and LZW with predictors on hostile data and parameters. Input: mode
// (bit 0 LZW, bit 1 EarlyChange), Predictor, Colors, BitsPerComponent,
// Columns (2 bytes), then the coded bytes.
#include <cstddef>
#include <cstdint>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_flate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size < 6) return 0;
  const bool lzw = data[0] & 1;
  const int32_t early = (data[0] >> 1) & 1;
  const int32_t predictor = static_cast<int8_t>(data[1]);
  const int32_t colors = static_cast<int8_t>(data[2]);
  const int32_t bpc = static_cast<int8_t>(data[3]);
  const int32_t columns = static_cast<int16_t>(data[4] << 8 | data[5]);
  const uint8_t* coded = data + 6;
  const auto length = static_cast<uint32_t>(size - 6);
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  if (vl_flate_or_lzw_decode(lzw, coded, length, early, predictor, colors, bpc, columns, 0, &out, &out_size) >= 0) {
    volatile uint8_t touch = out_size ? out[out_size - 1] : 0;
    (void)touch;
  }
  vl_free(out);
  if (!lzw) {
    // Rows of an image whose geometry follows the predictor's.
    const int32_t width = columns > 0 ? columns % 512 + 1 : 7;
    vl_flate_scanline_decoder* d =
        vl_create_flate_decoder(coded, length, width, 16, colors > 0 ? colors % 5 : 1, 8, predictor, colors, bpc, columns);
    if (d) {
      for (int32_t y : {0, 3, 15, 2, 16}) (void)d->get_scanline(y);
      d->release();
    }
  }
  return 0;
}
