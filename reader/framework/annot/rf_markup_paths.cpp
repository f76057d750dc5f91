/*
 * Builds path operator text and a bounding box for ellipses, rotated rectangles, line endings,
 * arcs and cloudy borders. Shapes are computed as points, turned about a centre where needed, and
 * sent through PathWriter, which writes the text and collects the points the box is made from.
 * Degenerate input gives an empty path. Angles are in radians and grow counter-clockwise with y
 * pointing up.
 */
#include "reader/framework/annot/rf_markup_paths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// The usual factor, 4/3 * (sqrt(2) - 1), for drawing a quarter circle as one cubic curve.
constexpr float kKappa = 0.5522848f;

using Point = RF_PathPoint;

// "%.3f" without the locale's decimal separator.
void AppendNumber(std::string& out, float value) {
  // Large enough for any finite float: at most 39 digits before the point, three after it, and a
  // sign.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 3);
  out.append(buf, result.ptr);
}

// Text and points grow together while `track` is on; turning it off still writes the operators but
// keeps their points out of the box.
struct PathWriter {
  std::string text;
  std::vector<Point> points;  // for the bounding box
  bool track = true;

  // Operands come before the operator, so the point (1, 2) with "l" becomes "1.000 2.000 l".
  // Control points of curves are tracked as well; a curve stays within the hull of its control
  // points, so the box encloses it but can be larger than it.
  void Op(std::initializer_list<Point> pts, const char* op) {
    for (const Point& p : pts) {
      AppendNumber(text, p.x);
      text += ' ';
      AppendNumber(text, p.y);
      text += ' ';
      if (track) points.push_back(p);
    }
    text += op;
    text += '\n';
  }
  void Finish(vl_bytestring& path, vl_float_rect& bbox) const {
    path = vl_bytestring::construct(text.data(), static_cast<int32_t>(text.size()));
    bbox = Box(points);
  }
  static vl_float_rect Box(const std::vector<Point>& pts) {
    if (pts.empty()) return vl_float_rect();
    // Starts from the first point and not from zero, which would pull the origin into the box.
    vl_float_rect box(pts[0].x, pts[0].x, pts[0].y, pts[0].y);
    for (const Point& p : pts) {
      box.left = std::min(box.left, p.x);
      box.right = std::max(box.right, p.x);
      box.bottom = std::min(box.bottom, p.y);
      box.top = std::max(box.top, p.y);
    }
    return box;
  }
};

// Rotates p about c by a: (1, 0) about the origin by a quarter turn gives (0, 1).
Point Turn(Point p, Point c, float a) {
  const float cs = std::cos(a), sn = std::sin(a);
  return {c.x + cs * (p.x - c.x) - sn * (p.y - c.y), c.y + sn * (p.x - c.x) + cs * (p.y - c.y)};
}

Point TurnVector(Point v, float a) { return Turn(v, {0, 0}, a); }

float Length(Point v) { return std::sqrt(v.x * v.x + v.y * v.y); }

bool Degenerate(const vl_float_rect& r) { return r.left >= r.right || r.bottom >= r.top; }

void Empty(vl_bytestring& path, vl_float_rect& bbox) {
  path = vl_bytestring();
  bbox = vl_float_rect();
}

Point Unit(Point d, float threshold) {
  const float len = Length(d);
  // A direction too short to normalise becomes the positive x axis, which avoids dividing by zero.
  if (len < threshold) return {1, 0};
  return {d.x / len, d.y / len};
}

Point Add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point Scale(Point a, float s) { return {a.x * s, a.y * s}; }

void Arrow(Point p, Point d, float s, bool reversed, bool closed, vl_bytestring& path, vl_float_rect& bbox) {
  const Point unit = Unit(d, reversed ? 0.0001f : 0.000001f);
  // The barbs run back against d for a normal arrow, hence the half turn, and along d for a
  // reversed one.
  const Point u = reversed ? Scale(unit, s) : Scale(TurnVector(unit, kPi), s);
  // Barbs stand 30 degrees to either side. For p = (0, 0), d = (1, 0), s = 10, not reversed, a is
  // (-8.66, -5) and b is (-8.66, 5).
  const Point a = Add(p, TurnVector(u, 0.5235988f)), b = Add(p, TurnVector(u, -0.5235988f));
  PathWriter w;
  w.Op({a}, "m");
  w.Op({p}, "l");
  w.Op({b}, "l");
  if (closed) {
    // The closing line returns to `a`, which the box already holds.
    w.track = false;
    w.Op({a}, "l");
  }
  w.Finish(path, bbox);
}

void Stroke(Point p, Point d, float s, float angleA, float angleB, vl_bytestring& path, vl_float_rect& bbox) {
  // Half the size, because callers pass two opposite angles and the line reaches s / 2 to each
  // side of p.
  const Point u = Scale(Unit(d, 0.0001f), s / 2);
  PathWriter w;
  w.Op({Add(p, TurnVector(u, angleA))}, "m");
  w.Op({Add(p, TurnVector(u, angleB))}, "l");
  w.Finish(path, bbox);
}

void SquareLike(Point p, Point d, float s, float extra, vl_bytestring& path, vl_float_rect& bbox) {
  const vl_float_rect rect(p.x - s / 2, p.x + s / 2, p.y - s / 2, p.y + s / 2);
  // The square is turned to follow the line's direction; `extra` adds the 45 degrees that make it
  // a diamond.
  const float angle = (Length(d) < 0.000001f ? 0.0f : std::atan2(d.y, d.x)) + extra;
  BuildRotatedRectPath(rect, angle, path, bbox);
}

// Appends the arc's segments to the writer; the points are tracked when the
// writer tracks.
void Arc(PathWriter& w, const vl_float_rect& rect, float a0, float a1, bool moveTo) {
  const float cx = (rect.left + rect.right) / 2, cy = (rect.bottom + rect.top) / 2;
  const float rx = (rect.right - rect.left) / 2, ry = (rect.top - rect.bottom) / 2;
  const Point start{cx + rx * std::cos(a0), cy + ry * std::sin(a0)};
  // Without a move the caller's path must already have its current point at the start; the box
  // needs that point either way.
  if (moveTo)
    w.Op({start}, "m");
  else if (w.track)
    w.points.push_back(start);
  const float sigma = a0 > a1 ? -1.0f : 1.0f;
  // First quarter-turn boundary in the direction of travel. From 0.5 going up it is pi/2, going
  // down it is 0. Starting exactly on a boundary and going down gives an empty first segment,
  // which is skipped below.
  float q = (std::floor(2 * a0 / kPi) + (sigma > 0 ? 1 : 0)) * kHalfPi;
  float from = a0;
  for (;;) {
    // The arc is cut at each boundary so that no curve spans more than a quarter: 0.5 to 2 becomes
    // 0.5 to 1.571 and 1.571 to 2.
    const bool before = sigma > 0 ? q < a1 : q > a1;
    const float to = before ? q : a1;
    // A segment without extent has no tangent intersection.
    if (std::fabs(to - from) >= 1e-6f) {
      const Point e0{rx * std::cos(from), ry * std::sin(from)};
      const Point e3{rx * std::cos(to), ry * std::sin(to)};
      // Tangents x*x0/rx^2 + y*y0/ry^2 = 1 at both points.
      const float a11 = e0.x / (rx * rx), a12 = e0.y / (ry * ry);
      const float a21 = e3.x / (rx * rx), a22 = e3.y / (ry * ry);
      const float det = a11 * a22 - a12 * a21;
      // Parallel tangents have no intersection, and dividing by their determinant would fail.
      if (std::fabs(det) > 1e-12f) {
        const Point t{(a22 - a12) / det, (a11 - a21) / det};
        // Each control point lies kKappa of the way from its end point to the tangents'
        // intersection. For a unit circle from 0 to pi/2 that intersection is (1, 1), giving (1,
        // 0.552) and (0.552, 1).
        const Point c1{e0.x + kKappa * (t.x - e0.x), e0.y + kKappa * (t.y - e0.y)};
        const Point c2{e3.x + kKappa * (t.x - e3.x), e3.y + kKappa * (t.y - e3.y)};
        w.Op({{c1.x + cx, c1.y + cy}, {c2.x + cx, c2.y + cy}, {e3.x + cx, e3.y + cy}}, "c");
      }
    }
    if (!before) break;
    from = q;
    q += sigma * kHalfPi;
  }
}

}  // namespace

void BuildEllipsePath(const vl_float_rect& r, float angle, vl_bytestring& path, vl_float_rect& bbox) {
  if (Degenerate(r)) return Empty(path, bbox);
  const float cx = (r.left + r.right) / 2, cy = (r.bottom + r.top) / 2;
  // The factor is half of kKappa because it multiplies the full width and height, not the radii: a
  // width of 100 gives 27.614.
  const float kx = (r.right - r.left) * 0.2761424f, ky = (r.top - r.bottom) * 0.2761424f;
  const Point pts[13] = {{r.left, cy},     {r.left, cy + ky}, {cx - kx, r.top},    {cx, r.top},     {cx + kx, r.top},
                         {r.right, cy + ky}, {r.right, cy},   {r.right, cy - ky},  {cx + kx, r.bottom},
                         {cx, r.bottom},   {cx - kx, r.bottom}, {r.left, cy - ky}, {r.left, cy}};
  Point t[13];
  for (int i = 0; i < 13; ++i) t[i] = Turn(pts[i], {cx, cy}, angle);
  PathWriter w;
  w.Op({t[0]}, "m");
  // Each curve takes two control points and an end point, so the 12 points after the start make
  // four quarters, ending where they began.
  for (int i = 1; i < 13; i += 3) w.Op({t[i], t[i + 1], t[i + 2]}, "c");
  w.Finish(path, bbox);
}

void BuildRotatedRectPath(const vl_float_rect& r, float angle, vl_bytestring& path, vl_float_rect& bbox) {
  if (Degenerate(r)) return Empty(path, bbox);
  const Point c{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
  // The first corner is repeated to close the outline. The box is taken from the turned corners,
  // so a 10 by 10 square at 45 degrees gets one about 14.14 wide.
  const Point pts[5] = {{r.left, r.top}, {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
  PathWriter w;
  w.Op({Turn(pts[0], c, angle)}, "m");
  for (int i = 1; i < 5; ++i) w.Op({Turn(pts[i], c, angle)}, "l");
  w.Finish(path, bbox);
}

void GetSquareEndingPath(Point p, Point d, float s, vl_bytestring& path, vl_float_rect& bbox) {
  SquareLike(p, d, s, 0, path, bbox);
}
void GetDiamondEndingPath(Point p, Point d, float s, vl_bytestring& path, vl_float_rect& bbox) {
  SquareLike(p, d, s, 0.7853982f, path, bbox);
}
void GetArrowHeadPath(Point p, Point d, float s, vl_bytestring& path, vl_float_rect& bbox) {
  Arrow(p, d, s, false, false, path, bbox);
}
void GetClosedArrowPath(Point p, Point d, float s, vl_bytestring& path, vl_float_rect& bbox) {
  Arrow(p, d, s, false, true, path, bbox);
}
void GetReverseArrowPath(Point p, Point d, float s, vl_bytestring& path, vl_float_rect& bbox) {
  Arrow(p, d, s, true, false, path, bbox);
}
void GetReverseClosedArrowPath(Point p, Point d, float s, vl_bytestring& path, vl_float_rect& bbox) {
  Arrow(p, d, s, true, true, path, bbox);
}
void GetButtEndingPath(Point p, Point d, float s, vl_bytestring& path, vl_float_rect& bbox) {
  Stroke(p, d, s, kHalfPi, -kHalfPi, path, bbox);
}
void GetSlashEndingPath(Point p, Point d, float s, vl_bytestring& path, vl_float_rect& bbox) {
  // 60 and -120 degrees from d are opposite directions, so the line passes straight through p.
  Stroke(p, d, s, kPi / 3, -2 * kPi / 3, path, bbox);
}

void BuildEllipseArcPath(const vl_float_rect& rect, float a0, float a1, bool moveTo, vl_bytestring& path,
                         vl_float_rect& bbox) {
  // Arc steps until it passes a1, so an infinite angle would never end; NaN slips through the
  // difference test and needs the finite check.
  if (Degenerate(rect) || std::fabs(a1 - a0) <= 0.0001f || !std::isfinite(a0) || !std::isfinite(a1))
    return Empty(path, bbox);
  PathWriter w;
  Arc(w, rect, a0, a1, moveTo);
  w.Finish(path, bbox);
}

void BuildCloudyBorderPath(const vl_float_rect& r, int& count, float angle, vl_bytestring& path,
                           vl_float_rect& bbox) {
  if (r.left >= r.right || r.bottom >= r.top || count < 2) {
    path = vl_bytestring();
    bbox = r;
    return;
  }
  const float w = r.right - r.left, h = r.top - r.bottom;
  const float step = 2 * (w + h) / count;
  // Half of the circle centres start at the bottom left and half at the top right, so an odd count
  // is rounded down and reported back: 7 becomes 6.
  const int k = count / 2;
  const Point c{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
  std::vector<Point> pts;
  for (int i = 0; i < k; ++i) {
    const float d = i * step;
    // Walks the bottom edge, then up the right one. A 100 by 50 rectangle with count 6 has step
    // 50, giving (0, 0), (50, 0), (100, 0) before turning; the second loop mirrors this along the
    // top and left.
    pts.push_back(Turn(d <= w ? Point{r.left + d, r.bottom} : Point{r.right, r.bottom + d - w}, c, angle));
  }
  for (int i = 0; i < k; ++i) {
    const float d = i * step;
    pts.push_back(Turn(d <= w ? Point{r.right - d, r.top} : Point{r.left, r.top - (d - w)}, c, angle));
  }
  count = 2 * k;
  const int n = count;
  float largest = 0;
  for (int i = 0; i < n; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % n];
    largest = std::max(largest, Length({b.x - a.x, b.y - a.y}));
  }
  // More than half the largest gap, so neighbouring circles overlap: a gap of 50 gives R = 31.25.
  const float R = 0.625f * largest;
  PathWriter writer;
  // Begins with the rectangle's own corners, so the box contains it as well as the arcs.
  std::vector<Point> boxPoints = {{std::min(r.left, r.right), std::min(r.bottom, r.top)},
                                  {std::max(r.left, r.right), std::max(r.bottom, r.top)}};
  auto angleTo = [](Point from, Point to) { return std::atan2(to.y - from.y, to.x - from.x); };
  // acos of a ratio kept within its domain (points closer than 2R always are).
  auto halfChord = [R](float distance) { return std::acos(std::clamp(distance / (2 * R), -1.0f, 1.0f)); };
  // Must precede the loop, where halfChord divides by R.
  if (R <= 0) {
    path = vl_bytestring();
    bbox = r;
    return;
  }
  for (int i = 0; i < n; ++i) {
    const Point& p = pts[i];
    const Point& q = pts[(i + n - 1) % n];
    const Point& next = pts[(i + 1) % n];
    // Direction of the outer crossing with the previous circle, less 20 degrees so that the arc
    // starts inside the overlap. With centres 50 apart and R = 31.25 the half chord is acos(0.8),
    // 36.87 degrees; on the bottom edge the arc starts at 180 + 36.87 - 20 = 196.87.
    const float start = angleTo(p, q) + halfChord(Length({q.x - p.x, q.y - p.y})) - 0.34906587f;
    float end = angleTo(p, next) - halfChord(Length({next.x - p.x, next.y - p.y}));
    // Keeps the arc running counter-clockwise around the outside: on the bottom edge the end is
    // -36.87 degrees, which becomes 323.13.
    if (end < start) end += 6.2831855f;
    PathWriter arc;
    Arc(arc, vl_float_rect(p.x - R, p.x + R, p.y - R, p.y + R), start, end, i == 0);
    boxPoints.insert(boxPoints.end(), arc.points.begin(), arc.points.end());
    writer.text += arc.text;
    // The same crossing seen from the next circle. The short arc runs back 20 degrees along that
    // circle to exactly where the next arc starts, which is why the first arc alone needs a move.
    // It is untracked because the next arc covers the same stretch.
    const float s2 = angleTo(next, p) + halfChord(Length({p.x - next.x, p.y - next.y}));
    PathWriter shortArc;
    shortArc.track = false;
    Arc(shortArc, vl_float_rect(next.x - R, next.x + R, next.y - R, next.y + R), s2, s2 - 0.34906587f, false);
    writer.text += shortArc.text;
  }
  path = vl_bytestring::construct(writer.text.data(), static_cast<int32_t>(writer.text.size()));
  bbox = PathWriter::Box(boxPoints);
}
