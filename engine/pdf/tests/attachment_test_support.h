// Shared by the attachment tests: scratch files, text conversions and a
// memory byte source.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/parser_test_support.h"

namespace attachtest {

inline vl_widestring W(const std::string& s) { return vl_widestring::from_utf8(s.data(), int32_t(s.size())); }
inline std::string U(const vl_widestring& s) { return pdftest::str(s.to_utf8()); }
inline std::string S(const vl_bytestring& s) { return pdftest::str(s); }

// A scratch folder of this process, removed with its content.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    path = pdftest::temp_path("h23_attach");
    std::string cmd = "rm -rf '" + path + "' && mkdir -p '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  ~scratch_dir() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string& relative, const std::string& bytes) const {
    const std::string full = path + "/" + relative;
    const size_t slash = full.rfind('/');
    (void)std::system(("mkdir -p '" + full.substr(0, slash) + "'").c_str());
    pdftest::write_file(full, bytes);
    return full;
  }
};

// An engine reader over a copy of the bytes (the caller destroys it).
struct memory_source {
  vli_stream_reader* reader = nullptr;
  explicit memory_source(const std::string& bytes) { reader = pdftest::make_reader(bytes); }
  ~memory_source() {
    if (reader) reader->destroy(1);
  }
};

// The decoded data of a stream.
inline std::string stream_bytes(const pdf_object* stream) {
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
}

}  // namespace attachtest
