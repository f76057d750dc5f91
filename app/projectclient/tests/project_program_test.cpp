// The project-management programs, started as processes against a loopback
// server: each reads its own settings, names itself in the user agent and
// the log, offers its submission formats and ends in order; the main
// client, built from the same start-up, keeps FDF only.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>

#include "app/browser/tests/program_home.h"
#include "app/browser/tests/program_terminate.h"
#include "app/projectclient/project_client.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

std::unique_ptr<QProcess> Start(const ProgramHome& home, const QString& program) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(home.Environment());
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->start(program, QStringList());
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

TestRoute Page() {
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = "<html><head><title>ZOR</title></head><body>ZOR</body></html>";
  return page;
}

struct ProgramRow {
  const char* name;
  const char* path;
  const char* formatsLine;  // null: no such line (FDF only)
  bool ownActionTexts;
};

class ProjectProgram : public ::testing::TestWithParam<ProgramRow> {};

}  // namespace

TEST_P(ProjectProgram, LoadsItsOwnServerUnderItsOwnNameAndEndsWithZero) {
  const ProgramRow& row = GetParam();
  const QString name = QString::fromLatin1(row.name);
  TestHttpServer own, other;
  own.SetRoute("/", Page());
  other.SetRoute("/", Page());
  ProgramHome home;
  // The program's own settings name one server, a sibling program's another.
  const QString sibling =
      name == QStringLiteral("Corvid") ? QStringLiteral("Pallas") : QStringLiteral("Corvid");
  for (const auto& [application, server] : {std::make_pair(name, &own), std::make_pair(sibling, &other)}) {
    home.Set(application, QStringLiteral("server"), server->Url(QStringLiteral("/")).toString());
    home.Set(application, QStringLiteral("disable_auto_update"), 1);
  }

  auto process = Start(home, QString::fromLocal8Bit(row.path));
  ASSERT_TRUE(process->waitForStarted(10000));
  ASSERT_TRUE(WaitUntil([&] { return PageRequests(own) >= 1; }, 60000)) << process->readAll().toStdString();
  const QByteArray agent = own.Requests().first().headers.value("user-agent");
  EXPECT_TRUE(agent.contains(" " + name.toUtf8() + "/1.0 (")) << agent.toStdString();
  EXPECT_EQ(process->state(), QProcess::Running);
  EXPECT_EQ(Terminate(*process), 0);
  EXPECT_EQ(PageRequests(other), 0);

  const QString log = home.Log();
  EXPECT_TRUE(log.contains(QStringLiteral("Starting ") + name)) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Terminating ") + name)) << log.toStdString();
  if (row.formatsLine)
    EXPECT_TRUE(log.contains(QString::fromLatin1(row.formatsLine))) << log.toStdString();
  else
    EXPECT_FALSE(log.contains(QStringLiteral("Form data submission formats"))) << log.toStdString();
  EXPECT_EQ(log.contains(QStringLiteral("Web page actions: own texts")), row.ownActionTexts)
      << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProjectProgram,
    ::testing::Values(ProgramRow{"Pallas", PALLAS_PROGRAM, "Form data submission formats: 0, 1, 3, 6", true},
                      ProgramRow{"Castor", CASTOR_PROGRAM, "Form data submission formats: 0, 1, 3, 6", true},
                      ProgramRow{"Corvid", CORVID_PROGRAM, nullptr, false}),
    [](const ::testing::TestParamInfo<ProgramRow>& info) { return std::string(info.param.name); });

// A project program started while the main client runs starts a window of
// its own: it does not hand its start over to the other program.
TEST(ProjectProgramInstances, APallasStartBesideARunningMainClientRunsItsOwnWindow) {
  TestHttpServer corvidServer, pallasServer;
  corvidServer.SetRoute("/", Page());
  pallasServer.SetRoute("/", Page());
  ProgramHome home;
  home.Set(QStringLiteral("Corvid"), QStringLiteral("server"),
           corvidServer.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("Corvid"), QStringLiteral("disable_auto_update"), 1);
  home.Set(QStringLiteral("Pallas"), QStringLiteral("server"),
           pallasServer.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("Pallas"), QStringLiteral("disable_auto_update"), 1);

  auto corvid = Start(home, QStringLiteral(CORVID_PROGRAM));
  ASSERT_TRUE(WaitUntil([&] { return PageRequests(corvidServer) >= 1; }, 60000))
      << corvid->readAll().toStdString();
  auto pallas = Start(home, QStringLiteral(PALLAS_PROGRAM));
  ASSERT_TRUE(WaitUntil([&] { return PageRequests(pallasServer) >= 1; }, 60000))
      << pallas->readAll().toStdString();
  EXPECT_EQ(pallas->state(), QProcess::Running);
  EXPECT_EQ(Terminate(*pallas), 0);
  EXPECT_EQ(Terminate(*corvid), 0);
  EXPECT_EQ(PageRequests(corvidServer), 1);
}

// The logos are built in under the programs' resource paths: 256 pixels
// square, in the colours they were drawn with.
struct LogoRow {
  CorvidProgram (*program)();
  const char* resource;
  QPoint at;
  QRgb colour;
};

class ProjectLogo : public ::testing::TestWithParam<LogoRow> {};

TEST_P(ProjectLogo, IsBuiltInUnderTheProgramsResourcePath) {
  const CorvidProgram program = GetParam().program();
  EXPECT_EQ(program.logo, QString::fromLatin1(GetParam().resource));
  const QImage logo(program.logo);
  ASSERT_EQ(logo.size(), QSize(256, 256));
  EXPECT_EQ(logo.pixel(GetParam().at), GetParam().colour);
  EXPECT_EQ(qAlpha(logo.pixel(1, 1)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProjectLogo,
    ::testing::Values(
        // Pallas: a blue disc with a white ring (radius 84 to 100) and centre.
        LogoRow{&PallasProgram, ":/Pallas/Resources/logo256.png", QPoint(128, 60), qRgba(30, 60, 150, 255)},
        LogoRow{&PallasProgram, ":/Pallas/Resources/logo256.png", QPoint(128, 38), qRgba(255, 255, 255, 255)},
        // Castor: a green square crossed by two white diagonals.
        LogoRow{&CastorProgram, ":/Castor/Resources/logo256.png", QPoint(128, 40), qRgba(20, 130, 70, 255)},
        LogoRow{&CastorProgram, ":/Castor/Resources/logo256.png", QPoint(128, 128),
                qRgba(255, 255, 255, 255)}));

namespace {

QVariant StoredSetting(const ProgramHome& home, const QString& application, const QString& key) {
  return QSettings(home.Path(QStringLiteral("config/MORROW/%1.conf").arg(application)), QSettings::IniFormat)
      .value(key);
}

}  // namespace

// A fresh project program asks for its server; what the user saves is its
// own setting, loaded at once and read again at the next start, while the
// main client's settings on the same machine stay as they were.
TEST(ProjectSettings, TheFirstStartDialogWritesTheRunningProgramsSettings) {
  TestHttpServer server, corvids;
  server.SetRoute("/", Page());
  ProgramHome home;
  home.Set(QStringLiteral("Pallas"), QStringLiteral("disable_auto_update"), 1);
  home.Set(QStringLiteral("Pallas"), QStringLiteral("lang"), QStringLiteral("en"));
  const QString corvidServer = corvids.Url(QStringLiteral("/")).toString();
  home.Set(QStringLiteral("Corvid"), QStringLiteral("server"), corvidServer);
  home.Set(QStringLiteral("Corvid"), QStringLiteral("default_font"), QStringLiteral("DejaVu Serif"));
  const QString typed = server.Url(QStringLiteral("/")).toString();
  {
    ScriptedProgram pallas(home, QStringLiteral(PALLAS_PROGRAM),
                           "timeout 90000\n"
                           "wait #CORVIDSettingDialog\n"
                           "set #CORVIDSettingDialog>#serverComboBox \"" + typed.toUtf8() + "\"\n"
                           "click #CORVIDSettingDialog>#okButton\n"
                           "gone #CORVIDSettingDialog\n"
                           "print saved\n");
    ASSERT_TRUE(pallas.Printed(QStringLiteral("saved"))) << pallas.output.toStdString();
    ASSERT_TRUE(pallas.WaitFor([&] { return PageRequests(server) >= 1; })) << pallas.output.toStdString();
    EXPECT_EQ(pallas.Terminate(), 0) << pallas.output.toStdString();
  }
  EXPECT_EQ(StoredSetting(home, QStringLiteral("Pallas"), QStringLiteral("server")).toString(), typed);
  EXPECT_FALSE(StoredSetting(home, QStringLiteral("Pallas"), QStringLiteral("default_font")).toString().isEmpty());
  EXPECT_EQ(StoredSetting(home, QStringLiteral("Corvid"), QStringLiteral("server")).toString(), corvidServer);
  EXPECT_EQ(StoredSetting(home, QStringLiteral("Corvid"), QStringLiteral("default_font")).toString(),
            QStringLiteral("DejaVu Serif"));
  EXPECT_TRUE(corvids.Requests().isEmpty());
  // The next start loads the saved server without asking.
  const int before = PageRequests(server);
  ScriptedProgram again(home, QStringLiteral(PALLAS_PROGRAM), "timeout 90000\nwait @QWebEngineView\nprint up\n");
  ASSERT_TRUE(again.WaitFor([&] { return PageRequests(server) > before; })) << again.output.toStdString();
  EXPECT_FALSE(again.output.contains(QStringLiteral("CORVIDSettingDialog"))) << again.output.toStdString();
  EXPECT_EQ(again.Terminate(), 0) << again.output.toStdString();
}
