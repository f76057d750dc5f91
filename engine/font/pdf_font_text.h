// The text conversions of a font's codec: bytes through the font's codes to
// wide text, and wide text to the font's code bytes.
#pragma once

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

struct pdf_font_text_codec;

// Each code's Unicode text, or the code's low 16 bits when it has none.
void pdf_font_decode_text(vl_widestring& out, const pdf_font_text_codec* codec, vl_bytestring_view in);
// Each character's code bytes.
void pdf_font_encode_text(vl_bytestring& out, const pdf_font_text_codec* codec, vl_widestring_view in);
