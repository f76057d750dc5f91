// The font operations that page objects and the content interpreter use.
// The PDF font classes are filled in by the font layer through this table
// (tests install a double). A missing entry reads as "no information":
// zero widths and boxes, one byte per code, no Unicode text.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"

class pdf_document;
struct pdf_type3_char;
struct pdf_font;
struct pdf_object_dictionary;

struct pdf_font_ops {
  int32_t (*count_char)(pdf_font* font, const uint8_t* bytes, int32_t length) = nullptr;
  // The code at offset; offset moves past it.
  uint32_t (*get_next_char)(pdf_font* font, const uint8_t* bytes, int32_t length, int32_t& offset) = nullptr;
  int32_t (*get_char_size)(pdf_font* font, uint32_t code) = nullptr;
  // Advance in 1/1000 text-space units.
  int32_t (*get_char_width)(pdf_font* font, uint32_t code, int32_t level) = nullptr;
  // Glyph box left, top, right, bottom in 1/1000 units.
  void (*get_char_bbox)(pdf_font* font, uint32_t code, vl_rect& box, int32_t level) = nullptr;
  vl_widestring (*unicode_from_char_code)(pdf_font* font, uint32_t code) = nullptr;
  bool (*is_cid_font)(pdf_font* font) = nullptr;
  bool (*is_vert_writing)(pdf_font* font) = nullptr;
  // CID through the CMap; null entry: the code's low 16 bits.
  uint16_t (*cid_from_char_code)(pdf_font* font, uint32_t code) = nullptr;
  void (*get_vert_origin)(pdf_font* font, uint16_t cid, int16_t& vx, int16_t& vy) = nullptr;
  int16_t (*get_vert_width)(pdf_font* font, uint16_t cid) = nullptr;
  // The document's cached font of a font dictionary (loaded when new), or null.
  pdf_font* (*load_font)(pdf_document* document, pdf_object_dictionary* dict) = nullptr;
  // A standard font by base-font name ("Helvetica"), or null.
  pdf_font* (*get_stock_font)(pdf_document* document, const char* name) = nullptr;
  // Type 3 fonts draw their glyphs with content of their own.
  bool (*is_type3_font)(pdf_font* font) = nullptr;
  // The resources a Type 3 font without "Resources" runs its glyphs with.
  void (*set_type3_resources)(pdf_font* font, pdf_object_dictionary* resources) = nullptr;
  // The glyph record whose procedure this thread is parsing, or null.
  pdf_type3_char* (*current_type3_glyph)() = nullptr;
  // Stores a parsed glyph procedure's metrics (width and box in 1/1000).
  void (*store_type3_metrics)(pdf_type3_char* glyph, int32_t colored, int32_t resource_missing, int32_t width,
                              const vl_rect& box) = nullptr;
};

pdf_font_ops& pdf_get_font_ops();
