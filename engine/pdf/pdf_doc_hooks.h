// Calls from the document and page layer into the layers above it (fonts,
// colour spaces and patterns, images, render data and cache, the content
// parser and page objects). engine/pdf cannot include those layers, so they
// fill this table when they start; an empty entry means "not available":
// the caches then stay empty and content is not parsed. The types are
// opaque here.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/pdf/vl_matrix.h"

class pdf_document;
class pdf_page;
class pdf_page_objects;
class pdf_form_xobject;
struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;
struct pdf_object_stream;

struct pdf_font;
struct pdf_colorspace;
struct pdf_pattern;
struct pdf_image;
struct pdf_doc_render_data;
struct pdf_page_render_cache;
struct pdf_content_parser;
struct pdf_pageobject;
struct pdf_graphic_states;

// Content parser states reported by content_get_state.
inline constexpr int32_t pdf_content_parser_ready = 0;
inline constexpr int32_t pdf_content_parser_parsing = 1;
inline constexpr int32_t pdf_content_parser_done = 2;

struct pdf_doc_hooks {
  // Fonts: a font object for a font dictionary, and its release.
  pdf_font* (*font_create_from_dict)(pdf_document* document, pdf_object_dictionary* dict) = nullptr;
  void (*font_destroy)(pdf_font* font) = nullptr;

  // Colour spaces: the shared device space of a name (not cached, never
  // released here), its family (1 gray, 2 RGB, 3 CMYK), a space loaded from
  // an array, the release of a loaded space, and whether a space is one of
  // the engine's shared built-in spaces (those are never released).
  pdf_colorspace* (*colorspace_get_stock)(const char* name, int32_t length) = nullptr;
  int32_t (*colorspace_get_family)(const pdf_colorspace* space) = nullptr;
  pdf_colorspace* (*colorspace_load)(pdf_document* document, pdf_object_array* array) = nullptr;
  void (*colorspace_release)(pdf_colorspace* space) = nullptr;
  bool (*colorspace_is_shared)(const pdf_colorspace* space) = nullptr;

  // Patterns: tiling (type 1) and shading (type 2 or a shading object).
  pdf_pattern* (*tiling_pattern_create)(pdf_document* document, pdf_object* object, const vl_matrix& matrix,
                                        bool coloured) = nullptr;
  pdf_pattern* (*shading_pattern_create)(pdf_document* document, pdf_object* object, bool shading) = nullptr;
  void (*pattern_destroy)(pdf_pattern* pattern) = nullptr;

  // Images: a new image bound to the document, filled from the stream.
  pdf_image* (*image_create)(pdf_document* document, pdf_object_stream* stream) = nullptr;
  void (*image_destroy)(pdf_image* image) = nullptr;

  // Render data of a document and render cache of a page.
  pdf_doc_render_data* (*render_data_create)(pdf_document* document) = nullptr;
  void (*render_data_destroy)(pdf_doc_render_data* data) = nullptr;
  pdf_page_render_cache* (*render_cache_create)(pdf_page* page) = nullptr;
  void (*render_cache_destroy)(pdf_page_render_cache* cache) = nullptr;

  // Content parser: started over a page or a form holder, run to the end
  // (or a pause), asked for its state, destroyed.
  pdf_content_parser* (*content_start_page)(pdf_page* page) = nullptr;
  pdf_content_parser* (*content_start_form)(pdf_form_xobject* form, pdf_graphic_states* states,
                                            const vl_matrix* matrix, int32_t option, int32_t level) = nullptr;
  void (*content_continue)(pdf_content_parser* parser) = nullptr;
  int32_t (*content_get_state)(const pdf_content_parser* parser) = nullptr;
  void (*content_destroy)(pdf_content_parser* parser) = nullptr;

  // Page objects: destruction, box, and a copy (same kind, copied data,
  // graphic states and box) for a form holder's clone.
  void (*pageobject_destroy)(pdf_pageobject* object) = nullptr;
  vl_float_rect (*pageobject_get_box)(const pdf_pageobject* object) = nullptr;
  pdf_pageobject* (*pageobject_clone)(const pdf_pageobject* object) = nullptr;
};

// The process-wide table (filled by the upper layers at start-up, read here).
pdf_doc_hooks& pdf_get_doc_hooks();
