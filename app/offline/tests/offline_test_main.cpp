// One application object for every test of the program: a QCoreApplication
// and the reader's application object under the offline program's names,
// with the per-user folders in a temporary folder of this process (each test
// then takes a home of its own, RF_TestHome).
#include "app/offline/tests/offline_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/rf_server_clock.h"

namespace {

// Guards g_log_lines, as Qt runs the handler on whichever thread logs, and the worker tests make
// calls off the main thread.
QMutex g_log_mutex;
QStringList g_log_lines;
QtMessageHandler g_previous_handler = nullptr;

// Stores the line under the lock, then forwards it with the lock released, so a previous handler
// that logs something itself does not block on the mutex. Debug lines are captured but not
// forwarded.
void CaptureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  {
    QMutexLocker lock(&g_log_mutex);
    g_log_lines.append(message);
  }
  if (type != QtDebugMsg && g_previous_handler) g_previous_handler(type, context, message);
}

const QString kOrganisation = QStringLiteral("MORROW");
const QString kApplication = QStringLiteral("Quillpad");

}  // namespace

// Call it once: a second call would get CaptureMessage back as the previous handler, and a
// forwarded message would then call itself without end.
void LogCapture::Install() { g_previous_handler = qInstallMessageHandler(CaptureMessage); }

// Empties the captured lines and leaves the log files that Joined() also reads; those change with
// the home.
void LogCapture::Clear() {
  QMutexLocker lock(&g_log_mutex);
  g_log_lines.clear();
}

// Copies the lines under the lock and reads the files after releasing it, so threads that log do
// not wait for the disk. The newline after the last line lets a search text ending in "\n" match
// there too. A message both echoed and written to a file shows up twice, so use this to test for
// presence, not to count.
QString LogCapture::Joined() {
  QStringList lines;
  {
    QMutexLocker lock(&g_log_mutex);
    lines = g_log_lines;
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + LogFilesText();
}

bool LogCapture::Contains(const QString& text) { return Joined().contains(text); }

// The condition is tested before the deadline, so one that already holds gives true even with 0
// milliseconds.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents returns at once when nothing is pending; the short sleep keeps the loop from
    // spinning.
    if (!condition()) QThread::msleep(1);
  }
  return true;
}

QString LogFilesText() {
  QString text;
  QDirIterator it(RF_GetLogDir(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) text += QString::fromLocal8Bit(file.readAll());
  }
  return text;
}

// For "/a?x=1%262" and "x" this gives "1&2". A target without "?" gives a null string, and a
// missing name an empty one, so the two look alike to isEmpty().
QString QueryValue(const QByteArray& target, const QString& name) {
  const int mark = target.indexOf('?');
  if (mark < 0) return QString();
  const QUrlQuery query(QString::fromLatin1(target.mid(mark + 1)));
  return query.queryItemValue(name, QUrl::FullyDecoded);
}

TestRoute Answer(const QByteArray& body, int status, const QByteArray& reason) {
  TestRoute route;
  route.status = status;
  route.reason = reason;
  route.body = body;
  return route;
}

void OfflineTest::SetUp() {
  ASSERT_TRUE(home.IsValid());
  app = RF_GetApp();
  ASSERT_NE(app, nullptr);
  // The shared manager takes the network time-out as its transfer time-out
  // when it is made: made here with the default, so a test's short time-out
  // is the wait's alone.
  app->GetNetworkAccessManager();
  savedNetworkTimeout = app->networkTimeout;
  savedUploadTimeout = app->uploadTimeout;
  QSettings(kOrganisation, kApplication).remove(QStringLiteral("allow_http_login"));
  CRF_ServerClock::Reset();
  LogCapture::Clear();
}

// Runs even when an assertion in SetUp failed, hence the check of app.
void OfflineTest::TearDown() {
  if (app) {
    app->networkTimeout = savedNetworkTimeout;
    app->uploadTimeout = savedUploadTimeout;
  }
  QSettings(kOrganisation, kApplication).remove(QStringLiteral("allow_http_login"));
  CRF_ServerClock::Reset();
}

void OfflineTest::SetHttpLogin(const QVariant& value) {
  QSettings settings(kOrganisation, kApplication);
  settings.setValue(QStringLiteral("allow_http_login"), value);
  settings.sync();
}

int main(int argc, char** argv) {
  // Declared before the application object and so destroyed after it: the folders outlast whatever
  // still uses them.
  QTemporaryDir root;
  if (!root.isValid()) return 3;
  for (const char* name : {"home", "config", "data", "cache", "run"})
    QDir().mkpath(root.path() + QLatin1Char('/') + QLatin1String(name));
  ::chmod(QFile::encodeName(root.path() + QStringLiteral("/run")).constData(), 0700);
  // Set before the first QSettings and before the application objects exist, because the paths are
  // looked up from the environment.
  qputenv("HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path() + QStringLiteral("/cache")));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path() + QStringLiteral("/run")));
  qputenv("LANG", "C.UTF-8");

  testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  // QSettings fixes its folder at first use: the process's own, not a test's.
  QSettings(kOrganisation, kApplication).sync();
  LogCapture::Install();
  RF_StartApp(kOrganisation, kApplication, QCoreApplication::applicationDirPath());
  const int result = RUN_ALL_TESTS();
  RF_ReleaseApp();
  return result;
}
