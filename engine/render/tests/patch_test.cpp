// Coons and tensor patch meshes: subdivision by size and colour, shared
// edges and colours of flagged patches, visibility and hostile data.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/render/pdf_patch.h"
#include "engine/render/tests/shading_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace shading_support;

class patch_test : public vl_engine_test {};

using rgb = std::array<uint32_t, 3>;
struct point {
  uint32_t x, y;
};

struct patch {
  uint32_t flag = 0;
  std::vector<point> points;  // 12 or 16, fewer after a non-zero flag
  std::vector<rgb> colors;    // 4, or 2 after a non-zero flag
};

// The boundary of an axis-parallel rectangle with control points at thirds:
// u runs along x (points 0 to 9), v along y (points 0 to 3).
std::vector<point> rectangle(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  const uint32_t w = x1 - x0, h = y1 - y0;
  return {{x0, y0}, {x0, y0 + h / 3}, {x0, y0 + 2 * h / 3}, {x0, y1}, {x0 + w / 3, y1}, {x0 + 2 * w / 3, y1},
          {x1, y1}, {x1, y1 - h / 3}, {x1, y1 - 2 * h / 3}, {x1, y0}, {x1 - w / 3, y0}, {x1 - 2 * w / 3, y0}};
}

// 8-bit coordinates (Decode 0..255: the values are the coordinates), 8-bit
// RGB colours, patches packed without alignment.
pdf_object* mesh(const std::vector<patch>& patches, int32_t type = 6, int32_t flag_bits = 8,
                 size_t cut_bytes = 0) {
  bit_writer bits;
  for (const patch& p : patches) {
    bits.put(p.flag, flag_bits);
    for (const point& q : p.points) {
      bits.put(q.x, 8);
      bits.put(q.y, 8);
    }
    for (const rgb& c : p.colors)
      for (uint32_t channel : c) bits.put(channel, 8);
  }
  return stream("<< /ShadingType " + std::to_string(type) +
                    " /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag " + std::to_string(flag_bits) +
                    " /Decode [0 255 0 255 0 1 0 1 0 1] >>",
                bits.bytes.substr(0, bits.bytes.size() - cut_bytes));
}

struct patch_fixture : vl_engine_test {
  pass_through_space space{3};
  pdf_function* no_function = nullptr;
  int64_t fills = 0;
  canvas draw(const std::vector<patch>& patches, int32_t type = 6, int32_t flag_bits = 8, size_t cut = 0,
              const vl_matrix& matrix = vl_matrix(), int32_t size = 120) {
    canvas out(size, size);
    owned_object shading(mesh(patches, type, flag_bits, cut));
    fills = pdf_draw_patch_mesh(type == 7, out.dib(), matrix, shading.get(), &no_function, 0, &space, 255);
    return out;
  }
};

const rgb red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, white = {255, 255, 255},
          black = {0, 0, 0};

TEST_F(patch_fixture, equal_corner_colours_fill_the_patch_in_one_piece) {
  const canvas out = draw({{0, rectangle(10, 10, 110, 110), {green, green, green, green}}});
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(out.at(60, 60), 0xFF00FF00u);
  EXPECT_EQ(out.at(11, 11), 0xFF00FF00u);
  EXPECT_EQ(out.at(5, 5), untouched);
  EXPECT_EQ(out.at(115, 60), untouched);
}

TEST_F(patch_fixture, translucent_meshes_write_words_without_darker_seams) {
  const patch ramp{0, rectangle(10, 10, 110, 110), {green, black, red, blue}};
  const canvas opaque = draw({ramp});
  canvas translucent(120, 120);
  owned_object shading(mesh({ramp}));
  EXPECT_GT(pdf_draw_patch_mesh(false, translucent.dib(), vl_matrix(), shading.get(), &no_function, 0, &space,
                                0x80),
            1);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const uint32_t want =
          opaque.at(x, y) == untouched ? untouched : (opaque.at(x, y) & 0xFFFFFF) | 0x80000000u;
      ASSERT_EQ(translucent.at(x, y), want) << x << "," << y;
    }
}

TEST_F(patch_test, colour_differences_split_only_the_parameter_that_varies) {
  struct split_case {
    const char* name;
    std::array<rgb, 4> colors;
    bool splits_u, splits_v;
  };
  const split_case cases[] = {
      {"along_v", {black, white, white, black}, false, true},
      {"along_u", {black, black, white, white}, true, false},
      {"both", {black, red, white, blue}, true, true},
  };
  canvas out(200, 200);
  vl_render_device device;
  ASSERT_TRUE(device.attach(out.dib(), 0, 0, nullptr, false));
  const pdf_patch_curve c1 = {{{0, 0}, {60, 0}, {120, 0}, {180, 0}}};
  const pdf_patch_curve c2 = {{{0, 180}, {60, 180}, {120, 180}, {180, 180}}};
  const pdf_patch_curve d1 = {{{0, 0}, {0, 60}, {0, 120}, {0, 180}}};
  const pdf_patch_curve d2 = {{{180, 0}, {180, 60}, {180, 120}, {180, 180}}};
  for (const split_case& c : cases) {
    pdf_patch_subdivider sub;
    ASSERT_TRUE(sub.init(&device, 255, 200, 200));
    for (int k = 0; k < 4; ++k)
      sub.colors[k] = {static_cast<int32_t>(c.colors[k][0]), static_cast<int32_t>(c.colors[k][1]),
                       static_cast<int32_t>(c.colors[k][2])};
    sub.draw_patch(1, 1, 0, 0, c1, c2, d1, d2);
    EXPECT_EQ(sub.finest_nu > 1, c.splits_u) << c.name;
    EXPECT_EQ(sub.finest_nv > 1, c.splits_v) << c.name;
    // Splitting ends once neighbouring grid corners differ by less than 4.
    EXPECT_LE(sub.finest_nu, 128) << c.name;
    EXPECT_LE(sub.finest_nv, 128) << c.name;
  }
  // Adjacent interpolated corners of a full ramp: truncating integer steps.
  pdf_patch_subdivider sub;
  sub.colors[0] = {0, 0, 0};
  sub.colors[3] = {255, 0, 0};
  EXPECT_EQ(sub.corner_color(1, 0, 64, 1).r, 3);
  EXPECT_EQ(sub.corner_color(2, 0, 64, 1).r, 7);
  EXPECT_EQ(sub.corner_color(64, 0, 64, 1).r, 255);
}

TEST_F(patch_fixture, a_patch_under_two_pixels_takes_its_first_colour) {
  const canvas out = draw({{0, rectangle(50, 50, 51, 51), {red, green, blue, white}}});
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(out.at(50, 50), 0xFFFF0000u);
}

TEST_F(patch_fixture, tensor_patches_are_seen_by_all_sixteen_points) {
  // Boundary left of the bitmap (after the shift), inner points inside.
  patch tensor{0, rectangle(0, 10, 60, 100), {red, red, red, red}};
  for (int k = 0; k < 4; ++k) tensor.points.push_back({200, 50});
  const vl_matrix shift(1, 0, 0, 1, -100, 0);
  draw({tensor}, 7, 8, 0, shift);
  EXPECT_EQ(fills, 1);
  draw({{0, rectangle(0, 10, 60, 100), {red, red, red, red}}}, 6, 8, 0, shift);
  EXPECT_EQ(fills, 0);
}

struct share_case {
  uint32_t flag;
  int32_t flag_bits;
};
void PrintTo(const share_case& c, std::ostream* os) {
  *os << "flag " << c.flag << " of " << c.flag_bits << " bits";
}

class patch_share_test : public patch_fixture, public ::testing::WithParamInterface<share_case> {};

TEST_P(patch_share_test, a_flagged_patch_takes_the_shared_edge_and_colours) {
  const share_case& c = GetParam();
  const patch first{0, rectangle(30, 30, 80, 80), {red, green, blue, white}};
  // The new patch's own points and colours.
  const std::vector<point> own = {{100, 20}, {110, 40}, {115, 60}, {110, 80},
                                  {95, 100}, {70, 110}, {50, 112}, {30, 105}};
  const std::vector<rgb> own_colors = {{200, 100, 0}, {0, 100, 200}};
  patch flagged{c.flag, own, own_colors};
  patch explicit_form{0, {}, {}};
  for (uint32_t k = 0; k < 4; ++k) explicit_form.points.push_back(first.points[(3 * c.flag + k) % 12]);
  explicit_form.points.insert(explicit_form.points.end(), own.begin(), own.end());
  explicit_form.colors = {first.colors[c.flag], first.colors[(c.flag + 1) % 4], own_colors[0], own_colors[1]};
  const canvas expected = draw({first, explicit_form}, 6, c.flag_bits);
  const canvas got = draw({first, flagged}, 6, c.flag_bits);
  EXPECT_TRUE(got.same_pixels(expected));
  EXPECT_GT(got.painted(), draw({first}, 6, c.flag_bits).painted());
}

INSTANTIATE_TEST_SUITE_P(flags, patch_share_test,
                         ::testing::Values(share_case{1, 8}, share_case{2, 8}, share_case{3, 8},
                                           share_case{3, 2}));

TEST_F(patch_fixture, patches_not_drawn_still_hand_on_their_colours) {
  // The first patch lies right of the bitmap; the second shares its edge
  // (points 3 to 6 and colours 1 and 2) and reaches into the bitmap.
  const patch hidden{0, rectangle(150, 20, 250, 100), {red, green, blue, white}};
  const std::vector<point> own = {{130, 100}, {100, 100}, {60, 100}, {40, 80},
                                  {40, 40},   {40, 20},   {60, 20},  {100, 20}};
  const std::vector<rgb> own_colors = {black, {0, 128, 128}};
  patch explicit_form{0, {}, {green, blue, own_colors[0], own_colors[1]}};
  for (uint32_t k = 3; k < 7; ++k) explicit_form.points.push_back(hidden.points[k]);
  explicit_form.points.insert(explicit_form.points.end(), own.begin(), own.end());
  const canvas expected = draw({explicit_form});
  ASSERT_GT(expected.painted(), 0);
  EXPECT_TRUE(draw({hidden, {1, own, own_colors}}).same_pixels(expected));
  // A leading patch with a flag shares with nothing and is skipped.
  EXPECT_TRUE(draw({{2, own, own_colors}, explicit_form}).same_pixels(expected));
}

TEST_F(patch_fixture, hostile_meshes_end_quickly) {
  const patch ramp{0, rectangle(10, 10, 110, 110), {black, white, red, blue}};
  (void)draw({ramp, ramp});
  const int64_t complete = fills;
  ASSERT_GT(complete, 1);
  // Cut inside the second patch: the first is drawn alone.
  EXPECT_TRUE(draw({ramp, ramp}, 6, 8, 3).same_pixels(draw({ramp})));
  // Coordinates that become not-a-number draw nothing.
  draw({ramp}, 6, 8, 0, vl_matrix(3e38f, 0, -3e38f, 3e38f, 0, 0));
  EXPECT_EQ(fills, 0);
  // Pieces of a huge patch off the bitmap are dropped, not subdivided.
  draw({ramp}, 6, 8, 0, vl_matrix(1e6f, 0, 0, 1e6f, -1e7f, -1e7f));
  EXPECT_LT(fills, complete);
  // The subdivider itself refuses curves that are not numbers.
  canvas out(20, 20);
  vl_render_device device;
  ASSERT_TRUE(device.attach(out.dib(), 0, 0, nullptr, false));
  pdf_patch_subdivider sub;
  ASSERT_TRUE(sub.init(&device, 255, 20, 20));
  const pdf_patch_curve bad = {{{NAN, 0}, {0, 0}, {0, 0}, {5, 5}}};
  sub.draw_patch(1, 1, 0, 0, bad, bad, bad, bad);
  EXPECT_EQ(sub.fill_count, 0);
  // A shading that is no stream, or whose widths are refused, draws nothing.
  owned_object dict(parse("<< /ShadingType 6 >>"));
  EXPECT_EQ(pdf_draw_patch_mesh(false, out.dib(), vl_matrix(), dict.get(), &no_function, 0, &space, 255), 0);
  owned_object odd(
      stream("<< /BitsPerCoordinate 7 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1] >>",
             std::string(64, '\x10')));
  EXPECT_EQ(pdf_draw_patch_mesh(false, out.dib(), vl_matrix(), odd.get(), &no_function, 0, &space, 255), 0);
}


TEST_F(patch_test, small_pieces_written_directly_match_the_device_fill) {
  // A curved ramp patch drawn by both fills of the subdivider.
  const pdf_patch_curve c1 = {{{5, 5}, {40, -5}, {80, 15}, {115, 5}}};
  const pdf_patch_curve c2 = {{{5, 115}, {40, 100}, {80, 125}, {115, 115}}};
  const pdf_patch_curve d1 = {{{5, 5}, {15, 40}, {-5, 80}, {5, 115}}};
  const pdf_patch_curve d2 = {{{115, 5}, {100, 40}, {125, 80}, {115, 115}}};
  canvas fast(120, 120), slow(120, 120);
  int64_t fills[2] = {};
  for (canvas* out : {&fast, &slow}) {
    vl_render_device device;
    ASSERT_TRUE(device.attach(out->dib(), 0, 0, nullptr, false));
    pdf_patch_subdivider sub;
    ASSERT_TRUE(sub.init(&device, 255, 120, 120));
    ASSERT_NE(sub.direct, nullptr);
    if (out == &slow) sub.direct = nullptr;
    sub.colors[0] = {0, 0, 0};
    sub.colors[1] = {255, 0, 0};
    sub.colors[2] = {255, 255, 255};
    sub.colors[3] = {0, 0, 255};
    sub.draw_patch(1, 1, 0, 0, c1, c2, d1, d2);
    fills[out == &slow] = sub.fill_count;
  }
  EXPECT_EQ(fills[0], fills[1]);
  int32_t differ = 0;
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const uint32_t a = fast.at(x, y), b = slow.at(x, y);
      if (a == b) continue;
      ++differ;
      // Inside, where they differ, a neighbouring piece's colour won; on the
      // outline one of them may leave an edge pixel.
      if (a == untouched || b == untouched) continue;
      for (int32_t k = 0; k < 24; k += 8)
        ASSERT_LE(std::abs(int32_t(a >> k & 0xFF) - int32_t(b >> k & 0xFF)), 8);
    }
  EXPECT_LT(differ, 120 * 120 / 100);
}

}  // namespace
