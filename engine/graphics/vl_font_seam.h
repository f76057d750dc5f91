// What the graphics layer needs from fonts. The font layer lives above this
// one; it fills vl_font_seam_hooks at start-up with its face cache, glyph
// loading, encodings and metrics. Until then text drawing and measuring find
// no face cache and draw nothing.
#pragma once

#include <cstdint>

#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_dib.h"

class vl_path_data;
struct vl_font;
struct vl_font_cache;
struct vl_face_cache;
struct vl_unicode_encoding;

// One glyph to draw, laid out by the text layer.
struct vl_glyph_placement {
  uint32_t glyph_index = 0;
  float origin_x = 0;
  float origin_y = 0;
  int32_t char_width = 0;  // 1/1000 em
  uint32_t adjust = 0;     // non-zero: the adjust matrix applies
  float adjust_a = 1;
  float adjust_b = 0;
  float adjust_c = 0;
  float adjust_d = 1;
  uint32_t glyph_index2 = 0;
};

// A rendered glyph, owned by the face cache.
struct vl_glyph_bitmap {
  int32_t top = 0;   // rows of the bitmap above the origin
  int32_t left = 0;  // offset of the first column from the origin
  vl_dib bitmap;     // 0x101 mono, 0x108 gray, 0x108 x3 wide for LCD
};

// Anti-alias modes asked of the face cache.
enum : int32_t {
  VL_GLYPH_AA_GRAY = 0,
  VL_GLYPH_AA_MONO = 2,
  VL_GLYPH_AA_LCD = 3,
};

struct vl_font_seam_hooks {
  // The face cache of `font` in `cache`; null cache: the engine's glyph cache
  // (made on first use).
  vl_face_cache* (*get_face_cache)(vl_font_cache* cache, vl_font* font) = nullptr;
  // Both loaders return data owned by the face cache, or null.
  const vl_glyph_bitmap* (*load_glyph_bitmap)(vl_face_cache* face_cache, vl_font* font, uint32_t glyph,
                                              const vl_matrix& matrix, int32_t char_width,
                                              int32_t aa_mode) = nullptr;
  const vl_path_data* (*load_glyph_path)(vl_face_cache* face_cache, vl_font* font, uint32_t glyph,
                                         int32_t char_width) = nullptr;
  // Whether the font has an outline face of its own.
  bool (*has_face)(const vl_font* font) = nullptr;
  // The flags word of the substitute descriptor; false when there is none.
  bool (*substitute_flags)(const vl_font* font, uint32_t& flags) = nullptr;
  // The face's units per em, ascender and descender; false without a face.
  bool (*face_metrics)(const vl_font* font, int32_t& units_per_em, int32_t& ascender,
                       int32_t& descender) = nullptr;
  // The engine's font-metrics provider: ascent and descent in 1/1000 em;
  // false when there is no provider.
  bool (*provider_metrics)(const vl_font* font, int32_t& ascent, int32_t& descent) = nullptr;
  int32_t (*get_glyph_width)(vl_font* font, uint32_t glyph) = nullptr;
  vl_unicode_encoding* (*create_unicode_encoding)(vl_font* font) = nullptr;
  void (*destroy_unicode_encoding)(vl_unicode_encoding* encoding) = nullptr;
  uint32_t (*char_code_from_unicode)(vl_unicode_encoding* encoding, char16_t unit) = nullptr;
  uint32_t (*glyph_from_char_code)(vl_unicode_encoding* encoding, uint32_t code) = nullptr;
};

vl_font_seam_hooks& vl_get_font_seam_hooks();
