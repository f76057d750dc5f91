// The fourteen font programs compiled into the engine (compact-font-format
// programs with the metrics of the standard fonts): slots 0 to 11 the
// standard fonts in canonical order (Courier, Helvetica and Times families,
// each regular, bold, bold italic, italic), 12 the symbol font, 13 the
// dingbats font. The data are generated at build time from the installed
// fonts-urw-base35 package; their licence text is kept with them.
#pragma once

#include <cstdint>

struct vl_builtin_font {
  const uint8_t* data;
  uint32_t size;
  const char* name;  // the program's file name
};

int32_t vl_builtin_font_count();
// Null outside 0 to 13.
const vl_builtin_font* vl_builtin_font_program(int32_t slot);
// The licence of the embedded programs.
const char* vl_builtin_font_licence();
