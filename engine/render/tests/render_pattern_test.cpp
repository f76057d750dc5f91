// Pattern and shading fills drawn onto bitmaps: the exact tiling grid,
// one-pixel cells, uncoloured cells in the fill or stroke colour, cells drawn
// as content when the clip is smaller than a cell, hostile lattices,
// shading backgrounds and alphas; and tiling pages compared with pdftoppm
// and mutool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/graphics/vl_agg_driver.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_pattern.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_forwarding_driver.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

std::string stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string tiling(const std::string& keys, const std::string& cell) {
  const std::string resources = keys.find("/Resources") == std::string::npos ? " /Resources << >>" : "";
  return stream("/PatternType 1 /TilingType 1 " + keys + resources, cell);
}

// A one-page file: objects 1-4 are the catalog, page tree, page and content;
// `objects` become objects 5, 6, ...
std::string make_file(const std::string& content, const std::string& resources,
                      const std::vector<std::string>& objects, int media = 100) {
  pdf_bench::file_writer w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  const std::string m = std::to_string(media);
  w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + m + " " + m + "] /Contents 4 0 R /Resources " +
                  resources + " >>");
  w.object(4, stream("", content));
  for (size_t i = 0; i < objects.size(); ++i) w.object(static_cast<int>(5 + i), objects[i]);
  return w.finish(1);
}

// What the test device claims beyond an anti-aliased driver.
struct device_setup {
  bool refuse_stroke_clip = false;
  int32_t size_mm = 0;  // physical width and height; 0: unknown
  bool no_get_bits = false;
};

// Passes everything to an anti-aliased driver, except for the claims above.
class refusing_driver final : public vl_forwarding_driver {
 public:
  refusing_driver(vl_dib* target, const device_setup& claims) : vl_forwarding_driver(target), setup(claims) {}
  const device_setup setup;

  int32_t get_device_caps(int32_t id) const override {
    if (id == VL_CAPS_HORZ_SIZE || id == VL_CAPS_VERT_SIZE) return setup.size_mm;
    const int32_t caps = inner_.get_device_caps(id);
    return id == VL_CAPS_RENDER_CAPS && setup.no_get_bits ? caps & ~VL_RC_GET_BITS : caps;
  }
  bool set_clip_path_stroke(const vl_path_data* p, const vl_matrix* m,
                            const pdf_graphic_state_data* g) override {
    return !setup.refuse_stroke_clip && inner_.set_clip_path_stroke(p, m, g);
  }
  bool fill_rect(const vl_rect& r, uint32_t c, int32_t a, const vl_icc_transform* t, int32_t b) override {
    return inner_.fill_rect(r, c, a, t, b);
  }
  bool continue_dibits(void* h, vli_pause* p) override { return inner_.continue_dibits(h, p); }
  void cancel_dibits(void* h) override { inner_.cancel_dibits(h); }
};

struct picture {
  int size = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, top row first
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * size + x]; }
  // Page point (x, y) at 72 dpi, y up.
  uint32_t page(int x, int y) const { return at(x, size - 1 - y); }
};

class render_pattern_test : public vl_engine_test {
 protected:
  void SetUp() override {
    vl_engine_test::SetUp();
    pdf_color_register_ops();
    vl_render_register_color_hooks();
    vl_render_register_content_hooks();
    vl_render_register_pattern_hooks();
    pdf_image_install_hooks();
  }

  // Parses the file and draws its page onto a white RGB bitmap of size x
  // size pixels.
  picture render(const std::string& file, int size, const device_setup& setup = {}) {
    picture out;
    auto* copy = static_cast<uint8_t*>(vl_alloc(file.size()));
    std::memcpy(copy, file.data(), file.size());
    auto* parser = vl_new<pdf_parser>();
    EXPECT_EQ(
        parser->start_parse(vl_new<vl_memory_streamreader>(copy, static_cast<int32_t>(file.size()), true)),
        0);
    pdf_document* doc = parser->get_document();
    if (doc) {
      pdf_page page;
      page.load(doc, doc->get_page(0));
      page.parse_content();
      vl_dib bitmap;
      EXPECT_TRUE(bitmap.create(size, size, VL_DIB_RGB));
      bitmap.clear(0xFFFFFFFF);
      {
        vl_render_device device;
        EXPECT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
        device.set_device_driver(vl_new<refusing_driver>(&bitmap, setup));
        // As a view draws: the page is the context's layer, so what lies
        // under an object can be drawn again.
        pdf_render_context context(&page);
        vl_matrix m;
        page.get_display_matrix(m, 0, 0, size, size, 0);
        EXPECT_TRUE(context.append_layer(&page, &m));
        context.render(&device, nullptr, nullptr, nullptr);
      }
      out.size = size;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) out.rgb.push_back(bitmap.get_pixel(x, y) & 0xFFFFFF);
      page.release_objects();
    }
    vl_delete(parser);
    return out;
  }
};

const char red_left_half[] = "1 0 0 rg 0 0 5 10 re f";

TEST_F(render_pattern_test, an_exact_tiling_lies_on_the_integer_grid_at_the_rounded_origin) {
  // Origin 2.4 rounds to column 2: columns 2-6, 12-16, ... are red, the rest
  // white, on every row, with no seam between cells.
  const std::string file =
      make_file("/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 5 0 R >> >>",
                {tiling("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 0 0 1 2.4 0.6]",
                        red_left_half)});
  const picture p = render(file, 100);
  ASSERT_EQ(p.size, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool red = ((x - 2) % 10 + 10) % 10 < 5;
      ASSERT_EQ(p.at(x, y), red ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
    }
}

TEST_F(render_pattern_test, cell_paints_by_paint_type_and_operator) {
  const std::string solid = "0 0 10 10 re f";
  struct {
    const char* name;
    std::string pattern;
    std::string content;
    uint32_t inside;   // at page point (30, 30)
    uint32_t stroked;  // at page point (50, 85), on the stroke only
  } table[] = {
      // One-pixel cells fill the area pixel by pixel.
      {"coloured 1-pixel", tiling("/PaintType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "0 0 1 rg 0 0 1 1 re f"),
       "/Pattern cs /P scn 10 10 50 50 re f", 0x0000FF, 0xFFFFFF},
      {"uncoloured 1-pixel", tiling("/PaintType 2 /BBox [0 0 1 1] /XStep 1 /YStep 1", "0 0 1 1 re f"),
       "/PRGB cs 0 1 0 /P scn 10 10 50 50 re f", 0x00FF00, 0xFFFFFF},
      // An uncoloured pattern takes the fill colour for the fill and the
      // stroke colour for the stroke.
      {"uncoloured fill and stroke", tiling("/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10", solid),
       "/PRGB cs 0 0 1 /P scn /PRGB CS 1 0 0 /P SCN 10 w 20 20 20 20 re f 10 85 m 90 85 l S", 0x0000FF,
       0xFF0000},
      // Clips smaller than a cell draw the cell's content directly.
      {"coloured, clip inside one cell",
       tiling("/PaintType 1 /BBox [0 0 80 80] /XStep 80 /YStep 80", "0 1 0 rg 0 0 80 80 re f"),
       "/Pattern cs /P scn 25 25 10 10 re f", 0x00FF00, 0xFFFFFF},
      {"uncoloured, clip inside one cell",
       tiling("/PaintType 2 /BBox [0 0 80 80] /XStep 80 /YStep 80", "0 0 80 80 re f"),
       "/PRGB cs 1 0 1 /P scn 25 25 10 10 re f", 0xFF00FF, 0xFFFFFF},
      // A zero step stands for the cell's width or height.
      {"XStep 0", tiling("/PaintType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10", "1 0 0 rg 0 0 10 10 re f"),
       "/Pattern cs /P scn 0 0 100 100 re f", 0xFF0000, 0xFF0000},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const picture p =
        render(make_file(row.content, "<< /Pattern << /P 5 0 R >> /ColorSpace << /PRGB 6 0 R >> >>",
                         {row.pattern, "[/Pattern /DeviceRGB]"}),
               100);
    ASSERT_EQ(p.size, 100);
    EXPECT_EQ(p.page(30, 30), row.inside);
    EXPECT_EQ(p.page(50, 85), row.stroked);
    EXPECT_EQ(p.page(5, 5), row.inside == row.stroked ? row.inside : 0xFFFFFFu);
  }
  // Every pixel of the one-pixel fill is painted, none beyond it.
  const picture p =
      render(make_file("/Pattern cs /P scn 10 10 50 50 re f", "<< /Pattern << /P 5 0 R >> >>",
                       {tiling("/PaintType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "0 0 1 rg 0 0 1 1 re f")}),
             100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= 10 && x < 60 && y >= 10 && y < 60;
      ASSERT_EQ(p.page(x, y), inside ? 0x0000FFu : 0xFFFFFFu) << x << "," << y;
    }
}

TEST_F(render_pattern_test, hostile_lattices_terminate) {
  struct {
    const char* name;
    std::vector<std::string> objects;
    uint32_t at_10_5;  // page point (10, 5)
  } table[] = {
      // The cell fills with its own pattern: the inner fill is refused, the
      // cell's other content is drawn.
      {"cell using its own pattern",
       {tiling("/PaintType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << /Pattern << /P 5 0 R >> >>",
               "1 0 0 rg 0 0 20 10 re f /Pattern cs /P scn 0 10 20 10 re f")},
       0xFF0000},
      // Two patterns each filling with the other.
      {"patterns using each other",
       {tiling("/PaintType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << /Pattern << /Q 6 0 R >> >>",
               "0 0 1 rg 0 0 20 10 re f /Pattern cs /Q scn 0 10 20 10 re f"),
        tiling("/PaintType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << /Pattern << /P 5 0 R >> >>",
               "/Pattern cs /P scn 0 0 20 20 re f")},
       0x0000FF},
      // A tiny step over the whole page gives more cells than a fill draws.
      {"step 0.001",
       {tiling("/PaintType 1 /BBox [0 0 1 1] /XStep 0.001 /YStep 0.001", "1 0 0 rg 0 0 1 1 re f")},
       0xFFFFFF},
      {"a step of 0.001 with a large cell",
       {tiling("/PaintType 1 /BBox [0 0 500 500] /XStep 0.001 /YStep 0.001", "1 0 0 rg 0 0 500 500 re f")},
       0xFFFFFF},
      // No step and no cell size: nothing to lay out.
      {"empty cell, no steps", {tiling("/PaintType 1 /BBox [0 0 0 0]", "1 0 0 rg 0 0 1 1 re f")}, 0xFFFFFF},
      {"not a stream", {"<< /PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 >>"}, 0xFFFFFF},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const picture p = render(
        make_file("/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 5 0 R >> >>", row.objects), 100);
    ASSERT_EQ(p.size, 100);
    EXPECT_EQ(p.page(10, 5), row.at_10_5);
  }
  // Distinct patterns nested in each other (each cell fills with the next,
  // the last paints red) nest a few deep, not without bound: every level
  // could place its inner pattern many times.
  for (int depth : {3, pdf_pattern_draw_guard::max_depth, pdf_pattern_draw_guard::max_depth + 1}) {
    SCOPED_TRACE(depth);
    std::vector<std::string> chain;
    for (int i = 0; i < depth; ++i) {
      const bool last = i + 1 == depth;
      chain.push_back(
          tiling("/PaintType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << /Pattern << /N " +
                     std::to_string(6 + i) + " 0 R >> >>",
                 last ? "1 0 0 rg 0 0 20 20 re f" : "/Pattern cs /N scn 0 0 20 20 re f"));
    }
    const picture p =
        render(make_file("/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 5 0 R >> >>", chain), 100);
    EXPECT_EQ(p.page(10, 5), depth <= pdf_pattern_draw_guard::max_depth ? 0xFF0000u : 0xFFFFFFu);
  }
}

// An axial shading from red at x = 20 to blue at x = 40 with a green
// background; no extension.
const char axial_keys[] =
    "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 40 0] /Background [0 1 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

TEST_F(render_pattern_test, sh_ignores_the_background_a_pattern_fill_paints_it) {
  // Lower half: "sh" clipped; upper half: a rectangle filled with the
  // same shading as a pattern.
  const picture p =
      render(make_file("q 0 0 100 50 re W n /Sh sh Q /Pattern cs /P scn 0 50 100 50 re f",
                       "<< /Shading << /Sh 5 0 R >> /Pattern << /P 6 0 R >> >>",
                       {std::string("<< ") + axial_keys + " >>", "<< /PatternType 2 /Shading 5 0 R >>"}),
             100);
  ASSERT_EQ(p.size, 100);
  EXPECT_EQ(p.page(10, 25), 0xFFFFFFu);  // before the axis, "sh": untouched
  EXPECT_EQ(p.page(60, 25), 0xFFFFFFu);
  EXPECT_EQ(p.page(10, 75), 0x00FF00u);  // the pattern fill's background
  EXPECT_EQ(p.page(60, 75), 0x00FF00u);
  for (int y : {25, 75}) {
    const uint32_t start = p.page(21, y), end = p.page(39, y);
    EXPECT_GT(start >> 16 & 0xFF, 200u) << y;  // red end
    EXPECT_GT(end & 0xFF, 200u) << y;          // blue end
  }
}

TEST_F(render_pattern_test, a_shading_stroke_takes_CA_a_fill_ca_and_a_refused_stroke_clip_draws_nothing) {
  const std::string red_everywhere =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> >>";
  const std::string file = make_file(
      "/G gs /Pattern cs /P scn /Pattern CS /P SCN 10 10 30 30 re f 10 w 10 80 m 90 80 l S",
      "<< /Pattern << /P 5 0 R >> /ExtGState << /G 7 0 R >> >>",
      {"<< /PatternType 2 /Shading 6 0 R >>", red_everywhere, "<< /Type /ExtGState /ca 0.5 /CA 1 >>"});
  const picture p = render(file, 100);
  ASSERT_EQ(p.size, 100);
  const uint32_t half = p.page(25, 25);
  EXPECT_EQ(half >> 16 & 0xFF, 255u);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 2);  // half red over white
  EXPECT_EQ(p.page(50, 80), 0xFF0000u);                // full red stroke
  EXPECT_EQ(p.page(50, 60), 0xFFFFFFu);

  // Without the stroke clip the stroke would flood its box: nothing at all.
  const picture refused = render(file, 100, {.refuse_stroke_clip = true});
  EXPECT_EQ(refused.page(50, 80), 0xFFFFFFu);
  EXPECT_EQ(refused.page(50, 83), 0xFFFFFFu);
  EXPECT_EQ(refused.page(25, 25), half);  // the fill is unaffected
}

TEST_F(render_pattern_test, shadings_on_fine_or_unreadable_devices_cover_the_same_area) {
  // A half-transparent red-to-blue shading fill over a green square.
  const std::string file =
      make_file("0 1 0 rg 40 40 40 40 re f /G gs /Pattern cs /P scn 20 20 60 60 re f",
                "<< /Pattern << /P 5 0 R >> /ExtGState << /G 7 0 R >> >>",
                {"<< /PatternType 2 /Shading 6 0 R >>",
                 "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 80 0] "
                 "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
                 "<< /Type /ExtGState /ca 0.5 >>"});
  const picture plain = render(file, 200);
  ASSERT_EQ(plain.size, 200);
  // 200 pixels over 17 mm: about 300 dpi, so the shading is made at half
  // resolution and stretched; a device that cannot read its pixels back
  // gets the shading over a fresh render of what lies below.
  for (const device_setup& setup : {device_setup{.size_mm = 17}, device_setup{.no_get_bits = true}}) {
    SCOPED_TRACE(setup.size_mm);
    const picture p = render(file, 200, setup);
    ASSERT_EQ(p.size, 200);
    int worst = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(static_cast<int>(p.at(x, y) >> (8 * k) & 0xFF) -
                                           static_cast<int>(plain.at(x, y) >> (8 * k) & 0xFF)));
    EXPECT_LE(worst, 24);
    EXPECT_EQ(p.page(20, 20), 0xFFFFFFu);  // page point (10, 10): outside
    // The green below shows through.
    EXPECT_NEAR(static_cast<int>(p.page(120, 120) >> 8 & 0xFF),
                static_cast<int>(plain.page(120, 120) >> 8 & 0xFF), 2);
  }
}

// ---- outside oracle ----

TEST_F(render_pattern_test, tiling_pages_agree_with_outside_renderers) {
  VL_REQUIRE_ORACLE(vl_test::any_oracle_present({"pdftoppm", "mutool"}), "pdftoppm or mutool");
  const std::vector<vl_oracle::renderer> renderers = vl_oracle::installed_renderers();
  // Cells and their rectangles of whole pixels at both resolutions (12 pt
  // = 25 px at 150 dpi).
  const std::string file = make_file(
      "/Pattern cs /C scn 0 72 144 72 re f "
      "/PRGB cs 0 0.6 0 /S scn 0 0 72 72 re f "
      "/PRGB cs 0.8 0.4 0 /S scn 72 0 72 72 re f "
      "/PRGB CS 0.5 0 0.5 /S SCN 8 w 12 12 m 132 60 l S "
      "/Pattern cs /R scn 96 96 36 36 re f "
      "/Pattern cs /N scn 12 96 60 36 re f",
      "<< /Pattern << /C 5 0 R /S 6 0 R /R 8 0 R /N 9 0 R >> /ColorSpace << /PRGB 7 0 R >> >>",
      {tiling("/PaintType 1 /BBox [0 0 24 24] /XStep 24 /YStep 24",
              "1 0 0 rg 0 0 12 12 re f 0 0 1 rg 12 12 12 12 re f"),
       tiling("/PaintType 2 /BBox [0 0 24 24] /XStep 24 /YStep 24", "0 0 12 24 re f"),
       "[/Pattern /DeviceRGB]",
       tiling("/PaintType 1 /BBox [0 0 24 24] /XStep 24 /YStep 24 /Matrix [0 1 -1 0 0 0]",
              "0 0.5 0.5 rg 0 0 12 12 re f"),
       // Cells smaller than the step: placed one by one, with gaps.
       tiling("/PaintType 1 /BBox [0 0 12 12] /XStep 24 /YStep 24", "0.5 0 0.5 rg 0 0 12 12 re f")},
      144);
  vl_oracle::temp_dir dir("render_pattern");
  ASSERT_TRUE(dir.write("page.pdf", file));
  for (int dpi : {72, 150}) {
    SCOPED_TRACE(dpi);
    const int size = 144 * dpi / 72;
    std::vector<vl_oracle::image> theirs;
    ASSERT_EQ(vl_oracle::draw_all(renderers, dir, dir.file("page.pdf"), dpi, size, size, theirs), "");
    const picture drawn = render(file, size);
    ASSERT_EQ(drawn.size, size);
    vl_oracle::image ours;
    ours.width = ours.height = size;
    for (uint32_t c : drawn.rgb)
      for (int shift : {16, 8, 0}) ours.rgb.push_back(static_cast<uint8_t>(c >> shift));
    // pdftoppm lays coloured cells one row lower than mutool (and we) do,
    // so the mean is held against the closer of the two.
    EXPECT_LE(vl_oracle::closest_mean(ours, theirs), 3.0);
    EXPECT_GE(vl_oracle::near_count(ours, theirs, 16), static_cast<size_t>(size * size * 98 / 100));
  }
}

}  // namespace
