// The program ended by SIGTERM while dialogs of its window run their own
// event loops: the time tip over a download's Save dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include "app/browser/tests/browser_test_support.h"
#include "app/browser/tests/program_home.h"
#include "reader/framework/network/tests/test_http_server.h"

TEST(CorvidShutdown, TerminatedWhileTheTimeTipIsOverASaveDialogItEndsCleanly) {
  TestHttpServer server;
  // The page sends the browser to a download at once: its Save dialog opens.
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = "<html><body><script>location.href = '/file.bin';</script></body></html>";
  server.SetRoute("/", page);
  TestRoute file;
  file.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
  file.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"file.bin\"")));
  file.body = "data";
  server.SetRoute("/file.bin", file);
  ProgramHome home;
  home.Set(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("disable_auto_update"), 1);
  home.Set(QStringLiteral("disable_local_time_monitor"), 1);

  QProcess corvid;
  corvid.setProcessEnvironment(home.Environment());
  corvid.setProcessChannelMode(QProcess::MergedChannels);
  corvid.start(QStringLiteral(CORVID_PROGRAM), QStringList());
  ASSERT_TRUE(corvid.waitForStarted(10000));
  // No time server answers on the server's host: the tip comes up.
  const auto downloadAsked = [&] {
    for (const TestRequest& request : server.Requests())
      if (request.target == "/file.bin") return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return downloadAsked() && home.Log().contains(QStringLiteral("Fetching server time failed")); },
                        60000))
      << corvid.readAll().toStdString() << home.Log().toStdString();
  // Both boxes up, one inside the other's loop.
  QThread::msleep(3000);
  ASSERT_EQ(corvid.state(), QProcess::Running) << corvid.readAll().toStdString();

  ::kill(static_cast<pid_t>(corvid.processId()), SIGTERM);
  ASSERT_TRUE(corvid.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(corvid.readAll());
  EXPECT_EQ(corvid.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(corvid.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("free(): invalid pointer"))) << output.toStdString();
  EXPECT_EQ(home.CrashLogs(), QStringList());
  EXPECT_TRUE(home.Log().contains(QStringLiteral("Terminating Corvid"))) << home.Log().toStdString();
}
