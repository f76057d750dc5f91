// Ink annotations (subtype "Ink"): freehand strokes as page points in
// "InkList", the rectangle around them, and their two appearances: the
// picture the ink tool painted, and the vector drawing with curve fitting
// that replaces it once the strokes are moved or resized.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/vl_geometry.h"
#include "reader/framework/annot/rf_markup_annot.h"

class CRF_PageAnnotList;
class vl_dib;

using CIA_Stroke = std::vector<vl_float_point>;
using CIA_StrokeList = std::vector<CIA_Stroke>;

// The path of one stroke: "m" at its first point, then "l" to the same
// point for a single point (a dot under round caps) or the fitted curves,
// then "S". Numbers "%.3f".
void CIA_AppendStrokePath(std::string& out, const CIA_Stroke& stroke);

// The picture's resolution in dots per inch: bitmap pixels over the page
// rectangle's width and height in points.
void CIA_GetPictureResolution(const vl_dib* bitmap, const vl_float_rect& pageRect, float& dpiX, float& dpiY);

class CIA_Annot : public CRF_MarkupAnnot {
 public:
  using CRF_MarkupAnnot::CRF_MarkupAnnot;

  void GetSubtype(vl_bytestring& subtype) override;
  // The vector appearance from "InkList", "C", "CA" and "BS" "W"; "Rect"
  // becomes the points' box grown by (w1 + 3) / 2.
  void ResetAppearance() override;  // 6

  // False when "InkList" is not an array. Each stroke stops at its first
  // entry that is not a number; strokes without a point are dropped.
  bool GetInkList(CIA_StrokeList& strokes);
  // Writes "InkList" anew and "Rect" as the points' box grown by w1 / 2;
  // nothing for an empty list.
  void SetInkList(const CIA_StrokeList& strokes);
  // Appends one stroke to "InkList" and widens "Rect" by its points.
  void AddStroke(const CIA_Stroke& stroke);
  // The box of all points of "InkList" (zero without any).
  vl_float_rect GetInkBounds();
  // The normal appearance becomes the bitmap over the page rectangle, turned
  // by "Rotate"; "Rect" becomes the page rectangle.
  void SetPictureAppearance(const vl_dib* bitmap, const vl_float_rect& pageRect);
  // Whether the page point lies within half the line width of a stroke.
  bool HitStrokes(float x, float y);
  // Maps every point from "Rect" onto the new rectangle as dragging the grip
  // (1 moves, 2 to 9 the corners and edges) asks. An axis without extent
  // in "Rect" is moved, not scaled.
  void FitToRect(int grip, float left, float right, float bottom, float top);

  // "BS" "W" (else the third "Border" number, else 1), and at least 1.
  int GetWidth();
  float GetMinWidth();

  // A new ink annotation of the tool on the list's page: author, dates,
  // "Subj" "Pencil", "F" 4, colour, width, opacity, the strokes (all at once,
  // or as one stroke when `single`), and the picture appearance. `rotate` is
  // the clockwise turn (0, 90, 180, 270) of the page as the picture was
  // painted, the page's "Rotate" and the view's rotation together; a turned
  // one is written as "Rotate" so the picture stands on the page as drawn.
  // Null when the page takes no annotation.
  static CIA_Annot* CreateOnPage(CRF_PageAnnotList* list, const CIA_StrokeList& strokes, float width,
                                 uint32_t color, float opacity, const vl_float_rect& pageRect,
                                 const vl_dib* bitmap, bool single = false, int rotate = 0);

 private:
  void WriteRect(const vl_float_rect& box, float margin);

  vl_float_rect cachedBox;
  bool hasCachedBox = false;
};
