// Each shading type drawn by the rasterisers on a 144-point page at 72 and
// 150 dpi, against pdftoppm and mutool rendering the same file with "sh".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_mesh.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "engine/render/pdf_patch.h"
#include "engine/render/pdf_pattern.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/pdf_shading_raster.h"
#include "engine/render/tests/shading_test_support.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using shading_support::bit_writer;

// The page is square and the meshes decode their coordinates to 0 to 144, so this number also
// appears in the dictionaries. At 72 and 150 dpi it gives 144 and 300 whole pixels.
constexpr int32_t page_points = 144;

// A stream object with binary data.
std::string binary_stream(const std::string& dict_body, const std::string& data) {
  // The length comes from the string's size, so zero bytes in the data are kept and counted. The
  // line break before endstream is not part of it.
  return "<< " + dict_body + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Objects 5 onward; object 5 is the shading painted by "/Sh sh".
std::string make_pdf(const std::vector<std::string>& extra) {
  // Objects are numbered by position, and these four are the fixed ones. The first extra object
  // therefore becomes 5, the number the page's resources refer to, and a second one becomes 6.
  std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 144 144]/Contents 4 0 R/Resources<</Shading<</Sh 5 0 R>>>>>>",
      vl_oracle::stream("", "/Sh sh")};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return vl_oracle::classic_pdf(objects);
}

// 16-bit coordinates over the page, 8-bit components.
uint32_t coordinate(double points) {
  // Maps 0 to 144 points onto 0 to 65535, the inverse of the Decode range in the mesh
  // dictionaries. 72 points give 32767.5, rounded to 32768. Values outside the page do not fit the
  // 16 bits.
  return static_cast<uint32_t>(std::lround(points / page_points * 65535));
}

// A position in page points, before it is scaled to the 16-bit range.
struct mesh_point {
  double x, y;
};

std::string freeform_mesh() {
  bit_writer w;
  // One vertex record: flag, x, y, then three colour bytes. That is 64 bits, so records end on a
  // byte boundary and need no padding.
  auto vertex = [&](uint32_t flag, double x, double y, uint32_t r, uint32_t g, uint32_t b) {
    w.put(flag, 8);
    w.put(coordinate(x), 16);
    w.put(coordinate(y), 16);
    w.put(r, 8);
    w.put(g, 8);
    w.put(b, 8);
  };
  vertex(0, 0, 0, 255, 0, 0);
  vertex(0, 144, 0, 0, 255, 0);
  vertex(0, 60, 90, 0, 0, 255);
  // Flag 1 continues from the last two vertices of the triangle before, giving (144,0), (60,90),
  // (144,144).
  vertex(1, 144, 144, 255, 255, 255);
  // Flag 2 keeps the first and the last vertex of the previous triangle, here (144,0) and
  // (144,144). The new triangle covers the second one completely, so the picture also depends on
  // triangles being painted in stream order.
  vertex(2, 0, 144, 255, 255, 0);
  return binary_stream(
      "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 144 0 144 0 1 0 1 0 1]",
      w.bytes);
}

// A lattice has no flags: the reader finds the rows from VerticesPerRow, so the 3 there must match
// the loops. Nine vertices make four cells. Each vertex carries one parameter, not a colour, and
// the function turns it into blue to yellow.
std::string lattice_mesh() {
  bit_writer w;
  const double xs[3][3] = {{0, 72, 144}, {0, 85, 144}, {0, 60, 144}};
  const double ys[3] = {0, 70, 144};
  const double ts[3][3] = {{0, 0.5, 1}, {0.3, 0.9, 0.2}, {1, 0.2, 0.6}};
  for (int row = 0; row < 3; ++row)
    for (int k = 0; k < 3; ++k) {
      w.put(coordinate(xs[row][k]), 16);
      // The extra 8 applies to the centre vertex alone, which moves from y 70 to 78 and makes all
      // four cells irregular.
      w.put(coordinate(ys[row] + (k == 1 ? 8 * (row == 1) : 0)), 16);
      // The Decode range for the parameter is 0 to 1, so 0.2 is stored as 51.
      w.put(static_cast<uint32_t>(std::lround(ts[row][k] * 255)), 8);
    }
  return binary_stream(
      "/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /VerticesPerRow 3 "
      "/Decode [0 144 0 144 0 1] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 1 0] /N 1 >>",
      w.bytes);
}

// No count is written. The reader knows from the shading type and the flag how many points follow,
// so the caller must pass exactly that many: for a Coons patch 12 with flag 0 and 8 otherwise.
void put_points(bit_writer& w, const std::vector<mesh_point>& points) {
  for (const mesh_point& p : points) {
    w.put(coordinate(p.x), 16);
    w.put(coordinate(p.y), 16);
  }
}
// One byte per component, following the patch's points. A patch with flag 0 brings four corner
// colours, one that shares an edge only two.
void put_colors(bit_writer& w, const std::vector<std::vector<uint32_t>>& colors) {
  for (const auto& c : colors)
    for (uint32_t v : c) w.put(v, 8);
}

std::string coons_mesh() {
  bit_writer w;
  // Left patch: straight outer edges, a wavy right edge (points 6 to 9).
  w.put(0, 8);
  // The outline runs up the left side, along the top, down the wavy edge and back along the
  // bottom. Corners are points 0, 3, 6 and 9, and the four colours belong to them in that order.
  put_points(w, {{0, 0},
                 {0, 48},
                 {0, 96},
                 {0, 144},
                 {24, 144},
                 {48, 144},
                 {72, 144},
                 {110, 96},
                 {40, 48},
                 {72, 0},
                 {48, 0},
                 {24, 0}});
  put_colors(w, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}});
  // Right patch shares the wavy edge (flag 2: points 6 to 9, colours 2 and 3).
  w.put(2, 8);
  // The shared edge runs from (72,144) down to (72,0), so the new points go on from (72,0) along
  // the bottom, up the right side and back along the top. Blue and yellow carry over at the shared
  // corners; white and black belong to (144,0) and (144,144).
  put_points(w, {{96, 0}, {120, 0}, {144, 0}, {144, 48}, {144, 96}, {144, 144}, {120, 144}, {96, 144}});
  put_colors(w, {{255, 255, 255}, {0, 0, 0}});
  return binary_stream(
      "/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 144 0 144 0 1 0 1 0 1]",
      w.bytes);
}

// One tensor patch whose inner points are those of the Coons patch of its
// boundary, so that drawing it as that Coons patch is exact.
std::string tensor_mesh() {
  // p[i][j]: i along u (point 0 toward 9), j along v (point 0 toward 3).
  mesh_point p[4][4] = {};
  // The same walk round the outline as in a Coons patch, with the corners at positions 0, 3, 6 and
  // 9.
  const mesh_point boundary[12] = {{0, 0},     {15, 48},  {5, 96},   {0, 144}, {48, 130}, {96, 140},
                                   {144, 144}, {130, 96}, {140, 48}, {144, 0}, {96, 14},  {48, 4}};
  // Gives the grid place of each outline point, since the stream goes round the border while the
  // formula below needs rows and columns.
  const int index[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                            {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
  for (int k = 0; k < 12; ++k) p[index[k][0]][index[k][1]] = boundary[k];
  // Derives an inner point from the border, so the grid's border must be filled before this is
  // called. The weights -4, 12, -4, 6 and -1 add up to 9, which the division takes out again. For
  // (1,1) x is (6 * 63 - 2 * 144 + 3 * 188 - 144) / 9 = 56.67 and y is 46.
  auto inner = [&](int i, int j) {
    const int a = i == 1 ? 0 : 3, b = j == 1 ? 0 : 3;  // nearest corner
    const int na = 3 - a, nb = 3 - b;
    const int ai = i == 1 ? 1 : 2, bj = j == 1 ? 1 : 2;  // neighbour rows
    mesh_point r;
    r.x = (-4 * p[a][b].x + 6 * (p[a][bj].x + p[ai][b].x) - 2 * (p[a][nb].x + p[na][b].x) +
           3 * (p[na][bj].x + p[ai][nb].x) - p[na][nb].x) /
          9;
    r.y = (-4 * p[a][b].y + 6 * (p[a][bj].y + p[ai][b].y) - 2 * (p[a][nb].y + p[na][b].y) +
           3 * (p[na][bj].y + p[ai][nb].y) - p[na][nb].y) /
          9;
    return r;
  };
  bit_writer w;
  w.put(0, 8);
  std::vector<mesh_point> points(boundary, boundary + 12);
  // The stream wants the inner points after the border and in this circular order, (1,1), (1,2),
  // (2,2), (2,1), not row by row.
  for (auto [i, j] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 2}, std::pair{2, 1}})
    points.push_back(inner(i, j));
  put_points(w, points);
  put_colors(w, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
  return binary_stream(
      "/ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 144 0 144 0 1 0 1 0 1]",
      w.bytes);
}

// The objects are numbered from 5 in the file, with the shading first. The name becomes part of
// the test name, so it has to be unique and made of letters, digits and underscores. The tolerance
// is the colour difference the image comparison lets pass.
struct oracle_case {
  const char* name;
  std::vector<std::string> objects;
  int32_t tolerance;
};
// Makes the test framework print the name in place of the raw bytes of the structure.
void PrintTo(const oracle_case& c, std::ostream* os) { *os << c.name; }

std::vector<oracle_case> oracle_cases() {
  // The function-based program leaves x, y and their mean on the stack as the three colours: (0.5,
  // 1) gives 0.5, 1, 0.75. The radial case with an array has one function per component and no
  // Extend, so the area outside the larger circle stays white. The mesh cases get a wider
  // tolerance, 24 against 16.
  return {
      {"function_based",
       {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [144 0 0 144 0 0] /Function 6 0 "
        "R >>",
        binary_stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 2 div }")},
       16},
      {"axial",
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 20 124 100] /Extend [true true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"},
       16},
      {"axial_extend_end_only",
       {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [40 72 110 72] /Extend [false true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.8] /N 2 >> >>"},
       16},
      {"radial",
       {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [60 60 10 80 80 60] /Extend [true true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0.5] /N 1 >> >>"},
       16},
      {"radial_function_array",
       {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [72 72 50 72 72 5] "
        "/Function [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [0.2] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] >>"},
       16},
      {"free_form_mesh", {freeform_mesh()}, 24},
      {"lattice_mesh", {lattice_mesh()}, 24},
      {"coons_mesh", {coons_mesh()}, 24},
      {"tensor_mesh", {tensor_mesh()}, 24},
  };
}

// Parsers come from vl_new, so they have to go back through vl_delete and not through plain
// delete.
struct parser_deleter {
  void operator()(pdf_parser* p) const { vl_delete(p); }
};

class shading_oracle_test : public vl_engine_test, public ::testing::WithParamInterface<oracle_case> {
 protected:
  void SetUp() override {
    // The hooks are what lets the parser and the renderer handle colour operators, page content
    // and patterns. draw_page depends on them, as it goes through both.
    vl_render_register_color_hooks();
    pdf_color_register_ops();
    vl_render_register_content_hooks();
    vl_render_register_pattern_hooks();
    vl_engine_test::SetUp();
  }
};

// The file parsed from memory; null when it does not parse.
std::unique_ptr<pdf_parser, parser_deleter> open_parser(const std::string& pdf) {
  std::unique_ptr<pdf_parser, parser_deleter> parser(vl_new<pdf_parser>());
  // The reader works on an engine-heap copy, so the parser does not depend on how long the
  // caller's string lives.
  auto* copy = static_cast<uint8_t*>(vl_alloc(pdf.size()));
  std::memcpy(copy, pdf.data(), pdf.size());
  // A result other than zero is a parse error; the parser is then destroyed and the caller gets
  // null.
  if (parser->start_parse(vl_new<vl_memory_streamreader>(copy, static_cast<int32_t>(pdf.size()), true)) != 0)
    parser.reset();
  return parser;
}

// Draws the shading of the parsed page the way the renderer would for "sh"
// on a white page.
void draw_ours(const std::string& pdf, int32_t size, vl_dib& target) {
  // The parser stays in scope for the whole function because the document and all objects used
  // below belong to it. A failed ASSERT leaves this function but not the test, which then compares
  // a bitmap that is still white.
  std::unique_ptr<pdf_parser, parser_deleter> parser = open_parser(pdf);
  ASSERT_NE(parser, nullptr);
  pdf_document* doc = parser->get_document();
  ASSERT_NE(doc, nullptr);
  pdf_object_dictionary* page = doc->get_page(0);
  pdf_object_dictionary* shadings =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(page, "Resources"), "Shading");
  pdf_object* object = pdf_object_dictionary::get_element_value(shadings, "Sh");
  ASSERT_NE(object, nullptr);
  auto* pattern = vl_new<pdf_shading_pattern>(doc, object, true);
  // Loading comes before the reads below: the shading type, colour space and functions are taken
  // from the loaded pattern.
  ASSERT_TRUE(pattern->load());
  ASSERT_NE(pattern->colorspace, nullptr);
  const float scale = static_cast<float>(size) / page_points;
  // Scales points to pixels and turns the y axis over. At 300 pixels the page corner (0,0) goes to
  // (0,300) and (144,144) to (300,0).
  const vl_matrix m(scale, 0, 0, -scale, 0, static_cast<float>(size));
  pdf_object* dict = pattern->get_shading_dict();
  auto* functions = pattern->functions;
  const int32_t count = pattern->function_count;
  // Types 1 to 3 are described by their dictionary alone. Types 4 to 7 get the stream object
  // itself, because their vertices are in its data. The 255 in each call is full opacity.
  switch (pattern->shading_type) {
    case 1:
      pdf_draw_function_shading(&target, m, dict, functions, count, pattern->colorspace, 255);
      break;
    case 2:
      pdf_draw_axial_shading(&target, m, dict, functions, count, pattern->colorspace, 255);
      break;
    case 3:
      pdf_draw_radial_shading(&target, m, dict, functions, count, pattern->colorspace, 255);
      break;
    case 4:
      pdf_draw_freeform_mesh(&target, m, object, functions, count, pattern->colorspace, 255);
      break;
    case 5:
      pdf_draw_lattice_mesh(&target, m, object, functions, count, pattern->colorspace, 255);
      break;
    // Both patch types share one function, and its first argument tells it whether 16 points or 12
    // make up a full patch. The result is dropped, as the comparison of the pixels judges the
    // drawing.
    case 6:
    case 7:
      (void)pdf_draw_patch_mesh(pattern->shading_type == 7, &target, m, object, functions, count,
                                pattern->colorspace, 255);
      break;
    default:
      ADD_FAILURE() << "type " << pattern->shading_type;
  }
  // Deleted here while the parser, and with it the document the pattern was made from, still
  // exists.
  vl_delete(pattern);
}

// The whole page through the renderer: "sh" parsed into a shading object
// and drawn by the pattern layer over these rasterisers.
void draw_page(const std::string& pdf, int32_t size, vl_dib& target, bool with_context = false) {
  // Declared first so that it is destroyed last: page, device, context and status all go before
  // the document they were built on.
  std::unique_ptr<pdf_parser, parser_deleter> parser = open_parser(pdf);
  ASSERT_NE(parser, nullptr);
  pdf_document* doc = parser->get_document();
  ASSERT_NE(doc, nullptr);
  auto page = std::make_unique<pdf_page>();
  page->load(doc, doc->get_page(0));
  // Parsing follows load, and the object list it fills is what the render call below walks
  // through.
  page->parse_content();
  vl_render_device device;
  ASSERT_TRUE(device.attach(&target, 0, 0, nullptr, false));
  // Soft masks are drawn from the document's resources: they need a context.
  pdf_render_context context(doc, page->resources, page->render_cache);
  pdf_render_status status;
  // The context is built in either case but passed on only when asked for, so the plain comparison
  // runs without one.
  ASSERT_TRUE(status.init(0, with_context ? &context : nullptr, &device, nullptr, nullptr, nullptr, nullptr,
                          nullptr, 0, false, false, nullptr, 0));
  vl_matrix m;
  page->get_display_matrix(m, 0, 0, size, size, 0);
  device.save_state();
  status.render_object_list(page.get(), m);
  device.restore_state(false);
  page->release_objects();
}

TEST_P(shading_oracle_test, agrees_with_outside_renderers) {
  const oracle_case& c = GetParam();
  VL_REQUIRE_ORACLE(vl_test::any_oracle_present({"pdftoppm", "mutool"}), "pdftoppm or mutool");
  const std::vector<vl_oracle::renderer> renderers = vl_oracle::installed_renderers();
  vl_oracle::temp_dir dir("shading_oracle");
  const std::string pdf = make_pdf(c.objects);
  ASSERT_TRUE(dir.write("page.pdf", pdf));
  for (int dpi : {72, 150}) {
    SCOPED_TRACE(dpi);
    const int size = page_points * dpi / 72;
    std::vector<vl_oracle::image> theirs;
    ASSERT_EQ(vl_oracle::draw_all(renderers, dir, dir.file("page.pdf"), dpi, size, size, theirs), "");
    // The two bitmaps take different routes to the same picture: one calls the rasteriser
    // directly, the other goes through parser, page and renderer. They also differ in format, with
    // and without alpha.
    vl_dib direct, page;
    ASSERT_TRUE(direct.create(size, size, VL_DIB_ARGB));
    ASSERT_TRUE(page.create(size, size, VL_DIB_RGB));
    direct.clear(0xFFFFFFFF);
    page.clear(0xFFFFFFFF);
    draw_ours(pdf, size, direct);
    draw_page(pdf, size, page);
    // Checking both tells where a fault lies: if the direct drawing agrees and the page does not,
    // the layers above the rasteriser are to blame.
    for (vl_dib* drawn : {&direct, &page}) {
      SCOPED_TRACE(drawn == &direct ? "rasteriser" : "page");
      const vl_oracle::image ours = vl_oracle::to_image(*drawn);
      // The index picks the renderer's name for the message as well, which relies on the images
      // being in the order of the renderer list.
      for (size_t o = 0; o < theirs.size(); ++o)
        EXPECT_LE(vl_oracle::compare(ours, theirs[o], c.tolerance).mean, 3.0)
            << vl_oracle::tool_name(renderers[o]);
      // The mean above can hide a small spot that is far off, so at least 98 percent of the pixels
      // must also be near. At 300 pixels that is 88200 of 90000.
      EXPECT_GE(vl_oracle::near_count(ours, theirs, c.tolerance),
                static_cast<size_t>(size * size * 98 / 100));
    }
  }
}

// Each case runs as a test of its own, named after the shading, and every TEST_P of this fixture
// gets the full set.
INSTANTIATE_TEST_SUITE_P(types, shading_oracle_test, ::testing::ValuesIn(oracle_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The shading (object 5) over a checkered backdrop, painted by `paint`
// with the graphic states /A (fill alpha 0.75) and /M (a soft mask of
// constant luminosity 0.4) and the pattern /P of the shading at hand.
std::string backdrop_pdf(const std::vector<std::string>& extra, const std::string& paint) {
  std::string grid = "0.1 0.2 0.3 rg";
  // Squares of 12 points, 24 apart, with every second row moved by 12: row 0 starts at x 0, row 1
  // at x 12. Both dark and white backdrop thus lie under all parts of the shading.
  for (int y = 0; y < 144; y += 12)
    for (int x = (y / 12) % 2 * 12; x < 144; x += 24)
      grid += " " + std::to_string(x) + " " + std::to_string(y) + " 12 12 re";
  grid += " f ";
  // The number of the mask group, which comes after the four fixed objects and the extras. With
  // one extra it is 6, with two 7.
  const size_t n = 5 + extra.size();
  // A grey of 0.4 over the whole page gives the mask the same value everywhere, so it acts like a
  // constant alpha.
  const std::string mask_group = vl_oracle::stream(
      "/Type/XObject/Subtype/Form/BBox[0 0 144 144]/Group<</S/Transparency/CS/DeviceRGB>>", "0.4 g 0 0 144 144 re f");
  std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 144 144]/Contents 4 0 R/Resources<</Shading<</Sh 5 0 R>>"
      "/ExtGState<</A<</ca 0.75>>/M<</SMask<</S/Luminosity/G " +
          std::to_string(n) + " 0 R>>>>>>/Pattern<</P<</PatternType 2/Shading 5 0 R>>>>>>>>",
      vl_oracle::stream("", grid + paint)};
  objects.insert(objects.end(), extra.begin(), extra.end());
  // Has to stay last, since the number worked out above counts on it.
  objects.push_back(mask_group);
  return vl_oracle::classic_pdf(objects);
}

}  // namespace

// A shading painted with a fill alpha or through a soft mask lets the
// backdrop show through: each pixel is alpha x (the shading painted
// opaque) + (1 - alpha) x (the backdrop alone), within 2 levels. The
// formula holds at anti-aliased edges too, as both sides scale alike.
TEST_P(shading_oracle_test, fill_alpha_and_soft_masks_composite_the_shading) {
  const oracle_case& c = GetParam();
  const int size = 144;
  // Each call builds, parses and draws a complete file, so no graphic state passes from one
  // picture to the next. The context is switched on because of the soft mask.
  auto render = [&](const std::string& paint) {
    vl_dib page;
    EXPECT_TRUE(page.create(size, size, VL_DIB_RGB));
    page.clear(0xFFFFFFFF);
    draw_page(backdrop_pdf(c.objects, paint), size, page, true);
    return vl_oracle::to_image(page);
  };
  // With nothing painted on top this is the second term of the blend.
  const vl_oracle::image backdrop = render("");
  const vl_oracle::image opaque_sh = render("/Sh sh");
  // The pattern fill has its own opaque picture, so any difference between it and "sh" does not
  // count as a blending error.
  const vl_oracle::image opaque_pattern = render("/Pattern cs /P scn 0 0 144 144 re f");
  struct row {
    const char* name;
    std::string paint;
    const vl_oracle::image* opaque;
    double alpha;
  };
  // The alphas repeat the values in the graphic states of backdrop_pdf and have to change along
  // with them.
  const row rows[] = {
      {"sh with ca", "/A gs /Sh sh", &opaque_sh, 0.75},
      {"pattern fill with ca", "/A gs /Pattern cs /P scn 0 0 144 144 re f", &opaque_pattern, 0.75},
      {"sh with a soft mask", "/M gs /Sh sh", &opaque_sh, 0.4},
      {"pattern fill with a soft mask", "/M gs /Pattern cs /P scn 0 0 144 144 re f", &opaque_pattern, 0.4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const vl_oracle::image got = render(r.paint);
    // The loop below indexes all images with one counter, so a difference in size has to end the
    // test first.
    ASSERT_EQ(got.rgb.size(), backdrop.rgb.size());
    int worst = 0;
    size_t worst_at = 0;
    for (size_t i = 0; i < got.rgb.size(); ++i) {
      // An opaque 100 over white at alpha 0.75 should give 75 + 63.75 = 138.75, so results from
      // 137 to 141 pass. Where the shading leaves the page unpainted, the opaque picture equals
      // the backdrop and so does the wanted value.
      const double want = r.alpha * r.opaque->rgb[i] + (1 - r.alpha) * backdrop.rgb[i];
      const int d = static_cast<int>(std::lround(std::fabs(got.rgb[i] - want)));
      if (d > worst) {
        worst = d;
        worst_at = i;
      }
    }
    // The worst single channel is judged, not an average. Three values are stored per pixel, row
    // by row, so index 4 is channel 1 of pixel 1,0.
    EXPECT_LE(worst, 2) << "at pixel " << worst_at / 3 % size << "," << worst_at / 3 / size << " channel "
                        << worst_at % 3 << ": " << int(got.rgb[worst_at]) << " for opaque "
                        << int(r.opaque->rgb[worst_at]) << " over " << int(backdrop.rgb[worst_at]);
  }
}
