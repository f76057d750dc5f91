// The security tests' process set-up: one application on the offscreen
// platform, per-user folders of this run and the engine, for every test of
// the program. Apart from the fixtures, so that a program that only borrows
// a test PKI or a token keeps its own application and screen.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "engine/form/vl_engine.h"
#include "security_test_support.h"

namespace sec_test {

void environment::SetUp() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Per-user folders of everything under test go to a folder of this run.
  static QTemporaryDir home;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    qputenv(name, home.path().toLocal8Bit());
  static int argc = 1;
  static char name[] = "security_tests";
  static char* argv[] = {name, nullptr};
  // Kept for the whole run: tearing the offscreen platform down leaks inside Qt.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  ASSERT_TRUE(vl_engine_startup());
}

void environment::TearDown() {
  vl_engine_shutdown();
}

}  // namespace sec_test

static ::testing::Environment* const g_security_environment =
    ::testing::AddGlobalTestEnvironment(new sec_test::environment);

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its configuration cache until exit when Qt lays out text;
// that block is the system library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
