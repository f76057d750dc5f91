// Shared by the annotation list tests: a new one-page document whose
// "Annots" array and indirect appearance streams are made on demand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"

namespace annottest {

inline vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

struct mem_page {
  pdf_document doc;
  pdf_object_dictionary* page_dict = nullptr;
  pdf_page page;

  mem_page() {
    EXPECT_TRUE(doc.create_new_doc());
    page_dict = doc.create_new_page(0);
    EXPECT_NE(page_dict, nullptr);
    page.load(&doc, page_dict);
  }
  pdf_object_array* annots() {
    pdf_object_array* a = pdf_object_dictionary::get_array(page_dict, "Annots");
    if (!a) {
      a = pdf_new_array();
      (void)pdf_object_dictionary::set_at(page_dict, "Annots", a);
    }
    return a;
  }
  // An indirect stream of `dict` (taken over) holding `content`.
  pdf_object_stream* add_stream(pdf_object_dictionary* dict, const std::string& content) {
    pdf_object_stream* s = pdf_new_stream(nullptr, 0, dict);
    EXPECT_NE(s, nullptr);
    dict->parent = s;
    EXPECT_TRUE(pdf_object_stream::set_data(s, reinterpret_cast<const uint8_t*>(content.data()),
                                            int32_t(content.size()), false));
    (void)doc.add_indirect_object(s);
    return s;
  }
  // Makes `d` indirect and lists it in "Annots".
  pdf_object_dictionary* list_annot(pdf_object_dictionary* d) {
    (void)doc.add_indirect_object(d);
    (void)pdf_object_array::add_reference(annots(), &doc, d->objnum);
    return d;
  }
};

}  // namespace annottest
