#include "reader/framework/app/rf_cache_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include "reader/framework/app/rf_log.h"

void RF_OpenCacheDatabase(QSqlDatabase& database) {
  const QString path = database.databaseName();
  RF_WriteLog(RF_LOG_MAIN, "CACHE_DB_PATH:\t%s", path.toUtf8().constData());
  const QFileInfo file(path);
  const QString folder = file.absolutePath();
  if (RF_MakePrivatePath(folder)) ::chmod(QFile::encodeName(folder).constData(), 0700);
  // Made here with its final mode, so SQLite never creates it world-readable
  // (its journal files take the database file's mode).
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  if (!database.open()) RF_WriteLog(RF_LOG_MAIN, "Open database failed!");
}
