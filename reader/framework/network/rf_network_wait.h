// Waiting for one network reply with a no-progress ("step") time-out and an
// overall time-out.
//
// CRF_NetworkEventLoop waits on the GUI thread in a local event loop;
// CRF_NetworkTime waits on a worker thread in short slices and also stops when
// the thread is asked to stop or the network becomes inaccessible. Both log
// network and TLS errors, abort the reply on TLS errors and on every time-out,
// and never relax certificate checks. Neither owns the reply: the caller
// reads its state afterwards and deletes it.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QTimer>

class QNetworkAccessManager;
class QThread;

// Whether the manager reports the network accessible (Qt's deprecated
// query, wrapped here once); without bearer support it reports accessible.
bool RF_IsNetworkAccessible(QNetworkAccessManager* manager);

// What both waits keep of their reply, and the log lines they share.
class RF_ReplyWatch {
 public:
  explicit RF_ReplyWatch(QNetworkReply* reply) : reply(reply) {}

  // Errors, TLS errors and every kind of progress of the reply to the receiver.
  template <class R>
  void Connect(R* receiver, void (R::*onError)(QNetworkReply::NetworkError),
               void (R::*onSslErrors)(const QList<QSslError>&), void (R::*onProgress)()) const {
    if (!reply) return;
    QObject::connect(reply, &QNetworkReply::errorOccurred, receiver, onError);
    QObject::connect(reply, &QNetworkReply::sslErrors, receiver, onSslErrors);
    QObject::connect(reply, &QNetworkReply::readyRead, receiver, onProgress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, receiver, onProgress);
    QObject::connect(reply, &QNetworkReply::uploadProgress, receiver, onProgress);
  }

  QString LogUrl() const;  // empty with hideUrl
  void Abort();
  // "Network Error: ..." (not for our own abort).
  void LogError(QNetworkReply::NetworkError code) const;
  // "SSL Error: ...", then the reply is aborted.
  void LogSslErrorsAndAbort(const QList<QSslError>& errors);

  QPointer<QNetworkReply> reply;
  bool hideUrl = false;
  bool abortedHere = false;
};

class CRF_NetworkEventLoop : public QEventLoop {
  Q_OBJECT

 public:
  CRF_NetworkEventLoop(QNetworkReply* reply, bool stepFlag, QObject* parent = nullptr);
  ~CRF_NetworkEventLoop() override;

  // Log lines then show an empty URL.
  void SetHideUrl(bool hide) { watch.hideUrl = hide; }

  // Returns at once for a finished or null reply. Otherwise runs the loop
  // (no user input, no socket notifiers) until the reply finishes or a
  // time-out aborts it.
  void ExecWithTimeout(int milliseconds);

  bool TimedOut() const { return timedOut; }

 private slots:
  void OnFinished();
  void OnError(QNetworkReply::NetworkError code);
  void OnSslErrors(const QList<QSslError>& errors);
  void OnProgress();
  void OnLoopTimeout();
  void OnStepTimeout();

 private:
  RF_ReplyWatch watch;
  bool stepFlag;
  bool timedOut = false;
  QTimer loopTimer;
  QTimer stepTimer;
};

class CRF_NetworkTime : public QObject {
  Q_OBJECT

 public:
  // Create it on the thread that owns the reply (the worker).
  CRF_NetworkTime(QNetworkReply* reply, bool uploadFlag, QObject* parent = nullptr);
  ~CRF_NetworkTime() override;

  void SetHideUrl(bool hide) { watch.hideUrl = hide; }

  // Polls the calling thread's events (no user input, no socket notifiers) in
  // slices of at most 100 ms until the reply finishes, the thread (when
  // given) is asked to stop, the manager reports the network inaccessible,
  // the milliseconds pass, or no progress came within the step limit.
  void WaitForReply(QThread* thread, int milliseconds);

  bool TimedOut() const { return timedOut; }
  int StepLimit() const { return stepLimitMs; }

 private slots:
  void OnError(QNetworkReply::NetworkError code);
  void OnSslErrors(const QList<QSslError>& errors);
  void OnProgress();

 private:
  RF_ReplyWatch watch;
  int stepLimitMs;
  bool timedOut = false;
  QElapsedTimer clock;
  qint64 lastProgressMs = 0;
};

// The text of a TLS error list for the "SSL Error" line.
QString RF_SslErrorsText(const QList<QSslError>& errors);
