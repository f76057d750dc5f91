#include "reader/modules/Signature/sg_revision_compare.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <utility>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signed_revision.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

constexpr int kMaxNesting = 32;

bool NameIs(const pdf_object* object, const char* name) {
  const pdf_object* direct = pdf_object::get_direct(object);
  return direct && direct->type == pdf_type_name && pdf_object::get_string(direct) == name;
}

bool EntryNameIs(const pdf_object_dictionary* dict, const char* key, const char* name) {
  return dict && NameIs(pdf_object_dictionary::get_element(dict, key), name);
}

// A dictionary, or a stream's dictionary, references followed.
pdf_object_dictionary* DictOf(const pdf_object* object) {
  const pdf_object* direct = pdf_object::get_direct(object);
  if (!direct || (direct->type != pdf_type_dictionary && direct->type != pdf_type_stream)) return nullptr;
  return pdf_object::get_dict(direct);
}

bool IsPlainDict(const pdf_object* object) { return object && object->type == pdf_type_dictionary; }

// The number of the object an entry stores (its reference's target number,
// or the number of an indirect object held in place); 0 for a direct value.
uint32_t StoredNumber(const pdf_object* value) {
  if (!value) return 0;
  if (value->type == pdf_type_reference) return static_cast<const pdf_object_reference*>(value)->ref_objnum;
  return value->objnum;
}

// The number of the indirect object a direct object sits in.
uint32_t HolderNumber(const pdf_object* object) {
  while (object && !object->objnum && object->parent) object = object->parent;
  return object ? object->objnum : 0;
}

// Texts of an entry, references followed; a stream's data decoded as text.
vl_widestring TextOf(const pdf_object_dictionary* dict, const char* key) {
  const pdf_object* value = pdf_object::get_direct(pdf_object_dictionary::get_element(dict, key));
  if (!value) return vl_widestring();
  if (value->type == pdf_type_stream) {
    pdf_stream_acc acc;
    acc.load_all_data(value);
    if (!acc.get_data() || acc.get_size() > INT32_MAX) return vl_widestring();
    const pdf_object_string text(
        vl_bytestring(vl_bytestring_view(reinterpret_cast<const char*>(acc.get_data()), static_cast<int32_t>(acc.get_size()))),
        false);
    return pdf_object::get_unicode_text(&text);
  }
  return pdf_object::get_unicode_text(value);
}

vl_bytestring NameOf(const pdf_object_dictionary* dict, const char* key) {
  const pdf_object* value = pdf_object::get_direct(pdf_object_dictionary::get_element(dict, key));
  return value && value->type == pdf_type_name ? pdf_object::get_string(value) : vl_bytestring();
}

// The annotation's page index when its "P" page lists it in "Annots"; -1 otherwise.
int32_t GetAnnotPageIndex(const pdf_object_dictionary* annot, pdf_document* document) {
  const pdf_object* page = annot ? pdf_object_dictionary::get_element(annot, "P") : nullptr;
  if (!annot || !document || !page || page->type != pdf_type_reference) return -1;
  const pdf_object_dictionary* pageDict = DictOf(page);
  const pdf_object_array* annots = pageDict ? pdf_as_array(pdf_object_dictionary::get_element_value(pageDict, "Annots")) : nullptr;
  const uint32_t own = annot->objnum;
  for (int32_t i = 0; own && i < pdf_object_array::get_count(annots); ++i) {
    const pdf_object* element = pdf_object::get_direct(pdf_object_array::get_element(annots, i));
    if (DictOf(element) && element->objnum == own) return document->get_page_index(StoredNumber(page));
  }
  return -1;
}

// Every dictionary of the array (nested arrays walked, references
// followed) under its object number; an array met twice is not walked again.
void CollectDictsByObjNum(const pdf_object* array, std::map<uint32_t, pdf_object_dictionary*>& out) {
  std::vector<std::pair<const pdf_object_array*, int>> pending;
  std::set<const pdf_object*> seen;
  const pdf_object_array* root = pdf_as_array(pdf_object::get_direct(array));
  if (!root) return;
  pending.emplace_back(root, 0);
  seen.insert(root);
  while (!pending.empty()) {
    const auto [list, depth] = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < pdf_object_array::get_count(list); ++i) {
      const pdf_object* element = pdf_object::get_direct(pdf_object_array::get_element(list, i));
      if (!element) continue;
      if (const pdf_object_array* nested = pdf_as_array(const_cast<pdf_object*>(element))) {
        if (depth < kMaxNesting && seen.insert(nested).second) pending.emplace_back(nested, depth + 1);
      } else if (element->type == pdf_type_dictionary) {
        out.emplace(element->objnum, pdf_object::get_dict(element));
      }
    }
  }
}

// The file specifications of the catalog's embedded-file name tree by the
// number of the specification.
void CollectEmbeddedFiles(const pdf_object_dictionary* catalog, std::map<uint32_t, pdf_object*>& out) {
  pdf_object_dictionary* names = DictOf(pdf_object_dictionary::get_element(catalog, "Names"));
  pdf_object_dictionary* tree = names ? DictOf(pdf_object_dictionary::get_element(names, "EmbeddedFiles")) : nullptr;
  if (!tree) return;
  vl_array<pdf_object*> values;
  pdf_name_tree_collect(tree, nullptr, &values);
  for (pdf_object* value : values) {
    pdf_object* spec = pdf_object::get_direct(value);
    if (spec) out.emplace(spec->objnum, spec);
  }
}

bool SameStreamData(pdf_object_stream* a, pdf_object_stream* b) {
  if (!a || !b) return !a && !b;
  pdf_stream_acc first, second;
  first.load_all_data(a);
  second.load_all_data(b);
  return first.get_size() == second.get_size() &&
         (first.get_size() == 0 || std::memcmp(first.get_data(), second.get_data(), first.get_size()) == 0);
}

// Two indirect objects of the same number in the two sides: same dictionary
// and, for streams, the same decoded data.
bool SameObject(pdf_object* a, pdf_object* b) {
  if (!a || !b) return !a && !b;
  if (a->type != b->type) return false;
  if (a->type != pdf_type_stream) return pdf_object::is_identical(a, b);
  return pdf_object_dictionary::is_identical(pdf_object::get_dict(a), pdf_object::get_dict(b)) &&
         SameStreamData(pdf_as_stream(a), pdf_as_stream(b));
}

// The "V" of a signature field: on the field's dictionary, or on a widget
// of it that carries its own value.
pdf_object_dictionary* SignatureValueOf(const pdf_formfield* field) {
  if (!field) return nullptr;
  if (pdf_object_dictionary* own = DictOf(pdf_object_dictionary::get_element(field->get_field_dict(), "V"))) return own;
  for (int32_t i = 0; i < field->count_controls(); ++i) {
    const pdf_formcontrol* control = field->get_control(i);
    if (pdf_object_dictionary* value = control ? DictOf(pdf_object_dictionary::get_element(control->get_widget(), "V")) : nullptr)
      return value;
  }
  return nullptr;
}

// The dictionary of the field that holds its signature value (the field's
// own, else the widget with "V").
pdf_object_dictionary* SignatureHolderOf(const pdf_formfield* field) {
  if (!field) return nullptr;
  if (DictOf(pdf_object_dictionary::get_element(field->get_field_dict(), "V"))) return field->get_field_dict();
  for (int32_t i = 0; i < field->count_controls(); ++i) {
    const pdf_formcontrol* control = field->get_control(i);
    if (control && DictOf(pdf_object_dictionary::get_element(control->get_widget(), "V"))) return control->get_widget();
  }
  return field->get_field_dict();
}

pdf_object_dictionary* FirstWidget(const pdf_formfield* field) {
  const pdf_formcontrol* control = field && field->count_controls() > 0 ? field->get_control(0) : nullptr;
  return control ? control->get_widget() : (field ? field->get_field_dict() : nullptr);
}

vl_widestring FieldValue(const pdf_formfield* field, bool defaultValue) {
  vl_widestring out;
  if (field) field->get_value(out, defaultValue);
  return out;
}

bool IsButtonKind(const pdf_formfield* field) {
  return field && (field->get_kind() == pdf_formfield::kind_check_box ||
                   field->get_kind() == pdf_formfield::kind_radio_button);
}

// The state a check box's or radio button's "V" names, as text; empty for
// none or "Off".
vl_widestring NamedState(const pdf_formfield* field) {
  const pdf_object* value = field ? pdf_object::get_direct(field->get_value_object()) : nullptr;
  if (!value || value->type != pdf_type_name) return vl_widestring();
  const vl_bytestring named = pdf_object::get_string(value);
  return named == "Off" ? vl_widestring() : pdf_decode_text(named.bytes(), named.get_length());
}

// A field's value text for a change record: a button's is the state its
// widgets show, else the state its "V" names (a state the widgets have no
// look for, as in a form that leaves the drawing to viewers, is still the
// value the file holds).
vl_widestring ValueText(const pdf_formfield* field) {
  vl_widestring shown = FieldValue(field, false);
  return shown.is_empty() && IsButtonKind(field) ? NamedState(field) : shown;
}

vl_bytestring FieldTypeName(const pdf_formfield* field) {
  const pdf_object* type =
      field ? pdf_formfield::get_inheritable_attr(field->get_field_dict(), "FT", 0) : nullptr;
  type = pdf_object::get_direct(type);
  return type && type->type == pdf_type_name ? pdf_object::get_string(type) : vl_bytestring();
}

// True when the dictionary is a field's own dictionary or one of its widgets.
pdf_formfield* FieldOfDict(pdf_interform* form, const pdf_object_dictionary* dict) {
  pdf_formfield* field = form && dict ? form->get_field_by_dict(dict) : nullptr;
  if (!field) return nullptr;
  if (field->get_field_dict() == dict) return field;
  for (int32_t i = 0; i < field->count_controls(); ++i)
    if (const pdf_formcontrol* control = field->get_control(i); control && control->get_widget() == dict) return field;
  return nullptr;
}

// The entries of a widget that place, show or draw it on its page, or tie
// it to its page and field: what a reader sees of a field beside its value.
constexpr const char* kShownEntries[] = {"Rect", "F", "MK", "AP", "P", "Parent"};

// True when a check box's or radio button's widget shows a state ("AS")
// other than the one its field's value names: the box draws another value
// than the field holds.
bool StateDisagrees(const pdf_formfield* field, const pdf_object_dictionary* widget) {
  if (!field || !widget) return false;
  const int32_t kind = field->get_kind();
  if (kind != pdf_formfield::kind_check_box && kind != pdf_formfield::kind_radio_button) return false;
  const pdf_object* state = pdf_object::get_direct(pdf_object_dictionary::get_element(widget, "AS"));
  if (!state || state->type != pdf_type_name) return false;
  const pdf_object* value = pdf_object::get_direct(pdf_formfield::get_inheritable_attr(widget, "V", 0));
  const vl_bytestring named = value && value->type == pdf_type_name ? pdf_object::get_string(value) : vl_bytestring();
  const bool valueOn = !named.is_empty() && named != "Off";
  const vl_bytestring shown = pdf_object::get_string(state);
  const bool stateOn = shown != "Off";
  // A check box is on or off; a radio button is on only in the state its
  // field's value names.
  if (kind == pdf_formfield::kind_check_box) return stateOn != valueOn;
  if (stateOn) return shown != named;
  const pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  const pdf_object_dictionary* normal = ap ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(ap, "N")) : nullptr;
  return valueOn && pdf_object_dictionary::key_exist(normal, named.view());
}

// True when the stored values of the entry differ between the two
// dictionaries (one having it and the other not counts).
bool EntryDiffers(const pdf_object_dictionary* older, const pdf_object_dictionary* newer, const char* key) {
  const pdf_object* a = pdf_object_dictionary::get_element(older, key);
  const pdf_object* b = pdf_object_dictionary::get_element(newer, key);
  if (!a || !b) return a != b;
  return !pdf_object::is_identical(a, b);
}

bool IsAnnotationDict(const pdf_object_dictionary* dict) {
  return dict && pdf_object_dictionary::key_exist(dict, "Rect") && pdf_object_dictionary::key_exist(dict, "Subtype") &&
         !EntryNameIs(dict, "Type", "XObject");
}

// Keys of `newer` that `older` does not have.
bool HasOnlyOldKeys(const pdf_object_dictionary* older, const pdf_object_dictionary* newer,
                    std::initializer_list<const char*> ignored) {
  for (int32_t at = pdf_object_dictionary::get_start_position(newer); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(newer, at, key, value);
    if (std::any_of(ignored.begin(), ignored.end(), [&](const char* name) { return key == vl_bytestring_view(name); }))
      continue;
    if (!pdf_object_dictionary::key_exist(older, key)) return false;
  }
  return true;
}

// Walks everything the objects on `stack` hold, arrays and dictionaries
// (a stream's too) entered; a reference is followed when `enter` (its
// number) says so, which also keeps a number from being entered twice.
template <class Enter>
void WalkReferences(std::vector<const pdf_object*>& stack, Enter&& enter) {
  while (!stack.empty()) {
    const pdf_object* object = stack.back();
    stack.pop_back();
    if (!object) continue;
    if (object->type == pdf_type_reference) {
      const auto* reference = static_cast<const pdf_object_reference*>(object);
      if (enter(reference->ref_objnum)) stack.push_back(pdf_object_reference::get_target(reference));
      continue;
    }
    if (const pdf_object_array* array = pdf_as_array(const_cast<pdf_object*>(object))) {
      for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i) stack.push_back(pdf_object_array::get_element(array, i));
    } else if (const pdf_object_dictionary* dict = pdf_object::get_dict(object)) {
      for (int32_t at = pdf_object_dictionary::get_start_position(dict); at;) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, at, key, value);
        stack.push_back(value);
      }
    }
  }
}

// True when `newer` keeps every entry of `older` as it was (a direct
// dictionary held in an entry may itself only gain entries) and each entry
// it adds names a new object (`isNew`); the added values are collected.
bool OnlyAddsEntries(const pdf_object_dictionary* older, const pdf_object_dictionary* newer,
                     const std::function<bool(uint32_t)>& isNew, std::vector<const pdf_object*>& added, int depth) {
  if (!older || !newer || depth > 8) return false;
  for (int32_t at = pdf_object_dictionary::get_start_position(older); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(older, at, key, value);
    const pdf_object* now = pdf_object_dictionary::get_element(newer, key);
    if (!value || !now) return false;
    if (pdf_object::is_identical(value, now)) continue;
    if (value->type != pdf_type_dictionary || now->type != pdf_type_dictionary) return false;
    if (!OnlyAddsEntries(pdf_object::get_dict(value), pdf_object::get_dict(now), isNew, added, depth + 1)) return false;
  }
  for (int32_t at = pdf_object_dictionary::get_start_position(newer); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(newer, at, key, value);
    if (pdf_object_dictionary::key_exist(older, key)) continue;
    if (!value || value->type != pdf_type_reference || !isNew(static_cast<const pdf_object_reference*>(value)->ref_objnum))
      return false;
    added.push_back(value);
  }
  return true;
}

// True when the byte range's end lies at `revisionEnd` or only white space
// stands between the two: a range that stops at an earlier "%%EOF" (inside
// a comment of the same revision) leaves the rest of that revision neither
// signed nor compared.
bool SignedUpToRevisionEnd(const pdf_object_dictionary* value, vli_stream_reader* file, int64_t revisionEnd) {
  const pdf_object_array* range = pdf_as_array(pdf_object_dictionary::get_element_value(value, "ByteRange"));
  if (!range || !file || pdf_object_array::get_count(range) != 4) return false;
  int64_t signedEnd = 0;
  for (int32_t i : {2, 3}) {
    const pdf_object* element = pdf_object_array::get_element_value(range, i);
    if (!element || element->type != pdf_type_number || !static_cast<const pdf_object_number*>(element)->is_integer)
      return false;
    signedEnd += static_cast<const pdf_object_number*>(element)->integer;
  }
  if (signedEnd >= revisionEnd) return true;
  uint8_t block[4096];
  for (int64_t at = signedEnd; at < revisionEnd;) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(sizeof block, revisionEnd - at));
    if (!file->read_block(static_cast<int32_t>(at), block, count)) return false;
    for (int32_t i = 0; i < count; ++i)
      if (!pdf_is_white(block[i])) return false;
    at += count;
  }
  return true;
}

// A set of object numbers as one bit each: the walk of a large document
// inserts every number it reaches. Numbers no file can hold (a damaged
// reference) go to a plain set, so they never size the bits.
class NumberSet {
 public:
  // True when the number was not in the set yet.
  bool insert(uint32_t number) {
    if (number >= static_cast<uint32_t>(pdf_parser::max_object_number)) return others.insert(number).second;
    if (number >= bits.size()) bits.resize(std::max<size_t>(number + 1, bits.size() * 2), false);
    if (bits[number]) return false;
    bits[number] = true;
    return true;
  }
  size_t count(uint32_t number) const {
    if (number >= static_cast<uint32_t>(pdf_parser::max_object_number)) return others.count(number);
    return number < bits.size() && bits[number] ? 1 : 0;
  }

 private:
  std::vector<bool> bits;
  std::set<uint32_t> others;
};

// The first dot-separated part of a full name: fields whose names differ
// there sit in different subtrees of a form's name tree.
vl_widestring FirstPart(const vl_widestring& name) {
  const vl_widestring_view whole = name.view();
  int32_t length = 0;
  while (length < whole.get_length() && whole.data()[length] != u'.') ++length;
  return vl_widestring(vl_widestring_view(whole.data(), length));
}

uint32_t NodeNumber(const pdf_object_dictionary* dict) {
  if (!dict) return 0;
  if (dict->objnum) return dict->objnum;
  return dict->parent && dict->parent->type == pdf_type_stream ? dict->parent->objnum : 0;
}

}  // namespace

// What refers to each number of the later side.
struct CSG_RevisionComparer::Reach {
  NumberSet structural;                                // drawn, run or part of the form structure
  std::map<uint32_t, std::set<uint32_t>> widgets;      // appearance of these widget annotations
  std::map<uint32_t, std::set<uint32_t>> annotations;  // appearance of these other annotations
};

struct CSG_RevisionComparer::PartialForm {
  ~PartialForm() { vl_delete(form); }
  pdf_interform* form = nullptr;
  std::vector<uint8_t> keep;  // by index in the signed "Fields"
  // First name parts whose trees are all kept: a name with another first
  // part is asked of the whole form.
  std::set<vl_widestring, CSG_NameLess> wanted;
};

CSG_RevisionComparer::CSG_RevisionComparer() = default;

CSG_RevisionComparer::~CSG_RevisionComparer() { Reset(); }

void CSG_RevisionComparer::Reset() {
  partialForm.reset();
  partialTried = false;
  lockedFieldNames.clear();
  for (pdf_object* object : ownedChanged) pdf_object::destroy(object);
  ownedChanged.clear();
  changed.clear();
  handled.clear();
  fieldsFilledIn.clear();
  fieldsCreated.clear();
  fieldsRemoved.clear();
  fieldsWithPropertyChanges.clear();
  signatureFieldsCleared.clear();
  annotsCreated.clear();
  annotsRemoved.clear();
  annotsModified.clear();
  attachmentsAdded.clear();
  attachmentsRemoved.clear();
  attachmentsModified.clear();
  modRecordsChanged.clear();
  signedSide = nullptr;
  laterSide = nullptr;
  structureChanged = false;
  signatureAdded = false;
  modRecords.reset();
  reach.reset();
  addedSignatureResources.clear();
  addedSignatureResourcesFound = false;
  appearanceChanged.clear();
  signedLater.clear();
  laterCatalog = laterAcroForm = laterSignatureField = 0;
  permissionLevel = 3;
}

pdf_document* CSG_RevisionComparer::SignedDocument() const { return signedSide ? signedSide->revisionDocument : nullptr; }
pdf_document* CSG_RevisionComparer::LaterDocument() const { return laterSide ? laterSide->revisionDocument : nullptr; }
pdf_interform* CSG_RevisionComparer::SignedForm() const { return signedSide ? signedSide->GetInterForm() : nullptr; }
pdf_interform* CSG_RevisionComparer::LaterForm() const { return laterSide ? laterSide->GetInterForm() : nullptr; }

uint32_t CSG_RevisionComparer::GetModificationFlags() const {
  uint32_t flags = 0;
  if (!fieldsFilledIn.empty()) flags |= SG_MOD_FORM_DATA;
  if (!annotsCreated.empty() || !annotsRemoved.empty() || !annotsModified.empty()) flags |= SG_MOD_ANNOTS;
  if (!fieldsCreated.empty() || !fieldsRemoved.empty() || !fieldsWithPropertyChanges.empty())
    flags |= SG_MOD_FORM_ATTRIBUTES;
  if (signatureAdded) flags |= SG_MOD_APPROVE_SIGN;
  if (structureChanged) flags |= SG_MOD_OTHER;
  if (!signatureFieldsCleared.empty()) flags |= SG_MOD_CLEAR_SIGN;
  if (!attachmentsAdded.empty() || !attachmentsRemoved.empty() || !attachmentsModified.empty())
    flags |= SG_MOD_ATTACHMENTS;
  return flags;
}

// ---- entry points

int CSG_RevisionComparer::Compare(CRF_Document* document, CSG_SignedRevision* signedRevision,
                                  CSG_SignedRevision* later) {
  Reset();
  openDocument = document;
  signedSide = signedRevision;
  laterSide = later;
  pdf_document* before = SignedDocument();
  if (!signedSide || !laterSide || !before || !LaterDocument()) return kCannotJudge;
  laterWasCurrent = laterSide->fieldObjNum == 0;

  // The level the document's certification declares.
  pdf_object_dictionary* perms = DictOf(pdf_object_dictionary::get_element(before->get_root(), "Perms"));
  pdf_object_dictionary* docMdp = perms ? DictOf(pdf_object_dictionary::get_element(perms, "DocMDP")) : nullptr;
  permissionLevel = docMdp ? GetDocMDPPermissions(docMdp) : 3;

  pdf_object_dictionary* value = signedSide->fieldDict ? DictOf(pdf_object_dictionary::get_element(signedSide->fieldDict, "V")) : nullptr;
  // A DocMDP reference of the signature itself binds too, even where the
  // catalog does not name it: the stricter level holds.
  if (value) permissionLevel = std::min(permissionLevel, static_cast<int>(GetDocMDPPermissions(value)));
  const pdf_object_array* range = value ? pdf_as_array(pdf_object_dictionary::get_element_value(value, "ByteRange")) : nullptr;
  if (pdf_object_array::get_count(range) > 0 && pdf_object_array::get_integer(range, 0) != 0) return kCannotJudge;

  CollectChangedObjects();
  if (changed.empty()) return result = kNoChange;
  CollectLockedFields(signedSide->fieldDict, nullptr, 0);
  // Signature fields that a signed revision after this one signed.
  if (CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document))
    for (int i = 0; i < list->GetCount(); ++i)
      if (CSG_SignedRevision* entry = list->GetAt(i); entry && entry->endOffset > signedSide->endOffset && entry->fieldDict)
        signedLater.insert(pdf_formfield::get_full_name(entry->fieldDict));
  return result = CompareObjects() ? kPermitted : kNotPermitted;
}

int CSG_RevisionComparer::CompareWithNext(CRF_Document* document, int index) {
  CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document);
  if (!list) return kNoChange;
  CSG_SignedRevision* entry = list->GetAt(index);
  if (!entry) return kCannotJudge;
  if (index + 1 < list->GetCount()) return Compare(document, entry, list->GetAt(index + 1));
  pdf_parser* parser = document->GetParser();
  if (!parser) return kCannotJudge;
  CSG_SignedRevision current(document->GetPDFDocument(), parser, false);
  current.endOffset = parser->get_file_length();
  // The open document's form already holds every field of the current side.
  if (CRF_InterForm* form = document->GetInterForm(0)) current.LendInterForm(form->GetEngineForm());
  const int code = Compare(document, entry, &current);
  laterSide = nullptr;
  return code;
}

int CSG_RevisionComparer::CompareSignatureWithCurrent(CRF_Document* document, CSG_Signature* signature) {
  CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document);
  if (!list) return kNoChange;
  pdf_object_dictionary* holder = signature ? SG_SignatureValueHolder(signature->widgetDict) : nullptr;
  pdf_object_dictionary* value = holder ? DictOf(pdf_object_dictionary::get_element(holder, "V")) : nullptr;
  if (!holder || !holder->objnum || !value) return kCannotJudge;
  CSG_SignedRevision* entry = list->GetAt(list->FindRevision(holder->objnum, value->objnum));
  pdf_parser* parser = document->GetParser();
  if (!entry || !parser) return kCannotJudge;
  // A file that needed repair has no trustworthy revisions, and bytes of
  // the signed revision outside the signed ranges were never judged.
  if (parser->used_repair_scan() || !SignedUpToRevisionEnd(value, parser->get_file_reader(), entry->endOffset)) {
    Reset();
    structureChanged = true;
    return result = kNotPermitted;
  }
  CSG_SignedRevision current(document->GetPDFDocument(), parser, false);
  current.endOffset = parser->get_file_length();
  // The open document's form already holds every field of the current side.
  if (CRF_InterForm* form = document->GetInterForm(0)) current.LendInterForm(form->GetEngineForm());
  const int code = Compare(document, entry, &current);
  laterSide = nullptr;
  return code;
}

CRF_ModifyRecordList* CSG_RevisionComparer::GetModRecords(CRF_Document* document) {
  if (modRecords) return modRecords.get();
  // A revision's records are what its file holds; the current document's
  // include the records not saved yet.
  const bool current = laterWasCurrent && document;
  pdf_document* source = current ? document->GetPDFDocument() : (laterSide ? laterSide->revisionDocument : nullptr);
  if (!source) return nullptr;
  modRecords = RF_ReadModRecords(source, current ? &document->modifyRecords : nullptr, 0);
  return modRecords.get();
}

// ---- collecting

void CSG_RevisionComparer::CollectChangedObjects() {
  pdf_parser* parser = laterSide->parser;
  const int32_t start = signedSide->endOffset;
  const int32_t end = laterSide->endOffset;
  CSG_SectionObjects scanned;
  if (parser && end > start) SG_ScanSection(parser, start, end, signedSide->parser, scanned);
  // A number that a later section of the range frees is no object of the later side.
  for (const auto& [number, entry] : scanned.Entries())
    changed[number] = parser->get_xref_entry_type(number) == pdf_xref_free ? nullptr : entry.object;
  // The scan's owned objects live as long as the comparison.
  for (const auto& [number, entry] : scanned.Entries())
    if (entry.owned) ownedChanged.push_back(entry.object);
  scanned.ReleaseOwnership();
  // Unsaved changes of the open document count like saved ones.
  pdf_document* now = openDocument ? openDocument->GetPDFDocument() : nullptr;
  if (laterWasCurrent && now && now == LaterDocument()) {
    // The appearance streams an opening calculation's widgets show now:
    // drawn for a result nobody confirmed.
    std::set<uint32_t> drawn;
    for (uint32_t number : openDocument->unconfirmedObjects) {
      pdf_object_dictionary* widget = DictOf(now->get_registered_object(number));
      pdf_object_dictionary* ap = widget ? DictOf(pdf_object_dictionary::get_element(widget, "AP")) : nullptr;
      if (const uint32_t own = ap ? NodeNumber(ap) : 0) drawn.insert(own);
      for (int32_t at = pdf_object_dictionary::get_start_position(ap); at;) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(ap, at, key, value);
        if (const uint32_t stream = StoredNumber(value)) drawn.insert(stream);
        // A state dictionary names a stream per state.
        const pdf_object* direct = pdf_object::get_direct(value);
        const pdf_object_dictionary* states = direct && direct->type == pdf_type_dictionary ? pdf_object::get_dict(direct) : nullptr;
        for (int32_t inner = pdf_object_dictionary::get_start_position(states); inner;) {
          vl_bytestring_view state;
          pdf_object* entry = nullptr;
          pdf_object_dictionary::get_next(states, inner, state, entry);
          if (const uint32_t stream = StoredNumber(entry)) drawn.insert(stream);
        }
      }
    }
    for (uint32_t n = 1; n <= now->get_last_objnum(); ++n) {
      pdf_object* held = now->get_registered_object(n);
      if (!held) continue;
      if (held->objnum == pdf_deleted_objnum) {
        changed[n] = nullptr;
      } else if (held->modified && !IsUnconfirmed(n) && !drawn.count(n)) {
        changed[n] = held;
      }
    }
  }
}

bool CSG_RevisionComparer::IsUnconfirmed(uint32_t number) const {
  return laterWasCurrent && openDocument && openDocument->unconfirmedObjects.count(number) != 0;
}

void CSG_RevisionComparer::AddLocked(pdf_formfield* field, pdf_interform* form, int depth) {
  if (!field) return;
  const vl_widestring name = field->get_full_name();
  if (!lockedFieldNames.insert(name).second) return;
  if (field->get_kind() == pdf_formfield::kind_signature)
    CollectLockedFields(SignatureHolderOf(field), form, depth + 1);
}

void CSG_RevisionComparer::CollectLockedFields(pdf_object_dictionary* fieldDict, pdf_interform* form, int depth) {
  if (!fieldDict || depth > kMaxNesting) return;
  pdf_object_dictionary* value = DictOf(pdf_object_dictionary::get_element(fieldDict, "V"));
  const pdf_object_array* references = value ? pdf_as_array(pdf_object_dictionary::get_element_value(value, "Reference")) : nullptr;
  pdf_object_dictionary* first = DictOf(pdf_object_array::get_element(references, 0));
  pdf_object_dictionary* params = first ? DictOf(pdf_object_dictionary::get_element(first, "TransformParams")) : nullptr;
  if (!params) return;
  // The whole signed form only for a signature that locks fields.
  if (!form) form = SignedForm();
  if (!form) return;
  const vl_bytestring action = NameOf(params, "Action");
  const pdf_object_array* listed = pdf_as_array(pdf_object_dictionary::get_element_value(params, "Fields"));
  const int32_t count = form->count_fields();
  if (action == "All") {
    for (int32_t i = 0; i < count; ++i) AddLocked(form->get_field(i), form, depth);
  } else if (action == "Include") {
    for (int32_t i = 0; i < pdf_object_array::get_count(listed); ++i) {
      const pdf_object* element = pdf_object::get_direct(pdf_object_array::get_element(listed, i));
      if (!element || element->type != pdf_type_string || pdf_object::get_string(element).is_empty()) continue;
      const vl_widestring name = pdf_object::get_unicode_text(element);
      AddLocked(form->get_field(0, name), form, depth);
    }
  } else if (action == "Exclude") {
    std::set<vl_widestring, CSG_NameLess> excluded;
    for (int32_t i = 0; i < pdf_object_array::get_count(listed); ++i)
      excluded.insert(pdf_object::get_unicode_text(pdf_object_array::get_element_value(listed, i)));
    for (int32_t i = 0; i < count; ++i) {
      pdf_formfield* field = form->get_field(i);
      if (field && !excluded.count(field->get_full_name())) AddLocked(field, form, depth);
    }
  }
}

// ---- the signed side's form, of the trees asked about

pdf_formfield* CSG_RevisionComparer::SignedFieldByDict(const pdf_object_dictionary* dict) {
  if (!dict || !signedSide) return nullptr;
  if (!signedSide->interForm) {
    if (!partialTried) BuildPartialSignedForm();
    if (partialForm) {
      const vl_widestring name = pdf_formfield::get_full_name(dict);
      if (name.is_empty()) return nullptr;
      if (partialForm->wanted.count(FirstPart(name))) return partialForm->form->get_field_by_dict(dict);
    }
  }
  pdf_interform* form = SignedForm();
  return form ? form->get_field_by_dict(dict) : nullptr;
}

// A field tree of the signed "Fields" may be left out of the signed side's
// form when the later side shows it unchanged: every node an indirect
// dictionary no changed number holds, listed once, its "Parent" the node
// that lists it (none for the top), "Kids" a direct array of references.
// Its nodes then read the same in both revisions, so its names all start
// with the first part of its top's name. Such a tree is kept when that part
// is the first part of a name a changed object (or the widget of a changed
// appearance) has in the signed revision; every other tree is kept. Only
// names with one of those first parts are answered from this form, since
// all trees that can hold them are in it; other names go to the whole form.
// Trees that share nodes, or a kept tree that reaches a left-out one (as a
// kid or a parent), make the whole form be used: the loader visits each
// node once, so the trees' loading order would matter.
void CSG_RevisionComparer::BuildPartialSignedForm() {
  partialTried = true;
  pdf_document* before = SignedDocument();
  pdf_document* later = LaterDocument();
  if (!before || !later || before == later) return;
  // A later section can change how every string decrypts (another key, or
  // another file identifier): unchanged objects read the same only without
  // encryption.
  if (!signedSide->parser || !laterSide->parser || signedSide->parser->get_encrypt_dict() ||
      laterSide->parser->get_encrypt_dict())
    return;
  pdf_object_dictionary* acroform = DictOf(pdf_object_dictionary::get_element(before->get_root(), "AcroForm"));
  const pdf_object_array* fields = acroform ? pdf_object_dictionary::get_array(acroform, "Fields") : nullptr;
  const int32_t count = pdf_object_array::get_count(fields);
  if (count <= 0) return;

  // First name parts the comparison asks about.
  std::set<vl_widestring, CSG_NameLess> wanted;
  auto want = [&](uint32_t number) {
    const pdf_object* old = before->get_indirect_object(number);
    if (!IsPlainDict(old)) return;
    const vl_widestring name = pdf_formfield::get_full_name(pdf_object::get_dict(old));
    if (!name.is_empty()) wanted.insert(FirstPart(name));
  };
  for (const auto& [number, object] : changed) want(number);
  if (reach)
    for (const auto& [number, owners] : reach->widgets)
      if (IsChanged(number))
        for (uint32_t widget : owners) want(widget);

  // Trees the later side shows unchanged, with their nodes.
  NumberSet seen;
  std::vector<uint32_t> nodes;
  std::vector<std::pair<size_t, size_t>> spans(static_cast<size_t>(count), {0, 0});
  std::vector<vl_widestring> parts(static_cast<size_t>(count));
  std::vector<uint8_t> unchangedTree(static_cast<size_t>(count), 0);
  struct Node {
    uint32_t number, parent;
    int32_t depth;
  };
  std::vector<Node> pending;
  for (int32_t i = 0; i < count; ++i) {
    const pdf_object* entry = pdf_object_array::get_element(fields, i);
    if (!entry || entry->type != pdf_type_reference) continue;
    const uint32_t top = static_cast<const pdf_object_reference*>(entry)->ref_objnum;
    const size_t first = nodes.size();
    const pdf_object_dictionary* topDict = nullptr;
    bool same = true;
    pending.clear();
    pending.push_back({top, 0, 0});
    while (same && !pending.empty()) {
      const Node node = pending.back();
      pending.pop_back();
      // A node met twice, in this tree or another: the whole form.
      if (!seen.insert(node.number)) return;
      const pdf_object* object = IsChanged(node.number) ? nullptr : later->get_indirect_object(node.number);
      if (!IsPlainDict(object) || node.depth > pdf_interform::max_depth) {
        same = false;
        break;
      }
      nodes.push_back(node.number);
      const pdf_object_dictionary* dict = pdf_object::get_dict(object);
      if (!node.parent) topDict = dict;
      const pdf_object* parent = pdf_object_dictionary::get_element(dict, "Parent");
      if (node.parent ? !parent || parent->type != pdf_type_reference ||
                            static_cast<const pdf_object_reference*>(parent)->ref_objnum != node.parent
                      : parent != nullptr) {
        same = false;
        break;
      }
      const pdf_object* kids = pdf_object_dictionary::get_element(dict, "Kids");
      if (!kids) continue;
      const pdf_object_array* list = kids->type == pdf_type_array ? pdf_as_array(const_cast<pdf_object*>(kids)) : nullptr;
      if (!list) {
        same = false;
        break;
      }
      for (int32_t k = 0; k < pdf_object_array::get_count(list); ++k) {
        const pdf_object* kid = pdf_object_array::get_element(list, k);
        if (!kid || kid->type != pdf_type_reference) {
          same = false;
          break;
        }
        pending.push_back({static_cast<const pdf_object_reference*>(kid)->ref_objnum, node.number, node.depth + 1});
      }
    }
    if (!same) continue;
    const vl_widestring name = pdf_formfield::get_full_name(topDict);
    vl_widestring part = name.is_empty() ? vl_widestring() : FirstPart(name);
    if (part.is_empty()) continue;
    const auto at = static_cast<size_t>(i);
    spans[at] = {first, nodes.size()};
    parts[at] = std::move(part);
    unchangedTree[at] = 1;
  }

  auto result = std::make_unique<PartialForm>();
  result->keep.assign(static_cast<size_t>(count), 1);
  NumberSet leftOut;
  bool anyLeftOut = false;
  for (int32_t i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(i);
    if (!unchangedTree[at] || wanted.count(parts[at])) continue;
    result->keep[at] = 0;
    anyLeftOut = true;
    for (size_t n = spans[at].first; n < spans[at].second; ++n) leftOut.insert(nodes[n]);
  }
  if (!anyLeftOut) return;
  // The kept trees as the signed revision has them (walked as the loader
  // walks them) neither list nor name as parent a node of a left-out tree.
  std::vector<std::pair<const pdf_object_dictionary*, int32_t>> walk;
  NumberSet walked;
  for (int32_t i = 0; i < count; ++i) {
    if (!result->keep[static_cast<size_t>(i)]) continue;
    walk.clear();
    walk.emplace_back(pdf_object::get_dict(pdf_object_array::get_element(fields, i)), 0);
    while (!walk.empty()) {
      const auto [dict, depth] = walk.back();
      walk.pop_back();
      if (!dict || depth > pdf_interform::max_depth) continue;
      const uint32_t number = NodeNumber(dict);
      if (number && !walked.insert(number)) continue;
      if (leftOut.count(number) || leftOut.count(StoredNumber(pdf_object_dictionary::get_element(dict, "Parent"))))
        return;
      const pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(dict, "Kids"));
      for (int32_t k = 0; k < pdf_object_array::get_count(kids); ++k)
        walk.emplace_back(pdf_object::get_dict(pdf_object_array::get_element(kids, k)), depth + 1);
    }
  }
  result->form = vl_new<pdf_interform>(
      before, [](int32_t index, void* data) { return static_cast<PartialForm*>(data)->keep[static_cast<size_t>(index)] != 0; },
      result.get());
  result->wanted = std::move(wanted);
  if (result->form) partialForm = std::move(result);
}

// ---- what refers to what in the later side

void CSG_RevisionComparer::BuildReach() {
  reach = std::make_unique<Reach>();
  pdf_document* later = LaterDocument();
  pdf_object_dictionary* catalog = later ? later->get_root() : nullptr;
  if (!catalog) return;
  struct Owner {
    const pdf_object* appearance;
    uint32_t annotation;
    bool widget;
  };
  std::vector<Owner> owners;
  std::vector<const pdf_object*> pending;
  std::set<uint32_t> attachments;
  auto visit = [&](const pdf_object* object) {
    if (!object) return;
    if (object->type == pdf_type_reference) {
      const uint32_t number = static_cast<const pdf_object_reference*>(object)->ref_objnum;
      if (!reach->structural.insert(number)) return;
      object = pdf_object_reference::get_target(static_cast<const pdf_object_reference*>(object));
      if (!object) return;
    }
    // Only containers refer further.
    if (object->type == pdf_type_array || object->type == pdf_type_dictionary || object->type == pdf_type_stream)
      pending.push_back(object);
  };
  reach->structural.insert(catalog->objnum);
  for (int32_t at = pdf_object_dictionary::get_start_position(catalog); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(catalog, at, key, value);
    // The XMP packet and the audit records are neither drawn nor run.
    if (key == vl_bytestring_view("Metadata") || key == vl_bytestring_view("DataRecords") ||
        key == vl_bytestring_view("ModRecords"))
      continue;
    if (key == vl_bytestring_view("Names")) {
      // The attachment tree is judged by the attachment rule; other name trees are structure.
      if (value && value->type == pdf_type_reference) reach->structural.insert(StoredNumber(value));
      const pdf_object_dictionary* names = DictOf(value);
      for (int32_t inner = pdf_object_dictionary::get_start_position(names); inner;) {
        vl_bytestring_view name;
        pdf_object* tree = nullptr;
        pdf_object_dictionary::get_next(names, inner, name, tree);
        if (name != vl_bytestring_view("EmbeddedFiles")) visit(tree);
      }
      continue;
    }
    visit(value);
  }
  const uint32_t acroform = laterAcroForm;
  while (!pending.empty()) {
    const pdf_object* object = pending.back();
    pending.pop_back();
    if (const pdf_object_array* array = pdf_as_array(const_cast<pdf_object*>(object))) {
      for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i) visit(pdf_object_array::get_element(array, i));
      continue;
    }
    if (object->type != pdf_type_dictionary && object->type != pdf_type_stream) continue;
    const pdf_object_dictionary* dict = pdf_object::get_dict(object);
    // The roles are looked up only for the keys that need them: most
    // dictionaries of a large document (pages, content streams, resources)
    // have none of those keys.
    bool classified = false, annotation = false, widget = false, field = false;
    auto classify = [&] {
      if (classified) return;
      classified = true;
      annotation = IsAnnotationDict(dict);
      widget = EntryNameIs(dict, "Subtype", "Widget");
      field = widget || pdf_object_dictionary::key_exist(dict, "FT") || pdf_object_dictionary::key_exist(dict, "T");
    };
    const bool isAcroForm = acroform && object->objnum == acroform;
    for (int32_t at = pdf_object_dictionary::get_start_position(dict); at;) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(dict, at, key, value);
      const bool owned = key == vl_bytestring_view("AP") || key == vl_bytestring_view("V") ||
                         key == vl_bytestring_view("RV") || key == vl_bytestring_view("DV");
      if (owned) classify();
      if (annotation && key == vl_bytestring_view("AP")) {
        owners.push_back({value, HolderNumber(object), widget});
        continue;
      }
      // A field's value kept in an object of its own (a handwritten value
      // stream, rich text) belongs to the field: the field rules judge it.
      if (field && (key == vl_bytestring_view("V") || key == vl_bytestring_view("RV") || key == vl_bytestring_view("DV")) &&
          value && value->type == pdf_type_reference && !EntryNameIs(DictOf(value), "Type", "Sig")) {
        owners.push_back({value, HolderNumber(object), true});
        continue;
      }
      // Default resources only serve appearances made later.
      if (isAcroForm && key == vl_bytestring_view("DR")) continue;
      visit(value);
    }
  }
  // Appearance streams and what they draw with, by owner.
  std::set<uint32_t> seen;
  std::vector<const pdf_object*> stack;
  for (const Owner& owner : owners) {
    seen.clear();
    stack.assign(1, owner.appearance);
    auto& byOwner = owner.widget ? reach->widgets : reach->annotations;
    WalkReferences(stack, [&](uint32_t number) {
      if (reach->structural.count(number) || !seen.insert(number).second) return false;
      byOwner[number].insert(owner.annotation);
      return true;
    });
  }
}

// ---- the rules

bool CSG_RevisionComparer::CompareObjects() {
  pdf_document* before = SignedDocument();
  pdf_document* later = LaterDocument();
  pdf_interform* laterForm = LaterForm();
  if (!signedSide->revisionDocument || !laterForm) {
    structureChanged = true;
    return false;
  }
  laterCatalog = later->get_root() ? later->get_root()->objnum : 0;
  laterAcroForm = laterForm->get_acroform() ? laterForm->get_acroform()->objnum : 0;
  laterSignatureField = laterWasCurrent ? 0 : laterSide->fieldObjNum;
  bool verdict = true;

  // Streams, freed numbers and dictionaries of no role are judged by what
  // refers to them; the fields whose appearance changed are noted first so
  // that their pair rules see it.
  bool needReach = false;
  for (const auto& [number, object] : changed)
    if (!object || object->type != pdf_type_dictionary || !pdf_object_dictionary::key_exist(pdf_object::get_dict(object), "Type"))
      needReach = true;
  // The catalog's XMP packet is left out by the scan: it must be nothing else.
  const pdf_object* metadataEntry = later->get_root() ? pdf_object_dictionary::get_element(later->get_root(), "Metadata") : nullptr;
  const uint32_t metadata = StoredNumber(metadataEntry);
  if (metadata && !changed.count(metadata)) needReach = true;
  if (needReach) BuildReach();
  if (metadata && !changed.count(metadata) && reach && reach->structural.count(metadata) &&
      !SameObject(before->get_indirect_object(metadata), later->get_indirect_object(metadata))) {
    structureChanged = true;
    verdict = false;
  }
  if (reach) {
    for (const auto& [number, object] : changed) {
      if (reach->structural.count(number)) continue;
      auto owners = reach->widgets.find(number);
      if (owners == reach->widgets.end()) continue;
      for (uint32_t widget : owners->second) {
        if (IsUnconfirmed(widget) && !changed.count(widget)) continue;
        pdf_formfield* field = FieldOfDict(laterForm, DictOf(later->get_indirect_object(widget)));
        if (field) appearanceChanged.insert(field->get_full_name());
      }
    }
  }

  std::vector<uint32_t> byReferrers;
  for (const auto& [number, object] : changed) {
    if (!IsPlainDict(object)) {
      byReferrers.push_back(number);
      continue;
    }
    if (!MarkHandled(number)) continue;
    if (number == laterSignatureField) continue;
    pdf_object_dictionary* dict = pdf_object::get_dict(object);
    if (EntryNameIs(dict, "Type", "Page")) {
      pdf_object_dictionary* old = DictOf(before->get_indirect_object(number));
      if (old && EntryNameIs(old, "Type", "Page")) {
        if (!ComparePage(old, dict)) verdict = false;
      } else {
        structureChanged = true;
        verdict = false;
      }
    } else if (number == laterCatalog) {
      if (!CompareCatalog(before->get_root(), dict)) {
        structureChanged = true;
        verdict = false;
      }
    } else if (number == laterAcroForm) {
      pdf_object_dictionary* old = DictOf(before->get_indirect_object(number));
      if (old && pdf_object_dictionary::key_exist(old, "Fields")) {
        if (!CompareAcroForm(old, dict)) verdict = false;
      } else {
        structureChanged = true;
        verdict = false;
      }
    } else if (EntryNameIs(dict, "Type", "Sig")) {
      signatureAdded = true;
      if (permissionLevel == 1) verdict = false;
    } else if (EntryNameIs(dict, "Type", "Annot") && !EntryNameIs(dict, "Subtype", "Widget")) {
      if (!RecordAnnotChange(number, dict)) verdict = false;
    } else if (EntryNameIs(dict, "Type", "Annot")) {
      if (!CompareWidget(number, dict)) verdict = false;
    } else {
      byReferrers.push_back(number);
    }
  }
  for (uint32_t number : byReferrers)
    if (!CompareByReferrers(number)) verdict = false;
  const bool attachmentsPermitted = CompareAttachments(before->get_root(), later->get_root());
  const bool trailKept = CompareModRecords();
  return verdict && attachmentsPermitted && trailKept;
}

// The audit trail is part of what the signature vouches for: each version
// of the signed revision's trail stays in its place with its bytes; a later
// revision may only add versions after them.
bool CSG_RevisionComparer::CompareModRecords() {
  pdf_document* before = SignedDocument();
  pdf_document* later = LaterDocument();
  const auto trailOf = [](pdf_document* document) {
    pdf_object_dictionary* info = document ? document->get_info() : nullptr;
    return RF_CollectModRecordsStreams(info ? pdf_object_dictionary::get_element_value(info, "ModRecords") : nullptr);
  };
  const std::vector<const pdf_object_stream*> signedTrail = trailOf(before);
  if (signedTrail.empty()) return true;
  const std::vector<const pdf_object_stream*> laterTrail = trailOf(later);
  const auto bytesOf = [](const pdf_object_stream* stream) {
    pdf_stream_acc acc;
    acc.load_all_data(stream);
    return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_data() ? acc.get_size() : 0);
  };
  std::vector<std::string> laterBytes;
  laterBytes.reserve(laterTrail.size());
  for (const pdf_object_stream* stream : laterTrail) laterBytes.push_back(bytesOf(stream));
  for (size_t i = 0; i < signedTrail.size(); ++i) {
    const std::string bytes = bytesOf(signedTrail[i]);
    if (i < laterBytes.size() && laterBytes[i] == bytes) continue;
    const bool elsewhere = std::find(laterBytes.begin(), laterBytes.end(), bytes) != laterBytes.end();
    const char* what = elsewhere ? "moved" : (i < laterBytes.size() ? "replaced" : "dropped");
    modRecordsChanged.push_back(vl_widestring::from_utf8(
        ("version " + std::to_string(i + 1) + " " + what).c_str()));
  }
  if (modRecordsChanged.empty()) return true;
  structureChanged = true;
  return false;
}

bool CSG_RevisionComparer::CompareByReferrers(uint32_t number) {
  pdf_document* before = SignedDocument();
  pdf_document* later = LaterDocument();
  pdf_object* object = changed[number];
  const bool plainDict = IsPlainDict(object);
  if (!plainDict) MarkHandled(number);
  if (number == laterSignatureField) return true;
  // A field or widget dictionary without "Type": the field rules.
  if (plainDict && FieldOfDict(LaterForm(), pdf_object::get_dict(object)))
    return CompareWidget(number, pdf_object::get_dict(object));
  // A number neither side had and nothing refers to: no change.
  if (!before->get_indirect_object(number) && !object) return true;
  if (!reach) BuildReach();
  if (reach->structural.count(number)) {
    // Written again as it was signed (a save that rewrites the form's
    // default resources unchanged): nothing changed.
    if (SameObject(before->get_indirect_object(number), object)) return true;
    if (IsAddedSignatureResource(number)) return true;
    structureChanged = true;
    return false;
  }
  bool verdict = true;
  if (auto owners = reach->widgets.find(number); owners != reach->widgets.end()) {
    for (uint32_t widget : owners->second) {
      // The look an opening calculation gave a widget is no change.
      if (IsUnconfirmed(widget) && !changed.count(widget)) continue;
      if (!MarkHandled(widget) || widget == laterSignatureField) continue;
      pdf_object_dictionary* dict = DictOf(later->get_indirect_object(widget));
      if (dict && !CompareWidget(widget, dict)) verdict = false;
    }
  }
  if (auto owners = reach->annotations.find(number); owners != reach->annotations.end()) {
    for (uint32_t annot : owners->second) {
      if (!MarkHandled(annot)) continue;
      pdf_object_dictionary* dict = DictOf(later->get_indirect_object(annot));
      if (dict && !RecordAnnotChange(annot, dict)) verdict = false;
    }
  }
  return verdict;
}

// A later signing draws its new widget with resources that it adds to a
// resource dictionary the signed pages share (pdfsig adds the font of its
// appearance to the font dictionary of the form's "DR" and the page): new
// entries naming new objects change nothing the signed pages draw. An entry
// changed or removed, or a new one naming an object the signed revision
// has, stays a change of the structure.
bool CSG_RevisionComparer::IsAddedSignatureResource(uint32_t number) {
  if (addedSignatureResourcesFound) return addedSignatureResources.count(number) != 0;
  addedSignatureResourcesFound = true;
  pdf_document* before = SignedDocument();
  const auto isNew = [before](uint32_t n) { return n && !before->get_indirect_object(n); };
  // Every number that the appearances of the new signature widgets reach.
  std::set<uint32_t> drawn;
  std::vector<const pdf_object*> stack;
  const auto walk = [&stack](std::set<uint32_t>& into, const std::function<bool(uint32_t)>& follow) {
    WalkReferences(stack, [&](uint32_t number) { return follow(number) && into.insert(number).second; });
  };
  for (const auto& [n, object] : changed) {
    if (!IsPlainDict(object) || !isNew(n)) continue;
    const pdf_object_dictionary* widget = pdf_object::get_dict(object);
    if (!EntryNameIs(widget, "Subtype", "Widget") ||
        !NameIs(pdf_object::get_direct(pdf_formfield::get_inheritable_attr(widget, "FT", 0)), "Sig"))
      continue;
    stack.push_back(pdf_object_dictionary::get_element(widget, "AP"));
    walk(drawn, [](uint32_t) { return true; });
  }
  for (uint32_t n : drawn) {
    auto entry = changed.find(n);
    if (entry == changed.end() || !IsPlainDict(entry->second)) continue;
    pdf_object* old = before->get_indirect_object(n);
    if (!IsPlainDict(old)) continue;
    std::vector<const pdf_object*> added;
    const bool onlyAdded = OnlyAddsEntries(pdf_object::get_dict(old), pdf_object::get_dict(entry->second), isNew, added, 0);
    if (!onlyAdded) continue;
    addedSignatureResources.insert(n);
    // The new objects the added entries name; objects of the signed
    // revision that they name are judged on their own.
    stack.assign(added.begin(), added.end());
    walk(addedSignatureResources, isNew);
  }
  return addedSignatureResources.count(number) != 0;
}

bool CSG_RevisionComparer::RecordAnnotChange(uint32_t number, pdf_object_dictionary* annot) {
  pdf_object_dictionary* old = DictOf(SignedDocument()->get_indirect_object(number));
  CSG_ChangeRecord record;
  record.name = TextOf(annot, "NM");
  record.pageIndex = GetAnnotPageIndex(annot, LaterDocument());
  record.type = NameOf(annot, "Subtype");
  if (old) record.oldValue = TextOf(old, "Contents");
  record.newValue = TextOf(annot, "Contents");
  (old ? annotsModified : annotsCreated).push_back(std::move(record));
  return permissionLevel >= 3;
}

bool CSG_RevisionComparer::CompareWidget(uint32_t number, pdf_object_dictionary* widget) {
  pdf_object* old = SignedDocument()->get_indirect_object(number);
  if (old) {
    pdf_object_dictionary* oldDict = IsPlainDict(old) ? pdf_object::get_dict(old) : nullptr;
    pdf_formfield* oldField = oldDict ? SignedFieldByDict(oldDict) : nullptr;
    pdf_formfield* newField = LaterForm()->get_field_by_dict(widget);
    if (!oldField || !newField) {
      structureChanged = true;
      return false;
    }
    return ComparePair(oldField, newField, oldDict, widget);
  }
  pdf_formfield* newField = LaterForm()->get_field_by_dict(widget);
  // A new signature widget that the form's field list does not name (pdfsig
  // adds its field to the page alone) is a signature field added by a later
  // signing; any other widget that no field owns still draws on its page:
  // an annotation.
  if (!newField && NameIs(pdf_object::get_direct(pdf_object_dictionary::get_element(widget, "FT")), "Sig"))
    return permissionLevel >= 3;
  if (!newField) return RecordAnnotChange(number, widget);
  const vl_widestring name = pdf_formfield::get_full_name(widget);
  if (newField->get_kind() == pdf_formfield::kind_signature) return permissionLevel >= 3;
  if (name.is_empty()) return false;
  CSG_ChangeRecord record;
  record.name = name;
  record.pageIndex = pdf_sigfield(widget).get_page_index(LaterDocument());
  record.type = FieldTypeName(newField);
  SignatureDetails(record, widget, LaterForm());
  fieldsCreated.emplace(name, std::move(record));
  return false;
}

CSG_ChangeRecord CSG_RevisionComparer::ValueRecord(const vl_widestring& name, pdf_formfield* oldField,
                                                   pdf_formfield* newField, const pdf_object_dictionary* oldDict) const {
  CSG_ChangeRecord record;
  record.name = name;
  record.pageIndex = GetAnnotPageIndex(oldDict, SignedDocument());
  record.type = FieldTypeName(oldField);
  record.oldValue = ValueText(oldField);
  record.newValue = ValueText(newField);
  return record;
}

void CSG_RevisionComparer::SignatureDetails(CSG_ChangeRecord& record, pdf_object_dictionary* fieldDict,
                                            pdf_interform* form) const {
  const pdf_sigfield view(fieldDict);
  if (!view.get_signature_dict()) return;
  record.userID = view.get_user_id();
  record.userName = view.get_user_name();
  record.signerName = view.get_signer_name();
  record.signingTime = view.get_signing_time().to_utf8();
  record.reason = view.get_reason();
  pdf_text_list names;
  view.get_signed_lock_fields(form, names);
  vl_widestring joined;
  for (int32_t i = 0; i < names.get_size(); ++i) {
    if (i) joined += vl_widestring::from_utf8(",");
    joined += names.get_at(i);
  }
  record.lockedFields = joined;
}

bool CSG_RevisionComparer::ComparePair(pdf_formfield* oldField, pdf_formfield* newField,
                                       const pdf_object_dictionary* oldDict, const pdf_object_dictionary* newDict) {
  const vl_widestring name = oldField->get_full_name();
  const bool locked = IsLocked(name);
  bool verdict = true;
  // The compared dictionary's own place, visibility and look (a widget's,
  // not only its parent field's): a field can be hidden, moved or redrawn
  // with its value unchanged.
  bool drawnElsewhere = false, redrawn = appearanceChanged.count(name) != 0;
  if (oldDict && newDict) {
    for (const char* key : kShownEntries) {
      if (!EntryDiffers(oldDict, newDict, key)) continue;
      if (std::strcmp(key, "AP") == 0)
        redrawn = true;
      else
        drawnElsewhere = true;
    }
    if (EntryDiffers(oldDict, newDict, "AS") && StateDisagrees(newField, newDict)) drawnElsewhere = true;
  }
  auto propertyChange = [&] {
    fieldsWithPropertyChanges.emplace(name, ValueRecord(name, oldField, newField, oldDict));
    verdict = false;
  };
  auto fill = [&] {
    fieldsFilledIn.emplace(name, ValueRecord(name, oldField, newField, oldDict));
    if (permissionLevel == 1 || locked) verdict = false;
  };
  const bool signature = oldField->get_kind() == pdf_formfield::kind_signature;
  if (signature) {
    pdf_object_dictionary* oldValue = SignatureValueOf(oldField);
    pdf_object_dictionary* newValue = SignatureValueOf(newField);
    CSG_ChangeRecord record;
    record.name = name;
    record.type = FieldTypeName(oldField);
    if (!oldValue && newValue) {
      if (permissionLevel == 1) {
        record.pageIndex = GetAnnotPageIndex(FirstWidget(newField), LaterDocument());
        SignatureDetails(record, SignatureHolderOf(newField), LaterForm());
        record.newValue = record.signerName;
        fieldsWithPropertyChanges.emplace(name, std::move(record));
        verdict = false;
      }
    } else if (oldValue && !newValue) {
      record.pageIndex = GetAnnotPageIndex(FirstWidget(oldField), SignedDocument());
      SignatureDetails(record, SignatureHolderOf(oldField), SignedForm());
      record.oldValue = record.signerName;
      signatureFieldsCleared.emplace(name, std::move(record));
      if (permissionLevel < 3 || locked) verdict = false;
    } else if (oldValue && newValue && !pdf_object_dictionary::is_identical(oldValue, newValue)) {
      record.pageIndex = GetAnnotPageIndex(FirstWidget(newField), LaterDocument());
      SignatureDetails(record, SignatureHolderOf(newField), LaterForm());
      record.oldValue = pdf_object_dictionary::get_unicode_text(oldValue, "Name");
      record.newValue = pdf_object_dictionary::get_unicode_text(newValue, "Name");
      fieldsWithPropertyChanges.emplace(name, std::move(record));
      if (permissionLevel == 1 || locked) verdict = false;
    } else if (!oldValue && !newValue && signedLater.count(name)) {
      // Signed by a later revision and cleared since.
      record.pageIndex = GetAnnotPageIndex(FirstWidget(oldField), SignedDocument());
      signatureFieldsCleared.emplace(name, std::move(record));
      if (permissionLevel < 3 || locked) verdict = false;
    } else if (redrawn || (oldValue && drawnElsewhere)) {
      // The look and place of a signed field are part of what was signed;
      // an empty field's look may change where filling is allowed.
      if (oldValue) {
        record.pageIndex = GetAnnotPageIndex(FirstWidget(newField), LaterDocument());
        SignatureDetails(record, SignatureHolderOf(newField), LaterForm());
        record.oldValue = record.newValue = record.signerName;
        fieldsWithPropertyChanges.emplace(name, std::move(record));
        verdict = false;
      } else if (permissionLevel == 1 || locked) {
        verdict = false;
      }
    }
  } else if (oldField->get_kind() == pdf_formfield::kind_file_select) {
    const pdf_object* oldValue = oldField->get_value_object();
    const pdf_object* newValue = newField->get_value_object();
    if (!oldValue || !newValue || !pdf_object::is_identical(oldValue, newValue))
      fill();
    else if (redrawn)
      propertyChange();
  } else if (FieldValue(oldField, false).compare(FieldValue(newField, false).view()) != 0) {
    fill();
  } else if (IsButtonKind(oldField) && NamedState(oldField).compare(NamedState(newField).view()) != 0) {
    // The value changed where the widgets show no state for either value.
    fill();
  } else if (redrawn) {
    // A new look over the signed value shows what was never filled in.
    propertyChange();
  }
  // A widget hidden, moved, restyled or moved to another page or field.
  if (!signature && drawnElsewhere) propertyChange();

  // Properties: the first difference is recorded.
  const bool differs =
      newField->get_full_name().compare(name.view()) != 0 || oldField->get_field_type() != newField->get_field_type() ||
      FieldValue(oldField, true).compare(FieldValue(newField, true).view()) != 0;
  const bool flagsDiffer = pdf_object_dictionary::get_integer(oldField->get_field_dict(), "F") !=
                           pdf_object_dictionary::get_integer(newField->get_field_dict(), "F");
  const bool flagsCount = !(signature && permissionLevel >= 2 && !locked);
  if (differs || (flagsDiffer && flagsCount)) {
    fieldsWithPropertyChanges.emplace(name, ValueRecord(name, oldField, newField, oldDict));
    verdict = false;
  }
  return verdict;
}

bool CSG_RevisionComparer::CompareCatalog(pdf_object_dictionary* oldCatalog, pdf_object_dictionary* newCatalog) {
  if (!oldCatalog || !newCatalog) return false;
  auto skipped = [&](vl_bytestring_view key) {
    return key == vl_bytestring_view("Metadata") || key == vl_bytestring_view("Version") ||
           key == vl_bytestring_view("DataRecords") || key == vl_bytestring_view("ModRecords") ||
           (permissionLevel == 3 && key == vl_bytestring_view("Names"));
  };
  for (int32_t at = pdf_object_dictionary::get_start_position(oldCatalog); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(oldCatalog, at, key, value);
    if (skipped(key)) continue;
    if (key == vl_bytestring_view("AcroForm") && IsPlainDict(value)) {
      pdf_object_dictionary* newForm = DictOf(pdf_object_dictionary::get_element(newCatalog, "AcroForm"));
      if (!newForm || !CompareAcroForm(pdf_object::get_dict(value), newForm)) return false;
      continue;
    }
    if (!pdf_object_dictionary::key_exist(newCatalog, key) ||
        !pdf_object::is_identical(value, pdf_object_dictionary::get_element(newCatalog, key)))
      return false;
  }
  // A key the signed catalog lacks (an open action, a name tree, a new
  // form) changes what the document does: refused like a changed one.
  return HasOnlyOldKeys(oldCatalog, newCatalog,
                        {"Metadata", "Version", "DataRecords", "ModRecords", permissionLevel == 3 ? "Names" : "Metadata"});
}

bool CSG_RevisionComparer::CompareAcroForm(pdf_object_dictionary* oldForm, pdf_object_dictionary* newForm) {
  bool verdict = true;
  for (int32_t at = pdf_object_dictionary::get_start_position(oldForm); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(oldForm, at, key, value);
    if (key == vl_bytestring_view("DR") || key == vl_bytestring_view("SigFlags")) continue;
    if (key != vl_bytestring_view("Fields")) {
      if (!pdf_object_dictionary::key_exist(newForm, key) ||
          !pdf_object::is_identical(value, pdf_object_dictionary::get_element(newForm, key))) {
        structureChanged = true;
        verdict = false;
      }
      continue;
    }
    std::map<uint32_t, pdf_object_dictionary*> oldFields, newFields;
    CollectDictsByObjNum(value, oldFields);
    CollectDictsByObjNum(pdf_object_dictionary::get_element(newForm, "Fields"), newFields);
    for (const auto& [number, dict] : oldFields) {
      if (!MarkHandled(number) || (number && number == laterSignatureField)) continue;
      auto found = newFields.find(number);
      if (found != newFields.end()) {
        if (!IsChanged(number)) continue;
        pdf_formfield* oldField = SignedFieldByDict(dict);
        pdf_formfield* newField = LaterForm()->get_field_by_dict(found->second);
        if (!oldField || !newField) {
          structureChanged = true;
          verdict = false;
          continue;
        }
        if (!ComparePair(oldField, newField, dict, found->second)) verdict = false;
        continue;
      }
      verdict = false;
      pdf_formfield* oldField = SignedFieldByDict(dict);
      if (!oldField) {
        structureChanged = true;
        continue;
      }
      const vl_widestring name = oldField->get_full_name();
      if (name.is_empty()) continue;
      CSG_ChangeRecord record;
      record.name = name;
      record.pageIndex = GetAnnotPageIndex(dict, SignedDocument());
      record.type = FieldTypeName(oldField);
      record.oldValue = FieldValue(oldField, false);
      fieldsRemoved.emplace(name, std::move(record));
    }
    for (const auto& [number, dict] : newFields) {
      if (!MarkHandled(number) || oldFields.count(number)) continue;
      pdf_formfield* newField = LaterForm()->get_field_by_dict(dict);
      if (!newField) {
        structureChanged = true;
        verdict = false;
        continue;
      }
      if (newField->get_kind() == pdf_formfield::kind_signature) {
        if (permissionLevel < 3) verdict = false;
        continue;
      }
      const vl_widestring name = newField->get_full_name();
      verdict = false;
      if (name.is_empty()) continue;
      CSG_ChangeRecord record;
      record.name = name;
      record.pageIndex = pdf_sigfield(dict).get_page_index(LaterDocument());
      record.type = FieldTypeName(newField);
      record.newValue = pdf_sigfield(dict).get_signer_name();
      fieldsCreated.emplace(name, std::move(record));
    }
  }
  if (!HasOnlyOldKeys(oldForm, newForm, {"DR", "SigFlags"})) {
    structureChanged = true;
    verdict = false;
  }
  return verdict;
}

bool CSG_RevisionComparer::ComparePage(pdf_object_dictionary* oldPage, pdf_object_dictionary* newPage) {
  bool verdict = true;
  pdf_document* before = SignedDocument();
  for (int32_t at = pdf_object_dictionary::get_start_position(oldPage); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(oldPage, at, key, value);
    if (key != vl_bytestring_view("Annots")) {
      if (!pdf_object_dictionary::key_exist(newPage, key) ||
          !pdf_object::is_identical(value, pdf_object_dictionary::get_element(newPage, key))) {
        structureChanged = true;
        verdict = false;
      }
      continue;
    }
    std::map<uint32_t, pdf_object_dictionary*> oldAnnots, newAnnots;
    CollectDictsByObjNum(value, oldAnnots);
    CollectDictsByObjNum(pdf_object_dictionary::get_element(newPage, "Annots"), newAnnots);
    for (const auto& [number, annot] : oldAnnots) {
      const bool present = newAnnots.count(number) != 0;
      if (EntryNameIs(annot, "Subtype", "Widget")) {
        // A widget gone from its page while its field stays hides a field of the signed form.
        if (!present && !IsChanged(number)) {
          structureChanged = true;
          verdict = false;
        }
        continue;
      }
      if (!MarkHandled(number)) continue;
      if (present && !IsChanged(number)) continue;
      CSG_ChangeRecord record;
      record.name = TextOf(annot, "NM");
      record.pageIndex = GetAnnotPageIndex(annot, before);
      record.type = NameOf(annot, "Subtype");
      record.oldValue = TextOf(annot, "Contents");
      if (present) record.newValue = TextOf(newAnnots[number], "Contents");
      (present ? annotsModified : annotsRemoved).push_back(std::move(record));
      if (permissionLevel < 3) verdict = false;
    }
    for (const auto& [number, annot] : newAnnots) {
      if (oldAnnots.count(number)) continue;
      // An annotation the signed revision had elsewhere, moved here unchanged.
      if (number && before->get_indirect_object(number) && !IsChanged(number)) {
        structureChanged = true;
        verdict = false;
        continue;
      }
      if (pdf_object_dictionary::key_exist(annot, "FT") || EntryNameIs(annot, "Subtype", "Widget")) continue;
      if (!MarkHandled(number)) continue;
      CSG_ChangeRecord record;
      record.name = TextOf(annot, "NM");
      record.pageIndex = GetAnnotPageIndex(annot, LaterDocument());
      record.type = NameOf(annot, "Subtype");
      record.newValue = TextOf(annot, "Contents");
      annotsCreated.push_back(std::move(record));
      if (permissionLevel < 3) verdict = false;
    }
  }
  if (!HasOnlyOldKeys(oldPage, newPage, {})) {
    structureChanged = true;
    verdict = false;
  }
  return verdict;
}

bool CSG_RevisionComparer::CompareAttachments(pdf_object_dictionary* oldCatalog, pdf_object_dictionary* newCatalog) {
  std::map<uint32_t, pdf_object*> oldFiles, newFiles;
  CollectEmbeddedFiles(oldCatalog, oldFiles);
  CollectEmbeddedFiles(newCatalog, newFiles);
  if (oldFiles.empty() && newFiles.empty()) return true;
  bool verdict = true;
  // Specifications are compared here whether or not another rule saw them
  // first: a rewritten specification is an attachment change.
  std::set<uint32_t> seen;
  for (const auto& [number, spec] : oldFiles) {
    if (!seen.insert(number).second) continue;
    auto found = newFiles.find(number);
    pdf_object_dictionary* oldSpec = DictOf(spec);
    if (found == newFiles.end()) {
      if (oldSpec) {
        attachmentsRemoved.push_back(pdf_filespec::get_file_name_of(oldSpec));
        verdict = false;
      }
      continue;
    }
    pdf_object_dictionary* newSpec = DictOf(found->second);
    if (!oldSpec || !newSpec) continue;
    const bool same = pdf_object_dictionary::is_identical(oldSpec, newSpec) &&
                      SameStreamData(pdf_filespec::find_embedded_stream(oldSpec), pdf_filespec::find_embedded_stream(newSpec));
    if (!same) {
      attachmentsModified.push_back(pdf_filespec::get_file_name_of(oldSpec));
      verdict = false;
    }
  }
  for (const auto& [number, spec] : newFiles) {
    if (!seen.insert(number).second || oldFiles.count(number)) continue;
    verdict = false;
    if (pdf_object_dictionary* newSpec = DictOf(spec)) attachmentsAdded.push_back(pdf_filespec::get_file_name_of(newSpec));
  }
  return verdict;
}
