/*
 * Draws paths, pixels, rectangles and bitmaps into a bitmap in memory, with AGG turning outlines
 * into coverage. A path is mapped and flattened by build_path, optionally dashed and stroked,
 * rasterised, and then blended span by span by vl_span_compositor, whose init must run before
 * render_span. Clip paths take the same route, but their coverage is multiplied into the current
 * clip region instead. That region is shared state: it is created on first use, kept on a stack by
 * save_state and restore_state, and read by the drawing calls. Bitmaps go to the compositing,
 * stretching and painting classes, the last through a handle that is started, continued and
 * cancelled.
 */
#include "engine/graphics/vl_agg_driver.h"

#include <agg2/agg_conv_dash.h>
#include <agg2/agg_conv_stroke.h>
#include <agg2/agg_conv_transform.h>
#include <agg2/agg_curves.h>
#include <agg2/agg_path_storage.h>
#include <agg2/agg_rasterizer_scanline_aa.h>
#include <agg2/agg_scanline_u.h>
#include <agg2/agg_trans_affine.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/vl_color_convert.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_path_data.h"
#include "engine/graphics/vl_clip_rgn.h"
#include "engine/graphics/vl_color_transform.h"
#include "engine/graphics/vl_dib_compositor.h"
#include "engine/graphics/vl_image_painter.h"
#include "engine/graphics/vl_image_stretcher.h"
#include "engine/graphics/vl_trace.h"

namespace {

// AGG works in 24.8 fixed point: keep every coordinate it sees well inside that.
constexpr double kCoordLimit = 1048576.0;  // 2^20 pixels
// Wider strokes than this cover any clamped target anyway; the bound keeps
// round joins and caps from producing millions of arc points.
constexpr double kMaxStrokeWidth = 4194304.0;
// A dash pattern that would produce more pieces than this is drawn solid.
constexpr double kMaxDashPieces = 1048576.0;

// The finite test comes first because std::clamp would hand a NaN straight back. At the limit of
// 2^20 pixels, 24.8 fixed point needs 2^28, which fits a 32-bit integer.
double clamp_coord(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCoordLimit, kCoordLimit);
}

template <class Source>
class clamped_source {
 public:
  // Holds only a reference, so the wrapped source must outlive this adapter.
  explicit clamped_source(Source& source) : source_(source) {}
  void rewind(unsigned path_id) { source_.rewind(path_id); }
  unsigned vertex(double* x, double* y) {
    unsigned cmd = source_.vertex(x, y);
    // Commands such as stop or end of polygon carry no point, so their coordinates are left alone.
    if (agg::is_vertex(cmd)) {
      *x = clamp_coord(*x);
      *y = clamp_coord(*y);
    }
    return cmd;
  }

 private:
  Source& source_;
};

using rasterizer = agg::rasterizer_scanline_aa<>;

// Computes in double so large float coordinates do not lose precision in the sums. On false the
// outputs may hold NaN or infinity and must not be used.
bool map_point(const vl_matrix* m, float x, float y, double& ox, double& oy) {
  double px = x, py = y;
  if (m) {
    ox = m->a * px + m->c * py + m->e;
    oy = m->b * px + m->d * py + m->f;
  } else {
    ox = px;
    oy = py;
  }
  if (!std::isfinite(ox) || !std::isfinite(oy)) return false;
  ox = std::clamp(ox, -kCoordLimit, kCoordLimit);
  oy = std::clamp(oy, -kCoordLimit, kCoordLimit);
  return true;
}

// The rasteriser form of a path, mapped through `matrix`; curves flattened
// here. Non-finite points are dropped (the figure restarts after them).
void build_path(agg::path_storage& out, const vl_path_data* path, const vl_matrix* matrix) {
  if (!path || !path->points) return;
  const vl_path_point* pts = path->points;
  const int32_t n = path->point_count;
  // True while there is no usable current point. The next good point then begins a figure with
  // move_to instead of drawing a line from a stale position.
  bool need_move = true;
  double cx = 0, cy = 0, close_x = 0, close_y = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t kind = pts[i].flags & VL_PT_KIND;
    int32_t last = i;
    if (kind == VL_PT_MOVETO) {
      double x, y;
      if (map_point(matrix, pts[i].x, pts[i].y, x, y)) {
        out.move_to(x, y);
        cx = x;
        cy = y;
        need_move = false;
      } else {
        need_move = true;
      }
    } else if (kind == VL_PT_LINETO) {
      double x, y;
      if (map_point(matrix, pts[i].x, pts[i].y, x, y)) {
        // Applies only to a figure that is exactly one move and one line to the same point. Such a
        // line has no direction and no length, so the end is shifted by one unit, after mapping,
        // to give the stroker something to widen.
        if (i > 0 && pts[i - 1].flags == VL_PT_MOVETO && (i == n - 1 || pts[i + 1].flags == VL_PT_MOVETO) &&
            pts[i].x == pts[i - 1].x && pts[i].y == pts[i - 1].y)
          x += 1.0;  // a single dot still shows when stroked
        if (need_move)
          out.move_to(x, y);
        else
          out.line_to(x, y);
        cx = x;
        cy = y;
        need_move = false;
      } else {
        need_move = true;
      }
    } else if (kind == VL_PT_BEZIERTO) {
      // A curve takes three points. A truncated one ends the whole conversion, since reading on
      // would pass the end of the array.
      if (i + 2 >= n) break;
      double x1, y1, x2, y2, x3, y3;
      last = i + 2;
      const bool ok = map_point(matrix, pts[i].x, pts[i].y, x1, y1) &&
                      map_point(matrix, pts[i + 1].x, pts[i + 1].y, x2, y2) &&
                      map_point(matrix, pts[i + 2].x, pts[i + 2].y, x3, y3);
      if (!ok) {
        need_move = true;
      } else if (need_move) {
        // Without a current point the curve has no start and cannot be drawn, so the figure
        // resumes at its end point.
        out.move_to(x3, y3);
        cx = x3;
        cy = y3;
        need_move = false;
      } else {
        agg::curve4_div curve;
        // Flattening works on already mapped points, so its tolerance is in the units of the
        // mapped path. This is why draw_path scales a path before stroking it.
        curve.approximation_scale(1.0);
        curve.init(cx, cy, x1, y1, x2, y2, x3, y3);
        curve.rewind(0);
        double vx, vy;
        unsigned cmd;
        bool first = true;
        while (!agg::is_stop(cmd = curve.vertex(&vx, &vy))) {
          if (first) {  // the start point, already in the path
            first = false;
            continue;
          }
          out.line_to(vx, vy);
        }
        // The current point is taken from the curve's exact end, not from the last flattened
        // vertex.
        cx = x3;
        cy = y3;
      }
      // Skips the two extra points just used; the loop's own increment covers the third.
      i += 2;
    }
    // The close flag sits on the last point of a segment, which for a curve is its third. The
    // check on the last vertex keeps a close from being added to an empty path or right after
    // another close.
    if ((pts[last].flags & VL_PT_CLOSE) && out.total_vertices() > 0 &&
        agg::is_vertex(out.last_vertex(&close_x, &close_y)))
      out.close_polygon();
  }
}

// Sums the drawn lines only; a jump between figures moves the position without adding length. It
// serves as an estimate of how many dashes a path would need.
double path_length(agg::path_storage& path) {
  double total = 0, px = 0, py = 0, x, y;
  path.rewind(0);
  unsigned cmd;
  while (!agg::is_stop(cmd = path.vertex(&x, &y))) {
    if (agg::is_line_to(cmd)) total += std::hypot(x - px, y - py);
    if (agg::is_vertex(cmd)) {
      px = x;
      py = y;
    }
  }
  return total;
}

// The outline is built in the path's own space and mapped afterwards, so an uneven matrix also
// distorts the pen. Clamping comes last because the mapping can push outline points far beyond the
// path's own. The graphic state must not be null.
template <class Source>
void add_stroked(rasterizer& ras, Source& source, agg::trans_affine after, const pdf_graphic_state_data* gs,
                 double width) {
  agg::conv_stroke<Source> stroke(source);
  stroke.width(width);
  // Cap 1 is round and 2 is square; any other value falls back to butt. Joins work alike, with
  // miter as the fallback.
  stroke.line_cap(gs->line_cap == 1 ? agg::round_cap : gs->line_cap == 2 ? agg::square_cap : agg::butt_cap);
  stroke.line_join(gs->line_join == 1   ? agg::round_join
                   : gs->line_join == 2 ? agg::bevel_join
                                        : agg::miter_join_revert);
  // A limit below 1 is raised to 1, one above 10000 is cut to it, and a non-finite one becomes 10.
  const double limit = std::isfinite(gs->miter_limit) ? std::clamp<double>(gs->miter_limit, 1.0, 1e4) : 10.0;
  stroke.miter_limit(limit);
  agg::conv_transform<agg::conv_stroke<Source>> mapped(stroke, after);
  clamped_source<agg::conv_transform<agg::conv_stroke<Source>>> safe(mapped);
  ras.add_path(safe);
}

double vector_length(double x, double y) {
  if (x == 0) return std::fabs(y);
  if (y == 0) return std::fabs(x);
  return std::hypot(x, y);
}

// A colour as transform input bytes: C, M, Y, K when typed as CMYK, else
// B, G, R, 0 from the packed ARGB word.
void color_bytes(uint32_t color, bool cmyk, uint8_t* in) {
  // An ARGB word of 0x80102030 gives 0x30, 0x20, 0x10, 0. The alpha byte is dropped, so callers
  // have to carry it separately.
  if (cmyk) {
    in[0] = static_cast<uint8_t>(color >> 24);
    in[1] = static_cast<uint8_t>(color >> 16);
    in[2] = static_cast<uint8_t>(color >> 8);
    in[3] = static_cast<uint8_t>(color);
  } else {
    in[0] = static_cast<uint8_t>(color);
    in[1] = static_cast<uint8_t>(color >> 8);
    in[2] = static_cast<uint8_t>(color >> 16);
    in[3] = 0;
  }
}

}  // namespace

// Adds the stroke of `path` (already in rasteriser form) mapped by `after`.
void vl_agg_add_stroke(rasterizer& ras, agg::path_storage& path, const vl_matrix& after,
                       const pdf_graphic_state_data* gs, double scale) {
  // A width of exactly 0 adds nothing, while any other tiny width is raised to the minimum below.
  if (!gs || gs->line_width == 0) return;
  const double sx = vector_length(after.a, after.b);
  const double sy = vector_length(after.c, after.d);
  // Written as a negated comparison so that NaN is caught too; past this point the division by sx
  // + sy is valid.
  if (!(sx + sy > 0) || !std::isfinite(sx + sy)) return;  // a matrix without extent strokes nothing
  double line_width = std::isfinite(gs->line_width) ? std::fabs(gs->line_width) * scale : 0;
  // The mean scale of the matrix is (sx + sy) / 2, so 2 / (sx + sy) is the width that maps to
  // about one pixel. With sx = sy = 2 it is 0.5, which the matrix doubles to 1.
  double width = std::max(2.0 / (sx + sy), line_width);
  width = std::min(width, kMaxStrokeWidth);
  const agg::trans_affine m(after.a, after.b, after.c, after.d, after.e, after.f);
  if (gs->dash_count <= 0 || !gs->dash_array) {
    add_stroked(ras, path, m, gs, width);
    return;
  }
  agg::conv_dash<agg::path_storage> dash(path);
  double total = 0;
  const int32_t n = gs->dash_count;
  int32_t pairs = 0;
  // Rounding up gives an unpaired last entry a pair of its own, with the gap equal to the dash: a
  // single entry of 3 becomes 3 on and 3 off.
  for (int32_t j = 0; j < (n + 1) / 2; ++j) {
    auto sane = [](float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; };
    double on = sane(gs->dash_array[2 * j]);
    // A dash of no length would give the stroker nothing to draw, so it gets a small one. This
    // happens before the gap copies the dash and before scaling, so both are scaled exactly once.
    if (on <= 0) on = 0.1;
    double off = 2 * j + 1 == n ? on : sane(gs->dash_array[2 * j + 1]);
    if (off < 0) off = 0;
    on *= scale;
    off *= scale;
    // The total counts only the pairs handed to AGG, because the phase below is reduced by the
    // period AGG really repeats.
    if (pairs < 16) {  // AGG keeps at most 16 pairs
      dash.add_dash(on, off);
      total += on + off;
      ++pairs;
    }
  }
  // Length divided by period is the number of repeats. A path of 2,000,000 units with a period of
  // 1 exceeds the limit of 1,048,576 and is drawn solid, which bounds time and memory.
  if (!(total > 0) || !std::isfinite(total) || path_length(path) / total > kMaxDashPieces) {
    add_stroked(ras, path, m, gs, width);  // a pattern this fine is indistinguishable from solid
    return;
  }
  double start = std::isfinite(gs->dash_phase) ? gs->dash_phase * scale : 0;
  // Brings the phase into one period. With a total of 5, a phase of 12 becomes 2, and a phase of
  // -1 stays -1 after fmod and then becomes 4.
  start = std::fmod(start, total);
  if (start < 0) start += total;
  dash.dash_start(start);
  add_stroked(ras, dash, m, gs, width);
}

// ---------------------------------------------------------------------------
// Span compositing

bool vl_span_compositor::init(vl_dib* target, vl_dib* backdrop, const vl_clip_region* clip, uint32_t color,
                              bool full, int32_t alpha_flag, const vl_icc_transform* transform) {
  // Target, backdrop and clip mask are borrowed, so they have to stay alive until the last
  // render_span call.
  target_ = target;
  backdrop_ = backdrop;
  full_cover = full;
  if (clip) {
    clip_box_ = clip->box;
    clip_mask_ = clip->kind == VL_CLIP_MASK ? clip->mask.get() : nullptr;
  } else {
    clip_box_ = vl_rect(0, 0, target->width, target->height);
    clip_mask_ = nullptr;
  }
  // Limiting the box to the target is what lets render_span write pixels without a bounds check
  // for each one.
  clip_box_.intersect(vl_rect(0, 0, target->width, target->height));
  // A nonzero second byte of alpha_flag marks the colour as CMYK. All four bytes of the colour are
  // then ink values, so the alpha has to come from the low byte of the flag.
  const bool cmyk_color = (alpha_flag >> 8 & 0xFF) != 0;
  alpha = cmyk_color ? (alpha_flag & 0xFF) : static_cast<int32_t>(color >> 24);
  transform = vl_effective_transform(transform);
  uint8_t in[4];
  color_bytes(color, cmyk_color, in);
  uint8_t r = 0, g = 0, b = 0;
  if (cmyk_color)
    vl_cmyk_to_rgb(in[0], in[1], in[2], in[3], r, g, b);
  else {
    r = in[2];
    g = in[1];
    b = in[0];
  }
  if (target->bpp == 8) {
    // A mask target has no colour of its own: its component is fixed at 255 and only alpha and
    // coverage shape the result.
    routine_ = routine::gray8;
    if (target->kind == VL_DIB_KIND_MASK)
      components[0] = 255;
    else if (transform) {
      uint8_t out[4] = {};
      vl_translate_pixels(transform, in, out, 1);
      components[0] = out[0];
    } else {
      components[0] = static_cast<uint8_t>(vl_gray_of(r, g, b));
    }
  } else if (target->is_cmyk()) {
    routine_ = routine::cmyk;
    if (transform) {
      uint8_t out[4] = {};
      vl_translate_pixels(transform, in, out, 1);
      std::memcpy(components, out, 4);
    } else if (cmyk_color) {
      std::memcpy(components, in, 4);
    } else {
      return false;  // an RGB colour has no CMYK value without a colour transform
    }
    pixel_word = static_cast<uint32_t>(components[0]) | components[1] << 8 | components[2] << 16 |
                 static_cast<uint32_t>(components[3]) << 24;
  } else {
    routine_ = target->get_format() == VL_DIB_ARGB ? routine::argb : routine::rgb;
    if (transform) {
      uint8_t out[4] = {};
      vl_translate_pixels(transform, in, out, 1);
      b = out[0];
      g = out[1];
      r = out[2];
    }
    components[0] = b;
    components[1] = g;
    components[2] = r;
    // On a little-endian machine this word lies in memory as B, G, R, A, the order in which
    // render_span copies it over an opaque pixel.
    pixel_word = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(r) << 16 | g << 8 | b;
  }
  // Replaces the routine chosen above, since a single bit cannot be blended. The caller's
  // untransformed colour decides the bit: with a palette it is set when the colour equals entry 1,
  // otherwise when the low byte is 255.
  if (target->bpp == 1) {
    routine_ = routine::bit1;
    bit_value_ = target->palette ? color == target->palette[1] : (color & 0xFF) == 255;
  }
  return true;
}

namespace {

// Computes the alpha of two layers together and the source's share of the mixed colour. For 128
// over 128 the new alpha is 128 + 128 - 64 = 192 and the ratio 128 * 255 / 192 = 170. The ratio is
// 0 when both are transparent, which avoids dividing by zero.
inline void mix_alpha_ratio(int32_t dest_alpha, int32_t a, int32_t& new_alpha, int32_t& ratio) {
  new_alpha = dest_alpha + a - a * dest_alpha / 255;
  ratio = new_alpha ? a * 255 / new_alpha : 0;
}

}  // namespace

void vl_span_compositor::render_span(int32_t y, int32_t x, int32_t length, const uint8_t* covers) {
  if (y < clip_box_.top || y >= clip_box_.bottom || length <= 0) return;
  // The covers array starts at the unclipped x, so it is read at px - x. A span from -3 clipped to
  // 0 starts with covers[3].
  const int32_t from = std::max(x, clip_box_.left);
  const int32_t to = std::min(x + length, clip_box_.right);
  if (from >= to) return;
  uint8_t* row = target_->buffer + static_cast<ptrdiff_t>(y) * target_->pitch;
  const uint8_t* back_row = backdrop_ && backdrop_->buffer && y < backdrop_->height
                                ? backdrop_->buffer + static_cast<ptrdiff_t>(y) * backdrop_->pitch
                                : nullptr;
  // Knockout needs a backdrop row that reaches the end of the span; otherwise the span is blended
  // onto the target in the ordinary way.
  const bool knockout = backdrop_ != nullptr && back_row != nullptr && backdrop_->width >= to;
  // The mask's first byte belongs to the left edge of the clip box. Subtracting that edge here
  // lets the loop index with the target's x: with a left edge of 10, px 12 reads mask byte 2.
  const uint8_t* mask_row = clip_mask_ ? clip_mask_->buffer +
                                             static_cast<ptrdiff_t>(y - clip_box_.top) * clip_mask_->pitch -
                                             clip_box_.left
                                       : nullptr;
  // Set only when alpha is stored in a separate plane; ARGB pixels carry their own and are handled
  // by their own routine.
  uint8_t* alpha_row = nullptr;
  if (target_->has_alpha() && target_->get_format() != VL_DIB_ARGB && target_->alpha_mask &&
      target_->alpha_mask->buffer)
    alpha_row = target_->alpha_mask->buffer + static_cast<ptrdiff_t>(y) * target_->alpha_mask->pitch;
  // This is 0 for a 1-bit target, whose routine addresses bits and does not use it.
  const int32_t bytes = target_->bpp / 8;
  const int32_t A = alpha;
  for (int32_t px = from; px < to; ++px) {
    const int32_t c = covers[px - x];
    const int32_t m = mask_row ? mask_row[px] : 255;
    // In knockout the new colour is mixed with the backdrop instead of the target, so it replaces
    // what was drawn there before rather than adding to it.
    if (knockout && routine_ != routine::bit1) {
      if (!full_cover && c == 0) continue;
      const int32_t a = mask_row ? m * A / 255 : A;
      uint8_t* p = row + static_cast<ptrdiff_t>(px) * bytes;
      const uint8_t* bp = back_row + static_cast<ptrdiff_t>(px) * bytes;
      auto put = [&](int32_t i, int32_t res) {
        // Coverage fades from the target's present value to the new result: cover 128, result 200
        // and present value 100 give (25600 + 12700) / 255 = 150.
        p[i] = static_cast<uint8_t>(full_cover ? res : (c * res + (255 - c) * p[i]) / 255);
      };
      if (routine_ == routine::argb) {
        if (a == 0) {
          std::memcpy(p, bp, 4);
          continue;
        }
        int32_t na, r;
        mix_alpha_ratio(bp[3], a, na, r);
        for (int32_t i = 0; i < 3; ++i) put(i, (bp[i] * (255 - r) + components[i] * r) / 255);
        p[3] = static_cast<uint8_t>(na);
      } else {
        const int32_t channels = routine_ == routine::gray8 ? 1 : (routine_ == routine::cmyk ? 4 : 3);
        for (int32_t i = 0; i < channels; ++i) put(i, (bp[i] * (255 - a) + components[i] * a) / 255);
      }
      continue;
    }
    // Full cover ignores the rasteriser's coverage, except on 1-bit targets.
    const int32_t a = full_cover && routine_ != routine::bit1 ? (mask_row ? m * A / 255 : A)
                                                              : (mask_row ? c * m * A / 65025 : c * A / 255);
    if (a == 0) continue;
    switch (routine_) {
      case routine::argb: {
        uint8_t* p = row + static_cast<ptrdiff_t>(px) * 4;
        // The value 255 is reached only when the alpha itself is 255, so the prepared word already
        // holds the right alpha byte.
        if (a == 255) {
          std::memcpy(p, &pixel_word, 4);
        } else {
          int32_t na, r;
          mix_alpha_ratio(p[3], a, na, r);
          for (int32_t i = 0; i < 3; ++i)
            p[i] = static_cast<uint8_t>((p[i] * (255 - r) + components[i] * r) / 255);
          p[3] = static_cast<uint8_t>(na);
        }
        break;
      }
      case routine::rgb: {
        uint8_t* p = row + static_cast<ptrdiff_t>(px) * bytes;
        if (alpha_row) {
          if (a == 255) {
            p[0] = components[0];
            p[1] = components[1];
            p[2] = components[2];
            alpha_row[px] = static_cast<uint8_t>(A);
          } else {
            int32_t na, r;
            // The plane's alpha takes part in the mix, so colour already under a transparent pixel
            // has no weight: at a plane value of 0 the ratio is 255 and the new colour replaces it
            // fully.
            mix_alpha_ratio(alpha_row[px], a, na, r);
            for (int32_t i = 0; i < 3; ++i)
              p[i] = static_cast<uint8_t>((p[i] * (255 - r) + components[i] * r) / 255);
            alpha_row[px] = static_cast<uint8_t>(na);
          }
        } else if (a == 255) {
          p[0] = components[0];
          p[1] = components[1];
          p[2] = components[2];
          if (bytes == 4) p[3] = 255;
        } else {
          for (int32_t i = 0; i < 3; ++i)
            p[i] = static_cast<uint8_t>((components[i] * a + p[i] * (255 - a)) / 255);
        }
        break;
      }
      case routine::gray8: {
        uint8_t* p = row + px;
        if (alpha_row) {
          if (a == 255) {
            *p = components[0];
            alpha_row[px] = static_cast<uint8_t>(A);
          } else {
            int32_t na, r;
            mix_alpha_ratio(alpha_row[px], a, na, r);
            *p = static_cast<uint8_t>(((255 - r) * *p + r * components[0]) / 255);
            alpha_row[px] = static_cast<uint8_t>(na);
          }
        } else {
          *p = a == 255 ? components[0] : static_cast<uint8_t>(((255 - a) * *p + a * components[0]) / 255);
        }
        break;
      }
      case routine::cmyk: {
        uint8_t* p = row + static_cast<ptrdiff_t>(px) * 4;
        if (alpha_row) {
          if (a == 255) {
            std::memcpy(p, components, 4);
            alpha_row[px] = static_cast<uint8_t>(A);
          } else {
            int32_t na, r;
            mix_alpha_ratio(alpha_row[px], a, na, r);
            for (int32_t i = 0; i < 4; ++i)
              p[i] = static_cast<uint8_t>((components[i] * r + p[i] * (255 - r)) / 255);
            alpha_row[px] = static_cast<uint8_t>(na);
          }
        } else if (a == 255) {
          std::memcpy(p, components, 4);
        } else {
          for (int32_t i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>((components[i] * a + p[i] * (255 - a)) / 255);
        }
        break;
      }
      // There is no blending here: any alpha that has not rounded to 0 writes the whole bit. The
      // leftmost pixel is the highest bit, so px 10 is byte 1, bit 0x20.
      case routine::bit1: {
        uint8_t& byte = row[px / 8];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (px % 8));
        byte = bit_value_ ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
        break;
      }
    }
  }
}

namespace {

// Returns false only when the colour cannot be expressed in the target's format. A shape without
// any coverage counts as success.
bool render_rasterizer(rasterizer& ras, vl_dib* target, vl_dib* backdrop, const vl_clip_region* clip,
                       uint32_t color, bool full_cover, int32_t alpha_flag,
                       const vl_icc_transform* transform) {
  vl_span_compositor comp;
  if (!comp.init(target, backdrop, clip, color, full_cover, alpha_flag, transform)) {
    vl_trace("agg driver: colour %08x (flag %x) cannot be drawn on format %#x\n", color,
             static_cast<unsigned>(alpha_flag), static_cast<unsigned>(target->get_format()));
    return false;
  }
  if (!ras.rewind_scanlines()) return true;
  agg::scanline_u8 sl;
  // The scanline buffer must be sized for the full x range before sweeping, and that range is read
  // after rewind_scanlines has finished the outline.
  sl.reset(ras.min_x(), ras.max_x());
  while (ras.sweep_scanline(sl)) {
    const int32_t y = sl.y();
    auto span = sl.begin();
    for (unsigned n = sl.num_spans(); n; --n, ++span) comp.render_span(y, span->x, span->len, span->covers);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The driver

vl_agg_driver::vl_agg_driver(vl_dib* target, vl_dib* backdrop, bool group_knockout)
    : target_(target), backdrop_(backdrop), group_knockout_(group_knockout) {}

// The driver owns the current region, the regions on the stack and the stack's array. Target and
// backdrop belong to the caller and are not released.
vl_agg_driver::~vl_agg_driver() {
  vl_delete(clip_);
  for (int32_t i = 0; i < saved_count_; ++i) vl_delete(saved_[i]);
  vl_free(saved_);
}

int32_t vl_agg_driver::get_device_caps(int32_t id) const {
  switch (id) {
    case VL_CAPS_DEVICE_CLASS:
      return 1;
    case VL_CAPS_PIXEL_WIDTH:
      return target_ ? target_->width : 0;
    case VL_CAPS_PIXEL_HEIGHT:
      return target_ ? target_->height : 0;
    case VL_CAPS_BITS_PIXEL:
      return target_ ? target_->bpp : 0;
    case VL_CAPS_RENDER_CAPS: {
      if (!target_) return 0x1B1;
      const int32_t kind = target_->kind;
      // The combined test has to come first, because a kind with both alpha and CMYK would also
      // pass either of the single tests.
      if ((kind & VL_DIB_KIND_ALPHA) && (kind & VL_DIB_KIND_CMYK)) return 0x3F1;
      if (kind & VL_DIB_KIND_ALPHA) return 0x1F1;
      if (kind == VL_DIB_KIND_MASK) return target_->bpp == 1 ? 0x1B3 : 0x1B5;
      if (kind & VL_DIB_KIND_CMYK) return 0x3B1;
      return 0x1B1;
    }
    default:
      return 0;
  }
}

// A null region means that nothing is clipped, so the object is made only when a clip is first
// set, beginning as the full target. If that allocation fails, lost_ blocks further clip changes
// until restore_state clears it.
bool vl_agg_driver::ensure_region() {
  if (lost_) return false;
  if (clip_) return true;
  clip_ = vl_new<vl_clip_region>();
  if (!clip_) {
    lost_ = true;
    return false;
  }
  clip_->box = vl_rect(0, 0, target_ ? target_->width : 0, target_ ? target_->height : 0);
  return true;
}

void vl_agg_driver::save_state() {
  if (saved_count_ == saved_capacity_) {
    // Capacity goes 8, 16, 32 and so on. The result goes into a local first, so a failed
    // allocation does not overwrite the pointer to the existing array.
    const int32_t grown = saved_capacity_ ? saved_capacity_ * 2 : 8;
    auto* block = static_cast<vl_clip_region**>(vl_realloc(saved_, sizeof(vl_clip_region*) * grown));
    if (!block) return;
    saved_ = block;
    saved_capacity_ = grown;
  }
  // A null entry records that no clip was set, which costs no allocation. A lost clip is saved as
  // an empty region, so restoring it cannot turn into drawing without a clip.
  vl_clip_region* copy = nullptr;
  if (clip_ || lost_) {
    copy = vl_new<vl_clip_region>();
    if (!copy) return;
    vl_clip_region_assign(*copy, lost_ ? empty_ : *clip_);
  }
  saved_[saved_count_++] = copy;
}

void vl_agg_driver::restore_state(bool keep_saved) {
  if (saved_count_ == 0) return;
  // The saved entry describes the whole clip state, so an earlier allocation failure no longer
  // matters.
  lost_ = false;
  vl_clip_region* top = saved_[saved_count_ - 1];
  // When the entry stays on the stack it is copied into the current region, because later clip
  // calls change that region in place and would otherwise alter the saved state too.
  if (keep_saved && top) {
    if (!clip_) clip_ = vl_new<vl_clip_region>();
    if (clip_) {
      vl_clip_region_assign(*clip_, *top);
      return;
    }
    // No room for a copy: take the saved entry itself rather than draw unclipped.
  } else if (keep_saved) {
    // The kept entry is null, meaning no clip, so dropping the current region is the whole
    // restore.
    vl_delete(clip_);
    clip_ = nullptr;
    return;
  }
  vl_delete(clip_);
  // Ownership moves from the stack to clip_, and lowering the count keeps the destructor from
  // freeing the same region twice.
  clip_ = top;
  --saved_count_;
}

namespace {

// Rasterises into a counted coverage mask over the rasteriser's box within
// the region's box and multiplies it into the region.
bool clip_from_rasterizer(rasterizer& ras, vl_clip_region& region) {
  vl_rect r;
  agg::scanline_u8 sl;
  const bool any = ras.rewind_scanlines();
  // The rasteriser's maximum is inclusive while a rectangle's right and bottom are exclusive,
  // hence the added 1.
  if (any) r = vl_rect(ras.min_x(), ras.min_y(), ras.max_x() + 1, ras.max_y() + 1);
  r.intersect(region.box);
  if (r.is_empty()) {
    vl_clip_region_set_empty(region);
    return true;
  }
  vl_ref_tmpl<vl_dib> mask = vl_clip_new_mask(r.width(), r.height(), 0);
  if (!mask) {
    vl_trace("agg driver: no memory for a %dx%d clip mask; clip emptied\n", r.width(), r.height());
    // On failure the clip is emptied rather than left as it was, so later drawing shows too little
    // instead of spilling outside the requested shape.
    vl_clip_region_set_empty(region);
    return false;
  }
  sl.reset(ras.min_x(), ras.max_x());
  while (ras.sweep_scanline(sl)) {
    const int32_t y = sl.y();
    // The mask covers only the overlap with the region, while the sweep visits all rows of the
    // shape; rows outside would be written beyond the buffer.
    if (y < r.top || y >= r.bottom) continue;
    uint8_t* row = mask->buffer + static_cast<ptrdiff_t>(y - r.top) * mask->pitch;
    auto span = sl.begin();
    for (unsigned n = sl.num_spans(); n; --n, ++span) {
      const int32_t from = std::max<int32_t>(span->x, r.left);
      const int32_t to = std::min<int32_t>(span->x + span->len, r.right);
      // Two origins are in play: the mask counts from the left of the overlap, the coverage from
      // the start of its span.
      for (int32_t x = from; x < to; ++x) row[x - r.left] = span->covers[x - span->x];
    }
  }
  return vl_clip_region_intersect_mask(region, r.left, r.top, mask);
}

}  // namespace

bool vl_agg_driver::set_clip_path_fill(const vl_path_data* path, const vl_matrix* matrix, int32_t fill_mode) {
  if (!ensure_region()) return false;
  const int32_t w = target_ ? target_->width : 0, h = target_ ? target_->height : 0;
  vl_float_rect f;
  // A path that maps to an upright rectangle needs no coverage mask. Its edges are rounded
  // outwards to whole pixels, so 1.2 to 3.5 becomes 1 to 4.
  if (path && (path->point_count == 4 || path->point_count == 5) && path->get_rect(matrix, &f)) {
    // This has to come before the casts below, since converting NaN or infinity to an integer is
    // undefined in C++.
    if (!std::isfinite(f.left) || !std::isfinite(f.right) || !std::isfinite(f.bottom) ||
        !std::isfinite(f.top)) {
      vl_clip_region_set_empty(*clip_);
      return true;
    }
    // Limiting the rectangle to the target also keeps the floor and ceil results within the
    // integer range. In this float rectangle bottom is the smaller y, so it becomes the top of the
    // pixel rectangle.
    f.intersect(vl_float_rect(0, static_cast<float>(w), 0, static_cast<float>(h)));
    const vl_rect r(static_cast<int32_t>(std::floor(f.left)), static_cast<int32_t>(std::floor(f.bottom)),
                    static_cast<int32_t>(std::ceil(f.right)), static_cast<int32_t>(std::ceil(f.top)));
    return vl_clip_region_intersect_rect(*clip_, r);
  }
  agg::path_storage ps;
  build_path(ps, path, matrix);
  rasterizer ras;
  ras.clip_box(0, 0, w, h);
  // Only the low two bits select the fill rule; other bits, such as the full cover flag, are
  // masked off.
  ras.filling_rule((fill_mode & 3) == VL_FILL_WINDING ? agg::fill_non_zero : agg::fill_even_odd);
  clamped_source<agg::path_storage> safe(ps);
  ras.add_path(safe);
  return clip_from_rasterizer(ras, *clip_);
}

bool vl_agg_driver::set_clip_path_stroke(const vl_path_data* path, const vl_matrix* matrix,
                                         const pdf_graphic_state_data* graph_state) {
  if (!ensure_region()) return false;
  const int32_t w = target_ ? target_->width : 0, h = target_ ? target_->height : 0;
  agg::path_storage ps;
  // The path is left unmapped here. The matrix is applied to the finished outline, so the line
  // width is measured in the path's own units.
  build_path(ps, path, nullptr);
  rasterizer ras;
  ras.clip_box(0, 0, w, h);
  ras.filling_rule(agg::fill_non_zero);
  vl_agg_add_stroke(ras, ps, matrix ? *matrix : vl_matrix(), graph_state, 1.0);
  return clip_from_rasterizer(ras, *clip_);
}

bool vl_agg_driver::draw_path(const vl_path_data* path, const vl_matrix* matrix,
                              const pdf_graphic_state_data* graph_state, uint32_t fill_color,
                              uint32_t stroke_color, int32_t fill_mode, int32_t alpha_flag,
                              const vl_icc_transform* transform, int32_t blend_type) {
  // False tells the caller that this blend mode was not drawn. A target without pixels is reported
  // as success, as there is nothing left to do.
  if (blend_type != 0) return false;
  if (!has_pixels()) return true;
  const vl_clip_region* clip = region();
  const bool typed = (alpha_flag >> 8 & 0xFF) != 0;
  const bool full_cover = (fill_mode & VL_FILL_FULL_COVER) != 0;
  // Word 0 means "no fill" only for ARGB colours; a CMYK word 0 is white.
  if ((fill_mode & 3) != 0 && (fill_color != 0 || typed)) {
    agg::path_storage ps;
    build_path(ps, path, matrix);
    rasterizer ras;
    ras.clip_box(0, 0, target_->width, target_->height);
    ras.filling_rule((fill_mode & 3) == VL_FILL_WINDING ? agg::fill_non_zero : agg::fill_even_odd);
    clamped_source<agg::path_storage> safe(ps);
    ras.add_path(safe);
    // The fill gets no backdrop, so it blends normally even in a knockout group; only the stroke
    // below is given one.
    if (!render_rasterizer(ras, target_, nullptr, clip, fill_color, full_cover, alpha_flag, transform))
      return false;
  }
  const int32_t sa = vl_stroke_alpha(alpha_flag, stroke_color);
  // In a knockout group a stroke of alpha 0 still matters: it brings the backdrop back where the
  // stroke covers the fill just drawn.
  if (!graph_state || (sa == 0 && !group_knockout_)) return true;
  vl_matrix m = matrix ? *matrix : vl_matrix();
  // The matrix is split into an even scale g, applied to the path before flattening, and a rest
  // applied to the stroked outline. For (4, 0, 0, 2) g is 4 and the rest is (1, 0, 0, 0.5), so a
  // line of width 1 is stroked at 4 and ends up 4 wide across x and 2 across y.
  double g = std::max(std::fabs(m.a), std::fabs(m.b));
  if (!(g > 0) || !std::isfinite(g)) g = std::max(std::fabs(m.c), std::fabs(m.d));
  if (!(g > 0) || !std::isfinite(g)) return true;  // no linear extent: nothing to stroke
  const vl_matrix scale(static_cast<float>(g), 0, 0, static_cast<float>(g), 0, 0);
  const vl_matrix rest(static_cast<float>(m.a / g), static_cast<float>(m.b / g), static_cast<float>(m.c / g),
                       static_cast<float>(m.d / g), m.e, m.f);
  agg::path_storage ps;
  build_path(ps, path, matrix ? &scale : nullptr);
  rasterizer ras;
  ras.clip_box(0, 0, target_->width, target_->height);
  ras.filling_rule(agg::fill_non_zero);
  // The path has been enlarged by g, so width and dashes must be too. Without a matrix the path
  // was not scaled and the factor stays 1.
  vl_agg_add_stroke(ras, ps, rest, graph_state, matrix ? g : 1.0);
  // Keeps the byte that marks the colour type and puts the stroke's alpha in the low byte.
  const int32_t stroke_flag = (alpha_flag & 0xFF00) | sa;
  return render_rasterizer(ras, target_, group_knockout_ ? backdrop_ : nullptr, clip, stroke_color,
                           full_cover, stroke_flag, transform);
}

bool vl_agg_driver::set_pixel(int32_t x, int32_t y, uint32_t color, int32_t alpha_flag,
                              const vl_icc_transform* transform) {
  if (!has_pixels()) return true;
  const vl_clip_region* clip = region();
  transform = vl_effective_transform(transform);
  const bool typed = (alpha_flag >> 8 & 0xFF) != 0;
  if (clip) {
    const vl_rect& b = clip->box;
    if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) return true;
    if (clip->kind == VL_CLIP_MASK && clip->mask) {
      // Partial clip coverage is turned into lower alpha, in the flag for CMYK and in the colour's
      // top byte otherwise. Alpha 200 at coverage 128 becomes 100.
      const int32_t m = vl_clip_region_coverage(*clip, x, y);
      if (typed) {
        alpha_flag = (alpha_flag & ~0xFF) | ((alpha_flag & 0xFF) * m / 255);
      } else {
        color = (color & 0x00FFFFFFu) | static_cast<uint32_t>((color >> 24) * m / 255) << 24;
      }
    }
  }
  // Read after the clip step, so both the colour word and the alpha mask receive the reduced
  // alpha.
  const int32_t a = typed ? (alpha_flag & 0xFF) : static_cast<int32_t>(color >> 24);
  if (transform) {
    uint8_t in[4], out[4] = {};
    color_bytes(color, typed, in);
    vl_translate_pixels(transform, in, out, 1);
    // For a CMYK target the word is filled with four inks and has no room for alpha, which then
    // reaches only the alpha mask, if there is one.
    if (target_->is_cmyk())
      color =
          static_cast<uint32_t>(out[0]) << 24 | static_cast<uint32_t>(out[1]) << 16 | out[2] << 8 | out[3];
    else
      color = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(out[2]) << 16 | out[1] << 8 | out[0];
  } else if (target_->is_cmyk()) {
    // An RGB colour has no CMYK value without a transform; vl_span_compositor::init refuses the
    // same case.
    if (!typed) return false;
  } else if (typed) {
    uint8_t r, g, b;
    vl_cmyk_to_rgb(static_cast<uint8_t>(color >> 24), static_cast<uint8_t>(color >> 16),
                   static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color), r, g, b);
    color = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | g << 8 | b;
  }
  target_->set_pixel(x, y, color);
  if (target_->alpha_mask) target_->alpha_mask->set_pixel(x, y, static_cast<uint32_t>(a) << 24);
  return true;
}

bool vl_agg_driver::fill_rect(const vl_rect& rect, uint32_t color, int32_t alpha_flag,
                              const vl_icc_transform* transform, int32_t blend_type) {
  if (blend_type != 0) return false;
  if (!has_pixels()) return true;
  const vl_clip_region* clip = region();
  vl_rect k;
  get_clip_box(k);
  k.intersect(rect);
  if (k.is_empty()) return true;
  // The clip mask itself serves as the shape to paint. It starts at the clip box's corner, so a
  // box at 10 and a fill at 15 begin reading at mask column 5. No clip is passed on, because the
  // rectangle is already cut to the box.
  if (clip && clip->kind == VL_CLIP_MASK && clip->mask) {
    return target_->composite_mask(k.left, k.top, k.width(), k.height(), clip->mask.get(), color,
                                   k.left - clip->box.left, k.top - clip->box.top, 0, nullptr, 0, alpha_flag,
                                   transform);
  }
  return target_->composite_rect(k.left, k.top, k.width(), k.height(), color, alpha_flag, transform);
}

bool vl_agg_driver::get_clip_box(vl_rect& out) {
  const vl_clip_region* clip = region();
  // Without a region the answer is the whole target, or an empty box when there is no target.
  out = clip ? clip->box : vl_rect(0, 0, target_ ? target_->width : 0, target_ ? target_->height : 0);
  return true;
}

// Reads from the target at left, top into the whole of the given bitmap; the current clip plays no
// part. Without pixels it reports success and leaves the bitmap untouched.
bool vl_agg_driver::get_dibits(vl_dib* bitmap, int32_t left, int32_t top, const vl_icc_transform* transform) {
  if (!has_pixels()) return true;
  if (!bitmap) return false;
  return bitmap->transfer_bitmap(0, 0, bitmap->width, bitmap->height, target_, left, top, transform);
}

bool vl_agg_driver::set_dibits(const vl_dib_source* bitmap, uint32_t color, const vl_rect& src_rect,
                               int32_t left, int32_t top, int32_t blend_type, int32_t alpha_flag,
                               const vl_icc_transform* transform) {
  if (!has_pixels()) return true;
  const vl_clip_region* clip = region();
  if (!bitmap) return false;
  // A mask supplies only a shape, so the colour and its flag are used for it. Other bitmaps bring
  // their own colours and ignore both.
  if (bitmap->is_mask())
    return target_->composite_mask(left, top, src_rect.width(), src_rect.height(), bitmap, color,
                                   src_rect.left, src_rect.top, blend_type, clip, 0, alpha_flag, transform);
  return target_->composite_bitmap(left, top, src_rect.width(), src_rect.height(), bitmap, src_rect.left,
                                   src_rect.top, blend_type, clip, 0, transform);
}

bool vl_agg_driver::stretch_dibits(const vl_dib_source* bitmap, uint32_t color, int32_t left, int32_t top,
                                   int32_t width, int32_t height, const vl_rect* clip_rect, int32_t flags,
                                   int32_t alpha_flag, const vl_icc_transform* transform,
                                   int32_t blend_type) {
  if (!has_pixels()) return true;
  const vl_clip_region* clip = region();
  if (!bitmap) return false;
  if (width == bitmap->width && height == bitmap->height)
    return set_dibits(bitmap, color, vl_rect(0, 0, width, height), left, top, blend_type, alpha_flag,
                      transform);
  // A negative width or height means a mirrored image. Normalising puts the edges in order so that
  // the intersection and the empty test work.
  vl_rect d(left, top, left + width, top + height);
  d.normalize();
  if (clip_rect) d.intersect(*clip_rect);
  if (d.is_empty()) return true;
  vl_dib_compositor compositor;
  compositor.setup(target_, clip, 255, color, d.left, d.top, d.right, d.bottom, false, false, false, 0,
                   alpha_flag, transform, blend_type);
  vl_image_stretcher stretcher;
  // The stretcher wants its rectangle relative to the image's upper left corner. With left 10 and
  // width -4 that corner is 6, so a clipped left edge of 7 becomes 1. The signed width is still
  // passed to start, as the mirroring depends on it.
  const int32_t origin_x = width < 0 ? left + width : left;
  const int32_t origin_y = height < 0 ? top + height : top;
  const vl_rect rel(d.left - origin_x, d.top - origin_y, d.right - origin_x, d.bottom - origin_y);
  if (stretcher.start(&compositor, bitmap, width, height, rel, flags)) {
    // The quick flag given to start also picks the matching continue method. Passing no pause lets
    // each loop run until the work is done.
    if (flags & VL_STRETCH_QUICK) {
      while (stretcher.continue_quick_stretch(nullptr)) {
      }
    } else {
      while (stretcher.continue_stretch(nullptr)) {
      }
    }
  }
  // A false from start is not taken as an error by itself; the failure flags of the two objects
  // decide.
  return !stretcher.failed() && !compositor.failed();
}

bool vl_agg_driver::start_dibits(const vl_dib_source* bitmap, int32_t bitmap_alpha, uint32_t color,
                                 const vl_matrix* matrix, int32_t flags, void*& handle, int32_t alpha_flag,
                                 const vl_icc_transform* transform, int32_t) {
  // This return comes before the handle is cleared, so for a target without pixels the caller's
  // handle keeps its old value. continue_dibits makes the same check before it looks at the
  // handle.
  if (!has_pixels()) return true;
  const vl_clip_region* clip = region();
  handle = nullptr;
  if (!bitmap || !matrix) return false;
  auto* painter = vl_new<vl_image_painter>();
  if (!painter) return false;
  const bool started =
      painter->start(target_, clip, bitmap, bitmap_alpha, color, *matrix, flags, 0, alpha_flag, transform);
  // The handle is handed out even when start returns false, so the caller owns a painter in both
  // cases and has to release it with cancel_dibits.
  handle = painter;
  return started;
}

bool vl_agg_driver::continue_dibits(void* handle, vli_pause* pause) {
  if (!has_pixels() || !handle) return false;  // nothing to do: callers' loops must end
  return static_cast<vl_image_painter*>(handle)->continue_render(pause);
}

// Ends the painter's life whether or not drawing has finished; the handle must not be used again
// afterwards. A null handle is accepted, which covers a start that failed before making a painter.
void vl_agg_driver::cancel_dibits(void* handle) {
  if (!handle) return;
  vl_delete(static_cast<vl_image_painter*>(handle));
}
