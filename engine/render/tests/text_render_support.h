// Text render tests: an engine with the real font layer, pages built as PDF
// bytes, rendering onto RGB bitmaps, and the comparison with outside
// renderers (pdftoppm, mutool) written to the same files.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/font/vl_font_manager.h"
#include "engine/graphics/vl_agg_driver.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/tests/parser_test_support.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_font_ops_register.h"
#include "engine/render/pdf_image_render.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_pattern.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "tests/support/vl_ppm.h"

namespace textrender {

struct stream_obj {
  std::string dict;  // keys besides /Length
  std::string data;
};

// One page of w x h points; `objects` are numbered from 5, then `streams`.
inline std::string build_pdf(int w, int h, const std::string& resources, const std::string& content,
                             const std::vector<std::string>& objects = {},
                             const std::vector<stream_obj>& streams = {}) {
  pdftest::builder b("1.4");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                  "] /Contents 4 0 R /Resources << " + resources + " >> >>");
  b.stream_object(4, "", content);
  int num = 5;
  for (const std::string& o : objects) b.object(num++, o);
  for (const stream_obj& s : streams) b.stream_object(num++, s.dict, s.data);
  b.xref_table("/Root 1 0 R");
  return b.file();
}

// A driver over a bitmap that reports another device class (2: printer).
class class_driver final : public vli_device_driver {
 public:
  class_driver(vl_dib* target, int32_t device_class, int32_t caps_removed = 0)
      : inner_(target, nullptr, false), class_(device_class), caps_removed_(caps_removed) {}
  int32_t get_device_caps(int32_t id) const override {
    if (id == VL_CAPS_DEVICE_CLASS) return class_;
    const int32_t caps = inner_.get_device_caps(id);
    return id == VL_CAPS_RENDER_CAPS ? caps & ~caps_removed_ : caps;
  }
  void save_state() override { inner_.save_state(); }
  void restore_state(bool keep) override { inner_.restore_state(keep); }
  bool set_clip_path_fill(const vl_path_data* p, const vl_matrix* m, int32_t mode) override {
    return inner_.set_clip_path_fill(p, m, mode);
  }
  bool draw_path(const vl_path_data* p, const vl_matrix* m, const pdf_graphic_state_data* g, uint32_t fill,
                 uint32_t stroke, int32_t mode, int32_t alpha_flag, const vl_icc_transform* t,
                 int32_t blend) override {
    ++paths;
    return inner_.draw_path(p, m, g, fill, stroke, mode, alpha_flag, t, blend);
  }
  bool get_clip_box(vl_rect& out) override { return inner_.get_clip_box(out); }
  bool get_dibits(vl_dib* b, int32_t l, int32_t t, const vl_icc_transform* x) override {
    return inner_.get_dibits(b, l, t, x);
  }
  bool set_dibits(const vl_dib_source* b, uint32_t c, const vl_rect& r, int32_t l, int32_t t, int32_t blend,
                  int32_t f, const vl_icc_transform* x) override {
    ++bitmaps;
    return inner_.set_dibits(b, c, r, l, t, blend, f, x);
  }
  bool stretch_dibits(const vl_dib_source* b, uint32_t c, int32_t l, int32_t t, int32_t w, int32_t h,
                      const vl_rect* clip, int32_t flags, int32_t f, const vl_icc_transform* x,
                      int32_t blend) override {
    return inner_.stretch_dibits(b, c, l, t, w, h, clip, flags, f, x, blend);
  }
  bool start_dibits(const vl_dib_source* b, int32_t ba, uint32_t c, const vl_matrix* m, int32_t flags,
                    void*& handle, int32_t f, const vl_icc_transform* x, int32_t blend) override {
    ++images;
    return inner_.start_dibits(b, ba, c, m, flags, handle, f, x, blend);
  }
  bool continue_dibits(void* handle, vli_pause* pause) override {
    return inner_.continue_dibits(handle, pause);
  }
  void cancel_dibits(void* handle) override { inner_.cancel_dibits(handle); }

  int paths = 0;
  int bitmaps = 0;
  int images = 0;

 private:
  vl_agg_driver inner_;
  int32_t class_;
  int32_t caps_removed_;
};

// The engine with the font layer, codecs, content, colour and image hooks.
class text_render_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_codec_register_hooks();
    vl_font_register_hooks();
    vl_engine_test::SetUp();
    vl_render_register_content_hooks();
    pdf_color_register_ops();
    vl_render_register_color_hooks();
    vl_render_register_font_ops();
    vl_render_register_pattern_hooks();
    pdf_image_install_hooks();
    pdf_image_render_install_hooks();
  }
  void TearDown() override {
    page.reset();
    file = pdftest::opened();
    vl_engine_test::TearDown();
  }

  pdf_page& open(const std::string& bytes) {
    page.reset();
    file = pdftest::open_bytes(bytes);
    EXPECT_NE(file.doc(), nullptr);
    page = std::make_unique<pdf_page>();
    page->load(file.doc(), file.doc()->get_page(0), true);
    page->parse_content();
    return *page;
  }

  struct target {
    vl_dib bitmap;
    vl_render_device device;
    class_driver* driver = nullptr;  // owned by the device when set
  };
  // A w x h RGB target cleared white; device class 0 keeps the AGG driver.
  std::unique_ptr<target> make_target(int w, int h, int32_t device_class = 0, int32_t caps_removed = 0) {
    auto t = std::make_unique<target>();
    EXPECT_TRUE(t->bitmap.create(w, h, VL_DIB_RGB));
    t->bitmap.clear(0xFFFFFFFF);
    if (device_class) {
      t->driver = vl_new<class_driver>(&t->bitmap, device_class, caps_removed);
      t->device.set_device_driver(t->driver);
    } else {
      EXPECT_TRUE(t->device.attach(&t->bitmap, 0, 0, nullptr, false));
    }
    return t;
  }
  // Renders every object of the page; the status is left for inspection.
  void render(target& t, pdf_render_status& status, const pdf_render_options* options = nullptr) {
    pdf_render_context context(file.doc(), page->resources, page->render_cache);
    ASSERT_TRUE(status.init(0, &context, &t.device, nullptr, nullptr, nullptr, nullptr, options, 0, false,
                            false, nullptr, 0));
    vl_matrix m;
    page->get_display_matrix(m, 0, 0, t.bitmap.width, t.bitmap.height, 0);
    t.device.save_state();
    status.render_object_list(page.get(), m);
    t.device.restore_state(false);
  }
  std::unique_ptr<target> render_page(const std::string& bytes, int w, int h, int32_t device_class = 0,
                                      int32_t caps_removed = 0) {
    open(bytes);
    auto t = make_target(w, h, device_class, caps_removed);
    pdf_render_status status;
    render(*t, status);
    return t;
  }

  pdftest::opened file;
  std::unique_ptr<pdf_page> page;
};

inline uint32_t rgb_at(const vl_dib& b, int x, int y) { return b.get_pixel(x, y) & 0xFFFFFF; }

// Pixels darker than white by more than `threshold` in some channel.
inline int ink_in(const vl_dib& b, int left, int top, int right, int bottom, int threshold = 64) {
  int count = 0;
  for (int y = std::max(0, top); y < std::min(b.height, bottom); ++y)
    for (int x = std::max(0, left); x < std::min(b.width, right); ++x) {
      const uint32_t p = b.get_pixel(x, y);
      if (255 - static_cast<int>(p >> 16 & 0xFF) > threshold ||
          255 - static_cast<int>(p >> 8 & 0xFF) > threshold || 255 - static_cast<int>(p & 0xFF) > threshold)
        ++count;
    }
  return count;
}

inline bool have_tool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Renders `pdf` with pdftoppm and mutool (those installed) at `dpi` and
// compares with `ours`: mean absolute difference per channel at most 3
// against each, and at least 98% of pixels within +-16 of one of them.
inline void expect_agrees_with_oracles(const std::string& pdf, const vl_dib& ours, int dpi) {
  char pattern[] = "/tmp/vl_text_oracle_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/page.pdf", std::ios::binary) << pdf;
  std::vector<std::vector<uint8_t>> theirs;
  const std::string r = std::to_string(dpi);
  if (have_tool("pdftoppm") &&
      std::system(("pdftoppm -r " + r + " " + dir + "/page.pdf " + dir + "/p 2>/dev/null").c_str()) == 0) {
    int w = 0, h = 0;
    theirs.emplace_back();
    ASSERT_TRUE(vl_read_ppm(dir + "/p-1.ppm", w, h, theirs.back()));
    ASSERT_EQ(w, ours.width);
    ASSERT_EQ(h, ours.height);
  }
  if (have_tool("mutool") &&
      std::system(
          ("mutool draw -q -r " + r + " -o " + dir + "/m.ppm " + dir + "/page.pdf 2>/dev/null").c_str()) ==
          0) {
    int w = 0, h = 0;
    theirs.emplace_back();
    ASSERT_TRUE(vl_read_ppm(dir + "/m.ppm", w, h, theirs.back()));
    ASSERT_EQ(w, ours.width);
    ASSERT_EQ(h, ours.height);
  }
  if (const char* keep = std::getenv("VL_KEEP_ORACLE")) {
    std::ofstream out(std::string(keep) + "/ours-" + r + ".ppm", std::ios::binary);
    out << "P6\n" << ours.width << " " << ours.height << "\n255\n";
    for (int y = 0; y < ours.height; ++y)
      for (int x = 0; x < ours.width; ++x) {
        const uint32_t p = ours.get_pixel(x, y);
        out << static_cast<char>(p >> 16 & 0xFF) << static_cast<char>(p >> 8 & 0xFF)
            << static_cast<char>(p & 0xFF);
      }
    (void)std::system(
        ("cp " + dir + "/*.ppm " + keep + "/ 2>/dev/null; cp " + dir + "/page.pdf " + keep).c_str());
  }
  (void)std::system(("rm -rf " + dir).c_str());
  if (theirs.empty()) GTEST_SKIP() << "neither pdftoppm nor mutool installed";
  const int size = ours.width * ours.height;
  for (size_t k = 0; k < theirs.size(); ++k) {
    long total = 0;
    for (int y = 0; y < ours.height; ++y)
      for (int x = 0; x < ours.width; ++x) {
        const uint32_t p = ours.get_pixel(x, y);
        const uint8_t* q = &theirs[k][(static_cast<size_t>(y) * ours.width + x) * 3];
        total += std::abs(static_cast<int>(p >> 16 & 0xFF) - q[0]) +
                 std::abs(static_cast<int>(p >> 8 & 0xFF) - q[1]) +
                 std::abs(static_cast<int>(p & 0xFF) - q[2]);
      }
    EXPECT_LE(static_cast<double>(total) / (size * 3.0), 3.0) << "oracle " << k;
  }
  int near = 0;
  for (int y = 0; y < ours.height; ++y)
    for (int x = 0; x < ours.width; ++x) {
      const uint32_t p = ours.get_pixel(x, y);
      for (const std::vector<uint8_t>& other : theirs) {
        const uint8_t* q = &other[(static_cast<size_t>(y) * ours.width + x) * 3];
        const int worst = std::max({std::abs(static_cast<int>(p >> 16 & 0xFF) - q[0]),
                                    std::abs(static_cast<int>(p >> 8 & 0xFF) - q[1]),
                                    std::abs(static_cast<int>(p & 0xFF) - q[2])});
        if (worst <= 16) {
          ++near;
          break;
        }
      }
    }
  EXPECT_GE(static_cast<double>(near) / size, 0.98);
}

}  // namespace textrender
