// Function-based, axial and radial rasterisers: which pixels they paint and
// with which table entries, on small synthetic shadings.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/vl_matrix.h"
#include "engine/render/pdf_shading_raster.h"
#include "engine/render/tests/shading_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace shading_support;

// Draws function-based, axial and radial shadings on small canvases filled with a marker colour
// and compares pixels with exact words. One table of rows checks geometry: where paint lands and
// which ramp entry it takes. A second table checks how function outputs, colour space and alpha
// combine into a colour. In both, dictionary text is parsed, function slots and a pass-through
// colour space are built, and the rasteriser writes to a fresh canvas. The last test passes
// bitmaps and a colour space that must be refused.
class shading_test : public vl_engine_test {};

const char gray_ramp[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
// The bar separates the dictionary from the program. The program finds x and then y on its stack
// and pops y, so the gray is x alone: pixel (0, 1) is black and (1, 0) white.
const char gray_calc[] = "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>|{ pop }";

// The product copies v into red, green and blue, so v must stay within 0 to 255. The last table
// entry is 254, not 255, because the ramp is sampled at 255 / 256: (255 * 510 + 256) / 512 = 254.
constexpr uint32_t gray(uint32_t v) { return 0xFF000000u | v * 0x010101u; }
// Table entry i is the ramp at i / 256.
constexpr uint32_t entry(uint32_t i) { return gray((i * 255 * 2 + 256) / 512); }

struct pixel {
  int32_t x, y;
  uint32_t word;
};

struct raster_case {
  const char* name;
  int32_t type;
  std::string dict;
  int32_t width, height;
  std::vector<pixel> pixels;
  int32_t painted = -1;  // -1: not checked
  // Maps shading space to the bitmap. With a scale of 2, pixel 100 maps back to x = 50, the end of
  // an axis from 0 to 50.
  vl_matrix matrix = vl_matrix();
};
// googletest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const raster_case& c, std::ostream* os) { *os << c.name; }

// The type is the number a shading dictionary gives as ShadingType; other values draw nothing.
void draw(int32_t type, vl_dib* bitmap, const vl_matrix& m, pdf_object* dict, const function_slots& f,
          const pdf_colorspace* space, int32_t alpha) {
  if (type == 1) pdf_draw_function_shading(bitmap, m, dict, f.data(), f.count(), space, alpha);
  if (type == 2) pdf_draw_axial_shading(bitmap, m, dict, f.data(), f.count(), space, alpha);
  if (type == 3) pdf_draw_radial_shading(bitmap, m, dict, f.data(), f.count(), space, alpha);
}

// In float arithmetic 3e38 * 3e38 overflows to infinity, so the determinant a * d - b * c is
// infinity minus infinity, not a number.
const vl_matrix not_a_number_matrix(3e38f, 3e38f, 3e38f, 3e38f, 0, 0);

// The axial rows fit an index of s * 255 rounded to nearest, with a pixel outside once the index
// leaves 0 to 255. On an axis of 10000, x = 10019 gives 255.48 and takes entry 255, while 10020
// gives 255.51 and stays untouched; 10 before the start gives -0.255 and entry 0, 20 before gives
// -0.51 and needs Extend. Both ends count, so 0 to 100 paints 101 columns, and a function domain
// scaled by 10 paints 11 x 11 = 121 pixels.
const std::vector<raster_case> raster_cases = {
    {"axial_paints_columns_0_to_100",
     2,
     "<< /Coords [0 0 100 0] >>",
     200,
     1,
     {{0, 0, entry(0)}, {50, 0, entry(128)}, {100, 0, entry(255)}, {101, 0, untouched}, {199, 0, untouched}},
     101},
    {"axial_extend_end_paints_the_rest",
     2,
     "<< /Coords [0 0 100 0] /Extend [false true] >>",
     200,
     1,
     {{100, 0, entry(255)}, {101, 0, entry(255)}, {199, 0, entry(255)}},
     200},
    {"axial_rounds_s_just_above_one_to_the_last_entry",
     2,
     "<< /Coords [0 0 10000 0] >>",
     10021,
     1,
     {{10019, 0, entry(255)}, {10020, 0, untouched}}},
    {"axial_rounds_a_tiny_negative_s_to_entry_0",
     2,
     "<< /Coords [10 0 10010 0] >>",
     2,
     1,
     {{0, 0, entry(0)}}},
    {"axial_before_the_start_needs_extend", 2, "<< /Coords [20 0 10020 0] >>", 1, 1, {{0, 0, untouched}}},
    {"axial_extend_start", 2, "<< /Coords [20 0 10020 0] /Extend [true false] >>", 1, 1, {{0, 0, entry(0)}}},
    {"axial_domain_moves_the_table",
     2,
     "<< /Coords [0 0 100 0] /Domain [0.5 1] >>",
     1,
     1,
     {{0, 0, entry(128)}}},
    {"axial_matrix_maps_pixels_back",
     2,
     "<< /Coords [0 0 50 0] >>",
     110,
     1,
     {{100, 0, entry(255)}, {101, 0, untouched}},
     101,
     vl_matrix(2, 0, 0, 2, 0, 0)},
    {"axial_with_coinciding_points_paints_nothing",
     2,
     "<< /Coords [5 0 5 0] /Extend [true true] >>",
     10,
     10,
     {},
     0},
    {"axial_without_coords_paints_nothing", 2, "<< /Extend [true true] >>", 10, 10, {}, 0},
    {"axial_not_a_number_paints_nothing",
     2,
     "<< /Coords [0 0 10 0] /Extend [true true] >>",
     10,
     10,
     {},
     0,
     not_a_number_matrix},
    {"radial_distance_20_is_half_way",
     3,
     "<< /Coords [50 50 0 50 50 40] >>",
     100,
     100,
     {{70, 50, entry(128)}, {50, 50, entry(0)}, {95, 50, untouched}}},
    {"radial_extend_end",
     3,
     "<< /Coords [50 50 0 50 50 40] /Extend [false true] >>",
     100,
     100,
     {{95, 50, entry(255)}, {0, 0, entry(255)}},
     10000},
    {"radial_larger_start_takes_the_smaller_root",
     3,
     "<< /Coords [50 50 40 50 50 0] >>",
     100,
     100,
     {{70, 50, entry(128)}, {95, 50, untouched}}},
    {"radial_larger_start_extends_outward",
     3,
     "<< /Coords [50 50 40 50 50 0] /Extend [true false] >>",
     100,
     100,
     {{95, 50, entry(0)}}},
    {"radial_touching_circles_without_slope_paint_nothing",
     3,
     "<< /Coords [0 0 10 0 0 10] /Extend [true true] >>",
     20,
     20,
     {},
     0},
    {"radial_not_a_number_paints_nothing",
     3,
     "<< /Coords [50 50 0 50 50 40] /Extend [true true] >>",
     10,
     10,
     {},
     0,
     not_a_number_matrix},
    {"function_unit_domain_paints_four_pixels",
     1,
     "<< >>",
     4,
     4,
     {{0, 0, gray(0)}, {1, 0, gray(255)}, {0, 1, gray(0)}, {1, 1, gray(255)}, {2, 0, untouched}},
     4},
    {"function_matrix_scales_the_domain",
     1,
     "<< /Matrix [10 0 0 10 0 0] >>",
     20,
     20,
     {{10, 10, gray(255)}, {5, 0, gray(128)}, {11, 0, untouched}},
     121},
    {"function_domain_bounds_are_inside",
     1,
     "<< /Domain [0 1 0 1] /Matrix [2 0 0 2 0 0] >>",
     5,
     5,
     {{2, 2, gray(255)}, {3, 2, untouched}},
     9},
    {"function_not_a_number_paints_nothing", 1, "<< >>", 4, 4, {}, 0, not_a_number_matrix},
};

// WithParamInterface is added to the engine fixture because TestWithParam would bring a second
// test base class.
class shading_raster_test : public vl_engine_test, public ::testing::WithParamInterface<raster_case> {};

TEST_P(shading_raster_test, paints_exactly_the_expected_pixels) {
  const raster_case& c = GetParam();
  owned_object dict(parse(c.dict));
  // A function-based shading feeds x and y to its function, the other two types a single
  // parameter, hence the two sources.
  function_slots functions({c.type == 1 ? gray_calc : gray_ramp});
  pass_through_space space(1);
  canvas out(c.width, c.height);
  draw(c.type, out.dib(), c.matrix, dict.get(), functions, &space, 255);
  for (const pixel& p : c.pixels) {
    EXPECT_EQ(out.at(p.x, p.y), p.word) << "pixel " << p.x << "," << p.y;
  }
  if (c.painted >= 0) {
    EXPECT_EQ(out.painted(), c.painted);
  }
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(cases, shading_raster_test, ::testing::ValuesIn(raster_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct color_case {
  const char* name;
  std::vector<std::string> functions;
  int32_t components;
  int32_t alpha;
  uint32_t expected;  // at s = 0.5
};
void PrintTo(const color_case& c, std::ostream* os) { *os << c.name; }

// Equal C0 and C1 make these functions constant, so a component shows which slot it came from.
const char red_one[] = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >>";
const char half[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>";
const char zero[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >>";

// Outputs 1, 0.5 and 0 give FF, 80 and 00. An empty slot uses up no component, so the colour stays
// the same. With alpha 0x80 the gray is still 0x80: colours are not premultiplied.
const std::vector<color_case> color_cases = {
    {"outputs_fill_components_in_slot_order", {red_one, half, zero}, 3, 255, 0xFFFF8000},
    {"an_empty_slot_is_skipped", {red_one, "", half, zero}, 3, 255, 0xFFFF8000},
    {"fewer_outputs_than_components_are_zero_filled", {gray_ramp}, 3, 255, 0xFF800000},
    {"alpha_is_the_top_byte", {gray_ramp}, 1, 0x80, 0x80808080},
    {"no_function_paints_nothing", {}, 3, 255, untouched},
    {"only_empty_slots_paint_nothing", {"", ""}, 3, 255, untouched},
};

class shading_color_test : public vl_engine_test, public ::testing::WithParamInterface<color_case> {};

// Pixel 50 lies half way in both shadings: 50 of 100 along the axis, and at distance 50 between
// radii 0 and 100. Both must therefore give the same colour.
TEST_P(shading_color_test, functions_and_space_make_the_colour) {
  const color_case& c = GetParam();
  function_slots functions(c.functions);
  pass_through_space space(c.components);
  owned_object axial(parse("<< /Coords [0 0 100 0] >>"));
  owned_object radial(parse("<< /Coords [0 0 0 0 0 100] >>"));
  canvas a(60, 1), r(60, 1);
  pdf_draw_axial_shading(a.dib(), vl_matrix(), axial.get(), functions.data(), functions.count(), &space,
                         c.alpha);
  pdf_draw_radial_shading(r.dib(), vl_matrix(), radial.get(), functions.data(), functions.count(), &space,
                          c.alpha);
  EXPECT_EQ(a.at(50, 0), c.expected);
  EXPECT_EQ(r.at(50, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, shading_color_test, ::testing::ValuesIn(color_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(shading_test, shadings_refuse_bitmaps_they_cannot_write) {
  owned_object dict(parse("<< /Coords [0 0 10 0] /Extend [true true] >>"));
  function_slots functions({gray_ramp});
  pass_through_space space(1);
  vl_dib rgb;
  ASSERT_TRUE(rgb.create(4, 4, VL_DIB_RGB));
  rgb.clear(0xFF123456);
  for (int32_t type : {1, 2, 3}) draw(type, &rgb, vl_matrix(), dict.get(), functions, &space, 255);
  for (int32_t type : {1, 2, 3}) draw(type, nullptr, vl_matrix(), dict.get(), functions, &space, 255);
  // An axial ramp would cover this pixel and leave three equal channels, so the old colour shows
  // that nothing was written. The mask drops the top byte, which a 24-bit bitmap does not store.
  EXPECT_EQ(rgb.get_pixel(1, 1) & 0xFFFFFF, 0x123456u);
  canvas out(4, 4);
  // Here the bitmap is a writable one, so the null colour space is what stops the painting.
  pdf_draw_axial_shading(out.dib(), vl_matrix(), dict.get(), functions.data(), functions.count(), nullptr,
                         255);
  EXPECT_EQ(out.painted(), 0);
}

}  // namespace
