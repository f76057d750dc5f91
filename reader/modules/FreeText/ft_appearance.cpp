// The normal appearances of the three free-text kinds, written in the text
// frame of a layout editor: the form's "Matrix" is the frame's rotation and
// its "BBox" the annotation's rectangle seen from the text anchor.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/base/vl_basic_array.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_object.h"
#include "engine/widgets/pdw_color.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_markup_paths.h"
#include "reader/modules/FreeText/ft_edit.h"
#include "reader/modules/FreeText/ft_model.h"

namespace {

// "%f" without the locale's separator; exactly 0 as "0". A value that is
// not finite (a hostile "Rect") is written 0 rather than breaking the stream.
void Num(std::string& out, float value) {
  if (value == 0 || !std::isfinite(value)) {
    out += '0';
    return;
  }
  // The largest float has 39 digits before the point; with sign, point and six decimals that makes
  // 47 characters, so the buffer holds any finite value and the result needs no error check.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
  out.append(buf, result.ptr);
}

void Row(std::string& out, std::initializer_list<float> values, const char* op) {
  bool first = true;
  for (float v : values) {
    if (!first) out += ' ';
    first = false;
    Num(out, v);
  }
  out += op;
}

// The "re" operator takes corner, width and height, not two corners: left 10, right 60, bottom 20,
// top 50 is written as 10 20 50 30.
void RectRow(std::string& out, const vl_float_rect& r, const char* op) {
  Row(out, {r.left, r.bottom, r.right - r.left, r.top - r.bottom}, op);
}

void Bytes(std::string& out, const vl_bytestring& bytes) {
  out.append(bytes.c_str(), static_cast<size_t>(bytes.get_length()));
}

// Red sits in the low byte, so 0x0000FF is pure red and 0xFF0000 pure blue.
CPDW_Color Rgb(uint32_t packed) {
  return CPDW_Color(CPDW_Color::kind_rgb, static_cast<float>(packed & 0xFF) / 255.0f,
                    static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                    static_cast<float>((packed >> 16) & 0xFF) / 255.0f);
}

void ColorOp(std::string& out, uint32_t packed, bool fill) {
  Bytes(out, CPDW_CoreUtils::GetColorStream(Rgb(packed), fill));
}

// The rectangle's constructor takes left, right, bottom, top, in that order. A negative d shrinks
// the rectangle and may turn it inside out, which Empty detects.
vl_float_rect Inflate(vl_float_rect r, float d) { return vl_float_rect(r.left - d, r.right + d, r.bottom - d, r.top + d); }

// A rotating matrix can swap the edges, so the result is normalized before anyone subtracts one
// edge from another.
vl_float_rect MapRect(const vl_matrix& m, vl_float_rect r) {
  m.transform_rect(r);
  r.normalize();
  return r;
}

vl_float_point MapPoint(const vl_matrix& m, vl_float_point p) {
  m.transform_point(p.x, p.y);
  return p;
}

bool Empty(const vl_float_rect& r) { return r.left >= r.right || r.bottom >= r.top; }

void Dash(std::string& out, CRF_Annot* annot) {
  vl_array<int32_t> dashes;
  annot->GetDashArray(dashes);
  out += '[';
  // A single length serves for both dash and gap: 3 becomes "[3 3] 0 d". An empty array becomes
  // "[] 0 d", a solid line.
  if (dashes.get_size() == 1) {
    out += std::to_string(dashes[0]) + ' ' + std::to_string(dashes[0]);
  } else {
    for (int32_t i = 0; i < dashes.get_size(); ++i) {
      if (i) out += ' ';
      out += std::to_string(dashes[i]);
    }
  }
  out += "] 0 d\n";
}

// Writes the text clipped to t. The clip is set inside q/Q, so it ends with the section, and the
// colour is set before the runs so that it applies to them. The runs' coordinates belong to the
// text frame, hence t must be in that frame too.
void TextSection(std::string& out, const vl_float_rect& t, uint32_t textColor, const vl_bytestring& runs) {
  out += "q\n/Tx BMC\n";
  RectRow(out, t, " re\nW\nn\n");
  out += "BT\n";
  ColorOp(out, textColor, true);
  Bytes(out, runs);
  out += "ET\n";
  out += "EMC\nQ\n";
}

// Returns the path for painting and leaves its bounding box in bbox; callers use one or the other.
// The box reaches beyond area because the arcs bulge outwards.
vl_bytestring Cloud(const vl_float_rect& area, int intensity, vl_float_rect& bbox) {
  int count = FT_GetCloudArcCount(area, intensity);
  vl_bytestring path;
  BuildCloudyBorderPath(area, count, 0, path, bbox);
  return path;
}

// What every generator starts from: the layout editor and its frame.
struct Frame {
  vl_matrix matrix;   // the form's "Matrix"
  vl_matrix inverse;  // page space to the text frame
  vl_float_rect bbox;
  float opacity = 1;
  // Decides both whether the content selects the graphics state and whether Write adds the
  // resource for it; the two must agree, or the stream would name a missing resource.
  bool translucent = false;
};

// Reads "Rect" from the dictionary, so a caller that changes the rectangle must store it first.
// With the text matrix 1 0 0 1 100 700, a "Rect" of left 100, right 200, bottom 680, top 700 gives
// the "BBox" left 0, right 100, bottom -20, top 0.
Frame MakeFrame(CRF_Annot* annot, const CFT_Edit& edit) {
  Frame f;
  const vl_matrix m = edit.GetTextMatrix();
  f.inverse = edit.GetInverseTextMatrix();
  // The translation is dropped: a PDF viewer moves the transformed "BBox" onto "Rect" by itself,
  // so only the rotation part has to be stored.
  f.matrix = vl_matrix(m.a, m.b, m.c, m.d, 0, 0);
  vl_float_rect rect;
  annot->GetRect(rect);
  f.bbox = MapRect(f.inverse, rect);
  if (!annot->GetOpacity(f.opacity)) f.opacity = 1;
  f.translucent = std::fabs(f.opacity - 1) >= 0.0001f;
  return f;
}

void Write(CRF_Annot* annot, const Frame& f, const std::string& content) {
  const vl_bytestring bytes = vl_bytestring::construct(content.data(), static_cast<int32_t>(content.size()));
  pdf_object_stream* stream =
      annot->WriteAppearanceStream(vl_bytestring::construct("N"), f.bbox, f.matrix, bytes, vl_bytestring(), true);
  // The resource name must be the one StartContent selects. It can be added only once the stream
  // exists, and an opaque annotation needs none.
  if (stream && f.translucent) RF_WriteAppearanceResources(f.opacity, stream, vl_bytestring::construct("GSO"));
}

void StartContent(std::string& out, const Frame& f) {
  if (f.translucent) out += "/GSO gs\n";
}

// "RD" holds the distances from the edges of "Rect" to the box inside it, so the two are stored
// together; changing one alone would move or resize the box.
void SetRectAndRD(CRF_Annot* annot, const vl_float_rect& rect, const vl_float_rect& rd) {
  pdf_object_dictionary::set_at_rect(annot->GetAnnotDict(), "Rect", rect);
  FT_SetRD(annot, rd);
}

}  // namespace

// Dispatches on the intent; an unknown intent is drawn as a text box. With refit, the rectangle
// follows the laid-out text; without it, the text is laid out in the stored rectangle.
void FT_GenerateAppearance(CRF_Annot* annot, bool refit) {
  if (!annot || !annot->GetAnnotDict()) return;
  switch (FT_GetIntent(annot)) {
    case FT_INTENT_TYPEWRITER: FT_GenerateTypewriterAP(annot, refit); break;
    case FT_INTENT_CALLOUT:
      // The geometry comes first, because the generator reads "Rect", "RD" and "CL" back from the
      // dictionary and writes none of them.
      FT_UpdateCalloutGeometry(annot, refit);
      FT_GenerateCalloutAP(annot, refit);
      break;
    default: FT_GenerateTextBoxAP(annot, refit); break;
  }
  // The engine may still hold forms parsed from the previous stream; dropping them makes the next
  // drawing use the new one.
  if (pdf_annot* engineAnnot = annot->GetPDFAnnot()) engineAnnot->clear_cached_forms();
}

// Typewriter text has neither border nor fill, so "Rect" is the text's own rectangle and the clip
// is the whole "BBox". If the editor has no window, the stored rectangle and appearance stay as
// they are.
void FT_GenerateTypewriterAP(CRF_Annot* annot, bool refit) {
  CFT_Edit edit(annot, refit);
  if (!edit.GetWindow()) return;
  // Must precede MakeFrame, which derives the "BBox" from the stored "Rect".
  if (refit)
    pdf_object_dictionary::set_at_rect(annot->GetAnnotDict(), "Rect",
                                       FT_FitRectInBox(edit.GetContentRect(), false, FT_GetPageBox(annot)));
  const Frame f = MakeFrame(annot, edit);
  std::string out;
  StartContent(out, f);
  out += "q\n";
  out += "/Tx BMC\n";
  RectRow(out, f.bbox, " re\nW\nn\n");
  out += "BT\n";
  ColorOp(out, FT_GetTextColor(annot), true);
  Bytes(out, edit.GetTextRuns());
  out += "ET\nEMC\nQ\n";
  Write(annot, f, out);
}

// A cloudy box is measured outwards from its text area, and the margins go into "RD". A plain box
// needs no "RD" here: its border lies within "Rect" and the text area is what remains inside.
void FT_GenerateTextBoxAP(CRF_Annot* annot, bool refit) {
  CFT_Edit edit(annot, refit);
  if (!edit.GetWindow()) return;
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const uint32_t border = FT_GetBorderColor(annot);
  uint32_t fill = 0xFFFFFF;
  const bool hasFill = FT_GetFillColor(annot, fill);
  const vl_float_rect pageBox = FT_GetPageBox(annot);

  if (FT_IsCloudy(annot)) {
    const vl_float_rect area = refit ? edit.GetContentRect() : FT_GetTextRect(annot);
    vl_float_rect g;
    Cloud(area, FT_GetCloudIntensity(annot), g);
    const vl_float_rect rect = Inflate(g, w / 2);
    // Measured before the rectangle is fitted into the page. A mere move changes both rectangles
    // alike, so the margins still hold afterwards.
    const vl_float_rect rd(area.left - rect.left, rect.right - area.right, area.bottom - rect.bottom,
                           rect.top - area.top);
    SetRectAndRD(annot, FT_FitRectInBox(rect, false, pageBox), rd);
    const Frame f = MakeFrame(annot, edit);
    std::string out;
    StartContent(out, f);
    const vl_float_rect k(f.bbox.left + rd.left, f.bbox.right - rd.right, f.bbox.bottom + rd.bottom,
                          f.bbox.top - rd.top);
    // Fitting may cut the rectangle until the margins leave nothing; the stream is then still
    // written, but without cloud and text.
    if (!Empty(k)) {
      vl_float_rect unused;
      const vl_bytestring path = Cloud(k, FT_GetCloudIntensity(annot), unused);
      // The fill is painted before the border, otherwise it would cover the inner half of the
      // stroke.
      if (hasFill) {
        out += "q\n";
        ColorOp(out, fill, true);
        Bytes(out, path);
        out += "f\nQ\n";
      }
      if (w > 0) {
        out += "q\n";
        ColorOp(out, border, false);
        out += std::to_string(static_cast<int>(w)) + " w\n";
        Bytes(out, path);
        out += "S\nQ\n";
      }
      TextSection(out, k, FT_GetTextColor(annot), edit.GetTextRuns());
    }
    Write(annot, f, out);
    return;
  }

  if (refit)
    pdf_object_dictionary::set_at_rect(annot->GetAnnotDict(), "Rect",
                                       FT_FitRectInBox(Inflate(edit.GetContentRect(), w), false, pageBox));
  const Frame f = MakeFrame(annot, edit);
  std::string out;
  StartContent(out, f);
  const vl_float_rect& b = f.bbox;
  // The box must be larger than two borders in both directions. With a border of 2, a box 100 by 4
  // fails, as 4 > 4 is false: it becomes one solid area in the border colour. In that case inner
  // keeps its empty default and the text is left out below.
  const bool roomy = b.right - b.left > 2 * w && b.top - b.bottom > 2 * w;
  vl_float_rect inner;
  if (roomy) {
    inner = Inflate(b, -w);
    if (hasFill) Bytes(out, CPDW_CoreUtils::GetRectFillStream(inner, Rgb(fill)));
  }
  if (roomy) {
    // Width 0 means no border: PDF would still stroke its thinnest line.
    if (w > 0) {
      out += "q\n";
      ColorOp(out, border, false);
      out += std::to_string(static_cast<int>(w)) + " w\n";
      if (FT_IsDashed(annot)) Dash(out, annot);
      // A stroke is centred on its path. With a border of 2 the path runs 1 inside the "BBox", so
      // the line covers exactly the strip from the outer edge to inner and is not clipped.
      RectRow(out, Inflate(b, -w / 2), " re S\n");
      out += "Q\n";
    }
  } else {
    out += "q\n";
    ColorOp(out, border, true);
    RectRow(out, b, " re f\n");
    out += "Q\n";
  }
  if (!Empty(inner)) TextSection(out, inner, FT_GetTextColor(annot), edit.GetTextRuns());
  Write(annot, f, out);
}

// Expects FT_UpdateCalloutGeometry to have run. Box and line points are stored in page space and
// are mapped into the text frame here, since the form's content is written in that frame. The line
// is painted before the box.
void FT_GenerateCalloutAP(CRF_Annot* annot, bool refit) {
  CFT_Edit edit(annot, refit);
  if (!edit.GetWindow()) return;
  const Frame f = MakeFrame(annot, edit);
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const uint32_t border = FT_GetBorderColor(annot);
  uint32_t fill = 0xFFFFFF;
  const bool hasFill = FT_GetFillColor(annot, fill);
  const bool cloudy = FT_IsCloudy(annot);
  const vl_float_rect a = MapRect(f.inverse, FT_GetTextRect(annot));
  const vl_float_point s = MapPoint(f.inverse, FT_GetCalloutStart(annot));
  const vl_float_point e = MapPoint(f.inverse, FT_GetCalloutEnd(annot));
  // Without a knee, the end stands in for it: the ending then points away from the end, and the
  // second segment has no length.
  const vl_float_point k = FT_HasCalloutKnee(annot) ? MapPoint(f.inverse, FT_GetCalloutKnee(annot)) : e;
  int style = 0;
  annot->GetLineEnding(style);

  std::string out;
  StartContent(out, f);
  out += "q\n";
  ColorOp(out, border, false);
  out += std::to_string(static_cast<int>(w)) + " w\n";
  // A dash set here covers both the line ending and the line, as they share one q/Q. A cloudy
  // callout has a solid line.
  if (!cloudy && FT_IsDashed(annot)) Dash(out, annot);
  vl_bytestring path;
  vl_float_rect unused;
  // The direction runs from the knee to the start, so the ending points out of the callout.
  FT_GetLineEndingPath(s, {s.x - k.x, s.y - k.y}, style, w, path, unused);
  Bytes(out, path);
  out += "S\n";
  Row(out, {s.x, s.y}, " m\n");
  Row(out, {k.x, k.y}, " l\n");
  Row(out, {e.x, e.y}, " l S\n");
  out += "Q\n";

  if (cloudy) {
    const vl_bytestring cloud = Cloud(a, FT_GetCloudIntensity(annot), unused);
    if (hasFill) {
      out += "q\n";
      ColorOp(out, fill, true);
      Bytes(out, cloud);
      out += "f\nQ\n";
    }
    out += "q\n";
    ColorOp(out, border, false);
    out += std::to_string(static_cast<int>(w)) + " w\n";
    Bytes(out, cloud);
    out += "S\nQ\n";
  } else {
    if (hasFill) Bytes(out, CPDW_CoreUtils::GetRectFillStream(a, Rgb(fill)));
    // Unlike the text box, the border lies outside the text area: the path is half a width out, so
    // the stroke fills the strip between a and a grown by w.
    const vl_float_rect b = Inflate(a, w / 2);
    // b is one border wider than a, so this asks for a text area of more than half a border. With
    // a border of 2, b must exceed 3 and a must exceed 1; otherwise the outer rectangle is filled
    // solid.
    if (b.right - b.left > 1.5f * w && b.top - b.bottom > 1.5f * w) {
      // Width 0 means no border (see the text box).
      if (w > 0) {
        out += "q\n";
        ColorOp(out, border, false);
        out += std::to_string(static_cast<int>(w)) + " w\n";
        if (FT_IsDashed(annot)) Dash(out, annot);
        RectRow(out, b, " re S\n");
        out += "Q\n";
      }
    } else {
      out += "q\n";
      ColorOp(out, border, true);
      RectRow(out, Inflate(a, w), " re f\n");
      out += "Q\n";
    }
  }
  if (!Empty(a)) TextSection(out, a, FT_GetTextColor(annot), edit.GetTextRuns());
  Write(annot, f, out);
}

// Brings "CL", "Rect" and "RD" into agreement. The outer rectangle must hold the box with its
// border, the line ending and the knee, and is then fitted into the page.
void FT_UpdateCalloutGeometry(CRF_Annot* annot, bool refit) {
  if (!annot || FT_GetIntent(annot) != FT_INTENT_CALLOUT) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  // May rewrite "CL", "Rect" and "RD", so the values used below are read after it.
  if (!refit) FT_KeepCalloutInPage(annot, rect, FT_GetRD(annot));
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const bool cloudy = FT_IsCloudy(annot);
  vl_float_rect a = FT_GetTextRect(annot);
  vl_float_rect r;
  annot->GetRect(r);
  if (refit) {
    CFT_Edit edit(annot, true);
    if (edit.GetWindow()) a = edit.GetContentRect();
    if (cloudy) {
      vl_float_rect g;
      Cloud(a, FT_GetCloudIntensity(annot), g);
      r = Inflate(g, w / 2);
    } else {
      r = Inflate(a, w);
    }
  }
  const vl_float_point s = FT_GetCalloutStart(annot);
  vl_float_point e = FT_GetCalloutEnd(annot);
  vl_float_point k = FT_HasCalloutKnee(annot) ? FT_GetCalloutKnee(annot) : e;
  if (refit) {
    // The knee length is taken from the old line, before the new one is stored; the start stays
    // where it is.
    FT_ComputeCalloutElbow(s, a, FT_GetKneeLength(annot), k, e);
    FT_SetCalloutLine(annot, s, k, e);
  }
  int style = 0;
  annot->GetLineEnding(style);
  vl_bytestring path;
  vl_float_rect l;
  FT_GetLineEndingPath(s, {s.x - k.x, s.y - k.y}, style, w, path, l);
  // Without a refit r begins as the stored "Rect", so it can only grow here, never shrink.
  r.left = std::min({r.left, l.left - w, k.x - w});
  r.right = std::max({r.right, l.right + w, k.x + w});
  r.bottom = std::min({r.bottom, l.bottom - w, k.y - w});
  r.top = std::max({r.top, l.top + w, k.y + w});
  vl_float_rect rd(a.left - r.left, r.right - a.right, a.bottom - r.bottom, r.top - a.top);
  // For a plain border "RD" reaches the border's outer edge, not the text. If the text starts 20
  // inside "Rect" and the border is 1, the left margin is 19. A cloud keeps the full distance to
  // the text area.
  if (!cloudy) rd = vl_float_rect(rd.left - w, rd.right - w, rd.bottom - w, rd.top - w);
  const vl_float_rect fitted = FT_FitRectInBox(r, false, FT_GetPageBox(annot));
  // Moves the line by the same amount as the rectangle. This works on the stored "CL", so the
  // refitted line had to be written before. The matrix is a pure translation, which leaves "RD"
  // alone.
  FT_TransformCallout(annot, vl_matrix(1, 0, 0, 1, fitted.left - r.left, fitted.bottom - r.bottom), r, fitted);
  // After a refit the grown box may have left the page or swallowed the start point.
  // FT_KeepCalloutInPage then stores "Rect" and "RD" itself and returns true; writing them again
  // would undo its result.
  if (!refit || !FT_KeepCalloutInPage(annot, fitted, rd)) SetRectAndRD(annot, fitted, rd);
}
