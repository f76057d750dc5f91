// Shared by the signed-revision benchmarks: a writer of files with
// incremental sections (classic tables, each section chained by "Prev").
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/rf_reader.h"

// The module table and link handler the reader library asks of its program:
// these benchmarks start no reader (one that does links the program's table
// and defines SIGNED_BENCH_PROGRAM_MODULES first).
#ifndef SIGNED_BENCH_PROGRAM_MODULES
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }
#endif

namespace signed_bench {

class incremental_writer {
 public:
  incremental_writer() { bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"; }

  // Writes the objects, then the section's table, trailer and "%%EOF".
  void section(const std::vector<std::pair<int, std::string>>& objects, int root, int info) {
    std::map<int, size_t> written;
    for (const auto& [num, body] : objects) {
      written[num] = bytes.size();
      bytes += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
      if (num >= size) size = num + 1;
    }
    const size_t xref = bytes.size();
    bytes += "xref\n";
    if (last_xref == 0) written[0] = 0;
    // One subsection per run of consecutive numbers.
    for (auto it = written.begin(); it != written.end();) {
      auto run_end = it;
      int count = 0;
      while (run_end != written.end() && run_end->first == it->first + count) ++run_end, ++count;
      bytes += std::to_string(it->first) + " " + std::to_string(count) + "\n";
      for (; it != run_end; ++it) {
        char line[32];
        if (it->first == 0)
          std::snprintf(line, sizeof line, "0000000000 65535 f\r\n");
        else
          std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", it->second);
        bytes += line;
      }
    }
    bytes += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R /Info " +
             std::to_string(info) + " 0 R";
    if (last_xref) bytes += " /Prev " + std::to_string(last_xref);
    bytes += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    last_xref = xref;
    ends.push_back(bytes.size());
  }

  std::string bytes;
  std::vector<size_t> ends;  // after each section's "%%EOF" line
  int size = 1;

 private:
  size_t last_xref = 0;
};

// A signature value with room for a 4 KiB signature, as signers write it
// before the signature is patched in (its bytes do not matter here).
inline std::string signature_value() {
  return "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20261219101500+00'00') "
         "/ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
         std::string(8192, '0') + "> >>";
}

// Parses `bytes` in place (the reader does not own or copy them); null on
// failure. The bytes must outlive the parser.
inline pdf_parser* open_view(const std::string& bytes) {
  auto* parser = vl_new<pdf_parser>();
  auto* reader = vl_new<vl_memory_streamreader>(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), false);
  if (parser->start_parse(reader) != pdf_parse_success) {
    parser->close_parser(false);
    vl_delete(parser);
    return nullptr;
  }
  return parser;
}

inline void close(pdf_parser* parser) {
  if (!parser) return;
  parser->close_parser(false);
  vl_delete(parser);
}

}  // namespace signed_bench
