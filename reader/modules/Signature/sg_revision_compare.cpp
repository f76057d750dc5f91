#include "reader/modules/Signature/sg_revision_compare.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>
#include <set>
#include <string>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/document/rf_document.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signed_revision.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

bool NameIs(const pdf_object* object, const char* name) {
  const pdf_object* direct = pdf_object::get_direct(object);
  return direct && direct->type == pdf_type_name && pdf_object::get_string(direct) == name;
}

// The keys whose values differ between two dictionaries (either side's).
std::set<std::string> ChangedKeys(const pdf_object_dictionary* a, const pdf_object_dictionary* b) {
  std::set<std::string> keys;
  for (const pdf_object_dictionary* dict : {a, b}) {
    for (int32_t at = pdf_object_dictionary::get_start_position(dict); at;) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(dict, at, key, value);
      const std::string name(key.data(), static_cast<size_t>(key.get_length()));
      if (!pdf_object::is_identical(pdf_object_dictionary::get_element(a, name.c_str()),
                                    pdf_object_dictionary::get_element(b, name.c_str())))
        keys.insert(name);
    }
  }
  return keys;
}

// True when the byte range's end lies at `revisionEnd` or only white space
// stands between the two.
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


// The number of the indirect object that `holder`'s entry `key` names, 0
// when there is none.
uint32_t EntryNumber(const pdf_object_dictionary* holder, const char* key) {
  const pdf_object* target = holder ? pdf_object::get_direct(pdf_object_dictionary::get_element(holder, key)) : nullptr;
  return target ? target->objnum : 0;
}

// Every indirect object the catalog reaches, except through its own
// "Metadata" entry: what pages, forms and actions can draw or run.
std::set<uint32_t> ReachedFromCatalog(pdf_object_dictionary* catalog) {
  std::set<uint32_t> reached;
  std::vector<const pdf_object*> pending;
  auto visit = [&](const pdf_object* object) {
    if (!object) return;
    if (object->type == pdf_type_reference) {
      const pdf_object* target =
          pdf_object_reference::get_target(static_cast<const pdf_object_reference*>(object));
      if (!target || !target->objnum || !reached.insert(target->objnum).second) return;
      object = target;
    }
    pending.push_back(object);
  };
  if (catalog && catalog->objnum) reached.insert(catalog->objnum);
  for (int32_t at = pdf_object_dictionary::get_start_position(catalog); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(catalog, at, key, value);
    if (key != vl_bytestring_view("Metadata")) visit(value);
  }
  while (!pending.empty()) {
    const pdf_object* object = pending.back();
    pending.pop_back();
    if (const pdf_object_array* array = pdf_as_array(const_cast<pdf_object*>(object))) {
      for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i) visit(pdf_object_array::get_element(array, i));
    } else if (object->type == pdf_type_dictionary || object->type == pdf_type_stream) {
      const pdf_object_dictionary* dict = pdf_object::get_dict(object);
      for (int32_t at = pdf_object_dictionary::get_start_position(dict); at;) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, at, key, value);
        visit(value);
      }
    }
  }
  return reached;
}

// What one comparison finds: each rule either permits a change (and names
// it in the flags) or denies the signature.
class SG_ChangeJudge {
 public:
  SG_ChangeJudge(CSG_SignatureDict* dict, pdf_document* before, pdf_document* after)
      : signature(dict->owner), before(before), after(after), level(GetDocMDPPermissions(dict->value)) {
    form = signature->GetPDFInterForm();
    const pdf_object* acroformObject =
        before->get_root() ? pdf_object::get_direct(pdf_object_dictionary::get_element(before->get_root(), "AcroForm"))
                           : nullptr;
    acroform = acroformObject ? acroformObject->objnum : 0;
    info = before->get_info() ? before->get_info()->objnum : 0;
    catalog = before->get_root() ? before->get_root()->objnum : 0;
    metadata = EntryNumber(before->get_root(), "Metadata");
    fieldStates = EntryNumber(before->get_info(), "FieldStates");
    // The signed revision's annotations (by number) and pages.
    for (int32_t i = 0; i < before->get_page_count(); ++i) {
      const pdf_object_dictionary* page = before->get_page(i);
      if (!page) continue;
      pages.insert(page->objnum);
      const pdf_object_array* annots = pdf_as_array(pdf_object_dictionary::get_element_value(page, "Annots"));
      for (int32_t k = 0; k < pdf_object_array::get_count(annots); ++k) {
        const pdf_object* annot = pdf_object_array::get_element_value(annots, k);
        if (annot && annot->objnum) annotations.insert(annot->objnum);
      }
    }
    CollectEmbeddedStreams(before, embeddedStreams);
  }

  // 0 no change, 2 denied, 3 permitted changes only.
  int Judge(const CSG_SectionObjects& changed) {
    std::vector<uint32_t> freed;
    for (const auto& [number, entry] : changed.Entries()) {
      pdf_object* old = before->get_indirect_object(number);
      pdf_object* now = entry.object;
      if (!old) continue;  // new numbers count through what refers to them
      if (!now) {
        freed.push_back(number);
        continue;
      }
      if (pdf_object::is_identical(old, now)) continue;
      // The catalog's XMP packet: rewritten by every save.
      if (number == metadata && old->type == pdf_type_stream && now->type == pdf_type_stream &&
          IsAuditOnly(number, after ? EntryNumber(after->get_root(), "Metadata") : 0))
        continue;
      if (old->type == pdf_type_stream || now->type == pdf_type_stream) {
        // Attachment data is named, never permitted; content, images and forms are changes.
        if (embeddedStreams.count(number)) found |= SG_MOD_ATTACHMENTS;
        return 2;
      }
      const pdf_object_dictionary* oldDict = pdf_object::get_dict(old);
      const pdf_object_dictionary* newDict = pdf_object::get_dict(now);
      if (!oldDict || !newDict) return 2;
      // Info texts and the field states under them are audit entries.
      if (number == info && IsAuditOnly(number, after && after->get_info() ? after->get_info()->objnum : 0)) continue;
      if (number == fieldStates && IsAuditOnly(number, after ? EntryNumber(after->get_info(), "FieldStates") : 0))
        continue;
      if (!JudgeDictionary(number, oldDict, newDict)) return 2;
    }
    // Only the value of a signature cleared here may be freed.
    for (uint32_t number : freed)
      if (!clearedValues.count(number)) return 2;
    return found ? 3 : 0;
  }

  uint32_t found = 0;

 private:
  // An audit object keeps its role in the later document and nothing that is
  // drawn, filled or run there refers to it; otherwise it counts like any
  // other object of what it is shared with.
  bool IsAuditOnly(uint32_t number, uint32_t laterNumber) {
    if (!after || laterNumber != number) return false;
    if (!reachedLater) reachedLater = ReachedFromCatalog(after->get_root());
    return !reachedLater->count(number);
  }

  static void CollectEmbeddedStreams(pdf_document* document, std::set<uint32_t>& out) {
    pdf_object_dictionary* root = document->get_root();
    pdf_object_dictionary* names = root ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(root, "Names")) : nullptr;
    pdf_object_dictionary* tree = names ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(names, "EmbeddedFiles")) : nullptr;
    if (!tree) return;
    vl_array<pdf_object*> values;
    pdf_name_tree_collect(tree, nullptr, &values);
    for (pdf_object* value : values) {
      const pdf_object_dictionary* spec = pdf_object::get_dict(pdf_object::get_direct(value));
      const pdf_object_dictionary* ef = spec ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(spec, "EF")) : nullptr;
      for (const char* key : {"F", "UF"}) {
        const pdf_object* stream = ef ? pdf_object_dictionary::get_element_value(ef, key) : nullptr;
        if (stream && stream->objnum) out.insert(stream->objnum);
      }
    }
  }

  bool Locked(const pdf_object_dictionary* fieldDict) {
    const pdf_formfield* field = form ? form->get_field_by_dict(const_cast<pdf_object_dictionary*>(fieldDict)) : nullptr;
    const vl_widestring name = field ? field->get_full_name() : pdf_formfield::get_full_name(fieldDict);
    return signature->IsFieldLocked(name) != 0;
  }

  static bool OnlyKeys(const std::set<std::string>& keys, std::initializer_list<const char*> allowed) {
    for (const std::string& key : keys)
      if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; })) return false;
    return true;
  }

  bool IsNonWidgetAnnotation(uint32_t number, const pdf_object_dictionary* dict) const {
    return !pdf_object_dictionary::key_exist(dict, "FT") && !NameIs(pdf_object_dictionary::get_element(dict, "Subtype"), "Widget") &&
           pdf_object_dictionary::key_exist(dict, "Subtype") &&
           (annotations.count(number) || NameIs(pdf_object_dictionary::get_element(dict, "Type"), "Annot"));
  }

  bool JudgeDictionary(uint32_t number, const pdf_object_dictionary* oldDict, const pdf_object_dictionary* newDict) {
    const std::set<std::string> keys = ChangedKeys(oldDict, newDict);
    if (number == acroform) {
      if (!OnlyKeys(keys, {"DR", "SigFlags", "Fields"})) return false;
      return !keys.count("Fields") || JudgeNewSignatureFields(oldDict, newDict);
    }
    // The catalog: metadata, version and audit records only; a new action,
    // name tree or any other key is a change.
    if (number == catalog) return OnlyKeys(keys, {"Metadata", "Version", "DataRecords", "ModRecords"});
    if (pages.count(number)) return OnlyKeys(keys, {"Annots"}) && JudgeAnnots(oldDict, newDict);
    if (annotations.count(number) && IsNonWidgetAnnotation(number, oldDict)) {
      if (!IsNonWidgetAnnotation(number, newDict) || level < 3) return false;
      found |= SG_MOD_ANNOTS;
      return true;
    }
    const bool isField = pdf_object_dictionary::key_exist(oldDict, "FT") || pdf_object_dictionary::key_exist(oldDict, "T");
    if (!isField) return false;
    if (NameIs(pdf_object_dictionary::get_element(oldDict, "FT"), "Sig"))
      return JudgeSignatureField(number, oldDict, newDict, keys);
    // A field's fill: value, state and the widget's appearance entries.
    if (!OnlyKeys(keys, {"V", "AS", "AP", "MK", "DA"})) return false;
    if (level < 2 || Locked(newDict)) return false;
    found |= SG_MOD_FORM_DATA;
    return true;
  }

  // An empty signature field signed later, or a signature cleared.
  bool JudgeSignatureField(uint32_t number, const pdf_object_dictionary* oldDict, const pdf_object_dictionary* newDict,
                           const std::set<std::string>& keys) {
    if (!NameIs(pdf_object_dictionary::get_element(newDict, "FT"), "Sig")) return false;
    if (!OnlyKeys(keys, {"V", "AP", "AS", "MK", "F", "Ff", "Lock"})) return false;
    const pdf_object* oldValue = pdf_object_dictionary::get_element_value(oldDict, "V");
    const pdf_object* newValue = pdf_object_dictionary::get_element_value(newDict, "V");
    if (!oldValue && newValue) {
      if (level < 2) return false;
      found |= SG_MOD_APPROVE_SIGN;
      return true;
    }
    if (oldValue && !newValue) {
      if (level < 3 || Locked(newDict)) return false;
      found |= SG_MOD_CLEAR_SIGN;
      if (oldValue->objnum) clearedValues.insert(oldValue->objnum);
      return true;
    }
    if (!oldValue && !newValue) {
      // Signed by a later revision and cleared since.
      if (laterSigned.count(number)) {
        if (level < 3 || Locked(newDict)) return false;
        found |= SG_MOD_CLEAR_SIGN;
        return true;
      }
      // Never signed: only its appearance may differ.
      return OnlyKeys(keys, {"AP", "AS", "MK"}) && level >= 3 && !Locked(newDict);
    }
    return false;
  }

  // A signature field new since the signed revision (its widget merged, or
  // under a new signature field).
  bool IsNewSignatureField(const pdf_object* object) const {
    const pdf_object_dictionary* field = pdf_object::get_dict(object);
    if (!field || !object->objnum || before->get_indirect_object(object->objnum)) return false;
    if (NameIs(pdf_object_dictionary::get_element(field, "FT"), "Sig")) return true;
    const pdf_object* parent = pdf_object_dictionary::get_element_value(field, "Parent");
    const pdf_object_dictionary* parentDict = pdf_object::get_dict(parent);
    return parentDict && !pdf_object_dictionary::key_exist(field, "FT") && parent->objnum &&
           !before->get_indirect_object(parent->objnum) && NameIs(pdf_object_dictionary::get_element(parentDict, "FT"), "Sig");
  }

  // "Fields" keeps every field in order and only gains new signature
  // fields, which level 3 permits.
  bool JudgeNewSignatureFields(const pdf_object_dictionary* oldForm, const pdf_object_dictionary* newForm) {
    const pdf_object_array* oldFields = pdf_as_array(pdf_object_dictionary::get_element_value(oldForm, "Fields"));
    const pdf_object_array* newFields = pdf_as_array(pdf_object_dictionary::get_element_value(newForm, "Fields"));
    const int32_t oldCount = pdf_object_array::get_count(oldFields);
    const int32_t newCount = pdf_object_array::get_count(newFields);
    if (!newFields || newCount < oldCount) return false;
    for (int32_t i = 0; i < oldCount; ++i)
      if (!pdf_object::is_identical(pdf_object_array::get_element(oldFields, i), pdf_object_array::get_element(newFields, i)))
        return false;
    for (int32_t i = oldCount; i < newCount; ++i)
      if (!IsNewSignatureField(pdf_object_array::get_element_value(newFields, i))) return false;
    if (newCount == oldCount) return true;
    if (level < 3) return false;
    found |= SG_MOD_APPROVE_SIGN;
    return true;
  }

  // A page's annotations: kept ones stay in place, ordinary annotations may
  // come and go under level 3; widgets are neither added nor removed here.
  bool JudgeAnnots(const pdf_object_dictionary* oldPage, const pdf_object_dictionary* newPage) {
    auto numbers = [](const pdf_object_dictionary* page, std::map<uint32_t, const pdf_object_dictionary*>& out) {
      const pdf_object_array* annots = pdf_as_array(pdf_object_dictionary::get_element_value(page, "Annots"));
      if (pdf_object_dictionary::key_exist(page, "Annots") && !annots) return false;
      for (int32_t k = 0; k < pdf_object_array::get_count(annots); ++k) {
        const pdf_object* annot = pdf_object_array::get_element_value(annots, k);
        const pdf_object_dictionary* annotDict = pdf_object::get_dict(annot);
        if (!annotDict || !annot->objnum) return false;  // a direct annotation cannot be told apart
        out[annot->objnum] = annotDict;
      }
      return true;
    };
    std::map<uint32_t, const pdf_object_dictionary*> oldAnnots, newAnnots;
    if (!numbers(oldPage, oldAnnots) || !numbers(newPage, newAnnots)) return false;
    bool changedAnnots = false;
    for (const auto& [number, annot] : oldAnnots) {
      if (newAnnots.count(number)) continue;
      if (!IsNonWidgetAnnotation(number, annot)) return false;
      changedAnnots = true;
    }
    bool newSignatures = false;
    for (const auto& [number, annot] : newAnnots) {
      if (oldAnnots.count(number)) continue;
      // The widget of a new signature field; any other new widget is a change.
      if (NameIs(pdf_object_dictionary::get_element(annot, "Subtype"), "Widget") &&
          IsNewSignatureField(after_annot(annot, number))) {
        newSignatures = true;
        continue;
      }
      if (pdf_object_dictionary::key_exist(annot, "FT") || NameIs(pdf_object_dictionary::get_element(annot, "Subtype"), "Widget") ||
          !pdf_object_dictionary::key_exist(annot, "Subtype"))
        return false;
      changedAnnots = true;
    }
    if (newSignatures) {
      if (level < 3) return false;
      found |= SG_MOD_APPROVE_SIGN;
    }
    if (!changedAnnots) return true;
    if (level < 3) return false;
    found |= SG_MOD_ANNOTS;
    return true;
  }

  // The annotation dictionary as an object of its number.
  static const pdf_object* after_annot(const pdf_object_dictionary* annot, uint32_t number) {
    return annot && annot->objnum == number ? annot : nullptr;
  }

  CSG_Signature* signature;
  pdf_document* before;
  pdf_document* after;
  int level;
  pdf_interform* form = nullptr;
  uint32_t acroform = 0, info = 0, catalog = 0, metadata = 0, fieldStates = 0;
  std::optional<std::set<uint32_t>> reachedLater;
  std::set<uint32_t> pages, annotations, embeddedStreams, clearedValues;

 public:
  // Signature fields that a signed revision after this one signed.
  std::set<uint32_t> laterSigned;
};

}  // namespace

int SG_CompareSignatureWithCurrent(CSG_SignatureDict* dict, uint32_t* flags) {
  if (flags) *flags = 0;
  CSG_Signature* signature = dict ? dict->owner : nullptr;
  CRF_Document* document = dict ? dict->GetDocument() : nullptr;
  pdf_parser* current = document ? document->GetParser() : nullptr;
  CSG_SignedRevisionList* revisions = document ? CSG_SignedRevisionList::Get(document) : nullptr;
  if (!signature || !current || !revisions || !dict->value) return 1;
  const int index =
      revisions->FindRevision(signature->widgetDict ? signature->widgetDict->objnum : 0, dict->value->objnum);
  CSG_SignedRevision* revision = revisions->GetAt(index);
  if (!revision || !revision->revisionDocument) return 1;
  // A file that needed repair has no trustworthy revisions.
  if (current->used_repair_scan()) return 2;
  const int32_t end = revision->endOffset;
  // The signed bytes must reach the end of their revision: a range that stops
  // at an earlier "%%EOF" (inside a comment of the same revision) leaves the
  // rest of that revision neither signed nor compared.
  if (!SignedUpToRevisionEnd(dict->value, current->get_file_reader(), end)) return 2;

  CSG_SectionObjects changed;
  if (end < current->get_file_length()) SG_ScanSection(current, end, current->get_file_length(), revision->parser, changed);
  // Changes not saved yet count like saved ones.
  pdf_document* now = document->GetPDFDocument();
  if (now) {
    for (uint32_t n = 1; n <= now->get_last_objnum(); ++n) {
      pdf_object* held = now->get_registered_object(n);
      if (!held) continue;
      if (held->objnum == pdf_deleted_objnum) {
        changed.Put(n, nullptr, -1, false);
      } else if (held->modified) {
        changed.Put(n, held, -1, false);
      }
    }
  }
  if (changed.Entries().empty()) return 0;
  SG_ChangeJudge judge(dict, revision->revisionDocument, now);
  for (int i = index + 1; i < revisions->GetCount(); ++i)
    if (CSG_SignedRevision* later = revisions->GetAt(i); later && later->fieldObjNum) judge.laterSigned.insert(later->fieldObjNum);
  const int verdict = judge.Judge(changed);
  if (flags) *flags = judge.found;
  return verdict;
}
