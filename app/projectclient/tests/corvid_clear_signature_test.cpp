// Clearing a signature in the browser client, as a process driven by its
// test script: the loopback trial page turns the reader's clear switch off
// (the reader forbids clearing unless its host allows it), gives the reader
// the site's PKCS#12 seal and opens a form with two signature fields. With
// clicks and keys the user signs one or both fields (the seal's password
// typed into the pop-up each time; each signing saves and uploads the
// signed file), fills the visit field, saves, clears the newest signature
// through the field's context menu and the clear dialog (which saves and
// uploads the document again) and quits. Clearing the only signature
// leaves a document without signatures that must still keep its audit
// trail. The outside judges: the uploads the server received (the
// clearing's last, with the signature's serial number), qpdf's JSON of the
// audit records of that file (every earlier record and the clearing's, in
// order) and pdfsig (an older signature still valid, the cleared field
// empty). Under the sanitizers the run reports nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <ostream>
#include <string>
#include <vector>

#include "app/browser/tests/web_channel_page.h"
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
// reader reported: finished signings, the uploads of the user's saves, the
// reader's own uploads after signing and clearing, and clearings count in
// the title, and each one's text is posted to "/event?<kind>".
const char kOnChannel[] =
    "  var app = ch.objects.app, reader = ch.objects.reader;"
    "  if (!app || !reader) { document.title = 'no-reader'; return; }"
    "  var count = {signed: 0, saved: 0, uploaded: 0, cleared: 0}, ready = false;"
    "  function tell(kind, text) {"
    "   count[kind]++;"
    "   document.title = 'signed ' + count.signed + ' saved ' + count.saved + ' uploaded ' + count.uploaded +"
    "    ' cleared ' + count.cleared;"
    "   var post = new XMLHttpRequest(); post.open('POST', location.origin + '/event?' + kind); post.send(text); }"
    "  reader.signatureFinished.connect(function(json) { tell('signed', json); });"
    "  reader.urlSaveSuccess.connect(function(signing, url) { tell(signing ? 'uploaded' : 'saved', url); });"
    "  reader.urlSaveFailed.connect(function(a, b, c) { document.title = 'save failed ' + b + ' ' + c; });"
    "  reader.signatureCleared.connect(function(json) { tell('cleared', json); });"
    "  reader.documentReady.connect(function() {"
    "   if (ready) return; ready = true; reader.SetFitMode(1); document.title = 'signed 0 saved 0 uploaded 0 cleared 0'; });"
    "  app.put_PluginMode(1);"
    "  reader.SetVisible(true);"
    "  reader.put_DisableClearSignature(false);"
    "  reader.AddSeal(JSON.stringify({cURL: location.origin + '/seal.pem', kURL: location.origin + '/seal.p12'}),"
    "   function(ok) { if (!ok) document.title = 'seal refused'; });"
    "  reader.OpenURL2(location.origin + '/visit.pdf', location.origin + '/save?visit=S01', function(ok) {"
    "   if (!ok) document.title = 'open refused'; });";

// The script's start: the page has opened the form and the time tip is
// out of the way; the whole page in view.
const QByteArray kFormReady = QByteArray("timeout 120000\n"
                                         "wait @QWebEngineView\n"
                                         "expect @QWebEngineView title \"signed 0 saved 0 uploaded 0 cleared 0\"\n") +
                              kDismissTimeTip +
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

// One signing by the user: the field, its name and the reason typed.
struct Signing {
  const float (*box)[4];
  const char* field;
  const char* reason;
};

// A row: the fields signed in order; the last one is cleared.
struct ClearCase {
  const char* name;
  std::vector<Signing> signings;
};

void PrintTo(const ClearCase& row, std::ostream* out) { *out << row.name; }

class CorvidClearSignatureTest : public ::testing::TestWithParam<ClearCase> {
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
    server.SetRoute("/", WebChannelPage(kOnChannel, "trial page", "no-channel"));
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

  ClientRun Run(const QByteArray& script) { return RunClient(home, script, QStringLiteral(CORVID_PROGRAM)); }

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
  // finished (the page's count of the user's uploads reaching `saves`).
  static QByteArray Save(int signings, int saves, int uploads, int clearings) {
    return "key @VellumPDFView Ctrl+S\n" + Title(signings, saves, uploads, clearings) + "sleep 300\n";
  }

  static QByteArray Title(int signings, int saves, int uploads, int clearings) {
    return "expect @QWebEngineView title \"signed " + QByteArray::number(signings) + " saved " +
           QByteArray::number(saves) + " uploaded " + QByteArray::number(uploads) + " cleared " +
           QByteArray::number(clearings) + "\"\n";
  }

  QTemporaryDir home;
  TestHttpServer server;
  PageMap map;
};

TEST_P(CorvidClearSignatureTest, SignFillSaveClearKeepsEveryRecordAndUploadsTheClearing) {
  const ClearCase& row = GetParam();
  const int signings = static_cast<int>(row.signings.size());
  const Signing& last = row.signings.back();
  map = Probe();
  ASSERT_FALSE(map.page.isEmpty()) << "the page did not show in the view";
  const QByteArray reason = "Signed in error";
  QByteArray script = kFormReady;
  // Each signing saves the signed file and uploads it itself: the user has
  // nothing left to save until the next change.
  for (int i = 0; i < signings; ++i)
    script += Sign(*row.signings[i].box, row.signings[i].reason, kPassword) + Title(i + 1, 0, i + 1, 0);
  script += // The visit field filled and left with a click beside it, then saved.
      "click @VellumPDFView " + map.Centre(kVisitBox) + "\ntype @VellumPDFView S01-0042\nclick @VellumPDFView " +
      map.Centre(kBesideBox) + "\nsleep 300\n" + Save(signings, 1, signings, 0) +
      // The newest signature's context menu: its last entry clears it; the
      // clearing saves and uploads the document.
      "click @VellumPDFView " + map.Centre(*last.box) +
      " right\nwait #FrameMenu\nsleep 200\nkey #FrameMenu Up\nkey #FrameMenu Return\n"
      "wait @SG_SignClearDlg\n"
      "expect @SG_SignClearDlg>#clearButton enabled false\n"
      "click @SG_SignClearDlg>#reasonTextEdit\n"
      "type @SG_SignClearDlg>#reasonTextEdit \"" + reason + "\"\n"
      "expect @SG_SignClearDlg>#clearButton enabled true\n"
      "click @SG_SignClearDlg>#clearButton\n"
      "gone @SG_SignClearDlg\n" + Title(signings, 1, signings + 1, 1) + "print done\nquit\n";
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
  EXPECT_EQ(clearing.value("name").toString(), QString::fromLatin1(last.field));
  EXPECT_EQ(clearing.value("reason").toString(), QString::fromLatin1(last.reason));
  EXPECT_EQ(clearing.value("signer").toString(), QString::fromLatin1(kSignerName));
  EXPECT_EQ(clearing.value("review").toInt(-1), 0);

  // One upload after each signing, the user's save, and last the
  // clearing's, to the save address with the cleared signature's serial.
  const QString serial = clearing.value("serial_number").toString();
  ASSERT_FALSE(serial.isEmpty());
  ASSERT_EQ(uploads.size(), signings + 2);
  for (int i = 0; i < uploads.size(); ++i) {
    const bool user = i == signings;
    EXPECT_TRUE(uploads[i].target.startsWith("/save?visit=S01")) << uploads[i].target.toStdString();
    EXPECT_EQ(uploads[i].target.contains("&SerialNumber="), !user) << uploads[i].target.toStdString();
  }
  EXPECT_TRUE(uploads.last().target.contains("&SerialNumber=" + serial.toLatin1()))
      << uploads.last().target.toStdString();
  // The file the server received last.
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(uploads.last().headers.value("content-type"), uploads.last().body, parts));
  ASSERT_EQ(parts.size(), 1);
  const QString result = home.filePath(QStringLiteral("result.pdf"));
  ASSERT_TRUE(WriteBytes(result, parts.first().data.toStdString()));

  // Every record in the order it was made: the signings, the fill, the
  // clearing (the signature field going from the signer to empty, with the
  // reason typed into the dialog).
  const QByteArray records = vl_test::ModRecords(result);
  QList<QByteArray> expected;
  for (const Signing& signing : row.signings)
    expected.append("reason=\"" + QByteArray(signing.reason) + "\" review=\"0\" signed=\"1\" sign_field=\"" +
                    QByteArray(signing.field) + "\"");
  expected.append("name=\"visit\" old_val=\"\"");
  expected.append("name=\"" + QByteArray(last.field) + "\" old_val=\"" + kSignerName + "\"");
  expected.append("new_val=\"\" new_na=\"0\" new_void=\"0\" new_hw=\"0\" reason=\"" + reason +
                  "\" review=\"0\" signed=\"0\" sign_field=\"" + QByteArray(last.field) + "\"");
  int at = 0;
  for (const QByteArray& record : expected) {
    const int found = records.indexOf(record, at);
    EXPECT_GE(found, at) << record.toStdString() << " in order in " << records.toStdString();
    if (found >= 0) at = found;
  }
  EXPECT_EQ(records.count("<record "), signings + 2) << records.toStdString();
  EXPECT_TRUE(records.contains("new_val=\"S01-0042\"")) << records.toStdString();

  // The older signatures still hold; the cleared field stays, empty (it
  // was in the form before the user signed it).
  QByteArray report;
  Tool("pdfsig", {result}, &report);
  for (const Signing& signing : row.signings) {
    const int from = report.indexOf("Signature Field Name: " + QByteArray(signing.field));
    ASSERT_GE(from, 0) << report.toStdString();
    const int next = report.indexOf("Signature Field Name: ", from + 1);
    const QByteArray own = report.mid(from, next > from ? next - from : -1);
    if (&signing == &last) {
      EXPECT_TRUE(own.contains("The signature form field is not signed.")) << report.toStdString();
    } else {
      EXPECT_TRUE(own.contains("Signature is Valid")) << report.toStdString();
      EXPECT_TRUE(own.contains("Signer Certificate Common Name: " + kSignerName)) << report.toStdString();
    }
  }
  EXPECT_FALSE(report.contains("Signature #3")) << report.toStdString();
}

const Signing kInvestigator = {&kInvestigatorBox, "investigator", "Approved by investigator"};
const Signing kMonitor = {&kMonitorBox, "monitor", "Reviewed by monitor"};

INSTANTIATE_TEST_SUITE_P(Signatures, CorvidClearSignatureTest,
                         ::testing::Values(ClearCase{"TheNewerOfTwo", {kInvestigator, kMonitor}},
                                           ClearCase{"TheOnlyOne", {kInvestigator}}),
                         [](const ::testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

}  // namespace
