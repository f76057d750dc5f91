// SIGTERM (a session ending, a service manager) for a program with windows:
// instead of the signal's default end, or an end from inside whichever
// dialog's event loop runs at that moment, the program's own close runs
// from the event loop, so that open documents are saved and every box and
// dialog unwinds in order. The signal handler only writes a byte to a pipe;
// the event loop reads it.
#pragma once

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>

class VL_TerminationWatch {
 public:
  // Installs the handler; `close` runs on the GUI thread for each SIGTERM.
  // One watch at a time per process; a second one installs nothing.
  explicit VL_TerminationWatch(std::function<void()> close);
  // Restores the handler that was in force before and closes the pipe.
  ~VL_TerminationWatch();
  VL_TerminationWatch(const VL_TerminationWatch&) = delete;
  VL_TerminationWatch& operator=(const VL_TerminationWatch&) = delete;

  // Whether the handler is installed.
  bool Installed() const { return installed; }
  // Whether a SIGTERM reached the event loop of this process: code between
  // modal loops (a start-up before its main loop) ends instead of going on.
  static bool Requested();

 private:
  std::function<void()> close;
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previous {};
  bool installed = false;
};
