// What the reader core asks of the signature module ("module_signature"):
// the signature list of a document, whether the list is being built for a
// document, and the verification status of each entry. The signature module
// implements it beside IRF_Module; the core finds it by the module's name.
#pragma once

#include <QList>

#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_Reader;
class IRF_DocEventHandler;
struct pdf_object_dictionary;

// Verification status codes of a signature entry.
enum RF_SignatureStatus : int {
  RF_SIG_VALID = 0,
  RF_SIG_VALID_WITH_CHANGES = 5,
  RF_SIG_PROBLEM_FIRST = 7,  // 7 and 8: the signature could not be checked
  RF_SIG_PROBLEM_LAST = 8,
};

class IRF_SignatureEntry {
 public:
  virtual ~IRF_SignatureEntry() = default;
  // The signature field's dictionary (null when the entry has none).
  virtual pdf_object_dictionary* GetFieldDict() = 0;
  // Whether the signature was verified yet; its status means nothing before.
  virtual bool IsVerified() = 0;
  // 0 to 8.
  virtual int GetVerifyStatus() = 0;
};

class IRF_SignatureStatus {
 public:
  virtual ~IRF_SignatureStatus() = default;
  // The document's signature list; null while it has none.
  virtual const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document* document) = 0;
  // Whether the list of this document is being built right now.
  virtual bool IsBuildingSignatureList(CRF_Document* document) = 0;
  // The module's document-event handler, which builds the list when a
  // document opens.
  virtual IRF_DocEventHandler* GetSignatureEventHandler() = 0;
  // Whether a signature of the document locks the field (1) or not (0).
  virtual int IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& fullName) { return 0; }
  // The document the module works on (its list may still be missing).
  virtual CRF_Document* GetCurrentDocument() { return nullptr; }
  // Builds the document's list when it has none.
  virtual void BuildSignatureList(CRF_Document*) {}
};

// The signature module of the reader as its status interface, or null.
IRF_SignatureStatus* RF_GetSignatureStatus(CRF_Reader* reader);
