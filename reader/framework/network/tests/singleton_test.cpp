/*
 * Checks that one running instance per user takes over the messages of later starts. The test
 * process is itself the first instance: EnsureListening opens its server once, and RunPeer starts
 * a second program that knocks and reports its role through its exit code. A peer that is given
 * another XDG_RUNTIME_DIR uses a different socket and so does not meet this process. The remaining
 * tests look at the socket's place, its permissions and its replacement after a kill.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/stat.h>

#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_singleton_application.h"
#include "reader/framework/network/tests/net_test_support.h"

namespace {

// The cast gives null unless the process was started with a SingletonApplication, and the tests
// use the result without checking it.
SingletonApplication* App() { return qobject_cast<SingletonApplication*>(qApp); }

// The application of this test process listens (once) as the first instance.
void EnsureListening() {
  if (!App()->IsListening()) {
    ASSERT_TRUE(App()->InitLocalServer());
  }
  ASSERT_TRUE(App()->IsListening());
  ASSERT_FALSE(App()->IsSecondary());
}

// Runs the peer program while this process's event loop keeps serving.
int RunPeer(const QStringList& arguments, const QByteArray& runtimeDir = {},
            QByteArray* output = nullptr) {
  // The negative results lie outside the 0 to 255 range of real exit codes: -1000 for no start,
  // -1001 for a timeout and -1002 for a crash.
  QProcess peer;
  if (!runtimeDir.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromLocal8Bit(runtimeDir));
    peer.setProcessEnvironment(env);
  }
  peer.start(QStringLiteral(RF_SINGLETON_PEER), arguments);
  if (!peer.waitForStarted(10000)) return -1000;
  // A blocking waitForFinished would stop this process's event loop, and the peer's knock would go
  // unanswered until the time ran out.
  if (!WaitUntil([&] { return peer.state() == QProcess::NotRunning; }, 40000)) {
    peer.kill();
    peer.waitForFinished();
    return -1001;
  }
  if (output) *output = peer.readAllStandardOutput();
  return peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1002;
}

constexpr int kSecondaryExit = 255;  // -1 as a process exit status

}  // namespace

TEST(SingletonApplication, DefaultsAfterConstruction) {
  // Checked before any test of this process makes it listen.
  if (App()->IsListening()) GTEST_SKIP() << "run first in its own process";
  // The same text is the file name of the socket that the stale socket test looks for.
  EXPECT_EQ(App()->InstanceKey(), QStringLiteral("mw_zor_client"));
  EXPECT_FALSE(App()->IsSecondary());
  EXPECT_EQ(App()->Window(), nullptr);
}

TEST(SingletonApplication, SecondInstanceHandsOverItsLastArgumentAndRaisesTheWindow) {
  EnsureListening();
  QWidget window;
  window.resize(200, 100);
  // The window starts out both minimized and hidden, so raising it has to undo both states.
  window.showMinimized();
  window.hide();
  App()->SetWindow(&window);
  // The spy must exist before the peer runs, or a message that arrives early would not be counted.
  QSignalSpy messages(App(), &SingletonApplication::messageReceived);

  EXPECT_EQ(RunPeer({QStringLiteral("--flag"), QStringLiteral("corvid://open?id=7")}),
            kSecondaryExit);
  // The peer may exit before its message has been processed here, so the count is awaited and not
  // read at once.
  ASSERT_TRUE(WaitUntil([&] { return messages.count() == 1; }));
  EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("corvid://open?id=7"));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  // The window is a local object, so the application has to let go of it before it is destroyed;
  // the next knock already comes without one.
  App()->SetWindow(nullptr);

  // At most one argument: an empty message.
  EXPECT_EQ(RunPeer({}), kSecondaryExit);
  ASSERT_TRUE(WaitUntil([&] { return messages.count() == 2; }));
  EXPECT_EQ(messages.at(1).at(0).toString(), QString());
}

TEST(SingletonApplication, SocketIsUserOnlyInTheRuntimeFolder) {
  EnsureListening();
  const QString path = App()->LocalServerPath();
  EXPECT_EQ(QFileInfo(path).absolutePath(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
  struct stat st {};
  // lstat does not follow links, so a symbolic link pointing at a socket would fail the type
  // check.
  ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(SingletonApplication, LongMessageIsCutAtTheCap) {
  EnsureListening();
  QSignalSpy messages(App(), &SingletonApplication::messageReceived);
  EXPECT_EQ(RunPeer({QStringLiteral("--big"), QStringLiteral("200000")}), kSecondaryExit);
  ASSERT_TRUE(WaitUntil([&] { return messages.count() == 1; }));
  // The text is plain ASCII, one byte per character, so the length in characters can be compared
  // with a cap in bytes.
  EXPECT_EQ(messages.at(0).at(0).toString().size(), rf_net::kInstanceMessageMaxBytes);
}

TEST(SingletonApplication, StaleSocketOfAKilledInstanceIsReplaced) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QByteArray dir = QFile::encodeName(runtime.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(RF_SINGLETON_PEER), {QStringLiteral("--serve")});
  ASSERT_TRUE(first.waitForReadyRead(10000));
  EXPECT_EQ(first.readLine().trimmed(), QByteArray("listening"));
  first.kill();  // SIGKILL: the socket file stays behind
  ASSERT_TRUE(first.waitForFinished(10000));
  // This confirms the starting point: without a leftover file the second start would prove
  // nothing.
  ASSERT_TRUE(QFileInfo::exists(runtime.path() + QStringLiteral("/mw_zor_client")));

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(RF_SINGLETON_PEER), {QStringLiteral("--serve")});
  ASSERT_TRUE(second.waitForReadyRead(10000));
  EXPECT_EQ(second.readLine().trimmed(), QByteArray("listening"));
  // A knock now reaches the new instance.
  EXPECT_EQ(RunPeer({QStringLiteral("x")}, dir), kSecondaryExit);
  second.kill();
  second.waitForFinished(10000);
}

TEST(SingletonApplication, WithoutARuntimeFolderThePrivateTemporaryFolderServes) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray saved_tmp = qgetenv("TMPDIR");
  qunsetenv("XDG_RUNTIME_DIR");
  qputenv("TMPDIR", QFile::encodeName(tmp.path()));
  // The path has to be worked out from the environment at the time of the call, since this
  // application may already be listening elsewhere. The variables are put back right after it
  // because other tests compare against them.
  const QString path = App()->LocalServerPath();
  qputenv("XDG_RUNTIME_DIR", saved_runtime);
  if (saved_tmp.isEmpty()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", saved_tmp);

  const QString folder = QFileInfo(path).absolutePath();
  EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The whole mode is compared, so the owner needs full access and everybody else none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}
