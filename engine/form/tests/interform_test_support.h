// Forms built in memory for the form-model tests: a new document whose
// catalog has an AcroForm, and helpers that add indirect field and widget
// dictionaries linked by "Parent" and "Kids".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/tests/parser_test_support.h"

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

// Objects n..1 of doc, each with "N" = its place and, but the last, "A"
// and "B" both referring to the next; the number of the first. last (when
// given) gets the last one.
inline uint32_t add_doubled_chain(pdf_document& doc, int n, pdf_object_dictionary** last = nullptr) {
  uint32_t next = 0;
  for (int i = n; i >= 1; --i) {
    pdf_object_dictionary* d = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_integer(d, "N", i);
    if (next) {
      (void)pdf_object_dictionary::set_at_reference(d, "A", &doc, next);
      (void)pdf_object_dictionary::set_at_reference(d, "B", &doc, next);
    } else if (last) {
      *last = d;
    }
    next = doc.add_indirect_object(d);
  }
  return next;
}

// Walks a copy of add_doubled_chain's objects from its first, through "A",
// checking "N" and that "A" and "B" are one object (numbered above
// min_number); the last one, or null when the walk breaks.
inline pdf_object_dictionary* walk_doubled_chain(pdf_object_dictionary* node, int n, uint32_t min_number = 0) {
  for (int i = 1; i < n; ++i) {
    EXPECT_NE(node, nullptr) << i;
    if (!node) return nullptr;
    EXPECT_EQ(pdf_object_dictionary::get_integer(node, "N"), i);
    auto* a = pdf_as_reference(pdf_object_dictionary::get_element(node, "A"));
    auto* b = pdf_as_reference(pdf_object_dictionary::get_element(node, "B"));
    EXPECT_TRUE(a && b) << i;
    if (!a || !b) return nullptr;
    EXPECT_EQ(a->ref_objnum, b->ref_objnum) << "both keys share one copy";
    EXPECT_GT(a->ref_objnum, min_number);
    node = pdf_object_dictionary::get_dict(node, "A");
  }
  if (node) {
    EXPECT_EQ(pdf_object_dictionary::get_integer(node, "N"), n);
  }
  return node;
}

// A Type1 Symbol font, an object of doc.
inline pdf_object_dictionary* add_symbol_font(pdf_document& doc) {
  pdf_object_dictionary* symbol = pdf_new_dictionary();
  mem_form::set_name(symbol, "Type", "Font");
  mem_form::set_name(symbol, "Subtype", "Type1");
  mem_form::set_name(symbol, "BaseFont", "Symbol");
  (void)doc.add_indirect_object(symbol);
  return symbol;
}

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

// Gives a check or radio widget the appearance states `on` and "Off" (null
// streams), showing `on` when checked.
inline void give_state(pdf_object_dictionary* w, const char* on, bool checked) {
  pdf_object_dictionary* ap = pdf_new_dictionary();
  pdf_object_dictionary* n = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(n, on, pdf_new_null());
  (void)pdf_object_dictionary::set_at(n, "Off", pdf_new_null());
  (void)pdf_object_dictionary::set_at(ap, "N", n);
  (void)pdf_object_dictionary::set_at(w, "AP", ap);
  (void)pdf_object_dictionary::set_at_name(w, "AS", vl_bytestring(vl_bytestring_view(checked ? on : "Off")));
}

// pdf-lib (node) as an outside reader of saved forms.

// A node_modules folder holding pdf-lib: VL_PDFLIB_NODE_PATH, NODE_PATH, or
// the repository's dependency folder; empty when none works.
inline std::string pdflib_node_path() {
  if (!pdftest::have_tool("node")) return "";
  const std::string candidates[] = {std::getenv("VL_PDFLIB_NODE_PATH") ? std::getenv("VL_PDFLIB_NODE_PATH") : "",
                                    std::getenv("NODE_PATH") ? std::getenv("NODE_PATH") : "",
                                    std::string(VL_TEST_SOURCE_DIR) + "/../../../.deps/npm/node_modules"};
  for (const std::string& c : candidates)
    if (!c.empty() && pdftest::run("NODE_PATH='" + c + "' node -e \"require('pdf-lib')\" >/dev/null 2>&1")) return c;
  return "";
}

// Runs `body` with `doc` the loaded PDFDocument of `pdf_path` and the
// pdf-lib classes `imports` (e.g. "PDFDocument, PDFTextField") in scope, and
// returns the lines it prints. A script that throws fails the test.
inline std::vector<std::string> pdflib_lines(const std::string& node_path, const std::string& imports,
                                             const std::string& body, const std::string& pdf_path,
                                             const std::string& script_name) {
  const std::string script = pdftest::temp_path(script_name);
  pdftest::write_file(script,
                      "const { " + imports + " } = require('pdf-lib');\n"
                      "const fs = require('fs');\n"
                      "(async () => {\n"
                      "  const doc = await PDFDocument.load(fs.readFileSync(process.argv[2]));\n" +
                          body +
                          "})().catch(e => { console.log('ERROR ' + e); });\n");
  const std::string text =
      pdftest::run("NODE_PATH='" + node_path + "' node '" + script + "' '" + pdf_path + "' 2>&1").value_or("");
  std::remove(script.c_str());
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("ERROR ", 0) == 0) {
      ADD_FAILURE() << "pdf-lib: " << line;
      continue;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace formtest
