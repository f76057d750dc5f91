// The anti-aliased driver: span compositing per target format, strokes and
// dashes, and hostile paths.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "engine/graphics/tests/device_test_support.h"
#include "engine/graphics/vl_trace.h"
#include "tests/support/vl_engine_fixture.h"

using namespace dev_test;

namespace {

class agg_driver_test : public vl_engine_test {};

// The same triangle is drawn twice, once with plain anti-aliasing and once with the full-cover
// flag, in black on white. A byte of 0 is then full ink and 255 is untouched paper, so any value
// between them marks a partly covered edge pixel.
TEST_F(agg_driver_test, full_cover_paints_every_touched_pixel_in_full) {
  vl_path_data tri;
  fill_path(
      tri,
      {{2.3f, 2.3f, VL_PT_MOVETO}, {27.7f, 4.1f, VL_PT_LINETO}, {9.2f, 26.6f, VL_PT_LINETO | VL_PT_CLOSE}});
  vl_render_device aa, full;
  make_device(aa, 30, 30, VL_DIB_RGB);
  make_device(full, 30, 30, VL_DIB_RGB);
  EXPECT_TRUE(aa.draw_path(&tri, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING));
  EXPECT_TRUE(full.draw_path(&tri, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING | VL_FILL_FULL_COVER));
  int partial = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const uint8_t v = byte_at(*full.target, x, y);
      EXPECT_TRUE(v == 0 || v == 255) << x << "," << y;
      const uint8_t a = byte_at(*aa.target, x, y);
      if (a != 0 && a != 255) {
        ++partial;
        EXPECT_EQ(v, 0);  // anti-aliased edge pixels are touched pixels
      }
    }
  // Keeps the loop from passing without proof: more than ten edge pixels must have been partial in
  // the plain drawing, and so have been compared with full ink in the other.
  EXPECT_GT(partial, 10);
}

// Each case reads pixel (3, 3), or its row, well inside the box from 2 to 6. Coverage there is
// complete, so the stored value depends on the colour's alpha and on the target format, not on
// edge coverage.
TEST_F(agg_driver_test, span_alpha_per_target_format) {
  // An ARGB pixel of alpha 0 receiving alpha 128 becomes the source colour exactly.
  vl_render_device argb;
  make_device(argb, 10, 10, VL_DIB_ARGB, 0);
  vl_path_data box;
  rect_path(box, 2, 2, 6, 6);
  EXPECT_TRUE(argb.driver->draw_path(&box, nullptr, nullptr, 0x80336699, 0, VL_FILL_WINDING, 0, nullptr, 0));
  EXPECT_EQ(argb.target->get_pixel(3, 3), 0x80336699u);
  // Half over white on RGB: (s * a + d * (255 - a)) / 255.
  vl_render_device rgb;
  make_device(rgb, 10, 10, VL_DIB_RGB);
  EXPECT_TRUE(rgb.driver->draw_path(&box, nullptr, nullptr, 0x80000000, 0, VL_FILL_WINDING, 0, nullptr, 0));
  // With s = 0, d = 255 and a = 0x80 = 128 the formula gives (0 * 128 + 255 * 127) / 255 = 127.
  EXPECT_EQ(byte_at(*rgb.target, 3, 3), (255 * 127) / 255);
  // 8-bit mask target: component 255, coverage times alpha.
  vl_render_device mask;
  make_device(mask, 10, 10, VL_DIB_8BPP_MASK, 0);
  EXPECT_TRUE(mask.driver->draw_path(&box, nullptr, nullptr, 0x80000000, 0, VL_FILL_WINDING, 0, nullptr, 0));
  EXPECT_EQ(byte_at(*mask.target, 3, 3), 128);
  // CMYK colour on a CMYK target is stored C, M, Y, K.
  vl_render_device cmyk;
  make_device(cmyk, 10, 10, VL_DIB_CMYK, 0);
  EXPECT_TRUE(
      cmyk.driver->draw_path(&box, nullptr, nullptr, 0x10203040, 0, VL_FILL_WINDING, 0x00FF01FF, nullptr, 0));
  // A CMYK pixel takes four bytes, so pixel 3 starts at byte 12 and its K is byte 15. The colour's
  // top byte, 0x10, arrives as C, so here it is ink and not alpha.
  EXPECT_EQ(cmyk.target->get_scanline(3)[12], 0x10);
  EXPECT_EQ(cmyk.target->get_scanline(3)[15], 0x40);
}

// A refusal must be complete: the call returns false and the bitmap stays byte for byte the same.
// The fractional box edges with the anti-aliased rectangle flag check the path call, and the
// single pixel checks the other entry point.
TEST_F(agg_driver_test, rgb_colour_on_cmyk_target_is_refused) {
  vl_render_device device;
  make_device(device, 10, 10, VL_DIB_CMYK, 0);
  vl_path_data box;
  rect_path(box, 1.5f, 1.5f, 6.5f, 6.5f);
  auto before = snapshot(*device.target);
  EXPECT_FALSE(device.draw_path(&box, nullptr, nullptr, 0xFF112233, 0, VL_FILL_WINDING | VL_FILL_RECT_AA));
  EXPECT_FALSE(device.set_pixel(3, 3, 0xFF112233));
  EXPECT_EQ(snapshot(*device.target), before);
  EXPECT_TRUE(device.set_pixel(3, 3, 0x000000FF, 0x000001FF));  // typed colour: accepted
}

// The same refused drawing is run with tracing off and then on. The result is false both times;
// what changes is whether the error stream names the refused colour in lower-case hex. Standard
// output has to stay empty in both rounds.
TEST_F(agg_driver_test, refusals_are_traced_to_stderr_only_when_switched_on) {
  vl_render_device device;
  make_device(device, 10, 10, VL_DIB_CMYK, 0);
  vl_path_data box;
  rect_path(box, 1.5f, 1.5f, 6.5f, 6.5f);
  for (bool on : {false, true}) {
    vl_set_trace_enabled(on);
    // Googletest allows one capture per stream at a time, so both streams are collected again
    // before the next round starts its own.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device.draw_path(&box, nullptr, nullptr, 0xFF112233, 0, VL_FILL_WINDING | VL_FILL_RECT_AA));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err.find("ff112233") != std::string::npos, on) << err;
  }
  // The switch outlives this test, so it is put back to keep later tests in the same process
  // quiet.
  vl_set_trace_enabled(false);
}

// White over pixels 0 to 7 sets the whole first byte. Black over pixels 0 to 3 then clears its
// high half, leaving 0x0F, which also shows that the leftmost pixel is the highest bit. Byte 1
// holds pixels 8 to 15, beyond both boxes, and keeps its 0.
TEST_F(agg_driver_test, one_bit_target_without_palette_sets_for_white_and_clears_for_black) {
  vl_render_device device;
  make_device(device, 16, 4, VL_DIB_1BPP_RGB, 0x00);
  vl_path_data left, right;
  rect_path(left, 0, 0, 8, 4);
  rect_path(right, 0, 0, 4, 4);
  EXPECT_TRUE(
      device.driver->draw_path(&left, nullptr, nullptr, 0xFFFFFFFF, 0, VL_FILL_WINDING, 0, nullptr, 0));
  EXPECT_EQ(device.target->get_scanline(1)[0], 0xFF);
  EXPECT_TRUE(
      device.driver->draw_path(&right, nullptr, nullptr, 0xFF000000, 0, VL_FILL_WINDING, 0, nullptr, 0));
  EXPECT_EQ(device.target->get_scanline(1)[0], 0x0F);
  EXPECT_EQ(device.target->get_scanline(1)[1], 0x00);
}

// A colour word of 0 with no colour type means "no fill" and still counts as success. With a CMYK
// type the same word is a real colour, zero ink, and has to overwrite what is there.
TEST_F(agg_driver_test, zero_fill_word_skips_rgb_fill_but_not_cmyk) {
  vl_path_data box;
  rect_path(box, 1, 1, 5, 5);
  vl_render_device rgb;
  make_device(rgb, 8, 8, VL_DIB_RGB, 0x80);
  auto before = snapshot(*rgb.target);
  EXPECT_TRUE(rgb.driver->draw_path(&box, nullptr, nullptr, 0, 0, VL_FILL_WINDING, 0, nullptr, 0));
  EXPECT_EQ(snapshot(*rgb.target), before);
  vl_render_device cmyk;
  make_device(cmyk, 8, 8, VL_DIB_CMYK, 0x80);
  EXPECT_TRUE(cmyk.driver->draw_path(&box, nullptr, nullptr, 0, 0, VL_FILL_WINDING, 0x000001FF, nullptr, 0));
  // Byte 8 is the C of pixel 2, inside the box. It held 0x80 before, so 0 proves that the fill
  // ran.
  EXPECT_EQ(cmyk.target->get_scanline(2)[8], 0);  // no ink
}

struct stroke_case {
  const char* name;
  float width;
  vl_matrix matrix;
  std::vector<int32_t> rows;  // rows touched at column 15
};

// The line lies at y = 10.5, the middle of row 10. Width 3 reaches from 9 to 12 and so touches
// rows 9, 10 and 11, while width 1 fills row 10 exactly. Width 0.1 must still leave a visible row
// 10, but width 0 succeeds without changing any row.
TEST_F(agg_driver_test, stroke_width_follows_scale_and_never_falls_below_a_pixel) {
  const stroke_case cases[] = {
      {"zero width", 0.0f, vl_matrix(), {}},
      {"thin", 0.1f, vl_matrix(), {10}},
      {"one", 1.0f, vl_matrix(), {10}},
      {"three", 3.0f, vl_matrix(), {9, 10, 11}},
  };
  for (const stroke_case& c : cases) {
    SCOPED_TRACE(c.name);
    vl_render_device device;
    make_device(device, 30, 30, VL_DIB_RGB);
    vl_path_data line;
    line_path(line, 2, 10.5f, 28, 10.5f);
    pdf_graphic_state_data gs;
    gs.line_width = c.width;
    EXPECT_TRUE(device.driver->draw_path(&line, &c.matrix, &gs, 0, 0xFF000000, 0, 0, nullptr, 0));
    EXPECT_EQ(changed_rows(*device.target, 15), c.rows);
  }
  // A quarter turn with scale 2: a vertical stroke two pixels wide.
  vl_render_device device;
  make_device(device, 30, 30, VL_DIB_RGB);
  vl_path_data line;
  line_path(line, 2, -10, 12, -10);  // maps to x = 20, y 4 .. 24
  // x becomes -2 * y and y becomes 2 * x, which takes (2, -10) to (20, 4) and (12, -10) to (20,
  // 24). The stroke two pixels wide is centred on x = 20, so it spans 19 to 21 and inks columns 19
  // and 20.
  const vl_matrix turn(0, 2, -2, 0, 0, 0);
  pdf_graphic_state_data gs;
  EXPECT_TRUE(device.driver->draw_path(&line, &turn, &gs, 0, 0xFF000000, 0, 0, nullptr, 0));
  EXPECT_EQ(changed_columns(*device.target, 12), (std::vector<int32_t>{19, 20}));
  // Degenerate matrices do not divide by zero.
  const vl_matrix no_ab(0, 0, 1, 1, 0, 0), none(0, 0, 0, 0, 5, 5);
  // The first matrix gives the x direction a length of 0, and the second sends every point to (5,
  // 5). Success is all that is checked, as neither has a meaningful stroke width.
  EXPECT_TRUE(device.driver->draw_path(&line, &no_ab, &gs, 0, 0xFF000000, 0, 0, nullptr, 0));
  EXPECT_TRUE(device.driver->draw_path(&line, &none, &gs, 0, 0xFF000000, 0, 0, nullptr, 0));
}

// Strokes one horizontal line from x = 0 to x2 with the given dashes and returns the columns that
// came out dark. The phase and the dash lengths are in user units, before the matrix, while the
// returned columns are device pixels.
std::vector<int32_t> dashed_columns(std::vector<float> dashes, float phase, const vl_matrix* matrix, float y,
                                    float x2 = 24) {
  vl_render_device device;
  make_device(device, 60, 30, VL_DIB_RGB);
  vl_path_data line;
  line_path(line, 0, y, x2, y);
  pdf_graphic_state_data gs;
  lent_dashes lent(gs, dashes.data(), static_cast<int32_t>(dashes.size()));
  gs.dash_phase = phase;
  EXPECT_TRUE(device.driver->draw_path(&line, matrix, &gs, 0, 0xFF000000, 0, 0, nullptr, 0));
  // The device row of the line, right for matrices without skew: y = 5.25 under scale 2 lands at
  // 10.5, which is row 10.
  const int32_t row = matrix ? static_cast<int32_t>(y * matrix->d + matrix->f) : static_cast<int32_t>(y);
  std::vector<int32_t> out;
  // The threshold of 128 keeps pixels at least about half inked, so the faint traces of very short
  // dashes are left out.
  for (int32_t x = 0; x < 60; ++x)
    if (byte_at(*device.target, x, row) < 128) out.push_back(x);
  return out;
}

TEST_F(agg_driver_test, dashes) {
  // A single entry serves as both the on and the off length: 3 on, 3 off, up to x = 18. The last
  // gap, 15 to 17, ends with the line.
  EXPECT_EQ(dashed_columns({3}, 0, nullptr, 10.5f, 18), (std::vector<int32_t>{0, 1, 2, 6, 7, 8, 12, 13, 14}));
  // An off length of 0 leaves no gaps, so the dashes join into a solid line over all 24 columns.
  EXPECT_EQ(dashed_columns({2, 0}, 0, nullptr, 10.5f), range(0, 24));
  // An on length of 0 is a tiny dash: faint marks, none dark.
  EXPECT_TRUE(dashed_columns({0, 4}, 0, nullptr, 10.5f).empty());
  // Phase 1 under scale 2 starts 2 device units into the 6-on pattern.
  const vl_matrix scale2(2, 0, 0, 2, 0, 0);
  // In device units the pattern is 6 on, 6 off. Starting 2 units in leaves 4 on (0 to 3), then 6
  // off, 6 on (10 to 15), 6 off, and a last dash from 22 that the line's end at 24 cuts to two
  // columns.
  EXPECT_EQ(dashed_columns({3}, 1, &scale2, 5.25f, 12),
            (std::vector<int32_t>{0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 22, 23}));
}

// Both ends of the line are the same point, so all the ink comes from the caps: a disc of radius 2
// around (10, 10). The far corner of pixel (10, 10) is about 1.41 away, so the whole pixel lies
// inside the disc.
TEST_F(agg_driver_test, a_dot_with_round_caps_shows) {
  vl_render_device device;
  make_device(device, 20, 20, VL_DIB_RGB);
  vl_path_data dot;
  line_path(dot, 10, 10, 10, 10);
  pdf_graphic_state_data gs;
  gs.line_width = 4;
  gs.line_cap = 1;
  EXPECT_TRUE(device.driver->draw_path(&dot, nullptr, &gs, 0, 0xFF000000, 0, 0, nullptr, 0));
  EXPECT_LT(byte_at(*device.target, 10, 10), 64);
}

// Checks that each call succeeds and that all of them together stay within a time limit. No pixels
// are compared, since such input has no agreed picture.
TEST_F(agg_driver_test, hostile_paths_finish_quickly) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  vl_render_device device;
  make_device(device, 64, 64, VL_DIB_ARGB);
  const auto started = std::chrono::steady_clock::now();
  vl_path_data wild;
  fill_path(wild, {{1e30f, 5, VL_PT_MOVETO},
                   {nan, 10, VL_PT_LINETO},
                   {inf, -inf, VL_PT_LINETO},
                   {-1e30f, 1e30f, VL_PT_BEZIERTO},
                   {1e30f, -1e30f, VL_PT_BEZIERTO},
                   {30, 40, VL_PT_BEZIERTO},
                   {5, 5, VL_PT_LINETO | VL_PT_CLOSE}});
  pdf_graphic_state_data gs;
  EXPECT_TRUE(device.draw_path(&wild, nullptr, &gs, 0xFF000000, 0xFF0000FF, VL_FILL_WINDING));
  // 1e30 times 1e30 is beyond the float range, so finite input points overflow here once they are
  // transformed.
  const vl_matrix huge(1e30f, 0, 0, 1e30f, 0, 0);
  EXPECT_TRUE(device.draw_path(&wild, &huge, &gs, 0xFF000000, 0xFF0000FF, VL_FILL_ALTERNATE));
  // A million points.
  vl_path_data big;
  ASSERT_TRUE(big.set_point_count(1000000));
  // The points stay inside the 64 by 64 target and repeat every 64 steps, which makes 15625 laps
  // over the same edges. The load is on the number of edges and on the coverage piling up in the
  // same pixels, not on large coordinates.
  for (int32_t i = 0; i < big.point_count; ++i)
    big.points[i] = {static_cast<float>(i % 64), static_cast<float>((i * 7) % 64),
                     i == 0 ? VL_PT_MOVETO : VL_PT_LINETO};
  EXPECT_TRUE(device.draw_path(&big, nullptr, nullptr, 0xFF00FF00, 0, VL_FILL_WINDING));
  // An enormous line width, round joins.
  vl_path_data zig;
  fill_path(zig,
            {{1, 1, VL_PT_MOVETO}, {50, 9, VL_PT_LINETO}, {3, 40, VL_PT_LINETO}, {60, 60, VL_PT_LINETO}});
  gs.line_width = 1e9f;
  gs.line_join = 1;
  gs.line_cap = 1;
  EXPECT_TRUE(device.draw_path(&zig, nullptr, &gs, 0, 0xFF0000FF, 0));
  // A dash array of 1000 values, with a huge phase and tiny values.
  std::vector<float> dashes(1000, 0.001f);
  gs.line_width = 1;
  lent_dashes lent(gs, dashes.data(), 1000);
  // The 1000 values add up to about 1 unit. Taking them off a phase of 1e30 one at a time would
  // not end, because at that size a float does not change when 1 is subtracted.
  gs.dash_phase = 1e30f;
  EXPECT_TRUE(device.draw_path(&zig, nullptr, &gs, 0, 0xFF0000FF, 0));
  // NaN makes every ordered comparison false, so a dash loop that waits for a length to pass a
  // limit would not stop by itself.
  std::fill(dashes.begin(), dashes.end(), nan);
  EXPECT_TRUE(device.draw_path(&zig, nullptr, &gs, 0, 0xFF0000FF, 0));
  // Clips of the same kind.
  EXPECT_TRUE(device.set_clip_path_fill(&wild, &huge, VL_FILL_WINDING));
  // One limit covers all the calls above. It is generous for slow machines, yet it catches work
  // that grows with coordinates, width or phase. The steady clock keeps changes of the system time
  // out of the result.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
