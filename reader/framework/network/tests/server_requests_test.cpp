/*
 * Drives the request code against a loopback HTTP or HTTPS server and checks both the results and
 * the lines written to the log. Small builders make TestRoute values; a test registers them on the
 * server, starts a request on the GUI thread or on a Worker thread, then inspects the reply, the
 * returned data and LogCapture. The log is shared by the whole process, so the fixture clears it
 * before a test starts, and a test that compares several passes clears it again. Long limits
 * passed to the waits are ceilings that a correct run does not reach, while short ones are meant
 * to expire.
 */
#include <gtest/gtest.h>

#include <climits>
#include <json/json.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_network_request_p.h"
#include "reader/framework/network/rf_network_wait.h"
#include "reader/framework/network/rf_server_requests.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

TestRoute Body(const QByteArray& body, int status = 200, const QByteArray& reason = "OK") {
  TestRoute route;
  route.status = status;
  route.reason = reason;
  route.body = body;
  return route;
}

// A location such as "/file" is resolved against the URL that sent the redirect and so keeps its
// scheme and host; an absolute location can change both.
TestRoute Redirect(const QByteArray& location, int status = 302) {
  TestRoute route;
  route.status = status;
  route.reason = "Found";
  route.headers.append({"Location", location});
  return route;
}

// By default the headers go out and the 1000-byte body does not follow; with beforeHeaders the
// client gets no reply bytes at all. The two flags exclude each other, so a route stalls at
// exactly one point.
TestRoute Stall(bool beforeHeaders = false) {
  TestRoute route;
  route.generatedBodySize = 1000;
  route.stallAfterHeaders = !beforeHeaders;
  route.stallBeforeHeaders = beforeHeaders;
  return route;
}

TestRoute Trickle(int bytes, int everyMs) {
  TestRoute route;
  route.generatedBodySize = bytes;
  route.trickleMs = everyMs;
  return route;
}

// Port 0 lets the system pick a free port. Closing the probe again leaves a number on which nobody
// listens, so a connection to it is refused at once instead of timing out.
quint16 RefusingPort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

// Members are rebuilt for each test, so routes and recorded requests do not carry over. The app is
// shared, and a test that changes its settings has to put them back.
class RequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::Clear();
    app = RF_GetApp();
    ASSERT_NE(app, nullptr);
  }
  CRF_App* app = nullptr;
  TestHttpServer server;
};

}  // namespace

// ---- the GUI-thread loop

TEST_F(RequestsTest, EventLoopReturnsAtOnceForNullOrFinishedReplies) {
  // There is no reply that could ever finish here, so a loop that entered its wait would stay for
  // the full 60 seconds. One clock spans both loops, and the 5 second bound below fails if either
  // of them waits.
  CRF_NetworkEventLoop none(nullptr, true);
  QElapsedTimer clock;
  clock.start();
  none.ExecWithTimeout(60000);
  server.SetRoute("/a", Body("x"));
  std::unique_ptr<QNetworkReply> reply(app->GetNetworkAccessManager()->get(QNetworkRequest(server.Url("/a"))));
  ASSERT_TRUE(WaitUntil([&] { return reply->isFinished(); }));
  // This reply has already emitted its finished signal. A loop that relied on the signal alone
  // would miss it, so the state has to be checked before waiting.
  CRF_NetworkEventLoop finished(reply.get(), true);
  finished.ExecWithTimeout(60000);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_FALSE(finished.TimedOut());
}

TEST_F(RequestsTest, EventLoopLogsNetworkErrors) {
  std::unique_ptr<QNetworkReply> reply(
      app->GetNetworkAccessManager()->get(QNetworkRequest(server.Url("/missing?token=SECRET"))));
  CRF_NetworkEventLoop loop(reply.get(), false);
  loop.ExecWithTimeout(10000);
  EXPECT_TRUE(reply->isFinished());
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("Network Error: code=%1, message=")
                                       .arg(static_cast<int>(QNetworkReply::ContentNotFoundError))));
  // The query is absent from the expected text, but this search would also match a URL that still
  // had one. The next check, which forbids the token's value, is what proves that the query was
  // cut off.
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("url=") + server.Url("/missing").toString()));
  EXPECT_FALSE(LogCapture::Joined().contains(QStringLiteral("SECRET")));
}

TEST_F(RequestsTest, EventLoopTimeoutAbortsTheReply) {
  server.SetRoute("/stall", Stall(true));
  std::unique_ptr<QNetworkReply> reply(
      app->GetNetworkAccessManager()->get(QNetworkRequest(server.Url("/stall"))));
  {
    // The inner scope destroys the loop while the reply still lives, and the reply goes later. Any
    // timer or signal connection left behind by the loop would then fire into freed memory during
    // processEvents.
    CRF_NetworkEventLoop loop(reply.get(), true);
    loop.ExecWithTimeout(300);
    EXPECT_TRUE(loop.TimedOut());
  }
  EXPECT_TRUE(reply->isFinished());
  EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("CRF_NetworkEventLoop::reply_loop_timeout: url=") +
                                   server.Url("/stall").toString()));
  // Aborting must also end the connection, not just mark the reply as finished, so the server is
  // given up to 10 seconds to see one connection closed.
  EXPECT_TRUE(server.WaitForClosed(1, 10000));
  reply.reset();
  // Nothing arrives later into the freed loop or reply.
  QCoreApplication::processEvents();
}

TEST_F(RequestsTest, EventLoopHidesTheUrlOnRequest) {
  server.SetRoute("/stall", Stall());
  std::unique_ptr<QNetworkReply> reply(
      app->GetNetworkAccessManager()->get(QNetworkRequest(server.Url("/stall"))));
  CRF_NetworkEventLoop loop(reply.get(), false);
  loop.SetHideUrl(true);
  loop.ExecWithTimeout(300);
  const QStringList lines = LogCapture::Lines();
  // The flag guards against a silent pass: with no matching line the loop body would check
  // nothing. Where a line matches, it has to end right after "url=", so even a shortened address
  // fails.
  bool found = false;
  for (const QString& line : lines)
    if (line.contains(QStringLiteral("reply_loop_timeout"))) {
      found = true;
      EXPECT_TRUE(line.endsWith(QStringLiteral("url="))) << line.toStdString();
    }
  EXPECT_TRUE(found);
}

TEST_F(RequestsTest, EventLoopStepTimeoutWithoutProgress) {
  server.SetRoute("/stall", Stall());
  std::unique_ptr<QNetworkReply> reply(
      app->GetNetworkAccessManager()->get(QNetworkRequest(server.Url("/stall"))));
  QElapsedTimer clock;
  clock.start();
  CRF_NetworkEventLoop loop(reply.get(), true);
  loop.ExecWithTimeout(30000);
  // The lower bound shows that the wait lasted for the step limit, with 50 ms of slack for a timer
  // that fires slightly early. The upper bound stays below the overall 30 seconds, so the overall
  // limit cannot be what ended the wait.
  EXPECT_GE(clock.elapsed(), rf_net::kLoopStepTimeoutMs - 50);
  EXPECT_LT(clock.elapsed(), 25000);
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("CRF_NetworkEventLoop::reply_step_timeout, url=")));
  EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
  EXPECT_TRUE(server.WaitForClosed(1, 10000));
}

TEST_F(RequestsTest, EventLoopTrickleRestartsTheStepTimer) {
  // Data comes every 2 seconds, so each arrival has to restart the step timer. The body is too
  // slow to finish within 13 seconds, which leaves the overall limit as the one expected to end
  // the wait.
  server.SetRoute("/trickle", Trickle(100, 2000));
  std::unique_ptr<QNetworkReply> reply(
      app->GetNetworkAccessManager()->get(QNetworkRequest(server.Url("/trickle"))));
  CRF_NetworkEventLoop loop(reply.get(), true);
  loop.ExecWithTimeout(13000);
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("reply_loop_timeout")));
  EXPECT_FALSE(LogCapture::Contains(QStringLiteral("reply_step_timeout")));
  EXPECT_TRUE(server.WaitForClosed(1, 10000));
}

// ---- the worker watchdog

namespace {

// Runs job on a thread of its own with that thread's own manager.
class Worker : public QThread {
 public:
  // The job gets the thread as well as the manager, because the waiting code needs the thread to
  // notice an interruption request.
  explicit Worker(std::function<void(QNetworkAccessManager&, QThread*)> job) : job(std::move(job)) {}
  void run() override {
    // A QNetworkAccessManager belongs to the thread that creates it, so it is made inside run()
    // and not in the constructor, which executes on the thread that starts the worker. It is
    // destroyed after the job returns, so replies held by the job go first.
    QNetworkAccessManager manager;
    job(manager, this);
  }

 private:
  std::function<void(QNetworkAccessManager&, QThread*)> job;
};

}  // namespace

TEST_F(RequestsTest, WorkerStepLimits) {
  // No wait takes place, so a null reply is enough to read the limit that the flag selects.
  EXPECT_EQ(CRF_NetworkTime(nullptr, false).StepLimit(), 5000);
  EXPECT_EQ(CRF_NetworkTime(nullptr, true).StepLimit(), 10000);
}

TEST_F(RequestsTest, WorkerWaitEndsSoonAfterInterruption) {
  server.SetRoute("/stall", Stall());
  // Both values cross threads, hence the atomics. The error starts at -1, which is no value the
  // test expects, so a job that ended early would be noticed.
  std::atomic<bool> waiting{false};
  std::atomic<int> error{-1};
  Worker worker([&](QNetworkAccessManager& manager, QThread* thread) {
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.Url("/stall"))));
    CRF_NetworkTime watchdog(reply.get(), false);
    waiting = true;
    watchdog.WaitForReply(thread, 60000);
    // An interrupted wait may return with the reply still running. Aborting it gives the definite
    // OperationCanceledError that is checked after the thread has ended.
    if (!reply->isFinished()) reply->abort();
    error = reply->error();
  });
  worker.start();
  ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
  QThread::msleep(150);  // let it sit in a slice
  QElapsedTimer clock;
  clock.start();
  worker.requestInterruption();
  ASSERT_TRUE(worker.wait(5000));
  // One second is well under both the 5 second step limit and the 60 second overall limit, so a
  // pass means that the interruption itself ended the wait.
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_EQ(error.load(), QNetworkReply::OperationCanceledError);
  EXPECT_TRUE(server.WaitForClosed(1, 10000));
}

TEST_F(RequestsTest, WorkerStepAndLoopTimeoutsAbort) {
  server.SetRoute("/stall", Stall());
  server.SetRoute("/trickle", Trickle(1000, 100));
  // The two waits run one after the other on the same thread. The first has a generous overall
  // limit and ends on the step limit; the second keeps receiving data every 100 ms and ends on its
  // overall limit of 1 second.
  Worker worker([&](QNetworkAccessManager& manager, QThread* thread) {
    std::unique_ptr<QNetworkReply> stalled(manager.get(QNetworkRequest(server.Url("/stall"))));
    CRF_NetworkTime step(stalled.get(), false);
    step.WaitForReply(thread, 60000);
    std::unique_ptr<QNetworkReply> slow(manager.get(QNetworkRequest(server.Url("/trickle"))));
    CRF_NetworkTime overall(slow.get(), false);
    overall.WaitForReply(thread, 1000);
  });
  QElapsedTimer clock;
  clock.start();
  worker.start();
  ASSERT_TRUE(worker.wait(30000));
  // The sum is 5000 ms for the step limit plus 1000 ms for the overall limit, less 100 ms of timer
  // slack. A shorter run means that one of the waits gave up early.
  EXPECT_GE(clock.elapsed(), 6000 - 100);
  EXPECT_TRUE(LogCapture::Contains(
      QStringLiteral("CRF_NetworkTime::reply_step_timeout, last_milliseconds=0, now_milliseconds=")));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("CRF_NetworkTime::reply_loop_timeout, url=") +
                                   server.Url("/trickle").toString()));
  EXPECT_TRUE(server.WaitForClosed(2, 10000));
}

// ---- server file fetches

TEST_F(RequestsTest, GetServerFileDataResults) {
  // One redirect is followed and a second is not: "/once" reaches "/file", while "/twice" leads to
  // "/once", which redirects again, and the fetch fails.
  server.SetRoute("/file", Body("file body"));
  server.SetRoute("/once", Redirect("/file"));
  server.SetRoute("/twice", Redirect("/once"));
  const QString refused = QStringLiteral("http://127.0.0.1:%1/file").arg(RefusingPort());
  struct Case {
    QString url;
    bool ok;
  } cases[] = {
      {server.Url("/file").toString(), true},
      {server.Url("/once").toString(), true},
      {server.Url("/twice").toString(), false},
      {server.Url("/missing").toString(), false},
      {refused, false},
      {QString(), false},
  };
  for (const Case& c : cases) {
    // The old content makes stale data visible. A failed fetch has to empty the buffer, including
    // for the empty URL, and a successful one has to replace the content and not append to it.
    QByteArray data = "old";
    EXPECT_EQ(GetServerFileData(c.url, data, nullptr, nullptr), c.ok) << c.url.toStdString();
    EXPECT_EQ(data, c.ok ? QByteArray("file body") : QByteArray()) << c.url.toStdString();
  }
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("GetServerFileData: Start..., url=") +
                                   server.Url("/file").toString()));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("GetServerFileData: End, status_code=200, url=") +
                                   server.Url("/file").toString()));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("GetServerFileData: End, status_code=404, url=")));
}

TEST_F(RequestsTest, GetServerFileDataOnAWorkerThreadWithItsOwnManager) {
  server.SetRoute("/file", Body("worker body"));
  // Each flag starts at the opposite of the expected result, so neither check can pass unless the
  // worker made its call.
  std::atomic<bool> ok{false}, foreign{true};
  QByteArray data;
  // Fetching the manager here, before the worker starts, ties it to the GUI thread. If the worker
  // were the first to ask for it, the thread mismatch under test might not arise.
  QNetworkAccessManager* gui_manager = app->GetNetworkAccessManager();  // made on this thread
  Worker worker([&](QNetworkAccessManager& manager, QThread* thread) {
    ok = GetServerFileData(server.Url("/file").toString(), data, &manager, thread);
    // The GUI thread's manager cannot serve this thread.
    QByteArray other;
    foreign = GetServerFileData(server.Url("/file").toString(), other, gui_manager, thread);
  });
  // The worker writes to data without a lock. That works because this thread reads it after wait()
  // has returned.
  worker.start();
  ASSERT_TRUE(worker.wait(20000));
  EXPECT_TRUE(ok.load());
  EXPECT_EQ(data, QByteArray("worker body"));
  EXPECT_FALSE(foreign.load());
}

// The last argument tells the function that a redirect was followed already. With false, "/once"
// may go on to "/file" and gives 1; with true the same redirect is one too many and gives 0.
TEST_F(RequestsTest, GetServerFileDataStaticFollowsOneRedirectUnlessFollowedAlready) {
  server.SetRoute("/file", Body("static"));
  server.SetRoute("/once", Redirect("/file"));
  QByteArray data;
  EXPECT_EQ(GetServerFileData_Static(server.Url("/file").toString(), data, false), 1);
  EXPECT_EQ(data, QByteArray("static"));
  EXPECT_EQ(GetServerFileData_Static(server.Url("/once").toString(), data, false), 1);
  EXPECT_EQ(GetServerFileData_Static(server.Url("/once").toString(), data, true), 0);
  EXPECT_EQ(GetServerFileData_Static(server.Url("/missing").toString(), data, false), 0);
  EXPECT_EQ(GetServerFileData_Static(QString(), data, false), 0);
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("GetServerFileData_Static: Start..., url=")));
}

TEST_F(RequestsTest, RedirectFromHttpsToHttpIsRefused) {
  const TestCertificates& certs = GetTestCertificates();
  ASSERT_TRUE(certs.ok) << certs.error.toStdString();
  TrustTestCa trust;
  TestHttpServer secure(certs.good, certs.key);
  server.SetRoute("/file", Body("plain"));
  // The full http address makes this redirect leave TLS. The relative "/file" on "/same" stays on
  // the secure server, so the pair shows that the change of scheme is what gets refused, not
  // redirects from https as such.
  secure.SetRoute("/down", Redirect(server.Url("/file").toEncoded()));
  secure.SetRoute("/file", Body("secure"));
  secure.SetRoute("/same", Redirect("/file"));
  QByteArray data;
  EXPECT_FALSE(GetServerFileData(secure.Url("/down").toString(), data, nullptr, nullptr));
  // An empty request list shows that the plain server was not asked at all. Fetching the body and
  // then discarding it would already have sent the request unencrypted.
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(GetServerFileData(secure.Url("/same").toString(), data, nullptr, nullptr));
  EXPECT_EQ(data, QByteArray("secure"));
}

TEST_F(RequestsTest, InMemoryFetchStopsAtTheCap) {
  TestRoute declared;
  // One byte over the cap is the smallest body that must fail. With a Content-Length the size is
  // known from the headers; without one the excess shows up only by counting the bytes as they
  // arrive.
  declared.generatedBodySize = rf_net::kMaxInMemoryBody + 1;
  server.SetRoute("/declared", declared);
  TestRoute undeclared = declared;
  undeclared.sendContentLength = false;
  server.SetRoute("/undeclared", undeclared);
  QByteArray data;
  EXPECT_FALSE(GetServerFileData(server.Url("/declared").toString(), data, nullptr, nullptr));
  EXPECT_TRUE(data.isEmpty());
  EXPECT_FALSE(GetServerFileData(server.Url("/undeclared").toString(), data, nullptr, nullptr));
  EXPECT_TRUE(data.isEmpty());
  EXPECT_TRUE(server.WaitForClosed(2, 20000));
}

// ---- TLS

TEST_F(RequestsTest, TlsVerificationIsNeverRelaxed) {
  const TestCertificates& certs = GetTestCertificates();
  ASSERT_TRUE(certs.ok) << certs.error.toStdString();
  // Trust and certificate vary separately: the good certificate fails once the CA is not trusted,
  // and the other three fail although it is. This tells a missing CA apart from a bad chain, date
  // or host name.
  struct Case {
    const char* name;
    QSslCertificate certificate;
    bool trust;
    bool ok;
  } cases[] = {
      {"CA in the default configuration", certs.good, true, true},
      {"CA not trusted", certs.good, false, false},
      {"self-signed", certs.selfSigned, true, false},
      {"expired", certs.expired, true, false},
      {"wrong host", certs.wrongHost, true, false},
  };
  for (const Case& c : cases) {
    LogCapture::Clear();
    std::unique_ptr<TrustTestCa> trust;
    // Trust lasts as long as this object, which dies at the end of each pass. The untrusted case
    // comes right after a trusted one and would wrongly succeed if the CA stayed in the default
    // configuration.
    if (c.trust) trust = std::make_unique<TrustTestCa>();
    TestHttpServer secure(c.certificate, certs.key);
    secure.SetRoute("/file", Body("secret data"));
    QByteArray data;
    EXPECT_EQ(GetServerFileData(secure.Url("/file?token=SECRET").toString(), data, nullptr, nullptr), c.ok)
        << c.name;
    // An SSL error has to be logged exactly when the fetch fails. This works per case because the
    // log was cleared at the start of the pass.
    EXPECT_EQ(LogCapture::Contains(QStringLiteral("SSL Error: ")), !c.ok) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(data.isEmpty());
      EXPECT_TRUE(LogCapture::Contains(QStringLiteral(", url=") + secure.Url("/file").toString())) << c.name;
      EXPECT_FALSE(LogCapture::Joined().contains(QStringLiteral("SECRET"))) << c.name;
    }
  }
}

TEST(NetworkSources, NeverIgnoreTlsErrors) {
  QDir folder(QStringLiteral(VL_TEST_SOURCE_DIR "/.."));
  int files = 0;
  // The listing does not descend into subfolders, so test sources kept below this folder, which
  // contain the searched word themselves, are not read.
  for (const QString& name : folder.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("ignoreSslErrors")) << name.toStdString();
    ++files;
  }
  // With a wrong folder the loop would check nothing and pass, so at least one file must have been
  // read.
  EXPECT_GT(files, 0);
}

// ---- JSON lists

TEST_F(RequestsTest, FormClassList) {
  server.SetRoute("/classes",
                  Body(R"({"status":"success","form_class_list":[)"
                       R"({"id":7,"name":"Visit 1","ratio":0.5,"locked":true,"tags":[1],"sub":{"a":1},"none":null},)"
                       R"("not an object",{"name":"名称"}]})"));
  const QList<QVariantMap> list = GetFormClassList(nullptr, server.Url("/classes").toString());
  // The array has three entries, and the plain string among them is skipped, which leaves two
  // maps.
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].value(QStringLiteral("id")).toInt(), 7);
  EXPECT_EQ(list[0].value(QStringLiteral("name")).toString(), QStringLiteral("Visit 1"));
  EXPECT_DOUBLE_EQ(list[0].value(QStringLiteral("ratio")).toDouble(), 0.5);
  EXPECT_EQ(list[0].value(QStringLiteral("locked")).toBool(), true);
  // Scalar members survive, while the array, the object and the null are dropped. QVariantMap
  // sorts its keys, so the expected order is alphabetical and not that of the JSON.
  EXPECT_EQ(list[0].keys(), (QStringList{"id", "locked", "name", "ratio"}));
  EXPECT_EQ(list[1].value(QStringLiteral("name")).toString(), QStringLiteral("名称"));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("GetFormClassList: Start..., url=")));

  server.SetRoute("/bad_json", Body("{\"form_class_list\":[{]"));
  server.SetRoute("/no_array", Body("{\"form_class_list\":{}}"));
  // The body is a valid list, so an empty result here can come only from the 500 status.
  server.SetRoute("/error", Body(R"({"form_class_list":[{"id":1}]})", 500, "Server Error"));
  for (const char* path : {"/bad_json", "/no_array", "/error", "/missing"})
    EXPECT_TRUE(GetFormClassList(nullptr, server.Url(QString::fromLatin1(path)).toString()).isEmpty()) << path;
  EXPECT_TRUE(GetFormClassList(nullptr, QString()).isEmpty());
}

TEST_F(RequestsTest, MarkList) {
  // A present mark_list wins and is read by "field"; qrr_list is the fallback and is read by
  // "name". Entries that are empty, lack that member or are no objects are skipped, so the first
  // case keeps AGE and SEX out of five. Without a status of "success" nothing is taken. The names
  // are listed in sorted order because QMap returns its keys that way.
  struct Case {
    const char* body;
    QStringList names;
  } cases[] = {
      {R"({"status":"success","mark_list":[{"field":"AGE"},{"field":""},{"field":"SEX"},7,{"name":"X"}],)"
       R"("qrr_list":[{"name":"IGNORED"}]})",
       {"AGE", "SEX"}},
      {R"({"status":"success","qrr_list":[{"name":"Q1"},{"name":""},{"field":"F"}]})", {"Q1"}},
      {R"({"status":"failed","mark_list":[{"field":"AGE"}]})", {}},
      {R"({"mark_list":[{"field":"AGE"}]})", {}},
      {R"({"status":"success","mark_list":"AGE"})", {}},
      {R"(not json)", {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    const QByteArray path = "/marks" + QByteArray::number(index++);
    server.SetRoute(path, Body(c.body));
    const QMap<QString, int> marks = GetMarkList(nullptr, server.Url(QString::fromLatin1(path)).toString());
    EXPECT_EQ(marks.keys(), c.names) << c.body;
    for (int value : marks) EXPECT_EQ(value, 1);
  }
  // Comparing the request count before and after shows that an empty URL is turned away without
  // any traffic.
  const int before = server.Requests().size();
  EXPECT_TRUE(GetMarkList(nullptr, QString()).isEmpty());
  EXPECT_EQ(server.Requests().size(), before);
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("GetMarkList: End, status_code=200")));
}

// ---- log hygiene

TEST_F(RequestsTest, LoggedUrlsCarryNoCredentialsAndAreScrambledOnDemand) {
  server.SetRoute("/file", Body("x"));
  // The secrets sit in both places where a URL can carry them, the query and the user info. The
  // fetch must still succeed, so the cleaning may affect only the logged text.
  QUrl url = server.Url("/file?token=SECRET&password=PW");
  url.setUserName(QStringLiteral("alice"));
  url.setPassword(QStringLiteral("HIDDEN"));
  QByteArray data;
  EXPECT_TRUE(GetServerFileData(url.toString(), data, nullptr, nullptr));
  const QString log = LogCapture::Joined();
  for (const char* secret : {"SECRET", "PW", "HIDDEN", "alice"})
    EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;

  ASSERT_TRUE(RF_SetLogScrambleKey("0123456789abcdef0123456789abcdef"));
  app->encryptLog = 1;
  LogCapture::Clear();
  server.SetRoute("/stall", Stall());
  EXPECT_FALSE(GetServerFileData(server.Url("/missing").toString(), data, nullptr, nullptr));
  const QString plain = server.Url("/missing").toString();
  // The expected text has to be computed while the key is still set. The search further down also
  // relies on the same input giving the same scrambled text.
  const QString scrambled = RF_ScrambleForLog(plain);
  // The flag and the key outlive this test, so both are reset before the checks. Otherwise later
  // tests that search the log for plain URLs would fail.
  app->encryptLog = 0;
  RF_SetLogScrambleKey(QByteArray());
  EXPECT_FALSE(scrambled.isEmpty());
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("GetServerFileData: Start..., url=") + scrambled));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("Network Error: code=")));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("url=") + scrambled));
  EXPECT_FALSE(LogCapture::Joined().contains(plain));
}

// A reply's "code" is read from a number or a numeric text; anything else,
// or a number no int holds, is no code.
TEST(ServerReplyCodeTest, CodeFromReplyMember) {
  // Here -1 means no code, while 0 and -3 are ordinary codes and 7.0 counts as the whole number 7.
  // The bounds are exact: -2147483648 is the smallest int and is accepted, and 2147483648 is one
  // past the largest and is not.
  struct Case {
    const char* json;
    int code;
  } const cases[] = {
      {R"({"code": 0})", 0},           {R"({"code": -3})", -3},        {R"({"code": "401"})", 401},
      {R"({"code": " 12 "})", 12},     {R"({"code": 7.0})", 7},        {R"({"code": "x1"})", -1},
      {R"({"code": null})", -1},       {R"({"code": true})", -1},      {R"({"code": 1e300})", -1},
      {R"({"code": 4294967295})", -1}, {R"({"code": -1e300})", -1},    {R"({})", -1},
      // Leading zeros are decimal, an empty text is no code, and a text
      // past the largest int is none either.
      {R"({"code": "010"})", 10},      {R"({"code": ""})", -1},        {R"({"code": "2147483648"})", -1},
      {R"({"code": 2147483648})", -1}, {R"({"code": -2147483648})", INT_MIN},
  };
  for (const Case& c : cases) {
    Json::Value object;
    ASSERT_TRUE(RF_ParseJsonObject(QByteArray(c.json), object)) << c.json;
    // For a missing member operator[] yields a null value, so {} ends up in the same branch as an
    // explicit null and gives -1.
    EXPECT_EQ(RF_JsonCode(object["code"]), c.code) << c.json;
  }
}
