// The signature module's listener for document events: one signature list
// and one signed-revision list per open document.
#pragma once

#include <QMap>

#include "reader/framework/rf_handlers.h"
#include "reader/modules/Signature/sg_signed_revision.h"

class CRF_Reader;
class CSG_SignatureList;
class IRF_AnnotHandler;

class CSG_EventHandler : public IRF_DocEventHandler, public ISG_SignedRevisionOwner {
 public:
  // module: the signature module handed to the verifications (not owned).
  CSG_EventHandler(CRF_Reader* reader, IRF_Module* module);
  ~CSG_EventHandler() override;
  CSG_EventHandler(const CSG_EventHandler&) = delete;
  CSG_EventHandler& operator=(const CSG_EventHandler&) = delete;

  void OnDocOpened(CRF_Document* document) override;
  void OnDocWillClose(CRF_Document* document) override;
  void OnDocSaved(CRF_Document* document) override;
  void OnDocModified(CRF_Document* document) override;

  QMap<CRF_Document*, CSG_SignedRevisionList*>& SignedRevisionLists() override { return revisionLists; }
  CSG_SignatureList* GetSignatureList(CRF_Document* document) const { return signatureLists.value(document, nullptr); }
  // For the module's status interface: whether a signature of the document
  // locks the field.
  int IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& fullName) const;

  CRF_Reader* reader = nullptr;
  IRF_Module* module = nullptr;
  QMap<CRF_Document*, CSG_SignatureList*> signatureLists;        // owned
  QMap<CRF_Document*, CSG_SignedRevisionList*> revisionLists;    // owned, may map to none
  // The revision list that a save last left in place for a document, with
  // the document's file version it was loaded under.
  struct RevisionStamp {
    CSG_SignedRevisionList* list = nullptr;
    uint32_t fileVersion = 0;
  };
  QMap<CRF_Document*, RevisionStamp> revisionStamps;
  IRF_AnnotHandler* annotHandler = nullptr;                      // owned once the module makes it
  CRF_Document* closingDocument = nullptr;
};
