// Text-markup annotations ("Underline", "Highlight", "Squiggly", "StrikeOut"
// and "Caret") and the normal appearance this module writes for them: a
// form XObject drawn from "QuadPoints" (carets from "Rect"), with the named
// graphics state "TEGS" carrying the opacity and, for highlights, the
// Multiply blend mode.
#pragma once

#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "reader/framework/annot/rf_markup_annot.h"

class CRF_PageAnnotList;
class pdf_document;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;

// What one regeneration writes besides the content: the form's box, its
// matrix (none: the box's own translation), the procedure-set names, the
// graphics-state name and the opacity.
struct CCA_AppearanceParams {
  vl_float_rect bbox;
  bool hasMatrix = false;
  vl_matrix matrix;
  const char* procSet = "PDF";
  const char* stateName = "TEGS";
  float opacity = 1;
};

// The "N", "R" and "D" appearances of one annotation dictionary. Streams are
// written through the annotation's own appearance-stream writer, so an
// existing normal stream keeps its object and its other entries.
class CRF_AnnotAppearance {
 public:
  explicit CRF_AnnotAppearance(CRF_Annot* annot);

  // "BBox" or "Matrix" into every appearance stream held ("N", "R", "D",
  // each a stream or a dictionary of state streams).
  void SetBBox(const vl_float_rect& box);
  void SetMatrix(const vl_matrix& matrix);
  // "N" itself when a stream; the state's stream when "N" is a dictionary.
  pdf_object_stream* GetNormalStream(const vl_bytestring& state) const;
  // "N" (or its state entry) refers to the stream object; nothing when the
  // number names no stream.
  void SetNormalStream(uint32_t objnum, const vl_bytestring& state);
  // The form stream with the content; false when nothing could be written.
  bool WriteFormStream(const std::string& content, const CCA_AppearanceParams& params,
                       const vl_bytestring& state);

 private:
  void Reload();
  template <typename Apply>
  void ForEachStream(Apply apply);

  CRF_Annot* annot = nullptr;
  pdf_object* normal = nullptr;
  pdf_object* rollover = nullptr;
  pdf_object* down = nullptr;
};

class CCA_Annot : public CRF_MarkupAnnot {
 public:
  using CRF_MarkupAnnot::CRF_MarkupAnnot;
  ~CCA_Annot() override = default;

  // Rebuilds the normal appearance from the dictionary.
  void ResetAppearance() override;
  // "Group" /Transparency and "BM" of "TEGS" in the normal stream.
  void SetBlendMode(const char* mode);
  // The content of the subtype's drawing, locale-independent numbers.
  std::string BuildContent();

  // Lives only in memory: a caret loaded from a file has the identity.
  vl_matrix caretMatrix{1, 0, 0, 1, 0, 0};
};

// The "C" array as 0x00BBGGRR; black for any length but 1, 3 or 4.
uint32_t CCA_GetColor(CRF_MarkupAnnot* annot);

// The drawing of one subtype over the quadrilaterals (eight numbers each,
// the order of "QuadPoints"), appended to out. Exposed for the benchmark
// and the content tests; BuildContent calls it.
void CCA_AppendQuadDrawing(std::string& out, const vl_bytestring& subtype, const float* quads, int count);

// Fixed decimals with a point, whatever the locale.
void CCA_AppendFixed(std::string& out, double value, int decimals);
