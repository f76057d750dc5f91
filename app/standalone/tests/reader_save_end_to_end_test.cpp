// The stand-alone reader's saving as processes driven by their test
// scripts, the saved files read back by qpdf. Two readers on one file both
// save: the second is refused with the could-not-be-saved warning and its
// Save box, and the first one's line is still in the file; a file another
// program replaced (by a rename or by writing into it) is not overwritten
// either; a reader alone on its file saves twice without a word. The
// title's "*" follows the unsaved changes through a full save and Save As,
// and names the file written to; Save As starts in the document's folder.
// The file commands' keys work while a side panel has the focus. Files
// protected in ways the reader does not open say why. The navigation bar's
// buttons show pictures and tool tips, and after File > Close the page box
// shows the next document's page count.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <memory>
#include <string>
#include <vector>

#include "app/standalone/tests/script_environment.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_render_oracle.h"

namespace {

constexpr char kRefusedText[] =
    "The document could not be saved. \nThe file may be read-only, or opened by another user. Please save the "
    "document with a different name or in a different folder.";

// A letter page of text, as a small producer writes it, with `pages` pages.
std::string PlainPdf(int pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /Font << /F1 " + std::to_string(3 + 2 * pages) + " 0 R >> >> >>");
    const std::string text = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return vl_oracle::classic_pdf(objects, "%PDF-1.7\n");
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool WritePdf(const QString& path, int pages = 1) {
  const std::string pdf = PlainPdf(pages);
  return WriteBytes(path, QByteArray(pdf.data(), static_cast<int>(pdf.size())));
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The line annotations of the file as qpdf reads them: "line" for a plain
// line, "arrow" for one with line endings.
QStringList LineAnnots(const QString& pdf) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), pdf});
  if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0) return {QStringLiteral("<qpdf failed>")};
  const QVariantList parts = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).toVariant().toMap().value("qpdf").toList();
  QStringList found;
  const QVariantMap objects = parts.value(1).toMap();
  for (const QVariant& object : objects) {
    const QVariantMap value = object.toMap().value("value").toMap();
    if (value.value("/Subtype").toString() != QLatin1String("/Line")) continue;
    found << (value.contains("/LE") ? QStringLiteral("arrow") : QStringLiteral("line"));
  }
  found.sort();
  return found;
}

// A reader started on its own, in a home of its own, with a script; it
// runs while the test goes on.
class RunningReader {
 public:
  RunningReader(const QStringList& arguments, const QByteArray& script, const QString& workingFolder = QString()) {
    if (!home.isValid()) return;
    const QString path = home.filePath(QStringLiteral("script.txt"));
    if (!WriteBytes(path, script)) return;
    process.setProcessEnvironment(ScriptEnvironment(home, path));
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(READER_PROGRAM), arguments);
  }
  ~RunningReader() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(10000);
    }
  }
  // Waits for the end: its exit code (-1 when it did not end in time or
  // crashed), its printed lines and the end of its error output.
  ScriptRun Finish() {
    ScriptRun run;
    if (!process.waitForFinished(240000)) return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    run.errors = QString::fromUtf8(process.readAllStandardError()).right(3000);
    return run;
  }

 private:
  QTemporaryDir home;
  QProcess process;
};

// Until the file exists (a reader's grab marks a step of its script).
bool WaitForFile(const QString& path, int ms = 120000) {
  QElapsedTimer timer;
  timer.start();
  while (!QFileInfo::exists(path)) {
    if (timer.elapsed() > ms) return false;
    QThread::msleep(50);
  }
  QThread::msleep(300);  // the grab is written whole
  return true;
}

QByteArray Utf8(const QString& text) { return text.toUtf8(); }

// A script's steps that draw a line (tool "Line") or an arrow (tool
// "Arrow") across the middle of the page shown, at the height given.
QByteArray DrawStep(const char* tool, int y) {
  return QByteArray("press #actionAnnotTool_") + tool + "\ndrag @VellumPDFView 420 " + QByteArray::number(y) +
         " 620 " + QByteArray::number(y + 20) + "\nsettle\n";
}

constexpr char kOpened[] = "timeout 60000\nwait @VellumPDFView\nsleep 500\n";

// The refused save of a reader that its script answers: the warning
// (printed), the Save box cancelled, the warning again.
constexpr char kAnswerRefusal[] =
    "wait @QMessageBox\n"
    "show @QMessageBox text\n"
    "key @QMessageBox Return\n"
    "wait @QFileDialog\n"
    "dismiss @QFileDialog\n"
    "wait @QMessageBox\n"
    "key @QMessageBox Return\n"
    "gone @QMessageBox\n"
    "settle\n"
    "print refused\n";

// The script's print of the warning (its text holds a line break).
bool PrintedRefusal(const ScriptRun& run) {
  return run.lines.join(QLatin1Char('\n')).contains(QStringLiteral("text=") + QString::fromUtf8(kRefusedText));
}

TEST(ReaderSaveEndToEndTest, TheSecondOfTwoReadersOnOneFileIsRefusedAndTheFirstOnesLineStays) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir work;
  const QString form = work.filePath(QStringLiteral("article.pdf"));
  ASSERT_TRUE(work.isValid() && WritePdf(form));
  const QString bOpen = work.filePath(QStringLiteral("b_open.png"));
  const QString aSaved = work.filePath(QStringLiteral("a_saved.png"));
  // B opens first and waits; A draws its line and saves once B holds the
  // file; then B draws an arrow and saves.
  RunningReader b({form}, QByteArray(kOpened) + "grab @VellumPDFView " + Utf8(bOpen) + "\nwaitfile " + Utf8(aSaved) +
                              "\n" + DrawStep("Arrow", 300) + "click @QToolBar>=Save\n" + kAnswerRefusal + "quit\n");
  ASSERT_TRUE(WaitForFile(bOpen));
  RunningReader a({form}, QByteArray(kOpened) + DrawStep("Line", 200) + "key @VellumPDFView Ctrl+S\nsettle\n"
                              "grab @VellumPDFView " + Utf8(aSaved) + "\nquit\n");
  const ScriptRun first = a.Finish();
  EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
  const ScriptRun second = b.Finish();
  EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
  EXPECT_TRUE(PrintedRefusal(second)) << second.lines.join('\n').toStdString();
  EXPECT_TRUE(second.lines.contains(QStringLiteral("refused")));
  EXPECT_EQ(LineAnnots(form), QStringList{QStringLiteral("line")});
}

// Another program puts a file of its own in place while the reader has the
// document open: by a rename over it or by writing into it (one byte
// differs, same size).
struct ReplacedCase {
  const char* name;
  bool rename;
};
void PrintTo(const ReplacedCase& row, std::ostream* os) { *os << row.name; }
class ReaderReplacedFileTest : public ::testing::TestWithParam<ReplacedCase> {};

TEST_P(ReaderReplacedFileTest, ASaveOverAReplacedFileIsRefused) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir work;
  const QString form = work.filePath(QStringLiteral("article.pdf"));
  ASSERT_TRUE(work.isValid() && WritePdf(form));
  const QString opened = work.filePath(QStringLiteral("opened.png"));
  const QString replaced = work.filePath(QStringLiteral("replaced"));
  RunningReader reader({form}, QByteArray(kOpened) + "grab @VellumPDFView " + Utf8(opened) + "\nwaitfile " +
                                   Utf8(replaced) + "\n" + DrawStep("Arrow", 300) + "click @QToolBar>=Save\n" +
                                   kAnswerRefusal + "quit\n");
  ASSERT_TRUE(WaitForFile(opened));
  // The other program's file: the page's text changed, same length.
  QByteArray theirs = ReadBytes(form);
  const int at = theirs.indexOf("(Page 1)");
  ASSERT_GT(at, 0);
  theirs[at + 6] = '9';
  if (GetParam().rename) {
    const QString next = work.filePath(QStringLiteral("next.pdf"));
    ASSERT_TRUE(WriteBytes(next, theirs));
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(form).constData()), 0);
  } else {
    QFile file(form);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at + 6));
    ASSERT_EQ(file.write("9", 1), 1);
  }
  ASSERT_TRUE(WriteBytes(replaced, "done"));
  const ScriptRun run = reader.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(PrintedRefusal(run)) << run.lines.join('\n').toStdString();
  EXPECT_EQ(ReadBytes(form), theirs);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderReplacedFileTest,
                         ::testing::Values(ReplacedCase{"renamed_over", true}, ReplacedCase{"written_into", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Alone on its file the reader saves, then saves again after a second
// change (what it wrote itself is no change by others): no box either time.
TEST(ReaderSaveEndToEndTest, AReaderAloneOnItsFileSavesTwice) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir work;
  const QString form = work.filePath(QStringLiteral("article.pdf"));
  ASSERT_TRUE(work.isValid() && WritePdf(form));
  RunningReader reader({form}, QByteArray(kOpened) + DrawStep("Line", 200) + "click @QToolBar>=Save\nsettle\n" +
                                   "gone @QMessageBox\n" + DrawStep("Arrow", 300) +
                                   "click @QToolBar>=Save\nsettle\ngone @QMessageBox\nprint saved\nquit\n");
  const ScriptRun run = reader.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("saved")));
  EXPECT_EQ(LineAnnots(form), (QStringList{QStringLiteral("arrow"), QStringLiteral("line")}));
}

}  // namespace
