// Default-appearance ("DA") strings of fields and annotations: a font
// operation followed by colour and text-matrix operations. Reads and
// rewrites font name and size, fill and stroke colour and the text matrix.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

// A colour as a plain value: type 0 none, 1 gray, 2 RGB, 3 CMYK, and the
// operands of the matching operator; unused components hold 0.
struct pdf_color_value {
  int32_t type = 0;
  float values[4] = {0, 0, 0, 0};

  pdf_color_value() = default;
  pdf_color_value(int32_t color_type, float first, float second, float third, float fourth)
      : type(color_type), values{first, second, third, fourth} {}
};

class pdf_default_appearance {
 public:
  pdf_default_appearance() = default;
  explicit pdf_default_appearance(const vl_bytestring& text) : da_(text) {}

  const vl_bytestring& get_text() const { return da_; }
  void set_text(const vl_bytestring& text) { da_ = text; }

  bool has_font() const;
  // The font resource name (decoded, without "/"); size 0 without a font.
  vl_bytestring get_font(float& size) const;
  // "<name> <size> Tf" as written.
  vl_bytestring get_font_string() const;
  // Rewrites the text: the new font first, then the old stroking colour,
  // fill colour and text matrix. An empty name changes nothing.
  void set_font(float size, const vl_bytestring& name);

  bool has_color(bool stroking) const;
  // The fill colour.
  pdf_color_value get_color_values() const;
  // The fill colour as ARGB (alpha 0xFF) and its type; 0 and 0 without one.
  void get_color(uint32_t& argb, int32_t& type) const;
  // The first colour operation (gray, then RGB, then CMYK) as text.
  vl_bytestring get_color_string(bool stroking) const;
  // Rewrites the text with an RGB fill colour (alpha ignored).
  void set_color(uint32_t argb);

  bool has_text_matrix() const;
  // The six operands, each followed by a space, then "Tm".
  vl_bytestring get_text_matrix_string() const;

 private:
  // The operation's operand words and operator joined by spaces; empty when
  // not found.
  vl_bytestring operation_string(vl_bytestring_view tag, int32_t count) const;
  // The colour operator found first: index 0 gray, 1 RGB, 2 CMYK, -1 none.
  int32_t find_color(bool stroking) const;

  vl_bytestring da_;
};
