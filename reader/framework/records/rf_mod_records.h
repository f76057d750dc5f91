// The audit trail stored in the PDF: the "ModRecords" entry of the
// information dictionary, an array of references to Flate streams, each an
// XML document whose root "mod_records" holds one "version" (the save that
// wrote it, plus auto_save="1" for auto-saved copies) with one "record"
// child per modification record.
//
// Stored XML is outside input: it is parsed without network access or
// entity substitution and refused beyond kModRecordsMaxDecodedBytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/crf_modify_record_list.h"

class IRF_ModifyRecordAppProvider;
class pdf_document;
class vl_xml2_doc;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_object_stream;

inline constexpr uint64_t kModRecordsMaxDecodedBytes = 64ull * 1024 * 1024;

// What one RF_WriteModRecords changed, so that a caller that wrote only to
// copy the document (the auto-save) can take the write back.
class RF_ModRecordsUndo {
 public:
  RF_ModRecordsUndo() = default;
  ~RF_ModRecordsUndo();
  RF_ModRecordsUndo(const RF_ModRecordsUndo&) = delete;
  RF_ModRecordsUndo& operator=(const RF_ModRecordsUndo&) = delete;

 private:
  friend int32_t RF_WriteModRecords(IRF_ModifyRecordAppProvider*, pdf_document*, int32_t, const CRF_ModifyRecord*,
                                    const CRF_ModifyRecordList*, int32_t, RF_ModRecordsUndo*);
  friend bool RF_RevertModRecords(pdf_document*, RF_ModRecordsUndo&);
  pdf_object_dictionary* info_ = nullptr;
  pdf_object* previous_ = nullptr;  // direct copy of the old entry, owned; null when there was none
  uint32_t stream_objnum_ = 0;
};

// Appends one version with the list's records (in list order) as a new
// stream referenced from the end of "ModRecords" (created when absent; a
// single stream found there becomes the array's first element). Older
// streams are never rewritten; trailing auto-saved versions are taken out
// of the array first, since their records are pending again in the list.
// auto_save 1 marks the version auto_save="1". The information dictionary
// is created when missing.
// enable_file_audit_except_sign 0: a version whose version record or any
// record names no signature field is refused and nothing at all changes.
// Returns 0 when written, -1 when refused or failed (then nothing changed).
// With undo, notes what changed for RF_RevertModRecords.
int32_t RF_WriteModRecords(IRF_ModifyRecordAppProvider* reader, pdf_document* document, int32_t auto_save,
                           const CRF_ModifyRecord* version, const CRF_ModifyRecordList* list,
                           int32_t enable_file_audit_except_sign, RF_ModRecordsUndo* undo = nullptr);

// Takes a write back: the old "ModRecords" value returns and the new stream
// is freed. Valid only while no other object was added to the document
// after the write. False when there is nothing to take back.
bool RF_RevertModRecords(pdf_document* document, RF_ModRecordsUndo& undo);

// The XML document of one "ModRecords" stream (the caller deletes it with
// vl_delete), or null when the stream is empty, not XML or too large.
vl_xml2_doc* RF_ParseModRecordsStream(const pdf_object_stream* stream);

// The records of the last version of the document's last stream, added to
// the list, when that version carries auto_save="1" (a restored auto-saved
// copy); otherwise nothing is added.
void RF_LoadModRecords(pdf_document* document, CRF_ModifyRecordList& list);

// Every stored record of every version in order, then copies of the
// pending records; records without a user name or modification date take
// their version's. The list is made with the given record mode.
std::unique_ptr<CRF_ModifyRecordList> RF_ReadModRecords(pdf_document* document,
                                                        const CRF_ModifyRecordList* pending,
                                                        int32_t enable_strong_audit);

// One "mod_records" XML text (UTF-8, with declaration) holding copies of
// every "version" of every stream in stream order; "ModRecords" may be an
// array or a single stream. Empty when there is none. Values unmasked.
vl_bytestring RF_ExportModRecordsXml(pdf_document* document);

// The streams of a "ModRecords" value (an array or a single stream, through
// references), in order.
std::vector<const pdf_object_stream*> RF_CollectModRecordsStreams(const pdf_object* value);
