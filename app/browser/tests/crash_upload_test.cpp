/*
 * Runs ZORCrashLogUploadThread against a test HTTP server, with real files at the paths the
 * uploader reads. The fixture writes a crash log and a client log, points the "server" setting at
 * the test server and lets a RecordingPrompt answer the question. A test sets the answer and the
 * routes first, then starts the thread. It then waits for the crash log to vanish or the thread to
 * end, and looks at the questions asked and the requests received. The last two tests need no
 * thread: one checks how the log tail is cut and scrambled, the other that writer and uploader
 * agree on the path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include "app/browser/crash/crash_handler.h"
#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_crash_log_upload_thread.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// The body is sent as given and not checked, so a test can pass text that is no JSON under a JSON
// content type.
TestRoute Json(const QByteArray& body, int status = 200) {
  TestRoute route;
  route.status = status;
  route.reason = status == 200 ? "OK" : "Error";
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  route.body = body;
  return route;
}

QString CrashLog() { return RF_GetAppDataDir() + QStringLiteral("/CRASHLOG.TXT"); }
QString ClientLog() { return RF_GetLogDir() + QStringLiteral("/log.txt"); }

// Creates the parent folder first, since QFile does not. WriteOnly truncates, so a second call
// replaces the content, and a short write counts as failure.
bool Write(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Matches by substring, so requests to both interfaces, with and without the /qix prefix, are
// found in the order the server lists them.
QList<TestRequest> CrashRequests(const TestHttpServer& server) {
  QList<TestRequest> found;
  for (const TestRequest& request : server.Requests())
    if (request.target.contains("crash_log")) found.append(request);
  return found;
}

class CrashUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The explicit length keeps the zero bytes: without it QByteArray would stop at the first one
    // and hold 1 byte instead of 10.
    ASSERT_TRUE(Write(CrashLog(), QByteArray("c\0r\0a\0s\0h\0", 10)));
    // Two lines, because the upload drops the first line of the log; only the second one is
    // expected at the server.
    ASSERT_TRUE(Write(ClientLog(), "first line of the log\r\nsecond line\r\n"));
    SetCorvidSetting(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
    thread.SetPassInterval(20);
  }
  void TearDown() override {
    // The thread must have ended before the fixture goes, as destroying a running QThread aborts
    // the program. Waiting first also keeps it from touching the files and the setting while they
    // are cleared.
    thread.requestInterruption();
    thread.wait();
    QFile::remove(CrashLog());
    QFile::remove(ClientLog());
    SetCorvidSetting(QStringLiteral("server"), QVariant());
    RF_SetLogScrambleKey(QByteArray());
  }
  // The address in the form the question shows it, normalised by the same function so that the
  // texts can be compared.
  QString Server() const { return RF_NormalizeServerUrl(server.Url(QStringLiteral("/")).toString()); }

  RecordingPrompt prompt;
  TestHttpServer server;
  // Declared last and so destroyed first, before the server and the prompt it works with.
  ZORCrashLogUploadThread thread;
};

}  // namespace

TEST_F(CrashUploadTest, DontSendDeletesTheFilesAndSendsNothing) {
  prompt.confirm = false;
  // The server would accept a report, so an empty request list can only come from the answer.
  server.SetRoute("/qix/api/v1/crash_log", Json(R"({"status":"success"})"));
  thread.start();
  ASSERT_TRUE(WaitUntil([] { return !QFileInfo::exists(CrashLog()); }));
  ASSERT_EQ(prompt.asked.size(), 1);
  EXPECT_TRUE(prompt.asked.first().contains(Server()));
  EXPECT_TRUE(prompt.asked.first().contains(QStringLiteral("CRASHLOG.TXT (10 bytes)")));
  EXPECT_TRUE(prompt.asked.first().endsWith(QStringLiteral("Send | Don't send")));
  EXPECT_TRUE(CrashRequests(server).isEmpty());
}

// A question closed without an answer (the program ending) is no "Don't
// send": the report stays for the next start, and nothing is sent.
TEST_F(CrashUploadTest, AQuestionLeftWithoutAnAnswerKeepsTheFilesAndSendsNothing) {
  prompt.confirm = std::nullopt;
  server.SetRoute("/qix/api/v1/crash_log", Json(R"({"status":"success"})"));
  thread.start();
  ASSERT_TRUE(WaitUntil([this] { return thread.isFinished(); }));
  EXPECT_EQ(prompt.asked.size(), 1);
  EXPECT_TRUE(QFileInfo::exists(CrashLog()));
  EXPECT_TRUE(CrashRequests(server).isEmpty());
}

// The question opens over the main window (a transient child of it), not as
// a window of its own that a maximised main window may cover.
TEST_F(CrashUploadTest, TheQuestionIsAChildOfTheMainWindow) {
  // Notes the parent widget, then leaves the answer and the recording to the base class.
  struct ParentPrompt : RecordingPrompt {
    std::optional<bool> Confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept,
                                const QString& reject) override {
      parents.append(parent);
      return RecordingPrompt::Confirm(parent, title, text, accept, reject);
    }
    QList<QWidget*> parents;
  };
  server.SetRoute("/qix/api/v1/crash_log", Json(R"({"status":"success"})"));
  CRF_App* app = RF_GetApp();
  // The application object outlives this test, so its dialog parent is put back at the end;
  // otherwise it would point to the destroyed local window.
  QWidget* const saved = app->dialogParent;
  QWidget main;
  main.showMaximized();
  // The cast gives both list elements the type QWidget*; with a bare nullptr the list's type could
  // not be deduced.
  for (QWidget* expected : {&main, static_cast<QWidget*>(nullptr)}) {
    SCOPED_TRACE(expected ? "with a main window" : "without one");
    // Each round ends with the crash log deleted, so the next one needs a new file to be asked
    // about.
    ASSERT_TRUE(Write(CrashLog(), QByteArray("c\0r\0a\0s\0h\0", 10)));
    ParentPrompt asking;
    asking.confirm = false;
    app->dialogParent = expected;
    ZORCrashLogUploadThread run;
    run.SetPassInterval(20);
    run.start();
    // EXPECT and not ASSERT: after a timeout the thread must still be stopped and the dialog
    // parent restored.
    EXPECT_TRUE(WaitUntil([] { return !QFileInfo::exists(CrashLog()); }));
    run.requestInterruption();
    run.wait();
    EXPECT_EQ(asking.parents, QList<QWidget*>{expected});
  }
  app->dialogParent = saved;
  // The prompts of the loop are gone by now, so the fixture's own one is installed again.
  UserPrompt::Replace(&prompt);
}

TEST_F(CrashUploadTest, SendPostsTheThreePartsToTheCrashLogInterfaceAndDeletesAfterSuccess) {
  // Taken before the thread starts, since the file is deleted after the upload. Not every file
  // system records a birth time; the modification time stands in then.
  const QString expectedTime = [] {
    const QFileInfo info(CrashLog());
    const QDateTime time = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
  }();
  prompt.confirm = true;
  server.SetRoute("/qix/api/v1/crash_log", Json(R"({"status":"success","message":"stored"})"));
  thread.start();
  ASSERT_TRUE(WaitUntil([] { return !QFileInfo::exists(CrashLog()); }));
  // The plain-HTTP address was named, with its warning, in the question the user accepted.
  ASSERT_EQ(prompt.asked.size(), 1);
  EXPECT_TRUE(prompt.asked.first().contains(QStringLiteral("Warning: ") + Server() + QStringLiteral(" is not encrypted")));

  const QList<TestRequest> requests = CrashRequests(server);
  ASSERT_EQ(requests.size(), 1);
  const TestRequest& request = requests.first();
  EXPECT_EQ(request.method, "POST");
  // "yyyy-MM-dd hh:mm:ss.zzz" with space and colons percent-encoded.
  QByteArray encoded = expectedTime.toLatin1();
  encoded.replace(" ", "%20").replace(":", "%3A");
  EXPECT_EQ(request.target, "/qix/api/v1/crash_log?log_time=" + encoded);
  EXPECT_EQ(request.headers.value("content-type"),
            "multipart/form-data; boundary=---------------------------190066228372804");
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(request.headers.value("content-type"), request.body, parts));
  ASSERT_EQ(parts.size(), 3);
  const char* names[] = {"CRASHLOG.TXT", "CRASH.DMP", "log.txt"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i].name, "tabula_file");
    EXPECT_EQ(parts[i].filename, names[i]);
  }
  EXPECT_EQ(parts[0].data, QByteArray("c\0r\0a\0s\0h\0", 10));
  // The test writes no CRASH.DMP, yet its part is still sent, with no data, so the number and
  // order of the parts stay fixed.
  EXPECT_TRUE(parts[1].data.isEmpty());
  EXPECT_EQ(parts[2].data, "second line\r\n");
  EXPECT_TRUE(thread.isRunning());  // it keeps watching after a success
}

TEST_F(CrashUploadTest, AStatusOtherThanSuccessTriesTheSecondInterface) {
  prompt.confirm = true;
  // The HTTP status is 200 here, so it is the "status" field in the body that sends the thread on
  // to the second interface.
  server.SetRoute("/qix/api/v1/crash_log", Json(R"({"status":"fail"})"));
  server.SetRoute("/api/v1/crash_log", Json(R"({"status":"success"})"));
  thread.start();
  ASSERT_TRUE(WaitUntil([] { return !QFileInfo::exists(CrashLog()); }));
  const QList<TestRequest> requests = CrashRequests(server);
  ASSERT_EQ(requests.size(), 2);
  EXPECT_TRUE(requests[0].target.startsWith("/qix/api/v1/crash_log?log_time="));
  EXPECT_TRUE(requests[1].target.startsWith("/api/v1/crash_log?log_time="));
}

TEST_F(CrashUploadTest, WhenBothInterfacesFailTheThreadEndsAndTheFilesStay) {
  prompt.confirm = true;
  // Two kinds of failure: an HTTP error whose body claims success, and a 200 whose body cannot be
  // parsed. Neither may count as stored.
  server.SetRoute("/qix/api/v1/crash_log", Json(R"({"status":"success"})", 500));
  server.SetRoute("/api/v1/crash_log", Json("not json"));
  thread.start();
  ASSERT_TRUE(WaitUntil([&] { return thread.isFinished(); }));
  EXPECT_EQ(CrashRequests(server).size(), 2);
  EXPECT_TRUE(QFileInfo::exists(CrashLog()));
  EXPECT_TRUE(QFileInfo::exists(ClientLog()));
}

TEST_F(CrashUploadTest, NothingIsSentWithoutAServerAndAStopRequestEndsTheThreadDuringTheQuestion) {
  // The question is never answered: the GUI thread does not run its events.
  SetCorvidSetting(QStringLiteral("server"), QVariant());
  thread.start();
  // A plain sleep, because WaitUntil would handle events and let the question be answered.
  QThread::msleep(200);
  EXPECT_TRUE(prompt.asked.isEmpty());
  SetCorvidSetting(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  QThread::msleep(200);
  thread.requestInterruption();
  // A watchdog, not a timing: the thread must end at all.
  EXPECT_TRUE(thread.wait(30000));
  EXPECT_TRUE(CrashRequests(server).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(CrashLog()));
}

TEST(CrashLogTail, ALogOfExactlyTheLimitIsSentWholeMinusItsFirstLineWithUrlsScrambled) {
  ASSERT_TRUE(RF_SetLogScrambleKey("0123456789abcdef0123456789ABCDEF"));
  const QByteArray url = "https://zor.example.org/qix/api/v1/document?id=4711&user=17";
  QByteArray log = "partial first line\n";
  const QByteArray middle = "GET " + url + " done\n";
  while (log.size() + middle.size() < 524288) log += middle;
  log += QByteArray(524288 - log.size() - 1, 'x') + "\n";
  ASSERT_EQ(log.size(), 524288);
  const QString path = TestRoot() + QStringLiteral("/tail-log.txt");
  ASSERT_TRUE(Write(path, log));
  const QByteArray tail = ZORCrashLogUploadThread::ReadLogTail(path);
  QByteArray expected = log.mid(log.indexOf('\n') + 1);
  expected.replace(url, RF_ScrambleForLog(QString::fromLatin1(url)).toUtf8());
  EXPECT_EQ(tail, expected);
  EXPECT_FALSE(tail.contains("zor.example.org"));

  // A longer log keeps the last 524288 bytes only, less the line cut there.
  ASSERT_TRUE(Write(path, QByteArray(1000, 'a') + "\n" + log));
  EXPECT_EQ(ZORCrashLogUploadThread::ReadLogTail(path), expected);

  // Without a key the addresses go, never in clear.
  RF_SetLogScrambleKey(QByteArray());
  EXPECT_FALSE(ZORCrashLogUploadThread::ReadLogTail(path).contains("https://"));
  QFile::remove(path);
}

TEST(CrashFolder, TheCrashLayerWritesWhereTheUploadLooks) {
  // The crash layer computes the folder without the application object.
  EXPECT_EQ(QString::fromStdString(CrashHandler::CrashLogPath()), CrashLog());
}
