// PNG pull decoder on hostile data: the header and attributes, transforms
// chosen by the first byte, rows out of order, then the whole image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_png_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  // Created once and kept for all inputs; it stays null when the engine did not start.
  static vl_png_module* module = started ? vl_png_module_create() : nullptr;
  if (!module || size < 1) return 0;
  const uint8_t selector = data[0];
  vl_image_attribute attribute;
  vli_png_progressive_decoder* decoder = module->create_decoder_from_memory(data + 1, size - 1, &attribute);
  if (!decoder) return 0;
  // Keep the work per input small: huge headers are only opened.
  const int64_t area = int64_t{decoder->get_height()} * decoder->get_row_bytes();
  if (decoder->get_width() <= 4096 && decoder->get_height() <= 4096 && area <= (16 << 20)) {
    if (selector & 1) decoder->set_strip_16();
    if (selector & 2) decoder->set_palette_to_rgb();
    if (selector & 4) decoder->set_expand_to_rgb();
    // Bit 16 has an effect only together with bit 8, as it picks the filler's position.
    if (selector & 8) decoder->set_filler(0xFF, selector & 16 ? 1 : 0);
    if (selector & 32) decoder->set_background(0x80402010u);
    if (selector & 64) decoder->set_trns_to_alpha();
    if (selector & 128) decoder->set_bgr();
    decoder->set_screen_gamma(2.2);
    if (decoder->apply_transforms() && decoder->get_row_bytes() > 0) {
      // The row size is read again here because transforms such as palette to RGB change it, and
      // read_row fills a row of the new size.
      const auto row_bytes = static_cast<size_t>(decoder->get_row_bytes());
      auto* row = static_cast<uint8_t*>(vl_alloc(row_bytes));
      if (row) {
        const int32_t last_pass = decoder->get_pass_count() - 1;
        const int32_t height = decoder->get_height();
        // Middle, last, first, middle: the decoder has to go back to rows it has already passed.
        // With height 1 all four are row 0.
        const int32_t lines[] = {height / 2, height - 1, 0, height / 2};
        for (int32_t line : lines) (void)decoder->read_row(last_pass, line, row);
        vl_free(row);
      }
      (void)decoder->read_image();
    }
  }
  vl_png_decoder_destroy(decoder);
  (void)std::strlen(module->get_last_error());
  return 0;
}
