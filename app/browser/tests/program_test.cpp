// The program itself, started as a process: start-up, the single-instance
// hand-over, the relay's address, the page request and the ordered exit.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>

#include "app/browser/tests/browser_test_support.h"
#include "app/browser/tests/program_home.h"
#include "app/browser/tests/web_channel_page.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// With a test script when one is named.
std::unique_ptr<QProcess> Start(const ProgramHome& home, const QString& script = QString()) {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment env = home.Environment();
  if (!script.isEmpty()) env.insert(QStringLiteral("VL_TEST_SCRIPT"), script);
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->start(QStringLiteral(CORVID_PROGRAM), QStringList());
  return process;
}

// SIGTERM closes the windows the ordinary way; the exit code follows.
int Terminate(QProcess& process) {
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return -1000;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
}

int PageRequests(const TestHttpServer& server) {
  int count = 0;
  for (const TestRequest& request : server.Requests())
    if (request.target == "/") ++count;
  return count;
}

QString RelayListeners() {
  QProcess ss;
  ss.start(QStringLiteral("ss"), {QStringLiteral("-Hltn"), QStringLiteral("sport = :55857")});
  if (!ss.waitForFinished(10000)) return QStringLiteral("ss failed");
  return QString::fromLatin1(ss.readAllStandardOutput());
}

}  // namespace

TEST(CorvidProgram, LoadsTheServerHandsOverASecondStartAndEndsInOrder) {
  TestHttpServer server;
  server.SetRoute("/", HtmlPage("<html><head><title>ZOR</title></head><body>ZOR</body></html>"));
  ProgramHome home;
  home.Set(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("disable_auto_update"), 1);

  auto first = Start(home);
  ASSERT_TRUE(first->waitForStarted(10000));
  ASSERT_TRUE(WaitUntil([&] { return PageRequests(server) >= 1; }, 60000)) << first->readAll().toStdString();
  const QList<TestRequest> requests = server.Requests();
  const QByteArray agent = requests.first().headers.value("user-agent");
  EXPECT_TRUE(agent.endsWith(("Corvid/1.0 (" + RF_GetSystemVersion() + ")").toUtf8())) << agent.toStdString();

  // The program logs at start-up whether it took the relay's port; another
  // run's client on this machine may hold the port or let it go at any time,
  // so what the program found decides what to check, not an earlier probe.
  const bool relayRefused = home.Log().contains(QStringLiteral("ORB WebSocket Server: cannot listen on port 55857"));
  if (!relayRefused) {
    const QString listeners = RelayListeners();
    EXPECT_TRUE(listeners.contains(QStringLiteral("127.0.0.1:55857"))) << listeners.toStdString();
    for (const QString& line : listeners.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      EXPECT_TRUE(line.contains(QStringLiteral("127.0.0.1:55857"))) << line.toStdString();
  }

  auto second = Start(home);
  ASSERT_TRUE(second->waitForFinished(60000));
  EXPECT_EQ(second->exitCode(), 255);  // -1
  EXPECT_EQ(PageRequests(server), 1);
  EXPECT_EQ(first->state(), QProcess::Running);

  EXPECT_EQ(Terminate(*first), 0);
  const QString log = home.Log();
  EXPECT_TRUE(log.contains(QStringLiteral("Starting Corvid")));
  EXPECT_TRUE(log.contains(QStringLiteral("Terminating Corvid"))) << log.toStdString();
}

TEST(CorvidProgram, WithMultipleInstancesASecondStartRunsItsOwnWindow) {
  TestHttpServer server;
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = "<html><body>ZOR</body></html>";
  server.SetRoute("/", page);
  ProgramHome home;
  home.Set(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("disable_auto_update"), 1);
  home.Set(QStringLiteral("multiple_instance"), 1);

  auto first = Start(home);
  ASSERT_TRUE(WaitUntil([&] { return PageRequests(server) >= 1; }, 60000));
  auto second = Start(home);
  ASSERT_TRUE(WaitUntil([&] { return PageRequests(server) >= 2; }, 60000)) << second->readAll().toStdString();
  EXPECT_EQ(second->state(), QProcess::Running);
  EXPECT_EQ(Terminate(*second), 0);
  EXPECT_EQ(Terminate(*first), 0);
  // The first instance holds the relay's port: the second went on without it.
  EXPECT_TRUE(home.Log().contains(QStringLiteral("ORB WebSocket Server: cannot listen on port 55857")))
      << home.Log().toStdString();
}

// The server's page lists the keys of every object on its channel: none of
// QObject's own members is among them, and a call of deleteLater sent by
// hand over the page's transport is refused while "app" still answers.
TEST(CorvidProgram, ThePageSeesNoneOfQObjectsOwnMembers) {
  TestHttpServer server;
  server.SetRoute(
      "/",
      WebChannelPage(
          "  var own = ['deleteLater', 'destroyed', 'objectName', 'objectNameChanged', '_q_reregisterTimers'];"
          "  var names = Object.keys(ch.objects), listed = [];"
          "  names.forEach(function(n) { var keys = Object.getOwnPropertyNames(ch.objects[n]);"
          "   keys.forEach(function(k) { if (own.indexOf(k.split('(')[0]) >= 0) listed.push(n + '.' + k); }); });"
          "  qt.webChannelTransport.send(JSON.stringify({type: 6, object: 'app', method: 'deleteLater', args: [],"
          "                                             id: 100000}));"
          "  ch.objects.app.get_PluginMode(function(m) {"
          "   document.title = names.length + ' objects, listed: ' + (listed.join(' ') || 'none') + ', app answers ' + m;"
          "  });",
          "ZOR"));
  ProgramHome home;
  home.Set(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("disable_auto_update"), 1);
  const QString script = home.Script("timeout 90000\n"
                                     "wait @QWebEngineView\n"
                                     "expect @QWebEngineView title \"8 objects, listed: none, app answers 0\"\n"
                                     "quit\n");
  ASSERT_FALSE(script.isEmpty());

  auto program = Start(home, script);
  ASSERT_TRUE(program->waitForFinished(180000));
  const QString output = QString::fromUtf8(program->readAll());
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << output.right(3000).toStdString();
  EXPECT_EQ(program->exitCode(), 0) << output.right(3000).toStdString();
  // Refused in the page: the channel never saw the call.
  EXPECT_FALSE(output.contains(QStringLiteral("non-wrapped"))) << output.right(3000).toStdString();
}
