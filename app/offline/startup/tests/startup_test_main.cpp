// One offscreen QApplication and one application object for the in-process
// tests (the drag filter, the warm-up request), with the per-user folders in
// a temporary folder; the start-up itself runs in probe processes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "reader/framework/app/rf_app.h"

int main(int argc, char** argv) {
  QTemporaryDir root;
  if (!root.isValid()) return 3;
  for (const char* name : {"home", "config", "data", "cache", "run"})
    QDir().mkpath(root.path() + QLatin1Char('/') + QLatin1String(name));
  ::chmod(QFile::encodeName(root.path() + QStringLiteral("/run")).constData(), 0700);
  qputenv("HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path() + QStringLiteral("/cache")));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path() + QStringLiteral("/run")));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LANG", "C.UTF-8");

  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).sync();
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Quillpad"), QCoreApplication::applicationDirPath());
  const int result = RUN_ALL_TESTS();
  RF_ReleaseApp();
  return result;
}
