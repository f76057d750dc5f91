#include "reader/framework/annot/rf_annot_modules.h"

#include "engine/pdf/pdf_document.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"

namespace {
CFA_AddFileAttachmentFunction g_addFileAttachment = nullptr;
constexpr uint32_t kModifyAnnotations = 0x20;
constexpr int kInvisibleOrHidden = 0x03;
}  // namespace

bool RF_SharedCanAnswer(CRF_Annot* annot) {
  if (!annot) return false;
  CRF_Document* document = annot->GetDocument();
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!reader || !reader->editAnnotPermission) return false;
  if (const pdf_document* pdf = document->GetPDFDocument(); pdf && pdf->get_file_status() != 0) return false;
  if (!document->IsLoaded()) return false;
  if ((document->GetPermissions() & kModifyAnnotations) == 0) return false;
  // GetFlags answers -1 without an engine annotation: not answerable either.
  return (annot->GetFlags() & kInvisibleOrHidden) == 0;
}

void RF_SetAddFileAttachmentAnnot(CFA_AddFileAttachmentFunction function) { g_addFileAttachment = function; }

bool RF_HasAddFileAttachmentAnnot() { return g_addFileAttachment != nullptr; }

CRF_Annot* CFA_AddFileAttachmentAnnot(CRF_PageAnnotList* list, const vl_widestring& path, float x, float y) {
  return g_addFileAttachment ? g_addFileAttachment(list, path, x, y) : nullptr;
}
