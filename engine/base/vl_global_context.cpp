#include "engine/base/vl_global_context.h"

#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/base/pdf_module_mgr.h"

vl_global_context* g_vl_context = nullptr;

vl_engine_hooks& vl_get_engine_hooks() {
  static vl_engine_hooks hooks;
  return hooks;
}

// ---- default manager ----------------------------------------------------

void vl_default_memory_mgr::destroy(uint32_t flags) {
  this->~vl_default_memory_mgr();
  if (flags & 1) std::free(this);
}
void* vl_default_memory_mgr::alloc(size_t size) { return std::malloc(size); }
void* vl_default_memory_mgr::alloc_ex(size_t size, int32_t, int32_t) { return std::malloc(size); }
void* vl_default_memory_mgr::realloc(void* block, size_t size) { return std::realloc(block, size); }
void* vl_default_memory_mgr::realloc_ex(void* block, size_t size, int32_t, int32_t) {
  return std::realloc(block, size);
}
void vl_default_memory_mgr::free(void* block) { std::free(block); }

// ---- entry points ---------------------------------------------------------

void* vl_alloc(size_t size) { return g_vl_context->memory_mgr->alloc(size); }
void* vl_realloc(void* block, size_t size) { return g_vl_context->memory_mgr->realloc(block, size); }
void vl_free(void* block) { g_vl_context->memory_mgr->free(block); }

void* vl_alloc_array(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return vl_alloc(count * size);
}

void* vl_context_alloc(void*, size_t size) { return g_vl_context->memory_mgr->alloc(size); }
void* vl_context_alloc_ex(void*, size_t size, int32_t a, int32_t b) {
  return g_vl_context->memory_mgr->alloc_ex(size, a, b);
}
void* vl_zlib_alloc(void*, unsigned items, unsigned size) {
  return vl_alloc_array(items, size);
}
void vl_zlib_free(void*, void* block) { g_vl_context->memory_mgr->free(block); }

void* vl_malloc(size_t size) { return g_vl_context->memory_mgr->alloc(size); }
char* vl_strdup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(vl_malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}
void vl_mem_free(void* block) { g_vl_context->memory_mgr->free(block); }

namespace {

// libxml2 may free a block during its own clean-up after the context is
// gone; route those to nowhere rather than through a dangling manager.
bool manager_alive() { return g_vl_context && g_vl_context->memory_mgr; }
void xml_free_hook(void* block) {
  if (manager_alive()) vl_mem_free(block);
}
void* xml_malloc_hook(size_t size) { return manager_alive() ? vl_malloc(size) : nullptr; }
void* xml_realloc_hook(void* block, size_t size) {
  return manager_alive() ? vl_realloc(block, size) : nullptr;
}
char* xml_strdup_hook(const char* text) { return manager_alive() ? vl_strdup(text) : nullptr; }

}  // namespace

// ---- creation and teardown ------------------------------------------------

bool vl_global_context_init_with(vli_memory_mgr* manager) {
  if (!manager) return false;
  void* block = std::malloc(sizeof(vl_global_context));
  if (!block) {
    manager->destroy(1);
    return false;
  }
  auto* context = ::new (block) vl_global_context();
  context->memory_mgr = manager;
  context->user_count = 1;
  context->alloc_ex_callback = vl_context_alloc_ex;
  context->alloc_callback = vl_context_alloc;
  context->free_callback = vl_zlib_free;
  xmlMemSetup(xml_free_hook, xml_malloc_hook, xml_realloc_hook, xml_strdup_hook);
  xmlGcMemSetup(xml_free_hook, xml_malloc_hook, xml_malloc_hook, xml_realloc_hook, xml_strdup_hook);

  // From here on every allocation goes through the manager.
  g_vl_context = context;

  // A layer whose hook cannot make its record, or a missing module record,
  // means the engine cannot start: undo what was made and report it.
  const vl_engine_hooks& hooks = vl_get_engine_hooks();
  bool complete = true;
  if (hooks.create_codec_modules) {
    context->codec_modules = hooks.create_codec_modules();
    complete = context->codec_modules != nullptr;
  }
  if (complete && hooks.create_font_globals) {
    context->font_globals = hooks.create_font_globals();
    complete = context->font_globals != nullptr;
  }
  if (complete) {
    context->pdf_modules = pdf_module_mgr_init();
    complete = context->pdf_modules != nullptr;
  }
  if (complete) {
    if (hooks.fill_page_module) hooks.fill_page_module(context->pdf_modules);
    if (hooks.create_render_data) hooks.create_render_data(context->pdf_modules);
    // libxml2 sets up its process-wide state lazily and without a lock on a
    // thread's first use, and takes the first thread to use it for the main
    // one: two threads parsing first at once lose a block. Set it up here,
    // on the starting thread, before any other thread can parse.
    xmlInitParser();
    return true;
  }
  vl_global_context_teardown(context);  // also destroys the manager
  g_vl_context = nullptr;
  context->~vl_global_context();
  std::free(context);
  return false;
}

bool vl_global_context_init() {
  void* block = std::malloc(sizeof(vl_default_memory_mgr));
  if (!block) return false;
  return vl_global_context_init_with(::new (block) vl_default_memory_mgr());
}

void vl_global_context_teardown(vl_global_context* context) {
  if (!context) return;
  const vl_engine_hooks& hooks = vl_get_engine_hooks();
  if (context->pdf_modules) {
    if (hooks.release_page_module) hooks.release_page_module(context->pdf_modules);
    if (hooks.destroy_render_data) hooks.destroy_render_data(context->pdf_modules);
    pdf_module_mgr_release(context->pdf_modules);
    context->pdf_modules = nullptr;
  }
  if (context->font_cache) {
    if (hooks.destroy_font_cache) hooks.destroy_font_cache(context->font_cache);
    context->font_cache = nullptr;
  }
  if (context->font_globals) {
    if (hooks.release_font_globals) hooks.release_font_globals(context->font_globals);
    context->memory_mgr->free(context->font_globals);
    context->font_globals = nullptr;
  }
  if (context->codec_modules) {
    if (hooks.destroy_codec_modules) hooks.destroy_codec_modules(context->codec_modules);
    context->codec_modules = nullptr;
  }
  // libxml2 keeps global blocks from engine memory; release them once, here,
  // never per document (other threads may be parsing then).
  xmlCleanupParser();
  if (context->memory_mgr) {
    vli_memory_mgr* manager = context->memory_mgr;
    // Blocks freed while the manager goes away must not reach it again.
    context->memory_mgr = nullptr;
    manager->destroy(1);
  }
}

void vl_global_context_shutdown() {
  vl_global_context* context = g_vl_context;
  if (!context) return;
  if (--context->user_count >= 1) return;
  vl_global_context_teardown(context);
  g_vl_context = nullptr;
  context->~vl_global_context();
  std::free(context);
}
