/*
 * Turns pattern and shading dictionaries into loaded pattern objects and draws one tiling cell
 * into a bitmap. The constructors leave the costly part to load(), which has to succeed before a
 * cell is drawn or a shading's type, functions and colour space are used. Other parts of the
 * engine call in through the function tables that vl_render_register_pattern_hooks fills, so it
 * must run before patterns are needed. Draw guards link themselves into a per-thread chain that
 * keeps a pattern from being drawn inside itself.
 */
#include "engine/render/pdf_pattern.h"

#include <cmath>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_mesh.h"
#include "engine/render/pdf_pattern_seam.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

pdf_object_dictionary* pdf_pattern_dict_of(const pdf_object* object) {
  pdf_object* direct = pdf_object::get_direct(object);
  if (!direct) return nullptr;
  if (direct->type == pdf_type_dictionary) return static_cast<pdf_object_dictionary*>(direct);
  if (direct->type == pdf_type_stream) return static_cast<pdf_object_stream*>(direct)->dict;
  return nullptr;
}

// ---- tiling patterns -----------------------------------------------------------------

pdf_tiling_pattern::pdf_tiling_pattern(pdf_document* doc, pdf_object* object, const vl_matrix& matrix,
                                       bool is_colored)
    : pdf_pattern(pdf_pattern_tiling, doc, object), colored(is_colored ? 1 : 0) {
  pattern_matrix = matrix;
}

pdf_tiling_pattern::~pdf_tiling_pattern() { vl_delete(form); }

// The form doubles as the loaded mark. It is set after the dictionary and stream tests, so a
// failed load is tried again in full at the next call.
bool pdf_tiling_pattern::load() {
  if (form) return true;
  pdf_object_dictionary* dict = pdf_pattern_dict_of(pattern_object);
  if (!dict) return false;
  // Replaces the flag given to the constructor. Any value but 1 counts as uncoloured, which later
  // selects a mask bitmap for the cell.
  colored = pdf_object_dictionary::get_integer(dict, "PaintType") == 1 ? 1 : 0;
  // The sign can go because a lattice with step -20 has the same points as one with step 20.
  x_step = std::fabs(pdf_object_dictionary::get_number(dict, "XStep"));
  y_step = std::fabs(pdf_object_dictionary::get_number(dict, "YStep"));
  // A plain dictionary gets past the first test but has no content to parse, so it fails here.
  pdf_object_stream* stream = pdf_as_stream(pdf_object::get_direct(pattern_object));
  if (!stream) return false;
  form = vl_new<pdf_form_xobject>(document, nullptr, stream);
  if (!form) return false;
  form->parse_content(nullptr, nullptr, 0, 0);
  bbox = pdf_object_dictionary::get_rect(dict, "BBox");
  return true;
}

// ---- shading patterns ----------------------------------------------------------------

pdf_shading_pattern::pdf_shading_pattern(pdf_document* doc, pdf_object* object, bool is_shading_only)
    : pdf_pattern(pdf_pattern_shading, doc, is_shading_only ? nullptr : object),
      shading_only(is_shading_only ? 1 : 0) {
  // For "sh" the object is the shading itself: pattern_object is null and the matrix keeps its
  // default.
  if (is_shading_only) {
    shading_object = object;
    return;
  }
  pdf_object_dictionary* dict = pdf_pattern_dict_of(object);
  pattern_matrix = pdf_object_dictionary::get_matrix(dict, "Matrix");
  shading_object = pdf_object::get_direct(pdf_object_dictionary::get_element(dict, "Shading"));
}

pdf_shading_pattern::~pdf_shading_pattern() { release_functions(); }

void pdf_shading_pattern::release_functions() {
  // Slots are cleared as well as freed, because load() and the destructor both come through here
  // and a stale pointer would be deleted twice.
  for (pdf_function*& function : functions) {
    vl_delete(function);
    function = nullptr;
  }
  function_count = 0;
}

pdf_object_dictionary* pdf_shading_pattern::get_shading_dict() const {
  return pdf_pattern_dict_of(shading_object);
}

bool pdf_shading_pattern::load() {
  // The type is the loaded mark and is written last, so a missing "ColorSpace" leaves it 0 and the
  // next call starts over.
  if (shading_type != 0) return true;
  pdf_object_dictionary* dict = get_shading_dict();
  if (!dict) return false;
  // A shading whose type stays 0 is loaded again at each use: the functions
  // of the previous attempt go first.
  release_functions();
  pdf_object* function = pdf_object_dictionary::get_element_value(dict, "Function");
  if (pdf_object_array* list = pdf_as_array(function)) {
    const int32_t count = pdf_object_array::get_count(list);
    // Extra entries are ignored: an array of 6 gives a count of 4, which keeps the index inside
    // the fixed slots.
    function_count = count < max_functions ? count : max_functions;
    for (int32_t i = 0; i < function_count; ++i)
      functions[i] = pdf_function::load(pdf_object_array::get_element_value(list, i));
  } else if (function) {
    functions[0] = pdf_function::load(function);
    function_count = 1;
  }
  pdf_object* space = pdf_object_dictionary::get_element_value(dict, "ColorSpace");
  if (!space) return false;
  // Without a document or its page data the colour space stays null and the load still succeeds,
  // so users must allow for null.
  pdf_doc_page_data* data = document ? document->get_page_data() : nullptr;
  colorspace = data ? data->get_colorspace(space, nullptr) : nullptr;
  shading_type = pdf_object_dictionary::get_integer(dict, "ShadingType");
  return true;
}

// ---- the chain of patterns being drawn -------------------------------------------------

namespace {

// Head of the chain. Each thread has its own, so two threads drawing the same pattern do not
// refuse each other.
thread_local const pdf_pattern_draw_guard* innermost_guard = nullptr;

}  // namespace

// Walks the chain from the innermost guard outwards. With 8 guards entered, depth_seen reaches 8
// and a ninth is refused. A refused guard never becomes the head.
pdf_pattern_draw_guard::pdf_pattern_draw_guard(const pdf_pattern* drawn) : pattern(drawn) {
  int32_t depth_seen = 0;
  for (const pdf_pattern_draw_guard* g = innermost_guard; g; g = g->outer) {
    if (g->pattern == drawn) return;
    ++depth_seen;
  }
  if (!drawn || depth_seen >= max_depth) return;
  outer = innermost_guard;
  innermost_guard = this;
  entered = true;
}

pdf_pattern_draw_guard::~pdf_pattern_draw_guard() {
  // Guards must end in the reverse order of their creation, as local variables do. A refused guard
  // has a null outer, so restoring from it would cut off the whole chain.
  if (entered) innermost_guard = outer;
}

// ---- cell bitmaps --------------------------------------------------------------------

vl_dib* pdf_render_pattern_cell(pdf_document* document, pdf_page_render_cache* cache,
                                pdf_tiling_pattern* pattern, const vl_matrix& matrix, int32_t width,
                                int32_t height, int32_t level) {
  // A null form means load() has not succeeded.
  if (!pattern || !pattern->form || width <= 0 || height <= 0) return nullptr;
  // Declared before the device that draws on it, so an early return destroys the device first.
  vl_dib_holder bitmap(vl_new<vl_dib>());
  if (!bitmap || !bitmap->create(width, height, pattern->colored ? VL_DIB_ARGB : VL_DIB_8BPP_MASK))
    return nullptr;
  // Zero is transparent in ARGB and no coverage in a mask, so what the cell does not paint stays
  // empty.
  bitmap->clear(0);
  vl_render_device device;
  if (!device.attach(bitmap.get(), 0, 0, nullptr, false)) return nullptr;

  vl_float_rect cell = pattern->bbox;
  pattern->pattern_matrix.transform_rect(cell);
  matrix.transform_rect(cell);
  // A box thinner than 0.001 would give a huge or infinite scale, so it is left unscaled.
  const float sx = std::fabs(cell.left - cell.right) < 0.001f
                       ? 1.0f
                       : static_cast<float>(width) / (cell.right - cell.left);
  const float sy = std::fabs(cell.bottom - cell.top) < 0.001f
                       ? 1.0f
                       : static_cast<float>(height) / (cell.top - cell.bottom);
  vl_matrix drawing = matrix;
  // Fits the cell's device box to the bitmap. With a box from x 10 to 60 and a width of 100, sx is
  // 2 and the offset -20, so 10 lands on 0 and 60 on 100.
  drawing.concat(vl_matrix(sx, 0, 0, sy, -cell.left * sx, -cell.bottom * sy));

  pdf_render_options options;
  options.color_mode = pattern->colored ? 0 : 3;
  options.flags = PDF_RENDER_IMAGE_FLAG_40;
  pdf_render_context context(document, nullptr, cache);
  // What the context's layer render does, one level below the caller's
  // render so that cells inside cells meet the nesting limit.
  pdf_render_status status;
  device.save_state();
  // If init fails, the cleared bitmap is still returned: the caller gets an empty cell, not null.
  if (status.init(level + 1, &context, &device, nullptr, nullptr, nullptr, nullptr, &options,
                  static_cast<int32_t>(pattern->form->transparency), false, false, nullptr, 0))
    status.render_object_list(pattern->form, drawing);
  device.restore_state(false);
  return bitmap.release();
}

// ---- hooks ---------------------------------------------------------------------------

namespace {

pdf_pattern* create_tiling(pdf_document* document, pdf_object* object, const vl_matrix& matrix,
                           bool coloured) {
  return vl_new<pdf_tiling_pattern>(document, object, matrix, coloured);
}

pdf_pattern* create_shading(pdf_document* document, pdf_object* object, bool shading_only) {
  return vl_new<pdf_shading_pattern>(document, object, shading_only);
}

void destroy_pattern(pdf_pattern* pattern) { vl_delete(pattern); }

// The document owns the result, so callers must not delete it.
pdf_pattern* cached_pattern(pdf_document* document, pdf_object* object, bool shading) {
  return document ? document->load_pattern(object, shading) : nullptr;
}

int32_t type_of(const pdf_pattern* pattern) { return pattern ? pattern->pattern_type : 0; }

// Before load() this reports the constructor's flag, afterwards "PaintType".
bool coloured_tiling(const pdf_pattern* pattern) {
  return pattern && pattern->pattern_type == pdf_pattern_tiling &&
         static_cast<const pdf_tiling_pattern*>(pattern)->colored != 0;
}

// Loads on demand; the type test has to come before the cast.
pdf_shading_pattern* loaded_shading(pdf_pattern* pattern) {
  if (!pattern || pattern->pattern_type != pdf_pattern_shading) return nullptr;
  auto* shading = static_cast<pdf_shading_pattern*>(pattern);
  return shading->load() ? shading : nullptr;
}

int32_t shading_type_of(const pdf_shading_pattern* shading) { return shading ? shading->shading_type : 0; }

bool mesh_box(const pdf_shading_pattern* shading, const vl_matrix& matrix, vl_float_rect& box) {
  // Types 4 to 7 are the mesh shadings; the others have no vertices to bound.
  if (!shading || shading->shading_type < 4 || shading->shading_type > 7) return false;
  box = pdf_shading_mesh_bbox(shading->shading_object, shading->shading_type, matrix, shading->functions,
                              shading->function_count, shading->colorspace);
  // A default rectangle stands for no box.
  return !(box == vl_float_rect());
}

// Null for a shading given to "sh"; object_of_shading still finds that one.
pdf_object* object_of_pattern(const pdf_pattern* pattern) {
  return pattern ? pattern->pattern_object : nullptr;
}

pdf_object* object_of_shading(const pdf_shading_pattern* shading) {
  return shading ? shading->shading_object : nullptr;
}

}  // namespace

void vl_render_register_pattern_hooks() {
  pdf_doc_hooks& doc = pdf_get_doc_hooks();
  doc.tiling_pattern_create = create_tiling;
  doc.shading_pattern_create = create_shading;
  doc.pattern_destroy = destroy_pattern;

  pdf_pattern_ops& ops = pdf_get_pattern_ops();
  ops.get_pattern = cached_pattern;
  ops.get_pattern_type = type_of;
  ops.is_coloured_tiling = coloured_tiling;
  ops.load_shading = loaded_shading;
  ops.get_shading_type = shading_type_of;
  ops.mesh_bbox = mesh_box;

  pdf_content_generator_hooks& generator = pdf_get_content_generator_hooks();
  generator.pattern_object = object_of_pattern;
  generator.shading_object = object_of_shading;
}
