// Bitmap glyphs of Type 3 fonts: a glyph procedure that only paints one
// image mask becomes a bitmap char, and its device bitmaps are rendered once
// per document, font, matrix and code. Near-axis-aligned glyphs are snapped
// to shared row edges so that a line of text keeps one baseline and height.
#pragma once

#include <cstdint>

#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_matrix.h"
#include "engine/font/pdf_font_type3.h"
#include "engine/graphics/vl_dib.h"

struct pdf_font;
struct pdf_type3_font;

// What a bitmap char keeps once its procedure is released (held in the
// char's `rendered` slot).
class pdf_type3_char_bitmap final : public pdf_type3_rendered_glyph {
 public:
  ~pdf_type3_char_bitmap() override { vl_delete(bitmap); }
  vl_dib* bitmap = nullptr;  // owned; 1-bit or 8-bit mask
  vl_matrix bitmap_matrix;   // unit square -> glyph space
};

// The char's bitmap record, or null when the char is not a bitmap char.
pdf_type3_char_bitmap* pdf_type3_bitmap_of(const pdf_type3_char* glyph);

struct pdf_type3_glyph {
  int32_t top = 0;  // the bitmap's top-left corner goes to (x + left, y - top)
  int32_t left = 0;
  vl_dib* bitmap = nullptr;  // owned

  pdf_type3_glyph() = default;
  ~pdf_type3_glyph() { vl_delete(bitmap); }
  pdf_type3_glyph(const pdf_type3_glyph&) = delete;
  pdf_type3_glyph& operator=(const pdf_type3_glyph&) = delete;
};

// The glyphs rendered at one matrix (to 1/10000).
struct pdf_type3_glyph_table {
  static constexpr int32_t max_snapped = 16;

  pdf_type3_glyph_table();
  ~pdf_type3_glyph_table();
  pdf_type3_glyph_table(const pdf_type3_glyph_table&) = delete;
  pdf_type3_glyph_table& operator=(const pdf_type3_glyph_table&) = delete;

  int32_t key[4] = {};
  vl_map_ptr_to_ptr glyphs;  // code -> pdf_type3_glyph* (null: render failed)
  float top_edges[max_snapped] = {};
  float bottom_edges[max_snapped] = {};
  int32_t top_count = 0;
  int32_t bottom_count = 0;
  pdf_type3_glyph_table* next = nullptr;
};

// One per Type 3 font and document (kept by the document's render data).
// Not thread-safe: callers hold the render data's lock.
class pdf_type3_glyph_cache {
 public:
  explicit pdf_type3_glyph_cache(pdf_font* font);
  ~pdf_type3_glyph_cache();
  pdf_type3_glyph_cache(const pdf_type3_glyph_cache&) = delete;
  pdf_type3_glyph_cache& operator=(const pdf_type3_glyph_cache&) = delete;

  // The glyph of a bitmap char at the device matrix of its glyph space;
  // rendered on first request; null when the char has no bitmap or the
  // render fails.
  const pdf_type3_glyph* load_glyph(uint32_t code, const vl_matrix& matrix);

  // The listed edge within 0.8 of `value` (the closest, the first of equally
  // close ones), else `value` rounded (appended while the list has room).
  static int32_t snap_row(float* list, int32_t& count, float value);
  // First row holding ink, from the top or the bottom; -1 when none.
  static int32_t find_ink_row(const vl_dib_source* bitmap, bool from_top);

  pdf_font* font = nullptr;
  pdf_type3_glyph_table* tables = nullptr;  // owned list
  int64_t renders = 0;                      // glyph bitmaps rendered
  int64_t hits = 0;                         // requests answered from the table

 private:
  pdf_type3_glyph_table* table_of(const vl_matrix& matrix);
  pdf_type3_glyph* render_glyph(pdf_type3_glyph_table* table, uint32_t code, const vl_matrix& matrix);
};
