// The designer window's document operations: opening from files and URLs,
// saving to the file, under a new name, to the server and as a copy.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QTemporaryFile>
#include <QUrl>

#include "app/designer/gridwright.h"
#include "app/designer/gridwright_design_view.h"
#include "app/designer/gw_dialogs.h"
#include "app/designer/vellum_pdf_designer.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_save.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/network/crf_network.h"
#include "engine/pdf/vl_xml2.h"

namespace {

QString Qs(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

const char* TrueFalse(bool flag) { return flag ? "true" : "false"; }

QByteArray LogUrl(const QString& url) { return RF_LoggableUrl(QUrl(url)).toUtf8(); }

bool IsServerUrl(const QString& location) {
  const QString scheme = QUrl(location).scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The form configuration goes into the document as its embedded file.
void StoreFormConfig(CRF_Document* document) {
  CRF_FormConfig* config = GW_EnsureFormConfig(document);
  if (config && config->GetXmlDocument() && config->GetXmlDocument()->get_root())
    config->SaveToDocument(document->GetPDFDocument());
}

}  // namespace

void Gridwright::ShowDocument(CRF_Document* document, const QString& title) {
  VellumPdfDesigner* frame = nullptr;
  {
    QMutexLocker guard(&openLock);
    auto* window = new GridwrightMdiSubWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    frame = new VellumPdfDesigner(this);
    frame->title = title;
    window->setWidget(frame);
    window->setWindowFlags(Qt::FramelessWindowHint);
    frame->SetDocument(document);
    mdiArea->addSubWindow(window);
    window->showMaximized();
    mdiArea->setActiveSubWindow(window);
  }
  MakeCurrent(frame);
  frame->show();
  if (CRF_InterForm* form = document->GetInterForm(1)) form->CompleteRadioAppearanceStates();
  document->ready = 1;
  UpdateActions(1);
}

int Gridwright::OpenFile(const QString& path, int) {
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    GW_Warning(this, tr("Prompt"), tr("File not exist!"));
    return 0;
  }
  // The Open action stays enabled in preview: a template opens for design,
  // so the preview ends first (its frame shows its template again).
  SetPreviewMode(false);
  for (QMdiSubWindow* window : mdiArea->subWindowList()) {
    auto* frame = qobject_cast<VellumPdfDesigner*>(window->widget());
    if (frame && frame->GetDocument() && frame->GetDocumentLocation() == path) {
      mdiArea->setActiveSubWindow(window);
      return 1;
    }
  }
  CRF_Document* document = OpenDocument(RF_QStringToWideString(path), 0);
  if (!document) {
    GW_Warning(this, tr("Prompt"), tr("Open file failed!"));
    return 0;
  }
  ShowDocument(document, QFileInfo(path).fileName());
  RaiseHostEvent(QStringLiteral("documentReady"));
  return 1;
}

int Gridwright::OpenURL(const QString& url) { return OpenUrlWithSaveUrl(url, QString()) ? 1 : 0; }

bool Gridwright::OpenUrlWithSaveUrl(const QString& url, const QString& saveUrl) {
  if (url.isEmpty()) return false;
  RF_WriteLog(2, "Open URL: Start...");
  auto* transfer = new CRF_Network(CreateProgressBar(), this);
  transfer->ShowProgress(0);
  transfer->SetCookie(cookie);
  connect(transfer, &CRF_Network::Tabula_download_success, this, &Gridwright::urlOpenSuccess);
  connect(transfer, &CRF_Network::Tabula_download_network_failed, this, &Gridwright::urlOpenFailed);
  connect(transfer, &CRF_Network::Tabula_download_network_canceled, this, &Gridwright::urlOpenCanceled);
  transfer->SetSaveUrl(saveUrl);
  CRF_App* app = RF_GetApp();
  return app && transfer->StartDownload(app->GetDownloadNetworkAccessManager(), url);
}

void Gridwright::urlOpenSuccess(const QString& localFile, const QString& url, bool fromUrl, const QString& fileName,
                                const QString& saveUrl) {
  RF_WriteLog(2, "urlOpenSuccess(%s, %s, %s, %s)", LogUrl(url).constData(), TrueFalse(fromUrl),
              fileName.toUtf8().constData(), LogUrl(saveUrl).constData());
  OpenUrlDocument(localFile, url, fromUrl, fileName, saveUrl, RF_GetFileMd5(localFile), QString());
}

void Gridwright::OnURLOpened(const QString& localFile, const QString& url, int fromUrl, const QString& name,
                             const QString& saveUrl, int, int) {
  OpenUrlDocument(localFile, url, fromUrl != 0, name, saveUrl, RF_GetFileMd5(localFile), QString());
}

int Gridwright::OpenUrlDocument(const QString& localFile, const QString& url, bool fromUrl, const QString& name,
                                const QString& saveUrl, const QString& md5, const QString&, bool scroll) {
  if (url.isEmpty()) return 0;
  RF_WriteLog(2, "Open URL: End");
  SetPreviewMode(false);  // as in OpenFile
  for (QMdiSubWindow* window : mdiArea->subWindowList()) {
    auto* frame = qobject_cast<VellumPdfDesigner*>(window->widget());
    CRF_Document* open = frame ? frame->GetDocument() : nullptr;
    if (open && Qs(open->fileURL) == url && Qs(open->uploadURL) == saveUrl) {
      mdiArea->setActiveSubWindow(window);
      return 1;
    }
  }
  CRF_Document* document = OpenDocument(RF_QStringToWideString(localFile), 1);
  if (!document) {
    GW_Warning(this, tr("Prompt"), tr("Open url failed!"));
    return 0;
  }
  QString title = RF_GetJsonTitle(documentParams, name);
  if (titleMap.contains(title)) title = titleMap.value(title);
  document->fileURL = RF_QStringToWideString(url);
  document->uploadURL = RF_QStringToWideString(saveUrl);
  ShowDocument(document, title);
  if (VellumPdfDesigner* frame = VellumPdfDesigner::FromDocument(document)) {
    frame->fromUrl = fromUrl;
    frame->md5 = md5;
  }
  if (!scroll) RaiseHostEvent(QStringLiteral("documentReady"));
  scriptSuppressed = 1;
  if (currentFrame) {
    Action("actionTools")->setChecked(true);
    currentFrame->SetPanelMode(0);
  }
  return 1;
}

void Gridwright::ReportTransferFailure(const QString& boxTitle, const QString& hostedText, const QString& message) {
  const CRF_App* app = RF_GetApp();
  if (app && app->hosted)
    RaiseHostEvent(QStringLiteral("warningMessageBox"), {hostedText});
  else
    GW_Information(this, boxTitle, message);
}

void Gridwright::urlOpenFailed(const QString& url, int code, const QString& message) {
  RF_WriteLog(2, "urlOpenFailed(%s, %d, %s)", LogUrl(url).constData(), code, message.toUtf8().constData());
  ReportTransferFailure(tr("Download failed"), tr("Download failed: %1").arg(message), message);
}

void Gridwright::urlOpenCanceled(const QString& url) {
  RF_WriteLog(2, "urlOpenCanceled(%s)", LogUrl(url).constData());
}

int Gridwright::SaveUnderNewName(CRF_Document* document, VellumPdfDesigner* frame) {
  if (!document) return 0;
  if (document->modified && !document->Save()) return 0;
  const QString chosen =
      GW_SaveFileName(this, tr("Save"), RF_FileBoxStart(document, frame ? frame->title : QString()), tr("PDF File(*.pdf)"));
  if (chosen.isEmpty()) return 0;
  const QString path = QDir::toNativeSeparators(chosen);
  if (!document->MoveToFile(path)) return 0;
  const QString title = QFileInfo(path).fileName();
  if (frame) frame->title = title;
  if (GridwrightMdiSubWindow* window = SubWindowOfDocument(document)) {
    window->setWindowTitle(title);
    if (frame == currentFrame) setWindowTitle(title);
  }
  return 1;
}

int Gridwright::SaveDocument(CRF_Document* document) {
  // Saving a new file: the dialog and the move of the working file, as
  // Save does for it (the reader base's default always failed).
  if (!document) return 0;
  if (CRF_InterForm* form = document->GetInterForm(1)) form->RemoveExtraRadioOnStates();
  return SaveUnderNewName(document, VellumPdfDesigner::FromDocument(document));
}

int Gridwright::SaveCurrentDocument() {
  CRF_Document* document = CurrentDocument();
  if (!document) return 0;
  document->SetFocusAnnot(nullptr);
  StoreFormConfig(document);
  if (CRF_InterForm* form = document->GetInterForm(1)) form->RemoveExtraRadioOnStates();
  const QString location = Qs(document->fileURL);
  if (document->temporaryCopy && location.isEmpty() && !document->sourceDocument)
    return SaveUnderNewName(document, currentFrame);
  if (document->modified) {
    if (!document->Save()) return 0;
    document->SetNeedSave(0);
  } else if (!document->needSave) {
    return 1;
  } else if (document->sourceDocument && document->attachment) {
    document->WriteBackToSource();
    document->SetNeedSave(0);
  }
  if (location.isEmpty()) return 1;
  if (IsServerUrl(location)) {
    if (SaveURL(Qs(document->uploadURL), QString(), 0)) return 1;
    if (!document->needSave) document->SetNeedSave(1);
    return 0;
  }
  if (document->CopyAndAdoptFile(document->fileURL)) return 1;
  if (!document->needSave) document->SetNeedSave(1);
  GW_Warning(this, tr("Prompt"),
             tr("The document could not be saved. \nThe file may be read-only, or opened by another user."));
  return 0;
}

int Gridwright::SaveURL(const QString& url, const QString&, int) {
  CRF_Document* document = CurrentDocument();
  CRF_App* app = RF_GetApp();
  if (url.isEmpty() || !document || !app) return 0;
  RF_WriteLog(2, "Save URL: Start...");
  auto* transfer = new CRF_Network(CreateProgressBar(), this);
  transfer->ShowProgress(1);
  transfer->SetCookie(cookie);
  transfer->SetOpenUrl(Qs(document->fileURL));
  transfer->SetFileName(currentFrame->title);
  connect(transfer, &CRF_Network::Tabula_upload_success, this, &Gridwright::urlSaveSuccess);
  connect(transfer, &CRF_Network::Tabula_upload_network_failed, this, &Gridwright::urlSaveFailed);
  connect(transfer, &CRF_Network::Tabula_upload_network_canceled, this, &Gridwright::urlSaveCanceled);
  return transfer->StartFileUpload(app->GetUploadNetworkAccessManager(), url, Qs(document->path)) ? 1 : 0;
}

void Gridwright::urlSaveSuccess(const QString& url, const QString&, bool flag) {
  RF_WriteLog(2, "urlSaveSuccess(%s, %s)", LogUrl(url).constData(), TrueFalse(flag));
}

namespace {

// The document an upload was for: its location is the upload's echo.
CRF_Document* DocumentOfLocation(CRF_Reader* reader, const QString& location) {
  if (location.isEmpty()) return nullptr;
  for (CRF_Document* document : reader->documents)
    if (document && Qs(document->fileURL) == location) return document;
  return nullptr;
}

}  // namespace

void Gridwright::urlSaveFailed(const QString& url, const QString& echo, bool flag, int code, const QString& message) {
  RF_WriteLog(2, "urlSaveFailed(%s, %s, %d, %s)", LogUrl(url).constData(), TrueFalse(flag), code,
              message.toUtf8().constData());
  // The server does not have the changes: the document still needs saving
  // (and shows it), so closing asks again instead of losing them.
  if (CRF_Document* document = DocumentOfLocation(this, echo)) document->SetNeedSave(1);
  const QString text = message.isEmpty() ? tr("Upload failed, please retry later.") : message;
  ReportTransferFailure(tr("Upload failed"), text, text);
}

void Gridwright::urlSaveCanceled(const QString& url, const QString& echo, bool flag) {
  RF_WriteLog(2, "urlSaveCanceled(%s, %s)", LogUrl(url).constData(), TrueFalse(flag));
  if (CRF_Document* document = DocumentOfLocation(this, echo)) document->SetNeedSave(1);
}

int Gridwright::SaveAs(const QString& path) {
  CRF_Document* document = CurrentDocument();
  if (!document || path.isEmpty()) return 0;
  document->SetFocusAnnot(nullptr);
  StoreFormConfig(document);
  // The copy is written beside the target and only then put over it, so a
  // failed write leaves an earlier file of that name as it was.
  const QFileInfo target(path);
  QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.gridwright-XXXXXX.pdf"));
  temp.setAutoRemove(true);
  if (!temp.open()) return 0;
  const QString tempPath = temp.fileName();
  temp.close();
  if (!document->SaveCopyAs(RF_QStringToWideString(tempPath))) return 0;
  if (!RF_ReplaceFile(tempPath, target.absoluteFilePath())) return 0;
  document->NoteOwnFileWritten(target.absoluteFilePath());
  return 1;
}

QString Gridwright::GetFieldJson(const QString& fieldName) {
  CRF_Document* document = CurrentDocument();
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form ? form->GetFieldInfoJson(RF_QStringToWideString(fieldName)) : QString();
}
