/*
 * Start-up runs registration to its end before the context is created, and hands back the
 * context's own result. Shutdown makes a single call, into the context.
 */
#include "engine/form/vl_engine.h"

#include "engine/base/vl_global_context.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/font/vl_font_manager.h"
#include "engine/pdf/pdf_image.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_font_ops_register.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_pattern.h"

void vl_engine_register_hooks() {
  vl_codec_register_hooks();
  vl_font_register_hooks();
  pdf_image_install_hooks();
  // After the font layer: the page module's stock colour spaces chain onto its record.
  vl_render_register_color_hooks();
  vl_render_register_content_hooks();
  vl_render_register_pattern_hooks();
  pdf_image_render_install_hooks();
  vl_render_register_font_ops();
}

bool vl_engine_startup() {
  // The hooks must be in place first, because creating the context is what builds records through
  // them.
  vl_engine_register_hooks();
  return vl_global_context_init();
}

void vl_engine_shutdown() { vl_global_context_shutdown(); }
