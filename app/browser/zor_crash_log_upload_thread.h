// Sends the crash log of an earlier run, with the tail of the client log, to
// the server's crash-log interface, and deletes the files after a confirmed
// upload. Nothing leaves the machine before the user agreed: at the first
// pass that finds "CRASHLOG.TXT" the user is asked once, with the server
// and the files and sizes named; "Don't send" deletes the files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

class QNetworkAccessManager;

class ZORCrashLogUploadThread : public QThread {
  Q_OBJECT

 public:
  explicit ZORCrashLogUploadThread(QObject* parent = nullptr);

  // Posts the three parts ("CRASHLOG.TXT", "CRASH.DMP", "log.txt" when the
  // tail is not empty) to url + "?log_time=" + the encoded time. True when
  // the server answered 200 with a JSON "status" of "success". A null
  // manager means the application's shared one; a null thread waits in a
  // local event loop.
  static bool UploadCrashFiles(QNetworkAccessManager* manager, QThread* thread, const QString& url,
                               const QString& logTime, const QByteArray& crashLog, const QByteArray& dump,
                               const QByteArray& logTail);
  // The last 524288 bytes of the log without the first (partial) line, every
  // URL in it scrambled by the log rule (removed while no key is set).
  static QByteArray ReadLogTail(const QString& path);
  // The creation time of the file (else its modification time), local,
  // "yyyy-MM-dd hh:mm:ss.zzz".
  static QString CrashLogTime(const QString& path);

  // Milliseconds between passes (1000).
  void SetPassInterval(int milliseconds) { passIntervalMs = milliseconds; }

 protected:
  void run() override;

 private:
  enum class Answer { send, dontSend, none };
  Answer AskUser(const QString& server, qint64 crashLogSize, qint64 dumpSize, qint64 tailSize);
  bool Pause(int milliseconds);

  int passIntervalMs = 1000;
};
