// Byte-level rules of PDF syntax shared by the tokenizers, the writer and the
// form layers: the character classes, number text, name escaping, string
// serialisation, the PDF text encoding of strings (PDFDocEncoding, or a
// byte-order mark followed by UTF-16) and the serialisation of an object.
#pragma once

#include <cstdint>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

struct pdf_object;
struct pdf_object_number;

// ---- character classes ---------------------------------------------------------
// One letter per byte value: 'W' white space (NUL, TAB, LF, FF, CR, space and
// 0x80), 'D' delimiter (% ( ) / < > [ ] { }), 'N' numeric (+ - . 0-9),
// 'R' regular (everything else).
extern const char pdf_char_class[257];

inline char pdf_char_type(uint8_t byte) { return pdf_char_class[byte]; }
inline bool pdf_is_white(uint8_t byte) { return pdf_char_class[byte] == 'W'; }
inline bool pdf_is_delimiter(uint8_t byte) { return pdf_char_class[byte] == 'D'; }
inline bool pdf_is_numeric(uint8_t byte) { return pdf_char_class[byte] == 'N'; }
inline bool pdf_is_regular(uint8_t byte) { return pdf_char_class[byte] == 'R'; }

// The PDFDocEncoding table as UTF-16 units (undefined codes: 0x00-0x17 map to
// themselves, 0x7F, 0x9F and 0xAD to 0; 0xA0 is the euro sign).
extern const char16_t pdf_doc_encoding[256];

// ---- numbers ---------------------------------------------------------------------
struct pdf_number_value {
  bool is_integer = true;
  int32_t integer = 0;
  float real = 0;
};

// A text containing "." anywhere is a real (sign, integer part, at most 11
// fraction digits, single precision, no exponent); anything else an integer
// (sign, digits up to the first other byte, wrapping 32-bit arithmetic).
pdf_number_value pdf_parse_number(vl_bytestring_view text);
// A new number object from NUL-terminated text; null when no memory.
pdf_object_number* pdf_new_number_from_text(const char* text);

// ---- names -------------------------------------------------------------------------
// Resolves "#xx" escapes (either case; a non-hex digit counts as 0); a "#"
// among the last two bytes is copied as it is.
vl_bytestring pdf_name_decode(vl_bytestring_view name);
// The same, sharing the input when it holds no "#".
vl_bytestring pdf_name_decode_string(const vl_bytestring& name);
// Escapes bytes >= 0x80, white space, delimiters and "#" as "#XX"; the input
// itself (shared) when nothing needs escaping. No leading "/".
vl_bytestring pdf_name_encode(const vl_bytestring& name);

// ---- strings and text --------------------------------------------------------------
// "<HEX>" with the hex flag, else "(...)" with LF, CR, "(", ")" and backslash
// escaped; every other byte written as it is.
vl_bytestring pdf_encode_string(vl_bytestring_view bytes, bool hex);
// A BOM (FE FF or FF FE) and UTF-16 units, language escapes (0x001B ...
// 0x001B) dropped; otherwise PDFDocEncoding.
vl_widestring pdf_decode_text(const uint8_t* bytes, int32_t length);
// PDFDocEncoding when every unit has a code, else FE FF and big-endian units.
// length -1: up to the first zero unit.
vl_bytestring pdf_encode_text(const char16_t* units, int32_t length = -1);

// Appends the PDF text of an object (null: " null") and returns the buffer.
// Streams are written with their raw (decrypted, unfiltered) data.
vl_binary_buf& pdf_write_object_text(vl_binary_buf& buffer, const pdf_object* object);
