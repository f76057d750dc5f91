// The authentication answerer against challenging interfaces of the
// loopback authority: who is answered, where the credentials may go, and
// how often.
#include "app/controls/tabula_basic_auth.h"

#include <gtest/gtest.h>

#include <QAuthenticator>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

#include "app/controls/rf_cert_exchange.h"
#include "app/controls/rf_cert_request.h"
#include "app/controls/tests/controls_test_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

const QString kPassword = QStringLiteral("K7dQ2mZp9Xw4Lr8");  // 15 letters and digits
const QByteArray kGoodAuthorization = "Basic " + QByteArray("Administrator:K7dQ2mZp9Xw4Lr8").toBase64();

TestRoute Challenge() {
  TestRoute route;
  route.status = 401;
  route.reason = "Unauthorized";
  route.headers = {{"WWW-Authenticate", "Basic realm=\"authority\""}};
  route.body = R"({"status":"failure","message":"unauthorised"})";
  return route;
}

TestRoute Ok(const QByteArray& body) {
  TestRoute route;
  route.body = body;
  return route;
}

// Answers with `body` only with the right credentials, else challenges.
TestHandler Protected(const QByteArray& body) {
  return [body](const TestRequest& request) {
    return request.headers.value("authorization") == kGoodAuthorization ? Ok(body) : Challenge();
  };
}

QSettings AppSettings() {
  const CRF_App* app = RF_GetApp();
  return QSettings(app->organisation, app->settingsApplication);
}

int WithAuthorization(const TestHttpServer& server) {
  int n = 0;
  for (const TestRequest& r : server.Requests()) n += r.headers.contains("authorization");
  return n;
}

class BasicAuthTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(RF_GetApp(), nullptr);
    Clear();
    RF_SetCertAuthPassword(kPassword);
    AppSettings().setValue("cert_auth_allow_http", 1);
    manager = std::make_unique<QNetworkAccessManager>();
    QObject::connect(manager.get(), &QNetworkAccessManager::authenticationRequired,
                     [this](QNetworkReply*, QAuthenticator*) { ++challenges; });
    LogCapture::Clear();
  }
  void TearDown() override { Clear(); }
  static void Clear() {
    QSettings settings = AppSettings();
    for (const char* key : {"cert_auth_user", "cert_auth_password", "cert_auth_allow_http"}) settings.remove(key);
  }
  QString Url(const TestHttpServer& s, const char* path) const { return s.Url(QString::fromLatin1(path)).toString(); }

  TestHttpServer server;
  std::unique_ptr<QNetworkAccessManager> manager;
  int challenges = 0;
};

TEST_F(BasicAuthTest, EndpointWithoutChallengeNeverReachesTheAnswerer) {
  server.SetRoute("/apply", Ok(R"({"code":0,"cert":"PEM"})"));
  QByteArray certificate;
  EXPECT_EQ(RF_ApplyCertificate(manager.get(), Url(server, "/apply"), "c", "request", certificate), 0);
  EXPECT_EQ(challenges, 0);
  EXPECT_EQ(WithAuthorization(server), 0);
}

TEST_F(BasicAuthTest, BatchAnswersItsApplyOnlyNotUploadOrUserList) {
  server.SetHandler("/apply", Protected(R"({"code":0,"cert":"PEM"})"));
  server.SetHandler("/upload", Protected(R"({"status":"success"})"));
  server.SetHandler("/users", Protected(R"({"status":"success","users":[]})"));
  QByteArray certificate;
  ASSERT_EQ(RF_ApplyCertificate(manager.get(), Url(server, "/apply"), "c", "request", certificate), 0);
  EXPECT_EQ(certificate, "PEM");
  QList<TestRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_FALSE(requests[0].headers.contains("authorization"));
  EXPECT_EQ(requests[1].headers.value("authorization"), kGoodAuthorization);

  // The same manager, the same host afterwards: nothing answers, nothing cached is sent.
  EXPECT_EQ(RF_UploadCertificate(manager.get(), Url(server, "/upload"), "c", "cert", "pfx", "pw"), -6);
  QVariantList records;
  EXPECT_EQ(RF_FetchCertUsers(manager.get(), Url(server, "/users"), records), -9);
  requests = server.Requests();
  ASSERT_EQ(requests.size(), 4);
  EXPECT_FALSE(requests[2].headers.contains("authorization"));
  EXPECT_FALSE(requests[3].headers.contains("authorization"));
  EXPECT_EQ(challenges, 3);
  EXPECT_FALSE(LogCapture::Joined().contains(kPassword));
}

struct RefusalCase {
  const char* label;
  bool password;
  QVariant allowHttp;
};

class BasicAuthRefusal : public BasicAuthTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(BasicAuthRefusal, ChallengedApplyFailsAndNothingIsSent) {
  const RefusalCase& c = GetParam();
  if (!c.password) RF_SetCertAuthPassword(QString());
  AppSettings().setValue("cert_auth_allow_http", c.allowHttp);
  server.SetHandler("/apply", Protected(R"({"code":0,"cert":"PEM"})"));
  QByteArray certificate;
  EXPECT_EQ(RF_ApplyCertificate(manager.get(), Url(server, "/apply"), "c", "request", certificate), -4);
  EXPECT_EQ(server.Requests().size(), 1);
  EXPECT_EQ(WithAuthorization(server), 0);
  EXPECT_EQ(challenges, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, BasicAuthRefusal,
                         testing::Values(RefusalCase{"no password", false, 1},
                                         RefusalCase{"http not allowed", true, QVariant()},
                                         RefusalCase{"http setting 0", true, 0},
                                         RefusalCase{"http setting 2", true, 2}));

TEST_F(BasicAuthTest, CredentialsGoOnlyToTheConfiguredHost) {
  // 127.0.0.2 is another host to the client.
  TestHttpServer other(QHostAddress(QStringLiteral("127.0.0.2")));
  other.SetHandler("/apply", Protected(R"({"code":0,"cert":"PEM"})"));
  server.SetHandler("/apply", Protected(R"({"code":0,"cert":"PEM"})"));
  // The window's way: one answerer for its configured interfaces on its manager.
  TabulaBasicAuth answerer({QUrl(Url(server, "/apply")), QUrl(Url(server, "/upload"))});
  answerer.Attach(manager.get());
  QByteArray certificate;
  QString failure;
  EXPECT_FALSE(RF_KeywrightApplyCertificate(manager.get(), Url(other, "/apply"), "c", false, "request",
                                            certificate, failure));
  EXPECT_EQ(WithAuthorization(other), 0);
  ASSERT_TRUE(RF_KeywrightApplyCertificate(manager.get(), Url(server, "/apply"), "c", false, "request",
                                           certificate, failure));
  EXPECT_EQ(WithAuthorization(server), 1);
  // Another port of the configured host is another interface.
  TestHttpServer samehost;
  samehost.SetHandler("/apply", Protected(R"({"code":0,"cert":"PEM"})"));
  EXPECT_FALSE(RF_KeywrightApplyCertificate(manager.get(), Url(samehost, "/apply"), "c", false, "request",
                                            certificate, failure));
  EXPECT_EQ(WithAuthorization(samehost), 0);
}

TEST_F(BasicAuthTest, RefusedCredentialsAreOfferedOncePerRequest) {
  server.SetRoute("/apply", Challenge());  // refuses every credential
  QByteArray certificate;
  EXPECT_EQ(RF_ApplyCertificate(manager.get(), Url(server, "/apply"), "c", "request", certificate), -4);
  EXPECT_EQ(server.Requests().size(), 2);
  EXPECT_EQ(WithAuthorization(server), 1);
  // A new request may be answered once again.
  EXPECT_EQ(RF_ApplyCertificate(manager.get(), Url(server, "/apply"), "c", "request", certificate), -4);
  EXPECT_EQ(server.Requests().size(), 4);
  EXPECT_EQ(WithAuthorization(server), 2);
}

TEST_F(BasicAuthTest, HttpsIsAnsweredWithoutTheHttpSetting) {
  VL_REQUIRE_TOOL("openssl");
  const TestCertificates& certificates = GetTestCertificates();
  ASSERT_TRUE(certificates.ok) << certificates.error.toStdString();
  TrustTestCa trust;
  AppSettings().remove("cert_auth_allow_http");
  TestHttpServer tls(certificates.good, certificates.key);
  tls.SetHandler("/apply", Protected(R"({"code":0,"cert":"PEM"})"));
  QNetworkAccessManager fresh;  // takes the default TLS configuration with the test CA
  QByteArray certificate;
  EXPECT_EQ(RF_ApplyCertificate(&fresh, Url(tls, "/apply"), "c", "request", certificate), 0);
  EXPECT_EQ(WithAuthorization(tls), 1);
}

TEST_F(BasicAuthTest, UntrustedServerFailsBeforeAnyCredential) {
  VL_REQUIRE_TOOL("openssl");
  const TestCertificates& certificates = GetTestCertificates();
  ASSERT_TRUE(certificates.ok) << certificates.error.toStdString();
  TestHttpServer tls(certificates.selfSigned, certificates.key);
  tls.SetHandler("/apply", Protected(R"({"code":0,"cert":"PEM"})"));
  QNetworkAccessManager fresh;
  QByteArray certificate;
  EXPECT_EQ(RF_ApplyCertificate(&fresh, Url(tls, "/apply"), "c", "request", certificate), -4);
  EXPECT_EQ(WithAuthorization(tls), 0);
}

TEST_F(BasicAuthTest, UserNameFromTheSettings) {
  AppSettings().setValue("cert_auth_user", "ca-operator");
  const QByteArray expected = "Basic " + QByteArray("ca-operator:K7dQ2mZp9Xw4Lr8").toBase64();
  server.SetHandler("/apply", [expected](const TestRequest& r) {
    return r.headers.value("authorization") == expected ? Ok(R"({"code":0,"cert":"PEM"})") : Challenge();
  });
  QByteArray certificate;
  EXPECT_EQ(RF_ApplyCertificate(manager.get(), Url(server, "/apply"), "c", "request", certificate), 0);
}

TEST_F(BasicAuthTest, PasswordIsNeverStoredInClear) {
  EXPECT_EQ(RF_CertAuthUser(), "Administrator");
  EXPECT_EQ(RF_CertAuthPassword(), kPassword);
  QSettings settings = AppSettings();
  settings.sync();
  const QString stored = settings.value("cert_auth_password").toString();
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains(kPassword));
  QFile file(settings.fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains(kPassword.toUtf8()));
  // A value someone wrote in clear is no password.
  settings.setValue("cert_auth_password", kPassword);
  EXPECT_TRUE(RF_CertAuthPassword().isEmpty());
}

}  // namespace
