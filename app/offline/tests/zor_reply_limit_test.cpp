// The cap on a JSON call's reply: a loopback server streams a reply of a
// given size (with or without its length announced) and counts what the
// system took from it; a reply over the cap fails the call, and the client
// stops reading it long before its end, so memory stays bounded.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include "app/offline/tests/offline_test_support.h"
#include "app/offline/zor_api.h"
#include "reader/framework/app/rf_app.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A successful "ps_list" reply of exactly `size` bytes: one string of "a"s.
const QByteArray kHead = R"({"status":"success","ps_list":[")";
const QByteArray kTail = R"("]})";

// The bytes [from, from + count) of that reply.
QByteArray Slice(qint64 size, qint64 from, qint64 count) {
  QByteArray out(static_cast<int>(count), 'a');
  for (qint64 i = from; i < std::min<qint64>(from + count, kHead.size()); ++i) out[int(i - from)] = kHead[int(i)];
  const qint64 tailStart = size - kTail.size();
  for (qint64 i = std::max(from, tailStart); i < from + count; ++i) out[int(i - from)] = kTail[int(i - tailStart)];
  return out;
}

// One connection: the reply is written in pieces as the socket drains, and
// `taken` counts the bytes the system accepted from it.
class StreamingServer : public QObject {
 public:
  StreamingServer(qint64 size, bool announceLength) : size(size), announceLength(announceLength) {
    listener.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener, &QTcpServer::newConnection, this, [this] { Accept(); });
  }
  QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()); }
  qint64 taken = 0;
  bool connected = false;

 private:
  void Accept() {
    socket.reset(listener.nextPendingConnection());
    if (!socket) return;
    connected = true;
    QObject::connect(socket.get(), &QTcpSocket::readyRead, this, [this] {
      request += socket->readAll();
      if (started || !request.contains("\r\n\r\n")) return;
      started = true;
      QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
      if (announceLength) header += "Content-Length: " + QByteArray::number(size) + "\r\n";
      socket->write(header + "\r\n");
      Feed();
    });
    QObject::connect(socket.get(), &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
      taken += bytes;
      Feed();
    });
  }
  void Feed() {
    while (socket && socket->state() == QAbstractSocket::ConnectedState && offset < size &&
           socket->bytesToWrite() < 512 * 1024) {
      const qint64 piece = std::min<qint64>(64 * 1024, size - offset);
      socket->write(Slice(size, offset, piece));
      offset += piece;
    }
    if (socket && offset >= size && socket->bytesToWrite() == 0) socket->disconnectFromHost();
  }

  QTcpServer listener;
  std::unique_ptr<QTcpSocket> socket;
  const qint64 size;
  const bool announceLength;
  QByteArray request;
  bool started = false;
  qint64 offset = 0;
};

struct LimitCase {
  const char* name;
  int settingMiB;  // 0: no setting
  qint64 size;
  bool announceLength;
  bool taken;           // the call succeeds
  qint64 mostRead;      // 0: no bound checked; else the system took less than this
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ReplyLimitTest : public OfflineTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  void TearDown() override {
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")).remove(QStringLiteral("max_json_reply_mib"));
    OfflineTest::TearDown();
  }
};

TEST_P(ReplyLimitTest, AJsonReplyOverTheCapFailsTheCallBeforeItIsReadWhole) {
  const LimitCase& c = GetParam();
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  if (c.settingMiB > 0)
    settings.setValue(QStringLiteral("max_json_reply_mib"), c.settingMiB);
  else
    settings.remove(QStringLiteral("max_json_reply_mib"));
  settings.sync();
  app->networkTimeout = 60000;
  StreamingServer server(c.size, c.announceLength);
  QByteArray json = "old";
  const int result = ZOR_FetchProjectSubjects(nullptr, nullptr, server.Address(), QStringLiteral("tok"),
                                              QStringLiteral("p1"), json);
  EXPECT_TRUE(server.connected);
  if (c.taken) {
    EXPECT_EQ(result, 0);
    // The array alone, as the store writes it: one line.
    const qint64 padding = c.size - kHead.size() - kTail.size();
    EXPECT_EQ(json, "old[\"" + QByteArray(static_cast<int>(padding), 'a') + "\"]\n");
  } else {
    EXPECT_NE(result, 0);
    EXPECT_EQ(json, QByteArray("old"));
    EXPECT_TRUE(LogCapture::Contains(QStringLiteral("ZOR_FetchProjectSubjects: reply over"))) << LogCapture::Joined().toStdString();
  }
  if (c.mostRead > 0) {
    EXPECT_LT(server.taken, c.mostRead) << server.taken;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReplyLimitTest,
    ::testing::Values(
        LimitCase{"at_the_cap", 1, kMiB, false, true, 0},
        LimitCase{"one_byte_over", 1, kMiB + 1, false, false, 0},
        LimitCase{"announced_over", 1, kMiB + 1, true, false, 0},
        // A reply sixty-four times the cap: the rest is never read.
        LimitCase{"streamed_far_over", 1, 64 * kMiB, false, false, 16 * kMiB},
        LimitCase{"announced_far_over", 1, 64 * kMiB, true, false, 16 * kMiB},
        // Without the setting: 32 MiB.
        LimitCase{"default_takes_a_large_answer", 0, 20 * kMiB, false, true, 0},
        LimitCase{"default_cap", 0, 160 * kMiB, false, false, 48 * kMiB}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
