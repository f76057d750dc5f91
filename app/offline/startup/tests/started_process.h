// A program the start-up tests start as a process of its own, with the lines
// it wrote on its standard output. Every wait has a time-out, and a process
// still running when the object goes is killed.
#pragma once

#include <QElapsedTimer>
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
