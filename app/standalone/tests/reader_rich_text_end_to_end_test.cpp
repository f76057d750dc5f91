// The stand-alone reader as a process driven by its test script, opening a
// form from an unknown sender: a click into its rich-text field shows the
// editor overlay with the field's rich value (not its plain value), and the
// document's open script alerts with markup that the box shows as it stands.
// Neither opens the FIFO both name, which would block the program for good.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <algorithm>

#include "app/standalone/tests/script_environment.h"
#include "tests/support/vl_fifo_watch.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_render_oracle.h"

namespace {

// Dark pixels of the image: glyphs on the overlay's white.
int DarkPixels(const QImage& image) {
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 100) ++dark;
  return dark;
}

// The run ended by its script's "quit" after printing `last`.
void ExpectRanToTheEnd(const ScriptRun& run, const QString& last) {
  ASSERT_NE(run.exitCode, -1) << "the reader did not run to its end: " << run.errors.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(last)) << run.errors.toStdString();
}

// PDF literal string text of `text`.
std::string Literal(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A one-page form whose one field is the widget object 5 `widget`, in
// Helvetica as "Helv"; `catalogExtra` goes into its catalog.
std::string OneFieldForm(const std::string& widget, const std::string& catalogExtra = std::string()) {
  return vl_oracle::classic_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R" + catalogExtra + " >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
       "<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >>", widget,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      "%PDF-1.7\n");
}

// A form of one rich-text field "rt" covering the view's centre, with the
// rich value `rich`, the plain value "plain" and, when given, a script
// that runs when the document opens.
bool WriteRichForm(const QString& path, const std::string& rich, const std::string& openScript) {
  const std::string open =
      openScript.empty() ? std::string() : " /OpenAction << /S /JavaScript /JS (" + Literal(openScript) + ") >>";
  const std::string pdf =
      OneFieldForm("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 33554432 /T (rt) /P 3 0 R /Rect [36 36 576 756] /F 4"
                   " /DA (/Helv 24 Tf 0 g) /V (plain) /RV (" + Literal(rich) + ") >>",
                   open);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(pdf.data(), static_cast<qint64>(pdf.size())) == static_cast<qint64>(pdf.size());
}

TEST(ReaderRichTextEndToEndTest, OverlayShowsTheRichValueAndTheAlertItsTextAsItStands) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString fifo = home.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const std::string fifoPath = fifo.toStdString();
  const std::string alert = "<b>Dose</b> <img src=\"" + fifoPath + "\"/> &amp; more";
  const QString form = home.filePath(QStringLiteral("rich.pdf"));
  ASSERT_TRUE(WriteRichForm(form, "Hello <b>bold</b> <i>italic</i> world<img src=\"" + fifoPath + "\"/>",
                            "app.alert('" + alert + "');"));
  const QString overlay = home.filePath(QStringLiteral("overlay.png"));
  const VL_FifoWatch watch(QFile::encodeName(fifo));
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                  "timeout 60000\n"
                                  "wait @VellumPDFView\n"
                                  "sleep 500\n"
                                  // Each step is bounded: a stall ends the run.
                                  "timeout 5000\n"
                                  "wait @QMessageBox\n"
                                  "show @QMessageBox text\n"
                                  "show @QMessageBox textFormat\n"
                                  "key @QMessageBox Return\n"
                                  "gone @QMessageBox\n"
                                  "click @VellumPDFView\n"
                                  "wait @VellumPDFView>@QGraphicsView\n"
                                  "sleep 200\n"
                                  "show @VellumTextEdit plainText\n"
                                  "grab @VellumPDFView>@QGraphicsView " +
                                      overlay.toUtf8() +
                                      "\n"
                                      "print done\n"
                                      "timeout 60000\n"
                                      "quit\n");
  ExpectRanToTheEnd(run, QStringLiteral("done"));
  // The box: the script's text, markup and all, as plain text.
  EXPECT_TRUE(run.lines.contains(QStringLiteral("text=") + QString::fromStdString(alert)))
      << run.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("textFormat=PlainText")) ||
              run.lines.contains(QStringLiteral("textFormat=0")))
      << run.lines.join(QLatin1Char('\n')).toStdString();
  // The overlay holds the rich value's words, not its plain value nor an
  // empty box.
  EXPECT_TRUE(run.lines.contains(QStringLiteral("plainText=Hello bold italic world")))
      << run.lines.join(QLatin1Char('\n')).toStdString();
  const QImage shot(overlay);
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(DarkPixels(shot), 200);
  EXPECT_FALSE(watch.Opened());
}

// A 40 pt single-line field with a bold italic "xyz" at the window's
// opening zoom: Tab gives it the focus, the overlay shows the value at its
// top without a scroll bar, and eight wheel notches over it scroll the page
// while the overlay keeps showing the value over the field.
TEST(ReaderRichTextEndToEndTest, OverlayAtTheOpeningZoomShowsTheValueWithoutScrollBars) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const std::string pdf =
      OneFieldForm("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 33554432 /T (rt) /P 3 0 R /Rect [100 600 400 640] /F 4"
                   " /DA (/Helv 12 Tf 0 g) /V (xyz) /RV (<p><b><i>xyz</i></b></p>) >>");
  const QString form = home.filePath(QStringLiteral("small.pdf"));
  QFile file(form);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(pdf.data(), static_cast<qint64>(pdf.size())), static_cast<qint64>(pdf.size()));
  file.close();
  const QString before = home.filePath(QStringLiteral("before.png"));
  const QString after = home.filePath(QStringLiteral("after.png"));
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                  "timeout 60000\n"
                                  "wait @VellumPDFView\n"
                                  "sleep 500\n"
                                  "timeout 5000\n"
                                  "key @VellumPDFView Tab\n"
                                  "wait @VellumPDFView>@QGraphicsView\n"
                                  "sleep 200\n"
                                  "gone @VellumPDFView>@QGraphicsView>@QScrollBar\n"
                                  "show @VellumTextEdit plainText\n"
                                  "grab @VellumPDFView>@QGraphicsView " + before.toUtf8() + "\n"
                                  "wheel @VellumPDFView>@QGraphicsView -8\n"
                                  "sleep 300\n"
                                  "wait @VellumPDFView>@QGraphicsView\n"
                                  "gone @VellumPDFView>@QGraphicsView>@QScrollBar\n"
                                  "grab @VellumPDFView>@QGraphicsView " + after.toUtf8() + "\n"
                                  "print done\n"
                                  "timeout 60000\n"
                                  "quit\n");
  ExpectRanToTheEnd(run, QStringLiteral("done"));
  EXPECT_TRUE(run.lines.contains(QStringLiteral("plainText=xyz"))) << run.lines.join(QLatin1Char('\n')).toStdString();
  for (const QString& path : {before, after}) {
    SCOPED_TRACE(path.toStdString());
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    // The glyphs sit in the field's upper part, inside the overlay. The
    // field takes typing: its caret, a line at most 3 pixels wide, is the
    // user's and no glyph, so the glyphs' top is the first row inked wider.
    int dark = 0, top = shot.height();
    for (int y = 0; y < shot.height(); ++y) {
      int row = 0;
      for (int x = 0; x < shot.width(); ++x)
        if (qGray(shot.pixel(x, y)) < 100) ++row;
      dark += row;
      if (row > 3) top = std::min(top, y);
    }
    EXPECT_GT(dark, 40);
    EXPECT_LT(top, shot.height() / 2);
    EXPECT_GT(top, 0);
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kStepTimeout = "timeout 15000\n";  // the sanitizer's own cost, still far from a stall
#else
constexpr const char* kStepTimeout = "timeout 1000\n";
#endif

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string StyleRules(int rules) {
  return "<style>" + Repeated("qI span { color: red }", rules) + "</style>" + Repeated("<span>", 250) + "x" +
         Repeated("</span>", 250);
}

// Hostile rich values as the field's own: the document opens and a click
// shows the overlay, each step within its bound, and no file is opened.
TEST(ReaderRichTextEndToEndTest, HostileRichValuesOpenInTheOverlayWithoutAStall) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString fifo = home.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const std::string paragraph =
      "<p style=\"text-align:center\"><span style=\"font-weight:bold;color:#336699\">Abc def </span><i>ghi</i> jkl</p>";
  const struct {
    const char* name;
    std::string rich;
  } rows[] = {
      {"FIFO image", "<p>x<img src=\"" + fifo.toStdString() + "\"/></p>"},
      {"/dev/zero image", "<p>x<img src=\"/dev/zero\"/></p>"},
      {"20 nested tables", Repeated("<table><tr><td>", 20) + "x" + Repeated("</td></tr></table>", 20)},
      {"80 nested tables", Repeated("<table><tr><td>", 80) + "x" + Repeated("</td></tr></table>", 80)},
      {"100,000 processing instructions", "<p>" + Repeated("<?a?>", 100000) + "x</p>"},
      {"100 style rules", StyleRules(100)},
      {"40,000 style rules", StyleRules(40000)},
      {"1 MiB of allowed elements", Repeated(paragraph, (1 << 20) / static_cast<int>(paragraph.size()))},
  };
  const VL_FifoWatch watch(QFile::encodeName(fifo));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_LE(row.rich.size(), 1u << 20);
    const QString form = home.filePath(QStringLiteral("hostile.pdf"));
    ASSERT_TRUE(WriteRichForm(form, row.rich, std::string()));
    const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                    QByteArray("timeout 60000\n"
                                               "wait @VellumPDFView\n"
                                               "sleep 500\n") +
                                        kStepTimeout +
                                        "click @VellumPDFView\n"
                                        "wait @VellumPDFView>@QGraphicsView\n"
                                        "print shown\n"
                                        "timeout 60000\n"
                                        "quit\n");
    ExpectRanToTheEnd(run, QStringLiteral("shown"));
  }
  EXPECT_FALSE(watch.Opened());
}

// A text string of qpdf's JSON as text ("u:" text, or "b:" hex bytes in
// UTF-16BE with its mark or in single bytes).
QString JsonText(const QString& value) {
  if (value.startsWith(QLatin1String("u:"))) return value.mid(2);
  if (!value.startsWith(QLatin1String("b:"))) return value;
  const QByteArray bytes = QByteArray::fromHex(value.mid(2).toLatin1());
  if (bytes.startsWith("\xfe\xff")) {
    QString out;
    for (int i = 2; i + 1 < bytes.size(); i += 2)
      out += QChar(ushort((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
    return out;
  }
  return QString::fromLatin1(bytes);
}

// The /V and /RV of the field named `name` as qpdf reads the file.
bool FieldValues(const QString& pdf, const QString& name, QString& plain, QString& rich) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), pdf});
  if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0) return false;
  const QVariantList parts =
      QJsonDocument::fromJson(qpdf.readAllStandardOutput()).toVariant().toMap().value(QStringLiteral("qpdf")).toList();
  for (const QVariant& object : parts.value(1).toMap()) {
    const QVariantMap value = object.toMap().value(QStringLiteral("value")).toMap();
    if (JsonText(value.value(QStringLiteral("/T")).toString()) != name) continue;
    plain = JsonText(value.value(QStringLiteral("/V")).toString());
    rich = JsonText(value.value(QStringLiteral("/RV")).toString());
    return true;
  }
  return false;
}

QString PdfText(const QString& path) {
  QProcess tool;
  tool.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  if (!tool.waitForFinished(30000)) return QString();
  return QString::fromUtf8(tool.readAllStandardOutput());
}

// A click into a rich-text field gives its overlay the keys; what is typed
// shows in the overlay and, once the field is left (a click beside it, or
// the save itself while the overlay still has the keys), Ctrl+S writes it
// as the field's plain and rich value, drawn by its appearance; the file
// opened again shows it. A read-only field's overlay takes no keys, and
// typing into it changes nothing.
TEST(ReaderRichTextEndToEndTest, TypingIntoTheOverlayIsSavedAsTheFieldsValue) {
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("pdftotext");
  const struct {
    const char* name;
    int ff;
    bool leaveFirst;  // a click beside the field before the save
  } rows[] = {
      {"left by a click, then saved", 33554432, true},
      {"saved while the overlay has the keys", 33554432, false},
      {"read-only field", 33554433, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool editable = (row.ff & 1) == 0;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The field takes the page's right part, the view's centre among it.
    const std::string pdf = OneFieldForm(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff " + std::to_string(row.ff) +
        " /T (rt) /P 3 0 R /Rect [200 36 576 756] /F 4 /DA (/Helv 24 Tf 0 g) /V (Hello) /RV (<p>Hello</p>) >>");
    const QString form = home.filePath(QStringLiteral("typed.pdf"));
    ASSERT_TRUE(WriteBytes(form, pdf));
    const QString before = home.filePath(QStringLiteral("before.png"));
    const QString after = home.filePath(QStringLiteral("after.png"));
    const QByteArray overlay = "@VellumPDFView>@QGraphicsView";
    QByteArray script = "timeout 60000\n"
                        "wait @VellumPDFView\n"
                        "sleep 500\n"
                        "timeout 5000\n"
                        "click @VellumPDFView\n"
                        "wait " + overlay + "\n"
                        "sleep 200\n"
                        "grab " + overlay + " " + before.toUtf8() + "\n";
    // The click gave the keys to the overlay, unless the field is read-only.
    script += "expect " + overlay + " focus " + (editable ? "true" : "false") + "\n";
    script += "type " + overlay + " \" typed\"\n"
              "sleep 200\n"
              "show @VellumTextEdit plainText\n"
              "grab " + overlay + " " + after.toUtf8() + "\n";
    if (row.leaveFirst) script += "click @VellumPDFView 20 200\ngone " + overlay + "\nkey @VellumPDFView Ctrl+S\n";
    else script += "key " + overlay + " Ctrl+S\n";
    script += "settle\n"
              "gone " + overlay + "\n"
              "print saved\n"
              "timeout 60000\n"
              "quit\n";
    const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home, script);
    ExpectRanToTheEnd(run, QStringLiteral("saved"));
    const QString typed = editable ? QStringLiteral("Hello typed") : QStringLiteral("Hello");
    EXPECT_TRUE(run.lines.contains(QStringLiteral("plainText=") + typed)) << run.lines.join(QLatin1Char('\n')).toStdString();
    // The typed characters show: more ink than before (none more when read-only).
    const QImage shotBefore(before), shotAfter(after);
    ASSERT_FALSE(shotBefore.isNull());
    ASSERT_FALSE(shotAfter.isNull());
    if (editable) EXPECT_GT(DarkPixels(shotAfter), DarkPixels(shotBefore) + 100);
    else EXPECT_EQ(DarkPixels(shotAfter), DarkPixels(shotBefore));

    QString plain, rich;
    ASSERT_TRUE(FieldValues(form, QStringLiteral("rt"), plain, rich));
    EXPECT_EQ(plain, typed);
    if (editable) {
      // Rich text of the typed words, in the format's body.
      EXPECT_TRUE(rich.startsWith(QStringLiteral("<body xmlns=\"http://www.w3.org/1999/xhtml\""))) << rich.toStdString();
      EXPECT_TRUE(rich.contains(QStringLiteral("<p>Hello typed</p>"))) << rich.toStdString();
      EXPECT_TRUE(PdfText(form).contains(QStringLiteral("Hello typed"))) << PdfText(form).toStdString();
    } else {
      EXPECT_EQ(rich, QStringLiteral("<p>Hello</p>"));
    }

    // Opened again, the overlay shows the saved value.
    const ScriptRun again = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                      "timeout 60000\n"
                                      "wait @VellumPDFView\n"
                                      "sleep 500\n"
                                      "timeout 5000\n"
                                      "click @VellumPDFView\n"
                                      "wait " + overlay + "\n"
                                      "show @VellumTextEdit plainText\n"
                                      "print reopened\n"
                                      "timeout 60000\n"
                                      "quit\n");
    ExpectRanToTheEnd(again, QStringLiteral("reopened"));
    EXPECT_TRUE(again.lines.contains(QStringLiteral("plainText=") + typed))
        << again.lines.join(QLatin1Char('\n')).toStdString();
  }
}

}  // namespace
