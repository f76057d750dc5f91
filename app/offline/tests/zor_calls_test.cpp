// Every call but the two logins and the time calls, one row each: the
// request it sends (method, path, query with its values percent-encoded,
// body) and what it makes of the replies. The expected targets are written by
// hand from the server's interface.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>
#include <functional>

#include "app/offline/tests/offline_test_support.h"
#include "app/offline/zor_api.h"
#include "reader/framework/app/rf_app.h"

namespace {

// Argument values holding what a query value must not break on.
const QString kToken = QStringLiteral("t&k=1+2#3%4");
// A raw "&" would end the value and a raw "#" would start the fragment; "+" becomes %2B because
// many servers read it as a blank, and "%" itself becomes %25.
const QByteArray kTokenEnc = "t%26k%3D1%2B2%233%254";
const QString kProject = QStringLiteral("p 1/\u00e9");
const QByteArray kProjectEnc = "p%201%2F%C3%A9";
const QString kUid = QStringLiteral("u?ser");
const QByteArray kUidEnc = "u%3Fser";
const QString kFormFile = QStringLiteral("f[1]");
// Brackets inside an argument are encoded, unlike those of the fixed status list in
// ZOR_FetchProjectSubjects.
const QByteArray kFormFileEnc = "f%5B1%5D";
const QString kIdCard = QStringLiteral("1101 X&Y");
const QByteArray kIdCardEnc = "1101%20X%26Y";
const QString kRecordJson = QStringLiteral("{\"NAME\":\"\u5f20\u4e09\",\"id_card\":\"110101199003071234\"}");
// The quotes, braces, colons and comma are encoded too, and the two Chinese characters become
// three UTF-8 bytes apiece.
const QByteArray kRecordJsonEnc =
    "%7B%22NAME%22%3A%22%E5%BC%A0%E4%B8%89%22%2C%22id_card%22%3A%22110101199003071234%22%7D";

// The content of the out bytes before a call. Afterwards it tells three results apart: still in
// front means appended, gone means replaced, and alone means untouched.
const QByteArray kOld = "old\n";

// Decides which replies FailuresKeepTheCallersBytes tries: Raw stops after the status, redirect
// and cut-short checks, and Member adds a reply without the payload.
enum class Shape {
  Raw,     // the body replaces the out bytes; no JSON read
  Member,  // one member appended; a reply without it fails
  Json,    // the reply rule only (or the whole object)
};

using CallFn = std::function<int(QThread*, QNetworkAccessManager*, const QString&, QByteArray&)>;

// One row of the table. The fields are filled by position, so a new field or a changed order
// touches the rows below. The expected bytes assume that the call started from kOld.
struct CallCase {
  const char* tag;
  const char* method;
  QByteArray target;  // path and query as the server receives them
  int failure;
  Shape shape;
  QByteArray success;    // a successful reply
  QByteArray out;        // the out bytes afterwards, from kOld
  QByteArray wrongKind;  // a successful reply whose payload has the wrong kind; empty: none
  bool checkBody;        // the request body must equal body
  QByteArray body;
  bool guiOnly;  // takes no thread or manager
  CallFn call;
};

// GoogleTest finds this by argument-dependent lookup and prints the tag for a failing row; without
// it the struct would be dumped as raw bytes.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.tag; }

// The key of a route on the test server: "/a?b=1" gives "/a", and a target without a query comes
// back as it is.
QByteArray Path(const QByteArray& target) {
  const int mark = target.indexOf('?');
  return mark < 0 ? target : target.left(mark);
}

// The form body expected from both audit calls. The rows pass "k 1", "a&b" and "d=c", which arrive
// as k%201, a%26b and d%3Dc; the other fields are not arguments in these rows, and reason goes out
// empty.
const QByteArray kAuditBody =
    "action_key=k%201&action=a%26b&desc=d%3Dc&log_type=action&log_level=0&action_level=1&signed=1&reason=";

std::vector<CallCase> Cases() {
  const QByteArray t = kTokenEnc, p = kProjectEnc, u = kUidEnc;
  return {
      {"ZOR_SyncTime", "GET", "/qix/api/v1/time_service?token=" + t, -3, Shape::Json,
       R"({"status":"success"})", kOld, {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray&) {
         // The call has no out bytes, so the lambda leaves its last parameter alone and the row
         // expects plain kOld.
         return ZOR_SyncTime(th, m, s, kToken);
       }},
      {"ZOR_FetchCACert", "GET", "/qix/ds/data/simple_ca/cacert.pem?token=" + t, -5, Shape::Raw,
       "-----BEGIN CERTIFICATE-----\n", "-----BEGIN CERTIFICATE-----\n", {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // A Raw row: the expected bytes are the body itself without kOld in front, and no newline
         // is added.
         return ZOR_FetchCACert(th, m, s, kToken, out);
       }},
      {"ZOR_FetchUserPublicCert", "GET",
       "/orb/api/v1/project_file?token=" + t + "&uid=" + u + "&project_id=&file_id=" + u +
           "&file_type=cert_cer",
       -6, Shape::Raw, "cer bytes", "cer bytes", {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // The uid goes out twice, as uid and as file_id, while project_id is present but empty.
         return ZOR_FetchUserPublicCert(th, m, s, kToken, kUid, out);
       }},
      {"ZOR_FetchUserPrivateCert", "GET",
       "/orb/api/v1/project_file?token=" + t + "&uid=" + u + "&project_id=&file_id=" + u +
           "&file_type=cert_pfx",
       -7, Shape::Raw, "pfx bytes", "pfx bytes", {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         return ZOR_FetchUserPrivateCert(th, m, s, kToken, kUid, out);
       }},
      {"ZOR_FetchProjectList", "GET", "/orb/api/v1/record_project?token=" + t, -9, Shape::Member,
       R"({"status":"success","project_list":[ {"name":"P", "id":1} ]})",
       kOld + R"([{"id":1,"name":"P"}])" "\n", R"({"status":"success","project_list":{"id":1}})",
       false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // The payload is written anew, not copied: the reply's {"name":"P", "id":1} comes out as
         // {"id":1,"name":"P"}, compact, with sorted keys and a newline at the end. An object in
         // place of the array is refused.
         return ZOR_FetchProjectList(th, m, s, kToken, out);
       }},
      {"ZOR_FetchProjectJavascript", "GET",
       "/orb/api/v1/record_project_file?token=" + t + "&uid=" + u + "&project_id=" + p +
           "&file_id=project_js&file_type=project_js",
       -10, Shape::Raw, "var a = 1;", "var a = 1;", {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         return ZOR_FetchProjectJavascript(th, m, s, kToken, kUid, kProject, out);
       }},
      {"ZOR_FetchProjectDataSpec", "GET",
       "/orb/api/v1/record_data_spec?token=" + t + "&project_id=" + p + "&list_only=1", -11, Shape::Json,
       R"({"status":"success","spec_list":[1]})", kOld + R"({"spec_list":[1],"status":"success"})" "\n",
       {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // The whole reply object is appended, "status" included, so there is no single member
         // whose absence could fail and the shape is Json.
         return ZOR_FetchProjectDataSpec(th, m, s, kToken, kProject, out);
       }},
      {"ZOR_FetchProjectDict", "GET",
       "/orb/api/v1/record_general_dictionary?token=" + t + "&project_id=" + p, -12, Shape::Member,
       R"({"status":"success","dictionary_list":"as text"})", kOld + "\"as text\"\n", {}, false, {},
       false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // No reply of the wrong kind is given, because this member may be any JSON value;
         // DictionaryListOfAnyKind goes through the kinds. A string keeps its quotes.
         return ZOR_FetchProjectDict(th, m, s, kToken, kProject, out);
       }},
      {"ZOR_FetchProjectForms", "GET", "/orb/api/v1/record_form?token=" + t + "&project_id=" + p, -13,
       Shape::Member, R"({"status":"success","form_list":[{"form_id":"F1"}]})",
       kOld + R"([{"form_id":"F1"}])" "\n", R"({"status":"success","form_list":"F1"})", false, {},
       false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         return ZOR_FetchProjectForms(th, m, s, kToken, kProject, out);
       }},
      {"ZOR_FetchProjectTrialContents", "GET",
       "/orb/api/v1/record_trial_content?token=" + t + "&project_id=" + p, -14, Shape::Member,
       R"({"status":"success","trial_contents":[]})", kOld + "[]\n",
       R"({"status":"success","trial_contents":null})", false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // An empty array is a proper payload and appends "[]", whereas null counts as the wrong
         // kind.
         return ZOR_FetchProjectTrialContents(th, m, s, kToken, kProject, out);
       }},
      // The blanks of the literal status list are encoded by the tolerant
      // URL parser; the brackets stay.
      {"ZOR_FetchProjectSubjects", "GET",
       "/orb/api/v1/record_subject?token=" + t + "&project_id=" + p +
           "&status_list=[1,%202,%203,%204,%205,%206,%207]",
       -16, Shape::Member, R"({"status":"success","ps_list":[{"HXID":"S-1"}]})",
       kOld + R"([{"HXID":"S-1"}])" "\n", R"({"status":"success","ps_list":{}})", false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         return ZOR_FetchProjectSubjects(th, m, s, kToken, kProject, out);
       }},
      {"ZOR_FetchProjectFormFile", "GET",
       "/orb/api/v1/record_project_file?token=" + t + "&uid=" + u + "&project_id=" + p + "&file_id=" +
           kFormFileEnc + "&file_type=certified_form&afid=" + kFormFileEnc,
       -15, Shape::Raw, "%PDF-1.7\n%%EOF\n", "%PDF-1.7\n%%EOF\n", {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // The form file's name is sent twice, as file_id and as afid.
         return ZOR_FetchProjectFormFile(th, m, s, kToken, kUid, kProject, kFormFile, out);
       }},
      // Records and states joined by "|" in the out bytes.
      {"ZOR_FetchProjectTrialRecords", "GET", "/orb/api/v1/trial_record?token=" + t + "&project_id=" + p,
       -17, Shape::Member, R"({"status":"success","trial_records":[{"id":7}],"wc_status_list":[2]})",
       kOld + R"([{"id":7}])" "\n|" + kOld + "[2]\n", R"({"status":"success","trial_records":{}})",
       false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // Both outputs start from the same old bytes, so a success reads
         // "old\n[{"id":7}]\n|old\n[2]\n" and a failure "old\n|old\n". That is why two of the
         // tests compare this tag with a value of its own.
         QByteArray records = out, states = out;
         const int result = ZOR_FetchProjectTrialRecords(th, m, s, kToken, kProject, records, states);
         out = records + "|" + states;
         return result;
       }},
      {"ZOR_UploadProjectSubject", "POST",
       "/orb/api/v1/record_subject?token=" + t + "&project_id=" + p + "&subject_json=" + kRecordJsonEnc,
       -19, Shape::Json, R"({"status":"success"})", kOld, {}, true, "", false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray&) {
         // The record travels in the query; checkBody with an empty body demands that the POST
         // carries nothing.
         return ZOR_UploadProjectSubject(th, m, s, kToken, kProject, kRecordJson);
       }},
      {"ZOR_UploadProjectTrialRecordFile", "POST",
       "/orb/api/v1/trial_record?token=" + t + "&project_id=" + p + "&trial_record_json=" + kRecordJsonEnc,
       -20, Shape::Json, R"({"status":"success"})", kOld, {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray&) {
         // The signature needs code and message, but the table checks the return value alone, and
         // with checkBody false the body carrying the file is not compared.
         int code = -77;
         QString message;
         return ZOR_UploadProjectTrialRecordFile(th, m, s, kToken, kProject, kRecordJson,
                                                 QStringLiteral("a.pdf"), "%PDF", code, message);
       }},
      {"ZOR_UploadProjectRecordFile", "POST",
       "/orb/api/v1/record?token=" + t + "&project_id=" + p + "&record_json=" + kRecordJsonEnc, -21,
       Shape::Json, R"({"status":"success"})", kOld, {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray&) {
         int code = -77;
         QString message;
         return ZOR_UploadProjectRecordFile(th, m, s, kToken, kProject, kRecordJson,
                                            QStringLiteral("a.pdf"), "%PDF", code, message);
       }},
      {"ZOR_UploadProjectImageRecordFile", "POST",
       "/orb/api/v1/image_record?token=" + t + "&project_id=" + p + "&image_record_json=" + kRecordJsonEnc,
       -22, Shape::Json, R"({"status":"success"})", kOld, {}, false, {}, false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray&) {
         int code = -77;
         QString message;
         return ZOR_UploadProjectImageRecordFile(th, m, s, kToken, kProject, kRecordJson,
                                                 QStringLiteral("a.jpg"), "JFIF", code, message);
       }},
      {"ZOR_AddUserAuditLog", "POST",
       "/qix/api/v1/gcp_system_log?token=" + t + "&uid=" + u + "&project_id=" + p, -23, Shape::Json,
       R"({"status":"success"})", kOld, {}, true, kAuditBody, true,
       [](QThread*, QNetworkAccessManager*, const QString& s, QByteArray&) {
         // The thread and manager are dropped because the call takes neither. guiOnly therefore
         // keeps the row out of WorkerCases().
         return ZOR_AddUserAuditLog(s, kToken, kUid, kProject, QStringLiteral("k 1"),
                                    QStringLiteral("a&b"), QStringLiteral("d=c"));
       }},
      {"ZOR_AddSubjectAuditLog", "POST",
       "/orb/api/v1/gcp_sv_system_log?sv_token=" + t + "&id_card=" + kIdCardEnc + "&project_id=" + p,
       -101, Shape::Json, R"({"status":"success"})", kOld, {}, true, kAuditBody, true,
       [](QThread*, QNetworkAccessManager*, const QString& s, QByteArray&) {
         // The token goes out under the name sv_token, and id_card stands where the other audit
         // call has uid; the form body is the same.
         return ZOR_AddSubjectAuditLog(s, kToken, kIdCard, kProject, QStringLiteral("k 1"),
                                       QStringLiteral("a&b"), QStringLiteral("d=c"));
       }},
      {"ZOR_Logout", "DELETE", "/qix/api/v1/token?token=" + t, -24, Shape::Json,
       R"({"status":"success"})", kOld, {}, true, "", false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray&) {
         return ZOR_Logout(th, m, s, kToken);
       }},
      {"ZOR_FetchUser", "POST", "/qix/api/v1/token?token=" + t, -26, Shape::Member,
       R"({"status":"success","user":{"uid":"u1","real_name":"Wang"}})",
       kOld + R"({"real_name":"Wang","uid":"u1"})" "\n", R"({"status":"success","user":["u1"]})", true,
       "", false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // The 0 selects the token path and the member "user"; the next row passes 1 and gets the
         // sv_token path and "dm". The uid is not part of either target.
         return ZOR_FetchUser(th, m, s, kToken, kUid, 0, out);
       }},
      // A trial subject: "dm" gets the user as "uid" and its "NAME" as "real_name".
      {"ZOR_FetchUser", "POST", "/orb/api/v1/sv_token?sv_token=" + t, -26, Shape::Member,
       R"({"status":"success","dm":{"NAME":"Li","SEX":1}})",
       kOld + R"({"NAME":"Li","SEX":1,"real_name":"Li","uid":"u?ser"})" "\n",
       R"({"status":"success","dm":"Li"})", true, "", false,
       [](QThread* th, QNetworkAccessManager* m, const QString& s, QByteArray& out) {
         // Keys sort by character code, so the capitals NAME and SEX come before real_name and
         // uid. The uid appears as the caller gave it, "u?ser", not encoded.
         return ZOR_FetchUser(th, m, s, kToken, kUid, 1, out);
       }},
  };
}

// Joins the fresh home and server of OfflineTest with one row of the table, so a row's test starts
// with no recorded requests and a cleared log.
class CallTable : public OfflineTest, public ::testing::WithParamInterface<CallCase> {
 protected:
  // One call against the reply; checks the code and the out bytes.
  void Expect(const QByteArray& reply, int status, int result, const QByteArray& out, const char* what) {
    const CallCase& c = GetParam();
    // Sets the route for this path anew, so a test can try many replies in turn on one server.
    server.SetRoute(Path(c.target), Answer(reply, status));
    QByteArray bytes = kOld;
    // Null for thread and manager is how these tests call from the main thread; WorkerCallTable
    // passes both.
    EXPECT_EQ(c.call(nullptr, nullptr, Server(), bytes), result) << what;
    EXPECT_EQ(bytes, out) << what;
  }
};

TEST_P(CallTable, SendsItsRequestAndHandsOverThePayload) {
  const CallCase& c = GetParam();
  server.SetRoute(Path(c.target), Answer(c.success));
  QByteArray out = kOld;
  EXPECT_EQ(c.call(nullptr, nullptr, Server(), out), 0);
  EXPECT_EQ(out, c.out);
  const QList<TestRequest> requests = server.Requests();
  // An assertion rather than an expectation, since the lines below index the first request.
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, QByteArray(c.method));
  // Compared as raw bytes, so the order of the query items and the form of the escapes count, not
  // just the decoded values.
  EXPECT_EQ(requests[0].target, c.target);
  if (c.checkBody) {
    EXPECT_EQ(requests[0].body, c.body);
  }
  // Rows without a form body, the file uploads among them, make no claim about the content type.
  if (!c.body.isEmpty()) {
    EXPECT_EQ(requests[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
  }
  // The log lines name the call and show the URL without its query.
  const QString url = Server() + QString::fromLatin1(Path(c.target));
  // The newline directly after the address is what shows the query is left out: a logged
  // "?token=..." would stand between them and break the match.
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("%1: Start..., url=%2\n").arg(c.tag, url)));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("%1: End, status_code=200, url=%2\n").arg(c.tag, url)));
}

// Transport failures come first and hold for all shapes; the rules on the JSON reply follow and
// leave out the Raw rows. In each case the row's own failure code is expected and the out bytes
// stay as they were.
TEST_P(CallTable, FailuresKeepTheCallersBytes) {
  const CallCase& c = GetParam();
  const QByteArray unchanged =
      QByteArray(c.tag) == "ZOR_FetchProjectTrialRecords" ? kOld + "|" + kOld : kOld;
  // Any other status fails, the body unread; a redirect is not followed.
  Expect(c.success, 500, c.failure, unchanged, "status 500");
  Expect(c.success, 201, c.failure, unchanged, "status 201");
  TestRoute redirect = Answer(c.success, 302, "Found");
  // Leads back to the same path, so following it would reach this server again and raise the count
  // by more than one.
  redirect.headers.append({"Location", Path(c.target)});
  server.SetRoute(Path(c.target), redirect);
  QByteArray bytes = kOld;
  // The calls above are already recorded, so the check is on the growth and not on the total.
  const int before = server.Requests().size();
  EXPECT_EQ(c.call(nullptr, nullptr, Server(), bytes), c.failure);
  EXPECT_EQ(server.Requests().size(), before + 1);
  // A body cut short is no reply.
  TestRoute cut = Answer(c.success);
  // Half of the reply: {"status":"success"} has 20 bytes, so 10 are sent and the text ends after
  // the colon.
  cut.closeAfterBytes = c.success.size() / 2;
  server.SetRoute(Path(c.target), cut);
  bytes = kOld;
  EXPECT_EQ(c.call(nullptr, nullptr, Server(), bytes), c.failure) << "cut short";
  // A Raw call takes the body as it is, so the replies below, HTML or refusal alike, would count
  // as its content.
  if (c.shape == Shape::Raw) return;
  // The reply rule: a JSON object whose "status" is the string "success".
  Expect(R"({"status":"fail","message":"m","code":1})", 200, c.failure, unchanged, "refused");
  // Changes the kind of "status" and keeps the payload intact, so a failure can come from nothing
  // else.
  QByteArray boolean = c.success;
  boolean.replace(R"("status":"success")", R"("status":true)");
  Expect(boolean, 200, c.failure, unchanged, "status true");
  Expect("<html>success</html>", 200, c.failure, unchanged, "not JSON");
  Expect("", 200, c.failure, unchanged, "empty body");
  Expect(R"(["status","success"])", 200, c.failure, unchanged, "an array");
  // Two objects in a row: the first is a full success, yet the text as a whole is not one JSON
  // value.
  Expect(c.success + "{}", 200, c.failure, unchanged, "trailing text");
  // The brackets balance, so the depth is the test: a reader recursing 100000 levels could run out
  // of stack, while the call has to return its failure code.
  Expect(QByteArray(100000, '[') + QByteArray(100000, ']'), 200, c.failure, unchanged, "deep nesting");
  // For a Json row this same reply is a full success, hence the condition.
  if (c.shape == Shape::Member) Expect(R"({"status":"success"})", 200, c.failure, unchanged, "no payload");
  if (!c.wrongKind.isEmpty()) Expect(c.wrongKind, 200, c.failure, unchanged, "payload of the wrong kind");
}

// With no server address the call gives up before its Start line. The check looks for the bare
// tag, so a log line naming the call in some other form would fail it too.
TEST_P(CallTable, AnEmptyServerSendsAndLogsNothing) {
  const CallCase& c = GetParam();
  QByteArray out = kOld;
  EXPECT_EQ(c.call(nullptr, nullptr, QString(), out), c.failure);
  EXPECT_EQ(out, QByteArray(c.tag) == "ZOR_FetchProjectTrialRecords" ? kOld + "|" + kOld : kOld);
  EXPECT_FALSE(LogCapture::Contains(QString::fromLatin1(c.tag)));
}

// Runs job on a thread of its own with that thread's own manager.
class Worker : public QThread {
 public:
  // In the initialiser the outer job is the member and the inner one the parameter, which is moved
  // from and must not be used afterwards.
  explicit Worker(std::function<void(QNetworkAccessManager&, QThread*)> job) : job(std::move(job)) {}
  void run() override {
    // Made inside run() so that it belongs to the worker thread; as a member it would belong to
    // the thread that created the Worker.
    QNetworkAccessManager manager;
    job(manager, this);
  }

 private:
  std::function<void(QNetworkAccessManager&, QThread*)> job;
};

// A suite of its own, because tests added to CallTable would also run for the rows that take no
// thread or manager.
class WorkerCallTable : public CallTable {};

TEST_P(WorkerCallTable, WorksOnAWorkerThreadWithItsOwnManager) {
  const CallCase& c = GetParam();
  server.SetRoute(Path(c.target), Answer(c.success));
  // 1 is neither success nor one of the negative failure codes, so a job that did not run cannot
  // pass.
  std::atomic<int> result{1}, foreign{1};
  QByteArray out = kOld;
  // Fetched here on the main thread, before the worker starts; the worker receives just the
  // pointer.
  QNetworkAccessManager* shared = app->GetNetworkAccessManager();  // the GUI thread's
  Worker worker([&](QNetworkAccessManager& manager, QThread* thread) {
    result = c.call(thread, &manager, Server(), out);
    QByteArray other = kOld;
    foreign = c.call(thread, shared, Server(), other);
  });
  worker.start();
  // out is a plain QByteArray written by the worker. Reading it below relies on wait() having
  // returned true, which means that run() has ended.
  ASSERT_TRUE(worker.wait(20000));
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(out, c.out);
  // The shared manager cannot serve a worker: nothing was sent with it.
  EXPECT_EQ(foreign.load(), c.failure);
  // Two calls were made and one request arrived, so the call with the shared manager failed before
  // sending.
  EXPECT_EQ(server.Requests().size(), 1);
}

// GoogleTest needs distinct names within a suite, and ZOR_FetchUser has two rows; the index makes
// them ZOR_FetchUser_20 and ZOR_FetchUser_21 in the full table.
std::string CaseName(const ::testing::TestParamInfo<CallCase>& info) {
  return std::string(info.param.tag) + "_" + std::to_string(info.index);
}

// Keeps the order but closes the gaps, so names shift: ZOR_Logout_19 of CallTable is ZOR_Logout_17
// in the worker suite.
std::vector<CallCase> WorkerCases() {
  std::vector<CallCase> cases;
  for (const CallCase& c : Cases())
    if (!c.guiOnly) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, CallTable, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Calls, WorkerCallTable, ::testing::ValuesIn(WorkerCases()), CaseName);

// ---- single rules the table does not show

TEST_F(OfflineTest, CertificateCallsTellAMissingCertificateApart) {
  // Status 404 gives -27 from both calls, and other failures keep the call's own code, -6 or -7. A
  // caller can thus tell "no certificate there" from "could not be fetched".
  struct Case {
    int status;
    int publicResult, privateResult;
  } cases[] = {{404, -27, -27}, {500, -6, -7}, {403, -6, -7}};
  for (const Case& c : cases) {
    server.SetRoute("/orb/api/v1/project_file", Answer("no", c.status));
    QByteArray data = kOld;
    EXPECT_EQ(ZOR_FetchUserPublicCert(nullptr, nullptr, Server(), kToken, kUid, data), c.publicResult)
        << c.status;
    EXPECT_EQ(ZOR_FetchUserPrivateCert(nullptr, nullptr, Server(), kToken, kUid, data), c.privateResult)
        << c.status;
    EXPECT_EQ(data, kOld);
  }
}

// Covers object, array, string, null and number. The last row draws the line: a member that is
// present but null succeeds and appends "null", whereas a missing one fails with -12.
TEST_F(OfflineTest, DictionaryListOfAnyKind) {
  struct Case {
    const char* reply;
    int result;
    QByteArray out;
  } cases[] = {
      {R"({"status":"success","dictionary_list":{"sex":["M","F"]}})", 0, kOld + R"({"sex":["M","F"]})" "\n"},
      {R"({"status":"success","dictionary_list":[1,2]})", 0, kOld + "[1,2]\n"},
      {R"({"status":"success","dictionary_list":"x"})", 0, kOld + "\"x\"\n"},
      {R"({"status":"success","dictionary_list":null})", 0, kOld + "null\n"},
      {R"({"status":"success","dictionary_list":12.5})", 0, kOld + "12.5\n"},
      {R"({"status":"success"})", -12, kOld},
  };
  for (const Case& c : cases) {
    server.SetRoute("/orb/api/v1/record_general_dictionary", Answer(c.reply));
    QByteArray out = kOld;
    EXPECT_EQ(ZOR_FetchProjectDict(nullptr, nullptr, Server(), kToken, kProject, out), c.result) << c.reply;
    EXPECT_EQ(out, c.out) << c.reply;
  }
}

// The records are required but the states are optional: with a missing member or one of another
// kind the call still returns 0 and leaves the caller's states untouched.
TEST_F(OfflineTest, TrialRecordStatesOnlyWhenAnArrayOrNull) {
  struct Case {
    const char* states;  // the member's JSON, or null for none
    QByteArray out;
  } cases[] = {
      {"[1,2]", kOld + "[1,2]\n"},
      {"null", kOld + "null\n"},
      {"{}", kOld},
      {"\"1,2\"", kOld},
      {nullptr, kOld},
  };
  for (const Case& c : cases) {
    QByteArray reply = R"({"status":"success","trial_records":[])";
    // For "[1,2]" the reply becomes
    // {"status":"success","trial_records":[],"wc_status_list":[1,2]}; a null pointer leaves the
    // member out altogether, unlike the text "null".
    if (c.states) reply += QByteArray(R"(,"wc_status_list":)") + c.states;
    reply += "}";
    server.SetRoute("/orb/api/v1/trial_record", Answer(reply));
    QByteArray records = kOld, states = kOld;
    EXPECT_EQ(ZOR_FetchProjectTrialRecords(nullptr, nullptr, Server(), kToken, kProject, records, states), 0)
        << reply.constData();
    EXPECT_EQ(records, kOld + "[]\n");
    EXPECT_EQ(states, c.out) << reply.constData();
  }
}

// Without "NAME" in the record both NAME and real_name are written as null, so a reader finds the
// two keys in either case. The out bytes start empty here, so nothing stands in front.
TEST_F(OfflineTest, SubjectRecordWithoutNameGetsNullNames) {
  server.SetRoute("/orb/api/v1/sv_token", Answer(R"({"status":"success","dm":{"SEX":2}})"));
  QByteArray out;
  ASSERT_EQ(ZOR_FetchUser(nullptr, nullptr, Server(), kToken, QStringLiteral("S-1"), 1, out), 0);
  EXPECT_EQ(out, QByteArray(R"({"NAME":null,"SEX":2,"real_name":null,"uid":"S-1"})" "\n"));
}

// The table compares the encoded bytes; this decodes them again and shows that the commas and
// blanks of the list do not split it and that the other values survive the round trip.
TEST_F(OfflineTest, StatusListReachesTheServerAsOneValue) {
  server.SetRoute("/orb/api/v1/record_subject", Answer(R"({"status":"success","ps_list":[]})"));
  QByteArray out;
  ASSERT_EQ(ZOR_FetchProjectSubjects(nullptr, nullptr, Server(), kToken, kProject, out), 0);
  ASSERT_EQ(server.Requests().size(), 1);
  const QByteArray target = server.Requests()[0].target;
  EXPECT_EQ(QueryValue(target, QStringLiteral("status_list")), QStringLiteral("[1, 2, 3, 4, 5, 6, 7]"));
  EXPECT_EQ(QueryValue(target, QStringLiteral("token")), kToken);
  EXPECT_EQ(QueryValue(target, QStringLiteral("project_id")), kProject);
}

TEST_F(OfflineTest, OversizedRepliesAreRefusedWithoutReadingThemWhole) {
  TestRoute declared;
  // 268435457 bytes, one more than 256 MiB.
  declared.generatedBodySize = 256LL * 1024 * 1024 + 1;
  server.SetRoute("/orb/api/v1/record_project_file", declared);
  QByteArray data = kOld;
  EXPECT_EQ(ZOR_FetchProjectFormFile(nullptr, nullptr, Server(), kToken, kUid, kProject, kFormFile, data),
            -15);
  EXPECT_EQ(data, kOld);
  // Waits up to 20 seconds for the server to see one connection closed, which shows that the
  // transfer was ended and not left running after the call returned.
  EXPECT_TRUE(server.WaitForClosed(1, 20000));
}

}  // namespace
