// Colours and the small operator writers shared by the widget appearance
// generator of the form model and the edit engine of the widget windows.
// Qt-free and engine/base only, so both layers link it without a cycle.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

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
  friend bool operator==(const CPDW_Color&, const CPDW_Color&) = default;
};

struct CPDW_Utils {
  // The colour's components (written as "%f", zero as "0") followed by
  // " g"/" rg"/" k" when filling or " G"/" RG"/" K" when stroking, and a
  // line feed. Empty for a transparent colour.
  static vl_bytestring GetColorStream(const CPDW_Color& color, bool fill);
};

struct CVLE_Edit {
  // The bytes as a literal string and " Tj\n"; empty bytes give nothing.
  static vl_bytestring GetShowTextStream(vl_bytestring_view bytes);
  // "/" name " " size " Tf\n"; empty without a name or for a size not
  // above 0. The caller looks the resource name up in its font map.
  static vl_bytestring GetFontSelectStream(vl_bytestring_view resource_name, float size);
};
