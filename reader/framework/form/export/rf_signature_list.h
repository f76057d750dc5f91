// The document's signatures as a JSON array, one object per signed revision,
// oldest first, with the certification mark and the review chain. The same
// pass records the fields the signatures lock and, per reviewed field, the
// value dictionary of its latest review.
#pragma once

#include <string>
#include <vector>

#include "reader/framework/form/export/rf_form_data_xml.h"

class pdf_formfield;

struct SignedRevision {
  int32_t endOffset = 0;           // just past the revision's "%%EOF"
  pdf_formfield* field = nullptr;  // the signature that signed it, or none
};

bool CollectSignedRevisions(pdf_document* document, pdf_interform* form, std::vector<SignedRevision>& list);
// locked may be null. False leaves json unchanged.
bool BuildSignatureListJson(pdf_document* document, pdf_interform* form, ReviewSignatureMap& reviews,
                            LockedFieldSet* locked, const vl_widestring& rzbh, std::string& json);
bool IsCertificationSignature(const pdf_object_dictionary* value);
// The private "ReviewVal" of a signature value; text set only when true.
bool GetReviewValue(const pdf_object_dictionary* dict, vl_widestring& text);
