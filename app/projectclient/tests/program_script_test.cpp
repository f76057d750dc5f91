// The browser programs as processes driven by their test script: each
// loads the loopback page its own settings name, the page reaches the
// program's "app" object over the web channel and changes it (the round
// trip shows in the page's title), and the script quits it, which ends
// with 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include "reader/framework/network/tests/test_http_server.h"
#include "app/projectclient/tests/client_environment.h"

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
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  // The page reads the plug-in mode, sets it to 1 and waits for the
  // program's change signal before it names the value in its title.
  page.body =
      "<html><head><title>loading</title><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
      "window.addEventListener('load', function() {"
      " if (typeof qt === 'undefined' || !qt.webChannelTransport) { document.title = 'no-app'; return; }"
      " new QWebChannel(qt.webChannelTransport, function(ch) {"
      "  ch.objects.app.get_PluginMode(function(m) {"
      "   ch.objects.app.pluginModeChanged.connect(function(v) { document.title = 'was ' + m + ' now ' + v; });"
      "   ch.objects.app.put_PluginMode(m + 1); }); }); });"
      "</script></head><body>home</body></html>";
  server.SetRoute("/", page);

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  for (const char* folder : {"home", "config", "data", "cache", "run"}) QDir().mkpath(home.filePath(folder));
  QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  {
    QSettings settings(home.filePath(QStringLiteral("config/MORROW/%1.conf").arg(name)), QSettings::IniFormat);
    settings.setValue(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
    settings.setValue(QStringLiteral("disable_auto_update"), 1);
  }
  const QString script = home.filePath(QStringLiteral("script.txt"));
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("timeout 90000\n"
               "wait @QWebEngineView\n"
               "expect @QWebEngineView title \"was 0 now 1\"\n"
               "show @QWebEngineView url\n"
               "quit\n");
  }
  QProcess program;
  program.setProcessEnvironment(ClientEnvironment(home, script));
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
