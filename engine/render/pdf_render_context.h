// What one render draws (an ordered list of object holders with their
// device matrices: the page first, then annotation appearances) and the
// progressive driver that draws it in steps, interleaved with the parse of
// content that is still being read, so that a view stays responsive.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_ptr_list.h"

class pdf_document;
class pdf_page;
class pdf_page_objects;
class pdf_render_status;
class vl_dib;
class vl_render_device;
class vli_pause;
struct pdf_object_dictionary;
struct pdf_page_render_cache;
struct pdf_pageobject;
struct pdf_render_options;

// One holder and the matrix from its user space to the device.
struct pdf_render_layer {
  pdf_page_objects* objects = nullptr;  // not owned
  vl_matrix matrix;
};

// Draws what lies under the page (render_to_bitmap uses it instead of
// white when set).
class pdf_render_background {
 public:
  virtual ~pdf_render_background() = default;
  virtual void draw(vl_render_device* device, const vl_matrix* matrix) = 0;
};

class pdf_render_context {
 public:
  pdf_render_context() = default;
  pdf_render_context(pdf_document* doc, pdf_object_dictionary* resources, pdf_page_render_cache* cache)
      : document(doc), page_resources(resources), render_cache(cache) {}
  // Over a loaded page: its document, resources and render cache.
  explicit pdf_render_context(pdf_page* page);
  ~pdf_render_context();
  pdf_render_context(const pdf_render_context&) = delete;
  pdf_render_context& operator=(const pdf_render_context&) = delete;

  // Adds a layer drawn after the existing ones (identity matrix when none).
  // False when memory runs out.
  [[nodiscard]] bool append_layer(pdf_page_objects* objects, const vl_matrix* matrix);

  // Draws every layer; the given matrix (when any) follows each layer's.
  // A stop object ends the whole render where it is met.
  void render(vl_render_device* device, const pdf_pageobject* stop_object, const pdf_render_options* options,
              const vl_matrix* matrix);
  // The background (white without one), then the layers, into a bitmap the
  // caller keeps. False when no device can be made over it.
  bool render_to_bitmap(vl_dib* bitmap, const pdf_pageobject* stop_object, const pdf_render_options* options,
                        const vl_matrix* matrix);
  // Adds one layer and draws all layers (appearances, pattern cells).
  void append_layer_and_render(vl_render_device* device, pdf_page_objects* objects, const vl_matrix* matrix,
                               const pdf_render_options* options);
  // The same, under the name the annotation layer uses.
  void draw_layer(vl_render_device* device, pdf_page_objects* objects, const vl_matrix* matrix,
                  const pdf_render_options* options) {
    append_layer_and_render(device, objects, matrix, options);
  }
  // Parses a content snippet (length -1: zero-terminated) with the
  // context's document and resources and draws it after the layers. The
  // snippet's layer is gone again when the call returns.
  void draw_content(vl_render_device* device, const char* text, int32_t length, const vl_matrix* matrix);

  int32_t get_layer_count() const { return layer_count; }
  const pdf_render_layer& get_layer(int32_t index) const { return layers[index]; }
  void remove_last_layer() {
    if (layer_count > 0) --layer_count;
  }

  pdf_document* document = nullptr;
  pdf_object_dictionary* page_resources = nullptr;
  pdf_page_render_cache* render_cache = nullptr;  // not owned; may be null
  pdf_render_background* background = nullptr;    // not owned; may be null
  int32_t flag = 0;                               // set by viewers, not read here

 private:
  pdf_render_layer* layers = nullptr;  // engine memory
  int32_t layer_count = 0;
  int32_t layer_capacity = 0;
};

// Drives a render in steps with a pause object.
//
// A job starts with start() (or by setting context, device, options and the
// drop flag, state 1 and zeroed progress by hand); continue_render is then
// called until the state is 2.
class pdf_progressive_renderer {
 public:
  enum : int32_t {
    state_ready = 0,
    state_to_be_continued = 1,
    state_done = 2,
    state_failed = 3,
  };
  // Objects drawn between two questions to the pause object.
  static constexpr int32_t objects_per_step = 100;

  pdf_progressive_renderer() = default;
  // Abandons an unfinished job as stop() does.
  ~pdf_progressive_renderer();
  pdf_progressive_renderer(const pdf_progressive_renderer&) = delete;
  pdf_progressive_renderer& operator=(const pdf_progressive_renderer&) = delete;

  // State 1 with cleared progress, or 3 without context or device.
  void start(pdf_render_context* render_context, vl_render_device* target,
             const pdf_render_options* render_options, bool drop);
  // Advances the render; the outcome is `state`.
  void continue_render(vli_pause* pause);
  // Abandons the render, restores the device's saved state; state 0.
  void stop();

  int32_t state = state_ready;
  pdf_render_context* context = nullptr;        // not owned
  vl_render_device* device = nullptr;           // not owned
  const pdf_render_options* options = nullptr;  // not owned; may be null
  bool drop_objects = false;
  pdf_render_status* status = nullptr;  // owned
  vl_float_rect clip_rect;
  int32_t layer_index = 0;
  int32_t object_count = 0;
  vl_ptr_list::node* position = nullptr;
  vl_ptr_list::node* last_position = nullptr;

 private:
  void end_layer();
};
