// The relay WebSocket server: every text message from one connected client is
// sent on, unchanged, to all the other clients. Binary frames are not relayed.
// Who may connect is decided by CRF_WebSocketGate:
//
// It listens on the loopback address only. Every connection must come from a
// process of the same user (the owner of the peer's socket); another user's
// is dropped before the handshake is read, whatever Origin it would send.
// The handshake is then accepted when its Origin is the configured server's
// origin or in the allow-list, or when it has none (a local program).
// Connections beyond the cap are refused, and a client sending a message over
// the size cap is closed. Only plain connections are served: the relay has no
// certificate, so a server made for SecureMode does not listen. An optional per-start token (off by
// default) must then be given as the "token" query item of the request URL.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocketServer>

#include <optional>
#include <sys/types.h>

#include "reader/framework/network/rf_websocket_gate.h"

class QWebSocket;

class CRF_WebSocketServer : public QObject {
  Q_OBJECT

 public:
  CRF_WebSocketServer(const QString& serverName, QWebSocketServer::SslMode mode,
                      QObject* parent = nullptr);
  ~CRF_WebSocketServer() override;

  // Listens on 127.0.0.1 (port 0 picks a free port). There is deliberately no
  // way to listen on another address. False in SecureMode.
  bool Listen(quint16 port);
  quint16 ServerPort() const;
  void Close();

  // The "server" setting: its scheme, host and port form the allowed origin.
  void SetServerUrl(const QString& serverUrl);
  // Further allowed origins ("scheme://host[:port]").
  void SetAllowedOrigins(const QStringList& origins);

  // Writes a new random token to the user-only file at path (0600) and from
  // then on requires it; false when the file cannot be written.
  bool EnableTokenFile(const QString& path);

  int ClientCount() const { return clients.size(); }
  // The inner server stays private: through it one could listen elsewhere.
  QString ServerName() const;
  QWebSocketServer::SslMode SecureMode() const;
  QHostAddress ServerAddress() const;

  // The owner uid of the loopback TCP socket whose local port is peerPort and
  // whose remote port is localPort, read from /proc/net/tcp and /proc/net/tcp6.
  static std::optional<uid_t> LookupLoopbackPeerUid(quint16 peerPort, quint16 localPort);
  // The same over given table texts (the /proc/net/tcp format).
  static std::optional<uid_t> LookupPeerUidInTables(const QList<QByteArray>& tables,
                                                    quint16 peerPort, quint16 localPort);

 private slots:
  void OnAccepted(QWebSocket* socket);
  void OnTextMessage(const QString& message);
  void OnDisconnected();

 private:
  CRF_WebSocketGate* gate = nullptr;  // child of this; the handshake check
  QList<QWebSocket*> clients;         // children of this
};
