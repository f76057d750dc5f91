// Shared by the benchmarks on long files: deflating a stream's data, the
// generator of a manual as a typesetter writes one, and the rewrite of a
// classic file with object streams by our writer. The engine's global
// context must be up.
#pragma once

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <cstdint>
#include <string>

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

}  // namespace manual_bench
