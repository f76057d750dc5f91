// Text pages for the text-selection tests, in process and through the
// reader program: a PDF of pages in Helvetica, justified lines with every
// kind of word spacing, and pdftotext of a page region to compare a copy
// with.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "reader/framework/tests/doc_test_support.h"

// Justified lines in Helvetica 12 from x 72, baselines 700 to 636, 16
// apart: word spacing by Tw, by TJ gaps, by one text object per word (5.5
// points apart), and a word hyphenated across the last two lines.
inline constexpr char kJustifiedPage[] =
    "BT /F1 12 Tf 72 700 Td 4 Tw (It shall thereby be made to) Tj 0 Tw 0 -16 Td\n"
    "[(contradict,)-700(which)-700(is)-700(not)-700(the)] TJ ET\n"
    "BT /F1 12 Tf 72 668 Td (practice) Tj ET BT /F1 12 Tf 119.51 668 Td (of) Tj ET\n"
    "BT /F1 12 Tf 135.02 668 Td (the) Tj ET BT /F1 12 Tf 157.2 668 Td (day,) Tj ET\n"
    "BT /F1 12 Tf 185.38 668 Td (and) Tj ET\n"
    "BT /F1 12 Tf 72 652 Td [(so)-700(it)-700(is)-700(not)-700(prac-)] TJ 0 -16 Td [(tical)-700(at)-700(all.)] TJ ET\n";

// Letter pages, one per content stream, with Helvetica as /F1.
inline std::string TextPagesPdf(const std::vector<std::string>& contents) {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string kids;
  for (const std::string& content : contents) {
    const int stream = pdf.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    const int page = pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                             " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                             " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
    kids += std::to_string(page) + " 0 R ";
  }
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  pdf.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  return pdf.Build(catalog);
}

// pdftotext of a region of the first page in points (x, y from the top),
// in reading order or, with raw, in content order.
inline QString PdftotextRegion(const QString& file, int x, int y, int w, int h, bool raw) {
  QStringList arguments;
  if (raw) arguments << QStringLiteral("-raw");
  for (const auto& [option, value] : {std::pair{"-x", x}, {"-y", y}, {"-W", w}, {"-H", h}})
    arguments << QString::fromLatin1(option) << QString::number(value);
  arguments << QStringLiteral("-l") << QStringLiteral("1") << file << QStringLiteral("-");
  QProcess tool;
  tool.start(QStringLiteral("pdftotext"), arguments);
  if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
    return QStringLiteral("<pdftotext failed>");
  return QString::fromUtf8(tool.readAllStandardOutput());
}

// Lines without their trailing white space, trailing empty lines (and
// pdftotext's page break) dropped: CR LF and LF compare equal.
inline QStringList TextLines(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    if (line == QStringLiteral("\f")) line.clear();
  }
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// Lines as one text, for a readable comparison.
inline std::string Joined(const QString& text) { return TextLines(text).join(QLatin1Char('\n')).toStdString(); }
