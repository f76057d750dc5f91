/*
 * Takes an office document through its life in the control: a download becomes a local working
 * copy, the host opens it, a save uploads it, and a close deletes it, moves it to the backup
 * folder or leaves it in place. Changes are found by hashing localFile against fileMd5, the
 * baseline set on opening and renewed after a successful upload; backedUpMd5 marks the version
 * already in the backup folder. Transfers answer through signals to the url slots, and what the
 * user chooses after a failed upload waits in pending until SaveURL's transfer call has returned.
 * FileType has to be set before opening, saving or closing, since an unsupported type is refused
 * there.
 */
#include "app/controls/zavirozov.h"

#include "app/controls/rf_hosted_control.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

namespace {

const char kControlName[] = "zavIrozov";

QByteArray Utf8(const QString& text) { return text.toUtf8(); }

// URLs and names in the log: scrambled while log scrambling is on.
QByteArray ForLog(const QString& text) {
  const CRF_App* app = RF_GetApp();
  return Utf8(app && app->encryptLog ? RF_ScrambleForLog(text) : text);
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

}  // namespace

ZavIrozovActiveX::ZavIrozovActiveX(QWidget* parent) : ZavIrozovActiveX(&RF_MakeOfficeHost, parent) {}

ZavIrozovActiveX::ZavIrozovActiveX(HostMaker makeHost, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The layout is already in place, so the maker can find it on the container. Without a host the
  // control still works as a widget: opening reports a failure, saving returns false and printing
  // does nothing.
  if (makeHost) host = makeHost(this);
  RF_WriteLog(RF_LOG_OFFICE, "%s", Utf8(RF_GetAppDataDir()).constData());
}

ZavIrozovActiveX::~ZavIrozovActiveX() {
  // The last chance to keep a changed copy: whatever the file type says now.
  if (!localFile.isEmpty()) CloseDocument(false);
  // CloseDocument has already quit the host if a document was open; this covers the case of none.
  // It must precede the reset, as it calls through host.
  QuitOfficeApplications();
  host.reset();
}

bool ZavIrozovActiveX::Supported() const { return RF_OfficeKindForType(FileType) != RF_OfficeKind::None; }

// Hashes the whole file on each call, so it sees what the office program has written to disk, not
// edits still in its window. Without a file or a baseline there is nothing to compare, and the
// answer is false.
bool ZavIrozovActiveX::isModified() const {
  if (localFile.isEmpty() || fileMd5.isEmpty()) return false;
  return RF_GetFileMd5(localFile) != fileMd5;
}

// ---- page properties

void ZavIrozovActiveX::put_FileURL(QString url) {
  RF_WriteLog(RF_LOG_OFFICE, "put_FileURL(%s)", ForLog(url).constData());
  fileURL = url;
  // Sent even when the value is the same as before, as in the other setters, so a handler that
  // sets the property again from its own change signal would never end.
  emit fileURLChanged(fileURL);
}

void ZavIrozovActiveX::put_SURL(QString url) {
  RF_WriteLog(RF_LOG_OFFICE, "put_SURL(%s)", ForLog(url).constData());
  sURL = url;
  emit sURLChanged(sURL);
}

void ZavIrozovActiveX::put_FileParams(QString params) {
  RF_WriteLog(RF_LOG_OFFICE, "put_FileParams(%s)", Utf8(params).constData());
  fileParams = params;
  emit fileParamsChanged(fileParams);
}

void ZavIrozovActiveX::put_UserName(QString name) {
  RF_WriteLog(RF_LOG_OFFICE, "put_UserName(%s)", Utf8(name).constData());
  UserName = name;
  emit userNameChanged(UserName);
}

void ZavIrozovActiveX::put_FileType(QString type) {
  RF_WriteLog(RF_LOG_OFFICE, "put_FileType(%s)", Utf8(type).constData());
  // Stored unchecked; Supported judges it at each later call. With an unsupported type set while a
  // document is open, WebClose refuses, and the document stays open until the destructor or the
  // next finished download closes it.
  FileType = type;
  emit fileTypeChanged(FileType);
}

void ZavIrozovActiveX::put_FileName(QString name) {
  RF_WriteLog(RF_LOG_OFFICE, "put_FileName(%s)", Utf8(name).constData());
  FileName = name;
  emit fileNameChanged(FileName);
}

void ZavIrozovActiveX::put_ReadOnly(bool value) {
  RF_WriteLog(RF_LOG_OFFICE, "put_ReadOnly(%s)", TrueFalse(value));
  // WebSave obeys the new value at once, but the host learns of it only with the next
  // OpenDocument.
  readOnly = value;
  emit readOnlyChanged(readOnly);
}

void ZavIrozovActiveX::onAxWidgetException(int, QString, QString, QString) {
  // The office programs' own faults show as failed calls; nothing to add.
}

// ---- showing and placing

void ZavIrozovActiveX::SetVisible(bool visible) {
  RF_WriteLog(RF_LOG_OFFICE, "SetVisible(%s)", TrueFalse(visible));
  if (!visible) {
    // The program ends before the file is hashed below, so anything it writes on the way out is
    // counted. Comparing with backedUpMd5 means that hiding twice with no edit between makes one
    // backup, not two.
    QuitOfficeApplications();
    // The copy stays open for the page, but a changed one is also kept in
    // the backup folder: the temporary folder does not outlive a crash.
    if (downloadedCopy && isModified() && RF_GetFileMd5(localFile) != backedUpMd5) KeepInBackup(localFile, false);
  }
  RF_ShowHostedControl(QLatin1String(kControlName), visible);
}

void ZavIrozovActiveX::SetGeometry(int x, int y, int width, int height) {
  RF_WriteLog(RF_LOG_OFFICE, "SetGeometry(%d, %d, %d, %d)", x, y, width, height);
  RF_PlaceHostedControl(QLatin1String(kControlName), x, y, width, height);
}

// ---- documents

bool ZavIrozovActiveX::OpenDocument(const QString& path) {
  const RF_OfficeKind kind = RF_OfficeKindForType(FileType);
  if (kind == RF_OfficeKind::None) return false;
  if (!host) {
    ReportOfficeFailure(tr("No office program is available to open the document."));
    return false;
  }
  if (!host->open(path, kind, readOnly)) {
    // Read before WebClose, which calls the host again and could change its last error.
    const QString reason = host->lastError();
    // Also clears localFile, and deletes an unchanged downloaded copy when a save address is set,
    // so after a false result the path may no longer exist.
    WebClose();
    ReportOfficeFailure(reason.isEmpty() ? tr("The office program could not open the document.") : reason);
    return false;
  }
  ClearNotice();
  // A process of its own may outlive this host: recorded, the next start
  // leaves the copy to it.
  if (downloadedCopy && path == localFile) {
    // The start time goes with the process number because the system reuses numbers: only both
    // together identify the process. If either is missing, the record urlOpenSuccess wrote without
    // a process stays as it is.
    const qint64 pid = host->officeProcessId();
    office = {pid, RF_ProcessStartTime(pid)};
    if (office.pid > 0 && office.startTime != 0) RecordCopy(fileMd5);
  }
  return true;
}

bool ZavIrozovActiveX::OfficeReady() {
  const RF_OfficeKind kind = RF_OfficeKindForType(FileType);
  if (kind == RF_OfficeKind::None) return true;
  const QString reason =
      host ? host->unavailableReason(kind) : tr("No office program is available to open the document.");
  if (reason.isEmpty()) return true;
  ReportOfficeFailure(reason);
  return false;
}

void ZavIrozovActiveX::ReportOfficeFailure(const QString& reason) {
  RF_WriteLog(RF_LOG_OFFICE, "Office document not shown: %s", Utf8(reason).constData());
  // The label is reused while it exists, so repeated failures replace the text and do not stack up
  // labels.
  if (!notice) {
    notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("officeNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    // The reason may carry a path or a program's message: never markup.
    notice->setTextFormat(Qt::PlainText);
    if (layout()) layout()->addWidget(notice);
  }
  notice->setText(reason);
  notice->show();
  FireEvent(QStringLiteral("javascriptError"), {reason});
}

// Deleting null does nothing, and the QPointer turns null by itself, so the next failure makes a
// new label.
void ZavIrozovActiveX::ClearNotice() { delete notice.data(); }

void ZavIrozovActiveX::QuitOfficeApplications() {
  if (host) host->quit();
}

bool ZavIrozovActiveX::WebOpen(QString url) {
  RF_WriteLog(RF_LOG_OFFICE, "WebOpen(%s)", ForLog(url).constData());
  // The result is not looked at: even if a changed copy could not be kept, CloseDocument lets go
  // of it and leaves the file in its folder, so the next document can come in. ReloadFromServer is
  // stricter and stops in that case.
  WebClose();
  fileURL = url;
  // An empty address thus serves to close the current document and clear fileURL.
  if (url.isEmpty()) return false;
  ClearNotice();
  // Nothing is fetched that no program here could show.
  if (!OfficeReady()) return false;
  // True means that the transfer was accepted, not that the document is showing; urlOpenSuccess
  // does the opening.
  return OpenURL(fileURL);
}

bool ZavIrozovActiveX::WebOpenLocal(QString path) {
  RF_WriteLog(RF_LOG_OFFICE, "WebOpenLocal(%s)", Utf8(path).constData());
  if (!Supported()) return false;
  ClearNotice();
  if (!OfficeReady()) return false;
  localFile = path;
  // Marks the file as the user's own: CloseDocument then neither deletes nor moves it, and no
  // working-copy record is written for it.
  downloadedCopy = false;
  FileName = QFileInfo(path).fileName();
  // Taken before the host gets the file, so whatever the office program writes from then on counts
  // as a change.
  fileMd5 = RF_GetFileMd5(path);
  return OpenDocument(localFile);
}

bool ZavIrozovActiveX::WebSave() {
  RF_WriteLog(RF_LOG_OFFICE, "WebSave()");
  if (readOnly || !Supported()) return false;
  // The host has to write the file first, because both the hash and the upload below read it from
  // disk.
  if (!host || !host->save()) return false;
  emit isModifiedChanged(isModified());
  // Without a save address this returns false although the host has already saved the file
  // locally.
  return SaveURL(sURL);
}

void ZavIrozovActiveX::WebPrint() {
  RF_WriteLog(RF_LOG_OFFICE, "WebPrint()");
  if (Supported() && host) host->print();
}

bool ZavIrozovActiveX::WebClose() {
  RF_WriteLog(RF_LOG_OFFICE, "WebClose()");
  // False here means that nothing was closed, while false from CloseDocument means that the
  // document was closed but its changed copy could not be kept.
  if (!Supported()) return false;
  return CloseDocument(false);
}

bool ZavIrozovActiveX::CloseDocument(bool backupDone) {
  if (host) {
    host->close();
    host->quit();
  }
  // After the program ended: its last save counts.
  const bool modified = isModified();
  // Example: an edited copy with hash B is backed up when the control is hidden, so backedUpMd5 is
  // B. If the file still hashes to B on closing, it is just deleted; if it was edited on to C, the
  // test fails and the copy is moved to the backup folder.
  if (modified && !backedUpMd5.isEmpty() && RF_GetFileMd5(localFile) == backedUpMd5) backupDone = true;
  bool kept = true;
  // A changed copy is kept whether or not a save address was ever set:
  // left in the temporary folder, the next start would sweep it away.
  if (downloadedCopy && QFileInfo::exists(localFile)) {
    // An unchanged copy with no save address stays in the folder, and its record with it.
    if (!modified) {
      if (!sURL.isEmpty()) QFile::remove(localFile);
    } else if (backupDone || KeepInBackup(localFile, true)) {
      // Matters when backupDone skipped the move: the backup folder then has its own copy and this
      // one is left over.
      QFile::remove(localFile);
    } else {
      kept = false;
      RF_WriteLog(RF_LOG_OFFICE, "Changed document not deleted (no backup copy): %s", Utf8(localFile).constData());
    }
  }
  // A copy left in the folder keeps its record: the next start then keeps
  // it in the backup folder once it has changed.
  if (downloadedCopy && !QFileInfo::exists(localFile)) RF_ForgetWorkingCopy(localFile);
  // Cleared only after the record was dropped, which needs the path, and before the signal below,
  // so that a handler asking isModified gets false. This happens for a copy that could not be kept
  // too: the control lets go of it, and only the file and its record remain.
  localFile.clear();
  fileMd5.clear();
  backedUpMd5.clear();
  downloadedCopy = false;
  office = {};
  // The changes are not gone: the page hears that they were not kept (from
  // KeepInBackup), never that the document is unchanged.
  if (modified && kept) emit isModifiedChanged(false);
  return kept;
}

bool ZavIrozovActiveX::KeepInBackup(const QString& path, bool move) {
  // Hashed first, because after a move there is no file left at this path.
  const QString md5 = RF_GetFileMd5(path);
  // An empty result is the sign of failure. backedUpMd5 is then left alone, so a later close tries
  // the backup again.
  if (RF_KeepInBackupFolder(path, FileName, move).isEmpty()) {
    FireEvent(QStringLiteral("javascriptError"),
              {tr("The changed document could not be kept in the backup folder; it stays in %1 and the next start "
                  "tries again.")
                   .arg(QFileInfo(path).absolutePath())});
    return false;
  }
  if (path == localFile) {
    backedUpMd5 = md5;
    // A copy still open: after a crash the next start needs to keep only
    // what changed since this version.
    if (!move && downloadedCopy) RecordCopy(md5);
  }
  return true;
}

void ZavIrozovActiveX::RecordCopy(const QString& safeMd5) {
  // Uses localFile, FileName and office as they stand, so callers set these first. A record that
  // cannot be written is only logged, and the document stays usable.
  if (!RF_RecordWorkingCopy(localFile, safeMd5, FileName, office))
    RF_WriteLog(RF_LOG_OFFICE, "No record beside the working copy %s", Utf8(localFile).constData());
}

// ---- transfers

QProgressBar* ZavIrozovActiveX::progressBar() {
  if (bar) return bar;
  bar = new QProgressBar(this);
  bar->hide();
  bar->setTextVisible(true);
  bar->setAlignment(Qt::AlignCenter);
  bar->setStyleSheet(QStringLiteral("QProgressBar {border:2px solid #dbc23a;border-radius: 5px;} "
                                    "QProgressBar::chunk {background-color: #05b8cc;width: 20px;}"));
  const QSize size = RF_ScaleSizeByDpi(QSize(420, 32));
  bar->setFixedSize(size);
  // Centred once, when the bar is made, and not moved on a later resize. Example: an unscaled 420
  // by 32 bar in a 1000 by 600 control lands at 290, 284.
  bar->move((width() - size.width()) / 2, (height() - size.height()) / 2);
  return bar;
}

bool ZavIrozovActiveX::OpenURL(const QString& url) {
  if (url.isEmpty()) return false;
  // The type becomes the temporary file's suffix: only the six known ones.
  if (!Supported()) {
    RF_WriteLog(RF_LOG_OFFICE, "Open URL: unsupported file type %s", Utf8(FileType).constData());
    return false;
  }
  CRF_App* app = RF_GetApp();
  if (!app) return false;
  RF_WriteLog(RF_LOG_OFFICE, "Open URL: Start...");
  // Each download gets its own transfer with the control as parent, so it goes with the control at
  // the latest. The slots are connected before StartDownload, so an answer that comes during that
  // call is not missed.
  auto* transfer = new CRF_Network(progressBar(), this);
  transfer->SetSuffix(FileType);
  transfer->SetSaveUrl(sURL);
  transfer->SetNameFromUrl(false);
  transfer->ShowProgress(0);
  connect(transfer, &CRF_Network::Tabula_download_success, this, &ZavIrozovActiveX::urlOpenSuccess);
  connect(transfer, &CRF_Network::Tabula_download_network_failed, this, &ZavIrozovActiveX::urlOpenFailed);
  connect(transfer, &CRF_Network::Tabula_download_network_canceled, this, &ZavIrozovActiveX::urlOpenCanceled);
  if (!transfer->StartDownload(app->GetDownloadNetworkAccessManager(), url)) {
    if (bar) bar->hide();
    return false;
  }
  return true;
}

void ZavIrozovActiveX::urlOpenSuccess(QString localPath, QString url, bool flag, QString serverFileName, QString) {
  // Runs whatever is queued, which may open or close a document, so localFile has to be tested
  // after this and not before.
  QCoreApplication::processEvents();
  if (bar) bar->hide();
  RF_WriteLog(RF_LOG_OFFICE, "urlOpenSuccess(%s, %s, %s, %s)", Utf8(localPath).constData(), ForLog(url).constData(),
              TrueFalse(flag), ForLog(serverFileName).constData());
  // A document still open (an earlier download that came late) is closed
  // first, so its copy is neither lost nor left behind.
  if (!localFile.isEmpty()) CloseDocument(false);
  // Has to follow CloseDocument, which clears these same members. RecordCopy below then needs the
  // path, name and hash set and office emptied: its first record names no process, and
  // OpenDocument adds one if the host can tell it.
  localFile = localPath;
  downloadedCopy = true;
  FileName = serverFileName;
  fileMd5 = RF_GetFileMd5(localPath);
  office = {};
  // Beside the copy: what a killed host's next start compares it against.
  RecordCopy(fileMd5);
  OpenDocument(localFile);
}

void ZavIrozovActiveX::urlOpenFailed(QString url, int code, QString message) {
  QCoreApplication::processEvents();
  if (bar) bar->hide();
  RF_WriteLog(RF_LOG_OFFICE, "urlOpenFailed(%s, %d, %s)", ForLog(url).constData(), code, Utf8(message).constData());
  RF_MessageBoxInformation(nullptr, tr("Download failed"), message, QMessageBox::Ok);
}

void ZavIrozovActiveX::urlOpenCanceled(QString url) {
  QCoreApplication::processEvents();
  if (bar) bar->hide();
  RF_WriteLog(RF_LOG_OFFICE, "urlOpenCanceled(%s)", ForLog(url).constData());
}

bool ZavIrozovActiveX::SaveURL(const QString& target) {
  if (target.isEmpty()) return false;
  const QFileInfo info(localFile);
  // A missing or empty file is never uploaded, so it cannot replace the server's document.
  if (localFile.isEmpty() || !info.isFile() || info.size() <= 0) return false;
  const QString newMd5 = RF_GetFileMd5(localFile);
  if (newMd5.isEmpty()) return false;
  CRF_App* app = RF_GetApp();
  if (!app) return false;
  RF_WriteLog(RF_LOG_OFFICE, "Save URL: Start...");
  // Example: a target "save" becomes "save?new_md5=...", and "save?id=7" becomes
  // "save?id=7&new_md5=...". The md5 part with the baseline follows if there is one.
  QString request = target + (target.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
                    QStringLiteral("new_md5=") + newMd5;
  if (!fileMd5.isEmpty()) request += QStringLiteral("&md5=") + fileMd5;

  auto* transfer = new CRF_Network(progressBar(), this);
  transfer->ShowProgress(1);
  transfer->SetFileName(FileName);
  transfer->SetOpenUrl(fileURL);
  transfer->SetSignatureUpload(false);
  // qOverload is needed because signals of the same names, with other parameters, exist in this
  // class.
  connect(transfer, &CRF_Network::Tabula_upload_success, this,
          qOverload<QString, QString, bool>(&ZavIrozovActiveX::urlSaveSuccess));
  connect(transfer, &CRF_Network::Tabula_upload_network_failed, this,
          qOverload<QString, QString, bool, int, QString>(&ZavIrozovActiveX::urlSaveFailed));
  connect(transfer, &CRF_Network::Tabula_upload_network_canceled, this, &ZavIrozovActiveX::urlSaveCanceled);
  // Set before the start because the result signal may come while StartFileUpload is still
  // running; urlSaveFailed then leaves the user's choice in pending and does not act inside the
  // signal.
  uploading = true;
  pending = AfterUpload::Nothing;
  const bool accepted = transfer->StartFileUpload(app->GetUploadNetworkAccessManager(), request, localFile);
  uploading = false;
  if (bar) bar->hide();
  // Taken out and reset before acting, as the retry enters SaveURL again and uses the same two
  // members. Example: the upload fails, the user picks Yes, pending becomes UploadAgain, and the
  // second upload's result is what the caller gets. A retry repeats only as long as the user
  // agrees.
  const AfterUpload next = pending;
  pending = AfterUpload::Nothing;
  if (next == AfterUpload::UploadAgain) return SaveURL(sURL);
  if (next == AfterUpload::ReloadFromServer) ReloadFromServer();
  return accepted;
}

void ZavIrozovActiveX::urlSaveSuccess(QString url, QString tag, bool flag) {
  RF_WriteLog(RF_LOG_OFFICE, "urlSaveSuccess(%s, %s)", ForLog(url).constData(), ForLog(tag).constData());
  // The file's present hash becomes the baseline: isModified compares against it from now on, and
  // the next upload sends it as md5.
  fileMd5 = RF_GetFileMd5(localFile);
  // The server has this version now: only later edits need keeping.
  if (downloadedCopy) RecordCopy(fileMd5);
  emit isModifiedChanged(isModified());
  FireEvent(QStringLiteral("urlSaveSuccess"), {flag ? QStringLiteral("1") : QStringLiteral("0"), QString()});
}

void ZavIrozovActiveX::urlSaveFailed(QString url, QString tag, bool flag, int code, QString message) {
  RF_WriteLog(RF_LOG_OFFICE, "urlSaveFailed(%s, %s, %d, %s)", ForLog(url).constData(), ForLog(tag).constData(), code,
              Utf8(message).constData());
  // The page hears of the failure before the user is asked, and also in the cases where no
  // question follows.
  FireEvent(QStringLiteral("urlSaveFailed"),
            {flag ? QStringLiteral("1") : QStringLiteral("0"), QString::number(code), message});
  const CRF_App* app = RF_GetApp();
  if ((app && app->closing) || code == 20003) return;
  // This one code offers the server's version in place of the local file; the others that get this
  // far offer another try.
  const bool conflict = code == 2019;
  // The server's message is shown as text, never as markup of its own.
  const QString text = tr("File upload failed:") + QStringLiteral("<font color = #ff0000>") + message.toHtmlEscaped() +
                       QStringLiteral("</font>") +
                       (conflict ? tr("Do you replace the file with a server-side version?") : tr("Upload again?"));
  if (RF_MessageBoxQuestion(nullptr, tr("System Tips"), text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const AfterUpload action = conflict ? AfterUpload::ReloadFromServer : AfterUpload::UploadAgain;
  // Inside SaveURL the choice has to wait until the transfer call is over. A failure that arrives
  // after SaveURL has returned finds uploading false and is acted on at once.
  if (uploading)
    pending = action;
  else
    Act(action);
}

void ZavIrozovActiveX::urlSaveCanceled(QString url, QString tag, bool) {
  RF_WriteLog(RF_LOG_OFFICE, "urlSaveCanceled(%s, %s)", ForLog(url).constData(), ForLog(tag).constData());
}

void ZavIrozovActiveX::Act(AfterUpload action) {
  if (action == AfterUpload::UploadAgain) SaveURL(sURL);
  if (action == AfterUpload::ReloadFromServer) ReloadFromServer();
}

// If the backup works, CloseDocument(true) deletes the copy without making a second one. If it
// fails, CloseDocument(false) tries once more by moving the file, and a second failure ends the
// reload with the document closed and its changed copy left in the folder. With no file open, both
// steps pass and the download simply starts.
void ZavIrozovActiveX::ReloadFromServer() {
  // The local changes lose to the server's version, but are kept.
  const bool kept = !localFile.isEmpty() && QFileInfo::exists(localFile) && KeepInBackup(localFile, false);
  // Changes that could not be kept are not replaced by the server's version.
  if (Supported() && !CloseDocument(kept)) return;
  WebOpen(fileURL);
}

void ZavIrozovActiveX::FireEvent(const QString& name, const QStringList& texts) {
  // Returns before the log line, so messages from the page's script are not written to the reader
  // log here.
  if (name == QLatin1String("javascriptLog")) {
    emit javascriptLog(texts.value(0));
    return;
  }
  RF_WriteLog(RF_LOG_OFFICE, "FireEvent(%s)", Utf8(name).constData());
  // The number of arguments picks the signal over the slot of the same name: two or three here,
  // three or five for the slots. value() gives an empty string for a missing text, so a short list
  // yields false, 0 or empty text. A name not listed here is logged and sends nothing.
  if (name == QLatin1String("urlSaveSuccess"))
    emit urlSaveSuccess(texts.value(0).toInt() != 0, texts.value(1));
  else if (name == QLatin1String("urlSaveFailed"))
    emit urlSaveFailed(texts.value(0).toInt() != 0, texts.value(1).toInt(), texts.value(2));
  else if (name == QLatin1String("javascriptError"))
    emit javascriptError(texts.value(0));
}

// ---- events

bool ZavIrozovActiveX::event(QEvent* e) {
  const CRF_App* app = RF_GetApp();
  // Mouse moves and paints come so often that they would bury the other events in the log.
  if (app && app->enableEventLog && e->type() != QEvent::MouseMove && e->type() != QEvent::Paint)
    RF_WriteLog(RF_LOG_OFFICE, "ZavIrozovActiveX event: %s", Utf8(RF_EventTypeName(e->type())).constData());
  return QWidget::event(e);
}

void ZavIrozovActiveX::closeEvent(QCloseEvent* e) {
  // The widget closes whatever the result; a document that WebClose refused for its type is left
  // to the destructor.
  WebClose();
  QWidget::closeEvent(e);
}
