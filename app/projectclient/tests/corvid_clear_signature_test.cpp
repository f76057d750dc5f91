// Clearing a signature in the browser client, as a process driven by its
// test script: the loopback trial page turns the reader's clear switch off
// (the reader forbids clearing unless its host allows it), gives the reader
// the site's PKCS#12 seal and opens a form with two signature fields (one
// signature stays: a document whose last signature goes is saved whole,
// without its audit trail). With clicks and keys the user signs both fields
// (the seal's password typed into the pop-up each time), saves, fills the
// visit field, saves, clears the newer signature through the field's
// context menu and the clear dialog, saves and quits. The outside judges:
// qpdf's JSON of the audit records of the file the server received last
// (every earlier record and the clearing's, in order) and pdfsig (the older
// signature still valid, the cleared field empty). Under the sanitizers the
// run reports nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "app/controls/tests/reader_control_test_support.h"
#include "app/projectclient/tests/client_environment.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_sanitizer_report.h"
#include "tests/support/vl_signing_oracles.h"

namespace {

using vl_test::Tool;

// The form's fields, in page points (left, bottom, right, top), wide apart
// so that a click cannot land on a neighbour.
constexpr float kVisitBox[4] = {36, 60, 576, 220};
constexpr float kInvestigatorBox[4] = {36, 320, 276, 740};
constexpr float kMonitorBox[4] = {336, 320, 576, 740};
// No field: a click there takes the focus from the field being typed into.
constexpr float kBesideBox[4] = {36, 250, 576, 290};

std::string Rect(const float (&box)[4]) {
  return "/Rect [" + std::to_string(static_cast<int>(box[0])) + " " + std::to_string(static_cast<int>(box[1])) + " " +
         std::to_string(static_cast<int>(box[2])) + " " + std::to_string(static_cast<int>(box[3])) + "]";
}

const QByteArray kSignerName = "Dr. Ada Byron";
const QByteArray kPassword = "s3al-pass";

// The trial page: allows clearing, hands the reader the site's seal,
// opens the form with its upload address, and tells the server what the
// reader reported: finished signings, the uploads of the user's saves and
// clearings count in the title, and each one's text is posted to
// "/event?<kind>".
const char kPage[] =
    "<html><head><title>loading</title><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
    "window.addEventListener('load', function() {"
    " if (typeof qt === 'undefined' || !qt.webChannelTransport) { document.title = 'no-channel'; return; }"
    " new QWebChannel(qt.webChannelTransport, function(ch) {"
    "  var app = ch.objects.app, reader = ch.objects.reader;"
    "  if (!app || !reader) { document.title = 'no-reader'; return; }"
    "  var count = {signed: 0, saved: 0, cleared: 0}, ready = false;"
    "  function tell(kind, text) {"
    "   count[kind]++;"
    "   document.title = 'signed ' + count.signed + ' saved ' + count.saved + ' cleared ' + count.cleared;"
    "   var post = new XMLHttpRequest(); post.open('POST', location.origin + '/event?' + kind); post.send(text); }"
    "  reader.signatureFinished.connect(function(json) { tell('signed', json); });"
    "  reader.urlSaveSuccess.connect(function(signing, url) { if (!signing) tell('saved', url); });"
    "  reader.urlSaveFailed.connect(function(a, b, c) { document.title = 'save failed ' + b + ' ' + c; });"
    "  reader.signatureCleared.connect(function(json) { tell('cleared', json); });"
    "  reader.documentReady.connect(function() {"
    "   if (ready) return; ready = true; reader.SetFitMode(1); document.title = 'signed 0 saved 0 cleared 0'; });"
    "  app.put_PluginMode(1);"
    "  reader.SetVisible(true);"
    "  reader.put_DisableClearSignature(false);"
    "  reader.AddSeal(JSON.stringify({cURL: location.origin + '/seal.pem', kURL: location.origin + '/seal.p12'}),"
    "   function(ok) { if (!ok) document.title = 'seal refused'; });"
    "  reader.OpenURL2(location.origin + '/visit.pdf', location.origin + '/save?visit=S01', function(ok) {"
    "   if (!ok) document.title = 'open refused'; }); }); });"
    "</script></head><body>trial page</body></html>";

// The script's start: the page has opened the form; no time server answers
// on the loopback, so its modal tip is closed first; the whole page in view.
const QByteArray kFormReady = "timeout 120000\n"
                              "wait @QWebEngineView\n"
                              "wait \"@QMessageBox>=System time synchronization failed!\"\n"
                              "key @QMessageBox Return\n"
                              "gone @QMessageBox\n"
                              "expect @QWebEngineView title \"signed 0 saved 0 cleared 0\"\n"
                              "wait @VellumPDFView\n"
                              "sleep 1000\n";

// Where page points show in the view with the whole page in view: found
// from a picture of the view (the white page on the view's grey).
struct PageMap {
  QRect page;
  QByteArray Centre(const float (&box)[4]) const {
    const float x = (box[0] + box[2]) / 2, y = (box[1] + box[3]) / 2;
    const int dx = page.left() + static_cast<int>(x / 612.0f * static_cast<float>(page.width()) + 0.5f);
    const int dy = page.top() + static_cast<int>((792.0f - y) / 792.0f * static_cast<float>(page.height()) + 0.5f);
    return QByteArray::number(dx) + " " + QByteArray::number(dy);
  }
};

struct ClientRun {
  bool finished = false;
  int exitCode = -1;
  QStringList lines;
  QString errors;
};

class CorvidClearSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VL_REQUIRE_TOOL("openssl");
    VL_REQUIRE_TOOL("qpdf");
    VL_REQUIRE_TOOL("pdfsig");
    ASSERT_TRUE(home.isValid());
    for (const char* folder : {"home", "config", "data", "cache", "run"}) ASSERT_TRUE(QDir().mkpath(home.filePath(folder)));
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The site's seal: a self-signed signer and its PKCS#12 file.
    const QString key = home.filePath("signer.key"), pem = home.filePath("signer.pem"), pfx = home.filePath("signer.pfx");
    ASSERT_TRUE(Tool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem, "-days",
                                 "30", "-subj", "/CN=" + QString::fromLatin1(kSignerName)}));
    ASSERT_TRUE(Tool("openssl", {"pkcs12", "-export", "-in", pem, "-inkey", key, "-passout",
                                 "pass:" + QString::fromLatin1(kPassword), "-out", pfx}));

    TestFormPdf form;
    form.AddField(0, "/FT /Tx /T (visit) " + Rect(kVisitBox));
    form.AddField(0, "/FT /Sig /T (investigator) " + Rect(kInvestigatorBox));
    form.AddField(0, "/FT /Sig /T (monitor) " + Rect(kMonitorBox));
    Route("/", "text/html", kPage);
    Route("/visit.pdf", "application/pdf", QByteArray::fromStdString(form.Build()));
    Route("/seal.pem", "application/x-pem-file", ReadAll(pem));
    Route("/seal.p12", "application/x-pkcs12", ReadAll(pfx));
    Route("/save", "application/json", R"({"status":"success"})");
    Route("/event", "application/json", R"({"status":"success"})");

    QSettings settings(home.filePath(QStringLiteral("config/MORROW/Corvid.conf")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
    settings.setValue(QStringLiteral("disable_auto_update"), 1);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
  }

  static QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  void Route(const QByteArray& path, const QByteArray& type, const QByteArray& body) {
    TestRoute route;
    route.headers.append(qMakePair(QByteArray("Content-Type"), type));
    route.body = body;
    server.SetRoute(path, route);
  }

  ClientRun Run(const QByteArray& script) {
    ClientRun run;
    const QString path = home.filePath(QStringLiteral("script.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size()) return run;
    file.close();
    QProcess process;
    process.setProcessEnvironment(ClientEnvironment(home, path));
    process.start(QStringLiteral(CORVID_PROGRAM), QStringList());
    run.finished = process.waitForFinished(240000);
    if (!run.finished) {
      process.kill();
      process.waitForFinished(10000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  // The page's place in the view, from a run that only shows the form.
  PageMap Probe() {
    const QString png = home.filePath("probe.png");
    const ClientRun run = Run(kFormReady + "grab @VellumPDFView " + png.toUtf8() + "\nquit\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
    const QImage view = QImage(png).convertToFormat(QImage::Format_RGB32);
    QRect white;
    for (int y = 0; y < view.height(); ++y)
      for (int x = 0; x < view.width(); ++x)
        if ((view.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) white |= QRect(x, y, 1, 1);
    return PageMap{white};
  }

  // A click on the empty signature field, the reason typed into the sign
  // dialog and Sign pressed; with a password, the seal's pop-up answered.
  QByteArray Sign(const float (&box)[4], const QByteArray& reason, const QByteArray& password) const {
    QByteArray script = "click @VellumPDFView " + map.Centre(box) +
                        "\nwait @SG_SignDocDlg\n"
                        "click @SG_SignDocDlg>#reasonTextEdit\n"
                        "key @SG_SignDocDlg>#reasonTextEdit Ctrl+A\n"
                        "type @SG_SignDocDlg>#reasonTextEdit \"" + reason + "\"\n"
                        "click @SG_SignDocDlg>#signButton\n";
    if (!password.isEmpty())
      script += "wait #signaturemenu\nsleep 200\ntype #signaturemenu>@QLineEdit " + password +
                "\nkey #signaturemenu>@QLineEdit Return\ngone #signaturemenu\n";
    return script + "gone @SG_SignDocDlg\nsleep 500\n";
  }

  // Ctrl+S in the view, as the user saves, until the upload it starts has
  // finished (the page's count of the user's uploads reaching `uploads`).
  static QByteArray Save(int uploads, int clearings) {
    return "key @VellumPDFView Ctrl+S\nexpect @QWebEngineView title \"signed 2 saved " + QByteArray::number(uploads) +
           " cleared " + QByteArray::number(clearings) + "\"\nsleep 300\n";
  }

  QTemporaryDir home;
  TestHttpServer server;
  PageMap map;
};

TEST_F(CorvidClearSignatureTest, SignSaveFillSaveClearSaveKeepsEveryRecordAndTheOlderSignature) {
  map = Probe();
  ASSERT_FALSE(map.page.isEmpty()) << "the page did not show in the view";
  const QByteArray reason = "Signed in error";
  const QByteArray script =
      kFormReady + Sign(kInvestigatorBox, "Approved by investigator", kPassword) +
      "expect @QWebEngineView title \"signed 1 saved 0 cleared 0\"\n" + Sign(kMonitorBox, "Reviewed by monitor", kPassword) +
      "expect @QWebEngineView title \"signed 2 saved 0 cleared 0\"\n" + Save(1, 0) +
      // The visit field filled and left with a click beside it, then saved.
      "click @VellumPDFView " + map.Centre(kVisitBox) + "\ntype @VellumPDFView S01-0042\nclick @VellumPDFView " +
      map.Centre(kBesideBox) + "\nsleep 300\n" + Save(2, 0) +
      // The newer signature's context menu: its last entry clears it.
      "click @VellumPDFView " + map.Centre(kMonitorBox) +
      " right\nwait #FrameMenu\nsleep 200\nkey #FrameMenu Up\nkey #FrameMenu Return\n"
      "wait @SG_SignClearDlg\n"
      "expect @SG_SignClearDlg>#clearButton enabled false\n"
      "click @SG_SignClearDlg>#reasonTextEdit\n"
      "type @SG_SignClearDlg>#reasonTextEdit \"" + reason + "\"\n"
      "expect @SG_SignClearDlg>#clearButton enabled true\n"
      "click @SG_SignClearDlg>#clearButton\n"
      "gone @SG_SignClearDlg\n"
      "expect @QWebEngineView title \"signed 2 saved 2 cleared 1\"\n" + Save(3, 1) + "print done\nquit\n";
  const ClientRun run = Run(script);
  ASSERT_TRUE(run.finished) << run.errors.right(3000).toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  ASSERT_TRUE(run.lines.contains(QStringLiteral("done")))
      << run.lines.join('\n').toStdString() << run.errors.right(3000).toStdString();
  EXPECT_FALSE(vl_test::has_sanitizer_report(run.errors)) << run.errors.right(6000).toStdString();

  // The page heard of the clearing, with the signature's description.
  QList<TestRequest> uploads, events;
  for (const TestRequest& request : server.Requests()) {
    if (request.target.startsWith("/save")) uploads.append(request);
    if (request.target == "/event?cleared") events.append(request);
  }
  ASSERT_EQ(events.size(), 1);
  const QJsonObject clearing = QJsonDocument::fromJson(events.first().body).object();
  EXPECT_EQ(clearing.value("name").toString(), QStringLiteral("monitor"));
  EXPECT_EQ(clearing.value("reason").toString(), QStringLiteral("Reviewed by monitor"));
  EXPECT_EQ(clearing.value("signer").toString(), QString::fromLatin1(kSignerName));
  EXPECT_EQ(clearing.value("review").toInt(-1), 0);

  // The last upload is the file the user saved last.
  ASSERT_FALSE(uploads.isEmpty());
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(uploads.last().headers.value("content-type"), uploads.last().body, parts));
  ASSERT_EQ(parts.size(), 1);
  const QString result = home.filePath(QStringLiteral("result.pdf"));
  ASSERT_TRUE(WriteBytes(result, parts.first().data.toStdString()));

  // Every record in the order it was made: the two signings, the fill, the
  // clearing (the signature field going from the signer to empty, with the
  // reason typed into the dialog); four records in all.
  const QByteArray records = vl_test::ModRecords(result);
  const QList<QByteArray> expected = {
      "reason=\"Approved by investigator\" review=\"0\" signed=\"1\" sign_field=\"investigator\"",
      "reason=\"Reviewed by monitor\" review=\"0\" signed=\"1\" sign_field=\"monitor\"",
      "name=\"visit\" old_val=\"\"",
      "name=\"monitor\" old_val=\"" + kSignerName + "\"",
      "new_val=\"\" new_na=\"0\" new_void=\"0\" new_hw=\"0\" reason=\"" + reason +
          "\" review=\"0\" signed=\"0\" sign_field=\"monitor\"",
  };
  int at = 0;
  for (const QByteArray& record : expected) {
    const int found = records.indexOf(record, at);
    EXPECT_GE(found, at) << record.toStdString() << " in order in " << records.toStdString();
    if (found >= 0) at = found;
  }
  EXPECT_EQ(records.count("<record "), 4) << records.toStdString();
  EXPECT_TRUE(records.contains("new_val=\"S01-0042\"")) << records.toStdString();

  // The older signature still holds; the cleared field stays, empty (it
  // was in the form before the user signed it).
  QByteArray report;
  Tool("pdfsig", {result}, &report);
  const int older = report.indexOf("Signature Field Name: investigator");
  const int cleared = report.indexOf("Signature Field Name: monitor");
  ASSERT_GE(older, 0) << report.toStdString();
  ASSERT_GE(cleared, 0) << report.toStdString();
  const QByteArray olderReport = report.mid(older, cleared > older ? cleared - older : -1);
  EXPECT_TRUE(olderReport.contains("Signature is Valid")) << report.toStdString();
  EXPECT_TRUE(olderReport.contains("Signer Certificate Common Name: " + kSignerName)) << report.toStdString();
  EXPECT_TRUE(report.mid(cleared).contains("The signature form field is not signed.")) << report.toStdString();
  EXPECT_FALSE(report.contains("Signature #3")) << report.toStdString();
}

}  // namespace
