// Copies objects of one loaded document into another with their references
// retargeted: every reference met in a copied object is made to point into
// the target document, and the object it named is copied once (the caller's
// number map, source number -> target number, serves one import).
//
// References to pages and to page-tree nodes of the source are not copied:
// they become null in the target rather than naming an unrelated object.
#pragma once

#include <cstdint>

class pdf_document;
class vl_map_ptr_to_ptr;
struct pdf_object;
struct pdf_object_reference;

class pdf_page_importer {
 public:
  // Retargets every reference inside object, which must already belong to
  // the target document. Always true.
  static bool update_reference(pdf_object* object, pdf_document* target, vl_map_ptr_to_ptr& map);
  // The number of the copy in the target (0 when there is nothing to copy).
  static uint32_t get_new_objnum(pdf_document* target, pdf_object_reference* reference,
                                 vl_map_ptr_to_ptr& map);
};
