// The stand-alone reader as a process driven by its test script, on what it
// writes and copies from a document's content: Export All Versions of a
// Word 2010 hybrid file and of linearized files, each revision once and
// byte for byte; an ink drawing on pages turned by "Rotate" and by the
// view, saved as drawn (pdftoppm of the saved file); a copied line in a
// LuaTeX-like composite font against pdftotext; and the markup tools
// pressed and released beside the glyphs, the saved marks' quadrilaterals
// against pdftotext's word boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/standalone/tests/script_environment.h"
#include "app/viewer/tests/revision_fixtures.h"
#include "reader/modules/TextSelect/tests/cid_text_fixture.h"
#include "reader/modules/TextSelect/tests/producer_text_fixture.h"
#include "reader/modules/TextSelect/tests/text_pages_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The reader on a file with a script, in a home of its own.
ScriptRun RunReader(const QString& file, const QByteArray& script) {
  QTemporaryDir home;
  if (!home.isValid()) return ScriptRun();
  return RunScript(QStringLiteral(READER_PROGRAM), {file}, home,
                   "timeout 60000\nwait @VellumPDFView\nsleep 800\n" + script);
}

QByteArray ReadAll(const QString& path) {
  QFile in(path);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QByteArray Point(const QPoint& p) { return QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()); }

// A letter page (612 x 792) as shown turned clockwise by `turn` degrees:
// where its top-left corner lies (in pixels) and pixels per point.
struct ShownPage {
  int turn = 0;
  double left = 0, top = 0, scale = 0;
  double Width() const { return turn % 180 ? 792 : 612; }
  // The pixel of a page point (y up from the page's bottom).
  QPointF ToPixel(double x, double y) const {
    double X = 0, Y = 0;  // shown points from the top-left, y down
    switch (turn) {
      case 90:
        X = y, Y = x;
        break;
      case 180:
        X = 612 - x, Y = y;
        break;
      case 270:
        X = 792 - y, Y = 612 - x;
        break;
      default:
        X = x, Y = 792 - y;
        break;
    }
    return QPointF(left + X * scale, top + Y * scale);
  }
  // The page point of a pixel.
  QPointF ToPage(const QPointF& pixel) const {
    const double X = (pixel.x() - left) / scale, Y = (pixel.y() - top) / scale;
    switch (turn) {
      case 90:
        return QPointF(Y, X);
      case 180:
        return QPointF(612 - X, Y);
      case 270:
        return QPointF(612 - Y, 792 - X);
      default:
        return QPointF(X, 792 - Y);
    }
  }
};

bool IsWhite(QRgb p) { return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250; }

// The page in a grab of the canvas: the box of its white pixels (the grey
// around it is not white), its width the page's shown width.
ShownPage FindShownPage(const QImage& image, int turn) {
  ShownPage page;
  page.turn = turn;
  int left = image.width(), right = -1, top = image.height();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (!IsWhite(image.pixel(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
    }
  if (right <= left) return page;
  page.left = left;
  page.top = top;
  page.scale = (right - left + 1) / page.Width();
  return page;
}

// The page in the canvas as the program opens the file and turns the view
// clockwise `quarters` times.
ShownPage OpenedPage(const QString& file, const QString& folder, int quarters, int turn) {
  const QString shot = folder + QStringLiteral("/opened.png");
  QByteArray script;
  for (int i = 0; i < quarters; ++i) script += "press #actionPageDisplay_RotateClockwise\nsleep 300\n";
  const ScriptRun run =
      RunReader(file, script + "sleep 500\ngrab @VellumPDFView " + shot.toUtf8() + "\nquit\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  return FindShownPage(QImage(shot), turn);
}

// ---- Export All Versions -------------------------------------------------------------------

enum class Producer {
  WordChained,  // Word 2010, revision 3 chained through its own stream back to revision 1
  WordPlain,    // Word 2010, revision 3 a plain classic update
  LinearizedTables,
  LinearizedStreams,
};
struct VersionsCase {
  const char* name;
  Producer producer;
};
void PrintTo(const VersionsCase& row, std::ostream* os) { *os << row.name; }

class ReaderExportVersionsTest : public ::testing::TestWithParam<VersionsCase> {};

TEST_P(ReaderExportVersionsTest, EachRevisionIsWrittenOnceAsThePrefixEndingAtItsMarker) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const Producer producer = GetParam().producer;
  const bool word = producer == Producer::WordChained || producer == Producer::WordPlain;
  const RevisionedPdf pdf =
      word ? WordHybridPdf("BT /F1 24 Tf 72 700 Td (Hello) Tj ET", producer == Producer::WordChained)
           : LinearizedPdf(TextPagesPdf({"BT /F1 12 Tf 72 700 Td (first) Tj ET",
                                         "BT /F1 12 Tf 72 700 Td (second) Tj ET"}),
                           producer == Producer::LinearizedStreams, folder.path());
  ASSERT_FALSE(pdf.bytes.empty());
  const QString file = folder.filePath(QStringLiteral("document.pdf"));
  ASSERT_TRUE(WriteBytes(file, pdf.bytes));
  const QString out = folder.filePath(QStringLiteral("versions"));
  ASSERT_TRUE(QDir().mkpath(out));
  const ScriptRun run = RunReader(file,
                                  "press #actionExportAllVersions\nwait @QFileDialog\n"
                                  "set @QFileDialog>#fileNameEdit \"" +
                                      out.toUtf8() +
                                      "\"\n"
                                      "key @QFileDialog>#fileNameEdit Return\ngone @QFileDialog\nsettle\n"
                                      "print exported\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  ASSERT_TRUE(run.lines.contains(QStringLiteral("exported")));

  // Newest first: version_0 is the whole file, the last one revision 1.
  const QStringList written = QDir(out).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(written.size(), static_cast<int>(pdf.ends.size()))
      << written.join(QLatin1Char(' ')).toStdString();
  for (size_t v = 0; v < pdf.ends.size(); ++v) {
    SCOPED_TRACE(v);
    const QString path = out + QStringLiteral("/version_%1.pdf").arg(v);
    const size_t end = pdf.ends[pdf.ends.size() - 1 - v];
    const QByteArray version = ReadAll(path);
    EXPECT_EQ(version.size(), static_cast<int>(end) + 2);
    EXPECT_TRUE(version == QByteArray(pdf.bytes.data(), static_cast<int>(end)) + "\r\n") << "not the prefix";
    // Each one a whole document to an outside reader.
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Producers, ReaderExportVersionsTest,
                         ::testing::Values(VersionsCase{"WordHybrid", Producer::WordChained},
                                           VersionsCase{"WordHybridPlainUpdate", Producer::WordPlain},
                                           VersionsCase{"LinearizedTables", Producer::LinearizedTables},
                                           VersionsCase{"LinearizedStreams", Producer::LinearizedStreams}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ink on turned pages -------------------------------------------------------------------

// A blank letter page turned by "Rotate".
std::string RotatedPagePdf(int rotate) {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int page =
      pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Rotate " +
              std::to_string(rotate) + " /Resources << >> >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return pdf.Build(catalog);
}

// Darker than the page's white (a thin stroke's edge is grey).
bool Inked(QRgb p) { return std::min({qRed(p), qGreen(p), qBlue(p)}) < 220; }

// Whether an inked pixel lies within `radius` of the point.
bool InkNear(const QImage& image, const QPointF& at, int radius) {
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const int x = static_cast<int>(std::lround(at.x())) + dx,
                y = static_cast<int>(std::lround(at.y())) + dy;
      if (image.rect().contains(x, y) && Inked(image.pixel(x, y))) return true;
    }
  return false;
}

QPointF Along(const QPointF& a, const QPointF& b, double t) { return a + (b - a) * t; }

// The drawing, in shown points off the shown page's top-left corner: a
// stroke 180 by 25 down to the right, then one 50 straight down from its
// end. No half turn, quarter turn or transposition of it covers itself.
constexpr double kDrawing[3][2] = {{150, 140}, {330, 165}, {330, 215}};

// The drawing in an image, its points mapped by `at`: inked along both
// strokes; not along the first stroke's other diagonal (where a drawing laid
// across would lie), nor where a half-turned one would put the second
// stroke; nothing inked away from the drawing's box.
template <typename Map>
void ExpectDrawing(const QImage& image, Map at, const char* where, bool alone) {
  SCOPED_TRACE(where);
  ASSERT_FALSE(image.isNull());
  const QPointF a = at(kDrawing[0][0], kDrawing[0][1]), b = at(kDrawing[1][0], kDrawing[1][1]),
                c = at(kDrawing[2][0], kDrawing[2][1]);
  for (double t : {0.1, 0.25, 0.5, 0.75, 0.9}) {
    EXPECT_TRUE(InkNear(image, Along(a, b, t), 3)) << "first stroke " << t;
    EXPECT_TRUE(InkNear(image, Along(b, c, t), 3)) << "second stroke " << t;
  }
  const QPointF across0 = at(kDrawing[1][0], kDrawing[0][1]), across1 = at(kDrawing[0][0], kDrawing[1][1]);
  for (double t : {0.15, 0.85}) EXPECT_FALSE(InkNear(image, Along(across0, across1, t), 2)) << "across " << t;
  // The second stroke turned half about the box's centre: x 150, 140 to 190.
  for (double y : {170.0, 185.0})
    EXPECT_FALSE(InkNear(image, at(kDrawing[0][0], y), 2)) << "half turned " << y;
  if (!alone) return;
  const QRectF box = QRectF(a, c).normalized().adjusted(-6, -6, 6, 6);
  int outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) outside += Inked(image.pixel(x, y)) && !box.contains(x, y);
  EXPECT_EQ(outside, 0);
}

struct InkCase {
  int rotate;    // the page's "Rotate"
  int quarters;  // clockwise view turns
};
void PrintTo(const InkCase& row, std::ostream* os) { *os << row.rotate << "/" << row.quarters * 90; }

class ReaderInkTurnTest : public ::testing::TestWithParam<InkCase> {};

TEST_P(ReaderInkTurnTest, SavedDrawingIsTheDrawnOne) {
  VL_REQUIRE_TOOL("pdftoppm");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("turned.pdf"));
  ASSERT_TRUE(WriteBytes(file, RotatedPagePdf(GetParam().rotate)));
  const int turn = (GetParam().rotate + 90 * GetParam().quarters) % 360;
  const ShownPage shown = OpenedPage(file, folder.path(), GetParam().quarters, turn);
  ASSERT_GT(shown.scale, 0.3);
  auto canvas = [&](double x, double y) {
    return QPointF(shown.left + x * shown.scale, shown.top + y * shown.scale);
  };
  const QString drawn = folder.filePath(QStringLiteral("drawn.png"));
  QByteArray script;
  for (int i = 0; i < GetParam().quarters; ++i)
    script += "press #actionPageDisplay_RotateClockwise\nsleep 300\n";
  // Both strokes are gathered into one drawing, committed when the tool
  // changes.
  script += "sleep 500\npress #actionAnnotTool_Ink\n";
  for (int k = 0; k < 2; ++k)
    script += "drag @VellumPDFView " + Point(canvas(kDrawing[k][0], kDrawing[k][1]).toPoint()) + ' ' +
              Point(canvas(kDrawing[k + 1][0], kDrawing[k + 1][1]).toPoint()) + " 30 10\nsleep 200\n";
  script += "press #actionSelectZoom_SelectTool\nsleep 800\ngrab @VellumPDFView " + drawn.toUtf8() +
            "\nclick @QToolBar>=Save\nsettle\nprint saved\nquit\n";
  const ScriptRun run = RunReader(file, script);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  ASSERT_TRUE(run.lines.contains(QStringLiteral("saved")));
  // In the reader, the committed drawing where the pen went.
  ExpectDrawing(QImage(drawn), canvas, "the reader after the commit", false);

  // The saved file as pdftoppm shows it (turned by "Rotate" alone), at
  // 144 dpi: the same page points inked.
  const QString prefix = folder.filePath(QStringLiteral("saved"));
  QProcess tool;
  tool.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), file, prefix});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0);
  ShownPage rendered;
  rendered.turn = GetParam().rotate;
  rendered.scale = 2;
  auto savedAt = [&](double x, double y) {
    const QPointF page = shown.ToPage(canvas(x, y));
    return rendered.ToPixel(page.x(), page.y());
  };
  ExpectDrawing(QImage(prefix + QStringLiteral(".png")), savedAt, "pdftoppm of the saved file", true);
}

std::vector<InkCase> InkCases() {
  std::vector<InkCase> cases;
  for (int rotate : {0, 90, 180, 270})
    for (int quarters : {0, 1, 2, 3}) cases.push_back({rotate, quarters});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Turns, ReaderInkTurnTest, ::testing::ValuesIn(InkCases()), [](const auto& info) {
  return "Page" + std::to_string(info.param.rotate) + "View" + std::to_string(info.param.quarters * 90);
});

// ---- Copy in a composite font --------------------------------------------------------------

TEST(ReaderCompositeFontCopyTest, LineOfAFontWithoutSpaceGlyphCopiesAsPdftotextReadsIt) {
  VL_REQUIRE_TOOL("pdftotext");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("luatex.pdf"));
  // 10 points: gaps of 2.6 to 3.16 points between words, 0.4 inside them.
  const std::string content =
      CidMovedLine({{"it"}, {"shall"}, {"thereby"}, {"be"}, {"made"}, {"to"}, {"contra", "dict,"}, {"which"}},
                   10, 700) +
      CidTjLine({"is", "not", "the", "practice", "of", "the", "day."}, 10, 684);
  ASSERT_TRUE(WriteBytes(file, CidTextPdf(content)));
  const ShownPage page = OpenedPage(file, folder.path(), 0, 0);
  ASSERT_GT(page.scale, 0.3);
  // From the left margin at the first line's height to past the second
  // line's end.
  const QPointF from = page.ToPixel(40, 703), to = page.ToPixel(420, 687);
  const ScriptRun run = RunReader(file,
                                  "press #actionSelectZoom_SelectTool\n"
                                  "drag @VellumPDFView " +
                                      Point(from.toPoint()) + ' ' + Point(to.toPoint()) +
                                      " 12\nkey @VellumPDFView Ctrl+C\nclipboard\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  const QStringList copied = ClipboardLines(run.lines);
  ASSERT_EQ(copied.size(), 1);
  const std::string expected = Joined(PdftotextRegion(file, 0, 80, 612, 36, false));
  ASSERT_EQ(expected, "it shall thereby be made to contradict, which\nis not the practice of the day.");
  EXPECT_EQ(Joined(copied[0]), expected);
}

// Copy with the Select tool over pages as two producers write them (see
// the fixture): the words, spaces and lines pdftotext reads, with no space
// where runs abut inside a word or a kern is a few thousandths, and no line
// break at the TeX logo's lowered "E".
struct ProducerCopyCase {
  const char* name;
  std::string (*pdf)();
  double fromY, toY;  // page points: above the first line, below the last
  const char* expected;
};
void PrintTo(const ProducerCopyCase& row, std::ostream* os) { *os << row.name; }
class ReaderProducerCopyTest : public ::testing::TestWithParam<ProducerCopyCase> {};

TEST_P(ReaderProducerCopyTest, ACopyHasTheWordsAndLinesOfATextExtractor) {
  VL_REQUIRE_TOOL("pdftotext");
  const ProducerCopyCase& row = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("producer.pdf"));
  ASSERT_TRUE(WriteBytes(file, row.pdf()));
  const ShownPage page = OpenedPage(file, folder.path(), 0, 0);
  ASSERT_GT(page.scale, 0.3);
  const QPointF from = page.ToPixel(40, row.fromY), to = page.ToPixel(560, row.toY);
  const ScriptRun run = RunReader(file, "press #actionSelectZoom_SelectTool\ndrag @VellumPDFView " +
                                            Point(from.toPoint()) + ' ' + Point(to.toPoint()) +
                                            " 12\nkey @VellumPDFView Ctrl+C\nclipboard\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  const QStringList copied = ClipboardLines(run.lines);
  ASSERT_EQ(copied.size(), 1);
  // The page holds only the lines dragged over.
  const std::string expected = Joined(PdftotextRegion(file, 0, 0, 612, 792, false));
  ASSERT_EQ(expected, row.expected);
  EXPECT_EQ(Joined(copied[0]), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Producers, ReaderProducerCopyTest,
    ::testing::Values(ProducerCopyCase{"html_converter", HtmlConverterPdf, 706, 624,
                                       "\\documentclass{article}\n\\begin{document}\nthe TEX way"},
                      ProducerCopyCase{"type3_driver", Type3KernedPdf, 703, 686,
                                       "depends on the step\ndepends on step"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Markup tools beside the glyphs --------------------------------------------------------

// pdftotext's word boxes of the first page: x from the left, y from the top.
struct WordBox {
  QString text;
  double xMin, yMin, xMax, yMax;
};
std::vector<WordBox> PdftotextWords(const QString& file) {
  QProcess tool;
  tool.start(QStringLiteral("pdftotext"),
             {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1"), file, QStringLiteral("-")});
  std::vector<WordBox> words;
  if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return words;
  const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
  auto it = word.globalMatch(QString::fromUtf8(tool.readAllStandardOutput()));
  while (it.hasNext()) {
    const auto m = it.next();
    words.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                     m.captured(3).toDouble(), m.captured(4).toDouble()});
  }
  return words;
}

// Every annotation of a subtype in a file as qpdf reads it: its
// "QuadPoints".
std::vector<std::vector<double>> MarkupQuads(const QString& file, const QString& subtype) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), file});
  std::vector<std::vector<double>> quads;
  if (!qpdf.waitForFinished(60000)) return quads;
  const QJsonObject objects = QJsonDocument::fromJson(qpdf.readAllStandardOutput())
                                  .object()
                                  .value(QStringLiteral("qpdf"))
                                  .toArray()
                                  .at(1)
                                  .toObject();
  for (const QJsonValue& object : objects) {
    const QJsonObject value = object.toObject().value(QStringLiteral("value")).toObject();
    if (value.value(QStringLiteral("/Subtype")).toString() != QStringLiteral("/") + subtype) continue;
    std::vector<double> points;
    for (const QJsonValue& n : value.value(QStringLiteral("/QuadPoints")).toArray())
      points.push_back(n.toDouble());
    quads.push_back(points);
  }
  return quads;
}

TEST(ReaderMarkupBesideTest, PressAndReleaseBesideTheGlyphsMarkTheWholeWords) {
  VL_REQUIRE_TOOL("pdftotext");
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("lines.pdf"));
  // Six lines of Helvetica 12 from x 72, baselines 700 to 600, 20 apart.
  const char* lines[] = {"Hello big world", "As a rule",       "Hello once again",
                         "As it was",       "Hello out there", "As we go"};
  std::string content;
  for (int i = 0; i < 6; ++i)
    content += "BT /F1 12 Tf 72 " + std::to_string(700 - 20 * i) + " Td (" + lines[i] + ") Tj ET\n";
  ASSERT_TRUE(WriteBytes(file, TextPagesPdf({content})));
  const std::vector<WordBox> words = PdftotextWords(file);
  ASSERT_EQ(words.size(), 18u);
  const ShownPage page = OpenedPage(file, folder.path(), 0, 0);
  ASSERT_GT(page.scale, 0.3);
  // Each tool twice: pressed in the left margin, and pressed on the first
  // half of the first glyph; released past the line's end both times.
  const char* tools[] = {"Highlight", "Underline", "Strikeout"};
  QByteArray script;
  for (int i = 0; i < 6; ++i) {
    const double baseline = 700 - 20 * i, middle = baseline + 4;
    if (i % 2 == 0) script += QByteArray("press #actionAnnotTool_") + tools[i / 2] + "\n";
    const QPointF from = page.ToPixel(i % 2 == 0 ? 40 : 73, middle), to = page.ToPixel(300, middle);
    script += "drag @VellumPDFView " + Point(from.toPoint()) + ' ' + Point(to.toPoint()) + " 12\nsleep 200\n";
  }
  const ScriptRun run = RunReader(file, script + "click @QToolBar>=Save\nsettle\nprint saved\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  ASSERT_TRUE(run.lines.contains(QStringLiteral("saved")));
  const char* subtypes[] = {"Highlight", "Underline", "StrikeOut"};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(subtypes[t]);
    const std::vector<std::vector<double>> quads = MarkupQuads(file, QString::fromLatin1(subtypes[t]));
    ASSERT_EQ(quads.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      const int line = 2 * t + k;
      SCOPED_TRACE(lines[line]);
      // The line's words, first to last, in page space (y up).
      const WordBox& first = words[static_cast<size_t>(3 * line)];
      const WordBox& last = words[static_cast<size_t>(3 * line + 2)];
      const double lineMiddle = 792 - (first.yMin + first.yMax) / 2;
      // The mark of this line: the one whose quadrilateral holds its middle.
      const std::vector<double>* mark = nullptr;
      for (const std::vector<double>& q : quads) {
        if (q.size() != 8) continue;
        const double bottom = std::min({q[1], q[3], q[5], q[7]}), top = std::max({q[1], q[3], q[5], q[7]});
        if (lineMiddle > bottom && lineMiddle < top) mark = &q;
      }
      ASSERT_NE(mark, nullptr) << "no mark on the line";
      const std::vector<double>& q = *mark;
      EXPECT_NEAR(std::min({q[0], q[2], q[4], q[6]}), first.xMin, 1.0);
      EXPECT_NEAR(std::max({q[0], q[2], q[4], q[6]}), last.xMax, 1.0);
    }
  }
}

}  // namespace
