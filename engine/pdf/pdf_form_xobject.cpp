/*
 * Parses the content stream of a form into page objects and copies such a holder. The constructor
 * settles which resources the content uses. parse_content obtains a content parser through the
 * document hooks when none is there yet and then runs it, so later calls continue with the same
 * parser. clone makes a second holder over the same stream and fills it with copies of the
 * objects, without parsing again.
 */
#include "engine/pdf/pdf_form_xobject.h"

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_object.h"

pdf_form_xobject::pdf_form_xobject(pdf_document* doc, pdf_object_dictionary* page_res, pdf_object_stream* stream) {
  document = doc;
  form_stream = stream;
  dictionary = stream ? stream->dict : nullptr;
  page_resources = page_res;
  // A form without a usable Resources entry of its own falls back to those of the page.
  pdf_object* own = pdf_object::get_direct(pdf_object_dictionary::get_element(dictionary, "Resources"));
  resources = own && (own->type == pdf_type_dictionary || own->type == pdf_type_stream) ? pdf_object::get_dict(own)
                                                                                      : page_res;
  load_transparency();
}

pdf_form_xobject::~pdf_form_xobject() { release_objects(); }

void pdf_form_xobject::parse_content(pdf_graphic_states* states, const vl_matrix* matrix, int32_t option,
                                     int32_t level) {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  // In states 1 and 2 a parser already exists, and making another would start the content over.
  if (parse_state != 1 && parse_state != 2) {
    if (!hooks.content_start_form) return;
    content_parser = hooks.content_start_form(this, states, matrix, option, level);
    if (!content_parser) return;
    parse_state = 1;
  }
  run_content_parser();
}

pdf_form_xobject* pdf_form_xobject::clone() const {
  auto* copy = vl_new<pdf_form_xobject>(document, page_resources, form_stream);
  if (!copy) return nullptr;
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  for (vl_ptr_list::node* n = objects.head; n; n = n->next) {
    if (!n->data || !hooks.pageobject_clone) continue;
    pdf_pageobject* object = hooks.pageobject_clone(static_cast<const pdf_pageobject*>(n->data));
    if (!object) continue;
    // Until the list accepts it, the new object has no owner, so a failure must destroy it
    // separately from the half-filled copy.
    if (!copy->objects.add_tail(object)) {
      if (hooks.pageobject_destroy) hooks.pageobject_destroy(object);
      vl_delete(copy);
      return nullptr;
    }
  }
  return copy;
}
