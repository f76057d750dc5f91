// Outside oracles of the tests (peer tools, npm packages, data packages):
// where one is missing, a developer's run skips the test, but a CI run
// (CI=true) fails it with a message naming what is missing, so a broken
// installation cannot pass as green.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace vl_test {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// The program is on PATH.
inline bool tool_installed(const std::string& tool) {
  return std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0;
}

inline std::string missing_message(const std::string& what) {
  return "test oracle missing: " + what + " (scripts/install-deps.sh installs it)";
}

// For checks a test makes only when the oracle is there: true when
// `present`; otherwise false, and under CI also a failure naming `what`.
inline bool oracle_present(bool present, const std::string& what) {
  if (!present && under_ci()) ADD_FAILURE() << missing_message(what);
  return present;
}

inline bool oracle_present(const std::string& tool) { return oracle_present(tool_installed(tool), tool); }

// Interchangeable tools (e.g. two outside renderers): true when at least
// one is there; under CI each missing one is a failure naming it.
inline bool any_oracle_present(std::initializer_list<const char*> tools) {
  bool any = false;
  for (const char* tool : tools) any = oracle_present(tool) || any;
  return any;
}

}  // namespace vl_test

// Ends the current test (a void function) when an oracle is missing:
// skipped, or failed under CI, the message naming `what`.
#define VL_REQUIRE_ORACLE(present, what)                                     \
  do {                                                                        \
    if (!(present)) {                                                         \
      if (::vl_test::under_ci()) GTEST_FAIL() << ::vl_test::missing_message(what); \
      GTEST_SKIP() << (what) << " is not installed";                          \
    }                                                                         \
  } while (0)

// The same for one program looked up on PATH.
#define VL_REQUIRE_TOOL(tool) VL_REQUIRE_ORACLE(::vl_test::tool_installed(tool), std::string(tool))
