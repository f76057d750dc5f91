// Helpers shared by the counted-string tests: the text of a string as a
// standard string, and a fixture that runs under C.UTF-8 as the suite's
// programs do.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "tests/support/vl_engine_fixture.h"

inline std::string text_of(const vl_bytestring& s) {
  return std::string(s.c_str(), static_cast<size_t>(s.get_length()));
}
inline std::u16string text_of(const vl_widestring& s) {
  return std::u16string(s.c_str(), static_cast<size_t>(s.get_length()));
}

class vl_utf8_locale_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_engine_test::SetUp();
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    vl_engine_test::TearDown();
  }
};
