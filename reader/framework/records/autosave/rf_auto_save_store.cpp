#include "reader/framework/records/autosave/rf_auto_save_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_cache_database.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"

namespace {

const QString kTable = QStringLiteral("auto_save_record");
const char* const kColumns[] = {"file_id", "file_md5",  "project_id",    "user_id", "title",
                                "file_url", "save_url", "file_name", "mod_file_name", "status"};
constexpr qint64 kMaxParamsFileBytes = 1024 * 1024;

void AssertStoreThread() {
  Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
             "auto-save store", "the auto-save connection belongs to the GUI thread");
}

void RemoveStoreLeftovers(QSqlDatabase& db);

// The open connection, or null (logged by the opener). The first use of a
// store in a process removes what killed writes of earlier runs left.
QSqlDatabase* Database() {
  AssertStoreThread();
  CRF_App* app = RF_GetApp();
  if (!app) return nullptr;
  QSqlDatabase* db = app->GetAutoSaveDatabase();
  if (!db) return nullptr;
  if (!db->isOpen()) RF_OpenCacheDatabase(*db);
  if (!db->isOpen()) return nullptr;
  static QString swept;
  if (swept != db->databaseName()) {
    swept = db->databaseName();
    RemoveStoreLeftovers(*db);
  }
  return db;
}

bool Refused(const char* operation, const QString& fileId) {
  if (RF_IsSafeAutoSaveFileId(fileId)) return false;
  RF_WriteLog(RF_LOG_MAIN, "%s: refused file id \"%s\"", operation, fileId.toUtf8().constData());
  return true;
}

bool HasTable(QSqlDatabase& db) { return db.tables().contains(kTable); }

bool CreateTable(QSqlDatabase& db) {
  QSqlQuery q(db);
  return q.exec(QStringLiteral(
             "CREATE TABLE IF NOT EXISTS auto_save_record (id INTEGER PRIMARY KEY AUTOINCREMENT, file_id TEXT, "
             "file_md5 TEXT, project_id TEXT, user_id TEXT, title TEXT, file_url TEXT, save_url TEXT, "
             "file_name TEXT, mod_file_name TEXT, status INTEGER)")) &&
         q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS auto_save_record_file_id ON auto_save_record(file_id)"));
}

QVariantMap RowOf(const QSqlQuery& q) {
  QVariantMap row;
  const QSqlRecord r = q.record();
  for (int i = 0; i < r.count(); ++i) row.insert(r.fieldName(i), q.value(i));
  return row;
}

QList<QVariantMap> AllRows(QSqlQuery& q) {
  QList<QVariantMap> rows;
  while (q.next()) rows.append(RowOf(q));
  return rows;
}

// Runs fn inside a transaction: committed when fn and the commit succeed,
// rolled back otherwise.
template <typename Fn>
bool InTransaction(QSqlDatabase& db, Fn fn) {
  if (!db.transaction()) return false;
  if (fn() && db.commit()) return true;
  db.rollback();
  return false;
}

bool DeleteRows(QSqlDatabase& db, const QString& fileId) {
  if (!HasTable(db)) return true;
  QSqlQuery q(db);
  q.prepare(QStringLiteral("DELETE FROM auto_save_record WHERE file_id = ?"));
  q.addBindValue(fileId);
  return q.exec();
}

bool RowsExist(QSqlDatabase& db, const QString& fileId) {
  if (!HasTable(db)) return false;
  QSqlQuery q(db);
  q.prepare(QStringLiteral("SELECT 1 FROM auto_save_record WHERE file_id = ? LIMIT 1"));
  q.addBindValue(fileId);
  return q.exec() && q.next();
}

const QRegularExpression& CopyName() {
  static const QRegularExpression re(QStringLiteral("^\\d{17}\\.pdf\\.enc$"));
  return re;
}
const QRegularExpression& RecordName() {
  static const QRegularExpression re(QStringLiteral("^\\d{17}\\.json$"));
  return re;
}
const QRegularExpression& BackupName() {
  static const QRegularExpression re(QStringLiteral("^(\\d{17}\\.pdf\\.enc|\\d{17}\\.json|file_params\\.json)$"));
  return re;
}

QString CopyFolder(const QString& fileId) { return RF_GetAutoSaveDir() + QLatin1Char('/') + fileId; }

bool IsRegularFile(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The copy a row names, when that is a regular file in the row's folder.
bool RowHasCopy(const QVariantMap& row) {
  const QString fileId = row.value(QStringLiteral("file_id")).toString();
  const QString name = row.value(QStringLiteral("file_name")).toString();
  if (!RF_IsSafeAutoSaveFileId(fileId) || !RF_IsSafeAutoSaveFileId(name)) return false;
  return IsRegularFile(CopyFolder(fileId) + QLatin1Char('/') + name);
}

// Interrupted clears move a folder here before its rows go.
const QString kClearingPrefix = QStringLiteral(".clearing-");

// Removes the file id's folder and rows so that they never disagree: the
// folder is first moved to a private name (one rename), then the rows are
// deleted (the folder is moved back when that fails), then the moved folder
// is removed. False when rows or folder stay; a moved folder that cannot be
// removed is logged and removed by the next start.
bool RemoveFolderAndRows(QSqlDatabase& db, const QString& fileId, const char* operation) {
  const QString base = RF_GetAutoSaveDir();
  const QString folder = CopyFolder(fileId);
  const QFileInfo info(folder);
  if (!info.exists() && !info.isSymLink()) return InTransaction(db, [&] { return DeleteRows(db, fileId); });
  QByteArray trash = QFile::encodeName(base + QLatin1Char('/') + kClearingPrefix + QStringLiteral("XXXXXX"));
  if (!::mkdtemp(trash.data())) {
    RF_WriteLog(RF_LOG_MAIN, "%s: cannot make a folder in \"%s\": %s", operation, base.toUtf8().constData(),
                std::strerror(errno));
    return false;
  }
  // A directory may replace an empty one in one step.
  if (::rename(QFile::encodeName(folder).constData(), trash.constData()) != 0) {
    RF_WriteLog(RF_LOG_MAIN, "%s: folder \"%s\" cannot be moved: %s", operation, folder.toUtf8().constData(),
                std::strerror(errno));
    ::rmdir(trash.constData());
    return false;
  }
  if (!InTransaction(db, [&] { return DeleteRows(db, fileId); })) {
    ::rename(trash.constData(), QFile::encodeName(folder).constData());
    RF_WriteLog(RF_LOG_MAIN, "%s: rows of \"%s\" cannot be deleted, folder kept", operation,
                fileId.toUtf8().constData());
    return false;
  }
  if (!RF_RemoveDirectory(QFile::decodeName(trash))) {
    RF_WriteLog(RF_LOG_MAIN, "%s: folder \"%s\" stays until the next start", operation, trash.constData());
    return false;
  }
  return true;
}

// What killed auto-saves and clears of earlier runs left: temporary files
// and copies without rows (written, but killed before their row), rows
// without copies, and folders of interrupted clears. Only files older than
// this process that no live process holds are taken, so a second program
// auto-saving at the same time keeps its work.
void RemoveStoreLeftovers(QSqlDatabase& db) {
  const QString base = RF_GetAutoSaveDir();
  const QDir root(base);
  if (!root.exists()) return;
  QHash<QString, QSet<QString>> named;  // file id -> copy and record names its rows give
  QList<QPair<qlonglong, QVariantMap>> rows;
  if (HasTable(db)) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id, file_id, file_name, mod_file_name FROM auto_save_record"))) return;
    while (q.next()) {
      const QVariantMap row = RowOf(q);
      const QString fileId = row.value(QStringLiteral("file_id")).toString();
      named[fileId].insert(row.value(QStringLiteral("file_name")).toString());
      named[fileId].insert(row.value(QStringLiteral("mod_file_name")).toString());
      rows.append({row.value(QStringLiteral("id")).toLongLong(), row});
    }
  }
  const CRF_OpenFileSet open = CRF_OpenFileSet::Collect();
  for (const QFileInfo& sub : root.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (sub.isSymLink()) continue;
    const QString id = sub.fileName();
    if (id.startsWith(kClearingPrefix) && id.size() == kClearingPrefix.size() + 6 && !named.contains(id)) {
      if (RF_RemoveDirectory(sub.filePath()))
        RF_WriteLog(RF_LOG_MAIN, "Auto-save: removed \"%s\" of an interrupted clear", id.toUtf8().constData());
      continue;
    }
    if (!RF_IsSafeAutoSaveFileId(id)) continue;
    const QSet<QString> kept = named.value(id);
    const QDir folder(sub.filePath());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      const bool temporary = name.startsWith(QLatin1Char('.'));
      const bool orphan = (CopyName().match(name).hasMatch() || RecordName().match(name).hasMatch()) &&
                          !kept.contains(name);
      if (!temporary && !orphan) continue;
      const QString path = folder.filePath(name);
      if (!RF_IsStaleLeftover(path, open) || !QFile::remove(path)) continue;
      RF_WriteLog(RF_LOG_MAIN, "Auto-save: removed \"%s\", left by an interrupted auto-save",
                  path.toUtf8().constData());
    }
  }
  QList<qlonglong> missing;
  for (const auto& [id, row] : rows)
    if (!RowHasCopy(row)) missing.append(id);
  if (missing.isEmpty()) return;
  const bool deleted = InTransaction(db, [&] {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM auto_save_record WHERE id = ?"));
    for (const qlonglong id : missing) {
      q.addBindValue(id);
      if (!q.exec()) return false;
    }
    return true;
  });
  RF_WriteLog(RF_LOG_MAIN, "Auto-save: %d row(s) without their copy %s", int(missing.size()),
              deleted ? "deleted" : "could not be deleted");
}

// ---- backups ------------------------------------------------------------------------------

// Copies source to folder/name through a temporary file in folder that is
// written in full, synced and renamed, mode 0600. False leaves no partial
// file under the final name.
bool CopyAtomically(const QString& source, const QString& folder, const QString& name) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.") + name + QStringLiteral(".XXXXXX"));
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  char buffer[65536];
  while (ok) {
    const qint64 n = in.read(buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (qint64 done = 0; ok && done < n;) {
      const ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
  if (ok && ::rename(pattern.constData(), target.constData()) != 0) ok = false;
  if (!ok) ::unlink(pattern.constData());
  return ok;
}

// Removes our own backup files older than days in every file-id folder of
// the backup root, and the folders left empty. Only names the backup writes
// are touched: the root may be any folder the user chose.
void PruneBackups(const QString& root, int days) {
  const QDateTime limit = QDateTime::currentDateTime().addDays(-days);
  const QDir dir(root);
  for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (sub.isSymLink() || !RF_IsSafeAutoSaveFileId(sub.fileName())) continue;
    const QDir files(sub.filePath());
    bool removedAll = true;
    const QFileInfoList entries = files.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& f : entries) {
      const bool ours = f.isFile() && !f.isSymLink() && BackupName().match(f.fileName()).hasMatch();
      if (ours && f.lastModified() < limit) {
        if (!QFile::remove(f.filePath())) removedAll = false;
      } else {
        removedAll = false;
      }
    }
    if (removedAll && !entries.isEmpty()) ::rmdir(QFile::encodeName(sub.filePath()).constData());
  }
}

// Copies the newest copy, its record file and the parameter file of folder
// into the backup folder of the file id. False when any present file could
// not be written.
bool WriteBackup(const QString& fileId, const QString& folder, int days) {
  const QDir source(folder);
  QStringList copies;
  for (const QString& name : source.entryList(QDir::Files | QDir::Hidden))
    if (CopyName().match(name).hasMatch()) copies.append(name);
  std::sort(copies.begin(), copies.end());
  QStringList names;
  if (!copies.isEmpty()) {
    names << copies.last() << copies.last().left(17) + QStringLiteral(".json");
  }
  names << QStringLiteral("file_params.json");
  const QString root = RF_GetBackupPath();
  const QString target = root + QLatin1Char('/') + fileId;
  if (!RF_MakePrivatePath(target)) {
    RF_WriteLog(RF_LOG_MAIN, "RF_ClearAutoSaveFiles: backup folder \"%s\" cannot be made", target.toUtf8().constData());
    return false;
  }
  // The root may be a folder others write: a link or another user's folder
  // at the name would take the copies (and the mode change) elsewhere.
  struct stat folderInfo {};
  if (::lstat(QFile::encodeName(target).constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) ||
      folderInfo.st_uid != ::geteuid()) {
    RF_WriteLog(RF_LOG_MAIN, "RF_ClearAutoSaveFiles: backup folder \"%s\" is a link or not this user's",
                target.toUtf8().constData());
    return false;
  }
  ::chmod(QFile::encodeName(target).constData(), 0700);
  for (const QString& name : names) {
    const QString from = folder + QLatin1Char('/') + name;
    if (!QFileInfo(from).isFile()) continue;
    if (!CopyAtomically(from, target, name)) {
      RF_WriteLog(RF_LOG_MAIN, "RF_ClearAutoSaveFiles: backup of \"%s\" failed, nothing removed",
                  from.toUtf8().constData());
      return false;
    }
    RF_WriteLog(RF_LOG_BACKUP, "backup %s/%s", fileId.toUtf8().constData(), name.toUtf8().constData());
  }
  PruneBackups(root, days);
  return true;
}

}  // namespace

bool RF_IsSafeAutoSaveFileId(const QString& fileId) {
  if (fileId.isEmpty() || fileId == QLatin1String(".") || fileId == QLatin1String("..")) return false;
  return !fileId.contains(QLatin1Char('/')) && !fileId.contains(QLatin1Char('\\')) && !fileId.contains(QChar(0));
}

bool RF_InsertAutoSaveRecord(const QVariantMap& values) {
  if (values.contains(QStringLiteral("file_id")) &&
      Refused("RF_InsertAutoSaveRecord", values.value(QStringLiteral("file_id")).toString()))
    return false;
  QSqlDatabase* db = Database();
  if (!db) return false;
  return InTransaction(*db, [&] {
    const QString insert = QStringLiteral(
        "INSERT INTO auto_save_record (file_id, file_md5, project_id, user_id, title, file_url, save_url, "
        "file_name, mod_file_name, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    QSqlQuery q(*db);
    // The table is made only when the insert cannot be prepared without it:
    // every committed change inserts a row.
    if (!q.prepare(insert) && (!CreateTable(*db) || !q.prepare(insert))) return false;
    for (const char* column : kColumns) {
      const QString key = QString::fromLatin1(column);
      if (!values.contains(key)) {
        q.addBindValue(QVariant());
      } else if (key == QLatin1String("status")) {
        q.addBindValue(values.value(key).toInt());
      } else {
        q.addBindValue(values.value(key).toString());
      }
    }
    return q.exec();
  });
}

QList<QVariantMap> RF_SelectAutoSaveRecords(const QString& fileId) {
  if (Refused("RF_SelectAutoSaveRecords", fileId)) return {};
  QSqlDatabase* db = Database();
  if (!db || !HasTable(*db)) return {};
  QSqlQuery q(*db);
  q.prepare(QStringLiteral("SELECT * FROM auto_save_record WHERE file_id = ? ORDER BY file_name DESC, id DESC"));
  q.addBindValue(fileId);
  if (!q.exec()) return {};
  return AllRows(q);
}

QList<QVariantMap> RF_SelectLatestAutoSaveRecords(const QString& host, const QString& projectId) {
  QSqlDatabase* db = Database();
  if (!db || !HasTable(*db)) return {};
  QSqlQuery q(*db);
  q.prepare(QStringLiteral("SELECT * FROM auto_save_record WHERE project_id = ? AND "
                           "(status IS NULL OR status NOT IN (?, ?)) ORDER BY file_name DESC, id DESC"));
  q.addBindValue(projectId);
  q.addBindValue(int(RF_AUTO_SAVE_STATUS_INVALID_MD5));
  q.addBindValue(int(RF_AUTO_SAVE_STATUS_INVALID_LOCK));
  if (!q.exec()) return {};
  QList<QVariantMap> latest;
  QHash<QString, bool> seen;
  while (q.next()) {
    const QVariantMap row = RowOf(q);
    const QString rowHost = QUrl(row.value(QStringLiteral("file_url")).toString()).host();
    if (rowHost.isEmpty() || rowHost.compare(host, Qt::CaseInsensitive) != 0) continue;
    const QString fileId = row.value(QStringLiteral("file_id")).toString();
    if (seen.contains(fileId)) continue;  // rows come newest first
    if (!RowHasCopy(row)) {
      // Never hand out a row without its copy: the next newer one stands in.
      RF_WriteLog(RF_LOG_MAIN, "RF_SelectLatestAutoSaveRecords: copy \"%s\" of \"%s\" is missing, row skipped",
                  row.value(QStringLiteral("file_name")).toString().toUtf8().constData(),
                  fileId.toUtf8().constData());
      continue;
    }
    seen.insert(fileId, true);
    latest.append(row);
  }
  return latest;
}

bool RF_UpdateAutoSaveRecordStatus(const QVariantMap& record, int status) {
  bool ok = false;
  const qlonglong id = record.value(QStringLiteral("id")).toLongLong(&ok);
  if (!ok) return false;
  QSqlDatabase* db = Database();
  if (!db || !HasTable(*db)) return false;
  QSqlQuery q(*db);
  q.prepare(QStringLiteral("UPDATE auto_save_record SET status = ? WHERE id = ?"));
  q.addBindValue(status);
  q.addBindValue(id);
  return q.exec() && q.numRowsAffected() == 1;
}

bool RF_ReadFileParamsJson(const QString& path, const QString& md5, const QString& userId, bool& sameUser) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxParamsFileBytes) return false;
  const QByteArray text = file.readAll();
  if (text.isEmpty()) return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text.constData(), text.constData() + text.size(), &root, &errors)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!root.isObject() || !root["file_md5"].isString()) return false;
  if (QString::fromStdString(root["file_md5"].asString()) != md5) return false;
  const Json::Value& user = root["user_id"];
  sameUser = user.isString() && QString::fromStdString(user.asString()) == userId;
  return true;
}

bool RF_RenameAutoSaveFileId(const QString& fileId) {
  if (Refused("RF_RenameAutoSaveFileId", fileId)) return false;
  QSqlDatabase* db = Database();
  if (!db) return false;
  const QString base = RF_GetAutoSaveDir();
  const QString folder = base + QLatin1Char('/') + fileId;
  const QFileInfo info(folder);
  if (!info.isDir() || info.isSymLink()) return InTransaction(*db, [&] { return DeleteRows(*db, fileId); });

  // A set-aside id never lands on an earlier one, even within one second.
  const QString stem = fileId + QLatin1Char('_') + QString::number(QDateTime::currentSecsSinceEpoch());
  QString newId = stem;
  for (int n = 2; QFileInfo::exists(base + QLatin1Char('/') + newId) || RowsExist(*db, newId); ++n)
    newId = stem + QLatin1Char('-') + QString::number(n);
  const QString moved = base + QLatin1Char('/') + newId;
  if (::rename(QFile::encodeName(folder).constData(), QFile::encodeName(moved).constData()) != 0) {
    RF_WriteLog(RF_LOG_MAIN, "RF_RenameAutoSaveFileId: folder rename failed");
    return false;
  }
  const bool rows = InTransaction(*db, [&] {
    if (!HasTable(*db)) return true;
    QSqlQuery q(*db);
    q.prepare(QStringLiteral("UPDATE auto_save_record SET file_id = ? WHERE file_id = ?"));
    q.addBindValue(newId);
    q.addBindValue(fileId);
    return q.exec();
  });
  if (!rows) {
    // Rows and folder must name the same id.
    ::rename(QFile::encodeName(moved).constData(), QFile::encodeName(folder).constData());
    RF_WriteLog(RF_LOG_MAIN, "RF_RenameAutoSaveFileId: row update failed, folder renamed back");
    return false;
  }
  return true;
}

bool RF_ClearAutoSaveFiles(const QString& fileId) {
  if (Refused("RF_ClearAutoSaveFiles", fileId)) return false;
  QSqlDatabase* db = Database();
  if (!db) return false;
  const QString folder = CopyFolder(fileId);
  const QFileInfo info(folder);
  const int days = RF_GetBackupDays();
  if (days > 0 && info.isDir() && !info.isSymLink() && !WriteBackup(fileId, folder, days)) return false;
  return RemoveFolderAndRows(*db, fileId, "RF_ClearAutoSaveFiles");
}

void RF_RemoveAutoSaveLeftovers() {
  if (QSqlDatabase* db = Database()) RemoveStoreLeftovers(*db);
}

bool RF_DiscardAutoSaveFiles(const QString& fileId) {
  if (Refused("RF_DiscardAutoSaveFiles", fileId)) return false;
  QSqlDatabase* db = Database();
  if (!db) return false;
  return RemoveFolderAndRows(*db, fileId, "RF_DiscardAutoSaveFiles");
}
