// The browser client's main job as a process driven by its test script: a
// loopback trial server's page opens a form in the reader object over the
// web channel, the user clicks into its text field and types a value with
// real key events, and the page uploads the form with reader.SaveURL. The
// server then holds a well-formed PDF with the typed value, the digests of
// what it sent out and of what came back, and the file's name without the
// window's modified mark. In every program of the client's family (the
// main client and the project-management builds) the reader control's
// layers answer the user.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "app/browser/tests/web_channel_page.h"
#include "app/controls/tests/reader_control_test_support.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"
#include "app/projectclient/tests/client_environment.h"

namespace {

ClientRun RunClient(const QTemporaryDir& home, const QByteArray& script, const char* program = CORVID_PROGRAM) {
  return RunClient(home, script, QString::fromLocal8Bit(program));
}

// The fields' values by full name as qpdf reads them ("u:" marks a text
// string in its JSON).
QMap<QString, QString> FieldValues(const QString& pdf) {
  QProcess json;
  json.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), pdf});
  if (!json.waitForFinished(60000)) return {};
  QMap<QString, QString> values;
  const QJsonArray fields =
      QJsonDocument::fromJson(json.readAllStandardOutput()).object()["acroform"].toObject()["fields"].toArray();
  for (const QJsonValue& field : fields) {
    QString value = field.toObject()["value"].toString();
    if (value.startsWith(QLatin1String("u:"))) value = value.mid(2);
    values.insert(field.toObject()["fullname"].toString(), value);
  }
  return values;
}

QString Md5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The page: shows the reader beside itself, opens the form from its server
// and, with an expected value, once the user left a field that then holds
// it (so the upload starts only after the last key), uploads the form; the
// outcome and every step show in the page's title. With a
// seal, the reader is given the server's seal (certificate and key file)
// before the form opens.
QByteArray TrialPage(const QByteArray& expected = QByteArray(), bool seal = false) {
  const QByteArray onChannel =
      "  var app = ch.objects.app, reader = ch.objects.reader;"
      "  if (!app || !reader) { document.title = 'no-reader'; return; }"
      "  var saving = false;"
      "  reader.urlSaveSuccess.connect(function() { document.title = 'saved'; });"
      "  reader.urlSaveFailed.connect(function(a, b) { document.title = 'save failed ' + a + ' ' + b; });"
      "  reader.documentReady.connect(function() {"
      "   reader.SetFitMode(1);"
      "   document.title = 'form ready';"
      + QByteArray(expected.isEmpty() ? "   return;" : "") +
      "   reader.fieldKillFocus.connect(function(name) {"
      "    if (saving) return;"
      "    reader.GetFieldValue(name, function(v) {"
      "     if (saving) return;"
      "     document.title = 'left ' + name + ' [' + v + ']';"
      "     if (v !== '" + expected + "') return;"
      "     saving = true;"
      "     reader.SaveURL(location.origin + '/save', function(ok) {"
      "      if (!ok) document.title = 'save refused'; }); }); }); });"
      "  app.put_PluginMode(1);"
      "  reader.SetVisible(true);"
      + QByteArray(!seal ? "" :
      "  reader.AddSeal(JSON.stringify({cURL: location.origin + '/seal.pem', kURL: location.origin + '/seal.p12'}),"
      "   function(ok) { if (!ok) document.title = 'seal refused'; });") +
      "  reader.OpenURL(location.origin + '/visit.pdf', function(ok) {"
      "   if (!ok) document.title = 'open refused'; });";
  return WebChannelPage(onChannel, "trial page", "no-channel").body;
}

TEST(CorvidEndToEndTest, TheValueTypedIntoTheFormReachesTheServerThroughSaveUrl) {
  VL_REQUIRE_TOOL("qpdf");
  // A text field over most of the page, so that the view's centre lies on
  // it whatever size the window gives the reader; the next field in tab
  // order below it.
  TestFormPdf form;
  form.AddField(0, "/FT /Tx /T (visit) /Rect [36 200 576 756]");
  form.AddField(0, "/FT /Tx /T (note) /Rect [36 36 576 180]");
  const QByteArray original = QByteArray::fromStdString(form.Build());
  const QByteArray typed = "S01-0042";

  TestHttpServer server;
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = TrialPage(typed);
  server.SetRoute("/", page);
  TestRoute pdf;
  pdf.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf")));
  pdf.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"visit.pdf\"")));
  pdf.body = original;
  server.SetRoute("/visit.pdf", pdf);
  TestRoute saved;
  saved.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  saved.body = R"({"status":"success"})";
  server.SetRoute("/save", saved);

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(PrepareProfile(home, server.Url(QStringLiteral("/"))));
  const ClientRun run = RunClient(home, "timeout 90000\n"
                                  "wait @QWebEngineView\n"
                                  "expect @QWebEngineView title \"form ready\"\n" +
                                  QByteArray(kDismissTimeTip) +
                                  "wait @VellumPDFView\n"
                                  "sleep 500\n"
                                  "click @VellumPDFView\n"
                                  "type @VellumPDFView " + typed + "\n"
                                  "key @VellumPDFView Tab\n"
                                  "expect @QWebEngineView title saved\n"
                                  "print uploaded\n"
                                  "quit\n");
  ASSERT_TRUE(run.finished) << run.errors.right(4000).toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.right(4000).toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("uploaded"))) << run.lines.join('\n').toStdString();

  QList<TestRequest> uploads;
  for (const TestRequest& request : server.Requests())
    if (request.target.startsWith("/save")) uploads.append(request);
  ASSERT_GE(uploads.size(), 1);
  const TestRequest upload = uploads.first();
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(upload.headers.value("content-type"), upload.body, parts));
  ASSERT_EQ(parts.size(), 1);
  const QByteArray sent = parts.first().data;
  EXPECT_FALSE(sent == original) << "the download came back unchanged";
  EXPECT_FALSE(parts.first().filename.contains('*')) << parts.first().filename.toStdString();
  EXPECT_TRUE(parts.first().filename.endsWith(".pdf")) << parts.first().filename.toStdString();
  const QUrlQuery query(QUrl::fromEncoded("http://h" + upload.target));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("md5")), Md5(original));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("new_md5")), Md5(sent));

  const QString copy = home.filePath(QStringLiteral("received.pdf"));
  ASSERT_TRUE(WriteBytes(copy, sent.toStdString()));
  QProcess check;
  check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), copy});
  ASSERT_TRUE(check.waitForFinished(60000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
  EXPECT_EQ(FieldValues(copy).value(QStringLiteral("visit")), QString::fromLatin1(typed));
}

// A program of the client's family.
struct ClientProgram {
  const char* name;
  const char* path;
};
void PrintTo(const ClientProgram& program, std::ostream* os) { *os << program.name; }

class ReaderControlLayersTest : public ::testing::TestWithParam<ClientProgram> {};

// The script's start: the page has opened its form in the reader. No time
// server answers on the loopback: its modal tip, which comes before or
// after the page is ready, would take the keys and clicks, so it is closed
// first.
const QByteArray kFormReady = "timeout 90000\n"
                              "wait @QWebEngineView\n"
                              "wait \"@QMessageBox>=System time synchronization failed!\"\n"
                              "key @QMessageBox Return\n"
                              "gone @QMessageBox\n"
                              "expect @QWebEngineView title \"form ready\"\n"
                              "wait @VellumPDFView\n"
                              "sleep 500\n";

// The shared reader layers in the client's reader control: Ctrl+C in a
// filled text field puts its text on the clipboard, and a warning the core
// raises (a focus action's address of a scheme the reader never hands on)
// shows in a message box.
TEST_P(ReaderControlLayersTest, CopiesAFilledFieldAndShowsTheCoresWarning) {
  TestFormPdf form;
  form.AddText(0, "name");
  form.AddField(0, "/FT /Tx /T (check) /Rect [100 500 300 530] /AA << /Fo << /S /URI /URI (vellum-nowhere:form) >> >>");
  TestHttpServer server;
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = TrialPage();
  server.SetRoute("/", page);
  TestRoute pdf;
  pdf.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf")));
  pdf.body = QByteArray::fromStdString(form.Build());
  server.SetRoute("/visit.pdf", pdf);

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(PrepareProfile(home, server.Url(QStringLiteral("/")), QString::fromLatin1(GetParam().name)));
  const ClientRun run = RunClient(home, kFormReady +
                                  "key @VellumPDFView Tab\n"
                                  "type @VellumPDFView Anna\n"
                                  "key @VellumPDFView Ctrl+A\n"
                                  "key @VellumPDFView Ctrl+C\n"
                                  "clipboard\n"
                                  "key @VellumPDFView Tab\n"
                                  "wait \"@QMessageBox>=Open Url Failed\"\n"
                                  "print warning-box\n"
                                  // Closed, the box gives the focus back to the field: that is
                                  // no new visit, so the focus action does not run again.
                                  "key @QMessageBox Return\n"
                                  "gone @QMessageBox\n"
                                  "sleep 1500\n"
                                  "timeout 3000\n"
                                  "gone @QMessageBox\n"
                                  "print one-box\n"
                                  "quit\n",
                                  GetParam().path);
  ASSERT_TRUE(run.finished) << run.errors.right(4000).toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.right(4000).toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("clipboard \"Anna\""))) << run.lines.join('\n').toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("warning-box"))) << run.errors.right(4000).toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("one-box"))) << run.errors.right(4000).toStdString();
}

// The signature layer in the client's reader control: with a seal given by
// the page, a click on an empty signature field opens the sign dialog.
TEST_P(ReaderControlLayersTest, AClickOnAnEmptySignatureFieldOpensTheSignDialog) {
  const TestCertificates& pki = GetTestCertificates();
  ASSERT_TRUE(pki.ok) << pki.error.toStdString();
  // The field over most of the page: the view's centre lies on it.
  TestFormPdf form;
  form.AddField(0, "/FT /Sig /T (approval) /Rect [36 36 576 756]");
  TestHttpServer server;
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = TrialPage(QByteArray(), true);
  server.SetRoute("/", page);
  TestRoute pdf;
  pdf.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf")));
  pdf.body = QByteArray::fromStdString(form.Build());
  server.SetRoute("/visit.pdf", pdf);
  TestRoute certificate;
  certificate.body = pki.good.toPem();
  server.SetRoute("/seal.pem", certificate);
  TestRoute key;
  key.body = "the seal's key file";
  server.SetRoute("/seal.p12", key);

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(PrepareProfile(home, server.Url(QStringLiteral("/")), QString::fromLatin1(GetParam().name)));
  const ClientRun run = RunClient(home, kFormReady +
                                  "click @VellumPDFView\n"
                                  "wait @SG_SignDocDlg\n"
                                  "print sign-dialog\n"
                                  "key @SG_SignDocDlg Escape\n"
                                  "gone @SG_SignDocDlg\n"
                                  "quit\n",
                                  GetParam().path);
  ASSERT_TRUE(run.finished) << run.errors.right(4000).toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.right(4000).toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("sign-dialog"))) << run.errors.right(4000).toStdString();
  bool fetched = false;
  for (const TestRequest& request : server.Requests()) fetched = fetched || request.target == "/seal.p12";
  EXPECT_TRUE(fetched) << "the page's seal was never loaded";
}

INSTANTIATE_TEST_SUITE_P(Programs, ReaderControlLayersTest,
                         ::testing::Values(ClientProgram{"Corvid", CORVID_PROGRAM}, ClientProgram{"Pallas", PALLAS_PROGRAM},
                                           ClientProgram{"Castor", CASTOR_PROGRAM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
