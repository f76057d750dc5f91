// The environment the browser programs run in under a process test: home,
// XDG folders and temporary folder in the test's own folder, the offscreen
// platform with software drawing and the web engine without its sandbox
// (tests run as root), the test script, and the leak checker told what the
// toolkit keeps.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// No time server answers on the loopback: the window's tip about it comes
// five seconds after the page's address was set, unless a document closed
// by the page's reader took it away first (closing a document closes the
// open boxes). Once the page is ready these lines wait past that moment and
// close the tip if it is there, so that it takes no later key or click.
inline constexpr char kDismissTimeTip[] =
    "sleep 6500\n"
    "dismiss \"@QMessageBox>=System time synchronization failed!\"\n";

// A profile of the named program whose server is the page's address; no
// update check.
inline bool PrepareProfile(const QTemporaryDir& home, const QUrl& server,
                           const QString& program = QStringLiteral("Corvid")) {
  for (const char* folder : {"home", "config", "data", "cache", "run"})
    if (!QDir().mkpath(home.filePath(folder))) return false;
  QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QSettings settings(home.filePath(QStringLiteral("config/MORROW/%1.conf").arg(program)), QSettings::IniFormat);
  settings.setValue(QStringLiteral("server"), server.toString());
  settings.setValue(QStringLiteral("disable_auto_update"), 1);
  settings.sync();
  return settings.status() == QSettings::NoError;
}

inline QProcessEnvironment ClientEnvironment(const QTemporaryDir& home, const QString& script) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.filePath("home"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath("cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath("run"));
  env.insert(QStringLiteral("TMPDIR"), home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  env.insert(QStringLiteral("VL_TEST_SCRIPT"), script);
  // Under the leak checker: the web engine, the offscreen platform, udev and
  // fontconfig keep blocks of their own until exit (no frame of ours in them).
  const QString suppressions = home.filePath(QStringLiteral("lsan.supp"));
  QFile file(suppressions);
  if (file.open(QIODevice::WriteOnly))
    file.write("leak:libQt5WebEngineCore.so\nleak:libqoffscreen.so\nleak:libudev.so\nleak:libfontconfig.so\n");
  env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=%1:fast_unwind_on_malloc=0").arg(suppressions));
  return env;
}

// What a program's scripted run left: whether it ended within four minutes,
// its exit code (-2 when it crashed or was killed), its output lines and its
// whole standard error (where a sanitizer report would be).
struct ClientRun {
  bool finished = false;
  int exitCode = -1;
  QStringList lines;
  QString errors;
};

// Runs `program` in the test's folder with `script` as its test script.
inline ClientRun RunClient(const QTemporaryDir& home, const QByteArray& script, const QString& program) {
  ClientRun run;
  const QString path = home.filePath(QStringLiteral("script.txt"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size()) return run;
  file.close();
  QProcess process;
  process.setProcessEnvironment(ClientEnvironment(home, path));
  process.start(program, QStringList());
  run.finished = process.waitForFinished(240000);
  if (!run.finished) {
    process.kill();
    process.waitForFinished(10000);
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
  run.errors = QString::fromUtf8(process.readAllStandardError());
  return run;
}
