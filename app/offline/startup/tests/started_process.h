// A program the start-up tests start as a process of its own, with the lines
// it wrote on its standard output. Every wait has a time-out, and a process
// still running when the object goes is killed. And the programs' settings
// file they start with.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class StartedProcess {
 public:
  StartedProcess(const QString& program, const QProcessEnvironment& environment, const QStringList& arguments) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
  }
  ~StartedProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  bool WaitForLine(const QString& line, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!Lines().contains(line)) {
      if (timer.hasExpired(milliseconds) || process.state() == QProcess::NotRunning) return Lines().contains(line);
      process.waitForReadyRead(100);
    }
    return true;
  }
  // The exit code, or -1000 when it did not end in time (it is then
  // killed), -2000 when it crashed.
  int Finish(int milliseconds = 30000) {
    if (!process.waitForFinished(milliseconds)) {
      process.kill();
      process.waitForFinished(5000);
      return -1000;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
  }
  QStringList Lines() {
    output += QString::fromUtf8(process.readAllStandardOutput());
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QString Errors() {
    errors += QString::fromUtf8(process.readAllStandardError());
    return errors;
  }

 private:
  QProcess process;
  QString output;
  QString errors;
};

// The programs' settings file below the configuration folder: a [General]
// group with the test settings every start needs and the extra lines; false
// when it could not be written.
inline bool WriteQuillpadSettings(const QString& configHome, const QStringList& extra) {
  const QString folder = configHome + QStringLiteral("/MORROW");
  if (!QDir().mkpath(folder)) return false;
  QFile file(folder + QStringLiteral("/Quillpad.conf"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QStringList lines = QStringList{QStringLiteral("[General]"), QStringLiteral("allow_http_login=1"),
                                        QStringLiteral("scramble_key=00112233445566778899aabbccddeeff"),
                                        QStringLiteral("lang=en")} +
                            extra;
  const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8() + '\n';
  return file.write(bytes) == bytes.size() && file.flush();
}
