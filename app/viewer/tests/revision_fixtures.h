// Files of several revisions as real producers write them, for the tests of
// the revision export: a Word 2010 "hybrid" file updated once more, and a
// linearized file (qpdf) updated once; each with the end offsets of its
// revisions.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/pdf/tests/parser_test_support.h"

struct RevisionedPdf {
  std::string bytes;
  std::vector<size_t> ends;  // just past each revision's "%%EOF", oldest first
};

// The end just past the last "%%EOF" of a file.
inline size_t LastEndMarker(const std::string& pdf) {
  const size_t at = pdf.rfind("%%EOF");
  return at == std::string::npos ? 0 : at + 5;
}

// As Word 2010 saves a document: CR LF line ends; the body, an object stream
// holding the document information, the cross-reference stream for it, and
// a classic table (the stream's object free in it) closing revision 1; then
// an empty classic section whose "Prev" names that table and whose "XRefStm"
// names the stream back in revision 1's bytes. Revision 3 is a further
// program's update: a plain classic one, or (`chained`) an empty classic
// section whose "Prev" names the update's own cross-reference stream, whose
// "Prev" in turn names revision 1's table, past the empty section, which
// readers accept (the chain then holds two sections of revision 3 and
// none of revision 2).
inline RevisionedPdf WordHybridPdf(const std::string& content, bool chained = true) {
  RevisionedPdf pdf;
  std::string& out = pdf.bytes;
  out = "%PDF-1.5\r\n%\xB5\xB5\xB5\xB5\r\n";
  std::vector<size_t> at(10, 0);
  auto object = [&](int number, const std::string& body) {
    at[static_cast<size_t>(number)] = out.size();
    out += std::to_string(number) + " 0 obj\r\n" + body + "\r\nendobj\r\n";
  };
  object(1, "<</Type/Catalog/Pages 2 0 R/Lang(en-GB)>>");
  object(2, "<</Type/Pages/Count 1/Kids[ 3 0 R] >>");
  object(3,
         "<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>/MediaBox[ 0 0 612 792]/Contents 4 0 R>>");
  object(4, "<</Length " + std::to_string(content.size()) + ">>\r\nstream\r\n" + content + "\r\nendstream");
  object(5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  const std::string header = "7 0 ", info = "<</Author(Word author)/Creator(Microsoft Word 2010)>>";
  object(6, "<</Type/ObjStm/N 1/First " + std::to_string(header.size()) + "/Length " +
                std::to_string(header.size() + info.size()) + ">>\r\nstream\r\n" + header + info +
                "\r\nendstream");
  // Entries of widths 1, 4, 2: object 7 in stream 6 at index 0.
  const std::string entry("\x02\x00\x00\x00\x06\x00\x00", 7);
  object(8, "<</Type/XRef/Size 9/Index[7 1]/W[1 4 2]/Root 1 0 R/Info 7 0 R/Length 7>>\r\nstream\r\n" + entry +
                "\r\nendstream");
  const size_t table = out.size();
  out += "xref\r\n0 9\r\n0000000007 65535 f\r\n";
  for (int n = 1; n <= 8; ++n) {
    char line[32];
    if (n == 7)
      std::snprintf(line, sizeof line, "0000000000 65535 f\r\n");
    else
      std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", at[static_cast<size_t>(n)]);
    out += line;
  }
  const std::string keys =
      "/Size 9/Root 1 0 R/Info 7 0 R/ID[<8A4F0B3C2D1E5F60718293A4B5C6D7E8>"
      "<8A4F0B3C2D1E5F60718293A4B5C6D7E8>] ";
  out += "trailer\r\n<<" + keys + ">>\r\nstartxref\r\n" + std::to_string(table) + "\r\n%%EOF\r\n";
  pdf.ends.push_back(LastEndMarker(out));
  const size_t empty = out.size();
  out += "xref\r\n0 0\r\ntrailer\r\n<<" + keys + "/Prev " + std::to_string(table) + "/XRefStm " +
         std::to_string(at[8]) + ">>\r\nstartxref\r\n" + std::to_string(empty) + "\r\n%%EOF\r\n";
  pdf.ends.push_back(LastEndMarker(out));
  if (!chained) {
    out = pdftest::append_table_update(out, 9, "<< /Title (third) >>");
  } else {
    const size_t title = out.size();
    out += "9 0 obj\r\n<< /Title (third) >>\r\nendobj\r\n";
    const size_t stream = out.size();
    std::string data;
    for (size_t place : {title, stream}) {
      data += '\x01';
      for (int i = 0; i < 4; ++i) data += static_cast<char>((place >> (8 * (3 - i))) & 0xFF);
      data += '\0';
    }
    out += "10 0 obj\r\n<</Type/XRef/Size 11/Index[9 2]/W[1 4 1]/Root 1 0 R/Info 7 0 R/Prev " +
           std::to_string(table) + "/Length 12>>\r\nstream\r\n" + data + "\r\nendstream\r\nendobj\r\n";
    const size_t section = out.size();
    out += "xref\r\n0 0\r\ntrailer\r\n<</Size 11/Root 1 0 R/Info 7 0 R/Prev " + std::to_string(stream) +
           ">>\r\nstartxref\r\n" + std::to_string(section) + "\r\n%%EOF\r\n";
  }
  pdf.ends.push_back(LastEndMarker(out));
  return pdf;
}

// `pdf` linearized by qpdf (with object streams when asked) and updated once
// with a classic table; no bytes when qpdf fails.
inline RevisionedPdf LinearizedPdf(const std::string& pdf, bool objectStreams, const QString& folder) {
  RevisionedPdf out;
  const std::string in = (folder + QStringLiteral("/to-linearize.pdf")).toStdString();
  const std::string done = (folder + QStringLiteral("/linearized.pdf")).toStdString();
  pdftest::write_file(in, pdf);
  QProcess qpdf;
  QStringList arguments{QStringLiteral("--linearize"), QStringLiteral("--deterministic-id")};
  if (objectStreams) arguments << QStringLiteral("--object-streams=generate");
  arguments << QString::fromStdString(in) << QString::fromStdString(done);
  qpdf.start(QStringLiteral("qpdf"), arguments);
  if (!qpdf.waitForFinished(60000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
    return out;
  out.bytes = pdftest::read_file(done);
  out.ends.push_back(LastEndMarker(out.bytes));
  out.bytes = pdftest::append_table_update(out.bytes, 90, "<< /Title (update) >>");
  out.ends.push_back(LastEndMarker(out.bytes));
  return out;
}
