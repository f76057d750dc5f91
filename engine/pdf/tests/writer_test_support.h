// Shared by the writer, object-stream and page-import tests: saving a
// document into memory, outside oracles (qpdf, pdftoppm, mutool) over the
// saved bytes, and a sink that fails on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/tests/parser_test_support.h"

namespace writertest {

using pdftest::have_tool;
using pdftest::open_bytes;
using pdftest::opened;
using pdftest::run;

// A caller asking for "check.pdf" gets the path made for "h15_check.pdf". Nothing here deletes the
// file; each helper that writes one removes it itself.
inline std::string temp(const std::string& name) { return pdftest::temp_path("h15_" + name); }

// The saved bytes, or nullopt when create failed.
inline std::optional<std::string> save(pdf_document* doc, uint32_t flags, uint32_t seed = 7) {
  vl_memory_streamwriter sink;
  pdf_creator writer(doc);
  // The seed is fixed, 7 unless the caller gives another, so two saves of the same document with
  // the same flags can be compared byte for byte.
  writer.set_id_seed(seed);
  writer.set_sink(&sink);
  // What the sink had received before a failed create is dropped with the sink; the caller sees
  // only nullopt.
  if (!writer.create(flags)) return std::nullopt;
  EXPECT_EQ(writer.get_stage(), -1);
  return std::string(reinterpret_cast<const char*>(sink.buffer.data), sink.buffer.size);
}

// The output is kept beside the verdict so that EXPECT_QPDF_CLEAN can print what the tool said
// when the check fails.
struct check_result {
  bool ok = false;
  std::string output;
};

// qpdf --check: exit 0 means no errors and no warnings.
inline check_result qpdf_check(const std::string& bytes, const std::string& password = "") {
  const std::string path = temp("check.pdf");
  pdftest::write_file(path, bytes);
  std::string cmd = "qpdf --check ";
  if (!password.empty()) cmd += "--password='" + password + "' ";
  // The exit status travels inside the text: echo appends a line such as "rc=0" after the tool's
  // merged output. When run gives no value the text is empty, "rc=0" is not found and ok stays
  // false.
  cmd += "'" + path + "' 2>&1; echo \"rc=$?\"";
  check_result r;
  r.output = run(cmd).value_or("");
  r.ok = r.output.find("rc=0") != std::string::npos && r.output.find("WARNING") == std::string::npos;
  std::remove(path.c_str());
  return r;
}

// Where qpdf is not installed the macro checks nothing and the test goes on. The ## before
// __VA_ARGS__ drops the comma when no password is given, and do/while makes the whole a single
// statement.
#define EXPECT_QPDF_CLEAN(bytes, ...)                               \
  do {                                                              \
    if (writertest::have_tool("qpdf")) {                            \
      auto check_ = writertest::qpdf_check((bytes), ##__VA_ARGS__); \
      EXPECT_TRUE(check_.ok) << check_.output;                      \
    }                                                               \
  } while (0)

// pdftoppm -r 50 of every page, concatenated PNG bytes.
inline std::string render(const std::string& bytes, const std::string& password = "") {
  const std::string path = temp("render.pdf");
  const std::string prefix = temp("render_out");
  pdftest::write_file(path, bytes);
  std::string cmd = "pdftoppm -r 50 -png ";
  if (!password.empty()) cmd += "-upw '" + password + "' ";
  // The images are joined only if pdftoppm succeeded, in the sorted order the shell gives the
  // pattern; rm runs either way, so a later call does not pick up these pages.
  cmd += "'" + path + "' '" + prefix + "' >/dev/null 2>&1 && cat '" + prefix + "'*.png; rm -f '" + prefix +
         "'*.png";
  std::string out = run(cmd).value_or("");
  std::remove(path.c_str());
  // A PNG begins with eight signature bytes with "PNG" at offsets 1 to 3. Only the start of the
  // first image is looked at.
  if (out.size() < 8 || out.compare(1, 3, "PNG") != 0) ADD_FAILURE() << "pdftoppm rendered nothing";
  return out;
}

inline std::string mutool_trailer(const std::string& bytes) {
  const std::string path = temp("mutool.pdf");
  pdftest::write_file(path, bytes);
  std::string out = run("mutool show '" + path + "' trailer 2>/dev/null").value_or("");
  std::remove(path.c_str());
  return out;
}

// The text after the last "trailer" keyword.
inline std::string last_trailer(const std::string& bytes) {
  const size_t at = bytes.rfind("trailer");
  return at == std::string::npos ? std::string() : bytes.substr(at);
}

// Matches may overlap, since the search resumes one character after the last hit: "aa" is found
// twice in "aaa".
inline int count_of(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// A sink that refuses the write after `fail_at_byte` bytes, or the flush.
class failing_sink final : public vli_stream_writer {
 public:
  explicit failing_sink(long long fail_at, bool fail_flush_only = false)
      : fail_at_byte(fail_at), flush_fails(fail_flush_only) {}
  void destroy(uint32_t) override {}
  int32_t get_size() override { return int32_t(written); }
  int32_t get_position() override { return int32_t(written); }
  bool set_position(int32_t) override { return false; }
  bool write(const void*, int32_t n) override {
    // A write is taken whole or refused whole. With a limit of 10 and 8 bytes written, 2 more pass
    // and 3 are refused, leaving written at 8. In flush mode the limit is ignored.
    if (!flush_fails && written + n > fail_at_byte) return false;
    written += n;
    return true;
  }
  bool write_block(int32_t, const void*, int32_t) override { return false; }
  int32_t flush() override { return flush_fails ? -1 : 0; }
  long long written = 0;
  long long fail_at_byte;
  bool flush_fails;
};

// A classic file with objects 1..12: catalog 1, pages 2, page 3 with
// content 4, Info 5, plain dictionaries 6..11, an array 12.
inline pdftest::builder twelve_objects(const std::string& version = "1.7") {
  // The builder is returned before a cross-reference table is written, so the caller can still add
  // objects and choose the trailer.
  pdftest::builder b(version);
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.stream_object(4, "", "0 0 1 rg 20 20 100 100 re f");
  b.object(5, "<< /Title (Twelve) /Producer (tests) >>");
  for (int n = 6; n <= 11; ++n)
    b.object(n, "<< /Index " + std::to_string(n) + " /Note (stored  text  " + std::to_string(n) + ") >>");
  b.object(12, "[ 1 2 3 ]");
  return b;
}

}  // namespace writertest
