/*
 * Tests the SNTP client, its wrapper and the clock-watching thread without a real time server.
 * SntpResponder answers on loopback, correctly or with one chosen fault, and signal spies run the
 * event loop until a result or a time limit comes. The wrapper test works on the process-wide
 * CRF_ServerClock and the shared log, so it resets both first. The thread tests replace the wall
 * clock with one they can shift.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUdpSocket>

#include <atomic>
#include <chrono>

#include "reader/framework/network/rf_ntp_client.h"
#include "reader/framework/network/rf_server_clock.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "reader/framework/network/tests/sntp_test_responder.h"


TEST(NTPClient, MeasuresTheOffsetOfAServerAhead) {
  SntpResponder responder;
  NTPClient client(QStringLiteral("127.0.0.1"), responder.Port());
  QSignalSpy finished(&client, &NTPClient::ntpFinished);
  QSignalSpy failed(&client, &NTPClient::ntpError);
  emit client.start();
  ASSERT_TRUE(finished.wait(5000));
  // The first argument of the signal is the offset in milliseconds; the responder runs 2500 ahead,
  // and 50 are allowed for the exchange.
  EXPECT_NEAR(finished.at(0).at(0).toLongLong(), 2500, 50);
  EXPECT_EQ(failed.count(), 0);
}

class NTPClientBadReply : public ::testing::TestWithParam<SntpResponder::Fault> {};

// Run once for each fault listed below. A bad reply must neither finish the request nor end in
// silence: the error has to come once the shortened wait is over.
TEST_P(NTPClientBadReply, IsIgnoredAndTheRequestFails) {
  SntpResponder responder(GetParam());
  NTPClient client(QStringLiteral("127.0.0.1"), responder.Port());
  client.SetReplyWait(400);
  QSignalSpy finished(&client, &NTPClient::ntpFinished);
  QSignalSpy failed(&client, &NTPClient::ntpError);
  client.sendRequest();
  ASSERT_TRUE(failed.wait(5000));
  // Shows that the request did reach the responder, so the failure is due to the reply, and that
  // it was not sent again.
  EXPECT_EQ(responder.requests, 1);
  EXPECT_EQ(finished.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, NTPClientBadReply,
                         ::testing::Values(SntpResponder::Fault::originate,
                                           SntpResponder::Fault::mode,
                                           SntpResponder::Fault::stratum,
                                           SntpResponder::Fault::leap));

TEST(NTPClient, NoReplyWithinFiveSecondsFails) {
  SntpResponder responder(SntpResponder::Fault::silent);
  NTPClient client(QStringLiteral("127.0.0.1"), responder.Port());
  QSignalSpy failed(&client, &NTPClient::ntpError);
  QElapsedTimer clock;
  clock.start();
  client.sendRequest();
  ASSERT_TRUE(failed.wait(8000));
  // Slightly under five seconds to allow for timer tolerance; the spy's 8000 ms is the upper
  // bound.
  EXPECT_GE(clock.elapsed(), 4900);
}

TEST(EDCNTPClientWrapper, KeepsTheOffsetInTheProcessAndReportsTheFirstFailureOnce) {
  CRF_ServerClock::Reset();
  LogCapture::Clear();
  SntpResponder responder;
  EDCNTPClientWrapper wrapper(QStringLiteral("127.0.0.1"), responder.Port());
  const QDateTime system_before = QDateTime::currentDateTimeUtc();
  QSignalSpy finished(wrapper.Client(), &NTPClient::ntpFinished);
  wrapper.Request();
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_TRUE(CRF_ServerClock::HasOffset());
  EXPECT_NEAR(CRF_ServerClock::Offset(), 2500, 50);
  // The two clocks are read one after the other, hence the wider tolerance.
  EXPECT_NEAR(CRF_ServerClock::Now().toMSecsSinceEpoch() -
                  QDateTime::currentDateTimeUtc().toMSecsSinceEpoch(), 2500, 100);
  // The system clock did not move.
  EXPECT_LT(qAbs(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() -
                 system_before.toMSecsSinceEpoch()), 2000);
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("Fetched server time: ")));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral(" vs Local time: ")));

  QSignalSpy first_failed(&wrapper, &EDCNTPClientWrapper::firstNTPRequestFailed);
  // The slot is called directly, so no network is involved; the second call must not emit again.
  wrapper.onNTPError(QStringLiteral("boom"));
  wrapper.onNTPError(QStringLiteral("boom again"));
  EXPECT_EQ(first_failed.count(), 1);
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("Fetching server time failed: boom")));

  // A clock jump clears the flag and asks again; that request fails too.
  // The caller's own unique connection does not double the handling.
  SntpResponder silent(SntpResponder::Fault::silent);
  // The wrapper becomes the parent and deletes this client, so it is not deleted here.
  auto* client = new NTPClient(QStringLiteral("127.0.0.1"), silent.Port());
  client->SetReplyWait(200);
  EDCNTPClientWrapper failing(client);
  EXPECT_EQ(client->parent(), &failing);
  // Qt refuses a unique connection that exists already, so a false result proves the wrapper made
  // it itself.
  EXPECT_FALSE(QObject::connect(client, &NTPClient::ntpError, &failing,
                                &EDCNTPClientWrapper::onNTPError, Qt::UniqueConnection));
  QSignalSpy failing_first(&failing, &EDCNTPClientWrapper::firstNTPRequestFailed);
  failing.Request();
  ASSERT_TRUE(failing_first.wait(5000));
  failing.Request();
  // Creating the spy after the request is early enough: the failure arrives through the event
  // loop, which does not run until wait.
  QSignalSpy errors(failing.Client(), &NTPClient::ntpError);
  ASSERT_TRUE(errors.wait(5000));
  EXPECT_EQ(failing_first.count(), 1);
  failing.onLocaltimeChanged();
  ASSERT_TRUE(failing_first.wait(5000));
  EXPECT_EQ(failing_first.count(), 2);
  // Two calls of Request and one made by onLocaltimeChanged.
  EXPECT_EQ(silent.requests, 3);
}

namespace {

// The system's steady clock, with a wall clock the test can move.
class MovableClock : public IRF_ClockSource {
 public:
  // Goes through MonotonicMs, so a wall-clock reading raises polls as well.
  qint64 WallMs() override { return MonotonicMs() + shift.load(); }
  qint64 MonotonicMs() override {
    polls.fetch_add(1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Atomic because the test changes it while the thread reads it.
  std::atomic<qint64> shift{1700000000000};
  std::atomic<int> polls{0};
};

}  // namespace

TEST(LocalTimeDaemonThread, ReportsJumpsOverTheThresholdOnly) {
  auto clock = std::make_shared<MovableClock>();
  LocalTimeDaemonThread thread(nullptr, clock, 5);
  int changes = 0;
  QObject receiver;
  // The receiver lives in the test's thread, so the lambda is queued and runs there. That is why
  // changes can be a plain int and why events are processed before it is checked.
  QObject::connect(&thread, &LocalTimeDaemonThread::localtimeChanged, &receiver,
                   [&] { ++changes; });
  thread.start();
  // Counts clock readings from now on, so the thread has looked at the shifted clock before the
  // test goes on.
  auto wait_polls = [&](int n) {
    const int target = clock->polls.load() + n;
    return WaitUntil([&] { return clock->polls.load() >= target; });
  };
  ASSERT_TRUE(wait_polls(3));
  EXPECT_EQ(changes, 0);

  clock->shift += 1500;  // below the threshold
  ASSERT_TRUE(wait_polls(4));
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 0);

  // Together the two steps make 3000, as much as the jump below that is reported. Each is
  // therefore measured against the latest reading, not against the start.
  clock->shift += 1500;  // slow drift does not add up
  ASSERT_TRUE(wait_polls(4));
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 0);

  clock->shift -= 3000;  // a jump back
  ASSERT_TRUE(WaitUntil([&] { return changes == 1; }));
  clock->shift += 60000;  // and forward
  ASSERT_TRUE(WaitUntil([&] { return changes == 2; }));
  // The thread has to end before the locals its connection refers to go away.
  thread.requestInterruption();
  EXPECT_TRUE(thread.wait(2000));
}

// Uses the default clock and period; the interruption must be noticed within a second.
TEST(LocalTimeDaemonThread, StopsWithinOnePeriodOfTheDefault) {
  LocalTimeDaemonThread thread;
  thread.start();
  ASSERT_TRUE(WaitUntil([&] { return thread.isRunning(); }));
  QElapsedTimer clock;
  clock.start();
  thread.requestInterruption();
  EXPECT_TRUE(thread.wait(1000));
  EXPECT_LE(clock.elapsed(), 1000);
}
