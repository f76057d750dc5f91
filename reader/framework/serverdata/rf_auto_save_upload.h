// The background upload of a project's auto-saved copies after a document
// opened: each copy is read, decrypted in memory, freed of the cipher's zero
// padding (so the bytes and "new_md5" are exactly the document's) and posted
// to its save URL
// like a user's save, so the server can refuse one made from an older
// version. The thread never touches the auto-save store or a widget: what the
// store must change arrives at the window as queued signals.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

class QNetworkAccessManager;

// The outcome of one copy's upload.
struct RF_AutoSaveUploadResult {
  enum Kind { kAccepted, kRefused, kFailed };
  Kind kind = kFailed;
  int code = -1;   // the refusal's "code"
  int status = 0;  // HTTP status, 0 without one
};

// Server codes of a refused copy.
enum : int {
  RF_UPLOAD_CODE_INVALID_MD5 = 2019,
  RF_UPLOAD_CODE_INVALID_LOCK = 20003,
};

// The document upload for one auto-saved copy: POST to the row's "save_url"
// with "new_md5" (MD5 hex of data) and "md5" (the row's "file_md5") added,
// and "token" added only when the URL has none; the multipart part
// "tabula_file" carries data under the row's "title", streamed from data
// (no copy of it is built; data must stay unchanged until the call returns,
// which a QByteArray's sharing guarantees). Waits on the calling
// worker thread (the manager must be its own) at most the application's
// upload time-out; ends early, aborting the reply, when thread is asked to
// stop. Logged as "RF_UploadProjectAutoSaveFile" without the query.
// md5Hex: the MD5 of data when the caller has it already (else computed).
RF_AutoSaveUploadResult RF_UploadProjectAutoSaveFile(QNetworkAccessManager* manager, QThread* thread,
                                                     const QVariantMap& record, const QByteArray& data,
                                                     const QString& token, const QByteArray& md5Hex = {});

class RF_AutoSaveRecordUploadThread : public QThread {
  Q_OBJECT

 public:
  explicit RF_AutoSaveRecordUploadThread(QObject* parent = nullptr);
  // Stops a running upload (interruption, quit, wait) before going.
  ~RF_AutoSaveRecordUploadThread() override;

  // ---- set on the GUI thread before start (ignored while running)
  void SetToken(const QString& value);
  void SetUserId(const QString& value);
  void SetProjectId(const QString& value);
  // Rows of the auto-save store (RF_SelectLatestAutoSaveRecords).
  void SetRecords(const QList<QVariantMap>& rows);
  void ClearFailedNames();

  QString UserId() const;
  QString ProjectId() const;
  // The titles of the copies that were not accepted, in row order.
  QStringList FailedNames() const;

  // Stops the run: interruption request, quit and an unbounded wait.
  void Stop();

 signals:
  void syncUploadProgress(QString format, int minimum, int maximum, int value);
  void syncUploadFinished();
  void clearAutoSaveRecordsByFiledID(QString fileId);
  void updateAutoSaveRecordStatus(QVariantMap record, int status);

 protected:
  void run() override;

 private:
  void AddFailure(const QString& name);

  mutable QMutex mutex;
  QString token;
  QString userId;
  QString projectId;
  QList<QVariantMap> records;
  QStringList failedNames;
};
