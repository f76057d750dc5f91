/*
 * Measures how far the local clock is from a time server and notices when the local clock is
 * changed. NTPClient sends one datagram per request, matches the answer by its time stamp and
 * reports an offset or an error by signal. The wrapper stores the offset in CRF_ServerClock, logs
 * both outcomes and starts a new measurement when told that the local time changed. The daemon
 * thread finds such changes by comparing the wall clock with a steady one.
 */
#include "reader/framework/network/rf_ntp_client.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <chrono>

#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_server_clock.h"

namespace {

constexpr quint64 kNtpEpochOffsetSeconds = 2208988800ULL;  // 1900-01-01 to 1970-01-01
constexpr int kPacketSize = 48;

// Seconds since 1900 go in the upper 32 bits, the fraction of a second in the lower 32. For 1500
// ms the seconds are 1 + 2208988800 and the fraction is 500 * 2^32 / 1000 = 0x80000000, one half.
// Expects a time not before 1970.
quint64 ToNtpStamp(qint64 unixMs) {
  const quint64 seconds = static_cast<quint64>(unixMs / 1000) + kNtpEpochOffsetSeconds;
  const quint64 fraction = (static_cast<quint64>(unixMs % 1000) << 32) / 1000;
  return (seconds << 32) | fraction;
}

// The inverse of ToNtpStamp, but with the part below a millisecond kept. A double holds
// present-day values to less than a microsecond.
double NtpStampToUnixMs(quint64 stamp) {
  const double seconds = static_cast<double>(stamp >> 32) -
                         static_cast<double>(kNtpEpochOffsetSeconds);
  const double fraction = static_cast<double>(stamp & 0xFFFFFFFFULL) / 4294967296.0;
  return (seconds + fraction) * 1000.0;
}

// Reads eight bytes, most significant first; the caller makes sure they lie within the packet. The
// cast to quint8 keeps bytes above 0x7F from being sign-extended over the bits already read.
quint64 ReadStamp(const QByteArray& packet, int offset) {
  quint64 value = 0;
  for (int i = 0; i < 8; ++i)
    value = (value << 8) | static_cast<quint8>(packet[offset + i]);
  return value;
}

void WriteStamp(QByteArray& packet, int offset, quint64 value) {
  // Fills from the last byte backwards, which gives the byte order ReadStamp expects.
  for (int i = 7; i >= 0; --i) {
    packet[offset + i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

class SystemClockSource final : public IRF_ClockSource {
 public:
  qint64 WallMs() override { return QDateTime::currentMSecsSinceEpoch(); }
  // The starting point of this clock is arbitrary; the monitor only uses how its distance from the
  // wall clock changes.
  qint64 MonotonicMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

NTPClient::NTPClient(const QString& host, quint16 port, QObject* parent)
    : QObject(parent), host(host), port(port) {
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5% early
  connect(&timer, &QTimer::timeout, this, &NTPClient::OnTimeout);
  // Emitting start() from another thread queues the request to the client's own thread.
  connect(this, &NTPClient::start, this, &NTPClient::sendRequest);
}

NTPClient::~NTPClient() = default;

void NTPClient::sendRequest() {
  if (pending) return;  // one request at a time; its result still comes
  delete socket;
  socket = new QUdpSocket(this);
  connect(socket, &QUdpSocket::readyRead, this, &NTPClient::OnReadyRead);
  connect(socket, &QUdpSocket::errorOccurred, this, &NTPClient::OnSocketError);
  // Set before connecting, because OnSocketError ignores errors while no request is pending. The
  // timer also starts here, so its limit covers the host lookup.
  pending = true;
  timer.start(replyWaitMs);
  // A random sub-millisecond tail makes the originate stamp hard to guess.
  requestStamp = ToNtpStamp(QDateTime::currentMSecsSinceEpoch()) |
                 (QRandomGenerator::global()->generate() & 0xFFFFFu);
  connect(socket, &QUdpSocket::connected, this, [this] {
    QByteArray packet(kPacketSize, '\0');
    packet[0] = 0x23;  // leap indicator 0, version 4, mode 3 (client)
    // Offset 40 is the transmit time; a server copies it to offset 24 of its answer, where
    // OnReadyRead looks for it.
    WriteStamp(packet, 40, requestStamp);
    if (socket->write(packet) != kPacketSize) Fail(socket->errorString());
  });
  socket->connectToHost(host, port);
}

void NTPClient::OnReadyRead() {
  // Rejected datagrams are still read, since an unread one would hold back further readyRead
  // signals. A valid answer clears pending and socket, which ends the loop.
  while (pending && socket && socket->hasPendingDatagrams()) {
    QByteArray packet(static_cast<int>(qMax<qint64>(socket->pendingDatagramSize(), 0)), '\0');
    const qint64 got = socket->readDatagram(packet.data(), packet.size());
    // Taken right after the read, so the time spent on parsing does not enter the offset.
    const qint64 receivedMs = QDateTime::currentMSecsSinceEpoch();
    if (got < kPacketSize) continue;
    // The top two bits are the leap indicator and the low three the mode: 0x24 gives leap 0 and
    // mode 4.
    const quint8 first = static_cast<quint8>(packet[0]);
    const int leap = first >> 6;
    const int mode = first & 0x07;
    const int stratum = static_cast<quint8>(packet[1]);
    if (mode != 4 || stratum == 0 || leap == 3) continue;
    if (ReadStamp(packet, 24) != requestStamp) continue;  // not our request
    const double t1 = NtpStampToUnixMs(requestStamp);
    const double t2 = NtpStampToUnixMs(ReadStamp(packet, 32));
    const double t3 = NtpStampToUnixMs(ReadStamp(packet, 40));
    const double t4 = static_cast<double>(receivedMs);
    // Averaging cancels the travel time when both directions take equally long. With t1=1000,
    // t2=1600, t3=1610 and t4=1110 the differences are 600 and 500, so the server is 550 ms ahead.
    const double offset = ((t2 - t1) + (t3 - t4)) / 2.0;
    // Comes before the signal, so that a handler can start the next request at once; sendRequest
    // does nothing while one is pending.
    Finish();
    // The cast truncates, so half a unit is added away from zero first: -2.6 becomes -3.1 and then
    // -3.
    emit ntpFinished(static_cast<qint64>(offset < 0 ? offset - 0.5 : offset + 0.5));
  }
}

void NTPClient::OnSocketError() {
  if (pending && socket) Fail(socket->errorString());
}

void NTPClient::OnTimeout() {
  if (pending) Fail(tr("No reply from the time server"));
}

void NTPClient::Finish() {
  pending = false;
  timer.stop();
  if (socket) {
    // Disconnected first, so that abort() cannot call back into this object. Deletion is deferred
    // because this can run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    socket = nullptr;
  }
}

void NTPClient::Fail(const QString& error) {
  Finish();
  emit ntpError(error);
}

EDCNTPClientWrapper::EDCNTPClientWrapper(const QString& host, quint16 port, QObject* parent)
    : EDCNTPClientWrapper(new NTPClient(host, port), parent) {}

EDCNTPClientWrapper::EDCNTPClientWrapper(NTPClient* client, QObject* parent)
    : QObject(parent), client(client) {
  client->setParent(this);
  connect(client, &NTPClient::ntpFinished, this, &EDCNTPClientWrapper::onNTPFinished,
          Qt::UniqueConnection);
  connect(client, &NTPClient::ntpError, this, &EDCNTPClientWrapper::onNTPError,
          Qt::UniqueConnection);
}

void EDCNTPClientWrapper::onNTPFinished(qint64 offsetMs) {
  // The offset stays in the process: an unauthenticated answer must not move
  // the computer's clock.
  CRF_ServerClock::SetOffset(offsetMs);
  const QDateTime local = QDateTime::currentDateTime();
  // Derived from the same local reading, so the two logged times differ by exactly the offset.
  const QDateTime server = local.addMSecs(offsetMs);
  const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
  RF_NetWriteLog(QStringLiteral("Fetched server time: %1 vs Local time: %2")
                     .arg(server.toString(format), local.toString(format)));
}

void EDCNTPClientWrapper::onNTPError(const QString& error) {
  RF_NetWriteLog(QStringLiteral("Fetching server time failed: ") + error);
  // Each failure is logged, but the signal goes out once. A later success does not re-arm it; only
  // onLocaltimeChanged does.
  if (firstFailureReported) return;
  firstFailureReported = true;
  emit firstNTPRequestFailed();
}

// The earlier offset stays in use until the new answer arrives.
void EDCNTPClientWrapper::onLocaltimeChanged() {
  firstFailureReported = false;
  Request();
}

LocalTimeDaemonThread::LocalTimeDaemonThread(QObject* parent,
                                             std::shared_ptr<IRF_ClockSource> source,
                                             int periodMs)
    : QThread(parent),
      source(source ? std::move(source) : std::make_shared<SystemClockSource>()),
      periodMs(periodMs) {}

// A QThread must not be destroyed while it runs; run() sleeps at most 50 ms at a time, so the wait
// is short.
LocalTimeDaemonThread::~LocalTimeDaemonThread() {
  requestInterruption();
  wait();
}

void LocalTimeDaemonThread::run() {
  qint64 baseline = source->WallMs() - source->MonotonicMs();
  QElapsedTimer period;
  while (!isInterruptionRequested()) {
    period.start();
    // Sleep in short slices so an interruption is seen within the period.
    while (!isInterruptionRequested() && period.elapsed() < periodMs)
      QThread::msleep(static_cast<unsigned long>(qBound<qint64>(1, periodMs - period.elapsed(), 50)));
    if (isInterruptionRequested()) break;
    const qint64 difference = source->WallMs() - source->MonotonicMs();
    // Against the previous poll, so slow drift never adds up to a jump.
    const qint64 jump = difference - baseline;
    // Moving the baseline reports a jump once: setting the clock an hour ahead gives 3600000 on
    // this poll and about 0 on the next.
    baseline = difference;
    // The absolute value catches a clock set back as well as one set ahead.
    if (qAbs(jump) > rf_net::kClockJumpMs) emit localtimeChanged();
  }
}
