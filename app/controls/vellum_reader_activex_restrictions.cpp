// The reader control's field restriction and selection slots: masked,
// frozen and externally locked fields, the roles that may sign, and the
// selected fields. Each is a collection of the reader that every document
// obeys; none is written into a document.
#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"

using namespace vrax;

namespace {

// Refreshes the pages of the current document alone, and does nothing when there is none.
void RepaintDocument(VellumReader* window) {
  if (CRF_Document* document = CurrentDocument(window)) document->UpdateAllPageViews();
}

}  // namespace

void VellumReaderActiveX::SetMaskFields(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetMaskFields(%s)", json.toUtf8().constData());
  // Repaints unless the text is empty.
  window->SetMaskFields(json);
}

QString VellumReaderActiveX::GetMaskFields() { return window ? window->GetMaskFields() : QString(); }

void VellumReaderActiveX::ClearMaskFields() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearMaskFields()");
  // The collection is emptied directly instead of by setting an empty text, which would not
  // repaint. The repaint comes after the clearing, so the pages are drawn without the masks.
  window->maskedFields.clear();
  RepaintDocument(window);
}

void VellumReaderActiveX::SetFrozenFields(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetFrozenFields(%s)", json.toUtf8().constData());
  // The text is handed on unparsed; this slot neither checks it nor learns whether the reader
  // accepted it.
  window->SetFrozenFields(json);
}

QString VellumReaderActiveX::GetFrozenFields() { return window ? window->GetFrozenFields() : QString(); }

void VellumReaderActiveX::ClearFrozenFields() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearFrozenFields()");
  // Only the collection is emptied; unlike ClearMaskFields(), no repaint is requested here.
  window->frozenFields.clear();
}

void VellumReaderActiveX::SetExternalLockedFields(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetExternalLockedFields(%s)", json.toUtf8().constData());
  window->SetExternalLockedFields(json);
}

QString VellumReaderActiveX::GetExternalLockedFields() {
  return window ? window->GetExternalLockedFields() : QString();
}

void VellumReaderActiveX::ClearExternalLockedFields() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearExternalLockedFields()");
  // As with frozen fields, this empties the reader's collection without asking for a repaint.
  window->externalLockedFields.clear();
}

void VellumReaderActiveX::SetFieldPermissions(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetFieldPermissions(%s)", json.toUtf8().constData());
  window->SetFieldPermissions(json);
}

// Returns a text that the reader holds as a member, whereas the mask, frozen and locked getters
// call a method for theirs.
QString VellumReaderActiveX::GetFieldPermissions() { return window ? window->permissionText : QString(); }

void VellumReaderActiveX::ClearFieldPermissions() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearFieldPermissions()");
  // The qualified name calls the base class version directly, passing by any override or
  // same-named method in VellumReader. Dropping the qualifier could change which code runs.
  window->CRF_Reader::ClearFieldPermissions();
}

void VellumReaderActiveX::SetSelectedFields(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetSelectedFields(%s)", json.toUtf8().constData());
  // Setting, reading and clearing the selection all name CRF_Reader explicitly, so the three stay
  // on the same implementation; change them together.
  window->CRF_Reader::SetSelectedFields(json);
}

QString VellumReaderActiveX::GetSelectedFields() { return window ? window->CRF_Reader::GetSelectedFields() : QString(); }

void VellumReaderActiveX::ClearSelectedFields() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearSelectedFields()");
  window->CRF_Reader::ClearSelectedFields();
}
