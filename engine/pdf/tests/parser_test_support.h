// Test-made PDF files for the parser, repair, document and page tests: a
// small writer that records each object's offset and emits classic tables,
// cross-reference streams and incremental updates, plus helpers that open
// bytes through pdf_parser.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <array>
#include <map>
#include <optional>
#include <unistd.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace pdftest {

inline std::string str(const vl_bytestring& s) { return std::string(s.c_str(), size_t(s.get_length())); }

// Builds a file: objects are appended in order; offsets are counted from the
// "%" of the header (bytes of `junk` before it are not counted).
class builder {
 public:
  explicit builder(std::string version = "1.7", std::string junk = "") : junk_(std::move(junk)) {
    body_ = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  }
  // Appends "N G obj\n<content>\nendobj\n" and returns its offset.
  size_t object(int num, const std::string& content, int gen = 0) {
    size_t at = body_.size();
    offsets_[num] = at;
    gens_[num] = gen;
    body_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + content + "\nendobj\n";
    return at;
  }
  size_t stream_object(int num, const std::string& dict_extra, const std::string& data) {
    return object(num, "<< /Length " + std::to_string(data.size()) + " " + dict_extra + " >>\nstream\n" + data +
                           "\nendstream");
  }
  void raw(const std::string& bytes) { body_ += bytes; }
  size_t size() const { return body_.size(); }
  size_t offset_of(int num) const { return offsets_.at(num); }

  // A classic table over every object written since the last table (or all
  // of them for the first), with object 0 free in the first section.
  size_t xref_table(const std::string& trailer_keys, int size = -1, bool finish = true) {
    size_t at = body_.size();
    std::string t = "xref\n";
    std::map<int, size_t> listed;
    for (auto& [n, off] : offsets_)
      if (!written_.count(n) || written_[n] != off) listed[n] = off;
    if (first_table_) t += "0 1\n0000000000 65535 f\r\n";
    // Contiguous runs of numbers become subsections.
    auto it = listed.begin();
    while (it != listed.end()) {
      auto run_end = it;
      int count = 1;
      while (std::next(run_end) != listed.end() && std::next(run_end)->first == run_end->first + 1) {
        ++run_end;
        ++count;
      }
      t += std::to_string(it->first) + " " + std::to_string(count) + "\n";
      for (auto k = it;; ++k) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu %05d n\r\n", k->second, gens_[k->first]);
        t += line;
        written_[k->first] = k->second;
        if (k == run_end) break;
      }
      it = std::next(run_end);
    }
    int max_num = offsets_.empty() ? 0 : offsets_.rbegin()->first;
    t += "trailer\n<< /Size " + std::to_string(size >= 0 ? size : max_num + 1) + " " + trailer_keys;
    if (last_xref_ && !first_table_) t += " /Prev " + std::to_string(*last_xref_);
    t += " >>\n";
    body_ += t;
    first_table_ = false;
    last_xref_ = at;
    if (finish) this->finish(at);
    return at;
  }
  void finish(size_t xref_at) { body_ += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n"; }

  // A cross-reference stream (W 1 4 2, uncompressed) as object `num`
  // listing every object so far plus `extra` entries (number -> (type,
  // field2, field3)).
  size_t xref_stream(int num, const std::string& keys, std::map<int, std::array<uint32_t, 3>> extra = {},
                     bool finish = true) {
    std::map<int, std::array<uint32_t, 3>> entries = std::move(extra);
    size_t at = body_.size();
    for (auto& [n, off] : offsets_)
      if (!entries.count(n)) entries[n] = {1, uint32_t(off), uint32_t(gens_[n])};
    entries[num] = {1, uint32_t(at), 0};
    int size = entries.rbegin()->first + 1;
    std::string data;
    for (int n = 0; n < size; ++n) {
      auto e = entries.count(n) ? entries[n] : std::array<uint32_t, 3>{0, 0, n == 0 ? 65535u : 0u};
      data += char(e[0]);
      for (int s = 24; s >= 0; s -= 8) data += char((e[1] >> s) & 0xFF);
      data += char((e[2] >> 8) & 0xFF);
      data += char(e[2] & 0xFF);
    }
    std::string dict = "/Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] " + keys;
    if (last_xref_) dict += " /Prev " + std::to_string(*last_xref_);
    object(num, "<< /Length " + std::to_string(data.size()) + " " + dict + " >>\nstream\n" + data + "\nendstream");
    offsets_.erase(num);
    // A classic update after it lists only what changed since, with "Prev".
    for (auto& [n, off] : offsets_) written_[n] = off;
    first_table_ = false;
    last_xref_ = at;
    if (finish) this->finish(at);
    return at;
  }

  std::string file() const { return junk_ + body_; }
  std::string& body() { return body_; }

 private:
  std::string junk_;
  std::string body_;
  std::map<int, size_t> offsets_;
  std::map<int, int> gens_;
  std::map<int, size_t> written_;
  bool first_table_ = true;
  std::optional<size_t> last_xref_;
};

// The start of an incremental update of `pdf`: its bytes with object
// `objnum` (`body`) appended, where that object starts, the file's last
// "startxref" value (the update's "Prev") and its catalog's number.
struct update_start {
  std::string bytes;
  size_t object_at = 0;
  long prev = 0;
  std::string root;
};
inline update_start start_update(const std::string& pdf, int objnum, const std::string& body) {
  update_start u;
  u.prev = std::stol(pdf.substr(pdf.rfind("startxref") + 9));
  const size_t root_at = pdf.rfind("/Root ") + 6;
  u.root = pdf.substr(root_at, pdf.find(' ', root_at) - root_at);
  u.bytes = pdf;
  if (u.bytes.back() != '\n') u.bytes += '\n';
  u.object_at = u.bytes.size();
  u.bytes += std::to_string(objnum) + " 0 obj\n" + body + "\nendobj\n";
  return u;
}

// An incremental update adding one object in a classic table, chained to
// the file's last section whatever its kind.
inline std::string append_table_update(const std::string& pdf, int objnum, const std::string& body) {
  update_start u = start_update(pdf, objnum, body);
  const size_t xref = u.bytes.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", u.object_at);
  u.bytes += "xref\n" + std::to_string(objnum) + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(objnum + 1) +
             " /Root " + u.root + " 0 R /Prev " + std::to_string(u.prev) + " >>\nstartxref\n" + std::to_string(xref) +
             "\n%%EOF\n";
  return u.bytes;
}

// An incremental update written as a cross-reference stream alone: object
// `objnum` with `body`, and stream `objnum` + 1 naming the two of them,
// chained by "Prev" to the file's last section whatever its kind.
inline std::string append_stream_update(const std::string& pdf, int objnum, const std::string& body) {
  update_start u = start_update(pdf, objnum, body);
  const size_t stream = u.bytes.size();
  std::string data;
  for (size_t place : {u.object_at, stream}) {
    data += '\x01';
    for (int i = 0; i < 4; ++i) data += static_cast<char>((place >> (8 * (3 - i))) & 0xFF);
    data += '\0';
  }
  u.bytes += std::to_string(objnum + 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(objnum + 2) + " /Index [" +
             std::to_string(objnum) + " 2] /W [1 4 1] /Root " + u.root + " 0 R /Prev " + std::to_string(u.prev) +
             " /Length 12 >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(stream) +
             "\n%%EOF\n";
  return u.bytes;
}

// A three-page document: catalog 1, pages 2, pages 3..5 with contents 6..8,
// Info 9.
inline builder simple_document(const std::string& version = "1.7", const std::string& junk = "") {
  builder b(version, junk);
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
  for (int i = 0; i < 3; ++i) b.object(3 + i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(6 + i) + " 0 R >>");
  for (int i = 0; i < 3; ++i) b.stream_object(6 + i, "", "BT /F1 12 Tf (page " + std::to_string(i) + ") Tj ET");
  b.object(9, "<< /Title (Test) /Producer (tests) >>");
  return b;
}

// Object 11 in object stream 10, as a hidden cross-reference stream (the
// "XRefStm" of a hybrid section) names it: its offset.
inline size_t hidden_object_stream(builder& b, int xref_num) {
  const std::string header = "11 0 ";
  b.stream_object(10, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + "<< /Kept (base) >>");
  const size_t at = b.size();
  std::string data(1, char(2));
  data += std::string("\0\0\0\x0A\0", 5);
  b.object(xref_num, "<< /Type /XRef /Size " + std::to_string(xref_num + 1) + " /W [1 4 1] /Index [11 1] /Length " +
                         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  return at;
}

enum class layout { stream, classic, hybrid };

// The three-page document with object 11 ("Kept" (base)) in object stream
// 10, saved with a base section of one form and an update of another that
// rotates page 2 (90). Readers that take only one form per chain fail it.
inline std::string mixed_chain(layout base, layout update) {
  builder b = simple_document();
  const std::string header = "11 0 ";
  if (base == layout::stream) {
    b.stream_object(10, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + "<< /Kept (base) >>");
    b.xref_stream(12, "/Root 1 0 R", {{11, {2, 10, 0}}});
  } else if (base == layout::hybrid) {
    const size_t stm = hidden_object_stream(b, 12);
    b.xref_table("/Root 1 0 R /XRefStm " + std::to_string(stm), 13);
  } else {
    b.xref_table("/Root 1 0 R");
  }
  b.object(4, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 7 0 R >>");
  if (update == layout::stream) {
    if (base == layout::classic) {
      b.stream_object(10, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + "<< /Kept (base) >>");
      b.xref_stream(13, "/Root 1 0 R", {{11, {2, 10, 0}}});
    } else {
      b.xref_stream(13, "/Root 1 0 R");
    }
  } else if (update == layout::hybrid) {
    const size_t stm = hidden_object_stream(b, 13);
    b.xref_table("/Root 1 0 R /XRefStm " + std::to_string(stm), 14);
  } else {
    b.xref_table("/Root 1 0 R", 13);
  }
  return b.file();
}

// An engine reader over a copy of the bytes; the parser takes it over.
inline vli_stream_reader* make_reader(const std::string& bytes) {
  auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size() ? bytes.size() : 1));
  if (!copy) return nullptr;
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  auto* reader = vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true);
  if (!reader) vl_free(copy);
  return reader;
}

struct opened {
  std::unique_ptr<pdf_parser, void (*)(pdf_parser*)> parser{nullptr, [](pdf_parser* p) { vl_delete(p); }};
  int32_t code = -1;
  pdf_document* doc() const { return parser ? parser->get_document() : nullptr; }
};

inline opened open_bytes(const std::string& bytes, const std::string& password = "") {
  opened result;
  result.parser.reset(vl_new<pdf_parser>());
  if (!password.empty()) result.parser->set_password(vl_bytestring_view(password));
  result.code = result.parser->start_parse(make_reader(bytes));
  return result;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Runs a shell command; its standard output, or nullopt when it failed.
inline std::optional<std::string> run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

// An outside oracle on PATH; missing under CI, a failure naming it.
inline bool have_tool(const std::string& name) { return vl_test::oracle_present(name); }

// A unique scratch path for this test process.
inline std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "h9_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace pdftest
