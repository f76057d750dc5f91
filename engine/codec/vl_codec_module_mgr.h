// The codec module records held by the global context: five one-byte
// module records (the third enables JPEG in the progressive decoder, the
// fourth JPEG 2000 and the fifth JBIG2 decoding of image XObjects), the ICC
// transform and profile cache, and the PNG module.
//
// Start-up: call vl_codec_register_hooks() before vl_global_context_init;
// the context then creates the manager and destroys it at teardown.
#pragma once

#include <cstdint>

class vl_png_module;
struct vl_icc_cache;

struct vl_codec_module_mgr {
  static constexpr int kModuleCount = 5;
  static constexpr int kJpegModule = 2;
  static constexpr int kJpxModule = 3;
  static constexpr int kJbig2Module = 4;

  uint8_t* modules[kModuleCount] = {};  // one-byte records; non-null = enabled
  vl_icc_cache* icc_cache = nullptr;
  vl_png_module* png_module = nullptr;

  vl_codec_module_mgr() = default;
  vl_codec_module_mgr(const vl_codec_module_mgr&) = delete;
  vl_codec_module_mgr& operator=(const vl_codec_module_mgr&) = delete;
  // Frees the records, releases every cached profile and transform, and
  // destroys the PNG module.
  ~vl_codec_module_mgr();
};

// Creates the manager with every record (null when memory runs out).
vl_codec_module_mgr* vl_codec_module_mgr_create();
void vl_codec_module_mgr_destroy(vl_codec_module_mgr* manager);

// Installs create/destroy of the manager into the engine hooks.
void vl_codec_register_hooks();

// The context's manager, or null.
vl_codec_module_mgr* vl_codec_modules();
