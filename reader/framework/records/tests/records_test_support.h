// Shared helpers of the record tests: a fake identity provider, text
// conversions, a time-zone guard and the outside JSON reader (jq).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/records/irf_modify_record_app_provider.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace rectest {

inline vl_widestring w(const char16_t* text) { return vl_widestring(vl_widestring_view(text)); }
inline vl_widestring w8(const std::string& utf8) {
  return vl_widestring::from_utf8(utf8.data(), static_cast<int32_t>(utf8.size()));
}
inline std::string u8(const vl_widestring& text) {
  vl_bytestring b = text.to_utf8();
  return std::string(b.c_str(), static_cast<size_t>(b.get_length()));
}
inline std::string bytes(const vl_bytestring& text) {
  return std::string(text.c_str(), static_cast<size_t>(text.get_length()));
}
inline vl_bytestring bs(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

class fake_provider final : public IRF_ModifyRecordAppProvider {
 public:
  int serials = 0;
  vl_widestring NewSerialNumber() override {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%032x", ++serials);
    return w8(buf);
  }
  vl_widestring GetServer() override { return w(u"https://trial.example"); }
  vl_widestring GetUserID() override { return w(u"u-17"); }
  vl_widestring GetUserName() override { return w(u"Dr. Zhang 张"); }
  vl_widestring GetAppName() override { return w(u"VellumReader"); }
  vl_widestring GetAppVersion() override { return w(u"4.2.0"); }
  vl_widestring GetMachineName() override { return w(u"site-pc-3"); }
  vl_widestring GetSystemVersion() override { return w(u"Linux 6.1"); }
};

// Sets TZ for one scope and restores the previous value.
class tz_guard {
 public:
  explicit tz_guard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~tz_guard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

inline bool tool_available(const char* tool) { return vl_test::tool_installed(tool); }

// Skips (or fails under CI=true) when an oracle tool is missing.
#define REQUIRE_TOOL(tool) VL_REQUIRE_TOOL(tool)

// Runs a shell command, returns its standard output and sets status.
inline std::string run_command(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// A unique temporary folder for one test, removed afterwards.
class temp_dir {
 public:
  temp_dir() {
    char tmpl[] = "/tmp/vl_records_XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "";
  }
  ~temp_dir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::string path_;
};

// jq -r <filter> over a JSON text; status 0 when jq accepted it.
inline std::string jq(const std::string& json, const std::string& filter, int* status) {
  temp_dir dir;
  std::string p = dir.file("in.json", json);
  return run_command("jq -r '" + filter + "' '" + p + "' 2>/dev/null", status);
}

}  // namespace rectest
