// The reader window's server documents against a loopback server: the
// download and its window, a failed download, and the upload with its
// digests, body and results.
#include "app/viewer/tests/window_test_support.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QApplication>
#include <QMdiArea>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>
#include <QTest>

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_system_handler.h"
#include "tests/support/vl_trail_pdf.h"

namespace {

// Drives a TestWindow against an in-process TestHttpServer and checks the requests the server got,
// the events the window gave its host callback, and what is left in the window and on disk.
// RecordEvent appends to the shared Events list, which Open, CountEvents and LastEvent read, so a
// test has to install that callback before it calls Open. Downloads finish while the event loop
// runs and are awaited with WaitFor; SaveURL returns when its upload is over, so its events can be
// read at once. ServerTest provides the server and a plain PDF, and AutoSavedVersionTest adds a
// form, the cipher for protected copies and helpers that leave such a copy behind.
struct HostEvent {
  QString name;
  QStringList arguments;
};
// Shared by the tests of this process. Counts are relative to the last clear, which SetUp does and
// some tests repeat midway.
QList<HostEvent> Events;
// The unnamed pointer is the context given to SetHostCallback; the tests pass nullptr, since the
// events go to the shared list.
void RecordEvent(void*, const QString& event, const QStringList& arguments) { Events.append({event, arguments}); }
int CountEvents(const QString& name) {
  int n = 0;
  for (const HostEvent& event : Events) n += event.name == name ? 1 : 0;
  return n;
}
// Searches from the end, so the newest event of that name wins; nullptr if there is none. The
// pointer leads into Events and must not be kept across a call that may append to or clear the
// list.
const HostEvent* LastEvent(const QString& name) {
  for (int i = Events.size() - 1; i >= 0; --i)
    if (Events[i].name == name) return &Events[i];
  return nullptr;
}

// A file that cannot be opened gives an empty array, just as an empty file does, so compare the
// result with content that is not empty.
QByteArray ReadAllOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop in slices of up to 20 ms until the condition holds or the time is up. The
// condition is called at least twice, even when it is true at once, so it must have no side
// effects.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more instead of taking a timeout for a failure: the last slice of events may have
  // met the condition.
  return condition();
}

// Each test gets its own server with one download at /files/1. Save routes are left to the tests,
// which set the reply they want before they upload.
class ServerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Without this, events of an earlier test would count here, and checks such as "exactly one
    // warningMessageBox" would depend on the order of the tests.
    Events.clear();
    server = std::make_unique<TestHttpServer>();
    pdf = QByteArray::fromStdString(PagesPdf({TestPage{}}));
    TestRoute download;
    download.body = pdf;
    download.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/pdf")));
    // This name becomes the window title when the parameters give none. The header is spelled with
    // a small d, so the window has to find it whatever its case.
    download.headers.append(qMakePair(QByteArray("Content-disposition"), QByteArray("attachment; filename=\"server-name.pdf\"")));
    server->SetRoute("/files/1", download);
  }
  // Waits for one more documentReady than before the call, so it also works for the second and
  // later downloads of a test. A failed ASSERT leaves only this helper; callers therefore check
  // CurrentFrameDocument before they use the document.
  void Open(TestWindow& window, const QString& url, const QString& saveUrl) {
    const int before = CountEvents(QStringLiteral("documentReady"));
    ASSERT_TRUE(window.OpenURL(url, saveUrl));
    ASSERT_TRUE(WaitFor([&] { return CountEvents(QStringLiteral("documentReady")) > before; }));
  }
  void TearDown() override {
    // The server goes before the base class takes down what its own SetUp made, the reverse of the
    // order in SetUp.
    server.reset();
    WindowTest::TearDown();
  }
  // Made once the test's application exists.
  std::unique_ptr<TestHttpServer> server;
  // The exact bytes served at /files/1, kept to compute the expected digests and to find the file
  // in the upload body.
  QByteArray pdf;
};

TEST_F(ServerTest, DownloadOpensOneWindowTitledByTheParametersOrTheServer) {
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  const QString url = server->Url(QStringLiteral("/files/1")).toString();
  const QString save = server->Url(QStringLiteral("/save/1")).toString();
  Open(window, url, save);
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("server-name.pdf"));
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  // The digest is the MD5 of the downloaded bytes in lower-case hex; it is what a later upload
  // sends as md5.
  EXPECT_EQ(document->serverDigest, QString::fromLatin1(QCryptographicHash::hash(pdf, QCryptographicHash::Md5).toHex()));

  // The same URLs again: downloaded again, but the window comes forward.
  ASSERT_TRUE(window.OpenURL(url, save));
  ASSERT_TRUE(WaitFor([&] { return server->Requests().size() == 2; }));
  // The second request is counted when it arrives, before its reply has been handled. The pause
  // gives a wrongly opened second window time to appear.
  QTest::qWait(200);
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);

  // Another save URL is another document; the parameters' title names it.
  window.fileParams = QStringLiteral("{\"title\":\"Visit 2\"}");
  Open(window, url, save + QStringLiteral("?other"));
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
  // The server still sends server-name.pdf for this download, so the check shows that the title in
  // the parameters comes first.
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("Visit 2"));
}

TEST_F(ServerTest, UnreachableServerGives600InTheBrowserClient) {
  QString url;
  {
    // The server lives just for this block: it lends a loopback address that nothing answers once
    // the block ends.
    TestHttpServer gone;
    url = gone.Url(QStringLiteral("/files/1")).toString();
  }
  // With this flag the failure is expected as a warningMessageBox event for the host. It belongs
  // to the application object, not the window, so it is switched back below.
  RF_GetApp()->browserClient = true;
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  // True although nobody answers: the result tells whether the download could be started, and the
  // failed connection becomes known later, in the event loop. An empty URL, tried at the end, is
  // refused at once.
  ASSERT_TRUE(window.OpenURL(url, QString()));
  ASSERT_TRUE(WaitFor([] { return CountEvents(QStringLiteral("warningMessageBox")) == 1; }));
  EXPECT_EQ(LastEvent(QStringLiteral("warningMessageBox"))->arguments,
            QStringList{QStringLiteral("Download failed: Destination Unreachable.")});
  EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
  RF_GetApp()->browserClient = false;
  EXPECT_FALSE(window.OpenURL(QString(), QString()));
}

TEST_F(ServerTest, UploadCarriesBothDigestsAndReportsEachOutcome) {
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  const QString url = server->Url(QStringLiteral("/files/1")).toString();
  Open(window, url, server->Url(QStringLiteral("/save/1")).toString());
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  // Taken before the upload, so that the md5 parameter is compared with the version that was
  // opened.
  const QString opened = document->serverDigest;

  TestRoute accepted;
  accepted.body = "{\"status\":\"success\"}";
  accepted.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  server->SetRoute("/save/1", accepted);
  // Marks the document for saving without changing it, so the check for 0 after the upload shows
  // that success clears the mark.
  document->SetNeedSave(1);
  // This URL already has a query, so the digests are joined to it with "&"; the URL of the second
  // upload has none and gets "?new_md5=". The UTF-16 pointer comes from a temporary string, which
  // lives until the end of this whole statement and thus through the call.
  ASSERT_TRUE(window.SaveURL(reinterpret_cast<VL_LPCWSTR>(server->Url(QStringLiteral("/save/1?a=1")).toString().utf16()), false));
  const TestRequest upload = server->Requests().last();
  // The document was not edited, so the uploaded file is byte for byte the downloaded one, and
  // new_md5 and md5 carry the same value here.
  const QByteArray sent = QCryptographicHash::hash(pdf, QCryptographicHash::Md5).toHex();
  EXPECT_EQ(upload.target, "/save/1?a=1&new_md5=" + sent + "&md5=" + opened.toLatin1());
  EXPECT_TRUE(upload.headers.value("content-type").contains("---------------------------190066228372804"));
  EXPECT_TRUE(upload.body.contains("name=\"tabula_file\""));
  EXPECT_TRUE(upload.body.contains(pdf));
  // The four permissions are summed as flags: 4 means that all are on again after the upload. The
  // nested upload test below reads 0 while one is running.
  EXPECT_EQ(window.editFormPermission + window.editSignPermission + window.editAnnotPermission + window.markPermission, 4);
  ASSERT_NE(LastEvent(QStringLiteral("urlSaveSuccess")), nullptr);
  // The first argument repeats the second parameter of SaveURL: "0" for false here, "1" for true
  // in the refused upload below.
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveSuccess"))->arguments.value(0), QStringLiteral("0"));
  EXPECT_EQ(document->needSave, 0);

  // Refused with 20003: no dialog, the event still goes, marked for saving.
  TestRoute locked;
  locked.body = "{\"status\":\"fail\",\"code\":20003,\"message\":\"<b>locked</b>\"}";
  locked.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  server->SetRoute("/save/2", locked);
  EXPECT_FALSE(window.SaveURL(reinterpret_cast<VL_LPCWSTR>(server->Url(QStringLiteral("/save/2")).toString().utf16()), true));
  EXPECT_TRUE(server->Requests().last().target.startsWith("/save/2?new_md5="));
  ASSERT_NE(LastEvent(QStringLiteral("urlSaveFailed")), nullptr);
  // The host gets the code and the message as the server sent them, markup included; escaping is
  // for the text of a dialog.
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveFailed"))->arguments,
            (QStringList{"1", "20003", "<b>locked</b>"}));
  // The accepted upload had set this to 0, so it is the refusal that marks the document again.
  EXPECT_EQ(document->needSave, 1);
  EXPECT_EQ(window.editFormPermission + window.editSignPermission + window.editAnnotPermission + window.markPermission, 4);
}

TEST_F(ServerTest, NestedUploadIsRefusedAndRefusalTextIsEscaped) {
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  Open(window, server->Url(QStringLiteral("/files/1")).toString(), server->Url(QStringLiteral("/save/1")).toString());
  // A slow refusal with code 2019: the page calls SaveURL again meanwhile.
  TestRoute refused;
  refused.body = "{\"status\":\"fail\",\"code\":2019,\"message\":\"<b>old</b>\"}";
  refused.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  // Slows the reply so that the 30 ms timer below fires while the first SaveURL is still waiting
  // for it.
  refused.trickleMs = 5;
  server->SetRoute("/save/3", refused);
  const QString url = server->Url(QStringLiteral("/save/3")).toString();
  // Both start with values that fail the checks below, so a timer that never fires cannot let the
  // test pass.
  bool nested = true;
  int permissionsDuring = -1;
  // Fires inside the outer SaveURL, which runs the event loop while it waits. The captured locals
  // are still alive then, since that call has not returned.
  QTimer::singleShot(30, [&] {
    permissionsDuring = window.editFormPermission + window.editSignPermission + window.editAnnotPermission +
                        window.markPermission;
    nested = window.SaveURL(reinterpret_cast<VL_LPCWSTR>(url.utf16()), false);
  });
  QString question;
  // The question box comes up after the reply; answer it when it shows.
  QTimer answer;
  // The box holds up SaveURL until it is answered, so the answer has to come from a timer that
  // runs in the box's own event loop. The text is copied before the click closes the box.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      question = box->text();
      box->button(QMessageBox::No)->click();
    }
  });
  answer.start(20);
  EXPECT_FALSE(window.SaveURL(reinterpret_cast<VL_LPCWSTR>(url.utf16()), false));
  answer.stop();
  EXPECT_FALSE(nested);
  EXPECT_EQ(permissionsDuring, 0);
  EXPECT_EQ(window.editFormPermission + window.editSignPermission + window.editAnnotPermission + window.markPermission, 4);
  // The box shows the server's message as literal text, while the event checked next hands the
  // same message on unescaped.
  EXPECT_TRUE(question.contains(QStringLiteral("&lt;b&gt;old&lt;/b&gt;"))) << question.toStdString();
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveFailed"))->arguments, (QStringList{"0", "2019", "<b>old</b>"}));
  // Answering No keeps the document: its window is still the only one.
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
}

}  // namespace

// ---- auto-saved versions, the replace flow, cancelling, reopening ------------------------------

namespace {

// Gives the same lower-case hex form as serverDigest and the upload parameters, so the strings can
// be compared directly.
QString Md5Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
// Makes no copy: the pointer leads into the string's own storage and is good only while that
// string lives unchanged. W(QStringLiteral("name.pdf")) may therefore be an argument of a call,
// but its result must not be stored.
VL_LPCWSTR W(const QString& text) { return reinterpret_cast<VL_LPCWSTR>(text.utf16()); }
// Just joins the path and does not check the id. It also serves for a whole set-aside folder name
// such as "f1_1709776800".
QString CopyFolder(const QString& fileId) { return RF_GetAutoSaveDir() + QLatin1Char('/') + fileId; }
// The folders a set-aside made of the id: "<id>_<seconds since 1970>".
QStringList SetAsideFolders(const QString& fileId) {
  QStringList found;
  // The id is escaped so that a dot in it matches only a dot. Seconds since 1970 have at least ten
  // digits for present dates, so for the id f1 "f1_1709776800" is found and "f1_2" is not.
  const QRegularExpression name(QStringLiteral("^%1_\\d{10,}$").arg(QRegularExpression::escape(fileId)));
  for (const QString& entry : QDir(RF_GetAutoSaveDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (name.match(entry).hasMatch()) found << entry;
  return found;
}
// Accepted and refused uploads are answered with the same kind of reply; they differ only in the
// JSON text, from which the window has to tell the outcome.
TestRoute JsonReply(const QByteArray& body) {
  TestRoute route;
  route.body = body;
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  return route;
}

}  // namespace

// Serves a form at /files/1 instead of the plain page, so that a change of a field can be
// recorded, auto-saved and looked for after reopening.
class AutoSavedVersionTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Auto-saved copies are written protected.
    RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh");
    form = QByteArray::fromStdString(FormPdf());
    TestRoute download;
    download.body = form;
    // Replaces the route set by ServerTest. This reply has no Content-disposition header, so it
    // suggests no file name.
    server->SetRoute("/files/1", download);
    url = server->Url(QStringLiteral("/files/1")).toString();
    save = server->Url(QStringLiteral("/save/1")).toString();
  }
  void TearDown() override {
    // The cipher is set for the whole process and not for a window, so it is taken back before the
    // next test.
    RF_ClearEncFileCipher();
    ServerTest::TearDown();
  }
  // Records a change of the field "name" to "42" on the document.
  static void RecordTheNameChange(CRF_Document* document) {
    const vl_widestring field(u"name"), before, after(u"42");
    pdf_datetime time;
    time.year = 2024;
    time.month = 3;
    time.day = 7;
    document->AddModifyRecord(nullptr, time, 1, 0, &field, &before, 0, 0, 0, &after, 0, 0, 0, vl_widestring());
  }
  // Opens the form as a local file with one change recorded on it (call
  // under ASSERT_NO_FATAL_FAILURE).
  void OpenFormWithARecord(TestWindow& window, CRF_Document*& source) {
    const QString made = Path(QStringLiteral("made.pdf"));
    ASSERT_TRUE(WriteFile(made, FormPdf()));
    // Handed back through the reference because a function that uses ASSERT_ macros has to return
    // void.
    source = window.OpenDocument(Wide(made), 0);
    ASSERT_NE(source, nullptr);
    RecordTheNameChange(source);
  }
  // Writes the document's unfinished records as an auto-saved version into
  // `copy`, then closes it (call under ASSERT_NO_FATAL_FAILURE).
  void WriteAutoSavedCopy(TestWindow& window, CRF_Document* source, const QString& copy) {
    CRF_ModifyRecord version;
    RF_MakeVersionRecord(version, CRF_ModifyRecordContext(), "2024-03-07 10:00:00+08:00", u"serial-1");
    // Here 0 means success, whereas create_to_file below reports success with a value other than
    // 0. The version goes into the open PDF document first, so that the file written next contains
    // it.
    ASSERT_EQ(RF_WriteModRecords(&window, source->GetPDFDocument(), 1, &version, &source->modifyRecords, 1), 0);
    {
      // The inner block ends the creator before CloseDocument takes away the PDF document it was
      // made from.
      pdf_creator creator(source->GetPDFDocument());
      ASSERT_NE(creator.create_to_file(reinterpret_cast<const char16_t*>(copy.utf16()), 0), 0);
    }
    window.CloseDocument(source);
  }
  // Opens the form under parameters naming the id, changes a field so that
  // the document writes its auto-saved copy, and closes it unsaved.
  void LeaveAutoSavedCopy(TestWindow& window) {
    // The file_id names the folder of the copies, CopyFolder("f1"). The parameters stay set on the
    // window, so a later Open meets the copy left here unless the test changes them.
    window.fileParams = QStringLiteral("{\"file_id\":\"f1\",\"project_id\":\"p\",\"user_id\":\"u1\"}");
    Open(window, url, save);
    CRF_Document* document = window.CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
    RecordTheNameChange(document);
    document->AddAutoSaveRecord();
    ASSERT_FALSE(RF_SelectAutoSaveRecords(QStringLiteral("f1")).isEmpty());
    // The document is closed without an upload, so the copy stays on disk for the next opening.
    CloseUnasked(window, document);
  }
  // Closes the document's window without a save question.
  static void CloseUnasked(TestWindow& window, CRF_Document* document) {
    // Clears every mark of unsaved work that the tests set; otherwise closing could bring up a
    // question that nobody answers and the test would hang in it.
    document->SetChanged(0, 0);
    document->modified = 0;
    document->needSave = 0;
    window.CloseDocumentWindow(document);
    // Waits until the window has no documents left at all, so use this only for the last open one.
    // The document pointer is not to be used afterwards.
    ASSERT_TRUE(WaitFor([&] { return window.MdiArea()->subWindowList().isEmpty(); }));
  }
  QByteArray form;
  QString url, save;
};

TEST_F(AutoSavedVersionTest, RestoredOnlyFromTheSameDownloadElseSetAside) {
  struct Case {
    const char* what;
    bool sameDownload;
  };
  for (const Case& c : {Case{"copy of this download", true}, Case{"copy of another version", false}}) {
    SCOPED_TRACE(c.what);
    TestWindow window;
    window.SetHostCallback(RecordEvent, nullptr);
    LeaveAutoSavedCopy(window);
    // A failed ASSERT in the helper ends only the helper; this stops the test as well.
    if (HasFatalFailure()) return;
    if (!c.sameDownload) {
      // The copy was made from a version the server no longer sends.
      ASSERT_TRUE(WriteFile(CopyFolder(QStringLiteral("f1")) + QStringLiteral("/file_params.json"),
                            "{\"file_md5\":\"00000000000000000000000000000000\",\"user_id\":\"u1\"}"));
    }
    // The parameters still name f1, so this download is compared with the copy that was left for
    // that id.
    Open(window, url, save);
    CRF_Document* document = window.CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
    if (c.sameDownload) {
      // The copy's own unfinished records come back, and it counts as changed.
      ASSERT_EQ(document->modifyRecords.GetCount(), 1);
      EXPECT_EQ(document->modifyRecords.GetAt(0)->name, vl_widestring(u"name"));
      EXPECT_EQ(document->modifyRecords.GetAt(0)->new_value, vl_widestring(u"42"));
      EXPECT_TRUE(document->IsModified());
      // A restored document is not what the server sent, so it has no digest of an opening
      // version, and the upload below leaves out the md5 parameter.
      EXPECT_TRUE(document->serverDigest.isEmpty());
      // The first upload of a restored document names no opening version.
      server->SetRoute("/save/1", JsonReply("{\"status\":\"success\"}"));
      ASSERT_TRUE(window.SaveURL(W(save), false));
      const QByteArray target = server->Requests().last().target;
      EXPECT_TRUE(target.startsWith("/save/1?new_md5=")) << target.constData();
      // The text "md5=" also matches the end of "new_md5=", so this check shows too that the
      // uploaded bytes differ from the downloaded form: the restored change is in them.
      EXPECT_FALSE(target.contains("md5=" + Md5Hex(form).toLatin1() )) << target.constData();
      EXPECT_FALSE(target.contains("&md5=")) << target.constData();
      // Accepted: the copies are gone and the document needs no save.
      EXPECT_TRUE(RF_SelectAutoSaveRecords(QStringLiteral("f1")).isEmpty());
      EXPECT_FALSE(QFileInfo::exists(CopyFolder(QStringLiteral("f1"))));
      EXPECT_EQ(document->needSave, 0);
      EXPECT_EQ(LastEvent(QStringLiteral("urlSaveSuccess"))->arguments.value(0), QStringLiteral("0"));
    } else {
      // The document is the plain download, with nothing taken from the copy. The folder f1 is
      // gone because it was renamed, as the one set-aside folder shows.
      EXPECT_EQ(document->modifyRecords.GetCount(), 0);
      EXPECT_FALSE(document->IsModified());
      EXPECT_EQ(document->serverDigest, Md5Hex(form));
      EXPECT_FALSE(QFileInfo::exists(CopyFolder(QStringLiteral("f1"))));
      EXPECT_EQ(SetAsideFolders(QStringLiteral("f1")).size(), 1);
    }
    CloseUnasked(window, document);
    // Clears the store between the cases; a folder left over would spoil the count of exactly one
    // set-aside folder on the next pass.
    RF_ClearAutoSaveFiles(QStringLiteral("f1"));
    for (const QString& folder : SetAsideFolders(QStringLiteral("f1"))) QDir(CopyFolder(folder)).removeRecursively();
  }
}

TEST_F(AutoSavedVersionTest, IdsThatCannotNameAFolderTouchNothing) {
  // A folder of copies and the folder holding the store, both with a marker.
  ASSERT_TRUE(QDir().mkpath(CopyFolder(QStringLiteral("kept"))));
  ASSERT_TRUE(WriteFile(CopyFolder(QStringLiteral("kept")) + QStringLiteral("/marker"), "m"));
  const QString parent = QFileInfo(RF_GetAutoSaveDir()).absolutePath();
  const QString storeName = QFileInfo(RF_GetAutoSaveDir()).fileName();
  // Joined to the path of the store, the empty id, "." and "kept/.." lead to the store itself,
  // ".." to the folder holding it, and "a/b" to a folder inside another. Moving or deleting such a
  // path would take the copies of other documents with it.
  for (const char* fileId : {"", ".", "..", "kept/..", "a/b"}) {
    SCOPED_TRACE(fileId);
    TestWindow window;
    window.SetHostCallback(RecordEvent, nullptr);
    window.fileParams = QStringLiteral("{\"file_id\":\"%1\"}").arg(QLatin1String(fileId));
    Open(window, url, save);
    EXPECT_TRUE(QFileInfo::exists(CopyFolder(QStringLiteral("kept")) + QStringLiteral("/marker")));
    EXPECT_TRUE(QFileInfo::exists(RF_GetAutoSaveDir()));
    // Nothing beside the store was moved under a set-aside name either.
    EXPECT_TRUE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QRegularExpression(QStringLiteral("_\\d{10,}$")))
                    .isEmpty());
    EXPECT_TRUE(QDir(parent).exists(storeName));
    // The id "kept/.." passes through this folder, so the folder itself must not have been renamed
    // either.
    EXPECT_TRUE(SetAsideFolders(QStringLiteral("kept")).isEmpty());
  }
}

TEST_F(AutoSavedVersionTest, ReplacingWithTheServerVersionSetsTheCopiesAsideAndDownloadsAgain) {
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  window.fileParams = QStringLiteral("{\"file_id\":\"f1\"}");
  Open(window, url, save);
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  // Local edits kept as an auto-saved copy since the download.
  ASSERT_TRUE(QDir().mkpath(CopyFolder(QStringLiteral("f1"))));
  // The content need not be a real protected file, because the folder is only moved; the end of
  // the test reads the same bytes back.
  ASSERT_TRUE(WriteFile(CopyFolder(QStringLiteral("f1")) + QStringLiteral("/edits.pdf.enc"), "local edits"));
  document->SetNeedSave(1);
  server->SetRoute("/save/1", JsonReply("{\"status\":\"fail\",\"code\":2019,\"message\":\"stale\"}"));
  QString question;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      question = box->text();
      // One timer answers both boxes of this test. The refusal after a signature has no Yes
      // button, so button() gives nullptr for it and Ok is clicked; the question of the second
      // upload is answered with Yes.
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      (yes ? yes : box->button(QMessageBox::Ok))->click();
    }
  });
  answer.start(20);
  // After a signature the question is not asked, only the refusal shown:
  // the signed file stays.
  EXPECT_FALSE(window.SaveURL(W(save), true));
  EXPECT_EQ(question, QStringLiteral("File upload failed:<font color = #ff0000>stale</font>"));
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveFailed"))->arguments, (QStringList{"1", "2019", "stale"}));
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_TRUE(QFileInfo::exists(CopyFolder(QStringLiteral("f1")) + QStringLiteral("/edits.pdf.enc")));

  // Noted before the second upload, which must add at least two requests, the upload itself and
  // the new download: from 2 to 4, for example, and 4 is greater than 2 + 1.
  const int downloads = server->Requests().size();
  const int ready = CountEvents(QStringLiteral("documentReady"));
  // False even though the user agrees to the replacement: the upload did fail, and the new
  // download comes later from the event loop.
  EXPECT_FALSE(window.SaveURL(W(save), false));
  answer.stop();
  EXPECT_TRUE(question.endsWith(QStringLiteral("Do you replace the file with a server-side version?")))
      << question.toStdString();
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveFailed"))->arguments, (QStringList{"0", "2019", "stale"}));
  // The server's version comes again and shows in the one window.
  ASSERT_TRUE(WaitFor([&] { return CountEvents(QStringLiteral("documentReady")) > ready; }));
  EXPECT_GT(server->Requests().size(), downloads + 1);
  EXPECT_EQ(server->Requests().last().target, "/files/1");
  // The old window may still be closing when the new document reports ready, so the count is
  // awaited and not checked at once.
  ASSERT_TRUE(WaitFor([&] { return window.MdiArea()->subWindowList().size() == 1; }));
  CRF_Document* fresh = window.CurrentFrameDocument();
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->IsModified());
  // The digest of the form, together with the unmodified state, shows that the server's version
  // was opened and no local copy restored into it.
  EXPECT_EQ(fresh->serverDigest, Md5Hex(form));
  // The local edits were set aside, not deleted.
  EXPECT_FALSE(QFileInfo::exists(CopyFolder(QStringLiteral("f1"))));
  const QStringList aside = SetAsideFolders(QStringLiteral("f1"));
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(ReadAllOf(CopyFolder(aside.first()) + QStringLiteral("/edits.pdf.enc")), QByteArray("local edits"));
}

TEST_F(AutoSavedVersionTest, EscCancelsARunningUploadOrDownloadAndKeepsTheWindow) {
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  window.show();
  Open(window, url, save);
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  TestRoute stall;
  // The server takes the request but does not begin a reply, so the transfer keeps running until
  // Esc ends it.
  stall.stallBeforeHeaders = true;
  server->SetRoute("/save/1", stall);
  // SaveURL does not return while the upload runs, so Esc has to be triggered from a timer inside
  // its event loop.
  QTimer::singleShot(200, [&] { window.EscAction()->trigger(); });
  EXPECT_FALSE(window.SaveURL(W(save), false));
  // No reply came, so there is no server code or message to pass on: the code is -1 and the text
  // empty.
  EXPECT_EQ(LastEvent(QStringLiteral("urlSaveFailed"))->arguments, (QStringList{"0", "-1", ""}));
  // Nothing had marked this document before, so it is the cancelled upload that leaves it to be
  // saved.
  EXPECT_EQ(document->needSave, 1);
  EXPECT_EQ(window.editFormPermission + window.editSignPermission + window.editAnnotPermission + window.markPermission, 4);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_FALSE(window.CreateProgressBar()->isVisible());

  // A stalled download: Esc ends it, nothing opens and nothing is left.
  server->SetRoute("/files/2", stall);
  // The list before the download is compared with the one after the cancelling, so a partly
  // written file left behind would show up.
  const QStringList temporary = QDir(RF_GetPrivateTempDir()).entryList(QDir::Files);
  // Emptied so that the check at the end proves that a cancelled download reports nothing to the
  // host, neither ready nor a warning.
  Events.clear();
  ASSERT_TRUE(window.OpenURL(server->Url(QStringLiteral("/files/2")).toString(), save));
  // Esc must meet a running transfer, so the test first waits until the request has reached the
  // server.
  ASSERT_TRUE(WaitFor([&] { return server->Requests().last().target == "/files/2"; }));
  window.EscAction()->trigger();
  // Cancelling need not be finished when trigger() returns, so the transfers belonging to the
  // window are polled until none is running.
  ASSERT_TRUE(WaitFor([&] {
    for (CRF_Network* network : window.findChildren<CRF_Network*>())
      if (network->IsRunning()) return false;
    return true;
  }));
  // Running processEvents from a test may leave objects passed to deleteLater alive. Their
  // deletion is carried out here, before the temporary files are compared.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_TRUE(Events.isEmpty());
  EXPECT_EQ(QDir(RF_GetPrivateTempDir()).entryList(QDir::Files), temporary);
  EXPECT_FALSE(window.CreateProgressBar()->isVisible());
}

TEST_F(AutoSavedVersionTest, ReopeningWithAScrollPositionShowsItWithoutASecondReady) {
  struct Case {
    const char* what;
    int fullScreen;
  };
  // Three pages: room to scroll.
  server->SetRoute("/files/1", [] {
    TestRoute route;
    route.body = QByteArray::fromStdString(PagesPdf({TestPage{}, TestPage{}, TestPage{}}));
    return route;
  }());
  for (const Case& c : {Case{"windowed", 0}, Case{"full screen", 1}}) {
    SCOPED_TRACE(c.what);
    TestWindow window;
    window.SetHostCallback(RecordEvent, nullptr);
    window.resize(800, 600);
    window.show();
    // Set before the document is opened, since it is the newly made viewer that has to come up in
    // full screen.
    window.fullScreen = c.fullScreen;
    const QString local = Path(QStringLiteral("reopened.pdf"));
    ASSERT_TRUE(WriteFile(local, PagesPdf({TestPage{}, TestPage{}, TestPage{}})));
    RF_LayoutScroll scroll;
    scroll.vertical = 300;
    // Starts the count at zero, so the check below shows that opening with a scroll position sends
    // no documentReady at all, although the document is ready as soon as the call returns.
    Events.clear();
    window.openURLStream(W(local), W(url), 1, W(save), W(QStringLiteral("name.pdf")), QString(), QString(), &scroll);
    CRF_Document* document = window.CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->ready, 1);
    EXPECT_EQ(CountEvents(QStringLiteral("documentReady")), 0);
    // Neither value is a valid scroll position, so a call that does not fill them in fails the
    // checks. Only the vertical position was set above, and x is expected to be 0.
    int x = -1, y = -1;
    window.CurrentViewer()->CurrentCanvas()->GetScrollPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 300);
    EXPECT_EQ(window.CurrentViewer()->IsFullScreen(), c.fullScreen != 0);
    // Leaves full screen before the window is destroyed, so that the next case starts from a
    // normal one.
    window.CurrentViewer()->SetFullScreen(false);
  }
}

TEST_F(AutoSavedVersionTest, DefaultToolIsCurrentInTheDownloadedDocument) {
  // One tool the document knows, one name it does not, and no name. The last two must leave no
  // tool current and must not keep the document from opening.
  for (const char* tool : {"tool_select", "tool_unknown", ""}) {
    SCOPED_TRACE(tool);
    TestWindow window;
    window.SetHostCallback(RecordEvent, nullptr);
    window.defaultTool = QByteArray(tool);
    Open(window, url, save);
    CRF_Document* document = window.CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
    IRF_ToolHandler* current = document->GetCurrentToolHandler();
    vl_bytestring name;
    // Without a current tool the name stays empty, which is what the comparison expects for the
    // last two cases.
    if (current) current->GetName(name);
    EXPECT_EQ(std::string(name.c_str()), std::string(tool) == "tool_select" ? "tool_select" : "");
  }
}

TEST_F(AutoSavedVersionTest, OpeningWithoutRestoreUploadsTheProjectsCopiesWithTheUrlsToken) {
  // A setting outlasts the window and its document, so it is removed again at the end of the test.
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).setValue(QStringLiteral("server"),
                                                                        server->Url(QStringLiteral("/")).toString());
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  // A copy of the first document of project p, left on this machine.
  LeaveAutoSavedCopy(window);
  if (HasFatalFailure()) return;
  server->SetRoute("/save/1", JsonReply("{\"status\":\"success\"}"));
  server->SetRoute("/files/2", [&] {
    TestRoute route;
    route.body = form;
    return route;
  }());
  // Another document of the project; the page gives the token in the URL only.
  window.fileParams = QStringLiteral("{\"file_id\":\"f2\",\"project_id\":\"p\",\"user_id\":\"u1\",\"token\":\"\","
                                     "\"file_url\":\"%1\"}")
                          .arg(server->Url(QStringLiteral("/files/2?token=T%2B1")).toString());
  // The id is now f2, so the copy left for f1 does not belong to this document: it is uploaded in
  // the background instead of being restored.
  Open(window, server->Url(QStringLiteral("/files/2")).toString(), save);
  ASSERT_TRUE(WaitFor([&] {
    for (const TestRequest& request : server->Requests())
      if (request.method == "POST" && request.target.startsWith("/save/1")) return true;
    return false;
  }));
  // A POST at the server shows that the upload has begun, not that it has ended. The thread is
  // waited for before the requests are read and the window goes away.
  ASSERT_TRUE(window.UploadThread().wait(10000));
  QByteArray target;
  for (const TestRequest& request : server->Requests())
    if (request.method == "POST") target = request.target;
  // The token stays percent-encoded: %2B stands for a plus sign, and a bare plus in a query is
  // commonly read as a space.
  EXPECT_TRUE(target.contains("token=T%2B1")) << target.constData();
  QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).remove(QStringLiteral("server"));
}

TEST_F(ServerTest, DownloadThatCannotStartReturnsFalseAndSaysSo) {
  // No private folder for the download's file: a plain file holds its name.
  const QString runtime = Path(QStringLiteral("runtime"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  // The name ends in the effective user id, for example corvid-1000. As a plain file has that
  // name, no folder can be made there.
  ASSERT_TRUE(WriteFile(runtime + QStringLiteral("/corvid-%1").arg(::geteuid()), "not a folder"));
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
  RF_GetApp()->browserClient = true;
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  // The failure happens before any transfer starts, so the call itself returns false and the
  // warning is already recorded, with no need to wait for it.
  EXPECT_FALSE(window.OpenURL(server->Url(QStringLiteral("/files/1")).toString(), QString()));
  RF_GetApp()->browserClient = false;
  // Put back before the ASSERT below, which could leave the test early, so that the changed folder
  // does not reach other tests.
  qputenv("XDG_RUNTIME_DIR", saved);
  ASSERT_NE(LastEvent(QStringLiteral("warningMessageBox")), nullptr);
  EXPECT_TRUE(LastEvent(QStringLiteral("warningMessageBox"))->arguments.value(0).startsWith(QStringLiteral("Download failed: ")));
  // Gives a request sent late, against expectation, the time to reach the server before the empty
  // list is checked.
  QTest::qWait(100);
  EXPECT_TRUE(server->Requests().isEmpty());
  EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
}

TEST_F(AutoSavedVersionTest, RecordsTheCopyCarriesItselfComeBackWithoutARecordsFile) {
  // A signed document's auto-saved copy holds its unfinished records as an
  // auto-saved version of its own "ModRecords".
  TestWindow window;
  window.SetHostCallback(RecordEvent, nullptr);
  CRF_Document* source = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenFormWithARecord(window, source));
  // Makes sure there is a record to carry, so that the count after reopening really tests the
  // copy.
  ASSERT_EQ(source->modifyRecords.GetCount(), 1);
  const QString copy = Path(QStringLiteral("copy.pdf"));
  ASSERT_NO_FATAL_FAILURE(WriteAutoSavedCopy(window, source, copy));

  // No parameters name an id here, and the copy lies outside the store, so the records can come
  // only from the PDF itself.
  window.openURLStream(W(copy), W(url), 1, W(save), W(QStringLiteral("copy.pdf")), QString(), QString(), nullptr);
  CRF_Document* document = window.CurrentFrameDocument();
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->modifyRecords.GetCount(), 1);
  EXPECT_EQ(document->modifyRecords.GetAt(0)->name, vl_widestring(u"name"));
  EXPECT_EQ(document->modifyRecords.GetAt(0)->new_value, vl_widestring(u"42"));
  EXPECT_TRUE(document->IsModified());
  CloseUnasked(window, document);
}

// The same copy opened as a protected file, chosen in File Open or dropped
// on the window: its unfinished records come back as pending too (else the
// next save or signing, which leaves the auto-saved version out, would lose
// them). A protected file without such a version opens unchanged.
TEST_F(AutoSavedVersionTest, RecordsTheCopyCarriesComeBackWhenItIsOpenedAsAProtectedFile) {
  // No host callback is needed: these files are opened directly and not through Open, which waits
  // for an event.
  TestWindow window;
  CRF_Document* source = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenFormWithARecord(window, source));
  const QString copy = Path(QStringLiteral("copy.pdf"));
  ASSERT_NO_FATAL_FAILURE(WriteAutoSavedCopy(window, source, copy));
  const QString withRecords = Path(QStringLiteral("20240307100000000.pdf.enc"));
  const QString without = Path(QStringLiteral("plain.pdf.enc"));
  // The encryption uses the cipher set in SetUp; the window needs the same one to read the file
  // again.
  ASSERT_TRUE(WriteFile(withRecords, RF_EncryptEncFile(ReadAllOf(copy)).toStdString()));
  ASSERT_TRUE(WriteFile(without, RF_EncryptEncFile(form).toStdString()));
  struct Case {
    const char* what;
    QString file;
    bool dropped;
    int records;
  };
  for (const Case& c : {Case{"chosen, with an auto-saved version", withRecords, false, 1},
                        Case{"dropped, with an auto-saved version", withRecords, true, 1},
                        Case{"chosen, without one", without, false, 0}}) {
    SCOPED_TRACE(c.what);
    // The document is looked up right after the call, with no waiting, as a local file needs no
    // download.
    window.OpenLocalFile(c.file, c.dropped);
    CRF_Document* document = window.CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->modifyRecords.GetCount(), c.records);
    if (c.records) {
      EXPECT_EQ(document->modifyRecords.GetAt(0)->name, vl_widestring(u"name"));
      EXPECT_EQ(document->modifyRecords.GetAt(0)->new_value, vl_widestring(u"42"));
    }
    // Restored records count as unsaved work, while a protected file without them must open as
    // unchanged.
    EXPECT_EQ(document->IsModified(), c.records > 0);
    CloseUnasked(window, document);
  }
}

// The records an auto-saved copy carries are restored within the reading
// limits: a copy holding two million records in its auto-saved version
// (plain or namespace-prefixed) opens with the one "Prompt" box of a trail
// past the limits and restores nothing; within the limits they come back
// and no box is shown.
TEST_F(AutoSavedVersionTest, RecordsPastTheLimitsAreNotRestoredAndTheCopyOpensWithThePrompt) {
  // Here records is the number written into the copy and restored the number expected after
  // opening: all of them or none, never a part.
  struct Case {
    const char* what;
    int records;
    bool prefixed;
    int restored;
  } cases[] = {{"2,000,000 records", 2000000, false, 0},
               {"2,000,000 prefixed records", 2000000, true, 0},
               {"3 prefixed records", 3, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWindow window;
    window.SetHostCallback(RecordEvent, nullptr);
    const QString copy = Path(QStringLiteral("copy.pdf"));
    ASSERT_TRUE(WriteFile(copy, vl_test::trail_pdf(vl_test::one_version_trail(c.records, c.prefixed, true))));
    // Static because the dialog handler below is a lambda without captures, which can use a static
    // local but not an automatic one. That is also why it is cleared for each case.
    static QStringList warnings;
    warnings.clear();
    // The handlers are shared by the whole process. They are replaced just for the opening and put
    // back before an ASSERT can leave the test.
    const RF_CoreDialogs dialogs = RF_GetCoreDialogs();
    RF_SetCoreDialogs({[](CRF_Reader*, const QString& title, const QString& text) { warnings << title + ": " + text; },
                       nullptr});
    window.openURLStream(W(copy), W(url), 1, W(save), W(QStringLiteral("copy.pdf")), QString(), QString(), nullptr);
    RF_SetCoreDialogs(dialogs);
    CRF_Document* document = window.CurrentFrameDocument();
    // Passing the limits costs the records but not the document, which must still open.
    ASSERT_NE(document, nullptr) << "the copy opens";
    EXPECT_EQ(document->modifyRecords.GetCount(), c.restored);
    EXPECT_EQ(document->IsModified(), c.restored > 0);
    if (c.restored > 0)
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    else
      EXPECT_EQ(warnings, QStringList{QString::fromUtf8(vl_test::kTrailRefusedTitle) + QStringLiteral(": ") +
                                      QString::fromUtf8(vl_test::kTrailRefusedText)});
    // A document with restored records counts as changed, so it too is closed through the helper
    // that avoids the save question.
    CloseUnasked(window, document);
  }
}
