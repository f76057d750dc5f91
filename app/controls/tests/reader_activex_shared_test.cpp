// The reader control's field restrictions, shared data, form-wide actions,
// file cache, global parameters, Info metadata, auto-saved copies and
// window slots on the real reader window.
#include <gtest/gtest.h>

#include "engine/pdf/pdf_creator.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

#include "app/controls/tests/controls_test_support.h"
#include "app/controls/tests/reader_log_tail.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_autosave.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/tests/reader_test_home.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The text fields "name" (value "v") and "grp.age" (a kid of "grp"), and
// an Info dictionary with a title.
std::string SharedForm() {
  TestForm form;
  form.AddField(0, "name", "/FT /Tx /F 4 /DA (/Helv 10 Tf 0 g) /V (v)");
  // The group and its kid name each other, /Parent one way and /Kids the other, so the group's
  // object number is reserved before either is written.
  const int parent = form.pdf.Reserve();
  const int kid = form.AddAnnot(
      0, "/Subtype /Widget /T (age) /FT /Tx /F 4 /Parent " + std::to_string(parent) + " 0 R /Rect [100 200 200 220] /V (42)",
      false);
  form.pdf.Set(parent, "<< /T (grp) /Kids [" + std::to_string(kid) + " 0 R] >>");
  // Only the group is listed as a top-level field. The kid is reached through /Kids, and its full
  // name joins the two /T entries: "grp.age".
  form.fields.push_back(parent);
  const int info = form.pdf.Add("<< /Title (Old title) /Producer (test) >>");
  (void)form.Build();
  // The bytes from form.Build() are dropped. The file is built again from the catalog so that the
  // trailer can carry the /Info reference.
  return form.pdf.Build(form.catalog, "/Info " + std::to_string(info) + " 0 R");
}

// Gives each test its own home folder, control, window and freshly written form. Nothing is opened
// yet: a test calls Open() when it needs the document, after setting up the window as it wants.
class ReaderSharedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    control = std::make_unique<VellumReaderActiveX>();
    // The control owns the window, so this pointer dangles once the control is reset.
    window = control->findChild<VellumReader*>();
    ASSERT_NE(window, nullptr);
    // Keeps auto-saving out of the plain tests; OpenServerDocument() turns it on again.
    window->autoSave = 0;
    path = home.Path(QStringLiteral("shared.pdf"));
    ASSERT_TRUE(WriteFile(path, SharedForm()));
  }
  void TearDown() override {
    // Hosted, as the control is: no save prompt while the window closes.
    CRF_App* app = RF_GetApp();
    // The application object is shared by the whole process, so the flag is put back at the end
    // for the tests that follow.
    const int hosted = app->hosted;
    app->hosted = 1;
    // A failed ASSERT in SetUp() skips the test body but still runs TearDown(), possibly before
    // the window was found.
    if (window)
      for (CRF_Document* open : window->documents) {
        // With all three change flags down, no open document counts as having unsaved work when
        // its window goes.
        open->modified = 0;
        open->needSave = 0;
        open->annotsModified = 0;
      }
    control.reset();
    // Objects given to deleteLater() are destroyed here, while the application still counts as
    // hosted, rather than at some later point in another test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app->hosted = hosted;
  }
  // Gives null when the file does not open, so callers assert on the result before using it.
  CRF_Document* Open() {
    if (!window->OpenFile(path, 0)) return nullptr;
    return window->GetCurrentDocument();
  }
  // Takes the full dotted name, such as "grp.age", and gives null when the form has no such field.
  static pdf_formfield* Field(CRF_Document* document, const char* name) {
    return document->GetInterForm(1)->GetPDFInterForm()->get_field(0, Wide(QString::fromLatin1(name)));
  }
  // A missing field and an empty one both read as an empty string. Tests that expect emptiness
  // therefore look at a field that held a value before.
  static QString Value(CRF_Document* document, const char* name) {
    vl_widestring value;
    if (pdf_formfield* field = Field(document, name)) field->get_value(value, false);
    return QString::fromUtf16(value.c_str(), value.get_length());
  }

  // Declared before the control because members are destroyed in reverse order: the folder has to
  // outlive everything that may still use files in it.
  RF_TestHome home;
  std::unique_ptr<VellumReaderActiveX> control;
  VellumReader* window = nullptr;
  QString path;
};

TEST_F(ReaderSharedTest, NameSetsAndSelection) {
  // The mask is a set of names: the second "a", the empty name and the number 3 all drop out,
  // which leaves one entry.
  control->SetMaskFields(QStringLiteral(R"(["a", "a", "", 3])"));
  EXPECT_EQ(control->GetMaskFields(), QStringLiteral("[ \"a\" ]\n"));
  // An emptied set reads back as an empty string, not as an empty JSON array.
  control->SetMaskFields(QString());
  EXPECT_EQ(control->GetMaskFields(), QString());
  // Unlike the mask, the selection is a list: the repeated "a" stays, and so does the order.
  control->SetSelectedFields(QStringLiteral(R"(["a", "a", "b"])"));
  EXPECT_EQ(control->GetSelectedFields(), QStringLiteral("[ \"a\", \"a\", \"b\" ]\n"));
  control->ClearSelectedFields();
  EXPECT_EQ(control->GetSelectedFields(), QString());
  control->SetFrozenFields(QStringLiteral(R"(["f"])"));
  EXPECT_EQ(control->GetFrozenFields(), QStringLiteral("[ \"f\" ]\n"));
  // Valid JSON that is not an array empties the set. The earlier "f" does not survive, even though
  // the object has a key of that name.
  control->SetFrozenFields(QStringLiteral(R"({"f": 1})"));
  EXPECT_EQ(control->GetFrozenFields(), QString());
  control->SetExternalLockedFields(QStringLiteral(R"(["l"])"));
  EXPECT_TRUE(window->IsExternalLockedField(Wide(QStringLiteral("l"))));
  LogTail log;
  control->ClearExternalLockedFields();
  EXPECT_EQ(control->GetExternalLockedFields(), QString());
  EXPECT_EQ(log.With(QStringLiteral("ClearExternalLockedFields()")).size(), 1);
}

TEST_F(ReaderSharedTest, AChildOfAMaskedFieldIsMasked) {
  CRF_Document* document = Open();
  ASSERT_NE(document, nullptr);
  pdf_formfield* age = Field(document, "grp.age");
  ASSERT_NE(age, nullptr);
  EXPECT_FALSE(window->IsMaskedField(age));
  // Only the group is named. The kid is matched through its parent, while "name", outside the
  // group, stays unmasked.
  control->SetMaskFields(QStringLiteral(R"(["grp"])"));
  EXPECT_TRUE(window->IsMaskedField(age));
  EXPECT_FALSE(window->IsMaskedField(Field(document, "name")));
  control->ClearMaskFields();
  EXPECT_FALSE(window->IsMaskedField(age));
}

// The rules: a field without an entry is open, an empty array is open to everyone, and a filled
// array needs one of the window's roles. Text that is neither empty nor a JSON object closes every
// field.
TEST_F(ReaderSharedTest, FieldPermissionsFailClosed) {
  window->roles = QStringList{QStringLiteral("investigator")};
  const vl_widestring sig = Wide(QStringLiteral("sig1"));
  const vl_widestring open = Wide(QStringLiteral("sig2"));
  struct Step {
    const char* text;  // null: ClearFieldPermissions
    bool sig1, sig2;
  };
  // The steps run on one control, so the order matters. The empty text and the null step each
  // follow a refusal and show that it is lifted. In the first row the role "investigator" is not
  // in ["monitor"], so sig1 is refused, while the empty list leaves sig2 open.
  const Step steps[] = {
      {R"({"sig1": ["monitor"], "sig2": []})", false, true},
      {R"({"sig1": ["monitor", "investigator"]})", true, true},
      {"not json", false, false},  // refuses every field
      {"[1]", false, false},
      {"", true, true},
      {"{broken", false, false},
      {nullptr, true, true},
      {R"({"sig1": "monitor"})", true, true},  // no array: no entry
  };
  for (const Step& step : steps) {
    if (step.text) {
      control->SetFieldPermissions(QString::fromUtf8(step.text));
      // The text comes back exactly as it was given, even when it could not be parsed and now
      // refuses every field.
      EXPECT_EQ(control->GetFieldPermissions(), QString::fromUtf8(step.text));
    } else {
      control->ClearFieldPermissions();
      EXPECT_EQ(control->GetFieldPermissions(), QString());
    }
    // Both fields are checked after each step, so a change meant for sig1 that spills over to sig2
    // shows up. The message names the step that failed.
    EXPECT_EQ(window->HasFieldPermission(sig), step.sig1) << (step.text ? step.text : "clear");
    EXPECT_EQ(window->HasFieldPermission(open), step.sig2) << (step.text ? step.text : "clear");
  }
}

TEST_F(ReaderSharedTest, GlobalDataValuesAndTheClearers) {
  control->SetGlobalData(QStringLiteral(R"({"a": 1.5, "b": true, "c": [1], "d": 7, "e": null})"));
  vl_widestring value;
  // Simple values are handed out as text, the number as "1.5" and the boolean as "true". The array
  // under "c" has no such form, and the lookup reports failure.
  ASSERT_TRUE(window->GetGlobalValue(Wide(QStringLiteral("a")), value));
  EXPECT_EQ(QString::fromUtf16(value.c_str(), value.get_length()), QStringLiteral("1.5"));
  ASSERT_TRUE(window->GetGlobalValue(Wide(QStringLiteral("b")), value));
  EXPECT_EQ(QString::fromUtf16(value.c_str(), value.get_length()), QStringLiteral("true"));
  EXPECT_FALSE(window->GetGlobalValue(Wide(QStringLiteral("c")), value));
  // The getter returns the original text, spacing included, not a version rebuilt from the parsed
  // values.
  EXPECT_EQ(control->GetGlobalData(), QStringLiteral(R"({"a": 1.5, "b": true, "c": [1], "d": 7, "e": null})"));
  // Unreadable text also drops the values parsed before, so "a" is no longer found.
  control->SetGlobalData(QStringLiteral("not json"));
  EXPECT_FALSE(window->GetGlobalValue(Wide(QStringLiteral("a")), value));
  control->SetSubjectData(QStringLiteral("[1]"));
  control->SetSASData(QStringLiteral("{}"));
  EXPECT_EQ(control->GetSubjectData(), QStringLiteral("[1]"));
  LogTail log;
  control->ClearGlobalVars();
  // ClearGlobalVars() works through the three single clearers, and each call logs its own line:
  // one for itself and three for them make 4.
  EXPECT_EQ(log.Lines().filter(QRegularExpression(
                                   QStringLiteral("ClearGlobalVars\\(\\)|ClearGlobalData\\(\\)|ClearSubjectData\\(\\)|"
                                                  "ClearSASData\\(\\)")))
                .size(),
            4);
  EXPECT_EQ(control->GetGlobalData(), QString());
  EXPECT_EQ(control->GetSubjectData(), QString());
  EXPECT_EQ(control->GetSASData(), QString());
}

// Each gate is closed alone while the others stand open, and the field must keep its value. Every
// gate is opened again before the next one is tried, or the earlier one would still be doing the
// refusing.
TEST_F(ReaderSharedTest, ClearFormObeysTheFillGates) {
  CRF_Document* document = Open();
  ASSERT_NE(document, nullptr);
  window->editFormPermission = 0;
  control->ClearForm();
  EXPECT_EQ(Value(document, "name"), QStringLiteral("v"));
  window->editFormPermission = 1;
  // A file status of 1 blocks the clearing even though the window allows editing; 0 lifts it again
  // below.
  document->GetPDFDocument()->set_file_status(1, vl_widestring());
  control->ClearForm();
  EXPECT_EQ(Value(document, "name"), QStringLiteral("v"));
  document->GetPDFDocument()->set_file_status(0, vl_widestring());
  const uint32_t permissions = document->GetPermissions();
  // The annotate and fill-in bits are taken away together and the other permissions are kept. The
  // saved value puts both back.
  document->SetPermissionsQuietly(permissions & ~(RF_PERM_ANNOTATE | RF_PERM_FILL_FORM));
  control->ClearForm();
  EXPECT_EQ(Value(document, "name"), QStringLiteral("v"));
  document->SetPermissionsQuietly(permissions);
  const int records = document->modifyRecords.GetCount();
  control->ClearForm();
  EXPECT_EQ(Value(document, "name"), QString());
  EXPECT_EQ(Value(document, "grp.age"), QString());
  // Clearing leaves one record per field, here for "name" and "grp.age", so the count grows by 2.
  // It is compared with the count before the call, because the list need not start empty.
  EXPECT_EQ(document->modifyRecords.GetCount(), records + 2);
}

TEST_F(ReaderSharedTest, CalculationAndVerificationRunInOrder) {
  ASSERT_NE(Open(), nullptr);
  // Picks the step names out of the captured log in the order they were written. A line counts
  // only if it ends with the name, so longer lines that merely mention a step are passed over.
  auto steps = [] {
    QStringList order;
    for (const QString& line : LogCapture::Joined().split(QLatin1Char('\n')))
      for (const char* step : {"OnLogicalControl", "OnCalculate", "OnLogicalVerify"})
        if (line.endsWith(QLatin1String(step))) order << QLatin1String(step);
    return order;
  };
  LogCapture::Clear();
  control->ExecCalculate();
  // Only the last three steps are compared, so steps logged earlier in the same call do not
  // matter.
  EXPECT_EQ(steps().mid(steps().size() - 3),
            QStringList({"OnLogicalControl", "OnCalculate", "OnLogicalVerify"}));
  LogCapture::Clear();
  const int before = steps().size();
  control->ExecLogicalVerify();
  // Verification alone runs the logical control first but leaves out the calculation.
  EXPECT_EQ(steps().mid(before), QStringList({"OnLogicalControl", "OnLogicalVerify"}));
}

TEST_F(ReaderSharedTest, FileCacheTakesPlainNamesOnly) {
  const QString folder = RF_GetAppDataDir() + QStringLiteral("/cache");
  // An empty name, the two dot names and names with either kind of slash do not name a plain file
  // inside the cache folder. Writing under them is ignored without an error, and reading gives an
  // empty string.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
    control->SetFileCache(QString::fromLatin1(bad), QStringLiteral("x"));
    EXPECT_EQ(control->GetFileCache(QString::fromLatin1(bad)), QString()) << bad;
  }
  EXPECT_FALSE(QFileInfo::exists(RF_GetAppDataDir() + QStringLiteral("/a")));
  EXPECT_EQ(control->GetFileCache(QStringLiteral("never")), QString());
  // Letters outside ASCII, both accented and Chinese, must come back unchanged from the file.
  const QString text = QStringLiteral("Gr\u00fc\u00dfe \u8bd5\u9a8c");
  control->SetFileCache(QStringLiteral("notes"), text);
  EXPECT_EQ(control->GetFileCache(QStringLiteral("notes")), text);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  // The mask strips the file type bits that stat() puts in the same number. What is left must be
  // exactly 0700: full access for the owner and none for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Storing an empty text deletes the file instead of leaving an empty one, so the name then reads
  // like one that was never stored.
  control->SetFileCache(QStringLiteral("notes"), QString());
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/notes")));
  EXPECT_EQ(control->GetFileCache(QStringLiteral("notes")), QString());
}

TEST_F(ReaderSharedTest, GlobalParametersArePerProcess) {
  // A second control in the same process, to show that a value set through one is seen through the
  // other.
  VellumReaderActiveX other;
  EXPECT_FALSE(control->GetGlobalParameter(QStringLiteral("never")).isValid());
  // An empty name stores nothing, so there is nothing for the other control to find.
  control->SetGlobalParameter(QString(), 5);
  EXPECT_FALSE(other.GetGlobalParameter(QString()).isValid());
  LogTail log;
  control->SetGlobalParameter(QStringLiteral("site"), 12);
  EXPECT_EQ(log.With(QStringLiteral("SetGlobalParameter(site, 12)")).size(), 1);
  EXPECT_EQ(other.GetGlobalParameter(QStringLiteral("site")).toInt(), 12);
  // The map belongs to the application and outlives both controls, so the entry is removed by hand
  // to keep it out of later tests.
  RF_GetApp()->globalParameters.remove(QStringLiteral("site"));
}

// Gives the tool's standard output, or nothing when it cannot start or takes longer than 30
// seconds. The exit code is not looked at: callers check the output, and empty output fails their
// checks.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(30000)) return QByteArray();
  return process.readAllStandardOutput();
}

TEST_F(ReaderSharedTest, MetadataIsSavedWithAnOtherwiseUnmodifiedDocument) {
  CRF_Document* document = Open();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(control->GetMetaData(QStringLiteral("Title")), QStringLiteral("Old title"));
  EXPECT_EQ(control->GetMetaData(QStringLiteral("Subject")), QString());
  LogTail log;
  // An empty key is logged but changes nothing, so the document must still count as unmodified.
  // This has to come before the real change, which sets that flag.
  control->SetMetaData(QString(), QStringLiteral("y"));
  EXPECT_EQ(log.With(QStringLiteral("SetMetaData(, y)")).size(), 1);
  EXPECT_FALSE(document->IsModified());
  control->SetMetaData(QStringLiteral("Title"), QStringLiteral("x"));
  EXPECT_EQ(control->GetMetaData(QStringLiteral("Title")), QStringLiteral("x"));
  // Flagged for the next save and upload, which write the document.
  EXPECT_TRUE(document->IsModified());
  // Writes to the same path that the tools below read, so they see the file on disk and not the
  // document in memory.
  ASSERT_TRUE(document->Save());

  VL_REQUIRE_TOOL("pdfinfo");
  const QByteArray pdfinfo = RunTool(QStringLiteral("pdfinfo"), {path});
  EXPECT_TRUE(pdfinfo.contains("Title:           x\n")) << pdfinfo.constData();
  VL_REQUIRE_TOOL("qpdf");
  const QByteArray trailer = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=trailer"), path});
  const int at = trailer.indexOf("/Info ");
  ASSERT_GE(at, 0) << trailer.constData();
  // Takes the object number out of the reference: the 6 characters of "/Info " are skipped, and
  // the text up to the next space is kept. From "/Info 7 0 R" this gives "7", which the next call
  // passes to qpdf.
  const QByteArray reference = trailer.mid(at + 6).split(' ').value(0);
  EXPECT_TRUE(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + QString::fromLatin1(reference), path})
                  .contains("/Title (x)"));
}

// ---- auto-saved copies ---------------------------------------------------------------------------

class ReaderAutoSaveTest : public ReaderSharedTest {
 protected:
  // The copies are encrypted with the program's file cipher; the tests' own.
  void SetUp() override {
    ReaderSharedTest::SetUp();
    RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh");
  }
  void TearDown() override {
    // The window and its documents are closed first, while the cipher is still set.
    ReaderSharedTest::TearDown();
    RF_ClearEncFileCipher();
  }
  // Opens the form and then dresses it up as a document that came from a server, since the
  // auto-save tests need a key, a digest and upload details that a local file lacks.
  CRF_Document* OpenServerDocument() {
    window->autoSave = 1;
    CRF_Document* document = Open();
    if (!document) return nullptr;
    document->serverKey = Wide(QStringLiteral("https://127.0.0.1/files/1"));
    document->serverDigest = RF_GetFileMd5(path);
    document->uploadURL = Wide(QStringLiteral("https://127.0.0.1/upload/1"));
    document->uploadOption = 1;
    // The entry is found by the same text as serverKey, so the two must stay equal. Its file_id,
    // "f1", is also the name of the folder that Folder() looks in.
    RF_GetApp()->autoSaveFileMap[QStringLiteral("https://127.0.0.1/files/1")] =
        QStringLiteral(R"({"project_id":"p","title":"T","user_id":"u1","file_id":"f1"})");
    return document;
  }
  QString Folder() const { return RF_GetAutoSaveDir() + QStringLiteral("/f1"); }
  // Sorted by name, and empty while the folder does not exist.
  QStringList Copies() const { return QDir(Folder()).entryList({QStringLiteral("*.enc")}, QDir::Files, QDir::Name); }
};

TEST_F(ReaderAutoSaveTest, ListAndClear) {
  CRF_Document* document = OpenServerDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(control->GetAutoSaveList(), QString());
  // Makes a copy at once, so the test does not have to wait for one.
  document->AddAutoSaveRecord();
  const QStringList copies = Copies();
  ASSERT_EQ(copies.size(), 1);
  const QJsonArray list = QJsonDocument::fromJson(control->GetAutoSaveList().toUtf8()).array();
  ASSERT_EQ(list.size(), 1);
  // The list gives the bare file name without its folder, which is the form RestoreByAutoSave()
  // takes.
  EXPECT_EQ(list.at(0).toObject().value("file_name").toString(), copies[0]);
  // The size is that of the encrypted file on disk, not of the document inside it.
  EXPECT_EQ(list.at(0).toObject().value("file_size").toDouble(), static_cast<double>(QFileInfo(Folder() + "/" + copies[0]).size()));
  LogTail log;
  control->ClearAutoSaveList();
  EXPECT_EQ(log.With(QStringLiteral("ClearAutoSaveList()")).size(), 1);
  EXPECT_TRUE(Copies().isEmpty());
}

TEST_F(ReaderAutoSaveTest, RestoreOpensTheCheckedCopyInPlaceOfTheDocument) {
  // A prompt anywhere here is a failure: it is named and closed.
  QString prompt;
  // A modal prompt runs its own event loop and would hold the test forever. The timer still fires
  // inside that loop, notes the prompt's class and text, and closes it.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      prompt += QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char(':') +
                (box ? box->text() : modal->windowTitle());
      modal->close();
    }
  });
  guard.start(200);
  CRF_Document* document = OpenServerDocument();
  ASSERT_NE(document, nullptr);
  document->AddAutoSaveRecord();
  const QStringList copies = Copies();
  ASSERT_EQ(copies.size(), 1);

  // A name that matches no copy changes nothing: the same document stays open and current.
  control->RestoreByAutoSave(QStringLiteral("20000101000000000.pdf.enc"));
  EXPECT_EQ(window->documents.size(), 1);
  EXPECT_EQ(window->GetCurrentDocument(), document);

  // A copy that fails leaves the document open and unchanged.
  const VellumAutoSaveCopy previous = VellumSetAutoSaveCopy([](const QString&, const QString&) { return false; });
  control->RestoreByAutoSave(copies[0]);
  // The hook is shared beyond this test, so the real copy function goes back before the restore
  // that should succeed.
  VellumSetAutoSaveCopy(previous);
  EXPECT_EQ(window->documents.size(), 1);
  EXPECT_EQ(window->GetCurrentDocument(), document);

  LogTail log;
  control->RestoreByAutoSave(copies[0]);
  QCoreApplication::processEvents();
  EXPECT_EQ(prompt, QString());
  // Still one document: the restored copy has taken the place of the first, which is closed. The
  // earlier document pointer must not be used from here on.
  ASSERT_EQ(window->documents.size(), 1);
  CRF_Document* restored = window->GetCurrentDocument();
  ASSERT_NE(restored, nullptr);
  // The server key and upload address move over to the restored document, so it still stands for
  // the same server file although it was opened from another path.
  EXPECT_EQ(QString::fromUtf16(restored->serverKey.c_str(), restored->serverKey.get_length()),
            QStringLiteral("https://127.0.0.1/files/1"));
  EXPECT_EQ(QString::fromUtf16(restored->uploadURL.c_str(), restored->uploadURL.get_length()),
            QStringLiteral("https://127.0.0.1/upload/1"));
  const QString copyPath = QString::fromUtf16(restored->path.c_str(), restored->path.get_length());
  EXPECT_EQ(QFileInfo(copyPath).absolutePath(), QDir(RF_GetPrivateTempDir()).absolutePath());
  // The mask keeps Qt's owner, group and other bits and leaves out the 0x0700 group, which
  // describes the current user. Only owner read and write may remain, 0x6000.
  EXPECT_EQ(QFileInfo(copyPath).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_NE(copyPath, path);
  // The digest is taken from the copy itself, not carried over from the document it replaces.
  EXPECT_EQ(restored->serverDigest, RF_GetFileMd5(copyPath));
  EXPECT_GE(log.With(QStringLiteral("FireEvent(isModifiedChanged)")).size(), 1);
  // The temporary copy goes with its document.
  CRF_App* app = RF_GetApp();
  const int hosted = app->hosted;
  // As in TearDown(), the hosted flag keeps the closing from asking about unsaved changes.
  app->hosted = 1;
  window->CloseDocumentWindow(restored);
  QCoreApplication::sendPostedEvents();
  app->hosted = hosted;
  EXPECT_TRUE(window->documents.isEmpty());
  // Closing the document must also delete its temporary file, or readable contents would stay
  // behind on disk.
  EXPECT_FALSE(QFileInfo::exists(copyPath));
  guard.stop();
}

// ---- window ----------------------------------------------------------------------------------------

struct HostEvents {
  QStringList seen;
  // Static because the window takes a plain function pointer. The object to record into comes back
  // as the untyped first argument.
  static void Record(void* self, const QString& event, const QStringList& arguments) {
    // Each event becomes one string, its name and then its arguments, as in "name:first,second".
    static_cast<HostEvents*>(self)->seen << event + QLatin1Char(':') + arguments.join(QLatin1Char(','));
  }
};

TEST_F(ReaderSharedTest, CheckViewerReportsAndShowsTheTips) {
  HostEvents events;
  // The callback is put back before the test ends, because the recorder is a local object and
  // would be gone when TearDown() closes the window.
  const CRF_Reader::HostCallback callback = window->hostCallback;
  void* context = window->hostUserData;
  window->SetHostCallback(&HostEvents::Record, &events);
  LogTail log;
  QString shown;
  // Set up before the call because CheckViewer() blocks in its message box. The timer fires inside
  // the box's event loop, reads the title and text, and closes it.
  QTimer::singleShot(100, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->windowTitle() + QLatin1Char('|') + box->text();
      box->accept();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      shown = modal->windowTitle();
      modal->close();
    }
  });
  control->CheckViewer();
  window->SetHostCallback(callback, context);
  // The whole list is compared, so a second event would fail the test as well.
  EXPECT_EQ(events.seen, QStringList{QStringLiteral("javascriptLog:VellumReaderActiveX::CheckViewer() =false")});
  EXPECT_EQ(shown, QStringLiteral("Tips|VellumReaderActiveX::CheckViewer() =false"));
  // The result reaches the host and the user but is not written to the reader's log.
  EXPECT_TRUE(log.With(QStringLiteral("CheckViewer")).isEmpty());
}

TEST_F(ReaderSharedTest, ModalDialogsAreFoundAndClosed) {
  EXPECT_FALSE(control->HasActiveModal());
  // One dialog closes, one refuses: the closing ends after the refusal.
  struct Stubborn : QDialog {
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void reject() override {}
  };
  bool had = false;
  bool stillStubborn = false;
  Stubborn stubborn;
  // Runs inside the dialog's own event loop, the only time it is modal. The results are kept in
  // variables and checked after exec() returns.
  QTimer::singleShot(50, [&] {
    had = control->HasActiveModal();
    control->CloseActiveModal();
    stillStubborn = QApplication::activeModalWidget() == &stubborn;
    // The dialog ignores both closing and rejecting, so done() is what ends it.
    stubborn.done(0);
  });
  stubborn.exec();
  EXPECT_TRUE(had);
  EXPECT_TRUE(stillStubborn);

  QDialog plain;
  // That exec() returns at all is part of the check: if the dialog were not closed, the test would
  // hang here.
  QTimer::singleShot(50, [&] { control->CloseActiveModal(); });
  plain.exec();
  EXPECT_FALSE(control->HasActiveModal());
}

TEST_F(ReaderSharedTest, ActivateWindowFocusesTheFrameAndSnapshotFlag) {
  ASSERT_NE(Open(), nullptr);
  control->resize(800, 600);
  control->show();
  // Keyboard focus goes only to widgets of the active window, so the control is shown and made
  // active before the focus is asked for.
  QApplication::setActiveWindow(control.get());
  QCoreApplication::processEvents();
  VellumPDFViewer* frame = window->CurrentViewer();
  ASSERT_NE(frame, nullptr);
  control->ActivateWindow();
  QCoreApplication::processEvents();
  // The frame may pass the focus on to a widget inside it, so either place counts.
  EXPECT_TRUE(frame->hasFocus() || frame->isAncestorOf(QApplication::focusWidget()));
  EXPECT_EQ(control->GetVellumReader(), window);
  EXPECT_FALSE(control->GetReaderSnapshoting());
  control->SetReaderSnapshoting(true);
  EXPECT_TRUE(control->GetReaderSnapshoting());
}

}  // namespace
