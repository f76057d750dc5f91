#include "engine/pdf/pdf_dest.h"

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

int32_t pdf_dest::get_page_index(pdf_document* document) const {
  if (pdf_object_array::get_count(array) == 0) return 0;
  pdf_object* page = pdf_object_array::get_element_value(array, 0);
  if (pdf_as_number(page)) return pdf_object::get_integer(page);
  if (pdf_as_dictionary(page) && document) return document->get_page_index(page->objnum);
  return 0;
}
