/*
 * Creates, checks, reads and deletes files in one private folder, and rewrites pictures in place.
 * Protecting, removing and taking a file all pass the same folder test first. That test asks for
 * the folder again on each call, so its owner and mode are checked anew and nothing is cached.
 * Writing a picture skips the test and takes a path anywhere.
 */
#include "app/browser/capture/zor_capture_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"

namespace {
constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
}

QString ZOR_CaptureDir() {
  const QString base = RF_GetPrivateTempDir();
  if (base.isEmpty()) return QString();
  const QString dir = base + QStringLiteral("/capture");
  const QByteArray native = QFile::encodeName(dir);
  // EEXIST passes because the folder outlives the call that made it; the lstat below decides
  // whether what stands there is used.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return QString();
  struct stat info {};
  // Ours, a real folder, closed to others: anything else is not used.
  if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return QString();
  // A folder found at 0755 gives 0055 here and is tightened; 0700 gives 0 and is left alone.
  if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) return QString();
  return dir;
}

QString ZOR_NewCaptureFile(const QString& suffix) {
  const QString dir = ZOR_CaptureDir();
  if (dir.isEmpty()) return QString();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QString path = dir + QLatin1Char('/') + RF_CreateUuidString().remove(QLatin1Char('{')).remove(QLatin1Char('}')) +
                         (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    // O_EXCL fails on a name already taken, even by a link; the next attempt draws a new UUID.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
  }
  return QString();
}

bool ZOR_IsCaptureFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QString dir = ZOR_CaptureDir();
  if (dir.isEmpty()) return false;
  const QFileInfo info(path);
  // Compares the parent folder only: a file in a subfolder fails, while a name not yet created
  // passes.
  return !info.isSymLink() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(dir);
}

void ZOR_ProtectCaptureFile(const QString& path) {
  if (ZOR_IsCaptureFile(path) && QFileInfo::exists(path)) QFile::setPermissions(path, kOwnerFile);
}

bool ZOR_WriteImageFile(const QImage& image, const QString& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&buffer, QFileInfo(path).suffix().toLatin1());
  // Encoded in memory first, so a failed encoding returns before path is touched.
  return writer.write(image) && RF_WriteFileAtomically(path, bytes, 0600);
}

void ZOR_RemoveCaptureFile(const QString& path) {
  if (ZOR_IsCaptureFile(path)) QFile::remove(path);
}

QByteArray ZOR_TakeCaptureFile(const QString& path) {
  if (!ZOR_IsCaptureFile(path)) return QByteArray();
  QByteArray bytes;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  file.close();
  QFile::remove(path);
  return bytes;
}
