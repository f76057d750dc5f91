// The offline program's synchronisation worker: one run uploads every
// changed subject, trial record, record form and photograph (each with a
// backup copy), and only when all of them went through and the window has
// acknowledged every upload signal, downloads the user's and the current
// project's data, rewriting a file only when its MD5 changed. It ends by
// logging the token out and emitting syncSystemFinished once.
//
// Threads: the run makes its own network manager and waits only through
// that manager with this thread, so requestInterruption ends a wait at once.
// The window connects the signals queued, applies the upload marks in its
// slots and calls acknowledgeUpload for each upload signal it handled.
// Shared project files ("subjects.json" and the record indexes) are changed
// only under the project's store lock (ZOR_LockProjectStore), on both
// threads.
//
// Conflicts: a file upload refused with code 2019, 2032 or 2033 (the server
// holds another version) counts as done, as before, so it is not retried
// forever; it is backed up, reported as uploaded, listed in conflictList
// and its index entry carries "sync_conflict" (the code). The local file is
// never changed.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>
#include <QWaitCondition>

class QNetworkAccessManager;

class ZORSyncSystemThread : public QThread {
  Q_OBJECT
 public:
  explicit ZORSyncSystemThread(QObject* parent = nullptr);
  // Asks a running run to stop and waits for it (a wait in progress ends at
  // once; the logout is bounded by its own time-out). Owners stop a run the
  // same way: requestInterruption, then wait. quit() is not needed (the run
  // has no event loop) and must not be called: it makes the local loops of
  // this thread's network waits return at once, so replies go undelivered.
  ~ZORSyncSystemThread() override;

  // Set by the window before each start.
  QString token;
  // The failed steps of the run, in order (cleared by the window).
  QStringList errorList;
  // One map per upload the server refused as conflicting: "step" (the step
  // text), "code" (int) and "backup" (the backup file name). Cleared at the
  // start of each run.
  QVariantList conflictList;
  QString stepText;
  int stepMinimum = 0;
  int stepMaximum = 0;
  int stepIndex = 0;

  // The window handled one upload signal (any thread).
  void acknowledgeUpload();

  // The phases and the progress helpers (used by run).
  bool uploadLocalData(QNetworkAccessManager* manager);
  bool downloadServerData(QNetworkAccessManager* manager);
  void beginStep(const QString& text, int maximum, int index);
  void failStep(const QString& message);
  void succeedStep();

 signals:
  void syncSystemProgress(const QString& message, int min, int max, int val);
  // Each map also carries "uploaded_md5", the MD5 of the bytes sent.
  void uploadSubjectSuccess(const QVariantMap& subject_dict);
  void uploadTrialRecordSuccess(const QVariantMap& trial_record_dict);
  void uploadRecordSuccess(const QVariantMap& record_dict);
  void uploadImageRecordSuccess(const QVariantMap& image_record_dict);
  void syncSystemFinished();

 protected:
  void run() override;

 private:
  enum class FileKind { TrialRecord, Record, Image };
  bool Stopped() const { return isInterruptionRequested(); }
  bool UploadFiles(QNetworkAccessManager* manager, FileKind kind);
  // Waits until every upload signal of the run was acknowledged; false when
  // a stop request came first.
  bool WaitForAcknowledgements();
  void NoteUploadSignalled();
  // Writes a backup file (mode 0600) and its line in the backup log; the
  // backup file's name, empty when it could not be written.
  QString Backup(const QString& id, const QString& suffix, const QByteArray& bytes);
  // A local list that is there but no JSON array is damaged: it is never
  // read as an empty list nor written over; a copy goes to the backups and
  // the current step fails with a message. True when the list is damaged.
  bool KeepDamagedList(const QString& fileName, const QByteArray& bytes);
  // One-file download: fetch, MD5, write when changed. nonEmpty: an empty
  // body fails the step (certificates and forms) instead of deleting the file.
  template <typename Fetch>
  bool SavedDownload(const QString& text, const QString& path, bool nonEmpty, Fetch fetch,
                     const QString& failureMessage = QString(), int failureCode = 0);
  bool DownloadSubjects(QNetworkAccessManager* manager, const QString& text, const QString& path);

  QString server, user, projectId;
  int userType = 0;
  int signalled = 0;  // run thread only
  QMutex ackMutex;
  QWaitCondition ackChanged;
  int acknowledged = 0;  // under ackMutex
};
