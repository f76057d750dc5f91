/*
 * Finds out whether a program with the same key already runs and passes the start on to it. The
 * client side is tried first: an answer on the socket path ends with this process marked
 * secondary, silence makes it the listener. From then on control arrives through newConnection,
 * and OnNewConnection reads one message per connection, emits it and raises the window. The key
 * and the hand-over text are read inside InitLocalServer, so both must be set before it is called.
 */
#include "reader/framework/network/rf_singleton_application.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_limits.h"

SingletonApplication::SingletonApplication(int& argc, char** argv) : QApplication(argc, argv) {}

SingletonApplication::~SingletonApplication() = default;

// The key becomes a file name, so one with a slash is refused: it could lead out of the folder.
// Folder /run/user/1000 and key mw_zor_client give /run/user/1000/mw_zor_client. Being absolute,
// the path is used by Qt as it stands.
QString SingletonApplication::LocalServerPath() const {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty()) folder = RF_GetPrivateTempDir();
  if (folder.isEmpty() || instanceKey.isEmpty() || instanceKey.contains(QLatin1Char('/'))) return {};
  return folder + QLatin1Char('/') + instanceKey;
}

bool SingletonApplication::IsListening() const { return localServer && localServer->isListening(); }

// True covers both outcomes, so the caller has to look at IsSecondary to learn which one it got.
bool SingletonApplication::InitLocalServer() {
  const QString path = LocalServerPath();
  if (path.isEmpty()) return false;

  {
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (socket.waitForConnected(rf_net::kInstanceConnectWaitMs)) {
      const QStringList args = arguments();
      // Argument 0 is the program itself, so a bare start sends an empty message, which still
      // raises the other window.
      const QString message = handOverSet ? handOver : args.size() > 1 ? args.last() : QString();
      socket.write(message.toUtf8());
      socket.waitForBytesWritten(rf_net::kInstanceWriteWaitMs);
      socket.disconnectFromServer();
      isSecondary = true;
      return true;
    }
  }

  if (!localServer) {
    localServer = new QLocalServer(this);
    // Socket options take effect when listening starts, so they are set before listen.
    localServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(localServer, &QLocalServer::newConnection, this,
            &SingletonApplication::OnNewConnection);
  }
  if (localServer->listen(path)) return true;
  // Nobody answered, so a socket of that name is left from an instance that
  // died. Only our own path is ever removed.
  if (localServer->serverError() == QAbstractSocket::AddressInUseError &&
      QLocalServer::removeServer(path))
    return localServer->listen(path);
  return false;
}

void SingletonApplication::OnNewConnection() {
  // One signal may stand for several waiting connections, hence the loop.
  while (QLocalSocket* socket = localServer->nextPendingConnection()) {
    socket->setReadBufferSize(rf_net::kInstanceMessageMaxBytes);
    QByteArray message;
    QElapsedTimer clock;
    clock.start();
    // Read until the peer is done, the cap is reached or the second is over.
    while (message.size() < rf_net::kInstanceMessageMaxBytes) {
      message += socket->read(rf_net::kInstanceMessageMaxBytes - message.size());
      if (message.size() >= rf_net::kInstanceMessageMaxBytes) break;
      if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0) break;
      // The wait shrinks with the time already used, so a peer trickling bytes cannot extend its
      // turn.
      const qint64 left = rf_net::kInstanceReadWaitMs - clock.elapsed();
      if (left <= 0) break;
      if (!socket->waitForReadyRead(static_cast<int>(left)) && socket->bytesAvailable() == 0 &&
          socket->state() != QLocalSocket::ConnectedState)
        break;
    }
    socket->abort();
    socket->deleteLater();
    emit messageReceived(QString::fromUtf8(message));
    RaiseWindow();
  }
}

void SingletonApplication::RaiseWindow() {
  if (!window) return;
  // Only the minimized bit is cleared; a maximized window comes back maximized.
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}
