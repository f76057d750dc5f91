/*
 * Works out which user asked for the run and starts a program detached under that user's id. The
 * real uid is asked first; only when it is root does the id in the environment count, and root
 * itself is refused. The restart prepares environment, groups and arguments in the parent, forks
 * twice so that the program is not the caller's child, drops its rights and execs. A pipe brings
 * the grandchild's errno back, so the caller learns of a failed exec.
 */
#include "app/updater/rf_restart_as_invoking_user.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

bool ParsePkexecUid(uid_t* uid) {
  const char* text = std::getenv("PKEXEC_UID");
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  // 4294967295 is refused because setresuid reads (uid_t)-1 as "leave unchanged". "-1" wraps to
  // the largest unsigned long and fails the same test; "65534x" fails because parsing stops at the
  // x.
  if (errno != 0 || *end != '\0' || value > 0xfffffffeUL) return false;
  *uid = static_cast<uid_t>(value);
  return true;
}

}  // namespace

bool RF_RunsElevated() {
  if (::geteuid() != ::getuid()) return true;
  uid_t caller = 0;
  return ::geteuid() == 0 && ParsePkexecUid(&caller) && caller != 0;
}

bool RF_InvokingUser(uid_t* uid, QString* error) {
  // A set-user-id start keeps the caller in the real uid.
  if (::getuid() != 0) {
    *uid = ::getuid();
    return true;
  }
  uid_t caller = 0;
  if (::geteuid() == 0 && ParsePkexecUid(&caller) && caller != 0) {
    *uid = caller;
    return true;
  }
  *error = QStringLiteral("no invoking user other than root");
  return false;
}

bool RF_RestartAsInvokingUser(const QString& program, QString* error) {
  uid_t uid = 0;
  if (!RF_InvokingUser(&uid, error)) return false;
  // As root: groups, gid and uid of the invoking user. With another
  // effective uid than the caller's: back to the caller's uid.
  const bool drop = ::geteuid() == 0;
  const bool reset_uid = !drop && ::geteuid() != uid;

  // Everything the child needs is prepared here: between fork and exec only
  // async-signal-safe calls are allowed.
  gid_t gid = ::getgid();
  std::vector<gid_t> groups;
  std::vector<std::string> env_strings;
  if (drop) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) {
      *error = QStringLiteral("unknown user id %1").arg(uid);
      return false;
    }
    gid = pw.pw_gid;
    int count = 64;
    groups.resize(static_cast<size_t>(count));
    // When 64 entries are too few, the call fails and leaves the needed number in count, which
    // sizes the second call.
    if (::getgrouplist(pw.pw_name, gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<size_t>(count));
      ::getgrouplist(pw.pw_name, gid, groups.data(), &count);
    }
    // Cuts the unused entries: they are zero, and setgroups would take them as group 0.
    groups.resize(static_cast<size_t>(count));
    for (char** e = environ; e && *e; ++e) {
      if (std::strncmp(*e, "HOME=", 5) && std::strncmp(*e, "USER=", 5) && std::strncmp(*e, "LOGNAME=", 8) &&
          std::strncmp(*e, "PKEXEC_UID=", 11))
        env_strings.emplace_back(*e);
    }
    env_strings.push_back(std::string("HOME=") + pw.pw_dir);
    env_strings.push_back(std::string("USER=") + pw.pw_name);
    env_strings.push_back(std::string("LOGNAME=") + pw.pw_name);
  } else {
    for (char** e = environ; e && *e; ++e) env_strings.emplace_back(*e);
  }
  std::vector<char*> envp;
  // These pointers lead into env_strings, so it must not change from here on.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const QByteArray path = program.toLocal8Bit();
  char* const argv[] = {const_cast<char*>(path.constData()), nullptr};

  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it (close-on-exec) without a word.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    *error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    // The middle process ends at once, so the parent can reap it without waiting for the program.
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    int failure = 0;
    if (drop) {
      // Groups and gid go before the uid, because without root's uid the process may no longer
      // change them.
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
          ::setresuid(uid, uid, uid) != 0)
        failure = errno ? errno : EPERM;
      // Root must be out of reach for good.
      else if (uid != 0 && ::setuid(0) == 0)
        failure = EPERM;
    } else if (reset_uid && ::setresuid(uid, uid, uid) != 0) {
      failure = errno ? errno : EPERM;
    }
    if (failure == 0) {
      ::execve(argv[0], argv, envp.data());
      failure = errno;
    }
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int failure = 0;
  ssize_t n;
  // Returns 0 once the exec has closed the last write end, so the parent's own copy must be closed
  // before this loop.
  while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // A failed second fork also leaves the pipe empty, which would look like a successful exec
  // without this check.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = QStringLiteral("could not start a process");
    return false;
  }
  if (n > 0) {
    *error = QString::fromLocal8Bit(std::strerror(failure));
    return false;
  }
  return true;
}
