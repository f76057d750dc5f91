// The engine's process-wide context: created once by vl_global_context_init
// before any other engine call, torn down at exit. Holds the memory manager
// and the records of the higher engine layers, which those layers create and
// release through vl_engine_hooks (engine/base links nothing of ours).
#pragma once

#include <cstdint>

#include "engine/base/vl_lock.h"
#include "engine/base/vl_memory.h"

struct vl_codec_module_mgr;
struct vl_font_cache;
struct vl_font_globals;
struct pdf_module_mgr;
struct vl_global_context;

// Create/destroy hooks of the layers above engine/base. Every pointer may be
// null (the layer is not linked or not started); the context then leaves the
// member null and teardown skips it. Filled by each layer's start function
// before vl_global_context_init.
struct vl_engine_hooks {
  // engine/codec: the codec module records, ICC cache and PNG module.
  vl_codec_module_mgr* (*create_codec_modules)() = nullptr;
  void (*destroy_codec_modules)(vl_codec_module_mgr*) = nullptr;
  // engine/font: font globals (mapper, system-font source) and the lazily made font cache.
  vl_font_globals* (*create_font_globals)() = nullptr;
  void (*release_font_globals)(vl_font_globals*) = nullptr;  // content only; context frees the block
  void (*destroy_font_cache)(vl_font_cache*) = nullptr;
  // engine/render and engine/font: page-module contents and the default render data.
  void (*fill_page_module)(pdf_module_mgr*) = nullptr;
  void (*release_page_module)(pdf_module_mgr*) = nullptr;
  void (*create_render_data)(pdf_module_mgr*) = nullptr;
  void (*destroy_render_data)(pdf_module_mgr*) = nullptr;
};

// The hook table the context uses; layers write their entries into it.
vl_engine_hooks& vl_get_engine_hooks();

struct vl_global_context {
  vl_critical_section lock;  // taken by the font layer around the font globals only
  int32_t user_count = 1;
  vli_memory_mgr* memory_mgr = nullptr;
  void* (*alloc_ex_callback)(void*, size_t, int32_t, int32_t) = nullptr;
  void* (*alloc_callback)(void*, size_t) = nullptr;
  void (*free_callback)(void*, void*) = nullptr;
  vl_codec_module_mgr* codec_modules = nullptr;
  vl_font_cache* font_cache = nullptr;  // null until first use
  void* font_provider = nullptr;        // always null: the engine creates none
  vl_font_globals* font_globals = nullptr;
  pdf_module_mgr* pdf_modules = nullptr;
};

// The one global pointer: null before init and after shutdown.
extern vl_global_context* g_vl_context;

// Creates and publishes the context with the default memory manager.
// Returns false (and publishes nothing) when the context cannot be created.
bool vl_global_context_init();

// As vl_global_context_init, but with a caller-made manager (tests count or
// limit allocations with it). The context takes ownership and destroys it
// with flags 1 at teardown; on failure the manager is destroyed too.
bool vl_global_context_init_with(vli_memory_mgr* manager);

// Releases every member of the context in the fixed order; the caller then
// frees the block (vl_global_context_shutdown does both).
void vl_global_context_teardown(vl_global_context* context);

// Application shutdown: decrements user_count and, below 1, tears the context
// down, frees it and clears the global pointer.
void vl_global_context_shutdown();
