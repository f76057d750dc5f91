#include "reader/modules/Signature/sg_revision_compare.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/rf_document.h"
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
  if (end >= current->get_file_length()) return 0;

  CSG_SectionObjects changed;
  SG_ScanSection(current, end, current->get_file_length(), revision->parser, changed);
  pdf_document* before = revision->revisionDocument;
  const int level = GetDocMDPPermissions(dict->value);
  pdf_interform* form = signature->GetPDFInterForm();
  const pdf_object* acroformObject =
      before->get_root() ? pdf_object::get_direct(pdf_object_dictionary::get_element(before->get_root(), "AcroForm"))
                         : nullptr;
  const uint32_t acroform = acroformObject ? acroformObject->objnum : 0;
  const uint32_t info = before->get_info() ? before->get_info()->objnum : 0;
  uint32_t found = 0;
  for (const auto& [number, entry] : changed.Entries()) {
    pdf_object* old = before->get_indirect_object(number);
    pdf_object* now = entry.object;
    if (!old) continue;           // new numbers count through what refers to them
    if (!now) return 2;           // an object of the signed revision was freed
    if (pdf_object::is_identical(old, now)) continue;
    if (old->type == pdf_type_stream || now->type == pdf_type_stream) return 2;  // content, images, forms
    const pdf_object_dictionary* oldDict = pdf_object::get_dict(old);
    const pdf_object_dictionary* newDict = pdf_object::get_dict(now);
    if (!oldDict || !newDict) return 2;
    if (number == info) continue;  // Info texts (audit states) do not count
    const std::set<std::string> keys = ChangedKeys(oldDict, newDict);
    if (number == acroform) {
      for (const std::string& key : keys)
        if (key != "DR" && key != "SigFlags") return 2;
      continue;
    }
    // A field's fill: value, state and the widget's appearance entries.
    const bool isField = pdf_object_dictionary::key_exist(oldDict, "FT") || pdf_object_dictionary::key_exist(oldDict, "T");
    if (!isField || NameIs(pdf_object_dictionary::get_element(oldDict, "FT"), "Sig")) return 2;
    for (const std::string& key : keys)
      if (key != "V" && key != "AS" && key != "AP" && key != "MK" && key != "DA") return 2;
    const pdf_formfield* field = form ? form->get_field_by_dict(const_cast<pdf_object_dictionary*>(newDict)) : nullptr;
    const vl_widestring name = field ? field->get_full_name() : pdf_formfield::get_full_name(newDict);
    if (level < 2 || signature->IsFieldLocked(name)) return 2;
    found |= SG_MOD_FORM_DATA;
  }
  if (flags) *flags = found;
  return found ? 3 : 0;
}
