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

#include <fcntl.h>
#include <sys/stat.h>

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
    "The document could not be saved. \nThe file was changed by another program since this window opened it. "
    "Please save the document with a different name or in a different folder.";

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

bool WritePdf(const QString& path, int pages = 1) {
  const std::string pdf = PlainPdf(pages);
  return WriteBytes(path, pdf);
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

// A work folder with the one-page article the readers open.
class ReaderArticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VL_REQUIRE_TOOL("qpdf");
    ASSERT_TRUE(work.isValid() && WritePdf(form));
  }
  QTemporaryDir work;
  const QString form = work.filePath(QStringLiteral("article.pdf"));
};

TEST_F(ReaderArticleTest, TheSecondOfTwoReadersOnOneFileIsRefusedAndTheFirstOnesLineStays) {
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
// differs, same size). The user cancels the Save box, or saves under a new
// name there, which the window then writes to and names.
struct ReplacedCase {
  const char* name;
  bool rename;
  bool elsewhere;
};
void PrintTo(const ReplacedCase& row, std::ostream* os) { *os << row.name; }
class ReaderReplacedFileTest : public ReaderArticleTest, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReaderReplacedFileTest, ASaveOverAReplacedFileIsRefused) {
  const QString opened = work.filePath(QStringLiteral("opened.png"));
  const QString replaced = work.filePath(QStringLiteral("replaced"));
  const QString mine = work.filePath(QStringLiteral("mine.pdf"));
  const QByteArray answer = !GetParam().elsewhere ? QByteArray(kAnswerRefusal)
                                                  : "wait @QMessageBox\nshow @QMessageBox text\nkey @QMessageBox Return\n"
                                                    "wait @QFileDialog\nset @QFileDialog>#fileNameEdit " + Utf8(mine) +
                                                        "\nkey @QFileDialog>#fileNameEdit Return\nsettle\n"
                                                        "show @VellumReader windowTitle\n";
  RunningReader reader({form}, QByteArray(kOpened) + "grab @VellumPDFView " + Utf8(opened) + "\nwaitfile " +
                                   Utf8(replaced) + "\n" + DrawStep("Arrow", 300) + "click @QToolBar>=Save\n" +
                                   answer + "quit\n");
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
  ASSERT_TRUE(WriteBytes(replaced, QByteArray("done")));
  const ScriptRun run = reader.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(PrintedRefusal(run)) << run.lines.join('\n').toStdString();
  EXPECT_EQ(ReadBytes(form), theirs);
  EXPECT_EQ(QFileInfo::exists(mine), GetParam().elsewhere);
  if (GetParam().elsewhere) {
    EXPECT_EQ(LineAnnots(mine), QStringList{QStringLiteral("arrow")});
    EXPECT_TRUE(run.lines.contains(QStringLiteral("windowTitle=mine.pdf"))) << run.lines.join('\n').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderReplacedFileTest,
                         ::testing::Values(ReplacedCase{"renamed_over", true, false},
                                           ReplacedCase{"written_into", false, false},
                                           ReplacedCase{"written_into_saved_elsewhere", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Alone on its file the reader saves, then saves again after a second
// change (what it wrote itself is no change by others): no box either time.
TEST_F(ReaderArticleTest, AReaderAloneOnItsFileSavesTwice) {
  RunningReader reader({form}, QByteArray(kOpened) + DrawStep("Line", 200) + "click @QToolBar>=Save\nsettle\n" +
                                   "gone @QMessageBox\n" + DrawStep("Arrow", 300) +
                                   "click @QToolBar>=Save\nsettle\ngone @QMessageBox\nprint saved\nquit\n");
  const ScriptRun run = reader.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("saved")));
  EXPECT_EQ(LineAnnots(form), (QStringList{QStringLiteral("arrow"), QStringLiteral("line")}));
}

// The title through a full save and Save As, with the program started in
// a folder of its own: Save As starts in the document's folder and the
// name typed lands there; the window then writes to the new file.
TEST(ReaderSaveEndToEndTest, TheTitlesMarkFollowsTheUnsavedChangesAndNamesTheFileWrittenTo) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString docs = work.filePath(QStringLiteral("docs"));
  const QString started = work.filePath(QStringLiteral("started"));
  ASSERT_TRUE(QDir().mkpath(docs) && QDir().mkpath(started));
  const QString form = docs + QStringLiteral("/visit.pdf");
  ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), form));
  QFile::setPermissions(form, QFile::ReadOwner | QFile::WriteOwner);
  const QByteArray title = "show @VellumReader windowTitle\n";
  RunningReader reader({form},
                       QByteArray(kOpened) +
                           "key @VellumPDFView Tab\ntype @VellumPDFView S01-0099\nkey @VellumPDFView Tab\n" + title +
                           "key @VellumPDFView Ctrl+S\nsettle\n" + title + DrawStep("Line", 200) + title +
                           "press #actionFile_SaveAs\nwait @QFileDialog\nshow @QFileDialog>#lookInCombo currentText\n"
                           "set @QFileDialog>#fileNameEdit copy.pdf\nkey @QFileDialog>#fileNameEdit Return\n"
                           "gone @QFileDialog\nsettle\n" +
                           title + DrawStep("Arrow", 300) + title + "key @VellumPDFView Ctrl+S\nsettle\n" + title +
                           "quit\n",
                       started);
  const ScriptRun run = reader.Finish();
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  QStringList titles, folders;
  for (const QString& line : run.lines) {
    if (line.startsWith(QLatin1String("windowTitle="))) titles << line.mid(12);
    if (line.startsWith(QLatin1String("currentText="))) folders << line.mid(12);
  }
  EXPECT_EQ(titles, (QStringList{"visit.pdf*", "visit.pdf", "visit.pdf*", "copy.pdf", "copy.pdf*", "copy.pdf"}));
  EXPECT_EQ(folders, QStringList{QDir(docs).absolutePath()});
  // The first file holds the typed value and no line; the second the line
  // it was saved with and the arrow of the later save; nothing went to the
  // folder the program was started in.
  EXPECT_EQ(LineAnnots(form), QStringList());
  EXPECT_EQ(LineAnnots(docs + QStringLiteral("/copy.pdf")), (QStringList{"arrow", "line"}));
  EXPECT_TRUE(QDir(started).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// What qpdf's JSON of the file holds (a field value as "u:<text>").
QByteArray QpdfJson(const QString& pdf) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), pdf});
  if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0) return QByteArray("<qpdf failed>");
  return qpdf.readAllStandardOutput();
}

constexpr char kFillSubject[] = "key @VellumPDFView Tab\ntype @VellumPDFView S01-0099\nkey @VellumPDFView Tab\n";

// The trial form in docs/real/visit.pdf, opened through the link
// docs/current.pdf, with the program started in a folder of its own.
class ReaderLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VL_REQUIRE_TOOL("qpdf");
    ASSERT_TRUE(work.isValid() && QDir().mkpath(real) && QDir().mkpath(started));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), visit));
    QFile::setPermissions(visit, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QFile::link(QStringLiteral("real/visit.pdf"), link));
    original = ReadBytes(visit);
  }
  QTemporaryDir work;
  const QString docs = work.filePath(QStringLiteral("docs"));
  const QString real = docs + QStringLiteral("/real");
  const QString started = work.filePath(QStringLiteral("started"));
  const QString visit = real + QStringLiteral("/visit.pdf");
  const QString link = docs + QStringLiteral("/current.pdf");
  QByteArray original;
};

// Ctrl+S writes the value into the file the link names; the link stays a
// link and nothing is written beside it or where the program started.
TEST_F(ReaderLinkTest, ASaveThroughALinkReachesTheFileItNames) {
  RunningReader reader({link}, QByteArray(kOpened) + kFillSubject + "key @VellumPDFView Ctrl+S\nsettle\n"
                                   "gone @QMessageBox\nprint saved\nquit\n",
                       started);
  const ScriptRun run = reader.Finish();
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("saved")));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(visit).absoluteFilePath());
  EXPECT_TRUE(QpdfJson(visit).contains("u:S01-0099"));
  EXPECT_EQ(QDir(docs).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"current.pdf"});
  EXPECT_EQ(QDir(real).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"visit.pdf"});
  EXPECT_TRUE(QDir(started).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// The link retargeted to another file while the window has the document
// open: the save is refused as another program's change, and neither file
// gets the value.
TEST_F(ReaderLinkTest, ALinkRetargetedSinceTheOpenIsRefused) {
  const QString opened = work.filePath(QStringLiteral("opened.png"));
  const QString moved = work.filePath(QStringLiteral("moved"));
  const QString other = real + QStringLiteral("/other.pdf");
  ASSERT_TRUE(QFile::copy(visit, other));
  RunningReader reader({link}, QByteArray(kOpened) + "grab @VellumPDFView " + Utf8(opened) + "\nwaitfile " +
                                   Utf8(moved) + "\n" + kFillSubject + "key @VellumPDFView Ctrl+S\n" + kAnswerRefusal +
                                   "quit\n",
                       started);
  ASSERT_TRUE(WaitForFile(opened));
  ASSERT_TRUE(QFile::remove(link) && QFile::link(QStringLiteral("real/other.pdf"), link));
  ASSERT_TRUE(WriteBytes(moved, QByteArray("done")));
  const ScriptRun run = reader.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(PrintedRefusal(run)) << run.lines.join('\n').toStdString();
  EXPECT_EQ(ReadBytes(visit), original);
  EXPECT_EQ(ReadBytes(other), original);
}

// Another program at the file while the window has it open: a touch (only
// the time changes) is no change and the save goes through; one changed
// byte is refused, also with the time put back as it was (only the bytes'
// digest tells); the refusal's Save box opens in the document's folder
// with its name.
struct OutsideCase {
  const char* name;
  bool changeByte;
  bool restoreTime;
};
void PrintTo(const OutsideCase& row, std::ostream* os) { *os << row.name; }
class ReaderOutsideChangeTest : public ReaderArticleTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(ReaderOutsideChangeTest, OnlyChangedBytesRefuseASave) {
  const OutsideCase& row = GetParam();
  const QString opened = work.filePath(QStringLiteral("opened.png"));
  const QString changed = work.filePath(QStringLiteral("changed"));
  const QString started = work.filePath(QStringLiteral("started"));
  ASSERT_TRUE(QDir().mkpath(started));
  const QByteArray answer = row.changeByte
                                ? "wait @QMessageBox\nshow @QMessageBox text\nkey @QMessageBox Return\n"
                                  "wait @QFileDialog\nshow @QFileDialog>#lookInCombo currentText\n"
                                  "show @QFileDialog>#fileNameEdit text\ndismiss @QFileDialog\n"
                                  "wait @QMessageBox\nkey @QMessageBox Return\ngone @QMessageBox\nsettle\nprint refused\n"
                                : "settle\ngone @QMessageBox\nprint saved\n";
  RunningReader reader({form}, QByteArray(kOpened) + "grab @VellumPDFView " + Utf8(opened) + "\nwaitfile " +
                                   Utf8(changed) + "\n" + DrawStep("Line", 200) + "key @VellumPDFView Ctrl+S\n" +
                                   answer + "quit\n",
                       started);
  ASSERT_TRUE(WaitForFile(opened));
  QByteArray theirs = ReadBytes(form);
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(form).constData(), &before), 0);
  QThread::msleep(1100);  // a time the file system tells apart
  if (row.changeByte) {
    const int at = theirs.indexOf("(Page 1)");
    ASSERT_GT(at, 0);
    theirs[at + 6] = '9';
    QFile file(form);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(at + 6) && file.write("9", 1) == 1);
  }
  // As touch does, or touch -r with the earlier time to the nanosecond.
  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  const timespec back[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(form).constData(), row.restoreTime ? back : now, 0), 0);
  ASSERT_TRUE(WriteBytes(changed, QByteArray("done")));
  const ScriptRun run = reader.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  if (row.changeByte) {
    EXPECT_TRUE(PrintedRefusal(run)) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines.contains(QStringLiteral("currentText=") + QDir(work.path()).absolutePath()))
        << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines.contains(QStringLiteral("text=article.pdf"))) << run.lines.join('\n').toStdString();
    EXPECT_EQ(ReadBytes(form), theirs);
  } else {
    EXPECT_TRUE(run.lines.contains(QStringLiteral("saved"))) << run.lines.join('\n').toStdString();
    EXPECT_EQ(LineAnnots(form), QStringList{QStringLiteral("line")});
  }
  EXPECT_TRUE(QDir(started).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderOutsideChangeTest,
                         ::testing::Values(OutsideCase{"touched", false, false},
                                           OutsideCase{"byte_changed", true, false},
                                           OutsideCase{"byte_changed_time_put_back", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Advanced menu's exports, with the program started in a folder of its
// own: each box opens in the document's folder with the document's name,
// and one Return writes there. Export Text PDF proposes the document itself
// (the box asks before it replaces it); what the window wrote onto its own
// file is no other program's change, so a later Ctrl+S saves.
struct ExportBoxCase {
  const char* name;
  const char* action;
  const char* proposed;   // the file name box's text ("" for a folder box)
  QByteArray confirm;     // steps after the Return
  const char* written;    // the file the export writes in the document's folder
};
void PrintTo(const ExportBoxCase& row, std::ostream* os) { *os << row.name; }
class ReaderExportBoxTest : public ReaderArticleTest, public ::testing::WithParamInterface<ExportBoxCase> {};

TEST_P(ReaderExportBoxTest, TheBoxOpensBesideTheDocumentAndOneReturnWritesThere) {
  const ExportBoxCase& row = GetParam();
  const QString started = work.filePath(QStringLiteral("started"));
  ASSERT_TRUE(QDir().mkpath(started));
  const QByteArray before = ReadBytes(form);
  RunningReader reader({form}, QByteArray(kOpened) + "press #action" + row.action +
                                   "\nwait @QFileDialog\nshow @QFileDialog>#lookInCombo currentText\n"
                                   "show @QFileDialog>#fileNameEdit text\nkey @QFileDialog>#fileNameEdit Return\n" +
                                   row.confirm + "gone @QFileDialog\nsettle\n" + DrawStep("Line", 200) +
                                   "key @VellumPDFView Ctrl+S\nsettle\ngone @QMessageBox\nprint saved\nquit\n",
                       started);
  const ScriptRun run = reader.Finish();
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("currentText=") + QDir(work.path()).absolutePath()))
      << run.lines.join('\n').toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("text=") + QLatin1String(row.proposed)))
      << run.lines.join('\n').toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("saved"))) << run.lines.join('\n').toStdString();
  const QString written = work.filePath(QLatin1String(row.written));
  EXPECT_TRUE(QFileInfo::exists(written));
  if (QLatin1String(row.name) == QLatin1String("all_versions")) {
    // The one revision, ending right after its "%%EOF".
    EXPECT_EQ(ReadBytes(written), before.left(before.lastIndexOf("%%EOF") + 5) + "\r\n");
  }
  EXPECT_EQ(LineAnnots(form), QStringList{QStringLiteral("line")});
  EXPECT_TRUE(QDir(started).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Exports, ReaderExportBoxTest,
    ::testing::Values(ExportBoxCase{"all_text", "ExportAllText", "article.txt", "", "article.txt"},
                      ExportBoxCase{"text_pdf", "ExportTextPDF", "article.pdf",
                                    "wait @QMessageBox\nkey @QMessageBox Alt+Y\ngone @QMessageBox\n", "article.pdf"},
                      ExportBoxCase{"all_versions", "ExportAllVersions", "", "", "version_0.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

// Save, Save As, Print, Close and Exit from their keys while the annotated
// attachments panel has the focus, one program each (without a window
// manager nothing gives the window the focus back after a dialog).
struct FileKeyCase {
  const char* name;
  const char* key;
  QByteArray before;  // steps before the panel takes the focus
  QByteArray after;   // the key's visible effect
  QStringList lines;  // the lines in the file afterwards
};
void PrintTo(const FileKeyCase& row, std::ostream* os) { *os << row.name; }
class ReaderFileKeyTest : public ReaderArticleTest, public ::testing::WithParamInterface<FileKeyCase> {};

TEST_P(ReaderFileKeyTest, TheKeyWorksWhileASidePanelHasTheFocus) {
  const FileKeyCase& row = GetParam();
  RunningReader reader({form}, QByteArray(kOpened) + row.before +
                                   "expect @QToolBar>=Print enabled true\n"
                                   "click #Navigate_AnnotAttachment\nwait #mw_attachment_table\n"
                                   "click #mw_attachment_table\nkey #mw_attachment_table " + row.key + "\n" +
                                   row.after + "print done\nquit\n");
  const ScriptRun run = reader.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  // Exit ends the program before the script's end.
  EXPECT_EQ(run.lines.contains(QStringLiteral("done")), row.after != "sleep 20000\n") << run.errors.toStdString();
  EXPECT_EQ(LineAnnots(form), row.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReaderFileKeyTest,
    ::testing::Values(
        FileKeyCase{"save", "Ctrl+S", DrawStep("Line", 200), "settle\n", {"line"}},
        FileKeyCase{"save_as", "Ctrl+Shift+S", "", "wait @QFileDialog\ndismiss @QFileDialog\n", {}},
        // The print dialog, or without a printer its question: both "Print".
        FileKeyCase{"print", "Ctrl+P", "", "wait @QDialog\nexpect @QDialog windowTitle Print\ndismiss @QDialog\n", {}},
        FileKeyCase{"close", "Ctrl+W", "", "gone @VellumPDFView\n", {}},
        FileKeyCase{"exit", "Ctrl+Q", "", "sleep 20000\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file protected for recipients' certificates, as a producer writes one:
// its seed in a CMS envelope for a certificate the reader does not hold.
bool WriteCertificateProtectedPdf(const QString& folder, const QString& path) {
  const QString key = folder + QStringLiteral("/recipient.key"), cert = folder + QStringLiteral("/recipient.pem");
  const QString seed = folder + QStringLiteral("/seed.bin"), envelope = folder + QStringLiteral("/envelope.der");
  if (!WriteBytes(seed, QByteArray(20, '\x5a') + QByteArray("\xff\xff\xff\xfc", 4))) return false;
  const auto run = [](const QStringList& arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    const bool ok = openssl.waitForFinished(60000) && openssl.exitCode() == 0;
    if (!ok) ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": " << openssl.readAllStandardError().toStdString();
    return ok;
  };
  if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Recipient", "-days", "2", "-keyout", key,
            "-out", cert}) ||
      !run({"cms", "-encrypt", "-binary", "-aes128", "-outform", "DER", "-in", seed, "-out", envelope, cert}))
    return false;
  const QByteArray hex = ReadBytes(envelope).toHex();
  if (hex.isEmpty()) return false;
  std::string pdf = vl_oracle::classic_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
       "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /Length 128 /StmF /DefaultCryptFilter"
       " /StrF /DefaultCryptFilter /CF << /DefaultCryptFilter << /CFM /AESV2 /Length 16 /Recipients [<" +
           hex.toStdString() + ">] >> >> >>"},
      "%PDF-1.7\n");
  const std::string trailer = "/Root 1 0 R";
  pdf.replace(pdf.find(trailer), trailer.size(),
              trailer + "/Encrypt 4 0 R/ID [<0123456789abcdef0123456789abcdef><0123456789abcdef0123456789abcdef>]");
  return WriteBytes(path, pdf);
}

// qpdf's encryption with a password; 256 bits is its AES-256 of revision 6.
bool QpdfEncrypt(const QString& plain, const QString& out, const QStringList& key) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), QStringList{"--encrypt", "user-secret", "owner-secret"} + key +
                                         QStringList{"--", plain, out});
  return qpdf.waitForFinished(60000) && qpdf.exitCode() == 0;
}

// The message of each file the reader cannot open, from the command line.
TEST(ReaderSaveEndToEndTest, FilesProtectedInWaysTheReaderDoesNotOpenSayWhy) {
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("openssl");
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString plain = work.filePath(QStringLiteral("plain.pdf"));
  ASSERT_TRUE(WritePdf(plain));
  struct Case {
    const char* name;
    QString path;
    const char* text;
  };
  const Case cases[] = {
      {"aes256_r6", work.filePath(QStringLiteral("r6.pdf")),
       "The file is encrypted with a method this program does not open (AES-256, revision 6)."},
      {"certificates", work.filePath(QStringLiteral("pubsec.pdf")),
       "The file is protected for certain recipients' certificates; it cannot be opened here."},
      {"password", work.filePath(QStringLiteral("aes128.pdf")),
       "The file needs a password to open; it cannot be opened here."},
      {"truncated", work.filePath(QStringLiteral("truncated.pdf")), "Open file failed!"},
  };
  ASSERT_TRUE(QpdfEncrypt(plain, cases[0].path, {"256"}));
  ASSERT_TRUE(WriteCertificateProtectedPdf(work.path(), cases[1].path));
  ASSERT_TRUE(QpdfEncrypt(plain, cases[2].path, {"128", "--use-aes=y"}));
  ASSERT_TRUE(WriteBytes(cases[3].path, ReadBytes(plain).left(120)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningReader reader({c.path}, "timeout 60000\nwait @QMessageBox\nshow @QMessageBox text\nkey @QMessageBox Return\n"
                                   "gone @QMessageBox\nquit\n");
    const ScriptRun run = reader.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.lines.contains(QStringLiteral("text=") + QLatin1String(c.text))) << run.lines.join('\n').toStdString();
  }
}

// The navigation bar's buttons: a picture each and the panel's name as
// tool tip. After File > Close of a one-page document the two-page one
// left shows "/2" in the page box.
TEST(ReaderSaveEndToEndTest, NavigationButtonsShowPicturesAndTipsAndThePageBoxFollowsAClose) {
  QTemporaryDir work;
  const QString two = work.filePath(QStringLiteral("two.pdf")), one = work.filePath(QStringLiteral("one.pdf"));
  ASSERT_TRUE(work.isValid() && WritePdf(two, 2) && WritePdf(one, 1));
  const char* buttons[] = {"Bookmark", "Thumbnail", "AnnotAttachment", "Signature", "Attachment"};
  QByteArray script = kOpened;
  for (const char* button : buttons)
    script += QByteArray("show #Navigate_") + button + " toolTip\ngrab #Navigate_" + button + " " +
              Utf8(work.filePath(QStringLiteral("%1.png").arg(QLatin1String(button)))) + "\n";
  script += "wait =/2\npress #actionFile_Open\nwait @QFileDialog\nset @QFileDialog>#fileNameEdit " + Utf8(one) +
            "\nkey @QFileDialog>#fileNameEdit Return\ngone @QFileDialog\nwait =/1\nprint one-open\n"
            "press #actionFile_Close\ntimeout 10000\nwait =/2\nprint two-left\nquit\n";
  RunningReader reader({two}, script);
  const ScriptRun run = reader.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  QStringList tips;
  for (const QString& line : run.lines)
    if (line.startsWith(QLatin1String("toolTip="))) tips << line.mid(8);
  EXPECT_EQ(tips, (QStringList{"Bookmarks", "Thumbnails", "Annotated Attachments", "Signatures", "Common Attachments"}));
  for (const char* button : buttons) {
    SCOPED_TRACE(button);
    const QImage grab(work.filePath(QStringLiteral("%1.png").arg(QLatin1String(button))));
    ASSERT_FALSE(grab.isNull());
    // A picture, not one plain colour: a good share of the button differs
    // from its corner.
    int differing = 0;
    for (int y = 0; y < grab.height(); ++y)
      for (int x = 0; x < grab.width(); ++x) differing += grab.pixel(x, y) != grab.pixel(0, 0);
    EXPECT_GT(differing, grab.width() * grab.height() / 10);
  }
  EXPECT_TRUE(run.lines.contains(QStringLiteral("one-open")));
  EXPECT_TRUE(run.lines.contains(QStringLiteral("two-left"))) << run.errors.toStdString();
}

}  // namespace
