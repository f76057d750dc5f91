// Patterns: a tiling pattern (a cell of page content repeated on a lattice)
// and a shading pattern (a shading dictionary with its colour space and
// colour functions, given through a pattern dictionary or directly to "sh").
// The document's pattern cache creates and owns them, one per pattern object
// of the file; they are loaded on first use and do not change afterwards.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_object.h"

class pdf_document;
class pdf_form_xobject;
class pdf_function;
class vl_dib;
struct pdf_colorspace;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_page_render_cache;

inline constexpr int32_t pdf_pattern_tiling = 1;
inline constexpr int32_t pdf_pattern_shading = 2;

struct pdf_pattern : public vl_object {
  ~pdf_pattern() override = default;
  pdf_pattern(const pdf_pattern&) = delete;
  pdf_pattern& operator=(const pdf_pattern&) = delete;

  pdf_object* pattern_object = nullptr;  // not owned; null for a shading given to "sh"
  int32_t pattern_type = 0;              // pdf_pattern_tiling or pdf_pattern_shading
  vl_matrix pattern_matrix;              // pattern space to the default space of its user
  pdf_document* document = nullptr;      // not owned

 protected:
  pdf_pattern(int32_t type, pdf_document* doc, pdf_object* object)
      : pattern_object(object), pattern_type(type), document(doc) {}
};

struct pdf_tiling_pattern final : public pdf_pattern {
  pdf_tiling_pattern(pdf_document* doc, pdf_object* object, const vl_matrix& matrix, bool is_colored);
  // Releases the cell's objects and frees it.
  ~pdf_tiling_pattern() override;

  // Parses the cell (once); false for a missing dictionary or a pattern that
  // is not a stream.
  [[nodiscard]] bool load();

  int32_t colored = 0;               // "PaintType" 1
  vl_float_rect bbox;                // "BBox" in pattern space
  float x_step = 0;                  // |"XStep"|
  float y_step = 0;                  // |"YStep"|
  pdf_form_xobject* form = nullptr;  // owned; the parsed cell
};

struct pdf_shading_pattern final : public pdf_pattern {
  static constexpr int32_t max_functions = 4;

  pdf_shading_pattern(pdf_document* doc, pdf_object* object, bool is_shading_only);
  // Destroys the functions of the used slots.
  ~pdf_shading_pattern() override;

  // Loads functions, colour space and type; at once true when the type is
  // already known. False without a shading dictionary or "ColorSpace".
  [[nodiscard]] bool load();

  // The shading dictionary (the object itself, a stream's dictionary or a
  // reference's target), or null.
  pdf_object_dictionary* get_shading_dict() const;

  pdf_object* shading_object = nullptr;  // not owned
  int32_t shading_only = 0;
  int32_t shading_type = 0;                     // 0 until loaded
  pdf_colorspace* colorspace = nullptr;         // not owned (the document's cache)
  pdf_function* functions[max_functions] = {};  // owned; a slot may be empty
  int32_t function_count = 0;                   // slots in use, 0 to 4

 private:
  void release_functions();
};

// The dictionary of a pattern or shading object: the object itself, a
// stream's dictionary or the dictionary a reference leads to; null otherwise.
pdf_object_dictionary* pdf_pattern_dict_of(const pdf_object* object);

// One cell of a tiling pattern drawn into a new bitmap of width x height
// pixels (ARGB for a coloured pattern, an 8-bit mask for an uncoloured one);
// `matrix` maps the space the pattern matrix leads to onto the device.
// `level` is the nesting level of the render asking for it: the cell's
// objects draw one level deeper. Null when the bitmap cannot be made. The
// caller owns the bitmap.
vl_dib* pdf_render_pattern_cell(pdf_document* document, pdf_page_render_cache* cache,
                                pdf_tiling_pattern* pattern, const vl_matrix& matrix, int32_t width,
                                int32_t height, int32_t level = 0);

// Marks a pattern as being drawn on this thread for the guard's lifetime.
// A pattern already on the chain, or a chain deeper than max_depth, is
// refused: the caller draws nothing.
class pdf_pattern_draw_guard {
 public:
  static constexpr int32_t max_depth = 8;

  explicit pdf_pattern_draw_guard(const pdf_pattern* pattern);
  ~pdf_pattern_draw_guard();
  pdf_pattern_draw_guard(const pdf_pattern_draw_guard&) = delete;
  pdf_pattern_draw_guard& operator=(const pdf_pattern_draw_guard&) = delete;

  bool refused() const { return !entered; }

 private:
  const pdf_pattern* pattern;
  const pdf_pattern_draw_guard* outer = nullptr;
  bool entered = false;
};

// Fills the document hooks that create and destroy patterns, the content
// operators' pattern calls and the content generator's pattern and shading
// look-ups with the classes above.
void vl_render_register_pattern_hooks();
