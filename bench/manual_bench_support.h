// Shared by the benchmarks on long files: deflating a stream's data, the
// generator of a manual as a typesetter writes one, and the rewrite of a
// classic file with object streams by our writer. The engine's global
// context must be up.
#pragma once

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/pdf_parser.h"

namespace manual_bench {

// The text deflated; empty when the compressor fails.
inline std::string Deflated(const std::string& text) {
  uint8_t* packed = nullptr;
  uint32_t size = 0;
  if (!pdf_deflate_all(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), &packed,
                       &size))
    return {};
  std::string out(reinterpret_cast<const char*>(packed), size);
  vl_free(packed);
  return out;
}

// The file at flatPath rewritten by our writer with object streams to
// packedPath; false when either step fails.
inline bool RewriteWithObjectStreams(const std::string& flatPath, const std::string& packedPath) {
  pdf_parser parser;
  if (parser.start_parse(vl_file_streamreader_create(flatPath.c_str())) != 0) return false;
  pdf_creator writer(parser.get_document());
  return writer.create_to_file(packedPath.c_str(), pdf_creator_object_streams) != 0;
}

// A manual as a typesetter writes one: four embedded TrueType fonts (widths,
// descriptor, compressed program) shared by every page through one
// resource dictionary, per page a compressed content stream of prose, a
// link annotation and its URI action. A classic file: the callers rewrite it
// with object streams. Object 1 is the catalog, 2 the page tree and the
// first page is object kFirstPage (four objects a page).
inline constexpr int kFonts = 4, kResources = 3 + 3 * kFonts, kFirstPage = kResources + 1;

inline std::string ManualFile(int pages) {
  pdf_bench::file_writer w;
  std::string kids, fontRefs;
  for (int f = 0; f < kFonts; ++f) {
    const int font = 3 + 3 * f;
    std::string widths, glyphs;
    for (int c = 32; c < 256; ++c) widths += std::to_string(250 + (c * 37) % 500) + " ";
    for (int k = 0; k < 3000; ++k) glyphs += static_cast<char>((k * 7 + f) % 61 + (k % 13 == 0 ? 100 : 32));
    const std::string program = Deflated(glyphs);
    w.object(font, "<< /Type /Font /Subtype /TrueType /BaseFont /Face" + std::to_string(f) +
                       " /FirstChar 32 /LastChar 255 /Widths [" + widths + "] /FontDescriptor " +
                       std::to_string(font + 1) + " 0 R /Encoding /WinAnsiEncoding >>");
    w.object(font + 1, "<< /Type /FontDescriptor /FontName /Face" + std::to_string(f) +
                           " /Flags 32 /FontBBox [-200 -250 1200 950] /ItalicAngle 0 /Ascent 900 /Descent -250 "
                           "/CapHeight 700 /StemV 80 /FontFile2 " + std::to_string(font + 2) + " 0 R >>");
    w.object(font + 2, "<< /Filter /FlateDecode /Length1 3000 /Length " + std::to_string(program.size()) +
                           " >>\nstream\n" + program + "\nendstream");
    fontRefs += "/F" + std::to_string(f + 1) + " " + std::to_string(font) + " 0 R ";
  }
  w.object(kResources, "<< /Font << " + fontRefs + ">> /ProcSet [/PDF /Text] >>");
  static const char* const words[] = {"visit", "dose",   "subject", "adverse", "event",    "baseline", "the",
                                      "of",    "and",    "week",    "blood",   "site",     "record",   "value",
                                      "form",  "signed", "study",   "sample",  "protocol", "reported"};
  uint32_t state = 2166136261u;
  for (int p = 0; p < pages; ++p) {
    const int page = kFirstPage + 4 * p;
    kids += std::to_string(page) + " 0 R ";
    w.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + std::to_string(kResources) +
                       " 0 R /Contents " + std::to_string(page + 1) + " 0 R /Annots [" + std::to_string(page + 2) +
                       " 0 R] >>");
    std::string text = "BT /F1 10 Tf 12 TL 72 740 Td\n";
    for (int line = 0; line < 40; ++line) {
      text += "(";
      for (int k = 0; k < 10; ++k) {
        state = state * 1103515245u + 12345u;
        text += std::string(words[(state >> 16) % (sizeof words / sizeof *words)]) + " ";
      }
      text += ") '\n";
    }
    const std::string data = Deflated(text + "ET\n");
    w.object(page + 1, "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                           "\nendstream");
    w.object(page + 2, "<< /Type /Annot /Subtype /Link /Rect [72 50 200 62] /Border [0 0 0] /A " +
                           std::to_string(page + 3) + " 0 R >>");
    w.object(page + 3, "<< /S /URI /URI (https://example.org/manual/section-" + std::to_string(p + 1) + ") >>");
  }
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return w.finish(1);
}

// A manual as a TeX toolchain writes one with object streams (the shape of a
// real 2,415-page reference manual): shared embedded fonts, per page a
// compressed content stream, one link annotation and its URI action, and
// twenty named destinations in a /Dests name tree; every object that may go
// into an object stream goes into one of about 100 objects, the cross
// reference is a compressed stream. About 24.5 objects a page: 59,000
// objects for 2,415 pages, 56,000 of them in object streams.
inline std::string TexManualFile(int pages) {
  constexpr int kDestsPerPage = 20, kNamesPerLeaf = 50, kPerStream = 100, kTexFonts = 6;
  struct Body {
    int num;
    std::string text;
  };
  std::vector<Body> packed;  // objects for the object streams
  std::vector<Body> streams; // stream objects, written plainly
  int next = 1;
  const auto take = [&next] { return next++; };
  const int catalog = take(), root = take();
  // Fonts: a dictionary, its descriptor and its compressed program.
  std::string fontRefs;
  for (int f = 0; f < kTexFonts; ++f) {
    const int font = take(), descriptor = take(), program = take();
    std::string widths, glyphs;
    for (int c = 0; c < 128; ++c) widths += std::to_string(300 + (c * 41 + f * 13) % 600) + " ";
    for (int k = 0; k < 6000; ++k) glyphs += static_cast<char>((k * 11 + f) % 89 + 33);
    const std::string data = Deflated(glyphs);
    packed.push_back({font, "<< /Type /Font /Subtype /Type1 /BaseFont /CMR" + std::to_string(10 + f) +
                                " /FirstChar 0 /LastChar 127 /Widths [" + widths + "] /FontDescriptor " +
                                std::to_string(descriptor) + " 0 R >>"});
    packed.push_back({descriptor, "<< /Type /FontDescriptor /FontName /CMR" + std::to_string(10 + f) +
                                      " /Flags 4 /FontBBox [-40 -250 1009 750] /ItalicAngle 0 /Ascent 694 "
                                      "/Descent -194 /CapHeight 683 /StemV 69 /FontFile " +
                                      std::to_string(program) + " 0 R >>"});
    streams.push_back({program, "<< /Length1 1500 /Length2 4500 /Length3 0 /Filter /FlateDecode /Length " +
                                    std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"});
    fontRefs += "/F" + std::to_string(f + 1) + " " + std::to_string(font) + " 0 R ";
  }
  const int resources = take();
  packed.push_back({resources, "<< /Font << " + fontRefs + ">> /ProcSet [/PDF /Text] >>"});
  static const char* const words[] = {"visit", "dose",   "subject", "adverse", "event",    "baseline", "the",
                                      "of",    "and",    "week",    "blood",   "site",     "record",   "value",
                                      "form",  "signed", "study",   "sample",  "protocol", "reported"};
  uint32_t state = 2166136261u;
  std::string kids;
  std::vector<std::pair<std::string, int>> dests;  // name -> destination object, in name order
  for (int p = 0; p < pages; ++p) {
    const int page = take(), contents = take(), link = take(), action = take();
    kids += std::to_string(page) + " 0 R ";
    packed.push_back({page, "<< /Type /Page /Contents " + std::to_string(contents) + " 0 R /Resources " +
                                std::to_string(resources) + " 0 R /MediaBox [0 0 595.276 841.89] /Parent " +
                                std::to_string(root) + " 0 R /Annots [" + std::to_string(link) + " 0 R] >>"});
    std::string text = "BT /F1 9.9626 Tf 72 769 Td 11.955 TL\n";
    for (int line = 0; line < 45; ++line) {
      text += "[(";
      for (int k = 0; k < 9; ++k) {
        state = state * 1103515245u + 12345u;
        text += std::string(words[(state >> 16) % (sizeof words / sizeof *words)]);
        text += k % 3 == 2 ? ")-333(" : " ";
      }
      text += ")]TJ T*\n";
    }
    const std::string data = Deflated(text + "ET\n");
    streams.push_back({contents, "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" +
                                     data + "\nendstream"});
    packed.push_back({link, "<< /Type /Annot /Subtype /Link /Border [0 0 0] /H /I /C [0 1 1] /Rect [71 60 200 72] "
                            "/A " + std::to_string(action) + " 0 R >>"});
    packed.push_back({action, "<< /S /URI /URI (https://example.org/manual/section." + std::to_string(p + 1) +
                                  ") >>"});
    for (int d = 0; d < kDestsPerPage; ++d) {
      const int dest = take();
      char name[48];
      std::snprintf(name, sizeof name, "page.%05d.line.%02d", p + 1, d);
      packed.push_back({dest, "[" + std::to_string(page) + " 0 R /XYZ 72 " + std::to_string(769 - 36 * d) +
                                  " null]"});
      dests.emplace_back(name, dest);
    }
  }
  // The name tree: leaves of kNamesPerLeaf names under one root.
  std::string leafRefs;
  for (size_t first = 0; first < dests.size(); first += kNamesPerLeaf) {
    const size_t last = std::min(dests.size(), first + kNamesPerLeaf) - 1;
    std::string names;
    for (size_t i = first; i <= last; ++i) names += "(" + dests[i].first + ") " + std::to_string(dests[i].second) + " 0 R ";
    const int leaf = take();
    packed.push_back({leaf, "<< /Names [" + names + "] /Limits [(" + dests[first].first + ") (" + dests[last].first +
                                ")] >>"});
    leafRefs += std::to_string(leaf) + " 0 R ";
  }
  const int dests_root = take(), names_root = take();
  packed.push_back({dests_root, "<< /Kids [" + leafRefs + "] >>"});
  packed.push_back({names_root, "<< /Dests " + std::to_string(dests_root) + " 0 R >>"});
  packed.push_back({root, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>"});
  packed.push_back({catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /Names " +
                                 std::to_string(names_root) + " 0 R /PageMode /UseOutlines >>"});

  // Object streams of kPerStream objects each; then the cross-reference stream.
  std::string bytes = "%PDF-1.5\n%\xD0\xD4\xC5\xD8\n";
  const int total = next + static_cast<int>((packed.size() + kPerStream - 1) / kPerStream) + 1;
  std::vector<std::array<uint32_t, 3>> xref(static_cast<size_t>(total), {0, 0, 0});
  for (const Body& body : streams) {
    xref[static_cast<size_t>(body.num)] = {1, static_cast<uint32_t>(bytes.size()), 0};
    bytes += std::to_string(body.num) + " 0 obj\n" + body.text + "\nendobj\n";
  }
  for (size_t first = 0; first < packed.size(); first += kPerStream) {
    const int stream = next++;
    std::string header, objects;
    for (size_t i = first; i < std::min(packed.size(), first + kPerStream); ++i) {
      header += std::to_string(packed[i].num) + " " + std::to_string(objects.size()) + " ";
      xref[static_cast<size_t>(packed[i].num)] = {2, static_cast<uint32_t>(stream), static_cast<uint32_t>(i - first)};
      objects += packed[i].text + "\n";
    }
    const std::string data = Deflated(header + objects);
    xref[static_cast<size_t>(stream)] = {1, static_cast<uint32_t>(bytes.size()), 0};
    bytes += std::to_string(stream) + " 0 obj\n<< /Type /ObjStm /N " +
             std::to_string(std::min(packed.size(), first + kPerStream) - first) + " /First " +
             std::to_string(header.size()) + " /Length " + std::to_string(data.size()) +
             " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream\nendobj\n";
  }
  const int xref_num = next++;
  const size_t xref_offset = bytes.size();
  xref[static_cast<size_t>(xref_num)] = {1, static_cast<uint32_t>(xref_offset), 0};
  std::string rows;
  for (int n = 0; n < next; ++n) {
    const auto& e = xref[static_cast<size_t>(n)];
    const uint32_t type = n == 0 ? 0 : e[0];
    const uint32_t second = n == 0 ? 0 : e[1];
    const uint32_t third = n == 0 ? 65535 : e[2];
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((second >> shift) & 0xff);
    rows += static_cast<char>((third >> 8) & 0xff);
    rows += static_cast<char>(third & 0xff);
  }
  const std::string packed_rows = Deflated(rows);
  bytes += std::to_string(xref_num) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(next) + " /W [1 4 2] /Root " +
           std::to_string(catalog) + " 0 R /Length " + std::to_string(packed_rows.size()) +
           " /Filter /FlateDecode >>\nstream\n" + packed_rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xref_offset) + "\n%%EOF\n";
  return bytes;
}

}  // namespace manual_bench
