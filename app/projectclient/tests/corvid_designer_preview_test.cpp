// The designer control's preview as a trial page drives it in the browser
// client, a process run by its test script: the page opens a template made
// by pdf-lib (a field with kid widgets on the first and third pages, their
// appearances already written, and a second field) and switches the
// preview on. The preview view then shows the sample in each field of the
// first page, about as much text where pdftoppm draws pdf-lib's own filled
// copy of the template (the blank template has none there), and nothing
// elsewhere on the page. Each way out of the preview reaches the page once.
#include <gtest/gtest.h>

#include <algorithm>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include "app/browser/tests/web_channel_page.h"
#include "app/projectclient/tests/client_environment.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_pdflib_run.h"

namespace {

// Three US-letter pages; "subject" has a kid widget on the first and on
// the third page, "site" one on the first. With a value, pdf-lib writes the
// value and its own appearances.
QString TemplateScript(bool filled) {
  return QStringLiteral(
             "const { PDFDocument } = require('pdf-lib'); const fs = require('fs');"
             "(async () => { const d = await PDFDocument.create(); const f = d.getForm();"
             "const p = [d.addPage([612, 792]), d.addPage([612, 792]), d.addPage([612, 792])];"
             "const subject = f.createTextField('visit.subject');"
             "subject.addToPage(p[0], { x: 36, y: 560, width: 540, height: 120 });"
             "subject.addToPage(p[2], { x: 36, y: 560, width: 540, height: 120 });"
             "const site = f.createTextField('visit.site');"
             "site.addToPage(p[0], { x: 36, y: 380, width: 540, height: 120 });"
             "%1"
             "fs.writeFileSync(process.argv[1], await d.save()); })()"
             ".catch(e => { console.log('ERROR ' + e); process.exit(1); });")
      .arg(filled ? QStringLiteral("subject.setText('String'); site.setText('String');") : QString());
}

// The template without values, made by pdf-lib at path.
::testing::AssertionResult MakeBlankTemplate(const QString& path) {
  const VL_PdfLibRun made = VL_RunPdfLib(TemplateScript(false), {path});
  if (made.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << made.out.constData() << made.err.constData();
}

// The file's bytes as a PDF download.
TestRoute PdfRoute(const QString& file) {
  TestRoute pdf;
  pdf.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf")));
  QFile bytes(file);
  if (bytes.open(QIODevice::ReadOnly)) pdf.body = bytes.readAll();
  return pdf;
}

// The first page's box in a shot: the white rows and columns at the top
// of the view, on the grey around the pages.
QRect FirstPage(const QImage& shot) {
  int top = -1;
  for (int y = 0; y < shot.height() && top < 0; ++y)
    for (int x = 0; x < shot.width(); ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
        top = y;
        break;
      }
  if (top < 0) return {};
  int left = -1, right = -1;
  for (int x = 0; x < shot.width(); ++x)
    if ((shot.pixel(x, top + 2) & 0xFFFFFF) == 0xFFFFFF) {
      if (left < 0) left = x;
      right = x;
    }
  const int width = right - left + 1;
  return QRect(left, top, width, width * 792 / 612);
}

// The dark pixels inside the page rectangle [x0 y0 x1 y1] (PDF units) of
// a picture of the page in `page`.
int InkIn(const QImage& image, const QRect& page, double x0, double y0, double x1, double y1) {
  const double scale = page.width() / 612.0;
  const QRect box(QPoint(page.left() + int(x0 * scale) + 2, page.top() + int((792 - y1) * scale) + 2),
                  QPoint(page.left() + int(x1 * scale) - 2, page.top() + int((792 - y0) * scale) - 2));
  int ink = 0;
  for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y)
    for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x)
      if (qGray(image.pixel(x, y)) < 96) ++ink;
  return ink;
}

TEST(CorvidDesignerPreviewTest, ThePreviewShowsEachSampleWhereTheFilledFormHasIt) {
  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_ORACLE(!VL_PdfLibNodePath().isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  VL_REQUIRE_TOOL("pdftoppm");
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString blank = home.filePath(QStringLiteral("template.pdf"));
  const QString filled = home.filePath(QStringLiteral("filled.pdf"));
  for (const bool withValues : {false, true}) {
    const VL_PdfLibRun made = VL_RunPdfLib(TemplateScript(withValues), {withValues ? filled : blank});
    ASSERT_TRUE(made.ok()) << made.out.constData() << made.err.constData();
  }
  TestHttpServer server;
  server.SetRoute("/", WebChannelPage(
                           "  var app = ch.objects.app, config = ch.objects.config;"
                           "  if (!app || !config) { document.title = 'no-designer'; return; }"
                           "  config.previewModeChanged.connect(function(on) { document.title = 'preview ' + on; });"
                           "  config.documentReady.connect(function() { config.previewMode = true; });"
                           "  app.put_PluginMode(1);"
                           "  app.put_PluginRatio(0.9);"
                           "  config.SetVisible(true);"
                           "  config.OpenURL(location.origin + '/template.pdf', function(ok) {"
                           "   if (!ok) document.title = 'open refused'; });",
                           "template page", "no-channel"));
  const TestRoute pdf = PdfRoute(blank);
  ASSERT_FALSE(pdf.body.isEmpty());
  server.SetRoute("/template.pdf", pdf);
  ASSERT_TRUE(PrepareProfile(home, server.Url(QStringLiteral("/"))));

  const QString shot = home.filePath(QStringLiteral("preview.png"));
  const ClientRun run = RunClient(home,
                                  "timeout 120000\n"
                                  "wait @QWebEngineView\n"
                                  "expect @QWebEngineView title \"preview true\"\n" +
                                      QByteArray(kDismissTimeTip) +
                                      "wait @GridwrightDesignView\n"
                                      "settle\n"
                                      "sleep 1000\n"
                                      "grab @GridwrightDesignView \"" + shot.toUtf8() + "\"\n"
                                      "print grabbed\n"
                                      "quit\n",
                                  QStringLiteral(CORVID_PROGRAM));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  ASSERT_TRUE(run.lines.contains(QStringLiteral("grabbed"))) << run.errors.right(3000).toStdString();
  EXPECT_FALSE(run.errors.contains(QStringLiteral("Sanitizer"))) << run.errors.right(3000).toStdString();

  const QImage shown = QImage(shot).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shown.isNull());
  const QRect page = FirstPage(shown);
  ASSERT_GT(page.width(), 100) << "no page in the shot";
  // The oracle's first page at the shot's scale.
  auto render = [&](const QString& file, const QString& stem) {
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-scale-to-x"), QString::number(page.width()), QStringLiteral("-scale-to-y"),
                    QStringLiteral("-1"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                    QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"), file, stem});
    return pdftoppm.waitForFinished(60000) && pdftoppm.exitCode() == 0
               ? QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32)
               : QImage();
  };
  const QImage expected = render(filled, home.filePath(QStringLiteral("filled")));
  const QImage empty = render(blank, home.filePath(QStringLiteral("blank")));
  ASSERT_FALSE(expected.isNull());
  ASSERT_FALSE(empty.isNull());
  const QRect whole(0, 0, expected.width(), expected.height());
  struct Field {
    const char* name;
    double y;
  };
  for (const Field& field : {Field{"subject", 560}, Field{"site", 380}}) {
    SCOPED_TRACE(field.name);
    const int oracle = InkIn(expected, whole, 36, field.y, 576, field.y + 120);
    ASSERT_GT(oracle, 50) << "pdftoppm drew no text in the filled field";
    EXPECT_EQ(InkIn(empty, whole, 36, field.y, 576, field.y + 120), 0);
    // The sample's text, about as much of it as the oracle draws.
    const int ink = InkIn(shown, page, 36, field.y, 576, field.y + 120);
    EXPECT_GT(ink, oracle / 3) << ink << " against " << oracle;
    EXPECT_LT(ink, oracle * 3) << ink << " against " << oracle;
  }
  // Nothing drawn on the page outside the fields.
  EXPECT_EQ(InkIn(shown, page, 36, 60, 576, 360), 0);
}

// Ways out of the preview as a page and a user take them: the page turns
// the preview on, the user closes the template through the designer
// window's Close; the page opens it again, previews it and opens a second
// template during the preview. The page is told each change once: on, off
// (the Close), on, off (the Open), and the preview is off at the end.
TEST(CorvidDesignerPreviewTest, EachWayOutOfThePreviewIsToldToThePageOnce) {
  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_ORACLE(!VL_PdfLibNodePath().isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString blank = home.filePath(QStringLiteral("template.pdf"));
  ASSERT_TRUE(MakeBlankTemplate(blank));
  TestHttpServer server;
  server.SetRoute("/", WebChannelPage(
                           "  var app = ch.objects.app, config = ch.objects.config;"
                           "  if (!app || !config) { document.title = 'no-designer'; return; }"
                           "  var told = [], ready = 0;"
                           "  function open(name) { config.OpenURL(location.origin + '/' + name, function(ok) {"
                           "   if (!ok) document.title = 'open refused'; }); }"
                           "  config.previewModeChanged.connect(function(on) {"
                           "   told.push(on);"
                           "   document.title = 'told ' + told.join(',') + ' now ' + config.previewMode;"
                           "   if (told.length == 2) open('template.pdf');"
                           "   if (told.length == 3) open('other.pdf'); });"
                           "  config.documentReady.connect(function() {"
                           "   if (++ready <= 2) config.previewMode = true; });"
                           "  app.put_PluginMode(1);"
                           "  app.put_PluginRatio(0.9);"
                           "  config.SetVisible(true);"
                           "  open('template.pdf');",
                           "template page", "no-channel"));
  const TestRoute pdf = PdfRoute(blank);
  ASSERT_FALSE(pdf.body.isEmpty());
  for (const char* path : {"/template.pdf", "/other.pdf"}) server.SetRoute(path, pdf);
  ASSERT_TRUE(PrepareProfile(home, server.Url(QStringLiteral("/"))));

  const ClientRun run = RunClient(home,
                                  "timeout 120000\n"
                                  "wait @QWebEngineView\n"
                                  "expect @QWebEngineView title \"told true now true\"\n" +
                                      QByteArray(kDismissTimeTip) +
                                      "wait @GridwrightDesignView\n"
                                      "settle\n"
                                      "press #actionClose\n"
                                      "expect @QWebEngineView title \"told true,false,true,false now false\"\n"
                                      "sleep 1000\n"
                                      "show @QWebEngineView title\n"
                                      "quit\n",
                                  QStringLiteral(CORVID_PROGRAM));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  // Nothing more was told after the last change.
  EXPECT_TRUE(run.lines.contains(QStringLiteral("title=told true,false,true,false now false")))
      << run.lines.join('\n').toStdString() << run.errors.right(3000).toStdString();
  EXPECT_FALSE(run.errors.contains(QStringLiteral("Sanitizer"))) << run.errors.right(3000).toStdString();
}

// The page's editing calls during the preview, through the browser
// client's bridge: ConfuseFields renames nothing and SetCurrentField picks
// no field of the template behind the preview; the template the page then
// saves keeps its fields' names, as pdftk reads them.
TEST(CorvidDesignerPreviewTest, ThePagesEditsAreRefusedWhileThePreviewShows) {
  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_TOOL("pdftk");
  VL_REQUIRE_ORACLE(!VL_PdfLibNodePath().isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString blank = home.filePath(QStringLiteral("template.pdf"));
  ASSERT_TRUE(MakeBlankTemplate(blank));
  const QString saved = home.filePath(QStringLiteral("saved.pdf"));
  TestHttpServer server;
  server.SetRoute("/", WebChannelPage(
                           ("  var app = ch.objects.app, config = ch.objects.config;"
                            "  if (!app || !config) { document.title = 'no-designer'; return; }"
                            "  config.previewModeChanged.connect(function(on) {"
                            "   if (!on) return;"
                            "   config.ConfuseFields();"
                            "   config.SetCurrentField('visit.site', function(picked) {"
                            "    config.GetAllFieldNames(function(names) {"
                            "     config.SaveAs('" + saved.toUtf8() + "', function(ok) {"
                            "      document.title = 'picked ' + picked + ' names ' + JSON.parse(names).join(',') +"
                            "                       ' saved ' + ok; }); }); }); });"
                            "  config.documentReady.connect(function() {"
                            "   config.SetCurrentField('visit.subject', function(picked) {"
                            "    if (!picked) document.title = 'no pick'; else config.previewMode = true; }); });"
                            "  app.put_PluginMode(1);"
                            "  app.put_PluginRatio(0.9);"
                            "  config.SetVisible(true);"
                            "  config.OpenURL(location.origin + '/template.pdf', function(ok) {"
                            "   if (!ok) document.title = 'open refused'; });"),
                           "template page", "no-channel"));
  const TestRoute pdf = PdfRoute(blank);
  ASSERT_FALSE(pdf.body.isEmpty());
  server.SetRoute("/template.pdf", pdf);
  ASSERT_TRUE(PrepareProfile(home, server.Url(QStringLiteral("/"))));

  const ClientRun run = RunClient(home,
                                  "timeout 120000\n"
                                  "wait @QWebEngineView\n"
                                  "expect @QWebEngineView title "
                                  "\"picked false names visit.subject,visit.site saved true\"\n"
                                  "waitfile \"" + saved.toUtf8() + "\"\n"
                                  "print saved\n"
                                  "quit\n",
                                  QStringLiteral(CORVID_PROGRAM));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  ASSERT_TRUE(run.lines.contains(QStringLiteral("saved"))) << run.errors.right(3000).toStdString();
  QProcess pdftk;
  pdftk.start(QStringLiteral("pdftk"), {saved, QStringLiteral("dump_data_fields")});
  ASSERT_TRUE(pdftk.waitForFinished(60000));
  QStringList names;
  for (const QString& line : QString::fromUtf8(pdftk.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("FieldName: "))) names << line.mid(11);
  // The two fields and their parent, as the template was made.
  names.sort();
  EXPECT_EQ(names, QStringList({"visit", "visit.site", "visit.subject"}));
}

}  // namespace
