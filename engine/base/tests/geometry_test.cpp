#include "engine/base/vl_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct subtract_case {
  vl_rect self;
  vl_rect other;
  std::vector<vl_rect> pieces;
};

long covered_area(const std::vector<vl_rect>& pieces) {
  long area = 0;
  for (const vl_rect& r : pieces) area += long{r.width()} * r.height();
  return area;
}

}  // namespace

TEST(vl_rect_test, intersect_keeps_the_common_part_or_becomes_zero) {
  vl_rect a(0, 0, 10, 10);
  a.intersect(vl_rect(20, 20, 30, 30));
  EXPECT_EQ(a, vl_rect(0, 0, 0, 0));

  vl_rect b(0, 0, 10, 10);
  b.intersect(vl_rect(5, 5, 30, 30));
  EXPECT_EQ(b, vl_rect(5, 5, 10, 10));

  // Touching edges leave an empty but valid strip, not zeros.
  vl_rect c(0, 0, 10, 10);
  c.intersect(vl_rect(10, 0, 20, 10));
  EXPECT_EQ(c, vl_rect(10, 0, 10, 10));
}

TEST(vl_rect_test, subtract_produces_strips_in_order_clipped_to_the_rectangle) {
  const subtract_case cases[] = {
      // A hole in the middle: left, top, right, bottom strips.
      {{0, 0, 10, 10}, {2, 2, 8, 8}, {{0, 0, 2, 10}, {2, 0, 10, 2}, {8, 2, 10, 10}, {2, 8, 8, 10}}},
      // Other covers everything: nothing remains.
      {{2, 2, 8, 8}, {0, 0, 10, 10}, {}},
      // Other overlaps the right half: only the left strip remains; the
      // bottom piece clips to nothing and is still counted.
      {{0, 0, 10, 10}, {5, -5, 15, 15}, {{0, 0, 5, 10}}},
      // Other lies to the right: the left strip is the whole rectangle;
      // the bottom piece is outside and becomes zeros.
      {{0, 0, 10, 10}, {20, 0, 30, 5}, {{0, 0, 10, 10}, {0, 0, 0, 0}}},
      // Reversed coordinates are normalised first.
      {{10, 10, 0, 0}, {8, 8, 2, 2}, {{0, 0, 2, 10}, {2, 0, 10, 2}, {8, 2, 10, 10}, {2, 8, 8, 10}}},
  };
  for (const subtract_case& c : cases) {
    vl_rect self = c.self;
    vl_rect out[4];
    int count = self.subtract(c.other, out);
    std::vector<vl_rect> pieces(out, out + count);
    EXPECT_EQ(pieces, c.pieces) << "self " << c.self.left << "," << c.self.top;
  }

  // The pieces of a hole never overlap: their area is the difference.
  vl_rect self(0, 0, 10, 10);
  vl_rect out[4];
  int count = self.subtract(vl_rect(3, 1, 6, 9), out);
  EXPECT_EQ(covered_area(std::vector<vl_rect>(out, out + count)), 100 - 3 * 8);
}

TEST(vl_float_rect_test, outer_and_closest_integer_rectangles) {
  const vl_float_rect r(0.5f, 2.5f, 1.2f, 3.7f);
  EXPECT_EQ(r.get_outer_rect(), vl_rect(0, 1, 3, 4));
  // x: size 2, starts 0 and 1 tie at error 1.0, floor wins; y: start 1 is closer.
  EXPECT_EQ(r.get_closest_rect(), vl_rect(0, 1, 2, 4));

  // Unnormalised input gives the same results.
  const vl_float_rect flipped(2.5f, 0.5f, 3.7f, 1.2f);
  EXPECT_EQ(flipped.get_outer_rect(), vl_rect(0, 1, 3, 4));
  EXPECT_EQ(flipped.get_closest_rect(), vl_rect(0, 1, 2, 4));

  // Negative coordinates round outwards / to the nearer start.
  EXPECT_EQ(vl_float_rect(-1.5f, -0.2f, -2.9f, -2.1f).get_outer_rect(), vl_rect(-2, -3, 0, -2));
  EXPECT_EQ(vl_float_rect(-1.9f, 0.1f, 0, 1).get_closest_rect(), vl_rect(-2, 0, 0, 1));

  // Coordinates beyond the integer range saturate; NaN gives 0.
  const vl_float_rect huge(-1e30f, 1e30f, std::nanf(""), std::nanf(""));
  EXPECT_EQ(huge.get_outer_rect(), vl_rect(INT32_MIN, 0, INT32_MAX, 0));
  EXPECT_EQ(huge.get_closest_rect().top, 0);
}

TEST(vl_float_rect_test, normalize_contains_and_intersect) {
  vl_float_rect r(5, 1, 4, 2);
  r.normalize();
  EXPECT_EQ(r, vl_float_rect(1, 5, 2, 4));

  const vl_float_rect outer(0, 10, 0, 10);
  EXPECT_TRUE(outer.contains(vl_float_rect(0, 10, 0, 10)));   // bounds included
  EXPECT_TRUE(outer.contains(vl_float_rect(9, 1, 8, 2)));     // other unnormalised
  EXPECT_TRUE(vl_float_rect(10, 0, 10, 0).contains(vl_float_rect(1, 2, 3, 4)));
  EXPECT_FALSE(outer.contains(vl_float_rect(-0.5f, 5, 1, 2)));
  EXPECT_FALSE(outer.contains(vl_float_rect(1, 2, 3, 10.5f)));

  vl_float_rect a(10, 0, 10, 0);
  a.intersect(vl_float_rect(5, 20, 20, 5));
  EXPECT_EQ(a, vl_float_rect(5, 10, 5, 10));
  vl_float_rect b(0, 1, 0, 1);
  b.intersect(vl_float_rect(2, 3, 0, 1));
  EXPECT_EQ(b, vl_float_rect(0, 0, 0, 0));
}

TEST(vl_geometry_test, vector_angle_is_unsigned_and_nan_for_zero) {
  EXPECT_NEAR(vl_vector_angle({1, 0}), 0.0, 1e-6);
  EXPECT_NEAR(vl_vector_angle({0, 3}), std::numbers::pi / 2, 1e-6);
  EXPECT_NEAR(vl_vector_angle({0, -3}), std::numbers::pi / 2, 1e-6);
  EXPECT_NEAR(vl_vector_angle({-2, 0}), std::numbers::pi, 1e-6);
  EXPECT_NEAR(vl_vector_angle({1, -1}), std::numbers::pi / 4, 1e-6);
  EXPECT_TRUE(std::isnan(vl_vector_angle({0, 0})));
}

#include "engine/base/vl_matrix.h"

TEST(Matrix, ConcatAppliesThisFirstThenOther) {
  vl_matrix scale(2, 0, 0, 3, 0, 0);
  const vl_matrix shift(1, 0, 0, 1, 10, 20);
  scale.concat(shift);
  float x = 1, y = 1;
  scale.transform_point(x, y);
  EXPECT_FLOAT_EQ(x, 12);
  EXPECT_FLOAT_EQ(y, 23);
}

TEST(Matrix, InverseUndoesAndSingularGivesIdentity) {
  const vl_matrix m(0, 2, -3, 0, 5, 7);
  float x = 4, y = -6;
  m.transform_point(x, y);
  m.get_inverse().transform_point(x, y);
  EXPECT_NEAR(x, 4, 1e-5);
  EXPECT_NEAR(y, -6, 1e-5);
  EXPECT_TRUE(vl_matrix(1, 2, 2, 4, 0, 0).get_inverse().is_identity());
}

TEST(Matrix, TransformRectTakesBoundingBoxOfCorners) {
  vl_float_rect r(0, 1, 0, 1);
  vl_matrix(0, 1, -1, 0, 0, 0).transform_rect(r);  // quarter turn
  EXPECT_FLOAT_EQ(r.left, -1);
  EXPECT_FLOAT_EQ(r.right, 0);
  EXPECT_FLOAT_EQ(r.bottom, 0);
  EXPECT_FLOAT_EQ(r.top, 1);
}
