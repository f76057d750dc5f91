// Network time: an SNTP client, the wrapper that keeps the measured offset in
// the process clock, and the thread that notices jumps of the local clock.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <memory>

#include "reader/framework/network/rf_network_limits.h"

class QUdpSocket;

// One SNTP request at a time against (host, port). A reply counts only when it
// answers our request (originate time stamp), comes from a server (mode 4),
// is synchronised (stratum not 0, leap indicator not 3); anything else is
// ignored, and without a valid reply within the wait the request fails.
class NTPClient : public QObject {
  Q_OBJECT

 public:
  NTPClient(const QString& host, quint16 port, QObject* parent = nullptr);
  ~NTPClient() override;

  void SetReplyWait(int milliseconds) { replyWaitMs = milliseconds; }

 signals:
  // Connected to sendRequest: starting a request by signal.
  void start();
  // Server clock minus local clock.
  void ntpFinished(qint64 offsetMs);
  void ntpError(const QString& error);

 public slots:
  void sendRequest();

 private slots:
  void OnReadyRead();
  void OnSocketError();
  void OnTimeout();

 private:
  void Fail(const QString& error);
  void Finish();

  QString host;
  quint16 port;
  int replyWaitMs = rf_net::kSntpReplyWaitMs;
  QUdpSocket* socket = nullptr;  // child of this, one per request
  QTimer timer;
  quint64 requestStamp = 0;  // NTP time stamp sent as transmit time
  bool pending = false;
};

// Owns one NTPClient; stores each measured offset in CRF_ServerClock. The
// client's ntpFinished and ntpError are connected to the handlers here, as
// unique connections: a caller that connects them too must use
// Qt::UniqueConnection so each result is handled once.
class EDCNTPClientWrapper : public QObject {
  Q_OBJECT

 public:
  EDCNTPClientWrapper(const QString& host, quint16 port, QObject* parent = nullptr);
  // Adopts the client (made by the caller for its host and port).
  EDCNTPClientWrapper(NTPClient* client, QObject* parent = nullptr);

  NTPClient* Client() const { return client; }
  void Request() { emit client->start(); }

 signals:
  void firstNTPRequestFailed();

 public slots:
  void onNTPFinished(qint64 offsetMs);
  void onNTPError(const QString& error);
  void onLocaltimeChanged();

 private:
  NTPClient* client;  // child of this
  bool firstFailureReported = false;
};

// Where the monitor reads its clocks; tests inject their own.
class IRF_ClockSource {
 public:
  virtual ~IRF_ClockSource() = default;
  virtual qint64 WallMs() = 0;       // milliseconds since the epoch
  virtual qint64 MonotonicMs() = 0;  // steady milliseconds
};

// Polls both clocks every period; when the wall clock moved against the
// monotonic one by more than the threshold it emits localtimeChanged.
class LocalTimeDaemonThread : public QThread {
  Q_OBJECT

 public:
  // Null source: the system's clocks.
  explicit LocalTimeDaemonThread(QObject* parent = nullptr,
                                 std::shared_ptr<IRF_ClockSource> source = nullptr,
                                 int periodMs = rf_net::kClockPollMs);
  ~LocalTimeDaemonThread() override;

 signals:
  void localtimeChanged();

 protected:
  void run() override;

 private:
  std::shared_ptr<IRF_ClockSource> source;
  int periodMs;
};
