#include "reader/framework/app/rf_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_environment_p.h"
#include "reader/framework/app/rf_log.h"

namespace {

vl_bytestring Bytes(const QByteArray& text) { return vl_bytestring::construct(text.constData(), text.size()); }

QString NewUuidMd5() {
  const QByteArray uuid = QUuid::createUuid().toString().toLatin1();
  return QString::fromLatin1(QCryptographicHash::hash(uuid, QCryptographicHash::Md5).toHex());
}

// A folder of ours: a real directory (no link), owned by us, closed to others.
bool IsPrivateFolder(const QByteArray& path) {
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
  return true;
}

}  // namespace

// ---- dates and times --------------------------------------------------------

vl_bytestring RF_CurrentDateText() {
  pdf_datetime now;
  now.set_now();
  return Bytes(QString::asprintf("%4d-%02d-%02d", now.year, now.month, now.day).toLatin1());
}

vl_bytestring RF_CurrentTimeText() {
  pdf_datetime now;
  now.set_now();
  return Bytes(QString::asprintf("%02d:%02d:%02d", now.hour, now.minute, now.second).toLatin1());
}

vl_bytestring RF_FormatDisplayDateFor(const pdf_datetime& date, QLocale::Language language) {
  pdf_datetime local;
  date.to_local(local);
  const int offset = local.offset_minutes();
  const char sign = offset >= 0 ? '+' : '-';
  const int hours = std::abs(offset) / 60;
  const int minutes = std::abs(offset) % 60;
  QString text;
  if (language == QLocale::French || language == QLocale::German || language == QLocale::Spanish)
    text = QString::asprintf("%02d/%02d/%04d %02d:%02d:%02d %c%02d'%02d'", local.day, local.month, local.year,
                             local.hour, local.minute, local.second, sign, hours, minutes);
  else
    text = QString::asprintf("%4d/%02d/%02d %02d:%02d:%02d %c%02d'%02d'", local.year, local.month, local.day,
                             local.hour, local.minute, local.second, sign, hours, minutes);
  return Bytes(text.toLatin1());
}

vl_bytestring RF_FormatDisplayDate(const pdf_datetime& date) {
  return RF_FormatDisplayDateFor(date, QLocale::system().language());
}

vl_bytestring RF_FormatCurrentDisplayDate() {
  pdf_datetime now;
  now.set_now();
  return RF_FormatDisplayDate(now);
}

QDate RF_CurrentQDate() { return QDate::currentDate(); }

QTime RF_CurrentQTime() {
  const QTime now = QTime::currentTime();
  return QTime(now.hour(), now.minute(), now.second(), 0);
}

// ---- string conversions --------------------------------------------------------

QString RF_QStringFromName(const char* localText) { return localText ? QString::fromLocal8Bit(localText) : QString(); }

QString RF_WideCharsToQString(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

vl_widestring RF_QStringToWideString(const QString& text) {
  if (text.isEmpty() || text.size() >= (1 << 30)) return vl_widestring();
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// ---- names and digests -------------------------------------------------------------

QString RF_CreateUuidString() { return NewUuidMd5(); }

vl_widestring RF_CreateUuidWideString() { return RF_QStringToWideString(NewUuidMd5()); }

namespace {

// The raw MD5 of the file's whole content and its byte count; false when the
// file cannot be opened or read.
bool DigestFile(const QString& path, QByteArray& digest, qint64& size) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
  // OpenSSL's MD5 over large blocks: the side files of big downloads are
  // checked on every synchronisation, so this runs near memory speed.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  size = 0;
  while (true) {
    const qint64 got = file.read(block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), block.constData(), static_cast<size_t>(got)) != 1) return false;
    size += got;
  }
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), raw, &length) != 1) return false;
  digest = QByteArray(reinterpret_cast<const char*>(raw), static_cast<int>(length));
  return true;
}

}  // namespace

QString RF_GetFileMd5(const QString& path) {
  QByteArray digest;
  qint64 size = 0;
  if (!DigestFile(path, digest, size)) return QString();
  return QString::fromLatin1(digest.toHex());
}

QByteArray CFS_GetFileDigest(const QString& path) {
  QByteArray digest;
  qint64 size = 0;
  if (!DigestFile(path, digest, size) || size == 0) return QByteArray();
  return digest;
}

namespace {

// Every process that uses a private temporary folder holds a shared lock on
// the file beside it ("corvid-<uid>.lock") until it exits, so the start-up
// sweep of one program never takes the closed temporary file of another
// that is still running: it sweeps only when it can have the lock alone.
struct TempFolderUse {
  QString folder;
  int fd = -1;
  ~TempFolderUse() {
    if (fd >= 0) ::close(fd);
  }
};

TempFolderUse& FolderUse() {
  static TempFolderUse use;
  return use;
}

// The shared lock on folder's lock file (taken once per folder); false when
// the lock file cannot be ours (another owner, a link).
bool HoldFolderInUse(const QString& folder) {
  TempFolderUse& use = FolderUse();
  if (use.fd >= 0 && use.folder == folder) return true;
  if (use.fd >= 0) ::close(use.fd);
  use.fd = -1;
  use.folder = folder;
  const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral(".lock"));
  const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      ::flock(fd, LOCK_SH) != 0) {
    ::close(fd);
    return false;
  }
  use.fd = fd;
  return true;
}

}  // namespace

QString RF_PrivateTempDirPath() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (base.isEmpty() || !QFileInfo(base).isDir()) base = QDir::tempPath();
  return base + QStringLiteral("/corvid-%1").arg(::geteuid());
}

QString RF_GetPrivateTempDir() {
  const QString folder = RF_PrivateTempDirPath();
  const QByteArray native = QFile::encodeName(folder);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return QString();
  if (!IsPrivateFolder(native)) return QString();
  (void)HoldFolderInUse(folder);
  return folder;
}

QString RF_Md5OfDataViaTempFile(const QString& name) {
  const QString folder = RF_GetPrivateTempDir();
  if (folder.isEmpty()) return QString();
  if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
    QByteArray pattern = QFile::encodeName(folder + QLatin1Char('/') + name + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(pattern.data());  // exclusive, mode 0600
    if (fd >= 0) {
      ::close(fd);
      return QFile::decodeName(pattern);
    }
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QString path = folder + QLatin1Char('/') + NewUuidMd5();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
  }
  return QString();
}

// ---- leftovers of killed writes -------------------------------------------------------

CRF_OpenFileSet CRF_OpenFileSet::Collect() {
  CRF_OpenFileSet set;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (pid.isEmpty() || !pid.at(0).isDigit()) continue;
    const QDir fds(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"));
    // Other users' processes are not readable; they cannot open our 0600 files.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
      struct stat info {};
      if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &info) != 0) continue;
      if (S_ISREG(info.st_mode)) set.files.insert({quint64(info.st_dev), quint64(info.st_ino)});
    }
  }
  return set;
}

bool CRF_OpenFileSet::Holds(quint64 device, quint64 inode) const { return files.contains({device, inode}); }

namespace {
// Taken when the program is loaded, before any code of ours writes a file.
const qint64 g_processStartMs = QDateTime::currentMSecsSinceEpoch();
}  // namespace

qint64 RF_ProcessStartMs() { return g_processStartMs; }

bool RF_IsStaleLeftover(const QString& path, const CRF_OpenFileSet& open) {
  const qint64 start = RF_ProcessStartMs();
  if (start <= 0) return false;
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
  const qint64 written = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  // File times come from the kernel's coarse clock, a tick behind ours.
  if (written >= start - 20) return false;
  return !open.Holds(quint64(info.st_dev), quint64(info.st_ino));
}

namespace {

int RemoveLeftovers(const QString& folder, const QStringList& names, const CRF_OpenFileSet& open) {
  int removed = 0;
  for (const QString& name : names) {
    const QString path = folder + QLatin1Char('/') + name;
    if (!RF_IsStaleLeftover(path, open)) continue;
    if (::unlink(QFile::encodeName(path).constData()) != 0) continue;
    ++removed;
    RF_WriteLog(RF_LOG_MAIN, "Removed the leftover \"%s\" of an interrupted write", path.toUtf8().constData());
  }
  return removed;
}

}  // namespace

namespace {

const char kWorkingCopyRecord[] = ".download";

// What the suite's temporary writes name their files in the private folder.
bool IsTemporaryWriteName(const QString& name) {
  static const QRegularExpression names(
      QStringLiteral("^(?:[0-9a-f]{32}(?:\\.save[A-Za-z0-9]{6})?|\\.[0-9a-f]{32}\\.[A-Za-z0-9]{6})$"));
  return names.match(name).hasMatch();
}

// A regular file of ours (no link).
bool IsOwnPlainFile(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
         info.st_uid == ::geteuid();
}

QString BackupName(const QString& documentName, const QString& path) {
  const QString clean = RF_PlainFileName(documentName);
  return clean.isEmpty() ? QFileInfo(path).fileName() : clean;
}

// The office process of a record's third line ("<pid> <start time>").
RF_OfficeProcess RecordedOffice(const QByteArray& line) {
  const QList<QByteArray> parts = line.trimmed().split(' ');
  RF_OfficeProcess office;
  if (parts.size() != 2) return office;
  bool pidOk = false;
  bool startOk = false;
  office.pid = parts[0].toLongLong(&pidOk);
  office.startTime = parts[1].toULongLong(&startOk);
  if (!pidOk || !startOk || office.pid <= 0) return {};
  return office;
}

// An office program still shows the copy: the lock file it keeps beside an
// open document is there, or the process the host started on it still runs
// (the same process: its start time matches, so a reused ID does not count).
// Such a program holds no descriptor of the file, and its next save would
// write a copy nobody keeps any more.
bool OpenInOffice(const QString& copy, const RF_OfficeProcess& office) {
  const QFileInfo info(copy);
  if (QFileInfo::exists(info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#')))
    return true;
  return office.pid > 0 && office.startTime != 0 && RF_ProcessStartTime(office.pid) == office.startTime;
}

// The working copies a killed host left: each record read, its copy kept
// when changed, then both gone. Run with the folder to ourselves.
void KeepLeftoverWorkingCopies(const QString& folder, const CRF_OpenFileSet& open) {
  const QStringList records =
      QDir(folder).entryList({QStringLiteral("*") + QLatin1String(kWorkingCopyRecord)}, QDir::Files | QDir::Hidden);
  for (const QString& recordName : records) {
    const QString record = folder + QLatin1Char('/') + recordName;
    const QString copy = record.left(record.size() - int(sizeof(kWorkingCopyRecord) - 1));
    if (!IsOwnPlainFile(record)) continue;
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    file.close();
    const QString safeMd5 = QString::fromLatin1(lines.value(0).trimmed());
    const QString documentName = QString::fromUtf8(lines.value(1));
    struct stat info {};
    const bool present = ::lstat(QFile::encodeName(copy).constData(), &info) == 0;
    if (present) {
      // A copy some live process still has open is not left behind.
      if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || open.Holds(quint64(info.st_dev), quint64(info.st_ino)))
        continue;
      // Looked at again by the next start, once the office program is done.
      if (OpenInOffice(copy, RecordedOffice(lines.value(2)))) {
        RF_WriteLog(RF_LOG_MAIN, "The working copy \"%s\" is still open in an office program; left for a later start",
                    copy.toUtf8().constData());
        continue;
      }
      const QString md5 = RF_GetFileMd5(copy);
      if (md5.isEmpty()) continue;
      if (md5 != safeMd5) {
        // The user's edit: never dropped without a copy in the backup folder.
        if (RF_KeepInBackupFolder(copy, documentName, true).isEmpty()) continue;
      } else {
        (void)::unlink(QFile::encodeName(copy).constData());
        RF_WriteLog(RF_LOG_MAIN, "Removed the unchanged working copy \"%s\" a closed program left",
                    copy.toUtf8().constData());
      }
    }
    (void)::unlink(QFile::encodeName(record).constData());
  }
}

}  // namespace

QString RF_PlainFileName(const QString& text) {
  QString name = text;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  QString clean;
  for (QChar c : name)
    if (c.unicode() >= 0x20 && c.unicode() != 0x7F) clean += c;
  clean = clean.trimmed();
  if (clean == QLatin1String(".") || clean == QLatin1String("..")) return {};
  return clean;
}

bool RF_RecordWorkingCopy(const QString& copy, const QString& safeMd5, const QString& documentName,
                          const RF_OfficeProcess& office) {
  if (copy.isEmpty() || safeMd5.isEmpty()) return false;
  QByteArray text = safeMd5.toLatin1() + '\n';
  // One line: the name never carries a line break into the record.
  QString name = documentName;
  name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  text += name.toUtf8() + '\n';
  if (office.pid > 0 && office.startTime != 0)
    text += QByteArray::number(office.pid) + ' ' + QByteArray::number(office.startTime) + '\n';
  return RF_ReplaceFileAtomically(
      copy + QLatin1String(kWorkingCopyRecord), [&text](int fd) { return RF_WriteAll(fd, text.constData(), text.size()); },
      0600);
}

void RF_ForgetWorkingCopy(const QString& copy) {
  if (copy.isEmpty()) return;
  const QString record = copy + QLatin1String(kWorkingCopyRecord);
  if (IsOwnPlainFile(record)) (void)::unlink(QFile::encodeName(record).constData());
}

quint64 RF_ProcessStartTime(qint64 pid) {
  if (pid <= 0) return 0;
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = file.read(4096);
  // The command name, in parentheses, may hold blanks: the fields follow the
  // last ")"; the start time is the 22nd field, the 20th after it.
  const int close = stat.lastIndexOf(')');
  if (close < 0) return 0;
  const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
  if (fields.size() < 20) return 0;
  // A process that ended and waits to be reaped runs no more.
  if (fields[0] == "Z" || fields[0] == "X") return 0;
  bool ok = false;
  const quint64 start = fields[19].toULongLong(&ok);
  return ok ? start : 0;
}

namespace {

// The longest start of text, cut at a character boundary (a character the
// eye sees as one is never split), whose encoded form fits in budget bytes.
QString CutToBytes(const QString& text, qsizetype budget) {
  if (budget <= 0) return QString();
  if (QFile::encodeName(text).size() <= budget) return text;
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  qsizetype best = 0;
  for (qsizetype at = boundaries.toNextBoundary(); at > 0; at = boundaries.toNextBoundary()) {
    if (QFile::encodeName(text.left(int(at))).size() > budget) break;
    best = at;
  }
  return text.left(int(best));
}

}  // namespace

QString RF_FitBackupName(const QString& stamp, const QString& name, int nameLimit) {
  const auto bytes = [](const QString& text) { return qsizetype(QFile::encodeName(text).size()); };
  const QString whole = stamp + QLatin1Char('_') + name;
  if (nameLimit <= 0 || bytes(whole) <= nameLimit) return whole;
  // The extension tells what opens the file: kept whole while it fits.
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  const QString stem = name.left(name.size() - extension.size());
  const qsizetype fixed = bytes(stamp) + 1 + bytes(extension);
  if (fixed < nameLimit) return stamp + QLatin1Char('_') + CutToBytes(stem, nameLimit - fixed) + extension;
  // Not even the stamp and the extension fit: the stamp is cut, then the
  // extension.
  const QString extensionCut = CutToBytes(extension, nameLimit);
  return CutToBytes(stamp, nameLimit - bytes(extensionCut)) + extensionCut;
}

QString RF_KeepInBackupFolder(const QString& path, const QString& documentName, bool move) {
  const QString folder = RF_GetBackupPath();
  if (path.isEmpty() || folder.isEmpty() || !RF_MakePrivatePath(folder)) {
    RF_WriteLog(RF_LOG_BACKUP, "office document %s not kept: no backup folder %s", path.toUtf8().constData(),
                folder.toUtf8().constData());
    return QString();
  }
  const QString base = BackupName(documentName, path);
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
  const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
  const int nameLimit = limit > 0 && limit < 4096 ? int(limit) : 255;
  QString target = folder + QLatin1Char('/') + RF_FitBackupName(stamp, base, nameLimit);
  for (int n = 1; QFileInfo::exists(target) && n < 10000; ++n)
    target = folder + QLatin1Char('/') +
             RF_FitBackupName(stamp + QLatin1Char('_') + QString::number(n), base, nameLimit);
  bool kept = move && QFile::rename(path, target);
  if (!kept) {
    kept = QFile::copy(path, target);
    if (kept && move) QFile::remove(path);
  }
  if (!kept) {
    RF_WriteLog(RF_LOG_BACKUP, "office document %s not kept: cannot write %s", path.toUtf8().constData(),
                target.toUtf8().constData());
    return QString();
  }
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  RF_WriteLog(RF_LOG_BACKUP, "office document %s kept as %s", path.toUtf8().constData(), target.toUtf8().constData());
  return target;
}

int RF_RemoveStaleTempFiles() {
  const QString folder = RF_GetPrivateTempDir();
  if (folder.isEmpty()) return 0;
  // Another running program uses the folder: its closed files are no
  // leftovers. The sweep waits for a start with the folder to itself.
  TempFolderUse& use = FolderUse();
  if (use.fd < 0 || use.folder != folder || ::flock(use.fd, LOCK_EX | LOCK_NB) != 0) {
    RF_WriteLog(RF_LOG_MAIN, "The private temporary folder is in use by another program; no leftovers removed");
    return 0;
  }
  const CRF_OpenFileSet open = CRF_OpenFileSet::Collect();
  KeepLeftoverWorkingCopies(folder, open);
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  names.erase(std::remove_if(names.begin(), names.end(), [](const QString& name) { return !IsTemporaryWriteName(name); }),
              names.end());
  const int removed = names.isEmpty() ? 0 : RemoveLeftovers(folder, names, open);
  (void)::flock(use.fd, LOCK_SH);
  return removed;
}

int RF_RemoveStaleSiblings(const QString& path) {
  const QFileInfo document(path);
  const QString name = document.fileName();
  if (name.isEmpty()) return 0;
  // mkstemp's six characters: ".<name>.XXXXXX" of the atomic replace, and
  // "<name>.saveXXXXXX" of the writer's own file beside its target.
  static const QRegularExpression suffix(QStringLiteral("^\\.(save)?[A-Za-z0-9]{6}$"));
  QStringList names;
  for (const QString& entry : document.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const bool hidden = entry.startsWith(QLatin1Char('.') + name + QLatin1Char('.'));
    const QString rest = entry.mid(hidden ? name.size() + 1 : name.size());
    if (!hidden && !entry.startsWith(name)) continue;
    const QRegularExpressionMatch match = suffix.match(rest);
    // The hidden form never has "save", the plain form always.
    if (match.hasMatch() && match.capturedLength(1) == (hidden ? 0 : 4)) names << entry;
  }
  if (names.isEmpty()) return 0;
  return RemoveLeftovers(document.absolutePath(), names, CRF_OpenFileSet::Collect());
}

// ---- the window stream reader ------------------------------------------------------

void CRF_SubStreamReader::destroy(uint32_t flags) {
  this->~CRF_SubStreamReader();  // the base reader stays with its owner
  if (vl_destroy_frees_block(flags)) vl_free(this);
}

bool CRF_SubStreamReader::SetPosition(int32_t position) {
  if (position < 0 || position >= window.get_size()) return false;
  return window.set_position(position);
}

bool CRF_SubStreamReader::Read(void* buffer, int32_t count) { return window.read(buffer, count); }

bool CRF_SubStreamReader::ReadBlock(int32_t offset, void* buffer, int32_t count) {
  return window.read_block(offset, buffer, count);
}

CRF_SubStreamReader* RF_CreateSubStreamReader(vli_stream_reader* base, int32_t length) {
  if (!base) return nullptr;
  const int32_t size = base->get_size();
  return vl_new<CRF_SubStreamReader>(base, 0, length < size ? length : size);
}

// ---- files ------------------------------------------------------------------------

bool RF_CopyFileReplacing(const char16_t* source, const char16_t* target, int newFileMode) {
  vl_replace_options options;
  options.new_file_mode = newFileMode;
  return RF_CopyFileReplacing(source, target, options);
}

bool RF_CopyFileReplacing(const char16_t* source, const char16_t* target, const vl_replace_options& options) {
  if (!source || !target || !*source || !*target) return false;
  QFile input(QString::fromUtf16(source));
  if (!input.open(QIODevice::ReadOnly)) return false;
  return RF_ReplaceFileAtomically(
      QString::fromUtf16(target),
      [&input](int fd) {
        char block[65536];
        while (true) {
          const qint64 got = input.read(block, sizeof(block));
          if (got < 0) return false;
          if (got == 0) return input.atEnd();
          if (!RF_WriteAll(fd, block, got)) return false;
        }
      },
      options);
}

// ---- logging aids ------------------------------------------------------------------

QString RF_EventTypeName(int type) {
  static const QHash<int, QString> names = [] {
    QHash<int, QString> map;
    const QMetaEnum meta = QMetaEnum::fromType<QEvent::Type>();
    auto add = [&](int from, int to) {
      for (int value = from; value <= to; ++value)
        if (const char* key = meta.valueToKey(value)) map.insert(value, QStringLiteral("QEvent::") + QLatin1String(key));
    };
    const int ranges[][2] = {{0, 27},    {31, 31},   {33, 40},   {42, 43},   {50, 52},   {60, 60},   {62, 64},
                             {68, 69},   {71, 71},   {73, 83},   {87, 105},  {109, 118}, {120, 129}, {131, 132},
                             {152, 152}, {154, 189}, {191, 200}, {202, 215}};
    for (const auto& range : ranges) add(range[0], range[1]);
    map.insert(121, QStringLiteral("QEvent::ApplicationActivated"));
    map.insert(122, QStringLiteral("QEvent::ApplicationDeactivated"));
    map.insert(1000, QStringLiteral("QEvent::User"));
    return map;
  }();
  return names.value(type);
}

// ---- matrices ----------------------------------------------------------------------

vl_float_rect RF_TransformRect(const vl_matrix& m, const vl_float_rect& rect) {
  const float det = m.a * m.d - m.b * m.c;
  vl_matrix inverse;
  if (det != 0)
    inverse = vl_matrix(m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det,
                        (m.b * m.e - m.a * m.f) / det);
  vl_float_rect out = rect;
  inverse.transform_rect(out);
  return out;
}

vl_matrix RF_MakeRotationMatrix(int angle, const vl_float_rect& rect) {
  const int quarters = angle / 90;  // truncated toward zero
  const int r = quarters % 4;       // with the sign of quarters
  switch (r) {
    case 1:
    case -3:
      return vl_matrix(0, 1, -1, 0, std::fabs(rect.right - rect.left), 0);
    case 2:
    case -2:
      return vl_matrix(-1, 0, 0, -1, std::max(rect.left, rect.right), std::max(rect.bottom, rect.top));
    case 3:
    case -1:
      return vl_matrix(0, -1, 1, 0, 0, std::fabs(rect.bottom - rect.top));
    default:
      return vl_matrix();
  }
}

namespace {

int InheritedRotate(const pdf_object_dictionary* page) {
  constexpr int kMaxLevels = 32;
  const pdf_object_dictionary* dict = page;
  for (int level = 0; dict && level < kMaxLevels; ++level) {
    if (pdf_object* value = pdf_object_dictionary::get_element_value(dict, "Rotate"))
      return pdf_object::get_integer(value);
    const pdf_object_dictionary* parent =
        pdf_as_dictionary(pdf_object_dictionary::get_element_value(dict, "Parent"));
    if (parent == dict) break;
    dict = parent;
  }
  return 0;
}

}  // namespace

vl_matrix RF_MakePageRotationMatrix(const pdf_object_dictionary* sourcePage, const pdf_object_dictionary* targetPage,
                                    const vl_float_rect& S, const vl_float_rect& T) {
  const int delta = ((InheritedRotate(targetPage) - InheritedRotate(sourcePage) + 360) % 360 + 360) % 360;
  switch (delta) {
    case 0:
      return vl_matrix(1, 0, 0, 1, T.left - S.left, T.bottom - S.bottom);
    case 90:
      return vl_matrix(0, 1, -1, 0, S.top + T.left, T.bottom - S.left);
    case 180:
      return vl_matrix(-1, 0, 0, -1, S.right + T.left, S.top + T.bottom);
    case 270:
      return vl_matrix(0, -1, 1, 0, T.left - S.bottom, S.right + T.bottom);
    default:
      return vl_matrix();
  }
}

QString RF_ShortestNumberText(double value) {
  if (!std::isfinite(value)) return QString();
  char buffer[400];
  const double magnitude = std::fabs(value);
  const bool ordinary = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
  const std::to_chars_result result = ordinary ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                                               : std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) return QString();
  return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}
