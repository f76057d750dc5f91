/*
 * Builds small paths point by point or through the append calls, then checks the stored points,
 * rectangle recognition, bounding boxes and the extraction of zero-area lines. Paths grow through
 * set_point_count, which the add helper calls before it writes a point. Several cases end in a
 * lone move or an unfinished curve, so that walks over the points must respect point_count. The
 * last test makes growth fail and expects the existing path to survive.
 */
#include <cmath>
#include <numbers>

#include "engine/base/vl_path_data.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

constexpr float pi = std::numbers::pi_v<float>;

class path_data_test : public vl_engine_test {};

// Grows the path first, then writes the new last slot. ASSERT_TRUE returns from this helper only,
// so after a failed growth the calling test carries on.
void add(vl_path_data& path, float x, float y, int32_t flags) {
  ASSERT_TRUE(path.set_point_count(path.point_count + 1));
  path.points[path.point_count - 1] = {x, y, flags};
}

TEST_F(path_data_test, rect_is_five_points_closed_and_recognised) {
  vl_path_data path;
  ASSERT_TRUE(path.append_rect(0, 0, 10, 5));
  ASSERT_EQ(path.point_count, 5);
  EXPECT_EQ(path.capacity, 5);  // exact growth
  EXPECT_EQ(path.points[0].flags, VL_PT_MOVETO);
  EXPECT_EQ(path.points[2].x, 10);
  EXPECT_EQ(path.points[2].y, 5);
  EXPECT_EQ(path.points[4].flags, 3);
  EXPECT_TRUE(path.is_rect());
  vl_float_rect box;
  ASSERT_TRUE(path.get_rect(nullptr, &box));
  // The box constructor takes left, right, bottom, top, whereas append_rect takes left, bottom,
  // right, top.
  EXPECT_EQ(box, vl_float_rect(0, 10, 0, 5));
  EXPECT_EQ(path.get_bounding_box(), vl_float_rect(0, 10, 0, 5));
}

TEST_F(path_data_test, four_point_rect_needs_close_bit) {
  vl_path_data path;
  add(path, 0, 0, VL_PT_MOVETO);
  add(path, 0, 5, VL_PT_LINETO);
  add(path, 10, 5, VL_PT_LINETO);
  add(path, 10, 0, VL_PT_LINETO);
  // Four points have no fifth one to return to the start, so the outline counts as a rectangle
  // only once the last point carries the close bit.
  EXPECT_FALSE(path.is_rect());
  path.points[3].flags |= VL_PT_CLOSE;
  EXPECT_TRUE(path.is_rect());
  // A slanted edge is no rectangle.
  path.points[2].x = 9;
  EXPECT_FALSE(path.is_rect());
}

TEST_F(path_data_test, get_rect_with_matrix_orders_edges) {
  vl_path_data path;
  ASSERT_TRUE(path.append_rect(1, 2, 4, 8));
  const vl_matrix flip(-2, 0, 0, -1, 100, 50);  // mirrors both axes
  vl_float_rect box;
  ASSERT_TRUE(path.get_rect(&flip, &box));
  // x maps to -2x + 100, so 1 and 4 become 98 and 92; y maps to -y + 50, so 2 and 8 become 48 and
  // 42. Both pairs come out reversed and must be sorted.
  EXPECT_EQ(box, vl_float_rect(92, 98, 42, 48));
  // Here x becomes x + y, so the left edge from (1, 2) to (1, 8) turns into the slanted (3, 2) to
  // (9, 8).
  const vl_matrix shear(1, 0, 1, 1, 0, 0);
  EXPECT_FALSE(path.get_rect(&shear, &box));
  const vl_matrix quarter(0, 1, -1, 0, 0, 0);  // exact quarter turn stays a rectangle
  ASSERT_TRUE(path.get_rect(&quarter, &box));
  // The quarter turn maps (x, y) to (-y, x): y from 2 to 8 gives x from -8 to -2, and x from 1 to
  // 4 becomes y.
  EXPECT_EQ(box, vl_float_rect(-8, -2, 1, 4));
}

TEST_F(path_data_test, append_copies_and_transforms_including_itself) {
  vl_path_data path;
  ASSERT_TRUE(path.append_rect(0, 0, 1, 1));
  const vl_matrix m(2, 0, 0, 3, 10, 20);
  // Source and destination are the same object, so the copy has to cope with its own array growing
  // and with a point count that changes under it.
  ASSERT_TRUE(path.append(path, &m));
  ASSERT_EQ(path.point_count, 10);
  // Point 7 is the copy of point 2, which is (1, 1): 2 * 1 + 10 = 12 and 3 * 1 + 20 = 23.
  EXPECT_EQ(path.points[7].x, 12);
  EXPECT_EQ(path.points[7].y, 23);
  EXPECT_EQ(path.points[9].flags, 3);
  EXPECT_EQ(path.points[2].x, 1);  // source untouched
}

// An arc and its expected outcome. The count is one starting point plus three Bezier points for
// each quarter turn or part of one, so a sweep of 3 pi / 2 gives 1 + 3 * 3 = 10. The angles are
// used only through sine and cosine, so a start of -pi / 2 may be listed as 3 pi / 2.
struct arc_case {
  float start;
  float sweep;
  int32_t points;
  float first_angle;
  float end_angle;
};

class path_arc_test : public path_data_test, public ::testing::WithParamInterface<arc_case> {};

TEST_P(path_arc_test, arcs_split_into_quarter_turns) {
  const arc_case& c = GetParam();
  vl_path_data path;
  ASSERT_TRUE(path.append_arc(5, 5, 2, 3, c.start, c.sweep));
  ASSERT_EQ(path.point_count, c.points);
  // A zero sweep succeeds but adds no points, so there is no first or last point to read.
  if (c.points == 0) return;
  EXPECT_EQ(path.points[0].flags, VL_PT_MOVETO);
  for (int32_t i = 1; i < path.point_count; ++i) EXPECT_EQ(path.points[i].flags, VL_PT_BEZIERTO);
  EXPECT_NEAR(path.points[0].x, 5 + 2 * std::cos(c.first_angle), 1e-4);
  EXPECT_NEAR(path.points[0].y, 5 + 3 * std::sin(c.first_angle), 1e-4);
  const vl_path_point& end = path.points[path.point_count - 1];
  EXPECT_NEAR(end.x, 5 + 2 * std::cos(c.end_angle), 1e-4);
  EXPECT_NEAR(end.y, 5 + 3 * std::sin(c.end_angle), 1e-4);
}

// The sweep of 7 exceeds a full turn, about 6.28, and is expected to stop at 2 pi with 13 points.
// The negative sweep runs the other way round, with two quarter turns giving 7 points.
INSTANTIATE_TEST_SUITE_P(sweeps, path_arc_test,
                         ::testing::Values(arc_case{0, 3 * pi / 2, 10, 0, 3 * pi / 2},
                                           arc_case{0, 7, 13, 0, 2 * pi},
                                           arc_case{-pi / 2, pi / 2, 4, 3 * pi / 2, 2 * pi},
                                           arc_case{0, -pi, 7, 0, -pi},
                                           arc_case{1, 0, 0, 0, 0}));

TEST_F(path_data_test, quarter_arc_control_points_follow_the_circle) {
  vl_path_data path;
  ASSERT_TRUE(path.append_arc(0, 0, 1, 1, 0, pi / 2));
  ASSERT_EQ(path.point_count, 4);
  // The standard quarter-circle cubic: handles of length 4/3 (sqrt 2 - 1).
  const float k = 4.0f / 3 * (std::sqrt(2.0f) - 1);
  // k is about 0.5523. The first handle rises straight up from (1, 0) and the second lies level
  // with the end point (0, 1), which keeps the curve tangent to the circle at both ends.
  EXPECT_NEAR(path.points[1].x, 1, 1e-5);
  EXPECT_NEAR(path.points[1].y, k, 1e-5);
  EXPECT_NEAR(path.points[2].x, k, 1e-5);
  EXPECT_NEAR(path.points[2].y, 1, 1e-5);
}

TEST_F(path_data_test, widened_boxes) {
  vl_path_data line;
  add(line, 0, 0, VL_PT_MOVETO);
  add(line, 10, 0, VL_PT_LINETO);
  // The argument is added in full on each side, not halved, and also beyond the line's ends: x
  // from 0 to 10 becomes -1 to 11.
  EXPECT_EQ(line.get_bounding_box_with_width(1), vl_float_rect(-1, 11, -1, 1));

  vl_path_data vertical;
  add(vertical, 3, 0, VL_PT_MOVETO);
  add(vertical, 3, 10, VL_PT_LINETO);
  EXPECT_EQ(vertical.get_bounding_box_with_width(2), vl_float_rect(1, 5, -2, 12));

  // A right-angle corner: the miter point lies r outside both edges.
  vl_path_data corner;
  add(corner, 0, 0, VL_PT_MOVETO);
  add(corner, 10, 0, VL_PT_LINETO);
  add(corner, 10, 10, VL_PT_LINETO);
  vl_float_rect box = corner.get_bounding_box_with_width(1);
  EXPECT_FLOAT_EQ(box.left, -1);
  EXPECT_FLOAT_EQ(box.right, 11);
  EXPECT_FLOAT_EQ(box.bottom, -1);
  EXPECT_FLOAT_EQ(box.top, 11);

  vl_path_data dot;
  add(dot, 4, 4, VL_PT_MOVETO);
  add(dot, 4, 4, VL_PT_LINETO);
  // Both points coincide, so the line has no direction. The box must still be a finite square
  // around the point; a NaN from dividing by the zero length would fail the comparison.
  EXPECT_EQ(dot.get_bounding_box_with_width(1), vl_float_rect(3, 5, 3, 5));
}

TEST_F(path_data_test, widened_box_reads_only_its_points) {
  // Exact-size arrays: ASan reports any read past the last point.
  vl_path_data trailing_move;
  add(trailing_move, 0, 0, VL_PT_MOVETO);
  add(trailing_move, 10, 0, VL_PT_LINETO);
  add(trailing_move, 50, 50, VL_PT_MOVETO);
  // The final move to (50, 50) starts a subpath without drawing anything, so it must not stretch
  // the box.
  EXPECT_EQ(trailing_move.get_bounding_box_with_width(1), vl_float_rect(-1, 11, -1, 1));

  vl_path_data cut_curve;
  add(cut_curve, 0, 0, VL_PT_MOVETO);
  add(cut_curve, 5, 5, VL_PT_BEZIERTO);
  add(cut_curve, 6, 6, VL_PT_BEZIERTO);
  const vl_float_rect box = cut_curve.get_bounding_box_with_width(1);
  // The curve has two of its three points. Only a lower bound on the right edge is checked; the
  // exact box is left open.
  EXPECT_GE(box.right, 6);

  vl_path_data alone;
  add(alone, 1, 1, VL_PT_MOVETO);
  const vl_float_rect empty = alone.get_bounding_box_with_width(1);
  // A lone move leaves the box inverted, with left greater than right, which is how an empty
  // result can be told from a real one.
  EXPECT_GT(empty.left, empty.right);  // nothing added
}

TEST_F(path_data_test, degenerate_lines) {
  vl_path_data diagonal_back;
  add(diagonal_back, 0, 0, VL_PT_MOVETO);
  add(diagonal_back, 5, 5, VL_PT_LINETO);
  add(diagonal_back, 0, 0, VL_PT_LINETO);
  vl_path_data out;
  // The flag is set to false before the calls that check it, so a true value must come from the
  // call itself.
  bool flag = false;
  ASSERT_TRUE(diagonal_back.get_degenerate_lines(out, flag));
  EXPECT_TRUE(flag);
  ASSERT_EQ(out.point_count, 2);
  EXPECT_EQ(out.points[1].x, 5);
  EXPECT_EQ(out.points[1].flags, VL_PT_LINETO);

  vl_path_data straight_back;
  add(straight_back, 0, 0, VL_PT_MOVETO);
  add(straight_back, 5, 0, VL_PT_LINETO);
  add(straight_back, 0, 0, VL_PT_LINETO);
  vl_path_data out2;
  flag = false;
  ASSERT_TRUE(straight_back.get_degenerate_lines(out2, flag));
  // The same out-and-back shape as above, but along a horizontal line, leaves the flag false.
  EXPECT_FALSE(flag);

  // Out and back along a polyline: every segment once.
  vl_path_data retrace;
  const float xs[] = {0, 4, 4, 4, 0};
  const float ys[] = {0, 0, 3, 0, 0};
  for (int i = 0; i < 5; ++i) add(retrace, xs[i], ys[i], i == 0 ? VL_PT_MOVETO : VL_PT_LINETO);
  vl_path_data out3;
  flag = false;
  ASSERT_TRUE(retrace.get_degenerate_lines(out3, flag));
  EXPECT_TRUE(flag);
  // The path runs (0, 0), (4, 0), (4, 3) and back. Its two distinct segments give four points,
  // starting from the turning point at y = 3.
  ASSERT_EQ(out3.point_count, 4);
  EXPECT_EQ(out3.points[0].y, 3);

  // A real rectangle has no zero-area part.
  vl_path_data rect;
  ASSERT_TRUE(rect.append_rect(0, 0, 3, 3));
  vl_path_data out4;
  flag = false;
  EXPECT_FALSE(rect.get_degenerate_lines(out4, flag));
  EXPECT_EQ(out4.point_count, 0);
  EXPECT_FALSE(flag);

  vl_path_data two;
  add(two, 0, 0, VL_PT_MOVETO);
  add(two, 1, 0, VL_PT_LINETO);
  // Two points cannot go out and come back, so the call reports nothing found.
  EXPECT_FALSE(two.get_degenerate_lines(out4, flag));
}

TEST_F(path_data_test, degenerate_walk_stays_in_bounds_with_cut_curve) {
  vl_path_data path;
  add(path, 0, 0, VL_PT_MOVETO);
  add(path, 0, 5, VL_PT_LINETO);
  add(path, 0, 2, VL_PT_LINETO);  // spike back down
  // A single Bezier point follows the spike where a full curve needs three, so looking ahead for
  // the rest would run past the array.
  add(path, 3, 3, VL_PT_BEZIERTO);
  vl_path_data out;
  bool flag = false;
  ASSERT_TRUE(path.get_degenerate_lines(out, flag));
  ASSERT_EQ(out.point_count, 2);
  EXPECT_EQ(out.points[0].y, 5);  // shorter leg: (0,5) -> (0,2)
  EXPECT_EQ(out.points[1].y, 2);
}

class path_data_memory_test : public vl_counted_engine_test {};

TEST_F(path_data_memory_test, failed_growth_keeps_the_path) {
  vl_path_data path;
  ASSERT_TRUE(path.append_rect(0, 0, 1, 1));
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(path.append_rect(2, 2, 3, 3));
  EXPECT_FALSE(path.append_arc(0, 0, 1, 1, 0, 1));
  EXPECT_EQ(path.point_count, 5);
  // The rectangle is still recognised, so a failed growth must leave both the count and the old
  // points in place.
  EXPECT_TRUE(path.is_rect());
}

}  // namespace
