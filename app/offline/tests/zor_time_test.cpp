// Server time: "date_time" is local time unless it carries an offset; the
// check reports local minus server in 64 bits; the sync moves only the
// process clock.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "app/offline/tests/offline_test_support.h"
#include "app/offline/zor_api.h"
#include "app/offline/zor_request_p.h"
#include "engine/base/pdf_datetime.h"
#include "reader/framework/network/rf_server_clock.h"

namespace {

// The process runs eight hours east of UTC for one scope, so local time and
// UTC differ in every case (POSIX rule: no zone files needed).
class EastZone {
 public:
  EastZone() : saved(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", "CST-8");
    tzset();
  }
  ~EastZone() {
    if (had)
      qputenv("TZ", saved);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray saved;
  bool had;
};

QByteArray TimeReply(const QString& dateTime) {
  return QByteArray(R"({"status":"success","date_time":")") + dateTime.toUtf8() + "\"}";
}

// 2021-03-04 05:06:37 at +08:00 is 2021-03-03 21:06:37 UTC (date -u +%s).
constexpr int64_t kLocal050637 = 1614805597;
// 2021-03-04 05:06:07 UTC.
constexpr int64_t kUtc050607 = 1614834367;
// 1900-01-01 00:00:00 UTC.
constexpr int64_t kUtc1900 = -2208988800LL;

TEST(ServerDate, WithoutOffsetIsLocalTime) {
  EastZone zone;
  pdf_datetime now;
  now.set_from_seconds_local(kLocal050637);
  struct Case {
    const char* text;
    bool given;
    int64_t seconds;  // of the date read
  } cases[] = {
      {"2021-03-04 05:06:07", true, kLocal050637 - 30},
      {"2021-03-04 05:06:07+00'00", true, kUtc050607},
      {"2021-03-04 05:06:07-01'30", true, kUtc050607 + 5400},
      {"20210304050607", true, kLocal050637 - 30},
      {"2021-03-04", true, kLocal050637},  // the clock time is now's
      {"2021-03-03", true, kLocal050637 - 86400},
      {"", false, kLocal050637},
      {"soon", false, kLocal050637},
  };
  for (const Case& c : cases) {
    pdf_datetime date;
    EXPECT_EQ(zor::ReadServerDate(c.text, now, date), c.given) << c.text;
    EXPECT_EQ(date.to_seconds(), c.seconds) << c.text;
  }
  // The check's difference for the first: local 05:06:37 against 05:06:07.
  pdf_datetime date;
  zor::ReadServerDate("2021-03-04 05:06:07", now, date);
  EXPECT_EQ(now.to_seconds() - date.to_seconds(), 30);
}

TEST_F(OfflineTest, CheckTimeGivesLocalMinusServer) {
  EastZone zone;
  // The server's local time 30 seconds behind, written without offset.
  const QString behind = QDateTime::currentDateTime().addSecs(-30).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  server.SetRoute("/qix/api/v1/time_service", Answer(TimeReply(behind)));
  int64_t diff = 0;
  ASSERT_EQ(ZOR_CheckTime(nullptr, nullptr, Server(), QStringLiteral("t&1"), diff), 0);
  EXPECT_GE(diff, 30);
  EXPECT_LE(diff, 31);  // a second may turn during the call
  ASSERT_EQ(server.Requests().size(), 1);
  EXPECT_EQ(server.Requests()[0].method, QByteArray("GET"));
  EXPECT_EQ(server.Requests()[0].target, QByteArray("/qix/api/v1/time_service?token=t%261"));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("server datetime: ") + behind + QLatin1Char('\n')));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("Server time: %1+08:00, Local time: ").arg(behind)));
}

TEST_F(OfflineTest, CheckTimeLogsADifferenceBeyond32Bits) {
  EastZone zone;
  server.SetRoute("/qix/api/v1/time_service", Answer(TimeReply(QStringLiteral("1900-01-01 00:00:00+00'00"))));
  int64_t diff = 0;
  const int64_t before = QDateTime::currentSecsSinceEpoch();
  ASSERT_EQ(ZOR_CheckTime(nullptr, nullptr, Server(), QStringLiteral("t"), diff), 0);
  const int64_t after = QDateTime::currentSecsSinceEpoch();
  EXPECT_GE(diff, before - kUtc1900);
  EXPECT_LE(diff, after - kUtc1900);
  EXPECT_GT(diff, int64_t{INT_MAX});
  // Both times in local time.
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral("Server time: 1900-01-01 08:00:00+08:00, Local time: ")));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral(", time_diff: %1\n").arg(diff)));
}

TEST_F(OfflineTest, CheckTimeWithoutServerTimeFails) {
  for (const QByteArray& reply : {QByteArray(R"({"status":"success"})"),
                                  QByteArray(R"({"status":"success","date_time":""})"),
                                  QByteArray(R"({"status":"success","date_time":12})"),
                                  QByteArray(R"({"status":"fail","date_time":"2021-03-04 05:06:07"})")}) {
    server.SetRoute("/qix/api/v1/time_service", Answer(reply));
    int64_t diff = 77;
    EXPECT_EQ(ZOR_CheckTime(nullptr, nullptr, Server(), QStringLiteral("t"), diff), -4) << reply.constData();
    EXPECT_EQ(diff, 77);
  }
}

TEST_F(OfflineTest, SyncTimeSetsTheProcessClockNeverTheSystemClock) {
  EastZone zone;
  struct Case {
    const char* name;
    QString dateTime;
    int64_t aheadSeconds;  // of the server against the local clock
  } cases[] = {
      {"local time, an hour ahead",
       QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), 3600},
      {"UTC with its offset, a day behind",
       QDateTime::currentDateTimeUtc().addSecs(-86400).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss+00'00")),
       -86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRF_ServerClock::Reset();
    server.SetRoute("/qix/api/v1/time_service", Answer(TimeReply(c.dateTime)));
    QElapsedTimer monotonic;
    monotonic.start();
    const qint64 systemBefore = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(ZOR_SyncTime(nullptr, nullptr, Server(), QStringLiteral("t")), 0);
    ASSERT_TRUE(CRF_ServerClock::HasOffset());
    EXPECT_NEAR(static_cast<double>(CRF_ServerClock::Offset()), c.aheadSeconds * 1000.0, 2000.0);
    EXPECT_NEAR(static_cast<double>(CRF_ServerClock::Now().toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()),
                c.aheadSeconds * 1000.0, 2000.0);
    // The system clock went on as the monotonic one did.
    EXPECT_NEAR(static_cast<double>(QDateTime::currentMSecsSinceEpoch() - systemBefore),
                static_cast<double>(monotonic.elapsed()), 1000.0);
  }
}

TEST_F(OfflineTest, SyncTimeWithoutServerTimeChangesNothing) {
  struct Case {
    QByteArray reply;
    int result;
  } cases[] = {
      {R"({"status":"success"})", 0},
      {R"({"status":"success","date_time":""})", 0},
      {R"({"status":"success","date_time":null})", 0},
      {R"({"status":"fail","date_time":"2021-03-04 05:06:07"})", -3},
      {"2021-03-04 05:06:07", -3},
  };
  for (const Case& c : cases) {
    server.SetRoute("/qix/api/v1/time_service", Answer(c.reply));
    EXPECT_EQ(ZOR_SyncTime(nullptr, nullptr, Server(), QStringLiteral("t")), c.result) << c.reply.constData();
    EXPECT_FALSE(CRF_ServerClock::HasOffset()) << c.reply.constData();
  }
}

}  // namespace
