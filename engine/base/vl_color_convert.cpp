#include "engine/base/vl_color_convert.h"

#include <algorithm>
#include <cmath>

namespace {

#include "engine/base/vl_color_convert_tables.inc"

constexpr int k_level_step = 8192;  // one lattice level in ink value * 256

const uint8_t* cell_at(const int level[4]) {
  return k_cmyk_lattice + (level[0] * 729 + level[1] * 81 + level[2] * 9 + level[3]) * 3;
}

uint8_t unit_to_byte(float value) {
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(value * 255.0f));  // halves away from zero
}

float clamp_unit(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value < 1.0f ? value : 1.0f;
}

}  // namespace

const uint8_t* vl_cmyk_lattice_cell(int c, int m, int y, int k) {
  const int level[4] = {std::clamp(c, 0, 8), std::clamp(m, 0, 8), std::clamp(y, 0, 8), std::clamp(k, 0, 8)};
  return cell_at(level);
}

void vl_cmyk_to_rgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b) {
  const uint8_t inks[4] = {c, m, y, k};
  int nearest[4];
  int other[4];
  int distance[4];
  for (int i = 0; i < 4; ++i) {
    int x = inks[i] * 256;
    int n = (x + k_level_step / 2) / k_level_step;
    int below = x / k_level_step;
    nearest[i] = n;
    other[i] = below == n ? below + 1 : below;
    distance[i] = (x - n * k_level_step) * (n - other[i]);
  }
  const uint8_t* base = cell_at(nearest);
  const uint8_t* neighbour[4];
  for (int i = 0; i < 4; ++i) {
    int level[4] = {nearest[0], nearest[1], nearest[2], nearest[3]};
    // A zero distance never reads the neighbour; keep the index inside the lattice.
    level[i] = std::min(other[i], 8);
    neighbour[i] = cell_at(level);
  }
  uint8_t out[3];
  for (int ch = 0; ch < 3; ++ch) {
    int value = base[ch] * 256;
    for (int i = 0; i < 4; ++i) value += distance[i] * (base[ch] - neighbour[i][ch]) / 32;
    out[ch] = value < 0 ? 0 : static_cast<uint8_t>(std::min(value / 256, 255));
  }
  r = out[0];
  g = out[1];
  b = out[2];
}

void vl_cmyk_to_rgb_f(float c, float m, float y, float k, float& r, float& g, float& b) {
  uint8_t rb, gb, bb;
  vl_cmyk_to_rgb(unit_to_byte(c), unit_to_byte(m), unit_to_byte(y), unit_to_byte(k), rb, gb, bb);
  r = rb / 255.0f;
  g = gb / 255.0f;
  b = bb / 255.0f;
}

uint8_t vl_srgb_curve_byte(int index) {
  index = std::clamp(index, 0, 1023);
  // Above 191 the curve is flat enough that one entry serves four indices.
  return index < 192 ? k_srgb_curve[index] : k_srgb_curve[192 + (index / 4 - 48)];
}

void vl_xyz_to_srgb(float x, float y, float z, float& r, float& g, float& b) {
  if (std::isnan(x)) x = 0;
  if (std::isnan(y)) y = 0;
  if (std::isnan(z)) z = 0;
  const float linear[3] = {
      clamp_unit(3.241f * x - 1.5374f * y - 0.4986f * z),
      clamp_unit(-0.9692f * x + 1.876f * y + 0.0416f * z),
      clamp_unit(0.0556f * x - 0.204f * y + 1.057f * z),
  };
  float out[3];
  for (int ch = 0; ch < 3; ++ch) {
    int index = static_cast<int>(linear[ch] * 1023.0f);
    out[ch] = vl_srgb_curve_byte(index) / 255.0f;
  }
  r = out[0];
  g = out[1];
  b = out[2];
}
