// The capture tests' application: a QApplication under the client's names,
// offscreen with the software Quick backend, every per-user folder (and the
// private temporary folder) in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "reader/framework/app/rf_app.h"

namespace {
// Sets up the environment before QApplication is built, since Qt reads the platform choice at that
// point, then runs the tests between RF_StartApp and RF_ReleaseApp and publishes the temporary
// folder through TestRoot().
QString g_root;
}

QString TestRoot() { return g_root; }

int main(int argc, char** argv) {
  QTemporaryDir root;
  if (!root.isValid()) return 3;
  g_root = root.path();
  for (const char* name : {"home", "config", "data", "cache", "runtime"})
    QDir().mkpath(root.path() + QLatin1Char('/') + QLatin1String(name));
  // Qt expects the runtime folder to be accessible to its owner only.
  QFile::setPermissions(root.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path() + QStringLiteral("/cache")));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path() + QStringLiteral("/runtime")));
  // A platform chosen by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("MORROW"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
  int result = 0;
  {
    // The inner block destroys the application before root deletes the folders.
    QApplication application(argc, argv);
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), QCoreApplication::applicationDirPath());
    result = RUN_ALL_TESTS();
    // No event loop runs after the tests, so objects waiting in deleteLater() are deleted here,
    // while the application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RF_ReleaseApp();
  }
  return result;
}
