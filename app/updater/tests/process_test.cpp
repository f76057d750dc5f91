// Stopping the suite's programs (by executable path) and restarting the
// client with the caller's rights.
#include "app/updater/rf_restart_as_invoking_user.h"
#include "updater_test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace updater_test;

namespace {

pid_t Spawn(const QString& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program.toStdString()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A pipe on stdin that stays open: "read" blocks on it.
  return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// With WNOHANG, waitpid gives 0 only for a child that has not ended. A child that did end is
// reaped here, so a later EndSignal on it would give -1.
bool StillRunning(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Blocks until the child ends and reaps it. The result is the signal that ended it, 0 for an exit
// of its own whatever the exit code, or -1 when the wait fails.
int EndSignal(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

// The programs are copies of real binaries, not scripts: procfs names the interpreter as the
// executable of a script, and that lies outside the installation.
TEST(UpdaterStop, OnlyProgramsInsideTheTargetAreStoppedTermThenKill) {
  Tree t;
  // The suite's programs inside the installation, one of them in a subfolder
  // and one that ignores SIGTERM; the same file name outside it.
  WriteFile(t.install + "/QtWebEngineProcess", ReadFile("/bin/sleep"), kExecutable);
  WriteFile(t.install + "/bin/Quillpad", ReadFile("/bin/sleep"), kExecutable);
  WriteFile(t.install + "/CORVID", ReadFile("/bin/bash"), kExecutable);
  WriteFile(t.outside + "/QtWebEngineProcess", ReadFile("/bin/sleep"), kExecutable);
  WriteFile(t.install + "/Castor", ReadFile("/bin/sleep"), kExecutable);

  // The test keeps the write end open to the last, so the read in the bash child blocks instead of
  // meeting the end of the input.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t inside = Spawn(t.install + "/QtWebEngineProcess", {"30"});
  const pid_t in_sub = Spawn(t.install + "/bin/Quillpad", {"30"});
  const pid_t outside = Spawn(t.outside + "/QtWebEngineProcess", {"30"});
  const pid_t other = Spawn(t.install + "/Castor", {"30"});
  // Forked by hand because this child needs the pipe as its stdin before the exec, which Spawn
  // does not offer.
  pid_t stubborn = ::fork();
  if (stubborn == 0) {
    ::dup2(fds[0], 0);
    const QByteArray bash = QFile::encodeName(t.install + "/CORVID");
    ::execl(bash.constData(), "CORVID", "-c", "trap '' TERM; read x", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(inside, 0);
  ASSERT_GT(in_sub, 0);
  ASSERT_GT(outside, 0);
  ASSERT_GT(other, 0);
  ASSERT_GT(stubborn, 0);
  ASSERT_TRUE(WaitUntilRunning(inside, t.install + "/QtWebEngineProcess"));
  ASSERT_TRUE(WaitUntilRunning(in_sub, t.install + "/bin/Quillpad"));
  ASSERT_TRUE(WaitUntilRunning(outside, t.outside + "/QtWebEngineProcess"));
  ASSERT_TRUE(WaitUntilRunning(other, t.install + "/Castor"));
  // Until its exec, the forked child still runs the test's own executable, and a stop by path
  // would miss it.
  ASSERT_TRUE(WaitUntilRunning(stubborn, t.install + "/CORVID", true));

  // Procfs reports resolved paths, so a temporary folder reached through a link would match
  // nothing without this.
  const QString target = QFileInfo(t.install).canonicalFilePath();
  // The file has no ".exe", yet the name with it must match. The count is 1 although a second
  // process with the same file name runs outside.
  EXPECT_EQ(KillProcessesByName("QtWebEngineProcess.exe", target, 3000), 1);
  EXPECT_EQ(EndSignal(inside), SIGTERM);
  EXPECT_EQ(KillProcessesByName("Quillpad.exe", target, 3000), 1);
  EXPECT_EQ(EndSignal(in_sub), SIGTERM);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KillProcessesByName("corvid.exe", target, 700), 1);  // case does not matter
  // SIGTERM is ignored, so the whole 700 ms must pass before SIGKILL; an earlier kill shows up as
  // a shorter time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(650));  // waited for it
  EXPECT_EQ(EndSignal(stubborn), SIGKILL);

  EXPECT_TRUE(StillRunning(outside));
  EXPECT_TRUE(StillRunning(other));  // not in the stop list
  for (pid_t p : {outside, other}) {
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(UpdaterRestart, NeverAsRoot) {
  Tree t;
  ::chmod(QFile::encodeName(t.root.path()).constData(), 0755);
  ::chmod(QFile::encodeName(t.root.path() + "/notes").constData(), 0777);
  QString error;
  if (::geteuid() != 0) {
    ASSERT_TRUE(RF_RestartAsInvokingUser(t.install + "/Corvid", &error)) << error.toStdString();
    EXPECT_EQ(WaitForFile(t.Note("Corvid")).trimmed(), QByteArray::number(::getuid()));
    return;
  }
  // Root without an invoking user: not started at all.
  ::unsetenv("PKEXEC_UID");
  EXPECT_FALSE(RF_RestartAsInvokingUser(t.install + "/Corvid", &error));
  ::setenv("PKEXEC_UID", "0", 1);
  EXPECT_FALSE(RF_RestartAsInvokingUser(t.install + "/Corvid", &error));
  // Gives a program started by mistake the time to write its note, or the next check could pass
  // too early.
  QThread::msleep(200);
  EXPECT_FALSE(QFileInfo::exists(t.Note("Corvid")));
  // Under pkexec: the invoking user, with that user's groups.
  ::setenv("PKEXEC_UID", "65534", 1);
  EXPECT_TRUE(RF_RunsElevated());
  // The script prints the groups and HOME as well as the uid, so leftover root groups or root's
  // home folder would show in the note.
  WriteFile(t.install + "/Corvid",
            "#!/bin/sh\necho \"$(id -u) $(id -g) $(id -G) $HOME\" > '" + t.Note("Corvid").toUtf8() + "'\n", kExecutable);
  ASSERT_TRUE(RF_RestartAsInvokingUser(t.install + "/Corvid", &error)) << error.toStdString();
  const QString expected = QString::fromStdString(Shell("echo \"$(id -u nobody) $(id -g nobody) $(id -G nobody) $(getent passwd nobody | cut -d: -f6)\"")).trimmed();
  EXPECT_EQ(QString::fromUtf8(WaitForFile(t.Note("Corvid"))).trimmed(), expected);
  ::unsetenv("PKEXEC_UID");
}

// Root under pkexec: the invoking user is the decimal uid pkexec leaves in
// PKEXEC_UID, never root itself and never the "no user" value (uid_t) -1.
struct PkexecUidRow {
  const char* text;
  bool accepted;
  uid_t uid;
};
void PrintTo(const PkexecUidRow& row, std::ostream* os) { *os << '"' << row.text << '"'; }

class PkexecUidTable : public testing::TestWithParam<PkexecUidRow> {};

TEST_P(PkexecUidTable, NamesTheInvokingUser) {
  if (::geteuid() != 0 || ::getuid() != 0) GTEST_SKIP() << "only root reads PKEXEC_UID";
  ::setenv("PKEXEC_UID", GetParam().text, 1);
  // No row uses 12345, so an accepted row passes only when the function really wrote the uid.
  uid_t uid = 12345;
  QString error;
  const bool found = RF_InvokingUser(&uid, &error);
  const bool elevated = RF_RunsElevated();
  ::unsetenv("PKEXEC_UID");
  EXPECT_EQ(found, GetParam().accepted);
  // Real and effective uid are both 0 here, so being elevated hangs on PKEXEC_UID alone.
  EXPECT_EQ(elevated, GetParam().accepted);
  if (GetParam().accepted) EXPECT_EQ(uid, GetParam().uid);
  else EXPECT_FALSE(error.isEmpty());
}

// "0065534" is read as decimal, not octal. 18446744073709551617 is 2^64 + 1, which would be uid 1
// if the overflow were cut off instead of refused.
INSTANTIATE_TEST_SUITE_P(Rows, PkexecUidTable,
                         testing::Values(PkexecUidRow{"65534", true, 65534}, PkexecUidRow{"0065534", true, 65534},
                                         PkexecUidRow{"1", true, 1}, PkexecUidRow{"4294967294", true, 4294967294u},
                                         PkexecUidRow{"0", false, 0}, PkexecUidRow{"000", false, 0},
                                         PkexecUidRow{"", false, 0}, PkexecUidRow{"4294967295", false, 0},
                                         PkexecUidRow{"18446744073709551617", false, 0},
                                         PkexecUidRow{"65534x", false, 0}, PkexecUidRow{"x65534", false, 0},
                                         PkexecUidRow{"65534 ", false, 0}, PkexecUidRow{"-1", false, 0},
                                         PkexecUidRow{"655.34", false, 0}));

// Both forks succeed here, so the failed exec can reach the caller only through the pipe.
TEST(UpdaterRestart, MissingProgramIsReportedNotStarted) {
  Tree t;
  // Without an invoking user, root would be refused before any fork, and the test would pass for
  // the wrong reason.
  if (::geteuid() == 0) ::setenv("PKEXEC_UID", "65534", 1);
  QString error;
  EXPECT_FALSE(RF_RestartAsInvokingUser(t.install + "/NoSuchProgram", &error));
  EXPECT_FALSE(error.isEmpty());
}
