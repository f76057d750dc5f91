// The stand-alone reader as a process driven by its test script: a form of
// three pages at 150 % scrolled page by page with wheel notches and the arrow
// keys both ways, the canvas grabbed after each step; every field wholly in
// a grab lies over the page pixels pdftoppm draws at the same zoom.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

#include "app/standalone/tests/script_environment.h"
#include "app/viewer/tests/scroll_form_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using scroll_form::FieldBox;

// A pixel of a field's blue border: no page pixel of the form comes near
// (its bands keep every channel at 40 or more, its rules and labels are grey).
bool BorderPixel(QRgb pixel) { return qRed(pixel) < 30 && qGreen(pixel) < 30 && qBlue(pixel) > 200; }

// The top-left corners of the fields wholly drawn in the shot, found by
// their borders, top to bottom; `width` the last one's top border length.
std::vector<QPoint> FieldCorners(const QImage& shot, int& width) {
  std::vector<QPoint> corners;
  width = 0;
  for (int y = 1; y < shot.height(); ++y)
    for (int x = 1; x < shot.width(); ++x) {
      if (!BorderPixel(shot.pixel(x, y)) || BorderPixel(shot.pixel(x - 1, y)) || BorderPixel(shot.pixel(x, y - 1)))
        continue;
      int across = 0, down = 0;
      while (x + across < shot.width() && BorderPixel(shot.pixel(x + across, y))) ++across;
      while (y + down < shot.height() && BorderPixel(shot.pixel(x, y + down))) ++down;
      // A field's top and left edges; a border cut by the canvas's bottom
      // edge is no whole field.
      if (across < 40 || down < 20 || y + down >= shot.height() - 4) continue;
      corners.push_back(QPoint(x, y));
      width = across;
    }
  return corners;
}

TEST(ReaderScrollEndToEndTest, WheelAndArrowScrollingKeepEveryFieldOverItsPagePixels) {
  VL_REQUIRE_TOOL("pdftoppm");
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString form = home.filePath(QStringLiteral("scroll.pdf"));
  {
    QFile file(form);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string bytes = scroll_form::FormPdf();
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }
  // After each step the canvas is grabbed and the vertical scroll position
  // printed; the position only tells the pages apart.
  QByteArray script = "timeout 60000\nwait @VellumPDFView\nsleep 500\npress =150%\nsettle\n";
  int shots = 0;
  std::vector<QString> names;
  auto grab = [&](const QString& name) {
    script += "grab @VellumPDFView " + home.filePath(QStringLiteral("shot%1.png").arg(shots++)).toUtf8() +
              "\nshow @VellumPDFViewer>@QScrollBar value\n";
    names.push_back(name);
  };
  grab(QStringLiteral("start"));
  for (const scroll_form::Step& step : scroll_form::Steps())
    for (int i = 0; i < step.count; ++i) {
      if (step.key) script += "key @VellumPDFView " + QKeySequence(step.key).toString().toUtf8() + "\n";
      else script += "wheel @VellumPDFView " + QByteArray::number(step.notches) + "\n";
      script += "settle\n";
      grab(QStringLiteral("%1 %2").arg(QLatin1String(step.name)).arg(i + 1));
    }
  script += "quit\n";
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home, script);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  std::vector<int> scrollY;
  for (const QString& line : run.lines)
    if (line.startsWith(QLatin1String("value="))) scrollY.push_back(line.mid(6).toInt());
  ASSERT_EQ(scrollY.size(), names.size());
  EXPECT_EQ(scrollY.front(), 0);
  EXPECT_EQ(scrollY.back(), 0);

  // The first grab: the first page's top in view, its first field the
  // topmost and wholly in view (its top border too). The screen's
  // resolution (whole dots per inch) from that border's length, and so the
  // oracle's at 150 %.
  const QImage start = QImage(home.filePath(QStringLiteral("shot0.png"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(start.isNull());
  int width = 0;
  const std::vector<QPoint> first = FieldCorners(start, width);
  ASSERT_FALSE(first.empty());
  const std::vector<FieldBox> boxes = scroll_form::Boxes();
  const double screenDpi = std::round(width / (boxes[0].right - boxes[0].left) * 72 / 1.5);
  EXPECT_GE(screenDpi, 72);
  const double scale = 1.5 * screenDpi / 72;
  const int dpi = static_cast<int>(std::lround(scale * 72));
  const std::vector<QImage> oracles = scroll_form::RenderedPages(form, dpi, home.filePath(QStringLiteral("oracle")));
  ASSERT_EQ(oracles.size(), static_cast<size_t>(scroll_form::kPages));
  const double pageHeight = oracles[0].height();
  // Where the first page's top lies at scroll position 0.
  const double top0 = first[0].y() - (scroll_form::kPageHeight - boxes[0].top) * scale;

  std::vector<int> seen(boxes.size(), 0);
  for (size_t n = 0; n < names.size(); ++n) {
    const QImage shot = QImage(home.filePath(QStringLiteral("shot%1.png").arg(n))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull()) << names[n].toStdString();
    const std::vector<QPoint> corners = FieldCorners(shot, width);
    EXPECT_FALSE(corners.empty()) << names[n].toStdString();
    for (const QPoint& corner : corners) {
      // Which field: the one whose place in the page stack (pages a few
      // pixels apart) is nearest; fields lie 360 points apart or more.
      size_t which = boxes.size();
      double nearest = 1e9;
      for (size_t b = 0; b < boxes.size(); ++b) {
        const double expected = top0 + boxes[b].page * (pageHeight + 8) +
                                (scroll_form::kPageHeight - boxes[b].top) * scale - scrollY[n];
        if (std::abs(expected - corner.y()) < nearest) {
          nearest = std::abs(expected - corner.y());
          which = b;
        }
      }
      ASSERT_LT(nearest, 60) << names[n].toStdString() << ": a field at " << corner.y() << " is no field of the form";
      const FieldBox& box = boxes[which];
      const QRect page(QPoint(static_cast<int>(std::lround(corner.x() - box.left * scale)),
                              static_cast<int>(std::lround(corner.y() - (scroll_form::kPageHeight - box.top) * scale))),
                       QSize(oracles[0].width(), oracles[0].height()));
      if (scroll_form::ExpectFieldOverItsPage(shot, box, page, oracles[static_cast<size_t>(box.page)], names[n]))
        ++seen[which];
    }
  }
  // Every field of every page was checked on the way down and up.
  for (size_t b = 0; b < boxes.size(); ++b) EXPECT_GE(seen[b], 2) << "page " << boxes[b].page + 1 << " field at " << boxes[b].top;
}

}  // namespace
