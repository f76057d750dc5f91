/*
 * Draws text-markup annotations as PDF content and stores the result as their normal appearance.
 * CCA_Annot::ResetAppearance drives it: BuildContent turns the colour and the "QuadPoints", or a
 * caret's "Rect", into operators, and CRF_AnnotAppearance::WriteFormStream stores them with the
 * resources they name. Highlights then get a blend mode, carets their own matrix, box and graphics
 * state. CRF_AnnotAppearance holds borrowed pointers to the appearance entries and reads them
 * again after a write, since a write can replace them. The state names in the content must match
 * the "ExtGState" entries written here.
 */
#include "reader/modules/TextMarkup/ca_annot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {


// Returns the dictionary under the key, putting in a new empty one when the entry is missing or of
// another type. A null parent gives null, so calls can be nested and only the last result checked.
// When set_at fails it has released the new dictionary already.
pdf_object_dictionary* EnsureDict(pdf_object_dictionary* parent, const char* key) {
  if (!parent) return nullptr;
  pdf_object_dictionary* dict = pdf_as_dictionary(pdf_object_dictionary::get_element_value(parent, key));
  if (dict) return dict;
  dict = pdf_new_dictionary();
  if (!dict || !pdf_object_dictionary::set_at(parent, key, dict)) return nullptr;
  return dict;
}

vl_bytestring Name(const char* text) { return vl_bytestring::construct(text); }

// std::isfinite is overloaded and cannot be passed to std::all_of by name; this gives it one
// signature.
bool Finite(float v) { return std::isfinite(v); }

// Channels of a packed colour as "r g b" with the given decimals.
void AppendChannels(std::string& out, uint32_t color, int decimals) {
  // Red is the lowest byte. The yellow 0x00FFFF with three decimals gives "1.000 1.000 0.000 ",
  // and the closing blank lets the operator follow directly.
  const uint32_t channels[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
  for (uint32_t channel : channels) {
    CCA_AppendFixed(out, static_cast<double>(channel) / 255.0, decimals);
    out += ' ';
  }
}

// The point (10, 20.5) with "m" gives "10.000 20.500 m ".
void AppendPoint(std::string& out, double x, double y, const char* op) {
  CCA_AppendFixed(out, x, 3);
  out += ' ';
  CCA_AppendFixed(out, y, 3);
  out += ' ';
  out += op;
  out += ' ';
}

// The line "w x0 y0 m x1 y1 l S" of underlines and strike-outs.
void AppendLine(std::string& out, double w, double x0, double y0, double x1, double y1) {
  CCA_AppendFixed(out, w, 3);
  out += " w ";
  AppendPoint(out, x0, y0, "m");
  AppendPoint(out, x1, y1, "l");
  out += "S\n";
}

// Waves have 4 w per period: a line of page length needs far fewer
// vertices than this; a hostile "QuadPoints" must not make millions.
constexpr int kMaxWaveVertices = 20000;

// Draws a zigzag around a base line an eighth of the height above the lower edge. For an upright
// box from (0, 100) to (80, 120) with w 1, the base line is y 102.5; the wave starts at (0,
// 103.5), goes to (2, 101.5), then (4, 103.5), and so on.
void AppendSquiggly(std::string& out, const float* q, double w) {
  const double sx = q[0] + (q[4] - q[0]) / 8, sy = q[5] + (q[1] - q[5]) / 8;
  const double ex = q[2] + (q[6] - q[2]) / 8, ey = q[7] + (q[3] - q[7]) / 8;
  const double dx = (ex - sx) / 8, dy = (ey - sy) / 8;
  const double length = std::hypot(dx, dy);
  // The length is an eighth of the base line. Near zero it gives no direction, and the division
  // below would fail.
  if (length <= 0.001) return;
  // A zero step never leaves the box: the wave would never end.
  if (!(w >= 0.0001) || !std::isfinite(w)) return;
  // The step u has length w and points along the base line. The wave advances 2 w per vertex and
  // swings w to either side, which makes the 4 w period.
  const double ux = dx / length * w, uy = dy / length * w;
  const double ax = -uy, ay = ux;  // u turned by +90 degrees
  const double bx = uy, by = -ux;  // by -90 degrees
  CCA_AppendFixed(out, w, 3);
  out += " w ";
  AppendPoint(out, sx + ax, sy + ay, "m");
  const double minX = std::min(sx, ex), maxX = std::max(sx, ex);
  const double minY = std::min(sy, ey), maxY = std::max(sy, ey);
  double px = sx, py = sy;
  // The test is made before the step, so the last vertex may lie up to 2 w past the end: in the
  // example the point at x 80 still passes and one at x 82 is drawn. The counter ends the loop
  // whatever the numbers are.
  for (int k = 1; k <= kMaxWaveVertices && px >= minX && px <= maxX && py >= minY && py <= maxY; ++k) {
    px += 2 * ux;
    py += 2 * uy;
    if (k % 2 == 1)
      AppendPoint(out, px + bx, py + by, "l");
    else
      AppendPoint(out, px + ax, py + ay, "l");
    if (px < minX) break;
  }
  out += "S\n";
}

}  // namespace

void CCA_AppendFixed(std::string& out, double value, int decimals) {
  // A finite float needs at most 39 digits, a sign, a point and its decimals, so it fits with room
  // for the six decimals used here. A double too long for the buffer is reported as an error and
  // appends nothing.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (result.ec == std::errc()) out.append(buf, result.ptr);
}

void CCA_AppendQuadDrawing(std::string& out, const vl_bytestring& subtype, const float* quads, int count) {
  // Highlights only collect outlines in the loop and are painted by one "f" at the end. Filling
  // each one by itself would darken places where two quadrilaterals overlap, because the colour is
  // laid on with Multiply and an opacity.
  const bool highlight = subtype == "Highlight";
  for (int i = 0; i < count; ++i) {
    const float* q = quads + 8 * i;
    // P0..P3 = (q[0], q[1]) .. (q[6], q[7]); not-finite numbers draw nothing.
    if (!std::all_of(q, q + 8, Finite)) continue;
    // The line width is a twentieth of the y distance between P1 and P3: a box from y 100 to y 120
    // gives 1.
    const double w = std::fabs(static_cast<double>(q[7]) - q[3]) / 20;
    if (subtype == "Underline") {
      // Both ends lie an eighth above the lower edge, at y 102.5 for a box from 100 to 120.
      AppendLine(out, w, q[0] + (q[4] - q[0]) / 8.0, q[5] + (q[1] - q[5]) / 8.0, q[2] + (q[6] - q[2]) / 8.0,
                 q[7] + (q[3] - q[7]) / 8.0);
    } else if (subtype == "StrikeOut") {
      // The ends are the middles of the left and right sides, y 110 for the same box.
      AppendLine(out, w, (q[0] + q[4]) / 2.0, (q[1] + q[5]) / 2.0, (q[2] + q[6]) / 2.0, (q[3] + q[7]) / 2.0);
    } else if (subtype == "Squiggly") {
      AppendSquiggly(out, q, w);
    } else if (highlight) {
      // "QuadPoints" lists the upper pair and then the lower pair, so the outline runs P0, P1, P3,
      // P2. Taken in stored order the sides would cross.
      AppendPoint(out, q[0], q[1], "m");
      AppendPoint(out, q[2], q[3], "l");
      AppendPoint(out, q[6], q[7], "l");
      AppendPoint(out, q[4], q[5], "l");
    }
  }
  if (highlight) out += "f\n";
}

uint32_t CCA_GetColor(CRF_MarkupAnnot* annot) {
  uint32_t color = 0;
  if (!annot || !annot->GetColor(color)) return 0;
  return color;
}

// ---------------------------------------------------------------- appearance

CRF_AnnotAppearance::CRF_AnnotAppearance(CRF_Annot* owner) : annot(owner) { Reload(); }

// The three pointers are borrowed from the annotation's dictionary and are valid only until an
// entry is replaced, so the methods that write an entry end with this call. Without "AP" all three
// are null.
void CRF_AnnotAppearance::Reload() {
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(annot ? annot->GetAnnotDict() : nullptr, "AP");
  normal = ap ? pdf_object_dictionary::get_element_value(ap, "N") : nullptr;
  rollover = ap ? pdf_object_dictionary::get_element_value(ap, "R") : nullptr;
  down = ap ? pdf_object_dictionary::get_element_value(ap, "D") : nullptr;
}

// Each entry may be one stream or a dictionary with a stream for each state, and both forms are
// covered. An entry that is neither is passed over.
template <typename Apply>
void CRF_AnnotAppearance::ForEachStream(Apply apply) {
  for (pdf_object* entry : {normal, rollover, down}) {
    if (pdf_object_stream* stream = pdf_as_stream(entry)) {
      if (stream->dict) apply(stream->dict);
    } else if (pdf_object_dictionary* states = pdf_as_dictionary(entry)) {
      for (int32_t position = pdf_object_dictionary::get_start_position(states); position != 0;) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(states, position, key, value);
        // The states are usually references, which have to be resolved before the type can be
        // tested.
        pdf_object_stream* state = pdf_as_stream(pdf_object::get_direct(value));
        if (state && state->dict) apply(state->dict);
      }
    }
  }
}

void CRF_AnnotAppearance::SetBBox(const vl_float_rect& box) {
  ForEachStream([&box](pdf_object_dictionary* dict) { pdf_object_dictionary::set_at_rect(dict, "BBox", box); });
}

void CRF_AnnotAppearance::SetMatrix(const vl_matrix& matrix) {
  ForEachStream(
      [&matrix](pdf_object_dictionary* dict) { pdf_object_dictionary::set_at_matrix(dict, "Matrix", matrix); });
}

// A dictionary of states needs a state name; with an empty one the result is null and callers have
// to stop there.
pdf_object_stream* CRF_AnnotAppearance::GetNormalStream(const vl_bytestring& state) const {
  if (pdf_object_stream* stream = pdf_as_stream(normal)) return stream;
  pdf_object_dictionary* states = pdf_as_dictionary(normal);
  if (!states || state.is_empty()) return nullptr;
  return pdf_as_stream(pdf_object_dictionary::get_element_value(states, state.view()));
}

void CRF_AnnotAppearance::SetNormalStream(uint32_t objnum, const vl_bytestring& state) {
  pdf_annot* engine = annot ? annot->GetPDFAnnot() : nullptr;
  pdf_document* document = engine && engine->get_list() ? engine->get_list()->get_document() : nullptr;
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!document || !dict || objnum == 0) return;
  if (!pdf_as_stream(document->get_indirect_object(objnum))) return;
  pdf_object_dictionary* ap = EnsureDict(dict, "AP");
  if (!ap) return;
  pdf_object* n = pdf_object_dictionary::get_element_value(ap, "N");
  // An existing dictionary of states gets or changes just the named entry, and without a state
  // name it stays as it is. Writing "N" itself here would lose the other states.
  if (pdf_object_dictionary* states = pdf_as_dictionary(n)) {
    if (!state.is_empty()) pdf_object_dictionary::set_at_reference(states, state.view(), document, objnum);
  } else if (!n && !state.is_empty()) {
    // There is no "N" yet but a state is named, so the dictionary is made first.
    pdf_object_dictionary* states = pdf_new_dictionary();
    if (states && pdf_object_dictionary::set_at(ap, "N", states))
      pdf_object_dictionary::set_at_reference(states, state.view(), document, objnum);
  } else {
    // Reached without a state name, or when "N" is present but is no dictionary: the reference
    // becomes "N" itself.
    pdf_object_dictionary::set_at_reference(ap, "N", document, objnum);
  }
  Reload();
}

bool CRF_AnnotAppearance::WriteFormStream(const std::string& content, const CCA_AppearanceParams& params,
                                          const vl_bytestring& state) {
  if (!annot) return false;
  // Without a matrix of its own the form is moved by its box's lower left corner: a box starting
  // at (100, 400) gives the translation (-100, -400).
  const vl_matrix matrix = params.hasMatrix ? params.matrix
                                            : vl_matrix(1, 0, 0, 1, -params.bbox.left, -params.bbox.bottom);
  const vl_bytestring data = vl_bytestring::construct(content.data(), static_cast<int32_t>(content.size()));
  // Reuses the normal stream of the state (its object and other entries),
  // else makes one with the next free object number under the table lock.
  pdf_object_stream* stream = annot->WriteAppearanceStream(vl_bytestring::construct("N"), params.bbox, matrix, data, state, false);
  // From here on the stream holds the new content; a false further down means that its resources
  // are incomplete.
  if (!stream || !stream->dict) return false;
  pdf_object_dictionary* dict = stream->dict;
  pdf_object_dictionary::set_at_name(dict, "Type", Name("XObject"));
  pdf_object_dictionary::set_at_name(dict, "Subtype", Name("Form"));
  pdf_object_dictionary::set_at_integer(dict, "FormType", 1);
  pdf_object_dictionary* resources = EnsureDict(dict, "Resources");
  if (!resources) return false;
  pdf_object_array* procSet = pdf_new_array();
  if (!procSet) return false;
  if (!pdf_object_array::add_name(procSet, Name(params.procSet))) {
    // Until set_at takes the array nobody owns it, so this exit has to release it.
    pdf_object::release(procSet);
    return false;
  }
  // set_at releases the array itself when it fails.
  if (!pdf_object_dictionary::set_at(resources, "ProcSet", procSet)) return false;
  pdf_object_dictionary* states = EnsureDict(resources, "ExtGState");
  // A failed "ExtGState" arrives here as null and comes out as null, so the check of gs covers
  // both calls.
  pdf_object_dictionary* gs = EnsureDict(states, params.stateName);
  if (!gs) return false;
  pdf_object_dictionary::set_at_name(gs, "Type", Name("ExtGState"));
  // "CA" applies to strokes and "ca" to fills. Both are set because highlights are filled and the
  // other subtypes are stroked.
  pdf_object_dictionary::set_at_number(gs, "CA", params.opacity);
  pdf_object_dictionary::set_at_number(gs, "ca", params.opacity);
  pdf_object_dictionary::set_at_boolean(gs, "AIS", false);
  Reload();
  return true;
}

// ---------------------------------------------------------------- annotation

std::string CCA_Annot::BuildContent() {
  pdf_object_dictionary* dict = GetAnnotDict();
  vl_bytestring subtype;
  GetSubtype(subtype);
  const uint32_t color = CCA_GetColor(this);
  std::string content;
  // Highlights are filled, so their colour is set with "rg"; the others are stroked and use "RG".
  if (subtype == "Highlight") {
    content = "/TEGS gs ";
    AppendChannels(content, color, 6);
    content += "rg \n";
  } else {
    content = "/TEGS gs ";
    AppendChannels(content, color, 6);
    content += "RG\n";
  }
  if (subtype == "Caret") {
    // A caret lacking "Rect" or "RD", or one with a "Sy" entry, gets only the state and colour set
    // above, and nothing is drawn.
    if (!dict || !pdf_object_dictionary::key_exist(dict, "Rect") || !pdf_object_dictionary::key_exist(dict, "RD") ||
        pdf_object_dictionary::key_exist(dict, "Sy"))
      return content;
    vl_float_rect rect;
    GetRect(rect);
    // Only the size of "Rect" is used: the caret is drawn from its own origin and placed by the
    // form's matrix.
    const double w = static_cast<double>(rect.right) - rect.left, h = static_cast<double>(rect.top) - rect.bottom;
    // Assigned, not appended: carets use the state "CEGS" in place of the "TEGS" start.
    content = "/CEGS gs \n ";
    AppendChannels(content, color, 3);
    content += "RG ";
    CCA_AppendFixed(content, h / 20, 4);
    content += " w\n";
    auto point = [&content](double x, double y, const char* tail) {
      CCA_AppendFixed(content, x, 4);
      content += ' ';
      CCA_AppendFixed(content, y, 4);
      content += tail;
    };
    // An open wedge: for a width of 8 and a height of 16 the points are (1, 4), (4, 13.2) and (7,
    // 4), with a line width of 0.8.
    point(w * 0.125, h * 0.25, " m\n");
    point(w * 0.5, h * 0.825, " l\n");
    point(w * 0.875, h * 0.25, " l\n S ");
    return content;
  }
  pdf_object_array* quads = dict ? pdf_object_dictionary::get_array(dict, "QuadPoints") : nullptr;
  if (!quads) return content;
  // Numbers left over after the last full eight are ignored: 17 numbers make two quadrilaterals.
  const int count = pdf_object_array::get_count(quads) / 8;
  std::vector<float> points(static_cast<size_t>(count) * 8);
  for (int i = 0; i < count * 8; ++i) {
    pdf_object* element = pdf_object_array::get_element_value(quads, i);
    // An element that is no number becomes NaN, which makes CCA_AppendQuadDrawing leave out that
    // one quadrilateral and keep the rest.
    points[static_cast<size_t>(i)] = pdf_as_number(element) ? pdf_object::get_number(element) : NAN;
  }
  CCA_AppendQuadDrawing(content, subtype, points.data(), count);
  return content;
}

// Works on the stream that exists already, so it must follow WriteFormStream; with no normal
// stream it does nothing. The opacity in "TEGS" is kept, because EnsureDict returns the existing
// state.
void CCA_Annot::SetBlendMode(const char* mode) {
  CRF_AnnotAppearance appearance(this);
  pdf_object_stream* stream = appearance.GetNormalStream(vl_bytestring());
  if (!stream || !stream->dict) return;
  pdf_object_dictionary* group = pdf_new_dictionary();
  if (!group) return;
  pdf_object_dictionary::set_at_name(group, "S", Name("Transparency"));
  pdf_object_dictionary::set_at_name(group, "Type", Name("Group"));
  if (!pdf_object_dictionary::set_at(stream->dict, "Group", group)) return;
  pdf_object_dictionary* states = EnsureDict(EnsureDict(stream->dict, "Resources"), "ExtGState");
  pdf_object_dictionary* gs = EnsureDict(states, "TEGS");
  if (!gs) return;
  pdf_object_dictionary::set_at_name(gs, "Type", Name("ExtGState"));
  pdf_object_dictionary::set_at_name(gs, "BM", Name(mode));
}

// The dictionary has to be complete before this call, since the box, colour, opacity and points
// are all read from it.
void CCA_Annot::ResetAppearance() {
  pdf_object_dictionary* dict = GetAnnotDict();
  pdf_annot* engine = GetPDFAnnot();
  if (!dict || !engine) return;
  vl_bytestring subtype;
  GetSubtype(subtype);
  const std::string content = BuildContent();
  float opacity = 1;
  GetOpacity(opacity);
  CCA_AppearanceParams params;
  GetRect(params.bbox);
  params.opacity = opacity;
  CRF_AnnotAppearance appearance(this);
  if (!appearance.WriteFormStream(content, params, vl_bytestring())) return;
  // Multiply lets the dark text under the colour stay readable.
  if (subtype == "Highlight") SetBlendMode("Multiply");
  if (subtype == "Caret" && !pdf_object_dictionary::key_exist(dict, "Sy")) {
    // Replaces the translation that WriteFormStream has just written, so it has to come after it.
    appearance.SetMatrix(caretMatrix);
    const vl_float_rect rd = GetRectDifferences();
    const vl_float_rect rect = params.bbox;
    // The box is in the caret's own coordinates, less the differences in "RD": a "Rect" of 8 by 16
    // without differences gives 0 to 8 and 0 to 16, the frame in which BuildContent placed the
    // points.
    appearance.SetBBox(vl_float_rect(-rd.left, (rect.right - rect.left) - rd.right, -rd.bottom,
                                     (rect.top - rect.bottom) - rd.top));
    pdf_object_stream* stream = appearance.GetNormalStream(vl_bytestring());
    pdf_object_dictionary* resources = stream ? EnsureDict(stream->dict, "Resources") : nullptr;
    pdf_object_dictionary* cegs = EnsureDict(EnsureDict(resources, "ExtGState"), "CEGS");
    if (cegs) {
      // Without "CA" the opacity is 1, the PDF default, as in "TEGS": 0
      // would make the caret invisible.
      pdf_object_dictionary::set_at_name(cegs, "BM", Name("Normal"));
      pdf_object_dictionary::set_at_number(cegs, "CA", opacity);
      pdf_object_dictionary::set_at_number(cegs, "ca", opacity);
      pdf_object_dictionary::set_at_boolean(cegs, "AIS", false);
      pdf_object_dictionary::set_at_name(cegs, "Type", Name("ExtGState"));
    }
  }
  // Forms the engine has already parsed would otherwise go on showing the old appearance.
  engine->clear_cached_forms();
}
