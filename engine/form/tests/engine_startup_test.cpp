// The whole-engine start: each layer's records must exist after start-up,
// since a hook nobody registers fails silently (a null cache or record).
#include "engine/form/vl_engine.h"

#include <gtest/gtest.h>

#include "engine/base/vl_global_context.h"
#include "engine/base/pdf_module_mgr.h"
#include "engine/font/pdf_cmap.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pattern_seam.h"

TEST(EngineStartup, EveryLayerIsWiredAndTeardownIsClean) {
  ASSERT_TRUE(vl_engine_startup());
  ASSERT_NE(g_vl_context, nullptr);
  EXPECT_NE(g_vl_context->codec_modules, nullptr);
  EXPECT_NE(g_vl_context->font_globals, nullptr);
  ASSERT_NE(g_vl_context->pdf_modules, nullptr);
  EXPECT_NE(g_vl_context->pdf_modules->page_module, nullptr);
  EXPECT_NE(pdf_get_doc_hooks().image_create, nullptr);
  // Fonts and colour spaces share the page module: both must be there.
  EXPECT_NE(g_vl_context->pdf_modules->page_module->font_globals, nullptr);
  EXPECT_NE(g_vl_context->pdf_modules->page_module->stock_rgb, nullptr);
  EXPECT_NE(pdf_get_doc_hooks().colorspace_get_stock, nullptr);
  // Text on parsed pages is measured through the real font classes.
  EXPECT_NE(pdf_get_font_ops().get_char_width, nullptr);
  EXPECT_NE(pdf_get_font_ops().load_font, nullptr);
  // Patterns, the per-document render data and the per-page image cache.
  EXPECT_NE(pdf_get_doc_hooks().tiling_pattern_create, nullptr);
  EXPECT_NE(pdf_get_pattern_ops().get_pattern, nullptr);
  EXPECT_NE(pdf_get_doc_hooks().render_data_create, nullptr);
  EXPECT_NE(pdf_get_doc_hooks().render_cache_create, nullptr);
  vl_engine_shutdown();
  EXPECT_EQ(g_vl_context, nullptr);
}
