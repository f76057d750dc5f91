// Single-byte fonts: the per-code tables shared by Type1, TrueType and
// Type3 fonts, the encoding with its "Differences" names, and the glyph maps
// of Type1 and TrueType fonts over an embedded or substituted face.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/font/pdf_font.h"

struct pdf_object_array;

struct pdf_simple_font : public pdf_font {
 public:
  pdf_simple_font();
  ~pdf_simple_font() override;

  bool is_unicode_compatible() const override;
  int32_t glyph_from_char_code(uint32_t code) override;
  int32_t get_char_width(uint32_t code, int32_t level = 0) override;
  void get_char_bbox(uint32_t code, vl_rect& box, int32_t level = 0) override;
  uint16_t unicode_of_code(uint32_t code) override;
  int32_t code_of_unicode(uint32_t unicode) override;
  // Fills the glyph and Unicode tables from the encoding and the face.
  virtual void load_glyph_map() = 0;
  // Whether the tables may be filled on first use rather than at load: only
  // where filling them changes nothing but the tables.
  virtual bool glyph_map_can_wait() const { return false; }
  // Fills the tables now if their filling was put off. Every reader of
  // `glyphs` and `unicodes` goes through here first.
  void ensure_glyph_map() const;

  bool load_simple();
  // `differences` is made (256 names) when the encoding has them.
  void load_encoding(pdf_object* encoding, int32_t& number, vl_bytestring*& differences, bool embedded,
                     bool truetype);
  void load_char_metrics(int32_t code);
  // The canonical index of the base name in the standard alias table (the
  // base name becomes the canonical name), -1 when it is none.
  int32_t load_base14_name();
  void free_differences();

  const uint16_t* get_unicode_table() const {
    ensure_glyph_map();
    return unicodes;
  }
  int32_t get_encoding() const { return encoding; }
  const vl_bytestring* get_differences() const { return differences; }
  int16_t width_entry(int32_t code) const { return widths[code & 0xFF]; }

  uint16_t unicodes[256] = {};
  uint16_t glyphs[256];
  int16_t widths[256];
  vl_rect boxes[256];
  int32_t encoding = 0;
  vl_bytestring* differences = nullptr;  // 256 names, or null
  int32_t no_widths = 0;

 private:
  void build_pending_glyph_map();
  std::atomic<bool> glyph_map_pending_{false};
  // The encoding's names, kept for the put-off filling only.
  vl_bytestring* pending_differences_ = nullptr;
  // The face's charmap when the filling would have run at load.
  FT_CharMap load_charmap_ = nullptr;
};

struct pdf_type1_font final : public pdf_simple_font {
 public:
  bool load_font() override;
  void load_glyph_map() override;
  // An embedded program's map reads only the face and the encoding.
  bool glyph_map_can_wait() const override { return font_file != nullptr; }
  int32_t standard_index = -1;
};

struct pdf_truetype_font final : public pdf_simple_font {
 public:
  bool load_font() override { return load_simple(); }
  void load_glyph_map() override;
  // An embedded face is the font's own and its map changes only the tables.
  bool glyph_map_can_wait() const override { return font_file != nullptr; }
};
