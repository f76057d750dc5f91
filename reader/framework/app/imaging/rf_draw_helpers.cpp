/*
 * Draws tiled bitmaps, shadows, ellipses, lines and outlines by handing paths, rectangles and
 * bitmaps to a vl_render_device. The shape functions build a vl_path_data and share one set of
 * stroke settings, with colours going through RF_DeviceColor. The shadow functions pass device
 * colours straight to FillStrips. A null device, or a path that cannot be built, means nothing is
 * drawn and nothing is reported.
 */
#include "reader/framework/app/imaging/rf_draw_helpers.h"

#include <cstdlib>

#include "engine/base/vl_path_data.h"
#include "engine/graphics/vl_graph_state.h"
#include "engine/graphics/vl_render_device.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// 1 unit, solid, butt caps, miter joins, limit 10.
void StrokeState(pdf_graphic_state_data& state) {
  state.line_width = 1.0f;
  state.line_cap = 0;
  state.line_join = 0;
  state.miter_limit = 10.0f;
}

void Stroke(vl_render_device* device, const vl_path_data& path, uint32_t bgr) {
  pdf_graphic_state_data state;
  StrokeState(state);
  // The fill colour and fill mode are 0, so the path is stroked without being filled.
  device->draw_path(&path, nullptr, &state, 0, RF_DeviceColor(bgr), 0);
}

void FillStrips(vl_render_device* device, uint32_t argb, const vl_rect& right, const vl_rect& below) {
  // Covers both shadow functions, which pass their device on unchecked.
  if (!device) return;
  device->fill_rect(right, argb);
  device->fill_rect(below, argb);
}

}  // namespace

uint32_t RF_DeviceColor(uint32_t bgr) {
  // Swaps red and blue and ignores the top byte of the input: 0x00112233 becomes 0xFF332211.
  return 0xFF000000u | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

vl_dib_holder RF_CreateTiledBitmap(int32_t width, int32_t height, const vl_dib* tile) {
  // A tile size below 1 must be refused here, because the loops below step by it and would never
  // end.
  if (width < 1 || height < 1 || !tile || !tile->buffer || tile->width < 1 || tile->height < 1) return nullptr;
  vl_dib_holder out(vl_new<vl_dib>());
  if (!out || !out->create(width, height, tile->get_format())) return nullptr;
  // Indexed pixels mean nothing without their colours, so a palette that cannot be copied fails
  // the whole call.
  if (tile->palette && !out->copy_palette(tile->palette, tile->palette_size())) return nullptr;
  out->clear(0);
  vl_render_device device;
  if (!device.attach(out.get(), 0, 0, nullptr, false)) return nullptr;
  // Tiles may overhang the far edges: for a width of 100 and a tile of 40 they start at 0, 40 and
  // 80.
  for (int32_t y = 0; y < height; y += tile->height)
    for (int32_t x = 0; x < width; x += tile->width) device.set_dibits(tile, x, y);
  return out;
}

void RF_DrawBitmap(vl_render_device* device, int32_t left, int32_t top, int32_t width, int32_t height,
                   int32_t blend_mode, const vl_dib* bitmap) {
  if (!device || !bitmap || bitmap->width < 1 || bitmap->height < 1) return;
  device->save_state();
  // The clip cuts off tiles that reach past the requested area.
  device->set_clip_rect(vl_rect(left, top, left + width, top + height));
  // 64-bit counters let the last step go past the int32 range without wrapping when the area ends
  // close to it.
  for (int64_t y = top; y < static_cast<int64_t>(top) + height; y += bitmap->height)
    for (int64_t x = left; x < static_cast<int64_t>(left) + width; x += bitmap->width)
      device->set_dibits(bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y), blend_mode);
  device->restore_state(false);
  device->refresh_clip_box();
}

void RF_DrawPageShadow(vl_render_device* device, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // For a page (0, 0, 100, 200) the strips are (101, 3, 104, 202) and (3, 201, 104, 204). They
  // overlap in one row, which does not show because both have the same opaque colour.
  FillStrips(device, 0xFF000000u, vl_rect(right + 1, top + 3, right + 4, bottom + 2),
             vl_rect(left + 3, bottom + 1, right + 4, bottom + 4));
}

void RF_DrawThumbnailShadow(vl_render_device* device, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Two pixels wide instead of three, and here the strips meet at bottom + 1 without overlapping.
  FillStrips(device, 0xFFCACACAu, vl_rect(right + 1, top + 2, right + 3, bottom + 1),
             vl_rect(left + 2, bottom + 1, right + 3, bottom + 3));
}

void RF_GetSelectionHandleRects(const vl_rect& rect, std::vector<vl_rect>& handles) {
  // Integer halves: left 10 and right 21 give 15, so the top centre handle spans x 9 to 21.
  const int32_t cx = (rect.left + rect.right) / 2;
  const int32_t cy = (rect.top + rect.bottom) / 2;
  const int32_t points[8][2] = {{rect.left, rect.top},     {cx, rect.top},        {rect.right, rect.top},
                                {rect.right, cy},          {rect.right, rect.bottom}, {cx, rect.bottom},
                                {rect.left, rect.bottom}, {rect.left, cy}};
  for (const auto& p : points) handles.emplace_back(p[0] - 6, p[1] - 6, p[0] + 6, p[1] + 6);
}

void RF_DrawEllipse(vl_render_device* device, const vl_rect& rect, uint32_t bgr, bool filled) {
  if (!device) return;
  // Converting before adding avoids integer overflow and keeps the half: 10 and 21 give 15.5.
  const float cx = (static_cast<float>(rect.left) + static_cast<float>(rect.right)) / 2.0f;
  const float cy = (static_cast<float>(rect.top) + static_cast<float>(rect.bottom)) / 2.0f;
  // The absolute value lets a rectangle with swapped sides give the same ellipse.
  const float rx = static_cast<float>(std::abs(rect.right - rect.left)) / 2.0f;
  const float ry = static_cast<float>(std::abs(rect.bottom - rect.top)) / 2.0f;
  vl_path_data path;
  if (!path.append_arc(cx, cy, rx, ry, 0, kTwoPi)) return;
  if (filled) {
    pdf_graphic_state_data state;
    StrokeState(state);
    device->draw_path(&path, nullptr, &state, RF_DeviceColor(bgr), 0, VL_FILL_WINDING);
  } else {
    Stroke(device, path, bgr);
  }
}

void RF_DrawLine(vl_render_device* device, const vl_float_point& from, const vl_float_point& to, uint32_t bgr) {
  if (!device) return;
  vl_path_data path;
  // The points exist only once the count is set, so a failure must return before they are written.
  if (!path.set_point_count(2)) return;
  path.points[0] = {from.x, from.y, VL_PT_MOVETO};
  path.points[1] = {to.x, to.y, VL_PT_LINETO};
  Stroke(device, path, bgr);
}

void RF_DrawRectOutline(vl_render_device* device, const vl_rect& rect, uint32_t bgr) {
  if (!device) return;
  const float l = static_cast<float>(rect.left), t = static_cast<float>(rect.top);
  const float r = static_cast<float>(rect.right), b = static_cast<float>(rect.bottom);
  vl_path_data path;
  if (!path.set_point_count(5)) return;
  path.points[0] = {l, t, VL_PT_MOVETO};
  path.points[1] = {l, b, VL_PT_LINETO};
  path.points[2] = {r, b, VL_PT_LINETO};
  path.points[3] = {r, t, VL_PT_LINETO};
  // The fifth point returns to the start and closes the figure, so the first corner gets a join
  // like the others instead of two butt ends.
  path.points[4] = {l, t, VL_PT_LINETO | VL_PT_CLOSE};
  Stroke(device, path, bgr);
}
