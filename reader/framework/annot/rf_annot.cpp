/*
 * Wraps an engine annotation and reads or edits its PDF dictionary directly: text, dates, border,
 * colour, actions and appearance streams. Values are not cached here; each accessor goes back to
 * the dictionary through GetAnnotDict, which is null when there is no engine annotation, and the
 * setters then do nothing. The page, document, view and reader are reached through the page list,
 * and are null without one. WriteAppearanceStream stores the drawing under "AP", and
 * RF_WriteAppearanceResources can then give such a stream its opacity state.
 */
#include "reader/framework/annot/rf_annot.h"

#include <cmath>

#include "engine/base/vl_lock.h"
#include "engine/base/vl_memory.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {

// Indexed by trigger number, so the order is part of the interface. "C" stands at both 11 and 15,
// so a key alone does not identify its trigger.
constexpr const char* kTriggerKeys[] = {"E",  "X",  "D", "U", "Fo", "Bl", "PO", "PC", "PV", "PI", "O",
                                        "C",  "K",  "F", "V", "C",  "WC", "WS", "DS", "WP", "DP"};
// The position is the style number that GetBorderStyle returns and SetBorderStyle accepts.
constexpr const char* kBorderStyleNames[] = {"S", "D", "B", "I", "U"};

// Returns the dictionary under the key, or puts a new empty one there. A value that is not a
// dictionary is replaced. Null means that creating or storing the new one failed, so callers must
// test the result.
pdf_object_dictionary* EnsureDict(pdf_object_dictionary* parent, const char* key) {
  if (pdf_object_dictionary* found = pdf_as_dictionary(pdf_object_dictionary::get_element_value(parent, key)))
    return found;
  pdf_object_dictionary* made = pdf_new_dictionary();
  if (!made || !pdf_object_dictionary::set_at(parent, key, made)) return nullptr;
  return made;
}

// The object may be a reference, so it is resolved before its type is tested.
bool IsNonEmptyArray(pdf_object* object) {
  pdf_object_array* array = pdf_as_array(pdf_object::get_direct(object));
  return array && pdf_object_array::get_count(array) > 0;
}

}  // namespace

// Matches annotations created with new; one allocated in another way must not be released through
// here.
void IRF_AnnotHandler::ReleaseAnnot(CRF_Annot* annot) { delete annot; }

// Valid triggers are 0 to 20; a negative or larger number gives null.
const char* RF_GetTriggerKey(int trigger) {
  return trigger >= 0 && trigger < static_cast<int>(std::size(kTriggerKeys)) ? kTriggerKeys[trigger] : nullptr;
}

// Both pointers are borrowed: the destructor frees neither the engine annotation nor the list.
CRF_Annot::CRF_Annot(pdf_annot* engineAnnot, CRF_PageAnnotList* list) : pageList(list), annot(engineAnnot) {}

CRF_Annot::~CRF_Annot() { NotifyObservers(); }

pdf_object_dictionary* CRF_Annot::GetAnnotDict() const { return annot ? annot->get_annot_dict() : nullptr; }

CRF_Document* CRF_Annot::GetDocument() const { return pageList ? pageList->GetDocument() : nullptr; }

CRF_Reader* CRF_Annot::GetReader() const {
  CRF_Document* document = GetDocument();
  return document ? document->GetReader() : nullptr;
}

CRF_PageView* CRF_Annot::GetPageView() const { return pageList ? pageList->GetPageView() : nullptr; }

pdf_page* CRF_Annot::GetPage() const { return pageList ? pageList->GetPage() : nullptr; }

void CRF_Annot::GetSubtype(vl_bytestring& subtype) {
  subtype = annot ? pdf_object_dictionary::get_string(GetAnnotDict(), "Subtype") : vl_bytestring();
}

// Without an engine annotation the result is -1, which has every bit set, so callers must check
// for it before testing single flags.
int CRF_Annot::GetFlags() {
  if (!annot) return -1;
  return pdf_object_dictionary::get_integer(GetAnnotDict(), "F");
}

void CRF_Annot::GetRect(vl_float_rect& rect) { rect = annot ? annot->get_rect() : vl_float_rect(); }

// An "AP" dictionary with no entries counts as no appearance. Any entry is enough, whichever
// appearance it is for.
bool CRF_Annot::HasAppearance() {
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(GetAnnotDict(), "AP"));
  return ap && pdf_object_dictionary::get_count(ap) > 0;
}

// With this answer, the reuseCheck in WriteAppearanceStream keeps the existing stream and
// overwrites it in place.
bool CRF_Annot::IsAppearanceShared(uint32_t) { return false; }

void CRF_Annot::DrawAppearance(vl_render_device* device, const vl_matrix* matrix, int mode,
                               const pdf_render_options* options) {
  pdf_page* page = GetPage();
  if (annot && page) annot->draw_appearance(page, device, matrix, mode, options);
}

bool CRF_Annot::IsWidget() {
  vl_bytestring subtype;
  GetSubtype(subtype);
  return subtype.view() == vl_bytestring_view("Widget");
}

void CRF_Annot::GetContents(vl_widestring& contents) {
  contents = pdf_object_dictionary::get_unicode_text(GetAnnotDict(), "Contents");
}

void CRF_Annot::SetContents(const vl_widestring& contents) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  // Empty text removes the key instead of storing an empty string, and the dictionary is marked
  // modified only if there was something to remove.
  if (contents.is_empty()) {
    if (pdf_object_dictionary::key_exist(dict, "Contents")) {
      pdf_object_dictionary::remove_at(dict, "Contents");
      pdf_object::set_modified(dict);
    }
    return;
  }
  pdf_object_dictionary::set_at_string(dict, "Contents", pdf_encode_text(contents.c_str(), contents.get_length()));
}

void CRF_Annot::GetUniqueName(vl_widestring& name) {
  name = pdf_object_dictionary::get_unicode_text(GetAnnotDict(), "NM");
}

// The sign is written on its own, so std::abs drops the one in the hour: tz_hour -3 with tz_minute
// 30 ends in -03'30'.
void CRF_Annot::SetModifiedDate(const pdf_datetime& date) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  vl_bytestring text;
  // The sign goes by the offset; an offset under one hour west keeps its "-".
  text.format("D:%4d%02d%02d%02d%02d%02d%c%02d'%02d'", date.year, date.month, date.day, date.hour, date.minute,
              date.second, date.offset_is_negative() ? '-' : '+', std::abs(date.tz_hour), date.tz_minute);
  pdf_object_dictionary::set_at_string(dict, "M", text);
}

// Fills in the current time only where "M" is absent; an existing date is kept.
void CRF_Annot::EnsureModifiedDate() {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict || pdf_object_dictionary::key_exist(dict, "M")) return;
  pdf_datetime now;
  now.set_now();
  SetModifiedDate(now);
}

// The author is the reader's current user name. With no reader reachable through the page list,
// "T" keeps its old value.
void CRF_Annot::SetAuthor() {
  pdf_object_dictionary* dict = GetAnnotDict();
  CRF_Reader* reader = GetReader();
  if (!dict || !reader) return;
  pdf_object_dictionary::set_at_string(dict, "T",
                                       pdf_encode_text(reader->userName.c_str(), reader->userName.get_length()));
}

void CRF_Annot::GetAppearanceState(vl_bytestring& state) {
  state = pdf_object_dictionary::get_string(GetAnnotDict(), "AS");
}

// An empty state removes "AS"; otherwise it is stored as a name, not a string.
void CRF_Annot::SetAppearanceState(const vl_bytestring& state) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  if (state.is_empty())
    pdf_object_dictionary::remove_at(dict, "AS");
  else
    pdf_object_dictionary::set_at_name(dict, "AS", state);
}

// A "Border" array takes precedence over "BS": [0 0 3] gives 3 whatever "BS" says, and an array
// with fewer than three elements gives 0. Without the array, the width is "W" of "BS", or 1, the
// PDF default, if that is absent.
int CRF_Annot::GetBorderArrayWidth() {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (pdf_object_array* border = pdf_as_array(pdf_object_dictionary::get_element_value(dict, "Border"))) {
    if (pdf_object_array::get_count(border) < 3) return 0;
    return pdf_object_array::get_integer(border, 2);
  }
  pdf_object_dictionary* bs = pdf_object_dictionary::get_dict(dict, "BS");
  if (!bs || !pdf_object_dictionary::key_exist(bs, "W")) return 1;
  return pdf_object_dictionary::get_integer(bs, "W");
}

// Writes to the place GetBorderArrayWidth reads from, so the new width is what it returns next. A
// "Border" array too short to hold a width is left alone; without an array the width goes into
// "BS", created if needed.
void CRF_Annot::SetBorderWidth(int width) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  if (pdf_object_array* border = pdf_as_array(pdf_object_dictionary::get_element_value(dict, "Border"))) {
    if (pdf_object_array::get_count(border) < 3) return;
    pdf_object_number* number = pdf_new_integer(width);
    if (!number) return;
    // The third element is replaced where it stands.
    pdf_object*& slot = border->elements[2];
    // The swap is done by hand, so the parent links are too: the new number points to the array,
    // and the old one is detached before it is released.
    pdf_object* old = slot;
    slot = number;
    number->parent = border;
    if (old) {
      old->parent = nullptr;
      pdf_object::release(old);
    }
    // Writing to the element slot marks nothing as changed, so the array and the annotation
    // dictionary are both marked here.
    pdf_object::set_modified(border);
    pdf_object::set_modified(dict);
    return;
  }
  if (pdf_object_dictionary* bs = EnsureDict(dict, "BS")) pdf_object_dictionary::set_at_integer(bs, "W", width);
}

// Unlike the width, the style is looked for in "BS" first, where a missing "S" means solid. If
// "BS" is absent or names an unknown style, "Border" decides: [0 0 1 [3 2]] is dashed because its
// fourth element is a non-empty array.
int CRF_Annot::GetBorderStyle() {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (pdf_object_dictionary* bs = pdf_object_dictionary::get_dict(dict, "BS")) {
    vl_bytestring name = pdf_object_dictionary::key_exist(bs, "S") ? pdf_object_dictionary::get_string(bs, "S")
                                                                   : vl_bytestring::construct("S");
    for (int i = 0; i < 5; ++i)
      if (name.view() == vl_bytestring_view(kBorderStyleNames[i])) return i;
  }
  pdf_object_array* border = pdf_as_array(pdf_object_dictionary::get_element_value(dict, "Border"));
  if (border && pdf_object_array::get_count(border) > 3 && IsNonEmptyArray(pdf_object_array::get_element(border, 3)))
    return RF_BORDER_DASHED;
  return RF_BORDER_SOLID;
}

// Accepts 0 to 4, the positions in kBorderStyleNames. It writes only to "BS", which GetBorderStyle
// consults first, so the new style counts even beside a "Border" array.
void CRF_Annot::SetBorderStyle(int style) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict || style < 0 || style > 4) return;
  if (pdf_object_dictionary* bs = EnsureDict(dict, "BS"))
    pdf_object_dictionary::set_at_name(bs, "S", vl_bytestring::construct(kBorderStyleNames[style]));
}

// Appends to dashes without clearing it. When a "Border" array exists it is the only source: with
// fewer than four elements nothing is added, and "BS" is not consulted.
void CRF_Annot::GetDashArray(vl_array<int32_t>& dashes) {
  pdf_object_dictionary* dict = GetAnnotDict();
  pdf_object_array* source = nullptr;
  if (pdf_object_array* border = pdf_as_array(pdf_object_dictionary::get_element_value(dict, "Border"))) {
    if (pdf_object_array::get_count(border) < 4) return;
    source = pdf_as_array(pdf_object_array::get_element_value(border, 3));
  } else {
    source = pdf_object_dictionary::get_array(pdf_object_dictionary::get_dict(dict, "BS"), "D");
  }
  for (int32_t i = 0; i < pdf_object_array::get_count(source); ++i)
    dashes.add(pdf_object_array::get_integer(source, i));
}

// Red is in the lowest byte and the top byte is ignored. 0x000080FF is stored as 1, 0.502, 0, in
// the red, green, blue order of a three-element "C".
void CRF_Annot::SetColor(uint32_t color) {
  pdf_object_dictionary* dict = GetAnnotDict();
  if (!dict) return;
  pdf_object_array* array = pdf_new_array();
  if (!array) return;
  for (int shift : {0, 8, 16}) pdf_object_array::add_number(array, static_cast<float>((color >> shift) & 0xFF) / 255.0f);
  pdf_object_dictionary::set_at(dict, "C", array);
}

pdf_object_dictionary* CRF_Annot::GetAction() {
  return pdf_object_dictionary::get_dict(GetAnnotDict(), "A");
}

pdf_object_dictionary* CRF_Annot::GetAAction(int trigger) {
  const char* key = RF_GetTriggerKey(trigger);
  if (!key) return nullptr;
  return pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(GetAnnotDict(), "AA"), key);
}

// Finds or creates the form stream for one appearance and replaces its matrix, box and content.
// Type "N" with an empty state addresses AP/N; with state "Yes" it addresses AP/N/Yes. Returns
// null if the dictionary, document or type is missing or a step fails; entries created before the
// failure remain.
pdf_object_stream* CRF_Annot::WriteAppearanceStream(const vl_bytestring& type, const vl_float_rect& bbox,
                                                    const vl_matrix& matrix, const vl_bytestring& content,
                                                    const vl_bytestring& state, bool reuseCheck) {
  pdf_object_dictionary* dict = GetAnnotDict();
  pdf_document* document = annot && annot->get_list() ? annot->get_list()->get_document() : nullptr;
  if (!dict || !document || type.is_empty()) return nullptr;
  pdf_object_dictionary* ap = pdf_as_dictionary(pdf_object_dictionary::get_element_value(dict, "AP"));
  if (!ap) {
    ap = pdf_new_dictionary();
    if (!ap || !pdf_object_dictionary::set_at(dict, "AP", ap)) return nullptr;
  }
  pdf_object_dictionary* holder = ap;
  vl_bytestring key = type;
  if (!state.is_empty()) {
    holder = EnsureDict(ap, type.c_str());
    if (!holder) return nullptr;
    key = state;
  }
  pdf_object_stream* stream = pdf_as_stream(pdf_object_dictionary::get_element_value(holder, key.view()));
  // A stream that others also use is not overwritten; a new one takes its place under this
  // annotation's key, so the others keep their look.
  if (stream && reuseCheck && IsAppearanceShared(stream->objnum)) stream = nullptr;
  if (!stream) {
    stream = vl_new<pdf_object_stream>();
    if (!stream) return nullptr;
    uint32_t objnum = 0;
    {
      // The lock covers only adding the object to the document. PDF streams must be indirect
      // objects, so the holder gets a reference to the number assigned here.
      vl_lock_guard guard(document->get_lock());
      objnum = document->add_indirect_object(stream);
    }
    // Zero means the document did not take the stream, so it is still ours to destroy. After a
    // successful add it is left to the document, even if a later step fails.
    if (objnum == 0) {
      pdf_object::destroy(stream);
      return nullptr;
    }
    if (!pdf_object_dictionary::set_at_reference(holder, key.view(), document, objnum)) return nullptr;
  }
  // Only a stream without a dictionary gets these entries; a reused one keeps what it has, such as
  // its "Resources".
  if (!stream->dict) {
    pdf_object_dictionary* streamDict = pdf_new_dictionary();
    if (!streamDict) return nullptr;
    pdf_object_dictionary::set_at_name(streamDict, "Type", vl_bytestring::construct("XObject"));
    pdf_object_dictionary::set_at_name(streamDict, "Subtype", vl_bytestring::construct("Form"));
    pdf_object_dictionary::set_at_integer(streamDict, "FormType", 1);
    pdf_object_dictionary::set_at_integer(streamDict, "Length", 0);
    pdf_object_stream::init_stream(stream, streamDict);
  }
  pdf_object_dictionary::set_at_matrix(stream->dict, "Matrix", matrix);
  pdf_object_dictionary::set_at_rect(stream->dict, "BBox", bbox);
  pdf_object_stream::set_data(stream, content.bytes(), content.get_length(), false);
  // Forms cached from the old content would still be drawn, so they are dropped once the new data
  // is in place.
  if (annot) annot->clear_cached_forms();
  return stream;
}

// Adds or updates a named graphics state in the stream's resources, leaving other entries in
// place. It takes effect only where the content selects that name with the gs operator. "CA" is
// the opacity for strokes and "ca" for fills, and both get the same value.
void RF_WriteAppearanceResources(float opacity, pdf_object_stream* stream, const vl_bytestring& name) {
  if (!stream || !stream->dict || name.is_empty()) return;
  pdf_object_dictionary* resources = EnsureDict(stream->dict, "Resources");
  pdf_object_dictionary* states = resources ? EnsureDict(resources, "ExtGState") : nullptr;
  pdf_object_dictionary* state = states ? EnsureDict(states, name.c_str()) : nullptr;
  if (!state) return;
  pdf_object_dictionary::set_at_name(state, "Type", vl_bytestring::construct("ExtGState"));
  pdf_object_dictionary::set_at_number(state, "CA", opacity);
  pdf_object_dictionary::set_at_number(state, "ca", opacity);
  pdf_object_dictionary::set_at_boolean(state, "AIS", false);
}
