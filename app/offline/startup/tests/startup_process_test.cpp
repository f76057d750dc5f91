// The start-up as a process (the probe: the start-up function with a
// stand-in main window): the single-instance hand-over between two started
// processes, the login loop, an online login handing the typed password to
// the window in memory, and a later offline login with it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QUuid>

#include <memory>

#include "app/offline/startup/tests/started_process.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

// The space and the ampersand both have a meaning in URL-encoded forms, so a login that sent the
// password unescaped would change it. The last test also searches the files on disk for these same
// bytes.
const QString kPassword = QStringLiteral("pa ss&word");

TestRoute Reply(const QByteArray& body) {
  TestRoute route;
  route.body = body;
  return route;
}

// One started probe and the lines it wrote.
class Probe : public StartedProcess {
 public:
  // QUILLPAD_STARTUP_PROBE has to be a macro that expands to a plain string literal, since
  // QStringLiteral works on literals only.
  Probe(const QProcessEnvironment& environment, const QStringList& arguments)
      : StartedProcess(QStringLiteral(QUILLPAD_STARTUP_PROBE), environment, arguments) {}
};

class StartupProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    // A fresh key for each test keeps probes of other tests or parallel runs from reaching each
    // other, while all probes of one test share it. Id128 writes the UUID as 32 hex digits without
    // braces or hyphens.
    instanceKey = QStringLiteral("quillpad_test_") + QUuid::createUuid().toString(QUuid::Id128);
    // A loopback port nobody listens on: a login there gets no reply.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The listener is local to SetUp and closes on
    // return, so only its number stays in use.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    serverAddress = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    WriteSettings({});
  }
  // The program's settings file in the probes' configuration folder.
  void WriteSettings(const QStringList& extra) {
    // Each call replaces the whole file, so extra lines from an earlier call are gone. A failed
    // ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(WriteQuillpadSettings(home.Path(QStringLiteral("xdg_config_home")), extra));
  }
  // The members are read at the time of the call, so a test that wants another server must set
  // serverAddress before Start.
  QProcessEnvironment Environment(const QString& script) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();  // the test's home
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("PROBE_INSTANCE_KEY"), instanceKey);
    environment.insert(QStringLiteral("PROBE_SCRIPT"), script);
    environment.insert(QStringLiteral("PROBE_SERVER"), serverAddress);
    environment.insert(QStringLiteral("PROBE_USER"), QStringLiteral("zhang"));
    environment.insert(QStringLiteral("PROBE_PASSWORD"), kPassword);
    return environment;
  }
  // The pointer is a local of the test body and goes before the fixture's members, so a probe
  // still running is killed while home still exists.
  std::unique_ptr<Probe> Start(const QString& script, const QStringList& arguments = {}) {
    return std::make_unique<Probe>(Environment(script), arguments);
  }

  RF_TestHome home;
  QString instanceKey;
  QString serverAddress;
};

TEST_F(StartupProcessTest, ASecondStartHandsOverItsLastArgumentAndExits) {
  auto first = Start(QStringLiteral("wait"));
  // Waiting for the dialog makes sure the first process is up before the second starts; otherwise
  // either could become the one that receives the message.
  ASSERT_TRUE(first->WaitForLine(QStringLiteral("dialog 1"))) << first->Errors().toStdString();
  auto second = Start(QStringLiteral("exit"), {QStringLiteral("first-argument"), QStringLiteral("open-this")});
  // Unix keeps the low eight bits of an exit code, so -1 arrives as 255. It can't be confused with
  // the -1000 and -2000 of Finish.
  EXPECT_EQ(second->Finish(), 255);  // -1
  EXPECT_FALSE(second->Lines().contains(QStringLiteral("dialog 1")));
  ASSERT_TRUE(first->WaitForLine(QStringLiteral("message open-this")));
  // The first then leaves through Exit.
  EXPECT_EQ(first->Finish(), 255);
  EXPECT_TRUE(first->Lines().contains(QStringLiteral("released 1")));
}

TEST_F(StartupProcessTest, WithMultipleInstancesASecondStartRunsNormally) {
  auto first = Start(QStringLiteral("wait"));
  ASSERT_TRUE(first->WaitForLine(QStringLiteral("dialog 1"))) << first->Errors().toStdString();
  // The first process is already running; the changed file is there for the second one's start.
  WriteSettings({QStringLiteral("multiple_instance=1")});
  auto second = Start(QStringLiteral("exit"), {QStringLiteral("ignored")});
  EXPECT_EQ(second->Finish(), 255);
  // The exit code is 255 for a hand-over as well, so the dialog line is what shows a normal run.
  EXPECT_TRUE(second->Lines().contains(QStringLiteral("dialog 1")));
  EXPECT_FALSE(first->Lines().contains(QStringLiteral("message ignored")));
  // With the guard back on, a third start reaches the first.
  WriteSettings({QStringLiteral("multiple_instance=0")});
  auto third = Start(QStringLiteral("exit"), {QStringLiteral("bye")});
  EXPECT_EQ(third->Finish(), 255);
  EXPECT_TRUE(first->WaitForLine(QStringLiteral("message bye")));
  EXPECT_EQ(first->Finish(), 255);
}

struct LoopCase {
  const char* name;
  QString script;
  // The number of the last dialog expected: with "escape,escape,exit" each escape brings up
  // another dialog and exit leaves the third, so 3.
  int dialogs;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class LoginLoopTable : public StartupProcessTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoginLoopTable, OnlyLeavingTheDialogEndsTheProgram) {
  const LoopCase& c = GetParam();
  auto probe = Start(c.script);
  EXPECT_EQ(probe->Finish(), 255) << probe->Errors().toStdString();
  // Read after Finish, so the list holds the complete output.
  const QStringList lines = probe->Lines();
  for (int i = 1; i <= c.dialogs; ++i) EXPECT_TRUE(lines.contains(QStringLiteral("dialog %1").arg(i))) << i;
  // For dialogs = 3 the loop wants "dialog 1" to "dialog 3", and this line rules out a fourth.
  // contains compares whole lines, so "dialog 1" would not match "dialog 10".
  EXPECT_FALSE(lines.contains(QStringLiteral("dialog %1").arg(c.dialogs + 1)));
  EXPECT_TRUE(lines.filter(QStringLiteral("main-window")).isEmpty());
  EXPECT_TRUE(lines.contains(QStringLiteral("released 1")));
}

INSTANTIATE_TEST_SUITE_P(
    Startup, LoginLoopTable,
    ::testing::Values(LoopCase{"exit", QStringLiteral("exit"), 1}, LoopCase{"close", QStringLiteral("close"), 1},
                      LoopCase{"escape_shows_a_new_dialog", QStringLiteral("escape,escape,exit"), 3},
                      // A failed login (nothing cached, no server) shows a new one.
                      LoopCase{"failed_login_shows_a_new_dialog", QStringLiteral("login,exit"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupProcessTest, AnOnlineLoginOpensTheWindowAndALaterStartLogsInOffline) {
  auto server = std::make_unique<TestHttpServer>();
  server->SetRoute("/qix/api/v1/token", Reply(R"({"status":"success","token":"tok"})"));
  server->SetRoute("/qix/api/v1/gcp_system_log", Reply(R"({"status":"success"})"));
  server->SetRoute("/orb/api/v1/record_project", Reply(R"({"status":"success","project_list":[{"project_id":"p1"}]})"));
  // Replaces the dead port from SetUp, and must come before Start copies it into the environment.
  serverAddress = server->Url(QString()).toString();

  auto online = Start(QStringLiteral("login"));
  EXPECT_EQ(online->Finish(), 0) << online->Errors().toStdString();
  QStringList lines = online->Lines();
  // Built once and expected from both logins: the offline one must report the same server, user
  // and typed password.
  const QString window =
      QStringLiteral("main-window server=%1 user=zhang user_type=0 password=typed").arg(serverAddress);
  EXPECT_TRUE(lines.contains(window)) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("window-shown")));
  EXPECT_TRUE(lines.contains(QStringLiteral("state organisation=MORROW application=Quillpad attributes=1111 plugins=1 "
                                            "style=1 title=ORB Offline Verizo Divi version=%1 drag=1")
                                 .arg(RF_GetFileVersion())))
      << lines.filter(QStringLiteral("state")).join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("released 1")));
  // No warm-up request was sent: only the login's own calls arrived.
  QStringList paths;
  for (const TestRequest& request : server->Requests()) paths << QString::fromLatin1(request.target.split('?').first());
  // The whole list is compared, so an extra request, a missing one or another order fails. The
  // token route is expected twice, first and last.
  EXPECT_EQ(paths, (QStringList{"/qix/api/v1/token", "/qix/api/v1/gcp_system_log", "/orb/api/v1/record_project",
                                "/qix/api/v1/token"}));

  // The project list arrived; no file below the home holds the password.
  bool projects = false;
  // QDir::Hidden is needed because the iterator otherwise skips dot files, and a password stored
  // in one would go unnoticed. The online probe has ended by now, so it writes nothing more during
  // the scan.
  QDirIterator it(home.Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(QLatin1String("/projects.json"))) projects = true;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(kPassword.toUtf8())) << path.toStdString();
  }
  EXPECT_TRUE(projects);

  // The server is gone: the same password logs in offline.
  server.reset();
  // serverAddress still names the stopped server, so this login can only succeed from what the
  // online one left below home.
  auto offline = Start(QStringLiteral("login"));
  EXPECT_EQ(offline->Finish(), 0) << offline->Errors().toStdString();
  lines = offline->Lines();
  EXPECT_TRUE(lines.contains(window)) << lines.join(QLatin1Char('|')).toStdString();
}

}  // namespace
