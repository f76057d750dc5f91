// Content lexer on hostile bytes: every element read, a dictionary before
// "ID" taken as the inline-image dictionary, "m" followed by the path skip.
// The position must never pass the data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_content_lexer.h"

// Splits the input into one option byte, whose lowest bit becomes the decode flag, and the content
// that the lexer reads element by element. The latest dictionary is held until an "ID" keyword
// uses it up, a newer one replaces it or the loop ends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size < 1 || size > (1u << 24)) return 0;
  const bool decode = data[0] & 1;
  pdf_content_lexer lexer(data + 1, static_cast<uint32_t>(size - 1));
  pdf_object_dictionary* image_dict = nullptr;
  for (int32_t guard = 0; guard < 1 << 22; ++guard) {
    const int32_t kind = lexer.read_element();
    if (lexer.position() > lexer.size()) __builtin_trap();
    if (kind == pdf_element_end) break;
    if (kind == pdf_element_object && pdf_as_dictionary(lexer.last_object())) {
      pdf_object::release(image_dict);
      image_dict = pdf_as_dictionary(lexer.take_last_object());
    } else if (kind == pdf_element_keyword && std::strcmp(lexer.word(), "ID") == 0) {
      pdf_object_dictionary* dict = image_dict ? image_dict : pdf_new_dictionary();
      // The dictionary goes to read_inline_image and is not released here afterwards, so the
      // pointer is cleared; the release after the loop would otherwise reach it again.
      image_dict = nullptr;
      pdf_object_stream* stream = lexer.read_inline_image(nullptr, dict, decode);
      if (stream && stream->data_length < 0) __builtin_trap();
      pdf_object::release(stream);
    } else if (kind == pdf_element_keyword && std::strcmp(lexer.word(), "m") == 0) {
      lexer.skip_path_operators();
    }
    // Checked a second time because the image read and the path skip also move the position.
    if (lexer.position() > lexer.size()) __builtin_trap();
  }
  pdf_object::release(image_dict);
  return 0;
}
