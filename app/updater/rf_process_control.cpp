/*
 * Finds the processes whose executable lies under a folder and ends them, through Linux pidfds.
 * ScanProcfs lists candidates as pid and path, Hold pins one by opening a pidfd and adds it to
 * processes_, and TerminateAll signals what is held, with WaitAll polling the same descriptors.
 * Only processes passed to Hold earlier are signalled, and their descriptors stay open until the
 * destructor.
 */
#include "app/updater/rf_process_control.h"

#include <QDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Called through syscall(): Debian 12's <sys/pidfd.h> lacks C linkage for C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }
// The result is dropped, so a signal that could not be sent shows only when a later poll finds the
// process still running.
void PidfdSignal(int pidfd, int sig) { ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0U); }

QString ReadExecutableLink(pid_t pid) {
  const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
  char buf[4096];
  const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
  // readlink adds no terminator and cuts silently, so a full buffer may hold a shortened path and
  // counts as unreadable.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return {};
  QString exe = QString::fromLocal8Bit(buf, static_cast<int>(n));
  // A program whose file was replaced or removed keeps running from the old one.
  const QString deleted = QStringLiteral(" (deleted)");
  if (exe.endsWith(deleted)) exe.chop(deleted.size());
  return exe;
}

// The added slash keeps siblings out: for folder /opt/app, /opt/app/bin/x matches but /opt/app2/x
// does not.
bool Inside(const QString& path, const QString& folder) {
  const QString prefix = folder.endsWith('/') ? folder : folder + '/';
  return path.startsWith(prefix);
}

}  // namespace

RF_ProcessControl::~RF_ProcessControl() {
  for (auto& p : processes_) {
    if (p.pidfd >= 0) ::close(p.pidfd);
  }
}

std::vector<std::pair<pid_t, QString>> RF_ProcessControl::ScanProcfs(const QString& folder) {
  std::vector<std::pair<pid_t, QString>> found;
  const pid_t self = ::getpid();
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    const long pid = entry.toLong(&numeric);
    if (!numeric || pid <= 0 || pid == self) continue;
    const QString exe = ReadExecutableLink(static_cast<pid_t>(pid));
    if (!exe.isEmpty() && Inside(exe, folder)) found.emplace_back(static_cast<pid_t>(pid), exe);
  }
  return found;
}

void RF_ProcessControl::Hold(pid_t pid, const QString& exe) {
  const int fd = PidfdOpen(pid);
  if (fd < 0) return;  // ended meanwhile
  // The id may have been reused between the scan and the pidfd: the
  // process held must still run the file that was listed.
  if (ReadExecutableLink(pid) != exe) {
    ::close(fd);
    return;
  }
  // From here processes_ owns the descriptor.
  processes_.push_back(Process{pid, exe, fd});
}

// Returns true at once when nothing is held, since poll then gets an empty list and "all" stays
// true.
bool RF_ProcessControl::WaitAll(int timeout_ms) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::vector<pollfd> fds;
    for (const auto& p : processes_) fds.push_back(pollfd{p.pidfd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 0) < 0 && errno != EINTR) return false;
    bool all = true;
    for (const auto& f : fds) all = all && (f.revents & (POLLIN | POLLHUP | POLLERR));
    if (all) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return false;
    // A pidfd turns readable when its process ends (a zombie counts as ended).
    std::vector<pollfd> waiting;
    // An ended process's pidfd stays readable, so polling it again would return immediately and
    // make this loop spin.
    for (const auto& f : fds) {
      if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) waiting.push_back(pollfd{f.fd, POLLIN, 0});
    }
    ::poll(waiting.data(), waiting.size(), static_cast<int>(std::min<long long>(left, 100)));
  }
}

int RF_ProcessControl::TerminateAll(int timeout_ms) {
  for (const auto& p : processes_) PidfdSignal(p.pidfd, SIGTERM);
  if (!WaitAll(timeout_ms)) {
    for (const auto& p : processes_) {
      pollfd f{p.pidfd, POLLIN, 0};
      if (::poll(&f, 1, 0) == 0) PidfdSignal(p.pidfd, SIGKILL);
    }
    // SIGKILL takes effect asynchronously, so the call can last up to about timeout_ms plus 2000
    // ms.
    WaitAll(2000);
  }
  // Counts afresh, including processes that ended by themselves; a result below the number held
  // means some still run.
  int ended = 0;
  for (const auto& p : processes_) {
    pollfd f{p.pidfd, POLLIN, 0};
    if (::poll(&f, 1, 0) > 0) ++ended;
  }
  return ended;
}
