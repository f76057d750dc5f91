#include "reader/framework/network/tests/test_http_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QByteArray PatternBytes(qint64 from, qint64 count) {
  QByteArray out(static_cast<int>(count), '\0');
  for (qint64 i = 0; i < count; ++i) out[static_cast<int>(i)] = static_cast<char>('a' + (from + i) % 26);
  return out;
}

}  // namespace

// One client connection, living in the server thread.
class TestHttpConnection : public QObject {
 public:
  TestHttpConnection(TestHttpServer* owner, QTcpSocket* socket) : owner(owner), socket(socket) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this] { OnRead(); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { Pump(); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { Finish(); });
    connect(&trickle, &QTimer::timeout, this, [this] { TrickleByte(); });
  }
  ~TestHttpConnection() override {
    // The socket is a child and goes after the members: no more callbacks.
    socket->disconnect(this);
  }

 private:
  void OnRead() {
    buffer += socket->readAll();
    if (answered) return;
    if (!haveHead) {
      const int end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> lines = buffer.left(end).split('\n');
      buffer.remove(0, end + 4);
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.target = first.value(1);
      for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
          request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
      }
      haveHead = true;
      bodyLength = request.headers.value("content-length", "0").toLongLong();
      if (request.headers.value("expect").toLower() == "100-continue")
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (buffer.size() < bodyLength) return;
    request.body = buffer.left(static_cast<int>(bodyLength));
    answered = true;
    owner->Record(request);
    Answer();
  }

  void Answer() {
    QByteArray path = request.target;
    const int query = path.indexOf('?');
    if (query >= 0) path.truncate(query);
    route = owner->RouteFor(path, request);
    if (route.stallBeforeHeaders) return;
    total = route.generatedBodySize >= 0 ? route.generatedBodySize : route.body.size();
    const qint64 declared = total;
    if (route.closeAfterBytes >= 0) total = qMin(total, route.closeAfterBytes);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + route.reason + "\r\n";
    for (const auto& header : route.headers) head += header.first + ": " + header.second + "\r\n";
    if (route.sendContentLength) head += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (route.stallAfterHeaders) return;
    if (route.trickleMs > 0) {
      trickle.start(route.trickleMs);
      return;
    }
    Pump();
  }

  QByteArray Chunk(qint64 count) const {
    return route.generatedBodySize >= 0 ? PatternBytes(sent, count)
                                        : route.body.mid(static_cast<int>(sent), static_cast<int>(count));
  }

  void Pump() {
    if (!answered || route.trickleMs > 0 || route.stallAfterHeaders || route.stallBeforeHeaders ||
        done)
      return;
    while (sent < total && socket->bytesToWrite() < 4 * 1024 * 1024) {
      const qint64 count = qMin<qint64>(total - sent, 1024 * 1024);
      socket->write(Chunk(count));
      sent += count;
    }
    if (sent >= total) {
      done = true;
      socket->disconnectFromHost();
    }
  }

  void TrickleByte() {
    if (sent >= total) {
      trickle.stop();
      done = true;
      socket->disconnectFromHost();
      return;
    }
    socket->write(Chunk(1));
    ++sent;
  }

  void Finish() {
    if (finished) return;
    finished = true;
    trickle.stop();
    owner->NoteClosed();
    deleteLater();
  }

  TestHttpServer* owner;
  QTcpSocket* socket;
  QTimer trickle;
  QByteArray buffer;
  TestRequest request;
  TestRoute route;
  bool haveHead = false, answered = false, done = false, finished = false;
  qint64 bodyLength = 0, total = 0, sent = 0;
};

class TestHttpListener : public QTcpServer {
 public:
  TestHttpListener(TestHttpServer* owner, bool tls, const QSslCertificate& certificate,
                   const QSslKey& key)
      : owner(owner), tls(tls), certificate(certificate), key(key) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    QTcpSocket* socket = nullptr;
    if (tls) {
      auto* ssl = new QSslSocket;
      ssl->setLocalCertificate(certificate);
      ssl->setPrivateKey(key);
      ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
      socket = ssl;
    } else {
      socket = new QTcpSocket;
    }
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    (new TestHttpConnection(owner, socket))->setParent(this);
    if (tls) static_cast<QSslSocket*>(socket)->startServerEncryption();
  }

 private:
  TestHttpServer* owner;
  bool tls;
  QSslCertificate certificate;
  QSslKey key;
};

class TestHttpServerWorker : public QObject {
 public:
  TestHttpListener* listener = nullptr;
};

TestHttpServer::TestHttpServer() { Start(); }

TestHttpServer::TestHttpServer(const QSslCertificate& certificate, const QSslKey& key)
    : tls(true), certificate(certificate), key(key) {
  Start();
}

TestHttpServer::TestHttpServer(const QHostAddress& address) : address(address) { Start(); }

void TestHttpServer::Start() {
  worker = new TestHttpServerWorker;
  worker->moveToThread(&thread);
  thread.start();
  QSemaphore ready;
  QMetaObject::invokeMethod(worker, [this, &ready] {
    worker->listener = new TestHttpListener(this, tls, certificate, key);
    worker->listener->setParent(worker);
    worker->listener->listen(address, 0);
    port = worker->listener->serverPort();
    ready.release();
  });
  ready.acquire();
}

TestHttpServer::~TestHttpServer() {
  QMetaObject::invokeMethod(worker, [this] { delete worker; }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

QUrl TestHttpServer::Url(const QString& pathAndQuery) const {
  return QUrl(QStringLiteral("%1://%2:%3%4")
                  .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), address.toString())
                  .arg(port)
                  .arg(pathAndQuery));
}

void TestHttpServer::SetRoute(const QByteArray& path, const TestRoute& route) {
  QMutexLocker lock(&mutex);
  routes.insert(path, route);
}

void TestHttpServer::SetHandler(const QByteArray& path, const TestHandler& handler) {
  QMutexLocker lock(&mutex);
  handlers.insert(path, handler);
}

TestRoute TestHttpServer::RouteFor(const QByteArray& path, const TestRequest& request) const {
  TestHandler handler;
  {
    QMutexLocker lock(&mutex);
    handler = handlers.value(path);
  }
  return handler ? handler(request) : RouteFor(path);
}

TestRoute TestHttpServer::RouteFor(const QByteArray& path) const {
  QMutexLocker lock(&mutex);
  if (routes.contains(path)) return routes.value(path);
  TestRoute missing;
  missing.status = 404;
  missing.reason = "Not Found";
  missing.body = "missing";
  return missing;
}

void TestHttpServer::Record(const TestRequest& request) {
  QMutexLocker lock(&mutex);
  requests.append(request);
  if (!keepBodies) requests.last().body.clear();
}

void TestHttpServer::SetKeepBodies(bool keep) {
  QMutexLocker lock(&mutex);
  keepBodies = keep;
}

QList<TestRequest> TestHttpServer::Requests() const {
  QMutexLocker lock(&mutex);
  return requests;
}

void TestHttpServer::NoteClosed() {
  QMutexLocker lock(&mutex);
  ++closed;
  closedChanged.wakeAll();
}

int TestHttpServer::ConnectionsClosed() const {
  QMutexLocker lock(&mutex);
  return closed;
}

bool TestHttpServer::WaitForClosed(int n, int milliseconds) const {
  QDeadlineTimer deadline(milliseconds);
  QMutexLocker lock(&mutex);
  while (closed < n)
    if (!closedChanged.wait(&mutex, deadline)) return closed >= n;
  return true;
}

namespace {

bool RunOpenssl(const QString& folder, const QStringList& arguments, QString& error) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("openssl"), arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    error = QStringLiteral("openssl %1: %2")
                .arg(arguments.join(QLatin1Char(' ')),
                     QString::fromLocal8Bit(process.readAllStandardError()));
    return false;
  }
  return true;
}

QSslCertificate ReadCertificate(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QSslCertificate();
  return QSslCertificate(&file, QSsl::Pem);
}

TestCertificates MakeCertificates() {
  static QTemporaryDir dir;
  TestCertificates out;
  out.folder = dir.path();
  const QString f = out.folder;
  auto write = [&](const QString& name, const QByteArray& text) {
    QFile file(f + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
  };
  if (!write(QStringLiteral("ip.ext"), "subjectAltName=IP:127.0.0.1\n") ||
      !write(QStringLiteral("wrong.ext"), "subjectAltName=DNS:wrong.example\n")) {
    out.error = QStringLiteral("cannot write extension files");
    return out;
  }
  const QStringList steps[] = {
      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
       "-days", "30", "-subj", "/CN=Network Test CA"},
      {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
       "-subj", "/CN=127.0.0.1"},
      {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
       "-CAcreateserial", "-out", "good.pem", "-days", "30", "-extfile", "ip.ext"},
      {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
       "-CAcreateserial", "-out", "expired.pem", "-days", "-1", "-extfile", "ip.ext"},
      {"req", "-new", "-key", "server.key", "-out", "wrong.csr", "-subj", "/CN=wrong.example"},
      {"x509", "-req", "-in", "wrong.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
       "-CAcreateserial", "-out", "wrong.pem", "-days", "30", "-extfile", "wrong.ext"},
      {"x509", "-req", "-in", "server.csr", "-signkey", "server.key", "-out", "self.pem",
       "-days", "30", "-extfile", "ip.ext"},
  };
  for (const QStringList& step : steps)
    if (!RunOpenssl(f, step, out.error)) return out;
  out.ca = ReadCertificate(f + QStringLiteral("/ca.pem"));
  out.good = ReadCertificate(f + QStringLiteral("/good.pem"));
  out.expired = ReadCertificate(f + QStringLiteral("/expired.pem"));
  out.wrongHost = ReadCertificate(f + QStringLiteral("/wrong.pem"));
  out.selfSigned = ReadCertificate(f + QStringLiteral("/self.pem"));
  QFile key_file(f + QStringLiteral("/server.key"));
  if (key_file.open(QIODevice::ReadOnly)) out.key = QSslKey(&key_file, QSsl::Rsa, QSsl::Pem);
  out.ok = !out.ca.isNull() && !out.good.isNull() && !out.expired.isNull() &&
           !out.wrongHost.isNull() && !out.selfSigned.isNull() && !out.key.isNull();
  if (!out.ok && out.error.isEmpty()) out.error = QStringLiteral("cannot read the certificates");
  return out;
}

QByteArray UnescapeFormName(const QByteArray& text) {
  QByteArray out = text;
  out.replace("%22", "\"");
  out.replace("%0D", "\r");
  out.replace("%0A", "\n");
  return out;
}

// The quoted or plain value of key in a header value such as
// form-data; name="x"; filename="y".
QByteArray HeaderParameter(const QByteArray& value, const QByteArray& key) {
  const QByteArray needle = key + '=';
  int at = 0;
  while ((at = value.indexOf(needle, at)) >= 0) {
    const bool boundary_before = at == 0 || value[at - 1] == ' ' || value[at - 1] == ';';
    if (!boundary_before) {
      at += needle.size();
      continue;
    }
    int from = at + needle.size();
    if (from < value.size() && value[from] == '"') {
      QByteArray out;
      for (int i = from + 1; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) out += value[++i];
        else if (value[i] == '"') return UnescapeFormName(out);
        else out += value[i];
      }
      return UnescapeFormName(out);
    }
    const int end = value.indexOf(';', from);
    return value.mid(from, end < 0 ? -1 : end - from).trimmed();
  }
  return {};
}

}  // namespace

const TestCertificates& GetTestCertificates() {
  static const TestCertificates certificates = MakeCertificates();
  return certificates;
}

bool ParseTestMultipart(const QByteArray& contentType, const QByteArray& body,
                        QList<TestMultipartPart>& parts) {
  parts.clear();
  const QByteArray boundary = HeaderParameter(contentType, "boundary");
  if (boundary.isEmpty()) return false;
  const QByteArray delimiter = "--" + boundary;
  int at = body.indexOf(delimiter);
  if (at != 0) return false;
  while (true) {
    at += delimiter.size();
    if (body.mid(at, 2) == "--") return !parts.isEmpty();
    if (body.mid(at, 2) != "\r\n") return false;
    at += 2;
    const int head_end = body.indexOf("\r\n\r\n", at);
    if (head_end < 0) return false;
    TestMultipartPart part;
    for (const QByteArray& line : body.mid(at, head_end - at).split('\n')) {
      const QByteArray clean = line.endsWith('\r') ? line.chopped(1) : line;
      const int colon = clean.indexOf(':');
      if (colon <= 0) return false;
      part.headers.insert(clean.left(colon).trimmed().toLower(), clean.mid(colon + 1).trimmed());
    }
    const QByteArray disposition = part.headers.value("content-disposition");
    part.name = HeaderParameter(disposition, "name");
    part.filename = HeaderParameter(disposition, "filename");
    const int data_from = head_end + 4;
    const int next = body.indexOf("\r\n" + delimiter, data_from);
    if (next < 0) return false;
    part.data = body.mid(data_from, next - data_from);
    parts.append(part);
    at = next + 2;
  }
}
