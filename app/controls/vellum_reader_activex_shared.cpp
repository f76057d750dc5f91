// The reader control's shared script data, form-wide actions, file cache,
// global parameters, Info metadata, auto-saved copies and window slots.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QWidget>
#include <QWindow>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_autosave.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

using namespace vrax;

namespace {

// The auto-saved copy as a plain PDF at `to` (an existing file, kept with
// its mode): encrypted copies decrypted, others copied byte for byte.
bool TakeCopy(const QString& from, const QString& to) {
  const bool encrypted = QFileInfo(from).completeSuffix().endsWith(QLatin1String("enc"));
  const QByteArray source = RF_ReadFile(from);
  const QByteArray plain = encrypted ? RF_DecryptEncFile(source) : source;
  if (plain.isEmpty()) return false;
  QFile out(to);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = out.write(plain) == plain.size() && out.flush();
  out.close();
  return written;
}

// The MD5 the taken copy must have: of the plain content.
QString ExpectedMd5(const QString& from) {
  const bool encrypted = QFileInfo(from).completeSuffix().endsWith(QLatin1String("enc"));
  if (!encrypted) return RF_GetFileMd5(from);
  const QByteArray plain = RF_DecryptEncFile(RF_ReadFile(from));
  return plain.isEmpty() ? QString() : QString::fromLatin1(QCryptographicHash::hash(plain, QCryptographicHash::Md5).toHex());
}

VellumAutoSaveCopy g_autoSaveCopy = nullptr;

// A cache name is one plain file name of the cache folder.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString CacheFolder() { return RF_GetAppDataDir() + QStringLiteral("/cache"); }

// The Info key as an 8-bit name: the local code page is UTF-8 here.
vl_bytestring_view InfoKey(const QByteArray& bytes) { return vl_bytestring_view(bytes.constData(), bytes.size()); }

// The widget a close request goes to: Qt's active modal widget, else the
// newest of the reader dialogs the application counts as modal.
QWidget* ActiveModal() {
  if (QWidget* widget = QApplication::activeModalWidget()) return widget;
  const CRF_App* app = RF_GetApp();
  return app && !app->modalWidgets.isEmpty() ? app->modalWidgets.last() : nullptr;
}

}  // namespace

VellumAutoSaveCopy VellumSetAutoSaveCopy(VellumAutoSaveCopy copy) {
  const VellumAutoSaveCopy previous = g_autoSaveCopy;
  g_autoSaveCopy = copy;
  return previous;
}

// ---- shared script data ------------------------------------------------------------------------

void VellumReaderActiveX::ClearGlobalVars() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearGlobalVars()");
  ClearGlobalData();
  ClearSubjectData();
  ClearSASData();
}

QString VellumReaderActiveX::GetGlobalData() {
  if (!window) return QString();
  QMutexLocker locker(&window->scriptDataLock);
  return window->globalData;
}

void VellumReaderActiveX::SetGlobalData(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetGlobalData()");
  // Only the JSON library's own text of a parsed value reaches the script.
  window->CRF_Reader::SetGlobalData(json);
}

void VellumReaderActiveX::ClearGlobalData() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearGlobalData()");
  QMutexLocker locker(&window->scriptDataLock);
  window->globalData.clear();
  window->globalValues.clear();
  window->RunHostCall("__setGlobalData", QStringLiteral("{}"));
}

QString VellumReaderActiveX::GetSubjectData() {
  if (!window) return QString();
  QMutexLocker locker(&window->scriptDataLock);
  return window->subjectList;
}

void VellumReaderActiveX::SetSubjectData(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetSubjectData()");
  window->CRF_Reader::SetSubjectList(json);
}

void VellumReaderActiveX::ClearSubjectData() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearSubjectData()");
  QMutexLocker locker(&window->scriptDataLock);
  window->subjectList.clear();
  window->RunHostCall("__setSubjectList", QStringLiteral("[]"));
}

QString VellumReaderActiveX::GetSASData() {
  if (!window) return QString();
  QMutexLocker locker(&window->scriptDataLock);
  return window->sasData;
}

void VellumReaderActiveX::SetSASData(const QString& json) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetSASData()");
  window->CRF_Reader::SetSASData(json);
}

void VellumReaderActiveX::ClearSASData() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearSASData()");
  QMutexLocker locker(&window->scriptDataLock);
  window->sasData.clear();
  window->RunHostCall("__setSASData", QStringLiteral("{}"));
}

// ---- form-wide actions -------------------------------------------------------------------------

void VellumReaderActiveX::ClearForm() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearForm()");
  CRF_Document* document = CurrentDocument(window);
  // The form checks the fill permission, the file status and the PDF permissions.
  if (CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr) form->ClearForm();
}

void VellumReaderActiveX::ExecCalculate() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ExecCalculate()");
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  if (!form) return;
  form->ClearFieldQueries();
  form->OnLogicalControl(nullptr);
  form->OnCalculate(nullptr);
  form->OnLogicalVerify(nullptr);
}

void VellumReaderActiveX::ExecLogicalVerify() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ExecLogicalVerify()");
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  if (!form) return;
  form->ClearFieldQueries();
  form->OnLogicalControl(nullptr);
  form->OnLogicalVerify(nullptr);
}

void VellumReaderActiveX::ClearAllPasswordsCache() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearAllPasswordsCache()");
  if (CRF_SealStore* store = window->GetCertificateStore()) store->ClearPasswords();
}

// ---- file cache and global parameters ------------------------------------------------------------

QString VellumReaderActiveX::GetFileCache(const QString& name) {
  if (!IsPlainFileName(name)) return QString();
  QFile file(CacheFolder() + QLatin1Char('/') + name);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void VellumReaderActiveX::SetFileCache(const QString& name, const QString& text) {
  RF_WriteLog(RF_LOG_READER, "SetFileCache(%s)", name.toUtf8().constData());
  if (!IsPlainFileName(name)) return;
  const QString folder = CacheFolder();
  // Failures are silent: the cache is a convenience of the page.
  if (!RF_MakePrivatePath(folder)) return;
  const QString path = folder + QLatin1Char('/') + name;
  if (text.isEmpty()) {
    QFile::remove(path);
    return;
  }
  (void)RF_WriteFileAtomically(path, text.toUtf8(), 0600);
}

QVariant VellumReaderActiveX::GetGlobalParameter(const QString& name) {
  const CRF_App* app = RF_GetApp();
  if (!app || name.isEmpty()) return QVariant();
  return app->globalParameters.value(name);
}

void VellumReaderActiveX::SetGlobalParameter(const QString& name, const QVariant& value) {
  RF_WriteLog(RF_LOG_READER, "SetGlobalParameter(%s, %s)", name.toUtf8().constData(),
              value.toString().toUtf8().constData());
  CRF_App* app = RF_GetApp();
  if (!app || name.isEmpty()) return;
  app->globalParameters.insert(name, value);
}

// ---- Info metadata -----------------------------------------------------------------------------

QString VellumReaderActiveX::GetMetaData(const QString& key) {
  CRF_Document* document = CurrentDocument(window);
  pdf_document* pdf = document && !key.isEmpty() ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* info = pdf ? pdf->get_info() : nullptr;
  if (!info) return QString();
  const QByteArray name = key.toUtf8();
  return Q(pdf_object_dictionary::get_unicode_text(info, InfoKey(name)));
}

void VellumReaderActiveX::SetMetaData(const QString& key, const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetMetaData(%s, %s)", key.toUtf8().constData(), value.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  pdf_document* pdf = document && !key.isEmpty() ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* info = pdf ? pdf->get_info() : nullptr;
  if (!info) return;
  const vl_widestring text = W(value);
  pdf_object_string* entry = pdf_object_string::create_from_unicode(text.view());
  const QByteArray name = key.toUtf8();
  if (!entry || !pdf_object_dictionary::set_at(info, InfoKey(name), entry)) return;
  pdf_object::set_modified(info);
  // The next save and upload must carry the change, also of an otherwise
  // unmodified document.
  document->SetNeedSave(1);
}

// ---- auto-saved copies -----------------------------------------------------------------------------

QString VellumReaderActiveX::GetAutoSaveList() {
  CRF_Document* document = CurrentDocument(window);
  return document ? document->GetAutoSaveList() : QString();
}

void VellumReaderActiveX::ClearAutoSaveList() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ClearAutoSaveList()");
  CRF_Document* document = CurrentDocument(window);
  if (!document) return;
  QString projectId, title, userId, fileId;
  if (!RF_ReadJsonFileInfo(document->GetFileParams(), projectId, title, userId, fileId) || fileId.isEmpty()) return;
  // Copied to the backup folder first when the backup setting asks.
  RF_ClearAutoSaveFiles(fileId);
}

void VellumReaderActiveX::RestoreByAutoSave(const QString& copyName) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "RestoreByAutoSave(%s)", copyName.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  if (copyName.isEmpty() || !document) return;
  QString recordPath;
  const QString copyPath = document->GetAutoSaveCopyPath(copyName, recordPath);
  if (copyPath.isEmpty() || !QFileInfo(copyPath).isFile()) return;

  // Copy and check first: a copy that fails leaves the current document
  // open and unchanged. The temporary file is the user's own (0600, in the
  // private temporary folder) and goes when the reader closes the document.
  const QString temporary = RF_Md5OfDataViaTempFile(QString());
  if (temporary.isEmpty()) return;
  const bool copied = (g_autoSaveCopy ? g_autoSaveCopy : &TakeCopy)(copyPath, temporary);
  const QString md5 = copied ? RF_GetFileMd5(temporary) : QString();
  if (md5.isEmpty() || md5 != ExpectedMd5(copyPath)) {
    RF_WriteLog(RF_LOG_READER, "RestoreByAutoSave: the copy of %s failed", copyPath.toUtf8().constData());
    QFile::remove(temporary);
    return;
  }
  QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  const vl_widestring url = document->serverKey;
  const vl_widestring saveUrl = document->uploadURL;
  const int fromServer = document->uploadOption;
  const QString title = QFileInfo(Q(document->path)).fileName();
  document->modified = 0;
  document->needSave = 0;
  document->annotsModified = 0;
  window->RaiseHostEvent(QStringLiteral("isModifiedChanged"), QStringList());
  document->SetCurrentToolHandler(nullptr);
  CRF_Document* top = document;
  while (top->sourceDocument) top = top->sourceDocument;
  window->CloseDocumentWindow(top);
  window->openURLStream(reinterpret_cast<const char16_t*>(temporary.utf16()), url.c_str(), fromServer, saveUrl.c_str(),
                        reinterpret_cast<const char16_t*>(title.utf16()), md5, recordPath, nullptr);
}

// ---- window ------------------------------------------------------------------------------------------

void VellumReaderActiveX::ActivateWindow() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ActivateWindow()");
  if (window->hostWindow) {
    if (QWidget* host = QWidget::find(static_cast<WId>(window->hostWindow)))
      host->window()->activateWindow();
    else if (QWindow* foreign = QWindow::fromWinId(static_cast<WId>(window->hostWindow)))
      foreign->requestActivate();
  }
  if (VellumPDFViewer* frame = CurrentFrame(window)) frame->setFocus(Qt::OtherFocusReason);
}

void VellumReaderActiveX::CheckViewer() {
  if (!window) return;
  const QString text = QStringLiteral("VellumReaderActiveX::CheckViewer() =") +
                       QLatin1String(CurrentFrame(window) ? "true" : "false");
  window->RaiseHostEvent(QStringLiteral("javascriptLog"), QStringList{text});
  RF_MessageBoxInformation(window, tr("Tips"), text);
}

bool VellumReaderActiveX::HasActiveModal() {
  RF_WriteLog(RF_LOG_READER, "HasActiveModal()");
  return ActiveModal() != nullptr;
}

void VellumReaderActiveX::CloseActiveModal() {
  RF_WriteLog(RF_LOG_READER, "CloseActiveModal()");
  // Stops when a dialog refuses to close: the same widget is still the
  // active modal one after the request.
  while (QWidget* modal = ActiveModal()) {
    modal->close();
    if (ActiveModal() == modal) break;
  }
}

QObject* VellumReaderActiveX::GetVellumReader() { return window; }

bool VellumReaderActiveX::GetReaderSnapshoting() { return readerSnapshoting; }

void VellumReaderActiveX::SetReaderSnapshoting(bool snapshoting) { readerSnapshoting = snapshoting; }
