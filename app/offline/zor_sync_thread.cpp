/*
 * Runs one synchronisation pass on a worker thread: it uploads the pending subjects, trial
 * records, record forms and images of one project, then downloads the server's user, project, form
 * and subject files, and gives the login token back at the end. Work is cut into steps: beginStep
 * stores the text and range that failStep and succeedStep report against. In the upload and
 * download methods a false return means a stop request, while an ordinary failure goes into
 * errorList and returns true. The download starts only when errorList is empty and each signalled
 * upload has been acknowledged from outside, because it replaces local lists that may still hold
 * unsent work.
 */
#include "app/offline/zor_sync_thread.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QSet>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "app/offline/zor_api.h"
#include "app/offline/zor_project_data.h"
#include "app/offline/zor_records.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_store_p.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"

namespace {

// Translations are looked up by this context together with the source text, so changing either
// leaves the text untranslated.
constexpr char kContext[] = "ZORSyncSystemThread";
// Seventeen digits down to the millisecond, which keeps successive backups of one id apart and
// makes their names sort by time.
constexpr char kStamp[] = "yyyyMMddhhmmsszzz";

QString Tr(const char* text) { return QCoreApplication::translate(kContext, text); }

// Empty bytes give an empty text instead of the digest of zero bytes. The store functions depend
// on that: an empty digest counts as changed and removes the side file.
QString Md5(const QByteArray& bytes) {
  if (bytes.isEmpty()) return QString();
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString Text(const QVariantMap& map, const char* key) { return map.value(QString::fromLatin1(key)).toString(); }

// "Counts as set" as the record lists read "is_modified": a non-zero number,
// true, or a text starting with a non-zero integer.
bool IsSet(const QVariant& value) {
  // A missing member arrives as an invalid variant, takes the default branch as an empty text and
  // counts as not set.
  switch (value.userType()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return value.toLongLong() != 0;
    case QMetaType::Double:
      // The fraction is cut off first, so 0.5 counts as not set and 1.5 as set.
      return static_cast<long long>(value.toDouble()) != 0;
    default:
      // Parsing stops at the first character that is not a digit: "1x" counts as set, while "0",
      // "" and the text "true" do not.
      return std::strtoll(value.toString().toUtf8().constData(), nullptr, 10) != 0;
  }
}

// Files the run writes hold clinical data, certificates and keys: owner
// only, also when an earlier version left a wider mode.
void MakePrivate(const QString& path) {
  // The existence check matters after an empty download, when the write has deleted the file and
  // there is nothing to protect.
  if (QFileInfo::exists(path)) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// A backup name part from a server or local id: path separators and NUL
// cannot lead out of the backup folder.
QString SafeNamePart(QString name) {
  // Replacing comes before the check for special names. "12/7" becomes "12_7", and an empty id,
  // "." or ".." becomes "_", so the result can always be used as a name part.
  name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  name.replace(QChar(0), QLatin1Char('_'));
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("_");
  return name;
}

// A backup is a new file under a fresh name: created exclusively with mode
// 0600 and written once. It needs no temporary twin and no sync: the
// uploaded original stays where it is, and a copy cut short by a crash is
// removed here when the write fails.
bool WriteNewPrivateFile(const QString& path, const QByteArray& bytes) {
  // O_EXCL makes the call fail when the name already exists, even as a symbolic link, so an
  // earlier backup is not overwritten.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  qint64 done = 0;
  // write may take fewer bytes than offered, so the loop goes on from the count already done. An
  // interrupted call is repeated; any other error or a zero count ends the loop with done short of
  // the size.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  // Some file systems report a failed write only at close, so its result counts as much as the
  // byte count.
  const bool closed = ::close(fd) == 0;
  if (done == bytes.size() && closed) return true;
  ::unlink(QFile::encodeName(path).constData());
  return false;
}

// An upload refused with one of these codes is treated by UploadFiles as settled with a conflict,
// not as a failed step.
bool IsConflictCode(int code) { return code == 2019 || code == 2032 || code == 2033; }

// Sets "sync_conflict" on the index entry of the id, under the store lock.
// An index that is not a JSON array is left alone.
void MarkConflict(const QString& server, const QString& user, const QString& project, const char* indexFile,
                  const char* idMember, const QString& id, int code) {
  const QString folder = ZOR_GetProjectDataDir(server, user, project, false);
  // An empty id would match the first entry that has no id member, since a null value also reads
  // as an empty text.
  if (folder.isEmpty() || id.isEmpty()) return;
  const QString path = folder + QLatin1Char('/') + QLatin1String(indexFile);
  // Held until the function returns, so the read, the change and the write form one cycle. The
  // mutex is not recursive: a caller must not hold it already.
  const auto lock = ZOR_LockProjectStore(server, user, project);
  Json::Value root;
  if (!ZOR_ParseJson(RF_ReadFile(path), root) || !root.isArray()) return;
  for (Json::Value& entry : root) {
    // Ids are compared as texts, so an id stored as the number 12 matches "12".
    if (!entry.isObject() || ZOR_JsonText(entry[idMember]) != id) continue;
    entry["sync_conflict"] = code;
    const QByteArray bytes = ZOR_WriteJson(root);
    // The digest is that of the rewritten index, so file and side file agree again. Only the first
    // matching entry is marked, and without a match nothing is written.
    ZOR_WriteFileWithMd5(path, bytes, Md5(bytes));
    return;
  }
}

}  // namespace

ZORSyncSystemThread::ZORSyncSystemThread(QObject* parent) : QThread(parent) {}

ZORSyncSystemThread::~ZORSyncSystemThread() {
  // The request is made before the mutex is taken. A waiting run checks for a stop under the same
  // mutex, so it either sees the request or is already waiting and gets the wake-up. The final
  // wait keeps the members alive until run has returned.
  requestInterruption();
  {
    QMutexLocker lock(&ackMutex);
    ackChanged.wakeAll();
  }
  // No quit(): the run has no event loop of its own, and a quit would make
  // every later local loop of this thread (the waits of the logout) return
  // at once without delivering the reply.
  wait();
}

// Must be called once for each upload signal, after its effect on the local files is done: run
// starts the download as soon as the counts meet. It may come from another thread, hence the
// mutex.
void ZORSyncSystemThread::acknowledgeUpload() {
  QMutexLocker lock(&ackMutex);
  ++acknowledged;
  ackChanged.wakeAll();
}

// Called before the matching signal is emitted, so an acknowledgement cannot arrive ahead of its
// count. The counter needs no lock because only the running thread touches it.
void ZORSyncSystemThread::NoteUploadSignalled() { ++signalled; }

// Compares totals, not single uploads: with three signalled and two acknowledged it keeps waiting.
// There is no time limit, so a receiver that omits an acknowledgement holds the run until it is
// stopped.
bool ZORSyncSystemThread::WaitForAcknowledgements() {
  QMutexLocker lock(&ackMutex);
  while (acknowledged < signalled) {
    if (Stopped()) return false;
    // Woken by each acknowledgement and by the destructor; the slice also
    // notices requestInterruption from elsewhere.
    ackChanged.wait(&ackMutex, 50);
  }
  // Checked once more because a stop request can arrive together with the last acknowledgement.
  return !Stopped();
}

// The index counts from zero and the closing report adds one: the second of four items starts at 1
// and ends at 2 in a range of 0 to 4.
void ZORSyncSystemThread::beginStep(const QString& text, int maximum, int index) {
  stepText = text;
  stepMinimum = 0;
  stepMaximum = maximum;
  stepIndex = index;
  emit syncSystemProgress(text + QStringLiteral("......"), 0, maximum, index);
}

// An empty message gives the general failure text. The entry in errorList does not end the current
// phase, but one made during the upload keeps run from starting the download.
void ZORSyncSystemThread::failStep(const QString& message) {
  const QString text = stepText + Tr("......") + (message.isEmpty() ? Tr("failed!") : message);
  errorList.append(text);
  emit syncSystemProgress(text, stepMinimum, stepMaximum, stepIndex + 1);
}

void ZORSyncSystemThread::succeedStep() {
  emit syncSystemProgress(stepText + Tr("......success!"), stepMinimum, stepMaximum, stepIndex + 1);
}

void ZORSyncSystemThread::run() {
  const QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  // Server, user and project are fixed here for the whole run; a later change of the settings does
  // not move a running synchronisation to another folder.
  server = settings.value(QStringLiteral("server")).toString();
  user = settings.value(QStringLiteral("user")).toString();
  projectId = settings.value(QStringLiteral("project_id")).toString();
  // Copied so that the logout returns the token this run began with, whatever the member holds by
  // then.
  const QString runToken = token;
  conflictList.clear();
  // Both counts restart together. An old acknowledgement count left standing would let the wait
  // end before this run's uploads have been handled.
  signalled = 0;
  {
    QMutexLocker lock(&ackMutex);
    acknowledged = 0;
  }
  // Created inside run, because a network manager must be used on the thread it belongs to, and
  // the thread object itself belongs to its creator's thread.
  auto manager = std::make_unique<QNetworkAccessManager>();
  const bool uploaded = uploadLocalData(manager.get());
  // The conditions are tested in this order, so nothing is waited for when the download is ruled
  // out anyway. Conflicts go to conflictList, not errorList, and therefore do not hold the
  // download back.
  if (uploaded && errorList.isEmpty() && WaitForAcknowledgements()) downloadServerData(manager.get());
  // The token is given back also after a stop request. The stopped thread's
  // waits end at once, so this one call polls on behalf of a thread object
  // that is never asked to stop: still bounded by the call's own time-outs.
  QThread neverStopped;
  ZOR_Logout(Stopped() ? &neverStopped : this, manager.get(), server, runToken);
  // Destroyed here, on its own thread and before the finished signal, but after the logout that
  // still needs it.
  manager.reset();
  emit syncSystemFinished();
}

// ---- upload

QString ZORSyncSystemThread::Backup(const QString& id, const QString& suffix, const QByteArray& bytes) {
  const QString folder = ZOR_GetBackupDir();
  if (folder.isEmpty()) return QString();
  // Id "12/7" with suffix ".pdf" gives "12_7_", the seventeen digits and ".pdf". The caller gets
  // this bare name without the folder, or an empty text when no backup could be made.
  const QString name =
      SafeNamePart(id) + QLatin1Char('_') + QDateTime::currentDateTime().toString(QLatin1String(kStamp)) + suffix;
  const QString path = folder + QLatin1Char('/') + name;
  // Empty bytes leave no file under the name, yet the name is still logged and returned.
  if (bytes.isEmpty()) {
    QFile::remove(path);
  } else if (!WriteNewPrivateFile(path, bytes)) {
    return QString();
  }
  RF_WriteLog(RF_LOG_BACKUP, "%s, %s, %s, %s, %s", server.toUtf8().constData(), user.toUtf8().constData(),
              projectId.toUtf8().constData(), stepText.toUtf8().constData(), name.toUtf8().constData());
  return name;
}

// True means the list is damaged and the step has already been failed here, so the caller must not
// report that step again.
bool ZORSyncSystemThread::KeepDamagedList(const QString& fileName, const QByteArray& bytes) {
  Json::Value parsed;
  // Empty bytes are not damage: a file that does not exist reads the same way, and simply means
  // that nothing is pending.
  if (bytes.isEmpty() || (ZOR_ParseJson(bytes, parsed) && parsed.isArray())) return false;
  // One copy of the damaged bytes is enough: a later run finds it again
  // instead of adding another.
  const QString base = QFileInfo(fileName).completeBaseName();
  QString copy;
  if (const QString folder = ZOR_GetBackupDir(); !folder.isEmpty()) {
    const QDir backups(folder);
    // For "subjects.json" this finds names such as "subjects_" plus a time and ".json". Only a
    // copy with exactly the same bytes is reused; a list damaged in a new way gets its own copy.
    const QStringList earlier = backups.entryList({SafeNamePart(base) + QStringLiteral("_*.json")}, QDir::Files,
                                                  QDir::Name);
    for (const QString& name : earlier)
      if (RF_ReadFile(backups.filePath(name)) == bytes) copy = name;
  }
  if (copy.isEmpty()) copy = Backup(base, QStringLiteral(".json"), bytes);
  RF_WriteLog(RF_LOG_MAIN, "%s is damaged, %s", fileName.toUtf8().constData(),
              copy.isEmpty() ? "no copy could be kept" : ("a copy was kept as " + copy).toUtf8().constData());
  const QString remedy = Tr("Nothing is synchronised until %1 is repaired: ask your administrator to repair it "
                            "(the program leaves it as it is).")
                             .arg(fileName);
  failStep((copy.isEmpty() ? Tr("the index is damaged and no copy of it could be kept.")
                           : Tr("the index is damaged, a copy was kept as %1.").arg(copy)) +
           QLatin1Char(' ') + remedy);
  return true;
}

// False only after a stop request. Failed items are recorded and passed over, so one bad subject
// or file does not keep the others from being sent.
bool ZORSyncSystemThread::uploadLocalData(QNetworkAccessManager* manager) {
  if (Stopped()) return false;
  const QString project = ZOR_GetProjectDataDir(server, user, projectId, false);

  beginStep(Tr("Loading local subject indexes"), 1, 0);
  const QByteArray subjectBytes = project.isEmpty() ? QByteArray() : RF_ReadFile(project + "/subjects.json");
  // Subjects of a damaged list are not taken for none: the run stops before
  // the download could write the server's list over them.
  const bool damaged = KeepDamagedList(QStringLiteral("subjects.json"), subjectBytes);
  // A damaged list gives no subjects to send, but the three file indexes below still get their
  // turn. The failed step alone already blocks the download.
  const QList<QVariantMap> subjects =
      damaged ? QList<QVariantMap>() : ZOR_ParseSubjectList(subjectBytes, true, false, QString(), QString());
  if (!damaged) succeedStep();
  const int n = subjects.size();
  for (int i = 0; i < n; ++i) {
    if (Stopped()) return false;
    const QVariantMap& subject = subjects[i];
    const QString label = Tr("[%1]%2").arg(Text(subject, "AD"), Text(subject, "NAME"));
    beginStep(Tr("Uploading subject information") + label, n, i);
    // The same bytes are sent, backed up and hashed, so "uploaded_md5" describes exactly what the
    // server received.
    const QByteArray body = ZOR_SerializeMap(subject);
    if (ZOR_UploadProjectSubject(this, manager, server, token, projectId, QString::fromUtf8(body)) != ZOR_OK) {
      failStep(QString());
      continue;
    }
    // The result is not examined: the upload has already succeeded, and a missing backup does not
    // turn it into a failure.
    Backup(Text(subject, "dm_id"), QStringLiteral(".json"), body);
    succeedStep();
    QVariantMap sent = subject;
    sent.insert(QStringLiteral("uploaded_md5"), Md5(body));
    NoteUploadSignalled();
    emit uploadSubjectSuccess(sent);
  }

  for (FileKind kind : {FileKind::TrialRecord, FileKind::Record, FileKind::Image})
    if (!UploadFiles(manager, kind)) return false;
  return true;
}

// The three kinds share one path: load the index, then for each entry read its file, send it, back
// it up and signal it. They differ in index name, file location, upload call and signal.
bool ZORSyncSystemThread::UploadFiles(QNetworkAccessManager* manager, FileKind kind) {
  if (Stopped()) return false;
  const QString project = ZOR_GetProjectDataDir(server, user, projectId, false);
  const char* indexFile = kind == FileKind::TrialRecord ? "local_trial_records.json"
                          : kind == FileKind::Record    ? "local_records.json"
                                                        : "local_images.json";
  beginStep(kind == FileKind::TrialRecord ? Tr("Loading local trial record indexes")
            : kind == FileKind::Record    ? Tr("Loading local record indexes")
                                          : Tr("Loading local image record indexes"),
            1, 0);
  // Read without the store lock, as a snapshot. Entries added afterwards are left to a later run.
  const QByteArray index = project.isEmpty() ? QByteArray() : RF_ReadFile(project + QLatin1Char('/') + indexFile);
  // A damaged index is not read as an empty one, whose pending entries
  // would never upload: it stays as it is, a copy goes to the backups, the
  // step fails, and the other indexes still upload.
  if (KeepDamagedList(QString::fromLatin1(indexFile), index)) return true;
  const QList<QVariantMap> entries = kind == FileKind::Image
                                         ? filterIndexEntries(index, QVariantMap(), QVariantMap(), true)
                                         : ZOR_ParseRecordList(index, true);
  succeedStep();

  const int n = entries.size();
  for (int i = 0; i < n; ++i) {
    if (Stopped()) return false;
    const QVariantMap& entry = entries[i];
    QString shown = Text(entry, "record_name");
    // A missing "record_action" also reads as 0, so such a trial record is shown by its "name".
    if (kind == FileKind::TrialRecord && entry.value(QStringLiteral("record_action")).toInt() == 0)
      shown = Text(entry, "name");
    const QString text = kind == FileKind::TrialRecord ? Tr("Uploading trial record: <<%1>>")
                         : kind == FileKind::Record    ? Tr("Uploading record form: <<%1>>")
                                                       : Tr("Uploading image record: <<%1>>");
    beginStep(text.arg(shown), n, i);

    const QString taid = Text(entry, "taid");
    const QString saveName = Text(entry, "save_name");
    // PDF files are found by "taid", images by "save_name". Nothing is created, since a missing
    // folder just means there is no file to send.
    const QString path = kind == FileKind::TrialRecord ? ZOR_GetTrialRecordFilePath(server, user, projectId, taid, false)
                         : kind == FileKind::Record    ? ZOR_GetRecordFilePath(server, user, projectId, taid, false)
                                                       : ZOR_GetImageFilePath(server, user, projectId, saveName, false);
    const QByteArray bytes = path.isEmpty() ? QByteArray() : RF_ReadFile(path);
    // A name that is not plain, a missing or unreadable file and an empty file all end here. The
    // entry is not signalled as sent, and the recorded failure keeps the download from running.
    if (bytes.isEmpty()) {
      failStep(QString());
      continue;
    }
    const QString body = QString::fromUtf8(ZOR_SerializeMap(entry));
    int code = 0;
    QString message;
    int result = ZOR_OK;
    switch (kind) {
      case FileKind::TrialRecord:
        result = ZOR_UploadProjectTrialRecordFile(this, manager, server, token, projectId, body, taid + ".pdf", bytes,
                                                  code, message);
        break;
      case FileKind::Record:
        result = ZOR_UploadProjectRecordFile(this, manager, server, token, projectId, body, taid + ".pdf", bytes, code,
                                             message);
        break;
      case FileKind::Image:
        result = ZOR_UploadProjectImageRecordFile(this, manager, server, token, projectId, body, saveName, bytes, code,
                                                  message);
        break;
    }
    // The code counts only when the call failed; after a successful upload its value is ignored.
    const bool conflict = result != ZOR_OK && IsConflictCode(code);
    if (result != ZOR_OK && !conflict) {
      failStep(message);
      continue;
    }
    // An image keeps its own extension in lower case: "scan.JPG" is backed up with ".jpg".
    const QString backupName =
        kind == FileKind::Image
            ? Backup(Text(entry, "ea_id"), QLatin1Char('.') + QFileInfo(saveName).suffix().toLower(), bytes)
            : Backup(taid, QStringLiteral(".pdf"), bytes);
    QVariantMap sent = entry;
    // Here the digest covers the file's bytes, not the index entry sent along with them.
    sent.insert(QStringLiteral("uploaded_md5"), Md5(bytes));
    if (conflict) {
      // The server keeps another version: no endless retries, but the user
      // learns of it, and the entry says so until it is resolved.
      conflictList.append(QVariantMap{{QStringLiteral("step"), stepText},
                                      {QStringLiteral("code"), code},
                                      {QStringLiteral("backup"), backupName}});
      const char* idMember = kind == FileKind::Image ? "ea_id" : "taid";
      // The mark is written, and the store lock released, before the signal goes out, so a
      // receiver that takes the same lock finds the index already marked.
      MarkConflict(server, user, projectId, indexFile, idMember, Text(entry, idMember), code);
      sent.insert(QStringLiteral("sync_conflict"), code);
    }
    // A conflict also ends as a success, so that it neither enters errorList nor blocks the
    // download.
    succeedStep();
    NoteUploadSignalled();
    switch (kind) {
      case FileKind::TrialRecord: emit uploadTrialRecordSuccess(sent); break;
      case FileKind::Record: emit uploadRecordSuccess(sent); break;
      case FileKind::Image: emit uploadImageRecordSuccess(sent); break;
    }
  }
  return true;
}

// ---- download

template <typename Fetch>
bool ZORSyncSystemThread::SavedDownload(const QString& text, const QString& path, bool nonEmpty, Fetch fetch,
                                        const QString& failureMessage, int failureCode) {
  // The shared pattern for one downloaded file: fetch, compare with the side file, replace when
  // different. False only for a stop request; a failed fetch or write returns true, so the
  // following steps still run and the old file stays in place after a failed fetch.
  if (Stopped()) return false;
  beginStep(text, 1, 0);
  QByteArray bytes;
  const int result = fetch(bytes);
  if (result != ZOR_OK) {
    // A failureCode of 0 means that no result has a message of its own, and the general failure
    // text is used.
    failStep(failureCode != 0 && result == failureCode ? failureMessage : QString());
    return true;
  }
  // A certificate or form that arrives empty is a failed download, not an
  // order to delete the one we have.
  if (nonEmpty && bytes.isEmpty()) {
    failStep(QString());
    return true;
  }
  // When empty content is allowed, the digest is empty too, which counts as changed: the write
  // then deletes the local file and its side file.
  const QString md5 = Md5(bytes);
  if (path.isEmpty()) {
    failStep(QString());
    return true;
  }
  // The comparison uses the stored digest, not the file's content. An unchanged download is not
  // written and still ends as a success.
  if (ZOR_IsFileMd5Changed(path, md5)) {
    if (!ZOR_WriteFileWithMd5(path, bytes, md5)) {
      failStep(QString());
      return true;
    }
    MakePrivate(path);
  }
  succeedStep();
  return true;
}

// Works like SavedDownload, except that the local list may hold edits which the server's list must
// not replace.
bool ZORSyncSystemThread::DownloadSubjects(QNetworkAccessManager* manager, const QString& text, const QString& path) {
  if (Stopped()) return false;
  beginStep(text, 1, 0);
  QByteArray bytes;
  // The fetch comes before the lock is taken, so the window is not blocked from editing during
  // network traffic.
  if (ZOR_FetchProjectSubjects(this, manager, server, token, projectId, bytes) != ZOR_OK || path.isEmpty()) {
    failStep(QString());
    return true;
  }
  const QString md5 = Md5(bytes);
  bool written = true;
  {
    // The window edits this file too: read, merge and write under the lock.
    const auto lock = ZOR_LockProjectStore(server, user, projectId);
    const QByteArray localBytes = RF_ReadFile(path);
    // Checked again because the file may have changed since the upload phase. The step has been
    // failed already, hence the plain return.
    if (KeepDamagedList(QFileInfo(path).fileName(), localBytes)) return true;
    if (ZOR_IsFileMd5Changed(path, md5)) {
      // Subjects added or edited here and not yet uploaded stay: the server
      // cannot know them yet.
      QList<QVariantMap> pending;
      for (const QVariantMap& local : ZOR_ParseMapList(localBytes))
        if (IsSet(local.value(QStringLiteral("is_modified"))) || IsSet(local.value(QStringLiteral("is_local"))))
          pending.append(local);
      QByteArray content = bytes;
      if (!pending.isEmpty()) {
        QList<QVariantMap> merged = ZOR_ParseMapList(bytes);
        // With server ids 1, 2, 3 and pending ids 2 and 9 the result is 1, the local 2, 3, the
        // local 9. The local version replaces its counterpart in place, and the others are added
        // at the end.
        for (const QVariantMap& local : pending) {
          const QString id = Text(local, "dm_id");
          bool replaced = false;
          for (QVariantMap& remote : merged) {
            // A subject without an id matches nothing and is appended, so two of them cannot
            // overwrite each other.
            if (id.isEmpty() || Text(remote, "dm_id") != id) continue;
            remote = local;
            replaced = true;
            break;
          }
          if (!replaced) merged.append(local);
        }
        content = ZOR_SerializeMapList(merged);
      }
      // The side file names the server's bytes: the same list next time is
      // no change, and the carried-over entries stay.
      written = ZOR_WriteFileWithMd5(path, content, md5);
      if (written) MakePrivate(path);
    }
  }
  // Also true when the list was unchanged and nothing had to be written.
  if (written)
    succeedStep();
  else
    failStep(QString());
  return true;
}

// Runs after the upload has been acknowledged. The steps are ordered by need: the project list
// must be there before the project is looked up, and the form list before the form files. False
// again means only a stop.
bool ZORSyncSystemThread::downloadServerData(QNetworkAccessManager* manager) {
  const QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  userType = settings.value(QStringLiteral("user_type")).toInt();
  if (Stopped()) return false;

  beginStep(Tr("Syncing system time"), 1, 0);
  if (ZOR_SyncTime(this, manager, server, token) != ZOR_OK)
    failStep(QString());
  else
    succeedStep();

  if (Stopped()) return false;
  beginStep(Tr("Checking local time and server time"), 1, 0);
  int64_t difference = 0;
  if (ZOR_CheckTime(this, manager, server, token, difference) != ZOR_OK) {
    failStep(QString());
  } else {
    const int64_t d = difference < 0 ? -difference : difference;
    // Up to 60 seconds either way pass. A difference of -150 becomes 150 and is reported as 2
    // minutes, since the division drops the rest.
    if (d <= 60) {
      succeedStep();
    } else {
      const QString text =
          Tr("The difference between local time and server time is %1 minutes!").arg(static_cast<qlonglong>(d / 60));
      // Added directly instead of through failStep, so the message stands without the step's title
      // in front.
      errorList.append(text);
      emit syncSystemProgress(text, stepMinimum, stepMaximum, stepIndex + 1);
    }
  }

  const QString userDir = ZOR_GetUserDataDir(server, user, true);
  // An empty folder gives an empty path, not one starting at the root; SavedDownload turns that
  // into a failed step.
  auto inUser = [&userDir](const QString& name) { return userDir.isEmpty() ? QString() : userDir + "/" + name; };
  if (!SavedDownload(Tr("Fetching user information"), inUser("user.json"), false, [&](QByteArray& b) {
        return ZOR_FetchUser(this, manager, server, token, user, userType, b);
      }))
    return false;
  if (!SavedDownload(Tr("Fetching CA root cert"), inUser("cacert.pem"), true,
                     [&](QByteArray& b) { return ZOR_FetchCACert(this, manager, server, token, b); }))
    return false;
  if (userType != 1) {
    // The login name becomes part of a file name here by simple joining, so it has to be checked
    // first. A name that is not plain gives an empty path, and the step fails without writing.
    const bool plainUser = ZOR_IsPlainName(user);
    if (!SavedDownload(
            Tr("Fetching user public cert"), plainUser ? inUser(user + ".pem") : QString(), true,
            [&](QByteArray& b) { return ZOR_FetchUserPublicCert(this, manager, server, token, user, b); },
            Tr("Certificate not made"), ZOR_ERR_NO_CERTIFICATE))
      return false;
    if (!SavedDownload(
            Tr("Fetching user private cert"), plainUser ? inUser(user + ".pfx") : QString(), true,
            [&](QByteArray& b) { return ZOR_FetchUserPrivateCert(this, manager, server, token, user, b); },
            Tr("Certificate not made"), ZOR_ERR_NO_CERTIFICATE))
      return false;
  }

  QByteArray projects;
  if (!SavedDownload(Tr("Fetching project list"), inUser("projects.json"), false, [&](QByteArray& b) {
        const int result = ZOR_FetchProjectList(this, manager, server, token, b);
        // Kept because the lookup below needs the list fetched in this run, and SavedDownload does
        // not hand its bytes back.
        if (result == ZOR_OK) projects = b;
        return result;
      }))
    return false;
  const QVariantMap project = ZOR_FindProject(projects, projectId);
  // Without an entry for the chosen project the remaining steps are skipped, and the project
  // folder is not created.
  if (project.isEmpty()) return true;
  const QString p = Text(project, "STUDNAME");
  const QString projectDir = ZOR_GetProjectDataDir(server, user, projectId, true);
  auto inProject = [&projectDir](const QString& name) {
    return projectDir.isEmpty() ? QString() : projectDir + "/" + name;
  };

  if (!SavedDownload(Tr("%1: fetching project javascript").arg(p), inProject("mw_form.js"), false, [&](QByteArray& b) {
        return ZOR_FetchProjectJavascript(this, manager, server, token, user, projectId, b);
      }))
    return false;
  if (!SavedDownload(Tr("%1: fetching project data specs").arg(p), inProject("data_spec.json"), false,
                     [&](QByteArray& b) { return ZOR_FetchProjectDataSpec(this, manager, server, token, projectId, b); }))
    return false;
  if (!SavedDownload(Tr("%1: fetching project dictionaries").arg(p), inProject("dictionary.json"), false,
                     [&](QByteArray& b) { return ZOR_FetchProjectDict(this, manager, server, token, projectId, b); }))
    return false;
  QByteArray formBytes;
  if (!SavedDownload(Tr("%1: fetching project form indexes").arg(p), inProject("forms.json"), false,
                     [&](QByteArray& b) {
                       const int result = ZOR_FetchProjectForms(this, manager, server, token, projectId, b);
                       if (result == ZOR_OK) formBytes = b;
                       return result;
                     }))
    return false;

  const QList<QVariantMap> forms = ZOR_ParseFormList(formBytes);
  const int n = forms.size();
  for (int i = 0; i < n; ++i) {
    if (Stopped()) return false;
    const QVariantMap& form = forms[i];
    // A missing flag reads as 0, so the form is downloaded.
    if (form.value(QStringLiteral("is_centralized_sampling")).toInt() != 0) continue;
    const QString name = Text(form, "certified_name");
    // The name is joined to the folder as it is, so one that could lead elsewhere is passed over
    // without a step or an error.
    if (!ZOR_IsPlainName(name)) continue;
    const QString formsDir = ZOR_GetFormsDir(server, user, projectId, true);
    if (formsDir.isEmpty()) continue;
    const QString path = formsDir + "/" + name;
    const QString expected = Text(form, "certified_file_md5");
    // An empty expected digest counts as changed, so the form is fetched, but the comparison below
    // then refuses it: a form listed without a digest is not stored.
    if (!ZOR_IsFileMd5Changed(path, expected)) continue;
    beginStep(Tr("%1: Downloading project form file <<%2>>").arg(p, Text(form, "name")), n, i);
    QByteArray bytes;
    if (ZOR_FetchProjectFormFile(this, manager, server, token, user, projectId, Text(form, "afid"), bytes) != ZOR_OK ||
        bytes.isEmpty()) {
      failStep(QString());
      continue;
    }
    const QString md5 = Md5(bytes);
    // The form list names the certified file's MD5: other bytes (a cut or
    // altered download) never replace the form a record is filled on.
    if (md5.compare(expected, Qt::CaseInsensitive) != 0) {
      failStep(QString());
      continue;
    }
    if (!ZOR_WriteFileWithMd5(path, bytes, md5)) {
      failStep(QString());
      continue;
    }
    MakePrivate(path);
    succeedStep();
  }

  if (!SavedDownload(Tr("%1: fetching project trial contents").arg(p), inProject("trial_contents.json"), false,
                     [&](QByteArray& b) {
                       return ZOR_FetchProjectTrialContents(this, manager, server, token, projectId, b);
                     }))
    return false;
  if (!DownloadSubjects(manager, Tr("%1: fetching project subject information").arg(p), inProject("subjects.json")))
    return false;
  if (userType == 1) return true;

  if (Stopped()) return false;
  beginStep(Tr("%1: fetching project trial record indexes").arg(p), 1, 0);
  QByteArray records, states;
  // Both lists come from one call, so a failure leaves both local files as they were.
  if (ZOR_FetchProjectTrialRecords(this, manager, server, token, projectId, records, states) != ZOR_OK ||
      projectDir.isEmpty()) {
    failStep(QString());
    return true;
  }
  bool written = true;
  // Each file is compared and written separately. When one write fails the other is still tried,
  // and the step is reported as failed once for both.
  for (const auto& [name, bytes] : {std::pair<QString, QByteArray>{"trial_records.json", records},
                                    std::pair<QString, QByteArray>{"wc_status_list.json", states}}) {
    const QString path = inProject(name);
    const QString md5 = Md5(bytes);
    if (!ZOR_IsFileMd5Changed(path, md5)) continue;
    if (ZOR_WriteFileWithMd5(path, bytes, md5))
      MakePrivate(path);
    else
      written = false;
  }
  if (written)
    succeedStep();
  else
    failStep(QString());
  return true;
}
