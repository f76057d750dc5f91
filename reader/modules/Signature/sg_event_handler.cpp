#include "reader/modules/Signature/sg_event_handler.h"

#include <QMutexLocker>

#include "engine/form/pdf_interform.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"

CSG_EventHandler::CSG_EventHandler(CRF_Reader* owner, IRF_Module* signatureModule)
    : reader(owner), module(signatureModule) {}

CSG_EventHandler::~CSG_EventHandler() {
  for (CSG_SignedRevisionList* list : revisionLists) delete list;
  revisionLists.clear();
  for (CSG_SignatureList* list : signatureLists) delete list;
  signatureLists.clear();
  if (reader) {
    if (reader->signatureHandler == annotHandler) reader->signatureHandler = nullptr;
    reader->docEventHandlers.removeAll(this);
  }
  delete annotHandler;
}

void CSG_EventHandler::OnDocOpened(CRF_Document* document) {
  // A signed revision shown on its own never gets a list.
  if (!document || document->signature) return;
  CSG_SignatureList* list = signatureLists.value(document, nullptr);
  if (!list) {
    list = new CSG_SignatureList(document);
    CRF_InterForm* form = document->GetInterForm();
    pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
    if (pdfForm) {
      list->active = 0;
      list->AddFormFields(pdfForm);
      list->active = 1;
    }
    signatureLists.insert(document, list);
    if (!list->signedEntries.isEmpty()) {
      document->SetPermissions(list->GetPermissions());
      document->isSigned = 1;
    }
    SG_NotifyListsChanged(document, false);
  }
  if (auto* sink = dynamic_cast<IRF_FormNotify*>(annotHandler))
    if (CRF_InterForm* form = document->GetInterForm(0); form && !form->formNotify) form->formNotify = sink;
  CRF_Reader* owner = document->GetReader();
  if (owner && owner->enableSignatureVerify && owner->enableAutoVerifySignatures) list->VerifyAll(module);
}

void CSG_EventHandler::OnDocWillClose(CRF_Document* document) {
  if (signatureLists.contains(document) || revisionLists.contains(document)) SG_NotifyListsChanged(document, true);
  if (CSG_SignatureList* list = signatureLists.take(document)) {
    closingDocument = document;
    if (list->IsVerifying())
      list->closePending = true;  // the running loop frees it when it returns
    else
      delete list;
  }
  if (revisionLists.contains(document)) delete revisionLists.take(document);
  revisionStamps.remove(document);
}

void CSG_EventHandler::OnDocSaved(CRF_Document* document) {
  CRF_Reader* owner = document ? document->GetReader() : nullptr;
  if (!owner || !owner->modules.contains("module_signature")) return;
  CSG_SignatureList* list = signatureLists.value(document, nullptr);
  if (!list) {
    if (document->signature || document == closingDocument) return;
    OnDocOpened(document);
    list = signatureLists.value(document, nullptr);
    if (!list) return;
  }
  if (!list->signedEntries.isEmpty()) return;
  // The list is read from the document's own file. One nobody has asked
  // for yet is left to its first use (which reads the file as it is then);
  // one reloaded here while that file has stayed as it is (a copy or a
  // signed copy went to another file) would read the same again.
  CSG_SignedRevisionList* revisions = nullptr;
  {
    QMutexLocker locker(&owner->signatureLock);
    revisions = revisionLists.value(document, nullptr);
  }
  if (revisions) {
    const auto stamp = revisionStamps.constFind(document);
    const bool current = stamp != revisionStamps.constEnd() && stamp->list == revisions &&
                         stamp->fileVersion == document->fileVersion;
    if (!current) {
      for (CSG_SignedRevision* entry : revisions->entries) delete entry;
      revisions->entries.clear();
      revisions->document = document->GetPDFDocument();
      revisions->Load(owner);
    }
    revisionStamps.insert(document, {revisions, document->fileVersion});
  }
  // The saved file's signature state reaches the panels through the lists;
  // it is no unsaved change, so the window's modified mark is not touched.
  SG_NotifyListsChanged(document, false);
}

void CSG_EventHandler::OnDocModified(CRF_Document* document) {
  if (CSG_SignatureList* list = signatureLists.value(document, nullptr)) list->DropVerifiedState();
}

int CSG_EventHandler::IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& fullName) const {
  CSG_SignatureList* list = signatureLists.value(document, nullptr);
  return list ? list->GetReferenceLock(fullName) : 0;
}
