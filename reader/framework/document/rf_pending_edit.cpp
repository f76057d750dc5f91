/*
 * Keeps one hook for the whole process and forwards commit requests to it, doing nothing without
 * hook or document.
 */
#include "reader/framework/document/rf_pending_edit.h"

namespace {
RF_PendingEditHook& Hook() {
  static RF_PendingEditHook hook = nullptr;
  return hook;
}
}  // namespace

void RF_SetPendingEditHook(RF_PendingEditHook hook) { Hook() = hook; }

void RF_CommitPendingEdit(CRF_Document* document, pdf_formfield* field) {
  if (RF_PendingEditHook hook = Hook(); hook && document) hook(document, field);
}
