// The overflow mark of multi-line text fields whose text runs below the
// widget: the test, and the 16 x 16 black square with a white plus that the
// form filler's drawing (and the file-select handler's) puts at the
// widget's bottom-right corner.
#pragma once

#include "engine/base/vl_geometry.h"

class CRF_PageView;
class CRF_Widget;
class vl_render_device;

// A multi-line field that may scroll, with a valid "BBox" on its normal
// appearance, one of whose text objects lies below the box's bottom edge.
bool IsTextOverflowing(CRF_PageView* pageView, CRF_Widget* widget);
// The square at the bottom-right corner of the widget's device rectangle
// (rounded half away from zero); empty unless the text overflows.
vl_rect GetOverflowMarkRect(CRF_PageView* pageView, CRF_Widget* widget);
// Draws the mark when the text overflows and half the device rectangle's
// width and height are each at least 16 pixels.
void DrawOverflowMark(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device);
