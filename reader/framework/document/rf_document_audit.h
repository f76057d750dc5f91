// The audit trail of an open document outside CRF_Document itself: the
// masked export of stored records, the data-check hooks the form layer
// installs, and the one preparation every write of the document runs (save,
// copy, auto-save), which can be taken back.
#pragma once

#include <cstdint>
#include <memory>

#include <QDateTime>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/records/rf_mod_records.h"

class CRF_Document;
class CRF_InterForm;
class CRF_Reader;
struct pdf_object;
struct pdf_object_dictionary;

// The logic-control and logic-verify scripts of a form, run after the first
// recorded change. Filled by the form layer at start-up; null entries do
// nothing.
struct RF_DataCheckHooks {
  void (*logicalControl)(CRF_InterForm* form, void* argument) = nullptr;
  void (*logicalVerify)(CRF_InterForm* form, void* argument) = nullptr;
};
void RF_SetDataCheckHooks(const RF_DataCheckHooks& hooks);

// The stored "ModRecords" of the dictionary as one canonical "mod_records"
// XML text, values of masked fields as "******". Null for a null reader or
// dictionary, an entry that is not an array, or an array without streams;
// with `loneStream` an entry that is one stream counts as its array.
vl_bytestring RF_ExportMaskedModRecords(CRF_Reader* reader, CRF_Document* document, pdf_object_dictionary* dict,
                                        bool loneStream = false);

// The clock the auto-save stamps its copies by (null: the local time).
void RF_SetAutoSaveClock(QDateTime (*now)());

// The PDF date "D:20210517083000+08'00'" and the record date
// "2021-05-17 08:30:00+08:00" of an instant.
vl_bytestring RF_PdfDateText(const pdf_datetime& time);
vl_bytestring RF_RecordDateText(const pdf_datetime& time);

// The writer's mode for the document: 8 when read through cross-reference
// streams, plus 1 when signed.
uint32_t RF_DocumentWriteMode(CRF_Document* document);

// The preparation of a write: "ModDate" (Info and XMP), the completion
// state, the metadata parameters, then for a signed document one version
// of the pending records in "ModRecords", for an unsigned one "ModRecords"
// and "landed" removed ("FieldStates" stays: it holds the field marks).
// Everything it changes is noted first, so Restore puts the information
// dictionary, the XMP packet and "ModRecords" back as they were.
class RF_SavePreparation {
 public:
  explicit RF_SavePreparation(CRF_Document* document);
  ~RF_SavePreparation();
  RF_SavePreparation(const RF_SavePreparation&) = delete;
  RF_SavePreparation& operator=(const RF_SavePreparation&) = delete;

  // version: the caller's version record or null for a new one. auto_save
  // marks the version written with the auto-save flag. signing: the save
  // writes a signature; its records (the signing record among them) are
  // written as for a signed document even when the document holds no
  // applied signature yet, so the signed file carries them. False when the
  // snapshot could not be taken (then nothing changed).
  bool Prepare(int autoSave, const CRF_ModifyRecord* version, bool signing = false);
  // Takes the preparation back; nothing when it was not prepared.
  void Restore();

  pdf_datetime now;

 private:
  CRF_Document* document = nullptr;
  bool prepared = false;
  pdf_object_dictionary* info = nullptr;  // the document's, not owned
  pdf_object* infoCopy = nullptr;         // owned direct copy
  int32_t infoModified = 0;
  bool hadMetadata = false;
  vl_bytestring metadataBytes;            // decoded packet before
  int32_t metadataModified = 0;
  RF_ModRecordsUndo recordsUndo;
  bool recordsWritten = false;
};
