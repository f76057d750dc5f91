// Shapes of widget faces: rectangles, borders by style, circles, marks and
// the drop button.
#include <algorithm>
#include <cmath>

#include "engine/widgets/pdw_color.h"
#include "engine/widgets/pdw_ops_p.h"

namespace {

// Distance of a cubic Bezier's control points from a quarter arc's ends,
// per unit radius: the usual four-arc circle.
constexpr float kappa = 0.5522847498f;

// Cosine and sine of k x 45 degrees, k = 0..7.
constexpr float half_root = 0.70710678f;
constexpr float cos45[8] = {1, half_root, 0, -half_root, -1, -half_root, 0, half_root};
constexpr float sin45[8] = {0, half_root, 1, half_root, 0, -half_root, -1, -half_root};

struct circle {
  float cx = 0;
  float cy = 0;
  float r = 0;
  float x(int k, float radius) const { return cx + radius * cos45[k & 7]; }
  float y(int k, float radius) const { return cy + radius * sin45[k & 7]; }
};

// The circle of the rectangle's smaller side, centred; false when the
// rectangle is empty or its numbers are not finite.
bool inscribed(const vl_float_rect& rect, circle& c) {
  vl_float_rect n = rect;
  n.normalize();
  const float side = std::min(n.right - n.left, n.top - n.bottom);
  if (!(side > 0) || !std::isfinite(side)) return false;
  c = {(n.left + n.right) * 0.5f, (n.bottom + n.top) * 0.5f, side * 0.5f};
  return true;
}

// A quarter arc of radius from angle k0 x 45 to k1 x 45 degrees (k1 = k0 +- 2),
// from the current point.
void arc(pdw_ops& out, const circle& c, float radius, int k0, int k1) {
  const float sign = k1 > k0 ? 1.0f : -1.0f;
  const float d = sign * kappa * radius;
  const float x0 = c.x(k0, radius), y0 = c.y(k0, radius);
  const float x3 = c.x(k1, radius), y3 = c.y(k1, radius);
  out.row({x0 - d * sin45[k0 & 7], y0 + d * cos45[k0 & 7], x3 + d * sin45[k1 & 7], y3 - d * cos45[k1 & 7], x3, y3},
          " c\n");
}

void circle_path(pdw_ops& out, const circle& c, float radius) {
  out.row({c.x(0, radius), c.y(0, radius)}, " m\n");
  for (int k = 0; k < 8; k += 2) arc(out, c, radius, k, k + 2);
}

// The half ring between outer and inner radius from k0 x 45 degrees half
// way round counter-clockwise; a wedge when the inner radius is not above 0.
void half_ring(pdw_ops& out, const circle& c, float outer, float inner, int k0) {
  out.row({c.x(k0, outer), c.y(k0, outer)}, " m\n");
  arc(out, c, outer, k0, k0 + 2);
  arc(out, c, outer, k0 + 2, k0 + 4);
  if (inner > 0) {
    out.row({c.x(k0 + 4, inner), c.y(k0 + 4, inner)}, " l\n");
    arc(out, c, inner, k0 + 4, k0 + 2);
    arc(out, c, inner, k0 + 2, k0);
  } else {
    out.row({c.cx, c.cy}, " l\n");
  }
  out.text("f\n");
}

// The stroke colour, width and dash of a dashed border; false (nothing
// written) for a transparent colour.
bool dashed_pen(pdw_ops& out, const CPDW_Color& border, float width, const CPDW_Dash& dash) {
  if (!out.color(border, false)) return false;
  out.number(width);
  out.text(" w");
  vl_bytestring numbers;
  if (!numbers.format(" [%d %d] %d d\n", dash.dash, dash.gap, dash.phase)) out.fail();
  out.bytes(numbers);
  return true;
}

vl_bytestring wrapped(const vl_bytestring& body) {
  if (body.is_empty()) return vl_bytestring();
  pdw_ops out;
  out.text("q\n");
  out.bytes(body);
  out.text("Q\n");
  return out.take();
}

struct unit_point {
  float u;
  float v;
};

// Marks drawn as polygons, in the unit square (0, 0)-(1, 1), each spanning
// it fully on at least one axis.
// Check: left arm end (two corners), the notch, right arm end (two corners)
// and the bottom point, the arms' edges roughly parallel.
constexpr unit_point check_mark[] = {{0.00f, 0.52f}, {0.14f, 0.66f}, {0.38f, 0.34f},
                                     {0.86f, 1.00f}, {1.00f, 0.86f}, {0.38f, 0.00f}};
// Cross: two diagonal bars of half width 0.15 along the square's edges.
constexpr unit_point cross_mark[] = {{0.00f, 0.15f}, {0.15f, 0.00f}, {0.50f, 0.35f}, {0.85f, 0.00f},
                                     {1.00f, 0.15f}, {0.65f, 0.50f}, {1.00f, 0.85f}, {0.85f, 1.00f},
                                     {0.50f, 0.65f}, {0.15f, 1.00f}, {0.00f, 0.85f}, {0.35f, 0.50f}};
constexpr unit_point diamond_mark[] = {{0.5f, 0.0f}, {1.0f, 0.5f}, {0.5f, 1.0f}, {0.0f, 0.5f}};
constexpr unit_point square_mark[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

template <size_t N>
void polygon(pdw_ops& out, const unit_point (&points)[N], float x0, float y0, float side) {
  for (size_t i = 0; i < N; ++i) {
    const char* op = i == 0 ? " m\n" : (i + 1 == N ? " l f\n" : " l\n");
    out.row({x0 + points[i].u * side, y0 + points[i].v * side}, op);
  }
}

// A regular five-pointed star, one point up, as wide as side and centred
// in the square: outer radius side / (2 cos 18), inner radius the outer
// times sin 18 / sin 54.
void star(pdw_ops& out, float cx, float cy, float side) {
  const double pi = 3.14159265358979323846;
  const double outer = side / (2 * std::cos(pi / 10));
  const double inner = outer * std::sin(pi / 10) / std::sin(3 * pi / 10);
  // Top at cy + outer, bottom points at cy - outer cos 36: centre the box.
  const double centre_y = cy - outer * (1 - std::cos(pi / 5)) * 0.5;
  for (int i = 0; i < 10; ++i) {
    const double angle = pi / 2 + i * pi / 5;
    const double radius = (i % 2) ? inner : outer;
    const char* op = i == 0 ? " m\n" : (i == 9 ? " l f\n" : " l\n");
    out.row({static_cast<float>(cx + radius * std::cos(angle)), static_cast<float>(centre_y + radius * std::sin(angle))},
            op);
  }
}

vl_bytestring mark_stream(const vl_float_rect& rect, int32_t style, float scale, const CPDW_Color& color) {
  circle c;
  if (!inscribed(rect, c)) return vl_bytestring();
  const float side = c.r * 2 * scale;
  const float x0 = c.cx - side * 0.5f, y0 = c.cy - side * 0.5f;
  pdw_ops out;
  out.text("q\n");
  (void)out.color(color, true);
  switch (style) {
    case CPDW_CoreUtils::mark_circle:
      circle_path(out, c, side * 0.5f);
      out.text("f\n");
      break;
    case CPDW_CoreUtils::mark_cross:
      polygon(out, cross_mark, x0, y0, side);
      break;
    case CPDW_CoreUtils::mark_diamond:
      polygon(out, diamond_mark, x0, y0, side);
      break;
    case CPDW_CoreUtils::mark_square:
      polygon(out, square_mark, x0, y0, side);
      break;
    case CPDW_CoreUtils::mark_star:
      star(out, c.cx, c.cy, side);
      break;
    default:
      polygon(out, check_mark, x0, y0, side);
      break;
  }
  out.text("Q\n");
  return out.take();
}

bool full_size_mark(int32_t style) {
  return style != CPDW_CoreUtils::mark_circle && style != CPDW_CoreUtils::mark_diamond &&
         style != CPDW_CoreUtils::mark_square && style != CPDW_CoreUtils::mark_star;
}

}  // namespace

vl_bytestring CPDW_CoreUtils::GetRectFillStream(const vl_float_rect& rect, const CPDW_Color& color) {
  if (color.is_transparent()) return vl_bytestring();
  pdw_ops out;
  out.text("q\n");
  (void)out.color(color, true);
  out.row({rect.left, rect.bottom, rect.right - rect.left, rect.top - rect.bottom}, " re f\n");
  out.text("Q\n");
  return out.take();
}

vl_bytestring CPDW_CoreUtils::GetBorderStream(const vl_float_rect& rect, float width, const CPDW_Color& border,
                                              const CPDW_Color& left_top, const CPDW_Color& right_bottom,
                                              int32_t style, const CPDW_Dash& dash) {
  return wrapped(GetBorderOperators(rect, width, border, left_top, right_bottom, style, dash));
}

vl_bytestring CPDW_CoreUtils::GetBorderOperators(const vl_float_rect& rect, float width, const CPDW_Color& border,
                                                 const CPDW_Color& left_top, const CPDW_Color& right_bottom,
                                                 int32_t style, const CPDW_Dash& dash) {
  if (!(width > 0)) return vl_bytestring();
  const float l = rect.left, r = rect.right, b = rect.bottom, t = rect.top;
  const float bw = r - l, bh = t - b;
  const float w = width, h = width * 0.5f;
  pdw_ops out;
  switch (style) {
    case pdf_border_dashed:
      if (!dashed_pen(out, border, w, dash)) return vl_bytestring();
      out.row({l + h, b + h}, " m\n");
      out.row({l + h, t - h}, " l\n");
      out.row({r - h, t - h}, " l\n");
      out.row({r - h, b + h}, " l\n");
      out.row({l + h, b + h}, " l S\n");
      break;
    case pdf_border_beveled:
    case pdf_border_inset:
      if (out.color(left_top, true)) {
        out.row({l + h, b + h}, " m\n");
        out.row({l + h, t - h}, " l\n");
        out.row({r - h, t - h}, " l\n");
        out.row({r - 2 * h, t - 2 * h}, " l\n");
        out.row({l + 2 * h, t - 2 * h}, " l\n");
        out.row({l + 2 * h, b + 2 * h}, " l f\n");
      }
      if (out.color(right_bottom, true)) {
        out.row({r - h, t - h}, " m\n");
        out.row({r - h, b + h}, " l\n");
        out.row({l + h, b + h}, " l\n");
        out.row({l + 2 * h, b + 2 * h}, " l\n");
        out.row({r - 2 * h, b + 2 * h}, " l\n");
        out.row({r - 2 * h, t - 2 * h}, " l f\n");
      }
      if (out.color(border, true)) {
        out.row({l, b, bw, bh}, " re\n");
        out.row({l + h, b + h, bw - 2 * h, bh - 2 * h}, " re f*\n");
      }
      break;
    case pdf_border_underline:
      if (!out.color(border, false)) return vl_bytestring();
      out.row({w}, " w\n");
      out.row({l, b + h}, " m\n");
      out.row({r, b + h}, " l S\n");
      break;
    default:
      if (!out.color(border, true)) return vl_bytestring();
      out.row({l, b, bw, bh}, " re\n");
      out.row({l + w, b + w, bw - 2 * w, bh - 2 * w}, " re\n");
      out.text("f*\n");
      break;
  }
  return out.take();
}

vl_bytestring CPDW_CoreUtils::GetCircleFillStream(const vl_float_rect& rect, const CPDW_Color& color) {
  circle c;
  if (color.is_transparent() || !inscribed(rect, c)) return vl_bytestring();
  pdw_ops out;
  out.text("q\n");
  (void)out.color(color, true);
  circle_path(out, c, c.r);
  out.text("f\nQ\n");
  return out.take();
}

vl_bytestring CPDW_CoreUtils::GetCircleBorderStream(const vl_float_rect& rect, float width, const CPDW_Color& border,
                                                    const CPDW_Color& left_top, const CPDW_Color& right_bottom,
                                                    int32_t style, const CPDW_Dash& dash) {
  circle c;
  if (!(width > 0) || !inscribed(rect, c)) return vl_bytestring();
  const float w = width, h = width * 0.5f;
  pdw_ops out;
  switch (style) {
    case pdf_border_dashed:
      if (!dashed_pen(out, border, w, dash)) return vl_bytestring();
      circle_path(out, c, std::max(c.r - h, 0.0f));
      out.text("S\n");
      break;
    case pdf_border_beveled:
    case pdf_border_inset:
      // As the rectangle: the left-top band over the upper left half (45 to
      // 225 degrees), the right-bottom band over the rest, both inside the
      // frame, then the frame of half the width.
      if (out.color(left_top, true)) half_ring(out, c, c.r - h, c.r - 2 * h, 1);
      if (out.color(right_bottom, true)) half_ring(out, c, c.r - h, c.r - 2 * h, 5);
      if (out.color(border, true)) {
        circle_path(out, c, c.r);
        if (c.r - h > 0) circle_path(out, c, c.r - h);
        out.text("f*\n");
      }
      break;
    case pdf_border_underline:
      if (!out.color(border, false)) return vl_bytestring();
      out.row({w}, " w\n");
      out.row({c.cx - c.r, c.cy - c.r + h}, " m\n");
      out.row({c.cx + c.r, c.cy - c.r + h}, " l S\n");
      break;
    default:
      if (!out.color(border, true)) return vl_bytestring();
      circle_path(out, c, c.r);
      if (c.r - w > 0) circle_path(out, c, c.r - w);
      out.text("f*\n");
      break;
  }
  if (out.empty()) return vl_bytestring();
  return wrapped(out.take());
}

vl_bytestring CPDW_CoreUtils::GetCheckBoxMarkStream(const vl_float_rect& rect, int32_t style, const CPDW_Color& color) {
  return mark_stream(rect, style, full_size_mark(style) ? 1.0f : 2.0f / 3.0f, color);
}

vl_bytestring CPDW_CoreUtils::GetRadioButtonMarkStream(const vl_float_rect& rect, int32_t style,
                                                       const CPDW_Color& color) {
  const float scale = full_size_mark(style) ? 1.0f : (style == mark_circle ? 0.5f : 2.0f / 3.0f);
  return mark_stream(rect, style, scale, color);
}

vl_bytestring CPDW_CoreUtils::GetDropButtonStream(const vl_float_rect& rect) {
  if (!(rect.left < rect.right) || !(rect.bottom < rect.top)) return vl_bytestring();
  static constexpr CPDW_Color face(CPDW_Color::kind_rgb, 220.0f / 255, 220.0f / 255, 220.0f / 255);
  static constexpr CPDW_Color black(CPDW_Color::kind_gray, 0);
  static constexpr CPDW_Color light(CPDW_Color::kind_gray, 1.0f);
  static constexpr CPDW_Color shade(CPDW_Color::kind_gray, 0.5f);
  // A face or frame whose numbers cannot be written spoils the button.
  const vl_bytestring fill = GetRectFillStream(rect, face);
  const vl_bytestring frame = GetBorderStream(rect, 2, black, light, shade, pdf_border_beveled, CPDW_Dash{3, 0, 0});
  if (fill.is_empty() || frame.is_empty()) return vl_bytestring();
  pdw_ops out;
  out.bytes(fill);
  out.bytes(frame);
  const float bw = rect.right - rect.left, bh = rect.top - rect.bottom;
  // Same tolerance as the variable-text layout's comparisons.
  constexpr float tolerance = 0.0001f;
  if (bw - 6 >= tolerance && bh - 6 >= tolerance) {
    const float cx = (rect.left + rect.right) * 0.5f, cy = (rect.bottom + rect.top) * 0.5f;
    out.text("q\n 0 g\n");
    out.row({cx - 3, cy + 1.5f}, " m\n");
    out.row({cx + 3, cy + 1.5f}, " l\n");
    out.row({cx, cy - 1.5f}, " l\n");
    out.row({cx - 3, cy + 1.5f}, " l f\n");
    out.text("Q\n");
  }
  return out.take();
}
