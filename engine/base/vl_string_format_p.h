// The printf layer behind vl_bytestring::format_v and
// vl_widestring::format_v: our own walk over the format that hands numbers
// to vsnprintf and prints text arguments itself, so UTF-16 ("S", "ls") and
// narrow arguments, "I64" and the engine's other prefixes mean the same on
// every platform. Each returns a new buffer (one reference) whose capacity
// is the printed length and whose length ends at the first zero unit; null
// when no memory or the text would pass the largest buffer.
#pragma once

#include <cstdarg>

#include "engine/base/vl_bytestring.h"

vl_string_data* vl_format_bytes(const char* format, va_list args);
vl_string_data* vl_format_wide(const char16_t* format, va_list args);
