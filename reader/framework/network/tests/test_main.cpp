// One application object for all network tests: the single-instance
// application (a QApplication) and the reader's application object, with
// every per-user folder inside a temporary folder of this process.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/rf_singleton_application.h"
#include "reader/framework/network/tests/net_test_support.h"

namespace {
QMutex g_log_mutex;
QStringList g_log_lines;
QtMessageHandler g_previous_handler = nullptr;
QString g_root;

void CaptureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  {
    QMutexLocker lock(&g_log_mutex);
    g_log_lines.append(message);
  }
  if (type != QtDebugMsg && g_previous_handler) g_previous_handler(type, context, message);
}
}  // namespace

void LogCapture::Install() { g_previous_handler = qInstallMessageHandler(CaptureMessage); }

void LogCapture::Clear() {
  QMutexLocker lock(&g_log_mutex);
  g_log_lines.clear();
}

QStringList LogCapture::Lines() {
  QMutexLocker lock(&g_log_mutex);
  return g_log_lines;
}

bool LogCapture::Contains(const QString& text) {
  QMutexLocker lock(&g_log_mutex);
  for (const QString& line : g_log_lines)
    if (line.contains(text)) return true;
  return false;
}

QString LogCapture::Joined() { return Lines().join(QLatin1Char('\n')); }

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

int main(int argc, char** argv) {
  QTemporaryDir root;
  if (!root.isValid()) return 3;
  g_root = root.path();
  for (const char* name : {"home", "config", "data", "cache", "run"})
    QDir().mkpath(g_root + QLatin1Char('/') + QLatin1String(name));
  ::chmod(QFile::encodeName(g_root + QStringLiteral("/run")).constData(), 0700);
  qputenv("HOME", QFile::encodeName(g_root + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_root + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(g_root + QStringLiteral("/data")));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(g_root + QStringLiteral("/cache")));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(g_root + QStringLiteral("/run")));
  qputenv("QT_QPA_PLATFORM", "offscreen");

  testing::InitGoogleTest(&argc, argv);
  // Kept for the whole run: tearing the offscreen platform down leaks inside Qt.
  static SingletonApplication* app = new SingletonApplication(argc, argv);
  (void)app;
  LogCapture::Install();
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("CorvidNetworkTest"),
              QCoreApplication::applicationDirPath());
  const int result = RUN_ALL_TESTS();
  RF_ReleaseApp();
  return result;
}

// The leak checker's fontconfig suppression comes with the shared module table.
