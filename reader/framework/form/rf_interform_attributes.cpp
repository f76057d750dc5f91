// The document's form attributes and the visit-qualified data-set names.
#include <QString>
#include <QStringList>

#include "engine/pdf/pdf_metadata.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"

namespace {

// Builds data-set names that carry a form's visit and sequence, and supplies those two values. The
// getters ask the reader's global values first and fall back to the document's metadata, which is
// read on demand and kept in the form's fields. The member QualifyDataSetName feeds both getters
// into the free function, which does the string work.
QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()), text.get_length());
}

}  // namespace

vl_widestring RF_QualifyDataSetName(const vl_widestring& name, const vl_widestring& visit,
                                    const vl_widestring& sequence) {
  if (visit.get_length() == 0 || sequence.get_length() == 0) return name;
  const QStringList parts = ToQString(name).split(QLatin1Char('/'));
  // Exactly one slash is needed: "A/B" with visit "2" and sequence "1" becomes "A/2/1/B". That
  // result has four parts, so qualifying it again leaves it unchanged.
  if (parts.size() != 2) return name;
  return RF_QStringToWideString(parts[0] + QLatin1Char('/') + ToQString(visit) + QLatin1Char('/') + ToQString(sequence) +
                QLatin1Char('/') + parts[1]);
}

void CRF_InterForm::LoadFormAttributes() {
  // Raised before the document is checked, so the getters try the metadata once even when there is
  // nothing to read.
  attributesLoaded = 1;
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  if (!pdfDocument) return;
  pdf_metadata metadata;
  metadata.load_from_document(pdfDocument);
  metadata.get_string(vl_bytestring_view("form_type"), formType);
  metadata.get_string(vl_bytestring_view("VISITNUM"), visitNum);
  metadata.get_string(vl_bytestring_view("sequence"), sequence);
  metadata.get_string(vl_bytestring_view("fill_rule"), fillRule);
}

vl_widestring CRF_InterForm::GetVisitNum() {
  vl_widestring value;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  // A global value wins over the metadata, and finding one here skips the load.
  if (reader && reader->GetGlobalValue(vl_widestring::from_utf8("file_VISITNUM"), value)) return value;
  if (!attributesLoaded) LoadFormAttributes();
  return visitNum;
}

vl_widestring CRF_InterForm::GetSequenceIndex() {
  vl_widestring value;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (reader && reader->GetGlobalValue(vl_widestring::from_utf8("file_SequenceIndex"), value)) return value;
  if (!attributesLoaded) LoadFormAttributes();
  return sequence;
}

vl_widestring CRF_InterForm::QualifyDataSetName(const vl_widestring& name) {
  return RF_QualifyDataSetName(name, GetVisitNum(), GetSequenceIndex());
}
