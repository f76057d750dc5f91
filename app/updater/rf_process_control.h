// Process control on Linux through procfs and process file descriptors:
// list processes by the executable they run, ask them to end, wait, kill.
// A process is held by a pidfd from the moment it is listed, so a signal
// never reaches another process that reused its id.
#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

class RF_ProcessControl {
 public:
  struct Process {
    pid_t pid = 0;
    QString executable;  // canonical path, " (deleted)" removed
    int pidfd = -1;
  };

  RF_ProcessControl() = default;
  ~RF_ProcessControl();
  RF_ProcessControl(const RF_ProcessControl&) = delete;
  RF_ProcessControl& operator=(const RF_ProcessControl&) = delete;

  // Takes hold of every process (but this one) whose executable lies inside
  // `folder` (canonical) and for which `accept(executable)` is true.
  template <class Accept>
  void ListByExecutableInside(const QString& folder, Accept accept) {
    for (const auto& [pid, exe] : ScanProcfs(folder)) {
      if (accept(exe)) Hold(pid, exe);
    }
  }
  const std::vector<Process>& processes() const { return processes_; }

  // SIGTERM to every held process, up to `timeout_ms` for all of them to end,
  // then SIGKILL to the ones still running (and a short wait for them).
  // Returns the number of processes that ended.
  int TerminateAll(int timeout_ms);

 private:
  static std::vector<std::pair<pid_t, QString>> ScanProcfs(const QString& folder);
  void Hold(pid_t pid, const QString& exe);
  // Waits until every held process ended or the time is up; true when all ended.
  bool WaitAll(int timeout_ms);

  std::vector<Process> processes_;
};
