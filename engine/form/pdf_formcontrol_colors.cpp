/*
 * Builds a widget colour from an "MK" array: get_mk_color settles the type, then components are
 * read unscaled, with 0 for those the array lacks.
 */
#include "engine/form/pdf_formcontrol.h"
#include "engine/widgets/pdw_color.h"

CPDW_Color pdf_formcontrol::get_mk_color_components(const char* entry) const {
  int32_t type = color_none;
  (void)get_mk_color(entry, type);
  if (type != color_gray && type != color_rgb && type != color_cmyk) return CPDW_Color();
  return CPDW_Color(type, get_mk_color_component(0, entry), get_mk_color_component(1, entry),
                    get_mk_color_component(2, entry), get_mk_color_component(3, entry));
}
