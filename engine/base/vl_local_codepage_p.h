// Conversions between the local code page (the character set of the
// LC_CTYPE locale) and UTF-16, through iconv. Each returns a new string
// buffer of exactly the converted length (one reference), or null when the
// converter refuses the input (invalid or unmappable text, an unknown
// character set), when there is no memory, or when the result is empty.
#pragma once

#include <cstddef>

#include "engine/base/vl_bytestring.h"

vl_string_data* vl_local_to_utf16(const char* bytes, size_t count);
vl_string_data* vl_utf16_to_local(const char16_t* units, size_t count);
