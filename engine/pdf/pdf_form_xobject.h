// The holder of the page objects of one form XObject stream.
#pragma once

#include <cstdint>

#include "engine/pdf/pdf_page.h"

struct pdf_graphic_states;

class pdf_form_xobject : public pdf_page_objects {
 public:
  pdf_form_xobject(pdf_document* doc, pdf_object_dictionary* page_resources, pdf_object_stream* stream);
  ~pdf_form_xobject() override;

  void parse_content(pdf_graphic_states* states, const vl_matrix* matrix, int32_t option, int32_t level);
  // A new holder over the same stream with copies of every page object, or
  // null (engine memory; vl_delete frees it).
  pdf_form_xobject* clone() const;
};
