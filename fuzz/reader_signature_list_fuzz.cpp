// Signature dictionaries through the signature list on a hostile document:
// the signed revisions ("ByteRange" against the file's "%%EOF" marks), the
// certification and review marks, the lock dictionaries and the list JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/form/pdf_interform.h"
#include "fuzz/reader_fuzz_support.h"
#include "reader/framework/form/export/rf_signature_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader_fuzz::opened_pdf pdf(data, size);
  pdf_document* document = pdf.document();
  if (!document) return 0;
  pdf_interform form(document);
  std::vector<SignedRevision> revisions;
  (void)CollectSignedRevisions(document, &form, revisions);
  ReviewSignatureMap reviews;
  LockedFieldSet locked;
  std::string json;
  (void)BuildSignatureListJson(document, &form, reviews, &locked, vl_widestring(u"R-1"), json);
  for (const auto& [name, value] : reviews) {
    vl_widestring text;
    (void)GetReviewValue(value, text);
    (void)IsCertificationSignature(value);
  }
  return 0;
}
