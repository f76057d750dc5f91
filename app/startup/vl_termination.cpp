/*
 * Turns SIGTERM into a call from the event loop through one process-wide pipe. Its read end, -1
 * while no watch is in force, also decides whether a new watch may install itself.
 */
#include "app/startup/vl_termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

int g_pipe[2] = {-1, -1};
bool g_requested = false;

void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

VL_TerminationWatch::VL_TerminationWatch(std::function<void()> close) : close(std::move(close)) {
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
    char buffer[16];
    // Reads until the non-blocking pipe is empty, so signals already waiting here share one call
    // of `close`.
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    g_requested = true;
    if (this->close) this->close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed = ::sigaction(SIGTERM, &action, &previous) == 0;
}

bool VL_TerminationWatch::Requested() { return g_requested; }

VL_TerminationWatch::~VL_TerminationWatch() {
  // The earlier handler returns before the pipe closes, so OnTerminate cannot write to a closed
  // descriptor.
  if (installed) ::sigaction(SIGTERM, &previous, nullptr);
  if (!notifier) return;  // the pipe belongs to another watch
  notifier.reset();
  for (int& end : g_pipe) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}
