/*
 * Narrows a device clip that is either a plain rectangle or a box with an 8-bit coverage mask.
 * Rectangle against rectangle only shrinks the box, while a step involving a mask goes through a
 * crop or a per-pixel product and leaves the region in the mask kind, or empty when nothing
 * overlaps. Masks are shared between regions by count, so results go into a new mask that is
 * swapped in, and existing mask pixels are not written. Kind, box and mask are replaced together
 * once the new mask is complete.
 */
#include "engine/graphics/vl_clip_rgn.h"

#include <cstring>

vl_ref_tmpl<vl_dib> vl_clip_new_mask(int32_t width, int32_t height, uint8_t fill) {
  vl_ref_tmpl<vl_dib> mask;
  if (width <= 0 || height <= 0) return mask;
  if (!mask.create()) return mask;
  if (!mask->create(width, height, VL_DIB_8BPP_MASK)) {
    mask.release();
    return mask;
  }
  // Fills whole rows, padding included, since the pitch may exceed the width: a mask 5 wide has
  // rows of 8 bytes.
  std::memset(mask->buffer, fill, static_cast<size_t>(mask->pitch) * static_cast<size_t>(height));
  return mask;
}

void vl_clip_region_assign(vl_clip_region& region, const vl_clip_region& other) {
  region.kind = other.kind;
  region.box = other.box;
  region.mask = other.mask;
}

void vl_clip_region_set_empty(vl_clip_region& region) {
  region.kind = VL_CLIP_RECT;
  region.box = vl_rect();
  region.mask.release();
}

bool vl_clip_region_intersect_rect(vl_clip_region& region, const vl_rect& rect) {
  if (region.kind == VL_CLIP_RECT) {
    region.box.intersect(rect);
    return true;
  }
  // Copied because the call rewrites region while its old box and mask still serve as arguments.
  const vl_rect box = region.box;
  const vl_ref_tmpl<vl_dib> mask = region.mask;  // keeps the old mask alive while reading it
  return vl_clip_region_set_mask_in_rect(region, rect, box, mask);
}

bool vl_clip_region_set_mask_in_rect(vl_clip_region& region, const vl_rect& rect, const vl_rect& mask_rect,
                                     const vl_ref_tmpl<vl_dib>& mask) {
  vl_rect box = rect;
  box.intersect(mask_rect);
  if (box.is_empty() || !mask || !mask->buffer) {
    vl_clip_region_set_empty(region);
    return true;
  }
  // When the rectangle leaves the mask whole, the region takes another reference and no pixels are
  // copied.
  if (box == mask_rect) {
    region.kind = VL_CLIP_MASK;
    region.box = box;
    region.mask = mask;
    return true;
  }
  vl_ref_tmpl<vl_dib> cropped = vl_clip_new_mask(box.width(), box.height(), 0);
  if (!cropped) {
    vl_clip_region_set_empty(region);
    return false;
  }
  for (int32_t y = box.top; y < box.bottom; ++y) {
    // Steps to the box corner inside the old mask: with mask_rect starting at (10, 10) and the box
    // at (12, 15), row 0 of the crop comes from row 5, byte 2.
    const uint8_t* src =
        mask->buffer + static_cast<ptrdiff_t>(y - mask_rect.top) * mask->pitch + (box.left - mask_rect.left);
    std::memcpy(cropped->buffer + static_cast<ptrdiff_t>(y - box.top) * cropped->pitch, src,
                static_cast<size_t>(box.width()));
  }
  region.kind = VL_CLIP_MASK;
  region.box = box;
  region.mask = std::move(cropped);
  return true;
}

bool vl_clip_region_intersect_mask(vl_clip_region& region, int32_t left, int32_t top,
                                   const vl_ref_tmpl<vl_dib>& mask) {
  if (!mask || !mask->buffer) {
    vl_clip_region_set_empty(region);
    return true;
  }
  const vl_rect mask_rect(left, top, left + mask->width, top + mask->height);
  if (region.kind == VL_CLIP_RECT) {
    const vl_rect box = region.box;
    return vl_clip_region_set_mask_in_rect(region, box, mask_rect, mask);
  }
  vl_rect both = region.box;
  both.intersect(mask_rect);
  if (both.is_empty()) {
    vl_clip_region_set_empty(region);
    return true;
  }
  vl_ref_tmpl<vl_dib> product = vl_clip_new_mask(both.width(), both.height(), 0);
  if (!product) {
    vl_clip_region_set_empty(region);
    return false;
  }
  const vl_dib* old = region.mask.get();
  for (int32_t y = both.top; y < both.bottom; ++y) {
    // Each mask is indexed from its own corner: a from region.box, b from (left, top), out from
    // the overlap.
    const uint8_t* a = old->buffer + static_cast<ptrdiff_t>(y - region.box.top) * old->pitch;
    const uint8_t* b = mask->buffer + static_cast<ptrdiff_t>(y - top) * mask->pitch;
    uint8_t* out = product->buffer + static_cast<ptrdiff_t>(y - both.top) * product->pitch;
    // The truncating product keeps 255 neutral: 255 with 128 stays 128, while 128 with 128 gives
    // 16384 / 255 = 64.
    for (int32_t x = both.left; x < both.right; ++x)
      out[x - both.left] = static_cast<uint8_t>(a[x - region.box.left] * b[x - left] / 255);
  }
  region.kind = VL_CLIP_MASK;
  region.box = both;
  region.mask = std::move(product);
  return true;
}

int32_t vl_clip_region_coverage(const vl_clip_region& region, int32_t x, int32_t y) {
  const vl_rect& b = region.box;
  // Right and bottom are exclusive, so a box from 10 to 20 covers x = 19 but not 20.
  if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) return 0;
  if (region.kind != VL_CLIP_MASK || !region.mask) return 255;
  return region.mask->buffer[static_cast<ptrdiff_t>(y - b.top) * region.mask->pitch + (x - b.left)];
}
