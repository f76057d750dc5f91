// Line and arrow annotations (subtype "Line"): creation on a page, geometry
// changes and the appearance stream with the line endings of "LE". All in
// page coordinates; the stream maps itself onto "Rect" through "Matrix".
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "reader/framework/annot/rf_markup_annot.h"

class CRF_PageAnnotList;
class pdf_indirect_objects;
struct pdf_object_dictionary;
struct pdf_object_stream;

// What the tools draw with: 0x00BBGGRR colour, opacity 0..1, width in page units.
struct CPA_LineSettings {
  uint32_t color = 0;
  float opacity = 1;
  float lineWidth = 1;
};

// The base of the path-annotation objects: three operations beyond those of
// the reader's annotation.
class CPA_Annot : public CRF_MarkupAnnot {
 public:
  using CRF_MarkupAnnot::CRF_MarkupAnnot;
  virtual void MoveBy(float dx, float dy) = 0;                                               // 8
  virtual void ScaleFromHandle(float sx, float sy, int handle) = 0;                          // 9
  virtual void WriteAppearance(pdf_object_dictionary* dict, pdf_object_stream* stream) = 0;  // 10
};

class CPA_LineAnnot : public CPA_Annot {
 public:
  using CPA_Annot::CPA_Annot;

  // Writes a new line (an arrow with its head at the release point) into the
  // page; null when the page list or memory fails.
  static CRF_Annot* Create(CRF_PageAnnotList* list, const vl_float_point& release,
                           const vl_float_point& press, bool arrow, const CPA_LineSettings& settings);

  void ResetAppearance() override;  // 6
  void MoveBy(float dx, float dy) override;
  void ScaleFromHandle(float sx, float sy, int handle) override;
  void WriteAppearance(pdf_object_dictionary* dict, pdf_object_stream* stream) override;
  // "L" and "Rect" (grown by half the line width) from the two points.
  void SetLine(const vl_float_point& start, const vl_float_point& end);
};

// The width of "BS" "W"; 1 when "BS" is missing, not a dictionary or has no "W".
float CPA_GetLineWidth(pdf_object_dictionary* dict);
// The points of "L"; false unless an array of at least four numbers.
bool CPA_GetLinePoints(pdf_object_dictionary* dict, vl_float_point& start, vl_float_point& end);
// The same points moved by the leader-line offset "LL" (to the left of the
// line direction when 0 or more, to the right when negative).
bool CPA_GetLeaderLinePoints(pdf_object_dictionary* dict, vl_float_point& start, vl_float_point& end);
// The appearance content of the dictionary into the stream, "Rect", "BBox"
// and "Matrix" updated; a new "GS0" state is registered with the holder.
void CPA_WriteLineAppearance(pdf_object_dictionary* dict, pdf_object_stream* stream,
                             pdf_indirect_objects* holder);
