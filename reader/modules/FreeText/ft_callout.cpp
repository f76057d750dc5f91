// The callout line "CL", the rectangle that holds box, knee and arrow, the
// fitting of rectangles into the page box and the cloud-arc count.
#include <algorithm>
#include <cmath>

#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_markup_paths.h"
#include "reader/modules/FreeText/ft_model.h"

namespace {

// Tolerance in page units: a point on the page edge, or past it by mere rounding, does not count
// as outside.
constexpr float kOutside = 0.0001f;

pdf_object_array* CL(CRF_Annot* annot) {
  return annot ? pdf_object_dictionary::get_array(annot->GetAnnotDict(), "CL") : nullptr;
}

// The index counts numbers, not points: the second point starts at 2, the third at 4.
vl_float_point At(pdf_object_array* cl, int index) {
  return {pdf_object_array::get_number(cl, index), pdf_object_array::get_number(cl, index + 1)};
}

// Replaces the whole line. An existing array is emptied and reused, a missing one is created. The
// count of numbers left behind, 4 or 6, is what later tells a line without a knee from one with a
// knee.
void WriteLine(CRF_Annot* annot, std::initializer_list<vl_float_point> points) {
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return;
  pdf_object_array* cl = pdf_object_dictionary::get_array(dict, "CL");
  if (!cl) {
    cl = pdf_new_array();
    if (!cl || !pdf_object_dictionary::set_at(dict, "CL", cl)) return;
  }
  while (pdf_object_array::get_count(cl) > 0) pdf_object_array::remove_at(cl, pdf_object_array::get_count(cl) - 1);
  for (const vl_float_point& p : points) {
    pdf_object_array::add_number(cl, p.x);
    pdf_object_array::add_number(cl, p.y);
  }
}

vl_float_rect Inflate(vl_float_rect r, float d) { return vl_float_rect(r.left - d, r.right + d, r.bottom - d, r.top + d); }

vl_float_point Map(const vl_matrix& m, vl_float_point p) {
  m.transform_point(p.x, p.y);
  return p;
}

// Grows r to hold the line ending at s (pointing away from k, grown by w)
// and the square of half side w around k.
void GrowForLine(CRF_Annot* annot, vl_float_rect& r, const vl_float_point& s, const vl_float_point& k, float w) {
  int style = 0;
  annot->GetLineEnding(style);
  vl_bytestring path;
  vl_float_rect l;
  FT_GetLineEndingPath(s, {s.x - k.x, s.y - k.y}, style, w, path, l);
  r.left = std::min({r.left, l.left - w, k.x - w});
  r.right = std::max({r.right, l.right + w, k.x + w});
  r.bottom = std::min({r.bottom, l.bottom - w, k.y - w});
  r.top = std::max({r.top, l.top + w, k.y + w});
}

// The cloud's bounding box around a rectangle, grown by half the border.
vl_float_rect CloudBox(CRF_Annot* annot, const vl_float_rect& area, float w) {
  int count = FT_GetCloudArcCount(area, FT_GetCloudIntensity(annot));
  vl_bytestring path;
  vl_float_rect box;
  BuildCloudyBorderPath(area, count, 0, path, box);
  return Inflate(box, w / 2);
}

}  // namespace

vl_float_point FT_GetCalloutStart(CRF_Annot* annot) {
  pdf_object_array* cl = CL(annot);
  return pdf_object_array::get_count(cl) >= 2 ? At(cl, 0) : vl_float_point();
}

// The end is the last pair, so its place depends on the count: numbers 2 and 3 of four, 4 and 5 of
// six. Another count is no valid line and gives the default point.
vl_float_point FT_GetCalloutEnd(CRF_Annot* annot) {
  pdf_object_array* cl = CL(annot);
  const int count = pdf_object_array::get_count(cl);
  return count == 4 ? At(cl, 2) : count == 6 ? At(cl, 4) : vl_float_point();
}

bool FT_HasCalloutKnee(CRF_Annot* annot) { return pdf_object_array::get_count(CL(annot)) == 6; }

vl_float_point FT_GetCalloutKnee(CRF_Annot* annot) {
  pdf_object_array* cl = CL(annot);
  return pdf_object_array::get_count(cl) == 6 ? At(cl, 2) : vl_float_point();
}

// Writes six numbers even when knee and end coincide, so FT_HasCalloutKnee is true afterwards. Use
// FT_SetCalloutLineNoKnee to keep a straight line straight.
void FT_SetCalloutLine(CRF_Annot* annot, const vl_float_point& start, const vl_float_point& knee,
                       const vl_float_point& end) {
  WriteLine(annot, {start, knee, end});
}

void FT_SetCalloutLineNoKnee(CRF_Annot* annot, const vl_float_point& start, const vl_float_point& end) {
  WriteLine(annot, {start, end});
}

// Distance from knee to end. It is 0 without a knee, and FT_ComputeCalloutElbow then puts the knee
// right on the box's edge.
float FT_GetKneeLength(CRF_Annot* annot) {
  if (!FT_HasCalloutKnee(annot)) return 0;
  const vl_float_point k = FT_GetCalloutKnee(annot), e = FT_GetCalloutEnd(annot);
  return std::hypot(k.x - e.x, k.y - e.y);
}

// Attaches the line to the middle of the side facing the start, with the knee x outside it. For a
// box of left 100, right 200, bottom 50, top 90 and x = 20, the start (30, 70) gives knee (80, 70)
// and end (100, 70); the start (150, 200) gives knee (150, 110) and end (150, 90). Left and right
// are tested first, so they win at the corners.
void FT_ComputeCalloutElbow(const vl_float_point& s, const vl_float_rect& box, float x, vl_float_point& knee,
                            vl_float_point& end) {
  const float midX = (box.left + box.right) / 2, midY = (box.bottom + box.top) / 2;
  const auto leftSide = [&] {
    knee = {box.left - x, midY};
    end = {box.left, midY};
  };
  const auto rightSide = [&] {
    knee = {box.right + x, midY};
    end = {box.right, midY};
  };
  if (s.x < box.left - x) {
    leftSide();
  } else if (s.x > box.right + x) {
    rightSide();
  } else if (s.y < box.bottom - x) {
    knee = {midX, box.bottom - x};
    end = {midX, box.bottom};
  } else if (s.y > box.top + x) {
    knee = {midX, box.top + x};
    end = {midX, box.top};
  } else if (s.x < midX) {
    leftSide();
  } else {
    rightSide();
  }
}

// The count grows with half the perimeter: a 100 by 50 rectangle has 150, which gives 37 arcs at
// intensity 1 and 25 at any other. The result stays between 2 and 4096. The sum is made in double
// so that large floats do not overflow it.
int FT_GetCloudArcCount(const vl_float_rect& rect, int intensity) {
  const double s = static_cast<double>(rect.right - rect.left) + static_cast<double>(rect.top - rect.bottom);
  // A hostile "Rect" must neither overflow the count nor make millions of arcs.
  if (!std::isfinite(s)) return 2;
  const double n = intensity == 1 ? s * 0.25 : s / 6;
  if (!(n >= 2)) return 2;
  if (n >= 4096) return 4096;
  return static_cast<int>(n);
}

// Builds the ending at point, sized 6 times the line width; the circle's radius of 3 widths
// matches that. A style outside 1 to 9 gives an empty path and the result false.
bool FT_GetLineEndingPath(const vl_float_point& point, const vl_float_point& direction, int style, float width,
                          vl_bytestring& path, vl_float_rect& bbox) {
  const RF_PathPoint p{point.x, point.y}, d{direction.x, direction.y};
  const float s = 6 * width;
  path = vl_bytestring();
  bbox = vl_float_rect();
  switch (style) {
    case 1: GetSquareEndingPath(p, d, s, path, bbox); break;
    case 2:
      BuildEllipsePath(vl_float_rect(point.x - 3 * width, point.x + 3 * width, point.y - 3 * width, point.y + 3 * width),
                       0, path, bbox);
      break;
    case 3: GetDiamondEndingPath(p, d, s, path, bbox); break;
    case 4: GetArrowHeadPath(p, d, s, path, bbox); break;
    case 5: GetClosedArrowPath(p, d, s, path, bbox); break;
    case 6: GetButtEndingPath(p, d, s, path, bbox); break;
    case 7: GetReverseArrowPath(p, d, s, path, bbox); break;
    case 8: GetReverseClosedArrowPath(p, d, s, path, bbox); break;
    case 9: GetSlashEndingPath(p, d, s, path, bbox); break;
    default: break;
  }
  // Callers merge this box into "Rect". With no ending, the point itself stands in, as an empty
  // default box would pull the rectangle towards unrelated coordinates.
  if (bbox.left >= bbox.right || bbox.bottom >= bbox.top) bbox = vl_float_rect(point.x, point.x, point.y, point.y);
  return !path.is_empty();
}

// Moves the rectangle into the box and keeps its size if it can. With a box from 0 to 612, a
// rectangle from 600 to 700 becomes 512 to 612; with clipOnly it becomes 600 to 612.
vl_float_rect FT_FitRectInBox(const vl_float_rect& rect, bool clipOnly, const vl_float_rect& box) {
  vl_float_rect r = rect;
  r.normalize();
  const float width = r.right - r.left, height = r.top - r.bottom;
  // Being too large in one direction switches both to cutting, so a rectangle that is too wide is
  // also cut, not moved, in height.
  const bool cut = clipOnly || width > box.right - box.left || height > box.top - box.bottom;
  if (r.left < box.left) {
    r.left = box.left;
    if (!cut) r.right = box.left + width;
  } else if (r.right > box.right) {
    r.right = box.right;
    if (!cut) r.left = box.right - width;
  }
  if (r.top > box.top) {
    r.top = box.top;
    if (!cut) r.bottom = box.top - height;
  } else if (r.bottom < box.bottom) {
    r.bottom = box.bottom;
    if (!cut) r.top = box.bottom + height;
  }
  if (cut) {
    // Both edges of a direction: a box wider than the page must not keep
    // its far edge off the page.
    r.left = std::clamp(r.left, box.left, box.right);
    r.right = std::clamp(r.right, box.left, box.right);
    r.bottom = std::clamp(r.bottom, box.bottom, box.top);
    r.top = std::clamp(r.top, box.bottom, box.top);
  }
  return r;
}

// Computes the "Rect" needed around a box and stores nothing. The line is read from "CL": unless
// recomputeElbow is set, a caller that has changed the line must store it first.
vl_float_rect FT_GetOuterRect(CRF_Annot* annot, const vl_float_rect& box, bool recomputeElbow) {
  const int intent = FT_GetIntent(annot);
  if (intent == FT_INTENT_TYPEWRITER) return box;
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  vl_float_rect r = FT_IsCloudy(annot) ? CloudBox(annot, box, w) : Inflate(box, w);
  if (intent != FT_INTENT_CALLOUT) return r;
  const vl_float_point s = FT_GetCalloutStart(annot);
  vl_float_point e = FT_GetCalloutEnd(annot);
  vl_float_point k = FT_HasCalloutKnee(annot) ? FT_GetCalloutKnee(annot) : e;
  if (recomputeElbow) FT_ComputeCalloutElbow(s, box, FT_GetKneeLength(annot), k, e);
  GrowForLine(annot, r, s, k, w);
  return r;
}

// Maps the line, and "RD" where needed, but leaves storing the new "Rect" to the caller.
void FT_TransformCallout(CRF_Annot* annot, const vl_matrix& m, const vl_float_rect& oldRect,
                         const vl_float_rect& newRect) {
  if (FT_GetIntent(annot) != FT_INTENT_CALLOUT) return;
  const bool knee = FT_HasCalloutKnee(annot);
  const vl_float_point s = Map(m, FT_GetCalloutStart(annot));
  // Without a knee this maps a default point, which is never used: the branch at the end writes
  // the line without it.
  const vl_float_point k = Map(m, FT_GetCalloutKnee(annot));
  const vl_float_point e = Map(m, FT_GetCalloutEnd(annot));
  // A translation keeps the margins. Otherwise the box is rebuilt from the old rectangle, mapped,
  // and measured against the new one.
  if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1) {
    const vl_float_rect rd = FT_GetRD(annot);
    vl_float_rect b(oldRect.left + rd.left, oldRect.right - rd.right, oldRect.bottom + rd.bottom, oldRect.top - rd.top);
    m.transform_rect(b);
    FT_SetRD(annot, vl_float_rect(b.left - newRect.left, newRect.right - b.right, b.bottom - newRect.bottom,
                                  newRect.top - b.top));
  }
  if (knee)
    FT_SetCalloutLine(annot, s, k, e);
  else
    FT_SetCalloutLineNoKnee(annot, s, e);
}

// Returns false and changes nothing if line and box are on the page and the start is outside the
// box. Otherwise it places the box anew beside the start, stores "CL", "Rect" and "RD", and
// returns true.
bool FT_KeepCalloutInPage(CRF_Annot* annot, const vl_float_rect& rect, const vl_float_rect& rd) {
  const vl_float_rect box = FT_GetPageBox(annot);
  const float k = FT_GetKneeLength(annot);
  vl_float_rect t(rect.left + rd.left, rect.right - rd.right, rect.bottom + rd.bottom, rect.top - rd.top);
  vl_float_point s = FT_GetCalloutStart(annot);
  const vl_float_point knee = FT_HasCalloutKnee(annot) ? FT_GetCalloutKnee(annot) : FT_GetCalloutEnd(annot);
  const auto outX = [&](float x) { return x <= box.left - kOutside || x >= box.right + kOutside; };
  const auto outY = [&](float y) { return y <= box.bottom - kOutside || y >= box.top + kOutside; };
  const bool startOut = outX(s.x) || outY(s.y);
  const bool kneeOut = outX(knee.x) || outY(knee.y);
  const bool edgeOut = outX(t.left) || outX(t.right) || outY(t.bottom) || outY(t.top);
  const bool startInside = s.x > t.left && s.x < t.right && s.y > t.bottom && s.y < t.top;
  if (!startOut && !kneeOut && !edgeOut && !startInside) return false;

  s.x = std::clamp(s.x, box.left, box.right);
  s.y = std::clamp(s.y, box.bottom, box.top);
  const float wt = t.right - t.left, ht = t.top - t.bottom;
  // Outer edges of a box placed left, right, below or above the start with room for the knee. For
  // the start (300, 400), knee length 20 and a 100 by 50 box they are 180, 420, 330 and 470. On a
  // 612 by 792 page all fit, so the box goes to the upper left: 180 to 280 across, 420 to 470 up.
  // The knee then lands at (300, 445). If no side has room, the box stays.
  const float x0 = s.x - k - wt, x1 = s.x + k + wt, y0 = s.y - k - ht, y1 = s.y + k + ht;
  if (x0 > box.left) {
    if (x1 < box.right && y0 > box.bottom && y1 < box.top)
      t = vl_float_rect(x0, x0 + wt, y1 - ht, y1);
    else
      t = vl_float_rect(x0, x0 + wt, t.bottom, t.top);
  } else if (x1 < box.right) {
    t = vl_float_rect(x1 - wt, x1, t.bottom, t.top);
  } else if (y1 < box.top) {
    t = vl_float_rect(t.left, t.right, y1 - ht, y1);
  } else if (y0 > box.bottom) {
    t = vl_float_rect(t.left, t.right, y0, y0 + ht);
  }
  vl_float_point newKnee, newEnd;
  FT_ComputeCalloutElbow(s, t, k, newKnee, newEnd);
  FT_SetCalloutLine(annot, s, newKnee, newEnd);
  // Reads the line just stored, so the order matters.
  const vl_float_rect r = FT_GetOuterRect(annot, t, false);
  const vl_float_rect margins(t.left - r.left, r.right - t.right, t.bottom - r.bottom, r.top - t.top);
  const vl_float_rect fitted = FT_FitRectInBox(r, false, box);
  // The line follows the rectangle's shift, which keeps the margins measured above valid.
  FT_TransformCallout(annot, vl_matrix(1, 0, 0, 1, fitted.left - r.left, fitted.bottom - r.bottom), r, fitted);
  pdf_object_dictionary::set_at_rect(annot->GetAnnotDict(), "Rect", fitted);
  FT_SetRD(annot, margins);
  return true;
}
