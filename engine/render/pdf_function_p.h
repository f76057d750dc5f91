// Small numeric helpers shared by the function types.
#pragma once

#include <cmath>

// x to the power y in double precision, back to single.
static inline float PowF(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
