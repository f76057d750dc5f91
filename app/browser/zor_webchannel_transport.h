// WebChannel messages over WebSocket text frames: one compact JSON object per
// text message. The wrapper hands every connection the gate accepted to the
// channel as a transport of its own.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebChannelAbstractTransport>

class CRF_WebSocketGate;
class QWebSocket;

// QObject's own members (deleteLater, destroyed, objectName and its change
// signal) are no part of any published object: a client neither sees nor
// reaches them. Every published object derives from QObject, whose members
// come first in its meta object, so they are told by their index (a call by
// name, by the name). One filter per client: it remembers which replies
// answer that client's init messages.
class ZORChannelMemberFilter {
 public:
  // False for a call, signal connection or property write naming one of
  // QObject's members; an init message is noted for its reply.
  bool Admits(const QJsonObject& incoming);
  // The message with QObject's members taken out of the object descriptions
  // (init reply, returned objects) and property updates it carries.
  QJsonObject Outgoing(QJsonObject message);
  // What a refused call is answered: no result, as an unknown method.
  static QJsonObject RefusalReply(const QJsonObject& call);
  // The same rules over the page's own transport: a script for the page's
  // main world, run before the page's scripts, that puts a filtering
  // transport in the engine's place and keeps the engine's out of reach.
  static QString PageScript();

 private:
  QList<QJsonValue> m_initIds;
};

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
  ZORChannelMemberFilter m_filter;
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
