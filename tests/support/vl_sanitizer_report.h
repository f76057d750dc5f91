// Whether a started program's error output holds a report of the address,
// leak or undefined-behaviour checker (the sanitizer build's programs).
#pragma once

#include <QString>

namespace vl_test {

inline bool has_sanitizer_report(const QString& errors) {
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (errors.contains(QLatin1String(report))) return true;
  return false;
}

}  // namespace vl_test
