// Border looks, pressed colours and the normal-appearance form XObject shared
// by the widget appearance builders.
#include "reader/framework/form/appearance/rf_widget_appearance.h"

#include <algorithm>

#include "engine/base/vl_lock.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_utils.h"

// Supplies the border and background colours the widget builders draw with, and makes the form
// XObject that image and rich-text appearances are written into. RF_GetBorderLook turns a style
// and a pressed flag into a width and edge colours, shading with RF_HalvedBackground, and
// RF_BorderStream hands that look to the content generator. RF_NewNormalForm is independent of the
// colours: it replaces the widget's "AP" "N" and returns a form without content, which the caller
// fills.
CPDW_Color RF_PressedBackground(const CPDW_Color& background) {
  if (background.is_transparent()) return CPDW_Color(CPDW_Color::kind_rgb, 0.75f, 0.75f, 0.75f);
  // A component of 0.9 becomes 0.65, and 0.2 becomes 0 instead of -0.05, which would be outside
  // the colour range.
  auto less = [](float v) { return std::max(0.0f, v - 0.25f); };
  return CPDW_Color(background.kind, less(background.c1), less(background.c2), less(background.c3),
                    less(background.c4));
}

CPDW_Color RF_HalvedBackground(const CPDW_Color& background) {
  if (background.is_transparent()) return CPDW_Color(CPDW_Color::kind_rgb, 0.5f, 0.5f, 0.5f);
  return CPDW_CoreUtils::DivideColor(background, 2.0f);
}

RF_BorderLook RF_GetBorderLook(int style, float width, const CPDW_Color& background, bool pressed) {
  RF_BorderLook look;
  look.style = style;
  look.width = width;
  const CPDW_Color white(CPDW_Color::kind_gray, 1.0f);
  switch (style) {
    case pdf_border_dashed: look.dash.gap = 3; break;
    case pdf_border_beveled:
      // Beveled and inset borders double the width here, so callers pass the plain border width: 1
      // comes back as 2.
      look.width = width * 2;
      // Pressing swaps the two edges: the white one moves from the top left to the bottom right.
      look.leftTop = pressed ? RF_HalvedBackground(background) : white;
      look.rightBottom = pressed ? white : RF_HalvedBackground(background);
      break;
    case pdf_border_inset:
      look.width = width * 2;
      look.leftTop = CPDW_Color(CPDW_Color::kind_gray, pressed ? 0.0f : 0.5f);
      look.rightBottom = CPDW_Color(CPDW_Color::kind_gray, pressed ? 1.0f : 0.75f);
      break;
    default: break;
  }
  return look;
}

vl_bytestring RF_BorderStream(const vl_float_rect& rect, const CPDW_Color& border, const RF_BorderLook& look) {
  return CPDW_CoreUtils::GetBorderStream(rect, look.width, border, look.leftTop, look.rightBottom, look.style,
                                         look.dash);
}

pdf_object_stream* RF_NewNormalForm(pdf_document* document, pdf_object_dictionary* widget, float width,
                                    float height, int rotation) {
  if (!document || !widget) return nullptr;
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  if (ap) {
    // The old "N" goes before the new form exists, so a failure further down leaves the widget
    // without a normal appearance.
    if (pdf_object_dictionary::key_exist(ap, "N")) (void)pdf_object_dictionary::remove_at(ap, "N");
  } else {
    ap = pdf_new_dictionary();
    if (!ap || !pdf_object_dictionary::set_at(widget, "AP", ap)) return nullptr;
  }
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_stream* form = dict ? pdf_new_stream(nullptr, 0, dict) : nullptr;
  if (!form) {
    if (dict) pdf_object::destroy(dict);
    return nullptr;
  }
  dict->parent = form;
  const vl_float_rect bbox(0, width, 0, height);
  if (!pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("XObject")) ||
      !pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Form")) ||
      !pdf_object_dictionary::set_at_rect(dict, "BBox", bbox) ||
      !pdf_object_dictionary::set_at_matrix(dict, "Matrix", RF_MakeRotationMatrix(rotation % 360, bbox))) {
    pdf_object::destroy(form);
    return nullptr;
  }
  uint32_t objnum = 0;
  {
    // The dictionary is complete before the form is added, so the lock covers just the insertion.
    vl_lock_guard guard(document->get_lock());
    objnum = document->add_indirect_object(form);
  }
  if (!objnum) {
    pdf_object::destroy(form);
    return nullptr;
  }
  // The document holds the form by now, so this failure returns null without destroying it.
  if (!pdf_object_dictionary::set_at_reference(ap, "N", document, objnum)) return nullptr;
  return form;
}
