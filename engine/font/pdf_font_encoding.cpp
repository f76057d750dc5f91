/*
 * Maps between character codes, glyph names, Unicode values and glyph indices, using the constant
 * tables of the included data file. Names are turned into Unicode and back through one packed
 * trie: trie_lookup follows a single path down for a name, while trie_walk searches whole branches
 * for a value. pdf_build_encoding_dict compares a table of values with the predefined ones and
 * uses the reverse search to name the codes that differ. vl_unicode_encoding instead asks the
 * FreeType face, under locks, because choosing a charmap changes the face itself.
 */
#include "engine/font/pdf_font_encoding.h"

#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_freetype.h"
#include "engine/pdf/pdf_object.h"

namespace {

#include "engine/font/pdf_font_encoding_data.inc"

// Packs four characters with the first in the top byte, as FreeType builds its encoding tags:
// "unic" is 0x756E6963. Going through uint8_t keeps a negative char from spreading its sign into
// the upper bytes.
constexpr uint32_t tag_of(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// Reads a big-endian pair; an offset whose second byte would lie past the end gives 0.
uint32_t trie_u16(uint32_t offset) {
  if (offset + 1 >= pdf_glyph_list_trie_size) return 0;
  return (static_cast<uint32_t>(pdf_glyph_list_trie[offset]) << 8) | pdf_glyph_list_trie[offset + 1];
}

// Depth-first walk: the node's characters extend the name, a matching value
// ends the search.
bool trie_walk(uint32_t offset, uint16_t wanted, char (&name)[64], int32_t depth) {
  for (;;) {
    // Stopping at depth 63 leaves the last byte of the buffer for the terminator.
    if (offset >= pdf_glyph_list_trie_size || depth >= 63) return false;
    // A node starts with its label, one character per byte in the low seven bits; a set high bit
    // says that another character follows.
    const uint8_t c = pdf_glyph_list_trie[offset++];
    name[depth++] = static_cast<char>(c & 0x7F);
    if (!(c & 0x80)) break;
  }
  name[depth] = 0;
  if (offset >= pdf_glyph_list_trie_size) return false;
  // After the label comes one byte: its high bit says that a two-byte value follows, its low seven
  // bits count the child offsets after that.
  const uint8_t count = pdf_glyph_list_trie[offset++];
  if (count & 0x80) {
    if (trie_u16(offset) == wanted) return true;
    offset += 2;
  }
  for (uint32_t i = 0; i < (count & 0x7Fu); ++i) {
    // Depth is passed by value, so each sibling writes over the characters the previous branch
    // left behind.
    if (trie_walk(trie_u16(offset + 2 * i), wanted, name, depth)) return true;
  }
  return false;
}

// Exact lookup of a name in the trie.
uint32_t trie_lookup(const char* name, int32_t length) {
  if (length <= 0) return 0;
  // Byte 1 holds the number of root nodes, and their two-byte offsets start at byte 2.
  const uint32_t roots = pdf_glyph_list_trie[1];
  uint32_t node = 0;
  bool found = false;
  for (uint32_t i = 0; i < roots; ++i) {
    const uint32_t off = trie_u16(2 + 2 * i);
    if ((pdf_glyph_list_trie[off] & 0x7F) == static_cast<uint8_t>(name[0])) {
      node = off;
      found = true;
      break;
    }
  }
  if (!found) return 0;
  int32_t pos = 0;
  for (;;) {
    uint32_t offset = node;
    for (;;) {
      if (offset >= pdf_glyph_list_trie_size) return 0;
      const uint8_t c = pdf_glyph_list_trie[offset++];
      // A name that ends inside a label is as unknown as one that differs from it.
      if (pos >= length || static_cast<uint8_t>(name[pos]) != (c & 0x7F)) return 0;
      ++pos;
      if (!(c & 0x80)) break;
    }
    if (offset >= pdf_glyph_list_trie_size) return 0;
    const uint8_t count = pdf_glyph_list_trie[offset++];
    uint32_t value = 0;
    if (count & 0x80) {
      value = trie_u16(offset);
      offset += 2;
    }
    // The name has to end exactly where a label ends, and that node must carry a value; a mere
    // prefix of listed names gives 0.
    if (pos == length) return (count & 0x80) ? value : 0;
    bool next = false;
    for (uint32_t i = 0; i < (count & 0x7Fu); ++i) {
      const uint32_t child = trie_u16(offset + 2 * i);
      // The first child with a matching first character is taken without ever coming back, which
      // relies on siblings starting with different characters.
      if (child < pdf_glyph_list_trie_size && (pdf_glyph_list_trie[child] & 0x7F) == static_cast<uint8_t>(name[pos])) {
        node = child;
        next = true;
        break;
      }
    }
    if (!next) return 0;
  }
}

// Lower-case digits are refused, so a name such as "uni00e9" is not read as hex and goes on to the
// glyph list.
int hex_upper(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Callers pass at most six digits, so the value cannot overflow. It may hold a partial number when
// the result is false.
bool hex_run(const char* text, int32_t length, uint32_t& value) {
  value = 0;
  for (int32_t i = 0; i < length; ++i) {
    const int d = hex_upper(text[i]);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

}  // namespace

bool pdf_get_encoding_by_name(vl_bytestring_view name, int32_t& number) {
  const std::string_view n = name.to_std();
  if (n == "WinAnsiEncoding") number = PDF_ENCODING_WINANSI;
  else if (n == "MacRomanEncoding") number = PDF_ENCODING_MACROMAN;
  else if (n == "MacExpertEncoding") number = PDF_ENCODING_MACEXPERT;
  else if (n == "PDFDocEncoding") number = PDF_ENCODING_PDFDOC;
  else return false;
  return true;
}

const uint16_t* pdf_get_predefined_encoding(int32_t number) {
  return number >= 1 && number <= 8 ? pdf_predefined_unicode[number - 1] : nullptr;
}

const char* pdf_get_glyph_name(int32_t number, const vl_bytestring* differences, int32_t code) {
  if (code < 0 || code > 255) return nullptr;
  if (differences && differences[code].get_length() > 0) return differences[code].c_str();
  // Encoding 8 has Unicode values but no glyph names, hence the lower limit here than in
  // pdf_get_predefined_encoding.
  if (number < 1 || number > 7) return nullptr;
  if (code < (number == PDF_ENCODING_PDFDOC ? 24 : 32)) return nullptr;
  const char* name = pdf_predefined_glyph_names[number - 1][code];
  return name && *name ? name : nullptr;
}

int32_t pdf_char_code_from_charmap_unicode(uint32_t encoding_tag, uint32_t value) {
  int32_t number = 0;
  if (encoding_tag == tag_of('u', 'n', 'i', 'c')) return static_cast<int32_t>(value);
  if (encoding_tag == tag_of('l', 'a', 't', '1')) number = 1;
  else if (encoding_tag == tag_of('a', 'r', 'm', 'n')) number = 2;
  else if (encoding_tag == tag_of('A', 'D', 'B', 'E')) number = 3;
  else if (encoding_tag == tag_of('A', 'D', 'O', 'B')) number = 4;
  else if (encoding_tag == tag_of('A', 'D', 'B', 'C')) number = 7;
  else if (encoding_tag == tag_of('s', 'y', 'm', 'b')) number = 8;
  else return 0;
  // Only numbers from 1 to 8 get this far, so the table is never null.
  const uint16_t* table = pdf_get_predefined_encoding(number);
  for (int32_t code = 0; code < 256; ++code) {
    if (table[code] == value) return code;
  }
  return 0;
}

uint32_t pdf_unicode_from_glyph_name(vl_bytestring_view name) {
  const char* text = name.data();
  int32_t length = name.get_length();
  // Cuts at the first period: "uni0041.alt" is read as "uni0041" and gives 0x41, while ".notdef"
  // becomes empty and gives 0.
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == '.') {
      length = i;
      break;
    }
  }
  uint32_t value = 0;
  if (length == 7 && std::memcmp(text, "uni", 3) == 0 && hex_run(text + 3, 4, value)) return value;
  // Four to six digits after the "u", so "u1F600" gives 0x1F600. A seven-letter name starting with
  // "uni" that failed above fails here too, at its "n", and reaches the list.
  if (length >= 5 && length <= 7 && text[0] == 'u' && hex_run(text + 1, length - 1, value)) return value;
  return trie_lookup(text, length);
}

bool pdf_glyph_list_search(uint16_t value, char (&name)[64]) {
  name[0] = 0;
  const uint32_t roots = pdf_glyph_list_trie[1];
  for (uint32_t i = 0; i < roots; ++i) {
    if (trie_walk(trie_u16(2 + 2 * i), value, name, 0)) return true;
  }
  // A failed walk leaves parts of names in the buffer, so it is emptied again.
  name[0] = 0;
  return false;
}

vl_bytestring pdf_unicode_to_glyph_name(uint16_t value) {
  char name[64];
  if (!pdf_glyph_list_search(value, name)) return {};
  return vl_bytestring::construct(name);
}

pdf_object* pdf_build_encoding_dict(const uint16_t* values) {
  if (!values) return nullptr;
  auto equal = [&](int32_t number) {
    return std::memcmp(values, pdf_get_predefined_encoding(number), 256 * sizeof(uint16_t)) == 0;
  };
  static const char* const names[] = {"WinAnsiEncoding", "MacRomanEncoding", "MacExpertEncoding"};
  for (int32_t number = 1; number <= 3; ++number) {
    if (equal(number)) return pdf_new_name(vl_bytestring::construct(names[number - 1]));
  }
  if (equal(PDF_ENCODING_STANDARD)) return nullptr;
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_array* differences = pdf_new_array();
  bool ok = dict && differences &&
            pdf_object_dictionary::set_at_name(dict, "BaseEncoding", vl_bytestring::construct("WinAnsiEncoding"));
  const uint16_t* win = pdf_get_predefined_encoding(PDF_ENCODING_WINANSI);
  for (int32_t code = 0; ok && code < 256; ++code) {
    // Only codes that differ from WinAnsi are written, each as its own number and name: value 0x42
    // at code 65 adds 65 and then the name found for 0x42.
    if (values[code] == win[code]) continue;
    ok = pdf_object_array::add_integer(differences, code) &&
         pdf_object_array::add_name(differences, pdf_unicode_to_glyph_name(values[code]));
  }
  if (ok) {
    ok = pdf_object_dictionary::set_at(dict, "Differences", differences);
    differences = nullptr;  // taken over (or released) by set_at
  }
  if (!ok) {
    // After set_at this pointer is null, so the array is not released a second time.
    pdf_object::release(differences);
    pdf_object::release(dict);
    return nullptr;
  }
  return dict;
}

uint32_t vl_unicode_encoding::glyph_from_char_code(uint32_t code) {
  FT_Face face = font_ ? font_->face : nullptr;
  if (!face) return code;
  // The engine lock is taken before the face lock, the same order as when a simple font builds its
  // pending map; both stay held until the lookup is done because the selected charmap is shared
  // state of the face.
  vl_lock_guard engine(vl_engine_lock());
  vl_lock_guard guard(vl_ft_face_lock(face));
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    if (!font_->subst || font_->subst->charset != VL_CHARSET_SYMBOL) return code;
    if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
      // Callers take the result as a glyph index: give the symbol map's glyph.
      const FT_UInt glyph = FT_Get_Char_Index(face, code);
      if (glyph) return glyph;
    }
    // Reached when the symbol map is absent or has no glyph for the code.
    if (FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN) != 0) return code;
  }
  return face->charmap ? FT_Get_Char_Index(face, code) : 0;
}

vl_widestring vl_unicode_encoding::unicode_from_char_code(uint32_t code) {
  // Keeps the low 16 bits, matching the mask in char_code_from_unicode.
  const char16_t unit = static_cast<char16_t>(code);
  return vl_widestring::construct(&unit, 1);
}
