#include "app/browser/zor_webchannel_transport.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

#include "reader/framework/network/rf_websocket_gate.h"

WebSocketTransport::WebSocketTransport(QWebSocket* socket) : QWebChannelAbstractTransport(socket), m_socket(socket) {
  connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketTransport::textMessageReceived);
  connect(socket, &QWebSocket::disconnected, this, &WebSocketTransport::socketDisconnected);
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
  // Handled from the event loop, not inside the socket's reading: a call
  // may open a modal box, and the socket must not be read again, closed or
  // freed by the box's loop while its own frame is still below.
  const QJsonObject object = message.object();
  QMetaObject::invokeMethod(
      this,
      [this, object] {
        ++m_handling;
        emit messageReceived(object, this);
        // Deleted from here, the deletion waits for the loop that delivered
        // this call.
        if (--m_handling == 0 && m_disconnected) deleteLater();
      },
      Qt::QueuedConnection);
}

void WebSocketTransport::socketDisconnected() {
  m_disconnected = true;
  // Deleted inside a nested loop (a box a call of this client opened), the
  // transport and its socket would be gone when the call returns into them.
  if (m_handling == 0) deleteLater();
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
