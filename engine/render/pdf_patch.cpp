#include "engine/render/pdf_patch.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_mesh.h"
#include "engine/render/pdf_shading_raster.h"

namespace {

constexpr int32_t outline_points = 13;

pdf_patch_point mid(const pdf_patch_point& a, const pdf_patch_point& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

// de Casteljau at one half.
void split_curve(const pdf_patch_curve& c, pdf_patch_curve& first, pdf_patch_curve& second) {
  const pdf_patch_point p01 = mid(c.p[0], c.p[1]), p12 = mid(c.p[1], c.p[2]), p23 = mid(c.p[2], c.p[3]);
  const pdf_patch_point p012 = mid(p01, p12), p123 = mid(p12, p23);
  const pdf_patch_point centre = mid(p012, p123);
  first = {{c.p[0], p01, p012, centre}};
  second = {{centre, p123, p23, c.p[3]}};
}

pdf_patch_point curve_middle(const pdf_patch_curve& c) {
  return {(c.p[0].x + 3 * (c.p[1].x + c.p[2].x) + c.p[3].x) * 0.125f,
          (c.p[0].y + 3 * (c.p[1].y + c.p[2].y) + c.p[3].y) * 0.125f};
}

// The surface along the middle line between two opposite curves a (at 0)
// and b (at 1), where the crossing curves are c (at 0) and d (at 1):
// (a + b) / 2 plus the straight correction from c's to d's middle offset,
// which is again a cubic.
pdf_patch_curve middle_curve(const pdf_patch_curve& a, const pdf_patch_curve& b, const pdf_patch_curve& c,
                             const pdf_patch_curve& d) {
  const pdf_patch_point cm = curve_middle(c), dm = curve_middle(d);
  const pdf_patch_point start = {cm.x - (c.p[0].x + c.p[3].x) * 0.5f, cm.y - (c.p[0].y + c.p[3].y) * 0.5f};
  const pdf_patch_point end = {dm.x - (d.p[0].x + d.p[3].x) * 0.5f, dm.y - (d.p[0].y + d.p[3].y) * 0.5f};
  pdf_patch_curve out;
  for (int32_t k = 0; k < 4; ++k) {
    const float t = static_cast<float>(k) / 3.0f;
    out.p[k].x = (a.p[k].x + b.p[k].x) * 0.5f + start.x + (end.x - start.x) * t;
    out.p[k].y = (a.p[k].y + b.p[k].y) * 0.5f + start.y + (end.y - start.y) * t;
  }
  // The ends are the crossing curves' middles exactly.
  out.p[0] = cm;
  out.p[3] = dm;
  return out;
}

float end_distance(const pdf_patch_curve& c) {
  return std::fabs(c.p[3].x - c.p[0].x) + std::fabs(c.p[3].y - c.p[0].y);
}

int32_t color_difference(const pdf_patch_rgb& a, const pdf_patch_rgb& b) {
  const int32_t dr = std::abs(a.r - b.r), dg = std::abs(a.g - b.g), db = std::abs(a.b - b.b);
  return dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
}

struct extent {
  float min_x, max_x, min_y, max_y;
  void add(const pdf_patch_point& p) {
    min_x = p.x < min_x ? p.x : min_x;
    max_x = p.x > max_x ? p.x : max_x;
    min_y = p.y < min_y ? p.y : min_y;
    max_y = p.y > max_y ? p.y : max_y;
  }
  // probe collects x * 0 + y * 0: it stays 0 for finite points and becomes
  // not-a-number for any other.
  static extent of(const pdf_patch_curve& a, const pdf_patch_curve& b, float& probe) {
    extent e{a.p[0].x, a.p[0].x, a.p[0].y, a.p[0].y};
    for (const pdf_patch_point& p : a.p) {
      e.add(p);
      probe += p.x * 0.0f + p.y * 0.0f;
    }
    for (const pdf_patch_point& p : b.p) {
      e.add(p);
      probe += p.x * 0.0f + p.y * 0.0f;
    }
    return e;
  }
};

// Pieces up to this size (in pixels, each way) are filled directly.
constexpr float direct_piece_limit = 16;

bool finite_point(const pdf_patch_point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Every pixel that the closed polygon touches, row by row: in the band of
// row r (r to r + 1) the polygon's extent is painted from floor(least x) to
// ceil(greatest x). The polygon spans at most max_rows rows.
constexpr int32_t max_rows = 24;

void fill_touched_pixels(vl_dib* bitmap, const pdf_patch_point* points, int32_t count, float min_y,
                         float max_y, uint32_t word) {
  const float rows = static_cast<float>(bitmap->height);
  if (!(max_y > 0) || !(min_y < rows)) return;
  const int32_t first = static_cast<int32_t>(std::floor(min_y < 0 ? 0 : min_y));
  const int32_t last = static_cast<int32_t>(std::ceil(max_y > rows ? rows : max_y)) - 1;
  if (last < first || last - first >= max_rows) return;
  float lo[max_rows], hi[max_rows];
  for (int32_t r = 0; r <= last - first; ++r) {
    lo[r] = 3e38f;
    hi[r] = -3e38f;
  }
  // Each edge updates only the rows whose band it meets.
  for (int32_t k = 0; k < count; ++k) {
    const pdf_patch_point& a = points[k];
    const pdf_patch_point& b = points[k + 1 == count ? 0 : k + 1];
    const bool down = a.y <= b.y;
    const float y0 = down ? a.y : b.y, y1 = down ? b.y : a.y;
    const float x0 = down ? a.x : b.x, x1 = down ? b.x : a.x;
    const float slope = y1 > y0 ? (x1 - x0) / (y1 - y0) : 0.0f;
    // Held to the rows in float, so that the conversions are defined.
    const float lowest = static_cast<float>(first), highest = static_cast<float>(last);
    const float r0_f = std::ceil(y0) - 1, r1_f = std::floor(y1);
    const int32_t r0 =
        static_cast<int32_t>(r0_f < lowest ? lowest : (r0_f > highest + 1 ? highest + 1 : r0_f));
    const int32_t r1 =
        static_cast<int32_t>(r1_f > highest ? highest : (r1_f < lowest - 1 ? lowest - 1 : r1_f));
    for (int32_t r = r0; r <= r1; ++r) {
      const float top = static_cast<float>(r), bottom = top + 1;
      const float xa = y0 >= top ? x0 : x0 + (top - y0) * slope;
      const float xb = y1 <= bottom ? x1 : x0 + (bottom - y0) * slope;
      float& l = lo[r - first];
      float& h = hi[r - first];
      l = xa < l ? xa : l;
      l = xb < l ? xb : l;
      h = xa > h ? xa : h;
      h = xb > h ? xb : h;
    }
  }
  const float right_edge = static_cast<float>(bitmap->width);
  for (int32_t y = first; y <= last; ++y) {
    const float l = lo[y - first], h = hi[y - first];
    if (!(h > l)) continue;
    const float from_f = std::floor(l), to_f = std::ceil(h);
    const int32_t from = static_cast<int32_t>(from_f < 0 ? 0 : (from_f > right_edge ? right_edge : from_f));
    const int32_t to = static_cast<int32_t>(to_f > right_edge ? right_edge : (to_f < 0 ? 0 : to_f));
    uint32_t* row =
        reinterpret_cast<uint32_t*>(bitmap->get_buffer() + static_cast<ptrdiff_t>(y) * bitmap->pitch);
    for (int32_t x = from; x < to; ++x) row[x] = word;
  }
}

bool is_flat(const pdf_patch_curve& c) {
  const float ax = c.p[1].x - (2 * c.p[0].x + c.p[3].x) / 3, ay = c.p[1].y - (2 * c.p[0].y + c.p[3].y) / 3;
  const float bx = c.p[2].x - (c.p[0].x + 2 * c.p[3].x) / 3, by = c.p[2].y - (c.p[0].y + 2 * c.p[3].y) / 3;
  return std::fabs(ax) + std::fabs(ay) < 0.5f && std::fabs(bx) + std::fabs(by) < 0.5f;
}

// n / d truncated toward zero; a shift for the powers of two that
// subdivision produces.
int32_t divide(int32_t n, int32_t d) {
  if (d > 0 && (d & (d - 1)) == 0) {
    const int32_t k = std::countr_zero(static_cast<uint32_t>(d));
    return n >= 0 ? n >> k : -((-n) >> k);
  }
  return n / d;
}

}  // namespace

bool pdf_patch_subdivider::init(vl_render_device* target_device, int32_t fill_alpha, int32_t target_width,
                                int32_t target_height) {
  device = target_device;
  alpha = fill_alpha & 0xFF;
  direct = nullptr;
  // Only an opaque fill on an ARGB bitmap without clip is a plain write.
  if (device && device->target && alpha == 255 && device->target->get_format() == VL_DIB_ARGB &&
      device->target->get_buffer() &&
      device->clip_box == vl_rect(0, 0, device->target->width, device->target->height))
    direct = device->target;
  width = target_width;
  height = target_height;
  if (!outline.set_point_count(outline_points)) return false;
  outline.points[0] = {0, 0, VL_PT_MOVETO};
  for (int32_t k = 1; k < outline_points; ++k) outline.points[k] = {0, 0, VL_PT_BEZIERTO};
  return true;
}

pdf_patch_rgb pdf_patch_subdivider::corner_color(int32_t i, int32_t j, int32_t nu, int32_t nv) const {
  const pdf_patch_rgb& c0 = colors[0];
  const pdf_patch_rgb& c1 = colors[1];
  const pdf_patch_rgb& c2 = colors[2];
  const pdf_patch_rgb& c3 = colors[3];
  auto channel = [&](int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
    const int32_t e = a0 + divide((a3 - a0) * i, nu);
    const int32_t f = a1 + divide((a2 - a1) * i, nu);
    return e + divide((f - e) * j, nv);
  };
  return {channel(c0.r, c1.r, c2.r, c3.r), channel(c0.g, c1.g, c2.g, c3.g), channel(c0.b, c1.b, c2.b, c3.b)};
}

int32_t pdf_patch_subdivider::depth_of(int32_t n) const {
  int32_t depth = 0;
  while (n > 1) {
    n >>= 1;
    ++depth;
  }
  return depth;
}

void pdf_patch_subdivider::fill_piece(const pdf_patch_curve& c1, const pdf_patch_curve& c2,
                                      const pdf_patch_curve& d1, const pdf_patch_curve& d2,
                                      const pdf_patch_rgb& color, int32_t nu, int32_t nv, bool inside) {
  const pdf_patch_point order[outline_points] = {c1.p[0], c1.p[1], c1.p[2], c1.p[3], d2.p[1],
                                                 d2.p[2], d2.p[3], c2.p[2], c2.p[1], c2.p[0],
                                                 d1.p[2], d1.p[1], d1.p[0]};
  const uint32_t argb = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(color.r & 0xFF) << 16 |
                        static_cast<uint32_t>(color.g & 0xFF) << 8 | static_cast<uint32_t>(color.b & 0xFF);
  ++fill_count;
  if (nu > finest_nu) finest_nu = nu;
  if (nv > finest_nv) finest_nv = nv;
  extent box{order[0].x, order[0].x, order[0].y, order[0].y};
  for (const pdf_patch_point& p : order) box.add(p);
  // Opaque small pieces are written straight into the bitmap: within a few
  // pixels the outline's control polygon touches the same pixels as its
  // curves, and the device's per-path set-up would dominate the mesh.
  if (direct && box.max_x - box.min_x <= direct_piece_limit && box.max_y - box.min_y <= direct_piece_limit) {
    if (!inside && (box.max_x < 0 || box.min_x > static_cast<float>(width) || box.max_y < 0 ||
                    box.min_y > static_cast<float>(height)))
      return;
    // Curves within half a pixel of their chords fill as the four-sided
    // figure of the corners.
    if (is_flat(c1) && is_flat(c2) && is_flat(d1) && is_flat(d2)) {
      const pdf_patch_point corners[4] = {c1.p[0], c1.p[3], c2.p[3], c2.p[0]};
      fill_touched_pixels(direct, corners, 4, box.min_y, box.max_y, argb);
    } else {
      fill_touched_pixels(direct, order, outline_points - 1, box.min_y, box.max_y, argb);
    }
    return;
  }
  if (!device || outline.point_count != outline_points) return;
  vl_path_point* points = outline.points;
  for (int32_t k = 0; k < outline_points; ++k) {
    points[k].x = order[k].x;
    points[k].y = order[k].y;
  }
  (void)device->draw_path(&outline, nullptr, nullptr, argb, 0, VL_FILL_WINDING | VL_FILL_FULL_COVER, 0);
}

bool pdf_patch_subdivider::check_extent(int32_t nu, int32_t nv, const pdf_patch_curve& c1,
                                        const pdf_patch_curve& c2, const pdf_patch_curve& d1,
                                        const pdf_patch_curve& d2, bool& inside) const {
  // The surface is (lines between C1 and C2) + (lines between D1 and D2) -
  // (the corners' bilinear blend), so its extent lies within the sum of the
  // first two extents less the corners' extent.
  float probe = 0;
  const extent along_v = extent::of(c1, c2, probe), along_u = extent::of(d1, d2, probe);
  if (probe != 0) return false;  // a coordinate that is not finite
  extent corners{c1.p[0].x, c1.p[0].x, c1.p[0].y, c1.p[0].y};
  corners.add(c1.p[3]);
  corners.add(c2.p[0]);
  corners.add(c2.p[3]);
  const float left = along_v.min_x + along_u.min_x - corners.max_x;
  const float right = along_v.max_x + along_u.max_x - corners.min_x;
  const float top = along_v.min_y + along_u.min_y - corners.max_y;
  const float bottom = along_v.max_y + along_u.max_y - corners.min_y;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // A whole patch has passed the caller's visibility test already.
  const bool whole = nu == 1 && nv == 1;
  if (!whole && !(right >= 0 && left <= w && bottom >= 0 && top <= h)) return false;
  // The smaller pieces of a piece within the bitmap stay finite and reach
  // out at most by a fraction of a pixel (drawing clips that), so they need
  // no test.
  inside = left >= 0 && right <= w && top >= 0 && bottom <= h;
  return true;
}

void pdf_patch_subdivider::draw_patch(int32_t nu, int32_t nv, int32_t i, int32_t j, const pdf_patch_curve& c1,
                                      const pdf_patch_curve& c2, const pdf_patch_curve& d1,
                                      const pdf_patch_curve& d2) {
  subdivide(nu, nv, i, j, c1, c2, d1, d2, false);
}

void pdf_patch_subdivider::subdivide(int32_t nu, int32_t nv, int32_t i, int32_t j, const pdf_patch_curve& c1,
                                     const pdf_patch_curve& c2, const pdf_patch_curve& d1,
                                     const pdf_patch_curve& d2, bool inside) {
  if (!inside && !check_extent(nu, nv, c1, c2, d1, d2, inside)) return;
  // The four corners P (i, j), Q (i, j + 1), R (i + 1, j + 1), S (i + 1, j),
  // sharing their column interpolation.
  pdf_patch_rgb p, q, r, s;
  auto channel = [&](int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t& at_p, int32_t& at_q,
                     int32_t& at_r, int32_t& at_s) {
    const int32_t e = a0 + divide((a3 - a0) * i, nu), f = a1 + divide((a2 - a1) * i, nu);
    const int32_t e1 = a0 + divide((a3 - a0) * (i + 1), nu), f1 = a1 + divide((a2 - a1) * (i + 1), nu);
    at_p = e + divide((f - e) * j, nv);
    at_q = e + divide((f - e) * (j + 1), nv);
    at_r = e1 + divide((f1 - e1) * (j + 1), nv);
    at_s = e1 + divide((f1 - e1) * j, nv);
  };
  channel(colors[0].r, colors[1].r, colors[2].r, colors[3].r, p.r, q.r, r.r, s.r);
  channel(colors[0].g, colors[1].g, colors[2].g, colors[3].g, p.g, q.g, r.g, s.g);
  channel(colors[0].b, colors[1].b, colors[2].b, colors[3].b, p.b, q.b, r.b, s.b);
  if (end_distance(c1) < 2 && end_distance(c2) < 2 && end_distance(d1) < 2 && end_distance(d2) < 2) {
    fill_piece(c1, c2, d1, d2, p, nu, nv, inside);
    return;
  }
  const bool split_u =
      (color_difference(p, s) >= 4 || color_difference(q, r) >= 4) && depth_of(nu) < max_depth;
  const bool split_v =
      (color_difference(p, q) >= 4 || color_difference(s, r) >= 4) && depth_of(nv) < max_depth;
  if (!split_u && !split_v) {
    fill_piece(c1, c2, d1, d2, p, nu, nv, inside);
    return;
  }
  if (split_u) {
    pdf_patch_curve c1a, c1b, c2a, c2b;
    split_curve(c1, c1a, c1b);
    split_curve(c2, c2a, c2b);
    const pdf_patch_curve m = middle_curve(d1, d2, c1, c2);
    if (!split_v) {
      subdivide(nu * 2, nv, 2 * i, j, c1a, c2a, d1, m, inside);
      subdivide(nu * 2, nv, 2 * i + 1, j, c1b, c2b, m, d2, inside);
      return;
    }
    // Both: each half is split along v as well.
    const pdf_patch_curve* halves[2][4] = {{&c1a, &c2a, &d1, &m}, {&c1b, &c2b, &m, &d2}};
    for (int32_t h = 0; h < 2; ++h) {
      const pdf_patch_curve& hc1 = *halves[h][0];
      const pdf_patch_curve& hc2 = *halves[h][1];
      const pdf_patch_curve& hd1 = *halves[h][2];
      const pdf_patch_curve& hd2 = *halves[h][3];
      pdf_patch_curve d1a, d1b, d2a, d2b;
      split_curve(hd1, d1a, d1b);
      split_curve(hd2, d2a, d2b);
      const pdf_patch_curve n = middle_curve(hc1, hc2, hd1, hd2);
      subdivide(nu * 2, nv * 2, 2 * i + h, 2 * j, hc1, n, d1a, d2a, inside);
      subdivide(nu * 2, nv * 2, 2 * i + h, 2 * j + 1, n, hc2, d1b, d2b, inside);
    }
    return;
  }
  pdf_patch_curve d1a, d1b, d2a, d2b;
  split_curve(d1, d1a, d1b);
  split_curve(d2, d2a, d2b);
  const pdf_patch_curve n = middle_curve(c1, c2, d1, d2);
  subdivide(nu, nv * 2, i, 2 * j, c1, n, d1a, d2a, inside);
  subdivide(nu, nv * 2, i, 2 * j + 1, n, c2, d1b, d2b, inside);
}

namespace {

int64_t draw_mesh(bool tensor, vl_dib* bitmap, const vl_matrix& matrix, pdf_object* shading,
                  pdf_function* const* functions, int32_t function_count, const pdf_colorspace* colorspace,
                  int32_t alpha) {
  if (!pdf_as_stream(pdf_object::get_direct(shading))) return 0;
  vl_render_device device;
  if (!device.attach(bitmap, 0, 0, nullptr, false)) return 0;
  pdf_mesh_reader reader;
  if (!reader.init(shading, functions, function_count, colorspace, tensor ? 7 : 6)) return 0;
  pdf_patch_subdivider subdivider;
  if (!subdivider.init(&device, alpha, bitmap->width, bitmap->height)) return 0;

  const int32_t point_count = tensor ? 16 : 12;
  pdf_patch_point points[16];
  pdf_patch_rgb colors[4];
  bool have_previous = false;
  pdf_bit_reader& bits = reader.bit_reader;
  const uint64_t flag_bits = static_cast<uint64_t>(reader.bits_per_flag);
  while (!bits.is_eof()) {
    if (!reader.fits(static_cast<uint32_t>(flag_bits))) break;
    const uint32_t flag = reader.read_flag();
    const int32_t first_point = flag == 0 ? 0 : 4;
    const int32_t first_color = flag == 0 ? 0 : 2;
    const uint64_t rest = static_cast<uint64_t>(point_count - first_point) * reader.point_bits() +
                          static_cast<uint64_t>(4 - first_color) * reader.color_bits();
    // A patch cut off by the end of the data ends the mesh.
    if (rest > bits.bits_left()) break;
    if (flag != 0 && have_previous) {
      pdf_patch_point shared[4];
      for (int32_t k = 0; k < 4; ++k) shared[k] = points[(3 * static_cast<int32_t>(flag) + k) % 12];
      for (int32_t k = 0; k < 4; ++k) points[k] = shared[k];
      const pdf_patch_rgb first = colors[flag], second = colors[(flag + 1) % 4];
      colors[0] = first;
      colors[1] = second;
    }
    for (int32_t k = first_point; k < point_count; ++k) {
      reader.read_coordinates(points[k].x, points[k].y);
      const float x = points[k].x, y = points[k].y;
      points[k].x = matrix.a * x + matrix.c * y + matrix.e;
      points[k].y = matrix.b * x + matrix.d * y + matrix.f;
    }
    // Colours are decoded even for patches that are not drawn: the next
    // patch may share them.
    for (int32_t k = first_color; k < 4; ++k) {
      float r = 0, g = 0, b = 0;
      reader.read_color(r, g, b);
      colors[k] = {pdf_shading_channel_byte(r), pdf_shading_channel_byte(g), pdf_shading_channel_byte(b)};
    }
    // A patch sharing an edge with no patch has nothing to share.
    if (flag != 0 && !have_previous) continue;
    have_previous = true;

    bool finite = true;
    float min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
    for (int32_t k = 0; k < point_count; ++k) {
      if (!finite_point(points[k])) {
        finite = false;
        break;
      }
      min_x = std::fmin(min_x, points[k].x);
      max_x = std::fmax(max_x, points[k].x);
      min_y = std::fmin(min_y, points[k].y);
      max_y = std::fmax(max_y, points[k].y);
    }
    if (!finite || max_x <= 0 || min_x >= static_cast<float>(bitmap->width) || max_y <= 0 ||
        min_y >= static_cast<float>(bitmap->height))
      continue;

    const pdf_patch_curve c1 = {{points[0], points[11], points[10], points[9]}};
    const pdf_patch_curve c2 = {{points[3], points[4], points[5], points[6]}};
    const pdf_patch_curve d1 = {{points[0], points[1], points[2], points[3]}};
    const pdf_patch_curve d2 = {{points[9], points[8], points[7], points[6]}};
    for (int32_t k = 0; k < 4; ++k) subdivider.colors[k] = colors[k];
    subdivider.draw_patch(1, 1, 0, 0, c1, c2, d1, d2);
  }
  return subdivider.fill_count;
}

}  // namespace

int64_t pdf_draw_patch_mesh(bool tensor, vl_dib* bitmap, const vl_matrix& matrix, pdf_object* shading,
                            pdf_function* const* functions, int32_t function_count,
                            const pdf_colorspace* colorspace, int32_t alpha) {
  if (!bitmap || bitmap->get_format() != VL_DIB_ARGB || !bitmap->get_buffer()) return 0;
  alpha &= 0xFF;
  if (alpha == 255)
    return draw_mesh(tensor, bitmap, matrix, shading, functions, function_count, colorspace, 255);
  // Neighbouring pieces share their edge pixels: compositing each
  // translucent piece would darken every seam. The mesh is drawn opaque
  // aside and its pixels written as whole words with the alpha, as the other
  // shadings write theirs.
  vl_dib* layer = vl_new<vl_dib>();
  if (!layer || !layer->create(bitmap->width, bitmap->height, VL_DIB_ARGB)) {
    vl_delete(layer);
    return draw_mesh(tensor, bitmap, matrix, shading, functions, function_count, colorspace, alpha);
  }
  layer->clear(0);
  const int64_t fills = draw_mesh(tensor, layer, matrix, shading, functions, function_count, colorspace, 255);
  const uint32_t alpha_bits = static_cast<uint32_t>(alpha) << 24;
  for (int32_t y = 0; y < bitmap->height; ++y) {
    const auto* from =
        reinterpret_cast<const uint32_t*>(layer->get_buffer() + static_cast<ptrdiff_t>(y) * layer->pitch);
    auto* to = reinterpret_cast<uint32_t*>(bitmap->get_buffer() + static_cast<ptrdiff_t>(y) * bitmap->pitch);
    for (int32_t x = 0; x < bitmap->width; ++x)
      if (from[x] >> 24) to[x] = alpha_bits | (from[x] & 0xFFFFFFu);
  }
  vl_delete(layer);
  return fills;
}
