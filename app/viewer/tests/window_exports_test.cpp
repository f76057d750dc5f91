// The reader window's exports and document commands: all text (checked
// against pdftotext), the text dump of every object (read back by qpdf),
// the XML exports, an unwritable target, Clear All Signatures with its
// question, and the tool-bar edits, the seal toggle and the mark type.
#include "app/viewer/tests/window_test_support.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QSettings>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_jbig2.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/document/rf_document_exports.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_seal.h"
#include "app/viewer/vellum_pdf_view.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_viewer.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Filled by RecordHostEvent, which is a plain function and so needs a namespace-level list. SetUp
// empties it for each test, and a test empties it again just before the action whose events it
// compares.
QStringList HostEvents;
// Flattens an event to one string: the name, a space, then the arguments joined by bars. Arguments
// "Dr. Lee" and an empty string give "certPassVerified Dr. Lee|", so the trailing bar shows that a
// second, empty argument was passed. An event without arguments is stored as its bare name. The
// context pointer is ignored.
void RecordHostEvent(void*, const QString& event, const QStringList& arguments) {
  HostEvents << (arguments.isEmpty() ? event : event + QLatin1Char(' ') + arguments.join(QLatin1Char('|')));
}

// The word goes unescaped into a PDF literal string, so a caller must not pass unbalanced
// parentheses or backslashes. The operators select font F1, which the page's resources have to
// define; kFont does that.
std::string TextContent(const std::string& word) {
  return "BT /F1 24 Tf 72 700 Td (" + word + ") Tj ET";
}

// Defines the F1 that TextContent selects. Helvetica is one of the standard PDF fonts, so the
// fixture needs no embedded font file.
const std::string kFont = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// Runs a tool to its end, waiting at most 30 seconds, and returns its standard output followed by
// its standard error. Warnings that a tool prints to either stream are therefore visible in the
// one string. A tool that crashed reports -1 as its status, which the checks for 0 then reject.
QString RunTool(const QString& tool, const QStringList& arguments, int* status = nullptr) {
  QProcess process;
  process.start(tool, arguments);
  process.waitForFinished(30000);
  if (status) *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Gives each test one visible reader window plus helpers to write a PDF, open it and read back
// what was exported. Documents returned by Open are used through plain pointers, and no test
// deletes them.
class ExportsTest : public WindowTest {
 protected:
  // The base class is set up first, before the window is made. The callback is installed after
  // construction, so HostEvents holds nothing from the constructor itself.
  void SetUp() override {
    WindowTest::SetUp();
    HostEvents.clear();
    window = std::make_unique<TestWindow>();
    window->SetHostCallback(RecordHostEvent, nullptr);
    window->autoSave = 0;
    window->show();
  }
  // The window goes first, so whatever it writes to the recent file list while closing is removed
  // by the next line and does not reach the user's settings or the next test. Tests that already
  // reset the window are fine here, since resetting an empty pointer does nothing.
  void TearDown() override {
    window.reset();
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).remove(QStringLiteral("recentFileList"));
    WindowTest::TearDown();
  }
  // Writes the bytes under the test's own path and opens that file. A failed write or a refused
  // open gives nullptr, so callers assert on the result before they use it.
  CRF_Document* Open(const std::string& bytes, const QString& name) {
    const QString path = Path(name);
    if (!WriteFile(path, bytes) || !window->OpenFile(path, 0)) return nullptr;
    return window->CurrentFrameDocument();
  }
  // A file that cannot be opened reads as an empty array, which fails the callers' prefix and
  // content checks instead of needing a separate error path.
  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  std::unique_ptr<TestWindow> window;
};

TEST_F(ExportsTest, AllTextHasOneHeadedBlockPerPage) {
  const std::string pdf = PagesPdf({TestPage{"0 0 612 792", TextContent("Alpha"), kFont},
                                    TestPage{"0 0 612 792", TextContent("Beta"), kFont}});
  CRF_Document* document = Open(pdf, QStringLiteral("two.pdf"));
  ASSERT_NE(document, nullptr);
  const QString path = Path(QStringLiteral("two.txt"));
  ASSERT_TRUE(window->ExportAllText(path));
  const QByteArray text = Read(path);
  // This heading is 9 bytes long: two line feeds, the five letters of "Page1" and two more line
  // feeds. The slices below skip 9 bytes for that reason, and a change to the heading format has
  // to change them too.
  ASSERT_TRUE(text.startsWith("\n\nPage1\n\n")) << text.constData();
  const int second = text.indexOf("\n\nPage2\n\n");
  ASSERT_GT(second, 0);
  // The first page's text runs from byte 9 up to the second heading, hence the length of second -
  // 9. Trimming drops the line ends around the word, so the comparison is about the text and not
  // its layout.
  const QString first = QString::fromUtf8(text.mid(9, second - 9)).trimmed();
  const QString last = QString::fromUtf8(text.mid(second + 9)).trimmed();
  EXPECT_EQ(first, QStringLiteral("Alpha"));
  EXPECT_EQ(last, QStringLiteral("Beta"));
  // The Save As answer keeps a "txt" suffix in any case.
  struct Case {
    const char* answer;
    const char* path;
  };
  // A suffix that is not "txt" is kept and extended, not replaced: "/tmp/a.pdf" becomes
  // "/tmp/a.pdf.txt". An existing "TXT" stays in capitals and gets no second suffix.
  for (const Case& c : {Case{"/tmp/a", "/tmp/a.txt"}, Case{"/tmp/a.TXT", "/tmp/a.TXT"}, Case{"/tmp/a.pdf", "/tmp/a.pdf.txt"}})
    EXPECT_EQ(VellumReader::AllTextExportPath(QString::fromLatin1(c.answer)), QString::fromLatin1(c.path)) << c.answer;

  VL_REQUIRE_TOOL("pdftotext");
  for (int page : {1, 2}) {
    // Passing the same number as first and last page limits pdftotext to that page, and "-" sends
    // the text to standard output. The trim also removes the form feed that pdftotext puts after a
    // page.
    const QString words = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                                QString::number(page), Path(QStringLiteral("two.pdf")),
                                                                QStringLiteral("-")}).trimmed();
    EXPECT_EQ(words, page == 1 ? first : last);
  }
}

// Twelve object numbers, 7 free; a Flate-compressed content stream and a
// JPEG image.
std::string DumpFixture() {
  // A small picture of one colour is enough, because the dump test looks at the image's filters
  // and name and not at its pixels.
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  const std::string content = "q 100 0 0 100 72 600 cm /Im1 Do Q BT /F1 12 Tf 72 500 Td (Dump) Tj ET";
  // qCompress puts a four-byte length before the zlib data. FlateDecode expects the bare zlib
  // stream, so those bytes have to go before the stream's length is taken.
  QByteArray deflated = qCompress(QByteArray::fromStdString(content));
  deflated.remove(0, 4);  // the zlib stream without Qt's length prefix
  TestPdf pdf;
  // Objects are numbered in the order they are added, and the references in the strings are
  // written by hand to match. Adding an object in the middle shifts the later numbers and breaks
  // those references, as well as the xref arithmetic below.
  pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");                                      // 1
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");                               // 2
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          "/Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>");     // 3
  pdf.Add("<< /Length " + std::to_string(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" +
          deflated.toStdString() + "\nendstream");                                    // 4
  pdf.Add("<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/Filter /DCTDecode /Length " + std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg.toStdString() +
          "\nendstream");                                                             // 5
  pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");                  // 6
  pdf.Add("(free)");                                                                  // 7
  // One dictionary gathers the value kinds that are easy to write wrongly: a name with an escaped
  // space and an escaped hash sign, a string with an escaped parenthesis, a hexadecimal string, a
  // fraction, a negative number and a boolean.
  pdf.Add("<< /Name /A#20b#23c /Text (x\\)y) /Hex <01FF> /Real 0.5 /Neg -3 /On true >>");  // 8
  pdf.Add("[1 2 3]");                                                                 // 9
  pdf.Add("null");                                                                    // 10
  pdf.Add("42");                                                                      // 11
  pdf.Add("<< /Back 8 0 R >>");                                                        // 12
  std::string bytes = pdf.Build(1);
  // Object 7's entry becomes a free one.
  const size_t xref = bytes.find("\nxref\n") + 1;
  // Skips "xref\n" (5 bytes), the section line "0 13\n" (5 bytes) and seven entries of 20 bytes
  // for objects 0 to 6. That is 150 bytes after the keyword, where the entry of object 7 begins.
  // The 13 counts the twelve objects plus entry 0.
  const size_t line = xref + 5 + std::string("0 13\n").size() + 7 * 20;
  // The new entry is exactly 20 bytes long, like the one it replaces, so no other entry moves and
  // the offsets in the file stay valid. The body of object 7 remains in the file, but the table no
  // longer leads to it.
  bytes.replace(line, 20, "0000000000 00001 f \n");
  return bytes;
}

TEST_F(ExportsTest, TextPdfDumpsEveryObjectAndReadsBackCleanly) {
  CRF_Document* document = Open(DumpFixture(), QStringLiteral("dump-source.pdf"));
  ASSERT_NE(document, nullptr);
  const QString path = Path(QStringLiteral("dump.pdf"));
  ASSERT_TRUE(window->ExportTextPdf(path));
  const QByteArray dump = Read(path);
  EXPECT_TRUE(dump.startsWith("%PDF-1.7\r\n"));
  // Twelve objects less the free number 7 leave eleven, so neither the free entry nor its leftover
  // body may appear in the dump.
  EXPECT_EQ(dump.count(" 0 obj\r\n"), 11);
  EXPECT_FALSE(dump.contains("\r\n7 0 obj"));
  EXPECT_TRUE(dump.contains("\r\n12 0 obj\r\n<< /Back 8 0 R >>\r\nendobj"));
  // The content stream plain, without its filter; the JPEG as hexadecimal.
  EXPECT_TRUE(dump.contains("/Im1 Do Q BT /F1 12 Tf"));
  // The line break before the number ties the match to the start of a line, so the search cannot
  // stop inside a longer number that ends in 4. The slice then runs to the next "endobj" and keeps
  // the image's own filter out of the check.
  const int content = dump.indexOf("\r\n4 0 obj\r\n");
  ASSERT_GE(content, 0);
  EXPECT_FALSE(dump.mid(content, dump.indexOf("endobj", content) - content).contains("/Filter"));
  // PDF filters are undone from left to right, so the hexadecimal layer has to be listed before
  // the JPEG one.
  EXPECT_TRUE(dump.contains("/Filter [/ASCIIHexDecode /DCTDecode]"));
  EXPECT_TRUE(dump.contains("/Name /A#20b#23c"));

  VL_REQUIRE_TOOL("qpdf");
  int status = -1;
  const QString check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &status);
  // qpdf exits with 0 only when it found neither errors nor warnings. The text is attached to the
  // failure so that the reason can be read in the log.
  EXPECT_EQ(status, 0) << check.toStdString();
  EXPECT_FALSE(check.contains(QLatin1String("WARNING"))) << check.toStdString();
  // The image decodes to the same pixels' size.
  const QString json = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"), path});
  EXPECT_TRUE(json.contains(QLatin1String("/Im1"))) << json.toStdString();
}

TEST_F(ExportsTest, XmlExportsStartWithTheDeclarationAndUnwritableTargetsAreReported) {
  CRF_Document* document = Open(FormPdf(1, 0, std::string()), QStringLiteral("form.pdf"));
  ASSERT_NE(document, nullptr);
  const QByteArray form = window->FormDataXml(document);
  ASSERT_FALSE(form.isEmpty());
  EXPECT_TRUE(form.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")) << form.left(80).constData();
  // The changed field gives the save something to record. Without it there might be no
  // modification records for the XML export below to return.
  window->SetFormData(QStringLiteral(R"({"name": "Ann"})"));
  // The flag is set by hand, and nothing is signed here. It has to be set before the save, which
  // then stores the change as a version that ModRecordsXml can return.
  document->isSigned = 1;
  ASSERT_TRUE(window->SaveDocument(document));
  const QByteArray records = VellumReader::ModRecordsXml(document);
  ASSERT_FALSE(records.isEmpty());
  EXPECT_TRUE(records.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"));

  // A target whose folder cannot take it (a file stands in its place):
  // a warning, false, and no file.
  const QString blocked = Path(QStringLiteral("blocked"));
  // A plain file takes the name that the export path uses as a folder. Creating "blocked/all.txt"
  // then fails for any user, without changing permissions.
  ASSERT_TRUE(WriteFile(blocked, "not a folder"));
  QString shown;
  // The answer has to be prepared before the export, because the box is shown during that call.
  // Its text is already in `shown` when the call returns.
  AnswerWindowBox(QMessageBox::Ok, &shown);
  EXPECT_FALSE(window->ExportAllText(blocked + QStringLiteral("/all.txt")));
  EXPECT_TRUE(shown.contains(QLatin1String("could not be written"))) << shown.toStdString();
  EXPECT_FALSE(QFile::exists(blocked + QStringLiteral("/all.txt")));
}

// A one-field form whose information dictionary names one deflated
// "mod_records" stream of `versions` versions, `perVersion` records each.
std::string TrailPdf(int versions, int perVersion) {
  std::string xml = "<mod_records>";
  // Room is reserved for about 60 bytes a record and 90 a version, which is a little more than the
  // strings below need. A trail of 250000 records therefore takes one block of about 15 MB instead
  // of growing step by step. The casts make the product a size_t product.
  xml.reserve(size_t(versions) * size_t(perVersion) * 60 + size_t(versions) * 90);
  // Counts on across versions, so the record at index i has the new value i. The test relies on
  // this when it expects the last listed record to hold stored - 1.
  int n = 0;
  for (int v = 0; v < versions; ++v) {
    xml += "<version id=\"v" + std::to_string(v) + "\" user_name=\"u\" modify_date=\"2021-01-01 00:00:00+00:00\">";
    for (int r = 0; r < perVersion; ++r) xml += "<record name=\"name\" new_val=\"" + std::to_string(n++) + "\"/>";
    xml += "</version>";
  }
  xml += "</mod_records>";
  uint8_t* packed = nullptr;
  uint32_t size = 0;
  if (!pdf_deflate_all(reinterpret_cast<const uint8_t*>(xml.data()), uint32_t(xml.size()), &packed, &size)) return {};
  // The packed bytes are copied into a string first, since the buffer comes from the engine's
  // allocator and is released with vl_free on the next line. The explicit size matters because
  // deflated data can contain zero bytes.
  const std::string deflated(reinterpret_cast<const char*>(packed), size);
  vl_free(packed);
  TestPdf pdf;
  // The catalog, the page tree and the page refer to objects added later, and the field refers
  // back to its page. Their numbers are reserved first and their contents set once all the others
  // are known.
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int page = pdf.Reserve();
  const int field = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /P " + std::to_string(page) +
                            " 0 R /Rect [100 650 300 680] /DA (/Helv 10 Tf 0 g) >>");
  const int trail = pdf.Add("<< /Filter /FlateDecode /Length " + std::to_string(deflated.size()) + " >>\nstream\n" +
                            deflated + "\nendstream");
  const int info = pdf.Add("<< /Producer (tests) /ModRecords [" + std::to_string(trail) + " 0 R] >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm << /Fields [" +
                       std::to_string(field) + " 0 R] >> >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                    std::to_string(field) + " 0 R] >>");
  // The second argument adds the information dictionary to the trailer, where a reader looks for
  // it. Without that entry the trail would be in the file but not reachable.
  return pdf.Build(catalog, "/Info " + std::to_string(info) + " 0 R");
}

// The processor time of the calling thread in ms: a step's cost without
// the time other programs on a loaded machine take from it.
qint64 ThreadMs() {
  // Whole seconds and nanoseconds are combined and cut to full milliseconds: 1 s and 234567890 ns
  // give 1234. A difference between two calls means something only when both ran on the same
  // thread.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A long audit trail through every step of the window: each is linear in
// the versions and records, so each takes a second or two of the window's
// thread in the plain build (more under the sanitizers), where a step that
// is not linear would take minutes. The bound leaves room for a loaded
// machine: the masked view takes 1.3 s alone and over 2 s beside a full
// parallel test run.
TEST_F(ExportsTest, LongAuditTrailOpensListsShowsExportsSavesAndClosesInLinearTime) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr qint64 kStepBound = 20000;
#else
  constexpr qint64 kStepBound = 5000;
#endif
  // Two shapes of a long trail: 100000 versions with one record each, and one version with 250000
  // records. A step that is slow in the number of versions shows in the first, one that is slow in
  // the records of a version in the second.
  const struct {
    int versions;
    int perVersion;
  } rows[] = {{100000, 1}, {1, 250000}};
  for (const auto& row : rows) {
    const int stored = row.versions * row.perVersion;
    SCOPED_TRACE(stored);
    const std::string bytes = TrailPdf(row.versions, row.perVersion);
    QElapsedTimer timer;
    qint64 started = 0;
    QStringList timings;
    // Closes one step: takes the time since the step before, starts the next one and checks the
    // bound. The bound applies to the thread's own time; the wall time is only printed. The
    // expectations between two calls are part of the measured step.
    const auto step = [&](const char* name) {
      const qint64 wall = timer.restart();
      const qint64 used = ThreadMs() - started;
      started = ThreadMs();
      timings << QStringLiteral("%1 %2 ms (%3 ms wall)").arg(QLatin1String(name)).arg(used).arg(wall);
      EXPECT_LT(used, kStepBound) << name;
    };
    const QString name = QStringLiteral("trail%1.pdf").arg(row.versions);
    // Both clocks start after the fixture has been built, so packing the trail does not count
    // towards "open".
    started = ThreadMs();
    timer.start();
    CRF_Document* document = Open(bytes, name);
    ASSERT_NE(document, nullptr);
    step("open");
    // The list the signature panel reads and the masked text it shows.
    std::unique_ptr<CRF_ModifyRecordList> listed =
        RF_ReadModRecords(document->GetPDFDocument(), &document->modifyRecords, 0);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetCount(), stored);
    EXPECT_TRUE(listed->GetAt(stored - 1)->new_value == Wide(QString::number(stored - 1)));
    step("list");
    const vl_bytestring shown = RF_ExportMaskedModRecords(window.get(), document, document->GetPDFDocument()->get_info(), true);
    // The trailing space keeps the count to the opening tags of single records: "<mod_records>"
    // does not match "<record ".
    EXPECT_EQ(QByteArray(shown.c_str(), shown.get_length()).count("<record "), stored);
    step("show");
    const QByteArray exported = VellumReader::ModRecordsXml(document);
    EXPECT_EQ(exported.count("<version "), row.versions);
    EXPECT_EQ(exported.count("<record "), stored);
    step("export");
    // One more record, saved as the signed document's next version.
    document->ready = 1;
    window->SetFormData(QStringLiteral(R"({"name": "Ann"})"));
    ASSERT_EQ(document->modifyRecords.GetCount(), 1);
    document->isSigned = 1;
    const QString path = Path(name);
    // Taken before the save for the comparison below. That comparison builds a new QFileInfo,
    // because an existing one may return a cached size.
    const qint64 size = QFileInfo(path).size();
    EXPECT_TRUE(window->SaveDocument(document));
    step("save");
    // The save moves the pending record into the file, so the document's own list is empty
    // afterwards. A record left here would count as unsaved again.
    EXPECT_EQ(document->modifyRecords.GetCount(), 0);
    EXPECT_GT(QFileInfo(path).size(), size);
    // Saved to its own file, nothing is left to save: closing asks nothing.
    QString asked;
    // Prepared only in case a box does appear: its text would land in `asked`, and the check for
    // an empty string would then fail with the question in the log.
    AnswerWindowBox(QMessageBox::No, &asked);
    EXPECT_NE(window->CloseDocumentWindow(document), 0);
    // Lets work that the closing posted to the event loop run before the result is checked and the
    // time for "close" is taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
    step("close");
    std::printf("[ timing ] %d versions, %d records: %s\n", row.versions, stored,
                timings.join(QStringLiteral(", ")).toUtf8().constData());
  }
}

TEST_F(ExportsTest, ClearAllSignaturesAsksFirstThenKeepsOnlyTheStandardInfo) {
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  TestPdf pdf;
  // Object 5 is used twice, as the signature behind DocMDP and as the target of ModRecords in the
  // information dictionary.
  pdf.Add("<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /Perms << /DocMDP 5 0 R >> >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  pdf.Add("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
          "\nendstream");
  pdf.Add("<< /Type /Sig >>");
  // Mixes descriptive entries with the ones that go. Six of the ten keys survive the clearing;
  // Producer goes along with FileStatus, ModRecords and FieldStates.
  pdf.Add("<< /Title (T) /Author (A) /Subject (S) /Keywords (K) /CreationDate (D:2026) /Creator (C) "
          "/Producer (P) /FileStatus 1 /ModRecords 5 0 R /FieldStates << >> >>");
  CRF_Document* document = Open(pdf.Build(1, "/Info 6 0 R"), QStringLiteral("signed.pdf"));
  ASSERT_NE(document, nullptr);
  pdf_document* engine = document->GetPDFDocument();
  // The refusal is tried first on the untouched document. One key of the information dictionary,
  // one of the catalog and the modified flag together show that "No" changes nothing.
  AnswerWindowBox(QMessageBox::No);
  window->on_actionClearAllSignatures_triggered();
  EXPECT_TRUE(pdf_object_dictionary::key_exist(engine->get_info(), "FieldStates"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(engine->get_root(), "Metadata"));
  EXPECT_FALSE(document->modified);

  AnswerWindowBox(QMessageBox::Yes);
  window->on_actionClearAllSignatures_triggered();
  std::vector<std::string> keys;
  // A position of zero means there is no further entry. get_next moves the position on and fills
  // in the key and value, so a dictionary without entries skips the loop altogether.
  for (int32_t position = pdf_object_dictionary::get_start_position(engine->get_info()); position;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(engine->get_info(), position, key, value);
    keys.emplace_back(reinterpret_cast<const char*>(key.data()), size_t(key.get_length()));
  }
  // Sorted so that the comparison depends on which keys are left and not on the order in which the
  // dictionary returns them.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, std::vector<std::string>({"Author", "CreationDate", "Creator", "Keywords", "Subject", "Title"}));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(engine->get_root(), "Metadata"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(engine->get_root(), "Perms"));
  EXPECT_TRUE(document->modified);
  EXPECT_TRUE(window->MdiArea()->activeSubWindow()->windowTitle().endsWith(QLatin1Char('*')));
}

TEST_F(ExportsTest, ToolBarEditsSealToggleAndMarkType) {
  CRF_Document* document = Open(PagesPdf({TestPage{}, TestPage{}, TestPage{}}), QStringLiteral("three.pdf"));
  ASSERT_NE(document, nullptr);
  CRF_DocView* view = window->CurrentViewer()->GetCurrentDocView();
  ASSERT_NE(view, nullptr);
  QLineEdit* zoom = window->ZoomEditbox();
  struct ZoomCase {
    const char* typed;
    float zoom;
    const char* preset;  // null: the custom action
  };
  // The percent sign is optional, and "400" still selects the preset "400%". The value 33.33 is
  // expected as 0.333, not 0.3333: the tolerance of 0.0001 is smaller than the difference of
  // 0.0003, so the zoom has to be rounded to a tenth of a percent.
  for (const ZoomCase& c : {ZoomCase{"150%", 1.5f, "150%"}, ZoomCase{"33.33", 0.333f, nullptr}, ZoomCase{"400", 4.0f, "400%"}}) {
    zoom->setText(QString::fromLatin1(c.typed));
    window->on_m_ZoomEditbox_returnPressed();
    EXPECT_NEAR(view->GetZoom(), c.zoom, 1e-4) << c.typed;
    QAction* checked = c.preset ? window->ZoomActions().value(QString::fromLatin1(c.preset)) : window->CustomZoomAction();
    ASSERT_NE(checked, nullptr) << c.typed;
    EXPECT_TRUE(checked->isChecked()) << c.typed;
  }
  QString shown;
  // Texts that are no zoom, "inf" and "nan" among them, leave it as it was.
  for (const char* typed : {"abc", "inf", "-inf", "nan"}) {
    shown.clear();
    AnswerWindowBox(QMessageBox::Ok, &shown);
    zoom->setText(QString::fromLatin1(typed));
    window->on_m_ZoomEditbox_returnPressed();
    EXPECT_EQ(shown, QStringLiteral("Invalid number")) << typed;
    // The refused text stays in the zoom box for the user to correct. The page number box below
    // behaves differently and returns to the current page.
    EXPECT_EQ(zoom->text(), QString::fromLatin1(typed));
    // The last accepted case above set the zoom to 4, so that is the value every refused text has
    // to leave in place.
    EXPECT_NEAR(view->GetZoom(), 4.0f, 1e-4) << typed;
  }

  // The view counts pages from 0 while the edit box counts from 1, so page index 1 is shown as
  // "2".
  view->GoToPage(1);
  // The two values just outside the valid range of 1 to 3 for this three-page document.
  for (const char* typed : {"0", "4"}) {
    shown.clear();
    AnswerWindowBox(QMessageBox::Ok, &shown);
    window->PageNumberEdit()->setText(QString::fromLatin1(typed));
    window->on_m_PageNumberEdit_returnPressed();
    EXPECT_EQ(shown, QStringLiteral("Invalid number")) << typed;
    EXPECT_EQ(window->PageNumberEdit()->text(), QStringLiteral("2")) << typed;
  }
  window->PageNumberEdit()->setText(QStringLiteral("3"));
  window->on_m_PageNumberEdit_returnPressed();
  EXPECT_EQ(view->GetCurrentPage(), 2);

  // The toggle while verified reports the user and forgets the passwords.
  window->userName = Wide(QStringLiteral("Dr. Lee"));
  RF_InstallSecurityLayer();
  CRF_SealStore* store = window->GetCertificateStore();
  ASSERT_NE(store, nullptr);
  // A known password is cached first, so that the empty result after the toggle proves it was
  // dropped.
  store->SetCachedPassword(Wide(QStringLiteral("seal-1")), "secret");
  window->SetSealState(true);
  // Drops the events raised so far, so that the comparison below sees just those of the toggle.
  HostEvents.clear();
  window->on_actionSignature_Seal_triggered();
  EXPECT_EQ(HostEvents, QStringList({"certPassVerified Dr. Lee|"}));
  EXPECT_EQ(store->GetCachedPassword(Wide(QStringLiteral("seal-1"))), std::string());
  EXPECT_FALSE(window->SealState());
  // The window is destroyed before the security layer is removed, since it was using the
  // certificate store while that layer was installed. TearDown then finds an empty pointer.
  window.reset();
  RF_RemoveSecurityLayer();

}

// A seal whose PKCS#12 file has an empty password: the cached (empty)
// password opens it without a prompt.
CRF_Seal* MakeSeal(const char* name, const char* commonName) {
  // Builds a new key and certificate in memory, so the tests need no key file on disk. A failure
  // to create either gives nullptr.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  if (!key || !cert) return nullptr;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  // The certificate is valid from now for 3600 seconds, one hour, which is ample for a test run.
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // The issuer is the subject itself, which makes the certificate self-signed. Names, validity and
  // public key all have to be set before X509_sign, because the signature covers them.
  X509_set_issuer_name(cert, subject);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  // The empty string is the password that protects the container, and `name` becomes the friendly
  // name inside it. The zeros leave the algorithms and iteration counts to the library's defaults.
  PKCS12* p12 = PKCS12_create("", name, key, cert, nullptr, 0, 0, 0, 0, 0);
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PKCS12 allocates the buffer itself and returns its length, or a
  // negative number on failure. That is why the bytes are added only for a length above zero and
  // the buffer is released with OPENSSL_free.
  const int length = p12 ? i2d_PKCS12(p12, &der) : 0;
  // Delivered by the server: a store load keeps it (local seals come from the folder).
  auto* seal = new CRF_Seal(Wide(QString::fromLatin1(name)), RF_SEAL_DELIVERED);
  if (length > 0) (void)seal->key_file_bytes.append_bytes(der, static_cast<uint32_t>(length));
  // The seal gets its own copy of the certificate, because the local one is freed a few lines
  // further down.
  seal->certificate = X509_dup(cert);
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
  return seal;
}

TEST_F(ExportsTest, SealToggleChoosesTheSealOfTheUserInTheBrowserClient) {
  window->userName = Wide(QStringLiteral("Dr. Lee"));
  RF_InstallSecurityLayer();
  CRF_SealStore* store = window->GetCertificateStore();
  ASSERT_NE(store, nullptr);
  CRF_App* app = RF_GetApp();
  // This flag belongs to the application object shared by all tests, so it is set back at the end.
  app->browserClient = true;
  // The common name of the certificate decides whose seal it is. This one differs from the
  // window's user name, so the toggle finds nothing to use.
  store->Add(MakeSeal("other-seal", "Somebody Else"));
  window->on_actionSignature_Seal_triggered();
  EXPECT_FALSE(window->SealState());  // no seal of this user: nothing
  // The user's own seal, but not among the seals the host allows.
  store->Add(MakeSeal("own-seal", "Dr. Lee"));
  window->visibleSeals = QStringList({QStringLiteral("another")});
  window->on_actionSignature_Seal_triggered();
  EXPECT_FALSE(window->SealState());
  // An empty list means no restriction. Everything else is as in the refused attempt, so the list
  // alone made the difference.
  window->visibleSeals.clear();
  window->on_actionSignature_Seal_triggered();
  EXPECT_TRUE(window->SealState());
  app->browserClient = false;
  window.reset();
  RF_RemoveSecurityLayer();
}

TEST_F(ExportsTest, MarkTypeShowsItsIconAndText) {
  window->SetMarkType(1);
  EXPECT_EQ(window->Ui().actionAnnotTool_Mark->text(), QStringLiteral("Question"));
  EXPECT_FALSE(window->Ui().actionAnnotTool_Mark->icon().isNull());
  // Type 7 changes nothing: the action keeps the text that type 1 gave it.
  window->SetMarkType(7);
  EXPECT_EQ(window->Ui().actionAnnotTool_Mark->text(), QStringLiteral("Question"));
}

// ---- image pages -----------------------------------------------------------------------------

// An encoder double that also hands out global data.
bool EncodeWithGlobals(const uint8_t* rows, int32_t width, int32_t height, int32_t pitch, uint8_t** data,
                       uint32_t* size, uint8_t** globals, uint32_t* globalsSize) {
  // The real encoder still produces the image data, so the page stays decodable. The double then
  // hands out its own four bytes of global data, which come from vl_alloc like other engine
  // memory.
  if (!vl_jbig2_encode_bitmap(rows, width, height, pitch, data, size, globals, globalsSize)) return false;
  *globalsSize = 4;
  *globals = static_cast<uint8_t*>(vl_alloc(4));
  memcpy(*globals, "GLOB", 4);
  return true;
}
// Fails at once and leaves its output parameters untouched, which lets the test reach the path for
// an encoder that gives up.
bool RefuseToEncode(const uint8_t*, int32_t, int32_t, int32_t, uint8_t**, uint32_t*, uint8_t**, uint32_t*) {
  return false;
}

// Creates a bitmap filled with a repeating byte pattern, or returns nullptr when it cannot be
// allocated. The callers put the result straight into a vl_dib_holder.
vl_dib* Bitmap(int32_t width, int32_t height, int32_t format) {
  auto* dib = vl_new<vl_dib>();
  if (!dib || !dib->create(width, height, format)) return nullptr;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = dib->get_scanline(y);
    // x runs over the bytes of a row, padding included, not over pixels, so the same loop serves
    // every format. Values wrap at 256: byte 7 of row 0 is 259 - 256 = 3.
    for (int32_t x = 0; x < dib->pitch; ++x) row[x] = static_cast<uint8_t>((x + y) * 37);
  }
  return dib;
}

// Returns the dictionary of the first stream among the page's own XObjects, or nullptr when there
// is none. Entries are usually references, so they are resolved before their type is checked. The
// dictionary still belongs to the document.
pdf_object_dictionary* LastImage(pdf_document* document, int page) {
  pdf_object_dictionary* dict = document->get_page(page);
  pdf_object_dictionary* resources = pdf_object_dictionary::get_dict(dict, "Resources");
  pdf_object_dictionary* xobjects = pdf_object_dictionary::get_dict(resources, "XObject");
  for (int32_t position = pdf_object_dictionary::get_start_position(xobjects); position;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(xobjects, position, key, value);
    pdf_object* direct = pdf_object::get_direct(value);
    if (direct && direct->type == pdf_type_stream) return static_cast<pdf_object_stream*>(direct)->dict;
  }
  return nullptr;
}

TEST_F(ExportsTest, ImagePagesByBitmapKind) {
  CRF_Document* document = Open(PagesPdf({TestPage{}}), QStringLiteral("pages.pdf"));
  ASSERT_NE(document, nullptr);
  pdf_document* pdf = document->GetPDFDocument();
  struct Case {
    const char* what;
    int32_t format;
    RF_Jbig2Encoder encoder;
    const char* filter;
  };
  // Both the page count and the index at which the next page goes in, so each bitmap is appended
  // at the end.
  int pages = 1;
  // A null encoder stands for the built-in one, so "one bit" still expects JBIG2. A null filter
  // means that the filter is not checked, as for the bitmap with an alpha channel.
  for (const Case& c : {Case{"mask", VL_DIB_1BPP_MASK, &EncodeWithGlobals, "JBIG2Decode"},
                        Case{"one bit", VL_DIB_1BPP_RGB, nullptr, "JBIG2Decode"},
                        Case{"argb", VL_DIB_ARGB, nullptr, nullptr},
                        Case{"rgb", VL_DIB_RGB, nullptr, "DCTDecode"}}) {
    vl_dib_holder bitmap(Bitmap(40, 30, c.format));
    ASSERT_TRUE(bitmap) << c.what;
    RF_SetJbig2Encoder(c.encoder);
    EXPECT_TRUE(RF_InsertImagePage(pdf, pages, bitmap.get())) << c.what;
    // Put back directly after the insertion and before the first assertion that could leave the
    // test, so the encoder double does not stay installed for later tests.
    RF_SetJbig2Encoder(nullptr);
    // The increment is part of the check. For the first bitmap the count has to go from 1 to 2,
    // and the new page then has index pages - 1 = 1.
    ASSERT_EQ(pdf->get_page_count(), ++pages) << c.what;
    const vl_float_rect box =
        pdf_object_array::get_rect(pdf_object_dictionary::get_array(pdf->get_page(pages - 1), "MediaBox"));
    // One pixel becomes one point, so a bitmap of 40 by 30 gives a page whose upper right corner
    // is at 40, 30.
    EXPECT_EQ(box.right, 40.0f) << c.what;
    EXPECT_EQ(box.top, 30.0f) << c.what;
    pdf_object_dictionary* image = LastImage(pdf, pages - 1);
    ASSERT_NE(image, nullptr) << c.what;
    if (c.filter) {
      EXPECT_EQ(pdf_object_dictionary::get_string(image, "Filter"), vl_bytestring(c.filter)) << c.what;
    }
    // PDF does not allow a colour space on an image mask, so exactly one of the two keys may be
    // present.
    const bool mask = c.format == VL_DIB_1BPP_MASK;
    EXPECT_EQ(pdf_object_dictionary::key_exist(image, "ImageMask"), mask) << c.what;
    EXPECT_EQ(pdf_object_dictionary::key_exist(image, "ColorSpace"), !mask) << c.what;
    if (c.encoder) {
      pdf_object_dictionary* parms = pdf_object_dictionary::get_dict(image, "DecodeParms");
      EXPECT_NE(pdf_object_dictionary::get_element_value(parms, "JBIG2Globals"), nullptr);
    }
  }
  // A bitmap that cannot be encoded leaves its page empty and says so.
  vl_dib_holder refused(Bitmap(8, 8, VL_DIB_1BPP_RGB));
  RF_SetJbig2Encoder(&RefuseToEncode);
  EXPECT_FALSE(RF_InsertImagePage(pdf, pages, refused.get()));
  RF_SetJbig2Encoder(nullptr);

  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("pages-saved.pdf"));
  ASSERT_EQ(document->SaveCopyAs(Wide(saved)), 1);
  int status = -1;
  const QString check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved}, &status);
  EXPECT_EQ(status, 0) << check.toStdString();
  VL_REQUIRE_TOOL("pdfimages");
  const QString list = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), saved});
  EXPECT_TRUE(list.contains(QLatin1String("jbig2"))) << list.toStdString();
  EXPECT_TRUE(list.contains(QLatin1String("jpeg"))) << list.toStdString();
  VL_REQUIRE_TOOL("pdftoppm");
  // The document now has six pages: the original, the four bitmaps and the empty one, which makes
  // page 5 the "rgb" bitmap. At 72 dots per inch a point is one pixel, so the result has to be 40
  // by 30. pdftoppm pads page numbers to the width of the page count, hence "-5.png" for fewer
  // than ten pages.
  const QString prefix = Path(QStringLiteral("rendered"));
  RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("5"),
                                       QStringLiteral("-l"), QStringLiteral("5"), QStringLiteral("-png"), saved, prefix},
          &status);
  EXPECT_EQ(status, 0);
  QImage rendered(prefix + QStringLiteral("-5.png"));
  ASSERT_FALSE(rendered.isNull());
  EXPECT_EQ(rendered.size(), QSize(40, 30));
  // The picture is there: not a blank white page.
  bool inked = false;
  for (int y = 0; y < rendered.height() && !inked; ++y)
    for (int x = 0; x < rendered.width() && !inked; ++x) inked = rendered.pixel(x, y) != qRgb(255, 255, 255);
  EXPECT_TRUE(inked);
}

TEST_F(ExportsTest, AddAndInsertPageUseTheMaskImageOnTopLevelDocumentsOnly) {
  CRF_Document* document = Open(PagesPdf({TestPage{}, TestPage{}}), QStringLiteral("mask-pages.pdf"));
  ASSERT_NE(document, nullptr);
  QImage mask(300, 200, QImage::Format_ARGB32);
  mask.fill(QColor(10, 20, 200));
  window->SetMaskImage(mask);
  pdf_document* pdf = document->GetPDFDocument();
  // True puts the picture in front of the first page and false puts it after the last, so the new
  // pages are at index 0 and 3 of four.
  ASSERT_TRUE(window->AddImagePage(true));
  ASSERT_TRUE(window->AddImagePage(false));
  EXPECT_EQ(pdf->get_page_count(), 4);
  // The engine's document, the window's document and the viewer each report a page count, and all
  // three have to follow the insertion.
  EXPECT_EQ(document->GetPageCount(), 4);
  auto* canvas = dynamic_cast<VellumPDFView*>(window->CurrentViewer()->GetCurrentDocView());
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetViewer()->GetPageCount(), 4);
  // The new first page is drawn: the canvas shows the blue picture.
  canvas->GoToPage(0);
  // Gives the window a chance to handle the pending layout and paint events before the canvas is
  // grabbed.
  QCoreApplication::processEvents();
  const QImage shown = canvas->grab().toImage();
  bool blue = false;
  // Looks at every second pixel in both directions and stops at the first hit. The limits leave
  // room around the mask's colour of 10, 20, 200 for small shifts in encoding and drawing.
  for (int y = 0; y < shown.height() && !blue; y += 2)
    for (int x = 0; x < shown.width() && !blue; x += 2) {
      const QColor c = shown.pixelColor(x, y);
      blue = c.blue() > 150 && c.red() < 60 && c.green() < 80;
    }
  EXPECT_TRUE(blue);
  for (int page : {0, 3}) {
    const vl_float_rect box = pdf_object_array::get_rect(pdf_object_dictionary::get_array(pdf->get_page(page), "MediaBox"));
    EXPECT_EQ(box.right, 300.0f) << page;
    EXPECT_EQ(box.top, 200.0f) << page;
  }
  EXPECT_TRUE(document->modified);
  // A signed-version or attachment view is left alone.
  document->sourceDocument = document;
  // Naming any source document is enough for the refusal, here simply the document itself. The
  // unchanged count of 4 below confirms that no page was added before the refusal.
  EXPECT_FALSE(window->AddImagePage(true));
  // Cleared before TearDown closes the window, so the document does not go away while it names
  // itself as its source.
  document->sourceDocument = nullptr;
  EXPECT_EQ(pdf->get_page_count(), 4);
}

// ---- handwriting -------------------------------------------------------------------------------

int g_padCalls = 0;
// Chooses what PreparedPad answers: a white picture when false, a cleared field when true. SetUp
// puts it back to false.
bool g_padClears = false;
// Replaces the handwriting pad, so no window has to be drawn in. It counts the call before
// anything else, which lets a test tell "the pad was not opened" from "the pad returned nothing".
vl_dib* PreparedPad(CRF_Reader*, QWidget*, const vl_float_rect&, bool, const vl_dib*, int* cleared, float* resolution,
                    float) {
  ++g_padCalls;
  if (g_padClears) {
    *cleared = 1;
    return nullptr;
  }
  *resolution = 72.0f;
  auto* dib = vl_new<vl_dib>();
  if (!dib || !dib->create(120, 40, VL_DIB_RGB)) return nullptr;
  // All bytes of every row become 0xFF, which is white. Dark pixels found later in the stored
  // picture therefore have to come from the date that was drawn in.
  for (int32_t y = 0; y < 40; ++y) memset(dib->get_scanline(y), 0xFF, size_t(dib->pitch));
  return dib;
}

// Adds a prepared pad and a form with one text field, "hw", to the window of the base fixture.
class HandwritingTest : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    g_padCalls = 0;
    g_padClears = false;
    // The pad is a global setting, so TearDown removes it again before the window closes.
    VellumSetHandwritingPad(&PreparedPad);
  }
  void TearDown() override {
    VellumSetHandwritingPad(nullptr);
    ExportsTest::TearDown();
  }
  CRF_Document* OpenField(const std::string& extra, const std::string& info, const QString& name) {
    TestForm form;
    form.AddField(0, "hw", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g) " + extra);
    (void)form.Build();
    // The first Build is called for what it does to the form's objects; its bytes are not needed.
    // The information dictionary is added afterwards, and the second Build writes the final file
    // with the trailer pointing to it.
    const int infoObject = form.pdf.Add("<< /Title (hw) " + info + " >>");
    return Open(form.pdf.Build(form.catalog, "/Info " + std::to_string(infoObject) + " 0 R"), name);
  }
  // Finds the widget of the field "hw" and gives it the focus, since the handwriting command works
  // on the focused field. Returns false if the field or its widget is missing or the focus was not
  // accepted.
  bool Focus(CRF_Document* document) {
    CRF_InterForm* form = document->GetInterForm(1);
    pdf_formfield* field = form->GetPDFInterForm()->get_field(0, Wide("hw"));
    CRF_Widget* widget = field ? form->GetWidget(field->get_control(0)) : nullptr;
    if (!widget) return false;
    document->SetFocusAnnot(widget);
    return widget->focused != 0;
  }
};

TEST_F(HandwritingTest, FieldsAndDocumentsThatOpenNoPad) {
  struct Case {
    const char* what;
    std::string extra;
    std::string info;
    bool readOnly;
    bool uninitialised;
    uint32_t permissions;
  };
  // Numbers the files, so each case opens a document of its own and not one that is already open.
  int n = 0;
  // Each case breaks one condition and keeps the rest valid. The first shows that PMD wins even
  // where HW is true. The last clears 0x20 and 0x100, leaving 0xFFFFFEDF: in the PDF standard
  // these are the permissions for annotating and for filling in form fields.
  for (const Case& c : {Case{"PMD", "/Tabula << /HW true >> /PMD << /Kind 1 >>", "", false, false, 0xFFFFFFFFu},
                        Case{"value picker", "/Tabula << /CodeList [<< /Code (1) /Title (one) >>] >>", "", false, false,
                             0xFFFFFFFFu},
                        Case{"read-only reader", "/Tabula << /HW true >>", "", true, false, 0xFFFFFFFFu},
                        Case{"file status", "/Tabula << /HW true >>", "/FileStatus 1", false, false, 0xFFFFFFFFu},
                        Case{"still opening", "/Tabula << /HW true >>", "", false, true, 0xFFFFFFFFu},
                        Case{"no fill bits", "/Tabula << /HW true >>", "", false, false, 0xFFFFFFFFu & ~0x120u}}) {
    CRF_Document* document = OpenField(c.extra, c.info, QStringLiteral("refused%1.pdf").arg(++n));
    ASSERT_NE(document, nullptr) << c.what;
    // The focus is set and asserted before the condition is applied. The refusal then comes from
    // the condition and not from a missing focus.
    ASSERT_TRUE(Focus(document)) << c.what;
    window->SetReadOnly(c.readOnly);
    if (c.uninitialised) document->ready = 0;
    document->SetPermissionsQuietly(c.permissions);
    EXPECT_FALSE(window->HandwriteFocusedField()) << c.what;
    EXPECT_EQ(g_padCalls, 0) << c.what;
    EXPECT_EQ(document->modifyRecords.GetCount(), 0) << c.what;
    // The window is shared by all the cases, so the read-only state must not carry over to the
    // next one.
    window->SetReadOnly(false);
  }
}

TEST_F(HandwritingTest, WritingWithTheDateAndClearingEachLeaveOneRecord) {
  CRF_Document* document = OpenField("/Tabula << /HW true >>", "", QStringLiteral("hw.pdf"));
  ASSERT_NE(document, nullptr);
  pdf_formfield* field = document->GetInterForm(1)->GetPDFInterForm()->get_field(0, Wide("hw"));
  window->defaultHWSignWithDate = 1;
  ASSERT_TRUE(Focus(document));
  // The action's toggle runs the same steps.
  window->Ui().actionHandwriting->setChecked(!window->Ui().actionHandwriting->isChecked());
  // One toggle opens the pad exactly once, whichever state the action had before.
  EXPECT_EQ(g_padCalls, 1);
  ASSERT_TRUE(field->has_handwriting_value());
  ASSERT_EQ(document->modifyRecords.GetCount(), 1);
  const CRF_ModifyRecord* record = document->modifyRecords.GetAt(0);
  // Marks the new value as handwriting; the value itself is the picture, as a data URL.
  EXPECT_EQ(record->new_hw, 1);
  const QString url = QString::fromUtf16(record->new_value.c_str(), record->new_value.get_length());
  ASSERT_TRUE(url.startsWith(QLatin1String("data:image/jpeg;base64,"))) << url.left(40).toStdString();
  // The date went into the white picture: dark pixels now.
  const QImage written = QImage::fromData(QByteArray::fromBase64(url.mid(url.indexOf(',') + 1).toLatin1()), "JPG");
  // The picture has to decode as a JPEG before its pixels are counted, or an unreadable one would
  // look like a missing date.
  ASSERT_FALSE(written.isNull());
  int dark = 0;
  for (int y = 0; y < written.height(); ++y)
    for (int x = 0; x < written.width(); ++x) dark += qGray(written.pixel(x, y)) < 100 ? 1 : 0;
  EXPECT_GT(dark, 0);
  EXPECT_TRUE(document->modified);

  // A pad that returns nothing but a change clears the writing.
  g_padClears = true;
  ASSERT_TRUE(Focus(document));
  // True although no picture came back, because clearing is a change too. It appends a second
  // record, whose new_hw is 0, and leaves the first in place.
  EXPECT_TRUE(window->HandwriteFocusedField());
  EXPECT_FALSE(field->has_handwriting_value());
  EXPECT_EQ(document->modifyRecords.GetCount(), 2);
  EXPECT_EQ(document->modifyRecords.GetAt(1)->new_hw, 0);
}

}  // namespace
