/*
 * Rectangle arithmetic works by ordering the edges, then taking minima and maxima per axis. The
 * two float-to-integer conversions differ in purpose: one rounds outwards to cover everything, the
 * other keeps the rounded-up size and picks the nearer start. Both pass through to_int, and both
 * turn the smaller y into the integer top.
 */
#include "engine/base/vl_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Float coordinates from files can be anything; out-of-range values
// saturate and NaN becomes 0 instead of an undefined conversion.
int32_t to_int(float value) {
  // NaN is the one value that differs from itself.
  if (!(value == value)) return 0;
  if (value >= 2147483520.0f) return INT32_MAX;  // largest float below 2^31
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

void vl_rect::normalize() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

void vl_rect::intersect(const vl_rect& other) {
  left = std::max(left, other.left);
  top = std::max(top, other.top);
  right = std::min(right, other.right);
  bottom = std::min(bottom, other.bottom);
  // Only crossed edges reset the result. Rectangles that merely touch, such as x 0..10 and 10..20,
  // keep their coordinates with zero width.
  if (right < left || bottom < top) *this = vl_rect();
}

// The strips do not overlap: left takes the full height, top runs from other.left to the right
// edge, right starts at other.top, and bottom fills what remains under `other`. For (0,0,10,10)
// minus (3,3,6,6) they are (0,0,3,10), (3,0,10,3), (6,3,10,10) and (3,6,6,10), with area 30 + 21 +
// 28 + 12 = 91.
int vl_rect::subtract(const vl_rect& other_in, vl_rect out[4]) {
  normalize();
  vl_rect other = other_in;
  other.normalize();

  int count = 0;
  auto emit = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    vl_rect piece(l, t, r, b);
    // Clipping matters when `other` reaches beyond this rectangle, since its edges are used
    // unclipped above.
    piece.intersect(*this);
    out[count++] = piece;
  };
  if (left < other.left) emit(left, top, other.left, bottom);
  if (other.left < right && top < other.top) emit(other.left, top, right, other.top);
  if (other.top < bottom && other.right < right) emit(other.right, other.top, right, bottom);
  if (other.bottom < bottom) emit(other.left, other.bottom, other.right, bottom);
  return count;
}

void vl_float_rect::normalize() {
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
}

bool vl_float_rect::contains(const vl_float_rect& other) const {
  vl_float_rect self = *this;
  vl_float_rect o = other;
  self.normalize();
  o.normalize();
  return o.left >= self.left && o.right <= self.right && o.bottom >= self.bottom && o.top <= self.top;
}

void vl_float_rect::intersect(const vl_float_rect& other_in) {
  normalize();
  vl_float_rect other = other_in;
  other.normalize();
  left = std::max(left, other.left);
  right = std::min(right, other.right);
  bottom = std::max(bottom, other.bottom);
  top = std::min(top, other.top);
  if (left > right || bottom > top) *this = vl_float_rect();
}

vl_rect vl_float_rect::get_outer_rect() const {
  vl_rect r;
  r.left = to_int(std::floor(std::min(left, right)));
  r.right = to_int(std::ceil(std::max(left, right)));
  r.top = to_int(std::floor(std::min(bottom, top)));
  r.bottom = to_int(std::ceil(std::max(bottom, top)));
  return r;
}

namespace {

// Picks floor(lo) or ceil(lo) as the start of a span of ceil(hi - lo) units,
// whichever leaves the smaller total error at both ends (floor on a tie).
void closest_span(float a, float b, int32_t* start_out, int32_t* end_out) {
  float lo = std::min(a, b);
  float hi = std::max(a, b);
  float size = std::ceil(hi - lo);
  float starts[2] = {std::floor(lo), std::ceil(lo)};
  float best = starts[0];
  float best_error = std::fabs(lo - starts[0]) + std::fabs(hi - starts[0] - size);
  float error = std::fabs(lo - starts[1]) + std::fabs(hi - starts[1] - size);
  // For 0.75..2.5 the size is 2: starting at 0 errs by 0.75 + 0.5, starting at 1 by 0.25 + 0.5, so
  // the span is 1..3.
  if (error < best_error) best = starts[1];
  *start_out = to_int(best);
  *end_out = to_int(best + size);
}

}  // namespace

vl_rect vl_float_rect::get_closest_rect() const {
  vl_rect r;
  closest_span(left, right, &r.left, &r.right);
  closest_span(bottom, top, &r.top, &r.bottom);
  return r;
}

// The sign of y is lost in the squaring, so (1,1) and (1,-1) both give pi/4.
double vl_vector_angle(vl_float_point point) {
  float length = std::sqrt(point.x * point.x + point.y * point.y);
  return static_cast<double>(std::acos(point.x / length));
}
