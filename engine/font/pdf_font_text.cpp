/*
 * Decoding lets the font's own code reader advance a position through the bytes, and encoding asks
 * the font for a code per string element; both build a local result and assign it at the end.
 */
#include "engine/font/pdf_font_text.h"

#include "engine/font/pdf_font.h"

void pdf_font_decode_text(vl_widestring& out, const pdf_font_text_codec* codec, vl_bytestring_view in) {
  out = vl_widestring();
  // The output was cleared first, so a null codec, a null font or empty input gives empty text,
  // not the caller's old content.
  if (!codec || !codec->font || in.is_empty()) return;
  pdf_font* font = codec->font;
  int32_t position = 0;
  const int32_t length = in.get_length();
  vl_widestring result;
  while (position < length) {
    int32_t before = position;
    uint32_t code = font->get_next_char(in.bytes(), length, position);
    // A CMap that consumes nothing must not stall the loop.
    if (position <= before) position = before + 1;
    vl_widestring text = font->unicode_from_char_code(code);
    if (text.is_empty()) {
      char16_t unit = static_cast<char16_t>(code & 0xFFFF);
      (void)result.concat(1, &unit);
    } else {
      (void)result.concat(text.get_length(), text.c_str());
    }
  }
  out = result;
}

void pdf_font_encode_text(vl_bytestring& out, const pdf_font_text_codec* codec, vl_widestring_view in) {
  out = vl_bytestring();
  if (!codec || !codec->font) return;
  pdf_font* font = codec->font;
  vl_bytestring result;
  for (int32_t i = 0; i < in.get_length(); ++i) {
    int32_t code = font->char_code_from_unicode(in.at(i));
    font->append_char(result, static_cast<uint32_t>(code));
  }
  // Appending to the local string means the caller sees the complete result or the cleared string.
  out = result;
}
