/*
 * Sorts single 16-bit units into the classes that line breaking asks about. Most ASCII questions
 * are answered from a table of class bits built at compile time; other units are looked up in
 * short lists of inclusive ranges. The currency and CJK tests go by range for ASCII too, so they
 * never read the table. There is no mutable state, so the predicates can be called in any order.
 */
#include "engine/form/pdf_vt_chars.h"

#include <initializer_list>

namespace {

// A function cannot return a bare array, so the array is wrapped. The zero initializer leaves a
// character that no list below names without a class.
struct class_table {
  uint8_t entries[128][4] = {};
};

constexpr class_table make_class_table() {
  class_table t;
  // Bits are or-ed in, so a character can hold several classes: '(' ends up with open 0x04 and
  // punct 0x08, together 0x0C. An index above 127 would stop the compile, because the table is
  // evaluated as a constant expression.
  auto set = [&t](int ch, uint8_t bits) { t.entries[ch][0] = static_cast<uint8_t>(t.entries[ch][0] | bits); };
  for (int c = 'A'; c <= 'Z'; ++c) set(c, pdf_vt_class_latin);
  for (int c = 'a'; c <= 'z'; ++c) set(c, pdf_vt_class_latin);
  for (int c = '0'; c <= '9'; ++c) set(c, pdf_vt_class_digit);
  for (int c : std::initializer_list<int>{'(', '[', '{', 0x01, 0x03}) set(c, pdf_vt_class_open);
  for (int c : std::initializer_list<int>{'!', '"', '\'', '(', ')', ',', '-',  '.',  '/',  ':',
                                          ';', '?', '[',  ']', '{', '}', 0x01, 0x02, 0x03, 0x04})
    set(c, pdf_vt_class_punct);
  set('$', pdf_vt_class_currency);
  for (int c : std::initializer_list<int>{'\'', ',', '-', '.', '/', 0x06}) set(c, pdf_vt_class_no_break);
  return t;
}

constexpr class_table k_table = make_class_table();

struct char_range {
  uint32_t first;
  uint32_t last;
};

// N is deduced from the array, so a list can grow without a count to maintain. The scan is linear
// and both ends are inclusive; neither order nor overlap of the ranges affects the result.
template <int N>
bool in_ranges(uint32_t c, const char_range (&ranges)[N]) {
  for (const char_range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// ASCII letters are absent because the predicate answers for them from the table before it gets
// here.
const char_range k_latin_ranges[] = {{0x00C0, 0x00FF}, {0x0100, 0x024F}, {0x1E00, 0x1EFF}, {0x2C60, 0x2C7F},
                                     {0xA720, 0xA7FF}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}};

// The two ranges above U+FFFF never match a 16-bit unit; they are kept so the
// table reads like the class it describes.
const char_range k_cjk_ranges[] = {{0x1100, 0x11FF}, {0x2E80, 0x2FFF}, {0x3040, 0x9FBF},   {0xAC00, 0xD7AF},
                                   {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0x20000, 0x2A6DF}, {0x2F800, 0x2FA1F},
                                   {0x3005, 0x3006}, {0x3021, 0x3029}, {0x3031, 0x3035},   {0xFF66, 0xFF9D}};

const char_range k_punct_ranges[] = {{0x0080, 0x0094}, {0x0096, 0x0096}, {0x00B4, 0x00B4}, {0x00B8, 0x00B8},
                                     {0x2010, 0x2013}, {0x2018, 0x201F}, {0x2032, 0x2037}, {0x203C, 0x203E},
                                     {0x2044, 0x2044}, {0x3001, 0x3003}, {0x3005, 0x3005}, {0x3009, 0x3011},
                                     {0x3014, 0x301B}, {0x301D, 0x301F}, {0xFE50, 0xFE5E}, {0xFE63, 0xFE63},
                                     {0xFF01, 0xFF02}, {0xFF07, 0xFF09}, {0xFF0C, 0xFF0C}, {0xFF0E, 0xFF0F},
                                     {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF1F}, {0xFF3B, 0xFF3B}, {0xFF3D, 0xFF3D},
                                     {0xFF40, 0xFF40}, {0xFF5B, 0xFF5D}, {0xFF61, 0xFF65}, {0xFF9E, 0xFF9F}};

// Each of these also lies in k_punct_ranges, as the ASCII opening characters carry the punct bit
// too. An opening bracket is therefore punctuation as well, and code that treats the two
// differently must test for the bracket first.
const char_range k_open_ranges[] = {{0x300A, 0x300A}, {0x300C, 0x300C}, {0x300E, 0x300E}, {0x3010, 0x3010},
                                    {0x3014, 0x3014}, {0x3016, 0x3016}, {0x3018, 0x3018}, {0x301A, 0x301A},
                                    {0xFF08, 0xFF08}, {0xFF3B, 0xFF3B}, {0xFF5B, 0xFF5B}, {0xFF62, 0xFF62}};

const char_range k_currency_ranges[] = {{0x0024, 0x0024}, {0x0080, 0x0080}, {0x00A2, 0x00A5},
                                        {0x20A0, 0x20CF}, {0x2116, 0x2116}, {0xFE69, 0xFE69},
                                        {0xFF04, 0xFF04}, {0xFFE0, 0xFFE1}, {0xFFE5, 0xFFE6}};

}  // namespace

// The extern declaration in the header gives this const array external linkage. Sixteen groups of
// eight rows fill the 128 entries; bytes 1 to 3 of each stay 0.
const uint8_t pdf_vt_ascii_class_table[128][4] = {
#define VT_ROW(i) \
  { k_table.entries[i][0], 0, 0, 0 }
#define VT_ROW8(i)                                                                                     \
  VT_ROW(i), VT_ROW(i + 1), VT_ROW(i + 2), VT_ROW(i + 3), VT_ROW(i + 4), VT_ROW(i + 5), VT_ROW(i + 6), \
      VT_ROW(i + 7)
    VT_ROW8(0),  VT_ROW8(8),  VT_ROW8(16), VT_ROW8(24), VT_ROW8(32), VT_ROW8(40),  VT_ROW8(48),  VT_ROW8(56),
    VT_ROW8(64), VT_ROW8(72), VT_ROW8(80), VT_ROW8(88), VT_ROW8(96), VT_ROW8(104), VT_ROW8(112), VT_ROW8(120),
#undef VT_ROW8
#undef VT_ROW
};

uint8_t pdf_vt_ascii_class(char16_t ch) { return ch < 0x80 ? pdf_vt_ascii_class_table[ch][0] : 0; }

bool pdf_vt_is_latin_letter(char16_t ch) {
  if (ch < 0x80) return (pdf_vt_ascii_class_table[ch][0] & pdf_vt_class_latin) != 0;
  return in_ranges(ch, k_latin_ranges);
}

bool pdf_vt_is_cjk_char(char16_t ch) {
  uint32_t c = ch;
  // Of U+3000..U+303F only the iteration marks and Hangzhou numerals count,
  // and those are listed in the table.
  if (c >= 0x3000 && c <= 0x303F &&
      !(c == 0x3005 || c == 0x3006 || (c >= 0x3021 && c <= 0x3029) || (c >= 0x3031 && c <= 0x3035)))
    return false;
  return in_ranges(c, k_cjk_ranges);
}

bool pdf_vt_is_punctuation(char16_t ch) {
  if (ch < 0x80) return (pdf_vt_ascii_class_table[ch][0] & pdf_vt_class_punct) != 0;
  return in_ranges(ch, k_punct_ranges);
}

bool pdf_vt_is_open_bracket(char16_t ch) {
  if (ch < 0x80) return (pdf_vt_ascii_class_table[ch][0] & pdf_vt_class_open) != 0;
  return in_ranges(ch, k_open_ranges);
}

// Needs no ASCII branch, since '$' (U+0024) is the first range of the list.
bool pdf_vt_is_currency_prefix(char16_t ch) { return in_ranges(ch, k_currency_ranges); }

// The no-break space U+00A0 is not a space here.
bool pdf_vt_is_space(char16_t ch) { return ch == 0x0020 || ch == 0x3000; }
