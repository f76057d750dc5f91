// The reader window's server documents: the download of a document, the
// restore of an auto-saved version made from the same download, the window
// of the local copy, and the upload back with the digests of the version it
// was opened from and of the version sent.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QMessageBox>
#include <QProgressBar>
#include <QUrl>
#include <QUrlQuery>

#include "app/viewer/vellum_document_md5.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/view/rf_pdf_frame.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

VL_LPCWSTR W(const QString& text) { return reinterpret_cast<VL_LPCWSTR>(text.utf16()); }
QString FromUtf16(VL_LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }
QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()), text.get_length());
}
QByteArray ForLog(const QString& text) {
  const CRF_App* app = RF_GetApp();
  return (app && app->encryptLog ? RF_ScrambleForLog(text) : text).toUtf8();
}

// The "file_id" of the parameters stored for the URL at download; empty
// when none, or one that cannot name a folder of copies.
QString StoredFileId(const QString& url) {
  const CRF_App* app = RF_GetApp();
  if (!app || url.isEmpty()) return QString();
  const QJsonObject params =
      QJsonDocument::fromJson(app->autoSaveFileMap.value(url).toString().toUtf8()).object();
  const QString fileId = params.value(QStringLiteral("file_id")).toVariant().toString();
  return RF_IsSafeAutoSaveFileId(fileId) ? fileId : QString();
}

}  // namespace

// ---- opening ---------------------------------------------------------------------------------

VellumMdiSubWindow* VellumReader::FindSubWindowByUrl(const QString& openUrl, const QString& saveUrl) const {
  for (CRF_Document* document : documents) {
    if (!document || !document->uploadOption) continue;
    if (ToQString(document->serverKey) != openUrl || ToQString(document->uploadURL) != saveUrl) continue;
    if (VellumMdiSubWindow* window = FindSubWindowByDocument(document)) return window;
  }
  return nullptr;
}

int VellumReader::OpenURL(const QString& url) { return OpenURL(url, QString()) ? 1 : 0; }

bool VellumReader::OpenURL(const QString& url, const QString& saveUrl) {
  if (url.isEmpty()) return false;
  CRF_App* app = RF_GetApp();
  if (app && !fileParams.isEmpty()) app->autoSaveFileMap.insert(url, fileParams);
  if (m_uploadThread.isRunning()) {
    m_uploadThread.requestInterruption();
    m_uploadThread.quit();
    m_uploadThread.wait();
  }
  RF_WriteLog(RF_LOG_READER, "Open URL: Start...");
  auto* network = new CRF_Network(CreateProgressBar(), this);
  network->ShowProgress(0);
  network->SetCookie(cookie);
  connect(network, &CRF_Network::Tabula_download_success, this,
          [this](const QString& path, const QString& downloaded, bool fromServer, const QString& name,
                 const QString& save) {
            urlOpenSuccess(W(path), W(downloaded), fromServer ? 1 : 0, W(name), W(save));
          });
  connect(network, &CRF_Network::Tabula_download_network_failed, this,
          [this](const QString& failed, int code, const QString& message) {
            urlOpenFailed(W(failed), code, message);
          });
  connect(network, &CRF_Network::Tabula_download_network_canceled, this,
          [this](const QString& cancelled) { urlOpenCanceled(W(cancelled)); });
  network->SetSaveUrl(saveUrl);
  QNetworkAccessManager* manager = app ? app->GetDownloadNetworkAccessManager() : nullptr;
  if (!manager || !network->StartDownload(manager, url)) {
    // Nothing follows a download that did not start: say so here.
    RF_WriteLog(RF_LOG_READER, "Open URL: the download of %s could not start", ForLog(url).constData());
    if (!manager) network->deleteLater();
    urlOpenFailed(W(url), -1, tr("The download could not start."));
    return false;
  }
  return true;
}

void VellumReader::urlOpenSuccess(VL_LPCWSTR pathText, VL_LPCWSTR urlText, VL_BOOL fromServer, VL_LPCWSTR nameText,
                                  VL_LPCWSTR saveText) {
  const QString path = FromUtf16(pathText);
  const QString url = FromUtf16(urlText);
  const QString name = FromUtf16(nameText);
  const QString saveUrl = FromUtf16(saveText);
  RF_WriteLog(RF_LOG_READER, "urlOpenSuccess(%s, %s, %s, %s)", ForLog(url).constData(),
              fromServer ? "true" : "false", ForLog(name).constData(), ForLog(saveUrl).constData());
  CreateProgressBar()->hide();
  const QString md5 = RF_GetFileMd5(path);
  const QString fileId = StoredFileId(url);
  QString records;
  const QString copy = FindAutoSavedCopy(url, md5, records);
  if (!copy.isEmpty()) {
    RF_WriteLog(RF_LOG_READER, "Restoring auto-saved version: %s, %s", copy.toUtf8().constData(),
                records.toUtf8().constData());
    QFile::remove(path);
    if (QFileInfo(copy).completeSuffix() == QLatin1String("pdf.enc")) {
      const QByteArray plain = RF_DecryptEncFile(RF_ReadFile(copy));
      QFile out(path);
      if (!plain.isEmpty() && out.open(QIODevice::WriteOnly)) {
        out.write(plain);
        out.close();
      }
    } else {
      QFile::copy(copy, path);
    }
    // An unsigned document's copy keeps its records only in the records
    // file: without it a restore would lose the audit trail of the edits.
    openURLStream(W(path), W(url), fromServer, W(saveUrl), W(name), QString(),
                  QFileInfo(records).isFile() ? records : QString(), nullptr);
    return;
  }
  if (!fileId.isEmpty()) RF_RenameAutoSaveFileId(fileId);
  StartAutoSaveUpload();
  openURLStream(W(path), W(url), fromServer, W(saveUrl), W(name), md5, QString(), nullptr);
}

void VellumReader::openURLStream(VL_LPCWSTR pathText, VL_LPCWSTR urlText, VL_BOOL fromServer, VL_LPCWSTR saveText,
                                 VL_LPCWSTR titleText, QString md5, QString records, RF_LayoutScroll* scroll) {
  const QString path = FromUtf16(pathText);
  const QString url = FromUtf16(urlText);
  const QString saveUrl = FromUtf16(saveText);
  if (path.isEmpty() || url.isEmpty()) return;
  if (VellumMdiSubWindow* window = FindSubWindowByUrl(url, saveUrl)) {
    // The fresh download is not needed: the window shows the document.
    QFile::remove(path);
    m_mdiArea->setActiveSubWindow(window);
    return;
  }
  CRF_Document* document = OpenDocument(RF_QStringToWideString(path), 1);
  if (!document) {
    RF_MessageBoxWarning(this, tr("Prompt"), tr("Open url failed!"));
    return;
  }
  document->serverKey = RF_QStringToWideString(url);
  // Its file location is the server's: closing it unchanged asks nothing.
  document->fileURL = document->serverKey;
  document->uploadOption = fromServer ? 1 : 0;
  document->uploadURL = RF_QStringToWideString(saveUrl);
  document->serverDigest = md5;
  const QString title = RF_GetJsonTitle(fileParams, FromUtf16(titleText));
  QMutexLocker locker(&m_windowLock);
  AddDocumentWindow(document, title, scroll);
  // The unfinished records of a restored auto-saved copy: those the copy
  // carries itself (a signed document's), else its records file.
  if (!TakeUnfinishedRecords(document) && !records.isEmpty()) {
    const QByteArray xml = RF_ReadFile(records);
    if (!xml.isEmpty() && document->modifyRecords.LoadXml(xml.constData(), static_cast<size_t>(xml.size())))
      document->MarkModified();
  }
  ApplyDataSpecAllowEmpty(document);
  ActivateDefaultTool(document);
  if (!scroll) {
    ApplyGlobalData();
    StartOpeningWork(document);
    return;
  }
  // Reopened where the user was: as it was shown, without a second
  // "documentReady".
  if (fullScreen && document->frame) document->frame->SetFullScreen(true);
  ApplyGlobalData();
  RunOpeningScripts(document);
}

void VellumReader::urlOpenFailed(VL_LPCWSTR urlText, int code, QString message) {
  RF_WriteLog(RF_LOG_READER, "urlOpenFailed(%s, %d, %s)", ForLog(FromUtf16(urlText)).constData(), code,
              message.toUtf8().constData());
  CreateProgressBar()->hide();
  const CRF_App* app = RF_GetApp();
  if (app && app->browserClient) RaiseHostEvent(QStringLiteral("warningMessageBox"), {tr("Download failed: %1").arg(message)});
  else RF_MessageBoxInformation(this, tr("Download failed"), message);
}

// ---- uploading -------------------------------------------------------------------------------

void VellumReader::RestoreUploadPermissions() {
  editFormPermission = m_savedPermissions[0];
  editSignPermission = m_savedPermissions[1];
  editAnnotPermission = m_savedPermissions[2];
  markPermission = m_savedPermissions[3];
}

CRF_Document* VellumReader::UploadedDocument(const QString& openUrl) const {
  if (CRF_Document* document = m_uploadDocument.Get()) return document;
  // The document went during the upload: another with the URL stands in.
  for (CRF_Document* document : documents)
    if (document && document->uploadOption && ToQString(document->serverKey) == openUrl) return document;
  return nullptr;
}

int VellumReader::SaveURL(const QString& url, const QString&, int signatureUpload) {
  return SaveURL(W(url), signatureUpload != 0) ? 1 : 0;
}

bool VellumReader::SaveCurrentToURL(const QString& url, bool signatureUpload) {
  CRF_Document* document = CurrentFrameDocument();
  if (url.isEmpty() || !document) return false;
  // The upload sends the document's file: what the user typed is only in
  // the open form until it is saved. The ink stroke and the field being
  // edited are committed first.
  PrepareDocumentSave(document);
  if (document->modified) {
    if (!document->Save()) return false;
  } else if (!document->needSave) {
    // Nothing saved since the last upload: nothing to send.
    return false;
  }
  return SaveURL(W(url), signatureUpload);
}

bool VellumReader::SaveURL(VL_LPCWSTR urlText, bool signatureUpload) {
  const QString url = FromUtf16(urlText);
  CRF_Document* document = CurrentFrameDocument();
  if (url.isEmpty() || !m_currentViewer || !document) return false;
  if (m_uploading) {
    // The permissions are cleared now: saving them again would keep the
    // reader read-only for good.
    RF_WriteLog(RF_LOG_READER, "Save URL: refused, an upload is running");
    return false;
  }
  pdf_parser* parser = document->GetParser();
  vli_stream_reader* file = parser ? parser->get_file_reader() : nullptr;
  if (!file) return false;
  m_uploading = true;
  m_uploadDocument.Reset(document);
  m_savedPermissions[0] = editFormPermission;
  m_savedPermissions[1] = editSignPermission;
  m_savedPermissions[2] = editAnnotPermission;
  m_savedPermissions[3] = markPermission;
  editFormPermission = editSignPermission = editAnnotPermission = markPermission = 0;
  RF_WriteLog(RF_LOG_READER, "Save URL: Start...");
  QString target = url + saveURLParams;
  // The digest of exactly the bytes sent, read through the same access.
  document->uploadDigest = VellumDocumentMd5(file);
  target += target.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
  target += QStringLiteral("new_md5=") + document->uploadDigest;
  if (!document->serverDigest.isEmpty()) target += QStringLiteral("&md5=") + document->serverDigest;
  const QString openUrl = ToQString(document->serverKey);
  auto* network = new CRF_Network(CreateProgressBar(), this);
  network->ShowProgress(1);
  network->SetCookie(cookie);
  network->SetFileName(QFileInfo(ToQString(document->path)).fileName());
  if (VellumMdiSubWindow* window = FindSubWindowByDocument(document)) {
    // The caption carries the modified mark; the server's file name does not.
    QString title = window->windowTitle();
    if (title.endsWith(QLatin1Char('*'))) title.chop(1);
    network->SetFileName(title);
  }
  network->SetSignatureUpload(signatureUpload);
  network->SetOpenUrl(openUrl);
  connect(network, &CRF_Network::Tabula_upload_success, this,
          [this](const QString& sent, const QString& opened, bool flag) { urlSaveSuccess(W(sent), W(opened), flag); });
  connect(network, &CRF_Network::Tabula_upload_network_failed, this,
          [this](const QString& sent, const QString& opened, bool flag, int code, const QString& message) {
            urlSaveFailed(W(sent), W(opened), flag, code, message);
          });
  connect(network, &CRF_Network::Tabula_upload_network_canceled, this,
          [this](const QString& sent, const QString& opened, bool flag) {
            urlSaveCanceled(W(sent), W(opened), flag);
          });
  CRF_App* app = RF_GetApp();
  QNetworkAccessManager* manager = app ? app->GetUploadNetworkAccessManager() : nullptr;
  // The nested loop of the upload may see a close of the document: it waits.
  HoldDocumentClose();
  const bool accepted = manager && network->StartUpload(manager, target, file);
  if (!manager) network->deleteLater();
  // Every outcome gives the permissions back, also one without a result.
  RestoreUploadPermissions();
  m_uploading = false;
  m_uploadDocument.Reset();
  ReleaseDocumentClose();
  return accepted;
}

void VellumReader::urlSaveSuccess(VL_LPCWSTR urlText, VL_LPCWSTR openText, bool flag) {
  const QString openUrl = FromUtf16(openText);
  RF_WriteLog(RF_LOG_READER, "urlSaveSuccess(%s, %s)", ForLog(FromUtf16(urlText)).constData(), flag ? "true" : "false");
  CreateProgressBar()->hide();
  CRF_Document* document = UploadedDocument(openUrl);
  if (document) document->ClearAutoSave(RF_QStringToWideString(openUrl));
  RestoreUploadPermissions();
  if (!document) return;
  if (CRF_Annot* annot = document->rememberedAnnot) {
    if (document->rememberedFocus) document->SetFocusAnnot(annot);
    else document->SelectAnnot(annot);
    document->rememberedAnnot = nullptr;
  }
  document->SetNeedSave(0);
  document->serverDigest = document->uploadDigest;
  const vl_bytestring json = document->GetModifyRecordsJson();
  RaiseHostEvent(QStringLiteral("urlSaveSuccess"),
                 {flag ? QStringLiteral("1") : QStringLiteral("0"),
                  QString::fromUtf8(json.c_str(), json.get_length())});
  if (!document->pendingGotoField.is_empty()) {
    const vl_widestring field = document->pendingGotoField;
    document->pendingGotoField = vl_widestring();
    document->GotoField(field);
  }
  if (uploadASRAfterSaveSuccess) StartAutoSaveUpload();
}

void VellumReader::urlSaveFailed(VL_LPCWSTR urlText, VL_LPCWSTR openText, bool flag, int code, QString message) {
  const QString openUrl = FromUtf16(openText);
  RF_WriteLog(RF_LOG_READER, "urlSaveFailed(%s, %s, %d, %s)", ForLog(FromUtf16(urlText)).constData(),
              flag ? "true" : "false", code, message.toUtf8().constData());
  CreateProgressBar()->hide();
  RestoreUploadPermissions();
  CRF_Document* document = UploadedDocument(openUrl);
  if (document) {
    if (!document->needSave) document->SetNeedSave(1);
    document->pendingGotoField = vl_widestring();
  }
  RaiseHostEvent(QStringLiteral("urlSaveFailed"),
                 {flag ? QStringLiteral("1") : QStringLiteral("0"), QString::number(code), message});
  const CRF_App* app = RF_GetApp();
  if (!document || silentUpload || (app && app->closing) || code == 20003) return;
  // The server's text is shown as rich text: it must not bring markup.
  const QString shown = tr("File upload failed:") + QStringLiteral("<font color = #ff0000>") + message.toHtmlEscaped() +
                        QStringLiteral("</font>");
  if (code == 2019 && !flag) {
    if (RF_MessageBoxQuestion(this, tr("System Tips"), shown + tr("Do you replace the file with a server-side version?")) !=
        QMessageBox::Yes)
      return;
    // Set aside, not cleared: a failed download of the server's version
    // must not lose the local edits.
    const QString fileId = StoredFileId(openUrl);
    if (!fileId.isEmpty()) RF_RenameAutoSaveFileId(fileId);
    CRF_Document* top = document;
    while (top->sourceDocument) top = top->sourceDocument;
    const QString topOpen = ToQString(top->serverKey);
    const QString topSave = ToQString(top->uploadURL);
    top->SetChanged(0, 0);
    top->modified = 0;
    top->SetNeedSave(0);
    CloseDocumentWindow(top);
    OpenURL(topOpen, topSave);
    return;
  }
  RF_MessageBoxInformation(this, tr("System Tips"), shown);
}

void VellumReader::urlSaveCanceled(VL_LPCWSTR urlText, VL_LPCWSTR openText, bool flag) {
  const QString openUrl = FromUtf16(openText);
  RF_WriteLog(RF_LOG_READER, "urlSaveCanceled(%s, %s)", ForLog(FromUtf16(urlText)).constData(), flag ? "true" : "false");
  CreateProgressBar()->hide();
  CRF_Document* document = UploadedDocument(openUrl);
  if (!document) return;
  RestoreUploadPermissions();
  if (!document->needSave) document->SetNeedSave(1);
  RaiseHostEvent(QStringLiteral("urlSaveFailed"), {flag ? QStringLiteral("1") : QStringLiteral("0"),
                                                   QStringLiteral("-1"), QString()});
}

// ---- auto-saved copies and transfers -----------------------------------------------------------

void VellumReader::StartAutoSaveUpload() {
  if (m_uploadThread.isRunning() || fileParams.isEmpty()) return;
  const QJsonDocument json = QJsonDocument::fromJson(fileParams.toUtf8());
  if (!json.isObject()) return;
  const QJsonObject params = json.object();
  auto text = [&params](const char* key) { return params.value(QLatin1String(key)).toVariant().toString(); };
  const QString projectId = text("project_id");
  const QString user = text("user_id");
  const QUrl fileUrl(text("file_url"));
  QString token = text("token");
  if (token.isEmpty()) token = QUrlQuery(fileUrl).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
  if (user.isEmpty() || token.isEmpty()) return;
  const QList<QVariantMap> rows = RF_SelectLatestAutoSaveRecords(fileUrl.host(), projectId);
  if (rows.isEmpty()) return;
  m_uploadThread.SetToken(token);
  m_uploadThread.SetUserId(user);
  m_uploadThread.SetProjectId(projectId);
  m_uploadThread.SetRecords(rows);
  m_uploadThread.ClearFailedNames();
  m_uploadThread.start(QThread::InheritPriority);
}

bool VellumReader::CancelTransfers() {
  bool cancelled = false;
  for (CRF_Network* network : findChildren<CRF_Network*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!network->IsRunning()) continue;
    network->Cancel();
    cancelled = true;
  }
  return cancelled;
}
