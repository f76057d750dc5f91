// The reader's crash filter alone: "segv" installs it and writes through
// null; "restore" installs a handler of its own first, then the filter, puts
// the previous handlers back and reports whether they are its own again.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/standalone/standalone_startup.h"

namespace {
int* volatile g_null = nullptr;
void OwnHandler(int) {}
[[noreturn]] void OwnTerminate() { std::_Exit(9); }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  struct sigaction own {};
  own.sa_handler = OwnHandler;
  sigemptyset(&own.sa_mask);
  for (int sig : VR_CrashFilter::kSignals) ::sigaction(sig, &own, nullptr);
  std::set_terminate(OwnTerminate);

  VR_CrashFilter filter;
  if (!VR_InstallCrashFilter(filter)) {
    std::fprintf(stderr, "crash filter not installed\n");
    return 3;
  }
  if (std::strcmp(argv[1], "segv") == 0) *g_null = 1;
  if (std::strcmp(argv[1], "restore") == 0) {
    bool replaced = true;
    for (int sig : VR_CrashFilter::kSignals) {
      struct sigaction now {};
      ::sigaction(sig, nullptr, &now);
      if (now.sa_handler == OwnHandler) replaced = false;
    }
    VR_RestoreCrashFilter(filter);
    bool restored = std::get_terminate() == OwnTerminate;
    for (int sig : VR_CrashFilter::kSignals) {
      struct sigaction now {};
      ::sigaction(sig, nullptr, &now);
      if (now.sa_handler != OwnHandler) restored = false;
    }
    std::printf("replaced %d restored %d\n", replaced ? 1 : 0, restored ? 1 : 0);
    return 0;
  }
  return 4;
}
