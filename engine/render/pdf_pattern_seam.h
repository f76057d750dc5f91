// The few pattern calls the content operators need. The pattern classes
// (pdf_pattern.h) fill this table through vl_render_register_pattern_hooks;
// tests of the operators alone may fill it with a double. Empty entries mean
// "no patterns": "scn" with a pattern name then finds nothing.
#pragma once

#include <cstdint>

class pdf_document;
struct pdf_object;
struct pdf_pattern;
struct pdf_shading_pattern;
struct vl_float_rect;
struct vl_matrix;

struct pdf_pattern_ops {
  // The document's cached pattern of a pattern dictionary or stream (or, with
  // shading set, of a shading dictionary); null when it cannot be made.
  pdf_pattern* (*get_pattern)(pdf_document* document, pdf_object* object, bool shading) = nullptr;
  // 1 tiling, 2 shading.
  int32_t (*get_pattern_type)(const pdf_pattern* pattern) = nullptr;
  // True for a tiling pattern of paint type 1 (it carries its own colours).
  bool (*is_coloured_tiling)(const pdf_pattern* pattern) = nullptr;
  // The shading pattern of a pattern of type 2 with a shading object, loaded
  // (its function and colour space read); null when it is none or does not load.
  pdf_shading_pattern* (*load_shading)(pdf_pattern* pattern) = nullptr;
  // The "ShadingType" of a loaded shading.
  int32_t (*get_shading_type)(const pdf_shading_pattern* shading) = nullptr;
  // Box of a mesh shading's vertices mapped by matrix; false when it has none.
  bool (*mesh_bbox)(const pdf_shading_pattern* shading, const vl_matrix& matrix, vl_float_rect& box) = nullptr;
};

pdf_pattern_ops& pdf_get_pattern_ops();
