#include "engine/base/vl_color_convert.h"

#include <algorithm>
#include <cmath>

namespace {

#include "engine/base/vl_color_convert_tables.inc"

constexpr int k_level_step = 8192;  // one lattice level in ink value * 256

const uint8_t* cell_at(const int level[4]) {
  return k_cmyk_lattice + (level[0] * 729 + level[1] * 81 + level[2] * 9 + level[3]) * 3;
}

// One ink's place in the lattice. For ink v (x = v * 256) the nearest level is
// n = (x + step / 2) / step and the correction runs towards the other level of
// the interval holding v; its weight is (x - n * step) * (n - other), which is
// always -256 * |v - 32 n|. Divided by 32 that is exactly -8 * |v - 32 n| times
// the cell difference, so the whole correction is integer-exact:
//   value = 256 * base + 8 * sum(d * (neighbour - base)),  d = |v - 32 n| (0..16)
// and value / 256 (value >= 0) is floor of (32 * base + sum(...)) / 32.
struct ink_step {
  int16_t cell;       // index of level n along this ink, in lattice cells
  int16_t neighbour;  // cells from the nearest cell to the neighbouring one
  int32_t distance;   // d
};

constexpr int k_ink_stride[4] = {729, 81, 9, 1};

struct ink_step_tables {
  ink_step steps[4][256];
};

constexpr ink_step_tables make_ink_steps() {
  ink_step_tables t{};
  for (int i = 0; i < 4; ++i) {
    for (int v = 0; v < 256; ++v) {
      const int x = v * 256;
      const int n = (x + k_level_step / 2) / k_level_step;
      const int below = x / k_level_step;
      int other = below == n ? below + 1 : below;
      if (other > 8) other = 8;  // a zero distance never reads the neighbour
      const int d = v - 32 * n < 0 ? 32 * n - v : v - 32 * n;
      t.steps[i][v] = ink_step{static_cast<int16_t>(n * k_ink_stride[i]),
                               static_cast<int16_t>((other - n) * k_ink_stride[i]), d};
    }
  }
  return t;
}

constexpr ink_step_tables k_ink_step_tables = make_ink_steps();
constexpr const ink_step (&k_ink_steps)[4][256] = k_ink_step_tables.steps;

// The lattice with R, G, B of a cell in three 21-bit lanes of one word, so the
// correction runs once for all channels. A channel's sum t lies in
// -64 * 255 .. 96 * 255; with the bias of 64 * 255 every lane stays below 2^16.
constexpr int k_lane_bits = 21;
constexpr int k_lane_bias = 64 * 255;
constexpr uint64_t k_lane_bias_all =
    uint64_t{k_lane_bias} | uint64_t{k_lane_bias} << k_lane_bits | uint64_t{k_lane_bias} << (2 * k_lane_bits);

struct wide_lattice {
  uint64_t cells[9 * 9 * 9 * 9];
};

constexpr wide_lattice make_wide_lattice() {
  wide_lattice w{};
  for (int i = 0; i < 9 * 9 * 9 * 9; ++i) {
    w.cells[i] = uint64_t{k_cmyk_lattice[i * 3]} | uint64_t{k_cmyk_lattice[i * 3 + 1]} << k_lane_bits |
                 uint64_t{k_cmyk_lattice[i * 3 + 2]} << (2 * k_lane_bits);
  }
  return w;
}

constexpr wide_lattice k_wide_lattice = make_wide_lattice();

// A lane shifted down by 5 is floor((t + bias) / 32) = floor(t / 32) + 510, at most
// 160 * 255 / 32 < 1276; this table maps it to the byte clamped to 0..255.
constexpr uint64_t k_index_mask = 2047;

struct clamp_table {
  uint8_t bytes[2048];
};

constexpr clamp_table make_clamp_shifted() {
  clamp_table t{};
  for (int i = 0; i < 2048; ++i) {
    const int v = i - k_lane_bias / 32;
    t.bytes[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}

constexpr clamp_table k_clamp_shifted = make_clamp_shifted();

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

namespace {

// The lattice colour of one pixel, corrected, as the three biased lanes.
inline uint64_t cmyk_lanes(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  // Each ink's level, neighbour and distance come from a 256-entry table; the
  // three channels are then corrected together in the lanes of wide cells.
  const ink_step sc = k_ink_steps[0][c];
  const ink_step sm = k_ink_steps[1][m];
  const ink_step sy = k_ink_steps[2][y];
  const ink_step sk = k_ink_steps[3][k];
  const uint64_t* base = k_wide_lattice.cells + (sc.cell + sm.cell + sy.cell + sk.cell);
  // 32 * base + sum(d * (neighbour - base)) as sum(d * neighbour) + (32 - sum(d)) * base,
  // in wrapping arithmetic: only the final lanes must lie in range, and they do.
  const uint64_t own = static_cast<uint64_t>(32 - sc.distance - sm.distance - sy.distance - sk.distance);
  return k_lane_bias_all + own * base[0] + static_cast<uint64_t>(sc.distance) * base[sc.neighbour] +
         static_cast<uint64_t>(sm.distance) * base[sm.neighbour] +
         static_cast<uint64_t>(sy.distance) * base[sy.neighbour] +
         static_cast<uint64_t>(sk.distance) * base[sk.neighbour];
}

inline uint8_t lane_byte(uint64_t lanes, int channel) {
  return k_clamp_shifted.bytes[(lanes >> (channel * k_lane_bits + 5)) & k_index_mask];
}

}  // namespace

void vl_cmyk_to_rgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b) {
  const uint64_t lanes = cmyk_lanes(c, m, y, k);
  r = lane_byte(lanes, 0);
  g = lane_byte(lanes, 1);
  b = lane_byte(lanes, 2);
}

void vl_cmyk_row_to_bgr(uint8_t* dest, const uint8_t* source, int32_t pixels) {
  // Image rows often repeat a colour: the previous pixel's result is reused.
  uint32_t last = 0;
  const uint64_t white = cmyk_lanes(0, 0, 0, 0);
  uint8_t last_r = lane_byte(white, 0), last_g = lane_byte(white, 1), last_b = lane_byte(white, 2);
  for (int32_t i = 0; i < pixels; ++i) {
    const uint8_t c = source[i * 4], m = source[i * 4 + 1], y = source[i * 4 + 2], k = source[i * 4 + 3];
    const uint32_t key = uint32_t{c} << 24 | uint32_t{m} << 16 | uint32_t{y} << 8 | k;
    if (key != last) {
      const uint64_t lanes = cmyk_lanes(c, m, y, k);
      last = key;
      last_r = lane_byte(lanes, 0);
      last_g = lane_byte(lanes, 1);
      last_b = lane_byte(lanes, 2);
    }
    dest[i * 3] = last_b;
    dest[i * 3 + 1] = last_g;
    dest[i * 3 + 2] = last_r;
  }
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
