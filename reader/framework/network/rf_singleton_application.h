// The program's QApplication with a single-instance guard.
//
// InitLocalServer knocks on the local server of the instance key. When another
// instance answers, this one hands over its last command-line argument and
// becomes secondary (the caller then exits). Otherwise it listens under the
// key; each later knock delivers a message (messageReceived) and brings the
// registered window to the front.
//
// The socket lives in the per-user runtime folder ($XDG_RUNTIME_DIR, else the
// private per-user temporary folder) with user-only access, so another user
// can neither reach nor remove it.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLocalServer;

class SingletonApplication : public QApplication {
  Q_OBJECT

 public:
  SingletonApplication(int& argc, char** argv);
  ~SingletonApplication() override;

  // Knocks or listens (see above). False when neither worked (no folder for
  // the socket, or listening failed); the secondary flag is then false.
  bool InitLocalServer();

  const QString& InstanceKey() const { return instanceKey; }
  void SetInstanceKey(const QString& key) { instanceKey = key; }
  bool IsSecondary() const { return isSecondary; }
  bool IsListening() const;

  // What a secondary start hands over instead of the last command-line
  // argument: a program that appends arguments of its own (switches for an
  // embedded engine) names the user's last one here.
  void SetHandOver(const QString& text) {
    handOver = text;
    handOverSet = true;
  }

  // The window brought to the front by a knock; not owned.
  void SetWindow(QWidget* window) { this->window = window; }
  QWidget* Window() const { return window; }

  // Full path of the socket for the instance key; empty without a folder.
  QString LocalServerPath() const;

 signals:
  void messageReceived(const QString& message);

 private slots:
  void OnNewConnection();

 private:
  void RaiseWindow();

  QString instanceKey = QStringLiteral("mw_zor_client");
  bool isSecondary = false;
  QLocalServer* localServer = nullptr;  // child of this
  QPointer<QWidget> window;
  QString handOver;
  bool handOverSet = false;
};
