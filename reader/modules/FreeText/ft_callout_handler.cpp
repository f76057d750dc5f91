// The callout sub-handler: its text box with eight grips, the start point
// and the knee as parts of their own, the drag rules that keep the line
// attached to the box, and the drawing of selection and preview.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/pdf_datetime.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_markup_paths.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/FreeText/ft_drawing.h"
#include "reader/modules/FreeText/ft_handler.h"
#include "reader/modules/FreeText/ft_model.h"

namespace {

constexpr uint32_t kBlue = 0xFF0000;
// Half the side of the start and knee squares in device pixels: a point at 100 is hit from 94 to
// 105.
constexpr int kGrip = 6;

// The right and bottom edges are exclusive. Device y grows downwards, so top is the smaller value,
// unlike in page rectangles.
bool Contains(const vl_rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

vl_rect Grow(vl_rect r, int d) { return vl_rect(r.left - d, r.top - d, r.right + d, r.bottom + d); }

vl_rect Square(FT_Point p) { return vl_rect(p.x - kGrip, p.y - kGrip, p.x + kGrip, p.y + kGrip); }

vl_float_rect Inflate(vl_float_rect r, float d) { return vl_float_rect(r.left - d, r.right + d, r.bottom - d, r.top + d); }

// Within t of the segment from a to d.
bool NearSegment(vl_float_point q, vl_float_point a, vl_float_point d, float t) {
  vl_float_rect box(std::min(a.x, d.x), std::max(a.x, d.x), std::min(a.y, d.y), std::max(a.y, d.y));
  // A horizontal or vertical segment has a bounding box without area, which would reject nearly
  // every point; it is widened by t before the test.
  if (box.right - box.left <= 0) box = vl_float_rect(box.left - t, box.right + t, box.bottom, box.top);
  if (box.top - box.bottom <= 0) box = vl_float_rect(box.left, box.right, box.bottom - t, box.top + t);
  if (q.x < box.left || q.x > box.right || q.y < box.bottom || q.y > box.top) return false;
  if (std::hypot(a.x - d.x, a.y - d.y) <= 0.0001f) return std::hypot(q.x - a.x, q.y - a.y) <= t;
  if (std::fabs(a.x - d.x) <= 0.0001f) return std::fabs(q.x - a.x) <= t;
  // Distance to the line y = m * x + c. For a segment from (0, 0) to (10, 10) and the point (5, 6)
  // it is 1 / sqrt(2), about 0.71. The cases above have removed the vertical segment, which would
  // divide by zero.
  const float m = (d.y - a.y) / (d.x - a.x), c = a.y - m * a.x;
  return std::fabs(m * q.x - q.y + c) / std::sqrt(m * m + 1) <= t;
}

vl_float_rect CloudBox(CRF_Annot* annot, const vl_float_rect& box, float w) {
  int count = FT_GetCloudArcCount(box, FT_GetCloudIntensity(annot));
  vl_bytestring path;
  vl_float_rect bbox;
  BuildCloudyBorderPath(box, count, 0, path, bbox);
  return Inflate(bbox, w / 2);
}

// Shifts the rectangle without resizing it. One larger than the bounds cannot fit and still sticks
// out on one side.
vl_rect KeepInside(const vl_rect& bounds, vl_rect r) {
  r.normalize();
  if (r.left < bounds.left) {
    const int d = bounds.left - r.left;
    r.left += d;
    r.right += d;
  } else if (r.right > bounds.right) {
    const int d = r.right - bounds.right;
    r.left -= d;
    r.right -= d;
  }
  if (r.top < bounds.top) {
    const int d = bounds.top - r.top;
    r.top += d;
    r.bottom += d;
  } else if (r.bottom > bounds.bottom) {
    const int d = r.bottom - bounds.bottom;
    r.top -= d;
    r.bottom -= d;
  }
  return r;
}

// The last pixel inside is right - 1. The max keeps the upper limit from falling below the lower
// one, which std::clamp does not allow.
FT_Point Clamp(FT_Point p, const vl_rect& bounds) {
  return {std::clamp(p.x, bounds.left, std::max(bounds.left, bounds.right - 1)),
          std::clamp(p.y, bounds.top, std::max(bounds.top, bounds.bottom - 1))};
}

void DrawLine(vl_render_device* device, FT_Point a, FT_Point b, uint32_t color) {
  RF_DrawLine(device, {static_cast<float>(a.x), static_cast<float>(a.y)}, {static_cast<float>(b.x), static_cast<float>(b.y)},
              color);
}

// A line two pixels wide: the line and its neighbour across its direction.
void DrawThickLine(vl_render_device* device, FT_Point a, FT_Point b, uint32_t color) {
  DrawLine(device, a, b, color);
  if (std::abs(b.x - a.x) >= std::abs(b.y - a.y))
    DrawLine(device, {a.x, a.y + 1}, {b.x, b.y + 1}, color);
  else
    DrawLine(device, {a.x + 1, a.y}, {b.x + 1, b.y}, color);
}

}  // namespace

// Takes one snapshot in page space: box is "Rect" less the "RD" margins, and without a knee the
// knee equals the end, so later code can use it without asking.
CFT_COAnnotHandler::geometry CFT_COAnnotHandler::Current(CRF_Annot* annot) const {
  geometry g;
  g.box = FT_GetRectInsideRD(annot);
  g.start = FT_GetCalloutStart(annot);
  g.end = FT_GetCalloutEnd(annot);
  g.hasKnee = FT_HasCalloutKnee(annot);
  g.knee = g.hasKnee ? FT_GetCalloutKnee(annot) : g.end;
  annot->GetRect(g.rect);
  return g;
}

// The device area the annotation occupies. During editing the stored "Rect" is out of date, so the
// area comes from the text visible in the editor's window, with border and line added. The 6
// pixels make room for grips that straddle the edge.
vl_rect CFT_COAnnotHandler::GetViewBBox(CRF_PageView* pageView, CRF_Annot* annot) {
  if (!pageView || !annot) return vl_rect();
  vl_float_rect source;
  annot->GetRect(source);
  if (IsEditingIn(pageView, annot)) {
    vl_float_rect area = editor->GetContentRect();
    area.intersect(editor->GetWindowPageRect());
    source = FT_GetOuterRect(annot, area, false);
  }
  return Grow(pageView->PageToDeviceRect(source), 6);
}

// Tells whether the point touches the callout, trying the cheap bounding box first. While editing,
// just the editor's window counts, not the line.
bool CFT_COAnnotHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  if (!pageView || !annot || !Contains(GetViewBBox(pageView, annot), x, y)) return false;
  if (IsEditingIn(pageView, annot)) return Contains(pageView->PageToDeviceRect(editor->GetWindowPageRect()), x, y);
  const geometry g = Current(annot);
  std::vector<vl_rect> grips;
  RF_GetSelectionHandleRects(pageView->PageToDeviceRect(g.box), grips);
  for (const vl_rect& grip : grips)
    if (Contains(grip, x, y)) return true;
  const vl_float_point p = FT_DeviceToPage(pageView, {x, y});
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  // g.box does not include the arcs of a cloud, so a click on them needs the larger rectangle.
  const vl_float_rect body = FT_IsCloudy(annot) ? CloudBox(annot, g.box, w) : g.box;
  if (p.x >= body.left && p.x <= body.right && p.y >= body.bottom && p.y <= body.top) return true;
  const bool nearStart = Contains(Square(FT_PageToDevice(pageView, g.start)), x, y);
  if (g.hasKnee) {
    if (nearStart || Contains(Square(FT_PageToDevice(pageView, g.knee)), x, y)) return true;
    // The reach is in page units and follows the border width, so the extra 1 keeps even a line of
    // width 0 clickable.
    return NearSegment(p, g.start, g.knee, w + 1) || NearSegment(p, g.knee, g.end, w + 1);
  }
  return NearSegment(p, g.start, g.end, w) || nearStart;
}

// Names the part under the point. Grips are tried before the box because they overlap it. A point
// that touches nothing also gives FT_HIT_MOVE, so HitTest has to decide first whether the callout
// is hit at all.
int CFT_COAnnotHandler::HitCode(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  const geometry g = Current(annot);
  const vl_rect box = pageView->PageToDeviceRect(g.box);
  std::vector<vl_rect> grips;
  RF_GetSelectionHandleRects(box, grips);
  for (size_t i = 0; i < grips.size(); ++i)
    if (Contains(grips[i], x, y)) return FT_HIT_GRIP + static_cast<int>(i);
  if (Contains(box, x, y)) return FT_HIT_BOX;
  if (Contains(Square(FT_PageToDevice(pageView, g.start)), x, y)) return FT_HIT_START;
  // The side of the box on which the knee lies sets the axis it may be dragged along. A knee that
  // is not beyond any edge has no such side and moves the whole callout.
  if (g.hasKnee && Contains(Square(FT_PageToDevice(pageView, g.knee)), x, y)) {
    if (g.knee.x < g.box.left) return FT_HIT_KNEE_LEFT;
    if (g.knee.x > g.box.right) return FT_HIT_KNEE_RIGHT;
    if (g.knee.y < g.box.bottom) return FT_HIT_KNEE_BELOW;
    if (g.knee.y > g.box.top) return FT_HIT_KNEE_ABOVE;
    return FT_HIT_MOVE;
  }
  return FT_HIT_MOVE;
}

void CFT_COAnnotHandler::UpdateCursor(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  const int code = HitCode(pageView, annot, x, y);
  // A quarter turn maps the page's x axis onto the device's y axis.
  const FT_Point origin = FT_PageToDevice(pageView, {0, 0}), unit = FT_PageToDevice(pageView, {1, 0});
  const bool turned = origin.x == unit.x;
  int cursor = 7;
  switch (code) {
    // Opposite grips share a cursor. In Compute's numbering 2 and 6 are the top left and bottom
    // right corners, 3 and 7 the top and bottom edges, 4 and 8 the other corners, 5 and 9 the
    // right and left edges.
    case 2:
    case 6: cursor = 11; break;
    case 3:
    case 7: cursor = 9; break;
    case 4:
    case 8: cursor = 12; break;
    case 5:
    case 9: cursor = 10; break;
    case FT_HIT_START:
    case FT_HIT_BOX: cursor = 13; break;
    // A knee above or below the box moves along the page's y axis. On a turned page that is
    // horizontal on the screen, so it takes the cursor of the left and right grips.
    case FT_HIT_KNEE_ABOVE:
    case FT_HIT_KNEE_BELOW: cursor = turned ? 10 : 9; break;
    case FT_HIT_KNEE_LEFT:
    case FT_HIT_KNEE_RIGHT: cursor = turned ? 9 : 10; break;
    default: break;
  }
  FT_SetCursor(reader, cursor);
}

// Limits for the dragged part so that what surrounds it stays on the page. Kind 0 is the box, 1
// the start, and any other the knee; candidate matters for the start alone.
vl_rect CFT_COAnnotHandler::GetDragBounds(CRF_PageView* pageView, CRF_Annot* annot, int kind,
                                          FT_Point candidate) const {
  vl_rect bounds = FT_PageDeviceRect(pageView);
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const geometry g = Current(annot);
  if (kind == 0) {
    // The cloud sticks out of the box, so each limit moves in by that overhang: with 8 pixels of
    // cloud on the left, the box must stop 8 pixels from the page's left edge.
    if (FT_IsCloudy(annot)) {
      const vl_rect box = pageView->PageToDeviceRect(g.box);
      const vl_rect cloud = pageView->PageToDeviceRect(CloudBox(annot, g.box, w));
      bounds.left += box.left - cloud.left;
      bounds.top += box.top - cloud.top;
      bounds.right -= cloud.right - box.right;
      bounds.bottom -= cloud.bottom - box.bottom;
    }
  } else if (kind == 1) {
    // The ending's shape depends on its direction, so it is built for the wanted position, first
    // brought onto the page.
    const FT_Point p = Clamp(candidate, bounds);
    const vl_float_point s = FT_DeviceToPage(pageView, p);
    const vl_float_point from = g.hasKnee ? g.knee : g.end;
    int style = 0;
    annot->GetLineEnding(style);
    vl_bytestring path;
    vl_float_rect ending;
    FT_GetLineEndingPath(s, {s.x - from.x, s.y - from.y}, style, w, path, ending);
    const vl_rect device = pageView->PageToDeviceRect(Inflate(ending, w));
    // If the point is at 100 and the ending covers 88 to 106, the left limit moves in by 12 and
    // the right one by 6.
    bounds.left += p.x - device.left;
    bounds.right -= device.right - p.x;
    bounds.top += p.y - device.top;
    bounds.bottom -= device.bottom - p.y;
  } else {
    const vl_matrix m = pageView->GetPageMatrix();
    // The border width in device pixels. On an upright page m.a carries the scale, on a quarter
    // turn m.b does, and the sum covers both: width 2 at scale 1.5 gives 3.
    const int inset = static_cast<int>(std::lround(std::fabs(m.a * w) + std::fabs(m.b * w)));
    bounds = Grow(bounds, -inset);
  }
  return bounds;
}

// Works out the geometry after a drag without changing the annotation; preview and final result
// both come from here and so agree. The grip and start modes use kneeLength, so TrackDrag must
// have set it for this annotation. False means the drag has no effect.
bool CFT_COAnnotHandler::Compute(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press, FT_Point point,
                                 geometry& out) const {
  out = Current(annot);
  const vl_rect box = pageView->PageToDeviceRect(out.box);
  int minW = 0, minH = 0;
  {
    // The smallest box in device pixels. fabs covers axes that the page matrix flips, and the
    // extra pixel keeps rounding from going below the minimum.
    vl_float_rect r(0, FT_GetMinBoxWidth(annot), 0, FT_GetMinBoxHeight(annot));
    pageView->GetPageMatrix().transform_rect(r);
    minW = static_cast<int>(std::lround(std::fabs(r.right - r.left))) + 1;
    minH = static_cast<int>(std::lround(std::fabs(r.top - r.bottom))) + 1;
  }
  // The edges opposite the grip stay fixed, and the dragged edge stops at the minimum size: with a
  // box from 100 to 200 and minW 30, the left edge gets no further right than 170.
  if (mode >= 2 && mode <= 9) {
    vl_rect r = box;
    switch (mode) {
      case 2:
        r.left = std::min(point.x, r.right - minW);
        r.top = std::min(point.y, r.bottom - minH);
        break;
      case 3: r.top = std::min(point.y, r.bottom - minH); break;
      case 4:
        r.right = std::max(point.x, r.left + minW);
        r.top = std::min(point.y, r.bottom - minH);
        break;
      case 5: r.right = std::max(point.x, r.left + minW); break;
      case 6:
        r.right = std::max(point.x, r.left + minW);
        r.bottom = std::max(point.y, r.top + minH);
        break;
      case 7: r.bottom = std::max(point.y, r.top + minH); break;
      case 8:
        r.left = std::min(point.x, r.right - minW);
        r.bottom = std::max(point.y, r.top + minH);
        break;
      case 9: r.left = std::min(point.x, r.right - minW); break;
    }
    r.normalize();
    // Resizing cuts the box at the limits, whereas moving it shifts the box back. If nothing
    // remains, the drag is ignored.
    r.intersect(GetDragBounds(pageView, annot, 0, point));
    if (r.is_empty()) return false;
    out.box = pageView->DeviceToPageRect(r);
    // The start stays in place; knee and end attach anew to the resized box, maybe on another
    // side.
    FT_ComputeCalloutElbow(out.start, out.box, kneeLength, out.knee, out.end);
    out.hasKnee = true;
    return true;
  }
  switch (mode) {
    // The box moves by the mouse's path and keeps its size, while the start stays where it is. The
    // line therefore stretches and may change sides.
    case FT_HIT_BOX: {
      const vl_rect shifted(box.left + point.x - press.x, box.top + point.y - press.y, box.right + point.x - press.x,
                            box.bottom + point.y - press.y);
      out.box = pageView->DeviceToPageRect(KeepInside(GetDragBounds(pageView, annot, 0, point), shifted));
      FT_ComputeCalloutElbow(out.start, out.box, FT_GetKneeLength(annot), out.knee, out.end);
      out.hasKnee = true;
      return true;
    }
    // The box stays and the line attaches to whichever side now faces the start.
    case FT_HIT_START: {
      const vl_rect bounds = GetDragBounds(pageView, annot, 1, point);
      const FT_Point p{std::clamp(point.x, bounds.left, std::max(bounds.left, bounds.right)),
                       std::clamp(point.y, bounds.top, std::max(bounds.top, bounds.bottom))};
      out.start = FT_DeviceToPage(pageView, p);
      FT_ComputeCalloutElbow(out.start, out.box, kneeLength, out.knee, out.end);
      out.hasKnee = true;
      return true;
    }
    case FT_HIT_KNEE_ABOVE:
    case FT_HIT_KNEE_BELOW:
    case FT_HIT_KNEE_LEFT:
    case FT_HIT_KNEE_RIGHT: {
      const vl_float_point r = FT_DeviceToPage(pageView, point);
      // Moves the knee along one axis and never back over its edge of the box. The end stays, so
      // the last segment keeps its direction.
      if (mode == FT_HIT_KNEE_ABOVE) out.knee.y = std::max(r.y, out.box.top);
      if (mode == FT_HIT_KNEE_BELOW) out.knee.y = std::min(r.y, out.box.bottom);
      if (mode == FT_HIT_KNEE_LEFT) out.knee.x = std::min(r.x, out.box.left);
      if (mode == FT_HIT_KNEE_RIGHT) out.knee.x = std::max(r.x, out.box.right);
      const vl_rect bounds = GetDragBounds(pageView, annot, 2, point);
      const FT_Point k0 = FT_PageToDevice(pageView, out.knee);
      const FT_Point k{std::clamp(k0.x, bounds.left, std::max(bounds.left, bounds.right)),
                       std::clamp(k0.y, bounds.top, std::max(bounds.top, bounds.bottom))};
      if (!(k == k0)) {
        // Limited by the page: the knee's axis of movement takes the limit;
        // device rounding must not shift the other one.
        const vl_float_point back = FT_DeviceToPage(pageView, k);
        if (mode == FT_HIT_KNEE_ABOVE || mode == FT_HIT_KNEE_BELOW)
          out.knee.y = back.y;
        else
          out.knee.x = back.x;
      }
      out.hasKnee = true;
      return true;
    }
    case FT_HIT_MOVE: {
      // Both points go through the page matrix, so zoom and rotation are already part of the
      // difference. No page limit applies here; it comes in when ApplyDrag regenerates the
      // appearance.
      const vl_float_point from = FT_DeviceToPage(pageView, press), to = FT_DeviceToPage(pageView, point);
      const float dx = to.x - from.x, dy = to.y - from.y;
      out.rect = vl_float_rect(out.rect.left + dx, out.rect.right + dx, out.rect.bottom + dy, out.rect.top + dy);
      out.box = vl_float_rect(out.box.left + dx, out.box.right + dx, out.box.bottom + dy, out.box.top + dy);
      out.start = {out.start.x + dx, out.start.y + dy};
      out.knee = {out.knee.x + dx, out.knee.y + dy};
      out.end = {out.end.x + dx, out.end.y + dy};
      return true;
    }
    default: return false;
  }
}

// Updates just the preview, in device coordinates; the annotation is untouched until ApplyDrag. If
// Compute finds no valid result, the last preview stays on screen.
void CFT_COAnnotHandler::TrackDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press,
                                   FT_Point point) {
  kneeLength = FT_GetKneeLength(annot);
  geometry g;
  if (Compute(pageView, annot, mode, press, point, g)) {
    previewBox = pageView->PageToDeviceRect(g.box);
    previewStart = FT_PageToDevice(pageView, g.start);
    previewKnee = FT_PageToDevice(pageView, g.knee);
    previewEnd = FT_PageToDevice(pageView, g.end);
  }
  FT_RepaintView(pageView);
}

// Stores the result of a drag. Modified date, appearance and the document's modified state are
// updated even if Compute reports no change.
void CFT_COAnnotHandler::ApplyDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press,
                                   FT_Point release) {
  CRF_Document* document = annot->GetDocument();
  geometry g;
  const bool changes = Compute(pageView, annot, mode, press, release, g);
  pdf_datetime now;
  now.set_now();
  annot->SetModifiedDate(now);
  if (changes && mode == FT_HIT_MOVE) {
    vl_float_rect oldRect;
    annot->GetRect(oldRect);
    // A whole move is a translation, so "RD" stays as it is and a line without a knee stays
    // without one. The other modes always write a knee.
    FT_TransformCallout(annot, vl_matrix(1, 0, 0, 1, g.rect.left - oldRect.left, g.rect.bottom - oldRect.bottom),
                        oldRect, g.rect);
    pdf_object_dictionary::set_at_rect(annot->GetAnnotDict(), "Rect", g.rect);
  } else if (changes) {
    // The line must be stored first, since FT_GetOuterRect reads it back to find the space for
    // ending and knee.
    FT_SetCalloutLine(annot, g.start, g.knee, g.end);
    const float w = static_cast<float>(FT_GetBorderWidth(annot));
    // For a plain border g.box includes the border, and FT_GetOuterRect adds it again; taking it
    // off first keeps the box from growing by one border with each drag.
    const vl_float_rect area = FT_IsCloudy(annot) ? g.box : Inflate(g.box, -w);
    FT_SetRect(annot, FT_GetOuterRect(annot, area, false));
    // "RD" is measured from the rectangle as it is now stored.
    vl_float_rect rect;
    annot->GetRect(rect);
    FT_SetRD(annot, vl_float_rect(g.box.left - rect.left, rect.right - g.box.right, g.box.bottom - rect.bottom,
                                  rect.top - g.box.top));
  }
  // No refit, so the box keeps the size the user gave it.
  FT_GenerateAppearance(annot, false);
  if (document) document->SetModified();
  FT_RepaintView(pageView);
}

// Has three looks: during editing the callout is built live around the editor's text; otherwise
// the stored appearance is drawn, and a selected callout gets either the drag preview or its
// outline and grips on top.
void CFT_COAnnotHandler::Draw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                              const vl_matrix* matrix) {
  if (!annot || !device) return;
  const vl_matrix pageMatrix = matrix ? *matrix : pageView ? pageView->GetPageMatrix() : vl_matrix();
  if (pageView && IsEditingIn(pageView, annot)) {
    vl_float_rect area = editor->GetContentRect();
    area.intersect(editor->GetWindowPageRect());
    // At least 1, so the box can be seen while typing even if the annotation has no border.
    const float w = static_cast<float>(std::max(1, FT_GetBorderWidth(annot)));
    uint32_t fill = 0xFFFFFF;
    const bool hasFill = FT_GetFillColor(annot, fill);
    const uint32_t border = FT_GetBorderColor(annot);
    std::string out;
    if (FT_IsCloudy(annot)) {
      int count = FT_GetCloudArcCount(area, FT_GetCloudIntensity(annot));
      vl_bytestring path;
      vl_float_rect unused;
      BuildCloudyBorderPath(area, count, 0, path, unused);
      if (hasFill) out += "q\n" + FT_ColorOperator(fill, true) + FT_Text(path) + "f\nQ\n";
      out += "q\n" + FT_ColorOperator(border, false) + FT_Number(w) + " w\n" + FT_Text(path) + "S\nQ\n";
    } else {
      // Without a fill colour the box is painted white while editing, which hides the page behind
      // the text.
      out += "q\n" + FT_ColorOperator(hasFill ? fill : 0xFFFFFF, true) + FT_RectOperands(area) + " re f\nQ\n";
      out += "q\n" + FT_ColorOperator(border, false) + FT_Number(w) + " w\n10 M\n";
      if (FT_IsDashed(annot)) out += FT_DashOperator(annot);
      out += FT_RectOperands(Inflate(area, w / 2)) + " re S\nQ\n";
    }
    geometry g = Current(annot);
    // The box changes with the typed text, so the knee and end are attached to its current edges.
    // "CL" is not changed; a line without a knee keeps its stored end.
    if (g.hasKnee) FT_ComputeCalloutElbow(g.start, area, FT_GetKneeLength(annot), g.knee, g.end);
    out += "q\n" + FT_ColorOperator(border, false) + FT_Number(w) + " w\n";
    if (FT_IsDashed(annot)) out += FT_DashOperator(annot);
    out += FT_Number(g.start.x) + ' ' + FT_Number(g.start.y) + " m\n";
    if (g.hasKnee) out += FT_Number(g.knee.x) + ' ' + FT_Number(g.knee.y) + " l\n";
    out += FT_Number(g.end.x) + ' ' + FT_Number(g.end.y) + " l S\n";
    int style = 0;
    annot->GetLineEnding(style);
    vl_bytestring path;
    vl_float_rect unused;
    const vl_float_point from = g.hasKnee ? g.knee : g.end;
    FT_GetLineEndingPath(g.start, {g.start.x - from.x, g.start.y - from.y}, style, w, path, unused);
    // The dash is reset after the line has been stroked, so the ending is solid.
    out += "[] 0 d\n" + FT_Text(path) + "S\nQ\n";
    FT_DrawContent(editor->GetWindow(), device, out, pageMatrix);
    // Drawn last, or the box's fill would cover the text.
    editor->Draw(device, pageMatrix);
    return;
  }
  annot->DrawAppearance(device, matrix, 0, nullptr);
  CRF_Document* document = annot->GetDocument();
  // Selection marks need a page view that belongs to the document's own view.
  if (!pageView || !document || pageView->GetDocView() != document->GetDocView() || !annot->selected) return;
  if (owner && owner->IsDragging(annot)) {
    DrawThickLine(device, previewStart, previewKnee, kBlue);
    DrawThickLine(device, previewKnee, previewEnd, kBlue);
    const float dx = static_cast<float>(previewKnee.x - previewStart.x);
    const float dy = static_cast<float>(previewKnee.y - previewStart.y);
    const float length = std::hypot(dx, dy);
    if (length > 0) {
      // Two strokes 30 degrees either side of the line form an arrow head of 6 pixels. With the
      // knee straight to the right they end 5 pixels right of the start and 3 above and below. The
      // length test above prevents a division by zero.
      for (float angle : {0.5235988f, -0.5235988f}) {
        const float c = std::cos(angle), s = std::sin(angle);
        const float ux = (dx * c - dy * s) / length, uy = (dx * s + dy * c) / length;
        DrawThickLine(device, previewStart,
                      {previewStart.x + static_cast<int>(std::lround(6 * ux)),
                       previewStart.y + static_cast<int>(std::lround(6 * uy))},
                      kBlue);
      }
    }
    RF_DrawRectOutline(device, previewBox, kBlue);
    // A second outline one pixel further in makes the frame as thick as the preview line.
    RF_DrawRectOutline(device, Grow(previewBox, -1), kBlue);
    return;
  }
  const geometry g = Current(annot);
  const vl_rect box = pageView->PageToDeviceRect(g.box);
  RF_DrawRectOutline(device, Grow(box, 1), kBlue);
  const FT_Point s = FT_PageToDevice(pageView, g.start), k = FT_PageToDevice(pageView, g.knee),
                 e = FT_PageToDevice(pageView, g.end);
  if (g.hasKnee) {
    DrawLine(device, s, k, kBlue);
    DrawLine(device, k, e, kBlue);
  } else {
    DrawLine(device, e, s, kBlue);
  }
  std::vector<vl_rect> grips;
  RF_GetSelectionHandleRects(box, grips);
  // Start and knee use the squares that HitCode tests, so what is drawn is what can be grabbed.
  grips.push_back(Square(s));
  if (g.hasKnee) grips.push_back(Square(k));
  for (const vl_rect& grip : grips) FT_DrawGrip(device, grip, kBlue, annot->focused != 0);
}
