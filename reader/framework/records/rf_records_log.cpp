/*
 * Hands each log line to one mutex-guarded, process-wide sink, or to standard error while none is
 * set.
 */
#include "reader/framework/records/rf_records_log.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_sink_lock;
RF_RecordsLogSink g_sink = nullptr;
void* g_sink_user = nullptr;

}  // namespace

void RF_SetRecordsLogSink(RF_RecordsLogSink sink, void* user) {
  std::lock_guard<std::mutex> hold(g_sink_lock);
  g_sink = sink;
  g_sink_user = user;
}

void RF_RecordsLog(std::string_view line) {
  std::lock_guard<std::mutex> hold(g_sink_lock);
  if (g_sink) {
    // Runs with the lock held, so a sink must not log or install a sink itself.
    g_sink(g_sink_user, line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}
