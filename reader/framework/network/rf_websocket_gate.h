// The handshake check shared by the client's local WebSocket servers (the
// relay and the WebChannel server).
//
// It listens on the loopback address only. Every connection must come from a
// process of the same user (the owner of the peer's socket); another user's
// is dropped before the handshake is read, whatever Origin it would send.
// The handshake is then accepted when its Origin is the configured server's
// origin or in the allow-list, or when it has none (a local program).
// Connections beyond the cap are refused, and a client sending a message over
// the size cap is closed. Only plain connections are served. An optional
// per-start token (off by default) must then be given as the "token" query
// item of the request URL. Every refused peer is logged with the reason.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWebSocketServer>

#include <cstdint>
#include <optional>
#include <sys/types.h>

class QTcpServer;
class QWebSocket;
class QWebSocketCorsAuthenticator;

class CRF_WebSocketGate : public QObject {
  Q_OBJECT

 public:
  CRF_WebSocketGate(const QString& serverName, QWebSocketServer::SslMode mode, int maxConnections,
                    int64_t maxMessageBytes, QObject* parent = nullptr);
  ~CRF_WebSocketGate() override;

  // Listens on 127.0.0.1 (port 0 picks a free port). There is deliberately no
  // way to listen on another address. False in SecureMode.
  bool Listen(quint16 port);
  bool IsListening() const;
  quint16 ServerPort() const;
  QHostAddress ServerAddress() const;
  QString ErrorString() const;
  // Stops listening; sockets already handed out stay with their owners.
  void Close();

  // The "server" setting: its scheme, host and port form the allowed origin.
  void SetServerUrl(const QString& serverUrl);
  // Further allowed origins ("scheme://host[:port]").
  void SetAllowedOrigins(const QStringList& origins);
  // Writes a new random token to the user-only file at path (0600) and from
  // then on requires it; false when the file cannot be written.
  bool EnableTokenFile(const QString& path);

  // The accepted connections not yet disconnected.
  int OpenCount() const { return open.size(); }
  QString ServerName() const;
  QWebSocketServer::SslMode SecureMode() const;

  // "scheme://host:port" with the scheme's default port filled in; empty
  // when the text is no origin.
  static QString NormalizeOrigin(const QString& text);
  // The owner uid of the loopback TCP socket whose local port is peerPort and
  // whose remote port is localPort, read from /proc/net/tcp and /proc/net/tcp6.
  static std::optional<uid_t> LookupLoopbackPeerUid(quint16 peerPort, quint16 localPort);
  // The same over given table texts (the /proc/net/tcp format).
  static std::optional<uid_t> LookupPeerUidInTables(const QList<QByteArray>& tables, quint16 peerPort,
                                                    quint16 localPort);

  // How the listener finds a peer's owner; LookupLoopbackPeerUid unless a
  // test puts another in (nullptr puts the table lookup back). Returns the
  // one it replaces. Lets tests reach answers the real table never gives
  // this process, such as an owner that cannot be found.
  using PeerOwnerLookup = std::optional<uid_t> (*)(quint16 peerPort, quint16 localPort);
  static PeerOwnerLookup SetPeerOwnerLookup(PeerOwnerLookup lookup);

 signals:
  // A checked connection; the receiver takes it (re-parents it).
  void accepted(QWebSocket* socket);

 private slots:
  void OnTcpConnection();
  void OnNewConnection();
  void OnOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator);

 private:
  bool IsAllowedOrigin(const QString& origin) const;
  void Log(const QString& text) const;

  QTcpServer* listener = nullptr;      // child of this; accepts and checks the peer's user
  QWebSocketServer* server = nullptr;  // child of this; handshakes what the listener passed
  QSet<QObject*> open;                 // accepted sockets until they disconnect
  int maxConnections;
  int64_t maxMessageBytes;
  QString serverOrigin;
  QStringList allowedOrigins;
  QString token;  // empty: no token required
};
