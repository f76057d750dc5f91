// The reader window's local documents: opening by path with the recent-file
// list, one window per file, drag and drop, and the export of every
// revision checked byte for byte and by qpdf.
#include "app/viewer/tests/window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/tests/parser_test_support.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Each call builds a fresh settings object, so it sees what the window stored a moment ago. A
// missing key gives an empty list.
QStringList RecentFiles() {
  return QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).value(QStringLiteral("recentFileList")).toStringList();
}
// The temporary settings object dies at the end of the statement, which writes the change out
// before the code under test reads the key.
void SetRecentFiles(const QStringList& files) {
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).setValue(QStringLiteral("recentFileList"), files);
}

// Kept at file level because the callback is a plain function and ignores its context pointer.
// DocumentsTest::SetUp empties it, so counts in a test start from zero.
QStringList HostEvents;
void RecordHostEvent(void*, const QString& event, const QStringList&) { HostEvents << event; }

// The same as a producer writing hybrid files appends it: the new object,
// a cross-reference stream naming it, and a table with a trailer whose
// "XRefStm" points at that stream.
std::string AppendHybridRevision(const std::string& pdf, int objnum, const std::string& body) {
  // The update helper hands back the bytes with the new object already appended, its offset, and
  // the root and previous table offset that the new trailer must repeat.
  pdftest::update_start u = pdftest::start_update(pdf, objnum, body);
  // Taken before the stream object is appended, so it is the offset of that object's "N 0 obj"
  // line. Both the table entry and "XRefStm" below use it.
  const size_t stream = u.bytes.size();
  // One entry of widths 1, 4, 1: type 1 at the object's offset.
  std::string data(6, '\0');
  data[0] = 1;
  // Writes the offset in four bytes, highest first, as the format wants. An offset of 4660
  // (0x1234) becomes 00 00 12 34.
  for (int i = 0; i < 4; ++i) data[1 + i] = static_cast<char>((u.object_at >> (8 * (3 - i))) & 0xFF);
  // The stream takes the number after the new object, so each hybrid revision uses up two numbers.
  // A caller adding another revision has to start at least two higher, as with 50 and then 52.
  u.bytes += std::to_string(objnum + 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(objnum + 2) + " /Index [" +
             std::to_string(objnum) + " 1] /W [1 4 1] /Length 6 >>\nstream\n" + data + "\nendstream\nendobj\n";
  const size_t xref = u.bytes.size();
  char entry[64];
  // A table entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter,
  // a space and a line feed. Two of them take 40 bytes and fit the buffer with the closing zero.
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n%010zu 00000 n \n", u.object_at, stream);
  // The section starts at the new object and covers two entries, the object and the stream. "Prev"
  // links to the older table, so objects that this update does not list are still found.
  u.bytes += "xref\n" + std::to_string(objnum) + " 2\n" + entry + "trailer\n<< /Size " + std::to_string(objnum + 2) +
             " /Root " + u.root + " 0 R /Prev " + std::to_string(u.prev) + " /XRefStm " + std::to_string(stream) +
             " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return u.bytes;
}

// The engine tests' three-page document with a cross-reference stream.
std::string StreamBasePdf() {
  pdftest::builder b = pdftest::simple_document();
  b.xref_stream(10, "/Root 1 0 R");
  return b.file();
}

// A file that cannot be opened reads as empty, the same as an empty file. Comparing with non-empty
// expected bytes therefore also fails when the file was never written.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A one-page file written as hybrid from the start: its Info dictionary
// (object 5) lives in object stream 4, the classic table marks it free, and
// a cross-reference stream (object 6) that the trailer's "XRefStm" names
// gives its place. With `emptySection` the trailer has no "XRefStm" and an
// empty section ("xref 0 0") follows with a trailer naming the stream and
// the first table as its "Prev", as word processors write it.
std::string HybridBasePdf(bool emptySection) {
  // The four bytes above 127 in the second line tell other programs that the file is binary.
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // Indexed by object number, so slot 0 stays unused. Slot 5 stays 0 because object 5 has no place
  // of its own in the file.
  std::vector<size_t> at(7, 0);
  // Notes the offset before writing, so the entry points at the object's number. Calls must be
  // made before the table is built from these offsets.
  auto object = [&](int number, const std::string& body) {
    at[static_cast<size_t>(number)] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  // The header pairs object number 5 with offset 0, counted from "First". It is 4 bytes long, so
  // "First" is 4, and with the 20 bytes of the dictionary the stream's "Length" is 24.
  const std::string header = "5 0 ", info = "<< /Title (first) >>";
  object(4, "<< /Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " /Length " +
                std::to_string(header.size() + info.size()) + " >>\nstream\n" + header + info + "\nendstream");
  // One entry of widths 1, 4, 2: type 2, in stream 4 at index 0.
  const std::string entry("\x02\x00\x00\x00\x04\x00\x00", 7);
  object(6, "<< /Type /XRef /Size 7 /Index [5 1] /W [1 4 2] /Length 7 >>\nstream\n" + entry + "\nendstream");
  // Every object is written by now, and the table starts here. This offset goes into startxref
  // and, with an empty section, into that section's "Prev".
  const size_t xref = out.size();
  out += "xref\n0 7\n0000000000 65535 f \n";
  for (int n = 1; n <= 6; ++n) {
    char line[32];
    // Object 5 is listed as free, so a reader that looks only at the table does not find it. Its
    // real place comes from the stream that "XRefStm" names.
    if (n == 5) std::snprintf(line, sizeof line, "0000000000 00001 f \n");
    else std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[static_cast<size_t>(n)]);
    out += line;
  }
  const std::string keys = "/Size 7 /Root 1 0 R /Info 5 0 R";
  const std::string stm = " /XRefStm " + std::to_string(at[6]);
  // Without an empty section this trailer names the stream itself. With one, the name is left out
  // here and is given only by the later trailer.
  out += "trailer\n<< " + keys + (emptySection ? "" : stm) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  if (emptySection) {
    // The new startxref must point at the empty section, not at the full table. This variant ends
    // up with two "%%EOF" marks, so the export test counts the base alone as two revisions.
    const size_t empty = out.size();
    out += "xref\n0 0\ntrailer\n<< " + keys + " /Prev " + std::to_string(xref) + stm + " >>\nstartxref\n" +
           std::to_string(empty) + "\n%%EOF\n";
  }
  return out;
}

// Drops reach the window's handler directly (no drag session offscreen).
class DropWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  using VellumReader::dropEvent;
};

// Keeps the recent-file list and the recorded events from leaking between tests, and writes the
// PDF files that the tests open.
class DocumentsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The list is stored outside the test object and the events are global, so leftovers of an
    // earlier test would break the exact comparisons here.
    SetRecentFiles({});
    HostEvents.clear();
  }
  void TearDown() override {
    SetRecentFiles({});
    WindowTest::TearDown();
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // write the path still comes back, and the test goes on to fail at opening. Without bytes given,
  // it writes a one-page document.
  QString WritePdf(const QString& name, const std::string& bytes = PagesPdf({TestPage{}})) {
    const QString path = Path(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
};

TEST_F(DocumentsTest, MissingOrEmptyPathIsRefusedAndLeavesTheRecentFiles) {
  TestWindow window;
  // Two kinds of bad path go through the same checks: one that names no file, and an empty one.
  for (const QString& path : {Path(QStringLiteral("gone.pdf")), QString()}) {
    // The bad path is listed on both sides of the good one, so the check below shows that every
    // copy of it goes and the other entry stays.
    SetRecentFiles({path, QStringLiteral("/kept.pdf"), path});
    QString text;
    // Queued before the call, because the message box is modal and OpenFile does not return until
    // it is answered.
    AnswerWindowBox(QMessageBox::Ok, &text);
    EXPECT_EQ(window.OpenFile(path, 0), 0);
    EXPECT_EQ(text, QStringLiteral("File not exist!"));
    EXPECT_EQ(RecentFiles(), QStringList{QStringLiteral("/kept.pdf")});
    EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
  }
}

TEST_F(DocumentsTest, OpeningShowsOneWindowPerFileAndRaisesDocumentReady) {
  TestWindow window;
  // Set before the first file is opened, so that both documentReady events are counted.
  window.SetHostCallback(RecordHostEvent, nullptr);
  const QString first = WritePdf(QStringLiteral("first.pdf"));
  const QString second = WritePdf(QStringLiteral("second.pdf"));
  ASSERT_EQ(window.OpenFile(first, 0), 1);
  ASSERT_EQ(window.OpenFile(second, 0), 1);
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("second.pdf"));
  EXPECT_EQ(HostEvents.count(QStringLiteral("documentReady")), 2);
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->ready, 1);

  // The same path again: the first window comes forward, nothing reopens.
  ASSERT_EQ(window.OpenFile(first, 0), 1);
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("first.pdf"));
  // The list is newest first, and bringing an open file forward does not move it: second.pdf stays
  // ahead although first.pdf was asked for last.
  EXPECT_EQ(RecentFiles(), (QStringList{second, first}));
  EXPECT_EQ(HostEvents.count(QStringLiteral("documentReady")), 2);
}

TEST_F(DocumentsTest, SixFilesLeaveTheFiveNewestInTheMenu) {
  TestWindow window;
  QStringList paths;
  for (int i = 1; i <= 6; ++i) {
    paths << WritePdf(QStringLiteral("file%1.pdf").arg(i));
    ASSERT_EQ(window.OpenFile(paths.last(), 0), 1);
  }
  // The newest file comes first and paths[0], file1.pdf, has fallen off the end.
  EXPECT_EQ(RecentFiles(), (QStringList{paths[5], paths[4], paths[3], paths[2], paths[1]}));
  for (int i = 0; i < 5; ++i) {
    QAction* action = window.RecentFileActions()[i];
    EXPECT_TRUE(action->isVisible());
    // The text is counted from 1 and the files run backwards: action 0 reads "&1 file6.pdf" and
    // holds paths[5], action 4 reads "&5 file2.pdf" and holds paths[1]. The "&" makes the digit
    // the keyboard shortcut in the menu.
    EXPECT_EQ(action->text(), QStringLiteral("&%1 file%2.pdf").arg(i + 1).arg(6 - i));
    EXPECT_EQ(action->data().toString(), paths[5 - i]);
  }
  EXPECT_TRUE(window.RecentFileSeparator()->isVisible());
}

TEST_F(DocumentsTest, TemporaryOpenStaysOutOfTheRecentFiles) {
  TestWindow window;
  // The second argument marks the file as a temporary copy. It is 0 where the file is the user's
  // own.
  ASSERT_EQ(window.OpenFile(WritePdf(QStringLiteral("converted.pdf")), 1), 1);
  EXPECT_TRUE(RecentFiles().isEmpty());
  // With no entries in the list, the separator beside them must be hidden too.
  EXPECT_FALSE(window.RecentFileSeparator()->isVisible());
}

// A temporary copy's first Save asks where it goes: the box opens in the
// download folder with the window's name proposed (never the process's
// working folder), and the copy then lives where the user answered.
TEST_F(DocumentsTest, ATemporaryCopysSaveBoxOpensInTheDownloadFolderWithItsName) {
  TestWindow window;
  ASSERT_EQ(window.OpenFile(WritePdf(QStringLiteral("converted.pdf")), 1), 1);
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(document->temporaryCopy);
  const QString target = Path(QStringLiteral("kept.pdf"));
  QString folder, name;
  // The timer is set before SaveDocument, which blocks in the dialog. It fires inside the dialog's
  // own event loop, the only time the dialog can be reached.
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      // Folder and name are read before selectFile, which would replace both. If no dialog is up
      // they stay empty, and the comparisons below fail.
      folder = dialog->directory().absolutePath();
      // This is the object name Qt gives the name field in its own file dialog, so the check
      // depends on that dialog being used instead of the platform's.
      if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name = edit->text();
      dialog->selectFile(target);
      // Called by name because QFileDialog declares accept as protected.
      QMetaObject::invokeMethod(dialog, "accept");
    }
  });
  EXPECT_EQ(window.SaveDocument(document), 1);
  EXPECT_EQ(folder, QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).absolutePath());
  EXPECT_EQ(name, QStringLiteral("converted.pdf"));
  EXPECT_TRUE(QFileInfo::exists(target));
  // The stored path is UTF-16, so it is converted with its length. It must now name the chosen
  // file, not the temporary one.
  EXPECT_EQ(QString::fromUtf16(document->path.c_str(), document->path.get_length()), target);
}

TEST_F(DocumentsTest, DropOpensTheFirstFileWhateverTheSuffixCase) {
  DropWindow window;
  const QString upper = WritePdf(QStringLiteral("x.PDF"));
  const QString other = WritePdf(QStringLiteral("y.pdf"));
  QMimeData data;
  // Two files in one drop: a single window is expected below, and it must be the first in the
  // list.
  data.setUrls({QUrl::fromLocalFile(upper), QUrl::fromLocalFile(other)});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  window.dropEvent(&drop);
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("x.PDF"));

  const QString text = Path(QStringLiteral("notes.txt"));
  ASSERT_TRUE(WriteFile(text, "plain words, no PDF"));
  QMimeData plain;
  plain.setUrls({QUrl::fromLocalFile(text)});
  QDropEvent second(QPointF(10, 10), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
  // With no office program on PATH, whether or not one is installed, the
  // text is not converted and the drop refuses it.
  const QString noOffice = Path(QStringLiteral("no-office"));
  ASSERT_TRUE(QDir().mkpath(noOffice));
  // The old value is kept so that it can go back straight after the drop. PATH belongs to the
  // whole process, and later tests need it to find their tools.
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(noOffice));
  QString shown;
  AnswerWindowBox(QMessageBox::Ok, &shown);
  window.dropEvent(&second);
  qputenv("PATH", path);
  EXPECT_EQ(shown, QStringLiteral("Open file failed!"));
  // The refused text file opens no window, and x.PDF from the first drop stays open.
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
}

TEST_F(DocumentsTest, EveryRevisionIsExportedNewestFirstEndingInCrLf) {
  struct Row {
    const char* name;
    std::function<std::string()> base;
    // The update helpers share one signature, file bytes, object number and object body, so any
    // base can be combined with any way of appending.
    std::string (*append)(const std::string&, int, const std::string&);
  };
  // The rows mix how the base lists its objects (table, stream or both) with how the updates do,
  // since splitting a file means following links from one kind to another.
  const Row rows[] = {
      {"tables", [] { return PagesPdf({TestPage{}}); }, pdftest::append_table_update},
      {"hybrid updates of a table", [] { return PagesPdf({TestPage{}}); }, AppendHybridRevision},
      {"hybrid throughout", [] { return HybridBasePdf(false); }, AppendHybridRevision},
      {"hybrid with an empty section", [] { return HybridBasePdf(true); }, AppendHybridRevision},
      {"hybrid base, table updates", [] { return HybridBasePdf(false); }, pdftest::append_table_update},
      {"hybrid base, stream updates", [] { return HybridBasePdf(false); }, pdftest::append_stream_update},
      {"table base, stream updates", [] { return PagesPdf({TestPage{}}); }, pdftest::append_stream_update},
      {"stream base, hybrid updates", StreamBasePdf, AppendHybridRevision},
      {"stream base, table updates", StreamBasePdf, pdftest::append_table_update},
  };
  // Gives each row its own file and folder, so files written for one row cannot satisfy the checks
  // of the next.
  int n = 0;
  for (const Row& row : rows) {
  SCOPED_TRACE(row.name);
  // Numbers 50 and 52 leave 51 free for the cross-reference stream that the hybrid update writes
  // as an object of its own.
  const std::string third = row.append(row.append(row.base(), 50, "<< /Title (second) >>"), 52, "<< /Title (third) >>");
  TestWindow window;
  // A file that does not open says so in a box: answered, not waited for.
  QString refused;
  AnswerWindowBox(QMessageBox::Ok, &refused);
  // The box's text is added to the failure message, since it is the window's own account of why
  // the file did not open.
  ASSERT_EQ(window.OpenFile(WritePdf(QStringLiteral("three%1.pdf").arg(n), third), 0), 1) << refused.toStdString();
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  const QString folder = Path(QStringLiteral("versions%1").arg(n++));
  ASSERT_TRUE(QDir().mkpath(folder));
  // Through the menu, the folder chosen in its dialog.
  bool asked = false;
  // Set before the menu command, which blocks in its folder dialog until this answers it.
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      asked = true;
      dialog->selectFile(folder);
      QMetaObject::invokeMethod(dialog, "accept");
    }
  });
  window.Ui().actionExportAllVersions->trigger();
  // Shows that the dialog really came up. Otherwise a command that did nothing would show up only
  // as missing files further down.
  ASSERT_TRUE(asked);

  // One revision for each "%%EOF", newest first, each ending right after it.
  std::vector<QByteArray> expected;
  // Walks back from the last mark, and the 5 added below is the length of "%%EOF". At offset 0 the
  // loop has to stop by itself: 0 - 1 wraps round to npos, which makes rfind start again from the
  // end and never finish.
  for (size_t at = third.rfind("%%EOF"); at != std::string::npos; at = at ? third.rfind("%%EOF", at - 1) : std::string::npos)
    expected.push_back(QByteArray::fromStdString(third.substr(0, at + 5)));
  for (size_t v = 0; v < expected.size(); ++v) {
    const QString path = folder + QStringLiteral("/version_%1.pdf").arg(v);
    // Each exported file ends in CR LF whatever line ending followed the mark in the source, so
    // the expected bytes stop at the mark and get that ending added.
    EXPECT_EQ(ReadAll(path), expected[v] + "\r\n") << v;
    // The byte comparison always runs. The check by qpdf is added only where the tool is
    // installed.
    if (vl_test::oracle_present("qpdf")) {
      // The quotes keep a path with spaces in one piece. qpdf also exits with a non-zero status
      // for warnings, so a file that it merely has to repair fails here.
      const std::string command = "qpdf --check '" + path.toStdString() + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << v;
    }
  }
  // One number past the last expected file, to show that no extra version was written.
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/version_%1.pdf").arg(expected.size())));

  // A folder that cannot hold files: reported, nothing claimed written.
  const QString notAFolder = WritePdf(QStringLiteral("plain-file"));
  // The target is an ordinary file, so nothing can be created beneath it, and the call must return
  // false.
  EXPECT_FALSE(window.ExportAllVersions(document, notAFolder));
  }
}

// Files whose startxref does not point at their "xref" keyword (the reader
// repairs them on opening): a few bytes off, as one XSL-FO formatter writes
// it (its lines end in CR LF), the revisions are still found next to where
// it points; far off, the file cannot be split and is written whole as its
// one version. Either way the one version is the file, byte for byte.
TEST_F(DocumentsTest, ExportAllVersionsOfAFileWhoseStartxrefIsOffWritesItsOneVersion) {
  // The shift is added to the number after startxref, so -3 turns 400 into 397. The third field
  // decides whether the file's last line ends in CR LF.
  const struct {
    const char* name;
    long shift;
    bool crlf;
  } rows[] = {{"three bytes before", -3, true}, {"five bytes after", 5, true}, {"far off", -200, false}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string pdf = PagesPdf({TestPage{}});
    const size_t mark = pdf.rfind("startxref");
    ASSERT_NE(mark, std::string::npos);
    const size_t number = pdf.find_first_of("0123456789", mark);
    const size_t numberEnd = pdf.find_first_not_of("0123456789", number);
    const long offset = std::stol(pdf.substr(number, numberEnd - number));
    // Shifting by -200 must leave a positive number, so the test document's table has to start
    // beyond byte 200.
    ASSERT_GT(offset + row.shift, 0);
    // The new number may have fewer or more digits. That harms nothing, because only the end mark
    // follows it and no offset points there.
    pdf.replace(number, numberEnd - number, std::to_string(offset + row.shift));
    // A split version ends at the mark plus CR LF. With this ending the one version is equal to
    // the whole file; the far-off row needs no change, as its file is written out as it stands.
    if (row.crlf) {
      ASSERT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
      // Puts the CR before the final LF, which makes the last line "%%EOF" followed by CR LF. The
      // other lines keep their endings.
      pdf.insert(pdf.size() - 1, "\r");
    }
    TestWindow window;
    QString refused;
    AnswerWindowBox(QMessageBox::Ok, &refused);
    const QString file = WritePdf(QStringLiteral("offset%1.pdf").arg(n), pdf);
    ASSERT_EQ(window.OpenFile(file, 0), 1) << refused.toStdString();
    CRF_Document* document = window.CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
    const QString folder = Path(QStringLiteral("offset-versions%1").arg(n++));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(window.ExportAllVersions(document, folder));
    // The comparison is with the changed bytes, so the wrong startxref must come out as it went
    // in, not repaired.
    EXPECT_EQ(ReadAll(folder + QStringLiteral("/version_0.pdf")), QByteArray::fromStdString(pdf));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/version_1.pdf")));
  }
}

// Two revisions, each startxref a few bytes before its "xref": both found.
TEST_F(DocumentsTest, ExportAllVersionsFindsRevisionsNextToWhereTheirStartxrefPoints) {
  std::string two = pdftest::append_table_update(PagesPdf({TestPage{}}), 50, "<< /Title (second) >>");
  // Goes through every startxref from the front, starting each search one byte after the last hit
  // so that the loop moves on.
  for (size_t mark = two.find("startxref"); mark != std::string::npos; mark = two.find("startxref", mark + 1)) {
    const size_t number = two.find_first_of("0123456789", mark);
    const size_t numberEnd = two.find_first_not_of("0123456789", number);
    const long offset = std::stol(two.substr(number, numberEnd - number));
    two.replace(number, numberEnd - number, std::to_string(offset - 2) + " ");  // the same length: offsets stay
  }
  TestWindow window;
  QString refused;
  AnswerWindowBox(QMessageBox::Ok, &refused);
  ASSERT_EQ(window.OpenFile(WritePdf(QStringLiteral("two-off.pdf"), two), 0), 1) << refused.toStdString();
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  const QString folder = Path(QStringLiteral("two-off-versions"));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(window.ExportAllVersions(document, folder));
  // Searching from just before the last mark finds the one of the older revision. The newest
  // version runs up to the last mark, the older one up to this.
  const size_t last = two.rfind("%%EOF"), first = two.rfind("%%EOF", last - 1);
  EXPECT_EQ(ReadAll(folder + QStringLiteral("/version_0.pdf")), QByteArray::fromStdString(two.substr(0, last + 5)) + "\r\n");
  EXPECT_EQ(ReadAll(folder + QStringLiteral("/version_1.pdf")), QByteArray::fromStdString(two.substr(0, first + 5)) + "\r\n");
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/version_2.pdf")));
}

// A tool that records its deactivation.
class InkTool : public FakeToolHandler {
 public:
  InkTool() : FakeToolHandler("tool_ink") {}
  void OnDeactivate() override { FakeLog() << QStringLiteral("ink off"); }
};

TEST_F(DocumentsTest, SaveCases) {
  // Registered before any file is opened, because a document gets its tool handlers on opening.
  // The check on toolHandlers below confirms that it arrived.
  FakeTable().extraTools.insert("tool_ink", [](CRF_Document*) -> IRF_ToolHandler* { return new InkTool; });
  struct Case {
    const char* name;
    bool readOnly;
    bool modified;
    bool unwritableLocation;
    int result;
    bool written;
    QString message;
  };
  // Read-only returns 0 without a message. An unchanged document returns 1 without writing. A
  // changed one is written. In the last row the document's own file is written, but the copy to
  // its location fails, so the result is still 0.
  const Case cases[] = {
      {"read-only reader", true, true, false, 0, false, QString()},
      {"neither modified nor marked", false, false, false, 1, false, QString()},
      {"modified, no location", false, true, false, 1, true, QString()},
      {"copy to the location fails", false, true, true, 0, true,
       QStringLiteral("The document could not be saved. \nThe file may be read-only, or opened by another user.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow window;
    const QString path = WritePdf(QStringLiteral("save.pdf"));
    // Read before opening, so that any write to the file shows up as a difference.
    const QByteArray before = ReadAll(path);
    ASSERT_EQ(window.OpenFile(path, 0), 1);
    CRF_Document* document = window.CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(document->toolHandlers.contains("tool_ink"));
    document->SetCurrentToolHandler(document->toolHandlers.value("tool_ink"));
    // Cleared after the tool was made current, so an "ink off" found later can only come from the
    // save.
    FakeLog().clear();
    if (c.modified) document->SetModified();
    // The folder in this location does not exist, so the copy made after the local save cannot
    // succeed.
    if (c.unwritableLocation)
      document->serverKey = RF_QStringToWideString(Path(QStringLiteral("no-such-folder/save.pdf")));
    window.SetReadOnly(c.readOnly);
    QString shown;
    // An answer is queued only where a message is expected. In the other rows no box should come
    // up, and the text must stay empty.
    if (!c.message.isEmpty()) AnswerWindowBox(QMessageBox::Ok, &shown);
    EXPECT_EQ(window.SaveDocument(document), c.result);
    EXPECT_EQ(shown, c.message);
    EXPECT_EQ(ReadAll(path) != before, c.written);
    // Saving puts the current tool away even when there is nothing to write, as the unmodified row
    // shows. In read-only mode the tool is not checked.
    if (!c.readOnly) {
      EXPECT_EQ(document->GetCurrentToolHandler(), nullptr);
      EXPECT_TRUE(FakeLog().contains(QStringLiteral("ink off")));
    }
    if (c.unwritableLocation) {
      // The mark stays set although the local file was written, so the copy to the location still
      // counts as owed.
      EXPECT_EQ(document->needSave, 1);
    }
  }
}

TEST_F(DocumentsTest, SaveAsNamesEndInPdf) {
  // The suffix is compared without regard to case and keeps its spelling. Another suffix is not
  // replaced: report.txt becomes report.txt.pdf, and the name the user typed stays readable.
  EXPECT_EQ(VellumReader::PdfSavePath(QStringLiteral("/d/report")), QStringLiteral("/d/report.pdf"));
  EXPECT_EQ(VellumReader::PdfSavePath(QStringLiteral("/d/report.PDF")), QStringLiteral("/d/report.PDF"));
  EXPECT_EQ(VellumReader::PdfSavePath(QStringLiteral("/d/report.txt")), QStringLiteral("/d/report.txt.pdf"));

  TestWindow window;
  ASSERT_EQ(window.OpenFile(WritePdf(QStringLiteral("source.pdf")), 0), 1);
  const QString target = Path(QStringLiteral("report.pdf"));
  EXPECT_EQ(window.SaveAs(target), 1);
  EXPECT_TRUE(ReadAll(target).startsWith("%PDF-"));
  // An empty name means nothing was chosen, and it returns 0 instead of writing anywhere.
  EXPECT_EQ(window.SaveAs(QString()), 0);
}

// A file that opens only with a password says so; a damaged one keeps the
// general message.
TEST_F(DocumentsTest, PasswordProtectedFileGetsItsOwnMessage) {
  VL_REQUIRE_TOOL("qpdf");
  const QString plain = WritePdf(QStringLiteral("plain.pdf"));
  const QString locked = Path(QStringLiteral("locked.pdf"));
  QProcess qpdf;
  // After "--encrypt" come the user password, the owner password and the key length in bits. The
  // bare "--" ends the encryption options, and the input and output files follow.
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user-secret"),
                                      QStringLiteral("owner-secret"), QStringLiteral("128"), QStringLiteral("--use-aes=y"),
                                      QStringLiteral("--"),
                                      plain, locked});
  // False after half a minute or when qpdf did not start, so the test stops here instead of trying
  // to open a file that does not exist.
  ASSERT_TRUE(qpdf.waitForFinished(30000));
  ASSERT_EQ(qpdf.exitCode(), 0);
  // Cut off inside its first object, with no table and no trailer, so there is nothing to rebuild
  // the document from.
  const QString damaged = WritePdf(QStringLiteral("damaged.pdf"), "%PDF-1.7\n1 0 obj\n<< /Type");
  struct Case {
    QString path;
    QString message;
  };
  const Case cases[] = {
      {locked, QStringLiteral("The file needs a password to open; it cannot be opened here.")},
      {damaged, QStringLiteral("Open file failed!")},
  };
  TestWindow window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    QString shown;
    AnswerWindowBox(QMessageBox::Ok, &shown);
    EXPECT_EQ(window.OpenFile(c.path, 0), 0);
    EXPECT_EQ(shown, c.message);
    EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
  }
}

// Save As proposes the title without the mark, in the document's folder
// (a downloaded document's: the download folder, as its file is a working
// copy); the document then lives in the new file (the title says so, with
// no mark), while a downloaded one keeps its server home and only leaves a
// copy.
TEST_F(DocumentsTest, SaveAsProposesTheTitleWithoutTheModifiedMarkInTheDocumentsFolder) {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  ASSERT_FALSE(downloads.isEmpty());
  // The four combinations matter because the mark and the document's home depend on both: only a
  // changed local document loses its mark by this save.
  for (const bool modified : {true, false}) {
    for (const bool downloaded : {false, true}) {
      SCOPED_TRACE(QStringLiteral("%1 %2").arg(modified ? "modified" : "unchanged", downloaded ? "downloaded" : "local").toStdString());
      TestWindow window;
      const QString source = WritePdf(QStringLiteral("form.pdf"));
      ASSERT_EQ(window.OpenFile(source, 0), 1);
      CRF_Document* document = window.CurrentFrameDocument();
      ASSERT_NE(document, nullptr);
      // A web address as server key makes the document count as downloaded, and the local file
      // then is only its working copy.
      if (downloaded) document->serverKey = RF_QStringToWideString(QStringLiteral("http://127.0.0.1:9/form"));
      if (modified) document->SetModified();
      ASSERT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(),
                modified ? QStringLiteral("form.pdf*") : QStringLiteral("form.pdf"));
      // The proposed name is accepted as it stands, in another folder.
      const QString folder = Path(QStringLiteral("out%1%2").arg(modified ? 1 : 0).arg(downloaded ? 1 : 0));
      ASSERT_TRUE(QDir().mkpath(folder));
      QString proposed, started;
      // Set before the menu command, because the save dialog blocks until it is answered.
      QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
          // The proposal is read before selectFile replaces it. With nothing selected, value(0)
          // gives an empty name and the check below fails.
          proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
          started = dialog->directory().absolutePath();
          dialog->selectFile(folder + QStringLiteral("/") + proposed);
          QMetaObject::invokeMethod(dialog, "accept");
        }
      });
      window.Ui().actionFile_SaveAs->trigger();
      EXPECT_EQ(proposed, QStringLiteral("form.pdf"));
      EXPECT_EQ(started, downloaded ? QDir(downloads).absolutePath() : QFileInfo(source).absolutePath());
      // The whole folder is compared, so a file with the mark in its name or a second file would
      // be noticed.
      EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("form.pdf")});
      const QString now = QString::fromUtf16(document->path.c_str(), document->path.get_length());
      // A local document moves to the new file. A downloaded one keeps pointing at its working
      // copy.
      EXPECT_EQ(QFileInfo(now).absoluteFilePath(),
                QFileInfo(downloaded ? source : folder + QStringLiteral("/form.pdf")).absoluteFilePath());
      // A changed downloaded document keeps its star: the copy was written elsewhere, and its
      // server home still lacks the change.
      EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(),
                downloaded && modified ? QStringLiteral("form.pdf*") : QStringLiteral("form.pdf"));
      EXPECT_EQ(document->IsModified(), downloaded && modified);
    }
  }
}

// Quitting asks about every modified document before any window closes:
// a cancel anywhere keeps all of them open with their changes.
TEST_F(DocumentsTest, QuitAsksEveryPromptBeforeAnyWindowCloses) {
  struct Case {
    const char* name;
    std::vector<QMessageBox::StandardButton> answers;  // last window first
    int asked;
    bool closed;
  };
  // Prompts go from the last window to the first, so in the first row doc3 gets "No" and doc2 gets
  // "Cancel", and doc1 is never asked about.
  const Case cases[] = {
      {"no, then cancel", {QMessageBox::No, QMessageBox::Cancel}, 2, false},
      {"cancel first", {QMessageBox::Cancel}, 1, false},
      {"no to every one", {QMessageBox::No, QMessageBox::No, QMessageBox::No}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow window;
    window.show();
    QList<CRF_Document*> documents;
    QStringList paths;
    for (int i = 1; i <= 3; ++i) {
      paths << WritePdf(QStringLiteral("doc%1.pdf").arg(i));
      ASSERT_EQ(window.OpenFile(paths.last(), 0), 1);
      // Collected in the order of opening, so documents[i] belongs to paths[i] and to the i-th
      // window.
      documents << window.CurrentFrameDocument();
      documents.last()->SetModified();
    }
    QList<QByteArray> before;
    for (const QString& path : paths) before << ReadAll(path);
    // Each prompt is answered in turn; the windows' count is noted at each.
    QStringList prompts;
    QList<int> openAtPrompt;
    size_t next = 0;
    int waits = 0;
    // Refers to itself so that it can queue itself again, and it must stay alive until close
    // returns. While no box is up it tries again every 10 ms and gives up after about two seconds,
    // so a missing prompt makes the test fail instead of hang.
    std::function<void()> answer = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        if (++waits < 200) QTimer::singleShot(10, answer);
        return;
      }
      prompts << box->text();
      openAtPrompt << window.MdiArea()->subWindowList().size();
      const QMessageBox::StandardButton button = next < c.answers.size() ? c.answers[next] : QMessageBox::Cancel;
      ++next;
      // Queued only while answers are left. It fires in the event loop of the next box, and if
      // that box is not up yet the retry above takes over.
      if (next < c.answers.size()) QTimer::singleShot(0, answer);
      box->button(button)->click();
    };
    QTimer::singleShot(0, answer);
    const bool accepted = window.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(accepted, c.closed);
    // Stops the test on a wrong count, because the loop below indexes both lists up to that
    // number.
    ASSERT_EQ(prompts.size(), c.asked);
    for (int i = 0; i < c.asked; ++i) {
      // For i = 0 the text names doc3.pdf, for i = 2 doc1.pdf.
      EXPECT_EQ(prompts[i], QStringLiteral("Do you want to save \"doc%1.pdf\" before closing?").arg(3 - i));
      // All three windows must still be open at every prompt. A window closed right after its own
      // "No" would make the next count 2.
      EXPECT_EQ(openAtPrompt[i], 3) << i;
    }
    if (c.closed) {
      EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
    } else {
      ASSERT_EQ(window.MdiArea()->subWindowList().size(), 3);
      for (int i = 0; i < 3; ++i) {
        // After a cancel the window must still hold the same document objects, still marked as
        // changed, including those already answered with "No".
        EXPECT_TRUE(window.documents.contains(documents[i])) << i;
        EXPECT_TRUE(documents[i]->modified) << i;
      }
      for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
        EXPECT_TRUE(sub->windowTitle().endsWith(QLatin1Char('*'))) << sub->windowTitle().toStdString();
      // The main window's title carries the mark of the active document as well.
      EXPECT_TRUE(window.windowTitle().endsWith(QLatin1Char('*'))) << window.windowTitle().toStdString();
    }
    // Nothing was written: "No" keeps the file as it was.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadAll(paths[i]), before[i]) << i;
  }
}

// xdg-email replaced on PATH by a script that writes its arguments, one a
// line, and exits with the status given.
class MailTest : public DocumentsTest {
 protected:
  void SetUp() override {
    DocumentsTest::SetUp();
    bin = Path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    record = Path(QStringLiteral("mail-args"));
    oldPath = qgetenv("PATH");
    // The script's folder goes in front of the old PATH, so it hides an installed mail program
    // while other tools are still found.
    qputenv("PATH", (bin + QStringLiteral(":")).toUtf8() + oldPath);
    Script(0);
  }
  void TearDown() override {
    // Restored before the base class cleans up, so that the next test does not search this test's
    // folder.
    qputenv("PATH", oldPath);
    DocumentsTest::TearDown();
  }
  // Writes the script anew, so a test can change the exit status halfway. The output goes to the
  // record file with ">", so each run replaces the arguments of the one before.
  void Script(int status) {
    const QString script = bin + QStringLiteral("/xdg-email");
    // The quoted "$@" keeps an argument with spaces on one line. An argument that itself holds a
    // line break would be read back as two.
    ASSERT_TRUE(WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                      record.toStdString() + "'\nexit " + std::to_string(status) + "\n"));
    // Without the execute permission the script would be passed over in the search of PATH.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Drops the last line break, which would otherwise add an empty argument at the end. A missing
  // record gives a list with one empty string, not an empty list.
  QStringList Arguments() const {
    QString text = QString::fromUtf8(ReadAll(record));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text.split(QLatin1Char('\n'));
  }
  QString bin;
  QString record;
  QByteArray oldPath;
};

TEST_F(MailTest, PartsGoAsSeparatePlainArguments) {
  TestWindow window;
  const QString attachment = WritePdf(QStringLiteral("mail.pdf"));
  // The arguments after the file are the recipients, the copies, the blind copies, the subject and
  // the text. Lists are split at semicolons, and the empty parts before the copy address must
  // vanish.
  ASSERT_EQ(window.SendMail(attachment, QStringLiteral("a@x.org;b@x.org"), QStringLiteral(";;c@x.org"),
                            QStringLiteral("d@x.org"), QStringLiteral("Visit 3 \u00e9"), QStringLiteral("see file")),
            1);
  // Plain recipients come last, after all options. Subject and text stay whole although they
  // contain spaces and a letter outside ASCII.
  EXPECT_EQ(Arguments(), (QStringList{"--utf8", "--cc", "c@x.org", "--bcc", "d@x.org", "--subject",
                                      QStringLiteral("Visit 3 \u00e9"), "--body", "see file", "--attach", attachment,
                                      "a@x.org", "b@x.org"}));

  // No recipient given: nothing made up; an option-like address is dropped.
  ASSERT_EQ(window.SendMail(QString(), QString(), QStringLiteral("--attach=/etc/passwd"), QString(), QString(),
                            QString()),
            1);
  EXPECT_EQ(Arguments(), QStringList{"--utf8"});

  // A non-zero exit status of the mail program must come back as 0 from SendMail, so the call has
  // to wait for the program to end.
  Script(3);
  EXPECT_EQ(window.SendMail(attachment, QStringLiteral("a@x.org"), QString(), QString(), QString(), QString()), 0);
}

TEST_F(MailTest, SendEmailCommandAttachesTheWorkingFileWithoutRecipient) {
  TestWindow window;
  const QString path = WritePdf(QStringLiteral("sent.pdf"));
  ASSERT_EQ(window.OpenFile(path, 0), 1);
  // Triggering a disabled action does nothing, so it is enabled by hand first.
  window.Ui().actionFile_Email->setEnabled(true);
  window.Ui().actionFile_Email->trigger();
  // The document as shown, copied to the private temporary folder.
  const QString copy = RF_GetPrivateTempDir() + QStringLiteral("/sent.pdf");
  // No address is made up when the command is used without one. The attachment is the copy, not
  // the path that was opened.
  EXPECT_EQ(Arguments(), (QStringList{"--utf8", "--attach", copy}));
  EXPECT_TRUE(ReadAll(copy).startsWith("%PDF-"));
}

// A modified document: the user is asked whether to save it first; the
// mail carries its values either way; Cancel sends nothing. Without a mail
// program the user is told.
TEST_F(MailTest, SendEmailAsksToSaveAttachesTheShownValuesAndSaysWhenNoMailProgramRuns) {
  VL_REQUIRE_TOOL("qpdf");
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    bool mailProgram;
    bool sent;
    bool fileSaved;
    QString warning;
  };
  // The four rows cover each answer and a failure to start the mail program. Only "Yes" may change
  // the file on disk, and only "Cancel" and the missing program send nothing.
  const Case cases[] = {
      {"no", QMessageBox::No, true, true, false, QString()},
      {"yes", QMessageBox::Yes, true, true, true, QString()},
      {"cancel", QMessageBox::Cancel, true, false, false, QString()},
      {"no mail program", QMessageBox::No, false, false, false,
       QStringLiteral("No mail program could be started. Install one and make it the default for mail.")},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed for every row, because the existence of this file is what later shows whether the
    // mail program ran.
    QFile::remove(record);
    if (c.mailProgram) {
      qputenv("PATH", (bin + QStringLiteral(":")).toUtf8() + oldPath);
    } else {
      // This folder is never created, so no program at all is found by name.
      qputenv("PATH", Path(QStringLiteral("empty-bin")).toUtf8());
    }
    TestWindow window;
    const QString path = WritePdf(QStringLiteral("visit%1.pdf").arg(round++), FormPdf());
    ASSERT_EQ(window.OpenFile(path, 0), 1);
    CRF_Document* document = window.CurrentFrameDocument();
    pdf_formfield* field =
        document->GetInterForm(1)->GetPDFInterForm()->get_field(0, vl_widestring::from_utf8("name"));
    ASSERT_NE(field, nullptr);
    // The value is set on the document in memory and the document is marked as changed by hand.
    // The file on disk does not contain it, so finding it in the attachment shows that the
    // attachment was made from the document as shown.
    ASSERT_TRUE(field->set_value_object(pdf_object_string::create_from_unicode(vl_widestring::from_utf8("unsaved 42").view())));
    document->SetModified();
    const QByteArray before = ReadAll(path);
    QStringList boxes;
    int waits = 0;
    // Retries every 10 ms for about a second until a box is up, as in the quit test.
    std::function<void()> answer = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        if (++waits < 100) QTimer::singleShot(10, answer);
        return;
      }
      boxes << box->text();
      // The first box is the question about saving and gets the row's answer. A second one can
      // only be the warning, which is closed with OK.
      box->button(boxes.size() == 1 ? c.answer : QMessageBox::Ok)->click();
      // Queued again only where a warning should follow. In the other rows nothing more is
      // awaited.
      if (boxes.size() == 1 && !c.warning.isEmpty()) QTimer::singleShot(0, answer);
    };
    QTimer::singleShot(0, answer);
    window.Ui().actionFile_Email->setEnabled(true);
    window.Ui().actionFile_Email->trigger();
    QCoreApplication::processEvents();
    QStringList expectedBoxes{QStringLiteral("Save the document before sending it?")};
    if (!c.warning.isEmpty()) expectedBoxes << c.warning;
    EXPECT_EQ(boxes, expectedBoxes);
    EXPECT_EQ(QFile::exists(record), c.sent);
    if (c.sent) {
      const QStringList arguments = Arguments();
      // The option for UTF-8, the attach option and its path, and nothing else. The path is used
      // by index below, so a wrong count has to stop the test.
      ASSERT_EQ(arguments.size(), 3);
      EXPECT_TRUE(arguments[2].startsWith(RF_GetPrivateTempDir() + QStringLiteral("/"))) << arguments[2].toStdString();
      QProcess qpdf;
      // The JSON output lists the file's objects as text, so the field's value can be searched for
      // without reading the PDF here.
      qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), arguments[2]});
      ASSERT_TRUE(qpdf.waitForFinished(30000));
      EXPECT_TRUE(qpdf.readAllStandardOutput().contains("unsaved 42"));
    }
    EXPECT_EQ(ReadAll(path) != before, c.fileSaved);
  }
  qputenv("PATH", oldPath);
}

TEST_F(DocumentsTest, ProtectedFileOpensUnderItsBaseNameAndDamagedOneIsRefused) {
  // The cipher has to be set first, as both the encryption below and the opening in the window
  // depend on it.
  ASSERT_TRUE(RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh"));
  const QByteArray plain = QByteArray::fromStdString(PagesPdf({TestPage{}}));
  const QString protectedPath = Path(QStringLiteral("form.pdf.enc"));
  ASSERT_TRUE(WriteFile(protectedPath, RF_EncryptEncFile(plain).toStdString()));
  const QString damaged = Path(QStringLiteral("damaged.pdf.enc"));
  ASSERT_TRUE(WriteFile(damaged, "mw.enc but nothing after"));

  TestWindow window;
  window.OpenLocalFile(protectedPath, false);
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
  // The title drops only the last suffix: form.pdf.enc shows as form.pdf.
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("form.pdf"));
  // A protected file is opened from a decrypted form, and neither name may enter the recent files.
  EXPECT_TRUE(RecentFiles().isEmpty());

  QString shown;
  AnswerWindowBox(QMessageBox::Ok, &shown);
  window.OpenLocalFile(damaged, false);
  EXPECT_EQ(shown, QStringLiteral("Unknown error"));
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
  // Put back at the end so that later tests in the same process start without a cipher.
  RF_ClearEncFileCipher();
}

// soffice replaced on PATH by a script that "converts" by copying a PDF
// into the output folder, or exits with the status given.
class OfficeTest : public MailTest {
 protected:
  // Can be called again to change the outcome. It records its arguments in the same file as the
  // mail script, so Arguments() reads whichever ran last.
  void Soffice(int status) {
    pdf = WritePdf(QStringLiteral("converted-source.pdf"));
    const QString script = bin + QStringLiteral("/soffice");
    // Arguments: --headless --convert-to pdf --outdir DIR FILE
    std::string text = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toStdString() + "'\n";
    if (status == 0) {
      // "$5" is the output folder and "$6" the file to convert. The folder and the last suffix are
      // cut off, so letter.docx gives letter.pdf, the name the window looks for. The tools are
      // named by full path and do not depend on PATH.
      text += "n=$(/usr/bin/basename \"$6\"); /bin/cp '" + pdf.toStdString() + "' \"$5/${n%.*}.pdf\"\n";
    }
    text += "exit " + std::to_string(status) + "\n";
    ASSERT_TRUE(WriteFile(script, text));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString pdf;
};

TEST_F(OfficeTest, ConvertedDocumentOpensTemporaryAndResultsGiveTheirMessages) {
  const QString docx = Path(QStringLiteral("letter.docx"));
  ASSERT_TRUE(WriteFile(docx, "not really a word file"));
  TestWindow window;

  Soffice(0);
  window.OpenLocalFile(docx, false);
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("letter.pdf"));
  const QStringList arguments = Arguments();
  ASSERT_EQ(arguments.size(), 6);
  EXPECT_EQ(arguments.mid(0, 4), (QStringList{"--headless", "--convert-to", "pdf", "--outdir"}));
  // The result goes to the private temporary folder, not beside the user's document.
  EXPECT_TRUE(arguments[4].startsWith(RF_GetPrivateTempDir() + QStringLiteral("/"))) << arguments[4].toStdString();
  EXPECT_EQ(arguments[5], docx);
  EXPECT_TRUE(RecentFiles().isEmpty());
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->temporaryCopy, 1);

  // Its first save asks for a name and continues there.
  const QString saved = Path(QStringLiteral("letter-saved.pdf"));
  // Set before SaveDocument because the dialog blocks. The path is copied into the function, so it
  // does not depend on the local variable.
  QTimer::singleShot(0, [saved] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      dialog->selectFile(saved);
      QMetaObject::invokeMethod(dialog, "accept");
    }
  });
  EXPECT_EQ(window.SaveDocument(document), 1);
  EXPECT_TRUE(QFileInfo(saved).isFile());
  // The title follows the new file, so the document has left its temporary copy behind.
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("letter-saved.pdf"));

  struct Case {
    int status;  // -1: no soffice at all
    QString path;
    QString message;
  };
  // In the last row the script would succeed, since it copies a ready PDF and never reads its
  // input. The message must therefore come from a check of the file itself.
  const Case cases[] = {
      {1, docx, QStringLiteral("Unknown error")},
      {-1, docx, QStringLiteral("Office not installed or Office startup failed")},
      {0, Path(QStringLiteral("missing.docx")), QStringLiteral("File name invalid")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    if (c.status >= 0) {
      Soffice(c.status);
      qputenv("PATH", (bin + QStringLiteral(":")).toUtf8() + oldPath);
    } else {
      QFile::remove(bin + QStringLiteral("/soffice"));
      // PATH holds only the test's folder, from which the script was just removed, so an installed
      // office program cannot answer either. The next row writes the script and sets PATH again.
      qputenv("PATH", bin.toUtf8());
    }
    QString shown;
    AnswerWindowBox(QMessageBox::Ok, &shown);
    window.OpenLocalFile(c.path, false);
    EXPECT_EQ(shown, c.message);
    // Only the letter opened at the start is left, so no failed conversion opened a window.
    EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
  }
}

}  // namespace
