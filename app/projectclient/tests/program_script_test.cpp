// The browser programs as processes driven by their test script: each
// loads the loopback page its own settings name, the page reaches the
// program's "app" object over the web channel and changes it (the round
// trip shows in the page's title), and the script quits it, which ends
// with 0.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "app/browser/tests/program_home.h"
#include "app/browser/tests/web_channel_page.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

struct ScriptedProgram {
  const char* name;
  const char* path;
};
void PrintTo(const ScriptedProgram& row, std::ostream* os) { *os << row.name; }

class ProgramScriptTest : public ::testing::TestWithParam<ScriptedProgram> {};

TEST_P(ProgramScriptTest, LoadsTheLoopbackPageWhoseAppObjectAnswersAndQuitsWithZero) {
  const QString name = QString::fromLatin1(GetParam().name);
  TestHttpServer server;
  // The page reads the plug-in mode, sets it to 1 and waits for the
  // program's change signal before it names the value in its title.
  server.SetRoute(
      "/", WebChannelPage(
               "  ch.objects.app.get_PluginMode(function(m) {"
               "   ch.objects.app.pluginModeChanged.connect(function(v) { document.title = 'was ' + m + ' now ' + v; });"
               "   ch.objects.app.put_PluginMode(m + 1); });",
               "home"));

  ProgramHome home;
  home.Set(name, QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(name, QStringLiteral("disable_auto_update"), 1);
  const QString script = home.Script("timeout 90000\n"
                                     "wait @QWebEngineView\n"
                                     "expect @QWebEngineView title \"was 0 now 1\"\n"
                                     "show @QWebEngineView url\n"
                                     "quit\n");
  ASSERT_FALSE(script.isEmpty());
  QProcessEnvironment environment = home.Environment();
  environment.insert(QStringLiteral("VL_TEST_SCRIPT"), script);
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QString::fromLocal8Bit(GetParam().path), QStringList());
  ASSERT_TRUE(program.waitForFinished(180000)) << program.readAllStandardError().right(3000).toStdString();
  const QString errors = QString::fromUtf8(program.readAllStandardError());
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.right(3000).toStdString();
  EXPECT_EQ(program.exitCode(), 0) << errors.right(3000).toStdString();
  const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'));
  EXPECT_TRUE(lines.contains(QStringLiteral("url=") + server.Url(QStringLiteral("/")).toString()))
      << lines.join(QLatin1Char('\n')).toStdString();
  int pageRequests = 0;
  for (const TestRequest& request : server.Requests())
    if (request.target == "/") ++pageRequests;
  EXPECT_GE(pageRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramScriptTest,
                         ::testing::Values(ScriptedProgram{"Corvid", CORVID_PROGRAM},
                                           ScriptedProgram{"Pallas", PALLAS_PROGRAM},
                                           ScriptedProgram{"Castor", CASTOR_PROGRAM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
