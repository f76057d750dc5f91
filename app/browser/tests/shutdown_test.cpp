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
#include "reader/framework/network/tests/test_http_server.h"

namespace {

class ShutdownHome {
 public:
  ShutdownHome() {
    for (const char* name : {"home", "config", "data", "cache", "run", "tmp"})
      QDir().mkpath(dir.path() + QLatin1Char('/') + QLatin1String(name));
    QFile::setPermissions(dir.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  void Set(const QString& key, const QVariant& value) {
    QSettings settings(dir.path() + QStringLiteral("/config/MORROW/Corvid.conf"), QSettings::IniFormat);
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
    return env;
  }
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

}  // namespace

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
  ShutdownHome home;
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
