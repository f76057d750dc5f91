/*
 * Keeps one offset for the whole process in atomics, so threads share it without a lock; with no
 * offset set, Now() is the local UTC time.
 */
#include "reader/framework/network/rf_server_clock.h"

#include <atomic>

namespace {
std::atomic<qint64> g_offset_ms{0};
std::atomic<bool> g_has_offset{false};
}  // namespace

void CRF_ServerClock::SetOffset(qint64 offsetMs) {
  // Stored before the flag, so whoever sees the flag set by this call also sees its offset.
  g_offset_ms.store(offsetMs);
  g_has_offset.store(true);
}

qint64 CRF_ServerClock::Offset() { return g_offset_ms.load(); }

bool CRF_ServerClock::HasOffset() { return g_has_offset.load(); }

void CRF_ServerClock::Reset() {
  g_offset_ms.store(0);
  g_has_offset.store(false);
}

QDateTime CRF_ServerClock::Now() {
  return QDateTime::currentDateTimeUtc().addMSecs(g_offset_ms.load());
}
