// Conversions between the local code page and UTF-16, through iconv. The
// local code page is the character set of the LC_CTYPE locale, unless the
// process-wide "ANSI code page" was set explicitly (then its character set). Each returns a new string
// buffer of exactly the converted length (one reference), or null when the
// converter refuses the input (invalid or unmappable text, an unknown
// character set), when there is no memory, or when the result is empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/vl_bytestring.h"

vl_string_data* vl_local_to_utf16(const char* bytes, size_t count);
vl_string_data* vl_utf16_to_local(const char16_t* units, size_t count);

// The process-wide ANSI code page: the explicit setting when there is one,
// else the one derived from the environment's locale (LC_ALL, LC_CTYPE,
// LANG): zh_CN 936, zh_TW and zh_HK 950, ja 932, ko 949, anything else 1252.
int32_t vl_get_ansi_codepage();
// Sets the ANSI code page (936, 950, 932, 949, 1252 ...); 0 returns to the
// locale-derived value. Only an explicit setting changes the local code page.
void vl_set_ansi_codepage(int32_t code_page);
// The code page a locale name stands for (rules above); null or "" gives 1252.
int32_t vl_codepage_of_locale(const char* locale_name);
// The iconv character set of a code page ("CP936", "CP950", "CP932",
// "CP949", "CP1252", other Windows code pages as "CP<n>"); null for 0 or a
// negative number.
const char* vl_codepage_charset(int32_t code_page, char (&buffer)[16]);

// Conversions with one named code page; same results as the two above.
vl_string_data* vl_codepage_to_utf16(int32_t code_page, const char* bytes, size_t count);
vl_string_data* vl_utf16_to_codepage(int32_t code_page, const char16_t* units, size_t count);
