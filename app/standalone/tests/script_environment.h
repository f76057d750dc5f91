// The environment the stand-alone programs run in under an end-to-end
// test: the offscreen platform, home, XDG folders and temporary folder in
// the test's own folder, and the test script; and a scripted run in it.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

inline QProcessEnvironment ScriptEnvironment(const QTemporaryDir& home, const QString& script) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  env.insert(QStringLiteral("TMPDIR"), home.path());
  env.insert(QStringLiteral("VL_TEST_SCRIPT"), script);
  return env;
}

// What a program run under a script left: its exit code (-1 when it did
// not end in time, -2 when it crashed), the lines it printed and the end of
// its error output.
struct ScriptRun {
  int exitCode = -1;
  QStringList lines;
  QString errors;
};

// Runs the program with the script `text` in the home (as "script.txt"),
// under the environment above and the extra variables.
inline ScriptRun RunScript(const QString& program, const QStringList& arguments, const QTemporaryDir& home,
                           const QByteArray& text, const QProcessEnvironment& extra = QProcessEnvironment()) {
  const QString script = home.filePath(QStringLiteral("script.txt"));
  QFile file(script);
  ScriptRun result;
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return result;
  file.close();
  QProcessEnvironment environment = ScriptEnvironment(home, script);
  for (const QString& key : extra.keys()) environment.insert(key, extra.value(key));
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  if (!process.waitForFinished(300000)) {
    process.kill();
    process.waitForFinished(10000);
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  result.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
  result.errors = QString::fromUtf8(process.readAllStandardError()).right(3000);
  return result;
}

// The texts of a script's "clipboard" lines (JSON strings), in order.
inline QStringList ClipboardLines(const QStringList& out) {
  QStringList texts;
  for (const QString& line : out) {
    if (line.startsWith(QLatin1String("clipboard ")))
      texts << QJsonDocument::fromJson("[" + line.mid(10).toUtf8() + "]").array().at(0).toString();
  }
  return texts;
}

// Writes a fixture whole; false when any byte did not reach the file.
inline bool WriteBytes(const QString& path, const char* data, qint64 size) {
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(data, size) == size;
}
inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  return WriteBytes(path, bytes.constData(), bytes.size());
}
inline bool WriteBytes(const QString& path, const std::string& bytes) {
  return WriteBytes(path, bytes.data(), static_cast<qint64>(bytes.size()));
}
