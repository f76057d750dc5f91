// The render device: everything the engine draws reaches pixels through
// one. It owns a device driver and falls back to read-back compositing for
// what the driver declines; it snaps thin rectangles to whole pixels, keeps
// zero-area sub-paths visible and draws a translucent stroke over its own
// fill as a knockout group.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_object.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_graph_state.h"

// These names are used below only through pointers and references, so declarations are enough
// here; code that looks inside one of them has to include its own header.
class vl_path_data;
class vli_pause;
struct vl_icc_transform;
struct vl_font;
struct vl_font_cache;
struct vl_glyph_placement;
class vl_widestring;

// Fill mode bits.
enum : int32_t {
  // Each option has its own bit, so modes are joined with | and tested with &. The next free bit
  // is 0x40.
  VL_FILL_ALTERNATE = 0x01,
  VL_FILL_WINDING = 0x02,
  VL_FILL_FULL_COVER = 0x04,
  VL_FILL_RECT_AA = 0x08,
  VL_FILL_STROKE = 0x10,
  VL_FILL_STROKE_ADJUST = 0x20,
};

// Capability ids of get_device_caps.
enum : int32_t {
  // Consecutive ids, not bits: get_device_caps takes one per call, so they must not be or-ed
  // together.
  VL_CAPS_DEVICE_CLASS = 1,
  VL_CAPS_PIXEL_WIDTH = 2,
  VL_CAPS_PIXEL_HEIGHT = 3,
  VL_CAPS_BITS_PIXEL = 4,
  VL_CAPS_HORZ_SIZE = 5,
  VL_CAPS_VERT_SIZE = 6,
  VL_CAPS_RENDER_CAPS = 7,
};

// Render caps bits.
enum : int32_t {
  // Unlike the ids above, these are masks to be tested with &. The value 0x008 is not assigned in
  // this list.
  VL_RC_GET_BITS = 0x001,
  VL_RC_BIT_MASK = 0x002,
  VL_RC_BYTE_MASK = 0x004,
  VL_RC_COSMETIC_LINE = 0x010,
  VL_RC_ALPHA_IMAGE = 0x020,
  VL_RC_ALPHA_OUTPUT = 0x040,
  VL_RC_BLEND_MODE = 0x080,
  VL_RC_TEXT_CLIP = 0x100,
  VL_RC_CMYK_OUTPUT = 0x200,
};

// Effective alphas of an alpha flag (bits 8-15 non-zero: CMYK colours whose
// alphas are bits 0-7 and 16-23).
inline int32_t vl_fill_alpha(int32_t alpha_flag, uint32_t fill_color) {
  // With flag 0, colour 0x80FF0000 gives 128 from its top byte. With flag 0x0140 the result is
  // 0x40 = 64, because the top byte of a CMYK colour holds C and cannot carry alpha as well.
  return (alpha_flag >> 8 & 0xFF) ? (alpha_flag & 0xFF) : static_cast<int32_t>(fill_color >> 24);
}
inline int32_t vl_stroke_alpha(int32_t alpha_flag, uint32_t stroke_color) {
  // Flag 0x00800140 gives a stroke alpha of 0x80 = 128, while vl_fill_alpha reads 64 from the same
  // flag. The colour is unsigned, so the shift brings in zeros and the result stays within 0..255.
  return (alpha_flag >> 8 & 0xFF) ? (alpha_flag >> 16 & 0xFF) : static_cast<int32_t>(stroke_color >> 24);
}

// The pure virtual methods are the least a driver must supply. The others have defaults that
// answer false or null or do nothing, so a driver overrides just what it supports. Mark overrides
// with `override`: a parameter list that differs slightly would otherwise hide the default and
// leave it in use.
class vli_device_driver : public vl_object {
 public:
  // The base destructor is virtual, so deleting a driver through a vli_device_driver pointer runs
  // the derived destructor too.
  ~vli_device_driver() override = default;

  virtual int32_t get_device_caps(int32_t id) const = 0;
  virtual void save_state() = 0;
  virtual void restore_state(bool keep_saved) = 0;
  virtual bool set_clip_path_fill(const vl_path_data* path, const vl_matrix* matrix, int32_t fill_mode) = 0;
  virtual bool set_clip_path_stroke(const vl_path_data*, const vl_matrix*, const pdf_graphic_state_data*) {
    return false;
  }
  // One call carries both fill and stroke, and the single alpha_flag applies to both colours;
  // vl_fill_alpha and vl_stroke_alpha split it.
  virtual bool draw_path(const vl_path_data* path, const vl_matrix* matrix,
                         const pdf_graphic_state_data* graph_state, uint32_t fill_color,
                         uint32_t stroke_color, int32_t fill_mode, int32_t alpha_flag,
                         const vl_icc_transform* transform, int32_t blend_type) = 0;
  virtual bool set_pixel(int32_t, int32_t, uint32_t, int32_t, const vl_icc_transform*) { return false; }
  virtual bool fill_rect(const vl_rect&, uint32_t, int32_t, const vl_icc_transform*, int32_t) {
    return false;
  }
  virtual bool draw_cosmetic_line(float, float, float, float, uint32_t, int32_t, const vl_icc_transform*,
                                  int32_t) {
    return false;
  }
  virtual bool get_clip_box(vl_rect& out) = 0;
  virtual bool get_dibits(vl_dib*, int32_t, int32_t, const vl_icc_transform*) { return false; }
  // Null is the default answer, so callers have to test the result before using it.
  virtual vl_dib* get_back_drop() { return nullptr; }
  // Here blend_type comes before alpha_flag, while in stretch_dibits and start_dibits it is the
  // last argument. Both are int32_t, so a swapped pair compiles silently.
  virtual bool set_dibits(const vl_dib_source* bitmap, uint32_t color, const vl_rect& src_rect, int32_t left,
                          int32_t top, int32_t blend_type, int32_t alpha_flag,
                          const vl_icc_transform* transform) = 0;
  virtual bool stretch_dibits(const vl_dib_source* bitmap, uint32_t color, int32_t left, int32_t top,
                              int32_t width, int32_t height, const vl_rect* clip, int32_t flags,
                              int32_t alpha_flag, const vl_icc_transform* transform, int32_t blend_type) = 0;
  // The handle is a reference, so the driver can give back its own state for continue_dibits and
  // cancel_dibits. Being a void pointer, it has meaning only to the driver that set it and must
  // not be passed to another.
  virtual bool start_dibits(const vl_dib_source* bitmap, int32_t bitmap_alpha, uint32_t color,
                            const vl_matrix* matrix, int32_t flags, void*& handle, int32_t alpha_flag,
                            const vl_icc_transform* transform, int32_t blend_type) = 0;
  // A driver that allocates a handle in start_dibits has to override this and cancel_dibits: the
  // defaults neither advance the work nor release anything.
  virtual bool continue_dibits(void*, vli_pause*) { return false; }
  virtual void cancel_dibits(void*) {}
  virtual bool draw_device_text(int32_t, const vl_glyph_placement*, vl_font*, vl_font_cache*,
                                const vl_matrix*, float, uint32_t, int32_t, const vl_icc_transform*) {
    return false;
  }
};

class vl_render_device : public vl_object {
 public:
  // A new device has no target, no driver and zero sizes; create, attach or set_device_driver has
  // to come before drawing.
  vl_render_device() = default;
  // The destructor deletes through raw pointers, so a copy would free the same driver, and perhaps
  // the same target, twice. Declaring these also rules out implicit moves.
  vl_render_device(const vl_render_device&) = delete;
  vl_render_device& operator=(const vl_render_device&) = delete;
  // Deletes an owned target, then the driver.
  ~vl_render_device() override;

  // An owned target of the given format with an anti-aliased driver over it.
  [[nodiscard]] bool create(int32_t width, int32_t height, int32_t format, int32_t unused, vl_dib* backdrop);
  // Draws into the caller's bitmap.
  [[nodiscard]] bool attach(vl_dib* bitmap, int32_t unused1, int32_t unused2, vl_dib* backdrop,
                            bool group_knockout);
  // Takes ownership of `driver` (null removes the current one).
  void set_device_driver(vli_device_driver* driver);
  [[nodiscard]] bool create_compatible_dib(vl_dib* dib, int32_t width, int32_t height) const;

  void save_state();
  void restore_state(bool keep_saved);
  bool set_clip_path_fill(const vl_path_data* path, const vl_matrix* matrix, int32_t fill_mode);
  bool set_clip_path_stroke(const vl_path_data* path, const vl_matrix* matrix,
                            const pdf_graphic_state_data* gs);
  // The driver interface has no rectangle clip, so a rectangle can reach it only as a path.
  bool set_clip_rect(const vl_rect& rect);
  void refresh_clip_box();

  // The default alpha_flag of 0 means that both colours are ARGB with alpha in the top byte. CMYK
  // colours need the flag passed explicitly.
  bool draw_path(const vl_path_data* path, const vl_matrix* matrix, const pdf_graphic_state_data* graph_state,
                 uint32_t fill_color, uint32_t stroke_color, int32_t fill_mode, int32_t alpha_flag = 0,
                 const vl_icc_transform* transform = nullptr, int32_t blend_type = 0);
  bool set_pixel(int32_t x, int32_t y, uint32_t color, int32_t alpha_flag = 0);
  bool fill_rect(const vl_rect& rect, uint32_t color, int32_t alpha_flag = 0,
                 const vl_icc_transform* transform = nullptr, int32_t blend_type = 0);
  bool draw_cosmetic_line(float x1, float y1, float x2, float y2, uint32_t color, int32_t alpha_flag = 0,
                          const vl_icc_transform* transform = nullptr, int32_t blend_type = 0);
  // The same operation as draw_cosmetic_line.
  bool draw_line(float x1, float y1, float x2, float y2, uint32_t color, int32_t alpha_flag = 0,
                 const vl_icc_transform* transform = nullptr, int32_t blend_type = 0) {
    return draw_cosmetic_line(x1, y1, x2, y2, color, alpha_flag, transform, blend_type);
  }
  // No size is passed, so the extent to read can come only from the bitmap.
  bool get_dibits(vl_dib* bitmap, int32_t left, int32_t top);
  bool set_dibits(const vl_dib_source* bitmap, int32_t left, int32_t top, int32_t blend_type = 0,
                  const vl_icc_transform* transform = nullptr);
  // The sixth argument is flags, where set_dibits has blend_type as its fourth, and blend_type
  // here follows the transform. A blend mode passed too early is taken as flags without a compile
  // error.
  bool stretch_dibits(const vl_dib_source* bitmap, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t flags = 0, const vl_icc_transform* transform = nullptr, int32_t blend_type = 0);
  // There is no alpha_flag, so the colour's opacity can be given only in its top byte.
  bool set_bit_mask(const vl_dib_source* mask, int32_t left, int32_t top, uint32_t color);
  // The handle set here belongs to this device's driver; pass it to continue_dibits and
  // cancel_dibits of the same device, and do not replace the driver in between.
  bool start_dibits(const vl_dib_source* bitmap, int32_t bitmap_alpha, uint32_t color,
                    const vl_matrix* matrix, int32_t flags, void*& handle, int32_t alpha_flag = 0,
                    int32_t blend_type = 0);
  bool continue_dibits(void* handle, vli_pause* pause);
  void cancel_dibits(void* handle);

  // Glyph runs (drawn from the face cache the font layer registers).
  bool draw_normal_text(int32_t count, const vl_glyph_placement* positions, vl_font* font,
                        vl_font_cache* cache, float font_size, const vl_matrix* matrix, uint32_t color,
                        int32_t text_flags, int32_t unused1 = 0, int32_t unused2 = 0);
  // clip_path is the only path argument and is not const, so the call may write to it; do not pass
  // a path that must stay unchanged.
  bool draw_text_path(int32_t count, const vl_glyph_placement* positions, vl_font* font, vl_font_cache* cache,
                      float font_size, const vl_matrix* text_matrix, const vl_matrix* device_matrix,
                      const pdf_graphic_state_data* graph_state, uint32_t fill_color, uint32_t stroke_color,
                      vl_path_data* clip_path, int32_t fill_mode, int32_t unused1 = 0, int32_t unused2 = 0,
                      int32_t unused3 = 0);

  // A raw pointer whose ownership is recorded in owns_target. Change the two together, or the
  // bitmap is leaked or a caller's bitmap is deleted.
  vl_dib* target = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits_per_pixel = 0;
  int32_t render_caps = 0;
  int32_t device_class = 0;
  // A copy held by the device. The clip itself is the driver's, so a clip changed directly on the
  // driver does not show here until the field is refreshed.
  vl_rect clip_box;
  // Owned by the device. It is deleted after an owned target, so a driver's destructor must not
  // touch the bitmap it drew into.
  vli_device_driver* driver = nullptr;
  bool owns_target = false;

 private:
  // Without the group, the inner half of a stroke would blend with the fill beneath it: two alphas
  // of 128 give 128 + 128 - 128 * 128 / 255 = 192 there, against 128 on the outer half. It takes
  // no transform or blend type, so a caller holding either cannot pass it on here.
  bool draw_knockout(const vl_path_data* path, const vl_matrix* matrix,
                     const pdf_graphic_state_data* graph_state, uint32_t fill_color, uint32_t stroke_color,
                     int32_t fill_mode, int32_t alpha_flag);
};

// Lays out `text` in `font` at `size`: up to `capacity` entries of
// `positions` and the text's box (origin 0, 0).
void vl_measure_text(const char16_t* text, int32_t length, vl_glyph_placement* positions, int32_t capacity,
                     vl_font* font, float size, vl_rect* box);
void vl_measure_text(const vl_widestring& text, vl_glyph_placement* positions, int32_t capacity,
                     vl_font* font, float size, vl_rect* box);
