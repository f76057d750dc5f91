// Simple drawing on a render device for the page view, the thumbnail view
// and the annotation tools. Colours are 0x00BBGGRR values drawn opaque (as
// the device colour 0xFFRRGGBB); rectangles are integer device pixels;
// strokes are 1 unit wide, solid, with butt caps, miter joins and a miter
// limit of 10.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/vl_geometry.h"
#include "engine/graphics/vl_dib.h"

class vl_render_device;

// The opaque device colour of a 0x00BBGGRR value.
uint32_t RF_DeviceColor(uint32_t bgr);

// A new bitmap of the tile's format, `width` x `height`, with the tile drawn
// at every multiple of its size from (0, 0); none for a size below 1 or no
// tile. The area is cleared to 0 first, so tiles with alpha are not drawn
// over garbage.
vl_dib_holder RF_CreateTiledBitmap(int32_t width, int32_t height, const vl_dib* tile);

// Draws `bitmap` with `blend_mode` at every multiple of its size from
// (left, top), clipped to the given width and height; the device's clip is
// restored afterwards.
void RF_DrawBitmap(vl_render_device* device, int32_t left, int32_t top, int32_t width, int32_t height,
                   int32_t blend_mode, const vl_dib* bitmap);

// The shadow strips right of and below a page or thumbnail rectangle.
void RF_DrawPageShadow(vl_render_device* device, int32_t left, int32_t top, int32_t right, int32_t bottom);
void RF_DrawThumbnailShadow(vl_render_device* device, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Appends the eight 12 x 12 handle rectangles of `rect`: top-left, top
// centre, top-right, right centre, bottom-right, bottom centre, bottom-left,
// left centre.
void RF_GetSelectionHandleRects(const vl_rect& rect, std::vector<vl_rect>& handles);

// The ellipse inscribed in `rect`: filled (non-zero winding, no stroke) or
// stroked (no fill).
void RF_DrawEllipse(vl_render_device* device, const vl_rect& rect, uint32_t bgr, bool filled);
void RF_DrawLine(vl_render_device* device, const vl_float_point& from, const vl_float_point& to, uint32_t bgr);
// The closed outline (left, top), (left, bottom), (right, bottom), (right, top).
void RF_DrawRectOutline(vl_render_device* device, const vl_rect& rect, uint32_t bgr);
