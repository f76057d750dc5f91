/*
 * Composes, inverts and applies affine matrices, the one applied first standing on the left of the
 * product. The rectangle mapping is built on the point mapping, and the inverse undoes the point
 * mapping up to rounding.
 */
#include "engine/base/vl_matrix.h"

#include <algorithm>

#include "engine/base/vl_geometry.h"

void vl_matrix::concat(const vl_matrix& o) {
  // The old values are still needed once a to f start to change. Scaling by 2 and then moving x by
  // 10 gives a = 2 and e = 10, so x = 3 maps to 16.
  const vl_matrix m = *this;
  a = m.a * o.a + m.b * o.c;
  b = m.a * o.b + m.b * o.d;
  c = m.c * o.a + m.d * o.c;
  d = m.c * o.b + m.d * o.d;
  e = m.e * o.a + m.f * o.c + o.e;
  f = m.e * o.b + m.f * o.d + o.f;
}

vl_matrix vl_matrix::get_inverse() const {
  // Computed in double: page matrices mix large translations with small scales.
  const double det = static_cast<double>(a) * d - static_cast<double>(b) * c;
  if (det == 0) return vl_matrix();
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The translation is carried back through the inverted part: a = d = 2 and e = 10 give ia = 0.5
  // and ie = -5, which takes 16 back to 3.
  const double ie = -(e * ia + f * ic), jf = -(e * ib + f * id);
  return vl_matrix(static_cast<float>(ia), static_cast<float>(ib), static_cast<float>(ic),
                   static_cast<float>(id), static_cast<float>(ie), static_cast<float>(jf));
}

void vl_matrix::transform_point(float& x, float& y) const {
  const float nx = a * x + c * y + e;
  const float ny = b * x + d * y + f;
  x = nx;
  y = ny;
}

void vl_matrix::transform_rect(vl_float_rect& rect) const {
  float xs[4] = {rect.left, rect.right, rect.left, rect.right};
  float ys[4] = {rect.bottom, rect.bottom, rect.top, rect.top};
  for (int i = 0; i < 4; ++i) transform_point(xs[i], ys[i]);
  // A rotation or flip can make a different corner the extreme one, so all four are compared.
  rect.left = *std::min_element(xs, xs + 4);
  rect.right = *std::max_element(xs, xs + 4);
  rect.bottom = *std::min_element(ys, ys + 4);
  rect.top = *std::max_element(ys, ys + 4);
}
