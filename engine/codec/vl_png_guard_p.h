// libpng glue shared by the PNG decoder, encoder and push contexts: engine
// memory for libpng, and errors routed into the module's error text.
//
// libpng reports errors by longjmp. Every libpng call that can fail runs in a
// plain function that sets the recovery point itself and holds no object with
// a destructor between setjmp and the calls, so a jump skips no destructor.
#pragma once

#include <png.h>

class vl_png_module;

// Largest ancillary chunk (text, profile) a reader accepts.
inline constexpr png_alloc_size_t vl_png_max_chunk_bytes = 8u << 20;

// A read or write structure whose errors go to module's error text and whose
// memory comes from the engine allocator; null when memory runs out.
png_structp vl_png_create_read(vl_png_module* module);
png_structp vl_png_create_write(vl_png_module* module);

// Raises a libpng error with our own message (does not return).
[[noreturn]] void vl_png_fail(png_structp png, const char* message);
