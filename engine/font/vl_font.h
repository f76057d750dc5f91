// A font's FreeType face: made from the font's own program or shared from
// the font manager as a substitute, with the record of how a substitute is
// to be styled (synthetic bold and italic, charset). Glyph advances and
// outlines come from here.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/font/vl_freetype.h"
#include "engine/base/vl_path_data.h"

// Flags of the substitution record.
enum : uint32_t {
  VL_SUBST_MULTIPLE_MASTER = 0x01,
  VL_SUBST_REAL_MATRIX = 0x10,     // the external provider gets the real glyph matrix
  VL_SUBST_NONSYMBOLIC = 0x20,     // found after retrying a symbolic request as non-symbolic
  VL_SUBST_EXACT = 0x40,           // found by its exact name
};

// GDI charsets the font code uses.
enum : int32_t {
  VL_CHARSET_ANSI = 0,
  VL_CHARSET_DEFAULT = 1,
  VL_CHARSET_SYMBOL = 2,
  VL_CHARSET_SHIFTJIS = 128,
  VL_CHARSET_HANGUL = 129,
  VL_CHARSET_JOHAB = 130,
  VL_CHARSET_GB2312 = 134,
  VL_CHARSET_BIG5 = 136,
};

struct vl_subst_font {
  uint32_t external_handle = 0;  // meaningful to the external glyph provider only
  vl_bytestring family;          // the face name actually used
  int32_t charset = 0;
  uint32_t flags = 0;
  int32_t weight = 0;        // weight to synthesise; 0 none
  int32_t italic_angle = 0;  // slant to synthesise in degrees; negative leans right
};

class vl_font {
 public:
  vl_font() = default;
  ~vl_font();
  vl_font(const vl_font&) = delete;
  vl_font& operator=(const vl_font&) = delete;

  // Asks the font manager for a substitute face; always true (a font that
  // gets no face has no glyphs). Also true when memory runs out.
  bool load_substitute(vl_bytestring_view family, bool truetype, uint32_t pdf_flags, int32_t weight,
                       int32_t italic_angle, int32_t code_page, bool vertical);
  // Makes the face from the font's own program (member `index` of a
  // collection); the bytes stay the caller's and must outlive this object.
  // False when FreeType refuses them or the font already has a face.
  [[nodiscard]] bool load_embedded(const uint8_t* data, uint32_t size, int32_t index = 0);

  // Advance in 1/1000 em; 0 when the glyph cannot be loaded.
  int32_t get_glyph_width(uint32_t glyph) const;
  // The outline in em units (1.0 = one em), synthetic styles applied; null
  // when the glyph has none. The caller deletes it with vl_delete.
  vl_path_data* get_glyph_path(uint32_t glyph, int32_t wanted_width) const;
  // Fits a multiple-master substitute to a wanted width and weight; the
  // face's lock must be held.
  void adjust_multiple_master(uint32_t glyph, int32_t wanted_width, int32_t weight) const;

  bool is_vertical() const { return vertical != 0; }

  FT_Face face = nullptr;
  vl_subst_font* subst = nullptr;  // owned
  const uint8_t* font_data = nullptr;
  uint32_t font_size = 0;
  uint8_t* aux_buffer = nullptr;
  bool aux_borrowed = false;
  int32_t embedded = 0;
  int32_t vertical = 0;
};

// Shear factors of synthetic italic: 100 x tan(angle) for 1 to 29 degrees,
// 58 beyond; 0 for angle 0. `angle` is the record's (negative leans right).
int32_t vl_italic_shear(int32_t angle);
// Emboldening strengths by weight (rows (weight - 400) / 10, clamped).
int32_t vl_outline_bold_row(int32_t weight);
int32_t vl_shiftjis_bold_row(int32_t weight);
int32_t vl_bitmap_bold_row(int32_t weight);

// Gives FreeType outline callbacks as path points. In counting mode only the
// number of points is kept; otherwise points go to `path` (room for `limit`
// points) with coordinates multiplied by `scale`.
class vl_outline_sink {
 public:
  vl_outline_sink(vl_path_data* path, int32_t limit, float scale) : path_(path), limit_(limit), scale_(scale) {}
  explicit vl_outline_sink() = default;  // counting

  void move_to(float x, float y);
  void line_to(float x, float y);
  void conic_to(float cx, float cy, float x, float y);
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // After the last figure: the degenerate rule again and the last point closes.
  void finish();
  // Feeds a FreeType outline; false when FreeType reports an error.
  bool decompose(const FT_Outline* outline);

  int32_t count() const { return count_; }

 private:
  void add(float x, float y, int32_t flags);
  void drop_degenerate_figure();
  vl_path_data* path_ = nullptr;
  int32_t limit_ = 0;
  float scale_ = 1;
  int32_t count_ = 0;
  int32_t figure_start_ = -1;
  float cur_x_ = 0;
  float cur_y_ = 0;
};
