/*
 * Stores a path as one growing array of flagged points and answers geometric questions about it.
 * The append methods go through reserve, which alone resizes the array, and raise point_count only
 * after the room is secured. Arcs are turned into Bezier pieces of about a quarter turn at most.
 * The queries walk the array by point kind, a curve taking three points in a row: some give
 * bounding boxes with or without stroke width, others recognise rectangles or pick out lines that
 * run back over themselves.
 */
#include "engine/base/vl_path_data.h"

#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float half_pi = 1.5707964f;

int32_t kind_of(const vl_path_point& p) { return p.flags & VL_PT_KIND; }

void add_to_box(vl_float_rect& box, float x, float y) {
  if (x < box.left) box.left = x;
  if (x > box.right) box.right = x;
  if (y < box.bottom) box.bottom = y;
  if (y > box.top) box.top = y;
}

vl_float_point at(const vl_path_point& p) { return {p.x, p.y}; }

bool same_place(const vl_path_point& a, const vl_path_point& b) { return a.x == b.x && a.y == b.y; }

// True when the segment from a to b is horizontal or vertical. The comparison is exact, with no
// tolerance.
bool shares_axis(const vl_float_point& a, const vl_float_point& b) { return a.x == b.x || a.y == b.y; }

}  // namespace

vl_path_data::~vl_path_data() { vl_free(points); }

// Grows to exactly count points with no spare room, so code that knows how many points will follow
// does well to reserve them all first. On failure the old array and capacity stay valid. Pointers
// into the array may dangle after a successful growth.
bool vl_path_data::reserve(int32_t count) {
  if (count < 0) return false;
  if (count <= capacity) return true;
  void* grown = vl_realloc(points, static_cast<size_t>(count) * sizeof(vl_path_point));
  if (!grown) return false;
  points = static_cast<vl_path_point*>(grown);
  capacity = count;
  return true;
}

// Points added by raising the count are not initialised; the caller must fill them in before the
// path is read. Lowering the count keeps the capacity.
bool vl_path_data::set_point_count(int32_t count) {
  if (!reserve(count)) return false;
  point_count = count;
  return true;
}

bool vl_path_data::add_point(float x, float y, int32_t flags) {
  if (point_count == INT32_MAX || !reserve(point_count + 1)) return false;
  points[point_count++] = {x, y, flags};
  return true;
}

bool vl_path_data::append_rect(float x1, float y1, float x2, float y2) {
  // Reserving all five at once means that a failure leaves no partial rectangle behind.
  if (point_count > INT32_MAX - 5 || !reserve(point_count + 5)) return false;
  vl_path_point* p = points + point_count;
  p[0] = {x1, y1, VL_PT_MOVETO};
  p[1] = {x1, y2, VL_PT_LINETO};
  p[2] = {x2, y2, VL_PT_LINETO};
  p[3] = {x2, y1, VL_PT_LINETO};
  p[4] = {x1, y1, VL_PT_LINETO | VL_PT_CLOSE};
  point_count += 5;
  return true;
}

bool vl_path_data::append(const vl_path_data& other, const vl_matrix* matrix) {
  // Copied before point_count changes, so a path appended to itself is doubled once: with 5
  // points, points 0 to 4 are copied to 5 to 9.
  const int32_t added = other.point_count;
  if (added <= 0) return true;
  if (point_count > INT32_MAX - added || !reserve(point_count + added)) return false;
  // `other` may be this path: its count and points are read after the growth.
  vl_path_point* target = points + point_count;
  std::memmove(target, other.points, static_cast<size_t>(added) * sizeof(vl_path_point));
  if (matrix) {
    for (int32_t i = 0; i < added; ++i) {
      // Both coordinates are read before either is written, as each result depends on both. Flags
      // are copied unchanged.
      const float x = target[i].x;
      const float y = target[i].y;
      target[i].x = matrix->a * x + matrix->c * y + matrix->e;
      target[i].y = matrix->b * x + matrix->d * y + matrix->f;
    }
  }
  point_count += added;
  return true;
}

// Adds one curve for an arc and relies on the path already ending at the start angle. The arc is
// worked out on a unit circle symmetrically about its middle angle, with the control points at (w,
// -k) and (w, k), then turned by mid and scaled by rx and ry. From 0 over a quarter turn, w is
// about 1.0976 and k about 0.3166, which puts the controls near (1, 0.5523) and (0.5523, 1).
bool vl_path_data::append_arc_segment(float cx, float cy, float rx, float ry, float start, float sweep) {
  const float h = sweep / 2;
  const float mid = start + h;
  const float c = std::cos(h);
  const float s = std::sin(h);
  // This choice of t makes the curve touch the circle at the middle of the arc as well as at both
  // ends.
  const float t = 4 * (1 - c) / 3;
  const float w = c + t;
  // The test avoids dividing by zero when the half sweep has a sine of 0.
  const float k = s != 0 ? s - t * c / s : 0;
  const float cm = std::cos(mid);
  const float sm = std::sin(mid);
  if (point_count > INT32_MAX - 3 || !reserve(point_count + 3)) return false;
  vl_path_point* p = points + point_count;
  p[0] = {cx + rx * (w * cm + k * sm), cy + ry * (w * sm - k * cm), VL_PT_BEZIERTO};
  p[1] = {cx + rx * (w * cm - k * sm), cy + ry * (w * sm + k * cm), VL_PT_BEZIERTO};
  p[2] = {cx + rx * std::cos(start + sweep), cy + ry * std::sin(start + sweep), VL_PT_BEZIERTO};
  point_count += 3;
  return true;
}

bool vl_path_data::append_arc(float cx, float cy, float rx, float ry, float start, float sweep) {
  // An empty sweep succeeds without adding a point, not even the move-to.
  if (sweep == 0) return true;
  if (!std::isfinite(start) || !std::isfinite(sweep)) return false;
  // Bring a huge angle near the range in one step, then settle it exactly.
  if (std::fabs(start) > 1000 * two_pi) start = std::fmod(start, two_pi);
  while (start < 0) start += two_pi;
  while (start >= two_pi) start -= two_pi;
  // More than a full turn is cut to one turn in the same direction, which limits the arc to four
  // curves.
  if (sweep > two_pi) sweep = two_pi;
  if (sweep < -two_pi) sweep = -two_pi;
  if (!add_point(cx + rx * std::cos(start), cy + ry * std::sin(start), VL_PT_MOVETO)) return false;
  const float step = sweep > 0 ? half_pi : -half_pi;
  float angle = start;
  float remaining = sweep;
  for (;;) {
    // The 0.01 allowance lets the last piece absorb rounding instead of leaving a sliver of a
    // curve. A sweep of 3.145 becomes two pieces, the second about 1.574; a sweep of 3.2 leaves
    // about 0.058 after two pieces and needs a third.
    const bool last = std::fabs(remaining) <= half_pi + 0.01f;
    const float piece = last ? remaining : step;
    // A failure here leaves the move-to and the earlier pieces in the path.
    if (!append_arc_segment(cx, cy, rx, ry, angle, piece)) return false;
    if (last) return true;
    angle += piece;
    remaining -= piece;
  }
}

vl_float_rect vl_path_data::get_bounding_box() const {
  if (point_count <= 0) return {};
  vl_float_rect box(points[0].x, points[0].x, points[0].y, points[0].y);
  // Control points count as well. A Bezier curve stays within the hull of its control points, so
  // the box encloses it but may be larger than the curve.
  for (int32_t i = 1; i < point_count; ++i) add_to_box(box, points[i].x, points[i].y);
  return box;
}

// Extends the box by a square cap at b, the end of the line coming from a; r is the reach to each
// side and beyond the end. The end at a is not covered and needs its own call with the points
// swapped.
void vl_path_data::add_cap_extent(vl_float_rect& box, const vl_float_point& a, const vl_float_point& b, float r) {
  // Without a direction the whole square around the point is added; this also keeps the division
  // by length below from meeting 0.
  if (a.x == b.x && a.y == b.y) {
    add_to_box(box, b.x - r, b.y - r);
    add_to_box(box, b.x + r, b.y + r);
    return;
  }
  if (a.x == b.x) {
    const float y = b.y > a.y ? b.y + r : b.y - r;
    add_to_box(box, b.x - r, y);
    add_to_box(box, b.x + r, y);
    return;
  }
  if (a.y == b.y) {
    const float x = b.x > a.x ? b.x + r : b.x - r;
    add_to_box(box, x, b.y - r);
    add_to_box(box, x, b.y + r);
    return;
  }
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  const float ux = dx / length;
  const float uy = dy / length;
  // The corners are b plus r times the unit direction, plus and minus r times its normal. For a =
  // (0, 0), b = (3, 4) and r = 1 the direction is (0.6, 0.8) and the corners are (2.8, 5.4) and
  // (4.4, 4.2).
  add_to_box(box, b.x + r * (ux - uy), b.y + r * (uy + ux));
  add_to_box(box, b.x + r * (ux + uy), b.y + r * (uy - ux));
}

// Extends the box by the outer corner of the joint at p1, found where the outer edges of the two
// segments cross. Steep segments are handled apart, because their slope dy / dx is huge or
// undefined.
void vl_path_data::add_join_extent(vl_float_rect& box, const vl_float_point& p0, const vl_float_point& p1,
                                   const vl_float_point& p2, float r) {
  const float dx1 = p1.x - p0.x;
  const float dy1 = p1.y - p0.y;
  const float dx2 = p2.x - p1.x;
  const float dy2 = p2.y - p1.y;
  const bool vertical1 = std::fabs(dx1) < 0.05f;
  const bool vertical2 = std::fabs(dx2) < 0.05f;
  if (vertical1 && vertical2) {
    // Both segments run the same way, so the line goes straight on and has no corner here.
    // Otherwise it turns back, and the two corners beyond the turning point are added.
    if ((dy1 >= 0) == (dy2 >= 0)) return;
    const float y = p1.y + (dy1 >= 0 ? r : -r);
    add_to_box(box, p1.x - r, y);
    add_to_box(box, p1.x + r, y);
    return;
  }
  // Lines y = k x + b shifted away from the other segment's far point.
  auto shifted = [r](const vl_float_point& from, const vl_float_point& to, const vl_float_point& far, float& k,
                     float& b) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    k = dy / dx;
    b = from.y - k * from.x;
    // Moving a line by r at right angles moves it vertically by r * length / |dx|. For a segment
    // with dx = 3 and dy = 4 that is r * 5 / 3.
    const float shift = r * std::sqrt(dx * dx + dy * dy) / std::fabs(dx);
    b += far.y > k * far.x + b ? -shift : shift;
  };
  float k1 = 0;
  float b1 = 0;
  float k2 = 0;
  float b2 = 0;
  if (vertical1) {
    // The outer edge of the vertical segment lies on the side away from p2. For (0, 0), (0, 10),
    // (10, 10) and r = 1, x is -1 and the shifted line lies at y = 11, so the corner is (-1, 11).
    const float x = p1.x + (p2.x > p1.x ? -r : r);
    shifted(p1, p2, p0, k2, b2);
    add_to_box(box, x, k2 * x + b2);
    return;
  }
  if (vertical2) {
    const float x = p1.x + (p0.x > p1.x ? -r : r);
    shifted(p0, p1, p2, k1, b1);
    add_to_box(box, x, k1 * x + b1);
    return;
  }
  shifted(p0, p1, p2, k1, b1);
  shifted(p1, p2, p0, k2, b2);
  // Nearly equal slopes would make the divisor k1 - k2 below tiny or zero, so this case leaves
  // before the crossing is computed.
  if (std::fabs(k1 - k2) < 0.05f) {
    const bool continues = (dx1 > 0) == (dx2 > 0);
    add_cap_extent(box, p0, continues ? vl_float_point{p1.x, p2.y} : vl_float_point{p1.x, p1.y}, r);
    return;
  }
  // Solves k1 x + b1 = k2 x + b2. Edges y = x + 2 and y = -x + 22 cross at x = 10, y = 12. No
  // miter limit is applied, so a sharp angle can reach far out.
  const float x = (b2 - b1) / (k1 - k2);
  add_to_box(box, x, k1 * x + b1);
}

vl_float_rect vl_path_data::get_bounding_box_with_width(float r) const {
  // The box starts inside out, so that the first point within these bounds pulls all four sides to
  // itself.
  vl_float_rect box(100000.0f, -100000.0f, 100000.0f, -100000.0f);
  int32_t i = 0;
  while (i < point_count) {
    const vl_path_point& p = points[i];
    const int32_t kind = kind_of(p);
    if (kind == VL_PT_MOVETO) {
      // A lone move-to at the end (or before another move-to) draws nothing.
      if (i + 1 < point_count && kind_of(points[i + 1]) != VL_PT_MOVETO) {
        // The start is capped by running the first segment backwards. If a curve follows, its
        // first control point gives the direction.
        add_cap_extent(box, at(points[i + 1]), at(p), r);
      }
      ++i;
      continue;
    }
    int32_t end = i;
    if (kind == VL_PT_BEZIERTO) {
      // Both control points go into the box as they are, without the width; the curve's end point
      // is then treated like the end of a line.
      add_to_box(box, p.x, p.y);
      if (i + 1 < point_count) add_to_box(box, points[i + 1].x, points[i + 1].y);
      if (i + 2 >= point_count) break;  // a cut-off curve: nothing to cap
      end = i + 2;
    }
    const vl_float_point here = at(points[end]);
    // For a curve this is its second control point, which gives the direction at the end. A path
    // that begins with a line-to has no earlier point, so the point itself is used and the cap
    // becomes a square.
    const vl_float_point before = end > 0 ? at(points[end - 1]) : here;
    if (end + 1 >= point_count || kind_of(points[end + 1]) == VL_PT_MOVETO) {
      add_cap_extent(box, before, here, r);
    } else {
      add_join_extent(box, before, here, at(points[end + 1]), r);
    }
    i = end + 1;
  }
  return box;
}

// Accepts five points that return to the first, or four whose last carries the close flag. Each
// side must be horizontal or vertical exactly, and the corners 1 and 3 must differ, which rules
// out a line drawn there and back.
bool vl_path_data::is_rect() const {
  if (point_count != 5 && point_count != 4) return false;
  if (point_count == 5 && !same_place(points[4], points[0])) return false;
  if (same_place(points[1], points[3])) return false;
  if (!shares_axis(at(points[3]), at(points[0]))) return false;
  for (int32_t i = 1; i <= 3; ++i) {
    if (kind_of(points[i]) != VL_PT_LINETO) return false;
    if (!shares_axis(at(points[i]), at(points[i - 1]))) return false;
  }
  return point_count == 5 || (points[3].flags & VL_PT_CLOSE) != 0;
}

// Without a matrix this is is_rect plus the corners; with one, the sides are tested after mapping.
// out may be null when only the answer matters, and it is written only on success.
bool vl_path_data::get_rect(const vl_matrix* matrix, vl_float_rect* out) const {
  if (!matrix) {
    if (!is_rect()) return false;
    if (out) {
      *out = vl_float_rect(points[0].x, points[2].x, points[0].y, points[2].y);
      // Points 0 and 2 are opposite corners in either drawing direction, so the sides may come out
      // swapped until this call.
      out->normalize();
    }
    return true;
  }
  if (point_count == 5) {
    if (!same_place(points[4], points[0]) || same_place(points[1], points[3])) return false;
  } else if (point_count == 4) {
    if (!shares_axis(at(points[3]), at(points[0]))) return false;
  } else {
    return false;
  }
  vl_float_point mapped[5];
  for (int32_t i = 0; i < point_count; ++i) {
    mapped[i] = at(points[i]);
    matrix->transform_point(mapped[i].x, mapped[i].y);
    if (i == 0) continue;
    // A quarter turn such as (0, 1, -1, 0, 0, 0) keeps the sides on the axes and passes, while a
    // turn by 45 degrees fails here.
    if (kind_of(points[i]) != VL_PT_LINETO || !shares_axis(mapped[i], mapped[i - 1])) return false;
  }
  if (out) {
    *out = vl_float_rect(mapped[0].x, mapped[2].x, mapped[0].y, mapped[2].y);
    out->normalize();
  }
  return true;
}

// Adds a move-to and line-to pair to output for each stretch where the path doubles back on
// itself. output must be a different path, since p points into this array and adding points could
// move it. diagonal is only ever set to true, so the caller must give it a starting value. False
// means that nothing was found or that output could not grow; in the second case earlier pairs may
// remain.
bool vl_path_data::get_degenerate_lines(vl_path_data& output, bool& diagonal) const {
  if (point_count < 3) return false;
  auto emit = [&output](const vl_path_point& a, const vl_path_point& b) {
    return output.add_point(a.x, a.y, VL_PT_MOVETO) && output.add_point(b.x, b.y, VL_PT_LINETO);
  };
  const vl_path_point* p = points;
  if (point_count == 3 && kind_of(p[0]) == VL_PT_MOVETO && kind_of(p[1]) == VL_PT_LINETO &&
      kind_of(p[2]) == VL_PT_LINETO && same_place(p[2], p[0])) {
    if (!emit(p[0], p[1])) return false;
    // A single line drawn there and back counts as diagonal only when it is neither horizontal nor
    // vertical.
    if (p[0].x != p[1].x && p[0].y != p[1].y) diagonal = true;
    return true;
  }
  if (point_count > 3 && (point_count & 1)) {
    // An odd path retraces itself when its second half mirrors the first about the middle point.
    // For A B C B A, m is 2, points 3 and 4 match points 1 and 0, and the lines C-B and B-A are
    // added.
    const int32_t m = point_count / 2;
    bool retraced = true;
    for (int32_t i = 0; i < point_count && retraced; ++i) retraced = kind_of(p[i]) != VL_PT_BEZIERTO;
    for (int32_t j = 0; j < m && retraced; ++j) retraced = same_place(p[m + 1 + j], p[m - 1 - j]);
    if (retraced) {
      for (int32_t j = 0; j < m; ++j) {
        if (!emit(p[m - j], p[m - j - 1])) return false;
      }
      diagonal = true;
      return true;
    }
  }
  bool any = false;
  int32_t start = 0;
  int32_t i = 0;
  while (i < point_count) {
    const int32_t kind = kind_of(p[i]);
    if (kind == VL_PT_MOVETO) {
      // Remembers where the subpath begins, because the last point of the path is followed by this
      // one in the test below.
      start = i++;
      continue;
    }
    if (kind == VL_PT_BEZIERTO) {
      // Skips the two control points and the end point of the curve together.
      i += 3;
      continue;
    }
    // A line-to at the very start has no previous point to measure from.
    if (i == 0) {
      ++i;
      continue;
    }
    const vl_path_point& prev = p[i - 1];
    const vl_path_point& cur = p[i];
    const vl_path_point* next = nullptr;
    if (i + 1 < point_count) {
      next = &p[i + 1];
      // A turn can only be judged between straight segments, so a following move-to or curve
      // leaves no next point.
      if (kind_of(*next) == VL_PT_MOVETO || kind_of(*next) == VL_PT_BEZIERTO) next = nullptr;
    } else {
      next = &p[start];
    }
    if (next) {
      bool turned = false;
      const bool on_vertical = prev.x == cur.x && cur.x == next->x;
      const bool on_horizontal = prev.y == cur.y && cur.y == next->y;
      if (on_vertical || on_horizontal) {
        // a and b are the offsets of the two neighbours from the current point along the shared
        // axis. Equal signs mean that both lie on the same side, so the path turns back here.
        const float a = on_vertical ? prev.y - cur.y : prev.x - cur.x;
        const float b = on_vertical ? next->y - cur.y : next->x - cur.x;
        if ((a > 0 && b > 0) || (a < 0 && b < 0)) {
          turned = true;
          // The shorter leg is the part covered twice. With y running 0, 10, 4, a is -10 and b is
          // -6, so the line from 10 to 4 is added.
          const bool ok = std::fabs(a) <= std::fabs(b) ? emit(prev, cur) : emit(cur, *next);
          if (!ok) return false;
          any = true;
        }
      }
      // Catches a closed line that goes out and straight back in a slanting direction, which the
      // axis test above cannot see.
      if (!turned && kind_of(prev) == VL_PT_MOVETO && same_place(*next, prev) && (next->flags & VL_PT_CLOSE)) {
        if (!emit(prev, cur)) return false;
        any = true;
        diagonal = true;
      }
    }
    ++i;
  }
  // In a path of more than three points, any line found sets the flag, whatever its direction.
  if (point_count > 3 && any) diagonal = true;
  return any;
}
