// The border, quadrilaterals and callout line of a review-signature widget
// and the rectangle that holds all of it.
#include <algorithm>

#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_markup_paths.h"

namespace {

void Widen(vl_float_rect& r, const vl_float_rect& other) {
  r.left = std::min(r.left, other.left);
  r.right = std::max(r.right, other.right);
  r.bottom = std::min(r.bottom, other.bottom);
  r.top = std::max(r.top, other.top);
}

vl_float_rect Around(const vl_float_point& p, float w) { return vl_float_rect(p.x - w, p.x + w, p.y - w, p.y + w); }

}  // namespace

vl_float_rect GetArrowHeadRect(const vl_float_point& point, const vl_float_point& direction, float size) {
  vl_bytestring path;
  vl_float_rect box;
  GetArrowHeadPath(RF_PathPoint{point.x, point.y}, RF_PathPoint{direction.x, direction.y}, size, path, box);
  box.normalize();
  if (box.right - box.left <= 0 && box.top - box.bottom <= 0) return vl_float_rect(point.x, point.x, point.y, point.y);
  return box;
}

void CRF_Annot::SetBorderWidthOne() {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  pdf_object_dictionary* bs = pdf_object_dictionary::get_dict(dict, "BS");
  if (!bs) {
    bs = pdf_new_dictionary();
    if (!bs || !pdf_object_dictionary::set_at(dict, "BS", bs)) return;
  }
  (void)pdf_object_dictionary::set_at_integer(bs, "W", 1);
  pdf_object_array* border = pdf_as_array(pdf_object_dictionary::get_element_value(dict, "Border"));
  if (!border || pdf_object_array::get_count(border) < 3) return;
  // The array again with its third element 1 (elements are replaced whole).
  pdf_object_array* copy = pdf_new_array();
  if (!copy) return;
  for (int32_t i = 0; i < pdf_object_array::get_count(border); ++i) {
    if (i == 2) (void)pdf_object_array::add_integer(copy, 1);
    else (void)pdf_object_array::add_object(copy, pdf_object::clone(pdf_object_array::get_element(border, i), false));
  }
  (void)pdf_object_dictionary::set_at(dict, "Border", copy);
}

vl_float_rect CRF_Annot::GetQuadRect() {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!pdf_as_array(pdf_object_dictionary::get_element_value(dict, "QuadRect"))) return vl_float_rect();
  vl_float_rect r = pdf_object_dictionary::get_rect(dict, "QuadRect");
  r.normalize();
  return r;
}

pdf_object_array* CRF_Annot::GetQuadPoints() {
  return pdf_as_array(pdf_object_dictionary::get_element_value(GetAnnotDict(), "QuadPoints"));
}

void CRF_Annot::SetCalloutLine(const vl_float_point& start, const vl_float_point& knee, const vl_float_point& end) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  pdf_object_array* line = pdf_new_array();
  if (!line) return;
  for (float v : {start.x, start.y, knee.x, knee.y, end.x, end.y}) (void)pdf_object_array::add_number(line, v);
  (void)pdf_object_dictionary::set_at(dict, "CL", line);
}

vl_float_rect CRF_Annot::GetCalloutRect(const vl_float_rect& box) {
  const float w = static_cast<float>(GetBorderArrayWidth());
  vl_float_rect rect(box.left - w, box.right + w, box.bottom - w, box.top + w);
  vl_float_point start, knee;
  if (GetCalloutStart(start)) {
    if (!GetCalloutKnee(knee)) GetCalloutEnd(knee);
    vl_float_rect head = GetArrowHeadRect(start, vl_float_point{start.x - knee.x, start.y - knee.y}, 6 * w);
    head.left -= w, head.right += w, head.bottom -= w, head.top += w;
    Widen(rect, head);
    Widen(rect, Around(start, w));
    Widen(rect, Around(knee, w));
  }
  const vl_float_rect quads = GetQuadRect();
  if (quads.right > quads.left && quads.top > quads.bottom) Widen(rect, quads);
  return rect;
}
