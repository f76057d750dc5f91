/*
 * Adapts page-object destroy, box and clone to the plain function pointers in the document hooks,
 * and holds the shared pattern, font and colour tables handed out by reference.
 */
#include "engine/render/pdf_pageobject_hooks.h"

#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/render/pdf_color_seam.h"
#include "engine/render/pdf_content_parser.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/render/pdf_pattern_seam.h"

// The table is built on the first call, so static initialisers in other files can use it whatever
// their order.
pdf_pattern_ops& pdf_get_pattern_ops() {
  static pdf_pattern_ops ops;
  return ops;
}

pdf_font_ops& pdf_get_font_ops() {
  static pdf_font_ops ops;
  return ops;
}

pdf_color_ops& pdf_get_color_ops() {
  static pdf_color_ops ops;
  return ops;
}

namespace {

void destroy_object(pdf_pageobject* object) { pdf_pageobject_destroy(object); }

vl_float_rect object_box(const pdf_pageobject* object) { return object ? object->get_box() : vl_float_rect(); }

// A null result means either a null object or that memory ran out.
pdf_pageobject* clone_object(const pdf_pageobject* object) { return object ? object->clone() : nullptr; }

}  // namespace

void vl_render_register_content_hooks() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  hooks.pageobject_destroy = destroy_object;
  hooks.pageobject_get_box = object_box;
  hooks.pageobject_clone = clone_object;
  pdf_content_parser_install_hooks();
}
