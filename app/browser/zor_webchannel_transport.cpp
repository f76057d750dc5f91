#include "app/browser/zor_webchannel_transport.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

#include "reader/framework/network/rf_websocket_gate.h"

WebSocketTransport::WebSocketTransport(QWebSocket* socket) : QWebChannelAbstractTransport(socket), m_socket(socket) {
  connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketTransport::textMessageReceived);
  connect(socket, &QWebSocket::disconnected, this, &WebSocketTransport::deleteLater);
  // Deleted with its socket (as its child): nothing is left to schedule then.
  connect(socket, &QObject::destroyed, this, [this] { m_socket = nullptr; });
}

WebSocketTransport::~WebSocketTransport() {
  if (m_socket) m_socket->deleteLater();
}

void WebSocketTransport::sendMessage(const QJsonObject& message) {
  if (m_socket) m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void WebSocketTransport::textMessageReceived(const QString& messageData) {
  QJsonParseError error;
  const QJsonDocument message = QJsonDocument::fromJson(messageData.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    qWarning() << "Failed to parse text message as JSON object:" << messageData << "Error is:" << error.errorString();
    return;
  }
  if (!message.isObject()) {
    qWarning() << "Received JSON message that is not an object: " << messageData;
    return;
  }
  emit messageReceived(message.object(), this);
}

WebSocketClientWrapper::WebSocketClientWrapper(CRF_WebSocketGate* server, QObject* parent)
    : QObject(parent), m_server(server) {
  connect(server, &CRF_WebSocketGate::accepted, this, &WebSocketClientWrapper::handleNewConnection);
}

void WebSocketClientWrapper::handleNewConnection(QWebSocket* socket) {
  // The socket leaves the gate for the wrapper; the transport (its child)
  // goes with it.
  socket->setParent(this);
  auto* transport = new WebSocketTransport(socket);
  m_transports.removeAll(nullptr);
  m_transports.append(transport);
  emit clientConnected(transport);
}
