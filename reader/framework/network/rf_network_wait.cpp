/*
 * Blocks the caller until one reply finishes or the wait is given up, while a nested event loop
 * keeps delivering that reply's signals. Both wait classes keep their reply in an RF_ReplyWatch,
 * whose QPointer turns null if the reply is deleted during the wait, so the pointer is tested
 * again after events have run. Time-outs and TLS errors abort through the watch, which remembers
 * the abort and keeps the cancellation it causes out of the error log. One class measures silence
 * with a restartable timer, the other by comparing clock readings between short slices.
 */
#include "reader/framework/network/rf_network_wait.h"

#include <QNetworkAccessManager>
#include <QThread>

#include <algorithm>

#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_limits.h"

namespace {

// Events held back by these flags are not lost; they are delivered once a loop runs without them.
// Holding back clicks and keys keeps the user from re-entering the caller in the middle of a wait.
constexpr QEventLoop::ProcessEventsFlags kWaitFlags =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers;

}  // namespace

// A null manager counts as inaccessible. Only an explicit NotAccessible gives false, so an unknown
// state still lets requests run.
bool RF_IsNetworkAccessible(QNetworkAccessManager* manager) {
  if (!manager) return false;
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
  return manager->networkAccessible() != QNetworkAccessManager::NotAccessible;
QT_WARNING_POP
}

QString RF_SslErrorsText(const QList<QSslError>& errors) {
  QStringList texts;
  for (const QSslError& error : errors) texts.append(error.errorString());
  return texts.join(QStringLiteral("; "));
}

// ---- RF_ReplyWatch

QString RF_ReplyWatch::LogUrl() const {
  // Also empty once the reply has been deleted.
  return hideUrl || !reply ? QString() : RF_NetUrlForLog(reply->url());
}

void RF_ReplyWatch::Abort() {
  // Set before abort(), which can emit the error signal before it returns; LogError would
  // otherwise log our own cancellation.
  abortedHere = true;
  if (reply && !reply->isFinished()) reply->abort();
}

void RF_ReplyWatch::LogError(QNetworkReply::NetworkError code) const {
  // Only the cancellation is dropped; another error code is still logged after our abort.
  if (abortedHere && code == QNetworkReply::OperationCanceledError) return;
  const QString url = LogUrl();
  const QString message =
      reply ? RF_NetCleanErrorText(reply->errorString(), reply->url(), url) : QString();
  // The two-argument arg() fills %2 and %3 in one pass, so a "%3" inside the error text is not
  // taken for the URL's place.
  RF_NetWriteLog(QStringLiteral("Network Error: code=%1, message=%2, url=%3")
                     .arg(static_cast<int>(code))
                     .arg(message, url));
}

void RF_ReplyWatch::LogSslErrorsAndAbort(const QList<QSslError>& errors) {
  RF_NetWriteLog(QStringLiteral("SSL Error: %1, url=%2").arg(RF_SslErrorsText(errors), LogUrl()));
  Abort();
}

// ---- CRF_NetworkEventLoop

CRF_NetworkEventLoop::CRF_NetworkEventLoop(QNetworkReply* reply, bool stepFlag, QObject* parent)
    : QEventLoop(parent), watch(reply), stepFlag(stepFlag) {
  loopTimer.setSingleShot(true);
  loopTimer.setTimerType(Qt::PreciseTimer);
  stepTimer.setSingleShot(true);
  stepTimer.setTimerType(Qt::PreciseTimer);
  connect(&loopTimer, &QTimer::timeout, this, &CRF_NetworkEventLoop::OnLoopTimeout);
  connect(&stepTimer, &QTimer::timeout, this, &CRF_NetworkEventLoop::OnStepTimeout);
  // Without a reply the timers are wired but never started, because ExecWithTimeout returns first.
  if (!reply) return;
  connect(reply, &QNetworkReply::finished, this, &CRF_NetworkEventLoop::OnFinished);
  watch.Connect(this, &CRF_NetworkEventLoop::OnError, &CRF_NetworkEventLoop::OnSslErrors,
                &CRF_NetworkEventLoop::OnProgress);
}

CRF_NetworkEventLoop::~CRF_NetworkEventLoop() {
  // The reply may outlive this object. Disconnecting here, while the members still exist, keeps a
  // late signal from reaching a half-destroyed receiver.
  if (watch.reply) watch.reply->disconnect(this);
}

void CRF_NetworkEventLoop::ExecWithTimeout(int milliseconds) {
  // A finished reply does not emit finished again, so entering the loop would only end by
  // time-out.
  if (!watch.reply || watch.reply->isFinished()) return;
  if (stepFlag) stepTimer.start(rf_net::kLoopStepTimeoutMs);
  // A negative limit becomes 0 and times out as soon as the loop handles its timers.
  loopTimer.start(qMax(0, milliseconds));
  exec(kWaitFlags);
  loopTimer.stop();
  stepTimer.stop();
  // A reply that did not finish is never left running behind the caller.
  watch.Abort();
}

void CRF_NetworkEventLoop::OnFinished() {
  // Stopping both timers keeps a reply that finished in time from being marked as timed out.
  loopTimer.stop();
  stepTimer.stop();
  quit();
}

void CRF_NetworkEventLoop::OnError(QNetworkReply::NetworkError code) {
  watch.LogError(code);
  // The reply finishes right after its error; that ends the loop.
  if (!watch.reply || watch.reply->isFinished()) quit();
}

void CRF_NetworkEventLoop::OnSslErrors(const QList<QSslError>& errors) {
  watch.LogSslErrorsAndAbort(errors);
  quit();
}

void CRF_NetworkEventLoop::OnProgress() {
  // Restarting the timer makes it measure silence, not total time. The isActive() test keeps
  // progress that arrives after the timers were stopped from arming it again.
  if (stepFlag && stepTimer.isActive()) stepTimer.start(rf_net::kLoopStepTimeoutMs);
}

void CRF_NetworkEventLoop::OnLoopTimeout() {
  RF_NetWriteLog(
      QStringLiteral("CRF_NetworkEventLoop::reply_loop_timeout: url=%1").arg(watch.LogUrl()));
  // Set before Abort(), whose signals may run OnFinished at once. The step timer is stopped as
  // well, so a wait reports only one of its two time-outs.
  timedOut = true;
  stepTimer.stop();
  watch.Abort();
  quit();
}

void CRF_NetworkEventLoop::OnStepTimeout() {
  RF_NetWriteLog(
      QStringLiteral("CRF_NetworkEventLoop::reply_step_timeout, url=%1").arg(watch.LogUrl()));
  timedOut = true;
  loopTimer.stop();
  watch.Abort();
  quit();
}

// ---- CRF_NetworkTime

CRF_NetworkTime::CRF_NetworkTime(QNetworkReply* reply, bool uploadFlag, QObject* parent)
    : QObject(parent),
      watch(reply),
      stepLimitMs(uploadFlag ? rf_net::kWorkerUploadStepTimeoutMs : rf_net::kWorkerStepTimeoutMs) {
  watch.Connect(this, &CRF_NetworkTime::OnError, &CRF_NetworkTime::OnSslErrors,
                &CRF_NetworkTime::OnProgress);
}

CRF_NetworkTime::~CRF_NetworkTime() {
  if (watch.reply) watch.reply->disconnect(this);
}

void CRF_NetworkTime::OnError(QNetworkReply::NetworkError code) { watch.LogError(code); }

void CRF_NetworkTime::OnSslErrors(const QList<QSslError>& errors) {
  watch.LogSslErrorsAndAbort(errors);
}

void CRF_NetworkTime::OnProgress() {
  // Progress is noted in milliseconds since WaitForReply started the clock; signals before that
  // are ignored.
  if (clock.isValid()) lastProgressMs = clock.elapsed();
}

// The reason for returning is read from the reply and TimedOut(). Leaving because of an
// interruption or an inaccessible network does not abort the reply here and leaves TimedOut() as
// it was.
void CRF_NetworkTime::WaitForReply(QThread* thread, int milliseconds) {
  QNetworkReply* reply = watch.reply;
  if (!reply || reply->isFinished()) return;
  QEventLoop loop;
  QTimer slice;
  slice.setSingleShot(true);
  slice.setTimerType(Qt::PreciseTimer);
  connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  clock.start();
  lastProgressMs = 0;
  QNetworkAccessManager* manager = reply->manager();
  while (watch.reply && !watch.reply->isFinished()) {
    if (thread && thread->isInterruptionRequested()) break;
    if (manager && !RF_IsNetworkAccessible(manager)) break;
    const qint64 now = clock.elapsed();
    // Tested before the step limit, so when both have passed the overall time-out is the one
    // logged.
    if (now >= milliseconds) {
      RF_NetWriteLog(
          QStringLiteral("CRF_NetworkTime::reply_loop_timeout, url=%1").arg(watch.LogUrl()));
      timedOut = true;
      watch.Abort();
      break;
    }
    if (now - lastProgressMs >= stepLimitMs) {
      RF_NetWriteLog(QStringLiteral("CRF_NetworkTime::reply_step_timeout, last_milliseconds=%1, "
                                    "now_milliseconds=%2, url=%3")
                         .arg(lastProgressMs)
                         .arg(now)
                         .arg(watch.LogUrl()));
      timedOut = true;
      watch.Abort();
      break;
    }
    // Sleeps until the nearest of three deadlines. With a slice of 100, a limit of 15000 and now
    // at 14970, 30 ms remain overall, so the wait is 30 unless the step limit is nearer.
    const qint64 wait = std::min<qint64>({rf_net::kWorkerSliceMs, milliseconds - now,
                                          stepLimitMs - (now - lastProgressMs)});
    slice.start(static_cast<int>(qMax<qint64>(1, wait)));
    // The finished signal quits the loop early, so a reply does not wait for its slice to run out.
    loop.exec(kWaitFlags);
    slice.stop();
  }
}
