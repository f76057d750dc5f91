// The certificate authority's interfaces and the batch pipeline against a
// loopback stand-in of the authority: a user list, an apply that signs the
// request with a test CA made by the openssl command line, an upload that
// keeps the parts.
#include "app/controls/rf_cert_exchange.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <memory>

#include "app/controls/rf_cert_request.h"
#include "app/controls/tabula_basic_auth.h"
#include "app/controls/tests/controls_test_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

const QString kFont = QStringLiteral("DejaVu Sans");
// The upload sends this boundary on every call rather than a fresh one, so UploadUrl can compare
// the whole content-type header as one string.
constexpr char kBoundary[] = "---------------------------190066228372804";

TestRoute Answer(const QByteArray& body, int status = 200, const QByteArray& reason = "OK") {
  TestRoute route;
  route.status = status;
  route.reason = reason;
  route.body = body;
  return route;
}

// Reads one query parameter back as the sender meant it. FullyDecoded undoes the percent codes but
// leaves a plus as a plus, so a space sent as "+" would come back as "+" and fail the comparison.
// A target without "?" and a name that is absent both give an empty string.
QString QueryValue(const QByteArray& target, const QString& name) {
  const int mark = target.indexOf('?');
  if (mark < 0) return QString();
  return QUrlQuery(QString::fromLatin1(target.mid(mark + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

// A complete set of user members for the batch pipeline. The common name and the password are
// parameters because the tests vary them: an empty name for the refusal, a known password to
// search the log for.
QVariantMap User(const QString& commonName, const QString& password = QStringLiteral("Pa55word")) {
  return {{"CommonName", commonName},       {"OrgName", "Example Hospital"}, {"OrgUnitName", "Cardiology"},
          {"CountryName", "CN"},            {"ProvinceName", "Zhejiang"},    {"LocalityName", "Hangzhou"},
          {"EmailAddress", "a@example.org"}, {"encryptStrength", 2048},       {"fontSize", 12},
          {"password", password}};
}

// The authority's apply: signs the posted request with the test CA.
TestRoute SignApply(const TestRequest& request) {
  const QByteArray certificate = TestCa::Get().Sign(FormValue(request.body, "CertRequest").toUtf8());
  // A request the CA cannot sign is answered as a refusal, not as an empty certificate. The
  // pipeline then ends with -4 (apply) instead of -5 (bundle), which keeps the two failures apart.
  if (certificate.isEmpty()) return Answer(R"({"code":1,"message":"cannot sign"})");
  Json::Value reply(Json::objectValue);
  // The code has to be a JSON integer: the client refuses "0" and 0.0, as the ApplyReply table
  // shows.
  reply["code"] = 0;
  reply["cert"] = certificate.toStdString();
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Answer(QByteArray::fromStdString(Json::writeString(writer, reply)));
}

// Shared ground of the network tests: a loopback server that records requests, a manager living in
// the test's thread, and the application object whose time-outs a test may change.
class CertExchangeTest : public testing::Test {
 protected:
  void SetUp() override {
    app = RF_GetApp();
    ASSERT_NE(app, nullptr);
    savedNetworkTimeout = app->networkTimeout;
    savedUploadTimeout = app->uploadTimeout;
    manager = std::make_unique<QNetworkAccessManager>();
    // The log checks look at everything captured so far, so lines from an earlier test have to go
    // first.
    LogCapture::Clear();
  }
  // The application object outlives the test. Without this the 400 set by SilentAuthority would
  // stay in force for the tests that follow.
  void TearDown() override {
    app->networkTimeout = savedNetworkTimeout;
    app->uploadTimeout = savedUploadTimeout;
  }
  QString Url(const char* pathAndQuery) const { return server.Url(QString::fromLatin1(pathAndQuery)).toString(); }

  CRF_App* app = nullptr;
  TestHttpServer server;
  // Declared after the server and so destroyed before it: the client side is gone by the time the
  // server closes.
  std::unique_ptr<QNetworkAccessManager> manager;
  int savedNetworkTimeout = 0, savedUploadTimeout = 0;
};

// ---- form encoding

struct EncodeCase {
  // Byte arrays and not C strings, because one row holds a zero byte and needs its length kept.
  QByteArray in, out;
};

class FormEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(FormEncode, Table) {
  const QByteArray out = RF_FormUrlEncode(GetParam().in);
  EXPECT_EQ(out, GetParam().out);
  // A byte grows to three at the most, as in the three bytes E5 BC A0 becoming the nine characters
  // "%E5%BC%A0". The empty input meets the bound with 0 <= 0.
  EXPECT_LE(out.size(), 3 * GetParam().in.size());
}

// Letters, digits and "-._" pass unchanged, while "~" is encoded. Since a space becomes "+", a
// real plus must become "%2B" or the receiver would read it as a space. Encoding goes byte by byte
// over UTF-8, and the last row gives its length of 2 because a plain literal would end at the zero
// byte.
INSTANTIATE_TEST_SUITE_P(
    Table, FormEncode,
    testing::Values(EncodeCase{"", ""}, EncodeCase{"AZaz09-._", "AZaz09-._"}, EncodeCase{"a b", "a+b"},
                    EncodeCase{"+", "%2B"}, EncodeCase{"~", "%7E"}, EncodeCase{"=&%", "%3D%26%25"},
                    EncodeCase{"\r\n", "%0D%0A"}, EncodeCase{"/:", "%2F%3A"},
                    EncodeCase{"\xE5\xBC\xA0", "%E5%BC%A0"}, EncodeCase{QByteArray("\0\xff", 2), "%00%FF"}));

// ---- user list

struct UserListCase {
  // Printed nowhere by the test body; it tells a reader of the table what the row is about.
  const char* label;
  QByteArray body;
  int status;
  // Either 0 or -9: the fetch has a single code for all its failures, be it the HTTP status, the
  // JSON or the type of a member.
  int code;
  QList<QVariantMap> records;  // the members given are compared
};

class UserList : public CertExchangeTest, public testing::WithParamInterface<UserListCase> {};

TEST_P(UserList, ReadsTheUsersMember) {
  const UserListCase& c = GetParam();
  server.SetRoute("/users", Answer(c.body, c.status, c.status == 200 ? "OK" : "Error"));
  QVariantList records;
  EXPECT_EQ(RF_FetchCertUsers(manager.get(), Url("/users"), records), c.code);
  // Fatal, because the loop below indexes both lists by the same i. For the failing rows it also
  // proves that no record is handed out along with -9.
  ASSERT_EQ(records.size(), c.records.size());
  for (int i = 0; i < records.size(); ++i) {
    const QVariantMap record = records[i].toMap();
    // The reply never carries this member, so the fetch itself must add 2048 to each record it
    // makes.
    EXPECT_EQ(record.value("encryptStrength"), 2048);
    for (auto it = c.records[i].begin(); it != c.records[i].end(); ++it)
      EXPECT_EQ(record.value(it.key()), it.value()) << i << " " << it.key().toStdString();
  }
  const QList<TestRequest> requests = server.Requests();
  // Exactly one request in every row: a failed reply is not asked for again.
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/users");
}

const QByteArray kElements = R"({"status":"success","users":["text",7,null,
  {"CID":"c1","is_official":"1","CommonName":"张三","EmailAddress":"a@b.org","OrgName":5,
   "OrgUnitName":2.5,"CountryName":true,"ProvinceName":null,"LocalityName":[1]},
  {"CID":"c2","is_official":true},{"CID":"c3","is_official":2.7},{"CID":"c4","is_official":"-3x"},
  {"is_official":{}}]})";

// A missing or null "users" is an empty list and a success, while an object, a string or a number
// in its place is -9. The status must be "success" and the HTTP status 200 as well: the row under
// HTTP 500 has a perfect body and still fails.
INSTANTIATE_TEST_SUITE_P(
    Table, UserList,
    testing::Values(
        UserListCase{"users missing", R"({"status":"success"})", 200, 0, {}},
        UserListCase{"users null", R"({"status":"success","users":null})", 200, 0, {}},
        UserListCase{"users object", R"({"status":"success","users":{}})", 200, -9, {}},
        UserListCase{"users string", R"({"status":"success","users":"a"})", 200, -9, {}},
        UserListCase{"users number", R"({"status":"success","users":3})", 200, -9, {}},
        UserListCase{"status failure", R"({"status":"failure","message":"no","users":[{}]})", 200, -9, {}},
        UserListCase{"status missing", R"({"users":[{}]})", 200, -9, {}},
        UserListCase{"not JSON", "<html>", 200, -9, {}},
        UserListCase{"JSON array", "[]", 200, -9, {}},
        UserListCase{"success under HTTP 500", R"({"status":"success","users":[{"CID":"x"}]})", 500, -9, {}},
        UserListCase{"elements",
                     kElements,
                     200,
                     0,
                     {{{"CID", ""}, {"is_official", 0}, {"CommonName", ""}, {"OrgName", ""}},
                      {{"CID", "c1"},
                       {"is_official", 1},
                       {"CommonName", "张三"},
                       {"EmailAddress", "a@b.org"},
                       {"OrgName", "5"},
                       {"OrgUnitName", "2.500000"},
                       {"CountryName", "true"},
                       {"ProvinceName", ""},
                       {"LocalityName", ""}},
                      {{"CID", "c2"}, {"is_official", 1}},
                      {{"CID", "c3"}, {"is_official", 2}},
                      {{"CID", "c4"}, {"is_official", -3}},
                      {{"CID", ""}, {"is_official", 0}}}}));

TEST_F(CertExchangeTest, EmptyUserApiSendsNothing) {
  QVariantList records;
  // An empty address is refused with the same -9 as a bad reply; the empty request list shows that
  // it never reached the network.
  EXPECT_EQ(RF_FetchCertUsers(manager.get(), QString(), records), -9);
  EXPECT_TRUE(server.Requests().isEmpty());
}

// ---- apply

TEST_F(CertExchangeTest, ApplyPostsTheFormEncodedRequest) {
  // The certificate text is not a valid one, and it still comes back byte for byte: the apply step
  // hands on what the authority sent without parsing it.
  server.SetRoute("/apply", Answer(R"({"code":0,"cert":"-----BEGIN CERTIFICATE-----\nX\n"})"));
  // The body holds "+", "/", "=" and line feeds, the characters that a missing or double encoding
  // would damage.
  const QByteArray request = "-----BEGIN CERTIFICATE REQUEST-----\nMII+/=\n-----END CERTIFICATE REQUEST-----\n";
  QByteArray certificate;
  // The space, the "&" and the non-ASCII letter put the CID at risk: an unencoded "&" would end
  // the field after "cid 1".
  ASSERT_EQ(RF_ApplyCertificate(manager.get(), Url("/apply"), QStringLiteral("cid 1&张"), request, certificate), 0);
  EXPECT_EQ(certificate, "-----BEGIN CERTIFICATE-----\nX\n");
  // Filled beforehand to prove that success clears the text. Otherwise a caller could show the
  // failure of an earlier call.
  QString failure = QStringLiteral("left over");
  ASSERT_TRUE(RF_KeywrightApplyCertificate(manager.get(), Url("/apply"), QStringLiteral("c2"), true, request,
                                           certificate, failure));
  EXPECT_TRUE(failure.isEmpty());
  ASSERT_TRUE(RF_KeywrightApplyCertificate(manager.get(), Url("/apply"), QStringLiteral("c3"), false, request,
                                           certificate, failure));

  const QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3);
  // Each attribute line, the last one included, ends with CR LF.
  const QByteArray attributes = "CertificateTemplate:Sign User\r\nUserAgent:Tabula-Stampwright/1.0\r\n";
  for (const TestRequest& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/apply");
    EXPECT_EQ(r.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(FormValue(r.body, "CertRequest").toUtf8(), request);
    EXPECT_EQ(FormValue(r.body, "CertAttrib").toUtf8(), attributes);
  }
  // Form encoding by hand: "+" and "/" and "=" and the line feeds encoded, the space a plus.
  EXPECT_EQ(requests[0].body,
            "CertRequest=-----BEGIN+CERTIFICATE+REQUEST-----%0AMII%2B%2F%3D%0A-----END+CERTIFICATE+"
            "REQUEST-----%0A&CertAttrib=CertificateTemplate%3ASign+User%0D%0AUserAgent%3ATabula-"
            "Stampwright%2F1.0%0D%0A&CID=cid+1%26%E5%BC%A0");
  EXPECT_TRUE(requests[1].body.endsWith("&CID=c2&is_official=1"));
  EXPECT_TRUE(requests[2].body.endsWith("&CID=c3&is_official=0"));
}

// One reply is put to both apply functions: code is what the batch function returns, windowFailure
// the text that the window's function leaves.
struct ApplyCase {
  const char* label;
  QByteArray body;
  int status;
  int code;
  QByteArray certificate;
  const char* windowFailure;
};

class ApplyReply : public CertExchangeTest, public testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyReply, OnlyTheIntegerZeroIsSuccess) {
  const ApplyCase& c = GetParam();
  server.SetRoute("/apply", Answer(c.body, c.status, c.status == 200 ? "OK" : "Error"));
  // The failing rows expect an empty certificate, so the old content must be cleared and not
  // merely left alone.
  QByteArray certificate = "left over";
  EXPECT_EQ(RF_ApplyCertificate(manager.get(), Url("/apply"), "c", "request", certificate), c.code);
  EXPECT_EQ(certificate, c.certificate);
  QString failure;
  // Both functions have to agree on what success is: true here exactly where the batch function
  // returned 0.
  EXPECT_EQ(RF_KeywrightApplyCertificate(manager.get(), Url("/apply"), "c", false, "request", certificate, failure),
            c.code == 0);
  EXPECT_EQ(failure, QString::fromUtf8(c.windowFailure));
}

// Zero as a string or as a real number is a refusal. The text names the authority's message only
// when a JSON reply came under HTTP 200; otherwise it stays empty and the window pipeline puts a
// general text in its place. A reply without a message leaves the prefix alone, trailing space
// included. Success without "cert" passes here with an empty certificate, and it is the bundle
// step that fails on it later.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyReply,
    testing::Values(ApplyCase{"number 0", R"({"code":0,"cert":"PEM"})", 200, 0, "PEM", ""},
                    ApplyCase{"number 0 without cert", R"({"code":0})", 200, 0, "", ""},
                    ApplyCase{"string 0", R"({"code":"0","cert":"PEM","message":"bad code"})", 200, -4, "",
                              "Apply certificate failed: bad code"},
                    ApplyCase{"real 0", R"({"code":0.0,"cert":"PEM","message":"real"})", 200, -4, "",
                              "Apply certificate failed: real"},
                    ApplyCase{"refused", R"({"code":3,"message":"无此用户"})", 200, -4, "",
                              "Apply certificate failed: 无此用户"},
                    ApplyCase{"no code", R"({"cert":"PEM"})", 200, -4, "", "Apply certificate failed: "},
                    ApplyCase{"success under HTTP 500", R"({"code":0,"cert":"PEM"})", 500, -4, "", ""},
                    ApplyCase{"not JSON", "Internal error", 200, -4, "", ""}));

TEST_F(CertExchangeTest, EmptyApplyApiFailsWithoutRequest) {
  QByteArray certificate;
  // Must come back empty: no reply was read, so there is no message to pass on, only the false
  // result.
  QString failure = "x";
  EXPECT_EQ(RF_ApplyCertificate(manager.get(), QString(), "c", "r", certificate), -4);
  EXPECT_FALSE(RF_KeywrightApplyCertificate(manager.get(), QString(), "c", true, "r", certificate, failure));
  EXPECT_TRUE(failure.isEmpty());
  EXPECT_TRUE(server.Requests().isEmpty());
}

// ---- upload

struct UploadCase {
  const char* label;
  const char* path;  // the interface URL's path and query
  QByteArray target;  // the target the server sees, up to "CID="
};

class UploadUrl : public CertExchangeTest, public testing::WithParamInterface<UploadCase> {};

TEST_P(UploadUrl, CertificateAndBundleAsTwoParts) {
  const UploadCase& c = GetParam();
  server.SetRoute("/upload", Answer(R"({"status":"success"})"));
  // Every character here has a meaning in a URL: unencoded, "&" would cut the value after "a" and
  // "#" would start a fragment that is not sent at all.
  const QString password = QStringLiteral("a&b#c+d e%");
  // The length is given because the third byte is zero. A client that took the bundle for a C
  // string would send only two of the seven bytes.
  const QByteArray bundle("\x30\x82\0\x01pfx", 7);
  // This call takes no official flag, and the server must still see is_official=0 from it. The
  // window's call below passes true and must give 1.
  ASSERT_EQ(RF_UploadCertificate(manager.get(), Url(c.path), QStringLiteral("u-1"), "CERT PEM", bundle, password), 0);
  QString failure;
  ASSERT_TRUE(RF_KeywrightUploadCertificate(manager.get(), Url(c.path), QStringLiteral("u-2"), true, "CERT PEM",
                                            bundle, password, failure));
  const QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2);
  int i = 0;
  for (const TestRequest& r : requests) {
    const QString cid = i == 0 ? QStringLiteral("u-1") : QStringLiteral("u-2");
    EXPECT_EQ(r.method, "POST");
    // The interface address may already have a query. With "/upload?site=7" the new parameters
    // follow after "&", with "/upload" after "?".
    EXPECT_TRUE(r.target.startsWith(c.target + "CID=" + cid.toLatin1() + "&is_official=")) << r.target.toStdString();
    EXPECT_EQ(QueryValue(r.target, "CID"), cid);
    EXPECT_EQ(QueryValue(r.target, "is_official"), i == 0 ? "0" : "1");
    EXPECT_EQ(QueryValue(r.target, "init_pass"), password);
    EXPECT_EQ(r.headers.value("content-type"), QByteArray("multipart/form-data; boundary=") + kBoundary);
    QList<TestMultipartPart> parts;
    // Fatal, since the checks below index the parts that this call fills in.
    ASSERT_TRUE(ParseTestMultipart(r.headers.value("content-type"), r.body, parts));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].name, "cert_files");
    EXPECT_EQ(parts[0].filename, cid.toLatin1() + ".cer");
    EXPECT_EQ(parts[0].data, "CERT PEM");
    // Content-disposition is the only header of a part; neither part declares a content type of
    // its own.
    EXPECT_EQ(parts[0].headers.keys(), QList<QByteArray>{"content-disposition"});
    EXPECT_EQ(parts[1].name, "cert_files");
    EXPECT_EQ(parts[1].filename, cid.toLatin1() + ".pfx");
    EXPECT_EQ(parts[1].data, bundle);
    EXPECT_EQ(parts[1].headers.keys(), QList<QByteArray>{"content-disposition"});
    ++i;
  }
  // The bundle password travels only in the query, and is never logged.
  EXPECT_FALSE(LogCapture::Joined().contains("init_pass"));
  EXPECT_FALSE(LogCapture::Joined().contains("a&b#c"));
  // The password stands percent-encoded in the address, so a logged URL would slip past the search
  // for the plain form. This looks for the encoded one.
  EXPECT_FALSE(LogCapture::Joined().contains("a%26b"));
}

INSTANTIATE_TEST_SUITE_P(Table, UploadUrl,
                         testing::Values(UploadCase{"no query", "/upload", "/upload?"},
                                         UploadCase{"query", "/upload?site=7", "/upload?site=7&"}));

// As with the apply, one reply serves both upload functions: code for the batch call,
// windowFailure for the window's.
struct UploadReplyCase {
  const char* label;
  QByteArray body;
  int status;
  int code;
  const char* windowFailure;
};

class UploadReply : public CertExchangeTest, public testing::WithParamInterface<UploadReplyCase> {};

TEST_P(UploadReply, StatusSuccessUnderHttp200) {
  const UploadReplyCase& c = GetParam();
  server.SetRoute("/upload", Answer(c.body, c.status, c.status == 200 ? "OK" : "Error"));
  // The password has only letters and digits, so it reads the same encoded or not and a single
  // search of the log finds both forms.
  EXPECT_EQ(RF_UploadCertificate(manager.get(), Url("/upload"), "c", "cert", "pfx", "secretPw1"), c.code);
  QString failure;
  EXPECT_EQ(RF_KeywrightUploadCertificate(manager.get(), Url("/upload"), "c", false, "cert", "pfx", "secretPw1",
                                          failure),
            c.code == 0);
  EXPECT_EQ(failure, QString::fromUtf8(c.windowFailure));
  const QString log = LogCapture::Joined();
  EXPECT_FALSE(log.contains("secretPw1"));
  EXPECT_FALSE(log.contains("init_pass"));
}

// The failure code is -6 in all the refused rows, but the text differs: the authority's message is
// quoted under HTTP 200, and nothing is quoted under 404, under 500 or for a body that is not
// JSON.
INSTANTIATE_TEST_SUITE_P(
    Table, UploadReply,
    testing::Values(UploadReplyCase{"success", R"({"status":"success"})", 200, 0, ""},
                    UploadReplyCase{"refused", R"({"status":"failure","message":"exists"})", 200, -6,
                                    "Upload certificate failed: exists"},
                    UploadReplyCase{"success under HTTP 500", R"({"status":"success"})", 500, -6, ""},
                    UploadReplyCase{"success under HTTP 404", R"({"status":"success"})", 404, -6, ""},
                    UploadReplyCase{"not JSON", "ok", 200, -6, ""}));

// ---- bounded waits

struct SilentCase {
  const char* label;
  // True runs the call in a thread of its own, false in the test's thread. The time-out has to
  // work in both.
  bool worker;
  int step;  // 0 user list, 1 apply, 2 upload
};

class SilentAuthority : public CertExchangeTest, public testing::WithParamInterface<SilentCase> {};

TEST_P(SilentAuthority, FailsAfterTheTimeOut) {
  const SilentCase& c = GetParam();
  TestRoute silent;
  // The server holds its answer back, so only the client's own time-out can end the call.
  silent.stallBeforeHeaders = true;
  server.SetRoute("/silent", silent);
  app->networkTimeout = 400;
  // The upload has a time-out separate from the other two steps, so both are lowered and one test
  // serves all three.
  app->uploadTimeout = 400;
  const QString url = Url("/silent");
  auto call = [&](QNetworkAccessManager* m) {
    QByteArray certificate;
    QVariantList records;
    switch (c.step) {
      case 0: return RF_FetchCertUsers(m, url, records);
      case 1: return RF_ApplyCertificate(m, url, "c", "request", certificate);
      default: return RF_UploadCertificate(m, url, "c", "cert", "pfx", "pw");
    }
  };
  QElapsedTimer clock;
  clock.start();
  int code = 0;
  if (c.worker) {
    std::unique_ptr<QThread> thread(QThread::create([&] {
      // A network manager may be used only in the thread it lives in, so the worker makes its own
      // instead of borrowing the fixture's.
      QNetworkAccessManager own;
      code = call(&own);
    }));
    thread->start();
    ASSERT_TRUE(WaitUntil([&] { return thread->isFinished(); }, 8000));
    // Joins the thread before code is read below, so the worker's write to it is complete and
    // visible here.
    thread->wait();
  } else {
    code = call(manager.get());
  }
  EXPECT_EQ(code, c.step == 0 ? -9 : c.step == 1 ? -4 : -6);
  // The two limits bracket the 400 ms. At least 350 shows that the call really waited and did not
  // fail at once for another reason; less than 5000 shows that the lowered value was the one
  // applied.
  EXPECT_GE(clock.elapsed(), 350);
  EXPECT_LT(clock.elapsed(), 5000);
}

INSTANTIATE_TEST_SUITE_P(Table, SilentAuthority,
                         testing::Values(SilentCase{"gui list", false, 0}, SilentCase{"gui apply", false, 1},
                                         SilentCase{"gui upload", false, 2}, SilentCase{"worker list", true, 0},
                                         SilentCase{"worker apply", true, 1}, SilentCase{"worker upload", true, 2}));

TEST_F(CertExchangeTest, ManagerOfAnotherThreadSendsNothing) {
  QVariantList records;
  int code = 0;
  // The manager was made in SetUp by the test's thread and is used here from another one. The
  // fetch must notice that and return -9 instead of starting a request.
  std::unique_ptr<QThread> thread(QThread::create([&] { code = RF_FetchCertUsers(manager.get(), Url("/users"), records); }));
  thread->start();
  ASSERT_TRUE(WaitUntil([&] { return thread->isFinished(); }, 8000));
  thread->wait();
  EXPECT_EQ(code, -9);
  EXPECT_TRUE(server.Requests().isEmpty());
}

// ---- the batch pipeline

struct PipelineCase {
  const char* label;
  const char* cid;
  const char* commonName;
  const char* applyReply;  // null: the CA signs
  const char* uploadReply;
  // False passes an empty upload address to the pipeline.
  bool uploadApi;
  int code;
  // The number of requests tells how far the pipeline got: 0 is before the apply, 1 after it, 2
  // after the upload.
  int requests;
};

class Pipeline : public CertExchangeTest, public testing::WithParamInterface<PipelineCase> {};

// Runs the whole batch pipeline with one step made to fail, and checks both the code and the point
// at which it stopped. A failed step must keep the later ones from being sent.
TEST_P(Pipeline, CodeOfTheFailingStep) {
  const PipelineCase& c = GetParam();
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(TestCa::Get().ok);
  if (c.applyReply)
    server.SetRoute("/apply", Answer(c.applyReply));
  else
    server.SetHandler("/apply", SignApply);
  server.SetRoute("/upload", Answer(c.uploadReply));
  const QString password = QStringLiteral("Bundle7Pw");
  const int code = RF_MakeUserCertificate(manager.get(), QString::fromUtf8(c.cid),
                                          User(QString::fromUtf8(c.commonName), password), kFont, Url("/apply"),
                                          c.uploadApi ? Url("/upload") : QString());
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(server.Requests().size(), c.requests);
  const QString log = LogCapture::Joined();
  EXPECT_FALSE(log.contains(password));
  EXPECT_FALSE(log.contains("init_pass"));
  // The private key is made on this side during the run, so the log is searched for its PEM
  // heading as well as for the password.
  EXPECT_FALSE(log.contains("PRIVATE KEY"));
}

// The missing upload address gives -7 with no request sent: it is checked up front, so no
// certificate is issued that could not be delivered. A refused apply is -4 and a success without a
// certificate is -5, both after one request; only the refused upload reaches two requests and
// still fails, with -6.
INSTANTIATE_TEST_SUITE_P(
    Table, Pipeline,
    testing::Values(
        PipelineCase{"empty CID", "", "张三", nullptr, R"({"status":"success"})", true, -1, 0},
        PipelineCase{"no upload interface", "u1", "张三", nullptr, R"({"status":"success"})", false, -7, 0},
        PipelineCase{"empty common name", "u1", "", nullptr, R"({"status":"success"})", true, -1, 0},
        PipelineCase{"apply refused", "u1", "张三", R"({"code":2,"message":"no"})", R"({"status":"success"})", true,
                     -4, 1},
        PipelineCase{"apply without certificate", "u1", "张三", R"({"code":0})", R"({"status":"success"})", true, -5,
                     1},
        PipelineCase{"upload refused", "u1", "张三", nullptr, R"({"status":"failure","message":"x"})", true, -6, 2},
        PipelineCase{"completed", "u1", "张三", nullptr, R"({"status":"success"})", true, 0, 2}));

TEST_F(CertExchangeTest, CompletedPipelineStoresCertificateAndBundle) {
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(TestCa::Get().ok);
  server.SetHandler("/apply", SignApply);
  server.SetRoute("/upload", Answer(R"({"status":"success"})"));
  // A generated password instead of a fixed one: it has to survive the query encoding and open the
  // bundle with openssl further down.
  const QString password = RF_GenerateCertPassword();
  ASSERT_EQ(RF_MakeUserCertificate(manager.get(), "u77", User(QStringLiteral("张三"), password), kFont,
                                   Url("/apply"), Url("/upload?site=1")),
            0);
  const QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2);
  QList<TestMultipartPart> parts;
  ASSERT_TRUE(ParseTestMultipart(requests[1].headers.value("content-type"), requests[1].body, parts));
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(QueryValue(requests[1].target, "init_pass"), password);
  // The batch pipeline has no official flag in its call and uploads as ordinary.
  EXPECT_EQ(QueryValue(requests[1].target, "is_official"), "0");
  QTemporaryDir dir;
  ASSERT_TRUE(WriteFile(dir.path(), "u77.cer", parts[0].data));
  ASSERT_TRUE(WriteFile(dir.path(), "u77.pfx", parts[1].data));
  // The utf8 name option makes openssl print the subject's letters as they are; without it the
  // non-ASCII name would come out as escapes and the search below would miss it.
  const OpensslRun cert = RunOpenssl(dir.path(), {"x509", "-in", "u77.cer", "-noout", "-subject", "-issuer",
                                                  "-ext", "keyUsage", "-nameopt", "utf8,sname"});
  ASSERT_TRUE(cert.ok) << cert.out.toStdString();
  EXPECT_TRUE(QString::fromUtf8(cert.out).contains("subject=CN=张三")) << cert.out.toStdString();
  EXPECT_TRUE(cert.out.contains("issuer=CN=Test Certificate Authority"));
  EXPECT_TRUE(cert.out.contains("Digital Signature, Key Encipherment"));
  // The full text dump is needed here, because the identifier is looked up by its dotted number.
  const OpensslRun text = RunOpenssl(dir.path(), {"x509", "-in", "u77.cer", "-noout", "-text"});
  EXPECT_TRUE(text.out.contains("2.16.840.1.411325.1.2"));
  // Opening the bundle checks its integrity with the password, so this fails if the bundle was
  // made with another password than the one uploaded as init_pass.
  const OpensslRun bundle = RunOpenssl(dir.path(), {"pkcs12", "-in", "u77.pfx", "-info", "-noout", "-passin",
                                                    "pass:" + password});
  EXPECT_TRUE(bundle.ok) << bundle.out.toStdString();
  const OpensslRun bundled = RunOpenssl(dir.path(), {"pkcs12", "-in", "u77.pfx", "-nokeys", "-clcerts", "-passin",
                                                     "pass:" + password});
  // The certificate inside the bundle must be the one uploaded beside it. Trimming drops the line
  // end, so only the PEM text itself is compared.
  EXPECT_TRUE(bundled.out.contains(parts[0].data.trimmed()));
  const QString log = LogCapture::Joined();
  EXPECT_FALSE(log.contains(password));
  EXPECT_FALSE(log.contains("init_pass"));
  EXPECT_FALSE(log.contains("PRIVATE KEY"));
}

// The library failing to make the key: run in a child of this program whose
// OpenSSL has only the base provider (no RSA key generation).
TEST_F(CertExchangeTest, LibraryFailureGivesMinusThreeWithoutRequest) {
  // The test runs twice. The parent finds the variable unset, prepares the configuration and
  // starts this program again; the child finds it set, makes the checks and returns. Without the
  // return the child would start a child of its own, and so on.
  if (qEnvironmentVariableIsSet("RF_CERT_TEST_BASE_PROVIDER_ONLY")) {
    server.SetRoute("/apply", Answer(R"({"code":0,"cert":"PEM"})"));
    server.SetRoute("/upload", Answer(R"({"status":"success"})"));
    EXPECT_EQ(RF_MakeUserCertificate(manager.get(), "u1", User(QStringLiteral("张三")), kFont, Url("/apply"),
                                     Url("/upload")),
              -3);
    EXPECT_TRUE(server.Requests().isEmpty());
    // The request function is also called directly, to show that the -3 comes from its failure and
    // not from another step.
    RF_CertSubject subject;
    subject.commonName = QStringLiteral("张三");
    QByteArray request = "left", key = "left";
    EXPECT_FALSE(RF_MakeCertRequest(subject, QByteArray(), RF_CertDigest::Sha256, request, key));
    return;
  }
  QTemporaryDir dir;
  ASSERT_TRUE(WriteFile(dir.path(), "openssl.cnf",
                        "openssl_conf = init\n[init]\nproviders = providers\n"
                        "[providers]\nbase = base\n[base]\nactivate = 1\n"));
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // OpenSSL reads its configuration when it initialises, which is why a new process is needed:
  // setting the variable in this one could come too late.
  environment.insert("OPENSSL_CONF", dir.path() + "/openssl.cnf");
  environment.insert("RF_CERT_TEST_BASE_PROVIDER_ONLY", "1");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The filter repeats this test's suite and name, and has to be changed along with them.
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=CertExchangeTest.LibraryFailureGivesMinusThreeWithoutRequest"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray out = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  // The exit code alone is not enough: a filter that matches nothing also ends with 0. This line
  // proves that the one test ran and passed.
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.toStdString();
}

// ---- the window's pipelines

struct WindowCase {
  const char* label;
  // Empty lets the pipeline make up a CID; otherwise the given one must be sent unchanged.
  const char* cid;
  bool official;
  int commonNameLength;  // 0: a usual name
  const char* applyReply;   // null: the CA signs
  int applyStatus;
  const char* uploadReply;
  int uploadStatus;
  int requests;
  // Empty means success; the test derives the expected error_code from it.
  const char* failure;
};

class WindowPipeline : public CertExchangeTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(WindowPipeline, ResultCarriesTheCidSentAndTheStepsText) {
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(TestCa::Get().ok);
  const WindowCase& c = GetParam();
  if (c.applyReply)
    server.SetRoute("/apply", Answer(c.applyReply, c.applyStatus));
  else
    server.SetHandler("/apply", SignApply);
  server.SetRoute("/upload", Answer(c.uploadReply, c.uploadStatus));
  RF_KeywrightCertInput input;
  input.cid = QString::fromUtf8(c.cid);
  input.official = c.official;
  // A length of 65 builds a name one letter over the 64 that X.509 allows for a common name, so
  // the request is refused before anything is sent.
  input.subject.commonName = c.commonNameLength ? QString(c.commonNameLength, 'n') : QStringLiteral("李四");
  input.subject.countryName = QStringLiteral("CN");
  input.sealBmp = "BM seal";
  input.password = RF_GenerateCertPassword();
  const QVariantMap result = RF_KeywrightMakeCertificate(manager.get(), input, Url("/apply"), Url("/upload"));
  EXPECT_EQ(result.value("error_message").toString(), QString::fromUtf8(c.failure));
  // The window's result knows only 0 and -1, unlike the batch codes; which step failed is told by
  // the text alone.
  EXPECT_EQ(result.value("error_code").toInt(), *c.failure ? -1 : 0);
  EXPECT_EQ(result.value("is_official").toInt(), c.official ? 1 : 0);
  EXPECT_EQ(result.value("password").toString(), input.password);
  EXPECT_EQ(result.value("CommonName").toString(), input.subject.commonName);
  const QString sent = result.value("CID").toString();
  if (*c.cid) {
    EXPECT_EQ(sent, QString::fromUtf8(c.cid));
  } else {
    // A made-up CID is 32 lower-case hexadecimal digits. It is random to the test, so the checks
    // below compare with the CID in the result and not with the table.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(sent).hasMatch()) << sent.toStdString();
  }
  const QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), c.requests);
  if (c.requests >= 1) {
    // The same CID has to appear in the apply form, in the upload query and in both file names. If
    // a new one were made per step, the authority could not match the upload to the request.
    EXPECT_EQ(FormValue(requests[0].body, "CID"), sent);
    EXPECT_EQ(FormValue(requests[0].body, "is_official"), c.official ? "1" : "0");
  }
  if (c.requests >= 2) {
    EXPECT_EQ(QueryValue(requests[1].target, "CID"), sent);
    EXPECT_EQ(QueryValue(requests[1].target, "is_official"), c.official ? "1" : "0");
    QList<TestMultipartPart> parts;
    ASSERT_TRUE(ParseTestMultipart(requests[1].headers.value("content-type"), requests[1].body, parts));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].filename, sent.toLatin1() + ".cer");
    EXPECT_EQ(parts[1].filename, sent.toLatin1() + ".pfx");
  }
  EXPECT_FALSE(LogCapture::Joined().contains(input.password));
}

// An array with static storage, so the pointers kept in the table's rows stay valid until the
// tests run.
const char kSuccess[] = R"({"status":"success"})";

// With a message from the authority the text ends in ": " and the message; without one, as under
// HTTP 500 and 502, it is the general text with an exclamation mark. A success without a
// certificate counts as a failed bundle, after one request.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowPipeline,
    testing::Values(
        WindowCase{"official without CID", "", true, 0, nullptr, 200, kSuccess, 200, 2, ""},
        WindowCase{"official with CID", "w1", true, 0, nullptr, 200, kSuccess, 200, 2, ""},
        WindowCase{"ordinary", "w2", false, 0, nullptr, 200, kSuccess, 200, 2, ""},
        WindowCase{"common name refused", "w3", false, 65, nullptr, 200, kSuccess, 200, 0,
                   "Generate certificate request failed!"},
        WindowCase{"apply refused", "w4", false, 0, R"({"code":5,"message":"no"})", 200, kSuccess, 200, 1,
                   "Apply certificate failed: no"},
        WindowCase{"apply under HTTP 500", "w5", false, 0, R"({"code":0,"cert":"x"})", 500, kSuccess, 200, 1,
                   "Apply certificate failed!"},
        WindowCase{"apply without certificate", "w6", false, 0, R"({"code":0})", 200, kSuccess, 200, 1,
                   "Generate PKCS12 failed!"},
        WindowCase{"upload refused", "w7", true, 0, nullptr, 200, R"({"status":"failure","message":"exists"})",
                   200, 2, "Upload certificate failed: exists"},
        WindowCase{"upload under HTTP 502", "w8", true, 0, nullptr, 200, kSuccess, 502, 2,
                   "Upload certificate failed!"}));

TEST_F(CertExchangeTest, WindowTestPipelineUploadsNothing) {
  VL_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(TestCa::Get().ok);
  server.SetHandler("/apply", SignApply);
  RF_KeywrightCertInput input;
  // Any text may stand as the CID here, a space included; it is sent as given.
  input.cid = QStringLiteral("Name field");
  input.subject.commonName = QStringLiteral("Test");
  input.password = QStringLiteral("pw");
  // This pipeline reports by text alone, and an empty string means success. It takes no upload
  // address, and the single request below is the apply.
  EXPECT_EQ(RF_KeywrightTestCertificate(manager.get(), input, Url("/apply")), QString());
  const QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(FormValue(requests[0].body, "CID"), "Name field");
  server.SetRoute("/apply", Answer(R"({"code":"0","message":"text code"})"));
  // Takes the signing handler away so that the fixed reply set above answers the second call. Its
  // code "0" is a string and therefore a refusal.
  server.SetHandler("/apply", nullptr);
  EXPECT_EQ(RF_KeywrightTestCertificate(manager.get(), input, Url("/apply")),
            QStringLiteral("Apply certificate failed: text code"));
}

// ---- result objects

TEST(CertResultJson, TwelveMembersInByteOrder) {
  // Thirteen members go in and twelve come out: fontSize is not part of the result object.
  const QVariantMap result = {{"CID", "u\"1"},       {"CommonName", "张三"},  {"CountryName", "CN"},
                              {"EmailAddress", "a@b"}, {"LocalityName", "L"}, {"OrgName", "O"},
                              {"OrgUnitName", "OU"},   {"ProvinceName", "P"}, {"error_code", -4},
                              {"error_message", "Apply certificate failed"}, {"is_official", 1},
                              {"password", "pw\n"},    {"fontSize", 12}};
  // Byte order puts the capitals first, so "ProvinceName" comes before "error_code". The quote and
  // the line feed are escaped, non-ASCII letters stay as UTF-8, and a single line feed ends the
  // text.
  const QByteArray expected =
      "{\"CID\":\"u\\\"1\",\"CommonName\":\"\xE5\xBC\xA0\xE4\xB8\x89\",\"CountryName\":\"CN\",\"EmailAddress\":"
      "\"a@b\",\"LocalityName\":\"L\",\"OrgName\":\"O\",\"OrgUnitName\":\"OU\",\"ProvinceName\":\"P\","
      "\"error_code\":-4,\"error_message\":\"Apply certificate failed\",\"is_official\":1,\"password\":"
      "\"pw\\n\"}\n";
  EXPECT_EQ(RF_CertResultToJson(result), expected);
  // In a list the objects lose their own line feed, and one follows the closing bracket;
  // chopped(1) takes it off the expected text in the same way.
  EXPECT_EQ(RF_CertResultsToJson({result, result}),
            "[" + expected.chopped(1) + "," + expected.chopped(1) + "]\n");
  EXPECT_EQ(RF_CertResultsToJson({}), "[]\n");
}

TEST(CertResultJson, MessagesOfTheCodes) {
  const QStringList expected = {"Completed",
                                "User information missed",
                                "Seal mask size exceed 4K",
                                "Generate certificate request failed",
                                "Apply certificate failed",
                                "Generate PKCS12 failed",
                                "Upload certificate failed",
                                "Make certificate failed"};
  // The codes run from 0 down to -7, so the negated code is the index: -4 finds entry 4, "Apply
  // certificate failed".
  for (int code = 0; code >= -7; --code) EXPECT_EQ(RF_CertResultMessage(code), expected[-code]);
  // One step beyond either end gives an empty text and no general message, so a caller passing
  // another code, such as the -9 of the user list, must not count on a text.
  EXPECT_TRUE(RF_CertResultMessage(-8).isEmpty());
  EXPECT_TRUE(RF_CertResultMessage(1).isEmpty());
}

}  // namespace
