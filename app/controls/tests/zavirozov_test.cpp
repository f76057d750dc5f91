// The office-document control "zavIrozov" over a fake office host: page
// calls and their signals, downloads and uploads against the loopback
// server (query, multipart part, refusals answered through the message
// boxes), what closing does with changed copies, and its log lines.
#include "app/controls/zavirozov.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

#include "app/controls/tests/controls_test_support.h"
#include "app/controls/tests/office_fakes.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// Drives the control through the slots a page would call and reads the outcome from three sides:
// the calls the fake office host noted, the requests the loopback server received, and the signals
// caught by spies. The fixture builds a new control, host and server for each test, while the
// application object and the settings are shared and are put back afterwards. Downloads finish in
// the event loop, so a test has to wait before it looks at the copy. Message boxes are answered by
// a timer that runs while the control waits for the user.
std::unique_ptr<RF_OfficeHost> MakeFakeHost(QWidget* container) { return std::make_unique<FakeOfficeHost>(container); }

// Lower-case hex, the form in which the control reports its digest and sends it in the save
// address.
QString Md5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A file that cannot be opened reads as empty, just like an empty one, so whether a copy still
// exists has to be asked with QFile::exists.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets only the body and the headers; a test that needs a status, a reason or a slow reply sets
// those fields on the route itself.
TestRoute Reply(const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
  TestRoute route;
  route.body = body;
  route.headers = headers;
  return route;
}

// Answers each message box with the chosen button and records its text.
class BoxAnswerer {
 public:
  // A modal box holds up its caller, but its nested event loop still runs timers, so these ticks
  // can answer a box opened inside a call such as WebSave. The answerer has to be created before
  // that call and live until the box has been closed; its end also stops the timer.
  explicit BoxAnswerer(QMessageBox::StandardButton answer) : answer(answer) {
    QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    timer.start(10);
  }
  QStringList titles, texts;
  QMessageBox::StandardButton answer;

 private:
  void Tick() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      // An answered box can stay among the top-level widgets until it is deleted. Skipping hidden
      // ones keeps its text from being recorded twice.
      if (!box || !box->isVisible()) continue;
      titles << box->windowTitle();
      texts << box->text();
      QAbstractButton* button = box->button(answer);
      // If the box lacks the chosen button, its first one is clicked, so that an unexpected box
      // cannot block the test for good. For a box with no buttons value(0) is null and nothing is
      // clicked.
      if (!button) button = box->buttons().value(0);
      if (button) button->click();
    }
  }
  QTimer timer;
};

// Owns everything a test touches: a temporary folder for documents and backups, the server, and
// the control with its host. The tests call the control directly and use the helpers for waiting
// and for picking out requests and backup files.
class ZavIrozovTest : public testing::Test {
 protected:
  void SetUp() override {
    app = RF_GetApp();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(files.isValid());
    backup = files.path() + QStringLiteral("/backup");
    // Points the backups into this test's own folder before the control exists, so none can land
    // in the user's configured place. The temporary QSettings object writes the value out when it
    // is destroyed at the end of the statement.
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).setValue(QStringLiteral("backup_path"), backup);
    control = std::make_unique<ZavIrozovActiveX>(&MakeFakeHost, nullptr);
    control->resize(800, 600);
    // The cast holds because MakeFakeHost is the factory passed in just above.
    host = static_cast<FakeOfficeHost*>(control->officeHost());
  }
  void TearDown() override {
    // The control goes first, while the backup path is still set: destroying it closes an open
    // document, and a changed copy is then written to the backup folder.
    control.reset();
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")).remove(QStringLiteral("backup_path"));
    // The application object outlives the test, so flags and scales left set here would change the
    // results of later tests.
    app->encryptLog = 0;
    app->enableEventLog = 0;
    app->closing = false;
    app->scaleX = app->scaleY = 1.0f;
    RF_SetLogScrambleKey(QByteArray());
  }
  QString Url(const char* path) const { return server.Url(QString::fromLatin1(path)).toString(); }
  // Writes into the fixture's folder and returns the full path; a second call with the same name
  // replaces the file. The open is checked with EXPECT because ASSERT works only in functions that
  // return nothing.
  QString LocalDocument(const QByteArray& contents, const QString& name = QStringLiteral("report.docx")) const {
    const QString path = files.path() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
  }
  // The page opens the server's document; waits until it is open.
  bool Download(const char* path = "/doc") {
    // The type has to be set first, since WebOpen refuses an empty or unknown one. A true result
    // from WebOpen only means that the transfer has started, so the wait covers both the local
    // copy and the host's open document. Callers begin with no document open; otherwise the wait
    // could be satisfied by the old one.
    control->put_FileType(QStringLiteral(".docx"));
    if (!control->WebOpen(Url(path))) return false;
    return WaitUntil([this] { return !control->localFilePath().isEmpty() && !host->openPath.isEmpty(); });
  }
  // Takes the bare path or the path followed by a query, so "/save" finds "/save?md5=..." but not
  // "/saved". The requests keep the server's order, which the tests rely on when they index them.
  QList<TestRequest> RequestsTo(const QByteArray& path) const {
    QList<TestRequest> found;
    for (const TestRequest& r : server.Requests())
      if (r.target == path || r.target.startsWith(path + '?')) found << r;
    return found;
  }
  QStringList BackupFiles() const {
    QStringList names;
    // Backup names have the form prefix, underscore, document name. The result holds full paths in
    // no promised order, and it is empty when the folder does not exist, which is the normal state
    // before the first backup.
    QDirIterator it(backup, {QStringLiteral("*_*")}, QDir::Files);
    while (it.hasNext()) names << it.next();
    return names;
  }

  CRF_App* app = nullptr;
  QTemporaryDir files;
  QString backup;
  TestHttpServer server;
  std::unique_ptr<ZavIrozovActiveX> control;
  // Borrowed from the control, which owns it; it dangles once the control is reset and has to be
  // fetched again from a new one.
  FakeOfficeHost* host = nullptr;
};

TEST_F(ZavIrozovTest, PublishesItsClassInformationAndProperties) {
  const QMetaObject* meta = control->metaObject();
  // A key the class does not publish gives an empty string, which fails the comparison instead of
  // crashing.
  const auto info = [meta](const char* key) { return QString::fromLatin1(meta->classInfo(meta->indexOfClassInfo(key)).value()); };
  EXPECT_EQ(info("ClassID"), "{63e55f35-2cd1-4d34-99ef-8592d166913f}");
  EXPECT_EQ(info("InterfaceID"), "{abf227af-83da-437b-a8ac-9aa5cb401461}");
  EXPECT_EQ(info("EventsID"), "{f06bb274-cf8f-4156-89bb-7ef8d724e74d}");
  EXPECT_EQ(info("MIME"), "application/npZavIrozov");
  EXPECT_EQ(info("ToSuperClass"), "ZavIrozovActiveX");
  // A property written by the page goes through its put_ slot.
  QSignalSpy types(control.get(), &ZavIrozovActiveX::fileTypeChanged);
  EXPECT_TRUE(control->setProperty("FileType", QStringLiteral(".xlsx")));
  ASSERT_EQ(types.count(), 1);
  EXPECT_EQ(types[0][0].toString(), ".xlsx");
  EXPECT_FALSE(control->property("isModified").toBool());
  // The page cannot assign this property; the address is passed through the put_FileURL slot.
  EXPECT_FALSE(control->metaObject()->property(control->metaObject()->indexOfProperty("fileURL")).isWritable());
}

// The second write of the same address has to signal again, and so does writing false to a control
// whose read-only flag is already false. A put_ slot that returned early for an equal value would
// fail here.
TEST_F(ZavIrozovTest, PutSlotsSignalEveryWriteEvenWhenUnchanged) {
  QSignalSpy urls(control.get(), &ZavIrozovActiveX::sURLChanged);
  QSignalSpy readOnly(control.get(), &ZavIrozovActiveX::readOnlyChanged);
  control->put_SURL(QStringLiteral("http://h/save"));
  control->put_SURL(QStringLiteral("http://h/save"));
  control->put_ReadOnly(false);
  ASSERT_EQ(urls.count(), 2);
  EXPECT_EQ(urls[1][0].toString(), "http://h/save");
  ASSERT_EQ(readOnly.count(), 1);
  EXPECT_FALSE(readOnly[0][0].toBool());
}

TEST_F(ZavIrozovTest, DownloadOpensTheDocumentAndTakesTheServersNameSilently) {
  const QByteArray body = "PK fake word document";
  server.SetRoute("/doc", Reply(body, {{"Content-Disposition", "attachment; filename=\"Protocol v2.docx\""}}));
  server.SetRoute("/plain", Reply(body));
  QSignalSpy names(control.get(), &ZavIrozovActiveX::fileNameChanged);
  control->put_SURL(Url("/save"));
  ASSERT_TRUE(Download());
  EXPECT_EQ(control->getFileName(), "Protocol v2.docx");
  EXPECT_EQ(names.count(), 0);
  const QString local = control->localFilePath();
  // The copy belongs in the private temporary folder, with the ending of the document type.
  EXPECT_EQ(QFileInfo(local).absolutePath(), QFileInfo(RF_GetPrivateTempDir()).absoluteFilePath());
  EXPECT_TRUE(local.endsWith(".docx"));
  EXPECT_EQ(ReadAll(local), body);
  EXPECT_EQ(control->fileMd5Value(), Md5(body));
  // The last digit is the read-only flag: 0 here, 1 in ReadOnlySavesNothing. If the host was never
  // asked to open anything, value(0) gives an empty string and the comparison fails without
  // reading past the list.
  EXPECT_EQ(host->calls.filter("open").value(0), QStringLiteral("open %1 1 0").arg(local));
  EXPECT_FALSE(control->isModified());
  // Hidden between transfers.
  ASSERT_NE(control->existingProgressBar(), nullptr);
  EXPECT_TRUE(control->existingProgressBar()->isHidden());

  // Without Content-Disposition the name is empty, not the URL's.
  ASSERT_TRUE(control->WebOpen(Url("/plain")));
  // The path is empty between the close of the first document and the opening of the second, so it
  // has to be both non-empty and different from the first copy's.
  ASSERT_TRUE(WaitUntil([this, local] { return !control->localFilePath().isEmpty() && control->localFilePath() != local; }));
  EXPECT_EQ(control->getFileName(), "");
  EXPECT_EQ(names.count(), 0);
  // The first, unchanged copy went with the second WebOpen.
  EXPECT_FALSE(QFile::exists(local));
}

TEST_F(ZavIrozovTest, WebOpenWithoutUrlClosesTheOpenDocumentAndFails) {
  const QString path = LocalDocument("local");
  control->put_FileType(QStringLiteral(".docx"));
  ASSERT_TRUE(control->WebOpenLocal(path));
  // Drops the open call, so that the list below holds only what WebOpen causes. An empty address
  // still closes the document and then ends the program, in that order, but the file stays because
  // it was opened locally and not downloaded.
  host->calls.clear();
  EXPECT_FALSE(control->WebOpen(QString()));
  EXPECT_EQ(host->calls, QStringList({"close", "quit"}));
  EXPECT_EQ(control->localFilePath(), "");
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_TRUE(server.Requests().isEmpty());
}

class UnsupportedType : public ZavIrozovTest, public testing::WithParamInterface<const char*> {};

// Every entry point has to refuse before it reaches the network or the host. WebPrint gives no
// result here, so only the empty call list shows that it did nothing.
TEST_P(UnsupportedType, StartsNoDownloadAndRefusesOpenSaveAndClose) {
  server.SetRoute("/doc", Reply("body"));
  const QString path = LocalDocument("local");
  control->put_SURL(Url("/save"));
  control->put_FileType(QString::fromLatin1(GetParam()));
  EXPECT_FALSE(control->WebOpen(Url("/doc")));
  EXPECT_FALSE(control->WebOpenLocal(path));
  EXPECT_FALSE(control->WebSave());
  EXPECT_FALSE(control->WebClose());
  control->WebPrint();
  // Lets queued work run, so that a download begun in spite of the refusal has a chance to show up
  // in the checks below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(host->calls.isEmpty()) << host->calls.join(", ").toStdString();
  EXPECT_EQ(control->localFilePath(), "");
}

// The comparison is exact: ".DOCX" fails on case and "docx" on the missing dot. The empty string
// is refused as well.
INSTANTIATE_TEST_SUITE_P(Types, UnsupportedType, testing::Values(".txt", "../x", ".DOCX", "docx", ""));

// Checks the mapping alone, without a control action. The last two rows show that neither case nor
// a trailing space is forgiven.
TEST_F(ZavIrozovTest, SupportedTypesGoToTheirPrograms) {
  const struct {
    const char* type;
    RF_OfficeKind kind;
  } cases[] = {{".doc", RF_OfficeKind::Word},        {".docx", RF_OfficeKind::Word},
               {".xls", RF_OfficeKind::Excel},       {".xlsx", RF_OfficeKind::Excel},
               {".ppt", RF_OfficeKind::PowerPoint},  {".pptx", RF_OfficeKind::PowerPoint},
               {".Doc", RF_OfficeKind::None},        {".pptx ", RF_OfficeKind::None}};
  for (const auto& c : cases) EXPECT_EQ(RF_OfficeKindForType(QString::fromLatin1(c.type)), c.kind) << c.type;
}

struct SaveUrlCase {
  const char* target;    // path and query of the save address
  const char* expected;  // the query sent, with %NEW% and %OLD% for the digests
};

class SaveUrl : public ZavIrozovTest, public testing::WithParamInterface<SaveUrlCase> {};

// Saves twice to follow the digest pair. The first save sends the same digest twice, because the
// file is as it was opened; the second sends the new contents as new_md5 and the first contents as
// md5. The upload therefore names the version it started from, and an accepted one becomes the
// base of the next.
TEST_P(SaveUrl, CarriesBothDigestsAndTheFileName) {
  server.SetRoute("/save", Reply(R"({"status":"success"})"));
  const QByteArray first = "first contents";
  const QString path = LocalDocument(first);
  control->put_FileType(QStringLiteral(".docx"));
  control->put_SURL(Url(GetParam().target));
  ASSERT_TRUE(control->WebOpenLocal(path));
  // Set after the open, this name has to reach the server as the part's file name in place of
  // report.docx.
  control->put_FileName(QStringLiteral("Visit 3.docx"));

  // Unchanged after WebOpenLocal: new_md5 equals md5.
  QSignalSpy modified(control.get(), &ZavIrozovActiveX::isModifiedChanged);
  QSignalSpy success(control.get(), qOverload<bool, QString>(&ZavIrozovActiveX::urlSaveSuccess));
  ASSERT_TRUE(control->WebSave());
  // The user's edit, then the second save.
  const QByteArray second = "second contents";
  // Type leaves the text in the program, not in the file. WebSave has to make the host write the
  // file before it is read; otherwise the second request would carry the first contents and their
  // digest.
  host->Type(second);
  ASSERT_TRUE(control->WebSave());

  const QList<TestRequest> requests = RequestsTo("/save");
  ASSERT_EQ(requests.size(), 2);
  QString expectFirst = QString::fromLatin1(GetParam().expected);
  expectFirst.replace("%NEW%", Md5(first)).replace("%OLD%", Md5(first));
  QString expectSecond = QString::fromLatin1(GetParam().expected);
  expectSecond.replace("%NEW%", Md5(second)).replace("%OLD%", Md5(first));
  EXPECT_EQ(QString::fromLatin1(requests[0].target), expectFirst);
  EXPECT_EQ(QString::fromLatin1(requests[1].target), expectSecond);
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(requests[1].headers.value("content-type"), requests[1].body, parts));
  ASSERT_EQ(parts.size(), 1);
  EXPECT_EQ(parts[0].filename, QByteArray("Visit 3.docx"));
  EXPECT_EQ(parts[0].data, second);

  // After each accepted upload: not modified, told so, and the page told
  // with its flag false and an empty text.
  EXPECT_FALSE(control->isModified());
  EXPECT_EQ(control->fileMd5Value(), Md5(second));
  ASSERT_GE(modified.count(), 2);
  EXPECT_FALSE(modified.last()[0].toBool());
  ASSERT_EQ(success.count(), 2);
  EXPECT_FALSE(success[1][0].toBool());
  EXPECT_EQ(success[1][1].toString(), "");
}

// The digests are added after "?" when the address has no query and after "&" when it already has
// one.
INSTANTIATE_TEST_SUITE_P(Targets, SaveUrl,
                         testing::Values(SaveUrlCase{"/save", "/save?new_md5=%NEW%&md5=%OLD%"},
                                         SaveUrlCase{"/save?doc=7", "/save?doc=7&new_md5=%NEW%&md5=%OLD%"}));

TEST_F(ZavIrozovTest, ReadOnlySavesNothing) {
  server.SetRoute("/save", Reply(R"({"status":"success"})"));
  control->put_FileType(QStringLiteral(".docx"));
  control->put_SURL(Url("/save"));
  // The flag has to be set before the open, because the host is given it together with the
  // document.
  control->put_ReadOnly(true);
  ASSERT_TRUE(control->WebOpenLocal(LocalDocument("contents")));
  EXPECT_EQ(host->calls.value(0).right(1), "1");  // opened read-only
  host->calls.clear();
  // Refused before the host is asked to write, so the user's file is not touched either.
  EXPECT_FALSE(control->WebSave());
  EXPECT_TRUE(host->calls.filter("save").isEmpty());
  EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(ZavIrozovTest, NothingToSaveOrNoAddressUploadsNothing) {
  server.SetRoute("/save", Reply(R"({"status":"success"})"));
  control->put_FileType(QStringLiteral(".docx"));
  EXPECT_FALSE(control->WebSave());  // no document
  // This time there is an open document and a save address, but the file has zero bytes, and that
  // alone stops the upload.
  ASSERT_TRUE(control->WebOpenLocal(LocalDocument("")));
  control->put_SURL(Url("/save"));
  EXPECT_FALSE(control->WebSave());  // empty file
  EXPECT_TRUE(server.Requests().isEmpty());
}

struct RefusalCase {
  int code;
  bool closing;
  // The button to click; it has no effect in the rows that expect no box.
  QMessageBox::StandardButton answer;
  const char* question;  // empty: no box
  // 1 means refused and left at that, 2 means sent again after the user agreed.
  int uploads;           // upload requests in all
  bool reloads;          // the server's version downloaded again
};

class Refusal : public ZavIrozovTest, public testing::WithParamInterface<RefusalCase> {};

// The server refuses the first upload with the case's code. Code 2019 asks whether to take the
// server's version, 20003 asks nothing, and 7 offers another upload; while the application is
// closing there is no question at all. The page gets its failure signal in each case.
TEST_P(Refusal, AsksWhatTheCodeCallsForAndAlwaysTellsThePage) {
  const RefusalCase& c = GetParam();
  std::atomic<int> uploads{0};
  server.SetRoute("/doc", Reply("server version", {{"Content-Disposition", "attachment; filename=\"a.docx\""}}));
  // The handler refers to the local counter, so no upload may reach the server after the test body
  // has returned. uploads++ yields the old value: the first request sees 0 and is refused, the
  // second sees 1 and is accepted.
  server.SetHandler("/save", [&uploads, code = c.code](const TestRequest&) {
    // Refused once, then accepted.
    if (uploads++ == 0) return Reply(QByteArrayLiteral(R"({"status":"failed","code":)") + QByteArray::number(code) +
                                     R"(,"message":"<b>changed</b> on the server"})");
    return Reply(R"({"status":"success"})");
  });
  control->put_SURL(Url("/save"));
  ASSERT_TRUE(Download());
  const QString firstCopy = control->localFilePath();
  // Only typed, not saved: the text reaches the copy through WebSave and is later looked for in
  // the backup.
  host->Type("my local edits");
  // Set after the download, so that the flag bears on the save alone.
  app->closing = c.closing;
  // The signal has a second form that also carries two addresses, so the spy has to name the one
  // it wants.
  QSignalSpy failed(control.get(), qOverload<bool, int, QString>(&ZavIrozovActiveX::urlSaveFailed));
  bool accepted = false;
  {
    // The answerer has to outlast the reload too, because that runs after WebSave has returned.
    // The checks on its texts stay inside the block for the same reason.
    BoxAnswerer answerer(c.answer);
    accepted = control->WebSave();
    if (c.reloads) {
      // WebSave only starts the new download. Waiting for a path other than the first copy's keeps
      // the test from accepting the document that was just replaced.
      ASSERT_TRUE(WaitUntil([this, firstCopy] {
        return !control->localFilePath().isEmpty() && control->localFilePath() != firstCopy && !host->openPath.isEmpty();
      }));
    }
    if (QString::fromLatin1(c.question).isEmpty()) {
      EXPECT_TRUE(answerer.texts.isEmpty());
    } else {
      ASSERT_EQ(answerer.texts.size(), 1);
      EXPECT_EQ(answerer.titles[0], "System Tips");
      // The box shows rich text, so the server's message is escaped in it and <b> becomes
      // &lt;b&gt;; otherwise the server could format the box. The signal below carries the same
      // message unescaped.
      EXPECT_EQ(answerer.texts[0], QStringLiteral("File upload failed:<font color = #ff0000>&lt;b&gt;changed&lt;/b&gt; on "
                                                  "the server</font>") +
                                       QString::fromLatin1(c.question));
    }
  }
  // Exactly one signal, even when the upload was repeated, since only the first attempt was
  // refused.
  ASSERT_EQ(failed.count(), 1);
  EXPECT_FALSE(failed[0][0].toBool());
  EXPECT_EQ(failed[0][1].toInt(), c.code);
  EXPECT_EQ(failed[0][2].toString(), "<b>changed</b> on the server");
  EXPECT_EQ(RequestsTo("/save").size(), c.uploads);
  // Only the second upload can succeed, so WebSave returns true just for the row with code 7 and
  // the answer Yes while not closing.
  EXPECT_EQ(accepted, c.uploads == 2);
  if (c.reloads) {
    // The local edits are kept in the backup folder; the server's version is open.
    EXPECT_EQ(RequestsTo("/doc").size(), 2);
    EXPECT_FALSE(QFile::exists(firstCopy));
    const QStringList kept = BackupFiles();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadAll(kept[0]), QByteArray("my local edits"));
    EXPECT_TRUE(kept[0].endsWith("_a.docx"));
    EXPECT_EQ(ReadAll(control->localFilePath()), QByteArray("server version"));
  } else {
    EXPECT_EQ(RequestsTo("/doc").size(), 1);
    EXPECT_EQ(control->localFilePath(), firstCopy);
  }
}

// The first two rows differ only in the answer: Yes fetches the server's version and keeps the
// local edits as a backup, No leaves the edited copy open. The row with 2019 while closing asks
// nothing and fetches nothing, although its answer is Yes.
INSTANTIATE_TEST_SUITE_P(
    Codes, Refusal,
    testing::Values(RefusalCase{2019, false, QMessageBox::Yes, "Do you replace the file with a server-side version?", 1, true},
                    RefusalCase{2019, false, QMessageBox::No, "Do you replace the file with a server-side version?", 1, false},
                    RefusalCase{20003, false, QMessageBox::Yes, "", 1, false},
                    RefusalCase{2019, true, QMessageBox::Yes, "", 1, false},
                    RefusalCase{7, true, QMessageBox::Yes, "", 1, false},
                    RefusalCase{7, false, QMessageBox::Yes, "Upload again?", 2, false},
                    RefusalCase{7, false, QMessageBox::No, "Upload again?", 1, false}));

TEST_F(ZavIrozovTest, ClosingKeepsALocalFileAndAChangedCopyDeletesOnlyAnUnchangedOne) {
  server.SetRoute("/doc", Reply("server", {{"Content-Disposition", "attachment; filename=\"Consent.docx\""}}));
  control->put_SURL(Url("/save"));

  // Opened locally: the file stays.
  const QString local = LocalDocument("local");
  control->put_FileType(QStringLiteral(".docx"));
  ASSERT_TRUE(control->WebOpenLocal(local));
  EXPECT_TRUE(control->WebClose());
  EXPECT_EQ(ReadAll(local), QByteArray("local"));

  // Downloaded and unchanged: the temporary copy goes.
  ASSERT_TRUE(Download());
  QString copy = control->localFilePath();
  EXPECT_TRUE(control->WebClose());
  EXPECT_FALSE(QFile::exists(copy));
  EXPECT_TRUE(BackupFiles().isEmpty());

  // Downloaded and changed, then closed, reopened or hidden: kept.
  const struct {
    const char* how;
    std::function<void(ZavIrozovActiveX&)> act;
    // Hiding makes a backup but leaves the document open, while closing and reopening also remove
    // the temporary copy.
    bool stillOpen;
  } cases[] = {{"WebClose", [](ZavIrozovActiveX& c) { c.WebClose(); }, false},
               {"SetVisible(false)", [](ZavIrozovActiveX& c) { c.SetVisible(false); }, true},
               {"WebOpen", [this](ZavIrozovActiveX& c) { c.WebOpen(Url("/doc")); }, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // SetVisible(false) leaves its document open from the round before. It is closed first,
    // because closing may itself write a backup, and only then is the folder emptied.
    control->WebClose();
    QDir(backup).removeRecursively();
    ASSERT_TRUE(Download());
    copy = control->localFilePath();
    // Unlike Type, this also writes the text into the copy, and that is what makes the document
    // count as modified.
    ASSERT_TRUE(host->TypeAndSave(QByteArray("changed by ") + c.how));
    ASSERT_TRUE(control->isModified());
    QSignalSpy modified(control.get(), &ZavIrozovActiveX::isModifiedChanged);
    c.act(*control);
    const QStringList kept = BackupFiles();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadAll(kept[0]), QByteArray("changed by ") + c.how);
    EXPECT_TRUE(kept[0].endsWith("_Consent.docx"));
    // The backup holds a user's document, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(kept[0]).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // This record lies in the application's data folder, not in the backup folder emptied above,
    // and names the temporary copy that was kept.
    EXPECT_TRUE(ReadAll(RF_GetAppDataDir() + "/backup/backup.txt").contains(copy.toUtf8())) << c.how;
    if (c.stillOpen) {
      EXPECT_EQ(control->localFilePath(), copy);
      EXPECT_TRUE(QFile::exists(copy));
    } else {
      EXPECT_FALSE(QFile::exists(copy));
      ASSERT_GE(modified.count(), 1);
      // Once the copy is gone nothing is modified any more, and the page has to be told so.
      EXPECT_FALSE(modified[0][0].toBool());
    }
  }
  // The last case's download arrives and opens.
  EXPECT_TRUE(WaitUntil([this] { return !control->localFilePath().isEmpty(); }));
}

// A changed copy that could never have been uploaded still has to be kept, whether WebClose or the
// control's destruction ends it, while an unchanged one leaves nothing behind.
TEST_F(ZavIrozovTest, AChangedCopyWithoutSaveAddressOutlivesTheNextStart) {
  server.SetRoute("/doc", Reply("server", {{"Content-Disposition", "attachment; filename=\"Diary.docx\""}}));
  // No sURL: the page only lets the user look and edit, never upload.
  const struct {
    const char* how;
    bool edited;
    bool destroy;  // closed by the control's end instead of WebClose
  } cases[] = {{"edited, WebClose", true, false}, {"edited, destroyed", true, true}, {"unchanged, WebClose", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    QDir(backup).removeRecursively();
    // The round that destroys the control leaves none for the next one. The host pointer has to be
    // renewed along with it, because the old host went with the old control.
    if (!control) {
      control = std::make_unique<ZavIrozovActiveX>(&MakeFakeHost, nullptr);
      host = static_cast<FakeOfficeHost*>(control->officeHost());
    }
    ASSERT_TRUE(Download());
    const QString copy = control->localFilePath();
    const QByteArray edited = QByteArray("typed before closing: ") + c.how;
    if (c.edited) {
      ASSERT_TRUE(host->TypeAndSave(edited));
    }
    if (c.destroy) {
      control.reset();
    } else {
      EXPECT_TRUE(control->WebClose());
    }
    // The next start of a program: whatever the temporary folder still
    // holds is an old leftover by then, and the start sweeps it.
    if (QFile::exists(copy)) {
      QFile file(copy);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      // Ten minutes back, so that the sweep takes the file for an old one and not for a copy still
      // in use.
      ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    RF_RemoveStaleTempFiles();
    // Creating another control completes the simulated start. Exactly one backup may exist
    // afterwards: neither the close nor the start may lose the edit or keep it twice.
    ZavIrozovActiveX second(&MakeFakeHost, nullptr);
    const QStringList kept = BackupFiles();
    if (c.edited) {
      ASSERT_EQ(kept.size(), 1);
      EXPECT_EQ(ReadAll(kept[0]), edited);
      EXPECT_TRUE(kept[0].endsWith("_Diary.docx"));
    } else {
      EXPECT_TRUE(kept.isEmpty());
    }
  }
}

// A backup is tied to the contents, not to the event. Version 1 is hidden twice and gives one
// file; version 2 is hidden and then closed and adds one more, so the end result is two files
// after four occasions to write.
TEST_F(ZavIrozovTest, EachChangedVersionIsKeptOnce) {
  server.SetRoute("/doc", Reply("server"));
  control->put_SURL(Url("/save"));
  ASSERT_TRUE(Download());
  const QString copy = control->localFilePath();
  ASSERT_TRUE(host->TypeAndSave("version 1"));
  control->SetVisible(false);
  control->SetVisible(false);
  control->SetVisible(true);
  EXPECT_EQ(BackupFiles().size(), 1);
  ASSERT_TRUE(host->TypeAndSave("version 2"));
  control->SetVisible(false);
  EXPECT_TRUE(control->WebClose());
  EXPECT_FALSE(QFile::exists(copy));
  QList<QByteArray> kept;
  for (const QString& file : BackupFiles()) kept << ReadAll(file);
  // The folder's listing order is not fixed, so the contents are sorted before the comparison.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, QList<QByteArray>({"version 1", "version 2"}));
}

TEST_F(ZavIrozovTest, ClosingDiscardsWhatTheUserDidNotSave) {
  const QString local = LocalDocument("saved text");
  control->put_FileType(QStringLiteral(".docx"));
  ASSERT_TRUE(control->WebOpenLocal(local));
  // The text exists only in the program. WebClose must not save it on its own, so the file keeps
  // its earlier contents, and with no document left WebSave fails.
  host->Type("never saved");
  EXPECT_TRUE(control->WebClose());
  EXPECT_EQ(ReadAll(local), QByteArray("saved text"));
  EXPECT_FALSE(control->WebSave());
}

TEST_F(ZavIrozovTest, AFailedOpenClosesAgain) {
  control->put_FileType(QStringLiteral(".pptx"));
  host->failOpen = true;
  EXPECT_FALSE(control->WebOpenLocal(LocalDocument("x", "slides.pptx")));
  EXPECT_EQ(control->localFilePath(), "");
  // Entry 0 is the failed open itself. What follows has to be the same close and quit as for a
  // normal end, so that no program is left running.
  EXPECT_EQ(host->calls.mid(1), QStringList({"close", "quit"}));
}

TEST_F(ZavIrozovTest, WithoutAnOfficeProgramNothingIsFetchedAndUserAndPageAreTold) {
  server.SetRoute("/doc", Reply("server"));
  control->put_SURL(Url("/save"));
  control->put_FileType(QStringLiteral(".docx"));
  QSignalSpy errors(control.get(), &ZavIrozovActiveX::javascriptError);
  auto notice = [this]() -> QString {
    auto* label = control->findChild<QLabel*>(QStringLiteral("officeNotice"));
    // Asks isHidden, not isVisible: the control is never shown in this test, and a child of an
    // unshown window is never visible, even when it would appear together with it.
    return label && !label->isHidden() ? label->text() : QString();
  };
  // A non-empty text is how the fake host says that it has no program, and it is also the reason
  // passed on to the user and the page.
  host->missing = QStringLiteral("No office program <here>");
  EXPECT_FALSE(control->WebOpen(Url("/doc")));
  EXPECT_FALSE(control->WebOpenLocal(LocalDocument("local")));
  QCoreApplication::processEvents();
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(host->calls.filter("open").isEmpty());
  EXPECT_EQ(control->localFilePath(), "");
  ASSERT_EQ(errors.count(), 2);
  EXPECT_EQ(errors[0][0].toString(), "No office program <here>");
  EXPECT_EQ(notice(), "No office program <here>");
  // As plain text "<here>" appears as written; read as rich text it would be taken for a tag and
  // vanish.
  EXPECT_EQ(control->findChild<QLabel*>(QStringLiteral("officeNotice"))->textFormat(), Qt::PlainText);

  // With the program there: fetched and opened, the notice gone, no error.
  host->missing.clear();
  // The same control recovers without being rebuilt: the successful open takes the notice away and
  // adds no error to the two before.
  ASSERT_TRUE(Download());
  EXPECT_EQ(notice(), "");
  EXPECT_EQ(errors.count(), 2);
}

TEST_F(ZavIrozovTest, AProgramThatFailsOnTheDownloadedDocumentIsReported) {
  server.SetRoute("/doc", Reply("server"));
  control->put_SURL(Url("/save"));
  control->put_FileType(QStringLiteral(".xlsx"));
  QSignalSpy errors(control.get(), &ZavIrozovActiveX::javascriptError);
  host->failOpen = true;
  host->openError = QStringLiteral("The program ended at once");
  // Still true, because the download starts normally. The program fails only once the document has
  // arrived, so the error comes later through the signal and the notice.
  ASSERT_TRUE(control->WebOpen(Url("/doc")));
  ASSERT_TRUE(WaitUntil([&errors] { return !errors.isEmpty(); }));
  EXPECT_EQ(errors[0][0].toString(), "The program ended at once");
  auto* label = control->findChild<QLabel*>(QStringLiteral("officeNotice"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "The program ended at once");
  EXPECT_EQ(control->localFilePath(), "");
  // A host that cannot say why: a general reason.
  host->openError.clear();
  ASSERT_TRUE(control->WebOpen(Url("/doc")));
  // The spy still holds the first error, so the second is recognised by the count.
  ASSERT_TRUE(WaitUntil([&errors] { return errors.count() == 2; }));
  EXPECT_EQ(errors[1][0].toString(), "The office program could not open the document.");
}

TEST_F(ZavIrozovTest, DownloadFailureShowsTheTransfersMessage) {
  TestRoute missing;
  missing.status = 404;
  missing.reason = "Not Found";
  server.SetRoute("/gone", missing);
  control->put_FileType(QStringLiteral(".xls"));
  // Created before the transfer starts, because the box opens while the test is waiting and
  // somebody has to close it.
  BoxAnswerer answerer(QMessageBox::Ok);
  ASSERT_TRUE(control->WebOpen(Url("/gone")));
  ASSERT_TRUE(WaitUntil([&answerer] { return !answerer.texts.isEmpty(); }));
  EXPECT_EQ(answerer.titles[0], "Download failed");
  EXPECT_EQ(answerer.texts[0], "Not Found");
  EXPECT_EQ(control->localFilePath(), "");
  EXPECT_TRUE(host->calls.filter("open").isEmpty());
}

TEST_F(ZavIrozovTest, LogLinesScrambleUrlsWhenAsked) {
  // A refused connection ends the transfer quickly with a message box, and the query gives the log
  // check a recognisable piece of text.
  const QString secretUrl = QStringLiteral("http://127.0.0.1:1/doc?token=abc123");
  // Runs the same calls twice, once plain and once scrambled. Each run first clears the log folder
  // and the captured lines, so the second result cannot contain plain addresses from the first.
  const auto run = [this, &secretUrl] {
    QDir(RF_GetLogDir()).removeRecursively();
    LogCapture::Clear();
    BoxAnswerer answerer(QMessageBox::Ok);
    control->put_FileType(QStringLiteral(".docx"));
    control->put_FileURL(secretUrl);
    control->put_SURL(secretUrl);
    control->put_ReadOnly(true);
    control->SetGeometry(1, 2, 3, 4);
    control->WebOpen(secretUrl);
    EXPECT_TRUE(WaitUntil([&answerer] { return !answerer.texts.isEmpty(); }));  // nothing listens there
    // Calling the signal directly is enough to have it logged. The line expected below has both
    // addresses, the code and the message, but not the flag.
    control->urlSaveFailed(secretUrl, secretUrl, false, 20003, QStringLiteral("busy"));
    return LogCapture::Joined();
  };
  const QString plain = run();
  for (const QString& line : {QStringLiteral("[office]"), "put_FileURL(" + secretUrl + ")", "put_SURL(" + secretUrl + ")",
                              QStringLiteral("put_FileType(.docx)"), QStringLiteral("put_ReadOnly(true)"),
                              QStringLiteral("SetGeometry(1, 2, 3, 4)"), "WebOpen(" + secretUrl + ")",
                              QStringLiteral("Open URL: Start..."),
                              "urlSaveFailed(" + secretUrl + ", " + secretUrl + ", 20003, busy)",
                              QStringLiteral("FireEvent(urlSaveFailed)")})
    EXPECT_TRUE(plain.contains(line)) << line.toStdString();

  ASSERT_TRUE(RF_SetLogScrambleKey("00112233445566778899aabbccddeeff"));
  app->encryptLog = 1;
  const QString scrambledText = run();
  // Computed with the key already set, and it has to give the same text for the same address each
  // time, or the expected lines could not be found.
  const QString scrambled = RF_ScrambleForLog(secretUrl);
  // With an empty result the lines below would look for empty brackets and prove nothing about the
  // address.
  ASSERT_FALSE(scrambled.isEmpty());
  EXPECT_FALSE(scrambledText.contains("token=abc123"));
  for (const QString& line : {"put_FileURL(" + scrambled + ")", "put_SURL(" + scrambled + ")", "WebOpen(" + scrambled + ")",
                              "urlSaveFailed(" + scrambled + ", " + scrambled + ", 20003, busy)"})
    EXPECT_TRUE(scrambledText.contains(line)) << line.toStdString();
}

TEST_F(ZavIrozovTest, EventLoggingNamesEventsButMouseMovesAndPaints) {
  app->enableEventLog = 1;
  QDir(RF_GetLogDir()).removeRecursively();
  LogCapture::Clear();
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(control.get(), &move);
  QPaintEvent paint(QRect(0, 0, 1, 1));
  QApplication::sendEvent(control.get(), &paint);
  // This event has to be logged. It shows that logging is on, so the missing mouse and paint lines
  // come from the filter.
  QEvent hover(QEvent::HoverEnter);
  QApplication::sendEvent(control.get(), &hover);
  const QString log = LogCapture::Joined();
  EXPECT_TRUE(log.contains("ZavIrozovActiveX event: QEvent::HoverEnter"));
  EXPECT_FALSE(log.contains("ZavIrozovActiveX event: QEvent::MouseMove"));
  EXPECT_FALSE(log.contains("ZavIrozovActiveX event: QEvent::Paint"));
  // The same event, sent again with the flag off and the log emptied, must leave no line.
  app->enableEventLog = 0;
  QDir(RF_GetLogDir()).removeRecursively();
  LogCapture::Clear();
  QApplication::sendEvent(control.get(), &hover);
  EXPECT_FALSE(LogCapture::Joined().contains("ZavIrozovActiveX event:"));
}

TEST_F(ZavIrozovTest, ProgressBarIsScaledStyledAndCentred) {
  // The factors differ, so mixing up the two axes would give a wrong size.
  app->scaleX = 1.5f;
  app->scaleY = 0.75f;
  server.SetRoute("/doc", Reply("x"));
  ASSERT_TRUE(Download());
  QProgressBar* bar = control->existingProgressBar();
  ASSERT_NE(bar, nullptr);
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The base size is 420 x 32 at 96 dpi. On a screen of exactly 96 dpi this gives 420 x 1.5 = 630
  // by 32 x 0.75 = 24, and so the position (85, 288) in the 800 x 600 control.
  const int width = static_cast<int>(std::lround(420.0 * screen->logicalDotsPerInchX() / 96.0 * 1.5));
  const int height = static_cast<int>(std::lround(32.0 * screen->logicalDotsPerInchY() / 96.0 * 0.75));
  EXPECT_EQ(bar->size(), QSize(width, height));
  // Equal limits fix the size, so no layout or style can stretch the bar.
  EXPECT_EQ(bar->minimumSize(), bar->maximumSize());
  EXPECT_EQ(bar->pos(), QPoint((800 - width) / 2, (600 - height) / 2));
  EXPECT_EQ(bar->styleSheet(), "QProgressBar {border:2px solid #dbc23a;border-radius: 5px;} QProgressBar::chunk "
                               "{background-color: #05b8cc;width: 20px;}");
  EXPECT_TRUE(bar->isTextVisible());
  EXPECT_EQ(bar->alignment(), Qt::AlignCenter);
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(ZavIrozovTest, ProgressBarShowsDuringATransferWithItsBorderColour) {
  TestRoute slow = Reply(QByteArray(400, 'x'));
  // Slows the reply down, so that the bar can be caught while the transfer is still running.
  slow.trickleMs = 20;
  server.SetRoute("/slow", slow);
  // The bar can only become visible inside a shown window; the other tests get by with isHidden.
  control->show();
  control->put_FileType(QStringLiteral(".docx"));
  ASSERT_TRUE(control->WebOpen(Url("/slow")));
  QProgressBar* bar = control->existingProgressBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(WaitUntil([bar] { return bar->isVisible(); }));
  const QImage image = bar->grab().toImage();
  ASSERT_FALSE(image.isNull());
  // The left border's middle, two device pixels wide: #dbc23a.
  const QColor border = image.pixelColor(static_cast<int>(image.devicePixelRatio()), image.height() / 2);
  // The tolerance of 8 per channel allows for smoothing along the rounded border.
  EXPECT_NEAR(border.red(), 0xdb, 8);
  EXPECT_NEAR(border.green(), 0xc2, 8);
  EXPECT_NEAR(border.blue(), 0x3a, 8);
  EXPECT_TRUE(bar->text().startsWith("Downloading...")) << bar->text().toStdString();
}

TEST_F(ZavIrozovTest, HostHooksGetTheControlsNameAndScaledGeometry) {
  struct Seen {
    QString name;
    // Starts as true, so that false afterwards proves that the hook was called.
    bool visible = true;
    QRect rect;
  } seen;
  // The hooks are plain function pointers, so these lambdas cannot capture anything and reach the
  // local record through the data pointer.
  app->visibilityHook = [](void* data, const QString& name, bool visible) {
    static_cast<Seen*>(data)->name = name;
    static_cast<Seen*>(data)->visible = visible;
  };
  app->visibilityHookData = &seen;
  app->geometryHook = [](void* data, const QString&, int x, int y, int w, int h) {
    static_cast<Seen*>(data)->rect = QRect(x, y, w, h);
  };
  app->geometryHookData = &seen;
  app->hostScale = 1.25f;
  control->SetVisible(false);
  control->SetGeometry(10, 3, 101, 2);
  // The application outlives the local record and the fixture does not reset hooks, so they are
  // removed before the record goes; a later call would write into a dead object.
  app->visibilityHook = nullptr;
  app->geometryHook = nullptr;
  app->hostScale = 1.0f;
  EXPECT_EQ(seen.name, "zavIrozov");
  EXPECT_FALSE(seen.visible);
  // 12.5 -> 13, 3.75 -> 4, 126.25 -> 126, 2.5 -> 3.
  EXPECT_EQ(seen.rect, QRect(13, 4, 126, 3));
  // With no document open, hiding only ends the program; there is no close call before it.
  EXPECT_EQ(host->calls, QStringList({"quit"}));
}

TEST_F(ZavIrozovTest, PageEventsReachTheirSignals) {
  QSignalSpy logs(control.get(), &ZavIrozovActiveX::javascriptLog);
  QSignalSpy errors(control.get(), &ZavIrozovActiveX::javascriptError);
  QSignalSpy failed(control.get(), qOverload<bool, int, QString>(&ZavIrozovActiveX::urlSaveFailed));
  LogCapture::Clear();
  control->FireEvent(QStringLiteral("javascriptLog"), {QStringLiteral("hello")});
  control->FireEvent(QStringLiteral("javascriptError"), {QStringLiteral("bad")});
  // The arguments arrive as strings and are converted to the signal's types: "1" becomes true and
  // "42" the number 42.
  control->FireEvent(QStringLiteral("urlSaveFailed"), {QStringLiteral("1"), QStringLiteral("42"), QStringLiteral("m")});
  ASSERT_EQ(logs.count(), 1);
  EXPECT_EQ(logs[0][0].toString(), "hello");
  ASSERT_EQ(errors.count(), 1);
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed[0][0].toBool());
  EXPECT_EQ(failed[0][1].toInt(), 42);
  const QString log = LogCapture::Joined();
  // A page's own log messages are passed on without an event line, while its errors do get one.
  EXPECT_FALSE(log.contains("FireEvent(javascriptLog)"));
  EXPECT_TRUE(log.contains("FireEvent(javascriptError)"));
}

}  // namespace
