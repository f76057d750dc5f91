// Saving documents: incremental saves of signed documents with one audit
// version each, full rewrites of unsigned ones, the replace failure with its
// dialogs, copies, signing saves, moves and attachment write-back.
#include <gtest/gtest.h>

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <zlib.h>

#include "doc_test_support.h"
#include "engine/form/pdf_field_state.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/document/rf_document_save.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_system_handler.h"
#include "tests/support/vl_trail_pdf.h"
#include "engine/pdf/tests/manual_document.h"
#include "tests/support/vl_oracle_tool.h"
#include "writer_form.h"

namespace {

// Both overloads pass the length along with the pointer, so the conversion does not stop at a zero
// character. The narrow one reads its bytes as UTF-8, which is enough for the ASCII dates and the
// exported XML the tests compare.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
QString Q(const vl_bytestring& text) { return QString::fromUtf8(text.c_str(), text.get_length()); }

// The tool's output, or a null array when it failed.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
  // waitForFinished answers false after 30 seconds and also when the program cannot be started, so
  // a missing tool, a hang, a crash and a nonzero exit code all give the same null array. qpdf
  // exits with a nonzero code for mere warnings too, so a file it only warns about counts as
  // failed here.
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return QByteArray();
  QByteArray out = process.readAllStandardOutput();
  // Callers tell success from failure by isNull alone. A tool that succeeds without printing
  // anything could hand back a null array, so it is turned into an empty one that is not null.
  if (out.isNull()) out = QByteArray("");
  return out;
}

// A file that cannot be opened and an empty file both give an empty array. Comparing two results
// therefore proves something only where one side is known to have content.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dialog hooks are lambdas without captures, so what they record and what they answer has to
// live at file scope. SetUp clears the log and the next name; g_dialogStart simply holds the start
// path of the latest dialog.
QStringList g_dialogLog;
QString g_nextFileName;
QString g_dialogStart;

// Counts the notifications a save sends out. A willSave still at 0 shows that a save was refused
// before the handlers heard of it, while saved also goes up for copies, even for those that could
// not be written.
struct CountingDocHandler : IRF_DocEventHandler {
  void OnDocWillSave(CRF_Document*) override { ++willSave; }
  void OnDocSaved(CRF_Document*) override { ++saved; }
  int willSave = 0;
  int saved = 0;
};

class DocumentSaveTest : public ReaderTestBase {
 protected:
  // Each test gets its own reader, with automatic saving off so that no extra copies appear unless
  // the test turns it on. The hooks replace the message box and the file dialog, so a failing save
  // runs through to its end without a user.
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
    handler = new CountingDocHandler;
    reader->docEventHandlers.append(handler);
    reader->autoSave = 0;
    g_dialogLog.clear();
    g_nextFileName.clear();
    RF_SetSaveDialogHooks({[](CRF_Reader*, const QString& title, const QString& text) {
                             g_dialogLog << QStringLiteral("warning %1: %2").arg(title, text);
                           },
                           [](CRF_Reader*, const QString& caption, const QString& start, const QString& filter) {
                             g_dialogLog << QStringLiteral("dialog %1 %2").arg(caption, filter);
                             g_dialogStart = start;
                             // The answer of the file dialog: the empty name left by SetUp stands
                             // for a user who cancels, and a test that wants the save to go on
                             // under another name sets this variable first.
                             return g_nextFileName;
                           }});
  }
  // Undoes SetUp in reverse: the hooks go first, then the reader with its documents, and the base
  // class last because its own set-up ran first.
  void TearDown() override {
    RF_SetSaveDialogHooks({});
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // Writes a one-page form with the text fields "a" and "b" and opens it from disk. The folder
  // part of the name must exist already. The checks in here are EXPECT and not ASSERT because an
  // ASSERT can only leave a void function, so a caller has to test the returned pointer itself.
  CRF_Document* OpenForm(const QString& name, const std::string& infoBody = "/Title (t)") {
    TestForm form;
    form.AddField(0, "a", "/FT /Tx");
    form.AddField(0, "b", "/FT /Tx");
    const int info = form.pdf.Add("<< " + infoBody + " >>");
    // Run for its effect on the form's objects; the bytes it returns are dropped. The file is
    // built a second time below because the trailer needs an /Info entry pointing at the
    // dictionary added above.
    form.Build();
    const QString path = Path(name);
    EXPECT_TRUE(WriteFile(path, form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R")));
    CRF_Document* document = reader->OpenDocument(Wide(path), 0);
    EXPECT_NE(document, nullptr);
    return document;
  }
  // Queues one pending change with an empty old value and the given new one. The tests follow it
  // through modifyRecords: a save that succeeds empties that list, and one that fails, or that
  // only writes a copy, must leave the record in it.
  static void Change(CRF_Document* doc, const char* name, const char* value) {
    pdf_datetime now;
    now.set_now();
    const vl_widestring field = vl_widestring::from_utf8(name), o, n = vl_widestring::from_utf8(value);
    doc->AddModifyRecord(nullptr, now, 1, 0, &field, &o, 0, 0, 0, &n, 0, 0, 0, vl_widestring());
  }
  // The check on a signed form "doc.pdf" with one recorded change whose
  // file, then whose folder ("<prefix>-file", "<prefix>-folder") was made
  // read-only (for root as well: no write bit at all), with the folder and
  // the file's bytes before the change.
  void ForEachReadOnlyCase(const QString& prefix,
                           const std::function<void(CRF_Document*, const QString&, const QByteArray&)>& check) {
    // The two rounds differ in what stops the save: first the file has no write bit while its
    // folder does, then the folder has none while the file keeps its own. Permissions are changed
    // last, after the document has been opened and its flags set, and the check has to restore
    // them itself.
    for (const bool folderReadOnly : {false, true}) {
      SCOPED_TRACE(folderReadOnly ? "read-only folder" : "read-only file");
      const QString folder = Path(prefix + (folderReadOnly ? QStringLiteral("-folder") : QStringLiteral("-file")));
      ASSERT_TRUE(QDir().mkpath(folder));
      CRF_Document* doc = OpenForm(QFileInfo(folder).fileName() + QStringLiteral("/doc.pdf"));
      ASSERT_NE(doc, nullptr);
      // With this flag the save takes the incremental path and writes an audit version, so the
      // check can see whether a failed attempt left a version behind.
      doc->isSigned = 1;
      const QString path = Q(doc->path);
      const QByteArray before = ReadAll(path);
      Change(doc, "a", "1");
      doc->ready = 1;
      doc->modified = 1;
      if (folderReadOnly) ::chmod(QFile::encodeName(folder).constData(), 0555);
      else ::chmod(QFile::encodeName(path).constData(), 0444);
      check(doc, folder, before);
    }
  }
  // Counts opening tags in the exported trail of the open document, not of the file on disk. The
  // space after the name keeps closing tags out and means that a version is counted only when it
  // carries attributes.
  static int VersionCount(CRF_Document* doc) {
    return Q(RF_ExportModRecordsXml(doc->GetPDFDocument())).count(QStringLiteral("<version "));
  }
  // An independent reader has to accept the file. The null array of RunTool is the failure signal,
  // so the text qpdf prints does not matter.
  void CheckWithQpdf(const QString& path) {
    VL_REQUIRE_TOOL("qpdf");
    EXPECT_FALSE(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).isNull()) << path.toStdString();
  }
  int HostEvents(const QString& event) const { return FakeLog().count(event); }
  std::unique_ptr<RecordingReader> reader;
  CountingDocHandler* handler = nullptr;
};

// Shows that a signed document grows only at its end. A signature covers bytes that are already in
// the file, so changing any of them would break it; the change, the new date and the audit version
// must all come after the old last byte.
TEST_F(DocumentSaveTest, SignedDocumentAppendsAnIncrementalUpdateWithOneVersion) {
  CRF_Document* doc = OpenForm(QStringLiteral("signed.pdf"));
  ASSERT_NE(doc, nullptr);
  doc->isSigned = 1;
  const QString path = Q(doc->path);
  const QByteArray before = ReadAll(path);
  Change(doc, "a", "42");
  doc->ready = 1;
  doc->modified = 1;
  doc->changed = 1;
  doc->needSave = 1;
  doc->annotsModified = 1;
  // Opening the document may have logged events already. Clearing the log here makes the counts
  // below those of the save alone.
  FakeLog().clear();
  ASSERT_TRUE(doc->Save());
  // Needs-save and annotations-modified keep their values; the reader hears the combined state.
  EXPECT_EQ(doc->needSave, 1);
  EXPECT_EQ(doc->annotsModified, 1);
  EXPECT_EQ(FakeLog().count(QStringLiteral("modified state 1")), 1);
  const QByteArray after = ReadAll(path);
  // The size must really have grown. Without this check the prefix comparison below would also
  // hold for a save that wrote nothing.
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.left(before.size()), before);  // every earlier byte intact
  // Only the appended part is searched. The form was written with nothing but a /Title in its
  // information dictionary, so a date found here comes from the save.
  EXPECT_TRUE(after.mid(before.size()).contains("/ModDate"));
  EXPECT_EQ(VersionCount(doc), 1);
  // The pending record has moved into the version counted above, which is why the list is empty; a
  // record left here would be written again by the next save.
  EXPECT_EQ(doc->modifyRecords.GetCount(), 0);
  EXPECT_EQ(HostEvents(QStringLiteral("isModifiedChanged")), 1);
  EXPECT_EQ(handler->saved, 1);
  EXPECT_EQ(doc->changed, 0);
  EXPECT_EQ(doc->modified, 0);
  CheckWithQpdf(path);

  // No changed field: still a version while the audit setting is on.
  ASSERT_TRUE(doc->Save());
  // The count goes from 1 to 2 although no record is pending, so the number of versions follows
  // the number of saves and not the number of changes.
  EXPECT_EQ(VersionCount(doc), 2);
  CheckWithQpdf(path);
}

// The counterpart of the signed save. The extra /landed key is planted in the source so that its
// removal can be seen, and all checks run on a document reopened from disk, since the open one
// could still hold state that was never written.
TEST_F(DocumentSaveTest, UnsignedDocumentIsRewrittenWithoutAuditKeysButWithFieldStates) {
  CRF_Document* doc = OpenForm(QStringLiteral("plain.pdf"), "/Title (t) /landed 1");
  ASSERT_NE(doc, nullptr);
  Change(doc, "a", "kept");
  const QString path = Q(doc->path);
  ASSERT_TRUE(doc->Save());
  CRF_Document* reopened = reader->OpenDocument(doc->path, 0);
  ASSERT_NE(reopened, nullptr);
  pdf_object_dictionary* info = reopened->GetPDFDocument()->get_info();
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(info, "ModRecords"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(info, "landed"));
  // The new value is looked up in the field states kept beside the form. They are written even
  // though the audit keys are not, so the last value of a changed field is still recorded in an
  // unsigned file.
  pdf_object_dictionary* entry = pdf_field_states::find_entry(reopened->GetPDFDocument(), vl_widestring::from_utf8("a"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "Value")), QStringLiteral("kept"));
  EXPECT_TRUE(Q(pdf_object_dictionary::get_string(info, "ModDate")).startsWith(QStringLiteral("D:")));
  CheckWithQpdf(path);
}

// A document that has had a signature keeps its audit trail: its unsigned
// saves append a version of their own to "ModRecords" and drop nothing.
TEST_F(DocumentSaveTest, AnUnsignedSaveKeepsAnAuditTrailThatExistsAndAppendsToIt) {
  CRF_Document* doc = OpenForm(QStringLiteral("trail.pdf"), "/Title (t) /landed 1");
  ASSERT_NE(doc, nullptr);
  Change(doc, "a", "kept");
  doc->isSigned = 1;  // a version from an earlier signed state
  {
    // Builds the earlier version without writing a file: preparing a save while the document
    // counts as signed turns the pending record into a version. The inner block ends the
    // preparation before the flag is cleared, and the count of 1 below confirms that the version
    // outlives it.
    RF_SavePreparation preparation(doc);
    ASSERT_TRUE(preparation.Prepare(0, nullptr));
  }
  doc->isSigned = 0;
  ASSERT_EQ(VersionCount(doc), 1);
  const QString path = Q(doc->path);
  Change(doc, "a", "later");
  ASSERT_TRUE(doc->Save());
  CRF_Document* reopened = reader->OpenDocument(doc->path, 0);
  ASSERT_NE(reopened, nullptr);
  pdf_object_dictionary* info = reopened->GetPDFDocument()->get_info();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(info, "ModRecords"));
  // One version comes from the preparation above and one from the save, so 2 means that the old
  // trail was kept and that the unsigned save added exactly one.
  EXPECT_EQ(VersionCount(reopened), 2);
  const QString xml = Q(RF_ExportModRecordsXml(reopened->GetPDFDocument()));
  EXPECT_TRUE(xml.contains(QStringLiteral("new_val=\"later\""))) << xml.toStdString();
  pdf_object_dictionary* entry = pdf_field_states::find_entry(reopened->GetPDFDocument(), vl_widestring::from_utf8("a"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Q(pdf_object_dictionary::get_unicode_text(entry, "Value")), QStringLiteral("later"));
  CheckWithQpdf(path);
}

// Takes a failing save through both answers of the file dialog, once for a read-only file and once
// for a read-only folder. The second half depends on the first: if the cancelled attempt left a
// version or lost the pending record, the count after the successful save would not be 1.
TEST_F(DocumentSaveTest, ReplaceFailureAsksForAnotherNameAndCancelKeepsEverything) {
  ForEachReadOnlyCase(QStringLiteral("ro"), [&](CRF_Document* doc, const QString& folder, const QByteArray& before) {
    const QString path = Q(doc->path);
    // The listing is compared after the failed save. A save that could not replace the document
    // must also take away the temporary file it had written.
    const QStringList tempBefore = QDir(RF_GetPrivateTempDir()).entryList(QDir::Files);
    g_dialogLog.clear();
    EXPECT_FALSE(doc->Save());
    const QString warning = QStringLiteral(
        "warning Prompt: The document could not be saved. \nThe file may be read-only, or opened by another user. "
        "Please save the document with a different name or in a different folder.");
    // Three entries in this order: the failure is reported, the dialog opens, and because it
    // returns an empty name the failure is reported once more.
    EXPECT_EQ(g_dialogLog, QStringList({warning, QStringLiteral("dialog Save PDF File(*.pdf)"), warning}));
    // The box opens beside the document, its name proposed.
    EXPECT_EQ(g_dialogStart, QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(QDir(RF_GetPrivateTempDir()).entryList(QDir::Files), tempBefore);
    EXPECT_EQ(ReadAll(path), before);
    // The attempt is rolled back in full: the record is pending again, the document still counts
    // as modified, and the version prepared for the file has gone from the open document, key
    // included.
    EXPECT_EQ(doc->modifyRecords.GetCount(), 1);
    EXPECT_EQ(doc->modified, 1);
    EXPECT_FALSE(pdf_object_dictionary::key_exist(doc->GetPDFDocument()->get_info(), "ModRecords"));
    EXPECT_EQ(VersionCount(doc), 0);

    // A name chosen in the dialog takes this and later saves.
    g_nextFileName = Path(QFileInfo(folder).fileName() + QStringLiteral("-other.pdf"));
    EXPECT_TRUE(doc->Save());
    // The document has moved to the new name. The next save, made with the dialog answer emptied
    // again, must therefore go there without asking, and the first file must still have its old
    // bytes.
    EXPECT_EQ(Q(doc->path), g_nextFileName);
    EXPECT_EQ(VersionCount(doc), 1);
    g_nextFileName.clear();
    g_dialogLog.clear();
    EXPECT_TRUE(doc->Save());
    EXPECT_TRUE(g_dialogLog.isEmpty());
    EXPECT_EQ(ReadAll(path), before);
    CheckWithQpdf(Q(doc->path));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(path).constData(), 0644);
  });
}

// The save in place (of a host that keeps its files itself), and every save
// of a document its host marked so, never asks for another name and shows
// nothing: it answers false and keeps everything, and writes the same file
// once it can.
TEST_F(DocumentSaveTest, SaveInPlaceFailsSilentlyAndNeverTakesAnotherName) {
  // Captured by reference, so one check serves both ways of asking for a silent save: the explicit
  // SaveInPlace first and, once this is set, a plain Save of a document carrying the mark.
  bool marked = false;
  auto check = [&](CRF_Document* doc, const QString& folder, const QByteArray& before) {
    // In the first round the mark is written as 0, so the silence seen there comes from
    // SaveInPlace itself and not from the document's setting.
    doc->savesOnlyInPlace = marked ? 1 : 0;
    auto save = [&] { return marked ? doc->Save() : doc->SaveInPlace(); };
    const QString path = Q(doc->path);
    const QStringList tempBefore = QDir(RF_GetPrivateTempDir()).entryList(QDir::Files);
    // A name the dialog would give is never asked for.
    g_nextFileName = Path(QFileInfo(folder).fileName() + QStringLiteral("-other.pdf"));
    g_dialogLog.clear();
    EXPECT_FALSE(save());
    EXPECT_TRUE(g_dialogLog.isEmpty()) << g_dialogLog.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(g_nextFileName));
    EXPECT_EQ(Q(doc->path), path);
    EXPECT_EQ(QDir(RF_GetPrivateTempDir()).entryList(QDir::Files), tempBefore);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(doc->modifyRecords.GetCount(), 1);
    EXPECT_EQ(doc->modified, 1);
    EXPECT_EQ(VersionCount(doc), 0);

    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // The same call is repeated once the write bits are back. One version afterwards, and not two,
    // shows that the failed attempt left none behind.
    EXPECT_TRUE(save());
    EXPECT_TRUE(g_dialogLog.isEmpty());
    EXPECT_EQ(Q(doc->path), path);
    EXPECT_NE(ReadAll(path), before);
    EXPECT_EQ(doc->modified, 0);
    EXPECT_EQ(VersionCount(doc), 1);
    CheckWithQpdf(path);
    g_nextFileName.clear();
  };
  ForEachReadOnlyCase(QStringLiteral("in-place"), check);
  // Save of a document its host marked.
  marked = true;
  ForEachReadOnlyCase(QStringLiteral("marked"), check);
}

TEST_F(DocumentSaveTest, DocumentWithoutPathIsNotSaved) {
  CRF_Document* doc = OpenForm(QStringLiteral("nopath.pdf"));
  ASSERT_NE(doc, nullptr);
  // Removes the path of a document that is otherwise ready to save. The refusal has to come first:
  // no handler is told of a coming save, and the open document's information dictionary gets no
  // date.
  doc->path = vl_widestring();
  EXPECT_FALSE(doc->Save());
  EXPECT_EQ(handler->willSave, 0);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(doc->GetPDFDocument()->get_info(), "ModDate"));
}

// A copy must not count as a save of the document itself. The modified flag, the pending record
// and the absence of versions are all checked after a copy that worked, and the pending record
// again after one that did not.
TEST_F(DocumentSaveTest, CopiesLeaveTheDocumentAsItWas) {
  CRF_Document* doc = OpenForm(QStringLiteral("copy.pdf"));
  ASSERT_NE(doc, nullptr);
  doc->isSigned = 1;
  Change(doc, "a", "1");
  doc->modified = 1;
  // An empty name is refused before anything is written, and in that case the handlers hear
  // nothing. A name that is given but cannot be written behaves differently, as the last part of
  // this test shows.
  EXPECT_EQ(doc->SaveCopyAs(vl_widestring()), 0);
  EXPECT_EQ(handler->saved, 0);
  const QString copy = Path(QStringLiteral("copy-of.pdf"));
  EXPECT_EQ(doc->SaveCopyAs(Wide(copy)), 1);
  EXPECT_EQ(handler->saved, 1);
  EXPECT_EQ(doc->modified, 1);
  EXPECT_EQ(doc->modifyRecords.GetCount(), 1);
  EXPECT_EQ(VersionCount(doc), 0);
  CheckWithQpdf(copy);
  // A failed write still tells the handlers.
  EXPECT_EQ(doc->SaveCopyAs(Wide(Path(QStringLiteral("missing/folder/x.pdf")))), 0);
  EXPECT_EQ(handler->saved, 2);
  EXPECT_EQ(doc->modifyRecords.GetCount(), 1);
}

// Stands in for the signing step. It changes nothing in the written file and only notes what it
// can see at the moment it is called: which file it was given, the bytes in it, and what the
// document's own path holds at that time.
struct FakeSigningJob : CSG_SigningJob {
  explicit FakeSigningJob(CRF_Document* doc) : doc(doc) {}
  CRF_Document* GetDocument() const override { return doc; }
  // The document's file is read during the call because the order is the point: a test that looked
  // only after the save could not tell whether the signature was added before or after the
  // replacement.
  bool SignWrittenFile(const QString& file) override {
    seenPath = file;
    seenBytes = ReadAll(file);
    documentFileAtPatch = ReadAll(Q(doc->path));
    return true;
  }
  CRF_Document* doc;
  QString seenPath;
  QByteArray seenBytes;
  QByteArray documentFileAtPatch;
};

// A signature has to be put into the finished bytes, so the job must run on a separate file while
// the old document is still in place. The path, the old bytes and the final bytes are compared to
// fix that order.
TEST_F(DocumentSaveTest, SigningSavePatchesTheWrittenFileBeforeItReplacesTheDocument) {
  CRF_Document* doc = OpenForm(QStringLiteral("sign.pdf"));
  ASSERT_NE(doc, nullptr);
  doc->isSigned = 1;
  const QByteArray before = ReadAll(Q(doc->path));
  FakeSigningJob job(doc);
  // The record passed in carries a recognisable id. Not finding that id in the exported trail
  // shows that a signing save does not write the caller's record as a version.
  CRF_ModifyRecord ignored;
  ignored.id = vl_widestring::from_utf8("IGNORED-VERSION");
  EXPECT_EQ(doc->SaveForSignature(&ignored, doc->path, &job), 1);
  EXPECT_NE(job.seenPath, Q(doc->path));
  EXPECT_EQ(job.documentFileAtPatch, before);             // not yet replaced
  EXPECT_EQ(job.seenBytes.left(before.size()), before);   // incremental
  // The job left the file untouched, so whatever it saw must be exactly what ends up under the
  // document's name. Any later rewriting would invalidate a real signature.
  EXPECT_EQ(ReadAll(Q(doc->path)), job.seenBytes);
  EXPECT_FALSE(Q(RF_ExportModRecordsXml(doc->GetPDFDocument())).contains(QStringLiteral("IGNORED-VERSION")));
}

TEST_F(DocumentSaveTest, ReloadAndMoves) {
  CRF_Document* doc = OpenForm(QStringLiteral("move.pdf"));
  ASSERT_NE(doc, nullptr);
  // The flag decides what happens to the file left behind. With it set, the move deletes the old
  // file; it no longer applies to the second file, so adopting a third one later leaves that
  // second file in place.
  doc->temporaryCopy = 1;
  Change(doc, "a", "1");
  doc->needSave = 1;
  const QString old = Q(doc->path);
  const QString target = Path(QStringLiteral("moved.pdf"));
  EXPECT_EQ(doc->MoveToFile(target), 1);
  EXPECT_EQ(Q(doc->path), target);
  EXPECT_FALSE(QFileInfo::exists(old));
  // The record and the needs-save flag set above are both gone after the move, so the moved
  // document starts without pending work.
  EXPECT_EQ(doc->modifyRecords.GetCount(), 0);
  EXPECT_EQ(doc->needSave, 0);
  EXPECT_TRUE(doc->ReloadFile(doc->path));
  // A server key never becomes a source: the document's own file is copied.
  doc->serverKey = Wide(Path(QStringLiteral("victim.pdf")));
  // A real file is placed where the server key points. If the key were used as the source, the
  // adopted file would hold the text "keep" and fail the qpdf check at the end.
  ASSERT_TRUE(WriteFile(Path(QStringLiteral("victim.pdf")), "keep"));
  const QString adopted = Path(QStringLiteral("adopted.pdf"));
  EXPECT_EQ(doc->CopyAndAdoptFile(Wide(adopted)), 1);
  EXPECT_EQ(Q(doc->path), adopted);
  EXPECT_TRUE(doc->serverKey.is_empty());
  EXPECT_TRUE(QFileInfo::exists(target));  // not a temporary copy: kept
  EXPECT_EQ(ReadAll(Path(QStringLiteral("victim.pdf"))), QByteArray("keep"));
  CheckWithQpdf(adopted);
}

// A document read from memory has no file to re-read or replace.
TEST_F(DocumentSaveTest, DocumentFromMemoryCannotReload) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx");
  // Declared before the document and so destroyed after it. The stream is built over this string's
  // memory, and the document may go on reading from it for as long as it lives.
  const std::string bytes = form.Build();
  CRF_Document doc(reader.get());
  auto* stream = vl_new<vl_memory_streamreader>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<int32_t>(bytes.size()), false);
  ASSERT_EQ(doc.LoadFromStream(stream), 0);
  // Reloading is refused whatever name is given, and saving is refused too, since a document
  // loaded this way was never given a path of its own.
  EXPECT_FALSE(doc.ReloadFile(Wide(Path(QStringLiteral("any.pdf")))));
  EXPECT_FALSE(doc.Save());
}

// An attachment opened as a document of its own is written back into the file specification of the
// document it came from. The source starts with a three-byte embedded stream, and the attached
// document is tied to it by hand through the two fields set below.
TEST_F(DocumentSaveTest, AttachmentWriteBackWithSizeLimit) {
  TestForm form;
  form.AddField(0, "a", "/FT /Tx");
  const int embedded = form.pdf.Add("<< /Type /EmbeddedFile /Length 3 >>\nstream\nold\nendstream");
  const int spec = form.pdf.Add("<< /Type /Filespec /F (a.pdf) /EF << /F " + std::to_string(embedded) + " 0 R >> >>");
  const QString sourcePath = Path(QStringLiteral("source.pdf"));
  ASSERT_TRUE(WriteFile(sourcePath, form.Build()));
  CRF_Document* source = reader->OpenDocument(Wide(sourcePath), 0);
  ASSERT_NE(source, nullptr);
  CRF_Document* attached = OpenForm(QStringLiteral("attached.pdf"));
  ASSERT_NE(attached, nullptr);
  attached->sourceDocument = source;
  attached->attachment = pdf_object::get_dict(source->GetPDFDocument()->get_indirect_object(static_cast<uint32_t>(spec)));
  ASSERT_NE(attached->attachment, nullptr);
  const QString file = Q(attached->path);

  // The limit itself is still accepted and one byte more is refused. The oversized round runs
  // first, while the source still holds its original stream, and the changed flag is cleared in
  // each round so that one result cannot hide the other.
  for (const qint64 size : {kRF_MaxAttachmentWriteBack + 1, kRF_MaxAttachmentWriteBack}) {
    SCOPED_TRACE(size);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    // Growing the file with resize is enough, as only its length and checksum matter here; the
    // content no longer needs to be a readable PDF. The file is closed before the write-back opens
    // it.
    ASSERT_TRUE(out.resize(size));
    out.close();
    g_dialogLog.clear();
    source->changed = 0;
    attached->WriteBackToSource();
    // The specification is read again in each round, because a write-back may put a different
    // stream object in place of the earlier one.
    pdf_filespec filespec(attached->attachment);
    pdf_object_stream* stream = filespec.get_embedded_stream();
    ASSERT_NE(stream, nullptr);
    if (size > kRF_MaxAttachmentWriteBack) {
      EXPECT_EQ(g_dialogLog, QStringList({QStringLiteral("warning Warning: The file is too huge to add!")}));
      EXPECT_EQ(source->changed, 0);
      continue;
    }
    EXPECT_TRUE(g_dialogLog.isEmpty());
    EXPECT_EQ(source->changed, 1);
    pdf_object_dictionary* params = pdf_object_dictionary::get_dict(stream->dict, "Params");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(pdf_object_dictionary::get_integer(params, "Size"), size);
    const vl_bytestring sum = pdf_object_dictionary::get_string(params, "CheckSum");
    // The digest is stored as 16 raw bytes, not as hexadecimal text. Any of them may be zero,
    // which is why the comparison below gives the length explicitly and does not rely on a
    // terminator.
    ASSERT_EQ(sum.get_length(), 16);
    QFile whole(file);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray(sum.c_str(), 16), QCryptographicHash::hash(whole.readAll(), QCryptographicHash::Md5));
    EXPECT_TRUE(Q(pdf_object_dictionary::get_string(params, "CreationDate")).startsWith(QStringLiteral("D:")));
    EXPECT_TRUE(Q(pdf_object_dictionary::get_string(params, "ModDate")).startsWith(QStringLiteral("D:")));
  }
}

TEST_F(DocumentSaveTest, ReplaceIsRefusedForReadOnlyTargetsAndTempFilesArePrivate) {
  // The call is used here only to obtain the path of a temporary file. Its folder is what the next
  // checks look at, and the file itself then serves as the source of the replacement.
  const QString temp = RF_Md5OfDataViaTempFile(QString());
  ASSERT_FALSE(temp.isEmpty());
  struct stat st {};
  // lstat does not follow a symbolic link, so the directory check would fail if the folder were a
  // link to a directory. The mode must be exactly 0700, with nothing for group or others, and the
  // owner must be the current user.
  ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(temp).absolutePath()).constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  ASSERT_TRUE(WriteFile(temp, "new"));
  const QString target = Path(QStringLiteral("target.pdf"));
  ASSERT_TRUE(WriteFile(target, "old"));
  ::chmod(QFile::encodeName(target).constData(), 0444);
  // The target has lost its write bit while its folder has not. Renaming over it would be possible
  // on POSIX, so the refusal must come from looking at the file, and its old content must survive.
  EXPECT_FALSE(RF_ReplaceFile(temp, target));
  EXPECT_EQ(ReadAll(target), QByteArray("old"));
  ::chmod(QFile::encodeName(target).constData(), 0644);
  EXPECT_TRUE(RF_ReplaceFile(temp, target));
  EXPECT_EQ(ReadAll(target), QByteArray("new"));
  // Cleans up in case the replacement left the source in place; removing a file that is already
  // gone only returns false.
  QFile::remove(temp);
}

}  // namespace

namespace {

// Makes the text of a stream object. The dictionary is given without its brackets and the length
// is counted from the data, so the two cannot drift apart: an empty dictionary with "orphan data"
// gives /Length 11. The line break before "endstream" is not part of that count.
std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Tests of what a full rewrite merges, drops and keeps. They share the fixture above and judge the
// written file, mostly by opening it again, because the open document goes on holding objects that
// the file no longer has.
class CompactionTest : public DocumentSaveTest {
 protected:
  // Saves the unsigned document and opens the result.
  CRF_Document* SaveAndReopen(CRF_Document* doc) {
    // The first document stays open beside the reopened one. Object numbers can be compared
    // between the two because the rewrite keeps them and does not renumber.
    EXPECT_TRUE(doc->Save());
    CheckWithQpdf(Q(doc->path));
    CRF_Document* reopened = reader->OpenDocument(doc->path, 0);
    EXPECT_NE(reopened, nullptr);
    return reopened;
  }
  // For a reopened document this tells whether the number is in use in the file. Asked of the
  // document that was saved, it would still find objects that were left out.
  static bool Exists(CRF_Document* doc, int number) {
    return doc->GetPDFDocument()->get_indirect_object(static_cast<uint32_t>(number)) != nullptr;
  }
};

TEST_F(CompactionTest, IdenticalFontsMergeIntoTheLowerNumber) {
  TestForm form;
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const int fontA = form.pdf.Add(font);
  const int fontB = form.pdf.Add(font);
  const int fontC = form.pdf.Add(font);  // a third copy: merged like the second
  // The appearance streams would be identical once their fonts are merged. The /Extra entries in
  // the second and third keep them different, so the font is the only thing expected to merge.
  const int apA = form.pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 " +
                                      std::to_string(fontA) + " 0 R >> >>", "BT /F1 12 Tf ET"));
  const int apB = form.pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 " +
                                      std::to_string(fontB) + " 0 R >> >> /Extra 1", "BT /F1 12 Tf ET"));
  const int apC = form.pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 " +
                                      std::to_string(fontC) + " 0 R >> >> /Extra 2", "BT /F1 12 Tf ET"));
  // Differ only in the target of a reference: never merged.
  const int target1 = form.pdf.Add("<< /V 1 >>");
  const int target2 = form.pdf.Add("<< /V 2 >>");
  const int holder1 = form.pdf.Add("<< /Ref " + std::to_string(target1) + " 0 R >>");
  const int holder2 = form.pdf.Add("<< /Ref " + std::to_string(target2) + " 0 R >>");
  // Unreachable, and an object only it references.
  const int orphanChild = form.pdf.Add("<< /Child true >>");
  const int orphan = form.pdf.Add("<< /Kid " + std::to_string(orphanChild) + " 0 R >>");
  form.AddField(0, "a", "/FT /Tx /AP << /N " + std::to_string(apA) + " 0 R >>");
  form.AddField(0, "b", "/FT /Tx /AP << /N " + std::to_string(apB) + " 0 R >>");
  form.AddField(0, "c", "/FT /Tx /AP << /N " + std::to_string(apC) + " 0 R >>");
  // Byte-identical annotations stay two.
  const int square1 = form.AddAnnot(0, "/Subtype /Square /Rect [0 0 10 10]", false);
  const int square2 = form.AddAnnot(0, "/Subtype /Square /Rect [0 0 10 10]", false);
  // The information dictionary refers to both holders, and through them to their targets. Without
  // these entries the four objects would be unreachable and would be removed before the question
  // of merging arose.
  const int info = form.pdf.Add("<< /H1 " + std::to_string(holder1) + " 0 R /H2 " + std::to_string(holder2) + " 0 R >>");
  form.Build();
  const QString path = Path(QStringLiteral("compact.pdf"));
  ASSERT_TRUE(WriteFile(path, form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R")));
  CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(doc, nullptr);
  CRF_Document* saved = SaveAndReopen(doc);
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(Exists(saved, fontA));
  EXPECT_FALSE(Exists(saved, fontB));
  EXPECT_FALSE(Exists(saved, fontC));
  for (const int ap : {apB, apC}) {
    pdf_object_stream* stream = static_cast<pdf_object_stream*>(saved->GetPDFDocument()->get_indirect_object(ap));
    ASSERT_NE(stream, nullptr) << ap;
    pdf_object_dictionary* fonts =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(stream->dict, "Resources"), "Font");
    ASSERT_NE(fonts, nullptr) << ap;
    // The entry may be a reference, so it is resolved first and the number of the object found is
    // compared. Both remaining appearances must now lead to the lowest of the three font numbers.
    EXPECT_EQ(pdf_object::get_direct(pdf_object_dictionary::get_element(fonts, "F1"))->objnum,
              static_cast<uint32_t>(fontA))
        << ap;
  }
  EXPECT_TRUE(Exists(saved, holder1) && Exists(saved, holder2) && Exists(saved, target1) && Exists(saved, target2));
  EXPECT_TRUE(Exists(saved, square1) && Exists(saved, square2));
  EXPECT_FALSE(Exists(saved, orphan));
  EXPECT_FALSE(Exists(saved, orphanChild));

  VL_REQUIRE_TOOL("qpdf");
  const QString xref = QString::fromUtf8(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-xref"), Q(doc->path)}));
  // qpdf lists only objects in use: the merged number is free.
  ASSERT_TRUE(xref.contains(QStringLiteral("\n%1/0: uncompressed").arg(fontA)) || xref.startsWith(QStringLiteral("%1/0:").arg(fontA)));
  EXPECT_FALSE(xref.contains(QStringLiteral("\n%1/0: uncompressed").arg(fontB))) << xref.toStdString();
  EXPECT_FALSE(xref.contains(QStringLiteral("\n%1/0: uncompressed").arg(fontC))) << xref.toStdString();
}

// What the clean-up merges or removes is left out of the written file only:
// a holder (a font cache, a form layer) that kept a pointer to such an
// object still finds it under its own number, the object is still there for
// lookups, and when the holder refers to it again the next save writes it
// and the file stays whole (qpdf lists a dangling reference as a null).
TEST_F(CompactionTest, ObjectsTheCleanUpDropsStayWholeInTheOpenDocument) {
  VL_REQUIRE_TOOL("qpdf");
  TestForm form;
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const int fontA = form.pdf.Add(font);
  const int fontB = form.pdf.Add(font);
  const int apA = form.pdf.Add(Stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 " +
                                      std::to_string(fontA) + " 0 R >> >>", "BT /F1 9 Tf ET"));
  const int apB = form.pdf.Add(Stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 " +
                                      std::to_string(fontB) + " 0 R >> >> /Other 1", "BT /F1 9 Tf ET"));
  const int orphan = form.pdf.Add("<< /Lonely 1 >>");
  const int orphanStream = form.pdf.Add(Stream("", "orphan data"));
  form.AddField(0, "a", "/FT /Tx /AP << /N " + std::to_string(apA) + " 0 R >>");
  form.AddField(0, "b", "/FT /Tx /AP << /N " + std::to_string(apB) + " 0 R >>");
  const int info = form.pdf.Add("<< /Title (t) >>");
  form.Build();
  const QString path = Path(QStringLiteral("holders.pdf"));
  ASSERT_TRUE(WriteFile(path, form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R")));
  CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(doc, nullptr);
  pdf_document* pdf = doc->GetPDFDocument();
  // The pointers are taken before the save, as a font cache would hold them. The font is one that
  // gets merged away, the other two are unreachable, so both ways of being left out of the file
  // are covered.
  pdf_object* heldFont = pdf->get_indirect_object(fontB);
  pdf_object* heldOrphan = pdf->get_indirect_object(orphan);
  pdf_object* heldStream = pdf->get_indirect_object(orphanStream);
  ASSERT_TRUE(heldFont && heldOrphan && heldStream);

  ASSERT_TRUE(doc->Save());
  const QString xref = QString::fromUtf8(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-xref"), path}));
  for (int dropped : {fontB, orphan, orphanStream})
    EXPECT_FALSE(xref.contains(QStringLiteral("\n%1/0: uncompressed").arg(dropped))) << xref.toStdString();
  {
    // One subsection from 0, the dropped numbers listed as free entries.
    const QByteArray bytes = ReadAll(path);
    // The search text is 7 characters long, so adding 7 gives the first byte after it. If it is
    // missing, lastIndexOf gives -1 and the sum is 6, which the next line catches. The leading
    // line break keeps "startxref" from matching.
    const int table = bytes.lastIndexOf("\nxref\r\n") + 7;
    ASSERT_GE(table, 7);
    const QList<QByteArray> lines = bytes.mid(table, bytes.indexOf("trailer", table) - table).trimmed().split('\n');
    int headers = 0;
    // The header of a subsection has two parts, such as "0 25", while an entry has three, such as
    // "0000000000 65535 f". Counting the lines with two parts therefore counts the subsections.
    for (const QByteArray& line : lines) headers += line.trimmed().split(' ').size() == 2 ? 1 : 0;
    EXPECT_EQ(headers, 1);
    EXPECT_TRUE(lines.value(0).startsWith("0 ")) << lines.value(0).toStdString();
    EXPECT_TRUE(lines.value(orphan + 1).trimmed().endsWith(" f")) << lines.value(orphan + 1).toStdString();
  }
  for (auto [held, number] : {std::pair{heldFont, fontB}, {heldOrphan, orphan}, {heldStream, orphanStream}}) {
    EXPECT_EQ(held->objnum, static_cast<uint32_t>(number));
    EXPECT_EQ(pdf->get_indirect_object(static_cast<uint32_t>(number)), held);
  }
  // A new object is numbered above everything the document still holds.
  const uint32_t added = pdf->add_indirect_object(pdf_new_dictionary());
  EXPECT_GT(added, static_cast<uint32_t>(std::max({fontB, orphan, orphanStream, info})));
  EXPECT_EQ(pdf->get_indirect_object(static_cast<uint32_t>(fontB)), heldFont);

  // The holders use them again.
  pdf_object_dictionary* acroform = pdf_object_dictionary::get_dict(pdf->get_root(), "AcroForm");
  pdf_object_dictionary* dr = pdf_new_dictionary();
  pdf_object_dictionary* drFonts = pdf_new_dictionary();
  ASSERT_TRUE(pdf_object_dictionary::set_at(acroform, "DR", dr));
  ASSERT_TRUE(pdf_object_dictionary::set_at(dr, "Font", drFonts));
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(drFonts, "F9", pdf, heldFont->objnum));
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(pdf->get_info(), "Kept", pdf, heldOrphan->objnum));
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(pdf->get_info(), "KeptStream", pdf, heldStream->objnum));
  ASSERT_TRUE(doc->Save());
  CheckWithQpdf(path);
  const QByteArray json = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), path});
  // The "qpdf" value of the JSON output is an array whose second element maps object names to
  // their content, hence at(1). The map is checked for being non-empty, as otherwise the loop
  // below would pass without looking at anything.
  const QJsonObject objects = QJsonDocument::fromJson(json).object()[QStringLiteral("qpdf")].toArray().at(1).toObject();
  ASSERT_FALSE(objects.isEmpty());
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    EXPECT_FALSE(entry.contains(QStringLiteral("value")) && entry[QStringLiteral("value")].isNull())
        << it.key().toStdString() << " is referenced but missing";
  }
  EXPECT_EQ(ReadAll(path).indexOf("4294967295"), -1);
  CRF_Document* reopened = reader->OpenDocument(doc->path, 0);
  ASSERT_NE(reopened, nullptr);
  pdf_object_dictionary* readInfo = reopened->GetPDFDocument()->get_info();
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object_dictionary::get_dict(readInfo, "Kept"), "Lonely"), 1);
  pdf_object_stream* readStream = pdf_as_stream(pdf_object_dictionary::get_element_value(readInfo, "KeptStream"));
  ASSERT_NE(readStream, nullptr);
  pdf_stream_acc acc;
  // The stream is decoded and its text compared, so it is not enough that the object exists: its
  // data must have come through two saves unchanged.
  acc.load_all_data(readStream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), "orphan data");
  pdf_object_dictionary* readAcroform = pdf_object_dictionary::get_dict(reopened->GetPDFDocument()->get_root(), "AcroForm");
  pdf_object_dictionary* readFont =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(readAcroform, "DR"), "Font"), "F9");
  EXPECT_EQ(pdf_object_dictionary::get_string(readFont, "BaseFont"), vl_bytestring("Helvetica"));
}

TEST_F(CompactionTest, DefaultResourceFontsByUse) {
  // One row for each place in which a font can be used without any default appearance naming it.
  // In both rows F1 is used by a plain appearance and must stay in the form's resources, while F2
  // is the font whose entry is in question.
  struct Case {
    const char* what;
    bool checkBox;       // the used font sits only in the on state of a check box
    bool contentsArray;  // the page selects the other font through an array of contents
    bool drEntryKept;
  } cases[] = {
      {"on-state font loses its entry", true, false, false},
      {"content array adds no font", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestForm form;
    const int used = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int onOnly = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    const std::string resources = "/Resources << /Font << /F1 " + std::to_string(used) + " 0 R >> >>";
    const int offAp = form.pdf.Add(Stream("/Subtype /Form /BBox [0 0 10 10] " + resources, "BT /F1 9 Tf ET"));
    const int onAp = form.pdf.Add(Stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F2 " +
                                         std::to_string(onOnly) + " 0 R >> >>", "BT /F2 9 Tf ET"));
    // In the first case F2 is reached only through the /Yes state of the check box. In the second
    // the field uses the plain appearance alone, and the stream holding F2 is referenced by
    // nothing.
    if (c.checkBox)
      form.AddField(0, "c", "/FT /Btn /AP << /N << /Off " + std::to_string(offAp) + " 0 R /Yes " +
                                std::to_string(onAp) + " 0 R >> >>");
    else
      form.AddField(0, "c", "/FT /Tx /AP << /N " + std::to_string(offAp) + " 0 R >>");
    form.Build();
    // The form's default resources name both fonts.
    form.pdf.Set(form.acroform, form.pdf.objects[form.acroform - 1].substr(0, form.pdf.objects[form.acroform - 1].size() - 2) +
                                    "/DR << /Font << /F1 " + std::to_string(used) + " 0 R /F2 " + std::to_string(onOnly) +
                                    " 0 R >> >> >>");
    if (c.contentsArray) {
      const int content = form.pdf.Add(Stream("", "BT /F2 12 Tf ET"));
      // Object numbers start at 1 and the vector at 0, hence the subtraction. Cutting the last two
      // characters takes off the closing ">>" so that further entries can be added before it is
      // put back.
      std::string& page = form.pdf.objects[form.pages[0] - 1];
      page = page.substr(0, page.size() - 2) + "/Contents [" + std::to_string(content) +
             " 0 R] /Resources << /Font << /F2 " + std::to_string(onOnly) + " 0 R >> >> >>";
    }
    const QString path = Path(QStringLiteral("fonts-%1.pdf").arg(c.checkBox ? 1 : 2));
    ASSERT_TRUE(WriteFile(path, form.pdf.Build(form.catalog)));
    CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(doc, nullptr);
    CRF_Document* saved = SaveAndReopen(doc);
    ASSERT_NE(saved, nullptr);
    pdf_object_dictionary* acroform = pdf_object_dictionary::get_dict(saved->GetPDFDocument()->get_root(), "AcroForm");
    pdf_object_dictionary* drFonts = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
    ASSERT_NE(drFonts, nullptr);
    EXPECT_TRUE(pdf_object_dictionary::key_exist(drFonts, "F1"));
    // Only the entry in the default resources is judged here. The font object itself must remain,
    // because an appearance or the page refers to it directly.
    EXPECT_EQ(pdf_object_dictionary::key_exist(drFonts, "F2"), c.drEntryKept);
    // Still referenced by an appearance or the page: the font object stays.
    EXPECT_TRUE(Exists(saved, onOnly));
  }
}

namespace {

// Flate-packs `count` spaces, then `tail`, a block at a time: a bomb made
// without holding what it expands to.
std::string DeflateSpaces(size_t count, const std::string& tail) {
  // A failed start of zlib gives an empty string, for which the caller's own size checks are the
  // safeguard. The result is a zlib stream, the format that /FlateDecode expects.
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return {};
  const std::string block(1 << 20, ' ');
  std::string out;
  char buffer[1 << 16];
  auto feed = [&](const char* data, size_t size, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    // deflate may need several calls for one input. As long as it fills the whole buffer there may
    // be more to come; once it leaves room, the input has been consumed and the loop can end.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  };
  // One block of 1 MiB is fed again and again, and the last feed is cut to what is still due: 512
  // MiB takes 512 feeds. Only the tail is sent with Z_FINISH, as nothing may follow it in the
  // stream.
  for (size_t done = 0; done < count; done += block.size()) feed(block.data(), std::min(block.size(), count - done), Z_NO_FLUSH);
  feed(tail.data(), tail.size(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// The peak resident size since the last reset, in bytes (VmHWM); the reset
// starts it again at the present size.
qint64 PeakResident(bool reset) {
  // Linux takes the value 5 in this file as the request to reset the peak. Reading comes after the
  // reset, so a call with true returns the new starting point for a later comparison.
  if (reset) {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
  }
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // The kernel gives the value in kB, so it is multiplied by 1024. A line "VmHWM:  51200 kB"
  // yields 51200 after trimming and splitting, which makes 52428800 bytes. If the file or the line
  // is missing the answer is -1, which the test rejects.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

}  // namespace

// A changed document whose page content is a Flate bomb (two Flate stages,
// 1.8 KB expanding to 512 MiB of spaces and then a font selection) saves
// in bounded memory: the save reads the content only so far, keeps every
// font the page names (it cannot know the rest), and writes the stream as
// its original encoded bytes.
TEST_F(CompactionTest, AFlateBombPageSavesInBoundedMemoryAndKeepsItsBytes) {
  const std::string inner = DeflateSpaces(size_t{512} << 20, "BT /F2 12 Tf (x) Tj ET");
  // qCompress puts the uncompressed size in four bytes before the zlib data. They are cut off
  // because a PDF reader expects the bare stream. This is the second packing, which the two
  // filters named further down undo in turn.
  const QByteArray packed = qCompress(QByteArray::fromStdString(inner), 9).mid(4);
  ASSERT_GT(packed.size(), 0);
  // Keeps the test honest: the file must be small, so that any large growth in memory can only
  // come from expanding the content.
  ASSERT_LT(packed.size(), 64 * 1024);
  TestForm form;
  const int helvetica = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int courier = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  form.AddField(0, "name", "/FT /Tx /DA (/F1 10 Tf 0 g)");
  form.Build();
  std::string& acroform = form.pdf.objects[form.acroform - 1];
  // The form's resources list both fonts. F1 is named by the field's default appearance and F2
  // only by the page and by the end of its packed content, so the two entries depend on different
  // rules.
  acroform = acroform.substr(0, acroform.size() - 2) + "/DR << /Font << /F1 " + std::to_string(helvetica) +
             " 0 R /F2 " + std::to_string(courier) + " 0 R >> >> >>";
  const int content = form.pdf.Add("<< /Filter [/FlateDecode /FlateDecode] /Length " + std::to_string(packed.size()) +
                                   " >>\nstream\n" + packed.toStdString() + "\nendstream");
  std::string& page = form.pdf.objects[form.pages[0] - 1];
  page = page.substr(0, page.size() - 2) + "/Contents " + std::to_string(content) + " 0 R /Resources << /Font << /F2 " +
         std::to_string(courier) + " 0 R >> >> >>";
  const QString path = Path(QStringLiteral("bomb.pdf"));
  ASSERT_TRUE(WriteFile(path, form.pdf.Build(form.catalog)));
  CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(doc, nullptr);
  // Nothing was edited in this test, so the document is marked as changed by hand before it is
  // saved.
  doc->SetChanged(1, 1);
  const qint64 before = PeakResident(true);
  ASSERT_GT(before, 0);
  ASSERT_TRUE(doc->Save());
  const qint64 growth = PeakResident(false) - before;
  // The bound lies well under the 512 MiB that the content expands to, so a save holding all of it
  // in memory would fail, while ordinary working memory fits.
  EXPECT_LT(growth, qint64{200} << 20) << growth;
  CRF_Document* saved = reader->OpenDocument(doc->path, 0);
  ASSERT_NE(saved, nullptr);
  pdf_object_dictionary* savedPage = saved->GetPDFDocument()->get_page(0);
  ASSERT_NE(savedPage, nullptr);
  pdf_object* contents = pdf_object_dictionary::get_element_value(savedPage, "Contents");
  ASSERT_NE(contents, nullptr);
  ASSERT_EQ(contents->type, pdf_type_stream);
  // The number is taken from the saved page, so qpdf is asked for the very stream that the page
  // uses. It must not be 0, which would mean a stream without a number of its own.
  const uint32_t number = contents->objnum;
  ASSERT_NE(number, 0u);
  // qpdf reads the written file and hands back the stream's stored bytes
  // (a --check would expand the bomb itself).
  VL_REQUIRE_TOOL("qpdf");
  const QString file = Q(doc->path);
  EXPECT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), file}).trimmed(), QByteArray("1"));
  // Comparing the raw data with the packed bytes shows that the stream was neither unpacked nor
  // packed anew on its way through the save.
  EXPECT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=%1").arg(number),
                                             QStringLiteral("--raw-stream-data"), file}),
            packed);
  pdf_object_dictionary* dr =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(saved->GetPDFDocument()->get_root(), "AcroForm"), "DR");
  pdf_object_dictionary* drFonts = pdf_object_dictionary::get_dict(dr, "Font");
  EXPECT_TRUE(pdf_object_dictionary::key_exist(drFonts, "F1"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(drFonts, "F2"));
}

// Two checks on one file: a copy that fails must leave the open document's objects alone, and a
// form in which no used font can be found keeps its resource entries. The field has neither an
// appearance nor a default appearance, so nothing names F1 or F2.
TEST_F(CompactionTest, FormWithoutUsedFontsKeepsThemAndFailedCopyRestores) {
  TestForm form;
  const int f1 = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int dup = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int orphan = form.pdf.Add("<< /Lonely 1 >>");
  form.AddField(0, "a", "/FT /Tx");
  form.Build();
  std::string& acro = form.pdf.objects[form.acroform - 1];
  acro = acro.substr(0, acro.size() - 2) + "/DR << /Font << /F1 " + std::to_string(f1) + " 0 R /F2 " +
         std::to_string(dup) + " 0 R >> >> >>";
  const QString path = Path(QStringLiteral("nofonts.pdf"));
  ASSERT_TRUE(WriteFile(path, form.pdf.Build(form.catalog)));
  CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(doc, nullptr);
  // A copy that cannot be written leaves every object where it was.
  EXPECT_EQ(doc->SaveCopyAs(Wide(Path(QStringLiteral("no/such/folder.pdf")))), 0);
  EXPECT_TRUE(Exists(doc, orphan));
  EXPECT_TRUE(Exists(doc, dup));
  CRF_Document* saved = SaveAndReopen(doc);
  ASSERT_NE(saved, nullptr);
  pdf_object_dictionary* acroform = pdf_object_dictionary::get_dict(saved->GetPDFDocument()->get_root(), "AcroForm");
  pdf_object_dictionary* drFonts = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
  ASSERT_NE(drFonts, nullptr);
  // Only the names are checked, not the objects behind them: the two fonts are identical, so both
  // names may lead to one object after the save.
  EXPECT_TRUE(pdf_object_dictionary::key_exist(drFonts, "F1"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(drFonts, "F2"));
  EXPECT_FALSE(Exists(saved, orphan));
}

// The saved file as qpdf reads it: every object by number, the trailer.
struct QpdfView {
  QJsonObject objects;
  // Follows one reference. A value such as "12 0 R" is looked up under "obj:12 0 R"; for a stream
  // the dictionary is returned and not the data. In this JSON form real strings start with "u:" or
  // "b:", so text cannot be mistaken for a reference. An object that is missing gives an undefined
  // value.
  QJsonValue Resolve(const QJsonValue& value) const {
    static const QRegularExpression reference(QStringLiteral("^(\\d+) (\\d+) R$"));
    if (!value.isString()) return value;
    const QRegularExpressionMatch m = reference.match(value.toString());
    if (!m.hasMatch()) return value;
    QJsonObject object = objects.value(QStringLiteral("obj:") + value.toString()).toObject();
    if (object.contains(QStringLiteral("stream")))
      return object.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"));
    return object.value(QStringLiteral("value"));
  }
  // Resolves the holder and then the member, so either may be direct or a reference. A missing
  // step becomes an empty object, which lets callers chain lookups without testing each one.
  QJsonObject Dict(const QJsonValue& holder, const char* key) const {
    return Resolve(Resolve(holder).toObject().value(QLatin1String(key))).toObject();
  }
};

bool ReadWithQpdf(const QString& path, QpdfView& view) {
  const QByteArray json = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), path});
  const QJsonArray parts = QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray();
  // A failed tool run gives no JSON and so an empty array. That is reported as false and is not
  // passed off as a file without objects.
  if (parts.size() < 2) return false;
  view.objects = parts.at(1).toObject();
  return true;
}

// The font names every "/DA" string of the file selects, at any depth of
// any object.
QSet<QString> DefaultAppearanceFonts(const QpdfView& view) {
  // Matches a name, a number and the operator Tf: "/ZaDb 0 Tf 0 g" gives "ZaDb". The size may be
  // 0, signed or fractional, and only the name is captured.
  static const QRegularExpression selection(QStringLiteral("/([^\\s/()<>\\[\\]]+)\\s+[-+.0-9]+\\s+Tf"));
  QSet<QString> names;
  // A std::function, because the lambda has to call itself. It does not follow references: each
  // object is visited from the top-level map, so objects that refer to each other in a circle
  // cannot make it run on.
  std::function<void(const QJsonValue&)> walk = [&](const QJsonValue& value) {
    if (value.isArray()) {
      for (const QJsonValue& element : value.toArray()) walk(element);
    } else if (value.isObject()) {
      const QJsonObject object = value.toObject();
      for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("/DA") && it.value().isString()) {
          QString text = it.value().toString();
          // qpdf marks text with "u:" and writes other strings as hexadecimal after "b:". The
          // second kind is turned back into characters first, or a font named in such a string
          // would be overlooked.
          if (text.startsWith(QLatin1String("u:"))) text = text.mid(2);
          else if (text.startsWith(QLatin1String("b:"))) text = QString::fromLatin1(QByteArray::fromHex(text.mid(2).toLatin1()));
          for (auto m = selection.globalMatch(text); m.hasNext();) names.insert(m.next().captured(1));
        } else {
          walk(it.value());
        }
      }
    }
  };
  for (auto it = view.objects.begin(); it != view.objects.end(); ++it) walk(it.value());
  return names;
}

// Walks from the trailer through the catalog and the form to the font dictionary of its default
// resources, and returns the names without their slash so that they compare directly with those
// found in default appearances. A file without a form gives an empty set.
QSet<QString> DefaultResourceFonts(const QpdfView& view) {
  const QJsonValue root = view.objects.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value"))
                              .toObject().value(QStringLiteral("/Root"));
  const QJsonObject acroform = view.Dict(root, "/AcroForm");
  const QJsonObject fonts = view.Dict(view.Resolve(acroform.value(QStringLiteral("/DR"))), "/Font");
  QSet<QString> names;
  for (auto it = fonts.begin(); it != fonts.end(); ++it) names.insert(it.key().mid(1));
  return names;
}

// A form as pdf-lib writes it: a text field, a check box and a radio group
// whose default appearances select ZapfDingbats from the form's resources,
// which the check marks' drawn appearances never name.
bool WritePdfLibForm(const QString& node, const QString& path) {
  // The script is written beside the PDF it will produce. It is closed before node starts, so that
  // everything written has left the buffer.
  const QString script = path + QStringLiteral(".js");
  QFile file(script);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(R"(const { PDFDocument, StandardFonts, PDFName, PDFString } = require('pdf-lib');
const fs = require('fs');
(async () => {
  const doc = await PDFDocument.create();
  const page = doc.addPage([612, 792]);
  const form = doc.getForm();
  const helv = await doc.embedFont(StandardFonts.Helvetica);
  const zadb = await doc.embedFont(StandardFonts.ZapfDingbats);
  const name = form.createTextField('name');
  name.setText('Ann');
  name.addToPage(page, { x: 50, y: 700, width: 200, height: 24, font: helv });
  const consent = form.createCheckBox('consent');
  consent.addToPage(page, { x: 50, y: 650, width: 16, height: 16 });
  consent.check();
  const arm = form.createRadioGroup('arm');
  arm.addOptionToPage('A', page, { x: 50, y: 600, width: 16, height: 16 });
  arm.addOptionToPage('B', page, { x: 100, y: 600, width: 16, height: 16 });
  arm.select('B');
  consent.acroField.setDefaultAppearance('/ZaDb 0 Tf 0 g');
  arm.acroField.setDefaultAppearance('/ZaDb 0 Tf 0 g');
  form.acroForm.dict.set(PDFName.of('DR'), doc.context.obj({ Font: { Helvetica: helv.ref, ZaDb: zadb.ref } }));
  fs.writeFileSync(process.argv[2], await doc.save({ useObjectStreams: false }));
})().catch(e => { console.error(e); process.exit(1); });
)");
  file.close();
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // NODE_PATH is how a script outside the library's folder finds it with require. It is added to a
  // copy of the environment, so the test process itself stays as it was.
  environment.insert(QStringLiteral("NODE_PATH"), node);
  process.setProcessEnvironment(environment);
  // Run as a file, the script sees the first argument after its own name as argv[2], which is why
  // it writes to that path. A script given with -e would find it at argv[1].
  process.start(QStringLiteral("node"), {script, path});
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A hand-written form naming its fonts only in default appearances: the
// form's own (/TiRo), a check box's (/ZaDb), radio widgets' below a field
// without one, and a widget two levels of kids down (/Cour); /Helv is
// named in a text field's appearance too; /Symb by nothing at all.
std::string HandWrittenDaForm() {
  TestPdf pdf;
  // The numbers are reserved first because these objects refer to one another: the page names its
  // annotations, while the annotations name the page. The contents are filled in with Set once all
  // numbers are known.
  const int catalog = pdf.Reserve(), pagesRoot = pdf.Reserve(), acroform = pdf.Reserve(), page = pdf.Reserve();
  auto font = [&](const char* base) {
    return pdf.Add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " >>");
  };
  const int helv = font("Helvetica"), zadb = font("ZapfDingbats"), cour = font("Courier"), tiro = font("Times-Roman"),
            symb = font("Symbol");
  const std::string p = " /P " + std::to_string(page) + " 0 R";
  const int textAp = pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv " +
                                        std::to_string(helv) + " 0 R >> >>",
                                    "/Tx BMC BT /Helv 10 Tf 2 6 Td (Ann) Tj ET EMC"));
  // The mark is drawn as a filled rectangle and names no font. This is what makes the check boxes
  // a real test: their font can be found only in the default appearance.
  const int mark = pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 g 2 2 8 8 re f"));
  const int blank = pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", ""));
  auto states = [&](const char* on) {
    return std::string("/AP << /N << /") + on + " " + std::to_string(mark) + " 0 R /Off " + std::to_string(blank) +
           " 0 R >> >>";
  };
  const int text = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /F 4 /Rect [50 700 250 720]" +
                           p + " /DA (/Helv 10 Tf 0 g) /AP << /N " + std::to_string(textAp) + " 0 R >> >>");
  const int check = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (consent) /V /Yes /AS /Yes /F 4 "
                            "/Rect [50 650 62 662]" + p + " /DA (/ZaDb 0 Tf 0 g) " + states("Yes") + " >>");
  // The group is reserved before its buttons, since they name it as their parent and it lists them
  // as kids. It has no default appearance itself, so the fonts must be found on the widgets.
  const int arm = pdf.Reserve();
  const int radioA = pdf.Add("<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(arm) +
                             " 0 R /F 4 /Rect [50 600 62 612]" + p + " /DA (/ZaDb 0 Tf 0 g) " + states("A") +
                             " /AS /Off >>");
  const int radioB = pdf.Add("<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(arm) +
                             " 0 R /F 4 /Rect [100 600 112 612]" + p + " /DA (/ZaDb 0 Tf 0 g) " + states("B") +
                             " /AS /B >>");
  pdf.Set(arm, "<< /FT /Btn /Ff 49152 /T (arm) /V /B /Kids [" + std::to_string(radioA) + " 0 R " +
                   std::to_string(radioB) + " 0 R] >>");
  const int visit = pdf.Reserve(), day = pdf.Reserve();
  // The path down to this widget is visit, day, widget, and only the widget has a default
  // appearance. A search that stopped at the form's fields or at their direct kids would lose
  // /Cour.
  const int dayWidget = pdf.Add("<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(day) +
                                " 0 R /F 4 /Rect [50 550 250 570]" + p + " /DA (/Cour 9 Tf 0 g) >>");
  pdf.Set(day, "<< /FT /Tx /T (day) /Parent " + std::to_string(visit) + " 0 R /Kids [" + std::to_string(dayWidget) +
                   " 0 R] >>");
  pdf.Set(visit, "<< /T (visit) /Kids [" + std::to_string(day) + " 0 R] >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pagesRoot) + " 0 R /AcroForm " +
                       std::to_string(acroform) + " 0 R >>");
  pdf.Set(pagesRoot, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  std::string annots;
  for (int a : {text, check, radioA, radioB, dayWidget}) annots += std::to_string(a) + " 0 R ";
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(pagesRoot) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                    annots + "] >>");
  // The form's own default appearance selects /TiRo, which no field mentions. /Symb appears in the
  // resources alone, so it is the one entry that a save is expected to remove.
  pdf.Set(acroform, "<< /Fields [" + std::to_string(text) + " 0 R " + std::to_string(check) + " 0 R " +
                        std::to_string(arm) + " 0 R " + std::to_string(visit) + " 0 R] /DA (/TiRo 0 Tf 0 g) " +
                        "/DR << /Font << /Helv " + std::to_string(helv) + " 0 R /ZaDb " + std::to_string(zadb) +
                        " 0 R /Cour " + std::to_string(cour) + " 0 R /TiRo " + std::to_string(tiro) + " 0 R /Symb " +
                        std::to_string(symb) + " 0 R >> >> >>");
  return pdf.Build(catalog);
}

TEST_F(CompactionTest, EveryFontADefaultAppearanceNamesStaysInTheFormResources) {
  VL_REQUIRE_TOOL("qpdf");
  // pdf-lib's folder: VL_PDFLIB_NODE_PATH, else the repository's dependencies.
  QString node = QString::fromLocal8Bit(qgetenv("VL_PDFLIB_NODE_PATH"));
  if (node.isEmpty() && QFileInfo::exists(QStringLiteral(VL_TEST_SOURCE_DIR "/../../../.deps/npm/node_modules/pdf-lib")))
    node = QStringLiteral(VL_TEST_SOURCE_DIR "/../../../.deps/npm/node_modules");
  VL_REQUIRE_ORACLE(!node.isEmpty() && vl_test::tool_installed("node"), std::string("node with pdf-lib (VL_PDFLIB_NODE_PATH)"));
  // Each case gives the names that must survive and those that must go. Files from different
  // producers are used because they place default appearances and resources differently.
  struct Case {
    const char* what;
    QString path;
    QStringList kept;     // named only in default appearances, at least
    QStringList dropped;  // named nowhere
  };
  const QString pdfLib = Path(QStringLiteral("pdf-lib-form.pdf"));
  ASSERT_TRUE(WritePdfLibForm(node, pdfLib));
  const QString hand = Path(QStringLiteral("hand-form.pdf"));
  ASSERT_TRUE(WriteFile(hand, HandWrittenDaForm()));
  std::vector<Case> cases = {
      {"pdf-lib", pdfLib, {QStringLiteral("ZaDb")}, {}},
      {"hand-written", hand, {"Helv", "ZaDb", "Cour", "TiRo"}, {"Symb"}},
  };
  // Writer's text fields select /He, its check box /F3, from resources
  // shared by the form and every widget.
  const QString writer = RF_WriterFormPdf();
  const QString writerCopy = Path(QStringLiteral("writer-form.pdf"));
  // Works on a copy, as the save below rewrites the file. The case is left out when there is no
  // Writer form or it cannot be copied, so the list may hold two or three entries.
  if (!writer.isEmpty() && QFile::copy(writer, writerCopy))
    cases.push_back({"LibreOffice Writer", writerCopy, {QStringLiteral("He"), QStringLiteral("F3")}, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QpdfView before;
    ASSERT_TRUE(ReadWithQpdf(c.path, before));
    // Conditions on the input: each name to be kept must be selected and must be present before
    // the save. Otherwise a changed sample file could make the later checks fail, or pass, for
    // reasons unrelated to the save.
    for (const QString& name : c.kept) ASSERT_TRUE(DefaultAppearanceFonts(before).contains(name)) << name.toStdString();
    for (const QString& name : c.kept) ASSERT_TRUE(DefaultResourceFonts(before).contains(name)) << name.toStdString();
    CRF_Document* doc = reader->OpenDocument(Wide(c.path), 0);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->Save());
    CheckWithQpdf(c.path);
    QpdfView after;
    ASSERT_TRUE(ReadWithQpdf(c.path, after));
    const QSet<QString> named = DefaultAppearanceFonts(after), resources = DefaultResourceFonts(after);
    EXPECT_FALSE(named.isEmpty());
    // The general rule, beyond the listed names: whatever font a default appearance in the written
    // file selects must be found in the form's resources, or a viewer could not draw newly entered
    // text with it.
    for (const QString& name : named) EXPECT_TRUE(resources.contains(name)) << name.toStdString();
    for (const QString& name : c.kept) EXPECT_TRUE(resources.contains(name)) << name.toStdString();
    for (const QString& name : c.dropped) EXPECT_FALSE(resources.contains(name)) << name.toStdString();
    reader->CloseDocument(doc);
  }
}

}  // namespace

namespace {

TEST_F(DocumentSaveTest, CrossReferenceStreamFilesKeepThemAndSavesAutoSave) {
  CRF_Document* first = OpenForm(QStringLiteral("classic.pdf"));
  ASSERT_NE(first, nullptr);
  const QString streams = Path(QStringLiteral("xrefstream.pdf"));
  {
    // Turns the classic file into one with object streams by writing it once through the creator.
    // The block ends the creator before the result is opened, and the check on the parser below
    // confirms that the file has a cross-reference stream.
    pdf_creator creator(first->GetPDFDocument());
    ASSERT_EQ(creator.create_to_file(streams.toUtf8().constData(), pdf_creator_object_streams), 1);
  }
  CRF_Document* doc = reader->OpenDocument(Wide(streams), 0);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->GetParser()->is_xref_stream());
  doc->isSigned = 1;
  // The signature asks for an incremental write and the kind of cross-reference in the source asks
  // for object streams; both flags must be present, as the update has to match the file it is
  // added to.
  EXPECT_EQ(RF_DocumentWriteMode(doc), static_cast<uint32_t>(pdf_creator_incremental | pdf_creator_object_streams));
  const QByteArray before = ReadAll(streams);
  // A server document auto-saves after the save.
  RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh");
  doc->serverKey = Wide(QStringLiteral("https://127.0.0.1/files/9"));
  doc->serverDigest = QStringLiteral("d9");
  // The map entry ties the server key to a user and a file id. That id names the folder in which
  // the automatic copy is looked for at the end.
  RF_GetApp()->autoSaveFileMap[QStringLiteral("https://127.0.0.1/files/9")] =
      QStringLiteral("{\"user_id\":\"u\",\"file_id\":\"f9\"}");
  reader->autoSave = 1;
  ASSERT_TRUE(doc->Save());
  const QByteArray after = ReadAll(streams);
  EXPECT_EQ(after.left(before.size()), before);
  // Searched only in the appended part, since the original already has a cross-reference stream.
  // Together with the unchanged beginning this shows an update of the same kind added at the end.
  EXPECT_TRUE(after.mid(before.size()).contains("/XRef"));
  EXPECT_EQ(QDir(RF_GetAutoSaveDir() + QStringLiteral("/f9")).entryList({QStringLiteral("*.enc")}, QDir::Files).size(), 1);
  RF_ClearEncFileCipher();
  CheckWithQpdf(streams);
}

}  // namespace

namespace {

// An auto-save between changes and the save must not leave a second copy
// of the same records in the file.
TEST_F(DocumentSaveTest, SaveAfterAutoSaveWritesTheRecordsOnce) {
  CRF_Document* doc = OpenForm(QStringLiteral("once.pdf"));
  ASSERT_NE(doc, nullptr);
  doc->isSigned = 1;
  RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh");
  doc->serverKey = Wide(QStringLiteral("https://127.0.0.1/files/5"));
  doc->serverDigest = QStringLiteral("d5");
  doc->ready = 1;
  RF_GetApp()->autoSaveFileMap[QStringLiteral("https://127.0.0.1/files/5")] =
      QStringLiteral("{\"user_id\":\"u\",\"file_id\":\"f5\"}");
  reader->autoSave = 1;
  Change(doc, "a", "1");
  Change(doc, "b", "2");
  // No save has been called yet, so a file here proves that the changes themselves set off an
  // automatic save. Without this the test could pass without ever reaching the situation it is
  // about.
  ASSERT_FALSE(QDir(RF_GetAutoSaveDir() + QStringLiteral("/f5")).entryList({QStringLiteral("*.enc")}, QDir::Files).isEmpty());
  ASSERT_TRUE(doc->Save());
  const QString stored = Q(RF_ExportModRecordsXml(doc->GetPDFDocument()));
  EXPECT_EQ(stored.count(QStringLiteral("<version ")), 1);
  // One version with the two records, neither of them doubled, and no version still marked as
  // automatic: the final save has taken the place of what the automatic one had stored.
  EXPECT_EQ(stored.count(QStringLiteral("<record ")), 2);
  EXPECT_FALSE(stored.contains(QStringLiteral("auto_save=\"1\"")));
  RF_ClearEncFileCipher();
}

}  // namespace

namespace {

// The field names pdf-lib reads from a file, comma-separated; null when
// pdf-lib is not at hand.
QByteArray PdfLibFields(const QString& pdf) {
  const QString nodePath = QStringLiteral(VL_TEST_SOURCE_DIR "/../../../.deps/npm/node_modules");
  const QString script = QStringLiteral(
      "const { PDFDocument } = require('pdf-lib'); const fs = require('fs');"
      "PDFDocument.load(fs.readFileSync(process.argv[1])).then(d => console.log(d.getForm().getFields()"
      ".map(f => f.getName() + '=' + (f.getText ? (f.getText() || '') : '')).join(',')))"
      ".catch(e => { console.log('ERROR ' + e); process.exit(1); });");
  QProcess node;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("NODE_PATH"), nodePath);
  node.setProcessEnvironment(environment);
  // With -e there is no script name in the argument list, so the script finds the PDF at argv[1].
  // Each field is printed as name=text, with nothing after the sign for a field that has no text.
  node.start(QStringLiteral("node"), {QStringLiteral("-e"), script, pdf});
  if (!node.waitForFinished(30000)) return QByteArray();
  const QByteArray out = node.readAllStandardOutput().trimmed();
  // A file pdf-lib refuses is a failure, not a missing tool.
  if (node.exitCode() != 0 && !out.startsWith("ERROR ")) return QByteArray();
  return out;
}

TEST_F(DocumentSaveTest, PdfLibReadsBothSaveKinds) {
  VL_REQUIRE_TOOL("node");
  // Runs the incremental save and then the full rewrite over the same form. The recorded value
  // equals the one the field already has, so a single expected list serves both.
  for (const int signedDocument : {1, 0}) {
    SCOPED_TRACE(signedDocument);
    TestForm form;
    form.AddField(0, "a", "/FT /Tx /V (one)");
    form.AddField(0, "b", "/FT /Tx /V (two)");
    const QString path = Path(QStringLiteral("pdflib-%1.pdf").arg(signedDocument));
    ASSERT_TRUE(WriteFile(path, form.Build()));
    CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(doc, nullptr);
    doc->isSigned = signedDocument;
    Change(doc, "a", "one");
    ASSERT_TRUE(doc->Save());
    const QByteArray fields = PdfLibFields(path);
    VL_REQUIRE_ORACLE(!fields.isNull(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
    EXPECT_EQ(fields, QByteArray("a=one,b=two"));
  }
}

}  // namespace

// The save a user makes of a large manual (object streams, level-9
// streams, shared fonts): the clean-up and the full rewrite leave every
// stored stream as it was read, carry none of the source's object streams
// along and come out no larger than qpdf's rewrite of the same file, but
// for the cross-reference stream (qpdf renumbers the objects; we keep them).
TEST_F(CompactionTest, FullSaveOfAManualIsNoLargerThanQpdfs) {
  VL_REQUIRE_TOOL("qpdf");
  // The input is built in memory and has 800 pages. The other file is qpdf's rewrite of the very
  // same bytes, so the two sizes can be compared directly.
  const pdftest::generated input = pdftest::manual(800);
  const std::string theirs = pdftest::qpdf_rewrite(input.bytes);
  ASSERT_FALSE(theirs.empty());
  const QString path = Path(QStringLiteral("manual.pdf"));
  ASSERT_TRUE(WriteFile(path, input.bytes));
  CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->GetPDFDocument()->get_page_count(), 800);
  doc->SetChanged(1, 1);
  CRF_Document* saved = SaveAndReopen(doc);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->GetPDFDocument()->get_page_count(), 800);
  const QByteArray written = ReadAll(Q(saved->path));
  const std::string ours(written.constData(), static_cast<size_t>(written.size()));
  int missing = 0;
  // Each stored stream is searched for as a run of bytes in the whole output. A stream that had
  // been packed again, even with equal content, would count as missing.
  for (const auto& [number, data] : input.stream_data)
    if (ours.find(data) == std::string::npos) ++missing;
  EXPECT_EQ(missing, 0) << "stored streams not copied byte for byte";
  const pdftest::xref_census census = pdftest::census(ours);
  ASSERT_TRUE(census.read);
  const int limit = pdf_creator::objects_per_stream_default;
  const int streams = static_cast<int>(census.members_per_stream.size());
  int full = 0;
  for (const auto& [stream, count] : census.members_per_stream) full += count == limit;
  // All object streams but one must be filled to the limit. With a limit of 100, for example, 250
  // objects would need three streams, two of them full. The expectation presumes that the last one
  // is only partly filled, so it depends on the number of objects in this input.
  EXPECT_EQ(full, streams - 1);
  size_t objstm = 0;
  // Counts the type name in the raw bytes and compares it with the streams the cross-reference
  // data uses. A larger number would mean that object streams of the source were copied along
  // although nothing refers into them.
  for (size_t at = ours.find("/ObjStm"); at != std::string::npos; at = ours.find("/ObjStm", at + 1)) ++objstm;
  EXPECT_EQ(objstm, static_cast<size_t>(streams));
  const size_t oursXref = pdftest::last_xref_stream_length(ours), qpdfXref = pdftest::last_xref_stream_length(theirs);
  ASSERT_GT(oursXref, 0u);
  ASSERT_GT(qpdfXref, 0u);
  std::printf("ours %zu bytes (cross-reference stream %zu), qpdf %zu (%zu), input %zu\n", ours.size(), oursXref,
              theirs.size(), qpdfXref, input.bytes.size());
  // The first comparison leaves the cross-reference streams out, because kept numbers with gaps
  // make ours larger. The second includes them and allows one percent: against 1000000 bytes from
  // qpdf, ours may have up to 1010000.
  EXPECT_LE(ours.size() - oursXref, theirs.size() - qpdfXref);
  EXPECT_LE(ours.size(), theirs.size() + theirs.size() / 100);
}

namespace {

// The "ModRecords" streams of a saved file as qpdf reads them, in array
// order: their data decoded, or as stored (raw) when asked.
QList<QByteArray> StoredTrail(const QString& path, bool raw) {
  // qpdf puts the stream data into the JSON as base64. Without the extra argument it undoes the
  // ordinary filters first; with it the data comes as stored, which is what a byte-for-byte
  // comparison needs.
  QStringList arguments{QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"),
                        QStringLiteral("--json-stream-data=inline")};
  if (raw) arguments << QStringLiteral("--decode-level=none");
  const QByteArray json = RunTool(QStringLiteral("qpdf"), arguments << path);
  const QJsonArray parts = QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray();
  QList<QByteArray> streams;
  if (parts.size() < 2) return streams;
  QpdfView view;
  view.objects = parts.at(1).toObject();
  const QJsonObject trailer = view.objects.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
  const QJsonObject info = view.Resolve(trailer.value(QStringLiteral("/Info"))).toObject();
  const QJsonValue trail = view.Resolve(info.value(QStringLiteral("/ModRecords")));
  // The elements are references as text, such as "12 0 R". They are looked up in the object map
  // directly and not with Resolve, which would return the stream's dictionary and leave out its
  // data.
  for (const QJsonValue& element : trail.toArray()) {
    const QJsonObject stream = view.objects.value(QStringLiteral("obj:") + element.toString()).toObject()
                                   .value(QStringLiteral("stream")).toObject();
    streams << QByteArray::fromBase64(stream.value(QStringLiteral("data")).toString().toLatin1());
  }
  return streams;
}

// The "/V" text qpdf reads for the field of that name.
QString StoredValue(const QString& path, const QString& name) {
  // Finds the first object whose own /T equals the name, so it suits fields at the top level of
  // the form. The two characters cut from the result are the "u:" mark. A missing field and a
  // missing value both give an empty string.
  const QByteArray json = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), path});
  const QJsonObject objects =
      QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray().at(1).toObject();
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject value = it.value().toObject().value(QStringLiteral("value")).toObject();
    if (value.value(QStringLiteral("/T")).toString() == QStringLiteral("u:") + name)
      return value.value(QStringLiteral("/V")).toString().mid(2);
  }
  return QString();
}

// A value set by name (a host page's SetFieldValue, a script) on a ready
// document is unsaved like a typed one: closing asks, and the save writes
// the value with its audit record. Set before the document is ready (an
// open script) it is recorded but leaves the document unmarked.
TEST_F(DocumentSaveTest, AValueSetByNameMarksAReadyDocumentAndReachesTheFileWithItsRecord) {
  VL_REQUIRE_TOOL("qpdf");
  // The ready value serves as the expected number too: 1 means marked once and announced once, 0
  // means neither, so the checks below can compare with it directly.
  struct Case {
    const char* label;
    int ready;
  } cases[] = {{"ready", 1}, {"not yet ready", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CRF_Document* doc = OpenForm(QStringLiteral("by-name-%1.pdf").arg(c.ready));
    ASSERT_NE(doc, nullptr);
    doc->isSigned = 1;  // the save writes the pending records
    doc->ready = c.ready;
    CRF_InterForm* form = doc->GetInterForm(1);
    ASSERT_NE(form, nullptr);
    FakeLog().clear();
    EXPECT_NE(form->SetFieldValue(Wide(QStringLiteral("a")), Wide(QStringLiteral("host value"))), 0);
    EXPECT_EQ(doc->modifyRecords.GetCount(), 1);
    // The change itself is noted in both cases, with its record. Only the modified flag, which the
    // closing prompt depends on, waits for the document to be ready.
    EXPECT_EQ(doc->changed, 1);
    EXPECT_EQ(doc->modified, c.ready);
    // What the closing prompt asks on.
    EXPECT_EQ(doc->IsModified(), c.ready == 1);
    EXPECT_EQ(FakeLog().count(QStringLiteral("modified state 1")), c.ready);
    EXPECT_EQ(FakeLog().count(QStringLiteral("isModifiedChanged")), c.ready);
    // The same value again changes nothing more.
    doc->modified = 0;
    EXPECT_EQ(form->SetFieldValue(Wide(QStringLiteral("a")), Wide(QStringLiteral("host value"))), 1);
    EXPECT_EQ(doc->modified, 0);
    if (!c.ready) continue;
    // Puts back the flag that was cleared for the check above, so that the save starts from the
    // state a real change would have left.
    doc->modified = 1;
    ASSERT_TRUE(doc->Save());
    EXPECT_FALSE(doc->IsModified());
    const QString path = Q(doc->path);
    // The value and its audit record are read with qpdf from the written file. They are stored in
    // different places, the field and the trail, and one could be written without the other.
    EXPECT_EQ(StoredValue(path, QStringLiteral("a")), QStringLiteral("host value"));
    const QList<QByteArray> trail = StoredTrail(path, false);
    ASSERT_EQ(trail.size(), 1);
    EXPECT_TRUE(trail.at(0).contains("name=\"a\"")) << trail.at(0).toStdString();
    EXPECT_TRUE(trail.at(0).contains("new_val=\"host value\"")) << trail.at(0).toStdString();
  }
}

// The records limits as set, put back when the test ends.
struct RecordsLimitsGuard {
  // Initialised before the constructor's body runs, so it takes the limits as they were and not
  // the new ones. The destructor puts them back even when a failed ASSERT leaves the test early,
  // which matters because the limits are shared by later tests.
  RF_ModRecordsLimits saved = RF_GetModRecordsLimits();
  explicit RecordsLimitsGuard(const RF_ModRecordsLimits& limits) { RF_SetModRecordsLimits(limits); }
  ~RecordsLimitsGuard() { RF_SetModRecordsLimits(saved); }
};

// A trail the reader refuses (more records than the limit) is still the
// document's audit trail: the document opens, and a save after a change
// keeps the stored stream byte for byte and appends its own version after
// it, as for a trail right at the limit.
TEST_F(DocumentSaveTest, ASaveKeepsATrailThatWasRefusedOnReadingByteForByte) {
  VL_REQUIRE_TOOL("qpdf");
  RF_ModRecordsLimits small;
  // With a limit of 2, the case with two records is still read and the one with three is refused.
  // Both files must then be saved in the same way.
  small.max_records = 2;
  RecordsLimitsGuard guard(small);
  struct Case {
    const char* label;
    int records;
    RF_ModRecordsResult read;
  } cases[] = {{"at the limit", 2, RF_ModRecordsResult::ok}, {"one past it", 3, RF_ModRecordsResult::too_many_records}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string xml = "<mod_records><version id=\"old\">";
    for (int i = 0; i < c.records; ++i) xml += "<record name=\"b\" new_val=\"stored " + std::to_string(i) + "\"/>";
    xml += "</version></mod_records>";
    TestForm form;
    form.AddField(0, "a", "/FT /Tx");
    form.AddField(0, "b", "/FT /Tx");
    // Flate-packed, as every trail this system writes (Qt's zlib stream
    // without its four-byte length prefix).
    const QByteArray packed = qCompress(QByteArray::fromStdString(xml)).mid(4);
    const int stored = form.pdf.Add("<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
                                    " >>\nstream\n" + packed.toStdString() + "\nendstream");
    const int info = form.pdf.Add("<< /Title (t) /ModRecords [" + std::to_string(stored) + " 0 R] >>");
    form.Build();
    const QString path = Path(QStringLiteral("refused-%1.pdf").arg(c.records));
    ASSERT_TRUE(WriteFile(path, form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R")));
    const QList<QByteArray> before = StoredTrail(path, true);
    ASSERT_EQ(before.size(), 1);
    // Confirms that the raw reading really returns the stored bytes, and the next line that the
    // decoded reading returns the XML. The comparisons after the save rest on both.
    ASSERT_EQ(before.at(0), packed);
    ASSERT_EQ(StoredTrail(path, false).value(0).toStdString(), xml);

    // Static so that the lambda below can reach it without a capture. It is emptied in each round
    // because it keeps its content from one to the next.
    static QStringList warnings;
    warnings.clear();
    const RF_CoreDialogs dialogs = RF_GetCoreDialogs();
    RF_SetCoreDialogs({[](CRF_Reader*, const QString& title, const QString& text) { warnings << title + ": " + text; },
                       nullptr});
    CRF_Document* doc = reader->OpenDocument(Wide(path), 0);
    // The earlier hooks are put back straight after opening and before the first ASSERT, so that a
    // failure cannot leave this test's lambda installed for others.
    RF_SetCoreDialogs(dialogs);
    ASSERT_NE(doc, nullptr);
    RF_ModRecordsStatus status;
    (void)RF_ReadModRecords(doc->GetPDFDocument(), nullptr, 0, &status);
    EXPECT_EQ(status.result, c.read);
    EXPECT_EQ(RF_CheckModRecords(doc->GetPDFDocument()).result, c.read);
    // The user is told when the trail cannot be read, and only then.
    if (c.read == RF_ModRecordsResult::ok)
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    else
      EXPECT_EQ(warnings, QStringList{QString::fromUtf8(vl_test::kTrailRefusedTitle) + QStringLiteral(": ") +
                                      QString::fromUtf8(vl_test::kTrailRefusedText)});
    doc->ready = 1;
    // A real change through the form, so that the save has a record of its own to add. The
    // document is marked ready first, since a value set earlier would leave it unmarked.
    ASSERT_NE(doc->GetInterForm(1)->SetFieldValue(Wide(QStringLiteral("a")), Wide(QStringLiteral("new"))), 0);
    ASSERT_TRUE(doc->Save());
    const QList<QByteArray> after = StoredTrail(Q(doc->path), true);
    // Two streams: the old one, equal to its former bytes, and the new version behind it. That
    // holds for the refused trail as well, so not being able to read a trail must never lead to
    // replacing it.
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.at(0), before.at(0));
    const QList<QByteArray> decoded = StoredTrail(Q(doc->path), false);
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_TRUE(decoded.at(1).contains("new_val=\"new\"")) << decoded.at(1).toStdString();
  }
}

}  // namespace
