#include "reader/modules/Signature/sg_annot_handler.h"

#include "reader/framework/rf_annot.h"
#include "reader/framework/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_signature.h"

CSG_Signature* CSG_AnnotHandler::FindSignature(CRF_Annot* annot, IRF_Module* module) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  auto* status = dynamic_cast<IRF_SignatureStatus*>(module);
  auto* handler = status ? dynamic_cast<CSG_EventHandler*>(status->GetSignatureEventHandler()) : nullptr;
  if (!document || !handler) return nullptr;
  CSG_SignatureList* list = handler->GetSignatureList(document);
  if (!list) {
    if (document->signature || document == handler->closingDocument) return nullptr;
    handler->OnDocOpened(document);
    list = handler->GetSignatureList(document);
  }
  return list ? list->Find(annot->GetAnnotDict()) : nullptr;
}
