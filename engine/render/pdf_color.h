// Colour values (a colour space with its components, or a pattern colour
// record) and the colour-state record holding the fill and stroke colours
// with their precomputed colour references.
#pragma once

#include <cstdint>

struct pdf_colorspace;
struct pdf_pattern;

class pdf_color {
 public:
  pdf_color() = default;
  ~pdf_color();
  pdf_color(const pdf_color&) = delete;
  pdf_color& operator=(const pdf_color&) = delete;

  void set_colorspace(pdf_colorspace* space);
  // A pattern colour; more than 16 components are ignored.
  void set_pattern(pdf_pattern* pattern, const float* components, int32_t count);
  // Takes the other's space and a copy of its buffer.
  [[nodiscard]] bool copy(const pdf_color& other);
  // r, g, b as 0-255 integers; false when the colour cannot be converted.
  [[nodiscard]] bool get_rgb(int32_t& r, int32_t& g, int32_t& b) const;
  // Same space and byte-equal buffers.
  bool equals(const pdf_color& other) const;

  // Bytes of a colour buffer in the given space (0 for none).
  static int32_t buffer_size(const pdf_colorspace* space);

  pdf_colorspace* space = nullptr;  // not owned
  void* buffer = nullptr;           // owned: floats, or a pdf_pattern_color_record
};

struct pdf_colorstate_data {
  pdf_colorstate_data() = default;
  // Both spaces, copies of both buffers, both references.
  [[nodiscard]] bool copy_from(const pdf_colorstate_data& source);
  pdf_colorstate_data(const pdf_colorstate_data&) = delete;
  pdf_colorstate_data& operator=(const pdf_colorstate_data&) = delete;

  // Sets a colour the caller owns and recomputes its reference.
  static void set_color(pdf_color& color, int32_t& reference, pdf_colorspace* space, const float* components,
                        int32_t count);

  pdf_color fill;
  int32_t fill_ref = 0;
  pdf_color stroke;
  int32_t stroke_ref = 0;
  int32_t ref_count = 1;
};

// Installs the colour-state operations used by the graphic states and the
// content operators.
void pdf_color_register_ops();
