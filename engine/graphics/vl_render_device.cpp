/*
 * Puts one drawing interface over a device driver, and fills in with read-back and compositing
 * where the driver lacks an ability. create and attach pair a bitmap with a new driver, and
 * set_device_driver caches the driver's capabilities, which later calls consult before choosing a
 * route. clip_box mirrors the driver's clip and is read again after each successful clip change or
 * restore, since set_dibits and stretch_dibits cut their work down to it. draw_path tries cheap
 * special cases first and hands the driver what remains.
 */
#include "engine/graphics/vl_render_device.h"

#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_path_data.h"
#include "engine/graphics/vl_agg_driver.h"

namespace {

// Shared stroke settings for lines drawn without a graphics state of their own: degenerate parts
// of fills and cosmetic lines.
const pdf_graphic_state_data kDefaultStroke{};

// Expects a normalised rectangle, whose bottom is the smaller y and so becomes the integer top.
// Edges round outwards: 10.2 to 12.7 becomes 10 to 13. Clamping to 1e9 keeps the casts defined and
// lets the difference of two edges still fit int32_t.
vl_rect covering_rect(const vl_float_rect& f) {
  auto fl = [](float v) { return static_cast<int32_t>(std::floor(std::fmax(std::fmin(v, 1e9f), -1e9f))); };
  auto ce = [](float v) { return static_cast<int32_t>(std::ceil(std::fmax(std::fmin(v, 1e9f), -1e9f))); };
  return vl_rect(fl(f.left), fl(f.bottom), ce(f.right), ce(f.top));
}

// Must run before covering_rect: fmin and fmax discard a NaN, so a NaN edge would quietly turn
// into 1e9 there.
bool finite_rect(const vl_float_rect& f) {
  return std::isfinite(f.left) && std::isfinite(f.right) && std::isfinite(f.bottom) && std::isfinite(f.top);
}

}  // namespace

// An attached bitmap belongs to the caller and is left alone; the driver is owned in either case.
vl_render_device::~vl_render_device() {
  if (owns_target) vl_delete(target);
  vl_delete(driver);
}

bool vl_render_device::create(int32_t w, int32_t h, int32_t format, int32_t, vl_dib* backdrop) {
  // Ownership changes only on success: a failed create must leave an
  // attached caller's bitmap in the caller's hands.
  vl_dib* previous = owns_target ? target : nullptr;
  auto* dib = vl_new<vl_dib>();
  if (!dib) return false;
  if (!dib->create(w, h, format)) {
    vl_delete(dib);
    return false;
  }
  auto* agg = vl_new<vl_agg_driver>(dib, backdrop, false);
  if (!agg) {
    vl_delete(dib);
    return false;
  }
  // Nothing can fail from here on, so the members are switched only now that both the bitmap and
  // its driver exist.
  owns_target = true;
  target = dib;
  set_device_driver(agg);  // the old driver goes before the bitmap it drew into
  vl_delete(previous);
  return true;
}

bool vl_render_device::attach(vl_dib* bitmap, int32_t, int32_t, vl_dib* backdrop, bool group_knockout) {
  if (!bitmap) return false;
  auto* agg = vl_new<vl_agg_driver>(bitmap, backdrop, group_knockout);
  if (!agg) return false;
  // Attaching the bitmap this device already owns must not delete it. Ownership then passes to the
  // caller, because owns_target becomes false.
  vl_dib* previous = owns_target && target != bitmap ? target : nullptr;
  owns_target = false;
  target = bitmap;
  set_device_driver(agg);
  vl_delete(previous);
  return true;
}

// Takes ownership of new_driver and deletes the one it replaces. Passing the current driver again
// deletes nothing and just reads its capabilities anew; null resets the cached values to zero.
void vl_render_device::set_device_driver(vli_device_driver* new_driver) {
  if (driver != new_driver) vl_delete(driver);
  driver = new_driver;
  if (!driver) {
    width = height = bits_per_pixel = render_caps = device_class = 0;
    clip_box = vl_rect();
    return;
  }
  width = driver->get_device_caps(VL_CAPS_PIXEL_WIDTH);
  height = driver->get_device_caps(VL_CAPS_PIXEL_HEIGHT);
  bits_per_pixel = driver->get_device_caps(VL_CAPS_BITS_PIXEL);
  render_caps = driver->get_device_caps(VL_CAPS_RENDER_CAPS);
  device_class = driver->get_device_caps(VL_CAPS_DEVICE_CLASS);
  // Comes last because the fallback clip box is built from the width and height read above.
  refresh_clip_box();
}

// The order of the tests matters: CMYK with alpha has to be caught before plain CMYK, and a
// byte-mask device takes the mask format even if it also reports alpha output.
bool vl_render_device::create_compatible_dib(vl_dib* dib, int32_t w, int32_t h) const {
  if (!dib) return false;
  int32_t format = VL_DIB_RGB;
  if ((render_caps & VL_RC_CMYK_OUTPUT) && (render_caps & VL_RC_ALPHA_OUTPUT))
    format = VL_DIB_CMYKA;
  else if (render_caps & VL_RC_CMYK_OUTPUT)
    format = VL_DIB_CMYK;
  else if (render_caps & VL_RC_BYTE_MASK)
    format = VL_DIB_8BPP_MASK;
  else if (render_caps & VL_RC_ALPHA_OUTPUT)
    format = VL_DIB_ARGB;
  return dib->create(w, h, format);
}

void vl_render_device::save_state() {
  if (driver) driver->save_state();
}

void vl_render_device::restore_state(bool keep_saved) {
  if (!driver) return;
  driver->restore_state(keep_saved);
  // The restored state may bring back another clip, so the cached box has to be read again.
  refresh_clip_box();
}

bool vl_render_device::set_clip_path_fill(const vl_path_data* path, const vl_matrix* matrix,
                                          int32_t fill_mode) {
  if (!driver) return false;
  const bool ok = driver->set_clip_path_fill(path, matrix, fill_mode);
  // A failed clip may still have narrowed (emptied) the region.
  refresh_clip_box();
  return ok;
}

bool vl_render_device::set_clip_path_stroke(const vl_path_data* path, const vl_matrix* matrix,
                                            const pdf_graphic_state_data* gs) {
  if (!driver) return false;
  const bool ok = driver->set_clip_path_stroke(path, matrix, gs);
  refresh_clip_box();
  return ok;
}

// Describes the rectangle as a closed path of five points, the last repeating the first, already
// in device coordinates and therefore passed without a matrix.
bool vl_render_device::set_clip_rect(const vl_rect& r) {
  if (!driver) return false;
  vl_path_data path;
  if (!path.set_point_count(5)) return false;
  const float l = static_cast<float>(r.left), t = static_cast<float>(r.top), rt = static_cast<float>(r.right),
              b = static_cast<float>(r.bottom);
  const vl_path_point pts[5] = {{l, b, VL_PT_MOVETO},
                                {l, t, VL_PT_LINETO},
                                {rt, t, VL_PT_LINETO},
                                {rt, b, VL_PT_LINETO},
                                {l, b, VL_PT_LINETO | VL_PT_CLOSE}};
  for (int i = 0; i < 5; ++i) path.points[i] = pts[i];
  if (!driver->set_clip_path_fill(&path, nullptr, VL_FILL_WINDING)) return false;
  refresh_clip_box();
  return true;
}

// If the driver cannot report a clip, the whole device area counts as visible.
void vl_render_device::refresh_clip_box() {
  if (!driver || !driver->get_clip_box(clip_box)) clip_box = vl_rect(0, 0, width, height);
}

bool vl_render_device::draw_path(const vl_path_data* path, const vl_matrix* matrix,
                                 const pdf_graphic_state_data* graph_state, uint32_t fill_color,
                                 uint32_t stroke_color, int32_t fill_mode, int32_t alpha_flag,
                                 const vl_icc_transform*, int32_t) {
  if (!driver || !path) return false;
  // Bits 8 to 15 of alpha_flag tell where alpha is kept: when they are non-zero it travels in
  // alpha_flag, otherwise in the top byte of the colour.
  const bool typed = (alpha_flag >> 8 & 0xFF) != 0;
  int32_t fa = vl_fill_alpha(alpha_flag, fill_color);
  int32_t sa = vl_stroke_alpha(alpha_flag, stroke_color);
  // From here a zero alpha also means that the part is not requested: no fill mode, or no graphics
  // state to stroke with. The shortcuts below rely on that.
  if ((fill_mode & 3) == 0) fa = 0;
  if (!graph_state) sa = 0;
  const int32_t n = path->point_count;
  if (sa == 0 && n == 2) {
    float x1 = path->points[0].x, y1 = path->points[0].y, x2 = path->points[1].x, y2 = path->points[1].y;
    // draw_cosmetic_line works in device coordinates, so the end points are transformed here.
    if (matrix) {
      matrix->transform_point(x1, y1);
      matrix->transform_point(x2, y2);
    }
    return draw_cosmetic_line(x1, y1, x2, y2, fill_color, alpha_flag);
  }
  vl_float_rect f;
  // An unstroked rectangle is filled as whole pixels, unless the caller asks for antialiased edges
  // or a corner is not finite.
  if (sa == 0 && (n == 4 || n == 5) && !(fill_mode & VL_FILL_RECT_AA) && path->get_rect(matrix, &f) &&
      finite_rect(f)) {
    f.normalize();
    vl_rect r = covering_rect(f);
    int32_t w = static_cast<int32_t>(std::ceil(std::fmin(f.right - f.left, 2e9f)));
    // Only a rectangle of zero width gets here. At x = 10 exactly the covering range is empty and
    // grows to 10 to 11; at x = 10.5 it already spans one pixel.
    if (w < 1) {
      w = 1;
      if (r.left == r.right) ++r.right;
    }
    int32_t h = static_cast<int32_t>(std::ceil(std::fmin(f.top - f.bottom, 2e9f)));
    if (h < 1) {
      h = 1;
      if (r.top == r.bottom) ++r.bottom;
    }
    // Outward rounding can cover one pixel more than the rounded-up width. For 10.6 to 12.5 the
    // range is 10 to 13 but w is 2; the left gap of 0.6 exceeds the right gap of 0.5, so column 10
    // goes and 11 to 13 stays.
    if (r.right - r.left >= w + 1) {
      if ((f.left - static_cast<float>(r.left)) > (static_cast<float>(r.right) - f.right))
        ++r.left;
      else
        --r.right;
    }
    if (r.bottom - r.top >= h + 1) {
      // Both sides of this comparison include the rectangle's height, as f.top is the larger y, so
      // it weighs the same two gaps as the horizontal case.
      if ((f.top - static_cast<float>(r.top)) > (static_cast<float>(r.bottom) - f.bottom))
        ++r.top;
      else
        --r.bottom;
    }
    // If the fill is refused, the path continues through the general drawing below.
    if (fill_rect(r, fill_color, alpha_flag)) return true;
  }
  if ((fill_mode & 3) != 0) {
    if (sa == 0 && !(fill_mode & VL_FILL_STROKE)) {
      vl_path_data lines;
      bool thin = false;
      // Collapsed parts of a fill are stroked as lines in the fill colour, ahead of the fill
      // itself. Thin ones get a quarter of the alpha, 255 becoming 63, stored wherever `typed`
      // says alpha is kept.
      if (path->get_degenerate_lines(lines, thin)) {
        int32_t flag = alpha_flag;
        uint32_t stroke = fill_color;
        if (thin) {
          if (typed)
            flag = (alpha_flag & ~0xFF0000) | (fa >> 2) << 16;
          else
            stroke = (fill_color & 0x00FFFFFFu) | static_cast<uint32_t>(fa >> 2) << 24;
        }
        (void)driver->draw_path(&lines, matrix, &kDefaultStroke, 0, stroke, 0, flag, nullptr, 0);
      }
    }
    // When a fill and a stroke that is not opaque are painted as one object, the fill would show
    // through the stroke. An opaque stroke hides it, so the detour is skipped.
    if (fa != 0 && sa < 255 && (fill_mode & VL_FILL_STROKE))
      return draw_knockout(path, matrix, graph_state, fill_color, stroke_color, fill_mode, alpha_flag);
  }
  return driver->draw_path(path, matrix, graph_state, fill_color, stroke_color, fill_mode, alpha_flag,
                           nullptr, 0);
}

// Copies the affected pixels from the device, draws fill and stroke into that copy with knockout
// on, and writes the finished pixels back. It needs a device whose pixels can be read.
bool vl_render_device::draw_knockout(const vl_path_data* path, const vl_matrix* matrix,
                                     const pdf_graphic_state_data* graph_state, uint32_t fill_color,
                                     uint32_t stroke_color, int32_t fill_mode, int32_t alpha_flag) {
  if (!(render_caps & VL_RC_GET_BITS)) return false;
  // The line width is added before the matrix is applied, so the margin is scaled along with the
  // path.
  vl_float_rect bbox =
      graph_state ? path->get_bounding_box_with_width(graph_state->line_width) : path->get_bounding_box();
  if (matrix) matrix->transform_rect(bbox);
  if (!finite_rect(bbox)) return false;
  bbox.normalize();
  vl_rect r = covering_rect(bbox);
  // Pixels outside the device cannot change; keep the temporary bitmap small.
  r.intersect(vl_rect(0, 0, width, height));
  // Nothing of the path lies on the device, which counts as success.
  if (r.is_empty()) return true;
  vl_dib bitmap;
  if (!create_compatible_dib(&bitmap, r.width(), r.height())) return false;
  if (!driver->get_dibits(&bitmap, r.left, r.top, nullptr)) return false;
  // bitmap is drawn into, so a second copy keeps the original pixels as the backdrop for the
  // knockout group.
  vl_dib backdrop;
  if (!backdrop.copy_from(&bitmap)) return false;
  vl_agg_driver group(&bitmap, &backdrop, true);
  vl_matrix m = matrix ? *matrix : vl_matrix();
  // Moves device coordinates to the temporary bitmap: with r.left = 40, a point at x = 45 lands in
  // column 5.
  m.e -= static_cast<float>(r.left);
  m.f -= static_cast<float>(r.top);
  if (!group.draw_path(path, &m, graph_state, fill_color, stroke_color, fill_mode, alpha_flag, nullptr, 0))
    return false;
  return driver->set_dibits(&bitmap, 0, vl_rect(0, 0, r.width(), r.height()), r.left, r.top, 0, 0, nullptr);
}

bool vl_render_device::set_pixel(int32_t x, int32_t y, uint32_t color, int32_t alpha_flag) {
  return driver && driver->set_pixel(x, y, color, alpha_flag, nullptr);
}

bool vl_render_device::fill_rect(const vl_rect& r, uint32_t color, int32_t alpha_flag,
                                 const vl_icc_transform*, int32_t) {
  if (!driver) return false;
  // The driver goes first. If it refuses, the pixels are read back, composited with the colour in
  // memory and written again, which requires VL_RC_GET_BITS.
  if (driver->fill_rect(r, color, alpha_flag, nullptr, 0)) return true;
  if (!(render_caps & VL_RC_GET_BITS)) return false;
  vl_dib bitmap;
  if (!create_compatible_dib(&bitmap, r.width(), r.height())) return false;
  if (!driver->get_dibits(&bitmap, r.left, r.top, nullptr)) return false;
  if (!bitmap.composite_rect(0, 0, r.width(), r.height(), color, alpha_flag, nullptr)) return false;
  return driver->set_dibits(&bitmap, 0, vl_rect(0, 0, r.width(), r.height()), r.left, r.top, 0, 0, nullptr);
}

bool vl_render_device::draw_cosmetic_line(float x1, float y1, float x2, float y2, uint32_t color,
                                          int32_t alpha_flag, const vl_icc_transform*, int32_t) {
  if (!driver) return false;
  // The driver's own line routine is used only for an opaque colour whose alpha is in alpha_flag.
  // Other lines, and those the driver declines, become a two-point path stroked with the default
  // settings.
  if ((render_caps & VL_RC_COSMETIC_LINE) && (alpha_flag >> 8 & 0xFF) && (alpha_flag & 0xFF) == 255 &&
      driver->draw_cosmetic_line(x1, y1, x2, y2, color, alpha_flag, nullptr, 0))
    return true;
  vl_path_data path;
  if (!path.set_point_count(2)) return false;
  path.points[0] = {x1, y1, VL_PT_MOVETO};
  path.points[1] = {x2, y2, VL_PT_LINETO};
  return driver->draw_path(&path, nullptr, &kDefaultStroke, 0, color, 0, alpha_flag, nullptr, 0);
}

bool vl_render_device::get_dibits(vl_dib* bitmap, int32_t left, int32_t top) {
  return driver && (render_caps & VL_RC_GET_BITS) && driver->get_dibits(bitmap, left, top, nullptr);
}

bool vl_render_device::set_dibits(const vl_dib_source* bitmap, int32_t left, int32_t top, int32_t blend_type,
                                  const vl_icc_transform*) {
  if (!driver || !bitmap) return false;
  // Clips the target and derives the matching source part. A bitmap 20 wide placed at left = -5
  // with a clip starting at 0 gives target columns 0 to 15 and source columns 5 to 20.
  vl_rect d(left, top, left + bitmap->width, top + bitmap->height);
  d.intersect(clip_box);
  if (d.is_empty()) return true;
  const vl_rect s(d.left - left, d.top - top, d.right - left, d.bottom - top);
  // The direct route needs support for both the blend mode and the bitmap's alpha, if it has any.
  // Otherwise the blending is done below on pixels read from the device.
  if ((blend_type == 0 || (render_caps & VL_RC_BLEND_MODE)) &&
      (!bitmap->has_alpha() || (render_caps & VL_RC_ALPHA_IMAGE)))
    return driver->set_dibits(bitmap, 0, s, d.left, d.top, blend_type, 0, nullptr);
  if (!(render_caps & VL_RC_GET_BITS)) return false;
  // Read back in a format that keeps the device's own alpha when it has one.
  int32_t format = VL_DIB_RGB32;
  if (render_caps & VL_RC_CMYK_OUTPUT)
    format = VL_DIB_CMYK;
  else if (render_caps & VL_RC_ALPHA_OUTPUT)
    format = VL_DIB_ARGB;
  vl_dib back;
  if (!back.create(d.width(), d.height(), format)) return false;
  if (!driver->get_dibits(&back, d.left, d.top, nullptr)) return false;
  if (!back.composite_bitmap(0, 0, d.width(), d.height(), bitmap, s.left, s.top, blend_type, nullptr, 0,
                             nullptr))
    return false;
  // Blend type 0 here, because composite_bitmap has already applied the requested mode.
  return driver->set_dibits(&back, 0, vl_rect(0, 0, d.width(), d.height()), d.left, d.top, 0, 0, nullptr);
}

bool vl_render_device::stretch_dibits(const vl_dib_source* bitmap, int32_t left, int32_t top, int32_t w,
                                      int32_t h, int32_t flags, const vl_icc_transform*, int32_t blend_type) {
  if (!driver || !bitmap) return false;
  // The visible part goes along as a separate clip while position and size stay whole, so clipping
  // does not change the scale.
  vl_rect k = clip_box;
  k.intersect(vl_rect(left, top, left + w, top + h));
  if (k.is_empty()) return true;
  return driver->stretch_dibits(bitmap, 0, left, top, w, h, &k, flags, 0, nullptr, blend_type);
}

// Passes the whole mask without cutting it to clip_box; the colour goes to the driver together
// with the mask.
bool vl_render_device::set_bit_mask(const vl_dib_source* mask, int32_t left, int32_t top, uint32_t color) {
  if (!driver || !mask) return false;
  return driver->set_dibits(mask, color, vl_rect(0, 0, mask->width, mask->height), left, top, 0, 0, nullptr);
}

// The driver fills in `handle`, which the caller passes on to continue_dibits or cancel_dibits.
// All three go straight to the current driver, so it must not be replaced while a handle is in
// use.
bool vl_render_device::start_dibits(const vl_dib_source* bitmap, int32_t bitmap_alpha, uint32_t color,
                                    const vl_matrix* matrix, int32_t flags, void*& handle, int32_t alpha_flag,
                                    int32_t blend_type) {
  return driver && driver->start_dibits(bitmap, bitmap_alpha, color, matrix, flags, handle, alpha_flag,
                                        nullptr, blend_type);
}

bool vl_render_device::continue_dibits(void* handle, vli_pause* pause) {
  return driver && driver->continue_dibits(handle, pause);
}

void vl_render_device::cancel_dibits(void* handle) {
  if (driver) driver->cancel_dibits(handle);
}
