// Check box, radio button, push button and signature appearances: they draw
// their own background and border, with the pressed look under "D".
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/edit/pdw_utils.h"

namespace {

// Mark style by the first character of the caption; the fallback differs
// between check boxes (check) and radio buttons (circle).
int MarkStyle(const vl_widestring& caption, int fallback) {
  // The emptiness test must come before the first character is read. Only that character counts
  // and its case matters: "8x" gives a cross, while "h" gives the fallback.
  if (caption.is_empty()) return fallback;
  switch (caption.c_str()[0]) {
    case u'4': return CPDW_CoreUtils::mark_check;
    case u'l': return CPDW_CoreUtils::mark_circle;
    case u'8': return CPDW_CoreUtils::mark_cross;
    case u'u': return CPDW_CoreUtils::mark_diamond;
    case u'n': return CPDW_CoreUtils::mark_square;
    case u'H': return CPDW_CoreUtils::mark_star;
    default: return fallback;
  }
}

// The parts are joined in list order, which is also the painting order: a later part covers an
// earlier one, so fills come first, then borders, then marks.
vl_bytestring Join(std::initializer_list<vl_bytestring> parts) {
  vl_binary_buf out;
  for (const vl_bytestring& part : parts) pdf_append_bytes(out, part);
  return out.get_bytestring();
}

// A missing entry and an empty caption both come back as an empty string, so callers need to test
// only is_empty.
vl_widestring Caption(pdf_formcontrol* control, const char* entry) {
  return control->has_mk_entry(entry) ? control->get_mk_caption(entry) : vl_widestring();
}

// The icon of the entry; one without a name is given the name once.
pdf_object_stream* Icon(pdf_formcontrol* control, const char* entry, const char* name) {
  if (!control->has_mk_entry(entry)) return nullptr;
  pdf_object_stream* icon = control->get_mk_icon(entry);
  // This writes into the icon's own dictionary. A name already there is kept, so rebuilding the
  // appearance does not rename the icon.
  if (icon && icon->dict && pdf_object_dictionary::get_string(icon->dict, "Name").is_empty())
    (void)pdf_object_dictionary::set_at_string(icon->dict, "Name", vl_bytestring(name));
  return icon;
}

}  // namespace

// Check boxes and radio buttons: "N" and "D", each under the on state and
// "Off"; "AS" is never left empty.
namespace {

// What check boxes and radio buttons draw with. No colour in "DA": the
// mark takes the current fill colour.
struct StateLook {
  // Reads everything the drawing needs from the widget and control up front. The control is
  // dereferenced without a test, so the builders check it for null before making a StateLook.
  StateLook(CRF_Widget* widget, pdf_formcontrol* control, int fallbackMark)
      : window(widget->GetRotatedRect()),
        client(widget->GetInnerRect()),
        background(widget->GetBackgroundColor()),
        border(widget->GetBorderColor()),
        width(static_cast<float>(widget->GetBorderArrayWidth())),
        style(widget->GetBorderStyle()),
        mark(pdf_da_get_color(control->get_default_appearance())),
        markStyle(MarkStyle(Caption(control, "CA"), fallbackMark)) {}
  // Fills and square borders cover window; the mark is placed within client, the inner rectangle.
  vl_float_rect window, client;
  CPDW_Color background, border;
  float width;
  int style;
  CPDW_Color mark;
  int markStyle;
};

// Page content for the four states. Each on stream is its off stream plus the mark, so the off
// streams have to be filled first.
struct StateStreams {
  vl_bytestring normalOn, normalOff, downOn, downOff;
};

// The off states of a square box: its fill and its border, raised and pressed.
void SquareOffStates(const StateLook& look, StateStreams& s) {
  s.normalOff = Join({CPDW_CoreUtils::GetRectFillStream(look.window, look.background),
                      RF_BorderStream(look.window, look.border,
                                      RF_GetBorderLook(look.style, look.width, look.background, false))});
  // The border look gets the original background, not the darkened one, because RF_GetBorderLook
  // does its own shading. With a beveled gray 0.8 box the pressed fill is 0.55 and the top left
  // edge 0.4.
  s.downOff = Join({CPDW_CoreUtils::GetRectFillStream(look.window, RF_PressedBackground(look.background)),
                    RF_BorderStream(look.window, look.border,
                                    RF_GetBorderLook(look.style, look.width, look.background, true))});
}

vl_bytestring OnStateName(pdf_formcontrol* control, bool radio) {
  pdf_formfield* field = control->get_field();
  // With an "Opt" array a radio button's on state is named by the control's index in the field, so
  // index 2 gives "2". Check boxes skip this and use their own state name.
  if (radio && field && pdf_as_array(pdf_formfield::get_inheritable_attr(field->get_field_dict(), "Opt", 0))) {
    vl_bytestring name;
    (void)name.format("%d", field->get_control_index(control));
    return name;
  }
  vl_bytestring name = control->get_on_state_name();
  // An on state needs a name to be stored under, so "Yes" stands in when the control has none.
  return name.is_empty() ? vl_bytestring("Yes") : name;
}

}  // namespace

static void WriteStates(CRF_Widget* widget, pdf_formcontrol* control, bool radio, const StateStreams& s) {
  const vl_float_rect bbox = widget->GetRotatedRect();
  const vl_matrix matrix = widget->GetRotationMatrix();
  // The same name keys the on state under both "N" and "D", so that one "AS" value selects the
  // matching picture in either.
  const vl_bytestring on = OnStateName(control, radio);
  const vl_bytestring off("Off");
  (void)widget->WriteAppearanceStream(vl_bytestring("N"), bbox, matrix, s.normalOn, on, true);
  (void)widget->WriteAppearanceStream(vl_bytestring("N"), bbox, matrix, s.normalOff, off, true);
  (void)widget->WriteAppearanceStream(vl_bytestring("D"), bbox, matrix, s.downOn, on, true);
  (void)widget->WriteAppearanceStream(vl_bytestring("D"), bbox, matrix, s.downOff, off, true);
  pdf_object_dictionary* dict = widget->GetAnnotDict();
  // An "AS" that is already set is kept, so redrawing a checked box does not uncheck it.
  if (dict && pdf_object_dictionary::get_string(dict, "AS").is_empty())
    (void)pdf_object_dictionary::set_at_name(dict, "AS", off);
}

void CRF_Widget::BuildCheckBoxAppearance() {
  pdf_formcontrol* control = GetFormControl();
  if (!control) return;
  const StateLook look(this, control, CPDW_CoreUtils::mark_check);
  StateStreams s;
  // Has to run before the on streams are joined below, since they start with a copy of the off
  // streams.
  SquareOffStates(look, s);
  const vl_bytestring markStream = CPDW_CoreUtils::GetCheckBoxMarkStream(look.client, look.markStyle, look.mark);
  s.normalOn = Join({s.normalOff, markStream});
  s.downOn = Join({s.downOff, markStream});
  WriteStates(this, control, false, s);
}

void CRF_Widget::BuildRadioButtonAppearance() {
  pdf_formcontrol* control = GetFormControl();
  if (!control) return;
  const StateLook look(this, control, CPDW_CoreUtils::mark_circle);
  const vl_float_rect& window = look.window;
  const CPDW_Color& background = look.background;
  const CPDW_Color& border = look.border;
  const float width = look.width;
  const int style = look.style;
  const CPDW_Color pressed = RF_PressedBackground(background);

  StateStreams s;
  // Only the circle mark, which is also the fallback without a caption, gives a round button. Any
  // other mark, such as the square of "n", is drawn in the same square box as a check box.
  if (look.markStyle == CPDW_CoreUtils::mark_circle) {
    // The square of the smaller side, centred, one unit inside.
    const float side = std::min(window.right - window.left, window.top - window.bottom);
    // In a window 30 wide and 20 high, side is 20 and the centre (15, 10), so the circle's square
    // runs from 6 to 24 across and from 1 to 19 up.
    const float cx = (window.left + window.right) * 0.5f, cy = (window.bottom + window.top) * 0.5f;
    const vl_float_rect square(cx - side * 0.5f + 1.0f, cx + side * 0.5f - 1.0f, cy - side * 0.5f + 1.0f,
                               cy + side * 0.5f - 1.0f);
    RF_BorderLook normal = RF_GetBorderLook(style, width, background, false);
    RF_BorderLook down = RF_GetBorderLook(style, width, background, true);
    CPDW_Color downBackground = pressed;
    // Round beveled buttons replace the edge colours but keep the doubled width from
    // RF_GetBorderLook. Their dark edge is the background less a quarter, not its half: 0.55
    // instead of 0.4 for gray 0.8.
    if (style == pdf_border_beveled) {
      normal.leftTop = CPDW_Color(CPDW_Color::kind_gray, 1.0f);
      normal.rightBottom = pressed;
      down.leftTop = pressed;
      down.rightBottom = CPDW_Color(CPDW_Color::kind_gray, 1.0f);
      // The pressed fill stays the normal background here; the press shows only by the swapped
      // edges.
      downBackground = background;
    } else if (style == pdf_border_inset) {
      // These greys equal the ones RF_GetBorderLook sets for inset, but they are set separately: a
      // change made there alone does not reach round buttons.
      normal.leftTop = CPDW_Color(CPDW_Color::kind_gray, 0.5f);
      normal.rightBottom = CPDW_Color(CPDW_Color::kind_gray, 0.75f);
      down.leftTop = CPDW_Color(CPDW_Color::kind_gray, 0.0f);
      down.rightBottom = CPDW_Color(CPDW_Color::kind_gray, 1.0f);
    }
    // The parameter look hides the StateLook of the same name; inside the lambda it is the border
    // look.
    auto circle = [&](const CPDW_Color& fill, const RF_BorderLook& look) {
      return Join({CPDW_CoreUtils::GetCircleFillStream(square, fill),
                   CPDW_CoreUtils::GetCircleBorderStream(square, look.width, border, look.leftTop, look.rightBottom,
                                                         look.style, look.dash)});
    };
    s.normalOff = circle(background, normal);
    s.downOff = circle(downBackground, down);
  } else {
    SquareOffStates(look, s);
  }
  // The mark is sized by the inner rectangle, not by the circle's square, and is the same raised
  // or pressed.
  const vl_bytestring markStream = CPDW_CoreUtils::GetRadioButtonMarkStream(look.client, look.markStyle, look.mark);
  s.normalOn = Join({s.normalOff, markStream});
  s.downOn = Join({s.downOff, markStream});
  WriteStates(this, control, true, s);
}

void CRF_Widget::BuildPushButtonAppearance() {
  pdf_formcontrol* control = GetFormControl();
  if (!control) return;
  const vl_float_rect window = GetRotatedRect();
  const vl_float_rect client = GetInnerRect();
  int layout = control->get_text_position();
  // Positions 1 to 6 pass through; 0 and anything out of range fall back to layout_caption.
  if (layout < 1 || layout > 6) layout = CPDW_Utils::layout_caption;
  const CPDW_Color background = GetBackgroundColor();
  const CPDW_Color border = GetBorderColor();
  const float width = static_cast<float>(GetBorderArrayWidth());
  const int style = GetBorderStyle();
  const vl_bytestring da = control->get_default_appearance();
  const CPDW_Color text = GetTextColor();
  // 12 stands when "DA" names no font; otherwise get_font is handed the variable to fill.
  float fontSize = 12.0f;
  if (pdf_default_appearance appearance(da); appearance.has_font()) (void)appearance.get_font(fontSize);

  const vl_widestring caption = Caption(control, "CA");
  vl_widestring rollCaption = Caption(control, "RC");
  vl_widestring downCaption = Caption(control, "AC");
  pdf_object_stream* icon = Icon(control, "I", "ImgA");
  pdf_object_stream* rollIcon = Icon(control, "RI", "ImgB");
  pdf_object_stream* downIcon = Icon(control, "IX", "ImgC");
  const pdf_iconfit fit = control->get_icon_fit();
  const pdf_object* fb = pdf_object_dictionary::get_element_value(fit.get_dict(), "FB");
  // "FB" counts only as a boolean. When true, label and icon are laid out over the whole window,
  // border included, instead of the inner rectangle.
  const bool fullBounds = fb && fb->type == pdf_type_boolean && pdf_object::get_integer(fb) != 0;
  const vl_float_rect face = fullBounds ? window : client;

  // One font map serves all three appearances. It starts on "N", and SetAPType must switch it
  // before "R" and "D" are built, because build passes it to the stream generator by reference.
  CRF_FontMap fonts(interForm ? interForm->GetPDFInterForm() : nullptr, GetAnnotDict(), "N");
  fonts.Initialize();
  // Draws and stores one appearance. It has no state name, unlike those of check boxes, so the
  // stream sits directly under its key.
  auto build = [&](const char* key, const CPDW_Color& fill, bool pressed, const vl_widestring& label,
                   pdf_object_stream* image) {
    const vl_bytestring content =
        Join({CPDW_CoreUtils::GetRectFillStream(window, fill),
              RF_BorderStream(window, border, RF_GetBorderLook(style, width, background, pressed)),
              CPDW_Utils::GetPushButtonStream(face, &fonts, image, fit.get_dict(), label, text, fontSize, layout)});
    (void)WriteAppearanceStream(vl_bytestring(key), window, GetRotationMatrix(), content, vl_bytestring(), true);
    // The icon is attached once the stream for this key has been written.
    if (image) AddImageToAppearance(key, image);
  };
  build("N", background, false, caption, icon);

  const int mode = control->get_highlighting_mode();
  // Other highlighting modes keep only "N". Removing "D" and "R" clears what an earlier build in
  // push or toggle mode left behind.
  if (mode != pdf_formcontrol::highlight_push && mode != pdf_formcontrol::highlight_toggle) {
    RemoveAppearance("D");
    RemoveAppearance("R");
    return;
  }
  // The normal face is borrowed only when both caption and icon are missing. A rollover icon
  // without a caption is shown alone, not with the normal caption.
  if (rollCaption.is_empty() && !rollIcon) {
    rollCaption = caption;
    rollIcon = icon;
  }
  fonts.SetAPType("R");
  build("R", background, false, rollCaption, rollIcon);
  // The pressed face falls back to the normal one as well, not to the rollover one.
  if (downCaption.is_empty() && !downIcon) {
    downCaption = caption;
    downIcon = icon;
  }
  fonts.SetAPType("D");
  // Only "D" gets the darkened fill and pressed border; the rollover above differs from "N" just
  // by its caption and icon.
  build("D", RF_PressedBackground(background), true, downCaption, downIcon);
}

void CRF_Widget::BuildSignatureAppearance() {
  const vl_float_rect window = GetRotatedRect();
  const CPDW_Color background = GetBackgroundColor();
  // The pressed flag is set although this is the normal appearance, so a beveled signature field
  // has its dark edge at the top left and looks sunken. The fill stays the plain background.
  const RF_BorderLook look =
      RF_GetBorderLook(GetBorderStyle(), static_cast<float>(GetBorderArrayWidth()), background, true);
  const vl_bytestring content =
      Join({CPDW_CoreUtils::GetRectFillStream(window, background), RF_BorderStream(window, GetBorderColor(), look)});
  (void)WriteAppearanceStream(vl_bytestring("N"), window, GetRotationMatrix(), content, vl_bytestring(), true);
}
