// A loopback HTTP(S) server for the network tests. It runs in a thread of its
// own (the waits under test exclude socket notifiers on the waiting thread),
// answers each path with a scripted reply and records every request.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <functional>
#include <memory>

struct TestRoute {
  int status = 200;
  QByteArray reason = "OK";
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  qint64 generatedBodySize = -1;  // >= 0: send that many bytes of a fixed pattern
  bool sendContentLength = true;
  int trickleMs = 0;              // > 0: one body byte every trickleMs
  bool stallAfterHeaders = false; // headers, then silence until the client leaves
  bool stallBeforeHeaders = false;
  qint64 closeAfterBytes = -1;    // >= 0: drop the connection after that many body bytes
};

struct TestRequest {
  QByteArray method;
  QByteArray target;                    // path and query as sent
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
};

// A reply made from the request (called on the server's thread).
using TestHandler = std::function<TestRoute(const TestRequest&)>;

class TestHttpServerWorker;

class TestHttpServer {
 public:
  // Without certificate: plain HTTP. With one: every connection is TLS.
  TestHttpServer();
  TestHttpServer(const QSslCertificate& certificate, const QSslKey& key);
  // Plain HTTP on another loopback address (127.0.0.2: another host to a
  // client, though the same machine).
  explicit TestHttpServer(const QHostAddress& address);
  ~TestHttpServer();

  quint16 Port() const { return port; }
  QUrl Url(const QString& pathAndQuery) const;

  void SetRoute(const QByteArray& path, const TestRoute& route);
  // A path with a handler answers through it instead of a fixed route.
  void SetHandler(const QByteArray& path, const TestHandler& handler);
  QList<TestRequest> Requests() const;
  // Off: requests are recorded without their bodies (benchmarks).
  void SetKeepBodies(bool keep);
  int ConnectionsClosed() const;
  // Blocks (no event loop) until n connections were closed by either side.
  bool WaitForClosed(int n, int milliseconds) const;

  // Called by the worker thread.
  TestRoute RouteFor(const QByteArray& path) const;
  TestRoute RouteFor(const QByteArray& path, const TestRequest& request) const;
  void Record(const TestRequest& request);
  void NoteClosed();

 private:
  void Start();

  QThread thread;
  TestHttpServerWorker* worker = nullptr;
  quint16 port = 0;
  QHostAddress address{QHostAddress::LocalHost};
  bool tls = false;
  QSslCertificate certificate;
  QSslKey key;
  mutable QMutex mutex;
  mutable QWaitCondition closedChanged;
  QMap<QByteArray, TestRoute> routes;
  QMap<QByteArray, TestHandler> handlers;
  QList<TestRequest> requests;
  int closed = 0;
  bool keepBodies = true;
};

// Certificates made with the openssl command line in a temporary folder.
struct TestCertificates {
  bool ok = false;
  QString folder;
  QSslCertificate ca;
  QSslCertificate good, expired, wrongHost, selfSigned;
  QSslKey key;  // one key for every server certificate
  QString error;
};
// Made once per process.
const TestCertificates& GetTestCertificates();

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

struct TestMultipartPart {
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray name, filename;             // from Content-Disposition, unescaped
  QByteArray data;
};
// Parses a multipart/form-data body by the boundary of the Content-Type
// value; false on any syntax fault.
bool ParseTestMultipart(const QByteArray& contentType, const QByteArray& body,
                        QList<TestMultipartPart>& parts);
