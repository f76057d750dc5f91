// A font's /ToUnicode map: character codes to Unicode text (one unit, or a
// run of units kept in a side buffer), optionally backed by the Adobe
// CID-to-Unicode table of a collection the stream names.
#pragma once

#include <cstdint>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

struct pdf_object;
struct pdf_cid_unicode_map;

// UTF-16 units of a "<hex>" word, four digits per unit; an unfinished last
// group is dropped. Empty for any other word.
vl_widestring pdf_cmap_word_text(vl_bytestring_view word);

class pdf_tounicode_map {
 public:
  // Multi-unit entries are addressed by a 16-bit position: none is added
  // once the side buffer holds more units than that reaches.
  static constexpr uint32_t max_multi_units = 65535;

  pdf_tounicode_map() = default;
  pdf_tounicode_map(const pdf_tounicode_map&) = delete;
  pdf_tounicode_map& operator=(const pdf_tounicode_map&) = delete;

  // Reads the stream's decoded data; a null or non-stream object leaves the
  // map empty.
  void load(const pdf_object* stream);
  // The parse itself, over decoded CMap text.
  void load_data(const uint8_t* data, uint32_t size);

  // Text of a code: the map's entry, else the base map's Unicode of the code
  // as a CID (a CID without one gives the character 0), else empty.
  vl_widestring lookup(uint32_t code) const;
  // The first code (in code order) mapped to exactly this character (one
  // unit, or the surrogate pair of a character beyond the basic plane); 0
  // when none.
  uint32_t reverse_lookup(uint32_t unicode) const;

  uint32_t entry_count() const { return entries_.size / 8; }
  int32_t base_charset() const { return base_charset_; }
  const pdf_cid_unicode_map* base_map() const { return base_map_; }

 private:
  void set(uint32_t code, uint32_t value);
  void set_text(uint32_t code, const vl_widestring& text);
  bool find(uint32_t code, uint32_t& value) const;

  vl_binary_buf entries_{1024};  // sorted {code, value} pairs
  vl_binary_buf multi_{1024};    // 16-bit units: count, then the units
  int32_t base_charset_ = 0;
  const pdf_cid_unicode_map* base_map_ = nullptr;  // shared, not owned
  bool failed_ = false;
};
