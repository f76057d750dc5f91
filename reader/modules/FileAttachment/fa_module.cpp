/*
 * Adds file-attachment annotations to a page and builds their icons as PDF drawing operators. The
 * module registers a handler factory with its reader and a process-wide add operation that ends in
 * AddFileAttachment, which embeds the file first and then creates and fills in the annotation.
 * ResetAppearance reads those entries back, turns them into icon parameters and has the normal and
 * the pressed icon written. The Append helpers share one output string and just add to its end, so
 * the order of calls is the order of operators in the stream.
 */
#include "reader/modules/FileAttachment/fa_module.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {

IRF_AnnotHandler* MakeHandler(CRF_Document*) { return new CFA_AnnotHandler; }

CRF_Annot* AddAttachment(CRF_PageAnnotList* list, const vl_widestring& path, float x, float y) {
  return CFA_Annot::AddFileAttachment(list, path, x, y);
}

// Fixed decimals, independent of the C locale the toolkit may have set.
void AppendFixed(std::string& out, float value, int decimals) {
  // Large enough for the longest result: a sign, 39 digits before the point, the point and six
  // decimals make 47 characters.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, decimals);
  // to_chars writes no terminating zero, so the end pointer it returns marks where the number
  // stops.
  out.append(buffer, result.ptr);
}

// "%f", but exactly zero as "0".
void AppendNumber(std::string& out, float value) {
  // Negative zero compares equal and also becomes "0". Other values keep six decimals: 0.25 is
  // written as "0.250000".
  if (value == 0.0f)
    out += '0';
  else
    AppendFixed(out, value, 6);
}

// Maps one byte of the colour to the range 0 to 1. Red is in the lowest byte, so 0x00FFFF gives 1
// at shifts 0 and 8 and 0 at shift 16: yellow.
float Byte(uint32_t color, int shift) { return static_cast<float>((color >> shift) & 0xFF) / 255.0f; }

// The colour operator (lower case fill, upper case stroke) with "%f" numbers.
void AppendColor(std::string& out, uint32_t color, bool fill) {
  for (int shift : {0, 8, 16}) {
    AppendNumber(out, Byte(color, shift));
    out += ' ';
  }
  out += fill ? "rg\n" : "RG\n";
}

struct Point {
  float x;
  float y;
};

// PDF operands come before their operator, so the points are written first: {{1, 2}} with "l"
// gives "1.000000 2.000000 l". A "c" needs three points, the two control points and then the end.
void AppendOp(std::string& out, const char* op, std::initializer_list<Point> points) {
  for (const Point& p : points) {
    AppendNumber(out, p.x);
    out += ' ';
    AppendNumber(out, p.y);
    out += ' ';
  }
  out += op;
  out += '\n';
}

bool NameIs(const vl_bytestring& name, const char* text) { return name.view() == vl_bytestring_view(text); }

// Coordinates are fractions of the box with y pointing up, so subtracting from T goes down. The
// outline returns to its starting point by hand. The three text lines are open paths without area:
// the stroke shows them and the fill adds nothing.
void AppendTag(std::string& out, float L, float R, float B, float T, float W, float H) {
  AppendOp(out, "m", {{L + 0.4f * W, T - 0.1f * H}});
  AppendOp(out, "l", {{L + 0.1f * W, T - 0.5f * H}});
  AppendOp(out, "l", {{L + 0.3f * W, B + 0.1f * H}});
  AppendOp(out, "l", {{R - 0.1f * W, B + 0.1f * H}});
  AppendOp(out, "l", {{R - 0.1f * W, T - 0.1f * H}});
  AppendOp(out, "l", {{L + 0.4f * W, T - 0.1f * H}});
  for (float line : {0.3f, 0.5f, 0.7f}) {
    AppendOp(out, "m", {{L + 0.4f * W, T - line * H}});
    AppendOp(out, "l", {{R - 0.2f * W, T - line * H}});
  }
}

void AppendGraph(std::string& out, float L, float B, float T, float W, float H) {
  // The first bar's top takes 0.15W on its left corner and 0.15H on its right.
  AppendOp(out, "m", {{L + 0.05f * W, T - 0.15f * W}});
  AppendOp(out, "l", {{L + 0.25f * W, T - 0.15f * H}});
  AppendOp(out, "l", {{L + 0.275f * W, B + 0.08f * H}});
  AppendOp(out, "l", {{L + 0.05f * W, B + 0.08f * H}});
  AppendOp(out, "l", {{L + 0.05f * W, T - 0.15f * W}});
  // The flag picks the side that a bar's top is measured by, which matters when the box is not
  // square. In a 20 by 20 box the tops lie 9, 1 and 7 below the upper edge, and the bars share a
  // foot at 0.08H.
  const struct {
    float left, right, top;
    bool topByWidth;
  } bars[] = {{0.275f, 0.475f, 0.45f, true}, {0.5f, 0.7f, 0.05f, false}, {0.725f, 0.925f, 0.35f, true}};
  for (const auto& bar : bars) {
    const float top = T - bar.top * (bar.topByWidth ? W : H);
    AppendOp(out, "m", {{L + bar.left * W, top}});
    AppendOp(out, "l", {{L + bar.right * W, top}});
    AppendOp(out, "l", {{L + bar.right * W, B + 0.08f * H}});
    AppendOp(out, "l", {{L + bar.left * W, B + 0.08f * H}});
    AppendOp(out, "l", {{L + bar.left * W, top}});
  }
}

void AppendPin(std::string& out, float L, float R, float B, float T, float W, float H) {
  // Height of the control points for the curve across the body's lower end. It lies 0.04W above
  // that end, so the curve bulges upwards.
  const float neck = T - 0.5f * H + 0.04f * W;
  AppendOp(out, "m", {{L + 0.25f * W, T - 0.1f * H}});
  AppendOp(out, "l", {{L + 0.4f * W, T - 0.23f * H}});
  AppendOp(out, "l", {{L + 0.4f * W, T - 0.5f * H}});
  AppendOp(out, "c", {{L + 0.4f * W, neck}, {L + 0.6f * W, neck}, {L + 0.6f * W, T - 0.5f * H}});
  AppendOp(out, "l", {{L + 0.6f * W, T - 0.23f * H}});
  AppendOp(out, "l", {{R - 0.25f * W, T - 0.1f * H}});
  AppendOp(out, "l", {{L + 0.25f * W, T - 0.1f * H}});
  // The head's outline is closed by now; these two segments run on so that the edge between head
  // and body is stroked as well.
  AppendOp(out, "l", {{L + 0.4f * W, T - 0.23f * H}});
  AppendOp(out, "l", {{L + 0.6f * W, T - 0.23f * H}});
  AppendOp(out, "m", {{L + 0.4f * W, T - 0.5f * H}});
  // Rounds a shoulder 0.25W wide and 0.15H high, with each control point 0.4 of the way in from
  // its end. The curve after the next line mirrors it on the right.
  AppendOp(out, "c",
           {{L + 0.4f * W - 0.4f * 0.25f * W, T - 0.5f * H},
            {L + 0.15f * W, T - 0.65f * H + 0.4f * 0.15f * H},
            {L + 0.15f * W, T - 0.65f * H}});
  AppendOp(out, "l", {{R - 0.15f * W, T - 0.65f * H}});
  AppendOp(out, "c",
           {{R - 0.15f * W, T - 0.65f * H + 0.4f * 0.15f * H},
            {L + 0.6f * W + 0.4f * 0.25f * W, T - 0.5f * H},
            {L + 0.6f * W, T - 0.5f * H}});
  // Runs the curve under the body backwards, from right to left, and so closes the base at its
  // starting point.
  AppendOp(out, "c", {{L + 0.6f * W, neck}, {L + 0.4f * W, neck}, {L + 0.4f * W, T - 0.5f * H}});
  // The needle is a single line, visible through the stroke alone.
  AppendOp(out, "m", {{L + 0.5f * W, T - 0.65f * H}});
  AppendOp(out, "l", {{L + 0.5f * W, B + 0.1f * H}});
}

// Draws the wire as one closed outline: it winds inwards along one edge and comes back along the
// other. With L = 0 and W = 60 the uprights stand at left 1, b 8.2, e 41.6, g 48.8, a 50.8 and
// right 58, plus 17.4 and 10.2 for the inner end.
void AppendPaperclip(std::string& out, float L, float R, float B, float T, float W, float H) {
  const float a = R - W / 30 - 0.12f * W;
  const float b = L + W / 60 + 0.12f * W;
  const float e = R - W / 15 - 0.24f * W;
  const float g = R - W / 15 - 0.12f * W;
  const float left = L + W / 60, right = R - W / 30;
  float y = 0;
  AppendOp(out, "m", {{left, T - 0.25f * H}});
  AppendOp(out, "l", {{left, B + 0.25f * H}});
  // Each bend has both control points at one height, set off by a share of the distance between
  // its uprights: here 57W/60 is right minus left. Bends at the bottom subtract the offset and
  // those at the top add it. Moving an upright means adapting the factors of its bends.
  y = B + 0.25f * H - 0.35f * (57 * W / 60);
  AppendOp(out, "c", {{left, y}, {right, y}, {right, B + 0.25f * H}});
  AppendOp(out, "l", {{right, T - 0.33f * H}});
  y = T - 0.33f * H + 0.5f * (H / 15);
  AppendOp(out, "c", {{right, y}, {a, y}, {a, T - 0.33f * H}});
  AppendOp(out, "l", {{a, B + 0.2f * H}});
  y = B + 0.2f * H - 0.25f * (57 * W / 60 - 0.24f * W);
  AppendOp(out, "c", {{a, y}, {b, y}, {b, B + 0.2f * H}});
  AppendOp(out, "l", {{b, T - 0.2f * H}});
  y = T - 0.2f * H + 0.25f * (11 * W / 12 - 0.36f * W);
  AppendOp(out, "c", {{b, y}, {e, y}, {e, T - 0.2f * H}});
  AppendOp(out, "l", {{e, B + 0.25f * H}});
  y = B + 0.25f * H - 0.25f * (14 * W / 15 - 0.53f * W);
  AppendOp(out, "c", {{e, y}, {L + 0.29f * W, y}, {L + 0.29f * W, B + 0.25f * H}});
  AppendOp(out, "l", {{L + 0.29f * W, T - 0.33f * H}});
  y = T - 0.33f * H + 0.35f * 0.12f * W;
  AppendOp(out, "c", {{L + 0.29f * W, y}, {L + 0.17f * W, y}, {L + 0.17f * W, T - 0.33f * H}});
  AppendOp(out, "l", {{L + 0.17f * W, B + 0.3f * H}});
  // 0.6433333W is g minus the upright at 0.17W, and 0.7966667W below is g minus left.
  y = B + 0.3f * H - 0.35f * 0.6433333f * W;
  AppendOp(out, "c", {{L + 0.17f * W, y}, {g, y}, {g, B + 0.3f * H}});
  AppendOp(out, "l", {{g, T - 0.25f * H}});
  y = T - 0.25f * H + 0.35f * 0.7966667f * W;
  // The last bend ends at the first point, which closes the outline for the fill.
  AppendOp(out, "c", {{g, y}, {left, y}, {left, T - 0.25f * H}});
}

// Returns the dictionary under the key, creating it if needed. An entry of another type counts as
// missing; null means that it could not be made or stored.
pdf_object_dictionary* EnsureDict(pdf_object_dictionary* parent, const char* key) {
  if (pdf_object_dictionary* dict = pdf_as_dictionary(pdf_object_dictionary::get_element_value(parent, key)))
    return dict;
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict || !pdf_object_dictionary::set_at(parent, key, dict)) return nullptr;
  return dict;
}

// One appearance ("N" or "D"): the existing stream's data replaced, or a new
// stream object; the form dictionary and its resources written.
void WriteIcon(CFA_Annot* annot, const char* mode, const CFA_IconParams& params) {
  const std::string content = CFA_BuildIconContent(params);
  pdf_object_stream* stream = annot->WriteAppearanceStream(
      vl_bytestring::construct(mode), params.bbox, params.matrix,
      vl_bytestring::construct(content.data(), static_cast<int32_t>(content.size())), vl_bytestring(), false);
  // Without a stream and its dictionary there is nothing to attach resources to, so this
  // appearance is given up quietly.
  if (!stream || !stream->dict) return;
  pdf_object_dictionary::set_at_name(stream->dict, "Type", vl_bytestring::construct("XObject"));
  pdf_object_dictionary::set_at_name(stream->dict, "Subtype", vl_bytestring::construct("Form"));
  pdf_object_dictionary::set_at_integer(stream->dict, "FormType", 1);
  pdf_object_dictionary* resources = EnsureDict(stream->dict, "Resources");
  if (!resources) return;
  if (pdf_object_array* procSet = pdf_new_array()) {
    pdf_object_array::add_name(procSet, vl_bytestring::construct("PDF"));
    pdf_object_dictionary::set_at(resources, "ProcSet", procSet);
  }
  // A fresh state dictionary each time; written whatever the opacity.
  pdf_object_dictionary::remove_at(resources, "ExtGState");
  // The state name must be the one that the content puts before "gs"; taking both from the same
  // params keeps them equal.
  RF_WriteAppearanceResources(params.opacity, stream, params.stateName);
}

}  // namespace

IRF_Module* CFA_Module::Create(CRF_Reader* reader) { return new CFA_Module(reader); }

CFA_Module::CFA_Module(CRF_Reader* owner) : reader(owner) {
  if (reader) reader->annotHandlerFactories.insert(QByteArray(FA_ANNOT_TYPE), MakeHandler);
  // The operation holds no reader state, so it stays installed for the
  // process once a reader made the module.
  RF_SetAddFileAttachmentAnnot(AddAttachment);
}

CFA_Module::~CFA_Module() {
  // Removed just while the entry is still this file's function, so a factory that replaced it
  // under the same type stays.
  if (reader && reader->annotHandlerFactories.value(QByteArray(FA_ANNOT_TYPE), nullptr) == MakeHandler)
    reader->annotHandlerFactories.remove(QByteArray(FA_ANNOT_TYPE));
}

void CFA_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(FA_MODULE_NAME); }

void CFA_AnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct(FA_ANNOT_TYPE); }

CRF_Annot* CFA_AnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  return annot ? new CFA_Annot(annot, list) : nullptr;
}

void CFA_AnnotHandler::OnDraw(CRF_PageView*, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) {
  if (annot) annot->DrawAppearance(device, matrix, 0, nullptr);
}

// Side length of the square icon. Graph and unknown names share the fallback of 20.
float CFA_GetIconSize(const vl_bytestring& name) {
  if (NameIs(name, "PushPin")) return 24;
  if (NameIs(name, "Paperclip")) return 33;
  if (NameIs(name, "Tag")) return 12;
  return 20;
}

std::string CFA_BuildIconContent(const CFA_IconParams& params) {
  std::string out;
  // The colours are written twice, here with three decimals and below with six. A later operator
  // replaces an earlier one, so the second pair is in force when the path is painted. A fill of
  // 0x00FFFF starts the stream with "1.000 1.000 0.000 rg".
  for (bool fill : {true, false}) {
    const uint32_t color = fill ? params.fillColor : params.strokeColor;
    for (int shift : {0, 8, 16}) {
      AppendFixed(out, Byte(color, shift), 3);
      out += ' ';
    }
    out += fill ? "rg\n" : "RG\n";
  }
  AppendFixed(out, params.lineWidth, 3);
  out += " w\n";
  // At full opacity the graphics state is not called up, although WriteIcon stores it in the
  // resources anyway.
  if (params.opacity != 1.0f) {
    out += '/';
    out.append(params.stateName.c_str(), static_cast<size_t>(params.stateName.get_length()));
    out += " gs\n";
  }
  AppendColor(out, params.strokeColor, false);
  AppendColor(out, params.fillColor, true);
  const vl_float_rect& box = params.bbox;
  const float L = box.left, R = box.right, B = box.bottom, T = box.top;
  const float W = R - L, H = T - B;
  // A name that is none of the three, an empty one included, falls through to the pin.
  if (NameIs(params.iconName, "Tag"))
    AppendTag(out, L, R, B, T, W, H);
  else if (NameIs(params.iconName, "Graph"))
    AppendGraph(out, L, B, T, W, H);
  else if (NameIs(params.iconName, "Paperclip"))
    AppendPaperclip(out, L, R, B, T, W, H);
  else
    AppendPin(out, L, R, B, T, W, H);
  // A stroke colour is always given here: fill even-odd and stroke.
  out += "B*\n";
  return out;
}

void CFA_Annot::GetSubtype(vl_bytestring& subtype) { subtype = vl_bytestring::construct(FA_ANNOT_TYPE); }

// Rebuilds both icons from the annotation's entries, so it must run again after a change to its
// colour, opacity, name, turn or size. Without a dictionary nothing is written.
void CFA_Annot::ResetAppearance() {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  CFA_IconParams params;
  float opacity = 1.0f;
  params.opacity = GetOpacity(opacity) ? opacity : 1.0f;
  params.stateName = vl_bytestring::construct("RT0");
  params.iconName = pdf_object_dictionary::get_string(dict, "Name");
  vl_float_rect rect;
  GetRect(rect);
  const float W = rect.right - rect.left, H = rect.top - rect.bottom;
  // Files written here never hold a negative turn; one from elsewhere counts
  // from the other side (-90 is 270).
  int r = pdf_object_dictionary::get_integer(dict, "Rotate") % 360;
  if (r < 0) r += 360;
  // A quarter turn swaps the sides of the box the icon is drawn in, so that it fills the rectangle
  // once turned: a rectangle 30 wide and 20 high gets a box 20 wide and 30 high.
  const bool quarter = r == 90 || r == 270;
  params.bbox = vl_float_rect(0, quarter ? H : W, 0, quarter ? W : H);
  // Each matrix turns the icon counterclockwise and shifts it back to the origin. For 90 degrees
  // and W = 30, (x, y) goes to (30 - y, x), so the corner (20, 30) lands on (0, 20). A turn that
  // is not a multiple of 90 is drawn upright.
  switch (r) {
    case 90: params.matrix = vl_matrix(0, 1, -1, 0, W, 0); break;
    case 180: params.matrix = vl_matrix(-1, 0, 0, -1, W, H); break;
    case 270: params.matrix = vl_matrix(0, -1, 1, 0, 0, H); break;
    default: params.matrix = vl_matrix(); break;
  }
  uint32_t color = 0;
  const bool hasColor = GetColor(color);
  params.fillColor = hasColor ? color : 0x00FFFF;
  // The exclusive or flips the bits 128 and 32 of each channel, which moves it by 96 or 160, so
  // the outline stands out from any fill. Red 0x0000FF gets the stroke 0xA0A05F.
  params.strokeColor = hasColor ? color ^ 0xA0A0A0 : 0;
  WriteIcon(this, "N", params);
  if (hasColor) {
    // The pressed icon turns the scheme round: the annotation's colour becomes the outline and the
    // fill is a darker shade of it.
    params.strokeColor = color;
    params.fillColor = 0;
    for (int shift : {0, 8, 16}) {
      const int byte = static_cast<int>((color >> shift) & 0xFF);
      // The limit at 0 matters because a negative channel would spill into the other bytes once
      // shifted. 0x0000FF becomes 0x0000E1, since 255 - 30 is 225.
      params.fillColor |= static_cast<uint32_t>(std::max(byte - 30, 0)) << shift;
    }
  } else {
    params.strokeColor = 0x00FFFF;
    params.fillColor = 0;
  }
  WriteIcon(this, "D", params);
  // Comes after both writes, so that forms cached from the old streams are dropped and the next
  // drawing reads the new ones.
  if (pdf_annot* annot = GetPDFAnnot()) annot->clear_cached_forms();
}

// Embeds the file before it makes the annotation, so a file that cannot be embedded leaves no
// annotation behind. Null reports a missing or unloaded page, an empty path or a step that failed.
CRF_Annot* CFA_Annot::AddFileAttachment(CRF_PageAnnotList* list, const vl_widestring& path, float x, float y) {
  CRF_Document* document = list ? list->GetDocument() : nullptr;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_page* page = list ? list->GetPage() : nullptr;
  if (!pdf || !page || !list->IsLoaded() || path.is_empty()) return nullptr;

  const uint32_t specNumber = pdf_filespec::create_embedded_file(pdf);
  pdf_object_dictionary* spec = specNumber ? pdf_as_dictionary(pdf->get_indirect_object(specNumber)) : nullptr;
  if (!spec) return nullptr;
  pdf_filespec filespec(spec, nullptr, pdf);
  if (!filespec.embed_file(path)) {
    // Take back the two objects just made, so that a failed attachment
    // leaves the document as it was.
    pdf_object_stream* stream = filespec.get_embedded_stream();
    // The number is noted before the file specification goes, since the stream is reached through
    // it. The releases then run from the newest object backwards.
    const uint32_t streamNumber = stream ? stream->objnum : 0;
    pdf->release_last_added_object(specNumber);
    if (streamNumber) pdf->release_last_added_object(streamNumber);
    return nullptr;
  }

  int rotation = 0;
  if (pdf_object_dictionary* pageDict = pdf->get_page(list->GetPageIndex())) {
    CRF_DocView* view = document->GetDocView();
    // Adds the page's own turn and the view's quarter turns: a page at 90 in a view turned once
    // gives 180. Page rotation is clockwise and the icon's matrix counterclockwise, so the page's
    // turn is cancelled out.
    rotation = pdf_object_dictionary::get_integer(pageDict, "Rotate") + 90 * (view ? view->GetRotation() : 0);
  }
  // Adds as many full turns as it takes to reach zero or more: -90 gets one and -450 gets two, and
  // both end at 270. Sums of 360 and above are kept, as ResetAppearance reduces them.
  if (rotation < 0) rotation += ((-rotation + 359) / 360) * 360;

  const float size = CFA_GetIconSize(vl_bytestring::construct("PushPin"));
  // Centred on the given point: with a size of 24, x = 100 gives 88 to 112.
  vl_float_rect rect(x - size / 2, x - size / 2 + size, y - size / 2, y - size / 2 + size);
  vl_float_rect box = page->box;
  // The comparisons below need left below right and bottom below top, which a page box in a file
  // need not follow.
  box.normalize();
  // The rectangle is moved, not cut, so the icon keeps its size. With the page's left edge at 0
  // and x = 5, -7 to 17 becomes 0 to 24.
  if (box.left > rect.left) {
    const float d = box.left - rect.left;
    rect.left += d;
    rect.right += d;
  } else if (rect.right > box.right) {
    const float d = rect.right - box.right;
    rect.left -= d;
    rect.right -= d;
  }
  if (rect.top > box.top) {
    const float d = rect.top - box.top;
    rect.top -= d;
    rect.bottom -= d;
  } else if (box.bottom > rect.bottom) {
    const float d = box.bottom - rect.bottom;
    rect.top += d;
    rect.bottom += d;
  }

  CRF_Annot* annot = list->CreateAnnot(FA_ANNOT_TYPE, rect);
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return nullptr;
  // Ties the annotation to the embedded file by object number, so the specification stays one
  // shared object.
  pdf_object_dictionary::set_at_reference(dict, "FS", pdf, specNumber);
  // Hidden, no zoom, no rotate: the attachments panel lists it.
  pdf_object_dictionary::set_at_integer(dict, "F", 26);
  pdf_object_dictionary::set_at_integer(dict, "Rotate", rotation);
  // Takes the name from the specification, which holds it after the file was embedded.
  annot->SetContents(filespec.get_file_name());
  pdf_object_dictionary::set_at_name(dict, "Name", vl_bytestring::construct("PushPin"));
  // Red, since the lowest byte is the red one.
  annot->SetColor(0x0000FF);
  pdf_object_dictionary::set_at_number(dict, "CA", 1.0f);
  annot->SetAuthor();
  pdf_datetime now;
  // One reading of the clock serves both dates, so a new annotation counts as created and modified
  // at the same moment.
  now.set_now();
  annot->SetCreationDate(now);
  annot->SetModifiedDate(now);
  return annot;
}
