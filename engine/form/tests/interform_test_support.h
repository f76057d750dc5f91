// Forms built in memory for the form-model tests: a new document whose
// catalog has an AcroForm, and helpers that add indirect field and widget
// dictionaries linked by "Parent" and "Kids".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace formtest {

inline vl_widestring w(const char16_t* text) { return vl_widestring(vl_widestring_view(text)); }
inline vl_widestring w8(const std::string& text) { return vl_widestring::from_utf8(text.c_str(), int32_t(text.size())); }
inline std::string u8(const vl_widestring& text) {
  vl_bytestring b = text.to_utf8();
  return std::string(b.c_str(), size_t(b.get_length()));
}
inline std::string bytes(const vl_bytestring& b) { return std::string(b.c_str(), size_t(b.get_length())); }

class mem_form {
 public:
  mem_form() {
    ok = doc.create_new_doc();
    acroform = pdf_new_dictionary();
    (void)doc.add_indirect_object(acroform);
    (void)pdf_object_dictionary::set_at_reference(doc.get_root(), "AcroForm", &doc, acroform->objnum);
    fields = pdf_new_array();
    (void)pdf_object_dictionary::set_at(acroform, "Fields", fields);
  }

  // An indirect dictionary below parent (top level when null); t null: no "T".
  pdf_object_dictionary* node(pdf_object_dictionary* parent, const char* t, bool widget = false) {
    pdf_object_dictionary* d = pdf_new_dictionary();
    (void)doc.add_indirect_object(d);
    if (t) (void)pdf_object_dictionary::set_at(d, "T", pdf_object_string::create_from_unicode(w8(t).view()));
    if (widget) {
      (void)pdf_object_dictionary::set_at_name(d, "Subtype", vl_bytestring(vl_bytestring_view("Widget")));
      (void)pdf_object_dictionary::set_at_rect(d, "Rect", vl_float_rect(0, 100, 0, 20));
    }
    if (parent) {
      (void)pdf_object_dictionary::set_at_reference(d, "Parent", &doc, parent->objnum);
      pdf_object_array* kids = pdf_object_dictionary::get_array(parent, "Kids");
      if (!kids) {
        kids = pdf_new_array();
        (void)pdf_object_dictionary::set_at(parent, "Kids", kids);
      }
      (void)pdf_object_array::add_reference(kids, &doc, d->objnum);
    } else {
      (void)pdf_object_array::add_reference(fields, &doc, d->objnum);
    }
    return d;
  }
  pdf_object_dictionary* text_field(pdf_object_dictionary* parent, const char* t) {
    pdf_object_dictionary* d = node(parent, t, true);
    set_name(d, "FT", "Tx");
    return d;
  }
  static void set_name(pdf_object_dictionary* d, const char* key, const char* value) {
    (void)pdf_object_dictionary::set_at_name(d, key, vl_bytestring(vl_bytestring_view(value)));
  }

  pdf_document doc;
  pdf_object_dictionary* acroform = nullptr;
  pdf_object_array* fields = nullptr;
  bool ok = false;
};

// Every field's full name in enumeration order.
inline std::vector<std::string> names_of(const pdf_interform& form, const vl_widestring& under = vl_widestring()) {
  std::vector<std::string> out;
  const int32_t n = form.count_fields(under);
  for (int32_t i = 0; i < n; ++i) {
    pdf_formfield* f = form.get_field(i, under);
    out.push_back(f ? u8(f->get_full_name()) : "<null>");
  }
  return out;
}

}  // namespace formtest
