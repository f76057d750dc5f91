// Every program that links the script module, started as a process on a
// document with a document-level script: the script runs where the program
// runs scripts (its alert shows), the document closes, the program quits with 0, and under the sanitizers
// nothing is reported on its error output (the script engine's teardown
// included). The stand-alone programs open the file as their users do; the
// browser programs open it in the reader object of a loopback page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "app/browser/tests/web_channel_page.h"
#include "app/projectclient/tests/client_environment.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/tests/doc_test_support.h"
#include "tests/support/vl_sanitizer_report.h"

namespace {

// A one-page form whose document-level script shows an alert.
std::string ScriptedPdf() {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int page = pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  const int script = pdf.Add("<< /S /JavaScript /JS (app.alert\\(\"document script ran\"\\);) >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /Names << /JavaScript << /Names [(start) " +
                       std::to_string(script) + " 0 R] >> >> >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return pdf.Build(catalog);
}

// The loopback page: opens the form in the reader object and closes it a
// while after it is ready, so that the document script's alert (shown after
// the ready event) has been answered: closing a document closes its boxes.
// Each step shows in the title.
const char kOnChannel[] =
    "  var app = ch.objects.app, reader = ch.objects.reader;"
    "  if (!app || !reader) { document.title = 'no-reader'; return; }"
    "  reader.documentReady.connect(function() {"
    "   document.title = 'ready';"
    "   setTimeout(function() {"
    "    reader.CloseFile(function(ok) { document.title = ok ? 'closed' : 'close refused'; }); }, 3000); });"
    "  app.put_PluginMode(1);"
    "  reader.SetVisible(true);"
    "  reader.OpenURL(location.origin + '/scripted.pdf', function(ok) {"
    "   if (!ok) document.title = 'open refused'; });";

// A box, its text shown and answered (the script's alert shows its text).
const char kAlert[] =
    "wait @QMessageBox\n"
    "show @QMessageBox text\n"
    "key @QMessageBox Return\n"
    "gone @QMessageBox\n";

enum class Opening { argument, dialog, browser };

struct ScriptProgram {
  const char* name;
  const char* path;
  Opening opening;
  bool runsScripts;  // the designer edits a form: its scripts do not run there
};
void PrintTo(const ScriptProgram& row, std::ostream* os) { *os << row.name; }

class ScriptProgramTest : public ::testing::TestWithParam<ScriptProgram> {};

TEST_P(ScriptProgramTest, RunsTheDocumentScriptClosesTheDocumentAndQuitsCleanly) {
  const ScriptProgram& row = GetParam();
  const QByteArray pdf = QByteArray::fromStdString(ScriptedPdf());
  TestHttpServer server;
  server.SetRoute("/", WebChannelPage(kOnChannel, "trial page", "no-channel"));
  TestRoute file;
  file.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf")));
  file.body = pdf;
  server.SetRoute("/scripted.pdf", file);

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  for (const char* folder : {"home", "config", "data", "cache", "run"}) QDir().mkpath(home.filePath(folder));
  QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The project clients read the browser client's settings beside their own.
  for (const QString& application : {QStringLiteral("Corvid"), QString::fromLatin1(row.name)}) {
    QSettings settings(home.filePath(QStringLiteral("config/MORROW/%1.conf").arg(application)), QSettings::IniFormat);
    settings.setValue(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
    settings.setValue(QStringLiteral("disable_auto_update"), 1);
    settings.setValue(QStringLiteral("disable_local_time_monitor"), 1);
  }
  const QString document = home.filePath(QStringLiteral("scripted.pdf"));
  {
    QFile out(document);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(pdf), pdf.size());
  }
  QByteArray lines = "timeout 120000\n";
  QStringList arguments;
  if (row.opening == Opening::argument) {
    arguments << document;
    lines += QByteArray(kAlert) + "wait @VellumPDFView\npress #actionFile_Close\ngone @VellumPDFView\n";
  } else if (row.opening == Opening::dialog) {
    lines += "wait @QMainWindow\nclick @QToolBar>=Open\nwait @QFileDialog\nset @QFileDialog>#fileNameEdit \"" +
             document.toUtf8() + "\"\nkey @QFileDialog>#fileNameEdit Return\ngone @QFileDialog\n" +
             "settle\nsleep 1000\npress #actionClose\nsettle\n";
  } else {
    // The alert by its text: the window's time tip may come before or
    // after it, or be taken away by the page's reader first.
    lines += "wait @QWebEngineView\n"
             "wait \"@QMessageBox>=document script ran\"\n"
             "show \"@QMessageBox>=document script ran\" text\n"
             "dismiss \"@QMessageBox>=document script ran\"\n" +
             QByteArray(kDismissTimeTip) + "expect @QWebEngineView title closed\n";
  }
  lines += "print closed\nquit\n";
  const QString script = home.filePath(QStringLiteral("script.txt"));
  {
    QFile out(script);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(lines), lines.size());
  }

  QProcess program;
  program.setProcessEnvironment(ClientEnvironment(home, script));
  program.start(QString::fromLocal8Bit(row.path), arguments);
  ASSERT_TRUE(program.waitForFinished(240000)) << program.readAllStandardError().right(3000).toStdString();
  const QString errors = QString::fromUtf8(program.readAllStandardError());
  const QStringList output = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.right(3000).toStdString();
  EXPECT_EQ(program.exitCode(), 0) << errors.right(3000).toStdString();
  EXPECT_EQ(output.contains(QStringLiteral("text=document script ran")), row.runsScripts)
      << output.join('\n').toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("closed"))) << output.join('\n').toStdString();
  EXPECT_FALSE(vl_test::has_sanitizer_report(errors)) << errors.right(6000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, ScriptProgramTest,
                         ::testing::Values(ScriptProgram{"VellumReader", READER_PROGRAM, Opening::argument, true},
                                           ScriptProgram{"Gridwright", GRIDWRIGHT_PROGRAM, Opening::dialog, false},
                                           ScriptProgram{"Corvid", CORVID_PROGRAM, Opening::browser, true},
                                           ScriptProgram{"Pallas", PALLAS_PROGRAM, Opening::browser, true},
                                           ScriptProgram{"Castor", CASTOR_PROGRAM, Opening::browser, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
