// The reader window's further documents of an open one: an attached PDF
// opened as a document of its own, and the revision a signature signed. Both
// are children of their parent (closing it closes them), initialised at once
// and run no opening scripts. Also the reader's default tool, made current
// in every newly opened document.
#include <QFileInfo>
#include <QMdiArea>

#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_sigfield.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/modules/Signature/sg_apply.h"

namespace {

QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()), text.get_length());
}

// The file name of the document's file path: its file location (a server
// document's file URL) when it has one, else the file it was read from.
QString FileNameOf(const CRF_Document* document) {
  const vl_widestring& location = document->serverKey.is_empty() ? document->path : document->serverKey;
  return QFileInfo(ToQString(location)).fileName();
}

void CloseSignedView(CRF_Reader* reader, CRF_Document* document) {
  if (auto* window = dynamic_cast<VellumReader*>(reader)) window->CloseSignedDocumentView(document);
  else SG_CloseSignedDocument(reader, document);
}

CRF_Document* OpenSignedFile(CRF_Reader* reader, const SG_ReopenRequest& request) {
  if (auto* window = dynamic_cast<VellumReader*>(reader)) return window->OpenSignedDocument(request);
  return SG_OpenSignedDocument(reader, request);
}

// After signing or clearing: the window saves what changed and uploads
// it, and the page hears the outcome.
bool SaveSignedToURL(CRF_Reader* reader, const QString& url, int flag, int option) {
  if (auto* window = dynamic_cast<VellumReader*>(reader)) return window->SaveCurrentToURL(url, flag != 0);
  return SG_SaveToURL(reader, url, flag, option);
}

}  // namespace

void VellumInstallSigningWindowHooks() {
  SG_ReaderWindowHooks hooks = SG_GetReaderWindowHooks();
  hooks.closeDocumentView = &CloseSignedView;
  hooks.openSignedFile = &OpenSignedFile;
  hooks.saveToURL = &SaveSignedToURL;
  SG_SetReaderWindowHooks(hooks);
}

void VellumReader::CloseSignedDocumentView(CRF_Document* document) {
  VellumMdiSubWindow* window = FindSubWindowByDocument(document);
  m_signedTitle = window ? window->windowTitle() : QString();
  // Without the unsaved-changes mark: the signed document's state sets its own.
  if (m_signedTitle.endsWith(QLatin1Char('*'))) m_signedTitle.chop(1);
  SG_CloseSignedDocument(this, document);
}

CRF_Document* VellumReader::OpenSignedDocument(const SG_ReopenRequest& request) {
  QString title;
  title.swap(m_signedTitle);
  CRF_Document* document = SG_OpenSignedDocument(this, request);
  if (!document) {
    RF_MessageBoxWarning(this, tr("Prompt"), tr("Open file failed!"));
    return nullptr;
  }
  // Before anything can save it: a kept document's signed version is kept too.
  if (IVellumDocumentKeeper* keeper = KeeperOf(document)) keeper->KeptDocumentReopened(document, ToQString(request.oldPath));
  if (title.isEmpty()) title = QFileInfo(ToQString(request.oldPath)).fileName();
  VellumMdiSubWindow* window = AddDocumentWindow(document, title);
  auto* frame = window ? dynamic_cast<VellumPDFViewer*>(window->widget()) : nullptr;
  if (VellumPDFView* view = frame && request.view.known ? frame->CurrentCanvas() : nullptr)
    view->ShowAsBefore(request.view.zoomMode, request.view.zoom, request.view.scrollX, request.view.scrollY);
  ActivateDefaultTool(document);
  // Reopened where the user was: no second "documentReady".
  RunOpeningScripts(document);
  return document;
}

void VellumReader::ActivateDefaultTool(CRF_Document* document) {
  if (!document || defaultTool.isEmpty()) return;
  IRF_ToolHandler* tool = document->toolHandlers.value(defaultTool);
  if (tool) document->SetCurrentToolHandler(tool);
}

VellumMdiSubWindow* VellumReader::FindSubWindowByAttachment(const pdf_object_dictionary* attachment) const {
  if (!attachment) return nullptr;
  for (CRF_Document* document : documents)
    if (document && document->attachment == attachment)
      if (VellumMdiSubWindow* window = FindSubWindowByDocument(document)) return window;
  return nullptr;
}

VellumMdiSubWindow* VellumReader::FindSubWindowBySignatureField(CRF_Document* source,
                                                                IRF_SignatureEntry* signature) const {
  pdf_object_dictionary* field = signature ? signature->GetFieldDict() : nullptr;
  if (!field) return nullptr;
  // The panel hands out a fresh entry for each request: the field tells.
  for (CRF_Document* document : documents)
    if (document && document->sourceDocument == source && document->signature &&
        document->signature->GetFieldDict() == field)
      if (VellumMdiSubWindow* window = FindSubWindowByDocument(document)) return window;
  return nullptr;
}

int VellumReader::OpenAttachment(CRF_Document* parent, vl_widestring* name, vl_widestring* path,
                                 pdf_object_dictionary* attachment) {
  const vl_widestring attachmentName = name ? *name : vl_widestring();
  const vl_widestring extracted = path ? *path : vl_widestring();
  if (name) name->release();
  if (path) path->release();
  if (!parent || !attachment) return 0;
  if (VellumMdiSubWindow* window = FindSubWindowByAttachment(attachment)) {
    m_mdiArea->setActiveSubWindow(window);
    return 1;
  }
  CRF_Document* document = OpenDocument(extracted, 1);
  if (!document) {
    RF_MessageBoxWarning(this, tr("Prompt"), tr("Open attachment failed!"));
    return 0;
  }
  document->sourceDocument = parent;
  document->SetPermissions(document->GetPermissions() & parent->GetPermissions());
  document->attachment = attachment;
  AddDocumentWindow(document, QObject::tr("%1 - From %2").arg(ToQString(attachmentName), FileNameOf(parent)));
  document->ready = 1;
  UpdateActionStates();
  return 1;
}

int VellumReader::ShowSignedVersion(void* signature) {
  return OpenSignedVersionDocument(CurrentFrameDocument(), static_cast<IRF_SignatureEntry*>(signature)) ? 1 : 0;
}

bool VellumReader::OpenSignedVersionDocument(CRF_Document* source, IRF_SignatureEntry* signature) {
  if (!source || !signature) return false;
  if (VellumMdiSubWindow* window = FindSubWindowBySignatureField(source, signature)) {
    m_mdiArea->setActiveSubWindow(window);
    return true;
  }
  CRF_Document* document = OpenSignedVersion(source, signature);
  if (!document) {
    RF_MessageBoxWarning(this, tr("Prompt"), tr("Open signed version failed!"));
    return false;
  }
  const pdf_sigfield field(signature->GetFieldDict());
  AddDocumentWindow(document,
                    QObject::tr("%1 - Signed by %2").arg(FileNameOf(source), ToQString(field.get_signer_name())));
  document->ready = 1;
  UpdateActionStates();
  document->GotoField(field.get_full_name());
  return true;
}

bool VellumOpenAttachmentDocument(CRF_Reader* reader, CRF_Document* parent, const QString& name, const QString& path,
                                  pdf_object_dictionary* filespec) {
  if (!reader) return false;
  vl_widestring attachmentName = RF_QStringToWideString(name);
  vl_widestring extracted = RF_QStringToWideString(path);
  return reader->OpenAttachment(parent, &attachmentName, &extracted, filespec) != 0;
}
