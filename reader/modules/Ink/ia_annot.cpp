/*
 * Stores pen strokes in an annotation's "InkList" and derives its rectangle, appearance and hit
 * area from them. Setting or adding strokes rewrites the list and "Rect" but not the drawing, so
 * one of the two appearance writers has to follow: one turns the strokes into curves, the other
 * puts a bitmap in their place. `cachedBox` holds the bounds of the bare points, without pen
 * margin, and counts only while `hasCachedBox` is set; it lets a stroke be added without reading
 * the whole list again. Methods that change "Rect" or "AP" end by clearing the engine's cached
 * forms, so that old ones are not used again.
 */
#include "reader/modules/Ink/ia_annot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"

namespace {

constexpr const char* kInk = "Ink";
constexpr float kMaxAngleChange = 1.0471975803375244f;  // pi / 3

// "%.3f" without the C locale the toolkit may have set.
void AppendFixed(std::string& out, float value) {
  // The longest float has 39 digits before the point, so with sign and three decimals it fits the
  // buffer and the result needs no error check.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 3);
  out.append(buffer, result.ptr);
}

void AppendPoints(std::string& out, std::initializer_list<vl_float_point> points, const char* op) {
  for (const vl_float_point& p : points) {
    AppendFixed(out, p.x);
    out += ' ';
    AppendFixed(out, p.y);
    out += ' ';
  }
  out += op;
  out += '\n';
}

// A straight piece written as a cubic.
void AppendStraight(std::string& out, const vl_float_point& p, const vl_float_point& q) {
  // The control points lie at one third and two thirds of the way: from (0, 0) to (3, 6) they are
  // (1, 2) and (2, 4). The start is not written, so `p` must already be the current point of the
  // path.
  AppendPoints(out,
               {{(2 * p.x + q.x) / 3, (2 * p.y + q.y) / 3}, {(2 * q.x + p.x) / 3, (2 * q.y + p.y) / 3}, q}, "c");
}

int Sign(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// True when the steps a-b and c-d head the same way on both axes. Zero is a direction of its own:
// a level step followed by a slightly rising one does not match.
bool SameSigns(const vl_float_point& a, const vl_float_point& b, const vl_float_point& c, const vl_float_point& d) {
  return Sign(b.x - a.x) == Sign(d.x - c.x) && Sign(b.y - a.y) == Sign(d.y - c.y);
}

// acos(dx / length): 0 to pi, the sign of dy plays no part.
float Angle(const vl_float_point& from, const vl_float_point& to) {
  // A step too short to have a direction counts as pointing right, which also avoids a division by
  // zero. The clamp keeps a quotient rounded just past 1 from making acos return NaN.
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length < 0.001f) return 0;
  return std::acos(std::clamp(dx / length, -1.0f, 1.0f));
}

// The first point replaces the box; widening an all-zero box instead would pull the origin into
// the bounds.
void Grow(vl_float_rect& box, bool& any, const vl_float_point& p) {
  if (!any) {
    box = vl_float_rect(p.x, p.x, p.y, p.y);
    any = true;
    return;
  }
  box.left = std::min(box.left, p.x);
  box.right = std::max(box.right, p.x);
  box.bottom = std::min(box.bottom, p.y);
  box.top = std::max(box.top, p.y);
}

// Flattens the points to x y x y. The new array belongs to nothing until the caller adds it to the
// list.
pdf_object_array* StrokeArray(const CIA_Stroke& stroke) {
  pdf_object_array* array = pdf_new_array();
  if (!array) return nullptr;
  for (const vl_float_point& p : stroke) {
    pdf_object_array::add_number(array, p.x);
    pdf_object_array::add_number(array, p.y);
  }
  return array;
}

pdf_document* DocumentOf(CRF_Annot* annot) {
  pdf_annot* engine = annot->GetPDFAnnot();
  return engine && engine->get_list() ? engine->get_list()->get_document() : nullptr;
}

}  // namespace

// Walks the stroke from `cur`, the last point written, and takes one, two or three points per
// round. Seven points without a sharp turn give two "c" curves; six give one "c" and one "v".
void CIA_AppendStrokePath(std::string& out, const CIA_Stroke& stroke) {
  const size_t n = stroke.size();
  if (n == 0) return;
  AppendPoints(out, {stroke[0]}, "m");
  if (n == 1) {
    // A line back to its own start, because a lone "m" paints nothing. With the round caps set by
    // ResetAppearance it shows as a dot.
    AppendPoints(out, {stroke[0]}, "l");
  } else {
    vl_float_point cur = stroke[0];
    size_t i = 1;
    while (i < n) {
      const size_t r = n - i;
      if (r == 1) {
        AppendStraight(out, cur, stroke[i]);
        cur = stroke[i];
        i += 1;
      } else if (r == 2) {
        const vl_float_point a = stroke[i], b = stroke[i + 1];
        // A turn of more than 60 degrees stays a corner: right and then straight up is 0 against
        // 1.57, so `a` is reached by a straight piece and the last point follows in the next
        // round. Otherwise "v" uses the current point as first control point, and the curve bends
        // towards `a` without passing through it.
        if (std::fabs(Angle(cur, a) - Angle(a, b)) > kMaxAngleChange) {
          AppendStraight(out, cur, a);
          cur = a;
          i += 1;
        } else {
          AppendPoints(out, {a, b}, "v");
          cur = b;
          i += 2;
        }
      } else {
        const vl_float_point a = stroke[i], b = stroke[i + 1], e = stroke[i + 2];
        // Looks for a change of direction at `a` (s01) and at `b` (s12). A break at `b` writes
        // straight pieces up to `b` and leaves `e` for the next round.
        const bool s01 = SameSigns(cur, a, a, b), s12 = SameSigns(a, b, b, e);
        if (!s01 || !s12) {
          AppendStraight(out, cur, a);
          if (!s12) {
            AppendStraight(out, a, b);
            cur = b;
            i += 2;
            continue;
          }
        }
        // After a break at `a` alone the path already stands at `a`, so the curve starts there
        // with its first control point on the start. For (0, 0), (1, 0), (2, 1), (3, 2) that is a
        // straight piece to (1, 0) and a curve to (3, 2).
        AppendPoints(out, {a, b, e}, "c");
        cur = e;
        i += 3;
      }
    }
  }
  out += "S\n";
}

// Pixels per 72 page units, for each axis on its own: 200 pixels over a width of 100 give 144. An
// axis without extent, or no bitmap, gives 72.
void CIA_GetPictureResolution(const vl_dib* bitmap, const vl_float_rect& pageRect, float& dpiX, float& dpiY) {
  const float width = pageRect.right - pageRect.left, height = pageRect.top - pageRect.bottom;
  dpiX = bitmap && width > 0 ? static_cast<float>(bitmap->width) * 72 / width : 72;
  dpiY = bitmap && height > 0 ? static_cast<float>(bitmap->height) * 72 / height : 72;
}

void CIA_Annot::GetSubtype(vl_bytestring& subtype) { subtype = vl_bytestring::construct(kInk); }

int CIA_Annot::GetWidth() {
  int width = 1;
  if (!GetBorderWidth(width)) width = 1;
  return width;
}

// Margins and hit tests use at least 1, so a stroke of width 0 can still be hit. The drawn width
// comes from GetWidth and is not raised.
float CIA_Annot::GetMinWidth() { return static_cast<float>(std::max(GetWidth(), 1)); }

// False only when "InkList" is no array; true can still come with no strokes, so callers that need
// some check both. Entries that aren't arrays or hold no point are left out, so an index here may
// differ from the one in the file.
bool CIA_Annot::GetInkList(CIA_StrokeList& strokes) {
  strokes.clear();
  pdf_object_array* list = pdf_as_array(pdf_object_dictionary::get_element_value(GetAnnotDict(), "InkList"));
  if (!list) return false;
  for (int i = 0; i < pdf_object_array::get_count(list); ++i) {
    pdf_object_array* inner = pdf_as_array(pdf_object_array::get_element_value(list, i));
    if (!inner) continue;
    CIA_Stroke stroke;
    const int count = pdf_object_array::get_count(inner);
    // Reads whole pairs only: [1 2 3] gives the single point (1, 2). A value that is no number
    // ends the stroke but keeps the points before it.
    for (int k = 0; k + 1 < count; k += 2) {
      pdf_object* x = pdf_object_array::get_element_value(inner, k);
      pdf_object* y = pdf_object_array::get_element_value(inner, k + 1);
      if (!pdf_as_number(x) || !pdf_as_number(y)) break;
      stroke.push_back({pdf_object::get_number(x), pdf_object::get_number(y)});
    }
    if (!stroke.empty()) strokes.push_back(std::move(stroke));
  }
  return true;
}

vl_float_rect CIA_Annot::GetInkBounds() {
  CIA_StrokeList strokes;
  GetInkList(strokes);
  vl_float_rect box;
  bool any = false;
  for (const CIA_Stroke& stroke : strokes)
    for (const vl_float_point& p : stroke) Grow(box, any, p);
  return any ? box : vl_float_rect();
}

// The points are the middle line of the pen, so the box is widened on each side: points from 10 to
// 20 with margin 2 give 8 to 22.
void CIA_Annot::WriteRect(const vl_float_rect& box, float margin) {
  pdf_object_dictionary::set_at_rect(GetAnnotDict(), "Rect",
                                     vl_float_rect(box.left - margin, box.right + margin, box.bottom - margin,
                                                   box.top + margin));
  if (pdf_annot* annot = GetPDFAnnot()) annot->clear_cached_forms();
}

// Replaces all strokes. An empty list is ignored and leaves the old strokes in place.
void CIA_Annot::SetInkList(const CIA_StrokeList& strokes) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict || strokes.empty()) return;
  pdf_object_array* list = pdf_new_array();
  if (!list) return;
  vl_float_rect box;
  bool any = false;
  for (const CIA_Stroke& stroke : strokes) {
    if (pdf_object_array* inner = StrokeArray(stroke)) pdf_object_array::add_object(list, inner);
    for (const vl_float_point& p : stroke) Grow(box, any, p);
  }
  // The cache and "Rect" change only once the new list is in the dictionary, so a failure leaves
  // all three as they were.
  if (!pdf_object_dictionary::set_at(dict, "InkList", list)) return;
  cachedBox = any ? box : vl_float_rect();
  hasCachedBox = any;
  WriteRect(cachedBox, GetMinWidth() / 2);
}

void CIA_Annot::AddStroke(const CIA_Stroke& stroke) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  pdf_object_array* list = pdf_as_array(pdf_object_dictionary::get_element_value(dict, "InkList"));
  if (!list) {
    list = pdf_new_array();
    if (!list || !pdf_object_dictionary::set_at(dict, "InkList", list)) return;
  } else if (!hasCachedBox) {
    // Strokes read from the file count as well.
    const vl_float_rect bounds = GetInkBounds();
    CIA_StrokeList existing;
    GetInkList(existing);
    hasCachedBox = !existing.empty();
    cachedBox = bounds;
  }
  pdf_object_array* inner = StrokeArray(stroke);
  if (!inner || !pdf_object_array::add_object(list, inner)) return;
  // `hasCachedBox` is passed as Grow's flag: for the first stroke of an empty list it is false, so
  // the box starts at that stroke's first point and the flag is set along the way.
  for (const vl_float_point& p : stroke) Grow(cachedBox, hasCachedBox, p);
  WriteRect(cachedBox, GetMinWidth() / 2);
}

// Without a usable bitmap or with an empty rectangle the old appearance stays, but "Rect" is still
// set to `pageRect`.
void CIA_Annot::SetPictureAppearance(const vl_dib* bitmap, const vl_float_rect& pageRect) {
  pdf_object_dictionary* dict = GetAnnotDict();
  pdf_document* document = DocumentOf(this);
  if (!dict || !document) return;
  const float w0 = pageRect.right - pageRect.left, h0 = pageRect.top - pageRect.bottom;
  const int rotate = pdf_object_dictionary::get_integer(dict, "Rotate");
  // True for quarter turns that lay the picture on its side: 90 and 270, and -90 as well, since
  // the remainder -1 is not 0 either.
  const bool odd = (rotate / 90) % 2 != 0;
  if (bitmap && bitmap->buffer && w0 > 0 && h0 > 0) {
    CPDW_ImageEdit window;
    PDW_CreateParam param;
    param.document = document;
    // The window takes the size before the turn: a rectangle of 100 by 50 at 90 degrees needs a
    // window of 50 by 100. The "Matrix" below is built from the unswapped size.
    param.rect = odd ? vl_float_rect(0, h0, 0, w0) : vl_float_rect(0, w0, 0, h0);
    param.flags = 0x24000000;
    window.Create(param);
    float dpiX = 72, dpiY = 72;
    CIA_GetPictureResolution(bitmap, pageRect, dpiX, dpiY);
    window.SetImage(bitmap, dpiX, dpiY);
    window.SetOpacity(1);
    pdf_object_dictionary* ap = pdf_as_dictionary(pdf_object_dictionary::get_element_value(dict, "AP"));
    if (!ap) {
      ap = pdf_new_dictionary();
      if (ap && !pdf_object_dictionary::set_at(dict, "AP", ap)) ap = nullptr;
    }
    if (ap) {
      // Removed first, so that no outdated drawing remains if the window yields no stream.
      pdf_object_dictionary::remove_at(ap, "N");
      if (pdf_object_stream* stream = window.GetAppearanceStream(); stream && stream->dict) {
        pdf_object_dictionary::set_at_integer(stream->dict, "FormType", 1);
        pdf_object_dictionary::set_at_matrix(stream->dict, "Matrix",
                                             RF_MakeRotationMatrix(rotate, vl_float_rect(0, w0, 0, h0)));
        pdf_object_dictionary::set_at_reference(ap, "N", document, stream->objnum);
      }
    }
  }
  // No pen margin here: the picture fills `pageRect` exactly, and this replaces the rectangle
  // derived from the strokes.
  pdf_object_dictionary::set_at_rect(dict, "Rect", pageRect);
  if (pdf_annot* annot = GetPDFAnnot()) annot->clear_cached_forms();
}

// Redraws from "InkList", colour, width and opacity, replacing a picture if there was one. Without
// strokes it returns early and the present appearance stays.
void CIA_Annot::ResetAppearance() {
  pdf_object_dictionary* dict = GetAnnotDict();
  CIA_StrokeList strokes;
  if (!dict || !GetInkList(strokes) || strokes.empty()) return;
  uint32_t color = 0;
  if (!GetColor(color)) color = 0;
  float opacity = 1;
  if (!GetOpacity(opacity)) opacity = 1;
  const int width = GetWidth();
  std::string content;
  // Red is in the lowest byte: 0x0000FF gives "1.000 0.000 0.000 RG".
  for (int shift : {0, 8, 16}) {
    AppendFixed(content, static_cast<float>((color >> shift) & 0xFF) / 255.0f);
    content += ' ';
  }
  content += "RG\n";
  content += std::to_string(width);
  content += " w\n1 J\n1 j\n";
  // 2W, but a miter limit below 1 is not valid content.
  AppendFixed(content, std::max(static_cast<float>(width) / std::sin(0.5235988f), 1.0f));
  content += " M\n";
  // The name GS0 must match the resource added below, under the same test for opacity; otherwise
  // the content would refer to a state that doesn't exist.
  if (opacity != 1.0f) content += "/GS0 gs\n";
  for (const CIA_Stroke& stroke : strokes) CIA_AppendStrokePath(content, stroke);

  // Wider by 1.5 on each side than the margin used when strokes are set: width 1 gives 2 instead
  // of 0.5.
  const float margin = (GetMinWidth() + 3) / 2;
  cachedBox = GetInkBounds();
  // The flag can be set without a check, as GetInkList drops strokes without points and at least
  // one stroke is left here.
  hasCachedBox = true;
  const vl_float_rect rect(cachedBox.left - margin, cachedBox.right + margin, cachedBox.bottom - margin,
                           cachedBox.top + margin);
  pdf_object_dictionary::set_at_rect(dict, "Rect", rect);
  // The content keeps page coordinates; the matrix moves the rectangle's lower left corner to the
  // origin. With a left edge of 98, a point at x 100 lands at 2.
  pdf_object_stream* stream = WriteAppearanceStream(
      vl_bytestring::construct("N"), rect, vl_matrix(1, 0, 0, 1, -rect.left, -rect.bottom),
      vl_bytestring::construct(content.data(), static_cast<int32_t>(content.size())), vl_bytestring(), false);
  if (stream && stream->dict) {
    // The picture's image resources do not belong to the drawing.
    pdf_object_dictionary::remove_at(stream->dict, "Resources");
    if (opacity != 1.0f) RF_WriteAppearanceResources(opacity, stream, vl_bytestring::construct("GS0"));
  }
  if (pdf_annot* annot = GetPDFAnnot()) annot->clear_cached_forms();
}

// Tests a point in the coordinates of "Rect". Whatever lies outside "Rect" is no hit, so a
// rectangle that is out of step with the strokes hides parts of them.
bool CIA_Annot::HitStrokes(float x, float y) {
  CIA_StrokeList strokes;
  if (!GetInkList(strokes)) return false;
  vl_float_rect rect;
  GetRect(rect);
  if (x < rect.left || x > rect.right || y < rect.bottom || y > rect.top) return false;
  const float w1 = GetMinWidth(), h = w1 / 2;
  for (const CIA_Stroke& stroke : strokes) {
    if (stroke.size() == 1) {
      // A dot is tested as a square with the side of the pen width, edges included.
      if (std::fabs(x - stroke[0].x) <= h && std::fabs(y - stroke[0].y) <= h) return true;
      continue;
    }
    for (size_t k = 1; k < stroke.size(); ++k) {
      const vl_float_point a = stroke[k - 1], b = stroke[k];
      // The distance below is measured to the endless line through both points; this box, widened
      // by half the pen, keeps points beyond the ends from counting.
      if (x < std::min(a.x, b.x) - h || x > std::max(a.x, b.x) + h || y < std::min(a.y, b.y) - h ||
          y > std::max(a.y, b.y) + h)
        continue;
      // Cross product over length gives the distance from the line: for (0, 0)-(10, 0) and the
      // point (5, 1) it is 10 / 10 = 1, a hit at width 4. Two points that nearly coincide have no
      // usable direction, so the distance to the first is taken.
      const float dx = b.x - a.x, dy = b.y - a.y;
      float distance = 0;
      if (std::fabs(dx) < 0.001f && std::fabs(dy) < 0.001f)
        distance = std::hypot(x - a.x, y - a.y);
      else
        distance = std::fabs(dy * (x - a.x) - dx * (y - a.y)) / std::hypot(dx, dy);
      if (distance < w1 / 2) return true;
    }
  }
  return false;
}

// Grip 1 moves the strokes by the shift of the left and top edges; the others scale them from the
// edges named in their case. The scale comes from "Rect", which includes the pen margin, and
// SetInkList then derives a new "Rect" from the points, so the result may differ slightly from the
// edges passed in. The appearance is not redrawn here.
void CIA_Annot::FitToRect(int grip, float left, float right, float bottom, float top) {
  CIA_StrokeList strokes;
  if (!GetInkList(strokes) || grip < 1 || grip > 9) return;
  // Checked before anything is written, since one infinite or NaN edge would spoil the stored
  // coordinates.
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top)) return;
  vl_float_rect old;
  GetRect(old);
  const float L0 = old.left, R0 = old.right, B0 = old.bottom, T0 = old.top;
  // An old axis without extent (a "Rect" of no width from a file) would
  // divide by zero: that axis is moved, not scaled.
  const float oldWidth = std::fabs(R0 - L0), oldHeight = std::fabs(T0 - B0);
  const float sx = oldWidth > 0 ? std::fabs(right - left) / oldWidth : 1.0f;
  const float sy = oldHeight > 0 ? std::fabs(top - bottom) / oldHeight : 1.0f;
  for (CIA_Stroke& stroke : strokes) {
    for (vl_float_point& p : stroke) {
      const float x = p.x, y = p.y;
      switch (grip) {
        case 1: p = {x + left - L0, y + top - T0}; break;
        case 3:
        case 4: p = {(x - L0) * sx + left, (y - B0) * sy + bottom}; break;
        case 5:
        case 6: p = {(x - L0) * sx + left, (y - T0) * sy + top}; break;
        case 7:
        case 8: p = {(x - R0) * sx + right, (y - T0) * sy + top}; break;
        case 2:
        case 9: p = {(x - R0) * sx + right, (y - B0) * sy + bottom}; break;
        default: break;
      }
    }
  }
  SetInkList(strokes);
}

// The order matters: the border width goes in before the strokes, whose margin depends on it, and
// the picture comes last because it reads "Rotate" and sets the final "Rect". Null means that no
// annotation was kept.
CIA_Annot* CIA_Annot::CreateOnPage(CRF_PageAnnotList* list, const CIA_StrokeList& strokes, float width,
                                   uint32_t color, float opacity, const vl_float_rect& pageRect,
                                   const vl_dib* bitmap, bool single, int rotate) {
  if (!list || strokes.empty()) return nullptr;
  CRF_Annot* made = list->CreateAnnot(kInk, vl_float_rect());
  auto* annot = dynamic_cast<CIA_Annot*>(made);
  if (!annot) {
    // Without the ink handler the page cannot keep an ink annotation.
    if (made) list->RemoveAnnot(made);
    return nullptr;
  }
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  annot->SetAuthor();
  pdf_datetime now;
  now.set_now();
  annot->SetCreationDate(now);
  annot->SetModifiedDate(now);
  annot->SetSubject(vl_widestring::from_utf8("Pencil"));
  pdf_object_dictionary::set_at_integer(dict, "F", 4);
  annot->SetColor(color);
  // The fraction is cut off: 2.7 is stored as 2 and 0.5 as 0.
  annot->SetBorderWidth(static_cast<int>(width));
  pdf_object_dictionary::set_at_number(dict, "CA", opacity);
  // The picture is taken from the screen: without its turn it would lie
  // across a turned page.
  rotate = ((rotate % 360) + 360) % 360;
  if (rotate != 0) pdf_object_dictionary::set_at_integer(dict, "Rotate", rotate);
  // With `single` only the first stroke is stored; further ones are ignored.
  if (single)
    annot->AddStroke(strokes.front());
  else
    annot->SetInkList(strokes);
  annot->SetPictureAppearance(bitmap, pageRect);
  return annot;
}
