// Explicit destinations: a destination array whose first element names the
// page.
#pragma once

#include <cstdint>

class pdf_document;
struct pdf_object_array;

// An explicit destination array; its first element designates the page.
class pdf_dest {
 public:
  pdf_dest() = default;
  explicit pdf_dest(pdf_object_array* destination) : array(destination) {}

  pdf_object_array* get_array() const { return array; }
  bool is_null() const { return array == nullptr; }
  // A number gives its value (remote destinations), a page dictionary its
  // index in the document; anything else 0.
  int32_t get_page_index(pdf_document* document) const;

 private:
  pdf_object_array* array = nullptr;
};
