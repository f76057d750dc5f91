// Shared by the render benchmarks: files written to $TMPDIR for timing the
// outside tools by hand, documents opened from memory, whole pages drawn
// onto RGB bitmaps, and the photo-like JPEG the image and text pages carry.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

namespace render_bench {

constexpr int a4_width = 595, a4_height = 842;

// A stream object's text with its "Length".
inline std::string stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Writes `bytes` to $TMPDIR (or /tmp) as `name`.
inline void write_temp(const std::string& name, const std::string& bytes) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir ? dir : "/tmp") + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// A document parsed from a copy of `bytes`; doc() is null when it did not open.
struct opened_document {
  pdf_parser* parser = nullptr;
  explicit opened_document(const std::string& bytes) {
    auto* copy = static_cast<uint8_t*>(vl_alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    parser = vl_new<pdf_parser>();
    if (parser->start_parse(vl_new<vl_memory_streamreader>(copy, static_cast<int32_t>(bytes.size()), true)) !=
        0) {
      vl_delete(parser);
      parser = nullptr;
    }
  }
  ~opened_document() { vl_delete(parser); }
  opened_document(const opened_document&) = delete;
  opened_document& operator=(const opened_document&) = delete;
  pdf_document* doc() const { return parser ? parser->get_document() : nullptr; }
};

// Every object of the parsed page onto `bitmap` cleared white, through
// `context` (may be null); false when the device or status would not start.
inline bool draw_objects(pdf_page& page, vl_dib& bitmap, pdf_render_context* context) {
  bitmap.clear(0xFFFFFFFF);
  vl_render_device device;
  if (!device.attach(&bitmap, 0, 0, nullptr, false)) return false;
  pdf_render_status status;
  if (!status.init(0, context, &device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false, nullptr,
                   0))
    return false;
  vl_matrix m;
  page.get_display_matrix(m, 0, 0, bitmap.width, bitmap.height, 0);
  device.save_state();
  status.render_object_list(&page, m);
  device.restore_state(false);
  return true;
}

// The page through a context over its document, resources and page cache.
inline void render_page(pdf_page& page, vl_dib& bitmap) {
  pdf_render_context context(page.document, page.resources, page.render_cache);
  (void)draw_objects(page, bitmap, &context);
}

// Opens `bytes`, then loads, parses and draws each of the first `pages`
// pages onto `bitmap`, as a viewer or converter would; false when the file
// did not open.
inline bool draw_pages(const std::string& bytes, int pages, vl_dib& bitmap) {
  opened_document file(bytes);
  if (!file.doc()) return false;
  for (int p = 0; p < pages; ++p) {
    pdf_page page;
    page.load(file.doc(), file.doc()->get_page(p));
    page.parse_content();
    render_page(page, bitmap);
  }
  return true;
}

// The benchmark loop over draw_pages, counting the pages of one pass.
inline void time_pages(benchmark::State& state, const std::string& bytes, int pages, vl_dib& bitmap) {
  for (auto _ : state) {
    if (!draw_pages(bytes, pages, bitmap)) {
      state.SkipWithError("document did not open");
      return;
    }
  }
  state.counters["pages"] = pages;
}

// One A4 RGB bitmap for the whole program, at the first call's `dpi`.
inline vl_dib* a4_bitmap(int dpi) {
  static vl_dib* bitmap = [dpi] {
    auto* b = vl_new<vl_dib>();
    (void)b->create(a4_width * dpi / 72, a4_height * dpi / 72, VL_DIB_RGB);
    return b;
  }();
  return bitmap;
}

}  // namespace render_bench
