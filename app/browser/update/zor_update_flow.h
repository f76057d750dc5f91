// The update flow: the fetch of "update.xml", the version comparison, the
// verified download into the update folder and the hand-over to the updater.
// Only HTTPS with certificate verification, a SHA-256 per file, and (with a
// signing key configured) a valid "update.xml.sig"; the updater starts only
// when a complete, verified set arrived, and the window closes only after it
// started.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

#include "app/browser/update/zor_update.h"

class QNetworkAccessManager;
class QWidget;

// GET over HTTPS with certificate verification: true with the body on
// status 200. tlsFailed tells a certificate or handshake fault.
bool FetchUpdateData(const QString& url, QByteArray& data, QNetworkAccessManager* manager, QThread* thread,
                     bool* tlsFailed = nullptr);

class ZORFetchUpdateVersionThread : public QThread {
  Q_OBJECT

 public:
  ZORFetchUpdateVersionThread(bool silent, const QString& serverUrl, bool wantSignature, QObject* parent = nullptr);

 signals:
  void fetchUpdateVersionFailed(bool silent, bool tlsFailed);
  void fetchUpdateVersionSuccess(bool silent, const QString& folderUrl, const QByteArray& bytes,
                                 const QByteArray& signature);

 protected:
  void run() override;

 private:
  bool silent;
  QString serverUrl;
  bool wantSignature;
};

class ZORUpdateThread : public QThread {
  Q_OBJECT

 public:
  // records: the checked list with their local paths.
  ZORUpdateThread(const QString& folderUrl, const QList<UpdateFileRecord>& records, const QStringList& localPaths,
                  QObject* parent = nullptr);
  const QStringList& Errors() const { return errors; }

 signals:
  void updateProgress(const QString& text, int minimum, int maximum, int value);
  void updateFinished();

 protected:
  void run() override;

 private:
  QString folderUrl;
  QList<UpdateFileRecord> records;
  QStringList localPaths;
  QStringList errors;
};

// Starts the updater: QProcess::startDetached with a real argument list.
class UpdaterLauncher {
 public:
  virtual ~UpdaterLauncher() = default;
  virtual bool Start(const QString& program, const QStringList& arguments, QString* error);
};

// What the flow needs of the browser window.
class IZOR_UpdateHost {
 public:
  virtual ~IZOR_UpdateHost() = default;
  virtual QWidget* UpdateWindow() = 0;
  virtual void SetUpdateControlsEnabled(bool enabled) = 0;
  virtual void ShowUpdateProgress(const QString& text, int minimum, int maximum, int value) = 0;
  virtual void HideUpdateProgress() = 0;
  virtual QString CurrentPageUrl() = 0;
  virtual void CloseForUpdate() = 0;
  // An information box "Tips" with Ok, and a Yes/No question (Yes default).
  virtual void Inform(const QString& text) = 0;
  virtual bool AskYes(const QString& text) = 0;
};

class ZORUpdateFlow : public QObject {
  Q_OBJECT

 public:
  explicit ZORUpdateFlow(IZOR_UpdateHost* host, QObject* parent = nullptr);
  ~ZORUpdateFlow() override;

  void CheckForUpdate(bool silent);
  void StopUpdateThreads();

  // Defaults: the built-in key, QProcess, the application's folder and
  // version, RF_GetAppDataDir() + "/update".
  void SetPublicKeyPem(const QByteArray& pem) { publicKey = pem; }
  void SetLauncher(UpdaterLauncher* launcher) { this->launcher = launcher; }
  void SetProgramFolder(const QString& folder) { programFolder = folder; }
  void SetRunningVersion(const QString& version) { runningVersion = version; }
  void SetUpdateFolder(const QString& folder) { updateFolder = folder; }
  // The program file the updater starts again, its second argument. Empty
  // for the main client (the updater's default); any other client of the
  // family names its own executable's file name by default.
  void SetRestartProgram(const QString& program) { restartProgram = program; }
  const QString& RestartProgram() const { return restartProgram; }
  const QString& UpdateFolder() const { return updateFolder; }

  bool Busy() const { return (fetchThread && !fetchThread->isFinished()) || updateThread; }

 private:
  void OnFetchFailed(bool silent, bool tlsFailed);
  void OnFetchSuccess(bool silent, const QString& folderUrl, const QByteArray& bytes, const QByteArray& signature);
  void OnProgress(const QString& text, int minimum, int maximum, int value);
  void OnFinished();
  void Tell(const QString& text);
  void StopThread(QThread*& thread);

  IZOR_UpdateHost* host;
  QByteArray publicKey;
  UpdaterLauncher defaultLauncher;
  UpdaterLauncher* launcher = &defaultLauncher;
  QString programFolder, runningVersion, updateFolder, restartProgram;
  QThread* fetchThread = nullptr;  // children of this
  QThread* updateThread = nullptr;
  UpdateFileRecord updaterRecord;
  QString updaterPath;
};
