// A home of its own for the browser client started as a process by a test:
// its folders, its settings, its log and any crash log it wrote.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A home of its own for the started programs, with the client's settings.
class ProgramHome {
 public:
  ProgramHome() {
    for (const char* name : {"home", "config", "data", "cache", "run", "tmp"})
      QDir().mkpath(dir.path() + QLatin1Char('/') + QLatin1String(name));
    QFile::setPermissions(dir.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // A setting of the application's .conf ("Corvid" unless named).
  void Set(const QString& key, const QVariant& value) { Set(QStringLiteral("Corvid"), key, value); }
  void Set(const QString& application, const QString& key, const QVariant& value) {
    QSettings settings(dir.path() + QStringLiteral("/config/MORROW/%1.conf").arg(application), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("TMPDIR"), dir.path() + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Under the leak checker: the web engine, the offscreen platform and
    // udev keep blocks of their own until exit (no frame of ours in them).
    const QString suppressions = dir.path() + QStringLiteral("/lsan.supp");
    QFile file(suppressions);
    if (file.open(QIODevice::WriteOnly))
      file.write("leak:libQt5WebEngineCore.so\nleak:libqoffscreen.so\nleak:libudev.so\nleak:libfontconfig.so\n");
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=%1:fast_unwind_on_malloc=0").arg(suppressions));
    return env;
  }
  // A test script (VL_TEST_SCRIPT) in the home's folder: its path, empty
  // when it cannot be written.
  QString Script(const QByteArray& lines) const {
    const QString path = dir.path() + QStringLiteral("/script.txt");
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(lines) == lines.size() ? path : QString();
  }
  // A path inside the home's folder ("home" is HOME).
  QString Path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
  QString Log() const {
    QFile file(dir.path() + QStringLiteral("/data/MORROW/Corvid/log/log.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // Every crash log the program could have written below its folders.
  QStringList CrashLogs() const {
    QStringList found;
    QProcess find;
    find.start(QStringLiteral("find"), {dir.path(), QStringLiteral("-name"), QStringLiteral("CRASHLOG.TXT")});
    if (find.waitForFinished(10000))
      found = QString::fromLocal8Bit(find.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return found;
  }

 private:
  QTemporaryDir dir;
};
