// A relay client in a process of its own, so that a test can run it as
// another user.
//   rf_relay_peer PORT [ORIGIN]
// Prints "kept" and exits 0 when the relay still holds the connection half a
// second after the handshake; "closed" (exit 1) when it closed it after the
// handshake; "dropped" (exit 4) when the connection ended before any
// handshake reply; "timeout" (exit 2) when nothing happened in time.
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 3;
  const QString origin = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  QWebSocket socket(origin);
  auto finish = [&](const char* word, int code) {
    std::printf("%s\n", word);
    std::fflush(stdout);
    app.exit(code);
  };
  bool handshaken = false;
  QObject::connect(&socket, &QWebSocket::connected, [&] {
    handshaken = true;
    QTimer::singleShot(500, &app, [&] {
      if (socket.state() == QAbstractSocket::ConnectedState) finish("kept", 0);
    });
  });
  QObject::connect(&socket, &QWebSocket::stateChanged, [&](QAbstractSocket::SocketState state) {
    if (state == QAbstractSocket::UnconnectedState)
      handshaken ? finish("closed", 1) : finish("dropped", 4);
  });
  QTimer::singleShot(10000, &app, [&] { finish("timeout", 2); });
  socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(QString::fromLatin1(argv[1]))));
  const int code = app.exec();
  socket.disconnect();
  socket.abort();
  return code;
}
