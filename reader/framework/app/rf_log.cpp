#include "reader/framework/app/rf_log.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <cstdarg>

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

void RF_WriteLogLine(const char* category, const QString& path, const QString& message) {
  // The stamp is made under the lock too: the time-zone set-up behind the
  // first local times of a process is not safe from several threads at
  // once (it gave an empty stamp), and lines then follow their stamps.
  QMutexLocker locker(&LogMutex());
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
  const QString line = category ? QStringLiteral("[%1] %2: %3").arg(QString::fromUtf8(category), stamp, message)
                                : QStringLiteral("%1: %2").arg(stamp, message);
  qDebug().noquote() << line;
  QByteArray bytes = line.toLocal8Bit();
  bytes.append("\r\n");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;  // the line is lost, the echo happened
  file.write(bytes);
  file.close();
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
    RF_MakePrivatePath(folder);
    RF_WriteLogLine(nullptr, folder + QStringLiteral("/backup.txt"), message);
    return;
  }
  RF_MakePrivatePath(RF_GetLogDir());
  RF_WriteLogLine(category, LogPath(app), message);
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
