// The stand-alone reader opening a document whose audit trail is past the
// reading limits, as a process driven by its test script: the trail's
// records counted whatever their namespace prefix, so a prefixed trail
// brings the same "Prompt" box as a plain one, and the document opens
// once the box is closed. A trail within the limits brings no box.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "app/standalone/tests/script_environment.h"
#include "tests/support/vl_trail_pdf.h"

namespace {

bool WriteTrailDocument(const QString& path, int records, bool prefixed) {
  const std::string pdf = vl_test::trail_pdf(vl_test::one_version_trail(records, prefixed, false));
  QFile file(path);
  return !pdf.empty() && file.open(QIODevice::WriteOnly) &&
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
    const QString title = QStringLiteral("windowTitle=") + QString::fromUtf8(vl_test::kTrailRefusedTitle);
    const QString text = QStringLiteral("text=") + QString::fromUtf8(vl_test::kTrailRefusedText);
    EXPECT_TRUE(run.lines.contains(title)) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines.contains(text)) << run.lines.join('\n').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderAuditTrailTest,
                         ::testing::Values(TrailCase{"plain_300000", 300000, false, true},
                                           TrailCase{"prefixed_300000", 300000, true, true},
                                           TrailCase{"prefixed_2000000", 2000000, true, true},
                                           TrailCase{"prefixed_within_the_limit", 1000, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
