// Mesh data and triangle meshes: the bit reader, the reader's refusals and
// decoding, mesh boxes, the Gouraud span rules and the free-form and
// lattice meshes drawn from small packed streams.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/render/pdf_mesh.h"
#include "engine/render/tests/shading_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace shading_support;

// Checks mesh shadings from the bit level up to finished pixels. Small streams are packed in
// memory, then read by the bit reader, measured by the box function, or drawn by the free-form and
// lattice functions. The expected picture of a mesh is built by calling the Gouraud triangle
// function directly, so that function's own span tests underlie the mesh tests. Drawn pixels are
// compared exactly, which makes vertex order and drawing order part of what is checked.
class mesh_test : public vl_engine_test {};

// ---- bit reader -----------------------------------------------------------------------------

struct bit_step {
  // Width asked for, value expected, and bit position expected after the call. A refused read
  // shows as value 0 with the position unchanged.
  uint32_t n;
  uint32_t value;
  uint32_t position_after;
};

// The steps share one reader, so each starts where the last one stopped. After 1 and 3 bits the
// position is 4, and the next 8 bits straddle the two bytes: 0011 and 0101 give 0x35. Asking for 5
// bits at position 12 is refused with 4 left, and the following read of 4 bits still gets 0101,
// which is 5.
TEST(mesh_bit_reader, reads_msb_first_and_refuses_reads_past_the_end) {
  const uint8_t bytes[] = {0xB3, 0x55};  // 1011 0011 0101 0101
  const bit_step steps[] = {{1, 1, 1},  {3, 3, 4},  {0, 0, 4},  {8, 0x35, 12},
                            {5, 0, 12}, {4, 5, 16}, {1, 0, 16}, {33, 0, 16}};
  pdf_bit_reader reader;
  reader.init(bytes, 2);
  for (const bit_step& s : steps) {
    EXPECT_EQ(reader.get_bits(s.n), s.value) << "n " << s.n;
    EXPECT_EQ(reader.position, s.position_after) << "n " << s.n;
  }
  // Three bits asked with two left: nothing read, nothing moved.
  reader.init(bytes, 2);
  reader.position = 14;
  EXPECT_EQ(reader.get_bits(3), 0u);
  EXPECT_EQ(reader.position, 14u);
  // 32 bits across five bytes.
  const uint8_t wide[] = {0x80, 0x00, 0x00, 0x01, 0xFF};
  // After the first bit, the 32-bit read takes 7 bits of the first byte, three whole bytes and one
  // bit of 0xFF. That is thirty zeros and then 11, so the value is 3. The position is then 33, and
  // aligning moves it to 40.
  reader.init(wide, 5);
  EXPECT_EQ(reader.get_bits(1), 1u);
  EXPECT_EQ(reader.get_bits(32), 3u);
  reader.byte_align();
  EXPECT_EQ(reader.position, 40u);
}

// ---- packed streams -------------------------------------------------------------------------

// A mesh stream of 8-bit coordinates (Decode 0..255, so the bytes are the
// coordinates) and 8-bit RGB components.
struct mesh_data {
  bit_writer bits;
  // Zero means that vertices carry no flag at all, as the lattice test needs.
  int32_t flag_bits;
  explicit mesh_data(int32_t flag_width = 8) : flag_bits(flag_width) {}
  // One byte-aligned free-form vertex.
  mesh_data& vertex(uint32_t flag, uint32_t x, uint32_t y, uint32_t r, uint32_t g, uint32_t b) {
    // Order matters here: flag, x, y, then the colour, with padding at the end of the vertex. With
    // an 8-bit flag a vertex takes 6 bytes, without a flag 5; the cut sizes in the tests count on
    // this.
    if (flag_bits) bits.put(flag, flag_bits);
    point(x, y);
    bits.put(r, 8);
    bits.put(g, 8);
    bits.put(b, 8);
    bits.align();
    return *this;
  }
  // Writes no flag and no padding, so patch data can put many points after a single flag.
  mesh_data& point(uint32_t x, uint32_t y) {
    bits.put(x, 8);
    bits.put(y, 8);
    return *this;
  }
  std::string dict(int32_t type, const std::string& extra = "") const {
    std::string d = "<< /ShadingType " + std::to_string(type) + " /BitsPerCoordinate 8 /BitsPerComponent 8 ";
    // Type 5 gets no flag width, as its vertices have no flag. The Decode array holds ten numbers:
    // a pair each for x, y and the three colour components.
    if (type != 5) d += "/BitsPerFlag " + std::to_string(flag_bits) + " ";
    return d + "/Decode [0 255 0 255 0 1 0 1 0 1] " + extra + ">>";
  }
  // The last "cut" bytes are dropped from the data while the dictionary stays the same, which
  // gives a stream that ends in the middle of an element. The cut must not exceed the data size,
  // or the length would wrap around.
  pdf_object* make(int32_t type, const std::string& extra = "", size_t cut = 0) const {
    return stream(dict(type, extra), bits.bytes.substr(0, bits.bytes.size() - cut));
  }
};

// Takes colours as 0 to 255 and stores 0 to 1, the same value the reader gets from a colour byte
// under a Decode range of 0 1.
pdf_mesh_vertex v(float x, float y, float r, float g, float b) { return {x, y, r / 255, g / 255, b / 255}; }

// ---- reader ---------------------------------------------------------------------------------

struct init_case {
  // The name labels the case in test output, so it has to be unique and made of letters, digits
  // and underscores.
  const char* name;
  std::string dict;
  size_t data_bytes;
  // Number of components of the colour space. When functions are given, the stream holds one
  // parameter per vertex instead, whatever this number is.
  int32_t components;
  int32_t functions;
  int32_t type;
  bool accepted;
};
void PrintTo(const init_case& c, std::ostream* os) { *os << c.name; }

// Two coordinate ranges and one component range. It fits the cases with a function, where the
// stream has a single parameter even though the colour space has 3 components.
const char one_component[] = "/Decode [0 1 0 1 0 1] ";

// Decode must have exactly 4 + 2 * n numbers, with n the components stored in the stream: 6 for
// one, 10 for three, 20 for eight. Nine components are refused although their 22 numbers match. In
// the row cases a lattice vertex takes 3 bytes, so 9 bytes hold a row of 3 but not one of 4. A row
// of a billion vertices would need 24 billion bits, more than a 32-bit count can hold.
const std::vector<init_case> init_cases = {
    {"plain_free_form",
     std::string("<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 ") + one_component + ">>", 12, 3,
     1, 4, true},
    {"absent_flag_width", std::string("<< /BitsPerCoordinate 8 /BitsPerComponent 8 ") + one_component + ">>",
     12, 3, 1, 4, true},
    {"coordinate_width_3",
     std::string("<< /BitsPerCoordinate 3 /BitsPerComponent 8 /BitsPerFlag 8 ") + one_component + ">>", 12, 3,
     1, 4, false},
    {"coordinate_width_0", std::string("<< /BitsPerComponent 8 /BitsPerFlag 8 ") + one_component + ">>", 12,
     3, 1, 4, false},
    {"component_width_32",
     std::string("<< /BitsPerCoordinate 8 /BitsPerComponent 32 /BitsPerFlag 8 ") + one_component + ">>", 12,
     3, 1, 4, false},
    {"flag_width_1",
     std::string("<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 1 ") + one_component + ">>", 12, 3,
     1, 4, false},
    {"lattice_ignores_the_flag_width",
     std::string("<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 1 /VerticesPerRow 2 ") +
         one_component + ">>",
     12, 3, 1, 5, true},
    {"decode_too_short", "<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0] >>",
     12, 3, 1, 4, false},
    {"decode_too_long",
     "<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1] >>", 12, 3, 1, 4,
     false},
    {"three_components_without_functions",
     "<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1] >>", 12, 3, 0,
     4, true},
    {"eight_components",
     "<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 "
     "1 0 1] >>",
     12, 8, 0, 4, true},
    {"nine_components",
     "<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 "
     "1 0 1 0 "
     "1] >>",
     12, 9, 0, 4, false},
    {"rows_the_data_can_hold",
     std::string("<< /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 3 ") + one_component + ">>", 9,
     3, 1, 5, true},
    {"rows_longer_than_the_data",
     std::string("<< /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 4 ") + one_component + ">>", 9,
     3, 1, 5, false},
    {"rows_of_a_billion_vertices",
     std::string("<< /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 1000000000 ") + one_component +
         ">>",
     9, 3, 1, 5, false},
};

class mesh_reader_init_test : public vl_engine_test, public ::testing::WithParamInterface<init_case> {};

TEST_P(mesh_reader_init_test, accepts_only_widths_and_ranges_that_fit) {
  const init_case& c = GetParam();
  // The data is all zero bytes, since only its length matters to init here.
  owned_object shading(stream(c.dict, std::string(c.data_bytes, '\0')));
  function_slots functions(std::vector<std::string>(
      static_cast<size_t>(c.functions), "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"));
  pass_through_space space(c.components);
  pdf_mesh_reader reader;
  EXPECT_EQ(reader.init(shading.get(), functions.data(), functions.count(), &space, c.type), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(cases, mesh_reader_init_test, ::testing::ValuesIn(init_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same dictionary is used with and without data, so the missing stream is the one reason for
// the first refusal and the null colour space the one reason for the second.
TEST_F(mesh_test, mesh_reader_refuses_a_dictionary_or_no_colour_space) {
  const std::string dict =
      "<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>";
  owned_object not_stream(parse(dict));
  owned_object shading(stream(dict, "abcd"));
  pass_through_space space(1);
  pdf_mesh_reader a, b;
  EXPECT_FALSE(a.init(not_stream.get(), nullptr, 0, &space));
  EXPECT_FALSE(b.init(shading.get(), nullptr, 0, nullptr));
}

// A raw value is divided by the largest value of its width and then mapped to its Decode range.
// For 16 bits, 0x8000 gives 32768 / 65535 * 100 = 50.00076, and 0x4000 gives 25.00038. The 32-bit
// case covers the full width, where the largest value is 0xFFFFFFFF.
TEST_F(mesh_test, mesh_reader_decodes_coordinates_and_colours_through_the_ranges) {
  struct coordinate_case {
    int32_t bits;
    std::string data;
    float x, y;
  };
  const coordinate_case cases[] = {
      {8, std::string("\xFF\x00", 2), 100, 0},
      {8, std::string("\x00\xFF", 2), 0, 100},
      {32, std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8), 100, 0},
      {16, std::string("\x80\x00\x40\x00", 4), 50.00076f, 25.00038f},
  };
  pass_through_space space(1);
  for (const coordinate_case& c : cases) {
    owned_object shading(stream("<< /BitsPerCoordinate " + std::to_string(c.bits) +
                                    " /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 100 0 100 0 1] >>",
                                c.data));
    pdf_mesh_reader reader;
    ASSERT_TRUE(reader.init(shading.get(), nullptr, 0, &space));
    // Starts outside the Decode range, so a value the reader did not write cannot pass for a
    // decoded one.
    float x = -1, y = -1;
    reader.read_coordinates(x, y);
    EXPECT_NEAR(x, c.x, 1e-3) << c.bits;
    EXPECT_NEAR(y, c.y, 1e-3) << c.bits;
  }
  // Three one-output functions give the components of the colour in slot order.
  owned_object shading(
      stream("<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
             std::string("\xFF", 1)));
  // The byte 0xFF decodes to the parameter 1, where each function returns its C1: 1, 0.5 and 0.
  // Three different results show up any mix-up of the slots.
  function_slots functions({"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
                            "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>",
                            "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"});
  pass_through_space rgb(3);
  pdf_mesh_reader reader;
  ASSERT_TRUE(reader.init(shading.get(), functions.data(), functions.count(), &rgb));
  float r = -1, g = -1, b = -1;
  // The colour is read without coordinates before it, so the stream needs just the one byte.
  reader.read_color(r, g, b);
  EXPECT_FLOAT_EQ(r, 1);
  EXPECT_FLOAT_EQ(g, 0.5f);
  EXPECT_FLOAT_EQ(b, 0);
}

// ---- bounding boxes -------------------------------------------------------------------------

TEST_F(mesh_test, mesh_box_reads_each_element_with_its_own_layout) {
  pass_through_space rgb(3);
  // A slot array with a null entry and a count of 0 stands for "no functions". A null array
  // pointer is a different case and gives an empty box, as checked at the end.
  pdf_function* no_function = nullptr;
  // Free-form vertices are byte-aligned whatever the flag width: with one
  // 8-bit component a vertex of 8 or 2 flag bits holds 32 or 26 bits and
  // takes 4 bytes, with three components 48 or 42 bits in 6 bytes.
  struct layout_case {
    int32_t flag_bits, components;
    size_t vertex_bytes;
  };
  for (const layout_case& c :
       {layout_case{8, 1, 4}, layout_case{2, 1, 4}, layout_case{2, 3, 6}, layout_case{8, 3, 6}}) {
    bit_writer w;
    const uint32_t points[3][2] = {{10, 20}, {30, 5}, {7, 40}};
    for (const auto& p : points) {
      w.put(0, c.flag_bits);
      w.put(p[0], 8);
      w.put(p[1], 8);
      for (int32_t k = 0; k < c.components; ++k) w.put(0xFF, 8);
      w.align();
    }
    // Confirms the packing before the box is judged, so a wrong box points at the reader and not
    // at the test data.
    ASSERT_EQ(w.bytes.size(), 3 * c.vertex_bytes);
    std::string decode = "/Decode [0 255 0 255";
    for (int32_t k = 0; k < c.components; ++k) decode += " 0 1";
    owned_object shading(stream("<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag " +
                                    std::to_string(c.flag_bits) + " " + decode + "] >>",
                                w.bytes));
    pass_through_space space(c.components);
    // The points span x 7 to 30 and y 5 to 40. The matrix doubles both and adds 1 to x, giving 15
    // to 61 and 10 to 80. The rectangle's arguments are left, right, bottom, top.
    const vl_float_rect box =
        pdf_shading_mesh_bbox(shading.get(), 4, vl_matrix(2, 0, 0, 2, 1, 0), &no_function, 0, &space);
    EXPECT_EQ(box, vl_float_rect(15, 61, 10, 80)) << c.flag_bits << " " << c.components;
  }
  // A Coons mesh: 12 points and 4 colours, then a flag 1 patch of 8 points and 2 colours.
  mesh_data coons(8);
  coons.bits.put(0, 8);
  // The x values run from 10 to 12 and the y values from 10 to 13, which is the box of the first
  // patch alone.
  for (int k = 0; k < 12; ++k) coons.point(10 + k % 3, 10 + k % 4);
  for (int k = 0; k < 12; ++k) coons.bits.put(0, 8);
  // With flag 1 the patch takes 4 points and 2 colours from the one before it, so fewer are
  // stored. Just its last point, (90, 95), sets the right and top of the box; reading the wrong
  // number of points would miss it or take colour bytes for points.
  coons.bits.put(1, 8);
  for (int k = 0; k < 7; ++k) coons.point(15, 15);
  coons.point(90, 95);
  for (int k = 0; k < 6; ++k) coons.bits.put(0, 8);
  owned_object patches(coons.make(6));
  EXPECT_EQ(pdf_shading_mesh_bbox(patches.get(), 6, vl_matrix(), &no_function, 0, &rgb),
            vl_float_rect(10, 90, 10, 95));
  // Cut inside the second patch: only the first counts.
  owned_object cut(coons.make(6, "", 1));
  EXPECT_EQ(pdf_shading_mesh_bbox(cut.get(), 6, vl_matrix(), &no_function, 0, &rgb),
            vl_float_rect(10, 12, 10, 13));
  // Nothing to read from.
  EXPECT_EQ(pdf_shading_mesh_bbox(patches.get(), 6, vl_matrix(), &no_function, 0, nullptr), vl_float_rect());
  EXPECT_EQ(pdf_shading_mesh_bbox(patches.get(), 6, vl_matrix(), nullptr, 0, &rgb), vl_float_rect());
  // Type 3 is not a mesh type, so the box is empty even though the stream is readable.
  EXPECT_EQ(pdf_shading_mesh_bbox(patches.get(), 3, vl_matrix(), &no_function, 0, &rgb), vl_float_rect());
}

// ---- Gouraud triangles ----------------------------------------------------------------------

TEST_F(mesh_test, gouraud_span_covers_floor_to_ceil_and_ends_on_the_right_colour) {
  canvas out(40, 12);
  pdf_fill_gouraud_triangle(out.dib(), 255, v(10.2f, 0, 0, 0, 0), v(20.7f, 0, 255, 255, 255),
                            v(15, 10, 0, 0, 0));
  EXPECT_EQ(out.at(9, 0), untouched);
  EXPECT_EQ(out.at(10, 0), 0xFF171717u);  // one step of 1/11 from the left colour
  EXPECT_EQ(out.at(20, 0), 0xFFFFFFFFu);
  EXPECT_EQ(out.at(21, 0), untouched);
  // A flat triangle draws nothing; neither do vertices that are not numbers.
  canvas flat(40, 12);
  // All three calls share one canvas, so a single painted pixel from any of them fails the count.
  pdf_fill_gouraud_triangle(flat.dib(), 255, v(1, 5, 0, 0, 0), v(30, 5, 0, 0, 0), v(15, 5, 0, 0, 0));
  pdf_fill_gouraud_triangle(flat.dib(), 255, v(NAN, 0, 0, 0, 0), v(30, 5, 0, 0, 0), v(15, 9, 0, 0, 0));
  pdf_fill_gouraud_triangle(flat.dib(), 255, v(INFINITY, 0, 0, 0, 0), v(30, 5, 0, 0, 0), v(15, 9, 0, 0, 0));
  EXPECT_EQ(flat.painted(), 0);
  // Huge coordinates are held to the bitmap.
  canvas huge(40, 12);
  // The triangle reaches far beyond all sides, so each of the 480 pixels must be painted. Clamping
  // has to come before the conversion to integers, since values near 3e38 do not fit in one.
  pdf_fill_gouraud_triangle(huge.dib(), 255, v(-3e38f, -3e38f, 0, 0, 0), v(3e38f, -3e38f, 0, 0, 0),
                            v(0, 3e38f, 0, 0, 0));
  EXPECT_EQ(huge.painted(), 40 * 12);
}

// The centre is an end point of two edges in each triangle. A row passing exactly through it
// touches both, and must still find the far edge of the triangle to make a full span.
TEST_F(mesh_test, gouraud_rows_through_a_shared_vertex_leave_no_gap) {
  // Four triangles around the centre (10, 10): row 10 meets the left and
  // right triangles at their middle vertex.
  canvas out(20, 21);
  const pdf_mesh_vertex c = v(10, 10, 255, 0, 0);
  const pdf_mesh_vertex corners[4] = {v(0, 0, 0, 0, 0), v(20, 0, 0, 0, 0), v(20, 20, 0, 0, 0),
                                      v(0, 20, 0, 0, 0)};
  // Each triangle takes two neighbouring corners and the centre; the modulo closes the ring from
  // the last corner back to the first.
  for (int k = 0; k < 4; ++k) pdf_fill_gouraud_triangle(out.dib(), 255, corners[k], c, corners[(k + 1) % 4]);
  for (int32_t y = 1; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_NE(out.at(x, y), untouched) << x << "," << y;
}

// ---- free-form meshes -----------------------------------------------------------------------

struct freeform_fixture : vl_engine_test {
  pass_through_space rgb{3};
  pdf_function* no_function = nullptr;
  // Draws with the identity matrix and full alpha, so stream coordinates are pixel coordinates.
  // The shading object is released on return and the pixels live on in the canvas.
  canvas draw(const mesh_data& m, size_t cut = 0) {
    canvas out(48, 48);
    owned_object shading(m.make(4, "", cut));
    pdf_draw_freeform_mesh(out.dib(), vl_matrix(), shading.get(), &no_function, 0, &rgb, 255);
    return out;
  }
};

// Whole numbers below 48, so the points pass through 8-bit coordinates unchanged and fit the
// canvas.
const pdf_mesh_vertex P = v(0, 0, 255, 0, 0), Q = v(40, 0, 0, 255, 0), R = v(20, 30, 0, 0, 255),
                      S = v(40, 40, 255, 255, 255);

// Three vertices with flag 0 form one triangle. It is the base that the other free-form tests
// extend or cut.
mesh_data pqr() {
  mesh_data m;
  m.vertex(0, 0, 0, 255, 0, 0).vertex(0, 40, 0, 0, 255, 0).vertex(0, 20, 30, 0, 0, 255);
  return m;
}

struct flag_case {
  uint32_t flag;
  // The two vertices kept from P, Q, R, in the order in which they are passed to the triangle
  // function.
  pdf_mesh_vertex a, b;  // the new triangle is (a, b, S)
};
void PrintTo(const flag_case& c, std::ostream* os) { *os << "flag " << c.flag; }

class freeform_flag_test : public freeform_fixture, public ::testing::WithParamInterface<flag_case> {};

// The reference picture draws the base triangle first and the continued one second, as the mesh
// does, so pixels that both cover get the same final colour.
TEST_P(freeform_flag_test, a_flagged_vertex_continues_the_previous_triangle) {
  const flag_case& c = GetParam();
  mesh_data m = pqr();
  m.vertex(c.flag, 40, 40, 255, 255, 255);
  canvas got = draw(m);
  canvas expected(48, 48);
  pdf_fill_gouraud_triangle(expected.dib(), 255, P, Q, R);
  pdf_fill_gouraud_triangle(expected.dib(), 255, c.a, c.b, S);
  EXPECT_TRUE(got.same_pixels(expected));
  // Requires the new triangle to add pixels of its own, so a flagged vertex that draws nothing
  // cannot pass.
  EXPECT_GT(got.painted(), draw(pqr()).painted());
}

// Flag 1 keeps the last two vertices, Q and R. Flag 2 keeps the first and the last, P and R. Flag
// 3 gives the same result as flag 2.
INSTANTIATE_TEST_SUITE_P(flags, freeform_flag_test,
                         ::testing::Values(flag_case{1, Q, R}, flag_case{2, P, R}, flag_case{3, P, R}));

// A vertex flagged 1 or 2 needs an earlier triangle. Without one it is skipped, and reading goes
// on until a vertex with flag 0 starts a triangle.
TEST_F(freeform_fixture, leading_continuations_and_cut_vertices_are_dropped) {
  const canvas alone = draw(pqr());
  // Without this check, two blank canvases would compare as equal below.
  EXPECT_GT(alone.painted(), 0);
  mesh_data leading;
  leading.vertex(1, 40, 40, 255, 255, 255).vertex(2, 5, 40, 0, 0, 0);
  // The byte strings can simply be joined because each vertex ends on a byte boundary.
  leading.bits.bytes += pqr().bits.bytes;
  EXPECT_TRUE(draw(leading).same_pixels(alone));
  // A vertex cut in its colour ends the mesh after the complete triangles.
  mesh_data more = pqr();
  more.vertex(1, 40, 40, 255, 255, 255);
  // Cutting 2 of the vertex's 6 bytes leaves the flag, the point and red. Its position is known,
  // yet no triangle may be drawn from it.
  EXPECT_TRUE(draw(more, 2).same_pixels(alone));
  // A triangle whose third vertex is cut draws nothing.
  EXPECT_EQ(draw(pqr(), 1).painted(), 0);
}

// ---- lattice meshes -------------------------------------------------------------------------

TEST_F(mesh_test, lattice_splits_each_cell_along_one_diagonal) {
  pass_through_space rgb(3);
  pdf_function* no_function = nullptr;
  const pdf_mesh_vertex row0[3] = {v(0, 0, 255, 0, 0), v(20, 2, 0, 255, 0), v(40, 0, 0, 0, 255)};
  const pdf_mesh_vertex row1[3] = {v(0, 30, 0, 0, 0), v(22, 33, 255, 255, 255), v(40, 30, 255, 0, 255)};
  // Flag width 0 leaves out the flag, so a vertex is 5 bytes and a row of three is 15.
  mesh_data m(0);
  // Colours are rounded because a value divided by 255 and multiplied back may land just under the
  // whole number, and a plain cast would then lose one.
  for (const pdf_mesh_vertex* row : {row0, row1})
    for (int k = 0; k < 3; ++k)
      m.vertex(0, static_cast<uint32_t>(row[k].x), static_cast<uint32_t>(row[k].y),
               static_cast<uint32_t>(std::lround(row[k].r * 255)),
               static_cast<uint32_t>(std::lround(row[k].g * 255)),
               static_cast<uint32_t>(std::lround(row[k].b * 255)));
  canvas expected(48, 48);
  // Per cell, the triangle holding the upper left vertex is drawn before the one holding the lower
  // right. The order decides the colour of pixels on the shared diagonal.
  for (int i = 0; i < 2; ++i) {
    pdf_fill_gouraud_triangle(expected.dib(), 255, row0[i + 1], row1[i], row0[i]);
    pdf_fill_gouraud_triangle(expected.dib(), 255, row0[i + 1], row1[i], row1[i + 1]);
  }
  struct lattice_case {
    const char* extra;
    size_t cut;
    bool draws_expected;
  };
  // With 2 per row the same six vertices form three rows and a different picture. One vertex per
  // row makes no cells. With one byte cut the second row is incomplete, and a single row has
  // nothing to pair with.
  const lattice_case cases[] = {{"/VerticesPerRow 3", 0, true},
                                {"/VerticesPerRow 1", 0, false},
                                {"/VerticesPerRow 2", 0, false},
                                {"/VerticesPerRow 3", 1, false}};
  for (const lattice_case& c : cases) {
    canvas out(48, 48);
    owned_object shading(m.make(5, c.extra, c.cut));
    pdf_draw_lattice_mesh(out.dib(), vl_matrix(), shading.get(), &no_function, 0, &rgb, 255);
    EXPECT_EQ(out.same_pixels(expected), c.draws_expected) << c.extra << " cut " << c.cut;
    // The case of 2 per row is left out here: it may paint, as long as the picture differs from
    // the expected one.
    if (c.cut || std::string(c.extra) == "/VerticesPerRow 1") {
      EXPECT_EQ(out.painted(), 0) << c.extra;
    }
  }
}

}  // namespace
