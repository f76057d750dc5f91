// Drawing utilities of the widget windows: the Qt-free writers of
// engine/widgets and the push-button face, which lays out its caption with
// the edit engine.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "engine/widgets/pdw_color.h"

class CVLE_FontMap;
struct pdf_object_dictionary;
struct pdf_object_stream;

struct CPDW_Utils : CPDW_CoreUtils {
  // Push-button layouts ("MK" "TP").
  enum : int32_t {
    layout_caption = 0,
    layout_icon = 1,
    layout_caption_below = 2,
    layout_caption_above = 3,
    layout_caption_right = 4,
    layout_caption_left = 5,
    layout_caption_over = 6
  };

  // The push-button face in rect: the caption laid out with the font map
  // (centred, at font_size, 0 for automatic size) in colour, the icon form
  // (drawn by its "Name") placed by icon_fit (the "IF" dictionary: "SW"
  // A always, B when bigger, S when smaller, N never; "S" A anamorphic or P
  // proportional; "A" the position of the left-over space), arranged by
  // layout, all clipped to rect (" re W n"). Empty when nothing is drawn.
  static vl_bytestring GetPushButtonStream(const vl_float_rect& rect, CVLE_FontMap* font_map,
                                           pdf_object_stream* icon, const pdf_object_dictionary* icon_fit,
                                           const vl_widestring& caption, const CPDW_Color& color, float font_size,
                                           int32_t layout);
};
