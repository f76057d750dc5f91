// Colours and the Qt-free content writers of the widget layer: colour
// operators, rectangle and circle fills, borders by style, check-box and
// radio-button marks and the combo box's drop button, shared by the widget
// appearance generator of the form model and the edit engine of the widget
// windows. engine/base only, so both layers link it without a cycle.
//
// Numbers are written "%f" (exactly zero as "0") with a point whatever the
// process locale. A writer whose numbers are not finite or lie beyond
// CPDW_CoreUtils::max_coordinate gives "" rather than a malformed stream.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"

struct CPDW_Color {
  enum : int32_t { kind_transparent = 0, kind_gray = 1, kind_rgb = 2, kind_cmyk = 3 };

  int32_t kind = kind_transparent;
  float c1 = 0;
  float c2 = 0;
  float c3 = 0;
  float c4 = 0;

  constexpr CPDW_Color() = default;
  constexpr CPDW_Color(int32_t k, float a, float b = 0, float c = 0, float d = 0)
      : kind(k), c1(a), c2(b), c3(c), c4(d) {}

  bool is_transparent() const { return kind != kind_gray && kind != kind_rgb && kind != kind_cmyk; }
  // The colour in another kind (0..3), in single precision with the weights
  // 0.3, 0.59 and 0.11. A source with a component outside 0..1 (or NaN)
  // converts to the target's zero colour; the same kind copies unchanged.
  CPDW_Color ConvertTo(int32_t target) const;
  friend bool operator==(const CPDW_Color&, const CPDW_Color&) = default;
};

// Dash pattern of dashed borders: dash length, gap length, phase.
struct CPDW_Dash {
  int32_t dash = 3;
  int32_t gap = 0;
  int32_t phase = 0;
};

// Border styles; any other value draws as solid.
inline constexpr int32_t pdf_border_solid = 0;
inline constexpr int32_t pdf_border_dashed = 1;
inline constexpr int32_t pdf_border_beveled = 2;
inline constexpr int32_t pdf_border_inset = 3;
inline constexpr int32_t pdf_border_underline = 4;

struct CPDW_CoreUtils {
  // Check-box and radio-button mark styles; any other value draws the check.
  enum : int32_t { mark_check = 0, mark_circle = 1, mark_cross = 2, mark_diamond = 3, mark_square = 4, mark_star = 5 };

  // Larger magnitudes are not written (no page is that large; a hostile
  // rectangle must not turn into a malformed or huge stream).
  static constexpr float max_coordinate = 1.0e7f;

  // The colour's components followed by " g"/" rg"/" k" when filling or
  // " G"/" RG"/" K" when stroking, and a line feed. Empty for a transparent
  // colour.
  static vl_bytestring GetColorStream(const CPDW_Color& color, bool fill);

  // Each component divided by divisor, kind kept. A transparent colour, a
  // divisor of 0 or one that is not finite gives the colour unchanged.
  static CPDW_Color DivideColor(const CPDW_Color& color, float divisor);

  // "q\n", the fill colour, "x y w h re f\n", "Q\n"; empty when transparent.
  static vl_bytestring GetRectFillStream(const vl_float_rect& rect, const CPDW_Color& color);

  // "q\n", GetBorderOperators and "Q\n"; empty when those are empty.
  static vl_bytestring GetBorderStream(const vl_float_rect& rect, float width, const CPDW_Color& border,
                                       const CPDW_Color& left_top, const CPDW_Color& right_bottom, int32_t style,
                                       const CPDW_Dash& dash);

  // The border operators by style without "q"/"Q" (the engine's generated
  // appearances wrap them themselves). Empty for a width not above 0 or a
  // transparent colour where the style needs one. Beveled and inset expect
  // twice the border width: the frame keeps the border's width and the
  // bevels fill the band of the same width inside it.
  static vl_bytestring GetBorderOperators(const vl_float_rect& rect, float width, const CPDW_Color& border,
                                          const CPDW_Color& left_top, const CPDW_Color& right_bottom,
                                          int32_t style, const CPDW_Dash& dash);

  // "q\n", the fill colour, the circle inscribed in rect (the circle of the
  // smaller side, centred) as four Bezier arcs, "f\nQ\n"; empty when
  // transparent or when the rectangle is empty.
  static vl_bytestring GetCircleFillStream(const vl_float_rect& rect, const CPDW_Color& color);

  // The five border styles around the circle inscribed in rect, inside
  // "q\n" and "Q\n", with the colour bands of the rectangle styles.
  static vl_bytestring GetCircleBorderStream(const vl_float_rect& rect, float width, const CPDW_Color& border,
                                             const CPDW_Color& left_top, const CPDW_Color& right_bottom,
                                             int32_t style, const CPDW_Dash& dash);

  // "q\n", the fill colour (none when transparent: the mark then takes the
  // current fill colour), the mark's path filled, "Q\n". The mark is centred
  // in the square of the rectangle's smaller side: check-box marks at full
  // size for check and cross and two thirds for the others.
  static vl_bytestring GetCheckBoxMarkStream(const vl_float_rect& rect, int32_t style, const CPDW_Color& color);
  // As the check-box marks; radio marks at full size for check and cross,
  // half for circle and two thirds for the others.
  static vl_bytestring GetRadioButtonMarkStream(const vl_float_rect& rect, int32_t style, const CPDW_Color& color);

  // A combo box's drop-down button: the face filled in light gray, a beveled
  // black frame of width 2 through GetBorderStream and, when the button is
  // wider and taller than 6, a filled downward triangle. Empty for an empty
  // rectangle.
  static vl_bytestring GetDropButtonStream(const vl_float_rect& rect);
};

struct CVLE_EditStreams {
  // The bytes as a literal string and " Tj\n"; empty bytes give nothing.
  static vl_bytestring GetShowTextStream(vl_bytestring_view bytes);
  // "/" name " " size " Tf\n"; empty without a name or for a size not
  // above 0. The caller looks the resource name up in its font map.
  static vl_bytestring GetFontSelectStream(vl_bytestring_view resource_name, float size);
};
