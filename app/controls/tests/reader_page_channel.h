// Shared by the reader-control tests: a page talking to published objects
// over a real WebChannel on a loopback WebSocket, as the browser client does.
#pragma once

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>
#include <utility>
#include <vector>

#include "app/controls/tests/controls_test_support.h"

class SocketTransport : public QWebChannelAbstractTransport {
 public:
  explicit SocketTransport(QWebSocket* socket) : socket(socket) {
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
      emit messageReceived(QJsonDocument::fromJson(text.toUtf8()).object(), this);
    });
  }
  void sendMessage(const QJsonObject& message) override {
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }

 private:
  QWebSocket* socket;
};

// The objects are published under their names; Open connects the page and
// asks for the published objects (the reply is received's first message).
class PageChannel {
 public:
  explicit PageChannel(const std::vector<std::pair<QString, QObject*>>& objects) {
    for (const auto& [name, object] : objects) channel.registerObject(name, object);
    QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
      sockets.emplace_back(server.nextPendingConnection());
      transports.push_back(std::make_unique<SocketTransport>(sockets.back().get()));
      channel.connectTo(transports.back().get());
    });
    QObject::connect(&page, &QWebSocket::textMessageReceived, [this](const QString& text) {
      received.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
  }
  ~PageChannel() {
    page.close();
    for (auto& transport : transports) channel.disconnectFrom(transport.get());
  }
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // False when the page could not connect or got no answer to its init.
  bool Open() {
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) return false;
    page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
    if (!WaitUntil([this] { return page.state() == QAbstractSocket::ConnectedState && !transports.empty(); }))
      return false;
    Send({{"type", 3}, {"id", 1}});
    return WaitUntil([this] { return !received.isEmpty(); });
  }
  void Send(const QJsonObject& message) {
    page.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }

  QList<QJsonObject> received;

 private:
  QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
  QWebChannel channel;
  std::vector<std::unique_ptr<QWebSocket>> sockets;
  std::vector<std::unique_ptr<SocketTransport>> transports;
  QWebSocket page;
};
