// A program of the browser client family started as a process, driven by
// its test script, and ended by SIGTERM in a dialog of its own: the
// first-start settings, the crash-report question. It ends with 0 and no
// crash log, and what the user had not decided stays for the next start.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>

#include "app/browser/tests/program_home.h"
#include "app/browser/tests/web_channel_page.h"
#include "reader/framework/network/tests/test_http_server.h"

// A started program whose output is gathered while it runs.
class ScriptedProgram {
 public:
  ScriptedProgram(const ProgramHome& home, const QString& program, const QByteArray& script) {
    QProcessEnvironment env = home.Environment();
    const QString path = home.Script(script);
    env.insert(QStringLiteral("VL_TEST_SCRIPT"), path);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, QStringList());
  }
  ~ScriptedProgram() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(10000);
    }
  }
  // Runs the event loop until the condition holds or the program ended.
  bool WaitFor(const std::function<bool()>& condition, int milliseconds = 90000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
      if (deadline.hasExpired() || process.state() == QProcess::NotRunning) return condition();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      process.waitForReadyRead(50);
      output += QString::fromLocal8Bit(process.readAll());
    }
    return true;
  }
  bool Printed(const QString& line) {
    return WaitFor([this, line] { return output.contains(line + QLatin1Char('\n')); });
  }
  // SIGTERM, then the exit code (-1000: did not end in time; -2000: crashed).
  int Terminate() {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(60000);
    output += QString::fromLocal8Bit(process.readAll());
    if (!ended) return -1000;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
  }
  QString output;
  QProcess process;
};

// SIGTERM while the first-start "System Setting" dialog is open; the user's
// click on "Exit" or (with a server typed) "Save" comes after it.
inline void ExpectCleanEndOnTerminateInTheFirstStartDialog(const QString& program, const QString& name,
                                                          const char* button) {
  TestHttpServer server;
  ProgramHome home;
  home.Set(name, QStringLiteral("disable_auto_update"), 1);
  home.Set(name, QStringLiteral("lang"), QStringLiteral("en"));
  const QByteArray typed = server.Url(QStringLiteral("/")).toString().toUtf8();
  {
    ScriptedProgram first(home, program,
                          "timeout 90000\n"
                          "wait #CORVIDSettingDialog\n"
                          "set #CORVIDSettingDialog>#serverComboBox \"" + typed + "\"\n"
                          "print asked\n"
                          "sleep 3000\n"
                          "click #CORVIDSettingDialog>#" + QByteArray(button) + "\n"
                          "print clicked\n");
    ASSERT_TRUE(first.Printed(QStringLiteral("asked"))) << first.output.toStdString();
    EXPECT_EQ(first.Terminate(), 0) << first.output.toStdString();
    EXPECT_FALSE(first.output.contains(QStringLiteral("clicked\n"))) << first.output.toStdString();
    EXPECT_EQ(home.CrashLogs(), QStringList());
  }
  // No client is left behind: the next start asks again in a window of its own.
  ScriptedProgram next(home, program, "timeout 90000\nwait #CORVIDSettingDialog\nprint asked\n");
  ASSERT_TRUE(next.Printed(QStringLiteral("asked"))) << next.output.toStdString();
  EXPECT_EQ(next.Terminate(), 0) << next.output.toStdString();
  EXPECT_EQ(home.CrashLogs(), QStringList());
}

// SIGTERM while the crash-report question waits (shown, or before it is):
// the report stays, and the next start asks again.
inline void ExpectTheCrashReportKeptOnTerminateDuringTheQuestion(const QString& program, const QString& name,
                                                                bool shown) {
  TestHttpServer server;
  server.SetRoute("/", HtmlPage("<html><body>ZOR</body></html>"));
  ProgramHome home;
  home.Set(name, QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(name, QStringLiteral("disable_auto_update"), 1);
  home.Set(name, QStringLiteral("disable_local_time_monitor"), 1);
  home.Set(name, QStringLiteral("lang"), QStringLiteral("en"));
  const QString crashLog = home.Path(QStringLiteral("data/MORROW/Corvid/CRASHLOG.TXT"));
  {
    QDir().mkpath(QFileInfo(crashLog).path());
    QFile file(crashLog);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Abnormal Program Termination\n");
  }
  const QByteArray ask = "timeout 90000\nwait =Send\nprint asked\n";
  {
    // Not yet shown: at the script's first turn of an event loop, before
    // the report's question (asked a second after the start, at the soonest).
    ScriptedProgram first(home, program, shown ? ask : QByteArray("print started\n"));
    ASSERT_TRUE(first.Printed(QString::fromLatin1(shown ? "asked" : "started"))) << first.output.toStdString();
    EXPECT_EQ(first.Terminate(), 0) << first.output.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(crashLog));
  // Nothing was sent either.
  for (const TestRequest& request : server.Requests()) EXPECT_FALSE(request.target.contains("crash_log"));
  ScriptedProgram next(home, program, ask);
  ASSERT_TRUE(next.Printed(QStringLiteral("asked"))) << next.output.toStdString();
  EXPECT_EQ(next.Terminate(), 0) << next.output.toStdString();
  EXPECT_TRUE(QFileInfo::exists(crashLog));
}
