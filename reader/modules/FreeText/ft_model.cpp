/*
 * Keeps the FreeText annotation's settings in its PDF dictionary and derives its geometry from
 * them: nothing is cached, so each getter reads the entries again and each setter takes effect for
 * the next read. Text styling lives as operators inside the "DA" string, while fill, border,
 * margins and rotation have entries of their own. Border width, cloud effect, margins and rotation
 * together give the text rectangle and the smallest size that FT_SetRect enforces, so they have to
 * be stored before the rectangle. FT_CreateAnnot ties it together: it resolves a font, sizes the
 * rectangle from the font's metrics, writes the styling and generates the appearance last. The
 * setters only change entries and leave the appearance to their caller.
 */
#include "reader/modules/FreeText/ft_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/base/pdf_datetime.h"
#include "engine/font/pdf_font.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_font_mapper.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_simple_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_default_appearance.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// Page units; FT_SetRect treats an edge that differs by less than this as not moved.
constexpr float kTolerance = 0.0001f;

pdf_object_dictionary* Dict(CRF_Annot* annot) { return annot ? annot->GetAnnotDict() : nullptr; }

// Passes a null dictionary on as a null value, so lookups can be chained, such as "AP" then "N",
// with one check at the end.
pdf_object* Value(pdf_object_dictionary* dict, const char* key) {
  return dict ? pdf_object_dictionary::get_element_value(dict, key) : nullptr;
}

vl_bytestring DA(CRF_Annot* annot) { return pdf_object_dictionary::get_string(Dict(annot), "DA"); }

// Writes the whole string back. The DA setters all follow the same path: parse the current string,
// change one setting in the parsed copy, store the copy here.
void StoreDA(CRF_Annot* annot, const CRF_DefaultAppearance& da) {
  if (pdf_object_dictionary* dict = Dict(annot))
    pdf_object_dictionary::set_at_string(dict, "DA", da.GetText());
}

// Clamps before scaling, so an out-of-range operand cannot wrap in the cast, and cuts the fraction
// off: 0.5 gives 127.5 and so 127.
uint8_t Byte(float component) {
  const float v = std::clamp(component, 0.0f, 1.0f) * 255.0f;
  return static_cast<uint8_t>(v);
}

// Red sits in the lowest byte, so pure red is 255 and pure blue is 0xFF0000. Every colour passed
// in or out of these functions uses this layout.
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

uint32_t FromCMYK(float c, float m, float y, float k) {
  return Pack(Byte(1 - std::min(1.0f, c + k)), Byte(1 - std::min(1.0f, m + k)), Byte(1 - std::min(1.0f, y + k)));
}

// The operands just before the first operator `op` with `count` operands.
bool Operands(const vl_bytestring& text, const char* op, int count, float* out) {
  pdf_simple_parser parser(text.view());
  // On failure the output array keeps what the caller put in it, which lets callers preset a
  // default.
  if (!parser.find_tag_param(vl_bytestring_view(op), count)) return false;
  for (int i = 0; i < count; ++i) out[i] = vl_atof(parser.get_word());
  return true;
}

// The colour of the gray, RGB or CMYK operator (that preference order).
bool DAColor(const vl_bytestring& da, bool stroking, uint32_t& color) {
  // The preference goes by operator, not by position in the string: "1 0 0 rg 0 g" gives black,
  // because the gray operator is tried first. Stroking selects the upper-case operators, used for
  // the border; the lower-case ones colour the text. Without a match, color stays untouched.
  float v[4] = {};
  if (Operands(da, stroking ? "G" : "g", 1, v)) {
    color = Pack(Byte(v[0]), Byte(v[0]), Byte(v[0]));
    return true;
  }
  if (Operands(da, stroking ? "RG" : "rg", 3, v)) {
    color = Pack(Byte(v[0]), Byte(v[1]), Byte(v[2]));
    return true;
  }
  if (Operands(da, stroking ? "K" : "k", 4, v)) {
    color = FromCMYK(v[0], v[1], v[2], v[3]);
    return true;
  }
  return false;
}

bool IsNumber(pdf_object* object) { return object && object->type == pdf_type_number; }

bool IsWhite(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The size after "/key" framed by white space and followed by "Tf"; 0.
float SizeAfterKey(const uint8_t* data, uint32_t size, vl_bytestring_view key) {
  // For the key "Helv", the content "/Helv 12 Tf" gives 12. A result of 0 stands for "nothing
  // usable", so a size of zero is treated the same as no size.
  const uint32_t keyLength = static_cast<uint32_t>(key.get_length());
  if (keyLength == 0 || size < keyLength + 1) return 0;
  for (uint32_t at = 0; at + keyLength + 1 <= size; ++at) {
    if (data[at] != '/' || std::memcmp(data + at + 1, key.bytes(), keyLength) != 0) continue;
    uint32_t p = at + 1 + keyLength;
    if (p >= size || !IsWhite(data[p])) return 0;
    while (p < size && IsWhite(data[p])) ++p;
    // Only digits and a point are taken, so a signed number leaves p at numberStart and ends the
    // search with 0.
    const uint32_t numberStart = p;
    while (p < size && ((data[p] >= '0' && data[p] <= '9') || data[p] == '.')) ++p;
    if (p == numberStart) return 0;
    const float value = vl_atof(vl_bytestring_view(reinterpret_cast<const char*>(data + numberStart),
                                                   static_cast<int32_t>(p - numberStart)));
    if (value == 0) return 0;
    if (p >= size || !IsWhite(data[p])) return 0;
    while (p < size && IsWhite(data[p])) ++p;
    // The bound is tested first because two bytes are read here.
    if (p + 2 <= size && data[p] == 'T' && data[p + 1] == 'f') return value;
  }
  return 0;
}

// The constructor takes left, right, bottom, top, not the left, bottom, right, top order of a PDF
// array. A negative d shrinks the rectangle; with a large enough one the edges cross, which
// FT_GetTextRect repairs.
vl_float_rect Inflate(vl_float_rect r, float d) { return vl_float_rect(r.left - d, r.right + d, r.bottom - d, r.top + d); }

}  // namespace

// ---------------------------------------------------------------- reading

int FT_GetIntent(CRF_Annot* annot) {
  // A missing or unknown "IT" counts as a text box, which is why FT_CreateAnnot writes the entry
  // just for the other two intents.
  const vl_bytestring it = pdf_object_dictionary::get_string(Dict(annot), "IT");
  if (it == "FreeTextTypewriter") return FT_INTENT_TYPEWRITER;
  if (it == "FreeTextCallout") return FT_INTENT_CALLOUT;
  return FT_INTENT_TEXTBOX;
}

int FT_GetRotate(CRF_Annot* annot) { return pdf_object_dictionary::get_integer(Dict(annot), "Rotate"); }

int FT_GetAlignment(CRF_Annot* annot) { return pdf_object_dictionary::get_integer(Dict(annot), "Q"); }

bool FT_GetFillColor(CRF_Annot* annot, uint32_t& color) {
  pdf_object_array* c = pdf_object_dictionary::get_array(Dict(annot), "C");
  const int count = pdf_object_array::get_count(c);
  // The number of components picks the colour space: one gray, three RGB, four CMYK. Anything
  // else, an absent or empty array included, means no fill, and color is left as it was.
  if (count != 1 && count != 3 && count != 4) return false;
  float v[4] = {};
  for (int i = 0; i < count; ++i) v[i] = pdf_object_array::get_number(c, i);
  if (count == 1)
    color = Pack(Byte(v[0]), Byte(v[0]), Byte(v[0]));
  else if (count == 3)
    color = Pack(Byte(v[0]), Byte(v[1]), Byte(v[2]));
  else
    color = FromCMYK(v[0], v[1], v[2], v[3]);
  return true;
}

uint32_t FT_GetTextColor(CRF_Annot* annot) {
  // 255 is pure red in the packed layout, the fallback when "DA" sets no fill colour.
  uint32_t color = 255;
  return DAColor(DA(annot), false, color) ? color : 255;
}

uint32_t FT_GetBorderColor(CRF_Annot* annot) {
  uint32_t color = 255;
  return DAColor(DA(annot), true, color) ? color : 255;
}

float FT_GetCharSpacing(CRF_Annot* annot) {
  float v = 0;
  return Operands(DA(annot), "Tc", 1, &v) ? v : 0;
}

int FT_GetHorzScale(CRF_Annot* annot) {
  float v = 0;
  // The default of 100 is unscaled text. Infinities and NaN are turned away here and large values
  // clamped below, since casting a float that does not fit an int is undefined.
  if (!Operands(DA(annot), "Tz", 1, &v) || !std::isfinite(v)) return 100;
  return static_cast<int>(std::clamp(v, -1.0e6f, 1.0e6f));
}

float FT_GetLeading(CRF_Annot* annot) {
  float v = 0;
  return Operands(DA(annot), "Tl", 1, &v) ? v : 0;
}

float FT_GetFontSize(CRF_Annot* annot) {
  vl_bytestring name;
  float size = 0;
  CRF_DefaultAppearance(DA(annot)).GetFont(name, size);
  // A font named in "DA" settles the matter, even with a size of 0. Only without one is the size
  // searched for in the normal appearance stream, by trying each font resource's key until one is
  // followed by a size and "Tf".
  if (!name.is_empty()) return size;
  pdf_object_dictionary* ap = pdf_as_dictionary(Value(Dict(annot), "AP"));
  pdf_object_stream* normal = pdf_as_stream(Value(ap, "N"));
  if (!normal) return 0;
  pdf_object_dictionary* fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(normal->dict, "Resources"), "Font");
  if (!fonts) return 0;
  pdf_stream_acc content;
  content.load_all_data(normal);
  if (!content.get_data()) return 0;
  int32_t position = pdf_object_dictionary::get_start_position(fonts);
  while (position) {
    vl_bytestring_view key;
    pdf_object* entry = nullptr;
    // get_next moves position on before the entry is judged, so skipping an entry with continue
    // still makes progress.
    pdf_object_dictionary::get_next(fonts, position, key, entry);
    pdf_object_dictionary* font = pdf_as_dictionary(pdf_object::get_direct(entry));
    if (!font || pdf_object_dictionary::get_string(font, "Type") != "Font") continue;
    const float found = SizeAfterKey(content.get_data(), content.get_size(), key);
    if (found != 0) return found;
  }
  return 0;
}

bool FT_HasRD(CRF_Annot* annot) { return pdf_object_dictionary::key_exist(Dict(annot), "RD"); }

vl_float_rect FT_GetRD(CRF_Annot* annot) {
  pdf_object_array* rd = pdf_object_dictionary::get_array(Dict(annot), "RD");
  // Margins count only as a complete set: unless there are exactly four numbers, all of them are
  // zero. An array [1 2 3 4] is read as left 1, bottom 2, right 3, top 4.
  if (pdf_object_array::get_count(rd) != 4) return vl_float_rect();
  for (int i = 0; i < 4; ++i)
    if (!IsNumber(pdf_object_array::get_element_value(rd, i))) return vl_float_rect();
  // Stored in rectangle order: left, bottom, right, top.
  return vl_float_rect(pdf_object_array::get_number(rd, 0), pdf_object_array::get_number(rd, 2),
                       pdf_object_array::get_number(rd, 1), pdf_object_array::get_number(rd, 3));
}

void FT_SetRD(CRF_Annot* annot, const vl_float_rect& margins) {
  if (pdf_object_dictionary* dict = Dict(annot)) pdf_object_dictionary::set_at_rect(dict, "RD", margins);
}

vl_float_rect FT_GetRectInsideRD(CRF_Annot* annot) {
  vl_float_rect r;
  if (annot) annot->GetRect(r);
  const vl_float_rect rd = FT_GetRD(annot);
  // The margins are distances inward from each edge, so right and top are subtracted. Nothing
  // stops large margins from crossing the edges; a caller that needs an ordered rectangle has to
  // check.
  return vl_float_rect(r.left + rd.left, r.right - rd.right, r.bottom + rd.bottom, r.top - rd.top);
}

int FT_GetBorderWidth(CRF_Annot* annot) {
  pdf_object_dictionary* dict = Dict(annot);
  // "BS" wins over "Border" whenever it is present, even without a "W", when the default of 1
  // holds. A "Border" with fewer than three elements means 0, while having neither entry means 1.
  int width = 1;
  if (pdf_object_dictionary* bs = pdf_object::get_dict(Value(dict, "BS"))) {
    pdf_object* w = Value(bs, "W");
    if (w) width = pdf_object::get_integer(w);
  } else if (pdf_object_array* border = pdf_as_array(Value(dict, "Border"))) {
    width = pdf_object_array::get_count(border) >= 3 ? pdf_object_array::get_integer(border, 2) : 0;
  }
  return std::clamp(width, 0, 12);
}

void FT_SetBorderWidth(CRF_Annot* annot, int width) {
  pdf_object_dictionary* dict = Dict(annot);
  if (!dict) return;
  // The same limits as in FT_GetBorderWidth, so a stored width reads back unchanged.
  width = std::clamp(width, 0, 12);
  pdf_object_dictionary* bs = pdf_object::get_dict(Value(dict, "BS"));
  if (!bs) {
    bs = pdf_new_dictionary();
    if (!bs || !pdf_object_dictionary::set_at(dict, "BS", bs)) return;
  }
  pdf_object_dictionary::set_at_integer(bs, "W", width);
  // "BS" alone would satisfy FT_GetBorderWidth, but an existing "Border" is kept in step so that
  // the two entries do not disagree. It is never created, and a shorter one is left alone.
  pdf_object_array* border = pdf_as_array(Value(dict, "Border"));
  if (border && pdf_object_array::get_count(border) >= 3) {
    // The new number is made before the old one is released, so a failed allocation leaves the
    // array whole.
    if (pdf_object_number* number = pdf_new_integer(width)) {
      pdf_object::release(border->elements[2]);
      border->elements[2] = number;
      // The element is replaced directly in the array's storage, so its parent link and the
      // modified mark are set by hand.
      number->parent = border;
      pdf_object::set_modified(border);
    }
  }
  pdf_object::set_modified(dict);
}

bool FT_IsDashed(CRF_Annot* annot) {
  pdf_object_dictionary* dict = Dict(annot);
  // As with the width, "BS" decides alone when present: a dash array in "Border" is then ignored.
  // Otherwise the fourth element of "Border" has to be a non-empty array.
  if (pdf_object_dictionary* bs = pdf_object::get_dict(Value(dict, "BS"))) {
    pdf_object* s = Value(bs, "S");
    return s && pdf_object::get_string(s) == "D";
  }
  pdf_object_array* border = pdf_as_array(Value(dict, "Border"));
  if (!border || pdf_object_array::get_count(border) < 4) return false;
  pdf_object_array* dash = pdf_as_array(pdf_object_array::get_element_value(border, 3));
  return dash && pdf_object_array::get_count(dash) > 0;
}

bool FT_IsCloudy(CRF_Annot* annot) {
  int cloudy = 0;
  return annot && annot->GetBorderEffect(cloudy) && cloudy;
}

int FT_GetCloudIntensity(CRF_Annot* annot) {
  int intensity = 0;
  if (annot) annot->GetBorderEffectIntensity(intensity);
  return intensity;
}

vl_float_rect FT_GetPageBox(CRF_Annot* annot) {
  pdf_page* page = annot ? annot->GetPage() : nullptr;
  // A missing page or one with an empty or inverted box gets a default of 612 by 792, so callers
  // can clamp against a box with a real area. FT_CreateAnnot applies the same rule to its page.
  if (!page || page->box.left >= page->box.right || page->box.bottom >= page->box.top)
    return vl_float_rect(0, 612, 0, 792);
  return page->box;
}

vl_float_rect FT_GetTextRect(CRF_Annot* annot) {
  vl_float_rect r;
  if (annot) annot->GetRect(r);
  // The area left for text. A typewriter uses all of "Rect"; a plain text box loses the border
  // width on each side; a cloudy one loses the "RD" margins instead; a callout loses "RD", and the
  // border as well unless cloudy. A text box from 0 to 100 with a border of 2 keeps 2 to 98.
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const bool cloudy = FT_IsCloudy(annot);
  switch (FT_GetIntent(annot)) {
    case FT_INTENT_TYPEWRITER:
      break;
    case FT_INTENT_CALLOUT:
      r = FT_GetRectInsideRD(annot);
      if (!cloudy) r = Inflate(r, -w);
      break;
    default:
      r = cloudy ? FT_GetRectInsideRD(annot) : Inflate(r, -w);
      break;
  }
  // Crossed edges collapse to their middle, so the result is never inverted: a text box from 0 to
  // 3 with a border of 2 becomes 2 to 1, and then 1.5 to 1.5.
  if (r.left > r.right) r.left = r.right = (r.left + r.right) / 2;
  if (r.bottom > r.top) r.bottom = r.top = (r.bottom + r.top) / 2;
  return r;
}

namespace {

int Quarter(CRF_Annot* annot) {
  // The added 360 brings negative angles into range: -90 becomes 270. The result is 0 when text
  // lines run horizontally, 1 when they run vertically and 2 for any other angle.
  const int r = ((FT_GetRotate(annot) % 360) + 360) % 360;
  return r == 0 || r == 180 ? 0 : r == 90 || r == 270 ? 1 : 2;
}

}  // namespace

float FT_GetMinBoxWidth(CRF_Annot* annot) {
  // Room for the border on both sides, plus 10 units across the text lines. Those 10 fall on the
  // width only when the text runs vertically, so this and FT_GetMinBoxHeight mirror each other:
  // with a plain border of 1, upright text needs 2 by 12 and sideways text 12 by 2.
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const bool cloudy = FT_IsCloudy(annot);
  switch (Quarter(annot)) {
    case 0: return cloudy ? 1 : 2 * w;
    case 1: return cloudy ? 10 : 2 * w + 10;
    default: return 1;
  }
}

float FT_GetMinBoxHeight(CRF_Annot* annot) {
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const bool cloudy = FT_IsCloudy(annot);
  switch (Quarter(annot)) {
    case 0: return cloudy ? 10 : 2 * w + 10;
    case 1: return cloudy ? 1 : 2 * w;
    default: return 1;
  }
}

float FT_GetMinRectWidth(CRF_Annot* annot) {
  // Adds to the box minimum what the intent places around it. For an upright, plain callout with a
  // border of 1 the box needs 2 and the extra is 2, giving 4. A typewriter adds nothing.
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const vl_float_rect rd = FT_GetRD(annot);
  float extra = 0;
  switch (FT_GetIntent(annot)) {
    case FT_INTENT_TYPEWRITER: break;
    case FT_INTENT_CALLOUT: extra = 2 * w; break;
    default:
      if (!FT_IsCloudy(annot))
        extra = 2 * w;
      else if (Quarter(annot) == 0)
        extra = rd.left + rd.right;
      else if (Quarter(annot) == 1)
        extra = rd.bottom + rd.top;
      break;
  }
  return FT_GetMinBoxWidth(annot) + extra;
}

float FT_GetMinRectHeight(CRF_Annot* annot) {
  // The same callout needs 12 for its box plus 2, giving 14.
  const float w = static_cast<float>(FT_GetBorderWidth(annot));
  const vl_float_rect rd = FT_GetRD(annot);
  float extra = 0;
  switch (FT_GetIntent(annot)) {
    case FT_INTENT_TYPEWRITER: break;
    case FT_INTENT_CALLOUT: extra = 2 * w; break;
    default:
      if (FT_IsCloudy(annot)) {
        if (Quarter(annot) == 0)
          extra = rd.bottom + rd.top;
        else if (Quarter(annot) == 1)
          extra = rd.left + rd.right;
      }
      break;
  }
  return FT_GetMinBoxHeight(annot) + extra;
}

// ---------------------------------------------------------------- changing

void FT_SetFont(CRF_Annot* annot, const vl_bytestring& resourceName, float size) {
  CRF_DefaultAppearance da(DA(annot));
  // The name has to be the resource key returned by FT_GetFont, which can differ from the font's
  // own name.
  da.SetFont(size, resourceName);
  StoreDA(annot, da);
}

void FT_SetTextColor(CRF_Annot* annot, uint32_t color) {
  CRF_DefaultAppearance da(DA(annot));
  da.SetColor(color, false);
  StoreDA(annot, da);
}

void FT_SetBorderColor(CRF_Annot* annot, uint32_t color) {
  CRF_DefaultAppearance da(DA(annot));
  da.SetColor(color, true);
  StoreDA(annot, da);
}

void FT_SetCharSpacing(CRF_Annot* annot, float spacing) {
  CRF_DefaultAppearance da(DA(annot));
  da.SetCharSpacing(spacing);
  StoreDA(annot, da);
}

void FT_SetHorzScale(CRF_Annot* annot, int scale) {
  CRF_DefaultAppearance da(DA(annot));
  da.SetHorizontalScaling(static_cast<float>(scale));
  StoreDA(annot, da);
}

void FT_SetLeading(CRF_Annot* annot, float leading) {
  CRF_DefaultAppearance da(DA(annot));
  da.SetTl(leading);
  StoreDA(annot, da);
}

void FT_SetFillColor(CRF_Annot* annot, uint32_t color) {
  pdf_object_dictionary* dict = Dict(annot);
  if (!dict) return;
  pdf_object_array* array = pdf_new_array();
  if (!array) return;
  // Red comes first because it is the lowest byte: 0x0000FF is stored as [1 0 0]. Three components
  // are written whatever the array held before, so FT_GetFillColor reads it back as RGB.
  for (int shift : {0, 8, 16})
    pdf_object_array::add_number(array, static_cast<float>((color >> shift) & 0xFF) / 255.0f);
  pdf_object_dictionary::set_at(dict, "C", array);
}

void FT_SetRect(CRF_Annot* annot, const vl_float_rect& rect) {
  pdf_object_dictionary* dict = Dict(annot);
  if (!dict) return;
  vl_float_rect r = rect;
  // The minimum depends on entries already stored, so border, cloud effect, "RD" and "Rotate" have
  // to be up to date before this call.
  const float minW = FT_GetMinRectWidth(annot), minH = FT_GetMinRectHeight(annot);
  if (!(r.right - r.left > minW && r.top - r.bottom > minH)) {
    vl_float_rect o;
    annot->GetRect(o);
    const auto same = [](float a, float b) { return std::fabs(a - b) < kTolerance; };
    // Decides which corner stays put when a rectangle is too small. If right and top are still
    // where the stored "Rect" has them and left or bottom moved, the top right corner is kept;
    // otherwise the bottom left one is. With a minimum of 4, moving the left edge of 100 to 200 up
    // to 199 gives 196 to 200.
    const bool keepTopRight = !(same(r.left, o.left) && same(r.bottom, o.bottom)) && same(r.right, o.right) &&
                              same(r.top, o.top);
    if (r.right - r.left < minW) {
      if (keepTopRight)
        r.left = r.right - minW;
      else
        r.right = r.left + minW;
    }
    if (r.top - r.bottom < minH) {
      if (keepTopRight)
        r.bottom = r.top - minH;
      else
        r.top = r.bottom + minH;
    }
  }
  pdf_object_dictionary::set_at_rect(dict, "Rect", r);
}

// ---------------------------------------------------------------- fonts

bool FT_GetBase14Family(const vl_bytestring& name, vl_bytestring& out) {
  struct rule {
    const char* part;
    const char* family;  // null: no family
  };
  // The order matters, since the parts are matched anywhere in the name and the first hit ends the
  // search: "CourierNew" also contains "Courier", and would be taken for it if the null rules did
  // not come first. "Helvetica-Bold" gives "Helvetica".
  static const rule kRules[] = {{"CourierNew", nullptr},      {"Courier New", nullptr},
                                {"Courier", "Courier"},       {"Helvetica", "Helvetica"},
                                {"Symbol", "Symbol"},         {"TimesNewRoman", nullptr},
                                {"Times New Roman", nullptr}, {"Times", "Times Roman"},
                                {"ZapfDingbats", "ZapfDingbats"}};
  const std::string_view text(name.c_str(), static_cast<size_t>(name.get_length()));
  for (const rule& r : kRules) {
    if (text.find(r.part) == std::string_view::npos) continue;
    if (!r.family) return false;
    out = vl_bytestring::construct(r.family);
    return true;
  }
  return false;
}

vl_bytestring FT_MakeFontName(const FT_CreateParams& params) {
  vl_bytestring name = params.fontName;
  vl_bytestring family;
  // Reducing the name to its family drops a style already in it, so only the bold and italic flags
  // count: "Helvetica-Bold" without flags becomes "Helvetica".
  if (FT_GetBase14Family(name, family)) name = family;
  bool times = false;
  if (name == "Times Roman") {
    times = true;
    // Times is the one family whose regular face carries a suffix, and its slanted faces are
    // called Italic rather than Oblique. Bold and italic together give "Times-BoldItalic", but
    // "Helvetica-BoldOblique".
    name = vl_bytestring::construct(params.bold || params.italic ? "Times" : "Times-Roman");
  }
  std::string text(name.c_str(), static_cast<size_t>(name.get_length()));
  if (params.bold) {
    text += "-Bold";
    if (params.italic) text += times ? "Italic" : "Oblique";
  } else if (params.italic) {
    text += times ? "-Italic" : "-Oblique";
  }
  return vl_bytestring::construct(text.data(), static_cast<int32_t>(text.size()));
}

namespace {

// The character set of the installed face of exactly that family: the last
// one the enumeration lists (each face lists its sets in order); 0.
int32_t InstalledCharset(const vl_bytestring& name) {
  // The process's scan of the font folders when there is one; a scan of its
  // own otherwise.
  vl_font_manager* manager = vl_get_font_manager();
  // The cast yields null both when there is no font source and when it is of another kind; either
  // way a private scan takes over below.
  vl_win32_fontinfo* info = dynamic_cast<vl_win32_fontinfo*>(
      manager && manager->default_mapper ? manager->default_mapper->get_system_font_info() : nullptr);
  // Declared outside the branch because info points into it until the loop is done.
  std::unique_ptr<vl_win32_fontinfo> own;
  if (!info) {
    own = std::make_unique<vl_win32_fontinfo>();
    info = own.get();
  }
  int32_t charset = 0;
  // The loop runs on after a match, so with several faces of the family the last one decides.
  for (int32_t i = 0; i < info->face_count(); ++i) {
    const vl_installed_face* face = info->face_at(i);
    if (face && face->family == name && face->charset_count > 0)
      charset = face->charsets[face->charset_count - 1];
  }
  return charset;
}

}  // namespace

pdf_font* FT_GetFont(CRF_Document* document, const vl_bytestring& name, vl_bytestring& resourceName) {
  // Set before anything can fail, so the caller has a usable name for "DA" even when no font is
  // returned.
  resourceName = name;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return nullptr;
  CRF_InterForm* interForm = document->GetInterForm();
  pdf_interform* form = interForm ? interForm->GetPDFInterForm() : nullptr;
  if (form) {
    pdf_font* found = nullptr;
    vl_bytestring key;
    // A font the form already has is reused under its existing key, which avoids adding another
    // copy for each new annotation.
    if (form->get_form_font(name, found, key) && found) {
      resourceName = key;
      return found;
    }
  }
  pdf_font* font = CVLE_FontMap::IsStandardFont(name.view())
                       ? CVLE_FontMap::AddStandardFont(pdf, name.view())
                       : CVLE_FontMap::AddSystemFont(pdf, name.view(), InstalledCharset(name));
  if (font && form) {
    pdf_object_dictionary* fontDict = font->get_font_dict();
    // An object number of 0 marks a dictionary that is not yet an indirect object. It is given a
    // number, under the document's lock, before the form takes the font into its resources.
    if (fontDict && fontDict->objnum == 0) {
      vl_lock_guard guard(pdf->get_lock());
      pdf->add_indirect_object(fontDict);
    }
    vl_bytestring key;
    if (form->add_form_font(font, key) && !key.is_empty()) resourceName = key;
  }
  return font;
}

// ---------------------------------------------------------------- creation

namespace {

vl_float_rect TextBoxAtPoint(int rotate, float px, float py, float h) {
  // A box for a plain click: one line high, 2h, and reaching 100 units the way the text reads, so
  // right, up, left or down. With px 50, py 200 and h 6, rotation 0 gives 48 to 151 by 194 to 206.
  // Other angles give an empty rectangle.
  switch (rotate) {
    case 0: return vl_float_rect(px - 2, px + 1 + 100, py - h, py + h);
    case 90: return vl_float_rect(px - h, px + h, py - 1, py + 1 + 100);
    case 180: return vl_float_rect(px - 1 - 100, px + 1, py - h, py + h);
    case 270: return vl_float_rect(px - h, px + h, py - 1 - 100, py + 1);
    default: return vl_float_rect();
  }
}

vl_float_rect TypewriterAtPoint(int rotate, float px, float py, float h) {
  // Just a sliver 2 units long in the reading direction and about one line across it. Opposite
  // rotations share a shape because it is nearly centred on the point.
  switch (rotate) {
    case 0:
    case 180: return vl_float_rect(px - 1, px + 1, py - h - 1, py + h);
    case 90:
    case 270: return vl_float_rect(px - h, px + h, py - 1, py + 1);
    default: return vl_float_rect();
  }
}

}  // namespace

CRF_Annot* FT_CreateAnnot(CRF_PageView* pageView, int x, int y, int intent, const FT_CreateParams& params,
                          const vl_rect& deviceRect) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  pdf_page* page = pageView ? pageView->GetPage() : nullptr;
  if (!list || !page) return nullptr;
  CRF_Document* document = list->GetDocument();
  float px = 0, py = 0;
  pageView->DeviceToPagePoint(x, y, px, py);
  const vl_float_rect pageBox =
      page->box.left < page->box.right && page->box.bottom < page->box.top ? page->box : vl_float_rect(0, 612, 0, 792);

  // Created with an empty rectangle, since the final one depends on the font and on entries
  // written further down.
  CRF_Annot* annot = list->CreateAnnot("FreeText", vl_float_rect());
  pdf_object_dictionary* dict = Dict(annot);
  if (!dict) return nullptr;
  if (intent == FT_INTENT_TYPEWRITER)
    pdf_object_dictionary::set_at_name(dict, "IT", vl_bytestring::construct("FreeTextTypewriter"));
  else if (intent == FT_INTENT_CALLOUT)
    pdf_object_dictionary::set_at_name(dict, "IT", vl_bytestring::construct("FreeTextCallout"));

  annot->SetAuthor();
  pdf_datetime now;
  now.set_now();
  annot->SetCreationDate(now);
  annot->SetModifiedDate(now);

  int rotate = pdf_object::get_integer(page->get_page_attr("Rotate"));
  CRF_DocView* docView = pageView->GetDocView();
  const int step = docView ? ((docView->GetRotation() % 4) + 4) % 4 : 0;
  // Page and view rotation add up, so the text is upright as the user sees it now: a page turned
  // by 90 in a view turned three steps gives 360, hence 0. A negative page rotation is lifted into
  // 0 to 359, which the two point helpers match exactly.
  rotate = (rotate + 90 * step) % 360;
  if (rotate < 0) rotate += 360;
  pdf_object_dictionary::set_at_integer(dict, "Rotate", rotate);
  pdf_object_dictionary::set_at_integer(dict, "F", 4);
  annot->SetSubject(vl_widestring::from_utf8(intent == FT_INTENT_TYPEWRITER ? "Typewriter"
                                             : intent == FT_INTENT_CALLOUT  ? "Callout"
                                                                            : "Textbox"));
  pdf_object_dictionary::set_at_number(dict, "CA", params.opacity);

  vl_bytestring resourceName;
  const vl_bytestring fontName = FT_MakeFontName(params);
  pdf_font* font = FT_GetFont(document, fontName, resourceName);
  // Half a line's height in page units. Font metrics are in thousandths of the size and the
  // descent is normally negative: ascent 750, descent -250 and size 12 give 6. Without a font, 10
  // is used.
  const float h = font ? static_cast<float>(font->get_ascent() - font->get_descent()) * params.fontSize * 0.001f * 0.5f
                       : 20 * 0.5f;

  // Device y grows downward, so a real rectangle has top below bottom in value. Only the text box
  // falls back to a default box on a plain click; the callout converts deviceRect as it is.
  const bool dragged = deviceRect.left < deviceRect.right && deviceRect.top < deviceRect.bottom;
  if (intent == FT_INTENT_TYPEWRITER) {
    pdf_object_dictionary::set_at_rect(dict, "Rect",
                                       FT_FitRectInBox(TypewriterAtPoint(rotate, px, py, h), false, pageBox));
  } else if (intent == FT_INTENT_CALLOUT) {
    // Stored before it is read back as w for the elbow and before FT_SetRect works out the minimum
    // size.
    FT_SetBorderWidth(annot, 1);
    if (!params.noFill) FT_SetFillColor(annot, params.fillColor);
    FT_SetBorderColor(annot, params.borderColor);
    // A new "LE" is [/OpenArrow /None]: the start gets the arrow, the end none.
    if (pdf_object_array* empty = pdf_new_array()) pdf_object_dictionary::set_at(dict, "LE", empty);
    annot->SetOpenArrowStart();
    // Text box and start point are kept one unit inside the page's edge.
    const vl_float_rect inner = Inflate(pageBox, -1);
    const vl_float_rect text = FT_FitRectInBox(pageView->DeviceToPageRect(deviceRect), false, inner);
    const vl_float_point start{std::clamp(px, inner.left, inner.right), std::clamp(py, inner.bottom, inner.top)};
    const float w = static_cast<float>(FT_GetBorderWidth(annot));
    vl_float_point knee, end;
    FT_ComputeCalloutElbow(start, text, 2 * w + 10, knee, end);
    FT_SetCalloutLine(annot, start, knee, end);
    FT_SetRect(annot, FT_GetOuterRect(annot, text, false));
    vl_float_rect r;
    // Read back because FT_SetRect may have enlarged the rectangle. "RD" is measured from what was
    // really stored, so that "Rect" less "RD" gives the text box again: text starting at 100 in a
    // "Rect" starting at 88 has a left margin of 12.
    annot->GetRect(r);
    FT_SetRD(annot, vl_float_rect(text.left - r.left, r.right - text.right, text.bottom - r.bottom, r.top - text.top));
  } else {
    const vl_float_rect text = dragged ? pageView->DeviceToPageRect(deviceRect) : TextBoxAtPoint(rotate, px, py, h);
    FT_SetBorderWidth(annot, 1);
    if (!params.noFill) FT_SetFillColor(annot, params.fillColor);
    FT_SetBorderColor(annot, params.borderColor);
    // Written straight to the dictionary, so the minimum size of FT_SetRect is not applied here.
    pdf_object_dictionary::set_at_rect(dict, "Rect", FT_FitRectInBox(FT_GetOuterRect(annot, text, false), false, pageBox));
  }

  FT_SetFont(annot, resourceName, params.fontSize);
  FT_SetTextColor(annot, params.textColor);
  FT_SetCharSpacing(annot, params.charSpacing);
  FT_SetHorzScale(annot, params.horzScale);
  FT_SetLeading(annot, params.leading);
  pdf_object_dictionary::set_at_integer(dict, "Q", params.alignment);

  annot->SetContents(vl_widestring());
  // Comes after all the entries above, so the appearance is generated from the finished settings.
  FT_GenerateAppearance(annot, false);
  if (document) document->SetModified();
  return annot;
}
