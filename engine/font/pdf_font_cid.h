// Composite (Type0) fonts: a CMap cuts text bytes into codes and maps them to
// CIDs; glyphs come from the embedded program or a substitute face, widths
// from "W"/"DW", vertical metrics from "W2"/"DW2". Also carries Chinese
// TrueType fonts without a program, which the factory makes composite on
// Chinese systems.
//
// The renderer's "get_vert_width" is get_vertical_origin (the vertical
// advance) and its "get_vert_origin" is get_vertical_metrics (the origin).
#pragma once

#include <cstdint>

#include "engine/font/pdf_font.h"

class pdf_cmap;
struct pdf_cid_unicode_map;
struct pdf_object_array;

// A growable array of integers in engine memory.
struct pdf_int_array {
  pdf_int_array() = default;
  ~pdf_int_array();
  pdf_int_array(const pdf_int_array&) = delete;
  pdf_int_array& operator=(const pdf_int_array&) = delete;
  [[nodiscard]] bool add(int32_t value);
  int32_t* data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

// Parses "W" (values_per_entry 1) or "W2" (3) into records {first, last,
// values...}.
void pdf_parse_cid_widths(const pdf_object_array* array, pdf_int_array& out, int32_t values_per_entry);
// 1 "GB1", 2 "CNS1", 3 "Japan1", 4 "Korea1", 5 "UCS", else 0.
int32_t pdf_cid_charset_of_ordering(vl_bytestring_view ordering);

// One row of the Adobe-Japan1 vertical adjustment table: a matrix of signed
// 1/127 units (translation in 1/127 em).
struct pdf_cid_vertical_row {
  uint16_t cid;
  int8_t m[6];
};
// The 154-row table, sorted by CID.
const pdf_cid_vertical_row* pdf_japan1_vertical_table(int32_t& count);

struct pdf_cid_font final : public pdf_font {
 public:
  pdf_cid_font();
  ~pdf_cid_font() override;

  bool is_unicode_compatible() const override;
  uint32_t get_next_char(const uint8_t* bytes, int32_t length, int32_t& position) const override;
  int32_t count_chars(const uint8_t* bytes, int32_t length) const override;
  int32_t append_char_code(uint8_t* out, uint32_t code) const override;
  int32_t get_char_size(uint32_t code) const override;
  int32_t glyph_from_char_code(uint32_t code) override;
  int32_t get_char_width(uint32_t code, int32_t level = 0) override;
  void get_char_bbox(uint32_t code, vl_rect& box, int32_t level = 0) override;
  bool is_vertical() const override;
  bool load_font() override;
  uint16_t unicode_of_code(uint32_t code) override;
  int32_t code_of_unicode(uint32_t unicode) override;

  uint16_t cid_from_char_code(uint32_t code) const;
  // The vertical advance of a CID.
  int16_t get_vertical_origin(uint16_t cid) const;
  // The vertical origin of a CID.
  void get_vertical_metrics(uint16_t cid, int16_t& vx, int16_t& vy) const;
  // The Japan1 adjustment of a substituted font's CID, or null.
  const int8_t* get_vertical_transform(uint16_t cid) const;

  const pdf_cmap* get_cmap() const { return cmap; }
  int32_t get_charset() const { return charset; }
  int32_t get_default_width() const { return default_width; }

  pdf_cmap* cmap = nullptr;
  bool own_cmap = false;
  const pdf_cid_unicode_map* cid_unicode = nullptr;
  int32_t charset = 0;
  int32_t cid_font_type0 = 0;
  pdf_stream_acc* cid_to_gid = nullptr;  // owned
  int32_t identity = 0;
  uint16_t* half_widths = nullptr;  // owned, 128 entries
  int16_t default_width = 1000;
  vl_rect char_boxes[256];
  pdf_int_array w_ranges;
  bool w_sorted = false;  // disjoint ranges in increasing order: binary search
  int16_t dw2[2] = {880, -1000};
  pdf_int_array w2_ranges;

 private:
  bool load_cjk_truetype();
  uint16_t select_charmap_for_unicode(uint32_t code, uint16_t unicode);
};
