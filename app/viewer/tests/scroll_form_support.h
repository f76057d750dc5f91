// The scrolling form of the canvas tests, in the window and in the program:
// three letter pages of uniquely coloured bands and labels with four text
// fields each, the steps that scroll it by wheel notches and arrow keys both
// ways, its pages as an outside renderer draws them, and the check that a
// field drawn at some place lies over the page pixels the renderer has there.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "reader/framework/tests/doc_test_support.h"

namespace scroll_form {

constexpr int kPages = 3;
constexpr int kFieldsPerPage = 4;
constexpr double kPageWidth = 612, kPageHeight = 792;

// A field's rectangle in page space (letter pages).
struct FieldBox {
  int page;
  double left, bottom, right, top;
};

inline std::vector<FieldBox> Boxes() {
  std::vector<FieldBox> boxes;
  for (int p = 0; p < kPages; ++p)
    for (int k = 0; k < kFieldsPerPage; ++k) {
      const double top = 720 - k * 180;
      boxes.push_back({p, 200, top - 30, 420, top});
    }
  return boxes;
}

// Pages of horizontal bands, each its own colour (no two alike, so any
// vertical shift shows), thin vertical rules (so a horizontal one does),
// labels beside text fields whose appearances are filled boxes with a blue
// border.
inline std::string FormPdf() {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int acroform = pdf.Reserve();
  std::vector<int> pages;
  for (int i = 0; i < kPages; ++i) pages.push_back(pdf.Reserve());
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string fields;
  std::vector<std::string> annots(kPages);
  int n = 0;
  for (const FieldBox& box : Boxes()) {
    const int w = static_cast<int>(box.right - box.left), h = static_cast<int>(box.top - box.bottom);
    const std::string ap = "1 1 0.6 rg 0 0 " + std::to_string(w) + " " + std::to_string(h) +
                           " re f 0 0 1 RG 2 w 1 1 " + std::to_string(w - 2) + " " + std::to_string(h - 2) + " re S";
    const int stream = pdf.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(w) + " " +
                               std::to_string(h) + "] /Length " + std::to_string(ap.size()) + " >>\nstream\n" + ap +
                               "\nendstream");
    char rect[96];
    std::snprintf(rect, sizeof rect, "[%g %g %g %g]", box.left, box.bottom, box.right, box.top);
    const int widget = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(n++) + ") /F 4 /P " +
                               std::to_string(pages[box.page]) + " 0 R /Rect " + rect +
                               " /DA (/Helv 10 Tf 0 g) /AP << /N " + std::to_string(stream) + " 0 R >> >>");
    fields += std::to_string(widget) + " 0 R ";
    annots[box.page] += std::to_string(widget) + " 0 R ";
  }
  std::string kids;
  for (int p = 0; p < kPages; ++p) {
    std::string content;
    for (int i = 0; i < 33; ++i) {
      const int c = i + p * 33;
      char band[128];
      std::snprintf(band, sizeof band, "%.3f %.3f %.3f rg 0 %d 612 24 re f\n", (c * 53 % 200 + 40) / 255.0,
                    (c * 97 % 200 + 40) / 255.0, (c * 151 % 200 + 40) / 255.0, i * 24);
      content += band;
    }
    content += "0.1 g\n";
    for (int x = 20; x < 612; x += 41) content += std::to_string(x) + " 0 2 792 re f\n";
    for (const FieldBox& box : Boxes())
      if (box.page == p)
        content += "0 g BT /F1 16 Tf 60 " + std::to_string(static_cast<int>(box.bottom) + 8) + " Td (Page " +
                   std::to_string(p + 1) + " item " + std::to_string(static_cast<int>(box.top)) + ") Tj ET\n";
    const int stream = pdf.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    pdf.Set(pages[p], "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(stream) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                          " 0 R >> >> /Annots [" + annots[p] + "] >>");
    kids += std::to_string(pages[p]) + " 0 R ";
  }
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm " + std::to_string(acroform) +
                       " 0 R >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  pdf.Set(acroform, "<< /Fields [" + fields + "] /DR << /Font << /Helv " + std::to_string(font) +
                        " 0 R >> >> /DA (/Helv 0 Tf 0 g) >>");
  return pdf.Build(catalog);
}

// One run of input: `count` presses of `key`, or wheel notches of `notches`
// (up positive) when `key` is 0.
struct Step {
  const char* name;
  int key;
  int notches;
  int count;
};

// Down through every page by notches (a notch moves 120 pixels, the pages
// are 1,584 tall at 150 %), up across a page's end and down again by the
// arrows (22 pixels a press at 150 %), right and back, then up to the top.
inline std::vector<Step> Steps() {
  return {{"wheel down", 0, -1, 40}, {"arrow up", Qt::Key_Up, 0, 80},    {"arrow right", Qt::Key_Right, 0, 4},
          {"arrow left", Qt::Key_Left, 0, 2}, {"arrow down", Qt::Key_Down, 0, 80}, {"wheel up", 0, 1, 40}};
}

// Each page of the file as pdftoppm draws it at `dpi`, written beside
// `prefix`; empty when the tool fails.
inline std::vector<QImage> RenderedPages(const QString& pdf, int dpi, const QString& prefix) {
  std::vector<QImage> pages;
  for (int p = 0; p < kPages; ++p) {
    QProcess tool;
    const QString out = prefix + QString::number(p);
    tool.start(QStringLiteral("pdftoppm"), {"-r", QString::number(dpi), "-png", "-f", QString::number(p + 1), "-l",
                                            QString::number(p + 1), "-singlefile", pdf, out});
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return {};
    pages.push_back(QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32));
    if (pages.back().isNull()) return {};
  }
  return pages;
}

// Fraction of the region's pixels outside the hole, shifted by (dx, dy) into the oracle,
// differing by more than 48 in a channel; 1 when nothing overlaps.
inline double Mismatch(const QImage& shot, const QRect& region, const QRect& hole, const QImage& oracle, QPoint origin,
                       int dx, int dy) {
  int bad = 0, total = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) {
      if (hole.contains(x, y)) continue;
      const int ox = x - origin.x() + dx, oy = y - origin.y() + dy;
      if (ox < 0 || oy < 0 || ox >= oracle.width() || oy >= oracle.height()) continue;
      const QRgb a = shot.pixel(x, y), b = oracle.pixel(ox, oy);
      ++total;
      if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 48)
        ++bad;
    }
  return total ? static_cast<double>(bad) / total : 1.0;
}

// The field's rectangle on the screen when its page lies at `page`.
inline QRect FieldOnScreen(const FieldBox& box, const QRect& page) {
  const double scale = page.width() / kPageWidth;
  return QRect(QPoint(static_cast<int>(std::lround(page.left() + box.left * scale)),
                      static_cast<int>(std::lround(page.top() + (kPageHeight - box.top) * scale))),
               QPoint(static_cast<int>(std::lround(page.left() + box.right * scale)) - 1,
                      static_cast<int>(std::lround(page.top() + (kPageHeight - box.bottom) * scale)) - 1));
}

// The field, drawn with its page at `page` in the shot, lies over the page
// pixels the oracle draws there: its border with a margin of labels and
// bands matches the oracle's page at an offset of at most 2 pixels each way,
// and the field's blue border is drawn there. False (nothing checked) when
// the field is not wholly in the shot.
inline bool ExpectFieldOverItsPage(const QImage& shot, const FieldBox& box, const QRect& page, const QImage& oracle,
                                   const QString& step) {
  const double scale = page.width() / kPageWidth;
  const QRect field = FieldOnScreen(box, page);
  const QRect visible = shot.rect();
  if (!visible.contains(field.adjusted(-4, -4, 4, 4))) return false;
  // The label left of the field and bands above and below it; the canvas
  // tints fields, so the field's own pixels are only checked for its blue
  // border.
  const QRect interior = field.adjusted(-1, -1, 1, 1);
  const QRect region = field.adjusted(-static_cast<int>(150 * scale), -20, 20, 20).intersected(visible);
  double best = 1.0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) best = std::min(best, Mismatch(shot, region, interior, oracle, page.topLeft(), dx, dy));
  // The labels' glyphs differ from the oracle's by a few per cent (another
  // font program); a page drawn out of place differs by a third or more.
  EXPECT_LT(best, 0.05) << step.toStdString() << ": page " << box.page + 1 << " field at " << box.top;
  const QRgb border = shot.pixel(field.left() + 2, field.center().y());
  EXPECT_GT(qBlue(border) - qRed(border), 80) << step.toStdString() << ": page " << box.page + 1 << " field at "
                                              << box.top;
  return true;
}

}  // namespace scroll_form
