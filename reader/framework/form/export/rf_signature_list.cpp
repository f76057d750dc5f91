/*
 * Turns the document's signatures into a JSON array by pairing the parser's revision offsets with
 * signature fields and walking the pairs oldest first. CollectSignedRevisions makes the pairs;
 * BuildSignatureListJson writes one object per pair with a value dictionary and, in the same walk,
 * fills the caller's review map and lock set. The direction of the walk matters: a review's old
 * value comes from the map entry left by the review before it, and the certification mark can go
 * to the first listed signature alone. When no signature can be paired, no output is touched.
 */
#include "reader/framework/form/export/rf_signature_list.h"

#include <json/json.h>

#include "engine/base/vl_basic_array.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"

#include "reader/framework/form/export/rf_export_text.h"

namespace {

using rf_export::Utf8;
using rf_export::Key;

pdf_object_dictionary* ValueDict(pdf_formfield* field) {
  return field ? pdf_object_dictionary::get_dict(field->get_field_dict(), "V") : nullptr;
}

// Linear search by exact full name. The result points into the vector, so it is good only until
// the next emplace_back; the caller either writes through it or appends, not both.
pdf_object_dictionary** FindReview(ReviewSignatureMap& reviews, const std::u16string& name) {
  for (auto& [key, dict] : reviews)
    if (key == name) return &dict;
  return nullptr;
}

}  // namespace

// A "ReviewVal" that is present but empty still answers true, so callers fall back to "Reason"
// only when the entry is absent.
bool GetReviewValue(const pdf_object_dictionary* dict, vl_widestring& text) {
  pdf_object_dictionary* tabula = pdf_object_dictionary::get_dict(dict, "Tabula");
  pdf_object* value = pdf_object_dictionary::get_element_value(tabula, "ReviewVal");
  if (!value) return false;
  text = pdf_object::get_unicode_text(value);
  return true;
}

// One reference whose transform method is DocMDP is enough; other references, such as field locks,
// are passed over.
bool IsCertificationSignature(const pdf_object_dictionary* value) {
  pdf_object_array* references = pdf_object_dictionary::get_array(value, "Reference");
  for (int32_t i = 0; i < pdf_object_array::get_count(references); ++i) {
    pdf_object_dictionary* reference = pdf_object_array::get_dict(references, i);
    if (reference && pdf_object_dictionary::get_string(reference, "TransformMethod") ==
                         vl_bytestring(vl_bytestring_view("DocMDP")))
      return true;
  }
  return false;
}

bool CollectSignedRevisions(pdf_document* document, pdf_interform* form, std::vector<SignedRevision>& list) {
  if (!document || !form || !document->get_parser()) return false;
  vl_array<int32_t> offsets;
  document->get_parser()->get_revision_offsets(offsets);
  // Entries the caller already had in the list stay untouched: matching starts at the first one
  // appended here.
  const size_t first = list.size();
  // The offsets are walked backwards so that the list ends up oldest first, which the search for
  // the earliest fitting revision below relies on.
  for (int32_t i = offsets.get_size() - 1; i >= 0; --i) list.push_back({offsets[i], nullptr});
  bool any = false;
  const int32_t count = form->count_fields();
  for (int32_t i = 0; i < count; ++i) {
    pdf_formfield* field = form->get_field(i);
    if (!field || field->get_field_type() != pdf_formfield::type_signature) continue;
    pdf_object_dictionary* value = ValueDict(field);
    pdf_object_array* range = pdf_object_dictionary::get_array(value, "ByteRange");
    if (!range) continue;
    // The second number of the byte range is the length of its first piece, the signed bytes in
    // front of the signature contents. With fewer than two numbers it counts as 0, and the oldest
    // revision with a positive end is taken.
    const int32_t b = pdf_object_array::get_count(range) >= 2 ? pdf_object_array::get_integer(range, 1) : 0;
    for (size_t k = first; k < list.size(); ++k) {
      // The signature goes to the oldest revision that ends past its first piece. With ends 1000
      // and 2500 and a piece of 1200 bytes, 1000 is too small and 2500 matches. A signature past
      // the last end is not paired.
      if (list[k].endOffset > b) {
        list[k].field = field;  // a later field of the same revision replaces it
        any = true;
        break;
      }
    }
  }
  return any;
}

bool BuildSignatureListJson(pdf_document* document, pdf_interform* form, ReviewSignatureMap& reviews,
                            LockedFieldSet* locked, const vl_widestring& rzbh, std::string& json) {
  std::vector<SignedRevision> revisions;
  if (!CollectSignedRevisions(document, form, revisions)) return false;
  Json::Value list(Json::arrayValue);
  for (const SignedRevision& revision : revisions) {
    pdf_object_dictionary* value = ValueDict(revision.field);
    if (!value) continue;
    pdf_sigfield signature(revision.field->get_field_dict());
    if (locked) {
      pdf_text_list names;
      signature.get_signed_lock_fields(form, names);
      for (int32_t i = 0; i < names.get_size(); ++i) locked->insert(Key(names.get_at(i)));
    }
    pdf_object_dictionary* tabula = pdf_object_dictionary::get_dict(value, "Tabula");
    Json::Value item(Json::objectValue);
    item["field"] = Utf8(revision.field->get_full_name());
    item["user_id"] = Utf8(pdf_object_dictionary::get_unicode_text(tabula, "UserID"));
    item["user_name"] = Utf8(pdf_object_dictionary::get_unicode_text(tabula, "UserName"));
    item["signer"] = Utf8(pdf_object_dictionary::get_unicode_text(value, "Name"));
    item["reason"] = Utf8(pdf_object_dictionary::get_unicode_text(value, "Reason"));
    item["time"] = Utf8(signature.get_signing_time());
    item["contact_info"] = Utf8(pdf_object_dictionary::get_unicode_text(value, "ContactInfo"));
    item["location"] = Utf8(pdf_object_dictionary::get_unicode_text(value, "Location"));
    // The array is still empty only for the first signature written. Revisions without a value
    // were skipped above and do not use up that place.
    if (list.empty() && IsCertificationSignature(value)) {
      item["certify"] = 1;
      item["RZBH"] = Utf8(rzbh);
    }
    pdf_object_dictionary* own = revision.field->get_private_dict();
    pdf_object_dictionary* reviewed = pdf_object_dictionary::get_dict(own, "REVIEW");
    if (reviewed) {
      const vl_widestring name = pdf_formfield::get_full_name(reviewed);
      pdf_formfield* target = name.get_length() ? form->get_field(0, name) : nullptr;
      // The name is compared again so that a lookup result with any other full name is not taken
      // for the reviewed field.
      if (target && target->get_full_name() == name) {
        item["review"] = 1;
        item["review_field"] = Utf8(name);
        vl_widestring oldValue;
        pdf_object_dictionary** previous = FindReview(reviews, Key(name));
        // The first review of a field starts from the field's own value, later ones from the
        // review before. A field holding 5 that is reviewed to 6 and then to 7 gives the pairs 5/6
        // and 6/7.
        if (!previous) {
          target->get_value(oldValue, false);
        } else if (!GetReviewValue(*previous, oldValue)) {
          oldValue = pdf_object_dictionary::get_unicode_text(*previous, "Reason");
        }
        vl_widestring reviewValue;
        if (!GetReviewValue(value, reviewValue)) reviewValue = pdf_object_dictionary::get_unicode_text(value, "Reason");
        item["old_val"] = Utf8(oldValue);
        item["review_val"] = Utf8(reviewValue);
        // Updated only after the old value was read, so the map ends with the latest review of the
        // field.
        if (previous)
          *previous = value;
        else
          reviews.emplace_back(Key(name), value);
      }
    }
    list.append(item);
  }
  Json::StyledWriter writer;
  json = writer.write(list);
  return true;
}
