#include "engine/codec/vl_png_guard_p.h"

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_png_module.h"

namespace {

void on_error(png_structp png, png_const_charp message) {
  auto* module = static_cast<vl_png_module*>(png_get_error_ptr(png));
  if (module) module->set_error(message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Rows (at most a million pixels of 8 bytes), zlib windows and chunk
// buffers all stay far below this; a larger request can only come from a
// length a crafted chunk claims, which libpng would otherwise try to honour.
constexpr png_alloc_size_t max_allocation = 64u << 20;

png_voidp on_malloc(png_structp, png_alloc_size_t size) { return size > max_allocation ? nullptr : vl_alloc(size); }

void on_free(png_structp, png_voidp block) { vl_free(block); }

}  // namespace

png_structp vl_png_create_read(vl_png_module* module) {
  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, module, on_error, on_warning, nullptr, on_malloc, on_free);
  if (png) {
    // A chunk header may claim any length: without a cap libpng allocates
    // what it says before reading a byte of it. Image data is streamed and
    // not affected; text and profile chunks stay far below this.
    png_set_chunk_malloc_max(png, vl_png_max_chunk_bytes);
    png_set_chunk_cache_max(png, 1000);
  }
  return png;
}

png_structp vl_png_create_write(vl_png_module* module) {
  return png_create_write_struct_2(PNG_LIBPNG_VER_STRING, module, on_error, on_warning, nullptr, on_malloc,
                                   on_free);
}

void vl_png_fail(png_structp png, const char* message) {
  png_error(png, message);
}
