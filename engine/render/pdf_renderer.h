// The page renderer's core: render options, the optional-content test and
// the render status that turns one list of page objects into drawing calls
// on a render device. One status draws one list at one nesting level;
// forms are drawn by nested statuses.
#pragma once

#include <cstdint>

#include "engine/base/vl_matrix.h"
#include "engine/render/pdf_graphic_states.h"
#include "engine/render/pdf_pageobject.h"

class vl_render_device;
class pdf_page_objects;
class pdf_render_context;
struct pdf_object_dictionary;
struct pdf_type3_char;

// Supplied by the caller; says whether the optional content a dictionary
// names is visible.
class pdf_optional_content_test {
 public:
  virtual ~pdf_optional_content_test() = default;
  // Non-zero when visible.
  virtual int32_t check_oc(const pdf_object_dictionary* oc) = 0;

  // False when one of the object's "OC" marks of a properties dictionary is
  // hidden; an object without marks is visible.
  bool check_object(const pdf_pageobject* object);
};

// Option bits of pdf_render_options::flags.
enum : uint32_t {
  PDF_RENDER_CLEARTYPE = 0x1,
  PDF_RENDER_NO_NATIVE_TEXT = 0x2,
  PDF_RENDER_IMAGE_FLAG_4 = 0x4,
  PDF_RENDER_TEXT_FLAG_3 = 0x10,
  PDF_RENDER_TEXT_FLAG_8 = 0x20,
  PDF_RENDER_IMAGE_FLAG_40 = 0x40,
  PDF_RENDER_RECT_AA = 0x80,
  PDF_RENDER_FULL_COVER = 0x100,
};

struct pdf_render_options {
  int32_t color_mode = 0;      // 0 normal, 1 ramp, 2 replace near black/white, 3 alpha only
  uint32_t back_color = 0xFFFFFF;  // colour reference (red in the low byte)
  uint32_t fore_color = 0;         // colour reference
  uint32_t flags = 0;
  int32_t reserved = 0;
  pdf_optional_content_test* oc_test = nullptr;  // not owned; null: all visible
};

class pdf_render_status {
 public:
  static constexpr int32_t max_level = 32;

  pdf_render_status() = default;
  ~pdf_render_status();
  pdf_render_status(const pdf_render_status&) = delete;
  pdf_render_status& operator=(const pdf_render_status&) = delete;

  // False when memory for the default colour state runs out.
  [[nodiscard]] bool init(int32_t level, pdf_render_context* context, vl_render_device* device,
                          const vl_matrix* device_matrix, const pdf_pageobject* stop_object,
                          const pdf_render_status* parent, const pdf_graphic_states* initial_states,
                          const pdf_render_options* options, int32_t group_flags, bool drop_objects,
                          bool std_colorspaces, pdf_type3_char* type3_char, uint32_t type3_fill_color);

  // ARGB in, ARGB out, by the options' colour mode.
  uint32_t translate_color(uint32_t argb) const;
  uint32_t get_fill_argb(const pdf_pageobject* object, bool ignore_type3) const;
  uint32_t get_stroke_argb(const pdf_pageobject* object) const;

  void render_object_list(const pdf_page_objects* holder, const vl_matrix& matrix);
  void render_single_object(const pdf_pageobject* object, const vl_matrix& matrix);
  void process_clip_path(const pdf_clippath_ref& clip_path, const vl_matrix& matrix);
  void process_object(const pdf_pageobject* object, const vl_matrix& matrix);
  bool process_path(const pdf_pageobject_path* object, const vl_matrix& matrix);
  bool process_form(const pdf_pageobject_form* object, const vl_matrix& matrix);

  // ---- Images (pdf_render_image.cpp) ----
  // ---- end images ----

  // ---- Text and Type 3 fonts (pdf_render_text.cpp) ----
  bool process_text(const pdf_pageobject_text* object, const vl_matrix& matrix, vl_path_data* clip_path);
  // ---- end text ----

  // ---- Patterns and shadings (pdf_render_pattern.cpp) ----
  // ---- end patterns ----

  // ---- Transparency groups and soft masks (pdf_render_transparency.cpp) ----
  // ---- end transparency ----

  pdf_render_options options;
  pdf_render_context* context = nullptr;
  bool stopped = false;
  int32_t level = 0;
  vl_render_device* device = nullptr;
  vl_matrix device_matrix;
  pdf_clippath_ref last_clip_path;
  const pdf_pageobject* current_object = nullptr;
  const pdf_pageobject* stop_object = nullptr;
  pdf_graphic_states initial_states;
  bool not_display = false;
  int32_t group_flags = 0;
  bool drop_objects = false;
  bool std_colorspaces = false;
  pdf_type3_char* type3_char = nullptr;
  uint32_t type3_fill_color = 0;
  int32_t blend_type = 0;

 private:
  uint32_t argb_of(const pdf_pageobject* object, bool fill) const;
};
