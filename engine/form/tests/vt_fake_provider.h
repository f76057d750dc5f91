// A metrics source with fixed numbers for the variable-text tests: every char
// is 500/1000 em wide unless set otherwise; font 0 has ascent 800 and descent
// -200, font 1 ascent 900 and descent -300, other indexes 0. Chars in
// `fallback_chars` go to font 1, chars in `missing_chars` to no font.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "engine/form/pdf_vt.h"

class vt_fake_provider final : public pdfi_vt_provider {
 public:
  std::map<char32_t, int32_t> widths;
  std::set<char32_t> fallback_chars;
  std::set<char32_t> missing_chars;
  int32_t default_width = 500;
  int32_t default_font = 0;
  // Per word style: added to the width, so tests can see the style arrive.
  int32_t style_extra = 0;
  long width_calls = 0;
  long ascent_calls = 0;

  int32_t get_char_width(int32_t font_index, char32_t ch, int32_t word_style) override {
    ++width_calls;
    if (font_index < 0) return 0;
    auto it = widths.find(ch);
    return (it == widths.end() ? default_width : it->second) + word_style * style_extra;
  }
  int32_t get_type_ascent(int32_t font_index) override {
    ++ascent_calls;
    return font_index == 0 ? 800 : font_index == 1 ? 900 : 0;
  }
  int32_t get_type_descent(int32_t font_index) override {
    return font_index == 0 ? -200 : font_index == 1 ? -300 : 0;
  }
  int32_t get_word_font_index(char32_t ch, int32_t, int32_t preferred) override {
    if (missing_chars.count(ch)) return -1;
    if (fallback_chars.count(ch)) return 1;
    return preferred >= 0 ? preferred : 0;
  }
  bool is_latin_word_char(char16_t ch) override {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch == u'-' || ch == u'\'';
  }
  int32_t get_default_font_index() override { return default_font; }
};

// The text of a section as UTF-16.
inline std::u16string vt_section_text(const pdf_vt& vt, int32_t s) {
  std::u16string out;
  const pdf_vt_section* sec = vt.get_section(s);
  if (!sec) return out;
  for (int32_t i = 0; i < sec->get_word_count(); ++i) out.push_back(sec->get_word(i)->ch);
  return out;
}

// All sections joined with '|'.
inline std::u16string vt_text(const pdf_vt& vt) {
  std::u16string out;
  for (int32_t s = 0; s < vt.get_section_count(); ++s) {
    if (s) out.push_back(u'|');
    out += vt_section_text(vt, s);
  }
  return out;
}
