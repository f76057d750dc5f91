#include "reader/framework/app/rf_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <cerrno>
#include <cstdarg>
#include <limits>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log_scramble.h"

namespace {

constexpr qint64 kRotateSize = 33554432;  // 32 MiB

QMutex& LogMutex() {
  static QMutex mutex;
  return mutex;
}

QString LogPath(const CRF_App* app) { return RF_GetLogDir() + QLatin1Char('/') + app->logFileName; }

}  // namespace

// Without user information and query: no password or access token reaches the log.
QString RF_LoggableUrl(const QUrl& url) {
  QString text = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString();
  const CRF_App* app = RF_GetApp();
  if (app && app->encryptLog) text = RF_ScrambleForLog(text);
  return text;
}

bool RF_MakePrivatePath(const QString& folder) {
  if (folder.isEmpty()) return false;
  if (QFileInfo(folder).isDir()) return true;
  const QString clean = QDir::cleanPath(folder);
  int from = clean.startsWith(QLatin1Char('/')) ? 1 : 0;
  while (true) {
    const int slash = clean.indexOf(QLatin1Char('/'), from);
    const QString part = slash < 0 ? clean : clean.left(slash);
    if (!part.isEmpty() && !QFileInfo(part).isDir()) {
      const QByteArray native = QFile::encodeName(part);
      if (::mkdir(native.constData(), 0700) != 0 && !QFileInfo(part).isDir()) return false;
    }
    if (slash < 0) break;
    from = slash + 1;
  }
  return QFileInfo(folder).isDir();
}

namespace {

// An open log file held between lines. Before each line the path is checked
// against it (one stat): a file removed, renamed by a rotation or replaced by
// another process is reopened, so lines land exactly where an open per line
// would put them, at the cost of one system call instead of a folder check,
// an open and a close.
struct HeldFile {
  QString path;
  QByteArray native;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The main log and the backup log; any other path takes the slot used less
// recently.
HeldFile& SlotFor(const QString& path) {
  static HeldFile held[2];
  static int last = 0;
  for (int i = 0; i < 2; ++i)
    if (held[i].fd >= 0 && held[i].path == path) return held[last = i];
  last = held[0].fd < 0 ? 0 : held[1].fd < 0 ? 1 : 1 - last;
  HeldFile& slot = held[last];
  slot.Close();
  slot.path = path;
  slot.native = QFile::encodeName(path);
  return slot;
}

// Called under the log mutex. folder (may be empty) is made when the file
// has to be opened anew.
void AppendToFile(const QString& path, const QString& folder, const QByteArray& bytes) {
  HeldFile& slot = SlotFor(path);
  struct stat onDisk {};
  const bool same = slot.fd >= 0 && ::stat(slot.native.constData(), &onDisk) == 0 && onDisk.st_dev == slot.device &&
                    onDisk.st_ino == slot.inode;
  if (!same) {
    slot.Close();
    if (!folder.isEmpty()) RF_MakePrivatePath(folder);
    slot.fd = ::open(slot.native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (slot.fd < 0) return;  // the line is lost, the echo still happens
    struct stat opened {};
    if (::fstat(slot.fd, &opened) != 0) {
      slot.Close();
      return;
    }
    slot.device = opened.st_dev;
    slot.inode = opened.st_ino;
  }
  const char* data = bytes.constData();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(slot.fd, data, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      slot.Close();  // full disk, size limit: the rest is lost, the next line tries afresh
      return;
    }
    data += written;
    left -= written;
  }
}

// "yyyy-MM-dd hh:mm:ss.zzz" of the current local time, as QDateTime formats
// it. Date and time to the second are formatted once per second of the
// clock (a change of time zone or locale shows from the next second); the
// milliseconds are added in the locale's digits. Called under the log mutex.
QString Stamp() {
  static qint64 cachedSecond = std::numeric_limits<qint64>::min();
  static QString prefix;
  static QChar zero;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  qint64 second = now / 1000;
  if (now % 1000 < 0) --second;
  const int msec = static_cast<int>(now - second * 1000);
  if (second != cachedSecond) {
    prefix = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime)
                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss."));
    zero = QLocale::system().zeroDigit();
    cachedSecond = second;
  }
  QString stamp = prefix;
  stamp.append(QChar(zero.unicode() + msec / 100));
  stamp.append(QChar(zero.unicode() + msec / 10 % 10));
  stamp.append(QChar(zero.unicode() + msec % 10));
  return stamp;
}

void WriteLine(const char* category, const QString& path, const QString& folder, const QString& message) {
  QString line;
  {
    // The stamp is made under the lock too: the time-zone set-up behind the
    // first local times of a process is not safe from several threads at
    // once (it gave an empty stamp), and lines then follow their stamps.
    QMutexLocker locker(&LogMutex());
    const QString stamp = Stamp();
    line = category ? QStringLiteral("[%1] %2: %3").arg(QString::fromUtf8(category), stamp, message)
                    : QStringLiteral("%1: %2").arg(stamp, message);
    QByteArray bytes = line.toLocal8Bit();
    bytes.append("\r\n");
    AppendToFile(path, folder, bytes);
  }
  qDebug().noquote() << line;
}

}  // namespace

void RF_WriteLogLine(const char* category, const QString& path, const QString& message) {
  WriteLine(category, path, QString(), message);
}

void RF_WriteLog(int kind, const char* format, ...) {
  const CRF_App* app = RF_GetApp();
  if (!app || !format) return;
  const char* category = nullptr;
  switch (kind) {
    case RF_LOG_MAIN:
    case RF_LOG_BACKUP:
      break;
    case RF_LOG_READER:
      category = "reader";
      break;
    case RF_LOG_CONFIG:
      category = "config";
      break;
    case RF_LOG_SCRIPT:
      category = "script";
      break;
    case RF_LOG_OFFICE:
      category = "office";
      break;
    default:
      return;
  }
  va_list args;
  va_start(args, format);
  const QString message = QString::vasprintf(format, args);
  va_end(args);
  if (kind == RF_LOG_BACKUP) {
    const QString folder = RF_GetAppDataDir() + QStringLiteral("/backup");
    WriteLine(nullptr, folder + QStringLiteral("/backup.txt"), folder, message);
    return;
  }
  const QString folder = RF_GetLogDir();
  WriteLine(category, folder + QLatin1Char('/') + app->logFileName, folder, message);
}

void RF_LogRequestStart(const char* name, const QString& url) {
  RF_WriteLog(RF_LOG_MAIN, "%s: Start..., url=%s", name ? name : "", RF_LoggableUrl(QUrl(url)).toUtf8().constData());
}

void RF_LogRequestEnd(const char* name, const QString& url, int statusCode) {
  RF_WriteLog(RF_LOG_MAIN, "%s: End, status_code=%d, url=%s", name ? name : "", statusCode,
              RF_LoggableUrl(QUrl(url)).toUtf8().constData());
}

QString RF_GetLogDir() { return RF_GetAppDataDir() + QStringLiteral("/log"); }

void RF_RotateLogFile() {
  const CRF_App* app = RF_GetApp();
  if (!app) return;
  const QString path = LogPath(app);
  const QFileInfo info(path);
  if (!info.isFile() || info.size() < kRotateSize) return;
  for (int n = 1; n < 1000000; ++n) {
    const QString candidate = RF_GetLogDir() + QStringLiteral("/log%1.txt").arg(n);
    if (QFileInfo::exists(candidate)) continue;
    QFile::rename(path, candidate);
    return;
  }
}
