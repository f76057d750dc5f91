// Shared set-up of the app-layer tests: one QApplication per test program
// (offscreen), and per test a temporary folder that HOME and XDG_* point to,
// so settings, data and logs never leave it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"

inline QApplication* EnsureTestApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "reader_framework_app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("MORROW"));
  QCoreApplication::setApplicationName(QStringLiteral("VellumReader"));
  return app;
}

// While it lives, no file of the process may grow past `bytes` (also for
// root, which ignores folder permissions): writes beyond fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved{};
  sighandler_t previous = nullptr;
};

class AppTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestApplication();
    ASSERT_TRUE(home.isValid());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      saved.append(qgetenv(name));
      const QString folder = home.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv(name, QFile::encodeName(folder));
    }
  }
  void TearDown() override {
    while (RF_GetApp()) RF_ReleaseApp();
    int i = 0;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      qputenv(name, saved.value(i++));
  }
  // Starts the application object with the test folder as its program folder.
  CRF_App* StartApp(const QString& settingsApplication = QStringLiteral("VellumReader")) {
    return RF_StartApp(QStringLiteral("MORROW"), settingsApplication, home.path() + QStringLiteral("/program"));
  }
  QString Path(const QString& relative) const { return home.path() + QLatin1Char('/') + relative; }

  QTemporaryDir home;
  QList<QByteArray> saved;
};
