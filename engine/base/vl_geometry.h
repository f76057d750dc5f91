// Rectangles of the engine: integer device rectangles (y grows downwards)
// and float user-space rectangles (y grows upwards), plus the angle of a
// vector. Plain values: no allocation, no failure.
#pragma once

#include <cstdint>

// Device-space rectangle; valid when left <= right and top <= bottom.
struct vl_rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  constexpr vl_rect() = default;
  constexpr vl_rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool is_empty() const { return right <= left || bottom <= top; }

  // Swaps coordinates so that left <= right and top <= bottom.
  void normalize();

  // Keeps the common part; when nothing is common all four fields become 0.
  void intersect(const vl_rect& other);

  // Covers this rectangle minus `other` with up to four pieces written to
  // `out` (left strip, top strip, right strip, bottom strip, in that order)
  // and returns how many were produced. Each piece is clipped to this
  // rectangle; a piece that clips to nothing is all zeros but still counted.
  // This rectangle is normalised in place first; `other` is used normalised.
  int subtract(const vl_rect& other, vl_rect out[4]);

  friend bool operator==(const vl_rect&, const vl_rect&) = default;
};

// User-space rectangle; normalised when left <= right and bottom <= top.
struct vl_float_rect {
  float left = 0;
  float right = 0;
  float bottom = 0;
  float top = 0;

  constexpr vl_float_rect() = default;
  constexpr vl_float_rect(float l, float r, float b, float t) : left(l), right(r), bottom(b), top(t) {}

  void normalize();

  // True when the other's extent on both axes lies within this one's,
  // bounds included; neither needs to be normalised.
  bool contains(const vl_float_rect& other) const;

  // Normalises this rectangle and intersects it with a normalised copy of
  // `other`; all four fields become 0 when nothing is common.
  void intersect(const vl_float_rect& other);

  // Smallest integer rectangle covering this one (the smaller y is the top).
  vl_rect get_outer_rect() const;

  // Integer rectangle of the rounded-up size placed nearest to this one.
  vl_rect get_closest_rect() const;

  friend bool operator==(const vl_float_rect&, const vl_float_rect&) = default;
};

// A rectangle given in PDF order (left, bottom, right, top).
constexpr vl_float_rect vl_float_rect_from_pdf(float left, float bottom, float right, float top) {
  return vl_float_rect(left, right, bottom, top);
}

struct vl_float_point {
  float x = 0;
  float y = 0;
};

// Unsigned angle in radians (0..pi) between the vector and the positive x
// axis, computed in single precision; NaN for the zero vector.
double vl_vector_angle(vl_float_point point);
