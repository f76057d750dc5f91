// Text drawing on a render device: char codes of a PDF font laid out as
// glyph runs and handed to the device as bitmaps (draw_normal_text) or as
// outlines (draw_text_path, which also collects text clips). The page
// renderer and the form widgets' text drawing both come through here.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_font_seam.h"

class pdf_render_status;
class vl_path_data;
class vl_render_device;
struct pdf_font;
struct pdf_graphic_state_data;

// Flags of draw_text_path.
enum : int32_t {
  PDF_TEXT_FILL_STROKE = 0x10,         // fill and stroke each glyph
  PDF_TEXT_FILL_STROKE_ADJUST = 0x20,  // stroke adjustment
};

class pdf_text_renderer {
 public:
  // The code used for gaps in a char list (nothing drawn).
  static constexpr uint32_t gap_code = 0xFFFFFFFFu;

  // One placement per code other than gap_code; `offsets` holds the x
  // offsets of chars 2..count (char 1 sits at 0). Engine memory (vl_free);
  // null when there is nothing to place or memory runs out. `placed` gets
  // the number of entries.
  static vl_glyph_placement* get_char_positions(const uint32_t* codes, int32_t count, const float* offsets,
                                                pdf_font* font, float size, int32_t& placed);
  static bool draw_normal_text(vl_render_device* device, int32_t count, const uint32_t* codes,
                               const float* offsets, pdf_font* font, float size, const vl_matrix& matrix,
                               uint32_t fill_argb, const pdf_render_status* status);
  static bool draw_text_path(vl_render_device* device, int32_t count, const uint32_t* codes,
                             const float* offsets, pdf_font* font, float size, const vl_matrix& text_matrix,
                             const vl_matrix* user_matrix, const pdf_graphic_state_data* graph_state,
                             uint32_t fill_argb, uint32_t stroke_argb, vl_path_data* clip_path,
                             int32_t flags);
  // A string of the font's encoding drawn at (x, y).
  static void draw_text_string(vl_render_device* device, float x, float y, pdf_font* font, float size,
                               vl_bytestring_view text, const vl_matrix* matrix, uint32_t fill_argb,
                               uint32_t stroke_argb, const pdf_graphic_state_data* graph_state,
                               const pdf_render_status* status);
  // The glyph-run flags the device gets for a status (null: plain).
  static int32_t text_flags_of(const pdf_render_status* status, const pdf_font* font);
  // The document's glyph cache of the font, or null for the engine's.
  static vl_font_cache* font_cache_of(const pdf_font* font);
};
