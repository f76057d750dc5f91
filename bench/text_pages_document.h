// A document of text pages for the viewer benchmarks: each page 60 lines
// of Helvetica text over a few filled and stroked shapes, the same content
// stream on every page.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench_text_pages {

inline std::string PageContent() {
  std::string s = "0 0 0 rg BT 10 TL 40 760 Td ";
  char line[200];
  for (int i = 0; i < 60; ++i) {
    std::snprintf(line, sizeof line, "/F1 9 Tf (Line %d: the quick brown fox jumps over the lazy dog 0123456789) ' ",
                  i + 1);
    s += line;
  }
  s += "ET 0 0 1 rg 72 648 72 72 re f 1 0 0 RG 4 w 100 100 m 500 700 l S 0 0.5 0 rg 300 200 150 90 re f";
  return s;
}

// The whole file, letter-sized pages, with its cross-reference table.
inline std::string DocumentBytes(int pages) {
  std::vector<std::string> objects;
  auto add = [&](const std::string& body) {
    objects.push_back(body);
    return static_cast<int>(objects.size());
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add("");  // the page tree
  const int font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::string content = PageContent();
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int stream = add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const int page = add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(stream) +
                         " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
    kids += std::to_string(page) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace bench_text_pages
