// JPEG 2000 on hostile data: decoding (codestream or JP2), the colour-space
// normalisation, and packing into a bitmap buffer when the layout fits.
#include <cstddef>
#include <cstdint>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_jpx_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size < 1 || size > 0x7FFFFFFF) return 0;
  vl_jpx_decoder* decoder = vl_jpx_decoder_create(data[0] & 1);
  if (!decoder) return 0;
  // A few megapixels at most per input.
  decoder->max_samples = 1 << 22;
  if (decoder->decode(data + 1, static_cast<int32_t>(size - 1))) {
    const opj_image_t* image = decoder->image();
    if (image->numcomps > 0 && image->numcomps <= 4 && image->comps[0].w > 0 && image->comps[0].h > 0) {
      const int32_t count = static_cast<int32_t>(image->numcomps);
      const int64_t pitch = (int64_t{image->comps[0].w} * count + 3) / 4 * 4;
      const int64_t total = pitch * image->comps[0].h;
      if (total <= (16 << 20)) {
        auto* buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(total)));
        const int32_t offsets[4] = {0, 1, 2, 3};
        if (buffer) (void)decoder->output(buffer, static_cast<int32_t>(pitch), offsets);
        vl_free(buffer);
      }
    }
  }
  decoder->destroy();
  return 0;
}
