// Predefined single-byte encodings (Unicode values and glyph names), glyph
// names to Unicode and back over the Adobe Glyph List, the font-encoding
// interface with its Unicode implementation, and the "Encoding" object of a
// 256-value table.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

struct pdf_object;
class vl_font;

// Predefined encodings; 0 is the font's own built-in encoding (no table).
enum : int32_t {
  PDF_ENCODING_BUILTIN = 0,
  PDF_ENCODING_WINANSI = 1,
  PDF_ENCODING_MACROMAN = 2,
  PDF_ENCODING_MACEXPERT = 3,
  PDF_ENCODING_STANDARD = 4,
  PDF_ENCODING_ADOBE_SYMBOL = 5,
  PDF_ENCODING_ZAPFDINGBATS = 6,
  PDF_ENCODING_PDFDOC = 7,
  PDF_ENCODING_MS_SYMBOL = 8,
};

// True and the number for "WinAnsiEncoding", "MacRomanEncoding",
// "MacExpertEncoding" and "PDFDocEncoding"; false otherwise (number untouched).
bool pdf_get_encoding_by_name(vl_bytestring_view name, int32_t& number);
// The 256 Unicode values of encodings 1 to 8; null for other numbers.
const uint16_t* pdf_get_predefined_encoding(int32_t number);
// Glyph name of a code: a non-empty "Differences" name (differences: 256
// names, may be null) wins, then the encoding's own name (1 to 7); null when
// none.
const char* pdf_get_glyph_name(int32_t number, const vl_bytestring* differences, int32_t code);
// The code (0..255) at which the predefined table of a FreeType charmap
// encoding tag holds value; 0 when none; "unic" gives the value itself.
int32_t pdf_char_code_from_charmap_unicode(uint32_t encoding_tag, uint32_t value);

// Glyph name to Unicode: "uniXXXX", "uXXXX" to "uXXXXXX", the glyph list;
// a part after a period is ignored. 0 when unknown.
uint32_t pdf_unicode_from_glyph_name(vl_bytestring_view name);
// The first glyph-list name of value in trie order; empty when none.
vl_bytestring pdf_unicode_to_glyph_name(uint16_t value);
// The same search into a caller buffer of 64 bytes; false when none.
bool pdf_glyph_list_search(uint16_t value, char (&name)[64]);

// "Encoding" object for 256 Unicode values: a name for WinAnsi, MacRoman or
// MacExpert, null for StandardEncoding, else a dictionary with BaseEncoding
// WinAnsiEncoding and "Differences". The caller owns it; null when no memory.
pdf_object* pdf_build_encoding_dict(const uint16_t* values);  // 256 values

// A font's code-to-glyph rules.
class vli_font_encoding {
 public:
  virtual ~vli_font_encoding() = default;
  virtual uint32_t glyph_from_char_code(uint32_t code) = 0;
  virtual vl_widestring unicode_from_char_code(uint32_t code) = 0;
  virtual uint32_t char_code_from_unicode(uint32_t unicode) = 0;
  // 1 when char codes are Unicode values.
  virtual int32_t is_unicode_encoding() const = 0;
};

// Codes are Unicode values; glyphs come from the face's Unicode map (or, for
// symbol substitutes, its Microsoft Symbol or Apple Roman map).
class vl_unicode_encoding final : public vli_font_encoding {
 public:
  explicit vl_unicode_encoding(vl_font* font) : font_(font) {}
  uint32_t glyph_from_char_code(uint32_t code) override;
  vl_widestring unicode_from_char_code(uint32_t code) override;
  uint32_t char_code_from_unicode(uint32_t unicode) override { return unicode & 0xFFFF; }
  int32_t is_unicode_encoding() const override { return 1; }

 private:
  vl_font* font_;  // not owned
};
