// One application for every test of the program: a QApplication with shared
// GL contexts (the web engine wants them), the reader's application object
// under the client's names, and the per-user folders in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include "app/browser/tests/browser_test_support.h"
#include "reader/framework/app/rf_app.h"

namespace {
QString g_root;
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!condition()) QThread::msleep(1);
  }
  return true;
}

QString TestRoot() { return g_root; }

void SetCorvidSetting(const QString& key, const QVariant& value) {
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Corvid"));
  if (value.isValid())
    settings.setValue(key, value);
  else
    settings.remove(key);
  settings.sync();
}

QString CorvidSetting(const QString& key) {
  return QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).value(key).toString();
}

int main(int argc, char** argv) {
  QTemporaryDir root;
  if (!root.isValid()) return 3;
  g_root = root.path();
  for (const char* name : {"home", "config", "data", "cache", "run"})
    QDir().mkpath(root.path() + QLatin1Char('/') + QLatin1String(name));
  ::chmod(QFile::encodeName(root.path() + QStringLiteral("/run")).constData(), 0700);
  qputenv("HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path() + QStringLiteral("/cache")));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path() + QStringLiteral("/run")));
  qputenv("LANG", "C.UTF-8");

  testing::InitGoogleTest(&argc, argv);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QCoreApplication::setOrganizationName(QStringLiteral("MORROW"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
  int result = 0;
  {
    QApplication application(argc, argv);
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).sync();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), QCoreApplication::applicationDirPath());
    result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RF_ReleaseApp();
  }
  return result;
}
