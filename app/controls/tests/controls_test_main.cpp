// One offscreen QApplication and application object for every test of the
// program, with the per-user folders in a temporary folder of this process.
#include "app/controls/tests/controls_test_support.h"

#include <QApplication>
#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <sys/stat.h>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"

// The leak checker's fontconfig suppression comes with the empty module
// table (fake_module_table.cpp) the office control's dialogs need.

namespace {

QMutex g_log_mutex;
QStringList g_log_lines;
QtMessageHandler g_previous_handler = nullptr;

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

QString LogCapture::Joined() {
  QStringList lines;
  {
    QMutexLocker lock(&g_log_mutex);
    lines = g_log_lines;
  }
  QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
  QDirIterator it(RF_GetLogDir(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
  }
  return text;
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

OpensslRun RunOpenssl(const QString& folder, const QStringList& arguments, const QByteArray& input) {
  OpensslRun run;
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("openssl"), arguments);
  if (!process.waitForStarted(30000)) return run;
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished(5000);
    return run;
  }
  run.out = process.readAll();
  run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return run;
}

bool WriteFile(const QString& folder, const QString& name, const QByteArray& bytes) {
  QFile file(folder + QLatin1Char('/') + name);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const TestCa& TestCa::Get() {
  static const TestCa ca = [] {
    static QTemporaryDir dir;
    TestCa made;
    made.folder = dir.path();
    made.ok = dir.isValid() &&
              RunOpenssl(made.folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                       "ca.key", "-out", "ca.pem", "-days", "30", "-subj",
                                       "/CN=Test Certificate Authority"})
                  .ok;
    return made;
  }();
  return ca;
}

QByteArray TestCa::Sign(const QByteArray& requestPem) const {
  static QAtomicInt counter;
  const QString name = QStringLiteral("issue%1").arg(counter.fetchAndAddRelaxed(1));
  if (!ok || !WriteFile(folder, name + QStringLiteral(".csr"), requestPem)) return {};
  const OpensslRun run =
      RunOpenssl(folder, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                          "-set_serial", QString::number(1000 + counter.loadRelaxed()), "-days", "1",
                          "-copy_extensions", "copy", "-out", name + ".pem"});
  if (!run.ok) return {};
  QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".pem"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString FormValue(const QByteArray& body, const QString& name) {
  for (const QByteArray& pair : body.split('&')) {
    const int eq = pair.indexOf('=');
    if (eq < 0 || QString::fromLatin1(pair.left(eq)) != name) continue;
    QByteArray value = pair.mid(eq + 1);
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
  }
  return QString();
}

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

  testing::InitGoogleTest(&argc, argv);
  // Never deleted, as in the reader's test programs: the offscreen platform
  // does not free its screen when the application goes.
  static int app_argc = argc;
  static QApplication* application = new QApplication(app_argc, argv);
  (void)application;
  LogCapture::Install();
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), QCoreApplication::applicationDirPath());
  const int result = RUN_ALL_TESTS();
  RF_ReleaseApp();
  return result;
}
