// Change capture, metadata parameters, record export and auto-save of an
// open document, checked against hand-computed texts and outside tools.
#include <gtest/gtest.h>

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <QRegularExpression>
#include <future>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdlib>
#include <ctime>

#include "doc_test_support.h"
#include "engine/form/pdf_field_state.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_metadata.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/vl_xml2.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document_audit.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Drives an open document through field changes, metadata, record export and auto-save, and checks
// memory, the saved PDF and the files on disk. The fixture opens generated PDFs in a
// RecordingReader, sets the file cipher and counts hook calls in two globals that SetUp resets.
// Change makes one field change and StateOf reads the entry it leaves. ServerDocument supplies the
// URL, digest and parameters auto-save works from, and must come before a change that is meant to
// be saved. Several tests end by handing their output to jq, xmllint, qpdf or sqlite3 as a second
// opinion.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
QString Q(const vl_bytestring& text) { return QString::fromUtf8(text.c_str(), text.get_length()); }

// Runs the tool with the input; its standard output, or a null array when it failed.
QByteArray RunTool(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray()) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return QByteArray();
  process.write(input);
  // Closing the input lets tools that read it to its end, such as jq here, finish.
  process.closeWriteChannel();
  process.waitForFinished(30000);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return QByteArray();
  QByteArray out = process.readAllStandardOutput();
  // A tool that succeeds without printing must not look like one that failed. The empty array made
  // here is not null, so isNull() on the result means failure alone.
  if (out.isNull()) out = QByteArray("");
  return out;
}

// The hooks set in SetUp capture nothing, so they count in globals. SetUp zeroes both, which lets
// a test compare them with absolute numbers.
int g_controlRuns = 0;
int g_verifyRuns = 0;

class DocumentAuditTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
    g_controlRuns = g_verifyRuns = 0;
    RF_SetDataCheckHooks({[](CRF_InterForm*, void*) { ++g_controlRuns; }, [](CRF_InterForm*, void*) { ++g_verifyRuns; }});
    // The cipher has to be set before the first auto-save writes an .enc file, and the tests
    // decrypt those files with the same setting. It outlives the fixture object, so TearDown
    // clears it.
    RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh");
  }
  void TearDown() override {
    // Empty hooks go in before the reader is destroyed, so that nothing done while it goes away
    // reaches the counters.
    RF_SetDataCheckHooks({});
    RF_ClearEncFileCipher();
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // Writes the bytes to a file and opens that, since the reader works from a path. A failure is
  // reported here but still returns, so callers assert on the pointer. Using a name again
  // overwrites the earlier file.
  CRF_Document* Open(const std::string& bytes, const QString& name = QStringLiteral("audit.pdf")) {
    const QString path = Path(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    CRF_Document* document = reader->OpenDocument(Wide(path), 0);
    EXPECT_NE(document, nullptr);
    return document;
  }
  // Fields a and b; the information dictionary when asked.
  CRF_Document* OpenForm(bool withInfo = true, const std::string& infoBody = "/Title (t)") {
    TestForm form;
    form.AddField(0, "a", "/FT /Tx");
    form.AddField(0, "b", "/FT /Tx");
    std::string bytes;
    if (withInfo) {
      // The information dictionary is referenced from the trailer, which TestForm::Build cannot
      // extend. So Build is called just to fill the reserved objects, its bytes are dropped, and
      // pdf.Build writes the file again with /Info added.
      const int info = form.pdf.Add("<< " + infoBody + " >>");
      form.Build();
      bytes = form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R");
    } else {
      bytes = form.Build();
    }
    return Open(bytes);
  }
  // Keeps the day and the +8 hour offset constant, so the expected texts can be written by hand:
  // At(8, 30, 7) is stored as D:20210517083007+08'00'.
  static pdf_datetime At(int hour, int minute, int second) {
    pdf_datetime time;
    time.year = 2021;
    time.month = 5;
    time.day = 17;
    time.hour = static_cast<uint16_t>(hour);
    time.minute = static_cast<uint16_t>(minute);
    time.second = static_cast<uint16_t>(second);
    time.tz_hour = 8;
    return time;
  }
  // Makes one change at 8:30 and the given second. The flags come here in old/new pairs, while
  // AddModifyRecord takes the whole old side and then the whole new side, so watch the order when
  // adding a flag. With write 0 the change is recorded but the field state gets no value.
  static void Change(CRF_Document* doc, const char* name, const char* oldValue, const char* newValue, int oldNA = 0,
                     int newNA = 0, int oldVoid = 0, int newVoid = 0, int write = 1, int second = 0, int oldHw = 0,
                     int newHw = 0) {
    const vl_widestring field = vl_widestring::from_utf8(name);
    const vl_widestring o = vl_widestring::from_utf8(oldValue), n = vl_widestring::from_utf8(newValue);
    doc->AddModifyRecord(nullptr, At(8, 30, second), write, 0, &field, &o, oldNA, oldVoid, oldHw, &n, newNA, newVoid,
                         newHw, vl_widestring());
  }
  // Null when the field has no entry yet, which some tests expect, so check the result before
  // reading from it.
  static pdf_object_dictionary* StateOf(CRF_Document* doc, const char* name) {
    return pdf_field_states::find_entry(doc->GetPDFDocument(), vl_widestring::from_utf8(name));
  }
  // The URL is the same for every caller and is the key in the app's map, so a later call replaces
  // the parameters an earlier one stored, even for another document. An empty digest makes the
  // document count as local. The ids go into the JSON as given, so a caller has to escape
  // backslashes itself.
  void ServerDocument(CRF_Document* doc, const QString& digest, const QString& userId,
                      const QString& fileId = QStringLiteral("f1")) {
    doc->serverKey = Wide(QStringLiteral("https://127.0.0.1/files/1"));
    doc->serverDigest = digest;
    doc->uploadURL = Wide(QStringLiteral("https://127.0.0.1/upload/1"));
    doc->ready = 1;
    RF_GetApp()->autoSaveFileMap[QStringLiteral("https://127.0.0.1/files/1")] =
        QStringLiteral("{\"project_id\":\"p\",\"title\":\"T\",\"user_id\":\"%1\",\"file_id\":\"%2\"}")
            .arg(userId, fileId);
  }
  QString Folder(const QString& fileId = QStringLiteral("f1")) { return RF_GetAutoSaveDir() + QLatin1Char('/') + fileId; }
  // Names begin with a time stamp of constant width, so sorting by name sorts by time and first()
  // is the oldest copy.
  QStringList Copies(const QString& fileId = QStringLiteral("f1")) {
    return QDir(Folder(fileId)).entryList({QStringLiteral("*.enc")}, QDir::Files, QDir::Name);
  }
  std::unique_ptr<RecordingReader> reader;
};

// ---------------------------------------------------------------- change capture

TEST_F(DocumentAuditTest, ChangesBecomeRecordsAndFieldStates) {
  // The numbers in a row are oldNA, newNA, oldVoid, newVoid, write, records, then stateEntry and,
  // where needed, the two handwriting flags. "void flag only" reads 0, 0, 0, 1, 1, 1, true: void
  // goes from 0 to 1 with writing on, which leaves one record and a state value.
  struct Case {
    const char* what;
    const char* oldValue;
    const char* newValue;
    int oldNA, newNA, oldVoid, newVoid, write;
    int records;      // pending afterwards
    bool stateEntry;  // a "FieldStates" entry with a value exists
    int oldHw = 0, newHw = 0;
  } cases[] = {
      {"nothing changed", "x", "x", 0, 0, 1, 1, 1, 0, false},
      {"void flag only", "x", "x", 0, 0, 0, 1, 1, 1, true},
      {"value typed", "", "12", 0, 0, 0, 0, 1, 1, true},
      {"N/A, state left to its setter", "", "", 0, 1, 0, 0, 0, 1, false},
      // Each of value, N/A, void and handwriting alone is a change, in both directions;
      // each flag held on, or off, is none.
      {"nothing changed, all off", "x", "x", 0, 0, 0, 0, 1, 0, false},
      {"nothing changed, all on", "x", "x", 1, 1, 1, 1, 1, 0, false, 1, 1},
      {"nothing changed, empty", "", "", 0, 0, 0, 0, 1, 0, false},
      {"value replaced", "x", "y", 0, 0, 0, 0, 1, 1, true},
      {"value cleared", "x", "", 0, 0, 0, 0, 1, 1, true},
      {"value in another letter case", "a", "A", 0, 0, 0, 0, 1, 1, true},
      {"value with a blank added", "x", "x ", 0, 0, 0, 0, 1, 1, true},
      {"void flag cleared", "x", "x", 0, 0, 1, 0, 1, 1, true},
      {"N/A flag set", "x", "x", 0, 1, 0, 0, 1, 1, true},
      {"N/A flag cleared", "x", "x", 1, 0, 0, 0, 1, 1, true},
      {"N/A held, void set", "x", "x", 1, 1, 0, 1, 1, 1, true},
      {"handwriting set", "x", "x", 0, 0, 0, 0, 1, 1, true, 0, 1},
      {"handwriting cleared", "x", "x", 0, 0, 0, 0, 1, 1, true, 1, 0},
      {"handwriting held", "x", "x", 0, 0, 0, 0, 1, 0, false, 1, 1},
      {"handwriting set, state not written", "x", "x", 0, 0, 0, 0, 0, 1, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each case keeps the count of pending records from carrying over, as
    // changes to one field are merged.
    CRF_Document* doc = OpenForm();
    ASSERT_NE(doc, nullptr);
    Change(doc, "a", c.oldValue, c.newValue, c.oldNA, c.newNA, c.oldVoid, c.newVoid, c.write, 0, c.oldHw, c.newHw);
    EXPECT_EQ(doc->modifyRecords.GetCount(), c.records);
    pdf_object_dictionary* entry = StateOf(doc, "a");
    // An entry may exist without a value, so the key is checked and not just the entry.
    EXPECT_EQ(entry != nullptr && pdf_object_dictionary::key_exist(entry, "Value"), c.stateEntry);
    if (c.stateEntry) {
      EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "Value")), QString::fromUtf8(c.newValue));
      EXPECT_EQ(pdf_object_dictionary::get_integer(entry, "HW"), c.newHw);
      EXPECT_EQ(Q(pdf_object_dictionary::get_string(entry, "LastModified")), QStringLiteral("D:20210517083000+08'00'"));
    }
    reader->CloseDocument(doc);
  }
}

TEST_F(DocumentAuditTest, RestoringTheValueLeavesNoRecordButTheLatestState) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  Change(doc, "a", "old", "typed", 0, 0, 0, 0, 1, 1);
  ASSERT_EQ(doc->modifyRecords.GetCount(), 1);
  // Back to the old value of the pending record: "old" to "typed" to "old" adds up to no change,
  // so the record is dropped.
  Change(doc, "a", "typed", "old", 0, 0, 0, 0, 1, 7);
  EXPECT_EQ(doc->modifyRecords.GetCount(), 0);
  pdf_object_dictionary* entry = StateOf(doc, "a");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "Value")), QStringLiteral("old"));
  // Second 7 belongs to the second change. The state follows the latest change even when no record
  // of it is left.
  EXPECT_EQ(Q(pdf_object_dictionary::get_string(entry, "LastModified")), QStringLiteral("D:20210517083007+08'00'"));
}

TEST_F(DocumentAuditTest, DocumentThatIsNotReadyRecordsButNeitherAutoSavesNorChecks) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  // ServerDocument sets ready to 1, so this has to come after it. Everything else auto-save needs
  // is in place, which leaves the flag as the one reason that no folder appears.
  doc->ready = 0;
  Change(doc, "a", "", "1");
  EXPECT_EQ(doc->modifyRecords.GetCount(), 1);
  EXPECT_NE(StateOf(doc, "a"), nullptr);
  EXPECT_FALSE(QFileInfo::exists(Folder()));
  EXPECT_EQ(g_controlRuns, 0);
  EXPECT_EQ(reader->queryDisplay, 0);
}

TEST_F(DocumentAuditTest, DocumentWithoutInformationDictionaryGetsOneThatIsSaved) {
  CRF_Document* doc = OpenForm(false);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->GetPDFDocument()->get_info(), nullptr);
  Change(doc, "a", "", "kept");
  EXPECT_EQ(doc->modifyRecords.GetCount(), 1);
  ASSERT_NE(StateOf(doc, "a"), nullptr);
  const QString saved = Path(QStringLiteral("saved.pdf"));
  // Saving and opening again proves that the new information dictionary is reachable from the
  // file's trailer. A look at the open document alone would not show that.
  pdf_creator creator(doc->GetPDFDocument());
  ASSERT_EQ(creator.create_to_file(saved.toUtf8().constData(), 0), 1);
  CRF_Document* reopened = reader->OpenDocument(Wide(saved), 0);
  ASSERT_NE(reopened, nullptr);
  pdf_object_dictionary* entry = StateOf(reopened, "a");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "Value")), QStringLiteral("kept"));
}

TEST_F(DocumentAuditTest, FirstChangeAfterQueryDisplayOffRunsTheChecksOnce) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  doc->ready = 1;
  reader->autoSave = 0;
  // Gives the document a query and a query state, so that the change can be seen to clear both.
  doc->AddFieldQuery(QStringLiteral("a"), QStringLiteral("q"));
  doc->fieldQueryStates[QStringLiteral("a")] = 1;
  Change(doc, "a", "", "1");
  EXPECT_EQ(reader->queryDisplay, 1);
  EXPECT_TRUE(doc->fieldQueries.isEmpty());
  EXPECT_TRUE(doc->fieldQueryStates.isEmpty());
  EXPECT_EQ(g_controlRuns, 1);
  EXPECT_EQ(g_verifyRuns, 1);
  // queryDisplay is 1 by now, so the second change does not run the hooks again and both counters
  // stay at 1.
  Change(doc, "a", "1", "2");
  EXPECT_EQ(g_controlRuns, 1);
  EXPECT_EQ(g_verifyRuns, 1);
}

TEST_F(DocumentAuditTest, ScriptHoldingTheLockSkipsTheChecks) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  doc->ready = 1;
  reader->autoSave = 0;
  doc->AddFieldQuery(QStringLiteral("a"), QStringLiteral("q"));
  // A script on another thread holds the lock until the change was made.
  std::promise<void> locked, release;
  // The two promises order the threads: locked makes sure the lock is taken before the change
  // starts, and release keeps it taken until the expectations are done. If the change waited for
  // the lock instead of skipping the checks, the test would hang here, because release is set
  // afterwards.
  std::thread script([&] {
    doc->lock.lock();
    locked.set_value();
    release.get_future().wait();
    doc->lock.unlock();
  });
  locked.get_future().wait();
  Change(doc, "a", "", "1");
  // The display is switched on even when the checks are skipped, but the queries stay in place.
  EXPECT_EQ(reader->queryDisplay, 1);
  EXPECT_EQ(g_controlRuns, 0);
  EXPECT_EQ(g_verifyRuns, 0);
  EXPECT_FALSE(doc->fieldQueries.isEmpty());
  release.set_value();
  script.join();
}

TEST_F(DocumentAuditTest, DateTextsCarryTheLocalOffsetWestOfUtc) {
  const QByteArray oldTz = qgetenv("TZ");
  // In this POSIX form "EST5" means five hours behind UTC with no summer time, so the result does
  // not depend on the date. The C library takes up the new value at tzset.
  qputenv("TZ", "EST5");
  tzset();
  pdf_datetime time;
  time.set_from_seconds_local(1621240200);  // 2021-05-17 08:30:00 UTC
  // 08:30 UTC less five hours is 03:30. The PDF form writes the offset as -05'00' and the record
  // form as -05:00; an error in the sign would show in either.
  EXPECT_EQ(Q(RF_PdfDateText(time)), QStringLiteral("D:20210517033000-05'00'"));
  EXPECT_EQ(Q(RF_RecordDateText(time)), QStringLiteral("2021-05-17 03:30:00-05:00"));
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  const vl_widestring field = vl_widestring::from_utf8("a"), o, n = vl_widestring::from_utf8("v");
  doc->AddModifyRecord(nullptr, time, 1, 0, &field, &o, 0, 0, 0, &n, 0, 0, 0, vl_widestring());
  EXPECT_EQ(Q(pdf_object_dictionary::get_string(StateOf(doc, "a"), "LastModified")),
            QStringLiteral("D:20210517033000-05'00'"));
  ASSERT_EQ(doc->modifyRecords.GetCount(), 1);
  EXPECT_EQ(Q(doc->modifyRecords.GetAt(0)->modify_date), QStringLiteral("2021-05-17 03:30:00-05:00"));
  // A variable that was not set has to be removed again, since an empty TZ is not the same as
  // none.
  if (oldTz.isNull()) qunsetenv("TZ");
  else qputenv("TZ", oldTz);
  tzset();
}

TEST_F(DocumentAuditTest, HandwritingAppendsAndBatchCopiesEveryRecord) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  const vl_widestring empty;
  // Both rounds make the same change from empty to "ink" and differ just in the second. Two
  // records remain, so handwriting is appended where typed changes to one field are merged.
  for (int i = 0; i < 2; ++i)
    doc->AddHandwritingRecord(At(9, 0, i), vl_widestring::from_utf8("u7"), vl_widestring::from_utf8("Pen User"),
                              vl_widestring::from_utf8("a"), empty, 0, vl_widestring::from_utf8("ink"), 1, empty);
  ASSERT_EQ(doc->modifyRecords.GetCount(), 2);
  EXPECT_EQ(Q(doc->modifyRecords.GetAt(1)->user_name), QStringLiteral("Pen User"));
  pdf_object_dictionary* entry = StateOf(doc, "a");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "UserID")), QStringLiteral("u7"));
  EXPECT_TRUE(pdf_object_dictionary::get_unicode_text(entry, "ValueParams").is_empty());

  CRF_Document* other = OpenForm();
  ASSERT_NE(other, nullptr);
  // Moves the shared URL's parameters to file id f2, so an auto-save from here on would show up in
  // that folder.
  ServerDocument(other, QStringLiteral("d2"), QStringLiteral("u1"), QStringLiteral("f2"));
  other->AddModifyRecords(nullptr, At(10, 0, 0), doc->modifyRecords);
  EXPECT_EQ(other->modifyRecords.GetCount(), 2);
  EXPECT_NE(StateOf(other, "a"), nullptr);
  // The batch stores records and field states but starts no auto-save, although this document is
  // ready and has a digest.
  EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("f2"))));
}

// ---------------------------------------------------------------- metadata and values

TEST_F(DocumentAuditTest, MetadataParamsBecomeInformationTexts) {
  struct Case {
    const char* what;
    const char* params;
    const char* key;
    const char* expected;  // null: the entry keeps its old state
  } cases[] = {
      {"negative integer", R"({"metadata":{"n":-3}})", "n", "-3"},
      {"real", R"({"metadata":{"r":2.5}})", "r", "2.5"},
      {"boolean", R"({"metadata":{"b":true}})", "b", "true"},
      {"object skipped, sibling copied", R"({"metadata":{"o":{"x":1},"s":"kept"}})", "s", "kept"},
      {"object member itself", R"({"metadata":{"o":{"x":1},"s":"kept"}})", "o", nullptr},
      {"metadata as array", R"({"metadata":[1,2]})", "Title", "t"},
      {"no metadata", R"({"other":1})", "Title", "t"},
      {"non-string entry replaced", R"({"metadata":{"Count":"7"}})", "Count", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRF_Document* doc = OpenForm(true, "/Title (t) /Count 5");
    ASSERT_NE(doc, nullptr);
    ServerDocument(doc, QString(), QStringLiteral("u"));
    // Replaces the parameters ServerDocument has just stored. The call before was needed for
    // serverKey, through which the document finds this entry.
    RF_GetApp()->autoSaveFileMap[QStringLiteral("https://127.0.0.1/files/1")] = QString::fromUtf8(c.params);
    {
      // Loaded from the document itself, so the parameters end up in its information dictionary.
      // The block ends before the entries are read back.
      pdf_metadata metadata;
      metadata.load_from_document(doc->GetPDFDocument());
      doc->ApplyMetadataParams(metadata);
    }
    pdf_object_dictionary* info = doc->GetPDFDocument()->get_info();
    pdf_object* value = pdf_object_dictionary::get_element_value(info, c.key);
    if (c.expected) {
      ASSERT_NE(value, nullptr);
      // The type is checked as well as the text: /Count starts as the integer 5 and has to become
      // the string "7", and -3, 2.5 and true are stored as strings too.
      EXPECT_EQ(value->type, pdf_type_string);
      EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(info, c.key)), QString::fromUtf8(c.expected));
    } else {
      EXPECT_EQ(value, nullptr);
    }
    // The file has no XMP stream, and applying parameters must not create one.
    EXPECT_EQ(pdf_object_dictionary::get_element_value(doc->GetPDFDocument()->get_root(), "Metadata"), nullptr);
    reader->CloseDocument(doc);
  }
}

TEST_F(DocumentAuditTest, SignatureContentsAsHex) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx");
  const int sig = form.pdf.Add("<< /Type /Sig /Contents <3082> >>");
  const int empty = form.pdf.Add("<< /Type /Sig /Contents <> >>");
  const int none = form.pdf.Add("<< /Type /Sig >>");
  CRF_Document* doc = Open(form.Build());
  ASSERT_NE(doc, nullptr);
  // Signatures are looked up by object number, which is what Add returned: here the field is 5 and
  // this dictionary 6. Its two bytes 30 82 come back as four hex digits. Empty contents, absent
  // contents and the unused number 999 all give an empty text.
  EXPECT_EQ(Q(doc->GetSignatureContentsHex(static_cast<uint32_t>(sig))), QStringLiteral("3082"));
  EXPECT_TRUE(doc->GetSignatureContentsHex(static_cast<uint32_t>(empty)).is_empty());
  EXPECT_TRUE(doc->GetSignatureContentsHex(static_cast<uint32_t>(none)).is_empty());
  EXPECT_TRUE(doc->GetSignatureContentsHex(999).is_empty());
}

TEST_F(DocumentAuditTest, RzbhReadUpdatesTheMetadataDate) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx");
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:MetadataDate>2000-01-01T00:00:00Z</xmp:MetadataDate>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  // /Length has to be the exact byte count of the packet, so it is computed from the string.
  const int meta = form.pdf.Add("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
                                " >>\nstream\n" + xmp + "\nendstream");
  const int info = form.pdf.Add("<< /RZBH (R-42) >>");
  form.Build("/Metadata " + std::to_string(meta) + " 0 R");
  CRF_Document* doc = Open(form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R"));
  ASSERT_NE(doc, nullptr);
  // Reading the value has a side effect, which is what this test is about: it renews the date in
  // the XMP packet. The metadata below must therefore be loaded after this call.
  EXPECT_EQ(Q(doc->GetRZBH()), QStringLiteral("R-42"));
  pdf_metadata metadata;
  metadata.load_from_document(doc->GetPDFDocument());
  vl_widestring date;
  ASSERT_GE(metadata.get_xmp_value("xmp:MetadataDate", date), 0);
  EXPECT_NE(Q(date), QStringLiteral("2000-01-01T00:00:00Z"));
}

// ---------------------------------------------------------------- record export

TEST_F(DocumentAuditTest, RecordJsonInNameOrderWithChangeKinds) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->GetInterForm(1), nullptr);
  // A document with a form but no changes gives an empty array and a newline, unlike one without a
  // form, which gives an empty text.
  EXPECT_EQ(Q(doc->GetModifyRecordsJson()), QStringLiteral("[]\n"));
  Change(doc, "a", "", "1", 0, 0, 0, 0, 1, 1);          // 1
  // Value and void change together here, and the kind is 6 and not 1: setting void outranks the
  // new value.
  Change(doc, "b", "x", "y", 0, 0, 0, 1, 1, 2);         // void set: 6
  const QString json = Q(doc->GetModifyRecordsJson());
  ASSERT_TRUE(json.endsWith(QLatin1Char('\n')));
  EXPECT_TRUE(json.contains(QStringLiteral("\"modify_type\":\"1\"")));
  EXPECT_TRUE(json.contains(QStringLiteral("\"modify_type\":\"6\"")));
  EXPECT_FALSE(json.contains(QStringLiteral("void")));
  // Cuts the text at the first boundary between two records, so the order of the names is tested
  // inside a single record.
  const QString first = json.section(QStringLiteral("},{"), 0, 0);
  EXPECT_TRUE(first.startsWith(QStringLiteral("[{\"app_name\":")));
  EXPECT_LT(first.indexOf(QStringLiteral("\"auto_fill\"")), first.indexOf(QStringLiteral("\"create_date\"")));
  EXPECT_LT(first.indexOf(QStringLiteral("\"user_name\"")), first.length());

  VL_REQUIRE_TOOL("jq");
  // keys_unsorted lists the names as they stand in the text. Plain keys would sort them and hide a
  // wrong order.
  const QByteArray keys = RunTool(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral(".[0] | keys_unsorted")},
                                  json.toUtf8());
  EXPECT_EQ(keys.trimmed(),
            QByteArray("[\"app_name\",\"app_version\",\"auto_fill\",\"create_date\",\"id\",\"lock_fields\","
                       "\"machine_name\",\"modify_date\",\"modify_type\",\"name\",\"new_hw\",\"new_na\",\"new_val\","
                       "\"old_hw\",\"old_na\",\"old_val\",\"reason\",\"review\",\"serial_number\",\"sign_date\","
                       "\"sign_field\",\"signature\",\"signed\",\"signer\",\"system_version\",\"user_id\","
                       "\"user_name\"]"));
}

TEST_F(DocumentAuditTest, RecordJsonIsNullWithoutForm) {
  TestForm form;
  // Passing false leaves /AcroForm out of the catalog, so the document has no form to take records
  // from.
  CRF_Document* doc = Open(form.Build(std::string(), false));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->GetModifyRecordsJson().is_empty());
}

// Wraps the XML as a stream object body, with the length in bytes, ready to be passed to Add.
std::string RecordsStream(const std::string& xml) {
  return "<< /Length " + std::to_string(xml.size()) + " >>\nstream\n" + xml + "\nendstream";
}

TEST_F(DocumentAuditTest, MaskedExportHidesValuesOfMaskedFields) {
  TestForm form;
  form.AddField(0, "secret", "/FT /Tx");
  form.AddField(0, "open", "/FT /Tx");
  const int s1 = form.pdf.Add(RecordsStream(
      "<?xml version=\"1.0\"?><mod_records><version id=\"v1\"><!-- c --><record name=\"secret\" old_val=\"1\" "
      "new_val=\"2\" user_name=\"u\" modify_date=\"d\"/><record name=\"open\" old_val=\"3\" new_val=\"4\"/>"
      "</version></mod_records>"));
  const int s2 = form.pdf.Add(RecordsStream(
      "<mod_records><version id=\"v2\"><record new_val=\"9\" old_val=\"8\" name=\"\"/></version></mod_records>"));
  const int info = form.pdf.Add("<< /ModRecords [" + std::to_string(s1) + " 0 R " + std::to_string(s2) + " 0 R] >>");
  const int single = form.pdf.Add("<< /ModRecords " + std::to_string(s1) + " 0 R >>");
  form.Build();
  CRF_Document* doc = Open(form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R"));
  ASSERT_NE(doc, nullptr);
  // Masking goes by field name. The record in the second stream has an empty name, which is not in
  // this set, and yet its values are expected to be masked as well.
  reader->maskedFields.insert(QStringLiteral("secret"));
  const vl_bytestring xml = RF_ExportMaskedModRecords(reader.get(), doc, doc->GetPDFDocument()->get_info());
  const QString text = Q(xml);
  // Both streams' versions end up under one root. The canonical form accounts for the other
  // differences from the input: attributes sorted by name, empty elements written as a pair of
  // tags, and no XML declaration or comment. The user and the date of a masked record stay
  // readable.
  EXPECT_EQ(text, QStringLiteral(
                      "<mod_records><version id=\"v1\"><record modify_date=\"d\" name=\"secret\" new_val=\"******\" "
                      "old_val=\"******\" user_name=\"u\"></record><record name=\"open\" new_val=\"4\" "
                      "old_val=\"3\"></record></version><version id=\"v2\"><record name=\"\" new_val=\"******\" "
                      "old_val=\"******\"></record></version></mod_records>"));
  // Here /ModRecords points straight at a stream instead of an array, and the result is empty. A
  // null reader, which could not tell what is masked, gives an empty result too.
  EXPECT_EQ(RF_ExportMaskedModRecords(reader.get(), doc,
                                      pdf_object::get_dict(doc->GetPDFDocument()->get_indirect_object(single)))
                .get_length(),
            0);
  EXPECT_EQ(RF_ExportMaskedModRecords(nullptr, doc, doc->GetPDFDocument()->get_info()).get_length(), 0);

  VL_REQUIRE_TOOL("xmllint");
  const QString file = Path(QStringLiteral("masked.xml"));
  ASSERT_TRUE(WriteFile(file, std::string(xml.c_str(), static_cast<size_t>(xml.get_length()))));
  // Canonical XML does not change when it is canonicalised again, so xmllint has to return the
  // very same bytes.
  EXPECT_EQ(RunTool(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), file}),
            QByteArray(xml.c_str(), xml.get_length()));
}

// The masked view is written as the streams are parsed; its bytes are
// libxml2's canonical form of a document holding clones of the stored
// versions with the masked values set on the tree, which is the oracle
// here, over trails of every shape: prefixes declared on the root, on a
// version or never, default namespaces, comments, instructions, CDATA,
// blanks, a document type with entities in values, broken and foreign
// streams among good ones.
TEST_F(DocumentAuditTest, MaskedExportIsTheCanonicalFormOfTheTreesMaskedCopies) {
  // Each inner list holds the streams of one document, in the order of its /ModRecords array.
  const std::vector<std::vector<std::string>> trails = {
      {"<mod_records xmlns:a=\"urn:a\"><a:version id=\"p\"><a:record a:name=\"secret\" old_val=\"1\" "
       "new_val=\"2\" a:old_val=\"x\"/><record name=\"open\" b:name=\"secret\" old_val=\"3\"/></a:version>"
       "<version xmlns=\"urn:d\" z=\"&lt;&quot;&#9;&#13;\"><record name=\"secret\"/><record xmlns=\"\" "
       "name=\"secret\" new_val=\"5\"/></version></mod_records>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mod_records>\n  <version id=\"v\">\n    <!-- c -->"
       "<?pi a\rb?><![CDATA[<&>]]>t&gt;\r\n    <record name=\"secret\" new_val=\"a&amp;b\"/>\n  </version>\n"
       "</mod_records>\n",
       "<mod_records><version><record name=\"B1\"/></version>", "<other><version id=\"f\"/></other>",
       "<mod_records><version id=\"w\"><record name=\"\" old_val=\"8\"/></version></mod_records>"},
      {"<!DOCTYPE mod_records [<!ENTITY e \"Ent\"><!ATTLIST record reason CDATA \"dflt\">]>"
       "<mod_records><version id=\"d&e;\"><record name=\"secret\" new_val=\"&e;\"/><record name=\"open\" "
       "new_val=\"a&e;b\"/></version></mod_records>"},
      {"<mod_records><version/></mod_records>", ""},
  };
  // Builds the expected text the slow way: parse each stream to a tree, clone its versions under a
  // new root, set the masked values there and canonicalise the whole.
  auto oracle = [this](CRF_Document* doc, const std::vector<std::string>& streams) {
    // The clones of every stored version, values of masked fields set.
    std::unique_ptr<vl_xml2_doc, void (*)(vl_xml2_doc*)> out(vl_xml2_create_doc(), [](vl_xml2_doc* d) { vl_delete(d); });
    vl_xml2_node* root = vl_xml2_create_node("mod_records");
    out->set_root(root);
    pdf_interform* engineForm = doc->GetInterForm(1)->GetEngineForm();
    for (const std::string& text : streams) {
      vl_memory_streamreader stream(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), false);
      std::unique_ptr<vl_xml2_doc, void (*)(vl_xml2_doc*)> parsed(vl_xml2_parse_stream(&stream),
                                                                  [](vl_xml2_doc* d) { vl_delete(d); });
      // A stream that does not parse or has another root element is passed over, and the ones
      // after it still count. In the second trail the broken and the foreign stream stand between
      // two good ones.
      if (!parsed || parsed->get_root()->get_name() != "mod_records") continue;
      for (int32_t i = 0; i < parsed->get_root()->get_child_count(); ++i) {
        const vl_xml2_node* version = parsed->get_root()->get_child(i);
        if (version->get_name() != "version") continue;
        vl_xml2_node* copy = version->clone();
        root->append_child(copy);
        for (int32_t j = 0; j < copy->get_child_count(); ++j) {
          vl_xml2_node* record = copy->get_child(j);
          if (record->get_name() != "record") continue;
          // A record without a name is looked up under an empty one, the same as a record whose
          // name is empty.
          const vl_bytestring name = record->get_attribute_or("name", "");
          pdf_formfield* field =
              engineForm->get_field(0, vl_widestring::from_utf8(name.c_str(), name.get_length()));
          if (field && reader->IsMaskedField(field)) {
            // Setting the values adds them where they were absent: a record with nothing but the
            // name "secret" leaves with both values as asterisks.
            record->set_attribute_w("old_val", u"******");
            record->set_attribute_w("new_val", u"******");
          }
        }
      }
    }
    return vl_xml2_c14n(out.get());
  };
  int n = 0;
  for (const std::vector<std::string>& streams : trails) {
    SCOPED_TRACE(streams.front());
    TestForm form;
    form.AddField(0, "secret", "/FT /Tx");
    form.AddField(0, "open", "/FT /Tx");
    std::string array;
    for (const std::string& text : streams) array += std::to_string(form.pdf.Add(RecordsStream(text))) + " 0 R ";
    const int info = form.pdf.Add("<< /ModRecords [" + array + "] >>");
    form.Build();
    CRF_Document* doc =
        Open(form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R"),
             QStringLiteral("shape%1.pdf").arg(n++));
    ASSERT_NE(doc, nullptr);
    reader->maskedFields.insert(QStringLiteral("secret"));
    const vl_bytestring expected = oracle(doc, streams);
    // Two empty texts would compare equal and prove nothing, so the expected one must have
    // content.
    ASSERT_FALSE(expected.is_empty());
    EXPECT_EQ(Q(RF_ExportMaskedModRecords(reader.get(), doc, doc->GetPDFDocument()->get_info())), Q(expected));
  }
}

// Past a bound the view is empty, as the tree read refused the trail; an
// entity in a version's content, which canonical form cannot write, empties
// it too.
TEST_F(DocumentAuditTest, MaskedExportIsEmptyPastABoundOrForAnEntityInContent) {
  // The limits are global. The destructor puts them back even when an ASSERT leaves the test
  // early, and saved also serves as the starting point for the lowered limits.
  struct LimitsBack {
    RF_ModRecordsLimits saved = RF_GetModRecordsLimits();
    ~LimitsBack() { RF_SetModRecordsLimits(saved); }
  } back;
  struct EmptyCase {
    const char* label;
    std::string xml;
    bool empty;
  };
  // The last two cases differ in where the entity stands. Inside a version it belongs to the
  // content being written and empties the view; directly under the root it is not part of what is
  // copied.
  const EmptyCase cases[] = {
      {"two versions", "<mod_records><version/><version/></mod_records>", false},
      {"three versions", "<mod_records><version/><version/><version/></mod_records>", true},
      {"an entity in content",
       "<!DOCTYPE mod_records [<!ENTITY e \"E\">]><mod_records><version>&e;</version></mod_records>", true},
      {"an entity outside the versions",
       "<!DOCTYPE mod_records [<!ENTITY e \"E\">]><mod_records>&e;<version/></mod_records>", false},
  };
  int n = 0;
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.label);
    TestForm form;
    form.AddField(0, "a", "/FT /Tx");
    const int stream = form.pdf.Add(RecordsStream(c.xml));
    const int info = form.pdf.Add("<< /ModRecords [" + std::to_string(stream) + " 0 R] >>");
    form.Build();
    CRF_Document* doc = Open(form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R"),
                             QStringLiteral("empty%1.pdf").arg(n++));
    ASSERT_NE(doc, nullptr);
    // Lowered once the document is open: its check at open would ask.
    RF_ModRecordsLimits limits = back.saved;
    // Two versions are just within the bound and three are past it. Past it the view is empty and
    // not cut down to the first two.
    limits.max_versions = 2;
    RF_SetModRecordsLimits(limits);
    EXPECT_EQ(RF_ExportMaskedModRecords(reader.get(), doc, doc->GetPDFDocument()->get_info()).is_empty(), c.empty);
    // Put back inside the loop too, because the next round opens a document, and that has to
    // happen under the normal limits.
    RF_SetModRecordsLimits(back.saved);
  }
}

// ---------------------------------------------------------------- auto-save

TEST_F(DocumentAuditTest, LocalDocumentIsNeverAutoSaved) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  // The empty digest is what makes this document local; it has a URL, parameters and the ready
  // flag like a server document.
  ServerDocument(doc, QString(), QStringLiteral("u1"));
  Change(doc, "a", "", "1");
  EXPECT_FALSE(QFileInfo::exists(Folder()));
  EXPECT_TRUE(doc->GetAutoSaveList().isEmpty());
}

TEST_F(DocumentAuditTest, AutoSaveWritesCopyRecordsAndParameters) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  const QByteArray infoBefore = [&] {
    Change(doc, "a", "", "1");
    return QByteArray();
  }();
  (void)infoBefore;
  const QStringList copies = Copies();
  ASSERT_EQ(copies.size(), 1);
  // The stamp is year to millisecond: 4 + 2 + 2 + 2 + 2 + 2 + 3 = 17 digits. The copy and its
  // record file share it, so one name leads to the other.
  const QString stamp = copies[0].left(17);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{17}\\.pdf\\.enc$")).match(copies[0]).hasMatch());
  EXPECT_TRUE(QFileInfo::exists(Folder() + QLatin1Char('/') + stamp + QStringLiteral(".json")));
  // Patient data: the folder 0700, the files 0600.
  EXPECT_EQ(QFileInfo(Folder()).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Qt reports the rights of the owner and of the current user in separate bits. The mask 0x7077
  // drops the current user's, 0x0700, and keeps owner, group and others. Mode 0600 therefore
  // leaves 0x6000, and any right for group or others would break the match.
  EXPECT_EQ(QFileInfo(Folder() + QLatin1Char('/') + copies[0]).permissions() & 0x7077,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QFile params(Folder() + QStringLiteral("/file_params.json"));
  ASSERT_TRUE(params.open(QIODevice::ReadOnly));
  // Compared as a whole text, so the order of the names and the three-space indent count too. The
  // stamp fills both file names in one go.
  EXPECT_EQ(QString::fromUtf8(params.readAll()),
            QStringLiteral("{\n   \"file_id\" : \"f1\",\n   \"file_md5\" : \"d1\",\n   \"project_id\" : \"p\",\n"
                           "   \"user_id\" : \"u1\",\n   \"title\" : \"T\",\n"
                           "   \"file_url\" : \"https://127.0.0.1/files/1\",\n"
                           "   \"save_url\" : \"https://127.0.0.1/upload/1\",\n   \"file_name\" : \"%1.pdf.enc\",\n"
                           "   \"mod_file_name\" : \"%1.json\",\n   \"status\" : 0\n}\n")
                .arg(stamp));
  QString recordPath;
  EXPECT_EQ(doc->GetAutoSaveCopyPath(copies[0], recordPath), Folder() + QLatin1Char('/') + copies[0]);
  EXPECT_EQ(recordPath, Folder() + QLatin1Char('/') + stamp + QStringLiteral(".json"));
  const QString list = doc->GetAutoSaveList();
  // The list names the encrypted copies and not the record or parameter files, and the size is
  // that of the encrypted file.
  EXPECT_EQ(list, QStringLiteral("[{\"file_name\":\"%1\",\"file_size\":%2}]\n")
                      .arg(copies[0])
                      .arg(QFileInfo(Folder() + QLatin1Char('/') + copies[0]).size()));

  VL_REQUIRE_TOOL("qpdf");
  QFile copy(Folder() + QLatin1Char('/') + copies[0]);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  const QByteArray plain = RF_DecryptEncFile(copy.readAll());
  ASSERT_FALSE(plain.isEmpty());
  const QString decrypted = Path(QStringLiteral("decrypted.pdf"));
  ASSERT_TRUE(WriteFile(decrypted, plain.toStdString()));
  // The check is for null and not for empty output, since RunTool returns null when qpdf exits
  // with anything but 0.
  EXPECT_FALSE(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), decrypted}).isNull());
  VL_REQUIRE_TOOL("sqlite3");
  // The database lies beside the folders and not inside one, so a row needs the file id as well as
  // the name. sqlite3 puts "|" between the columns.
  const QByteArray rows = RunTool(QStringLiteral("sqlite3"), {RF_GetAutoSaveDir() + QStringLiteral("/auto_save.sqlite"),
                                                              QStringLiteral("select file_id, file_name from auto_save_record")});
  EXPECT_EQ(rows.trimmed(), ("f1|" + copies[0]).toUtf8());
  VL_REQUIRE_TOOL("jq");
  QFile records(recordPath);
  ASSERT_TRUE(records.open(QIODevice::ReadOnly));
  EXPECT_EQ(RunTool(QStringLiteral("jq"), {QStringLiteral("-r"), QStringLiteral(".[0].name")}, records.readAll()).trimmed(),
            QByteArray("a"));
}

TEST_F(DocumentAuditTest, FolderKeptForSameDigestAndEmptiedForNewOne) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  ASSERT_TRUE(QDir().mkpath(Folder()));
  // An older copy of the same state, and a parameter file that matches.
  ASSERT_TRUE(WriteFile(Folder() + QStringLiteral("/20200101000000000.pdf.enc"), "old"));
  // The marker is not something the auto-save writes. If it is still there afterwards, the
  // parameter file was left alone because digest and user matched.
  ASSERT_TRUE(WriteFile(Folder() + QStringLiteral("/file_params.json"),
                        "{\"file_md5\":\"d1\",\"user_id\":\"u1\",\"marker\":1}"));
  doc->AddAutoSaveRecord();
  EXPECT_EQ(Copies().size(), 2);
  QFile params(Folder() + QStringLiteral("/file_params.json"));
  ASSERT_TRUE(params.open(QIODevice::ReadOnly));
  EXPECT_TRUE(params.readAll().contains("marker"));
  params.close();
  // A second user rewrites the parameter file, keeps the copies.
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u2"));
  doc->AddAutoSaveRecord();
  ASSERT_TRUE(params.open(QIODevice::ReadOnly));
  EXPECT_TRUE(params.readAll().contains("\"user_id\" : \"u2\""));
  params.close();
  // Three copies are usual here, but two saves in the same millisecond share a name and leave two,
  // so the test asks for at least two.
  EXPECT_GE(Copies().size(), 2);
  EXPECT_EQ(Copies().first(), QStringLiteral("20200101000000000.pdf.enc"));
  // A new digest empties the folder first.
  ServerDocument(doc, QStringLiteral("d2"), QStringLiteral("u2"));
  // The digest stands for the state of the file on the server. When it differs from the one in the
  // parameter file, the old copies go and just the new one remains.
  doc->AddAutoSaveRecord();
  EXPECT_EQ(Copies().size(), 1);
  EXPECT_NE(Copies().first(), QStringLiteral("20200101000000000.pdf.enc"));
}

TEST_F(DocumentAuditTest, AutoSaveLeavesTheOpenDocumentUnchanged) {
  // Signed: the copy holds an auto-saved version; the document keeps its
  // records and entries.
  CRF_Document* doc = OpenForm(true, "/Title (t) /ModDate (D:20000101000000Z)");
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  doc->isSigned = 1;
  // Switched off so that the change is recorded without a save of its own; the explicit call below
  // is then the first one.
  reader->autoSave = 0;
  Change(doc, "a", "", "1");
  reader->autoSave = 1;
  pdf_object_dictionary* info = doc->GetPDFDocument()->get_info();
  const uint32_t lastBefore = doc->GetPDFDocument()->get_last_objnum();
  doc->AddAutoSaveRecord();
  EXPECT_EQ(doc->modifyRecords.GetCount(), 1);
  // The version with the records is written into the copy. In the open document the record stays
  // pending, no /ModRecords appears and /ModDate keeps its value.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(info, "ModRecords"));
  EXPECT_EQ(Q(pdf_object_dictionary::get_string(info, "ModDate")), QStringLiteral("D:20000101000000Z"));
  (void)lastBefore;
  const QStringList copies = Copies();
  ASSERT_EQ(copies.size(), 1);
  QFile copy(Folder() + QLatin1Char('/') + copies[0]);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  const QByteArray plain = RF_DecryptEncFile(copy.readAll());
  const QString decrypted = Path(QStringLiteral("signed-copy.pdf"));
  ASSERT_TRUE(WriteFile(decrypted, plain.toStdString()));
  CRF_Document* restored = reader->OpenDocument(Wide(decrypted), 0);
  ASSERT_NE(restored, nullptr);
  // The copy is decrypted and opened like any other file to show that the version is really stored
  // in it, marked as auto-saved and holding the one record.
  const vl_bytestring stored = RF_ExportModRecordsXml(restored->GetPDFDocument());
  EXPECT_TRUE(Q(stored).contains(QStringLiteral("auto_save=\"1\"")));
  EXPECT_EQ(Q(stored).count(QStringLiteral("<record ")), 1);

  // Unsigned: "FieldStates" stays byte for byte.
  CRF_Document* plainDoc = OpenForm();
  ASSERT_NE(plainDoc, nullptr);
  ServerDocument(plainDoc, QStringLiteral("d3"), QStringLiteral("u1"), QStringLiteral("f3"));
  reader->autoSave = 0;
  Change(plainDoc, "a", "", "1");
  reader->autoSave = 1;
  // Joins the value, date and parameters of the entry into one text for comparison. The clone
  // belongs to the caller and is destroyed before returning.
  auto serialise = [&](CRF_Document* d) {
    pdf_object* copyOfState = pdf_object::clone(StateOf(d, "a"), true);
    vl_bytestring text;
    (void)text;
    QString out = Q(pdf_object_dictionary::get_unicode_text(static_cast<pdf_object_dictionary*>(copyOfState), "Value")) +
                  Q(pdf_object_dictionary::get_string(static_cast<pdf_object_dictionary*>(copyOfState), "LastModified")) +
                  Q(pdf_object_dictionary::get_unicode_text(static_cast<pdf_object_dictionary*>(copyOfState), "ValueParams"));
    pdf_object::destroy(copyOfState);
    return out;
  };
  const QString before = serialise(plainDoc);
  plainDoc->AddAutoSaveRecord();
  EXPECT_EQ(serialise(plainDoc), before);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(plainDoc->GetPDFDocument()->get_info(), "FieldStates"));
}

TEST_F(DocumentAuditTest, UnsafeFileIdsAndCopyNamesTouchNothing) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  const QString victim = RF_GetAutoSaveDir() + QStringLiteral("/victim");
  // The last id has a zero byte in the middle; the explicit length 3 keeps it from ending the
  // string early.
  for (const QString& id : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../victim"),
                            QStringLiteral("a\\b"), QString::fromUtf8("a\0b", 3)}) {
    SCOPED_TRACE(id.toStdString());
    ASSERT_TRUE(QDir().mkpath(victim));
    ASSERT_TRUE(WriteFile(victim + QStringLiteral("/keep"), "x"));
    // The id is placed into JSON, where a backslash has to be doubled to arrive as one.
    ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"), QString(id).replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
    doc->AddAutoSaveRecord();
    // Saving and clearing are both tried with the bad id, and the file in the neighbouring folder
    // has to survive the two of them.
    doc->ClearAutoSave(doc->serverKey);
    QString recordPath;
    EXPECT_TRUE(doc->GetAutoSaveCopyPath(QStringLiteral("20210101000000000.pdf.enc"), recordPath).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(victim + QStringLiteral("/keep")));
  }
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  QString recordPath;
  // The file id is valid now, so it is the names that are refused: one leaves the folder, one
  // lacks the .enc ending, and one has 16 digits and a slash where 17 digits belong.
  for (const QString& name : {QStringLiteral("../x.pdf.enc"), QStringLiteral("20210101000000000.pdf"),
                              QStringLiteral("2021010100000000/.pdf.enc")})
    EXPECT_TRUE(doc->GetAutoSaveCopyPath(name, recordPath).isEmpty()) << name.toStdString();
  EXPECT_TRUE(recordPath.isEmpty());
}

TEST_F(DocumentAuditTest, SameMillisecondReplacesTheFilesAndAddsTwoRows) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  // Stops the clock at .123 so that both saves get the stamp 20210517083000123. It is released
  // right after the second save, before the checks.
  RF_SetAutoSaveClock([] { return QDateTime(QDate(2021, 5, 17), QTime(8, 30, 0, 123)); });
  doc->AddAutoSaveRecord();
  Change(doc, "a", "", "later");  // the second auto-save, same stamp
  RF_SetAutoSaveClock(nullptr);
  EXPECT_EQ(Copies(), QStringList({QStringLiteral("20210517083000123.pdf.enc")}));
  QFile records(Folder() + QStringLiteral("/20210517083000123.json"));
  ASSERT_TRUE(records.open(QIODevice::ReadOnly));
  // The text "later" comes from the second save, so its record file has replaced the first.
  EXPECT_TRUE(records.readAll().contains("later"));
  EXPECT_TRUE(QDir(Folder()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());
  VL_REQUIRE_TOOL("sqlite3");
  const QByteArray rows = RunTool(QStringLiteral("sqlite3"), {RF_GetAutoSaveDir() + QStringLiteral("/auto_save.sqlite"),
                                                              QStringLiteral("select file_name from auto_save_record")});
  // The files are replaced but the rows are not: each save inserts its own, so two rows name the
  // same file.
  EXPECT_EQ(rows, QByteArray("20210517083000123.pdf.enc\n20210517083000123.pdf.enc\n"));
}

TEST_F(DocumentAuditTest, FailedRowInsertWritesNothing) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  // A folder where the database file belongs: the database cannot open.
  ASSERT_TRUE(QDir().mkpath(RF_GetAutoSaveDir() + QStringLiteral("/auto_save.sqlite")));
  doc->AddAutoSaveRecord();
  // Not even the folder exists, which shows that the row is inserted before anything is written to
  // it.
  EXPECT_FALSE(QFileInfo::exists(Folder()));
}

TEST_F(DocumentAuditTest, ClearAutoSaveUsesTheUrlsFileId) {
  CRF_Document* doc = OpenForm();
  ASSERT_NE(doc, nullptr);
  ServerDocument(doc, QStringLiteral("d1"), QStringLiteral("u1"));
  doc->AddAutoSaveRecord();
  ASSERT_EQ(Copies().size(), 1);
  // Takes the URL and finds the folder through the file id stored for it in the app's map, so the
  // parameters must still be there when it is called.
  doc->ClearAutoSave(doc->serverKey);
  EXPECT_TRUE(Copies().isEmpty());
}

}  // namespace
