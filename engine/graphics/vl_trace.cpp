#include "engine/graphics/vl_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// -1 not decided yet, 0 off, 1 on.
std::atomic<int> g_trace_state{-1};
}  // namespace

void vl_set_trace_enabled(bool on) { g_trace_state.store(on ? 1 : 0); }

bool vl_trace_enabled() {
  int state = g_trace_state.load();
  if (state < 0) {
    const char* env = std::getenv("VL_TRACE");
    state = (env && std::strcmp(env, "1") == 0) ? 1 : 0;
    g_trace_state.store(state);
  }
  return state == 1;
}

void vl_trace(const char* format, ...) {
  if (!format || !vl_trace_enabled()) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::fputs(line, stderr);
}
