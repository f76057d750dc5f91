/*
 * Sends the files left by a crash to the configured server once the user agrees. run() wakes at
 * intervals, looks for the crash log, reads it with the dump and the scrambled log tail into
 * memory, and lets AskUser decide between upload, deletion and stopping. UploadCrashFiles posts
 * those bytes to one address and run() tries a second if that fails. The question itself is queued
 * to the GUI thread and answered through a shared atomic. The files are deleted after a refusal or
 * a confirmed upload; otherwise they stay for a later start.
 */
#include "app/browser/zor_crash_log_upload_thread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <json/json.h>

#include <atomic>
#include <memory>

#include "app/browser/corvid_program.h"
#include "app/browser/zor_user_prompt.h"
#include "app/startup/vl_termination.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/rf_network_json.h"
#include "reader/framework/network/rf_network_wait.h"

namespace {

// 512 * 1024 bytes: bounds both the memory used for the log and its share of the upload.
constexpr qint64 kLogTailBytes = 524288;

QString CrashLogFile() { return RF_GetAppDataDir() + QStringLiteral("/CRASHLOG.TXT"); }
QString DumpFile() { return RF_GetAppDataDir() + QStringLiteral("/CRASH.DMP"); }

// One source for the path read, the name in the form and the name in the question, so the three
// agree.
QString LogFileName() {
  CRF_App* app = RF_GetApp();
  return app ? app->logFileName : QStringLiteral("log.txt");
}

// A file that is missing or cannot be opened gives the same empty array as an empty file, so a
// missing dump simply counts as 0 bytes.
QByteArray ReadWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

ZORCrashLogUploadThread::ZORCrashLogUploadThread(QObject* parent) : QThread(parent) {}

QByteArray ZORCrashLogUploadThread::ReadLogTail(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  // A log of 600000 bytes is read from offset 75712, which leaves exactly kLogTailBytes to its
  // end.
  if (file.size() > kLogTailBytes) file.seek(file.size() - kLogTailBytes);
  QByteArray tail = file.read(kLogTailBytes);
  // A cut in the middle of an address would leave a rest without its scheme, which the pattern
  // below cannot match, so it would go out in clear.
  const int lineEnd = tail.indexOf('\n');
  if (lineEnd >= 0) tail.remove(0, lineEnd + 1);
  // The log carries addresses with document and user ids: never in clear.
  static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]+"));
  QString text = QString::fromUtf8(tail);
  QString out;
  int from = 0;
  for (auto it = url.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    out += text.mid(from, match.capturedStart() - from);
    out += RF_ScrambleForLog(match.captured());
    from = match.capturedEnd();
  }
  out += text.mid(from);
  return out.toUtf8();
}

QString ZORCrashLogUploadThread::CrashLogTime(const QString& path) {
  const QFileInfo info(path);
  QDateTime time = info.birthTime();
  // Some file systems keep no creation time, and birthTime() is then invalid.
  if (!time.isValid()) time = info.lastModified();
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// A given manager has to belong to the calling thread, as Qt requires. Returns true only for HTTP
// 200 with a JSON object whose status means success, because the caller deletes the files on true.
bool ZORCrashLogUploadThread::UploadCrashFiles(QNetworkAccessManager* manager, QThread* thread, const QString& url,
                                               const QString& logTime, const QByteArray& crashLog,
                                               const QByteArray& dump, const QByteArray& logTail) {
  CRF_App* app = RF_GetApp();
  if (!manager && app) manager = app->GetNetworkAccessManager();
  if (url.isEmpty() || !manager) return false;

  QList<CRF_MultipartPart> parts;
  parts.append({QStringLiteral("tabula_file"), QStringLiteral("CRASHLOG.TXT"), crashLog, QByteArray()});
  // No dump is written here; the server's form still has its part.
  parts.append({QStringLiteral("tabula_file"), QStringLiteral("CRASH.DMP"), dump, QByteArray()});
  // Unlike the dump, an empty log tail leaves its part out altogether.
  if (!logTail.isEmpty()) parts.append({QStringLiteral("tabula_file"), LogFileName(), logTail, QByteArray()});
  QByteArray boundary;
  const QByteArray body = CRF_Network::BuildMultipartBody(parts, &boundary);

  // The time holds a space and colons, so it is encoded: " 14:05" becomes "%2014%3A05".
  const QUrl target(url + QStringLiteral("?log_time=") + QString::fromLatin1(QUrl::toPercentEncoding(logTime)),
                    QUrl::StrictMode);
  QNetworkRequest request(target);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QStringLiteral("multipart/form-data; boundary=%1").arg(QString::fromLatin1(boundary)));
  // Redirects are followed, but never from https to http, so an encrypted upload is not downgraded
  // on the way.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(manager->post(request, body));
  if (!reply) return false;
  const int timeout = app ? app->uploadTimeout : 30000;
  if (thread) {
    CRF_NetworkTime wait(reply.get(), true);
    wait.WaitForReply(thread, timeout);
  } else {
    CRF_NetworkEventLoop wait(reply.get(), true);
    wait.ExecWithTimeout(timeout);
  }
  // After a timeout the reply is still running; aborting it sets an error, so the check below
  // fails.
  if (!reply->isFinished()) reply->abort();
  bool ok = false;
  if (reply->error() == QNetworkReply::NoError &&
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
    Json::Value root;
    ok = RF_ParseJsonObject(reply->readAll(), root) && RF_ReplyStatusIsSuccess(root);
  }
  // Disconnecting first keeps the reply's signals from reaching receivers while it is destroyed;
  // events still queued for this thread are handled afterwards.
  reply->disconnect();
  reply.reset();
  QCoreApplication::processEvents();
  return ok;
}

// Returns false once a stop is requested. The wait is rounded up to whole steps: 50 sleeps three
// times, about 60 ms.
bool ZORCrashLogUploadThread::Pause(int milliseconds) {
  // In short steps, so a stop request is seen at once.
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (isInterruptionRequested()) return false;
    msleep(20);
  }
  return !isInterruptionRequested();
}

ZORCrashLogUploadThread::Answer ZORCrashLogUploadThread::AskUser(const QString& server, qint64 crashLogSize,
                                                                 qint64 dumpSize, qint64 tailSize) {
  QString text = tr("The client ended unexpectedly last time. Send the crash report to %1?").arg(server);
  text += QStringLiteral("\n\n") + tr("Files:") + QStringLiteral("\nCRASHLOG.TXT (%1 bytes)").arg(crashLogSize);
  if (dumpSize > 0) text += QStringLiteral("\nCRASH.DMP (%1 bytes)").arg(dumpSize);
  if (tailSize > 0) text += QStringLiteral("\n%1 (%2 bytes)").arg(LogFileName()).arg(tailSize);
  text += QStringLiteral("\n\n") + tr("They hold your user name, file paths and the end of the client log.");
  if (QUrl(server).scheme() != QStringLiteral("https"))
    text += QStringLiteral("\n\n") + tr("Warning: %1 is not encrypted; the report would travel unprotected.").arg(server);

  // Asked on the GUI thread; this thread waits without blocking it, so a
  // stop request during the question still ends the thread.
  auto answer = std::make_shared<std::atomic<int>>(-1);
  QObject* gui = QCoreApplication::instance();
  if (!gui) return Answer::none;
  // The lambda holds its own reference to the answer, so it may run after AskUser has returned.
  // The values are -1 for waiting, 1 for send, 0 for don't send and -2 for no answer.
  QMetaObject::invokeMethod(
      gui,
      [answer, text] {
        // The thread may have stopped meanwhile, or the program is ending:
        // then nobody asks, and the report waits for the next start.
        if (*answer != -1 || VL_TerminationWatch::Requested()) return;
        // Over the main window: without a parent the box may open behind
        // it while it is maximised, and the question waits unseen.
        const CRF_App* app = RF_GetApp();
        QWidget* parent = app ? app->dialogParent : nullptr;
        const std::optional<bool> send =
            UserPrompt::Current().Confirm(parent, tr("Tips"), text, tr("Send"), tr("Don't send"));
        // A box closed without an answer (a shutdown) is no "Don't send".
        int pending = -1;
        // Writes only while the value is still -1, so a late click cannot replace the -2 set by a
        // stopping thread.
        answer->compare_exchange_strong(pending, !send ? -2 : *send ? 1 : 0);
      },
      Qt::QueuedConnection);
  while (*answer == -1) {
    if (!Pause(50)) {
      int pending = -1;
      // If this exchange fails, the user answered at that very moment; the loop then ends and that
      // answer counts.
      if (answer->compare_exchange_strong(pending, -2)) return Answer::none;
    }
  }
  if (*answer == -2) return Answer::none;
  return *answer == 1 ? Answer::send : Answer::dontSend;
}

void ZORCrashLogUploadThread::run() {
  // Created inside run() so that it belongs to this thread; one made in the constructor would
  // belong to the creating thread.
  auto manager = std::make_unique<QNetworkAccessManager>();
  bool keepPolling = true;
  while (keepPolling && !isInterruptionRequested()) {
    // Waiting comes first, so every continue below leads to a pause instead of a busy loop.
    if (!Pause(passIntervalMs)) break;
    const QString server =
        RF_NormalizeServerUrl(CorvidProgramSettings().value(QStringLiteral("server")).toString());
    if (server.isEmpty()) continue;
    // No dump is written on this platform: the log alone is a report.
    const QString crashLogPath = CrashLogFile();
    if (!QFileInfo::exists(crashLogPath)) continue;

    // Read before the question, so the sizes shown match the bytes sent even if the files change
    // meanwhile.
    const QByteArray crashLog = ReadWhole(crashLogPath);
    const QByteArray dump = ReadWhole(DumpFile());
    const QByteArray tail = ReadLogTail(RF_GetLogDir() + QLatin1Char('/') + LogFileName());
    const QString logTime = CrashLogTime(crashLogPath);

    const Answer answer = AskUser(server, crashLog.size(), dump.size(), tail.size());
    // The files stay, so the next start can ask again.
    if (answer == Answer::none) break;
    if (answer == Answer::dontSend) {
      QFile::remove(crashLogPath);
      QFile::remove(DumpFile());
      continue;
    }
    // The address the user accepted is the one used, whatever the setting
    // says by now (a plain-HTTP address only when it was named and accepted).
    keepPolling = false;
    bool sent = UploadCrashFiles(manager.get(), this, server + QStringLiteral("/qix/api/v1/crash_log"), logTime,
                                 crashLog, dump, tail);
    if (!sent && !isInterruptionRequested())
      sent = UploadCrashFiles(manager.get(), this, server + QStringLiteral("/api/v1/crash_log"), logTime, crashLog,
                              dump, tail);
    if (sent) {
      QFile::remove(crashLogPath);
      QFile::remove(DumpFile());
      keepPolling = true;
    }
  }
  manager.reset();
}
