// The stand-alone reader opening a document whose audit trail is past the
// reading limits, as a process driven by its test script: the trail's
// records counted whatever their namespace prefix, so a prefixed trail
// brings the same "Prompt" box as a plain one, and the document opens
// once the box is closed. A trail within the limits brings no box.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "app/standalone/tests/script_environment.h"
#include "tests/support/vl_render_oracle.h"

namespace {

// A one-page document whose information dictionary names one Flate stream
// of "ModRecords": one version of `records` records, "<a:record>" under a
// root declaring the prefix when prefixed.
bool WriteTrailDocument(const QString& path, int records, bool prefixed) {
  std::string xml = prefixed ? "<mod_records xmlns:a=\"urn:x\"><version id=\"v\">" : "<mod_records><version id=\"v\">";
  const std::string record = prefixed ? "<a:record name=\"F\"/>" : "<record name=\"F\"/>";
  xml.reserve(xml.size() + size_t(records) * record.size() + 32);
  for (int i = 0; i < records; ++i) xml += record;
  xml += "</version></mod_records>";
  // zlib's stream without Qt's four-byte length in front.
  const QByteArray packed = qCompress(QByteArray::fromStdString(xml)).mid(4);
  std::string pdf = vl_oracle::classic_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", "<< /Producer (tests) /ModRecords [5 0 R] >>",
       "<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed.toStdString() +
           "\nendstream"},
      "%PDF-1.7\n");
  const std::string root = "/Root 1 0 R>>";
  const size_t at = pdf.rfind(root);
  if (at == std::string::npos) return false;
  pdf.replace(at, root.size(), "/Root 1 0 R /Info 4 0 R>>");
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(pdf.data(), static_cast<qint64>(pdf.size())) == static_cast<qint64>(pdf.size());
}

struct TrailCase {
  const char* name;
  int records;
  bool prefixed;
  bool refused;
};
void PrintTo(const TrailCase& row, std::ostream* os) { *os << row.name; }

class ReaderAuditTrailTest : public ::testing::TestWithParam<TrailCase> {};

TEST_P(ReaderAuditTrailTest, APrefixedTrailPastTheLimitBringsTheSameBoxAndTheDocumentOpens) {
  const TrailCase& c = GetParam();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString form = home.filePath(QStringLiteral("trail.pdf"));
  ASSERT_TRUE(WriteTrailDocument(form, c.records, c.prefixed));
  const QByteArray box = c.refused ? "wait @QMessageBox\n"
                                     "show @QMessageBox windowTitle\n"
                                     "show @QMessageBox text\n"
                                     "key @QMessageBox Return\n"
                                     "gone @QMessageBox\n"
                                   : "";
  // A hang bound, not a measure: the whole run ends well within it.
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                  "timeout 60000\n" + box +
                                      "wait @VellumPDFView\n"
                                      "sleep 500\n"
                                      "gone @QMessageBox\n"
                                      "print opened\n"
                                      "quit\n");
  ASSERT_NE(run.exitCode, -1) << "the reader did not run to its end: " << run.errors.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("opened"))) << run.errors.toStdString();
  if (c.refused) {
    EXPECT_TRUE(run.lines.contains(QStringLiteral("windowTitle=Prompt"))) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines.contains(QStringLiteral(
        "text=The audit trail of this document could not be read: it is larger than this program accepts. The "
        "document can still be used, and its audit trail is kept unchanged when it is saved.")))
        << run.lines.join('\n').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderAuditTrailTest,
                         ::testing::Values(TrailCase{"plain_300000", 300000, false, true},
                                           TrailCase{"prefixed_300000", 300000, true, true},
                                           TrailCase{"prefixed_2000000", 2000000, true, true},
                                           TrailCase{"prefixed_within_the_limit", 1000, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
