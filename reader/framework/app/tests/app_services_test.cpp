// Translators, TLS checking of the shared managers and the teardown order.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <memory>

#include "app_test_support.h"
#include "engine/base/vl_global_context.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using AppServicesTest = AppTestBase;

// ---- translators ---------------------------------------------------------

QString FindLrelease() {
  // PATH is searched first. The second call looks only in the folder it is given, because a path
  // list passed to findExecutable replaces PATH; an empty result means neither place has the tool.
  QString tool = QStandardPaths::findExecutable(QStringLiteral("lrelease"));
  if (tool.isEmpty()) tool = QStandardPaths::findExecutable(QStringLiteral("lrelease"), {"/usr/lib/qt5/bin"});
  return tool;
}

// The catalogue is compiled here from a single message, so the result of translate shows whether
// LoadTranslators has installed it. The sequence en, de, zh_CN, en also checks that going back to
// English takes the earlier translators out again.
TEST_F(AppServicesTest, TranslatorsLoadTheZhCnFilesForEveryCodeButEnglish) {
  const QString lrelease = FindLrelease();
  VL_REQUIRE_ORACLE(!lrelease.isEmpty(), std::string("lrelease"));
  CRF_App* app = StartApp();
  const QString folder = app->applicationFolder + "/langs/zh_CN";
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile ts(Path("corvid.ts"));
  ASSERT_TRUE(ts.open(QIODevice::WriteOnly));
  ts.write(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
      "<context><name>VellumReader</name><message><source>Open</source>"
      "<translation>\xe6\x89\x93\xe5\xbc\x80</translation></message></context>\n</TS>\n");
  // QFile buffers its output, so the file must be closed before lrelease, a separate process,
  // reads it.
  ts.close();
  QProcess process;
  process.start(lrelease, {ts.fileName(), "-qm", folder + "/corvid_zh_CN.qm"});
  ASSERT_TRUE(process.waitForFinished(20000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();

  const QString translated = QString::fromUtf8("\xe6\x89\x93\xe5\xbc\x80");
  app->LoadTranslators(QStringLiteral("en"));
  EXPECT_EQ(QCoreApplication::translate("VellumReader", "Open"), "Open");
  // "de" selects the zh_CN files too; the two missing ones still install (empty).
  app->LoadTranslators(QStringLiteral("de"));
  EXPECT_EQ(QCoreApplication::translate("VellumReader", "Open"), translated);
  app->LoadTranslators(QStringLiteral("zh_CN"));
  EXPECT_EQ(QCoreApplication::translate("VellumReader", "Open"), translated);
  app->LoadTranslators(QStringLiteral("en"));
  EXPECT_EQ(QCoreApplication::translate("VellumReader", "Open"), "Open");
  // Puts a translation in place again; without it the check after RF_ReleaseApp would pass even if
  // nothing had been uninstalled.
  app->LoadTranslators(QStringLiteral("de"));
  RF_ReleaseApp();  // the translators uninstall themselves
  EXPECT_EQ(QCoreApplication::translate("VellumReader", "Open"), "Open");
}

// ---- TLS -----------------------------------------------------------------

struct SelfSignedIdentity {
  QSslCertificate certificate;
  QSslKey key;
};

// Builds the pair with OpenSSL and hands it to Qt as PEM text held in memory. If the key, the
// certificate or the signature cannot be made, both members stay null, which the caller has to
// check.
SelfSignedIdentity MakeSelfSigned() {
  SelfSignedIdentity out;
  // The key size is read as a size_t from a variable argument list, so a plain int literal would
  // have the wrong type there.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}),
                                                          &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  if (!key || !cert) return out;
  // The version field counts from zero: 2 stands for X.509 v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Offsets are in seconds from now, so the certificate is valid from one hour ago until one hour
  // ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  // The name belongs to the certificate: it is edited in place and must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject and the signature below uses the certificate's own key, which makes it
  // self-signed.
  X509_set_issuer_name(cert.get(), name);
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) return out;
  std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), &BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(certBio.get(), cert.get());
  PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied into a QByteArray while
  // the BIO is still alive.
  long size = BIO_get_mem_data(certBio.get(), &data);
  out.certificate = QSslCertificate(QByteArray(data, static_cast<int>(size)), QSsl::Pem);
  size = BIO_get_mem_data(keyBio.get(), &data);
  out.key = QSslKey(QByteArray(data, static_cast<int>(size)), QSsl::Rsa, QSsl::Pem);
  return out;
}

// Answers every request that gets through the handshake with 200.
class TlsServer : public QTcpServer {
 public:
  explicit TlsServer(SelfSignedIdentity id) : identity(std::move(id)) {}
  // Counts completed handshakes only; a client that breaks off earlier leaves it unchanged.
  int handshakes = 0;

 protected:
  // Replaces the plain socket QTcpServer would create. Each socket is a child of the server and is
  // deleted with it at the latest.
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    // Certificate and key must be set before startServerEncryption, which begins the handshake
    // with them.
    socket->setLocalCertificate(identity.certificate);
    socket->setPrivateKey(identity.key);
    connect(socket, &QSslSocket::encrypted, this, [this] { ++handshakes; });
    connect(socket, &QSslSocket::readyRead, socket, [socket] {
      socket->readAll();
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
      socket->disconnectFromHost();
    });
    socket->startServerEncryption();
  }

 private:
  SelfSignedIdentity identity;
};

TEST_F(AppServicesTest, UntrustedServerCertificateEndsTheRequestWithItsTlsError) {
  ASSERT_TRUE(QSslSocket::supportsSsl());
  SelfSignedIdentity identity = MakeSelfSigned();
  ASSERT_FALSE(identity.certificate.isNull());
  ASSERT_FALSE(identity.key.isNull());
  TlsServer server(identity);
  // Port 0 lets the system pick a free port, which serverPort reports once the server listens.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  CRF_App* app = StartApp();
  QNetworkAccessManager* manager = app->GetNetworkAccessManager();
  QNetworkReply* reply =
      manager->get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/orb/api/v1/x").arg(server.serverPort()))));
  // Client and server share this thread, so one event loop drives both ends. It stops when the
  // reply finishes or after 20 seconds.
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  // Tells a finished request from a loop that ended by timeout.
  ASSERT_TRUE(reply->isFinished());
  EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
  EXPECT_TRUE(reply->readAll().isEmpty());
  EXPECT_EQ(server.handshakes, 0);
  reply->deleteLater();
}

// ---- teardown ------------------------------------------------------------

QStringList g_events;
// Becomes null by itself when the manager is destroyed, so the factory's Release can record
// whether that has already happened.
QPointer<QNetworkAccessManager> g_manager;

// Notes the state of the other services at the moment of its release. Release deletes nothing, as
// the test keeps the object on its stack.
struct RecordingFactory : IRF_JSRuntimeFactory {
  IRF_JSRuntime* CreateRuntime(CRF_Document*) override { return nullptr; }
  void DestroyRuntime(IRF_JSRuntime*) override {}
  void Release() override {
    g_events << QStringLiteral("factory released, managers %1, db %2")
                    .arg(g_manager.isNull() ? "gone" : "alive")
                    .arg(QSqlDatabase::contains("zor_sqlite_connect") ? 1 : 0);
  }
};

// The address of g_events serves as a recognisable token. It is only compared, never used as a
// provider, and DestroyFakeProvider logs 1 when the same pointer comes back.
CRF_SecurityProvider* FakeProvider() {
  g_events << "provider created";
  return reinterpret_cast<CRF_SecurityProvider*>(&g_events);
}

void DestroyFakeProvider(CRF_SecurityProvider* provider) {
  g_events << QStringLiteral("provider finalised %1").arg(provider == reinterpret_cast<CRF_SecurityProvider*>(&g_events));
}

void DeleteHandler(CRF_ActionHandler*) { g_events << QStringLiteral("action handler deleted, engine %1").arg(g_vl_context ? 1 : 0); }

TEST_F(AppServicesTest, TeardownFollowsTheApplicationOrder) {
  g_events.clear();
  RF_SetSecurityProviderHooks({&FakeProvider, &DestroyFakeProvider});
  CRF_App* app = StartApp();
  EXPECT_EQ(app->GetSecurityProvider(), reinterpret_cast<CRF_SecurityProvider*>(&g_events));
  // The second call must return the same provider; a second creation would show up as an extra
  // event below.
  EXPECT_EQ(app->GetSecurityProvider(), reinterpret_cast<CRF_SecurityProvider*>(&g_events));
  g_manager = app->GetNetworkAccessManager();
  RecordingFactory factory;
  app->scriptRuntimeFactory = &factory;
  // Only the address matters: DeleteHandler ignores its argument.
  static int handlerObject = 0;
  app->SetActionHandler(reinterpret_cast<CRF_ActionHandler*>(&handlerObject), &DeleteHandler);
  // Opens the connection, so that "db 1" in the factory's event proves it was still registered at
  // that point.
  ASSERT_NE(app->GetAutoSaveDatabase(), nullptr);
  RF_ReleaseApp();
  // The hooks outlive the application object, so they are reset for the tests that follow.
  RF_SetSecurityProviderHooks({});
  EXPECT_TRUE(g_manager.isNull());
  EXPECT_EQ(g_events, QStringList({"provider created", "provider finalised 1", "factory released, managers gone, db 1",
                                   "action handler deleted, engine 1"}));
  EXPECT_FALSE(QSqlDatabase::contains("zor_sqlite_connect"));
  EXPECT_EQ(g_vl_context, nullptr);
}

// The context counts its users: the test's own init and the application make 2, RF_ReleaseApp
// takes it back to 1, and only the test's shutdown clears the global pointer.
TEST_F(AppServicesTest, AProgramThatStartedTheEngineKeepsItsContext) {
  ASSERT_TRUE(vl_global_context_init());
  vl_global_context* context = g_vl_context;
  StartApp();
  EXPECT_EQ(g_vl_context, context);
  EXPECT_EQ(context->user_count, 2);
  RF_ReleaseApp();
  ASSERT_EQ(g_vl_context, context);
  EXPECT_EQ(context->user_count, 1);
  vl_global_context_shutdown();
  EXPECT_EQ(g_vl_context, nullptr);
}

}  // namespace
