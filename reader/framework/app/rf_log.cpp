#include "reader/framework/app/rf_log.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
#include <climits>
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
// against it: a file removed, renamed by a rotation or replaced by another
// process is reopened, so lines land exactly where an open per line would
// put them. The check is one stat of the path, or, where the path can be
// watched (below), one look at a watch that has seen nothing since.
struct HeldFile {
  QString path;
  QByteArray native;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  // The watch of the path: an epoll set over an inotify instance (the file
  // and every folder above it) and the mount table; -1 when the path is
  // checked by a stat per line.
  int watch = -1;
  int notify = -1;
  int mounts = -1;
  void DropWatch() {
    for (int* handle : {&watch, &notify, &mounts}) {
      if (*handle >= 0) ::close(*handle);
      *handle = -1;
    }
  }
  void Close() {
    DropWatch();
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Local file systems: there inotify queues the event of a rename, removal
// or creation before the call that made it returns, so a line written after
// that call sees it. Network file systems change under other machines'
// hands unseen and keep the stat per line.
bool IsLocalFileSystem(const char* native) {
  struct statfs fs {};
  if (::statfs(native, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
      return true;
    default:
      return false;
  }
}

bool SameFile(const HeldFile& slot, const struct stat& onDisk) {
  return onDisk.st_dev == slot.device && onDisk.st_ino == slot.inode;
}

// Watches what decides where the path leads: the file (attributes, which
// take in its link count; moved; removed), every folder from its own up to
// the root (entries made, removed or moved in or out; attributes; moved;
// removed) and the mount table. Only for an absolute path without symbolic
// links (a link's target folders would go unwatched) on local file systems
// all the way up. Called with the file just opened; any failure leaves the
// stat per line.
void WatchPath(HeldFile& slot) {
  slot.DropWatch();
  const QByteArray& native = slot.native;
  if (!native.startsWith('/')) return;
  char resolved[PATH_MAX];
  if (!::realpath(native.constData(), resolved) || native != QByteArray(resolved)) return;
  slot.notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  slot.mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  slot.watch = ::epoll_create1(EPOLL_CLOEXEC);
  bool ok =
      slot.notify >= 0 && slot.mounts >= 0 && slot.watch >= 0 && IsLocalFileSystem(native.constData()) &&
      ::inotify_add_watch(slot.notify, native.constData(), IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF) >= 0;
  constexpr uint32_t kFolderEvents =
      IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF;
  for (int cut = native.lastIndexOf('/'); ok && cut >= 0;
       cut = cut > 0 ? native.lastIndexOf('/', cut - 1) : -1) {
    const QByteArray folder = cut > 0 ? native.left(cut) : QByteArray("/");
    ok = IsLocalFileSystem(folder.constData()) &&
         ::inotify_add_watch(slot.notify, folder.constData(), kFolderEvents) >= 0;
  }
  struct epoll_event notifyEvent {};
  notifyEvent.events = EPOLLIN;
  notifyEvent.data.fd = slot.notify;
  struct epoll_event mountEvent {};
  mountEvent.events = EPOLLPRI | EPOLLERR;
  mountEvent.data.fd = slot.mounts;
  ok = ok && ::epoll_ctl(slot.watch, EPOLL_CTL_ADD, slot.notify, &notifyEvent) == 0 &&
       ::epoll_ctl(slot.watch, EPOLL_CTL_ADD, slot.mounts, &mountEvent) == 0;
  // A change between the open and the watches: the path must still lead
  // to the file once they are in place.
  struct stat onDisk {};
  ok = ok && ::stat(native.constData(), &onDisk) == 0 && SameFile(slot, onDisk);
  if (!ok) slot.DropWatch();
}

enum class WatchSays { Quiet, Changed, Lost };

// What the watch saw since the last line: nothing; events that call for a
// stat of the path; or events after which the watch itself no longer
// covers the path (a watched file or folder moved or removed, the mount
// table changed, events dropped), so it is made anew.
WatchSays LookAtWatch(HeldFile& slot) {
  struct epoll_event ready[2];
  int count;
  do {
    count = ::epoll_wait(slot.watch, ready, 2, 0);
  } while (count < 0 && errno == EINTR);
  if (count == 0) return WatchSays::Quiet;
  if (count < 0) return WatchSays::Lost;
  WatchSays says = WatchSays::Changed;
  for (int i = 0; i < count; ++i)
    if (ready[i].data.fd == slot.mounts) says = WatchSays::Lost;
  alignas(struct inotify_event) char buffer[4096];
  while (true) {
    const ssize_t got = ::read(slot.notify, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) return WatchSays::Lost;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW))
        says = WatchSays::Lost;
      at += static_cast<ssize_t>(sizeof(struct inotify_event)) + event->len;
    }
  }
  return says;
}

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

// Whether the held file is still the one the path leads to.
bool StillThePath(HeldFile& slot) {
  if (slot.fd < 0) return false;
  const WatchSays says = slot.watch >= 0 ? LookAtWatch(slot) : WatchSays::Lost;
  if (says == WatchSays::Quiet) return true;
  struct stat onDisk {};
  const bool same = ::stat(slot.native.constData(), &onDisk) == 0 && SameFile(slot, onDisk);
  // A watch that no longer covers the path is made anew over it (a path
  // that cannot be watched then stays with the stat per line).
  if (same && says == WatchSays::Lost && slot.watch >= 0) WatchPath(slot);
  return same;
}

// Called under the log mutex. folder (may be empty) is made when the file
// has to be opened anew.
void AppendToFile(const QString& path, const QString& folder, const QByteArray& bytes) {
  HeldFile& slot = SlotFor(path);
  if (!StillThePath(slot)) {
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
    WatchPath(slot);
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
