// No call waits forever: a silent server ends every GUI-thread call after the
// network time-out (the logins included) with the reply aborted, and a worker
// call returns soon after it is asked to stop. And no secret reaches the log.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>
#include <functional>

#include "app/offline/tests/offline_test_support.h"
#include "app/offline/zor_api.h"
#include "reader/framework/app/rf_app.h"

namespace {

// Short enough to run through all the stalled calls quickly, yet well above the 50 ms of slack
// that the lower bound allows.
constexpr int kTimeoutMs = 300;

// One call against a silent server. The call takes only the server address; its other arguments
// are fixed inside the lambda.
struct StallCase {
  const char* tag;
  const char* path;
  int failure;
  std::function<int(const QString& server)> call;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case prints its tag and not
// the raw bytes of the struct.
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.tag; }

const QString kOld = QStringLiteral("old");

// Each lambda with output arguments folds their check into its result: it returns 1 if an output
// changed, and since the expected failures are all negative, 1 cannot pass for one of them.
std::vector<StallCase> StallCases() {
  return {
      {"ZOR_FetchUserToken", "/qix/api/v1/token", -2,
       [](const QString& s) {
         QString token = kOld, message = kOld;
         const int result = ZOR_FetchUserToken(s, QStringLiteral("u"), QStringLiteral("p"), token, message);
         return token == kOld && message == kOld ? result : 1;
       }},
      {"ZOR_FetchSubjectToken", "/orb/api/v1/sv_token", -100,
       [](const QString& s) {
         QString token = kOld, message = kOld;
         const int result = ZOR_FetchSubjectToken(s, QStringLiteral("c"), QStringLiteral("p"), token, message);
         return token == kOld && message == kOld ? result : 1;
       }},
      {"ZOR_AddUserAuditLog", "/qix/api/v1/gcp_system_log", -23,
       [](const QString& s) {
         // This call has no output arguments, so its result is returned as it is.
         return ZOR_AddUserAuditLog(s, QStringLiteral("t"), QStringLiteral("u"), QString(), QStringLiteral("k"),
                                    QStringLiteral("a"), QStringLiteral("d"));
       }},
      {"ZOR_CheckTime", "/qix/api/v1/time_service", -4,
       [](const QString& s) {
         int64_t diff = 77;
         const int result = ZOR_CheckTime(nullptr, nullptr, s, QStringLiteral("t"), diff);
         return diff == 77 ? result : 1;
       }},
      {"ZOR_FetchProjectForms", "/orb/api/v1/record_form", -13,
       [](const QString& s) {
         QByteArray out = "old";
         const int result = ZOR_FetchProjectForms(nullptr, nullptr, s, QStringLiteral("t"), QStringLiteral("p"), out);
         return out == "old" ? result : 1;
       }},
      {"ZOR_UploadProjectRecordFile", "/orb/api/v1/record", -21,
       [](const QString& s) {
         int code = 77;
         QString message = kOld;
         const int result = ZOR_UploadProjectRecordFile(nullptr, nullptr, s, QStringLiteral("t"), QStringLiteral("p"),
                                                        QStringLiteral("{}"), QStringLiteral("a.pdf"), "%PDF",
                                                        code, message);
         return code == 77 && message == kOld ? result : 1;
       }},
  };
}

// Every case gets a fixture of its own, which is why the test can expect exactly one request on
// the server.
class StallTable : public OfflineTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallTable, SilentServerEndsTheGuiThreadCallAfterTheTimeout) {
  const StallCase& c = GetParam();
  SetHttpLogin(1);
  // Both limits are set so that the same bounds on the elapsed time fit a call whichever of the
  // two it waits by.
  app->networkTimeout = kTimeoutMs;
  app->uploadTimeout = kTimeoutMs;
  TestRoute silent;
  silent.stallBeforeHeaders = true;
  server.SetRoute(c.path, silent);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(c.call(Server()), c.failure);
  const qint64 elapsed = clock.elapsed();
  // A timer may fire slightly early, so 250 ms is accepted; the upper bound of 3300 ms leaves room
  // for a busy machine.
  EXPECT_GE(elapsed, kTimeoutMs - 50);
  EXPECT_LT(elapsed, kTimeoutMs + 3000);
  // One request in all: a call that timed out must not have tried again.
  EXPECT_EQ(server.Requests().size(), 1);
  // Status 0 means that no HTTP status came. The newline right after the path also shows that the
  // query was left out of the logged address.
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("%1: End, status_code=0, url=%2%3\n")
                                       .arg(c.tag, Server(), QString::fromLatin1(c.path))));
  // The reply was aborted: the server sees the client leave.
  EXPECT_TRUE(server.WaitForClosed(1, 5000));
}

// The tags become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Calls, StallTable, ::testing::ValuesIn(StallCases()),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.tag); });

TEST_F(OfflineTest, LoginWaitLeavesTheUrlOutOfItsOwnLines) {
  SetHttpLogin(1);
  app->networkTimeout = kTimeoutMs;
  TestRoute silent;
  silent.stallBeforeHeaders = true;
  server.SetRoute("/qix/api/v1/token", silent);
  QString token, message;
  EXPECT_EQ(ZOR_FetchUserToken(Server(), QStringLiteral("u"), QStringLiteral("p"), token, message), -2);
  const QString log = LogCapture::Joined();
  // The newline straight after "url=" proves that the wait logged an empty address; the next check
  // rules out a second such line with a real one.
  EXPECT_TRUE(log.contains(QStringLiteral("CRF_NetworkEventLoop::reply_loop_timeout: url=\n"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("reply_loop_timeout: url=http"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Network Error"))) << log.toStdString();
}

// Runs job on a thread of its own with that thread's own manager.
class Worker : public QThread {
 public:
  explicit Worker(std::function<void(QNetworkAccessManager&, QThread*)> job) : job(std::move(job)) {}
  // The manager is made here and not in the constructor, because a QObject belongs to the thread
  // that creates it, and the constructor runs on the test's thread. No event loop is started here,
  // so the thread ends when the job returns.
  void run() override {
    QNetworkAccessManager manager;
    job(manager, this);
  }

 private:
  std::function<void(QNetworkAccessManager&, QThread*)> job;
};

// The time-outs are not shortened here; the interruption request is what has to end the wait.
TEST_F(OfflineTest, WorkerCallReturnsSoonAfterInterruption) {
  TestRoute silent;
  silent.stallBeforeHeaders = true;
  server.SetRoute("/orb/api/v1/record_form", silent);
  server.SetRoute("/orb/api/v1/image_record", silent);
  struct Case {
    const char* name;
    std::function<int(QThread*, QNetworkAccessManager*)> call;
    int failure;
  } cases[] = {
      {"fetch",
       [&](QThread* t, QNetworkAccessManager* m) {
         QByteArray out;
         return ZOR_FetchProjectForms(t, m, Server(), QStringLiteral("t"), QStringLiteral("p"), out);
       },
       -13},
      {"upload",
       [&](QThread* t, QNetworkAccessManager* m) {
         int code = 0;
         QString message;
         return ZOR_UploadProjectImageRecordFile(t, m, Server(), QStringLiteral("t"), QStringLiteral("p"),
                                                 QStringLiteral("{}"), QStringLiteral("a.jpg"), "JFIF", code,
                                                 message);
       },
       -22},
  };
  // Closed connections are counted over both cases: the fetch waits for the first, the upload for
  // the second.
  int closed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = server.Requests().size();
    // Starts at 1, which neither case expects, so a job that stored nothing fails the check. It is
    // atomic because the worker writes it and the test's thread reads it.
    std::atomic<int> result{1};
    Worker worker([&](QNetworkAccessManager& manager, QThread* thread) { result = c.call(thread, &manager); });
    worker.start();
    // The server has the whole request: the call is waiting.
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == before + 1; }));
    // Gives the call time to settle into its wait after the request has arrived, so the
    // interruption meets a waiting call and not one still starting.
    QThread::msleep(150);
    QElapsedTimer clock;
    clock.start();
    worker.requestInterruption();
    ASSERT_TRUE(worker.wait(5000));
    // The join above may take up to 5 seconds before it fails; this is the stricter limit that the
    // call itself must meet.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(result.load(), c.failure);
    EXPECT_TRUE(server.WaitForClosed(++closed, 5000));
  }
}

// ---- secrets

TEST_F(OfflineTest, NoQueryValueReachesTheLogWhileTheServerGetsThem) {
  SetHttpLogin(1);
  // The ampersand makes the plain and the percent-encoded forms differ ("PW-secret&1" and
  // "PW-secret%261"), so a leak of either can be told.
  const QString password = QStringLiteral("PW-secret&1");
  const QString token = QStringLiteral("TOKEN-secret");
  // No call below is given this token. It can reach a request only if the subject login sends on
  // the token from the server's reply.
  const QString svToken = QStringLiteral("SVTOKEN-secret");
  const QString idCard = QStringLiteral("IDCARD-110101199003071234");
  const QString subject = QStringLiteral("{\"NAME\":\"SUBJECT-Li Lei\",\"phone\":\"13800000000\"}");
  const QString trialRecord = QStringLiteral("{\"TRIAL-secret\":1}");
  const QString record = QStringLiteral("{\"RECORD-secret\":1}");
  const QString imageRecord = QStringLiteral("{\"IMAGE-secret\":1}");
  // One reply serves both logins, as it holds a "token" and an "sv_token". It also brings both
  // tokens in from the server's side, a second way by which they could reach the log.
  const QByteArray ok = R"({"status":"success","token":"TOKEN-secret","sv_token":"SVTOKEN-secret"})";
  for (const char* path : {"/qix/api/v1/token", "/orb/api/v1/sv_token", "/qix/api/v1/gcp_system_log",
                           "/orb/api/v1/gcp_sv_system_log", "/orb/api/v1/record_subject", "/orb/api/v1/trial_record",
                           "/orb/api/v1/record", "/orb/api/v1/image_record"})
    server.SetRoute(path, Answer(ok));
  QString outToken, message;
  EXPECT_EQ(ZOR_FetchUserToken(Server(), QStringLiteral("u"), password, outToken, message), 0);
  EXPECT_EQ(ZOR_FetchSubjectToken(Server(), idCard, password, outToken, message), 0);
  EXPECT_EQ(ZOR_UploadProjectSubject(nullptr, nullptr, Server(), token, QStringLiteral("p"), subject), 0);
  int code = 0;
  EXPECT_EQ(ZOR_UploadProjectTrialRecordFile(nullptr, nullptr, Server(), token, QStringLiteral("p"), trialRecord,
                                             QStringLiteral("a.pdf"), "%PDF", code, message),
            0);
  EXPECT_EQ(ZOR_UploadProjectRecordFile(nullptr, nullptr, Server(), token, QStringLiteral("p"), record,
                                        QStringLiteral("a.pdf"), "%PDF", code, message),
            0);
  EXPECT_EQ(ZOR_UploadProjectImageRecordFile(nullptr, nullptr, Server(), token, QStringLiteral("p"), imageRecord,
                                             QStringLiteral("a.jpg"), "JFIF", code, message),
            0);
  // The same calls failing at the server (the lines of a failure are written too).
  for (const char* path : {"/orb/api/v1/record_subject", "/orb/api/v1/trial_record"})
    server.SetRoute(path, Answer(ok, 500, "Internal Server Error"));
  // The body still says "success"; the status of 500 alone has to make these two calls fail.
  EXPECT_EQ(ZOR_UploadProjectSubject(nullptr, nullptr, Server(), token, QStringLiteral("p"), subject), -19);
  EXPECT_EQ(ZOR_UploadProjectTrialRecordFile(nullptr, nullptr, Server(), token, QStringLiteral("p"), trialRecord,
                                             QStringLiteral("a.pdf"), "%PDF", code, message),
            -20);

  // The decoded targets of all requests. They prove that the secrets were really sent, without
  // which their absence from the log would mean nothing.
  QString received;
  for (const TestRequest& request : server.Requests())
    received += QUrl::fromPercentEncoding(request.target) + QLatin1Char('\n');
  const QString log = LogCapture::Joined();
  // Fatal, because an empty or incomplete log would pass all the checks for absence below.
  ASSERT_TRUE(log.contains(QStringLiteral("ZOR_UploadProjectImageRecordFile: End, status_code=200")));
  for (const QString& secret : {password, token, svToken, idCard, subject, trialRecord, record, imageRecord}) {
    EXPECT_TRUE(received.contains(secret)) << secret.toStdString();
    // Three forms are searched: plain, percent-encoded, and the first ten characters, which catch
    // a value logged in shortened form. For the password the last one is "PW-secret&".
    for (const QString& form : {secret, QString::fromLatin1(QUrl::toPercentEncoding(secret)), secret.left(10)})
      EXPECT_FALSE(log.contains(form)) << form.toStdString();
  }
  // The item names of the query are gone with it.
  EXPECT_FALSE(log.contains(QStringLiteral("password=")));
}

}  // namespace
