/*
 * Reads and writes annotation properties directly in the annotation's dictionary, and finds reply
 * groups by scanning the page's annotation list. Each accessor looks its entry up anew, so there
 * is no cached state to keep in step with the dictionary. Most getters return false when the entry
 * is missing, and several still set a default in the output. Setters that swap an array element by
 * hand must also release the old object, set the new one's parent and mark the array modified.
 */
#include "reader/framework/annot/rf_markup_annot.h"

#include <algorithm>
#include <cmath>

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {

// The index is the line-ending code, so the order must not change; slot 0 doubles as the fallback
// for unknown codes.
const char* const kLineEndings[] = {"None",        "Square", "Circle",       "Diamond", "OpenArrow",
                                    "ClosedArrow", "Butt",   "ROpenArrow", "RClosedArrow", "Slash"};

// Accepts a null dictionary, which lets callers pass GetAnnotDict() or a failed lookup straight
// in.
pdf_object* Value(pdf_object_dictionary* dict, const char* key) {
  return dict ? pdf_object_dictionary::get_element_value(dict, key) : nullptr;
}

// The dictionary of a dictionary or stream value, references followed.
pdf_object_dictionary* DictOf(pdf_object* object) { return object ? pdf_object::get_dict(object) : nullptr; }

pdf_object_array* ArrayOf(pdf_object* object) {
  return object ? pdf_as_array(pdf_object::get_direct(object)) : nullptr;
}

}  // namespace

int LineEndingFromName(const vl_bytestring& name) {
  // Starts at 1 because "None" and an unknown name both end at the 0 below.
  for (int code = 1; code < 10; ++code)
    if (name == kLineEndings[code]) return code;
  return 0;
}

vl_bytestring LineEndingToName(int code) {
  // Codes outside 1..9 read slot 0, so 12 or -1 gives "None" rather than reading past the table.
  return vl_bytestring::construct(kLineEndings[code >= 1 && code <= 9 ? code : 0]);
}

// ---- base annotation accessors shared by the markup modules

bool CRF_Annot::GetOpacity(float& opacity) {
  // Without "CA" the caller's value stays untouched; with it, 1.7 becomes 1 and -0.2 becomes 0.
  pdf_object* value = Value(GetAnnotDict(), "CA");
  if (!value) return false;
  opacity = std::clamp(pdf_object::get_number(value), 0.0f, 1.0f);
  return true;
}

void CRF_Annot::SetSubject(const vl_widestring& subject) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  pdf_object_dictionary::set_at_string(dict, "Subj", pdf_encode_text(subject.c_str(), subject.get_length()));
}

void CRF_Annot::SetCreationDate(const pdf_datetime& date) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  pdf_object_dictionary::set_at_string(dict, "CreationDate", date.to_pdf_string());
}

bool CRF_Annot::GetLineEnding(int& code) {
  // Set before any return, so a false result also leaves a valid code. True means the entry
  // resolves to a value: an empty array or an unknown name gives true with code 0.
  code = 0;
  pdf_object_dictionary* dict = GetAnnotDict();
  pdf_object* entry = dict ? pdf_object_dictionary::get_element(dict, "LE") : nullptr;
  if (!entry) return false;
  pdf_object* value = pdf_object::get_direct(entry);
  if (!value) return false;
  if (pdf_object_array* array = pdf_as_array(value)) {
    // Of a pair of endings, the first entry alone is read.
    if (pdf_object_array::get_count(array) > 0) code = LineEndingFromName(pdf_object_array::get_string(array, 0));
    return true;
  }
  if (value->type == pdf_type_name) code = LineEndingFromName(pdf_object::get_string(value));
  return true;
}

void CRF_Annot::SetOpenArrowStart() {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  const vl_bytestring openArrow = vl_bytestring::construct("OpenArrow");
  pdf_object_array* array = ArrayOf(Value(dict, "LE"));
  // "LE" may be missing or a single name; either way a new array takes its place. The array is
  // ours to release until it is handed to the dictionary.
  if (!array) {
    array = pdf_new_array();
    if (!array) return;
    if (!pdf_object_array::add_name(array, openArrow)) {
      pdf_object::release(array);
      return;
    }
    pdf_object_dictionary::set_at(dict, "LE", array);
    return;
  }
  if (pdf_object_array::get_count(array) == 0) {
    pdf_object_array::add_name(array, openArrow);
    pdf_object_array::add_name(array, vl_bytestring::construct("None"));
    return;
  }
  // Replace the first entry in place, keeping the rest.
  pdf_object_name* name = pdf_new_name(openArrow);
  // The new name is created before the old one is released, so a failed allocation leaves the
  // array as it was.
  if (!name) return;
  pdf_object::release(array->elements[0]);
  // Writing the slot directly bypasses the array's own functions, so the parent link and the
  // modified mark have to be set by hand.
  array->elements[0] = name;
  name->parent = array;
  pdf_object::set_modified(array);
}

bool CRF_Annot::GetBorderEffect(int& cloudy) {
  cloudy = 0;
  pdf_object_dictionary* effect = DictOf(Value(GetAnnotDict(), "BE"));
  if (!effect) return false;
  pdf_object* style = Value(effect, "S");
  // A missing "S" counts as the plain style "S", giving 0; any other name, for example "C", gives
  // 1.
  cloudy = (style ? pdf_object::get_string(style) : vl_bytestring::construct("S")) != "S" ? 1 : 0;
  return true;
}

bool CRF_Annot::GetBorderEffectIntensity(int& intensity) {
  pdf_object_dictionary* effect = DictOf(Value(GetAnnotDict(), "BE"));
  // Unlike GetBorderEffect, this leaves the output untouched when there is no "BE" dictionary.
  if (!effect) return false;
  intensity = pdf_object_dictionary::get_integer(effect, "I");
  return true;
}

namespace {

// "RT" is "Group" and "IRT" is the given dictionary.
bool IsMemberOf(CRF_Annot* annot, pdf_object_dictionary* head) {
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  // A null head must be refused: DictOf gives null for an annotation without "IRT", and the two
  // nulls would compare equal below.
  if (!dict || !head) return false;
  pdf_object* irt = Value(dict, "IRT");
  pdf_object* rt = Value(dict, "RT");
  // Heads are compared by dictionary address, not by content, so two annotations with equal
  // entries stay distinct.
  return DictOf(irt) == head && rt && pdf_object::get_string(rt) == "Group";
}

}  // namespace

bool CRF_Annot::HasGroupMembers() {
  CRF_PageAnnotList* list = GetPageAnnotList();
  if (!list) return false;
  // The head carries no mark of its own; it is recognised by others that point to it, at the cost
  // of a scan of the page's list.
  for (CRF_Annot* other : list->GetAnnots())
    if (IsMemberOf(other, GetAnnotDict())) return true;
  return false;
}

bool CRF_Annot::IsInGroup() {
  pdf_object* rt = Value(GetAnnotDict(), "RT");
  // A member is known by its own "RT"; failing that, the annotation may still be the head of
  // others.
  if (rt && pdf_object::get_string(rt) == "Group") return true;
  return HasGroupMembers();
}

CRF_Annot* CRF_Annot::GetGroupHead() {
  pdf_object_dictionary* head = DictOf(Value(GetAnnotDict(), "IRT"));
  // An annotation without "IRT" is its own head. Otherwise one step is followed, and the result is
  // null when the target is not in this page's list.
  if (!head) return this;
  CRF_PageAnnotList* list = GetPageAnnotList();
  if (!list) return nullptr;
  for (CRF_Annot* other : list->GetAnnots())
    if (other->GetAnnotDict() == head) return other;
  return nullptr;
}

void CRF_Annot::GetGroupMembers(QList<CRF_Annot*>& members) {
  CRF_PageAnnotList* list = GetPageAnnotList();
  if (!list) return;
  // Matches are appended without clearing the list first, so the caller decides whether to start
  // with an empty one.
  for (CRF_Annot* other : list->GetAnnots())
    if (IsMemberOf(other, GetAnnotDict())) members.append(other);
}

void CRF_Annot::JoinGroup(CRF_Annot* head) {
  pdf_object_dictionary* dict = GetAnnotDict();
  pdf_object_dictionary* headDict = head ? head->GetAnnotDict() : nullptr;
  // "IRT" is stored as a reference by object number, so both dictionaries need a number other than
  // 0. These checks come before any write, so a refusal does not leave "RT" behind without "IRT".
  if (!dict || !headDict || dict->objnum == 0 || headDict->objnum == 0) return;
  pdf_annot* engineAnnot = GetPDFAnnot();
  pdf_document* document = engineAnnot && engineAnnot->get_list() ? engineAnnot->get_list()->get_document() : nullptr;
  if (!document) return;
  pdf_object_dictionary::set_at_name(dict, "RT", vl_bytestring::construct("Group"));
  pdf_object_dictionary::set_at_reference(dict, "IRT", document, headDict->objnum);
}

// ---- markup annotation

bool CRF_MarkupAnnot::GetColor(uint32_t& color) {
  pdf_object_array* array = ArrayOf(Value(GetAnnotDict(), "C"));
  if (!array) return false;
  const int count = pdf_object_array::get_count(array);
  auto at = [array](int i) { return pdf_object_array::get_number(array, i); };
  // Truncates rather than rounds: 0.5 * 255 = 127.5 becomes 127.
  auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int>(v * 255)) & 0xFF; };
  uint32_t r, g, b;
  if (count == 1) {
    r = g = b = byte(at(0));
  } else if (count == 3) {
    r = byte(at(0));
    g = byte(at(1));
    b = byte(at(2));
  } else if (count == 4) {
    // Four components are cyan, magenta, yellow and black. Black is added to each ink and the sum
    // capped at 1, so the result cannot go negative: 0.25 cyan with 0.25 black gives 1 - 0.5, byte
    // 127.
    const float k = at(3);
    r = byte(1 - std::min(1.0f, at(0) + k));
    g = byte(1 - std::min(1.0f, at(1) + k));
    b = byte(1 - std::min(1.0f, at(2) + k));
  } else {
    return false;
  }
  // Red sits in the lowest byte: components 1, 0.5, 0 give 0x00007FFF.
  color = r | (g << 8) | (b << 16);
  return true;
}

bool CRF_MarkupAnnot::GetBorderWidth(int& width) {
  width = 1;
  pdf_object_dictionary* dict = GetAnnotDict();
  // "BS" wins over "Border". When it exists without "W" the result is false with width 1, and
  // "Border" is not consulted.
  if (pdf_object_dictionary* bs = DictOf(Value(dict, "BS"))) {
    pdf_object* w = Value(bs, "W");
    if (!w) return false;
    width = pdf_object::get_integer(w);
  } else {
    pdf_object_array* border = ArrayOf(Value(dict, "Border"));
    if (!border) return false;
    // A "Border" of [0 0 3] gives 3; one with fewer than three entries gives 0 and still counts as
    // found.
    width = pdf_object_array::get_count(border) >= 3 ? pdf_object_array::get_integer(border, 2) : 0;
  }
  width = std::clamp(width, 0, 12);
  return true;
}

void CRF_MarkupAnnot::SetBorderWidth(int width) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  width = std::clamp(width, 0, 12);
  pdf_object_dictionary* bs = DictOf(Value(dict, "BS"));
  if (!bs) {
    bs = pdf_new_dictionary();
    if (!bs || !pdf_object_dictionary::set_at(dict, "BS", bs)) return;
  }
  pdf_object_dictionary::set_at_integer(bs, "W", width);
  pdf_object_array* border = ArrayOf(Value(dict, "Border"));
  // An existing "Border" is kept equal to "BS" for readers that look there, but none is created.
  if (border && pdf_object_array::get_count(border) >= 3) {
    pdf_object_number* number = pdf_new_integer(width);
    if (number) {
      pdf_object::release(border->elements[2]);
      border->elements[2] = number;
      number->parent = border;
      pdf_object::set_modified(border);
    }
  }
  pdf_object::set_modified(dict);
}

vl_float_rect CRF_MarkupAnnot::GetRectDifferences() {
  pdf_object_array* rd = ArrayOf(Value(GetAnnotDict(), "RD"));
  if (!rd || pdf_object_array::get_count(rd) != 4) return vl_float_rect();
  float margins[4];
  for (int i = 0; i < 4; ++i) {
    pdf_object* element = pdf_object_array::get_element_value(rd, i);
    // One entry that is not a number discards all four margins, rather than mixing real ones with
    // zeros.
    if (!pdf_as_number(element)) return vl_float_rect();
    margins[i] = pdf_object::get_number(element);
  }
  // vl_float_rect is (left, right, bottom, top).
  return vl_float_rect(margins[0], margins[2], margins[1], margins[3]);
}

bool CRF_MarkupAnnot::GetBorderStyle(int& style) {
  // The default also stands when false is returned.
  style = 1;
  pdf_object_dictionary* dict = GetAnnotDict();
  if (pdf_object_dictionary* bs = DictOf(Value(dict, "BS"))) {
    pdf_object* s = Value(bs, "S");
    // A "BS" without "S" counts as solid. A known name gives its index plus one, so "B" at index 2
    // is 3; an unknown one falls through to "Border".
    const vl_bytestring name = s ? pdf_object::get_string(s) : vl_bytestring::construct("S");
    static const char* const kStyles[] = {"S", "D", "B", "I", "U"};
    for (int i = 0; i < 5; ++i)
      if (name == kStyles[i]) {
        style = i + 1;
        return true;
      }
  }
  if (!dict || !pdf_object_dictionary::key_exist(dict, "Border")) return false;
  pdf_object_array* border = ArrayOf(Value(dict, "Border"));
  if (border) {
    // Fewer than four entries means no dash array, so [0 0 1] returns false with style 1. A fourth
    // entry that is a non-empty array means dashed; if it is no array at all, the code becomes 0
    // below.
    if (pdf_object_array::get_count(border) < 4) return false;
    if (pdf_object_array* dash = pdf_as_array(pdf_object_array::get_element_value(border, 3))) {
      if (pdf_object_array::get_count(dash) == 0) return false;
      style = 2;
      return true;
    }
  }
  style = 0;
  return true;
}
