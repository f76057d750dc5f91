// The stand-alone reader opening a document whose audit trail is past the
// reading limits, as a process driven by its test script: the trail's
// records counted whatever their namespace prefix, so a prefixed trail
// brings the same "Prompt" box as a plain one, a trail in UTF-7 brings it
// too, and the document opens once the box is closed; its "Export modify
// records" then ends at once in bounded memory, and so does the signature
// panel's record view. A trail within the limits brings no box.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "app/standalone/tests/script_environment.h"
#include "tests/support/vl_trail_pdf.h"

namespace {

// The trail declared UTF-7: a scan of the bytes sees no record, the parser
// would read 300,000.
std::string Utf7Trail() { return vl_test::utf7_trail(vl_test::one_version_trail(300000, false, false)); }

bool WriteTrailDocument(const QString& path, const std::string& trail) {
  const std::string pdf = vl_test::trail_pdf(trail);
  QFile file(path);
  return !pdf.empty() && file.open(QIODevice::WriteOnly) &&
         file.write(pdf.data(), static_cast<qint64>(pdf.size())) == static_cast<qint64>(pdf.size());
}

struct TrailCase {
  const char* name;
  std::string (*trail)();
  bool refused;
  bool exported;  // the Advanced menu's "Export modify records" is run too
};
void PrintTo(const TrailCase& row, std::ostream* os) { *os << row.name; }

// Processor time and peak resident size of the children waited for so far.
struct ChildUsage {
  double cpu_s = 0;
  long peak_kb = 0;
};
ChildUsage ChildrenSoFar() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return {double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
          usage.ru_maxrss};
}

// Prints the whole run's processor time and peak between the two readings
// and holds them to the bounds: a tree of the trail took 22 s and 4.5 GB.
void ExpectRunWithinBounds(const char* name, const ChildUsage& before, const ChildUsage& after) {
  std::printf("[ %s ] whole run: %.2f s of processor time, peak %ld KB\n", name, after.cpu_s - before.cpu_s,
              after.peak_kb);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow, red zones and quarantine come on top; the
  // bounds then only guard against the tree (tens of seconds, gigabytes).
  constexpr double kRunBoundS = 10;
  constexpr long kPeakBoundKb = 2048L * 1024;
#else
  constexpr double kRunBoundS = 2;
  constexpr long kPeakBoundKb = 500L * 1024;
#endif
  EXPECT_LT(after.cpu_s - before.cpu_s, kRunBoundS);
  EXPECT_LT(after.peak_kb, kPeakBoundKb);
}

class ReaderAuditTrailTest : public ::testing::TestWithParam<TrailCase> {};

TEST_P(ReaderAuditTrailTest, ATrailPastTheLimitsBringsTheBoxAndTheDocumentOpensAndExports) {
  const TrailCase& c = GetParam();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString form = home.filePath(QStringLiteral("trail.pdf"));
  ASSERT_TRUE(WriteTrailDocument(form, c.trail()));
  const QByteArray box = c.refused ? "wait @QMessageBox\n"
                                     "show @QMessageBox windowTitle\n"
                                     "show @QMessageBox text\n"
                                     "key @QMessageBox Return\n"
                                     "gone @QMessageBox\n"
                                   : "";
  // A trail past the limits exports nothing, so no file box follows.
  const QByteArray exported = c.exported ? "press #actionExportModifyRecords\n"
                                           "settle\n"
                                           "gone @QFileDialog\n"
                                           "print exported\n"
                                         : "";
  const ChildUsage before = ChildrenSoFar();
  // A hang bound, not a measure: the whole run ends well within it.
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                  "timeout 60000\n" + box +
                                      "wait @VellumPDFView\n"
                                      "sleep 500\n"
                                      "gone @QMessageBox\n"
                                      "print opened\n" +
                                      exported + "quit\n");
  const ChildUsage after = ChildrenSoFar();
  ASSERT_NE(run.exitCode, -1) << "the reader did not run to its end: " << run.errors.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("opened"))) << run.errors.toStdString();
  if (c.refused) {
    const QString title = QStringLiteral("windowTitle=") + QString::fromUtf8(vl_test::kTrailRefusedTitle);
    const QString text = QStringLiteral("text=") + QString::fromUtf8(vl_test::kTrailRefusedText);
    EXPECT_TRUE(run.lines.contains(title)) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines.contains(text)) << run.lines.join('\n').toStdString();
  }
  if (c.exported) {
    EXPECT_TRUE(run.lines.contains(QStringLiteral("exported"))) << run.errors.toStdString();
    // The whole run (start, open with its check, the export, close) of the
    // program: a tree of the trail took 22 s and 4.5 GB for the export alone.
    ExpectRunWithinBounds(c.name, before, after);
  }
}

// The signature panel's "Modify records" button on the row-1 file (8,000
// records of 1,000 attributes): the masked record view ends at once in
// bounded memory, as the export does. The button is the toolbar's last at
// its right end; a first run reads the toolbar's width. Each reading step
// refused logs the limit's message, so the view adds one line to what the
// same run without it logs.
TEST(ReaderAuditTrailRecordViewTest, TheSignaturePanelsRecordViewOfTheRow1FileEndsWithinTheBounds) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString form = home.filePath(QStringLiteral("trail.pdf"));
  ASSERT_TRUE(WriteTrailDocument(form, vl_test::wide_records_trail(8000, 1000)));
  const QByteArray opened = "timeout 60000\n"
                            "wait @QMessageBox\n"
                            "key @QMessageBox Return\n"
                            "gone @QMessageBox\n"
                            "wait @VellumPDFView\n"
                            "click #Navigate_Signature\n"
                            "wait @VellumSignatureWidget\n"
                            "sleep 300\n"
                            "settle\n";
  const ScriptRun measured = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                       opened + "show @VellumSignatureToolbar width\n"
                                                "show @VellumSignatureToolbar height\n"
                                                "quit\n");
  ASSERT_EQ(measured.exitCode, 0) << measured.errors.toStdString();
  int width = 0, height = 0;
  for (const QString& line : measured.lines) {
    if (line.startsWith(QLatin1String("width="))) width = line.mid(6).toInt();
    if (line.startsWith(QLatin1String("height="))) height = line.mid(7).toInt();
  }
  ASSERT_GT(width, 30);
  ASSERT_GT(height, 10);
  const ChildUsage before = ChildrenSoFar();
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                  opened + "click @VellumSignatureToolbar " + QByteArray::number(width - 15) + " " +
                                      QByteArray::number(height / 2) +
                                      "\n"
                                      "settle\n"
                                      "print viewed\n"
                                      "quit\n");
  const ChildUsage after = ChildrenSoFar();
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("viewed")));
  const QString refused = QStringLiteral("2000000 attributes in all");
  EXPECT_EQ(run.errors.count(refused), measured.errors.count(refused) + 1)
      << "the record view was asked once: " << run.errors.toStdString();
  ExpectRunWithinBounds("record view", before, after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderAuditTrailTest,
    ::testing::Values(
        TrailCase{"plain_300000", [] { return vl_test::one_version_trail(300000, false, false); }, true, false},
        TrailCase{"prefixed_300000", [] { return vl_test::one_version_trail(300000, true, false); }, true, false},
        TrailCase{"prefixed_2000000", [] { return vl_test::one_version_trail(2000000, true, false); }, true, true},
        TrailCase{"utf7_300000", Utf7Trail, true, false},
        TrailCase{"attributes_8000_by_1000", [] { return vl_test::wide_records_trail(8000, 1000); }, true, true},
        TrailCase{"prefixed_within_the_limit", [] { return vl_test::one_version_trail(1000, true, false); }, false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
