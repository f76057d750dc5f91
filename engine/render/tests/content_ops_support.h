// Small documents for the text, image, form and progressive-parse tests:
// objects written as PDF text, memory streams, a page over content strings.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_image.h"
#include "engine/render/pdf_content_lexer.h"
#include "engine/render/pdf_content_parser.h"
#include "engine/render/tests/content_parser_doubles.h"

namespace ops {

// A direct object read from PDF text (no references).
inline pdf_object* parse(const std::string& text) {
  pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  return lexer.read_object(true, false);
}

inline pdf_object_dictionary* dict(const std::string& text) { return pdf_as_dictionary(parse(text)); }

// A direct memory stream of the bytes with the dictionary written as text.
inline pdf_object_stream* stream(const std::string& dict_text, const std::string& bytes) {
  pdf_object_dictionary* d = dict(dict_text.empty() ? "<<>>" : dict_text);
  auto* buffer = static_cast<uint8_t*>(vl_alloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  pdf_object_stream* s = pdf_new_stream(buffer, static_cast<int32_t>(bytes.size()), d);
  pdf_object_dictionary::set_at_integer(d, "Length", static_cast<int32_t>(bytes.size()));
  d->parent = s;
  return s;
}

}  // namespace ops

// A document with one page whose content and resources tests set.
class document_test : public render_test {
 protected:
  void SetUp() override {
    render_test::SetUp();
    pdf_image_install_hooks();
    doc = new pdf_document();
    ASSERT_TRUE(doc->create_new_doc());
    page_dict = doc->create_new_page(0);
    ASSERT_NE(page_dict, nullptr);
    page_res = pdf_new_dictionary();
    ASSERT_TRUE(pdf_object_dictionary::set_at(page_dict, "Resources", page_res));
  }
  void TearDown() override {
    // Objects refer to the document's cached images: they go first.
    delete interpreter;
    interpreter = nullptr;
    holder->release_objects();
    delete page;
    page = nullptr;
    delete doc;
    render_test::TearDown();
  }

  // An indirect object of the document.
  uint32_t add(pdf_object* object) { return doc->add_indirect_object(object); }
  uint32_t add_stream(const std::string& dict_text, const std::string& bytes) {
    return add(ops::stream(dict_text, bytes));
  }
  // /Category << /name N 0 R >> in the page resources (or in res).
  void page_resource(const char* category, const char* name, uint32_t objnum,
                     pdf_object_dictionary* res = nullptr) {
    if (!res) res = page_res;
    pdf_object_dictionary* sub = pdf_object_dictionary::get_dict(res, category);
    if (!sub) {
      sub = pdf_new_dictionary();
      pdf_object_dictionary::set_at(res, category, sub);
    }
    pdf_object_dictionary::set_at_reference(sub, name, doc, objnum);
  }
  void set_contents(const std::string& content) {
    pdf_object_dictionary::set_at_reference(page_dict, "Contents", doc, add_stream("", content));
  }
  void set_contents(const std::vector<std::string>& parts) {
    pdf_object_array* array = pdf_new_array();
    for (const std::string& p : parts) pdf_object_array::add_reference(array, doc, add_stream("", p));
    pdf_object_dictionary::set_at(page_dict, "Contents", array);
  }
  // Loads the page (not parsed yet).
  pdf_page& load_page() {
    delete page;
    page = new pdf_page();
    page->load(doc, page_dict);
    return *page;
  }
  pdf_page& parse_page(const std::string& content) {
    set_contents(content);
    load_page().parse_content();
    return *page;
  }
  // Runs content through a kept interpreter over the page's resources and
  // the test holder, with the document set.
  uint32_t run_in_doc(const std::string& content, int32_t level = 0) {
    delete interpreter;
    interpreter = new pdf_content_interpreter();
    EXPECT_TRUE(interpreter->start(doc, page_res, holder, page_res, level, vl_float_rect(0, 100, 0, 100)));
    return interpreter->parse(reinterpret_cast<const uint8_t*>(content.data()), static_cast<uint32_t>(content.size()),
                              0);
  }
  static std::vector<pdf_pageobject*> objects_of(const pdf_page_objects& h) {
    std::vector<pdf_pageobject*> out;
    for (auto* n = h.objects.head; n; n = n->next) out.push_back(static_cast<pdf_pageobject*>(n->data));
    return out;
  }

  pdf_document* doc = nullptr;
  pdf_object_dictionary* page_dict = nullptr;
  pdf_object_dictionary* page_res = nullptr;
  pdf_page* page = nullptr;
};
