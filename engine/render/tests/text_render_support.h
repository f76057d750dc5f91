// Text render tests: an engine with the real font layer, pages built as PDF
// bytes, rendering onto RGB bitmaps, and the comparison with outside
// renderers (pdftoppm, mutool) written to the same files.
#pragma once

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
#include "engine/render/tests/parsed_page_support.h"
#include "tests/support/vl_forwarding_driver.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_oracle_tool.h"

namespace textrender {

using pagetest::build_pdf;
using pagetest::stream_obj;

// A driver over a bitmap that reports another device class (2: printer).
class class_driver final : public vl_forwarding_driver {
 public:
  // Bits set in caps_removed are hidden from the render capabilities, which lets a test steer the
  // renderer onto the path for a device without them.
  class_driver(vl_dib* target, int32_t device_class, int32_t caps_removed = 0)
      : vl_forwarding_driver(target), class_(device_class), caps_removed_(caps_removed) {}
  // The device class is answered here and other queries go to the inner driver. Removed bits are
  // masked out: capabilities 7 with 2 removed report 5.
  int32_t get_device_caps(int32_t id) const override {
    if (id == VL_CAPS_DEVICE_CLASS) return class_;
    const int32_t caps = inner_.get_device_caps(id);
    return id == VL_CAPS_RENDER_CAPS ? caps & ~caps_removed_ : caps;
  }
  bool draw_path(const vl_path_data* p, const vl_matrix* m, const pdf_graphic_state_data* g, uint32_t fill,
                 uint32_t stroke, int32_t mode, int32_t alpha_flag, const vl_icc_transform* t,
                 int32_t blend) override {
    // Counted before forwarding, so a call that the inner driver turns down counts too.
    ++paths;
    return vl_forwarding_driver::draw_path(p, m, g, fill, stroke, mode, alpha_flag, t, blend);
  }
  bool set_dibits(const vl_dib_source* b, uint32_t c, const vl_rect& r, int32_t l, int32_t t, int32_t blend,
                  int32_t f, const vl_icc_transform* x) override {
    ++bitmaps;
    return vl_forwarding_driver::set_dibits(b, c, r, l, t, blend, f, x);
  }
  bool start_dibits(const vl_dib_source* b, int32_t ba, uint32_t c, const vl_matrix* m, int32_t flags,
                    void*& handle, int32_t f, const vl_icc_transform* x, int32_t blend) override {
    ++images;
    return vl_forwarding_driver::start_dibits(b, ba, c, m, flags, handle, f, x, blend);
  }
  // Continuing an image is not counted again, so images holds the number of starts, however many
  // steps each one takes.
  bool continue_dibits(void* handle, vli_pause* pause) override {
    return inner_.continue_dibits(handle, pause);
  }
  void cancel_dibits(void* handle) override { inner_.cancel_dibits(handle); }

  // The counts only grow; a test that draws twice through one driver must compare differences.
  int paths = 0;
  int bitmaps = 0;
  int images = 0;

 private:
  int32_t class_;
  int32_t caps_removed_;
};

// The engine with the font layer, codecs, content, colour and image hooks.
class text_render_test : public vl_engine_test, public parsed_page {
 protected:
  // Codec and font hooks are registered ahead of the base set-up and are in place while it runs;
  // the others follow it. Put a new hook on the side that matches its needs.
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
    // The page is closed while the engine is still up, since its objects were made with that
    // engine.
    close();
    vl_engine_test::TearDown();
  }

  // Members are destroyed in reverse order, so the device, and the driver it owns, go before the
  // bitmap they draw on. Keep the bitmap first.
  struct target {
    vl_dib bitmap;
    vl_render_device device;
    class_driver* driver = nullptr;  // owned by the device when set
  };
  // A w x h RGB target cleared white; device class 0 keeps the AGG driver.
  std::unique_ptr<target> make_target(int w, int h, int32_t device_class = 0, int32_t caps_removed = 0) {
    // Held on the heap because the device keeps a pointer to the bitmap; moving the unique_ptr
    // leaves both addresses unchanged.
    auto t = std::make_unique<target>();
    EXPECT_TRUE(t->bitmap.create(w, h, VL_DIB_RGB));
    // White is the reference for ink_in(), which counts how far pixels are darker than it.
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
    // A failed assertion returns from render() only; the caller goes on with a blank bitmap.
    ASSERT_TRUE(status.init(0, &context, &t.device, nullptr, nullptr, nullptr, nullptr, options, 0, false,
                            false, nullptr, 0));
    vl_matrix m;
    // Fits the page to the whole bitmap without rotation: a 200 x 300 point page on 200 x 300
    // pixels is drawn at one pixel per point.
    page->get_display_matrix(m, 0, 0, t.bitmap.width, t.bitmap.height, 0);
    t.device.save_state();
    status.render_object_list(page.get(), m);
    t.device.restore_state(false);
  }
  // The page stays open after the return for further checks. The status is local here, so a test
  // that wants to inspect it calls render() itself.
  std::unique_ptr<target> render_page(const std::string& bytes, int w, int h, int32_t device_class = 0,
                                      int32_t caps_removed = 0) {
    open(bytes);
    auto t = make_target(w, h, device_class, caps_removed);
    pdf_render_status status;
    render(*t, status);
    return t;
  }
};

inline uint32_t rgb_at(const vl_dib& b, int x, int y) { return b.get_pixel(x, y) & 0xFFFFFF; }

// Pixels darker than white by more than `threshold` in some channel.
inline int ink_in(const vl_dib& b, int left, int top, int right, int bottom, int threshold = 64) {
  int count = 0;
  // The box is half-open, with right and bottom excluded, and is cut to the bitmap, so it may
  // reach over the edges.
  for (int y = std::max(0, top); y < std::min(b.height, bottom); ++y)
    for (int x = std::max(0, left); x < std::min(b.width, right); ++x) {
      const uint32_t p = b.get_pixel(x, y);
      // At threshold 64 a channel of 190 counts (255 - 190 = 65) and 191 does not. One dark
      // channel is enough, so pure red is ink.
      if (255 - static_cast<int>(p >> 16 & 0xFF) > threshold ||
          255 - static_cast<int>(p >> 8 & 0xFF) > threshold || 255 - static_cast<int>(p & 0xFF) > threshold)
        ++count;
    }
  return count;
}

inline bool have_tool(const char* tool) { return vl_test::oracle_present(tool); }

// Renders `pdf` with pdftoppm and mutool (those installed) at `dpi` and
// compares with `ours`: mean absolute difference per channel at most 3
// against each, and at least 98% of pixels within +-16 of one of them.
inline void expect_agrees_with_oracles(const std::string& pdf, const vl_dib& ours, int dpi) {
  VL_REQUIRE_ORACLE(vl_test::any_oracle_present({"pdftoppm", "mutool"}), "pdftoppm or mutool");
  vl_oracle::temp_dir dir("vl_text_oracle");
  ASSERT_TRUE(dir.write("page.pdf", pdf));
  std::vector<vl_oracle::image> theirs;
  for (vl_oracle::renderer r : vl_oracle::installed_renderers()) {
    vl_oracle::image i;
    // A renderer that fails on the page is passed over; the check for an empty list below catches
    // the case where none succeeded.
    if (!vl_oracle::draw_outside(r, dir, dir.file("page.pdf"), dpi, i)) continue;
    // Sizes must match before pixels can be compared one to one; a wrong dpi shows up here.
    ASSERT_EQ(i.width, ours.width) << vl_oracle::tool_name(r);
    ASSERT_EQ(i.height, ours.height) << vl_oracle::tool_name(r);
    theirs.push_back(std::move(i));
  }
  // With this variable set to a folder, our picture, the outside ones and the page are kept there
  // for viewing. It runs ahead of the comparisons so that a mismatch still leaves its pictures.
  if (const char* keep = std::getenv("VL_KEEP_ORACLE")) {
    const std::string r = std::to_string(dpi);
    std::ofstream out(std::string(keep) + "/ours-" + r + ".ppm", std::ios::binary);
    out << "P6\n" << ours.width << " " << ours.height << "\n255\n";
    for (int y = 0; y < ours.height; ++y)
      for (int x = 0; x < ours.width; ++x) {
        const uint32_t p = ours.get_pixel(x, y);
        out << static_cast<char>(p >> 16 & 0xFF) << static_cast<char>(p >> 8 & 0xFF)
            << static_cast<char>(p & 0xFF);
      }
    (void)std::system(
        ("cp " + dir.path + "/*.ppm " + keep + "/ 2>/dev/null; cp " + dir.file("page.pdf") + " " + keep)
            .c_str());
  }
  ASSERT_FALSE(theirs.empty()) << "no outside renderer drew the page";
  const vl_oracle::image mine = vl_oracle::to_image(ours);
  for (size_t k = 0; k < theirs.size(); ++k)
    EXPECT_LE(vl_oracle::compare(mine, theirs[k], 16).mean, 3.0) << "oracle " << k;
  // This catches small areas that are badly wrong: 3% of the pixels off by 90 give a mean of 2.7,
  // which passes the limit above, but only 97% are near. On 200 x 300 pixels at most 1200 may
  // differ.
  EXPECT_GE(vl_oracle::near_any(mine, theirs, 16), 0.98);
}

}  // namespace textrender
