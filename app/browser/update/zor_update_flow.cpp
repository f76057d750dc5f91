/*
 * Runs an update from the version check to the start of the updater program. CheckForUpdate starts
 * a fetch thread; its result comes back as a queued signal to OnFetchSuccess, which checks the
 * description and starts a download thread. OnFinished then checks the updater once more, starts
 * it and asks the host to close. The threads hand results back through signals, and the download
 * thread also through its error list, read after it has ended. The flow owns both threads and
 * waits for each to end before deleting it.
 */
#include "app/browser/update/zor_update_flow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QSslError>
#include <QUrl>

#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/rf_network_wait.h"

namespace {

constexpr qint64 kMaxUpdateFile = qint64(512) << 20;

// The running client's settings, as its start-up named them to the
// application object; the main client's without one.
QSettings CorvidSettings() {
  // QSettings cannot be copied; returning the temporary works because C++17 builds it in the
  // caller, so a named local would not compile.
  if (const CRF_App* app = RF_GetApp()) return QSettings(app->organisation, app->settingsApplication);
  return QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid"));
}

// The English text is the lookup key, so changing a literal at a call loses its translation.
QString Tr(const char* text) { return QCoreApplication::translate("ZORUpdate", text); }

}  // namespace

// Waits for the reply, so the caller is held up meanwhile. The manager must live in the calling
// thread. data holds the body only when the result is true, and that body can still be empty.
bool FetchUpdateData(const QString& url, QByteArray& data, QNetworkAccessManager* manager, QThread* thread,
                     bool* tlsFailed) {
  data.clear();
  if (tlsFailed) *tlsFailed = false;
  const QUrl target(url);
  // What is installed and run must come over a verified channel.
  if (!manager || target.scheme() != QLatin1String("https")) return false;
  QNetworkRequest request(target);
  // The https test above covers only the first address; this keeps a redirect from going on to
  // plain http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(manager->get(request));
  bool tls = false;
  QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(), [&tls](const QList<QSslError>&) { tls = true; });
  CRF_App* app = RF_GetApp();
  const int timeout = app ? app->networkTimeout : 15000;
  if (thread) {
    CRF_NetworkTime wait(reply.get(), false);
    wait.WaitForReply(thread, timeout);
  } else {
    CRF_NetworkEventLoop wait(reply.get(), false);
    wait.ExecWithTimeout(timeout);
  }
  // After a timeout the reply can still report no error and status 200 with part of the body;
  // abort sets an error, so the test below rejects it.
  if (!reply->isFinished()) reply->abort();
  if (reply->error() == QNetworkReply::SslHandshakeFailedError) tls = true;
  if (tlsFailed) *tlsFailed = tls;
  const bool ok = !tls && reply->error() == QNetworkReply::NoError &&
                  reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
                  reply->bytesAvailable() <= kMaxUpdateFile;
  if (ok) data = reply->readAll();
  // tls is destroyed before reply, so the lambda that refers to it must be cut off first.
  reply->disconnect();
  return ok;
}

// ---- fetch thread -----------------------------------------------------------

ZORFetchUpdateVersionThread::ZORFetchUpdateVersionThread(bool silent, const QString& serverUrl, bool wantSignature,
                                                         QObject* parent)
    : QThread(parent), silent(silent), serverUrl(serverUrl), wantSignature(wantSignature) {}

void ZORFetchUpdateVersionThread::run() {
  // Created here rather than in the constructor: run executes in the new thread, while the thread
  // object belongs to the thread that made it.
  auto manager = std::make_unique<QNetworkAccessManager>();
  QByteArray bytes, signature;
  QString folder;
  bool tlsFailed = false;
  for (const char* path : {"/qix/static/app", "/static/app"}) {
    // folder keeps the address that answered, and the files are later fetched from the same place.
    folder = serverUrl + QLatin1String(path);
    bool tls = false;
    if (FetchUpdateData(folder + QStringLiteral("/update.xml"), bytes, manager.get(), this, &tls) && !bytes.isEmpty())
      break;
    tlsFailed = tlsFailed || tls;
    bytes.clear();
    if (isInterruptionRequested()) break;
  }
  // The result is not needed: a failed fetch leaves the signature empty, and VerifyUpdateSignature
  // refuses that.
  if (!bytes.isEmpty() && wantSignature)
    FetchUpdateData(folder + QStringLiteral("/update.xml.sig"), signature, manager.get(), this);
  manager.reset();
  if (bytes.isEmpty())
    emit fetchUpdateVersionFailed(silent, tlsFailed);
  else
    emit fetchUpdateVersionSuccess(silent, folder, bytes, signature);
}

// ---- download thread --------------------------------------------------------

ZORUpdateThread::ZORUpdateThread(const QString& folderUrl, const QList<UpdateFileRecord>& records,
                                 const QStringList& localPaths, QObject* parent)
    : QThread(parent), folderUrl(folderUrl), records(records), localPaths(localPaths) {}

// records and localPaths run in parallel: entry i of one belongs to entry i of the other. errors
// is filled here and may be read only after the thread has ended.
void ZORUpdateThread::run() {
  emit updateProgress(Tr("Paring update.xml ......"), 0, 0, 0);
  QList<int> wanted;
  qint64 total = 0;
  for (int i = 0; i < records.size(); ++i) {
    // Files that arrived intact earlier stay: an interrupted update resumes.
    if (UpdateFileMatches(records[i], localPaths[i])) continue;
    wanted.append(i);
    total += records[i].size;
  }
  emit updateProgress(
      Tr("Downloading new version files ...... totally %1 files, %2 bytes").arg(wanted.size()).arg(total), 0, 0, 0);
  auto manager = std::make_unique<QNetworkAccessManager>();
  qint64 done = 0;
  // Progress values are int, so 3 GiB (3,221,225,472) is shown as 2,147,483,647.
  const auto toInt = [](qint64 v) { return static_cast<int>(qMin<qint64>(v, INT_MAX)); };
  for (int index : wanted) {
    if (isInterruptionRequested()) {
      // The error entry keeps OnFinished from starting the updater with files missing.
      errors.append(Tr("The update was interrupted"));
      break;
    }
    const UpdateFileRecord& record = records[index];
    emit updateProgress(Tr("Downloading file %1 ......").arg(record.path), 0, toInt(total), toInt(done));
    QByteArray bytes;
    QString message;
    if (FetchUpdateData(folderUrl + QLatin1Char('/') + record.path, bytes, manager.get(), this)) {
      // Checked before it is written: a damaged file is never kept.
      if (!UpdateBytesMatch(record, bytes)) {
        message = Tr("File %1 download incomplete or damaged").arg(record.path);
        errors.append(message);
      } else if (!WriteUpdateFile(localPaths[index], bytes, record.version)) {
        message = Tr("File %1 could not be written").arg(record.path);
        errors.append(message);
      } else {
        message = Tr("File %1 download complete").arg(record.path);
      }
    } else {
      message = Tr("File %1 download failed").arg(record.path);
      errors.append(message);
    }
    // Counts failed files too, so the bar still reaches its maximum: with sizes 30 and 70 it goes
    // to 30, then 100 of 100.
    done += record.size;
    emit updateProgress(message, 0, toInt(total), toInt(done));
  }
  manager.reset();
  // Emitted after errors and interruptions as well, since OnFinished gives the host its controls
  // back.
  emit updateFinished();
}

// ---- launcher -------------------------------------------------------------------

bool UpdaterLauncher::Start(const QString& program, const QStringList& arguments, QString* error) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  const bool started = process.startDetached();
  if (!started && error) *error = process.errorString();
  return started;
}

// ---- flow -----------------------------------------------------------------------

ZORUpdateFlow::ZORUpdateFlow(IZOR_UpdateHost* host, QObject* parent)
    : QObject(parent), host(host), publicKey(ConfiguredUpdatePublicKey()) {
  if (CRF_App* app = RF_GetApp()) {
    programFolder = app->applicationFolder;
    runningVersion = app->applicationVersion;
    // Without the second argument the updater would start the main client
    // in place of the program that asked for the update.
    if (app->settingsApplication != QLatin1String("Corvid"))
      restartProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  }
  updateFolder = RF_GetAppDataDir() + QStringLiteral("/update");
}

// Can still call the host if a download thread exists, so the host must outlive the flow.
ZORUpdateFlow::~ZORUpdateFlow() { StopUpdateThreads(); }

void ZORUpdateFlow::Tell(const QString& text) {
  if (host) host->Inform(text);
}

// Takes the pointer by reference to clear the caller's member. The run methods poll the
// interruption flag between fetches; quit ends event loops running in the thread. Deleting a
// QThread that still runs is fatal, hence the wait, which blocks the caller.
void ZORUpdateFlow::StopThread(QThread*& thread) {
  if (!thread) return;
  thread->requestInterruption();
  thread->quit();
  thread->wait();
  delete thread;
  thread = nullptr;
}

void ZORUpdateFlow::StopUpdateThreads() {
  StopThread(fetchThread);
  if (updateThread) {
    StopThread(updateThread);
    // OnFinished does nothing once the pointer is null, so the host is restored here.
    if (host) {
      host->SetUpdateControlsEnabled(true);
      host->HideUpdateProgress();
    }
  }
}

void ZORUpdateFlow::CheckForUpdate(bool silent) {
  const QString server = RF_NormalizeServerUrl(CorvidSettings().value(QStringLiteral("server")).toString());
  // The setting stops only silent checks; without it the value is 0 and they run.
  if (silent && CorvidSettings().value(QStringLiteral("disable_auto_update")).toInt() != 0) return;
  if (QUrl(server).scheme() != QLatin1String("https")) {
    // No override: what the updater installs must come over a verified channel.
    RF_WriteLog(RF_LOG_MAIN, "Update check: not an https server address, no update");
    if (!silent) Tell(Tr("Updates are only fetched over a verified HTTPS connection; %1 is not one.").arg(server));
    return;
  }
  // Frees the thread object of an earlier check too, which stays here after it has finished.
  StopThread(fetchThread);
  auto* thread = new ZORFetchUpdateVersionThread(silent, server, !publicKey.isEmpty(), this);
  // Connected before the start so that no result is missed; the signals cross threads and are
  // queued to this object's thread.
  connect(thread, &ZORFetchUpdateVersionThread::fetchUpdateVersionFailed, this, &ZORUpdateFlow::OnFetchFailed);
  connect(thread, &ZORFetchUpdateVersionThread::fetchUpdateVersionSuccess, this, &ZORUpdateFlow::OnFetchSuccess);
  fetchThread = thread;
  thread->start(QThread::InheritPriority);
}

void ZORUpdateFlow::OnFetchFailed(bool silent, bool tlsFailed) {
  if (silent) return;
  if (tlsFailed)
    Tell(Tr("The server's certificate could not be verified; the update check stopped."));
  else
    Tell(Tr("Read version upgrade information failed!"));
}

void ZORUpdateFlow::OnFetchSuccess(bool silent, const QString& folderUrl, const QByteArray& bytes,
                                   const QByteArray& signature) {
  UpdateDescription description;
  if (!description.Parse(bytes) || description.appVersion().isEmpty()) {
    if (!silent) Tell(Tr("Read version upgrade information failed!"));
    return;
  }
  // With a key, an unsigned or altered description is refused before
  // anything is written or started.
  if (!publicKey.isEmpty() && !VerifyUpdateSignature(bytes, signature, publicKey)) {
    RF_WriteLog(RF_LOG_MAIN, "Update check: update.xml.sig does not verify, update refused");
    if (!silent) Tell(Tr("The update description does not carry a valid signature; nothing was downloaded."));
    return;
  }
  const QString published = description.appVersion();
  // An equal version stops too: "2.1" published against "2.1.0" running compares as 0.
  if (CompareVersionText(published, runningVersion) <= 0) {
    if (!silent) Tell(Tr("There is no upgradable version."));
    return;
  }
  if (!QFileInfo(programFolder).isWritable()) {
    RF_WriteLog(RF_LOG_MAIN, "Update check: program folder not writable, updates come from the package manager");
    if (!silent)
      Tell(Tr("Found new version %1. This installation cannot update itself: updates come from the system's package "
              "manager.")
               .arg(published));
    return;
  }
  // A silent check skips the question and goes straight on towards the download; without a host, a
  // check that is not silent ends here.
  if (!silent) {
    if (!host ||
        !host->AskYes(Tr("Found new version %1 while current version is %2, will you upgrade?").arg(published, runningVersion)))
      return;
  }

  // The whole list is checked before anything is written.
  QStringList errors, localPaths;
  bool updaterListed = false;
  for (const UpdateFileRecord& record : description.files()) {
    QString reason;
    const QString local = ResolveUpdatePath(updateFolder, record.path, &reason);
    if (local.isEmpty()) {
      errors.append(Tr("File %1 refused: %2").arg(record.path, reason));
      continue;
    }
    if (!UpdateRecordDigestsWellFormed(record, &reason)) {
      errors.append(Tr("File %1 refused: %2").arg(record.path, reason));
      continue;
    }
    // Refused records add no path, so after an error the two lists no longer line up; the return
    // below keeps such lists from ZORUpdateThread.
    localPaths.append(local);
    // Only the exact path "update" counts; "bin/update" is an ordinary file.
    if (record.path == QLatin1String(kUpdaterFileName)) {
      updaterListed = true;
      updaterRecord = record;
      updaterPath = local;
    }
  }
  if (errors.isEmpty() && !updaterListed)
    errors.append(Tr("The update does not list the updater %1; nothing was started.")
                      .arg(QString::fromLatin1(kUpdaterFileName)));
  if (!errors.isEmpty()) {
    RF_WriteLog(RF_LOG_MAIN, "Update check: update.xml refused: %s", errors.join(QStringLiteral("; ")).toUtf8().constData());
    if (!silent) Tell(errors.join(QStringLiteral("\r\n")));
    return;
  }

  WriteUpdateFile(updateFolder + QStringLiteral("/update.xml"), bytes, QString());
  // An earlier download has to end before a new one writes to the same folder. This also deletes
  // the fetch thread whose result is being handled; folderUrl stays valid, being the queued call's
  // own copy.
  StopUpdateThreads();
  auto* thread = new ZORUpdateThread(folderUrl, description.files(), localPaths, this);
  connect(thread, &ZORUpdateThread::updateProgress, this, &ZORUpdateFlow::OnProgress);
  connect(thread, &ZORUpdateThread::updateFinished, this, &ZORUpdateFlow::OnFinished);
  updateThread = thread;
  if (host) host->SetUpdateControlsEnabled(false);
  thread->start(QThread::InheritPriority);
}

void ZORUpdateFlow::OnProgress(const QString& text, int minimum, int maximum, int value) {
  if (host) host->ShowUpdateProgress(text, minimum, maximum, value);
}

void ZORUpdateFlow::OnFinished() {
  auto* thread = static_cast<ZORUpdateThread*>(updateThread);
  // A queued signal can arrive after StopUpdateThreads has deleted the thread.
  if (!thread) return;
  // The signal is sent from inside run, which may not have returned yet; the wait comes before the
  // errors are read and the thread is deleted.
  thread->wait();
  const QStringList errors = thread->Errors();
  delete thread;
  updateThread = nullptr;
  if (host) {
    host->SetUpdateControlsEnabled(true);
    host->HideUpdateProgress();
  }
  if (!errors.isEmpty()) {
    Tell(errors.join(QStringLiteral("\r\n")));
    return;
  }
  // Checked again just before it runs: the folder is the user's to write.
  if (!UpdateFileMatches(updaterRecord, updaterPath)) {
    Tell(Tr("The updater %1 did not verify; nothing was started.").arg(updaterRecord.path));
    return;
  }
  // Starting needs the execute bit; the other permissions are kept.
  QFile::setPermissions(updaterPath, QFile::permissions(updaterPath) | QFile::ExeOwner | QFile::ReadOwner);
  if (host) CorvidSettings().setValue(QStringLiteral("last_url"), host->CurrentPageUrl());
  RF_WriteLog(RF_LOG_MAIN, "Starting the updater, update_exe=%s, target_path=%s", updaterPath.toUtf8().constData(),
              programFolder.toUtf8().constData());
  QString error;
  QStringList arguments{programFolder};
  if (!restartProgram.isEmpty()) arguments.append(restartProgram);
  if (!launcher->Start(updaterPath, arguments, &error)) {
    RF_WriteLog(RF_LOG_MAIN, "Starting the updater failed: %s", error.toUtf8().constData());
    Tell(Tr("The updater could not be started: %1").arg(error));
    return;
  }
  // Reached only after the updater has started; a failure above leaves the client open.
  if (host) host->CloseForUpdate();
}
