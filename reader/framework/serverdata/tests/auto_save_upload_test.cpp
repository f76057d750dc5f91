// The background upload of auto-saved copies against a loopback server and a
// real auto-save store: what each server answer does to the store (through
// the queued signals only), the request each copy makes, copies that cannot
// be sent, and stopping in the middle of a stalled upload.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSettings>
#include <QUrlQuery>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/serverdata/tests/server_data_test_support.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/serverdata/rf_auto_save_upload.h"
#include "reader/framework/records/tests/records_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The '&', '+' and '=' have a meaning in a query, so this token arrives whole only when it is
// percent-encoded.
constexpr char kToken[] = "tok+en&secret=1";


// Everything the thread's signals deliver, with the thread each arrived on.
struct Received {
  // One entry per signal, holding its arguments in order: text, minimum, maximum, value.
  QList<QVariantList> progress;
  QStringList cleared;
  QList<QPair<QString, int>> statuses;
  int finished = 0;
  // Only ever OR-ed, so a single delivery on another thread leaves it set to the end.
  bool offGuiThread = false;
};

// Gives each test a loopback server that is also the configured one, a working cipher, and helpers
// that store copies and play the reader window's part for the signals.
class AutoSaveUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::Clear();
    ASSERT_NE(RF_GetApp(), nullptr);
    // AddCopy encrypts and the upload thread decrypts with this one process-wide cipher, so it
    // must be set before the first copy is written.
    ASSERT_TRUE(RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh"));
    // The thread sends only to the scheme, host and port of this setting, which it reads when it
    // starts running. The path "/" plays no part in the comparison.
    QSettings("MORROW", "Corvid").setValue("server", server.Url("/").toString());
  }
  void TearDown() override {
    // The setting outlives the fixture object, so it is removed here to keep one test's server out
    // of the next.
    QSettings("MORROW", "Corvid").remove("server");
    RF_ClearEncFileCipher();
  }

  // A stored copy (encrypted) and its row; returns the row as the store
  // gives it back (with its "id").
  QVariantMap AddCopy(const QString& fileId, const QString& title, const QString& saveUrl,
                      const QByteArray& plain, bool encrypt = true) {
    // A fixed stamp lets the tests spell out file paths; copies do not collide because each file
    // id has its own folder.
    const QString stamp = "20260105100000000";
    const QString folder = RF_GetAutoSaveDir() + "/" + fileId;
    EXPECT_TRUE(QDir().mkpath(folder));
    // A null array writes no file, which leaves a row whose copy is missing. An empty array that
    // is not null would still create one.
    if (!plain.isNull()) {
      QFile file(folder + "/" + stamp + ".pdf.enc");
      EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      // With encrypt false the plain bytes go to disk under the encrypted name, giving a file that
      // is there but does not decrypt.
      file.write(encrypt ? RF_EncryptEncFile(plain) : plain);
    }
    // The "file_md5" value is no real digest; its '/' and '+' test how the "md5" query item is
    // written.
    const QVariantMap values{{"file_id", fileId},         {"file_md5", "old/md5+1"},
                             {"project_id", "P1"},        {"user_id", "u-17"},
                             {"title", title},            {"file_url", saveUrl},
                             {"save_url", saveUrl},       {"file_name", stamp + ".pdf.enc"},
                             {"mod_file_name", stamp + ".json"}, {"status", RF_AUTO_SAVE_STATUS_PENDING}};
    EXPECT_TRUE(RF_InsertAutoSaveRecord(values));
    const QList<QVariantMap> rows = RF_SelectAutoSaveRecords(fileId);
    EXPECT_FALSE(rows.isEmpty());
    // A failed EXPECT does not end the function, so the empty list is handled here before first()
    // could be called on it.
    return rows.isEmpty() ? QVariantMap() : rows.first();
  }

  // Connects the four signals as the reader window does: queued into the
  // GUI thread, where the store is changed.
  void Connect(RF_AutoSaveRecordUploadThread& thread, Received& got) {
    // The receiver lives on the GUI thread while run() emits on the worker, so Qt's automatic
    // connection queues each call. Without this context object the lambdas would run directly on
    // the worker.
    QObject* context = &receiver;
    QObject::connect(&thread, &RF_AutoSaveRecordUploadThread::syncUploadProgress, context,
                     [&got](const QString& format, int minimum, int maximum, int value) {
                       got.offGuiThread |= QThread::currentThread() != qApp->thread();
                       got.progress.append({format, minimum, maximum, value});
                     });
    QObject::connect(&thread, &RF_AutoSaveRecordUploadThread::syncUploadFinished, context, [&got] {
      got.offGuiThread |= QThread::currentThread() != qApp->thread();
      ++got.finished;
    });
    QObject::connect(&thread, &RF_AutoSaveRecordUploadThread::clearAutoSaveRecordsByFiledID, context,
                     [&got](const QString& fileId) {
                       got.offGuiThread |= QThread::currentThread() != qApp->thread();
                       got.cleared.append(fileId);
                       // The row and its files go only here, in answer to the signal. An accepted
                       // copy that vanishes from the store therefore proves that the signal
                       // arrived.
                       RF_ClearAutoSaveFiles(fileId);
                     });
    QObject::connect(&thread, &RF_AutoSaveRecordUploadThread::updateAutoSaveRecordStatus, context,
                     [&got](const QVariantMap& record, int status) {
                       got.offGuiThread |= QThread::currentThread() != qApp->thread();
                       got.statuses.append({record.value("file_id").toString(), status});
                       RF_UpdateAutoSaveRecordStatus(record, status);
                     });
  }

  // Reads the store afresh, so it sees what the signal handlers changed; -1 means the store holds
  // no row for the file id.
  static int StatusOf(const QString& fileId) {
    const QList<QVariantMap> rows = RF_SelectAutoSaveRecords(fileId);
    return rows.isEmpty() ? -1 : rows.first().value("status").toInt();
  }

  TestHttpServer server;
  QObject receiver;
};

// The signatures are compared as Qt normalizes them, so the argument types count and the parameter
// names do not.
TEST_F(AutoSaveUploadTest, SignalsAreDeclaredInTheWindowsOrder) {
  const QMetaObject& meta = RF_AutoSaveRecordUploadThread::staticMetaObject;
  QStringList own;
  // Starting at methodOffset leaves out the signals inherited from QThread and QObject.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    if (meta.method(i).methodType() == QMetaMethod::Signal)
      own << QString::fromLatin1(meta.method(i).methodSignature());
  EXPECT_EQ(own, QStringList({"syncUploadProgress(QString,int,int,int)", "syncUploadFinished()",
                              "clearAutoSaveRecordsByFiledID(QString)",
                              "updateAutoSaveRecordStatus(QVariantMap,int)"}));
}

// One run over ten rows, each with a different outcome, then checks from four sides: the signals,
// the failed names, the store and the requests the server saw.
TEST_F(AutoSaveUploadTest, EachAnswerChangesTheStoreOnlyThroughTheQueuedSignals) {
  server.SetRoute("/ok", JsonReply(R"({"status":"success"})"));
  server.SetRoute("/md5", JsonReply(R"({"status":"failed","code":2019,"message":"md5"})"));
  // The code is a JSON string here and a number in the route above; both forms must lead to their
  // status.
  server.SetRoute("/lock", JsonReply(R"({"status":"failed","code":"20003","message":"lock"})"));
  // A refusal with a code the thread has no status for: the name is listed as failed, but no
  // status signal follows.
  server.SetRoute("/other", JsonReply(R"({"status":"failed","code":5,"message":"no"})"));
  // The status of 500 ends the upload as failed before the body is parsed, so "<html>" is never
  // read as JSON.
  server.SetRoute("/broken", JsonReply("<html>", 500));
  // The 14-byte line repeated 64 times gives 896 bytes, cut to 512. That is 64 blocks of 8, so
  // there is no padding to remove and the server must receive exactly these bytes.
  const QByteArray plain = QByteArray("%PDF-1.7 copy\n").repeated(64).left(512);  // a multiple of 8
  // Same port and path but another host, so the row fails the server comparison and its copy is
  // not even read.
  const QString foreign = "http://127.0.0.2:" + QString::number(server.Port()) + "/ok";
  // A save URL that already carries a token keeps it, and no second one is added.
  const QString withToken = server.Url("/ok?token=own&x=1").toString();

  QList<QVariantMap> rows;
  rows << AddCopy("F-ok", "Visit 1", server.Url("/ok").toString(), plain)
       << AddCopy("F-md5", "Visit 2", server.Url("/md5").toString(), plain)
       << AddCopy("F-lock", "Visit 3", server.Url("/lock").toString(), plain)
       << AddCopy("F-other", "Visit 4", server.Url("/other").toString(), plain)
       << AddCopy("F-500", "Visit 5", server.Url("/broken").toString(), plain)
       << AddCopy("F-missing", "Visit 6", server.Url("/ok").toString(), QByteArray())
       << AddCopy("F-plain", "Visit 7", server.Url("/ok").toString(), plain, false)
       << AddCopy("F-foreign", "Visit 8", foreign, plain)
       << AddCopy("F-owntoken", "Visit 9", withToken, plain);
  // A stored name that climbs into another copy's folder reads nothing.
  QVariantMap climbing = AddCopy("F-climb", "Visit 10", server.Url("/ok").toString(), QByteArray());
  // Only the row in memory is changed. The path it names belongs to F-other, whose copy exists and
  // decrypts, so a request for "Visit 10" would show that the name check had let it through.
  climbing["file_name"] = "../F-other/20260105100000000.pdf.enc";
  rows << climbing;

  RF_AutoSaveRecordUploadThread thread;
  Received got;
  Connect(thread, got);
  thread.SetToken(kToken);
  thread.SetUserId("u-17");
  thread.SetProjectId("P1");
  thread.SetRecords(rows);
  thread.ClearFailedNames();
  thread.start();
  // Both conditions matter. The finished signal is emitted last and queued to the same receiver,
  // so once it is counted the earlier signals have been handled too; isFinished shows that run()
  // has returned.
  ASSERT_TRUE(WaitUntil([&] { return got.finished == 1 && thread.isFinished(); }, 30000));

  EXPECT_FALSE(got.offGuiThread);
  // Progress is emitted before a row is checked or sent, so rows that fail without a request are
  // counted as well.
  ASSERT_EQ(got.progress.size(), rows.size());
  for (int i = 0; i < rows.size(); ++i) {
    // mid(1) drops the text. For the third row the rest is 0, 10, 2, while the text says 3/10,
    // because the value counts from 0 and the text from 1.
    EXPECT_EQ(got.progress[i].mid(1), QVariantList({0, 10, i}));
    EXPECT_TRUE(got.progress[i][0].toString().contains(QString("%1/10").arg(i + 1)));
  }
  EXPECT_EQ(got.cleared, QStringList({"F-ok", "F-owntoken"}));
  EXPECT_EQ(got.statuses, (QList<QPair<QString, int>>{{"F-md5", RF_AUTO_SAVE_STATUS_INVALID_MD5},
                                                      {"F-lock", RF_AUTO_SAVE_STATUS_INVALID_LOCK}}));
  // All rows except the accepted "Visit 1" and "Visit 9", in row order. Refused copies are listed
  // here in addition to their status change.
  EXPECT_EQ(thread.FailedNames(),
            QStringList({"Visit 2", "Visit 3", "Visit 4", "Visit 5", "Visit 6", "Visit 7", "Visit 8", "Visit 10"}));

  // The store: accepted copies are gone, refused ones marked, the rest kept as they were.
  EXPECT_TRUE(RF_SelectAutoSaveRecords("F-ok").isEmpty());
  EXPECT_FALSE(QDir(RF_GetAutoSaveDir() + "/F-ok").exists());
  EXPECT_EQ(StatusOf("F-md5"), RF_AUTO_SAVE_STATUS_INVALID_MD5);
  EXPECT_EQ(StatusOf("F-lock"), RF_AUTO_SAVE_STATUS_INVALID_LOCK);
  // F-missing and F-climb are left out because no file was ever written for them.
  for (const char* kept : {"F-other", "F-500", "F-plain", "F-foreign"}) {
    EXPECT_EQ(StatusOf(kept), RF_AUTO_SAVE_STATUS_PENDING) << kept;
    EXPECT_TRUE(QFile::exists(RF_GetAutoSaveDir() + "/" + kept + "/20260105100000000.pdf.enc")) << kept;
  }

  // Requests: only the five copies that could be read and belong to the server.
  const QList<TestRequest> requests = server.Requests();
  // F-ok, F-md5, F-lock, F-other, F-500 and F-owntoken reach the server. F-missing, F-plain and
  // F-climb fail at reading, F-foreign at the server comparison.
  ASSERT_EQ(requests.size(), 6);
  const QByteArray expectedMd5 = QCryptographicHash::hash(plain, QCryptographicHash::Md5).toHex();
  for (const TestRequest& request : requests) {
    EXPECT_EQ(request.method, "POST");
    // The request target holds only path and query, so a dummy scheme and host are put in front to
    // make it a URL that can be parsed.
    const QUrlQuery query(QUrl::fromEncoded("http://h" + request.target));
    EXPECT_EQ(query.queryItemValue("new_md5"), QString::fromLatin1(expectedMd5));
    EXPECT_EQ(query.queryItemValue("md5", QUrl::FullyDecoded), "old/md5+1");
    // All values are collected, not just the first, so a second token added beside the URL's own
    // would show up. An unescaped '&' in kToken would cut the value off after "tok+en".
    const QStringList tokens = query.allQueryItemValues("token", QUrl::FullyDecoded);
    // The row's own token comes first in the query because the upload appends its items after
    // those already in the save URL.
    if (request.target.startsWith("/ok?token=own")) EXPECT_EQ(tokens, QStringList({"own"}));
    else EXPECT_EQ(tokens, QStringList({kToken}));
    QList<TestMultipartPart> parts;
    ASSERT_TRUE(ParseTestMultipart(request.headers.value("content-type"), request.body, parts));
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].name, QByteArray("tabula_file"));
    EXPECT_EQ(parts[0].data, plain);
  }
  QList<TestMultipartPart> first;
  // Copies are uploaded one at a time in row order, so the first request is F-ok's, and the part's
  // file name is that row's title.
  ASSERT_TRUE(ParseTestMultipart(requests[0].headers.value("content-type"), requests[0].body, first));
  EXPECT_EQ(QString::fromUtf8(first[0].filename), "Visit 1");

  const QString log = LogCapture::Joined();
  EXPECT_TRUE(log.contains("RF_UploadProjectAutoSaveFile: Start..., url=" + server.Url("/ok").toString()));
  EXPECT_TRUE(log.contains("RF_UploadProjectAutoSaveFile: End, status_code=200, url=" + server.Url("/ok").toString()));
  EXPECT_TRUE(log.contains("RF_UploadProjectAutoSaveFile: End, status_code=500"));
  // The token is looked for in two pieces. Escaping would change "tok+en" but not "secret", so the
  // second check also catches a token logged in its escaped form.
  EXPECT_FALSE(log.contains("tok+en")) << log.toStdString();
  EXPECT_FALSE(log.contains("secret")) << log.toStdString();
}

// The copy's cipher pads the document with zeros to a multiple of 8; what
// is sent, and its "new_md5", are the document's own bytes, as md5sum
// reads them from the document file.
TEST_F(AutoSaveUploadTest, TheUploadCarriesExactlyTheDocumentsBytes) {
  // The upload computes its digest with Qt, so the expected value comes from a separate tool.
  VL_REQUIRE_TOOL("md5sum");
  server.SetRoute("/ok", JsonReply(R"({"status":"success"})"));
  // The lengths set the padding: 1001 needs 7 zeros to reach 1008, 1006 needs 2, and 512 needs
  // none. The endings cover each form of "%%EOF" after which trailing zeros are dropped.
  struct Case {
    const char* label;
    int length;  // of the whole document
    QByteArray ending;
  } cases[] = {
      {"no padding", 512, "%%EOF\r\n"}, {"crlf, 7 zeros", 1001, "%%EOF\r\n"}, {"lf, 5 zeros", 1003, "%%EOF\n"},
      {"bare, 3 zeros", 1005, "%%EOF"},  {"cr, 2 zeros", 1006, "%%EOF\r"},   {"1 zero", 1007, "%%EOF\n"},
      // A document holding the usual boundary gets another one.
      {"boundary inside", 2001, "---------------------------190066228372804\n%%EOF\n"},
  };
  QList<QVariantMap> rows;
  QList<QByteArray> documents;
  for (const Case& c : cases) {
    QByteArray document = "%PDF-1.7\n%";
    // The filler makes up the exact length: for 1001 bytes, 10 of header and 7 of ending leave 984
    // times 'x'.
    document += QByteArray(c.length - document.size() - c.ending.size(), 'x');
    document += c.ending;
    ASSERT_EQ(document.size(), c.length);
    documents << document;
    // The id uses the row count before the append, so the copies are E-0 to E-6 in the order of
    // the cases.
    rows << AddCopy(QString("E-%1").arg(rows.size()), c.label, server.Url("/ok").toString(), document);
  }
  RF_AutoSaveRecordUploadThread thread;
  Received got;
  Connect(thread, got);
  thread.SetRecords(rows);
  thread.start();
  ASSERT_TRUE(WaitUntil([&] { return got.finished == 1 && thread.isFinished(); }, 30000));
  const QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), documents.size());
  for (int i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const QString path = RF_GetAppDataDir() + QString("/document-%1.pdf").arg(i);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(documents[i]);
    file.close();
    // md5sum prints the 32 hex digits first and the file name after them.
    const std::string md5sum = rectest::run_command("md5sum '" + path.toStdString() + "'").substr(0, 32);
    const QUrlQuery query(QUrl::fromEncoded("http://h" + requests[i].target));
    EXPECT_EQ(query.queryItemValue("new_md5").toStdString(), md5sum);
    QList<TestMultipartPart> parts;
    ASSERT_TRUE(ParseTestMultipart(requests[i].headers.value("content-type"), requests[i].body, parts));
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].data, documents[i]);
    // The length header comes from the body device's size(), so this checks that sum against the
    // bytes really sent, for the streamed body and for the buffered one alike.
    EXPECT_EQ(requests[i].headers.value("content-length").toLongLong(), requests[i].body.size());
  }
  EXPECT_EQ(got.cleared.size(), documents.size());
}

// Stops the thread while its first upload waits for an answer, and checks that the stop is quick,
// the second copy is not sent and the store stays untouched.
TEST_F(AutoSaveUploadTest, StoppingEndsAStalledUploadAndKeepsTheCopy) {
  TestRoute stall;
  stall.stallBeforeHeaders = true;
  server.SetRoute("/stall", stall);
  server.SetRoute("/ok", JsonReply(R"({"status":"success"})"));
  const QByteArray plain(4096, 'p');
  QList<QVariantMap> rows;
  rows << AddCopy("S-1", "Stalled", server.Url("/stall").toString(), plain)
       << AddCopy("S-2", "Never", server.Url("/ok").toString(), plain);

  RF_AutoSaveRecordUploadThread thread;
  Received got;
  Connect(thread, got);
  thread.SetToken(kToken);
  thread.SetRecords(rows);
  thread.start();
  // The server holds the whole request and answers nothing.
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
  // These are the calls Stop() makes, written out because Stop() then waits without limit, whereas
  // the test needs a wait that can fail.
  thread.requestInterruption();
  thread.quit();
  // Far below the 10 s no-progress and 30 s upload limits.
  ASSERT_TRUE(thread.wait(5000));
  EXPECT_TRUE(server.WaitForClosed(1, 5000));  // the reply was aborted
  // Delivers what the worker queued before it ended. Without this the two lists below would be
  // empty simply because no handler had run yet.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(server.Requests().size(), 1);
  EXPECT_TRUE(got.cleared.isEmpty());
  EXPECT_TRUE(got.statuses.isEmpty());
  // The interrupted upload counts as a failure, but the loop ends before it reaches S-2, so a row
  // that was never tried is not listed.
  EXPECT_EQ(thread.FailedNames(), QStringList({"Stalled"}));
  EXPECT_EQ(StatusOf("S-1"), RF_AUTO_SAVE_STATUS_PENDING);
  EXPECT_TRUE(QFile::exists(RF_GetAutoSaveDir() + "/S-1/20260105100000000.pdf.enc"));
}

TEST_F(AutoSaveUploadTest, WithoutAConfiguredServerNothingIsSent) {
  // Undoes the setting made in SetUp. The thread then gets an empty server URL, which matches no
  // save URL.
  QSettings("MORROW", "Corvid").remove("server");
  server.SetRoute("/ok", JsonReply(R"({"status":"success"})"));
  RF_AutoSaveRecordUploadThread thread;
  Received got;
  Connect(thread, got);
  // The copy is properly encrypted and its route would accept it, so the missing server setting is
  // the only thing that can keep it from being sent.
  thread.SetRecords({AddCopy("N-1", "Visit", server.Url("/ok").toString(), QByteArray(64, 'x'))});
  thread.start();
  ASSERT_TRUE(WaitUntil([&] { return got.finished == 1 && thread.isFinished(); }));
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_EQ(thread.FailedNames(), QStringList({"Visit"}));
  EXPECT_EQ(StatusOf("N-1"), RF_AUTO_SAVE_STATUS_PENDING);
}

}  // namespace
