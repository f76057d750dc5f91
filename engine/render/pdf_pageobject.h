// Page objects: what a page's or form's content becomes once interpreted.
// Five kinds (text, path, image, shading, form), each with its graphic
// states, a box in page space and its marked-content stack. The holder
// (pdf_page_objects) owns them and destroys them with destroy(1).
#pragma once

#include <bit>
#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/render/pdf_graphic_states.h"

class pdf_form_xobject;
struct pdf_image;
struct pdf_shading_pattern;
struct pdf_font;

inline constexpr int32_t pdf_pageobject_kind_text = 1;
inline constexpr int32_t pdf_pageobject_kind_path = 2;
inline constexpr int32_t pdf_pageobject_kind_image = 3;
inline constexpr int32_t pdf_pageobject_kind_shading = 4;
inline constexpr int32_t pdf_pageobject_kind_form = 5;

struct pdf_pageobject : public pdf_graphic_states {
  explicit pdf_pageobject(int32_t object_kind) : kind(object_kind) {}
  // Places the object by m after its own placement and recomputes the box.
  virtual void transform(const vl_matrix& m) = 0;
  // Copies the kind's own data (not states, box or marks) from an object of
  // the same kind.
  virtual void copy_data(const pdf_pageobject* source);
  ~pdf_pageobject() override = default;

  // A new object of the same kind with copied data, shared states and the
  // same box (no content marks); null when memory runs out.
  pdf_pageobject* clone() const;
  vl_float_rect get_box() const { return {box_left, box_right, box_bottom, box_top}; }
  void set_box(const vl_float_rect& r) {
    box_left = r.left;
    box_bottom = r.bottom;
    box_right = r.right;
    box_top = r.top;
  }

  int32_t kind;
  // Left, bottom, right, top (not the vl_float_rect order).
  float box_left = 0;
  float box_bottom = 0;
  float box_right = 0;
  float box_top = 0;
  pdf_contentmark_ref content_marks;
};

struct pdf_text_char_info {
  uint32_t code = 0;
  float x = 0;
  float y = 0;
};

// Scaled metrics of single-byte codes of one font at one size and level,
// kept across the text objects of one content stream: their layout asks
// the font for the same codes again and again.
struct pdf_text_metrics_cache {
  struct entry {
    float left, right, top, bottom, advance;
  };
  pdf_font* font = nullptr;
  float size = 0;
  int32_t level = 0;
  uint64_t known[4] = {0, 0, 0, 0};
  entry entries[256];

  // Forgets every entry unless they were made for this font, size and level.
  void select(pdf_font* for_font, float for_size, int32_t for_level) {
    // The size is compared bit for bit: -0 and 0 scale to different zeros.
    if (font && font == for_font && level == for_level && std::bit_cast<uint32_t>(size) == std::bit_cast<uint32_t>(for_size))
      return;
    font = for_font;
    size = for_size;
    level = for_level;
    known[0] = known[1] = known[2] = known[3] = 0;
  }
};

class pdf_pageobject_text : public pdf_pageobject {
 public:
  static constexpr uint32_t kerning_code = 0xFFFFFFFFu;

  pdf_pageobject_text() : pdf_pageobject(pdf_pageobject_kind_text) {}
  ~pdf_pageobject_text() override;
  void transform(const vl_matrix& m) override;
  void copy_data(const pdf_pageobject* source) override;

  // Items from the strings through the text state's font, a kerning item
  // between every two strings. False when memory runs out (object emptied).
  bool set_segments(const vl_bytestring* strings, const float* kernings, int32_t count);
  void calc_char_positions(float horz_scale, float* advance_x, float* advance_y, int32_t level);
  // The same with metrics kept in (and taken from) a caller's cache.
  void calc_char_positions(float horz_scale, float* advance_x, float* advance_y, int32_t level,
                           pdf_text_metrics_cache& cache);
  void get_char_info(int32_t index, pdf_text_char_info& info) const;
  int32_t count_chars() const;
  void get_char(int32_t n, uint32_t& code, float& kerning) const;
  int32_t count_words() const;

  uint32_t item_code(int32_t i) const { return item_count == 1 ? single_code : items[i]; }

  float origin_x = 0;
  float origin_y = 0;
  int32_t item_count = 0;
  uint32_t single_code = 0;  // the code itself when item_count is 1
  uint32_t* items = nullptr;   // item_count codes when item_count >= 2
  float* positions = nullptr;  // item_count - 1 entries

 private:
  void free_items();
  bool is_vertical() const;
  uint16_t cid_of(uint32_t code) const;
};

class pdf_pageobject_path : public pdf_pageobject {
 public:
  pdf_pageobject_path() : pdf_pageobject(pdf_pageobject_kind_path) {}
  void transform(const vl_matrix& m) override;
  void copy_data(const pdf_pageobject* source) override;
  void calc_box();

  pdf_path_ref path;
  int32_t fill_mode = 0;  // 0 none, 1 even-odd, 2 winding; set by the creator
  int32_t stroke = 0;
  vl_matrix matrix;
};

class pdf_pageobject_image : public pdf_pageobject {
 public:
  pdf_pageobject_image() : pdf_pageobject(pdf_pageobject_kind_image) {}
  ~pdf_pageobject_image() override;
  void transform(const vl_matrix& m) override;
  void copy_data(const pdf_pageobject* source) override;
  // Box of the unit square mapped by the matrix.
  void update_box();

  pdf_image* image = nullptr;  // shared with the document's cache unless inline
  vl_matrix matrix;
};

class pdf_pageobject_shading : public pdf_pageobject {
 public:
  pdf_pageobject_shading() : pdf_pageobject(pdf_pageobject_kind_shading) {}
  void transform(const vl_matrix& m) override;
  void copy_data(const pdf_pageobject* source) override;

  pdf_shading_pattern* shading = nullptr;  // owned by the document's pattern cache
  vl_matrix matrix;
};

class pdf_pageobject_form : public pdf_pageobject {
 public:
  pdf_pageobject_form();
  ~pdf_pageobject_form() override;
  void transform(const vl_matrix& m) override;
  void copy_data(const pdf_pageobject* source) override;

  pdf_form_xobject* form = nullptr;  // owned
  vl_matrix matrix;
};

// Destroys an object of any kind (null is ignored).
void pdf_pageobject_destroy(pdf_pageobject* object);
