#include "engine/codec/vl_codec_module_mgr.h"

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_icc.h"
#include "engine/codec/vl_png_module.h"
#include "engine/graphics/vl_color_transform.h"

vl_codec_module_mgr::~vl_codec_module_mgr() {
  for (uint8_t*& record : modules) {
    vl_free(record);
    record = nullptr;
  }
  vl_icc_cache_destroy(icc_cache);
  icc_cache = nullptr;
  if (png_module) vl_png_module_destroy(png_module);
  png_module = nullptr;
}

vl_codec_module_mgr* vl_codec_module_mgr_create() {
  auto* manager = vl_new<vl_codec_module_mgr>();
  if (!manager) return nullptr;
  bool ok = true;
  for (uint8_t*& record : manager->modules) {
    record = static_cast<uint8_t*>(vl_alloc(1));
    if (!record) ok = false;
    else *record = 0;
  }
  manager->icc_cache = vl_icc_cache_create();
  manager->png_module = vl_png_module_create();
  if (!ok || !manager->icc_cache || !manager->png_module) {
    vl_delete(manager);
    return nullptr;
  }
  return manager;
}

void vl_codec_module_mgr_destroy(vl_codec_module_mgr* manager) { vl_delete(manager); }

void vl_codec_register_hooks() {
  vl_engine_hooks& hooks = vl_get_engine_hooks();
  hooks.create_codec_modules = vl_codec_module_mgr_create;
  hooks.destroy_codec_modules = vl_codec_module_mgr_destroy;
  // The bitmap layer converts through ICC transforms without including this layer.
  vl_color_transform_hooks& color = vl_get_color_transform_hooks();
  color.translate = vl_icc_translate_pixels;
  color.module_present = [] { return vl_codec_modules() != nullptr; };
}

vl_codec_module_mgr* vl_codec_modules() { return g_vl_context ? g_vl_context->codec_modules : nullptr; }
