// The crash test program: installs the crash layer and crashes the way its
// one argument names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/browser/crash/crash_handler.h"

namespace {

volatile int g_zero = 0;
int* volatile g_null = nullptr;

void FaultAgain() { *g_null = 2; }

[[gnu::noinline]] int Divide(int a) { return a / g_zero; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!CrashHandler::Install()) {
    std::fprintf(stderr, "crash layer not installed\n");
    return 3;
  }
  const char* how = argv[1];
  if (std::strcmp(how, "divide") == 0) return Divide(7);
  if (std::strcmp(how, "write-null") == 0) *g_null = 1;
  if (std::strcmp(how, "throw") == 0) throw std::runtime_error("not caught");
  if (std::strcmp(how, "abort") == 0) std::abort();
  if (std::strcmp(how, "jump") == 0) {
    // Execution at an unmapped address: no code bytes can be read there.
    auto target = reinterpret_cast<void (*)()>(static_cast<uintptr_t>(16 + g_zero));
    target();
  }
  if (std::strcmp(how, "nested") == 0) {
    CrashHandler::SetWriteHook(FaultAgain);
    return Divide(9);
  }
  if (std::strcmp(how, "folder") == 0) {
    std::printf("%s\n", CrashHandler::DataFolder().c_str());
    return 0;
  }
  return 4;
}
