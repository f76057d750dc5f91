// The page renderer's core: render options, the optional-content test and
// the render status that turns one list of page objects into drawing calls
// on a render device. One status draws one list at one nesting level;
// forms are drawn by nested statuses.
#pragma once

#include <cstdint>

#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/render/pdf_graphic_states.h"
#include "engine/render/pdf_pageobject.h"

class vl_dib;
class vl_render_device;
class vli_pause;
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

// The device's clip box taken back into the space the matrix maps from.
vl_float_rect pdf_device_clip_in_user_space(const vl_render_device* device, const vl_matrix& matrix);
// False when the object's box lies wholly outside the clip; touching edges
// count as meeting.
bool pdf_object_meets_clip(const pdf_pageobject* object, const vl_float_rect& clip);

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
  // Draws an object the device could not draw directly: into an off-screen
  // buffer over what lies below it (or again on a device that reads back its
  // bits), then onto the device. A status made here never falls back again.
  void draw_object_with_buffer(const pdf_pageobject* object, const vl_matrix& matrix);
  // Progressive form of render_single_object: 0 when the object is done,
  // non-zero when an image draw must be continued with the next call.
  int32_t continue_single_object(const pdf_pageobject* object, const vl_matrix& matrix, vli_pause* pause);

  // ---- Images (pdf_render_image.cpp) ----
  // Starts a painter with this status's standard-colour-space flag and blend
  // type and runs it to its end without a pause; false asks for the
  // buffered fallback.
  bool process_image(const pdf_pageobject_image* object, const vl_matrix& matrix);
  // The image draw held for progressive continuation; released with the
  // status (or by reset()).
  struct held_image_painter {
    held_image_painter() = default;
    ~held_image_painter() { reset(); }
    held_image_painter(const held_image_painter&) = delete;
    held_image_painter& operator=(const held_image_painter&) = delete;
    // Releases the painter held (cancelling its job) and holds `next`.
    void reset(class pdf_image_painter* next = nullptr);
    class pdf_image_painter* get() const { return painter; }
    class pdf_image_painter* operator->() const { return painter; }
    explicit operator bool() const { return painter != nullptr; }
    class pdf_image_painter* painter = nullptr;
  } image_painter;
  // ---- end images ----

  // ---- Text and Type 3 fonts (pdf_render_text.cpp) ----
  // True when handled; with a clip path the glyph outlines are added to it.
  bool process_text(const pdf_pageobject_text* object, const vl_matrix& matrix, vl_path_data* clip_path);
  // False asks for the buffered fallback (translucent text on a device that
  // cannot composite it).
  bool process_type3_text(const pdf_pageobject_text* object, const vl_matrix& matrix);
  void process_text_with_pattern(const pdf_pageobject_text* object, const vl_matrix& matrix, pdf_font* font,
                                 float size, const vl_matrix& text_matrix, bool fill, bool stroke);
  // ---- end text ----

  // ---- Patterns and shadings (pdf_render_pattern.cpp) ----
  // The fill (or stroke) of a path whose colour is a pattern, by the
  // pattern's type.
  void draw_pattern_paint(const pdf_pageobject_path* object, const vl_matrix& matrix, bool stroke);
  // Clips the device to the object's fill area (or its stroke outline).
  bool select_clip_path(const pdf_pageobject_path* object, const vl_matrix& matrix, bool stroke);
  // Covers the object's fill or stroke area with the pattern; every path
  // restores the device state it saved.
  void draw_tiling_pattern(struct pdf_tiling_pattern* pattern, const pdf_pageobject_path* object,
                           const vl_matrix& matrix, bool stroke);
  void draw_shading_pattern(struct pdf_shading_pattern* pattern, const pdf_pageobject_path* object,
                            const vl_matrix& matrix, bool stroke);
  // A copy of the states whose fill and stroke colour references are the
  // plain colour under the chosen (pattern) colour; the caller deletes it
  // with vl_delete.
  pdf_graphic_states* clone_states_for_pattern(const pdf_graphic_states* states, bool stroke) const;
  // Rasterises the shading into an off-screen bitmap of at most 150 dpi
  // covering the device rectangle and puts it on the device.
  void draw_shading(struct pdf_shading_pattern* pattern, const vl_matrix& matrix, const vl_rect& rect,
                    int32_t alpha, bool alpha_only);
  // An "sh" object; always true (a shading that cannot be drawn draws nothing).
  bool process_shading(const pdf_pageobject_shading* object, const vl_matrix& matrix);
  // ---- end patterns ----

  // ---- Transparency groups and soft masks (pdf_render_transparency.cpp) ----
  // True when the object's blend mode, soft mask, group alpha or text clip
  // was handled here (drawn or given up); false: draw it normally.
  bool process_transparency(const pdf_pageobject* object, const vl_matrix& matrix);
  // Puts an off-screen result onto the device. flags: group flags, 0x100 for
  // a form group, 0x200 isolated. The bitmap stays the caller's (its alpha
  // may be scaled).
  void composite_bitmap(vl_dib* bitmap, int32_t left, int32_t top, uint32_t mask_color, int32_t alpha,
                        int32_t blend, int32_t flags);
  // A new bitmap of what lies under the rectangle (clipped to the device
  // clip box, whose corner is returned), or null.
  vl_dib* get_backdrop(const pdf_pageobject* current, const vl_rect& rect, int32_t& left, int32_t& top,
                       bool isolated_blend);
  // A new 8-bit mask of the rectangle's size rendered from a soft-mask
  // dictionary, or null (also for a mask whose group is being rendered
  // already further up).
  vl_dib* load_soft_mask(const pdf_object_dictionary* soft_mask, const vl_rect& rect, const vl_matrix& matrix);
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
  // Set on statuses that draw a buffered object: a second failure draws
  // nothing instead of buffering again.
  bool no_further_fallback = false;

 private:
  uint32_t argb_of(const pdf_pageobject* object, bool fill) const;
};

// The buffer of an object drawn through draw_object_with_buffer: none on a
// device that reads back its bits (the object is drawn on the device again),
// else an RGB (or ARGB) bitmap of the object's device rectangle holding what
// lies below it, limited to limit_bytes and to the resolution cap.
class pdf_offscreen_buffer {
 public:
  static constexpr int64_t limit_bytes = 0xA00000;
  static constexpr int32_t dpi_cap = 300;

  pdf_offscreen_buffer() = default;
  pdf_offscreen_buffer(const pdf_offscreen_buffer&) = delete;
  pdf_offscreen_buffer& operator=(const pdf_offscreen_buffer&) = delete;

  // False: nothing can be drawn. dpi cap 0: no cap.
  [[nodiscard]] bool init(pdf_render_context* context, vl_render_device* target, const vl_rect& rect,
                          const pdf_pageobject* object, const pdf_render_status* status, int32_t dpi_cap);
  // Stretches the buffer over the rectangle of the target (nothing without one).
  void output_to_device(vl_render_device* target);
  // Scales a device-to-buffer matrix down on each axis whose resolution is
  // above the cap (0: no cap); a device without a physical size is left alone.
  static void limit_to_dpi(vli_device_driver* driver, int32_t dpi_cap, vl_matrix& matrix);

  vl_render_device* device = nullptr;  // the buffer's device, or the target itself
  vl_matrix matrix;                    // device space to buffer space
  vl_rect rect;

 private:
  vl_render_device buffer_device;
};

