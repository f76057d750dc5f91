/*
 * Passes text messages between the clients that CRF_WebSocketGate lets in. The gate's accepted
 * signal brings a socket into the clients list, OnTextMessage goes through that list for each
 * message, and OnDisconnected takes the socket out again. Listening, origins and the token are
 * forwarded to the gate, so this class keeps no access rules of its own.
 */
#include "reader/framework/network/rf_websocket_server.h"

#include <QWebSocket>

#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_limits.h"

namespace {

QString PeerText(const QWebSocket* socket) {
  return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

}  // namespace

CRF_WebSocketServer::CRF_WebSocketServer(const QString& serverName, QWebSocketServer::SslMode mode,
                                         QObject* parent)
    : QObject(parent),
      gate(new CRF_WebSocketGate(serverName, mode, rf_net::kRelayMaxConnections, rf_net::kRelayMaxMessageBytes,
                                 this)) {
  connect(gate, &CRF_WebSocketGate::accepted, this, &CRF_WebSocketServer::OnAccepted);
}

// Runs while the list and the gate still exist; the base class deletes children only later.
CRF_WebSocketServer::~CRF_WebSocketServer() { Close(); }

bool CRF_WebSocketServer::Listen(quint16 port) { return gate->Listen(port); }

quint16 CRF_WebSocketServer::ServerPort() const { return gate->ServerPort(); }

QHostAddress CRF_WebSocketServer::ServerAddress() const { return gate->ServerAddress(); }

// The gate closes first so that no new client arrives meanwhile. The list is copied and emptied
// before any socket is touched, as abort can emit disconnected at once.
void CRF_WebSocketServer::Close() {
  gate->Close();
  const QList<QWebSocket*> open = clients;
  clients.clear();
  for (QWebSocket* socket : open) {
    // Cuts only the connections to this object. The gate still hears the disconnect and lowers its
    // open count.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

void CRF_WebSocketServer::SetServerUrl(const QString& serverUrl) { gate->SetServerUrl(serverUrl); }

void CRF_WebSocketServer::SetAllowedOrigins(const QStringList& origins) { gate->SetAllowedOrigins(origins); }

bool CRF_WebSocketServer::EnableTokenFile(const QString& path) { return gate->EnableTokenFile(path); }

QString CRF_WebSocketServer::ServerName() const { return gate->ServerName(); }

QWebSocketServer::SslMode CRF_WebSocketServer::SecureMode() const { return gate->SecureMode(); }

void CRF_WebSocketServer::OnAccepted(QWebSocket* socket) {
  // Takes the socket over from the gate, which had made itself the parent.
  socket->setParent(this);
  clients.append(socket);
  RF_NetWriteLog(PeerText(socket) + QStringLiteral(" connected!"));
  connect(socket, &QWebSocket::textMessageReceived, this, &CRF_WebSocketServer::OnTextMessage);
  connect(socket, &QWebSocket::disconnected, this, &CRF_WebSocketServer::OnDisconnected);
}

void CRF_WebSocketServer::OnTextMessage(const QString& message) {
  // The slot learns the origin of a message from sender(), so it has to be reached through a
  // signal. With clients A, B and C, a message from A goes to B and C and is not echoed.
  auto* sender_socket = qobject_cast<QWebSocket*>(sender());
  for (QWebSocket* socket : qAsConst(clients))
    if (socket != sender_socket) socket->sendTextMessage(message);
}

void CRF_WebSocketServer::OnDisconnected() {
  auto* socket = qobject_cast<QWebSocket*>(sender());
  // Only a socket still in the list is logged and deleted, so a repeated signal has no effect.
  // Deletion is deferred because the socket is still emitting.
  if (!socket || !clients.removeOne(socket)) return;
  RF_NetWriteLog(PeerText(socket) + QStringLiteral(" disconnected!"));
  socket->deleteLater();
}

std::optional<uid_t> CRF_WebSocketServer::LookupPeerUidInTables(const QList<QByteArray>& tables, quint16 peerPort,
                                                                quint16 localPort) {
  return CRF_WebSocketGate::LookupPeerUidInTables(tables, peerPort, localPort);
}

std::optional<uid_t> CRF_WebSocketServer::LookupLoopbackPeerUid(quint16 peerPort, quint16 localPort) {
  return CRF_WebSocketGate::LookupLoopbackPeerUid(peerPort, localPort);
}
