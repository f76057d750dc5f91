// Test support for renders checked against outside renderers: one-page PDF
// files written from object texts, opened with the engine's own parser with
// the real colour, content and image hooks, drawn through a render context,
// and compared with what pdftoppm and mutool make of the same file.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/font/vl_font_manager.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_font_ops_register.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_render_context.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_oracle_tool.h"

namespace oracle {

using vl_oracle::agreement;
using vl_oracle::compare;
inline bool have_tool(const char* tool) { return vl_test::oracle_present(tool); }
using vl_oracle::image;
using vl_oracle::near_any;
using vl_oracle::outside_renders;
using vl_oracle::stream;
using vl_oracle::temp_dir;
using vl_oracle::to_image;

// A one-page file: 1 catalog, 2 pages, 3 the page, 4 its content, then
// `extra` as objects 5, 6, ... (refer to them as "5 0 R" and so on).
inline std::string one_page_pdf(int width, int height, const std::string& content,
                                const std::string& resources, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + std::to_string(width) +
                                          " " + std::to_string(height) + "]/Contents 4 0 R/Resources<<" +
                                          resources + ">>>>",
                                      stream("", content)};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return vl_oracle::classic_pdf(objects, "%PDF-1.7\n");
}

// The engine with the real hooks of every layer below the form layer.
class engine_test : public ::testing::Test {
 protected:
  void SetUp() override {
    vl_codec_register_hooks();
    vl_font_register_hooks();
    pdf_image_install_hooks();
    pdf_image_render_install_hooks();
    vl_render_register_color_hooks();
    vl_render_register_content_hooks();
    vl_render_register_font_ops();
    ASSERT_TRUE(vl_global_context_init());
  }
  void TearDown() override {
    close();
    vl_global_context_shutdown();
  }

  // Opens a file with the engine's parser and loads (not parses) page 1.
  pdf_page* open(const std::string& path) {
    close();
    vl_file_streamreader* reader = vl_file_streamreader_create(path.c_str());
    if (!reader) return nullptr;
    parser = vl_new<pdf_parser>();
    if (parser->start_parse(reader) != 0) return nullptr;
    doc = parser->get_document();
    page = vl_new<pdf_page>();
    page->load(doc, doc->get_page(0));
    return page;
  }
  void close() {
    if (page) page->release_objects();
    vl_delete(page);
    page = nullptr;
    vl_delete(parser);
    parser = nullptr;
    doc = nullptr;
  }

  // The parsed page drawn at dpi onto a white RGB bitmap through a context.
  image render_page(int dpi) {
    page->parse_content();
    const int w = static_cast<int>(page->width * dpi / 72 + 0.5f);
    const int h = static_cast<int>(page->height * dpi / 72 + 0.5f);
    vl_dib bitmap;
    if (!bitmap.create(w, h, VL_DIB_RGB)) return {};
    vl_matrix m;
    page->get_display_matrix(m, 0, 0, w, h, 0);
    pdf_render_context context(page);
    if (!context.append_layer(page, &m) || !context.render_to_bitmap(&bitmap, nullptr, nullptr, nullptr))
      return {};
    return to_image(bitmap);
  }

  pdf_parser* parser = nullptr;
  pdf_document* doc = nullptr;
  pdf_page* page = nullptr;
};

}  // namespace oracle
