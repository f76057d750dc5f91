// Common properties of markup annotations (colour, border width and style
// by the markup modules' codes) and the line-ending name table that they
// and the appearance generators share. The other shared accessors (opacity,
// subject, dates, line endings, border effect, reply groups) live on the
// base annotation.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "reader/framework/annot/rf_annot.h"

// Line endings by code: 0 None, 1 Square, 2 Circle, 3 Diamond, 4 OpenArrow,
// 5 ClosedArrow, 6 Butt, 7 ROpenArrow, 8 RClosedArrow, 9 Slash.
int LineEndingFromName(const vl_bytestring& name);
vl_bytestring LineEndingToName(int code);

class CRF_MarkupAnnot : public CRF_Annot {
 public:
  using CRF_Annot::CRF_Annot;

  // "C" as 0x00BBGGRR; false unless a 1-, 3- or 4-component array.
  bool GetColor(uint32_t& color);
  // Border style codes: 0 unknown, 1 solid, 2 dashed, 3 beveled, 4 inset,
  // 5 underline.
  bool GetBorderStyle(int& style);
  // 0..12 from "BS" "W" or the third "Border" entry.
  bool GetBorderWidth(int& width);
  // Clamped to 0..12 into "BS" "W" and a long enough "Border".
  void SetBorderWidth(int width);
  // "RD" as margins: left, bottom, right, top in the file's order; all zero
  // when absent or not an array of four numbers.
  vl_float_rect GetRectDifferences();
};
