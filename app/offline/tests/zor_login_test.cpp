// The two token calls: their codes, the login audit record, the query values
// intact at the server, and the refusal of plain http.
#include <gtest/gtest.h>

#include <QSslConfiguration>

#include "app/offline/tests/offline_test_support.h"
#include "app/offline/zor_api.h"
#include "reader/framework/app/rf_environment.h"

namespace {

const QString kPassword = QStringLiteral("a&b=c+d#e%f");

struct LoginCase {
  const char* name;
  bool subject;
  QByteArray reply;
  int result;
  QString token;    // the out token afterwards (from "old")
  QString message;  // the out message afterwards (from "old")
  bool audit;       // a login audit record was sent
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

const QString kOld = QStringLiteral("old");

// The site user's "code" 20001 and the subject's 2033 mean "no such account";
// "code" is read as an integer from numbers, texts (leading digits) and
// booleans, and null, arrays and objects are no code at all.
const LoginCase kLoginCases[] = {
    {"user_code_number", false, R"({"status":"fail","code":20001,"message":"no user"})", -25, kOld, "no user", false},
    {"user_code_text", false, R"({"status":"fail","code":"20001","message":"no user"})", -25, kOld, "no user", false},
    {"user_code_text_leading_digits", false, R"x({"status":"fail","code":"20001 (unknown)"})x", -25, kOld, "", false},
    {"user_code_real_truncated", false, R"({"status":"fail","code":20001.9})", -25, kOld, "", false},
    {"user_code_other", false, R"({"status":"fail","code":20002,"message":"locked"})", -2, kOld, "locked", false},
    {"user_code_null", false, R"({"status":"fail","code":null})", -2, kOld, "", false},
    {"user_code_absent", false, R"({"status":"fail","message":"bad password"})", -2, kOld, "bad password", false},
    {"user_code_array", false, R"({"status":"fail","code":[20001]})", -2, kOld, "", false},
    {"user_code_object", false, R"({"status":"fail","code":{"v":20001}})", -2, kOld, "", false},
    {"user_code_boolean", false, R"({"status":"fail","code":true})", -2, kOld, "", false},
    {"user_code_out_of_range", false, R"({"status":"fail","code":4294987297})", -2, kOld, "", false},
    {"user_status_true", false, R"({"status":true,"token":"tok"})", -2, kOld, "", false},
    {"user_empty_token", false, R"({"status":"success","token":""})", -2, "", "old", false},
    {"user_token_absent", false, R"({"status":"success"})", -2, "", "old", false},
    {"user_not_json", false, "token=tok", -2, kOld, "old", false},
    {"user_success", false, R"({"status":"success","token":"tok 1"})", 0, "tok 1", "old", true},
    {"subject_code_number", true, R"({"status":"fail","code":2033,"message":"no subject"})", -25, kOld, "no subject", false},
    {"subject_code_text", true, R"({"status":"fail","code":"2033"})", -25, kOld, "", false},
    {"subject_user_code", true, R"({"status":"fail","code":20001})", -100, kOld, "", false},
    {"subject_code_null", true, R"({"status":"fail","code":null})", -100, kOld, "", false},
    {"subject_empty_token", true, R"({"status":"success","sv_token":""})", -100, "", "old", false},
    {"subject_token_member_of_user", true, R"({"status":"success","token":"tok"})", -100, "", "old", false},
    {"subject_success", true, R"({"status":"success","sv_token":"sv 1"})", 0, "sv 1", "old", true},
};

class LoginTable : public OfflineTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTable, CodesTokenAndAuditRecord) {
  const LoginCase& c = GetParam();
  SetHttpLogin(1);
  const QByteArray tokenPath = c.subject ? "/orb/api/v1/sv_token" : "/qix/api/v1/token";
  const QByteArray auditPath = c.subject ? "/orb/api/v1/gcp_sv_system_log" : "/qix/api/v1/gcp_system_log";
  server.SetRoute(tokenPath, Answer(c.reply));
  server.SetRoute(auditPath, Answer(R"({"status":"fail"})"));  // its outcome does not matter
  const QString account = c.subject ? QStringLiteral("1101 X&Y") : QStringLiteral("zhang san");
  QString token = kOld, message = kOld;
  const int result = c.subject ? ZOR_FetchSubjectToken(Server(), account, kPassword, token, message)
                               : ZOR_FetchUserToken(Server(), account, kPassword, token, message);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(token, c.token);
  EXPECT_EQ(message, c.message);

  const QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), c.audit ? 2 : 1);
  const TestRequest& login = requests[0];
  EXPECT_EQ(login.method, QByteArray("GET"));
  const QByteArray accountItem = c.subject ? "?id_card=1101%20X%26Y" : "?username=zhang%20san";
  EXPECT_TRUE(login.target.startsWith(tokenPath + accountItem + "&password=a%26b%3Dc%2Bd%23e%25f&login_host="))
      << login.target.constData();
  // The password arrives as one intact value.
  EXPECT_EQ(QueryValue(login.target, QStringLiteral("password")), kPassword);
  EXPECT_EQ(QueryValue(login.target, QStringLiteral("login_host")), RF_GetSystemInfo());
  if (!c.audit) return;

  const TestRequest& audit = requests[1];
  EXPECT_EQ(audit.method, QByteArray("POST"));
  const QByteArray tokenEnc = c.subject ? "sv%201" : "tok%201";
  EXPECT_EQ(audit.target, auditPath + (c.subject ? "?sv_token=" + tokenEnc + "&id_card=1101%20X%26Y"
                                                 : "?token=" + tokenEnc + "&uid=zhang%20san") +
                              "&project_id=");
  EXPECT_EQ(audit.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
  // {"action_class":"/Offline-client login","action_name":"User login"} and its line feed.
  const QByteArray action =
      c.subject ? "%7B%22action_class%22%3A%22%2FOffline-client%20login%22%2C%22action_name%22%3A%22"
                  "Subject%20login%22%7D%0A"
                : "%7B%22action_class%22%3A%22%2FOffline-client%20login%22%2C%22action_name%22%3A%22"
                  "User%20login%22%7D%0A";
  const QByteArray desc = c.subject ? "Subject%5B1101%20X%26Y%5D%20login%20success%21"
                                    : "User%5Bzhang%20san%5D%20login%20success%21";
  EXPECT_EQ(audit.body, QByteArray(c.subject ? "action_key=sv_index_login" : "action_key=index_login") +
                            "&action=" + action + "&desc=" + desc +
                            "&log_type=action&log_level=0&action_level=1&signed=1&reason=");
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginTable, ::testing::ValuesIn(kLoginCases),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// ---- plain http

struct HttpCase {
  const char* name;
  QVariant setting;  // invalid: not set
  bool allowed;
};

void PrintTo(const HttpCase& c, std::ostream* os) { *os << c.name; }

const HttpCase kHttpCases[] = {
    {"unset", QVariant(), false},
    {"zero", QVariant(0), false},
    {"two", QVariant(2), false},
    {"text_yes", QVariant(QStringLiteral("yes")), false},
    {"one", QVariant(1), true},
    {"text_one", QVariant(QStringLiteral("1")), true},
};

class PlainHttpTable : public OfflineTest, public ::testing::WithParamInterface<HttpCase> {};

TEST_P(PlainHttpTable, TokenCallsSendCredentialsOverHttpOnlyWhenAllowed) {
  const HttpCase& c = GetParam();
  if (c.setting.isValid()) SetHttpLogin(c.setting);
  server.SetRoute("/qix/api/v1/token", Answer(R"({"status":"success","token":"tok"})"));
  server.SetRoute("/orb/api/v1/sv_token", Answer(R"({"status":"success","sv_token":"sv"})"));
  server.SetRoute("/qix/api/v1/gcp_system_log", Answer(R"({"status":"success"})"));
  server.SetRoute("/orb/api/v1/gcp_sv_system_log", Answer(R"({"status":"success"})"));
  QString token = kOld, message = kOld, svToken = kOld;
  EXPECT_EQ(ZOR_FetchUserToken(Server(), QStringLiteral("u"), kPassword, token, message), c.allowed ? 0 : -2);
  EXPECT_EQ(ZOR_FetchSubjectToken(Server(), QStringLiteral("c"), kPassword, svToken, message),
            c.allowed ? 0 : -100);
  EXPECT_EQ(token, c.allowed ? QStringLiteral("tok") : kOld);
  EXPECT_EQ(svToken, c.allowed ? QStringLiteral("sv") : kOld);
  // Refused: nothing at all went out.
  EXPECT_EQ(server.Requests().size(), c.allowed ? 4 : 0);
  EXPECT_FALSE(LogCapture::Joined().contains(QStringLiteral("a&b")));
}

INSTANTIATE_TEST_SUITE_P(Settings, PlainHttpTable, ::testing::ValuesIn(kHttpCases),
                         [](const ::testing::TestParamInfo<HttpCase>& info) { return std::string(info.param.name); });

// Adds the test CA to the default TLS configuration for one scope.
class TrustTestCa {
 public:
  TrustTestCa() : saved(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration config = saved;
    QList<QSslCertificate> cas = config.caCertificates();
    cas.append(GetTestCertificates().ca);
    config.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(config);
  }
  ~TrustTestCa() { QSslConfiguration::setDefaultConfiguration(saved); }

 private:
  QSslConfiguration saved;
};

TEST_F(OfflineTest, TokenCallsNeedNoSettingOverHttps) {
  const TestCertificates& certs = GetTestCertificates();
  ASSERT_TRUE(certs.ok) << certs.error.toStdString();
  TrustTestCa trust;
  TestHttpServer secure(certs.good, certs.key);
  secure.SetRoute("/qix/api/v1/token", Answer(R"({"status":"success","token":"tok"})"));
  secure.SetRoute("/qix/api/v1/gcp_system_log", Answer(R"({"status":"success"})"));
  QString token, message;
  EXPECT_EQ(ZOR_FetchUserToken(secure.Url(QString()).toString(), QStringLiteral("u"), kPassword, token, message),
            0);
  EXPECT_EQ(token, QStringLiteral("tok"));
  EXPECT_EQ(secure.Requests().size(), 2);
}

TEST_F(OfflineTest, TokenCallsFailOnAServerCertificateNotTrusted) {
  const TestCertificates& certs = GetTestCertificates();
  ASSERT_TRUE(certs.ok) << certs.error.toStdString();
  TestHttpServer secure(certs.selfSigned, certs.key);
  secure.SetRoute("/qix/api/v1/token", Answer(R"({"status":"success","token":"tok"})"));
  QString token = kOld, message = kOld;
  EXPECT_EQ(ZOR_FetchUserToken(secure.Url(QString()).toString(), QStringLiteral("u"), kPassword, token, message),
            -2);
  EXPECT_EQ(token, kOld);
  EXPECT_TRUE(secure.Requests().isEmpty());
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("SSL Error: ")));
}

}  // namespace
