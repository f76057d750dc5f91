// Shared by the render tests that draw whole pages: one-page files built
// from object texts, parsed from bytes, with the page loaded with a page
// render cache and parsed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/pdf/pdf_page.h"
#include "engine/pdf/tests/parser_test_support.h"

namespace pagetest {

struct stream_obj {
  std::string dict;  // keys besides /Length
  std::string data;
};

// One page of w x h points; `objects` are numbered from 5, then `streams`.
inline std::string build_pdf(int w, int h, const std::string& resources, const std::string& content,
                             const std::vector<std::string>& objects = {},
                             const std::vector<stream_obj>& streams = {}) {
  pdftest::builder b("1.4");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                  "] /Contents 4 0 R /Resources << " + resources + " >> >>");
  b.stream_object(4, "", content);
  int num = 5;
  for (const std::string& o : objects) b.object(num++, o);
  for (const stream_obj& s : streams) b.stream_object(num++, s.dict, s.data);
  b.xref_table("/Root 1 0 R");
  return b.file();
}

}  // namespace pagetest

struct parsed_page {
  // Opens the bytes and parses page 1; the previous file is closed first.
  pdf_page& open(const std::string& bytes) {
    page.reset();
    file = pdftest::open_bytes(bytes);
    EXPECT_NE(file.doc(), nullptr);
    page = std::make_unique<pdf_page>();
    page->load(file.doc(), file.doc()->get_page(0), true);
    page->parse_content();
    return *page;
  }
  // The page before its file.
  void close() {
    page.reset();
    file = pdftest::opened();
  }

  pdftest::opened file;
  std::unique_ptr<pdf_page> page;
};
