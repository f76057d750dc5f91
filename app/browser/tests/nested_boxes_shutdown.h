// A program of the browser client family ended by SIGTERM while dialogs of
// its window run their own event loops: the time tip over a download's Save
// dialog. It ends the ordinary way: exit status 0, no crash log, its last
// log line written.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QThread>

#include <csignal>

#include "app/browser/tests/program_home.h"
#include "app/browser/tests/web_channel_page.h"
#include "reader/framework/network/tests/test_http_server.h"

// Two shapes of the download: a page that sends the browser to one at
// once, or a start page that is itself served as a download (its content
// type application/octet-stream).
inline void ExpectCleanEndOnTerminateOverNestedBoxes(const QString& program, const QString& name,
                                                    bool startPageIsDownload = false) {
  TestHttpServer server;
  const QByteArray downloaded = startPageIsDownload ? "/" : "/file.bin";
  if (startPageIsDownload) {
    TestRoute file;
    file.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    file.body = "data";
    server.SetRoute("/", file);
  } else {
    // Its Save dialog opens.
    TestRoute page;
    page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    page.body = "<html><body><script>location.href = '/file.bin';</script></body></html>";
    server.SetRoute("/", page);
    server.SetRoute("/file.bin", Attachment("file.bin", "data"));
  }
  ProgramHome home;
  home.Set(name, QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(name, QStringLiteral("disable_auto_update"), 1);
  home.Set(name, QStringLiteral("disable_local_time_monitor"), 1);

  QProcess process;
  process.setProcessEnvironment(home.Environment());
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, QStringList());
  ASSERT_TRUE(process.waitForStarted(10000));
  // No time server answers on the server's host: the tip comes up.
  const auto bothAsked = [&] {
    bool download = false;
    for (const TestRequest& request : server.Requests())
      if (request.target == downloaded) download = true;
    return download && home.Log().contains(QStringLiteral("Fetching server time failed"));
  };
  QDeadlineTimer deadline(60000);
  while (!bothAsked() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  ASSERT_TRUE(bothAsked()) << process.readAll().toStdString() << home.Log().toStdString();
  // Both boxes up, one inside the other's loop.
  QThread::msleep(3000);
  ASSERT_EQ(process.state(), QProcess::Running) << process.readAll().toStdString();

  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(process.readAll());
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("free(): invalid pointer"))) << output.toStdString();
  EXPECT_EQ(home.CrashLogs(), QStringList());
  EXPECT_TRUE(home.Log().contains(QStringLiteral("Terminating ") + name)) << home.Log().toStdString();
}
