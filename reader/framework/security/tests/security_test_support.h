// Shared fixtures of the security tests: the engine and a Qt application for
// the whole program, a fake host, a loopback HTTP(S) server with canned and
// misbehaving replies, a throw-away PKI made with the openssl CLI, and the
// openssl OCSP responder on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QDir>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/vl_widestring.h"
#include "reader/framework/security/rf_security_host.h"
#include "tests/support/vl_oracle_tool.h"

namespace sec_test {

// Runs a program and waits for it; true on exit code 0. Output goes to `out`.
bool run(const QString& program, const QStringList& args, const QString& dir = QString(),
         QByteArray* out = nullptr, const QByteArray& input = QByteArray());
// The program is on PATH (the oracle lookup of every test).
bool have_tool(const char* name);
// Skips, or fails under CI, when the tool is missing.
#define SEC_REQUIRE_TOOL(name) VL_REQUIRE_TOOL(name)

QByteArray read_file(const QString& path);
bool write_file(const QString& path, const QByteArray& data);

X509* load_cert(const QString& path);
EVP_PKEY* load_key(const QString& path);

// A fake application: folders in a temporary directory, settings in fields.
class fake_host : public IRF_SecurityHost {
 public:
  QString GetAppFolder() const override { return app_folder; }
  QString GetUserDataFolder() const override { return data_folder; }
  bool IsClientMode() const override { return client_mode; }
  QString GetOcspUrl() const override { return ocsp_url; }
  QString MapDomain(const QString& host) const override { return domains.value(host); }
  x509_store_st* GetTrustStore() const override { return trust; }
  void WriteLog(int32_t kind, const QString& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(text);
  }
  QString GetPreferenceString(const QString& key, const QString& fallback) const override {
    return preferences.value(key, fallback);
  }
  QStringList GetPreferenceChildAttributes(const QString& key, const QString&, const QString&) const override {
    return children.value(key);
  }
  float GetScaleX() const override { return scale_x; }
  float GetScaleY() const override { return scale_y; }

  QStringList log_lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }

  QString app_folder, data_folder, ocsp_url;
  bool client_mode = false;
  QMap<QString, QString> domains;
  QMap<QString, QString> preferences;
  QMap<QString, QStringList> children;
  x509_store_st* trust = nullptr;
  float scale_x = 1.0f, scale_y = 1.0f;
  std::mutex mutex;
  QStringList log;
};

// Installs a fake host for the scope.
struct host_scope {
  explicit host_scope(fake_host* host) { RF_SetSecurityHost(host); }
  ~host_scope() { RF_SetSecurityHost(nullptr); }
};

struct http_request {
  std::string raw;   // head and body as received
  std::string head;  // up to and without the empty line
  std::string body;
  std::string method, path;
  std::string header(const std::string& name) const;
};

// What the server does with one connection.
struct http_reply {
  std::string bytes;          // written as they are
  bool keep_open = false;     // leave the connection open after writing
  bool silent = false;        // read the request, answer nothing, keep open
  bool endless_head = false;  // write header lines until the peer goes
};

// A loopback server on 127.0.0.1 port 0, one thread per connection; plain
// HTTP or TLS with a given certificate.
class http_server {
 public:
  using handler = std::function<http_reply(const http_request&)>;
  explicit http_server(handler on_request, const QString& tls_cert = QString(), const QString& tls_key = QString(),
                       int port = 0);
  ~http_server();
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  std::vector<http_request> requests();
  void clear_requests();
  void set_handler(handler on_request);

  static http_reply ok(const std::string& body, const std::string& type = "application/octet-stream");
  static http_reply status(int code);

 private:
  void accept_loop();
  void serve(int fd);
  int listen_fd_ = -1;
  int port_ = 0;
  bool tls_ = false;
  SSL_CTX* ssl_ctx_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  handler handler_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
  std::vector<http_request> requests_;
};

// A port that was free a moment ago (for programs that need a number).
int free_port();

// The throw-away PKI in a folder: root and intermediate CAs with CRLs and an
// index for `openssl ocsp`, signers of every kind, an OCSP responder, a TSA
// and a TLS server certificate for 127.0.0.1.
class test_pki {
 public:
  // crl_port: the HTTP server that serves "/root.crl" and "/inter.crl";
  // ocsp_port: where the OCSP responder will listen.
  bool build(const QString& dir, int crl_port, int ocsp_port, int named_ocsp_port,
             const QByteArray& seal_png = QByteArray());
  QString path(const QString& name) const { return dir_ + "/" + name; }
  // Revokes `name` (signed by the intermediate) and regenerates inter.crl.
  bool revoke(const QString& name);
  bool make_crls();
  // Revocation time of a revoked certificate as in the index (UTC seconds).
  int64_t revocation_time(const QString& name) const;
  X509_STORE* new_store() const;  // root only
  STACK_OF(X509)* new_untrusted() const;  // intermediate
  QString dir_;
};

// `openssl ocsp` serving the intermediate's index on 127.0.0.1:port.
class ocsp_responder {
 public:
  bool start(const test_pki& pki, int port);
  ~ocsp_responder();
  qint64 pid = 0;
};

// A test with the PKI built once per program: the CRL server (serving
// "/root.crl" and "/inter.crl" from the files, DER unless `serve_pem`), the
// port reserved for the OCSP responder, and a fake host whose trust store
// holds the root.
class pki_test : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The CRL server's own handler (tests that replace it get it back).
  static http_reply default_crl_reply(const http_request& request);
  // Starts `openssl ocsp` on the reserved port (once per program).
  static bool start_ocsp();
  static X509* cert(const QString& name);  // new reference

  static std::unique_ptr<QTemporaryDir> dir;
  static std::unique_ptr<test_pki> pki;
  static std::unique_ptr<http_server> crl_server;
  static std::unique_ptr<ocsp_responder> responder;
  static int ocsp_port;
  // Port named by the "ocsp_named" signer (host "ocsp.invalid").
  static int named_ocsp_port;
  static std::atomic<bool> serve_pem;
  static X509_STORE* store;

  fake_host host;
  std::unique_ptr<host_scope> scope;
  std::unique_ptr<QTemporaryDir> data;
};

// A SoftHSM2 token in a folder of its own (SOFTHSM2_CONF points there).
class softhsm_token {
 public:
  static constexpr const char* module = "/usr/lib/softhsm/libsofthsm2.so";
  static bool available();
  bool init(const QString& dir, const QString& label, const QString& pin);
  // Certificate and private key of the PKI's `name`, with CKA_ID `id_hex`.
  bool write_identity(const test_pki& pki, const QString& name, const QString& id_hex);
  bool write_data(const QString& file, const QString& label, bool private_object);
  bool remove();
  QString dir_, label_, pin_;
};

// SoftHSM2 and pkcs11-tool present; under CI=true their absence fails.
#define SEC_REQUIRE_SOFTHSM()                                                         \
  do {                                                                                \
    if (!sec_test::softhsm_token::available()) {                                      \
      if (qEnvironmentVariable("CI") == "true") FAIL() << "SoftHSM2 or pkcs11-tool missing"; \
      GTEST_SKIP() << "SoftHSM2 or pkcs11-tool missing";                              \
    }                                                                                 \
  } while (0)

// A PKI test with a fresh SoftHSM2 token "Site Token" (PIN 123456); the
// process-wide PKCS#11 registry is released after each test.
class softhsm_test : public pki_test {
 public:
  void SetUp() override;
  void TearDown() override;
  // A flat-colour PNG written to the token as a data object labelled `label`.
  void write_picture(const QString& label, bool private_object, int width, int height, uint32_t argb);
  // Registers SoftHSM2 as the configured module (creating the registry).
  void register_module();
  softhsm_token token;
};

// Text helpers.
vl_widestring wide(const QString& text);
QString qt(const vl_widestring& text);
// An image encoded as `format`, with the resolution set when dots_per_metre > 0.
QByteArray encode_image(const QImage& image, const char* format, int dots_per_metre = 0);
// A PNG without its pHYs chunk (Qt always writes one).
QByteArray without_phys(QByteArray png);

// A PKCS#12 file of the PKI's `name` (legacy: RC2/3DES, else OpenSSL 3's AES).
bool make_pfx(const test_pki& pki, const QString& name, const QString& password, bool legacy, const QString& out);

// Engine and QApplication for the whole program.
class environment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace sec_test
