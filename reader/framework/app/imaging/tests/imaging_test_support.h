// Engine start per test and a unique temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/form/vl_engine.h"
#include "tests/support/vl_oracle_tool.h"

namespace imaging_test {

class engine_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vl_engine_startup()); }
  void TearDown() override { vl_engine_shutdown(); }
};

// A folder of its own, removed with everything in it.
struct temp_folder {
  std::string path;
  temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl_imaging_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~temp_folder() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// On PATH; under CI a missing one is also a failure naming it.
inline bool have_tool(const char* name) { return vl_test::oracle_present(name); }

inline std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace imaging_test
