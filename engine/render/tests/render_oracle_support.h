// Test support for renders checked against outside renderers: one-page PDF
// files written from object texts, opened with the engine's own parser with
// the real colour, content and image hooks, drawn through a render context,
// and compared with what pdftoppm and mutool make of the same file.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "tests/support/vl_ppm.h"

namespace oracle {

// A stream object's text with its "Length".
inline std::string stream(const std::string& dict_entries, const std::string& data) {
  return "<<" + dict_entries + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
         "\nendstream";
}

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
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline bool have_tool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A temporary folder removed with everything in it.
struct temp_dir {
  temp_dir() {
    char pattern[] = "/tmp/vl_render_oracle_XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~temp_dir() {
    if (!path.empty()) (void)!std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

struct image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// What the available outside renderers make of page 1 at `dpi`.
inline std::vector<image> outside_renders(const temp_dir& dir, const std::string& pdf_path, int dpi) {
  std::vector<image> out;
  const std::string r = std::to_string(dpi);
  if (have_tool("pdftoppm") &&
      std::system(("pdftoppm -r " + r + " -f 1 -l 1 -singlefile '" + pdf_path + "' '" + dir.file("p") + "'")
                      .c_str()) == 0) {
    image i;
    if (vl_read_ppm(dir.file("p.ppm"), i.width, i.height, i.rgb)) out.push_back(std::move(i));
  }
  if (have_tool("mutool") && std::system(("mutool draw -q -r " + r + " -o '" + dir.file("m.ppm") + "' '" +
                                          pdf_path + "' 1 2>/dev/null")
                                             .c_str()) == 0) {
    image i;
    if (vl_read_ppm(dir.file("m.ppm"), i.width, i.height, i.rgb)) out.push_back(std::move(i));
  }
  return out;
}

// Per-channel mean absolute difference and the share of pixels whose worst
// channel is within `tolerance`.
struct agreement {
  double mean = 1e9;
  double near_share = 0;
};

inline agreement compare(const image& ours, const image& theirs, int tolerance) {
  agreement a;
  if (ours.width != theirs.width || ours.height != theirs.height) return a;
  long long total = 0, near = 0;
  const size_t pixels = static_cast<size_t>(ours.width) * ours.height;
  for (size_t p = 0; p < pixels; ++p) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(static_cast<int>(ours.rgb[p * 3 + c]) - theirs.rgb[p * 3 + c]);
      total += d;
      worst = std::max(worst, d);
    }
    if (worst <= tolerance) ++near;
  }
  a.mean = static_cast<double>(total) / static_cast<double>(pixels * 3);
  a.near_share = static_cast<double>(near) / static_cast<double>(pixels);
  return a;
}

// Share of pixels within tolerance of at least one of the others.
inline double near_any(const image& ours, const std::vector<image>& others, int tolerance) {
  const size_t pixels = static_cast<size_t>(ours.width) * ours.height;
  long long near = 0;
  for (size_t p = 0; p < pixels; ++p) {
    for (const image& o : others) {
      if (o.width != ours.width || o.height != ours.height) continue;
      int worst = 0;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(static_cast<int>(ours.rgb[p * 3 + c]) - o.rgb[p * 3 + c]));
      if (worst <= tolerance) {
        ++near;
        break;
      }
    }
  }
  return pixels ? static_cast<double>(near) / static_cast<double>(pixels) : 0;
}

// A bitmap's pixels as R, G, B bytes.
inline image to_image(const vl_dib& dib) {
  image i;
  i.width = dib.width;
  i.height = dib.height;
  i.rgb.resize(static_cast<size_t>(i.width) * i.height * 3);
  for (int y = 0; y < i.height; ++y)
    for (int x = 0; x < i.width; ++x) {
      const uint32_t px = dib.get_pixel(x, y);
      uint8_t* out = &i.rgb[(static_cast<size_t>(y) * i.width + x) * 3];
      out[0] = static_cast<uint8_t>(px >> 16);
      out[1] = static_cast<uint8_t>(px >> 8);
      out[2] = static_cast<uint8_t>(px);
    }
  return i;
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
