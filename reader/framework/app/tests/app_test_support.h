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
#include "reader/framework/tests/reader_test_home.h"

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
    RF_EnsureTestApplication();
    ASSERT_TRUE(home.IsValid());
  }
  void TearDown() override {
    while (RF_GetApp()) RF_ReleaseApp();
  }
  // Starts the application object with the test folder as its program folder.
  CRF_App* StartApp(const QString& settingsApplication = QStringLiteral("VellumReader")) {
    return RF_StartApp(QStringLiteral("MORROW"), settingsApplication, home.Root() + QStringLiteral("/program"));
  }
  QString Path(const QString& relative) const { return home.Path(relative); }

  RF_TestHome home;
};
