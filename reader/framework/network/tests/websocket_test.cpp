/*
 * Runs a relay server on a loopback port and drives it with real WebSocket clients, checking who
 * may connect, what is passed on and what the log says. A fixture builds a fresh server for each
 * of its tests. Its helper opens a client and reports whether the server kept it, judging from the
 * client's state and the server's client count together. Traffic moves only while events are
 * served, so the tests wait on a condition before checking results. Other tests feed the origin
 * and socket table helpers fixed text, run a client in a process of its own, or replace the lookup
 * that names a connection's owner.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebSocket>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_websocket_gate.h"
#include "reader/framework/network/rf_websocket_server.h"
#include "reader/framework/network/tests/net_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The server is given a full page address, and its origin is the part before the path. A client
// that sends kServerOrigin is therefore accepted without being listed through SetAllowedOrigins.
constexpr char kServerSetting[] = "http://trial.example:8080/orb/index.html";
constexpr char kServerOrigin[] = "http://trial.example:8080";

// One relay client that records what happens to it. The signal handlers hold a pointer to the
// object, so it has to stay at one address while its socket lives; the tests keep it in a
// unique_ptr or as a local variable.
struct Client {
  explicit Client(const QString& origin) : socket(origin) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { texts.append(text); });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                     [this](const QByteArray& data) { binaries.append(data); });
    // The signal comes on a change of state only, so closed stays false before open() although the
    // socket starts out unconnected. It becomes true when a connection attempt fails or an open
    // connection ends, and nothing sets it back.
    QObject::connect(&socket, &QWebSocket::stateChanged, [this](QAbstractSocket::SocketState s) {
      if (s == QAbstractSocket::UnconnectedState) closed = true;
    });
  }
  QWebSocket socket;
  QStringList texts;
  QList<QByteArray> binaries;
  bool closed = false;
};

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<CRF_WebSocketServer>(QStringLiteral("ORB WebSocket Server"),
                                                   QWebSocketServer::NonSecureMode);
    server->SetServerUrl(QString::fromLatin1(kServerSetting));
    // Port 0 lets the system pick a free port, which Url() then reads from the server. A failure
    // here is fatal in SetUp, so the test body does not run.
    ASSERT_TRUE(server->Listen(0));
    // Clearing comes last, so a test sees only the lines logged after the server was set up.
    LogCapture::Clear();
  }

  QUrl Url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server->ServerPort())); }

  // Opens a client; true when the server kept it.
  std::unique_ptr<Client> Open(const QString& origin, bool* kept = nullptr) {
    auto client = std::make_unique<Client>(origin);
    // Read before open(), so that a higher count later means this client was added. That holds
    // only while no other client leaves in the meantime: a departure would cancel out the arrival
    // and a kept client would look refused.
    const int before = server->ClientCount();
    client->socket.open(Url());
    // Both ends have to agree. The client may see its handshake finish before the server has
    // counted it, and a client that is refused after the handshake is connected for a moment too.
    // Waiting for either closed or a higher count settles both cases.
    const bool done = WaitUntil([&] {
      return client->closed || (client->socket.state() == QAbstractSocket::ConnectedState &&
                                server->ClientCount() > before);
    });
    if (kept) *kept = done && !client->closed;
    // When the first wait succeeded its condition still holds and this one ends at once. It
    // matters when the first wait ran out with the client neither closed nor counted: the server
    // gets up to two more seconds, and kept is then taken from the state at the end.
    if (!client->closed) {
      // A refused one is closed right after the handshake.
      WaitUntil([&] { return client->closed || server->ClientCount() > before; }, 2000);
      if (kept) *kept = !client->closed && server->ClientCount() > before;
    }
    return client;
  }

  std::unique_ptr<CRF_WebSocketServer> server;
};

}  // namespace

TEST_F(RelayTest, TextReachesEveryOtherClientUnchangedAndBinaryIsNotRelayed) {
  EXPECT_EQ(server->ServerName(), QStringLiteral("ORB WebSocket Server"));
  EXPECT_EQ(server->SecureMode(), QWebSocketServer::NonSecureMode);
  EXPECT_EQ(server->ServerAddress(), QHostAddress(QHostAddress::LocalHost));
  bool kept = false;
  auto a = Open(QString::fromLatin1(kServerOrigin), &kept);
  ASSERT_TRUE(kept);
  auto b = Open(QString::fromLatin1(kServerOrigin), &kept);
  ASSERT_TRUE(kept);
  // An empty origin is the case of a client that is not a web page. It is kept here because the
  // process runs under the same uid as the server.
  auto c = Open(QString(), &kept);  // a local program of the same user
  ASSERT_TRUE(kept);

  // The binary message goes ahead of the text on the same connection, and messages on one
  // connection keep their order. Once the text has reached B and C, a relayed binary message would
  // have reached them already, so no extra waiting time is needed to show that it was dropped.
  a->socket.sendBinaryMessage(QByteArray("binary"));
  // The non-ASCII characters in a key and a value show that the text survives the way through
  // UTF-8 and back, not just plain ASCII.
  const QString text = QStringLiteral("{\"op\":\"save\",\"名\":\"ü\"}");
  a->socket.sendTextMessage(text);
  ASSERT_TRUE(WaitUntil([&] { return b->texts.size() == 1 && c->texts.size() == 1; }));
  EXPECT_EQ(b->texts.at(0), text);
  EXPECT_EQ(c->texts.at(0), text);
  // The binary frame went first; nothing of it arrived anywhere.
  EXPECT_TRUE(b->binaries.isEmpty());
  EXPECT_TRUE(c->binaries.isEmpty());
  // A hears the echo of nobody: B's message reaches A and C only.
  b->socket.sendTextMessage(QStringLiteral("from b"));
  // C now holds two texts, the one from A and this one, while A holds its first. B stays at the
  // one it got from A, which shows that a sender does not get its own message back.
  ASSERT_TRUE(WaitUntil([&] { return a->texts.size() == 1 && c->texts.size() == 2; }));
  EXPECT_EQ(a->texts.at(0), QStringLiteral("from b"));
  EXPECT_EQ(b->texts.size(), 1);

  // The leading space matters: the text "disconnected!" also ends in "connected!", but it has no
  // space in front of that part, so a disconnect line cannot satisfy this check.
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral(" connected!")));
  c->socket.close();
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 2; }));
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral(" disconnected!")));
}

// The refused rows differ from an accepted origin in one part each or altogether: port 8081
// instead of 8080, https instead of http, another host, and the text "null", which browsers send
// for a page without a usable origin. The accepted rows show that letter case does not count and
// that port 443 is the same as no port for https.
TEST_F(RelayTest, OriginRules) {
  server->SetAllowedOrigins({QStringLiteral("https://pages.example")});
  struct Case {
    const char* origin;
    bool accepted;
  } cases[] = {
      {"http://trial.example:8080", true},
      {"HTTP://Trial.Example:8080", true},
      {"https://pages.example", true},
      {"https://pages.example:443", true},
      {"http://trial.example:8081", false},
      {"https://trial.example:8080", false},
      {"http://evil.example", false},
      {"null", false},
  };
  // Accepted clients stay open until the test ends. If one were destroyed after its turn, the
  // server's count could drop during the next Open() and spoil its comparison with the earlier
  // count.
  std::vector<std::unique_ptr<Client>> clients;
  for (const Case& c : cases) {
    bool kept = false;
    clients.push_back(Open(QString::fromLatin1(c.origin), &kept));
    EXPECT_EQ(kept, c.accepted) << c.origin;
  }
}

// The origin every check compares: scheme and host in lower case, the
// scheme's default port spelt out (an empty port is the default one, a port
// with leading zeros is the same number), nothing of the path; no origin at
// all for a text without scheme, host or a valid port.
struct OriginRow {
  const char* text;
  const char* normalized;
};
// GoogleTest finds this by the type of the parameter, so it has to be in the same namespace as
// OriginRow. Failure messages then show the origin text instead of the raw bytes of two pointers.
void PrintTo(const OriginRow& row, std::ostream* os) { *os << '"' << row.text << '"'; }

class NormalizedOrigin : public testing::TestWithParam<OriginRow> {};

TEST_P(NormalizedOrigin, IsTheComparedForm) {
  EXPECT_EQ(CRF_WebSocketGate::NormalizeOrigin(QString::fromLatin1(GetParam().text)).toStdString(),
            std::string(GetParam().normalized));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NormalizedOrigin,
    testing::Values(OriginRow{"http://Example.ORG", "http://example.org:80"},
                    OriginRow{"HTTP://example.org:80/path?q=1", "http://example.org:80"},
                    OriginRow{"https://example.org", "https://example.org:443"},
                    OriginRow{"https://example.org:443/", "https://example.org:443"},
                    OriginRow{"wss://example.org", "wss://example.org:443"},
                    OriginRow{"ws://example.org", "ws://example.org:80"},
                    OriginRow{"http://example.org:8080", "http://example.org:8080"},
                    OriginRow{"http://example.org:0080", "http://example.org:80"},
                    OriginRow{"http://example.org:", "http://example.org:80"},
                    OriginRow{"  https://example.org  ", "https://example.org:443"},
                    // A longer host and a shorter one stay apart.
                    OriginRow{"https://example.org.test", "https://example.org.test:443"},
                    OriginRow{"https://org", "https://org:443"},
                    OriginRow{"example.org", ""}, OriginRow{"http://", ""}, OriginRow{"", ""},
                    OriginRow{"http://example.org:65536", ""}));

// The tables have the layout of /proc/net/tcp and /proc/net/tcp6, with addresses and ports in
// hexadecimal. Both ends of a loopback connection can have a row there; the peer's is the one
// whose local port is the peer's and whose remote port is the server's. Peer port A001 with server
// port D95F selects row 1 of the first table, and its uid column gives 1234.
TEST(RelayPeerUid, LookupReadsTheOwnerOfTheMatchingLoopbackSocket) {
  const QByteArray tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:D95F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1\n"
      "   1: 0100007F:A001 0100007F:D95F 01 00000000:00000000 00:00000000 00000000  1234        0 2\n"
      "   2: 0A00000A:A002 0100007F:D95F 01 00000000:00000000 00:00000000 00000000  4321        0 3\n";
  const QByteArray tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:A003 0000000000000000FFFF00000100007F:D95F 01 00000000:00000000 00:00000000 00000000  77        0 4\n"
      "   1: 00000000000000000000000001000000:A004 00000000000000000000000001000000:D95F 01 00000000:00000000 00:00000000 00000000  78        0 5\n";
  const quint16 server_port = 0xD95F;
  EXPECT_EQ(CRF_WebSocketServer::LookupPeerUidInTables({tcp, tcp6}, 0xA001, server_port), 1234u);
  EXPECT_EQ(CRF_WebSocketServer::LookupPeerUidInTables({tcp, tcp6}, 0xA003, server_port), 77u);
  EXPECT_EQ(CRF_WebSocketServer::LookupPeerUidInTables({tcp, tcp6}, 0xA004, server_port), 78u);
  // Not loopback, wrong pair, no entry.
  EXPECT_FALSE(CRF_WebSocketServer::LookupPeerUidInTables({tcp, tcp6}, 0xA002, server_port));
  // The peer port is in the table, but its row has D95F as the remote port. Matching on the peer
  // port alone would wrongly return 1234.
  EXPECT_FALSE(CRF_WebSocketServer::LookupPeerUidInTables({tcp, tcp6}, 0xA001, 0xD960));
  // Lines with too few fields or with empty numbers give no owner, the same answer as a missing
  // row.
  EXPECT_FALSE(CRF_WebSocketServer::LookupPeerUidInTables({"garbage\n: :\n"}, 1, 2));
}

// No certificate is set on this server, so Listen() has to report failure and not fall back to
// plain connections.
TEST(RelaySecureMode, DoesNotListenWithoutACertificate) {
  CRF_WebSocketServer secure(QStringLiteral("ORB WebSocket Server"), QWebSocketServer::SecureMode);
  EXPECT_FALSE(secure.Listen(0));
}

TEST_F(RelayTest, LocalProgramIsCheckedAgainstTheRealSocketTable) {
  bool kept = false;
  auto client = Open(QString(), &kept);
  ASSERT_TRUE(kept);
  // Client and server are in one process here, so the owner found in the system's own table has to
  // be the uid of the test itself. The client's local port is the peer port from the server's
  // point of view.
  const auto uid = CRF_WebSocketServer::LookupLoopbackPeerUid(client->socket.localPort(),
                                                              server->ServerPort());
  ASSERT_TRUE(uid.has_value());
  EXPECT_EQ(*uid, ::getuid());
}

namespace {

// The relay client run in a process of its own, as root under another uid
// when asked; the test's event loop keeps serving the relay meanwhile.
struct PeerRun {
  int exitCode = -1;
  QString output;
};

// Returns exit code -1 and no output when the copy cannot be made, the program does not start, or
// it is still running after 20 seconds. No expected result has that code, so such a failure cannot
// pass for an answer from the peer.
PeerRun RunRelayPeer(quint16 port, const QString& origin, bool asAnotherUser) {
  QStringList args;
  QString program = QStringLiteral(RF_RELAY_PEER);
  // The other user may not reach the build folder (a checkout under a home
  // of mode 0700): it runs a copy in a folder open to it.
  QTemporaryDir shared(QStringLiteral("/tmp/rf_relay_peer-XXXXXX"));
  if (asAnotherUser) {
    const QString copy = shared.path() + QStringLiteral("/rf_relay_peer");
    if (!shared.isValid() || !QFile::copy(program, copy)) return PeerRun{};
    // A temporary directory is open to its owner only. These bits make it 0755 and the copy 0555,
    // so the other uid can enter the folder and run the program but change neither.
    QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                             QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                    QFile::ReadGroup | QFile::ExeGroup);
    // setpriv takes its own options first, then the program to run and that program's arguments,
    // so the copy's path ends this list and the port and origin are added after it. It replaces
    // itself with the program, so the exit code read below is that of the relay peer.
    args << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
         << QStringLiteral("--clear-groups") << copy;
    program = QStringLiteral("setpriv");
  }
  args << QString::number(port);
  if (!origin.isEmpty()) args << origin;
  QProcess process;
  process.start(program, args);
  PeerRun run;
  if (!process.waitForStarted(10000)) return run;
  // The server lives in this thread. Blocking in waitForFinished() here would keep it from
  // answering, and the peer would wait for a handshake that cannot come.
  WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitCode = process.exitCode();
  run.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
  return run;
}

}  // namespace

TEST_F(RelayTest, AnotherUsersProcessIsDroppedBeforeTheHandshakeWhateverItsOrigin) {
  VL_REQUIRE_ORACLE(::geteuid() == 0 && vl_test::tool_installed("setpriv"),
                    std::string("root and setpriv (to run a relay client as another user)"));
  // The client's port differs from run to run, so it is matched as digits. The end anchor makes
  // sure that the uid in brackets closes the line.
  const QRegularExpression refusal(
      QStringLiteral("\\b127\\.0\\.0\\.1:\\d+ refused: connection of another user \\(uid 65534\\)$"));
  // The allowed origin and no origin are both tried, since each would be accepted from a process
  // of this user. The result has to be the same drop, which shows that the owner decides before
  // the origin is looked at.
  for (const QString& origin : {QString::fromLatin1(kServerOrigin), QString()}) {
    LogCapture::Clear();
    const PeerRun run = RunRelayPeer(server->ServerPort(), origin, true);
    EXPECT_EQ(run.output, QStringLiteral("dropped")) << origin.toStdString();
    EXPECT_EQ(run.exitCode, 4) << origin.toStdString();
    EXPECT_EQ(server->ClientCount(), 0);
    EXPECT_FALSE(LogCapture::Contains(QStringLiteral(" connected!")));
    EXPECT_FALSE(LogCapture::Lines().filter(refusal).isEmpty()) << LogCapture::Joined().toStdString();
  }
  // The same program as this user, with the allowed Origin, gets through.
  const PeerRun own = RunRelayPeer(server->ServerPort(), QString::fromLatin1(kServerOrigin), false);
  EXPECT_EQ(own.output, QStringLiteral("kept"));
  EXPECT_EQ(own.exitCode, 0);
  EXPECT_TRUE(LogCapture::Contains(QStringLiteral(" connected!")));
}

namespace {

// Owner answers the real socket table never gives this process; each counts
// its calls so a test knows the listener asked.
int ownerLookups = 0;
std::optional<uid_t> OwnerNotFound(quint16, quint16) {
  ++ownerLookups;
  // Emptied after holding this user's uid, so a check that reads the value
  // without asking whether there is one would most likely let it through.
  std::optional<uid_t> owner = ::getuid();
  owner.reset();
  return owner;
}
std::optional<uid_t> OwnerIsThisUser(quint16, quint16) {
  ++ownerLookups;
  return ::getuid();
}
std::optional<uid_t> OwnerIsTheNextUid(quint16, quint16) {
  ++ownerLookups;
  return ::getuid() + 1;
}

// Puts the table lookup back however the test ends.
struct OwnerLookupScope {
  // The lookup is set on the class, not on one server, so without the reset in the destructor it
  // would stay in place for the tests that run later. A fatal assertion leaves the test body by
  // returning, which still runs the destructor.
  explicit OwnerLookupScope(CRF_WebSocketGate::PeerOwnerLookup lookup) {
    CRF_WebSocketGate::SetPeerOwnerLookup(lookup);
  }
  ~OwnerLookupScope() { CRF_WebSocketGate::SetPeerOwnerLookup(nullptr); }
  // A copy would reset the lookup when it is destroyed, while the first object still counts on it.
  OwnerLookupScope(const OwnerLookupScope&) = delete;
  OwnerLookupScope& operator=(const OwnerLookupScope&) = delete;
};

}  // namespace

// Each case uses the allowed origin, so the answer of the replaced lookup is the only thing that
// differs. For a test run as uid 1000, the last case answers 1001 and the refusal has to name uid
// 1001; the first case has no uid and has to name "unknown".
TEST_F(RelayTest, PeerWhoseOwnerIsUnknownOrAnotherUserIsDroppedAndOwnUserIsKept) {
  struct Case {
    const char* name;
    CRF_WebSocketGate::PeerOwnerLookup lookup;
    bool kept;
    QString uidText;  // in the refusal line
  };
  const Case cases[] = {
      {"owner not found", &OwnerNotFound, false, QStringLiteral("unknown")},
      {"this user", &OwnerIsThisUser, true, QString()},
      {"another uid", &OwnerIsTheNextUid, false, QString::number(::getuid() + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerLookupScope scope(c.lookup);
    ownerLookups = 0;
    LogCapture::Clear();
    Client client{QString::fromLatin1(kServerOrigin)};
    // Set up before open(), so that even a handshake followed at once by a close would be counted.
    // Looking at the socket's state afterwards would miss it.
    QSignalSpy handshakes(&client.socket, &QWebSocket::connected);
    client.socket.open(Url());
    if (c.kept) {
      ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 1; }));
      EXPECT_EQ(handshakes.count(), 1);
      EXPECT_TRUE(LogCapture::Contains(QStringLiteral(" connected!")));
      EXPECT_FALSE(LogCapture::Contains(QStringLiteral(" refused: ")));
      client.socket.close();
      // The next case waits for a count of exactly 1 or expects 0, so this client has to be gone
      // from the server first.
      ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 0; }));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return client.closed; }));
      // Give a handshake that should not happen the time to happen.
      WaitUntil([] { return false; }, 300);
      EXPECT_EQ(handshakes.count(), 0);
      EXPECT_EQ(server->ClientCount(), 0);
      EXPECT_FALSE(LogCapture::Contains(QStringLiteral(" connected!")));
      const QRegularExpression refusal(
          QStringLiteral("\\b127\\.0\\.0\\.1:\\d+ refused: connection of another user \\(uid %1\\)$")
              .arg(c.uidText));
      EXPECT_FALSE(LogCapture::Lines().filter(refusal).isEmpty()) << LogCapture::Joined().toStdString();
    }
    // One connection leads to exactly one lookup. Zero would mean that the result came from
    // somewhere other than the replaced lookup.
    EXPECT_EQ(ownerLookups, 1);
  }
}

// The clients stay in the vector so that every place is taken when the extra one arrives. The
// count is checked after the refusal as well, which shows that no earlier client was pushed out to
// make room.
TEST_F(RelayTest, ConnectionsBeyondTheCapAreRefused) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < rf_net::kRelayMaxConnections; ++i) {
    bool kept = false;
    clients.push_back(Open(QString::fromLatin1(kServerOrigin), &kept));
    ASSERT_TRUE(kept) << i;
  }
  bool kept = true;
  auto extra = Open(QString::fromLatin1(kServerOrigin), &kept);
  EXPECT_FALSE(kept);
  EXPECT_EQ(server->ClientCount(), rf_net::kRelayMaxConnections);
  // A place that frees up can be taken again.
  clients.back()->socket.close();
  // The place is free only once the server has handled the close. Opening the next client before
  // that could still meet a full server.
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == rf_net::kRelayMaxConnections - 1; }));
  auto again = Open(QString::fromLatin1(kServerOrigin), &kept);
  EXPECT_TRUE(kept);
}

TEST_F(RelayTest, OversizedMessageClosesItsSender) {
  bool kept = false;
  auto a = Open(QString::fromLatin1(kServerOrigin), &kept);
  ASSERT_TRUE(kept);
  auto b = Open(QString::fromLatin1(kServerOrigin), &kept);
  ASSERT_TRUE(kept);
  // Each x takes one byte in UTF-8, so the message is 16 bytes over the limit.
  a->socket.sendTextMessage(QString(static_cast<int>(rf_net::kRelayMaxMessageBytes) + 16, QLatin1Char('x')));
  ASSERT_TRUE(WaitUntil([&] { return a->closed; }));
  EXPECT_TRUE(b->texts.isEmpty());
  // The count goes from 2 to 1: the sender is removed and the other client keeps its connection.
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 1; }));
}

TEST_F(RelayTest, TokenWhenEnabled) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/relay.token");
  ASSERT_TRUE(server->EnableTokenFile(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                  QFile::WriteOther),
            QFile::Permissions());
  const QString token = QString::fromLatin1(file.readAll());
  EXPECT_EQ(token.size(), 64);

  bool kept = true;
  // The origin is the allowed one, so this client is turned away for the missing token alone. Once
  // a token is in force, a good origin is not enough.
  auto without = Open(QString::fromLatin1(kServerOrigin), &kept);
  EXPECT_FALSE(kept);
  // Open() connects to the plain address, so a client with a token in its query has to be built by
  // hand.
  auto with = std::make_unique<Client>(QString::fromLatin1(kServerOrigin));
  QUrl url = Url();
  url.setQuery(QStringLiteral("token=") + token);
  with->socket.open(url);
  EXPECT_TRUE(WaitUntil([&] { return server->ClientCount() == 1; }));
}

// The token file's name may already hold a link someone planted (or the
// token of an earlier start): the target stays as it was and the name then
// holds a new user-only file with the token the server asks for.
TEST_F(RelayTest, TokenFileReplacesWhatIsAtItsNameAndLeavesALinksTargetAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + QStringLiteral("/relay.token");
  const QString victim = dir.path() + QStringLiteral("/victim");
  const QByteArray at = QFile::encodeName(path), from = QFile::encodeName(victim);
  const QByteArray victimBytes = "not yours\n";
  enum class Planted { SymbolicLink, HardLink, EarlierToken };
  for (const Planted planted : {Planted::SymbolicLink, Planted::HardLink, Planted::EarlierToken}) {
    SCOPED_TRACE(static_cast<int>(planted));
    // Both names have to be free at the start of each pass, because symlink() and link() fail on a
    // name that exists and QFile::rename() does not overwrite. Removing a link takes away the name
    // and leaves its target.
    QFile::remove(path);
    QFile::remove(victim);
    {
      QFile file(victim);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(file.write(victimBytes), victimBytes.size());
    }
    // The mode of a new file depends on the umask. Setting it here gives the later check an exact
    // value to compare with.
    ASSERT_EQ(::chmod(from.constData(), 0644), 0);
    if (planted == Planted::SymbolicLink) {
      ASSERT_EQ(::symlink(from.constData(), at.constData()), 0);
    } else if (planted == Planted::HardLink) {
      ASSERT_EQ(::link(from.constData(), at.constData()), 0);
    } else {
      ASSERT_TRUE(QFile::rename(victim, path));
    }

    // The same server gets a new token file in each pass, so the token of the pass before has to
    // give way to the new one.
    ASSERT_TRUE(server->EnableTokenFile(path));

    if (planted != Planted::EarlierToken) {
      QFile file(victim);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), victimBytes);
      struct stat target {};
      ASSERT_EQ(::stat(from.constData(), &target), 0);
      EXPECT_EQ(target.st_mode & 07777, 0644u);
      // In the hard link case two names shared this file and the count was 2. A count of 1 shows
      // that the token's name was detached from it, and not that the file was written to and its
      // old bytes put back.
      EXPECT_EQ(target.st_nlink, 1u);
    }
    struct stat name {};
    // lstat() looks at the name itself. With stat() a symbolic link left in place would be
    // followed and could pass for a regular file.
    ASSERT_EQ(::lstat(at.constData(), &name), 0);
    EXPECT_TRUE(S_ISREG(name.st_mode));
    EXPECT_EQ(name.st_nlink, 1u);
    // An earlier token file was left at 0644 above, so exactly 0600 also shows that the old file's
    // wider mode was not carried over.
    EXPECT_EQ(name.st_mode & 07777, 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray token = file.readAll();
    EXPECT_EQ(token.size(), 64);
    EXPECT_NE(token, victimBytes);

    // The server asks for exactly that token.
    auto with = std::make_unique<Client>(QString::fromLatin1(kServerOrigin));
    QUrl url = Url();
    url.setQuery(QStringLiteral("token=") + QString::fromLatin1(token));
    with->socket.open(url);
    EXPECT_TRUE(WaitUntil([&] { return server->ClientCount() == 1; }));
    with->socket.close();
    // Without this wait the next pass could find the old client still counted and take it for the
    // one that brings the new token.
    ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 0; }));
  }
}
