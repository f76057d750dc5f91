// A small document carrying an audit trail, for the tests of the reader's
// limits on reading it: one page and an information dictionary whose
// "ModRecords" names one Flate stream holding the given text.
#pragma once

#include <string>

#include <zlib.h>

#include "tests/support/vl_render_oracle.h"

namespace vl_test {

// The box the reader shows when a document's trail is past its limits.
inline constexpr const char* kTrailRefusedTitle = "Prompt";
inline constexpr const char* kTrailRefusedText =
    "The audit trail of this document could not be read: it is larger than this program accepts. The document "
    "can still be used, and its audit trail is kept unchanged when it is saved.";

// "mod_records" text of one version with `records` records named "F";
// prefixed, the records are "<a:record>" under a root that declares "a";
// auto-saved, the version carries auto_save="1".
inline std::string one_version_trail(int records, bool prefixed, bool auto_saved) {
  std::string xml = prefixed ? "<mod_records xmlns:a=\"urn:x\">" : "<mod_records>";
  xml += auto_saved ? "<version id=\"v\" auto_save=\"1\">" : "<version id=\"v\">";
  const std::string record = prefixed ? "<a:record name=\"F\"/>" : "<record name=\"F\"/>";
  xml.reserve(xml.size() + size_t(records) * record.size() + 32);
  for (int i = 0; i < records; ++i) xml += record;
  return xml + "</version></mod_records>";
}

// One version of `records` records, each with `attributes` distinct empty
// attributes x0="" x1="" ...
inline std::string wide_records_trail(int records, int attributes) {
  std::string record = "<record";
  for (int i = 0; i < attributes; ++i) record += " x" + std::to_string(i) + "=\"\"";
  record += "/>";
  std::string xml = "<mod_records><version id=\"v\">";
  xml.reserve(xml.size() + size_t(records) * record.size() + 32);
  for (int i = 0; i < records; ++i) xml += record;
  return xml + "</version></mod_records>";
}

// One record named "F" followed by `empty` empty elements <x/> in its
// version: 3 + `empty` elements in all.
inline std::string empty_elements_trail(int empty) {
  std::string xml = "<mod_records><version id=\"v\"><record name=\"F\"/>";
  xml.reserve(xml.size() + size_t(empty) * 4 + 32);
  for (int i = 0; i < empty; ++i) xml += "<x/>";
  return xml + "</version></mod_records>";
}

// The text declared UTF-7 with every '<' after the declaration written as
// UTF-7 writes it ("+ADw-"): a parser that honours the declaration reads
// the same markup, a scan of the bytes sees none.
inline std::string utf7_trail(const std::string& xml) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>";
  out.reserve(out.size() + xml.size() * 2);
  for (char c : xml) out += c == '<' ? std::string("+ADw-") : std::string(1, c);
  return out;
}

// The document's bytes (empty when the text cannot be packed). zlib packs
// the stream, so that a test without the engine can make the file.
inline std::string trail_pdf(const std::string& xml) {
  std::string stream(compressBound(static_cast<uLong>(xml.size())), '\0');
  uLongf packed_size = static_cast<uLongf>(stream.size());
  if (compress2(reinterpret_cast<Bytef*>(stream.data()), &packed_size, reinterpret_cast<const Bytef*>(xml.data()),
                static_cast<uLong>(xml.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  stream.resize(packed_size);
  std::string pdf = vl_oracle::classic_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
       "<< /Producer (tests) /ModRecords [5 0 R] >>",
       "<< /Filter /FlateDecode /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
           "\nendstream"},
      "%PDF-1.7\n");
  const std::string root = "/Root 1 0 R>>";
  const size_t at = pdf.rfind(root);
  if (at == std::string::npos) return {};
  return pdf.replace(at, root.size(), "/Root 1 0 R /Info 4 0 R>>");
}

}  // namespace vl_test
