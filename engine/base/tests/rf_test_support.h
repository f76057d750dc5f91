// Helpers for the tests of the shared codec, cipher and calendar functions:
// running outside command-line tools as oracles over temporary files, and
// hex/byte conversions for test vectors.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "tests/support/vl_oracle_tool.h"

namespace rf_test {

using bytes = std::vector<uint8_t>;

// An outside oracle on PATH; missing under CI, a failure naming it.
inline bool have_tool(const char* name) { return vl_test::oracle_present(name); }

inline bytes from_hex(const std::string& hex) {
  bytes out;
  for (size_t k = 0; k + 1 < hex.size(); k += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
  return out;
}

inline std::string to_hex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t k = 0; k < length; ++k) {
    out += digits[data[k] >> 4];
    out += digits[data[k] & 15];
  }
  return out;
}
inline std::string to_hex(const bytes& data) { return to_hex(data.data(), data.size()); }

inline bytes as_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

inline bytes random_bytes(size_t length, uint32_t seed) {
  std::mt19937 generator(seed);
  bytes out(length);
  for (auto& b : out) b = static_cast<uint8_t>(generator());
  return out;
}

// A private temporary folder, removed with its files at the end of the scope.
class temp_dir {
 public:
  temp_dir() {
    char pattern[] = "/tmp/rf_oracle_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made) path_ = made;
  }
  ~temp_dir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool write_file(const std::string& path, const bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

inline bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command (the arguments are built by the tests, never from
// outside input) and returns its exit status.
inline int run(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  char sink[256];
  while (std::fread(sink, 1, sizeof sink, pipe) > 0) {
  }
  return pclose(pipe);
}

// Output of a tool over `input`: `command_with_io` holds "%IN" and "%OUT".
inline bool tool_output(const temp_dir& dir, std::string command_with_io, const bytes& input, bytes* output) {
  const std::string in = dir.file("in.bin");
  const std::string out = dir.file("out.bin");
  std::remove(out.c_str());
  if (!write_file(in, input)) return false;
  for (auto [key, value] : {std::pair<std::string, std::string>{"%IN", in}, {"%OUT", out}}) {
    for (size_t at = command_with_io.find(key); at != std::string::npos; at = command_with_io.find(key))
      command_with_io.replace(at, key.size(), "'" + value + "'");
  }
  if (run(command_with_io) != 0) return false;
  *output = read_file(out);
  return true;
}

}  // namespace rf_test
