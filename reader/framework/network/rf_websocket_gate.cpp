/*
 * Lets a connection through in three stages, each run by a Qt signal. A plain TCP listener accepts
 * the socket and OnTcpConnection looks up its owner; only then does the WebSocket server, which
 * never listens itself, get it for the handshake. During the handshake
 * OnOriginAuthenticationRequired judges the Origin, and afterwards OnNewConnection applies the
 * connection cap and the token. What is left is counted in the open set and handed out through
 * accepted. Origins on both sides of a comparison pass through NormalizeOrigin, so they compare as
 * plain strings.
 */
#include "reader/framework/network/rf_websocket_gate.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>

#include <fcntl.h>
#include <unistd.h>

#include "reader/framework/network/rf_network_app_p.h"

namespace {

QString PeerText(const QAbstractSocket* socket) {
  return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

QString PeerText(const QWebSocket* socket) {
  return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

bool IsLoopbackHex(const QByteArray& hex) {
  if (hex.size() == 8) return hex.endsWith("7F");  // 127.x.y.z, little-endian words
  if (hex.size() == 32) {
    if (hex == "00000000000000000000000001000000") return true;  // ::1
    return hex.startsWith("0000000000000000FFFF0000") && hex.endsWith("7F");
  }
  return false;
}

// "ADDR:PORT" of the table into the address hex and port.
bool SplitEndpoint(const QByteArray& field, QByteArray& address, quint16& port) {
  // "0100007F:1F90" gives the address 0100007F and port 8080, as the port is hexadecimal too.
  const int colon = field.indexOf(':');
  if (colon <= 0) return false;
  address = field.left(colon).toUpper();
  bool ok = false;
  const uint value = field.mid(colon + 1).toUInt(&ok, 16);
  if (!ok || value > 0xFFFF) return false;
  port = static_cast<quint16>(value);
  return true;
}

// One pointer for the whole process: replacing it changes the check of every gate, not of a single
// one.
CRF_WebSocketGate::PeerOwnerLookup peerOwnerLookup = &CRF_WebSocketGate::LookupLoopbackPeerUid;

}  // namespace

CRF_WebSocketGate::PeerOwnerLookup CRF_WebSocketGate::SetPeerOwnerLookup(PeerOwnerLookup lookup) {
  const PeerOwnerLookup previous = peerOwnerLookup;
  peerOwnerLookup = lookup ? lookup : &CRF_WebSocketGate::LookupLoopbackPeerUid;
  return previous;
}

CRF_WebSocketGate::CRF_WebSocketGate(const QString& serverName, QWebSocketServer::SslMode mode,
                                     int maxConnections, int64_t maxMessageBytes, QObject* parent)
    : QObject(parent),
      listener(new QTcpServer(this)),
      server(new QWebSocketServer(serverName, mode, this)),
      maxConnections(maxConnections),
      maxMessageBytes(maxMessageBytes) {
  connect(listener, &QTcpServer::newConnection, this, &CRF_WebSocketGate::OnTcpConnection);
  connect(server, &QWebSocketServer::newConnection, this, &CRF_WebSocketGate::OnNewConnection);
  // The server reads the verdict from the authenticator as soon as the signal returns, so the slot
  // has to run directly; a queued call would come too late.
  connect(server, &QWebSocketServer::originAuthenticationRequired, this,
          &CRF_WebSocketGate::OnOriginAuthenticationRequired, Qt::DirectConnection);
}

CRF_WebSocketGate::~CRF_WebSocketGate() { Close(); }

bool CRF_WebSocketGate::Listen(quint16 port) {
  // The listener hands plain TCP sockets on; TLS would need a certificate
  // these servers do not have.
  if (server->secureMode() != QWebSocketServer::NonSecureMode) {
    Log(QStringLiteral("a secure server has no certificate; not listening"));
    return false;
  }
  return listener->listen(QHostAddress(QHostAddress::LocalHost), port);
}

bool CRF_WebSocketGate::IsListening() const { return listener->isListening(); }
quint16 CRF_WebSocketGate::ServerPort() const { return listener->serverPort(); }
QHostAddress CRF_WebSocketGate::ServerAddress() const { return listener->serverAddress(); }
QString CRF_WebSocketGate::ErrorString() const { return listener->errorString(); }
QString CRF_WebSocketGate::ServerName() const { return server->serverName(); }
QWebSocketServer::SslMode CRF_WebSocketGate::SecureMode() const { return server->secureMode(); }

void CRF_WebSocketGate::Close() {
  listener->close();
  server->close();
}

QString CRF_WebSocketGate::NormalizeOrigin(const QString& text) {
  const QUrl url(text.trimmed());
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  int port = url.port();
  if (port < 0) {
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) port = 80;
    else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) port = 443;
  }
  return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

void CRF_WebSocketGate::SetServerUrl(const QString& serverUrl) { serverOrigin = NormalizeOrigin(serverUrl); }

// Replaces the earlier list. Entries that are no origin are dropped silently.
void CRF_WebSocketGate::SetAllowedOrigins(const QStringList& origins) {
  allowedOrigins.clear();
  for (const QString& origin : origins) {
    const QString normalized = NormalizeOrigin(origin);
    if (!normalized.isEmpty()) allowedOrigins.append(normalized);
  }
}

// 32 random bytes become 64 hex digits. The token member changes only after the file is completely
// written, so a failed call does not alter what clients must present.
bool CRF_WebSocketGate::EnableTokenFile(const QString& path) {
  QByteArray bytes(32, '\0');
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                       reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
  const QByteArray text = bytes.toHex();
  const QByteArray native = QFile::encodeName(path);
  ::unlink(native.constData());
  // O_EXCL makes the call fail if anything exists at the path, so the token never goes into a file
  // or link somebody else put there. That is also why an old file is unlinked first.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, text.constData(), static_cast<size_t>(text.size())) == static_cast<ssize_t>(text.size());
  // A write error may show up only at close, so both results count, and a partly written token is
  // removed.
  if (::close(fd) != 0 || !written) {
    ::unlink(native.constData());
    return false;
  }
  token = QString::fromLatin1(text);
  return true;
}

bool CRF_WebSocketGate::IsAllowedOrigin(const QString& origin) const {
  const QString normalized = NormalizeOrigin(origin);
  // serverOrigin is empty until a valid server URL is set; without this test an unusable Origin
  // would equal it.
  if (normalized.isEmpty()) return false;
  return normalized == serverOrigin || allowedOrigins.contains(normalized);
}

void CRF_WebSocketGate::Log(const QString& text) const { RF_NetWriteLog(server->serverName() + QStringLiteral(": ") + text); }

void CRF_WebSocketGate::OnOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator) {
  // Without Origin the caller is a local program; the listener has already
  // checked that it runs as this user.
  const QString origin = authenticator->origin();
  const bool allowed = origin.isEmpty() || IsAllowedOrigin(origin);
  if (!allowed) Log(QStringLiteral("handshake refused: Origin \"%1\" is not allowed").arg(origin));
  authenticator->setAllowed(allowed);
}

void CRF_WebSocketGate::OnTcpConnection() {
  while (QTcpSocket* socket = listener->nextPendingConnection()) {
    // Any local process can write any Origin: the socket owner is the only
    // proof of who is connecting, so it is checked before a byte is read.
    const auto uid = peerOwnerLookup(socket->peerPort(), socket->localPort());
    // An owner that cannot be found is treated like a foreign one: refused. The socket is aborted
    // here and never reaches the WebSocket server.
    if (!uid || *uid != ::getuid()) {
      Log(PeerText(socket) + QStringLiteral(" refused: connection of another user (uid %1)")
                                 .arg(uid ? QString::number(*uid) : QStringLiteral("unknown")));
      socket->abort();
      socket->deleteLater();
      continue;
    }
    server->handleConnection(socket);
  }
}

void CRF_WebSocketGate::OnNewConnection() {
  while (QWebSocket* socket = server->nextPendingConnection()) {
    socket->setParent(this);
    QString refusal;
    // The new socket is not in the set yet, so with a cap of 2 and two open the third is refused.
    // The handshake is already done at this point, which is why a refusal is a close frame with a
    // reason.
    if (open.size() >= maxConnections) refusal = QStringLiteral("too many connections");
    if (refusal.isEmpty() && !token.isEmpty() &&
        QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token")) != token)
      refusal = QStringLiteral("missing token");
    if (!refusal.isEmpty()) {
      Log(PeerText(socket) + QStringLiteral(" refused: ") + refusal);
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
      socket->deleteLater();
      continue;
    }
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(maxMessageBytes));
    open.insert(socket);
    // Either signal may come first, or both may come; removing an absent entry does nothing. The
    // set holds QObject pointers used purely as keys, since in destroyed the QWebSocket part no
    // longer exists.
    const auto forget = [this, socket] { open.remove(socket); };
    connect(socket, &QWebSocket::disconnected, this, forget);
    connect(socket, &QObject::destroyed, this, forget);
    // Emitted last, so receivers find the size limit set and the socket counted.
    emit accepted(socket);
  }
}

// The row wanted is the peer's own end, so its local port is compared with peerPort. For a peer on
// port 51000 connected to 9000 it has 0100007F:C738 as local and 0100007F:2328 as remote address,
// and field 7 holds the uid. The row of this process's end has the ports the other way round and
// is passed over. Short or malformed rows are skipped; without a match the result is empty.
std::optional<uid_t> CRF_WebSocketGate::LookupPeerUidInTables(const QList<QByteArray>& tables, quint16 peerPort,
                                                             quint16 localPort) {
  for (const QByteArray& table : tables) {
    const QList<QByteArray> lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) {  // line 0 is the heading
      const QList<QByteArray> fields = lines[i].simplified().split(' ');
      // sl local rem st tx:rx tr:when retrnsmt uid ...
      if (fields.size() < 8) continue;
      QByteArray local_address, remote_address;
      quint16 local_port = 0, remote_port = 0;
      if (!SplitEndpoint(fields[1], local_address, local_port) || !SplitEndpoint(fields[2], remote_address, remote_port))
        continue;
      if (local_port != peerPort || remote_port != localPort) continue;
      if (!IsLoopbackHex(local_address) || !IsLoopbackHex(remote_address)) continue;
      bool ok = false;
      const uint uid = fields[7].toUInt(&ok);
      if (ok) return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

std::optional<uid_t> CRF_WebSocketGate::LookupLoopbackPeerUid(quint16 peerPort, quint16 localPort) {
  QList<QByteArray> tables;
  // Both tables are needed: a client using an IPv6 socket for an IPv4 address is listed in tcp6. A
  // table that cannot be opened is left out.
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(path));
    // /proc files report size 0, so read to the end.
    if (file.open(QIODevice::ReadOnly)) tables.append(file.readAll());
  }
  return LookupPeerUidInTables(tables, peerPort, localPort);
}
