// Character classes of the variable-text line breaker. Every predicate takes
// one 16-bit unit: a character outside the basic plane arrives as two
// surrogate units and belongs to none of the classes.
#pragma once

#include <cstdint>

// Class bits in byte 0 of each entry of pdf_vt_ascii_class_table.
enum : uint8_t {
  pdf_vt_class_latin = 0x01,
  pdf_vt_class_digit = 0x02,  // present in the table; digits are tested as '0'..'9'
  pdf_vt_class_open = 0x04,
  pdf_vt_class_punct = 0x08,
  pdf_vt_class_currency = 0x10,  // present in the table; currency is tested by range
  pdf_vt_class_no_break = 0x20,  // no line break on either side of the character
};

// 128 entries of four bytes; byte 0 holds the class bits of U+0000..U+007F.
extern const uint8_t pdf_vt_ascii_class_table[128][4];

bool pdf_vt_is_latin_letter(char16_t ch);
bool pdf_vt_is_cjk_char(char16_t ch);
bool pdf_vt_is_punctuation(char16_t ch);
bool pdf_vt_is_open_bracket(char16_t ch);
bool pdf_vt_is_currency_prefix(char16_t ch);
// U+0020 or the ideographic space U+3000.
bool pdf_vt_is_space(char16_t ch);
// The class bits of an ASCII character, 0 above U+007F.
uint8_t pdf_vt_ascii_class(char16_t ch);

inline bool pdf_vt_is_high_surrogate(char16_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
inline bool pdf_vt_is_low_surrogate(char16_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

// The character at text[i] (a surrogate pair joined into one code point; a
// lone half stands for itself); i moves past it.
inline char32_t pdf_vt_next_code_point(const char16_t* text, int32_t length, int32_t& i) {
  const char16_t unit = text[i++];
  if (pdf_vt_is_high_surrogate(unit) && i < length && pdf_vt_is_low_surrogate(text[i]))
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(text[i++]) - 0xDC00);
  return unit;
}
