/*
 * Builds PDF line annotations and keeps their appearance streams in step with their dictionaries.
 * The dictionary is the only source for a drawing: creation and edits write entries such as "L",
 * "Rect", "BS" and "LE", then RegenerateLine finds or makes the "N" stream and
 * CPA_WriteLineAppearance turns the entries into content operators. Line endings are drawn last
 * and may widen "Rect", so entries must be complete before the appearance is written. SetLine and
 * ScaleFromHandle change the dictionary alone; a caller that wants new content calls
 * ResetAppearance afterwards. The document lock is held just while a new object is registered.
 */
#include "reader/modules/LineArrow/la_line_annot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_memory.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_markup_paths.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {

// Fixed decimals without the locale's separator.
void AppendFixed(std::string& out, float value, int decimals) {
  // The largest float has 39 digits before the point; with a sign, the point and six decimals that
  // is 47 characters, so 64 are enough and the result's error code needs no check.
  char buf[64];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, decimals);
  out.append(buf, result.ptr);
}

// Each number is followed by a space, which also separates the last one from the operator: {1.5}
// with "w" gives "1.500000 w" and a line end.
void AppendNumbers(std::string& out, std::initializer_list<float> values, const char* op) {
  for (float v : values) {
    AppendFixed(out, v, 6);
    out += ' ';
  }
  out += op;
  out += "\r\n";
}

// A value of another type under the key is replaced by the new dictionary. Null means that the
// allocation or the insertion failed, so callers must check before going deeper.
pdf_object_dictionary* EnsureDict(pdf_object_dictionary* parent, const char* key) {
  pdf_object_dictionary* dict = pdf_as_dictionary(pdf_object_dictionary::get_element_value(parent, key));
  if (dict) return dict;
  dict = pdf_new_dictionary();
  if (!dict || !pdf_object_dictionary::set_at(parent, key, dict)) return nullptr;
  return dict;
}

// Takes the points in either order and adds half the width on each side: (110,70) and (10,20) with
// width 4 give left 8, right 112, bottom 18 and top 72.
vl_float_rect LineRect(const vl_float_point& a, const vl_float_point& b, float w) {
  return vl_float_rect(std::min(a.x, b.x) - w / 2, std::max(a.x, b.x) + w / 2, std::min(a.y, b.y) - w / 2,
                       std::max(a.y, b.y) + w / 2);
}

bool SetLineArray(pdf_object_dictionary* dict, const vl_float_point& a, const vl_float_point& b) {
  pdf_object_array* line = pdf_new_array();
  if (!line) return false;
  for (float v : {a.x, a.y, b.x, b.y}) pdf_object_array::add_number(line, v);
  return pdf_object_dictionary::set_at(dict, "L", line);
}

// Grows the box by another; an empty box takes the other as it is.
void Unite(vl_float_rect& box, bool& any, const vl_float_rect& part) {
  // The flag, not the numbers in box, says whether box holds anything yet, so the values of an
  // unfilled box never enter the minimum and maximum.
  if (!any) {
    box = part;
    any = true;
    return;
  }
  box.left = std::min(box.left, part.left);
  box.right = std::max(box.right, part.right);
  box.bottom = std::min(box.bottom, part.bottom);
  box.top = std::max(box.top, part.top);
}

// One ending at p, v pointing away from the line; false when nothing is drawn.
bool AppendEnding(std::string& out, const vl_bytestring& name, RF_PathPoint p, RF_PathPoint v, float w,
                  bool filled, vl_float_rect& box) {
  // The generators write both the path and the box it covers; only the painting operator is chosen
  // here. An unknown name leaves the content untouched.
  vl_bytestring path;
  bool closed = true;
  switch (LineEndingFromName(name)) {
    case 1:
      // Aligned with the line: the generator turns the square by the angle of v.
      GetSquareEndingPath(p, v, w, path, box);
      break;
    case 2:
      // The circle has the line width as its radius: p (100,50) with w 2 gives the square 98..102
      // by 48..52.
      BuildEllipsePath(vl_float_rect(p.x - w, p.x + w, p.y - w, p.y + w), 0, path, box);
      break;
    case 3:
      GetDiamondEndingPath(p, v, w, path, box);
      break;
    case 4:
      GetArrowHeadPath(p, v, 5 * w, path, box);
      closed = false;
      break;
    case 5:
      GetClosedArrowPath(p, v, w, path, box);
      break;
    case 6:
      GetButtEndingPath(p, v, w, path, box);
      closed = false;
      break;
    case 7:
      GetReverseArrowPath(p, v, w, path, box);
      closed = false;
      break;
    case 8:
      GetReverseClosedArrowPath(p, v, w, path, box);
      break;
    case 9:
      GetSlashEndingPath(p, v, w, path, box);
      closed = false;
      break;
    default:
      return false;
  }
  // Without a path there must be no painting operator and no box for the caller to unite.
  if (path.is_empty()) return false;
  out.append(reinterpret_cast<const char*>(path.bytes()), static_cast<size_t>(path.get_length()));
  // "S" strokes an open ending as it is, even when an interior colour exists. A closed one gets
  // "h" to join its last point to the first, then "B" to fill and stroke or "S" to stroke only.
  out += !closed ? "S\r\n" : filled ? "h\r\nB\r\n" : "h\r\nS\r\n";
  return true;
}

// The endings of "LE"; false when none was drawn.
bool AppendEndings(std::string& out, pdf_object_dictionary* dict, vl_float_rect& box) {
  // The endings sit on the points shifted by "LL"; with no such entry these are the points of "L"
  // themselves.
  pdf_object_array* le = pdf_object_dictionary::get_array(dict, "LE");
  vl_float_point a, b;
  if (!le || !CPA_GetLeaderLinePoints(dict, a, b)) return false;
  const float w = CPA_GetLineWidth(dict);
  const bool filled = pdf_object_dictionary::key_exist(dict, "IC");
  if (filled) {
    // The interior colour fills the closed endings; without it they would
    // fill in the content's default black.
    pdf_object_array* ic = pdf_object_dictionary::get_array(dict, "IC");
    AppendNumbers(out,
                  {pdf_object_array::get_number(ic, 0), pdf_object_array::get_number(ic, 1),
                   pdf_object_array::get_number(ic, 2)},
                  "rg");
  }
  bool any = false;
  // Entry 0 belongs to the start and entry 1 to the end. Further entries are ignored, and a
  // shorter array leaves the second end bare.
  const int count = std::min(pdf_object_array::get_count(le), 2);
  for (int i = 0; i < count; ++i) {
    // p is the end being decorated and q the opposite one, so p - q points outwards: for a line
    // from (0,0) to (10,0) the start gets (-10,0) and the end (10,0).
    const vl_float_point p = i == 0 ? a : b;
    const vl_float_point q = i == 0 ? b : a;
    const vl_bytestring name = pdf_object_array::get_string(le, i);
    if (name == vl_bytestring::construct("None")) continue;
    vl_float_rect part;
    if (AppendEnding(out, name, {p.x, p.y}, {p.x - q.x, p.y - q.y}, w, filled, part)) Unite(box, any, part);
  }
  return any;
}

// "AP" and its "N" stream made when missing, the appearance written, the
// engine's cached forms dropped.
void RegenerateLine(pdf_annot* annot) {
  pdf_object_dictionary* dict = annot ? annot->get_annot_dict() : nullptr;
  pdf_document* document = annot && annot->get_list() ? annot->get_list()->get_document() : nullptr;
  if (!dict || !document) return;
  pdf_object_dictionary* ap = EnsureDict(dict, "AP");
  if (!ap) return;
  pdf_object_stream* stream = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  if (!stream) {
    pdf_object_dictionary* streamDict = pdf_new_dictionary();
    stream = streamDict ? vl_new<pdf_object_stream>() : nullptr;
    if (!stream) {
      // The dictionary is not yet attached to a stream here, so it is released by itself. After
      // init_stream the failure path below destroys the stream instead.
      pdf_object::destroy(streamDict);
      return;
    }
    pdf_object_stream::init_stream(stream, streamDict);
    pdf_object_dictionary::set_at_name(streamDict, "Type", vl_bytestring::construct("XObject"));
    pdf_object_dictionary::set_at_name(streamDict, "Subtype", vl_bytestring::construct("Form"));
    pdf_object_dictionary::set_at_integer(streamDict, "FormType", 1);
    uint32_t objnum = 0;
    {
      // The inner block ends the lock before CPA_WriteLineAppearance is called, because that
      // function takes the same document's lock itself to register a new "GS0".
      vl_lock_guard guard(document->get_lock());
      objnum = document->add_indirect_object(stream);
    }
    if (!objnum) {
      pdf_object::destroy(stream);
      return;
    }
    // PDF streams must be indirect objects, so "N" holds a reference to the registered number and
    // not the stream itself.
    pdf_object_dictionary::set_at_reference(ap, "N", document, objnum);
  }
  CPA_WriteLineAppearance(dict, stream, document);
  // Done after the stream is rewritten, so that a form cached from the old content is not drawn
  // again.
  annot->clear_cached_forms();
}

}  // namespace

// "BS" may also be a stream, in which case its dictionary is used. The fallback of 1 agrees with
// Create, which leaves "BS" out for widths close to 1.
float CPA_GetLineWidth(pdf_object_dictionary* dict) {
  pdf_object* bs = pdf_object_dictionary::get_element_value(dict, "BS");
  pdf_object_dictionary* bsDict = pdf_as_dictionary(bs);
  if (pdf_object_stream* stream = pdf_as_stream(bs)) bsDict = stream->dict;
  if (!bsDict || !pdf_object_dictionary::key_exist(bsDict, "W")) return 1;
  return pdf_object_dictionary::get_number(bsDict, "W");
}

bool CPA_GetLinePoints(pdf_object_dictionary* dict, vl_float_point& start, vl_float_point& end) {
  pdf_object_array* line = pdf_object_dictionary::get_array(dict, "L");
  if (!line || pdf_object_array::get_count(line) < 4) return false;
  // All four elements are checked before either point is assigned, so a false result leaves the
  // caller's points unchanged.
  for (int i = 0; i < 4; ++i)
    if (!pdf_as_number(pdf_object_array::get_element_value(line, i))) return false;
  start = {pdf_object_array::get_number(line, 0), pdf_object_array::get_number(line, 1)};
  end = {pdf_object_array::get_number(line, 2), pdf_object_array::get_number(line, 3)};
  return true;
}

bool CPA_GetLeaderLinePoints(pdf_object_dictionary* dict, vl_float_point& start, vl_float_point& end) {
  if (!CPA_GetLinePoints(dict, start, end)) return false;
  if (!pdf_object_dictionary::key_exist(dict, "LL")) return true;
  const float ll = pdf_object_dictionary::get_number(dict, "LL");
  const float dx = end.x - start.x, dy = end.y - start.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  // A line without length has no direction to turn, and dividing by len would fail; the points
  // stay unshifted and still count as valid.
  if (len <= 0) return true;
  // d turned by +90 degrees is (-d.y, d.x); by -90 degrees (d.y, -d.x).
  const float ox = (ll >= 0 ? -dy : dy) / len * std::fabs(ll);
  // For (0,0) to (10,0), "LL" 5 gives the offset (0,5) and moves the line to y 5; "LL" -5 moves it
  // to y -5.
  const float oy = (ll >= 0 ? dx : -dx) / len * std::fabs(ll);
  start = {start.x + ox, start.y + oy};
  end = {end.x + ox, end.y + oy};
  return true;
}

void CPA_WriteLineAppearance(pdf_object_dictionary* dict, pdf_object_stream* stream,
                             pdf_indirect_objects* holder) {
  if (!dict || !stream) return;
  if (!stream->dict) {
    pdf_object_dictionary* streamDict = pdf_new_dictionary();
    if (!streamDict) return;
    pdf_object_stream::init_stream(stream, streamDict);
  }
  // The present "Rect" is the starting box and can only grow below. After a change of geometry it
  // must therefore be set anew first, as SetLine does, or the old extent would remain.
  vl_float_rect rect = pdf_object_dictionary::get_rect(dict, "Rect");
  rect.normalize();
  std::string content;
  if (pdf_object_array* c = pdf_object_dictionary::get_array(dict, "C"))
    AppendNumbers(content,
                  {pdf_object_array::get_number(c, 0), pdf_object_array::get_number(c, 1),
                   pdf_object_array::get_number(c, 2)},
                  "RG");
  // Without "BS" no width is written and the content's initial width of 1 applies.
  if (pdf_object_dictionary* bs = pdf_object_dictionary::get_dict(dict, "BS"))
    AppendNumbers(content, {pdf_object_dictionary::get_number(bs, "W")}, "w");
  if (pdf_object_dictionary::key_exist(dict, "CA")) {
    pdf_object_dictionary* resources = EnsureDict(stream->dict, "Resources");
    pdf_object_dictionary* states = resources ? EnsureDict(resources, "ExtGState") : nullptr;
    pdf_object_dictionary* gs =
        states ? pdf_as_dictionary(pdf_object_dictionary::get_element_value(states, "GS0")) : nullptr;
    // A new state needs a holder to get an object number. With a null holder an existing "GS0" is
    // still updated and used, but none is made and the opacity is left out of the content.
    if (states && !gs && holder) {
      gs = pdf_new_dictionary();
      uint32_t objnum = 0;
      if (gs) {
        pdf_object_dictionary::set_at_name(gs, "Type", vl_bytestring::construct("ExtGState"));
        vl_lock_guard guard(holder->get_lock());
        objnum = holder->add_indirect_object(gs);
      }
      // Until registration succeeds the state belongs to this function. On failure it is destroyed
      // and the pointer cleared, so the block below neither writes to it nor names it in the
      // content.
      if (objnum)
        pdf_object_dictionary::set_at_reference(states, "GS0", holder, objnum);
      else if (gs)
        pdf_object::destroy(gs), gs = nullptr;
    }
    // "CA" is the opacity of strokes and "ca" that of fills; both get the annotation's value so
    // that filled endings match the line. The operator has to come before the painting operators
    // it affects.
    if (gs) {
      const float ca = pdf_object_dictionary::get_number(dict, "CA");
      pdf_object_dictionary::set_at_number(gs, "CA", ca);
      pdf_object_dictionary::set_at_number(gs, "ca", ca);
      pdf_object_dictionary::set_at_boolean(gs, "AIS", false);
      content += "/GS0 gs\r\n";
    }
  }
  pdf_object_array* line = pdf_object_dictionary::get_array(dict, "L");
  AppendNumbers(content, {pdf_object_array::get_number(line, 0), pdf_object_array::get_number(line, 1)}, "m");
  AppendNumbers(content, {pdf_object_array::get_number(line, 2), pdf_object_array::get_number(line, 3)}, "l");
  content += "S\r\n";
  if (pdf_object_dictionary::key_exist(dict, "LE")) {
    vl_float_rect endings;
    if (AppendEndings(content, dict, endings)) {
      // The endings box is already filled, so the flag starts as true and the box is widened by
      // the old rectangle instead of being overwritten by it.
      bool any = true;
      Unite(endings, any, rect);
      rect = endings;
    }
  }
  pdf_object_dictionary::set_at_rect(dict, "Rect", rect);
  pdf_object_dictionary::set_at_rect(stream->dict, "BBox", rect);
  // The content uses page coordinates, and this matrix moves the lower left corner of the box to
  // the origin: 100..200 by 50..80 becomes 0..100 by 0..30. A viewer then fits that box to "Rect",
  // which puts the drawing back in place and lets MoveBy shift it without new content.
  pdf_object_dictionary::set_at_matrix(stream->dict, "Matrix",
                                       vl_matrix(1, 0, 0, 1, -rect.left, -rect.bottom));
  pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(content.data()),
                              static_cast<int32_t>(content.size()), false);
}

CRF_Annot* CPA_LineAnnot::Create(CRF_PageAnnotList* list, const vl_float_point& release,
                                 const vl_float_point& press, bool arrow, const CPA_LineSettings& settings) {
  CRF_PageAnnotList* pageList = list;
  CRF_Document* document = pageList ? pageList->GetDocument() : nullptr;
  if (!document) return nullptr;
  // The first rectangle covers the bare line; the appearance written below widens it for an arrow
  // head.
  CRF_Annot* annot = pageList->CreateAnnot("Line", LineRect(press, release, settings.lineWidth));
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return annot;
  if (settings.color != 0) annot->SetBorderColor(settings.color);
  if (std::fabs(settings.opacity - 1) >= 0.001f)
    pdf_object_dictionary::set_at_number(dict, "CA", settings.opacity);
  // Opacity and width are stored only when they differ from 1 by at least 0.001, as readers assume
  // 1 for a missing entry.
  if (std::fabs(settings.lineWidth - 1) >= 0.001f) {
    if (pdf_object_dictionary* bs = pdf_new_dictionary()) {
      pdf_object_dictionary::set_at_number(bs, "W", settings.lineWidth);
      pdf_object_dictionary::set_at(dict, "BS", bs);
    }
  }
  // The press point comes first, so the second "LE" entry, the arrow head, lands on the release
  // point.
  SetLineArray(dict, press, release);
  pdf_object_dictionary::set_at_boolean(dict, "Cap", false);
  pdf_object_dictionary::set_at_name(dict, "IT", vl_bytestring::construct("LineArrow"));
  if (arrow) {
    if (pdf_object_array* le = pdf_new_array()) {
      pdf_object_array::add_name(le, vl_bytestring::construct("None"));
      pdf_object_array::add_name(le, vl_bytestring::construct("OpenArrow"));
      pdf_object_dictionary::set_at(dict, "LE", le);
    }
  }
  // Must follow all entries above, since the stream is built from what the dictionary holds at
  // this moment.
  RegenerateLine(annot->GetPDFAnnot());
  annot->SetAuthor();
  pdf_datetime now;
  now.set_now();
  annot->SetCreationDate(now);
  annot->SetModifiedDate(now);
  return annot;
}

void CPA_LineAnnot::ResetAppearance() { RegenerateLine(GetPDFAnnot()); }

// Writes into the dictionary and stream it is given, but registers a new "GS0" with the document
// of this annotation.
void CPA_LineAnnot::WriteAppearance(pdf_object_dictionary* dict, pdf_object_stream* stream) {
  pdf_annot* annot = GetPDFAnnot();
  pdf_document* document = annot && annot->get_list() ? annot->get_list()->get_document() : nullptr;
  CPA_WriteLineAppearance(dict, stream, document);
}

// Shifts "Rect" and "L" by the same amounts and leaves the stream alone: its box keeps the old
// coordinates and is fitted to the new "Rect".
void CPA_LineAnnot::MoveBy(float dx, float dy) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  if (pdf_object_array* r = pdf_object_dictionary::get_array(dict, "Rect");
      r && pdf_object_array::get_count(r) >= 4) {
    vl_float_rect rect = pdf_object_array::get_rect(r);
    rect.left += dx;
    rect.right += dx;
    rect.bottom += dy;
    rect.top += dy;
    pdf_object_dictionary::set_at_rect(dict, "Rect", rect);
  }
  pdf_object_array* line = pdf_object_dictionary::get_array(dict, "L");
  if (!line) return;
  pdf_object_array* moved = pdf_new_array();
  if (!moved) return;
  const int count = pdf_object_array::get_count(line);
  for (int i = 0; i < count; ++i) {
    pdf_object* element = pdf_object_array::get_element_value(line, i);
    // Even positions are x and odd ones y: [10 20 110 70] moved by (5,-3) becomes [15 17 115 67].
    // Other elements are cloned, so the old and the new array share no object.
    if (i < 4 && pdf_as_number(element))
      pdf_object_array::add_number(moved, pdf_object::get_number(element) + (i % 2 == 0 ? dx : dy));
    else
      pdf_object_array::add_object(moved, pdf_object::clone(element, false));
  }
  pdf_object_dictionary::set_at(dict, "L", moved);
}

// Overwrites "Rect" with the box of the bare line, which drops any room added for earlier endings;
// ResetAppearance adds it again.
void CPA_LineAnnot::SetLine(const vl_float_point& start, const vl_float_point& end) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict || !SetLineArray(dict, start, end)) return;
  pdf_object_dictionary::set_at_rect(dict, "Rect", LineRect(start, end, CPA_GetLineWidth(dict)));
}

// Handles run clockwise from the top left corner (0) to the middle of the left side (7). Corners
// scale both axes, side handles one. Only "Rect" changes, not "L" or the content.
void CPA_LineAnnot::ScaleFromHandle(float sx, float sy, int handle) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict || handle < 0 || handle > 7) return;
  vl_float_rect r = pdf_object_dictionary::get_rect(dict, "Rect");
  const float l = r.left, rt = r.right, b = r.bottom, t = r.top;
  const bool left = handle == 0 || handle == 6 || handle == 7;
  const bool right = handle == 2 || handle == 3 || handle == 4;
  const bool top = handle == 0 || handle == 1 || handle == 2;
  const bool bottom = handle == 4 || handle == 5 || handle == 6;
  // The opposite edge stays fixed: with left 100, right 200 and sx 1.5, handle 7 moves left to 50
  // and handle 3 moves right to 250.
  if (left) r.left = rt - (rt - l) * sx;
  if (right) r.right = l + (rt - l) * sx;
  if (top) r.top = b + (t - b) * sy;
  if (bottom) r.bottom = t - (t - b) * sy;
  pdf_object_dictionary::set_at_rect(dict, "Rect", r);
}
