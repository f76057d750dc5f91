// The stand-alone reader as a process driven by its test script, on input
// to the page: Select-tool drags over justified lines, on their glyphs and
// from beside one line to beside another, each copied with Ctrl+C, the
// clipboard compared with pdftotext of the same region; the arrow keys in
// an open combo list, the box and list compared with the program's own
// drawing of a form that holds the entry reached.
// A first run of the program finds where the page lies in the canvas (its
// white against the grey around it); a second one, in a fresh home, acts.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/standalone/tests/script_environment.h"
#include "app/viewer/tests/script/combo_form_fixture.h"
#include "reader/modules/TextSelect/tests/text_pages_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

struct ReaderRun {
  int exitCode = -1;
  QString out;
  QString errors;
};

// The reader on a file with a script, in a home of its own.
ReaderRun RunReader(const QString& file, const QByteArray& script) {
  ReaderRun run;
  QTemporaryDir home;
  if (!home.isValid()) return run;
  const QString scriptPath = home.filePath(QStringLiteral("script.txt"));
  QFile scriptFile(scriptPath);
  if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script) != script.size()) return run;
  scriptFile.close();
  QProcess reader;
  reader.setProcessEnvironment(ScriptEnvironment(home, scriptPath));
  reader.start(QStringLiteral(READER_PROGRAM), {file});
  if (!reader.waitForFinished(180000)) {
    reader.kill();
    reader.waitForFinished();
  }
  run.exitCode = reader.exitStatus() == QProcess::NormalExit ? reader.exitCode() : -1;
  run.out = QString::fromUtf8(reader.readAllStandardOutput());
  run.errors = QString::fromUtf8(reader.readAllStandardError());
  return run;
}

// Where a letter page lies in a grab of the canvas: its left and top edge
// and pixels per point; scale 0 when no page shows.
struct PageFrame {
  int left = 0;
  int top = 0;
  double scale = 0;
  // The canvas point of a page point (y up from the bottom of the page).
  QPoint At(double x, double y) const {
    return QPoint(static_cast<int>(left + x * scale + 0.5), static_cast<int>(top + (792 - y) * scale + 0.5));
  }
};

bool IsWhite(const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); }

PageFrame FindPage(const QImage& image) {
  PageFrame frame;
  if (image.isNull()) return frame;
  // The row at the bottom of the grab lies below the text of the pages used.
  const int row = image.height() - 2;
  int left = 0, right = image.width() - 1;
  while (left < image.width() && !IsWhite(image, left, row)) ++left;
  while (right > left && !IsWhite(image, right, row)) --right;
  int top = 0;
  while (top < image.height() && !IsWhite(image, left + 2, top)) ++top;
  if (left >= right || top >= image.height()) return frame;
  frame.left = left;
  frame.top = top;
  frame.scale = (right - left + 1) / 612.0;
  return frame;
}

// The page's frame in the canvas as the program opens the file.
PageFrame OpenedPageFrame(const QString& file, const QString& folder) {
  const QString shot = folder + QStringLiteral("/opened.png");
  const ReaderRun run = RunReader(file, "timeout 60000\nwait @VellumPDFView\nsleep 800\ngrab @VellumPDFView " +
                                            shot.toUtf8() + "\nquit\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  return FindPage(QImage(shot));
}

QByteArray Point(const QPoint& p) { return QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()); }

TEST(ReaderViewInputEndToEndTest, SelectDragBesideTheLinesAndControlCCopiesThemAsPdftotextReadsThem) {
  VL_REQUIRE_TOOL("pdftotext");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("justified.pdf"));
  ASSERT_TRUE(WriteBytes(file, TextPagesPdf({kJustifiedPage})));
  const PageFrame page = OpenedPageFrame(file, folder.path());
  ASSERT_GT(page.scale, 0.5);
  // First from the first half of "I" (72 to 75.3) to the second half of
  // the last "d" of the third line (198.7 to 205.4), on the glyphs; then
  // from the left margin at the height of the first line (baseline 700) to
  // past the end of the third (baseline 668).
  const ReaderRun run = RunReader(file, "timeout 60000\nwait @VellumPDFView\nsleep 800\n"
                                        "press #actionSelectZoom_SelectTool\n"
                                        "drag @VellumPDFView " + Point(page.At(73, 704)) + ' ' +
                                            Point(page.At(204, 672)) + " 12\n"
                                        "key @VellumPDFView Ctrl+C\nclipboard\n"
                                        "drag @VellumPDFView " + Point(page.At(40, 704)) + ' ' +
                                            Point(page.At(320, 672)) + " 12\n"
                                        "key @VellumPDFView Ctrl+C\nclipboard\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  const QStringList copied = ClipboardLines(run.out.split(QLatin1Char('\n')));
  ASSERT_EQ(copied.size(), 2) << run.out.toStdString();
  const std::string expected = Joined(PdftotextRegion(file, 0, 76, 612, 52, false));
  EXPECT_EQ(Joined(copied[0]), expected) << "on the glyphs";
  EXPECT_EQ(Joined(copied[1]), expected) << "beside the glyphs";
}

// The pixels of a region where two grabs differ (by more than 64 in a
// channel): none, or all within one column strip at most `strip` wide (the
// edit line's caret, which blinks), answer true.
bool SameButForACaret(const QImage& a, const QImage& b, const QRect& region, int strip, std::string& why) {
  if (a.isNull() || b.isNull() || !a.rect().contains(region) || !b.rect().contains(region)) {
    why = "a grab is missing or too small";
    return false;
  }
  int left = region.right() + 1, right = region.left() - 1, count = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) <= 64)
        continue;
      ++count;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  why = std::to_string(count) + " pixels differ, columns " + std::to_string(left) + " to " + std::to_string(right);
  return count == 0 || right - left < strip;
}

// Pixels of the list's highlighted row (RGB 0, 51, 113) in a region.
int HighlightPixels(const QImage& image, const QRect& region) {
  int count = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      count += std::abs(qRed(p) - 0) < 24 && std::abs(qGreen(p) - 51) < 24 && std::abs(qBlue(p) - 113) < 24;
    }
  return count;
}

TEST(ReaderViewInputEndToEndTest, ArrowKeysInAnOpenComboListShowEachEntryInTheBox) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString form = folder.filePath(QStringLiteral("combo.pdf"));
  const QString holdingC = folder.filePath(QStringLiteral("combo-c.pdf"));
  ASSERT_TRUE(WriteBytes(form, ComboPdf("A")));
  ASSERT_TRUE(WriteBytes(holdingC, ComboPdf("C")));
  const PageFrame page = OpenedPageFrame(form, folder.path());
  ASSERT_GT(page.scale, 0.5);
  // The drop button at the right end of the box opens the list below it.
  const QByteArray openList = "timeout 60000\nwait @VellumPDFView\nsleep 800\nclick @VellumPDFView " +
                              Point(page.At(294, 610)) + "\nsleep 200\n";
  const QString walked = folder.filePath(QStringLiteral("walked.png"));
  const QString expected = folder.filePath(QStringLiteral("expected.png"));
  // From A two entries down, the list open all the while.
  ReaderRun run = RunReader(form, openList + "key @VellumPDFView Down\nkey @VellumPDFView Down\ngrab @VellumPDFView " +
                                      walked.toUtf8() + "\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  // The same form holding C, its list opened.
  run = RunReader(holdingC, openList + "grab @VellumPDFView " + expected.toUtf8() + "\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  // The box and the list beneath it (three rows of 12 points).
  const QRect region(page.At(96, 624), page.At(304, 550));
  const QImage shown(walked), oracle(expected);
  ASSERT_GT(HighlightPixels(oracle, region), 100) << "the expected list is not open";
  std::string why;
  EXPECT_TRUE(SameButForACaret(shown, oracle, region, static_cast<int>(2 * page.scale) + 2, why)) << why;
}

}  // namespace
