// WebChannel messages over WebSocket text frames: one compact JSON object per
// text message. The wrapper hands every connection the gate accepted to the
// channel as a transport of its own.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebChannelAbstractTransport>

class CRF_WebSocketGate;
class QWebSocket;

class WebSocketTransport : public QWebChannelAbstractTransport {
  Q_OBJECT

 public:
  // The socket becomes the transport's parent; the transport deletes itself
  // when the socket disconnects, once no message of it is being handled.
  explicit WebSocketTransport(QWebSocket* socket);
  ~WebSocketTransport() override;

  void sendMessage(const QJsonObject& message) override;

 private slots:
  void textMessageReceived(const QString& message);
  void socketDisconnected();

 private:
  QWebSocket* m_socket;
  // Messages of this transport being handled: a call may open a modal box
  // whose event loop sees the disconnection while the socket's own frame
  // still runs below it.
  int m_handling = 0;
  bool m_disconnected = false;
};

class WebSocketClientWrapper : public QObject {
  Q_OBJECT

 public:
  explicit WebSocketClientWrapper(CRF_WebSocketGate* server, QObject* parent = nullptr);

 signals:
  void clientConnected(WebSocketTransport* client);

 private slots:
  void handleNewConnection(QWebSocket* socket);

 private:
  CRF_WebSocketGate* m_server;  // not owned
  QList<QPointer<WebSocketTransport>> m_transports;
};
