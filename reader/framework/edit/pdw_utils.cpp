/*
 * Builds the content stream of a push-button face. The caption is first laid out in the whole
 * rectangle to learn how much room it needs; the rectangle is then split between caption and icon,
 * and the caption is laid out again in its own part. Icon and caption are appended to one buffer,
 * which is finally wrapped in a clip to the rectangle. A part that cannot be drawn appends
 * nothing, and an empty buffer gives an empty stream.
 */
#include "reader/framework/edit/pdw_utils.h"

#include <algorithm>
#include <cmath>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/edit/vle_fontmap.h"

namespace {

bool writable(float v) { return std::isfinite(v) && std::fabs(v) <= CPDW_CoreUtils::max_coordinate; }

bool writable(const vl_float_rect& r) {
  return writable(r.left) && writable(r.right) && writable(r.bottom) && writable(r.top);
}

// The negated comparisons make a rectangle with a NaN side count as empty, as well as one of zero
// width or height.
bool is_empty(const vl_float_rect& r) { return !(r.left < r.right) || !(r.bottom < r.top); }

// A caption edit over its own layout: centred, lines kept, no wrap.
std::unique_ptr<CVLE_Edit> caption_edit(CVLE_FontMap* map, const vl_float_rect& rect, const vl_widestring& caption,
                                        float font_size) {
  pdf_vt* layout = vl_new<pdf_vt>();
  if (!layout) return nullptr;
  auto edit = std::make_unique<CVLE_Edit>(layout, true);
  edit->SetFontMap(map);
  edit->SetLayoutRect(rect, false);
  edit->SetHorizontalAlignment(1, false);
  edit->SetVerticalAlignment(1, false);
  edit->SetMultiLine(true, false);
  // Zero or a negative size selects automatic sizing.
  if (font_size > 0) {
    edit->SetFontSize(font_size, false);
  } else {
    edit->SetAutoFontSize(true, false);
  }
  edit->Initialize();
  edit->SetText(caption.c_str(), true);
  return edit;
}

// The icon form scaled and placed into box by the icon fit.
void append_icon(vl_binary_buf& out, pdf_object_stream* icon, const pdf_object_dictionary* fit,
                 const vl_float_rect& box) {
  // The box is empty when the caption has taken the full height or width; the icon is then left
  // out.
  if (!icon || is_empty(box)) return;
  const vl_bytestring name = pdf_object_dictionary::get_string(icon->dict, "Name");
  vl_float_rect bbox = pdf_object_dictionary::get_rect(icon->dict, "BBox");
  bbox.normalize();
  // The icon is drawn by its name, so one without a name cannot be shown. An empty box would also
  // make the divisions below divide by zero.
  if (name.is_empty() || is_empty(bbox) || !writable(bbox)) return;
  const float iw = bbox.right - bbox.left, ih = bbox.top - bbox.bottom;
  const float bw = box.right - box.left, bh = box.top - box.bottom;
  const vl_bytestring when = pdf_object_dictionary::get_string(fit, "SW");
  const bool anamorphic = pdf_object_dictionary::get_string(fit, "S") == vl_bytestring_view("A");
  // A missing or unknown "SW" keeps this default and scales.
  bool scale = true;
  if (when == vl_bytestring_view("B")) {
    // One side that is too big is enough to scale down, while scaling up under "S" needs both
    // sides to be smaller.
    scale = iw > bw || ih > bh;
  } else if (when == vl_bytestring_view("S")) {
    scale = iw < bw && ih < bh;
  } else if (when == vl_bytestring_view("N")) {
    scale = false;
  }
  float sx = 1, sy = 1;
  if (scale) {
    sx = bw / iw;
    sy = bh / ih;
    // The smaller factor keeps the whole icon inside the box.
    if (!anamorphic) sx = sy = std::min(sx, sy);
  }
  float ax = 0.5f, ay = 0.5f;
  if (const pdf_object_array* a = pdf_object_dictionary::get_array(fit, "A");
      a && pdf_object_array::get_count(a) >= 2) {
    ax = std::clamp(pdf_object_array::get_number(a, 0), 0.0f, 1.0f);
    ay = std::clamp(pdf_object_array::get_number(a, 1), 0.0f, 1.0f);
  }
  // The left-over space is shared out by ax, and the icon's own origin is taken off. A 10 x 10
  // icon in a 100 x 60 box has a factor of 6, so tx = (100 - 60) * 0.5 = 20 and ty = 0.
  const float tx = box.left + (bw - iw * sx) * ax - bbox.left * sx;
  const float ty = box.bottom + (bh - ih * sy) * ay - bbox.bottom * sy;
  // Tested before the first byte is appended, so a refused icon leaves no open "q" behind.
  if (!writable(sx) || !writable(sy) || !writable(tx) || !writable(ty)) return;
  out.append_view("q\n");
  pdf_append_number_row(out, {sx, 0, 0, sy, tx, ty}, " cm\n");
  out.append_byte('/');
  out.append_view(pdf_name_encode(name).view());
  out.append_view(" Do\nQ\n");
}

void append_caption(vl_binary_buf& out, CVLE_Edit* edit, const CPDW_Color& color) {
  const vl_bytestring text = CVLE_Edit::GetEditAppearanceStream(edit, {0, 0}, nullptr, true, 0);
  if (text.is_empty()) return;
  out.append_view("BT\n");
  pdf_append_bytes(out, CPDW_CoreUtils::GetColorStream(color, true));
  pdf_append_bytes(out, text);
  out.append_view("ET\n");
}

}  // namespace

vl_bytestring CPDW_Utils::GetPushButtonStream(const vl_float_rect& rect, CVLE_FontMap* font_map,
                                              pdf_object_stream* icon, const pdf_object_dictionary* icon_fit,
                                              const vl_widestring& caption, const CPDW_Color& color,
                                              float font_size, int32_t layout) {
  vl_float_rect r = rect;
  r.normalize();
  if (is_empty(r) || !writable(r)) return vl_bytestring();
  // The caption-only layout ignores a given icon, and the icon-only layout ignores a given
  // caption.
  const bool has_icon = icon != nullptr && layout != layout_caption;
  const bool has_caption = font_map && !caption.is_empty() && layout != layout_icon;
  if (!has_icon && !has_caption) return vl_bytestring();

  vl_float_rect caption_box = r, icon_box = r;
  std::unique_ptr<CVLE_Edit> edit;
  if (has_caption) edit = caption_edit(font_map, r, caption, font_size);
  if (edit && has_icon) {
    // The caption keeps the room its text needs; the icon takes the rest.
    const vl_float_rect need = edit->GetContentRect();
    // Capped at the rectangle so that neither box turns inside out. With a height of 60 and text
    // 14 high, caption below takes 0 to 14 and the icon 14 to 60.
    const float text_w = std::min(need.right - need.left, r.right - r.left);
    const float text_h = std::min(need.top - need.bottom, r.top - r.bottom);
    switch (layout) {
      case layout_caption_below:
        caption_box.top = r.bottom + text_h;
        icon_box.bottom = caption_box.top;
        break;
      case layout_caption_above:
        caption_box.bottom = r.top - text_h;
        icon_box.top = caption_box.bottom;
        break;
      case layout_caption_right:
        caption_box.left = r.right - text_w;
        icon_box.right = caption_box.left;
        break;
      case layout_caption_left:
        caption_box.right = r.left + text_w;
        icon_box.left = caption_box.right;
        break;
      default:  // over the icon
        break;
    }
    // These four layouts narrowed caption_box, so the text is laid out again inside it. The layout
    // over the icon keeps the first edit, which already fills the whole rectangle.
    if (layout >= layout_caption_below && layout <= layout_caption_left)
      edit = caption_edit(font_map, caption_box, caption, font_size);
  }

  vl_binary_buf body;
  if (has_icon) append_icon(body, icon, icon_fit, icon_box);
  if (edit) append_caption(body, edit.get(), color);
  // Without this test a face with nothing in it would still return the clip operators.
  if (body.size == 0) return vl_bytestring();
  vl_binary_buf out;
  out.append_view("q\n");
  // The clip is set inside "q" and "Q", so it does not reach what is drawn after the face.
  pdf_append_number_row(out, {r.left, r.bottom, r.right - r.left, r.top - r.bottom}, " re W n\n");
  out.append_bytes(body.data, body.size);
  out.append_view("Q\n");
  return out.get_bytestring();
}
