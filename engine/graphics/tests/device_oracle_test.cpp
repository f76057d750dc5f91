// Paths drawn by the device against two outside renderers of the same
// hand-written page (pdftoppm and mutool, when installed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/graphics/tests/device_test_support.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_oracle_tool.h"

using namespace dev_test;

namespace {

// Handle length of a Bezier quarter circle as a fraction of the radius: a radius of 40 puts the
// control points 22.09 from the ends of the arc.
constexpr float kK = 0.5523f;

// One shape kept as a point list, from which both the page operators and the device path are made,
// so the two sides draw the same geometry.
struct scene_path {
  std::vector<pt> points;
};

// One move and four quarter arcs of three points, 13 in total, starting and ending at the
// rightmost point. The close flag sits on the last point.
scene_path circle(float cx, float cy, float r) {
  const float k = r * kK;
  return {{{cx + r, cy, VL_PT_MOVETO},
           {cx + r, cy + k, VL_PT_BEZIERTO},
           {cx + k, cy + r, VL_PT_BEZIERTO},
           {cx, cy + r, VL_PT_BEZIERTO},
           {cx - k, cy + r, VL_PT_BEZIERTO},
           {cx - r, cy + k, VL_PT_BEZIERTO},
           {cx - r, cy, VL_PT_BEZIERTO},
           {cx - r, cy - k, VL_PT_BEZIERTO},
           {cx - k, cy - r, VL_PT_BEZIERTO},
           {cx, cy - r, VL_PT_BEZIERTO},
           {cx + k, cy - r, VL_PT_BEZIERTO},
           {cx + r, cy - k, VL_PT_BEZIERTO},
           {cx + r, cy, VL_PT_BEZIERTO | VL_PT_CLOSE}}};
}

// Ten corners alternate between r1 and r2 in steps of a tenth of a turn, beginning straight up:
// star(140, 110, 45, 18) starts at (140, 155). Rounding to two decimals lets the printed page text
// carry the same coordinates as the device path.
scene_path star(float cx, float cy, float r1, float r2) {
  scene_path s;
  for (int i = 0; i < 10; ++i) {
    const float a = 1.5708f + i * 0.628319f;
    const float r = i % 2 ? r2 : r1;
    s.points.push_back({std::round((cx + r * std::cos(a)) * 100) / 100,
                        std::round((cy + r * std::sin(a)) * 100) / 100,
                        i == 0 ? VL_PT_MOVETO : (i == 9 ? VL_PT_LINETO | VL_PT_CLOSE : VL_PT_LINETO)});
  }
  return s;
}

// Turns the points into page operators. Curve points must come in complete groups of three,
// because the two after the first are read without a bounds check.
std::string operators(const scene_path& p) {
  std::ostringstream out;
  for (size_t i = 0; i < p.points.size(); ++i) {
    const pt& q = p.points[i];
    // Strip the close flag first, or a closing point would match none of the kinds.
    const int kind = q.flags & VL_PT_KIND;
    if (kind == VL_PT_BEZIERTO) {
      out << q.x << " " << q.y << " " << p.points[i + 1].x << " " << p.points[i + 1].y << " "
          << p.points[i + 2].x << " " << p.points[i + 2].y << " c\n";
      // Together with the loop's own step this passes the three points of the curve; the close
      // flag is then looked up on the third.
      i += 2;
      if (p.points[i].flags & VL_PT_CLOSE) out << "h\n";
      continue;
    }
    out << q.x << " " << q.y << (kind == VL_PT_MOVETO ? " m\n" : " l\n");
    if (q.flags & VL_PT_CLOSE) out << "h\n";
  }
  return out.str();
}

// The path is an output parameter because ASSERT_TRUE needs a function returning void. A failure
// leaves this function, not the calling test.
void to_path(const scene_path& s, vl_path_data& path) {
  ASSERT_TRUE(path.set_point_count(static_cast<int32_t>(s.points.size())));
  for (size_t i = 0; i < s.points.size(); ++i)
    path.points[i] = {s.points[i].x, s.points[i].y, s.points[i].flags};
}

// Objects are numbered by their place in the list, which is what the references 2 0 R, 3 0 R and 4
// 0 R rely on. The 200 x 200 box matches the device bitmap.
std::string make_pdf(const std::string& content) {
  return vl_oracle::classic_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>",
                                 vl_oracle::stream("", content)});
}

class device_oracle_test : public vl_engine_test {};

TEST_F(device_oracle_test, circle_star_and_dashes_match_outside_renderers) {
  VL_REQUIRE_ORACLE(vl_test::any_oracle_present({"pdftoppm", "mutool"}), "pdftoppm or mutool");
  const std::vector<vl_oracle::renderer> renderers = vl_oracle::installed_renderers();
  const scene_path disc = circle(60, 130, 40);
  const scene_path spikes = star(140, 110, 45, 18);
  const scene_path dash_line{{{20, 30, VL_PT_MOVETO}, {180, 30, VL_PT_LINETO}}};
  // Colours, widths and dashes written here must stay in step with the draw_path() calls below.
  // Join and miter limit are written out for the star but not set on gs, so the defaults of gs
  // have to agree with them.
  std::string content = "1 0 0 rg\n" + operators(disc) + "f\n";
  content += "0 0 1 RG 3 w 0 j 10 M\n" + operators(spikes) + "S\n";
  content += "0 0 0 RG 2 w [6 4] 0 d\n" + operators(dash_line) + "S\n";

  vl_oracle::temp_dir dir("vl_oracle");
  ASSERT_TRUE(dir.write("page.pdf", make_pdf(content)));

  vl_render_device device;
  make_device(device, 200, 200, VL_DIB_RGB);
  // Page y grows upwards and bitmap y downwards, so y becomes 200 - y: the disc centre (60, 130)
  // lands at (60, 70).
  const vl_matrix page(1, 0, 0, -1, 0, 200);
  vl_path_data p1, p2, p3;
  to_path(disc, p1);
  to_path(spikes, p2);
  to_path(dash_line, p3);
  pdf_graphic_state_data gs;
  gs.line_width = 3;
  ASSERT_TRUE(device.draw_path(&p1, &page, nullptr, 0xFFFF0000, 0, VL_FILL_WINDING));
  ASSERT_TRUE(device.draw_path(&p2, &page, &gs, 0, 0xFF0000FF, 0));
  // Six on and four off, as in the [6 4] of the page. The array must outlive the draw call that
  // uses it through gs.
  float dashes[2] = {6, 4};
  gs.line_width = 2;
  lent_dashes lent(gs, dashes, 2);
  ASSERT_TRUE(device.draw_path(&p3, &page, &gs, 0, 0xFF000000, 0));

  // Poppler's rasteriser darkens partly covered pixels (its anti-aliasing is
  // not linear in coverage), so about 1.7% of its pixels, all on edges, differ
  // by more than 8 levels from a linear-coverage rendering.
  for (vl_oracle::renderer r : renderers) {
    SCOPED_TRACE(vl_oracle::tool_name(r));
    // Out of 40000 pixels, 98 percent tolerates 800 that differ and 99 percent tolerates 400.
    const int percent = r == vl_oracle::renderer::pdftoppm ? 98 : 99;
    vl_oracle::image theirs_page;
    // At 72 dpi one page unit is one pixel, which gives the 200 x 200 size needed for comparing
    // pixel by pixel.
    ASSERT_TRUE(vl_oracle::draw_outside(r, dir, dir.file("page.pdf"), 72, theirs_page));
    ASSERT_EQ(theirs_page.width, 200);
    ASSERT_EQ(theirs_page.height, 200);
    const std::vector<uint8_t>& rgb = theirs_page.rgb;
    int close = 0, far_inside = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const uint8_t* ours = device.target->get_scanline(y) + x * 3;
        const uint8_t* theirs = &rgb[(static_cast<size_t>(y) * 200 + x) * 3];
        int worst = 0;
        // The device stores blue first and the outside image red first, hence 2 - c. The worst
        // channel decides for the pixel.
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(ours[2 - c] - theirs[c]));
        if (worst <= 8) {
          ++close;
          continue;
        }
        // A difference must sit on an edge: some neighbour of ours differs from this pixel.
        bool edge = false;
        for (int dy = -1; dy <= 1 && !edge; ++dy)
          for (int dx = -1; dx <= 1 && !edge; ++dx) {
            // At the border the clamp folds a neighbour back into the image; if it falls on the
            // pixel itself it simply shows no edge.
            const int nx = std::clamp(x + dx, 0, 199), ny = std::clamp(y + dy, 0, 199);
            edge = rgb_at(*device.target, nx, ny) != rgb_at(*device.target, x, y);
          }
        if (!edge) ++far_inside;
      }
    EXPECT_GE(close, 200 * 200 * percent / 100);
    // Checked apart from the percentage, so even one differing pixel inside a flat area fails the
    // test.
    EXPECT_EQ(far_inside, 0);
  }
}

}  // namespace
