// The fourteen standard font programs (compact-font-format programs with the
// metrics of the standard fonts): slots 0 to 11 the standard fonts in
// canonical order (Courier, Helvetica and Times families, each regular, bold,
// bold italic, italic), 12 the symbol font, 13 the dingbats font. They are
// the installed fonts-urw-base35 files, read at run time (their licence
// does not allow linking them into a program): each folder is read once, on
// first use, and its programs stay in memory until the process ends.
#pragma once

#include <cstdint>

struct vl_builtin_font {
  const uint8_t* data;
  uint32_t size;
  const char* name;  // the program's file name
};

// The folder of fonts-urw-base35's OpenType files.
inline constexpr const char* k_builtin_font_default_folder = "/usr/share/fonts/opentype/urw-base35";

// Sets the folder read from now on; null or "" returns to the default.
// Programs already handed out stay valid.
void vl_set_builtin_font_folder(const char* folder);
const char* vl_builtin_font_folder();

int32_t vl_builtin_font_count();
// Null outside 0 to 13, and for every slot when the folder's programs
// cannot all be read (vl_builtin_font_error says why).
const vl_builtin_font* vl_builtin_font_program(int32_t slot);
// Empty once the current folder's programs are loaded; otherwise which file
// is missing or unreadable and which package provides it. Reads the folder
// if it was not read yet.
const char* vl_builtin_font_error();
// The licence of the programs, from the package's copyright file (empty
// when it is not installed).
const char* vl_builtin_font_licence();
