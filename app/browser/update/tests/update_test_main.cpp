// The update tests' application: a QCoreApplication and the reader's
// application object under the client's names, every per-user folder in a
// temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "reader/framework/app/rf_app.h"

namespace {
// Filled once in main before the tests run; TestRoot hands it to them, and it stays empty until
// then.
QString g_root;
}

QString TestRoot() { return g_root; }

int main(int argc, char** argv) {
  // Declared first so that it is destroyed last: the folder is deleted only after the application
  // object has gone.
  QTemporaryDir root;
  if (!root.isValid()) return 3;
  g_root = root.path();
  for (const char* name : {"home", "config", "data", "cache"})
    QDir().mkpath(root.path() + QLatin1Char('/') + QLatin1String(name));
  // The variables have to be set before the first settings or path lookup, or that lookup would
  // reach the real user's folders.
  qputenv("HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path() + QStringLiteral("/cache")));
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("MORROW"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
  QCoreApplication application(argc, argv);
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).sync();
  // applicationDirPath needs the QCoreApplication above.
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), QCoreApplication::applicationDirPath());
  const int result = RUN_ALL_TESTS();
  RF_ReleaseApp();
  return result;
}
