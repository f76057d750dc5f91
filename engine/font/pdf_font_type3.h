// Type3 fonts: glyphs drawn by content streams of their own ("CharProcs"),
// parsed on demand into glyph records that the renderer draws.
#pragma once

#include <cstdint>

#include "engine/font/pdf_font_simple.h"
#include "engine/base/vl_matrix.h"

class pdf_form_xobject;
struct pdf_object_stream;

// What the renderer keeps of a glyph it drew (deleted with the record).
class pdf_type3_rendered_glyph {
 public:
  virtual ~pdf_type3_rendered_glyph() = default;
};

// One parsed glyph procedure. While the procedure is parsed the record is
// the thread's current glyph (pdf_type3_current_glyph): the content
// interpreter hands it the operands of "d0" / "d1" through set_d0 / set_d1,
// which store glyph-space values times 1000 (the font then scales them).
// The renderer's "coloured" is `colored` (1 after "d0"), its
// "resource-missing" is `resource_missing`.
struct pdf_type3_char {
  pdf_type3_char() = default;
  ~pdf_type3_char();
  pdf_type3_char(const pdf_type3_char&) = delete;
  pdf_type3_char& operator=(const pdf_type3_char&) = delete;

  void set_d0(float wx, float wy);
  void set_d1(float wx, float wy, float llx, float lly, float urx, float ury);

  pdf_form_xobject* form = nullptr;  // owned; null when the procedure draws nothing
  vl_matrix matrix;
  pdf_type3_rendered_glyph* rendered = nullptr;  // owned
  int32_t width = 0;
  vl_rect box;
  int32_t colored = 0;
  int32_t resource_missing = 0;
};

// The glyph record whose procedure this thread is parsing; null otherwise.
pdf_type3_char* pdf_type3_current_glyph();

struct pdf_type3_font final : public pdf_simple_font {
 public:
  static constexpr int32_t max_level = 3;

  pdf_type3_font();
  ~pdf_type3_font() override;

  int32_t get_char_width(uint32_t code, int32_t level = 0) override;
  int32_t get_char_face_width(uint32_t code) override { return get_char_width(code, 0); }
  void get_char_bbox(uint32_t code, vl_rect& box, int32_t level = 0) override;
  bool load_font() override;
  void load_glyph_map() override {}

  // The cached record of a code, parsed on first use; null when the code has
  // no procedure or the nesting is too deep.
  pdf_type3_char* load_char(uint32_t code, int32_t level);

  const vl_matrix& get_font_matrix() const { return font_matrix; }
  pdf_object_dictionary* get_char_procs() const { return char_procs; }
  pdf_object_dictionary* get_resources() const { return resources; }
  void set_page_resources(pdf_object_dictionary* page_resources) { fallback_resources = page_resources; }

  int32_t type3_widths[256] = {};
  pdf_object_dictionary* char_procs = nullptr;
  pdf_object_dictionary* resources = nullptr;
  pdf_object_dictionary* fallback_resources = nullptr;
  pdf_type3_char* glyph_cache[256] = {};
  vl_matrix font_matrix;
};
