/*
 * Rows pass through three stages: setup records the parameters, set_info turns them into a visible
 * rectangle and scratch buffers, and compose_scanline then draws one row per call. Rows are
 * ignored until set_info has succeeded. A horizontal row is composited directly in the
 * destination's memory, while a vertical one goes through compose_column, which gathers a
 * destination column into a contiguous buffer, composites there and scatters it back. Both paths
 * end in composite_row, which folds the opacity into the clip values and picks the row
 * compositor's routine by source format.
 */
#include "engine/graphics/vl_dib_compositor.h"

#include <algorithm>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_clip_region.h"
#include "engine/graphics/vl_dib.h"

vl_dib_compositor::~vl_dib_compositor() { free_buffers(); }

// The pointers are nulled as well as freed, so a repeated call or the destructor cannot free a
// block twice. set_info relies on this when it runs again or gives up halfway.
void vl_dib_compositor::free_buffers() {
  vl_free(column_buf);
  vl_free(clip_column);
  vl_free(scaled_clip);
  vl_free(alpha_column);
  column_buf = clip_column = scaled_clip = alpha_column = nullptr;
  capacity_ = 0;
}

// Only stores values; the clip limits and buffers follow them once set_info has run again. Edges
// become origin plus size, so left 10 and right 25 give dest_width 15.
void vl_dib_compositor::setup(vl_dib* d, const vl_clip_region* clip, int32_t op, uint32_t color, int32_t left,
                              int32_t top, int32_t right, int32_t bottom, bool vert, bool fx, bool fy,
                              int32_t byte_order, int32_t aflag, const vl_icc_transform* xf, vl_blend_type blend) {
  dest = d;
  clip_region = clip;
  opacity = op;
  fill_color = color;
  dest_left = left;
  dest_top = top;
  dest_width = right - left;
  dest_height = bottom - top;
  vertical = vert;
  flip_x = fx;
  flip_y = fy;
  rgb_byte_order = byte_order;
  alpha_flag = aflag;
  transform = xf;
  blend_type = blend;
  // A rectangular clip is fully described by the region's box, so only the other kinds supply a
  // mask. The pointer is borrowed from the region.
  clip_mask = clip && clip->kind != VL_CLIP_RECT ? clip->mask.get() : nullptr;
}

bool vl_dib_compositor::set_info(int32_t width, int32_t height, int32_t format, const uint32_t* palette) {
  // Cleared before anything can fail, so every early return leaves compose_scanline ignoring rows.
  ready_ = false;
  failed_ = false;
  src_format = format;
  row_width_ = std::max<int32_t>(width, 0);
  row_count_ = std::max<int32_t>(height, 0);
  if (!dest || !dest->buffer) return false;
  // Reduced opacity reaches the row compositor as clip values, so it must be initialised for
  // clipped rows even when there is no mask.
  const bool clip_rows = clip_mask != nullptr || opacity < 255;
  if (!row_compositor.init(dest->get_format(), format, palette, fill_color, blend_type, clip_rows, rgb_byte_order,
                           alpha_flag, transform))
    return false;

  // Visible part: the rectangle within the destination and the clip box.
  int64_t l = std::max<int64_t>(dest_left, 0);
  int64_t t = std::max<int64_t>(dest_top, 0);
  // Summed in 64 bits because origin plus size may not fit in int32_t. A negative size counts as 0
  // and ends up as an empty range.
  int64_t r = std::min<int64_t>(static_cast<int64_t>(dest_left) + std::max(dest_width, 0), dest->width);
  int64_t b = std::min<int64_t>(static_cast<int64_t>(dest_top) + std::max(dest_height, 0), dest->height);
  if (clip_region) {
    clip_box_ = clip_region->box;
  } else if (clip_mask) {
    clip_box_ = vl_rect(0, 0, clip_mask->width, clip_mask->height);
  }
  if (clip_mask) {
    if (!clip_mask->buffer) {
      r = l;  // a mask without pixels lets nothing through
    }
    // The mask's first pixel corresponds to the box's top left corner. Shrinking the box to the
    // mask's size keeps the later mask indexing within its rows when the mask is the smaller one.
    clip_box_.right = static_cast<int32_t>(std::min<int64_t>(clip_box_.right, static_cast<int64_t>(clip_box_.left) + clip_mask->width));
    clip_box_.bottom = static_cast<int32_t>(std::min<int64_t>(clip_box_.bottom, static_cast<int64_t>(clip_box_.top) + clip_mask->height));
  }
  if (clip_region || clip_mask) {
    l = std::max<int64_t>(l, clip_box_.left);
    t = std::max<int64_t>(t, clip_box_.top);
    r = std::min<int64_t>(r, clip_box_.right);
    b = std::min<int64_t>(b, clip_box_.bottom);
  }
  // An empty result is normalised to all zeros, which makes the range tests in compose_scanline
  // and compose_column reject every line.
  if (l >= r || t >= b) l = t = r = b = 0;
  visible_ = vl_rect(static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                     static_cast<int32_t>(b));

  free_buffers();
  // The buffers must hold a full source row as well as a full row or column of the rectangle,
  // whichever is longer. The size is checked in 64 bits before anything is allocated.
  const int64_t n = std::max<int64_t>({row_width_, vertical ? dest_height : dest_width, 0}) + 4;
  const int64_t bytes = (dest->bpp + 7) / 8;
  if (n * std::max<int64_t>(bytes, 1) > INT32_MAX) return false;
  if (vertical) {
    column_buf = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(n * std::max<int64_t>(bytes, 1))));
    clip_column = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(n)));
    if (dest->alpha_mask) alpha_column = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(n)));
    if (!column_buf || !clip_column || (dest->alpha_mask && !alpha_column)) {
      free_buffers();
      return false;
    }
  }
  if (opacity < 255) {
    scaled_clip = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(n)));
    if (!scaled_clip) {
      free_buffers();
      return false;
    }
  }
  // Set even when no buffer was needed, since compose_scanline uses it as a limit on the pixel
  // count in either mode.
  capacity_ = static_cast<int32_t>(n - 4);
  ready_ = true;
  return true;
}

void vl_dib_compositor::composite_row(uint8_t* dest_row, const uint8_t* row, int32_t bit_left, int32_t count,
                                      const uint8_t* clip, const uint8_t* alpha_row, uint8_t* dest_alpha) {
  if (count <= 0) return;
  if (opacity < 255) {
    const int32_t op = std::max(opacity, 0);
    // Opacity scales the mask value, or stands in for it when there is no mask: clip 128 at
    // opacity 100 gives 12800 / 255 = 50. The caller's clip row is left unchanged.
    for (int32_t i = 0; i < count; ++i) scaled_clip[i] = static_cast<uint8_t>(clip ? clip[i] * op / 255 : op);
    clip = scaled_clip;
  }
  vl_row_compositor& rc = row_compositor;
  bool drawn;
  // The two mask formats are tested first because their low byte, the bits per pixel, would also
  // satisfy the palette test below.
  if (src_format == VL_DIB_8BPP_MASK)
    drawn = rc.composite_byte_mask_row(dest_row, row, count, clip, dest_alpha);
  else if (src_format == VL_DIB_1BPP_MASK)
    drawn = rc.composite_bit_mask_row(dest_row, row, bit_left, count, clip, dest_alpha);
  else if ((src_format & 0xFF) <= 8)
    drawn = rc.composite_palette_row(dest_row, row, bit_left, count, clip, alpha_row, dest_alpha);
  else if (src_format >> 8 & VL_DIB_KIND_CMYK)
    drawn = rc.composite_cmyk_row(dest_row, row, count, clip, alpha_row, dest_alpha);
  else
    drawn = rc.composite_rgb_row(dest_row, row, count, clip, alpha_row, dest_alpha);
  // Sticky: one failed row keeps failed() true until the next set_info, while later rows are still
  // attempted.
  if (!drawn) failed_ = true;
}

namespace {

// Pixel `offset` of a delivered row: its byte and, for 1-bit rows, the bit.
const uint8_t* row_offset(const uint8_t* row, int32_t format, int32_t offset, int32_t& bit_left) {
  const int32_t bpp = format & 0xFF;
  if (bpp == 1) {
    // Offset 13 in a 1-bit row is byte 1, bit 5.
    bit_left = offset & 7;
    return row + (offset >> 3);
  }
  bit_left = 0;
  return row + static_cast<ptrdiff_t>(offset) * (bpp / 8);
}

}  // namespace

void vl_dib_compositor::compose_scanline(int32_t line, const uint8_t* row, const uint8_t* alpha_row) {
  if (!ready_ || !row || !dest || !dest->buffer) return;
  if (line < 0 || line >= row_count_) return;
  if (vertical) {
    compose_column(line, row, alpha_row);
    return;
  }
  if (line >= dest_height) return;
  const int64_t y = static_cast<int64_t>(dest_top) + line;
  if (y < visible_.top || y >= visible_.bottom) return;
  // Source pixels cut off on the left: with dest_left -5 and a visible left edge of 0, drawing
  // starts at source pixel 5.
  const int32_t offset = visible_.left - dest_left;
  // A row narrower than the rectangle ends the span early, so the remaining destination pixels
  // keep their content.
  const int32_t end = std::min<int32_t>(visible_.right - dest_left, std::min(row_width_, capacity_));
  const int32_t count = end - offset;
  if (offset < 0 || count <= 0) return;
  const int32_t yy = static_cast<int32_t>(y);
  const uint8_t* clip = clip_mask ? clip_mask->buffer + static_cast<ptrdiff_t>(yy - clip_box_.top) * clip_mask->pitch +
                                        (visible_.left - clip_box_.left)
                                  : nullptr;
  uint8_t* dest_row = dest->buffer + static_cast<ptrdiff_t>(yy) * dest->pitch +
                      static_cast<ptrdiff_t>(visible_.left) * dest->bpp / 8;
  uint8_t* dest_alpha = dest->alpha_mask && dest->alpha_mask->buffer
                            ? dest->alpha_mask->buffer + static_cast<ptrdiff_t>(yy) * dest->alpha_mask->pitch +
                                  visible_.left
                            : nullptr;
  int32_t bit_left = 0;
  const uint8_t* src = row_offset(row, src_format, offset, bit_left);
  composite_row(dest_row, src, bit_left, count, clip, alpha_row ? alpha_row + offset : nullptr, dest_alpha);
}

// Here the row index selects a destination column and the pixel index runs along y. The flips
// apply in this mode only.
void vl_dib_compositor::compose_column(int32_t line, const uint8_t* row, const uint8_t* alpha_row) {
  if (line >= dest_width || !column_buf) return;
  const int64_t x = flip_x ? static_cast<int64_t>(dest_left) + dest_width - line - 1
                           : static_cast<int64_t>(dest_left) + line;
  if (x < visible_.left || x >= visible_.right) return;
  // Pixel i of the row lands in row top + i, or top + height - 1 - i.
  const int64_t bottom = static_cast<int64_t>(dest_top) + dest_height;
  // Range of source pixels that land in visible rows. With top 0, height 10, visible rows 2 to 6
  // and flip_y, i runs from 3 up to but excluding 8; pixel 3 lands in row 6 and pixel 7 in row 2.
  int64_t i0 = flip_y ? bottom - visible_.bottom : visible_.top - static_cast<int64_t>(dest_top);
  int64_t i1 = flip_y ? bottom - visible_.top : visible_.bottom - static_cast<int64_t>(dest_top);
  i0 = std::max<int64_t>(i0, 0);
  i1 = std::min<int64_t>({i1, row_width_, capacity_, dest_height});
  if (i1 <= i0) return;
  const int32_t first = static_cast<int32_t>(i0);
  const int32_t count = static_cast<int32_t>(i1 - i0);
  const int32_t bytes = dest->bpp / 8;
  const int32_t xx = static_cast<int32_t>(x);
  vl_dib* amask = dest->alpha_mask && dest->alpha_mask->buffer ? dest->alpha_mask : nullptr;
  uint8_t* acol = amask ? alpha_column : nullptr;
  auto y_of = [&](int32_t j) {
    const int64_t i = i0 + j;
    return static_cast<int32_t>(flip_y ? bottom - 1 - i : dest_top + i);
  };
  // The existing pixels are needed because the row is blended over them. Gathering in source
  // order, through y_of, lets composite_row walk forward whichever way the column is flipped.
  for (int32_t j = 0; j < count; ++j) {
    const int32_t y = y_of(j);
    std::memcpy(column_buf + j * bytes, dest->buffer + static_cast<ptrdiff_t>(y) * dest->pitch + xx * bytes,
                static_cast<size_t>(bytes));
    if (acol) acol[j] = amask->buffer[static_cast<ptrdiff_t>(y) * amask->pitch + xx];
    if (clip_mask)
      clip_column[j] =
          clip_mask->buffer[static_cast<ptrdiff_t>(y - clip_box_.top) * clip_mask->pitch + (xx - clip_box_.left)];
  }
  int32_t bit_left = 0;
  const uint8_t* src = row_offset(row, src_format, first, bit_left);
  composite_row(column_buf, src, bit_left, count, clip_mask ? clip_column : nullptr,
                alpha_row ? alpha_row + first : nullptr, acol);
  // Must use the same y_of mapping as the gathering loop, or pixels would return to other rows.
  // The clip column is input only and is not written back.
  for (int32_t j = 0; j < count; ++j) {
    const int32_t y = y_of(j);
    std::memcpy(dest->buffer + static_cast<ptrdiff_t>(y) * dest->pitch + xx * bytes, column_buf + j * bytes,
                static_cast<size_t>(bytes));
    if (acol) amask->buffer[static_cast<ptrdiff_t>(y) * amask->pitch + xx] = acol[j];
  }
}
