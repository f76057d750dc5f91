// A manual-like file in another producer's layout, for the size tests of
// the full save: object streams of 100 members, streams compressed at the
// highest zlib level, fonts shared by every page, many small objects; and
// "qpdf --show-xref" read back as a census of where each object went.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf/tests/parser_test_support.h"

namespace pdftest {

inline std::string deflated_best(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), Z_BEST_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}

// Page text that compresses like real prose: words drawn from a small
// vocabulary in a fixed pseudo-random order.
inline std::string page_text(int page) {
  static const char* const words[] = {"visit",   "dose",  "subject", "adverse", "event", "baseline", "the",
                                      "of",      "and",   "week",    "blood",   "site",  "record",   "value",
                                      "protocol", "study", "reported", "sample", "form",  "signed"};
  uint32_t state = 2166136261u ^ static_cast<uint32_t>(page);
  std::string text = "BT /F1 10 Tf 12 TL 72 740 Td\n";
  for (int line = 0; line < 40; ++line) {
    text += "(";
    for (int w = 0; w < 10; ++w) {
      state = state * 1103515245u + 12345u;
      text += words[(state >> 16) % (sizeof words / sizeof *words)];
      text += ' ';
    }
    text += ") '\n";
  }
  return text + "ET\n";
}

struct generated {
  std::string bytes;
  // Every stored stream's data as the file holds it, by object number.
  std::map<int, std::string> stream_data;
  int compressed_objects = 0;
};

// `pages` pages. Top level: the streams (contents and font programs, all
// at level 9), the object streams and the cross-reference stream. Every
// other object (catalog, page tree, pages, fonts, descriptors, link
// annotations and their actions) sits in object streams of 100 members.
// With `signature_field`, the catalog has an AcroForm whose one field, an
// unsigned signature field "sig", is a widget on the first page.
inline generated manual(int pages, bool pages_in_streams = true, bool signature_field = false) {
  generated g;
  pdftest::builder b("1.6");
  std::map<int, std::string> members;  // object number -> text, in object streams
  int next = 1;
  const int catalog = next++, tree = next++;
  std::vector<int> fonts;
  for (int f = 0; f < 4; ++f) {
    const int font = next++, descriptor = next++, program = next++;
    fonts.push_back(font);
    std::string widths;
    for (int c = 32; c < 256; ++c) widths += std::to_string(250 + (c * 37) % 500) + " ";
    members[font] = "<< /Type /Font /Subtype /TrueType /BaseFont /Face" + std::to_string(f) +
                    " /FirstChar 32 /LastChar 255 /Widths [" + widths + "] /FontDescriptor " +
                    std::to_string(descriptor) + " 0 R /Encoding /WinAnsiEncoding >>";
    members[descriptor] = "<< /Type /FontDescriptor /FontName /Face" + std::to_string(f) +
                          " /Flags 32 /FontBBox [-200 -250 1200 950] /ItalicAngle 0 /Ascent 900 /Descent -250 "
                          "/CapHeight 700 /StemV 80 /FontFile2 " + std::to_string(program) + " 0 R >>";
    std::string glyphs;
    for (int k = 0; k < 3000; ++k) glyphs += static_cast<char>((k * 7 + f) % 61 + (k % 13 == 0 ? 100 : 32));
    const std::string data = deflated_best(glyphs);
    g.stream_data[program] = data;
    b.stream_object(program, "/Filter /FlateDecode /Length1 " + std::to_string(glyphs.size()), data);
  }
  std::string font_resources;
  for (size_t f = 0; f < fonts.size(); ++f)
    font_resources += "/F" + std::to_string(f + 1) + " " + std::to_string(fonts[f]) + " 0 R ";
  const int resources = next++;
  members[resources] = "<< /Font << " + font_resources + ">> /ProcSet [/PDF /Text] >>";
  const int form = signature_field ? next++ : 0, field = signature_field ? next++ : 0;
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int page = next++, content = next++, link = next++, action = next++;
    kids += std::to_string(page) + " 0 R ";
    const std::string widget = p == 0 && field ? " " + std::to_string(field) + " 0 R" : std::string();
    if (p == 0 && field) {
      members[form] = "<< /Fields [" + std::to_string(field) + " 0 R] /DA (/Helv 0 Tf 0 g) >>";
      members[field] = "<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [300 600 500 660] /F 4 /P " +
                       std::to_string(page) + " 0 R >>";
    }
    const std::string page_text_of = "<< /Type /Page /Parent " + std::to_string(tree) +
                                     " 0 R /MediaBox [0 0 612 792] /Resources " + std::to_string(resources) +
                                     " 0 R /Contents " + std::to_string(content) + " 0 R /Annots [" +
                                     std::to_string(link) + " 0 R" + widget + "] >>";
    if (pages_in_streams) {
      members[page] = page_text_of;
    } else {
      b.object(page, page_text_of);
    }
    members[link] = "<< /Type /Annot /Subtype /Link /Rect [72 50 200 62] /Border [0 0 0] /A " +
                    std::to_string(action) + " 0 R >>";
    members[action] = "<< /S /URI /URI (https://example.org/manual/section-" + std::to_string(p + 1) + ") >>";
    const std::string data = deflated_best(page_text(p));
    g.stream_data[content] = data;
    b.stream_object(content, "/Filter /FlateDecode", data);
  }
  members[catalog] = "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R" +
                     (form ? " /AcroForm " + std::to_string(form) + " 0 R" : std::string()) + " >>";
  members[tree] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  // Object streams of 100 members in number order.
  std::map<int, std::array<uint32_t, 3>> entries;
  std::vector<std::pair<int, std::string>> pending(members.begin(), members.end());
  for (size_t at = 0; at < pending.size(); at += 100) {
    const int stream = next++;
    std::string header, body;
    uint32_t index = 0;
    for (size_t k = at; k < pending.size() && k < at + 100; ++k, ++index) {
      header += std::to_string(pending[k].first) + " " + std::to_string(body.size()) + " ";
      body += pending[k].second + "\n";
      entries[pending[k].first] = {2, static_cast<uint32_t>(stream), index};
    }
    const std::string data = deflated_best(header + body);
    b.stream_object(stream, "/Type /ObjStm /N " + std::to_string(index) + " /First " + std::to_string(header.size()) +
                                " /Filter /FlateDecode", data);
  }
  g.compressed_objects = static_cast<int>(members.size());
  b.xref_stream(next, "/Root " + std::to_string(catalog) + " 0 R", entries);
  g.bytes = b.file();
  return g;
}

// "qpdf --show-xref" of a file: the object stream of every member, the
// members per object stream, and the objects stored at top level.
struct xref_census {
  std::map<int, int> stream_of;
  std::map<int, int> members_per_stream;
  std::set<int> top_level;
  int last_number = 0;
  bool read = false;
};

inline xref_census census(const std::string& bytes) {
  xref_census c;
  const std::string path = temp_path("repack_census.pdf");
  pdftest::write_file(path, bytes);
  const auto out = run("qpdf --show-xref '" + path + "' 2>&1");
  std::remove(path.c_str());
  if (!out) return c;
  std::istringstream lines(*out);
  std::string line;
  while (std::getline(lines, line)) {
    int number = 0, stream = 0, index = 0;
    long long offset = 0;
    if (std::sscanf(line.c_str(), "%d/%*d: compressed; stream = %d, index = %d", &number, &stream, &index) == 3) {
      c.stream_of[number] = stream;
      ++c.members_per_stream[stream];
      c.read = true;
    } else if (std::sscanf(line.c_str(), "%d/%*d: uncompressed; offset = %lld", &number, &offset) == 2) {
      c.top_level.insert(number);
      c.last_number = number;
    }
  }
  return c;
}

// The length of the cross-reference stream a file ends with (the one
// "startxref" names), from its dictionary text.
inline size_t last_xref_stream_length(const std::string& bytes) {
  const size_t startxref = bytes.rfind("startxref");
  if (startxref == std::string::npos) return 0;
  const size_t at = std::stoul(bytes.substr(startxref + 9, 24));
  const size_t length = bytes.find("/Length", at);
  return length == std::string::npos ? 0 : std::stoul(bytes.substr(length + 7, 24));
}

inline std::string qpdf_rewrite(const std::string& input) {
  const std::string in_path = temp_path("repack_in.pdf"), qpdf_path = temp_path("repack_qpdf.pdf");
  pdftest::write_file(in_path, input);
  const bool ok = static_cast<bool>(
      run("qpdf '" + in_path + "' '" + qpdf_path + "' >/dev/null 2>&1; test -s '" + qpdf_path + "' && echo ok"));
  std::string out = ok ? pdftest::read_file(qpdf_path) : std::string();
  std::remove(in_path.c_str());
  std::remove(qpdf_path.c_str());
  return out;
}

}  // namespace pdftest
