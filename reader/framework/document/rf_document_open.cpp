// The reader's ways of opening a document (a file, a signed revision, an
// in-memory working copy) and of closing one.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/rf_system_handler.h"
// After the engine headers: Qt's keyword macros would clash with them.
#include <QCoreApplication>
#include <QTimer>

namespace {

// The length of the signed revision: ByteRange[2] + ByteRange[3] added in
// 64 bits, at most the file's size. -1 for ranges this file cannot have: a
// negative value, or a second range that starts beyond the file.
int64_t SignedRevisionLength(pdf_object_array* range, int64_t fileSize) {
  const int32_t count = pdf_object_array::get_count(range);
  const int64_t first = count >= 3 ? pdf_object_array::get_integer(range, 2) : 0;
  const int64_t second = count >= 4 ? pdf_object_array::get_integer(range, 3) : 0;
  if (first < 0 || second < 0 || first > fileSize) return -1;
  return std::min(first + second, fileSize);
}

}  // namespace

CRF_Document* CRF_Reader::OpenDocument(const vl_widestring& path, int temporaryCopy) {
  if (path.is_empty()) return nullptr;
  // What a killed save of this file left beside it (".<name>.XXXXXX").
  RF_RemoveStaleSiblings(QString::fromUtf16(path.c_str(), path.get_length()));
  auto* document = new CRF_Document(this, restricted);
  if (document->LoadFromFile(path, temporaryCopy) != 0) {
    // A failed temporary copy keeps its file: nothing was opened from it.
    delete document;
    return nullptr;
  }
  AddDocHandlers(document);
  documents.append(document);
  // A trail past the reading limits is neither shown nor exported; the user
  // must know that, and that the file still holds it (saves keep it).
  if (!RF_CheckModRecords(document->GetPDFDocument()).ok())
    RF_CoreWarning(this, QCoreApplication::translate("CRF_Reader", "Prompt"),
                   QCoreApplication::translate("CRF_Reader",
                                               "The audit trail of this document could not be read: it is larger "
                                               "than this program accepts. The document can still be used, and "
                                               "its audit trail is kept unchanged when it is saved."));
  return document;
}

CRF_Document* CRF_Reader::OpenSignedVersion(CRF_Document* source, IRF_SignatureEntry* signature) {
  if (!source || !signature || !source->GetParser()) return nullptr;
  pdf_object_dictionary* field = signature->GetFieldDict();
  if (!field) return nullptr;
  pdf_object_dictionary* value = pdf_object::get_dict(pdf_object_dictionary::get_element_value(field, "V"));
  pdf_object_array* range = pdf_as_array(pdf_object_dictionary::get_element_value(value, "ByteRange"));
  if (!range) return nullptr;
  pdf_parser* parser = source->GetParser();
  vli_stream_reader* file = parser->get_file_reader();
  if (!file) return nullptr;
  const int64_t length = SignedRevisionLength(range, file->get_size());
  if (length <= 0 || length > std::numeric_limits<int32_t>::max()) return nullptr;
  // Reads stop at the window: nothing after the signed revision is seen.
  auto* window = vl_new<CRF_SubStreamReader>(file, 0, static_cast<int32_t>(length));
  if (!window) return nullptr;
  auto* document = new CRF_Document(this, restricted);
  // Known before the opened notice: the signature module gives a signed
  // revision no signature list.
  document->sourceDocument = source;
  document->signature = signature;
  if (document->LoadFromStream(window) != 0) {
    delete document;
    return nullptr;
  }
  AddDocHandlers(document);
  documents.append(document);
  const uint32_t bits = document->GetPermissions() & source->GetPermissions();
  document->SetPermissions(bits & ~(RF_PERM_MODIFY | RF_PERM_ANNOTATE | RF_PERM_FILL_FORM | RF_PERM_ASSEMBLE));
  return document;
}

CRF_Document* CRF_Reader::OpenWorkingCopy(CRF_Document* source) {
  if (!source || !source->GetPDFDocument()) return nullptr;
  // The copy shows every value: appearances left for a paint are built.
  if (CRF_InterForm* form = source->GetInterForm(0)) form->BuildDeferredAppearances();
  vl_memory_streamwriter* sink = vl_memory_streamwriter_create();
  if (!sink) return nullptr;
  uint32_t mode = 0;
  if (source->GetParser() && source->GetParser()->is_xref_stream()) mode |= pdf_creator_object_streams;
  if (source->isSigned) mode |= pdf_creator_incremental;
  int32_t written = 0;
  {
    pdf_creator creator(source->GetPDFDocument());
    creator.set_sink(sink);
    written = creator.create(mode);
  }
  const int32_t size = sink->get_size();
  uint8_t* bytes = written ? sink->detach_buffer() : nullptr;
  sink->destroy(vl_destroy_free);
  if (!bytes) return nullptr;
  auto* copy = vl_new<vl_memory_streamreader>(bytes, size, true);
  if (!copy) {
    vl_free(bytes);
    return nullptr;
  }
  auto* document = new CRF_Document(this, 0);
  if (document->LoadFromStream(copy) != 0) {
    delete document;
    return nullptr;
  }
  AddDocHandlers(document);
  documents.append(document);
  document->sourceDocument = source;
  // Quietly: the copy is as restricted as its source.
  document->SetPermissionsQuietly(document->GetPermissions() & source->GetPermissions());
  return document;
}

void CRF_Reader::CloseDocument(CRF_Document* document) {
  if (!document) return;
  if (closeHolds > 0) {
    if (!heldCloses.contains(document)) heldCloses.append(document);
    return;
  }
  document->Close();
  const int index = documents.indexOf(document);
  if (index < 0) return;
  documents.removeAt(index);
  delete document;
  if (index == currentDocument)
    currentDocument = documents.isEmpty() ? -1 : 0;
  else if (currentDocument > index)
    --currentDocument;
}

void CRF_Reader::ReleaseDocumentClose() {
  if (closeHolds > 0) --closeHolds;
  if (closeHolds > 0 || heldCloses.isEmpty()) return;
  // The holder is still on the stack: the closes run once it has returned.
  if (!closeRelay) closeRelay = std::make_unique<QObject>();
  QTimer::singleShot(0, closeRelay.get(), [this] {
    if (closeHolds > 0) return;
    const QList<CRF_Document*> waiting = heldCloses;
    heldCloses.clear();
    for (CRF_Document* document : waiting)
      if (documents.contains(document)) CloseDocument(document);
  });
}
