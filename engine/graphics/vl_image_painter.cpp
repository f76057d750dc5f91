/*
 * Maps the unit square through a matrix to a device box, cuts that box down to the clip, and picks
 * a drawing route from the matrix entries. Upright images and quarter turns go through the
 * stretcher, which feeds rows straight to the compositor; other matrices go through a transformer
 * whose finished bitmap is composited in one step. start must run first, because it records the
 * route in status and continue_render acts on that value.
 */
#include "engine/graphics/vl_image_painter.h"

#include <cmath>
#include <cstdlib>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_clip_region.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_image_transformer.h"

vl_image_painter::~vl_image_painter() { vl_delete(transformer); }

bool vl_image_painter::start(vl_dib* dest_bitmap, const vl_clip_region* clip, const vl_dib_source* source,
                             int32_t alpha, uint32_t color, const vl_matrix& image_matrix,
                             int32_t stretch_flags, int32_t byte_order, int32_t flag,
                             const vl_icc_transform* color_transform) {
  matrix = image_matrix;
  if (!dest_bitmap || !source) return false;
  const float entries[6] = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
  // NaN, infinite and very large entries are refused before the box is turned into whole pixels.
  for (float v : entries)
    if (!std::isfinite(v) || std::fabs(v) > vl_image_transformer::kMaxMatrixEntry) return false;
  vl_float_rect unit(0, 1, 0, 1);
  matrix.transform_rect(unit);
  const vl_rect device = unit.get_outer_rect();
  vl_rect box = clip ? clip->box : vl_rect(0, 0, dest_bitmap->width, dest_bitmap->height);
  dest_rect = box;
  dest_rect.intersect(device);
  if (dest_rect.is_empty()) return false;
  dest = dest_bitmap;
  clip_region = clip;
  bitmap_alpha = alpha;
  mask_color = color;
  flags = stretch_flags;
  alpha_flag = flag;
  transform = color_transform;
  rgb_byte_order = byte_order;

  const float a = matrix.a, b = matrix.b, c = matrix.c, d = matrix.d;
  // The visible part of the image's device box, relative to that box.
  const vl_rect rel(dest_rect.left - device.left, dest_rect.top - device.top, dest_rect.right - device.left,
                    dest_rect.bottom - device.top);
  // Shear under half a device pixel counts as upright. Signs carry mirroring: with a box of 100 by
  // 50, d < 0 gives a height of 50 and d > 0 gives -50.
  if (std::fabs(b) < 0.5f && a != 0 && std::fabs(c) < 0.5f && d != 0) {
    int32_t width = device.right - device.left;
    if (a < 0) width = -width;
    const int32_t height = d > 0 ? device.top - device.bottom : device.bottom - device.top;
    if (width == 0 || height == 0) return false;
    compositor.setup(dest, clip, bitmap_alpha, mask_color, dest_rect.left, dest_rect.top, dest_rect.right,
                     dest_rect.bottom, false, false, false, rgb_byte_order, alpha_flag, transform, 0);
    status = 1;
    return stretcher.start(&compositor, source, width, height, rel, flags);
  }
  // With b = 100, a may reach 0.49; with b = 4 it must stay below 0.2.
  if (std::fabs(a) < std::fabs(b) / 20 && std::fabs(d) < std::fabs(c) / 20 && std::fabs(a) < 0.5f &&
      std::fabs(d) < 0.5f) {
    const int32_t dev_w = device.width(), dev_h = device.height();
    const vl_rect clip_rect = vl_swap_clip_rect(rel, dev_w, dev_h, c > 0, b < 0);
    compositor.setup(dest, clip, bitmap_alpha, mask_color, dest_rect.left, dest_rect.top, dest_rect.right,
                     dest_rect.bottom, true, c > 0, b < 0, rgb_byte_order, alpha_flag, transform, 0);
    // Width and height are exchanged because source rows become device columns. False covers both
    // failure and a small image that is already finished; status then stays 0.
    if (!stretcher.start(&compositor, source, dev_h, dev_w, clip_rect, flags)) return false;
    status = 1;
    return true;
  }
  transformer = vl_new<vl_image_transformer>();
  if (!transformer) return false;
  status = 2;
  // Nothing to draw (degenerate or clipped away) ends here.
  return transformer->start(source, matrix, flags, &dest_rect);
}

bool vl_image_painter::continue_render(vli_pause* pause) {
  if (status == 1) {
    if (flags & VL_STRETCH_QUICK) return stretcher.continue_quick_stretch(pause);
    return stretcher.engine() ? stretcher.continue_stretch(pause) : false;
  }
  if (status != 2 || !transformer) return false;
  if (transformer->continue_transform(pause)) return true;
  // The holder owns the detached bitmap, so each return below releases it.
  vl_dib_holder bitmap(transformer->detach_result());
  if (!bitmap || !bitmap->buffer) return false;
  const int32_t left = transformer->result_left(), top = transformer->result_top();
  if (bitmap->is_mask()) {
    uint32_t color = mask_color;
    int32_t flag = alpha_flag;
    // Opacity is folded into the top byte of the colour, or into the low byte of flag when flag is
    // 256 or more. A top byte of 200 with bitmap_alpha 128 becomes 100.
    if (bitmap_alpha != 255) {
      if (flag < 256)
        color = (color & 0x00FFFFFFu) |
                static_cast<uint32_t>(bitmap_alpha * static_cast<int32_t>(color >> 24) / 255) << 24;
      else
        flag = (flag & ~0xFF) | (bitmap_alpha * (flag & 0xFF) / 255);
    }
    (void)dest->composite_mask(left, top, bitmap->width, bitmap->height, bitmap.get(), color, 0, 0, 0,
                               clip_region, rgb_byte_order, flag, transform);
  } else {
    // A colour bitmap has no mask colour to carry the opacity, so its own pixels are scaled first.
    if (bitmap_alpha != 255 && !bitmap->multiply_alpha(bitmap_alpha)) return false;
    (void)dest->composite_bitmap(left, top, bitmap->width, bitmap->height, bitmap.get(), 0, 0, 0, clip_region,
                                 rgb_byte_order, transform);
  }
  // With status back at 0, a further call returns false instead of compositing again.
  status = 0;
  return false;
}
