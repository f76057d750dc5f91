// The process's view of the server's time: the local clock plus the offset
// measured by network time. The system clock is never set; audit and signing
// times are taken from here by the callers that want server time.
#pragma once

#include <QDateTime>

class CRF_ServerClock {
 public:
  // Offset of the server's clock against the local one, in milliseconds.
  static void SetOffset(qint64 offsetMs);
  static qint64 Offset();
  static bool HasOffset();
  static void Reset();

  // Current time on the server's clock (UTC).
  static QDateTime Now();
};
