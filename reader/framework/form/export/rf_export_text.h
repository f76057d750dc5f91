// Text conversions shared by the export builders: engine wide text to UTF-8
// bytes and to the UTF-16 keys of their name maps.
#pragma once

#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

namespace rf_export {

inline std::string Utf8(const vl_widestring& text) {
  const vl_bytestring bytes = text.to_utf8();
  return std::string(bytes.c_str(), size_t(bytes.get_length()));
}

inline std::string Bytes(const vl_bytestring& bytes) { return std::string(bytes.c_str(), size_t(bytes.get_length())); }

inline std::u16string Key(const vl_widestring& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.c_str()), size_t(text.get_length()));
}

}  // namespace rf_export
