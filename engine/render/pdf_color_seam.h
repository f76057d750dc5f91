// The colour-state calls that graphic states and the colour operators need:
// the colour values and colour spaces live with the colour-space code, which
// fills this table when it starts (tests install a double). Empty entries
// mean "no colour support": colour records stay null and colour operators
// change nothing.
#pragma once

#include <cstdint>

class pdf_document;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_colorspace;
struct pdf_colorstate_data;
struct pdf_pattern;

struct pdf_color_ops {
  // A fresh all-zero colour state (no spaces, references 0), or null.
  pdf_colorstate_data* (*create)() = nullptr;
  // A deep copy (spaces shared, component buffers copied), or null.
  pdf_colorstate_data* (*copy)(const pdf_colorstate_data* source) = nullptr;
  void (*destroy)(pdf_colorstate_data* data) = nullptr;
  // Sets the fill (fill true) or stroke colour: space or null, components.
  void (*set_color)(pdf_colorstate_data* data, bool fill, pdf_colorspace* space, const float* components,
                    int32_t count) = nullptr;
  // Makes the fill or stroke colour a pattern colour (pdf_color::set_pattern).
  void (*set_pattern)(pdf_colorstate_data* data, bool fill, pdf_pattern* pattern, const float* components,
                      int32_t count) = nullptr;
  // Stores the colour reference of the fill or stroke colour.
  void (*set_colorref)(pdf_colorstate_data* data, bool fill, int32_t colorref) = nullptr;
  // RGB of the fill or stroke colour as 0-255 integers; false when unknown.
  bool (*get_rgb)(const pdf_colorstate_data* data, bool fill, int32_t& r, int32_t& g, int32_t& b) = nullptr;
  // Shared stock spaces: family 1 DeviceGray, 2 DeviceRGB, 3 DeviceCMYK, 11 Pattern.
  pdf_colorspace* (*get_stock)(int32_t family) = nullptr;
  // The document's cached colour space of a name or array object, or null.
  pdf_colorspace* (*get_colorspace)(pdf_document* document, pdf_object* object,
                                    pdf_object_dictionary* resources) = nullptr;
};

pdf_color_ops& pdf_get_color_ops();
