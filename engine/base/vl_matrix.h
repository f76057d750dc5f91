// The 2-D affine matrix of PDF user space and device space: a point (x, y)
// maps to (a*x + c*y + e, b*x + d*y + f). A new matrix is the identity.
#pragma once

struct vl_float_rect;

struct vl_matrix {
  float a = 1;
  float b = 0;
  float c = 0;
  float d = 1;
  float e = 0;
  float f = 0;

  constexpr vl_matrix() = default;
  constexpr vl_matrix(float a_, float b_, float c_, float d_, float e_, float f_)
      : a(a_), b(b_), c(c_), d(d_), e(e_), f(f_) {}

  constexpr bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
  friend constexpr bool operator==(const vl_matrix&, const vl_matrix&) = default;

  // this = this followed by other (this is applied first, then other).
  void concat(const vl_matrix& other);
  // The inverse; the identity when the determinant is 0.
  vl_matrix get_inverse() const;
  void transform_point(float& x, float& y) const;
  // Replaces the rectangle by the bounding box of its four mapped corners.
  void transform_rect(vl_float_rect& rect) const;
};
